// Key map and hot-key bindings: the [KeyMap] / [GamepadMap] tables and lookups.
#include "lumenforge/desktop/config/keymap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/line_messages.h"
#include "lumenforge/desktop/diag/host_log.h"

// Turns key and button names from the settings into command numbers and answers which command a
// key press or button press stands for. Bindings sit in two growable arrays whose entries are
// chained by index, from hash buckets for keys and from one head per player and button for pads.
// The line readers parse names and add entries; the lookups walk the chains. A reload empties a
// table, rereads its section and only then adds the defaults, because the marks left by the lines
// that were read decide which defaults are still wanted.
const KeyMapRow KeyMapCommandTable[KEYMAP_ROWS] = {
    {"Null", 0, 65535},          {"Controls", 1, 12},          {"ControlsP2", 13, 12},
    {"ControlsP3", 81, 12},      {"ControlsP4", 93, 12},       {"ControlsP5", 105, 12},
    {"ControlsP6", 117, 12},     {"ControlsP7", 129, 12},      {"ControlsP8", 141, 12},
    {"Load", 25, 20},            {"Save", 45, 20},             {"Fullscreen", 65, 1},
    {"Reset", 66, 1},            {"Pause", 67, 1},             {"PauseDimmed", 68, 1},
    {"Turbo", 69, 1},            {"WindowBigger", 70, 1},      {"WindowSmaller", 71, 1},
    {"VolumeUp", 75, 1},         {"VolumeDown", 76, 1},        {"DisplayPerf", 72, 1},
    {"ToggleRenderer", 73, 1},   {"ToggleWidescreen", 74, 1},  {"SaveStateMenu", 77, 1},
    {"Rewind", 78, 1},           {"Screenshot", 79, 1},        {"OpenLauncher", 80, 1},
    {"ToggleVSync", 153, 1},     {"ToggleFrameBlend", 154, 1}, {"ToggleRunAhead", 155, 1},
    {"PresentationDebug", 156, 1}, {"PresentationStepForward", 157, 1},
    {"PresentationStepBack", 158, 1}, {"GameMenu", 159, 1},
};

static PackedKey keymap_pack(uint32_t keycode, bool shift, bool ctrl, bool alt);

