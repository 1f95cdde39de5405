// The machine mutex: serialises the parts of the machine that the audio callback
// also touches (APU, S-DSP and its output ring, whole state/snapshot/reset
// operations). It nests per thread; releasing the outermost level on a thread
// whose run is audio-paced is where that thread waits for the audio device
// (back-pressure): the hook runs there, the lock itself knows nothing of audio.
//
// The core carries its own lock (an atomic word the waiting threads sleep on;
// the levels of one thread are counted); a host may install a platform mutex
// through machine_mutex_set_backend.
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
// Whether the lock exists: the built-in one always does, a platform mutex
// from machine_mutex_create until machine_mutex_destroy.
bool machine_mutex_exists();

void machine_lock();
void machine_unlock();
int machine_lock_depth();  // levels held by the calling thread

// Per-thread: this thread's current run of guest fields is audio-paced.
void machine_set_audio_paced(bool on);
bool machine_audio_paced();

// Called by the outermost machine_unlock on an audio-paced thread (the audio
// path installs its back-pressure runner here). Null: nothing runs.
void machine_mutex_set_release_hook(void (*fn)());
// Per thread: while held, releases do not run the hook (a wait that takes the
// lock itself holds it).
void machine_release_hook_hold(bool on);
bool machine_release_hook_held();
