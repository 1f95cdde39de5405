// The launcher's mods view: the ROM patch block, the provider's presets, the
// packages that failed to load, and the features or installed packages page.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

void draw_mods_view(LauncherModel* m, const LauncherTheme& theme);
