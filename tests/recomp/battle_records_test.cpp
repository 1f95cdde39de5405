// The battle program's routines $01:B955-$CD5A (units bank01_records,
// bank01_offers and bank01_totals), recompiled from the synthetic title image
// with the title's configuration: every entry in lockstep with the
// interpreter floor from the battle program's calling states, forced yields
// and hand-overs at every instruction the passes run, the stack and operand
// guards, the fixed hand-overs, and the routines' values (the candidate
// rules, the record exchange, the purchase, the totals, the count controls,
// the check word).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"
#include "manifest.h"

using namespace lockstep;

namespace lockstep::sound {
int bank_01_C233(CpuState* cpu);
int bank_01_BFF1(CpuState* cpu);
}  // namespace lockstep::sound

namespace {

uint8_t& w(uint32_t a) { return g_con.wram[a]; }
uint8_t& dp(uint8_t n) { return g_con.wram[(uint16_t)(g_state.D + n)]; }
void w16(uint32_t a, uint16_t v) {
  g_con.wram[a] = (uint8_t)v;
  g_con.wram[a + 1] = (uint8_t)(v >> 8);
}
void w24(uint32_t a, uint32_t v) {
  w16(a, (uint16_t)v);
  g_con.wram[a + 2] = (uint8_t)(v >> 16);
}
uint16_t r16(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }
uint32_t r24(const Trace& t, uint32_t a) { return r16(t, a) | (uint32_t)t.wram[a + 2] << 16; }

// The joypad read of the image takes its button bytes dp $00-$03 from the
// scripted pad of bank 14: $1C00 = $5C puts it in force, $1C01 counts the
// reads made, $1C02 holds how many there are, read k at $1C04 + 4k.
constexpr uint32_t kPadMark = 0x1C00, kPadScript = 0x1C04, kPadReads = 64;
using PadRead = std::array<uint8_t, 4>;
constexpr PadRead kLeave = {0x00, 0x80, 0x00, 0x00};  // B: every loop of these units ends on it
void pad_script(const std::vector<PadRead>& reads) {
  w(kPadMark) = 0x5C;
  w(kPadMark + 1) = 0;
  w(kPadMark + 2) = (uint8_t)kPadReads;
  for (uint32_t k = 0; k < kPadReads; ++k) {
    const PadRead& r = k < reads.size() ? reads[k] : kLeave;
    for (int b = 0; b < 4; ++b) w(kPadScript + 4 * k + b) = r[b];
  }
}

// The battle program's calling state: work RAM drawn from the seed, D and DB
// as given, M = 1, X = 0, S = $1FE0, the zero word dp $41 and dp $44 = 0,
// the menu position and its W, C, T bytes, the offer list's row count, rows,
// count and flag inside their ranges (one row without a skip byte), a byte
// count for the uploads, and a pad script of a few drawn reads, then leave.
struct Battle {
  uint8_t db = 0x7E;
  uint16_t d = 0x0100;
  uint32_t seed = 1;
};
void battle_state(const Battle& f) {
  pending_edit() = nullptr;
  std::mt19937 r = drawn_call_start(f.seed, 11, f.d, f.db, -1, 1, 0x1FE0);
  w16((uint16_t)(f.d + 0x41), 0);
  w((uint16_t)(f.d + 0x44)) = 0;
  w16((uint16_t)(f.d + 0xDE), 0x0100);
  w(0x1B37) = (uint8_t)(r() % 5);
  for (int p = 0; p < 5; ++p) {
    w(0x1B28 + 3 * p) = (uint8_t)(r() % 6);
    w(0x1B29 + 3 * p) = (uint8_t)(r() % 2);
    w(0x1B2A + 3 * p) = (uint8_t)(r() % 0x13);
  }
  w(0x1B7D) = (uint8_t)(1 + r() % 8);
  w(0x1B7B) = (uint8_t)(r() % w(0x1B7D));
  for (int k = 0; k < 8; ++k) w(0x1A78 + k) = r() % 3 ? 0 : 1;
  w(0x1A78) = 0;
  w(0x1B7C) = (uint8_t)(2 + r() % 98);
  w(0x1B7A) = (uint8_t)(r() % 2);
  w(0x1BAD) = r() % 4 ? 1 : 0;
  std::vector<PadRead> reads;
  for (uint32_t k = r() % 5; k > 0; --k) reads.push_back({(uint8_t)(r() & 0xC0), (uint8_t)(r() & 0x0F), 0, 0});
  pad_script(reads);
  step_model() = nullptr;
  set_step_hook(edit_hook);
}

Trace run_battle(const Battle& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at = 0,
                 uint64_t handover_at = 0, const std::function<void()>& set = {}) {
  return run_seeded(title_rom(), [&] { battle_state(f); }, nullptr, f.seed, target, compiled, kind, yield_at, handover_at,
                    set);
}
// The compiled run from the state (then set), checked against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint32_t seed = 5) {
  Battle f{0x7E, 0x0100, seed};
  return checked_pair([&](bool compiled) { return run_battle(f, target, compiled, CallKind::Jsr, 0, 0, set); });
}

const char* const kUnits[] = {"bank01_records", "bank01_offers", "bank01_totals"};
bool own_pc(uint32_t pc) { return pc >= 0x01B955 && pc <= 0x01CD5A; }
std::vector<uint32_t> own_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if (own_pc(pc) && std::find(out.begin(), out.end(), pc) == out.end()) out.push_back(pc);
  std::sort(out.begin(), out.end());
  return out;
}
// The registers the floor starts from where the compiled code handed over
// (the first boundary at pc).
const Boundary* at_pc(const Trace& t, uint32_t pc) {
  for (const Boundary& b : t.boundaries)
    if (b.pc == pc) return &b;
  return nullptr;
}

}  // namespace

// Every entry of the three units by JSR and by dispatch, from four drawn
// states each with DB = $7E and DB = $00.
TEST(BattleRecordsUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  Sweep sweep;
  for (const char* unit : kUnits)
    for (uint32_t e : unit_entries(unit))
      for (CallKind kind : {CallKind::Jsr, CallKind::JsrDispatch})
        for (uint8_t db : {0x7E, 0x00})
          for (uint32_t seed = 1; seed <= 4; ++seed) {
            Battle f{db, 0x0100, e * 31 + seed * 7 + db};
            SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " DB=$" << int(db) << " seed " << seed
                                            << (kind == CallKind::Jsr ? " JSR" : " dispatch"));
            ASSERT_TRUE(sweep.same([&](bool compiled) { return run_battle(f, e, compiled, kind); }));
          }
  EXPECT_TRUE(sweep.native_over(4));
  // Each entry again from work RAM of one edge value a run.
  EdgeSweep edges;
  for (const char* unit : kUnits)
    for (uint32_t e : unit_entries(unit)) {
      Battle f{0x7E, 0x0100, e ^ 0xED6E};
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " edge values");
      ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) { return run_battle(f, e, compiled, CallKind::Jsr); }));
    }
  EXPECT_GT(edges.runs, 4 * edges.skipped);
}

