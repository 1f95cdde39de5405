// The map scrolling and mode-7 set-up of bank 0, $00:F03F-$F80B, recompiled
// from the synthetic title image with the title's configuration, and the
// test console's mode-7 multiplier that its table build reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "field_lockstep.h"

using namespace lockstep;

// M7A and M7B take their low byte from the shared latch (the byte written
// before, to any of $211B-$2120); $2134-$2136 read the signed product of
// M7A and M7B's high byte at the moment of the read, a word at $2135 its
// bytes 1 and 2.
TEST(Mode7Multiplier, SignedProductThroughTheLatch) {
  console_reset(title_rom());
  struct Case {
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    int32_t product;
  } cases[] = {
      {{{0x211B, 0x34}, {0x211B, 0x12}, {0x211C, 0x00}, {0x211C, 0xFE}}, 0x1234 * -2},
      {{{0x211B, 100}, {0x211B, 0x00}, {0x211C, 8}, {0x211C, 8}}, 800},
      {{{0x211B, 0xFF}, {0x211B, 0x7F}, {0x211C, 0x80}, {0x211C, 0x7F}}, 0x7FFF * 0x7F},
      {{{0x211B, 0x00}, {0x211B, 0x80}, {0x211C, 0x80}, {0x211C, 0x80}}, -0x8000 * -0x80},
      // the latch holds M7C's byte: M7A = $40 x 256 + $05
      {{{0x211D, 0x05}, {0x211B, 0x40}, {0x211C, 0x00}, {0x211C, 0x02}}, 0x4005 * 2},
      // M7B's low byte plays no part
      {{{0x211B, 0x01}, {0x211B, 0x00}, {0x211C, 0xFF}, {0x211C, 0x01}}, 1},
  };
  for (const Case& c : cases) {
    for (auto [reg, v] : c.writes) console_poke(reg, v);
    uint32_t p = (uint32_t)c.product & 0xFFFFFF;
    EXPECT_EQ(console_peek(0x2134), (uint8_t)p);
    EXPECT_EQ(console_peek(0x2135), (uint8_t)(p >> 8));
    EXPECT_EQ(console_peek(0x2136), (uint8_t)(p >> 16));
    EXPECT_EQ(console_peek(0x802136), (uint8_t)(p >> 16)) << "mirror bank";
    EXPECT_EQ(paced_read16(&g_state, 0x00, 0x2135), (uint16_t)(p >> 8));
    EXPECT_EQ(console_peek(0x7E2135), g_con.wram[0x2135]) << "work RAM, not the register";
  }
}

namespace {

uint8_t& dp(uint8_t n) { return field_dp(n); }
uint8_t& wram(uint32_t a) { return g_con.wram[a]; }
uint16_t word_at(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }

// The calling state: the common field state with the map header's half
// bits drawn.
void scroll_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 7);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 7); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  wram(0x0FE5) = (uint8_t)r();
  wram(0x1701) = (uint8_t)(r() % 3 == 0 ? r() % 3 : 0);
  // With DB = $7E the scroll rule tables and the world maps' row masks are
  // read from work RAM: the same bytes stand there.
  if (f.db == 0x7E)
    for (auto [lo, hi] : {std::pair<uint32_t, uint32_t>{0xF371, 0xF384}, {0xFC2F, 0xFC31}})
      for (uint32_t a = lo; a <= hi; ++a) wram(a) = title_rom_at(a);
}

// What the callers pass in A: a flag or object number; the skip's cursor.
void scroll_inputs(uint32_t target, std::mt19937& r) {
  static const uint8_t numbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 0x56, 0xFE, 0xFF};
  uint8_t a = (r() % 2) ? numbers[r() % 12] : (uint8_t)r();
  g_state.A = (uint16_t)((g_state.A & 0xFF00) | a);
  if (target == 0xF6E9) {  // as the world-map entry sequences leave it
    uint8_t kind = (uint8_t)(r() % 3);
    wram(0x1700) = kind;
    wram(0x06FA) = kind == 2 ? 2 : 0;
    dp(0xAB) = 0;
  }
  if (target == 0xF0F0) {
    dp(0xBC) = (uint8_t)(2 + r() % 40);
    dp(0xBD) = 0;
  }
}

Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00, uint8_t b = 0) {
  return checked_field_run(scroll_state, target, set, db, 0x0600, b);
}

const std::vector<uint32_t>& entries() {
  static const std::vector<uint32_t> e = unit_entries("bank00_scroll");
  return e;
}

// The script number $DF63 was entered with (-1: none ran).
int script_run(const Trace& t) {
  for (const Boundary& b : t.boundaries)
    if (b.pc == 0x00DF63) return (uint8_t)b.A;
  return -1;
}

void set_flag(uint8_t n, bool on) {
  uint8_t& b = wram(0x1280 + (n >> 3));
  b = (uint8_t)(on ? b | 1 << (n & 7) : b & ~(1 << (n & 7)));
}

}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB $00
// and $7E, D $0600 and $0601, the accumulator's high byte 0 and 1.
TEST(FieldScrollUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(entries(), {CallKind::Jsr, CallKind::JsrDispatch},
                             field_runner_with(scroll_state, scroll_inputs), [](uint32_t, uint8_t) { return false; });
}

// A yield forced at every deadline test and a hand-over forced at every
// guard step of one pass (every step of $F03F, $F3AB and $F4D7; the first
// 96 of the others, then 12 spread over the rest).
TEST(FieldScrollUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(entries(), CallKind::Jsr, field_runner_with(scroll_state, scroll_inputs),
                           [](uint32_t target, uint64_t total) {
                             bool every = target == 0xF03F || target == 0xF3AB || target == 0xF4D7;
                             return every ? forced_picks(total, total, 0) : forced_picks(total, 96, 12);
                           });
}

