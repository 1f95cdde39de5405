// Platform families, binding files, labels and binding actions.
#include "kestrel-ui/input/platform_bindings.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <initializer_list>

#include "kestrel-ui/input/controller_keybinds.h"
#include "kestrel-ui/input/dualshock_keybinds.h"
#include "kestrel-ui/input/gameboy_keys.h"
#include "kestrel-ui/input/genesis_input.h"
#include "kestrel-ui/input/n64_input_cfg.h"
#include "kestrel-ui/input/nes_keybinds.h"
#include "kestrel-ui/input/pad_bind_adapters.h"
#include "kestrel-ui/input/input_model.h"
#include "kestrel-ui/input/key_names.h"
#include "kestrel-ui/input/pad_bind_store.h"
#include "kestrel-ui/input/pad_layouts.h"
#include "kestrel-ui/input/snes_gamepad_map.h"

namespace {

// Copies of the paths the set-up was given (empty: none), so that a caller's
// text may go away after the call.
std::string g_config_path;
// One path serves all the binding file getters below; which of them is asked depends on the
// platform, and only the fallback name differs.
std::string g_binding_path;

// The pointer may lead into g_binding_path, so it must not be kept across a call of
// kui_input_set_paths.
const char* binding_or(const char* fallback) { return g_binding_path.empty() ? fallback : g_binding_path.c_str(); }

// A non-null result also proves that m is non-null, which callers use before reading other fields
// of m.
const char* platform_id(const KuiInputModel* m) {
  return (m && m->platform && m->platform->id) ? m->platform->id : nullptr;
}
// The comparison is exact and case-sensitive. A model without a platform matches no id, so the
// family tests below accept a null model.
bool id_is(const KuiInputModel* m, const char* id) {
  const char* p = platform_id(m);
  return p && strcmp(p, id) == 0;
}

// These tables turn a row on the page into a host control id. Labels are stored by row and host
// keys by id, so the two numbers must not be mixed. The 3DO list leaves out id 3, the GBA list ids
// 2 and 3.
const int kControls3do[] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
const int kControlsGba[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
const int kControlsAny[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

// The slot must be KUI_LABEL_TEXT bytes long, as its size cannot be taken from the pointer. Longer
// text is cut, and null becomes an empty label.
void label(char* slot, const char* text) { snprintf(slot, KUI_LABEL_TEXT, "%s", text ? text : ""); }

}  // namespace

// Null clears a path and brings back the default names. Labels are not refreshed here, so a model
// already filled still shows the bindings of the previous file.
void kui_input_set_paths(const char* config_file, const char* binding_file) {
  g_config_path = config_file ? config_file : "";
  g_binding_path = binding_file ? binding_file : "";
}
const char* kui_platform_keybinds_file() { return binding_or("keybinds.ini"); }
const char* kui_platform_input_cfg_file() { return binding_or("input.cfg"); }
const char* kui_platform_runtime_prefs_file() { return binding_or("runtime_prefs.ini"); }
const char* kui_platform_settings_file() { return binding_or("settings.ini"); }
const char* kui_config_file() { return g_config_path.empty() ? "config.ini" : g_config_path.c_str(); }
// The text lives in a static buffer that the next call fills again, so the pointer stays valid but
// its contents follow the current binding path. With "cfg/keybinds.ini" set, the result is
// "cfg/input.ini".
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
  // The empty fallback has no slash, so with no binding path set this gives plain "input.ini".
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
// The family test comes first because it also rules out a null model before m is read.
bool kui_nes_keys_in_file(const KuiInputModel* m) { return kui_platform_is_nes(m) && !m->host_managed_input; }
// Unlike the other families, these ids are compared without regard to case, and they count only
// while the host manages input. Otherwise the platform takes the ordinary host key path.
bool kui_platform_is_wii_or_gamecube(const KuiInputModel* m) {
  const char* p = platform_id(m);
  if (!p || !m->host_managed_input) return false;
  for (const char* id : {"wii", "nintendowii", "gamecube", "gcn"})
    if (strcasecmp(p, id) == 0) return true;
  return false;
}

// The position in the returned list is the row used for labels. Row 7, for example, is id 4 on 3DO
// but id 3 in the general list. The list is static and must not be freed; count may be null.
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

// Players count from 1 here and from 0 in the label arrays. The families with their own files fill
// their labels and return; the rest show host keys, to which GBA and SNES add gamepad labels. Wii
// and GameCube are left out because their bindings are codes in m->settings.
void kui_input_refresh_player_labels(KuiInputModel* m, int player) {
  if (!m || player < 1 || player > KUI_PLAYERS || kui_platform_is_wii_or_gamecube(m)) return;
  int i = player - 1;
  const char* id = kui_player_device_id(m, i);
  if (kui_platform_is_keybinds_family(m)) {
    for (int c = 0; c < KUI_PSX_CONTROLS; c++) {
      label(m->key_labels[i][c], kui_key_code_name(kui_psx_key_get(kui_platform_keybinds_file(), i, c, 0)));
      label(m->alt_key_labels[i][c], kui_key_code_name(kui_psx_key_get(kui_platform_keybinds_file(), i, c, 1)));
      kui_psx_pad_bind_get(kui_psx_input_ini_path(), id, c, m->pad_labels[i][c], KUI_LABEL_TEXT);
    }
    return;
  }
  if (kui_platform_is_nes(m)) {
    // With host-managed input the labels are left as they are, since the keys are not taken from
    // the file.
    if (m->host_managed_input) return;
    for (int c = 0; c < KUI_NES_CONTROLS; c++)
      label(m->key_labels[i][c], kui_key_code_name(kui_nes_key_get(kui_platform_keybinds_file(), i, c)));
    return;
  }
  if (kui_platform_is_genesis(m)) {
    for (int c = 0; c < KUI_GENESIS_CONTROLS; c++) {
      label(m->key_labels[i][c], kui_key_code_name(kui_genesis_key_get(kui_platform_settings_file(), i, c)));
      int kind, index, sign;
      kui_genesis_pad_get(kui_platform_settings_file(), i, c, &kind, &index, &sign);
      kui_pad_code_label(kind, index, sign, m->pad_labels[i][c], KUI_LABEL_TEXT);
    }
    return;
  }
  if (kui_platform_is_gameboy(m)) {
    // Game Boy bindings carry no player number, so only the first row of labels is filled.
    if (player != 1) return;
    for (int c = 0; c < KUI_GB_CONTROLS; c++) {
      label(m->key_labels[0][c], kui_key_code_name(kui_gb_key_get(kui_platform_runtime_prefs_file(), c, 0)));
      label(m->alt_key_labels[0][c], kui_key_code_name(kui_gb_key_get(kui_platform_runtime_prefs_file(), c, 1)));
    }
    return;
  }
  if (kui_platform_is_n64(m)) {
    for (int c = 0; c < KUI_N64_INPUTS; c++) {
      int kind, value;
      // input.cfg is asked by device, 0 for the keyboard, and not by player, so all players show
      // the same keys. The gamepad labels below can differ, as they go by the player's device id.
      kui_n64_cfg_get(kui_platform_input_cfg_file(), 0, c, 0, &kind, &value);
      kui_n64_binding_label(kind, value, m->key_labels[i][c], KUI_LABEL_TEXT);
      kui_n64_pad_bind_get(kui_n64_input_ini_path(), id, c, m->pad_labels[i][c], KUI_LABEL_TEXT);
    }
    return;
  }
  int n = 0;
  const int* ids = kui_platform_keyboard_controls(m, &n);
  // The label goes to row c, while the key is looked up by the id in that row.
  for (int c = 0; c < n; c++) label(m->key_labels[i][c], kui_key_code_name(kui_host_key_get(player, ids[c])));
  if (kui_platform_is_gba(m) && player == 1) {
    for (int c = 0; c < 10; c++) {
      kui_pad_bind_get(&kui_gba_pad_spec, kui_gba_input_ini_path(), id, c, m->pad_labels[0][c], KUI_LABEL_TEXT);
      // Alternates sit 10 further on in the GBA layout: row 4 shows control 4, a, and control 14,
      // a_alt.
      kui_pad_bind_get(&kui_gba_pad_spec, kui_gba_input_ini_path(), id, c + 10, m->alt_pad_labels[0][c],
                       KUI_LABEL_TEXT);
    }
  }
  if (kui_platform_is_snes(m)) {
    // The SNES map is read by player slot, not by device id, and its order differs from the page,
    // so kui_snes_list_position picks the name for each row.
    char names[KUI_SNES_CONTROLS][KUI_SNES_NAME];
    kui_snes_gamepad_map_read(i, names);
    for (int c = 0; c < KUI_SNES_CONTROLS; c++)
      kui_snes_pad_control_label(names[kui_snes_list_position[c]], m->pad_labels[i][c], KUI_LABEL_TEXT);
  }
}

// Returns 1 when the labels were left alone because the platform is Wii or GameCube, and 0
// otherwise, a null model included.
int kui_input_refresh_labels(KuiInputModel* m) {
  if (!m) return 0;
  if (kui_platform_is_wii_or_gamecube(m)) return 1;
  for (int p = 1; p <= KUI_PLAYERS; p++) kui_input_refresh_player_labels(m, p);
  return 0;
}

// This is the upper bound for control when a code is written to m->settings. Each player has 24
// words there, so a count above 24 would reach into the next player's words.
static int binding_count(const KuiInputModel* m, int i) {
  if (m->hooks && m->hooks->binding_count) return m->hooks->binding_count(m->hooks->user, m, i);
  return KUI_LABEL_CONTROLS;
}

// Sends a captured key to the place where the platform keeps its keys, always as the primary
// binding. The special families must be tested before the general host path at the end, which
// would otherwise store their keys as host keys.
void kui_input_bind_captured_key(KuiInputModel* m, int player, int control, int code) {
  if (!m) return;
  int i = player - 1;
  if (kui_platform_is_wii_or_gamecube(m)) {
    // Player 2, control 3 lands at KUI_WORD_HOST_KEYS + 24 + 3. Only the word in memory changes
    // here; no file is written and no label is set.
    if (i >= 0 && i <= 7 && control >= 0 && control < binding_count(m, i) && code <= KUI_KEY_CODE_MAX && m->settings)
      m->settings[KUI_WORD_HOST_KEYS + 24 * i + control] = code;
    return;
  }
  if (kui_platform_is_n64(m)) {
    // Kind 1 marks a key, which kui_n64_bind_set files under the keyboard device whatever source
    // the player uses.
    kui_n64_bind_set(m, player, control, 0, 1, code);
    return;
  }
  if (kui_platform_is_keybinds_family(m)) {
    kui_input_bind_key(m, player, control, 0, code);
    return;
  }
  if (kui_platform_is_nes(m) || kui_platform_is_genesis(m)) {
    bool nes = kui_platform_is_nes(m);
    // The limits are last indexes: NES has 8 players with 8 controls, Genesis 6 players with 12.
    if (i < 0 || i > (nes ? 7 : 5) || control < 0 || control > (nes ? 7 : 11)) return;
    bool ok = nes ? kui_nes_key_set(kui_platform_keybinds_file(), i, control, code)
                  : kui_genesis_key_set(kui_platform_settings_file(), i, control, code);
    if (!ok) kui_input_notice(m, "The key could not be saved.");
    // The label shows the new key even when saving failed; the notice tells the user about the
    // failure.
    label(m->key_labels[i][control], kui_key_code_name(code));
    return;
  }
  if (i < 0 || i > 7) return;
  if (kui_platform_is_gameboy(m)) {
    kui_input_bind_key(m, player, control, 0, code);
    return;
  }
  int n = 0;
  const int* ids = kui_platform_keyboard_controls(m, &n);
  if (control < 0 || control >= n) return;
  // On GBA, row 6 sets host id 4, while the label below stays in row 6.
  kui_host_key_set(player, ids[control], code);
  // A file that cannot be written stays as it was; the key and its label are the new ones.
  if (!kui_host_keybinds_save()) kui_input_notice(m, "The key could not be saved to keybinds.ini.");
  label(m->key_labels[i][control], kui_key_code_name(code));
}

// Slot 0 is the main binding and slot 1 the alternate. Other platforms have no alternate here, so
// slot 1 is ignored for them and slot 0 is passed on. kui_input_bind_captured_pad calls back only
// for GBA, so the two cannot call each other endlessly.
void kui_gba_pad_bind_set(KuiInputModel* m, int player, int control, int slot, int kind, int index, int sign) {
  if (!m || (slot != 0 && slot != 1)) return;
  if (!kui_platform_is_gba(m)) {
    if (slot == 0) kui_input_bind_captured_pad(m, player, control, kind, index, sign);
    return;
  }
  const char* id = kui_player_device_id(m, 0);
  // Bindings are filed under the device id, so without one there is nowhere to store them.
  if (player != 1 || control < 0 || control > 9 || !*id) return;
  const char* path = kui_gba_input_ini_path();
  bool ok = kui_pad_bind_set_sdl(&kui_gba_pad_spec, path, id, control + 10 * slot, kind, index, sign);
  // The call stands before "&& ok" so that the gamepad is remembered even if the binding itself
  // failed; swapped, it would be skipped.
  ok = kui_pad_remember(&kui_gba_pad_spec, path, id, m->player_pad_name[0], -1) && ok;
  if (!ok) kui_input_notice(m, "The gamepad binding could not be saved to input.ini.");
  kui_input_refresh_labels(m);
}

// Kind 1 is a button, kind 2 an axis with a sign, and kind 0 clears the binding. A platform that
// matches no branch ignores the capture.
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
    // Buttons 0 to 31 become 1 to 32, leaving 0 for unbound. Axes take two codes each from 100 up:
    // axis 2 gives 104 for negative and 105 for positive, and axis 5 ends the range at 111.
    // Anything else leaves the stored word untouched.
    if (kind == 1 && index >= 0 && index < 32) code = index + 1;
    else if (kind == 2 && index >= 0 && index < 6 && (sign == -1 || sign == 1)) code = 100 + 2 * index + (sign > 0);
    else if (kind == 0) code = 0;
    else return;
    m->settings[KUI_WORD_HOST_PADS + 24 * i + control] = code;
    return;
  }
  const char* id = kui_player_device_id(m, i);
  if (kui_platform_is_keybinds_family(m) || kui_platform_is_n64(m)) {
    bool psx = kui_platform_is_keybinds_family(m);
    if (control < 0 || control >= (psx ? int(KUI_PSX_CONTROLS) : int(KUI_N64_INPUTS)) || !*id) return;
    const char* ini = psx ? kui_psx_input_ini_path() : kui_n64_input_ini_path();
    bool ok = psx ? kui_psx_pad_bind_set(ini, id, control, kind, index, sign)
                  : kui_n64_pad_bind_set(ini, id, control, kind, index, sign);
    ok = (psx ? kui_psx_pad_remember(ini, id, m->player_pad_name[i], -1)
              : kui_n64_pad_remember(ini, id, m->player_pad_name[i], -1)) && ok;
    if (!psx) {
      // input.cfg has its own kinds: 2 for a button, 3 for a positive axis, 4 for a negative one
      // and 0 for none. Axis 1 pushed negative is stored as kind 4, value 1; a cleared binding as
      // kind 0, value -1.
      int n64_kind = kind == 1 ? 2 : kind == 2 ? (sign < 0 ? 4 : 3) : 0;
      // N64 bindings are kept twice, in input.ini for this gamepad and in input.cfg for device 1,
      // so both must be written to stay in step.
      ok = kui_n64_cfg_set(kui_platform_input_cfg_file(), 1, control, 0, n64_kind, n64_kind ? index : -1) && ok;
    }
    if (!ok) kui_input_notice(m, "The gamepad binding could not be saved.");
    // The label is read back from the bindings and not made from the capture, so it shows what a
    // later refresh would show.
    if (psx) kui_psx_pad_bind_get(ini, id, control, m->pad_labels[i][control], KUI_LABEL_TEXT);
    else kui_n64_pad_bind_get(ini, id, control, m->pad_labels[i][control], KUI_LABEL_TEXT);
    return;
  }
  if (kui_platform_is_snes(m)) {
    kui_snes_pad_bind_set(m, i, control, kind, index, sign);
    return;
  }
  if (kui_platform_is_genesis(m) && i <= 5 && control >= 0 && control < KUI_GENESIS_CONTROLS) {
    if (!kui_genesis_pad_set(kui_platform_settings_file(), i, control, kind, index, sign))
      kui_input_notice(m, "The gamepad binding could not be saved.");
    kui_pad_code_label(kind, index, sign, m->pad_labels[i][control], KUI_LABEL_TEXT);
  }
}

