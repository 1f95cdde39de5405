// The desktop entry: the start-up steps in their order, the main loop and
// shutdown, and the host's small accessors.
#include "lumenforge/desktop/app/desktop_main.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/session_log.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/frame_blend.h"
#include "lumenforge/desktop/pacing/picture_stats.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/video/player_views.h"
#include "lumenforge/saves/replay.h"
#include "lumenforge/saves/runahead.h"

// Takes a title's descriptor through start-up, the main loop and shutdown, and turns the outcome
// into an exit status. The start-up steps run in a fixed order and pass their results on through
// g_desktop and g_config rather than through arguments; a step that returns false ends the run
// with its own status before the loop is reached. The accessors further down work on the same two
// globals. An exit or a restart asked for there is queued as an SDL quit event, so the caller
// keeps running until that event is handled.
DesktopHost g_desktop;

// A null descriptor is tolerated here: the log gets a null prefix, the run returns 2 and the
// replay part is skipped.
int lumenforge_desktop_entry(const DesktopDescriptor* descriptor, int argc, char** argv) {
  session_log_begin("lumenforge", descriptor ? descriptor->env_prefix : nullptr);
  int status = lumenforge_desktop_main(descriptor, argc, argv);
  if (descriptor && descriptor->replay_options) {
    // Reached after an early start-up exit too, since those return normally. The capture is
    // stopped before the replay code turns the run's status into the final one.
    replay_capture_stop();
    status = replay_exit_status(status);
  }
  return status;
}

int lumenforge_desktop_main(const DesktopDescriptor* d, int argc, char** argv) {
  // Comes before everything else because the later steps read the adopted descriptor; nothing has
  // been set up yet when this returns 2.
  if (!descriptor_usable(d)) return 2;
  adopt_descriptor(d);
  install_launcher_glue();
  take_titles_and_rates();
  install_crash_handling();
  int status = 0;
  if (!read_command_line(&argc, &argv, &status)) return status;
  anchor_working_directory_unless_given();
  read_configuration();
  choose_save_folder();
  run_screen_setup();
  apply_config_migrations();
  load_pad_gestures();
  build_known_roms();
  start_mods();
  check_required_mods();
  if (!resolve_rom(&status)) return status;
  if (!commit_mods(&status)) return status;
  apply_launch_switches();
  clamp_window_and_audio_settings();
  if (!init_sdl(&status)) return status;
  choose_window_size();
  if (!load_rom_and_create_machine(&status)) return status;
  if (!create_window(&status)) return status;
  if (!start_presenter(&status)) return status;
  create_machine_mutex();
  if (!open_audio(&status)) return status;
  create_save_folder();
  if (!load_states(&status)) return status;
  if (!check_scripting_port(&status)) return status;
  if (!start_scripts_and_dumps(&status)) return status;
  read_main_loop_settings();
  prepare_main_loop();
  run_main_loop();
  return shut_down();
}

// Values the start-up cannot use give way to its own, in silence; Fullscreen
// has no such rule (only 1 and 2 ask for fullscreen).
void desktop_clamp_settings(void) {
  HostConfig& c = g_config;
  if (c.WindowScale == 0) c.WindowScale = kWindowScaleOwn;
  if (c.WindowScale > 10) c.WindowScale = 10;
  if (c.AudioFreq < 11025 || c.AudioFreq > 48000) c.AudioFreq = 44100;
  if (c.AudioChannels == 0 || c.AudioChannels > 2) c.AudioChannels = 2;
  // s & (s - 1) clears the lowest set bit, so it is 0 for a power of two: 1024 & 1023 is 0 and
  // stays, 1000 & 999 is 992 and becomes 2048. Zero needs its own test because it would pass the
  // bit test.
  const unsigned s = c.AudioSamples;
  if (s == 0 || (s & (s - 1)) != 0) c.AudioSamples = 2048;
}

const char* desktop_window_title(void) { return g_desktop.window_title; }
const char* desktop_config_path(void) { return g_desktop.config_path ? g_desktop.config_path : "config.ini"; }
void desktop_request_exit(void) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_EVENT_QUIT;
  if (!SDL_PushEvent(&e)) host_log("host exit request could not be queued: %s", SDL_GetError());
}

// Once a window exists its SDL flag answers, not the setting, so the two may differ; before that
// the setting is reported, with 2 folded into 1.
int desktop_fullscreen(void) {
  SDL_Window* window = desktop_window();
  return window ? ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) ? 1 : 0) : (g_config.Fullscreen ? 1 : 0);
}

void desktop_set_fullscreen(int mode) {
  const bool on = mode > 0;
  g_config.Fullscreen = on ? 1 : 0;
  desktop_mark_settings_changed();
  if (SDL_Window* window = desktop_window()) {
    SDL_SetWindowFullscreen(window, on);
    cursor_update(window, true);
  }
}

int desktop_runahead_frames(void) { return g_config.RunAhead < 0 ? 0 : g_config.RunAhead; }
// Just stores the count. run_frame_ahead applies a changed setting before it runs the pass's
// frame.
void desktop_set_runahead_frames(int frames) {
  if (g_desktop.d && g_desktop.d->runahead_unsupported) return;
  g_config.RunAhead = frames < 0 ? 0 : frames;
}

bool desktop_new_renderer(void) { return true; }
void desktop_set_new_renderer(bool on) {
  g_config.NewRenderer = on ? 1 : 0;
  WriteConfigFile(g_desktop.config_path);
}
float desktop_blend_alpha(void) { return picture_blend(); }

bool desktop_restart_into_launcher(void) {
  // In a hidden run-ahead frame the machine is ahead of what the player sees, so no restart is
  // started from there.
  if (runahead_frame_hidden() || !g_desktop.rom_path[0]) return false;
  g_desktop.restart_wanted = g_desktop.restart_with_launcher = true;
  // With no resume state recorded, restart_after_shutdown passes a null state path and the new
  // process starts without one.
  g_desktop.resume_written = false;
  g_desktop.resume_path[0] = 0;
  snprintf(g_desktop.restart_rom, sizeof g_desktop.restart_rom, "%s", g_desktop.rom_path);
  desktop_request_exit();
  return true;
}

// Drops what was derived from frames before the load: the enhanced picture, the blend history and
// the number of the last blended frame, which returns to its starting value. Without this,
// pictures from the old timeline could mix into the new one.
void state_loaded_reset(void) {
  present_debug_reset();
  g_desktop.enhanced.ready = false;
  if (g_desktop.d && g_desktop.d->on_state_loaded) g_desktop.d->on_state_loaded();
  if (g_desktop.blend && frame_blend_enabled()) frame_blend_reset(g_desktop.blend);
  g_desktop.last_blended_frame = 0xFFFFFFFFu;
  desktop_request_pacing_reset();
}
