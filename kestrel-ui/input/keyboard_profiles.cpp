// Keyboard profiles over a KeyboardProfileSpec, and the profile description of the platforms
// whose keys live in the controller keybinds file.
#include "kestrel-ui/input/keyboard_profiles.h"

#include <SDL3/SDL.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel-ui/input/controller_keybinds.h"
#include "kestrel-ui/input/dualshock_keybinds.h"
#include "kestrel-ui/input/gameboy_keys.h"
#include "kestrel-ui/input/genesis_input.h"
#include "kestrel-ui/input/n64_input_cfg.h"
#include "kestrel-ui/input/nes_keybinds.h"
#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/input/input_model.h"
#include "kestrel-ui/input/key_names.h"
#include "kestrel-ui/input/line_reader.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "lumenforge/base/hashes.h"

namespace {

// Saves, loads, lists and recognises named sets of one player's keyboard keys, stored as small ini
// files in a folder per platform. A KeyboardProfileSpec supplies the callbacks that read, default
// and set the keys of one binding format, and the generic functions move the keys around as a flat
// array of codes. The model-level functions at the end pick the spec and binding file from the
// model's platform, turn the 1-based player into an index and call the generic ones. Shared state
// is a change counter, a cache of the current profile name per player, and two specs that are
// rebuilt in place.
constexpr int kMaxCodes = 64;  // 32 controls x 2 slots
// Part of the cache key for the current profile name: raising it makes the next lookup search the
// folder again. Code that changes profile files or applies a profile must raise it.
uint32_t g_changes = 0;

// The limits here are what keep later steps in bounds: 32 controls x 2 slots fit kMaxCodes, and p
// below 8 fits g_cache. A spec must also have its three key callbacks and its control names.
bool usable(const KeyboardProfileSpec* s, int p) {
  return s && s->platform_id && s->get_key && s->default_key && s->set_player_keys && s->control_names &&
         s->controls >= 1 && s->controls <= 32 && s->slots >= 1 && s->slots <= 2 && p >= 0 &&
         p < std::min(8, int(s->players));
}

int code_count(const KeyboardProfileSpec* s) { return s->controls * s->slots; }

// Codes are laid out control by control with the slots side by side. With two slots, the alternate
// key of control 3 is at 3 * 2 + 1 = 7; with one slot, control 3 is at 3.
void current_codes(const KeyboardProfileSpec* s, const char* file, int p, int* codes) {
  for (int c = 0; c < s->controls; c++)
    for (int k = 0; k < s->slots; k++) codes[c * s->slots + k] = s->get_key(s, file, p, c, k);
}
void default_codes(const KeyboardProfileSpec* s, int p, int* codes) {
  for (int c = 0; c < s->controls; c++)
    for (int k = 0; k < s->slots; k++) codes[c * s->slots + k] = s->default_key(s, p, c, k);
}
// A spec's own test takes precedence; otherwise each slot of each control must equal its default.
bool is_default(const KeyboardProfileSpec* s, const char* file, int p) {
  if (s->player_is_default) return s->player_is_default(s, file, p) != 0;
  int a[kMaxCodes], b[kMaxCodes];
  current_codes(s, file, p, a);
  default_codes(s, p, b);
  return std::equal(a, a + code_count(s), b);
}

// Hashes the keys as they are now, so a key rebound outside the profile functions changes the
// result even though g_changes stays the same.
uint32_t fingerprint(const KeyboardProfileSpec* s, const char* file, int p) {
  uint32_t h = FNV1A32_BASIS;
  for (int c = 0; c < s->controls; c++)
    for (int k = 0; k < s->slots; k++) {
      uint32_t v = uint32_t(s->get_key(s, file, p, c, k));
      // Splitting the code into bytes by shifts makes the hash independent of the machine's byte
      // order.
      uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
      h = fnv1a32_update(h, b, 4);
    }
  return h;
}

// Must not be given the terminating zero, which strchr would find and accept; the caller stops at
// strlen.
bool valid_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) || strchr(" -_.()+", c) != nullptr;
}

bool is_snes(const KeyboardProfileSpec* s) { return s->platform_id && strcmp(s->platform_id, "snes") == 0; }

// Mouse buttons are written for "snes" alone, in step with kui_keyboard_key_parse, which reads
// them for that platform alone. Elsewhere code 513 is written as "None".
const char* key_name(const KeyboardProfileSpec* s, int code) {
  if (code >= KUI_KEY_MOUSE_FIRST && code <= KUI_KEY_MOUSE_LAST)
    return is_snes(s) ? kui_keybind_name_from_code(code) : "None";
  if (code < 1 || code >= 512) return "None";
  return kui_keybind_name_from_code(code);
}