// The flag routines' edge values, as one table.
TEST(FieldScrollValues, FlagBits) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t target;
    uint8_t n, fe5, v1701, b, db;
    uint32_t byte;       // the flag's byte (24-bit)
    uint8_t before, after;
    uint32_t passes;     // loop passes (the DEY counted)
    uint32_t dey;
  };
  const Case cases[] = {
      {0xF133, 255, 0, 0, 0, 0x00, 0x00129F, 0x00, 0x80, 7, 0xF13E},
      {0xF0FF, 255, 0, 0, 0, 0x00, 0x00129F, 0xFF, 0x7F, 7, 0xF10B},
      {0xF133, 0, 0, 0, 0, 0x00, 0x001280, 0x00, 0x01, 0, 0xF13E},
      {0xF0FF, 0, 0, 0, 0, 0x00, 0x001280, 0xFF, 0xFE, 0, 0xF10B},
      {0xF14B, 9, 0x80, 0, 0, 0x00, 0x001301, 0x00, 0x02, 1, 0xF156},
      {0xF14B, 9, 0x7F, 0, 0, 0x00, 0x0012E1, 0x00, 0x02, 1, 0xF156},
      {0xF14B, 9, 0x7F, 1, 0, 0x00, 0x001301, 0x00, 0x02, 1, 0xF156},
      {0xF118, 9, 0x80, 0, 0, 0x00, 0x001301, 0xFF, 0xFD, 1, 0xF124},
      {0xF133, 3, 0, 0, 0x01, 0x00, 0x001280, 0x5A, 0x5A, 259, 0xF13E},  // B = $01: unchanged
      {0xF0FF, 3, 0, 0, 0x01, 0x00, 0x001280, 0x5A, 0x5A, 259, 0xF10B},
      {0xF133, 12, 0, 0, 0, 0x7F, 0x7F1281, 0x00, 0x10, 4, 0xF13E},     // through DB
      {0xF14B, 12, 0, 0, 0, 0x7F, 0x0012E1, 0x00, 0x10, 4, 0xF156},     // bank $00 whatever DB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.target << " n=" << std::dec << int(c.n) << " B=" << int(c.b)
                                    << " DB=" << int(c.db));
    uint32_t at = (c.byte >> 16) == 0x7F ? 0x10000 + (c.byte & 0xFFFF) : c.byte;
    Trace t = checked(c.target, [&] {
      g_state.A = (uint16_t)(c.b << 8 | c.n);
      uint32_t db = c.db == 0x7F ? 0x10000 : 0;  // the half is read through DB
      wram(db + 0x0FE5) = c.fe5;
      wram(db + 0x1701) = c.v1701;
      wram(at) = c.before;
    }, c.db, c.b);
    EXPECT_EQ(t.wram[at], c.after);
    EXPECT_EQ(entered(t, c.dey), c.passes);
    EXPECT_EQ(t.end.Y, 0);
    EXPECT_EQ(t.end.c, 1);
    EXPECT_EQ((uint8_t)t.end.A, c.after);
    EXPECT_EQ(t.end.A >> 8, c.b);
  }
  // The test: 1 with the carry clear on a set flag, and N and Z from X; 0
  // with B = $01 (the bit count runs past 255).
  struct Test {
    uint8_t n, b;
    bool on;
    uint16_t x;
    uint8_t a;
  } tests[] = {{255, 0, true, 0x0000, 1}, {255, 0, false, 0x8000, 0}, {3, 1, true, 0x1234, 0}, {0, 0, true, 0x0001, 1}};
  for (const Test& c : tests) {
    SCOPED_TRACE(testing::Message() << "test " << int(c.n) << " B=" << int(c.b));
    Trace t = checked(0xF165, [&] {
      g_state.A = (uint16_t)(c.b << 8 | c.n);
      g_state.X = c.x;
      set_flag(c.n, c.on);
    }, 0x00, c.b);
    EXPECT_EQ((uint8_t)t.end.A, c.a);
    EXPECT_EQ(t.end.c, 0);
    EXPECT_EQ(t.end.v, 0);
    EXPECT_EQ(t.end.X, c.x);
    EXPECT_EQ(t.end.z, c.x == 0);
    EXPECT_EQ(t.end.n, c.x >> 15);
    EXPECT_EQ(word_at(t, 0x063D), c.n >> 3);
  }
}

// The object script choice: alternatives, negated conditions, the fallback,
// the tail copy and the half, as one table.
TEST(FieldScrollValues, ObjectScriptChoice) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t object, fe5, v1701;
    std::vector<std::pair<uint8_t, bool>> flags;
    int script;      // the script run (-1: none)
    uint32_t tests;  // flag tests made
    std::vector<uint8_t> tail;  // $0A49 on
  };
  const Case cases[] = {
      {0, 0, 0, {}, 0x21, 0, {0x22}},
      {1, 0, 0, {{7, true}}, 0x0C, 1, {0x0D}},
      {1, 0, 0, {{7, false}}, 0x0D, 1, {0x0D}},
      {2, 0, 0, {{7, false}, {9, false}}, 0x0C, 2, {0x0E, 0x31, 0x32, 0x33}},
      {2, 0, 0, {{7, true}, {9, false}}, 0x0E, 1, {0x0E, 0x31, 0x32, 0x33}},
      {2, 0, 0, {{7, false}, {9, true}}, 0x0E, 2, {0x0E, 0x31, 0x32, 0x33}},
      {3, 0, 0, {{3, true}, {0xFE, true}}, 0x11, 2, {0x23}},
      {3, 0, 0, {{3, true}, {0xFE, false}}, 0x23, 2, {0x23}},
      {3, 0, 0, {{3, false}}, 0x10, 1, {0x23}},
      {5, 0x00, 0, {{0x10, true}}, 0x15, 1, {0x16}},
      {5, 0x00, 2, {{0x11, false}}, 0x25, 1, {0x26}},
      {5, 0x80, 0, {{0x11, true}}, 0x26, 1, {0x26}},
      {6, 0, 0, {}, -1, 0, {0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "object " << int(c.object) << " $0FE5=" << std::hex << int(c.fe5) << " $1701="
                                    << int(c.v1701));
    Trace t = checked(0xF03F, [&] {
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | c.object);
      wram(0x0FE5) = c.fe5;
      wram(0x1701) = c.v1701;
      for (const auto& f : c.flags) set_flag(f.first, f.second);
      dp(0xB1) = 0x55;
      dp(0xAB) = 0x03;
    });
    EXPECT_EQ(script_run(t), c.script);
    EXPECT_EQ(entered(t, 0xF165), c.tests);
    for (size_t k = 0; k < c.tail.size(); ++k) EXPECT_EQ(t.wram[0x0A49 + k], c.tail[k]) << k;
    EXPECT_EQ(t.wram[0x06B1], 0);
    EXPECT_EQ(t.wram[0x06AB], 0);
    bool second = (c.fe5 & 0x80) || c.v1701;
    uint32_t bounds = 0x139800 + 2 * c.object + (second ? 0x200 : 0);
    EXPECT_TRUE(read_of(t, bounds)) << std::hex << bounds;
    EXPECT_TRUE(read_of(t, bounds + 2));
    uint16_t end = (uint16_t)(title_rom_at(bounds + 2) | title_rom_at(bounds + 3) << 8);
    EXPECT_EQ(word_at(t, 0x0640), end);
    EXPECT_EQ(title_rom_at(0x139C00 + word_at(t, 0x0A69) - 1), 0xFF) << "T follows the last $FF";
  }
  // A list whose last $FF is followed only by its script number copies
  // nothing: $0A69 = E - 1.
  Trace t = checked(0xF03F, [] {
    g_state.A = 4;
    wram(0x0FE5) = 0;
    wram(0x1701) = 0;
    wram(0x0A49) = 0xEE;
  });
  uint16_t end = (uint16_t)(title_rom_at(0x13980A) | title_rom_at(0x13980B) << 8);
  EXPECT_EQ(word_at(t, 0x0A69), end - 1);
  EXPECT_EQ(t.wram[0x0A49], 0xEE);
  // The skip from a $FF byte stops at the next $FF after it.
  uint16_t list1 = (uint16_t)(title_rom_at(0x139802) | title_rom_at(0x139803) << 8);
  Trace s = checked(0xF0F0, [&] {
    dp(0xBC) = (uint8_t)(list1 - 3);  // list 0's first byte, a $FF
    dp(0xBD) = (uint8_t)((list1 - 3) >> 8);
  });
  EXPECT_EQ(title_rom_at(0x139C00 + list1 - 3), 0xFF);
  EXPECT_EQ(word_at(s, 0x06BC), list1 + 3) << "past list 1's $FF";
  EXPECT_EQ(s.end.X, list1 + 3);
  EXPECT_EQ((uint8_t)s.end.A, 0xFF);
}

