// The NES keybinds file.
#include "kestrel-ui/input/nes_keybinds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/input/key_names.h"
#include "kestrel-ui/input/line_file.h"
#include "kestrel-ui/input/line_reader.h"

namespace {

// Keeps key codes and the mouse and crosshair switches in file-wide arrays and flags, mirrored by
// an ini file that holds key names instead of codes. Loading puts the defaults in first and lets
// the file's lines overwrite them; getters trigger that load on first use through ensure(). A
// setter changes the value in memory and then the matching line in the file, so the two stay in
// step without writing the whole text again. The full text is written just once, when the file is
// missing. The last functions forward to the ones above them under other names.
const char* const kControls[KUI_NES_CONTROLS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kKeys[2][KUI_NES_CONTROLS] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
const char* const kCamera[KUI_NES_CAMERA_KEYS] = {"look_up",  "look_down",      "look_left",     "look_right",
                                                   "roll_left", "roll_right",    "zoom_in",       "zoom_out",
                                                   "sprite_smaller", "sprite_larger", "reset", "toggle"};
const int kCameraKeys[KUI_NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
const int kFileOrder[KUI_NES_CONTROLS] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right

int g_keys[KUI_NES_PLAYERS][KUI_NES_CONTROLS];
int g_camera[KUI_NES_CAMERA_KEYS];
// Marks the camera keys that had a line in the file, so that loading can add lines for the others.
bool g_camera_present[KUI_NES_CAMERA_KEYS];
bool g_mouse = true, g_crosshair = true, g_loaded = false;

void defaults() {
  // Players 3 and 4 have no default keys: their entries become 0, while the first two copy kKeys.
  for (int p = 0; p < KUI_NES_PLAYERS; p++)
    for (int c = 0; c < KUI_NES_CONTROLS; c++) g_keys[p][c] = p < 2 ? kKeys[p][c] : 0;
  memcpy(g_camera, kCameraKeys, sizeof g_camera);
  memset(g_camera_present, 0, sizeof g_camera_present);
  g_mouse = g_crosshair = true;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string new_file_text() {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  // Runs after defaults() while loading, so the names written here are the default ones. Sections
  // appear for two players, although read() also takes [player3] and [player4].
  for (int p = 0; p < 2; p++) {
    t += "[player" + std::to_string(p + 1) + "]\n";
    for (int k : kFileOrder) t += std::string(kControls[k]) + " = " + kui_nes_name_from_code(g_keys[p][k]) + "\n";
    t += "\n";
  }
  t += "[zapper]\n"
       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  t += std::string("mouse = ") + (g_mouse ? "true" : "false") + "\n";
  t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  t += std::string("crosshair = ") + (g_crosshair ? "true" : "false") + "\n\n";
  t += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int i = 0; i < KUI_NES_CAMERA_KEYS; i++)
    t += std::string(kCamera[i]) + " = " + kui_nes_name_from_code(g_camera[i]) + "\n";
  t += "\n"
       "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
       "\n";
  // These sections are plain text for this module: read() matches no "gamepad" head, so their
  // lines are skipped and no variable here follows them.
  for (int p = 1; p <= 2; p++)
    t += "[gamepad" + std::to_string(p) +
         "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
         "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  return t;
}

// The file's state: KUI_FILE_READ, KUI_FILE_MISSING or KUI_FILE_UNREADABLE.
int read(const char* path) {
  enum { NONE, PLAYER, ZAPPER, CAMERA } section = NONE;
  int player = 0;
  return kui_ini_walk_file(path, 256, [&](const KuiIniLine& l) {
    if (l.section) {
      const std::string& name = l.name;
      // Cleared first, so the lines under an unknown head are ignored instead of falling into the
      // section before it.
      section = NONE;
      // Seven characters with a last digit of 1 to 4: "player3" gives index 2, while "player5" and
      // "player12" are ignored.
      if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
        section = PLAYER;
        player = name[6] - '1';
      } else if (name == "zapper") {
        section = ZAPPER;
      } else if (name == "camera") {
        section = CAMERA;
      }
      return;
    }
    if (!l.has_equals || section == NONE) return;
    std::string name = lower(l.key);
    const std::string& value = l.value;
    if (section == PLAYER) {
      // A key that appears twice takes its last value, as each matching line overwrites the entry.
      for (int c = 0; c < KUI_NES_CONTROLS; c++)
        if (name == kControls[c]) g_keys[player][c] = kui_nes_code_from_name(value.c_str());
    } else if (section == CAMERA) {
      for (int i = 0; i < KUI_NES_CAMERA_KEYS; i++)
        if (name == kCamera[i]) {
          g_camera[i] = kui_nes_code_from_name(value.c_str());
          g_camera_present[i] = true;
        }
    } else {
      // Only "true", "1" and "yes" in any letter case switch an option on; every other text, an
      // empty value included, switches it off.
      std::string v = lower(value.substr(0, 15));
      bool on = v == "true" || v == "1" || v == "yes";
      if (name == "mouse") g_mouse = on;
      else if (name == "crosshair") g_crosshair = on;
    }
  });
}

// The flag does not record which path was loaded: a later call with another path still uses the
// values in memory until kui_nes_keybinds_load() runs for it.
void ensure(const char* path) {
  if (!g_loaded) kui_nes_keybinds_load(path);
}

// Writes what g_keys holds, so the caller stores the new code there first.
bool write_key(const char* path, int player, int control) {
  std::string section = "player" + std::to_string(player + 1);
  return kui_input_write_ini_value(path, section.c_str(), kControls[control],
                                   kui_nes_name_from_code(g_keys[player][control]));
}

}  // namespace

void kui_nes_keybinds_load(const char* path) {
  defaults();
  // Set before reading, so a missing or unreadable file counts as loaded too and getters do not
  // try it again on every call.
  g_loaded = true;
  int r = read(path);
  if (r == KUI_FILE_MISSING) {
    kui_file_rewrite(path, new_file_text());
    return;
  }
  if (r != KUI_FILE_READ) {
    defaults();  // what was read before a failed read is not used
    return;
  }
  // Files without some camera keys get a line for each absent one. The value in memory needs no
  // change, since defaults() has already set it.
  for (int i = 0; i < KUI_NES_CAMERA_KEYS; i++)
    if (!g_camera_present[i]) kui_input_write_ini_value(path, "camera", kCamera[i], kui_nes_name_from_code(kCameraKeys[i]));
}

void kui_nes_keybinds_forget() { g_loaded = false; }

int kui_nes_key_get(const char* path, int player, int control) {
  ensure(path);
  if (player < 0 || player >= KUI_NES_PLAYERS || control < 0 || control >= KUI_NES_CONTROLS) return 0;
  return g_keys[player][control];
}

bool kui_nes_key_set(const char* path, int player, int control, int code) {
  // Checked before ensure(), so a bad index neither loads nor creates the file. The getter loads
  // first and checks afterwards.
  if (player < 0 || player >= KUI_NES_PLAYERS || control < 0 || control >= KUI_NES_CONTROLS) return false;
  ensure(path);
  // The new code stays in memory even when writing fails; the result reports the write alone.
  g_keys[player][control] = code;
  return write_key(path, player, control);
}

int kui_nes_default_key(int player, int control) {
  // Only players 0 and 1 have a row in kKeys; 0 for the others agrees with defaults().
  if (player < 0 || player > 1 || control < 0 || control >= KUI_NES_CONTROLS) return 0;
  return kKeys[player][control];
}

// Resetting a player does not load the file: it sets its own lines in place.
bool kui_nes_player_reset(const char* path, int player) {
  if (player < 0 || player >= KUI_NES_PLAYERS) return false;
  bool ok = true;
  for (int c = 0; c < KUI_NES_CONTROLS; c++) {
    g_keys[player][c] = player < 2 ? kKeys[player][c] : 0;
    // The write stands left of && so that it runs for every control even after one has failed;
    // swapping the operands would stop at the first failure.
    ok = write_key(path, player, c) && ok;
  }
  return ok;
}

void kui_nes_zapper_get(const char* path, bool* mouse, bool* crosshair) {
  ensure(path);
  if (mouse) *mouse = g_mouse;
  if (crosshair) *crosshair = g_crosshair;
}

// Storing the light-gun switches does not load the file either.
bool kui_nes_zapper_store(const char* path, bool mouse, bool crosshair) {
  g_mouse = mouse;
  g_crosshair = crosshair;
  bool ok = kui_input_write_ini_value(path, "zapper", "mouse", mouse ? "true" : "false");
  // The second write also comes before the test of ok, so both lines are attempted. g_loaded stays
  // as it was: if nothing was loaded yet, the next getter reads the file and replaces these values
  // with its lines.
  return kui_input_write_ini_value(path, "zapper", "crosshair", crosshair ? "true" : "false") && ok;
}

int kui_nes_camera_key_get(const char* path, int index) {
  ensure(path);
  return index >= 0 && index < KUI_NES_CAMERA_KEYS ? g_camera[index] : 0;
}

bool kui_nes_camera_key_store(const char* path, int index, int code) {
  ensure(path);
  if (index < 0 || index >= KUI_NES_CAMERA_KEYS) return false;
  g_camera[index] = code;
  return kui_input_write_ini_value(path, "camera", kCamera[index], kui_nes_name_from_code(code));
}

bool kui_nes_camera_keys_restore(const char* path) {
  // Loads first, so that a later first load cannot replace the values set below.
  ensure(path);
  bool ok = true;
  for (int i = 0; i < KUI_NES_CAMERA_KEYS; i++) {
    g_camera[i] = kCameraKeys[i];
    ok = kui_input_write_ini_value(path, "camera", kCamera[i], kui_nes_name_from_code(kCameraKeys[i])) && ok;
  }
  return ok;
}

int kui_nes_key_default(int player, int control) { return kui_nes_default_key(player, control); }
bool kui_nes_keys_reset(const char* path, int player) { return kui_nes_player_reset(path, player); }
bool kui_nes_zapper_write(const char* path, bool mouse, bool crosshair) {
  return kui_nes_zapper_store(path, mouse, crosshair);
}
bool kui_nes_camera_key_write(const char* path, int index, int code) {
  return kui_nes_camera_key_store(path, index, code);
}
bool kui_nes_camera_keys_write_defaults(const char* path) { return kui_nes_camera_keys_restore(path); }
