// The features side of the mods view: the grouped and sorted feature list,
// the detail pane with options, files and validation, and "Disable all",
// which puts back what it switched off when the provider refuses one.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <string>

void draw_mod_features(LauncherModel* m, const LauncherTheme& theme);
void kui_mod_disable_all(LauncherModel* m);
// True with the folder's file address when the path names an existing folder.
bool kui_folder_selection_check(const char* path, std::string* address, std::string* error);
