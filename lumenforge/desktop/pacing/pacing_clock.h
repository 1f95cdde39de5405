// Pacing helpers of the main loop: the bounded wait until a deadline, thread and
// process CPU time, the per-stage timers with their frame-timing rows, the
// per-picture statistics printed at exit, and the VSync lock of the 60 Hz TV mode.
#pragma once
#include <cstddef>
#include <cstdint>

struct PacingClock;
struct SDL_Window;

double thread_cpu_seconds(void);
double process_cpu_seconds(void);

// Sleeps until the clock reaches the deadline: whole milliseconds ending 0.5 ms
// early while more than 1.5 ms are left, then 0 ms sleeps (yields). Returns the
// clock at the end.
double pace_until(double deadline);
// Replaces the clock and the millisecond sleep (tests; null restores both).
void pacing_clock_set_ops(double (*now)(void), void (*sleep_ms)(uint32_t ms));

// ---- Stage timers ----
enum {
  STAGE_GUEST, STAGE_RASTER_CAPTURE, STAGE_SURFACE_ACQUIRE, STAGE_COMPOSE, STAGE_UPLOAD_PRESENT,
  STAGE_STATE_TRACE, STAGE_GAME_HOOK, STAGE_EVENT_PUMP, STAGE_DEADLINE_WAIT, STAGE_COUNT
};
const char* stage_name(int stage);
struct StageTime {
  double total, max;
  uint32_t max_frame;
  uint32_t count;
};
// Profiling on/off and the current frame number (the main loop keeps both).
void stage_profile_set(bool on, uint32_t frame);
bool stage_profile_active(void);
void stage_begin(double* start, double* cpu_start);
double stage_end(int stage, double start, double cpu_start);
const StageTime* stage_times(void);
void stage_times_reset(void);
// Frame-timing rows (FRAME_TIMING): allocated by frame_timing_enable.
enum { FRAME_TIMING_ROWS_MAX = 36000 };
bool frame_timing_enable(void);
double frame_timing_row(unsigned frame);
size_t frame_timing_row_count(void);

// ---- Picture statistics ----
enum { PICTURE_ROWS_MAX = 1048576 };
void picture_record(unsigned frame);
void picture_record_at(double seconds, unsigned frame, float blend);  // the same with an explicit time
void picture_set_blend(float blend);
void picture_rows_reset(void);
// The exit report on standard output; with PICTURE_LOG a CSV of every picture.
void picture_report(double target_rate);
int double_compare(const double* a, const double* b);

// ---- VSync lock of the TV mode ----
struct VsyncLockInputs {
  bool tv_mode;
  int vsync_mode;      // desktop_vsync_mode()
  double display_hz;   // display_refresh_hz()
  bool menu_open;      // the save-state menu
};
// Reads the inputs from the host (the game window of the session).
void vsync_lock_pace(PacingClock* pacing, bool paced, bool title_rate);
void vsync_lock_pace_with(PacingClock* pacing, bool paced, bool title_rate, const VsyncLockInputs* in);
bool vsync_lock_enabled(void);
void vsync_lock_reset(void);  // forget the decision and the measurements (tests)
