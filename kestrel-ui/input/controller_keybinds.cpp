// keybinds.ini: reader, writer and the launcher's adapters.
#include "kestrel-ui/input/controller_keybinds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/input/key_names.h"
#include "kestrel-ui/input/line_reader.h"

namespace {

// The position in this table is the button number used throughout: kDefaults follows the same
// order, and its first twelve entries line up with kPadBits. The names are also the file's keys,
// in lower case because parse_piece lowers what it reads before comparing.
const char* const kButtonNames[KUI_KEYBINDS_BUTTONS] = {"a",    "b",    "x",    "y",     "l",  "r",
                                                        "start", "select", "up", "down", "left", "right",
                                                        "l2",   "r2",   "l3",   "r3"};
// Code 0 means unbound, so l3 and r3 start without a key. These defaults are for players 1 and 2
// only; set_defaults gives the others 0 throughout.
const int32_t kDefaults[KUI_KEYBINDS_BUTTONS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";
// sizeof counts the terminating NUL, hence the minus 1.
static_assert(sizeof kHeader - 1 == KUI_KEYBINDS_HEADER_BYTES, "keybinds header length");

// Pad word bit of each button (l2..r3 have none).
const uint16_t kPadBits[12] = {0x008, 0x800, 0x004, 0x400, 0x002, 0x001,
                               0x100, 0x200, 0x080, 0x040, 0x020, 0x010};

ControllerKeyRecord g_keys[KUI_KEYBINDS_PLAYERS];
// Bit n is set when the loaded file has a section for player n + 3: [player3] sets bit 0,
// [player8] bit 5.
uint32_t g_mask = 0;
// Empty means no path was chosen, and kui_keybinds_path then falls back to keybinds.ini in the
// working directory.
char g_path[4096] = "";
// False only after a host path that was too long, so that a save does not land in the fallback
// file instead.
bool g_save = true;
bool g_unreadable = false;  // the file exists but could not be read: never replaced

void set_defaults() {
  for (int p = 0; p < KUI_KEYBINDS_PLAYERS; p++)
    for (int b = 0; b < KUI_KEYBINDS_BUTTONS; b++) g_keys[p].code[b] = p < 2 ? kDefaults[b] : 0;
}

// Fills the keys during static initialisation, so a lookup before any load already finds the
// defaults.
struct Init {
  Init() { set_defaults(); }
} g_init;

// Players count from 1 outside and from 0 in g_keys. A number outside 1 to 8 is taken as player 1,
// not refused.
int index_of(int player) { return (player >= 1 && player <= 8) ? player - 1 : 0; }

// Section name to a player index 0..7, -1 for any other section.
int section_player(const char* name, size_t len) {
  // The match is exact and case-sensitive: "player3" gives 2, while "Player3", "player9" and
  // "player10" give -1.
  if (len == 7 && strncmp(name, "player", 6) == 0 && name[6] >= '1' && name[6] <= '8') return name[6] - '1';
  return -1;
}

// One piece of the file as its 256-byte line buffer reads it; current is the
// player whose section it is in (-1 for none). A byte-order mark is the file's
// only (the load skips it before the first line): on any later line it is
// text, and a line it starts is no section head.
void parse_piece(const std::string& piece, int* current) {
  kui_ini_walk(piece, 256, [&](const KuiIniLine& l) {
    if (l.section) {
      *current = section_player(l.name.c_str(), l.name.size());
      // The section alone is enough, even with nothing bound in it, so that a rewrite keeps it.
      if (*current >= 2) g_mask |= 1u << (*current - 2);
      return;
    }
    if (!l.has_equals || *current < 0) return;
    std::string key = l.key;
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // be.
    for (char& c : key) c = char(tolower(static_cast<unsigned char>(c)));
    for (int b = 0; b < KUI_KEYBINDS_BUTTONS; b++)
      if (key == kButtonNames[b]) {
        // A button named twice in a section keeps the last value; one not named keeps the code it
        // had before the load.
        g_keys[*current].code[b] = kui_keybinds_code_from_name(l.value.c_str());
        break;
      }
  });
}

bool any_bound(int p) {
  for (int b = 0; b < KUI_KEYBINDS_BUTTONS; b++)
    if (g_keys[p].code[b]) return true;
  return false;
}

}  // namespace

void kui_keybinds_reset_state() {
  set_defaults();
  g_mask = 0;
  g_path[0] = 0;
  g_save = true;
  g_unreadable = false;
}

void kui_keybinds_use_path_beside(const char* path) {
  const char* name = "keybinds.ini";
  const char* slash = nullptr;
  if (path)
    for (const char* p = path; *p; p++)
      if (*p == '/' || *p == '\\') slash = p;
  // The length includes the separator: for "/games/rom.sfc" it is 7, giving "/games/keybinds.ini".
  // Without a separator it is 0 and the bare name is used.
  size_t dir = slash ? size_t(slash - path) + 1 : 0;
  // The strict comparison leaves room for the NUL. A folder too long to fit also falls back to the
  // bare name.
  if (dir && dir + strlen(name) < sizeof g_path) {
    memcpy(g_path, path, dir);
    strcpy(g_path + dir, name);
  } else {
    strcpy(g_path, name);
  }
  g_save = true;
  kui_keybinds_load();
}

void kui_keybinds_set_host_path(const char* path) {
  if (!path || !*path) {
    kui_keybinds_use_path_beside(nullptr);
    return;
  }
  // 4095 characters plus the NUL fill g_path exactly. A longer path leaves the keys in memory as
  // they are and turns saving off until a path is accepted or the state is reset.
  if (strlen(path) > 4095) {
    g_path[0] = 0;
    g_save = false;
    fprintf(stderr, "[Keybinds] Host keyboard-bind path is too long\n");
    return;
  }
  strcpy(g_path, path);
  g_save = true;
  kui_keybinds_load();
}

// Lays the file over the keys in memory without restoring defaults first; only the section mask
// starts afresh.
void kui_keybinds_load() {
  g_mask = 0;
  const char* path = kui_keybinds_path();
  std::string why;
  int current = -1;
  bool first = true;
  int r = kui_file_buffer_lines(
      path, 256,
      [&](const std::string& piece) {
        // The game's own reader of this file skips a byte-order mark before the
        // first line, so the launcher does too: both read the same keys.
        parse_piece(first ? text_after_bom(piece.c_str()) : piece, &current);
        first = false;
      },
      &why);
  // Must be set before the write below, which consults it; each load decides it anew.
  g_unreadable = r == KUI_FILE_UNREADABLE;
  // A missing file is created from the keys now in memory.
  if (r == KUI_FILE_MISSING) {
    kui_keybinds_write(path);
    return;
  }
  if (r != KUI_FILE_READ) {
    fprintf(stderr, "[Keybinds] Cannot read %s; keeping it as it is\n", path);
    fprintf(stderr, "[Keybinds] %s: %s\n", path, why.c_str());
    return;
  }
  printf("[Keybinds] Loaded %s\n", path);
}

bool kui_keybinds_write(const char* path) {
  if (!path || !*path) return false;
  // The guard covers only the current path, compared as text; writing to another path still goes
  // ahead.
  if (g_unreadable && strcmp(path, kui_keybinds_path()) == 0) {
    fprintf(stderr, "[Keybinds] %s could not be read; not replacing it\n", path);
    return false;
  }
  std::string out(kHeader);
  char line[128];
  for (int p = 0; p < KUI_KEYBINDS_PLAYERS; p++) {
    // Players 1 and 2 are always written. A later one needs a section in the loaded file or at
    // least one bound key: player 5 has p = 4 and is looked up in bit 2.
    if (p >= 2 && !(g_mask & (1u << (p - 2))) && !any_bound(p)) continue;
    snprintf(line, sizeof line, "[player%d]\n", p + 1);
    out += line;
    for (int b = 0; b < KUI_KEYBINDS_BUTTONS; b++) {
      snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[b], kui_keybind_name_from_code(g_keys[p].code[b]));
      out += line;
    }
    out += '\n';
  }
  if (!kui_file_rewrite(path, out)) return false;  // not saved
  printf("[Keybinds] Wrote %s\n", path);
  return true;
}