// The mode-7 line tables through the console's multiplier: with DB = $00
// the build hands over at $F1AC and the floor runs it (calling $F290's
// compiled entry); with DB = $7E every instruction runs natively.
TEST(FieldScrollValues, Mode7LineTables) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0xF1AA, [] {
    for (uint32_t a = 0x10000; a < 0x14400; ++a) wram(a) = 0xA5;
  });
  EXPECT_EQ(t.handovers, std::vector<uint32_t>{0x00F1AC});
  EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x00F290u), 32);
  for (int table = 0; table < 2; ++table)
    for (int r = 0; r <= 16; ++r)
      for (int i = 0; i < 240; ++i) {
        uint8_t b = title_rom_at((table ? 0x14F4AE : 0x14F3CE) + i);
        uint16_t want = r < 16 ? (uint16_t)(0x0100 + 8 * ((b * 8 * r) >> 8)) : (uint16_t)(0x0100 + 4 * b);
        ASSERT_EQ(word_at(t, 0x10000 + table * 0x2200 + r * 0x200 + 2 * i), want)
            << "table " << table << " row " << r << " line " << i;
      }
  for (int table = 0; table < 2; ++table)
    for (int r = 0; r <= 16; ++r)
      for (int k = 0x1E0; k < 0x200; ++k) ASSERT_EQ(t.wram[0x10000 + table * 0x2200 + r * 0x200 + k], 0xA5);
  for (uint32_t a = 0x143E0; a < 0x14400; ++a) ASSERT_EQ(t.wram[a], 0xA5);
  // The Part's named values.
  EXPECT_EQ(word_at(t, 0x10000 + 0x200 * 1 + 2 * 1), 0x0118);   // b = 100, row 1
  EXPECT_EQ(word_at(t, 0x10000 + 0x200 * 4 + 2 * 4), 0x0120);   // b = 33, row 4
  EXPECT_EQ(word_at(t, 0x10000 + 0x200 * 8 + 2 * 8), 0x02F8);   // b = 255, row 8
  EXPECT_EQ(word_at(t, 0x10000 + 0x200 * 15 + 2 * 15), 0x04B8); // b = 255, row 15
  EXPECT_EQ(word_at(t, 0x12200 + 0x200 * 16), 0x0104);          // b = 1, row 16
  uint8_t b239 = title_rom_at(0x14F4AE + 239);
  EXPECT_EQ(t.end.X, 0x21E0);
  EXPECT_EQ(t.end.Y, 0x00F0);
  EXPECT_EQ(word_at(t, 0x063D), 0x00F0);
  EXPECT_EQ(t.wram[0x0640], 0x80);
  EXPECT_EQ(word_at(t, 0x0643), 0x2000);
  EXPECT_EQ(t.wram[0x0606], b239 >> 6);
  EXPECT_EQ((uint8_t)t.end.A, (b239 >> 6) + 1);
  EXPECT_EQ(g_con.m7a, 0x0000 | title_rom_at(0x14F4AE + 239));
  EXPECT_EQ(g_con.m7b, 0x7878);
  std::vector<uint8_t> bg = writes_to(t, 0x2105);
  EXPECT_EQ(bg, std::vector<uint8_t>{0x00});
  // A second call writes the same tables.
  Trace again = checked(0xF1AA, [&] { std::copy(t.wram.begin(), t.wram.end(), g_con.wram); });
  EXPECT_TRUE(std::equal(again.wram.begin() + 0x10000, again.wram.begin() + 0x14400, t.wram.begin() + 0x10000));
  // Under DB = $7E the same code runs natively to its RTS (the register
  // addresses being work RAM there).
  Trace n = checked(0xF1AA, [] {}, 0x7E);
  EXPECT_TRUE(n.handovers.empty());
  EXPECT_NE(std::find(n.compiled_pcs.begin(), n.compiled_pcs.end(), 0x00F28Fu), n.compiled_pcs.end());
}

