// The battle program's service unit (its second half), the display unit
// $01:8897-$9006 and the unit $01:D057-$D80D with BattleMain and the main
// loop, recompiled from the synthetic title image: the expected lists, the
// shape of the translations (the generator's manifest), every entry in
// lockstep with the interpreter floor from the battle program's calling
// states with a forced yield and a forced hand-over at every instruction,
// the entry guards, the nested prompt levels, the wrappers and the native
// reach of the display set-up and the adjustment screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "battle_pad.h"
#include "battle_units.h"
#include "expected_list.h"
#include "field_lockstep.h"
#include "manifest.h"

using namespace lockstep;
using namespace battle;

namespace lockstep::sound {
int bank_01_8383(CpuState* cpu);
int bank_01_8749(CpuState* cpu);
int bank_01_8A2C(CpuState* cpu);
int bank_01_87B4(CpuState* cpu);
int bank_01_D4F7(CpuState* cpu);
}  // namespace lockstep::sound

namespace {

const manifest::Entry& entry_of(const std::string& name) {
  static const manifest::Entry none;
  auto it = manifest::title().find(name);
  return it == manifest::title().end() ? none : it->second;
}
std::string name_of(uint32_t address, int mode = 2) {
  char buf[32];
  snprintf(buf, sizeof buf, "bank_%02X_%04X_%s", address >> 16, address & 0xFFFF, expected::mode_name(mode));
  return buf;
}

}  // namespace

// The three lists against the records the units describe: the service unit
// 83 records (76 with compiled entries and wrappers, 7 without), the display
// unit 38 (37 M1X0, $8A2C M0X0 only), the main unit 22 (all M1X0).
TEST(BattleUnits, ExpectedLists) {
  struct Count {
    const char* unit;
    size_t records, with_code, m0x0, both;
  };
  for (const Count& c : {Count{"bank01_gateway", 83, 76, 1, 2}, Count{"bank01_display", 38, 38, 1, 0},
                         Count{"bank01_battle_main", 22, 22, 0, 0}}) {
    SCOPED_TRACE(c.unit);
    std::vector<expected::Routine> list = expected::load(c.unit);
    size_t code = 0, m0 = 0, both = 0;
    for (const expected::Routine& r : list) {
      if (r.modes.empty()) continue;
      code++;
      EXPECT_EQ(r.wrapper, expected::entry_stem(r));
      if (r.modes == std::vector<int>{0}) m0++;
      if (r.modes.size() == 2) both++;
    }
    EXPECT_EQ(list.size(), c.records);
    EXPECT_EQ(code, c.with_code);
    EXPECT_EQ(m0, c.m0x0);
    EXPECT_EQ(both, c.both);
  }
  std::vector<uint32_t> second;
  for (const expected::Routine& r : expected::load("bank01_gateway"))
    if (is_second_half(r.address)) second.push_back(r.address);
  EXPECT_EQ(second.size(), 41u);
}