// A hand-over forced at every instruction each entry's pass runs of these
// units' code, and a yield at the deadline test before it: the floor
// finishes each run as it runs alone. The loops get a script that moves,
// chooses and leaves.
class BattleRecordsForced : public testing::TestWithParam<const char*> {};
TEST_P(BattleRecordsForced, AtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  const std::vector<PadRead> moves = {{0x00, 0x01, 0, 0}, {0x00, 0x02, 0, 0}, {0x00, 0x08, 0, 0},
                                      {0x00, 0x04, 0, 0}, {0x40, 0x03, 0, 0}, {0x80, 0x00, 0, 0},
                                      {0x80, 0x00, 0, 0}, {0x00, 0x00, 0, 0}};
  size_t picked = 0;
  for (uint32_t e : unit_entries(GetParam())) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    Battle f{0x7E, 0x0100, e * 3 + 1};
    auto set = [&] {
      pad_script(moves);
      w(0x1BAD) = 1;
      w(0x1B7C) = 7;
      // The candidate checks on the paired-byte rules, the bit test past
      // its early exit.
      if (e == 0x01BFF1 || e == 0x01BF7D) {
        g_state.A = 0x45;
        w(0x1B37) = 1;
      }
      if (e == 0x01C24C) w(0x1B39) = 0x21;
    };
    size_t picks = expect_forced_at_picked_instructions(
        [&](bool compiled, uint64_t yield_at, uint64_t handover_at, const std::function<void()>& also) {
          return run_battle(f, e, compiled, CallKind::Jsr, yield_at, handover_at, [&] {
            set();
            if (also) also();
          });
        },
        step_log, logging_hook, own_pc);
    if (::testing::Test::HasFailure()) return;
    picked += picks;
  }
  EXPECT_GT(picked, 0u);
}
INSTANTIATE_TEST_SUITE_P(Units, BattleRecordsForced, testing::ValuesIn(kUnits));

// The stack window at entry (S after the call's push), the direct-page guard
// (D = $1FBF puts dp $41 at $2000) and the indexed guard (DB = $00 and X =
// $0BC0 put $1440,X at $00:2000), each handing over where the guard holds.
TEST(BattleRecordsUnit, Guards) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    uint32_t entry;
    uint8_t db;
    uint16_t d;
    std::function<void()> set;
    std::vector<uint32_t> handovers;
  };
  // No record holds the code sought: the search reads only dp $41 of the
  // direct page.
  auto no_code = [] {
    for (int k = 0; k < 48; ++k) w(0x1440 + 2 * k) = 0x11;
    g_state.A = 0x22;
  };
  const Case cases[] = {
      {"S $1FFB", 0x01C20F, 0x7E, 0x0100, [] { g_state.S = 0x1FFD; }, {0x01C20F}},
      {"S $1FFA", 0x01C20F, 0x7E, 0x0100, [] { g_state.S = 0x1FFC; }, {}},
      {"D $1FBF, dp $41 at $2000", 0x01C20F, 0x7E, 0x1FBF, no_code, {0x01C213}},
      {"D $1FBE, the word dp $41 ends at $2000", 0x01C20F, 0x7E, 0x1FBE, no_code, {0x01C213}},
      {"D $1FBD, the word dp $41 at $1FFE", 0x01C20F, 0x7E, 0x1FBD, no_code, {}},
      {"DB $00, $1440,X at $00:2000", 0x01C20F, 0x00, 0x0100, [] { w16(0x0141, 0x0BC0); }, {0x01C215}},
      {"DB $7E, $1440,X at $7E:2000", 0x01C20F, 0x7E, 0x0100, [] { w16(0x0141, 0x0BC0); }, {}},
      {"DB $00, ($60),Y at $00:2000", 0x01C23F, 0x00, 0x0100,
       [] {
         w16(0x0160, 0x1F00);
         g_state.Y = 0x0100;
         g_state.X = 0x0000;
       },
       {0x01C23F}},
      {"D $1FBF, dp $41 of the check word at $2000", 0x01CC34, 0x7E, 0x1FBF, [] { g_state.A = 0; }, {0x01CC34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Battle f{c.db, c.d, 9};
    Trace a = run_battle(f, c.entry, true, CallKind::Jsr, 0, 0, c.set);
    Trace b = run_battle(f, c.entry, false, CallKind::Jsr, 0, 0, c.set);
    ASSERT_TRUE(same_runs(a, b));
    EXPECT_EQ(own_handovers(a), c.handovers);
    if (c.handovers.empty()) {
      EXPECT_FALSE(a.compiled_pcs.empty());
    }
  }
  // S $6004 hands over at entry; $6005 runs its first instruction compiled
  // (the stack there is no memory, so the run is not compared further).
  for (uint16_t s : {0x6004, 0x6005}) {
    SCOPED_TRACE(s);
    Trace a = run_battle(Battle{0x7E, 0x0100, 4}, 0x01C233, true, CallKind::Jsr, 0, 0,
                         [&] { g_state.S = (uint16_t)(s + 2); });
    if (s == 0x6004) {
      ASSERT_FALSE(a.handovers.empty());
      EXPECT_EQ(a.handovers[0], 0x01C233u);
      EXPECT_TRUE(a.compiled_pcs.empty());
    } else {
      ASSERT_FALSE(a.compiled_pcs.empty());
      EXPECT_EQ(a.compiled_pcs[0], 0x01C233u);
    }
  }
}

// The fixed hand-overs, with the registers the floor starts from there.
TEST(BattleRecordsUnit, FixedHandOvers) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry;
    std::function<void()> set;
    uint32_t at;
    uint16_t a, x, y;
  };
  const Case cases[] = {
      {0x01B955, [] {}, 0x01B960, 0x0257, 0x0300, 0xA200},
      {0x01B966, [] {}, 0x01B971, 0x0257, 0xA200, 0x0300},
      {0x01BCCE, [] { w(0x1BAD) = 0; }, 0x01BCE1, 0x07FF, 0xA600, 0xF600},
      {0x01CC0D, [] {}, 0x01CC1D, 0x07FF, 0x1000, 0xF600},
      {0x01CC23, [] {}, 0x01CC2E, 0x07FF, 0xF600, 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Trace t = checked(c.entry, c.set);
    EXPECT_EQ(own_handovers(t), std::vector<uint32_t>{c.at});
    const Boundary* b = at_pc(t, c.at);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m, 0);
    EXPECT_EQ(b->A, c.a);
    EXPECT_EQ(b->X, c.x);
    EXPECT_EQ(b->Y, c.y);
    if (c.entry == 0x01CC0D) {
      EXPECT_EQ(t.wram[0x17FB], 1);
    }
  }
  // The offer list set-up: a table byte with bit 7 set goes on at $C4C0
  // with its low seven bits, one with bit 7 clear at $C508; a list that
  // starts with $FF returns by its own RTS.
  for (int list = 0; list < 10; ++list) {
    SCOPED_TRACE(list);
    Trace t = checked(0x01C475, [&] { w(0x1A00) = (uint8_t)list; });
    uint8_t first = title_rom_at(0x13A300 + 8 * list);
    for (uint32_t a = 0x1A78; a <= 0x1A81; ++a) EXPECT_EQ(t.wram[a], 0);
    EXPECT_EQ(r24(t, 0x015A), 0x13A300u + 8 * list);
    if (first == 0xFF) {
      EXPECT_TRUE(own_handovers(t).empty());
      EXPECT_EQ(r16(t, 0x0151), 0x1B55);
      EXPECT_EQ(t.end.A & 0xFF, 0xFF);
      continue;
    }
    uint8_t byte = title_rom_at(0x0FA450 + first);
    uint32_t at = byte & 0x80 ? 0x01C4C0 : 0x01C508;
    EXPECT_EQ(own_handovers(t), std::vector<uint32_t>{at});
    const Boundary* b = at_pc(t, at);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->A & 0xFF, byte & 0x80 ? byte & 0x7F : byte);
    EXPECT_EQ(b->X, first);
    EXPECT_EQ(t.wram[0x1B55], first);
    EXPECT_EQ(r16(t, 0x0151), 0x1B56);
  }
}

