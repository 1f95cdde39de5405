#include "kestrel-ui/screens/dlc_section.h"

void draw_dlc_section(LauncherModel*, const LauncherTheme&, float) {}
void request_dlc_picker(LauncherModel*) {}
void kui_dlc_folder_import(LauncherModel*, const std::vector<std::string>&, const std::vector<std::string>&) {}
