// The battle program's frame waits, VRAM transfers, scroll, sprite groups,
// slot graphics, presets, choice screen, save-block checks and slide-in,
// $01:9007-$9B3F, recompiled from the synthetic title image with the
// title's configuration: the units' tables and order, every entry in
// lockstep with the interpreter floor from the battle program's calling
// states, forced yields and hand-overs, the fixed hand-overs and the
// routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"
#include "manifest.h"

using namespace lockstep;

namespace {

uint8_t& w(uint16_t a) { return g_con.wram[a]; }
uint8_t& dp(uint8_t n) { return g_con.wram[(uint16_t)(g_state.D + n)]; }
void w16(uint16_t a, uint16_t v) {
  g_con.wram[a] = (uint8_t)v;
  g_con.wram[a + 1] = (uint8_t)(v >> 8);
}
uint16_t r16(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }
uint16_t s16(const std::vector<uint8_t>& s, uint32_t a) { return (uint16_t)(s[a & 0x1FFF] | s[(a + 1) & 0x1FFF] << 8); }

// The image's slot records: slot n's record at $7E:1C00 + $40 n ($0F:C625).
uint16_t record_of(int n) { return (uint16_t)(0x1C00 + 0x40 * (n & 15)); }

// The check sum of a save block as the battle program forms it: from 0, the
// carry cleared once, 2,042 overlapping words from the block's start, each
// addition's carry into the next.
uint16_t block_sum(const uint8_t* sram, int block) {
  uint32_t sum = 0, carry = 0;
  uint32_t base = 0x0800u * (uint32_t)block;
  for (uint32_t i = 0; i < 0x07FA; ++i) {
    uint32_t word = sram[(base + i) & 0x1FFF] | sram[(base + i + 1) & 0x1FFF] << 8;
    uint32_t t = sum + word + carry;
    carry = t >> 16;
    sum = t & 0xFFFF;
  }
  return (uint16_t)sum;
}
enum class Block { Good, NoMarker, Swapped, BadCheck };
void put_block(int block, Block kind, std::mt19937& r) {
  uint32_t base = 0x0800u * (uint32_t)block;
  for (uint32_t i = 0; i < 0x07FC; ++i) g_con.sram[base + i] = (uint8_t)r();
  uint16_t marker = kind == Block::NoMarker ? (uint16_t)(r() & 0xFF00) : kind == Block::Swapped ? 0xE41B : 0x1BE4;
  g_con.sram[base + 0x7FE] = (uint8_t)marker;
  g_con.sram[base + 0x7FF] = (uint8_t)(marker >> 8);
  uint16_t check = block_sum(g_con.sram, block);
  if (kind == Block::BadCheck) check ^= 0x0101;
  g_con.sram[base + 0x7FC] = (uint8_t)check;
  g_con.sram[base + 0x7FD] = (uint8_t)(check >> 8);
}

// The pad as the battle program's reads see it: a script by the number of
// the read (the choice loop's and the slide-in's, one a pass), applied at
// the load after each read. A read is counted once per master-clock time, so
// a boundary stepped twice (a compiled step that hands over, then the
// floor's) counts once.
struct PadScript {
  uint32_t reads = 0;
  uint64_t last = ~0ull;
  std::vector<std::pair<uint32_t, uint16_t>> reports;  // (read number from 1, dp $00-$01)
};
PadScript& pad_script() {
  static PadScript p;
  return p;
}
void battle_pad(uint32_t pc) {
  if (pc != 0x019891 && pc != 0x019A02) return;
  PadScript& p = pad_script();
  if (p.last != g_state.master) {
    p.last = g_state.master;
    p.reads++;
  }
  uint16_t word = 0;
  for (const auto& [at, v] : p.reports)
    if (at == p.reads) word = v;
  g_con.wram[(uint16_t)(g_state.D + 0)] = (uint8_t)word;
  g_con.wram[(uint16_t)(g_state.D + 1)] = (uint8_t)(word >> 8);
}
void install_pad(std::vector<std::pair<uint32_t, uint16_t>> reports) {
  pad_script() = PadScript{0, ~0ull, std::move(reports)};
  step_model() = battle_pad;
  set_step_hook(edit_hook);
}

// The battle program's calling state: work RAM drawn from the seed, D and DB
// as given, M = 1, X = 0, S = $1FE0, the zero words and dp $44 = 0, the byte
// count $1000, slot records 0-4 with the sprite slot pairs that match them,
// the clock drawn, four save blocks of drawn kinds, the pad reporting the
// confirm button once, at the second read (the choice loop's and the
// slide-in's second pass).
struct Battle {
  uint8_t db = 0x7E;
  uint16_t d = 0x0100;
  uint8_t m = 1;
  uint32_t seed = 1;
  uint16_t s = 0x1FE0;
};
void battle_state(const Battle& f) {
  std::mt19937 r(f.seed * 2654435761u + 35);
  for (uint32_t k = 0; k < sizeof g_con.wram; ++k) g_con.wram[k] = (uint8_t)r();
  g_state.D = f.d;
  g_state.DB = f.db;
  g_state.A = (uint16_t)r();
  g_state.X = (uint16_t)r();
  g_state.Y = (uint16_t)r();
  g_state.m = f.m;
  g_state.x = 0;
  uint32_t fl = r();
  g_state.c = fl & 1;
  g_state.z = (fl >> 1) & 1;
  g_state.n = (fl >> 2) & 1;
  g_state.v = (fl >> 3) & 1;
  g_state.d = 0;
  g_state.i = 1;
  g_state.S = f.s;
  for (uint16_t base : {(uint16_t)0x0100, f.d}) {
    w16((uint16_t)(base + 0x41), 0);
    w((uint16_t)(base + 0x44)) = 0;
    w16((uint16_t)(base + 0xDE), 0x1000);
  }
  // The string writers set D = $0100 for themselves: both pages name a
  // buffer.
  static const uint16_t buffers[] = {0xA600, 0xB600, 0xC600, 0xD600};
  w16(0x0129, buffers[r() % 4]);
  w16((uint16_t)(f.d + 0x29), buffers[r() % 4]);
  for (int n = 0; n < 16; ++n) {
    uint16_t rec = record_of(n);
    w(rec) = (uint8_t)((r() % 4 ? 1 + r() % 3 : 0) | (r() & 0xC0));
    w(rec + 1) = (uint8_t)r();
    w(rec + 3) = (uint8_t)r();
  }
  for (int i = 0; i < 5; ++i) {
    w((uint16_t)(0x1A67 + 2 * i)) = (uint8_t)(w(record_of(i)) & 0x3F);
    w((uint16_t)(0x1A68 + 2 * i)) = (uint8_t)i;
  }
  // The kinds of slots 5-15 are found among the pairs too: the search has no
  // bound of its own.
  for (int n = 5; n < 16; ++n) w(record_of(n)) = (uint8_t)((w(record_of(n)) & 0xC0) | w(0x1A67 + 2 * (n % 5)));
  w(0x16A3) = (uint8_t)(r() % 60);
  w(0x16A4) = (uint8_t)r();
  w(0x16A5) = (uint8_t)r();
  w(0x16A6) = (uint8_t)(r() & 0x7F);
  w(0x1A3C) = (uint8_t)(r() % 6);
  w(0x1A73) = (uint8_t)(r() % 3);
  w(0x1B47) = (uint8_t)(r() % 3 == 0);
  w(0x1B9A) = (uint8_t)(r() % 3 == 0);
  w(0x0188) = (uint8_t)r();
  w(0x1A3C) = (uint8_t)(r() % 5);
  const Block kinds[] = {Block::Good, Block::Good, Block::NoMarker, Block::BadCheck, Block::Swapped};
  for (int b = 0; b < 4; ++b) put_block(b, kinds[r() % 5], r);
  if (r() % 3 == 0) w16(0x17FE, 0x1BE4);
  install_pad({{2, 0x0080}});
}

// What the callers pass, by routine.
void battle_inputs(uint32_t target, std::mt19937& r) {
  auto lo = [&](uint8_t v) { g_state.A = (uint16_t)((g_state.A & 0xFF00) | v); };
  switch (target) {
    case 0x019019:
      w16((uint16_t)(g_state.D + 0x60), record_of((int)(r() % 5)));
      g_state.Y = (uint16_t)(0x30 + r() % 6);
      g_state.X = (uint16_t)(2 * (r() % 256));
      break;
    case 0x019066: g_state.Y = (uint16_t)(2 * (r() % 256)); break;
    case 0x01906A:
    case 0x01907A:
      dp(0x1D) = (uint8_t)(r() % 5);
      dp(0x1E) = (uint8_t)(r() % 10);
      dp(0xC1) = 0x30;
      break;
    case 0x019126: g_state.Y = (uint16_t)(0x0340 + 64 * (r() % 5)); break;
    case 0x019279:
    case 0x019334: lo((uint8_t)(r() % 5)); break;
    case 0x019301:
      lo((uint8_t)(1 + r() % 3));
      g_state.Y = (uint16_t)(0x8000 + r() % 0x4000);
      break;
    case 0x01973C: g_state.Y = 0xCB2E; break;
    case 0x019785: lo((uint8_t)(r() % 6 == 0 ? 0x90 : r() % 6)); break;
    case 0x019956: lo((uint8_t)(r() % 4)); break;
    case 0x019AD5: g_state.Y = (uint16_t)(2 * (r() % 256)); break;
    default: break;
  }
}

Trace run_battle(const Battle& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at = 0,
                 uint64_t bail_at = 0, const std::function<void()>& set = {}) {
  return run_once(
      title_rom(),
      [&] {
        battle_state(f);
        std::mt19937 r(f.seed);
        battle_inputs(target, r);
        if (set) set();
      },
      target, compiled, kind, yield_at, bail_at);
}

// The compiled run from the battle state, checked against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t m = 1, uint16_t d = 0x0100,
              uint8_t db = 0x7E) {
  Battle f{db, d, m, target};
  Trace a = run_battle(f, target, true, CallKind::Jsr, 0, 0, set);
  Trace c = run_battle(f, target, false, CallKind::Jsr, 0, 0, set);
  EXPECT_TRUE(same_runs(a, c));
  return a;
}