// The class and paired-byte rules of $BFF1, one case a row: position (its
// class byte from $01:C0A8: 0 and 1 the paired rules with record bytes $35
// and $33, 2-4 the classes $30, $31, $32), candidate v, paired byte w,
// record byte 0, the verdict and whether dp $EB is raised.
TEST(BattleRecordsValues, CandidateRules) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t pos, v, w, top;
    bool pass, marked;
  };
  const Row rows[] = {
      {2, 0x6D, 0x44, 0, true, false},  {2, 0x80, 0x44, 0, true, false}, {2, 0x6C, 0x00, 0, false, false},
      {2, 0x81, 0x00, 0, false, false}, {3, 0x81, 0x00, 0, true, false}, {3, 0x9B, 0x00, 0, true, false},
      {3, 0x9C, 0x00, 0, false, false}, {4, 0x9C, 0x00, 0, true, false}, {4, 0xAF, 0x00, 0, true, false},
      {4, 0xB0, 0x00, 0, false, false}, {0, 0x60, 0x00, 0, true, false}, {1, 0xFF, 0x00, 0, true, false},
      {0, 0x20, 0x44, 0, false, true},  {1, 0x20, 0x4C, 0, false, true}, {0, 0x44, 0x61, 0, false, true},
      {1, 0x4C, 0x4C, 0, false, true},  {0, 0x43, 0x61, 0, true, false}, {0, 0x00, 0x6C, 0, true, false},
      {0, 0x10, 0x6D, 0, false, false}, {0, 0x10, 0x43, 0, false, false}, {1, 0x10, 0x43, 0xC0, true, false},
      {1, 0x10, 0x60, 0xC0, false, false}, {0, 0x61, 0x43, 0, true, false}, {0, 0x6C, 0x00 + 1, 0, true, false},
      {0, 0x61, 0x54, 0, false, false}, {1, 0x4D, 0x54, 0, true, false},  {1, 0x53, 0x5F, 0, true, false},
      {1, 0x53, 0x60, 0, false, false}, {0, 0x54, 0x4D, 0, true, false},  {0, 0x5F, 0x53, 0, true, false},
      {0, 0x5F, 0x54, 0, false, false}, {0, 0x60, 0x4D, 0, false, false}, {1, 0x6D, 0x01, 0, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "position " << int(r.pos) << " v $" << std::hex << int(r.v) << " w $"
                                    << int(r.w));
    Trace t = checked(0x01BFF1, [&] {
      g_state.A = r.v;
      g_state.z = 0;
      w(0x1B37) = r.pos;
      w16(0x01E5, 0x1200);
      w(0x1200) = (uint8_t)((w(0x1200) & 0x3F) | r.top);
      w(0x1200 + (r.pos == 0 ? 0x35 : 0x33)) = r.w;
      w(0x01EB) = 7;
    });
    EXPECT_EQ(t.end.c, r.pass);
    EXPECT_EQ(t.wram[0x1B39], r.v);
    EXPECT_EQ(t.wram[0x01EB], r.marked ? 8 : 7);
    if (r.pos < 2) {
      EXPECT_EQ(t.wram[0x1B38], r.w);
    }
  }
  // With Z set on entry only $1B39 is written, and the candidate passes.
  uint8_t keep38 = 0, keep3a = 0;
  Trace t = checked(0x01BFF1, [&] {
    g_state.A = 0x60;
    g_state.z = 1;
    keep38 = w(0x1B38);
    keep3a = w(0x1B3A);
  });
  EXPECT_TRUE(t.end.c);
  EXPECT_EQ(t.wram[0x1B39], 0x60);
  EXPECT_EQ(t.wram[0x1B38], keep38);
  EXPECT_EQ(t.wram[0x1B3A], keep3a);
}

