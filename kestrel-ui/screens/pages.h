// The screens' side of the page registry: the visibility rules of the
// optional pages and the draw functions of the hotkeys, identity, input and
// solar pages (the other pages' draw functions are the launcher frame's), and
// the layout of the game view.
#pragma once
#include "kestrel-ui/model/page_registry.h"

// Fills the rules and draw functions this part of the screens owns; the caller
// adds the launcher frame's and installs the whole set.
void kui_screens_page_hooks(KuiLauncherPageHooks* hooks);

bool solar_page_visible(LauncherModel* m);
bool identity_page_visible(LauncherModel* m);
bool system_page_visible(LauncherModel* m);
bool input_page_visible(LauncherModel* m);
bool save_page_visible(LauncherModel* m);
bool tpak_page_visible(LauncherModel* m);

extern float kui_game_view_height;
extern bool kui_game_panel_fill;
extern bool kui_save_page_compact;

void draw_game_view_pages(LauncherModel* m, const LauncherTheme& theme, int width);