// The section is [player1] whichever player is saved, and kui_keyboard_profile_read falls back to
// that section for the other players. Every control gets a line, so an unbound one reads back as
// unbound and not as its default.
std::string profile_text(const KeyboardProfileSpec* s, const int* codes) {
  char head[512];
  snprintf(head, sizeof head,
           "# %s keyboard profile: one player's keys. The file name is the\n# profile's name. Values are SDL key "
           "names, which name a key by its\n# place on the keyboard; \"None\" leaves an input unbound%s.\n\n"
           "[player1]\n",
           s->platform_id, s->slots == 2 ? "; a second name after a comma is the alternate key" : "");
  std::string out = head;
  for (int c = 0; c < s->controls; c++) {
    char line[256];
    int primary = codes[c * s->slots];
    // An alternate is written only when bound. Primary 0 with alternate 26 gives "None, W", which
    // keeps the alternate in its own slot when read back.
    if (s->slots == 2 && codes[c * 2 + 1] >= 1)
      snprintf(line, sizeof line, "%-9s = %s, %s\n", s->control_names[c], key_name(s, primary),
               key_name(s, codes[c * 2 + 1]));
    else
      snprintf(line, sizeof line, "%-9s = %s\n", s->control_names[c], key_name(s, primary));
    out += line;
  }
  return out;
}

std::string trim(const std::string& t) {
  size_t a = t.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return "";
  size_t b = t.find_last_not_of(" \t\r\n\f\v");
  return t.substr(a, b - a + 1);
}

// The stored name and path of a profile found by name (letter case ignored).
bool find_profile(const char* folder, const char* name, std::string* path) {
  // Goes through the listing instead of testing for a file, so the match ignores letter case on
  // case-sensitive file systems too, and the path carries the stored spelling, not the one asked
  // for.
  char names[KUI_PROFILE_LIST_MAX][KUI_PROFILE_NAME];
  int n = kui_keyboard_profiles_list(folder, names);
  for (int i = 0; i < n; i++)
    if (strcasecmp(names[i], name) == 0) {
      char p[1024];
      if (!kui_keyboard_profile_path(folder, names[i], p, sizeof p)) return false;
      *path = p;
      return true;
    }
  return false;
}

// Creates each parent in turn: "/a/b" makes "/a" and then "/a/b". Starting at 1 skips a leading
// slash. The results of mkdir are ignored because it also fails for a folder that already exists.
void make_folders(const char* folder) {
  size_t n = strlen(folder);
  if (n > 1023) return;
  std::string f(folder);
  for (size_t i = 1; i < n; i++)
    if (f[i] == '/' || f[i] == '\\') mkdir(f.substr(0, i).c_str(), 0755);
  mkdir(folder, 0755);
}

// KUI_PROFILE_DONE when the player's keys are the profile's (a binding file that
// cannot be written stays as it was), KUI_PROFILE_NOT_APPLIED when it held no keys.
int load_from(const KeyboardProfileSpec* s, const char* file, int p, const char* path) {
  if (s->load_profile) return s->load_profile(s, file, p, path) ? KUI_PROFILE_DONE : KUI_PROFILE_NOT_APPLIED;
  int codes[kMaxCodes];
  // The whole profile is read before a key is set, so a file that cannot be used leaves the
  // player's bindings untouched.
  if (!kui_keyboard_profile_read(s, p, path, codes)) return KUI_PROFILE_NOT_APPLIED;
  s->set_player_keys(s, file, p, codes);
  return KUI_PROFILE_DONE;
}

// The current-name cache.
struct CacheEntry {
  bool valid;
  // The value of g_changes when the entry was filled; a different count makes the entry stale.
  uint32_t changes;
  uint32_t fingerprint;
  char platform[24];
  char folder[1024];
  char file[1024];
  char name[KUI_PROFILE_NAME];
};
// One entry per player index, so asking about several players in turn does not evict the others.
CacheEntry g_cache[8];

// ---- the profile description of the platforms on the controller keybinds file

KeyboardProfileSpec g_host_spec;
char g_host_names[32][24];
const char* g_host_name_ptrs[32];
// The platform row the names were last built from, compared by address.
const void* g_host_row = nullptr;
int32_t g_host_ids[32];

// Profile code counts players from 0 and the host key functions from 1; the control index is
// mapped to the platform's control id.
int host_get(const KeyboardProfileSpec* s, const char*, int player, int control, int) {
  return kui_host_key_get(player + 1, s->control_ids[control]);
}
int host_default(const KeyboardProfileSpec* s, int player, int control, int) {
  return kui_host_key_default(player + 1, s->control_ids[control]);
}
// Sets all keys in memory first and then saves the file once.
void host_set(const KeyboardProfileSpec* s, const char*, int player, const int* codes) {
  for (int c = 0; c < s->controls; c++) kui_host_key_set(player + 1, s->control_ids[c], codes[c]);
  kui_host_keybinds_save();
}