// The run-on copies, the shared tail in the main loop's two entries, the
// loops, the tail jumps the routines name, and the hand-overs at fixed PCs.
TEST(BattleUnits, ManifestShapes) {
  ASSERT_FALSE(manifest::title().empty());
  struct Copy {
    uint32_t entry, lo, hi;
    int calls;  // JSRs to the copied routine's start besides running into it
  };
  // Each entry carries the code it runs on into ($D41B and $8B95 also call
  // it once, at $D41E and $8BAF).
  for (const Copy& c : {Copy{0x018760, 0x018762, 0x018778, 0}, Copy{0x0182FB, 0x018301, 0x018335, 0},
                        Copy{0x01D7CE, 0x01D7FD, 0x01D80D, 0}, Copy{0x01D41B, 0x01D424, 0x01D433, 1},
                        Copy{0x018D2F, 0x018D38, 0x018D63, 0}, Copy{0x018B95, 0x018BBA, 0x018BE9, 1},
                        Copy{0x018758, 0x018750, 0x018757, 0}}) {
    const manifest::Entry& e = entry_of(name_of(c.entry));
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(e.pcs.count(c.lo));
    EXPECT_TRUE(e.pcs.count(c.hi));
    std::vector<uint32_t> callees = e.call_targets();
    EXPECT_EQ(std::count(callees.begin(), callees.end(), c.lo), c.calls);
  }
  // The main loop's shared tail lies in both entries; the cursor and the
  // list redraw between its pieces are called.
  for (uint32_t a : {0x01D4F7u, 0x01D4AFu}) {
    const manifest::Entry& e = entry_of(name_of(a));
    SCOPED_TRACE(e.name);
    for (uint32_t pc : {0x01D557u, 0x01D5E3u, 0x01D5FBu, 0x01D616u}) EXPECT_TRUE(e.pcs.count(pc)) << std::hex << pc;
    EXPECT_FALSE(e.holds(0x01D544, 0x01D556));
    EXPECT_FALSE(e.holds(0x01D5E6, 0x01D5FA));
    std::vector<uint32_t> callees = e.call_targets();
    EXPECT_NE(std::find(callees.begin(), callees.end(), 0x01D544u), callees.end());
    EXPECT_NE(std::find(callees.begin(), callees.end(), 0x01D5E6u), callees.end());
  }
  EXPECT_EQ(entry_of("bank_01_D4F7_M1X0").loops, (std::vector<uint32_t>{0x01D541}));
  EXPECT_EQ(entry_of("bank_01_D6A7_M1X0").loops, (std::vector<uint32_t>{0x01D766}));
  // JSR $D4F7 at $D603 is an ordinary call of the entry itself.
  std::vector<uint32_t> own = entry_of("bank_01_D4F7_M1X0").call_targets();
  EXPECT_NE(std::find(own.begin(), own.end(), 0x01D4F7u), own.end());

  struct Tail {
    uint32_t entry, site, target;
  };
  const Tail tails[] = {
      {0x0180F5, 0x018119, 0x01811C}, {0x01811C, 0x01814E, 0x01878B}, {0x018152, 0x018182, 0x01878B},
      {0x0187C2, 0x0187E3, 0x018FA8}, {0x018897, 0x01889A, 0x0188FD}, {0x0188BF, 0x0188CD, 0x01834B},
      {0x0188D0, 0x0188D6, 0x01899B}, {0x01889D, 0x0188FA, 0x01899B}, {0x0188FD, 0x018916, 0x018992},
      {0x018992, 0x018997, 0x018E70}, {0x018B02, 0x018B2F, 0x0182CD}, {0x018B02, 0x018B42, 0x018FC8},
      {0x018C0B, 0x018C14, 0x018919}, {0x01D3CB, 0x01D3D3, 0x01D39B}, {0x01D434, 0x01D446, 0x0182BB},
      {0x01D544, 0x01D554, 0x018281}, {0x01D4AF, 0x01D5E3, 0x018336}, {0x01D4F7, 0x01D5E3, 0x018336},
      {0x01D6A7, 0x01D7C0, 0x01D5E6}, {0x0187E6, 0x0187F8, 0x01946A},  // the frame wait has its entry
      {0x01D6A7, 0x01D6CE, 0x01A2CA},                                  // so has the cursor hider
  };
  for (const Tail& t : tails) {
    const manifest::Entry& e = entry_of(name_of(t.entry));
    SCOPED_TRACE(testing::Message() << e.name << " at $" << std::hex << t.site);
    bool found = false;
    for (const manifest::Site& s : e.tails) found |= s.at == t.site && s.target == t.target && s.how == "M1X0";
    EXPECT_TRUE(found);
  }
  // The fixed hand-overs of the three units' routines: the block moves of
  // the register presets and the display set-up's end; nothing else.
  std::set<uint32_t> fixed;
  for (const auto& [name, e] : manifest::title()) {
    if (!is_battle_unit_entry(e.address)) continue;
    for (const manifest::Site& h : e.handovers) fixed.insert(h.at);
    for (const manifest::Site& x : e.exits)
      if (x.how != "outside") fixed.insert(x.target);
  }
  EXPECT_EQ(fixed, (std::set<uint32_t>{0x01D062, 0x01D0B9, 0x018CF7}));
}

