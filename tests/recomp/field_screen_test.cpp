// The field code of bank 0, $00:8302-$883F (screen set-up, map load, map
// entries, display sequences), recompiled from the synthetic title image with
// the title's configuration: every entry in lockstep with the interpreter
// floor over the field code's calling states, the hand-overs at the first
// register access, the records without entries, the frame's edge cases and
// the routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace lockstep::sound {
int bank_00_85EF(CpuState* cpu);
}  // namespace lockstep::sound

namespace {

const std::vector<uint8_t>& rom() {
  static const std::vector<uint8_t> r = read_image(RECOMP_TITLE_ROM);
  return r;
}

uint16_t dp_addr(uint8_t n) { return (uint16_t)(g_state.D + n); }
void dp_poke(uint8_t n, uint8_t v) { g_con.wram[dp_addr(n)] = v; }

// The field code's calling state: M = 1, X = 0, its D and DB, the stack in
// the sound driver's page, work RAM drawn from the seed with the field
// variables inside their ranges and one character record in use.
void field_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 7);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 8); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  dp_poke(0xAD, (uint8_t)(0x10 + r() % 4));
  dp_poke(0xD3, (r() % 4) ? 0 : 1);
  dp_poke(0xC8, (r() % 4) ? 0 : 1);
  dp_poke(0xCC, 0);
  dp_poke(0xD4, 0);
  dp_poke(0x4E, 0x30);
  dp_poke(0x4F, 0x00);
  static const uint8_t rows[] = {0x39, 0x3A, 0x76, 0x77, 0x78, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xF9, 0x10};
  dp_poke(0x93, rows[r() % 12]);
}

uint32_t at(uint16_t a) { return a; }

// The callers' state of each entry: the world-map entry sequences run with
// the map kind they enter (their whole-screen upload decodes that world
// map's rows by the row mask they chose).
FieldRun screen_runner() {
  return [](const Field& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at, uint64_t handover_at) {
    return run_field(rom(), field_state, f, target, compiled, kind,
                     [target] {
                       if (target == 0x8502) g_con.wram[0x1700] = 0;
                       if (target == 0x853C) g_con.wram[0x1700] = 1;
                       if (target == 0x8574) g_con.wram[0x1700] = 2;
                     },
                     yield_at, handover_at);
  };
}

std::vector<uint32_t> unit_entries() {
  std::vector<uint32_t> out;
  for (const expected::Routine& r : expected::load("bank00_screen"))
    if (!r.modes.empty()) out.push_back(r.address);
  return out;
}

Trace run(const Field& f, uint32_t target, bool compiled, CallKind kind = CallKind::Jsr,
          const std::function<void()>& extra = {}, uint64_t yield_at = 0, uint64_t handover_at = 0) {
  return run_field(rom(), field_state, f, target, compiled, kind, extra, yield_at, handover_at);
}

// The hand-overs in this unit's code (its callees of the shared routines
// make their own).
std::vector<uint32_t> bank0_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if (pc >= 0x8302 && pc <= 0x883F) out.push_back(pc);
  return out;
}

const Boundary* boundary_at(const Trace& t, uint32_t pc) {
  for (const Boundary& b : t.boundaries)
    if (b.pc == pc) return &b;
  return nullptr;
}

}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with the
// field code's DB $00 and DB $7E (register writers then fully native), D
// $0600 and $0601, the accumulator's high byte 0 and not 0.
TEST(FieldScreenUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  // The screen set-up hands its B to $15:C1F9, whose colour-set loop never
  // meets Y = 0 with a high byte in Y: the guest runs on for ever, in the
  // floor as well.
  expect_entries_in_lockstep(unit_entries(), {CallKind::Jsr, CallKind::JsrDispatch},
                             screen_runner(),
                             [](uint32_t target, uint8_t b) { return (target == 0x8452 || target == 0x83A4) && b; });
}

