// The pad and key input that opens the SAVE STATES browser and drives the
// rewind filmstrip.
#pragma once
#include <cstdint>

// Save-state menu pad binding poll (only with pad save-state actions).
void state_menu_pad_poll(void);
bool state_menu_pad_requested(void);
// Back to the start: the binding must be released once before it fires.
void state_menu_pad_poll_reset(void);
// Opens the save-state menu when asked; true when it opened now.
bool state_menu_open_check(uint32_t pad_word);
// Key handler of the rewind filmstrip.
void rewind_menu_key(int keycode);
