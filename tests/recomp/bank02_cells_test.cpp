// The end of the bank 02 unit from $02:9989 (the buffer set-up $9AFC, the
// cell row $9D92, the attribute blocks $9EB5) and the unit from $02:A200
// (byte test, record copy, counter, cell pair, word pick, decimal digits),
// recompiled from the synthetic title image with the title's configuration:
// every entry in lockstep with the interpreter floor from several start
// states, the frame's edges on these routines, forced yields and hand-overs
// at every instruction, the pick's hand-over at its jump, and the routines'
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bank02_logic.h"

using namespace lockstep;
using namespace lockstep::logic;

namespace {

const uint32_t kBoxEnd[] = {0x029AFC, 0x029D92, 0x029EB5};

std::vector<uint32_t> entries() {
  std::vector<uint32_t> out(std::begin(kBoxEnd), std::end(kBoxEnd));
  for (uint32_t a : unit_entries("bank02_cells")) out.push_back(a);
  return out;
}

}  // namespace

// Every entry against the floor, by JSR and by dispatch, with the
// accumulator's high byte 0 and 1, D = $0000 and $0001 (a direct-page cycle
// more), from two seeds each.
TEST(Bank02Cells, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_every_entry_in_lockstep(entries());
}

// A hand-over forced at every instruction of each entry's pass and a yield
// at the deadline test before it: the floor resumes and finishes exactly as
// the run alone (the buffer set-up's boxes among them).
TEST(Bank02Cells, ForcedYieldsAndHandOversAtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_at_each_instruction_of(unit_entries("bank02_cells"), inputs, by_jsr, 5);
}

// The routines run their own code natively to the return; the word pick
// alone hands over, at its jump through the picked word ($A632), and the
// cell row's call of $02:E104 runs in the floor (no unit holds it yet)
// without a hand-over of the row itself.
TEST(Bank02Cells, HandOversOnlyAtThePick) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t e : entries()) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    Trace t = checked(e);
    EXPECT_EQ(bank02_handovers(t), e == 0x02A624 ? std::vector<uint32_t>{0x02A632} : std::vector<uint32_t>{});
    EXPECT_TRUE(ran_compiled(t, e));
  }
  // $9D92 runs every one of its 36 instructions natively, and its call of
  // $E104 goes to that routine's compiled entry.
  Trace t = checked(0x029D92);
  size_t own = std::count_if(t.compiled_pcs.begin(), t.compiled_pcs.end(),
                             [](uint32_t pc) { return pc >= 0x029D92 && pc <= 0x029DD4; });
  EXPECT_EQ(own, 27u + 9u * 20u);  // 26 before the loop and its return, 9 a cell
  EXPECT_TRUE(ran_compiled(t, 0x02E104));
  EXPECT_TRUE(ran_compiled(t, 0x028560));
}

// The pick at its hand-over: the table word in dp $00/$01, X the doubled
// index, and the floor runs the routine the word leads to; A = n and
// n + 128 pick the same word. A deadline due at $A632 yields there.
TEST(Bank02Cells, PickHandsOverWithTheWordInPlace) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t n : {0, 1, 2, 3, 0x45, 0x7F, 0x80, 0xC5, 0xFF}) {
    SCOPED_TRACE(int(n));
    Trace t = checked(0x02A624, [&] {
      g_state.A = n;
      for (int k = 0; k < 4; ++k) wram(0x0F80 + k) = 0;
    });
    int e = n & 0x7F;
    uint16_t word = (uint16_t)(title_rom_at(0x02A4CC + 2 * e) | title_rom_at(0x02A4CD + 2 * e) << 8);
    EXPECT_EQ(word_of(t, 0x00), word);
    EXPECT_EQ(bank02_handovers(t), std::vector<uint32_t>{0x02A632});
    EXPECT_EQ(t.end.c, n >> 7);
    // Which of the four routines ran (the table's words repeat them).
    const uint8_t marks[4][4] = {{1, 0, 0, 0}, {0, (uint8_t)word, 0, 0}, {0, 0, (uint8_t)(2 * e), 0}, {0, 0, 0, 0x33}};
    EXPECT_EQ(bytes(t, 0x0F80, 4), std::vector<uint8_t>(marks[e % 4], marks[e % 4] + 4));
  }
  // The yield at the jump: the deadline test before $A632 fires, the
  // scheduler resumes there and the floor runs the rest as the run alone.
  Sub f;
  f.seed = 3;
  // The jump's deadline test is the one after $A630's (its guard step comes
  // after its own test).
  Trace y;
  ASSERT_NO_FATAL_FAILURE(expect_yield_at_jump_after(0x02A624, f, [] { g_state.A = 0x02; }, 0x02A630, &y));
  EXPECT_TRUE(ran_compiled(y, 0x02A630));
}

