// What the machine core tells the saves layer and asks of it: a loaded ROM and
// a loaded save state (for the replay recorder) and whether run-ahead is on.
// Installed by the saves layer's host; a null slot is "nothing" (run-ahead off).
#pragma once
#include <cstddef>
#include <cstdint>

struct MachineSavesLink {
  void* user;
  bool (*runahead_active)(void* user);
  void (*rom_loaded)(void* user, const uint8_t* rom, size_t length);
  void (*state_loaded)(void* user);
};

void machine_set_saves_link(const MachineSavesLink* link);  // copied; null removes it

bool machine_saves_runahead_active();
void machine_saves_rom_loaded(const uint8_t* rom, size_t length);
void machine_saves_state_loaded();
