// The further files a build needs, through the host's tables: system files
// (by name) and game sources (by index, one of them the primary game image).
#pragma once
#include "kestrel-ui/model/launcher_model.h"

// 0 without a provider, -1 for an incomplete provider or a count outside 0..16.
int kui_system_file_count(const LauncherModel* m);
bool kui_system_file_get(const LauncherModel* m, int index, KestrelLauncherCSystemFile* out);
bool kui_system_files_ready(const LauncherModel* m);
bool kui_set_system_file(LauncherModel* m, const char* name, const char* path);

int kui_rom_source_count(const LauncherModel* m);
bool kui_rom_source_get(const LauncherModel* m, int index, KestrelLauncherCGameSource* out);
bool kui_rom_sources_ready(const LauncherModel* m);
void kui_set_rom_source(LauncherModel* m, int index, const char* path);