// A yield forced at every deadline test and a hand-over forced at every guard
// step of one pass (the first 96 of each entry, then 12 spread over the rest,
// with DB = $7E so that every routine runs natively): the floor finishes each
// exactly.
TEST(FieldScreenUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(unit_entries(), CallKind::Jsr, screen_runner(),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); });
}

// With the field code's DB = $00 the unit's routines hand over exactly at the
// first register access of their own code; every other entry reaches its RTS
// with no hand-over in bank 0.
TEST(FieldScreenUnit, RegisterWritersHandOverWhereTheyWrite) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint16_t entry;
    std::function<void()> set;
    std::vector<uint32_t> handovers;
  };
  auto none = [] {};
  // The floor's JSR and JSL into compiled entries enter them: $8452 and the
  // copy in $83A4 meet $834E's hand-over first, then their own.
  std::vector<Case> cases = {
      {0x834E, none, {0x8350}},
      {0x85EF, none, {0x85F1}},
      {0x8452, none, {0x8350, 0x8457}},
      {0x83A4, [] { g_con.wram[0x1701] = 0; g_con.wram[0x1702] = 3; }, {0x8350, 0x8350, 0x8457}},
      {0x85AB, none, {0x85BD}},
      {0x8502, none, {0x8350, 0x85BD}},
      {0x853C, none, {0x8350, 0x85BD}},
      {0x8574, none, {0x8350, 0x85BD}},
      {0x85FA, none, {0x85F1, 0x85FD, 0x85F1}},
      {0x87F3, [] { g_con.wram[0x1700] = 0; }, {0x87FC}},
      {0x87F3, [] { g_con.wram[0x1700] = 3; }, {0x8807}},
      {0x87EA, none, {0x85F1}},
      // $1704 = $F4 with B = $9C: $00:830C + $9CF4 is $01:2000, in the window.
      {0x8302, [] { g_con.wram[0x1704] = 0xF4; g_state.A = 0x9C00; }, {0x8306}},
      {0x8302, [] { g_con.wram[0x1704] = 0x03; g_state.A = 0x0100; }, {}},
  };
  std::vector<uint32_t> writers;
  for (const Case& c : cases) {
    writers.push_back(at(c.entry));
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Field f{0x00, 0x0600, 0x00, c.entry};
    Trace a = run(f, at(c.entry), true, CallKind::Jsr, c.set);
    Trace b = run(f, at(c.entry), false, CallKind::Jsr, c.set);
    ASSERT_TRUE(same_runs(a, b));
    EXPECT_EQ(bank0_handovers(a), c.handovers);
  }
  for (uint32_t target : unit_entries()) {
    if (std::find(writers.begin(), writers.end(), target) != writers.end()) continue;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Field f{0x00, 0x0600, 0x00, target};
    Trace a = run(f, target, true);
    Trace b = run(f, target, false);
    ASSERT_TRUE(same_runs(a, b));
    EXPECT_TRUE(bank0_handovers(a).empty());
  }
}

