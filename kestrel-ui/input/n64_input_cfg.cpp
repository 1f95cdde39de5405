// input.cfg.
#include "kestrel-ui/input/n64_input_cfg.h"

#include <SDL3/SDL.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/line_reader.h"
#include "kestrel-ui/input/pad_layouts.h"
#include "lumenforge/base/decimal_text.h"

namespace {

// Holds the N64 bindings of keyboard and pad in one table in memory, read from input.cfg over
// built-in defaults. Getters and setters load the file on first use; after that the table answers,
// and the path matters only for writing. Each change goes into the table and then rewrites the
// whole file from it. The table does not remember which file it came from, so moving to another
// path needs a reload or a forget first. After a failed read no write goes through until the file
// is read again successfully.
const char* const kDevices[KUI_N64_DEVICES] = {"kb", "pad"};
const char* const kInputs[KUI_N64_INPUTS] = {"A",         "B",          "Z",        "START",     "DPAD_UP",
                                             "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",       "R",
                                             "C_UP",      "C_DOWN",     "C_LEFT",   "C_RIGHT",   "STICK_UP",
                                             "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
// The position is the binding kind, 1 to 7, used both to parse a field and to write it.
const char* const kFields[8] = {"", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

struct Binding {
  int kind, value;
};
// Also what the getters give for a device, input or index out of range.
const Binding kNone = {0, -1};
// [device][input][index]
const Binding kDefaults[KUI_N64_DEVICES][KUI_N64_INPUTS][KUI_N64_INDEXES] = {
    {{{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone},
     {{1, 81}, kNone}, {{1, 80}, kNone}, {{1, 79}, kNone}, {{1, 20}, kNone}, {{1, 8}, kNone},
     {{1, 12}, kNone}, {{1, 14}, kNone}, {{1, 13}, kNone}, {{1, 15}, kNone}, {{1, 26}, kNone},
     {{1, 22}, kNone}, {{1, 4}, kNone}, {{1, 7}, kNone}},
    {{{2, 0}, kNone}, {{2, 1}, kNone}, {{3, 4}, {3, 5}}, {{2, 6}, kNone}, {{2, 11}, kNone},
     {{2, 12}, kNone}, {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone}, {{2, 10}, kNone},
     {{4, 3}, kNone}, {{3, 3}, kNone}, {{4, 2}, kNone}, {{3, 2}, kNone}, {{4, 1}, kNone},
     {{3, 1}, kNone}, {{4, 0}, kNone}, {{3, 0}, kNone}},
};
Binding g_binds[KUI_N64_DEVICES][KUI_N64_INPUTS][KUI_N64_INDEXES];
bool g_loaded = false;
bool g_unreadable = false;  // the file exists but could not be read: never replaced

bool in_range(int device, int input, int index) {
  return device >= 0 && device < KUI_N64_DEVICES && input >= 0 && input < KUI_N64_INPUTS && index >= 0 &&
         index < KUI_N64_INDEXES;
}

// A whole decimal number in lo..hi: no blank, no '+', nothing after the digits.
bool parse_number(const std::string& s, long long lo, long long hi, int* out) {
  long long v;
  // The range is checked in long long, before the cast: 4294967296 is refused here, where a 32-bit
  // int could turn it into 0.
  if (!parse_decimal(s.c_str(), &v) || v < lo || v > hi) return false;
  *out = int(v);
  return true;
}

// One line of the file (a line buffer's piece) into binds; malformed lines change nothing.
void read_line(std::string line, Binding binds[KUI_N64_DEVICES][KUI_N64_INPUTS][KUI_N64_INDEXES]) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty() || line[0] == '#') return;
  size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  std::string name = line.substr(0, eq), field = line.substr(eq + 1);
  // The name needs two dots: "kb.A.0" splits into kb, A and 0, while "kb.A" has the same first and
  // last dot and is ignored. Blanks are not trimmed, so " kb.A.0" matches no device.
  size_t first = name.find('.'), last = name.rfind('.');
  if (first == std::string::npos || first == last) return;
  std::string dev = name.substr(0, first), input = name.substr(first + 1, last - first - 1);
  const std::string index_text = name.substr(last + 1);
  int index;
  // Refuses "-0", whose value would be in range. For an empty index text, [0] reads the string's
  // terminator, which is defined.
  if (index_text[0] == '-' || !parse_number(index_text, 0, 1, &index)) return;  // digits alone
  int d = -1, in = -1;
  for (int i = 0; i < KUI_N64_DEVICES; i++)
    if (dev == kDevices[i]) d = i;
  for (int i = 0; i < KUI_N64_INPUTS; i++)
    if (input == kInputs[i]) in = i;
  if (d < 0 || in < 0) return;
  Binding b = kNone;
  if (field != "none") {
    size_t colon = field.find(':');
    if (colon == std::string::npos) return;
    int kind = -1, value;
    // Starts at 1 because entry 0 is the empty string: a field such as ":5" would match it and
    // pass as kind 0.
    for (int k = 1; k < 8; k++)
      if (field.compare(0, colon, kFields[k]) == 0 && strlen(kFields[k]) == colon) kind = k;
    if (kind < 0 || !parse_number(field.substr(colon + 1), INT_MIN, INT_MAX, &value)) return;
    b = {kind, value};
  }
  // "pad.Z.0=axis+:4" stores {3, 4} and clears index 1, whose default was {3, 5}. That second
  // binding is back only if a "pad.Z.1=" line comes later, so a file naming index 0 alone replaces
  // both defaults.
  binds[d][in][index] = b;
  if (index == 0) binds[d][in][1] = kNone;  // an index-1 line must follow its index-0 line
}

void ensure(const char* path) {
  if (!g_loaded) kui_n64_input_cfg_load(path);
}

}  // namespace

void kui_n64_input_cfg_read(const char* path) {
  // Filled with the defaults first, so an input the file does not name keeps its default. The
  // lines go into this copy, and g_binds is replaced in one step at the end.
  Binding binds[KUI_N64_DEVICES][KUI_N64_INPUTS][KUI_N64_INDEXES];
  memcpy(binds, kDefaults, sizeof binds);
  int r = kui_file_buffer_lines((path && *path) ? path : "input.cfg", 256,
                                [&](const std::string& line) { read_line(line, binds); });
  // The lines read before a failed read are kept; only a file that could not
  // be opened leaves the defaults (the reader then gave no line).
  g_unreadable = r == KUI_FILE_UNREADABLE;
  memcpy(g_binds, binds, sizeof g_binds);
}

void kui_n64_input_cfg_load(const char* path) {
  // Once something is loaded the path is not looked at, even if it names another file.
  if (g_loaded) return;
  kui_n64_input_cfg_read(path);
  g_loaded = true;
}
void kui_n64_input_cfg_reload(const char* path) {
  kui_n64_input_cfg_read(path);
  g_loaded = true;
}
// Drops the flag alone: g_binds keeps its contents until the next load, get, store or reset reads
// the file again.
void kui_n64_input_cfg_forget() { g_loaded = false; }

void kui_n64_bind_get(const char* path, int device, int input, int index, int* kind, int* value) {
  ensure(path);
  Binding b = in_range(device, input, index) ? g_binds[device][input][index] : kNone;
  if (kind) *kind = b.kind;
  if (value) *value = b.value;
}

// Reads the constant table, so it needs no path and no earlier load.
void kui_n64_bind_default(int device, int input, int index, int* kind, int* value) {
  Binding b = in_range(device, input, index) ? kDefaults[device][input][index] : kNone;
  if (kind) *kind = b.kind;
  if (value) *value = b.value;
}

// Writes g_binds as it stands and, unlike store and reset, does not load first: the file must have
// been read before this is called.
bool kui_n64_input_cfg_write(const char* path) {
  const char* p = (path && *path) ? path : "input.cfg";
  // After a failed read the table holds defaults or part of the file, and writing it would replace
  // bindings that were never read.
  if (g_unreadable) return false;
  std::string out =
      "# N64 input bindings, managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  // The longest line, "pad.STICK_RIGHT.0=joyaxis+:-2147483648" with its line feed, is 39 bytes.
  char line[96];
  // Index 0 goes out before index 1 of the same input, because read_line clears index 1 when it
  // meets an index-0 line.
  for (int d = 0; d < KUI_N64_DEVICES; d++)
    for (int in = 0; in < KUI_N64_INPUTS; in++)
      for (int i = 0; i < KUI_N64_INDEXES; i++) {
        const Binding& b = g_binds[d][in][i];
        if (b.kind >= 1 && b.kind <= 7)
          snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], kInputs[in], i, kFields[b.kind], b.value);
        else if (b.kind != 0)
          snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevices[d], kInputs[in], i);
        else
          continue;
        out += line;
      }
  return kui_file_rewrite(p, out);
}

