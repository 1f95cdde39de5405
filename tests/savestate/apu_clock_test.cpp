// States whose sound clock lies further from the CPU's frame time than a
// running machine can leave it: refused with their own reason, the machine
// exactly as it was. States just inside the bound load, and the frames after
// them catch the APU up in one bounded run (counted in APU cycles).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"
#include "record_edit.h"
#include "savestate_support.h"

using namespace sstest;

namespace {

constexpr int64_t kShare = APU_CYCLES_PER_FRAME;
constexpr int64_t kSlack = int64_t(MACHINE_SNAPSHOT_APU_CLOCK_SLACK);
constexpr const char* kClockRefusal = "sound clock is too far from the CPU's (machine left as it was)";

// The clock fields of the machine-snapshot record inside a payload.
struct Clocks {
  std::vector<uint8_t>* p;
  size_t queue;  // the record's queue block
  size_t frame;  // the record's frame counter
  template <typename T>
  T get(size_t at) const {
    T v;
    memcpy(&v, p->data() + at, sizeof v);
    return v;
  }
  template <typename T>
  void set(size_t at, T v) {
    memcpy(p->data() + at, &v, sizeof v);
  }
  static constexpr size_t kClock = offsetof(ApuQueueSnapshot, cycle_counter);
  static constexpr size_t kCpuBase = offsetof(ApuQueueSnapshot, cpu_base);
  static constexpr size_t kApuBase = offsetof(ApuQueueSnapshot, apu_base);
  static constexpr size_t kLatest = offsetof(ApuQueueSnapshot, latest_event_time);
  static constexpr size_t kRead = offsetof(ApuQueueSnapshot, read_index);
  static constexpr size_t kWrite = offsetof(ApuQueueSnapshot, write_index);
  static constexpr size_t kBases = offsetof(ApuQueueSnapshot, bases_valid);
  uint64_t u64(size_t field) const { return get<uint64_t>(queue + field); }
  int64_t i64(size_t field) const { return get<int64_t>(queue + field); }
  void add(size_t field, int64_t d) { set<int64_t>(queue + field, i64(field) + d); }
  uint32_t frames() const { return get<uint32_t>(frame); }
  // Where the frame timing puts the APU against its clock: how far the clock
  // trails the end of the record's frame, and leads its start.
  int64_t behind() const {
    return (int64_t(frames()) + 1) * kShare + i64(kApuBase) - i64(kCpuBase) - int64_t(u64(kClock));
  }
  int64_t ahead() const { return int64_t(u64(kClock)) - (int64_t(frames()) * kShare + i64(kApuBase) - i64(kCpuBase)); }
};

// The live machine's APU against the frame it stands at (after a frame's end).
int64_t live_behind() {
  const Apu* a = g_snes->apu;
  return int64_t(g_frame) * kShare + a->apu_base - a->cpu_base - int64_t(a->cycle_counter);
}

struct Case {
  const char* what;
  std::function<void(Clocks&)> edit;
  bool accepted;
};

struct ApuClock : RecordEdit {
  Clocks clocks(std::vector<uint8_t>* p) { return Clocks{p, record + MS_APU_QUEUE, record + MS_FRAME}; }

