// keybinds.ini of the DualShock front ends ("psx", "ps2"): keyboard keys and mouse
// buttons for the 24 inputs of five players, a primary and an alternate key each,
// and the two keyboard-profile specs that work on it.
#pragma once

struct KeyboardProfileSpec;

enum { KUI_PSX_PLAYERS = 5, KUI_PSX_CONTROLS = 24 };

// Reads the file into the tables; the number of accepted lines for controls only a
// DualShock has (triangle, circle, cross, square, l1, r1 and the stick directions).
int kui_psx_keybinds_read(const char* path, int primary[KUI_PSX_PLAYERS][KUI_PSX_CONTROLS],
                          int alternate[KUI_PSX_PLAYERS][KUI_PSX_CONTROLS], unsigned* mask);
// A missing file is written from the defaults; a file without any DualShock-only
// line is foreign and is replaced by the defaults.
void kui_psx_keybinds_load(const char* path);
bool kui_psx_keybinds_save(const char* path);
int kui_psx_key_get(const char* path, int player, int control, int slot);
bool kui_psx_key_set(const char* path, int player, int control, int slot, int code);
int kui_psx_default_key(int player, int control, int slot);
bool kui_psx_player_is_default(const char* path, int player);
bool kui_psx_player_reset(const char* path, int player);
bool kui_psx_keybinds_read_player(const char* path, int player, int primary[KUI_PSX_CONTROLS],
                                  int alternate[KUI_PSX_CONTROLS]);
void kui_psx_keybinds_set_host_keys(const int* keys, int players);
bool kui_psx_keybinds_file_matches(const char* path);
void kui_psx_keybinds_forget();  // not loaded (tests)

// Profiles: one player's section written as "[player1]".
const KeyboardProfileSpec* kui_psx_profile_spec(const char* platform_id);
bool kui_psx_profile_write(const char* file, int player, const char* profile_path);
bool kui_psx_profile_load(const char* file, int player, const char* profile_path);
bool kui_psx_profile_matches(const char* file, int player, const char* profile_path);

// The adapters under the names the launcher screens call.
bool kui_psx_keys_reset(const char* path, int player);
const KeyboardProfileSpec* kui_psx_keyboard_profile_spec(const char* platform_id);
