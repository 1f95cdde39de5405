// The bank 02 units from $02:D104 to $02:FF5E, recompiled from their own
// synthetic image (roms/bank02_upper_image.s) with the title's configuration
// of them (recomp/bank02_upper.cfg): the generated table, every entry in
// lockstep with the interpreter floor from several start states and call
// kinds, forced yields and hand-overs at every instruction, the fixed
// hand-overs, the run-on copy, the routines' edge values and the alias
// wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "bank02_lockstep.h"
#include "expected_list.h"
#include "field_lockstep.h"
#include "manifest.h"

using namespace lockstep;

namespace {

const std::vector<uint8_t>& upper_rom() {
  static const std::vector<uint8_t> r = read_image(RECOMP_UPPER_ROM);
  return r;
}
uint8_t rom_at(uint32_t a) { return upper_rom()[((a >> 16) & 0x7F) * 0x8000 + (a & 0x7FFF)]; }

const std::vector<std::string>& upper_units() {
  static const std::vector<std::string> u = {"bank02_slots", "bank02_figures", "bank02_from01", "bank02_lines",
                                             "bank02_colours", "bank02_display"};
  return u;
}
std::vector<expected::Routine> upper_routines() {
  std::vector<expected::Routine> all;
  for (const std::string& u : upper_units())
    for (const expected::Routine& r : expected::load(u)) all.push_back(r);
  return all;
}

uint8_t& w(uint32_t a) { return g_con.wram[a & 0x1FFFF]; }
void w16(uint32_t a, uint16_t v) {
  w(a) = (uint8_t)v;
  w(a + 1) = (uint8_t)(v >> 8);
}
uint16_t r16(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }
uint8_t& dp(uint8_t n) { return g_con.wram[(uint16_t)(g_state.D + n)]; }
void set_a(uint8_t v) { g_state.A = (uint16_t)((g_state.A & 0xFF00) | v); }

// The calling state: work RAM drawn from the seed, D, DB, the accumulator's
// high byte and M as given, X = 0, S = $1FE0, binary mode.
struct Start {
  uint8_t db = 0x7E;
  uint16_t d = 0x0000;
  uint8_t b = 0x00;
  uint8_t m = 1;
  uint32_t seed = 1;
  uint16_t s = 0x1FE0;
};
// The code between frames as the sound cue's wait sees it: a fixed number
// of master clocks after the wait began, bank 01's request taker ($01:F112)
// hands the request on ($7E:F412-$F415 to $1E00-$1E03, the second argument
// inverted while $7E:6CC0 is set) and clears $7E:F412. It acts only at the
// wait's load, on the master clock both runs share there.
constexpr uint32_t kCueWait = 0x02F61B;
void request_taker(uint32_t pc) {
  if (pc != kCueWait || !wait_due(pc, g_con.wram[0xF412] != 0)) return;
  for (int k = 0; k < 4; ++k) g_con.wram[0x1E00 + k] = g_con.wram[0xF412 + k];
  if (g_con.wram[0x6CC0]) g_con.wram[0x1E02] ^= 0xFF;
  g_con.wram[0xF412] = 0;
}

void upper_state(const Start& s) {
  std::mt19937 r(s.seed * 2654435761u + 39);
  g_state.i = (draw_cpu_start(r, s.d, s.db, s.b, s.m) >> 4) & 1;
  g_state.S = s.s;
  g_state.cycles = 0;
  frame_model() = FrameModel{};
  step_model() = request_taker;
  set_step_hook(edit_hook);
}

// What each routine's callers pass (the rest stays random): slot numbers
// 0-4, record numbers in range, a tile count of 1-3 from ROM or work RAM to
// an even destination, a line movement with a threshold that is not 0.
void upper_inputs(uint32_t target, std::mt19937& r) {
  switch (target) {
    case 0x02D104:
      dp(0x49) = (uint8_t)(r() % 5);
      w(0x7EF133) = (uint8_t)(r() % 5);
      w(0x7E34C6) = (uint8_t)(r() % 2 ? 0 : r());
      break;
    case 0x02D583:
      w(0x7EEF87) = (uint8_t)(r() % 2 ? 0 : r());
      w(0x7E34C7) = (uint8_t)(r() % 2 ? 0x04 : r());
      break;
    case 0x02D779: dp(0x49) = (uint8_t)(r() % 5); break;
    case 0x02DA3A: {
      bool rom = r() % 2;
      set_a(rom ? 0x0C : 0x7E);
      g_state.Y = (uint16_t)(rom ? 0xF3C0 + 8 * (r() % 8) : 0xC000 + 2 * (r() % 64));
      g_state.X = (uint16_t)(0x6000 + 2 * (r() % 256));
      w16((uint16_t)(g_state.D + 0x00), (uint16_t)(1 + r() % 3));
      break;
    }
    case 0x02DA70:
      dp(0x47) = (uint8_t)(r() % 5);
      w(0x7EF0AD) = (uint8_t)(r() % 3 ? 0 : r());
      w(0x7EF283) = (uint8_t)(r() % 3 ? 0 : r());
      w(0x7E1822) = r() % 2 ? dp(0x47) : (uint8_t)r();
      break;
    case 0x02DAD9:
    case 0x02DDA2:
    case 0x02DAFB:
    case 0x02DBD7:
    case 0x02DC4F:
    case 0x02DDD9:
    case 0x02E037: {
      uint8_t k = (uint8_t)(r() % 5);
      const uint8_t xs[] = {0xB0, 0xC0, 0xD0, 0xE0, (uint8_t)r()};
      dp(0x47) = k;
      g_state.X = (uint16_t)(16 * k);
      g_state.Y = (uint16_t)(4 * k);
      w(0x7EEFC5 + 16 * k) = xs[r() % 5];
      w(0x7EEFCF + 16 * k) = (uint8_t)(r() % 3 ? r() % 3 : r());  // mostly 0-2 steps left
      w(0x7EF0AF + k) = (uint8_t)(r() % 2 ? 0 : r());
      w(0x7EF2BC + k) = (uint8_t)(r() % 2 ? 0 : r());
      w(0x7EF46D + k) = (uint8_t)(r() % 2 ? 0 : r());
      w(0x7E352D) = (uint8_t)(r() % 2 ? 0 : r());
      const uint8_t pics[] = {0x0E, 0x07, 0x00, (uint8_t)r()};
      w(0x7EF099 + k) = pics[r() % 4];
      break;
    }
    case 0x02DCEA: {
      uint8_t k = (uint8_t)(r() % 5);
      g_state.X = k;
      w(0x7EF078) = (uint8_t)(r() % 10);
      w(0x7E6CC0) = (uint8_t)(r() % 2 ? 0 : r());
      w(0x7EF07B + 4 * k) = (uint8_t)(r() % 3 ? r() : 0);
      break;
    }
    case 0x02E011:
    case 0x02E015: dp(0x1E) = (uint8_t)r(); break;
    case 0x02E104: g_state.X = (uint16_t)(r() % 2 ? r() % 5 : r()); break;
    case 0x02E0EE: set_a((uint8_t)(0x0F + r() % 17)); break;
    case 0x02E087:
      for (int k = 0; k < 5; ++k) w(0x7E29C5 + k) = (uint8_t)(r() % 3 ? r() : 0xFF);
      break;
    case 0x02E1EA: {
      uint8_t k = (uint8_t)(r() % 5);
      dp(0x47) = k;
      g_state.Y = (uint16_t)(16 * k);
      break;
    }
    case 0x02E249: w(0x7EF320) = (uint8_t)(r() % 4 ? 0 : r()); break;
    case 0x02E502: w(0x7EF107) = (uint8_t)(r() % 4 ? r() : 0); break;
    case 0x02E63A: {
      const uint8_t modes[] = {0x00, 0xFF, 0xFE, (uint8_t)r()};
      w(0x7EF0C1) = (uint8_t)(r() % 4 ? r() : 0);
      w(0x7EF0C7) = modes[r() % 4];
      break;
    }
    case 0x02E77B: g_state.X = (uint16_t)(r() % 64); break;
    case 0x02F340:
    case 0x02F350: w(0x7EF24E) = (uint8_t)(r() % 8); break;
    case 0x02F35C: {
      const uint8_t kinds[] = {6, 0, 2};
      w(0x7EF2D0) = kinds[r() % 3];
      dp(0x02) = 0x00;
      dp(0x03) = 0xC0;
      dp(0x04) = 0x7E;
      if (r() % 2) w(0x7EF49A) = 0x91;
      w(0x7EF24E) = (uint8_t)(r() % 8);
      break;
    }
    case 0x02F4D3: {
      const uint8_t kinds[] = {2, 3, 2, 3, 1};
      const uint8_t modes[] = {0, 2, 3, 4, 5};
      w(0x7EF2D0) = kinds[r() % 5];
      w(0x7EF2A0) = modes[r() % 5];
      break;
    }
    case 0x02F521: w(0x7EF279) = (uint8_t)(r() % 2 ? 0 : r()); break;
    case 0x02F57B:
    case 0x02F593:
      w(0x7EF279) = (uint8_t)(r() % 2);
      w(0x7EF282) = (uint8_t)(r() % 3);
      break;
    case 0x02F5D8:
    case 0x02F5E4: w(0x7EF47F) = (uint8_t)(r() % 3 ? r() : 0xFF); break;
    case 0x02F692:
    case 0x02F696: {
      const uint8_t masks[] = {0, 1, 3, 7};
      w(0x7EF451) = (uint8_t)(r() % 3 ? 1 : 0);
      w(0x7EF452) = masks[r() % 4];
      break;
    }
    case 0x02FA75: g_state.X = (uint16_t)(2 * (r() % 8)); break;
    case 0x02FAF4: {
      w(0x7EF42E) = (uint8_t)(r() % 4 ? 1 : 0);
      w(0x7EF279) = (uint8_t)(r() % 2 ? 0 : 1);
      w(0x7EF281) = (uint8_t)(r() % 2 ? 3 : r());
      w(0x7EF283) = (uint8_t)(r() % 4 ? 1 : 0);
      break;
    }
    case 0x02FB68:
    case 0x02FD28:
    case 0x02FBE1:
    case 0x02FC92: {
      w(0x7EF481) = (uint8_t)(r() % 2);
      w(0x7EF247) = (uint8_t)(r() % 4 ? 1 : 0);
      w(0x7EF267) = (uint8_t)(r() % 4);
      w(0x7EF266) = (uint8_t)(1 + r() % 3);
      w(0x7EF24F) = (uint8_t)(16 + r() % 8);
      w(0x7EF250) = w(0x7EF24F);
      w(0x7EF24D) = (uint8_t)(1 + r() % 3);
      w(0x7EF24E) = (uint8_t)(1 + r() % 3);
      w(0x7EF248) = (uint8_t)(r() % 8);
      w(0x7EF249) = 0;
      w(0x7EF2A0) = (uint8_t)(r() % 6);
      dp(0x18) = (uint8_t)(r() % 8);
      uint16_t len = (uint16_t)(4 * (1 + r() % 6));
      w16((uint16_t)(g_state.D + 0x0E), len);
      w16(0x7EF2B2, len);
      g_state.Y = (uint16_t)(4 * (16 + r() % 24));
      break;
    }
    case 0x02FF06: w16((uint16_t)(g_state.D + 0x0A), (uint16_t)(r() % 2 ? 0 : r())); break;
    case 0x02FF3F:
      g_state.X = (uint16_t)(2 * (r() % 16));
      for (int t = 0; t < 768; ++t) w16(0x7FF000 + 2 * t, (uint16_t)(0xB6C0 + 24 * t));
      break;
    case 0x02E859:
    case 0x02E85D: {
      const uint8_t steps[] = {0x00, 0x01, 0xFF};
      w(0x7EF115) = (uint8_t)(1 + r() % 8);
      w(0x7EF116) = steps[r() % 3];
      w(0x7EF117) = steps[r() % 3];
      w(0x7EF11C) = (uint8_t)(1 + r() % 255);
      break;
    }
    default: break;
  }
}

// The routines that return by RTL are called by JSL, the others by JSR.
bool by_jsl(uint32_t target) {
  switch (target) {
    case 0x02E011: case 0x02E700: case 0x02E740: case 0x02E756: case 0x02E793: case 0x02E7B9: case 0x02E859:
    case 0x02F5D8: case 0x02F623: case 0x02F692:
      return true;
    default: return false;
  }
}
CallKind call_of(uint32_t target) { return by_jsl(target) ? CallKind::Jsl : CallKind::Jsr; }
CallKind dispatch_of(uint32_t target) { return by_jsl(target) ? CallKind::Dispatch : CallKind::JsrDispatch; }

Trace run_upper(const Start& s, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at = 0,
                uint64_t handover_at = 0, const std::function<void()>& set = {}) {
  return run_seeded(upper_rom(), [&] { upper_state(s); }, upper_inputs, s.seed, target, compiled, kind, yield_at,
                    handover_at, set);
}

// The mode each entry is compiled for: M = 0 for $FF06, else M = 1 (X = 0).
uint8_t m_of(uint32_t target) { return target == 0x02FF06 ? 0 : 1; }

// The compiled run from the units' state (D = $0000, DB = $7E) after set,
// checked against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, Start s = Start{}) {
  if (s.seed == 1) s.seed = target;
  s.m = m_of(target);
  SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
  return checked_pair([&](bool compiled) { return run_upper(s, target, compiled, call_of(target), 0, 0, set); });
}

