// The strip along the bottom of the launcher: PLAY / RESUME / LAUNCH with the
// first reason it cannot start yet, the dashboard's start-up switches, the
// settings view's "Restore Defaults" and the netplay lobby list's footer.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <cstddef>

void draw_play_panel(LauncherModel* m, const LauncherTheme& theme, float panel_height);
// The main button's label ("Launching...", "RESUME", "LAUNCH" or "PLAY") and
// whether it can be pressed.
const char* kui_play_button_label(LauncherModel* m, bool* enabled);
// The netplay footer's automatch label: "⚡ Automatch", or "⚡ Queued m:ss"
// while queued, with the sign turned into its emoji glyph.
const char* kui_automatch_label(LauncherModel* m, char* buf, size_t size);
// The first blocker of the play button, in the order the tooltip reports
// them; written into buf and returned.
const char* kui_play_blocker_text(LauncherModel* m, char* buf, size_t size);