namespace {
// A link is the index of an entry plus one, so 0 ends a chain and zeroed bucket heads mean empty
// chains. Indexes stay valid when realloc moves the array, where pointers would not.
struct KeyEntry {
  PackedKey packed;
  uint16_t command, next;
};
// The mask holds the buttons that must be down together with the slot's own button, with bit n
// standing for button n. Links work as in KeyEntry.
struct PadEntry {
  uint32_t mask;
  uint16_t command, next;
};

KeyEntry* g_keys = nullptr;
int g_key_count = 0, g_key_cap = 0;
uint16_t g_buckets[255];
PadEntry* g_pads = nullptr;
int g_pad_count = 0, g_pad_cap = 0;
uint16_t g_pad_heads[PAD_SLOTS];
// A row is marked once a settings line names it, and keymap_add_defaults then skips the whole row.
uint8_t g_row_seen[KEYMAP_ROWS];
// Bit p is set once a settings line gives the controls of player p, counted from 0.
uint8_t g_controls_given = 0;
PackedKey g_default_keys[CMD_COUNT];
bool g_defaults_ready = false;
uint32_t (*g_key_from_name)(const char*) = nullptr;

constexpr uint32_t SC = KEYCODE_SCANCODE_MASK;
uint32_t sc(unsigned scancode) { return SC | scancode; }

// SDL's names of the keys (for runs where the SDL layer is not linked).
struct KeyName {
  const char* name;
  uint32_t code;
};
const KeyName kKeyNames[] = {
    {"Return", 0x0D}, {"Enter", 0x0D}, {"Escape", 0x1B}, {"Backspace", 0x08}, {"Tab", 0x09},
    {"Space", 0x20}, {"Delete", 0x7F}, {"CapsLock", sc(57)}, {"F1", sc(58)}, {"F2", sc(59)},
    {"F3", sc(60)}, {"F4", sc(61)}, {"F5", sc(62)}, {"F6", sc(63)}, {"F7", sc(64)},
    {"F8", sc(65)}, {"F9", sc(66)}, {"F10", sc(67)}, {"F11", sc(68)}, {"F12", sc(69)},
    {"PrintScreen", sc(70)}, {"ScrollLock", sc(71)}, {"Pause", sc(72)}, {"Insert", sc(73)},
    {"Home", sc(74)}, {"PageUp", sc(75)}, {"End", sc(77)}, {"PageDown", sc(78)},
    {"Right", sc(79)}, {"Left", sc(80)}, {"Down", sc(81)}, {"Up", sc(82)}, {"Numlock", sc(83)},
    {"Keypad /", sc(84)}, {"Keypad *", sc(85)}, {"Keypad -", sc(86)}, {"Keypad +", sc(87)},
    {"Keypad Enter", sc(88)}, {"Keypad 1", sc(89)}, {"Keypad 2", sc(90)}, {"Keypad 3", sc(91)},
    {"Keypad 4", sc(92)}, {"Keypad 5", sc(93)}, {"Keypad 6", sc(94)}, {"Keypad 7", sc(95)},
    {"Keypad 8", sc(96)}, {"Keypad 9", sc(97)}, {"Keypad 0", sc(98)}, {"Keypad .", sc(99)},
    {"Keypad =", sc(103)}, {"F13", sc(104)}, {"F14", sc(105)}, {"F15", sc(106)},
    {"F16", sc(107)}, {"F17", sc(108)}, {"F18", sc(109)}, {"F19", sc(110)}, {"F20", sc(111)},
    {"F21", sc(112)}, {"F22", sc(113)}, {"F23", sc(114)}, {"F24", sc(115)},
    {"Menu", sc(118)}, {"Left Ctrl", sc(224)}, {"Left Shift", sc(225)}, {"Left Alt", sc(226)},
    {"Left GUI", sc(227)}, {"Right Ctrl", sc(228)}, {"Right Shift", sc(229)},
    {"Right Alt", sc(230)}, {"Right GUI", sc(231)},
};

const uint32_t K_LSHIFT = sc(225), K_RSHIFT = sc(229), K_LCTRL = sc(224), K_RCTRL = sc(228),
               K_LALT = sc(226), K_RALT = sc(230);

void grow_fatal(const char* message) { desktop_fatal(message); }

// The array is indexed by command number, and an entry left at 0 means the command has no default
// key. The title adjustments write over single entries, so running this after them would undo
// them; g_defaults_ready prevents that.
void set_builtin_defaults() {
  memset(g_default_keys, 0, sizeof g_default_keys);
  const uint32_t controls[12] = {sc(82), sc(81), sc(80), sc(79), sc(229), 0x0D,
                                 'x',    'z',    's',    'a',    'c',     'v'};
  for (int i = 0; i < 12; i++) g_default_keys[1 + i] = keymap_pack(controls[i], false, false, false);
  // F1 to F10 take the first ten entries of each range: F1 gets command 25, and Shift+F1 gets
  // command 45.
  for (int i = 0; i < 10; i++) {
    g_default_keys[25 + i] = keymap_pack(sc(58 + i), false, false, false);
    g_default_keys[45 + i] = keymap_pack(sc(58 + i), true, false, false);
  }
  g_default_keys[CMD_FULLSCREEN] = keymap_pack(0x0D, false, false, true);
  g_default_keys[CMD_RESET] = keymap_pack('r', false, true, false);
  g_default_keys[CMD_PAUSE] = keymap_pack('p', true, false, false);
  g_default_keys[CMD_PAUSE_DIMMED] = keymap_pack('p', false, false, false);
  g_default_keys[CMD_TURBO] = keymap_pack(0x09, false, false, false);
  g_default_keys[CMD_VOLUME_UP] = keymap_pack(sc(87), false, false, false);
  g_default_keys[CMD_VOLUME_DOWN] = keymap_pack(sc(86), false, false, false);
  g_default_keys[CMD_DISPLAY_PERF] = keymap_pack('f', false, false, false);
  g_default_keys[CMD_TOGGLE_RENDERER] = keymap_pack('r', false, false, false);
  g_default_keys[CMD_TOGGLE_WIDESCREEN] = keymap_pack('w', false, false, true);
  g_default_keys[CMD_SAVE_STATE_MENU] = keymap_pack(sc(68), false, false, false);
  g_default_keys[CMD_REWIND] = keymap_pack(sc(69), false, false, false);
  g_default_keys[CMD_SCREENSHOT] = keymap_pack(sc(70), false, false, false);
  g_defaults_ready = true;
}

void ensure_defaults() {
  if (!g_defaults_ready) set_builtin_defaults();
}

bool ieq(const char* a, const char* b) { return text_equal_ascii_nocase(a, b); }

// Gamepad button names in matching order: the first that is a prefix wins.
struct ButtonName {
  const char* name;
  int button;
};
// A longer name has to stand before a shorter one that begins it. If "B" came before "Back", the
// text "Back" would match "B", leave "ack" over and be refused as an unknown button.
const ButtonName kButtonNames[] = {
    {"Back", 4},      {"Guide", 5},     {"Start", 6},      {"L3", 7},         {"R3", 8},
    {"L1", 9},        {"R1", 10},       {"DpadUp", 11},    {"DpadDown", 12},  {"DpadLeft", 13},
    {"DpadRight", 14}, {"L2", 15},      {"R2", 16},        {"Lb", 9},         {"Rb", 10},
    {"A", 0},         {"B", 1},         {"X", 2},          {"Y", 3},
};

// Returns the text after the matched name, so the caller can look for a "+" or the end. On no
// match it returns null and leaves *button as it was.
const char* match_button(const char* p, int* button) {
  for (const ButtonName& b : kButtonNames) {
    const char* rest = text_after_prefix_nocase(p, b.name);
    if (rest) {
      *button = b.button;
      return rest;
    }
  }
  return nullptr;
}
}  // namespace

