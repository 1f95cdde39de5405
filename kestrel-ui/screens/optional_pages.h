// The small pages the host turns on for the games that need them: "input"
// (multitap and stylus switches), "solar" (the cartridge's solar sensor),
// "identity" (the online name) and the assist-tools view.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

struct LauncherModel;

void draw_input_options(LauncherModel* m, const LauncherTheme& theme);
void draw_input_page(LauncherModel* m, const LauncherTheme& theme);
void draw_solar_page(LauncherModel* m, const LauncherTheme& theme);
void draw_identity_page(LauncherModel* m, const LauncherTheme& theme);
void draw_assist_tools_page(LauncherModel* m, const LauncherTheme& theme);
