// The VSync lock of the 60 Hz TV mode: fields follow the display while it keeps
// its rate.
#include "lumenforge/desktop/pacing/vsync_lock.h"

#include <cstdio>

#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/saves/state_menu.h"

namespace {
struct VsyncLock {
  int decided = 0;  // 0 undecided, 1 decided
  bool enabled = false, announced = false;
  // last is the time of the previous locked field, with 0 for none. sum and count gather up to 120
  // intervals between such fields.
  double last = 0, sum = 0;
  int count = 0;
};
VsyncLock g_lock;
}  // namespace

void vsync_lock_pace(PacingClock* pacing, bool paced, bool title_rate) {
  VsyncLockInputs in = {desktop_tv_mode(), desktop_vsync_mode(), display_refresh_hz(desktop_window()),
                        state_menu_is_open()};
  vsync_lock_pace_with(pacing, paced, title_rate, &in);
}

void vsync_lock_pace_with(PacingClock* pacing, bool paced, bool title_rate, const VsyncLockInputs* in) {
  if (!g_lock.decided) {
    const char* v = desktop_getenv("VSYNC_LOCK");
    // Only a value starting with 0 turns the lock off; unset or anything else leaves it on. The
    // variable is read once, until vsync_lock_reset.
    g_lock.enabled = !(v && v[0] == '0');
    g_lock.decided = 1;
  }
  double hz = in ? in->display_hz : 0;
  // The rate tests are negated so that a NaN is refused too. Exactly 58.5 or 61.5 Hz is already
  // outside.
  if (!pacing || !in || !in->tv_mode || !g_lock.enabled || title_rate || !paced || in->vsync_mode != 1 || !(hz > 58.5) ||
      !(hz < 61.5) || in->menu_open) {
    // Without this the time spent unlocked would look like one long interval when the lock
    // resumes.
    g_lock.last = 0;
    return;
  }
  if (!g_lock.announced) {
    g_lock.announced = true;
    fprintf(stderr, "[tv] VSync lock ON: fields follow the display (%.3f Hz)\n", hz);
  }
  double sim = pacing->simulation_hz > 0 ? pacing->simulation_hz : SNES_FIELDS_PER_SECOND;
  double period = 1.0 / sim;
  double now = pacing_now();
  // Gaps of 0.1 s or more are stalls rather than a display rate, so they stay out of the average.
  if (g_lock.last > 0 && now - g_lock.last > 0 && now - g_lock.last < 0.1 && g_lock.count < 120) {
    g_lock.sum += now - g_lock.last;
    g_lock.count++;
  }
  if (g_lock.count == 120) {
    // At 60 Hz, 120 fields should take 2.0 s and the limit is 2.1 s. A sum of 2.4 s, or 20 ms a
    // picture, switches the lock off from the next call on.
    if (g_lock.sum > period * 120 * 1.05) {
      fprintf(stderr,
              "[tv] VSync lock OFF: the display took %.1f ms a picture (%.1f expected) - a desktop compositor syncing "
              "too? (XFCE: Window Manager Tw"
              "eaks, Compositor)\n",
              g_lock.sum / 120 * 1000.0, period * 1000.0);
      g_lock.enabled = false;
    }
    g_lock.sum = 0;
    g_lock.count = 0;
  }
  if (g_lock.last > 0) {
    // Keeps fields at least 0.9 of a period apart, 15 ms at 60 Hz, in case presenting returns
    // without waiting for the display. The second test skips the wait if the clock has jumped
    // back.
    double target = g_lock.last + 0.9 * period;
    if (now < target && target - now < period) now = pace_until(target);
  }
  g_lock.last = now;
  // The field time follows this call instead of the timer's own schedule.
  pacing->next_field = now;
}

bool vsync_lock_enabled(void) { return g_lock.enabled; }
void vsync_lock_reset(void) { g_lock = VsyncLock{}; }
