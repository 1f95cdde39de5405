// What the machine core tells the title layer as the guest runs: every work-RAM
// write and every instruction the interpreter floor is about to run.
//
// The title installs its hooks with machine_set_title_hooks; every slot may be
// null ("not interested"), and a core without a title installs nothing. The
// call sites test the slot of the installed copy, so an empty slot costs one
// load and one branch on the work-RAM write paths and in the interpreter loop.
#pragma once
#include <cstdint>

struct TitleHooks {
  void* user;  // passed back to every slot
  // After every 8-bit work-RAM write (the machine's bus, the $2180 port and the
  // compiled-code bus), with the work-RAM offset 0..$1FFFF.
  void (*wram_write8)(void* user, uint32_t offset, uint8_t old_value, uint8_t new_value);
  // After every 16-bit work-RAM write of the compiled-code bus.
  void (*wram_write16)(void* user, uint32_t offset, uint16_t old_value, uint16_t new_value);
  // Before every instruction the interpreter floor runs (24-bit PC, A).
  void (*interp_step)(void* user, uint32_t pc24, uint16_t a);
  // Whether interp_step looks at the instruction at pc24 (null: at every
  // one). It is called for the others all the same, except where an idle
  // replay stands for a loop none of whose instructions it looks at.
  bool (*interp_step_looks_at)(void* user, uint32_t pc24);
};

// Copies the hooks (null removes them all).
void machine_set_title_hooks(const TitleHooks* hooks);

// The installed copy, read by the call sites below.
extern TitleHooks g_title_hooks;

inline void title_hook_wram_write8(uint32_t offset, uint8_t old_value, uint8_t new_value) {
  if (g_title_hooks.wram_write8) g_title_hooks.wram_write8(g_title_hooks.user, offset, old_value, new_value);
}
inline void title_hook_wram_write16(uint32_t offset, uint16_t old_value, uint16_t new_value) {
  if (g_title_hooks.wram_write16) g_title_hooks.wram_write16(g_title_hooks.user, offset, old_value, new_value);
}
inline void title_hook_interp_step(uint32_t pc24, uint16_t a) {
  if (g_title_hooks.interp_step) g_title_hooks.interp_step(g_title_hooks.user, pc24, a);
}
inline bool title_hook_interp_step_looks_at(uint32_t pc24) {
  return g_title_hooks.interp_step &&
         (!g_title_hooks.interp_step_looks_at || g_title_hooks.interp_step_looks_at(g_title_hooks.user, pc24));
}
