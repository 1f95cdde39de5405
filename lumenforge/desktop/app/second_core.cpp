/*
 * Runs guest fields on a worker thread while the main thread presents the previous picture. The
 * two meet at a pair of semaphores: guest_job_post fills g_job and signals g_start, the worker
 * runs the fields, leaves its timings in globals and signals g_done, and a join takes that signal
 * before reading them. The job's state is kept by the main thread alone; the worker goes by the
 * semaphores and the quit flag. The pipeline functions at the end hold the picture to show and
 * copy it into the presenter's frame, through the title's line hook where that applies.
 */
#include "lumenforge/desktop/app/second_core.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/pacing/picture_stats.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/desktop/video/picture_geometry.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/base/machine_mutex.h"

namespace {
// The worker reads this once as it starts, so it must be set before second_core_start for the
// title's thread hook to be called.
const DesktopDescriptor* g_d = nullptr;
bool g_turbo = false;
// Read by the worker for each field, so change it only while no job is posted.
void (*g_run_field)(uint32_t) = nullptr;

// Written by the main thread only while the worker waits on g_start, which is why the fields need
// no lock.
GuestJob g_job{};
GuestJobStats g_stats{};
SDL_Semaphore* g_start = nullptr;
SDL_Semaphore* g_done = nullptr;
SDL_Thread* g_thread = nullptr;
bool g_unavailable = false;  // the worker could not be started
// The factor last handed to the audio output; starting at 1, a title that stays at one field never
// triggers the call.
int g_current_fields = 1;

// The worker's results, read by the main thread after the done signal.
double g_job_seconds = 0;
uint64_t g_job_interpreted = 0, g_job_replayed = 0;

const uint32_t* g_pic = nullptr;
const uint32_t* g_emulated = nullptr;  // the field's own picture, for the title's line copy
void (*g_hand_over)(int, int) = nullptr;  // the presenter's sources of the picture besides its pixels
int g_pic_w = 0, g_pic_h = 0, g_native_w = 256, g_native_h = 224;
float g_blend = 1.0f;
std::vector<uint32_t> g_staging;

typedef bool (*PresentLinesHook)(uint32_t* staging, int pitch, const uint32_t* picture, int w, int h, float blend);

void run_field(uint32_t pad) {
  if (g_run_field)
    g_run_field(pad);
  else
    machine_run_frame(pad);
}

int SDLCALL guest_worker_thread(void*) {
  if (g_d && g_d->guest_thread_start) g_d->guest_thread_start(1);
  for (;;) {
    SDL_WaitSemaphore(g_start);
    if (g_job.quit) return 0;
    double t0 = clock_seconds();
    // Interpreted: the instructions the interpreter ran; replayed: those the
    // idle-loop replay stood in for.
    uint64_t replays0[4], replays1[4];
    // The interpreter's counters are running totals, so a job's share is the difference between
    // readings taken before and after its fields.
    interp_idle_replay_stats(replays0);
    uint64_t executed0 = interp_instructions_total();
    // The flag is thread-local, so it has to be set here on the worker and not by the thread that
    // posts. It is cleared after the job so that it does not outlast it.
    machine_set_audio_paced(g_job.audio_paced != 0);
    for (int i = 0; i < g_job.fields; i++) run_field(g_job.pad_word);
    machine_set_audio_paced(false);
    g_job_seconds = clock_seconds() - t0;
    interp_idle_replay_stats(replays1);
    g_job_replayed = replays1[2] - replays0[2];
    g_job_interpreted = interp_instructions_total() - executed0;
    SDL_SignalSemaphore(g_done);
  }
}
}  // namespace

void second_core_set_descriptor(const DesktopDescriptor* d) { g_d = d; }
void second_core_set_turbo(bool held) { g_turbo = held; }
void second_core_set_field_runner(void (*fn)(uint32_t)) { g_run_field = fn; }

bool second_core_start(void) {
  if (g_thread) return true;
  // A worker that could not be had is not asked for again: the fields run
  // inline from then on, said once.
  if (g_unavailable) return false;
  // Both semaphores start at zero, so the new worker sleeps until the first post.
  if (!g_start) g_start = SDL_CreateSemaphore(0);
  if (!g_done) g_done = SDL_CreateSemaphore(0);
  if (g_start && g_done) {
    if (g_d && g_d->guest_thread_start) g_d->guest_thread_start(0);
    g_job.quit = 0;
    g_thread = SDL_CreateThread(guest_worker_thread, "guest", nullptr);
  }
  // Also reached when a semaphore could not be created, since the thread is then never attempted.
  if (!g_thread) {
    g_unavailable = true;
    host_log("second core: worker unavailable, running inline");
    return false;
  }
  host_log("second core: guest worker thread started");
  return true;
}