// The metatile tables at map entry: the byte-form parts from any bank (DB
// $00 afterwards; a source past $FFFF wraps in its bank; one in the I/O
// window hands over at the read), and the grid fill.
TEST(FieldScrollValues, MetatileTables) {
  ASSERT_TRUE(select_module("main"));
  for (uint16_t y : {0x8000, 0x8200, 0x8400, 0xFF00}) {
    SCOPED_TRACE(testing::Message() << "Y=$" << std::hex << y);
    Trace t = checked(0xF385, [&] {
      g_state.A = 0x14;
      g_state.Y = y;
    }, 0x7E);
    for (int k = 0; k < 0x200; ++k) {
      uint16_t off = (uint16_t)(y + k);
      uint8_t want = off >= 0x8000 ? title_rom_at(0x140000 + off) : t.wram[off];  // $14:0000-$1FFF: low work RAM
      ASSERT_EQ(t.wram[0x14800 + k], want) << k;
    }
    EXPECT_EQ(t.end.DB, 0x00);
    EXPECT_EQ((uint8_t)t.end.A, 0);
    EXPECT_EQ(t.end.X, 0x0200);
    EXPECT_EQ(t.end.Y, (uint16_t)(y + 0x200));
    EXPECT_TRUE(t.end.z && !t.end.n && t.end.c);
    EXPECT_TRUE(handovers_between(t, 0xF385, 0xF39C).empty());
  }
  Trace io = checked(0xF385, [] {
    g_state.A = 0x00;
    g_state.Y = 0x1F80;
  });
  EXPECT_EQ(io.handovers, std::vector<uint32_t>{0x00F38A});
  EXPECT_EQ(io.end.DB, 0x00);
  for (uint8_t v : {0x05, 0x93}) {
    Trace t = checked(0xF39D, [&] { g_state.A = (uint16_t)(0x4200 | v); }, 0x00, 0x42);
    for (uint32_t k = 0; k < 0x4000; ++k) ASSERT_EQ(t.wram[0x15C71 + k], v) << k;
    EXPECT_EQ(t.end.A, 0x4200 | v);
    EXPECT_EQ(t.end.X, 0x4000);
    EXPECT_TRUE(t.end.z && !t.end.n && t.end.c);
  }
}

namespace lockstep::sound {
int bank_00_F17F(CpuState* cpu);
}

namespace {
// $F17F's alias wrapper called as a JSR from bank 0 would call it.
void wrapper_caller() {
  console_reset(title_rom());
  Field f{0x00, 0x0600, 0x00, 77};
  scroll_state(f);
  g_state.A = 0x0029;
  g_con.wram[0x1FE0] = 0xFE;
  g_con.wram[0x1FDF] = 0xFF;
  g_state.S = 0x1FDE;
  g_state.PB = 0x00;
  g_state.host_return_valid = 2;
}
}  // namespace

// The unit's alias wrappers: a yield at any instruction of the routine, or a
// SKIP_n (here an RTS that pulls from a compiled caller's entry S), prints the
// leak line and aborts.
TEST(FieldScrollUnit, AliasWrapperYieldsAndSkipLeaks) {
  for (uint64_t n : {1u, 2u, 5u, 9u}) {
    SCOPED_TRACE(n);
    expect_forced_yield_stops(wrapper_caller, lockstep::sound::bank_00_F17F, "bank_00_F17F", n);
  }
  wrapper_caller();
  EXPECT_EQ(lockstep::sound::bank_00_F17F(&g_state), 0);
  EXPECT_EQ(g_state.S, 0x1FE0);
  EXPECT_EQ(g_con.wram[0x063D], 0x29 >> 3);
  // The RTS at $F18B pulls from the caller's entry S.
  expect_leak_past_alias_stops(wrapper_caller, lockstep::sound::bank_00_F17F, "bank_00_F17F", 0x00F18B, 0x1F6F,
                               false);
}

// The second background's scroll, as one table: the cases that write
// nothing, the ratio rule by mode and factor, the drift rule stepped or not.
TEST(FieldScrollValues, SecondBackgroundScroll) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t kind, c9, fe4, t7a;
    uint16_t x, y, dx, dy;                 // dp $5A, $5C, $66, $68 before
    int32_t bg_x, bg_y, drift_x, drift_y;  // after (-1: unchanged)
  };
  auto step = [](uint32_t a) { return (int32_t)(title_rom_at(a) | title_rom_at(a + 1) << 8); };
  const Case cases[] = {
      {0, 0, 0x46, 0, 0x0123, 0x0456, 0, 0, -1, -1, -1, -1},
      {2, 0, 0x46, 0, 0x0123, 0x0456, 0, 0, -1, -1, -1, -1},
      {4, 0, 0x46, 0, 0x0123, 0x0456, 0, 0, -1, -1, -1, -1},
      {3, 1, 0x46, 0, 0x0123, 0x0456, 0, 0, -1, -1, -1, -1},
      {3, 0, 0x3F, 0, 0x0123, 0x0456, 0, 0, -1, -1, -1, -1},
      {3, 0, 0x46, 0, 0x0123, 0x0456, 0, 0, 0x0091, 0x022B, -1, -1},
      {3, 0, 0xC4, 0, 0x8001, 0x0456, 0, 0, 0x0002, 0x0000, -1, -1},
      {3, 0, 0x82, 0, 0x0123, 0x0456, 0, 0, 0x0000, 0x0456, -1, -1},
      {3, 0, 0x84, 0, 0x0123, 0x0456, 0, 0, 0x0123, 0x0000, -1, -1},
      {3, 0, 0xC6, 0, 0xC123, 0x8456, 0, 0, 0x8246, 0x08AC, -1, -1},
      // drift, s = 1, d = 1: mask $F372 ($01); dp $7A = 1 keeps the offsets
      {3, 0, 0x50, 1, 0x0100, 0x0200, 0x0010, 0x0020, 0x0110, 0x0220, 0x0010, 0x0020},
      {3, 0, 0x50, 2, 0x0100, 0x0200, 0x0010, 0x0020, -2, -2, 0x0010 + step(0xF377), 0x0020 + step(0xF37F)},
      // right after the screen set-up: one step (s = 3: mask $00)
      {3, 0, 0xF0, 0, 0x0100, 0x0200, 0, 0, -2, -2, step(0xF37B), step(0xF383)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " $0FE4=$" << std::hex << int(c.fe4) << " $7A="
                                    << int(c.t7a));
    std::vector<uint8_t> before;
    uint16_t a_in = 0;
    Trace t = checked(0xF2AB, [&] {
      wram(0x1700) = c.kind;
      dp(0xC9) = c.c9;
      wram(0x0FE4) = c.fe4;
      dp(0x7A) = c.t7a;
      auto put = [](uint8_t n, uint16_t v) { dp(n) = (uint8_t)v; dp((uint8_t)(n + 1)) = (uint8_t)(v >> 8); };
      put(0x5A, c.x);
      put(0x5C, c.y);
      put(0x66, c.dx);
      put(0x68, c.dy);
      before.assign(g_con.wram + 0x065E, g_con.wram + 0x066A);
      a_in = g_state.A;
    }, 0x00, 0x00);
    auto at = [&](uint8_t n) { return (int32_t)word_at(t, 0x0600 + n); };
    auto old = [&](uint8_t n) { return (int32_t)(before[n - 0x5E] | before[n - 0x5E + 1] << 8); };
    int32_t dx = c.drift_x < 0 ? old(0x66) : (c.drift_x & 0xFFFF), dy = c.drift_y < 0 ? old(0x68) : (c.drift_y & 0xFFFF);
    EXPECT_EQ(at(0x66), dx);
    EXPECT_EQ(at(0x68), dy);
    EXPECT_EQ(at(0x5E), c.bg_x == -1 ? old(0x5E) : c.bg_x == -2 ? (c.x + dx) & 0xFFFF : c.bg_x);
    EXPECT_EQ(at(0x60), c.bg_y == -1 ? old(0x60) : c.bg_y == -2 ? (c.y + dy) & 0xFFFF : c.bg_y);
    if ((c.fe4 & 0x06) == 0 && c.bg_x != -1) EXPECT_EQ(t.end.A, 0x0000);
    if ((c.fe4 & 0x06) != 0 && c.bg_x != -1) EXPECT_EQ(t.end.A, (a_in & 0xFF00) | (c.fe4 & 0x06));
    EXPECT_EQ(t.end.m, 1);
  }
}

