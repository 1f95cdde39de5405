// The scene library and map sprite builders of bank 15, recompiled from the
// synthetic title image with the title's configuration: the unit's expected
// list against the generated table and source, every entry in lockstep with
// the interpreter floor over the field code's calling states, the hand-overs
// of the register writers, the frame's edge cases and the routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace lockstep::sound {
int bank_15_C23D(CpuState* cpu);
int bank_15_C23D_M1X0(CpuState* cpu);
}  // namespace lockstep::sound

namespace {

const std::vector<uint8_t>& rom() {
  static const std::vector<uint8_t> r = read_image(RECOMP_TITLE_ROM);
  return r;
}

uint16_t dp_addr(uint8_t n) { return (uint16_t)(g_state.D + n); }
void dp_poke(uint8_t n, uint8_t v) { g_con.wram[dp_addr(n)] = v; }
uint8_t dp_peek(uint8_t n) { return g_con.wram[dp_addr(n)]; }
void poke16(uint32_t a, uint16_t v) {
  g_con.wram[a] = (uint8_t)v;
  g_con.wram[a + 1] = (uint8_t)(v >> 8);
}

// The field code's calling state: M = 1, X = 0, its D and DB, the stack in
// the sound driver's page (kept by the work-RAM initialisation), work RAM
// drawn from the seed with the field variables inside their ranges.
void field_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 99);
  field_common(f, r, 0x3C, [](std::mt19937& g) -> uint8_t { return (g() % 3) ? 0 : 6; });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  dp_poke(0x4E, 0x30);     // three tiles for the three-plane upload
  dp_poke(0x4F, 0x00);
  dp_poke(0xAD, (uint8_t)(0x10 + r() % 4));
  dp_poke(0xD3, (r() % 4) ? 0 : 1);
  dp_poke(0xC8, (r() % 4) ? 0 : 1);
  static const uint8_t rows[] = {0x39, 0x3A, 0x76, 0x77, 0x78, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xF9, 0x10};
  dp_poke(0x93, rows[r() % 12]);
}

uint32_t at(uint16_t a) { return 0x150000u | a; }

std::vector<uint32_t> scene_entries() {
  std::vector<uint32_t> out;
  for (const expected::Routine& r : expected::load("bank15_scene")) out.push_back(r.address);
  return out;
}

Trace run(const Field& f, uint32_t target, bool compiled, CallKind kind = CallKind::Jsl,
          const std::function<void()>& extra = {}, uint64_t yield_at = 0, uint64_t handover_at = 0) {
  return run_field(rom(), field_state, f, target, compiled, kind, extra, yield_at, handover_at);
}

// Runs entry compiled and in the floor from the field state with DB = $00
// (seed = entry), checks the two agree and that the compiled run handed over
// exactly at the listed PCs of bank $15; returns the compiled run.
Trace expect_hand_overs(uint16_t entry, const std::function<void()>& set, const std::vector<uint16_t>& handovers,
                        uint32_t seed) {
  Field f{0x00, 0x0600, 0x00, seed};
  Trace a = run(f, at(entry), true, CallKind::Jsl, set);
  Trace b = run(f, at(entry), false, CallKind::Jsl, set);
  EXPECT_TRUE(same_runs(a, b));
  std::vector<uint32_t> want;
  for (uint16_t pc : handovers) want.push_back(at(pc));
  EXPECT_EQ(a.handovers, want);
  return a;
}

}  // namespace

// Each unit's expected list against the generated table (the module "main"
// of the lockstep build) and the generated unit source: the listed records
// with their slots and nothing else of the bank, one compiled entry per
// listed mode and one alias wrapper per routine.
TEST(SceneUnit, ExpectedListsMatchTableAndSource) {
  ASSERT_TRUE(select_module("main"));
  const lockstep::ProgramModule* m = current_module();
  ASSERT_NE(m, nullptr);
  for (const std::string& unit : expected::title_units()) {
    SCOPED_TRACE(unit);
    std::vector<expected::Routine> list = expected::load(unit);
    ASSERT_FALSE(list.empty());
    // The table's records in the span of the unit's list (a bank may hold
    // several units).
    uint32_t first = list.front().address, last = list.back().address;
    std::vector<uint32_t> in_table;
    for (uint32_t k = 0; k < m->entry_count; ++k)
      if (m->entries[k].address >= first && m->entries[k].address <= last) in_table.push_back(m->entries[k].address);
    std::vector<uint32_t> listed;
    for (const expected::Routine& r : list) listed.push_back(r.address);
    EXPECT_EQ(in_table, listed);
    std::string src = read_text(std::string(RECOMP_TITLE_GEN_DIR) + "/" + unit + ".cpp");
    ASSERT_FALSE(src.empty());
    size_t functions = 0;
    for (size_t p = src.find("\nint bank_"); p != std::string::npos; p = src.find("\nint bank_", p + 1)) functions++;
    size_t want = 0;
    for (const expected::Routine& r : list) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << r.address);
      const lockstep::CompiledEntryRecord* rec = nullptr;
      for (uint32_t k = 0; k < m->entry_count; ++k)
        if (m->entries[k].address == r.address) rec = &m->entries[k];
      ASSERT_NE(rec, nullptr);
      for (int mode = 0; mode < 4; ++mode) {
        bool on = std::find(r.modes.begin(), r.modes.end(), mode) != r.modes.end();
        EXPECT_EQ(rec->entry[mode] != nullptr, on) << expected::mode_name(mode);
        if (on)
          EXPECT_NE(src.find("\nint " + expected::entry_stem(r) + "_" + expected::mode_name(mode) + "(CpuState* cpu) {"),
                    std::string::npos);
      }
      EXPECT_EQ(rec->bounce, 0);
      if (r.modes.empty()) continue;  // a record without entries has no wrapper
      want += r.modes.size();
      if (r.wrapper == "-") continue;  // its wrapper comes with a later part of the unit
      EXPECT_NE(src.find("\nint " + r.wrapper + "(CpuState* cpu) {"), std::string::npos);
      want += 1;
    }
    EXPECT_EQ(functions, want);
  }
}

// Every entry against the floor, entered by JSL and by dispatch, with the
// field code's DB $00 and DB $7E (register writers then fully native), D
// $0600 and $0601, the accumulator's high byte 0 and not 0.
TEST(SceneUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  // With a high byte in Y's TAY the colour-set loop never meets Y = 0: the
  // routine runs on for ever, in the floor as well.
  expect_entries_in_lockstep(scene_entries(), {CallKind::Jsl, CallKind::Dispatch},
                             field_runner(rom(), field_state),
                             [](uint32_t target, uint8_t b) { return target == at(0xC1F9) && b; });
}

