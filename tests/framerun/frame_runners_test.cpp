// The frame runners on small synthetic ROMs: interrupt delivery by the frame
// driver and the beam scheduler, beam positions at frame ends, the watchdog,
// the boot policy, the frame run's pad handling and the scheduler's save block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "lumenforge/audio/backpressure.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/state/guarded_envelope.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/runtime/watchdog.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/diag/diag_hooks.h"
#include "lumenforge/cpu/interp_trace.h"
#include "support/testdata.h"

namespace {

std::vector<uint8_t> load_rom(const char* name) {
  std::string bytes;
  EXPECT_TRUE(testsupport::read_file(testsupport::test_rom_path(name), &bytes)) << name;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint16_t wram16(uint32_t a) { return uint16_t(g_ram[a] | g_ram[a + 1] << 8); }

enum class Runner { Driver, BeamDefault, BeamExact, BeamIrqReturns };

const char* runner_name(Runner r) {
  switch (r) {
    case Runner::Driver: return "frame driver";
    case Runner::BeamDefault: return "beam default";
    case Runner::BeamExact: return "beam exact";
    case Runner::BeamIrqReturns: return "beam, IRQ handler run to its return";
  }
  return "?";
}

// Creates the machine for the ROM under the chosen runner.
Snes* boot(const std::vector<uint8_t>& rom, Runner r) {
  frx_set_step_cap(0);
  frx_set_trace(nullptr);
  if (r == Runner::Driver) return frame_driver_machine_create(rom.data(), rom.size(), "test");
  beam_set_switches_for_test(r == Runner::BeamExact ? 1 : 0, 0, r == Runner::BeamIrqReturns ? 0 : 1);
  game_info_bind(beam_game_info_build("test", "save"));
  Snes* s = SnesInit(rom.data(), rom.size());
  beam_scheduler_reset();
  return s;
}

void run_one(Runner r) {
  machine_run_frame(0);
  if (r == Runner::Driver && g_game_info && g_game_info->on_field_done) g_game_info->on_field_done();
}

class FrameRunners : public ::testing::TestWithParam<Runner> {
 protected:
  void TearDown() override {
    machine_destroy();
    game_info_bind(nullptr);
    beam_set_switches_for_test(0, 0, 1);
  }
};

TEST_P(FrameRunners, NmiAndVirqWithWaiMainLoop) {
  const Runner r = GetParam();
  SCOPED_TRACE(runner_name(r));
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  Snes* s = boot(rom, r);
  ASSERT_NE(s, nullptr);
  const int frames = 120;
  for (int f = 1; f <= frames; f++) {
    run_one(r);
    SCOPED_TRACE(f);
    // No NMI on the boot frame, then exactly one per frame.
    ASSERT_EQ(wram16(0x00), f - 1);
    if (r == Runner::Driver) {
      // The V-IRQ line is taken in the picture pass of every frame at least.
      ASSERT_GE(wram16(0x02), f);
      continue;
    }
    ASSERT_EQ(wram16(0x02), f) << "one V-IRQ per frame";
    ASSERT_EQ(wram16(0x04), 100) << "the IRQ is taken on line VTIME";
    ASSERT_EQ(g_ram[0x0B] & 0x80, 0) << "HVBJOY shows no V-blank on line 100";
    if (f > 1) {
      ASSERT_EQ(wram16(0x06), 225) << "the NMI is taken at the start of V-blank";
      ASSERT_EQ(g_ram[0x0A] & 0x80, 0x80) << "HVBJOY shows V-blank in the NMI";
    }
    // Every frame ends at the start of line 225.
    ASSERT_EQ(s->v, 225);
    ASSERT_EQ(s->h, 0);
    const uint64_t cpu = frx_master();
    ASSERT_GE(cpu, s->master);
    if (r == Runner::BeamExact) {
      // Overshoot: at most 12 clocks plus the last instruction (WAI wake-up,
      // a few slow cycles).
      ASSERT_LE(cpu - s->master, 12u + 96u);
    }
  }
  EXPECT_GE(wram16(0x08), frames - 2) << "the main loop wakes after every interrupt";
}

TEST_P(FrameRunners, RdnmiAndHvbjoyPollingWithNmiDisabled) {
  const Runner r = GetParam();
  SCOPED_TRACE(runner_name(r));
  std::vector<uint8_t> rom = load_rom("framerun_vblank_poll");
  Snes* s = boot(rom, r);
  ASSERT_NE(s, nullptr);
  const int frames = 90;
  for (int f = 0; f < frames; f++) run_one(r);
  EXPECT_EQ(wram16(0x10), 0) << "no NMI while NMITIMEN bit 7 is clear";
  const int starts = wram16(0x00), ends = wram16(0x04);
  EXPECT_GE(starts, frames - 1);
  EXPECT_LE(starts, frames + 1);
  EXPECT_GE(ends, frames - 2);
  EXPECT_LE(ends, starts);
  EXPECT_EQ(g_ram[0x02] & 0x80, 0) << "the read of RDNMI clears its flag";
  EXPECT_EQ(g_ram[0x02] & 0x0F, 0x02) << "CPU version bits";
  EXPECT_EQ(g_ram[0x03] & 0x80, 0x80) << "HVBJOY bit 7 in V-blank";
}

INSTANTIATE_TEST_SUITE_P(All, FrameRunners,
                         ::testing::Values(Runner::Driver, Runner::BeamDefault, Runner::BeamExact,
                                           Runner::BeamIrqReturns));

// Handlers that rewrite their stacked return address (and once the flags)
// before RTI: the main thread must go on where the RTI took it, whichever way
// the runner delivers the interrupt (a handler run to its RTI, or a slice of the
// thread). The values below follow from the ROM: the 4th NMI sends the spin
// loop to escape1 (16-bit A and carry from the rewritten flags), which counts
// the NMIs 5 to 8; the V-IRQ of the 9th frame (after the 8th NMI) sends it to
// escape2 in bank $80, which counts the NMIs 9 to 11 of the 12 frames.
TEST(FrameRunnersRti, MainThreadGoesOnWhereTheRewrittenFrameSendsIt) {
  struct Case {
    const char* name;
    Runner runner;
    int exact, irq_as_slice;  // beam switches
    bool handler_runs_to_rti;  // a handler is run to its RTI in the interpreter
  };
  const Case cases[] = {
      {"frame driver", Runner::Driver, -1, -1, true},
      {"beam default (NMI run to its RTI)", Runner::BeamDefault, 0, 1, true},
      {"beam exact (both sliced)", Runner::BeamExact, 1, 1, false},
      {"beam, NMI and IRQ run to their RTI", Runner::BeamIrqReturns, 0, 0, true},
      {"beam exact, IRQ run to its RTI", Runner::BeamExact, 1, 0, true},
  };
  std::vector<uint8_t> rom = load_rom("framerun_rti_redirect");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snes* s = boot(rom, c.runner);
    ASSERT_NE(s, nullptr);
    if (c.exact >= 0) beam_set_switches_for_test(c.exact, 0, c.irq_as_slice);
    const uint64_t ring_before = interp_resume_count();
    for (int f = 0; f < 12; f++) run_one(c.runner);
    // Every handler's RTI that set the main thread's resume PC left its ring
    // entry, the one into escape2 (bank $80) among them.
    bool ring_names_escape2 = false, any_vector_rti = false;
    for (uint64_t k = ring_before; k < interp_resume_count(); k++) {
      InterpResumeEntry e;
      if (!interp_resume_get(k, &e) || e.reason != RESUME_EXTERNAL) continue;
      any_vector_rti = true;
      ring_names_escape2 = ring_names_escape2 || (e.new_pc >> 16) == 0x80;
    }
    EXPECT_EQ(any_vector_rti, c.handler_runs_to_rti);
    EXPECT_EQ(ring_names_escape2, c.handler_runs_to_rti);
    EXPECT_EQ(g_ram[0x00], 11) << "NMI count";
    EXPECT_EQ(wram16(0x10), 0xBEEF) << "escape1 reached, with A 16-bit from the rewritten flags";
    EXPECT_EQ(g_ram[0x12], 4) << "escape1 entered from the 4th NMI";
    EXPECT_EQ(g_ram[0x13], 0xC5) << "carry set by the rewritten flags";
    EXPECT_EQ(g_ram[0x14], 4) << "fields counted in escape1's loop";
    EXPECT_EQ(g_ram[0x02], 1) << "the IRQ rewrote its frame once";
    EXPECT_EQ(g_ram[0x16], 0xD2) << "escape2 reached";
    EXPECT_EQ(g_ram[0x17], 8) << "escape2 entered after the 8th NMI";
    EXPECT_EQ(g_ram[0x18], 0x80) << "program bank from the rewritten frame";
    EXPECT_EQ(g_ram[0x19], 3) << "fields counted in escape2's loop";
    machine_destroy();
    game_info_bind(nullptr);
    beam_set_switches_for_test(0, 0, 1);
  }
}

// ---------------------------------------------------------------- watchdog

int g_spin_frames = 0;
uint32_t g_trace_calls = 0;

void watchdog_trace(uint32_t, uint8_t, uint8_t) {
  g_trace_calls++;
  WatchdogCheck();
}

// A run-frame operation that keeps resuming the guest's endless loop at
// $00:8000 (the interpreter gives up on an idle loop after a few passes) with
// the watchdog checked before every instruction, as compiled code does.
void spin_frame() {
  g_spin_frames++;
  frx_cpu()->i = 1;  // no IRQ may end the run
  machine_lock();    // a trip inside a locked section must not leave it held
  frx_set_trace(watchdog_trace);
  for (;;) frx_resume_thread(0x008000);
}

TEST(Watchdog, EndlessLoopTripsAndTheNextFrameRunsNormally) {
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  ASSERT_NE(frame_driver_machine_create(rom.data(), rom.size(), "test"), nullptr);
  frame_driver_run_frames(3, 0);
  ASSERT_EQ(wram16(0x00), 2);
  const double old_limit = watchdog_limit();
  watchdog_set_limit(0.2);
  GameInfo spin = *g_game_info;
  spin.run_frame = spin_frame;
  GameInfo* driver = g_game_info;
  game_info_bind(&spin);
  const uint32_t frame_before = g_frame;
  testing::internal::CaptureStderr();
  machine_run_frame(0);
  std::string err = testing::internal::GetCapturedStderr();
  frx_set_trace(nullptr);
  watchdog_set_limit(old_limit);
  EXPECT_EQ(g_spin_frames, 1);
  EXPECT_TRUE(watchdog_tripped());
  EXPECT_GT(g_trace_calls, 10000u);
  EXPECT_NE(err.find("=== WATCHDOG: Frame"), std::string::npos) << err;
  EXPECT_NE(err.find("=== stack-balance auditor: disabled ==="), std::string::npos);
  EXPECT_EQ(g_frame, frame_before + 1) << "a tripped frame still completes the frame run";
  // The long jump abandoned a running interpreter level: its nesting state
  // must not leak into the next frame.
  EXPECT_EQ(frx_bridge_depth(), 0);
  EXPECT_FALSE(frx_interp_active());
  EXPECT_EQ(machine_lock_depth(), 0);

  game_info_bind(driver);
  frame_driver_reset();  // the spin left the CPU in the endless loop; boot again
  frame_driver_run_frames(4, 0);
  EXPECT_FALSE(watchdog_tripped());
  EXPECT_EQ(frx_bridge_depth(), 0);
  EXPECT_EQ(wram16(0x00), 3) << "after the re-boot frame, NMIs are delivered again";
  machine_destroy();
  game_info_bind(nullptr);
}

// ---------------------------------------------------------------- boot policy

TEST(FrameDriver, BootPolicy) {
  BootPolicy p = {};
  p.count = 12;
  for (int k = 0; k < 8; k++) p.pokes[k] = {uint32_t(0x7E0020 + k), uint8_t(0xA0 + k), {0, 0, 0}};
  frame_driver_set_boot_policy(&p);
  EXPECT_EQ(frame_driver_boot_policy()->count, 8u) << "a count above 8 is cut to 8";

  struct Case {
    uint32_t count, entry;
    bool line;       // the boot line is printed
    uint8_t at_20;   // $7E:0020 after the boot frame
  } cases[] = {
      {0, 0x008000, true, 0x00},  // entry only
      {3, 0x008000, true, 0xA0},  // pokes kept: the guest spins at the entry
      {3, 0, true, 0x00},         // pokes, reset vector: the ROM clears $00-$3F
      {0, 0, false, 0x00},        // no policy: no line
  };
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count * 0x1000000 + c.entry);
    BootPolicy q = p;
    q.count = c.count;
    q.entry_pc = c.entry;
    frame_driver_set_boot_policy(&q);
    ASSERT_NE(frame_driver_machine_create(rom.data(), rom.size(), nullptr), nullptr);
    EXPECT_STREQ(g_game_info->id, "variant");
    const uint16_t reset = uint16_t(snes_read(g_snes, 0x00FFFC) | snes_read(g_snes, 0x00FFFD) << 8);
    const uint32_t entry = c.entry ? c.entry : reset;
    testing::internal::CaptureStderr();
    frame_driver_run_frames(1, 0);
    std::string err = testing::internal::GetCapturedStderr();
    char want[80];
    snprintf(want, sizeof want, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", c.count, entry);
    EXPECT_EQ(err.find(want) != std::string::npos, c.line) << err;
    if (c.entry) {
      EXPECT_EQ(frame_driver_resume_pc(), c.entry) << "the guest spins at the entry";
    }
    EXPECT_EQ(g_ram[0x20], c.at_20);
    machine_destroy();
  }
  frame_driver_set_boot_policy(nullptr);
  EXPECT_EQ(frame_driver_boot_policy()->count, 0u);
  game_info_bind(nullptr);
}

