// Key codes and names over SDL's scancode and gamepad names.
#include "kestrel-ui/input/key_names.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Turns key names into codes and codes into names or labels, with SDL's scancode names as the main
// vocabulary. Parsing asks SDL first and falls back to the alias table, where a row counts if its
// family is 0 or shares a bit with the caller's mask. The per-format functions are thin wrappers
// that choose the mask and the text for a nameless code. Nothing is kept between calls.
struct Alias {
  const char* name;
  int code;
  unsigned family;  // 0: every family
};
const Alias kAliases[] = {
    {"enter", 40, 0},     {"return", 40, 0},   {"tab", 43, 0},      {"space", 44, 0},
    {"lshift", 225, 0},   {"rshift", 229, 0},  {"lctrl", 224, 0},   {"rctrl", 228, 0},
    {"lalt", 226, KUI_ALIAS_ALT}, {"ralt", 230, KUI_ALIAS_ALT},     {"backslash", 49, 0},
    {"escape", 41, 0},    {"esc", 41, 0},      {"backspace", 42, 0},
    {"lmb", 513, KUI_ALIAS_CLICKS}, {"mmb", 514, KUI_ALIAS_CLICKS}, {"rmb", 515, KUI_ALIAS_CLICKS},
};

// Indexes without a check, so callers test for 513..517 first; 515 gives "Mouse3".
const char* mouse_name(int code) {
  static const char* const kMouse[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  return kMouse[code - KUI_KEY_MOUSE_FIRST];
}

// SDL answers an empty string for a scancode without a name; that becomes null so that callers can
// put in their own text.
const char* scancode_name(int code) {
  if (code < 1 || code > 511) return nullptr;
  const char* n = SDL_GetScancodeName(SDL_Scancode(code));
  return (n && *n) ? n : nullptr;
}

}  // namespace

bool kui_key_code_valid(int code) {
  return (code >= 1 && code <= 511) || (code >= KUI_KEY_MOUSE_FIRST && code <= KUI_KEY_MOUSE_LAST);
}

// SDL sees the whole name, while the alias step sees a lower-cased copy cut to prefix_length,
// itself held to 63 so that the terminator fits in low. With KUI_ALIAS_MOUSE, "Mouse3" gives 513 +
// 2 = 515.
int kui_key_code_from_alias(const char* name, unsigned aliases, int prefix_length) {
  if (!name || !*name) return 0;
  SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc != SDL_SCANCODE_UNKNOWN && int(sc) < 512) return int(sc);
  char low[64];
  size_t n = strlen(name);
  if (prefix_length > 63) prefix_length = 63;
  if (n > size_t(prefix_length)) n = size_t(prefix_length);
  for (size_t i = 0; i < n; i++) low[i] = char(tolower(static_cast<unsigned char>(name[i])));
  low[n] = 0;
  // The tests run left to right, so low[5] and low[6] are read only once the characters before
  // them are known to be there.
  if ((aliases & KUI_ALIAS_MOUSE) && strncmp(low, "mouse", 5) == 0 && low[5] >= '1' && low[5] <= '5' && !low[6])
    return KUI_KEY_MOUSE_FIRST + (low[5] - '1');
  for (const Alias& a : kAliases)
    if ((a.family == 0 || (a.family & aliases)) && strcmp(low, a.name) == 0) return a.code;
  return 0;
}

int kui_keybind_code_from_name(const char* name) {
  return kui_key_code_from_alias(name, KUI_ALIAS_ALT | KUI_ALIAS_MOUSE | KUI_ALIAS_CLICKS, 31);
}

const char* kui_keybind_name_from_code(int code) {
  if (code >= KUI_KEY_MOUSE_FIRST && code <= KUI_KEY_MOUSE_LAST) return mouse_name(code);
  const char* n = scancode_name(code);
  return n ? n : "None";
}

// With no alias bits "lalt" gives 0, but SDL's own "Left Alt" still parses.
int kui_nes_code_from_name(const char* name) { return kui_key_code_from_alias(name, 0, 31); }

const char* kui_nes_name_from_code(int code) {
  const char* n = scancode_name(code);
  return n ? n : "None";
}

int kui_keybinds_code_from_name(const char* name) { return kui_key_code_from_alias(name, KUI_ALIAS_MOUSE, 31); }

const char* kui_key_code_name(int code) {
  if (code >= KUI_KEY_MOUSE_FIRST && code <= KUI_KEY_MOUSE_LAST) return mouse_name(code);
  const char* n = scancode_name(code);
  return n ? n : "(unbound)";
}

void kui_pad_code_label(int kind, int index, int sign, char* out, int capacity) {
  if (!out || capacity <= 0) return;
  if (kind == 1) {
    const char* s = SDL_GetGamepadStringForButton(SDL_GamepadButton(index));
    snprintf(out, size_t(capacity), "%s", (s && *s) ? s : "(unbound)");
  } else if (kind == 2) {
    const char* s = SDL_GetGamepadStringForAxis(SDL_GamepadAxis(index));
    char text[32];
    // Thirty characters, the sign and the terminator fill the 32 bytes exactly, so a long axis
    // name cannot push the sign out. Axis 0 with sign -1 gives "leftx-".
    snprintf(text, sizeof text, "%.30s%c", (s && *s) ? s : "axis", sign < 0 ? '-' : '+');
    snprintf(out, size_t(capacity), "%s", text);
  } else {
    snprintf(out, size_t(capacity), "%s", "(unbound)");
  }
}