// The inclusive range test: bounds in X, the verdict in the carry, dp $45
// and $46 always overwritten.
TEST(BattleRecordsValues, RangeTest) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint16_t bounds;
    uint8_t a;
    bool in;
  };
  const Row rows[] = {{0x1020, 0x10, false}, {0x1020, 0x15, false}, {0x1020, 0x20, false}, {0x4141, 0x40, false},
                      {0x4141, 0x41, true},  {0x4141, 0x42, false}, {0x4300, 0x00, true},  {0x4300, 0x43, true},
                      {0x4300, 0x44, false}, {0x806D, 0x6C, false}, {0x806D, 0x6D, true},  {0x806D, 0x80, true},
                      {0x806D, 0x81, false}, {0xFF00, 0xFF, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.bounds << " " << int(r.a));
    Trace t = checked(0x01BFE1, [&] {
      g_state.A = r.a;
      g_state.X = r.bounds;
    });
    EXPECT_EQ(t.end.c, r.in);
    EXPECT_EQ(r16(t, 0x0145), r.bounds);
    EXPECT_EQ(t.end.A & 0xFF, r.a);
  }
  // The outer check refuses $B0 and above before the rules run: $1B39 and
  // $01EB as before, carry clear.
  Trace t = checked(0x01BF7D, [] {
    g_state.A = 0xB0;
    w(0x1B39) = 0x12;
  });
  EXPECT_FALSE(t.end.c);
  EXPECT_EQ(t.wram[0x1B39], 0x12);
  EXPECT_EQ(t.wram[0x01EB], 0);
}

// The record exchange of the list screen, entered through the screen's
// choice: the pad confirms at once, the chosen record is R at offset 14 of
// the PairRecordTable, E the entry of record 0 ($1000) that the menu
// position selects. The outer check's verdict is made a pass where it
// returns (its own rules are the tables above); the other records hold
// codes and counts that the searches pass over unless a row says so.
TEST(BattleRecordsValues, RecordExchange) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    const char* what;
    uint8_t pos;
    uint8_t e0, e1, r0, r1;
    uint8_t f0, f1;  // a second record at offset $5E (code 0 with count f1: free)
    uint8_t want_e0, want_e1, want_r0, want_r1, want_f0, want_f1;
    bool refused;
  };
  const Row rows[] = {
      {"one-byte, empty entry, R ($70, 1)", 2, 0x00, 0, 0x70, 1, 0x33, 9, 0x70, 0, 0x00, 0, 0x33, 9, false},
      {"one-byte, empty entry, R ($70, 3)", 2, 0x00, 0, 0x70, 3, 0x33, 9, 0x70, 0, 0x70, 2, 0x33, 9, false},
      {"one-byte, E $71, empty R (0, 7)", 3, 0x71, 0, 0x00, 7, 0x33, 9, 0x00, 0, 0x71, 8, 0x33, 9, false},
      {"one-byte, E $71 = R", 2, 0x71, 0, 0x71, 4, 0x33, 9, 0x71, 0, 0x71, 4, 0x33, 9, false},
      {"one-byte, E $71, R ($72, 1)", 2, 0x71, 0, 0x72, 1, 0x33, 9, 0x72, 0, 0x71, 1, 0x33, 9, false},
      {"one-byte, E $71, R ($72, 2), a free record", 2, 0x71, 0, 0x72, 2, 0x00, 4, 0x72, 0, 0x72, 1, 0x71, 5,
       false},
      {"one-byte, E $71, R ($72, 2), no room", 2, 0x71, 0, 0x72, 2, 0x33, 9, 0x71, 0, 0x72, 2, 0x33, 9, true},
      {"two-byte, empty entry, R ($55, 12)", 0, 0x00, 0, 0x55, 12, 0x33, 9, 0x55, 12, 0x00, 0, 0x33, 9, false},
      {"two-byte, empty entry, R ($20, 12)", 0, 0x00, 5, 0x20, 12, 0x33, 9, 0x20, 6, 0x20, 11, 0x33, 9, false},
      {"two-byte, E ($55, 60), R ($55, 39)", 1, 0x55, 60, 0x55, 39, 0x33, 9, 0x55, 99, 0x00, 0, 0x33, 9, false},
      {"two-byte, E ($55, 60), R ($55, 40)", 1, 0x55, 60, 0x55, 40, 0x33, 9, 0x55, 99, 0x55, 1, 0x33, 9, false},
      {"two-byte, E ($20, 1) = R ($20, 5)", 1, 0x20, 1, 0x20, 5, 0x33, 9, 0x20, 1, 0x20, 5, 0x33, 9, false},
      {"two-byte, E ($56, 3), R ($20, 1)", 0, 0x56, 3, 0x20, 1, 0x33, 9, 0x20, 1, 0x56, 3, 0x33, 9, false},
      {"two-byte, E ($56, 3), R ($57, 9)", 0, 0x56, 3, 0x57, 9, 0x33, 9, 0x57, 9, 0x56, 3, 0x33, 9, false},
      {"two-byte, E ($21, 1), R ($20, 5), a free record", 0, 0x21, 1, 0x20, 5, 0x00, 4, 0x20, 1, 0x20, 4, 0x21, 5,
       false},
      {"two-byte, E ($21, 1), R ($20, 5), no room", 0, 0x21, 1, 0x20, 5, 0x33, 9, 0x21, 1, 0x20, 5, 0x33, 9, true},
      {"two-byte, E empty, R empty", 1, 0x00, 3, 0x00, 3, 0x33, 9, 0x00, 3, 0x00, 3, 0x33, 9, false},
      {"one-byte, E $71, R ($72, 2), a record of code $71", 2, 0x71, 0, 0x72, 2, 0x71, 4, 0x72, 0, 0x72, 1, 0x71,
       5, false},
      {"two-byte, empty entry, R ($20, 1)", 0, 0x00, 5, 0x20, 1, 0x33, 9, 0x20, 6, 0x00, 0, 0x33, 9, false},
      {"two-byte, E ($21, 7), empty R", 1, 0x21, 7, 0x00, 3, 0x33, 9, 0x00, 0, 0x21, 7, 0x33, 9, false},
      {"two-byte, E ($21, 1), R ($20, 5), a record of code $21", 0, 0x21, 1, 0x20, 5, 0x21, 4, 0x20, 1, 0x20, 4,
       0x21, 5, false},
  };
  const uint8_t offsets[] = {0x35, 0x33, 0x30, 0x31, 0x32};  // $01:C0A8
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const uint32_t e = 0x1000 + offsets[r.pos];
    Trace t = checked(0x01BE60, [&] {
      w(0x1B37) = r.pos;
      w16(0x0151, 0x1B28);
      w16(0x0154, 0x1B29);
      w16(0x0157, 0x1B2A);
      w(0x1B28) = 1;  // W, C, T: row 1 + 2, right column: offset 4 * 3 + 2
      w(0x1B29) = 1;
      w(0x1B2A) = 2;
      w(0x01E8) = 0;  // record 0 at $1000
      for (int k = 0; k < 48; ++k) {
        w(0x1440 + 2 * k) = 0x33;
        w(0x1441 + 2 * k) = 9;
      }
      w(0x1440 + 14) = r.r0;
      w(0x1441 + 14) = r.r1;
      w(0x1440 + 0x5E) = r.f0;
      w(0x1441 + 0x5E) = r.f1;
      w(e) = r.e0;
      if (r.pos < 2) w(e + 1) = r.e1;
      w(0x01E3) = 0x63;
      edit_once_at(0x01BF46, [] { g_state.c = 1; });
      pad_script({{0x80, 0x00, 0, 0}});
    });
    EXPECT_EQ(t.wram[e], r.want_e0);
    if (r.pos < 2) {
      EXPECT_EQ(t.wram[e + 1], r.want_e1);
    }
    EXPECT_EQ(t.wram[0x1440 + 14], r.want_r0);
    EXPECT_EQ(t.wram[0x1441 + 14], r.want_r1);
    EXPECT_EQ(t.wram[0x1440 + 0x5E], r.want_f0);
    EXPECT_EQ(t.wram[0x1441 + 0x5E], r.want_f1);
    bool sound12 = false;
    for (const Access& a : t.accesses)
      if (a.write && a.addr == 0x7E1E00 && a.value == 0x12) sound12 = true;
    EXPECT_EQ(sound12, r.refused);
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
}

