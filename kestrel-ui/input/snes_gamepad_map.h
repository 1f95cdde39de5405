// The host's gamepad layout in config.ini: under [GamepadMap] one list of twelve
// gamepad control names per player ("Controls", "ControlsP2".."ControlsP8") in
// the host's order Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R; and the
// per-device records "[Controller.<device id>]".
#pragma once

struct KuiInputModel;

enum { KUI_SNES_CONTROLS = 12, KUI_SNES_NAME = 48 };

// The list position of each launcher control (Up, Down, Left, Right, A, B, X, Y, L,
// R, Start, Select): 0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4.
extern const int kui_snes_list_position[KUI_SNES_CONTROLS];
// "Controls" for index 0 (and anything outside 1..7), "ControlsP<n+1>" otherwise.
const char* kui_snes_controls_key(int player_index);
void kui_snes_gamepad_map_read(int player_index, char names[KUI_SNES_CONTROLS][KUI_SNES_NAME]);
bool kui_snes_gamepad_map_write(int player_index, const char names[KUI_SNES_CONTROLS][KUI_SNES_NAME]);
bool kui_snes_gamepad_map_reset(int player_index);
// 1 when taken (the label shows the new name, also when config.ini could not be
// written: the file then stays as it was); 0 when refused (a button or axis the
// host cannot name).
int kui_snes_pad_bind_set(KuiInputModel* m, int player_index, int control, int kind, int index, int sign);
void kui_snes_pad_control_label(const char* name, char* out, int capacity);
// "Controller.%s" into out (96 bytes).
void kui_snes_controller_section(const char* device_id, char out[96]);
// 1 when [Controller.<id>] holds a non-empty value for the key.
int kui_snes_controller_get(const char* device_id, const char* key, char* out, int capacity);
