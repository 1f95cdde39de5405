// keybinds.ini: the twelve console-pad buttons of each player bound to keyboard
// keys (SDL scancodes) and mouse buttons, and the keyboard pad words built from them.
#pragma once
#include <cstdint>

union SDL_Event;

enum { KEYBIND_BUTTONS = 12, KEYBIND_MOUSE_FIRST = 513, KEYBIND_MOUSE_LAST = 517 };

struct PlayerKeys {
  int32_t code[KEYBIND_BUTTONS];  // a b x y l r start select up down left right
};
struct KeyBindings {
  PlayerKeys players[8];
  uint32_t present_mask;  // bit 0 player 3 .. bit 5 player 8 had a section
};

void keybinds_load(const char* program_path);
void keybinds_save();
PlayerKeys* keybinds_player(int player);
int keybinds_button_count();
const char* keybinds_button_name(int index);
int keybinds_get(int player, int button);
void keybinds_set(int player, int button, int code);
void keybinds_reset_player(int player);
uint32_t keybinds_present_mask();

bool key_code_held(const uint8_t* keys, uint32_t mouse_buttons, int code);
uint16_t keybinds_pad_bits(const uint8_t* keys, uint32_t mouse_buttons, int player);
uint16_t keybinds_pad_bits_keyboard(const uint8_t* keys, int player);
uint16_t keybinds_pad_bits_reversed(const uint8_t* keys, int player);

uint32_t mouse_buttons_update(uint32_t mask, uint32_t window_id, const SDL_Event* e);
// The held mouse buttons of the game window that take part in the pad words.
uint32_t keybinds_mouse_buttons();
void keybinds_set_mouse_buttons(uint32_t mask);

// Rebuilds the keyboard pad words from the key state: players 1 and 2 into one
// 24-bit word, players 3..8 into words of their own; players whose input source
// is not the keyboard get 0.
void keyboard_pads_update(const uint8_t* keys);
uint32_t keyboard_pad_word();            // players 1 and 2
// Sets or clears bits of the players 1 and 2 word (the [KeyMap] Controls keys);
// the next keyboard_pads_update recomputes the word from the key state alone.
void keyboard_pad_set(uint32_t bits, bool on);
uint16_t keyboard_pad_extra(int player);  // players 3..8
// The pad bits a key (SDL keycode) drives for player 1; 0 unless player 1
// plays on the keyboard.
uint16_t key_pad_bits(int keycode);

// Input source of a player (1 keyboard, 2 gamepad, else none) as the pads see it
// and the launcher shows it: the configured source, else the keyboard for player
// 1 (which reads it whether or not a gamepad is allowed as well) and 2 x the
// gamepad flag for the others.
int player_input_source(int player);
