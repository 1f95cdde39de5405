// The map scrolling and map-object routines of bank 0 that run natively:
// the metatile grid fill ($F39D, 16,384 bytes), the edge row builder with
// the row addresses ($F5E7 and $F627, a whole screen of 16 rows), the
// wandering pass over twelve objects ($BB56), and the object map's cell
// index and random byte reader ($C09D and $C170, 64 calls each), compiled against the interpreter floor on a real machine:
// interpreted code in work RAM calls each by JSR with DB = $00 and
// D = $0600; with the title module's table installed the calls bounce into
// the compiled entries. Goal: the compiled form at least five times the
// floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <vector>

#include "bench_machine.h"

namespace {

std::vector<uint8_t> caller() {
  std::vector<uint8_t> c;
  auto jsr = [&](uint16_t a) { c.insert(c.end(), {0x20, (uint8_t)a, (uint8_t)(a >> 8)}); };
  auto lda = [&](uint8_t v) { c.insert(c.end(), {0xA9, v}); };
  auto sta_dp = [&](uint8_t n) { c.insert(c.end(), {0x85, n}); };
  auto inc_dp = [&](uint8_t n) { c.insert(c.end(), {0xE6, n}); };
  lda(0x05);  // the grid filled with metatile 5
  jsr(0xF39D);
  for (int row = 0; row < 16; ++row) {  // a whole screen of rows
    lda((uint8_t)(0xF9 + row));
    sta_dp(0x3D);
    sta_dp(0x43);
    lda((uint8_t)row);
    sta_dp(0x3E);
    sta_dp(0x44);
    jsr(0xF5E7);
    jsr(0xF627);
  }
  jsr(0xBB56);                    // one wandering pass over twelve objects
  for (int k = 0; k < 64; ++k) {  // cell indexes and random bytes
    jsr(0xC09D);
    inc_dp(0x0C);
    jsr(0xC170);
  }
  c.push_back(0x60);
  return c;
}

void scroll_inputs(uint8_t* ram) {
  ram[0x060C] = 0;
  ram[0x060E] = 9;
  ram[0x0678] = 0x40;
  ram[0x06B1] = 0;
  ram[0x06EE] = 0;
  ram[0x08FE] = 12;
  for (int k = 0; k < 12; ++k) {  // twelve walking objects on the map, two cells apart
    uint8_t* rec = ram + 0x08FF + 15 * k;
    for (int i = 0; i < 15; ++i) rec[i] = 0;
    rec[3] = (uint8_t)(1 + k % 4);
    rec[5] = (uint8_t)(2 + 2 * (k % 6));
    rec[7] = (uint8_t)(4 + 4 * (k / 6));
    rec[12] = 1;
  }
}

void run_scroll(benchmark::State& state, bool compiled) {
  bench_title_calls(state, compiled, caller(), scroll_inputs);
}

void BM_ScrollObjectRoutinesCompiled(benchmark::State& s) { run_scroll(s, true); }
void BM_ScrollObjectRoutinesFloor(benchmark::State& s) { run_scroll(s, false); }
BENCHMARK(BM_ScrollObjectRoutinesCompiled)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollObjectRoutinesFloor)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