struct Compiled {
  uint32_t address;
  uint8_t m;
};
std::vector<Compiled> compiled_entries() {
  std::vector<Compiled> out;
  for (const char* unit : {"bank01_frame", "bank01_saves"})
    for (const expected::Routine& r : expected::load(unit))
      for (int mode : r.modes) out.push_back({r.address, (uint8_t)(mode >> 1)});
  return out;
}
std::vector<uint32_t> unit_bails(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.bails)
    if (pc >= 0x019007 && pc <= 0x019B3F) out.push_back(pc);
  return out;
}
size_t count_pc(const Trace& t, uint32_t pc) { return (size_t)std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), pc); }
std::vector<Access> writes_to(const Trace& t, uint32_t lo, uint32_t hi) {
  std::vector<Access> out;
  for (const Access& a : t.accesses)
    if (a.write && a.addr >= lo && a.addr <= hi) out.push_back(a);
  return out;
}
std::vector<Access> reads_of(const Trace& t, uint32_t lo, uint32_t hi) {
  std::vector<Access> out;
  for (const Access& a : t.accesses)
    if (!a.write && a.addr >= lo && a.addr <= hi) out.push_back(a);
  return out;
}

}  // namespace

// The units hold their entries in the configured (callees-first) order, each
// followed by the alias wrappers in address order.
TEST(BattleFrameUnit, EntriesInUnitOrder) {
  struct Unit {
    const char* name;
    std::vector<uint32_t> order;
  };
  const Unit units[] = {
      {"bank01_frame",
       {0x9007, 0x9019, 0x9066, 0x9126, 0x906A, 0x907A, 0x91D4, 0x9224, 0x9301, 0x9279, 0x9334, 0x9264, 0x9368, 0x9426,
        0x9429, 0x9433, 0x9436, 0x9440, 0x9443, 0x944D, 0x9450, 0x9417, 0x946A, 0x9484, 0x94A7, 0x94AA, 0x94AF, 0x94A2,
        0x94CC, 0x94DD, 0x94EE, 0x94FF, 0x9514, 0x9521, 0x958F, 0x95D2, 0x965F, 0x973C, 0x97A1, 0x9785, 0x97D9}},
      {"bank01_saves",
       {0x98B9, 0x98CF, 0x991D, 0x992A, 0x9949, 0x9956, 0x9988, 0x9A24, 0x99BE, 0x9AD5, 0x9B1D, 0x9AEF}},
  };
  for (const Unit& u : units) {
    SCOPED_TRACE(u.name);
    std::string src = read_text(std::string(RECOMP_TITLE_GEN_DIR) + "/" + u.name + ".cpp");
    ASSERT_FALSE(src.empty());
    std::vector<uint32_t> entries, wrappers;
    for (size_t p = src.find("\nint bank_01_"); p != std::string::npos; p = src.find("\nint bank_01_", p + 1)) {
      uint32_t a = (uint32_t)std::stoul(src.substr(p + 13, 4), nullptr, 16);
      (src[p + 17] == '_' ? entries : wrappers).push_back(a);
    }
    EXPECT_EQ(entries, u.order);
    std::vector<uint32_t> sorted = u.order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(wrappers, sorted);
    EXPECT_LT(src.find("flags_from_p(CpuState"), src.find("\nint bank_01_"));
  }
}

