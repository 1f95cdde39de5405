// The controller accessory ("pak") kinds, the accessory combo of a port, the
// "tpak" page of the ports whose accessory has a body, and the completions of
// the Transfer Pak's file picks.
#pragma once
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <cstdint>
#include <functional>

struct LauncherModel;

struct ControllerPakKind {
  int32_t kind;
  const char* label;
  void (*body)(LauncherModel* m, const LauncherTheme& theme, int port);  // null: none
};

// The Transfer Pak's body is the launcher frame's; it installs it here.
void kui_set_transfer_pak_body(void (*body)(LauncherModel* m, const LauncherTheme& theme, int port));
const ControllerPakKind* kui_pak_kind_info(int kind);
void draw_pak_kind_combo(LauncherModel* m, int port, float width);
void draw_tpak_player(LauncherModel* m, const LauncherTheme& theme, int port, float width);
void draw_tpak_page(LauncherModel* m, const LauncherTheme& theme);
// Columns and block width of the tpak page for an available width.
void kui_tpak_layout(float available, float gap, int blocks, int* columns, float* width);
// A controller built into the machine that the host may describe: a device
// choice and a microphone with its test.
struct KuiMicTestStatus {
  int32_t active;
  float level;
  char message[512];
  char status[128];
};
struct KuiFixedController {
  int32_t player;
  const char* title;
  const char* note;
  const char* detail;
  const char* image;
  const char* device_label;
  const char* const* device_names;
  int32_t device_count;
  int32_t* device_index;
  void* mic_user_data;
  void (*mic_test)(void* user, int32_t command, int32_t device, KuiMicTestStatus* status);
  int32_t* mic_gain_db;
};
// The run loop loads the fixed controller's picture into this texture.
extern LauncherTexture kui_fixed_controller_texture;
void draw_fixed_controller(const KuiFixedController& fixed, const LauncherTheme& theme, float width);

std::function<void(const char*)> kui_pak_cartridge_completion(LauncherModel* m, int port);
std::function<void(const char*)> kui_pak_save_completion(LauncherModel* m, int port);
