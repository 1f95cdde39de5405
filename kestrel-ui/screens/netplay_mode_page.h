// The two views in front of netplay: choosing LAN / Direct IP or online play,
// and signing in for online play.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

struct LauncherModel;

// The online card's state this frame (starts or stops the saved sign-in
// check's timer): configured is slot 90's answer, state slot 92's.
struct KuiOnlineCard {
  const char* body;
  bool enabled, configured, pending, late;
  int state;
};
KuiOnlineCard kui_netplay_online_card(LauncherModel* m);

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& theme);
void draw_sign_in_page(LauncherModel* m, const LauncherTheme& theme);
// Stops both sign-in timers (tests, a new run).
void kui_sign_in_timers_reset();