std::vector<uint32_t> compiled_entries() {
  std::vector<uint32_t> out;
  for (const expected::Routine& r : upper_routines())
    if (!r.modes.empty()) out.push_back(r.address);
  return out;
}
const std::map<std::string, manifest::Entry>& upper_manifest() {
  static const std::map<std::string, manifest::Entry> m =
      manifest::load(std::string(RECOMP_UPPER_GEN_DIR) + "/recomp_manifest.txt");
  return m;
}

}  // namespace

// The generated table: the units' rows with their slots (M1X0 only, bounce
// 0), the records without code, and one alias wrapper per compiled routine
// in address order.
TEST(Bank02Upper, TableModesWrappersAndEmptyRecords) {
  ASSERT_TRUE(select_module("upper"));
  const lockstep::ProgramModule* m = current_module();
  ASSERT_NE(m, nullptr);
  std::vector<expected::Routine> all = upper_routines();
  std::map<uint32_t, const lockstep::CompiledEntryRecord*> table;
  for (uint32_t k = 0; k < m->entry_count; ++k) table[m->entries[k].address] = &m->entries[k];
  ASSERT_EQ(all.size(), 99u);
  ASSERT_EQ(table.size(), all.size());
  std::set<uint32_t> empty;
  size_t m1x0 = 0, m0x0 = 0, wrappers = 0;
  for (const expected::Routine& r : all) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << r.address);
    ASSERT_TRUE(table.count(r.address));
    const lockstep::CompiledEntryRecord* rec = table[r.address];
    for (int mode = 0; mode < 4; ++mode) {
      bool listed = std::find(r.modes.begin(), r.modes.end(), mode) != r.modes.end();
      EXPECT_EQ(rec->entry[mode] != nullptr, listed) << expected::mode_name(mode);
    }
    EXPECT_EQ(rec->bounce, 0);
    EXPECT_EQ(rec->return_offset, 0);
    if (r.modes.empty()) {
      empty.insert(r.address);
      EXPECT_EQ(r.wrapper, "-");
    } else {
      EXPECT_EQ(r.modes, std::vector<int>{r.address == 0x02FF06 ? 0 : 2});
      EXPECT_EQ(r.wrapper, expected::entry_stem(r));
      (r.modes[0] == 2 ? m1x0 : m0x0)++;
    }
  }
  EXPECT_EQ(m1x0, 78u);
  EXPECT_EQ(m0x0, 1u);
  EXPECT_EQ(empty, (std::set<uint32_t>{0x02D066, 0x02D06B, 0x02D13C, 0x02D72F, 0x02D8BA, 0x02D8E0, 0x02D96D,
                                       0x02D9A2, 0x02E8F6, 0x02E9A6, 0x02EA2C, 0x02EA7F, 0x02EABE, 0x02F313,
                                       0x02F4F5, 0x02F6B9, 0x02FE03, 0x02FE11, 0x02FF1D, 0x02FF32}));
  for (const std::string& unit : upper_units()) {
    std::string src = read_text(std::string(RECOMP_UPPER_GEN_DIR) + "/" + unit + ".cpp");
    ASSERT_FALSE(src.empty()) << unit;
    size_t last = 0;
    for (const expected::Routine& r : expected::load(unit)) {
      if (r.modes.empty()) continue;
      size_t at = src.find("int " + r.wrapper + "(CpuState* cpu) {");
      ASSERT_NE(at, std::string::npos) << r.wrapper;
      EXPECT_GT(at, last) << r.wrapper;
      last = at;
      wrappers++;
    }
  }
  EXPECT_EQ(wrappers, 79u);
}

