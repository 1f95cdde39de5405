// The pad and key input that opens the SAVE STATES browser and drives the
// rewind filmstrip.
#pragma once
#include <cstdint>

// Save-state menu pad binding poll (only with pad save-state actions).
void state_menu_pad_poll(void);
bool state_menu_pad_requested(void);
// Back to the start: the binding must be released once before it fires.
void state_menu_pad_poll_reset(void);
// Opens the save-state menu when asked; true when it opened now. pad_word is
// the pass's word without the buttons held since the last menu closed, and
// decides; held_word is every button down now, which the menu remembers as its
// last pad word when it opens.
bool state_menu_open_check(uint32_t pad_word, uint32_t held_word);
// Key handler of the rewind filmstrip.
void rewind_menu_key(int keycode);
