// AOT resume: a yield records the compiled frames it abandons, and the
// scheduler-mode run that reaches an abandoned routine continues in the
// module's resume case for it. With an empty resume table nothing is recorded
// and the routine is interpreted.
#include "lumenforge/runtime/aot_resume.h"
#include "runtime_fixture.h"

using namespace rttest;

namespace {

int s_case_runs = 0;
// What the case found in the pending-target latch: its target, the routine's
// entry S and the call kind.
struct Latch {
  uint32_t target;
  uint16_t entry_s;
  uint8_t hrv;
} s_latch;
// The rest of r_loop ($8F00) from its INC $20 at $8F03, as a compiled resume
// case would run it: the loop adds 5 to $20, then RTS.
int r_loop_rest(CpuState* cpu) {
  s_case_runs++;
  s_latch.target = pending_target_take(&s_latch.entry_s, &s_latch.hrv);
  cpu->ram[0x20] = uint8_t(cpu->ram[0x20] + 5);
  cpu->S = uint16_t(cpu->S + 2);
  return 0;
}
int unused_case(CpuState*) { return 0; }

const AotResumeRecord kTable[] = {{0x008F03, 2, {0, 0, 0}, r_loop_rest}};
const AotResumeRecord kOtherTable[] = {{0x00F000, 2, {0, 0, 0}, unused_case}};

class AotResume : public RuntimeTest {
 protected:
  void SetUp() override {
    boot();
    s_case_runs = 0;
    g_bridge.aot_resume_count = 0;
    g_bridge.aot_resume_note = 0xFFFFFFFFu;
  }
  void TearDown() override {
    aot_resume_table_set(nullptr, 0);
    g_bridge.aot_resume_count = 0;
    RuntimeTest::TearDown();
  }
  // Compiled frames as compiled entries push them: S after the call's push.
  void push_frame(const char* name, uint16_t s, uint8_t kind) {
    g_cpu.S = s;
    g_cpu.host_return_valid = kind;
    recomp_stack_push(name);
  }
};

TEST_F(AotResume, YieldRecordsTheAbandonedFramesOnlyWithATable) {
  g_bridge.owner_depth = 1;
  g_bridge.owner_stack_len = 0;
  auto yield_with_frames = [&] {
    recomp_stack_clear();
    push_frame("outer", 0x01EE, CALL_KIND_JSL);
    push_frame("tail", 0x01EB, CALL_KIND_NONE);  // not a call frame: not recorded
    push_frame("inner", 0x01E9, CALL_KIND_JSR);
    EXPECT_EQ(yield_now(&g_cpu, 0x018123), YIELD_UNWIND);
    g_bridge.unwind_active = false;  // (bridge_reset would also empty the AOT resume stack)
  };
  yield_with_frames();
  EXPECT_EQ(g_bridge.aot_resume_count, 0) << "empty table: AOT resume is off";

  aot_resume_table_set(kOtherTable, 1);
  g_bridge.aot_resume_stack[0] = {0x00AAAA, 0x01F4, 0x01F4, CALL_KIND_JSR};  // an outer frame kept
  g_bridge.aot_resume_stack[1] = {0x00BBBB, 0x01E0, 0x01E0, CALL_KIND_JSR};  // stale: its stack is reused
  g_bridge.aot_resume_count = 2;
  yield_with_frames();
  ASSERT_EQ(g_bridge.aot_resume_count, 3);
  const AotResumeFrame* st = g_bridge.aot_resume_stack;
  EXPECT_EQ(st[0].pc, 0x00AAAAu);
  EXPECT_EQ(st[1].s, 0x01EE);
  EXPECT_EQ(st[1].call_kind, CALL_KIND_JSL);
  EXPECT_EQ(st[2].s, 0x01E9) << "the innermost frame on top";
  EXPECT_EQ(st[2].ret, 0x01E9);
  EXPECT_EQ(st[2].pc, 0x018123u);
  EXPECT_EQ(st[2].call_kind, CALL_KIND_JSR);

  bridge_set_lle_bounce(0);
  g_bridge.aot_resume_count = 0;
  yield_with_frames();
  EXPECT_EQ(g_bridge.aot_resume_count, 0) << "LLE bounce off: AOT resume is off";
  recomp_stack_clear();
  bridge_reset();
}

TEST_F(AotResume, HandOverRecordsItsOwnFrameWhenTheStackDoesNotHoldIt) {
  aot_resume_table_set(kOtherTable, 1);
  g_bridge.owner_depth = 1;
  g_bridge.owner_stack_len = 0;
  recomp_stack_clear();
  push_frame("outer", 0x01EE, CALL_KIND_JSR);
  g_cpu.S = 0x01EA;
  // The routine that hands over was entered at S $01EC by a JSL and has popped its frame.
  EXPECT_EQ(bridge_bail(&g_cpu, 0x008F03, 0x8F03, 0x01EC, CALL_KIND_JSL), YIELD_UNWIND);
  ASSERT_EQ(g_bridge.aot_resume_count, 2);
  EXPECT_EQ(g_bridge.aot_resume_stack[1].pc, 0x008F03u);
  EXPECT_EQ(g_bridge.aot_resume_stack[1].s, 0x01EA);
  EXPECT_EQ(g_bridge.aot_resume_stack[1].ret, 0x01EC);
  EXPECT_EQ(g_bridge.aot_resume_stack[1].call_kind, CALL_KIND_JSL);
  EXPECT_EQ(g_bridge.aot_resume_stack[0].s, 0x01EE);
  EXPECT_EQ(g_bridge.aot_resume_note, 0x008F03u) << "a bail at its own site is noted";
  EXPECT_FALSE(g_bridge.yield_recorded) << "consumed by the yield";
  recomp_stack_clear();
  bridge_reset();
}

TEST_F(AotResume, SchedulerRunContinuesInTheResumeCase) {
  // The thread ($8E00: JSR $8F00; INC $1B; WAI) was abandoned inside r_loop
  // at $8F03 with X = 3: its return address $8E02 sits at $01EF/$01F0.
  struct Case {
    const AotResumeRecord* table;
    int case_runs;
    uint8_t loop_sum;
  };
  for (Case c : {Case{kTable, 1, 5}, Case{nullptr, 0, 3}}) {
    SCOPED_TRACE(c.table ? "table" : "no table");
    boot();
    aot_resume_table_set(c.table, c.table ? 1 : 0);
    s_case_runs = 0;
    s_latch = {};
    g_ram[0x01EF] = 0x02;
    g_ram[0x01F0] = 0x8E;
    g_cpu.S = 0x01EE;
    g_cpu.X = 3;
    g_bridge.aot_resume_stack[0] = {0x008F03, 0x01EE, 0x01EE, CALL_KIND_JSR};
    g_bridge.aot_resume_count = 1;
    dispatch_counters_reset();
    EXPECT_EQ(interp_resume_thread(&g_cpu, 0x008F03), INTERP_FINISHED);
    uint64_t dispatches = 0, misses = 0;
    dispatch_counters_get(&dispatches, &misses);
    EXPECT_EQ(dispatches, uint64_t(c.case_runs)) << "the bounce into the case counts as a native dispatch";
    EXPECT_TRUE(bridge_take_wai());
    EXPECT_EQ(s_case_runs, c.case_runs);
    EXPECT_EQ(g_ram[0x20], c.loop_sum);
    if (c.table) {
      EXPECT_EQ(s_latch.target, 0x008F03u) << "the case is called with its target in the latch";
      EXPECT_EQ(s_latch.entry_s, 0x01EE);
      EXPECT_EQ(s_latch.hrv, CALL_KIND_JSR);
    }
    EXPECT_EQ(pending_target_take(nullptr, nullptr), 0u) << "the latch is empty afterwards";
    EXPECT_EQ(g_ram[0x1B], 1) << "the thread went on after the JSR";
    EXPECT_EQ(g_cpu.S, 0x01F0);
    EXPECT_EQ(g_bridge.aot_resume_count, c.table ? 0 : 1) << "the entry is used once; untouched when off";
  }
}

}  // namespace
