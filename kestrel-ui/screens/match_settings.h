// The room's "MATCH SETTINGS" block, the netplay mode chooser's card tile and
// the "Your display" combo of a netplay match.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

struct LauncherModel;
struct NetplayServiceTable;

// Set once the host's block has read the service's values; the room panel and
// the launcher frame clear it when the room settings open or the room changes.
extern bool kui_match_settings_synced;

void draw_match_settings(LauncherModel* m, const LauncherTheme& theme, NetplayServiceTable* t, bool is_host);
bool kui_card_tile(const LauncherTheme& theme, const char* id, const char* title, const char* body, bool accent,
                   float width);
void kui_netplay_view_size_combo(LauncherModel* m);
// The name the connection-type combo previews for the current id.
const char* kui_connection_type_preview(NetplayServiceTable* t);