// Control names from a platform row: lower-case letters and digits, '_' for
// anything else, "button<n>" where the row has no name. Rebuilt per cached profile description
// when the row changes.
void names_from_row(const KuiInputModel* m, const void** cache, char (*names)[24], const char** ptrs) {
  const KuiInputPlatform* row = m->platform;
  // Rows are told apart by pointer, so a row edited in place would keep its old names.
  if (row == *cache) return;
  *cache = row;
  // All 32 entries are filled even for a shorter row, so each pointer is usable. "C-Up" becomes
  // "c_up", and an unnamed control 5 becomes "button5".
  for (int i = 0; i < 32; i++) {
    const char* name = (row && i < row->control_count && row->controls) ? row->controls[i].name : nullptr;
    if (name && *name) {
      int k = 0;
      // Stops at 23 characters to leave room for the terminator in the 24-byte entry.
      for (; name[k] && k < 23; k++) {
        unsigned char ch = static_cast<unsigned char>(name[k]);
        names[i][k] = isalnum(ch) ? char(tolower(ch)) : '_';
      }
      names[i][k] = 0;
    } else {
      snprintf(names[i], 24, "button%d", i);
    }
    ptrs[i] = names[i];
  }
}

// ---- the specs of the other front ends' formats

const char* const kNesNames[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// The order is the control index passed to the key functions, and the words are the keys of the
// profile file. Reordering them would attach saved keys to other controls.
const char* const kGenesisNames[12] = {"up", "down", "left", "right", "a", "b", "c", "start", "x", "y", "z", "mode"};

int nes_get(const KeyboardProfileSpec*, const char* f, int p, int c, int) { return kui_nes_key_get(f, p, c); }
int nes_default(const KeyboardProfileSpec*, int p, int c, int) { return kui_nes_key_default(p, c); }
void nes_set(const KeyboardProfileSpec* s, const char* f, int p, const int* codes) {
  for (int c = 0; c < s->controls; c++) kui_nes_key_set(f, p, c, codes[c]);
}
int genesis_get(const KeyboardProfileSpec*, const char* f, int p, int c, int) { return kui_genesis_key_get(f, p, c); }
int genesis_default(const KeyboardProfileSpec*, int p, int c, int) { return kui_genesis_key_default(p, c); }
void genesis_set(const KeyboardProfileSpec* s, const char* f, int p, const int* codes) {
  for (int c = 0; c < s->controls; c++) kui_genesis_key_set(f, p, c, codes[c]);
}
// The player index is ignored: this spec has a single player with two slots per control.
int gb_get(const KeyboardProfileSpec*, const char* f, int, int c, int k) { return kui_gb_key_get(f, c, k); }
int gb_default(const KeyboardProfileSpec*, int, int c, int k) { return kui_gb_key_default(c, k); }
void gb_set(const KeyboardProfileSpec* s, const char* f, int, const int* codes) {
  // Everything cleared first, so that the file's one-slot-per-key rule drops no
  // key that is only moving.
  for (int c = 0; c < s->controls; c++)
    for (int k = 0; k < 2; k++) kui_gb_key_set(f, c, k, 0);
  // Zero codes are skipped because the first pass has already cleared those slots.
  for (int c = 0; c < s->controls; c++)
    for (int k = 0; k < 2; k++)
      if (codes[2 * c + k]) kui_gb_key_set(f, c, k, codes[2 * c + k]);
}
// Only kind 1 holds a key code; other kinds and negative values count as unbound, so profiles and
// comparisons see 0 for them.
int n64_key(int kind, int value) { return kind == 1 && value >= 0 ? value : 0; }
int n64_get(const KeyboardProfileSpec*, const char* f, int, int c, int k) {
  int kind, value;
  kui_n64_cfg_get(f, 0, c, k, &kind, &value);
  return n64_key(kind, value);
}
int n64_default(const KeyboardProfileSpec*, int, int c, int k) {
  int kind, value;
  kui_n64_cfg_default(0, c, k, &kind, &value);
  return n64_key(kind, value);
}
void n64_set(const KeyboardProfileSpec* s, const char* f, int, const int* codes) {
  for (int c = 0; c < s->controls; c++)
    for (int k = 0; k < 2; k++) {
      int code = codes[2 * c + k];
      // Unbound is written as kind 0 with value -1, which n64_key turns back into 0.
      kui_n64_cfg_set(f, 0, c, k, code > 0 ? 1 : 0, code > 0 ? code : -1);
    }
}

// Four players, eight controls, one slot. The nulls at the end leave out the optional callbacks,
// so the generic read, write, compare and reset code is used.
const KeyboardProfileSpec kNesSpec = {"nes", nullptr, nullptr, nullptr, 4, 8, 1, kNesNames, nes_get, nes_default,
                                      nes_set, nullptr, nullptr, nullptr, nullptr, nullptr};
// Two players and twelve controls with one slot; the control count must match the length of
// kGenesisNames.
const KeyboardProfileSpec kGenesisSpec = {"genesis", nullptr, nullptr, nullptr, 2, 12, 1, kGenesisNames,
                                          genesis_get, genesis_default, genesis_set, nullptr, nullptr, nullptr,
                                          nullptr, nullptr};
const KeyboardProfileSpec kGbSpec = {"gb", nullptr, nullptr, nullptr, 1, 8, 2, kNesNames, gb_get, gb_default,
                                     gb_set, nullptr, nullptr, nullptr, nullptr, nullptr};
// Differs from kGbSpec in the platform id alone, which is enough to give the two platforms
// separate profile folders.
const KeyboardProfileSpec kGbcSpec = {"gbc", nullptr, nullptr, nullptr, 1, 8, 2, kNesNames, gb_get, gb_default,
                                      gb_set, nullptr, nullptr, nullptr, nullptr, nullptr};
// Not constant like the specs above, because its control names come from the platform row;
// kui_keyboard_profile_spec refills it on each use.
KeyboardProfileSpec g_n64_spec;
char g_n64_names[32][24];
const char* g_n64_name_ptrs[32];
const void* g_n64_row = nullptr;

}  // namespace

