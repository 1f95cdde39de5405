// The optional diagnostics of a bridge run, driven through their switches:
// the "[ibr]" watch lines, "[pctrace]", the trace dumps at the step cap and the
// bad-program-bank trap with its exit status.
#include <cstdint>
#include <cstdlib>
#include <regex>

#include "hand_entries.h"
#include "lumenforge/runtime/interp_run_diag.h"
#include "runtime_fixture.h"

using namespace rttest;

namespace {

class RunDiagTest : public RuntimeTest {
 protected:
  void SetUp() override {
    clear_env();
    boot();
  }
  void TearDown() override {
    clear_env();
    RuntimeTest::TearDown();
  }
  static void clear_env() {
    for (const char* v : {"LUMENFORGE_IBRWATCH", "LUMENFORGE_IBRWATCH_FRAME", "LUMENFORGE_INTERP_PCTRACE",
                          "LUMENFORGE_INTERP_TRACE", "LUMENFORGE_TRAP_BADPB", "LUMENFORGE_INTERP_DTRACE",
                          "LUMENFORGE_XCE_TRACE", "LUMENFORGE_CYC_WATCH", "LUMENFORGE_C2WATCH",
                          "LUMENFORGE_INTERP_STEP_CAP"})
      unsetenv(v);
    interp_options_forget();
  }
  static void set(const char* name, const char* value) {
    setenv(name, value, 1);
    interp_options_forget();
  }
  // Standard error of one bridge call.
  std::string run(uint32_t pc) {
    testing::internal::CaptureStderr();
    call(pc);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(RunDiagTest, AllOffPrintsNothing) {
  EXPECT_EQ(run(0x009A00), "");
  EXPECT_EQ(g_ram[0x13], 0xAA) << "the routines ran";
}

TEST_F(RunDiagTest, WatchedEntryPrintsTheIbrLinesOfItsRunOnly) {
  // $9A00: JSR $8300 (JSR $8400; INC $12; RTS); RTS. Without compiled entries
  // the whole call tree is this one run; with them $8300 runs compiled and
  // reaches $8400 through a nested level outside the watch range. The
  // fixture's caller leaves zeros as the return address.
  set("LUMENFORGE_IBRWATCH", "9A00-9A00");
  std::string out = run(0x009A00);
  EXPECT_EQ(out,
            "[ibr] ENTER frame=0 pc=$009A00 s_exit=$01F0 cpu->S=$01F0\n"
            "[ibr] call op=$20 pc=$009A00 -> $008300 (interp into target) sp=$01EE\n"
            "[ibr] call op=$20 pc=$008300 -> $008400 (interp into target) sp=$01EC\n"
            "[ibr] ret  op=$60 pc=$000001 sp=$01F2 (s_enter=$01F0 exit=1)\n");
  install_hand_entries();
  out = run(0x009A00);
  EXPECT_EQ(out,
            "[ibr] ENTER frame=0 pc=$009A00 s_exit=$01F0 cpu->S=$01F0\n"
            "[ibr] call op=$20 pc=$009A00 -> $008300 sp_pre=$01EE aot_ret=0 sp_post=$01F0\n"
            "[ibr] ret  op=$60 pc=$000001 sp=$01F2 (s_enter=$01F0 exit=1)\n")
      << "the nested level at $8400 is not watched";
  set("LUMENFORGE_IBRWATCH_FRAME", "3");
  EXPECT_EQ(run(0x009A00), "") << "only frame 3 is watched";
}

// The trace options are whole decimal numbers like every decimal option: a
// blank, a sign or trailing text leaves the default (no trace). A step cap
// past 32 bits is kept whole, as the run's step count is.
TEST_F(RunDiagTest, DecimalOptionsAreWholeNumbersAndAHugeCapIsKeptWhole) {
  for (const char* v : {"2x", " 2", "+2"}) {
    set("LUMENFORGE_INTERP_PCTRACE", v);
    EXPECT_EQ(run(0x008400), "") << v;
  }
  for (const char* v : {"4294967296", "5000000000"}) {
    set("LUMENFORGE_INTERP_STEP_CAP", v);
    EXPECT_EQ(bridge_step_cap(), strtoull(v, nullptr, 10)) << v;
    EXPECT_EQ(run(0x008400), "") << v;
    EXPECT_EQ(g_ram[0x13], 0xAA) << v;
  }
}

TEST_F(RunDiagTest, PcTraceEveryNStepsAndAroundTheFirstFour) {
  // $8400: LDA #$AA; STA $13; RTS.
  set("LUMENFORGE_INTERP_PCTRACE", "2");
  std::string out = run(0x008400);
  EXPECT_EQ(out,
            "[pctrace] step=0 pc=008400 op=A9\n"
            "[pctrace] step=0 pre-runOpcode pc=008400\n"
            "[pctrace] step=0 post-runOpcode cyc=2 pc=00:8402\n"
            "[pctrace] step=1 pre-runOpcode pc=008402\n"
            "[pctrace] step=1 post-runOpcode cyc=3 pc=00:8404\n"
            "[pctrace] step=2 pc=008404 op=60\n"
            "[pctrace] step=2 pre-runOpcode pc=008404\n"
            "[pctrace] step=2 post-runOpcode cyc=6 pc=00:0001\n");
}

TEST_F(RunDiagTest, StepCapDumpsTheTracesOnlyWhenTraced) {
  bridge_set_step_cap(1000);
  // $9B00: BRA $9B00 forever.
  std::string plain = run(0x009B00);
  EXPECT_NE(plain.find("[interp_cap] entry=$009B00"), std::string::npos);
  EXPECT_EQ(plain.find("[interp_trace]"), std::string::npos);
  set("LUMENFORGE_INTERP_TRACE", "1");
  std::string traced = run(0x009B00);
  EXPECT_NE(traced.find("[interp_trace] BAIL entry=$009B00 total_steps=1000\n"
                        "[interp_trace] entry path:\n"
                        "    [0] $009B00 op=$80\n"),
            std::string::npos)
      << traced;
  EXPECT_NE(traced.find("[interp_trace] last 48 steps (the spin):\n    $009B00 op=$80\n"), std::string::npos);
  EXPECT_NE(traced.find("    [7] $009B00 op=$80\n[interp_trace] last 48"), std::string::npos)
      << "the head keeps the first 8 steps";
}

TEST_F(RunDiagTest, InstructionLinesOfTheirSwitches) {
  // $AB00: PHD; PEA $2100; PLD; PLD; CLC; XCE; JSL $7E2000 (LDA #$33; STA $21;
  // RTL in work RAM); RTS.
  memcpy(&g_ram[0x2000], kWramRoutine, sizeof kWramRoutine);
  EXPECT_EQ(run(0x00AB00), "");
  struct Case {
    const char* name;
    const char* value;
    const char* want;
  };
  const Case cases[] = {
      {"LUMENFORGE_INTERP_DTRACE", "1",
       "[interp_d] f=0 pc=$00AB04 op=$2B D=$0000->$2100 S=$01EC->$01EE\n"
       "[interp_d] f=0 pc=$00AB05 op=$2B D=$2100->$0000 S=$01EE->$01F0\n"},
      {"LUMENFORGE_XCE_TRACE", "", "[xce] f=0 pc=$00AB07 e=0->0 sp=$01F0\n"},
      {"LUMENFORGE_CYC_WATCH", "AB06-AB06",
       "[cyc] f=0 pc=$00AB06 op=$18 cyc=2 bus_xfers=1 bus_master=8 internal=1 master_delta=14 now="},
      {"LUMENFORGE_INTERP_TRACE", "1", "[interp_low_exec] from=$00AB08/22 to=$7E2000 m=1 x=0 db=$00 sp=$01ED "},
  };
  for (const Case& c : cases) {
    clear_env();
    set(c.name, c.value);
    std::string out = run(0x00AB00);
    EXPECT_EQ(out.find(c.want), 0u) << c.name << ":\n" << out;
  }
}

TEST_F(RunDiagTest, CopAndWatchedWindowLines) {
  // $AC00: LDA #$5A; COP $07 (the handler is an RTI); RTS.
  EXPECT_EQ(run(0x00AC00), "");
  set("LUMENFORGE_INTERP_TRACE", "1");
  std::string out = run(0x00AC00);
  EXPECT_EQ(out.find("[interp_cop] pc=$00AC02 m=1 x=0 db=$00 sp=$01F0 a=$005A prior: $00AC00/A9"), 0u) << out;
  clear_env();
  // The watched window covers the first two instructions only.
  interp_set_c2w_window(0x00AC00, 0x00AC02);
  set("LUMENFORGE_C2WATCH", "1");
  out = run(0x00AC00);
  interp_set_c2w_window(1, 0);
  EXPECT_EQ(out,
            "[c2w] f=0 pc=$00AC00 m=1 x=0 e=0 db=$00 sp=$01F0 a=$005A b=A9 5A 02 07 r4804=FF r4805=FF r4806=FF "
            "r4807=FF\n"
            "[c2w] f=0 pc=$00AC02 m=1 x=0 e=0 db=$00 sp=$01F0 a=$005A b=02 07 60 FF r4804=FF r4805=FF r4806=FF "
            "r4807=FF\n");
}

TEST_F(RunDiagTest, BadProgramBankTrapExitsWith43) {
  // $A700: JML $C0A710, the ROM mirror of $00:A710 (NOP; RTS).
  EXPECT_EQ(run(0x00A700), "") << "off: the mirror runs like any code";
  set("LUMENFORGE_TRAP_BADPB", "");
  EXPECT_EXIT(call(0x00A700), testing::ExitedWithCode(BADPB_EXIT_STATUS),
              "\\[trap-badpb\\] interp entered PB=\\$C0 at pc=\\$C0A710 op=\\$EA frame=0 sp=\\$01F0 "
              "\xE2\x80\x94 corrupted control transfer\n(.|\n)*\\[interp_recent\\] last");
}

}  // namespace
