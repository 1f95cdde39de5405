// The bank 02 subprogram's library ($02:8003-$8825) and the units from
// $02:8826, $02:9058 and $02:9989 (its first ten routines), recompiled from
// the synthetic title image with the title's configuration: the translated
// instruction counts, every entry in lockstep with the interpreter floor,
// the frame's edges, forced yields and hand-overs at every instruction, the
// hand-overs only where the routines reach hardware registers, and the
// routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bank02_lockstep.h"
#include "expected_list.h"

using namespace lockstep;

namespace {

const char* const kUnits[] = {"bank02_library", "bank02_window", "bank02_tables", "bank02_boxes"};

// The routines that return by RTL are called by JSL, the others by JSR.
bool returns_long(uint32_t a) { return a == 0x02855C; }
CallKind call_of(uint32_t a) { return returns_long(a) ? CallKind::Jsl : CallKind::Jsr; }
CallKind dispatch_of(uint32_t a) { return returns_long(a) ? CallKind::Dispatch : CallKind::JsrDispatch; }

// What each routine's callers pass in registers and the direct page.
void inputs(uint32_t target, std::mt19937& r) {
  auto lo = [](uint8_t v) { g_state.A = (uint16_t)((g_state.A & 0xFF00) | v); };
  auto dp = [](uint8_t n) -> uint8_t& { return g_con.wram[n]; };
  switch (target) {
    case 0x02800E: lo((uint8_t)(r() % 8)); break;
    case 0x02860F:
      lo((uint8_t)(r() % 2 ? 0x0C : 0x7E));
      dp(0x00) = (uint8_t)(1 + r() % 3);
      break;
    case 0x028858:
    case 0x02886B:
      g_state.Y = (uint16_t)(r() % 7);
      g_state.X = (uint16_t)(2 * g_state.Y);
      break;
    case 0x028BCC:
      g_state.Y = (uint16_t)(r() % 8);
      dp(0x0A) = (uint8_t)(r() % 4);
      break;
    case 0x028CE1:
      g_state.X = (uint16_t)(r() % 8);
      dp(0x09) = (uint8_t)(r() % 3);
      dp(0x26) = 0x85;
      dp(0x27) = 0x88;
      dp(0x28) = 0x0E;
      break;
    case 0x028DA8:
      dp(0x00) = (uint8_t)(1 + r() % 6);
      dp(0x01) = (uint8_t)(1 + r() % 4);
      dp(0x02) = (uint8_t)(r() % 8);
      dp(0x04) = (uint8_t)(r() % 20);
      dp(0x05) = (uint8_t)(r() % 20);
      dp(0x0A) = (uint8_t)(r() % 4);
      break;
    case 0x029150:
    case 0x029179:
    case 0x0291A9: g_state.X = (uint16_t)(r() % 16); break;
    case 0x029132: g_state.A = (uint16_t)(r() % 5); break;
    case 0x029738:
      lo((uint8_t)(r() % 9));
      g_state.Y = (uint16_t)(6 * (r() % 3));
      break;
    case 0x029A05: lo((uint8_t)(r() % 4)); break;
    case 0x029B61: lo((uint8_t)(r() % 13)); break;
    case 0x029B7F: dp(0x04) = (uint8_t)(r() % 19), dp(0x05) = 0; break;
    case 0x029D92: wram(0x1816) = (uint8_t)(r() % 5); break;
    case 0x029EB5: dp(0x00) = (uint8_t)(r() % 5); break;
    default: break;
  }
}
// The routines whose index takes the accumulator's high byte and that the
// callers enter with B = 0 only (with another B they jump through words
// beyond their tables or draw rectangles of any size).
bool needs_b0(uint32_t a) {
  return a == 0x02800E || a == 0x028A89 || a == 0x029472 || a == 0x029682 || a == 0x0296FA || a == 0x029719 ||
         a == 0x029BBD || a == 0x029BC6 || a == 0x029EB5;
}

std::vector<uint32_t> all_entries() {
  std::vector<uint32_t> out;
  for (const char* u : kUnits)
    for (uint32_t a : unit_entries(u)) out.push_back(a);
  return out;
}

Trace run(uint32_t target, bool compiled, CallKind kind, const Sub& f, const std::function<void()>& set = {},
          uint64_t yield_at = 0, uint64_t handover_at = 0) {
  return run_sub_with(inputs, f, target, compiled, kind, set, yield_at, handover_at);
}
Trace checked(uint32_t target, const std::function<void()>& set = {}, Sub f = Sub{}) {
  if (f.seed == 1) f.seed = target;
  return checked_pair([&](bool compiled) { return run(target, compiled, call_of(target), f, set); });
}

}  // namespace

// The translated instruction counts of the longer routines, shared code
// included: each entry carries its own copy of the extent loop, the copy
// body and the box body.
TEST(Bank02Units, TranslatedInstructionCounts) {
  struct Case {
    const char* unit;
    const char* entry;
    size_t steps;
  };
  const Case cases[] = {
      {"bank02_library", "bank_02_8675_M1X0", 19}, {"bank02_library", "bank_02_869A_M1X0", 19},
      {"bank02_library", "bank_02_83E1_M1X0", 18}, {"bank02_library", "bank_02_860F_M1X0", 28},
      {"bank02_library", "bank_02_831B_M1X0", 20}, {"bank02_window", "bank_02_8DA8_M1X0", 133},
      {"bank02_window", "bank_02_8EA5_M1X0", 15},  {"bank02_window", "bank_02_8EC1_M1X0", 7},
      {"bank02_window", "bank_02_8D35_M1X0", 99},  {"bank02_window", "bank_02_8ECA_M1X0", 203},
      {"bank02_tables", "bank_02_9286_M1X0", 62},  {"bank02_tables", "bank_02_9433_M1X0", 59},
      {"bank02_tables", "bank_02_90C2_M1X0", 41},  {"bank02_tables", "bank_02_9073_M1X0", 21},
      {"bank02_tables", "bank_02_9738_M1X0", 16},  {"bank02_boxes", "bank_02_9989_M1X0", 64},
      {"bank02_boxes", "bank_02_9A05_M1X0", 46},   {"bank02_boxes", "bank_02_9BBD_M1X0", 111},
      {"bank02_boxes", "bank_02_9BC6_M1X0", 111},  {"bank02_boxes", "bank_02_9BCF_M1X0", 110},
      {"bank02_boxes", "bank_02_9A8B_M1X0", 21},   {"bank02_boxes", "bank_02_9B61_M1X0", 16},
  };
  for (const Case& c : cases) EXPECT_EQ(translated_steps(c.unit, c.entry), c.steps) << c.entry;
}