// Finds a row by name ignoring case; -1 when none.
static int keymap_row_index(const char* name) {
  for (int i = 0; i < KEYMAP_ROWS; i++)
    if (ieq(name, KeyMapCommandTable[i].name)) return i;
  return -1;
}

void keymap_set_key_from_name(uint32_t (*fn)(const char*)) { g_key_from_name = fn; }

static uint32_t keymap_key_from_name(const char* name) {
  if (!name || !*name) return 0;
  // An installed resolver has the last word: its 0 means unknown, and the built-in table is not
  // tried after it.
  if (g_key_from_name) return g_key_from_name(name);
  for (const KeyName& k : kKeyNames)
    if (ieq(name, k.name)) return k.code;
  // A single visible ASCII character stands for itself. Capitals are lowered because SDL keycodes
  // for letters are the lowercase characters, so "R" and "r" both give 0x72.
  if (name[1] == 0 && (unsigned char)name[0] > 0x20 && (unsigned char)name[0] < 0x7F) {
    char c = name[0];
    if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
    return (uint32_t)(unsigned char)c;
  }
  return 0;
}

// Packs an SDL keycode with the Shift/Ctrl/Alt flags; 0 when it cannot be packed.
// A keycode with bits above the low nine (other than the scancode bit) is not
// cut to them: the cut code is another key's (U+0436 would be '6'), which the
// binding would then take. Such a name is an unknown key.
static PackedKey keymap_pack(uint32_t keycode, bool shift, bool ctrl, bool alt) {
  if (keycode & ~(0x1FFu | KEYCODE_SCANCODE_MASK)) return 0;
  // For example, Ctrl+R is 0x72 with bit 12 added, 0x1072. Shift+F1 is scancode 58 (0x3A) with
  // bits 9 and 11 added, 0xA3A.
  PackedKey p = (PackedKey)(keycode & 0x1FF);
  if (keycode & KEYCODE_SCANCODE_MASK) p |= PACKED_SCANCODE;
  if (alt) p |= PACKED_ALT;
  if (shift) p |= PACKED_SHIFT;
  if (ctrl) p |= PACKED_CTRL;
  return p;
}