// The row builder and the row addresses of both layers, as tables.
TEST(FieldScrollValues, EdgeRowsAndAddresses) {
  ASSERT_TRUE(select_module("main"));
  struct Addr {
    uint8_t c, r;
    uint16_t a99, a9b, a9d, a9f;
    uint8_t n95, n97, c43;
  } first[] = {
      {0x00, 0x00, 0x1800, 0x1C00, 0x1820, 0x1C20, 0x40, 0x00, 0x00},
      {0x13, 0x25, 0x1D46, 0x1940, 0x1D66, 0x1960, 0x34, 0x0C, 0x26},
      {0xFE, 0x0B, 0x1EDC, 0x1AC0, 0x1EFC, 0x1AE0, 0x08, 0x38, 0x3C},
      {0x0F, 0x00, 0x181E, 0x1C00, 0x183E, 0x1C20, 0x04, 0x3C, 0x1E},
      {0x33, 0x15, 0x1D46, 0x1940, 0x1D66, 0x1960, 0x34, 0x0C, 0x26},  // c + 32, r + 16
  };
  for (const Addr& c : first) {
    SCOPED_TRACE(testing::Message() << "first layer c=$" << std::hex << int(c.c) << " r=$" << int(c.r));
    Trace t = checked(0xF627, [&] {
      dp(0x43) = c.c;
      dp(0x44) = c.r;
      dp(0x94) = 0xFF;
    });
    EXPECT_EQ(word_at(t, 0x0699), c.a99);
    EXPECT_EQ(word_at(t, 0x069B), c.a9b);
    EXPECT_EQ(word_at(t, 0x069D), c.a9d);
    EXPECT_EQ(word_at(t, 0x069F), c.a9f);
    EXPECT_EQ(word_at(t, 0x0695), c.n95);
    EXPECT_EQ(word_at(t, 0x0697), c.n97);
    EXPECT_EQ(t.wram[0x0643], c.c43);
    EXPECT_EQ(t.wram[0x0694], 0x00) << "the count wraps";
  }
  struct Addr2 {
    uint8_t c, r;
    uint16_t a99, a9d;
    uint8_t c43;
  } second[] = {{31, 31, 0x3FDE, 0x3FFE, 0x3E}, {16, 0, 0x3400, 0x3420, 0x20}, {0x25, 3, 0x30CA, 0x30EA, 0x0A},
                {5, 3, 0x30CA, 0x30EA, 0x0A},    {0, 0x10, 0x3800, 0x3820, 0x00}};
  for (const Addr2& c : second) {
    SCOPED_TRACE(testing::Message() << "second layer c=$" << std::hex << int(c.c) << " r=$" << int(c.r));
    uint8_t count = 0;
    Trace t = checked(0xF69A, [&] {
      dp(0x43) = c.c;
      dp(0x44) = c.r;
      count = dp(0x94);
    });
    EXPECT_EQ(word_at(t, 0x0699), c.a99);
    EXPECT_EQ(word_at(t, 0x069D), c.a9d);
    EXPECT_EQ(t.wram[0x0643], c.c43);
    EXPECT_EQ(t.wram[0x0694], (uint8_t)(count + 1));
  }
  // The row builder: columns $F8-$FF then $00-$07 of the same grid row;
  // metatile $80 reads metatile 0's top-right word; B ends 0.
  Trace t = checked(0xF5E7, [] {
    dp(0x3D) = 0xF8;
    dp(0x3E) = 0x05;
    for (int i = 0; i < 16; ++i) wram(0x15C71 + 5 * 256 + ((0xF8 + i) & 0xFF)) = (uint8_t)(i == 3 ? 0x80 : i * 5);
  }, 0x00, 0x37);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    uint32_t m = i == 3 ? 0x80 : i * 5;
    for (int k = 0; k < 4; ++k) {
      uint16_t want = word_at(t, 0x14800 + 0x100 * k + 2 * m);
      uint16_t at = (uint16_t)((k < 2 ? 0x0ADB : 0x0B1B) + 4 * i + 2 * (k & 1));
      EXPECT_EQ(word_at(t, at), want) << k;
    }
  }
  EXPECT_EQ(word_at(t, 0x0ADB + 12), word_at(t, 0x14900)) << "metatile $80 = metatile 0's top-right";
  EXPECT_EQ(t.wram[0x063D], 0x08);
  EXPECT_EQ(t.wram[0x063E], 0x05);
  EXPECT_EQ(t.end.A, 0x0000);
  EXPECT_EQ(t.end.Y, 0x0040);
}

