// The screens the launcher frame and the run loop hand parts of a frame to:
// view bodies, the play panel, the confirmation dialogs, the settings groups'
// pieces and the memory-card manager. The frame's installer fills the table
// with the screens this library builds; a null slot draws nothing (and a
// null query answers "no").
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

struct LauncherModel;

typedef void (*KuiScreenFn)(LauncherModel* m, const LauncherTheme& theme);

struct KuiFrameScreens {
  // View bodies: 3 netplay, 4 mods, 7 lobby, 8 netplay mode, 9 sign-in.
  KuiScreenFn netplay_connect, lobby_view, netplay_mode, sign_in;
  // Dialogs in the frame's order (the built-in browser, the netplay set-up
  // dialogs and the save import are drawn by the frame itself).
  KuiScreenFn import_content, setup_wizard, switch_bios, bios_not_ready, fmv_optimize, fmv_timing, skip_launcher,
      player_name, join_lobby, automatch, moderation, report_message, restore_defaults;
  // The system group of the grouped settings.
  KuiScreenFn system_controls;
  // The memory-card manager over the frame, the drafts' unsaved-changes
  // prompt a close hands over to, and its quit request.
  void (*card_manager)(LauncherModel* m);
  bool (*card_drafts_unsaved)();
  void (*card_quit_prompt)(LauncherModel* m);
  bool (*card_quit_asked)();
  // The cover gallery's pictures, freed with the others at the end of a run.
  void (*cover_gallery_release)();
};

// Copies the table; null empties it.
void kui_set_frame_screens(const KuiFrameScreens* screens);
const KuiFrameScreens& kui_frame_screens();
