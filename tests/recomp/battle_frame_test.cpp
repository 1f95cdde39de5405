// The battle program's frame waits, VRAM transfers, scroll, sprite groups,
// slot graphics, presets, choice screen, save-block checks and slide-in,
// $01:9007-$9B3F, and its group id test, fixed panel, two-group exchange
// with its animation and cell-list merge, $01:A8E7-$AEA0, recompiled from
// the synthetic title image with the title's configuration: the units'
// tables and order, every entry in lockstep with the interpreter floor from
// the battle program's calling states, forced yields and hand-overs, the
// fixed hand-overs and the routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "battle_pad.h"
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

// The image's slot records: the word of $0F:C625 for the low nibble of n.
uint16_t record_of(int n) {
  return (uint16_t)(title_rom_at(0x0FC625 + 2 * (n & 15)) | title_rom_at(0x0FC626 + 2 * (n & 15)) << 8);
}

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
  std::mt19937 r = drawn_call_start(f.seed, 35, f.d, f.db, -1, f.m, f.s);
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
    case 0x01ABD8: {
      // Moves, toggles, confirms and cancels (the script then holds cancel).
      static const uint16_t words[] = {0x0080, 0x0480, 0x0880, 0x0100, 0x8000, 0x0400, 0x0000};
      std::vector<std::pair<uint16_t, uint16_t>> reads;
      for (uint32_t k = r() % 5; k > 0; --k) reads.push_back({words[r() % 7], 0});
      g_con.wram[0x1C00] = 0x5C;
      g_con.wram[0x1C01] = 0;
      g_con.wram[0x1C02] = (uint8_t)reads.size();
      for (size_t k = 0; k < reads.size(); ++k) w16((uint16_t)(0x1C04 + 4 * k), reads[k].first);
      // A group to stop on: the cursor routine looks for one without a bound.
      w(record_of(0)) = (uint8_t)((w(record_of(0)) & 0xC0) | 1);
      w(0x1A67) = 1;
      break;
    }
    case 0x01AD1E:
    case 0x01AD6C:
    case 0x01ADC0:
    case 0x01ADE8:
      dp(0xD9) = (uint8_t)(r() % 5);
      dp(0xDA) = (uint8_t)((dp(0xD9) + 1 + r() % 4) % 5);
      w16((uint16_t)(g_state.D + 0xD5), (uint16_t)r());
      w16((uint16_t)(g_state.D + 0xD7), (uint16_t)r());
      break;
    case 0x01AE02: {
      static const uint16_t starts[] = {0x1340, 0x1440, 0x1341, 0x1000, 0x1A00};
      g_state.X = starts[r() % 5];
      for (int k = 0; k < 0x100; ++k) {
        uint8_t key = (uint8_t)(r() % 4 ? 0 : r() % 6 == 0 ? 0xFE + r() % 2 : 1 + r() % 4);
        w((uint16_t)(g_state.X + 2 * k)) = key;
        w((uint16_t)(g_state.X + 2 * k + 1)) = (uint8_t)(r() % 70);
      }
      break;
    }
    case 0x01AE69: {
      uint16_t start = (uint16_t)(0x1400 + 2 * (r() % 64));
      w16((uint16_t)(g_state.D + 0x1D), start);
      w16((uint16_t)(g_state.D + 0x21), (uint16_t)(start + 0x5E));
      w16((uint16_t)(g_state.D + 0x25), (uint16_t)(start + 0x60));
      break;
    }
    default: break;
  }
}

Trace run_battle(const Battle& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at = 0,
                 uint64_t handover_at = 0, const std::function<void()>& set = {}) {
  return run_seeded(title_rom(), [&] { battle_state(f); }, battle_inputs, f.seed, target, compiled, kind, yield_at,
                    handover_at, set);
}

// The compiled run from the battle state, checked against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t m = 1, uint16_t d = 0x0100,
              uint8_t db = 0x7E) {
  Battle f{db, d, m, target};
  return checked_pair([&](bool compiled) { return run_battle(f, target, compiled, CallKind::Jsr, 0, 0, set); });
}

struct Compiled {
  uint32_t address;
  uint8_t m;
};
std::vector<Compiled> compiled_entries() {
  std::vector<Compiled> out;
  for (const char* unit : {"bank01_frame", "bank01_saves", "bank01_groups"})
    for (const expected::Routine& r : expected::load(unit))
      for (int mode : r.modes) out.push_back({r.address, (uint8_t)(mode >> 1)});
  return out;
}
std::vector<uint32_t> unit_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if ((pc >= 0x019007 && pc <= 0x019B3F) || (pc >= 0x01A8E7 && pc <= 0x01AEA0)) out.push_back(pc);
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
      {"bank01_groups",
       {0xA8E7, 0xA8EA, 0xA8F1, 0xAB8E, 0xAB9A, 0xACCC, 0xAD1E, 0xADD1, 0xACE4, 0xADE8, 0xADC0, 0xAD6C, 0xABD8,
        0xAE69, 0xAE02}},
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
                                          0x0197D9, 0x0198CF, 0x019988, 0x0199BE, 0x01AB8E, 0x01ABD8, 0x01AD6C,
                                          0x01ADC0, 0x01ADE8, 0x01AE02, 0x01AE69};
  Sweep sweep;
  for (const Compiled& e : compiled_entries())
    for (bool dispatch : {false, true})
      for (uint8_t db : {0x7E, 0x00})
        for (uint16_t d : {0x0100, 0x0180, 0x2100}) {
          if (d == 0x2100 && std::count(dp_loops.begin(), dp_loops.end(), e.address)) continue;
          Battle f{db, d, e.m, e.address ^ (uint32_t)(db << 4 | d << 8)};
          CallKind kind = dispatch ? CallKind::JsrDispatch : CallKind::Jsr;
          SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " DB=$" << int(db) << " D=$" << d
                                          << " dispatch " << dispatch);
          ASSERT_TRUE(sweep.same([&](bool compiled) { return run_battle(f, e.address, compiled, kind); }));
        }
  EXPECT_TRUE(sweep.native_over(3));
  // Each entry again from work RAM of one edge value a run.
  EdgeSweep edges;
  for (const Compiled& e : compiled_entries()) {
    Battle f{0x7E, 0x0100, e.m, e.address ^ 0xED6E};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " edge values");
    ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) { return run_battle(f, e.address, compiled, CallKind::Jsr); }));
  }
  EXPECT_GT(edges.runs, 4 * edges.skipped);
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
      bool at_entry = !a.handovers.empty() && a.handovers.front() == e.address;
      EXPECT_EQ(at_entry, s != 0x1FFA);
    }
}

// A yield forced at the deadline tests and a hand-over at the guard steps of
// each entry (the first ones and some spread), and at every step of the
// slide-in's passes, the save-block check and the choice loop.
TEST(BattleFrameUnit, ForcedYieldsAndHandOvers) {
  ASSERT_TRUE(select_module("main"));
  for (const Compiled& e : compiled_entries()) {
    bool every = e.address == 0x019956 || e.address == 0x01906A || e.address == 0x019368 || e.address == 0x0199BE;
    Battle f{0x7E, 0x0100, e.m, e.address * 3 + 1};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address);
    ASSERT_NO_FATAL_FAILURE(expect_forced_at_picks(
        [&](bool compiled, uint64_t yield_at, uint64_t handover_at) {
          return run_battle(f, e.address, compiled, CallKind::Jsr, yield_at, handover_at);
        },
        [&](uint64_t total) { return forced_picks(total, every ? total : 6, every ? 0 : 6); }));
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

namespace {

// The registers as they stand at pc (the first time it is reached).
struct At {
  uint16_t A = 0, X = 0, Y = 0;
  uint8_t m = 0, c = 0, n = 0, z = 0;
  bool seen = false;
};
std::function<void()> capture_at(uint32_t pc, At* at) {
  return [pc, at] {
    *at = At{};
    edit_once_at(pc, [at] {
      *at = At{g_state.A, g_state.X, g_state.Y, g_state.m, g_state.c, g_state.n, g_state.z, true};
    });
  };
}
std::function<void()> both(std::function<void()> a, std::function<void()> b) {
  return [a, b] {
    if (a) a();
    if (b) b();
  };
}
std::vector<uint16_t> word_writes(const Trace& t, uint32_t lo_addr) {
  // The words written by a low-byte write at lo_addr followed by the next
  // write at lo_addr + 1 (a 16-bit store).
  std::vector<uint16_t> out;
  for (size_t k = 0; k + 1 < t.accesses.size(); ++k)
    if (t.accesses[k].write && t.accesses[k].addr == lo_addr && t.accesses[k + 1].write &&
        t.accesses[k + 1].addr == lo_addr + 1)
      out.push_back((uint16_t)(t.accesses[k].value | t.accesses[k + 1].value << 8));
  return out;
}
std::vector<uint8_t> bytes_at(const Trace& t, uint32_t a, size_t n) {
  return std::vector<uint8_t>(t.wram.begin() + a, t.wram.begin() + a + n);
}
void set_kind(int slot, uint8_t kind) {
  uint16_t rec = record_of(slot);
  w(rec) = kind;
  if (slot < 5) w((uint16_t)(0x1A67 + 2 * slot)) = (uint8_t)(kind & 0x3F);
}

}  // namespace

// The hand-overs: the fixed end-of-translation PCs on the paths that reach
// them, the direct-page guard of the slot upload's k = 0 path and of the
// tile copy with D = $2100, and nothing else of the units.
TEST(BattleFrameUnit, HandOversOnlyWhereListed) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t target;
    std::function<void()> set;
    std::vector<uint32_t> at;
    uint16_t d = 0x0100;
  };
  auto slot0 = [](uint8_t kind, uint8_t k) {
    return [kind, k] {
      g_state.A = 0;
      set_kind(0, kind);
      w(record_of(0) + 3) = (uint8_t)(k << 3);
    };
  };
  auto blocks = [](std::vector<Block> kinds) {
    return [kinds] {
      std::mt19937 r(7);
      for (int b = 0; b < 4; ++b) put_block(b, kinds[b], r);
    };
  };
  const Case cases[] = {
      {0x01946A, [] {}, {0x019471}},
      {0x019484, [] { w(0x0188) = 0x80; }, {}},
      {0x019484, [] { w(0x0188) = 0x7F; }, {0x01948B}},
      {0x019279, slot0(1, 2), {0x0192AF}},
      {0x019279, slot0(1, 0), {0x0192D6, 0x01930A}},  // the floor calls the tile copy, D = $2100
      {0x019279, slot0(0x40, 2), {}},
      {0x019334, slot0(2, 0), {0x019361}},
      {0x019334, slot0(0, 0), {}},
      {0x019301, [] { g_state.A = 2; }, {}},
      {0x019301, [] { g_state.A = 2; }, {0x01930A}, 0x2100},
      {0x0194CC, [] {}, {0x0194D7}},
      {0x0194DD, [] {}, {0x0194E8}},
      {0x0194EE, [] {}, {0x0194F9}},
      {0x0194FF, [] {}, {0x01950A}},
      {0x0198B9, [] {}, {0x0198C4}},
      {0x019785, [] { g_state.A = 1; }, {0x01979A}},
      {0x019785, [] { g_state.A = 0; }, {0x0197AD}},
      {0x0197A1, [] {}, {0x0197AD}},
      {0x01965F, [] {}, {0x019671}},
      {0x019988, blocks({Block::Good, Block::Good, Block::Good, Block::Good}), {0x0197AD}},
      {0x019988, blocks({Block::Good, Block::BadCheck, Block::Good, Block::Good}), {0x0197AD, 0x0199A7}},
      {0x019B1D, [] {}, {0x019B3F}},
      {0x019AEF, blocks({Block::NoMarker, Block::NoMarker, Block::Swapped, Block::NoMarker}), {0x019B3F}},
      {0x019AEF, blocks({Block::NoMarker, Block::NoMarker, Block::Good, Block::NoMarker}), {}},
      {0x019417, [] {}, {}},
      {0x0194A2, [] {}, {}},
      {0x01906A, [] {}, {}},
      {0x019368, [] {}, {}},
      {0x0199BE, [] { w(0x1B9A) = 0; }, {}},
      {0x0199BE, [] { w(0x1B9A) = 1; }, {0x019471}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.target << " case " << (&c - cases));
    Trace t = checked(c.target, c.set, 1, c.d);
    EXPECT_EQ(unit_handovers(t), c.at);
  }
}

