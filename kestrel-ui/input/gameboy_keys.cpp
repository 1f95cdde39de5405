// runtime_prefs.ini keyboard slots.
#include "kestrel-ui/input/gameboy_keys.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel-ui/input/line_file.h"
#include "kestrel-ui/input/line_reader.h"
#include "lumenforge/base/decimal_text.h"

namespace {

// Keeps two keys for each of eight controls in one table, g_format, and mirrors it to named lines
// of a prefs file. The first access loads: the defaults go in, the file's lines go over them, and
// a key held twice is cut to one slot. Later calls work on that table, whatever path they bring,
// until it is forgotten or loaded again. A change goes to the table first and then to the file;
// with a null path it stays in memory. A slot of 0 holds no key.
const char* const kControls[KUI_GB_CONTROLS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow kControls, columns the slots; the second slot of start is 0, no key. No key occurs
// twice, so the defaults alone pass resolve_duplicates unchanged.
const int kDefaults[KUI_GB_CONTROLS][KUI_GB_SLOTS] = {{82, 26}, {81, 22}, {80, 4},  {79, 7},
                                                      {29, 13}, {27, 14}, {40, 0}, {42, 229}};
// The keyboard slot format's state: every control's two slots, and whether
// the file was read.
struct KeyboardSlotFormat {
  int keys[KUI_GB_CONTROLS][KUI_GB_SLOTS];
  bool loaded;
};
KeyboardSlotFormat g_format = {};

// Control 4, slot 1 gives "keyboard.a.1".
std::string line_name(int c, int s) { return "keyboard." + std::string(kControls[c]) + "." + std::to_string(s); }

void read(const char* path) {
  if (!path) return;
  kui_file_buffer_lines(path, 256, [](const std::string& raw) {
    size_t a = raw.find_first_not_of(" \t");
    if (a == std::string::npos || raw[a] == '#' || raw[a] == ';') return;
    size_t eq = raw.find('=', a);
    if (eq == std::string::npos) return;
    // The name loses trailing white space; the value leading blanks and tabs and
    // trailing white space.
    std::string name = raw.substr(a, eq - a);
    while (!name.empty() && isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    size_t v = raw.find_first_not_of(" \t", eq + 1);
    std::string value = v == std::string::npos ? "" : raw.substr(v);
    while (!value.empty() && isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    for (int c = 0; c < KUI_GB_CONTROLS; c++)
      for (int s = 0; s < KUI_GB_SLOTS; s++) {
        if (name != line_name(c, s)) continue;
        // The decimal number after "key:", as the runtime wrote it: no range
        // check; anything else after it sets nothing.
        long long code = 0;
        if (value.compare(0, 4, "key:") == 0) {
          // "key:26" stores 26 and "key:0" empties the slot; a number that does not fit an int
          // leaves the slot as it was.
          if (parse_decimal(value.c_str() + 4, &code) && code >= INT_MIN && code <= INT_MAX) g_format.keys[c][s] = int(code);
        } else if (value == "none") {
          g_format.keys[c][s] = 0;
        }
      }
  });
}

// Keeps each key in one slot: a changed slot over one holding its default, then
// the lower slot number, then the lower control.
void resolve_duplicates() {
  for (int c = 0; c < KUI_GB_CONTROLS; c++)
    for (int s = 0; s < KUI_GB_SLOTS; s++) {
      int k = g_format.keys[c][s];
      if (!k) continue;
      int best_c = -1, best_s = -1;
      for (int ss = 0; ss < KUI_GB_SLOTS; ss++)
        for (int cc = 0; cc < KUI_GB_CONTROLS; cc++) {
          if (g_format.keys[cc][ss] != k) continue;
          // With "keyboard.a.0=key:82" in the file, 82 sits in up's slot 0 as its default and in
          // a's slot 0 as a change: a keeps it and up's slot becomes 0.
          bool changed = k != kDefaults[cc][ss];
          bool best_changed = best_c >= 0 && k != kDefaults[best_c][best_s];
          if (best_c < 0 || (changed && !best_changed)) {
            best_c = cc;
            best_s = ss;
          }
        }
      for (int cc = 0; cc < KUI_GB_CONTROLS; cc++)
        for (int ss = 0; ss < KUI_GB_SLOTS; ss++)
          if (g_format.keys[cc][ss] == k && (cc != best_c || ss != best_s)) g_format.keys[cc][ss] = 0;
    }
}

void ensure(const char* path) {
  if (!g_format.loaded) kui_gb_keys_load(path);
}

}  // namespace

void kui_gb_keys_load(const char* path) {
  memcpy(g_format.keys, kDefaults, sizeof g_format.keys);
  read(path);
  // Runs once the whole file is in, since a later line may still move a key out of a slot where it
  // seemed to be a duplicate.
  resolve_duplicates();
  g_format.loaded = true;
}

// The keys stay in the table; the next call through ensure loads them anew from the path it was
// given.
void kui_gb_keys_forget() { g_format.loaded = false; }

int kui_gb_key_get(const char* path, int control, int slot) {
  ensure(path);
  if (control < 0 || control >= KUI_GB_CONTROLS || slot < 0 || slot >= KUI_GB_SLOTS) return 0;
  return g_format.keys[control][slot];
}
int kui_gb_key_get_primary(const char* path, int control) { return kui_gb_key_get(path, control, 0); }

// Writes the table as it stands and does not load it, so a caller loads first. A line that assigns
// a slot is replaced in place, a slot without one gets a line at the end, and other lines pass
// through.
bool kui_gb_keys_write(const char* path) {
  if (!path) return false;
  std::vector<std::string> lines;
  if (!kui_lines_read(path, &lines)) return false;
  for (int c = 0; c < KUI_GB_CONTROLS; c++)
    for (int s = 0; s < KUI_GB_SLOTS; s++) {
      std::string name = line_name(c, s);
      std::string line = name + "=" + (g_format.keys[c][s] ? "key:" + std::to_string(g_format.keys[c][s]) : std::string("none"));
      bool replaced = false;
      for (std::string& l : lines)
        if (kui_line_assigns(l, name)) {
          l = line;
          replaced = true;
          break;
        }
      if (!replaced) lines.push_back(line);
    }
  return kui_lines_write(path, lines);
}

bool kui_gb_key_set(const char* path, int control, int slot, int code) {
  if (control < 0 || control >= KUI_GB_CONTROLS || slot < 0 || slot >= KUI_GB_SLOTS || code > 511) return false;
  ensure(path);
  // Code 0 skips the sweep, as many slots may be empty at once. The sweep also clears the target
  // slot if the key was already there, so the store has to come after it.
  if (code)
    for (int c = 0; c < KUI_GB_CONTROLS; c++)
      for (int s = 0; s < KUI_GB_SLOTS; s++)
        if (g_format.keys[c][s] == code) g_format.keys[c][s] = 0;
  g_format.keys[control][slot] = code;
  // When the write fails the answer is false, but the table keeps the new key.
  return path ? kui_gb_keys_write(path) : true;
}
bool kui_gb_key_set_primary(const char* path, int control, int code) { return kui_gb_key_set(path, control, 0, code); }

int kui_gb_default_key(int control, int slot) {
  if (control < 0 || control >= KUI_GB_CONTROLS || slot < 0 || slot >= KUI_GB_SLOTS) return 0;
  return kDefaults[control][slot];
}

bool kui_gb_keys_reset(const char* path) {
  // Marks the table as loaded; otherwise the next get would load the file over the defaults set
  // here.
  ensure(path);
  memcpy(g_format.keys, kDefaults, sizeof g_format.keys);
  return path ? kui_gb_keys_write(path) : true;
}

void kui_gb_prefs_load(const char* path) { kui_gb_keys_load(path); }
int kui_gb_key_default(int control, int slot) { return kui_gb_default_key(control, slot); }
