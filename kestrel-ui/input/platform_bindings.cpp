// Platform families, binding files, labels and binding actions.
#include "kestrel-ui/input/platform_bindings.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kestrel-ui/input/controller_keybinds.h"
#include "kestrel-ui/input/input_model.h"
#include "kestrel-ui/input/key_names.h"
#include "kestrel-ui/input/pad_bind_store.h"
#include "kestrel-ui/input/pad_layouts.h"
#include "kestrel-ui/input/snes_gamepad_map.h"

namespace {

const char* g_config_path = nullptr;
const char* g_binding_path = nullptr;

bool given(const char* p) { return p && *p; }
const char* binding_or(const char* fallback) { return given(g_binding_path) ? g_binding_path : fallback; }

const char* platform_id(const KuiInputModel* m) {
  return (m && m->platform && m->platform->id) ? m->platform->id : nullptr;
}
bool id_is(const KuiInputModel* m, const char* id) {
  const char* p = platform_id(m);
  return p && strcmp(p, id) == 0;
}

const int kControls3do[] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
const int kControlsGba[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
const int kControlsAny[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

void label(char* slot, const char* text) { snprintf(slot, KUI_LABEL_TEXT, "%s", text ? text : ""); }

}  // namespace

void kui_input_set_paths(const char* config_file, const char* binding_file) {
  g_config_path = config_file;
  g_binding_path = binding_file;
}
const char* kui_platform_keybinds_file() { return binding_or("keybinds.ini"); }
const char* kui_platform_input_cfg_file() { return binding_or("input.cfg"); }
const char* kui_platform_runtime_prefs_file() { return binding_or("runtime_prefs.ini"); }
const char* kui_platform_settings_file() { return binding_or("settings.ini"); }
const char* kui_config_file() { return given(g_config_path) ? g_config_path : "config.ini"; }
const char* kui_psx_input_ini_path() {
  static char path[1024];
  kui_path_beside(kui_platform_keybinds_file(), "input.ini", path, sizeof path);
  return path;
}
const char* kui_n64_input_ini_path() {
  static char path[1024];
  kui_path_beside(kui_platform_input_cfg_file(), "input.ini", path, sizeof path);
  return path;
}
const char* kui_gba_input_ini_path() {
  static char path[1024];
  kui_path_beside(binding_or(""), "input.ini", path, sizeof path);
  return path;
}

bool kui_platform_is_keybinds_family(const KuiInputModel* m) { return id_is(m, "psx") || id_is(m, "ps2"); }
bool kui_platform_is_nes(const KuiInputModel* m) { return id_is(m, "nes"); }
bool kui_platform_is_snes(const KuiInputModel* m) { return id_is(m, "snes"); }
bool kui_platform_is_genesis(const KuiInputModel* m) { return id_is(m, "genesis"); }
bool kui_platform_is_gameboy(const KuiInputModel* m) { return id_is(m, "gb") || id_is(m, "gbc"); }
bool kui_platform_is_n64(const KuiInputModel* m) { return id_is(m, "n64"); }
bool kui_platform_is_gba(const KuiInputModel* m) { return id_is(m, "gba"); }
bool kui_nes_keys_in_file(const KuiInputModel* m) { return kui_platform_is_nes(m) && !m->host_managed_input; }
bool kui_platform_is_wii_or_gamecube(const KuiInputModel* m) {
  const char* p = platform_id(m);
  if (!p || !m->host_managed_input) return false;
  for (const char* id : {"wii", "nintendowii", "gamecube", "gcn"})
    if (strcasecmp(p, id) == 0) return true;
  return false;
}

const int* kui_platform_keyboard_controls(const KuiInputModel* m, int* count) {
  const int* list = kControlsAny;
  int n = 12;
  if (id_is(m, "3do")) {
    list = kControls3do;
    n = 11;
  } else if (id_is(m, "gba")) {
    list = kControlsGba;
    n = 10;
  }
  if (count) *count = n;
  return list;
}

void kui_input_refresh_player_labels(KuiInputModel* m, int player) {
  if (!m || player < 1 || player > KUI_PLAYERS || kui_platform_is_wii_or_gamecube(m)) return;
  int i = player - 1;
  // The other front ends' formats keep their labels through their own adapters;
  // this title's road is the controller keybinds file.
  if (kui_platform_is_keybinds_family(m) || kui_platform_is_nes(m) || kui_platform_is_genesis(m) ||
      kui_platform_is_gameboy(m) || kui_platform_is_n64(m))
    return;
  int n = 0;
  const int* ids = kui_platform_keyboard_controls(m, &n);
  for (int c = 0; c < n; c++) label(m->key_labels[i][c], kui_key_code_name(kui_host_key_get(player, ids[c])));
  if (kui_platform_is_gba(m) && player == 1) {
    const char* id = kui_player_device_id(m, 0);
    for (int c = 0; c < 10; c++) {
      kui_pad_bind_get(&kui_gba_pad_spec, kui_gba_input_ini_path(), id, c, m->pad_labels[0][c], KUI_LABEL_TEXT);
      kui_pad_bind_get(&kui_gba_pad_spec, kui_gba_input_ini_path(), id, c + 10, m->alt_pad_labels[0][c],
                       KUI_LABEL_TEXT);
    }
  }
  if (kui_platform_is_snes(m)) {
    char names[KUI_SNES_CONTROLS][KUI_SNES_NAME];
    kui_snes_gamepad_map_read(i, names);
    for (int c = 0; c < KUI_SNES_CONTROLS; c++)
      kui_snes_pad_control_label(names[kui_snes_list_position[c]], m->pad_labels[i][c], KUI_LABEL_TEXT);
  }
}

int kui_input_refresh_labels(KuiInputModel* m) {
  if (!m) return 0;
  if (kui_platform_is_wii_or_gamecube(m)) return 1;
  for (int p = 1; p <= KUI_PLAYERS; p++) kui_input_refresh_player_labels(m, p);
  return 0;
}

static int binding_count(const KuiInputModel* m, int i) {
  if (m->hooks && m->hooks->binding_count) return m->hooks->binding_count(m->hooks->user, m, i);
  return KUI_LABEL_CONTROLS;
}

void kui_input_bind_captured_key(KuiInputModel* m, int player, int control, int code) {
  if (!m) return;
  int i = player - 1;
  if (kui_platform_is_wii_or_gamecube(m)) {
    if (i >= 0 && i <= 7 && control >= 0 && control < binding_count(m, i) && code <= KUI_KEY_CODE_MAX && m->settings)
      m->settings[KUI_WORD_HOST_KEYS + 24 * i + control] = code;
    return;
  }
  if (kui_platform_is_keybinds_family(m) || kui_platform_is_nes(m) || kui_platform_is_genesis(m) ||
      kui_platform_is_gameboy(m) || kui_platform_is_n64(m))
    return;  // their own formats
  if (i < 0 || i > 7) return;
  int n = 0;
  const int* ids = kui_platform_keyboard_controls(m, &n);
  if (control < 0 || control >= n) return;
  if (code != 0 && !kui_key_code_valid(code)) return;
  int old = kui_host_key_get(player, ids[control]);
  kui_host_key_set(player, ids[control], code);
  if (!kui_host_keybinds_save()) {
    kui_host_key_set(player, ids[control], old);
    kui_input_notice(m, "The key could not be saved to keybinds.ini.");
    return;
  }
  label(m->key_labels[i][control], kui_key_code_name(code));
}

void kui_gba_pad_bind_set(KuiInputModel* m, int player, int control, int slot, int kind, int index, int sign) {
  if (!m || (slot != 0 && slot != 1)) return;
  if (!kui_platform_is_gba(m)) {
    if (slot == 0) kui_input_bind_captured_pad(m, player, control, kind, index, sign);
    return;
  }
  const char* id = kui_player_device_id(m, 0);
  if (player != 1 || control < 0 || control > 9 || !*id) return;
  const char* path = kui_gba_input_ini_path();
  bool ok = kui_pad_bind_set_sdl(&kui_gba_pad_spec, path, id, control + 10 * slot, kind, index, sign);
  ok = kui_pad_remember(&kui_gba_pad_spec, path, id, m->player_pad_name[0], -1) && ok;
  if (!ok) kui_input_notice(m, "The gamepad binding could not be saved to input.ini.");
  kui_input_refresh_labels(m);
}

void kui_input_bind_captured_pad(KuiInputModel* m, int player, int control, int kind, int index, int sign) {
  if (!m) return;
  if (kui_platform_is_gba(m)) {
    kui_gba_pad_bind_set(m, player, control, 0, kind, index, sign);
    return;
  }
  int i = player - 1;
  if (i < 0 || i > 7) return;
  if (kui_platform_is_wii_or_gamecube(m)) {
    if (control < 0 || control >= binding_count(m, i) || !m->settings) return;
    int code;
    if (kind == 1 && index >= 0 && index < 32) code = index + 1;
    else if (kind == 2 && index >= 0 && index < 6 && (sign == -1 || sign == 1)) code = 100 + 2 * index + (sign > 0);
    else if (kind == 0) code = 0;
    else return;
    m->settings[KUI_WORD_HOST_PADS + 24 * i + control] = code;
    return;
  }
  if (kui_platform_is_snes(m)) kui_snes_pad_bind_set(m, i, control, kind, index, sign);
}

void kui_input_reset_player(KuiInputModel* m, int player) {
  if (!m) return;
  int i = player - 1;
  if (kui_platform_is_gba(m) && player == 1 && kui_input_source(m, 0) == 2) {
    if (!kui_pad_binds_reset_device(&kui_gba_pad_spec, kui_gba_input_ini_path(), kui_player_device_id(m, 0)))
      kui_input_notice(m, "The gamepad binding could not be saved to input.ini.");
    kui_input_refresh_labels(m);
    return;
  }
  if (kui_platform_is_wii_or_gamecube(m)) {
    if (i >= 0 && i <= 7 && m->hooks && m->hooks->reset_player_bindings)
      m->hooks->reset_player_bindings(m->hooks->user, m, i);
    return;
  }
  if (i < 0 || i > 7) return;
  if (kui_platform_is_keybinds_family(m) || kui_platform_is_nes(m) || kui_platform_is_genesis(m) ||
      kui_platform_is_gameboy(m) || kui_platform_is_n64(m))
    return;
  kui_host_keys_reset(player);
  bool ok = kui_host_keybinds_save();
  if (kui_platform_is_snes(m)) ok = kui_snes_gamepad_map_reset(i) && ok;
  if (!ok) kui_input_notice(m, "The player's bindings could not be saved.");
  kui_input_refresh_player_labels(m, player);
}
