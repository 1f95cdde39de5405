// One whole launcher frame: the background, the borderless "##launcher"
// window, the header with brand, title and version, the navigation of the
// current view, the view's body, the play panel and the confirmation dialogs
// the model asked for, in their fixed order; and the credits view.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

struct LauncherModel;

enum : int {
  KUI_PLAY_PANEL_HEIGHT = 92,
  KUI_BODY_MIN_HEIGHT = 80,
  KUI_NAV_BUTTON_WIDTH = 110,
  KUI_NAV_WIDE_BUTTON_WIDTH = 155,
  KUI_NAV_NAME_BUTTON_WIDTH = 170,
  KUI_NAV_BUTTON_HEIGHT = 34,
  KUI_NAV_GAP = 6,
};

void draw_launcher_frame(LauncherModel* m, const LauncherTheme& theme, int width, int height);

// The body's height for the space left under the header: what the play panel
// leaves, never below 80.
float kui_frame_body_height(float remaining);
// The dashboard's navigation buttons in their order ("Settings", "Mods",
// "Custom Content", "Assist Tools", "Credits"), and the row's width.
int kui_dashboard_nav_buttons(const LauncherModel* m, const char** labels, int capacity);
float kui_dashboard_nav_width(const LauncherModel* m);
// The lobby view's status text in the navigation row.
void kui_lobby_nav_status(const LauncherModel* m, char* out, int size);

// Installs the page functions of the dashboard, settings and controller views
// and the background layer.
void kui_install_launcher_frame();
