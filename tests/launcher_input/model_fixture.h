// A launcher input model on zeroed settings words, for one platform id, with the
// binding and configuration files in a private folder.
#pragma once
#include <cstring>
#include <string>

#include "kestrel-ui/input/controller_keybinds.h"
#include "kestrel-ui/input/input_model.h"
#include "kestrel-ui/input/pad_bind_store.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "launcher_input_util.h"

namespace launcher_input {

// Looks the id up first and takes the first free slot only when it is new, so repeated calls with
// one id return the same pointer. Whatever the id, the row carries the kSnes controls; a 33rd
// distinct id gets nullptr.
inline const KuiInputPlatform* platform_row(const char* id) {
  static const KuiPlatformControl kSnes[] = {{"Up", 8},  {"Down", 9}, {"Left", 10}, {"Right", 11},
                                             {"A", 0},   {"B", 1},    {"X", 2},     {"Y", 3},
                                             {"L", 4},   {"R", 5},    {"Start", 6}, {"Select", 7}};
  static KuiInputPlatform rows[32];
  static std::string ids[32];
  for (int i = 0; i < 32; i++)
    if (ids[i] == id) return &rows[i];
  for (int i = 0; i < 32; i++)
    if (ids[i].empty()) {
      ids[i] = id;
      // The row borrows the text of ids[i], which is static and not assigned again, so the pointer
      // holds for later fixtures.
      rows[i] = {ids[i].c_str(), kSnes, 12};
      return &rows[i];
    }
  return nullptr;
}

struct ModelFixture {
  TempDir dir;
  int32_t settings[KUI_SETTINGS_WORDS] = {};
  KuiInputModel model;
  std::string config, keybinds;

  explicit ModelFixture(const char* platform = "snes") {
    sdl_up();
    memset(&model, 0, sizeof model);
    model.platform = platform_row(platform);
    // The model points at this object's own array, so the fixture must stay where it was built.
    model.settings = settings;
    model.player_port_count = 8;
    config = dir.file("config.ini");
    keybinds = dir.file("keybinds.ini");
    kui_keybinds_reset_state();
    kui_pad_binds_release_all();
    kui_input_set_paths(config.c_str(), keybinds.c_str());
  }
  // This body runs before dir is destroyed, so the paths are cleared first.
  ~ModelFixture() {
    kui_input_set_paths(nullptr, nullptr);
    kui_keybinds_reset_state();
    kui_pad_binds_release_all();
  }
  void set_gamepad(int p, const char* guid, uint32_t instance_plus_one = 0) {
    settings[KUI_WORD_SOURCE + p] = 2;
    // Keeps at most 39 characters of the guid plus the terminator.
    snprintf(kui_player_device_id(&model, p), 40, "%s", guid);
    settings[KUI_WORD_INSTANCE + p] = int32_t(instance_plus_one);
  }
};

}  // namespace launcher_input
