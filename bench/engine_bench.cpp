// The bank-03 engine's library and slot computation compiled against the
// interpreter floor on a real machine: interpreted code in work RAM calls,
// through the image's test-only callers at $03:A210-$A270 (the engine's
// D = $0000 and DB = $7E), the 16 x 16-bit multiply $83B9 and the division
// $8407 (32 calls each), the work-area set-up $8235 and the slot computation
// $9841; with the title module's table installed the calls bounce into the
// compiled entries.
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// JSL to caller k at $03:A210 + $20k, then RTS.
std::vector<uint8_t> caller(int which) {
  uint16_t a = (uint16_t)(0xA210 + 0x20 * which);
  return {0x22, (uint8_t)a, (uint8_t)(a >> 8), 0x03, 0x60};
}

void engine_inputs(uint8_t* ram) {
  ram[0x393D] = 0x35;  // $83B9: $D735 x $BEEF
  ram[0x393E] = 0xD7;
  ram[0x393F] = 0xEF;
  ram[0x3940] = 0xBE;
  ram[0x3945] = 0x21;  // $8407: $F321 / $0123
  ram[0x3946] = 0xF3;
  ram[0x3947] = 0x23;
  ram[0x3948] = 0x01;
  ram[0x3975] = 2;  // $9841: party slot 2
}

void run_engine(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller((int)state.range(0)), engine_inputs);
}

// Argument: 0 $83B9, 1 $8407, 2 $8235, 3 $9841.
void BM_EngineRoutinesCompiled(benchmark::State& s) { run_engine(s, true); }
void BM_EngineRoutinesFloor(benchmark::State& s) { run_engine(s, false); }
BENCHMARK(BM_EngineRoutinesCompiled)->DenseRange(0, 3)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineRoutinesFloor)->DenseRange(0, 3)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
