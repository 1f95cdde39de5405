// The interpreter bridge: deadlines and the unwind protocol, pre-opcode hooks,
// bridge calls from compiled code, call-site names, in-instruction timing and
// the "SRBI" snapshot block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "hand_entries.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/title_hooks.h"
#include "runtime_fixture.h"

using namespace rttest;

namespace {

class Bridge : public RuntimeTest {
 protected:
  void SetUp() override { boot(); }
};

TEST_F(Bridge, DeadlineNeedsASchedulerAndABounceOwner) {
  g_cpu.master = 1000;
  bridge_set_deadline(500);
  struct Case {
    int sched, owner;
    bool want;
  };
  for (Case c : {Case{0, 0, false}, Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, true}}) {
    g_bridge.sched_depth = c.sched;
    g_bridge.owner_depth = c.owner;
    g_bridge.deadline_hit = false;
    EXPECT_EQ(deadline_due(&g_cpu), c.want) << c.sched << "/" << c.owner;
    EXPECT_EQ(g_bridge.deadline_hit, c.want);
  }
  bridge_set_deadline(2000);
  EXPECT_FALSE(deadline_due(&g_cpu));
  EXPECT_FALSE(deadline_due(nullptr));
  bridge_reset();
}

uint64_t s_next_irq = 0;
uint64_t next_irq() { return s_next_irq; }

TEST_F(Bridge, IrqPollFiresOnlyRightAfterTheBoundaryHookNotedTheClock) {
  g_bridge.sched_depth = 1;
  g_bridge.owner_depth = 1;
  g_bridge.depth = 1;
  g_cpu.i = 0;
  g_cpu.master = 5000;
  s_next_irq = 4000;
  bridge_set_irq_poll(next_irq);
  EXPECT_FALSE(deadline_due(&g_cpu)) << "nothing noted yet";
  bridge_instruction_hook(&g_cpu);
  EXPECT_TRUE(deadline_due(&g_cpu));
  EXPECT_FALSE(deadline_due(&g_cpu)) << "the note is used once";
  bridge_instruction_hook(&g_cpu);
  g_cpu.i = 1;
  EXPECT_FALSE(deadline_due(&g_cpu)) << "interrupts disabled";
  bridge_set_irq_poll(nullptr);
  bridge_reset();
}

// Compiled code's per-instruction hook hands the pending clocks to the APU at
// the flush threshold, as each bridge level read it when it was entered.
TEST_F(Bridge, InstructionHookFlushesAtTheThresholdTheLevelRead) {
  struct Case {
    const char* threshold;  // LUMENFORGE_LLE_APU_FLUSH_THRESH (null: unset, 1,024)
    uint64_t pending;
    bool flushed;
  };
  const Case cases[] = {{"100", 150, true}, {"1000", 150, false}, {nullptr, 1023, false}, {nullptr, 1024, true},
                        {"100", 99, false}, {"0x40", 64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold ? c.threshold : "unset");
    if (c.threshold) setenv("LUMENFORGE_LLE_APU_FLUSH_THRESH", c.threshold, 1);
    else unsetenv("LUMENFORGE_LLE_APU_FLUSH_THRESH");
    interp_options_forget();
    call(0x008400);  // a bridge level: LDA #$AA; STA $13; RTS
    g_bridge.depth = 1;
    g_bridge.pending_cycles = c.pending;
    bridge_instruction_hook(&g_cpu);
    EXPECT_EQ(g_bridge.pending_cycles, c.flushed ? 0u : c.pending);
    g_bridge.depth = 0;
    g_bridge.pending_cycles = 0;
  }
  unsetenv("LUMENFORGE_LLE_APU_FLUSH_THRESH");
  interp_options_forget();
}

TEST_F(Bridge, SecondYieldRecordsTheFirstResumeAddressAsOld) {
  uint64_t before = interp_resume_count();
  EXPECT_EQ(yield_now(&g_cpu, 0x018123), YIELD_UNWIND);
  EXPECT_EQ(yield_now(&g_cpu, 0x01ABCD), YIELD_UNWIND);
  ASSERT_EQ(interp_resume_count(), before + 2);
  InterpResumeEntry a, b;
  ASSERT_TRUE(interp_resume_get(before, &a));
  ASSERT_TRUE(interp_resume_get(before + 1, &b));
  EXPECT_EQ(a.old_pc, 0u);
  EXPECT_EQ(a.new_pc, 0x018123u);
  EXPECT_EQ(b.old_pc, 0x018123u);
  EXPECT_EQ(b.new_pc, 0x01ABCDu);
  EXPECT_EQ(b.kind, RESUME_KIND_UNWIND_ARM);
  EXPECT_EQ(b.reason, RESUME_YIELD_PRIMITIVE);
  EXPECT_TRUE(unwind_flag());
  bridge_reset();
  EXPECT_FALSE(unwind_flag());
}

