// A save file dropped on the lobby view goes to the host's netplay hooks
// (LauncherHostConfig::netplay_hooks, kept in the model's host record).
#pragma once

struct LauncherModel;

// The run loop's drop routing: in the lobby view (7), a path of at least 4
// characters ending in ".sav" or ".srm" (any case) goes to the hooks'
// share_save when the hooks are present without an active transfer and not
// busy, and the netplay table is present and in a room. True when the path went
// to the hooks (the event is consumed, whatever the hooks did with it).
bool kui_lobby_offer_dropped_save(LauncherModel* m, const char* path);
