// Which binding files a platform uses, the label texts the screens show, and the
// binding actions of the controller screen. Players are 1-based, controls and
// slots 0-based.
#pragma once
#include <cstdint>

struct KuiInputModel;

// The configuration-file and binding-file paths the host passed (either null).
void kui_input_set_paths(const char* config_file, const char* binding_file);
const char* kui_platform_keybinds_file();
const char* kui_platform_input_cfg_file();
const char* kui_platform_runtime_prefs_file();
const char* kui_platform_settings_file();
const char* kui_config_file();
const char* kui_psx_input_ini_path();
const char* kui_n64_input_ini_path();
const char* kui_gba_input_ini_path();

bool kui_platform_is_keybinds_family(const KuiInputModel* m);  // psx, ps2
bool kui_platform_is_nes(const KuiInputModel* m);
bool kui_platform_is_snes(const KuiInputModel* m);
bool kui_platform_is_genesis(const KuiInputModel* m);
bool kui_platform_is_gameboy(const KuiInputModel* m);  // gb, gbc
bool kui_platform_is_n64(const KuiInputModel* m);
bool kui_platform_is_gba(const KuiInputModel* m);
bool kui_nes_keys_in_file(const KuiInputModel* m);
bool kui_platform_is_wii_or_gamecube(const KuiInputModel* m);
// Control ids of the controller keybinds file for the platform's controls.
const int* kui_platform_keyboard_controls(const KuiInputModel* m, int* count);

void kui_input_refresh_player_labels(KuiInputModel* m, int player);
int kui_input_refresh_labels(KuiInputModel* m);

void kui_input_bind_captured_key(KuiInputModel* m, int player, int control, int code);
void kui_input_bind_captured_pad(KuiInputModel* m, int player, int control, int kind, int index, int sign);
void kui_gba_pad_bind_set(KuiInputModel* m, int player, int control, int slot, int kind, int index, int sign);
void kui_input_reset_player(KuiInputModel* m, int player);
void kui_input_bind_key(KuiInputModel* m, int player, int control, int slot, int code);
void kui_n64_bind_set(KuiInputModel* m, int player, int control, int slot, int kind, int value);
void kui_psx_keybinds_rewrite(KuiInputModel* m, int player);
void kui_nes_zapper_set(bool mouse, bool crosshair);
void kui_nes_camera_labels_refresh(KuiInputModel* m);
void kui_nes_camera_key_set(KuiInputModel* m, int key, int code);
void kui_nes_camera_keys_reset(KuiInputModel* m);
