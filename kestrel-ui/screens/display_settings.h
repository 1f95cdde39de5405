// The "DISPLAY" section of the settings view: every optional row the host
// offers, in the full or the short layout.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

// Set by the settings view while it lays its pages out in two columns.
extern bool kui_settings_two_columns;

void draw_video_page(LauncherModel* m, const LauncherTheme& theme);
void draw_display_controls(LauncherModel* m, const LauncherTheme& theme);
