// The field code's interrupt side on the test console's beam: the fixture's
// NMI handler ($00:9085: the frame flags dp $7D/$7E, the frame counter dp $7A,
// the split set-up $B443, the vertical-blank services and the banner draw)
// and its IRQ handler ($00:9260: the split $B466, then dp $7F), taken at
// instruction boundaries of compiled code and of the floor alike; and the
// console's divide unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bank02_lockstep.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace {

void interrupt_state(const Field& f) {
  std::mt19937 r(f.seed * 2246822519u + 97);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 8); });
  use_field_handlers();
  field_dp(0xDF) = 3;  // a text window of three rows: the second split at line 44
  // No request waits for the vertical-blank services or the banner draw.
  for (uint8_t n : {0xE9, 0xEA, 0xEB, 0xEC, 0xED}) field_dp(n) = 0;
}

Trace run_on(const std::vector<uint8_t>& rom, uint32_t target, bool compiled, const std::function<void()>& set,
             uint64_t yield_at = 0, uint64_t handover_at = 0) {
  return run_field(rom, interrupt_state, Field{0x00, 0x0600, 0x00, target}, target, compiled, CallKind::Jsr, set,
                   yield_at, handover_at);
}

// The VTIME values written (low byte at $4209, high at $420A), the
// interrupt handlers' included.
std::vector<uint16_t> vtime_writes(const Trace& t) {
  std::vector<uint8_t> lo, hi;
  for (const Access& a : t.accesses)
    if (a.write && (a.addr == 0x004209 || a.addr == 0x00420A)) (a.addr == 0x004209 ? lo : hi).push_back(a.value);
  std::vector<uint16_t> out;
  for (size_t k = 0; k < lo.size() && k < hi.size(); ++k) out.push_back((uint16_t)(lo[k] | hi[k] << 8));
  return out;
}

uint64_t boundary_master(const Trace& t, uint32_t pc, size_t nth = 0) {
  for (const Boundary& b : t.boundaries)
    if (b.pc == pc && nth-- == 0) return b.master;
  return 0;
}

// The title image with the instruction bytes `code` of a handler (the NMI
// handler's from $00:9085, the IRQ handler's from $00:9260) made into NOPs.
std::vector<uint8_t> image_without(uint32_t handler, const std::vector<uint8_t>& code) {
  std::vector<uint8_t> rom = title_rom();
  auto from = rom.begin() + (handler - 0x8000), to = from + 0x60;
  auto at = std::search(from, to, code.begin(), code.end());
  EXPECT_NE(at, to);
  if (at != to) std::fill(at, at + code.size(), 0xEA);
  return rom;
}

}  // namespace

// A frame wait ends because the NMI handler ran: each of the three waits runs
// compiled and in the floor to the same end, the handler entered once, at
// the first vertical blank, dp $7A one up. With the handler's clears taken
// out, neither run leaves the wait.
TEST(FieldInterrupts, FrameWaitsEndBecauseTheHandlerRan) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t wait;
    uint8_t flag;  // the flag the wait spins on
  };
  const uint64_t vblank = 225ull * kFieldLine;
  for (const Case& c : {Case{0x8F0F, 0x7D}, Case{0x8F1E, 0x7E}, Case{0x8F2D, 0x7E}}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.wait);
    uint8_t counter = 0;
    uint16_t pause = 0;
    auto set = [&] {
      counter = field_dp(0x7A);
      pause = (uint16_t)(g_con.wram[0x08F6] | g_con.wram[0x08F7] << 8);
    };
    Trace a = run_on(title_rom(), c.wait, true, set);
    Trace b = run_on(title_rom(), c.wait, false, set);
    ASSERT_TRUE(same_runs(a, b));
    EXPECT_EQ(taken(a, 0x9085), 1u);
    // The interrupt entry (about 60 master clocks) at the first boundary of
    // vertical blank, then the trampoline's JML.
    EXPECT_GE(boundary_master(a, 0x000200), vblank);
    EXPECT_LT(boundary_master(a, 0x000200), vblank + 100);
    // The counters step in the handler, once: dp $7A and the pause counter
    // $08F6 (counted by the split set-up).
    EXPECT_EQ(a.wram[0x067A], (uint8_t)(counter + 1));
    EXPECT_EQ((uint16_t)(a.wram[0x08F6] | a.wram[0x08F7] << 8), (uint16_t)(pause + 1));
    EXPECT_EQ(a.wram[0x067D], 1);  // both waits leave dp $7D at 1
    EXPECT_EQ(a.wram[0x0600 + c.flag], c.flag == 0x7D ? 1 : 0);
    // The wait itself ran natively on both sides of the interrupt: the
    // floor took only the interrupt.
    EXPECT_TRUE(handovers_between(a, c.wait, c.wait + 0x0E).empty());
    EXPECT_GT(std::count(a.compiled_pcs.begin(), a.compiled_pcs.end(), c.wait), 0);
  }
  std::vector<uint8_t> broken = image_without(0x9085, {0x64, 0x7D, 0x64, 0x7E});  // STZ $7D; STZ $7E
  for (uint32_t wait : {0x8F0Fu, 0x8F1Eu}) {
    SCOPED_TRACE(testing::Message() << "broken handler, $" << std::hex << wait);
    for (bool compiled : {true, false}) {
      Trace t = run_on(broken, wait, compiled, [] { set_budget(80000); });
      EXPECT_FALSE(t.finished);
      EXPECT_GE(taken(t, 0x9085), 2u);  // the handler ran, frame after frame
    }
  }
}