// The four transfers of $9417 in turn, with their VRAM words, sources and
// counts; the tick entries tick, the others do not; X and Y are kept; the
// count is passed on as it is.
TEST(BattleFrameValues, VramTransfers) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0x019417, [] {
    g_state.X = 0x1234;
    g_state.Y = 0x5678;
  });
  EXPECT_EQ(word_writes(t, 0x002116), (std::vector<uint16_t>{0x6800, 0x6000, 0x7800, 0x7000}));
  EXPECT_EQ(word_writes(t, 0x004302), (std::vector<uint16_t>{0xA600, 0xB600, 0xC600, 0xD600}));
  EXPECT_EQ(t.end.X, 0x1234);
  EXPECT_EQ(t.end.Y, 0x5678);
  EXPECT_EQ(r16(t, 0x0122), 0x1000);
  EXPECT_EQ(t.wram[0x0121], 0x7E);
  struct Row {
    uint32_t entry;
    bool tick;
    uint16_t vram, source;
  };
  for (const Row& r : {Row{0x019426, true, 0x6800, 0xA600}, Row{0x019429, false, 0x6800, 0xA600},
                       Row{0x019433, true, 0x6000, 0xB600}, Row{0x019436, false, 0x6000, 0xB600},
                       Row{0x019440, true, 0x7800, 0xC600}, Row{0x019443, false, 0x7800, 0xC600},
                       Row{0x01944D, true, 0x7000, 0xD600}, Row{0x019450, false, 0x7000, 0xD600}}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << r.entry);
    uint8_t before = 0;
    Trace u = checked(r.entry, [&] {
      w(0x16A3) = 10;
      w16(0x01DE, 0);
      before = w(0x16A3);
    });
    EXPECT_EQ(u.wram[0x16A3], before + (r.tick ? 1 : 0));
    EXPECT_EQ(r16(u, 0x011D), r.vram);
    EXPECT_EQ(r16(u, 0x011F), r.source);
    EXPECT_EQ(r16(u, 0x0122), 0x0000);  // dp $DE = 0 passed on
  }
  // Sixty ticks advance the seconds by one.
  Trace v = checked(0x019426, [] {
    w(0x16A3) = 59;
    w(0x16A4) = 0xFF;
    w(0x16A5) = 0x00;
  });
  EXPECT_EQ(v.wram[0x16A3], 0);
  EXPECT_EQ(v.wram[0x16A4] | v.wram[0x16A5] << 8, 0x0100);
}

// The waits' shadow tests, the scroll block clear and the scroll registers'
// sixteen writes in their order.
TEST(BattleFrameValues, WaitsAndScroll) {
  ASSERT_TRUE(select_module("main"));
  struct Wait {
    uint8_t shadow;
    uint8_t written;  // INIDISP as the wait's floor code writes it: A at the hand-over
  };
  for (const Wait& r : {Wait{0x8F, 0x0F}, Wait{0x80, 0x00}, Wait{0x05, 0x05}}) {
    At at;
    Trace t = checked(0x01946A, both([&] { w(0x0188) = r.shadow; }, capture_at(0x019471, &at)));
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.A & 0xFF, r.written);
    EXPECT_EQ(at.z, r.written == 0);
    EXPECT_EQ(at.n, 0);
  }
  {
    At at;
    Trace t = checked(0x019484, both([] { w(0x0188) = 0x81; }, capture_at(0x0194A1, &at)));
    EXPECT_TRUE(at.seen);
    EXPECT_EQ(at.A & 0xFF, 0x81);
    EXPECT_EQ(at.n, 1);
  }
  struct Clear {
    uint16_t offset;
    uint16_t d;
  };
  for (const Clear& c : {Clear{0x0000, 0x0100}, Clear{0x0010, 0x0100}, Clear{0x0000, 0x2100}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.offset << " D=$" << c.d);
    Trace t = checked(0x0194AF, [&] {
      w16(0x0141, c.offset);
      g_state.X = 0x4321;
    }, 1, c.d);
    std::vector<Access> writes = writes_to(t, 0x000100, 0x0001FF);
    std::vector<Access> stack;
    for (const Access& a : writes)
      if (a.addr < 0x000189 + c.offset || a.addr > 0x0001C0 + c.offset) stack.push_back(a);
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(writes.size(), 56u);
    for (const Access& a : writes) EXPECT_EQ(a.value, 0);
    EXPECT_EQ(t.end.D, c.d);
    EXPECT_EQ(t.end.X, 0x4321);
    EXPECT_EQ(t.end.A, 0x0000);
  }
  Trace s = checked(0x0194AA, [] {
    for (int k = 0; k < 24; ++k) w((uint16_t)(0x0189 + k)) = (uint8_t)(0x10 + k);
  });
  std::vector<uint32_t> regs;
  std::vector<uint8_t> vals;
  for (const Access& a : s.accesses)
    if (a.write && a.addr >= 0x00210D && a.addr <= 0x002114) {
      regs.push_back(a.addr & 0xFFFF);
      vals.push_back(a.value);
    }
  EXPECT_EQ(regs, (std::vector<uint32_t>{0x210F, 0x210F, 0x2110, 0x2110, 0x210D, 0x210D, 0x210E, 0x210E, 0x2113,
                                         0x2113, 0x2114, 0x2114, 0x2111, 0x2111, 0x2112, 0x2112}));
  EXPECT_EQ(vals, (std::vector<uint8_t>{0x11, 0x12, 0x14, 0x15, 0x17, 0x18, 0x1A, 0x1B, 0x1D, 0x1E, 0x20, 0x21, 0x23,
                                        0x24, 0x26, 0x27}));
  // $94A2 clears the block, then writes the registers by its tail jump.
  Trace c = checked(0x0194A2, [] { w16(0x0141, 0); });
  size_t zeros = 0;
  for (const Access& a : c.accesses)
    if (a.write && a.addr >= 0x00210D && a.addr <= 0x002114) zeros += a.value == 0;
  EXPECT_EQ(zeros, 16u);
  EXPECT_EQ(count_pc(c, 0x0194AA), 1u);
}

// The pointer lookup and the small table readers.
TEST(BattleFrameValues, PointerLookupAndTables) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t a, dp44;
    uint16_t x;
  };
  for (const Row& r : {Row{0x13, 0, record_of(3)}, Row{0x03, 0, record_of(3)}, Row{0x0F, 0, record_of(15)},
                       Row{0x00, 0, record_of(0)}}) {
    SCOPED_TRACE(int(r.a));
    Trace t = checked(0x019007, [&] {
      g_state.A = (uint16_t)(0x5500 | r.a);
      w(0x0144) = r.dp44;
      g_state.c = 1;
    });
    EXPECT_EQ(t.end.X, r.x);
    EXPECT_EQ(t.end.A, (uint16_t)((r.x & 0xFF00) | r.a));
    EXPECT_EQ(t.end.c, 0);
    EXPECT_EQ(t.wram[0x0143], (r.a & 0x0F) * 2);
  }
  {
    // dp $44 = 1 reads the word $0F:C625 + $0100 + 2n.
    Trace t = checked(0x019007, [] {
      g_state.A = 2;
      w(0x0144) = 1;
    });
    EXPECT_EQ(t.end.X, title_rom_at(0x0FC729) | title_rom_at(0x0FC72A) << 8);
  }
  {
    Trace t = checked(0x019514, [] { g_state.A = 0x1200; });  // k = 0: DEC gives $FF
    EXPECT_EQ(t.end.A & 0xFF, title_rom_at(0x01960F));
    EXPECT_EQ(t.end.A >> 8, 0x12);
  }
  {
    Trace t = checked(0x019521, [] { g_state.A = 0x0003; });  // entry 3: offset $40
    EXPECT_EQ(bytes_at(t, 0xA040, 32), std::vector<uint8_t>(32, 0x00));
    EXPECT_EQ(t.end.X, 0x0060);
    EXPECT_EQ(t.end.A, 0x0103);
    EXPECT_EQ(t.wram[0x011D], 0);
  }
  {
    Trace t = checked(0x01958F, [] {
      w(0x01E8) = 0x12;
      w(record_of(2) + 3) = 0x9C;
    });
    EXPECT_EQ(t.end.A & 0xFF, 0x9C);
    EXPECT_EQ(t.end.X, record_of(2));
  }
}

// The sprite-group builder: hidden groups (kind 0 whatever bits 6-7), built
// groups with their tile words, poses and layouts, a slot number beyond the
// five, the hider and the ten hidden entries.
TEST(BattleFrameValues, SpriteGroups) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t kind : {0x00, 0x40, 0x80, 0xC0}) {
    SCOPED_TRACE(int(kind));
    std::vector<uint8_t> keep;
    Trace t = checked(0x01906A, [&] {
      dp(0x1D) = 2;
      set_kind(2, kind);
      keep.assign(g_con.wram + 0x03C0 + 40, g_con.wram + 0x0400);
      g_state.X = 0x4455;
    });
    for (int e = 0; e < 10; ++e)
      EXPECT_EQ(bytes_at(t, 0x03C0 + 4 * e, 4), (std::vector<uint8_t>{0xFF, 0xF0, 0x00, 0x30})) << e;
    EXPECT_EQ(bytes_at(t, 0x03C0 + 40, 24), keep);
    EXPECT_EQ(t.end.Y, 0x0368 + 64 * 2);
    EXPECT_EQ(t.end.X, 0x4455);
    EXPECT_EQ(t.end.c, 0);
  }
  struct Row {
    int slot;
    uint8_t pose;
    uint16_t word;  // dp $48-$49 with dp $C1 = $30
  };
  for (const Row& r : {Row{0, 0, 0x3680}, Row{1, 3, 0x38B0}, Row{2, 9, 0x3AE0}, Row{3, 1, 0x3D10}, Row{4, 8, 0x3F40}}) {
    SCOPED_TRACE(r.slot);
    Trace t = checked(0x01906A, [&] {
      for (int s = 0; s < 5; ++s) set_kind(s, (uint8_t)(s + 1));
      dp(0x1D) = (uint8_t)r.slot;
      dp(0x1E) = r.pose;
      dp(0x1F) = 0xF8;
      dp(0x20) = 0x40;
      dp(0xC1) = 0x30;
      g_state.X = 0x0777;
    });
    EXPECT_EQ(r16(t, 0x0148), r.word);
    uint16_t base = (uint16_t)(0x0340 + 64 * r.slot);
    int layout = r.pose == 9 ? 6 : 0;
    int row = r.pose == 9 ? 10 : r.pose;  // pose 9 takes tile row 10 (offsets 60-65)
    for (int e = 0; e < 6; ++e) {
      SCOPED_TRACE(e);
      uint8_t dx = title_rom_at(0x019183 + layout + e), dy = title_rom_at(0x01918F + layout + e);
      EXPECT_EQ(t.wram[base + 4 * e], (uint8_t)(0xF8 + dx));
      EXPECT_EQ(t.wram[base + 4 * e + 1], (uint8_t)(0x40 + dy));
      uint16_t offset = title_rom_at(0x019141 + (r.pose == 9 ? 60 + e : 6 * row + e));
      EXPECT_EQ(r16(t, base + 4 * e + 2), (uint16_t)(r.word + offset));
    }
    for (int e = 6; e < 16; ++e) EXPECT_EQ(r16(t, base + 4 * e), 0xF0FF) << e;
    EXPECT_EQ(t.end.Y, base + 64);
    EXPECT_EQ(t.end.X, 0x0777);
  }
  {
    // Groups whose records share a kind take the lowest such slot's tiles.
    Trace t = checked(0x01906A, [] {
      for (int s = 0; s < 5; ++s) set_kind(s, 2);
      dp(0x1D) = 4;
      dp(0x1E) = 0;
      dp(0xC1) = 0x30;
    });
    EXPECT_EQ(r16(t, 0x0148), 0x3680);
    // A pair naming slot 6: the bits shifted out of the 8-bit sums are lost.
    Trace u = checked(0x01906A, [] {
      set_kind(1, 3);
      w(0x1A67) = 3;
      w(0x1A68) = 6;
      dp(0x1D) = 1;
      dp(0x1E) = 0;
      dp(0xC1) = 0x30;
    });
    EXPECT_EQ(r16(u, 0x0148), 0x32A1);
  }
  {
    // The hider: ten entries from $0340 + 64n, the rest kept.
    Trace t = checked(0x01907A, [] {
      dp(0x1D) = 3;
      g_state.X = 0x2222;
    });
    EXPECT_EQ(r16(t, 0x0400), 0xF0FF);
    EXPECT_EQ(r16(t, 0x0400 + 36 + 2), 0x3000);
    EXPECT_EQ(t.end.Y, 0x0368 + 64 * 3);
    EXPECT_EQ(t.end.X, 0x2222);
    Trace u = checked(0x019126, [] {
      g_state.Y = 0x0500;
      g_state.c = 1;
    });
    EXPECT_EQ(u.end.Y, 0x0528);
    EXPECT_EQ(u.end.X, 0);
    EXPECT_EQ(u.end.c, 1);
    EXPECT_EQ(u.end.z, 1);
  }
}