// Every entry by its call and by dispatch, from the units' state (D = $0000,
// DB = $7E), with B = 1, with a direct page whose low byte is not 0 and with
// DB = $00.
TEST(Bank02Upper, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("upper"));
  const Start starts[] = {{0x7E, 0x0000, 0x00}, {0x7E, 0x0000, 0x01}, {0x7E, 0x0001, 0x00}, {0x00, 0x0000, 0x00}};
  Sweep sweep;
  for (uint32_t e : compiled_entries())
    for (bool dispatch : {false, true})
      for (Start s : starts) {
        // The cue request waits on $F412 through DB: with DB = $00 it reads
        // ROM and never ends (in the floor too).
        if (s.db != 0x7E && (e == 0x02F5D8 || e == 0x02F5DC || e == 0x02F5E4)) continue;
        // The slot display reads its figure records through DB: with DB = $00
        // they are ROM bytes, and a grid of those sizes runs past the floor's
        // step cap.
        if (s.db != 0x7E && (e == 0x02FB68 || e == 0x02FD28)) continue;
        // The word fetch's callers keep B = 0: with another B the floor's
        // jump through the word goes past the table.
        if (s.b && e == 0x02FA75) continue;
        s.seed = e ^ (uint32_t)(s.db << 4 | s.d << 8 | s.b << 12 | dispatch << 20);
        s.m = m_of(e);
        CallKind kind = dispatch ? dispatch_of(e) : call_of(e);
        SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " DB=$" << int(s.db) << " D=$" << s.d << " B=$"
                                        << int(s.b) << " dispatch " << dispatch);
        ASSERT_TRUE(sweep.same([&](bool compiled) { return run_upper(s, e, compiled, kind); }));
      }
  EXPECT_TRUE(sweep.native_over(2));
}

// Every entry from work RAM of one edge value (0, $FF, $7F, $80, $01) with
// the callers' inputs on top, carry clear and set: the arms a random byte
// almost never takes.
TEST(Bank02Upper, EveryEntryFromEdgeValueWorkRam) {
  ASSERT_TRUE(select_module("upper"));
  EdgeSweep sweep;
  for (uint32_t e : compiled_entries()) {
    Start s{0x7E, 0x0000, 0x00, m_of(e), e ^ 0xED6E};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    ASSERT_TRUE(same_over_edges(sweep, [&](bool compiled) { return run_upper(s, e, compiled, call_of(e)); }));
  }
  EXPECT_GT(sweep.runs, 9 * sweep.skipped);
}

// A yield forced before, and a hand-over forced at, the first run of every
// instruction of each entry's pass: the floor finishes each run exactly as
// it runs alone.
TEST(Bank02Upper, ForcedYieldsAndHandOversAtEveryInstruction) {
  ASSERT_TRUE(select_module("upper"));
  for (uint32_t e : compiled_entries()) {
    Start s{0x7E, 0x0000, 0x00, m_of(e), e * 5 + 3};
    CallKind kind = call_of(e);
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    size_t picks = expect_forced_at_picked_instructions(
        [&](bool compiled, uint64_t yield_at, uint64_t handover_at, const std::function<void()>& also) {
          return run_upper(s, e, compiled, kind, yield_at, handover_at, also);
        },
        step_log, logging_hook, [](uint32_t pc) { return (pc >> 16) == 0x02; });
    if (::testing::Test::HasFailure()) return;
    EXPECT_GT(picks, 0u);
  }
}

// The fixed hand-overs: $D184 at its own address (nothing translated),
// $EB54 at $EB57 after its store and $FA75 at $FA8B after its fetch; a
// deadline due there yields at that address instead. No other entry hands
// over inside the units from the units' state.
TEST(Bank02Upper, FixedHandOversAndTheirDeadline) {
  ASSERT_TRUE(select_module("upper"));
  struct Case {
    uint32_t entry, at;
  };
  for (Case c : {Case{0x02D184, 0x02D184}, Case{0x02EB54, 0x02EB57}, Case{0x02FA75, 0x02FA8B}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.entry);
    Start s{0x7E, 0x0000, 0x00, 1, c.entry};
    Trace ref = run_upper(s, c.entry, false, CallKind::Jsr);
    Trace a = run_upper(s, c.entry, true, CallKind::Jsr);
    ASSERT_TRUE(same_runs(a, ref));
    EXPECT_EQ(bank02_handovers(a), std::vector<uint32_t>{c.at});
    EXPECT_FALSE(ran_compiled(a, c.at));
    EXPECT_EQ(ran_compiled(a, c.entry), c.entry != c.at);
    uint64_t tests = deadline_tests();
    int yielded_there = 0;
    for (uint64_t n = 1; n <= tests; ++n) {
      Trace y = run_upper(s, c.entry, true, CallKind::Jsr, n, 0);
      ASSERT_TRUE(same_runs(y, ref)) << "yield at test " << n;
      if (bank02_handovers(y).empty()) yielded_there++;
    }
    EXPECT_GE(yielded_there, 1);
  }
  EXPECT_EQ(upper_manifest().at("bank_02_D184_M1X0").pcs, (std::set<uint32_t>{0x02D184}));
  for (uint32_t e : compiled_entries()) {
    if (e == 0x02D184 || e == 0x02EB54 || e == 0x02FA75) continue;
    Start s{0x7E, 0x0000, 0x00, m_of(e), e + 1};
    Trace a = run_upper(s, e, true, call_of(e));
    EXPECT_TRUE(bank02_handovers(a).empty()) << std::hex << e << " at " << bank02_handovers(a)[0];
  }
}

// $D6E3 carries $D6E9's ten instructions as a run-on copy in its own frame:
// it never enters $D6E9's compiled entry, and $D6E9 keeps an entry of its
// own that translates only those ten.
TEST(Bank02Upper, RunOnCopyOfTheSecondEntry) {
  ASSERT_TRUE(select_module("upper"));
  const manifest::Entry& a = upper_manifest().at("bank_02_D6E3_M1X0");
  const manifest::Entry& b = upper_manifest().at("bank_02_D6E9_M1X0");
  EXPECT_EQ(a.pcs.size(), 13u);
  EXPECT_EQ(b.pcs.size(), 10u);
  EXPECT_TRUE(a.holds(0x02D6E9, 0x02D6FE));
  EXPECT_TRUE(a.tails.empty());
  for (uint32_t e : {0x02D6E3u, 0x02D6E9u}) {
    Trace t = checked(e, [] { dp(0x52) = 0x0F; set_a(0x05); });
    EXPECT_TRUE(bank02_handovers(t).empty());
    EXPECT_EQ(t.wram[0xF0C2], e == 0x02D6E3 ? 0x10 : 0x15);
    EXPECT_EQ(t.wram[0xF0C3], 0x21);
    EXPECT_EQ(t.wram[0xF0C7], 0xFF);
    EXPECT_EQ(t.wram[0xF0C8], 0x3F);
    EXPECT_EQ(t.wram[0x52], e == 0x02D6E3 ? 0x10 : 0x0F);
    EXPECT_EQ(call_stack_depth(), 0);
  }
}

namespace lockstep::upper {
int bank_02_D51E(CpuState* cpu);
int bank_02_E85D(CpuState* cpu);
}  // namespace lockstep::upper

