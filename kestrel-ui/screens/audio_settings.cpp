#include "kestrel-ui/screens/audio_settings.h"

void draw_audio_page(LauncherModel*, const LauncherTheme&) {}
void draw_audio_controls(LauncherModel*, const LauncherTheme&) {}
