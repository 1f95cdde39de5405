// The netplay view's list of lobbies with their players, spectators and
// latency, and in online mode the players online and the server chat.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <cstddef>
#include <cstdint>

struct LauncherModel;

struct NetplayLobbyRecord {
  char id[40];
  char name[160];
  int32_t players, limit, locked, latency_ms, type;
  char country[4];
  int32_t spectators_allowed, spectator_limit, spectators, latency_estimated;
};
static_assert(sizeof(NetplayLobbyRecord) == 240 && offsetof(NetplayLobbyRecord, players) == 200 &&
              offsetof(NetplayLobbyRecord, country) == 220 && offsetof(NetplayLobbyRecord, latency_estimated) == 236);

struct NetplayOnlinePlayer {
  char name[64];
  char account[40];
  char country[4];
  char lobby[64];
  int32_t in_lobby, hosting, local;
};
static_assert(sizeof(NetplayOnlinePlayer) == 184 && offsetof(NetplayOnlinePlayer, lobby) == 108 &&
              offsetof(NetplayOnlinePlayer, in_lobby) == 172);

// Fetches that zero the record first and end every text inside its field.
bool kui_net_lobby_get(const NetplayServiceTable* t, int index, NetplayLobbyRecord* out);
bool kui_net_online_player_get(const NetplayServiceTable* t, int index, NetplayOnlinePlayer* out);

struct LobbyListLayout {
  bool players_pane, chat_pane;
  float lobby_width, lobby_height;  // a height of 0 fills what remains
};
LobbyListLayout kui_lobby_list_layout(LauncherModel* m, const NetplayServiceTable* t, float width, float height,
                                      float item_spacing_y);

void draw_netplay_connect_page(LauncherModel* m, const LauncherTheme& theme);
// Forgets that the network settings file was read (tests).
void kui_lobby_list_reset();
