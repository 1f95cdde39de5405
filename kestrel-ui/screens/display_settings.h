// The "DISPLAY" section of the settings view: every optional row the host
// offers, in the full or the short layout.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <string>

// Set by the settings view while it lays its pages out in two columns.
extern bool kui_settings_two_columns;

void draw_video_page(LauncherModel* m, const LauncherTheme& theme);
void draw_display_controls(LauncherModel* m, const LauncherTheme& theme);

// Which layout and section height the page takes: kui_enhanced_display_offered
// and kui_video_extras_offered (picture_presets.h).
// The part of the HD pack path shown in the full layout: from the character
// after the last separator that has a character behind it.
std::string kui_hd_pack_shown_name(const char* path);