// The frame's edges on these routines: S at the stack guard's bounds, D at
// the I/O window and at $FFFF, a (dp),Y pointer cell at $1FFF, callees that
// return past their caller, an RTS to another address and with extra bytes.
TEST(Bank02Cells, FrameEdges) {
  ASSERT_TRUE(select_module("main"));
  // S = $1FFB and $6004 at the entry hand over before any instruction;
  // $1FFA and $6005 run natively (the JSR pushed two bytes: f.s - 2).
  for (uint16_t s : {0x1FFB, 0x6004, 0x1FFA, 0x6005}) {
    SCOPED_TRACE(s);
    Sub f;
    f.s = (uint16_t)(s + 2);
    bool guarded = s == 0x1FFB || s == 0x6004;
    // Above $6000 the RTS pulls the open bus: the run is cut short after it.
    Trace t = s == 0x1FFA ? checked(0x02A499, {}, f) : run(0x02A499, true, CallKind::Jsr, f, [] { set_budget(8); });
    EXPECT_EQ(ran_compiled(t, 0x02A499), !guarded);
    EXPECT_EQ(!t.handovers.empty() && t.handovers[0] == 0x02A499, guarded);
  }
  struct Dp {
    uint32_t entry;
    uint16_t d;
    std::vector<uint32_t> at;
  };
  // The pick's jump reads its word at $00:0000 whatever D is.
  uint16_t pick0 = (uint16_t)(title_rom_at(0x02A4CC) | title_rom_at(0x02A4CD) << 8);
  const Dp dps[] = {
      {0x02A499, 0x2000, {0x02A499}},  // LDX $30 at $2030
      {0x02A499, 0x1FCF, {0x02A499}},  // its word at $1FFF/$2000
      {0x02A499, 0xFFCF, {0x02A499}},  // its word's first byte at $FFFF
      {0x02A499, 0xFFCE, {}},          // $FFFE/$FFFF
      {0x02A624, 0x1FFF, {0x02A630}},  // STA $00 at $1FFF runs, STA $01 at $2000 hands over
      {0x02A49F, 0x1FCB, {0x02A4A0}},  // STA ($34),Y: the pointer cell at $1FFF
      {0x02A49F, 0x1FCA, {0x02A4A7}},  // at $1FFE runs; LDA $36 at $2000 hands over
  };
  for (const Dp& c : dps) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " D=" << c.d);
    Sub f;
    f.d = c.d;
    Trace t = checked(c.entry, [&] { wram16(0x0000, pick0); }, f);
    EXPECT_EQ(bank02_handovers(t), c.at);
  }
  // A callee that drops its own return address returns past its caller:
  // $8560 (called by $9D92) leaves with S two higher, so its RTS goes to
  // $9D92's caller; $852B (called by $86BF from $A763) with S four higher
  // returns to $A763's caller. Nothing after the callers' JSRs runs.
  // With S two higher at $852B's first return, $86BF returns at once and
  // $A763 goes on to its tail jump.
  struct Drop {
    uint32_t entry, rts, after;
    uint16_t by;
    bool after_runs;
  };
  for (const Drop& c : {Drop{0x029D92, 0x02857B, 0x029DAD, 2, false}, Drop{0x02A763, 0x02855B, 0x02A775, 4, false},
                        Drop{0x02A763, 0x02855B, 0x02A775, 2, true}}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " by " << c.by);
    Trace t = checked(c.entry, [&] { edit_once_at(c.rts, [&] { g_state.S = (uint16_t)(g_state.S + c.by); }); });
    EXPECT_EQ(ran_compiled(t, c.after), c.after_runs);
  }
  // $A499's RTS with a return address pushed over its own (two extra
  // bytes): to another compiled entry ($A49F), dispatched, and to a routine
  // without one (the pick's first target), run in the floor; each returns
  // to $A499's caller.
  uint16_t to_entry = 0xA49F - 1;
  uint16_t to_floor = (uint16_t)((title_rom_at(0x02A4CC) | title_rom_at(0x02A4CD) << 8) - 1);
  for (uint16_t ret : {to_entry, to_floor}) {
    SCOPED_TRACE(testing::Message() << std::hex << ret);
    Trace t = checked(0x02A499, [&] {
      wram16(0x32, 0xC100);
      wram16(0x34, 0xC900);
      g_state.Y = 0;
      edit_once_at(0x02A49E, [=] {
        g_state.S = (uint16_t)(g_state.S - 2);
        wram16((uint16_t)(g_state.S + 1), ret);
      });
    });
    EXPECT_EQ(ran_compiled(t, 0x02A4A0), ret == to_entry);
    EXPECT_TRUE(bank02_handovers(t).empty());
  }
}

