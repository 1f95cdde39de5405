// The battle program's candidate rules ($01:BFF1), the PairRecordTable
// search ($01:C20F) and the check word ($01:CC34), and the sprite module's
// grid builder ($01:FDF9), offset sprites ($01:F75F), scroll HDMA table
// builder ($01:EBD2) and 16-bit division ($01:EA7D), compiled against the
// interpreter floor on a real machine: interpreted code in work RAM sets the
// routine's direct page and data bank and calls it through a far trampoline
// of the fixture; with the title module's table installed the calls bounce
// into the compiled entries. The rules take their longest way (four range
// tests and a jump into the entry's own copy of the last), the search scans
// all 48 records, the check word sums 2,042 words, the grid draws 6 x 6
// cells and the offset sprites 16 records; the table builder writes all its
// tables (some 729,000 master clocks) and the division takes all 16 steps
// ($FFFF / 7, set by the caller).
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// The interpreted caller at $00:0280: D and DB of the routine's program, A,
// then the far call.
std::vector<uint8_t> caller(int which) {
  // $EBD2 returns by RTL and is called directly.
  static const uint32_t trampolines[] = {0x01B982, 0x01B986, 0x01B98A, 0x01F9A7, 0x01F9AB, 0x01EBD2, 0x01F9AF};
  static const uint16_t pages[] = {0x0100, 0x0100, 0x0100, 0x0000, 0x0000, 0x0000, 0x0000};
  static const uint8_t accumulators[] = {0x54, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::vector<uint8_t> c;
  uint16_t d = pages[which];
  uint32_t t = trampolines[which];
  c.insert(c.end(), {0xF4, (uint8_t)d, (uint8_t)(d >> 8), 0x2B});  // PEA d; PLD
  c.insert(c.end(), {0xF4, 0x7E, 0x7E, 0xAB, 0xAB});                // PEA $7E7E; PLB; PLB
  if (which == 6)  // dp $1C = $FFFF, dp $1E = 7
    c.insert(c.end(), {0xC2, 0x20, 0xA9, 0xFF, 0xFF, 0x85, 0x1C, 0xA9, 0x07, 0x00, 0x85, 0x1E, 0xE2, 0x20});
  c.insert(c.end(), {0xA9, accumulators[which]});                    // LDA #a
  c.insert(c.end(), {0x22, (uint8_t)t, (uint8_t)(t >> 8), (uint8_t)(t >> 16), 0x60});  // JSL t; RTS
  return c;
}

void inputs(uint8_t* ram) {
  // Candidate rules: menu position 1 (the paired byte at record byte $33),
  // the record at $1200 with the paired byte $4D.
  ram[0x1B37] = 1;
  ram[0x01E5] = 0x00;
  ram[0x01E6] = 0x12;
  ram[0x1200] = 0x00;
  ram[0x1233] = 0x4D;
  // The search: a code no record holds, from offset 0.
  for (int k = 0; k < 48; ++k) {
    ram[0x1440 + 2 * k] = (uint8_t)(0x10 + k);
    ram[0x1441 + 2 * k] = 1;
  }
  ram[0x0141] = 0;
  ram[0x0142] = 0;
  ram[0x0144] = 0;
  ram[0x01E3] = 0x20;
  // The sprite grid: on, 6 x 6 cells, no animation and no sway.
  ram[0xF320] = 1;
  ram[0xF321] = 0x10;
  ram[0xF322] = 0x10;
  ram[0xF323] = 6;
  ram[0xF324] = 6;
  ram[0xF325] = 3;
  ram[0xF327] = 0;
  ram[0xF329] = 0x20;
  ram[0xF32C] = 0;
  // The offset sprites: 16 records with shared tiles from entry 16.
  for (int k = 0; k < 16; ++k) {
    ram[0xEBE6 + k] = (uint8_t)(k * 9);
    ram[0xEC26 + k] = (uint8_t)(k * 5);
  }
  ram[0xF427] = 0x40;
  ram[0xF42C] = 16;
  ram[0xF42D] = 0;
  ram[0x0000] = 0x20;
  ram[0x0001] = 0x18;
  ram[0x0006] = 0x40;
  ram[0x0007] = 0x00;
}

void run(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller((int)state.range(0)), inputs);
}

// Argument: 0 $BFF1, 1 $C20F, 2 $CC34, 3 $FDF9, 4 $F75F, 5 $EBD2 (fewer
// iterations: each is some two frames of guest time), 6 $EA7D.
void BM_BattleRecordsCompiled(benchmark::State& s) { run(s, true); }
void BM_BattleRecordsFloor(benchmark::State& s) { run(s, false); }
BENCHMARK(BM_BattleRecordsCompiled)->DenseRange(0, 4)->Arg(6)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BattleRecordsCompiled)->Arg(5)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BattleRecordsFloor)->DenseRange(0, 4)->Arg(6)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BattleRecordsFloor)->Arg(5)->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