// The first binding of a key stands: a second one returns false and changes nothing, apart from
// the slot commands handled below. This is what lets defaults be added last without displacing
// keys from the settings. A packed key of 0 is refused because 0 means no key.
bool keymap_add(PackedKey packed, uint16_t command) {
  if (packed == 0) return false;
  if (g_key_count == g_key_cap) {
    if (g_key_count > 10000) grow_fatal("Too many keys");
    KeyEntry* n = (KeyEntry*)realloc(g_keys, sizeof(KeyEntry) * (size_t)(g_key_cap + 256));
    if (!n) grow_fatal("realloc failure");
    g_keys = n;
    g_key_cap += 256;
  }
  int bucket = packed % 255;
  int last = -1;  // the chain's last entry (an index: growing moves the entries)
  for (uint16_t at = g_buckets[bucket]; at; at = g_keys[at - 1].next) {
    KeyEntry& e = g_keys[at - 1];
    last = at - 1;
    if (e.packed == packed) {
      // Commands 25 to 64 give way to the save-state menu and rewind when they share a key,
      // whichever comes first. A key held by command 35 is handed over to 77. If 77 holds it
      // already, 35 is dropped, and true is still returned so that no duplicate is reported.
      bool slot_cmd = e.command >= 25 && e.command <= 64;
      if (slot_cmd && (command == CMD_SAVE_STATE_MENU || command == CMD_REWIND)) {
        e.command = command;
        return true;
      }
      if ((e.command == CMD_SAVE_STATE_MENU || e.command == CMD_REWIND) && command >= 25 &&
          command <= 64)
        return true;
      return false;
    }
  }
  g_keys[g_key_count] = {packed, command, 0};
  // After the increment the count equals the new entry's index plus one, which is the form of link
  // stored at the chain's tail below.
  g_key_count++;
  (last < 0 ? g_buckets[bucket] : g_keys[last].next) = (uint16_t)g_key_count;
  return true;
}

// The modifiers must match the binding exactly: a key bound as plain R is not found while Ctrl is
// held. Left and right modifiers count as the same, and other modifier bits, such as the lock
// keys, are ignored. Returns 0 when nothing is bound.
uint16_t keymap_lookup(uint32_t keycode, uint16_t modifiers) {
  if (keycode & ~(0x1FFu | KEYCODE_SCANCODE_MASK)) return 0;
  bool shift = modifiers & (KMOD_BITS_LSHIFT | KMOD_BITS_RSHIFT);
  bool ctrl = modifiers & (KMOD_BITS_LCTRL | KMOD_BITS_RCTRL);
  bool alt = modifiers & (KMOD_BITS_LALT | KMOD_BITS_RALT);
  // A modifier key that is itself bound can arrive with its own modifier bit set. The default
  // Right Shift binding is stored as 0x2E5; without this step the lookup would search for 0xAE5
  // and miss it.
  if (keycode == K_LSHIFT || keycode == K_RSHIFT) shift = false;
  if (keycode == K_LCTRL || keycode == K_RCTRL) ctrl = false;
  if (keycode == K_LALT || keycode == K_RALT) alt = false;
  PackedKey packed = keymap_pack(keycode, shift, ctrl, alt);
  if (!packed) return 0;
  for (uint16_t i = g_buckets[packed % 255]; i; i = g_keys[i - 1].next)
    if (g_keys[i - 1].packed == packed) return g_keys[i - 1].command;
  return 0;
}

void padmap_add(ButtonSlot slot, uint32_t mask, uint16_t command) {
  if (slot < 0 || slot >= PAD_SLOTS) return;
  if (g_pad_count == g_pad_cap) {
    if (g_pad_count > 1000) grow_fatal("Too many joypad keys");
    PadEntry* n = (PadEntry*)realloc(g_pads, sizeof(PadEntry) * (size_t)(g_pad_cap + 64));
    if (!n) grow_fatal("realloc failure");
    g_pads = n;
    g_pad_cap += 64;
  }
  // Chains are kept in falling order of mask size, so a combination is tried before the bare
  // button. With both L1+A and A bound, holding L1 while pressing A finds the combination first.
  int bits = __builtin_popcount(mask);
  g_pads[g_pad_count] = {mask, command, 0};
  uint16_t id = (uint16_t)(g_pad_count + 1);
  g_pad_count++;
  // Taken only after the array has grown, because link may point into g_pads and realloc can move
  // it. The walk passes larger masks and stops at an equal one, so among masks of the same size
  // the newest entry comes first.
  uint16_t* link = &g_pad_heads[slot];
  while (*link && __builtin_popcount(g_pads[*link - 1].mask) > bits) link = &g_pads[*link - 1].next;
  g_pads[id - 1].next = *link;
  *link = id;
}

