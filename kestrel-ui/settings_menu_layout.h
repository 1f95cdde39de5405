// Between the settings menu's geometry and its renderer: the two facts of the
// menu that both lay out by. The layout, the hit test and the text width are
// declared with the menu (settings_menu_model.h).
#pragma once
#include <string>

#include "kestrel-ui/settings_menu_model.h"

// The pointer layout (bigger rows and the Back / Up / Down / Close buttons).
bool settings_menu_pointer_layout(const RuntimeSettingsMenu* menu);
// The right-hand header text: the breadcrumb inside a sub-group, else the subtitle.
std::string settings_menu_header_right(const RuntimeSettingsMenu* menu);