TEST(FrameDriver, GameInfoSlots) {
  GameInfo* gi = frame_driver_game_info("abc");
  EXPECT_STREQ(gi->id, "abc");
  EXPECT_EQ(gi->run_frame, &frame_driver_run_frame);
  EXPECT_EQ(gi->on_field_done, &frame_driver_hdma_pass);
  EXPECT_EQ(gi->on_variant_activate, &frame_driver_reset);
  EXPECT_STREQ(gi->save_prefix, "save");
  EXPECT_EQ(gi->before_frame, nullptr);
  EXPECT_EQ(gi->state_accept, nullptr);
  std::string long_name(100, 'x');
  EXPECT_EQ(strlen(frame_driver_game_info(long_name.c_str())->id), 63u);
  EXPECT_STREQ(frame_driver_game_info("")->id, "variant");
}

// ---------------------------------------------------------------- frame run

int g_before_calls = 0, g_run_calls = 0;
int g_before_answer = 1;
int before_frame(uint32_t*) {
  g_before_calls++;
  return g_before_answer;
}
void count_run() { g_run_calls++; }

TEST(FrameRun, BeforeFrameCanSkipAndPadsLoseOppositeDirections) {
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  GameInfo gi = {};
  gi.run_frame = count_run;
  gi.before_frame = before_frame;
  game_info_bind(&gi);
  Snes* s = SnesInit(rom.data(), rom.size());
  ASSERT_NE(s, nullptr);
  g_before_answer = 0;
  machine_run_frame(0);
  EXPECT_EQ(g_frame, 0u);
  EXPECT_EQ(g_run_calls, 0);
  g_before_answer = 1;
  struct Case {
    uint32_t pad;
    uint16_t pad1, pad2;
  } cases[] = {
      {0x000C0, 0x000, 0x000},                       // pad 1 Left+Right
      {0x00030, 0x000, 0x000},                       // pad 1 Up+Down
      {0xC0000 | 0x00001, 0x001, 0x000},             // pad 2 Left+Right, pad 1 B
      {0x40000 | 0x10000, 0x000, 0x050},             // pad 2 Up+Left stays
      {0x0F0F0 | 0x30000000, 0x000, 0x00F},          // higher bits ignored
      {0x00F01, 0xF01, 0x000},                       // buttons without directions
  };
  for (const Case& c : cases) {
    machine_run_frame(c.pad);
    EXPECT_EQ(s->pad1_buttons, c.pad1) << std::hex << c.pad;
    EXPECT_EQ(s->pad2_buttons, c.pad2) << std::hex << c.pad;
  }
  EXPECT_EQ(g_frame, uint32_t(std::size(cases)));
  EXPECT_EQ(g_run_calls, int(std::size(cases)));
  machine_destroy();
  game_info_bind(nullptr);
}