// The alias wrappers: M = 1, X = 0 runs the compiled entry, another mode the
// floor; a yield under a wrapper prints the leak line and stops.
TEST(Bank02Upper, AliasWrappers) {
  ASSERT_TRUE(select_module("upper"));
  auto enter = [](uint8_t m, uint8_t x) {
    console_reset(upper_rom());
    upper_state(Start{0x7E, 0x0000, 0x00, m, 91});
    g_state.x = x;
    g_state.X &= x ? 0xFF : 0xFFFF;
    g_state.Y &= x ? 0xFF : 0xFFFF;
    enter_as_jsr_from_bank0();
    g_state.PB = 0x02;
  };
  for (uint8_t m : {1, 0})
    for (uint8_t x : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "m" << int(m) << " x" << int(x));
      enter(m, x);
      g_state.A = 0x1234;
      EXPECT_EQ(lockstep::upper::bank_02_D51E(&g_state), 0);
      EXPECT_EQ(g_con.compiled_pcs.empty(), !(m == 1 && x == 0));
      EXPECT_EQ(g_state.X & (x ? 0xFF : 0xFFFF), (0x1234 * 4) & (x ? 0xFF : 0xFFFF));
      EXPECT_EQ(g_state.A, g_state.D);
    }
  expect_forced_yield_stops(
      [&] {
        enter(1, 0);
        w(0x7EF115) = 4;
        w(0x7EF11C) = 3;
      },
      lockstep::upper::bank_02_E85D, "bank_02_E85D", 20);
}

// The frame's edges and the routines' values, one case each: the stack guard
// at $1FFB/$6004 against $1FFA/$6005, the direct page at $2000 against
// $1FFF, the accumulator's high byte in the slot indexes, the one-time
// sequence start, the tile widening (a count of 0 makes 65,536 groups), the
// line stepper's corrections and its 256 steps.
TEST(Bank02Upper, EdgeValues) {
  ASSERT_TRUE(select_module("upper"));
  // S at the entry (the JSR pushes two bytes: s is the caller's S).
  struct StackCase {
    uint16_t s;
    bool handovers;
  };
  for (StackCase c : {StackCase{0x1FFB, true}, StackCase{0x6004, true}, StackCase{0x1FFA, false},
                      StackCase{0x6005, false}}) {
    SCOPED_TRACE(testing::Message() << "S=$" << std::hex << c.s);
    Start s;
    s.s = (uint16_t)(c.s + 2);
    s.seed = c.s;
    Trace t = run_upper(s, 0x02D51E, true, CallKind::Jsr, 0, 0, [] { set_budget(8); });
    ASSERT_FALSE(t.compiled_pcs.empty() && t.handovers.empty());
    if (c.handovers) {
      ASSERT_FALSE(t.handovers.empty());
      EXPECT_EQ(t.handovers[0], 0x02D51Eu);
      EXPECT_FALSE(ran_compiled(t, 0x02D51E));
    } else {
      EXPECT_TRUE(ran_compiled(t, 0x02D51E));
      EXPECT_TRUE(t.handovers.empty() || t.handovers[0] != 0x02D51Eu);
    }
  }
  // LDA dp $49 of $D779 with D = $1FB7 reads $2000: hands over there; with
  // D = $1FB6 it reads $1FFF natively.
  for (uint16_t d : {0x1FB7, 0x1FB6}) {
    SCOPED_TRACE(d);
    Start s;
    s.d = d;
    Trace t = checked(0x02D779, [] { w(0x1FFF) = 3; }, s);
    if (d == 0x1FB7) {
      EXPECT_EQ(bank02_handovers(t), std::vector<uint32_t>{0x02D78E});
    } else {
      EXPECT_TRUE(bank02_handovers(t).empty());
      EXPECT_TRUE(ran_compiled(t, 0x02D78E));
      EXPECT_EQ(t.end.Y, 6);
    }
  }
  // $D104 for slot 4 with B = $01: the transfers carry B, so the stores land
  // at $F41A, $F41F and $F19D and the record is read $0100 further on.
  {
    Start s;
    s.b = 0x01;
    Trace t = checked(0x02D104, [] {
      w(0x7E34C6) = 1;
      dp(0x49) = 4;
      w(0x7EF133) = 2;
      w(0x7EEFC5 + 0x0100 + 0x20) = 0x05;
      w(0x7EEFC6 + 0x0100 + 0x20) = 0x44;
    }, s);
    EXPECT_EQ(t.wram[0xF41A], 0xF5);
    EXPECT_EQ(t.wram[0xF41F], 0x44);
    EXPECT_EQ(t.wram[0xF19D], 0x0E);
    EXPECT_EQ(t.end.c, 0);
    EXPECT_EQ(t.end.A & 0xFF, 0x0E);
  }
  // $D104 with $34C6 = 0 and bit 3 of $34C7 set writes nothing: A = $08.
  {
    Trace t = checked(0x02D104, [] {
      w(0x7E34C6) = 0;
      w(0x7E34C7) = 0x08;
    });
    EXPECT_EQ(t.end.A & 0xFF, 0x08);
  }
  // $D583 calls $01:EEB5 once and leaves $EF87 = 3; again, it returns at once.
  {
    Trace t = checked(0x02D583, [] {
      w(0x7E34C7) = 0x04;
      w(0x7EEF87) = 0;
    });
    EXPECT_EQ(t.wram[0xEF87], 0x03);
    EXPECT_EQ(t.wram[0xEF88], 0x60);
    EXPECT_EQ(t.wram[0xF433], 0x1F);
    int calls = 0;
    for (uint32_t pc : t.compiled_pcs) calls += pc == 0x02D593;
    EXPECT_EQ(calls, 1);
    Trace u = checked(0x02D583, [] {
      w(0x7E34C7) = 0x04;
      w(0x7EEF87) = 3;
      w(0x7EEF88) = 0x11;
    });
    EXPECT_EQ(u.wram[0xEF88], 0x11);
    EXPECT_FALSE(ran_compiled(u, 0x02D58F));
  }
  // $D779 with table bytes $3F and $E5: x base + $27, y base + 5.
  {
    Trace t = checked(0x02D779, [] {
      w(0x7E1813) = 0x10;
      w(0x7E1910) = 0x3F;
      w(0x7E1914) = 0xE5;
      dp(0x49) = 2;
      w(0x7EF047) = 0x40;
      w(0x7EF048) = 0x30;
    });
    EXPECT_EQ(t.wram[0xF0C4], 0x67);
    EXPECT_EQ(t.wram[0xF0C5], 0x35);
  }
  // $D89D with C = 0 copies $0E:CB00-$CB0F and returns with Y = $0010.
  {
    uint16_t x0 = 0;
    Trace t = checked(0x02D89D, [&] {
      g_state.A = 0;
      x0 = g_state.X;
    });
    for (int k = 0; k < 16; ++k) EXPECT_EQ(t.wram[0xEF30 + k], rom_at(0x0ECB00 + k)) << k;
    EXPECT_EQ(t.end.X, x0);
    EXPECT_EQ(t.end.Y, 0x0010);
    EXPECT_EQ(t.end.A & 0xFF, rom_at(0x0ECB0F));
  }
  // $DA3A with a count of 1: 16 bytes as they are, then 8 words of a byte
  // and $00; X + 32, Y = 24.
  {
    Trace t = checked(0x02DA3A, [] {
      set_a(0x0C);
      g_state.Y = 0xF3C0;
      g_state.X = 0x6000;
      w16(0x0000, 1);
    });
    for (int k = 0; k < 16; ++k) EXPECT_EQ(t.wram[0x6000 + k], rom_at(0x0CF3C0 + k)) << k;
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(t.wram[0x6010 + 2 * k], rom_at(0x0CF3D0 + k)) << k;
      EXPECT_EQ(t.wram[0x6011 + 2 * k], 0x00) << k;
    }
    EXPECT_EQ(t.end.X, 0x6020);
    EXPECT_EQ(t.end.Y, 24);
    EXPECT_EQ(r16(t, 0x0000), 0);
    EXPECT_EQ(t.end.A, 0x0000);
  }
  // A count of 0 runs 65,536 groups: the 16-bit decrement wraps before its
  // test, so the widening goes on past the first group, natively. Both runs
  // are cut after the same number of instructions.
  {
    auto zero = [] {
      set_budget(400000);
      g_state.DB = 0x7F;
      set_a(0x7F);
      g_state.Y = 0x0000;
      g_state.X = 0x8000;
      w16(0x0000, 0);
    };
    Start s;
    s.seed = 9;
    Trace a = run_upper(s, 0x02DA3A, true, CallKind::Jsr, 0, 0, zero);
    Trace f = run_upper(s, 0x02DA3A, false, CallKind::Jsr, 0, 0, zero);
    size_t groups = 0;
    for (uint32_t pc : a.compiled_pcs) groups += pc == 0x02DA68;
    EXPECT_GT(groups, 1000u);
    ASSERT_GT(a.boundaries.size(), 200000u);
    for (size_t k = 0; k + 1 < std::min(a.boundaries.size(), f.boundaries.size()); ++k)
      ASSERT_TRUE(a.boundaries[k] == f.boundaries[k]) << k;
  }
  // The line stepper: two corrections in one step (error 7 against 3, then
  // 4 against 3 leaves 1); the movement word counts them.
  {
    Trace t = checked(0x02E85D, [] {
      w(0x7EF115) = 1;
      w(0x7EF116) = 0x01;
      w(0x7EF117) = 0xFF;
      w(0x7EF118) = 0x10;
      w(0x7EF119) = 0x20;
      w(0x7EF11A) = 0;
      w(0x7EF11B) = 7;
      w(0x7EF11C) = 3;
      w(0x7EF11D) = 1;
      dp(0x01) = 0xA5;
    });
    EXPECT_EQ(t.wram[0xF11A], 1);
    EXPECT_EQ(t.wram[0xF118], 0x11);
    EXPECT_EQ(t.wram[0xF119], 0x1E);
    EXPECT_EQ(r16(t, 0xF121), 0xFFFE);
    EXPECT_EQ(t.wram[0xF11D], 0);
    EXPECT_EQ(t.end.c, 1);
    EXPECT_EQ(t.wram[0x0000], 0);
    EXPECT_EQ(t.wram[0x0001], 0xA5);
    EXPECT_EQ(t.end.A & 0xFF00, 0x0000);
  }
  // $F115 = 0 makes 256 steps: the first co-ordinate moves by 256 (back to
  // where it was); with $F11D = 0 the count wraps to $FF, carry clear.
  {
    Trace t = checked(0x02E85D, [] {
      w(0x7EF115) = 0;
      w(0x7EF116) = 0x01;
      w(0x7EF118) = 0x42;
      w(0x7EF11A) = 0;
      w(0x7EF11B) = 0;
      w(0x7EF11C) = 0x80;
      w(0x7EF11D) = 0;
    });
    EXPECT_EQ(t.wram[0xF118], 0x42);
    EXPECT_EQ(t.wram[0xF11D], 0xFF);
    EXPECT_EQ(t.end.c, 0);
    size_t steps = 0;
    for (uint32_t pc : t.compiled_pcs) steps += pc == 0x02E868;
    EXPECT_EQ(steps, 256u);
  }
  // $E015: table value $80 with the amplitude $FF gives $82 with the carry
  // set ($7F in dp $1C); $7F gives $7E, carry clear; $FF gives 0.
  struct Wave {
    uint8_t value, amplitude, result, carry, factor;
  };
  for (Wave c : {Wave{0x80, 0xFF, 0x82, 1, 0x7F}, Wave{0x7F, 0xFF, 0x7E, 0, 0x7F}, Wave{0xFF, 0xFF, 0x00, 0, 0x00},
                 Wave{0x40, 0x00, 0x00, 0, 0x40}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.value));
    uint8_t phase = 0;
    for (int p = 0; p < 256; ++p)
      if (rom_at(0x1CFF00 + p) == c.value) {
        phase = (uint8_t)p;
        break;
      }
    ASSERT_EQ(rom_at(0x1CFF00 + phase), c.value);
    Trace t = checked(0x02E015, [&] {
      g_state.A = phase;
      dp(0x1E) = c.amplitude;
    });
    EXPECT_EQ(t.end.A & 0xFF, c.result);
    EXPECT_EQ(t.end.c, c.carry);
    EXPECT_EQ(t.wram[0x1C], c.factor);
    EXPECT_EQ(t.end.X, phase);
  }
  // $E104: X = 4 gives $0200, X = $0200 gives 0.
  for (uint16_t x : {0x0004, 0x0200}) {
    Trace t = checked(0x02E104, [&] { g_state.X = x; });
    EXPECT_EQ(t.end.X, (uint16_t)(x * 128));
    EXPECT_EQ(t.end.m, 1);
  }
  // A one-byte store indexed from $0300 ($E5D6's at $E630): X = $FE00 with
  // DB = $7E writes $7F:0100 (and $7F:0103 after it); with DB = $00 and
  // X = $1D00 it hands over before writing ($00:2000).
  {
    auto sprite = [] {
      w(0x7EF0C9) = 1;
      w(0x7EF0CA) = 0;
      w(0x7E6CC0) = 0;
      w(0x7EF0CC) = 0x22;
      w(0x7EF0CE) = 0x44;
    };
    Trace t = checked(0x02E5D6, [&] {
      sprite();
      edit_once_at(0x02E630, [] { g_state.X = 0xFE00; });
    });
    EXPECT_TRUE(bank02_handovers(t).empty());
    EXPECT_EQ(t.wram[0x10100], 0x22);
    EXPECT_EQ(t.wram[0x10103], 0x44);
    Trace v = checked(0x02E5D6, [&] {
      sprite();
      edit_once_at(0x02E630, [] {
        g_state.X = 0x1D00;
        g_state.DB = 0x00;
      });
    });
    EXPECT_EQ(bank02_handovers(v), std::vector<uint32_t>{0x02E630});
  }
  // $DD96: $EFC3 = $FE becomes $FF with N set; $EFC2 = 0.
  {
    Trace t = checked(0x02DD96, [] { w(0x7EEFC3) = 0xFE; });
    EXPECT_EQ(t.wram[0xEFC3], 0xFF);
    EXPECT_EQ(t.wram[0xEFC2], 0x00);
    EXPECT_EQ(t.end.n, 1);
  }
  // $DAD9 for slot 4: $7DF6, $7D30 and $0000 at $EEF6, $EEF8, $EF00.
  {
    Trace t = checked(0x02DAD9, [] { dp(0x47) = 4; g_state.A &= 0x00FF; });
    EXPECT_EQ(r16(t, 0xEEF6), 0x7DF6);
    EXPECT_EQ(r16(t, 0xEEF8), 0x7D30);
    EXPECT_EQ(r16(t, 0xEF00), 0x0000);
  }
  // $EE23 with B = $01 and $34C3 = 5 reads $16:FD83.
  {
    Start s;
    s.b = 0x01;
    Trace t = checked(0x02EE23, [] { w(0x7E34C3) = 5; }, s);
    EXPECT_EQ(t.wram[0x0001], rom_at(0x16FD83));
    EXPECT_EQ(t.end.X, 0x0105);
  }
}

