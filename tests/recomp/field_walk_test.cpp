// The position step and the walking step on ordinary maps ($00:A653, $A723),
// the seven walking checks of $00:A822-$A942 and the walking step on world
// maps with its cell-ahead test ($00:A966, $AA5F), recompiled from the
// synthetic title image: every entry in lockstep with the interpreter floor,
// forced yields and hand-overs, no hand-over in their own code, and the
// routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace lockstep::sound {
int bank_00_A723(CpuState* cpu);
}  // namespace lockstep::sound

namespace {

constexpr uint32_t kObjects = 0x14C00;  // $7F:4C00, the FieldObjectMap

// The units' entries but the two zooms (192 and 224 frames, a million
// instructions a run: their own sweeps in field_transitions_test.cpp).
std::vector<uint32_t> walk_entries() {
  std::vector<uint32_t> out;
  for (uint32_t a : unit_entries("bank00_transitions"))
    if (a != 0xA247 && a != 0xA2D1) out.push_back(a);
  for (uint32_t a : unit_entries("bank00_walk_windows")) out.push_back(a);
  return out;
}

void dp_poke(uint8_t n, uint8_t v) { field_dp(n) = v; }
uint8_t dp_of(const Trace& t, uint8_t n) { return t.wram[(uint16_t)(t.end.D + n)]; }

// The walking step's calling state: the field code's common state, a step
// permission, direction bits, the step direction and speed, the scroll, the
// position inside the map, the neighbour block's property bytes and the
// FieldObjectMap with a few objects.
void walk_state(const Field& f) {
  std::mt19937 r(f.seed * 2246822519u + 29);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 8); });
  use_field_handlers();  // the frame waits end in the field code's own NMI handler
  dp_poke(0xD5, (r() % 4) ? 1 : 0);
  dp_poke(0x03, (uint8_t)(r() & 0x0F));
  dp_poke(0x05, (uint8_t)(r() & 0x0F));
  dp_poke(0xAB, (uint8_t)(r() % 6));
  dp_poke(0xAC, (uint8_t)(r() % 4));
  dp_poke(0xB1, (r() % 3) ? 0 : 1);
  dp_poke(0xE0, (r() % 4) ? 0 : 1);
  dp_poke(0xCF, (r() % 4) ? 0 : 1);
  dp_poke(0xEA, (uint8_t)(r() % 3));
  dp_poke(0xD2, (uint8_t)(r() % 4));
  dp_poke(0x0A, (uint8_t)(4 + r() % 4));
  for (uint8_t n = 0xA1; n <= 0xAA; n += 2) dp_poke(n, (uint8_t)(r() % 8));
  g_con.wram[0x0709] = (uint8_t)(1 + r() % 4);
  g_con.wram[0x1706] = (uint8_t)(r() % 34);  // 32 and 33: off the map's edge
  g_con.wram[0x1707] = (uint8_t)(r() % 34);
  g_con.wram[0x06FA] = (uint8_t)(r() % 3);
  g_con.wram[0x06FB] = 0;
  g_con.wram[0x070A] = (uint8_t)r();
  g_con.wram[0x1715] = (uint8_t)(r() % 3);
  // The map sprites of modes 2-6 now and then on a neighbour of the figure.
  for (uint16_t at : {0x1713, 0x1719, 0x171D, 0x1721, 0x1725}) {
    g_con.wram[at] = (uint8_t)(g_con.wram[0x1706] + (int)(r() % 3) - 1);
    g_con.wram[at + 1] = (uint8_t)(g_con.wram[0x1707] + (int)(r() % 3) - 1);
  }
  for (uint32_t k = 0; k < 0x400; ++k) g_con.wram[kObjects + k] = (r() % 6 == 0) ? (uint8_t)(0x80 | r()) : 0;
}

// The two-choice window waits for a press without end; its runs here hold B
// with its latch free, so the first pass ends the choice (its other inputs
// are tested in field_windows_test.cpp).
FieldRun runner() {
  return [](const Field& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at, uint64_t handover_at) {
    return run_field(title_rom(), walk_state, f, target, compiled, kind,
                     [target] {
                       set_step_hook(recording_hook);
                       if (target == 0xABC7) {
                         dp_poke(0x03, 0x80);
                         dp_poke(0x55, 0x00);
                       }
                     },
                     yield_at, handover_at);
  };
}

// The plain case of the walking checks: no FieldScript, a free map, the
// figure at (col, row) on level 1 cells.
void plain(uint8_t col = 10, uint8_t row = 10) {
  dp_poke(0xB1, 0);
  dp_poke(0xE0, 0);
  dp_poke(0xCF, 0);
  dp_poke(0xD5, 1);
  dp_poke(0xD2, 1);
  dp_poke(0x0A, 5);
  for (uint8_t n = 0xA1; n <= 0xAA; n += 2) dp_poke(n, 0x01);
  g_con.wram[0x1706] = col;
  g_con.wram[0x1707] = row;
  for (uint32_t k = 0; k < 0x400; ++k) g_con.wram[kObjects + k] = 0;
  g_state.A &= 0x00FF;
}

