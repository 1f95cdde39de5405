#include "kestrel-ui/screens/controller_page.h"

void draw_controller_page(LauncherModel*, const LauncherTheme&) {}
const char* kui_player_connection_status(LauncherModel*, int, bool) { return "not assigned"; }