// The records without entries: found, with no slot filled, and the floor
// runs the code there; the map load's entry holds a copy of the screen
// set-up and calls no entry for it.
TEST(FieldScreenUnit, RecordsWithoutEntriesAndTheRunOnCopy) {
  ASSERT_TRUE(select_module("main"));
  const lockstep::ProgramModule* m = current_module();
  for (uint32_t a : {0x000204u, 0x0081F4u, 0x0086CBu, 0x0086F8u, 0x008739u}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << a);
    const lockstep::CompiledEntryRecord* rec = nullptr;
    for (uint32_t k = 0; k < m->entry_count; ++k)
      if (m->entries[k].address == a) rec = &m->entries[k];
    ASSERT_NE(rec, nullptr);
    for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(rec->entry[mode], nullptr);
  }
  for (uint16_t a : {0x81F4, 0x86CB, 0x86F8, 0x8739}) {
    Field f{0x00, 0x0600, 0x00, a};
    uint32_t counter = 0x3000u + (a == 0x81F4 ? 0x30 : a == 0x86CB ? 0x31 : a == 0x86F8 ? 0x32 : 0x33);
    console_reset(rom());
    field_state(f);
    uint8_t before = g_con.wram[counter];
    Trace t = run(f, a, true, CallKind::JsrDispatch);
    ASSERT_TRUE(t.finished);
    EXPECT_TRUE(t.compiled_pcs.empty());
    EXPECT_EQ(t.wram[counter], (uint8_t)(before + 1));
  }
  std::string src = read_text(std::string(RECOMP_TITLE_GEN_DIR) + "/bank00_screen.cpp");
  size_t start = src.find("\nint bank_00_83A4_M1X0(CpuState* cpu) {");
  ASSERT_NE(start, std::string::npos);
  std::string body = src.substr(start, src.find("\n}\n", start) - start);
  EXPECT_EQ(body.find("bank_00_8452_M1X0"), std::string::npos);
  EXPECT_NE(body.find("RC_BEGIN(0x8501)"), std::string::npos);
  // The source holds the entries in the configured order.
  size_t last = 0;
  for (uint16_t a : {0x8302, 0x834E, 0x8452, 0x85DB, 0x83A4, 0x85AB, 0x8502, 0x853C, 0x8574, 0x85EF, 0x8690,
                     0x85FA, 0x86C2, 0x87CF, 0x87EA, 0x87F3}) {
    char name[40];
    snprintf(name, sizeof name, "\nint bank_00_%04X_M1X0(CpuState* cpu) {", a);
    size_t p = src.find(name);
    ASSERT_NE(p, std::string::npos) << name;
    EXPECT_GT(p, last) << name;
    last = p;
  }
}