// The branch seeds: per entry the cells its branches test, each with the
// values on both sides of its compares (a cell below $100 lies in the direct
// page), every combination a lockstep run from the field state. The flat
// map's placement window is $0C + 8 - $1706 < $14 and $0E + 6 - $1707 < $10.
// With D = $03AB the direct-page $AD of $B9CC is the x byte its first sprite
// store writes, so its mode test after the sprites sees another value.
TEST(SceneUnit, BranchSeedsInLockstep) {
  struct Cell {
    uint16_t at;
    std::vector<uint8_t> values;
  };
  struct Case {
    uint16_t entry;
    std::vector<Cell> cells;
    uint16_t d = 0x0600;
  };
  const Case cases[] = {
      {0xB1E0, {{0xD3, {0}}, {0xD8, {0, 1}}, {0x1705, {0, 3, 4, 7, 8, 0xFF}}, {0xAB, {0, 1, 2}}, {0x7B, {0, 8}}}},
      {0xB30C, {{0xD3, {0}}, {0xAD, {0x10}}, {0x1704, {0, 6}}, {0xAB, {0, 1, 2}}, {0x7B, {0, 8}}, {0xA2, {0, 8}}}},
      {0xB3DC, {{0x170F, {1, 2}}, {0x1701, {0}}, {0xAD, {0x10}}, {0x1704, {0, 1}}, {0xAB, {0, 1}}, {0xA2, {0, 8}},
                {0x170E, {0, 1}}, {0x1710, {0, 0x70}}, {0x1711, {0}}, {0x1706, {0}}, {0x1707, {0}}}},
      {0xB70F, {{0x1718, {1}}, {0x1701, {0}}, {0x171B, {0}}, {0x1704, {0}}, {0x06D0, {0, 1}}, {0x06F8, {0, 4}},
                {0xAD, {0x10}}, {0x1719, {0}}, {0x171A, {0}}, {0x1706, {0}}, {0x1707, {0}}}},
      {0xB8DD, {{0x1704, {4}}, {0xAD, {0x10, 0x20}}, {0xB7, {0, 0x10, 0x11}}}},
      {0xB9CC, {{0x1704, {0, 5}}, {0x1720, {1}}, {0x1701, {0}}, {0x1723, {0}}, {0xAD, {0x10, 0x20}}, {0x1721, {0}},
                {0x1722, {0}}, {0x1706, {0}}, {0x1707, {0}}, {0x1287, {0, 0x20}}, {0x06FD, {0, 1}}, {0x7A, {0, 0xFF}}}},
      {0xB9CC,
       {{0x1704, {0}}, {0x1720, {1}}, {0x1701, {0}}, {0x1723, {0}}, {0xAD, {0x10}}, {0x1721, {0}}, {0x1722, {0}},
        {0x1706, {0}}, {0x1707, {0}}, {0x1287, {0x20}}},
       0x03AB},
      {0xBB39, {{0xC8, {0}}, {0x7A, {0, 2}}, {0xB9, {0, 0x10, 0x20, 0xFF}}}},
      {0xBC2F, {{0x1704, {0}}, {0x1724, {1}}, {0x1701, {0}}, {0x1727, {0}}, {0xAD, {0x10, 0x20}}, {0x1700, {0, 2}},
                {0x1706, {0, 7, 8, 0x37, 0x38}}, {0x1725, {0x0F, 0x10, 0x11, 0x30, 0x31}}, {0x1707, {0}},
                {0x1726, {1}}}},
      {0xBC2F, {{0x1704, {0}}, {0x1724, {1}}, {0x1701, {0}}, {0x1727, {0}}, {0xAD, {0x10, 0x20}}, {0x1700, {0, 2}},
                {0x1707, {0, 7, 8, 0x37, 0x38}}, {0x1726, {0x0F, 0x10, 0x11, 0x30, 0x31}}, {0x1706, {0}},
                {0x1725, {1}}}},
      {0xBE47, {{0xAD, {0x20, 0x30}}, {0x5C, {0, 1}}, {0x0C, {0}}, {0x0E, {0, 8}}, {0x1706, {0}}, {0x1707, {0, 8}}}},
      {0xC420, {{0x0FDD, {8, 9, 0x0A, 0x0B, 0x0C}}, {0x7A, {0, 0x40}}, {0x0FE0, {0, 0x0F}}}},
      {0xC6FA, {{0x1282, {0}}, {0x1281, {0}}, {0x1286, {0}}, {0x93, {0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7}}}},
      {0xC852, {{0x1704, {0}}, {0x02, {0x10}}, {0x53, {0, 1}}, {0x1703, {3, 4}}, {0x1100, {0, 1}}}},
  };
  ASSERT_TRUE(select_module("main"));
  for (const Case& c : cases) {
    std::vector<size_t> pick(c.cells.size(), 0);
    for (bool more = true; more;) {
      auto set = [&] {
        for (size_t k = 0; k < c.cells.size(); ++k) {
          uint8_t v = c.cells[k].values[pick[k]];
          if (c.cells[k].at < 0x100)
            dp_poke((uint8_t)c.cells[k].at, v);
          else
            g_con.wram[c.cells[k].at] = v;
        }
      };
      std::ostringstream what;
      what << std::hex << "$" << c.entry << " D=$" << c.d;
      for (size_t k = 0; k < c.cells.size(); ++k) what << " $" << c.cells[k].at << "=" << int(c.cells[k].values[pick[k]]);
      SCOPED_TRACE(what.str());
      Field f{0x00, c.d, 0x00, c.entry};
      Trace a = run(f, at(c.entry), true, CallKind::Jsl, set);
      Trace b = run(f, at(c.entry), false, CallKind::Jsl, set);
      ASSERT_TRUE(same_runs(a, b));
      more = false;
      for (size_t k = 0; k < pick.size() && !more; ++k) {
        more = ++pick[k] < c.cells[k].values.size();
        if (!more) pick[k] = 0;
      }
    }
  }
}

// A yield forced at every deadline test and a hand-over forced at every guard
// step of one pass (the first 96 of each entry, with DB = $7E so that every
// routine runs natively; 12 spread over the two long loops of the work-RAM
// initialisation and the mode-7 tile expansion): the floor finishes each
// exactly.
TEST(SceneUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(scene_entries(), CallKind::Jsl, field_runner(rom(), field_state),
                           [](uint32_t target, uint64_t total) {
                             bool long_loops = target == at(0xC9B0) || target == at(0xB181);
                             return long_loops ? forced_picks(total, 0, 12) : forced_picks(total, 96, 0);
                           });
}

// With the field code's DB = $00 the register writers hand over exactly at
// their first register access (or, for the two upload callers, where their
// callee does); every other entry reaches its RTL with every instruction
// compiled.
TEST(SceneUnit, RegisterWritersHandOverWhereTheyWrite) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint16_t entry;
    std::function<void()> set;
    std::vector<uint16_t> handovers;
  };
  auto none = [] {};
  std::vector<Case> cases = {
      {0xB000, none, {0xB000}},
      {0xB114, none, {0xB114}},
      {0xCA64, none, {0xCA64}},
      {0xCAE2, none, {0xCAE2}},
      {0xB143, none, {0xB145}},
      // $B114 hands over at once, $B088 goes on natively to $B098, and the
      // floor's JSL $B143 enters $B143's entry, which hands over at $B145.
      {0xB088, [] { g_con.wram[0x0FDD] = 1; }, {0xB114, 0xB098, 0xB145}},
      {0xB088, [] { g_con.wram[0x0FDD] = 0; }, {0xB0DA}},
      {0xB088, [] { g_con.wram[0x0FDD] = 15; }, {0xB0DA}},
      {0xB181, none, {0xB183}},
      {0xC163, [] { g_con.wram[0x1700] = 0; }, {0xC16B}},
      {0xC163, [] { g_con.wram[0x1700] = 3; }, {}},
      {0xC7EB, [] { dp_poke(0xD4, 1); }, {0xC7F4}},
      {0xC7EB, [] { dp_poke(0xD4, 0); }, {}},
      {0xC8E5, none, {0xC8E7}},
      {0xCA8B, none, {0xCA8D}},
      {0xCAB7, none, {0xCAB9}},
      {0xCB65, [] { g_con.wram[0x1700] = 3; dp_poke(0x7A, 0x18); }, {0xCB94}},
      {0xCB65, [] { g_con.wram[0x1700] = 3; dp_poke(0x7A, 0x02); }, {}},
      {0xC144, [] { g_con.wram[0x128A] = 0x00; }, {0xB000}},
      {0xC144, [] { g_con.wram[0x128A] = 0x40; }, {}},
      {0xC891, [] { dp_poke(0xCC, 1); }, {0xB000}},
      {0xC891, [] { dp_poke(0xCC, 0); }, {}},
  };
  std::vector<uint32_t> writers;
  for (const Case& c : cases) {
    writers.push_back(at(c.entry));
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    expect_hand_overs(c.entry, c.set, c.handovers, c.entry);
  }
  for (uint32_t target : scene_entries()) {
    if (std::find(writers.begin(), writers.end(), target) != writers.end()) continue;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Field f{0x00, 0x0600, 0x00, target};
    Trace a = run(f, target, true);
    Trace b = run(f, target, false);
    ASSERT_TRUE(same_runs(a, b));
    EXPECT_TRUE(a.handovers.empty());
    // Every instruction of the routine ran compiled (the interrupt code's
    // run in the floor aside).
    EXPECT_EQ(a.compiled_pcs.size(), (size_t)std::count_if(a.boundaries.begin(), a.boundaries.end(),
                                                           [](const Boundary& b) { return !b.isr; }));
  }
}

