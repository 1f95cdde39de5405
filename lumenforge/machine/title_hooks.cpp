// The title layer's hooks into the machine core (see title_hooks.h).
#include "lumenforge/machine/title_hooks.h"

#include "lumenforge/cpu/hot_state.h"

// Compiled code's inline work-RAM stores skip the hooks: the next general
// store decides again whether they may.
void machine_set_title_hooks(const TitleHooks* hooks) {
  g_title_hooks = hooks ? *hooks : TitleHooks{};
  g_paced_plain_wram_writes = false;
}
