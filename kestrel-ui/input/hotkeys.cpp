// Input set-up at start and the [KeyMap] editors.
#include "kestrel-ui/input/hotkeys.h"

#include <SDL3/SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/input/controller_keybinds.h"
#include "kestrel-ui/input/dualshock_keybinds.h"
#include "kestrel-ui/input/gameboy_keys.h"
#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/genesis_input.h"
#include "kestrel-ui/input/n64_input_cfg.h"
#include "kestrel-ui/input/nes_keybinds.h"
#include "kestrel-ui/input/pad_bind_adapters.h"
#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/input/input_model.h"
#include "kestrel-ui/input/platform_bindings.h"

namespace {

// Prepares the input state when the launcher starts and edits the hotkeys kept in [KeyMap] of
// config.ini. Setup loads the binding file that fits the platform, fills the labels and assist
// keys with built-in values, and then lets the [KeyMap] lines replace them. The two setters write
// a single [KeyMap] entry and update the model to match, so the texts they store must be ones that
// setup can read back. An unbound key is stored as "None".
const char* const kHotkeys[KUI_HOST_HOTKEYS][2] = {
    {"Fullscreen", "Alt+Return"}, {"Reset", "Ctrl+R"},       {"Pause", "Shift+P"},     {"PauseDimmed", "P"},
    {"Turbo", "Tab"},             {"WindowBigger", ""},      {"WindowSmaller", ""},    {"VolumeUp", "Keypad +"},
    {"VolumeDown", "Keypad -"},   {"DisplayPerf", "F"},      {"ToggleRenderer", "R"},  {"SolarBrighter", ""},
    {"SolarDimmer", ""},          {"SolarLive", ""},         {"Rewind", "F8"},         {"SaveStateMenu", "F7"},
    {"OpenLauncher", "Ctrl+L"},   {"TurboToggle", "F9"},     {"QuickSave", "F5"},      {"QuickLoad", "Shift+F5"},
    {"Screenshot", "PrintScreen"}};
// These names also appear in kHotkeys, so one [KeyMap] line can set both a host label and an
// assist key.
const char* const kAssistNames[4] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
const int kAssistKeys[4] = {65, 64, 43, 66};

bool psx(const KuiInputModel* m) { return kui_platform_is_keybinds_family(m); }
// Held to 0..4, the length of the assist tables, whatever count the model gives.
int assist_count(const KuiInputModel* m) {
  int n = m->assist_action_count;
  return n < 0 ? 0 : n > 4 ? 4 : n;
}
// The slot must have room for KUI_LABEL_TEXT bytes; longer text is cut to fit, with its
// terminating zero.
void label(char* slot, const char* text) { snprintf(slot, KUI_LABEL_TEXT, "%s", text); }

}  // namespace

const char* kui_host_hotkey_name(int i) { return (i >= 0 && i < KUI_HOST_HOTKEYS) ? kHotkeys[i][0] : ""; }
const char* kui_host_hotkey_initial_label(int i) { return (i >= 0 && i < KUI_HOST_HOTKEYS) ? kHotkeys[i][1] : ""; }