// The walking steps read the neighbours with $9D4E (JSR at $A72C and
// $A96B): the value tests set the neighbour bytes themselves, so they are
// put back as the test set them right after that call returns.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00) {
  return checked_field_run(walk_state, target, [&] {
    set();
    if (target != 0xA723 && target != 0xA966) return;
    std::vector<uint8_t> props(g_con.wram + 0x06A1, g_con.wram + 0x06AB);
    std::vector<uint8_t> tiles(g_con.wram + 0x070B, g_con.wram + 0x0710);
    edit_once_at(target == 0xA723 ? 0x00A72F : 0x00A96E, [props, tiles] {
      std::copy(props.begin(), props.end(), g_con.wram + 0x06A1);
      std::copy(tiles.begin(), tiles.end(), g_con.wram + 0x070B);
    });
  }, db);
}

}  // namespace

// Every entry against the floor, entered by JSR and by a bounce from the
// floor, with DB $00 and $7E, D $0600 and $0601, the accumulator's high byte
// 0 and 1 (the table indexes of the position step and the checks then reach
// 256 bytes further, as the processor does); the checks are also entered
// from their compiled caller $A723.
TEST(FieldWalkUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(walk_entries(), {CallKind::Jsr, CallKind::JsrDispatch}, runner(),
                             [](uint32_t, uint8_t) { return false; });
}

// A yield forced at deadline tests and a hand-over forced at guard steps of
// one pass (the first 96, then 12 spread over the rest) of every entry.
TEST(FieldWalkUnit, ForcedYieldsAndHandOvers) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(walk_entries(), CallKind::Jsr, runner(),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); });
}

// The position step, both walking steps and the two-choice window with a
// yield and a hand-over forced
// at the first step of every instruction they run (their callees' included),
// over several states.
TEST(FieldWalkUnit, ForcedAtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  FieldRun run = runner();
  for (uint32_t target : {0xA653u, 0xA723u, 0xA966u, 0xABC7u})
    for (uint32_t seed = 1; seed <= (target == 0xABC7 ? 2u : 6u); ++seed) {
      Field f{0x7E, 0x0600, 0x00, target * 7 + seed};
      SCOPED_TRACE(testing::Message() << "$" << std::hex << target << " seed " << std::dec << seed);
      expect_forced_at_every_first_step(run, f, target);
      if (::testing::Test::HasFailure()) return;
    }
}

// None of the walking routines touches a register of its own: with DB = $00 every
// instruction of their own code runs natively (the sound request of $A822
// hands over in the sound driver, outside them).
TEST(FieldWalkUnit, NoHandOverInTheirOwnCode) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : walk_entries())
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
      if (target < 0xA653 || target >= 0xAAF8) continue;  // the transitions and windows: their own tests
      SCOPED_TRACE(testing::Message() << "$" << std::hex << target << " seed " << std::dec << seed);
      Field f{0x00, 0x0600, 0x00, seed * 13 + target};
      Trace t = run_field(title_rom(), walk_state, f, target, true, CallKind::Jsr, {}, 0, 0);
      Trace ref = run_field(title_rom(), walk_state, f, target, false, CallKind::Jsr, {}, 0, 0);
      ASSERT_TRUE(same_runs(t, ref));
      EXPECT_TRUE(handovers_between(t, 0xA653, 0xA821).empty());
      EXPECT_TRUE(handovers_between(t, 0xA822, 0xAAE5).empty());
      size_t own = 0, native = 0;
      for (const Boundary& b : t.boundaries)
        if (b.pc >= 0xA653 && b.pc <= 0xAAE5) own++;
      for (uint32_t pc : t.compiled_pcs)
        if (pc >= 0xA653 && pc <= 0xAAE5) native++;
      EXPECT_EQ(native, own);
      EXPECT_GT(own, 0u);
    }
}

