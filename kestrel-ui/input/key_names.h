// Key codes and their names in the binding files. A key code is 0 (unbound),
// 1..511 an SDL scancode (a key by its place on the keyboard) or 513..517 the
// mouse buttons 1..5, written "Mouse1".."Mouse5". Names come from SDL's scancode
// names, with a few short aliases per file family.
#pragma once
#include <cstdint>

enum { KUI_KEY_CODE_MAX = 517, KUI_KEY_MOUSE_FIRST = 513, KUI_KEY_MOUSE_LAST = 517, KUI_KEY_STATE_SIZE = 518 };

// Which aliases a family accepts besides enter/return, tab, space, lshift, rshift,
// lctrl, rctrl, backslash, escape/esc and backspace.
enum : unsigned {
  KUI_ALIAS_ALT = 1,      // lalt, ralt
  KUI_ALIAS_MOUSE = 2,    // mouse1..mouse5
  KUI_ALIAS_CLICKS = 4,   // lmb, mmb, rmb
};
// Empty or null: 0; a name SDL knows: its scancode; else the lower-cased name (its
// first prefix_length characters) through the aliases; anything else 0.
int kui_key_code_from_alias(const char* name, unsigned aliases, int prefix_length);

// True for a code that names a key or a mouse button (1..511, 513..517).
bool kui_key_code_valid(int code);

// The DualShock family.
int kui_keybind_code_from_name(const char* name);
const char* kui_keybind_name_from_code(int code);
// The NES file: no mouse names.
int kui_nes_code_from_name(const char* name);
const char* kui_nes_name_from_code(int code);
// The controller keybinds file (keybinds.ini of this title): mouse names, no alt
// or click aliases. The desktop host reads and writes its keybinds.ini with these.
int kui_keybinds_code_from_name(const char* name);

// Labels: "(unbound)" for 0 or a nameless code, "Mouse1".."Mouse5", else SDL's name.
const char* kui_key_code_name(int code);
// kind 1 button: SDL's gamepad string; kind 2 axis: SDL's string (or "axis") and
// '-' or '+'; else "(unbound)".
void kui_pad_code_label(int kind, int index, int sign, char* out, int capacity);
