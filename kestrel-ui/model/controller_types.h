// The controller page's model side: the controller types a player may choose
// (the platform's pads, the host's per-game types, the PS1 Mouse and GunCon),
// the input source of each player, gamepads found again when they reconnect,
// dead zones, mouse and motion options. Players are 0..7 here.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

enum { KUI_SOURCE_NONE = 0, KUI_SOURCE_KEYBOARD = 1, KUI_SOURCE_GAMEPAD = 2, KUI_SOURCE_PS1_MOUSE = 3,
       KUI_SOURCE_GUNCON = 4 };

// A connected gamepad as the gamepad registry lists it.
struct KuiGamepadDevice {
  int32_t index;
  char name[64];
  char guid[48];
  char profile[68];
};
static_assert(sizeof(KuiGamepadDevice) == 184);

bool kui_is_pointer_device(int kind);
// The game has per-game controller rows: the host gave its row list.
bool kui_game_controller_rows_given(const LauncherModel* m);
// Writes at most max entries and returns how many types there are.
int kui_controller_types(const LauncherModel* m, int player, KuiControllerType* entries, int max);
int kui_controller_types_p1(const LauncherModel* m, KuiControllerType* entries, int max);
int kui_port_pointer_device(const LauncherModel* m, int player);
int kui_controller_type_index(const LauncherModel* m, int player);
const char* kui_controller_type_name(const LauncherModel* m, int player);
const char* kui_controller_type_refusal(const LauncherModel* m, int player, int index);
void kui_set_controller_type(LauncherModel* m, int player, int index);
void kui_set_pad_type(LauncherModel* m, int player, int type);
int kui_binding_count(const LauncherModel* m, int player);
const char* kui_binding_name(const LauncherModel* m, int i);
const char* kui_control_name(int i);

void kui_assign_input_source(LauncherModel* m, int player, int source, int pad_index, const char* name,
                             const char* guid);
void kui_assign_input_source_checked(LauncherModel* m, int player, int source, int pad_index, const char* name,
                                     const char* guid);
void kui_cycle_input_source(LauncherModel* m, int player);
void kui_assign_player1_source(LauncherModel* m, int source, int pad_index, const char* name, const char* guid);
void kui_set_keyboard_player_one(LauncherModel* m, bool flag);
const char* kui_input_source_name(const LauncherModel* m, int player);
void kui_assign_gamepad(LauncherModel* m, int player, const KuiGamepadDevice* device);
void kui_match_gamepads(LauncherModel* m, const KuiGamepadDevice* devices, int count);
void kui_adjust_deadzone(LauncherModel* m, int player, int step);
void kui_set_deadzone(LauncherModel* m, int player, int value);
bool kui_mouse_port_choice(const LauncherModel* m);
int kui_other_mouse_player(const LauncherModel* m, int player);
bool kui_mouse_unclaimed(const LauncherModel* m, int player);
int kui_mouse_port(const LauncherModel* m);
int kui_mouse_in_port1(const LauncherModel* m);
void kui_mouse_port_conflict(LauncherModel* m, int port);
void kui_set_mouse_sensitivity(LauncherModel* m, float x);
void kui_toggle_mouse_invert_x(LauncherModel* m);
void kui_toggle_mouse_invert_y(LauncherModel* m);
void kui_set_mouse_button(LauncherModel* m, int button, int control);
void kui_set_gyro_sensitivity(LauncherModel* m, float x);

// Installs the hooks through which the input share gives players a source and
// counts players and bindings with the model's rules.
void kui_model_install_input_hooks(LauncherModel* m);
