// What the machine core asks of the mods runtime: the battery RAM size an
// installed mod requests, APU-port writes a mod consumes, and the per-frame tick
// of the mods' frame callbacks.
//
// The mods runtime installs its hooks with machine_set_mod_runtime_hooks; every
// slot may be null, and with nothing installed the machine runs as if no mod
// were installed (no battery RAM requested, no write consumed, no tick).
#pragma once
#include <cstdint>

#include "lumenforge/machine/seams_record.h"  // ModRuntimeHooks

// Copies the hooks into the machine's seams (null removes them all).
void machine_set_mod_runtime_hooks(const ModRuntimeHooks* hooks);

// The call sites' side: each asks the installed slot, or answers "no mod".
uint32_t mod_runtime_sram_size();
bool mod_runtime_filter_apu_write(uint16_t address, uint8_t value);
void mod_runtime_frame_tick();
