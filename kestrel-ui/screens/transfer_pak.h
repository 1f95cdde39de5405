// The Transfer Pak's body (a Game Boy cartridge and its battery save in one
// player's pak port) and the host's cartridge library of a netplay room.
#pragma once
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <cstdint>

#include "kestrel-ui/model/host_records.h"

struct LauncherModel;

// The library the host gave in its configuration, kept with the model (null
// when it gives none, as this program's desktop host does); the setter replaces
// the model's copy.
const KestrelLauncherCCartridgeLibrary* kui_cartridge_library(const LauncherModel* m);
void kui_set_cartridge_library(LauncherModel* m, const KestrelLauncherCCartridgeLibrary* library);

// The cartridge check a host's pak inspector leaves in its record's host
// bytes for a Transfer Pak: the cartridge's title, its header name and ID, and
// which cartridge picture (0 empty, 1 red, 2 blue, 3 yellow, 4 green) it gets.
struct KuiPakCartridgeCheck {
  char title[64];
  char header_name[32];
  char id[16];
  int32_t picture;
};
static_assert(sizeof(KuiPakCartridgeCheck) <= sizeof(KuiPakInspection::host_detail));
// Reads the check of a port, every text ended inside its field.
KuiPakCartridgeCheck kui_pak_cartridge_check(const LauncherModel* m, int port);

// The five cartridge pictures ("cart_empty.tga", "cart_red.tga",
// "cart_blue.tga", "cart_yellow.tga", "cart_green.tga"), loaded by the run loop.
extern LauncherTexture kui_cart_pictures[5];

void pak_body_transfer(LauncherModel* m, const LauncherTheme& theme, int port);
void draw_cartridge_library(LauncherModel* m, bool in_room, bool always_open);
// The answer to "Locate <entry>": a path the library accepts becomes the
// port's cartridge; a refused one empties the port with the library's reason
// or "That file is not this cartridge."; no path empties it.
void kui_pak_locate_done(LauncherModel* m, int port, int index, const char* path);
// The library entry whose name begins with the port's identified cartridge
// title, -1 when none (the port is then emptied inside a room).
int kui_pak_library_match(LauncherModel* m, int port);