// The placement records and the two-phase step.
TEST(BattleFrameValues, PlacementAndPhases) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t set;       // $16A8
    uint16_t offset;   // $1A71
  };
  for (const Row& r : {Row{0, 0x4800}, Row{1, 0x5000}, Row{0xFF, 0x00F8}}) {
    SCOPED_TRACE(int(r.set));
    Trace t = checked(0x0191D4, [&] {
      w(0x16A8) = r.set;
      w16(0x1A71, r.offset);
    });
    for (int k = 0; k < 5; ++k) {
      uint16_t pos = (uint16_t)(title_rom_at(0x019210 + 2 * (k + (r.set ? 5 : 0))) |
                                title_rom_at(0x019211 + 2 * (k + (r.set ? 5 : 0))) << 8);
      EXPECT_EQ(r16(t, 0xFE02 + 4 * k), (uint16_t)(pos + r.offset)) << k;
      EXPECT_EQ(r16(t, 0xFE16 + 4 * k), (uint16_t)(pos + r.offset)) << k;
      EXPECT_EQ(r16(t, 0xFE00 + 4 * k), k);
      EXPECT_EQ(r16(t, 0xFE14 + 4 * k), k);  // set B's word 0 is set A's
    }
    EXPECT_EQ(t.wram[0x1A73], 10);
  }
  struct Step {
    uint8_t count, flag;
    uint8_t count_after, flag_after;
    bool draws;
    uint16_t set;  // the record set drawn
  };
  for (const Step& s : {Step{0, 0xFF, 10, 0x00, true, 0xFE14}, Step{0, 0x00, 10, 0xFF, true, 0xFE00},
                        Step{1, 0x00, 0, 0x00, false, 0}, Step{0, 0x5A, 10, 0xA5, true, 0xFE00}}) {
    SCOPED_TRACE(testing::Message() << int(s.count) << " " << int(s.flag));
    Trace t = checked(0x019224, [&] {
      w(0x1A73) = s.count;
      w(0x1A75) = s.flag;
      for (int k = 0; k < 10; ++k) {
        w((uint16_t)(0xFE00 + 4 * k)) = (uint8_t)(k % 5);
        w((uint16_t)(0xFE01 + 4 * k)) = (uint8_t)(k < 5 ? 1 : 2);
      }
      for (int sl = 0; sl < 5; ++sl) set_kind(sl, (uint8_t)(sl + 1));
    });
    EXPECT_EQ(t.wram[0x1A73], s.count_after);
    EXPECT_EQ(t.wram[0x1A75], s.flag_after);
    EXPECT_EQ(writes_to(t, 0x7E0340, 0x7E047F).empty(), !s.draws);
    if (s.draws) {
      EXPECT_EQ(t.end.Y, s.set + 20);
      EXPECT_EQ(t.wram[0x011E], s.set == 0xFE00 ? 1 : 2);  // the last record's pose
    }
  }
}

// The rows of five groups: the positions with one CLC or a CLC each, the
// phase steps, the start word by $1A3C.
TEST(BattleFrameValues, GroupRows) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint16_t x;
    std::vector<uint16_t> pos;
  };
  for (const Row& r : {Row{0x2010, {0x2010, 0x2028, 0x2040, 0x2058, 0x2070}},
                       Row{0xFFF0, {0xFFF0, 0x0008, 0x0021, 0x0039, 0x0051}}}) {
    Trace t = checked(0x019368, [&] { g_state.X = r.x; });
    for (int k = 0; k < 5; ++k) EXPECT_EQ(r16(t, 0x0163 + 2 * k), r.pos[k]) << k;
  }
  struct Phase {
    uint8_t count, count_after;
    uint8_t flag, flag_after;
  };
  for (const Phase& p : {Phase{1, 10, 0x00, 0xFF}, Phase{0, 0xFF, 0x00, 0x00}, Phase{5, 4, 0xFF, 0xFF}}) {
    Trace t = checked(0x019368, [&] {
      w(0x1A73) = p.count;
      w(0x1A75) = p.flag;
      for (int k = 0; k < 10; ++k) w((uint16_t)(0x1B4B + k)) = (uint8_t)(k & 1 ? 7 : 3);
    });
    EXPECT_EQ(t.wram[0x1A73], p.count_after);
    EXPECT_EQ(t.wram[0x1A75], p.flag_after);
    EXPECT_EQ(t.wram[0x011E], p.flag_after ? 3 : 7);  // group 4's pose
  }
  for (uint8_t sel : {0x00, 0x80, 0x03}) {
    SCOPED_TRACE(int(sel));
    Trace t = checked(0x0198CF, [&] { w(0x1A3C) = sel; });
    uint32_t at = 0x01990A + 2 * ((2 * sel) & 0xFF) / 2;
    uint16_t start = (uint16_t)(title_rom_at(at) | title_rom_at(at + 1) << 8);
    EXPECT_EQ(r16(t, 0x011F), (uint16_t)(start + 5 * 0x18));
    EXPECT_EQ(t.wram[0x011D], 5);
    EXPECT_EQ(t.wram[0x015A], 0);
    EXPECT_EQ(t.wram[0x01C1], 0x30);
    EXPECT_EQ(r16(t, 0x0300), 0xF0FF);  // the sprite buffer was cleared
  }
}

// The slot uploads: five passes, empty slots skipped, the k = 0 tile copy's
// 256 tiles for a count of 0, the block-move operands of $9334.
TEST(BattleFrameValues, SlotUploads) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0x019264, [] {
      for (int s = 0; s < 5; ++s) set_kind(s, s == 2 ? 0 : 1);
    });
    EXPECT_EQ(count_pc(t, 0x019268), 5u);  // five passes, all compiled
    EXPECT_EQ(count_pc(t, 0x019276), 1u);
  }
  {
    // An empty slot: $9279 and $9334 return at once with A = the slot.
    Trace t = checked(0x019279, [] {
      g_state.A = 0x0003;
      set_kind(3, 0x80);
    });
    EXPECT_EQ(t.end.A & 0xFF, 3);
    EXPECT_EQ(t.end.S, 0x1FE0);
    EXPECT_EQ(r16(t, 0x0145), 3);
    EXPECT_EQ(t.wram[0x0143], 6);
  }
  {
    // k = 0: D = $2100 at the hand-over, A = $80, $0143 = 2 x (kind - 1),
    // $1BBF = n x 256, the saved D above the caller's A.
    At at;
    Trace t = checked(0x019279, both([] {
      g_state.A = 0x0001;
      set_kind(1, 3);
      w(record_of(1) + 1) = 0x25;
      w(record_of(1) + 3) = 0xC7;  // k = 0
    }, capture_at(0x0192D6, &at)));
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.A & 0xFF, 0x80);
    EXPECT_EQ(t.wram[0x0143], 4);
    EXPECT_EQ(r16(t, 0x1BBF), 0x0500);
    EXPECT_EQ(t.end.A & 0xFF, 1);
    EXPECT_EQ(t.end.D, 0x0100);
  }
  {
    // k != 0: the hand-over at $92AF with Y the $1E:FCBD word of k.
    At at;
    checked(0x019279, both([] {
      g_state.A = 0x0002;
      set_kind(2, 1);
      w(record_of(2) + 3) = 3 << 3;
    }, capture_at(0x0192AF, &at)));
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.Y, title_rom_at(0x1EFCBD + 6) | title_rom_at(0x1EFCBE + 6) << 8);
    EXPECT_EQ(at.X, 4);
    EXPECT_EQ(at.A & 0xFF, 0x80);
  }
  {
    // $9334: 16 bytes from $86D0 + 16n to $A160 + 32 x slot.
    At at;
    checked(0x019334, both([] {
      g_state.A = 0x0004;
      set_kind(4, 2);
      w(record_of(4) + 1) = 0x07;
    }, capture_at(0x019361, &at)));
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.A, 0x000F);
    EXPECT_EQ(at.X, 0x86D0 + 16 * 7);
    EXPECT_EQ(at.Y, 0xA160 + 32 * 4);
    EXPECT_EQ(at.m, 0);
  }
  for (uint16_t d : {0x0100, 0x2100}) {
    // The tile copy: 256 tiles for a count of 0 (compiled with D = $0100;
    // each write hands over with D = $2100, where the writes are the PPU's).
    Trace t = checked(0x019301, [] {
      g_state.A = 0;
      g_state.Y = 0x8000;
    }, 1, d);
    EXPECT_EQ(t.end.Y, (uint16_t)(0x8000 + 24 * 256));
    EXPECT_EQ(t.wram[0x0145], 0);
    size_t data = writes_to(t, 0x000000 | (uint16_t)(d + 0x18), 0x000000 | (uint16_t)(d + 0x19)).size();
    EXPECT_EQ(data, 256u * 32);
    if (d == 0x0100) EXPECT_GT(count_pc(t, 0x019307), 2000u);
  }
}

// The record expansion: bytes of $42 and up, the glyph pairs, the
// unconverted byte 0, the same 35 bytes from both entries.
TEST(BattleFrameValues, RecordExpansion) {
  ASSERT_TRUE(select_module("main"));
  auto expand = [](uint32_t entry, uint8_t n) {
    return checked(entry, [entry, n] {
      w16(0x0129, 0xB600);
      w(0x01DB) = 0x04;
      w(0x0134) = 0x20;
      if (entry == 0x019019) {
        w16(0x0160, record_of(1));
        w(record_of(1) + 0x31) = n;
        g_state.Y = 0x31;
        g_state.X = 0x0104;
      } else {
        g_state.A = n;
        g_state.Y = 0x0104;
      }
    });
  };
  for (uint8_t n : {0x00, 0x07, 0xFF}) {
    SCOPED_TRACE(int(n));
    Trace a = expand(0x019019, n), b = expand(0x019066, n);
    // (the upper tile byte of cell 0 is not written: both keep their own)
    EXPECT_EQ(bytes_at(a, 0xB705, 17), bytes_at(b, 0xB705, 17));
    EXPECT_EQ(bytes_at(a, 0xB744, 18), bytes_at(b, 0xB744, 18));
    uint32_t rec = 0x0F8000 + 9 * n;
    EXPECT_EQ(a.wram[0xB744], title_rom_at(rec));
    for (int k = 1; k < 9; ++k) {
      uint8_t c = title_rom_at(rec + k);
      uint8_t i = (uint8_t)(2 * (c - 0x0F));
      uint8_t upper = c >= 0x42 ? 0xFF : title_rom_at(0x1EFE1F + i);
      uint8_t lower = c >= 0x42 ? c : title_rom_at(0x1EFE1E + i);
      EXPECT_EQ(a.wram[0xB704 + 2 * k], upper) << k;
      EXPECT_EQ(a.wram[0xB744 + 2 * k], lower) << k;
    }
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(a.wram[0xB705 + 2 * k], 0x24);
      EXPECT_EQ(a.wram[0xB745 + 2 * k], 0x24);
    }
    EXPECT_EQ(a.end.Y, 0x31);
    EXPECT_EQ(b.end.Y, 0x0104);
    EXPECT_EQ(a.end.X, 9 * n + 9);
    EXPECT_EQ(r16(a, 0x011D), 0xB640);
  }
}

