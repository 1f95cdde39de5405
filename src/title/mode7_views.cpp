// Mode 7 fields: the flat world map as a single-scroll BG1, and the airship
// view (a per-line scale, no rotation) drawn line by line.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "src/title/airship_log.h"
#include "src/title/layer_build.h"

namespace {
int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
// Scroll minus centre clipped as the console does (sign from bit 13, -1024..1023):
// the line positions must land where the PPU puts them.
int m7clip(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

inline uint8_t m7_pixel(const uint16_t* vram, int X, int Y) {
  const int tile = vram[((Y >> 11) & 0x7F) * 128 + ((X >> 11) & 0x7F)] & 0xFF;
  return uint8_t(vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8);
}

// The previous mode 7 field's per-line scales.
float g_prev_scales[224];
int g_prev_mode7 = 0;

}  // namespace

void mode7_render_line(const uint16_t* vram, const uint16_t* cgram, int line, int scale, int hofs, int vofs, int cx, int cy,
                       int sub_x, int sub_y, LayerEntry* row) {
  const int A = scale;
  const int h = m7clip(sext13(hofs) - sext13(cx)), v = m7clip(sext13(vofs) - sext13(cy));
  const int y = ((line & 0xFF) * A & ~63) + (sext13(cy) << 8) + ((A * v) & ~63) + sub_y;
  int x = ((A * h) & ~63) + (sext13(cx) << 8) + sub_x;
  for (int i = 0; i < kPictureW; i++, x += A) {
    const uint8_t pix = m7_pixel(vram, x, y);
    row[i] = pix ? LayerEntry{uint16_t(cgram[pix] | 0x8000), 0x3FFF} : LayerEntry{0, 0};
  }
}

namespace {
// The airship view kept from one field to the next.
struct AirshipState {
  int valid;             // zoom state valid
  double target, eased, speed;
  float fit[224];        // fitted per-line curve
  uint16_t fit_table[224];
  int have_fit;
  int prev_airship, prev_valid_airship;
  int prev_cx, prev_cy, prev_hx, prev_vy;
  double off_x, off_y, vel_x, vel_y;
};
AirshipState g_air;

// The mode 7 state of the last exact field. A field is built on a copy of it
// (g_air, g_prev_scales, g_prev_mode7), which is kept only once the field turns
// out exact.
struct Mode7History {
  AirshipState air;
  float scales[224];
  int mode7;
};
Mode7History g_kept_mode7;

void reset_zoom(AirshipState& air) { air.valid = 0, air.target = air.eased = air.speed = 0; }
void reset_zoom() { reset_zoom(g_air); }

// The intercept at line j of a straight line fitted to values[j-12..j+12]
// (lines 0..223 where use[] is set), weights 13 - |k|; false when no line counts.
bool weighted_fit(const float* values, const uint8_t* use, int j, double* out) {
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int k = -title::kZoomFitRadius; k <= title::kZoomFitRadius; k++) {
    const int l = j + k;
    if (l < 0 || l > 223 || !use[l]) continue;
    const double w = title::kZoomFitRadius + 1 - std::abs(k);
    sw += w, sx += w * k, sy += w * values[l], sxx += w * k * k, sxy += w * k * values[l];
  }
  if (sw == 0) return false;
  const double det = sw * sxx - sx * sx;
  *out = std::fabs(det) < 1e-12 ? sy / sw : (sy * sxx - sx * sxy) / det;
  return true;
}

void fit_curve(const uint16_t* zoom) {
  const int z0 = zoom[0];
  bool falling = true;
  for (int j = 1; j < 224; j++) falling &= zoom[j] <= zoom[j - 1];
  if (z0 >= title::kZoomTableMin && z0 <= title::kZoomTableMax && zoom[223] > 256 && falling) {
    float values[224];
    uint8_t use[224];
    for (int j = 0; j < 224; j++) values[j] = zoom[j], use[j] = 1;
    for (int j = 0; j < 224; j++) {
      double v;
      weighted_fit(values, use, j, &v);
      g_air.fit[j] = float(v);
    }
  } else {
    for (int j = 0; j < 224; j++) {
      const double p = j / 224.0;
      g_air.fit[j] = float(((296.419 - 80.543 * p) * p - 600.636) * p + 766.127);
    }
  }
  memcpy(g_air.fit_table, zoom, sizeof g_air.fit_table);
  g_air.have_fit = 1;
}

// The centre's step between two fields, 10-bit signed: a centre that wraps
// round the 1024-pixel map moves by the short way.
int mode7_offset_value(int d) { return ((d & 0x3FF) ^ 0x200) - 0x200; }

// Whether a scale changed from a to b by at most the factor: an unchanged scale
// (0 included) has, a change from or to 0 or across 0 has not.
bool scale_changed_within(float a, float b, float factor) {
  if (a == b) return true;
  if (!(a * b > 0)) return false;
  const float lo = std::min(std::fabs(a), std::fabs(b)), hi = std::max(std::fabs(a), std::fabs(b));
  return hi <= factor * lo;
}

// A line that shows mode 7: visible, BG1 on the main screen, mode 7.
bool mode7_line_on(const PpuLineRecord& l) { return line_visible(l) && (l.tm & 1) && (l.bgmode & 7) == 7; }

// The stepped approach of a value towards 0 distance d with acceleration a.
double stepped_speed(double d, double a) { return (std::sqrt(8 * std::fabs(d) / a + 1) - 1) * a / 2; }
}  // namespace

