// The controller configuration view of the current player: input source and
// gamepad profile, deadzone and pak, then the bindings and the optional
// mouse, motion, camera, light gun and shortcut sections.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

void draw_controller_config_page(LauncherModel* m, const LauncherTheme& theme);
void draw_controller_config(LauncherModel* m, const LauncherTheme& theme);