// The frame's edges: the stack window at entry, the deadline at entry, a
// 16-bit direct-page word at $FFFF and $FFFE, indexed words at $FFFF and
// $FFFD, indexes that carry into the next bank, an indexed read in the I/O
// window.
TEST(SceneUnit, FrameEdges) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    uint16_t entry;
    std::function<void()> set;
    std::vector<uint16_t> handovers;
  };
  std::vector<Case> cases = {
      {"S $1FFB at entry", 0xC881, [] { g_state.S = 0x1FFE; }, {0xC881}},
      {"S $1FFA at entry", 0xC881, [] { g_state.S = 0x1FFD; }, {}},
      {"dp word at $FFFF", 0xC881, [] { g_state.D = 0xFFB5; }, {0xC88E}},
      {"dp word at $FFFE", 0xC881, [] { g_state.D = 0xFFB4; }, {}},
      {"long,X word at $15:FFFF", 0xC50B,
       [] {
         g_state.A = 0x3936;
         g_con.wram[0x1700] = 0;
       },
       {0xC51C}},
      {"long,X word at $15:FFFD", 0xC50B,
       [] {
         g_state.A = 0x3946;
         g_con.wram[0x1700] = 0;
       },
       {}},
      {"LDA $C034,X with X = $4000 reads $16:0034", 0xB3DC,
       [] {
         g_state.A = 0x4000;
         g_con.wram[0x170F] = 2;
         g_con.wram[0x1705] = 0;
       },
       {}},
      {"abs,X read carried into bank $16", 0xB1E0,
       [] {
         g_state.A = 0x4000;
         dp_poke(0xD3, 0);
       },
       {}},
      {"abs,Y read at $15:2000", 0xB3AF,
       [] {
         g_state.A = 0x0001;
         g_state.Y = 0x6C00;
       },
       {0xB3CD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace a = expect_hand_overs(c.entry, c.set, c.handovers, 5);
    if (c.entry == 0xB3DC) {
      bool read = std::any_of(a.accesses.begin(), a.accesses.end(),
                              [](const Access& x) { return x.addr == 0x160034 && !x.write; });
      EXPECT_TRUE(read);
    }
    if (c.entry == 0xB1E0) {
      bool bank16 = std::any_of(a.accesses.begin(), a.accesses.end(), [](const Access& x) { return x.addr >> 16 == 0x16; });
      EXPECT_TRUE(bank16);
    }
  }
  // S $6004 hands over at entry; $6005 runs its first instruction compiled
  // (the stack there is no memory, so the run is not compared further).
  for (uint16_t s : {0x6004, 0x6005}) {
    SCOPED_TRACE(s);
    Field f{0x00, 0x0600, 0x00, 6};
    Trace a = run(f, at(0xC881), true, CallKind::Jsl, [&] { g_state.S = (uint16_t)(s + 3); });
    if (s == 0x6004) {
      ASSERT_FALSE(a.handovers.empty());
      EXPECT_EQ(a.handovers[0], at(0xC881));
      EXPECT_TRUE(a.compiled_pcs.empty());
    } else {
      ASSERT_FALSE(a.compiled_pcs.empty());
      EXPECT_EQ(a.compiled_pcs[0], at(0xC881));
    }
  }
  // The deadline at entry: the entry yields at its own address before any
  // instruction, leaves the call stack as it found it, and the floor resumes.
  for (uint32_t target : scene_entries()) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Field f{0x00, 0x0600, 0x00, 7};
    Trace y = run(f, target, true, CallKind::Jsl, {}, 1);
    Trace b = run(f, target, false);
    // Nothing of the routine ran compiled (the floor may still enter the
    // entries of its callees).
    EXPECT_TRUE(y.compiled_pcs.empty() || y.compiled_pcs.front() != target);
    EXPECT_EQ(call_stack_depth(), 0);
    ASSERT_TRUE(same_runs(y, b));
  }
}

// $15:C23D from the field code's JSL at $00:8F17: returns 0 with S, PB and
// the call stack as before the JSL, after one RTL's cycles.
TEST(SceneUnit, BareReturnFromTheWaitLoop) {
  ASSERT_TRUE(select_module("main"));
  console_reset(rom());
  field_state(Field{});
  g_state.PB = 0x00;
  uint16_t s = g_state.S;
  g_state.insn_master = g_state.master;
  for (uint8_t v : {0x00, 0x8F, 0x1A}) {  // JSL at $00:8F17 pushes PB and $8F1A
    paced_write8(&g_state, 0, g_state.S, v);
    g_state.S--;
  }
  g_state.host_return_valid = 3;
  g_state.PB = 0x15;
  uint64_t c0 = g_state.cycles;
  EXPECT_EQ(lockstep::sound::bank_15_C23D_M1X0(&g_state), 0);
  g_state.PB = 0x00;  // the JSL site puts its own bank back
  EXPECT_EQ(g_state.S, s);
  EXPECT_EQ(g_state.cycles - c0, 6u);
  EXPECT_EQ(call_stack_depth(), 0);
  EXPECT_STREQ(g_current_function, "(none)");
}

namespace {

// Runs target compiled and in the floor from the same field state, checks the
// two agree and leaves the compiled run's end state in g_state and g_con.
::testing::AssertionResult values_run(uint16_t entry, const std::function<void()>& set, uint8_t db = 0x00) {
  Field f{db, 0x0600, 0x00, entry};
  Trace b = run(f, at(entry), false, CallKind::Jsl, set);
  Trace a = run(f, at(entry), true, CallKind::Jsl, set);
  return same_runs(a, b);
}

}  // namespace

