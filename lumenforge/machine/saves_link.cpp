#include "lumenforge/machine/saves_link.h"

namespace {
MachineSavesLink g_link{};
}

void machine_set_saves_link(const MachineSavesLink* link) { g_link = link ? *link : MachineSavesLink{}; }

bool machine_saves_runahead_active() { return g_link.runahead_active && g_link.runahead_active(g_link.user); }

void machine_saves_rom_loaded(const uint8_t* rom, size_t length) {
  if (g_link.rom_loaded) g_link.rom_loaded(g_link.user, rom, length);
}

void machine_saves_state_loaded() {
  if (g_link.state_loaded) g_link.state_loaded(g_link.user);
}