// The buffer set-up's after-state: the clear, the three pre-filled areas,
// the gap it leaves, and boxes 0-12 from the box records, each with its
// frame style and attribute byte, later boxes over earlier ones.
TEST(Bank02Values, BufferSetUpAndBoxes) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0x029AFC, [] {
    for (uint32_t a = 0xBE66; a <= 0xDF25; ++a) wram(a) = (uint8_t)(a * 7 + 1);
  });
  std::vector<uint8_t> want(0xDF26 - 0xBE66);
  auto at = [&](uint32_t a) -> uint8_t& { return want[a - 0xBE66]; };
  for (uint32_t a = 0xD9E6; a <= 0xDBE5; ++a) at(a) = (uint8_t)(a * 7 + 1);
  for (uint32_t a = 0xD366; a <= 0xD6A5; a += 2) at(a + 1) = 0x02;
  for (uint32_t a = 0xD6A6; a <= 0xD9E5; a += 2) at(a + 1) = 0x20;
  uint32_t last = 0;
  for (int n = 0; n <= 12; ++n) {
    uint32_t rec = 0x16FE5A + 6 * n;
    int col = title_rom_at(rec), row = title_rom_at(rec + 1), w = title_rom_at(rec + 2), h = title_rom_at(rec + 3);
    uint16_t base = (uint16_t)(title_rom_at(rec + 4) | title_rom_at(rec + 5) << 8);
    int style = (n >= 7 && n <= 9) || n == 12 ? 9 : 0;
    uint8_t attr = n == 12 ? 0x20 : n >= 7 && n <= 9 ? 0x02 : 0x00;
    for (int y = 0; y < h; ++y) {
      int triple = y == 0 ? 0 : y == h - 1 ? 2 : 1;
      for (int x = 0; x < w; ++x) {
        int k = x == 0 ? 0 : x == w - 1 ? 2 : 1;
        uint32_t c = (uint16_t)(base + 0x40 * (row + y) + 2 * (col + x));
        at(c) = title_rom_at(0x029B99 + style + 3 * triple + k);
        at(c + 1) = attr;
        last = c;
      }
    }
  }
  for (uint32_t a = 0xBE66; a <= 0xDF25; ++a) ASSERT_EQ(t.wram[a], at(a)) << std::hex << a;
  EXPECT_EQ(t.end.A, 0x0020);
  EXPECT_EQ(t.end.X, last);
  EXPECT_EQ(t.end.Y, 0x0000);
  EXPECT_EQ(t.end.n | t.end.z, 0);
  EXPECT_EQ(t.wram[0x02], 0x20);
  EXPECT_EQ(word_of(t, 0x04), 0x0012);
  EXPECT_EQ(t.wram[0x28], 1);
  EXPECT_EQ(t.wram[0xEF59], 0);
  EXPECT_EQ(t.wram[0xEF56], title_rom_at(0x16FE5A + 6 * 12));
}

