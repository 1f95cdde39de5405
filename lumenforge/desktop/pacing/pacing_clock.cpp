// The pacing clock of the main loop, the monotonic clock and the CPU clocks, and
// the bounded wait until a deadline.
#include "lumenforge/desktop/pacing/pacing_clock.h"

#include <sched.h>
#include <time.h>

#include <cmath>

#include <SDL3/SDL.h>

#include "lumenforge/desktop/pacing/presentation_report.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/machine/snes.h"

namespace {
double (*g_now)(void) = nullptr;
void (*g_sleep)(uint32_t) = nullptr;

void sleep_ms(uint32_t ms) {
  if (g_sleep) {
    g_sleep(ms);
    return;
  }
  // Zero gives up the processor without a timed sleep; pace_until uses this for the last stretch.
  if (ms == 0) {
    sched_yield();
    return;
  }
  struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  // A signal may end the sleep early. pace_until copes, since it reads the clock again after each
  // sleep.
  nanosleep(&ts, nullptr);
}
}  // namespace

void pacing_reset(PacingClock* c, double now, double sim, double disp) {
  c->next_field = c->next_present = now;
  // Both deadlines start at now, so a field and a present are due at once. The rates below must
  // end up positive, because later calls divide by them.
  c->simulation_hz = std::isfinite(sim) && sim > 0 ? sim : SNES_FIELDS_PER_SECOND;
  c->display_hz = std::isfinite(disp) && disp > 0 ? disp : 60.0;
  c->field_ticks = c->present_ticks = c->skipped_periods = 0;
}

void pacing_field_tick(PacingClock* c, bool keep, double field_start, double now, double ratio) {
  // Steps from the previous deadline, not from now, so small delays do not add up. If the deadline
  // is still past, it is set anew from the field's start, unless keep asks for the backlog to be
  // caught up.
  c->next_field += ratio / c->simulation_hz;
  if (!keep && c->next_field < now) c->next_field = field_start + ratio / c->simulation_hz;
  c->field_ticks++;
}

void pacing_field_tick_simple(PacingClock* c, bool keep, double now, double ratio) {
  c->next_field += ratio / c->simulation_hz;
  if (!keep && c->next_field < now) c->next_field = now + 1.0 / c->simulation_hz;
  c->field_ticks++;
}

bool pacing_present_due(const PacingClock* c, double now) { return now >= c->next_present; }

double pacing_present_advance(PacingClock* c, double now) {
  double period = 1.0 / c->display_hz;
  double late = now - c->next_present;
  // Whole periods missed are skipped without leaving the display's rhythm. At 60 Hz and 40 ms
  // late, k is 2 and the deadline moves three periods, 50 ms, to land 10 ms ahead.
  uint64_t k = late > 0 ? (uint64_t)std::floor(late / period) : 0;
  c->skipped_periods += k;
  c->next_present += (double)(k + 1) * period;
  c->present_ticks++;
  return c->next_present;
}

double pacing_blend_alpha(const PacingClock* c, double now) {
  // Gives 0 a whole simulation period before the next field, 0.5 halfway and 1 when it is due; the
  // clamp covers times outside that span.
  double a = 1.0 - (c->next_field - now) * c->simulation_hz;
  return a < 0 ? 0 : (a > 1 ? 1 : a);
}

bool pacing_field_due(const PacingClock* c, double now) { return now >= c->next_field; }
double pacing_next_deadline(const PacingClock* c) {
  return c->next_present < c->next_field ? c->next_present : c->next_field;
}

bool refresh_rate_is_standard(double rate) {
  static const double kRates[] = {0, 60, 90, 120, 144, 165, 240, 360};
  for (double r : kRates)
    if (rate == r) return true;
  return false;
}

double refresh_rate_normalise(int whole, double measured) {
  // The list of standard rates contains 0, so 0 must be ruled out first or it would be returned as
  // a rate.
  if (whole != 0 && refresh_rate_is_standard(whole)) return whole;
  // Comparisons with NaN are false, so the finite test is what catches it. A fractional rate such
  // as 59.94 passes unchanged.
  if (!std::isfinite(measured) || measured < 1) return 60;
  return measured > 360 ? 360 : measured;
}

double clock_seconds(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
  // Without the monotonic clock: SDL's performance counter.
  const Uint64 frequency = SDL_GetPerformanceFrequency();
  return frequency ? (double)SDL_GetPerformanceCounter() / (double)frequency : 0.0;
}

double pacing_now(void) { return g_now ? g_now() : clock_seconds(); }

double thread_cpu_seconds(void) {
  struct timespec ts;
  // -1 marks a clock that could not be read, as no real reading is negative.
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return -1;
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double process_cpu_seconds(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1;
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double pace_until(double deadline) {
  double start = 0, cpu = -1;
  stage_begin(&start, &cpu);
  double now = pacing_now();
  if (presentation_report_wanted())
    presentation_report(PRESENTATION_PACING_REQUEST, STAGE_DEADLINE_WAIT, "pacing request", now, 0, -1, deadline - now);
  while (now < deadline) {
    double ms = (deadline - now) * 1000.0;
    // Sleeps in whole milliseconds and aims short of the deadline: 10.2 ms left asks for 9. From
    // 1.5 ms down it yields and polls, since a sleep may overrun.
    sleep_ms(ms > 1.5 ? (uint32_t)(ms - 0.5) : 0);
    now = pacing_now();
  }
  stage_end(STAGE_DEADLINE_WAIT, start, cpu);
  return now;
}

// Null restores the real clock or sleep. A replacement clock must move forward between readings,
// or pace_until will not return.
void pacing_clock_set_ops(double (*now)(void), void (*sleep)(uint32_t)) {
  g_now = now;
  g_sleep = sleep;
}

