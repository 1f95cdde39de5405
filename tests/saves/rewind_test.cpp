// Rewind: the environment settings, the ring's ages and commits on a running
// machine (a commit then 300 frames equals the original run from that
// snapshot), snapshots across a reset or a loaded state, the seconds text under
// fast-forward, and the filmstrip's tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../savestate/savestate_support.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/state/save_state.h"
#include "saves_support.h"

// Allocations that fail, or are counted, on request, to show when the ring
// allocates. Sanitizer builds keep their own allocator.
#if defined(__SANITIZE_ADDRESS__)
#define REWIND_FAULTY_ALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REWIND_FAULTY_ALLOC 0
#endif
#endif
#ifndef REWIND_FAULTY_ALLOC
#define REWIND_FAULTY_ALLOC 1
namespace {
bool g_alloc_fails = false;
int g_allocs = 0;
}  // namespace
extern "C" void* __libc_malloc(size_t n);
extern "C" void* __libc_realloc(void* p, size_t n);
extern "C" void* malloc(size_t n) {
  ++g_allocs;
  return g_alloc_fails ? nullptr : __libc_malloc(n);
}
extern "C" void* realloc(void* p, size_t n) {
  ++g_allocs;
  return g_alloc_fails ? nullptr : __libc_realloc(p, n);
}
#endif