// The world map's whole-screen upload: natively through the scroll, the 64
// row decodes and the first pass's buffer, then it hands over at its first
// VMAIN store; the transfers' registers in order; the scroll from the
// position.
TEST(FieldScrollValues, WorldMapUploadAtEntry) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t x, y;
    uint16_t scroll_x, scroll_y;
    bool second_pieces;
  } cases[] = {{0x00, 0x00, 0x0790, 0x0790, true}, {0x1F, 0x40, 0x0180, 0x0390, false}, {0x5E, 0x07, 0x0570, 0x0000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x=$" << std::hex << int(c.x) << " y=$" << int(c.y));
    Trace t = checked(0xF6E9, [&] {
      wram(0x1706) = c.x;
      wram(0x1707) = c.y;
      wram(0x1708) = 0xFF;  // the high byte of the word read at $1707
      wram(0x06FA) = 0;
      wram(0x1700) = 0;
      dp(0xAB) = 0;
    });
    std::vector<uint32_t> own = handovers_between(t, 0xF6E9, 0xF80B);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(t.handovers.front(), own.front());
    uint32_t bail = own.front();
    EXPECT_EQ(title_rom_at(bail), 0x9C) << "the STZ $2115";
    EXPECT_EQ(entered(t, 0xFA98), 64u);
    for (const Boundary& b : t.boundaries) {
      if (b.pc == bail) break;
      if ((b.pc >> 16) == 0 && b.pc >= 0xF6E9 && b.pc <= 0xF80B)
        ASSERT_NE(std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), b.pc), t.compiled_pcs.end());
    }
    EXPECT_EQ(word_at(t, 0x065A), c.scroll_x);
    EXPECT_EQ(word_at(t, 0x065C), c.scroll_y);
    std::vector<uint8_t> mdmaen = writes_to(t, 0x420B);
    size_t starts = (size_t)std::count(mdmaen.begin(), mdmaen.end(), 0x01);
    EXPECT_EQ(starts, c.second_pieces ? 256u : 128u);
    EXPECT_EQ(writes_to(t, 0x2115).size(), 64u);
    uint8_t col = (uint8_t)((c.x - 0x1F) & 0x3F);
    EXPECT_EQ(t.wram[0x0699], 2 * col);
    EXPECT_EQ(t.wram[0x0697], 2 * col);
    EXPECT_EQ(t.wram[0x0695], 0x80 - 2 * col);
    EXPECT_EQ(t.wram[0x0607], 0);
    EXPECT_EQ(t.end.Y, 0x0080);
    EXPECT_EQ(t.wram[0x070A], (uint8_t)(c.y + 64));
  }
  // With DB = $7E the register addresses are work RAM and the whole routine
  // runs natively (x = $1F: column 0, no second pieces).
  Trace n = checked(0xF6E9, [] {
    wram(0x1706) = 0x1F;
    wram(0x1707) = 0x40;
    wram(0x1708) = 0xFF;
    wram(0x06FA) = 0;
    wram(0x1700) = 0;
    dp(0xAB) = 0;
  }, 0x7E);
  EXPECT_TRUE(handovers_between(n, 0xF6E9, 0xF80B).empty());
  EXPECT_EQ(word_at(n, 0x0697), 0);
}

namespace {
struct Edge {
  uint16_t n95, n97, a99, a9b, a9d, a9f;
};
Edge edge_of(const Trace& t) {
  return {word_at(t, 0x0695), word_at(t, 0x0697), word_at(t, 0x0699),
          word_at(t, 0x069B), word_at(t, 0x069D), word_at(t, 0x069F)};
}
}  // namespace

// The world map's edge after a step: the row or column by the step code's
// bits, the strips from the grid and the byte-form parts, the addresses.
TEST(FieldScrollValues, WorldMapEdges) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t ab, x, y;
    bool row;
    uint8_t line;  // the grid row of a row edge, the grid column of a column edge
  } cases[] = {
      {3, 40, 10, true, 43},    // y = 10 down: grid row 43
      {1, 40, 10, true, 42},    // up: grid row 42
      {2, 230, 50, false, 7},   // x + 33 - 256
      {4, 10, 50, false, 235},  // x - 31 + 256
      {2, 31, 31, false, 64},   // start row 0: one piece
      {7, 31, 20, true, 53},    // bits 0-1 = 11: down; start column 0
      {6, 100, 50, false, 133}, // 10: right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dp $AB=" << int(c.ab) << " x=" << int(c.x) << " y=" << int(c.y));
    uint8_t count = 0;
    Trace t = checked(0xF3AB, [&] {
      dp(0xAB) = c.ab;
      wram(0x1706) = c.x;
      wram(0x1707) = c.y;
      count = dp(0x94);
    });
    uint8_t s = (uint8_t)((c.row ? c.x - 31 : c.y - 31) & 63);
    for (int i = 0; i < 64; ++i) {
      uint32_t cell = c.row ? 0x15C71 + c.line * 256 + ((c.x - 31 + i) & 0xFF)
                            : 0x15C71 + ((c.y - 31 + i) & 63) * 256 + c.line;
      uint8_t m = t.wram[cell];
      uint8_t tl = t.wram[0x14800 + m], tr = t.wram[0x14880 + m], bl = t.wram[0x14900 + m], br = t.wram[0x14980 + m];
      ASSERT_EQ(t.wram[0x0ADB + 2 * i], tl) << i;
      ASSERT_EQ(t.wram[0x0ADC + 2 * i], c.row ? tr : bl) << i;
      ASSERT_EQ(t.wram[0x0B5B + 2 * i], c.row ? bl : tr) << i;
      ASSERT_EQ(t.wram[0x0B5C + 2 * i], br) << i;
    }
    Edge e = edge_of(t);
    EXPECT_EQ(e.n95, 128 - 2 * s);
    EXPECT_EQ(e.n97, 2 * s);
    if (c.row) {
      EXPECT_EQ(e.a99, c.line * 256 + 2 * s);
      EXPECT_EQ(e.a9b, c.line * 256);
      EXPECT_EQ(e.a9d, c.line * 256 + 128 + 2 * s);
      EXPECT_EQ(e.a9f, c.line * 256 + 128);
    } else {
      uint16_t col = (uint16_t)((2 * c.line) & 127);
      EXPECT_EQ(e.a99, s * 256 + col);
      EXPECT_EQ(e.a9b, col);
      EXPECT_EQ(e.a9d, s * 256 + col + 1);
      EXPECT_EQ(e.a9f, col + 1);
    }
    EXPECT_EQ(t.wram[0x0694], (uint8_t)(count + 1));
    EXPECT_EQ(t.end.Y, 0x0080);
  }
  // No step: one read of dp $AB and the return.
  std::vector<uint8_t> before;
  Trace t = checked(0xF3AB, [&] {
    dp(0xAB) = 0;
    before.assign(g_con.wram + 0x0694, g_con.wram + 0x06A1);
  });
  EXPECT_TRUE(std::equal(before.begin(), before.end(), t.wram.begin() + 0x0694));
  EXPECT_EQ(t.compiled_pcs.size(), 3u);
}