// The frame's edges on this unit's code: the forced blank's hand-over with
// the register state the floor takes over, the same store native with DB
// $7E, the index carrying into the bank at $8306, the direct-page cycle.
TEST(FieldScreenUnit, FrameEdges) {
  ASSERT_TRUE(select_module("main"));
  {
    Field f{0x00, 0x0600, 0x12, 5};
    Trace t = run(f, 0x85EF, true);
    ASSERT_EQ(bank0_handovers(t), std::vector<uint32_t>{0x85F1});
    const Boundary* b = boundary_at(t, 0x85F1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->A, 0x1280);
    EXPECT_EQ(b->n, 1);
    EXPECT_EQ(b->z, 0);
  }
  {
    Field f{0x7E, 0x0600, 0x00, 5};
    Trace t = run(f, 0x85EF, true);
    EXPECT_TRUE(t.handovers.empty());
    EXPECT_EQ(t.wram[0x2100], 0x80);
    EXPECT_EQ(t.wram[0x4200], 0x00);
  }
  // $1704 = 3: $00:830F with B = 0, $00:840F with B = 1 (B is not cleared).
  for (uint8_t b : {0x00, 0x01}) {
    Field f{0x00, 0x0600, b, 9};
    Trace t = run(f, 0x8302, true, CallKind::Jsr, [] { g_con.wram[0x1704] = 3; });
    ASSERT_TRUE(t.handovers.empty());
    uint32_t src = b ? 0x840F : 0x830F;
    EXPECT_EQ(t.end.X, (uint16_t)(b << 8 | 3));
    EXPECT_EQ(t.wram[0x06AC], rom()[src - 0x8000]);
    EXPECT_EQ(t.end.A & 0xFF, rom()[src - 0x8000]);
  }
  // D = $0601 costs one cycle and 6 master clocks more per direct-page
  // instruction: $8302 has one (STA $AC).
  {
    Trace a = run(Field{0x00, 0x0600, 0x00, 9}, 0x8302, true, CallKind::Jsr, [] { g_con.wram[0x1704] = 3; });
    Trace b = run(Field{0x00, 0x0601, 0x00, 9}, 0x8302, true, CallKind::Jsr, [] { g_con.wram[0x1704] = 3; });
    EXPECT_EQ(b.end.cycles - a.end.cycles, 1u);
    EXPECT_EQ(b.end.master - a.end.master, 6u);
  }
  // Direct-page guards on the display reset's first store (STZ $7A at $835D)
  // and the wrap rule on the map load's 16-bit LDX $18 at $83C2: D + $7A =
  // $2000 hands over, $1FFF runs; the word at $FFFF hands over, at $FFFE runs.
  struct DpCase {
    uint16_t entry, d;
    uint32_t bail;  // the first hand-over; 0: none at the probed store or load
  };
  for (const DpCase& c : {DpCase{0x834E, 0x1F86, 0x835D}, DpCase{0x834E, 0x1F85, 0},
                          DpCase{0x83A4, 0xFFE7, 0x83C2}, DpCase{0x83A4, 0xFFE6, 0}}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " D=$" << c.d);
    Field f{0x7E, c.d, 0x00, 11};
    Trace a = run(f, c.entry, true);
    Trace b = run(f, c.entry, false);
    if (c.entry == 0x83A4) {
      // The map load runs on with D = $FFE7 or $FFE6, where the whole-screen
      // upload's row counter (dp $07) lies in ROM: the guest
      // never leaves it, in either run. Both stop at the instruction budget
      // and agree at every boundary up to there.
      ASSERT_FALSE(a.finished);
      ASSERT_FALSE(b.finished);
      // (A run's last entry may be its end marker rather than a boundary.)
      size_t n = std::min(a.boundaries.size(), b.boundaries.size());
      while (n && (a.boundaries[n - 1].pc == 0xFFFFFFFFu || b.boundaries[n - 1].pc == 0xFFFFFFFFu)) --n;
      ASSERT_GT(n, 100000u);
      for (size_t k = 0; k < n; ++k) ASSERT_TRUE(a.boundaries[k] == b.boundaries[k]) << "boundary " << k;
    } else {
      ASSERT_TRUE(same_runs(a, b));
    }
    std::vector<uint32_t> handovers = bank0_handovers(a);
    uint32_t probe = c.entry == 0x834E ? 0x835D : 0x83C2;
    EXPECT_EQ(std::find(handovers.begin(), handovers.end(), probe) != handovers.end(), c.bail != 0);
    if (c.bail) EXPECT_EQ(handovers[0], c.bail);
  }
  // The stack window at entry (its upper end lies below work RAM's mirror,
  // where a return address cannot be kept).
  for (uint16_t s : {0x1FFB, 0x1FFA}) {
    Field f{0x7E, 0x0600, 0x00, 3};
    // The JSR frame pushes two bytes: the entry sees S = s.
    auto set = [s] { g_state.S = (uint16_t)(s + 2); };
    Trace a = run(f, 0x86C2, true, CallKind::Jsr, set);
    Trace c = run(f, 0x86C2, false, CallKind::Jsr, set);
    ASSERT_TRUE(same_runs(a, c)) << s;
    bool inside = s == 0x1FFB;
    EXPECT_EQ(a.handovers == std::vector<uint32_t>{0x86C2}, inside) << s;
  }
}