// Digits and multiplication: the products and digit bytes of the values the
// field code prints.
TEST(SceneValues, DigitsAndMultiplication) {
  ASSERT_TRUE(select_module("main"));
  struct Digits {
    uint32_t number;
    uint8_t bytes[8];
  };
  for (const Digits& c : {Digits{1234, {0x80, 0x80, 0x80, 0x80, 0x81, 0x82, 0x83, 0x84}},
                          Digits{0xFFFFFF, {0x81, 0x86, 0x87, 0x87, 0x87, 0x82, 0x81, 0x85}},
                          Digits{0, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}}}) {
    SCOPED_TRACE(c.number);
    uint16_t x = 0, y = 0;
    ASSERT_TRUE(values_run(0xC32A, [&] {
      for (int k = 0; k < 3; ++k) dp_poke((uint8_t)(0x30 + k), (uint8_t)(c.number >> (8 * k)));
      x = g_state.X;
      y = g_state.Y;
    }));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(dp_peek((uint8_t)(0x34 + k)), c.bytes[k]) << k;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(dp_peek((uint8_t)(0x30 + k)), 0) << k;
    EXPECT_EQ(g_state.X, x);
    EXPECT_EQ(g_state.Y, y);
    EXPECT_EQ(g_state.m, 1);
  }
  struct Product {
    uint16_t multiplier, multiplicand;
    uint32_t product;
  };
  for (const Product& c : {Product{127, 1000, 127000}, Product{0xFFFF, 0xFFFF, 0xFE0001}, Product{0, 1000, 0}}) {
    SCOPED_TRACE(c.multiplier);
    ASSERT_TRUE(values_run(0xC395, [&] {
      dp_poke(0x18, (uint8_t)c.multiplier);
      dp_poke(0x19, (uint8_t)(c.multiplier >> 8));
      dp_poke(0x1A, (uint8_t)c.multiplicand);
      dp_poke(0x1B, (uint8_t)(c.multiplicand >> 8));
      dp_poke(0x1C, 0x55);  // no effect on the product
    }));
    EXPECT_EQ(dp_peek(0x30) | dp_peek(0x31) << 8 | dp_peek(0x32) << 16, (int)c.product);
    EXPECT_EQ(dp_peek(0x18) | dp_peek(0x19), 0);
    EXPECT_EQ(dp_peek(0x1C), (uint8_t)c.multiplicand);
    EXPECT_EQ(g_state.Y, 0);
  }
}

// The inverted colour copy: each component v becomes 15 - (v >> 1), bit 15
// dropped; the first area only is written.
TEST(SceneValues, InvertedColourCopy) {
  ASSERT_TRUE(select_module("main"));
  struct Colour {
    uint16_t in, out;
  };
  const Colour cases[] = {{0x0000, 0x3DEF}, {0x7FFF, 0x0000}, {0x0001, 0x3DEF}, {0x7C00, 0x01EF}, {0x8000, 0x3DEF}};
  ASSERT_TRUE(values_run(0xC6DB, [&] {
    for (int n = 0; n < 128; ++n) poke16(0x0CDB + 2 * n, cases[n % 5].in);
    g_con.wram[0x0CDB - 1] = 0xA5;
  }));
  for (int n = 0; n < 128; ++n)
    EXPECT_EQ(g_con.wram[0x0BDB + 2 * n] | g_con.wram[0x0BDC + 2 * n] << 8, cases[n % 5].out) << n;
  EXPECT_EQ(g_state.X, 0x0100);
  EXPECT_EQ(g_state.A, 0x0000);
}

// The per-line mode-7 table: its seven bytes by mode byte and view byte.
TEST(SceneValues, Mode7HdmaTable) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t mode, view;
    uint8_t h;
  };
  for (const Case& c : {Case{0, 0x10, 0x00}, Case{6, 0x10, 0x22}, Case{6, 0x11, 0x22}, Case{0, 0x13, 0x06},
                        Case{0, 0x0F, 0xFE}, Case{6, 0x0F, 0x20}}) {
    for (uint8_t db : {0x00, 0x7E}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " view $" << std::hex << int(c.view) << " DB $"
                                      << int(db));
      ASSERT_TRUE(values_run(0xC163, [&] {
        g_con.wram[0x1700] = 0;
        g_con.wram[0x1704] = c.mode;
        dp_poke(0xAD, c.view);
      }, db));
      const uint8_t want[7] = {0xF0, 0x00, c.h, 0xF0, 0xE0, c.h, 0x80};
      for (int k = 0; k < 7; ++k) EXPECT_EQ(g_con.wram[0x15A00 + k], want[k]) << k;
      EXPECT_EQ(g_state.X, 0x5A00);
      EXPECT_EQ(g_state.A & 0xFF, 0x7F);
    }
  }
}

// The work-RAM initialisation: what it keeps and what it clears, and a
// deadline inside its loops, after which the floor finishes it.
TEST(SceneValues, WorkRamInitialisation) {
  ASSERT_TRUE(select_module("main"));
  for (bool warm : {true, false}) {
    SCOPED_TRACE(warm);
    auto set = [&] {
      // The start-up clear runs before the field's interrupts are switched
      // on: it clears the bytes their handlers count and flag.
      g_con.beam.on = false;
      g_state.i = 1;
      for (int k = 0; k < 256; ++k) g_con.wram[0x1900 + k] = (uint8_t)(k ^ 0x5A);  // the ROM table's bytes
      if (!warm) g_con.wram[0x19C3] ^= 1;
      for (int k = 0; k < 0x65; ++k) g_con.wram[0x1A00 + k] = (uint8_t)(0xC0 + k);
      g_con.wram[0x0FFF] = 0x77;
    };
    ASSERT_TRUE(values_run(0xC9B0, set));
    for (int k = 0; k < 256; ++k) ASSERT_EQ(g_con.wram[0x1900 + k], (uint8_t)(k ^ 0x5A)) << k;
    for (int k = 0; k < 0x65; ++k) ASSERT_EQ(g_con.wram[0x1A00 + k], warm ? (uint8_t)(0xC0 + k) : 0) << k;
    EXPECT_EQ(g_con.wram[0x0FFF], 0x77);
    std::vector<uint8_t> before(g_con.wram, g_con.wram + sizeof g_con.wram);
    console_reset(rom());
    field_state(Field{0x00, 0x0600, 0x00, 0xC9B0});
    set();
    std::vector<uint8_t> start(g_con.wram, g_con.wram + sizeof g_con.wram);
    for (uint32_t a = 0; a < 0x20000; ++a) {
      if (a >= 0x1FDE && a <= 0x1FE0) continue;  // the JSL's return address
      bool kept = (a >= 0x0200 && a < 0x0300) || a == 0x0FFF || (a >= 0x1E00 && a < 0x2000) ||
                  (warm && a >= 0x1A00 && a < 0x1A65) || (a >= 0x1900 && a < 0x1A00);
      uint8_t want = (a >= 0x1900 && a < 0x1A00) ? (uint8_t)((a - 0x1900) ^ 0x5A) : kept ? start[a] : 0;
      ASSERT_EQ(before[a], want) << std::hex << a;
    }
    // A deadline in the clearing of bank $7E, and one in the table copy.
    Field f{0x00, 0x0600, 0x00, 0xC9B0};
    Trace ref = run(f, at(0xC9B0), false, CallKind::Jsl, set);
    for (uint64_t n : {5000u, 200000u, 380000u}) {
      Trace y = run(f, at(0xC9B0), true, CallKind::Jsl, set, n);
      ASSERT_TRUE(same_runs(y, ref)) << n;
    }
  }
}