uint32_t kui_keyboard_profile_change_count() { return g_changes; }
// For callers that change profile files by other means: cached names are looked up afresh on the
// next request.
void kui_keyboard_profiles_touch() { g_changes++; }

// Returns 0 for a usable name, 1 for an invalid one and 2 for "Default", so a non-zero result
// means refusal. Callers that save or rename pass the number on as their own result.
int kui_keyboard_profile_name_ok(const char* name) {
  if (!name) return 1;
  size_t n = strlen(name);
  if (n < 1 || n > 32) return 1;
  for (size_t i = 0; i < n; i++)
    if (!valid_char(name[i])) return 1;
  if (name[0] == ' ' || name[0] == '.' || name[n - 1] == '.' || name[n - 1] == ' ') return 1;
  // Windows reserves device names whatever the extension, so the part before the first dot is
  // tested: "con.old" and "LPT1" are refused, while "console" and "com10" pass.
  std::string stem(name, strcspn(name, "."));
  for (char& c : stem) c = char(tolower(static_cast<unsigned char>(c)));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return 1;
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && isdigit(stem[3]))
    return 1;
  if (strcasecmp(name, "Default") == 0) return 2;
  return 0;
}

int kui_keyboard_profile_name_check(const char* name) { return kui_keyboard_profile_name_ok(name); }

// Mouse names are accepted for "snes" alone, and lmb, mmb and rmb for no platform. Text that is
// not recognised gives 0, the same as unbound.
int kui_keyboard_key_parse(const KeyboardProfileSpec* spec, const char* text) {
  unsigned aliases = KUI_ALIAS_ALT | ((spec && is_snes(spec)) ? unsigned(KUI_ALIAS_MOUSE) : 0u);
  return kui_key_code_from_alias(text, aliases, 39);
}

// The first source that is set wins: the spec's own variable as it stands, the general variable
// plus the platform id, then XDG_CONFIG_HOME, then HOME with "/.config". Returns 0 with an empty
// out if none is set or the path does not fit. The folder is not created here.
int kui_keyboard_profiles_dir(const KeyboardProfileSpec* spec, char* out, int capacity) {
  if (!out || capacity <= 0) return 0;
  out[0] = 0;
  if (!spec || !spec->platform_id) return 0;
  std::string folder;
  const char* v = spec->folder_variable ? getenv(spec->folder_variable) : nullptr;
  const char* k = getenv("KESTREL_UI_KEYBOARD_PROFILES_DIR");
  if (v && *v) {
    folder = v;
  } else if (k && *k) {
    folder = std::string(k) + "/" + spec->platform_id;
  } else {
    char rel[300];
    if (spec->default_folder) snprintf(rel, sizeof rel, "%s", spec->default_folder);
    else snprintf(rel, sizeof rel, "kestrel-ui/keyboard-profiles/%s", spec->platform_id);
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    if (xdg && *xdg) folder = std::string(xdg) + "/" + rel;
    else if (home && *home) folder = std::string(home) + "/.config/" + rel;
    else return 0;
  }
  if (folder.size() >= size_t(capacity)) return 0;
  memcpy(out, folder.c_str(), folder.size() + 1);
  return 1;
}