// Every entry against the floor, by its call and by dispatch, with the
// accumulator's high byte 0 and 1, from two seeds each.
TEST(Bank02Units, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  Sweep sweep;
  for (uint32_t e : all_entries())
    for (bool dispatch : {false, true})
      for (uint8_t b : {0, 1})
        for (uint32_t seed : {1u, 2u}) {
          if (b && needs_b0(e)) continue;
          Sub f;
          f.b = b;
          f.seed = e * 5 + seed + (dispatch ? 100 : 0) + b * 7;
          SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " B=" << int(b) << " dispatch " << dispatch
                                          << " seed " << f.seed);
          CallKind kind = dispatch ? dispatch_of(e) : call_of(e);
          ASSERT_TRUE(sweep.same([&](bool compiled) { return run(e, compiled, kind, f); }));
        }
  EXPECT_TRUE(sweep.native_over(4));
  // Each entry again from work RAM of one edge value a run.
  EdgeSweep edges;
  for (uint32_t e : all_entries()) {
    Sub f;
    f.seed = e ^ 0xED6E;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " edge values");
    ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) { return run(e, compiled, call_of(e), f); }));
  }
  EXPECT_GT(edges.runs, 4 * edges.skipped);
}

// A hand-over forced at every instruction of each entry's pass and a yield
// at the deadline test before it: the floor resumes and finishes exactly.
TEST(Bank02Units, ForcedYieldsAndHandOversAtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_at_each_instruction_of(all_entries(), inputs, call_of, 11);
}