int padmap_entry_count(void) { return g_pad_count; }

// An entry matches when its whole mask is held; further held buttons do not prevent it. A mask of
// 0 therefore matches every time and acts as the fallback at the chain's end.
uint16_t padmap_lookup(ButtonSlot slot, uint32_t held) {
  if (slot < 0 || slot >= PAD_SLOTS) return 0;
  for (uint16_t i = g_pad_heads[slot]; i; i = g_pads[i - 1].next)
    if ((g_pads[i - 1].mask & held) == g_pads[i - 1].mask) return g_pads[i - 1].command;
  return 0;
}

// Players 0 and 1 have their own ranges at 1 and 13, while players 2 to 7 follow each other from
// 81 in steps of 12. Player 3, for example, starts at 81 + 12 = 93.
static uint16_t player_first_command(int p) {
  return p == 0 ? 1 : p == 1 ? 13 : (uint16_t)(81 + 12 * (p - 2));
}

void padmap_add_defaults(void) {
  // Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
  static const int kButtons[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};
  int players = config_player_count();
  for (int p = 0; p < players && p < 8; p++) {
    // One controls line is enough to drop all twelve defaults of that player, so buttons the line
    // leaves out stay unbound.
    if (g_controls_given & (1u << p)) continue;
    uint16_t first = player_first_command(p);
    // For player 1 the first pass gives slot 17 + 11 = 28 and command 13.
    for (int i = 0; i < 12; i++) padmap_add(p * 17 + kButtons[i], 0, (uint16_t)(first + i));
  }
}

// Row 0 is skipped since it stands for no command. A default whose key is already taken is dropped
// silently, as the result of keymap_add is not looked at here.
void keymap_add_defaults(void) {
  ensure_defaults();
  for (int row = 1; row < KEYMAP_ROWS; row++) {
    if (g_row_seen[row]) continue;
    const KeyMapRow& r = KeyMapCommandTable[row];
    for (int k = 0; k < r.count; k++) {
      int cmd = r.first + k;
      if (cmd < CMD_COUNT && g_default_keys[cmd]) keymap_add(g_default_keys[cmd], (uint16_t)cmd);
    }
  }
}

