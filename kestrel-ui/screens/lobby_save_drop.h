// A save file dropped on the lobby view: the run loop hands the path here, the
// player is asked "Share this save?" naming the file, and only a yes passes it
// to the host's netplay hooks.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

struct LauncherModel;

// The host's netplay hooks for sharing a save with the room. Any slot may be
// null; without share_save nothing is offered.
struct KuiNetplaySaveShare {
  void* user;
  int (*transfer_active)(void* user);  // nonzero while a transfer runs
  int (*busy)(void* user);             // nonzero while the hooks cannot take a save
  int (*share_save)(void* user, const char* path);
};
// Installs the hooks (copied); null removes them.
void kui_set_netplay_save_share(const KuiNetplaySaveShare* hooks);

// Whether a dropped path may be offered to the room now: in the lobby view
// (7), a path of at least 4 characters ending in ".sav" or ".srm" (any case),
// hooks present without an active transfer and not busy, and the netplay table
// present and in a room.
bool kui_lobby_save_drop_acceptable(const LauncherModel* m, const char* path);
// The run loop's drop routing: when acceptable, keeps the path and arms the
// confirmation; true when the event is consumed.
bool kui_lobby_offer_dropped_save(LauncherModel* m, const char* path);
// The armed confirmation's texts (empty when none is armed).
bool kui_lobby_save_drop_pending();
const char* kui_lobby_save_drop_path();
// The answer: yes shares the kept path (the conditions are checked again),
// no forgets it. Returns true when the save went to the hooks.
bool kui_lobby_save_drop_answer(LauncherModel* m, bool share);
// The "Share this save?" modal; the frame draws it every pass.
void draw_lobby_save_drop_dialog(LauncherModel* m, const LauncherTheme& theme);