// The position step: frame counts, the scroll by step size and direction,
// the position change at the cell boundary with the 8-bit wrap before the
// mask.
TEST(FieldWalkValues, PositionStep) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t ab, ac, c1, f7b;
    uint16_t h, v;
    uint8_t col, row, size;
    uint16_t h2, v2;
    uint8_t col2, row2, c4_step, f7b2;
  };
  const Case cases[] = {
      // no step: nothing changes, dp $7B included
      {0, 0, 1, 5, 0x0123, 0x0456, 3, 4, 0, 0x0123, 0x0456, 3, 4, 0, 5},
      // a code of 5 counts the frame only
      {5, 0, 1, 5, 0x0123, 0x0456, 3, 4, 0, 0x0123, 0x0456, 3, 4, 1, 6},
      // up from V = 0 with s = 2: 2046, row 0 becomes $FF AND the mask
      {1, 0, 0, 0, 0x0000, 0x0000, 3, 0, 0, 0x0000, 0x07FE, 3, 0xFF, 0, 1},
      {1, 0, 0, 0, 0x0000, 0x0000, 3, 0, 2, 0x0000, 0x07FE, 3, 0x3F, 0, 1},
      // up inside a cell: no row change
      {1, 0, 0, 0, 0x0000, 0x0024, 3, 9, 0, 0x0000, 0x0022, 3, 9, 0, 1},
      // right from H = 2046: 0, the column wraps from $FF to 0
      {2, 0, 0, 7, 0x07FE, 0x0000, 0xFF, 4, 0, 0x0000, 0x0000, 0x00, 4, 0, 8},
      {2, 1, 0, 7, 0x0004, 0x0000, 5, 4, 0, 0x0008, 0x0000, 5, 4, 0, 8},
      // down with s = 16: the row changes when the low four bits are 0
      {3, 2, 0, 7, 0x0000, 0x0010, 5, 4, 0, 0x0000, 0x0020, 5, 5, 0, 8},
      {3, 2, 0, 7, 0x0000, 0x0013, 5, 4, 0, 0x0000, 0x0023, 5, 4, 0, 8},
      // left with s = 16: the column changes on every frame
      {4, 2, 0, 7, 0x0013, 0x0000, 5, 4, 0, 0x0003, 0x0000, 4, 4, 0, 8},
      // a step size of 3: down lands on a multiple of 16 only sometimes
      {3, 3, 0, 7, 0x0000, 0x002D, 5, 4, 0, 0x0000, 0x0030, 5, 5, 0, 8},
      {3, 3, 0, 7, 0x0000, 0x002E, 5, 4, 0, 0x0000, 0x0031, 5, 4, 0, 8},
      // dp $C4 counts while dp $C1 is set and bit 3 of dp $7B is clear
      {2, 0, 1, 7, 0x0000, 0x0000, 5, 4, 0, 0x0002, 0x0000, 5, 4, 1, 8},
      {2, 0, 1, 8, 0x0000, 0x0000, 5, 4, 0, 0x0002, 0x0000, 5, 4, 0, 9},
      {2, 0, 1, 16, 0x0000, 0x0000, 5, 4, 0, 0x0002, 0x0000, 5, 4, 1, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dp $AB " << int(c.ab) << " speed " << int(c.ac) << " H $" << std::hex << c.h
                                    << " V $" << c.v);
    uint8_t c4 = 0;
    Trace t = checked(0xA653, [&] {
      dp_poke(0xAB, c.ab);
      dp_poke(0xAC, c.ac);
      dp_poke(0xC1, c.c1);
      dp_poke(0x7B, c.f7b);
      dp_poke(0x5A, (uint8_t)c.h);
      dp_poke(0x5B, (uint8_t)(c.h >> 8));
      dp_poke(0x5C, (uint8_t)c.v);
      dp_poke(0x5D, (uint8_t)(c.v >> 8));
      g_con.wram[0x1706] = c.col;
      g_con.wram[0x1707] = c.row;
      g_con.wram[0x06FA] = c.size;
      g_state.A &= 0x00FF;
      c4 = field_dp(0xC4);
    });
    EXPECT_EQ(dp_of(t, 0x5A) | dp_of(t, 0x5B) << 8, c.h2);
    EXPECT_EQ(dp_of(t, 0x5C) | dp_of(t, 0x5D) << 8, c.v2);
    EXPECT_EQ(t.wram[0x1706], c.col2);
    EXPECT_EQ(t.wram[0x1707], c.row2);
    EXPECT_EQ(dp_of(t, 0x7B), c.f7b2);
    EXPECT_EQ((uint8_t)(dp_of(t, 0xC4) - c4), c.c4_step);
    if (c.ab == 0) {
      for (const Access& a : t.accesses) EXPECT_FALSE(a.write) << describe(a);
    }
  }
}

