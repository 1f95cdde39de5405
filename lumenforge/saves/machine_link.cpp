/*
 * Fills a MachineSavesLink with three small adapters and hands it to the machine core. They ignore
 * their context argument, since the run-ahead and replay functions they call take none.
 */
#include "lumenforge/saves/machine_link.h"

#include "lumenforge/machine/saves_link.h"
#include "lumenforge/saves/replay.h"
#include "lumenforge/saves/runahead.h"

namespace {
bool link_runahead_active(void*) { return runahead_active(); }
void link_rom_loaded(void*, const uint8_t* rom, size_t length) { replay_set_rom_checksum(rom, length); }
void link_state_loaded(void*) { replay_note_state_load(); }
}  // namespace

void saves_install_machine_link() {
  MachineSavesLink link{};
  link.runahead_active = link_runahead_active;
  link.rom_loaded = link_rom_loaded;
  link.state_loaded = link_state_loaded;
  machine_set_saves_link(&link);
}
