#include "kestrel-ui/screens/mod_features_page.h"

void draw_mod_features(LauncherModel*, const LauncherTheme&) {}
void kui_mod_disable_all(LauncherModel*) {}
bool kui_folder_selection_check(const char*, std::string*, std::string*) { return false; }