// Only Game Boy and the PSX family have a second key slot, so other platforms are ignored here.
// Labels are read back after the write.
void kui_input_bind_key(KuiInputModel* m, int player, int control, int slot, int code) {
  if (!m) return;
  int i = player - 1;
  if (kui_platform_is_gameboy(m)) {
    if (player != 1 || control < 0 || control >= KUI_GB_CONTROLS) return;
    if (!kui_gb_key_set(kui_platform_runtime_prefs_file(), control, slot, code))
      kui_input_notice(m, "The key could not be saved.");
    kui_input_refresh_player_labels(m, 1);
  } else if (kui_platform_is_keybinds_family(m)) {
    if (i < 0 || i > 7 || control < 0 || control >= KUI_PSX_CONTROLS || slot < 0 || slot > 1) return;
    // Players from KUI_PSX_PLAYERS on have no keys to write; for them the call only refreshes
    // labels and gives no notice.
    if (i < KUI_PSX_PLAYERS && !kui_psx_key_set(kui_platform_keybinds_file(), i, control, slot, code))
      kui_input_notice(m, "The key could not be saved.");
    kui_input_refresh_player_labels(m, player);
  }
}

// The player number chooses the device but is not stored, as input.cfg has no players.
void kui_n64_bind_set(KuiInputModel* m, int player, int control, int slot, int kind, int value) {
  if (!m || !kui_platform_is_n64(m) || player < 1 || player > 8 || control < 0 || control >= KUI_N64_INPUTS) return;
  // A key, kind 1, always goes to device 0. Other kinds go to device 1 if the player's source is
  // 2, the gamepad, and to device 0 if not.
  int device = (kind != 1 && kui_input_source(m, player - 1) == 2) ? 1 : 0;
  if (!kui_n64_cfg_set(kui_platform_input_cfg_file(), device, control, slot, kind, value))
    kui_input_notice(m, "The binding could not be saved to input.cfg.");
  // All players are refreshed because the changed entry is shared by them.
  kui_input_refresh_labels(m);
}