// $A911: the BG1 word address of a cell, and $A822 with it.
TEST(FieldWalkValues, CellAddressAndPicture) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t col, row;
    uint16_t addr;
  };
  for (Case c : {Case{0, 0, 0x1800}, Case{5, 3, 0x18CA}, Case{15, 15, 0x1BDE}, Case{16, 0, 0x1C00},
                 Case{20, 9, 0x1E48}, Case{31, 31, 0x1FDE}, Case{32, 16, 0x1800}}) {
    SCOPED_TRACE(testing::Message() << "(" << int(c.col) << ", " << int(c.row) << ")");
    uint16_t y0 = 0;
    Trace t = checked(0xA911, [&] {
      dp_poke(0x0C, c.col);
      dp_poke(0x0E, c.row);
      y0 = g_state.Y;
    });
    EXPECT_EQ(t.end.X, c.addr);
    EXPECT_EQ(dp_of(t, 0x18) | dp_of(t, 0x19) << 8, c.addr);
    EXPECT_EQ(t.end.A & 0xFF, (c.col & 0x10) ? c.addr >> 8 : 0);
    EXPECT_EQ(t.end.Y, y0);
    EXPECT_EQ(dp_of(t, 0x0C), c.col);
    EXPECT_EQ(dp_of(t, 0x0E), c.row);
  }
  Trace t = checked(0xA822, [] {
    g_con.wram[0x1706] = 20;
    dp_poke(0x0E, 9);
    dp_poke(0xD4, 0);
    g_state.A &= 0x00FF;
  });
  EXPECT_EQ(t.wram[0x06FE] | t.wram[0x06FF] << 8, 0x1E48);
  EXPECT_EQ(dp_of(t, 0x0C), 20);
  EXPECT_EQ(dp_of(t, 0xD4), 1);
  EXPECT_EQ(t.end.A & 0xFF, 1);
  for (unsigned k = 0; k < 4; ++k) {
    uint32_t src = 0x14800 + 0x100 * k + 0xDE;  // $7F:48DE, $49DE, $4ADE, $4BDE
    EXPECT_EQ(t.wram[0x0700 + 2 * k], t.wram[src]) << k;
    EXPECT_EQ(t.wram[0x0701 + 2 * k], t.wram[src + 1]) << k;
  }
  std::vector<uint8_t> effect = writes_to(t, 0x1E01);
  ASSERT_FALSE(effect.empty());
  EXPECT_EQ(effect.front(), 0x45);
  // The request is complete only after the address and the words are in.
  size_t last_word = 0, flag = 0;
  for (size_t k = 0; k < t.accesses.size(); ++k) {
    const Access& a = t.accesses[k];
    if (!a.write) continue;
    if ((a.addr & 0xFFFF) >= 0x06FE && (a.addr & 0xFFFF) <= 0x0707) last_word = k;
    if ((a.addr & 0xFFFF) == 0x06D4) flag = k;
  }
  EXPECT_GT(flag, last_word);
}

// The step check and its object test by property bytes, level, objects and
// the map's edge.
TEST(FieldWalkValues, StepCheck) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t own, next, d2, b1, object;
    uint8_t col, row;  // the figure's cell; the direction is right (code 2)
    uint8_t result, ee;  // ee: dp $EE after ($00: unchanged from $55)
  };
  const Case cases[] = {
      {0x01, 0x00, 1, 0, 0x00, 10, 10, 1, 0},  {0x01, 0x02, 1, 0, 0x00, 10, 10, 1, 0},
      {0x01, 0x03, 1, 0, 0x00, 10, 10, 0, 0},  {0x01, 0x04, 1, 0, 0x00, 10, 10, 0, 0},
      {0x02, 0x01, 2, 0, 0x00, 10, 10, 1, 0},  {0x00, 0x01, 0, 0, 0x00, 10, 10, 1, 0},
      {0x00, 0x04, 0, 0, 0x00, 10, 10, 0, 0},  {0x05, 0x01, 2, 0, 0x00, 10, 10, 1, 0},
      {0x05, 0x02, 2, 0, 0x00, 10, 10, 0, 0},  {0x05, 0x04, 2, 0, 0x00, 10, 10, 0, 0},
      {0x01, 0x01, 1, 0, 0x83, 10, 10, 1, 0x83}, {0x01, 0x01, 1, 0, 0x05, 10, 10, 0, 0},
      {0x01, 0x05, 2, 0, 0x81, 10, 10, 0, 0},  {0x01, 0x05, 1, 0, 0x81, 10, 10, 1, 0x81},
      {0x01, 0x05, 3, 0, 0x81, 10, 10, 0, 0},  {0x01, 0x00, 1, 1, 0x83, 10, 10, 0, 0},
      {0x01, 0x01, 1, 0, 0x83, 31, 10, 0, 0},  // column 32 in front: no lookup
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "own $" << int(c.own) << " next $" << int(c.next) << " D2 "
                                    << int(c.d2) << " B1 " << int(c.b1) << " object $" << int(c.object) << " col "
                                    << std::dec << int(c.col));
    Trace t = checked(0xA83A, [&] {
      plain(c.col, c.row);
      dp_poke(0xA1, c.own);
      dp_poke(0xA5, c.next);
      dp_poke(0xD2, c.d2);
      dp_poke(0x0A, (uint8_t)((c.own & 3) + 4));
      dp_poke(0xB1, c.b1);
      dp_poke(0xEE, 0x55);
      dp_poke(0x0C, 0x66);
      dp_poke(0x0E, 0x77);
      g_con.wram[0x0709] = 2;
      g_con.wram[kObjects + c.row * 32 + (uint8_t)(c.col + 1)] = c.object;
    });
    EXPECT_EQ(t.end.A & 0xFF, c.result);
    EXPECT_EQ(dp_of(t, 0xEE), c.ee ? c.ee : 0x55);
    if (c.b1) {
      EXPECT_EQ(dp_of(t, 0x0C), 0x66);
      EXPECT_EQ(dp_of(t, 0x0E), 0x77);
    } else if (c.col == 31) {
      EXPECT_EQ(dp_of(t, 0x0C), 32);
      EXPECT_EQ(dp_of(t, 0x0E), 0x77);  // the row is not worked out
    } else {
      EXPECT_EQ(t.end.X, 4);  // 2d
    }
  }
}