// The hand-overs: only at the instructions that reach a hardware register
// ($83E5, $85F4, $8612, $867B, $86A0, $89D3) and at the listed ones ($801C,
// $85D5, $9483, $9693, $9715, $9734); every other routine runs its
// own code natively to its return.
TEST(Bank02Units, HandOversOnlyWhereListed) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry;
    std::function<void()> set;
    std::vector<uint32_t> at;
  };
  auto none = [] {};
  auto no_list = [] { wram(0x1824) = 1; };
  const Case cases[] = {
      {0x0283E1, none, {0x0283E5}},
      {0x0285EB, none, {0x0285F4}},
      {0x02860F, [] { g_state.A = 0x0009; }, {0x028612}},
      {0x028675, none, {0x02867B}},
      {0x02869A, none, {0x0286A0}},
      {0x0289D0, none, {0x0289D3, 0x0283E5, 0x0283E5, 0x0283E5}},  // the floor's three calls of the fill
      {0x02800E, none, {0x02801C}},
      {0x0285D2, none, {0x0285D5}},
      {0x029472, none, {0x029483}},
      {0x029682, none, {0x029693}},
      {0x0296FA, [] { wram(0x1824) = 0; }, {0x029715}},
      {0x029719, [] { wram(0x1824) = 0; }, {0x029734}},
      {0x0296FA, no_list, {}},
      {0x028B44, none, {0x028612, 0x028612}},
      {0x02831B, [] { wram(0xED4E) = 0x40; }, {0x0286A0}},
      {0x02831B, [] { wram(0xED4E) = 0x00; }, {}},
      {0x029063, none, {0x028612}},
      {0x029137, none, {0x02867B, 0x0283E5}},
      {0x028A7C, none, {0x02867B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Trace t = checked(c.entry, c.set);
    EXPECT_EQ(bank02_handovers(t), c.at);
  }
  for (uint32_t e : {0x028560u, 0x02852Bu, 0x02857Cu, 0x0286BFu, 0x028716u, 0x02873Bu, 0x02875Bu, 0x028263u,
                     0x028302u, 0x028826u, 0x0288FBu, 0x02892Eu, 0x028980u, 0x028A66u, 0x028A89u, 0x028B7Fu,
                     0x028BCCu, 0x028D35u, 0x028DA8u, 0x029150u, 0x029179u, 0x0291A9u, 0x0292CAu, 0x029738u,
                     0x029989u, 0x0299DCu, 0x029A05u, 0x029A8Bu, 0x029B61u, 0x029BBDu, 0x029BC6u, 0x029BCFu}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    Trace t = checked(e);
    EXPECT_TRUE(bank02_handovers(t).empty());
  }
}

// The frame's edges on the units' code: S at the stack guard's bounds, a
// 16-bit direct-page word at $FFFF, a byte at $2000, an indexed store into
// the I/O window through DB = $00.
TEST(Bank02Units, FrameEdges) {
  ASSERT_TRUE(select_module("main"));
  // S = $1FFB and $6004 hand over at the entry; $1FFA runs natively.
  // (The call pushes two bytes: S at the entry is f.s - 2.)
  for (uint16_t s : {0x1FFB, 0x6004}) {
    Sub f;
    f.s = (uint16_t)(s + 2);
    Trace t = run(0x028EC1, true, CallKind::Jsr, f, [] { set_budget(40); });
    ASSERT_FALSE(t.handovers.empty()) << s;
    EXPECT_EQ(t.handovers[0], 0x028EC1u) << s;
    EXPECT_FALSE(ran_compiled(t, 0x028EC1)) << s;
  }
  {
    Sub f;
    f.s = 0x1FFC;
    Trace t = checked(0x028EC1, {}, f);
    EXPECT_TRUE(t.handovers.empty());
    EXPECT_TRUE(ran_compiled(t, 0x028EC9));
  }
  // S = $6005 runs natively too, the RTS included (its pulls read the open
  // bus there, so the run is cut short after it).
  {
    Sub f;
    f.s = 0x6007;
    Trace t = run(0x028EC1, true, CallKind::Jsr, f, [] { set_budget(12); });
    ASSERT_FALSE(t.compiled_pcs.empty());
    EXPECT_EQ(t.compiled_pcs.front(), 0x028EC1u);
    EXPECT_TRUE(ran_compiled(t, 0x028EC9));
    EXPECT_TRUE(t.handovers.empty() || t.handovers[0] != 0x028EC1u);
  }
  // ADC $2A (16-bit, $8A89 at $8ABA) with D = $FFD5: the word's first byte is
  // $FFFF: hands over there; with D = $FFD6 the word is $0000/$0001.
  {
    Trace t = checked(0x028EA5, [] { edit_once_at(0x028EB3, [] { g_state.D = 0xFFD5; }); });
    EXPECT_EQ(bank02_handovers(t), std::vector<uint32_t>{0x028EB6});
    Trace u = checked(0x028EA5, [] { edit_once_at(0x028EB3, [] { g_state.D = 0xFFD6; }); });
    EXPECT_TRUE(bank02_handovers(u).empty());
  }
  // LDA $05 with D = $1FFB ($2000) hands over at $8EA5; D = $1FFA runs on.
  {
    Sub f;
    f.d = 0x1FFB;
    Trace t = run(0x028EA5, true, CallKind::Jsr, f, [] { set_budget(200); });
    ASSERT_FALSE(t.handovers.empty());
    EXPECT_EQ(t.handovers[0], 0x028EA5u);
    EXPECT_FALSE(ran_compiled(t, 0x028EA5));
  }
  // STA $ED50,Y of $9150 through DB = $00: Y = $3000 (row $180: $01:1D50,
  // work RAM) runs natively, Y = $4000 (row $200: $01:2D50) hands over.
  for (uint16_t row : {0x0180, 0x0200}) {
    SCOPED_TRACE(row);
    Trace t = checked(0x029150, [&] {
      g_state.X = row;
      edit_once_at(0x02916B, [] { g_state.DB = 0x00; });
    });
    if (row == 0x0180) {
      EXPECT_TRUE(bank02_handovers(t).empty());
      EXPECT_EQ(t.wram[0x1D50], title_rom_at(0x1CEE00 + 16 * t.wram[0x26]));
    } else {
      EXPECT_EQ(bank02_handovers(t), std::vector<uint32_t>{0x02916F});
    }
  }
  // With D = $0001 every direct-page access takes a cycle more (the runs
  // agree with the floor, clock included).
  for (uint32_t e : {0x028560u, 0x02852Bu, 0x02857Cu}) {
    Sub f;
    f.d = 0x0001;
    checked(e, {}, f);
  }
}

// No compiled access touches $2000-$5FFF of a bank with bit 6 clear: over
// every entry's run (DB $7E and $00), all such accesses are the floor's.
TEST(Bank02Units, CompiledCodeNeverTouchesTheIoWindow) {
  ASSERT_TRUE(select_module("main"));
  uint64_t compiled_io = 0, io = 0;
  for (uint32_t e : all_entries()) {
    Sub f;
    f.seed = e + 77;
    Trace a = run(e, true, call_of(e), f);
    compiled_io += g_con.compiled_io;
    for (const Access& x : a.accesses)
      if (!(x.addr & 0x400000) && (x.addr & 0xFFFF) >= 0x2000 && (x.addr & 0xFFFF) < 0x6000) io++;
  }
  EXPECT_EQ(compiled_io, 0u);
  EXPECT_GT(io, 100u);  // the register work ran, in the floor
}

// Multiply and divide: $8560, $855C, $857C, $852B.
TEST(Bank02Values, MultiplyAndDivide) {
  ASSERT_TRUE(select_module("main"));
  auto dp = [](uint8_t n) -> uint8_t& { return g_con.wram[n]; };
  struct Mul {
    uint8_t a, b, carry;
    uint16_t product;
    uint8_t dp28;
  };
  for (const Mul& m : {Mul{0xFF, 0xFF, 0, 0xFE01, 0}, Mul{0xFF, 0xFF, 1, 0xFE01, 1}, Mul{0x12, 0x00, 1, 0, 1},
                       Mul{0x40, 0x05, 0, 0x0140, 0}}) {
    for (uint32_t e : {0x028560u, 0x02855Cu}) {
      SCOPED_TRACE(testing::Message() << std::hex << e << " " << int(m.a) << "x" << int(m.b));
      uint16_t x0 = 0;
      Trace t = checked(e, [&] {
        dp(0x26) = m.a;
        dp(0x28) = m.b;
        g_state.c = m.carry;
        x0 = g_state.X;
      });
      EXPECT_EQ(word_of(t, 0x2A), m.product);
      EXPECT_EQ(t.wram[0x28], m.dp28);
      EXPECT_EQ(t.end.X, x0);
      EXPECT_EQ(t.end.c, 0);
    }
  }
  {
    uint16_t a0 = 0;
    Trace t = checked(0x02857C, [&] {
      wram16(0x26, 0xFFFF);
      wram16(0x28, 0xFFFF);
      a0 = g_state.A;
    });
    EXPECT_EQ(word_of(t, 0x2A), 0x0001);
    EXPECT_EQ(word_of(t, 0x2C), 0xFFFE);
    EXPECT_EQ(word_of(t, 0x2E), 0xFFFF);
    EXPECT_EQ(word_of(t, 0x26), 0);
    EXPECT_EQ(word_of(t, 0x28), 0);
    EXPECT_EQ(t.end.A, a0);
    EXPECT_EQ(t.end.m, 1);
  }
  struct Div {
    uint16_t n, d;
    uint8_t carry;
    uint16_t q, r, n_after;
  };
  for (const Div& v : {Div{12345, 10000, 0, 1, 2345, 0}, Div{0xFFFF, 1, 0, 0xFFFF, 0, 0}, Div{0xFFFF, 0xFFFF, 0, 1, 0, 0},
                       Div{0x8001, 0xC000, 0, 0, 0x8001, 0}, Div{0, 0, 1, 0, 0, 0}, Div{1234, 0, 1, 0, 0, 1234},
                       Div{500, 7, 1, 71, 3, 0x8000}}) {
    SCOPED_TRACE(testing::Message() << v.n << "/" << v.d);
    Trace t = checked(0x02852B, [&] {
      wram16(0x26, v.n);
      wram16(0x28, v.d);
      g_state.c = v.carry;
    });
    EXPECT_EQ(word_of(t, 0x2A), v.q);
    EXPECT_EQ(word_of(t, 0x2C), v.r);
    EXPECT_EQ(word_of(t, 0x26), v.n_after);
    EXPECT_EQ(word_of(t, 0x28), v.d);
    EXPECT_EQ(t.end.m, 1);
  }
}

// Digit codes: $86BF, then $8716 (its caller's tail jump), and $873B.
TEST(Bank02Values, DigitCodes) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint16_t value;
    std::vector<uint8_t> five, four;
  };
  const Row rows[] = {
      {0, {0x80, 0x80, 0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF, 0x80}},
      {12345, {0x81, 0x82, 0x83, 0x84, 0x85}, {0x82, 0x83, 0x84, 0x85}},
      {65535, {0x86, 0x85, 0x85, 0x83, 0x85}, {0x85, 0x85, 0x83, 0x85}},
      {7, {0x80, 0x80, 0x80, 0x80, 0x87}, {0xFF, 0xFF, 0xFF, 0x87}},
      {1005, {0x80, 0x81, 0x80, 0x80, 0x85}, {0x81, 0x80, 0x80, 0x85}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    Trace t = checked(0x0286BF, [&] { g_state.X = r.value; });
    EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + 0x180C, t.wram.begin() + 0x1811), r.five);
    EXPECT_EQ(t.end.X, 0x000A);
  }
  {
    Trace t = checked(0x028716, [] {
      const uint8_t codes[] = {0x81, 0x82, 0x83, 0x84, 0x85};
      for (int k = 0; k < 5; ++k) wram(0x180C + k) = codes[k];
      wram(0x1811) = 0x33;
    });
    EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + 0x180C, t.wram.begin() + 0x1811),
              (std::vector<uint8_t>{0x82, 0x83, 0x84, 0x85, 0x33}));
  }
  for (const Row& r : rows) {
    Trace t = checked(0x028716, [&] {
      for (int k = 0; k < 5; ++k) wram(0x180C + k) = r.five[k];
    });
    EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + 0x180C, t.wram.begin() + 0x1810), r.four) << r.value;
  }
  struct Field8 {
    std::vector<uint8_t> in, out;
    uint16_t x;
  };
  for (const Field8& f : {Field8{{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
                                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}, 7},
                          Field8{{0x80, 0x80, 0x83, 0x80, 0x80, 0x80, 0x80, 0x81},
                                 {0xFF, 0xFF, 0x83, 0x80, 0x80, 0x80, 0x80, 0x81}, 2}}) {
    Trace t = checked(0x02873B, [&] {
      for (int k = 0; k < 8; ++k) wram(0xF4AD + k) = f.in[k];
    });
    EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + 0xF4AD, t.wram.begin() + 0xF4B5), f.out);
    EXPECT_EQ(t.end.X, f.x);
  }
}

