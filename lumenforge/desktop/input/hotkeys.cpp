// Key commands and their effects.
#include "lumenforge/desktop/input/hotkeys.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/game_window.h"

namespace {
// Carries out numbered commands from keys, pads and scripts. A key event is looked up in the
// keymap and passed to hotkey_dispatch, the entry that pad buttons use too. From there a command
// changes held state or a setting, calls a host callback, or latches a request bit that stays
// until hotkey_take_request collects it. Callbacks and title flags are copied in beforehand, and
// an absent callback is skipped or replaced by a default. The window scale functions share g_scale
// and fit the window to the display.
HotkeyHost g_host;
HotkeyTitleFlags g_flags;
// Held bits that commands set for players 3 to 8, in entries 2 to 7. Commands for players 1 and 2
// go to keyboard_pad_set instead.
uint16_t g_pad_extra[8];
bool g_turbo = false, g_paused = false;
uint32_t g_requests = 0;
uint64_t g_last_screenshot_ms = 0;
// Tells "none taken yet" apart from a time of 0; without it a first request within 500 ms of the
// clock's start would be dropped.
bool g_screenshot_taken = false;
int g_scale = 2;

// Button order of the command rows (Up, Down, Left, Right, Select, Start, A, B, X,
// Y, L, R) as pad-word bits.
const uint8_t kRowBit[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

uint64_t now_ms() { return g_host.ticks_ms ? g_host.ticks_ms() : SDL_GetTicks(); }

void settings_changed() { desktop_mark_settings_changed(); }

int default_scancode_of(uint32_t keycode) {
  // Keys without a character carry their scancode in the low nine bits, so no layout lookup is
  // needed: the mask with 68 gives 68.
  if (keycode & KEYCODE_SCANCODE_MASK) return (int)(keycode & 0x1FF);
  return (int)SDL_GetScancodeFromKey((SDL_Keycode)keycode, nullptr);
}

void toggle_fullscreen() {
  SDL_Window* window = desktop_window();
  // The window's real state decides when there is one, since it can differ from the stored
  // setting.
  bool full = window ? (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0 : g_config.Fullscreen != 0;
  bool on = !full;
  if (g_host.apply_fullscreen)
    g_host.apply_fullscreen(on);
  else if (window)
    SDL_SetWindowFullscreen(window, on);
  g_config.Fullscreen = on ? 1 : 0;
  settings_changed();
}
}  // namespace

void screenshot_request(void) {
  uint64_t t = now_ms();
  // At most one request per 500 ms. The time is taken before the presenter check, so the printed
  // hint is held back in the same way.
  if (g_screenshot_taken && t - g_last_screenshot_ms < 500) return;
  g_screenshot_taken = true;
  g_last_screenshot_ms = t;
  if (g_host.opengl_presenter && g_host.opengl_presenter()) {
    if (g_host.screenshot_next) g_host.screenshot_next();
  } else {
    printf("Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
  }
}

void hotkeys_set_host(const HotkeyHost* host) {
  if (host)
    g_host = *host;
  else
    memset(&g_host, 0, sizeof g_host);
}
void hotkeys_set_title_flags(const HotkeyTitleFlags* flags) {
  if (flags)
    g_flags = *flags;
  else
    memset(&g_flags, 0, sizeof g_flags);
}
// Order matters: pad rows and turbo are held states and need the release as well, so they come
// before the test that drops releases. Everything after that test acts once per press.
void hotkey_dispatch(int command, bool pressed) {
  if (command <= 0 || command >= CMD_COUNT) return;
  if (command <= 24) {
    int player = (command - 1) / 12;
    uint32_t bit = 1u << (kRowBit[(command - 1) % 12] + 12 * player);
    keyboard_pad_set(bit, pressed);  // until the pass's keyboard read
    return;
  }
  if (command >= CMD_P3_FIRST && command <= 152) {
    int player = 2 + (command - CMD_P3_FIRST) / 12;
    uint16_t bit = (uint16_t)(1u << kRowBit[(command - CMD_P3_FIRST) % 12]);
    g_pad_extra[player] = pressed ? (uint16_t)(g_pad_extra[player] | bit) : (uint16_t)(g_pad_extra[player] & ~bit);
    return;
  }
  if (command == CMD_TURBO) {
    g_turbo = pressed;
    return;
  }
  if (!pressed) return;
  // Twenty slots in a row: CMD_LOAD_FIRST + 12 loads slot 12. The after_load callback follows a
  // load and also a reset.
  if (command >= CMD_LOAD_FIRST && command < CMD_LOAD_FIRST + 20) {
    if (g_host.load_slot) g_host.load_slot(command - CMD_LOAD_FIRST);
    if (g_host.after_load) g_host.after_load();
    return;
  }
  if (command >= CMD_SAVE_FIRST && command < CMD_SAVE_FIRST + 20) {
    if (g_host.save_slot) g_host.save_slot(command - CMD_SAVE_FIRST);
    return;
  }
  switch (command) {
    case CMD_FULLSCREEN:
      toggle_fullscreen();
      break;
    case CMD_RESET:
      host_log("console reset");
      if (g_host.soft_reset) g_host.soft_reset();
      if (g_host.after_load) g_host.after_load();
      break;
    case CMD_PAUSE:
    case CMD_PAUSE_DIMMED:
      // Both pause commands flip the same flag, so either one can end a pause begun by the other.
      hotkey_set_paused(!g_paused);
      break;
    case CMD_WINDOW_BIGGER:
      window_scale_step(1);
      break;
    case CMD_WINDOW_SMALLER:
      window_scale_step(-1);
      break;
    case CMD_DISPLAY_PERF:
      osd_perf_toggle();
      break;
    case CMD_TOGGLE_RENDERER:
      g_config.NewRenderer = 1;
      printf("New renderer = %x\n", 1);
      break;
    case CMD_TOGGLE_WIDESCREEN:
      printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      break;
    case CMD_VOLUME_UP:
    case CMD_VOLUME_DOWN:
      // Clamped to 0..100, the mixer's scale follows, the volume bar is shown.
      volume_step(command == CMD_VOLUME_UP ? 1 : -1);
      break;
    case CMD_SAVE_STATE_MENU:
      g_requests |= HOTKEY_REQ_STATE_MENU;
      break;
    case CMD_REWIND:
      g_requests |= HOTKEY_REQ_REWIND;
      break;
    case CMD_OPEN_LAUNCHER:
      // Without the title's flag the press is swallowed here and no request is left behind for a
      // title that has no such launcher.
      if (g_flags.ingame_launcher) g_requests |= HOTKEY_REQ_LAUNCHER;
      break;
    case CMD_GAME_MENU:
      if (g_flags.game_menu) g_requests |= HOTKEY_REQ_GAME_MENU;
      break;
    case CMD_SCREENSHOT:
      screenshot_request();
      break;
    case CMD_TOGGLE_VSYNC:
      // Any non-zero setting counts as on and becomes 0.
      g_config.VSync = g_config.VSync == 0 ? 1 : 0;
      settings_changed();
      if (g_host.apply_vsync) g_host.apply_vsync();
      break;
    case CMD_TOGGLE_FRAME_BLEND:
      if (g_host.frame_blend_toggle) g_host.frame_blend_toggle();
      break;
    case CMD_TOGGLE_RUN_AHEAD:
      if (g_flags.runahead_unsupported) break;
      g_config.RunAhead += 1;
      settings_changed();
      break;
    case CMD_PRESENTATION_DEBUG:
      if (g_host.present_debug_toggle) g_host.present_debug_toggle();
      break;
    case CMD_PRESENTATION_STEP_FORWARD:
      if (g_host.present_debug_step_forward) g_host.present_debug_step_forward();
      break;
    case CMD_PRESENTATION_STEP_BACK:
      if (g_host.present_debug_step_back) g_host.present_debug_step_back();
      break;
    default:
      break;
  }
}

void key_command_event(uint32_t keycode, uint16_t modifiers, bool pressed) {
  if (g_flags.pad_quick_save) {
    // The pad actions' keys as they are now: the in-game launcher can rebind
    // them while the game runs, and the pad actions read the same setting.
    int sc = default_scancode_of(keycode);
    // Covers the first two actions, the ones pad_actions_read turns into save and load. Their keys
    // are swallowed on press and release, so a keymap binding on the same key does not fire too.
    // The third action's key still reaches the keymap.
    for (int i = 0; i < 2; i++)
      if (g_config.ActionKey[i] > 0 && sc == g_config.ActionKey[i]) return;
  }
  uint16_t command = keymap_lookup(keycode, modifiers);
  if (command) hotkey_dispatch(command, pressed);
}

int window_scale_current(void) { return g_scale; }
void window_scale_set_current(int scale) { g_scale = scale < 1 ? 1 : scale; }

// Largest scale from 1 to 10 that fits, where the window may exceed the room by a quarter of the
// base size. For 256x224 in 1600x900 with borders 31, 1, 1, 1, four times the height is 896,
// within 900 + 56 - 32 = 924, so the answer is 4; the strict limit of 868 would give 3. Returns 0
// when not even scale 1 fits, and 10 for a base size that is not positive.
int window_scale_max(int base_w, int base_h, int usable_w, int usable_h, int top, int left, int bottom,
                     int right) {
  if (base_w <= 0 || base_h <= 0) return 10;
  int best = 0;
  for (int s = 1; s <= 10; s++)
    if (s * base_w <= usable_w + base_w / 4 - left - right && s * base_h <= usable_h + base_h / 4 - top - bottom)
      best = s;
  return best;
}

// Centres the window on the mouse, then pulls it inside the usable area. A mouse at 100 with width
// 800 gives -300, which becomes the left border's width on a display starting at 0.
void window_place_at_mouse(int mouse_x, int mouse_y, int w, int h, int ux, int uy, int uw, int uh, int top,
                           int left, int bottom, int right, int* x, int* y) {
  int px = mouse_x - w / 2, py = mouse_y - h / 2;
  int max_x = ux + uw - left - right - w, max_y = uy + uh - top - bottom - h;
  if (px > max_x) px = max_x;
  if (py > max_y) py = max_y;
  // The left and top limits come last so that they win when the window is too large, which keeps
  // the title bar reachable.
  if (px < ux + left) px = ux + left;
  if (py < uy + top) py = uy + top;
  *x = px;
  *y = py;
}

void window_scale_step(int delta) {
  SDL_Window* window = desktop_window();
  if (window) {
    SDL_WindowFlags f = SDL_GetWindowFlags(window);
    // A fullscreen, minimized or maximized window has no free size to scale, so g_scale stays
    // untouched too.
    if (f & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
  } else if (g_config.Fullscreen) {
    return;
  }
  int base_w = window_unit_width(desktop_picture_width());
  int base_h = window_unit_height();
  int max_scale = 10;
  SDL_Rect usable;
  bool known = false;
  // Border sizes assumed when SDL cannot report the real ones.
  int top = 31, left = 1, bottom = 1, right = 1;
  if (window) {
    SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    if (display && SDL_GetDisplayUsableBounds(display, &usable)) {
      known = true;
      int t, l, b, r;
      if (SDL_GetWindowBordersSize(window, &t, &l, &b, &r)) top = t, left = l, bottom = b, right = r;
      max_scale = window_scale_max(base_w, base_h, usable.w, usable.h, top, left, bottom, right);
    }
  }
  int scale = g_scale + delta;
  if (scale > max_scale) scale = max_scale;
  // Must follow the upper clamp, because window_scale_max can return 0.
  if (scale < 1) scale = 1;
  g_scale = scale;
  // Without a window the new scale is just remembered.
  if (!window) return;
  int w = scale * base_w, h = scale * base_h;
  SDL_SetWindowSize(window, w, h);
  // With no usable area known there is nothing to clamp against, so the window is centred and the
  // mouse is ignored.
  if (!known) {
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return;
  }
  float mx = 0, my = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  int x, y;
  window_place_at_mouse((int)mx, (int)my, w, h, usable.x, usable.y, usable.w, usable.h, top, left, bottom, right,
                        &x, &y);
  SDL_SetWindowPosition(window, x, y);
}

void window_scale_set(int scale) {
  if (g_config.Fullscreen) return;
  if (scale < 1) scale = 1;
  if (scale > 10) scale = 10;
  g_scale = scale;
  // A step of 0 applies the scale just stored and limits it to the display.
  window_scale_step(0);
  // Saves the requested scale and not the limited one: asking for 6 where 4 fits shows 4 but
  // stores 6. The bigger and smaller commands store nothing here, as window_scale_step leaves the
  // setting alone.
  g_config.WindowScale = (uint8_t)scale;
  settings_changed();
}

uint16_t hotkey_command_pad_bits(int player) { return (player >= 3 && player <= 8) ? g_pad_extra[player - 1] : 0; }
bool hotkey_turbo(void) { return g_turbo; }
void hotkey_set_turbo(bool on) { g_turbo = on; }
bool hotkey_paused(void) { return g_paused; }
void hotkey_set_paused(bool on) { g_paused = on; }
// The toggle command keeps counting RunAhead up, so the limit of 0 to 4 is applied on reading; a
// stored 7 counts as 4.
int hotkey_run_ahead_frames(void) {
  int n = g_config.RunAhead;
  return n < 0 ? 0 : n > 4 ? 4 : n;
}
uint32_t hotkey_requests(void) { return g_requests; }
// With several bits in the mask, one set bit is enough for true, and all of them are cleared
// together.
bool hotkey_take_request(uint32_t which) {
  bool set = (g_requests & which) != 0;
  g_requests &= ~which;
  return set;
}
void hotkey_set_request(uint32_t which) { g_requests |= which; }

void keymap_dump(void) {
  // Paired by index with kCommands, so both lists must change together.
  static const char* const kNames[9] = {"VolumeUp",    "VolumeDown",  "SaveStateMenu", "Rewind",      "Screenshot",
                                        "DisplayPerf", "Pause",       "Reset",         "OpenLauncher"};
  static const uint16_t kCommands[9] = {CMD_VOLUME_UP, CMD_VOLUME_DOWN, CMD_SAVE_STATE_MENU,
                                        CMD_REWIND,    CMD_SCREENSHOT,  CMD_DISPLAY_PERF,
                                        CMD_PAUSE,     CMD_RESET,       CMD_OPEN_LAUNCHER};
  struct Probe {
    uint32_t key;
    const char* name;
  };
  static const Probe kProbes[12] = {
      {KEYCODE_SCANCODE_MASK | 87, "Keypad +"}, {KEYCODE_SCANCODE_MASK | 86, "Keypad -"},
      {KEYCODE_SCANCODE_MASK | 68, "F11"},      {KEYCODE_SCANCODE_MASK | 69, "F12"},
      {'f', "F"},                               {'p', "P"},
      {'=', "="},                               {'-', "-"},
      {KEYCODE_SCANCODE_MASK | 64, "F7"},       {KEYCODE_SCANCODE_MASK | 65, "F8"},
      {'r', "R"},                               {'l', "L"}};
  static const struct {
    uint16_t mods;
    const char* prefix;
  } kMods[3] = {{0, ""}, {KMOD_BITS_LSHIFT, "Shift+"}, {KMOD_BITS_LCTRL, "Ctrl+"}};
  for (int c = 0; c < 9; c++) {
    char text[64];
    snprintf(text, sizeof text, "(unbound among the probed keys)");
    // The loops do not stop at a match, so the last one is printed: a command bound to both the
    // keypad plus and "=" shows as "=".
    for (const Probe& p : kProbes)
      for (const auto& m : kMods)
        if (keymap_lookup(p.key, m.mods) == kCommands[c]) {
          const char* name = SDL_GetKeyName((SDL_Keycode)p.key);
          snprintf(text, sizeof text, "%s%s", m.prefix, (name && *name) ? name : p.name);
        }
    fprintf(stderr, "[keymap] %s = %s\n", kNames[c], text);
  }
}

void keymap_dump_if_asked(void) {
  if (desktop_switch_on("KEYMAP_DUMP")) keymap_dump();
}

// The host callbacks, title flags and keymap stay installed; what goes back to its start value is
// the held state, the requests and the scale.
void hotkeys_reset(void) {
  memset(g_pad_extra, 0, sizeof g_pad_extra);
  g_turbo = g_paused = false;
  g_requests = 0;
  g_screenshot_taken = false;
  g_last_screenshot_ms = 0;
  g_scale = 2;
}

void hotkeys_autosave(bool at_start) {
  if (!g_config.Autosave) return;
  // Both ways use slot 0 and go through the normal dispatch, so after_load runs after an automatic
  // load as well.
  hotkey_dispatch(at_start ? CMD_LOAD_FIRST : CMD_SAVE_FIRST, true);
}
// Sends a press with no release, so a held command such as turbo stays on until something else
// ends it.
void hotkeys_script_hotkey(int command) { hotkey_dispatch(command, true); }
void hotkeys_script_set_turbo(bool on) { g_turbo = on; }
