// Gamepad slots: up to eight players, each holding one SDL gamepad or one raw
// joystick; device assignment, pad bits from buttons, sticks and triggers, the
// key commands bound to pad inputs, pad bindings and pad actions.
#pragma once
#include <cstdint>

union SDL_Event;
struct SDL_Joystick;

enum { PAD_SLOT_COUNT = 8, PAD_INPUTS = 17, PAD_INPUT_LEFT_TRIGGER = 15, PAD_INPUT_RIGHT_TRIGGER = 16 };

struct PadSlot {
  uint32_t buttons;  // bits 0-14 buttons, 15 left trigger, 16 right trigger
  int32_t device;    // SDL joystick id, -1 when empty
  SDL_Joystick* joystick;  // raw joysticks only
  uint8_t raw;
  uint8_t player;
  uint8_t stick_dirs;  // Up 0x10, Down 0x20, Left 0x40, Right 0x80
  uint16_t commands[PAD_INPUTS];
  int16_t left_x, left_y, right_x, right_y;
  int16_t left_trigger, right_trigger;
};

PadSlot* pad_slot(int player);  // 0..7, null outside
PadSlot* gamepad_slot_by_id(int instance_id);

void gamepads_scan(void);
void open_gamepad(int device_id);
// Closes every device and empties all slots (the pad settings changed).
void gamepads_close_all(void);

// Consumes joystick and gamepad events; false for any other event.
bool input_event(const SDL_Event* event);
void pad_button_change(PadSlot* slot, int input, bool pressed);
void pad_axis_change(PadSlot* slot, int axis, int value);
// Stick direction bits for a position and deadzone.
uint8_t stick_direction(int x, int y, int deadzone);

// The held pad bits from gamepad inputs: players 1 and 2 in one 24-bit word,
// players 3..8 apart.
uint32_t gamepad_pad_word(void);
uint16_t gamepad_pad_extra(int player);
// Keyboard OR gamepad pad bits OR player 1's stick (bits 4-7); player 2's
// stick is added to the game's pad word only, after the held-button filter.
uint32_t pad_word_all_sources(void);
// The same word without the keyboard's share: gamepad pad bits OR player 1's
// stick.
uint32_t pad_word_without_keyboard(void);
// The main loop's step each pass: a keyboard direction held by player 1 (or
// 2) clears that player's stick directions.
void gamepads_keyboard_directions_win(void);

// While a frozen-guest menu runs, pad buttons bound to key commands do not reach
// hotkey_dispatch.
void input_set_frozen_menu(bool on);
bool input_frozen_menu(void);

// Player settings read here: the pinned device (instance id + 1, 0 none).
void gamepad_set_wanted_device(int player, int id_plus_one);
bool player_uses_gamepad(int player);
bool player_reserved_gamepad_connected(int player, int instance_id);
bool player_guid_matches(int player, SDL_Joystick* joystick);

// Pad actions of the title: bits 12-14 for held actions 1-3.
uint16_t pad_actions_read(void);
// Sources of pad_actions_read that the host owns.
struct PadActionHost {
  bool (*window_focused)(void);
  bool (*state_menu_open)(void);
  bool (*rewind_active)(void);
  bool (*hidden_run_ahead)(void);
  const uint8_t* (*key_state)(void);
};
void pad_actions_set_host(const PadActionHost* host);

// Forget all slots and state (tests).
void gamepads_reset(void);

// Hands the pad gestures (RewindGesture, LauncherGesture) their sources: the
// pad word of all sources and player 1's held slot buttons.
void gamepads_install_gesture_sources(void);