// Slot search, block number reset, time digits and block-move presets.
TEST(BattleFrameValues, SlotsTimeAndPresets) {
  ASSERT_TRUE(select_module("main"));
  // $B977 maps list position n to the group $14:FF9D + n.
  auto group_of = [](int pos) { return title_rom_at(0x14FF9D + pos); };
  struct Search {
    std::vector<uint8_t> kinds;  // by list position 0-4
    uint8_t found;
  };
  for (const Search& s : {Search{{0, 0, 0, 0, 0}, 5}, Search{{1, 0, 0, 0, 0}, 0}, Search{{0xC0, 0x3F, 0, 0, 0}, 1},
                          Search{{0x40, 0x80, 0xC0, 0x00, 0x01}, 4}}) {
    Trace t = checked(0x0195D2, [&] {
      for (int p = 0; p < 5; ++p) w(record_of(group_of(p))) = s.kinds[p];
      w(0x16A9) = 0x6B;
    });
    EXPECT_EQ(t.wram[0x01E7], s.found);
    EXPECT_EQ(t.wram[0x1B3E], s.found);
    EXPECT_EQ(t.wram[0x1B8A], s.found);
    EXPECT_EQ(r16(t, 0x1BA5), 0xFFD8);
    EXPECT_EQ(t.wram[0x011C], 0x6B);
    EXPECT_EQ(t.end.X, 0xFFD8);
    EXPECT_EQ(count_pc(t, 0x0195D6), s.found == 5 ? 5u : s.found + 1u);
  }
  for (const auto& [before, after] : std::vector<std::pair<uint8_t, uint8_t>>{{4, 4}, {5, 0}, {0xFF, 0}}) {
    At at;
    Trace t = checked(0x01965F, both([b = before] { w(0x1A3C) = b; }, capture_at(0x019671, &at)));
    EXPECT_EQ(t.wram[0x1A3C], after);
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.A & 0xFF, 0x1F);
  }
  struct Time {
    uint32_t count;
    std::vector<uint8_t> bytes;
  };
  for (const Time& r : {Time{0, {0xFF, 0xFF, 0xFF, 0x80, 0xC8, 0x80, 0x80}},
                        Time{59, {0xFF, 0xFF, 0xFF, 0x80, 0xC8, 0x80, 0x80}},
                        Time{60, {0xFF, 0xFF, 0xFF, 0x80, 0xC8, 0x80, 0x81}},
                        Time{3599, {0xFF, 0xFF, 0xFF, 0x80, 0xC8, 0x85, 0x89}},
                        Time{3600, {0xFF, 0xFF, 0xFF, 0x81, 0xC8, 0x80, 0x80}},
                        Time{36000, {0xFF, 0xFF, 0x81, 0x80, 0xC8, 0x80, 0x80}},
                        Time{0xFFFFFF, {0x84, 0x86, 0x86, 0x80, 0xC8, 0x82, 0x80}}}) {
    SCOPED_TRACE(r.count);
    Trace t = checked(0x01973C, [&] {
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (r.count & 0xFF));
      g_state.X = (uint16_t)(r.count >> 8);
      g_state.Y = 0xCB2E;
    }, 1, 0x0100, 0x00);
    std::vector<uint8_t> got;
    for (int k = 0; k < 7; ++k) got.push_back(t.wram[0xCB2E + 2 * k]);
    EXPECT_EQ(got, r.bytes);
    EXPECT_EQ(t.end.Y, 0xCB2E);
    EXPECT_EQ(t.end.DB, 0x00);
    EXPECT_EQ(t.end.X, r.count / 3600);
  }
  struct Preset {
    uint8_t n;
    uint32_t at;
    uint16_t a, x, y;
  };
  for (const Preset& p : {Preset{1, 0x01979A, 0x07FF, 0x0000, 0x1000}, Preset{4, 0x01979A, 0x07FF, 0x1800, 0x1000},
                          Preset{0x21, 0x01979A, 0x07FF, 0x0000, 0x1000}, Preset{0, 0x0197AD, 0x0053, 0xA710, 0x1500},
                          Preset{0x90, 0x0197AD, 0x0053, 0xA710, 0x1500}}) {
    SCOPED_TRACE(int(p.n));
    At at;
    Trace t = checked(0x019785, both([&] { g_state.A = p.n; }, capture_at(p.at, &at)));
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.A, p.a);
    EXPECT_EQ(at.X, p.x);
    EXPECT_EQ(at.Y, p.y);
    EXPECT_EQ(at.m, 0);
    EXPECT_EQ(unit_handovers(t), std::vector<uint32_t>{p.at});
  }
  // The presets of the other direction: each loads four instructions and
  // hands over at entry + 11 with its operands.
  struct Move {
    uint32_t entry;
    uint16_t a, x, y;
  };
  for (const Move& mv : {Move{0x0194CC, 0x00FF, 0xA000, 0xA200}, Move{0x0194DD, 0x00FF, 0xA000, 0xA400},
                         Move{0x0194EE, 0x00FF, 0xA200, 0xA000}, Move{0x0194FF, 0x00FF, 0xA400, 0xA000},
                         Move{0x0198B9, 0x009F, 0xFE28, 0xA160}}) {
    At at;
    Trace t = checked(mv.entry, capture_at(mv.entry + 11, &at));
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.A, mv.a);
    EXPECT_EQ(at.X, mv.x);
    EXPECT_EQ(at.Y, mv.y);
    EXPECT_EQ(at.n, mv.entry != 0x0198B9);
    EXPECT_EQ(t.compiled_pcs.size(), 4u);
  }
}

// SaveSlotScan, the save-block checks and the SaveImage presets.
TEST(BattleFrameValues, SaveBlocks) {
  ASSERT_TRUE(select_module("main"));
  auto marker_reads = [](const Trace& t) {
    std::vector<uint32_t> out;
    for (const Access& a : reads_of(t, 0x700000, 0x701FFF))
      if ((a.addr & 0x7FF) == 0x7FE) out.push_back(a.addr);
    return out;
  };
  for (uint8_t fill : {0x00, 0xFF}) {
    SCOPED_TRACE(int(fill));
    Trace t = checked(0x019AEF, [&] {
      memset(g_con.sram, fill, sizeof g_con.sram);
      for (int k = 0; k < 0x40; ++k) w((uint16_t)(0x1000 + k)) = (uint8_t)(k + 1);
    });
    EXPECT_EQ(marker_reads(t), (std::vector<uint32_t>{0x7007FE, 0x700FFE, 0x7017FE, 0x701FFE}));
    EXPECT_EQ(t.end.c, 1);
    for (int k = 0; k < 0x40; ++k) EXPECT_EQ(t.wram[0x1000 + k], k + 1);
    EXPECT_EQ(t.wram[0x1040], 0);
    EXPECT_EQ(r16(t, 0x16AA), 0x3000);
    EXPECT_EQ(r16(t, 0xA002), 0x3000);
    EXPECT_EQ(r16(t, 0xA0DA), 0x3000);
    EXPECT_EQ(r16(t, 0x17FE), 0x1BE4);
    EXPECT_EQ(t.wram[0x17FB], 0);
    EXPECT_EQ(r16(t, 0x16AE), 0x0100);
    EXPECT_EQ(r16(t, 0x1A39), 0x0002);
    EXPECT_EQ(r16(t, 0x1BA5), 0xFFD8);  // $95D2 ran
  }
  for (int marked : {2, 3}) {
    // Only block 2 (or 3) carries the marker: the reads up to it, carry
    // clear, nothing written to WRAM.
    SCOPED_TRACE(marked);
    Trace t = checked(0x019AEF, [&] {
      std::mt19937 r(3);
      put_block(0, Block::Swapped, r);
      put_block(1, Block::NoMarker, r);
      put_block(2, marked == 2 ? Block::BadCheck : Block::NoMarker, r);
      put_block(3, marked == 2 ? Block::Good : Block::BadCheck, r);
    });
    std::vector<uint32_t> reads = {0x7007FE, 0x700FFE, 0x7017FE, 0x701FFE};
    reads.resize(marked + 1);
    EXPECT_EQ(marker_reads(t), reads);
    EXPECT_EQ(t.end.c, 0);
    EXPECT_EQ(t.end.A, 0x1BE4);
    EXPECT_EQ(t.end.m, 1);
    size_t stores = 0;
    for (const Access& a : t.accesses) stores += a.write && a.addr >= 0x7E0000 && a.addr < 0x7F0000;
    EXPECT_EQ(stores, 0u);
  }
  struct Check {
    Block kind;
    uint8_t carry;
    bool sums;
  };
  for (const Check& c : {Check{Block::Good, 1, true}, Check{Block::BadCheck, 0, true}, Check{Block::NoMarker, 0, false},
                         Check{Block::Swapped, 0, false}})
    for (uint8_t n : {0, 3, 32}) {
      SCOPED_TRACE(testing::Message() << int(c.kind) << " block " << int(n));
      uint16_t sum = 0;
      Trace t = checked(0x019956, [&] {
        std::mt19937 r(n + 11);
        put_block(n & 3 ? n & 3 : 0, c.kind, r);
        sum = block_sum(g_con.sram, n == 32 ? 0 : n);
        g_state.A = n;
      });
      EXPECT_EQ(t.end.c, c.carry);
      EXPECT_EQ(t.wram[0x0151], n);
      EXPECT_EQ(t.end.X, ((n * 8) & 0xFF) * 256);
      bool called = count_pc(t, 0x019976) == 1;
      EXPECT_EQ(called, c.sums);
      if (c.sums) {
        EXPECT_EQ(t.end.Y, 0);
        EXPECT_EQ(t.end.A & 0xFF, sum & 0xFF);
      }
    }
  struct Current {
    uint8_t skip, block;
    uint8_t carry;
    size_t sram_reads;
  };
  for (const Current& c : {Current{1, 2, 1, 0}, Current{0, 0, 1, 0}, Current{0, 1, 1, 2 + 2042 * 2 + 2}}) {
    Trace t = checked(0x019949, [&] {
      w(0x1B47) = c.skip;
      w(0x1A3C) = c.block;
      std::mt19937 r(5);
      put_block(0, Block::Good, r);
    });
    EXPECT_EQ(t.end.c, c.carry);
    EXPECT_EQ(reads_of(t, 0x700000, 0x707FFF).size(), c.sram_reads);
  }
  {
    // Four good blocks: the loop compiled, only $97A1 hands over.
    Trace t = checked(0x019988, [] {
      std::mt19937 r(9);
      for (int b = 0; b < 4; ++b) put_block(b, Block::Good, r);
    });
    EXPECT_EQ(t.wram[0x0148], 4);
    EXPECT_EQ(t.end.c, 1);
    EXPECT_EQ(t.end.X, 0x1800);
    EXPECT_EQ(count_pc(t, 0x019991), 4u);
    // Block 1 failing: block 0 checked, then the hand-over with Y = $0800
    // and DB and Y on the stack; the floor's move writes the SaveImage there.
    At at;
    Trace u = checked(0x019988, both([] {
      std::mt19937 r(9);
      for (int b = 0; b < 4; ++b) put_block(b, b == 1 ? Block::BadCheck : Block::Good, r);
      for (int k = 0; k < 0x800; ++k) w((uint16_t)(0x1000 + k)) = (uint8_t)(k * 7);
    }, capture_at(0x0199A7, &at)));
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.Y, 0x0800);
    EXPECT_EQ(at.X, 0x1000);
    EXPECT_EQ(at.A, 0x07FF);
    EXPECT_EQ(u.sram[0x0800 + 0x123], (uint8_t)(0x123 * 7));
  }
  {
    // $9AD5 writes into bank $7E whatever DB is, and gives DB back.
    Trace t = checked(0x019AD5, [] {
      g_state.A = 1234;
      g_state.Y = 0x0010;
      w16(0x0129, 0xD600);
    }, 0, 0x0100, 0x01);
    EXPECT_EQ(bytes_at(t, 0xD610, 7), (std::vector<uint8_t>{0x81, t.wram[0xD611], 0x82, t.wram[0xD613], 0x83,
                                                            t.wram[0xD615], 0x84}));
    EXPECT_EQ(t.end.DB, 0x01);
    EXPECT_EQ(r16(t, 0x0145), 1234);
  }
}

