#include "kestrel-ui/screens/system_page.h"

void draw_system_page(LauncherModel*, const LauncherTheme&) {}
void draw_system_controls(LauncherModel*, const LauncherTheme&) {}
void draw_system_media_keys(LauncherModel*, const LauncherTheme&) {}
void request_bios_picker(LauncherModel*, const char*, bool) {}
void request_system_media(LauncherModel*, bool, bool) {}
std::vector<std::string> kui_system_file_patterns(const char*) { return {"*"}; }
