// The idle detectors' fast paths and replays only save host time: a ROM run
// with every detector on and the same ROM run with every detector off show
// the same pictures, play the same sound and leave the same memory at every
// frame end, and the same save state every 50 frames (every frame for some),
// under both frame runners. The ROMs spin in the ways the detectors look for:
// V-blank polls of RDNMI and HVBJOY, WAI main loops, IRQ splits, the public
// CPU tests waiting on their result screens, the SPC700 tests and a ROM of
// its own polling the APU ports (the polls also with HDMA on), a wait with a
// call inside and a SuperFX board's CPU waiting for its chip. A loop that is
// quiescent (the same state again with no poll-relevant read: one that reads
// only work RAM, ROM or RDNMI) is different: its run ends, and the runner lets
// the time pass, in steps of up to a line or, where only an interrupt can
// move the loop on, at once, stopping just past the next IRQ point, so the
// machine stands a little elsewhere than where interpreting the loop leaves it
// (QuiescentWaits below).
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/cpu/interp_trace.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/title_hooks.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/runtime/idle_wait.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/state/save_state.h"
#include "support/child_process.h"
#include "support/rom_runner.h"
#include "support/testdata.h"

namespace {

// What the frame driver's runs are compared by, where the ROM's waits under
// it are quiescent: under the beam scheduler they end at the frame's target
// or are polls, but the frame driver's passed steps leave the clocks
// elsewhere (kMemories), or what the ROM measures too (kBeamOnly).
enum FrameDriverCompare { kState, kMemories, kBeamOnly };

struct DetectorCase {
  const char* name;
  const char* rom;  // a test ROM name, or a path under the shared test ROMs
  bool shared;
  int frames;
  // Under the frame driver: the whole save state every 50 frames too, the
  // pictures, memories and sound only, or no comparison.
  FrameDriverCompare frame_driver;
  // The APU's master-clock timing, with which HVBJOY and the H-blank flag
  // are read at their place inside the instruction.
  bool master_clock = false;
  // The whole save state is compared every this many frames.
  int state_every = 50;
};

const DetectorCase kCases[] = {
    {"VblankPoll", "framerun_vblank_poll", false, 400, kBeamOnly},
    {"VblankPollMasterClock", "framerun_vblank_poll", false, 400, kBeamOnly, true},
    {"HvbjoyPoll", "framerun_hvbjoy_poll", false, 300, kState},
    {"HvbjoyPollHdma", "framerun_hvbjoy_poll_hdma", false, 300, kState},
    {"HvbjoyPollHdmaMasterClock", "framerun_hvbjoy_poll_hdma", false, 300, kState, true},
    // Interrupts off while an H/V IRQ is enabled: the IRQ points pass untaken.
    {"HvbjoyIrqOff", "framerun_hvbjoy_irqoff", false, 300, kState, false, 1},
    {"HvbjoyIrqOffMasterClock", "framerun_hvbjoy_irqoff", false, 300, kState, true, 1},
    {"VblankPollIrqOff", "framerun_vblank_poll_irqoff", false, 300, kBeamOnly, false, 1},
    {"VblankPollIrqOffMasterClock", "framerun_vblank_poll_irqoff", false, 300, kBeamOnly, true, 1},
    {"VblankPollHdma", "framerun_vblank_poll_hdma", false, 300, kBeamOnly},
    {"VblankPollHdmaMasterClock", "framerun_vblank_poll_hdma", false, 300, kBeamOnly, true},
    {"ApuPortPollIrqOff", "framerun_apu_port_poll_irqoff", false, 300, kState, false, 1},
    {"HvbjoyPollMasterClock", "framerun_hvbjoy_poll", false, 300, kState, true},
    {"HvbjoyRegisters", "framerun_hvbjoy_regs", false, 300, kState},
    {"HvbjoyRegistersMasterClock", "framerun_hvbjoy_regs", false, 300, kState, true},
    {"IrqSplit", "framerun_irq_split", false, 300, kState},
    {"Timing", "framerun_timing", false, 300, kState},
    {"ApuPortPoll", "framerun_apu_port_poll", false, 300, kState},
    {"ApuPortPollHdma", "framerun_apu_port_poll_hdma", false, 300, kState},
    {"CallWait", "framerun_call_wait", false, 300, kState},
    {"GsuBusy", "framerun_gsu_busy", false, 300, kMemories},
    // A screen written again and again, the same values each pass (screen on,
    // forced blank), changed once a field by the NMI handler, or changed by
    // every pass (never replayed); the whole state every frame.
    {"VramRewrite", "framerun_vram_rewrite", false, 150, kState, false, 1},
    {"VramRewriteBlank", "framerun_vram_rewrite_blank", false, 150, kState, false, 1},
    {"VramRewriteNmi", "framerun_vram_rewrite_nmi", false, 150, kState, false, 1},
    {"VramRewriteNmiMasterClock", "framerun_vram_rewrite_nmi", false, 150, kState, true, 1},
    {"VramRewriteVaried", "framerun_vram_rewrite_varied", false, 150, kState, false, 1},
    {"CpuAdc", "CPUTest/CPU/ADC/CPUADC.sfc", true, 400, kMemories},
    // Its failure screen is such a loop.
    {"CpuPhl", "CPUTest/CPU/PHL/CPUPHL.sfc", true, 300, kMemories, false, 10},
    {"Spc700Adc", "CPUTest/SPC700/ADC/SPC700ADC.sfc", true, 700, kMemories},
    {"Mode7", "PPU/Mode7/RotZoom/RotZoom.sfc", true, 300, kMemories},
};

// What a frame end shows: the picture and the memories the guest can see.
struct FrameEnd {
  uint32_t picture, wram, vram, cgram, oam, aram, state;
  bool operator==(const FrameEnd& o) const {
    return picture == o.picture && wram == o.wram && vram == o.vram && cgram == o.cgram && oam == o.oam &&
           aram == o.aram && state == o.state;
  }
};

std::string describe(const FrameEnd& e) {
  char b[160];
  snprintf(b, sizeof b, "picture %08X wram %08X vram %08X cgram %08X oam %08X aram %08X state %08X", e.picture,
           e.wram, e.vram, e.cgram, e.oam, e.aram, e.state);
  return b;
}

// A run: its frame ends and its whole sound (interleaved stereo).
struct RunOutput {
  std::vector<FrameEnd> ends;
  std::vector<int16_t> sound;
};

const char* const kSwitches[] = {"LUMENFORGE_NO_VBLANK_FF", "LUMENFORGE_NO_D9FF", "LUMENFORGE_NO_POLLGATE"};

// (The state history is the bridge's own switch; the child of each run
// inherits it.)
void detectors(bool on) {
  bridge_set_state_history(on);
  for (const char* name : kSwitches) {
    if (on) unsetenv(name);
    else setenv(name, "1", 1);
  }
  if (on) unsetenv("LUMENFORGE_QUIESCENT_NESTED_WAIT");
  else setenv("LUMENFORGE_QUIESCENT_NESTED_WAIT", "0", 1);
  interp_options_forget();
}

// What run gives for the test ROM name with every detector on, and with
// every one off.
template <class F>
auto on_and_off(const char* name, F run) {
  std::vector<uint8_t> rom;
  EXPECT_TRUE(testsupport::read_rom(testsupport::test_rom_path(name), &rom)) << name;
  detectors(true);
  auto on = run(rom);
  detectors(false);
  auto off = run(rom);
  detectors(true);
  return std::pair{on, off};
}

// The whole state (every state_every frames, 0 elsewhere) is kept only with
// state set.
RunOutput run(const std::vector<uint8_t>& rom, int frames, bool beam, bool state = false, int state_every = 50) {
  RunOutput out;
  if (!testsupport::rom_start(rom, beam)) return out;
  int w, h, pitch;
  const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
  static int16_t samples[2 * DSP_RING_FRAMES];
  for (int f = 0; f < frames; f++) {
    frame_driver_run_frames(1, 0);
    Snes* s = g_snes;
    const uint32_t got = dsp_ring_read(s->apu->dsp, samples, DSP_RING_FRAMES);
    out.sound.insert(out.sound.end(), samples, samples + 2 * size_t(got));
    FrameEnd e{};
    e.picture = crc32_buffer(pic, size_t(pitch) * h * 4);
    e.wram = crc32_buffer(s->ram, SNES_WRAM_SIZE);
    e.vram = crc32_buffer(s->ppu->vram, sizeof s->ppu->vram);
    e.cgram = crc32_buffer(s->ppu->cgram, sizeof s->ppu->cgram);
    e.oam = crc32_buffer(s->ppu->oam, sizeof s->ppu->oam);
    e.aram = crc32_buffer(s->apu->aram, sizeof s->apu->aram);
    if (state && f % state_every == state_every - 1) {
      static std::vector<uint8_t> state(4u << 20);
      e.state = crc32_buffer(state.data(), size_t(save_state_serialize(state.data(), state.size())));
    }
    out.ends.push_back(e);
  }
  testsupport::rom_stop();
  return out;
}

// One run in a child process, so that both runs start from a fresh process.
RunOutput run_in_child(const std::vector<uint8_t>& rom, int frames, bool beam, bool state, bool master_clock,
                       int state_every) {
  const std::vector<std::string> blocks = child_process::run([&] {
    if (master_clock) apu_master_clock_mode_set(true);
    const RunOutput mine = run(rom, frames, beam, state, state_every);
    return std::vector<std::string>{child_process::bytes_of(mine.ends), child_process::bytes_of(mine.sound)};
  });
  RunOutput r;
  if (blocks.size() != 2) return r;
  r.ends = child_process::records_of<FrameEnd>(blocks[0]);
  r.sound = child_process::records_of<int16_t>(blocks[1]);
  return r;
}

class IdleDetectors : public ::testing::TestWithParam<std::tuple<DetectorCase, bool>> {
 protected:
  void TearDown() override { detectors(true); }
};

TEST_P(IdleDetectors, RunWithoutThemLooksAndSoundsTheSame) {
  const DetectorCase& c = std::get<0>(GetParam());
  const bool beam = std::get<1>(GetParam());
  std::string path;
  std::vector<uint8_t> rom;
  ASSERT_TRUE(testsupport::read_case_rom(c.shared, c.rom, &path, &rom)) << path;
  detectors(true);
  const bool state = beam || c.frame_driver == kState;
  const RunOutput with = run_in_child(rom, c.frames, beam, state, c.master_clock, c.state_every);
  detectors(false);
  const RunOutput without = run_in_child(rom, c.frames, beam, state, c.master_clock, c.state_every);
  ASSERT_EQ(with.ends.size(), size_t(c.frames));
  ASSERT_EQ(without.ends.size(), size_t(c.frames));
  for (int f = 0; f < c.frames; f++) {
    ASSERT_TRUE(with.ends[f] == without.ends[f])
        << "frame " << f + 1 << "\n on  " << describe(with.ends[f]) << "\n off " << describe(without.ends[f]);
  }
  const size_t common = std::min(with.sound.size(), without.sound.size());
  // Frames may end a few clocks apart (a skipped wait ends exactly at the
  // frame's end, an interpreted one an instruction later), so a sample may
  // fall on either side of a frame end: the sound is compared as one stream.
  // A skipped wait hands the APU its DRAM refresh stalls too, which
  // interpreted instructions do not, so the APU may run a little further.
  const size_t longer = std::max(with.sound.size(), without.sound.size());
  ASSERT_GT(common, size_t(0));
  ASSERT_LE(longer - common, longer / 20) << "the APU ran about as long: " << with.sound.size() << " with, " << without.sound.size() << " without";
  for (size_t k = 0; k < common; k++)
    ASSERT_EQ(with.sound[k], without.sound[k]) << "sample " << k / 2 << (k % 2 ? " right" : " left");
}

// The replay's counters against interpreting every instruction: the poll
// ROMs wait on RDNMI, HVBJOY and the APU ports, which only the replays skip
// (their loops read a new value each pass), so the steps counted with the
// replays (interpreted plus replayed) are the instructions run without. An
// RDNMI wait is quiescent too (RDNMI is no poll-relevant address): where its
// run ends so, the time passes without instructions, and the steps are fewer.
struct ReplayCounts {
  uint64_t replays, irq_stops, replayed, steps, interpreted;
};

ReplayCounts counts_in_child(const std::vector<uint8_t>& rom, int frames, bool beam) {
  const std::vector<std::string> blocks = child_process::run([&] {
    bridge_counters_reset();
    interp_profile_clear();
    (void)run(rom, frames, beam);
    uint64_t stats[4];
    interp_idle_replay_stats(stats);
    uint64_t cycles = 0, insns = 0;
    bridge_execution_share(&cycles, &insns, nullptr);
    const ReplayCounts mine{stats[0], stats[1], stats[2], stats[3], insns};
    return std::vector<std::string>{child_process::bytes_of_record(mine)};
  });
  ReplayCounts c{};
  if (!child_process::record_of(blocks, &c)) ADD_FAILURE() << "no counts from the run's process";
  return c;
}

TEST(IdleReplayCounters, StepsAreTheInstructionsInterpretingWouldRun) {
  // The fewest replays under each runner (0: none at all), and whether under
  // the beam scheduler many of them stop at the IRQ (under the frame driver
  // none do: they stop short of it).
  struct CountCase {
    const char* rom;
    uint64_t frame_driver_replays, beam_replays;
    bool beam_irq_stops;
    bool quiescent = false;  // its waits also end their runs as quiescent
  };
  const CountCase cases[] = {
      {"framerun_vblank_poll", 100, 100, false, true},
      // With HDMA on every line (into no memory and no port): the waits are
      // replayed with the beam caught up around each HDMA point.
      {"framerun_vblank_poll_hdma", 100, 100, false, true},
      // The IRQ is armed with interrupts enabled: the beam scheduler tells
      // the replay when it comes (its IRQ point falls inside a V-blank wait,
      // mid-line: replays stop there); under the frame driver the replays
      // stop a pass and a margin short of the beam's IRQ point, and the
      // interpreter takes the IRQ.
      {"framerun_hvbjoy_poll", 100, 100, true},
      {"framerun_hvbjoy_poll_hdma", 100, 100, true},
      {"framerun_apu_port_poll", 100, 100, true},
      {"framerun_apu_port_poll_hdma", 100, 100, true},
      // Loops that write the same PPU registers each pass, replayed with
      // their writes; one whose values change each pass is not.
      {"framerun_vram_rewrite", 100, 100, false},
      {"framerun_vram_rewrite_blank", 100, 100, false},
      {"framerun_vram_rewrite_nmi", 100, 100, false},
      {"framerun_vram_rewrite_varied", 0, 0, false},
  };
  for (const CountCase& c : cases)
  for (bool beam : {false, true}) {
    SCOPED_TRACE(std::string(c.rom) + (beam ? ", beam scheduler" : ", frame driver"));
    const auto [on, off] =
        on_and_off(c.rom, [&](const std::vector<uint8_t>& rom) { return counts_in_child(rom, 120, beam); });
    const uint64_t fewest = beam ? c.beam_replays : c.frame_driver_replays;
    if (fewest > 0) {
      EXPECT_GE(on.replays, fewest);
      EXPECT_GT(on.replayed, 10 * on.replays);
    } else {
      EXPECT_EQ(on.replays, 0u);
    }
    EXPECT_LE(on.irq_stops, on.replays);
    if (beam && c.beam_irq_stops) {
      EXPECT_GT(on.irq_stops, 50u);
    }
    if (!beam) {
      EXPECT_EQ(on.irq_stops, 0u);
    }
    if (c.quiescent) {
      EXPECT_LT(on.steps, off.interpreted);
    } else {
      EXPECT_EQ(on.steps, off.interpreted);
    }
    EXPECT_EQ(off.replays, 0u);
    EXPECT_EQ(off.replayed, 0u);
    EXPECT_EQ(off.steps, off.interpreted);
  }
}

// Waits that read only work RAM (above $2000, no poll-relevant address) or
// ROM while the interrupt handlers end them, under both runners: with the
// detectors on, their runs end as quiescent (the resume ring's reason), the
// runner lets the time pass without instructions, up to just past the next
// IRQ point the thread can take, and every interrupt is still taken. A wait
// for an IRQ at a fixed line goes on as when every instruction is
// interpreted: the same picture and handler counts at every frame end, the
// IRQ entered on its line, and far fewer instructions run. The waits for an
// IRQ moved to another line and dot each time (plain, with HDMA on, of many
// steps) leave the same counts at every frame end under the beam scheduler,
// whose frames end at the beam's line 225. The frame driver's frames start
// where the last one's last instruction left the clock (an interpreted wait
// overshoots the frame's end by part of an instruction, a passed one ends on
// it), so there the two runs' frames drift apart and an IRQ near a frame's
// end may fall into either frame. A SuperFX board's CPU spinning while its
// chip works ends its runs the same way; the chip's IRQ is no IRQ point of
// the machine's, so a step may pass it by up to a line, and the chip's jobs
// go on, fewer of them.
struct QuiescentRun {
  std::vector<uint16_t> counts;    // work RAM words $00, $02 and $04 at each frame end
  std::vector<uint32_t> pictures;  // the picture's CRC at each frame end
  uint64_t quiescent_ends;         // in the last resume-ring entries
  uint64_t interpreted;            // instructions
};

struct QuiescentTotals {
  uint64_t quiescent_ends, interpreted;
};

QuiescentRun quiescent_run_in_child(const std::vector<uint8_t>& rom, int frames, bool beam) {
  const std::vector<std::string> blocks = child_process::run([&] {
    QuiescentRun mine{{}, {}, 0, 0};
    bridge_counters_reset();
    interp_profile_clear();
    if (testsupport::rom_start(rom, beam)) {
      int w, h, pitch;
      const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
      for (int f = 0; f < frames; f++) {
        frame_driver_run_frames(1, 0);
        for (int k = 0; k < 3; k++) mine.counts.push_back(uint16_t(g_snes->ram[2 * k] | g_snes->ram[2 * k + 1] << 8));
        mine.pictures.push_back(crc32_buffer(pic, size_t(pitch) * h * 4));
      }
      const uint64_t n = interp_resume_count();
      for (uint64_t k = n > 1024 ? n - 1024 : 0; k < n; k++) {
        InterpResumeEntry e;
        if (interp_resume_get(k, &e) && e.reason == RESUME_QUIESCENT) mine.quiescent_ends++;
      }
      uint64_t cycles = 0;
      bridge_execution_share(&cycles, &mine.interpreted, nullptr);
      testsupport::rom_stop();
    }
    const QuiescentTotals totals{mine.quiescent_ends, mine.interpreted};
    return std::vector<std::string>{child_process::bytes_of(mine.counts), child_process::bytes_of(mine.pictures),
                                    child_process::bytes_of_record(totals)};
  });
  QuiescentRun r{{}, {}, 0, 0};
  if (blocks.size() != 3) return r;
  r.counts = child_process::records_of<uint16_t>(blocks[0]);
  r.pictures = child_process::records_of<uint32_t>(blocks[1]);
  QuiescentTotals totals{};
  if (!child_process::record_of({blocks[2]}, &totals)) ADD_FAILURE() << "no count from the run's process";
  r.quiescent_ends = totals.quiescent_ends;
  r.interpreted = totals.interpreted;
  return r;
}

TEST(QuiescentWaits, EndTheirRunsAndEveryInterruptIsStillTaken) {
  // What stays as when interpreted: every frame end under both runners, under
  // the beam scheduler only, or only that interrupts are taken.
  enum Same { kEveryFrame, kBeamFrames, kTaken };
  const struct {
    const char* rom;
    Same same;
  } cases[] = {{"framerun_quiet_irq_wait", kEveryFrame}, {"framerun_quiet_loop", kBeamFrames},
               {"framerun_hdma_wait", kBeamFrames},      {"framerun_long_wait", kBeamFrames},
               {"framerun_gsu_spin", kTaken},            {"framerun_gsu_rom_open", kTaken},
               {"framerun_gsu_rom_held", kTaken}};
  constexpr int kFrames = 120;
  for (const auto& c : cases)
  for (bool beam : {false, true}) {
    SCOPED_TRACE(std::string(c.rom) + (beam ? ", beam scheduler" : ", frame driver"));
    const auto [on, off] =
        on_and_off(c.rom, [&](const std::vector<uint8_t>& rom) { return quiescent_run_in_child(rom, kFrames, beam); });
    ASSERT_EQ(on.counts.size(), size_t(3 * kFrames));
    ASSERT_EQ(off.counts.size(), size_t(3 * kFrames));
    EXPECT_GT(on.quiescent_ends, 100u);
    EXPECT_EQ(off.quiescent_ends, 0u);
    EXPECT_GT(off.counts[3 * (kFrames - 1)], 10u) << "interrupts were taken";
    EXPECT_GT(on.counts[3 * (kFrames - 1)], 10u) << "interrupts were taken";
    if (c.same == kTaken || (c.same == kBeamFrames && !beam)) continue;
    for (size_t k = 0; k < on.counts.size(); k++)
      ASSERT_EQ(on.counts[k], off.counts[k]) << "frame " << k / 3 + 1 << ", word $" << 2 * (k % 3);
    if (c.same != kEveryFrame) continue;
    EXPECT_LT(20 * on.interpreted, off.interpreted) << "the waits' time passed without instructions";
    EXPECT_NE(off.pictures.front(), off.pictures.back()) << "the picture shows the count";
    for (int f = 0; f < kFrames; f++) {
      ASSERT_EQ(on.pictures[f], off.pictures[f]) << "frame " << f + 1;
      if (on.counts[3 * f] > 0) ASSERT_EQ(on.counts[3 * f + 2], 230u) << "frame " << f + 1 << ": the IRQ's line";
    }
  }
}

// The title's step hook sees every instruction, replayed or interpreted, with
// its PC, A and the master clock at its start: the same calls in the same
// order with the detectors on and off (over polls: a quiescent wait's run
// ends, and the time that passes then runs no instruction).
struct HookTrace {
  uint64_t calls, hash;
};

void hash_step(void* user, uint32_t pc24, uint16_t a) {
  HookTrace* t = static_cast<HookTrace*>(user);
  const uint64_t words[2] = {uint64_t(pc24) | uint64_t(a) << 32, frx_master()};
  for (uint64_t w : words) t->hash = (t->hash ^ w) * 0x100000001B3ull;
  t->calls++;
}

HookTrace hook_trace_in_child(const std::vector<uint8_t>& rom, int frames, bool beam) {
  const std::vector<std::string> blocks = child_process::run([&] {
    HookTrace mine{0, 0xCBF29CE484222325ull};
    const TitleHooks hooks = {&mine, nullptr, nullptr, hash_step, nullptr};
    machine_set_title_hooks(&hooks);
    (void)run(rom, frames, beam);
    machine_set_title_hooks(nullptr);
    return std::vector<std::string>{child_process::bytes_of_record(mine)};
  });
  HookTrace t{};
  if (!child_process::record_of(blocks, &t)) ADD_FAILURE() << "no trace from the run's process";
  return t;
}

TEST(IdleReplayStepHook, SeesEveryInstructionAtItsStart) {
  const char* const roms[] = {"framerun_hvbjoy_poll", "framerun_apu_port_poll"};
  for (const char* name : roms)
  for (bool beam : {false, true}) {
    SCOPED_TRACE(std::string(name) + (beam ? ", beam scheduler" : ", frame driver"));
    const auto [on, off] =
        on_and_off(name, [&](const std::vector<uint8_t>& rom) { return hook_trace_in_child(rom, 60, beam); });
    EXPECT_GT(off.calls, 100000u);
    EXPECT_EQ(on.calls, off.calls);
    EXPECT_EQ(on.hash, off.hash);
  }
}

// A hook that looks at some instructions only (those whose 16-bit PC lies
// in [lo, hi]): it sees those as the interpreter shows them, with their A
// and master clock, while a replay of a loop it looks at none of shows it
// nothing at all.
struct LookedAtTrace {
  uint64_t calls, looked_at, hash;
  uint16_t lo, hi;
};

bool looks_at_range(void* user, uint32_t pc24) {
  const LookedAtTrace* t = static_cast<const LookedAtTrace*>(user);
  return uint16_t(pc24) >= t->lo && uint16_t(pc24) <= t->hi;
}

void hash_looked_at(void* user, uint32_t pc24, uint16_t a) {
  LookedAtTrace* t = static_cast<LookedAtTrace*>(user);
  t->calls++;
  if (!looks_at_range(user, pc24)) return;
  const uint64_t words[2] = {uint64_t(pc24) | uint64_t(a) << 32, frx_master()};
  for (uint64_t w : words) t->hash = (t->hash ^ w) * 0x100000001B3ull;
  t->looked_at++;
}

TEST(IdleReplayStepHook, ALoopTheHookLooksAtNoneOfIsNotShown) {
  std::vector<uint8_t> rom;
  ASSERT_TRUE(testsupport::read_rom(testsupport::test_rom_path("framerun_hvbjoy_poll"), &rom));
  // The H-blank waits, BIT HVBJOY / BVC and BIT HVBJOY / BVS, one after the
  // other (the V-blank waits lie outside).
  const std::string hblank_waits("\x2C\x12\x42\x50\xFB\x2C\x12\x42\x70\xFB", 10);
  const size_t at = std::string(rom.begin(), rom.end()).find(hblank_waits);
  ASSERT_NE(at, std::string::npos);
  const uint16_t lo = uint16_t(0x8000 | (at & 0x7FFF)), hi = uint16_t(lo + hblank_waits.size() - 1);
  for (bool beam : {false, true}) {
    SCOPED_TRACE(beam ? "beam scheduler" : "frame driver");
    LookedAtTrace got[2];
    for (bool on : {true, false}) {
      detectors(on);
      const std::vector<std::string> blocks = child_process::run([&] {
        LookedAtTrace mine{0, 0, 0xCBF29CE484222325ull, lo, hi};
        const TitleHooks hooks = {&mine, nullptr, nullptr, hash_looked_at, looks_at_range};
        machine_set_title_hooks(&hooks);
        (void)run(rom, 60, beam);
        machine_set_title_hooks(nullptr);
        return std::vector<std::string>{child_process::bytes_of_record(mine)};
      });
      got[on ? 0 : 1] = LookedAtTrace{};
      ASSERT_TRUE(child_process::record_of(blocks, &got[on ? 0 : 1]));
    }
    detectors(true);
    const LookedAtTrace& with = got[0];
    const LookedAtTrace& without = got[1];
    EXPECT_GT(without.looked_at, 5000u);
    EXPECT_EQ(with.looked_at, without.looked_at);
    EXPECT_EQ(with.hash, without.hash);
    // The V-blank waits' replays left their instructions out.
    EXPECT_LT(with.calls, without.calls);
  }
}

// A replay's whole passes against replaying every step of every pass with
// each read made again: the machine stands the same at every read that
// answers otherwise and at every replay's end (the whole save state, the
// CPU's clock, cycles and open bus, the registers the run goes on with, the
// APU's owed clocks, the refresh charge, the poll and I/O counters), and at
// every frame end.
struct ProbePoint {
  uint32_t state;
  uint32_t pc;
  uint64_t master, cycles, pending, refresh_last, refresh_pending, refresh_point;
  uint64_t poll[sizeof(BridgePollCounters) / 8];
  uint64_t io[sizeof(IoBridgeCounters) / 8];
  uint8_t regs[kIdleRegisterBytes];
  uint8_t open_bus;
  bool operator==(const ProbePoint& o) const { return memcmp(this, &o, sizeof o) == 0; }
};

std::vector<ProbePoint>* g_points = nullptr;

void probe_point(void*, const CpuState* cpu, const InterpCpu* ic) {
  static std::vector<uint8_t> state(4u << 20);
  ProbePoint p;
  memset(&p, 0, sizeof p);
  p.state = crc32_buffer(state.data(), size_t(save_state_serialize(state.data(), state.size())));
  p.master = cpu->master;
  p.cycles = cpu->cycles;
  p.open_bus = cpu->open_bus;
  p.pending = g_bridge.pending_cycles;
  p.refresh_last = g_refresh.last;
  p.refresh_pending = g_refresh.pending;
  p.refresh_point = g_refresh.point;
  memcpy(p.poll, &g_bridge_poll, sizeof p.poll);
  memcpy(p.io, &g_io_counters, sizeof p.io);
  if (ic) {
    p.pc = uint32_t(ic->PB) << 16 | ic->PC;
    memcpy(p.regs, &ic->A, sizeof p.regs);
  }
  g_points->push_back(p);
}

struct PassesRun {
  std::vector<ProbePoint> points;
  std::vector<FrameEnd> ends;
};

PassesRun passes_in_child(const std::vector<uint8_t>& rom, int frames, bool beam, bool master_clock, bool whole) {
  const std::vector<std::string> blocks = child_process::run([&] {
    if (master_clock) apu_master_clock_mode_set(true);
    idle_replay_whole_passes(whole);
    std::vector<ProbePoint> points;
    g_points = &points;
    const IdleReplayProbe probe = {probe_point, nullptr};
    idle_replay_set_probe(&probe);
    const RunOutput out = run(rom, frames, beam, true, 1);
    idle_replay_set_probe(nullptr);
    return std::vector<std::string>{child_process::bytes_of(points), child_process::bytes_of(out.ends)};
  });
  PassesRun r;
  if (blocks.size() != 2) return r;
  r.points = child_process::records_of<ProbePoint>(blocks[0]);
  r.ends = child_process::records_of<FrameEnd>(blocks[1]);
  return r;
}

TEST(IdleReplayWholePasses, LeaveTheMachineAsPassByPass) {
  struct PassesCase {
    const char* rom;
    bool master_clock;
    int frames;
  };
  const PassesCase cases[] = {
      {"framerun_hvbjoy_poll", false, 12}, {"framerun_hvbjoy_poll", true, 12}, {"framerun_hvbjoy_regs", false, 12},
      {"framerun_hvbjoy_poll_hdma", false, 12}, {"framerun_hvbjoy_poll_hdma", true, 12},
      {"framerun_vblank_poll", false, 12}, {"framerun_vblank_poll_hdma", false, 12}, {"framerun_apu_port_poll", false, 12},
      {"framerun_apu_port_poll_hdma", false, 12},
  };
  detectors(true);
  for (const PassesCase& c : cases)
  for (bool beam : {false, true}) {
    SCOPED_TRACE(std::string(c.rom) + (c.master_clock ? ", master-clock timing" : "") +
                 (beam ? ", beam scheduler" : ", frame driver"));
    std::vector<uint8_t> rom;
    ASSERT_TRUE(testsupport::read_rom(testsupport::test_rom_path(c.rom), &rom));
    const PassesRun whole = passes_in_child(rom, c.frames, beam, c.master_clock, true);
    const PassesRun single = passes_in_child(rom, c.frames, beam, c.master_clock, false);
    ASSERT_EQ(whole.ends.size(), size_t(c.frames));
    ASSERT_GT(whole.points.size(), size_t(4 * c.frames));
    for (size_t k = 0; k < std::min(whole.points.size(), single.points.size()); k++) {
      const ProbePoint &a = whole.points[k], &b = single.points[k];
      ASSERT_TRUE(a == b) << "point " << k << ": master " << a.master << " / " << b.master << ", state "
                          << a.state << " / " << b.state << ", pending " << a.pending << " / " << b.pending;
    }
    ASSERT_EQ(whole.points.size(), single.points.size());
    for (int f = 0; f < c.frames; f++)
      ASSERT_TRUE(whole.ends[f] == single.ends[f]) << "frame " << f + 1;
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<DetectorCase, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Beam" : "FrameDriver");
}

std::vector<std::tuple<DetectorCase, bool>> detector_runs() {
  std::vector<std::tuple<DetectorCase, bool>> runs;
  for (const DetectorCase& c : kCases) {
    if (c.frame_driver != kBeamOnly) runs.emplace_back(c, false);
    runs.emplace_back(c, true);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Roms, IdleDetectors, ::testing::ValuesIn(detector_runs()), case_name);

}  // namespace
