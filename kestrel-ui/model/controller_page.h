// The controller page's other operations: the skip-launcher switch with its
// confirmation, going back to the default bindings, and the names and texts
// the page shows. Capturing inputs belongs to the screens.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

void kui_toggle_skip_launcher(LauncherModel* m);
void kui_confirm_skip_launcher(LauncherModel* m);
void kui_cancel_skip_launcher(LauncherModel* m);
// Player 0..7's key and pad words from the host's default settings.
void kui_reset_player_bindings(LauncherModel* m, int player);
void kui_reset_assist_bindings(LauncherModel* m);
const char* kui_view_name(int i);
const char* kui_window_scale_text(const LauncherModel* m);
const char* kui_audio_freq_text(const LauncherModel* m);
