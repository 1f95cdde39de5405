// The dialogs that reach a netplay room without the room list (Join Direct,
// Host Lobby, Network Settings), joining the selected room, and the network
// settings file that remembers the player's choices.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

#include <cstddef>

struct LauncherModel;

extern const char* kui_network_settings_path;  // "saves/netplay/network settings"

void kui_network_settings_save(LauncherModel* m);
// Reads the file into the model (the connect page's first frame) and builds the
// address list.
void kui_network_settings_load(LauncherModel* m);
// Only the reading (and handing a URL it read to the service).
void kui_network_settings_read(LauncherModel* m);
bool kui_netplay_default_bind(char* out, size_t out_size, char* err, size_t err_size);
void kui_netplay_join_selected_room(LauncherModel* m);
void draw_join_direct_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_host_lobby_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_network_settings_dialog(LauncherModel* m, const LauncherTheme& theme);
// The host dialog's own message line.
const char* kui_host_lobby_message();