namespace {

using savetest::StderrCapture;

void clear_env() {
  unsetenv("LUMENFORGE_REWIND");
  unsetenv("LUMENFORGE_REWIND_DEPTH");
  unsetenv("LUMENFORGE_REWIND_INTERVAL");
}

TEST(Rewind, EnvironmentTable) {
  struct Case {
    const char* rewind;
    const char* depth;
    const char* interval;
    bool on;
    int want_depth, want_interval;
  } cases[] = {
      {nullptr, nullptr, nullptr, true, 60, 6},
      {nullptr, "1", nullptr, true, 4, 6},
      {nullptr, "1000", nullptr, true, 240, 6},
      {nullptr, "", "", true, 60, 6},
      {nullptr, nullptr, "0", true, 60, 1},
      {nullptr, nullptr, "-5", true, 60, 1},
      {nullptr, nullptr, "99", true, 60, 60},
      // Not a whole decimal number: unset.
      {nullptr, "12abc", nullptr, true, 60, 6},
      {nullptr, " 12", nullptr, true, 60, 6},
      {nullptr, nullptr, "+5", true, 60, 6},
      {nullptr, nullptr, "3 ", true, 60, 6},
      {nullptr, "99999999999999999999", nullptr, true, 240, 6},
      {"0", nullptr, nullptr, false, 0, 0},
      {"0ff", nullptr, nullptr, false, 0, 0},
      {"1", nullptr, nullptr, true, 60, 6},
      {"off", nullptr, nullptr, true, 60, 6},
  };
  for (const Case& c : cases) {
    clear_env();
    if (c.rewind) setenv("LUMENFORGE_REWIND", c.rewind, 1);
    if (c.depth) setenv("LUMENFORGE_REWIND_DEPTH", c.depth, 1);
    if (c.interval) setenv("LUMENFORGE_REWIND_INTERVAL", c.interval, 1);
    rewind_free();
    StderrCapture err;
    snes_rewind_init();
    std::string text = err.text();
    EXPECT_EQ(rewind_enabled(), c.on) << (c.rewind ? c.rewind : "-");
    if (c.on) {
      EXPECT_EQ(rewind_depth(), c.want_depth);
      EXPECT_EQ(rewind_interval(), c.want_interval);
    }
    if (!c.depth && !c.interval && c.on)
      EXPECT_NE(text.find("[snes_rewind] 60 snapshots every 6 frames (6.0s of history)"), std::string::npos);
  }
  clear_env();
  rewind_free();
}

struct RewindMachine : ::testing::Test {
  void SetUp() override {
    clear_env();
    rewind_free();
    sstest::boot(sstest::busy_rom());
    snes_rewind_init();
  }
  void TearDown() override {
    rewind_free();
    sstest::shutdown();
    saves_set_host(nullptr);
  }
  // The ring set up again with these settings (null: unset).
  void restart(const char* depth, const char* interval) {
    rewind_free();
    if (depth) setenv("LUMENFORGE_REWIND_DEPTH", depth, 1);
    if (interval) setenv("LUMENFORGE_REWIND_INTERVAL", interval, 1);
    snes_rewind_init();
    clear_env();
  }
  // The machine's state as a save gives it.
  static std::vector<uint8_t> serialized() {
    std::vector<uint8_t> b(REWIND_SCRATCH_BYTES);
    b.resize(save_state_serialize(b.data(), b.size()));
    return b;
  }
  // One host pass of n fields.
  void pass(int fields = 1) {
    sstest::run_frames(fields);
    std::vector<uint32_t> pic(256 * 224, 0x00010203u + g_frame);
    rewind_capture_thumbnail(pic.data(), 256, 224);
    rewind_tick();
  }
};

TEST_F(RewindMachine, CommitThenThreeHundredFramesEqualsAPlainRun) {
  const uint32_t start = g_frame;
  for (int i = 0; i < 6 * 12; ++i) pass();
  ASSERT_EQ(rewind_count(), 12);
  EXPECT_GT(rewind_snapshot_size(), 0u);
  ASSERT_TRUE(rewind_menu_open());
  for (int i = 0; i < 3; ++i) rewind_menu_step(-1);
  const uint32_t snap_frame = start + 6 * (12 - 3);  // the ninth snapshot, one field a pass
  rewind_menu_commit();
  EXPECT_FALSE(rewind_menu_is_open());
  EXPECT_EQ(rewind_count(), 9);
  EXPECT_EQ(g_frame, snap_frame);
  std::vector<sstest::Probe> got = sstest::record(300);

  // The plain run: the same ROM from boot to the snapshot's frame, no ring.
  rewind_free();
  sstest::shutdown();
  sstest::boot(sstest::busy_rom());
  ASSERT_EQ(g_frame, start);
  sstest::run_frames((int)(snap_frame - start));
  std::vector<sstest::Probe> want = sstest::record(300);
  for (size_t k = 0; k < got.size(); ++k)
    ASSERT_TRUE(want[k] == got[k]) << "frame " << k + 1 << " after the commit\n want "
                                                  << sstest::describe(want[k]) << "\n got  " << sstest::describe(got[k]);
}

// Each slot holds its snapshot's whole state, loadable as it is, in a buffer of size + size / 8 + 4,096
// bytes, and every age gives back, byte for byte, the state the machine gave
// at that snapshot, while the ring fills, wraps and after a commit drops the
// newer ones.
TEST_F(RewindMachine, EverySlotHoldsItsWholeState) {
  restart("8", "1");
  std::vector<std::vector<uint8_t>> taken;  // oldest first
  auto check_ages = [&](const char* when) {
    ASSERT_EQ(rewind_count(), (int)std::min<size_t>(taken.size(), 8)) << when;
    const uint64_t size = rewind_snapshot_size();
    std::vector<uint8_t> got(REWIND_SCRATCH_BYTES);
    for (int age = 0; age < rewind_count(); ++age) {
      const std::vector<uint8_t>& want = taken[taken.size() - 1 - age];
      const RewindSlot* slot = rewind_slot_at(age);
      ASSERT_TRUE(slot && slot->valid) << when << ", age " << age;
      EXPECT_EQ(slot->capacity, size + size / 8 + 4096) << when << ", age " << age;
      ASSERT_EQ(slot->length, want.size()) << when << ", age " << age;
      ASSERT_TRUE(std::vector<uint8_t>(slot->buffer, slot->buffer + slot->length) == want)
          << when << ", age " << age;
      ASSERT_EQ(rewind_state_at(age, got.data(), got.size()), want.size()) << when << ", age " << age;
      ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << when << ", age " << age;
    }
    EXPECT_EQ(rewind_state_at(rewind_count(), got.data(), got.size()), 0u) << when;
    EXPECT_EQ(rewind_state_at(0, got.data(), 16), 0u) << "a buffer too small";
  };
  for (int i = 0; i < 20; ++i) {
    pass(1 + i % 3);
    taken.push_back(serialized());
    check_ages("filling");
  }
  ASSERT_TRUE(rewind_menu_open());
  for (int i = 0; i < 3; ++i) rewind_menu_step(-1);
  rewind_menu_commit();
  taken.resize(taken.size() - 3);
  EXPECT_EQ(serialized(), taken.back()) << "the machine holds the chosen state";
  // The ring counts 8 - 3; the states before the chosen one stay as they were.
  while (taken.size() > 5) taken.erase(taken.begin());
  check_ages("after the commit");
  for (int i = 0; i < 6; ++i) {
    pass();
    taken.push_back(serialized());
    check_ages("after the commit, recording again");
  }
}

#if REWIND_FAULTY_ALLOC
// A slot whose buffer cannot be allocated skips that snapshot: the slot keeps
// no capacity, head stays, and the next snapshot goes into that slot.
TEST_F(RewindMachine, AFailedSlotAllocationSkipsTheSnapshot) {
  restart(nullptr, "1");
  pass();
  ASSERT_EQ(rewind_count(), 1);
  const uint64_t held = rewind_memory_bytes();
  sstest::run_frames(1);
  g_alloc_fails = true;
  rewind_tick();
  g_alloc_fails = false;
  EXPECT_EQ(rewind_count(), 1);
  EXPECT_EQ(rewind_memory_bytes(), held) << "the failed slot keeps a capacity of 0";
  pass();
  ASSERT_EQ(rewind_count(), 2);
  const std::vector<uint8_t> want = serialized();
  std::vector<uint8_t> got(REWIND_SCRATCH_BYTES);
  EXPECT_EQ(rewind_slot_at(0)->length, want.size());
  ASSERT_EQ(rewind_state_at(0, got.data(), got.size()), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
}

// Once every slot has its buffer, snapshots reuse them: nothing is allocated,
// the buffers stay where they are and each newest state is the machine's.
TEST_F(RewindMachine, AFullRingAllocatesNothing) {
  restart("4", "1");
  for (int i = 0; i < 4; ++i) pass();
  ASSERT_EQ(rewind_count(), 4);
  std::vector<const uint8_t*> buffers;
  for (int age = 0; age < 4; ++age) buffers.push_back(rewind_slot_at(age)->buffer);
  std::vector<uint8_t> got(REWIND_SCRATCH_BYTES);
  for (int i = 0; i < 6; ++i) {
    sstest::run_frames(1);
    g_allocs = 0;
    rewind_tick();
    EXPECT_EQ(g_allocs, 0) << "snapshot " << i;
    const std::vector<uint8_t> want = serialized();
    ASSERT_EQ(rewind_state_at(0, got.data(), got.size()), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "snapshot " << i;
  }
  EXPECT_EQ(rewind_count(), 4);
  for (int age = 0; age < 4; ++age)
    EXPECT_NE(std::find(buffers.begin(), buffers.end(), rewind_slot_at(age)->buffer), buffers.end()) << age;
}
#endif

TEST_F(RewindMachine, RingAgesCommitAndResets) {
  pass();
  ASSERT_FALSE(rewind_menu_open());  // nothing yet
  for (int i = 0; i < 5; ++i) pass();
  ASSERT_EQ(rewind_count(), 1);
  EXPECT_FALSE(rewind_menu_open());  // one snapshot is not enough
  for (int i = 0; i < 54; ++i) pass();
  ASSERT_EQ(rewind_count(), 10);
  ASSERT_TRUE(rewind_menu_open());
  rewind_menu_step(1);  // newer at 0 stays
  EXPECT_EQ(rewind_position(), 0);
  EXPECT_FLOAT_EQ(rewind_menu_seconds(), 0.0f);
  for (int i = 0; i < 5; ++i) rewind_menu_step(-1);
  EXPECT_FLOAT_EQ(rewind_menu_seconds(), 0.5f);
  for (int i = 0; i < 20; ++i) rewind_menu_step(-1);
  EXPECT_EQ(rewind_position(), 9);  // older at count - 1 stays
  rewind_menu_cancel();
  ASSERT_TRUE(rewind_menu_open());
  for (int i = 0; i < 3; ++i) rewind_menu_step(-1);
  rewind_menu_commit();
  EXPECT_EQ(rewind_count(), 7);
  for (int i = 0; i < 5; ++i) pass();
  EXPECT_EQ(rewind_count(), 7);  // the next snapshot comes interval passes later
  pass();
  EXPECT_EQ(rewind_count(), 8);
  // A reset is one more step of the ring.
  machine_reset(1);
  for (int i = 0; i < 6; ++i) pass();
  EXPECT_EQ(rewind_count(), 9);
}

// A loaded state (the frame counter jumps back) keeps the snapshots taken
// before it: one of them can be chosen, its seconds count the fields run
// since, and committing it restores the machine from before the load.
TEST_F(RewindMachine, ALoadedStateKeepsTheSnapshotsBeforeIt) {
  const std::vector<uint8_t> early = serialized();
  for (int i = 0; i < 6 * 5; ++i) pass();
  const std::vector<uint8_t> before_load = serialized();  // the fifth snapshot's state
  ASSERT_TRUE(save_state_deserialize(early.data(), early.size()));
  for (int i = 0; i < 6 * 3; ++i) pass();
  ASSERT_EQ(rewind_count(), 8);
  ASSERT_TRUE(rewind_menu_open());
  for (int i = 0; i < 3; ++i) rewind_menu_step(-1);
  EXPECT_FLOAT_EQ(rewind_menu_seconds(), 3 * 6 / 60.0f);
  rewind_menu_commit();
  EXPECT_EQ(rewind_count(), 5);
  EXPECT_TRUE(serialized() == before_load) << "the machine holds the state from before the load";
}

// The seconds count snapshots times the passes between them, whatever number
// of fields a pass ran (four under battle fast-forward).
TEST_F(RewindMachine, SecondsCountPassesUnderFastForward) {
  for (int i = 0; i < 6 * 4; ++i) pass(4);
  ASSERT_TRUE(rewind_menu_open());
  for (int i = 0; i < 5 && rewind_position() < rewind_count() - 1; ++i) rewind_menu_step(-1);
  EXPECT_EQ(rewind_position(), 3);
  EXPECT_FLOAT_EQ(rewind_menu_seconds(), 3 * 6 / 60.0f);  // 0.3 s, not the 1.2 s of fields
  rewind_menu_cancel();
}

struct Drawn {
  int x, y;
  std::string text;
};
std::vector<Drawn> g_drawn;
void rec_text(uint32_t*, int, int, int x, int y, const char* t, uint32_t, int) { g_drawn.push_back({x, y, t}); }

TEST_F(RewindMachine, FilmstripTilesAndSeconds) {
  SavesHost h{};
  h.draw_text = rec_text;
  saves_set_host(&h);
  for (int i = 0; i < 24; ++i) pass();  // 4 snapshots
  ASSERT_EQ(rewind_count(), 4);
  ASSERT_TRUE(rewind_menu_open());
  const uint32_t* px;
  int w, ht;
  g_drawn.clear();
  ASSERT_TRUE(rewind_menu_picture(&px, &w, &ht));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(ht, 176);
  bool secs = false;
  for (const Drawn& d : g_drawn) secs |= d.text == "-0.0S" && d.x == 500 - 16 * 5 && d.y == 10;
  EXPECT_TRUE(secs);
  // Places 0 and 1 are empty (background); 2..5 show ages 3..0, the newest framed in white.
  auto at = [&](int x, int y) { return px[(size_t)y * 512 + x]; };
  EXPECT_EQ(at(78 * 0 + 11, 41), 0xe0101014u);
  EXPECT_EQ(at(78 * 1 + 11, 41), 0xe0101014u);
  EXPECT_EQ(at(78 * 2 + 11, 41), 0xff404048u);
  EXPECT_EQ(at(78 * 5 + 11, 41), 0xffffffffu);
  EXPECT_EQ(at(78 * 5 + 12, 42), 0xffffffffu);  // a 2-pixel frame
  // Each tile shows its snapshot's thumbnail (the pictures carry their frame).
  for (int k = 2; k < 6; ++k) {
    const RewindSlot* s = rewind_slot_at(5 - k);
    EXPECT_EQ(at(78 * k + 40, 80), s->thumbnail[0] | 0xFF000000u) << k;
  }
  EXPECT_EQ(at(12, 31), 0xffe0e0e0u);  // the progress bar is full at the newest
  rewind_menu_cancel();
  EXPECT_FALSE(rewind_menu_picture(&px, &w, &ht));
}

}  // namespace
