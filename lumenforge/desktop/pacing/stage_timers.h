// Per-stage timers of the main loop, their profile and the frame-timing rows.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  STAGE_GUEST, STAGE_RASTER_CAPTURE, STAGE_SURFACE_ACQUIRE, STAGE_COMPOSE, STAGE_UPLOAD_PRESENT,
  STAGE_STATE_TRACE, STAGE_GAME_HOOK, STAGE_EVENT_PUMP, STAGE_DEADLINE_WAIT, STAGE_COUNT
};
const char* stage_name(int stage);
// The profile's nine accumulators, one per stage: total and maximum seconds,
// the frame of the maximum and a count.
struct StageTimes {
  struct Stage {
    double total, max;
    uint32_t max_frame;
    uint32_t count;
  } stage[STAGE_COUNT];
};
// Profiling on/off and the current frame number (the main loop keeps both).
void stage_profile_set(bool on, uint32_t frame);
// Profiling asked for (FRAME_TIMING, which also keeps the rows, or a non-zero
// HOST_PROFILE): it starts counting at start_frame (0 means 1).
void stage_profile_request(bool rows, uint64_t start_frame);
// Each main-loop pass, before its stages: the frame it simulates. Profiling
// turns on at the start frame, which opens the profile window.
void stage_profile_pass(uint32_t frame);
// At exit, when profiling was on: "video profile window: ..." and one
// "video profile: stage=..." line per stage, through host_log.
void stage_profile_report(uint32_t presentations);
uint32_t stage_profile_frame(void);
// With profiling or the presentation report on: the clock and (report only)
// the thread's CPU time; else 0 and -1.
void stage_begin(double* start, double* cpu_start);
// Reports the stage (with the CPU time used) when the presentation report is
// wanted; adds to the profile for stages 0-8 and returns the stage's new total,
// else 0.
double stage_end(int stage, double start, double cpu_start);
const StageTimes* stage_times(void);
void stage_times_reset(void);
// Frame-timing rows (FRAME_TIMING): allocated by frame_timing_enable.
enum { FRAME_TIMING_ROWS_MAX = 36000 };
bool frame_timing_enable(void);
double frame_timing_row(unsigned frame);
size_t frame_timing_row_count(void);
// The rows as CSV (seconds counted from the profile window's start); false, with
// "could not write frame timing file: <path>" logged, when it cannot be made.
bool frame_timing_write(const char* path);
// Times one stage of the main loop.
template <typename Step>
inline void stage_timed(int stage, Step&& step) {
  double start = 0, cpu = -1;
  stage_begin(&start, &cpu);
  step();
  stage_end(stage, start, cpu);
}