TEST(FrameRun, RefreshChargeWithoutBeamForm) {
  if (snes_dram_refresh_at_beam()) GTEST_SKIP() << "the beam form of the refresh charge is switched on";
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  struct Case {
    uint64_t step;
    uint64_t grows;
    uint64_t pending;
  } cases[] = {{1364, 40, 0}, {1363, 0, 1363}, {1364 * 3 + 5, 120, 5}};
  for (const Case& c : cases) {
    frx_set_master(100000);
    refresh_state_set(0, 100000);
    frx_set_master(100000 + c.step);
    refresh_catch_up();
    uint64_t pending, last;
    refresh_state_get(&pending, &last);
    EXPECT_EQ(frx_master(), 100000 + c.step + c.grows) << c.step;
    EXPECT_EQ(pending, c.pending) << c.step;
    EXPECT_EQ(last, frx_master());
  }
  // A gap too large to be refresh time drops the pending clocks.
  frx_set_master(100000);
  refresh_state_set(700, 100000);
  frx_set_master(100000 + 6000000);
  refresh_catch_up();
  uint64_t pending, last;
  refresh_state_get(&pending, &last);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(frx_master(), 6100000u);
  machine_destroy();
}

// The charge taken call by call (the CPU's clock moving on by instruction-sized
// steps, now and then a long skip or a step back) against the rule written out
// here once more: every call charges what the rule charges and leaves the
// same marks, whichever shortcut the charge takes between refresh points; and
// the next due time the charge reports (what the step gate of compiled code
// closes at) is the first clock at which the rule would charge.
struct RefreshRule {
  bool beam_form;
  uint64_t last = 100000, pending = 0, point = 0, base = 0;
  uint64_t operator()(uint64_t m) {
    if (last == 0 || m < last) {
      last = m;
      return m;
    }
    if (beam_form) {
      if (m - last < 5586945) {
        if (last != base || point == 0) {
          point = snes_next_refresh_time(g_snes, last);
          base = last;
        }
        while (m >= point) {
          point = snes_next_refresh_time(g_snes, point);
          m += 40;
        }
        base = m;
      }
    } else {
      const uint64_t c = m + pending - last;
      if (c > 5588307) {
        pending = 0;
      } else if (c > 1363) {
        pending = c % 1364;
        m += 40 * (c / 1364);
      } else {
        pending = c;
      }
    }
    last = m;
    return m;
  }
};

