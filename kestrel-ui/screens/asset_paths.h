// Where the launcher's files are: names relative to the program ("assets/...")
// resolved next to the executable or under an assets root, the test whether a
// stored name denotes a file, and the lookup of the game's file inside an
// extracted folder.
#pragma once
#include <cstddef>
#include <string>

struct LauncherModel;

void kui_set_assets_root(const char* path);
std::string kui_path_slashes(const char* text);
std::string kui_asset_path(const char* name);
bool kui_same_asset_file(const char* candidate, const char* name);
// The "Choose extracted folder..." completion: finds file_name in the folder
// (ignoring ASCII case) and selects it, or says why not in the model's error text.
void kui_extracted_folder_pick(LauncherModel* model, const char* file_name, const char* folder);
