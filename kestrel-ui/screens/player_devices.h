// The rows of a player's input-source combo on this program's platforms: None,
// Keyboard and the connected gamepads, with the rule that a gamepad another
// player holds is moved over on the snes and drawn disabled elsewhere.
#pragma once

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
