// Per-stage timers of the main loop with their profile and frame-timing rows.
#include "lumenforge/desktop/pacing/stage_timers.h"

#include <cstdio>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/pacing/presentation_report.h"
#include "lumenforge/machine/apu_clock.h"

namespace {
// Indexed by the STAGE_ constants, so the order here must follow the enum.
const char* const kStageNames[STAGE_COUNT] = {"guest",   "raster-capture", "surface-acquire",
                                              "compose", "upload-present", "state-trace",
                                              "game-hook", "event-pump",   "deadline-wait"};
bool g_profile = false;
uint32_t g_profile_frame = 0;  // the frame the profile charges a new maximum to
StageTimes g_stage_times;
// Stage totals as they stood at the last recorded row; each new row stores the difference from
// them.
double g_row_totals[STAGE_COUNT];

struct FrameTimingRow {
  // The stage values are seconds spent since the previous row, and become milliseconds only when
  // written.
  uint32_t frame;
  double seconds, guest_periods, stage[STAGE_COUNT];
};
std::vector<FrameTimingRow> g_rows;
bool g_rows_on = false;

// The profile asked for at start-up and its window.
bool g_requested = false;
uint64_t g_start_frame = 1;  // beyond 32 bits: a frame the counter never reaches
bool g_window_open = false;
double g_window_start = 0;
uint32_t g_first_frame = 0, g_last_frame = 0;

double guest_periods() {
  return apu_frame_ratio();
}
}  // namespace

const char* stage_name(int stage) { return stage >= 0 && stage < STAGE_COUNT ? kStageNames[stage] : "?"; }

void stage_profile_set(bool on, uint32_t frame) {
  g_profile = on;
  g_profile_frame = frame;
}
uint32_t stage_profile_frame(void) { return g_profile_frame; }

// Only arms the profile. The window opens in the first stage_profile_pass that reaches the start
// frame, and asking again closes the window so that a later pass opens it anew.
void stage_profile_request(bool rows, uint64_t start_frame) {
  g_requested = true;
  g_start_frame = start_frame ? start_frame : 1;
  g_window_open = false;
  if (rows) frame_timing_enable();
}

void stage_profile_pass(uint32_t frame) {
  // Kept up to date even when no profile was asked for, since the presentation report reads it for
  // its stage timings.
  g_profile_frame = frame;
  // The comparison is made in 64 bits, so a start frame above 4294967295 never opens the window.
  if (!g_requested || frame < g_start_frame) return;
  if (!g_window_open) {
    g_window_open = true;
    g_window_start = pacing_now();
    g_first_frame = frame;
  }
  g_profile = true;
  g_last_frame = frame;
}

void stage_profile_report(uint32_t presentations) {
  if (!g_window_open) return;
  host_log("video profile window: first=%u last=%u seconds=%.6f presentations=%u", g_first_frame, g_last_frame,
           pacing_now() - g_window_start, presentations);
  for (int i = 0; i < STAGE_COUNT; i++) {
    const StageTimes::Stage& s = g_stage_times.stage[i];
    // Accumulators hold seconds: a total of 0.5 over 100 calls prints as 500 ms with a mean of 5
    // ms. A stage that never ran prints a mean of 0 instead of dividing by zero.
    host_log("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u", kStageNames[i],
             s.count, s.total * 1000.0, s.count ? s.total * 1000.0 / s.count : 0.0, s.max * 1000.0, s.max_frame);
  }
}

bool frame_timing_write(const char* path) {
  // A null path is handled like a file that cannot be opened.
  FILE* f = path ? output_file_open(path) : nullptr;
  if (!f) {
    host_log("could not write frame timing file: %s", path ? path : "");
    return false;
  }
  fprintf(f, "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
             "hook_ms,events_ms,wait_ms\n");
  for (const FrameTimingRow& r : g_rows) {
    fprintf(f, "%u,%.9f,%.6f", r.frame, r.seconds - g_window_start, r.guest_periods);
    // Columns come out in enum order, so the header above must change together with the stage
    // list.
    for (double s : r.stage) fprintf(f, ",%.6f", s * 1000.0);
    fprintf(f, "\n");
  }
  return output_file_close(f);
}

void stage_begin(double* start, double* cpu_start) {
  const bool report = presentation_report_wanted();
  if (start) *start = g_profile || report ? pacing_now() : 0;
  // A CPU start of -1 means not measured, and stage_end tests for it before it reads the CPU clock
  // again.
  if (cpu_start) *cpu_start = report ? thread_cpu_seconds() : -1;
}

double stage_end(int stage, double start, double cpu_start) {
  const bool report = presentation_report_wanted();
  if (!g_profile && !report) return 0;
  // The clock is read before the report goes out, so the time the receiver takes is not charged to
  // this stage.
  const double now = pacing_now();
  const double elapsed = now - start;
  if (report) {
    const double cpu_now = cpu_start >= 0 ? thread_cpu_seconds() : -1;
    // A failed reading at either end gives -1, never a difference from a bogus value.
    const double cpu = cpu_start >= 0 && cpu_now >= 0 ? cpu_now - cpu_start : -1;
    presentation_report(PRESENTATION_STAGE_TIMING, stage, stage_name(stage), now, elapsed, cpu, 0);
  }
  // A stage can be reported and still return 0 here, because the totals grow only while profiling
  // is on.
  if (!g_profile || stage < 0 || stage >= STAGE_COUNT) return 0;
  StageTimes::Stage& s = g_stage_times.stage[stage];
  s.total += elapsed;
  // The strict comparison keeps the earliest frame when two are equally slow.
  if (elapsed > s.max) {
    s.max = elapsed;
    s.max_frame = g_profile_frame;
  }
  s.count++;
  return s.total;
}

const StageTimes* stage_times(void) { return &g_stage_times; }
void stage_times_reset(void) {
  // The totals and g_row_totals have to be cleared together, otherwise the next row would subtract
  // old totals from new ones and come out negative. The profile flag and the rows switch keep
  // their values.
  g_stage_times = StageTimes{};
  for (int i = 0; i < STAGE_COUNT; i++) g_row_totals[i] = 0;
  g_rows.clear();
  g_requested = g_window_open = false;
  g_start_frame = 1;
}

bool frame_timing_enable(void) {
  // Room for the full table is taken here, so adding a row during the loop never reallocates.
  g_rows.reserve(FRAME_TIMING_ROWS_MAX);
  g_rows_on = true;
  return true;
}

double frame_timing_row(unsigned frame) {
  // The time is returned even when no row is kept, so the caller can use it as its clock reading
  // either way.
  double t = pacing_now();
  if (!g_profile || !g_rows_on || g_rows.size() >= FRAME_TIMING_ROWS_MAX) return t;
  FrameTimingRow r{};
  r.frame = frame;
  r.seconds = t;
  r.guest_periods = guest_periods();
  for (int i = 0; i < STAGE_COUNT; i++) {
    // A total of 0.030 s that stood at 0.018 s at the previous row gives 0.012 s for this one. The
    // baseline moves only when a row is recorded, so time between rows is carried into the next.
    r.stage[i] = g_stage_times.stage[i].total - g_row_totals[i];
    g_row_totals[i] = g_stage_times.stage[i].total;
  }
  g_rows.push_back(r);
  return t;
}

size_t frame_timing_row_count(void) { return g_rows.size(); }

