// The master clock and beam: line and frame lengths, NMI and IRQ points, the
// CPU registers' read forms, arithmetic units and the catch-up rules.
#include <gtest/gtest.h>

#include <vector>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/ppu/ppu.h"
#include "machine_fixture.h"

using namespace machinetest;

namespace {

// Steps an emulated SNES from power-on by exact numbers of master clocks and checks where its beam
// (line V, clock H) stands and which flags it has raised. A line is 1,364 clocks and a frame 262
// lines, except for one line cut to 1,360. The tests move the beam with run() or at() and reach
// the CPU registers through wr() and rd(), while snes_run_to_plain() goes to an absolute master
// time and stops early at an IRQ. The closing test compares the machine's IRQ prediction with a
// plain walk over the lines.
class BeamTest : public MachineTest {
 protected:
  void SetUp() override {
    boot_lorom();
    machine_cpu_set_master(0);
  }
  // Moves forward only: first to H 0 of line v, then h clocks into it. If the beam is already past
  // H 0 of that line, it goes round into the next frame and the field changes. A failed ASSERT
  // leaves this helper but not the calling test.
  void at(uint16_t v, uint16_t h) {
    run(snes_clocks_until_line(snes, v));
    run(h);
    ASSERT_EQ(snes->v, v);
    ASSERT_EQ(snes->h, h);
  }
};

}  // namespace

TEST_F(BeamTest, FrameWrapsWithNmiInBetween) {
  run(225 * 1364 - 1);
  EXPECT_EQ(snes->v, 224);
  EXPECT_EQ(snes->nmi_flag, 0);
  run(1);
  EXPECT_EQ(snes->v, 225);
  EXPECT_EQ(snes->nmi_flag, 1);
  EXPECT_EQ(snes->vblank, 1);
  run(SNES_CLOCKS_PER_FRAME - 225 * 1364);
  EXPECT_EQ(snes->v, 0);
  EXPECT_EQ(snes->h, 0);
  EXPECT_EQ(snes->odd_field, 1);
  EXPECT_EQ(snes->nmi_flag, 0);
  EXPECT_EQ(snes->master, SNES_CLOCKS_PER_FRAME);
}

TEST_F(BeamTest, OddFieldLine240IsShortUnlessInterlaced) {
  run(SNES_CLOCKS_PER_FRAME);  // even field: full length
  ASSERT_EQ(snes->odd_field, 1);
  EXPECT_EQ(snes_line_length(snes, 240, true), 1360u);
  EXPECT_EQ(snes_line_length(snes, 240, false), 1364u);
  EXPECT_EQ(snes_line_length(snes, 239, true), 1364u);
  EXPECT_EQ(snes_clocks_for_lines(snes, 262), SNES_CLOCKS_PER_FRAME - 4);
  run(SNES_CLOCKS_PER_FRAME - 4);
  EXPECT_EQ(snes->v, 0);
  EXPECT_EQ(snes->h, 0);
  EXPECT_EQ(snes->odd_field, 0);
  // Two frames ahead: this even field is full, the next odd one short.
  EXPECT_EQ(snes_clocks_for_lines(snes, 524), 2 * SNES_CLOCKS_PER_FRAME - 4);
  wr(0x002133, 0x01);  // interlace: no short line
  EXPECT_EQ(snes_line_length(snes, 240, true), 1364u);
  EXPECT_EQ(snes_clocks_for_lines(snes, 524), 2 * SNES_CLOCKS_PER_FRAME);
}

TEST_F(BeamTest, HIrqStopsOneClockPastItsPoint) {
  wr(0x004207, 100);
  wr(0x004208, 0);
  wr(0x004200, 0x10);
  EXPECT_EQ(snes_clocks_until_irq(snes), 400u);
  snes_run_to_plain(snes, 5000);
  EXPECT_EQ(snes->v, 0);
  EXPECT_EQ(snes->h, 401);
  EXPECT_EQ(snes->master, 401u);
  // Reading $4211 returns the pending IRQ in bit 7 and clears it, so the second read gives 0.
  EXPECT_EQ(rd(0x004211), 0x80);
  EXPECT_EQ(rd(0x004211), 0x00);
  // Every line has its point while only the H-IRQ is on.
  snes_run_to_plain(snes, 5000);
  EXPECT_EQ(snes->v, 1);
  EXPECT_EQ(snes->h, 401);
}

