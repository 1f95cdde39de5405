// The bank-15 routines that run natively under the field code (work-RAM
// initialisation, colour set, inverted colour copy, digits, multiplication,
// the placement step and the map sprite builders in the driver's order),
// compiled against the interpreter floor on a real machine: interpreted code
// in work RAM calls each by JSL with DB = $00 and D = $0600; with the title
// module's table installed the calls bounce into the compiled entries.
// Goal: the compiled form at least five times the floor's guest cycles/s.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED)
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_machine.h"
#include "lockstep_runtime.h"

namespace {

// The calls, in order: the work-RAM initialisation once per pass, the colour
// set, digits and product of a screen set-up, then the placement step and the
// map sprite builders in the map sprite driver's order.
const uint16_t kRoutines[] = {0xC9B0, 0xC1F9, 0xC6DB, 0xC32A, 0xC395, 0xBE47, 0xB3DC, 0xB4F9,
                              0xB70F, 0xB8DD, 0xB9CC, 0xBC2F, 0xB66F, 0xB5EF};

// What the field code leaves for them: a colour set, a number, two factors,
// the flat map with the view at cell (10, 10) and every builder's thing
// present near it on map 0.
void field_inputs(uint8_t* ram) {
  ram[0x0FE0] = 3;
  ram[0x0630] = 0x3F;
  ram[0x0631] = 0x42;
  ram[0x0632] = 0x0F;
  ram[0x0618] = 127;
  ram[0x0619] = 0;
  ram[0x061A] = 0xE8;
  ram[0x061B] = 0x03;
  ram[0x06AD] = 0x10;
  ram[0x060C] = 4;
  ram[0x060E] = 9;
  ram[0x1700] = 3;
  ram[0x1701] = 0;
  ram[0x1704] = 0;
  ram[0x1706] = 10;
  ram[0x1707] = 10;
  static const uint16_t groups[] = {0x170F, 0x1712, 0x1718, 0x171C, 0x1720, 0x1724, 0x1728};
  for (uint16_t g : groups) {
    ram[g] = 1;
    ram[g + 1] = (uint8_t)(4 + (g & 7));
    ram[g + 2] = 9;
    ram[g + 3] = 0;
  }
}

void run_scene(benchmark::State& state, bool compiled) {
  ProgramModule* mod = program_module_find("main");
  if (title_rom().empty() || !mod) {
    state.SkipWithError("title image or module missing");
    return;
  }
  bench_machine_boot(title_rom(), mod, compiled);
  // The caller in $0200-$02FF, which the work-RAM initialisation keeps: one
  // JSL per routine, then RTS.
  uint16_t p = 0x0280;
  for (uint16_t r : kRoutines) {
    g_ram[p++] = 0x22;
    g_ram[p++] = (uint8_t)r;
    g_ram[p++] = (uint8_t)(r >> 8);
    g_ram[p++] = 0x15;
  }
  g_ram[p] = 0x60;
  bench_field_calls(state, field_inputs);
}

// The same calls on the test console (CPU and bus alone, no APU beside
// them): the compiled code against the floor without the machine's other
// work.
void run_console(benchmark::State& state, bool compiled) {
  using namespace lockstep;
  if (title_rom().empty() || !select_module("main")) {
    state.SkipWithError("title image or module missing");
    return;
  }
  console_reset(title_rom());
  uint64_t cycles = 0;
  for (auto _ : state) {
    g_con.record = false;
    for (uint16_t r : kRoutines) {
      g_con.compiled_pcs.clear();
      field_inputs(g_con.wram);
      g_state.m = 1;
      g_state.x = 0;
      g_state.e = 0;
      g_state.d = 0;
      g_state.DB = 0x00;
      g_state.D = 0x0600;
      g_state.A = 0;
      g_state.S = 0x1FE0;
      uint64_t c0 = g_state.cycles;
      set_budget(100000000);
      if (!run_call(0x150000u | r, compiled, 100000000)) {
        state.SkipWithError("routine did not finish");
        return;
      }
      cycles += g_state.cycles - c0;
    }
  }
  state.counters["guest_cycles/s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
}

void BM_SceneConsoleCompiled(benchmark::State& s) { run_console(s, true); }
void BM_SceneConsoleFloor(benchmark::State& s) { run_console(s, false); }
BENCHMARK(BM_SceneConsoleCompiled)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneConsoleFloor)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SceneRoutinesCompiled(benchmark::State& s) { run_scene(s, true); }
void BM_SceneRoutinesFloor(benchmark::State& s) { run_scene(s, false); }
BENCHMARK(BM_SceneRoutinesCompiled)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneRoutinesFloor)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