// The timed pause $9021: 32 frames, each waiting for dp $7F = 2, which only
// the two V-timer interrupts of a frame give: the NMI arms the split (VTIME
// 19), the first IRQ moves it to line 8 x 3 + 20 = 44 and the second turns
// it off. Compiled and in the floor alike, with a yield and a hand-over
// forced at every instruction of the pause.
TEST(FieldInterrupts, SplitWaitsEndBecauseTheIrqHandlerRan) {
  ASSERT_TRUE(select_module("main"));
  Trace a = run_on(title_rom(), 0x9021, true, {});
  Trace b = run_on(title_rom(), 0x9021, false, {});
  ASSERT_TRUE(same_runs(a, b));
  EXPECT_EQ(taken(a, 0x9085), 32u);
  EXPECT_EQ(taken(a, 0x9260), 64u);
  EXPECT_EQ(taken(a, 0xB466), 64u);
  std::vector<uint16_t> vtime = vtime_writes(a);
  ASSERT_EQ(vtime.size(), 64u);
  for (size_t k = 0; k < vtime.size(); ++k) EXPECT_EQ(vtime[k], k % 2 ? 44 : 19) << k;
  // Each IRQ arrives at its line: the first at line 19 of a frame, the second
  // at line 44, the trampoline reached within one instruction and the
  // interrupt entry of it.
  const uint64_t frame = 262ull * kFieldLine;
  for (size_t k = 0; k < 64; ++k) {
    uint64_t at = boundary_master(a, 0x000204, k) % frame;
    uint64_t line = k % 2 ? 44 : 19;
    EXPECT_GE(at, line * kFieldLine) << k;
    EXPECT_LT(at, line * kFieldLine + 100) << k;
  }
  EXPECT_EQ(a.wram[0x0679], 0x20);
  // Without the IRQ handler's advance of dp $7F the first split wait never
  // ends, though both interrupts keep coming.
  std::vector<uint8_t> broken = image_without(0x9260, {0xE6, 0x7F});  // INC $7F
  for (bool compiled : {true, false}) {
    Trace t = run_on(broken, 0x9021, compiled, [] { set_budget(80000); });
    EXPECT_FALSE(t.finished) << compiled;
    EXPECT_GE(taken(t, 0xB466), 4u) << compiled;
    EXPECT_EQ(t.wram[0x0679], 0x00) << compiled;
  }
  size_t picks = expect_forced_at_every_instruction(interrupt_state, 0x9021, [] { field_dp(0xDF) = 3; },
                                                    [](uint32_t pc) { return pc >= 0x9021 && pc < 0x904B; });
  EXPECT_GE(picks, 10u);
}

// The divide unit of the lockstep console, judged by a long division written
// here: quotient and remainder at once after the divisor's write, a divisor
// of 0 giving $FFFF and the dividend. The same table through the console's
// registers and, in lockstep, through the bank 02 divide $02:85EB (dividend
// dp $1C/$1D, divisor dp $1E; the floor does its register work after the
// hand-over at $85F4).
TEST(LockstepConsole, Divider) {
  struct Row {
    uint16_t dividend;
    uint8_t divisor;
  };
  const Row rows[] = {{1234, 100}, {99, 10},     {500, 7},    {4660, 0},    {0, 0},
                      {0, 7},      {0xFFFF, 1},  {0xFFFF, 0xFF}, {0xFFFF, 0}, {0x00FE, 0xFF}};
  auto judge = [](uint16_t n, uint8_t d, uint16_t* q, uint16_t* r) {
    if (d == 0) {
      *q = 0xFFFF;
      *r = n;
      return;
    }
    uint32_t rem = 0, quo = 0;
    for (int bit = 15; bit >= 0; --bit) {
      rem = rem << 1 | ((n >> bit) & 1);
      quo <<= 1;
      if (rem >= d) {
        rem -= d;
        quo |= 1;
      }
    }
    *q = (uint16_t)quo;
    *r = (uint16_t)rem;
  };
  std::vector<uint8_t> blank(0x8000 * 4, 0xFF);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.dividend << " / " << int(row.divisor));
    uint16_t q, r;
    judge(row.dividend, row.divisor, &q, &r);
    console_reset(blank);
    console_poke(0x004204, (uint8_t)row.dividend);
    console_poke(0x004205, (uint8_t)(row.dividend >> 8));
    console_poke(0x004206, row.divisor);
    EXPECT_EQ(console_peek(0x004214) | console_peek(0x004215) << 8, q);
    EXPECT_EQ(console_peek(0x004216) | console_peek(0x004217) << 8, r);
  }
  ASSERT_TRUE(select_module("main"));
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "$85EB " << row.dividend << " / " << int(row.divisor));
    uint16_t q, r;
    judge(row.dividend, row.divisor, &q, &r);
    Trace t = checked_sub(0x0285EB, CallKind::Jsr, [&] {
      wram16(0x1C, row.dividend);
      wram(0x1E) = row.divisor;
    });
    EXPECT_EQ(word_of(t, 0x20), q);
    EXPECT_EQ(word_of(t, 0x22), r);
    EXPECT_EQ(t.handovers, std::vector<uint32_t>{0x0285F4});
  }
}