void hook_a(CpuState*, uint32_t, uint8_t) {}
void hook_b(CpuState*, uint32_t, uint8_t) {}
int s_hook_calls = 0;
void hook_skip(CpuState* cpu, uint32_t pc, uint8_t) {
  s_hook_calls++;
  (void)cpu;
  EXPECT_EQ(pc, 0x009E00u);
  pre_opcode_hook_resume_at(0x008400);
}

TEST_F(Bridge, PreOpcodeHookTable) {
  pre_opcode_hook_set(0, nullptr);
  EXPECT_FALSE(pre_opcode_hook_add(0x009000, nullptr));
  EXPECT_TRUE(pre_opcode_hook_add(0x009000, hook_a));
  EXPECT_TRUE(pre_opcode_hook_add(0x809000, hook_a)) << "the bank-$80 twin is the same entry";
  EXPECT_EQ(pre_opcode_hook_count(), 1);
  EXPECT_TRUE(pre_opcode_hook_add(0xC01234, hook_a));
  EXPECT_TRUE(pre_opcode_hook_add(0xC11234, hook_b));
  EXPECT_TRUE(pre_opcode_hook_remove(0xC01234, hook_a));
  EXPECT_TRUE(pre_opcode_hook_bitmap_test(0x001234)) << "$C1:1234 still shares the bit";
  EXPECT_TRUE(pre_opcode_hook_remove(0xC11234, hook_b));
  EXPECT_FALSE(pre_opcode_hook_bitmap_test(0x001234));
  EXPECT_FALSE(pre_opcode_hook_remove(0xC11234, hook_b));
  pre_opcode_hook_set(0, nullptr);
  EXPECT_EQ(pre_opcode_hook_count(), 0);
  static uint32_t filled = 0;
  for (filled = 0; filled < PRE_OPCODE_HOOK_MAX; filled++) ASSERT_TRUE(pre_opcode_hook_add(0x010000 + filled, hook_a));
  EXPECT_FALSE(pre_opcode_hook_add(0x020000, hook_a));
  pre_opcode_hook_set(0, nullptr);
}

TEST_F(Bridge, HookResumeSkipsTheHookedInstruction) {
  pre_opcode_hook_set(0, nullptr);
  s_hook_calls = 0;
  ASSERT_TRUE(pre_opcode_hook_add(0x009E00, hook_skip));
  // $9E00 is INC $30; RTS. The hook sends the interpreter to $8400 instead
  // (LDA #$AA; STA $13; RTS).
  EXPECT_EQ(bridge_call(&g_cpu, 0x009E00), 0);
  pre_opcode_hook_set(0, nullptr);
  EXPECT_EQ(s_hook_calls, 1);
  EXPECT_EQ(g_ram[0x30], 0);
  EXPECT_EQ(g_ram[0x13], 0xAA);
}

// The title's per-instruction hook sees the registers as they stand before
// the instruction, and what it changes in them is what the instruction runs
// with. $8400 is LDA #$AA; STA $13; RTS.
struct StepSeen {
  uint32_t pc;
  uint16_t a, x;
};
std::vector<StepSeen> s_steps;
void title_step(void* user, uint32_t pc24, uint16_t a) {
  CpuState* cpu = static_cast<CpuState*>(user);
  s_steps.push_back({pc24, cpu->A, cpu->X});
  EXPECT_EQ(a, cpu->A) << "the hook's A is the CpuState's";
  if (pc24 == 0x008402) {
    cpu->A = (uint16_t)((cpu->A & 0xFF00) | 0x5A);
    cpu->X = 0x0777;
  }
}

TEST_F(Bridge, TitleStepHookWorksOnTheRegisters) {
  TitleHooks hooks{};
  hooks.user = &g_cpu;
  hooks.interp_step = title_step;
  s_steps.clear();
  g_cpu.A = 0x1200;
  g_cpu.X = 0x4321;
  machine_set_title_hooks(&hooks);
  const int r = bridge_call(&g_cpu, 0x008400);
  machine_set_title_hooks(nullptr);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(s_steps.size(), 3u);
  EXPECT_EQ(s_steps[0].pc, 0x008400u);
  EXPECT_EQ(s_steps[0].x, 0x4321u);
  EXPECT_EQ(s_steps[1].pc, 0x008402u);
  EXPECT_EQ(s_steps[1].a, 0x12AAu) << "LDA #$AA has run";
  EXPECT_EQ(s_steps[2].a, 0x125Au) << "the hook's A went back into the run";
  EXPECT_EQ(s_steps[2].x, 0x0777u);
  EXPECT_EQ(g_ram[0x13], 0x5A);
  EXPECT_EQ(g_cpu.X, 0x0777u);
}

