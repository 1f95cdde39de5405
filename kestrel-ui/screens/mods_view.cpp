#include "kestrel-ui/screens/mods_view.h"

void draw_mods_view(LauncherModel*, const LauncherTheme&) {}
