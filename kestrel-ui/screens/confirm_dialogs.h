// The confirmation dialogs the launcher frame draws when a screen asks for
// them through a model flag: importing custom content, the BIOS switches, the
// two FMV rebuild offers, skipping the launcher, joining a locked lobby and
// restoring the default settings.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

struct LauncherModel;

void draw_import_content_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_switch_bios_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_bios_not_ready_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_fmv_optimize_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_fmv_timing_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_skip_launcher_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_join_lobby_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_restore_defaults_dialog(LauncherModel* m, const LauncherTheme& theme);
// All of the above in the frame's order.
void draw_confirmation_dialogs(LauncherModel* m, const LauncherTheme& theme);

// The FMV offers these dialogs answer are the job's (kestrel-ui/model/launcher_job.h).
// "Join" of "Join Lobby": joins the chosen lobby with the typed password;
// true when joined (the dialog's flag is then cleared).
bool kui_join_lobby_with_password(LauncherModel* m);
// The dialog's error text (empty when none).
const char* kui_join_lobby_error();
