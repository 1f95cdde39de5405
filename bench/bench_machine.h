// A machine just switched on for the compiled-entry benchmarks: the image
// loaded and reset, the shared CPU record, the call stack and bridge cleared,
// and the module's table installed (compiled) or none (the floor alone).
#pragma once
#include <cstring>
#include <vector>

#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/recomp_runtime.h"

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
