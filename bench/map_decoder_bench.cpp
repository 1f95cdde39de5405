// The map decoder $00:FC32 compiled against the interpreter floor on a real
// machine: interpreted code in work RAM decodes three 1,024-cell maps of the
// synthetic title image (one of single cells and short runs, two of long
// runs) and the main layer's map through $FD23, each by JSR with DB = $00 and
// D = $0600; with the title module's table installed the calls bounce into
// the compiled entries.
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// The interpreted caller at $00:0280: LDA #n; JSR $FC32 for each map, then
// JSR $FD23 (map $06F9), then RTS.
std::vector<uint8_t> caller() {
  std::vector<uint8_t> c;
  for (uint8_t n : {0x00, 0x01, 0x05}) c.insert(c.end(), {0xA9, n, 0x20, 0x32, 0xFC});
  c.insert(c.end(), {0x20, 0x23, 0xFD, 0x60});
  return c;
}

void decoder_inputs(uint8_t* ram) {
  ram[0x0FE5] = 0;
  ram[0x1701] = 0;
  ram[0x06F9] = 0x40;
}

void run_decoder(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller(), decoder_inputs);
}

void BM_MapDecoderCompiled(benchmark::State& s) { run_decoder(s, true); }
void BM_MapDecoderFloor(benchmark::State& s) { run_decoder(s, false); }
BENCHMARK(BM_MapDecoderCompiled)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDecoderFloor)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
