// The bank-03 engine's units from $A101 compiled against the interpreter
// floor on a real machine: interpreted code in work RAM calls, through the
// image's test-only callers at $03:ED00 + $20k (the engine's D = $0000 and
// DB = $7E), the pass over the thirteen records $B1B0, the record field
// code $EC of $B77F (the scaling of a record word by its operand), the group
// offsets $F902 (18 groups; the image's last group has the count 0, 65,536
// stores) and the bit rows $FAE5; with the title module's table installed
// the calls bounce into the compiled entries.
// Goal: the compiled form at least five times the floor (tools/bench-ratio).
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// JSL to caller k at $03:ED00 + $20k, then RTS.
std::vector<uint8_t> caller(int which) {
  uint16_t a = (uint16_t)(0xED00 + 0x20 * which);
  return {0x22, (uint8_t)a, (uint8_t)(a >> 8), 0x03, 0x60};
}

void top_inputs(uint8_t* ram) {
  // $B1B0: flag additions for every record, bits 7 and 6 in a few of them.
  for (int n = 0; n < 13; ++n) {
    ram[0x338E + 4 * n] = (uint8_t)(n % 3 == 0 ? 0x40 : 0x01);
    ram[0x338F + 4 * n] = 0x02;
    ram[0x3540 + n] = 0;
  }
  for (int n = 0; n < 8; ++n) {
    ram[0x29B5 + n] = 0;
    ram[0x29BD + n] = (uint8_t)(n % 3);
  }
  ram[0x3882] = 0;
  // $B77F code $EC: operand 10 on W = 500 of record 1.
  ram[0xA6] = 0x80;
  ram[0xA7] = 0x00;
  ram[0xA9] = 10;
  ram[0x2080 + 0x60] = 500 & 0xFF;
  ram[0x2080 + 0x61] = 500 >> 8;
  // $F902: the battle set-up byte that lets it work, offsets of both signs.
  ram[0x1802] = 0x10;
  ram[0xF4A9] = 0;
  for (int g = 0; g < 18; ++g) ram[0xF488 + g] = (uint8_t)(g & 1 ? 0xFE : 0x03);
  // $FAE5: words from 5 on.
  ram[0x4E] = 5;
}

void run_top(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller((int)state.range(0)), top_inputs);
}

// Argument: 0 $B1B0, 1 $B77F, 2 $F902, 3 $FAE5. $F902's last group (count
// 0) stores 65,536 times a call, so it runs fewer calls.
void BM_EngineTopRoutinesCompiled(benchmark::State& s) { run_top(s, true); }
void BM_EngineTopRoutinesFloor(benchmark::State& s) { run_top(s, false); }
BENCHMARK(BM_EngineTopRoutinesCompiled)->DenseRange(0, 1)->Arg(3)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineTopRoutinesCompiled)->Arg(2)->Iterations(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineTopRoutinesFloor)->DenseRange(0, 1)->Arg(3)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineTopRoutinesFloor)->Arg(2)->Iterations(4)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
