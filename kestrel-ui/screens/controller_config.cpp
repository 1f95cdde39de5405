#include "kestrel-ui/screens/controller_config.h"

void draw_controller_config_page(LauncherModel* m, const LauncherTheme& theme) { draw_controller_config(m, theme); }
void draw_controller_config(LauncherModel*, const LauncherTheme&) {}