// The purchase: count 1 or $1B7C (0 counting 256), the total against the
// balance (equal: bought, the balance 0; one below: short), the free record
// written with the code and the count.
TEST(BattleRecordsValues, Purchase) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    const char* what;
    uint8_t flag, count;
    uint32_t cost, balance;
    bool free_record;
    bool bought;
    uint32_t balance_after;
    uint8_t count_after;
  };
  const Row rows[] = {
      {"one unit, balance equal", 0, 40, 0x012345, 0x012345, true, true, 0, 1},
      {"one unit, one below", 0, 40, 0x012345, 0x012344, true, false, 0x012344, 1},
      {"twelve units", 1, 12, 1000, 20000, true, true, 20000 - 12000, 12},
      {"count 0 takes 256", 1, 0, 3, 768, true, true, 0, 0},
      {"count 0 takes 256, one below", 1, 0, 3, 767, true, false, 767, 0},
      {"cost 0", 1, 99, 0, 5, true, true, 5, 99},
      {"no free record", 0, 40, 10, 1000, false, false, 1000, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Trace t = checked(0x01C63A, [&] {
      w(0x1B7A) = r.flag;
      w(0x1B7C) = r.count;
      w(0x1B7B) = 2;
      w(0x1B55 + 8) = 0x4D;
      w24(0x1B56 + 8, r.cost);
      w24(0x16A0, r.balance);
      for (int k = 0; k < 48; ++k) {
        w(0x1440 + 2 * k) = 0x21;
        w(0x1441 + 2 * k) = 0;
      }
      if (r.free_record) w(0x1440 + 20) = 0;
      w(0x01E3) = 1;
      pad_script({{0x80, 0x00, 0, 0}, {0x00, 0x00, 0x10, 0}});
    });
    EXPECT_EQ(r24(t, 0x16A0), r.balance_after);
    EXPECT_EQ(t.wram[0x1B75], r.count_after);
    if (r.bought) {
      EXPECT_EQ(t.wram[0x1440 + 20], 0x4D);
      EXPECT_EQ(t.wram[0x1441 + 20], r.count_after);
    } else if (r.free_record) {
      EXPECT_EQ(t.wram[0x1440 + 20], 0);
      EXPECT_EQ(r16(t, 0x1A71), 0x48C0);  // the short way puts the figures back
    }
  }
}

// The total output: the number times the count when the flag is set
// (65,537 times for a count of 1, 256 times for 0), bits 16-23 and 0-15 or
// bits 16-31 passed to the number writer $8FA8, or the text and the skip
// byte when the product is out of range.
TEST(BattleRecordsValues, TotalOutput) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t flag, count;
    uint32_t number;
    bool text;
    uint8_t a;
    uint16_t x;
  };
  const Row rows[] = {
      {0, 7, 0x123456, false, 0x12, 0x3456}, {1, 10, 0x0F4240, false, 0x98, 0x0098},
      {1, 1, 0x000001, false, 0x01, 0x0001}, {1, 0, 0x000102, false, 0x01, 0x0200},
      {1, 2, 0x4B0000, false, 0x96, 0x0000}, {1, 3, 0x32C8C0, false, 0x98, 0x0098},
      {1, 255, 0x989680, true, 0, 0},        {1, 241, 0xA00000, true, 0, 0},
      {1, 2, 0x4B8000, false, 0x97, 0x0000}, {1, 2, 0x7FFFFF, false, 0xFF, 0x00FF},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.number << " x " << std::dec << int(r.count));
    uint64_t cap = run_step_cap();
    run_step_cap() = 4000000;
    Trace t = checked(0x01CA7F, [&] {
      w(0x1B7A) = r.flag;
      w(0x1B7C) = r.count;
      g_state.A = (uint16_t)(g_state.A & 0xFF00) | (r.number >> 16);
      g_state.X = (uint16_t)r.number;
      g_state.Y = 0x0010;
      w16(0x1A80, 3);
      w(0x1A7B) = 0;
    });
    run_step_cap() = cap;
    const Boundary* b = at_pc(t, 0x018FA8);
    if (r.text) {
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(t.wram[0x1A7B], 1);
      continue;
    }
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->A & 0xFF, r.a);
    EXPECT_EQ(b->X, r.x);
    EXPECT_EQ(b->Y, 0x0010);
    EXPECT_EQ(t.wram[0x1A7B], 0);
  }
}

// The count controls, one call a row: the bits of dp $00/$01, the flag and
// the count before, the count, the flag and the change count after.
TEST(BattleRecordsValues, CountControls) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t d00, d01, flag, count;
    uint8_t want_count, want_flag, changes;
  };
  const Row rows[] = {
      {0x40, 0x00, 1, 95, 10, 1, 1}, {0x40, 0x00, 1, 80, 90, 1, 1}, {0x00, 0x08, 1, 99, 2, 1, 1},
      {0x00, 0x04, 1, 2, 99, 1, 1},  {0x40, 0x08, 1, 50, 61, 1, 2}, {0x00, 0x0A, 1, 50, 51, 0, 2},
      {0x40, 0x0C, 0, 50, 50, 0, 0}, {0x40, 0x0D, 0, 50, 50, 1, 1}, {0x00, 0x08, 2, 98, 99, 2, 1},
      {0x00, 0x03, 2, 5, 5, 1, 1},   {0x00, 0x04, 1, 3, 2, 1, 1},   {0x00, 0x00, 1, 40, 40, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.d00) << " " << int(r.d01) << std::dec << " flag "
                                    << int(r.flag) << " count " << int(r.count));
    uint8_t before = 0;
    Trace t = checked(0x01CAF4, [&] {
      w(0x0100) = r.d00;
      w(0x0101) = r.d01;
      w(0x1B7A) = r.flag;
      w(0x1B7C) = r.count;
      before = w(0x1BCB);
    });
    EXPECT_EQ(t.wram[0x1B7C], r.want_count);
    EXPECT_EQ(t.wram[0x1B7A], r.want_flag);
    EXPECT_EQ((uint8_t)(t.wram[0x1BCB] - before), r.changes);
  }
}

