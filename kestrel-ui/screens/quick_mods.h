// The Quick Mods column of check boxes and the option groups of a runtime
// settings feature.
#pragma once
#include <string>
#include <vector>

struct LauncherModel;

void draw_quick_mods(LauncherModel* m);
std::vector<std::string> kui_runtime_settings_list(LauncherModel* m, const char* feature_id);