// Interpreted code in work RAM, entered through each of its windows: the low
// mirror of the system banks and banks $7E/$7F, each place holding its own
// copy of k NOPs, LDA #n; STA $13; RTS. The run loop reads each opcode
// itself as well (to see the RTS that ends the level): read at the wrong
// place it misses the RTS, and the level runs on past the return.
TEST_F(Bridge, CodeRunsFromEachWorkRamWindow) {
  const struct {
    uint32_t ram;  // the copy's place in work RAM
    int nops;
    uint8_t n;
  } copies[] = {{0x00300, 0, 0x11}, {0x02300, 1, 0x33}, {0x10300, 2, 0x44}, {0x12300, 3, 0x22}};
  for (const auto& c : copies) {
    std::vector<uint8_t> code(c.nops, 0xEA);
    code.insert(code.end(), {0xA9, c.n, 0x8D, 0x13, 0x00, 0x60});
    memcpy(g_ram + c.ram, code.data(), code.size());
  }
  const struct {
    uint32_t pc;
    uint8_t n;
  } cases[] = {{0x000300, 0x11}, {0x800300, 0x11}, {0x3F0300, 0x11}, {0x7E0300, 0x11},
               {0x7E2300, 0x33}, {0x7F0300, 0x44}, {0x7F2300, 0x22}};
  for (const auto& c : cases) {
    g_ram[0x13] = 0;
    EXPECT_EQ(call(c.pc), 0) << std::hex << c.pc;
    EXPECT_EQ(g_ram[0x13], c.n) << std::hex << c.pc;
    EXPECT_EQ(g_cpu.S, 0x01F2) << std::hex << c.pc << ": the level ends at the RTS";
  }
  // Work RAM code that calls ROM code and goes on after it: JSR $8400 (LDA
  // #$AA; STA $13; RTS), then LDA $13; STA $14; RTS, run twice (the second
  // run finds both pages from the first).
  const uint8_t caller[] = {0x20, 0x00, 0x84, 0xAD, 0x13, 0x00, 0x8D, 0x14, 0x00, 0x60};
  memcpy(g_ram + 0x0400, caller, sizeof caller);
  for (int run = 0; run < 2; run++) {
    g_ram[0x13] = g_ram[0x14] = 0;
    EXPECT_EQ(call(0x000400), 0) << run;
    EXPECT_EQ(g_ram[0x14], 0xAA) << run;
    EXPECT_EQ(g_cpu.S, 0x01F2) << run;
  }
}

TEST_F(Bridge, InterpretedCalleeReturnsOrDropsItsCallersFrame) {
  // A JSR from compiled code into interpreted code that returns normally.
  g_cpu.S = 0x01F0 - 2;
  EXPECT_EQ(bridge_call_delta(&g_cpu, 0x008400, 0x008300, 2, nullptr), 0);
  EXPECT_EQ(g_cpu.S, 0x01F0);
  EXPECT_EQ(g_ram[0x13], 0xAA);
  // PLA PLA RTS ($8A00) returns to the compiled caller's caller: S ends two
  // above the expected value and the bridge reports the frame to skip.
  g_cpu.S = 0x01F0;
  g_cpu.host_return_valid = 2;
  recomp_stack_push("outer");
  g_cpu.S = 0x01EE;
  recomp_stack_push("caller");
  g_cpu.S = 0x01EC;
  int r = bridge_call_delta(&g_cpu, 0x008A00, 0x008900, 2, nullptr);
  EXPECT_EQ(g_cpu.S, 0x01F0);
  EXPECT_EQ(r, 1);
  recomp_stack_clear();
}