// False means only that no row has this name. Unknown or duplicate keys within the value are
// reported on stderr, and the rest of the line is still read.
bool keymap_apply_line(const char* key, const char* value) {
  int row = keymap_row_index(key);
  if (row < 0) return false;
  // Marked before the value is read, so a row given with an empty value ends up without any keys
  // instead of getting its defaults back.
  g_row_seen[row] = 1;
  const KeyMapRow& r = KeyMapCommandTable[row];
  // In a row of several commands each position belongs to the next command. In a row of one
  // command every listed key is bound to that same command, and their number is not limited by the
  // row.
  bool list = r.count > 1;
  unsigned k = r.first;
  int taken = 0;
  char* copy = strdup(value ? value : "");
  if (!copy) desktop_fatal("memory allocation failed");
  const std::unique_ptr<char, void (*)(void*)> owned(copy, free);  // freed however the line ends
  char* cursor = copy;
  while (cursor && (!list || taken < r.count)) {
    char* tok = next_token(&cursor, ',');
    if (!tok) break;
    // A skipped position still counts. "F1,,F3" in the Load row binds F1 to command 25 and F3 to
    // 27, and leaves 26 without a key.
    if (*tok && !ieq(tok, "None") && !ieq(tok, "(unbound)")) {
      bool shift = false, ctrl = false, alt = false;
      const char* name = tok;
      // Takes modifier prefixes in any order and number until none is left; what remains is the
      // key's name.
      for (;;) {
        const char* rest;
        if ((rest = text_after_prefix_nocase(name, "Shift+"))) shift = true;
        else if ((rest = text_after_prefix_nocase(name, "Ctrl+"))) ctrl = true;
        else if ((rest = text_after_prefix_nocase(name, "Alt+"))) alt = true;
        else break;
        name = rest;
      }
      uint32_t code = keymap_key_from_name(name);
      bool plain = !shift && !ctrl && !alt;
      // With the alternative hot-keys F7 and F8 belong to the save-state menu and rewind. A
      // settings line that still puts them on commands 31 and 32 is moved to F11 and F12, matching
      // the changed defaults. Keys with modifiers are left alone.
      if (g_config.alternative_hotkeys && plain) {
        if (k == 31 && code == sc(64)) code = sc(68);
        if (k == 32 && code == sc(65)) code = sc(69);
      }
      // Shift+= for volume up is replaced by the keypad plus, and Shift+- for volume down by the
      // keypad minus. The Shift flag has to go too, or the keypad key would answer only with Shift
      // held. The config flag records that this happened.
      if (shift && !ctrl && !alt && code == '=' && k == CMD_VOLUME_UP) {
        code = sc(87);
        shift = false;
        g_config.volume_keys_migrated = 1;
      } else if (shift && !ctrl && !alt && code == '-' && k == CMD_VOLUME_DOWN) {
        code = sc(86);
        shift = false;
        g_config.volume_keys_migrated = 1;
      }
      PackedKey packed = code ? keymap_pack(code, shift, ctrl, alt) : 0;
      if (!code || !packed) {
        fprintf(stderr, "Unknown key: '%s'\n", printable_text(name).c_str());
      } else if (!keymap_add(packed, (uint16_t)k)) {
        fprintf(stderr, "Duplicate key: '%s'\n", printable_text(name).c_str());
      }
    }
    taken++;
    // The Null row stays at command 0. Its keys enter the table, so no default can take them, and
    // keymap_lookup answers 0 for them just as for an unbound key.
    if (list && k != 0) k++;
  }
  return true;
}

bool padmap_apply_line(const char* key, const char* value) {
  int row = keymap_row_index(key);
  if (row < 0) return false;
  const KeyMapRow& r = KeyMapCommandTable[row];
  unsigned k = r.first;
  // Rows outside the player ranges, such as Load or Pause, keep player 0 and so answer to the
  // first player's pad.
  int player = 0;
  if (k >= 1 && k <= 12) {
    player = 0;
    g_controls_given |= 1u;
  } else if (k >= 13 && k <= 24) {
    player = 1;
    g_controls_given |= 2u;
  } else if (k >= 81 && k <= 152) {
    // The first command of ControlsP4 is 93, which gives (93 - 81) / 12 + 2 = 3, the fourth player
    // counted from 0.
    player = (int)(k - 81) / 12 + 2;
    g_controls_given |= (uint8_t)(1u << player);
  }
  char* copy = strdup(value ? value : "");
  if (!copy) desktop_fatal("memory allocation failed");
  const std::unique_ptr<char, void (*)(void*)> owned(copy, free);  // freed however the line ends
  char* cursor = copy;
  int taken = 0;
  // Unlike the keyboard reader, this also limits rows of one command, so only their first position
  // is read.
  while (cursor && taken < r.count) {
    char* tok = next_token(&cursor, ',');
    if (!tok) break;
    if (*tok) {
      uint32_t mask = 0;
      int button = -1;
      const char* p = tok;
      bool ok = false;
      // Each name followed by "+" joins the mask, and the last name becomes the button itself.
      // "L1+A" sets bit 9, giving mask 0x200, and then ends on button 0. Text left over after a
      // name makes the whole combination unknown.
      for (;;) {
        const char* rest = match_button(p, &button);
        if (!rest) break;
        while (*rest == ' ' || *rest == '\t') rest++;
        if (*rest == '+') {
          mask |= 1u << button;
          p = rest + 1;
          continue;
        }
        ok = *rest == 0;
        break;
      }
      if (ok)
        padmap_add(player * 17 + button, mask, (uint16_t)k);
      else
        fprintf(stderr, "Unknown gamepad button: '%s'\n", printable_text(tok).c_str());
    }
    taken++;
    if (k != 0) k++;
  }
  return true;
}

