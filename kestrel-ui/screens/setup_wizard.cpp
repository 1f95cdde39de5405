#include "kestrel-ui/screens/setup_wizard.h"

int kui_setup_platform_kind(const char*) { return KUI_SETUP_OTHER; }
void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme&) {}
