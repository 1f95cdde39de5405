// The recompiled call stack, its latches, the ancestor search, frame-abandon
// accounting and the host-call bridge.
#include "lumenforge/audio/dsp.h"
#include "runtime_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "lumenforge/machine/game_info.h"
#include "lumenforge/runtime/recomp_runtime.h"

using namespace rttest;

namespace {

// What a report writer puts in a file.
std::string written_by(void (*write)(FILE*)) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  write(f);
  fclose(f);
  std::string s(text, size);
  free(text);
  return s;
}

class CallStack : public RuntimeTest {
 protected:
  void SetUp() override { boot(); }
  void push(const char* name, uint16_t s, uint8_t hrv) {
    g_cpu.S = s;
    g_cpu.host_return_valid = hrv;
    recomp_stack_push(name);
  }
};

TEST_F(CallStack, FramesBeyondTheCapLeaveTheRecordedFramesIntact) {
  static char names[70][16];
  testing::internal::CaptureStderr();
  for (int k = 0; k < 70; k++) {
    snprintf(names[k], sizeof names[k], "f%d", k);
    push(names[k], (uint16_t)(0x1F00 - 2 * k), 2);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(recomp_stack_depth(), 64);
  EXPECT_EQ(recomp_stack_overflow_count(), 6u);
  EXPECT_EQ(err, "") << "frames past the cap go unrecorded without a line (only the abort switch prints)";
  // The six unrecorded frames pop without taking recorded ones with them.
  for (int k = 0; k < 6; k++) recomp_stack_pop();
  EXPECT_EQ(recomp_stack_depth(), 64);
  EXPECT_STREQ(g_current_function, "f63");
  RecompFrameView top;
  ASSERT_TRUE(recomp_stack_frame_view(63, &top));
  EXPECT_STREQ(top.name, "f63");
  EXPECT_EQ(top.entry_s, 0x1F00 - 2 * 63);
  recomp_stack_pop();
  EXPECT_STREQ(g_current_function, "f62");
  for (int k = 0; k < 63; k++) recomp_stack_pop();
  EXPECT_EQ(recomp_stack_depth(), 0);
  EXPECT_STREQ(g_current_function, "(none)");
}

// The abort switch is on for any value that does not begin with "0", an empty
// one included.
TEST_F(CallStack, StackCapAbortsWhenTheSwitchIsSet) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setenv("LUMENFORGE_STACK_CAP_ABORT", "", 1);
        for (int k = 0; k < 65; k++) push("deep", (uint16_t)(0x1F00 - 2 * k), 2);
      },
      "\\[recomp-stack-cap\\] next=deep depth=64");
}

TEST_F(CallStack, AncestorSkipCountsNonTailFramesBetween) {
  // Frames: [0] outer (S=$1F00), [1] mid, [2] a tail frame, [3] innermost.
  push("outer", 0x1F00, 2);
  push("mid", 0x1EFE, 2);
  push("tailer", 0x1EFC, 2);
  pending_return_set(0x1EFC, 2);
  uint16_t es = 0;
  uint8_t hrv = 0;
  ASSERT_TRUE(pending_return_take(&es, &hrv));  // marks frame 2 as a tail frame
  push("inner", 0x1EFA, 2);
  struct Case {
    uint16_t s;  // where the return address was pulled from
    int want;    // 1 + the non-tail frames from two above the match to the top
  };
  for (Case c : {Case{0x1F00, 2}, Case{0x1EFE, 2}, Case{0x1EFC, 1}, Case{0x1234, -1}}) {
    EXPECT_EQ(trap_ancestor_skip(c.s), c.want) << std::hex << c.s;
    // The same search once the return happened (S = entry S + return size).
    EXPECT_EQ(return_frame_skip((uint16_t)(c.s + 2)), c.want) << std::hex << c.s;
  }
}

TEST_F(CallStack, AncestorSearchNeedsTwoToSixtyFourFrames) {
  EXPECT_EQ(trap_ancestor_skip(0x1F00), -1);
  push("only", 0x1F00, 2);
  EXPECT_EQ(trap_ancestor_skip(0x1F00), -1);
  EXPECT_EQ(return_frame_skip(0x1F02), -1);
}

