/*
 * Waits out pacing deadlines and measures where the main loop's time goes. Time is read through
 * now_s and slept through sleep_ms, so one pair of hooks redirects the waits, stage timers,
 * picture rows and VSync lock alike. stage_begin and stage_end bracket a stage and feed running
 * totals, from which frame_timing_row takes the share since its previous row; pace_until brackets
 * itself the same way. Recorded pictures are condensed by picture_report, while vsync_lock_pace
 * moves the next field time when the display rate suits. The state is file-level and has no
 * locking, so concurrent calls would race.
 */
#include "lumenforge/desktop/pacing_clock.h"

#include <sched.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/desktop/desktop_settings.h"
#include "lumenforge/desktop/picture_geometry.h"
#include "lumenforge/desktop/sdl_presenter.h"
#include "lumenforge/machine/apu_clock.h"

namespace {
double (*g_now)(void) = nullptr;
void (*g_sleep)(uint32_t) = nullptr;

double now_s() { return g_now ? g_now() : clock_seconds(); }
void sleep_ms(uint32_t ms) {
  if (g_sleep) {
    g_sleep(ms);
    return;
  }
  if (ms == 0) {
    sched_yield();
    return;
  }
  // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns. A
  // signal may end the sleep early, which pace_until absorbs by reading the clock again.
  struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

const char* const kStageNames[STAGE_COUNT] = {"guest",   "raster-capture", "surface-acquire",
                                              "compose", "upload-present", "state-trace",
                                              "game-hook", "event-pump",   "deadline-wait"};
bool g_profile = false;
uint32_t g_frame = 0;
StageTime g_stages[STAGE_COUNT];
// Stage totals at the last recorded row, the baseline for the next row's differences.
double g_row_totals[STAGE_COUNT];

struct FrameTimingRow {
  uint32_t frame;
  double seconds, guest_periods, stage[STAGE_COUNT];
};
std::vector<FrameTimingRow> g_rows;
bool g_rows_on = false;

struct PictureRow {
  double seconds;
  uint32_t frame;
  float blend;
};
static_assert(sizeof(PictureRow) == 16, "picture rows are 16 bytes");
std::vector<PictureRow> g_pictures;
float g_blend = 1.0f;

struct VsyncLock {
  int decided = 0;  // 0 undecided, 1 decided
  bool enabled = false, announced = false;
  // last is 0 while no locked field precedes the current one; sum and count cover the measurement
  // in progress.
  double last = 0, sum = 0;
  int count = 0;
};
VsyncLock g_lock;
// Not owned here. While it is null the refresh rate is taken as 0, which keeps the VSync lock off.
SDL_Window* g_window = nullptr;

double guest_periods() {
  return apu_frame_ratio();
}
}  // namespace

double thread_cpu_seconds(void) {
  struct timespec ts;
  // A failed reading gives -1, which real CPU time cannot be.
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
  double now = now_s();
  // A deadline already past returns at once without sleeping. A replaced clock has to move forward
  // between reads, or this loop does not end.
  while (now < deadline) {
    double ms = (deadline - now) * 1000.0;
    // With 10 ms left it sleeps 9 ms, then yields through the last one. Above 1.5 ms the cast
    // yields at least 1, so the coarse branch never turns into a yield.
    sleep_ms(ms > 1.5 ? (uint32_t)(ms - 0.5) : 0);
    now = now_s();
  }
  stage_end(STAGE_DEADLINE_WAIT, start, cpu);
  return now;
}

void pacing_clock_set_ops(double (*now)(void), void (*sleep)(uint32_t)) {
  // The two hooks are independent: a null restores only its own default.
  g_now = now;
  g_sleep = sleep;
}

const char* stage_name(int stage) { return stage >= 0 && stage < STAGE_COUNT ? kStageNames[stage] : "?"; }

void stage_profile_set(bool on, uint32_t frame) {
  g_profile = on;
  g_frame = frame;
}
bool stage_profile_active(void) { return g_profile; }

void stage_begin(double* start, double* cpu_start) {
  // With profiling off the clock is not read at all, and the CPU start is always -1.
  if (start) *start = g_profile ? now_s() : 0;
  if (cpu_start) *cpu_start = -1;
}

double stage_end(int stage, double start, double) {
  // An unknown stage number is ignored here, which also keeps the index below within the array.
  if (!g_profile || stage < 0 || stage >= STAGE_COUNT) return 0;
  double elapsed = now_s() - start;
  StageTime& s = g_stages[stage];
  s.total += elapsed;
  // On a tie the earlier frame stays as the one with the maximum.
  if (elapsed > s.max) {
    s.max = elapsed;
    s.max_frame = g_frame;
  }
  s.count++;
  return s.total;
}

const StageTime* stage_times(void) { return g_stages; }
void stage_times_reset(void) {
  for (int i = 0; i < STAGE_COUNT; i++) {
    g_stages[i] = StageTime{};
    // Cleared along with the totals, so the first row after a reset starts from zero instead of
    // going negative.
    g_row_totals[i] = 0;
  }
  g_rows.clear();
}

bool frame_timing_enable(void) {
  // Taken up front, so recording rows inside the loop does not reallocate.
  g_rows.reserve(FRAME_TIMING_ROWS_MAX);
  g_rows_on = true;
  return true;
}

double frame_timing_row(unsigned frame) {
  double t = now_s();
  // Once 36000 rows are held further ones are dropped, but the caller still gets the time.
  if (!g_profile || !g_rows_on || g_rows.size() >= FRAME_TIMING_ROWS_MAX) return t;
  FrameTimingRow r{};
  r.frame = frame;
  r.seconds = t;
  r.guest_periods = guest_periods();
  for (int i = 0; i < STAGE_COUNT; i++) {
    // A stage at 0.050 s now and 0.042 s at the previous row gets 0.008 s. Moving the baseline
    // afterwards keeps a span from being counted twice.
    r.stage[i] = g_stages[i].total - g_row_totals[i];
    g_row_totals[i] = g_stages[i].total;
  }
  g_rows.push_back(r);
  return t;
}

size_t frame_timing_row_count(void) { return g_rows.size(); }

void picture_set_blend(float blend) { g_blend = blend; }

void picture_record_at(double seconds, unsigned frame, float blend) {
  if (g_pictures.size() >= PICTURE_ROWS_MAX) return;
  // Starts with room for 4096 rows and grows by reallocation after that, up to PICTURE_ROWS_MAX.
  if (g_pictures.capacity() == 0) g_pictures.reserve(4096);
  g_pictures.push_back(PictureRow{seconds, frame, blend});
}

void picture_record(unsigned frame) { picture_record_at(now_s(), frame, g_blend); }
// The rows go but their memory stays for the next recording.
void picture_rows_reset(void) { g_pictures.clear(); }

int double_compare(const double* a, const double* b) { return *a < *b ? -1 : (*a > *b ? 1 : 0); }

void picture_report(double target) {
  size_t n = g_pictures.size();
  if (n < 3) return;
  // Start-up pictures are left out of the statistics; the CSV still has them.
  double cut = g_pictures[0].seconds + 2.0;
  size_t first = 0;
  while (first < n && g_pictures[first].seconds < cut) first++;
  unsigned long long buckets[10] = {};
  for (size_t i = first; i < n;) {
    // Counts neighbours showing the same frame: 7, 7, 8 adds one to bucket 2 and one to bucket 1.
    // A frame number that comes back later starts a new run.
    size_t j = i;
    while (j < n && g_pictures[j].frame == g_pictures[i].frame) j++;
    size_t run = j - i;
    buckets[run >= 9 ? 9 : run]++;
    i = j;
  }
  size_t remaining = n - first;
  // At least two pictures are needed for one interval, which keeps k at 1 or more for the indexing
  // below.
  if (remaining >= 2 && target > 0) {
    std::vector<double> iv;
    iv.reserve(remaining - 1);
    for (size_t i = first + 1; i < n; i++) iv.push_back((g_pictures[i].seconds - g_pictures[i - 1].seconds) * 1000.0);
    qsort(iv.data(), iv.size(), sizeof(double), (int (*)(const void*, const void*))double_compare);
    double period = 1000.0 / target;
    unsigned long long over = 0, under = 0;
    // For a target of 60 the limits are 25 ms and 8.333 ms around a period of 16.667 ms.
    for (double v : iv) {
      if (v > 1.5 * period) over++;
      if (v < 0.5 * period) under++;
    }
    size_t k = iv.size();
    // Reads percentiles from the sorted intervals: k = 500 takes entry 250 as median, 5 as p1, 494
    // as p99 and 499 as maximum.
    printf("[pictures] %zu pictures after the first 2 s, target %.3f/s (%.3f ms): interval median %.3f ms, p1 %.3f, "
           "p99 %.3f, max %.3f; over 1.5 periods: %llu, under 0.5: %llu\n",
           remaining, target, period, iv[k / 2], iv[k / 100], iv[k - k / 100 - 1], iv[k - 1], over, under);
  }
  printf("[pictures] fields by pictures shown: 0:%llu 1:%llu 2:%llu 3:%llu 4:%llu 5:%llu 6:%llu 7:%llu 8:%llu 9+:%llu\n",
         buckets[0], buckets[1], buckets[2], buckets[3], buckets[4], buckets[5], buckets[6], buckets[7], buckets[8],
         buckets[9]);
  const char* path = desktop_getenv("PICTURE_LOG");
  if (path && *path) {
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "picture,frame,seconds,interval_ms,alpha\n");
    for (size_t i = 0; i < n; i++) {
      const PictureRow& r = g_pictures[i];
      double iv = i ? (r.seconds - g_pictures[i - 1].seconds) * 1000.0 : 0.0;
      // Times are relative to the first picture, so the CSV starts at 0.
      fprintf(f, "%zu,%u,%.6f,%.3f,%.3f\n", i, r.frame, r.seconds - g_pictures[0].seconds, iv, (double)r.blend);
    }
    bool ok = fclose(f) == 0;
    if (ok) printf("[pictures] wrote %zu rows to %s\n", n, path);
  }
}

