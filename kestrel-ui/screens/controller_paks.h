// The controller accessory ("pak") kinds, the accessory combo of a port, the
// "tpak" page of the ports whose accessory has a body, and the completions of
// the Transfer Pak's file picks.
#pragma once
#include "kestrel-ui/model/fixed_controller.h"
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

const ControllerPakKind* kui_pak_kind_info(int kind);
void draw_pak_kind_combo(LauncherModel* m, int port, float width);
void draw_tpak_player(LauncherModel* m, const LauncherTheme& theme, int port, float width);
void draw_tpak_page(LauncherModel* m, const LauncherTheme& theme);
// Columns and block width of the tpak page for an available width.
void kui_tpak_layout(float available, float gap, int blocks, int* columns, float* width);
// The run loop loads the fixed controller's picture into this texture.
extern LauncherTexture kui_fixed_controller_texture;
void draw_fixed_controller(const KuiFixedController& fixed, const LauncherTheme& theme, float width);

std::function<void(const char*)> kui_pak_cartridge_completion(LauncherModel* m, int port);
std::function<void(const char*)> kui_pak_save_completion(LauncherModel* m, int port);