// The slot order lists and their tie rule.
TEST(Bank02Values, SlotOrderLists) {
  ASSERT_TRUE(select_module("main"));
  auto lists = [](const Trace& t, uint32_t at) { return std::vector<uint8_t>(t.wram.begin() + at, t.wram.begin() + at + 8); };
  {
    const uint8_t keys[] = {0x12, 0x12, 0x30, 0x09, 0x12, 0x77, 0x00, 0x30};
    Trace t = checked(0x02875B, [&] {
      for (int k = 0; k < 8; ++k) wram(0x29A5 + k) = keys[k];
    });
    EXPECT_EQ(lists(t, 0xF33B), (std::vector<uint8_t>{6, 3, 0, 4, 1, 7, 2, 5}));
    EXPECT_EQ(lists(t, 0xF333), (std::vector<uint8_t>{5, 2, 7, 1, 4, 0, 3, 6}));
    EXPECT_EQ(lists(t, 0xF343), (std::vector<uint8_t>{6, 7, 2, 0, 4, 1, 5, 3}));
    EXPECT_EQ(lists(t, 0xF34B), (std::vector<uint8_t>{3, 5, 1, 4, 0, 2, 7, 6}));
    for (int k = 0; k < 10; ++k) EXPECT_EQ(t.wram[0x29DF + k], title_rom_at(0x028751 + k));
    EXPECT_EQ(t.wram[0x02], 0);
    EXPECT_EQ(t.end.X, 0x0008);
    EXPECT_EQ(t.end.Y, 0xFFFF);
  }
  {
    Trace t = checked(0x02875B, [] {
      for (int k = 0; k < 8; ++k) wram(0x29A5 + k) = 0x44;
    });
    EXPECT_EQ(lists(t, 0xF33B), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(lists(t, 0xF34B), (std::vector<uint8_t>{7, 6, 5, 4, 3, 2, 1, 0}));
  }
}

// The battle-record offsets of bank 1E have their own test; here the
// picture stream and the drawer's rules.
TEST(Bank02Values, PictureStream) {
  ASSERT_TRUE(select_module("main"));
  auto dp = [](uint8_t n) -> uint8_t& { return g_con.wram[n]; };
  // Stream $20 ($0E:8885): $01, $FF, $FE $03, $02 gives t + 1, four blanks,
  // t + 2; the offset ends at 5 and the run count at 0.
  std::vector<uint8_t> lows, attrs;
  uint16_t x = 0;
  uint8_t pending = 0;
  for (int k = 0; k < 6; ++k) {
    Trace t = checked(0x028CE1, [&] {
      g_state.X = x;
      dp(0x09) = pending;
      dp(0x26) = 0x85;
      dp(0x27) = 0x88;
      dp(0x28) = 0x0E;
      dp(0x06) = 0x40;
      wram(0xF49D) = 0x20;
    });
    lows.push_back((uint8_t)t.end.A);
    attrs.push_back(t.wram[0x08]);
    x = t.end.X;
    pending = t.wram[0x09];
  }
  EXPECT_EQ(lows, (std::vector<uint8_t>{0x41, 0x00, 0x00, 0x00, 0x00, 0x42}));
  EXPECT_EQ(attrs, (std::vector<uint8_t>{0x20, 0x22, 0x22, 0x22, 0x22, 0x20}));
  EXPECT_EQ(x, 5);
  EXPECT_EQ(pending, 0);
  // Picture record 5 (size entry 5: 6 x 2, kind 1, stream $21, clear first):
  // the whole buffer is $0200 but for the rectangle, palette 4 in every entry.
  {
    Trace t = checked(0x028BCC, [&] {
      g_state.A = 0x0005;
      g_state.Y = 0x0002;
      dp(0x0A) = 1;
    });
    uint8_t rec1 = title_rom_at(0x0FCE00 + 5 * 5 + 1);
    uint8_t w = title_rom_at(0x0DFF5E + 2 * (rec1 & 0x3F)), h = title_rom_at(0x0DFF5F + 2 * (rec1 & 0x3F));
    uint8_t pos = title_rom_at(0x0FCE00 + 5 * 5);
    EXPECT_EQ(t.wram[0x29A5 + 2], pos);
    EXPECT_EQ(t.wram[0x6CC3 + 2], w);
    EXPECT_EQ(t.wram[0x6CC4 + 2], h);
    uint32_t corner = 0x6CFD + 64 * (pos & 0x0F) + 2 * ((pos >> 4) + 2);
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) EXPECT_EQ(t.wram[corner + 64 * row + 2 * col + 1] & 0x1C, 0x10) << row << col;
    // The palette row 4 from $1C:EE00 + 16 x record byte 2.
    for (int k = 0; k < 32; ++k) EXPECT_EQ(t.wram[0xED50 + 32 * 4 + k], title_rom_at(0x1CEE00 + 16 * 5 + k));
  }
}

