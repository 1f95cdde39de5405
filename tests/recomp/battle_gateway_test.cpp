// The battle program's far-call gateway and first services, $01:8000-$84CF,
// recompiled from the synthetic title image with the title's configuration:
// every entry in lockstep with the interpreter floor from the battle
// program's calling states (the kernel in both modes), forced yields and
// hand-overs at every instruction of the string writer, the fixed
// hand-overs and the register accesses, and the services' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "battle_pad.h"
#include "battle_service_halves.h"
#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace {

uint8_t& w(uint16_t a) { return g_con.wram[a]; }
uint8_t& dp(uint8_t n) { return g_con.wram[(uint16_t)(g_state.D + n)]; }
void w16(uint16_t a, uint16_t v) {
  g_con.wram[a] = (uint8_t)v;
  g_con.wram[a + 1] = (uint8_t)(v >> 8);
}
uint16_t r16(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }

// TileStrings of the image (battle_data.s): plain codes, codes with a new
// position, glyph edge codes; the positioned ones begin with their offset.
constexpr uint16_t kStringPlain = 0xDF00, kStringMoves = 0xDF10, kStringEmpty = 0xDF20,
                   kStringPositioned = 0xDF30, kStringGlyphs = 0xDF40, kStringHigh = 0xDF50;

// The battle program's calling state: work RAM drawn from the seed, D and DB
// as given, M = 1, X = 0 (M = 0 for the 16-bit entries), S = $1FE0, a tile-map buffer selected, a DMA request, the
// clock near its carries.
struct Battle {
  uint8_t db = 0x7E;
  uint16_t d = 0x0100;
  uint8_t b = 0;
  uint8_t m = 1;
  uint32_t seed = 1;
};
void battle_common(const Battle& f) {
  std::mt19937 r = drawn_call_start(f.seed, 97, f.d, f.db, f.b, f.m, 0x1FE0);
  static const uint16_t buffers[] = {0xA600, 0xB600, 0xC600, 0xD600};
  w16((uint16_t)(f.d + 0x29), buffers[r() % 4]);
  w16((uint16_t)(f.d + 0x35), (uint16_t)(0x6000 + 0x800 * (r() % 4)));
  w16((uint16_t)(f.d + 0x41), (uint16_t)(r() % 3 ? 0 : r() & 0x0FFE));
  w(0x16A3) = (uint8_t)(r() % 3 ? 58 + r() % 2 : r());
  battle_main_leaves();  // BattleMain behind $8020 leaves at its first prompt
  install_field_interrupts();
}
// What the callers pass: strings for the writers, a table index and the
// table for the jump, the bank of $82E4's string.
void battle_inputs(uint32_t target, std::mt19937& r) {
  static const uint16_t strings[] = {kStringPlain, kStringMoves, kStringEmpty, kStringGlyphs, kStringHigh};
  switch (target) {
    case 0x0182CD:
    case 0x0182E4:
      g_state.Y = strings[r() % 5];
      g_state.X = (uint16_t)(2 * (r() % 512));
      if (target == 0x0182E4) g_state.A = (uint16_t)((g_state.A & 0xFF00) | 0x01);
      break;
    case 0x018301: g_state.Y = kStringPositioned; break;
    case 0x01834B:
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (r() % 5));
      g_state.X = 0x88B5;
      break;
    case 0x018286: g_state.Y = (uint16_t)(0x0300 + 4 * (r() % 128)); break;
    case 0x018369:
    case 0x01837F:
    case 0x018383: g_state.Y = (uint16_t)(2 * (r() % 256)); break;
    default: break;
  }
}
// The gateway trampolines (and the sound request's far one) are entered by
// JSL, the services by JSR.
bool by_jsl(uint32_t target) {
  return target == 0x018010 || target == 0x01801C || target == 0x018020 || target == 0x018028 ||
         target == 0x01875C;
}

Trace run_battle(const Battle& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at, uint64_t handover_at,
                 const std::function<void()>& set = {}) {
  return run_seeded(title_rom(), [&] { battle_common(f); }, battle_inputs, f.seed, target, compiled, kind, yield_at,
                    handover_at, set);
}
CallKind call_of(uint32_t target) { return by_jsl(target) ? CallKind::Jsl : CallKind::Jsr; }

// The compiled run from the field-like default state, checked against the
// floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t m = 1, uint8_t db = 0x7E,
              uint16_t d = 0x0100) {
  Battle f{db, d, 0, m, target};
  return checked_pair(
      [&](bool compiled) { return run_battle(f, target, compiled, call_of(target), 0, 0, set); });
}