// With a threshold of 0 the stepper never returns: like the floor, the entry
// loops and yields at every deadline; the floor resumes it where it stopped.
TEST(Bank02Upper, StepperWithoutThresholdYieldsAtEveryDeadline) {
  ASSERT_TRUE(select_module("upper"));
  auto set = [] {
    w(0x7EF115) = 2;
    w(0x7EF11B) = 1;
    w(0x7EF11C) = 0;
  };
  auto capped = [&] {
    set();
    set_budget(4000);
  };
  Start s;
  s.seed = 5;
  Trace f = run_upper(s, 0x02E85D, false, CallKind::Jsr, 0, 0, capped);
  EXPECT_FALSE(f.finished);
  for (uint64_t n : {40u, 300u, 1000u}) {
    SCOPED_TRACE(n);
    Trace a = run_upper(s, 0x02E85D, true, CallKind::Jsr, n, 0, capped);
    EXPECT_FALSE(a.finished);
    EXPECT_TRUE(bank02_handovers(a).empty());
    EXPECT_TRUE(ran_compiled(a, 0x02E8B5));
    ASSERT_GT(a.boundaries.size(), 3900u);
    for (size_t k = 0; k < std::min(a.boundaries.size(), f.boundaries.size()); ++k)
      ASSERT_TRUE(a.boundaries[k] == f.boundaries[k]) << k << ": " << describe(a.boundaries[k]) << " vs "
                                                      << describe(f.boundaries[k]);
  }
}