// Refuses while a job is still posted, because the worker may be reading g_job. The field count is
// clamped to 1..4: 0 becomes 1 and 7 becomes 4. The signal comes last, once the whole job is
// written.
bool guest_job_post(uint32_t pad_word, int fields, bool audio_paced) {
  if (!g_thread || g_job.state == 1) return false;
  g_job.pad_word = pad_word;
  g_job.fields = fields < 1 ? 1 : (fields > 4 ? 4 : fields);
  g_job.audio_paced = audio_paced ? 1 : 0;
  g_job.state = 1;
  SDL_SignalSemaphore(g_start);
  return true;
}

void guest_job_join(void) {
  if (g_job.state != 1) return;
  // Trying first keeps a job that has already finished out of the wait statistics. A successful
  // try consumes the done signal, so waiting again would block forever.
  if (!SDL_TryWaitSemaphore(g_done)) {
    double t0 = clock_seconds();
    SDL_WaitSemaphore(g_done);
    g_stats.waited_seconds += clock_seconds() - t0;
    g_stats.waited_joins++;
  }
  guest_job_finished();
}

bool guest_job_try_join(void) {
  if (g_job.state != 1 || !SDL_TryWaitSemaphore(g_done)) return false;
  guest_job_finished();
  return true;
}

// Takes this join's wait as the growth of waited_seconds: from 0.100 to 0.103 adds 0.003, and a
// job already finished adds nothing.
void guest_job_join_after_events(void) {
  if (g_job.state != 1) return;
  const double before = g_stats.waited_seconds;
  guest_job_join();
  g_stats.waited_for_events_seconds += g_stats.waited_seconds - before;
}

void guest_job_record(double seconds, uint64_t interpreted, uint64_t replayed) {
  g_stats.jobs++;
  g_stats.sum_seconds += seconds;
  if (seconds > g_stats.max_seconds) g_stats.max_seconds = seconds;
  g_stats.last_seconds = seconds;
  g_stats.last_interpreted = interpreted;
  g_stats.last_replayed = replayed;
  // The counts are nested: a 20 ms job is counted over 8, 12 and 16.7 ms, but not over 25.
  if (seconds > 0.008) g_stats.over_8ms++;
  if (seconds > 0.012) g_stats.over_12ms++;
  if (seconds > 0.016666666666666666) g_stats.over_16ms++;
  if (seconds > 0.025) g_stats.over_25ms++;
  // At most 80 slow jobs are printed until the statistics are reset, so a slow machine does not
  // flood the log.
  if (seconds > 0.012 && g_stats.slow_messages < 80) {
    g_stats.slow_messages++;
    fprintf(stderr, "[second-core] slow job %llu: %.2f ms, interpreted %llu, replayed %llu\n",
            (unsigned long long)g_stats.jobs, seconds * 1000.0, (unsigned long long)interpreted,
            (unsigned long long)replayed);
  }
}

// Call only after taking the done signal; before it the worker may still be writing these results.
void guest_job_finished(void) {
  g_job.state = 2;
  guest_job_record(g_job_seconds, g_job_interpreted, g_job_replayed);
}

int guest_job_state(void) { return g_job.state; }
void guest_job_set_state(int state) { g_job.state = state; }
int guest_job_fields(void) { return g_job.fields; }

// The order matters: the join leaves the worker asleep on g_start, quit is set before the signal
// that wakes it, and the semaphores are destroyed only once the thread has ended.
void second_core_stop(void) {
  guest_job_join();
  g_job.state = 0;
  if (g_thread) {
    g_job.quit = 1;
    SDL_SignalSemaphore(g_start);
    SDL_WaitThread(g_thread, nullptr);
    g_thread = nullptr;
  }
  if (g_start) SDL_DestroySemaphore(g_start);
  if (g_done) SDL_DestroySemaphore(g_done);
  g_start = g_done = nullptr;
  g_job.quit = 0;
  // Also keeps the mean below from dividing by zero.
  if (g_stats.jobs == 0) return;
  const GuestJobStats& s = g_stats;
  fprintf(stderr,
          "[second-core] jobs=%llu guest_mean_ms=%.3f guest_max_ms=%.3f joins_that_waited=%llu waited_ms=%.1f (of "
          "which for events %.1f)\n",
          (unsigned long long)s.jobs, s.sum_seconds / (double)s.jobs * 1000.0, s.max_seconds * 1000.0,
          (unsigned long long)s.waited_joins, s.waited_seconds * 1000.0, s.waited_for_events_seconds * 1000.0);
  fprintf(stderr, "[second-core] event passes deferred until the guest was idle: %llu\n",
          (unsigned long long)s.deferred_event_passes);
  fprintf(stderr, "[second-core] jobs over 8 ms: %llu, 12 ms: %llu, 16.7 ms: %llu, 25 ms: %llu\n",
          (unsigned long long)s.over_8ms, (unsigned long long)s.over_12ms, (unsigned long long)s.over_16ms,
          (unsigned long long)s.over_25ms);
  for (int i = 0; i < 8; i++)
    if (s.early.count[i])
      fprintf(stderr, "[second-core] early joins for event type 0x%x: %llu\n", s.early.type[i],
              (unsigned long long)s.early.count[i]);
  // The worker's own statistics leave this line out when nothing joined
  // early for another type (the main loop's list names it unconditionally).
  if (s.early.other)
    fprintf(stderr, "[second-core] early joins for other event types: %llu\n", (unsigned long long)s.early.other);
}

