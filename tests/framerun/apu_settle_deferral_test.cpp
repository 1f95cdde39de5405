// The main thread's catch-ups with their settles deferred against running the
// APU at each of them: a ROM run both ways must leave the same machine at
// every frame end (the whole save state, the APU's clocks, owed cycles and
// instruction in flight, the settle, port and sound statistics, the bus
// counters) and play the same sound, under both frame runners. The CPU test
// and the busy-CPU cartridge write work RAM and registers on most
// instructions with the SPC700 in its boot ROM's port wait; the SPC700 test
// uploads its program through the ports (the SPC700 touches one every few
// cycles) and runs it; the ROM of our own counts in a port with growing
// delays. Each case runs also with the APU's share scaled to the frame's
// length (as the desktop program runs), where only the catch-ups before the
// first CPU write to the ports are deferred.
// Compiled code's boundary flushes defer the same way in a frame: the
// talking ROM's port waits and byte upload run as compiled entries written
// here, which read and write the ports themselves between their flushes. Called
// one by one from no frame (as the benchmarks call compiled routines), the
// same entries, bounced into from interpreted callers, are no interpreter's:
// their settles credit their port accesses at once and nothing is deferred.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/compiled_entry_template.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/state/save_state.h"
#include "support/child_process.h"
#include "support/rom_runner.h"
#include "framerun/frame_end_record.h"
#include "support/testdata.h"