// The bank-03 row copies through the near-call forms: PB is $02 again after
// each, and the rows are exchanged both ways.
TEST(Bank02Upper, NearCallsIntoBank03) {
  ASSERT_TRUE(select_module("upper"));
  auto rows = [] {
    for (int k = 0; k < 8; ++k) {
      w(0x7E29B5 + k) = (uint8_t)(0x10 + k);
      w(0x7EF123 + k) = (uint8_t)(0x20 + k);
      w(0x7EF12B + k) = (uint8_t)(0x30 + k);
    }
  };
  Trace in = checked(0x02E8DA, rows);
  Trace out = checked(0x02E8DF, rows);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(in.wram[0xF12B + k], 0x10 + k);
    EXPECT_EQ(in.wram[0x29B5 + k], 0x20 + k);
    EXPECT_EQ(out.wram[0xF123 + k], 0x10 + k);
    EXPECT_EQ(out.wram[0x29B5 + k], 0x30 + k);
  }
  Trace colours = checked(0x02E8D5, {});
  for (int k = 0; k < 32; ++k) EXPECT_EQ(colours.wram[0xEE30 + k], rom_at(0x0ECB50 + k)) << k;
  EXPECT_EQ(colours.wram[0x004E], 0);
}

// The top units' values: the byte mirror in its own mode, the tile fetch's
// tail jump into the widening, the sound cue's wait and its no-sound cue,
// the tail jumps that return through their targets' returns.
TEST(Bank02Upper, TopUnitValues) {
  ASSERT_TRUE(select_module("upper"));
  // $FF06 (M = 0, X = 0): each byte's bits reversed in place.
  struct Mirror {
    uint16_t a, sw, result;
  };
  for (Mirror c : {Mirror{0x0180, 0x8000, 0x8001}, Mirror{0xF00F, 0x0100, 0x0FF0}, Mirror{0x1234, 0x0000, 0x1234},
                   Mirror{0xFFFF, 0x0001, 0xFFFF}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.sw);
    Trace t = checked(0x02FF06, [&] {
      g_state.A = c.a;
      w16(0x000A, c.sw);
      w16(0x000C, 0x5555);
    });
    EXPECT_EQ(t.end.A, c.result);
    EXPECT_EQ(r16(t, 0x000C), c.sw ? 0 : 0x5555);
    EXPECT_FALSE(t.compiled_pcs.empty());
  }
  // With M = 1 the table has no entry for the mode: the floor runs it.
  {
    Start s;
    s.m = 1;
    s.seed = 3;
    Trace a = run_upper(s, 0x02FF06, true, CallKind::JsrDispatch);
    Trace f = run_upper(s, 0x02FF06, false, CallKind::JsrDispatch);
    EXPECT_TRUE(same_runs(a, f));
    EXPECT_TRUE(a.compiled_pcs.empty());
  }
  // $FF3F: the word $4C05 names tile 5, whose data lies at $0C:B738; the
  // widening's RTS returns to $FF3F's caller, one frame each popped.
  {
    Trace t = checked(0x02FF3F, [] { g_state.X = 0; });
    EXPECT_EQ(r16(t, 0x0002), 0xB738);
    EXPECT_EQ(t.wram[0x0004], 0x0C);
    EXPECT_EQ(t.end.X, 0xDC26);
    EXPECT_EQ(t.end.Y, 48);
    EXPECT_EQ(r16(t, 0x0000), 0);
    EXPECT_TRUE(ran_compiled(t, 0x02DA6F));
    EXPECT_TRUE(bank02_handovers(t).empty());
    EXPECT_EQ(call_stack_depth(), 0);
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
  // $E77B jumps into $E797, whose RTS returns to $E77B's caller.
  {
    Trace t = checked(0x02E77B, [] {
      g_state.X = 3;
      w(0x7EF1B6) = 0x40;
      w(0x7EF136) = 0x10;
    });
    EXPECT_TRUE(ran_compiled(t, 0x02E797));
    EXPECT_EQ(t.wram[0x28], 0x00);  // the multiply leaves its entry carry (the doubling's, 0)
    EXPECT_EQ(t.end.X, 0x0010);
    EXPECT_EQ(call_stack_depth(), 0);
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
  // The cue $FF posts nothing and returns at once with A = $FF.
  {
    Trace t = checked(0x02F5E4, [] {
      w(0x7EF47F) = 0xFF;
      w(0x7EF412) = 0x33;
    });
    EXPECT_EQ(t.wram[0xF412], 0x33);
    EXPECT_EQ(t.end.A & 0xFF, 0xFF);
  }
  // Cue 5 (B = 0): the effect from $0F:A355 is posted as request 2 and the
  // wait ends once the taker has cleared $F412; X and Y come back.
  struct Cue {
    uint8_t side, second;
  };
  for (Cue c : {Cue{0x80, 0x40}, Cue{0x00, 0xC0}}) {
    uint16_t x0 = 0, y0 = 0;
    Trace t = checked(0x02F5E4, [&] {
      w(0x7EF47F) = 5;
      w(0x7EF485) = c.side;
      w(0x7E6CC0) = 0;
      x0 = g_state.X;
      y0 = g_state.Y;
    });
    uint8_t effect = rom_at(0x0FA355);
    EXPECT_EQ(t.wram[0xF412], 0);
    EXPECT_EQ(t.wram[0x1E00], 2);
    EXPECT_EQ(t.wram[0x1E01], effect);
    EXPECT_EQ(t.wram[0x1E02], (effect == 0x31 || effect == 0x33) ? 0x80 : c.second);
    EXPECT_EQ(t.wram[0x1E03], 0xFF);
    EXPECT_EQ(t.end.X, x0);
    EXPECT_EQ(t.end.Y, y0);
    EXPECT_EQ(t.end.A & 0xFF, 0);
  }
  // The wait yields in its loop at a deadline and the floor resumes it
  // there: a yield forced at each deadline test of the compiled pass.
  {
    Start s;
    s.seed = 11;
    auto set = [] { w(0x7EF47F) = 7; };
    Trace ref = run_upper(s, 0x02F5E4, false, CallKind::Jsr, 0, 0, set);
    Trace a = run_upper(s, 0x02F5E4, true, CallKind::Jsr, 0, 0, set);
    ASSERT_TRUE(same_runs(a, ref));
    uint64_t tests = deadline_tests();
    int in_loop = 0;
    for (uint64_t n = 1; n <= tests; ++n) {
      Trace y = run_upper(s, 0x02F5E4, true, CallKind::Jsr, n, 0, set);
      ASSERT_TRUE(same_runs(y, ref)) << "yield at test " << n;
      uint32_t pc = 0;
      yield_recorded(&pc);
      if (pc == kCueWait) in_loop++;
    }
    EXPECT_GT(in_loop, 1);
  }
  // $F57B in the variant with the mark flag 1 clears the flag and hands the
  // record fill to the floor at $02:BCC0 (no entry on this image), whose RTS returns
  // to the caller.
  {
    Trace t = checked(0x02F57B, [] {
      w(0x7EF279) = 1;
      w(0x7EF282) = 1;
    });
    EXPECT_EQ(t.wram[0xF282], 0);
    for (int k = 0; k < 140; ++k) ASSERT_EQ(t.wram[0x7613 + 4 * k], 0) << k;
    EXPECT_EQ(t.end.X, 0x0230);
    EXPECT_EQ(call_stack_depth(), 0);
  }
}

// A whole figure pass over the five slots: $E249 runs the figure step, the
// drawing and (where the gate allows) the anchor sprite for slots 0-4 in
// order, natively, in lockstep with the floor; the upper 40 sprite entries
// are hidden first and their high-table bytes cleared. The same in the
// title, where the pass's callees in other units are compiled too: there the
// byte multiply's compiled entry hands the rest of its work to the floor at
// $85D5, so the pass goes on in the floor from the first drawing.
TEST(Bank02Upper, FigurePassOverFiveSlots) {
  auto set = [] {
    w(0x7EF320) = 0;
    for (int k = 0; k < 5; ++k) {
      w(0x7EEFC9 + 16 * k) = (uint8_t)(4 * k);  // first entries 0-16
      w(0x7EF0BC + k) = 0;                      // no entry overrides
    }
  };
  for (bool title : {false, true})
    for (uint32_t seed : {3u, 4u, 5u}) {
      SCOPED_TRACE(testing::Message() << (title ? "title, seed " : "seed ") << seed);
      ASSERT_TRUE(select_module(title ? "main" : "upper"));
      Start s;
      s.seed = seed;
      Sub f;
      f.seed = seed;
      Trace t = title ? checked_sub(0x02E249, CallKind::Jsr, set, f) : checked(0x02E249, set, s);
      size_t steps = 0, drawings = 0;
      for (uint32_t pc : t.compiled_pcs) {
        steps += pc == 0x02DDD9;
        drawings += pc == 0x02E419;
      }
      if (title) {
        EXPECT_GE(steps, 1u);
        EXPECT_GE(drawings, 1u);
        const std::vector<uint32_t> handovers = bank02_handovers(t);
        ASSERT_FALSE(handovers.empty());
        for (uint32_t pc : handovers) EXPECT_EQ(pc, 0x0285D5u);
      } else {
        EXPECT_EQ(steps, 5u);
        EXPECT_EQ(drawings, 5u);
        EXPECT_TRUE(bank02_handovers(t).empty());
      }
      for (int a = 0x0516; a < 0x0520; ++a) EXPECT_EQ(t.wram[a], 0x00) << a;
      EXPECT_EQ(t.end.X, 0x0005);
      EXPECT_EQ(call_stack_depth(), 0);
    }
  // With $F320 set only the hiding happens.
  ASSERT_TRUE(select_module("upper"));
  Trace u = checked(0x02E249, [] { w(0x7EF320) = 1; });
  for (int a = 0x0460; a < 0x0500; ++a) ASSERT_EQ(u.wram[a], 0xF0) << a;
  EXPECT_EQ(u.end.X, 0x0020);
  for (uint32_t pc : u.compiled_pcs) EXPECT_NE(pc, 0x02DDD9);
}

// In the title, where the bank's logic units compile $02:BCC0, the variant
// mark switches run the record fill by their tail jumps natively: the fill's
// RTS returns to the switch's caller, no hand-over, no frame left.
TEST(Bank02Upper, VariantMarkSwitchesFillTheRecordsCompiled) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry;
    uint8_t mark, mark_after, fill;  // fill $FF: the records are left alone
  };
  for (Case c : {Case{0x02F57B, 1, 0, 0x00}, Case{0x02F593, 0, 1, 0x01}, Case{0x02F57B, 2, 2, 0xFF},
                 Case{0x02F593, 2, 2, 0xFF}}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " mark " << int(c.mark));
    Trace t = checked_sub(c.entry, CallKind::Jsr, [&] {
      wram(0x7EF279) = 1;
      wram(0x7EF282) = c.mark;
      for (uint32_t a = 0x7610; a < 0x7844; ++a) wram(a) = 0x5A;
    });
    EXPECT_EQ(t.wram[0xF282], c.mark_after);
    for (uint32_t a = 0x7610; a < 0x7844; ++a) {
      bool written = c.fill != 0xFF && a >= 0x7613 && a <= 0x783F && (a - 0x7613) % 4 == 0;
      ASSERT_EQ(t.wram[a], written ? c.fill : 0x5A) << std::hex << a;
    }
    EXPECT_EQ(ran_compiled(t, 0x02BCC3), c.fill != 0xFF);
    EXPECT_TRUE(bank02_handovers(t).empty());
    if (c.fill != 0xFF) {
      EXPECT_EQ(t.end.X, 0x0230);
    }
    EXPECT_EQ(call_stack_depth(), 0);
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
  for (const char* e : {"bank_02_F57B_M1X0", "bank_02_F593_M1X0"}) {
    const manifest::Entry& m = manifest::title().at(e);
    ASSERT_EQ(m.tails.size(), 1u) << e;
    EXPECT_EQ(m.tails[0].target, 0x02BCC0u) << e;
    EXPECT_TRUE(m.exits.empty()) << e;
  }
}