bool kui_keybinds_save() {
  if (!g_save) return false;
  return kui_keybinds_write(kui_keybinds_path());
}

const char* kui_keybinds_path() { return g_path[0] ? g_path : "keybinds.ini"; }

// An unknown button gives 0, the same answer as an unbound one.
int kui_keybinds_get(int player, int button) {
  if (button < 0 || button >= KUI_KEYBINDS_BUTTONS) return 0;
  return g_keys[index_of(player)].code[button];
}

// Changes memory only, until a save. The code is stored unchecked; kui_keybinds_buttons_from_keys
// tests it before use.
void kui_keybinds_set(int player, int button, int code) {
  if (button < 0 || button >= KUI_KEYBINDS_BUTTONS) return;
  g_keys[index_of(player)].code[button] = code;
}

int kui_keybinds_default(int player, int button) {
  if (button < 0 || button >= KUI_KEYBINDS_BUTTONS) return 0;
  return index_of(player) < 2 ? kDefaults[button] : 0;
}

// Leaves g_mask alone, so a player from 3 up whose section was in the file is still written, with
// every button unbound.
void kui_keybinds_reset_player(int player) {
  int p = index_of(player);
  for (int b = 0; b < KUI_KEYBINDS_BUTTONS; b++) g_keys[p].code[b] = p < 2 ? kDefaults[b] : 0;
}

// This is the live array, not a copy: writes through it take effect at once and bypass the range
// checks of kui_keybinds_set.
ControllerKeyRecord* kui_keybinds_records() { return g_keys; }
int kui_keybinds_button_count() { return KUI_KEYBINDS_BUTTONS; }
const char* kui_keybinds_button_name(int button) {
  return (button >= 0 && button < KUI_KEYBINDS_BUTTONS) ? kButtonNames[button] : "?";
}
uint32_t kui_keybinds_extra_player_mask() { return g_mask; }

// Builds the pad word from a key-state array indexed by key code. With the keys of a and start
// held, the result is 0x008 | 0x100 = 0x108.
uint16_t kui_keybinds_buttons_from_keys(const uint8_t* keys, int player) {
  if (!keys) return 0;
  const ControllerKeyRecord& r = g_keys[index_of(player)];
  uint16_t bits = 0;
  for (int b = 0; b < 12; b++) {
    int code = r.code[b];
    // The validity test has to come first, since the code is used as an index into keys.
    if (kui_key_code_valid(code) && keys[code]) bits |= kPadBits[b];
  }
  return bits;
}

// Opening also loads, and so creates the file when it is missing.
void kui_host_keybinds_open(const char* path) { kui_keybinds_set_host_path(path); }
int kui_host_key_get(int player, int control) { return kui_keybinds_get(player, control); }
void kui_host_key_set(int player, int control, int code) { kui_keybinds_set(player, control, code); }
int kui_host_key_default(int player, int control) { return kui_keybinds_default(player, control); }
void kui_host_keys_reset(int player) { kui_keybinds_reset_player(player); }
bool kui_host_keybinds_save() { return kui_keybinds_save(); }
