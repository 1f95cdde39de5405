// Idle-wait detectors of the bridge's run loop on small HiROM images: the
// title's two idle loops, known by address once the title's rules are bound,
// and the detectors every ROM gets.
#include "runtime_fixture.h"

#include <memory>

#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/runtime/idle_wait.h"
#include "src/title_rules.h"
#include "support/rom_image.h"

using namespace rttest;

namespace {

class IdleWait : public RuntimeTest {
 protected:
  // Boots the code with the title's rules bound (title = true) or none.
  void boot_with(std::initializer_list<std::pair<uint32_t, std::vector<uint8_t>>> code, bool title = true) {
    testsupport::RomImage img(testsupport::RomLayout::HiRom, 0x20000);
    img.put(0x008000, {0xDB});
    img.set_reset(0x8000);
    for (const auto& c : code) img.put(c.first, c.second);
    img.finish();
    boot(img.data);
    if (title)
      starward_rules_bind();
    else
      starward_rules_unbind();
    g_cpu.i = 0;
  }
  void TearDown() override {
    starward_rules_unbind();
    RuntimeTest::TearDown();
  }
  void vertical_irq_at(uint16_t line) {
    cpu_reg_write(snes, 0x4209, (uint8_t)line);
    cpu_reg_write(snes, 0x420A, (uint8_t)(line >> 8));
    cpu_reg_write(snes, 0x4200, 0x20);
  }
  uint64_t interpreted() {
    uint64_t c = 0, n = 0;
    int f = 0;
    bridge_execution_share(&c, &n, &f);
    return n;
  }
  uint8_t last_reason() {
    InterpResumeEntry e;
    if (!interp_resume_get(interp_resume_count() - 1, &e)) return 0xFF;
    return e.reason;
  }
};

// LDA $D9 / BEQ back at $C0:84B2, then WAI.
const std::vector<uint8_t> kD9Loop = {0xA5, 0xD9, 0xF0, 0xFC, 0xCB};

TEST_F(IdleWait, NmiFlagWaitFallsThroughPastTheBranch) {
  boot_with({{0xC084B2, kD9Loop}});
  vertical_irq_at(216);
  g_cpu.PB = 0xC0;
  g_cpu.z = 0;
  uint64_t cycles = g_cpu.cycles, master = g_cpu.master;
  interp_resume_thread(&g_cpu, 0xC084B4);
  EXPECT_TRUE(bridge_take_wai()) << "the run went on at the WAI after the branch";
  EXPECT_EQ(bridge_sched_resume_pc(), 0xC084B7u);
  // BEQ not taken (2 cycles, 12 clocks) without interpreting it, then WAI.
  EXPECT_EQ(interpreted(), 1u);
  EXPECT_EQ(g_cpu.cycles - cycles, 2u + 3u);
  EXPECT_GE(g_cpu.master - master, 12u);
}

TEST_F(IdleWait, NmiFlagWaitSpinsToTheDeadlineWithoutInterpreting) {
  boot_with({{0xC084B2, kD9Loop}});
  vertical_irq_at(216);
  g_cpu.PB = 0xC0;
  g_ram[0xD9] = 0;
  bridge_set_deadline(g_cpu.master + 2000);
  uint64_t cycles = g_cpu.cycles, master = g_cpu.master;
  interp_resume_thread(&g_cpu, 0xC084B2);
  uint32_t pc = bridge_sched_resume_pc();
  EXPECT_TRUE(pc == 0xC084B2u || pc == 0xC084B4u) << std::hex << pc;
  EXPECT_EQ(last_reason(), RESUME_D9_DEADLINE);
  EXPECT_GE(g_cpu.master, g_bridge.deadline);
  EXPECT_LT(g_cpu.master, g_bridge.deadline + 18);
  EXPECT_EQ(interpreted(), 0u);
  EXPECT_EQ(g_cpu.A & 0xFF, 0);
  EXPECT_EQ(g_cpu.z, 1);
  // Each pass is LDA (3 cycles, 18 clocks) and a taken BEQ (3 cycles, 18 clocks).
  EXPECT_EQ((g_cpu.cycles - cycles) * 6, g_cpu.master - master);
  bridge_set_deadline(0);
}

// LDA $4212 / BPL back at $C0:849E, polling for VBlank.
const std::vector<uint8_t> kVblankPoll = {0xAD, 0x12, 0x42, 0x10, 0xFB, 0xCB};

// With the title's rules the poll is skipped up to just before the IRQ line;
// for any other ROM every poll is interpreted, with the same end.
TEST_F(IdleWait, VblankPollIsFastForwardedToJustBeforeTheIrqLine) {
  for (bool title : {true, false}) {
    SCOPED_TRACE(title ? "the title's rules" : "no rules");
    boot_with({{0xC0849E, kVblankPoll}}, title);
    g_frame = 20;
    snes_run_to_plain(snes, 100 * 1364 + 50);
    ASSERT_EQ(snes->v, 100);
    vertical_irq_at(200);
    g_cpu.master = snes->master;
    g_cpu.PB = 0xC0;
    interp_resume_thread(&g_cpu, 0xC0849E);
    g_frame = 0;
    EXPECT_EQ(last_reason(), RESUME_IRQ_PENDING);
    EXPECT_EQ(snes->v, 200) << "stopped at the IRQ line, not at VBlank";
    if (title)
      EXPECT_LT(interpreted(), 16u) << "the wait was skipped, not interpreted";
    else
      EXPECT_GT(interpreted(), 1000u) << "every poll interpreted";
  }
}

// Without the title's rules the flag wait is code like any other: it is
// interpreted up to the deadline.
TEST_F(IdleWait, OtherRomsRunTheFlagWaitInterpreted) {
  boot_with({{0xC084B2, kD9Loop}}, false);
  vertical_irq_at(216);
  g_cpu.PB = 0xC0;
  g_ram[0xD9] = 0;
  bridge_set_deadline(g_cpu.master + 2000);
  interp_resume_thread(&g_cpu, 0xC084B2);
  EXPECT_EQ(last_reason(), RESUME_DEADLINE);
  EXPECT_GT(interpreted(), 20u);
  bridge_set_deadline(0);
}

// The rules follow the loaded ROM: bound for the title's, removed for any
// other, whose PEA #$C2AE then keeps Y like any PEA.
TEST_F(IdleWait, TitleRulesFollowTheLoadedRom) {
  // LDY #$1234; PEA $C2AE; PLA; PLA; RTS (8-bit A, 16-bit index registers).
  const std::vector<uint8_t> pea = {0xA0, 0x34, 0x12, 0xF4, 0xAE, 0xC2, 0x68, 0x68, 0x60};
  struct Case {
    bool title_code;
    bool bound;
    uint16_t y_after;
  };
  for (const Case& k : {Case{true, true, 0}, Case{false, false, 0x1234}}) {
    SCOPED_TRACE(k.title_code ? "the title's ROM" : "another ROM");
    if (k.title_code)
      boot_with({{0xC084B2, kD9Loop}, {0x008100, pea}}, false);
    else
      boot_with({{0xC0849E, kVblankPoll}, {0x008100, pea}}, true);
    starward_rules_follow_rom();
    EXPECT_EQ(starward_rules_bound(), k.bound);
    EXPECT_EQ(call(0x008100), 0);
    EXPECT_EQ(g_cpu.Y, k.y_after);
  }
}

// LDA $4218 / BNE +5 / LDA $4219 / BEQ back: a joypad wait in a call-mode
// level nested under the scheduler.
TEST_F(IdleWait, NestedJoypadWaitUnwindsToTheLoopStart) {
  boot_with({{0x008100, {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42, 0xF0, 0xF6, 0x60}}});
  g_bridge.sched_depth = 1;
  g_bridge.depth = 1;
  int r = interp_enter(&g_cpu, 0x008100, g_cpu.S, nullptr, nullptr, INTERP_MODE_CALL, 0, 0, false, nullptr, 0, false);
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(unwind_flag());
  EXPECT_EQ(g_bridge.unwind_resume_pc, 0x008100u);
  EXPECT_EQ(g_bridge.unwind_owner_depth, 1);
  InterpResumeEntry e;
  ASSERT_TRUE(interp_resume_get(interp_resume_count() - 1, &e));
  EXPECT_EQ(e.reason, RESUME_JOYPAD_WAIT);
  bridge_reset();
}

// The same state three times within 256 steps with nothing read that could
// change it: the second sighting marks it, the third ends the run, with a
// deadline set too (the scheduler then lets the time pass). A wait on RDNMI
// is such a spin: RDNMI is no poll-relevant address. Every step is looked
// for: a loop entered past its head ends at the third sighting of the state
// it was entered at, with the title's loops listed (every step has the
// detectors' look) and without (the run loop records most steps itself).
// The state history is no environment option (only the bridge's own switch
// turns it off): it works whatever the environment holds.
TEST_F(IdleWait, SpinWithoutProgressEndsAsQuiescent) {
  struct Case {
    const char* what;
    std::vector<uint8_t> loop;
    uint64_t deadline;     // after the start; 0: none
    uint64_t interpreted;  // at most (the RDNMI wait's replay stands between its sightings)
    uint32_t resume;       // the resume PC
  };
  const Case cases[] = {
      {"BRA self", {0x80, 0xFE}, 0, 3, 0x008100},
      {"BRA self, deadline set", {0x80, 0xFE}, 100000, 3, 0x008100},
      {"LDA $4210 / BPL back, deadline past line 225", {0xAD, 0x10, 0x42, 0x10, 0xFB}, 400000, 8, 0x008100},
      // BRA to the test; NOP (the body); BRA back to the body.
      {"entered at its test", {0x80, 0x01, 0xEA, 0x80, 0xFD}, 0, 5, 0x008103},
  };
  setenv("LUMENFORGE_NO_STATE_HISTORY", "1", 1);
  interp_options_forget();
  for (const Case& c : cases) {
    for (bool title : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (title ? ", title's loops listed" : ", no loops listed"));
      boot_with({{0x008100, c.loop}}, title);
      const uint64_t start = g_cpu.master, deadline = c.deadline ? start + c.deadline : 0;
      interp_profile_clear();
      bridge_set_deadline(deadline);
      EXPECT_EQ(interp_resume_thread(&g_cpu, 0x008100), INTERP_FINISHED);
      bridge_set_deadline(0);
      EXPECT_TRUE(bridge_take_quiescent());
      EXPECT_EQ(bridge_sched_resume_pc(), c.resume);
      EXPECT_EQ(last_reason(), RESUME_QUIESCENT);
      EXPECT_LE(interpreted(), c.interpreted);
      if (deadline) EXPECT_LT(g_cpu.master, deadline);
    }
  }
  unsetenv("LUMENFORGE_NO_STATE_HISTORY");
  interp_options_forget();
  // Turned off, the same spin runs on.
  bridge_set_state_history(false);
  boot_with({{0x008100, {0x80, 0xFE}}});
  interp_profile_clear();
  bridge_set_deadline(g_cpu.master + 2000);
  interp_resume_thread(&g_cpu, 0x008100);
  bridge_set_deadline(0);
  bridge_set_state_history(true);
  EXPECT_FALSE(bridge_take_quiescent());
  EXPECT_GT(interpreted(), 3u);
}

}  // namespace