// The marks: $A8F5 clears the own cell unless the keep-level rule holds;
// $A8BA with dp $AB = 0 marks the own cell, with 2 the cell to the right.
TEST(FieldWalkValues, Marks) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t d2 : {2, 1}) {
    Trace t = checked(0xA8F5, [&] {
      plain(7, 9);
      dp_poke(0xA1, 0x05);
      dp_poke(0xD2, d2);
      g_con.wram[kObjects + 9 * 32 + 7] = 0xFF;
    });
    EXPECT_EQ(t.wram[kObjects + 9 * 32 + 7], d2 == 2 ? 0xFF : 0x00) << int(d2);
    EXPECT_EQ(t.end.A & 0xFF, 0);
  }
  for (uint8_t ab : {0, 2, 4}) {
    Trace t = checked(0xA8BA, [&] {
      plain(7, 9);
      dp_poke(0xAB, ab);
    });
    uint8_t col = ab == 2 ? 8 : ab == 4 ? 6 : 7;
    EXPECT_EQ(t.wram[kObjects + 9 * 32 + col], 0xFF) << int(ab);
    EXPECT_EQ(dp_of(t, 0xAE), 0xFF);
    EXPECT_EQ(dp_of(t, 0x0C), col);
    EXPECT_EQ(t.end.A & 0xFF, 0xFF);
    EXPECT_EQ(t.end.Y, ab);
  }
  // A step off the map's open right edge: the mark goes where the index of
  // column 32 points, column 0 of the next row (no range test), as the guest
  // does.
  {
    Trace t = checked(0xA8BA, [] {
      plain(31, 10);
      dp_poke(0xAB, 2);
    });
    EXPECT_EQ(dp_of(t, 0x0C), 32);
    EXPECT_EQ(t.wram[kObjects + 11 * 32 + 0], 0xFF);
  }
  // A keep-level cell the figure's level does not share: no mark, Y = 2d.
  Trace t = checked(0xA8BA, [] {
    plain(7, 9);
    dp_poke(0xAB, 2);
    dp_poke(0xA5, 0x05);
    dp_poke(0xD2, 2);
  });
  EXPECT_EQ(t.wram[kObjects + 9 * 32 + 8], 0x00);
  EXPECT_EQ(t.end.Y, 4);
  EXPECT_EQ(t.end.A & 0xFF, 0);
}

