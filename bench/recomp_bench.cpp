// A compiled entry against the interpreter floor running the same routine on
// the same test console (work-RAM and ROM-table loops; no recording).
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <fstream>
#include <iterator>
#include <vector>

#include "lockstep_runtime.h"

namespace {

std::vector<uint8_t>& bench_rom() {
  static std::vector<uint8_t> rom = [] {
    std::ifstream f(RECOMP_BENCH_ROM, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  return rom;
}

uint32_t routine(int k, uint8_t* m) {
  const std::vector<uint8_t>& rom = bench_rom();
  size_t p = 0x10000 + 2 + 8 * (size_t)k;
  if (rom.size() < p + 8) return 0;
  *m = rom[p + 3] >> 1;
  return rom[p] | rom[p + 1] << 8 | rom[p + 2] << 16;
}

void run(benchmark::State& state, int k, bool compiled) {
  using namespace lockstep;
  uint8_t m = 1;
  uint32_t addr = routine(k, &m);
  if (!addr || !select_module("recomp_bench")) {
    state.SkipWithError("benchmark image missing");
    return;
  }
  console_reset(bench_rom());
  uint64_t cycles = 0;
  for (auto _ : state) {
    g_con.record = false;
    g_con.compiled_pcs.clear();
    g_state.m = m;
    g_state.x = 0;
    g_state.e = 0;
    g_state.DB = 0x7E;
    g_state.S = 0x1D00;
    g_con.wram[0x0320] = 0x00;
    g_con.wram[0x0321] = 0x41;
    g_con.wram[0x0322] = 0x7E;
    uint64_t c0 = g_state.cycles;
    set_budget(100000000);
    if (!run_call(addr, compiled)) {
      state.SkipWithError("routine did not finish");
      return;
    }
    cycles += g_state.cycles - c0;
  }
  state.counters["guest_cycles/s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
}

void BM_RecompSumTableCompiled(benchmark::State& s) { run(s, 0, true); }
void BM_RecompSumTableFloor(benchmark::State& s) { run(s, 0, false); }
void BM_RecompCopyCountCompiled(benchmark::State& s) { run(s, 1, true); }
void BM_RecompCopyCountFloor(benchmark::State& s) { run(s, 1, false); }
BENCHMARK(BM_RecompSumTableCompiled);
BENCHMARK(BM_RecompSumTableFloor);
BENCHMARK(BM_RecompCopyCountCompiled);
BENCHMARK(BM_RecompCopyCountFloor);

}  // namespace
#endif
