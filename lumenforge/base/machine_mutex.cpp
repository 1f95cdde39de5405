// The machine mutex and the audio back-pressure wait on its outermost release.
#include "lumenforge/base/machine_mutex.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/machine/snes.h"

namespace {

void* default_create() { return new (std::nothrow) std::recursive_mutex(); }
void default_destroy(void* m) { delete static_cast<std::recursive_mutex*>(m); }
void default_lock(void* m) { static_cast<std::recursive_mutex*>(m)->lock(); }
void default_unlock(void* m) { static_cast<std::recursive_mutex*>(m)->unlock(); }

const MachineMutexBackend kDefaultBackend = {default_create, default_destroy, default_lock, default_unlock};

// The built-in lock is always there, so a lock taken before start-up (tests,
// tools) is still a real lock.
std::recursive_mutex g_builtin;
const MachineMutexBackend* g_backend = &kDefaultBackend;
void* g_mutex = nullptr;  // null: g_builtin
void (*g_release_hook)() = nullptr;

thread_local int t_depth = 0;
thread_local bool t_audio_paced = false;
thread_local bool t_gave_up = false;
thread_local uint32_t t_last_read_index = 0;
thread_local bool t_in_wait = false;

BackpressureOps g_bp_ops = {nullptr, nullptr, nullptr, nullptr};

uint64_t steady_ms() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void sleep_1ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The machine's S-DSP output ring (false without a machine or APU).
bool machine_ring_state(uint32_t* queued, uint32_t* read_index) {
  if (!g_snes || !g_snes->apu || !g_snes->apu->dsp) return false;
  *queued = dsp_ring_available(g_snes->apu->dsp);
  *read_index = g_snes->apu->dsp->ring_read;
  return true;
}

}  // namespace

void machine_mutex_set_backend(const MachineMutexBackend* backend) {
  g_backend = backend ? backend : &kDefaultBackend;
}

bool machine_mutex_create() {
  if (g_mutex) return true;
  if (g_backend == &kDefaultBackend) return true;  // the built-in lock serves
  g_mutex = g_backend->create ? g_backend->create() : nullptr;
  return g_mutex != nullptr;
}

void machine_mutex_destroy() {
  if (g_mutex && g_backend->destroy) g_backend->destroy(g_mutex);
  g_mutex = nullptr;
}

void machine_lock() {
  if (g_mutex)
    g_backend->lock(g_mutex);
  else
    g_builtin.lock();
  t_depth++;
}

void machine_unlock() {
  if (t_depth <= 0) return;  // an unbalanced release must not unlock another holder
  t_depth--;
  if (g_mutex)
    g_backend->unlock(g_mutex);
  else
    g_builtin.unlock();
  if (t_depth == 0 && t_audio_paced && !t_in_wait) {
    if (g_release_hook)
      g_release_hook();
    else
      audio_backpressure_run();
  }
}

int machine_lock_depth() { return t_depth; }
void machine_set_audio_paced(bool on) { t_audio_paced = on; }
bool machine_audio_paced() { return t_audio_paced; }
void machine_mutex_set_release_hook(void (*fn)()) { g_release_hook = fn; }

void audio_backpressure_set_ops(const BackpressureOps* ops) {
  if (ops)
    g_bp_ops = *ops;
  else
    g_bp_ops = BackpressureOps{nullptr, nullptr, nullptr, nullptr};
}

bool audio_backpressure_gave_up() { return t_gave_up; }

void audio_backpressure_wait() {
  if (!t_audio_paced || t_in_wait) return;
  bool (*ring)(uint32_t*, uint32_t*) = g_bp_ops.ring_state ? g_bp_ops.ring_state : machine_ring_state;
  uint32_t (*target_fill)() = g_bp_ops.target_fill ? g_bp_ops.target_fill : audio_buffer_target;
  uint64_t (*now)() = g_bp_ops.now_ms ? g_bp_ops.now_ms : steady_ms;
  void (*nap)(uint32_t) = g_bp_ops.sleep_ms ? g_bp_ops.sleep_ms : sleep_1ms;
  t_in_wait = true;
  uint64_t start = now();
  for (;;) {
    uint32_t queued = 0, read_index = 0;
    machine_lock();
    bool have = ring(&queued, &read_index);
    machine_unlock();
    if (!have) break;  // no machine or no APU
    uint32_t target = target_fill();
    if (target >= queued) {
      t_gave_up = false;
      break;
    }
    if (t_gave_up && read_index == t_last_read_index) break;  // device still stalled
    t_gave_up = false;
    if (now() - start >= 250) {
      t_gave_up = true;
      t_last_read_index = read_index;
      break;
    }
    nap(1);
  }
  t_in_wait = false;
}
