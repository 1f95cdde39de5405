// States whose machine clock (the beam's) or instruction start lies further
// from the CPU's master clock than a running machine can leave it: refused with
// their own reason, the machine exactly as it was. States just inside the bound
// load, their first frame runs each clock at most the slack and two frames on,
// and the two clocks meet again once the beam has walked the slack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "lumenforge/cpu/cpu_state.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/state/machine_snapshot.h"
#include "record_edit.h"
#include "savestate_support.h"

using namespace sstest;

namespace {

constexpr int64_t kFrame = int64_t(SNES_CLOCKS_PER_FRAME);
constexpr int64_t kSlack = int64_t(MACHINE_SNAPSHOT_MASTER_CLOCK_SLACK);
constexpr const char* kRefusal = "machine clock is too far from the CPU's (machine left as it was)";

// The three clocks of the record inside a payload.
struct Clocks {
  std::vector<uint8_t>* p;
  size_t record;
  size_t cpu_at() const { return record + MS_CPU + offsetof(CpuState, master); }
  size_t insn_at() const { return record + MS_CPU + offsetof(CpuState, insn_master); }
  size_t machine_at() const { return record + MS_MASTER; }
  uint64_t cpu() const { return RecordEdit::get<uint64_t>(*p, cpu_at()); }
  uint64_t insn() const { return RecordEdit::get<uint64_t>(*p, insn_at()); }
  uint64_t machine() const { return RecordEdit::get<uint64_t>(*p, machine_at()); }
  void set_machine(uint64_t v) { RecordEdit::set(p, machine_at(), v); }
  void set_insn(uint64_t v) { RecordEdit::set(p, insn_at(), v); }
  void set_cpu(uint64_t v) { RecordEdit::set(p, cpu_at(), v); }
};

struct Case {
  const char* what;
  std::function<void(Clocks&)> edit;
  bool accepted;
};

struct MachineClock : RecordEdit {
  // An acceptance: the first frame moves each clock by at most the slack and
  // two frames, and once the beam has had the slack's frames to walk, the two
  // clocks stand within a frame of each other as in a running machine.
  void check(const std::vector<uint8_t>& p, bool accepted) {
    RecordEdit::check(p, accepted, kRefusal, [] {
      const int64_t cpu0 = int64_t(g_cpu.master), machine0 = int64_t(g_snes->master);
      run_frames(1);
      const int64_t cpu_run = int64_t(g_cpu.master) - cpu0, machine_run = int64_t(g_snes->master) - machine0;
      EXPECT_GE(cpu_run, 0);
      EXPECT_LE(cpu_run, kSlack + 2 * kFrame) << "one frame ran the CPU " << cpu_run << " clocks";
      EXPECT_LE(std::llabs(machine_run), kSlack + 2 * kFrame) << "one frame moved the beam " << machine_run;
      run_frames(int(kSlack / kFrame) + 2);
      const int64_t apart = int64_t(g_snes->master) - int64_t(g_cpu.master);
      EXPECT_LE(std::llabs(apart), kFrame) << "the clocks stand " << apart << " apart";
    });
  }
};

TEST_P(MachineClock, RefusedPastTheBoundAndRunInside) {
  std::vector<uint8_t> base = payload;
  Clocks c0{&base, record};
  // A running machine's state, saved at a frame's end: the beam at the CPU's
  // clock within a frame, the instruction start at or before it.
  const int64_t apart = int64_t(c0.machine()) - int64_t(c0.cpu());
  ASSERT_LE(std::llabs(apart), kFrame);
  ASSERT_LE(c0.insn(), c0.cpu());
  const uint64_t day = 60ull * 60 * 24 * 60 * SNES_CLOCKS_PER_FRAME;
  const Case cases[] = {
      {"machine clock ahead by the slack", [](Clocks& c) { c.set_machine(c.cpu() + kSlack); }, true},
      {"ahead by one more", [](Clocks& c) { c.set_machine(c.cpu() + kSlack + 1); }, false},
      {"machine clock behind by the slack", [](Clocks& c) { c.set_machine(c.cpu() - kSlack); }, true},
      {"behind by one more", [](Clocks& c) { c.set_machine(c.cpu() - kSlack - 1); }, false},
      {"machine clock 0", [](Clocks& c) { c.set_machine(0); }, false},
      // The fuzzed inputs' machine clocks.
      {"machine clock 2^56", [](Clocks& c) { c.set_machine(uint64_t(1) << 56); }, false},
      {"machine clock $0000250000600024", [](Clocks& c) { c.set_machine(0x0000250000600024ull); }, false},
      {"machine clock $0000006000000100", [](Clocks& c) { c.set_machine(0x0000006000000100ull); }, false},
      {"machine clock all ones", [](Clocks& c) { c.set_machine(~uint64_t(0)); }, false},
      {"instruction start ahead by the slack", [](Clocks& c) { c.set_insn(c.cpu() + kSlack); }, true},
      {"instruction start one more", [](Clocks& c) { c.set_insn(c.cpu() + kSlack + 1); }, false},
      // A wait across frames leaves the instruction start where the wait began.
      {"instruction start at power-on", [](Clocks& c) { c.set_insn(0); }, true},
      {"CPU clock far behind both", [](Clocks& c) { c.set_cpu(c.cpu() - kSlack - 1); }, false},
      {"all three a day of play later",
       [day](Clocks& c) {
         c.set_cpu(c.cpu() + day);
         c.set_insn(c.insn() + day);
         c.set_machine(c.machine() + day);
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> p = payload;
    Clocks c{&p, record};
    k.edit(c);
    check(p, k.accepted);
  }
}

INSTANTIATE_TEST_SUITE_P(Checks, MachineClock, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DryRunOnly" : "WithGameCheck"; });

}  // namespace