// A path that would be cut off is refused and out emptied, so a shortened path never reaches the
// file calls.
int kui_keyboard_profile_path(const char* folder, const char* name, char* out, int capacity) {
  if (!folder || !name || !out || capacity <= 0) return 0;
  int n = snprintf(out, size_t(capacity), "%s%c%s.ini", folder, '/', name);
  if (n < 0 || n >= capacity) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

// names must have room for KUI_PROFILE_LIST_MAX entries. A folder that cannot be opened counts as
// empty.
int kui_keyboard_profiles_list(const char* folder, char (*names)[KUI_PROFILE_NAME]) {
  if (!folder || !*folder || !names) return 0;
  DIR* d = opendir(folder);
  if (!d) return 0;
  std::vector<std::string> found;
  while (struct dirent* e = readdir(d)) {
    if (found.size() >= KUI_PROFILE_LIST_MAX) break;
    size_t n = strlen(e->d_name);
    // The length test comes first so that stepping back four characters stays inside the name; a
    // file called just ".ini" is skipped.
    if (n <= 4 || strcasecmp(e->d_name + n - 4, ".ini") != 0 || n - 4 > 32) continue;
    std::string stem(e->d_name, n - 4);
    // Also drops a file named "Default.ini", since that name stands for the built-in keys.
    if (kui_keyboard_profile_name_ok(stem.c_str()) != 0) continue;
    found.push_back(stem);
  }
  closedir(d);
  // Names that differ only in letter case are ordered by their bytes, "Alpha" before "alpha", so
  // the order does not depend on the directory.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  for (size_t i = 0; i < found.size(); i++) snprintf(names[i], KUI_PROFILE_NAME, "%s", found[i].c_str());
  return int(found.size());
}

// Fills codes and returns 1 only when the file was read and the chosen section set at least one
// known control; on failure codes is left as it was.
int kui_keyboard_profile_read(const KeyboardProfileSpec* s, int p, const char* path, int* codes) {
  if (!s || !codes || !path || s->controls < 1 || s->controls > 32 || s->slots < 1 || s->slots > 2 || p < 0 || p > 7)
    return 0;
  int table[8][kMaxCodes];
  // Each section starts from default keys, so a control the file does not mention keeps its
  // default. Indexes beyond the spec's players borrow those of player 0.
  for (int q = 0; q < 8; q++) default_codes(s, q < s->players ? q : 0, table[q]);
  bool seen[8] = {};
  int set[8] = {};
  int current = -1;
  const int read = kui_ini_walk_file(path, 256, [&](const KuiIniLine& l) {
    if (l.section) {
      const std::string& name = l.name;
      // An unknown section ends the previous one; without this its lines would be added to the
      // last player's keys.
      current = -1;
      if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '8') {
        current = name[6] - '1';
        seen[current] = true;
      }
      return;
    }
    if (current < 0 || !l.has_equals) return;
    int control = -1;
    for (int c = 0; c < s->controls && control < 0; c++)
      if (strcasecmp(l.key.c_str(), s->control_names[c]) == 0) control = c;
    if (control < 0) return;
    size_t comma = l.value.find(',');
    std::string first = trim(l.value.substr(0, comma));
    // For two slots, "up = W, Up" puts 26 at index 0 and 82 at index 1. Without a comma the
    // alternate becomes 0, not its default. A repeated control takes its last line.
    table[current][control * s->slots] = kui_keyboard_key_parse(s, first.c_str());
    if (s->slots == 2)
      table[current][control * 2 + 1] =
          comma == std::string::npos ? 0 : kui_keyboard_key_parse(s, trim(l.value.substr(comma + 1)).c_str());
    set[current]++;
  });
  if (read != KUI_FILE_READ) return 0;
  // The player's own section is preferred, then player 1's. A profile with [player1] alone
  // therefore loads for p = 2 from table[0]. An own section without a known control fails instead
  // of falling back.
  int use = seen[p] ? p : seen[0] ? 0 : -1;
  if (use < 0 || set[use] == 0) return 0;
  memcpy(codes, table[use], sizeof(int) * size_t(code_count(s)));
  return 1;
}

bool kui_keyboard_profile_write_text(const char* path, const std::string& text) {
  FILE* f = fopen(path, "w");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered data may reach the disk only at the close, so a failing fclose counts as a failed
  // write.
  if (fclose(f) != 0) ok = false;
  return ok;
}

