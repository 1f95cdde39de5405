// Keyboard profiles: one player's keys saved under a name as a small ini file in a
// per-platform folder, loaded into any player, renamed, deleted, imported and
// recognised again. A KeyboardProfileSpec describes a platform's key layout and
// the operations that read and write one player's keys in its binding file.
#pragma once
#include <cstdint>
#include <string>

struct KuiInputModel;

struct KeyboardProfileSpec {
  const char* platform_id;
  const char* folder_variable;  // environment variable naming the folder, or null
  const char* default_folder;   // under the configuration home, or null
  const int32_t* control_ids;   // control numbers of the controller keybinds file, or null
  int32_t players;
  int32_t controls;  // 1..32
  int32_t slots;     // 1 or 2
  const char* const* control_names;
  int (*get_key)(const KeyboardProfileSpec* spec, const char* file, int player, int control, int slot);
  int (*default_key)(const KeyboardProfileSpec* spec, int player, int control, int slot);
  // codes: controls x slots, control-major. The keys are the player's from then
  // on, also when the binding file cannot be written (it then stays as it was).
  void (*set_player_keys)(const KeyboardProfileSpec* spec, const char* file, int player, const int* codes);
  void (*reset_player_keys)(const KeyboardProfileSpec* spec, const char* file, int player);
  int (*write_profile)(const KeyboardProfileSpec* spec, const char* file, int player, const char* path);
  // Non-zero when the player's keys are the profile's; 0 when it held no keys
  // (the player's keys stay).
  int (*load_profile)(const KeyboardProfileSpec* spec, const char* file, int player, const char* path);
  int (*profile_matches)(const KeyboardProfileSpec* spec, const char* file, int player, const char* path);
  int (*player_is_default)(const KeyboardProfileSpec* spec, const char* file, int player);
};

enum {
  KUI_PROFILE_DONE = 0,
  KUI_PROFILE_INVALID_NAME = 1,
  KUI_PROFILE_IS_DEFAULT = 2,
  KUI_PROFILE_EXISTS = 3,
  KUI_PROFILE_MISSING = 4,
  KUI_PROFILE_NOT_APPLIED = 5,
  KUI_PROFILE_FAILED = 6,
};
enum { KUI_PROFILE_NAME = 33, KUI_PROFILE_LIST_MAX = 128 };

// Model level (players 1-based).
const KeyboardProfileSpec* kui_keyboard_profile_spec(const KuiInputModel* m, const char** binding_file);
int kui_keyboard_profiles_offered(const KuiInputModel* m, int player);
const char* kui_keyboard_profiles_dir_current(const KuiInputModel* m);
int kui_keyboard_profiles_list_current(const KuiInputModel* m, char (*names)[KUI_PROFILE_NAME], int capacity);
int kui_keyboard_profile_current_name(const KuiInputModel* m, int player, char* out, int capacity);
uint32_t kui_keyboard_profile_fingerprint(const KuiInputModel* m, int player);
int kui_keyboard_profile_save_as(KuiInputModel* m, int player, const char* name, int overwrite);
int kui_keyboard_profile_load(KuiInputModel* m, int player, const char* name);
int kui_keyboard_profile_rename_current(KuiInputModel* m, const char* old_name, const char* new_name);
int kui_keyboard_profile_delete_current(KuiInputModel* m, const char* name);
int kui_keyboard_profile_import(KuiInputModel* m, int player, const char* path);
int kui_keyboard_profile_name_check(const char* name);
void kui_keyboard_profiles_touch();

// Spec level (player index 0-based).
int kui_keyboard_profile_name_ok(const char* name);  // 0 valid, 1 invalid, 2 "Default"
int kui_keyboard_profiles_dir(const KeyboardProfileSpec* spec, char* out, int capacity);
int kui_keyboard_profile_path(const char* folder, const char* name, char* out, int capacity);
int kui_keyboard_profiles_list(const char* folder, char (*names)[KUI_PROFILE_NAME]);
int kui_keyboard_profile_read(const KeyboardProfileSpec* spec, int player, const char* path, int* codes);
int kui_keyboard_profile_write(const KeyboardProfileSpec* spec, const char* folder, const char* name,
                               const char* binding_file, int player, int overwrite);
// Writes a profile's text into the temporary file a save renames onto the
// profile: true when there was no stream error and the file closed cleanly.
bool kui_keyboard_profile_write_text(const char* path, const std::string& text);
int kui_keyboard_profile_apply(const KeyboardProfileSpec* spec, const char* folder, const char* name,
                               const char* binding_file, int player);
int kui_keyboard_profile_import_file(const KeyboardProfileSpec* spec, const char* path, const char* binding_file,
                                     int player);
int kui_keyboard_profile_rename(const char* folder, const char* old_name, const char* new_name);
int kui_keyboard_profile_delete(const char* folder, const char* name);
int kui_keyboard_profile_matching(const KeyboardProfileSpec* spec, const char* folder, const char* binding_file,
                                  int player, char* out, int capacity);
int kui_keyboard_key_parse(const KeyboardProfileSpec* spec, const char* text);
uint32_t kui_keyboard_profile_change_count();