// The ordinary map's edge after a step, as one table.
TEST(FieldScrollValues, OrdinaryMapEdges) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t ab, x, y;
    uint8_t c, r;  // the first metatile
    bool row;
  } cases[] = {
      {2, 0x05, 0x03, 0x0E, 0x3C, false}, {2, 0xFA, 0x20, 0x03, 0x19, false}, {4, 0x03, 0x20, 0xFB, 0x19, false},
      {1, 0x10, 0x05, 0x09, 0x3D, true},  {3, 0x10, 0x3C, 0x09, 0x04, true},  {2, 0x40, 0x07, 0x49, 0x00, false},
      {6, 0x05, 0x03, 0x0E, 0x3C, false}, {5, 0x10, 0x05, 0x09, 0x3D, true},  {8, 0x03, 0x20, 0xFB, 0x19, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dp $AB=" << int(c.ab) << " x=$" << std::hex << int(c.x) << " y=$" << int(c.y));
    Trace t = checked(0xF4D7, [&] {
      dp(0xAB) = c.ab;
      wram(0x1706) = c.x;
      wram(0x1707) = c.y;
    });
    EXPECT_EQ(t.wram[0x0644], c.r);
    if (c.row) {
      EXPECT_EQ(entered(t, 0xF5E7), 1u);
      EXPECT_EQ(entered(t, 0xF627), 1u);
      EXPECT_EQ(t.wram[0x063E], c.r);
      continue;
    }
    EXPECT_EQ(entered(t, 0xF5E7), 0u);
    for (int i = 0; i < 16; ++i) {
      uint8_t row = (uint8_t)((c.r + i) & 0x3F);
      uint32_t cell = 0x15C71 + row * 256 + c.c;
      EXPECT_TRUE(read_of(t, 0x7F0000 + (cell & 0xFFFF))) << i;
      uint8_t m = t.wram[cell];
      EXPECT_EQ(word_at(t, 0x0ADB + 4 * i), word_at(t, 0x14800 + 2 * m)) << i;
      EXPECT_EQ(word_at(t, 0x0ADD + 4 * i), word_at(t, 0x14A00 + 2 * m)) << i;
      EXPECT_EQ(word_at(t, 0x0B1B + 4 * i), word_at(t, 0x14900 + 2 * m)) << i;
      EXPECT_EQ(word_at(t, 0x0B1D + 4 * i), word_at(t, 0x14B00 + 2 * m)) << i;
    }
    uint16_t a99 = (uint16_t)(0x1800 + 0x400 * ((c.c >> 4) & 1) + 64 * (c.r & 15) + 2 * (c.c & 15));
    Edge e = edge_of(t);
    EXPECT_EQ(e.a99, a99);
    EXPECT_EQ(e.a9b, (a99 & 0xFC00) | (a99 & 0x1F));
    EXPECT_EQ(e.a9d, a99 + 1);
    EXPECT_EQ(e.a9f, e.a9b + 1);
    EXPECT_EQ(e.n97, 4 * (c.r & 15));
    EXPECT_EQ(e.n95, 0x40 - 4 * (c.r & 15));
    EXPECT_EQ(t.wram[0x063E], (uint8_t)((c.r + 16) & 0x3F));
    EXPECT_EQ(t.wram[0x0643], 2 * (c.c & 0x1F));
    EXPECT_EQ(t.end.A >> 8, 0);
    if (c.x == 0x05 && c.y == 0x03) {  // the worked column
      EXPECT_EQ(e.a99, 0x1B1C);
      EXPECT_EQ(e.a9b, 0x181C);
      EXPECT_EQ(e.a9d, 0x1B1D);
      EXPECT_EQ(e.a9f, 0x181D);
      EXPECT_EQ(e.n95, 0x10);
      EXPECT_EQ(e.n97, 0x30);
      EXPECT_EQ(t.wram[0x063E], 0x0C);
      EXPECT_EQ(t.wram[0x0643], 0x1C);
    }
  }
  uint8_t count = 0;
  Trace t = checked(0xF4D7, [&] {
    dp(0xAB) = 0;
    count = dp(0x94);
  });
  EXPECT_EQ(t.wram[0x0694], count);
  EXPECT_EQ((uint8_t)t.end.A, 0);
  EXPECT_TRUE(t.end.z);
}

namespace lockstep::sound {
int bank_00_F0FF_M1X0(CpuState* cpu);
}

