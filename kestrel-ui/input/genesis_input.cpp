// settings.ini player sections.
#include "kestrel-ui/input/genesis_input.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel-ui/input/line_file.h"
#include "kestrel-ui/input/line_reader.h"

namespace {

// Keeps one key and one pad binding per player and control in memory, loaded from the settings
// file and written back one player at a time. The first getter or setter call loads the tables;
// later calls use them whatever path they pass, until a reload or kui_genesis_forget. Loading
// fills in the defaults and then lets the file's lines replace them, so a control the file leaves
// out keeps its default. A setter changes the table first and then rewrites that player's section
// from it.
const char* const kControls[KUI_GENESIS_CONTROLS] = {"Up", "Down", "Left", "Right", "A", "B",
                                                     "C",  "Start", "X",   "Y",     "Z", "Mode"};
// One row for each of the first two players, in the column order of kControls. The other players
// start with key 0.
const int kKeys[2][KUI_GENESIS_CONTROLS] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                            {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};
// Also in kControls order: a control is known only by its index, so the three tables must be
// reordered together.
const int kPadButtons[KUI_GENESIS_CONTROLS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// kind decides how the rest is read: 1 is a button index, 2 an axis index with sign -1 or 1. The
// sign stays 0 for anything but an axis.
struct Pad {
  int kind, index, sign;
};
int g_keys[KUI_GENESIS_PLAYERS][KUI_GENESIS_CONTROLS];
Pad g_pads[KUI_GENESIS_PLAYERS][KUI_GENESIS_CONTROLS];
bool g_loaded = false;

void defaults_for(int p) {
  for (int c = 0; c < KUI_GENESIS_CONTROLS; c++) {
    g_keys[p][c] = p < 2 ? kKeys[p][c] : 0;
    g_pads[p][c] = {1, kPadButtons[c], 0};
  }
}

void defaults() {
  for (int p = 0; p < KUI_GENESIS_PLAYERS; p++) defaults_for(p);
}

// The match is exact and case-sensitive: "Down" gives 1, while "down" gives -1 and read() skips
// its line.
int control_of(const std::string& name) {
  for (int c = 0; c < KUI_GENESIS_CONTROLS; c++)
    if (name == kControls[c]) return c;
  return -1;
}

// The decimal number that starts at `at` of a value, signed or not; 0 when no
// digit follows there (white space in front is not a number's either).
bool number_at(const std::string& value, size_t at) {
  if (at < value.size() && (value[at] == '-' || value[at] == '+')) at++;
  return at < value.size() && isdigit(static_cast<unsigned char>(value[at]));
}
// A number past the 32-bit range gives the nearest end of it, not its low bits.
int number_from(const std::string& value, size_t at) {
  if (!number_at(value, at)) return 0;
  // strtoll stops at the first character that is no digit, so the "3:-" of "axis:3:-" gives 3.
  // 99999999999 is clamped to 2147483647.
  return int(std::clamp<long long>(strtoll(value.c_str() + at, nullptr, 10), INT_MIN, INT_MAX));
}

// The file's state: KUI_FILE_READ, KUI_FILE_MISSING or KUI_FILE_UNREADABLE.
int read(const char* path) {
  if (!path) return KUI_FILE_MISSING;
  int player = -1;
  // Lines, names and values lose leading blanks and tabs and trailing blanks, tabs,
  // line feeds and carriage returns, and nothing else.
  return kui_ini_walk_file(path, 512, " \t", " \t\r\n", [&](const KuiIniLine& l) {
    if (l.section) {
      // A header without its ']' leaves the player unchanged, so the lines below it still count
      // for the section above.
      if (!l.closed) return;
      // Cleared before the name is tested, so that lines under an unrelated section do not land on
      // the previous player.
      player = -1;
      const std::string& name = l.name;
      if (name.size() == 8 && name.compare(0, 7, "input.p") == 0 && name[7] >= '1' && name[7] <= '6')
        player = name[7] - '1';
      return;
    }
    if (player < 0 || !l.has_equals) return;
    const std::string &name = l.key, &value = l.value;
    if (name.compare(0, 4, "key.") == 0) {
      int c = control_of(name.substr(4));
      // A value that is no number stores 0 over the default; only a missing line keeps the
      // default.
      if (c >= 0) g_keys[player][c] = number_from(value, 0);
    } else if (name.compare(0, 4, "pad.") == 0) {
      int c = control_of(name.substr(4));
      if (c < 0) return;
      Pad& pad = g_pads[player][c];
      // Cleared before parsing, so "none" or an unknown form unbinds the control instead of
      // leaving the default in place.
      pad = {0, 0, 0};
      // "button:" and "axis:" need a number after them, signed or not (the writer
      // writes index -1 as "button:-1"); "button:" alone or "button:x" stays unbound.
      if (value.compare(0, 7, "button:") == 0 && number_at(value, 7)) {
        pad = {1, number_from(value, 7), 0};
      } else if (value.compare(0, 5, "axis:") == 0 && number_at(value, 5)) {
        // The sign follows the last colon: "axis:3:-" gives {2, 3, -1}. In "axis:3" the last colon
        // is the one before the number, the character after it is '3', and the sign becomes 1.
        size_t colon = value.rfind(':');
        pad = {2, number_from(value, 5), (colon + 1 < value.size() && value[colon + 1] == '-') ? -1 : 1};
      }
    }
  });
}

void ensure(const char* path) {
  if (!g_loaded) kui_genesis_input_load(path);
}

// Must produce what read() parses: {1, 11, 0} becomes "button:11" and {2, 3, -1} becomes
// "axis:3:-".
std::string pad_value(const Pad& p) {
  char v[32];
  if (p.kind == 1) snprintf(v, sizeof v, "button:%d", p.index);
  else if (p.kind == 2) snprintf(v, sizeof v, "axis:%d:%c", p.index, p.sign < 0 ? '-' : '+');
  else snprintf(v, sizeof v, "none");
  return v;
}

bool in_range(int player, int control) {
  return player >= 0 && player < KUI_GENESIS_PLAYERS && control >= 0 && control < KUI_GENESIS_CONTROLS;
}

}  // namespace

// Replaces both tables, and counts as loaded even when the file is missing or unreadable, so
// ensure() does not try again.
void kui_genesis_input_load(const char* path) {
  defaults();
  if (read(path) == KUI_FILE_UNREADABLE) defaults();  // what was read before a failed read is not used
  g_loaded = true;
}
void kui_genesis_forget() { g_loaded = false; }

int kui_genesis_key_get(const char* path, int player, int control) {
  ensure(path);
  return in_range(player, control) ? g_keys[player][control] : 0;
}

void kui_genesis_pad_get(const char* path, int player, int control, int* kind, int* index, int* sign) {
  ensure(path);
  Pad p = in_range(player, control) ? g_pads[player][control] : Pad{0, 0, 0};
  if (kind) *kind = p.kind;
  if (index) *index = p.index;
  if (sign) *sign = p.sign;
}

// Writes from the tables without loading them, so they must be loaded before the call; the setters
// run ensure() for that.
bool kui_genesis_section_write(const char* path, int player) {
  if (!path || player < 0 || player >= KUI_GENESIS_PLAYERS) return false;
  std::vector<std::string> lines;
  if (!kui_lines_read(path, &lines)) return false;
  for (std::string& l : lines)
    while (!l.empty() && l.back() == '\r') l.pop_back();  // every carriage return before the line's end
  const std::string head = "[input.p" + std::to_string(player + 1) + "]";
  std::vector<std::pair<std::string, std::string>> own;  // name, line
  for (int c = 0; c < KUI_GENESIS_CONTROLS; c++) {
    std::string name = std::string("key.") + kControls[c];
    own.push_back({name, name + " = " + std::to_string(g_keys[player][c])});
  }
  for (int c = 0; c < KUI_GENESIS_CONTROLS; c++) {
    std::string name = std::string("pad.") + kControls[c];
    own.push_back({name, name + " = " + pad_value(g_pads[player][c])});
  }
  auto starts_after_blanks = [](const std::string& l, const std::string& prefix) {
    size_t a = l.find_first_not_of(" \t");
    return a != std::string::npos && l.compare(a, prefix.size(), prefix) == 0;
  };
  size_t at = lines.size();
  for (size_t i = 0; i < lines.size(); i++)
    if (starts_after_blanks(lines[i], head)) {
      at = i;
      break;
    }
  // No section for this player yet: it goes to the end of the file, set off by a blank line unless
  // the file is empty or already ends in one.
  if (at == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(head);
    for (auto& o : own) lines.push_back(o.second);
    return kui_lines_write(path, lines);
  }
  // The end of the section is searched again for every entry, because each insertion moves it.
  for (auto& o : own) {
    size_t end = at + 1;
    while (end < lines.size() && !starts_after_blanks(lines[end], "[")) end++;
    size_t found = end;
    for (size_t i = at + 1; i < end; i++)
      if (kui_line_assigns(lines[i], o.first)) {
        found = i;
        break;
      }
    if (found < end) {
      lines[found] = o.second;
      continue;
    }
    // A new line goes after the section's last non-blank line, ahead of the blank lines before the
    // next header. With the header at 4, text at 5, a blank at 6 and the next header at 7, insert
    // is 6.
    size_t insert = at + 1;
    for (size_t i = at + 1; i < end; i++)
      if (!kui_trim_space(lines[i]).empty()) insert = i + 1;
    lines.insert(lines.begin() + long(insert), o.second);
  }
  return kui_lines_write(path, lines);
}

bool kui_genesis_key_set(const char* path, int player, int control, int code) {
  ensure(path);
  if (!in_range(player, control)) return false;
  // The table changes before the file is written, so after a failed write the new key still
  // applies in memory.
  g_keys[player][control] = code;
  return kui_genesis_section_write(path, player);
}

bool kui_genesis_pad_set(const char* path, int player, int control, int kind, int index, int sign) {
  ensure(path);
  if (!in_range(player, control)) return false;
  // The sign is reduced to -1 or 1 for an axis and 0 otherwise, the same values read() produces.
  g_pads[player][control] = {kind, index, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
  return kui_genesis_section_write(path, player);
}

int kui_genesis_default_key(int player, int control) {
  // The limit is 1, not the player count, because kKeys has only two rows.
  if (player < 0 || player > 1 || control < 0 || control >= KUI_GENESIS_CONTROLS) return 0;
  return kKeys[player][control];
}

bool kui_genesis_player_reset(const char* path, int player) {
  ensure(path);
  if (player < 0 || player >= KUI_GENESIS_PLAYERS) return false;
  defaults_for(player);
  return kui_genesis_section_write(path, player);
}

void kui_genesis_settings_load(const char* path) { kui_genesis_input_load(path); }
int kui_genesis_key_default(int player, int control) { return kui_genesis_default_key(player, control); }
