// The machine mutex: a lock taken at a thread's outermost level, a per-thread
// hook on the outermost release of an audio-paced thread.
#include "lumenforge/base/machine_mutex.h"

#include <atomic>
#include <cstdint>

namespace {

// The built-in lock: a word that is 0 (free), 1 (held) or 2 (held, and a
// thread may be waiting for it). Taking it free and giving it back without
// waiters is one atomic operation each, with no call; a thread that finds
// it held sleeps on the word until a release wakes it.
class BuiltinLock {
 public:
  void lock() {
    uint32_t c = 0;
    if (__builtin_expect(state_.compare_exchange_strong(c, 1, std::memory_order_acquire), 1)) return;
    lock_contended(c);
  }
  void unlock() {
    if (__builtin_expect(state_.exchange(0, std::memory_order_release) == 2, 0)) state_.notify_one();
  }

 private:
  __attribute__((noinline)) void lock_contended(uint32_t c) {
    if (c != 2) c = state_.exchange(2, std::memory_order_acquire);
    while (c != 0) {
      state_.wait(2, std::memory_order_relaxed);
      c = state_.exchange(2, std::memory_order_acquire);
    }
  }
  std::atomic<uint32_t> state_{0};
};

// No platform mutex: the built-in lock serves.
const MachineMutexBackend kDefaultBackend = {nullptr, nullptr, nullptr, nullptr};

struct MachineMutex {
  // The built-in lock is always there, so a lock taken before start-up (tests,
  // tools) is still a real lock.
  BuiltinLock builtin;  // taken at the outermost level only
  const MachineMutexBackend* backend = &kDefaultBackend;
  void* mutex = nullptr;  // null: builtin
  void (*release_hook)() = nullptr;
};
// One lock per process: the host's threads (guest, audio callback) share it.
constinit MachineMutex s_lock;

// Per thread: how deep this thread holds the lock and how it took it.
thread_local int t_depth = 0;
thread_local bool t_audio_paced = false;
thread_local bool t_hook_held = false;

}  // namespace

void machine_mutex_set_backend(const MachineMutexBackend* backend) {
  s_lock.backend = backend ? backend : &kDefaultBackend;
}

bool machine_mutex_create() {
  if (s_lock.mutex) return true;
  if (s_lock.backend == &kDefaultBackend) return true;  // the built-in lock serves
  s_lock.mutex = s_lock.backend->create ? s_lock.backend->create() : nullptr;
  return s_lock.mutex != nullptr;
}

void machine_mutex_destroy() {
  if (s_lock.mutex && s_lock.backend->destroy) s_lock.backend->destroy(s_lock.mutex);
  s_lock.mutex = nullptr;
}

bool machine_mutex_exists() { return s_lock.backend == &kDefaultBackend || s_lock.mutex != nullptr; }

// The lock is taken at a thread's outermost level only: a thread that holds
// it counts its inner levels, as a recursive lock would, without asking the
// lock again.
void machine_lock() {
  if (t_depth > 0) {
    t_depth++;
    return;
  }
  if (s_lock.mutex)
    s_lock.backend->lock(s_lock.mutex);
  else
    s_lock.builtin.lock();
  t_depth++;
}

void machine_unlock() {
  if (t_depth <= 0) return;  // an unbalanced release must not unlock another holder
  t_depth--;
  if (t_depth > 0) return;
  if (s_lock.mutex)
    s_lock.backend->unlock(s_lock.mutex);
  else
    s_lock.builtin.unlock();
  if (t_audio_paced && !t_hook_held && s_lock.release_hook) s_lock.release_hook();
}

int machine_lock_depth() { return t_depth; }
void machine_set_audio_paced(bool on) { t_audio_paced = on; }
bool machine_audio_paced() { return t_audio_paced; }
void machine_mutex_set_release_hook(void (*fn)()) { s_lock.release_hook = fn; }
void machine_release_hook_hold(bool on) { t_hook_held = on; }
bool machine_release_hook_held() { return t_hook_held; }
