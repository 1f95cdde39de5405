// The room's mods: the host's pick of mod features for the lobby, and for the
// other players the lobby's mod list with the downloads from the host.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <cstddef>
#include <cstdint>

struct LauncherModel;

struct NetplayLobbyModEntry {
  char id[96];
  char version[32];
  char label[64];
  int32_t installed;
  char status[96];
  int32_t built_in;
  int32_t reserved;
  char description[384];
};
static_assert(sizeof(NetplayLobbyModEntry) == 684 && offsetof(NetplayLobbyModEntry, installed) == 192 &&
              offsetof(NetplayLobbyModEntry, built_in) == 292 && offsetof(NetplayLobbyModEntry, description) == 300);

// Fetches entry i (slot 58) into a zeroed record and ends every text inside
// its field; false when the slot is missing or answers 0.
bool kui_net_lobby_mod_get(const NetplayServiceTable* t, int index, NetplayLobbyModEntry* out);
void draw_lobby_mods_dialog(LauncherModel* m, const LauncherTheme& theme, NetplayServiceTable* t, bool is_host);
