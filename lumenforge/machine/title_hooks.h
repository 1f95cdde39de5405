// What the machine core tells the title layer as the guest runs: every work-RAM
// write and every instruction the interpreter floor is about to run.
//
// The title installs its hooks with machine_set_title_hooks; every slot may be
// null ("not interested"), and a core without a title installs nothing. The
// call sites test the slot of the installed copy, so an empty slot costs one
// load and one branch on the work-RAM write paths and in the interpreter loop.
#pragma once
#include <cstdint>

#include "lumenforge/machine/machine_links.h"
#include "lumenforge/machine/machine_record.h"  // TitleHooks: seams_record.h

// Copies the hooks into the machine's seams (null removes them all).
void machine_set_title_hooks(const TitleHooks* hooks);

// The installed copy, read by the call sites below.
inline constexpr TitleHooks& g_title_hooks = g_machine.seams.title;

// (A hook may look at the APU: the cycles the bridge has deferred run first.)
inline void game_hook_wram_write8(uint32_t offset, uint8_t old_value, uint8_t new_value) {
  if (g_title_hooks.wram_write8) {
    machine_run_deferred_apu();
    g_title_hooks.wram_write8(g_title_hooks.user, offset, old_value, new_value);
  }
}
inline void game_hook_wram_write16(uint32_t offset, uint16_t old_value, uint16_t new_value) {
  if (g_title_hooks.wram_write16) {
    machine_run_deferred_apu();
    g_title_hooks.wram_write16(g_title_hooks.user, offset, old_value, new_value);
  }
}
inline void game_hook_interp_step(uint32_t pc24, uint16_t a) {
  if (g_title_hooks.interp_step) g_title_hooks.interp_step(g_title_hooks.user, pc24, a);
}
inline bool game_hook_interp_step_looks_at(uint32_t pc24) {
  return g_title_hooks.interp_step &&
         (!g_title_hooks.interp_step_looks_at || g_title_hooks.interp_step_looks_at(g_title_hooks.user, pc24));
}