// Player does not limit what is saved, as the save call gets only the path; it selects the labels
// to refresh and must be 1 to 8.
void kui_psx_keybinds_rewrite(KuiInputModel* m, int player) {
  if (!m || !kui_platform_is_keybinds_family(m) || player < 1 || player > 8) return;
  if (!kui_psx_keybinds_save(kui_platform_keybinds_file())) kui_input_notice(m, "keybinds.ini could not be written.");
  kui_input_refresh_player_labels(m, player);
}

void kui_nes_zapper_set(bool mouse, bool crosshair) {
  kui_nes_zapper_write(kui_platform_keybinds_file(), mouse, crosshair);
}

void kui_nes_camera_labels_refresh(KuiInputModel* m) {
  if (!m || !kui_nes_keys_in_file(m)) return;
  for (int k = 0; k < KUI_NES_CAMERA_KEYS; k++)
    label(m->camera_labels[k], kui_key_code_name(kui_nes_camera_key_get(kui_platform_keybinds_file(), k)));
}

// Only the changed label is set, straight from the code, so it shows the new key even after a
// failed save.
void kui_nes_camera_key_set(KuiInputModel* m, int key, int code) {
  if (!m || !kui_nes_keys_in_file(m) || key < 0 || key >= KUI_NES_CAMERA_KEYS) return;
  if (!kui_nes_camera_key_write(kui_platform_keybinds_file(), key, code))
    kui_input_notice(m, "The camera key could not be saved.");
  label(m->camera_labels[key], kui_key_code_name(code));
}