// The routines that follow the service unit's template test no constant
// absolute or long address: their manifest shows no such guard, and none of
// their plain absolute or long operands lies in the I/O window (offsets
// $2000-$5FFF, a long one in a bank without bit 6). BattleMain, the main loop
// and the display unit test them.
TEST(BattleUnits, ServiceTemplateHasNoAbsoluteOrLongGuards) {
  size_t checked = 0, with = 0, operands = 0;
  for (const auto& [name, e] : manifest::title()) {
    if (!is_battle_unit_entry(e.address)) continue;
    bool display_rules = (e.address >= 0x018897 && e.address <= 0x019006) || e.address == 0x01D44F ||
                         e.address == 0x01D4AF;
    bool any = false;
    for (const auto& [pc, kinds] : e.guards)
      for (const std::string& k : kinds) any |= k == "abs" || k == "long";
    if (display_rules) {
      with += any;
    } else {
      EXPECT_FALSE(any) << name;
      for (const manifest::Site& c : e.constants) {
        uint16_t offset = (uint16_t)c.target;
        bool io_bank = c.how == "abs" || !(c.target & 0x400000);
        EXPECT_FALSE(io_bank && offset >= 0x2000 && offset <= 0x5FFF)
            << name << " at $" << std::hex << c.at << " reaches $" << c.target;
        operands++;
      }
      checked++;
    }
  }
  EXPECT_GT(operands, 100u);
  EXPECT_EQ(checked, 42u + 20u);
  EXPECT_GT(with, 0u);
}

// The hand-over PCs of the fills, the sprite reset, the dividers, the clock
// and the digit fields: the entry's own start (its prologue) and every
// instruction whose guards can hand it over.
TEST(BattleUnits, HandOverPcsOfTheFillsAndDigitRoutines) {
  struct Case {
    uint32_t entry;
    std::vector<uint16_t> pcs;
  };
  const Case cases[] = {
      {0x018D38, {0x8D38, 0x8D4C, 0x8D53, 0x8D58, 0x8D61, 0x8D63}},
      {0x018D42, {0x8D42, 0x8D4C, 0x8D53, 0x8D58, 0x8D61, 0x8D63}},
      {0x018D3D, {0x8D3D, 0x8D64, 0x8D68, 0x8D53, 0x8D58, 0x8D61, 0x8D63}},
      {0x018D47, {0x8D47, 0x8D64, 0x8D68, 0x8D53, 0x8D58, 0x8D61, 0x8D63}},
      {0x018D2F, {0x8D2F, 0x8D32, 0x8D35, 0x8D4C, 0x8D53, 0x8D58, 0x8D61, 0x8D63}},
      {0x018D6C, {0x8D6C, 0x8D77, 0x8D7E, 0x8D8F, 0x8DA1}},
      {0x018BEA, {0x8BEA, 0x8BEF, 0x8BF1, 0x8BF3, 0x8BF5, 0x8BF7, 0x8BFF, 0x8C01, 0x8C03, 0x8C05, 0x8C0A}},
      {0x018F87, {0x8F87, 0x8F8C, 0x8F8E, 0x8F90, 0x8F92, 0x8F94, 0x8F9C, 0x8F9E, 0x8FA0, 0x8FA2, 0x8FA7}},
      {0x018B95, {0x8B95, 0x8B98, 0x8B9D, 0x8B9F, 0x8BA2, 0x8BA5, 0x8BAF, 0x8BB2, 0x8BB4, 0x8BB7, 0x8BB8, 0x8BBA,
                  0x8BBC, 0x8BC5, 0x8BC9, 0x8BCE, 0x8BD2, 0x8BD5, 0x8BD7, 0x8BDA, 0x8BDC, 0x8BDF, 0x8BE1, 0x8BE6,
                  0x8BE9}},
      {0x018BBA, {0x8BBA, 0x8BBC, 0x8BC5, 0x8BC9, 0x8BCE, 0x8BD2, 0x8BD5, 0x8BD7, 0x8BDA, 0x8BDC, 0x8BDF, 0x8BE1,
                  0x8BE6, 0x8BE9}},
      {0x018F5B, {0x8F5B, 0x8F5D, 0x8F61, 0x8F63, 0x8F6C, 0x8F6E, 0x8F71, 0x8F75, 0x8F79, 0x8F7B, 0x8F7D, 0x8F86}},
      {0x018FA8, {0x8FA8, 0x8FA9, 0x8FAA, 0x8FAF, 0x8FB7, 0x8FB9, 0x8FBC, 0x8FC6, 0x8FC7}},
  };
  for (const Case& c : cases) {
    const manifest::Entry& e = entry_of(name_of(c.entry));
    SCOPED_TRACE(e.name);
    std::set<uint32_t> want, got;
    for (uint16_t pc : c.pcs) want.insert(0x010000u | pc);
    got.insert(e.address);  // the prologue's guard
    for (const auto& [pc, kinds] : e.guards) got.insert(pc);
    EXPECT_EQ(got, want);
  }
}