namespace {

// The parts of a run's detector state that its start clears.
void expect_same_history(const IdleRun& got, const IdleRun& want, const char* when) {
  EXPECT_EQ(memcmp(got.bucket_mask, want.bucket_mask, sizeof got.bucket_mask), 0) << when;
  EXPECT_EQ(memcmp(got.slot_bucket, want.slot_bucket, sizeof got.slot_bucket), 0) << when;
  EXPECT_EQ(memcmp(got.history, want.history, sizeof got.history), 0) << when;
}

}  // namespace

// A yield-flag wait reads its flag byte in bank 0, wherever it lies there:
// here a ROM byte at $00:9000 (work RAM's $1000 holds something else).
TEST_F(IdleWait, YieldFlagWaitReadsItsFlagInBankZero) {
  boot_with({{0x008100, {0xEA, 0x80, 0xFD}}, {0x009000, {0x5A}}}, false);  // NOP; BRA back
  g_ram[0x1000] = 0x00;
  g_bridge.sched_resume_pc = 0x123456;
  EXPECT_EQ(interp_yield_wait(&g_cpu, 0x008100, 0x008100, 0x9000, 0x5A), INTERP_FINISHED);
  EXPECT_EQ(last_reason(), RESUME_YIELD_FLAG);
  EXPECT_EQ(bridge_sched_resume_pc(), 0x008100u);
}

