// Per-stage timers of the main loop with their profile and frame-timing rows.
#include "lumenforge/desktop/pacing/stage_timers.h"

#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/pacing/presentation_report.h"
#include "lumenforge/machine/apu_clock.h"

namespace {
const char* const kStageNames[STAGE_COUNT] = {"guest",   "raster-capture", "surface-acquire",
                                              "compose", "upload-present", "state-trace",
                                              "game-hook", "event-pump",   "deadline-wait"};
bool g_profile = false;
uint32_t g_profile_frame = 0;  // the frame the profile charges a new maximum to
StageTime g_stages[STAGE_COUNT];
double g_row_totals[STAGE_COUNT];

struct FrameTimingRow {
  uint32_t frame;
  double seconds, guest_periods, stage[STAGE_COUNT];
};
std::vector<FrameTimingRow> g_rows;
bool g_rows_on = false;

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

void stage_begin(double* start, double* cpu_start) {
  const bool report = presentation_report_wanted();
  if (start) *start = g_profile || report ? pacing_now() : 0;
  if (cpu_start) *cpu_start = report ? thread_cpu_seconds() : -1;
}

double stage_end(int stage, double start, double cpu_start) {
  const bool report = presentation_report_wanted();
  if (!g_profile && !report) return 0;
  const double now = pacing_now();
  const double elapsed = now - start;
  if (report) {
    const double cpu_now = cpu_start >= 0 ? thread_cpu_seconds() : -1;
    const double cpu = cpu_start >= 0 && cpu_now >= 0 ? cpu_now - cpu_start : -1;
    presentation_report(PRESENTATION_STAGE_TIMING, stage, stage_name(stage), now, elapsed, cpu, 0);
  }
  if (!g_profile || stage < 0 || stage >= STAGE_COUNT) return 0;
  StageTime& s = g_stages[stage];
  s.total += elapsed;
  if (elapsed > s.max) {
    s.max = elapsed;
    s.max_frame = g_profile_frame;
  }
  s.count++;
  return s.total;
}

const StageTime* stage_times(void) { return g_stages; }
void stage_times_reset(void) {
  for (int i = 0; i < STAGE_COUNT; i++) {
    g_stages[i] = StageTime{};
    g_row_totals[i] = 0;
  }
  g_rows.clear();
}

bool frame_timing_enable(void) {
  g_rows.reserve(FRAME_TIMING_ROWS_MAX);
  g_rows_on = true;
  return true;
}

double frame_timing_row(unsigned frame) {
  double t = pacing_now();
  if (!g_profile || !g_rows_on || g_rows.size() >= FRAME_TIMING_ROWS_MAX) return t;
  FrameTimingRow r{};
  r.frame = frame;
  r.seconds = t;
  r.guest_periods = guest_periods();
  for (int i = 0; i < STAGE_COUNT; i++) {
    r.stage[i] = g_stages[i].total - g_row_totals[i];
    g_row_totals[i] = g_stages[i].total;
  }
  g_rows.push_back(r);
  return t;
}

size_t frame_timing_row_count(void) { return g_rows.size(); }