void pacing_set_window(SDL_Window* window) { g_window = window; }

void vsync_lock_pace(PacingClock* pacing, bool paced, bool title_rate) {
  // The menu flag is passed as false, so a caller that must suspend the lock for a menu has to use
  // vsync_lock_pace_with.
  VsyncLockInputs in = {desktop_tv_mode(), desktop_vsync_mode(), g_window ? display_refresh_hz(g_window) : 0.0,
                        false};
  vsync_lock_pace_with(pacing, paced, title_rate, &in);
}

void vsync_lock_pace_with(PacingClock* pacing, bool paced, bool title_rate, const VsyncLockInputs* in) {
  if (!g_lock.decided) {
    const char* v = desktop_getenv("VSYNC_LOCK");
    // The choice is made on the first call and kept: a leading 0 disables the lock, an unset
    // variable enables it.
    g_lock.enabled = !(v && v[0] == '0');
    g_lock.decided = 1;
  }
  double hz = in ? in->display_hz : 0;
  // A rate of 0, a NaN and the bounds themselves all fail these tests, so an unknown display never
  // locks.
  if (!pacing || !in || !in->tv_mode || !g_lock.enabled || title_rate || !paced || in->vsync_mode != 1 || !(hz > 58.5) ||
      !(hz < 61.5) || in->menu_open) {
    // Forgetting the last field keeps the pause from being measured or waited on when the lock
    // resumes.
    g_lock.last = 0;
    return;
  }
  if (!g_lock.announced) {
    g_lock.announced = true;
    printf("[tv] VSync lock ON: fields follow the display (%.3f Hz)\n", hz);
  }
  // The fallback rate also keeps the division below from meeting zero.
  double sim = pacing->simulation_hz > 0 ? pacing->simulation_hz : 60.098811862;
  double period = 1.0 / sim;
  double now = now_s();
  if (g_lock.last > 0 && now - g_lock.last > 0 && now - g_lock.last < 0.1 && g_lock.count < 120) {
    g_lock.sum += now - g_lock.last;
    g_lock.count++;
  }
  if (g_lock.count == 120) {
    // At a simulation rate of 60 a full sample may take up to 2.1 s instead of 2.0. Averaging over
    // 120 intervals lets a few late pictures pass without losing the lock.
    if (g_lock.sum > period * 120 * 1.05) {
      printf("[tv] VSync lock OFF: the display took %.1f ms a picture (%.1f expected) - a desktop compositor syncing "
             "too? (XFCE: Window Manager Tweaks, Compositor)\n",
             g_lock.sum / 120 * 1000.0, period * 1000.0);
      g_lock.enabled = false;
    }
    // Starts a new sample, so a display that slows down later is noticed as well.
    g_lock.sum = 0;
    g_lock.count = 0;
  }
  if (g_lock.last > 0) {
    double target = g_lock.last + 0.9 * period;
    // Holds the field back until 0.9 of a period after the last one. A target a full period or
    // more away means the clock went backwards, and then there is no wait.
    if (now < target && target - now < period) now = pace_until(target);
  }
  g_lock.last = now;
  pacing->next_field = now;
}

// Reads false until the first pacing call has made the decision.
bool vsync_lock_enabled(void) { return g_lock.enabled; }
// Also clears decided, so VSYNC_LOCK is read again at the next pacing call.
void vsync_lock_reset(void) { g_lock = VsyncLock{}; }