// The cell row: bits 7-6 of the record byte pick the tile row, the selector
// the destination; an odd accumulator high byte reads the record at $A000.
TEST(Bank02Values, CellRow) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t v, record, b;
  };
  for (const Case& c : {Case{2, 0x00, 0}, Case{2, 0x7F, 0}, Case{4, 0x80, 0}, Case{0, 0xFF, 0}, Case{1, 0x55, 1}}) {
    SCOPED_TRACE(testing::Message() << int(c.v) << " $" << std::hex << int(c.record) << " B=" << int(c.b));
    Sub f;
    f.b = c.b;
    Trace t = checked(0x029D92,
                      [&] {
                        wram(0x1816) = c.v;
                        uint32_t rec = (c.b & 1 ? 0xA000 : 0x2000) + 0x80 * c.v;
                        wram(rec) = c.record;
                        wram(rec ^ 0x8000) = (uint8_t)~c.record;  // the other half's byte is not read
                      },
                      f);
    int r = c.record >> 6;
    uint16_t dest = (uint16_t)(title_rom_at(0x16FED5 + 2 * c.v) | title_rom_at(0x16FED6 + 2 * c.v) << 8);
    for (int k = 0; k < 20; ++k) {
      EXPECT_EQ(t.wram[dest + 2 * k], title_rom_at(0x16FEF3 + 20 * r + k)) << k;
      EXPECT_EQ(t.wram[dest + 2 * k + 1], 0x00) << k;
    }
    EXPECT_EQ(t.end.Y, dest + 40);
    EXPECT_EQ(t.end.X, 20 * r + 20);
    EXPECT_EQ(t.end.c, c.v >> 7);
    EXPECT_EQ(t.wram[0x00], 0);
    EXPECT_EQ(word_of(t, 0x2A), 20 * r);
  }
}

// The attribute blocks: a record byte $80-$FF gives its block's twelve cells
// $04, $00-$7F gives $00; tile bytes and the records' other bytes stay.
TEST(Bank02Values, AttributeBlocks) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t w : {0, 3}) {
    SCOPED_TRACE(int(w));
    uint16_t src = (uint16_t)(title_rom_at(0x16FEE9 + 2 * w) | title_rom_at(0x16FEEA + 2 * w) << 8);
    uint16_t dst = (uint16_t)(title_rom_at(0x16FEDF + 2 * w) | title_rom_at(0x16FEE0 + 2 * w) << 8);
    std::vector<uint8_t> before;
    Trace t = checked(0x029EB5, [&] {
      dp(0x00) = w;
      for (int k = 0; k < 72; ++k) wram(src + 4 * k) = (uint8_t)(k * 37 + 11);
      before.assign(g_con.wram + dst, g_con.wram + dst + 0x6C0);
    });
    for (int k = 0; k < 72; ++k) {
      uint8_t attr = (uint8_t)(k * 37 + 11) & 0x80 ? 0x04 : 0x00;
      for (int j = 0; j < 24; ++j) {
        uint32_t a = dst + 24 * k + j;
        ASSERT_EQ(t.wram[a], j & 1 ? attr : before[24 * k + j]) << k << " " << j;
      }
    }
    EXPECT_EQ(t.end.Y, 0x000D);
    EXPECT_EQ(t.wram[0x07], 0);
    EXPECT_EQ(word_of(t, 0x00), (uint16_t)(src + 0x120));
    EXPECT_EQ(word_of(t, 0x02), (uint16_t)(dst + 0x6C0));
    EXPECT_EQ(word_of(t, 0x04), (uint16_t)(dst + 0x6CC));
  }
}

