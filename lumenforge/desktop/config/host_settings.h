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
  bool window_hidden;        // WINDOW_HIDDEN: windows open hidden
};
const HostSwitches& host_switches(void);
void host_switches_reread(void);

// Every path the program takes from the environment, made absolute against
// the folder it was started in before the anchoring moves into another one: a
// relative value (its path part) is replaced in the environment by its
// absolute form (path_make_absolute), so that each reader, and each program
// started from this one, finds the file the user named. Values that are a
// setting rather than a path ("1", "auto", ...) and bare program names stay.
// False, after the refusal of each, when a relative path cannot be made
// absolute (the start-up ends as for such a path on the command line).
bool desktop_environment_paths_make_absolute(void);
// The variables of the title's own that name paths (its recorders' files):
// made absolute with the host's. Called by the title before the desktop entry;
// the list stays the caller's.
void desktop_set_title_path_variables(const char* const* names, int count);