// The walking step by its edge cases: the permission, no direction, two
// directions with the first refused, the facing lock, a FieldScript, dp $E0,
// dp $EA, and the cell pictures above and below.
TEST(FieldWalkValues, WalkingStep) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    uint8_t d5, dir, b1, e0, cf, ea, ab0;
    uint8_t right, up, down;  // property bytes of those neighbours
    uint8_t row, above, below;  // $1707, $070C, $070E
    uint8_t ab, facing, code, ea2;
    int picture_row;  // -1: no cell picture
    bool passes;      // the per-step passes ran
  };
  const Case cases[] = {
      {"no permission", 0, 0x01, 0, 0, 0, 0, 3, 1, 1, 1, 10, 0, 0, 3, 0xEE, 0xEE, 0, -1, false},
      {"no direction", 1, 0x00, 0, 0, 0, 0, 3, 1, 1, 1, 10, 0, 0, 0, 0xEE, 0xEE, 0, -1, false},
      {"no direction, script", 1, 0x00, 1, 0, 0, 0, 3, 1, 1, 1, 10, 0, 0, 0, 0xEE, 0xEE, 0, -1, true},
      {"right refused, up passes", 1, 0x09, 0, 0, 0, 0, 3, 0, 1, 1, 10, 0x72, 0, 1, 0, 1, 1, -1, true},
      {"facing locked", 1, 0x09, 0, 0, 1, 0, 3, 0, 1, 1, 10, 0x72, 0, 1, 0xEE, 1, 1, -1, true},
      {"all refused", 1, 0x0F, 0, 0, 0, 2, 3, 0, 0, 0, 10, 0, 0, 0, 0, 1, 2, -1, false},
      {"script passes the first", 1, 0x0C, 1, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0x70, 3, 2, 3, 1, -1, true},
      {"dp $E0 keeps dp $AB", 1, 0x01, 0, 1, 0, 0, 3, 1, 1, 1, 10, 0, 0x71, 3, 1, 2, 0, 11, true},
      {"up into $70 from row 0", 1, 0x08, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0x70, 0, 1, 0, 1, 1, 0xFF, true},
      {"down into $71 from row $FF", 1, 0x04, 0, 0, 0, 0, 0, 1, 1, 1, 0xFF, 0, 0x71, 3, 2, 3, 1, 0, true},
      {"up into $72", 1, 0x08, 0, 0, 0, 0, 0, 1, 1, 1, 10, 0x72, 0, 1, 0, 1, 1, -1, true},
      {"up into $71", 1, 0x08, 0, 0, 0, 0, 0, 1, 1, 1, 10, 0x71, 0, 1, 0, 1, 1, 9, true},
      {"down into $70", 1, 0x04, 0, 0, 0, 0, 0, 1, 1, 1, 10, 0, 0x70, 3, 2, 3, 1, 11, true},
      {"left refused with the facing locked, up passes", 1, 0x0A, 0, 0, 1, 0, 3, 0, 1, 1, 10, 0x72, 0, 1, 0xEE, 1, 1,
       -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> before;
    Trace t = checked(0xA723, [&] {
      plain(10, c.row);
      dp_poke(0xD5, c.d5);
      dp_poke(0xB1, c.b1);
      dp_poke(0x02, 0x00);
      dp_poke(c.b1 ? 0x05 : 0x03, c.dir);
      dp_poke(0x04, 0x00);
      if (c.b1) dp_poke(0x03, 0x00);
      dp_poke(0xE0, c.e0);
      dp_poke(0xCF, c.cf);
      dp_poke(0xEA, c.ea);
      dp_poke(0xAB, c.ab0);
      dp_poke(0xA5, c.right);
      dp_poke(0xA9, 0x00);  // left is refused everywhere
      dp_poke(0xA3, c.up);
      dp_poke(0xA7, c.down);
      g_con.wram[0x070C] = c.above;
      g_con.wram[0x070E] = c.below;
      g_con.wram[0x1705] = 0xEE;
      g_con.wram[0x0709] = 0xEE;
      before.assign(g_con.wram, g_con.wram + sizeof g_con.wram);
    });
    if (c.d5 == 0) {
      for (const Access& a : t.accesses) EXPECT_FALSE(a.write) << describe(a);
      EXPECT_EQ(entered(t, 0x9D4E), 0u);
      continue;
    }
    EXPECT_EQ(dp_of(t, 0xC4), 0);
    EXPECT_EQ(dp_of(t, 0xAB), c.ab);
    EXPECT_EQ(t.wram[0x1705], c.facing);
    EXPECT_EQ(t.wram[0x0709], c.code);
    // The banner-erase request as the step leaves it (the vertical-blank
    // service may answer it afterwards, in a frame the run spans).
    std::vector<uint8_t> ea = writes_to(t, 0x06EA);
    EXPECT_EQ(ea.empty() ? c.ea : ea.back(), c.ea2 ? c.ea2 : c.ea);
    EXPECT_EQ(entered(t, 0xA822), c.picture_row < 0 ? 0u : 1u);
    if (c.picture_row >= 0) EXPECT_EQ(dp_of(t, 0x0E), c.picture_row);
    EXPECT_EQ(entered(t, 0x9595), c.passes ? 1u : 0u);
    EXPECT_EQ(entered(t, 0xF4D7), c.passes ? 1u : 0u);
    EXPECT_EQ(entered(t, 0xA8BA), c.e0 ? 0u : 1u);
    EXPECT_EQ(t.end.A & 0xFF, c.passes ? t.end.A & 0xFF : 0);
  }
}

