// The rows of a player's input-source combo: the host's own source for player 1
// when the host installs one, the mouse rows of a pointer device, None, the
// keyboard rows and the gamepads by the platform's rules (on the snes a gamepad
// another player holds is moved over; elsewhere it is drawn disabled).
#pragma once
#include "kestrel-ui/model/launcher_textures.h"

struct LauncherModel;

struct DeviceChoiceEntry {
  char id[40];
  char name[64];
  int instance;
  bool connected;
};

// The gamepad entries the combo offers player p (0-based) on the platforms that
// do not list the connected pads as they are (at most 32).
int kui_device_choice_entries(const LauncherModel* m, int player, DeviceChoiceEntry* out, int capacity);
// Whether player j holds entry e.
bool kui_device_held_by(const LauncherModel* m, int j, const DeviceChoiceEntry& e);
void draw_player_device_choice(LauncherModel* m, int player);

// The controller-type combo "##padtype" of a player, and applying a type.
void kui_controller_type_apply(LauncherModel* m, int player, int type_index);
void draw_pad_type_combo(LauncherModel* m, int player, float width);

// The pad pictures the run loop loads once (default, analog, digital) and one
// per per-game controller row; the picture of a player's controller.
extern LauncherTexture kui_pad_textures[3];
extern LauncherTexture kui_controller_row_textures[12];
const LauncherTexture* kui_player_device_image(const LauncherModel* m, int player);
