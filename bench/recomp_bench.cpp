// A compiled entry against the interpreter floor running the same routine on
// the same test console (work-RAM and ROM-table loops; no recording).
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_machine.h"
#include "lockstep_runtime.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/machine/snes.h"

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

// The same routines on the machine core: a real machine, the real interpreter
// floor and bridge, the real paced bus, the APU running alongside. Interpreted
// code in work RAM calls the routine; with the module's table installed the
// call bounces into the compiled entry. Both forms start from a machine just
// switched on and run the same number of calls, so the APU does the same work
// in both.
void run_machine(benchmark::State& state, int k, bool compiled) {
  uint8_t m = 1;
  uint32_t addr = routine(k, &m);
  ProgramModule* mod = program_module_find("recomp_bench");
  if (!addr || !mod) {
    state.SkipWithError("benchmark image or module missing");
    return;
  }
  bench_machine_boot(bench_rom(), mod, compiled);
  uint64_t cycles = 0;
  for (auto _ : state) {
    g_ram[0x80] = 0x22;
    g_ram[0x81] = (uint8_t)addr;
    g_ram[0x82] = (uint8_t)(addr >> 8);
    g_ram[0x83] = (uint8_t)(addr >> 16);
    g_ram[0x84] = 0x60;
    g_ram[0x0320] = 0x00;
    g_ram[0x0321] = 0x41;
    g_ram[0x0322] = 0x7E;
    g_cpu.e = 0;
    g_cpu.m = m;
    g_cpu.x = 0;
    g_cpu.DB = 0x7E;
    g_cpu.S = 0x1D00;
    g_cpu.P = cpu_state_pack_p(&g_cpu);
    uint64_t c0 = g_cpu.cycles;
    if (bridge_call(&g_cpu, 0x000080) != 0) {
      state.SkipWithError("routine did not return");
      break;
    }
    cycles += g_cpu.cycles - c0;
  }
  compiled_tables_install(nullptr, 0, nullptr, 0);
  state.counters["guest_cycles/s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
}

void BM_RecompMachineSumTableCompiled(benchmark::State& s) { run_machine(s, 0, true); }
void BM_RecompMachineSumTableFloor(benchmark::State& s) { run_machine(s, 0, false); }
void BM_RecompMachineCopyCountCompiled(benchmark::State& s) { run_machine(s, 1, true); }
void BM_RecompMachineCopyCountFloor(benchmark::State& s) { run_machine(s, 1, false); }
BENCHMARK(BM_RecompMachineSumTableCompiled)->Iterations(400);
BENCHMARK(BM_RecompMachineSumTableFloor)->Iterations(400);
BENCHMARK(BM_RecompMachineCopyCountCompiled)->Iterations(1000);
BENCHMARK(BM_RecompMachineCopyCountFloor)->Iterations(1000);

void BM_RecompSumTableCompiled(benchmark::State& s) { run(s, 0, true); }
void BM_RecompSumTableFloor(benchmark::State& s) { run(s, 0, false); }
void BM_RecompCopyCountCompiled(benchmark::State& s) { run(s, 1, true); }
void BM_RecompCopyCountFloor(benchmark::State& s) { run(s, 1, false); }
// Both forms of a pair make the same number of calls, so that counted host
// instructions compare (tools/bench-ratio).
BENCHMARK(BM_RecompSumTableCompiled)->Iterations(400);
BENCHMARK(BM_RecompSumTableFloor)->Iterations(400);
BENCHMARK(BM_RecompCopyCountCompiled)->Iterations(1000);
BENCHMARK(BM_RecompCopyCountFloor)->Iterations(1000);

}  // namespace
#endif