// Hands the lines of one section to config_apply_key, first from the main file and then from
// config.local.ini. A file that cannot be read is passed over. The caller empties the tables
// beforehand, as this only adds to them.
void config_reread_section(const char* path, const char* header, int section,
                           bool keep_pad_settings) {
  const char* files[2] = {path ? path : "config.ini", "config.local.ini"};
  for (const char* file : files) {
    size_t length = 0;
    uint8_t* text = read_whole_file(file, UINT64_MAX, &length);
    if (!text) continue;
    // Read as at start-up: a byte-order mark is part of the first line. Lines
    // with a NUL byte were told when the file was read; the rest is read.
    char* cursor = (char*)text;
    // The line splitter stops at a NUL byte, so one left in the text would hide everything after
    // it.
    text_blank_nul_lines(cursor, length, nullptr, nullptr);
    // Starts anew for each file, so lines ahead of a file's first header are not taken.
    bool inside = false;
    char* line;
    while ((line = next_config_line(&cursor)) != nullptr) {
      if (!*line) continue;
      if (*line == '[') {
        // The whole header line, as the reader takes it.
        inside = config_header_whole(line) && ieq(line, header);
        continue;
      }
      if (!inside) continue;
      char* v = split_key_value(line);
      if (!v) continue;
      // These keys share the section with the button map but are settings of their own; with the
      // flag set, a reload of the map leaves their current values alone.
      if (keep_pad_settings && (ieq(line, "EnableGamepad1") || ieq(line, "EnableGamepad2") ||
                                ieq(line, "GamepadDeadzone")))
        continue;
      config_apply_key(section, line, v);
    }
    free(text);
  }
}

// The buckets and the entries have to be cleared together, since the buckets hold indexes into the
// array. g_default_keys is kept, so title adjustments survive a reload.
void config_reload_keymap(const char* path) {
  memset(g_buckets, 0, sizeof g_buckets);
  free(g_keys);
  g_keys = nullptr;
  g_key_count = g_key_cap = 0;
  memset(g_row_seen, 0, sizeof g_row_seen);
  config_reread_section(path, "[KeyMap]", CFG_KEYMAP, false);
  keymap_add_defaults();
}

void config_reload_padmap(const char* path) {
  memset(g_pad_heads, 0, sizeof g_pad_heads);
  free(g_pads);
  g_pads = nullptr;
  g_pad_count = g_pad_cap = 0;
  g_controls_given = 0;
  config_reread_section(path, "[GamepadMap]", CFG_GAMEPADMAP, true);
  padmap_add_defaults();
}

// Changes only the table of defaults, so it takes effect at the next keymap_add_defaults. The
// defaults must exist before the edit, or building them later would overwrite it.
void config_use_alternative_hotkeys(void) {
  ensure_defaults();
  g_default_keys[31] = keymap_pack(sc(68), false, false, false);
  g_default_keys[32] = keymap_pack(sc(69), false, false, false);
  g_default_keys[CMD_SAVE_STATE_MENU] = keymap_pack(sc(64), false, false, false);
  g_default_keys[CMD_REWIND] = keymap_pack(sc(65), false, false, false);
  g_config.alternative_hotkeys = 1;
}

void config_default_launcher_key(void) {
  ensure_defaults();
  g_default_keys[CMD_OPEN_LAUNCHER] = keymap_pack('l', false, true, false);
}

void config_default_game_menu_key(void) {
  ensure_defaults();
  g_default_keys[CMD_GAME_MENU] = keymap_pack('m', false, true, false);
}

void config_hotkeys_hook(void) {}

bool config_volume_keys_migrated(void) { return g_config.volume_keys_migrated != 0; }

// Clearing g_defaults_ready makes the next user of the defaults rebuild them, which also discards
// title adjustments. An installed key-name resolver stays in place.
void keymap_reset_all(void) {
  free(g_keys);
  g_keys = nullptr;
  g_key_count = g_key_cap = 0;
  memset(g_buckets, 0, sizeof g_buckets);
  free(g_pads);
  g_pads = nullptr;
  g_pad_count = g_pad_cap = 0;
  memset(g_pad_heads, 0, sizeof g_pad_heads);
  memset(g_row_seen, 0, sizeof g_row_seen);
  g_controls_given = 0;
  g_defaults_ready = false;
}

int keymap_entry_count(void) { return g_key_count; }
