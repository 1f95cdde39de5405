// The installed packages side of the mods view: search, list, details,
// install, version rollback, removal, and package-level options.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

void draw_mod_packages(LauncherModel* m, const LauncherTheme& theme);
// The "Install <extension>" button (the provider's package extension, whole)
// that picks a package to install; both mods pages show it.
void draw_mod_install_button(LauncherModel* m, const KestrelLauncherCModProvider* p);
// The packages that carry the runtime's own settings and are never listed.
bool kui_mod_settings_package(const char* package_id);