TEST_F(BeamTest, IrqPointsByEnableAndLine) {
  struct Case {
    const char* what;
    uint8_t nmitimen;
    uint16_t htime, vtime;
    bool fires;
    uint16_t v, h;  // beam after the stop
  };
  const Case cases[] = {
      {"V-IRQ: H 0 of line VTIME", 0x20, 0x1FF, 100, true, 100, 1},
      {"H+V IRQ", 0x30, 10, 7, true, 7, 41},
      {"HTIME 340: last dot of a full line", 0x30, 340, 3, true, 3, 1361},
      {"HTIME 341 never fires", 0x10, 341, 0, false, 0, 0},
      {"VTIME beyond the frame never fires", 0x20, 0, 262, false, 0, 0},
      {"both enables off", 0x00, 10, 10, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh machine for each case puts the beam and the clock back at 0, so an earlier case's
    // flag or timers can't leak in.
    TearDown();
    SetUp();
    wr(0x004207, uint8_t(c.htime));
    // The timers are 9 bits wide: 340 is 0x154, written as 0x54 and then 0x01.
    wr(0x004208, uint8_t(c.htime >> 8));
    wr(0x004209, uint8_t(c.vtime));
    wr(0x00420A, uint8_t(c.vtime >> 8));
    // The enables go in last, so the IRQ never sees a half-written timer.
    wr(0x004200, c.nmitimen);
    snes_run_to_plain(snes, SNES_CLOCKS_PER_FRAME);
    EXPECT_EQ(snes->irq_flag, c.fires ? 1 : 0);
    if (c.fires) {
      EXPECT_EQ(snes->v, c.v);
      EXPECT_EQ(snes->h, c.h);
    } else {
      // Zero stands for no point ahead, and the run then reaches its full target.
      EXPECT_EQ(snes_clocks_until_irq(snes), 0u);
      EXPECT_EQ(snes->master, SNES_CLOCKS_PER_FRAME);
    }
  }
}

TEST_F(BeamTest, HIrqAtTheEndOfLine240DependsOnTheLineLength) {
  struct Case {
    const char* what;
    bool odd_field;
    uint16_t htime;
    bool fires;
  };
  const Case cases[] = {
      {"even field, HTIME 340: H 1,360 lies inside the 1,364-clock line", false, 340, true},
      {"odd field, HTIME 339: inside the short line", true, 339, true},
      {"odd field, HTIME 340: past the end of the 1,360-clock line", true, 340, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.odd_field) run(SNES_CLOCKS_PER_FRAME);
    at(240, 0);
    wr(0x004207, uint8_t(c.htime));
    wr(0x004208, uint8_t(c.htime >> 8));
    wr(0x004209, 240);
    wr(0x00420A, 0);
    wr(0x004200, 0x30);
    uint32_t missed_frames = snes->frames_without_irq;
    snes_run_to_plain(snes, snes->master + 1364);
    EXPECT_EQ(snes->irq_flag, c.fires ? 1 : 0);
    if (c.fires) {
      EXPECT_EQ(snes->v, 240);
      EXPECT_EQ(snes->h, c.htime * 4 + 1);
    } else {
      EXPECT_EQ(snes->v, 241);
      run(snes_clocks_until_line(snes, 0));
      EXPECT_EQ(snes->frames_without_irq, missed_frames + 1);
    }
  }
}

TEST_F(BeamTest, ClearingBothIrqEnablesDropsThePendingFlag) {
  wr(0x004207, 1);
  wr(0x004208, 0);
  wr(0x004200, 0x10);
  snes_run_to_plain(snes, 1000);
  ASSERT_EQ(snes->irq_flag, 1);
  wr(0x004200, 0x00);
  EXPECT_EQ(rd(0x004211), 0x00);
}

TEST_F(BeamTest, RdnmiReadsOnceThenClears) {
  EXPECT_EQ(rd(0x004210), 0x02);
  at(225, 10);
  EXPECT_EQ(rd(0x004210), 0x82);
  EXPECT_EQ(rd(0x004210), 0x02);
  // The latch alone also makes bit 7 read as set, and the read clears it as it does the flag.
  snes->nmi_latch = 1;  // delivered by a frame scheduler
  EXPECT_EQ(rd(0x004210), 0x82);
  EXPECT_EQ(rd(0x004210), 0x02);
}

TEST_F(BeamTest, MultiplyAndDivide) {
  struct Case {
    const char* what;
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;
  };
  for (const Case& c : {Case{"plain", 1000, 7, 142, 6}, Case{"by zero", 0x1234, 0, 0xFFFF, 0x1234},
                        Case{"largest", 0xFFFF, 1, 0xFFFF, 0}}) {
    wr(0x004204, uint8_t(c.dividend));
    wr(0x004205, uint8_t(c.dividend >> 8));
    // Writing the divisor starts the division, so both dividend bytes must be there first. 1000 /
    // 7 gives 142 remainder 6; a zero divisor gives quotient 0xFFFF and leaves the dividend as the
    // remainder.
    wr(0x004206, c.divisor);
    EXPECT_EQ(rd(0x004214) | rd(0x004215) << 8, c.quotient) << c.what;
    EXPECT_EQ(rd(0x004216) | rd(0x004217) << 8, c.remainder) << c.what;
  }
  wr(0x004202, 0xFF);
  wr(0x004203, 0xFF);
  // The product appears in the same registers as the remainder: 255 * 255 = 65,025 = 0xFE01.
  EXPECT_EQ(rd(0x004216) | rd(0x004217) << 8, 0xFE01);
  wr(0x004203, 0);
  EXPECT_EQ(rd(0x004216) | rd(0x004217) << 8, 0);
}

TEST_F(BeamTest, ResetValuesOfTheArithmeticUnitsAndTimers) {
  EXPECT_EQ(rd(0x004214) | rd(0x004215) << 8, 0x0101);
  EXPECT_EQ(rd(0x004216) | rd(0x004217) << 8, 0xFE01);
  // 0x1FF is 511, beyond the last dot (340) and the last line (261), so no IRQ can fire until a
  // timer is written.
  EXPECT_EQ(snes->htime, 0x1FF);
  EXPECT_EQ(snes->vtime, 0x1FF);
  EXPECT_EQ(rd(0x004200), 0);  // write-only register
}

TEST_F(BeamTest, CatchUpToAnEarlierTimeOnlyLowersTheClock) {
  run(5000);
  uint16_t h = snes->h, v = snes->v;
  // The target lies behind the clock: master drops to 100 while the beam stays where 5,000 clocks
  // took it.
  snes_run_to_plain(snes, 100);
  EXPECT_EQ(snes->master, 100u);
  EXPECT_EQ(snes->h, h);
  EXPECT_EQ(snes->v, v);
}

// A beam outside the frame is held at its edge, so that it goes on keeping
// pace with the clock: an H past the end of a line made short under it (the
// interlace bit cleared at H 1,362 of line 240 of an odd field) is the line's
// last clock, and a line past 261 in a loaded state is line 261.
TEST_F(BeamTest, ABeamOutsideTheFrameIsHeldAtItsEdge) {
  run(SNES_CLOCKS_PER_FRAME);
  ASSERT_EQ(snes->odd_field, 1);
  wr(0x002133, 0x01);
  at(240, 1362);
  wr(0x002133, 0x00);  // line 240 is now 1,360 clocks long
  // The beam is held at H 1,359, so 100 clocks more make 1,459, which is H 99 of the next line.
  run(100);
  EXPECT_EQ(snes->v, 241);
  EXPECT_EQ(snes->h, 99);

  std::vector<uint8_t> state(1 << 20);
  uint64_t timing_at = 0;
  StateStream st;
  state_stream_init_mem(&st, state.data(), state.size(), true);
  // Notes where in the stream the field at snes->h is saved, so the bytes can be patched below. H
  // lies at that offset and V two bytes on, low byte first: 44 + 1 * 256 = 300.
  state_stream_watch(&st, &snes->h, 96, &timing_at);
  snes_transfer_state(snes, &st);
  ASSERT_FALSE(st.failed);
  ASSERT_NE(timing_at, 0u);
  state[timing_at + 2] = 44;  // V = 300
  state[timing_at + 3] = 1;
  state[timing_at + 0] = 0;  // H = 0
  state[timing_at + 1] = 0;
  // The last argument picks the direction: true saved the machine into the buffer, false loads the
  // patched bytes back.
  state_stream_init_mem(&st, state.data(), state.size(), false);
  snes_transfer_state(snes, &st);
  ASSERT_FALSE(st.failed);
  EXPECT_EQ(snes->v, 261);
  EXPECT_EQ(snes_clocks_until_line(snes, 0), 1364u);
  run(1364);
  EXPECT_EQ(snes->v, 0);
  EXPECT_EQ(snes->h, 0);
}

TEST_F(BeamTest, BeamAtTimesAroundTheBeam) {
  at(10, 100);
  struct Case {
    int64_t delta;
    int64_t h;
    int v;
  };
  for (const Case& c : {Case{0, 100, 10}, Case{1264, 0, 11}, Case{-101, 1363, 9}, Case{-(10 * 1364 + 100), 0, 0},
                        Case{-(10 * 1364 + 101), 1363, 261}}) {
    int64_t h;
    int v;
    bool sh;
    // The cast lets a negative delta work in unsigned arithmetic: adding it wraps round to the
    // earlier time.
    snes_beam_at(snes, snes->master + uint64_t(c.delta), &h, &v, &sh);
    EXPECT_EQ(h, c.h) << c.delta;
    EXPECT_EQ(v, c.v) << c.delta;
  }
}

TEST_F(BeamTest, ClocksUntilLine) {
  at(10, 100);
  EXPECT_EQ(snes_clocks_until_line(snes, 11), 1264u);
  EXPECT_EQ(snes_clocks_until_line(snes, 10), 262u * 1364 - 100);
  EXPECT_EQ(snes_clocks_until_line(snes, 262), 0u);
  run(1264);
  EXPECT_EQ(snes_clocks_until_line(snes, 11), 0u);
}

TEST_F(BeamTest, HvbjoyFlags) {
  snes->paced_access = 1;  // the read does not nudge the beam
  at(100, 1000);
  EXPECT_EQ(rd(0x004212), 0x00);
  run(24);
  EXPECT_EQ(rd(0x004212), 0x40);  // H-blank from H 1,024
  run(snes_clocks_until_line(snes, 225));
  EXPECT_EQ(rd(0x004212), 0x80);
  snes->paced_access = 0;
  at(50, 1000);
  EXPECT_EQ(rd(0x004212), 0x40);  // a read outside paced access advances the beam 64 clocks first
  EXPECT_EQ(snes->h, 1064);
}

TEST_F(BeamTest, VtimeWrittenBehindTheBeamIsCounted) {
  // The high byte is cleared first because VTIME resets to 0x1FF; otherwise writing 50 below would
  // make it 306.
  wr(0x00420A, 0);
  at(100, 0);
  wr(0x004200, 0x20);
  wr(0x004209, 50);
  EXPECT_EQ(snes->vtime_behind_writes, 1u);
  EXPECT_EQ(snes->vtime_behind_value, 50);
  EXPECT_EQ(snes->vtime_behind_line, 100);
  wr(0x004209, 150);
  EXPECT_EQ(snes->vtime_behind_writes, 1u);
}

TEST_F(BeamTest, DramRefreshPoints) {
  EXPECT_EQ(snes_next_refresh_time(snes, 0), 538u);
  EXPECT_EQ(snes_next_refresh_time(snes, 537), 538u);
  // The next refresh is strictly later than the time given, so asking at 538 itself yields 1,898.
  EXPECT_EQ(snes_next_refresh_time(snes, 538), 1360u + 538);
  EXPECT_EQ(snes_next_refresh_time(snes, 1364), 1360u + 538);
}

TEST_F(BeamTest, HvLatchHookPlacesTheDot) {
  struct Case {
    uint16_t h;
    uint16_t dot;
  };
  // Up to dot 323 the dot is H / 4. After that some dots last longer: H 1,296 is still dot 323,
  // not 324, and H 1,320 is dot 329, not 330.
  for (const Case& c : {Case{400, 100}, Case{1292, 323}, Case{1296, 323}, Case{1310, 327}, Case{1320, 329}}) {
    TearDown();
    SetUp();
    at(20, c.h);
    // SetUp left the CPU's clock at 0, so it is brought level with the machine before the hook is
    // asked for the beam position.
    machine_cpu_set_master(snes->master);
    uint16_t dot = 0, line = 0;
    snes_hv_latch_hook(&dot, &line);
    EXPECT_EQ(dot, c.dot) << c.h;
    EXPECT_EQ(line, 20) << c.h;
  }
}

// The next IRQ point as the beam would meet it, walked line by line (the
// machine works it out without the walk where the point lies on one line).
namespace {
// Returns false if no point is found, else sets clocks to the distance from the beam, which is 0
// when the beam stands on the point. It only reads the machine.
bool walk_to_irq(Snes* s, uint64_t* clocks) {
  if (!s->hirq_enable && !s->virq_enable) return false;
  if ((s->hirq_enable && s->htime > 340) || (s->virq_enable && s->vtime > 261)) return false;
  uint64_t dist = 0;
  uint32_t v = s->v;
  bool odd = s->odd_field;
  // 262 lines and then the first one again, since a point on the starting line but behind the beam
  // comes round only after a full frame.
  for (int k = 0; k < 263; k++) {
    const uint32_t len = snes_line_length(s, int(v), odd);
    // -1 means this line has no point. The H-IRQ alone has one on every line, H+V only on line
    // VTIME, and the V-IRQ alone at H 0 of that line.
    int t = -1;
    if (s->hirq_enable && (!s->virq_enable || v == s->vtime)) t = int(s->htime) * 4;
    else if (!s->hirq_enable && v == s->vtime) t = 0;
    const uint32_t from = k == 0 ? s->h : 0;
    if (t >= 0 && uint32_t(t) < len && uint32_t(t) >= from) {
      *clocks = dist + (uint32_t(t) - from);
      return true;
    }
    dist += len - from;
    if (++v > 261) {
      v = 0;
      odd = !odd;
    }
  }
  return false;
}
}  // namespace

TEST_F(BeamTest, NextIrqPointEqualsTheLineWalk) {
  // Every enable, beam lines and dots around the point's line, line 240 of
  // both fields (short and interlaced), and points past the end of a line.
  const uint16_t lines[] = {0, 1, 99, 100, 101, 224, 225, 239, 240, 241, 261};
  const uint16_t dots[] = {0, 1, 399, 400, 401, 1359, 1360, 1363};
  const uint16_t htimes[] = {0, 100, 339, 340};
  const uint16_t vtimes[] = {0, 100, 239, 240, 241, 261};
  uint64_t points = 0;
  for (uint8_t enables : {0x10, 0x20, 0x30})
  for (bool odd : {false, true})
  for (bool interlace : {false, true})
  for (uint16_t vt : vtimes)
  for (uint16_t ht : htimes)
  for (uint16_t v : lines)
  for (uint16_t h : dots) {
    // The fields are set directly, not through registers, so the beam can be put anywhere without
    // running the machine there.
    snes->hirq_enable = (enables & 0x10) != 0;
    snes->virq_enable = (enables & 0x20) != 0;
    snes->htime = ht;
    snes->vtime = vt;
    snes->v = v;
    snes->h = h;
    snes->odd_field = odd;
    snes->irq_flag = 0;
    snes->ppu->r.setini = interlace ? 1 : 0;
    uint64_t want = 0, got = 0;
    const bool found = walk_to_irq(snes, &want);
    // The scan answers with an absolute time counted from the base given, here 1000, hence the
    // 1000 + want below.
    ASSERT_EQ(snes_irq_offset_scan(snes, 1000, &got), found)
        << "enables " << int(enables) << " V " << v << " H " << h << " VTIME " << vt << " HTIME " << ht << " odd " << odd;
    if (!found) continue;
    points++;
    ASSERT_EQ(got, 1000 + want) << "enables " << int(enables) << " V " << v << " H " << h << " VTIME " << vt
                                << " HTIME " << ht << " odd " << odd << " interlace " << interlace;
    // The 32-bit form holds larger distances at 0xFFFFFFFF.
    ASSERT_EQ(snes_clocks_until_irq(snes), want > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(want));
  }
  // Guards against a loop that passes because hardly any combination had a point to compare.
  EXPECT_GT(points, 10000u);
}