// The routines' values on compiled code (DB = $7E: every instruction native).
TEST(FieldScreenValues, ResetTrampolinesRecordsAndSpriteStep) {
  ASSERT_TRUE(select_module("main"));
  Field f{0x7E, 0x0600, 0x00, 21};
  {
    uint16_t y0 = 0;
    Trace t = run(f, 0x834E, true, CallKind::Jsr, [&] { y0 = g_state.Y; });
    ASSERT_TRUE(t.finished);
    EXPECT_TRUE(t.handovers.empty());
    for (uint8_t n : {0x7A, 0x94, 0xC1, 0xC4, 0xC9, 0xCF, 0xD4, 0xDA, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED,
                      0xAB, 0x66, 0x67, 0x68, 0x69})
      EXPECT_EQ(t.wram[0x0600 + n], 0) << std::hex << int(n);
    for (uint8_t n = 0x50; n <= 0x57; ++n) EXPECT_EQ(t.wram[0x0600 + n], 1) << std::hex << int(n);
    EXPECT_EQ(t.wram[0x06AD], 0x10);
    EXPECT_EQ(t.wram[0x06FB], 0);
    EXPECT_EQ(t.wram[0x06FC], 0);
    EXPECT_EQ(t.end.Y, y0);
    EXPECT_EQ(t.end.i, 1);
    EXPECT_EQ(t.end.X, 0);
    EXPECT_EQ(t.end.A & 0xFF, 0x10);
  }
  {
    Trace t = run(f, 0x87CF, true);
    const uint8_t want[] = {0x5C, 0x85, 0x90, 0x00, 0x5C, 0x60, 0x92, 0x00};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0x0200 + k], want[k]) << k;
    EXPECT_EQ(t.end.X, 0x9260);
    EXPECT_EQ(t.end.A & 0xFF, 0x5C);
  }
  {
    Trace t = run(f, 0x85DB, true, CallKind::Jsr, [] {
      g_con.wram[0x1004] = 0xFF;
      g_con.wram[0x1044] = 0x40;
      g_con.wram[0x1005] = 0x5A;
    });
    EXPECT_EQ(t.wram[0x1004], 0xBF);
    EXPECT_EQ(t.wram[0x1044], 0x00);
    EXPECT_EQ(t.wram[0x1005], 0x5A);
    EXPECT_EQ(t.end.X, 0x0140);
    EXPECT_EQ(t.end.A, 0x0000);
  }
  struct Step {
    uint16_t x, y, x2, y2;
    uint8_t z;
  };
  for (const Step& s : {Step{0x01FC, 0x0010, 0x0200, 0x0014, 0}, Step{0xFFFE, 0xFFFC, 0x0002, 0x0000, 1}}) {
    for (uint8_t c : {0, 1}) {
      Trace t = run(f, 0x86C2, true, CallKind::Jsr, [&] {
        g_state.X = s.x;
        g_state.Y = s.y;
        g_state.c = c;
      });
      EXPECT_EQ(t.end.X, s.x2);
      EXPECT_EQ(t.end.Y, s.y2);
      EXPECT_EQ(t.end.z, s.z);
      EXPECT_EQ(t.end.c, c);
    }
  }
  {
    Trace t = run(f, 0x8690, true);
    EXPECT_EQ(t.wram[0x063C], 0x08);
    EXPECT_EQ(t.wram[0x063D] | t.wram[0x063E] << 8, 0xC000);
    EXPECT_EQ(t.wram[0x0645] | t.wram[0x0646] << 8, 0x2000);
    EXPECT_EQ(t.wram[0x0647] | t.wram[0x0648] << 8, 0x0000);
  }
}

namespace {

// Runs entry natively (DB = $7E: the register stores land in work RAM at
// $7E:21xx) after set, with the register bytes the cases look at preset to a
// sentinel; returns the compiled run after checking it against the floor.
Trace native_case(uint16_t entry, const std::function<void()>& set) {
  auto prepare = [&] {
    for (uint16_t r : {0x2105, 0x212D, 0x2130, 0x2131, 0x2132}) g_con.wram[r] = 0xA5;
    for (int k = 0; k < 0x40; ++k) g_con.wram[0x3000 + k] = 0;
    set();
  };
  Field f{0x7E, 0x0600, 0x00, entry};
  Trace a = run(f, entry, true, CallKind::Jsr, prepare);
  Trace b = run(f, entry, false, CallKind::Jsr, prepare);
  EXPECT_TRUE(same_runs(a, b));
  return a;
}

uint8_t calls(const Trace& t, uint8_t stub) { return t.wram[0x3000 + stub]; }
constexpr uint32_t kMapName = 0xB618;  // the map-name banner's entry



}  // namespace