// The values the animation and the marker test, one lockstep run each, so
// that every arm of both runs compiled: the sprite-row animation with its
// style byte 0 (nothing to do), each row style 0 (the wave), $FF (the level
// row), $7F and $80 (hidden) and a mix, the mirror flag clear and set, and
// the frame $29 that ends the animation; the slot marker with $F279 = 0
// (the plain table $F053, Y + 6) and $01, $7F, $80, $FF (the variant table
// $F043, attributes mirrored), the mirror flag clear and set.
TEST(Bank02Upper, EdgeValuesTakeEveryArmOfTheAnimationAndTheMarker) {
  ASSERT_TRUE(select_module("upper"));
  // The animation: a frame of 0 leaves at once; $29 steps to $2A and ends it.
  for (uint8_t style : {0x00, 0x01, 0xFF}) {
    SCOPED_TRACE(testing::Message() << "style $" << std::hex << int(style));
    Trace t = checked(0x02E502, [&] {
      w(0x7EF107) = style;
      w(0x7EF108) = 0x29;
    });
    EXPECT_EQ(t.wram[0xF107], 0);
    EXPECT_EQ(t.wram[0xF108], style ? 0x2A : 0x29);
    EXPECT_TRUE(bank02_handovers(t).empty());
  }
  const uint8_t rows[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
  for (int mix = 0; mix < 6; ++mix)
    for (uint8_t mirror : {0x00, 0x01}) {
      SCOPED_TRACE(testing::Message() << "rows " << mix << " mirror " << int(mirror));
      Trace t = checked(0x02E502, [&] {
        w(0x7EF107) = 0x01;
        w(0x7EF108) = (uint8_t)(3 * mix);
        w(0x7E6CC0) = mirror;
        // Rows all of one style (mix < 5), or every style by turns.
        for (int y = 0; y < 13; ++y) w(0x7EF0FA + y) = rows[mix < 5 ? mix : y % 5];
      });
      EXPECT_EQ(t.wram[0xF107], 0x01);
      EXPECT_EQ(t.wram[0xF108], (uint8_t)(3 * mix + 1));
      EXPECT_TRUE(bank02_handovers(t).empty());
      // A shown row's first sprite x: $F0D3,y - $10, mirrored -x - $21.
      if (mix == 0 || mix == 1 || mix == 5) {
        uint8_t x = (uint8_t)(t.wram[0xF0D3] - 0x10);
        if (mirror) x = (uint8_t)((x ^ 0xFF) - 0x20);
        EXPECT_EQ(t.wram[0x0340], x);
      }
    }
  // The marker: the plain table for $F279 = 0, the variant one otherwise.
  for (uint8_t flag : {0x00, 0x01, 0x7F, 0x80, 0xFF})
    for (uint8_t mirror : {0x00, 0x01}) {
      SCOPED_TRACE(testing::Message() << "flag $" << std::hex << int(flag) << " mirror " << int(mirror));
      uint16_t y0 = 0;
      uint8_t slot = 0;
      Trace t = checked(0x02FC92, [&] {
        w(0x7EF279) = flag;
        w(0x7E6CC0) = mirror;
        y0 = g_state.Y;
        slot = dp(0x18);
      });
      EXPECT_TRUE(bank02_handovers(t).empty());
      uint8_t hi = flag ? t.wram[0xF044 + 2 * slot] : (uint8_t)(t.wram[0xF054 + 2 * slot] + 6);
      EXPECT_EQ(t.wram[0x0301 + y0], (uint8_t)(rom_at(0x0DFE62) + hi));
      uint8_t attr = rom_at(0x0DFE64);
      if (mirror) attr ^= 0x40;
      if (flag) attr ^= 0x40;
      EXPECT_EQ(t.wram[0x0303 + y0], attr);
      EXPECT_EQ(t.end.X, 8);
    }
}

// The routines that decide between many paths by several of their callers'
// inputs at once (slot records, flag entries, modes): each from 300 seeds of
// those inputs, so that the paths that need two or three of them together run.
TEST(Bank02Upper, DecisionRoutinesOverManySeeds) {
  ASSERT_TRUE(select_module("upper"));
  Sweep sweep;
  for (uint32_t e : {0x02DAFBu, 0x02DBD7u, 0x02DC4Fu, 0x02DDD9u, 0x02E015u, 0x02E037u, 0x02E113u, 0x02E249u,
                     0x02E419u, 0x02E63Au, 0x02E797u, 0x02F35Cu, 0x02F4D3u, 0x02F5DCu, 0x02F5E4u, 0x02FB68u,
                     0x02FBE1u, 0x02FD28u})
    for (uint32_t seed = 1; seed <= 300; ++seed) {
      Start s{0x7E, 0x0000, 0x00, m_of(e), seed * 7919 + e};
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " seed " << s.seed);
      ASSERT_TRUE(sweep.same([&](bool compiled) { return run_upper(s, e, compiled, call_of(e)); }));
    }
}