// Character records and walking graphics, and the walking figure's poses.
TEST(SceneValues, RecordsGraphicsAndPoses) {
  ASSERT_TRUE(select_module("main"));
  ASSERT_TRUE(values_run(0xC881, [] { g_con.wram[0x1703] = 4; }));
  EXPECT_EQ(g_state.X, 0x0100);
  EXPECT_EQ(dp_peek(0x4A), 0x00);
  EXPECT_EQ(dp_peek(0x4B), 0x01);
  EXPECT_EQ(g_state.A & 0xFF, 0x01);
  // $1703 = 4 with record 0 in use: the increment to 5, then 0.
  ASSERT_TRUE(values_run(0xC864, [] {
    g_con.wram[0x1703] = 4;
    g_con.wram[0x1000] = 1;
  }));
  EXPECT_EQ(g_con.wram[0x1703], 0);
  EXPECT_EQ(dp_peek(0xCC), 1);
  // Only the selected record in use: five steps, the same record.
  ASSERT_TRUE(values_run(0xC864, [] {
    for (int k = 0; k < 5; ++k) g_con.wram[0x1000 + 64 * k] = k == 2;
    g_con.wram[0x1703] = 2;
  }));
  EXPECT_EQ(g_con.wram[0x1703], 2);
  struct Page {
    uint8_t flags, own;
    uint8_t high;  // source address high byte 3p + $80
  };
  for (const Page& c : {Page{0x28, 0, 0xAD}, Page{0x18, 0, 0xAA}, Page{0x08, 0, 0xB0}, Page{0x07, 0x25, 0x8F}}) {
    SCOPED_TRACE(int(c.flags));
    ASSERT_TRUE(values_run(0xC891, [&] {
      dp_poke(0xCC, 1);
      g_con.wram[0x1703] = 1;
      g_con.wram[0x1043] = c.flags;
      g_con.wram[0x1041] = c.own;
    }, 0x7E));
    EXPECT_EQ(dp_peek(0x4B), c.high);
    EXPECT_EQ(dp_peek(0x4A), 0);
    EXPECT_EQ(dp_peek(0x49), 0x1B);
    EXPECT_EQ(dp_peek(0xCC), 0);
  }
  // The turning pose: facing 8 from dp $D8, its pose offset by dp $7B.
  struct Pose {
    uint8_t count, offset;
  };
  for (const Pose& c : {Pose{0x00, 0x20}, Pose{0x08, 0x30}, Pose{0x10, 0x00}, Pose{0x18, 0x10}, Pose{0xF0, 0x00}}) {
    SCOPED_TRACE(int(c.count));
    ASSERT_TRUE(values_run(0xB1E0, [&] {
      dp_poke(0xD3, 0);
      dp_poke(0xD8, 1);
      g_con.wram[0x1705] = 2;
      dp_poke(0x7B, c.count);
      g_state.A &= 0xFF;
    }));
    EXPECT_EQ(g_con.wram[0x1705], 8);
    EXPECT_EQ(dp_peek(0x07), c.offset);
    EXPECT_EQ(dp_peek(0x06), 0);
  }
}

// The placement step on the flat map and in the first perspective view.
TEST(SceneValues, PlacementStep) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    uint8_t view, x, y, fine_x, fine_y;
    uint8_t placed, out_x, out_x8, out_y;
  };
  // Windows of the fixture: flat x offset 8, range $14, y offset 6, range $10;
  // first perspective x offset $10, range $22, y offset 8, range $1A. View at
  // cell (10, 10) on the flat map, (0, 0) in the perspective view.
  const Case cases[] = {
      {"flat rx 1", 0x10, 3, 9, 0, 0, 1, 0xF0, 1, 0x40},
      {"flat rx 2", 0x10, 4, 9, 0, 0, 1, 0x00, 0, 0x40},
      {"flat ry 0, fine y 5", 0x10, 4, 4, 0, 5, 1, 0x00, 0, 0xEB},
      {"flat rx 2, fine x 5", 0x10, 4, 9, 5, 0, 1, 0xFB, 1, 0x40},
      {"flat rx at the range", 0x10, 22, 9, 0, 0, 0, 22, 0xFF, 9},
      {"flat rx below the range", 0x10, 21, 9, 0, 0, 1, 0x10, 1, 0x40},
      {"flat view level $1F", 0x1F, 4, 9, 0, 0, 1, 0x00, 0, 0x40},
      {"perspective, distance 0", 0x20, 3, 2, 0, 0, 1, 0x78, 0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(values_run(0xBE47, [&] {
      g_state.A &= 0xFF;
      dp_poke(0xAD, c.view);
      dp_poke(0x0C, c.x);
      dp_poke(0x0E, c.y);
      dp_poke(0x0D, 0xFE);
      dp_poke(0x5A, c.fine_x);
      dp_poke(0x5C, c.fine_y);
      g_con.wram[0x1706] = c.view < 0x20 ? 10 : 0;
      g_con.wram[0x1707] = c.view < 0x20 ? 10 : 0;
    }));
    EXPECT_EQ(dp_peek(0xD7), c.placed);
    EXPECT_EQ(dp_peek(0x0C), c.out_x);
    if (c.out_x8 != 0xFF) EXPECT_EQ(dp_peek(0x0D) & 1, c.out_x8);
    if (c.view < 0x20) EXPECT_EQ(dp_peek(0x0E), c.out_y);
  }
}

// The builder $B4F9: its fixed figure in its own mode, the placed figure on the
// flat map (two sprites shown) and, in a perspective view, the marker that
// the copied marker tail writes.
TEST(SceneValues, GroupThingBuilder) {
  ASSERT_TRUE(select_module("main"));
  std::string src = read_text(std::string(RECOMP_TITLE_GEN_DIR) + "/bank15_scene.cpp");
  size_t at_fn = src.find("\nint bank_15_B4F9_M1X0(CpuState* cpu) {");
  ASSERT_NE(at_fn, std::string::npos);
  std::string fn = src.substr(at_fn, src.find("\n}\n", at_fn) - at_fn);
  EXPECT_NE(fn.find("RC_BEGIN(0xB4B7)"), std::string::npos) << "the marker tail is copied in";
  EXPECT_NE(fn.find("RC_BEGIN(0xB4F4)"), std::string::npos);
  auto group = [] {
    g_state.A &= 0xFF;
    g_con.wram[0x1712] = 1;
    g_con.wram[0x1701] = 0;
    g_con.wram[0x1706] = 0;
    g_con.wram[0x1707] = 0;
    dp_poke(0x5A, 0);
    dp_poke(0x5C, 0);
  };
  // Marker: view $20, distance 0 (map x 3), row table set 1 at ry = 2 + 8.
  for (uint8_t view : {0x20, 0x30}) {
    SCOPED_TRACE(int(view));
    ASSERT_TRUE(values_run(0xB4F9, [&] {
      group();
      g_con.wram[0x1704] = 0;
      dp_poke(0xAD, view);
      g_con.wram[0x1713] = view == 0x20 ? 3 : 0x10;
      g_con.wram[0x1714] = 2;
    }));
    EXPECT_EQ(dp_peek(0xD7), 1);
    EXPECT_EQ(g_con.wram[0x04F0], (uint8_t)(dp_peek(0x0C) - 4));
    EXPECT_EQ(g_con.wram[0x04F1], (uint8_t)(dp_peek(0x0E) - 5));
    EXPECT_EQ(g_con.wram[0x04F2], view == 0x20 ? 0x30 : 0x31);
    EXPECT_EQ(g_con.wram[0x04F3], 0x30);
  }
  // Own mode: the fixed pair with tile $43 when bit 3 of dp $A1 is set.
  ASSERT_TRUE(values_run(0xB4F9, [&] {
    group();
    g_con.wram[0x1704] = 2;
    g_con.wram[0x1705] = 1;
    dp_poke(0xA1, 0x08);
    dp_poke(0xB5, 0x80);
    dp_poke(0xC8, 0);
  }));
  EXPECT_EQ(dp_peek(0x0E), 0xF0);
  const uint8_t pair[] = {0x70, 0x78, 0x43, 0x00, 0x78, 0x78, 0x43, 0x00};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(g_con.wram[0x040C + k], pair[k]) << k;
  // Placed figure on the flat map: the last two sprites are taken off.
  ASSERT_TRUE(values_run(0xB4F9, [&] {
    group();
    g_con.wram[0x1704] = 0;
    g_con.wram[0x1706] = 10;
    g_con.wram[0x1707] = 10;
    dp_poke(0xAD, 0x10);
    g_con.wram[0x1713] = 8;
    g_con.wram[0x1714] = 9;
  }));
  EXPECT_EQ(dp_peek(0xD7), 1);
  EXPECT_EQ(g_con.wram[0x041D], 0xF8);
  EXPECT_EQ(g_con.wram[0x0421], 0xF8);
}

