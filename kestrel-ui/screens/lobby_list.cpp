#include "kestrel-ui/screens/lobby_list.h"

bool kui_net_lobby_get(const NetplayServiceTable*, int, NetplayLobbyRecord*) { return false; }
bool kui_net_online_player_get(const NetplayServiceTable*, int, NetplayOnlinePlayer*) { return false; }
LobbyListLayout kui_lobby_list_layout(LauncherModel*, const NetplayServiceTable*, float w, float, float) {
  return {false, false, w, 0};
}
void draw_netplay_connect_page(LauncherModel*, const LauncherTheme&) {}
void kui_lobby_list_reset() {}