// Every entry in each mode it is compiled for, by JSR (JSL for the far
// trampoline) and by dispatch, with DB $7E and $00, D $0100 and $0101, the
// accumulator's high byte 0 and 1: the compiled run leaves what the floor
// leaves. Off the battle program's own state some routines run astray in the
// floor too: under D = $0101 a routine that calls the GlyphString writer
// (which sets D = $0100 for itself) finds its buffer address one byte off,
// and under DB = $00 the main loop's pending records are ROM bytes that it
// can neither empty nor leave with. Such runs, which the floor alone does not
// finish, are left out, and they stay few.
class BattleUnitLockstep : public testing::TestWithParam<const char*> {};
TEST_P(BattleUnitLockstep, EveryEntry) {
  ASSERT_TRUE(select_module("main"));
  uint64_t runs = 0, native = 0, astray = 0;
  for (const Compiled& e : battle_entries(GetParam()))
    for (bool dispatch : {false, true})
      for (uint8_t db : {0x7E, 0x00})
        for (uint16_t d : {0x0100, 0x0101})
          for (uint8_t b : {0x00, 0x01}) {
            Battle f{db, d, b, (uint8_t)(e.mode >> 1), e.address ^ (uint32_t)(db << 4 | d | b << 12)};
            CallKind kind = dispatch ? (call_of(e.address) == CallKind::Jsl ? CallKind::Dispatch : CallKind::JsrDispatch)
                                     : call_of(e.address);
            SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " mode " << e.mode << " DB=$" << int(db)
                                            << " D=$" << d << " B=$" << int(b) << " dispatch " << dispatch);
            Trace c = run_battle(f, e.address, false, kind, 0, 0);
            // A guest whose data stores land on the stack page (its drawn
            // pointers can aim there), that stores over its caller's return
            // address or pulls from above it runs astray as well: compiled
            // code continues a return through a clobbered address or S by
            // its own rules.
            uint16_t low = kind == CallKind::Jsl || kind == CallKind::Dispatch ? 0x1FDE : 0x1FDF;
            bool over_return = std::any_of(c.accesses.begin(), c.accesses.end(), [low](const Access& x) {
              uint32_t a = x.addr & 0xFFFF;
              if (x.addr >> 16 == 0x7E) return x.write && a >= 0x1F00 && a <= 0x1FFF;
              if (x.addr >> 16 != 0x00) return false;
              return x.write ? a >= low && a <= 0x1FE0 : a > 0x1FE0 && a <= 0x1FFF;
            });
            if (!c.finished || over_return) {
              ASSERT_FALSE(d == 0x0100 && db == 0x7E) << "the floor alone does not finish";
              astray++;
              continue;
            }
            Trace a = run_battle(f, e.address, true, kind, 0, 0);
            ASSERT_TRUE(same_runs(a, c));
            native += a.compiled_pcs.size();
            runs++;
          }
  EXPECT_GT(native, runs * 3);
  EXPECT_LT(astray * 16, runs);
  // Each entry again from work RAM of edge values (same_over_edges' fills),
  // carry clear and set; runs the floor alone does not finish, or that store
  // over the caller's return address, are passed over as above.
  uint64_t edge_runs = 0, edge_astray = 0;
  struct Reset {
    ~Reset() { edge_work_ram() = edge_carry() = -1; }
  } reset;
  std::vector<int> fills(edge_values().begin(), edge_values().end());
  fills.push_back(-2);
  for (const Compiled& e : battle_entries(GetParam()))
    for (int v : fills)
      for (int carry : {0, 1}) {
        edge_work_ram() = v;
        edge_carry() = carry;
        Battle f{0x7E, 0x0100, 0x00, (uint8_t)(e.mode >> 1), e.address ^ 0xED6E};
        CallKind kind = call_of(e.address);
        SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " mode " << e.mode << " work RAM fill "
                                        << v << " carry " << carry);
        uint64_t saved = run_step_cap();
        run_step_cap() = 200000;
        Trace c = run_battle(f, e.address, false, kind, 0, 0);
        uint16_t low = kind == CallKind::Jsl ? 0x1FDE : 0x1FDF;
        bool over_return = std::any_of(c.accesses.begin(), c.accesses.end(), [low](const Access& x) {
          uint32_t a = x.addr & 0xFFFF;
          if (x.addr >> 16 == 0x7E) return x.write && a >= 0x1F00 && a <= 0x1FFF;
          if (x.addr >> 16 != 0x00) return false;
          return x.write ? a >= low && a <= 0x1FE0 : a > 0x1FE0 && a <= 0x1FFF;
        });
        if (!c.finished || over_return) {
          run_step_cap() = saved;
          edge_astray++;
          continue;
        }
        Trace a = run_battle(f, e.address, true, kind, 0, 0);
        run_step_cap() = saved;
        ASSERT_TRUE(same_runs(a, c));
        edge_runs++;
      }
  EXPECT_GT(edge_runs, 2 * edge_astray);
}