// Every entry by JSR and by dispatch, with DB $7E and $00, D $0100, $0180
// (one more cycle and 6 clocks a direct-page instruction) and $2100 (each
// direct-page instruction hands over), and S at the edges of the stack
// guard.
TEST(BattleFrameUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  // With D = $2100 these count their loops in the direct page, which is then
  // the PPU's registers: the guest loops for ever (in the floor too), or
  // reads the pad there; only the first hand-over is checked for them.
  const std::vector<uint32_t> dp_loops = {0x019019, 0x019066, 0x01906A, 0x0191D4, 0x019224, 0x019368, 0x019521,
                                          0x0197D9, 0x0198CF, 0x019988, 0x0199BE};
  uint64_t runs = 0, native = 0;
  for (const Compiled& e : compiled_entries())
    for (bool dispatch : {false, true})
      for (uint8_t db : {0x7E, 0x00})
        for (uint16_t d : {0x0100, 0x0180, 0x2100}) {
          if (d == 0x2100 && std::count(dp_loops.begin(), dp_loops.end(), e.address)) continue;
          Battle f{db, d, e.m, e.address ^ (uint32_t)(db << 4 | d << 8)};
          CallKind kind = dispatch ? CallKind::JsrDispatch : CallKind::Jsr;
          SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " DB=$" << int(db) << " D=$" << d
                                          << " dispatch " << dispatch);
          Trace a = run_battle(f, e.address, true, kind);
          Trace c = run_battle(f, e.address, false, kind);
          ASSERT_TRUE(same_runs(a, c));
          native += a.compiled_pcs.size();
          runs++;
        }
  EXPECT_GT(native, runs * 3);
  // The stack guard at the prologue (S as the entry sees it, after the
  // caller's JSR): $1FFB hands the whole routine over, $1FFA runs natively;
  // at $6004 the stack lies outside work RAM (the return is lost, in the
  // floor too): only the hand-over at the entry is checked.
  const uint64_t cap = run_step_cap();
  for (const Compiled& e : compiled_entries())
    for (uint16_t s : {0x1FFA, 0x1FFB, 0x6004}) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " S=$" << s);
      Battle f{0x7E, 0x0100, e.m, e.address + s, (uint16_t)(s + 2)};
      if (s == 0x6004) run_step_cap() = 50;
      Trace a = run_battle(f, e.address, true, CallKind::Jsr);
      run_step_cap() = cap;
      if (s != 0x6004) ASSERT_TRUE(same_runs(a, run_battle(f, e.address, false, CallKind::Jsr)));
      bool at_entry = !a.bails.empty() && a.bails.front() == e.address;
      EXPECT_EQ(at_entry, s != 0x1FFA);
    }
}

