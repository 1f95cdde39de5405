// The "save" page: host-managed card slots, launcher-managed card files, or
// the game's own battery save with its password row. Clearing or replacing
// the battery save keeps the old file beside the save.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <string>

void draw_save_page(LauncherModel* m, const LauncherTheme& theme);
void draw_host_card_slot(LauncherModel* m, const LauncherTheme& theme, int slot);
void draw_memory_card_slot(LauncherModel* m, const LauncherTheme& theme, int slot);
void memcard_browse_new(LauncherModel* m, const LauncherTheme& theme, int slot, float width, float height);
// The password row and the battery-save row.
void draw_save_row(LauncherModel* m, const LauncherTheme& theme);

// The file name cut from its end to fit max_width, ending in "…" (only "…"
// when no character fits).
std::string kui_cut_name_right(const std::string& name, float max_width);
