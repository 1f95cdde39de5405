// The second core: a worker thread named "guest" runs the guest fields of the
// next step while the main thread presents the picture of the previous one.
// The main thread posts a job (pad word, field count, audio pacing), joins it
// before it touches the machine again, and keeps the timing statistics.
#pragma once
#include <cstdint>

struct DesktopDescriptor;
struct RendererOps;

struct GuestJob {
  uint32_t pad_word;
  int fields;           // 1..4
  uint8_t audio_paced;  // copied into the worker's thread-local audio-paced flag
  int quit;
  int state;            // 0 idle, 1 posted, 2 joined
};

struct EarlyJoinTypes {
  uint32_t type[8];
  uint64_t count[8];
  uint64_t other;
};

struct GuestJobStats {
  uint64_t jobs;
  double sum_seconds, max_seconds, last_seconds;
  uint64_t last_interpreted, last_replayed;
  uint64_t over_8ms, over_12ms, over_16ms, over_25ms;
  uint64_t waited_joins;
  double waited_seconds, waited_for_events_seconds;
  uint64_t deferred_event_passes;
  uint64_t slow_messages;
  EarlyJoinTypes early;
};

// The title's hooks (fields_per_picture, guest_thread_start, present_lines_hook).
void second_core_set_descriptor(const DesktopDescriptor* d);
// Whether the turbo key is held (forces one field per shown field).
void second_core_set_turbo(bool held);
// What the worker runs for one field (default: machine_run_frame).
void second_core_set_field_runner(void (*run_field)(uint32_t pad_word));

// Starts the worker on first use; false (logged) when it cannot: run inline.
bool second_core_start(void);
// Posts a job (the previous one must be joined). False when no worker runs.
bool guest_job_post(uint32_t pad_word, int fields, bool audio_paced);
void guest_job_join(void);
// Joins the posted job only when it has already finished; true when it did.
bool guest_job_try_join(void);
// The join of a pass whose events were left queued for the guest: its wait
// also counts as waited for events.
void guest_job_join_after_events(void);
void guest_job_finished(void);
int guest_job_state(void);
void guest_job_set_state(int state);  // the main loop consumes a joined job (2 -> 0)
int guest_job_fields(void);            // the guest fields of the last posted job
// Joins, stops the worker and prints the statistics when a job ran.
void second_core_stop(void);
void guest_early_join_note(int event_type);
void guest_deferred_event_pass(void);
const GuestJobStats* guest_job_stats(void);
void guest_job_stats_reset(void);
// Records one job's duration and counts as guest_job_finished does (tests).
void guest_job_record(double seconds, uint64_t interpreted, uint64_t replayed);

int fields_per_shown_field(void);

// The picture composed for the pipeline and the presenter that shows it;
// emulated is the field's own picture (rows of width pixels, taken before the
// worker's next job starts drawing over the frame buffer) that the title's
// line-copy hook is given, or null for none. hand_over, when given, passes the
// presenter what it draws the picture from besides its pixels (the HD capture
// and its overlay); it is called with the picture's size in each
// pipeline_present once the presenter's frame has begun, since beginning a
// frame drops what an earlier frame was handed.
void pipeline_set_picture(const uint32_t* pixels, int width, int height, int native_width, int native_height,
                          float blend, const uint32_t* emulated = nullptr,
                          void (*hand_over)(int width, int height) = nullptr);
// The blend factor (the pacer's phase) of the next pipeline_present.
void pipeline_set_blend(float blend);
double pipeline_present(const RendererOps* ops);
