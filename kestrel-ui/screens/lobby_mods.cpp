#include "kestrel-ui/screens/lobby_mods.h"

LobbyModDownloadAsk kui_lobby_mod_ask;
bool kui_net_lobby_mod_get(const NetplayServiceTable*, int, NetplayLobbyModEntry*) { return false; }
std::string kui_lobby_mod_digest(const NetplayLobbyModEntry&) { return {}; }
std::string kui_lobby_mod_ask_text(const char*, const NetplayLobbyModEntry&, bool) { return {}; }
void kui_lobby_mod_ask_one(LauncherModel*, NetplayServiceTable*, int) {}
void kui_lobby_mod_ask_all(LauncherModel*, NetplayServiceTable*) {}
void kui_lobby_mod_answer(LauncherModel*, NetplayServiceTable*, bool) {}
void draw_lobby_mods_dialog(LauncherModel*, const LauncherTheme&, NetplayServiceTable*, bool) {}