// The paths are set even when the model is null. The order of the later steps matters: built-in
// labels and keys go in first, and config.ini is read last so that its entries win.
void kui_input_setup(KuiInputModel* m, const char* config_file, const char* binding_file) {
  kui_input_set_paths(config_file, binding_file);
  if (!m) return;
  const char* id = (m->platform && m->platform->id) ? m->platform->id : "";
  // Returns before any label or assist key is filled in, so in this case the model keeps what it
  // already holds.
  if ((strcasecmp(id, "saturn") == 0 || strcasecmp(id, "sega saturn") == 0) &&
      (m->host_managed_input || m->hide_player_tabs))
    return;
  // The empty branch is needed: without it these platforms would reach the final else and open the
  // host keybinds file. The labels below are still refreshed for them.
  if (kui_platform_is_wii_or_gamecube(m)) {
  } else if (kui_platform_is_keybinds_family(m)) {
    kui_psx_keybinds_load(kui_platform_keybinds_file());
    kui_psx_pad_reload(kui_psx_input_ini_path());
    kui_psx_gamepad_names_fill(m);
  } else if (kui_platform_is_n64(m)) {
    kui_n64_cfg_load(kui_platform_input_cfg_file());
    kui_n64_pad_binds_open(kui_n64_input_ini_path());
  } else if (kui_platform_is_nes(m)) {
    if (!m->host_managed_input) {
      kui_nes_keybinds_load(kui_platform_keybinds_file());
      bool mouse = true, crosshair = true;
      kui_nes_zapper_get(kui_platform_keybinds_file(), &mouse, &crosshair);
      m->light_gun[0] = mouse;
      m->light_gun[1] = crosshair;
    } else if (m->settings) {
      // With input managed by the host, the light gun switches come from the settings words, where
      // a negative word means off.
      m->light_gun[0] = m->settings[KUI_WORD_LIGHT_GUN] >= 0;
      m->light_gun[1] = m->settings[KUI_WORD_LIGHT_GUN + 1] >= 0;
    }
  } else if (kui_platform_is_genesis(m)) {
    kui_genesis_settings_load(kui_platform_settings_file());
  } else if (kui_platform_is_gameboy(m)) {
    kui_gb_prefs_load(kui_platform_runtime_prefs_file());
  } else {
    kui_host_keybinds_open(binding_file);
  }
  kui_input_refresh_labels(m);
  kui_nes_camera_labels_refresh(m);
  for (int i = 0; i < KUI_HOST_HOTKEYS; i++) label(m->host_hotkey_labels[i], kHotkeys[i][1]);
  if (psx(m))
    for (int i = 0; i < assist_count(m); i++) {
      if (m->settings) m->settings[KUI_WORD_ASSIST_KEYS + i] = kAssistKeys[i];
      // The default stays here while the settings word may be replaced from [KeyMap] below.
      if (m->assist_default_keys) m->assist_default_keys[i] = kAssistKeys[i];
    }
  std::string text;
  // When config.ini is missing or unreadable, the built-in labels and assist keys set above stay.
  if (kui_file_read_all(kui_config_file(), &text, KUI_ANY_SIZE) != KUI_FILE_READ) return;
  // The walk never stops early, so when a key appears twice the later line wins.
  kui_ini_for_each(text, "KeyMap", false, [&](const std::string& key, const std::string& raw) {
    std::string value = raw;
    size_t a = value.find_first_not_of(" \t");
    value = a == std::string::npos ? "" : value.substr(a);
    // Text from '#' on is a comment: " Ctrl+R # restart" ends up as "Ctrl+R". A value that is only
    // a comment becomes empty and shows as "(unbound)".
    value = value.substr(0, value.find('#'));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    for (int i = 0; i < KUI_HOST_HOTKEYS; i++)
      if (kui_ini_key_is(key, kHotkeys[i][0])) {
        bool none = value.empty() || kui_ini_key_is(value, "None") || kui_ini_key_is(value, "(unbound)");
        label(m->host_hotkey_labels[i], none ? "(unbound)" : value.c_str());
        break;
      }
    // Runs even after a host hotkey matched, because the break above leaves only its own loop.
    if (psx(m))
      for (int i = 0; i < assist_count(m); i++)
        if (kui_ini_key_is(key, kAssistNames[i])) {
          // A value holding a NUL byte names no key SDL knows.
          int code = 0;
          // An assist key is a single key, so "Ctrl+R" gives 0. The explicit length 3 keeps the
          // NUL byte in the search set.
          if (value.find_first_of(std::string("+,\0", 3)) == std::string::npos)
            code = int(SDL_GetScancodeFromName(value.c_str()));
          if (m->settings) m->settings[KUI_WORD_ASSIST_KEYS + i] = code;
          break;
        }
    return true;
  });
}

// Keycode 0, or a key SDL has no name for, unbinds the hotkey. The model may be null for the label
// step.
bool kui_host_hotkey_set(KuiInputModel* m, int hotkey, uint32_t keycode, uint16_t modifiers) {
  if (hotkey < 0 || hotkey >= KUI_HOST_HOTKEYS) return false;
  std::string text;
  if (keycode) {
    const char* name = SDL_GetKeyName(SDL_Keycode(keycode));
    if (name && *name) {
      // Setup cuts a value at '#', so such a name would come back shortened.
      if (strpbrk(name, "#,")) {
        kui_input_notice(m, "That key cannot be stored as a hotkey; the old one stays.");
        return false;
      }
      // Each mask covers the left and right key of its kind, and the order is fixed: Ctrl and
      // Shift held with F5 give "Ctrl+Shift+F5" in whichever order they were pressed.
      if (modifiers & 0x00C0) text += "Ctrl+";
      if (modifiers & 0x0300) text += "Alt+";
      if (modifiers & 0x0003) text += "Shift+";
      text += name;
      if (text.size() > 95) text.resize(95);
      if (text.size() > 63) text.resize(63);
    }
  }
  // A config.ini that cannot be written keeps its old text; the label changes all the same.
  bool written =
      kui_input_write_ini_value(kui_config_file(), "KeyMap", kHotkeys[hotkey][0], text.empty() ? "None" : text.c_str());
  if (!written) kui_input_notice(m, "The hotkey could not be saved to config.ini.");
  if (m) label(m->host_hotkey_labels[hotkey], text.empty() ? "(unbound)" : text.c_str());
  return written;
}

bool kui_hotkey_set_key(KuiInputModel* m, int index, int scancode) {
  // The index must be inside both the four assist names and the model's own action count.
  if (!m || !psx(m) || index < 0 || index > 3 || index >= m->assist_action_count) return false;
  // A scancode of 0 or less has no name to store and is written as "None".
  const char* name = scancode > 0 ? SDL_GetScancodeName(SDL_Scancode(scancode)) : "";
  if (!name || !*name) name = "None";
  bool written = kui_input_write_ini_value(kui_config_file(), "KeyMap", kAssistNames[index], name);
  if (!written) kui_input_notice(m, "The key could not be saved to config.ini.");
  if (m->settings) m->settings[KUI_WORD_ASSIST_KEYS + index] = scancode;
  return written;
}