// Uploads: $9073's 37 uploads, $9063's source crossing into bank $0D after
// 1,600 bytes, $9286's slots before the requests, the stepped upload.
TEST(Bank02Values, Uploads) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0x029073);
    EXPECT_EQ(entered(t, 0x0290A0), 37u);
    EXPECT_EQ(word_of(t, 0x04), 0x5000);
    EXPECT_EQ(t.end.X, 0x0025);
    EXPECT_EQ(t.end.Y, 0x4FF0);
    std::vector<uint16_t> vmadd = word_writes_to(t, 0x2116);
    ASSERT_EQ(vmadd.size(), 38u);
    EXPECT_EQ(vmadd[0], 0x4DB0);
    EXPECT_EQ(vmadd[37], 0x4FF0);
  }
  {
    Trace t = checked(0x029063);
    EXPECT_TRUE(read_of(t, 0x0CFFFF));
    EXPECT_TRUE(read_of(t, 0x0D0000));
    EXPECT_TRUE(read_of(t, 0x0D013F));
    EXPECT_FALSE(read_of(t, 0x0D0140));
  }
  {
    Trace t = checked(0x029286, [] {
      for (int k = 0; k < 4; ++k) wram(0xF35C + k) = k == 2 ? 0x80 : 0;
      wram(0xEFA8) = 1;
      wram(0xEFB1) = 1;
    });
    EXPECT_EQ(t.wram[0xF35E], 0);
    EXPECT_EQ(t.wram[0xEFA8], 1);
    EXPECT_EQ(word_writes_to(t, 0x2116), std::vector<uint16_t>{word_of(t, 0xF36A)});
  }
  {
    Trace t = checked(0x0293A8);
    EXPECT_EQ(t.wram[0xEF9B], 1);
    EXPECT_EQ(t.wram[0xEF9C], 1);
    EXPECT_EQ(t.wram[0xEF9D], 4);
    EXPECT_EQ(word_of(t, 0xEF9E), 0xDBA6);
    EXPECT_EQ(word_of(t, 0xEFA0), 0x7940);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(t.wram[0xDAE6 + k], 0);
  }
}