// Writes to a temporary file beside the target and renames it over, so a failed save leaves an
// existing profile intact. The keys come from the binding file, not from the caller.
int kui_keyboard_profile_write(const KeyboardProfileSpec* s, const char* folder, const char* name,
                               const char* binding_file, int p, int overwrite) {
  int ok = kui_keyboard_profile_name_ok(name);
  if (ok) return ok;
  if (!usable(s, p) || !folder || !*folder) return KUI_PROFILE_FAILED;
  std::string path;
  // An existing profile is matched without regard to case and keeps its spelling: saving "wasd"
  // over "WASD" with overwrite replaces "WASD" and adds no second file.
  if (find_profile(folder, name, &path)) {
    if (!overwrite) return KUI_PROFILE_EXISTS;
  } else {
    char buf[1024];
    if (!kui_keyboard_profile_path(folder, name, buf, sizeof buf)) return KUI_PROFILE_FAILED;
    path = buf;
    make_folders(folder);
  }
  std::string tmp = path + ".tmp";
  if (tmp.size() > 1031) return KUI_PROFILE_FAILED;
  bool written;
  if (s->write_profile) {
    written = s->write_profile(s, binding_file, p, tmp.c_str()) != 0;
  } else {
    int codes[kMaxCodes];
    current_codes(s, binding_file, p, codes);
    written = kui_keyboard_profile_write_text(tmp.c_str(), profile_text(s, codes));
  }
  // The rename is tried only after a complete write; if either fails the temporary file is
  // removed.
  if (!written || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return KUI_PROFILE_FAILED;
  }
  g_changes++;
  return KUI_PROFILE_DONE;
}

int kui_keyboard_profile_apply(const KeyboardProfileSpec* s, const char* folder, const char* name,
                               const char* binding_file, int p) {
  if (!usable(s, p)) return KUI_PROFILE_FAILED;
  // Tested before the name check, which would refuse "Default" with 2.
  if (name && strcasecmp(name, "Default") == 0) {
    if (s->reset_player_keys) {
      s->reset_player_keys(s, binding_file, p);
    } else {
      int codes[kMaxCodes];
      default_codes(s, p, codes);
      s->set_player_keys(s, binding_file, p, codes);
    }
    g_changes++;
    // The setters report nothing, so success is judged by reading the keys back and comparing them
    // with the defaults.
    return is_default(s, binding_file, p) ? KUI_PROFILE_DONE : KUI_PROFILE_FAILED;
  }
  if (kui_keyboard_profile_name_ok(name)) return KUI_PROFILE_INVALID_NAME;
  std::string path;
  if (!folder || !find_profile(folder, name, &path)) return KUI_PROFILE_MISSING;
  int r = load_from(s, binding_file, p, path.c_str());
  // Raised even when the load failed; the cost is one extra search.
  g_changes++;
  return r;
}

// Loads from a path given directly, so the name rules and the profile folder play no part, and no
// copy is added to the folder.
int kui_keyboard_profile_import_file(const KeyboardProfileSpec* s, const char* path, const char* binding_file,
                                     int p) {
  if (!usable(s, p)) return KUI_PROFILE_FAILED;
  if (!path || !*path) return KUI_PROFILE_MISSING;
  int r = load_from(s, binding_file, p, path);
  g_changes++;
  return r;
}

// "Default" has no file and cannot be renamed; this is tested first so that it gets its own result
// and not that of an invalid name.
int kui_keyboard_profile_rename(const char* folder, const char* old_name, const char* new_name) {
  if (old_name && strcasecmp(old_name, "Default") == 0) return KUI_PROFILE_IS_DEFAULT;
  int r = kui_keyboard_profile_name_ok(new_name);
  if (r) return r;
  if (kui_keyboard_profile_name_ok(old_name)) return KUI_PROFILE_INVALID_NAME;
  std::string old_path, other;
  if (!folder || !find_profile(folder, old_name, &old_path)) return KUI_PROFILE_MISSING;
  // A change of letter case alone, "wasd" to "WASD", would find the profile itself and report a
  // clash, so the search is skipped then.
  if (strcasecmp(old_name, new_name) != 0 && find_profile(folder, new_name, &other)) return KUI_PROFILE_EXISTS;
  char buf[1024];
  if (!kui_keyboard_profile_path(folder, new_name, buf, sizeof buf)) return KUI_PROFILE_FAILED;
  // The same spelling needs no work, and the cached names stay good.
  if (old_path == buf) return KUI_PROFILE_DONE;
  bool ok = rename(old_path.c_str(), buf) == 0;
  g_changes++;
  return ok ? KUI_PROFILE_DONE : KUI_PROFILE_FAILED;
}

int kui_keyboard_profile_delete(const char* folder, const char* name) {
  if (name && strcasecmp(name, "Default") == 0) return KUI_PROFILE_IS_DEFAULT;
  if (kui_keyboard_profile_name_ok(name)) return KUI_PROFILE_INVALID_NAME;
  std::string path;
  if (!folder || !find_profile(folder, name, &path)) return KUI_PROFILE_MISSING;
  bool ok = unlink(path.c_str()) == 0;
  g_changes++;
  return ok ? KUI_PROFILE_DONE : KUI_PROFILE_FAILED;
}