// Slots fill from the front, so the first zero count means the type is new and takes that slot.
// With eight types held, a ninth goes to other.
void guest_early_join_note(int event_type) {
  EarlyJoinTypes& e = g_stats.early;
  for (int i = 0; i < 8; i++) {
    if (e.count[i] && e.type[i] == (uint32_t)event_type) {
      e.count[i]++;
      return;
    }
    if (e.count[i] == 0) {
      e.type[i] = (uint32_t)event_type;
      e.count[i] = 1;
      return;
    }
  }
  e.other++;
}

void guest_deferred_event_pass(void) { g_stats.deferred_event_passes++; }
const GuestJobStats* guest_job_stats(void) { return &g_stats; }
// Also renews the allowance of slow-job messages and frees the event type slots.
void guest_job_stats_reset(void) { g_stats = GuestJobStats{}; }

int fields_per_shown_field(void) {
  int hook = g_d && g_d->fields_per_picture ? g_d->fields_per_picture() : 1;
  // A hook answer of 0 gives 1 and 6 gives 4; turbo gives 1 whatever the hook says.
  int n = (hook < 1 || g_turbo) ? 1 : (hook > 4 ? 4 : hook);
  if (n != g_current_fields) {
    audio_set_field_factor(n);
    fprintf(stderr, "[ff] %d guest field%s per shown field\n", n, hook > 1 ? "s" : "");
    g_current_fields = n;
  }
  return n;
}

// Keeps the pointers without copying, so both pictures must stay valid until the last
// pipeline_present that uses them.
void pipeline_set_picture(const uint32_t* pixels, int width, int height, int native_width, int native_height,
                          float blend, const uint32_t* emulated, void (*hand_over)(int, int)) {
  g_pic = pixels;
  g_emulated = emulated;
  g_hand_over = hand_over;
  g_pic_w = width;
  g_pic_h = height;
  g_native_w = native_width;
  g_native_h = native_height;
  g_blend = blend;
}

// Lets the same picture be presented again at another phase.
void pipeline_set_blend(float blend) { g_blend = blend; }

double pipeline_present(const RendererOps* ops) {
  if (!ops || !g_pic || g_pic_w <= 0 || g_pic_h <= 0) return 0;
  void* pixels = nullptr;
  int pitch = 0;
  stage_timed(STAGE_SURFACE_ACQUIRE, [&] { ops->begin_frame(g_pic_w, g_pic_h, &pixels, &pitch); });
  // The frame was begun, so it is ended even with no surface to draw on.
  if (!pixels) {
    ops->end_frame();  // nothing was drawn: not a present worth timing
    return 0;
  }
  if (g_hand_over) g_hand_over(g_pic_w, g_pic_h);
  double copy_start = 0, copy_cpu = -1;
  stage_begin(&copy_start, &copy_cpu);
  // With a native size of 256x224, only 256x224 and 512x448 pictures qualify for the line hook;
  // other sizes take the plain copy.
  bool native = g_pic_w == g_native_w && g_pic_h == g_native_h;
  bool doubled = g_pic_w == 2 * g_native_w && g_pic_h == 2 * g_native_h;
  bool drawn = false;
  PresentLinesHook hook = g_d ? (PresentLinesHook)g_d->present_lines_hook : nullptr;
  if (hook && g_emulated && (native || doubled) && g_pic_w <= 2048 && g_pic_h <= 480) {
    g_staging.resize((size_t)g_pic_w * (size_t)g_pic_h);
    if (hook(g_staging.data(), g_pic_w * 4, g_emulated, g_pic_w, g_pic_h, g_blend)) {
      osd_compose(g_staging.data(), g_pic_w * 4, g_pic_w, g_pic_h, doubled ? 1 : 2);
      // Staging rows are packed while the surface has its own pitch, so rows are copied singly:
      // with a pitch of 2304 bytes, row 2 of a 512-wide picture goes from byte 4096 to byte 4608.
      for (int y = 0; y < g_pic_h; y++)
        memcpy((uint8_t*)pixels + (size_t)y * (size_t)pitch, &g_staging[(size_t)y * (size_t)g_pic_w],
               (size_t)g_pic_w * 4);
      drawn = true;
    }
  }
  // Also the way out when the hook declines; whatever it left in staging is then ignored.
  if (!drawn)
    for (int y = 0; y < g_pic_h; y++)
      memcpy((uint8_t*)pixels + (size_t)y * (size_t)pitch, g_pic + (size_t)y * (size_t)g_pic_w, (size_t)g_pic_w * 4);
  stage_end(STAGE_COMPOSE, copy_start, copy_cpu);
  stage_timed(STAGE_UPLOAD_PRESENT, [&] { ops->end_frame(); });
  picture_set_blend(g_blend);
  picture_record(presenter_frame_number());
  return frame_timing_row(presenter_frame_number());
}