// The spin waits end when the code between frames changes their byte, and a
// yield at the frame's deadline inside the spin resumes in the floor with
// the same result.
TEST(Bank02Values, SpinWaits) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t e : {0x02851Eu, 0x0282E1u}) {
    SCOPED_TRACE(testing::Message() << std::hex << e);
    auto set = [&] {
      wram(0x1811) = 0x00;
      wram(0xED4E) = 0x40;
      wram(0xF353) = 0x00;
    };
    Trace t = checked(e, set);
    EXPECT_GT(entered(t, e == 0x02851E ? 0x028521 : 0x0282E8), 2u);
    Sub f;
    f.seed = e;
    Trace ref = run(e, false, CallKind::Jsr, f, set);
    run(e, true, CallKind::Jsr, f, set);
    uint64_t tests = deadline_tests();
    for (uint64_t n : forced_picks(tests, 4, 8))
      EXPECT_TRUE(same_runs(run(e, true, CallKind::Jsr, f, set, n, 0), ref)) << n;
  }
  // $1811 = $FF wraps to 0: no wait.
  Trace t = checked(0x02851E, [] { wram(0x1811) = 0xFF; });
  EXPECT_EQ(entered(t, 0x028521), 1u);
}

// Boxes and block copies.
TEST(Bank02Values, BoxesAndBlocks) {
  ASSERT_TRUE(select_module("main"));
  // $9BCF ignores A: style 0, high byte $00; 3 x 3 at column 2, row 1 of $BE66.
  for (uint16_t a : {0x0000, 0x55AA}) {
    Trace t = checked(0x029BCF, [&] {
      g_state.A = a;
      wram(0xEF56) = 2;
      wram(0xEF57) = 1;
      wram(0xEF58) = 3;
      wram(0xEF59) = 3;
      wram16(0xEF5A, 0xBE66);
    });
    uint32_t c = 0xBE66 + 64 + 4;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) {
        EXPECT_EQ(t.wram[c + 64 * row + 2 * col], title_rom_at(0x029B99 + 3 * row + col)) << row << col;
        EXPECT_EQ(t.wram[c + 64 * row + 2 * col + 1], 0x00);
      }
    EXPECT_EQ(t.wram[0xEF59], 0);
  }
  // $9A05 block 1: 8 bytes a row, 3 rows from $C200 to $D3A8, 64 apart.
  {
    Trace t = checked(0x029A05, [] { g_state.A = 0x0001; });
    for (int row = 0; row < 3; ++row)
      for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0xD3A8 + 64 * row + k], t.wram[0xC200 + 8 * row + k]);
    EXPECT_EQ(t.wram[0xEF5D], 0);
  }
  // $9A8B: Y ends at $004C; the two rows' low bytes from the tables.
  {
    Trace t = checked(0x029A8B);
    EXPECT_EQ(t.end.Y, 0x004C);
    for (int k = 0; k < 12; ++k) {
      uint32_t off = k < 6 ? 2 * k : 0x40 + 2 * (k - 6);
      EXPECT_EQ(t.wram[0xD5E8 + off], title_rom_at(0x029AB7 + k));
      EXPECT_EQ(t.wram[0xD618 + off], title_rom_at(0x029AC3 + k));
    }
  }
}

namespace lockstep::sound {
int bank_02_8EC1(CpuState* cpu);
int bank_02_8D35(CpuState* cpu);
}  // namespace lockstep::sound

// The alias wrappers: M = 1, X = 0 runs the compiled entry, another mode the
// floor (at bank $02 whatever PB is); a yield, or a return into an older frame
// (SKIP_1), prints the leak line and stops.
TEST(Bank02Units, AliasWrappers) {
  ASSERT_TRUE(select_module("main"));
  auto enter = [](uint8_t m, uint8_t x) {
    console_reset(title_rom());
    Sub f;
    f.seed = 91;
    sub_state(f);
    g_state.m = m;
    g_state.x = x;
    enter_as_jsr_from_bank0();
    g_state.PB = m == 1 && x == 0 ? 0x02 : 0x05;
  };
  for (uint8_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(int(mode));
    enter((uint8_t)(mode >> 1), (uint8_t)(mode & 1));
    EXPECT_EQ(lockstep::sound::bank_02_8EC1(&g_state), 0);
    EXPECT_EQ(g_con.compiled_pcs.empty(), mode != 2);
  }
  expect_forced_yield_stops([&] { enter(1, 0); }, lockstep::sound::bank_02_8D35, "bank_02_8D35", 5);
  // The RTS at $8EC9 pulls from the caller's entry S.
  expect_leak_past_alias_stops([&] { enter(1, 0); }, lockstep::sound::bank_02_8EC1, "bank_02_8EC1", 0x028EC9);
}

