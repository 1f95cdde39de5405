// Host-backed actions of the system and game pages: importing DLC files (the
// launcher job carries them out), attaching an image to one of the host's
// peripheral device rows, and storing the console key.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

void kui_start_dlc_import(LauncherModel* m, const char* const* paths, size_t count);
void kui_import_dlc_file(LauncherModel* m, const char* path);
bool kui_attach_device(LauncherModel* m, int row, const KestrelLauncherCPeripheralConfig* config);
bool kui_set_console_key(LauncherModel* m, const char* key);
