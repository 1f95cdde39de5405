// The battle launch unit's and the text window's routines and the battle
// program's string writer, compiled against the interpreter floor on a real
// machine: interpreted code in work RAM calls each with DB = $00 and
// D = $0600; with the title module's table installed the calls bounce into
// the compiled entries. The text interpreter fills a page of 104 tiles, the
// neighbour read runs on an ordinary map, the record insertion takes its
// table path (a spill into a free record) and the string writer draws a
// 60-code string through a bank-01 trampoline.
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// The interpreted caller at $00:0280 for one routine: 0 the text page, 1 the
// neighbour read, 2 the record insertion, 3 the string writer.
std::vector<uint8_t> caller(int which) {
  std::vector<uint8_t> c;
  auto jsr = [&](uint16_t a) { c.insert(c.end(), {0x20, (uint8_t)a, (uint8_t)(a >> 8)}); };
  auto jsl = [&](uint32_t a) { c.insert(c.end(), {0x22, (uint8_t)a, (uint8_t)(a >> 8), (uint8_t)(a >> 16)}); };
  auto ldx = [&](uint16_t v) { c.insert(c.end(), {0xA2, (uint8_t)v, (uint8_t)(v >> 8)}); };
  auto ldy = [&](uint16_t v) { c.insert(c.end(), {0xA0, (uint8_t)v, (uint8_t)(v >> 8)}); };
  switch (which) {
    case 0: jsr(0xB21F); break;  // one page of the stream the inputs select
    case 1: jsr(0x9D4E); break;  // the cell and its four neighbours
    case 2: jsr(0x9818); break;  // a record insertion with a spill
    default:
      ldy(0xDF60);    // the long TileString
      ldx(0x0000);
      jsl(0x018014);  // JSR $82CD; RTL
      break;
  }
  c.push_back(0x60);
  return c;
}

void battle_inputs(uint8_t* ram) {
  ram[0x06DD] = 1;  // area 1, message 1: a full page of single tiles
  uint16_t off = (uint16_t)(title_rom()[0x10 * 0x8000 + 2] | title_rom()[0x10 * 0x8000 + 3] << 8);
  ram[0x0772] = (uint8_t)off;
  ram[0x0773] = (uint8_t)(off >> 8);
  ram[0x06DE] = 0;
  ram[0x1700] = 3;
  ram[0x1706] = 10;
  ram[0x1707] = 12;
  ram[0x08FB] = 0x55;  // amount 10
  for (int k = 0; k < 48; ++k) {
    ram[0x1440 + 2 * k] = (uint8_t)(k == 0 ? 0x55 : k == 1 ? 0 : 0x90 + k);
    ram[0x1441 + 2 * k] = (uint8_t)(k == 0 ? 95 : 0);
  }
  ram[0x0129] = 0x00;  // the battle's current tile-map buffer $7E:A600
  ram[0x012A] = 0xA6;
}

void run_battle(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller((int)state.range(0)), battle_inputs);
}

// Argument: 0 $B21F, 1 $9D4E, 2 $9818, 3 $82CD.
void BM_BattleTextRoutinesCompiled(benchmark::State& s) { run_battle(s, true); }
void BM_BattleTextRoutinesFloor(benchmark::State& s) { run_battle(s, false); }
BENCHMARK(BM_BattleTextRoutinesCompiled)->DenseRange(0, 3)->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BattleTextRoutinesFloor)->DenseRange(0, 3)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
