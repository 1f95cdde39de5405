// The Transfer Pak's body (a Game Boy cartridge and its battery save in one
// player's pak port) and the host's cartridge library of a netplay room.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

#include <cstdint>

struct LauncherModel;

// The host's cartridge library, one pointer-sized word each.
struct KestrelLauncherCCartridgeLibrary {
  void* user_data;
  int32_t count;
  int32_t count_high;
  int (*entry)(void* user, int32_t index, char* name, uint64_t name_size, char* path, uint64_t path_size,
               int* verified);
  int (*set_path)(void* user, int32_t index, const char* path);
  int (*selected)(void* user);
  void (*select)(void* user, int32_t number);
  const char* (*my_save)(void* user);
  void (*set_my_save)(void* user, const char* path);
  void* word8;
  const char* (*last_error)(void* user);
  int (*busy)(void* user);
  const char* note;
  int32_t transfer_pak;
  int32_t transfer_pak_high;
  const char* (*my_game_and_save)(void* user);
};
static_assert(sizeof(KestrelLauncherCCartridgeLibrary) == 14 * sizeof(void*));

// The model's library (null in this build: the desktop host gives none).
const KestrelLauncherCCartridgeLibrary* kui_cartridge_library(const LauncherModel* m);
void kui_set_cartridge_library(LauncherModel* m, const KestrelLauncherCCartridgeLibrary* library);

void pak_body_transfer(LauncherModel* m, const LauncherTheme& theme, int port);
void draw_cartridge_library(LauncherModel* m, bool in_room, bool always_open);
// The library entry whose name begins with the port's identified cartridge
// title, -1 when none (the port is then emptied inside a room).
int kui_pak_library_match(LauncherModel* m, int port);
