// The machine mutex's nesting and the audio back-pressure wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/audio/backpressure.h"

namespace {

int g_releases = 0;
void count_release() { g_releases++; }

// A fake output ring drained by "the device" as time passes.
struct FakeRing {
  uint32_t queued = 0;
  uint32_t read_index = 0;
  uint32_t drain_per_ms = 0;
  uint64_t now = 0;
  int sleeps = 0;
} g_ring;

bool ring_state(uint32_t* queued, uint32_t* read_index) {
  *queued = g_ring.queued;
  *read_index = g_ring.read_index;
  return true;
}
uint32_t target() { return 4096; }
uint64_t now_ms() { return g_ring.now; }
void sleep_ms(uint32_t ms) {
  g_ring.sleeps++;
  g_ring.now += ms;
  uint32_t d = g_ring.drain_per_ms * ms;
  if (d > g_ring.queued) d = g_ring.queued;
  g_ring.queued -= d;
  g_ring.read_index += d;
}

class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_releases = 0;
    g_ring = FakeRing{};
    machine_mutex_set_release_hook(count_release);
    BackpressureOps ops{ring_state, target, now_ms, sleep_ms};
    audio_backpressure_set_ops(&ops);
  }
  void TearDown() override {
    machine_set_audio_paced(false);
    machine_mutex_set_release_hook(nullptr);
    audio_backpressure_set_ops(nullptr);
  }
};

}  // namespace

TEST_F(MutexTest, OnlyTheOutermostReleaseOnAPacedThreadWaits) {
  machine_set_audio_paced(true);
  machine_lock();
  machine_lock();
  EXPECT_EQ(machine_lock_depth(), 2);
  machine_unlock();
  EXPECT_EQ(g_releases, 0);
  machine_unlock();
  EXPECT_EQ(g_releases, 1);
  EXPECT_EQ(machine_lock_depth(), 0);
  machine_unlock();  // unbalanced: ignored
  EXPECT_EQ(machine_lock_depth(), 0);
  EXPECT_EQ(g_releases, 1);
  machine_set_audio_paced(false);
  machine_lock();
  machine_unlock();
  EXPECT_EQ(g_releases, 1);  // not paced (turbo, headless): never waits
}

TEST_F(MutexTest, LockExcludesOtherThreads) {
  std::atomic<int> inside{0};
  int max_inside = 0;
  // A plain counter: its increments are lost or seen late when the lock
  // lets two threads in or does not order their work.
  long plain = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; i++) {
      machine_lock();
      int now = ++inside;
      if (now > max_inside) max_inside = now;
      plain = plain + 1;
      --inside;
      machine_unlock();
    }
  };
  std::thread a(work), b(work), c(work), d(work);
  a.join();
  b.join();
  c.join();
  d.join();
  EXPECT_EQ(max_inside, 1);
  EXPECT_EQ(plain, 4 * 20000);
}

// A platform lock that counts what it is asked for (it is a real lock too).
struct CountingLock {
  std::mutex m;
  int locks = 0, unlocks = 0;
} g_counting;
void* counting_create() { return &g_counting; }
void counting_destroy(void*) {}
void counting_lock(void* m) {
  static_cast<CountingLock*>(m)->m.lock();
  static_cast<CountingLock*>(m)->locks++;
}
void counting_unlock(void* m) {
  static_cast<CountingLock*>(m)->unlocks++;
  static_cast<CountingLock*>(m)->m.unlock();
}

// Inner levels are the thread's own count: the platform lock is taken once,
// at the outermost level, and given back at the outermost release, and while
// any level is held another thread stays out, with the built-in lock and with
// a platform one.
TEST_F(MutexTest, NestedLevelsHoldTheLockUntilTheOutermostRelease) {
  for (bool platform : {false, true}) {
    SCOPED_TRACE(platform ? "platform lock" : "built-in lock");
    static const MachineMutexBackend counting = {counting_create, counting_destroy, counting_lock, counting_unlock};
    g_counting.locks = g_counting.unlocks = 0;
    if (platform) {
      machine_mutex_set_backend(&counting);
      ASSERT_TRUE(machine_mutex_create());
    }
    machine_lock();
    machine_lock();
    machine_lock();
    EXPECT_EQ(machine_lock_depth(), 3);
    std::atomic<bool> entered{false};
    std::thread other([&] {
      machine_lock();
      entered = true;
      machine_unlock();
    });
    machine_unlock();
    machine_unlock();
    EXPECT_EQ(machine_lock_depth(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "an inner release let the other thread in";
    if (platform) {
      EXPECT_EQ(g_counting.locks, 1);
      EXPECT_EQ(g_counting.unlocks, 0);
    }
    machine_unlock();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(machine_lock_depth(), 0);
    if (platform) {
      EXPECT_EQ(g_counting.locks, 2);
      EXPECT_EQ(g_counting.unlocks, 2);
      machine_mutex_destroy();
      machine_mutex_set_backend(nullptr);
    }
  }
}

TEST_F(MutexTest, BackpressureWaitsForTheDeviceToDrain) {
  machine_set_audio_paced(true);
  g_ring.queued = 5000;
  g_ring.drain_per_ms = 100;
  audio_backpressure_wait();
  EXPECT_LE(g_ring.queued, 4096u);
  EXPECT_EQ(g_ring.sleeps, 10);  // 904 frames at 100 per millisecond
  EXPECT_FALSE(audio_backpressure_gave_up());
}

TEST_F(MutexTest, BackpressureGivesUpOnAStalledDeviceAndThenStopsWaiting) {
  machine_set_audio_paced(true);
  g_ring.queued = 5000;
  audio_backpressure_wait();
  EXPECT_TRUE(audio_backpressure_gave_up());
  EXPECT_EQ(g_ring.now, 250u);
  int sleeps = g_ring.sleeps;
  audio_backpressure_wait();  // still stalled: returns at once
  EXPECT_EQ(g_ring.sleeps, sleeps);
  g_ring.read_index += 10;  // the device moves again: waits resume
  g_ring.drain_per_ms = 1000;
  audio_backpressure_wait();
  EXPECT_GT(g_ring.sleeps, sleeps);
  EXPECT_FALSE(audio_backpressure_gave_up());
}

TEST_F(MutexTest, BackpressureDoesNothingOnAnUnpacedThread) {
  g_ring.queued = 9000;
  audio_backpressure_wait();
  EXPECT_EQ(g_ring.sleeps, 0);
}
