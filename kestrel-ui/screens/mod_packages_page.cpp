#include "kestrel-ui/screens/mod_packages_page.h"

void draw_mod_packages(LauncherModel*, const LauncherTheme&) {}
bool kui_mod_settings_package(const char*) { return false; }