// The walking step on world maps by its edge cases: the permission, the
// first held direction only, no direction, the terrain rule of mode 0 and the
// masks of the others, a FieldScript's step, the other modes' map sprites,
// the automatic return (signed differences) and the flag-chosen mask of
// world map 1.
TEST(FieldWalkValues, WorldStep) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    std::function<void()> set;
    uint8_t ab, facing, code;  // facing/code $EE: unchanged
    bool ahead_called, passes;
  };
  auto world = [](uint8_t mode) {
    plain(50, 60);
    g_con.wram[0x1700] = 0;
    g_con.wram[0x1704] = mode;
    for (uint16_t a = 0x1713; a <= 0x1726; ++a) g_con.wram[a] = 200;
    g_con.wram[0x1715] = 0;
    g_con.wram[0x1705] = 0xEE;
    g_con.wram[0x0709] = 0xEE;
    g_con.wram[0x1281] = 0;
    g_con.wram[0x1287] = 0;
    dp_poke(0x02, 0);
    dp_poke(0x03, 0x01);  // right
  };
  auto sprite = [](uint16_t at) {  // a map sprite on the cell to the right
    g_con.wram[at] = 51;
    g_con.wram[at + 1] = 60;
  };
  const Case cases[] = {
      {"right and left held, right blocked", [&] { world(0); dp_poke(0x03, 0x03); dp_poke(0xA5, 0x40); }, 0, 1, 2,
       false, false},
      {"no direction ($10)", [&] { world(0); dp_poke(0x03, 0x10); }, 0, 0xEE, 0xEE, false, false},
      {"mode 0, ahead $40", [&] { world(0); dp_poke(0xA5, 0x40); }, 0, 1, 2, false, false},
      {"mode 0, ahead $41", [&] { world(0); dp_poke(0xA5, 0x41); }, 2, 1, 2, true, true},
      {"mode 0, ahead $01", [&] { world(0); dp_poke(0xA5, 0x01); }, 2, 1, 2, true, true},
      {"a FieldScript's step onto a refused cell",
       [&] { world(0); dp_poke(0xB1, 1); dp_poke(0x05, 0x01); dp_poke(0xA5, 0x00); }, 2, 1, 2, false, true},
      {"mode 1 onto mode 3's sprite", [&] { world(1); dp_poke(0xA5, 0x01); sprite(0x1719); }, 0, 1, 2, true, false},
      {"mode 3 onto mode 3's sprite cell", [&] { world(3); dp_poke(0xA5, 0x01); sprite(0x1719); }, 2, 1, 2, true,
       true},
      {"mode 2 onto mode 4's sprite", [&] { world(2); dp_poke(0xA5, 0x41); sprite(0x171D); }, 2, 1, 2, true, true},
      {"mode 3 onto mode 2's sprite, phase 0", [&] { world(3); dp_poke(0xA5, 0x01); sprite(0x1713); }, 0, 1, 2, true,
       false},
      {"mode 1 onto mode 6's sprite", [&] { world(1); dp_poke(0xA5, 0x01); sprite(0x1725); }, 0, 1, 2, true, false},
      {"world map 1, mode 5, flag of $1287", [&] {
         world(5); g_con.wram[0x1700] = 1; g_con.wram[0x1287] = 0x02; dp_poke(0xA5, 0x02);
       }, 2, 1, 2, true, true},
      {"world map 0, mode 5, flag of $1287 ignored", [&] {
         world(5); g_con.wram[0x1287] = 0x02; dp_poke(0xA5, 0x02);
       }, 0, 1, 2, false, false},
      {"automatic return: 250 to 5 faces right", [&] {
         world(0); g_con.wram[0x1715] = 2; g_con.wram[0x1706] = 250; g_con.wram[0x1716] = 5;
       }, 2, 1, 0xEE, false, true},
      {"automatic return: 5 to 250 faces left", [&] {
         world(0); g_con.wram[0x1715] = 2; g_con.wram[0x1706] = 5; g_con.wram[0x1716] = 250;
       }, 4, 3, 0xEE, false, true},
      {"world map 1, mode 5, flag of $1287 clear", [&] {
         world(5); g_con.wram[0x1700] = 1; g_con.wram[0x1287] = 0x00; dp_poke(0xA5, 0x02);
       }, 0, 1, 2, false, false},
      {"mode 3 beside mode 2's sprite", [&] {
         world(3); dp_poke(0xA5, 0x01); g_con.wram[0x1713] = 51; g_con.wram[0x1714] = 59;
       }, 2, 1, 2, true, true},
      {"automatic return: rows 60 to 50 face up", [&] {
         world(0); g_con.wram[0x1715] = 2; g_con.wram[0x1716] = 50; g_con.wram[0x1707] = 60; g_con.wram[0x1717] = 50;
       }, 1, 0, 0xEE, false, true},
      {"automatic return: a difference of 128 in rows faces down", [&] {
         world(0); g_con.wram[0x1715] = 2; g_con.wram[0x1716] = 50; g_con.wram[0x1707] = 0; g_con.wram[0x1717] = 128;
       }, 3, 2, 0xEE, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(0xA966, c.set);
    EXPECT_EQ(dp_of(t, 0xAB), c.ab);
    EXPECT_EQ(t.wram[0x1705], c.facing);
    EXPECT_EQ(t.wram[0x0709], c.code);
    EXPECT_EQ(entered(t, 0xAA5F), c.ahead_called ? 1u : 0u);
    EXPECT_EQ(entered(t, 0xFA98), c.passes ? 1u : 0u);
    EXPECT_EQ(entered(t, 0x9595), c.passes ? 1u : 0u);
    if (c.passes) EXPECT_EQ(t.wram[0x070A], t.wram[0x1707]);
    EXPECT_EQ(dp_of(t, 0xD2), (uint8_t)(0x01 & 0x41));
  }
  // No permission: nothing written, nothing called.
  Trace t = checked(0xA966, [&] { world(0); dp_poke(0xD5, 0); });
  for (const Access& a : t.accesses) EXPECT_FALSE(a.write) << describe(a);
  EXPECT_EQ(entered(t, 0x9D4E), 0u);
  // Arrival: the action button alone and the latch cleared, then the events.
  t = checked(0xA966, [&] {
    world(0);
    g_con.wram[0x1715] = 2;
    g_con.wram[0x1716] = 50;
    g_con.wram[0x1717] = 60;
    dp_poke(0x54, 1);
    dp_poke(0x03, 0);
  });
  EXPECT_EQ(dp_of(t, 0x02), 0x80);
  // The latch is cleared; the action events then take that fresh press.
  ASSERT_FALSE(writes_to(t, 0x0654).empty());
  EXPECT_EQ(writes_to(t, 0x0654).front(), 0);
  EXPECT_EQ(dp_of(t, 0x54), 1);
  EXPECT_EQ(entered(t, 0x9C1D), 1u);
  EXPECT_EQ(dp_of(t, 0xAB), 0);
}