// The builders $B66F (its own mode 7: the figure at ($70, $70) from the
// facing's row) and $B5EF (the copies in view on map 1, one entry block each).
TEST(SceneValues, FigureBuilders) {
  ASSERT_TRUE(select_module("main"));
  const std::vector<uint8_t>& r = rom();
  auto layout = [&](int k) { return r[0x15 * 0x8000 + 0xBFB4 - 0x8000 + k]; };
  for (uint8_t count : {0x00, 0x04}) {
    SCOPED_TRACE(int(count));
    ASSERT_TRUE(values_run(0xB66F, [&] {
      g_state.A &= 0xFF;
      g_con.wram[0x1728] = 1;
      g_con.wram[0x1701] = 0;
      g_con.wram[0x1704] = 7;
      g_con.wram[0x1705] = 1;
      dp_poke(0x7A, count);
    }));
    int row = 16 * (2 + (count ? 1 : 0));
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(g_con.wram[0x0480 + 4 * j], (uint8_t)(layout(row + 4 * j) + 0x70)) << j;
      EXPECT_EQ(g_con.wram[0x0482 + 4 * j], (uint8_t)(layout(row + 4 * j + 2) + 0x60)) << j;
      EXPECT_EQ(g_con.wram[0x0483 + 4 * j], (uint8_t)(layout(row + 4 * j + 3) + 0x18)) << j;
    }
    EXPECT_EQ(dp_peek(0x0D), 0);
  }
  // Map 1, the view at cell (0, 0) on the flat map, window x offset 8 and
  // range $14: the copies at x 3 and 8 are in view, x 12 and 20 are not, and
  // x 250 is in view across the map's seam (250 + 8 = 2 modulo 256).
  ASSERT_TRUE(values_run(0xB5EF, [&] {
    g_state.A &= 0xFF;
    g_con.wram[0x1701] = 1;
    g_con.wram[0x1706] = 0;
    g_con.wram[0x1707] = 0;
    dp_poke(0xAD, 0x10);
    for (int k = 0; k < 0x50; ++k) g_con.wram[0x0480 + k] = 0xEE;
  }));
  EXPECT_EQ(dp_peek(0x0B), 5);
  for (int k = 0; k < 5; ++k) {
    bool drawn = g_con.wram[0x0482 + 16 * k] != 0xEE;
    EXPECT_EQ(drawn, k < 2 || k == 4) << k;
  }
}

// Guest instructions translated into an entry: its own code plus the copy of
// the marker tail (36 instructions, $B4B7-$B4F4) that it jumps to.
TEST(SceneUnit, TranslatedInstructionCounts) {
  std::string src = read_text(std::string(RECOMP_TITLE_GEN_DIR) + "/bank15_scene.cpp");
  struct Case {
    const char* entry;
    size_t own, tail;
  };
  for (const Case& c : {Case{"B70F", 130, 36}, Case{"B8DD", 115, 36}}) {
    SCOPED_TRACE(c.entry);
    size_t at_fn = src.find(std::string("\nint bank_15_") + c.entry + "_M1X0(CpuState* cpu) {");
    ASSERT_NE(at_fn, std::string::npos);
    std::string fn = src.substr(at_fn, src.find("\n}\n", at_fn) - at_fn);
    size_t steps = 0, tail = 0;
    for (size_t p = fn.find("RC_BEGIN(0x"); p != std::string::npos; p = fn.find("RC_BEGIN(0x", p + 1)) {
      steps++;
      unsigned pc = std::stoul(fn.substr(p + 11, 4), nullptr, 16);
      if (pc >= 0xB4B7 && pc <= 0xB4F4) tail++;
    }
    EXPECT_EQ(steps, c.own + c.tail);
    EXPECT_EQ(tail, c.tail);
  }
}

