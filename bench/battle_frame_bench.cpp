// The battle frame units' sprite-group builder, tile copy and slot uploads,
// compiled against the interpreter floor on a real machine: interpreted code
// in work RAM sets the battle program's D = $0100 and DB = $7E and calls each
// through a far trampoline in bank 01; with the title module's table
// installed the calls bounce into the compiled entries. The builder draws a
// shown group (six entries from the layout tables, ten hidden), the tile copy
// writes 16 tiles with D = $0100 (its compiled loop), the uploads walk the
// five slots (each a record read, a tile path that hands over and a
// block-move preset).
// The cell-list merge runs on the 126-cell list at $1340 (drawn keys with
// duplicates, gaps and fixed cells, reset before each call), the grid cell
// drawer on eight cells of a code $0E-$1B that passes its threshold compare
// and goes through the flag tests (eight calls from one interpreted caller,
// so that the caller's own steps weigh less).
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// The interpreted caller at $00:0280: PHB; PHD; PEA $0100; PLD; PEA $7E7E;
// PLB; PLB; the routine's inputs in A and Y; JSL to the trampoline; PLD; PLB;
// RTS.
std::vector<uint8_t> caller(int which) {
  static const uint32_t trampolines[] = {0x019540, 0x019544, 0x019548};
  uint32_t t = trampolines[which];
  std::vector<uint8_t> c = {0x8B, 0x0B, 0xF4, 0x00, 0x01, 0x2B, 0xF4, 0x7E, 0x7E, 0xAB, 0xAB};
  if (which == 1) c.insert(c.end(), {0xA9, 0x10, 0xA0, 0x00, 0x80});  // 16 tiles from $7E:8000
  c.insert(c.end(), {0x22, (uint8_t)t, (uint8_t)(t >> 8), (uint8_t)(t >> 16), 0x2B, 0xAB, 0x60});
  return c;
}

void frame_inputs(uint8_t* ram) {
  for (int n = 0; n < 16; ++n) {
    uint16_t rec = (uint16_t)(0x1C00 + 0x40 * n);
    ram[rec] = (uint8_t)(1 + n % 3);
    ram[rec + 1] = (uint8_t)n;
    ram[rec + 3] = (uint8_t)(n & 1 ? 0x08 : 0x00);
  }
  for (int i = 0; i < 5; ++i) {
    ram[0x1A67 + 2 * i] = (uint8_t)(1 + i % 3);
    ram[0x1A68 + 2 * i] = (uint8_t)i;
  }
  ram[0x011D] = 2;     // group 2, pose 3, at (100, 80)
  ram[0x011E] = 3;
  ram[0x011F] = 100;
  ram[0x0120] = 80;
  ram[0x01C1] = 0x30;
  ram[0x0141] = ram[0x0142] = ram[0x0144] = 0;
}

void run_frame(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller((int)state.range(0)), frame_inputs);
}

// Argument: 0 $906A, 1 $9301 with D = $0100, 2 $9264.
void BM_BattleFrameRoutinesCompiled(benchmark::State& s) { run_frame(s, true); }
void BM_BattleFrameRoutinesFloor(benchmark::State& s) { run_frame(s, false); }
BENCHMARK(BM_BattleFrameRoutinesCompiled)->DenseRange(0, 2)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BattleFrameRoutinesFloor)->DenseRange(0, 2)->Iterations(400)->Unit(benchmark::kMicrosecond);

// The interpreted caller of the cell routines: as above, X (and A) the
// routine's inputs, JSL to its trampoline.
std::vector<uint8_t> cell_caller(int which) {
  std::vector<uint8_t> c = {0x8B, 0x0B, 0xF4, 0x00, 0x01, 0x2B, 0xF4, 0x7E, 0x7E, 0xAB, 0xAB};
  if (which == 0) c.insert(c.end(), {0xA2, 0x40, 0x13, 0x22, 0x00, 0xB5, 0x01});  // LDX #$1340; JSL $01:B500
  else
    for (int k = 0; k < 8; ++k)  // eight cells a call: LDA #$14; LDX #$0044 + 12k; JSL $01:B504
      c.insert(c.end(), {0xA9, 0x14, 0xA2, (uint8_t)(0x44 + 12 * k), 0x00, 0x22, 0x04, 0xB5, 0x01});
  c.insert(c.end(), {0x2B, 0xAB, 0x60});
  return c;
}

void cell_inputs(uint8_t* ram) {
  uint32_t r = 12345;
  for (int k = 0; k < 126; ++k) {
    r = r * 1103515245u + 12345u;
    uint8_t key = (uint8_t)((r >> 16) % 3 ? (r >> 20) % 6 : 0xFE + ((r >> 24) & 1));
    ram[0x1340 + 2 * k] = key;
    ram[0x1341 + 2 * k] = (uint8_t)((r >> 8) % 60);
  }
  ram[0x0129] = 0x00;  // the tile-map buffer $7E:B600, base attribute 0
  ram[0x012A] = 0xB6;
  ram[0x0134] = 0x00;
  ram[0x0141] = ram[0x0142] = ram[0x0144] = 0;
  ram[0x01E8] = 3;     // the record that the cell test compares, through $0F:C625
  const std::vector<uint8_t>& rom = title_rom();
  uint32_t ptr = 0x0F * 0x8000 + ((0xC625 + 6) & 0x7FFF);
  uint16_t rec = (uint16_t)(rom[ptr] | rom[ptr + 1] << 8);
  ram[(uint16_t)(rec + 0x0B)] = 0x7F;
  ram[(uint16_t)(rec + 0x0C)] = 0x00;
  ram[0x1A86] = 0x28;
  ram[0x1BC8] = 0;
}

void run_cells(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, cell_caller((int)state.range(0)), cell_inputs);
}

// Argument: 0 $AE02 on the 126-cell list, 1 $B27D eight times.
void BM_BattleCellRoutinesCompiled(benchmark::State& s) { run_cells(s, true); }
void BM_BattleCellRoutinesFloor(benchmark::State& s) { run_cells(s, false); }
BENCHMARK(BM_BattleCellRoutinesCompiled)->DenseRange(0, 1)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BattleCellRoutinesFloor)->DenseRange(0, 1)->Iterations(40)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
