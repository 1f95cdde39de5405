// The title layer's hooks into the machine core (see title_hooks.h).
#include "lumenforge/machine/title_hooks.h"

TitleHooks g_title_hooks = {};

void machine_set_title_hooks(const TitleHooks* hooks) { g_title_hooks = hooks ? *hooks : TitleHooks{}; }