// The unit's entries with the modes they are compiled for.
struct Compiled {
  uint32_t address;
  uint8_t m;
};
std::vector<Compiled> compiled_entries() {
  std::vector<Compiled> out;
  for (const expected::Routine& r : expected::load("bank01_gateway"))
    if (!battle::is_second_half(r.address))  // the second half has tests of its own
      for (int mode : r.modes) out.push_back({r.address, (uint8_t)(mode >> 1)});
  return out;
}
std::vector<uint32_t> unit_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if (pc >= 0x018000 && pc <= 0x0187FB) out.push_back(pc);
  return out;
}

}  // namespace

// Every entry in each mode it is compiled for, by its call (JSL for the
// trampolines, JSR for the services) and by dispatch, with DB $7E and $00, D
// $0100 and $0101, the accumulator's high byte 0 and 1.
TEST(BattleGatewayUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  Sweep sweep;
  for (const Compiled& e : compiled_entries())
    for (bool dispatch : {false, true})
      for (uint8_t db : {0x7E, 0x00})
        for (uint16_t d : {0x0100, 0x0101})
          for (uint8_t b : {0x00, 0x01}) {
            // The table jump builds its pointer in dp $1D-$1F but stores the
            // bank byte at $011F: with another D the guest jumps astray (in
            // the floor too).
            if (e.address == 0x01834B && d != 0x0100) continue;
            Battle f{db, d, b, e.m, e.address ^ (uint32_t)(db << 4 | d | b << 12 | e.m << 20)};
            CallKind kind = dispatch ? (by_jsl(e.address) ? CallKind::Dispatch : CallKind::JsrDispatch)
                                     : call_of(e.address);
            SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " m" << int(e.m) << " DB=$" << int(db)
                                            << " D=$" << d << " B=$" << int(b) << " dispatch " << dispatch);
            ASSERT_TRUE(sweep.same([&](bool compiled) { return run_battle(f, e.address, compiled, kind, 0, 0); }));
          }
  EXPECT_TRUE(sweep.native_over(3));
  // Each entry again from work RAM of one edge value a run.
  EdgeSweep edges;
  for (const Compiled& e : compiled_entries()) {
    Battle f{0x7E, 0x0100, 0x00, e.m, e.address ^ 0xED6E};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " m" << int(e.m) << " edge values");
    ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) {
      return run_battle(f, e.address, compiled, call_of(e.address), 0, 0);
    }));
  }
  EXPECT_GT(edges.runs, 4 * edges.skipped);
}

// Each entry with a yield forced at its first deadline tests and a hand-over
// at its first guard steps (and some spread over the rest), and the string
// writers and the kernel at every step: the floor finishes each run alone.
TEST(BattleGatewayUnit, ForcedYieldsAndHandOvers) {
  ASSERT_TRUE(select_module("main"));
  for (const Compiled& e : compiled_entries()) {
    bool every = e.address == 0x0182CD || e.address == 0x018301 || e.address == 0x0181D6;
    Battle f{0x7E, 0x0100, 0x00, e.m, e.address * 3 + 1};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " m" << int(e.m));
    CallKind kind = call_of(e.address);
    ASSERT_NO_FATAL_FAILURE(expect_forced_at_picks(
        [&](bool compiled, uint64_t yield_at, uint64_t handover_at) {
          return run_battle(f, e.address, compiled, kind, yield_at, handover_at);
        },
        [&](uint64_t total) { return forced_picks(total, every ? total : 6, every ? 0 : 6); }));
  }
}

