// Per-stage timers of the main loop, their profile and the frame-timing rows.
#pragma once
#include <cstddef>
#include <cstdint>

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
uint32_t stage_profile_frame(void);
// With profiling or the presentation report on: the clock and (report only)
// the thread's CPU time; else 0 and -1.
void stage_begin(double* start, double* cpu_start);
// Reports the stage (with the CPU time used) when the presentation report is
// wanted; adds to the profile for stages 0-8 and returns the stage's new total,
// else 0.
double stage_end(int stage, double start, double cpu_start);
const StageTime* stage_times(void);
void stage_times_reset(void);
// Frame-timing rows (FRAME_TIMING): allocated by frame_timing_enable.
enum { FRAME_TIMING_ROWS_MAX = 36000 };
bool frame_timing_enable(void);
double frame_timing_row(unsigned frame);
size_t frame_timing_row_count(void);