TEST(FrameRun, RefreshChargeFollowsTheRuleCallByCall) {
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  const bool beam_form = snes_dram_refresh_at_beam();
  RefreshRule rule{beam_form};
  uint64_t& last = rule.last;
  uint64_t& pending = rule.pending;
  frx_set_master(100000);
  refresh_state_set(0, 100000);
  uint32_t seed = 12345;
  uint64_t master = 100000;
  for (int k = 0; k < 50000; k++) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    const uint32_t pick = seed % 1000;
    if (pick == 0) master += 6000000;                  // a skip too long to be refresh time
    else if (pick == 1 && master > 5000) master -= 4000;  // the clock set back
    else if (pick == 2) {
      refresh_mark();  // a skipped span: the charge starts again from here
      last = master;
      continue;
    } else {
      master += 6 + seed % 90;
    }
    frx_set_master(master);
    refresh_catch_up();
    master = rule(master);
    ASSERT_EQ(frx_master(), master) << "call " << k;
    uint64_t got_pending, got_last;
    refresh_state_get(&got_pending, &got_last);
    ASSERT_EQ(got_last, last) << "call " << k;
    if (!beam_form) {
      ASSERT_EQ(got_pending, pending) << "call " << k;
    }
    // (0: the next call may charge, nothing to compare.)
    const uint64_t due = refresh_next_due();
    if (due != 0) {
      RefreshRule before = rule, at = rule;
      ASSERT_GT(due, master) << "call " << k;
      ASSERT_EQ(before(due - 1), due - 1) << "a charge before the due time, call " << k;
      ASSERT_GT(at(due), due) << "no charge at the due time, call " << k;
    }
  }
  machine_destroy();
}