// The two-row choice screen: the drawing by the SaveImage marker and $1B47,
// then the loop's moves, confirms and cancels.
TEST(BattleFrameValues, ChoiceScreen) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    std::vector<std::pair<uint32_t, uint16_t>> pad;
    uint8_t carry, a, row;
  };
  const Row rows[] = {
      {{{1, 0x0080}}, 1, 0x00, 0},                   // confirm on row 0
      {{{1, 0x0400}, {2, 0x0080}}, 0, 0x01, 1},      // move, then confirm on row 1
      {{{1, 0x0C00}, {3, 0x0080}}, 0, 0x01, 1},      // both move bits flip once
      {{{2, 0x8000}}, 0, 0x80, 0},                   // cancel
      {{{1, 0x8080}}, 1, 0x00, 0},                   // confirm and cancel together confirm
      {{{1, 0x0880}}, 0, 0x01, 1},                   // a move with the confirm: moved first
      {{{1, 0x0400}, {2, 0x0400}, {4, 0x0080}}, 1, 0x00, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(&r - rows);
    Trace t = checked(0x0197D9, [&] { install_pad(r.pad); });
    EXPECT_EQ(t.end.c, r.carry);
    EXPECT_EQ(t.end.A & 0xFF, r.a);
    EXPECT_EQ(t.wram[0x1B46], r.row);
    EXPECT_EQ(t.wram[0x0145], 0xB8);
  }
  struct Draw {
    uint16_t marker;
    uint8_t selector;
  };
  for (const Draw& d : {Draw{0x1BE4, 0}, Draw{0xE41B, 1}, Draw{0x0000, 7}}) {
    SCOPED_TRACE(testing::Message() << std::hex << d.marker << " " << int(d.selector));
    Trace t = checked(0x0197D9, [&] {
      w16(0x17FE, d.marker);
      w(0x1B47) = d.selector;
    });
    EXPECT_EQ(count_pc(t, 0x0197F6), d.marker == 0x1BE4 ? 1u : 0u);
    EXPECT_EQ(count_pc(t, 0x01980A), d.marker == 0x1BE4 ? 0u : 1u);
    EXPECT_EQ(count_pc(t, 0x019827), d.selector ? 1u : 0u);
    EXPECT_EQ(count_pc(t, 0x01982F), d.selector ? 0u : 1u);
    // The first pass draws the cursor at row 0; the hours of the clock at
    // $CB2E; the whole screen runs compiled to the loop.
    EXPECT_EQ(t.wram[0x0301], 0x30);
    EXPECT_EQ(t.wram[0xCB36], 0xC8);
    EXPECT_EQ(count_pc(t, 0x019874), 1u);
  }
}

// The slide-in: 48 passes with the registers written from the positions
// before each step, the brightness steps, a skip and the later calls.
TEST(BattleFrameValues, SlideIn) {
  ASSERT_TRUE(select_module("main"));
  auto bg1_writes = [](const Trace& t) {
    std::vector<uint16_t> out;
    uint8_t lo = 0;
    bool have = false;
    for (const Access& a : t.accesses)
      if (a.write && a.addr == 0x00210E) {
        if (have) out.push_back((uint16_t)(lo | a.value << 8));
        else lo = a.value;
        have = !have;
      }
    return out;
  };
  {
    Trace t = checked(0x0199BE, [] {
      w(0x1B9A) = 0;
      install_pad({});
    });
    std::vector<uint16_t> bg1 = bg1_writes(t);
    ASSERT_EQ(bg1.size(), 48u);
    EXPECT_EQ(bg1.front(), 0xFFE8);
    EXPECT_EQ(bg1.back(), 0xFFB9);
    EXPECT_EQ(r16(t, 0x0193), 0xFFB8);
    EXPECT_EQ(r16(t, 0x0199), 0xFF88);
    EXPECT_EQ(r16(t, 0x019F), 0xFF58);
    EXPECT_EQ(t.wram[0x0188], 0x0F);
    EXPECT_EQ(t.end.Y, 0);
    EXPECT_EQ(t.wram[0x1B9A], 1);
    EXPECT_EQ(count_pc(t, 0x0199E2), 48u);
  }
  for (uint16_t skip : {0x0080, 0x0400, 0x0800}) {
    Trace t = checked(0x0199BE, [&] {
      w(0x1B9A) = 0;
      install_pad({{1, skip}});
    });
    std::vector<uint16_t> bg1 = bg1_writes(t);
    ASSERT_EQ(bg1.size(), 2u);
    EXPECT_EQ(bg1[1], 0xFFB8);
    EXPECT_EQ(r16(t, 0x0193), 0xFFB7);
    EXPECT_EQ(r16(t, 0x0199), 0xFF86);
    EXPECT_EQ(r16(t, 0x019F), 0xFF55);
    EXPECT_EQ(t.wram[0x0188], 0x0F);
    EXPECT_EQ(t.wram[0x014E], 2);
  }
  {
    // dp $01 bit 7 does not skip.
    Trace t = checked(0x0199BE, [] {
      w(0x1B9A) = 0;
      install_pad({{1, 0x8000}});
    });
    EXPECT_EQ(bg1_writes(t).size(), 48u);
    // A later call: no pass, the end positions, on into the wait.
    Trace u = checked(0x0199BE, [] { w(0x1B9A) = 1; });
    EXPECT_EQ(bg1_writes(u), std::vector<uint16_t>{0xFFB8});
    EXPECT_EQ(count_pc(u, 0x01946A), 1u);
    EXPECT_EQ(u.wram[0x1B9A], 1);
    Trace v = checked(0x019A24, [] { g_state.A = 0x1234; });
    EXPECT_EQ(v.end.A, 0x12FF);
  }
}

// D's low byte not 0 costs a cycle and 6 clocks at every direct-page
// instruction, the same compiled as in the floor; the count is that of the
// direct-page instructions run.
TEST(BattleFrameUnit, DirectPagePenalty) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : {0x019A24u, 0x0194AAu, 0x019956u}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace a = checked(target, [] {}, 1, 0x0100);
    Trace b = checked(target, [] {}, 1, 0x0180);
    if (target == 0x019A24) {
      EXPECT_EQ(b.end.cycles - a.end.cycles, 6u);  // six direct-page stores
      EXPECT_EQ(b.end.master - a.end.master, 36u);
    }
  }
}

// The choice loop's passes with a yield forced at every instruction (the
// last deadline tests of the routine: the loop's passes and their compiled
// callees) and a hand-over at every guard step there.
TEST(BattleFrameUnit, ChoiceLoopYieldsEverywhere) {
  ASSERT_TRUE(select_module("main"));
  Battle f{0x7E, 0x0100, 1, 0x97D9};
  auto pad = [] { install_pad({{1, 0x0400}, {3, 0x0080}}); };
  Trace ref = run_battle(f, 0x0197D9, false, CallKind::Jsr, 0, 0, pad);
  Trace first = run_battle(f, 0x0197D9, true, CallKind::Jsr, 0, 0, pad);
  ASSERT_TRUE(same_runs(first, ref));
  uint64_t tests = deadline_tests(), steps = guard_steps();
  // Three passes of the loop: about 60 compiled instructions of its own and
  // those of the callees it reaches compiled.
  const uint64_t tail = 240;
  ASSERT_GT(tests, tail);
  for (uint64_t n = tests - tail; n <= tests; ++n)
    ASSERT_TRUE(same_runs(run_battle(f, 0x0197D9, true, CallKind::Jsr, n, 0, pad), ref)) << "yield at " << n;
  for (uint64_t n = steps - tail; n <= steps; ++n)
    ASSERT_TRUE(same_runs(run_battle(f, 0x0197D9, true, CallKind::Jsr, 0, n, pad), ref)) << "bail at " << n;
}

// What runs compiled on each path up to its hand-over, and D = $2100 handing
// over at the first direct-page instruction.
TEST(BattleFrameUnit, NativeUpToTheHandOver) {
  ASSERT_TRUE(select_module("main"));
  auto own = [](const Trace& t, uint32_t lo, uint32_t hi) {
    std::vector<uint32_t> out;
    for (uint32_t pc : t.compiled_pcs)
      if (pc >= lo && pc <= hi) out.push_back(pc);
    return out;
  };
  Trace wait = checked(0x01946A, [] {});
  EXPECT_EQ(own(wait, 0x019007, 0x019B3F), (std::vector<uint32_t>{0x01946A, 0x01946D, 0x01946F}));
  EXPECT_EQ(unit_handovers(wait), std::vector<uint32_t>{0x019471});
  Trace tiles = checked(0x019279, [] {
    g_state.A = 0;
    set_kind(0, 1);
    w(record_of(0) + 3) = 0x10;
  });
  std::vector<uint32_t> path = own(tiles, 0x019279, 0x0192AE);
  EXPECT_EQ(path.front(), 0x019279u);
  EXPECT_EQ(path.back(), 0x0192ADu);
  EXPECT_EQ(path.size(), 25u);  // each instruction of $9279-$92AD once
  Trace plain = checked(0x019279, [] {
    g_state.A = 0;
    set_kind(0, 1);
    w(record_of(0) + 3) = 0x00;
  });
  EXPECT_EQ(own(plain, 0x0192C8, 0x0192D6).back(), 0x0192D4u);
  EXPECT_EQ(unit_handovers(plain).front(), 0x0192D6u);
  struct First {
    uint32_t entry;
    uint32_t bail;
  };
  for (const First& c : {First{0x019A24, 0x019A26}, First{0x01958F, 0x01958F}, First{0x01946A, 0x01946D},
                         First{0x019956, 0x019956}, First{0x0191D4, 0x0191E3}}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Trace t = checked(c.entry, [] {}, 1, 0x2100);
    ASSERT_FALSE(unit_handovers(t).empty());
    EXPECT_EQ(unit_handovers(t).front(), c.bail);
  }
}

// The group id test's three entries: the id (bits 0-5 of the record's first
// byte), Z exactly when it is 0, X the record, dp $43 twice the group.
TEST(BattleFrameValues, GroupIds) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint32_t entry;
    uint8_t a, cursor;
    int group;
    uint8_t first, id;
  };
  const Row rows[] = {
      {0x01A8F1, 0x13, 0, 3, 0xC5, 0x05}, {0x01A8F1, 0x02, 0, 2, 0xC0, 0x00}, {0x01A8EA, 0, 0, -1, 0x3F, 0x3F},
      {0x01A8EA, 4, 0, -1, 0x40, 0x00},    {0x01A8E7, 0, 2, -1, 0x81, 0x01},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(&r - rows);
    int group = r.group >= 0 ? r.group
                             : title_rom_at(0x14FF9D + (r.entry == 0x01A8E7 ? r.cursor : r.a));
    Trace t = checked(r.entry, [&] {
      g_state.A = (uint16_t)(0x7700 | r.a);
      w(0x1B3E) = r.cursor;
      w(record_of(group)) = r.first;
      g_state.c = 1;
    });
    EXPECT_EQ(t.end.A & 0xFF, r.id);
    EXPECT_EQ(t.end.z, r.id == 0);
    EXPECT_EQ(t.end.n, 0);
    EXPECT_EQ(t.end.X, record_of(group));
    EXPECT_EQ(t.end.A >> 8, record_of(group) >> 8);
    EXPECT_EQ(t.wram[0x0143], 2 * (group & 15));
    EXPECT_EQ(t.end.c, 0);
  }
  // With dp $44 = 1 both table reads are a page further on: the position's
  // group from $14:FF9D + $0100 + A, the record pointer from $0F:C625 +
  // $0100 + 2 (group AND $0F).
  for (uint8_t pos : {0, 3}) {
    uint8_t group = title_rom_at(0x14FF9D + 0x100 + pos);
    uint32_t ptr = 0x0FC625 + 0x100 + 2 * (group & 15);
    uint16_t rec = (uint16_t)(title_rom_at(ptr) | title_rom_at(ptr + 1) << 8);
    Trace t = checked(0x01A8EA, [&] {
      g_state.A = pos;
      w(0x0144) = 1;
    });
    EXPECT_EQ(t.end.X, rec);
    EXPECT_EQ(t.end.A & 0xFF, t.wram[rec] & 0x3F);
  }
  // The slot uploads now reach the id test compiled.
  Trace u = checked(0x019334, [] {
    g_state.A = 1;
    set_kind(1, 0);
  });
  EXPECT_EQ(count_pc(u, 0x01A8F1), 1u);
}

