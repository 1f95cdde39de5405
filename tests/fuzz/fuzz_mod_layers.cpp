// Translation tables and host mesh blobs: any table loads or fails with its
// message and applies without a machine; any blob loads with every check kept or
// is refused, and a loaded mesh draws into a small picture.
//
// Input: one byte (bit 0 set: a mesh blob), then the table or the blob.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "fuzz/fuzz_work_dir.h"
#include "lumenforge/mods/host_mesh.h"
#include "lumenforge/mods/xlate.h"

namespace {
[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_mod_layers", what); }

void project(void*, const float p[3], float* x, float* y) {
  *x = 16 + p[0] * 4;
  *y = 16 + p[1] * 4;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (!(data[0] & 1)) {
    std::filesystem::path file = fuzzwork::dir("fuzz_mod_layers") / "table.txt";
    fuzzwork::write(file, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    bool ok = xlate_load_table(file.c_str(), "fr");
    if (!ok && !*xlate_last_error()) fault("a refused table left no message");
    xlate_apply();
    char buf[64];
    xlate_command("stats", buf, sizeof buf);
    xlate_reset();
    return 0;
  }
  std::string error;
  HostMesh* mesh = host_mesh_load(data + 1, size - 1, &error);
  if (!mesh) {
    if (error.rfind("host_mesh: ", 0) != 0) fault("refused without its message: " + error);
    return 0;
  }
  std::vector<uint32_t> pixels(32 * 32);
  std::vector<float> depth(32 * 32, 1e30f);
  std::vector<uint8_t> drawn(32 * 32);
  HostMeshView view;
  host_mesh_view_init(&view);
  view.mesh = mesh;
  view.pixels = pixels.data();
  view.width = view.height = view.pitch = 32;
  view.depth = depth.data();
  view.drawn = drawn.data();
  view.project = project;
  view.pose = 0;
  view.diffuse = 0.5f;
  if (!host_mesh_draw(&view)) fault("a loaded mesh did not draw");
  host_mesh_free(mesh);
  return 0;
}