// The ninth X bit of the builders' figures: records 1 and 3 of every frame of
// the fixture's FigureLayoutTable have the x offset $F0, records 0 and 2 the
// offset 8 ($B3DC's own frames: 8 and 0). At the own-mode point x = $70 the odd records carry past 255 and
// get their high-table bit through $15:B3AF; placed at the flat map's rx = 1
// (x = $F0, bit 8 set in dp $0D) the even records keep bit 8 and get it, the
// odd ones carry to bit 9 and do not.
TEST(SceneValues, NinthXBit) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    uint16_t entry;
    std::function<void()> set;
    std::vector<std::pair<uint16_t, uint8_t>> high;  // high-table bytes after the run
  };
  auto own = [](uint16_t mode_addr, uint8_t mode) {
    return [=] {
      g_state.A &= 0xFF;
      for (int k = 0x0500; k < 0x0520; ++k) g_con.wram[k] = 0;
      g_con.wram[0x1701] = 0;
      g_con.wram[0x1704] = mode;
      g_con.wram[0x1705] = 0;
      g_con.wram[mode_addr] = 1;
      g_con.wram[0x171B] = 0;  // $B70F draws only on its own map, also in its own mode
      g_con.wram[0x1287] = 0;
      for (uint8_t d : {0xB5, 0xB6, 0xB7, 0xB8, 0xB9}) dp_poke(d, 0);
      dp_poke(0x7A, 0x04);
      dp_poke(0xC8, 1);
    };
  };
  std::vector<Case> cases = {
      {"$B4F9 own mode", 0xB4F9, own(0x1712, 2), {{0x0511, 0x10}, {0x0512, 0x01}}},
      {"$B70F own mode", 0xB70F, own(0x1718, 3), {{0x0518, 0x44}}},
      {"$B8DD own mode", 0xB8DD, own(0x171C, 4), {{0x0516, 0x00}, {0x0517, 0x11}}},
      {"$B9CC own mode", 0xB9CC, own(0x1720, 5), {{0x0515, 0x40}, {0x0516, 0x04}}},
      {"$B66F own mode", 0xB66F, own(0x1728, 7), {{0x0518, 0x44}}},
      {"$B66F placed at x $F0", 0xB66F,
       [] {
         g_state.A &= 0xFF;
         for (int k = 0x0500; k < 0x0520; ++k) g_con.wram[k] = 0;
         g_con.wram[0x1728] = 1;
         g_con.wram[0x1701] = 0;
         g_con.wram[0x1704] = 0;
         g_con.wram[0x1706] = 10;
         g_con.wram[0x1707] = 10;
         g_con.wram[0x1729] = 3;  // rx = 1: x = $F0 with bit 8 set
         g_con.wram[0x172A] = 9;
         dp_poke(0xAD, 0x10);
         dp_poke(0x5A, 0);
         dp_poke(0x5C, 0);
       },
       {{0x0518, 0x11}}},
      // $B3DC at the screen point x = $FC: its frames' odd records (x offset
      // 8) carry past 255.
      {"$B3DC at x $FC", 0xB3DC,
       [] {
         g_state.A &= 0xFF;
         for (int k = 0x0500; k < 0x0520; ++k) g_con.wram[k] = 0;
         g_con.wram[0x170F] = 2;
         g_con.wram[0x1710] = 0xFC;
         g_con.wram[0x1711] = 0x40;
         g_con.wram[0x1705] = 0;
       },
       {{0x0519, 0x44}}},
      // $B5EF on map 1: copy 0 at x $90 and copy 1 at x $E0 carry with the
      // odd records, copy 4 at x 0 does not.
      {"$B5EF copies", 0xB5EF,
       [] {
         g_state.A &= 0xFF;
         for (int k = 0x0500; k < 0x0520; ++k) g_con.wram[k] = 0;
         g_con.wram[0x1701] = 1;
         g_con.wram[0x1706] = 0;
         g_con.wram[0x1707] = 0;
         dp_poke(0xAD, 0x10);
         dp_poke(0x5A, 0);
         dp_poke(0x5C, 0);
       },
       {{0x0518, 0x44}, {0x0519, 0x44}, {0x051C, 0x00}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(values_run(c.entry, c.set));
    for (const auto& h : c.high) EXPECT_EQ(g_con.wram[h.first], h.second) << std::hex << h.first;
  }
}

// A routine that overwrote its own return address before its RTL (call kind
// 3, the same S, another target) goes on at the new target: $15:C23D whose
// return is changed after its prologue to $15:C881 continues in that
// routine's compiled entry, which returns through the frame above; the floor
// with the return changed beforehand does the same.
TEST(SceneUnit, OverwrittenReturnAddress) {
  ASSERT_TRUE(select_module("main"));
  struct Run {
    CpuState end;
    std::vector<uint8_t> wram;
    std::vector<uint32_t> compiled;
  };
  auto one = [&](bool compiled) {
    console_reset(rom());
    field_state(Field{0x00, 0x0600, 0x00, 3});
    g_con.wram[0x1703] = 2;
    // The frame above: a JSL from $00:FEFC, returning to $00:FF00.
    g_con.wram[0x1FE0] = 0x00;
    g_con.wram[0x1FDF] = 0xFE;
    g_con.wram[0x1FDE] = 0xFF;
    g_state.S = 0x1FDD;
    uint16_t slot = (uint16_t)(g_state.S - 3);
    if (compiled)  // after the prologue has read the expected target
      edit_once_at(0x15C23D, [slot] {
        g_con.wram[slot + 1] = 0x80;
        g_con.wram[slot + 2] = 0xC8;
        g_con.wram[slot + 3] = 0x15;
      });
    uint16_t s0 = g_state.S;
    if (compiled) {
      run_call(0x15C23D, true);
    } else {
      // The same JSL frame, already holding the changed return.
      g_state.insn_master = g_state.master;
      for (uint8_t v : {0x15, 0xC8, 0x80}) {
        paced_write8(&g_state, 0, g_state.S, v);
        g_state.S--;
      }
      g_state.PB = 0x15;
      floor_run(0x15C23D, (uint16_t)(s0 + 3), 100000);
    }
    set_step_hook(nullptr);
    return Run{g_state, std::vector<uint8_t>(g_con.wram, g_con.wram + 0x2000), g_con.compiled_pcs};
  };
  Run a = one(true);
  Run b = one(false);
  EXPECT_EQ(a.end.S, 0x1FE0);
  EXPECT_EQ(b.end.S, 0x1FE0);
  EXPECT_EQ(a.end.X, 0x0080);  // $15:C881 ran: X = 64 x $1703
  EXPECT_EQ(a.end.X, b.end.X);
  EXPECT_EQ(a.end.A, b.end.A);
  EXPECT_EQ(a.end.cycles, b.end.cycles);
  EXPECT_EQ(a.end.master, b.end.master);
  for (size_t k = 0; k < 0x1FD0; ++k) ASSERT_EQ(a.wram[k], b.wram[k]) << std::hex << k;
  EXPECT_NE(std::find(a.compiled.begin(), a.compiled.end(), 0x15C88Eu), a.compiled.end())
      << "$15:C881 ran in its compiled entry";
}

// A JSL made while M = 0 runs its callee through the floor, not through the
// callee's M1X0 entry: the field state switches M off just before $15:C891's
// JSL $15:C881 and back on after it, in both runs at the same boundaries.
// The callee comes back with M = 0, not in the mode the site was built for,
// so the site hands the rest over at its return address.
namespace {
void m_off_around_jsl(uint32_t pc, uint64_t) {
  if (pc == 0x15C898) g_state.m = 0;
  if (pc == 0x15C89C) g_state.m = 1;
}
}  // namespace

TEST(SceneUnit, JslWithMOffRunsTheCalleeInTheFloor) {
  ASSERT_TRUE(select_module("main"));
  auto set = [] {
    dp_poke(0xCC, 1);
    g_con.wram[0x1703] = 1;
    set_step_hook(m_off_around_jsl);
  };
  Field f{0x7E, 0x0600, 0x00, 9};
  Trace a = run(f, at(0xC891), true, CallKind::Jsl, set);
  Trace b = run(f, at(0xC891), false, CallKind::Jsl, set);
  set_step_hook(nullptr);
  ASSERT_TRUE(same_runs(a, b));
  auto ran = [&](uint32_t pc) { return std::count(a.compiled_pcs.begin(), a.compiled_pcs.end(), pc); };
  EXPECT_EQ(ran(0x15C898), 1);  // the JSL site, compiled
  EXPECT_EQ(ran(0x15C881), 0);  // the callee, in the floor
  EXPECT_EQ(ran(0x15C89C), 0);  // and on after it in the floor
  EXPECT_EQ(a.handovers, (std::vector<uint32_t>{0x15C89C}));
}

namespace {

// The four map sprite builders that end in the marker tail: entry, the
// group of their thing and their marker slot.
struct MarkerBuilder {
  uint16_t entry, group;
  int slot;
};
const MarkerBuilder kMarkerBuilders[] = {
    {0xB4F9, 0x1712, 0}, {0xB70F, 0x1718, 1}, {0xB8DD, 0x171C, 2}, {0xB9CC, 0x1720, 3}};

// The field state of one marker run: the builder's thing present at cell
// (x, y) of the view, nothing else on the map.
void place_marker_thing(const MarkerBuilder& b, uint8_t view, uint8_t x, uint8_t y) {
  g_state.A &= 0xFF;
  g_con.wram[0x1701] = 0;
  g_con.wram[0x1704] = 0;
  g_con.wram[0x1706] = 0;
  g_con.wram[0x1707] = 0;
  dp_poke(0xAD, view);
  dp_poke(0x5A, 0);
  dp_poke(0x5C, 0);
  g_con.wram[0x06D0] = 0;  // $B70F: no map-change layout
  g_con.wram[b.group] = 1;
  g_con.wram[b.group + 1] = x;
  g_con.wram[b.group + 2] = y;
  if (b.entry != 0xB4F9) g_con.wram[b.group + 3] = 0;  // $B4F9's group has no map byte
}

}  // namespace

// The marker tail's tiles and attributes for the four builders that jump to
// it (slots 0-3), placed at the perspective views' centre column: tile
// $30 + 2 x slot at view level $20, one more at $30; the x byte is the
// placed column - 4 and the y byte the screen line - 5.
TEST(SceneValues, MarkerTiles) {
  ASSERT_TRUE(select_module("main"));
  for (const MarkerBuilder& b : kMarkerBuilders) {
    for (uint8_t view : {0x20, 0x30}) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << b.entry << " view $" << int(view));
      // The thing's cell: distance 0 from the centre column.
      ASSERT_TRUE(values_run(b.entry, [&] { place_marker_thing(b, view, view == 0x20 ? 3 : 0x10, 2); }));
      uint16_t e = (uint16_t)(0x04F0 + 4 * b.slot);
      EXPECT_EQ(dp_peek(0xD7), 1);
      EXPECT_EQ(g_con.wram[e], (uint8_t)(dp_peek(0x0C) - 4));
      EXPECT_EQ(g_con.wram[e + 1], (uint8_t)(dp_peek(0x0E) - 5));
      EXPECT_EQ(g_con.wram[e + 2], 0x30 + 2 * b.slot + (view == 0x30));
      EXPECT_EQ(g_con.wram[e + 3], 0x30 + 2 * b.slot);  // the fixture's MarkerAttributeTable
      EXPECT_EQ(g_state.X & 0xFF, b.slot);
      EXPECT_EQ(g_state.Y & 0xFF, 4 * b.slot);
    }
  }
}

