// The assist controls table, the hotkeys page, the rule whether controller
// shortcuts can be used, and two small helpers of the controller screens.
#pragma once
#include "kestrel-ui/model/binding_capture.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <cstdint>

struct LauncherModel;

bool kui_controller_shortcuts_usable(const LauncherModel* m);
void kui_shortcut_help(const LauncherModel* m, const LauncherTheme& theme);
void kui_controller_shortcuts_notice(const LauncherModel* m, const LauncherTheme& theme);
void kui_text_at_column(const char* text, const LauncherColor& colour, float column, float min_gap);
void draw_device_status_dot(bool connected, const LauncherColor& on, const LauncherColor& off);
void draw_assist_controls(LauncherModel* m, const LauncherTheme& theme, const char* table_id, int row_limit,
                          bool show_reset);
// The host hotkeys the page shows (bit i: hotkey i).
uint32_t kui_visible_hotkeys(const LauncherModel* m);
// The lowest other visible hotkey with the same label, -1 when none.
int kui_hotkey_duplicate_of(const LauncherModel* m, int index);
int draw_hotkeys_page(LauncherModel* m, const LauncherTheme& theme);
