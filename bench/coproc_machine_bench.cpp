// The whole machine headless with a SuperFX kept busy every cycle: fields per
// second (real time is 60.1).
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

void BM_MachineWithBusyGsu(benchmark::State& state) {
  std::string bytes;
  if (!testsupport::read_file(testsupport::test_rom_path("coproc_gsu_busy"), &bytes)) {
    state.SkipWithError("coproc_gsu_busy.sfc not built (build the tests first)");
    return;
  }
  std::vector<uint8_t> rom(bytes.begin(), bytes.end());
  rom[0] = uint8_t(state.range(0));  // CLSR
  coproc_install_tables();
  if (!frame_driver_machine_create(rom.data(), rom.size(), "bench")) {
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
BENCHMARK(BM_MachineWithBusyGsu)->Arg(0)->Arg(1);

}  // namespace
