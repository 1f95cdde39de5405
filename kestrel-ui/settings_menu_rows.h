// Between the settings menu's model and its standard row set.
#pragma once
#include "kestrel-ui/settings_menu_model.h"

// A menu over the given rows with the config's fields 1-16 (title, callbacks,
// theme, options); null for no rows or no memory. The rows stay the caller's.
RuntimeSettingsMenu* settings_menu_make(const RuntimeSettingsMenuConfig* config, const RuntimeSettingsRow* rows,
                                        size_t count);
