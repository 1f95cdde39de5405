// Key commands: the one place where every shortcut and every pad button bound to
// something other than a console button ends (hotkey_dispatch), the key-event
// path into it, the window-scale step and the key-map dump.
#pragma once
#include <cstdint>

struct SDL_Window;

// What the commands act on. The host start-up fills it; every slot is optional.
struct HotkeyHost {
  bool (*load_slot)(int slot);       // true when a state was loaded
  bool (*save_slot)(int slot);       // with a fresh thumbnail
  void (*after_load)(void);          // the after-load steps
  void (*soft_reset)(void);
  void (*apply_fullscreen)(bool on);  // apply with SDL and refresh the cursor
  void (*apply_vsync)(void);         // re-apply the swap interval
  void (*frame_blend_toggle)(void);
  bool (*opengl_presenter)(void);
  void (*screenshot_next)(void);     // save the next presented picture
  void (*present_debug_toggle)(void);
  void (*present_debug_step_forward)(void);
  void (*present_debug_step_back)(void);
  uint64_t (*ticks_ms)(void);        // default: SDL's milliseconds
};
void hotkeys_set_host(const HotkeyHost* host);

// Title capabilities that change what some commands do.
struct HotkeyTitleFlags {
  bool ingame_launcher, game_menu, runahead_unsupported, pad_quick_save;
};
void hotkeys_set_title_flags(const HotkeyTitleFlags* flags);

void hotkey_dispatch(int command, bool pressed);
// The Screenshot command: at most once per 0.5 s; the OpenGL presenter saves
// its next picture, the SDL presenters cannot and say so on standard output.
void screenshot_request(void);
// A key event: the SDL key code and modifiers; looks the key up and dispatches.
void key_command_event(uint32_t keycode, uint16_t modifiers, bool pressed);

// Window scale.
int window_scale_current(void);
void window_scale_set_current(int scale);
// Largest scale that fits the usable area (borders top, left, bottom, right).
int window_scale_max(int base_w, int base_h, int usable_w, int usable_h, int top, int left, int bottom,
                     int right);
// Top-left corner of a w x h window centred on the mouse, kept inside the usable area.
void window_place_at_mouse(int mouse_x, int mouse_y, int w, int h, int ux, int uy, int uw, int uh, int top,
                           int left, int bottom, int right, int* x, int* y);
void window_scale_step(int delta);
void window_scale_set(int scale);

// State the commands leave for the main loop.
uint16_t hotkey_command_pad_bits(int player);  // players 3..8
bool hotkey_turbo(void);
void hotkey_set_turbo(bool on);
bool hotkey_paused(void);
// Pauses or resumes (the on-screen display's pause mark follows). Pause and
// PauseDimmed toggle this one flag.
void hotkey_set_paused(bool on);
int hotkey_run_ahead_frames(void);       // what the run-ahead code uses (at most 4)

enum HotkeyRequest {
  HOTKEY_REQ_STATE_MENU = 1, HOTKEY_REQ_REWIND = 2, HOTKEY_REQ_LAUNCHER = 4, HOTKEY_REQ_GAME_MENU = 8
};
uint32_t hotkey_requests(void);
// Returns whether the request was set and clears it.
bool hotkey_take_request(uint32_t which);
void hotkey_set_request(uint32_t which);

// Prints "[keymap] <command> = <key>" on standard error for the nine probed commands.
void keymap_dump(void);
// The same when the host setting KEYMAP_DUMP is set (start-up, after the configuration).
void keymap_dump_if_asked(void);
// Forget all state (tests).
void hotkeys_reset(void);

// With Autosave: the first Load command at start-up, the first Save command at exit.
void hotkeys_autosave(bool at_start);
// The --script runner's key commands and turbo switch.
void hotkeys_script_hotkey(int command);
void hotkeys_script_set_turbo(bool on);
