// The twelve comfort settings: stored in the [Comfort] section of the
// configuration file, exported as SWS_ switches (the only channel through which
// the other title parts read them) and changed in the comfort menu.
#pragma once
#include <cstddef>
#include <cstdint>

struct ComfortSetting {
  const char* label;
  const char* key;
  const char* env;
  const char* help;
  int count;
  const char* labels[4];
  const char* values[4];
  int default_index;
  int right_away;
};
constexpr int kComfortRows = 12;
extern const ComfortSetting ComfortSettingTable[kComfortRows];

void comfort_settings_load();
int comfort_settings_save(const char* path, const char* key, const char* text);
int comfort_choice_index(int row, const char* text);
// The file the settings come from and go to (null = the host's configuration file).
void comfort_set_config_path(const char* path);
const char* comfort_config_path();

// Per-row state.
int comfort_current(int row);
int comfort_start(int row);
int comfort_set_by_env(int row);
void comfort_set_current(int row, int index);
