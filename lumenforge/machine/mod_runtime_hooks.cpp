// The mods runtime's hooks into the machine core (see mod_runtime_hooks.h).
#include "lumenforge/machine/mod_runtime_hooks.h"

namespace {
ModRuntimeHooks g_hooks = {};
}  // namespace

void machine_set_mod_runtime_hooks(const ModRuntimeHooks* hooks) { g_hooks = hooks ? *hooks : ModRuntimeHooks{}; }

uint32_t mod_runtime_sram_size() { return g_hooks.sram_size ? g_hooks.sram_size(g_hooks.user) : 0; }

bool mod_runtime_filter_apu_write(uint16_t address, uint8_t value) {
  return g_hooks.filter_apu_write && g_hooks.filter_apu_write(g_hooks.user, address, value);
}

void mod_runtime_frame_tick() {
  if (g_hooks.frame_tick) g_hooks.frame_tick(g_hooks.user);
}
