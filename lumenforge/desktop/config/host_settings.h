// Host settings from the environment.
#pragma once

#include "lumenforge/desktop/session/desktop_env.h"

// A host switch that is off by default: on when set to a value that does not
// begin with "0".
bool desktop_switch_on(const char* name);

// The host switches that several parts of the host ask about, read once, on
// the first call; host_switches_reread makes the next call read them again.
struct HostSwitches {
  const char* frame_timing;  // FRAME_TIMING: where the frame-timing table goes
  const char* host_profile;  // HOST_PROFILE: the stage profile (a number; 0 is off)
  bool window_hidden;        // WINDOW_HIDDEN set: the preparation window opens hidden
  bool game_window_hidden;   // WINDOW_HIDDEN on (not "0..."): the game window opens hidden
};
const HostSwitches& host_switches(void);
void host_switches_reread(void);
