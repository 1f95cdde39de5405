// keybinds.ini, the controller keybinds file: the keyboard keys (and mouse
// buttons) of up to eight players for sixteen buttons each. The launcher keeps the
// table in memory, reads the file once when its path is handed over and replaces
// the whole file after each change.
#pragma once
#include <cstdint>

enum { KUI_KEYBINDS_PLAYERS = 8, KUI_KEYBINDS_BUTTONS = 16, KUI_KEYBINDS_HEADER_BYTES = 638 };

// Buttons in record order; index i is the i-th key of the file.
enum {
  KUI_BTN_A, KUI_BTN_B, KUI_BTN_X, KUI_BTN_Y, KUI_BTN_L, KUI_BTN_R, KUI_BTN_START, KUI_BTN_SELECT,
  KUI_BTN_UP, KUI_BTN_DOWN, KUI_BTN_LEFT, KUI_BTN_RIGHT, KUI_BTN_L2, KUI_BTN_R2, KUI_BTN_L3, KUI_BTN_R3
};

struct ControllerKeyRecord {
  int32_t code[KUI_KEYBINDS_BUTTONS];
};

// Empty or null: "keybinds.ini" in the working directory; longer than 4,095
// characters: refused (message, no path, saving off); then the file is loaded.
void kui_keybinds_set_host_path(const char* path);
// "keybinds.ini" in the folder of path (or plain), saving on, then loaded.
void kui_keybinds_use_path_beside(const char* path);
// Reads the file over the table (unmentioned buttons keep their codes). A missing
// file is written from the table; one that exists but cannot be read is left alone.
void kui_keybinds_load();
// True when the whole file was written ("[Keybinds] Wrote %s" on standard output).
bool kui_keybinds_write(const char* path);
// Writes the chosen file when saving is on; false when saving is off or it failed.
bool kui_keybinds_save();
const char* kui_keybinds_path();

// Players 1..8 (any other number: player 1); buttons 0..15.
int kui_keybinds_get(int player, int button);
void kui_keybinds_set(int player, int button, int code);
int kui_keybinds_default(int player, int button);
void kui_keybinds_reset_player(int player);
ControllerKeyRecord* kui_keybinds_records();
int kui_keybinds_button_count();
const char* kui_keybinds_button_name(int button);
uint32_t kui_keybinds_extra_player_mask();
// The 12-bit console pad word of the player from a key-state array of
// KUI_KEY_STATE_SIZE bytes (one per key code 0..517, non-zero while held): bit 11
// b, 10 y, 9 select, 8 start, 7 up, 6 down, 5 left, 4 right, 3 a, 2 x, 1 l, 0 r.
uint16_t kui_keybinds_buttons_from_keys(const uint8_t* keys, int player);

// The launcher's adapters over this file (players 1..8, control ids 0..15).
void kui_host_keybinds_open(const char* path);
int kui_host_key_get(int player, int control);
void kui_host_key_set(int player, int control, int code);
int kui_host_key_default(int player, int control);
void kui_host_keys_reset(int player);
bool kui_host_keybinds_save();

// Back to the start state: defaults in memory, no path, saving on (tests).
void kui_keybinds_reset_state();