// A yield-flag wait without a polling PC (0) runs in call mode: the
// routine's RTS past the level's exit S ends it, and nothing after the
// return address (a WAI here) runs.
TEST_F(Bridge, YieldWaitWithoutAPollPcIsACall) {
  g_cpu.S = 0x01F0;
  g_ram[0x01F1] = 0xFF;  // returns to $00:0500
  g_ram[0x01F2] = 0x04;
  g_ram[0x0500] = 0xCB;  // WAI
  bridge_take_wai();
  EXPECT_EQ(interp_yield_wait(&g_cpu, 0x008400, 0, 0x0010, 0x01), INTERP_FINISHED);  // LDA #$AA; STA $13; RTS
  EXPECT_EQ(g_ram[0x13], 0xAA);
  EXPECT_EQ(g_cpu.S, 0x01F2);
  EXPECT_FALSE(bridge_take_wai());
  EXPECT_EQ(g_bridge.sched_depth, 0);
}

// The host-call wrapper runs its callback on a fresh bridge and then puts
// back what it saved (the levels, the yield and unwind fields, the AOT resume
// note, the interpreter-active flag); what the callback left in the rest (the
// WAI and quiescent flags, a recorded yield, the host-context count of nested
// host calls) stays.
void host_call_inside(void* data) {
  auto* seen = static_cast<std::vector<long>*>(data);
  seen->push_back(g_bridge.depth);
  seen->push_back(g_interp_active ? 1 : 0);
  seen->push_back((long)g_bridge.aot_resume_note);
  g_bridge.wai_flag = true;
  g_bridge.quiescent_flag = true;
  g_bridge.yield_recorded = true;
  bridge_host_call(&g_cpu, [](void*) {}, nullptr);
}

TEST_F(Bridge, HostCallPutsBackWhatItSavedOnly) {
  g_bridge.depth = 2;
  g_bridge.sched_depth = 1;
  g_bridge.owner_depth = 1;
  g_bridge.yield_pc = 0x008100;
  g_bridge.aot_resume_note = 0x001234;
  g_interp_active = true;
  const uint64_t contexts = g_bridge.host_context_count;
  std::vector<long> seen;
  bridge_host_call(&g_cpu, host_call_inside, &seen);
  EXPECT_EQ(seen, (std::vector<long>{0, 0, (long)0xFFFFFFFFu})) << "the callback ran on a fresh bridge";
  EXPECT_EQ(g_bridge.depth, 2);
  EXPECT_EQ(g_bridge.sched_depth, 1);
  EXPECT_EQ(g_bridge.owner_depth, 1);
  EXPECT_EQ(g_bridge.yield_pc, 0x008100u);
  EXPECT_EQ(g_bridge.aot_resume_note, 0x001234u);
  EXPECT_TRUE(g_interp_active);
  EXPECT_TRUE(g_bridge.wai_flag);
  EXPECT_TRUE(g_bridge.quiescent_flag);
  EXPECT_TRUE(g_bridge.yield_recorded);
  EXPECT_EQ(g_bridge.host_context_count, contexts + 2) << "the nested host call counts too";
  g_interp_active = false;
  g_bridge.aot_resume_note = 0xFFFFFFFFu;
  g_bridge.yield_recorded = false;
}

TEST_F(Bridge, CallSiteNamesFillTheTable) {
  bridge_call_site_names_reset();
  EXPECT_STREQ(bridge_call_site_name(0x1C08123), "interp@$C08123");
  const char* first = bridge_call_site_name(0xC08123);
  EXPECT_EQ(first, bridge_call_site_name(0xC08123)) << "a name is made once per PC";
  for (uint32_t pc = 0; pc < 4095; pc++) bridge_call_site_name(0x100000 + pc);
  EXPECT_STREQ(bridge_call_site_name(0x200000), "interp@(table full)");
  EXPECT_STREQ(bridge_call_site_name(0x100010), "interp@$100010");
  bridge_call_site_names_reset();
}

TEST_F(Bridge, AccessTimeInsideTheInstruction) {
  EXPECT_EQ(interp_access_time_offset(0x002140, 99), 99u) << "outside an instruction";
  bridge_bus_instruction_begin();
  // The opcode and two operand bytes of LDA $2140 from ROM (8 clocks each),
  // then the 16-bit read of the two ports (6 clocks each).
  for (int k = 0; k < 3; k++) bridge_read8(&g_cpu, 0x008000 + k);
  uint16_t v = 0;
  ASSERT_TRUE(bridge_read16(&g_cpu, 0x002140, 0x002141, &v));
  EXPECT_EQ(g_bridge_bus.bus_transfers, 5u);
  EXPECT_EQ(g_bridge_bus.bus_master, 36u);
  const uint32_t first = 36 + 2 - 6 - 6;
  EXPECT_EQ(interp_access_time_offset(0x002140, 99), first);
  EXPECT_EQ(interp_access_time_offset(0x802141, 99), first + 6);
  EXPECT_EQ(interp_access_time_offset(0x002142, 99), 99u);
  bridge_bus_instruction_end();
  EXPECT_EQ(interp_access_time_offset(0x002140, 99), 99u);
  // Read-modify-write words go byte by byte; only adjacent I/O words are served.
  EXPECT_FALSE(bridge_write16(&g_cpu, 0x002140, 0x002141, 0x1234, true));
  EXPECT_FALSE(bridge_read16(&g_cpu, 0x7E0010, 0x7E0011, &v));
  EXPECT_FALSE(bridge_read16(&g_cpu, 0x002140, 0x002142, &v));
}