// A yield forced before, and a hand-over forced at, every instruction of the
// entry's own translation that a pass runs: the floor finishes each run as
// the floor alone does.
TEST_P(BattleUnitLockstep, ForcedAtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  size_t picks = 0;
  for (const Compiled& e : battle_entries(GetParam())) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " mode " << e.mode);
    const manifest::Entry& m = entry_of(name_of(e.address, e.mode));
    picks += expect_forced_at_each_own_instruction(e, m.pcs);
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(picks, 0u);
}
INSTANTIATE_TEST_SUITE_P(Units, BattleUnitLockstep, testing::Values("services", "display", "main"));

// The entry guards: e = 1 and S = $1FFB or $6004 at entry hand the routine
// over at its first address before any instruction; S = $1FFA and $6005 run
// it. The stack outside work RAM ($6004, $6005) reads back nothing the
// routine pushed, so those runs are compared over a short stretch and for a
// few entries.
TEST(BattleUnits, EntryGuards) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint16_t s;
    uint8_t e;
    bool native;
  };
  size_t high = 0;
  for (const char* unit : {"services", "display", "main"}) {
    size_t k = 0;
    for (const Compiled& e : battle_entries(unit)) {
      k++;
      for (const Case& c : {Case{0x1FE0, 1, false}, Case{0x1FFB, 0, false}, Case{0x1FFA, 0, true},
                            Case{0x6004, 0, false}, Case{0x6005, 0, true}}) {
        bool outside = c.s >= 0x6000;
        if (outside && k > 2) continue;
        high += outside;
        SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " S=$" << c.s << " e=" << int(c.e));
        CallKind kind = call_of(e.address) == CallKind::Jsl ? CallKind::Dispatch : CallKind::JsrDispatch;
        uint16_t pushed = kind == CallKind::Dispatch ? 3 : 2;
        auto set = [&] {
          g_state.S = (uint16_t)(c.s + pushed);
          g_state.e = c.e;  // with X = 0 the record's entry is found; its prologue tests e
        };
        // A stack outside work RAM, or emulation mode with X = 0, leaves the
        // guest code running astray in the floor: those runs are only
        // started, not compared.
        bool astray = outside || c.e;
        if (astray) run_step_cap() = 2000;
        Battle f{0x7E, 0x0100, 0, (uint8_t)(e.mode >> 1), e.address + c.s};
        Trace a = run_battle(f, e.address, true, kind, 0, 0, set);
        if (!astray) {
          Trace b = run_battle(f, e.address, false, kind, 0, 0, set);
          ASSERT_TRUE(same_runs(a, b));
        }
        run_step_cap() = 2000000;
        if (c.native) {
          ASSERT_FALSE(a.compiled_pcs.empty());
          EXPECT_EQ(a.compiled_pcs[0], e.address);
        } else {
          EXPECT_TRUE(a.compiled_pcs.empty() || a.compiled_pcs[0] != e.address);
          ASSERT_FALSE(a.handovers.empty());
          EXPECT_EQ(a.handovers[0], e.address);
        }
      }
    }
  }
  EXPECT_EQ(high, 12u);
}