// The check word against a second computation over the block the pointer
// table names (work RAM, battery RAM, ROM of bank $0F, the block that wraps
// inside its bank), with the index byte 3n + bit 7 of n.
TEST(BattleRecordsValues, CheckWord) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t n : {0, 1, 4, 5, 15, 20, 32, 33, 34, 0x80, 86}) {
    SCOPED_TRACE(int(n));
    Trace t = checked(0x01CC34, [&] {
      g_state.A = n;
      w16(0x0141, (uint16_t)(n * 977));
      for (int k = 0; k < 0x2000; ++k) g_con.sram[k] = (uint8_t)(k * 13 + n);
      if (n == 0)
        for (int k = 0; k < 2044; ++k) w(0x2000 + k) = 0;
    });
    uint8_t index = (uint8_t)(3 * n + (n >> 7));
    EXPECT_EQ(t.wram[0x0143], index);
    uint32_t entry = 0x01CC5B + index;
    uint32_t ptr = title_rom_at(entry) | title_rom_at(entry + 1) << 8 | (uint32_t)title_rom_at(entry + 2) << 16;
    // The word at bank:address + i, its high byte at the next 24-bit
    // address (the address alone wraps inside the bank).
    auto byte = [&](uint32_t a) -> uint32_t {
      a &= 0xFFFFFF;
      if ((a >> 16) == 0x7E) return t.wram[a & 0xFFFF];
      if ((a >> 16) == 0x7F) return t.wram[0x10000 + (a & 0xFFFF)];
      if ((a & 0xFFFF) >= 0x8000 && (a >> 16) < 0x40) return title_rom_at(a);
      if ((a >> 16) >= 0x70 && (a >> 16) <= 0x7D && (a & 0xFFFF) < 0x8000) return t.sram[a & 0x1FFF];
      return 0x1000;  // open bus: not judged here
    };
    uint32_t sum = (uint16_t)(n * 977), carry = 0;
    bool judged = true;
    for (uint32_t i = 0; i < 2042; ++i) {
      uint32_t at = (ptr & 0xFF0000) | (uint16_t)(ptr + i);
      uint32_t lo = byte(at), hi = byte(at + 1);
      if (lo > 0xFF || hi > 0xFF) judged = false;
      uint32_t s = sum + (lo | hi << 8) + carry;
      sum = s & 0xFFFF;
      carry = s >> 16;
    }
    if (!judged) continue;
    EXPECT_EQ(t.end.X, sum);
    EXPECT_EQ(t.end.c, carry);
    EXPECT_EQ(t.end.Y, 0);
    if (n == 0 && sum == 0) {
      EXPECT_EQ(t.end.z, 1);
    }
  }
}

// The record screen's loop: the cursor wraps back from 0 to 4 and on from 4
// to 0, both bits in one pass bring it back; several passes stay compiled.
TEST(BattleRecordsValues, RecordScreenMenu) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t start;
    uint8_t d01;
    uint8_t want;
  };
  const Row rows[] = {{0, 0x08, 4}, {4, 0x04, 0}, {0, 0x0C, 0}, {4, 0x0C, 4}, {2, 0x08, 1}, {2, 0x04, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.start) << " " << std::hex << int(r.d01));
    Trace t = checked(0x01BCCE, [&] {
      w(0x1BAD) = 1;
      w(0x1B37) = r.start;
      pad_script({{0x00, r.d01, 0, 0}, {0x00, 0x00, 0, 0}, {0x00, 0x00, 0, 0}});
    });
    EXPECT_EQ(t.wram[0x1B37], r.want);
    EXPECT_EQ(r16(t, 0x0151), 0x1B28 + 3 * r.want);
    EXPECT_EQ(t.wram[0x0301], 0x10 + 16 * r.want);  // the cursor sprite's y
    // Four passes, each through the loop head compiled, none handed over.
    EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x01BDD1u), 4);
    EXPECT_TRUE(own_handovers(t).empty());
  }
}

// The list screen's moves that scroll the list by a row (eight steps of 2
// in dp $99, then $82A5 reads again, or not when the move came from a
// column toggle), those at the list's ends, and a refused choice whose
// $44-$4C mark shows the message until a button is pressed.
TEST(BattleRecordsValues, ListScreenScrolls) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t w, c, t;  // the window row, column and top row of position 0
    uint8_t d01;
    uint8_t want_w, want_c, want_t;
  };
  const Row rows[] = {{0, 0, 2, 0x08, 0, 0, 1},    {0, 0, 2, 0x02, 0, 1, 1}, {5, 0, 3, 0x04, 5, 0, 4},
                      {5, 1, 3, 0x01, 5, 0, 4},    {5, 0, 0x12, 0x04, 5, 0, 0x12}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.w) << "," << int(r.c) << " top " << int(r.t) << " bits " << std::hex
                                    << int(r.d01));
    Trace t = checked(0x01BE60, [&] {
      w(0x1B37) = 0;
      w16(0x0151, 0x1B28);
      w16(0x0154, 0x1B29);
      w16(0x0157, 0x1B2A);
      w(0x1B28) = r.w;
      w(0x1B29) = r.c;
      w(0x1B2A) = r.t;
      pad_script({{0x00, r.d01, 0, 0}});
    });
    EXPECT_EQ(t.wram[0x1B28], r.want_w);
    EXPECT_EQ(t.wram[0x1B29], r.want_c);
    EXPECT_EQ(t.wram[0x1B2A], r.want_t);
    EXPECT_EQ(r16(t, 0x0199), (uint16_t)(16 * r.want_t - 0x68));
  }
  // Code $45 under the cursor at position 1, paired byte 1: refused with
  // the mark, the message shown, the cancel that ends its wait leaves.
  Trace t = checked(0x01BE60, [] {
    w(0x1B37) = 1;
    w16(0x0151, 0x1B28);
    w16(0x0154, 0x1B29);
    w16(0x0157, 0x1B2A);
    w(0x1B28) = 1;
    w(0x1B29) = 1;
    w(0x1B2A) = 2;
    w(0x01E8) = 0;  // record 0 at $1000
    w(0x1000 + 0x33) = 1;
    w(0x1440 + 14) = 0x45;
    pad_script({{0x80, 0x00, 0, 0}});
  });
  EXPECT_EQ(t.wram[0x01EB], 1);
  EXPECT_EQ(t.wram[0x1440 + 14], 0x45);
  EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x018336u), 1);
}

