// The walking step $00:A723 on a free step to the right, and the position
// step $00:A653 over four whole steps, compiled against the interpreter floor
// on a real machine: interpreted code in work RAM calls them by JSR with DB =
// $00 and D = $0600; with the title module's table installed the calls
// bounce into the compiled entries. (The walking step's callees outside the
// configured units, the neighbour block $9D4E, the FieldObjectMap routines
// and the edge upload $F4D7, are the fixture's stubs and run in the floor in
// both forms.)
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// The interpreted callers at $00:0280: JSR $A723 then RTS; or JSR $A653 64
// times (four whole steps at speed 0) then RTS.
std::vector<uint8_t> walk_caller() { return {0x20, 0x23, 0xA7, 0x60}; }
std::vector<uint8_t> position_caller() {
  std::vector<uint8_t> c;
  for (int k = 0; k < 64; ++k) c.insert(c.end(), {0x20, 0x53, 0xA6});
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

// A step to the right under way, for the position step.
void position_inputs(uint8_t* ram) {
  walk_inputs(ram);
  ram[0x06AB] = 2;
  ram[0x067B] = 0;
}

void run_caller(benchmark::State& state, bool compiled, const std::vector<uint8_t>& code, void (*inputs)(uint8_t*)) {
  bench_title_calls(state, compiled, code, inputs);
}

void BM_WalkStepCompiled(benchmark::State& s) { run_caller(s, true, walk_caller(), walk_inputs); }
void BM_WalkStepFloor(benchmark::State& s) { run_caller(s, false, walk_caller(), walk_inputs); }
void BM_PositionStepCompiled(benchmark::State& s) { run_caller(s, true, position_caller(), position_inputs); }
void BM_PositionStepFloor(benchmark::State& s) { run_caller(s, false, position_caller(), position_inputs); }
BENCHMARK(BM_WalkStepCompiled)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkStepFloor)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PositionStepCompiled)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PositionStepFloor)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