// Finds which profile the player's present keys equal, and returns 1 with its name or 0 with an
// empty out. The keys are hashed on every call, but the folder is searched only when something in
// the cache entry differs.
int kui_keyboard_profile_matching(const KeyboardProfileSpec* s, const char* folder, const char* binding_file,
                                  int p, char* out, int capacity) {
  if (out && capacity > 0) out[0] = 0;
  if (!usable(s, p) || !out || capacity <= 0) return 0;
  if (!folder) folder = "";
  if (!binding_file) binding_file = "";
  uint32_t fp = fingerprint(s, binding_file, p);
  CacheEntry& e = g_cache[p];
  // The stored platform is cut to 23 characters, hence the limited compare. An empty name is a
  // cached answer as well: no profile matched.
  if (e.valid && e.changes == g_changes && e.fingerprint == fp && strncmp(e.platform, s->platform_id, 23) == 0 &&
      strcmp(e.folder, folder) == 0 && strcmp(e.file, binding_file) == 0) {
    snprintf(out, size_t(capacity), "%s", e.name);
    return out[0] != 0;
  }
  std::string found;
  // The defaults are tried first, so they win over a saved profile with the same keys.
  if (is_default(s, binding_file, p)) {
    found = "Default";
  } else {
    char names[KUI_PROFILE_LIST_MAX][KUI_PROFILE_NAME];
    int n = kui_keyboard_profiles_list(folder, names);
    int have[kMaxCodes], want[kMaxCodes];
    current_codes(s, binding_file, p, have);
    // The first match in sorted order wins when several profiles hold the same keys.
    for (int i = 0; i < n && found.empty(); i++) {
      char path[1024];
      if (!kui_keyboard_profile_path(folder, names[i], path, sizeof path)) continue;
      bool match = s->profile_matches
                       ? s->profile_matches(s, binding_file, p, path) != 0
                       : kui_keyboard_profile_read(s, p, path, want) && std::equal(have, have + code_count(s), want);
      if (match) found = names[i];
    }
  }
  e.valid = true;
  e.changes = g_changes;
  e.fingerprint = fp;
  snprintf(e.platform, sizeof e.platform, "%s", s->platform_id);
  snprintf(e.folder, sizeof e.folder, "%s", folder);
  snprintf(e.file, sizeof e.file, "%s", binding_file);
  snprintf(e.name, sizeof e.name, "%s", found.c_str());
  snprintf(out, size_t(capacity), "%s", found.c_str());
  return !found.empty();
}

// ---- model level

const KeyboardProfileSpec* kui_keyboard_profile_spec(const KuiInputModel* m, const char** binding_file) {
  // Cleared before the checks, so a caller that gets no spec also gets a null file.
  if (binding_file) *binding_file = nullptr;
  // Under host-managed input no profiles are offered, whatever the platform.
  if (!m || !m->platform || !m->platform->id || m->host_managed_input) return nullptr;
  auto file = [&](const char* f) {
    if (binding_file) *binding_file = f;
  };
  if (kui_platform_is_keybinds_family(m)) {
    file(kui_platform_keybinds_file());
    return kui_psx_keyboard_profile_spec(m->platform->id);
  }
  if (kui_platform_is_nes(m)) {
    file(kui_platform_keybinds_file());
    return &kNesSpec;
  }
  if (kui_platform_is_genesis(m)) {
    file(kui_platform_settings_file());
    return &kGenesisSpec;
  }
  if (kui_platform_is_gameboy(m)) {
    file(kui_platform_runtime_prefs_file());
    return strcmp(m->platform->id, "gb") == 0 ? &kGbSpec : &kGbcSpec;
  }
  if (kui_platform_is_n64(m)) {
    names_from_row(m, &g_n64_row, g_n64_names, g_n64_name_ptrs);
    // The returned pointer refers to static storage that the next call for this platform fills
    // again, so callers fetch the spec when they need it and do not change it.
    g_n64_spec = KeyboardProfileSpec{"n64", nullptr, nullptr, nullptr, 4, 18, 2, g_n64_name_ptrs, n64_get,
                                     n64_default, n64_set, nullptr, nullptr, nullptr, nullptr, nullptr};
    file(kui_platform_input_cfg_file());
    return &g_n64_spec;
  }
  int listed = 0;
  // Platforms not handled above use the controller keybinds file, with as many controls as both
  // the row and this list have; with none there are no profiles.
  const int* ids = kui_platform_keyboard_controls(m, &listed);
  int n = std::min(int(m->platform->control_count), listed);
  if (n <= 0) return nullptr;
  names_from_row(m, &g_host_row, g_host_names, g_host_name_ptrs);
  // Copied into static storage because the spec keeps the pointer and host_get, host_default and
  // host_set index it later.
  for (int i = 0; i < listed && i < 32; i++) g_host_ids[i] = ids[i];
  g_host_spec = KeyboardProfileSpec{m->platform->id, nullptr, nullptr, g_host_ids, 8, n, 1, g_host_name_ptrs,
                                    host_get, host_default, host_set, nullptr, nullptr, nullptr, nullptr, nullptr};
  if (binding_file) *binding_file = kui_platform_keybinds_file();
  return &g_host_spec;
}