// The marker tail's borrow: a thing placed within four columns of the
// screen's left edge (dp $0C < 4 after the placement) gets the y byte $F8
// (off screen) and keeps its x byte; further right the x byte is the column
// - 4. Every cell inside the perspective windows (x and y $00-$11), both
// views, each a lockstep run of each of the four builders.
TEST(SceneValues, MarkerTailAtTheLeftEdge) {
  ASSERT_TRUE(select_module("main"));
  for (const MarkerBuilder& b : kMarkerBuilders) {
    int borrows = 0, placed = 0;
    for (uint8_t view : {0x20, 0x30})
      for (uint8_t x = 0; x < 0x12; ++x)
        for (uint8_t y = 0; y < 0x12; ++y) {
          SCOPED_TRACE(testing::Message() << "$" << std::hex << b.entry << " view $" << int(view) << " cell " << int(x)
                                          << "," << int(y));
          uint16_t e = (uint16_t)(0x04F0 + 4 * b.slot);
          uint8_t x_before = 0;
          ASSERT_TRUE(values_run(b.entry, [&] {
            place_marker_thing(b, view, x, y);
            x_before = g_con.wram[e];
          }));
          if (!dp_peek(0xD7)) continue;
          placed++;
          if (dp_peek(0x0C) < 4) {
            borrows++;
            EXPECT_EQ(g_con.wram[e], x_before);
            EXPECT_EQ(g_con.wram[e + 1], 0xF8);
          } else {
            EXPECT_EQ(g_con.wram[e], (uint8_t)(dp_peek(0x0C) - 4));
            EXPECT_EQ(g_con.wram[e + 1], (uint8_t)(dp_peek(0x0E) - 5));
          }
          EXPECT_EQ(g_con.wram[e + 2], 0x30 + 2 * b.slot + (view == 0x30));
        }
    EXPECT_GT(borrows, 0) << std::hex << b.entry;
    EXPECT_GT(placed, borrows) << std::hex << b.entry;
  }
}

// A callee that returns through its caller's frame: the placement step
// called from $15:B3DC drops its own return address and the builder's saved
// DB before its RTL (the field state does it at that boundary, in both runs),
// so the RTL goes straight back to the builder's caller. The step's entry
// reports SKIP_1 to the builder's JSL site, and the builder returns 0 at once
// without running the instructions after the JSL.
TEST(SceneUnit, SkipOneAtAJslSite) {
  ASSERT_TRUE(select_module("main"));
  auto set = [] {
    g_state.A &= 0xFF;
    g_con.wram[0x170F] = 1;
    g_con.wram[0x1701] = 0;
    g_con.wram[0x1704] = 0;
    dp_poke(0xAD, 0x10);
    edit_once_at(0x15BFA7, [] { g_state.S = (uint16_t)(g_state.S + 4); });
  };
  Field f{0x00, 0x0600, 0x00, 11};
  Trace a = run(f, at(0xB3DC), true, CallKind::Jsl, set);
  Trace b = run(f, at(0xB3DC), false, CallKind::Jsl, set);
  set_step_hook(nullptr);
  ASSERT_TRUE(same_runs(a, b));
  EXPECT_TRUE(a.handovers.empty());
  EXPECT_EQ(a.compiled_pcs.back(), 0x15BFA7u);  // nothing of $B3DC ran after its JSL
  EXPECT_EQ(std::count(a.compiled_pcs.begin(), a.compiled_pcs.end(), 0x15B40Du), 0);
  EXPECT_EQ(a.end.PB, 0x00);
  EXPECT_EQ(a.end.DB, 0x15);
}

// The perspective view's edges: with a distance of 2 half cells and the
// scales of lines 200-203 (rows 20-23 of the fixture), the offset from the
// centre column $78 is $78 or $79 on the left and $87 or $88 on the right.
TEST(SceneValues, PlacementEdgesOfThePerspectiveLine) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t x, y;  // map cell (view at 0, 0; x offset $10, y offset 8)
    uint8_t placed, column;
  };
  // rx = x + $10: 18 is two half cells left of K = $26, 20 two right of it.
  const Case cases[] = {{2, 12, 1, 0x00}, {2, 13, 0, 0}, {4, 14, 1, 0xFF}, {4, 15, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << int(c.y + 8));
    ASSERT_TRUE(values_run(0xBE47, [&] {
      g_state.A &= 0xFF;
      dp_poke(0xAD, 0x20);
      dp_poke(0x0C, c.x);
      dp_poke(0x0E, c.y);
      dp_poke(0x5A, 0);
      dp_poke(0x5C, 0);
      g_con.wram[0x1706] = 0;
      g_con.wram[0x1707] = 0;
    }));
    EXPECT_EQ(dp_peek(0xD7), c.placed);
    EXPECT_EQ(dp_peek(0x0A), c.x == 2 ? 1 : 0);
    if (c.placed) EXPECT_EQ(dp_peek(0x0C), c.column);
    EXPECT_EQ(dp_peek(0x0E), 200 + c.y + 8 - 20);
  }
}

// STA $0490,Y with DB = $15 and Y = $1B70 addresses $15:2000 and hands over
// before anything is written (the field state puts Y there just before the
// builder's first store, in both runs).
TEST(SceneUnit, IndexedStoreIntoTheWindowHandsOver) {
  ASSERT_TRUE(select_module("main"));
  // The moved Y sends the builder's later stores from $1F70 upward, over
  // the stack, which the game never does: this run keeps the field's
  // interrupts off.
  auto set = [] {
    g_con.beam.on = false;
    g_state.i = 1;
    g_state.A &= 0xFF;
    g_con.wram[0x170F] = 2;
    edit_once_at(0x15B45F, [] { g_state.Y = 0x1B70; });
  };
  Field f{0x00, 0x0600, 0x00, 12};
  Trace a = run(f, at(0xB3DC), true, CallKind::Jsl, set);
  Trace b = run(f, at(0xB3DC), false, CallKind::Jsl, set);
  set_step_hook(nullptr);
  ASSERT_TRUE(same_runs(a, b));
  // The builder's own hand-over; later ones are $15:B3AF's, entered by the
  // floor's JSLs with the moved Y.
  ASSERT_FALSE(a.handovers.empty());
  EXPECT_EQ(a.handovers.front(), at(0xB45F));
  // The store itself is the floor's: the first access at $15:2000 comes after
  // the hand-over, from the floor's run of the rest of the builder.
  EXPECT_TRUE(std::none_of(a.compiled_pcs.begin(), a.compiled_pcs.end(),
                           [](uint32_t pc) { return pc == 0x15B45F; }));
}
