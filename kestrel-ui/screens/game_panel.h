// The dashboard's "game" section: the game image with its verdict, the
// browse buttons (and the built-in browser when no desktop picker runs), the
// game sources a host may list, and the common tail down to the save row.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

// fill: the bordered section takes the rest of its column's height.
void draw_game_panel(LauncherModel* m, const LauncherTheme& theme, bool fill);