TEST(FrameRun, ResetKeepsOrClearsBatteryRam) {
  std::vector<uint8_t> rom = load_rom("framerun_timing_sram");
  game_info_bind(nullptr);
  Snes* s = SnesInit(rom.data(), rom.size());
  ASSERT_NE(s, nullptr);
  uint8_t* ram;
  uint32_t size;
  machine_battery_ram(&ram, &size);
  ASSERT_NE(ram, nullptr);
  ASSERT_EQ(size, 8192u);
  const uint64_t count = machine_reset_count();
  memset(ram, 0x5A, size);
  g_ram[0x1234] = 0x77;
  machine_reset(1);
  EXPECT_EQ(ram[0], 0x5A);
  EXPECT_EQ(ram[size - 1], 0x5A);
  EXPECT_EQ(g_ram[0x1234], 0) << "work RAM is cleared by every reset";
  machine_reset(0);
  EXPECT_EQ(ram[0], 0);
  EXPECT_EQ(ram[size - 1], 0);
  EXPECT_EQ(machine_reset_count(), count + 2);
  machine_destroy();
}

// A reset forgets that the back-pressure wait gave up on a stalled device:
// the first wait after it waits again even though the ring has not moved.
TEST(FrameRun, ResetClearsTheBackpressureGiveUp) {
  static uint64_t now = 0;
  static int naps = 0;
  BackpressureOps ops{[](uint32_t* queued, uint32_t* read_index) {
                        *queued = 9000;  // never drains
                        *read_index = 7;
                        return true;
                      },
                      [] { return 4096u; }, [] { return now; },
                      [](uint32_t ms) {
                        now += ms;
                        naps++;
                      }};
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  audio_backpressure_set_ops(&ops);
  machine_set_audio_paced(true);
  audio_backpressure_wait();
  EXPECT_TRUE(audio_backpressure_gave_up());
  const int first = naps;
  audio_backpressure_wait();  // still stalled: skipped
  EXPECT_EQ(naps, first);
  machine_set_audio_paced(false);
  machine_reset(1);
  EXPECT_FALSE(audio_backpressure_gave_up());
  machine_set_audio_paced(true);
  audio_backpressure_wait();
  EXPECT_EQ(naps, 2 * first) << "the wait after a reset waits its full time again";
  machine_set_audio_paced(false);
  audio_backpressure_set_ops(nullptr);
  machine_destroy();
}

// A new machine and every reset start the compiled code's I/O and APU-port
// access counts again, with nothing owed to the APU across them.
TEST(FrameRun, NewMachineAndResetStartTheAccessCountsAgain) {
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  game_info_bind(nullptr);
  const struct {
    const char* what;
    void (*start_again)(const std::vector<uint8_t>&);
  } cases[] = {
      {"a new machine", [](const std::vector<uint8_t>& r) { ASSERT_NE(SnesInit(r.data(), r.size()), nullptr); }},
      {"a reset", [](const std::vector<uint8_t>&) { machine_reset(1); }},
  };
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  for (const auto& c : cases) {
    g_io_counters.io_accesses = 40 * 256;
    g_io_counters.apu_port_accesses = 12 * 256;
    g_io_counters.apu_port_at_settle = 5 * 256;
    c.start_again(rom);
    EXPECT_EQ(g_io_counters.io_accesses, 0u) << c.what;
    EXPECT_EQ(g_io_counters.apu_port_accesses, 0u) << c.what;
    EXPECT_EQ(g_io_counters.apu_port_at_settle, 0u) << c.what;
  }
  machine_destroy();
}

// LUMENFORGE_FPS, read once: "[fps]" once a second while set to anything not
// beginning with "0" (even to nothing).
void fps_case(const char* value, bool want_lines) {
  setenv("LUMENFORGE_FPS", value, 1);
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  if (!frame_driver_machine_create(rom.data(), rom.size(), "test")) exit(10);
  testing::internal::CaptureStderr();
  // Frames across two changes of the second: the counter reports at the second.
  const time_t start = time(nullptr);
  while (time(nullptr) < start + 2) machine_run_frame(0);
  machine_run_frame(0);
  const std::string err = testing::internal::GetCapturedStderr();
  const bool lines = err.find("[fps] ") != std::string::npos;
  if (lines != want_lines) {
    fprintf(stderr, "LUMENFORGE_FPS=\"%s\": %s\n", value, err.c_str());
    exit(1);
  }
  exit(0);
}

TEST(FrameRun, FpsCounterSwitch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* value;
    bool lines;
  } cases[] = {{"", true}, {"0", false}};
  for (const auto& c : cases) EXPECT_EXIT(fps_case(c.value, c.lines), testing::ExitedWithCode(0), "") << c.value;
}

TEST(FrameRun, RefusedRomGivesNull) {
  std::vector<uint8_t> junk(100, 0xFF);
  EXPECT_EQ(SnesInit(junk.data(), junk.size()), nullptr);
  EXPECT_EQ(g_snes, nullptr);
}

