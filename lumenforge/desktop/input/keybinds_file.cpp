// keybinds.ini reading and writing, and the keyboard/mouse pad words.
#include "lumenforge/desktop/input/keybinds_file.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <string>

#include "kestrel-ui/input/key_names.h"
#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/text_util.h"

namespace {
const char* const kButtonNames[KEYBIND_BUTTONS] = {"a",     "b",      "x",  "y",    "l",    "r",
                                                   "start", "select", "up", "down", "left", "right"};
const uint16_t kButtonBits[KEYBIND_BUTTONS] = {0x100, 0x1,  0x200, 0x2,  0x400, 0x800,
                                               0x8,   0x4,  0x10,  0x20, 0x40,  0x80};
const int32_t kDefaultKeys[KEYBIND_BUTTONS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};

const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";
static_assert(sizeof kHeader - 1 == 497, "keybinds header length");

KeyBindings g_kb;
char g_path[512] = "";
bool g_path_decided = false;
uint32_t g_mouse = 0;
uint32_t g_pad12 = 0;
uint16_t g_pad_extra[8];

void defaults_for(int index) {
  for (int b = 0; b < KEYBIND_BUTTONS; b++) g_kb.players[index].code[b] = index < 2 ? kDefaultKeys[b] : 0;
}

void all_defaults() {
  for (int p = 0; p < 8; p++) defaults_for(p);
  g_kb.present_mask = 0;
}

int player_index(int player) {
  if (player >= 3 && player <= 8) return player - 1;
  return player == 2 ? 1 : 0;
}

// Directory part of a path (with its separator) into out; false when there is none.
bool dir_of(const char* path, char* out, size_t cap) {
  if (!path || !*path) return false;
  const char* slash = strrchr(path, '/');
  if (!slash) return false;
  size_t n = (size_t)(slash - path) + 1;
  if (n + strlen("keybinds.ini") >= cap || n + strlen("keybinds.ini") > 511) return false;
  memcpy(out, path, n);
  out[n] = 0;
  return true;
}

void decide_path(const char* program_path) {
  char dir[512];
  const char* appimage = getenv("APPIMAGE");
  bool ok = false;
  // The launcher's controller page writes keybinds.ini in the working
  // directory: where the program's folder takes no file, the game reads it
  // there too, or the keys the player set would never reach the game.
  if (app_files_stay_in_current_directory()) ok = false;
  else if (appimage && *appimage) ok = dir_of(appimage, dir, sizeof dir);
  else ok = dir_of(program_path, dir, sizeof dir);
  if (ok) {
    size_t n = strlen(dir);
    memcpy(g_path, dir, n);
    memcpy(g_path + n, "keybinds.ini", 13);
  } else
    snprintf(g_path, sizeof g_path, "keybinds.ini");
  g_path_decided = true;
}

char* trim(char* s) {
  while (*s && isspace((unsigned char)*s)) s++;
  size_t n = strlen(s);
  while (n > 0 && isspace((unsigned char)s[n - 1])) s[--n] = 0;
  return s;
}

int code_from_value(const char* value) { return kui_keybinds_code_from_name(value); }

// Section header text (between '[' and ']'): the player index 0..7, or -1.
int section_player(const char* name, size_t len) {
  if (len == 7 && strncmp(name, "player1", 7) == 0) return 0;
  if (len == 7 && strncmp(name, "player2", 7) == 0) return 1;
  if (len == 7 && strncmp(name, "player", 6) == 0 && name[6] >= '3' && name[6] <= '8') return name[6] - '1';
  return -1;
}

// One line of the file (its first 255 characters, as a C string, so a NUL
// byte ends it there); current is the player its section names, or -1.
void parse_line(char* line, int* current) {
  char* s = trim(line);
  if (!*s || *s == '#' || *s == ';') return;
  if (*s == '[') {
    const char* close = strchr(s, ']');
    size_t len = close ? (size_t)(close - s - 1) : strlen(s + 1);
    *current = section_player(s + 1, len);
    if (*current >= 2) g_kb.present_mask |= 1u << (*current - 2);
    return;
  }
  char* eq = strchr(s, '=');
  if (!eq || *current < 0) return;
  *eq = 0;
  char* key = trim(s);
  char* value = trim(eq + 1);
  for (char* p = key; *p; p++) *p = (char)tolower((unsigned char)*p);
  for (int b = 0; b < KEYBIND_BUTTONS; b++)
    if (strcmp(key, kButtonNames[b]) == 0) g_kb.players[*current].code[b] = code_from_value(value);
}

// Reads the file a block at a time, line by line (a line is up to its line
// feed or the end), so a file of any size is read and nothing of it is kept
// but the line at hand. Only a line's first 255 characters are read: read as
// a line of its own, the tail of a long comment or value could bind a key the
// file never binds. False when a read fails.
bool parse_file(int fd) {
  char block[65536 + 1];
  char line[256];
  size_t kept = 0;
  bool open_line = false, first_block = true;
  int current = -1;
  long long got;
  while ((got = file_read_up_to(fd, block, sizeof block - 1)) > 0) {
    block[got] = 0;
    const char* cur = block;
    const char* end = block + got;
    // A byte-order mark (as some editors save) would otherwise spoil the
    // first section's header and drop player 1's keys.
    if (first_block) cur = text_after_bom(block);
    first_block = false;
    while (cur < end) {
      const char* nl = static_cast<const char*>(memchr(cur, '\n', (size_t)(end - cur)));
      const size_t full = (size_t)((nl ? nl : end) - cur);
      const size_t take = full < sizeof line - 1 - kept ? full : sizeof line - 1 - kept;
      memcpy(line + kept, cur, take);
      kept += take;
      open_line = true;
      if (!nl) break;
      line[kept] = 0;
      parse_line(line, &current);
      kept = 0;
      open_line = false;
      cur = nl + 1;
    }
  }
  if (got < 0) return false;
  if (open_line) {
    line[kept] = 0;
    parse_line(line, &current);
  }
  return true;
}

void code_name(int code, char* out, size_t cap) { snprintf(out, cap, "%s", kui_keybind_name_from_code(code)); }

bool any_bound(int index) {
  for (int b = 0; b < KEYBIND_BUTTONS; b++)
    if (g_kb.players[index].code[b]) return true;
  return false;
}

// The user's own file, saved where an open for writing would save it: a
// keybinds.ini that is the user's link is written through it (a link to a file
// not made yet makes that file); a link another user owns is left alone.
bool write_file(const char* path) {
  std::string text = kHeader;
  for (int p = 0; p < 8; p++) {
    if (p >= 2 && !(g_kb.present_mask & (1u << (p - 2))) && !any_bound(p)) continue;
    char line[96];
    snprintf(line, sizeof line, "[player%d]\n", p + 1);
    text += line;
    for (int b = 0; b < KEYBIND_BUTTONS; b++) {
      char name[64];
      code_name(g_kb.players[p].code[b], name, sizeof name);
      snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[b], name);
      text += line;
    }
    text += '\n';
  }
  // A file that cannot be written is skipped silently: the keys in use stay.
  if (!file_publish(path, text.data(), text.size(), FILE_PUBLISH_AS_WRITING_WOULD, nullptr, 0))
    return false;
  printf("[Keybinds] Wrote %s\n", path);
  return true;
}
}  // namespace