// LUMENFORGE_TRAP_ANCESTOR's diagnostic line comes when a frame name holds one
// of the list's comma-separated fragments, however many there are (an empty
// one is in every name). The list is read once per process: each case runs in
// a fresh one, whose status tells whether the line came.
TEST_F(CallStack, TrapAncestorListTakesEveryFragment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* list;
    int line;  // 1: the line comes
  } cases[] = {{"a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15,a16,outer", 1},
               {"zz,,yy", 1},
               {"zz,yy", 0},
               {"ou", 1}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          setenv("LUMENFORGE_TRAP_ANCESTOR", c.list, 1);
          push("outer", 0x1F00, 2);
          push("inner", 0x1EFE, 2);
          testing::internal::CaptureStderr();
          const int skip = trap_ancestor_skip(0x1F00);
          const std::string err = testing::internal::GetCapturedStderr();
          exit(skip == 1 && err.find("[trap-anc] f") != std::string::npos ? 1 : skip == 1 ? 0 : 2);
        },
        ::testing::ExitedWithCode(c.line), "")
        << c.list;
  }
}

TEST_F(CallStack, ShadowFramesNeverMatch) {
  push("outer", 0x1F00, 2);
  g_cpu.S = 0x1EFE;
  recomp_stack_push_shadow("interp@$008000");
  push("inner", 0x1EFC, 2);
  EXPECT_EQ(trap_ancestor_skip(0x1EFE), -1);
  EXPECT_EQ(trap_ancestor_skip(0x1F00), 2);
  EXPECT_FALSE(recomp_stack_frame_get(1, nullptr, nullptr, nullptr));
}

TEST_F(CallStack, TailLatchIsTakenOnceAndYieldClearsTheTopFrame) {
  push("a", 0x1F00, 2);
  pending_return_set(0x1F10, 3);
  uint16_t es = 0;
  uint8_t hrv = 0;
  ASSERT_TRUE(pending_return_take(&es, &hrv));
  EXPECT_EQ(es, 0x1F10);
  EXPECT_EQ(hrv, 3);
  EXPECT_FALSE(pending_return_take(&es, &hrv));
  uint16_t fs;
  uint8_t fh;
  int tail;
  ASSERT_TRUE(recomp_stack_frame_get(0, &fs, &fh, &tail));
  EXPECT_EQ(fh, 3);
  EXPECT_EQ(tail, 1);
  // The yield form consumes without adopting and marks the frame not live.
  pending_return_set(0x1F20, 2);
  EXPECT_TRUE(pending_return_take(nullptr, nullptr));
  EXPECT_FALSE(pending_return_valid());
  EXPECT_FALSE(recomp_stack_frame_get(0, nullptr, nullptr, nullptr));
}

TEST_F(CallStack, PendingTargetLatch) {
  push("a", 0x1F00, 0);
  EXPECT_EQ(pending_target_take(nullptr, nullptr), 0u);
  pending_target_set(0x1ABCDEF, 0x1E00, 3);
  uint16_t es = 0;
  uint8_t hrv = 0;
  EXPECT_EQ(pending_target_take(&es, &hrv), 0xABCDEFu);
  EXPECT_EQ(es, 0x1E00);
  EXPECT_EQ(hrv, 3);
  EXPECT_EQ(pending_target_take(&es, &hrv), 0u);
}

TEST_F(CallStack, AbandonRestoresTheFrameAndCountsSites) {
  abandon_reset();
  testing::internal::CaptureStderr();
  struct Case {
    uint8_t hrv;
    uint16_t want_s;
  };
  for (Case c : {Case{3, 0x1E03}, Case{2, 0x1E02}, Case{0, 0x1E00}, Case{1, 0x1E00}}) {
    g_cpu.S = 0x0100;
    EXPECT_EQ(abandon_balanced(&g_cpu, 0x008000u + c.hrv, 0x1E00, c.hrv), 0);
    EXPECT_EQ(g_cpu.S, c.want_s) << int(c.hrv);
  }
  for (uint32_t k = 0; k < 260; k++) abandon_balanced(&g_cpu, 0x020000 + k, 0x1E00, 2);
  std::string err = testing::internal::GetCapturedStderr();
  uint64_t total = 0, overflow = 0;
  int distinct = 0;
  abandon_counters_get(&total, &distinct, &overflow);
  EXPECT_EQ(total, 264u);
  EXPECT_EQ(distinct, 256);
  EXPECT_EQ(overflow, 8u);
  EXPECT_NE(err.find("LEGACY hrv==1"), std::string::npos);
  EXPECT_EQ(err.find("LEGACY", err.find("LEGACY") + 1), std::string::npos) << "the legacy line prints once";
  std::string json = written_by(unresolved_abandons_write_json);
  EXPECT_EQ(json.rfind("  \"unresolved_abandons\": {\n    \"total_hits\": 264,\n    \"distinct_sites\": 256,\n", 0), 0u);
  EXPECT_NE(json.find("{\"site\": \"0x008003\", \"hits\": 1, \"first_frame\": 0, \"last_frame\": 0, \"last_hrv\": 3}"),
            std::string::npos);
  const std::string tail = "\n    ]\n  },\n";
  EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
}