// A store through DB:X into the register window hands the routine over at
// that store: the interior row with TileBufferBase = $2118 and DB = $00
// stops at its first cell store; with DB = $7E it runs to its RTS.
TEST(BattleUnits, IndexedStoreIntoTheRegisterWindowHandsOver) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t db : {0x00, 0x7E}) {
    SCOPED_TRACE(int(db));
    Trace t = checked(0x018637, [] {
      dp_w16(0x29, 0x2118);
      dp(0x63) = 0;
      dp(0x64) = 0;
      dp(0x65) = 4;
      dp(0x44) = 0;
    }, 1, db);
    std::vector<uint32_t> handovers = handovers_between(t, 0x018000, 0x0187FB);
    if (db == 0x00) {
      EXPECT_EQ(handovers, (std::vector<uint32_t>{0x018644}));
    } else {
      EXPECT_TRUE(handovers.empty());
      EXPECT_EQ(t.wram[0x2118], 0xFA);
    }
  }
}

// The display set-up runs natively exactly up to its first register store
// ($8C7F-$8C88) and hands over there; the adjustment screen runs all of its
// own instructions natively; the register preset runs up to its block move.
TEST(BattleUnits, NativeReach) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0x018C7F, [] {});
    std::vector<uint32_t> own;
    for (uint32_t pc : t.compiled_pcs)
      if (pc >= 0x018C7F && pc <= 0x018CF7) own.push_back(pc);
    EXPECT_EQ(own, (std::vector<uint32_t>{0x018C7F, 0x018C80, 0x018C82, 0x018C86, 0x018C87, 0x018C88}));
    ASSERT_FALSE(t.handovers.empty());
    EXPECT_EQ(t.handovers[0], 0x018C8Au);
  }
  {
    Trace t = checked(0x01D176, [] { battle_pad_script({{pad_high(0x01), 0}, {pad_high(0x02), 0}}); });
    EXPECT_TRUE(handovers_between(t, 0x01D176, 0x01D334).empty());
    std::set<uint32_t> ran(t.compiled_pcs.begin(), t.compiled_pcs.end());
    EXPECT_TRUE(ran.count(0x01D176));
    EXPECT_TRUE(ran.count(0x01D284));
    EXPECT_TRUE(ran.count(0x01D332));
  }
  {
    Trace t = checked(0x01D057, [] {});
    std::vector<uint32_t> own;
    for (uint32_t pc : t.compiled_pcs)
      if (pc >= 0x01D057 && pc <= 0x01D0AD) own.push_back(pc);
    EXPECT_EQ(own, (std::vector<uint32_t>{0x01D057, 0x01D059, 0x01D05C, 0x01D05F}));
    EXPECT_EQ(t.handovers, (std::vector<uint32_t>{0x01D062}));
  }
}

// Seventy exchange inputs: each nests one more prompt cycle (the JSR $D4F7 of
// the shared tail), past the call stack's 64 frames; the held cancel input
// then leaves every level, and BattleMain returns as the floor's run does.
TEST(BattleUnits, SeventyNestedPromptLevelsUnwindToBattleMain) {
  ASSERT_TRUE(select_module("main"));
  auto set = [] {
    std::vector<std::pair<uint16_t, uint16_t>> reads;
    for (int k = 0; k < 70; ++k) {
      reads.push_back({pad_high(0x04), 0});  // the exchange input in a prompt cycle
      reads.push_back({kPadCancel, 0});      // the exchange menu closed at once
    }
    battle_pad_script_list(reads);
    for (int k = 0; k < 8; ++k) w(0x1804 + k) = 0;  // nothing pending
  };
  run_step_cap() = 40000000;
  Trace t = checked(0x01D44F, set);
  run_step_cap() = 2000000;
  EXPECT_TRUE(t.finished);
  EXPECT_EQ(t.wram[0x1C01], 140);  // every scripted read made (then the cancel held)
  EXPECT_EQ(t.end.S, 0x1FE0);
  size_t prompts = (size_t)std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x01D4F7u);
  EXPECT_GE(prompts, 71u);
}

