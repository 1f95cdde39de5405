// The VSync lock of the 60 Hz TV mode.
#pragma once

struct PacingClock;

struct VsyncLockInputs {
  bool tv_mode;
  int vsync_mode;      // desktop_vsync_mode()
  double display_hz;   // display_refresh_hz()
  bool menu_open;      // the save-state menu is open
};
// Reads the inputs from the host (the game window of the session).
void vsync_lock_pace(PacingClock* pacing, bool paced, bool title_rate);
void vsync_lock_pace_with(PacingClock* pacing, bool paced, bool title_rate, const VsyncLockInputs* in);
bool vsync_lock_enabled(void);
void vsync_lock_reset(void);  // forget the decision and the measurements (tests)