// The hand-overs: the fixed ones ($80B9, $8257, $81A5, $8366), the kernel at
// the divider ($81F1, both modes), the VRAM DMA at its first register write
// with the battle's D = $0100 (DB = the low byte of D, $00) and the joypad
// read inside bank 14, and the 16-bit four-digit front end at its return from
// the kernel ($838B), which comes back with M = 1; nothing else of the unit
// hands over.
TEST(BattleGatewayUnit, HandOversOnlyWhereListed) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t target;
    uint8_t m;
    std::vector<uint32_t> at;
  };
  const Case cases[] = {
      {0x0180B2, 1, {0x0180B9}}, {0x01824F, 1, {0x018257}}, {0x01824C, 1, {0x0181A5, 0x018257}},
      {0x01818A, 1, {0x0181A5}}, {0x01834B, 1, {0x018366}}, {0x0181D6, 1, {0x0181F1}},
      {0x0181D6, 0, {0x0181F1}}, {0x018078, 1, {0x01807E}}, {0x018383, 0, {0x0181F1, 0x01838B}},
      {0x0181BD, 1, {}},         {0x018369, 1, {}},
      {0x01827C, 1, {}},         {0x0182CD, 1, {}}, {0x018301, 1, {}},
      {0x01846D, 1, {}},         {0x0184BA, 1, {}},         {0x018245, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.target << " m" << int(c.m));
    Trace t = checked(c.target, [] {}, c.m);
    EXPECT_EQ(unit_handovers(t), c.at);
  }
  // The trampoline to BattleMain: in this unit only the callees of the
  // battle hand over, at their own places (the VRAM DMA, the clock tick,
  // the DMA page).
  Trace t = checked(0x018020, [] {});
  EXPECT_FALSE(unit_handovers(t).empty());
  for (uint32_t pc : unit_handovers(t)) EXPECT_TRUE(pc == 0x01807E || pc == 0x0181A5 || pc == 0x018257) << std::hex << pc;
}

// The VRAM DMA with a D whose low byte is a bank with bit 6 set (DB = that
// byte): no store of $8081-$80B1 reaches an I/O register, so the entry runs
// to its RTS compiled, and PLB gives the caller's DB back.
TEST(BattleGatewayValues, VramDmaThroughAWorkRamOrRomBank) {
  ASSERT_TRUE(select_module("main"));
  for (uint16_t d : {0x017E, 0x007F, 0x0140, 0x01C0}) {
    SCOPED_TRACE(testing::Message() << "D $" << std::hex << d);
    Trace t = checked(0x018078, [] {}, 1, 0x7E, d);
    EXPECT_TRUE(unit_handovers(t).empty());
    for (uint32_t pc : {0x018081u, 0x018088u, 0x0180A0u, 0x0180ADu, 0x0180B1u}) EXPECT_TRUE(ran_compiled(t, pc)) << std::hex << pc;
    EXPECT_EQ(t.end.DB, 0x7E);
    EXPECT_EQ(t.end.D, d);
  }
}

// The kernel's table in both modes, through the four-digit front ends.
TEST(BattleGatewayValues, ArithmeticKernel) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint16_t value;
    uint8_t a, b, d, e;
  };
  const Row rows[] = {{0, 0xFF, 0xFF, 0xFF, 0x80},      {5, 0xFF, 0xFF, 0xFF, 0x85},     {10, 0xFF, 0xFF, 0x81, 0x80},
                      {100, 0xFF, 0x81, 0x80, 0x80},    {1005, 0x81, 0x80, 0x80, 0x85},  {1050, 0x81, 0x80, 0x85, 0x80},
                      {4660, 0x84, 0x86, 0x86, 0x80},   {9999, 0x89, 0x89, 0x89, 0x89},  {10000, 0x8A, 0x80, 0x80, 0x80},
                      {33767, 0xA1, 0x87, 0x86, 0x87}, {33768, 0xFF, 0xD1, 0x86, 0x88}, {65535, 0xFF, 0x0F, 0x83, 0x85}};
  for (const Row& r : rows)
    for (uint8_t m : {0, 1}) {
      SCOPED_TRACE(testing::Message() << r.value << " m" << int(m));
      uint8_t keep = 0;
      Trace t = checked(0x0181D6, [&] {
        g_state.A = r.value;
        keep = w(0x015C);
      }, m);
      EXPECT_EQ(t.wram[0x015A], r.a);
      EXPECT_EQ(t.wram[0x015B], r.b);
      EXPECT_EQ(t.wram[0x015C], keep);
      EXPECT_EQ(t.wram[0x015D], r.d);
      EXPECT_EQ(t.wram[0x015E], r.e);
      EXPECT_EQ(t.end.m, 1);
      EXPECT_EQ(t.end.A >> 8, 0x42);
    }
  {
    // $8383 with $1234 writes its four codes and returns with M = 0; $837F
    // ignores B.
    Trace t = checked(0x018383, [] {
      g_state.A = 0x1234;
      g_state.Y = 0x0010;
      w16(0x0129, 0xD600);
    }, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t.wram[0xD610 + 2 * k], (std::vector<uint8_t>{0x84, 0x86, 0x86, 0x80})[k]);
    EXPECT_EQ(t.end.m, 0);
    EXPECT_EQ(t.end.Y, 0xD610);
    Trace u = checked(0x01837F, [] {
      g_state.A = 0x772A;  // 42, B ignored
      g_state.Y = 0x0000;
      w16(0x0129, 0xB600);
    });
    for (int k = 0; k < 4; ++k) EXPECT_EQ(u.wram[0xB600 + 2 * k], (std::vector<uint8_t>{0xFF, 0xFF, 0x84, 0x82})[k]);
    EXPECT_EQ(u.end.m, 1);
  }
}