void keybinds_load(const char* program_path) {
  decide_path(program_path);
  all_defaults();
  FileReadCheck check;
  const int fd = file_open_checked(g_path, UINT64_MAX, &check);
  if (fd < 0) {
    // Missing: write the defaults. Present but not readable (or not a regular
    // file, which keeps a FIFO or a device from hanging the start): skipped
    // silently, the defaults stay.
    if (check.status == FILE_READ_MISSING) write_file(g_path);
    return;
  }
  const bool read = parse_file(fd);
  close(fd);
  if (!read) {
    // A file whose read fails part way is skipped like one that does not
    // open: the defaults stay, not the half that was read.
    all_defaults();
    return;
  }
  printf("[Keybinds] Loaded %s\n", g_path);
}

void keybinds_save() { write_file(g_path_decided ? g_path : "keybinds.ini"); }
PlayerKeys* keybinds_player(int player) { return &g_kb.players[player_index(player)]; }
int keybinds_button_count() { return KEYBIND_BUTTONS; }
const char* keybinds_button_name(int index) {
  return (index >= 0 && index < KEYBIND_BUTTONS) ? kButtonNames[index] : "?";
}
int keybinds_get(int player, int button) {
  if (button < 0 || button >= KEYBIND_BUTTONS) return 0;
  return keybinds_player(player)->code[button];
}
void keybinds_set(int player, int button, int code) {
  if (button < 0 || button >= KEYBIND_BUTTONS) return;
  keybinds_player(player)->code[button] = code;
}
void keybinds_reset_player(int player) { defaults_for(player_index(player)); }
uint32_t keybinds_present_mask() { return g_kb.present_mask; }

