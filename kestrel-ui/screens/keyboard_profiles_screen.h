// The keyboard profile row of the controller configuration screen: the
// "Profile" combo, Load / Save as... / Rename / Delete with their dialogs, the
// "Keys in use" text and the status lines of the last action.
#pragma once
#include "kestrel-ui/input/keyboard_profiles.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <cstddef>
#include <cstdint>

struct LauncherModel;

struct KuiProfileScreenState {
  int32_t shown_player;
  uint32_t fingerprint;
  uint8_t stale;
  uint8_t built;  // 0 until the first rebuild: the first draw always builds
  char names[64][KUI_PROFILE_NAME];
  int32_t name_count;
  char selected[KUI_PROFILE_NAME];
  char matching[KUI_PROFILE_NAME];
  char entry[KUI_PROFILE_NAME];
  uint8_t save_open, rename_open, delete_open;
  char status[200];
  uint8_t status_is_error;
  double status_until;
  int32_t import_result;
  double import_until;
};
extern KuiProfileScreenState kui_profile_screen;

bool kui_text_equal_nocase(const char* a, const char* b);
const char* kui_profile_list_find(const KuiProfileScreenState& state, const char* name);
void kui_keyboard_profile_select(LauncherModel* m, int player);
void kui_profile_status_set(int code, const char* action, const char* name);

// What the name field says about a typed name: the trimmed name, whether it may
// be used, the message and whether the message is a warning.
struct KuiProfileNameVerdict {
  char name[KUI_PROFILE_NAME];
  bool usable;
  const char* message;
  bool warn;
};
KuiProfileNameVerdict kui_profile_name_verdict(const char* typed, const KuiProfileScreenState& state,
                                               const char* exists_message, bool overwrite);
bool draw_profile_name_popup(const LauncherTheme& theme, const char* id, char* out, size_t out_size,
                             const char* exists_message, bool overwrite);
void draw_keyboard_profiles(LauncherModel* m, const LauncherTheme& theme, int player);
void kui_load_keyboard_profile_result(const LauncherTheme& theme);
void kui_keyboard_profile_import_done(LauncherModel* m, int player, const char* path);
