// The "system" page and the settings view's "System" group: the host's system
// files, the BIOS row, the console keys and the original system data, and the
// BIOS and system-data pickers other screens reuse.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

#include <string>
#include <vector>

struct LauncherModel;

void draw_system_page(LauncherModel* m, const LauncherTheme& theme);
void draw_system_controls(LauncherModel* m, const LauncherTheme& theme);
// The installed host system's title, text and entries: each entry's path field
// (Enter selects its game image) and its "Choose folder".
void draw_host_system(LauncherModel* m, const LauncherTheme& theme);
void draw_system_media_keys(LauncherModel* m, const LauncherTheme& theme);
void request_bios_picker(LauncherModel* m, const char* title, bool wizard);
void request_system_media(LauncherModel* m, bool folder, bool system_backup);
// A system file's pattern list split at "," and ";" with blanks trimmed; "*"
// when nothing remains.
std::vector<std::string> kui_system_file_patterns(const char* text);