TEST(FrameRun, DisabledDiagnosticsJson) {
  char buf[512];
  size_t n = diag_disabled_write_json(buf, sizeof buf);
  EXPECT_EQ(n, strlen(buf));
  EXPECT_STREQ(buf,
               "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n  \"wram_probes\": {\"disabled\":true},\n"
               "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
  char small[16];
  EXPECT_EQ(diag_disabled_write_json(small, sizeof small), 0u);
  EXPECT_EQ(small[0], 0);
}

// ---------------------------------------------------------------- BFS1

TEST(BeamState, BlockValidation) {
  struct Case {
    uint32_t magic, size, pc, waiting;
    bool valid;
  } cases[] = {
      {BEAM_STATE_MAGIC, 16, 0x000000, 0, true},   // not started
      {BEAM_STATE_MAGIC, 16, 0x7E0100, 1, true},   // work RAM
      {BEAM_STATE_MAGIC, 16, 0xC0FFF0, 0, true},   // ROM bank $C0 near its end
      {BEAM_STATE_MAGIC, 16, 0x001FFF, 0, true},   // low work RAM mirror
      {BEAM_STATE_MAGIC, 16, 0x808000, 0, true},
      {BEAM_STATE_MAGIC, 16, 0x00FFDF, 0, true},
      {BEAM_STATE_MAGIC, 16, 0x00FFE0, 0, false},  // vector area
      {BEAM_STATE_MAGIC, 16, 0x80FFEA, 0, false},
      {BEAM_STATE_MAGIC, 16, 0x002100, 0, false},  // I/O
      {BEAM_STATE_MAGIC, 16, 0xBF5FFF, 0, false},
      {BEAM_STATE_MAGIC, 16, 0x1000000, 0, false}, // beyond 24 bits
      {BEAM_STATE_MAGIC, 16, 0x008000, 2, false},  // waiting not 0/1
      {BEAM_STATE_MAGIC, 20, 0x008000, 0, false},
      {0x31534641, 16, 0x008000, 0, false},
  };
  for (const Case& c : cases) {
    BeamFrameStateBlock b = {c.magic, c.size, c.pc, c.waiting};
    EXPECT_EQ(beam_state_block_valid(&b), c.valid) << std::hex << c.pc << " magic " << c.magic;
  }
  EXPECT_FALSE(beam_state_block_valid(nullptr));
}

TEST(BeamState, RefusedBlockMarksTheStreamAndKeepsTheScheduler) {
  beam_state_set(0x00ABCD, true);
  const uint32_t pcs[] = {0x00FFEA, 0x004200};
  for (uint32_t pc : pcs) {
    uint8_t bytes[64] = {};
    BeamFrameStateBlock b = {BEAM_STATE_MAGIC, 16, pc, 0};
    memcpy(bytes, &b, sizeof b);
    StateStream st;
    state_stream_init_mem(&st, bytes, sizeof bytes, false);
    beam_state_load(&st);
    EXPECT_TRUE(st.failed) << std::hex << pc;
    uint32_t resume;
    uint8_t waiting;
    beam_state_get(&resume, &waiting);
    EXPECT_EQ(resume, 0x00ABCDu);
    EXPECT_EQ(waiting, 1);
  }
  beam_scheduler_reset();
}

TEST(BeamState, SaveWritesTheBlockFirst) {
  beam_state_set(0x7E1234, false);
  std::vector<uint8_t> buf(2 * 1024 * 1024);
  StateStream st;
  state_stream_init_mem(&st, buf.data(), buf.size(), true);
  beam_state_save(&st);
  BeamFrameStateBlock b;
  memcpy(&b, buf.data(), sizeof b);
  EXPECT_EQ(b.magic, BEAM_STATE_MAGIC);
  EXPECT_EQ(memcmp(buf.data(), "BFS1", 4), 0);
  EXPECT_EQ(b.size, 16u);
  EXPECT_EQ(b.resume_pc, 0x7E1234u);
  EXPECT_EQ(b.waiting, 0u);
  beam_scheduler_reset();
}

TEST(BeamState, GameInfoAndAcceptRefusals) {
  GameInfo* gi = beam_game_info_build("starward", "save");
  EXPECT_EQ(gi->run_frame, &beam_run_frame);
  EXPECT_EQ(gi->on_machine_created, &beam_scheduler_reset);
  EXPECT_EQ(gi->on_field_done, &beam_rerender_field_plain);
  EXPECT_STREQ(gi->state_envelope_name(), "beam-frame-state-v1");
  uint8_t tiny[7] = {};
  EXPECT_EQ(beam_state_accept(nullptr, 100, 15), 0);
  EXPECT_EQ(beam_state_accept(tiny, sizeof tiny, 15), 0);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- beam scheduler details

uint64_t g_first_master = 0;
bool g_first_seen = false;
void first_instruction(uint32_t, uint8_t, uint8_t) {
  if (!g_first_seen) {
    g_first_seen = true;
    g_first_master = frx_master();
  }
}

// The reset clock switch, like the exact-mode switch, follows the APU's
// timing mode while it is unset.
TEST(BeamScheduler, FirstFrameBootsFromTheResetVectorAtTheResetClock) {
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  struct Case {
    const char* value;  // LUMENFORGE_RESET_CLOCK and LUMENFORGE_BEAM_EXACT
    bool master_clock;  // the APU's timing mode
    bool at_least_186;
  } cases[] = {{"1", false, true}, {"0", true, false}, {"off", false, true},
               {nullptr, true, true}, {nullptr, false, false}};
  const bool mode = apu_master_clock_mode();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value ? c.value : "unset") + (c.master_clock ? ", master-clock timing" : ""));
    for (const char* name : {"LUMENFORGE_RESET_CLOCK", "LUMENFORGE_BEAM_EXACT"}) {
      if (c.value) setenv(name, c.value, 1);
      else unsetenv(name);
    }
    apu_master_clock_mode_set(c.master_clock);
    beam_set_switches_for_test(-2, -2, 1);
    EXPECT_EQ(beam_reset_clock(), c.at_least_186);
    EXPECT_EQ(beam_exact(), c.at_least_186) << "the two switches follow one rule";
    beam_set_switches_for_test(0, -1, 1);
    game_info_bind(beam_game_info_build("test", "save"));
    ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
    beam_scheduler_reset();
    g_first_seen = false;
    frx_set_trace(first_instruction);
    machine_run_frame(0);
    frx_set_trace(nullptr);
    ASSERT_TRUE(g_first_seen);
    EXPECT_EQ(g_first_master >= 186, c.at_least_186) << g_first_master;
    uint32_t resume;
    uint8_t waiting;
    beam_state_get(&resume, &waiting);
    EXPECT_NE(resume, 0u) << "the thread has started";
    EXPECT_EQ(wram16(0x00), 0) << "no NMI in the boot frame";
    machine_destroy();
  }
  unsetenv("LUMENFORGE_RESET_CLOCK");
  unsetenv("LUMENFORGE_BEAM_EXACT");
  apu_master_clock_mode_set(mode);
  beam_set_switches_for_test(0, 0, 1);
  game_info_bind(nullptr);
}