// False means either a position out of range, with nothing changed, or a failed write, with the
// new binding still in memory.
bool kui_n64_bind_store(const char* path, int device, int input, int index, int kind, int value) {
  if (!in_range(device, input, index)) return false;
  ensure(path);
  g_binds[device][input][index] = {kind, value};
  return kui_n64_input_cfg_write(path);
}

// Puts back one device's defaults and leaves the other's bindings, though the file is rewritten
// for both.
bool kui_n64_device_reset(const char* path, int device) {
  if (device < 0 || device >= KUI_N64_DEVICES) return false;
  ensure(path);
  memcpy(g_binds[device], kDefaults[device], sizeof g_binds[device]);
  return kui_n64_input_cfg_write(path);
}

void kui_n64_binding_label(int kind, int value, char* out, int capacity) {
  if (!out || capacity <= 0) return;
  static const char* const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",
                                           "Start", "L3", "R3",    "LB",         "RB",         "D-Pad Up",
                                           "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  // Indexed by axis number, one table for each direction: {3, 3} reads "R-Stick Down" and {4, 3}
  // "R-Stick Up". LT and RT have the same label in both.
  static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  size_t cap = size_t(capacity);
  switch (kind) {
    case 1: {
      // SDL gives an empty name for a scancode it has no name for, so that case and values outside
      // 1 to 511 both fall back to the number, as in "Key 600".
      const char* n = (value > 0 && value < 512) ? SDL_GetScancodeName(SDL_Scancode(value)) : nullptr;
      if (n && *n) snprintf(out, cap, "%s", n);
      else snprintf(out, cap, "Key %d", value);
      break;
    }
    case 2: snprintf(out, cap, "%s", (value >= 0 && value < 15) ? kButtons[value] : "Button"); break;
    case 3: snprintf(out, cap, "%s", (value >= 0 && value < 6) ? kPlus[value] : "Axis+"); break;
    case 4: snprintf(out, cap, "%s", (value >= 0 && value < 6) ? kMinus[value] : "Axis-"); break;
    case 5: snprintf(out, cap, "Btn %d", value); break;
    case 6: snprintf(out, cap, "Axis %d+", value); break;
    case 7: snprintf(out, cap, "Axis %d-", value); break;
    default: snprintf(out, cap, "\xe2\x80\x94"); break;
  }
}

void kui_n64_input_ini_path(const char* path, char* out, int capacity) {
  kui_path_beside(path, "input.ini", out, capacity);
}

// Reads the file again on every call, so bindings held in memory that were not saved are lost.
void kui_n64_cfg_load(const char* path) { kui_n64_input_cfg_reload(path); }
void kui_n64_cfg_get(const char* path, int device, int control, int slot, int* kind, int* value) {
  kui_n64_bind_get(path, device, control, slot, kind, value);
}
bool kui_n64_cfg_set(const char* path, int device, int control, int slot, int kind, int value) {
  return kui_n64_bind_store(path, device, control, slot, kind, value);
}
void kui_n64_cfg_default(int device, int control, int slot, int* kind, int* value) {
  kui_n64_bind_default(device, control, slot, kind, value);
}
bool kui_n64_cfg_reset(const char* path, int device) { return kui_n64_device_reset(path, device); }
