// The audio back-pressure wait of the guest thread.
#include "lumenforge/audio/backpressure.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/machine_mutex.h"

namespace {

// Per thread: the waiting thread's own give-up latch and last ring index.
// The latch holds only for the reset generation it was set in, so that a
// machine reset on the host thread clears it for whichever thread waits.
thread_local bool t_gave_up = false;
thread_local uint32_t t_last_read_index = 0;
thread_local uint32_t t_generation = 0;
std::atomic<uint32_t> g_generation{0};

// The calling thread's latch, dropped when a reset came since it was set.
bool latched() {
  if (t_gave_up && t_generation != g_generation.load(std::memory_order_relaxed)) {
    t_gave_up = false;
    t_last_read_index = 0;
  }
  return t_gave_up;
}

// The host's seam, installed once for the process (the one audio device).
BackpressureOps g_bp_ops = {nullptr, nullptr, nullptr, nullptr};

uint64_t steady_ms() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void sleep_1ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The output path's S-DSP ring (false without a DSP).
bool output_ring_state(uint32_t* queued, uint32_t* read_index) {
  Dsp* d = audio_output_dsp();
  if (!d) return false;
  *queued = dsp_ring_available(d);
  *read_index = d->ring_read;
  return true;
}

}  // namespace

void audio_backpressure_set_ops(const BackpressureOps* ops) {
  if (ops)
    g_bp_ops = *ops;
  else
    g_bp_ops = BackpressureOps{nullptr, nullptr, nullptr, nullptr};
}

bool audio_backpressure_gave_up() { return latched(); }

void audio_backpressure_reset() { g_generation.fetch_add(1, std::memory_order_relaxed); }

void audio_backpressure_wait() {
  if (!machine_audio_paced() || machine_release_hook_held()) return;
  bool (*ring)(uint32_t*, uint32_t*) = g_bp_ops.ring_state ? g_bp_ops.ring_state : output_ring_state;
  uint32_t (*target_fill)() = g_bp_ops.target_fill ? g_bp_ops.target_fill : audio_buffer_target;
  uint64_t (*now)() = g_bp_ops.now_ms ? g_bp_ops.now_ms : steady_ms;
  void (*nap)(uint32_t) = g_bp_ops.sleep_ms ? g_bp_ops.sleep_ms : sleep_1ms;
  machine_release_hook_hold(true);
  uint64_t start = now();
  for (;;) {
    uint32_t queued = 0, read_index = 0;
    machine_lock();
    bool have = ring(&queued, &read_index);
    machine_unlock();
    if (!have) break;  // no DSP
    uint32_t target = target_fill();
    if (target >= queued) {
      t_gave_up = false;
      break;
    }
    if (latched() && read_index == t_last_read_index) break;  // device still stalled
    t_gave_up = false;
    if (now() - start >= 250) {
      t_gave_up = true;
      t_last_read_index = read_index;
      t_generation = g_generation.load(std::memory_order_relaxed);
      break;
    }
    nap(1);
  }
  machine_release_hook_hold(false);
}
