#include "kestrel-ui/screens/transfer_pak.h"

const KestrelLauncherCCartridgeLibrary* kui_cartridge_library(const LauncherModel*) { return nullptr; }
void kui_set_cartridge_library(LauncherModel*, const KestrelLauncherCCartridgeLibrary*) {}
void pak_body_transfer(LauncherModel*, const LauncherTheme&, int) {}
void draw_cartridge_library(LauncherModel*, bool, bool) {}
int kui_pak_library_match(LauncherModel*, int) { return -1; }
