// The bank-0 field routines that run natively (the sprite clear, the colour
// copy, the three world-map row decoders, the edge upload with its DMA, the
// per-step passes, the event-script choice and the random-encounter check),
// compiled against the interpreter floor on a real machine: interpreted code
// in work RAM calls each by JSR with DB = $00 and D = $0600; with the title
// module's table installed the calls bounce into the compiled entries.
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_machine.h"

namespace {

// The interpreted caller at $00:0280: the routines' inputs in registers and
// the direct page, one JSR each, then RTS.
std::vector<uint8_t> caller() {
  std::vector<uint8_t> c;
  auto jsr = [&](uint16_t a) { c.insert(c.end(), {0x20, (uint8_t)a, (uint8_t)(a >> 8)}); };
  auto ldx = [&](uint16_t v) { c.insert(c.end(), {0xA2, (uint8_t)v, (uint8_t)(v >> 8)}); };
  auto stx_dp = [&](uint8_t n) { c.insert(c.end(), {0x86, n}); };
  auto lda = [&](uint8_t v) { c.insert(c.end(), {0xA9, v}); };
  jsr(0x8F59);               // all sprites hidden
  lda(0x14);                 // colours from $14:8900
  ldx(0x8900);
  jsr(0x8F95);
  for (uint16_t decoder : {0xFAEA, 0xFB78, 0xFBC5}) {  // map row 1 of each world map
    ldx(0x0002);
    stx_dp(0x3D);
    ldx(0x0100);
    stx_dp(0x40);
    jsr(decoder);
  }
  jsr(0xF93A);               // the row after a step, 56 + 8 bytes a line
  jsr(0x9595);               // the per-step passes over the character records
  jsr(0x95E1);
  lda(0x01);                 // event 1: a script chosen without a flag test
  jsr(0xEFA5);
  jsr(0x891E);               // an encounter check on ordinary map 2
  c.push_back(0x60);
  return c;
}

void field_inputs(uint8_t* ram) {
  ram[0x1700] = 3;
  ram[0x1701] = 0;
  ram[0x1702] = 2;
  ram[0x1704] = 0;
  ram[0x06A2] = 0x41;  // the cell allows battles and lowers the records' values
  ram[0x06B1] = 1;     // a FieldScript runs: pass A asks for no sound
  for (int r = 0; r < 5; ++r) {  // pass A lowers each record; pass B skips each (no sound)
    ram[0x1000 + 0x40 * r] = 1;
    ram[0x1003 + 0x40 * r] = 0x01;
    ram[0x1004 + 0x40 * r] = 0x40;
    ram[0x1007 + 0x40 * r] = 0x00;
    ram[0x1008 + 0x40 * r] = 0x10;
  }
  ram[0x06AB] = 1;     // a vertical step
  ram[0x06D5] = 1;
  ram[0x06C0] = 0;
  ram[0x0695] = 56;
  ram[0x0696] = 0;
  ram[0x0697] = 8;
  ram[0x0698] = 0;
  for (int k = 0; k < 8; ++k) ram[0x0699 + k] = (uint8_t)(k & 1 ? 0x10 + k : 0);
}

void run_field(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller(), field_inputs);
}

void BM_FieldRoutinesCompiled(benchmark::State& s) { run_field(s, true); }
void BM_FieldRoutinesFloor(benchmark::State& s) { run_field(s, false); }
BENCHMARK(BM_FieldRoutinesCompiled)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldRoutinesFloor)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
