// The settings view: the platform's settings pages side by side (video beside
// audio, the stacked pages under audio, hotkeys last at full width), or on a
// platform with grouped runtime options a tab bar of grouped settings; and the
// dashboard's "game" page, which draws the game panel.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

// The two-column flag the video and audio pages read is kui_settings_two_columns
// (display_settings.h); the view sets it.
// Set only while the grouped settings table is drawn.
extern bool kui_settings_groups_active;

void draw_settings_view(LauncherModel* m, const LauncherTheme& theme);
// Tab 0 "general", 1 "display", 2 "pgxp"; other indices draw nothing.
void draw_settings_groups(LauncherModel* m, const LauncherTheme& theme, int tab);
void draw_settings_group_body(LauncherModel* m, const LauncherTheme& theme, const char* group);
void draw_game_page(LauncherModel* m, const LauncherTheme& theme);

// The layout the view chose for an available width: two columns when the
// widest row fits half the width.
struct KuiSettingsColumns {
  bool two;
  float width;
};
KuiSettingsColumns kui_settings_columns(float available, float gap, float label_width);
