// The first-run set-up: the modal that collects the game image, the BIOS, every
// disc and the host's preparation step before the first play, and the progress
// popup while a set-up job runs.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

#include <string>

struct LauncherModel;

enum KuiSetupKind { KUI_SETUP_PLAYSTATION = 0, KUI_SETUP_GBA = 1, KUI_SETUP_SNES = 2, KUI_SETUP_OTHER = 3 };
// The console the wizard's texts are for, from the system display name.
int kui_setup_platform_kind(const char* display_name);

// The disc-dumping tool's web page that the wizard names and links to.
extern const char* kui_disc_dump_tool_url;

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& theme);
// Why the wizard's confirm button is disabled, first cause first; empty while
// Play is possible.
std::string kui_setup_confirm_blocker(const LauncherModel* m);
