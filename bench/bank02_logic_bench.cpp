// The bank 02 buffer set-up with its thirteen boxes ($9AFC), sprite entries
// 2-5 ($BB27, mirrored), the colour step ($BD41) and the marker placement
// from a page-two mask ($ACAD), compiled against the interpreter floor on a
// real machine: interpreted code in work RAM sets D = $0000 and DB = $7E and
// calls each through its JSR-RTL trampoline at $02:8080 + 4k (the short
// routines 16 times a call); with the title module's table installed the
// calls bounce into the compiled entries.
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// 0 $9AFC, 1 $BB27, 2 $BD41, 3 $ACAD. The short routines are called 16
// times in a row, so that the interpreted caller's own steps weigh little.
std::vector<uint8_t> logic_caller(int which) {
  std::vector<uint8_t> c = {0x0B, 0x8B, 0xF4, 0x00, 0x00, 0x2B, 0xF4, 0x7E, 0x7E, 0xAB, 0xAB};  // PHD PHB; D 0, DB $7E
  uint32_t t = 0x028080 + 4 * (uint32_t)which;
  for (int k = 0; k < (which == 0 ? 1 : 16); ++k) {
    if (which == 2) c.insert(c.end(), {0xA9, 0x01});  // LDA #1 (the step)
    c.insert(c.end(), {0x22, (uint8_t)t, (uint8_t)(t >> 8), (uint8_t)(t >> 16)});
  }
  c.insert(c.end(), {0xAB, 0x2B, 0x60});  // PLB PLD RTS
  return c;
}

void logic_inputs(uint8_t* ram) {
  ram[0x6CC0] = 1;  // mirrored sprites
  for (int k = 0; k < 8; ++k) ram[0xEF76 + k] = (uint8_t)(k & 1);
  for (int k = 0; k < 8; ++k) ram[0xEF7A + k] = (uint8_t)(0x20 * k + 3);
  ram[0x00] = 0xFF;  // the colour $7FFF, lowered by 1 a call
  ram[0x01] = 0x7F;
  ram[0xEF8B] = 1;   // markers from the mask $5A, page two
  ram[0xEF8F] = 0x5A;
  ram[0x1813] = 1;
}

void run_logic(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, logic_caller((int)state.range(0)), logic_inputs);
}

// Argument: 0 $9AFC, 1 $BB27, 2 $BD41, 3 $ACAD.
void BM_Bank02LogicCompiled(benchmark::State& s) { run_logic(s, true); }
void BM_Bank02LogicFloor(benchmark::State& s) { run_logic(s, false); }
BENCHMARK(BM_Bank02LogicCompiled)->DenseRange(0, 3)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bank02LogicFloor)->DenseRange(0, 3)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
