// The whole machine headless with a coprocessor kept busy: a SuperFX every
// cycle, or an SA-1 beside a CPU that never waits. Fields per second (real time
// is 60.1).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "support/testdata.h"

namespace {

// Runs the cartridge's fields; first_byte (when >= 0) patches file offset 0.
void run_busy_cartridge(benchmark::State& state, const char* name, int first_byte) {
  std::string bytes;
  if (!testsupport::read_file(testsupport::test_rom_path(name), &bytes)) {
    state.SkipWithError("the benchmark cartridge is not built (build the tests first)");
    return;
  }
  std::vector<uint8_t> rom(bytes.begin(), bytes.end());
  if (first_byte >= 0) rom[0] = uint8_t(first_byte);
  if (!frame_driver_machine_create(rom.data(), rom.size(), "bench", coproc_machine_create)) {
    state.SkipWithError("the cartridge did not load");
    return;
  }
  frame_driver_run_frames(2, 0);
  for (auto _ : state) frame_driver_run_frames(1, 0);
  state.counters["fields_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  machine_destroy();
  game_info_bind(nullptr);
  cart_set_coprocessor_ops(nullptr);
}

void BM_MachineWithBusyGsu(benchmark::State& state) {
  run_busy_cartridge(state, "coproc_gsu_busy", int(state.range(0)));  // CLSR
}
BENCHMARK(BM_MachineWithBusyGsu)->Arg(0)->Arg(1);

void BM_MachineWithBusySa1BesideBusyCpu(benchmark::State& state) { run_busy_cartridge(state, "coproc_sa1_busy", -1); }
BENCHMARK(BM_MachineWithBusySa1BesideBusyCpu);
// The same CPU program on a board without a chip ($3000 reads open bus there):
// what the SA-1 adds is the difference.
void BM_MachineWithBusyCpuOnPlainBoard(benchmark::State& state) {
  run_busy_cartridge(state, "coproc_sa1_busy_plain", -1);
}
BENCHMARK(BM_MachineWithBusyCpuOnPlainBoard);

}  // namespace