namespace {

using framerecord::describe;
using framerecord::FrameEnd;

struct RunOutput : framerecord::FrameRun {
  uint64_t deferred = 0;
  uint64_t compiled_runs = 0;  // entries into the compiled entries below
};

// ---- Compiled entries for apu_port_talk.s (native mode, 8-bit A and X/Y) ----
// One template call per guest instruction, as the generator writes them.
namespace talk {

const CeUnitRules kRules = {0x00, 0x1FFB, 0x6004, 1, 0, 1, 1};
uint64_t g_runs = 0;

#define TALK_ENTRY(name, home)                                          \
  CeFrame f;                                                            \
  int r;                                                                \
  g_runs++;                                                             \
  if ((r = ce_prologue(cpu, &f, name, home, &kRules)) != CE_GO) return r
#define TALK_STEP(pc, len, cycles, internal, last) \
  if ((r = ce_step(cpu, &f, pc, len, cycles, internal, last, 0)) != CE_GO) return r
#define TALK_RTS(pc)                                                      \
  if ((r = ce_step_begin(cpu, &f, pc, CE_STACK)) != CE_GO) return r;      \
  return ce_rts(cpu, &f, pc)

void set_nz(CpuState* cpu, uint8_t v) {
  ce_set_nz8(cpu, v);
  ce_sync_p(cpu);
}
void load_a(CpuState* cpu, uint8_t v) {
  cpu->A = uint16_t((cpu->A & 0xFF00) | v);
  set_nz(cpu, v);
}
void compare(CpuState* cpu, uint8_t reg, uint8_t v) {
  cpu->c = reg >= v;
  set_nz(cpu, uint8_t(reg - v));
}
uint8_t port(CpuState* cpu, uint16_t address) { return paced_read8(cpu, 0, address); }
bool taken(CpuState* cpu, bool branch) {
  if (branch) ce_extra_cycles(cpu, 1);
  return branch;
}

// At pc: CPX (x) or CMP $2140; BNE pc; RTS.
int until_port0_is(CpuState* cpu, CeFrame* f, uint16_t pc, bool x) {
  int r;
  do {
    if ((r = ce_step(cpu, f, pc, 3, 4, 0, 0x21, 0)) != CE_GO) return r;
    compare(cpu, uint8_t(x ? cpu->X : cpu->A), port(cpu, 0x2140));
    if ((r = ce_step(cpu, f, uint16_t(pc + 3), 2, 2, 0, 0xFB, 0)) != CE_GO) return r;
  } while (taken(cpu, !cpu->z));
  if ((r = ce_step_begin(cpu, f, uint16_t(pc + 5), CE_STACK)) != CE_GO) return r;
  return ce_rts(cpu, f, uint16_t(pc + 5));
}

// $8200: CPX $2140; BNE $8200; RTS
int wait_count(CpuState* cpu) {
  TALK_ENTRY("bank_00_8200_M1X1", 0x008200);
  return until_port0_is(cpu, &f, 0x8200, true);
}

// $8280: LDA $2140; EOR $2141; AND #$07; BNE $8280; RTS
int wait_port1(CpuState* cpu) {
  TALK_ENTRY("bank_00_8280_M1X1", 0x008280);
loop:
  TALK_STEP(0x8280, 3, 4, 0, 0x21);
  load_a(cpu, port(cpu, 0x2140));
  TALK_STEP(0x8283, 3, 4, 0, 0x21);
  load_a(cpu, uint8_t(cpu->A ^ port(cpu, 0x2141)));
  TALK_STEP(0x8286, 2, 2, 0, 0x07);
  load_a(cpu, uint8_t(cpu->A & 0x07));
  TALK_STEP(0x8288, 2, 2, 0, 0xF6);
  if (taken(cpu, !cpu->z)) goto loop;
  TALK_RTS(0x828A);
}

// $8300: BIT $2140; BMI $8300; LDX $2140; RTS
int wait_low_half(CpuState* cpu) {
  TALK_ENTRY("bank_00_8300_M1X1", 0x008300);
loop:
  TALK_STEP(0x8300, 3, 4, 0, 0x21);
  {
    const uint8_t v = port(cpu, 0x2140);
    cpu->n = v >> 7;
    cpu->v = v >> 6 & 1;
    cpu->z = (uint8_t(cpu->A) & v) == 0;
    ce_sync_p(cpu);
  }
  TALK_STEP(0x8303, 2, 2, 0, 0xFB);
  if (taken(cpu, cpu->n)) goto loop;
  TALK_STEP(0x8305, 3, 4, 0, 0x21);
  cpu->X = port(cpu, 0x2140);
  set_nz(cpu, uint8_t(cpu->X));
  TALK_RTS(0x8308);
}

// $8380: LDA $8400,X; STA $2141; TXA; STA $2140; CMP $2140; BNE $838A; RTS
int upload_byte(CpuState* cpu) {
  TALK_ENTRY("bank_00_8380_M1X1", 0x008380);
  TALK_STEP(0x8380, 3, 4, 0, 0x84);
  ce_index_penalty(cpu, 0x008400, 0x008400 + uint8_t(cpu->X), true);
  load_a(cpu, paced_read8(cpu, 0, uint16_t(0x8400 + uint8_t(cpu->X))));
  TALK_STEP(0x8383, 3, 4, 0, 0x21);
  paced_write8(cpu, 0, 0x2141, uint8_t(cpu->A));
  TALK_STEP(0x8386, 1, 2, 1, 0x8A);
  load_a(cpu, uint8_t(cpu->X));
  TALK_STEP(0x8387, 3, 4, 0, 0x21);
  paced_write8(cpu, 0, 0x2140, uint8_t(cpu->A));
  return until_port0_is(cpu, &f, 0x838A, false);
}

// $8480: LDA #$AA; CMP $2140; BNE $8482; RTS
int wait_ready(CpuState* cpu) {
  TALK_ENTRY("bank_00_8480_M1X1", 0x008480);
  TALK_STEP(0x8480, 2, 2, 0, 0xAA);
  load_a(cpu, 0xAA);
  return until_port0_is(cpu, &f, 0x8482, false);
}

#undef TALK_ENTRY
#undef TALK_STEP
#undef TALK_RTS

const CompiledEntryRecord kEntries[] = {
    {0x008200, 0, {nullptr, nullptr, nullptr, wait_count}, 0, 0},
    {0x008280, 0, {nullptr, nullptr, nullptr, wait_port1}, 0, 0},
    {0x008300, 0, {nullptr, nullptr, nullptr, wait_low_half}, 0, 0},
    {0x008380, 0, {nullptr, nullptr, nullptr, upload_byte}, 0, 0},
    {0x008480, 0, {nullptr, nullptr, nullptr, wait_ready}, 0, 0},
};

void install() {
  g_runs = 0;
  compiled_tables_install(kEntries, sizeof kEntries / sizeof kEntries[0], nullptr, 0);
}

}  // namespace talk

RunOutput run(const std::vector<uint8_t>& rom, int frames, bool beam, bool compiled) {
  RunOutput out;
  framerecord::record_frames(
      rom, frames, beam, &out,
      [&] {
        out.deferred = bridge_apu_deferred_settles();
        out.compiled_runs = talk::g_runs;
      },
      [&] {
        if (compiled) talk::install();
      });
  return out;
}

// body's run in a child process, with the counts below.
RunOutput in_child(const std::function<void(RunOutput*)>& body) {
  std::vector<uint64_t> counts;
  RunOutput r;
  static_cast<framerecord::FrameRun&>(r) = framerecord::run_in_child(
      [&](framerecord::FrameRun* out) {
        RunOutput mine;
        body(&mine);
        *out = mine;
        return std::vector<uint64_t>{mine.deferred, mine.compiled_runs};
      },
      &counts);
  if (counts.size() == 2) r.deferred = counts[0], r.compiled_runs = counts[1];
  return r;
}

RunOutput run_in_child(const std::vector<uint8_t>& rom, int frames, bool beam, bool scaled, bool deferring,
                       bool compiled) {
  return in_child([&](RunOutput* out) {
    if (scaled) apu_frame_scaling_enable();
    bridge_apu_deferral_enable(deferring);
    *out = run(rom, frames, beam, compiled);
  });
}

struct DeferralCase {
  const char* name;
  const char* rom;  // a test ROM name, or a path under the shared test ROMs
  bool shared;
  int frames;
  uint64_t fewest_deferred;  // settles deferred at least
  uint64_t fewest_deferred_scaled;  // the same with the share scaled
  bool compiled;  // the talking ROM's waits and upload run as the compiled entries above
};

const DeferralCase kCases[] = {
    {"CpuAdc", "CPUTest/CPU/ADC/CPUADC.sfc", true, 120, 100, 100, false},
    {"Spc700Adc", "CPUTest/SPC700/ADC/SPC700ADC.sfc", true, 160, 100, 0, false},
    {"ApuPortPoll", "framerun_apu_port_poll", false, 200, 100, 0, false},
    {"BusyCpu", "coproc_sa1_busy_plain", false, 40, 100000, 100000, false},
    {"ApuPortTalkCompiled", "framerun_apu_port_talk", false, 60, 100, 0, true},
};

class ApuSettleDeferral : public ::testing::TestWithParam<std::tuple<DeferralCase, bool, bool>> {};

TEST_P(ApuSettleDeferral, LeavesTheMachineAsCatchingUpAtOnce) {
  const DeferralCase& c = std::get<0>(GetParam());
  const bool beam = std::get<1>(GetParam());
  const bool scaled = std::get<2>(GetParam());
  std::string path;
  std::vector<uint8_t> rom;
  ASSERT_TRUE(testsupport::read_case_rom(c.shared, c.rom, &path, &rom)) << path;
  const RunOutput deferring = run_in_child(rom, c.frames, beam, scaled, true, c.compiled);
  const RunOutput at_once = run_in_child(rom, c.frames, beam, scaled, false, c.compiled);
  ASSERT_EQ(deferring.ends.size(), size_t(c.frames));
  ASSERT_EQ(at_once.ends.size(), size_t(c.frames));
  EXPECT_GE(deferring.deferred, scaled ? c.fewest_deferred_scaled : c.fewest_deferred);
  EXPECT_EQ(at_once.deferred, 0u);
  if (c.compiled) {
    EXPECT_GE(deferring.compiled_runs, 1000u) << "the waits ran compiled";
  }
  for (int f = 0; f < c.frames; f++) {
    ASSERT_TRUE(deferring.ends[f] == at_once.ends[f]) << "frame " << f + 1 << "\n deferring " << describe(deferring.ends[f])
                                                      << "\n at once   " << describe(at_once.ends[f]);
  }
  ASSERT_EQ(deferring.sound.size(), at_once.sound.size());
  for (size_t k = 0; k < deferring.sound.size(); k++)
    ASSERT_EQ(deferring.sound[k], at_once.sound[k]) << "sample " << k / 2 << (k % 2 ? " right" : " left");
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<DeferralCase, bool, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Beam" : "FrameDriver") +
         (std::get<2>(info.param) ? "Scaled" : "");
}

INSTANTIATE_TEST_SUITE_P(Roms, ApuSettleDeferral, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool(), ::testing::Bool()),
                         case_name);

