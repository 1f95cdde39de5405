// The model's start-point operations under the PS1 start-point loader.
#include "kestrel-ui/model/start_point_handover.h"

#include <cstddef>
#include <cstring>

#include "kestrel-ui/input/psx_start_points.h"
#include "kestrel-ui/model/play_request.h"

namespace {

// The model keeps a start point's head as the scan wrote it (kind, slot, disc,
// then build match, power-on flag, frame count, time and label as opaque bytes)
// and its path.
static_assert(offsetof(StartPoint, build_match) == 12 && offsetof(StartPoint, path) == 128,
              "start point head");
static_assert(sizeof(KuiStartPoint::loader) == offsetof(StartPoint, path) - offsetof(StartPoint, build_match),
              "the model keeps the whole head");
static_assert(sizeof(KuiStartPoint::replay_path) >= sizeof(StartPoint::path), "the model keeps the whole path");
static_assert(sizeof(StartPointScanInfo) == 16, "scan info is the model's 16-byte tag");

bool supported(void*, void* model) { return kui_start_points_supported(static_cast<const LauncherModel*>(model)); }

void set_points(void*, void* model, const StartPoint* points, int count, const StartPointScanInfo* info) {
  LauncherModel* m = static_cast<LauncherModel*>(model);
  if (!m) return;
  static KuiStartPoint kept[KUI_MAX_START_POINTS];
  int n = (points && count > 0) ? (count < KUI_MAX_START_POINTS ? count : KUI_MAX_START_POINTS) : 0;
  for (int i = 0; i < n; i++) {
    const StartPoint& p = points[i];
    KuiStartPoint& k = kept[i];
    memset(&k, 0, sizeof k);
    k.kind = p.kind;
    k.slot = p.slot;
    k.disc = p.disc;
    memcpy(k.loader, reinterpret_cast<const char*>(&p) + offsetof(StartPoint, build_match), sizeof k.loader);
    memcpy(k.replay_path, p.path, sizeof p.path);
  }
  kui_set_start_points(m, kept, n, reinterpret_cast<const uint8_t*>(info));
}

int current(void*, void* model, int* slot, const char** path) {
  return kui_current_start_point(static_cast<const LauncherModel*>(model), slot, path);
}

const KuiStartPointHost kModelHost = {nullptr, supported, set_points, current};

}  // namespace

void kui_model_install_start_point_host() { kui_start_points_set_host(&kModelHost); }
