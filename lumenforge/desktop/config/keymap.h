// Key map and hot-key bindings: [KeyMap] (keyboard) and [GamepadMap] (gamepad)
// tables and their lookups. Command numbers 0..159.
#pragma once
#include <cstdint>

enum {
  CMD_NONE = 0,
  CMD_P1_FIRST = 1, CMD_P2_FIRST = 13, CMD_LOAD_FIRST = 25, CMD_SAVE_FIRST = 45,
  CMD_FULLSCREEN = 65, CMD_RESET = 66, CMD_PAUSE = 67, CMD_PAUSE_DIMMED = 68, CMD_TURBO = 69,
  CMD_WINDOW_BIGGER = 70, CMD_WINDOW_SMALLER = 71, CMD_DISPLAY_PERF = 72,
  CMD_TOGGLE_RENDERER = 73, CMD_TOGGLE_WIDESCREEN = 74, CMD_VOLUME_UP = 75,
  CMD_VOLUME_DOWN = 76, CMD_SAVE_STATE_MENU = 77, CMD_REWIND = 78, CMD_SCREENSHOT = 79,
  CMD_OPEN_LAUNCHER = 80, CMD_P3_FIRST = 81, CMD_TOGGLE_VSYNC = 153,
  CMD_TOGGLE_FRAME_BLEND = 154, CMD_TOGGLE_RUN_AHEAD = 155, CMD_PRESENTATION_DEBUG = 156,
  CMD_PRESENTATION_STEP_FORWARD = 157, CMD_PRESENTATION_STEP_BACK = 158, CMD_GAME_MENU = 159,
  CMD_COUNT = 160
};

enum { KEYMAP_ROWS = 34, PAD_SLOTS = 136 };

// SDL keycode facts used by the packed key (bit 30 is SDL's scancode flag).
enum : uint32_t { KEYCODE_SCANCODE_MASK = 1u << 30 };
enum : uint16_t { PACKED_SCANCODE = 1u << 9, PACKED_ALT = 1u << 10, PACKED_SHIFT = 1u << 11,
                  PACKED_CTRL = 1u << 12 };
// SDL modifier bits (SDL_KMOD_*).
enum : uint16_t { KMOD_BITS_LSHIFT = 0x0001, KMOD_BITS_RSHIFT = 0x0002,
                  KMOD_BITS_LCTRL = 0x0040, KMOD_BITS_RCTRL = 0x0080,
                  KMOD_BITS_LALT = 0x0100, KMOD_BITS_RALT = 0x0200 };

struct KeyMapRow {
  const char* name;
  uint16_t first;
  uint16_t count;
};
extern const KeyMapRow KeyMapCommandTable[KEYMAP_ROWS];

// A key as the key table holds it: bits 0..8 the low nine bits of the SDL keycode,
// bit 9 the keycode's scancode bit, bits 10..12 Alt, Shift, Ctrl. 0 = no key.
using PackedKey = uint16_t;
// A gamepad control of one player: player (0..7) x 17 + button (0..16).
using ButtonSlot = int;

// Key names: resolved through SDL's key-by-name lookup when the SDL layer installs
// it, else through a built-in table of SDL's names. 0 = unknown.
void keymap_set_key_from_name(uint32_t (*fn)(const char* name));

bool keymap_add(PackedKey packed, uint16_t command);
uint16_t keymap_lookup(uint32_t keycode, uint16_t modifiers);
void padmap_add(ButtonSlot slot, uint32_t mask, uint16_t command);
uint16_t padmap_lookup(ButtonSlot slot, uint32_t held);
// Pad bindings read so far ([GamepadMap] and the defaults).
int padmap_entry_count(void);
void padmap_add_defaults(void);
void keymap_add_defaults(void);
// The [KeyMap] and [GamepadMap] value readers (config_apply_key calls them).
bool keymap_apply_line(const char* key, const char* value);
bool padmap_apply_line(const char* key, const char* value);

void config_reload_keymap(const char* path);
void config_reload_padmap(const char* path);
void config_reread_section(const char* path, const char* header, int section,
                           bool keep_pad_settings);

// Title adjustments before the first read.
void config_use_alternative_hotkeys(void);
void config_default_launcher_key(void);
void config_default_game_menu_key(void);
void config_hotkeys_hook(void);
bool config_volume_keys_migrated(void);

// Clears every table and the default keys (tests and config_reset_all).
void keymap_reset_all(void);
int keymap_entry_count(void);