int g_lines_seen = 0, g_last_line = 0;
void count_lines(Ppu*, int line, void*) {
  g_lines_seen++;
  if (line != g_last_line + 1) ADD_FAILURE() << "line " << line << " after " << g_last_line;
  g_last_line = line;
}

TEST(BeamScheduler, RerenderReplaysLinesOneTo224OnlyWithRenderingOn) {
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  beam_set_switches_for_test(0, 0, 1);
  game_info_bind(beam_game_info_build("test", "save"));
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  beam_scheduler_reset();
  for (int f = 0; f < 3; f++) machine_run_frame(0);
  struct Case {
    bool render;
    int lines;
  } cases[] = {{false, 0}, {true, 224}};
  for (const Case& c : cases) {
    const bool before = ppu_set_render_enabled(c.render);
    g_lines_seen = g_last_line = 0;
    testing::internal::CaptureStderr();
    beam_rerender_field(count_lines, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    ppu_set_render_enabled(before);
    EXPECT_EQ(g_lines_seen, c.lines);
    EXPECT_TRUE(err.empty()) << err;
  }
  machine_destroy();
  game_info_bind(nullptr);
}

// A field whose picture history is incomplete is refused with one line; the
// guest counts as off the rails from then on, so an unmapped ROM read prints
// no off-rails line of its own.
TEST(BeamScheduler, IncompleteHistoryRefusesTheFieldAndSilencesOffRailsReads) {
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  ASSERT_NE(boot(rom, Runner::BeamDefault), nullptr);
  ASSERT_FALSE(ppu_history_ready()) << "no field has been recorded yet";
  setenv("LUMENFORGE_OFFRAILS_STDERR", "1", 1);
  const bool before = ppu_set_render_enabled(true);
  g_lines_seen = g_last_line = 0;
  testing::internal::CaptureStderr();
  beam_rerender_field(count_lines, nullptr);
  guest_rom_pointer(0x7E0000);
  std::string err = testing::internal::GetCapturedStderr();
  ppu_set_render_enabled(before);
  unsetenv("LUMENFORGE_OFFRAILS_STDERR");
  EXPECT_EQ(g_lines_seen, 0);
  EXPECT_EQ(err, "[snes] incomplete beam picture history; refusing a stale field\n");
  machine_destroy();
  game_info_bind(nullptr);
}

}  // namespace

