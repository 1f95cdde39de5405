// A machine just switched on for the compiled-entry benchmarks: the image
// loaded and reset, the shared CPU record, the call stack and bridge cleared,
// and the module's table installed (compiled) or none (the floor alone).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/runtime/recomp_runtime.h"

#if defined(RECOMP_TITLE_ROM)
#include <fstream>
#include <iterator>
// The synthetic title image the title configuration was generated from.
inline const std::vector<uint8_t>& title_rom() {
  static std::vector<uint8_t> rom = [] {
    std::ifstream f(RECOMP_TITLE_ROM, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  return rom;
}
#endif

inline void bench_machine_boot(const std::vector<uint8_t>& image, const ProgramModule* mod, bool compiled) {
  static Snes* snes = nullptr;
  if (snes) snes_free(snes);
  memset(g_ram, 0, sizeof g_ram);
  snes = snes_new(g_ram);
  g_snes = snes;
  snes_load(snes, image.data(), image.size());
  snes_reset(snes, true);
  cpu_state_init(&g_cpu, g_ram);
  recomp_stack_clear();
  bridge_reset();
  if (compiled)
    compiled_tables_install(mod->entries, mod->entry_count, mod->guards, mod->guard_count);
  else
    compiled_tables_clear();
}

// One run of the interpreted caller at $00:0280 in the field code's calling
// state (native mode, M = 1, X = 0, D = $0600, DB = $00, A = 0, S = $1FE0):
// the guest cycles it took, or -1 when it did not return normally.
inline int64_t bench_field_call() {
  g_cpu.e = 0;
  g_cpu.m = 1;
  g_cpu.x = 0;
  g_cpu.d = 0;
  g_cpu.DB = 0x00;
  g_cpu.D = 0x0600;
  g_cpu.A = 0;
  g_cpu.S = 0x1FE0;
  g_ram[0x1FE0] = 0xFF;
  g_ram[0x1FDF] = 0x00;
  g_cpu.P = cpu_state_pack_p(&g_cpu);
  uint64_t c0 = g_cpu.cycles;
  if (bridge_call(&g_cpu, 0x000280) != 0) return -1;
  return (int64_t)(g_cpu.cycles - c0);
}

// The caller at $00:0280 once an iteration, work RAM set by `inputs` before
// each call: guest cycles per second; the compiled tables are removed after.
inline void bench_field_calls(benchmark::State& state, void (*inputs)(uint8_t* ram)) {
  uint64_t cycles = 0;
  for (auto _ : state) {
    inputs(g_ram);
    int64_t c = bench_field_call();
    if (c < 0) {
      state.SkipWithError("routines did not return");
      break;
    }
    cycles += (uint64_t)c;
  }
  compiled_tables_install(nullptr, 0, nullptr, 0);
  state.counters["guest_cycles/s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
}

#if defined(RECOMP_TITLE_ROM)
// The title's generated module on the synthetic title image (compiled, or the
// floor alone), `code` copied to the caller's place at $00:0280, then the
// calls of bench_field_calls.
inline void bench_title_calls(benchmark::State& state, bool compiled, const std::vector<uint8_t>& code,
                              void (*inputs)(uint8_t* ram)) {
  ProgramModule* mod = program_module_find("main");
  if (title_rom().empty() || !mod) {
    state.SkipWithError("title image or module missing");
    return;
  }
  bench_machine_boot(title_rom(), mod, compiled);
  std::copy(code.begin(), code.end(), g_ram + 0x0280);
  bench_field_calls(state, inputs);
}
#endif