// The small services and the slot tables: the scroll-line fills, the free
// record search, the table pick, the slot positions, the record copies, the
// palette rectangle, the fixed blocks, the word picks' early return and the
// upload-record copy.
TEST(Bank02Values, ServicesAndSlotTables) {
  ASSERT_TRUE(select_module("main"));
  auto dp = [](uint8_t n) -> uint8_t& { return g_con.wram[n]; };
  // $8263: $05 stored as $FB when $6CC0 is set, bytes 0 of records 0-151.
  for (uint8_t mode : {0, 1}) {
    Trace t = checked(0x028263, [&] {
      g_state.A = 0x05;
      wram(0xED4E) = 0;
      wram(0x6CC0) = mode;
    });
    uint8_t v = mode ? 0xFB : 0x05;
    EXPECT_EQ(t.wram[0x7612], v);
    EXPECT_EQ(t.wram[0x786E], v);
    EXPECT_EQ(t.end.X, 0x0260);
  }
  // $8302: byte 2 of records 0-139, the last at $7840, $7844 untouched.
  {
    Trace t = checked(0x028302, [] {
      g_state.A = 0x77;
      wram(0x7844) = 0x12;
    });
    for (int n = 0; n < 140; ++n) ASSERT_EQ(t.wram[0x7614 + 4 * n], 0x77) << n;
    EXPECT_EQ(t.wram[0x7844], 0x12);
  }
  // $82B9's search: none free gives $FF, only record 47 gives $2F.
  for (int free_one : {-1, 47, 0}) {
    Trace t = checked(0x0282B9, [&] {
      wram(0xED4E) = 0;
      for (int r = 0; r < 48; ++r) wram(0x321B + 4 * r) = r == free_one ? 0 : 1;
    });
    uint8_t want = free_one < 0 ? 0xFF : (uint8_t)free_one;
    EXPECT_EQ(t.wram[0x38F4], want);
    EXPECT_EQ(t.wram[0x181D], want);
  }
  // $800E: A = $85 picks the same entry as $05 (bit 7 shifted out).
  for (uint8_t a : {0x05, 0x85}) {
    Trace t = checked(0x02800E, [&] { g_state.A = a; });
    EXPECT_EQ(t.wram[0x02], title_rom_at(0x028029));
    EXPECT_EQ(t.wram[0x03], title_rom_at(0x02802A));
  }
  // $8B7F: key $F3 with height 2 gives ($80, $1C); key $00 with height 1
  // ($08, $00); an empty slot $FF, $FF.
  {
    Trace t = checked(0x028B7F, [] {
      for (int k = 0; k < 8; ++k) wram(0xF123 + k) = 0xFF;
      wram(0xF123) = 1;
      wram(0x29A5) = 0xF3;
      wram(0x6CC6) = 2;
      wram(0xF124) = 2;
      wram(0x29A6) = 0x00;
      wram(0x6CC8) = 1;
    });
    EXPECT_EQ(t.wram[0x6CE3], 0x80);
    EXPECT_EQ(t.wram[0x6CE4], 0x1C);
    EXPECT_EQ(t.wram[0x6CE5], 0x08);
    EXPECT_EQ(t.wram[0x6CE6], 0x00);
    EXPECT_EQ(t.wram[0x6CE7], 0xFF);
    EXPECT_EQ(t.wram[0x6CE8], 0xFF);
  }
  // $892E: presence k, or $FF for a record whose byte 0 is 0.
  {
    Trace t = checked(0x02892E, [] {
      for (int k = 0; k < 5; ++k) wram(0x2000 + 128 * k) = k == 2 ? 0x00 : (uint8_t)(k + 1);
    });
    EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + 0x29C5, t.wram.begin() + 0x29CA),
              (std::vector<uint8_t>{0, 1, 0xFF, 3, 4}));
    for (int k = 0; k < 5; ++k) EXPECT_EQ(word_of(t, 0xF015 + 4 * k), word_of(t, 0x2003 + 128 * k));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0xF123 + k], t.wram[0x29B5 + k]);
  }
  // $8A89: a width of 2 widens to 4 x 4, one entry left; palette 5 in the
  // high bytes' bits 2-4, the other bits kept.
  {
    Trace t = checked(0x028A89, [] {
      wram(0xF109) = 3;
      wram(0xF10A) = 5;
      wram(0x29BD + 3) = 1;
      wram(0x6CC5) = 2;
      wram(0x6CC6) = 7;
      wram(0x29A5 + 3) = 0x12;  // column 3, row 2
      for (uint32_t k = 0x6CFD; k < 0x74FD; ++k) wram(k) = 0xFF;
    });
    uint32_t corner = 0x6CFD + 64 * 2 + 2 * 3 - 2;
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) EXPECT_EQ(t.wram[corner + 64 * row + 2 * col + 1], 0xF7) << row << col;
    EXPECT_EQ(t.wram[corner + 64 * 4 + 1], 0xFF);
  }
  // $8DA8: byte 5 bit 5 draws the 4 x 4 block from $41 one up-left of the
  // centre; the tile numbers count on.
  {
    Trace t = checked(0x028DA8, [&] {
      dp(0x00) = 4;
      dp(0x01) = 4;
      dp(0x02) = 1;
      dp(0x04) = 10;
      dp(0x05) = 6;
      dp(0x0A) = 0;
      wram(0x2285 + 128) = 0x20;
      wram(0xED4E) = 0;
    });
    uint32_t corner = 0x6CFD + 64 * (6 + 1 - 1) + 2 * (10 + 1 - 1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(t.wram[corner + 2 * k], 0x41 + k);
      EXPECT_EQ(t.wram[corner + 2 * k + 1], 0x3A);
    }
    EXPECT_EQ(t.wram[corner + 64 * 3], 0x41 + 12);
  }
  // $8905: a record point ($F0, $20) is ($F0, $20) in rows 0 and 1 and
  // ($08, $38) in row 2.
  {
    Trace t = checked(0x028905, [] {
      wram(0x6CF3) = 0xF0;
      wram(0x6CF4) = 0x20;
    });
    EXPECT_EQ(t.wram[0xF039], 0xF0);
    EXPECT_EQ(t.wram[0xF03A], 0x20);
    EXPECT_EQ(t.wram[0xF053], 0xF0);
    EXPECT_EQ(t.wram[0xF054], 0x20);
    EXPECT_EQ(t.wram[0xF06D], 0x08);
    EXPECT_EQ(t.wram[0xF06E], 0x38);
  }
  // The extent loop's decision table (through $88FB): byte 5 bit 5 wins;
  // byte 3 $08 gives 4 x 4, $10/$20/$30/$38 2 x 2, $C7 the kind's pair.
  {
    const uint8_t byte3[] = {0x00, 0x08, 0x10, 0x20, 0x30, 0x38, 0xC7, 0x30};
    const uint8_t byte5[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20};
    Trace t = checked(0x0288FB, [&] {
      for (int s = 0; s < 8; ++s) {
        wram(0x29BD + s) = 1;
        wram(0x2283 + 128 * s) = byte3[s];
        wram(0x2285 + 128 * s) = byte5[s];
      }
      wram(0x6CC5) = 5;
      wram(0x6CC6) = 3;
    });
    const uint8_t w[] = {5, 4, 2, 2, 2, 2, 5, 4}, h[] = {3, 4, 2, 2, 2, 2, 3, 4};
    for (int s = 0; s < 8; ++s) {
      EXPECT_EQ(t.wram[0xF2A1 + 2 * s], w[s]) << s;
      EXPECT_EQ(t.wram[0xF2A2 + 2 * s], h[s]) << s;
    }
    EXPECT_EQ(word_of(t, 0x2A), 0x0380);
  }
  // $831B with $ED4F = $14 (phase 5, B = 0) sends the 64 bytes at $D9E6 plus
  // the phase's offset to VRAM word $4510.
  {
    Trace t = checked(0x02831B, [] {
      g_state.A &= 0x00FF;
      wram(0xED4E) = 0x40;
      wram(0xED4F) = 0x14;
    });
    EXPECT_EQ(word_writes_to(t, 0x4342), std::vector<uint16_t>{(uint16_t)(0xD9E6 + title_rom_at(0x0DFFC9))});
    EXPECT_EQ(word_writes_to(t, 0x2116), std::vector<uint16_t>{0x4510});
    EXPECT_EQ(word_of(t, 0x0E), 0x0040);
  }
  // The word picks return at once while an upload-list record is pending.
  for (uint32_t e : {0x0296FAu, 0x029719u}) {
    uint8_t c1845 = 0, cF44D = 0;
    Trace t = checked(e, [&] {
      wram(0x1824) = 3;
      c1845 = wram(0x1845);
      cF44D = wram(0xF44D);
    });
    EXPECT_EQ(t.wram[0x1845], c1845);
    EXPECT_EQ(t.wram[0xF44D], cF44D);
    EXPECT_EQ(t.end.A & 0xFF, 3);
    EXPECT_TRUE(bank02_handovers(t).empty());
  }
  // $9738: record 2 of $16:FE0C at $1824 + 6.
  {
    Trace t = checked(0x029738, [] {
      g_state.A = 2;
      g_state.Y = 6;
    });
    for (int k = 0; k < 6; ++k) EXPECT_EQ(t.wram[0x1824 + 6 + k], title_rom_at(0x16FE0C + 12 + k));
    EXPECT_EQ(t.end.Y, 12);
  }
}