void host_callback(void* data) {
  int* calls = static_cast<int*>(data);
  (*calls)++;
  EXPECT_EQ(recomp_stack_depth(), 0);
  EXPECT_STREQ(g_current_function, "(host)");
  EXPECT_FALSE(pending_return_valid());
  g_cpu.host_return_valid = 2;
  recomp_stack_push("host-side");
  recomp_stack_pop();
}

TEST_F(CallStack, HostCallRestoresTheGuestStack) {
  push("g0", 0x1F00, 2);
  push("g1", 0x1EFE, 3);
  pending_return_set(0x1EFE, 3);
  g_cpu.host_return_valid = 3;
  int calls = 0;
  host_call_bridge(host_callback, &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(recomp_stack_depth(), 2);
  EXPECT_STREQ(g_current_function, "g1");
  EXPECT_TRUE(pending_return_valid());
  EXPECT_EQ(g_cpu.host_return_valid, 3);
  RecompFrameView v;
  ASSERT_TRUE(recomp_stack_frame_view(1, &v));
  EXPECT_EQ(v.entry_s, 0x1EFE);
  EXPECT_EQ(v.hrv, 3);
}

void leaves_a_frame(void*) { recomp_stack_push("left"); }

TEST_F(CallStack, HostCallThatLeavesAGuestCallAborts) {
  EXPECT_DEATH(host_call_bridge(leaves_a_frame, nullptr), "host context returned with an unfinished guest call");
}

TEST_F(CallStack, PrintAndDumpFormats) {
  push("outer", 0x1F00, 2);
  push("inner", 0x1EFE, 2);
  testing::internal::CaptureStderr();
  recomp_stack_print();
  recomp_stack_dump_match(stderr, 0x1F00);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Recomp call stack (2 deep):\n  [0] inner\n  [1] outer\n"), std::string::npos);
  EXPECT_NE(err.find("    [ 1] entry_s=$1EFE hrv=2 inner   <- innermost\n"), std::string::npos);
  EXPECT_NE(err.find("    [ 0] entry_s=$1F00 hrv=2 outer   <== MATCH\n"), std::string::npos);
}

// The post-mortem's execution share: both percentages are of the CPU's cycles
// (the interpreter counts CPU cycles too), never of the master clock.
TEST_F(CallStack, ExecutionShareIsOfTheCpuCycles) {
  auto report = [] { return written_by(execution_share_write_json); };
  auto number = [](const std::string& s, const char* key) {
    size_t at = s.find(std::string("\"") + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key << " in " << s;
    return at == std::string::npos ? -1.0 : std::stod(s.substr(at + strlen(key) + 4));
  };
  g_cpu.cycles = 0;
  std::string none = report();
  EXPECT_EQ(number(none, "interp_cycle_pct"), 0.0);
  EXPECT_EQ(number(none, "aot_cycle_pct"), 0.0);

  ASSERT_EQ(call(0x008400), 0);  // i_store, in the interpreter floor
  g_cpu.cycles *= 4;             // three quarters of the time ran elsewhere
  std::string s = report();
  const double interp = number(s, "interp_cycles"), cpu = number(s, "cpu_cycles"), master = number(s, "master_cycles");
  ASSERT_GT(interp, 0);
  EXPECT_GT(master, cpu) << "master clocks outnumber CPU cycles, so the denominator matters";
  EXPECT_NEAR(number(s, "interp_cycle_pct"), interp * 100.0 / cpu, 1e-4) << s;
  EXPECT_NEAR(number(s, "interp_cycle_pct"), 25.0, 1e-4) << s;
  EXPECT_NEAR(number(s, "aot_cycle_pct"), 75.0, 1e-4) << s;
  g_cpu.cycles = 1;  // fewer cycles than interpreted ones (a reset in between): capped at 100
  EXPECT_EQ(number(report(), "interp_cycle_pct"), 100.0);
}

// The execution share counts the instructions the interpreter executed: a
// core stopped by STP steps on to the deadline, and those steps are none.
TEST_F(CallStack, ExecutionShareCountsTheInterpretersInstructions) {
  const uint8_t stop[] = {0x18, 0xDB};  // CLC (2 cycles); STP (3)
  memcpy(g_ram + 0x0400, stop, sizeof stop);
  bridge_set_deadline(g_cpu.master + 2000);
  EXPECT_EQ(interp_resume_thread(&g_cpu, 0x7E0400), INTERP_FINISHED);
  bridge_set_deadline(0);
  const std::string s = written_by(execution_share_write_json);
  EXPECT_NE(s.find("\"interp_insns\": 2, \"interp_cycles\": 5,"), std::string::npos) << s;
  char line[512];
  ASSERT_GT(execution_exit_line(line, sizeof line), 0);
  EXPECT_NE(std::string(line).find("\"interpreted_bus_cycles\":5,\"interpreted_instructions\":2,"), std::string::npos)
      << line;
}

TEST_F(CallStack, ExitLineCountsDispatchesAndShares) {
  char line[512];
  ASSERT_GT(execution_exit_line(line, sizeof line), 0);
  EXPECT_EQ(std::string(line).rfind("{\"lumenforge_execution\":{\"event\":\"exit\",\"frame\":", 0), 0u);
  EXPECT_NE(std::string(line).find("\"native_dispatches\":0,\"dispatch_misses\":0,"), std::string::npos);
  EXPECT_EQ(execution_exit_line(line, 10), 0) << "a line that does not fit is refused";
}

}  // namespace

namespace {

TEST(ExecutionMode, RetiredOverridesStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_FORCE_FLOOR", "1", 1);
        execution_mode(1);
      },
      ::testing::ExitedWithCode(2), "runtime execution overrides are retired");
}