void layers_build_mode7(BuildContext* b) {
  const PpuFieldRecord* rec = b->rec;
  LayerSlot* slot = b->slot;
  BgFieldState& st = b->now->bg[0];
  const PpuLineRecord& f = rec->lines[b->first];
  bool flat = true;
  for (int i = 0; i < kPictureH; i++)
    if (line_visible(rec->lines[i]) && rec->lines[i].m7[0] != 256) flat = false;
  SlotPresent& p = slot->present;
  const int cx = sext13(f.m7[4]), cy = sext13(f.m7[5]);
  const int hx = sext13(f.m7[6]) - cx, vy = sext13(f.m7[7]) - cy;
  // Landing: an airship view with its zoom still easing out goes on into a flat field.
  if (flat && !(g_air.prev_airship && g_air.valid && g_air.eased > 0.02 && hx == g_air.prev_hx && vy == g_air.prev_vy)) {
    bool any = false;
    st.single = 1;
    st.h = f.m7[6] & 0x3FF;
    st.v = f.m7[7] & 0x3FF;
    st.map_w = st.map_h = 1024;
    st.key = 0x7F000000u;  // flat mode 7 marker
    for (int r = 0; r < kPlaneH && (f.tm & 1); r++) {
      const int y = r - kMargin;
      const int Y = (st.v + y + 1) << 8;
      LayerEntry* row = slot->bg[0].e[r];
      for (int c = 0; c < kPlaneW; c++) {
        const uint8_t pix = m7_pixel(rec->vram, (st.h + c - kMargin) << 8, Y);
        if (!pix) continue;
        row[c] = LayerEntry{uint16_t(rec->cgram[pix] | 0x8000), 0x3FFF};
        any = true;
      }
    }
    g_layer_counters.flat_mode7++;
    reset_zoom();
    g_air.prev_airship = 0;
    g_prev_mode7 = 1;
    // Scale 1 on its mode 7 lines, 0 on lines in forced blank or without BG1.
    for (int i = 0; i < 224; i++) g_prev_scales[i] = mode7_line_on(rec->lines[i]) ? 256 : 0;
    if (any) p.plane_mask |= 1;
    return;
  }
  // The airship view.
  st.single = 0;
  st.key = 0x7E000000u;  // airship marker
  Mode7Present& m = p.m7;
  m.airship = 1;
  m.prev_airship = g_air.prev_airship;
  m.hofs = sext13(f.m7[6]);
  m.vofs = sext13(f.m7[7]);
  m.cx = cx;
  m.cy = cy;
  const int s = flat ? 256 : f.m7[0];
  bool uniform = true;
  uint8_t on[224];
  float m7a[224];
  for (int i = 0; i < kPictureH; i++) {
    const PpuLineRecord& l = rec->lines[i];
    on[i] = mode7_line_on(l);
    m7a[i] = on[i] ? float(l.m7[0]) : 0;
    m.m7a[i] = on[i] ? l.m7[0] : int16_t(0);
    if (line_visible(l) && l.m7[0] != s) uniform = false;
  }
  m.uniform = uniform && !flat;
  // Zoom recognition.
  const int level = b->set.ease;
  double P = 0;
  // A landing field (flat, going on from the airship view) has no uniform zoom:
  // the whole map at scale 1 is not a zoom. Like any other it needs its first
  // visible line among lines 0..2.
  const bool perspective = b->first <= 2 && !m.uniform;
  bool recognised = false;
  if (perspective) {
    if (!g_air.have_fit || memcmp(g_air.fit_table, b->game.zoom, sizeof g_air.fit_table) != 0) fit_curve(b->game.zoom);
    const int z0 = b->game.zoom[0];
    const double span = (z0 >= title::kZoomTableMin && z0 <= title::kZoomTableMax) ? z0 - 256 : 512;
    P = flat ? 0 : (s - 256) * 64.0 / span;
    recognised = P >= 0 && P <= 64;
    for (int i = 0; i < kPictureH && recognised && !flat; i++)
      if (line_visible(rec->lines[i]) &&
          std::fabs(rec->lines[i].m7[0] - ((g_air.fit[i] - 256) * P / 64 + 256)) > title::kZoomLineTolerance)
        recognised = false;
  }
  if (!recognised) {
    reset_zoom();
  } else if (g_air.valid && g_prev_mode7) {
    g_air.target += std::max(-1.0, std::min(1.0, P - g_air.target));
    if (level == 0) {
      g_air.eased = g_air.target, g_air.speed = 0;
    } else {
      const double a = level == 1 ? 0.25 : 0.125;
      const double d = g_air.target - g_air.eased;
      double v = stepped_speed(d, a) * (d < 0 ? -1 : 1);
      v = std::max(g_air.speed - a, std::min(g_air.speed + a, v));
      if (std::fabs(d) <= a && std::fabs(g_air.speed) <= a) v = d;
      g_air.speed = v;
      g_air.eased += v;
      if (g_air.eased < 0) g_air.eased = 0, g_air.speed = 0;
    }
  } else {
    g_air.eased = g_air.target = P, g_air.speed = 0, g_air.valid = 1;
  }
  m.zoom_valid = g_air.valid;
  m.zoom_raw = P;
  m.zoom_eased = g_air.eased;
  m.zoom_speed = g_air.speed;
  // Centre motion and the camera that smooths it.
  const bool prev_ok = g_air.prev_airship != 0 && b->prev != nullptr;
  const int step[2] = {prev_ok ? mode7_offset_value(cx - g_air.prev_cx) : 0, prev_ok ? mode7_offset_value(cy - g_air.prev_cy) : 0};
  double* off[2] = {&g_air.off_x, &g_air.off_y};
  double* vel[2] = {&g_air.vel_x, &g_air.vel_y};
  m.prev_offset_x = g_air.off_x, m.prev_offset_y = g_air.off_y;
  double max_v = 0;
  for (int a = 0; a < 2; a++) {
    double K = (level == 0 || m.uniform) ? 0 : (level == 1 ? 2 : 1);
    if (K && *vel[a] * step[a] < 0) K *= 2;
    if (!prev_ok || K == 0 || std::abs(step[a]) > title::kAirshipStepMax) {
      *vel[a] = *off[a] = 0;
    } else {
      const double D = *off[a] - step[a];
      double v = stepped_speed(D, K) * (D > 0 ? -1 : 1);
      v = std::max(*vel[a] - K, std::min(*vel[a] + K, v));
      if (std::fabs(D) <= K && std::fabs(*vel[a]) <= K) v = -D;
      *vel[a] = v;
      *off[a] = std::max(-double(title::kAirshipOffsetMax), std::min(double(title::kAirshipOffsetMax), D + v));
    }
    max_v = std::max(max_v, std::fabs(*vel[a]));
  }
  if (level == 0 && prev_ok) max_v = std::max(std::abs(step[0]), std::abs(step[1]));
  m.step_x = step[0], m.step_y = step[1];
  m.offset_x = g_air.off_x, m.offset_y = g_air.off_y;
  m.max_velocity = max_v;
  p.max_move = float(std::max(std::fabs(g_air.speed), 0.125 * max_v));
  // Per-line scales: the fitted curve at the eased and the raw zoom, else the
  // field's own scales smoothed.
  for (int i = 0; i < kPictureH; i++) {
    if (!on[i]) {
      m.scale_now[i] = m.scale_raw[i] = 0;
      continue;
    }
    if (g_air.valid) {
      m.scale_now[i] = float((g_air.fit[i] - 256) * g_air.eased / 64 + 256);
      m.scale_raw[i] = float((g_air.fit[i] - 256) * P / 64 + 256);
    } else {
      double v;
      const bool fitted = weighted_fit(m7a, on, i, &v) && std::fabs(v - m7a[i]) <= title::kZoomSmoothTolerance;
      m.scale_now[i] = m.scale_raw[i] = fitted ? float(v) : m7a[i];
    }
  }
  const bool prev_usable = g_prev_mode7 && (!m.uniform || scale_changed_within(g_prev_scales[112], m.scale_now[112], 1.5f));
  for (int i = 0; i < kPictureH; i++) m.scale_prev[i] = prev_usable ? g_prev_scales[i] : m.scale_now[i];
  // BG1 at the field's own per-line scales: what the self-check compares.
  bool any = false;
  for (int i = 0; i < kPictureH; i++) {
    if (!on[i]) continue;
    const PpuLineRecord& l = rec->lines[i];
    LayerEntry* row = slot->bg[0].e[i + kMargin] + kMargin;
    mode7_render_line(rec->vram, rec->cgram, i + 1, l.m7[0], l.m7[6], l.m7[7], l.m7[4], l.m7[5], 0, 0, row);
    for (int x = 0; x < kPictureW && !any; x++) any = row[x].colour != 0;
  }
  memcpy(slot->m7_vram, rec->vram, sizeof slot->m7_vram);
  memcpy(slot->m7_cgram, rec->cgram, sizeof slot->m7_cgram);
  for (int i = 0; i < 256; i++) {
    const float now = i < 224 ? m.scale_now[i] : 0, prev = i < 224 ? m.scale_prev[i] : 0;
    slot->m7_scales[0][i] = uint16_t(std::fmin(65535.0, std::floor(now * 16 + 0.5)));
    slot->m7_scales[1][i] = uint16_t(std::fmin(65535.0, std::floor(prev * 16 + 0.5)));
  }
  memcpy(g_prev_scales, m.scale_now, sizeof g_prev_scales);
  g_prev_mode7 = 1;
  g_air.prev_airship = 1;
  g_air.prev_cx = cx, g_air.prev_cy = cy, g_air.prev_hx = hx, g_air.prev_vy = vy;
  g_layer_counters.airship++;
  if (any) p.plane_mask |= 1;
}

void mode7_other_field() {
  g_prev_mode7 = 0;
  g_air.prev_airship = 0;
  reset_zoom();
}

void mode7_begin_field() {
  g_air = g_kept_mode7.air;
  memcpy(g_prev_scales, g_kept_mode7.scales, sizeof g_prev_scales);
  g_prev_mode7 = g_kept_mode7.mode7;
}

void mode7_keep_field() {
  g_kept_mode7.air = g_air;
  memcpy(g_kept_mode7.scales, g_prev_scales, sizeof g_kept_mode7.scales);
  g_kept_mode7.mode7 = g_prev_mode7;
}

void mode7_drop_previous() {
  g_kept_mode7.mode7 = 0;
  g_kept_mode7.air.prev_airship = 0;
  reset_zoom(g_kept_mode7.air);
}

void mode7_reset() {
  g_prev_mode7 = 0;
  memset(g_prev_scales, 0, sizeof g_prev_scales);
  g_air = AirshipState{};
  g_kept_mode7 = Mode7History{};
}