// The outer check at positions 0 and 1 past the rules (paired byte 0,
// candidate $10 with a record whose second byte passes $C24C): class 3
// and the class whose $01:BFCD byte is the position take the candidates up
// to $5F, the others those in $4D-$5F and $61-$6C.
TEST(BattleRecordsValues, OuterCheckByRecordClass) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t pos, top;
    bool pass;
  };
  for (const Row& r : {Row{1, 0xC0, true}, Row{0, 0x00, true}, Row{1, 0x00, false}}) {
    SCOPED_TRACE(testing::Message() << "position " << int(r.pos) << " top $" << std::hex << int(r.top));
    Trace t = checked(0x01BF7D, [&] {
      g_state.A = 0x10;
      w(0x1B37) = r.pos;
      w16(0x01E5, 0x1200);
      w(0x1200) = (uint8_t)((w(0x1200) & 0x3F) | r.top);
      w(0x1201) = 0x00;
      w(0x1200 + 0x33) = 0;
      w(0x1200 + 0x35) = 0;
    });
    EXPECT_EQ(t.end.c, r.pass);
  }
}

// The record screen's first-pass set-up when a callee of the screen build
// has cleared the set-up counter: it draws into the $B600 image, counts the
// counter up and hands over at $BDB4 (the record's two count bytes below
// 2, so neither count is drawn).
TEST(BattleRecordsValues, RecordScreenSetUpAfterTheCounterIsCleared) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0x01BCCE, [] {
    w(0x1BAD) = 1;
    w(0x01E8) = 0;  // record 0 at $1000
    w(0x1000 + 0x34) = 1;
    w(0x1000 + 0x36) = 0;
    pad_script({});
    edit_once_at(0x01BD92, [] { w(0x1BAD) = 0; });
  });
  EXPECT_EQ(own_handovers(t), (std::vector<uint32_t>{0x01BDB4}));
  EXPECT_EQ(t.wram[0x1BAD], 1);
}

// The offer loop on one read: the move up passes rows with a skip byte,
// the count button does nothing while the flag is clear and steps by 10,
// from 10 again once 100 is reached, while it is set.
TEST(BattleRecordsValues, OfferLoopMovesAndCount) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t row, flag, count;
    PadRead read;
    uint8_t want_row, want_count;
  };
  const Row rows[] = {{2, 0, 20, {0x00, 0x08, 0, 0}, 0, 20},
                      {1, 0, 20, {0x40, 0x00, 0, 0}, 1, 20},
                      {1, 1, 20, {0x40, 0x00, 0, 0}, 1, 30},
                      {1, 1, 95, {0x40, 0x00, 0, 0}, 1, 10}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << int(r.row) << " flag " << int(r.flag) << " count "
                                    << int(r.count));
    Trace t = checked(0x01C58A, [&] {
      w(0x1B7D) = 4;
      w(0x1B7B) = r.row;
      for (int k = 0; k < 8; ++k) w(0x1A78 + k) = k == 1;  // row 1 is skipped
      w(0x1B7A) = r.flag;
      w(0x1B7C) = r.count;
      pad_script({r.read});
    });
    EXPECT_EQ(t.wram[0x1B7B], r.want_row);
    EXPECT_EQ(t.wram[0x1B7C], r.want_count);
  }
}

// The list screen and the offer loop stay compiled over several passes.
TEST(BattleRecordsValues, LoopsStayNative) {
  ASSERT_TRUE(select_module("main"));
  const std::vector<PadRead> moves = {{0, 0x04, 0, 0}, {0, 0x08, 0, 0}, {0, 0x01, 0, 0}, {0, 0x00, 0, 0},
                                      {0, 0x00, 0, 0}};
  struct Case {
    uint32_t entry, head;
  };
  for (const Case& c : {Case{0x01BE60, 0x01BE8D}, Case{0x01C58A, 0x01C58A}}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Trace t = checked(c.entry, [&] {
      w16(0x0151, 0x1B28);
      w16(0x0154, 0x1B29);
      w16(0x0157, 0x1B2A);
      w(0x1B28) = 2;
      w(0x1B2A) = 4;
      w(0x1A00) = 0;  // an empty offer list: the set-up returns by its own RTS
      pad_script(moves);
    });
    EXPECT_GE(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), c.head), 6);
  }
}

// $B977 reads the group table at $14:FF9D + X; an index of $63 or more reads
// on in bank $15.
TEST(BattleRecordsValues, GroupTableIntoTheNextBank) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t a : {0x00, 0x04, 0x62, 0x63, 0x70}) {
    SCOPED_TRACE(int(a));
    Trace t = checked(0x01B977, [&] { g_state.A = a; });
    uint32_t want = 0x14FF9D + a;
    bool read = std::any_of(t.accesses.begin(), t.accesses.end(),
                            [&](const Access& x) { return !x.write && x.addr == want; });
    EXPECT_TRUE(read);
  }
}

// The alias wrappers of these units: M = 1, X = 0 runs the compiled entry,
// another mode the floor; a yield, or a return into an older frame (SKIP_1),
// prints the leak line and stops.
TEST(BattleRecordsUnit, AliasWrappers) {
  ASSERT_TRUE(select_module("main"));
  auto enter = [](uint8_t m) {
    console_reset(title_rom());
    battle_state(Battle{0x7E, 0x0100, 3});
    g_state.m = m;
    g_state.A = 0x55;
    enter_as_jsr_from_bank0();
    g_state.PB = 0x01;
  };
  for (uint8_t m : {1, 0}) {
    SCOPED_TRACE(int(m));
    enter(m);
    EXPECT_EQ(lockstep::sound::bank_01_C233(&g_state), 0);
    EXPECT_EQ(g_con.compiled_pcs.empty(), m == 0);
  }
  expect_forced_yield_stops([&] { enter(1); }, lockstep::sound::bank_01_C233, "bank_01_C233", 3);
  // The RTS at $C23C pulls from the caller's entry S.
  expect_leak_past_alias_stops([&] { enter(1); }, lockstep::sound::bank_01_C233, "bank_01_C233", 0x01C23C);
}