TEST(ExecutionMode, BindingTheGameNamesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Binding registers the exit report once; run it in its own process.
  EXPECT_EXIT(
      {
        static GameInfo info = {};
        info.id = "synthetic";
        if (std::string(game_id_or_unknown()) != "unknown") exit(3);
        runtime_bind_game(&info);
        if (std::string(game_id_or_unknown()) != "synthetic") exit(4);
        info.id = nullptr;
        if (std::string(game_id_or_unknown()) != "unknown") exit(5);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[execution_mode\\] path=hle build_profile=quick");
}

// Once the game is bound, each sample the S-DSP plays through its per-clock
// model is a native service falling back: told on standard error and counted
// in the exit line.
TEST(ExecutionMode, TheSoundChipsFallbacksReachTheExitLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static GameInfo info = {};
        runtime_bind_game(&info);
        std::vector<uint8_t> aram(65536, 0);
        Dsp* d = dsp_new(aram.data());
        dsp_reset(d);
        d->per_clock_mode = 0x80;
        for (int k = 0; k < 3; k++) dsp_sample_step(d);
        dsp_free(d);
        exit(floor_fallback_count() == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "FALLBACK to floor: dsp.native_coverage_miss \\(total 3\\)(.|\n)*\"native_service_fallbacks\":3");
}

}  // namespace

// The prologue leaves the entry's S in its frame: the machine's S for a plain
// entry, the adopted S of a tail jump's frame (pushed bytes between), and the
// S of another CPU record than the machine's.
TEST_F(CallStack, PrologueLeavesTheEntrysStackInItsFrame) {
  struct Case {
    const char* what;
    bool other_cpu;
    int adopted;  // a tail jump's latched entry S, or -1
    uint16_t s, want;
  };
  const Case cases[] = {
      {"plain entry", false, -1, 0x1F00, 0x1F00},
      {"tail jump after two pushes", false, 0x1F02, 0x1F00, 0x1F02},
      {"tail jump at the same S", false, 0x1F00, 0x1F00, 0x1F00},
      {"another CPU record", true, -1, 0x1E80, 0x1E80},
      {"another CPU record, tail jump", true, 0x1E84, 0x1E80, 0x1E84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recomp_stack_clear();
    CpuState other = g_cpu;
    CpuState* cpu = c.other_cpu ? &other : &g_cpu;
    g_cpu.S = 0x1F00;
    cpu->S = c.s;
    cpu->e = 0;
    cpu->host_return_valid = 2;
    if (c.adopted >= 0) pending_return_set((uint16_t)c.adopted, 2);
    CeFrame f;
    ASSERT_EQ(ce_prologue(cpu, &f, "entry", 0x008000, nullptr), CE_GO);
    EXPECT_EQ(f.entry_s, c.want);
    RecompFrameView v;
    ASSERT_TRUE(recomp_stack_frame_view(recomp_stack_depth() - 1, &v));
    EXPECT_EQ(v.entry_s, c.want);
    recomp_stack_clear();
  }
}

// A compiled entry's start pushes its frame, and its normal return pops it,
// the short way: the frames, the depths and the current function's name are
// those of the call stack's general push and drop, at the cap and beyond it
// too.
TEST_F(CallStack, EntryStartAndReturnKeepTheFramesOfTheGeneralPushAndDrop) {
  static char names[66][16];
  for (int k = 0; k < 66; k++) snprintf(names[k], sizeof names[k], "f%d", k);
  struct Seen {
    std::vector<std::string> frames;
    int depth, depth_after_pop;
    uint64_t overflows;
    std::string current;
  };
  auto seen = [] {
    Seen s{{}, recomp_stack_depth(), recomp_stack_depth_after_pop(), recomp_stack_overflow_count(), g_current_function};
    RecompFrameView v;
    for (int i = 0; recomp_stack_frame_view(i, &v); i++)
      s.frames.push_back(std::string(v.name ? v.name : "?") + " " + std::to_string(v.entry_s) + " " +
                         std::to_string(v.hrv) + " " + std::to_string(v.ret_size) + " " + std::to_string(v.live) +
                         " " + std::to_string(v.tail));
    return s;
  };
  auto same = [](const Seen& a, const Seen& b) {
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.depth_after_pop, b.depth_after_pop);
    EXPECT_EQ(a.overflows, b.overflows);
    EXPECT_EQ(a.current, b.current);
  };
  struct Case {
    int below;    // frames already on the stack
    uint8_t hrv;  // the call kind the entry is called with
  };
  for (Case c : {Case{0, 2}, Case{1, 3}, Case{5, 0}, Case{2, 1}, Case{63, 2}, Case{64, 3}, Case{65, 2}}) {
    SCOPED_TRACE(testing::Message() << c.below << " below, kind " << (int)c.hrv);
    Seen by[2];
    Seen popped[2];
    uint64_t overflows0 = recomp_stack_overflow_count();
    for (int way = 0; way < 2; way++) {
      recomp_stack_clear();
      testing::internal::CaptureStderr();
      for (int k = 0; k < c.below; k++) push(names[k], (uint16_t)(0x1F00 - 2 * k), 2);
      g_cpu.S = 0x1E00;
      g_cpu.e = 0;
      g_cpu.host_return_valid = c.hrv;
      if (way == 0) {
        recomp_stack_push("entry");
      } else {
        CeFrame f;
        ASSERT_EQ(ce_prologue(&g_cpu, &f, "entry", 0x008000, nullptr), CE_GO);
      }
      by[way] = seen();
      if (way == 0)
        recomp_stack_drop();
      else
        recomp_stack_pop();
      popped[way] = seen();
      testing::internal::GetCapturedStderr();
      // Both ways count the same pushes beyond the cap.
      by[way].overflows -= overflows0;
      popped[way].overflows -= overflows0;
      overflows0 = recomp_stack_overflow_count();
    }
    same(by[0], by[1]);
    // The pop notes the depth after it; the bare drop does not.
    EXPECT_EQ(popped[1].depth_after_pop, popped[1].depth);
    popped[0].depth_after_pop = popped[1].depth_after_pop;
    same(popped[0], popped[1]);
    EXPECT_EQ(by[1].current, "entry");
    EXPECT_EQ(popped[1].current, c.below == 0 ? "(none)" : names[std::min(c.below, 64) - 1]);
  }
  recomp_stack_clear();
}

// The pointer word at WRAM[dp] is read whole, also when dp is $FF: its high
// byte then sits at $0100, not back at $0000.
TEST_F(CallStack, DirectIndirectPointerReadsTheWholeWord) {
  struct Case {
    uint8_t dp, db;
    uint16_t word, index;
    uint8_t* want;
  } cases[] = {
      {0x10, 0x7E, 0x1234, 0x0002, &g_ram[0x1236]},
      {0xFF, 0x00, 0x0180, 0x0001, &g_ram[0x0181]},
      {0xFF, 0x7F, 0x4000, 0x0000, &g_ram[0x14000]},
  };
  for (const Case& c : cases) {
    memset(g_ram, 0, 0x200);
    g_ram[c.dp] = (uint8_t)c.word;
    g_ram[c.dp + 1] = (uint8_t)(c.word >> 8);
    g_ram[0x00] = 0x5A;  // what a wrap to the page's start would take as the high byte
    snes->cpu->db = c.db;
    EXPECT_EQ(direct_indirect_pointer(c.dp, c.index), c.want) << "dp=$" << std::hex << unsigned(c.dp);
  }
}

// A clear (a watchdog trip, a level clear) abandons the write-logged call with
// the rest: the log ends it there, so the stores of the code that runs next
// are not written under its header and no later drop ends it again. The log
// reads its options once per process: the case runs in a fresh one.
TEST_F(CallStack, ClearEndsTheLoggedCallItAbandons) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // (One name for the test and its child, whose process id differs.)
  const std::string log = ::testing::TempDir() + "call_stack_clear_wlog.txt";
  unlink(log.c_str());
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_WLOG", log.c_str(), 1);
        setenv("LUMENFORGE_WLOG_FUNC_PREFIX", "logged_", 1);
        push("outer", 0x1F00, 2);
        push("logged_call", 0x1EF0, 2);
        bus_write8(&g_cpu, 0x7E, 0x0010, 0x11);
        recomp_stack_clear();
        push("other", 0x1F00, 2);
        push("other_inner", 0x1EF0, 2);
        bus_write8(&g_cpu, 0x7E, 0x0011, 0x22);
        recomp_stack_pop();
        recomp_stack_pop();
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string text;
  ASSERT_TRUE(take_text_file(log, &text));
  EXPECT_EQ(text.find("# CALL 0 logged_call "), 0u) << text;
  EXPECT_NE(text.find("\n7E:0010=11 w1\n# EXIT 0 "), std::string::npos) << text;
  EXPECT_EQ(text.find("7E:0011"), std::string::npos) << text;
  EXPECT_EQ(text.find("# EXIT"), text.rfind("# EXIT")) << text;
}

