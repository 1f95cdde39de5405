// keybinds.ini of the NES front ends: four players' keys, the Zapper light-gun
// options and twelve keys of an optional 3D camera. Created once with a commented
// default text; afterwards single lines change in place (the ini editor).
#pragma once

enum { KUI_NES_PLAYERS = 4, KUI_NES_CONTROLS = 8, KUI_NES_CAMERA_KEYS = 12 };

void kui_nes_keybinds_load(const char* path);
int kui_nes_key_get(const char* path, int player, int control);
bool kui_nes_key_set(const char* path, int player, int control, int code);
int kui_nes_default_key(int player, int control);
bool kui_nes_player_reset(const char* path, int player);
void kui_nes_zapper_get(const char* path, bool* mouse, bool* crosshair);
bool kui_nes_zapper_store(const char* path, bool mouse, bool crosshair);
int kui_nes_camera_key_get(const char* path, int index);
bool kui_nes_camera_key_store(const char* path, int index, int code);
bool kui_nes_camera_keys_restore(const char* path);
void kui_nes_keybinds_forget();  // not loaded (tests)

// The adapters under the names the launcher screens call.
int kui_nes_key_default(int player, int control);
bool kui_nes_keys_reset(const char* path, int player);
bool kui_nes_zapper_write(const char* path, bool mouse, bool crosshair);
bool kui_nes_camera_key_write(const char* path, int index, int code);
bool kui_nes_camera_keys_write_defaults(const char* path);
