// The pacing clock of the main loop (when the next field and the next
// presentation are due), the monotonic clock, the CPU clocks and the bounded
// wait until a deadline.
#pragma once
#include <cstddef>
#include <cstdint>

struct PacingClock {
  double next_field;
  double next_present;
  double simulation_hz;
  double display_hz;
  uint64_t field_ticks;
  uint64_t present_ticks;
  uint64_t skipped_periods;
};
void pacing_reset(PacingClock* c, double now, double simulation_hz, double display_hz);
void pacing_field_tick(PacingClock* c, bool keep, double field_start, double now, double ratio);
void pacing_field_tick_simple(PacingClock* c, bool keep, double now, double ratio);
bool pacing_present_due(const PacingClock* c, double now);
double pacing_present_advance(PacingClock* c, double now);
double pacing_blend_alpha(const PacingClock* c, double now);
bool pacing_field_due(const PacingClock* c, double now);
double pacing_next_deadline(const PacingClock* c);
bool refresh_rate_is_standard(double rate);
double refresh_rate_normalise(int whole_rate, double measured);
double clock_seconds(void);

// The clock the pacing helpers read: clock_seconds unless a test replaced it.
double pacing_now(void);
double thread_cpu_seconds(void);
double process_cpu_seconds(void);

// Sleeps until the clock reaches the deadline: whole milliseconds ending 0.5 ms
// early while more than 1.5 ms are left, then 0 ms sleeps (yields). Returns the
// clock at the end.
double pace_until(double deadline);
// Replaces the clock and the millisecond sleep (tests; null restores both).
void pacing_clock_set_ops(double (*now)(void), void (*sleep_ms)(uint32_t ms));