// A yield forced at the deadline tests and a hand-over at the guard steps of
// each entry (the first ones and some spread), and at every step of the
// slide-in's passes, the save-block check and the choice loop.
TEST(BattleFrameUnit, ForcedYieldsAndBails) {
  ASSERT_TRUE(select_module("main"));
  for (const Compiled& e : compiled_entries()) {
    bool every = e.address == 0x019956 || e.address == 0x01906A || e.address == 0x019368;
    Battle f{0x7E, 0x0100, e.m, e.address * 3 + 1};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address);
    Trace ref = run_battle(f, e.address, false, CallKind::Jsr);
    run_battle(f, e.address, true, CallKind::Jsr);
    uint64_t tests = deadline_tests(), steps = guard_steps();
    for (uint64_t n : forced_picks(tests, every ? tests : 6, every ? 0 : 6))
      ASSERT_TRUE(same_runs(run_battle(f, e.address, true, CallKind::Jsr, n, 0), ref)) << "yield at " << std::dec << n;
    for (uint64_t n : forced_picks(steps, every ? steps : 6, every ? 0 : 6))
      ASSERT_TRUE(same_runs(run_battle(f, e.address, true, CallKind::Jsr, 0, n), ref)) << "bail at " << std::dec << n;
  }
}

// What the walk made of the two units: the six tail jumps (three after a
// call, whose return mode is tested), the run-on copies, the fixed
// hand-overs exactly the fourteen end-of-translation PCs, and the
// instruction counts of the routines the steps count.
TEST(BattleFrameManifest, TailsCopiesHandOversAndCounts) {
  const auto& m = manifest::title();
  ASSERT_FALSE(m.empty());
  std::vector<std::pair<uint32_t, uint32_t>> tails;
  std::vector<uint32_t> fixed;
  for (const auto& [name, e] : m) {
    if (e.unit != "bank01_frame" && e.unit != "bank01_saves") continue;
    for (const manifest::Site& t : e.tails) tails.push_back({t.at, t.target});
    for (const manifest::Site& x : e.exits)
      if (x.how == "configured") fixed.push_back(x.target);
  }
  std::sort(tails.begin(), tails.end());
  std::sort(fixed.begin(), fixed.end());
  const std::vector<std::pair<uint32_t, uint32_t>> want_tails = {{0x019276, 0x0180B2}, {0x019414, 0x01906A},
                                                                 {0x019420, 0x019450}, {0x0194A5, 0x0194AA},
                                                                 {0x019786, 0x0197A1}, {0x0199C9, 0x01946A}};
  EXPECT_EQ(tails, want_tails);
  const std::vector<uint32_t> want_fixed = {0x0192AF, 0x019361, 0x019471, 0x01948B, 0x0194D7, 0x0194E8, 0x0194F9,
                                            0x01950A, 0x019671, 0x01979A, 0x0197AD, 0x0198C4, 0x0199A7, 0x019B3F};
  EXPECT_EQ(fixed, want_fixed);
  auto entry = [&](const char* name) -> const manifest::Entry& {
    static const manifest::Entry none;
    auto it = m.find(name);
    EXPECT_NE(it, m.end()) << name;
    return it == m.end() ? none : it->second;
  };
  // The tail jumps after a call test the mode the callee came back in.
  for (const char* name : {"bank_01_9264_M1X0", "bank_01_9417_M1X0", "bank_01_94A2_M1X0", "bank_01_99BE_M1X0"}) {
    const manifest::Entry& e = entry(name);
    ASSERT_FALSE(e.tails.empty()) << name;
    EXPECT_EQ(std::count(e.return_checks.begin(), e.return_checks.end(), e.tails.front().at), 1) << name;
  }
  // Run-on copies: each entry holds the code it runs into, and no call or
  // tail goes there.
  struct Copy {
    const char* name;
    uint32_t lo, hi;
  };
  for (const Copy& c : {Copy{"bank_01_9426_M1X0", 0x019429, 0x019469}, Copy{"bank_01_9433_M1X0", 0x019436, 0x019469},
                        Copy{"bank_01_9440_M1X0", 0x019443, 0x019469}, Copy{"bank_01_944D_M1X0", 0x019450, 0x019469},
                        Copy{"bank_01_94A7_M1X0", 0x0194AA, 0x0194AE}, Copy{"bank_01_906A_M1X0", 0x01907B, 0x019091},
                        Copy{"bank_01_9066_M1X0", 0x01901D, 0x019065}, Copy{"bank_01_991D_M1X0", 0x01992A, 0x019948},
                        Copy{"bank_01_9949_M1X0", 0x019956, 0x019987}}) {
    const manifest::Entry& e = entry(c.name);
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(e.holds(c.lo, c.lo));
    EXPECT_TRUE(e.holds(c.hi, c.hi));
    for (const manifest::Site& t : e.tails) EXPECT_FALSE(t.target >= c.lo && t.target <= c.hi);
  }
  EXPECT_FALSE(entry("bank_01_906A_M1X0").holds(0x01907A, 0x01907A));  // the PHX the BRA steps over
  EXPECT_FALSE(entry("bank_01_9066_M1X0").holds(0x019019, 0x01901B));
  struct Count {
    const char* name;
    size_t insns;
  };
  for (const Count& c : {Count{"bank_01_9007_M1X0", 10}, Count{"bank_01_906A_M1X0", 108}, Count{"bank_01_907A_M1X0", 17},
                         Count{"bank_01_9126_M1X0", 14}, Count{"bank_01_91D4_M1X0", 30}, Count{"bank_01_9224_M1X0", 32},
                         Count{"bank_01_9264_M1X0", 9}, Count{"bank_01_9368_M1X0", 75}, Count{"bank_01_98CF_M1X0", 28},
                         Count{"bank_01_9A24_M1X0", 11}, Count{"bank_01_94CC_M1X0", 4}, Count{"bank_01_98B9_M1X0", 4}})
    EXPECT_EQ(entry(c.name).pcs.size(), c.insns) << c.name;
  // $9279 translates the k = 0 path past its guard at $92D6 up to its RTS.
  EXPECT_TRUE(entry("bank_01_9279_M1X0").holds(0x019300, 0x019300));
  EXPECT_FALSE(entry("bank_01_9279_M1X0").holds(0x0192AF, 0x0192C7));
}
