// How many players the game takes, the player tabs, the multitap and the
// virtual stylus; the pointer devices the host offers on "psx".
#pragma once
#include "kestrel-ui/model/launcher_model.h"

int kui_player_limit(const LauncherModel* m, bool netplay);
int kui_player_count(const LauncherModel* m);
int kui_cap_port_count(const LauncherModel* m, int n);
int kui_player_tab_count(const LauncherModel* m);
int kui_player_tab_player(const LauncherModel* m, int n);
int kui_selected_player_tab(const LauncherModel* m);
void kui_select_player_tab(LauncherModel* m, int n);
// The host's fixed controller when it belongs to that player and has a title.
const KuiFixedController* kui_player_note(const LauncherModel* m, int player);
bool kui_multitap_available(const LauncherModel* m);
bool kui_multitap_enabled(const LauncherModel* m);
void kui_toggle_multitap(LauncherModel* m);
bool kui_multitap_analog_available(const LauncherModel* m);
bool kui_multitap_analog_enabled(const LauncherModel* m);
void kui_toggle_multitap_analog(LauncherModel* m);
bool kui_stylus_offered(const LauncherModel* m);
bool kui_stylus_enabled(const LauncherModel* m);
void kui_toggle_stylus(LauncherModel* m);
bool kui_ps1_mouse_offered(const LauncherModel* m);
bool kui_guncon_offered(const LauncherModel* m);
bool kui_negcon_offered(const LauncherModel* m);
bool kui_dualshock_offered(const LauncherModel* m);