// $9A00 calls $8300, which has a compiled entry: it bounces unless one of the
// switches keeps the target in the interpreter (each switch ignores bank bit
// 7: $80:8300 names the same routine).
TEST_F(Bridge, CallTargetsKeptInterpretedStayInTheFloor) {
  const std::string file = ::testing::TempDir() + "bridge_targets.txt";
  {
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("007000\n008300\n", f);
    fclose(f);
  }
  const std::string high_file = ::testing::TempDir() + "bridge_targets_high.txt";
  {
    FILE* f = fopen(high_file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("808300\n", f);
    fclose(f);
  }
  struct Case {
    const char* what;
    const char* target;  // LUMENFORGE_LLE_INTERP_TARGET
    uint32_t listed;     // the target list (0: empty)
    const std::string* file;  // LUMENFORGE_LLE_INTERP_TARGET_FILE (null: unset)
    int compiled_runs;
  };
  const Case cases[] = {
      {"no switch", nullptr, 0, nullptr, 1},
      {"the target switch", "008300", 0, nullptr, 0},
      {"the target switch in bank $80", "808300", 0, nullptr, 0},
      {"the target switch naming another routine", "008400", 0, nullptr, 1},
      {"the target list", nullptr, 0x008300, nullptr, 0},
      {"the target list naming another routine", nullptr, 0x008400, nullptr, 1},
      {"the target list naming the bank $80 address", nullptr, 0x808300, nullptr, 0},
      {"the target file", nullptr, 0, &file, 0},
      {"the target file naming the bank $80 address", nullptr, 0, &high_file, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot();
    install_hand_entries();
    native_runs_reset();
    if (c.target) setenv("LUMENFORGE_LLE_INTERP_TARGET", c.target, 1);
    else unsetenv("LUMENFORGE_LLE_INTERP_TARGET");
    if (c.file) setenv("LUMENFORGE_LLE_INTERP_TARGET_FILE", c.file->c_str(), 1);
    else unsetenv("LUMENFORGE_LLE_INTERP_TARGET_FILE");
    interp_options_forget();
    bridge_set_lle_targets(c.listed ? &c.listed : nullptr, c.listed ? 1 : 0);
    call(0x009A00);
    EXPECT_EQ(native_runs(0x8300), c.compiled_runs);
    EXPECT_EQ(g_ram[0x12], 1) << "$8300 ran (its INC $12)";
    EXPECT_EQ(g_ram[0x13], 0xAA) << "$8400 ran";
  }
  unsetenv("LUMENFORGE_LLE_INTERP_TARGET");
  unsetenv("LUMENFORGE_LLE_INTERP_TARGET_FILE");
  interp_options_forget();
  bridge_set_lle_targets(nullptr, 0);
  remove(file.c_str());
  remove(high_file.c_str());
}

// Each bounce into compiled code is told to the bounce callback with its
// target and the M and X flags it runs under, before the compiled entry runs.
struct BounceSeen {
  uint32_t target;
  uint8_t m, x;
  int native_runs_then;
};
std::vector<BounceSeen> s_bounces;
void note_bounce(uint32_t target, uint8_t m, uint8_t x) {
  s_bounces.push_back({target, m, x, native_runs(target & 0xFFFF)});
}

TEST_F(Bridge, BounceCallbackHearsOfEachBounce) {
  install_hand_entries();
  native_runs_reset();
  s_bounces.clear();
  bridge_set_bounce_callback(note_bounce);
  call(0x009A00);  // JSR $8300 (compiled)
  bridge_set_bounce_callback(nullptr);
  call(0x009A00);
  ASSERT_EQ(s_bounces.size(), 1u);
  EXPECT_EQ(s_bounces[0].target, 0x008300u);
  EXPECT_EQ(s_bounces[0].m, 1);
  EXPECT_EQ(s_bounces[0].x, 0);
  EXPECT_EQ(s_bounces[0].native_runs_then, 0) << "told before the compiled entry runs";
  EXPECT_EQ(native_runs(0x8300), 2);
}

// While a bounce runs compiled code the interpreter does not own execution:
// outside a frame, in the guest-clock form, a port store made by that code
// settles the APU (crediting its port accesses) as any compiled store does;
// the same store made by the interpreter leaves the credit to its cycles.
TEST_F(Bridge, CompiledPortStoreInABounceSettlesTheApu) {
  install_hand_entries();
  const bool master_clock = apu_master_clock_mode();
  apu_master_clock_mode_set(false);
  apu_frame_state_set(0, false);
  struct Case {
    const char* what;
    uint32_t pc;
    int compiled_runs;
    bool settled;
  } cases[] = {{"compiled under a bounce", 0x00B000, 1, true},  // JSR $B100 (compiled): STA $2140
               {"interpreted", 0x7E0400, 0, false}};             // LDA #$5A; STA $2140; RTS
  const uint8_t store[] = {0xA9, 0x5A, 0x8D, 0x40, 0x21, 0x60};
  memcpy(g_ram + 0x0400, store, sizeof store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_io_counters.master_at_settle = 0;
    g_io_counters.apu_port_at_settle = g_io_counters.apu_port_accesses;
    const uint64_t accesses = g_io_counters.apu_port_accesses;
    const uint64_t before = g_cpu.master;
    const int runs = native_runs(0xB100);
    EXPECT_EQ(call(c.pc), 0);
    EXPECT_EQ(native_runs(0xB100) - runs, c.compiled_runs);
    EXPECT_GT(g_io_counters.apu_port_accesses, accesses);
    if (c.settled) {
      EXPECT_EQ(g_io_counters.apu_port_at_settle, g_io_counters.apu_port_accesses) << "the store's access was credited";
      EXPECT_GT(g_io_counters.master_at_settle, before);
      EXPECT_LE(g_io_counters.master_at_settle, g_cpu.master);
    } else {
      EXPECT_EQ(g_io_counters.master_at_settle, 0u) << "no settle credited the store";
      EXPECT_EQ(g_io_counters.apu_port_at_settle, accesses);
    }
  }
  apu_master_clock_mode_set(master_clock);
}

// An interrupt handler's compiled callee that leaves through the frames
// below it: it drops its own return address and the 4-byte interrupt frame
// and yields (as a bail under the bounce does) to $8400. The handler's level
// owns the unwind and goes on at $8400, as the CPU would, until the handler's
// run ends at an RTI.
int e_leaves_handler(CpuState* cpu) {
  cpu->S = (uint16_t)(cpu->S + 2 + 4);
  return yield_now(cpu, 0x008400);
}

TEST_F(Bridge, HandlerGoesOnWhereAYieldOutOfItsFramesResumes) {
  static const CompiledEntryRecord table[] = {{0x008300, 0, {nullptr, nullptr, e_leaves_handler, nullptr}, 0, 0}};
  compiled_tables_install(table, 1, nullptr, 0);
  const uint16_t s0 = 0x01E0;
  g_cpu.S = s0;
  // Above the dropped frames: $8400's RTS returns to $8001 (RTI), which
  // pulls P = $24 and $00:1234.
  const uint8_t above[] = {0x00, 0x80, 0x24, 0x34, 0x12, 0x00};
  memcpy(g_ram + s0 + 5, above, sizeof above);
  EXPECT_EQ(interp_run_vector(&g_cpu, 0x009A00), INTERP_FINISHED);  // JSR $8300; RTS
  EXPECT_EQ(g_ram[0x13], 0xAA) << "the code at the resume PC ran";
  EXPECT_EQ(bridge_sched_resume_pc(), 0x001234u);
  EXPECT_EQ(g_cpu.S, s0 + 10);
  EXPECT_FALSE(unwind_flag());
}

// The dispatch form of the pre-opcode hooks also hands each hook the N flag
// (128 when set, else 0); the run loop hands 0.
std::vector<int> s_n_bits;
void hook_note_n(CpuState*, uint32_t, uint8_t n_bit) { s_n_bits.push_back(n_bit); }

TEST_F(Bridge, HookDispatchHandsTheNFlag) {
  pre_opcode_hook_set(0, nullptr);
  ASSERT_TRUE(pre_opcode_hook_add(0x009E00, hook_note_n));
  s_n_bits.clear();
  for (uint8_t n : {1, 0}) {
    g_cpu.n = n;
    bool fired = false;
    EXPECT_FALSE(pre_opcode_hook_dispatch(&g_cpu, 0x009E00, &fired, nullptr));
    EXPECT_TRUE(fired);
  }
  g_cpu.n = 1;
  call(0x009E00);  // the run loop's form
  pre_opcode_hook_set(0, nullptr);
  EXPECT_EQ(s_n_bits, (std::vector<int>{128, 0, 0}));
}

TEST_F(Bridge, SnapshotBlockRoundTripAndRefusals) {
  g_bridge.pending_cycles = 1234;
  g_bridge.sched_resume_pc = 0x00ABCD;
  g_bridge.deadline = 777;
  uint8_t rec[BRIDGE_SNAPSHOT_BYTES];
  bridge_snapshot_capture(rec);
  EXPECT_EQ(bridge_snapshot_size(), 584u);
  EXPECT_EQ(memcmp(rec, "SRBI", 4), 0);
  EXPECT_TRUE(bridge_snapshot_validate(rec, sizeof rec));
  g_bridge.pending_cycles = 0;
  g_bridge.sched_resume_pc = 0;
  bridge_snapshot_restore(rec);
  EXPECT_EQ(g_bridge.pending_cycles, 1234u);
  EXPECT_EQ(g_bridge.sched_resume_pc, 0x00ABCDu);
  EXPECT_EQ(g_bridge.deadline, 777u);
  struct Bad {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  for (Bad b : {Bad{"magic", 0, 'X'}, Bad{"pending 2^32", 12, 1}, Bad{"transfers", 50, 1}, Bad{"in_instruction", 52, 2},
                Bad{"resume PC", 59, 1}, Bad{"wai flag", 60, 2}, Bad{"cache valid", 72 + 5, 2}}) {
    uint8_t copy[BRIDGE_SNAPSHOT_BYTES];
    memcpy(copy, rec, sizeof copy);
    copy[b.offset] = b.value;
    EXPECT_FALSE(bridge_snapshot_validate(copy, sizeof copy)) << b.what;
  }
  EXPECT_FALSE(bridge_snapshot_validate(rec, sizeof rec - 1));
  g_bridge.deadline = 0;
}

TEST_F(Bridge, SchedulerRunWithThePassedDeadlineEndsBeforeTheFirstInstruction) {
  g_cpu.master = 10000;
  bridge_set_deadline(5000);
  uint64_t cycles = g_cpu.cycles;
  EXPECT_EQ(interp_resume_thread(&g_cpu, 0x008E00), 1);
  EXPECT_EQ(bridge_sched_resume_pc(), 0x008E00u);
  EXPECT_EQ(g_cpu.cycles, cycles);
  InterpResumeEntry e;
  ASSERT_TRUE(interp_resume_get(interp_resume_count() - 1, &e));
  EXPECT_EQ(e.reason, RESUME_DEADLINE);
  bridge_set_deadline(0);
}

// A due IRQ ends a scheduler run before its second instruction, whatever the
// first did: a guest write, a host callback, or an opcode fetch from bank-0
// work RAM (a poll read that changes the poll cache on every step) all start
// the step count again, and an IRQ check that waited for that count would hold
// the IRQ off for as long as they go on. Each case's first instruction, then
// NOPs.
void hook_host_call(CpuState* cpu, uint32_t, uint8_t) {
  bridge_host_call(cpu, [](void*) {}, nullptr);
}

TEST_F(Bridge, DueIrqEndsTheRunBeforeItsSecondInstruction) {
  const struct {
    const char* what;
    uint32_t pc;
    std::vector<uint8_t> first;
    bool host_call;
    uint32_t resume;
  } cases[] = {
      {"NOP", 0x7E0300, {0xEA}, false, 0x7E0301},
      {"STA $10 (a guest write)", 0x7E0300, {0x85, 0x10}, false, 0x7E0302},
      {"NOP under a hook that makes a host call", 0x7E0300, {0xEA}, true, 0x7E0301},
      {"NOP in bank-0 work RAM", 0x000300, {0xEA}, false, 0x000301},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    memset(g_ram + 0x0300, 0xEA, 16);
    memcpy(g_ram + 0x0300, c.first.data(), c.first.size());
    pre_opcode_hook_set(0, nullptr);
    if (c.host_call) ASSERT_TRUE(pre_opcode_hook_add(c.pc, hook_host_call));
    g_cpu.i = 0;
    g_cpu.P = cpu_state_pack_p(&g_cpu);
    snes->irq_flag = 1;
    EXPECT_EQ(interp_resume_thread(&g_cpu, c.pc), 1);
    pre_opcode_hook_set(0, nullptr);
    snes->irq_flag = 0;
    EXPECT_EQ(bridge_sched_resume_pc(), c.resume);
    InterpResumeEntry e;
    ASSERT_TRUE(interp_resume_get(interp_resume_count() - 1, &e));
    EXPECT_EQ(e.reason, RESUME_IRQ_PENDING);
  }
}

// Coverage capture sees every bridge call (pending while it runs, then its
// outcome) and the calls and computed jumps of interpreted code whose targets
// have no compiled entry.
TEST_F(Bridge, CoverageRecordsBridgeCallsAndInterpretedGaps) {
  char folder[] = "/tmp/bridge_coverage_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("LUMENFORGE_TIER2_MANIFEST", (std::string(folder) + "/run.json").c_str(), 1);
  tier2_set_launch_options(false, -1, 1);
  tier2_set_identity("ab12", "main", "cd34", "lorom");
  tier2_reset();

  g_cpu.S = 0x01F0 - 2;  // a compiled JSR at $8300 has pushed its return address
  EXPECT_EQ(bridge_call_delta(&g_cpu, 0x008400, 0x008300, 2, nullptr), 0);
  call(0x008100);  // JSR $8200, which has no compiled entry
  g_ram[0x30] = 0x00;
  g_ram[0x31] = 0x84;
  call(0x00AF00);  // JMP ($0030) to $8400

  struct Want {
    uint32_t site, target;
    uint8_t kind;
    uint64_t completed, observed;
  };
  const Want want[] = {
      {0x008300, 0x008400, TIER2_BANK_MISS, 1, 0},          // bridge_call_delta, a JSR (call kind 2)
      {0x008100, 0x008100, TIER2_INDIRECT_DISPATCH, 1, 0},  // bridge_call
      {0x008100, 0x008200, TIER2_CALL_GAP, 0, 1},
      {0x00AF00, 0x00AF00, TIER2_INDIRECT_DISPATCH, 1, 0},
      {0x00AF00, 0x008400, TIER2_GOTO_GAP, 0, 1},
  };
  const int wanted = int(sizeof want / sizeof want[0]);
  EXPECT_EQ(tier2_site_count(), wanted);
  for (int k = 0; k < tier2_site_count() && k < wanted; k++) {
    const CoverageSiteRecord* r = tier2_site(k);
    EXPECT_EQ(r->site, want[k].site) << k;
    EXPECT_EQ(r->target, want[k].target) << k;
    EXPECT_EQ(r->kind, want[k].kind) << k;
    EXPECT_EQ(r->mode, 2) << k;  // native, 8-bit A, 16-bit index
    EXPECT_EQ(r->completed, want[k].completed) << k;
    EXPECT_EQ(r->observed, want[k].observed) << k;
    EXPECT_EQ(r->pending, 0u) << k;
  }

  tier2_set_launch_options(false, -1, 0);
  tier2_journal_close();
  tier2_reset();
  unsetenv("LUMENFORGE_TIER2_MANIFEST");
  EXPECT_EQ(system((std::string("rm -rf '") + folder + "'").c_str()), 0);
}

TEST_F(Bridge, ExitPassedOnlyInCallMode) {
  g_bridge.call_active = true;
  g_bridge.sched_mode = false;
  g_bridge.exit_s = 0x01F0;
  EXPECT_TRUE(bridge_exit_passed(0x01F2));
  EXPECT_FALSE(bridge_exit_passed(0x01F0));
  EXPECT_FALSE(bridge_exit_passed(0x01EE));
  g_bridge.sched_mode = true;
  EXPECT_FALSE(bridge_exit_passed(0x01F2));
  bridge_reset();
}

}  // namespace

namespace {

// A new machine starts coverage capture's tables again, and with them the
// bridge use count its checkpoints report as "total_tier_hits".
// A process starts with no bail PC noted for AOT resume (so that a bail at
// $00:0000 is not taken for a noted one).
TEST(BridgeStart, NoAotResumeNoteAtFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(g_bridge.aot_resume_note == 0xFFFFFFFFu ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(CoverageTables, ANewMachineStartsTheBridgeUseCountAgain) {
  const std::vector<uint8_t>& rom = routines_rom();
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  g_cpu.e = 0;
  g_cpu.x = 0;
  g_cpu.S = 0x01F0;
  bridge_call(&g_cpu, 0x008400);
  EXPECT_GT(bridge_use_count(), 0u);
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  EXPECT_EQ(bridge_use_count(), 0u);
  machine_destroy();
}

}  // namespace
