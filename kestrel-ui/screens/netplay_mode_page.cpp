#include "kestrel-ui/screens/netplay_mode_page.h"

void draw_netplay_mode_page(LauncherModel*, const LauncherTheme&) {}
void draw_sign_in_page(LauncherModel*, const LauncherTheme&) {}
void kui_sign_in_timers_reset() {}
