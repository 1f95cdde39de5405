// The guest thread's audio back-pressure wait: on the outermost release of the
// machine mutex in an audio-paced run, wait while the S-DSP output ring holds
// more than the target fill, polling every millisecond; give up after 250 ms
// and skip later waits until the device's read position moves again.
#pragma once
#include <cstdint>

// The wait's queries can be replaced (tests, tools): queued frames and read
// index of the output ring (false when there is no DSP), the target fill, a
// millisecond clock and a 1 ms sleep. A null entry uses the output path's
// S-DSP ring, audio_buffer_target, the monotonic clock and a real sleep.
struct BackpressureOps {
  bool (*ring_state)(uint32_t* queued, uint32_t* read_index);
  uint32_t (*target_fill)();
  uint64_t (*now_ms)();
  void (*sleep_ms)(uint32_t ms);
};
void audio_backpressure_set_ops(const BackpressureOps* ops);
// The host's back-pressure wait (install it with audio_backpressure_hook_set).
void audio_backpressure_wait();
bool audio_backpressure_gave_up();  // calling thread's gave-up flag
// Forgets every thread's give-up latch and last ring index (machine reset).
void audio_backpressure_reset();
