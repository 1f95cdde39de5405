// Compiled entries against the interpreter floor: each scenario runs the same
// guest code twice from the same start, once with the hand-written compiled
// entries installed and once with none, and both runs must leave the same
// registers, flags, open bus, work RAM, CPU cycles and master clock.
#include <functional>
#include <set>
#include <string>

#include "hand_entries.h"
#include "runtime_fixture.h"

using namespace rttest;

namespace {

struct Scenario {
  const char* name;
  uint32_t driver;             // the interpreted code the run starts at
  bool thread;                 // run as the guest main thread (scheduler) with a deadline
  uint64_t deadline_after;     // master clocks after the start (thread runs)
  std::vector<uint32_t> native;  // compiled entries that must have been entered
  std::function<void()> setup;   // extra start state
  std::function<void(const GuestSnapshot&)> check;  // what the guest code must have done
};

class Lockstep : public RuntimeTest {
 protected:
  uint32_t first_resume = 0;

  GuestSnapshot run(const Scenario& sc, bool compiled) {
    boot();
    native_runs_reset();
    if (compiled) {
      install_hand_entries();
    }
    g_ram[0x10] = 0x37;
    if (sc.setup) sc.setup();
    if (!sc.thread) {
      EXPECT_EQ(bridge_call(&g_cpu, sc.driver), 0) << sc.name;
    } else {
      bridge_set_deadline(g_cpu.master + sc.deadline_after);
      interp_resume_thread(&g_cpu, sc.driver);
      first_resume = bridge_sched_resume_pc();
      bridge_set_deadline(0);
      bool wai = bridge_take_wai();
      if (!wai) {
        interp_resume_thread(&g_cpu, first_resume);
        wai = bridge_take_wai();
      }
      EXPECT_TRUE(wai) << sc.name << ": the thread ends at its WAI";
    }
    EXPECT_EQ(recomp_stack_depth(), 0) << sc.name << ": call stack left balanced";
    EXPECT_TRUE(bridge_idle()) << sc.name;
    EXPECT_FALSE(pending_return_valid()) << sc.name;
    return GuestSnapshot::take();
  }
};

TEST_F(Lockstep, CompiledAndInterpretedRunsAgree) {
  const std::vector<Scenario> cases = {
      {"straight-line JSR/RTS from interpreted code", 0x8100, false, 0, {0x8200}, nullptr,
       [](const GuestSnapshot& s) {
         EXPECT_EQ(s.wram[0x11], 0x3C);
         EXPECT_EQ(s.X, 0x1234);
       }},
      {"compiled JSR into interpreted code", 0x9A00, false, 0, {0x8300}, nullptr,
       [](const GuestSnapshot& s) {
         EXPECT_EQ(s.wram[0x13], 0xAA);
         EXPECT_EQ(s.wram[0x12], 0x01);
       }},
      {"JSL/RTL to compiled and interpreted far routines", 0x9500, false, 0, {0x8500, 0x018000}, nullptr,
       [](const GuestSnapshot& s) {
         EXPECT_EQ(s.wram[0x14], 0x42);
         EXPECT_EQ(s.wram[0x15], 0x01);
         EXPECT_EQ(s.PB, 0x00);
       }},
      {"tail jump adopts the caller's frame", 0x9600, false, 0, {0x8600, 0x8700}, nullptr,
       [](const GuestSnapshot& s) { EXPECT_EQ(s.wram[0x16], 0x02); }},
      {"PLA PLA RTS returns from the outer frame", 0x9700, false, 0, {0x8800, 0x8900, 0x8A00}, nullptr,
       [](const GuestSnapshot& s) {
         EXPECT_EQ(s.wram[0x17], 0x00) << "the dropped frame's rest must not run";
         EXPECT_EQ(s.wram[0x18], 0x01);
       }},
      {"SKIP_2 passes two frames", 0x9800, false, 0, {0x8B00, 0x8C00, 0x8D00}, nullptr,
       [](const GuestSnapshot& s) {
         EXPECT_EQ(s.wram[0x19], 0x00);
         EXPECT_EQ(s.wram[0x1A], 0x01);
       }},
      {"stack in the guarded range hands over at the first instruction", 0x8100, false, 0, {0x8200},
       [] { g_cpu.S = 0x1FFD; },
       [](const GuestSnapshot& s) { EXPECT_EQ(s.wram[0x11], 0x3C); }},
      {"emulation mode hands over at the first instruction", 0x9100, false, 0, {0x9200}, nullptr,
       [](const GuestSnapshot& s) { EXPECT_EQ(s.wram[0x11], 0x37); }},
      {"I/O operand hands over to the floor", 0x9300, false, 0, {0x9400}, nullptr,
       [](const GuestSnapshot& s) { EXPECT_EQ(s.wram[0x21], 35) << "5 x 7 from the multiplier"; }},
      {"guarded work-RAM routine runs compiled", 0x9900, false, 0, {0x7E2000},
       [] { memcpy(&g_ram[0x2000], kWramRoutine, sizeof kWramRoutine); },
       [](const GuestSnapshot& s) { EXPECT_EQ(s.wram[0x21], 0x33); }},
      {"changed work-RAM routine is refused and interpreted", 0x9900, false, 0, {},
       [] {
         memcpy(&g_ram[0x2000], kWramRoutine, sizeof kWramRoutine);
         g_ram[0x2001] = 0x44;
       },
       [](const GuestSnapshot& s) { EXPECT_EQ(s.wram[0x21], 0x44); }},
      {"16-bit accumulator entry", 0xA000, false, 0, {0x9F00},
       [] {
         g_ram[0x10] = 0xF0;
         g_ram[0x11] = 0xED;
       },
       [](const GuestSnapshot& s) {
         EXPECT_EQ(s.wram[0x12], 0x24);
         EXPECT_EQ(s.wram[0x13], 0x00);
         EXPECT_EQ(s.c, 1);
       }},
      {"direct page off a page boundary costs a cycle", 0x8100, false, 0, {0x8200}, [] { g_cpu.D = 0x0001; },
       [](const GuestSnapshot& s) { EXPECT_EQ(s.wram[0x12], 0x05); }},
      {"indexed read across a page with 8-bit index", 0xA200, false, 0, {0xA100}, [] { g_ram[0x100] = 0x66; },
       [](const GuestSnapshot& s) { EXPECT_EQ(s.wram[0x25], 0x66); }},
      {"jump through RTS, then a return to the waiting call site", 0xA600, false, 0, {0xA500, 0xA300, 0xA400},
       nullptr,
       [](const GuestSnapshot& s) {
         EXPECT_EQ(s.wram[0x26], 1);
         EXPECT_EQ(s.wram[0x27], 1) << "the caller's rest runs once";
       }},
      {"deadline inside a compiled loop yields and resumes", 0x8E00, true, 400, {0x8F00}, nullptr,
       [](const GuestSnapshot& s) {
         EXPECT_EQ(s.wram[0x20], 0x10);
         EXPECT_EQ(s.wram[0x1B], 0x01);
       }},
      {"deadline before the call", 0x8E00, true, 1, {}, nullptr,
       [](const GuestSnapshot& s) { EXPECT_EQ(s.wram[0x20], 0x10); }},
  };
  for (const Scenario& sc : cases) {
    GuestSnapshot floor = run(sc, false);
    uint32_t floor_resume = first_resume;
    GuestSnapshot native = run(sc, true);
    for (uint32_t home : sc.native) EXPECT_GE(native_runs(home), 1) << sc.name << ": $" << std::hex << home;
    if (sc.native.empty()) {
      EXPECT_EQ(native_runs(0x7E2000), 0) << sc.name;
    }
    if (sc.thread) {
      EXPECT_EQ(floor_resume, first_resume) << sc.name << ": both runs stop at the same PC";
    }
    expect_same(floor, native, sc.name);
    if (sc.check) {
      SCOPED_TRACE(sc.name);
      sc.check(native);
    }
  }
}

// A compiled callee ($9400) that hands over while an interpreted caller has
// bounced into the compiled code ($AD00 -> $AE00 -> $9400): the hand-over
// unwinds every compiled frame to that interpreter, which runs the callee's
// rest and then the compiled caller's rest ($AE03 on) itself. Only when no
// interpreter level owns the compiled run (the host calls $AE00's entry)
// does the floor finish the callee alone and hand back to the compiled
// caller, which goes on natively. Either way the floor's state results.
TEST_F(Lockstep, HandOverInACompiledCalleeUnwindsToTheInterpreterThatOwnsTheRun) {
  struct Case {
    const char* name;
    bool owner;        // an interpreter level bounced into $AE00
    int native_rests;  // native runs of $AE00's instructions after the call
  };
  const Case cases[] = {
      {"interpreted caller", true, 0},
      {"host call, no owner", false, 1},
  };
  for (const Case& c : cases) {
    GuestSnapshot floor, native;
    if (c.owner) {
      Scenario sc{c.name, 0xAD00, false, 0, {}, nullptr, nullptr};
      floor = run(sc, false);
      native = run(sc, true);
    } else {
      boot();
      g_ram[0x10] = 0x37;
      EXPECT_EQ(bridge_call(&g_cpu, 0x00AE00), 0) << c.name;
      floor = GuestSnapshot::take();
      boot();
      native_runs_reset();
      install_hand_entries();
      g_ram[0x10] = 0x37;
      CompiledEntryFn entry = compiled_entry_for_mode(&g_cpu, 0x00AE00);
      ASSERT_NE(entry, nullptr);
      g_cpu.host_return_valid = 0;
      EXPECT_EQ(entry(&g_cpu), 0) << c.name;
      EXPECT_EQ(recomp_stack_depth(), 0) << c.name;
      EXPECT_TRUE(bridge_idle()) << c.name;
      native = GuestSnapshot::take();
    }
    EXPECT_EQ(native_runs(0x00AE00), 1) << c.name;
    EXPECT_EQ(native_runs(0x009400), 1) << c.name;
    EXPECT_EQ(native_runs(0x00AE03), c.native_rests) << c.name;
    EXPECT_EQ(native.wram[0x21], 35) << c.name << ": the callee's rest ran once";
    EXPECT_EQ(native.wram[0x28], 1) << c.name << ": the caller's rest ran once";
    expect_same(floor, native, c.name);
  }
}

// The same chain under the guest main thread ($AD10), with the deadline put
// at every master clock of the run in turn: wherever it falls (in the
// compiled caller, the compiled callee, the floor's rest of either), both
// runs stop at the same PC and, resumed, end alike.
TEST_F(Lockstep, DeadlineAnywhereInAHandedOverCalleeStopsBothRunsAlike) {
  boot();
  const uint64_t start = g_cpu.master;
  interp_resume_thread(&g_cpu, 0x00AD10);
  ASSERT_TRUE(bridge_take_wai());
  const uint64_t length = g_cpu.master - start;
  ASSERT_GT(length, 100u);
  std::set<uint32_t> stops;
  for (uint64_t d = 1; d <= length + 1; d++) {
    Scenario sc{"deadline", 0xAD10, true, d, {}, nullptr, nullptr};
    GuestSnapshot floor = run(sc, false);
    uint32_t floor_resume = first_resume;
    GuestSnapshot native = run(sc, true);
    const std::string what = "deadline after " + std::to_string(d);
    EXPECT_EQ(floor_resume, first_resume) << what;
    EXPECT_EQ(native_runs(0x00AE03), 0) << what;
    EXPECT_EQ(native.wram[0x28], 1) << what;
    expect_same(floor, native, what);
    stops.insert(first_resume);
    if (HasFailure()) break;
  }
  // The stops cover the compiled caller, the callee and the floor's rest.
  EXPECT_TRUE(stops.count(0x00AE00)) << "in the caller";
  EXPECT_TRUE(stops.count(0x009400)) << "in the callee's native part";
  EXPECT_TRUE(stops.count(0x00940A)) << "in the callee's floor part";
  EXPECT_TRUE(stops.count(0x00AE03)) << "in the caller's rest";
}

TEST_F(Lockstep, YieldRecordsTheResumeAddressInsideTheCompiledRoutine) {
  boot();
  install_hand_entries();
  bridge_set_deadline(g_cpu.master + 400);
  interp_resume_thread(&g_cpu, 0x8E00);
  uint32_t pc = bridge_sched_resume_pc();
  EXPECT_GE(pc, 0x008F03u);
  EXPECT_LE(pc, 0x008F06u);
  EXPECT_FALSE(unwind_flag());
  EXPECT_EQ(recomp_stack_depth(), 0);
  // The guest stack still holds the thread's return address into $8E00.
  uint16_t ret = (uint16_t)(g_ram[(uint16_t)(g_cpu.S + 1)] | g_ram[(uint16_t)(g_cpu.S + 2)] << 8);
  EXPECT_EQ(ret, 0x8E02);
  EXPECT_LT(g_ram[0x20], 0x10);
}

// A callee that never returns (the interpreter gives up at its step cap) must
// not look like a normal return to the compiled caller: under a scheduler the
// frame unwinds and the guest main thread resumes at the stuck code.
TEST_F(Lockstep, StepCapInsideABounceUnwindsInsteadOfReturning) {
  boot();
  install_hand_entries();
  native_runs_reset();
  bridge_set_step_cap(1000);
  testing::internal::CaptureStderr();
  interp_resume_thread(&g_cpu, 0x9D00);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(native_runs(0x9C00), 1);
  EXPECT_EQ(g_ram[0x22], 0x00) << "the compiled caller must not go on after the JSR";
  EXPECT_EQ(bridge_sched_resume_pc(), 0x009B00u);
  EXPECT_EQ(bridge_step_cap_count(), 1u);
  EXPECT_NE(err.find("[interp_cap] entry=$009B00"), std::string::npos) << err;
  EXPECT_EQ(err.find("[ibr]"), std::string::npos) << "no bridge line outside its watch: " << err;
  EXPECT_FALSE(unwind_flag());
  EXPECT_EQ(recomp_stack_depth(), 0);
  // Both return addresses (into $9D00 and into $9C00) are still on the stack.
  EXPECT_EQ(g_cpu.S, 0x01F0 - 4);
}

TEST_F(Lockstep, StepCapWithoutSchedulerIsCountedAndReported) {
  boot();
  bridge_set_step_cap(1000);
  g_cpu.S = 0x01F0;
  testing::internal::CaptureStderr();
  // A JSR from compiled code: the return address is already pushed.
  g_cpu.S -= 2;
  int r = bridge_call_delta(&g_cpu, 0x009B00, 0x009C00, 2, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g_cpu.S, 0x01F0);
  EXPECT_EQ(bridge_step_cap_count(), 1u);
  EXPECT_NE(err.find("[interp_cap] entry=$009B00"), std::string::npos) << err;
  EXPECT_NE(err.find("[diag] PC=$"), std::string::npos) << err;
  EXPECT_EQ(err.find("[ibr]"), std::string::npos) << "no bridge line outside its watch: " << err;
}

// A routine stuck again and again is reported for its first hits only, each
// report in the step cap's own lines.
TEST_F(Lockstep, RepeatedStepCapsAreReportedForTheFirstHitsOnly) {
  boot();
  bridge_set_step_cap(1000);
  testing::internal::CaptureStderr();
  for (int k = 0; k < 40; k++) {
    g_cpu.S = 0x01EE;
    bridge_call_delta(&g_cpu, 0x009B00, 0x009C00, 2, nullptr);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(bridge_step_cap_count(), 40u);
  auto count = [&](const char* what) {
    int n = 0;
    for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("[interp_cap] entry="), 32);
  EXPECT_EQ(count("[interp_cap] head:"), 32);
  EXPECT_EQ(count("[interp_cap] edges:"), 32);
  EXPECT_EQ(count("[ibr]"), 0);
}

}  // namespace
