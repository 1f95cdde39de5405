// The frozen-guest menus' view of the saves library: the SAVE STATES menu and
// the rewind filmstrip as a SavesMenuService.
#pragma once
#include <cstdint>

struct SavesMenuService;

const SavesMenuService* saves_menu_service(void);

// The name of the keyboard key that presses player 1's pad button of a pad-word
// bit (Up 0x010, Down 0x020, A 0x100, X 0x200) inside the menus: its keybinds.ini
// key while player 1 plays on the keyboard (null when no key presses it), the
// keyboard's default key (UP, DOWN, X, S) while player 1 plays on a gamepad. The
// SAVE STATES menu's keyboard line names these keys.
const char* saves_menu_button_key_name(void* user, uint32_t pad_bit);
