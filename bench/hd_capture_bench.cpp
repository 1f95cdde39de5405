// High-resolution mode 7: the HD renderer's CPU side for one 256 x 224
// perspective field at scale 8 (planes, affine rows, the single-precision
// coordinate plane), the capture itself, and the mode 7 reference ROM run
// headless with the capture attached (compare with BM_HeadlessFieldsMode7).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_fields.h"
#include "lumenforge/desktop/video/snes_hd.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/hd_capture.h"
#include "support/mode7_fields.h"

namespace {

const testsupport::Mode7Case& perspective() {
  for (const auto& c : testsupport::mode7_cases())
    if (c.name == "perspective_rotated") return c;
  return testsupport::mode7_cases()[0];
}

void BM_HdRendererCpuSideScale8(benchmark::State& state) {
  testsupport::Mode7Ppu m;
  HdCapture* cap = testsupport::mode7_capture_case(perspective(), 224, 1, &m);
  SnesHdRenderer* r = snes_hd_create_cpu_side();
  if (!cap || !r) {
    state.SkipWithError("no capture");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(snes_hd_prepare_field(r, hd_capture_completed(cap), 8, 8 * 224, 1));
  state.counters["fields_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  snes_hd_destroy(r);
  hd_capture_free(cap);
}
BENCHMARK(BM_HdRendererCpuSideScale8)->Unit(benchmark::kMillisecond);

// One field of 224 perspective lines captured (line records, masks, the
// snapshot reused, the fit at the end), against the same lines without it.
void capture_field(benchmark::State& state, bool attached) {
  testsupport::Mode7Ppu m;
  HdCapture* cap = testsupport::mode7_capture_case(perspective(), 224, 1, &m);
  if (!attached) hd_capture_attach(cap, nullptr, 0);
  for (auto _ : state) testsupport::mode7_run_field(m.ppu, cap, 224, perspective().per_line);
  state.counters["fields_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  hd_capture_free(cap);
}
void BM_Mode7FieldWithCapture(benchmark::State& state) { capture_field(state, true); }
void BM_Mode7FieldWithoutCapture(benchmark::State& state) { capture_field(state, false); }
BENCHMARK(BM_Mode7FieldWithCapture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode7FieldWithoutCapture)->Unit(benchmark::kMillisecond);

void BM_HeadlessFieldsMode7WithCapture(benchmark::State& state) {
  std::ifstream f(std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms/PPU/Mode7/RotZoom/RotZoom.sfc",
                  std::ios::binary);
  std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), {});
  if (rom.empty()) {
    state.SkipWithError("reference ROM missing");
    return;
  }
  const uint32_t fields = 3000;
  HdCapture* cap = hd_capture_new();
  for (auto _ : state) {
    if (!frame_driver_machine_create(rom.data(), rom.size(), nullptr)) {
      state.SkipWithError("ROM refused");
      return;
    }
    hd_capture_attach(cap, g_snes->ppu, 224);
    benchmark::DoNotOptimize(frame_driver_run_frames(fields, 0));
    state.counters["completed"] = hd_capture_completed(cap) ? 1 : 0;
    hd_capture_attach(cap, nullptr, 0);
    machine_destroy();
  }
  hd_capture_free(cap);
  state.counters["fields_per_second"] =
      benchmark::Counter(double(fields) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFieldsMode7WithCapture)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