// What the walk made of the entries: the run-on copies ($BFF1 carries
// $BFD1-$BFF0, $C3C1 the code of $C3C7), the jumps that stay inside their
// entries (to its own start, or to code it translates: $BFF1's four JMP
// $BFE1, $BE60's JMP $C0AD, $C63A's JMP $C3E7), the tail jumps (among them
// those into the service and display units' entries $8758, $80D9, $8336,
// $82FB and $8FA8 and the frame unit's $9007, $9433 and $9440), and no exit
// that hands over but the fixed hand-overs (listed with the reason the
// generator gives).
TEST(BattleRecordsUnit, TranslationShape) {
  const auto& m = manifest::title();
  struct Exit {
    uint32_t site, target;
    std::string how;
  };
  struct Case {
    uint32_t entry;
    std::vector<Exit> tails, exits;
    std::vector<uint32_t> loops;
  };
  const Case cases[] = {
      {0x01B955, {}, {{0x01B95D, 0x01B960, "configured"}}, {}},
      {0x01B966, {}, {{0x01B96E, 0x01B971, "configured"}}, {}},
      {0x01B977, {{0x01B97F, 0x019007, "M1X0"}}, {}, {}},
      {0x01B9DC, {}, {}, {}},
      {0x01BCCE, {}, {{0x01BCDE, 0x01BCE1, "configured"}, {0x01BDB1, 0x01BDB4, "configured"}}, {0x01BE53}},
      {0x01BE60, {{0x01C1B0, 0x01C23F, "M1X0"}, {0x01C12B, 0x018758, "M1X0"}}, {}, {}},
      {0x01BF7D, {{0x01BFB7, 0x01BFE1, "M1X0"}, {0x01BFC8, 0x01BFE1, "M1X0"}}, {}, {}},
      {0x01BFE1, {}, {}, {}},
      {0x01BFF1, {}, {}, {}},
      {0x01C2E3, {{0x01C328, 0x018301, "M1X0"}}, {}, {}},
      {0x01C32B, {{0x01C331, 0x0180D9, "M1X0"}}, {}, {}},
      {0x01C3C1, {{0x01C3D3, 0x018FA8, "M1X0"}}, {}, {}},
      {0x01C3C7, {{0x01C3D3, 0x018FA8, "M1X0"}}, {}, {}},
      {0x01C46F, {{0x01C472, 0x019440, "M1X0"}}, {}, {}},
      {0x01C475, {}, {{0x01C4BE, 0x01C4C0, "configured"}, {0x01C4BC, 0x01C508, "configured"}}, {}},
      {0x01C58A, {}, {}, {0x01C637}},
      {0x01C63A, {{0x01C3FC, 0x018336, "M1X0"}, {0x01C6F0, 0x019433, "M1X0"}}, {}, {}},
      {0x01CA7F, {{0x01CA86, 0x018FA8, "M1X0"}, {0x01CABB, 0x018FA8, "M1X0"}, {0x01CAC5, 0x018FA8, "M1X0"}}, {}, {}},
      {0x01CAE2, {{0x01CAF1, 0x01827C, "M1X0"}}, {}, {}},
      {0x01CC0D, {}, {{0x01CC1A, 0x01CC1D, "configured"}}, {}},
      {0x01CC23, {}, {{0x01CC2B, 0x01CC2E, "configured"}}, {}},
      {0x01CD3E, {{0x01CD58, 0x0182FB, "M1X0"}}, {}, {}},
  };
  auto same = [](const std::vector<manifest::Site>& got, const std::vector<Exit>& want) {
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> a, b;
    for (const manifest::Site& s : got) a.emplace_back(s.at, s.target, s.how);
    for (const Exit& e : want) b.emplace_back(e.site, e.target, e.how);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
  };
  std::vector<uint32_t> listed;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    char name[24];
    snprintf(name, sizeof name, "bank_01_%04X_M1X0", c.entry & 0xFFFF);
    auto it = m.find(name);
    ASSERT_NE(it, m.end());
    const manifest::Entry& e = it->second;
    EXPECT_TRUE(same(e.tails, c.tails));
    EXPECT_TRUE(same(e.exits, c.exits));
    EXPECT_EQ(e.loops, c.loops);
    EXPECT_TRUE(e.handovers.empty());
    listed.push_back(c.entry);
  }
  // The entries not in the table leave only by their returns.
  for (const char* unit : kUnits)
    for (uint32_t a : unit_entries(unit)) {
      if (std::find(listed.begin(), listed.end(), a) != listed.end()) continue;
      char name[24];
      snprintf(name, sizeof name, "bank_01_%04X_M1X0", a & 0xFFFF);
      const manifest::Entry& e = m.at(name);
      EXPECT_TRUE(e.tails.empty() && e.exits.empty() && e.handovers.empty()) << name;
    }
  const manifest::Entry& rules = m.at("bank_01_BFF1_M1X0");
  for (uint32_t pc : {0x01BFD1u, 0x01BFDEu, 0x01BFE1u, 0x01BFEFu}) EXPECT_TRUE(rules.pcs.count(pc)) << pc;
  const manifest::Entry& label = m.at("bank_01_C3C1_M1X0");
  for (uint32_t pc : m.at("bank_01_C3C7_M1X0").pcs) EXPECT_TRUE(label.pcs.count(pc)) << pc;
  EXPECT_TRUE(m.at("bank_01_BE60_M1X0").holds(0x01C0AD, 0x01C20E));
  EXPECT_TRUE(m.at("bank_01_C63A_M1X0").holds(0x01C3E7, 0x01C3FC));
  // The instruction counts of the long entries.
  EXPECT_EQ(m.at("bank_01_BE60_M1X0").pcs.size(), 305u);
  EXPECT_EQ(m.at("bank_01_BCCE_M1X0").pcs.size(), 157u);
  EXPECT_EQ(m.at("bank_01_C58A_M1X0").pcs.size(), 76u);
  EXPECT_EQ(m.at("bank_01_C3C1_M1X0").pcs.size(), 7u);
  // The search: set-up 3, compare 2, next record and no match 7, count test
  // 6, match 4, in 36 bytes up to its RTS at $C232.
  EXPECT_EQ(m.at("bank_01_C20F_M1X0").pcs.size(), 22u);
  for (uint32_t pc : m.at("bank_01_C20F_M1X0").pcs) EXPECT_TRUE(pc >= 0x01C20F && pc <= 0x01C232) << pc;
  EXPECT_TRUE(m.at("bank_01_C20F_M1X0").pcs.count(0x01C232));
}