// The screen set-up's map name, music and colour math by BattleFlag, dp $B1,
// the tint dp $81/$83 and the header's display flags.
TEST(FieldScreenValues, ScreenSetUpByFlagsAndTint) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t battle, script, tint, channels, flags;
    uint8_t name, music;            // calls of $B618, entries of the music routine $8B3F
    uint8_t ts, cgwsel, cgadsub, coldata;  // $A5: not written
  };
  const Case cases[] = {
      {0, 0, 0x00, 0x00, 0x01, 1, 1, 0x11, 0x02, 0x43, 0xA5},
      {1, 0, 0x00, 0x00, 0xFE, 0, 1, 0x11, 0x00, 0x00, 0xA5},
      {0, 1, 0x00, 0x00, 0x01, 0, 0, 0x11, 0x02, 0x43, 0xA5},
      {1, 1, 0x10, 0xE5, 0x01, 0, 0, 0x00, 0xA5, 0x83, 0xF0},
      {0, 0, 0x10, 0xE5, 0x00, 1, 1, 0x00, 0xA5, 0x83, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "battle " << int(c.battle) << " script " << int(c.script) << " tint "
                                    << int(c.tint) << " flags " << int(c.flags));
    Trace t = native_case(0x8452, [&] {
      dp_poke(0x85, c.battle);
      dp_poke(0xB1, c.script);
      dp_poke(0x81, c.tint);
      dp_poke(0x83, c.channels);
      g_con.wram[0x0FE4] = c.flags;
    });
    EXPECT_EQ(entered(t, kMapName), c.name);
    EXPECT_EQ(entered(t, 0x8B3F), c.music);
    EXPECT_EQ(t.wram[0x0685], 0);  // BattleFlag
    EXPECT_EQ(t.wram[0x06D1], 0);
    EXPECT_EQ(t.wram[0x212C], 0x17);
    EXPECT_EQ(t.wram[0x2105], 0x09);
    EXPECT_EQ(t.wram[0x212D], c.ts);
    EXPECT_EQ(t.wram[0x2130], c.cgwsel);
    EXPECT_EQ(t.wram[0x2131], c.cgadsub);
    EXPECT_EQ(t.wram[0x2132], c.coldata);
  }
}

// The map load: the record of map 511 ($1701 not 0, $1702 = $FF) at
// $15:B677 with byte 12 of the next at $15:B690; a graphics set whose parts
// index carries into bank $15; one whose property index reaches the I/O
// window hands over at that read.
TEST(FieldScreenValues, MapLoadRecordsAndIndexes) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = native_case(0x83A4, [] {
      g_con.wram[0x1701] = 0x40;
      g_con.wram[0x1702] = 0xFF;
    });
    for (int k = 0; k < 13; ++k) {
      EXPECT_TRUE(read_of(t, 0x15B677 + k)) << k;
      EXPECT_EQ(t.wram[0x0FDB + k], rom()[0x15 * 0x8000 + 0x3677 + k]) << k;
    }
    EXPECT_TRUE(read_of(t, 0x15B690));
    EXPECT_EQ(t.wram[0x0711], (uint8_t)(rom()[0x15 * 0x8000 + 0x3690] - rom()[0x15 * 0x8000 + 0x3683]));
    EXPECT_EQ(t.wram[0x06F9], t.wram[0x0FDC]);
    EXPECT_EQ(t.wram[0x06AC], 0);
    EXPECT_EQ(t.end.DB, 0x00);
  }
  // The header's graphics set, as the ROM record would have given it, put in
  // place before the parts copy: $19 gives X = $6400, so $14:9E00 + X is
  // $15:0200, the work RAM below bank $15's ROM.
  {
    uint8_t low[0x400];
    Field f{0x7E, 0x0600, 0x00, 0x83A4};
    auto set = [] { edit_once_at(0x8428, [] { g_con.wram[0x0FDD] = 0x19; }); };
    console_reset(rom());
    field_state(f);
    memcpy(low, g_con.wram + 0x0200, sizeof low);
    Trace t = run(f, 0x83A4, true, CallKind::Jsr, set);
    set_step_hook(nullptr);
    EXPECT_TRUE(read_of(t, 0x150200));
    EXPECT_TRUE(read_of(t, 0x1505FF));
    // No hand-over in the copy (DB is $00 again after it, so the screen
    // set-up's copy hands over at its register stores).
    for (uint32_t pc : bank0_handovers(t)) EXPECT_FALSE(pc >= 0x8428 && pc <= 0x8448) << std::hex << pc;
    EXPECT_EQ(t.wram[0x14800], low[0]);
    EXPECT_EQ(t.wram[0x14BFF], low[0x3FF]);
  }
  // $92: the property copy reads $14:8E00 + $9200 = $15:2000.
  {
    Field f{0x00, 0x0600, 0x00, 0x83A4};
    auto set = [] { edit_once_at(0x840E, [] { g_con.wram[0x0FDD] = 0x92; }); };
    Trace a = run(f, 0x83A4, true, CallKind::Jsr, set);
    Trace b = run(f, 0x83A4, false, CallKind::Jsr, set);
    set_step_hook(nullptr);
    EXPECT_TRUE(same_runs(a, b));
    std::vector<uint32_t> handovers = bank0_handovers(a);
    ASSERT_GE(handovers.size(), 2u);
    EXPECT_EQ(handovers[1], 0x841Au);
  }
}

