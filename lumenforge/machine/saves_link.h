// What the machine core tells the saves layer and asks of it: a loaded ROM and
// a loaded save state (for the replay recorder) and whether run-ahead is on.
// Installed by the saves layer's host; a null slot is "nothing" (run-ahead off).
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/machine/seams_record.h"  // MachineSavesLink

// Copied into the machine's seams; null removes it.
void machine_set_saves_link(const MachineSavesLink* link);

bool machine_saves_runahead_active();
void machine_saves_rom_loaded(const uint8_t* rom, size_t length);
void machine_saves_state_loaded();