// The write log's function prefix is compared whole, however long: a name
// that shares only its first 127 characters does not arm the log; one that
// starts with all of it does (its header keeps the first 79 characters).
TEST_F(CallStack, WriteLogPrefixIsComparedWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string log = ::testing::TempDir() + "call_stack_long_prefix_wlog.txt";
  unlink(log.c_str());
  const std::string shared(127, 'p');
  const std::string prefix = shared + "_tail";
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_WLOG", log.c_str(), 1);
        setenv("LUMENFORGE_WLOG_FUNC_PREFIX", prefix.c_str(), 1);
        setenv("LUMENFORGE_WLOG_MAXCALLS", "10", 1);
        const std::string near = shared + "_other";
        const std::string whole = prefix + "_call";
        push(near.c_str(), 0x1F00, 2);
        bus_write8(&g_cpu, 0x7E, 0x0010, 0x11);
        recomp_stack_pop();
        push(whole.c_str(), 0x1F00, 2);
        bus_write8(&g_cpu, 0x7E, 0x0011, 0x22);
        recomp_stack_pop();
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string text;
  ASSERT_TRUE(take_text_file(log, &text));
  EXPECT_EQ(text.find("# CALL 0 " + std::string(79, 'p') + " "), 0u) << text;
  EXPECT_EQ(text.find("7E:0010"), std::string::npos) << text;
  EXPECT_NE(text.find("\n7E:0011=22 w1\n# EXIT 0 "), std::string::npos) << text;
  EXPECT_EQ(text.find("# CALL 1"), std::string::npos) << text;
}
