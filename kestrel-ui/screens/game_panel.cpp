#include "kestrel-ui/screens/game_panel.h"

void draw_game_panel(LauncherModel*, const LauncherTheme&, bool) {}
