// The machine mutex: serialises the parts of the machine that the audio callback
// also touches (APU, S-DSP and its output ring, whole state/snapshot/reset
// operations). It nests per thread; releasing the outermost level on a thread
// whose run is audio-paced is where that thread waits for the audio device
// (back-pressure).
//
// The core carries a recursive std::mutex as its default lock; the desktop host
// may install its own (SDL) mutex through machine_mutex_set_backend.
#pragma once
#include <cstdint>

struct MachineMutexBackend {
  void* (*create)();          // a recursive mutex, or null on failure
  void (*destroy)(void* m);
  void (*lock)(void* m);
  void (*unlock)(void* m);
};

// Installs a platform mutex (null restores the built-in one). Call before
// machine_mutex_create and while no thread holds the lock.
void machine_mutex_set_backend(const MachineMutexBackend* backend);
// Creates the mutex (start-up); false when the backend could not make one.
bool machine_mutex_create();
void machine_mutex_destroy();

void machine_lock();
void machine_unlock();
int machine_lock_depth();  // levels held by the calling thread

// Per-thread: this thread's current run of guest fields is audio-paced.
void machine_set_audio_paced(bool on);
bool machine_audio_paced();

// Called by the outermost machine_unlock on an audio-paced thread in place of
// the audio path's back-pressure runner (audio_backpressure_run). Null: that runner.
void machine_mutex_set_release_hook(void (*fn)());

// The host's back-pressure wait (install it with audio_backpressure_hook_set).
// Its queries can be replaced (tests, tools): queued frames and read index of the
// output ring (false when there is no machine/APU), the target fill, a
// millisecond clock and a 1 ms sleep. A null entry uses the machine's S-DSP
// ring, audio_buffer_target, the monotonic clock and a real sleep.
struct BackpressureOps {
  bool (*ring_state)(uint32_t* queued, uint32_t* read_index);
  uint32_t (*target_fill)();
  uint64_t (*now_ms)();
  void (*sleep_ms)(uint32_t ms);
};
void audio_backpressure_set_ops(const BackpressureOps* ops);
void audio_backpressure_wait();
bool audio_backpressure_gave_up();  // calling thread's gave-up flag
