// rom.cfg, disc.cfg and bios.cfg: the remembered game image, disc set and BIOS,
// written to the working directory, the executable's directory and the rebuilt
// program's directory.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

void kui_save_remembered_paths(LauncherModel* m);
void kui_remember_rom_path(LauncherModel* m);
void kui_model_export_settings(LauncherModel* m, LauncherSettings* out);
bool kui_read_remembered_path(const char* name, char* out, size_t capacity);
void kui_write_remembered_file(const char* directory, const char* name, const char* text);
const char* kui_base_dir(const LauncherModel* m);
