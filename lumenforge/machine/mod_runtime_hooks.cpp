// The mods runtime's hooks into the machine core (see mod_runtime_hooks.h).
#include "lumenforge/machine/mod_runtime_hooks.h"

#include "lumenforge/machine/machine_record.h"

// Holds the mods runtime's slots by value in the machine's seams and passes each the record's user
// pointer; a null record or slot makes the call sites answer 0 or false, or skip the call.
void machine_set_mod_runtime_hooks(const ModRuntimeHooks* hooks) { g_machine.seams.mods = hooks ? *hooks : ModRuntimeHooks{}; }

uint32_t mod_runtime_sram_size() { return g_machine.seams.mods.sram_size ? g_machine.seams.mods.sram_size(g_machine.seams.mods.user) : 0; }

bool mod_runtime_filter_apu_write(uint16_t address, uint8_t value) {
  return g_machine.seams.mods.filter_apu_write && g_machine.seams.mods.filter_apu_write(g_machine.seams.mods.user, address, value);
}

void mod_runtime_frame_tick() {
  if (g_machine.seams.mods.frame_tick) g_machine.seams.mods.frame_tick(g_machine.seams.mods.user);
}