// Outside a frame, as the benchmarks call compiled routines: the talking
// ROM's setup and then its rounds, each one bridge_call from no frame, with
// the waits and the upload compiled. Neither the interpreted callers nor the
// compiled code they bounce into defer a settle there (the compiled code's
// settles credit its port accesses), and the machine after every call and
// the sound are the same both ways.
RunOutput calls_in_child(const std::vector<uint8_t>& rom, int rounds, bool deferring) {
  return in_child([&](RunOutput* out) {
    bridge_apu_deferral_enable(deferring);
    if (!testsupport::rom_start(rom, false)) return;
    talk::install();
    for (int k = 0; k <= rounds; k++) {
      // Each call from the same stack (its RTS leaves it two bytes up), X
      // as the last round left it (the count followed).
      g_cpu.e = 0;
      g_cpu.D = 0;
      g_cpu.DB = 0;
      g_cpu.S = 0x1FF0;
      cpu_state_unpack_p(&g_cpu, 0x30);  // 8-bit A and X/Y
      if (bridge_call(&g_cpu, k == 0 ? 0x008100 : 0x008180) != 0) break;
      out->ends.push_back(framerecord::machine_end_now(out));
    }
    out->deferred = bridge_apu_deferred_settles();
    out->compiled_runs = talk::g_runs;
    testsupport::rom_stop();
  });
}