// The unit from $A200: the byte test's carry, the record copy across the
// bank's end, the counter's wrap, the cell pair with equal pointers and the
// four decimal digits with leading blanks (the tail jump into $8716's
// compiled entry, no hand-over).
TEST(Bank02Values, CellsUnit) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t v : {0x00, 0x01, 0x80}) {
    uint16_t x0 = 0;
    Trace t = checked(0x02A200, [&] {
      dp(0x04) = 2;
      wram(0xF2C1 + title_rom_at(0x02A1FD)) = v;
      x0 = g_state.X;
    });
    EXPECT_EQ(t.end.c, v != 0) << int(v);
    EXPECT_EQ(t.end.X, x0);
    EXPECT_EQ(t.end.A & 0xFF, v);
  }
  // Record 31 crosses into bank $17 at its fourth byte: $17:0000-$0002 is
  // the low work RAM mirror.
  for (uint8_t n : {0, 5, 31}) {
    SCOPED_TRACE(int(n));
    Trace t = checked(0x02A419, [&] { g_state.A = n; });
    for (int k = 0; k < 6; ++k) {
      uint32_t a = 0x16FF43 + 6 * n + k;
      uint8_t want = a > 0x16FFFF ? t.wram[a & 0xFFFF] : title_rom_at(a);
      EXPECT_EQ(t.wram[0xEF50 + k], want) << k;
    }
    EXPECT_EQ(t.end.A & 0xFF, n);
    EXPECT_EQ(t.end.X, 6 * n + 6);
    EXPECT_EQ(t.end.Y, 6);
  }
  {
    Trace t = checked(0x02A499, [] { wram16(0x30, 0xFFFF); });
    EXPECT_EQ(word_of(t, 0x30), 0x0000);
    EXPECT_EQ(t.end.z, 1);
  }
  {
    Trace t = checked(0x02A49F, [] {
      wram16(0x32, 0xC123);
      wram16(0x34, 0xC123);
      dp(0x36) = 0x5A;
      g_state.A = 0x42;
      g_state.Y = 0x0010;
    });
    EXPECT_EQ(bytes(t, 0xC133, 2), (std::vector<uint8_t>{0xFF, 0x5A}));
    EXPECT_EQ(t.end.Y, 0x0012);
    EXPECT_EQ(t.end.A & 0xFF, 0x5A);
  }
  struct Digits {
    uint16_t value;
    uint8_t codes[4];
  };
  const Digits rows[] = {{0, {0xFF, 0xFF, 0xFF, 0x80}},     {7, {0xFF, 0xFF, 0xFF, 0x87}},
                         {100, {0xFF, 0x81, 0x80, 0x80}},   {1005, {0x81, 0x80, 0x80, 0x85}},
                         {10000, {0xFF, 0xFF, 0xFF, 0x80}}, {65535, {0x85, 0x85, 0x83, 0x85}}};
  for (const Digits& r : rows) {
    SCOPED_TRACE(r.value);
    Trace t = checked(0x02A763, [&] {
      g_state.A = 0x0004;
      g_state.X = 0x0080;
      wram16(0x2084, r.value);  // $7E:2000 + A + X
    });
    EXPECT_EQ(bytes(t, 0x180C, 4), std::vector<uint8_t>(r.codes, r.codes + 4));
    EXPECT_EQ(word_of(t, 0x00), 0x0080);
    EXPECT_TRUE(bank02_handovers(t).empty());
    EXPECT_TRUE(ran_compiled(t, 0x028716));
    EXPECT_EQ(t.end.c, 1);
    EXPECT_EQ(t.end.z, r.codes[2] == 0xFF);
  }
}

namespace lockstep::sound {
int bank_02_9AFC(CpuState* cpu);
int bank_02_A499(CpuState* cpu);
}  // namespace lockstep::sound

// The units' alias wrappers: M = 1, X = 0 runs the compiled entry, M = 1,
// X = 1 the floor; a yield prints the leak line and stops.
TEST(Bank02Cells, AliasWrappers) {
  ASSERT_TRUE(select_module("main"));
  auto enter = [](uint8_t x) {
    console_reset(title_rom());
    Sub f;
    f.seed = 93;
    sub_state(f);
    g_state.x = x;
    if (x) g_state.X &= 0xFF, g_state.Y &= 0xFF;
    enter_as_jsr_from_bank0();
    g_state.PB = 0x02;
  };
  for (uint8_t x : {0, 1}) {
    enter(x);
    EXPECT_EQ(lockstep::sound::bank_02_A499(&g_state), 0) << int(x);
    EXPECT_EQ(g_con.compiled_pcs.empty(), x == 1);
  }
  expect_forced_yield_stops([&] { enter(0); }, lockstep::sound::bank_02_9AFC, "bank_02_9AFC", 40);
}