bool key_code_held(const uint8_t* keys, uint32_t mouse_buttons, int code) {
  if (code >= KEYBIND_MOUSE_FIRST && code <= KEYBIND_MOUSE_LAST)
    return (mouse_buttons >> (code - KEYBIND_MOUSE_FIRST)) & 1;
  if (code >= 1 && code <= 511) return keys && keys[code] != 0;
  return false;
}

uint16_t keybinds_pad_bits(const uint8_t* keys, uint32_t mouse_buttons, int player) {
  if (player < 1 || player > 8) return 0;
  const PlayerKeys& k = g_kb.players[player - 1];
  uint16_t bits = 0;
  for (int b = 0; b < KEYBIND_BUTTONS; b++)
    if (key_code_held(keys, mouse_buttons, k.code[b])) bits |= kButtonBits[b];
  return bits;
}
uint16_t keybinds_pad_bits_keyboard(const uint8_t* keys, int player) { return keybinds_pad_bits(keys, 0, player); }
uint16_t keybinds_pad_bits_reversed(const uint8_t* keys, int player) {
  uint16_t in = keybinds_pad_bits_keyboard(keys, player), out = 0;
  for (int i = 0; i < 12; i++)
    if (in & (1u << i)) out |= (uint16_t)(1u << (11 - i));
  return out;
}

uint32_t mouse_buttons_update(uint32_t mask, uint32_t window_id, const SDL_Event* e) {
  if (window_id == 0) return 0;
  if (!e) return mask;
  if (e->type == SDL_EVENT_WINDOW_HIDDEN || e->type == SDL_EVENT_WINDOW_FOCUS_LOST)
    return e->window.windowID == window_id ? 0 : mask;
  if (e->type == SDL_EVENT_MOUSE_BUTTON_DOWN || e->type == SDL_EVENT_MOUSE_BUTTON_UP) {
    const SDL_MouseButtonEvent& b = e->button;
    if (b.windowID != window_id || b.which == SDL_TOUCH_MOUSEID || b.button < 1 || b.button > 5) return mask;
    uint32_t bit = 1u << (b.button - 1);
    return e->type == SDL_EVENT_MOUSE_BUTTON_DOWN ? (mask | bit) : (mask & ~bit);
  }
  return mask;
}
uint32_t keybinds_mouse_buttons() { return g_mouse; }
void keybinds_set_mouse_buttons(uint32_t mask) { g_mouse = mask; }

int player_input_source(int player) {
  if (player < 0 || player > 7) return 0;
  if (config_source_given(player)) return g_config.Source[player];
  // Player 1 with no source named plays on the keyboard (and, when allowed, a
  // gamepad as well): the keyboard is player 1's default source.
  if (player == 0) return 1;
  return g_config.EnableGamepad[player] ? 2 : 0;
}

void keyboard_pads_update(const uint8_t* keys) {
  uint32_t word = 0;
  for (int p = 0; p < 8; p++) {
    uint16_t bits = g_config.Source[p] == 1 ? keybinds_pad_bits(keys, g_mouse, p + 1) : 0;
    if (p < 2)
      word |= (uint32_t)bits << (12 * p);
    else
      g_pad_extra[p] = bits;
  }
  g_pad12 = word;
}
uint32_t keyboard_pad_word() { return g_pad12; }
void keyboard_pad_set(uint32_t bits, bool on) { g_pad12 = on ? (g_pad12 | bits) : (g_pad12 & ~bits); }
uint16_t keyboard_pad_extra(int player) { return (player >= 3 && player <= 8) ? g_pad_extra[player - 1] : 0; }

uint16_t key_pad_bits(int keycode) {
  if (g_config.Source[0] != 1) return 0;
  SDL_Scancode sc = SDL_GetScancodeFromKey((SDL_Keycode)keycode, nullptr);
  if (sc == SDL_SCANCODE_UNKNOWN) return 0;
  uint16_t bits = 0;
  for (int b = 0; b < KEYBIND_BUTTONS; b++)
    if (g_kb.players[0].code[b] == (int)sc) bits |= kButtonBits[b];
  return bits;
}