namespace {

TEST(BeamState, SaveStateRoundTripThroughTheTitleLayout) {
  std::vector<uint8_t> rom = load_rom("framerun_timing");
  beam_set_switches_for_test(0, 0, 1);
  game_info_bind(beam_game_info_build("test", "save"));
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  beam_scheduler_reset();
  for (int f = 0; f < 10; f++) machine_run_frame(0);
  uint32_t saved_pc;
  uint8_t saved_waiting;
  beam_state_get(&saved_pc, &saved_waiting);
  const uint16_t nmis = wram16(0x00);
  std::vector<uint8_t> state(static_cast<size_t>(save_state_size_bound()));
  const uint64_t n = save_state_serialize(state.data(), state.size());
  ASSERT_GT(n, 0u) << save_state_last_error();
  state.resize(size_t(n));

  // The payload inside the envelope has exactly the title's layout; one byte
  // more is refused.
  const uint8_t* payload = nullptr;
  uint64_t plen = 0;
  ASSERT_TRUE(guarded_envelope_unwrap(state.data(), state.size(), beam_state_envelope_name(), &payload, &plen));
  EXPECT_EQ(beam_state_accept(payload, size_t(plen), 15), 1);
  std::vector<uint8_t> longer(payload, payload + plen);
  longer.push_back(0);
  EXPECT_EQ(beam_state_accept(longer.data(), longer.size(), 15), 0);
  EXPECT_EQ(beam_state_accept(payload, size_t(plen) - 1, 15), 0);

  for (int f = 0; f < 7; f++) machine_run_frame(0);
  ASSERT_EQ(wram16(0x00), nmis + 7);
  beam_state_set(0x7E0000, false);
  ASSERT_TRUE(save_state_deserialize(state.data(), state.size())) << save_state_last_error();
  uint32_t pc;
  uint8_t waiting;
  beam_state_get(&pc, &waiting);
  EXPECT_EQ(pc, saved_pc);
  EXPECT_EQ(waiting, saved_waiting);
  EXPECT_EQ(wram16(0x00), nmis);
  // The restored thread goes on: one NMI per frame again.
  for (int f = 0; f < 3; f++) machine_run_frame(0);
  EXPECT_EQ(wram16(0x00), nmis + 3);

  // A resume PC in the vector area inside an otherwise good state: refused,
  // and the scheduler keeps its state.
  std::vector<uint8_t> bad = state;
  bool patched = false;
  for (size_t k = 0; k + 16 <= bad.size(); k++) {
    BeamFrameStateBlock b;
    memcpy(&b, &bad[k], sizeof b);
    if (b.magic == BEAM_STATE_MAGIC && b.size == 16 && b.resume_pc == saved_pc) {
      b.resume_pc = 0x00FFEA;
      memcpy(&bad[k], &b, sizeof b);
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  beam_state_set(0x00ABCD, false);
  EXPECT_FALSE(save_state_deserialize(bad.data(), bad.size()));
  beam_state_get(&pc, &waiting);
  EXPECT_EQ(pc, 0x00ABCDu);
  machine_destroy();
  game_info_bind(nullptr);
}

}  // namespace

namespace {

// The frame driver takes the V-IRQ at the start of its line: line 100 is
// drawn with the IRQ handler's colour, line 99 with the colour set at V-blank.
TEST(FrameDriver, VirqTakenBeforeItsLinesPixels) {
  std::vector<uint8_t> rom = load_rom("framerun_irq_split");
  ASSERT_NE(frame_driver_machine_create(rom.data(), rom.size(), "test"), nullptr);
  frame_driver_run_frames(5, 0);
  int w, h, pitch;
  const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
  struct Case {
    int line;
    uint32_t rgb;
  } cases[] = {{1, 0xFF0000}, {99, 0xFF0000}, {100, 0x0000FF}, {224, 0x0000FF}};
  for (const Case& c : cases) {
    for (int x : {0, 128, 255}) EXPECT_EQ(pic[size_t(c.line - 1) * pitch + x], c.rgb) << "line " << c.line << " x " << x;
  }
  machine_destroy();
  game_info_bind(nullptr);
}

}  // namespace

namespace {

// The PPU's write journal holds the CPU's writes to $4200-$421F beside its own
// registers', in the order the guest made them: the reset code's INIDISP,
// VTIME and NMITIMEN writes.
TEST(PpuJournal, HoldsTheCpuRegisterWrites) {
  std::vector<uint8_t> rom = load_rom("framerun_irq_split");
  ASSERT_NE(boot(rom, Runner::BeamDefault), nullptr);
  const uint32_t first = ppu_journal_count();
  run_one(Runner::BeamDefault);
  ASSERT_GT(ppu_journal_count(), first);
  // The boot frame's entries (the journal outlives machines: this machine's
  // are the newest of frame 0).
  std::vector<PpuWriteJournalEntry> entries(PPU_JOURNAL_ENTRIES), got;
  const int n = ppu_journal_query(0, entries.data(), int(entries.size()), nullptr);
  for (int i = 0; i < n; i++)
    if (entries[i].reg == 0x2100 || entries[i].reg >= 0x4200) got.push_back(entries[i]);
  const std::vector<std::pair<uint16_t, uint8_t>> want = {{0x2100, 0x0F}, {0x4209, 100}, {0x420A, 0}, {0x4200, 0xA0}};
  ASSERT_GE(got.size(), want.size());
  got.erase(got.begin(), got.end() - long(want.size()));
  for (size_t k = 0; k < want.size(); k++) {
    EXPECT_EQ(got[k].reg, want[k].first) << k;
    EXPECT_EQ(got[k].value, want[k].second) << k;
    EXPECT_EQ(got[k].kind, 0) << "written by the CPU";
  }
  machine_destroy();
  game_info_bind(nullptr);
  beam_set_switches_for_test(0, 0, 1);
}

}  // namespace