// Returning to the field display by map kind and display flags; the next
// record in use when the selected one is empty.
TEST(FieldScreenValues, ReturnToTheFieldDisplay) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t kind, flags;
    uint8_t bgmode, cgwsel, cgadsub, world, figure, objects;
  };
  const Case cases[] = {
      {0, 0x01, 0x07, 0xA5, 0xA5, 1, 0, 0},
      {3, 0x01, 0x09, 0x03, 0x43, 0, 1, 1},
      {3, 0xFE, 0x09, 0xA5, 0xA5, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " flags " << int(c.flags));
    Trace t = native_case(0x87F3, [&] {
      g_con.wram[0x1700] = c.kind;
      g_con.wram[0x0FE4] = c.flags;
    });
    EXPECT_EQ(t.wram[0x2105], c.bgmode);
    EXPECT_EQ(t.wram[0x2130], c.cgwsel);
    EXPECT_EQ(t.wram[0x2131], c.cgadsub);
    EXPECT_EQ(entered(t, 0x9574), c.world);
    EXPECT_EQ(entered(t, 0x9584), c.figure);
    EXPECT_EQ(entered(t, 0xBE67), (uint32_t)c.objects);
    EXPECT_EQ(t.wram[0x4200], 0x81);
    EXPECT_EQ(t.end.i, 0);
  }
  for (uint8_t used : {0x00, 0x01}) {
    Trace t = native_case(0x87F3, [&] {
      g_con.wram[0x1703] = 4;
      g_con.wram[0x1100] = used;
      g_con.wram[0x1000] = 1;
      dp_poke(0xCC, 0);
    });
    EXPECT_EQ(t.wram[0x1703], used ? 4 : 0);
    EXPECT_EQ(t.wram[0x06CC], used ? 0 : 1);
  }
}

// The alias wrapper: with X = 1 it runs the routine through the floor, with
// M = 1, X = 0 through its compiled entry; either way it returns 0 after the
// guest's RTS.
TEST(FieldScreenUnit, AliasWrapperByMode) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t x : {0, 1}) {
    SCOPED_TRACE(int(x));
    console_reset(rom());
    field_state(Field{0x7E, 0x0600, 0x00, 4});
    g_state.x = x;
    if (x) g_state.X &= 0xFF, g_state.Y &= 0xFF;
    uint16_t s = enter_as_jsr_from_bank0();
    EXPECT_EQ(lockstep::sound::bank_00_85EF(&g_state), 0);
    EXPECT_EQ(g_state.S, s);
    EXPECT_EQ(g_con.wram[0x2100], 0x80);
    EXPECT_EQ(g_con.compiled_pcs.empty(), x == 1);
  }
}