// A run's start clears the state history only where a scheduler-mode run may
// have written it since; whatever runs came before, what a run starts with is
// what the full clear leaves. Two records see the same steps, one started the
// short way and one the long way.
TEST_F(IdleWait, RunStartLeavesTheHistoryAsTheFullClearDoes) {
  boot_with({{0x008100, {0xEA}}}, false);
  auto fast = std::make_unique<IdleRun>();
  auto full = std::make_unique<IdleRun>();
  memset(fast.get(), 0, sizeof(IdleRun));
  memset(full.get(), 0, sizeof(IdleRun));
  // A run's registers in native mode with 8-bit registers and interrupts on.
  InterpCpu ic;
  memset(&ic, 0, sizeof ic);
  ic.S = 0x01FF;
  ic.m = ic.x = 1;
  // Scheduler-mode steps in states that never repeat: each is written into
  // the history (no replay runs, nothing else changes).
  auto scheduler_steps = [&](uint64_t from, int count) {
    for (int k = 0; k < count; k++) {
      uint64_t step = from + (uint64_t)k;
      ic.A = (uint16_t)(0x1000 + from + k);
      ic.PC = (uint16_t)(0x8100 + (k % 5));
      for (IdleRun* run : {fast.get(), full.get()}) {
        uint64_t s = step;
        bool end = false;
        idle_scheduler_detectors(run, &ic, &g_cpu, &s, &end);
        ASSERT_FALSE(end);
      }
    }
  };
  struct Start {
    int mode;
    bool vector_mode;
    int scheduler_steps;  // scheduler-mode steps after the start
  };
  const Start starts[] = {
      {INTERP_MODE_SCHEDULER, false, 100}, {INTERP_MODE_CALL, false, 0}, {INTERP_MODE_CALL, false, 0},
      {INTERP_MODE_CALL, true, 0},         {INTERP_MODE_SCHEDULER, false, 40}, {0x80C000, false, 0},
      {INTERP_MODE_SCHEDULER, false, 0},   {INTERP_MODE_CALL, false, 0},       {INTERP_MODE_SCHEDULER, false, 70},
      {INTERP_MODE_CALL, false, 0},
  };
  uint64_t step = 1;
  for (const Start& st : starts) {
    idle_run_init(fast.get(), st.mode, st.vector_mode);
    idle_run_init_full(full.get(), st.mode, st.vector_mode);
    expect_same_history(*fast, *full, "at the start");
    scheduler_steps(step, st.scheduler_steps);
    step += (uint64_t)st.scheduler_steps;
    expect_same_history(*fast, *full, "after the steps");
  }
  // The short starts did take the short way at least once.
  EXPECT_TRUE(fast->history_clean);
}