TEST(ApuSettleDeferralOutsideAFrame, CompiledCallsLeaveTheMachineAsCatchingUpAtOnce) {
  std::string path;
  std::vector<uint8_t> rom;
  ASSERT_TRUE(testsupport::read_case_rom(false, "framerun_apu_port_talk", &path, &rom)) << path;
  constexpr int kRounds = 60;
  const RunOutput deferring = calls_in_child(rom, kRounds, true);
  const RunOutput at_once = calls_in_child(rom, kRounds, false);
  ASSERT_EQ(deferring.ends.size(), size_t(kRounds + 1));
  ASSERT_EQ(at_once.ends.size(), size_t(kRounds + 1));
  EXPECT_EQ(deferring.deferred, 0u);
  EXPECT_EQ(at_once.deferred, 0u);
  EXPECT_GE(deferring.compiled_runs, 900u) << "the waits ran compiled";
  for (int k = 0; k <= kRounds; k++) {
    ASSERT_TRUE(deferring.ends[k] == at_once.ends[k]) << "call " << k << "\n deferring " << describe(deferring.ends[k])
                                                      << "\n at once   " << describe(at_once.ends[k]);
  }
  ASSERT_EQ(deferring.sound.size(), at_once.sound.size());
  for (size_t k = 0; k < deferring.sound.size(); k++)
    ASSERT_EQ(deferring.sound[k], at_once.sound[k]) << "sample " << k / 2 << (k % 2 ? " right" : " left");
}

}  // namespace