// The compiled-entry template's edges on instructions of these units: the
// stack window at entry, the direct-page window and the word at $FFFF, an
// absolute register store by DB, an indexed store at $00:2000, a long
// indexed read carried into bank $80, the deadline at entry, and the JSR
// site's lowering of a callee's result.
TEST(FieldScrollUnit, TemplateEdges) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    uint32_t entry;
    std::function<void()> set;
    uint8_t db;
    std::vector<uint32_t> handovers;  // the unit's own hand-overs
    uint32_t native;              // an instruction that runs natively (0: none asked)
  };
  const std::vector<Case> cases = {
      {"S $1FFB at entry", 0xF17F, [] { g_state.S = 0x1FFD; }, 0x00, {0xF17F}, 0},
      {"S $1FFA at entry", 0xF17F, [] { g_state.S = 0x1FFC; }, 0x00, {}, 0xF17F},
      {"STA $3D with D $1FC3 ($2000)", 0xF17F, [] { g_state.D = 0x1FC3; }, 0x00, {0xF183}, 0xF17F},
      {"STA $3D with D $1FC2 ($1FFF)", 0xF17F, [] { g_state.D = 0x1FC2; }, 0x00, {0xF185}, 0xF183},
      {"LDX $3D word at $FFFF", 0xC045, [] { g_state.D = 0xFFC2; }, 0x00, {0xC049}, 0xC046},
      {"LDX $3D word at $FFFE", 0xC045, [] { g_state.D = 0xFFC1; }, 0x00, {}, 0xC049},
      {"STA $2105 under DB $00", 0xF1AA, [] {}, 0x00, {0xF1AC}, 0xF1AA},
      {"STA $2105 under DB $80", 0xF1AA, [] {}, 0x80, {0xF1AC}, 0xF1AA},
      {"LDA $0FE5 under DB $00", 0xC0B7, [] {}, 0x00, {}, 0xC0BB},
      {"STA $0E5B,Y at $00:2000", 0xC004,
       [] {
         g_state.A = 3;
         g_state.Y = 0x11A5;
       },
       0x00, {0xC01A}, 0xC016},
      {"LDA $7F:5C71,X at $80:2000", 0xF5E7,
       [] {
         field_dp(0x3D) = 0x8F;
         field_dp(0x3E) = 0xC3;
       },
       0x00, {0xF5EC}, 0xF5EA},
      // The cell at $7F:FFFF is read natively; the next one, at $80:0000,
      // is no I/O address either, the one after lies in bank $80 too.
      {"LDA $7F:5C71,X at $7F:FFFF", 0xF5E7,
       [] {
         field_dp(0x3D) = 0x8E;
         field_dp(0x3E) = 0xC3;
       },
       0x00, {0xF5EC}, 0xF5EC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(c.entry, c.set, c.db);
    std::vector<uint32_t> own;
    for (uint32_t pc : t.handovers)
      if (pc >= 0xC004 && pc <= 0xF80B) own.push_back(pc);
    if (c.handovers.empty())
      EXPECT_TRUE(own.empty());
    else
      EXPECT_EQ(own.front(), c.handovers.front());
    if (c.native)
      EXPECT_NE(std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), c.native), t.compiled_pcs.end());
  }
  // The read at $80:2000 itself never runs natively.
  Trace carried = checked(0xF5E7, [] {
    field_dp(0x3D) = 0x8F;
    field_dp(0x3E) = 0xC3;
  });
  EXPECT_EQ(std::count(carried.compiled_pcs.begin(), carried.compiled_pcs.end(), 0x00F5ECu), 0);
  // $1FFF written natively before the store at $2000 hands over a pass later.
  Trace t = checked(0xC004, [] {
    g_state.A = 3;
    g_state.Y = 0x11A4;
  });
  EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x00C01Au), 1);
  EXPECT_EQ(t.handovers.front(), 0x00C01Au);
  // S $6004 at entry hands over; $6005 runs the first instruction natively
  // (the stack there is no memory, so the runs are not compared further).
  for (uint16_t s : {0x6004, 0x6005}) {
    SCOPED_TRACE(s);
    Field f{0x00, 0x0600, 0x00, 5};
    Trace a = run_field(title_rom(), scroll_state, f, 0xF17F, true, CallKind::Jsr,
                        [&] { g_state.S = (uint16_t)(s + 2); }, 0, 0);
    if (s == 0x6004) {
      ASSERT_FALSE(a.handovers.empty());
      EXPECT_EQ(a.handovers[0], 0x00F17Fu);
      EXPECT_TRUE(a.compiled_pcs.empty());
    } else {
      ASSERT_FALSE(a.compiled_pcs.empty());
      EXPECT_EQ(a.compiled_pcs[0], 0x00F17Fu);
    }
  }
  // The deadline at entry: every entry of the five units yields at its own
  // address before any instruction, with no cycle counted, and the floor
  // finishes the routine as it runs alone.
  // (The effect pass, its drawing, the group writer and the runner need
  // their callers' settings; their units' own tests cover them.)
  auto callers = [] {
    g_con.wram[0x1700] = 0;
    g_con.wram[0x06FA] = 0;
  };
  for (const char* unit : {"bank00_scroll", "bank00_objmap", "bank00_vrampatch", "bank00_effects"})
    for (uint32_t target : unit_entries(unit)) {
      if (target == 0xDD3C || target == 0xDE2F || target == 0xDED2 || target == 0xDF63) continue;
      SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
      Field f{0x00, 0x0600, 0x00, 7};
      Trace y = run_field(title_rom(), scroll_state, f, target, true, CallKind::Jsr, callers, 1, 0);
      Trace b = run_field(title_rom(), scroll_state, f, target, false, CallKind::Jsr, callers, 0, 0);
      EXPECT_TRUE(y.compiled_pcs.empty() || y.compiled_pcs.front() != target);
      EXPECT_EQ(call_stack_depth(), 0);
      ASSERT_TRUE(same_runs(y, b));
    }
  // A JSR site lowers its callee's result by one: a yield inside $F17F
  // (0x40000000) leaves $F0FF with 0x3FFFFFFF; $F17F's RTS into the entry S
  // of a compiled ancestor two frames up (SKIP_3) leaves it with 2.
  auto enter = [] {
    console_reset(title_rom());
    scroll_state(Field{0x00, 0x0600, 0x00, 3});
    g_state.A = 0x0013;
    enter_as_jsr_from_bank0();
  };
  enter();
  set_forced_yield(3);
  EXPECT_EQ(lockstep::sound::bank_00_F0FF_M1X0(&g_state), 0x3FFFFFFF);
  set_forced_yield(0);
  enter();
  uint16_t s = g_state.S;
  g_state.S = 0x1F6F;
  recomp_stack_push("compiled_ancestor");
  g_state.S = 0x1F80;
  recomp_stack_push("compiled_caller");
  g_state.S = s;
  set_step_hook([](uint32_t pc24, uint64_t) {
    if (pc24 == 0x00F18B) g_state.S = 0x1F6F;
  });
  EXPECT_EQ(lockstep::sound::bank_00_F0FF_M1X0(&g_state), 2);
  set_step_hook(nullptr);
}

// With the field code's DB = $00 every entry of the unit but the table
// build and the world map's upload (tested at their first register store)
// runs its own instructions natively, to its RTS.
TEST(FieldScrollUnit, RunsNativelyToItsReturn) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : entries()) {
    if (target == 0xF1AA || target == 0xF6E9) continue;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace t = checked(target, [&] {
      std::mt19937 r(target);
      scroll_inputs(target, r);
      if (target == 0xF385) {
        g_state.A = 0x14;
        g_state.Y = 0x8200;
      }
      if (target == 0xF5E7) field_dp(0x3E) &= 0x3F;  // its callers mask the row
    });
    EXPECT_TRUE(handovers_between(t, 0xF03F, 0xF80B).empty());
    EXPECT_GT(t.compiled_pcs.size(), 2u);
  }
}

// An entry entered by JSR that keeps its return address returns 0 at its RTS
// with no dispatch; entered by dispatch (call kind 0) the same RTS returns
// through dispatch_compiled_entry to the waiting call site.
TEST(FieldScrollUnit, ReturnByCallKind) {
  ASSERT_TRUE(select_module("main"));
  for (CallKind kind : {CallKind::Jsr, CallKind::JsrDispatch}) {
    SCOPED_TRACE(int(kind));
    Field f{0x00, 0x0600, 0x00, 21};
    Trace t = run_field(title_rom(), scroll_state, f, 0xF17F, true, kind, {}, 0, 0);
    ASSERT_TRUE(t.finished);
    // (the harness's entry records no call continuation: the return counts
    // as one to an unrecorded site)
    EXPECT_EQ(g_con.dispatch_returns + g_con.dispatch_unrecorded, kind == CallKind::JsrDispatch ? 1u : 0u);
    EXPECT_EQ(g_con.dispatch_jumps, 0u);
    EXPECT_EQ(t.compiled_pcs.back(), 0x00F18Bu);
  }
}
