// The rows of a player's input-source combo on this program's platforms: None,
// Keyboard and the connected gamepads, with the rule that a gamepad another
// player holds is moved over on the snes and drawn disabled elsewhere.
#pragma once
#include "kestrel-ui/model/launcher_textures.h"

struct LauncherModel;

struct DeviceChoiceEntry {
  char id[40];
  char name[64];
  int instance;
  bool connected;
};

// The gamepad entries the combo offers for a player (at most 32).
int kui_device_choice_entries(const LauncherModel* m, DeviceChoiceEntry* out, int capacity);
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
