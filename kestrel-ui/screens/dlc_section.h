// The game panel's "DLC" block: packs and folders of packs chosen in the
// built-in browser, expanded into files and imported by the DLC job.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

#include <string>
#include <vector>

struct LauncherModel;

void draw_dlc_section(LauncherModel* m, const LauncherTheme& theme, float width);
void request_dlc_picker(LauncherModel* m);
// Expands chosen folders into their matching files (sorted, once each) and
// starts the import.
void kui_dlc_folder_import(LauncherModel* m, const std::vector<std::string>& patterns,
                           const std::vector<std::string>& chosen);
