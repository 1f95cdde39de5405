// [GamepadMap] lists and [Controller.<id>] records of config.ini.
#include "kestrel-ui/input/snes_gamepad_map.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/input/input_model.h"
#include "kestrel-ui/input/platform_bindings.h"

// Only the first four positions match the launcher's own order: launcher control 4 (A) is at list
// position 6, and the last two cross over, Start (10) at 5 and Select (11) at 4.
const int kui_snes_list_position[KUI_SNES_CONTROLS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {
// In the host's list order, not the launcher's: position 6, the host's A, defaults to "B", and
// position 7, its B, to "A". Used both to fill gaps when reading and to reset.
const char* const kDefaults[KUI_SNES_CONTROLS] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                  "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Indexed by the button number given to kui_snes_pad_bind_set, so reordering the names would save
// a different control for the same press.
const char* const kButtons[15] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",    "L3",
                                  "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};
}  // namespace

const char* kui_snes_controls_key(int player_index) {
  static const char* const kKeys[8] = {"Controls",   "ControlsP2", "ControlsP3", "ControlsP4",
                                       "ControlsP5", "ControlsP6", "ControlsP7", "ControlsP8"};
  return (player_index >= 1 && player_index <= 7) ? kKeys[player_index] : kKeys[0];
}

void kui_snes_gamepad_map_read(int player_index, char names[KUI_SNES_CONTROLS][KUI_SNES_NAME]) {
  // Defaults go in first, so an unreadable file, a missing key or a short list still leaves a name
  // in the positions it does not reach.
  for (int i = 0; i < KUI_SNES_CONTROLS; i++) snprintf(names[i], KUI_SNES_NAME, "%s", kDefaults[i]);
  std::string text;
  if (kui_file_read_all(kui_config_file(), &text, KUI_ANY_SIZE) != KUI_FILE_READ) return;
  const char* want = kui_snes_controls_key(player_index);
  kui_ini_for_each(text, "GamepadMap", false, [&](const std::string& key, const std::string& raw) {
    if (!kui_ini_key_is(key, want)) return true;
    // Text from the first '#' on is dropped as a comment; without one, find gives npos and the
    // whole value is kept.
    std::string value = raw.substr(0, raw.find('#'));
    size_t start = 0;
    // An empty item replaces the default and so unbinds that position, while positions after the
    // last item keep theirs. "A, ,X" sets 0 and 2, empties 1 and leaves 3 to 11 at their defaults.
    // Items past the twelfth are ignored.
    for (int i = 0; i < KUI_SNES_CONTROLS; i++) {
      size_t comma = value.find(',', start);
      std::string item = kui_ini_trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      snprintf(names[i], KUI_SNES_NAME, "%.47s", item.c_str());
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return false;
  });
}

bool kui_snes_gamepad_map_write(int player_index, const char names[KUI_SNES_CONTROLS][KUI_SNES_NAME]) {
  std::string value;
  for (int i = 0; i < KUI_SNES_CONTROLS; i++) {
    if (i) value += ", ";
    value += names[i];
  }
  // Twelve names of at most 47 characters with eleven two-character separators make 586, so names
  // that fit their arrays stay below this cap.
  if (value.size() > 767) value.resize(767);
  return kui_input_write_ini_value(kui_config_file(), "GamepadMap", kui_snes_controls_key(player_index),
                                   value.c_str());
}

// Writes the default list out in full; the player's key stays in the file.
bool kui_snes_gamepad_map_reset(int player_index) {
  char names[KUI_SNES_CONTROLS][KUI_SNES_NAME];
  for (int i = 0; i < KUI_SNES_CONTROLS; i++) snprintf(names[i], KUI_SNES_NAME, "%s", kDefaults[i]);
  return kui_snes_gamepad_map_write(player_index, names);
}

// Kind 0 clears the control, kind 1 takes a button by its index in kButtons, and kind 2 takes an
// axis. Only axes 4 and 5 have names, "L2" and "R2", and a negative sign is refused for them.
int kui_snes_pad_bind_set(KuiInputModel* m, int i, int control, int kind, int index, int sign) {
  if (!m || i < 0 || i >= KUI_PLAYERS || control < 0 || control >= KUI_SNES_CONTROLS) return 0;
  const char* name;
  if (kind == 0) name = "";
  else if (kind == 1 && index >= 0 && index < 15) name = kButtons[index];
  else if (kind == 2 && sign >= 0 && (index == 4 || index == 5)) name = index == 4 ? "L2" : "R2";
  else return 0;
  char names[KUI_SNES_CONTROLS][KUI_SNES_NAME];
  // A player's layout is one config value, so the whole list is read, changed in one position and
  // written back to keep the other eleven bindings.
  kui_snes_gamepad_map_read(i, names);
  snprintf(names[kui_snes_list_position[control]], KUI_SNES_NAME, "%s", name);
  if (!kui_snes_gamepad_map_write(i, names))
    kui_input_notice(m, "The gamepad layout could not be saved to config.ini.");
  // Labels are indexed by launcher control, unlike the names above, which go through
  // kui_snes_list_position.
  kui_snes_pad_control_label(name, m->pad_labels[i][control], KUI_LABEL_TEXT);
  return 1;
}

// Names match without regard to case, and both "Lb" and "L1" show as "L1". A name outside the
// table is shown as it stands, so a hand-edited entry remains visible.
void kui_snes_pad_control_label(const char* name, char* out, int capacity) {
  if (!out || capacity <= 0) return;
  static const struct {
    const char* name;
    const char* label;
  } kLabels[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                 {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                 {"L3", "L3"}, {"R3", "R3"}};
  if (!name || !*name) {
    snprintf(out, size_t(capacity), "(unbound)");
    return;
  }
  for (const auto& l : kLabels)
    if (strcasecmp(name, l.name) == 0) {
      snprintf(out, size_t(capacity), "%s", l.label);
      return;
    }
  snprintf(out, size_t(capacity), "%s", name);
}

void kui_snes_controller_section(const char* device_id, char out[96]) {
  // The prefix takes 11 of the 95 usable characters, so a device id is cut after 84.
  snprintf(out, 96, "Controller.%s", device_id ? device_id : "");
}

int kui_snes_controller_get(const char* device_id, const char* key, char* out, int capacity) {
  // Cleared before the other checks, so any usable buffer holds an empty string when the lookup
  // fails.
  if (out && capacity > 0) out[0] = 0;
  if (!device_id || !*device_id || !key || !out || capacity <= 0) return 0;
  std::string text;
  if (kui_file_read_all(kui_config_file(), &text, KUI_ANY_SIZE) != KUI_FILE_READ) return 0;
  char section[96];
  kui_snes_controller_section(device_id, section);
  std::string found;
  kui_ini_for_each(text, section, true, [&](const std::string& k, const std::string& v) {
    if (!kui_ini_key_is(kui_ini_trim(k), key)) return true;
    found = kui_ini_trim(v);
    return false;
  });
  snprintf(out, size_t(capacity), "%s", found.c_str());
  // Judged on the full value, not the copy: a value cut to fit the buffer still returns 1, and a
  // key with an empty value returns 0.
  return found.empty() ? 0 : 1;
}
