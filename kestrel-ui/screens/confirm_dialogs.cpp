#include "kestrel-ui/screens/confirm_dialogs.h"

void draw_import_content_dialog(LauncherModel*, const LauncherTheme&) {}
void draw_switch_bios_dialog(LauncherModel*, const LauncherTheme&) {}
void draw_bios_not_ready_dialog(LauncherModel*, const LauncherTheme&) {}
void draw_fmv_optimize_dialog(LauncherModel*, const LauncherTheme&) {}
void draw_fmv_timing_dialog(LauncherModel*, const LauncherTheme&) {}
void draw_skip_launcher_dialog(LauncherModel*, const LauncherTheme&) {}
void draw_join_lobby_dialog(LauncherModel*, const LauncherTheme&) {}
void draw_restore_defaults_dialog(LauncherModel*, const LauncherTheme&) {}
void kui_fmv_optimize_offer(LauncherModel*) {}
void kui_fmv_optimize_dismiss(LauncherModel*) {}
void kui_fmv_timing_offer(LauncherModel*) {}
void kui_fmv_timing_dismiss(LauncherModel*) {}
void kui_join_lobby_with_password(LauncherModel*) {}
