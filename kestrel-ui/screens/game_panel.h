// The dashboard's "game" section: the game image with its verdict, the
// browse buttons (and the built-in browser when no desktop picker runs), the
// game sources a host may list, and the common tail down to the save row.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

// fill: the bordered section takes the rest of its column's height.
void draw_game_panel(LauncherModel* m, const LauncherTheme& theme, bool fill);
// The panel's picture of the selected game source: freed and its key emptied
// when the run loop loads and frees its pictures.
void kui_game_panel_picture_clear();

// The picture box height of the single-image layout for a window height:
// below 96 no picture is drawn.
float kui_game_picture_box(LauncherModel* m, float window_height, float width);
// The browse button's label ("Browse For ROM", "Browse For Disc 2 / SBI"...).
void kui_game_browse_label(const LauncherModel* m, bool with_disc, char* out, size_t size);
// A host's extracted-game file name is usable: not empty, no "/", "\" or
// ":", not "." or "..".
bool kui_plain_file_name(const char* name);
