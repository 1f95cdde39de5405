// The launcher opened during play: the guest frozen and the window hidden
// while it runs, then the settings applied live, or the game saved and the
// program restarted for a change a running game cannot take.
#include <SDL3/SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/base/decimal_text.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_events.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/input/pad_gesture.h"
#include "lumenforge/desktop/input/raw_joysticks.h"
#include "lumenforge/desktop/launcher/ingame_restart.h"
#include "lumenforge/desktop/launcher/launcher_records.h"
#include "lumenforge/desktop/launcher/launcher_startup.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/menus/menu_host.h"
#include "lumenforge/desktop/menus/state_menu_input.h"
#include "lumenforge/desktop/rebuild/relaunch.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/runahead.h"
#include "lumenforge/saves/state_menu.h"
#include "lumenforge/state/save_state.h"

namespace {

// Freezes play, runs the launcher in its place, and then resumes, quits or restarts according to
// the action it returns. ingame_launcher_pass copies g_config and the mods' state file first;
// afterwards the differences decide whether ingame_settings_apply can update the running game or a
// restart is needed. For a restart it only records the wish in g_desktop and stops the loop, and
// restart_after_shutdown starts the new process once shutdown is done. Audio, window and input are
// frozen before the launcher runs and given back after the outcome is settled.
std::string read_bytes(const char* path) {
  std::string out;
  if (!path || !*path) return out;
  if (FILE* f = fopen(path, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

// Tests by opening for reading, so a file that exists but cannot be read counts as absent, in line
// with the empty text read_bytes gives for it.
bool file_exists(const char* path) {
  FILE* f = path && *path ? fopen(path, "rb") : nullptr;
  if (f) fclose(f);
  return f != nullptr;
}

// INGAME_LAUNCHER_SELFTEST opens the launcher once, at its frame, and takes a
// screenshot when it closes; with INGAME_LAUNCHER_SELFTEST_RESTART the close
// restarts the program. Both are read on the first frame; a value that is not
// a whole decimal frame number sets no frame.
struct LauncherSelftest {
  bool read = false;
  bool has_frame = false;
  long frame = 0;
  bool restart = false;
  bool done = false;
};
LauncherSelftest g_selftest;

// Reads the environment on the first call and caches it, so later changes to the variables are not
// noticed; code that ends the self-test must clear the cached fields as well.
const LauncherSelftest& selftest(void) {
  if (!g_selftest.read) {
    g_selftest.read = true;
    long long frame = 0;
    g_selftest.has_frame = parse_decimal(desktop_getenv("INGAME_LAUNCHER_SELFTEST"), &frame);
    g_selftest.frame = (long)frame;
    g_selftest.restart = desktop_getenv("INGAME_LAUNCHER_SELFTEST_RESTART") != nullptr;
  }
  return g_selftest;
}

bool selftest_frame_due(void) {
  const LauncherSelftest& t = selftest();
  if (t.done || !t.has_frame) return false;
  const long frame = t.frame;
  // Later frames count too, because the pass may not get here on the exact one. With frame 300 and
  // a menu open from 290 to 310, the launcher opens on the first pass after the menu closes. done
  // keeps it to one opening.
  if ((long)g_desktop.frames < frame) return false;
  g_selftest.done = true;
  fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", frame);
  return true;
}

// Removes both spellings of a variable, the common prefix and the title's own, because a restarted
// process inherits this environment.
void unset_both(const char* name) {
  char buf[96];
  snprintf(buf, sizeof buf, "LUMENFORGE_%s", name);
  unsetenv(buf);
  const DesktopDescriptor* d = g_desktop.d;
  if (d && d->env_prefix && *d->env_prefix) {
    snprintf(buf, sizeof buf, "%s_%s", d->env_prefix, name);
    unsetenv(buf);
  }
}

}  // namespace

bool ingame_pad_player_changed(const HostConfig& before, int p) {
  const HostConfig& now = g_config;
  if (before.Source[p] != now.Source[p] || before.EnableGamepad[p] != now.EnableGamepad[p]) return true;
  // With the gamepad off, a changed GUID has no effect on play, so it does not force the pads to
  // be reassigned.
  if (!now.EnableGamepad[p]) return false;
  // Its pinned GUID changed, or it is pinned to another gamepad that is connected.
  return strcmp(before.Guid[p], now.Guid[p]) != 0 || player_reserved_gamepad_connected(p, pad_slot(p)->device);
}

// Brings the running game in line with g_config, which already holds the new values; before is the
// copy from before the launcher. Most parts act on a difference, so an unchanged setting does not
// disturb the window, the rewind ring or the pads.
void ingame_settings_apply(const HostConfig& before) {
  const HostConfig& now = g_config;
  SDL_Window* window = desktop_window();
  if (before.Fullscreen != now.Fullscreen && window) {
    SDL_SetWindowFullscreen(window, now.Fullscreen != 0);
    cursor_update(window, true);
  }
  // An explicit window size, with both sides above 0, takes precedence over the scale, and
  // fullscreen ignores the scale. Leaving fullscreen also counts as a reason to size the window
  // again.
  bool fixed_size = now.window_width > 0 && now.window_height > 0;
  if (!fixed_size && !now.Fullscreen &&
      (before.WindowScale != now.WindowScale || before.DisplayAspect != now.DisplayAspect ||
       before.Fullscreen != now.Fullscreen)) {
    // A scale of 0 keeps the current one, and 12 is taken as 10. The step of 0 then resizes the
    // window without moving to another scale.
    if (now.WindowScale) window_scale_set_current(now.WindowScale > 10 ? 10 : now.WindowScale);
    window_scale_step(0);
  }
  desktop_set_vsync(now.VSync);
  if (before.FrameBlend != now.FrameBlend) frame_blend_setup();
  if (before.RunAhead != now.RunAhead) runahead_set_frames(now.RunAhead);
  if (g_desktop.d->rewind_supported &&
      (before.rewind_enabled != now.rewind_enabled || before.rewind_depth != now.rewind_depth ||
       before.rewind_interval != now.rewind_interval)) {
    // The order matters: the new settings are stored, the old ring is freed, and the ring is then
    // built from them. The history recorded so far is lost, which is why unchanged settings skip
    // this.
    rewind_configure(now.rewind_enabled != 0, now.rewind_depth, now.rewind_interval);
    rewind_free();
    snes_rewind_init();
  }
  keybinds_load(g_desktop.program_path[0] ? g_desktop.program_path : nullptr);
  bool pads = false;
  // One changed player is enough, since the gamepads are closed and scanned again for everyone.
  for (int p = 0; p < 8 && !pads; p++) pads = ingame_pad_player_changed(before, p);
  if (pads) {
    gamepads_close_all();
    // Done between closing and scanning, so the menu's polling does not carry over state from pads
    // that are no longer open.
    state_menu_pad_poll_reset();
    gamepads_scan();
  }
}

bool ingame_launcher_pass(void) {
  const DesktopDescriptor* d = g_desktop.d;
  if (!d->ingame_launcher) return false;
  // The request is taken before the menus are checked, so a key press while a menu is open is used
  // up instead of opening the launcher later.
  bool asked = hotkey_take_request(HOTKEY_REQ_LAUNCHER);
  // The gesture is the left operand so that it is polled on this pass even when the key already
  // asked.
  asked = pad_gesture_pressed(&g_desktop.launcher_gesture) || asked;
  if (rewind_menu_is_open() || state_menu_is_open()) return false;
  // The self-test's frame waits for a pass with both menus closed.
  asked = selftest_frame_due() || asked;
  if (!asked) return false;
  const LauncherRunOps* ops = launcher_run_ops();
  if (!ops) return false;

  host_log("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  static HostConfig before;
  // Must be taken before the launcher runs: applying its settings overwrites g_config, and this
  // copy is then the one record of the old values.
  before = g_config;
  // Turbo and held mouse buttons are dropped now, because their release may happen in the
  // launcher's window, where the game would not see it.
  hotkey_set_turbo(false);
  keybinds_set_mouse_buttons(0);
  bool mods_known = g_desktop.mod_state_path[0] != 0;
  bool mods_existed = mods_known && file_exists(g_desktop.mod_state_path);
  std::string mods_before = mods_known ? read_bytes(g_desktop.mod_state_path) : std::string();

  input_set_frozen_menu(true);
  SDL_Window* window = desktop_window();
  if (g_desktop.audio) SDL_PauseAudioStreamDevice(g_desktop.audio);
  if (window) SDL_HideWindow(window);
  // Tells the launcher that SDL belongs to the host while it runs. The window, audio and gamepads
  // of the game still depend on SDL after the launcher ends.
  if (ops->host_keeps_sdl) ops->host_keeps_sdl(ops->user, true);
  static LauncherSettings settings;
  static LauncherHostConfig host;
  desktop_build_launcher_config(&settings, &host, desktop_config_path(), true);
  char result[1024] = "";
  int action = ops->run(ops->user, g_desktop.launcher_title, &settings, &host, ".", g_desktop.rom_path, result,
                        sizeof result);
  // The title sees the launcher's settings before they are applied to g_config below.
  if (d->after_launcher) d->after_launcher(&settings);
  if (ops->host_keeps_sdl) ops->host_keeps_sdl(ops->user, false);
  host_log("in-game launcher: action=%d rom=%s", action, result[0] ? result : "(unchanged)");
  // Action 2 discards the launcher's settings, leaving g_config as it was.
  if (action != 2) desktop_apply_launcher_settings(&settings, desktop_config_path());
  // From here on 0 continues play or restarts, 1 quits, and 2 simply resumes.
  if (action != 0 && action != 1) action = 2;
  if (window) {
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
  }
  // Closing the launcher's window can leave a quit event in the queue, which the main loop would
  // take as a wish to leave the game.
  SDL_FlushEvent(SDL_EVENT_QUIT);
  cursor_update(window, true);
  if (presenter_current() && presenter_current()->apply_settings) presenter_current()->apply_settings();

  if (action == 1) {
    g_desktop.running = false;
    g_desktop.exit_reason = "player quit from the in-game launcher";
  } else if (action == 0) {
    // Existence is compared apart from the content because a missing file and an empty one both
    // read as an empty string.
    bool mods_changed = mods_known && (file_exists(g_desktop.mod_state_path) != mods_existed ||
                                       read_bytes(g_desktop.mod_state_path) != mods_before);
    // A null reason means that the running game can take the changes. Otherwise the text serves
    // both the log and the self-test comparison below, so that wording must match exactly.
    const char* reason = ingame_restart_reason(before, result, g_desktop.rom_path, mods_changed, selftest().restart);
    if (reason && strcmp(reason, "the self-test") == 0) {
      // Clears the environment so that the restarted program does not run the self-test again, and
      // the cached fields so that this process does not either if the restart is given up.
      unset_both("INGAME_LAUNCHER_SELFTEST");
      unset_both("INGAME_LAUNCHER_SELFTEST_RESTART");
      g_selftest.has_frame = false;
      g_selftest.restart = false;
    }
    if (!reason) {
      ingame_settings_apply(before);
      host_log("in-game launcher CLOSED - settings applied, guest resuming");
      if (selftest().has_frame) {  // the Screenshot command
        hotkey_dispatch(79, true);
        hotkey_dispatch(79, false);
      }
    } else {
      // An empty result means that the launcher left the ROM as it was.
      const char* rom = result[0] ? result : g_desktop.rom_path;
      bool same_rom = files_equal(rom, g_desktop.rom_path);
      snprintf(g_desktop.restart_rom, sizeof g_desktop.restart_rom, "%s", rom);
      bool restart = true;
      g_desktop.resume_written = false;
      // The state belongs to the game now running, so it is saved just for a restart with the same
      // ROM; another ROM starts from its beginning.
      if (same_rom) {
        mkdir("saves", 0755);
        // Absolute, so that the new process finds the state whatever folder it works in.
        path_make_absolute("saves/resume.sav", g_desktop.resume_path, sizeof g_desktop.resume_path);
        if (save_state_write_file(g_desktop.resume_path)) {
          g_desktop.resume_written = true;
        } else {
          // Restarting without the saved state would lose the player's progress, so play goes on
          // with whatever can be applied live.
          restart = false;
          host_log("in-game launcher: %s changed but the game could not be saved to restart; it applies next time "
                   "the game starts",
                   reason);
          ingame_settings_apply(before);
        }
      }
      if (restart) {
        g_desktop.restart_wanted = true;
        // The new process goes straight to the game, unlike desktop_restart_into_launcher, which
        // sets this flag.
        g_desktop.restart_with_launcher = false;
        g_desktop.running = false;
        g_desktop.exit_reason = "in-game launcher: restarting to apply a setting";
        host_log("in-game launcher: %s changed, which a running game cannot take; restarting%s", reason,
                 same_rom ? " from this moment" : "");
      }
    }
  }
  input_set_frozen_menu(false);
  if (g_desktop.audio) {
    // Queued sound from before the freeze is dropped before the device runs again. A game the
    // player had paused stays silent.
    desktop_audio_flush();
    if (!hotkey_paused()) SDL_ResumeAudioStreamDevice(g_desktop.audio);
  }
  // Buttons may still be down from operating the launcher, so the current pad word is handed over
  // to be held back from the game.
  menu_host_hold_buttons(pad_word_all_sources());
  // The time spent in the launcher must not count as frames the game is behind by.
  desktop_request_pacing_reset();
  return true;
}

// True also when no restart was asked for, so false means just one thing: the new process could
// not be started.
bool restart_after_shutdown(void) {
  if (!g_desktop.restart_wanted) return true;
  const char* args[7];
  // Without a written state the path is null. The array holds pointers, not copies, into g_desktop
  // among others, so those strings must stay unchanged until relaunch_self has used them.
  int n = ingame_restart_arguments(g_desktop.restart_with_launcher, g_desktop.config_path,
                                   g_desktop.resume_written ? g_desktop.resume_path : nullptr, g_desktop.restart_rom,
                                   args);
  if (!relaunch_self(n, args)) {
    host_log("in-game launcher: restart FAILED; start the game again");
    return false;
  }
  host_log("in-game launcher: restarted");
  return true;
}