// The pair set-up with its position lookup and colour-block copy.
TEST(BattleFrameValues, PairSetUp) {
  ASSERT_TRUE(select_module("main"));
  auto word_of = [](int k) {
    return (uint16_t)(title_rom_at(0x01ACDA + 2 * k) | title_rom_at(0x01ACDB + 2 * k) << 8);
  };
  for (uint8_t a : {0x01, 0x81, 0x04}) {
    Trace t = checked(0x01ACCC, [&] { g_state.A = a; });
    EXPECT_EQ(t.end.Y, word_of(a & 0x7F));
    EXPECT_EQ(t.end.c, a >> 7);
    EXPECT_EQ(t.end.A, word_of(a & 0x7F));
    EXPECT_EQ(t.wram[0x0143], (uint8_t)(a * 2));
    EXPECT_EQ(t.end.m, 1);
  }
  for (uint8_t n : {0, 4, 9}) {
    std::vector<uint8_t> block;
    Trace t = checked(0x01ADD1, [&] {
      g_state.A = n;
      block.assign(g_con.wram + 0xFE28 + 32 * (n & 7), g_con.wram + 0xFE28 + 32 * (n & 7) + 32);
    });
    EXPECT_EQ(bytes_at(t, 0xA160 + 32 * (n & 7), 32), block);
    EXPECT_EQ(t.end.X, 0);
    EXPECT_EQ(t.end.Y, 32 * (n & 7) + 32);
  }
  struct Pair {
    uint8_t first, second;
  };
  for (const Pair& p : {Pair{1, 3}, Pair{2, 2}}) {
    SCOPED_TRACE(testing::Message() << int(p.first) << " " << int(p.second));
    Trace t = checked(0x01ACE4, [&] {
      w(0x01D9) = p.first;
      w(0x01DA) = p.second;
      for (int s = 0; s < 5; ++s) set_kind(s, (uint8_t)(s + 1));
    });
    EXPECT_EQ(r16(t, 0x01D5), word_of(p.first));
    EXPECT_EQ(r16(t, 0x01D7), word_of(p.second));
    EXPECT_EQ(t.wram[0x01C1], 0x30);
    EXPECT_EQ(t.wram[0x0340 + 64 * p.first], (uint8_t)(word_of(p.first) + title_rom_at(0x019183)));
    EXPECT_EQ(bytes_at(t, 0xA160 + 32 * p.second, 32), bytes_at(t, 0xFE28 + 32 * p.second, 32));
    // The preset hands over at $94D7; the tail jump to $80B2 hands over at $80B9.
    EXPECT_EQ(unit_handovers(t), std::vector<uint32_t>{0x0194D7});
    EXPECT_EQ(count_pc(t, 0x0180B2), 1u);
  }
}

// What the walk made of the group unit: the tail jumps of the exchange into
// the sprite pair hiders, of the pair set-up, the redraw and the animation, the exchange's fixed hand-over at $AC6B and
// nothing else fixed, the run-on copies of the panel into its fixed tiles
// and of the merge into the gap-closing pass (called at $AE63, then run
// into), and every entry's instruction count and range.
TEST(BattleGroupsManifest, TailsCopiesHandOverAndCounts) {
  const auto& m = manifest::title();
  ASSERT_FALSE(m.empty());
  std::vector<std::pair<uint32_t, uint32_t>> tails;
  std::vector<uint32_t> fixed;
  for (const auto& [name, e] : m) {
    if (e.unit != "bank01_groups") continue;
    for (const manifest::Site& t : e.tails) tails.push_back({t.at, t.target});
    for (const manifest::Site& x : e.exits)
      if (x.how == "configured") fixed.push_back(x.target);
  }
  std::sort(tails.begin(), tails.end());
  const std::vector<std::pair<uint32_t, uint32_t>> want_tails = {
      {0x01AC2F, 0x01A2CA}, {0x01AC4A, 0x01A2B4}, {0x01AD1B, 0x0180B2}, {0x01ADBD, 0x0194EE}, {0x01ADFF, 0x01906A}};
  EXPECT_EQ(tails, want_tails);
  EXPECT_EQ(fixed, std::vector<uint32_t>{0x01AC6B});
  auto entry = [&](const char* name) -> const manifest::Entry& {
    static const manifest::Entry none;
    auto it = m.find(name);
    EXPECT_NE(it, m.end()) << name;
    return it == m.end() ? none : it->second;
  };
  // The animation's tail jump after its last call tests the mode it came
  // back in.
  const manifest::Entry& anim = entry("bank_01_AD6C_M1X0");
  EXPECT_EQ(std::count(anim.return_checks.begin(), anim.return_checks.end(), 0x01ADBDu), 1);
  const manifest::Entry& merge = entry("bank_01_AE02_M1X0");
  EXPECT_TRUE(merge.holds(0x01AE69, 0x01AEA0));
  EXPECT_TRUE(merge.tails.empty());
  EXPECT_TRUE(entry("bank_01_AB8E_M1X0").holds(0x01AB9A, 0x01ABD0));
  struct Count {
    const char* name;
    size_t insns;
    uint32_t lo, hi;
  };
  for (const Count& c : {Count{"bank_01_A8E7_M1X0", 7, 0x01A8E7, 0x01A8F9}, Count{"bank_01_A8EA_M1X0", 6, 0x01A8EA, 0x01A8F9},
                         Count{"bank_01_A8F1_M1X0", 4, 0x01A8F1, 0x01A8F9}, Count{"bank_01_AB8E_M1X0", 24, 0x01AB8E, 0x01ABD0},
                         Count{"bank_01_AB9A_M1X0", 20, 0x01AB9A, 0x01ABD0}, Count{"bank_01_ABD8_M1X0", 69, 0x01ABD8, 0x01AC68},
                         Count{"bank_01_ACCC_M1X0", 7, 0x01ACCC, 0x01ACD9}, Count{"bank_01_ACE4_M1X0", 24, 0x01ACE4, 0x01AD1B},
                         Count{"bank_01_AD1E_M1X0", 40, 0x01AD1E, 0x01AD6B}, Count{"bank_01_AD6C_M1X0", 36, 0x01AD6C, 0x01ADBD},
                         Count{"bank_01_ADC0_M1X0", 8, 0x01ADC0, 0x01ADD0}, Count{"bank_01_ADD1_M1X0", 14, 0x01ADD1, 0x01ADE7},
                         Count{"bank_01_ADE8_M1X0", 12, 0x01ADE8, 0x01ADFF}, Count{"bank_01_AE02_M1X0", 87, 0x01AE02, 0x01AEA0},
                         Count{"bank_01_AE69_M1X0", 30, 0x01AE69, 0x01AEA0}}) {
    const manifest::Entry& e = entry(c.name);
    ASSERT_FALSE(e.pcs.empty()) << c.name;
    EXPECT_EQ(e.pcs.size(), c.insns) << c.name;
    EXPECT_EQ(*std::min_element(e.pcs.begin(), e.pcs.end()), c.lo) << c.name;
    EXPECT_EQ(*std::max_element(e.pcs.begin(), e.pcs.end()), c.hi) << c.name;
  }
}

namespace {

// The cell list as the merge sees it, and the merge and compaction done
// over a copy: the judge of the compiled runs.
struct Cell {
  uint8_t key, count;
  bool operator==(const Cell& o) const { return key == o.key && count == o.count; }
};
std::vector<Cell> cells_at(const uint8_t* ram, uint16_t start, size_t n) {
  std::vector<Cell> out;
  for (size_t k = 0; k < n; ++k) out.push_back({ram[(uint16_t)(start + 2 * k)], ram[(uint16_t)(start + 2 * k + 1)]});
  return out;
}
void gap_pass(std::vector<Cell>& c) {
  for (size_t p = 0; p + 1 < c.size(); ++p) {
    if (c[p].key) continue;
    for (size_t q = p + 1; q < c.size(); ++q)
      if (c[q].key && c[q].key < 0xFE) {
        c[p] = c[q];
        c[q] = {0, 0};
        break;
      }
  }
}
std::vector<Cell> tidied(std::vector<Cell> c) {
  for (size_t p = 0; p + 1 < c.size(); ++p)
    for (size_t q = p + 1; q < c.size(); ++q) {
      if (!c[p].key || c[q].key != c[p].key) continue;
      uint8_t sum = (uint8_t)(c[p].count + c[q].count);
      if (sum >= 100) continue;
      c[p].count = sum;
      c[q] = {0, 0};
    }
  gap_pass(c);
  gap_pass(c);
  return c;
}
size_t cells_of(uint16_t start) { return start == 0x1340 ? 126 : 48; }

}  // namespace

