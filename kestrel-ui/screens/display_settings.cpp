#include "kestrel-ui/screens/display_settings.h"

bool kui_settings_two_columns = false;
void draw_video_page(LauncherModel*, const LauncherTheme&) {}
void draw_display_controls(LauncherModel*, const LauncherTheme&) {}
