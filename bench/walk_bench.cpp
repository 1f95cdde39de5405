// The walking step $00:A723 on a free step to the right followed by the 16
// frames of its position step $00:A653, compiled against the interpreter
// floor on a real machine: interpreted code in work RAM calls them by JSR
// with DB = $00 and D = $0600; with the title module's table installed the
// calls bounce into the compiled entries. (The walking step's callees outside
// the configured units are the fixture's stubs and run in the floor in both
// forms.)
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// The interpreted caller at $00:0280: JSR $A723, then JSR $A653 16 times,
// then RTS.
std::vector<uint8_t> caller() {
  std::vector<uint8_t> c = {0x20, 0x23, 0xA7};
  for (int k = 0; k < 16; ++k) c.insert(c.end(), {0x20, 0x53, 0xA6});
  c.push_back(0x60);
  return c;
}

// A free step to the right from (10, 10) on level-1 cells, at speed 0.
void walk_inputs(uint8_t* ram) {
  ram[0x06D5] = 1;     // step permission
  ram[0x0603] = 0x01;  // right
  ram[0x06B1] = 0;
  ram[0x06E0] = 0;
  ram[0x06CF] = 0;
  ram[0x06AB] = 0;
  ram[0x06AC] = 0;
  ram[0x06C1] = 0;
  for (int n = 0xA1; n <= 0xAA; n += 2) ram[0x0600 + n] = 0x01;
  ram[0x1706] = 10;
  ram[0x1707] = 10;
  ram[0x1704] = 1;  // the per-step pass over the records returns at once
  ram[0x06FA] = 0;
  for (int k = 0; k < 0x400; ++k) ram[0x14C00 + k] = 0;
}

void run_walk(benchmark::State& state, bool compiled) {
  ProgramModule* mod = program_module_find("main");
  if (title_rom().empty() || !mod) {
    state.SkipWithError("title image or module missing");
    return;
  }
  bench_machine_boot(title_rom(), mod, compiled);
  std::vector<uint8_t> code = caller();
  std::copy(code.begin(), code.end(), g_ram + 0x0280);
  bench_field_calls(state, walk_inputs);
}

void BM_WalkStepCompiled(benchmark::State& s) { run_walk(s, true); }
void BM_WalkStepFloor(benchmark::State& s) { run_walk(s, false); }
BENCHMARK(BM_WalkStepCompiled)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkStepFloor)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