// The decimal split's table and the two-digit front end.
TEST(BattleGatewayValues, DecimalSplit) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t value, a, b, tens;
  };
  for (const Row& r : {Row{0, 0xFF, 0x80, 0}, Row{7, 0xFF, 0x87, 0}, Row{10, 0x81, 0x80, 1}, Row{42, 0x84, 0x82, 4},
                       Row{99, 0x89, 0x89, 9}, Row{100, 0x8A, 0x80, 10}, Row{255, 0x99, 0x85, 25}}) {
    SCOPED_TRACE(int(r.value));
    Trace t = checked(0x0181BD, [&] { g_state.A = r.value; });
    EXPECT_EQ(t.end.A & 0xFF, r.a);
    EXPECT_EQ(t.end.A >> 8, r.b);
    EXPECT_EQ(t.wram[0x0145], r.tens);
  }
  Trace t = checked(0x018369, [] {
    g_state.A = 7;
    g_state.Y = 0x0010;
    w16(0x0129, 0xD600);
    w(0xD611) = 0x5A;
    w(0xD613) = 0x5B;
  });
  EXPECT_EQ(t.wram[0xD610], 0xFF);
  EXPECT_EQ(t.wram[0xD612], 0x87);
  EXPECT_EQ(t.wram[0xD611], 0x5A);
  EXPECT_EQ(t.wram[0xD613], 0x5B);
  EXPECT_EQ(t.end.Y, 0xD610);
}

// The clock's carries.
TEST(BattleGatewayValues, SecondsClock) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t ticks;
    uint32_t count, ticks_after, count_after;
  };
  for (const Row& r : {Row{58, 7, 59, 7}, Row{59, 7, 0, 8}, Row{59, 0x00FFFF, 0, 0x010000}, Row{59, 0xFFFFFF, 0, 0},
                       Row{0xC8, 3, 0, 4}, Row{0xFF, 3, 0, 3}}) {
    SCOPED_TRACE(testing::Message() << int(r.ticks) << " " << r.count);
    Trace t = checked(0x01818A, [&] {
      w(0x16A3) = r.ticks;
      w(0x16A4) = (uint8_t)r.count;
      w(0x16A5) = (uint8_t)(r.count >> 8);
      w(0x16A6) = (uint8_t)(r.count >> 16);
    });
    EXPECT_EQ(t.wram[0x16A3], r.ticks_after);
    EXPECT_EQ((uint32_t)(t.wram[0x16A4] | t.wram[0x16A5] << 8 | t.wram[0x16A6] << 16), r.count_after);
  }
}