// The merge and compaction: the edge lists with their outcomes, the
// 126-cell list and lists from random draws against the judge above, the
// direct-page cells and X it leaves, and the gap-closing pass alone.
TEST(BattleGroupsValues, CellListMerge) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint16_t start;
    std::vector<Cell> in, out;  // the first cells; the rest of the list is empty
  };
  const Row rows[] = {
      {0x1440, {{3, 10}, {4, 20}, {0xFE, 1}}, {{3, 10}, {4, 20}, {0xFE, 1}}},
      {0x1440, {{5, 40}, {5, 59}}, {{5, 99}, {0, 0}}},
      {0x1440, {{5, 40}, {5, 60}}, {{5, 40}, {5, 60}}},
      {0x1440, {{5, 50}, {5, 50}, {5, 30}}, {{5, 80}, {5, 50}, {0, 0}}},
      {0x1440, {{0xFE, 1}, {0xFE, 2}}, {{0xFE, 3}, {0, 0}}},
      {0x1440, {{0, 9}, {0xFF, 1}, {7, 2}}, {{7, 2}, {0xFF, 1}, {0, 0}}},
      {0x1440, {{0, 9}, {0, 4}, {0xFE, 6}, {0xFF, 7}}, {{0, 9}, {0, 4}, {0xFE, 6}, {0xFF, 7}}},
      {0x1341, {{0, 0}, {6, 1}}, {{6, 1}, {0, 0}}},
      {0x1340, {{0, 0}, {9, 1}}, {{9, 1}, {0, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    size_t n = cells_of(r.start);
    Trace t = checked(0x01AE02, [&] {
      g_state.X = r.start;
      for (size_t k = 0; k < n; ++k) w16((uint16_t)(r.start + 2 * k), (uint16_t)(k < r.in.size() ? 0 : 0x3300));
      for (size_t k = 0; k < r.in.size(); ++k) {
        w((uint16_t)(r.start + 2 * k)) = r.in[k].key;
        w((uint16_t)(r.start + 2 * k + 1)) = r.in[k].count;
      }
    });
    std::vector<Cell> got = cells_at(t.wram.data(), r.start, n);
    for (size_t k = 0; k < r.out.size(); ++k) EXPECT_TRUE(got[k] == r.out[k]) << "cell " << k;
    for (size_t k = r.in.size(); k < n; ++k) EXPECT_TRUE(got[k] == (Cell{0, 0x33})) << "cell " << k;
    uint16_t last = (uint16_t)(r.start + 2 * (n - 1));
    EXPECT_EQ(t.end.X, last);
    EXPECT_EQ(r16(t, 0x011D), last);
    EXPECT_EQ(r16(t, 0x011F), last);
    EXPECT_EQ(r16(t, 0x0121), last);
    EXPECT_EQ(r16(t, 0x0123), (uint16_t)(last - 1));
    EXPECT_EQ(r16(t, 0x0125), (uint16_t)(last + 2));
    EXPECT_EQ(t.end.m, 1);
    EXPECT_EQ(t.end.z, 1);
  }
  // Drawn lists: keys from a few values (duplicates to merge), $FE/$FF
  // and gaps, counts up to 69, so that some sums reach 100.
  for (uint32_t seed = 1; seed <= 6; ++seed)
    for (uint16_t start : {0x1340, 0x1200}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " $" << std::hex << start);
      size_t n = cells_of(start);
      std::vector<Cell> before;
      Trace t = checked(0x01AE02, [&] {
        std::mt19937 r(seed);
        g_state.X = start;
        for (size_t k = 0; k < n; ++k) {
          w((uint16_t)(start + 2 * k)) = (uint8_t)(r() % 3 ? r() % 5 : r() % 2 ? 0xFE : 0xFF);
          w((uint16_t)(start + 2 * k + 1)) = (uint8_t)(r() % 70);
        }
        before = cells_at(g_con.wram, start, n);
      });
      std::vector<Cell> want = tidied(before), got = cells_at(t.wram.data(), start, n);
      EXPECT_TRUE(got == want);
      // Nothing outside the list and the direct-page cells is written.
      for (const Access& a : writes_to(t, 0x7E0000, 0x7EFFFF)) {
        uint16_t o = (uint16_t)a.addr;
        bool list = o >= start && o < start + 2 * n, cells = o >= 0x011D && o <= 0x0126, stack = o >= 0x1FD0;
        EXPECT_TRUE(list || cells || stack) << std::hex << a.addr;
      }
    }
  // The gap-closing pass alone, from a cell inside the list: the cells from
  // dp $1D on close up, those before it stay.
  Trace g = checked(0x01AE69, [] {
    for (int k = 0; k < 48; ++k) w16((uint16_t)(0x1440 + 2 * k), (uint16_t)(k % 3 ? 0 : 0x0100 * k + 2));
    w16(0x011D, 0x1446);
    w16(0x0121, 0x1440 + 0x5E);
    w16(0x0125, 0x1440 + 0x60);
  });
  std::vector<Cell> want(48, Cell{0, 0});
  for (int k = 0; k < 3; ++k) want[k] = {(uint8_t)(k % 3 ? 0 : 2), (uint8_t)(k % 3 ? 0 : k)};
  for (int k = 3, at = 3; k < 48; ++k)
    if (k % 3 == 0) want[at++] = {2, (uint8_t)k};
  std::vector<Cell> got = cells_at(g.wram.data(), 0x1440, 48);
  EXPECT_TRUE(got == want);
  EXPECT_EQ(g.end.X, 0x149E);
  EXPECT_EQ(r16(g, 0x011D), 0x149E);
  EXPECT_EQ(r16(g, 0x0123), 0x149D);
}

// The 126-cell merge with a yield forced at deadline tests spread over the
// whole run and a hand-over at guard steps spread the same way.
TEST(BattleGroupsUnit, LongMergeYieldsAndHandOvers) {
  ASSERT_TRUE(select_module("main"));
  Battle f{0x7E, 0x0100, 1, 0xAE02};
  auto list = [] {
    std::mt19937 r(17);
    g_state.X = 0x1340;
    for (int k = 0; k < 126; ++k) w16((uint16_t)(0x1340 + 2 * k), (uint16_t)((r() % 60) << 8 | (r() % 2 ? r() % 4 : 0)));
  };
  Trace ref = run_battle(f, 0x01AE02, false, CallKind::Jsr, 0, 0, list);
  Trace first = run_battle(f, 0x01AE02, true, CallKind::Jsr, 0, 0, list);
  ASSERT_TRUE(same_runs(first, ref));
  EXPECT_TRUE(unit_handovers(first).empty());
  uint64_t tests = deadline_tests(), steps = guard_steps();
  EXPECT_GT(tests, 7875u * 10);
  for (uint64_t n : forced_picks(tests, 3, 40))
    ASSERT_TRUE(same_runs(run_battle(f, 0x01AE02, true, CallKind::Jsr, n, 0, list), ref)) << "yield at " << n;
  for (uint64_t n : forced_picks(steps, 3, 40))
    ASSERT_TRUE(same_runs(run_battle(f, 0x01AE02, true, CallKind::Jsr, 0, n, list), ref)) << "bail at " << n;
}

// The framed panel and its fixed tiles: the sixteen tile bytes in their
// order whatever buffer dp $29 names, the box and text from the records at
// $DA17 and $DA28 into that buffer.
TEST(BattleGroupsValues, FixedPanel) {
  ASSERT_TRUE(select_module("main"));
  const std::vector<uint16_t> at = {0xBA10, 0xBA90, 0xBB10, 0xBB90, 0xBC10, 0xB9B2, 0xBA32, 0xBAB2,
                                    0xBB32, 0xBBB2, 0xBC32, 0xBA38, 0xBB38, 0xBC38, 0xB890, 0xB910};
  const std::vector<uint8_t> tiles = {0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3,
                                      0xC3, 0xC3, 0xC3, 0xC6, 0xC6, 0xC6, 0xC7, 0xC7};
  auto fixed_writes = [&](const Trace& t) {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    for (const Access& a : t.accesses)
      if (a.write && std::count(at.begin(), at.end(), (uint16_t)a.addr) && (a.addr >> 16) == 0x7E)
        out.push_back({(uint16_t)a.addr, a.value});
    return out;
  };
  std::vector<std::pair<uint16_t, uint8_t>> want;
  for (size_t k = 0; k < at.size(); ++k) want.push_back({at[k], tiles[k]});
  for (uint16_t base : {0xB600, 0xA600, 0xD600}) {
    SCOPED_TRACE(testing::Message() << std::hex << base);
    for (uint32_t entry : {0x01AB9Au, 0x01AB8Eu}) {
      std::vector<uint8_t> attrs;
      Trace t = checked(entry, [&] {
        w16(0x0129, base);
        w(0x0134) = 0x20;
        g_state.X = 0x1357;
        g_state.Y = 0x2468;
        attrs.clear();
        for (uint16_t a : at) attrs.push_back(w((uint16_t)(a + 1)));
      });
      std::vector<std::pair<uint16_t, uint8_t>> got = fixed_writes(t);
      if (entry == 0x01AB8E && base == 0xB600) {
        // The box and text may write tiles of the same buffer first: the
        // last sixteen writes are the fixed ones.
        ASSERT_GE(got.size(), want.size());
        got.erase(got.begin(), got.end() - (long)want.size());
      }
      EXPECT_EQ(got, want);
      if (entry == 0x01AB9A || base != 0xB600)  // (the box covers some of them in $B600)
        for (size_t k = 0; k < at.size(); ++k) EXPECT_EQ(t.wram[at[k] + 1], attrs[k]);  // attribute bytes kept
      EXPECT_EQ(t.end.A & 0xFF, 0xC7);
      EXPECT_EQ(t.end.n, 1);
      EXPECT_EQ(t.end.z, 0);
      EXPECT_EQ(t.end.X, 0x1357);
      if (entry == 0x01AB9A) {
        EXPECT_EQ(t.end.Y, 0x2468);
        continue;
      }
      // The box: its top-left corner at dp $29 + $0400 with the attribute
      // byte dp $34; the text's first code drawn as two tiles at + $0442.
      EXPECT_EQ(t.wram[(uint16_t)(base + 0x0400)], 0xF7);
      EXPECT_EQ(t.wram[(uint16_t)(base + 0x0401)], 0x20);
      EXPECT_EQ(t.wram[(uint16_t)(base + 0x0400 + 2 * 17)], 0xF9);
      EXPECT_EQ(t.end.Y, 0xDA28 + 11);  // at the zero byte that ends the list
      uint8_t c = title_rom_at(0x01DA2A);
      uint8_t i = (uint8_t)(2 * (c - 0x0F));
      EXPECT_EQ(t.wram[(uint16_t)(base + 0x0442)], title_rom_at(0x1EFE1F + i));
      EXPECT_EQ(t.wram[(uint16_t)(base + 0x0482)], title_rom_at(0x1EFE1E + i));
    }
  }
}

namespace {

uint16_t group_word(int k) {
  return (uint16_t)(title_rom_at(0x01ACDA + 2 * k) | title_rom_at(0x01ACDB + 2 * k) << 8);
}
// The vertical phase's count as the step set-up forms it from the two
// groups' position words: the non-negative difference, bytes swapped,
// shifted right twice, its low byte.
uint8_t vertical_count(uint16_t a, uint16_t b) {
  uint16_t d = (uint16_t)(a >= b ? a - b : b - a);
  return (uint8_t)((uint16_t)(d << 8 | d >> 8) >> 2);
}

}  // namespace

// The step set-up of the exchange's vertical phase: the counts and steps by
// the pair's position words (a difference of $2800 gives 10 passes, $2801
// gives 74, equal words 0), DB given back, the index registers it leaves.
TEST(BattleGroupsValues, ExchangeSteps) {
  ASSERT_TRUE(select_module("main"));
  ASSERT_EQ(group_word(0), 0x2808);
  ASSERT_EQ(group_word(1), 0x5008);
  ASSERT_EQ(group_word(2), 0x5009);
  struct Row {
    uint8_t first, second;
    uint8_t count;
    uint16_t step_first, step_second;
  };
  for (const Row& r : {Row{0, 1, 10, 0x0400, 0xFC00}, Row{1, 0, 10, 0xFC00, 0x0400}, Row{0, 2, 74, 0x0400, 0xFC00},
                       Row{0, 3, 0, 0xFC00, 0x0400}, Row{4, 4, 0, 0xFC00, 0x0400}, Row{2, 4, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << int(r.first) << " " << int(r.second));
    Trace t = checked(0x01AD1E, [&] {
      dp(0xD9) = r.first;
      dp(0xDA) = r.second;
    }, 1, 0x0100, 0x7E);
    uint16_t a = group_word(r.first), b = group_word(r.second);
    EXPECT_EQ(t.wram[0x1B9C], vertical_count(a, b));
    if (r.step_first) {
      EXPECT_EQ(t.wram[0x1B9C], r.count);
      EXPECT_EQ(r16(t, 0x1B9D), r.step_first);
      EXPECT_EQ(r16(t, 0x1B9F), r.step_second);
    } else {
      EXPECT_EQ(r16(t, 0x1B9D), a >= b ? 0xFC00 : 0x0400);
    }
    EXPECT_EQ(t.end.DB, 0x7E);
    EXPECT_EQ(t.end.X, 2 * r.first);
    EXPECT_EQ(t.end.Y, 2 * r.second);
    EXPECT_EQ(t.end.A, 0x0400);
    EXPECT_EQ(t.end.m, 1);
  }
}

// The exchange animation: its passes (8 apart, the vertical count, 24
// back), the groups' final positions, both groups hidden, the tail jump into
// the preset $94EE that hands over at $94F9 with the animation's own frame;
// the slide back and the pair redraw alone.
TEST(BattleGroupsValues, ExchangeAnimation) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t first, second;
    int vertical;  // passes of the vertical phase
  };
  for (const Row& r : {Row{0, 1, 10}, Row{0, 2, 74}, Row{0, 3, 256}, Row{4, 1, -1}}) {
    SCOPED_TRACE(testing::Message() << int(r.first) << " " << int(r.second));
    Trace t = checked(0x01AD6C, [&] {
      for (int s = 0; s < 5; ++s) set_kind(s, (uint8_t)(s + 1));
      dp(0xD9) = r.first;
      dp(0xDA) = r.second;
    });
    uint16_t a = group_word(r.first), b = group_word(r.second);
    int passes = r.vertical >= 0 ? r.vertical : vertical_count(a, b) ? vertical_count(a, b) : 256;
    EXPECT_EQ(count_pc(t, 0x01ADE8), (size_t)(8 + passes + 24));
    EXPECT_EQ(count_pc(t, 0x01824C), (size_t)(1 + 8 + passes + 24 + 1));
    // x where the set-up put it; y moved by 4 a pass, towards the other.
    int up_first = a >= b ? -4 : 4;
    EXPECT_EQ(t.wram[0x01D5], a & 0xFF);
    EXPECT_EQ(t.wram[0x01D7], b & 0xFF);
    EXPECT_EQ(t.wram[0x01D6], (uint8_t)((a >> 8) + up_first * passes));
    EXPECT_EQ(t.wram[0x01D8], (uint8_t)((b >> 8) - up_first * passes));
    EXPECT_EQ(t.wram[0x1B9C], 0);
    for (uint8_t g : {r.first, r.second})
      for (int e = 0; e < 10; ++e) EXPECT_EQ(r16(t, 0x0340 + 64 * g + 4 * e), 0xF0FF) << int(g) << " " << e;
    EXPECT_EQ(count_pc(t, 0x0194EE), 1u);
    EXPECT_EQ(unit_handovers(t), (std::vector<uint32_t>{0x0194D7, 0x0194F9}));
    EXPECT_EQ(t.end.S, 0x1FE0);  // the preset's return went to the animation's caller
  }
  {
    // A first group at x = 2: $FF after the first pass apart, 2 again at
    // the end of the slide back.
    std::vector<uint8_t> first_x;
    Trace t = checked(0x01AD6C, [&] {
      for (int s = 0; s < 5; ++s) set_kind(s, (uint8_t)(s + 1));
      dp(0xD9) = 4;
      dp(0xDA) = 0;
    });
    for (const Access& a : writes_to(t, 0x0001D5, 0x0001D5)) first_x.push_back(a.value);
    ASSERT_GE(first_x.size(), 3u);
    EXPECT_EQ(first_x[0], 0x02);  // the set-up's word store
    EXPECT_EQ(first_x[3], 0xFF);  // three decrements later
    EXPECT_EQ(t.wram[0x01D5], 0x02);
  }
  struct Back {
    uint8_t x1, x2;
    uint8_t x1_after, x2_after;
  };
  for (const Back& b : {Back{0xFE, 0x10, 0x16, 0xF8}, Back{0x20, 0x40, 0x38, 0x28}}) {
    Trace t = checked(0x01ADC0, [&] {
      for (int s = 0; s < 5; ++s) set_kind(s, (uint8_t)(s + 1));
      dp(0xD5) = b.x1;
      dp(0xD7) = b.x2;
    });
    EXPECT_EQ(t.wram[0x01D5], b.x1_after);
    EXPECT_EQ(t.wram[0x01D7], b.x2_after);
    EXPECT_EQ(t.end.X, 0);
    EXPECT_EQ(t.end.z, 1);
    EXPECT_EQ(count_pc(t, 0x01ADE8), 24u);
  }
  {
    // The redraw: row 0 whatever dp $1E held, X kept, the second group's
    // parameters left in dp $1D-$20.
    Trace t = checked(0x01ADE8, [] {
      for (int s = 0; s < 5; ++s) set_kind(s, (uint8_t)(s + 1));
      dp(0xD9) = 1;
      dp(0xDA) = 3;
      w16(0x01D5, 0x4020);
      w16(0x01D7, 0x6080);
      dp(0x1E) = 0x55;
      g_state.X = 0x0ABC;
    });
    EXPECT_EQ(t.wram[0x011D], 3);
    EXPECT_EQ(t.wram[0x011E], 0);
    EXPECT_EQ(r16(t, 0x011F), 0x6080);
    EXPECT_EQ(t.end.X, 0x0ABC);
    EXPECT_EQ(t.wram[0x0340 + 64 * 1], (uint8_t)(0x20 + title_rom_at(0x019183)));
    EXPECT_EQ(t.wram[0x0340 + 64 * 3 + 1], (uint8_t)(0x60 + title_rom_at(0x01918F)));
  }
}

