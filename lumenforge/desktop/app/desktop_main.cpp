// The desktop entry: the start-up steps in their order, the main loop and
// shutdown, and the host's small accessors.
#include "lumenforge/desktop/app/desktop_main.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/session_log.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/frame_blend.h"
#include "lumenforge/saves/replay.h"

DesktopHost g_desktop;

int lumenforge_desktop_entry(const DesktopDescriptor* descriptor, int argc, char** argv) {
  session_log_begin("lumenforge", descriptor ? descriptor->env_prefix : nullptr);
  int status = lumenforge_desktop_main(descriptor, argc, argv);
  if (descriptor && descriptor->replay_options) {
    replay_capture_stop();
    status = replay_exit_status(status);
  }
  return status;
}

int lumenforge_desktop_main(const DesktopDescriptor* d, int argc, char** argv) {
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
  if (!create_window(argc, argv, &status)) return status;
  if (!start_presenter(&status)) return status;
  create_machine_mutex();
  if (!open_audio(&status)) return status;
  create_save_folder();
  if (!load_states(&status)) return status;
  if (!check_scripting_port(&status)) return status;
  start_scripts_and_dumps();
  read_main_loop_settings();
  prepare_main_loop();
  run_main_loop();
  return shut_down();
}

void desktop_clamp_settings(void) {
  if (g_config.WindowScale == 0) g_config.WindowScale = 2;
  if (g_config.WindowScale > 10) g_config.WindowScale = 10;
  if (g_config.AudioFreq < 11025 || g_config.AudioFreq > 48000) g_config.AudioFreq = 44100;
  if (g_config.AudioChannels == 0 || g_config.AudioChannels > 2) g_config.AudioChannels = 2;
  unsigned s = g_config.AudioSamples;
  if (s == 0 || (s & (s - 1)) != 0) g_config.AudioSamples = 2048;
}

const char* desktop_window_title(void) { return g_desktop.window_title; }
const char* desktop_config_path(void) { return g_desktop.config_path ? g_desktop.config_path : "config.ini"; }
void desktop_request_exit(void) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_EVENT_QUIT;
  if (!SDL_PushEvent(&e)) host_log("host exit request could not be queued: %s", SDL_GetError());
}

void state_loaded_reset(void) {
  g_desktop.enhanced.ready = false;
  if (g_desktop.d && g_desktop.d->on_state_loaded) g_desktop.d->on_state_loaded();
  if (g_desktop.blend && frame_blend_enabled()) frame_blend_reset(g_desktop.blend);
  g_desktop.last_blended_frame = 0xFFFFFFFFu;
  desktop_request_pacing_reset();
}