// The sprite entry writer, the string writer's glyphs and positions, the
// table jump's index, the buffer set-ups and the pad wrappers.
TEST(BattleGatewayValues, WritersJumpAndSetUps) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0x01827C, [] {
      w(0x0145) = 0x04;
      w(0x0146) = 0x3C;
      w(0x013F) = 0x30;
    }, 1, 0x00);
    EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + 0x0310, t.wram.begin() + 0x0314),
              (std::vector<uint8_t>{0x04, 0x3C, 0x0A, 0x30}));
    EXPECT_EQ(t.end.X, 0x3C04);
    EXPECT_EQ(t.end.Y, 0x0310);
    EXPECT_EQ(t.end.DB, 0x00);
  }
  {
    // Glyphs: $0F the first table entry, $41 the last, $42 and above the code
    // itself below $FF.
    Trace t = checked(0x0182CD, [] {
      g_state.Y = kStringGlyphs;
      g_state.X = 0x0000;
      w16(0x0129, 0xA600);
    });
    auto glyph = [](uint8_t c, bool upper) -> uint8_t {
      if (c >= 0x42) return upper ? 0xFF : c;
      uint8_t i = (uint8_t)((c - 0x0F) * 2);
      return title_rom_at(0x1EFE1E + i + (upper ? 1 : 0));
    };
    const uint8_t codes[] = {0x0F, 0x41, 0x42, 0x02};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(t.wram[0xA600 + 2 * k], glyph(codes[k], true)) << k;
      EXPECT_EQ(t.wram[0xA640 + 2 * k], glyph(codes[k], false)) << k;
    }
    EXPECT_EQ(t.end.Y, kStringGlyphs + 4);
  }
  {
    // A positioned string: its offset, then a code 1 moving to another.
    Trace t = checked(0x018301, [] {
      g_state.Y = kStringPositioned;
      w16(0x0129, 0xC600);
    });
    EXPECT_EQ(t.wram[0xC600 + 0x0104 + 0x40], 0x50);  // codes $42 and above: the code as lower tile
    EXPECT_EQ(t.wram[0xC600 + 0x0104], 0xFF);
    EXPECT_EQ(t.wram[0xC600 + 0x0300 + 0x40], 0x51);
  }
  {
    // The index comes from A's low byte alone.
    Trace t = checked(0x01834B, [] {
      g_state.A = 0x0203;
      g_state.X = 0x88B5;
    });
    EXPECT_EQ(t.wram[0x3040], 4);
    EXPECT_EQ(r16(t, 0x011D), 0x88B5 + 6);
    EXPECT_EQ(t.wram[0x011F], 0x01);
    EXPECT_EQ(r16(t, 0x0120), 0xDFA0 + 8 * 3);
  }
  {
    Trace t = checked(0x0184BA, [] { g_state.A = 0x3355; });
    EXPECT_EQ(r16(t, 0x0129), 0xA600);
    EXPECT_EQ(r16(t, 0x0135), 0x6800);
    EXPECT_EQ(t.wram[0x01C3], 0x00);
    EXPECT_EQ(t.wram[0x0134], 0x20);
    EXPECT_EQ(t.end.A, 0x0155);
    Trace u = checked(0x018488, [] { g_state.A = 0x3355; g_state.X = 0x1234; });
    EXPECT_EQ(u.end.A, 0x3355);
    EXPECT_EQ(u.end.X, 0x1234);
    EXPECT_EQ(u.wram[0x01C3], 0x02);
    Trace v = checked(0x01849F, [] { w16(0x0141, 0x0000); });
    for (uint32_t k = 0; k < 0x1000; k += 0x3FE) EXPECT_EQ(r16(v, 0xB600 + k), 0x0000);
    EXPECT_EQ(r16(v, 0x0129), 0xB600);
  }
  {
    Trace t = checked(0x018010, [] { g_state.A = 0x1234; w(0x0140) = 0x55; }, 1, 0x00);
    EXPECT_EQ(t.end.A, 0x0034);
    EXPECT_EQ(t.end.z, 0);
    EXPECT_EQ(t.wram[0x0140], 0x00);
    Trace u = checked(0x018028, [] { g_state.A = 0x0080; w(0x0140) = 0x55; }, 1, 0x00, 0x0037);
    EXPECT_EQ(u.end.A, 0x0080);
    EXPECT_EQ(u.end.n, 1);
    EXPECT_EQ(u.wram[0x0140], 0x55);
  }
}

// The divide unit of the lockstep console: quotient and remainder at once,
// a divisor of 0 giving $FFFF and the dividend.
TEST(BattleGatewayValues, ConsoleDivider) {
  std::vector<uint8_t> rom(0x8000 * 4, 0xFF);
  console_reset(rom);
  struct Row {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient, remainder;
  };
  for (const Row& r : {Row{1234, 100, 12, 34}, Row{99, 10, 9, 9}, Row{0xFFFF, 1, 0xFFFF, 0}, Row{4660, 0, 0xFFFF, 4660}}) {
    console_poke(0x004204, (uint8_t)r.dividend);
    console_poke(0x004205, (uint8_t)(r.dividend >> 8));
    console_poke(0x004206, r.divisor);
    EXPECT_EQ(console_peek(0x004214) | console_peek(0x004215) << 8, r.quotient);
    EXPECT_EQ(console_peek(0x004216) | console_peek(0x004217) << 8, r.remainder);
  }
}

// The records without entries run in the floor; the trampolines' callees
// still run compiled.
TEST(BattleGatewayUnit, RecordsRunInTheFloor) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t rec : {0x018000u, 0x018008u, 0x01800Cu, 0x01802Cu, 0x018045u}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << rec);
    Trace t = checked(rec, [] {}, 1, 0x7E);
    EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), rec), 0);
    EXPECT_FALSE(t.compiled_pcs.empty());
  }
}
