// The bank 02 subprogram's multiply, division, slot order lists, picture
// drawer and box, compiled against the interpreter floor on a real machine:
// interpreted code in work RAM sets the subprogram's D = $0000 and DB = $7E
// and calls each through the fixture's JSR-RTL trampoline in bank 02; with
// the title module's table installed the calls bounce into the compiled
// entries. The multiply takes $FF x $FF, the division 12345 / 10000, the
// lists eight keys with ties, the drawer picture 5 (6 x 2 entries, the
// buffer cleared first) and the box 8 x 4 cells.
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// 0 $8560, 1 $852B, 2 $875B, 3 $8BCC, 4 $9BCF: the trampolines at $02:8050 + 4k.
std::vector<uint8_t> caller(int which) {
  std::vector<uint8_t> c = {0x0B, 0x8B, 0xF4, 0x00, 0x00, 0x2B, 0xF4, 0x7E, 0x7E, 0xAB, 0xAB};  // PHD PHB; D 0, DB $7E
  if (which == 3) c.insert(c.end(), {0xA9, 0x05, 0xA0, 0x02, 0x00});                            // LDA #5; LDY #2
  uint32_t t = 0x028050 + 4 * (uint32_t)which;
  c.insert(c.end(), {0x22, (uint8_t)t, (uint8_t)(t >> 8), (uint8_t)(t >> 16)});
  c.insert(c.end(), {0xAB, 0x2B, 0x60});  // PLB PLD RTS
  return c;
}

void bank02_inputs(uint8_t* ram) {
  ram[0x26] = 0x39;  // 12345 / 10000 ($3039 / $2710); the multiply takes the low bytes
  ram[0x27] = 0x30;
  ram[0x28] = 0x10;
  ram[0x29] = 0x27;
  const uint8_t keys[] = {0x12, 0x12, 0x30, 0x09, 0x12, 0x77, 0x00, 0x30};
  for (int k = 0; k < 8; ++k) ram[0x29A5 + k] = keys[k];
  ram[0x0A] = 1;
  for (int k = 0; k < 8; ++k) ram[0x29BD + k] = (uint8_t)(k & 3);
  ram[0xEF56] = 2;  // the box: column 2, row 1, 8 x 4 cells in $7E:BE66
  ram[0xEF57] = 1;
  ram[0xEF58] = 8;
  ram[0xEF59] = 4;
  ram[0xEF5A] = 0x66;
  ram[0xEF5B] = 0xBE;
}

void run_bank02(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller((int)state.range(0)), bank02_inputs);
}

// Argument: 0 $8560, 1 $852B, 2 $875B, 3 $8BCC, 4 $9BCF.
void BM_Bank02RoutinesCompiled(benchmark::State& s) { run_bank02(s, true); }
void BM_Bank02RoutinesFloor(benchmark::State& s) { run_bank02(s, false); }
BENCHMARK(BM_Bank02RoutinesCompiled)->DenseRange(0, 4)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bank02RoutinesFloor)->DenseRange(0, 4)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