void kui_nes_camera_keys_reset(KuiInputModel* m) {
  if (!m || !kui_nes_keys_in_file(m)) return;
  if (!kui_nes_camera_keys_write_defaults(kui_platform_keybinds_file()))
    kui_input_notice(m, "The camera keys could not be saved.");
  // The defaults are not known here, so the labels are read back from the file's bindings.
  kui_nes_camera_labels_refresh(m);
}

// What is reset depends on the player's source or device as well as the platform. The GBA gamepad
// case must come first: a GBA player on the keyboard goes on to the host keys at the end.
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
  const char* id = kui_player_device_id(m, i);
  bool ok = true;
  if (kui_platform_is_n64(m)) {
    // A gamepad reset needs both the gamepad source and a device id, and covers input.ini and
    // device 1 of input.cfg. In all other cases the keyboard, device 0, is reset.
    if (kui_input_source(m, i) == 2 && *id) {
      ok = kui_n64_pad_binds_reset(kui_n64_input_ini_path(), id);
      ok = kui_n64_cfg_reset(kui_platform_input_cfg_file(), 1) && ok;
    } else {
      ok = kui_n64_cfg_reset(kui_platform_input_cfg_file(), 0);
    }
    if (!ok) kui_input_notice(m, "The player's bindings could not be saved.");
    kui_input_refresh_labels(m);
    return;
  }
  if (kui_platform_is_keybinds_family(m) || kui_platform_is_nes(m) || kui_platform_is_genesis(m) ||
      kui_platform_is_gameboy(m)) {
    if (kui_platform_is_keybinds_family(m))
      ok = *id ? kui_psx_pad_binds_reset(kui_psx_input_ini_path(), id)
               : (i >= KUI_PSX_PLAYERS || kui_psx_keys_reset(kui_platform_keybinds_file(), i));
    else if (kui_platform_is_nes(m))
      ok = i >= KUI_NES_PLAYERS || kui_nes_keys_reset(kui_platform_keybinds_file(), i);
    else if (kui_platform_is_genesis(m))
      ok = i >= KUI_GENESIS_PLAYERS || kui_genesis_player_reset(kui_platform_settings_file(), i);
    else if (player == 1)
      ok = kui_gb_keys_reset(kui_platform_runtime_prefs_file());
    if (!ok) kui_input_notice(m, "The player's bindings could not be saved.");
    kui_input_refresh_player_labels(m, player);
    return;
  }
  // The reset changes the keys in memory, so the save has to follow it. For SNES the gamepad map
  // is reset too, even if that save failed.
  kui_host_keys_reset(player);
  ok = kui_host_keybinds_save();
  if (kui_platform_is_snes(m)) ok = kui_snes_gamepad_map_reset(i) && ok;
  if (!ok) kui_input_notice(m, "The player's bindings could not be saved.");
  kui_input_refresh_player_labels(m, player);
}
