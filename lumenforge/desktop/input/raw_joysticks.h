// Joysticks SDL does not know as gamepads, the extra multitap pads 3..8, and the
// pad and key handling that opens and drives the save-state and rewind menus.
#pragma once
#include <cstdint>

// Save-state menu pad binding poll (only with pad save-state actions).
void state_menu_pad_poll(void);
bool state_menu_pad_requested(void);
void state_menu_pad_reset(void);
// Opens the save-state menu when asked; true when it opened now.
bool state_menu_open_check(uint32_t pad_word);
// Key handler of the rewind filmstrip.
void rewind_menu_key(int keycode);