// The values the figure and slot routines test that their callers' inputs
// reach only together, one lockstep run each: the move set-ups at a home of
// $D0 (standing there, or at $E0), the move to x $C0 by the first tables and
// from x $C0 with a step count of $18, the decision cascade's later cases
// (flag bits $20, $08, $40 with and without $352D, the last entry byte's bit
// 0), the state code $0F, the record set-up's marked entry, the figure pass
// with a moving and a standing slot and the raised anchor, the eight-sprite
// pose $24, the marker's pieces at both edges of the screen, and every class
// and variant of the slot kind.
TEST(Bank02Upper, EdgeValuesOfTheFigureAndSlotRoutines) {
  ASSERT_TRUE(select_module("upper"));
  auto slot = [](uint8_t k) {
    dp(0x47) = k;
    g_state.X = (uint16_t)(16 * k);
    g_state.Y = (uint16_t)(4 * k);
    g_state.A &= 0x00FF;
  };
  auto home0 = [](uint8_t k) { return rom_at(0x16FD1F + k); };
  // A move set-up of slot k standing at x, open (no hold), with the first tables.
  auto move = [&](uint8_t k, uint8_t x, uint8_t to_c0) {
    slot(k);
    w(0x7EF015 + 4 * k) = 0x00;
    w(0x7EF2BC + k) = 0;
    w(0x7EF0AF + k) = to_c0;
    w(0x7EF014) = 0;
    w(0x7EEFC5 + 16 * k) = x;
  };
  // The decision phase of slot 1 with its four flag bytes.
  auto decide = [&](uint8_t f0, uint8_t f1, uint8_t f3, uint8_t busy) {
    slot(1);
    w(0x7EEFCF + 16) = 0;
    w(0x7EF019) = f0;
    w(0x7EF01A) = f1;
    w(0x7EF01B) = 0;
    w(0x7EF01C) = f3;
    w(0x7EF0B0) = 0;
    w(0x7E352D) = busy;
  };
  // The figure pass with every slot open and its anchor raised: slot 0
  // moving, the others standing at home; with pose24, slot 1 moving too,
  // with the slot byte and frame that pick pose $24 from the pose table.
  uint8_t pick = 0, frame = 0;
  for (int v = 0; v < 256 && !pick; ++v)
    for (int f = 0; f < 4; ++f)
      if (rom_at(0x13FB81 + 4 * ((3 + v) & 0xFF) + f) == 0x24) {
        pick = (uint8_t)v;
        frame = (uint8_t)f;
        break;
      }
  ASSERT_NE(pick, 0);
  auto pass = [&](bool pose24) {
    w(0x7EF320) = 0;
    w(0x7EF014) = 0;
    for (uint8_t k = 0; k < 5; ++k) {
      w(0x7EF015 + 4 * k) = 0;
      w(0x7EF016 + 4 * k) = 0x40;
      w(0x7EF017 + 4 * k) = 0;
      w(0x7EF018 + 4 * k) = 0;
      for (uint32_t a : {0x7EF0AFu, 0x7EF2BCu, 0x7EF0BCu, 0x7EF099u, 0x7EF46Du, 0x7EF316u, 0x7EF31Bu})
        w(a + k) = 0;
      w(0x7EEFC4 + 16 * k) = 1;
      w(0x7EEFCD + 16 * k) = 0;
      w(0x7EEFCF + 16 * k) = k ? 0 : 1;
      w(0x7EEFCE + 16 * k) = 0x40;
      w(0x7EEFC5 + 16 * k) = home0(k);
    }
    w(0x7EF44B) = w(0x7EF424) = w(0x7EF43B) = 0;
    w(0x7E352D) = 1;
    if (pose24) {
      w(0x7EEFCF + 16) = 1;
      w(0x7EEFD3 + 16) = frame;
      w(0x7EF094 + 1) = pick;
    }
  };
  struct Case {
    uint32_t entry;
    const char* what;
    std::function<void()> set;
  };
  std::vector<Case> cases = {
      {0x02DAFB, "at home $D0", [&] { move(0, 0xD0, 0); }},
      {0x02DAFB, "at $E0, home $D0", [&] { move(0, 0xE0, 0); }},
      {0x02DAFB, "to $C0 by the first table", [&] { move(2, 0x50, 1); }},
      {0x02DC4F, "from $C0, count $18", [&] { move(0, 0xC0, 0); }},
      {0x02DC4F, "at home", [&] { move(2, home0(2), 0); }},
      {0x02DDD9, "flag $20", [&] { decide(0, 0x20, 0, 0); }},
      {0x02DDD9, "flag $08", [&] { decide(0, 0x08, 0, 0); }},
      {0x02DDD9, "flag $40, $352D clear", [&] { decide(0, 0x40, 0, 0); }},
      {0x02DDD9, "flag $40, $352D set", [&] { decide(0, 0x40, 0, 1); }},
      {0x02DDD9, "last byte's bit 0", [&] { decide(0, 0, 0x01, 0); }},
      {0x02E037, "state code $0F", [&] {
         slot(3);
         w(0x7EF015 + 12) = 0;
         w(0x7EF235 + 3) = 0x0F;
       }},
      {0x02E113, "marked entry", [] {
         w(0x7E29C5) = 0;
         w(0x7E1801) = 1;
         w(0x7E1800) = 0xB6;
         w(0x7E2001) = 0x0B;
       }},
      {0x02E249, "moving and standing slots", [&] { pass(false); }},
      {0x02E249, "a moving slot in pose $24", [&] { pass(true); }},
      {0x02E249, "$352D clear", [&] {
         pass(false);
         w(0x7E352D) = 0;
       }},
      {0x02E419, "pose $24", [] {
         w(0x7EF424) = 0;
         w(0x7EEFBA) = 0x24;
       }},
  };
  // Figure 8's run has its count byte at $0F:E1FF: the stream pointer's high
  // byte steps after it ($FDB8), with the grid full inside the run (2 x 2)
  // and after it (3 x 2).
  for (uint8_t cols : {2, 3})
    cases.push_back({0x02FD28, "a run's count byte at the end of a page", [cols] {
                       w(0x7EF248) = 8;
                       w(0x7EF249) = 0;
                       w(0x7EF24D) = cols;
                       w(0x7EF24E) = 2;
                       w(0x7EF2A0) = 0;
                       g_state.A = 0;
                     }});
  for (uint8_t x : {0x7F, 0x80})
    cases.push_back({0x02FBE1, x == 0x7F ? "right edge" : "left edge", [x] {
                       w(0x7E6CC0) = 0;
                       for (int k = 0; k < 32; ++k) {
                         w(0x7EF251 + k) = 0xF0;
                         w(0x7EF268 + k) = 0x00;
                       }
                       for (int k = 0; k < 64; k += 4) w(0x7EEBE6 + k) = x;
                     }});
  for (uint8_t kind : {0x00, 0x30, 0x40, 0x50, 0xD0, 0xE0})
    for (uint8_t variant : {0x00, 0x20, 0x40, 0x60})
      for (uint8_t set : {0, 1})
        for (uint8_t mark : {0x00, 0x91})
          cases.push_back({0x02F35C, "slot kind", [=] {
                             w(0x7EF2D0) = 0;
                             w(0x7EC000) = kind;
                             w(0x7EC001) = variant;
                             dp(0x00) = set;
                             w(0x7EF49A) = mark;
                           }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(c.entry, c.set);
    EXPECT_TRUE(bank02_handovers(t).empty());
  }
}
