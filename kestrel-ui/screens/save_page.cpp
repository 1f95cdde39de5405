#include "kestrel-ui/screens/save_page.h"

void draw_save_page(LauncherModel*, const LauncherTheme&) {}
void draw_host_card_slot(LauncherModel*, const LauncherTheme&, int) {}
void draw_memory_card_slot(LauncherModel*, const LauncherTheme&, int) {}
void memcard_browse_new(LauncherModel*, const LauncherTheme&, int, float, float) {}
void draw_save_row(LauncherModel*, const LauncherTheme&) {}
