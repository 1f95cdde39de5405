// The dashboard's "controller" page: one card per player with the controller
// picture, type buttons, input device, "Configure" and the connection status;
// player tabs (stepped with the shoulder buttons) when several play.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

void draw_controller_page(LauncherModel* m, const LauncherTheme& theme);
// The card's status line: "connected", "disconnected" or "not assigned".
const char* kui_player_connection_status(LauncherModel* m, int player, bool card_layout);
// The step of the player tabs this frame from the shoulder buttons: 0 while a
// field wants the keyboard, a widget is active, a popup is open or the left
// face button is held.
int kui_player_tab_step();