  // An acceptance must let the frames after it run a bounded catch-up.
  void check(const std::vector<uint8_t>& p, bool accepted, const char* refusal) {
    RecordEdit::check(p, accepted, refusal, [] {
      const uint64_t at_load = g_snes->apu->cycle_counter;
      run_frames(1);
      const uint64_t run = g_snes->apu->cycle_counter - at_load;
      EXPECT_LE(run, uint64_t(kSlack + 2 * kShare)) << "one frame ran the APU " << run << " cycles";
      run_frames(1);
      // Two frames on, the APU stands where a running machine keeps it.
      EXPECT_LE(std::llabs(live_behind()), kShare) << "behind by " << live_behind();
    });
  }
};

TEST_P(ApuClock, RefusedPastTheBoundAndCaughtUpInside) {
  Clocks c0 = clocks(&payload);
  ASSERT_EQ(c0.get<uint8_t>(c0.queue + Clocks::kBases), 1);
  const int64_t behind = c0.behind(), ahead = c0.ahead();
  // A running machine's state, saved at a frame's end.
  ASSERT_GE(behind, 0);
  ASSERT_LE(behind, kShare + 64);
  ASSERT_LE(std::llabs(ahead), 64);
  const uint64_t clock = c0.u64(Clocks::kClock);
  const int64_t frame_end = (int64_t(c0.frames()) + 1) * kShare;
  auto move_bases_to = [](int64_t cpu_base) {
    return [cpu_base](Clocks& c) {
      const int64_t d = cpu_base - c.i64(Clocks::kCpuBase);
      c.add(Clocks::kCpuBase, d);
      c.add(Clocks::kApuBase, d);  // the same mapping from another base
    };
  };
  const Case cases[] = {
      {"behind by the slack", [&](Clocks& c) { c.add(Clocks::kApuBase, kSlack - behind); }, true},
      {"behind by one more", [&](Clocks& c) { c.add(Clocks::kApuBase, kSlack - behind + 1); }, false},
      {"ahead by the slack", [&](Clocks& c) { c.add(Clocks::kApuBase, -(kSlack - ahead)); }, true},
      {"ahead by one more", [&](Clocks& c) { c.add(Clocks::kApuBase, -(kSlack - ahead + 1)); }, false},
      {"a base far ahead (the fuzzed input's)",
       [](Clocks& c) { c.add(Clocks::kApuBase, int64_t(0xA1) << 40); }, false},
      {"frame counter 62 frames on", [](Clocks& c) { c.set<uint32_t>(c.frame, c.frames() + 62); }, false},
      {"frame counter 62 frames back", [](Clocks& c) { c.set<uint32_t>(c.frame, c.frames() - 62); }, false},
      {"frame counter 60 frames on", [](Clocks& c) { c.set<uint32_t>(c.frame, c.frames() + 60); }, true},
      {"last port write queued at the slack",
       [&](Clocks& c) { c.set<uint64_t>(c.queue + Clocks::kLatest, clock + kSlack); }, true},
      {"last port write one past it",
       [&](Clocks& c) { c.set<uint64_t>(c.queue + Clocks::kLatest, clock + kSlack + 1); }, false},
      {"a pending write one past it",
       [&](Clocks& c) {
         const uint32_t rd = c.get<uint32_t>(c.queue + Clocks::kRead);
         c.set<uint32_t>(c.queue + Clocks::kWrite, rd + 1);
         c.set<uint64_t>(c.queue + (rd % APU_PORT_QUEUE_SIZE) * 16, clock + kSlack + 1);
       },
       false},
      {"bases at the frame's end", move_bases_to(frame_end), true},
      {"bases past the frame's end", move_bases_to(frame_end + 1), false},
      {"bases before time began", move_bases_to(-1), false},
      {"bases not yet set", [](Clocks& c) {
         c.set<uint8_t>(c.queue + Clocks::kBases, 0);
         c.add(Clocks::kApuBase, int64_t(1) << 50);
       }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> p = payload;
    Clocks c = clocks(&p);
    k.edit(c);
    check(p, k.accepted, kClockRefusal);
  }
}

// The APU cycles owed to the next settle: a settle runs at most 10,000 and
// leaves less than one; not a number would run without end.
TEST_P(ApuClock, OwedCyclesOutsideWhatASettleLeavesAreRefused) {
  const size_t owed = timing + offsetof(Snes, apu_owed_cycles) - offsetof(Snes, h);
  const struct {
    double value;
    bool accepted;
  } cases[] = {{0.5, true},
               {10000.0, true},
               {std::numeric_limits<double>::quiet_NaN(), false},
               {-1.0, false},
               {10000.5, false},
               {std::numeric_limits<double>::infinity(), false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.value));
    std::vector<uint8_t> p = payload;
    memcpy(&p[owed], &k.value, sizeof k.value);
    check(p, k.accepted, "owed sound cycles are not a valid count");
  }
}

// With the frame share scaled, the record's scaled frame timing counts too: a
// frame base or advance no running machine reaches is refused, a record of a
// machine that never scaled (its block zero but the frame start) loads.
TEST_P(ApuClock, ScaledFrameTimingPastTheBoundIsRefused) {
  const bool was = g_machine.apu_clock.frame.scaling;
  apu_frame_scaling_enable();
  const size_t block = record + MS_APU_TIMING;
  Clocks c0 = clocks(&payload);
  ASSERT_EQ(RecordEdit::get<uint64_t>(payload, block + 16), 0u) << "saved without scaling";
  // The next frame's base that puts the frame's end exactly the slack ahead of the APU clock.
  const int64_t at_slack = kSlack - kShare - (c0.i64(Clocks::kApuBase) - c0.i64(Clocks::kCpuBase)) +
                           int64_t(c0.u64(Clocks::kClock));
  auto timing = [&](int64_t base, int64_t target) {
    return [=](std::vector<uint8_t>* p) {
      RecordEdit::set<uint64_t>(p, block + 8, uint64_t(base));
      RecordEdit::set<uint64_t>(p, block + 16, uint64_t(target));
    };
  };
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> edit;
    bool accepted;
  } cases[] = {
      {"a machine that never scaled", [](std::vector<uint8_t>*) {}, true},
      {"next frame's base at the slack", timing(at_slack - kShare, at_slack), true},
      {"one past it", timing(at_slack - kShare + 1, at_slack + 1), false},
      {"a base far ahead", timing(int64_t(1) << 50, (int64_t(1) << 50) + kShare), false},
      {"the target behind the base", timing(2 * kShare, kShare), false},
      {"an advance past the slack", timing(0, kSlack + 1), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> p = payload;
    k.edit(&p);
    RecordEdit::check(p, k.accepted, kClockRefusal, [] {
      const uint64_t at_load = g_snes->apu->cycle_counter;
      run_frames(2);
      EXPECT_LE(g_snes->apu->cycle_counter - at_load, uint64_t(kSlack + 2 * kShare));
    });
  }
  g_machine.apu_clock.frame.scaling = was;
}

INSTANTIATE_TEST_SUITE_P(Checks, ApuClock, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DryRunOnly" : "WithGameCheck"; });

}  // namespace