// player is 1-based; at most eight are offered even if a spec names more.
int kui_keyboard_profiles_offered(const KuiInputModel* m, int player) {
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(m, nullptr);
  return s && player >= 1 && player <= std::min(8, int(s->players));
}

// The text is in a static buffer that the next call overwrites, and is empty when there is no spec
// or no folder could be worked out.
const char* kui_keyboard_profiles_dir_current(const KuiInputModel* m) {
  static char folder[1024];
  folder[0] = 0;
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(m, nullptr);
  if (s) kui_keyboard_profiles_dir(s, folder, sizeof folder);
  return folder;
}

// "Default" is entry 0, then the sorted files as far as capacity allows: with room for 5 and 7
// files found, the result is 5.
int kui_keyboard_profiles_list_current(const KuiInputModel* m, char (*names)[KUI_PROFILE_NAME], int capacity) {
  if (!names || capacity <= 0 || !kui_keyboard_profiles_offered(m, 1)) return 0;
  snprintf(names[0], KUI_PROFILE_NAME, "Default");
  char found[KUI_PROFILE_LIST_MAX][KUI_PROFILE_NAME];
  int n = kui_keyboard_profiles_list(kui_keyboard_profiles_dir_current(m), found);
  int count = 1;
  for (int i = 0; i < n && count < capacity; i++) memcpy(names[count++], found[i], KUI_PROFILE_NAME);
  return count;
}

// player is not checked here; 0 becomes index -1, which kui_keyboard_profile_matching refuses with
// 0.
int kui_keyboard_profile_current_name(const KuiInputModel* m, int player, char* out, int capacity) {
  const char* file = nullptr;
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(m, &file);
  if (out && capacity > 0) out[0] = 0;
  if (!s) return 0;
  return kui_keyboard_profile_matching(s, kui_keyboard_profiles_dir_current(m), file, player - 1, out, capacity);
}

// Lets a caller notice changed keys by comparing two results. A missing spec or a bad player gives
// 0.
uint32_t kui_keyboard_profile_fingerprint(const KuiInputModel* m, int player) {
  const char* file = nullptr;
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(m, &file);
  if (!s || player < 1 || player > s->players) return 0;
  return fingerprint(s, file, player - 1);
}

int kui_keyboard_profile_save_as(KuiInputModel* m, int player, const char* name, int overwrite) {
  const char* file = nullptr;
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(m, &file);
  if (!s || player < 1 || player > s->players) return KUI_PROFILE_FAILED;
  return kui_keyboard_profile_write(s, kui_keyboard_profiles_dir_current(m), name, file, player - 1, overwrite);
}

int kui_keyboard_profile_load(KuiInputModel* m, int player, const char* name) {
  const char* file = nullptr;
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(m, &file);
  if (!s) return KUI_PROFILE_FAILED;
  int r = kui_keyboard_profile_apply(s, kui_keyboard_profiles_dir_current(m), name, file, player - 1);
  // Done on failure too, since resetting to the defaults may have changed some keys before the
  // final comparison failed.
  kui_input_refresh_labels(m);
  return r;
}

// Works on files and leaves the bindings alone, so the labels need no refresh. Asking for player 1
// serves to test that the platform has profiles at all.
int kui_keyboard_profile_rename_current(KuiInputModel* m, const char* old_name, const char* new_name) {
  if (!kui_keyboard_profiles_offered(m, 1)) return KUI_PROFILE_FAILED;
  return kui_keyboard_profile_rename(kui_keyboard_profiles_dir_current(m), old_name, new_name);
}

int kui_keyboard_profile_delete_current(KuiInputModel* m, const char* name) {
  if (!kui_keyboard_profiles_offered(m, 1)) return KUI_PROFILE_FAILED;
  return kui_keyboard_profile_delete(kui_keyboard_profiles_dir_current(m), name);
}

// Reduces the result codes to 1 for success and 0 for the rest, unlike kui_keyboard_profile_load,
// which passes them on.
int kui_keyboard_profile_import(KuiInputModel* m, int player, const char* path) {
  const char* file = nullptr;
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(m, &file);
  if (!s) return 0;
  int r = kui_keyboard_profile_import_file(s, path, file, player - 1);
  kui_input_refresh_labels(m);
  return r == KUI_PROFILE_DONE ? 1 : 0;
}