// The step direction is written only by the walking steps' stores ($A7BF and
// $A7D2 on ordinary maps, $AA47 and $AA4D on world maps): from compiled code
// while that step's entry is the running one (also after its callees
// returned), and after a hand-over forced anywhere in the routine from the
// floor at those same addresses. Nothing else writes it.
TEST(FieldWalkUnit, StepDirectionStoresComeFromTheWalkingStep) {
  ASSERT_TRUE(select_module("main"));
  static bool named_right;
  auto watch = [](uint32_t pc, uint64_t step) {
    edit_hook(pc, step);
    std::string running = g_current_function;
    if (step && (pc == 0xA7BF || pc == 0xA7D2) && running.rfind("bank_00_A723", 0) != 0) named_right = false;
    if (step && (pc == 0xAA47 || pc == 0xAA4D) && running.rfind("bank_00_A966", 0) != 0) named_right = false;
  };
  // Some of these drawn states drive a fill across the low page of work RAM,
  // the interrupt trampolines at $0200 included (the game keeps them): the
  // stores are counted with the frame model in front of the waits instead
  // of the handlers.
  FieldRun run = [&](const Field& f, uint32_t target, bool compiled, CallKind kind, uint64_t y, uint64_t b) {
    return run_field(title_rom(), walk_state, f, target, compiled, kind,
                     [&] {
                       g_con.beam.on = false;
                       g_state.i = 1;
                       install_field_interrupts();
                       set_step_hook(watch);
                     },
                     y, b);
  };
  uint64_t stores = 0, runs = 0;
  for (uint32_t target : {0xA723u, 0xA966u})
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    Field f{0x00, 0x0600, 0x00, seed};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target << " seed " << std::dec << seed);
    run(f, target, true, CallKind::Jsr, 0, 0);
    std::vector<uint64_t> picks = forced_picks(guard_steps(), 0, 20);
    picks.insert(picks.begin(), 0);  // and no hand-over
    for (uint64_t n : picks) {
      named_right = true;
      Trace t = run(f, target, true, CallKind::Jsr, 0, n);
      ASSERT_TRUE(t.finished);
      size_t writes = 0, at_stores = 0;
      for (const Access& a : t.accesses)
        if (a.write && (a.addr == 0x0006AB || a.addr == 0x7E06AB)) writes++;
      for (const Boundary& b : t.boundaries)
        if (b.pc == 0xA7BF || b.pc == 0xA7D2 || b.pc == 0xAA47 || b.pc == 0xAA4D) at_stores++;
      EXPECT_EQ(writes, at_stores) << "bail at step " << n;
      EXPECT_TRUE(named_right) << "bail at step " << n;
      stores += writes;
      runs++;
    }
  }
  EXPECT_GT(stores, runs / 2);
}

// The two units' sources hold their compiled entries in the order their
// Parts list them (callees first), then one alias wrapper per routine in
// address order.
TEST(FieldWalkUnit, SourceOrder) {
  struct Unit {
    const char* name;
    std::vector<const char*> order;
  };
  const Unit units[] = {
      {"bank00_transitions", {"A2FC", "A309", "A219", "A232", "A313", "A324", "A335", "A360", "A247", "A2D1",
                              "A38E", "A1E9", "A4D4", "A50F", "A653", "A723"}},
      {"bank00_walk_windows", {"A876", "A83A", "A8BA", "A8F5", "A911", "A942", "A822", "AA5F", "A966", "AAF8",
                               "AB9E", "AC8D", "AD06", "AE55", "AE5F", "ABC7", "AEFC", "AF56"}},
  };
  for (const Unit& u : units) {
    SCOPED_TRACE(u.name);
    std::string src = read_text(std::string(RECOMP_TITLE_GEN_DIR) + "/" + u.name + ".cpp");
    ASSERT_FALSE(src.empty());
    size_t last = 0;
    for (const char* a : u.order) {
      size_t at = src.find(std::string("\nint bank_00_") + a + "_M1X0(CpuState* cpu) {");
      ASSERT_NE(at, std::string::npos) << a;
      EXPECT_GT(at, last) << a;
      last = at;
    }
    EXPECT_EQ(u.order.size(), expected::load(u.name).size());
    for (const expected::Routine& r : expected::load(u.name)) {
      size_t at = src.find("\nint " + r.wrapper + "(CpuState* cpu) {");
      ASSERT_NE(at, std::string::npos) << r.wrapper;
      EXPECT_GT(at, last) << r.wrapper;
      last = at;
    }
  }
}