// The index that TAX takes with the accumulator's high byte as the caller
// left it (B = 1 here): each table is read 256 bytes further on, as the
// guest code does in the floor too.
TEST(Bank02Values, StaleHighByteInTheIndex) {
  ASSERT_TRUE(select_module("main"));
  Sub f;
  f.b = 1;
  struct Case {
    uint32_t entry;
    std::function<void()> set;
    uint32_t read;
  };
  const Case cases[] = {
      {0x02831B, [] { wram(0xED4E) = 0x40; wram(0xED4F) = 0x14; }, 0x0DFFC4 + 0x100 + 5},
      {0x0282E1, [] { wram(0xED4E) = 0x40; wram(0xF353) = 1; wram(0x1813) = 0x4F; }, 0x0DFFB4 + 0x100 + 3},
      {0x028ECA, [] { wram(0x29A4) = 0x02; }, 0x16FBDC + 0x100 + 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Trace t = checked(c.entry, c.set, f);
    EXPECT_TRUE(read_of(t, c.read));
  }
}

// The routines whose paths need several of their inputs at once: each from
// 300 seeds.
TEST(Bank02Units, DecisionRoutinesOverManySeeds) {
  ASSERT_TRUE(select_module("main"));
  Sweep sweep;
  for (uint32_t e : {0x0285EBu, 0x0289D0u, 0x028A89u, 0x028BCCu, 0x028DA8u, 0x029286u})
    for (uint32_t seed = 1; seed <= 300; ++seed) {
      Sub f;
      f.seed = seed * 7919 + e;
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " seed " << f.seed);
      ASSERT_TRUE(sweep.same([&](bool compiled) { return run(e, compiled, call_of(e), f); }));
    }
}

// The values the library and window routines test, one lockstep run each:
// the divide and the screen set-up with a direct page whose low byte has bit
// 6 set (the data bank they take from it is then no I/O bank, and the whole
// routine runs compiled), the frame's marker code $39 and the table refresh
// with both of its queued uploads.
TEST(Bank02Units, EdgeValuesOfTheLibraryAndWindowRoutines) {
  ASSERT_TRUE(select_module("main"));
  const struct {
    uint32_t entry;
    uint16_t d;
    std::function<void()> set;
  } cases[] = {
      {0x0285EB, 0x0040, [] {}},
      {0x0289D0, 0x0040, [] {}},
      {0x028BCC, 0x0000, [] {
         wram(0xF4A1) = 0;
         g_state.A = 0x0039;
       }},
      {0x029286, 0x0000, [] {
         for (uint32_t a = 0xF35C; a < 0xF360; ++a) wram(a) = 0;
         wram(0xEFA8) = 1;
         wram(0xEFB1) = 1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Sub f;
    f.d = c.d;
    checked(c.entry, c.set, f);
  }
}