// $8749's twins, called by mode: M0X0 and M1X0 run compiled, X = 1 the
// floor; the adjustment screen's call at $D239 picks the same three ways.
TEST(BattleUnits, ColourCopyInEachMode) {
  ASSERT_TRUE(select_module("main"));
  struct Mode {
    uint8_t m, x;
    bool compiled;
  };
  for (const Mode& c : {Mode{1, 0, true}, Mode{0, 0, true}, Mode{1, 1, false}}) {
    SCOPED_TRACE(testing::Message() << "m" << int(c.m) << " x" << int(c.x));
    Trace t = checked(0x018749, [&] {
      g_state.m = c.m;
      g_state.x = c.x;
      if (c.x) {
        g_state.X &= 0xFF;
        g_state.Y &= 0xFF;
      }
      w16(0x16AA, 0x5A3C);
    });
    EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x018749u), c.compiled ? 1 : 0);
    // With 8-bit index registers the service copies the low byte alone.
    EXPECT_EQ(c.x ? t.wram[0xA002] : r16(t, 0xA002), c.x ? 0x3C : 0x5A3C);
    EXPECT_EQ(c.x ? t.wram[0xA0DA] : r16(t, 0xA0DA), c.x ? 0x3C : 0x5A3C);
    // $D239 inside the adjustment screen: the mode switched just before it.
    static Mode mode;
    mode = c;
    Trace d = checked(0x01D176, [] {
      battle_pad_cancel();  // one pass
      set_step_hook([](uint32_t pc, uint64_t step) {
        edit_hook(pc, step);
        if (pc == 0x01D239) {
          g_state.m = mode.m;
          g_state.x = mode.x;
          if (mode.x) {
            g_state.X &= 0xFF;
            g_state.Y &= 0xFF;
          }
        }
        if (pc == 0x01D23C) {  // the screen's own mode again after the call
          g_state.m = 1;
          g_state.x = 0;
        }
      });
    });
    set_step_hook(nullptr);
    EXPECT_EQ(std::count(d.compiled_pcs.begin(), d.compiled_pcs.end(), 0x018749u), c.compiled ? 1 : 0);
  }
}

// The wrappers: $8383 with M = 1 runs in the floor (its only entry is
// M0X0), $8A2C likewise; $8749 takes either twin; a yield, or a return into
// an older frame (SKIP_1), prints the leak line and stops.
TEST(BattleUnits, Wrappers) {
  ASSERT_TRUE(select_module("main"));
  auto enter = [](uint8_t m, uint8_t x, uint32_t seed) {
    console_reset(title_rom());
    battle_state(Battle{0x7E, 0x0100, 0, m, seed});
    g_state.x = x;
    enter_as_jsr_from_bank0();
    g_state.PB = 0x01;  // a JSR from $01:FEFD
  };
  struct Case {
    int (*wrapper)(CpuState*);
    uint32_t address;
    uint8_t m, x;
    bool compiled;  // the routine's own first instruction ran compiled
  };
  const Case cases[] = {
      {lockstep::sound::bank_01_8383, 0x018383, 1, 0, false}, {lockstep::sound::bank_01_8383, 0x018383, 0, 0, true},
      {lockstep::sound::bank_01_8A2C, 0x018A2C, 1, 0, false}, {lockstep::sound::bank_01_8A2C, 0x018A2C, 0, 0, true},
      {lockstep::sound::bank_01_8749, 0x018749, 0, 0, true},  {lockstep::sound::bank_01_8749, 0x018749, 1, 0, true},
      {lockstep::sound::bank_01_8749, 0x018749, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "m" << int(c.m) << " x" << int(c.x));
    enter(c.m, c.x, 5);
    if (c.x) {
      g_state.X &= 0xFF;
      g_state.Y &= 0xFF;
    }
    dp_w16(0x48, 0x1000);
    g_state.A = 0x0010;
    g_state.X = 0xD600;
    g_state.Y = 0x0007;
    EXPECT_EQ(c.wrapper(&g_state), 0);
    EXPECT_EQ(std::count(g_con.compiled_pcs.begin(), g_con.compiled_pcs.end(), c.address), c.compiled ? 1 : 0);
  }
  expect_forced_yield_stops(
      [&] {
        enter(1, 0, 6);
        battle_pad_cancel();
      },
      lockstep::sound::bank_01_D4F7, "bank_01_D4F7", 3);
  // The RTS at $87B8 pulls from the caller's entry S.
  expect_leak_past_alias_stops([&] { enter(1, 0, 7); }, lockstep::sound::bank_01_87B4, "bank_01_87B4", 0x0187B8);
}