namespace {

// The pad words of the cursor routine $8A54: confirm, cancel, a move on,
// the toggle request.
constexpr uint16_t kConfirm = 0x0080, kCancel = 0x8000, kOn = 0x0400, kToggle = 0x0100;
std::function<void()> exchange_pad(std::vector<uint16_t> reads, uint8_t cursor = 0) {
  return [reads, cursor] {
    for (int s = 0; s < 16; ++s) set_kind(s, (uint8_t)(w(record_of(s)) & 0xC0 | (1 + s % 3)));
    for (int i = 0; i < 5; ++i) w((uint16_t)(0x1A67 + 2 * i)) = (uint8_t)(w(record_of(i)) & 0x3F);
    w(0x1BB8) = 0;  // the routine's increment makes the cursor stop on every position
    w(0x1B27) = 0;
    dp(0xE7) = cursor;
    g_con.wram[0x1C00] = 0x5C;
    g_con.wram[0x1C01] = 0;
    g_con.wram[0x1C02] = (uint8_t)reads.size();
    for (size_t k = 0; k < reads.size(); ++k) {
      w16((uint16_t)(0x1C04 + 4 * k), reads[k]);
      w16((uint16_t)(0x1C06 + 4 * k), 0);
    }
  };
}
uint8_t group_at(int position) { return title_rom_at(0x14FF9D + position); }

}  // namespace

// The two-group exchange: cancels, toggles, the held-position marker by
// cursor position, the same group chosen twice, two empty groups, and the
// exchange with its hand-over at $AC6B.
TEST(BattleGroupsValues, Exchange) {
  ASSERT_TRUE(select_module("main"));
  {
    // Cancel on the first choice: the counters keep their increments, no
    // sprite of entries 4-5 is written.
    Trace t = checked(0x01ABD8, both(exchange_pad({kCancel}), [] {
      w(0x1BB8) = 0xFF;
      dp(0x84) = 7;
    }));
    EXPECT_EQ(t.wram[0x01E8], 0);
    EXPECT_EQ(t.end.A & 0x80, 0x80);
    EXPECT_EQ(t.wram[0x1B27], 1);
    EXPECT_EQ(t.wram[0x1BB8], 0);
    EXPECT_EQ(t.wram[0x0184], 8);
    EXPECT_TRUE(writes_to(t, 0x7E0310, 0x7E0317).empty());
    EXPECT_TRUE(writes_to(t, 0x000310, 0x000317).empty());
  }
  for (int toggles : {1, 2}) {
    std::vector<uint16_t> reads(toggles, kToggle);
    reads.push_back(kCancel);
    uint8_t before = 0;
    Trace t = checked(0x01ABD8, both(exchange_pad(reads), [&] {
      before = w(0x16A8);
      dp(0xD9) = 0x77;
    }));
    EXPECT_EQ(t.wram[0x16A8], (uint8_t)(before ^ (toggles & 1)));
    EXPECT_EQ(count_pc(t, 0x018919), (size_t)toggles);
    EXPECT_EQ(count_pc(t, 0x0187C2), (size_t)toggles);
    EXPECT_EQ(count_pc(t, 0x01944D), (size_t)toggles);
    EXPECT_EQ(t.wram[0x01D9], 0x77);
  }
  for (uint8_t p = 0; p < 5; ++p) {
    // The marker at x = 4, y = 40p + 20, tile $0A; then a cancel hides
    // entries 0, 1, 4 and 5.
    SCOPED_TRACE(int(p));
    Trace t = checked(0x01ABD8, exchange_pad({kConfirm, kCancel}, p));
    std::vector<int> marker(4, -1);  // the first write of each byte of entry 4
    for (const Access& a : t.accesses)
      if (a.write && (a.addr & 0xFFFF) >= 0x0310 && (a.addr & 0xFFFF) <= 0x0313 && marker[a.addr & 3] < 0)
        marker[a.addr & 3] = a.value;
    EXPECT_EQ(marker, (std::vector<int>{4, 40 * p + 20, 0x0A, t.wram[0x013F]}));
    EXPECT_EQ(t.wram[0x01D9], group_at(p));
    EXPECT_EQ(t.wram[0x01E8], 0);
    for (uint16_t e : {0x0300, 0x0304, 0x0310, 0x0314})
      EXPECT_EQ(bytes_at(t, e, 4), (std::vector<uint8_t>{0xFF, 0xF0, 0xFF, 0xF0})) << std::hex << e;
  }
  {
    // The same group twice: the marker again, then a second choice with
    // $1B27 = 0 (the toggle bits do not toggle there).
    Trace t = checked(0x01ABD8, exchange_pad({kConfirm, kConfirm | kToggle, kCancel}, 2));
    EXPECT_EQ(count_pc(t, 0x01AC19), 2u);
    EXPECT_EQ(count_pc(t, 0x01AC23), 2u);
    EXPECT_EQ(count_pc(t, 0x018919), 0u);
    EXPECT_EQ(t.wram[0x1B27], 0);
  }
  {
    // Two different groups whose ids are both 0: entries 4-5 hidden, the
    // cursor kept, the choices kept, no animation.
    Trace t = checked(0x01ABD8, both(exchange_pad({kConfirm, kOn | kConfirm}, 1), [] {
      edit_once_at(0x01AC3A, [] {  // emptied once both are chosen
        w(record_of(group_at(1))) = 0xC0;
        w(record_of(group_at(2))) = 0x40;
      });
    }));
    EXPECT_EQ(t.wram[0x01D9], group_at(1));
    EXPECT_EQ(t.wram[0x01DA], group_at(2));
    EXPECT_EQ(t.wram[0x01E8], group_at(2));
    EXPECT_EQ(bytes_at(t, 0x0310, 8), (std::vector<uint8_t>{0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0}));
    EXPECT_EQ(t.wram[0x0302], 0x0A);  // the cursor's tile
    EXPECT_EQ(count_pc(t, 0x01AD6C), 0u);
    EXPECT_TRUE(unit_handovers(t).empty());
  }
  struct Ex {
    uint8_t cursor;
    std::vector<uint16_t> reads;
    int second;        // position of the second choice
    int force_second;  // dp $DA as set before the hand-over's sums, -1: as chosen
  };
  for (const Ex& e : {Ex{0, {kConfirm, kOn | kConfirm}, 1, -1}, Ex{3, {kConfirm, kOn | kConfirm}, 4, -1},
                      Ex{1, {kConfirm, kOn, kConfirm}, 2, 0}, Ex{1, {kConfirm, kOn | kConfirm}, 2, 3}}) {
    SCOPED_TRACE(testing::Message() << int(e.cursor) << " " << e.second << " " << e.force_second);
    At at;
    Trace t = checked(0x01ABD8, both(exchange_pad(e.reads, e.cursor), [&] {
      if (e.force_second >= 0)
        edit_once_at(0x01AC53, [&] {
          dp(0xDA) = (uint8_t)e.force_second;
          dp(0xDB) = 0x5A;
        });
    }));
    uint8_t second = e.force_second >= 0 ? (uint8_t)e.force_second : group_at(e.second);
    EXPECT_EQ(t.wram[0x01D9], group_at(e.cursor));
    EXPECT_EQ(t.wram[0x01DA], second);
    EXPECT_EQ(count_pc(t, 0x01AD6C), 1u);
    ASSERT_FALSE(unit_handovers(t).empty());
    EXPECT_EQ(unit_handovers(t).back(), 0x01AC6Bu);
    // The floor's rest from $AC6B: the second group's character record at
    // $F600.
    uint16_t x = (uint16_t)(0x1000 + 64 * second);
    EXPECT_EQ(bytes_at(t, 0xF600, 64), bytes_at(t, x, 64));
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
  {
    // The registers at the hand-over.
    At at;
    checked(0x01ABD8, both(exchange_pad({kConfirm, kOn | kConfirm}, 0), capture_at(0x01AC6B, &at)));
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.A, 0x003F);
    EXPECT_EQ(at.X, 0x1000 + 64 * group_at(1));
    EXPECT_EQ(at.Y, 0xF600);
    EXPECT_EQ(at.m, 0);
  }
}
