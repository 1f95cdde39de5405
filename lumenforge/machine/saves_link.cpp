// The saves layer's link into the machine core (see saves_link.h).
#include "lumenforge/machine/saves_link.h"

#include "lumenforge/machine/machine_record.h"

// Copies the saves layer's callbacks into g_machine.seams.saves and forwards the core's calls to
// them; a null link resets the record, after which run-ahead reads as false and both notifications
// do nothing.
void machine_set_saves_link(const MachineSavesLink* link) { g_machine.seams.saves = link ? *link : MachineSavesLink{}; }

bool machine_saves_runahead_active() { return g_machine.seams.saves.runahead_active && g_machine.seams.saves.runahead_active(g_machine.seams.saves.user); }

void machine_saves_rom_loaded(const uint8_t* rom, size_t length) {
  if (g_machine.seams.saves.rom_loaded) g_machine.seams.saves.rom_loaded(g_machine.seams.saves.user, rom, length);
}

void machine_saves_state_loaded() {
  if (g_machine.seams.saves.state_loaded) g_machine.seams.saves.state_loaded(g_machine.seams.saves.user);
}
