#include "kestrel-ui/screens/play_panel.h"

void draw_play_panel(LauncherModel*, const LauncherTheme&, float) {}
const char* kui_play_blocker_text(LauncherModel*, char* buf, size_t size) {
  if (size) buf[0] = 0;
  return buf;
}
