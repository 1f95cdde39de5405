// The battle program's word-table fills ($01:8D2F, all four buffers), the
// window from a WindowRecord ($01:80D9, 30 by 20 inner cells) and the
// seven-digit field ($01:8FA8, 1,234,567), compiled against the interpreter
// floor on a real machine: interpreted code in work RAM sets the battle
// program's D = $0100 and DB = $7E and calls each through a bank-01
// trampoline (JSR; RTL); with the title module's table installed the calls
// bounce into the compiled entries.
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

// The caller at $00:0280: 0 the fills, 1 the window, 2 the digit field.
std::vector<uint8_t> caller(int which) {
  std::vector<uint8_t> c = {0xF4, 0x00, 0x01, 0x2B,   // PEA $0100; PLD
                            0xF4, 0x7E, 0x7E, 0xAB, 0xAB};  // PEA $7E7E; PLB; PLB
  auto jsl = [&](uint32_t a) { c.insert(c.end(), {0x22, (uint8_t)a, (uint8_t)(a >> 8), (uint8_t)(a >> 16)}); };
  switch (which) {
    case 0: jsl(0x01DFD0); break;
    case 1:
      c.insert(c.end(), {0xA0, 0x60, 0xDE});  // LDY #$DE60
      jsl(0x01DFD4);
      break;
    default:
      c.insert(c.end(), {0xA0, 0x00, 0x01, 0xA2, 0x87, 0xD6, 0xA9, 0x12});  // LDY #$0100; LDX #$D687; LDA #$12
      jsl(0x01DFD8);
      break;
  }
  c.insert(c.end(), {0xF4, 0x00, 0x06, 0x2B, 0x60});  // PEA $0600; PLD; RTS
  return c;
}

void battle_inputs(uint8_t* ram) {
  ram[0x0129] = 0x00;  // TileBufferBase $7E:A600 (dp $29 of the battle's direct page)
  ram[0x012A] = 0xA6;
  ram[0x0133] = 0;     // every row of the window
  ram[0x0134] = 0x20;  // TileAttribute
  ram[0x0141] = 0;     // the zero word
  ram[0x0142] = 0;
  ram[0x0144] = 0;
}

void run_units(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller((int)state.range(0)), battle_inputs);
}

// Argument: 0 $8D2F, 1 $80D9, 2 $8FA8.
void BM_BattleUnitsCompiled(benchmark::State& s) { run_units(s, true); }
void BM_BattleUnitsFloor(benchmark::State& s) { run_units(s, false); }
BENCHMARK(BM_BattleUnitsCompiled)->DenseRange(0, 2)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BattleUnitsFloor)->DenseRange(0, 2)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
