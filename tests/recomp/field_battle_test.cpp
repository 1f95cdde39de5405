// The field code of bank 0, $00:9818-$A1E8 (the record insertion and battle
// launch, the special map cells, the map changes on cell arrival, the
// neighbour read and the world-map action events with their handlers,
// $A3ED-$A4C3 and $A53C-$A652 included), recompiled from the synthetic title
// image with the title's configuration: every entry in lockstep with the
// interpreter floor, forced yields and hand-overs at every instruction of
// the long entries, the hand-overs where the registers are reached, and the
// routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "expected_list.h"
#include "field_lockstep.h"
#include "object_records.h"

using namespace lockstep;

namespace {

uint8_t& dp(uint8_t n) { return field_dp(n); }
uint8_t& w(uint16_t a) { return g_con.wram[a]; }
void w16(uint16_t a, uint16_t v) {
  g_con.wram[a] = (uint8_t)v;
  g_con.wram[a + 1] = (uint8_t)(v >> 8);
}
uint16_t r16(const Trace& t, uint16_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }
// The two MetatileProperties bytes of the metatile in grid cell (x, y).
void cell_props(uint8_t x, uint8_t y, uint8_t first, uint8_t second) {
  uint8_t tile = g_con.wram[0x15C71 + (y << 8) + x];
  w((uint16_t)(0x0EDB + 2 * tile)) = first;
  w((uint16_t)(0x0EDC + 2 * tile)) = second;
}

// A cell the walks of the map's lists find: on an ordinary map one of the
// MapCellList's cells of the list of $1702 (x 10-17, y 20 + list), on a world
// map one of its four entrances (x 12-14, y 30 + map; x 12, y 31 + map).
void listed_cell(std::mt19937& r) {
  uint8_t kind = w(0x1700);
  if (kind >= 3) {
    w(0x1706) = (uint8_t)(10 + r() % 8);
    w(0x1707) = (uint8_t)(20 + (w(0x1702) & 7));
  } else {
    uint32_t e = r() % 4;
    w(0x1706) = (uint8_t)(e == 3 ? 12 : 12 + e);
    w(0x1707) = (uint8_t)(30 + kind + (e == 3 ? 1 : 0));
  }
}

// The calling state: the field variables of the common state, a standing or
// stepping figure on a listed cell, map sprite groups now and then on its
// cell, a table of pair records full or with room, the raise counters as the
// climbs leave them. The frame counter runs with the frames.
void battle_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 7);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 7); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  // Lines of the console's length: a redraw pass of the world-map events
  // ($9DF6, $9E0B: sprite drivers, frame wait) fits into one frame, as in the
  // game. (On the shortened lines a pass spans four frames, so the frame
  // counter they test, dp $7A AND 3, would never come round to 0.)
  beam_start(1364, 0x81);
  static const uint8_t numbers[] = {0x53, 0x54, 0x5F, 0x60, 0x00, 0x21};
  w(0x08FB) = numbers[r() % 6];
  switch (r() % 3) {
    case 0:  // full: no free record, none of n with room
      for (int k = 0; k < 48; ++k) {
        w(0x1440 + 2 * k) = (uint8_t)(1 + r() % 250);
        w(0x1441 + 2 * k) = 0x63;
      }
      break;
    case 1:  // records of n and free ones
      for (int k = 0; k < 48; ++k) {
        uint32_t pick = r() % 4;
        w(0x1440 + 2 * k) = pick == 0 ? 0 : pick == 1 ? w(0x08FB) : (uint8_t)(1 + r() % 250);
        w(0x1441 + 2 * k) = (uint8_t)(r() % 100);
      }
      break;
    default: break;  // drawn
  }
  w(0x1701) = (uint8_t)(r() % 2);
  w(0x1702) = (uint8_t)(r() % 8);
  listed_cell(r);
  dp(0xAB) = (uint8_t)(r() % 2 ? 0 : r());
  dp(0xAC) = (uint8_t)(r() % 4);
  dp(0xD6) = (uint8_t)(r() % 2);
  dp(0xB1) = (uint8_t)(r() % 3 == 0);
  dp(0x54) = (uint8_t)(r() % 3 == 0);
  dp(0x02) = (uint8_t)(r() % 4 ? 0x80 : 0x00);
  w(0x0711) = (uint8_t)(r() % 9);
  w(0x172C) = (uint8_t)(3 * (r() % 64));
  w(0x172D) = 0;
  // The groups: kind, cell, map; some on the figure's cell and map.
  for (uint16_t g : {0x170F, 0x1712, 0x1718, 0x171C, 0x1720, 0x1724}) {
    if (r() % 2) {
      w(g + 1) = w(0x1706);
      w(g + 2) = w(0x1707);
      if (g >= 0x1718) w(g + 3) = w(0x1701);
    }
    if (g >= 0x1718 && r() % 2) w(g + 3) = w(0x1701);
  }
  w(0x1715) = (uint8_t)(r() % 3);
  dp(0xB7) = 0x10;
  dp(0xB8) = 0x10;
  dp(0xB9) = 0x20;
  dp(0x79) = (uint8_t)(r() % 0x30);
  // The switch between world maps reaches the map entries, which need B = 0.
  w(0x06C3) = (uint8_t)(f.b ? 0 : r() % 2);
  // With DB = $7E the effect's tables read through DB (the listed positions,
  // the phase groups and masks) are work RAM: the same bytes stand there, so
  // each group's entry loop ends as it does on the ROM's bytes.
  if (f.db == 0x7E)
    for (auto [lo, hi] : {std::pair<uint32_t, uint32_t>{0xC767, 0xC786}, {0xDF2C, 0xDF37}})
      for (uint32_t a = lo; a <= hi; ++a) g_con.wram[a] = title_rom_at(a);
  keep_object_records_drawable(f.db);
}

// What the callers pass: the cell of the one-cell read in dp $1A/$1B.
void battle_inputs(uint32_t target, std::mt19937& r) {
  if (target == 0x9DA2) {
    dp(0x1A) = (uint8_t)(r() % 3 ? r() % 32 : r());
    dp(0x1B) = (uint8_t)(r() % 3 ? r() % 32 : r());
  }
}

Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00) {
  return checked_field_run(battle_state, target, set, db);
}

std::vector<uint32_t> unit_handovers(const Trace& t) {
  std::vector<uint32_t> out = handovers_between(t, 0x9818, 0xA1E8);
  for (uint32_t pc : handovers_between(t, 0xA3ED, 0xA652)) out.push_back(pc);
  return out;
}
bool in_unit(uint32_t pc) {
  return (pc >= 0x9818 && pc <= 0xA1E8) || (pc >= 0xA3ED && pc <= 0xA4C3) || (pc >= 0xA53C && pc <= 0xA652);
}

// The unit's runs on lines of the console's length: a frame spent waiting
// costs some 16,000 instructions, and the world-map events span hundreds of
// frames. Held for a test's scope.
constexpr uint64_t kLongRuns = 40000000;
struct LongRuns {
  LongRuns() {
    field_budget() = kLongRuns;
    run_step_cap() = kLongRuns;
  }
  ~LongRuns() {
    field_budget() = 0;
    run_step_cap() = 2000000;
  }
};

// The older frame model in front of the waits instead of the handlers (the
// beam off): each frame wait ends a few hundred master clocks after it began
// to spin and advances the frame counter dp $7A.
void on_frame_model() {
  g_con.beam.on = false;
  g_state.i = 1;
  install_field_interrupts();
  frame_counter_runs() = true;
}

// A variant of the calling state: set runs after it.
struct Start {
  const char* what;
  uint32_t target;
  std::function<void()> set;
};

// (These runs stay on the frame model: on the handlers each world-map event
// spans hundreds of frames of the console's length, and a forced run at
// every instruction would be thousands of runs of millions of instructions.)
void expect_forced_at_every_instruction(const Start& s) {
  SCOPED_TRACE(s.what);
  EXPECT_GT(lockstep::expect_forced_at_every_instruction(
                battle_state, s.target,
                [&] {
                  on_frame_model();
                  s.set();
                },
                in_unit),
            0u);
}

// A group on the figure's cell: kind k (0: empty), the cell, the map byte.
void group_at(uint16_t g, uint8_t kind, uint8_t map) {
  w(g) = kind;
  w(g + 1) = w(0x1706);
  w(g + 2) = w(0x1707);
  if (g >= 0x1718) w(g + 3) = map;
}
void all_groups_away() {
  for (uint16_t g : {0x170F, 0x1712, 0x1718, 0x171C, 0x1720, 0x1724}) {
    w(g) = 1;
    w(g + 1) = (uint8_t)(w(0x1706) + 1);
    w(g + 2) = w(0x1707);
    if (g >= 0x1718) w(g + 3) = 9;
  }
}
// A fresh press on world map `kind` in mode `mode`, no special area.
void press(uint8_t kind, uint8_t mode) {
  w(0x1700) = kind;
  w(0x1701) = kind == 0 ? 0 : 1;
  w(0x1704) = mode;
  dp(0x02) = 0x80;
  dp(0x54) = 0;
  dp(0xAB) = 0;
  w(0x1280 + (0x3D >> 3)) &= (uint8_t)~(1 << (0x3D & 7));
  w(0x1280 + (0x30 >> 3)) &= (uint8_t)~(1 << (0x30 & 7));
  w(0x1706) = 0x40;
  w(0x1707) = 0x40;
  all_groups_away();
}

// The starts that run each handler of $9C1D (and the three others the
// forced runs go through): every group boarding, every mode's handler, a
// descent turned back into its climb and one completed.
std::vector<Start> action_starts() {
  std::vector<Start> out = {
      {"no press", 0x9C1D, [] { dp(0x02) = 0; }},
      {"special area", 0x9C1D, [] {
         press(0, 4);
         w(0x1280 + (0x3D >> 3)) |= 1 << (0x3D & 7);
         w(0x1706) = 0x6A;
         w(0x1707) = 0xD4;
       }},
      {"group $170F boarding", 0x9C1D, [] { press(0, 0); group_at(0x170F, 1, 0); }},
      {"group $1712 boarding and climb", 0x9C1D, [] { press(0, 0); group_at(0x1712, 1, 0); w(0x1715) = 0; }},
      {"group $1718: mode-3 start with the effect run", 0x9C1D, [] {
         press(1, 0);
         group_at(0x1718, 1, 1);
         dp(0xB1) = 1;
       }},
      {"group $171C: mode-4 boarding and climb", 0x9C1D, [] {
         press(1, 0);
         group_at(0x171C, 1, 1);
         w(0x1286) = 0;
         dp(0xB1) = 0;
       }},
      {"group $1720: mode-5 boarding with the effect", 0x9C1D, [] {
         press(2, 0);
         group_at(0x1720, 1, 1);
         dp(0xB1) = 1;
         dp(0xE1) = 0;
       }},
      {"group $1724: the event", 0x9C1D, [] { press(1, 0); group_at(0x1724, 1, 1); }},
      {"mode 1: fly-away", 0x9C1D, [] { press(0, 1); dp(0xA1) = 0x01; }},
      {"mode 2: landing", 0x9C1D, [] { press(0, 2); w(0x1715) = 2; dp(0xA1) = 0x08; }},
      {"mode 2: climb again", 0x9C1D, [] { press(0, 2); dp(0xA1) = 0x00; }},
      {"mode 3: end", 0x9C1D, [] { press(1, 3); dp(0xA1) = 0x01; }},
      {"mode 4: set down", 0x9C1D, [] { press(1, 4); w(0x06D0) = 1; dp(0xA1) = 0x10; }},
      {"mode 4: descent turned back", 0x9C1D, [] {
         press(1, 4);
         w(0x06D0) = 0;
         w(0x1286) = 0;
         edit_once_at(0x00A44B, [] { w(0x1719) = w(0x1706); w(0x171A) = w(0x1707); });
       }},
      {"mode 5: descent", 0x9C1D, [] { press(2, 5); dp(0xA2) = 0x10; }},
      {"mode 5: descent turned back", 0x9C1D, [] { press(2, 5); dp(0xA2) = 0x00; }},
      {"mode 6: descent turned back", 0x9C1D, [] { press(1, 6); dp(0xA2) = 0x00; w(0x06C3) = 0; }},
      {"mode 6: descent", 0x9C1D, [] { press(0, 6); dp(0xB1) = 0; dp(0xA2) = 0x10; }},
  };
  return out;
}

}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB $00
// and $7E, D $0600 and $0601, the accumulator's high byte 0 and 1 (the world-map
// effect only with 0, as its callers have it).
TEST(FieldBattleUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  LongRuns long_runs;
  expect_entries_in_lockstep(unit_entries("bank00_battle"), {CallKind::Jsr, CallKind::JsrDispatch},
                             field_runner_with(battle_state, battle_inputs), [](uint32_t target, uint8_t b) {
                               // With B != 0 the effect pass reads its phase's group offset $100 bytes on,
                               // from code: the group's entry loop never ends (in the floor too).
                               return b && target == 0x9F7A;
                             });
}

// The three other starts of every entry: a hand-over at its first guard step
// and a yield at its first deadline test, each finished by the floor.
TEST(FieldBattleUnit, EveryEntryHandedOverAndYieldedAtEntry) {
  ASSERT_TRUE(select_module("main"));
  LongRuns long_runs;
  expect_forced_everywhere(unit_entries("bank00_battle"), CallKind::Jsr, field_runner_with(battle_state, battle_inputs),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 4, 6); });
}

// A forced hand-over and yield at every instruction of the action events
// (through each handler), of both cell checks and of the record insertion.
TEST(FieldBattleUnit, ForcedAtEveryInstructionOfTheLongEntries) {
  ASSERT_TRUE(select_module("main"));
  std::vector<Start> starts = action_starts();
  starts.push_back({"ordinary map: exit to a map", 0x99B1, [] {
                      w(0x1700) = 3;
                      w(0x1706) = 10;
                      dp(0xAB) = 0;
                      dp(0xD6) = 1;
                      cell_props(10, w(0x1707), 0x00, 0x80);
                    }});
  starts.push_back({"ordinary map: exit to world map 0", 0x99B1, [] {
                      w(0x1700) = 3;
                      w(0x1706) = 12;
                      dp(0xAB) = 0;
                      dp(0xD6) = 1;
                      cell_props(12, w(0x1707), 0x00, 0x80);
                    }});
  starts.push_back({"record insertion: spill", 0x9818, [] {
                      w(0x08FB) = 0x55;
                      w(0x1440) = 0x55;
                      w(0x1441) = 95;
                      w(0x1442) = 0;
                    }});
  starts.push_back({"record insertion: launch", 0x9818, [] {
                      for (int k = 0; k < 48; ++k) w(0x1440 + 2 * k) = (uint8_t)(0x70 + k);
                      w(0x08FB) = 0x21;
                    }});
  for (const Start& s : starts) expect_forced_at_every_instruction(s);
}

// With the field code's DB = $00 the unit hands over only at its register
// stores: the battle launcher at its NMITIMEN store after the battle ran
// natively around its JSL, the switch between world maps at $A184 or $A1B6;
// every other path runs all its own instructions natively, and every RTS of
// the handlers returns to the caller of $9C1D.
TEST(FieldBattleUnit, HandOversOnlyAtTheRegisterStores) {
  ASSERT_TRUE(select_module("main"));
  LongRuns long_runs;
  {
    Trace t = checked(0x9818, [] {
      for (int k = 0; k < 48; ++k) w(0x1440 + 2 * k) = (uint8_t)(0x70 + k);
      w(0x08FB) = 0x21;
    });
    EXPECT_EQ(unit_handovers(t), std::vector<uint32_t>{0x989A});
    // The JSL $01:8020 at $9876 was made by compiled code and the battle ran
    // (its records written) before the hand-over.
    EXPECT_NE(std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x009876u), t.compiled_pcs.end());
    EXPECT_EQ(t.wram[0xFF28], 0x21);
    EXPECT_EQ(t.wram[0xFF29], 1);
    EXPECT_EQ(writes_to(t, 0x4200).back(), 0x81);
  }
  for (uint8_t kind : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "world switch from map kind " << int(kind));
    Trace t = checked(0x9C1D, [kind] {
      press(kind, 6);
      w(0x06C3) = 1;
      edit_once_at(0x00A5D3, [] { w(0x1719) = w(0x1706); w(0x171A) = w(0x1707); });
    });
    EXPECT_EQ(unit_handovers(t), std::vector<uint32_t>{kind ? 0xA1B6u : 0xA184u});
  }
  for (const Start& s : action_starts()) {
    if (std::string(s.what).find("world-map switch") != std::string::npos) continue;
    SCOPED_TRACE(s.what);
    Trace t = checked(s.target, s.set);
    EXPECT_EQ(unit_handovers(t), std::vector<uint32_t>{});
    EXPECT_EQ(t.end.S, 0x1FE0);
    EXPECT_EQ(t.end.PB, 0x00);
  }
  for (uint32_t target : unit_entries("bank00_battle")) {
    if (target == 0x9818 || target == 0x9C1D) continue;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace t = checked(target, [] { w(0x06C3) = 0; });
    EXPECT_TRUE(unit_handovers(t).empty());
  }
  // No record leads into the handlers.
  const lockstep::ProgramModule* m = current_module();
  const std::pair<uint32_t, uint32_t> handlers[] = {
      {0x9C1E, 0x9D4D}, {0x9E20, 0x9F3F}, {0x9FC0, 0xA0E0}, {0xA106, 0xA1E8}, {0xA3ED, 0xA4C3}, {0xA53C, 0xA652}};
  for (uint32_t k = 0; k < m->entry_count; ++k)
    for (const auto& h : handlers)
      EXPECT_FALSE(m->entries[k].address >= h.first && m->entries[k].address <= h.second)
          << std::hex << m->entries[k].address;
}

// The record insertion's amounts and spills, and a full table entering the
// battle.
TEST(FieldBattleValues, RecordInsertion) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    uint8_t n;
    std::vector<std::pair<uint8_t, uint8_t>> before, after;
  };
  const Case cases[] = {
      {"$53 adds 1", 0x53, {{0x53, 5}}, {{0x53, 6}}},
      {"$54 adds 10", 0x54, {{0x54, 5}}, {{0x54, 15}}},
      {"$5F adds 10", 0x5F, {{0x5F, 5}}, {{0x5F, 15}}},
      {"$60 adds 1", 0x60, {{0x60, 5}}, {{0x60, 6}}},
      {"95 + 10 is 99, 6 spill into a free record", 0x54, {{0x54, 95}, {0x00, 3}}, {{0x54, 99}, {0x54, 9}}},
      {"a full record is passed over", 0x21, {{0x21, 99}, {0x21, 98}}, {{0x21, 99}, {0x21, 99}}},
      {"the first search wins over a free record", 0x21, {{0x00, 7}, {0x21, 4}}, {{0x00, 7}, {0x21, 5}}},
      {"number 0 matches a free record", 0x00, {{0x00, 7}}, {{0x00, 8}}},
      {"a count above 99 spills everything above 99", 0x21, {{0x21, 0xC8}, {0x00, 0}, {0x00, 0}}, {{0x21, 99}, {0x21, 99}, {0x21, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(0x9818, [&] {
      for (int k = 0; k < 48; ++k) {
        w(0x1440 + 2 * k) = (uint8_t)(0x90 + k);
        w(0x1441 + 2 * k) = 0x63;
      }
      for (size_t k = 0; k < c.before.size(); ++k) {
        w((uint16_t)(0x1440 + 2 * k)) = c.before[k].first;
        w((uint16_t)(0x1441 + 2 * k)) = c.before[k].second;
      }
      w(0x08FB) = c.n;
    });
    for (size_t k = 0; k < c.after.size(); ++k) {
      EXPECT_EQ(t.wram[0x1440 + 2 * k], c.after[k].first) << k;
      EXPECT_EQ(t.wram[0x1441 + 2 * k], c.after[k].second) << k;
    }
    EXPECT_TRUE(writes_to(t, 0x4200).empty());
  }
  // A full table: the battle gets n alone, the table stays, $1804-$180B end 0.
  std::vector<uint8_t> table;
  Trace t = checked(0x9818, [&] {
    for (int k = 0; k < 48; ++k) {
      w(0x1440 + 2 * k) = (uint8_t)(0x90 + k);
      w(0x1441 + 2 * k) = (uint8_t)(k % 2 ? 0x63 : 0x50);
    }
    w(0x08FB) = 0x5A;
    table.assign(g_con.wram + 0x1440, g_con.wram + 0x14A0);
  });
  EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + 0x1440, t.wram.begin() + 0x14A0), table);
  EXPECT_EQ(t.wram[0xFF28], 0x5A);
  EXPECT_EQ(t.wram[0xFF29], 10);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(t.wram[0xFF28 + 2 * k], 0) << k;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0x1804 + k], 0) << k;
}

// The one-cell read outside an ordinary map: the outside pair by bit 7 of
// $0FDF; inside, the grid cell and its two property bytes.
TEST(FieldBattleValues, OneCellRead) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t kind, x, y, fdf;
    uint16_t pair;
  };
  for (const Case& c : {Case{3, 0x20, 5, 0x00, 0x0007}, Case{3, 5, 0xFF, 0x80, 0x0000}, Case{3, 0x1F, 0x1F, 0, 0xFFFF},
                        Case{0, 0x40, 0x47, 0, 0xFFFF}}) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " (" << int(c.x) << "," << int(c.y) << ")");
    uint8_t tile = 0;
    uint16_t props = 0;
    Trace t = checked(0x9DA2, [&] {
      w(0x1700) = c.kind;
      dp(0x1A) = c.x;
      dp(0x1B) = c.y;
      w(0x0FDF) = c.fdf;
      uint8_t y = c.kind == 3 ? c.y : (uint8_t)(c.y & 0x3F);
      tile = g_con.wram[0x15C71 + (y << 8) + c.x];
      props = (uint16_t)(w(0x0EDB + 2 * tile) | w(0x0EDC + 2 * tile) << 8);
    });
    uint16_t got = r16(t, 0x061E);
    if (c.pair == 0xFFFF) {
      EXPECT_EQ(got, props);
      EXPECT_EQ(t.wram[0x0606], tile);
    } else {
      EXPECT_EQ(got, c.pair);
    }
  }
}

// The ring push: an ordinary map's place byte and facing x 64 + x (carrying
// into the facing bits), a world map's place; at $BD the index wraps to 0.
TEST(FieldBattleValues, RingPush) {
  ASSERT_TRUE(select_module("main"));
  Trace a = checked(0x9ACD, [] {
    w(0x1700) = 3;
    w(0x1702) = 0x33;
    w(0x1705) = 1;
    w(0x1706) = 0x45;
    w(0x1707) = 0x12;
    w16(0x172C, 0xBD);
  });
  EXPECT_EQ(a.wram[0x17EB], 0x33);
  EXPECT_EQ(a.wram[0x17EC], (uint8_t)(0x40 + 0x45));
  EXPECT_EQ(a.wram[0x17ED], 0x12);
  EXPECT_EQ(r16(a, 0x172C), 0);
  Trace b = checked(0x9ACD, [] {
    w(0x1700) = 2;
    w(0x1706) = 0x45;
    w(0x1707) = 0x12;
    w16(0x172C, 0x00);
  });
  // An index that is no multiple of 3 is taken as it is: $BF writes
  // $17ED-$17EF, past the ring, and wraps to 0.
  Trace c = checked(0x9ACD, [] {
    w(0x1700) = 1;
    w(0x1706) = 0x11;
    w(0x1707) = 0x22;
    w16(0x172C, 0xBF);
  });
  EXPECT_EQ(c.wram[0x17ED], 0xFC);
  EXPECT_EQ(c.wram[0x17EE], 0x11);
  EXPECT_EQ(c.wram[0x17EF], 0x22);
  EXPECT_EQ(r16(c, 0x172C), 0);
  EXPECT_EQ(b.wram[0x172E], 0xFD);
  EXPECT_EQ(b.wram[0x172F], 0x45);
  EXPECT_EQ(b.wram[0x1730], 0x12);
  EXPECT_EQ(r16(b, 0x172C), 3);
}

// The map changes of the two cell checks, by the list entry's place byte.
TEST(FieldBattleValues, MapChanges) {
  ASSERT_TRUE(select_module("main"));
  auto on_exit = [](uint8_t x, uint8_t list) {
    return [x, list] {
      w(0x1700) = 3;
      w(0x1701) = 0;
      w(0x1702) = list;
      w(0x1706) = x;
      w(0x1707) = (uint8_t)(20 + list);
      dp(0xAB) = 0;
      dp(0xD6) = 1;
      cell_props(x, (uint8_t)(20 + list), 0x00, 0x80);
    };
  };
  {
    Trace t = checked(0x99B1, on_exit(10, 2));  // map 5, x 5 facing 1, y $12
    EXPECT_EQ(t.wram[0x1702], 5);
    EXPECT_EQ(t.wram[0x1706], 5);
    EXPECT_EQ(t.wram[0x1705], 1);
    EXPECT_EQ(t.wram[0x1707], 0x12);
    EXPECT_EQ(t.wram[0x1700], 3);
    EXPECT_EQ(t.wram[0x06CD], 1);
  }
  {
    Trace t = checked(0x99B1, on_exit(12, 2));  // world map 0
    EXPECT_EQ(t.wram[0x1700], 0);
    EXPECT_EQ(r16(t, 0x172C), 0);
    EXPECT_EQ(t.wram[0x06CD], 1);
  }
  {
    Trace t = checked(0x99B1, on_exit(17, 2));  // place $FE: $1700 = 3, $1702 unchanged
    EXPECT_EQ(t.wram[0x1700], 3);
    EXPECT_EQ(t.wram[0x1702], 2);
  }
  {
    Trace t = checked(0x9B16, [] {
      w(0x1700) = 1;
      w(0x1704) = 0;
      w(0x1706) = 12;
      w(0x1707) = 31;
      dp(0xAB) = 0;
      dp(0xD6) = 1;
      cell_props(12, 31, 0x00, 0x80);
    });
    EXPECT_EQ(t.wram[0x1702], 0x21);
    EXPECT_EQ(t.wram[0x1706], 4);
    EXPECT_EQ(t.wram[0x1705], 3);
    EXPECT_EQ(t.wram[0x1707], 41);
    EXPECT_EQ(t.wram[0x1701], 1);
    EXPECT_EQ(t.wram[0x1700], 3);
  }
}

namespace lockstep::sound {
int bank_00_9C1D(CpuState* cpu);
int bank_00_9DF6(CpuState* cpu);
}  // namespace lockstep::sound

// The alias wrappers: M = 1, X = 0 runs the compiled entry, another mode the
// floor; a yield, or a return into an older frame (SKIP_1), prints the leak
// line and stops.
TEST(FieldBattleUnit, AliasWrappers) {
  ASSERT_TRUE(select_module("main"));
  // The wrappers are called here directly, outside the console's run of a
  // call: the frame model stands in front of the waits instead of the
  // handlers.
  auto enter = [](uint8_t x) {
    console_reset(title_rom());
    battle_state(Field{0x7E, 0x0600, 0x00, 77});
    on_frame_model();
    dp(0x02) = 0;  // no press: $9C1D returns at once
    g_state.x = x;
    enter_as_jsr_from_bank0();
  };
  for (uint8_t x : {0, 1}) {
    SCOPED_TRACE(int(x));
    enter(x);
    EXPECT_EQ(lockstep::sound::bank_00_9C1D(&g_state), 0);
    EXPECT_EQ(g_con.compiled_pcs.empty(), x == 1);
  }
  expect_forced_yield_stops([&] { enter(0); }, lockstep::sound::bank_00_9DF6, "bank_00_9DF6", 3);
  // The RTS at $9E0A pulls from the caller's entry S.
  expect_leak_past_alias_stops([&] { enter(0); }, lockstep::sound::bank_00_9DF6, "bank_00_9DF6", 0x009E0A);
}

// The launch path: the JSL $01:8020 at $9876 reaches the gateway's compiled
// entry, which runs the battle; a yield forced at either of the gateway's
// own instructions unwinds $8020 and $9818, and the floor finishes $9818 to
// the same end state.
TEST(FieldBattleUnit, YieldInsideTheBattleUnwindsTheLauncher) {
  ASSERT_TRUE(select_module("main"));
  auto full_table = [] {
    for (int k = 0; k < 48; ++k) w(0x1440 + 2 * k) = (uint8_t)(0x70 + k);
    w(0x08FB) = 0x21;
  };
  Field f{0x7E, 0x0600, 0x00, 4242};
  auto run = [&](bool compiled, uint64_t yield_at, bool log) {
    return run_field(title_rom(), battle_state, f, 0x9818, compiled, CallKind::Jsr,
                     [&] {
                       full_table();
                       if (log) {
                         step_log() = StepLog{};
                         set_step_hook(logging_hook);
                       }
                     },
                     yield_at, 0);
  };
  Trace ref = run(false, 0, false);
  Trace a = run(true, 0, true);
  ASSERT_TRUE(same_runs(a, ref));
  EXPECT_NE(std::find(a.compiled_pcs.begin(), a.compiled_pcs.end(), 0x018020u), a.compiled_pcs.end());
  StepLog log = step_log();
  size_t picks = 0;
  for (size_t k = 0; k < log.pcs.size(); ++k) {
    if (log.pcs[k] != 0x018020 && log.pcs[k] != 0x018023) continue;
    picks++;
    Trace y = run(true, log.tests[k] + 1, false);
    ASSERT_TRUE(same_runs(y, ref)) << "yield before $" << std::hex << log.pcs[k];
  }
  EXPECT_GE(picks, 2u);
}

// A flag of the field flags ($1280 + flag / 8, bit flag % 8) set.
void set_flag(uint8_t flag) { w((uint16_t)(0x1280 + (flag >> 3))) |= (uint8_t)(1 << (flag & 7)); }

// The branches of the action events by value, one run a value: the special
// areas at each bound of their cells (on either flag, modes 4 and 5, map
// kinds 0, 1 and 2), the group tests with every group empty, away on the
// same map and away on another, each handler's other outcomes (the fly-away
// by the random bytes it draws from dp $78, the descents with each group on
// or off the figure's cell and map) and the switch between world maps with
// DB = $7E, where its register stores are work RAM and the run goes on
// natively.
TEST(FieldBattleValues, ActionEventBranches) {
  ASSERT_TRUE(select_module("main"));
  LongRuns long_runs;
  auto area = [](uint8_t flag, uint8_t kind, uint8_t mode, uint8_t x, uint8_t y) {
    return [=] {
      press(kind, mode);
      set_flag(flag);
      w(0x1706) = x;
      w(0x1707) = y;
    };
  };
  auto groups = [](uint8_t kind, uint8_t map) {
    return [=] {
      press(0, 0);
      for (uint16_t g : {0x170F, 0x1712, 0x1718, 0x171C, 0x1720, 0x1724}) {
        w(g) = kind;
        if (g >= 0x1718) w(g + 3) = map;
      }
    };
  };
  // A descent of mode `mode` with dp $A2 bit 4 set, then `more`.
  auto descent = [](uint8_t kind, uint8_t mode, std::function<void()> more) {
    return [=] {
      press(kind, mode);
      w(0x06D0) = 0;
      w(0x1286) = 0;
      dp(0xA2) = 0x10;
      more();
    };
  };
  struct Case {
    const char* what;
    std::function<void()> set;
    uint8_t db;
  };
  const Case cases[] = {
      {"flag $30, map 0 x $68", area(0x30, 0, 4, 0x68, 0xD4), 0x00},
      {"map 0 x $6C", area(0x30, 0, 4, 0x6C, 0xD4), 0x00},
      {"map 0 y $D2", area(0x30, 0, 4, 0x6A, 0xD2), 0x00},
      {"map 0 y $D6", area(0x30, 0, 4, 0x6A, 0xD6), 0x00},
      {"mode 5, map 1 x $6F", area(0x3D, 1, 5, 0x6F, 0x10), 0x00},
      {"map 1 x $73", area(0x3D, 1, 5, 0x73, 0x10), 0x00},
      {"map 1 y $0E", area(0x3D, 1, 5, 0x71, 0x0E), 0x00},
      {"map 1 y $12", area(0x3D, 1, 5, 0x71, 0x12), 0x00},
      {"map 1 inside", area(0x3D, 1, 5, 0x71, 0x10), 0x00},
      {"map 2", area(0x3D, 2, 4, 0x71, 0x10), 0x00},
      {"flag in mode 6", area(0x3D, 0, 6, 0x6A, 0xD4), 0x00},
      {"mode 7", [] { press(0, 7); }, 0x00},
      {"every group empty", groups(0, 0), 0x00},
      {"every group away on the same map", groups(1, 0), 0x00},
      {"every group away on another map", groups(1, 9), 0x00},
      {"group $1712 climbs a second time", [] { press(0, 0); group_at(0x1712, 1, 0); w(0x1715) = 1; }, 0x00},
      {"mode 1 without the fly-away bit", [] { press(0, 1); dp(0xA1) = 0; }, 0x00},
      {"fly-away: up, then right, to $F0", [] { press(0, 1); dp(0xA1) = 1; dp(0x78) = 0x50; }, 0x00},
      {"fly-away: up, then left, to 0", [] { press(0, 1); dp(0xA1) = 1; dp(0x78) = 0x00; }, 0x00},
      {"mode 2: landing after one climb", [] { press(0, 2); w(0x1715) = 1; dp(0xA1) = 0x08; }, 0x00},
      {"mode 3 without the end bit", [] { press(1, 3); dp(0xA1) = 0; }, 0x00},
      {"group $171C with flag bit 2", [] { press(1, 0); group_at(0x171C, 1, 1); w(0x1286) = 4; }, 0x00},
      {"group $171C, effect and colour row", [] {
         press(1, 0); group_at(0x171C, 1, 1); w(0x1286) = 0; dp(0xB1) = 1; dp(0xE1) = 1;
       }, 0x00},
      {"group $171C, effect pass", [] {
         press(1, 0); group_at(0x171C, 1, 1); w(0x1286) = 0; dp(0xB1) = 1; dp(0xE1) = 0;
       }, 0x00},
      {"group $1720 without the effect", [] { press(2, 0); group_at(0x1720, 1, 1); dp(0xB1) = 0; }, 0x00},
      {"group $1720, colour row", [] { press(2, 0); group_at(0x1720, 1, 1); dp(0xB1) = 1; dp(0xE1) = 1; }, 0x00},
      {"mode 4 set down on group $1720", [] { press(1, 4); w(0x06D0) = 1; group_at(0x1720, 1, 1); }, 0x00},
      {"mode 4 set down on group $1724", [] { press(1, 4); w(0x06D0) = 1; w(0x1723) = 1; group_at(0x1724, 1, 1); }, 0x00},
      {"mode 4 set down away, bit 4 clear", [] {
         press(1, 4); w(0x06D0) = 1; w(0x1723) = 1; w(0x1727) = 1; dp(0xA1) = 0;
       }, 0x00},
      {"flag $36, groups away", [] { press(1, 4); w(0x06D0) = 0; set_flag(0x36); }, 0x00},
      {"flag $36, maps differ", [] { press(1, 4); w(0x06D0) = 0; set_flag(0x36); w(0x171F) = 8; }, 0x00},
      {"flag $36, group $1718 here", [] { press(1, 4); w(0x06D0) = 0; set_flag(0x36); group_at(0x1718, 1, 9); }, 0x00},
      {"mode 4 descent onto group $1718", descent(1, 4, [] { group_at(0x1718, 1, 9); }), 0x00},
      {"mode 4 descent onto group $1720", descent(1, 4, [] { group_at(0x1720, 1, 9); }), 0x00},
      {"mode 4 descent onto group $1724", descent(1, 4, [] { group_at(0x1724, 1, 9); }), 0x00},
      {"mode 4 descent, maps differ", descent(1, 4, [] { w(0x1723) = 8; w(0x1727) = 7; }), 0x00},
      {"mode 4 descent, groups away", descent(1, 4, [] {}), 0x00},
      {"mode 5 descent onto group $1718", descent(2, 5, [] { group_at(0x1718, 1, 9); }), 0x00},
      {"mode 5 descent onto group $171C", descent(2, 5, [] { group_at(0x171C, 1, 9); }), 0x00},
      {"mode 5 descent onto group $1724", descent(2, 5, [] { group_at(0x1724, 1, 9); }), 0x00},
      {"mode 5 descent, maps differ", descent(2, 5, [] { w(0x171F) = 8; w(0x1727) = 7; }), 0x00},
      {"mode 6 descent onto group $171C", descent(0, 6, [] { group_at(0x171C, 1, 9); }), 0x00},
      {"mode 6 descent onto group $1720", descent(0, 6, [] { group_at(0x1720, 1, 9); }), 0x00},
      {"mode 6 descent, maps differ, effect", descent(0, 6, [] { w(0x171F) = 8; w(0x1723) = 7; dp(0xB1) = 1; }), 0x00},
      {"world switch from map 1, DB $7E", [] {
         press(1, 6); w(0x06C3) = 1; edit_once_at(0x00A5D3, [] { w(0x1719) = w(0x1706); w(0x171A) = w(0x1707); });
       }, 0x7E},
      {"world switch from map 0, DB $7E", [] {
         press(0, 6); w(0x06C3) = 1; edit_once_at(0x00A5D3, [] { w(0x1719) = w(0x1706); w(0x171A) = w(0x1707); });
       }, 0x7E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(0x9C1D, c.set, c.db);
    EXPECT_EQ(t.end.PB, 0x00);
  }
}

// The cell checks' branches by value: an ordinary map's bounds (x $80, x
// $20, y $80), the special cell's property bits (the event, the counter),
// the exit lists of $1701 = 1 and the event place; on a world map the
// mode-4 cells by map kind and flag $B7 bit 4, no pending step, and the
// entrance list's event and second entrances, the ring index at its end.
TEST(FieldBattleValues, CellCheckBranches) {
  ASSERT_TRUE(select_module("main"));
  auto ordinary = [](uint8_t x, uint8_t y, uint8_t first, uint8_t second, uint8_t list) {
    return [=] {
      w(0x1700) = 3;
      w(0x1701) = list;
      w(0x1702) = 2;
      w(0x1706) = x;
      w(0x1707) = y;
      dp(0xAB) = 0;
      dp(0xD6) = 1;
      if (x < 0x20 && y < 0x20) cell_props(x, y, first, second);
    };
  };
  auto world = [](uint8_t kind, uint8_t mode, uint8_t x, uint8_t y, uint8_t d6, uint8_t b7) {
    return [=] {
      w(0x1700) = kind;
      w(0x1704) = mode;
      w(0x1706) = x;
      w(0x1707) = y;
      w(0x06B7) = b7;
      dp(0xAB) = 0;
      dp(0xD6) = d6;
      cell_props(x, y, 0x00, 0x80);
      w16(0x172C, 0xBD);
    };
  };
  struct Case {
    const char* what;
    uint32_t target;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"x $80", 0x99B1, ordinary(0x80, 22, 0, 0, 0)},
      {"x $20", 0x99B1, ordinary(0x20, 22, 0, 0, 0)},
      {"y $80", 0x99B1, ordinary(10, 0x80, 0, 0, 0)},
      {"x $1F, y $1F", 0x99B1, ordinary(0x1F, 0x1F, 0, 0, 0)},
      {"event bit", 0x99B1, ordinary(10, 22, 0x08, 0x10, 0)},
      {"counter bit", 0x99B1, ordinary(10, 22, 0x00, 0x10, 0)},
      {"exit of list 1", 0x99B1, ordinary(10, 22, 0x00, 0x80, 1)},
      {"exit to an event", 0x99B1, ordinary(11, 22, 0x00, 0x80, 0)},
      {"world 0, mode 4", 0x9B16, world(0, 4, 0x40, 0x40, 1, 0x00)},
      {"world 1, mode 4", 0x9B16, world(1, 4, 0x40, 0x40, 1, 0x00)},
      {"world 2, mode 4", 0x9B16, world(2, 4, 0x40, 0x40, 1, 0x00)},
      {"mode 4, $06B7 bit 4", 0x9B16, world(0, 4, 0x40, 0x40, 1, 0x10)},
      {"no step pending", 0x9B16, world(0, 0, 12, 30, 0, 0x00)},
      {"the event entrance", 0x9B16, world(1, 0, 13, 31, 1, 0x00)},
      {"the second event entrance", 0x9B16, world(1, 0, 12, 32, 1, 0x00)},
      {"world 0 into a map, ring end", 0x9B16, world(0, 0, 12, 30, 1, 0x00)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(c.target, c.set);
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
  // A flagged special cell on metatile $78 is redrawn as $77.
  Trace t = checked(0x9960, [] {
    w(0x0711) = 1;
    w(0x1701) = 0;
    w(0x1702) = 2;
    for (uint16_t k = 0; k < 0x20; ++k) w((uint16_t)(0x12A0 + k)) = 0xFF;
    g_con.wram[0x15C71 + 22 * 256 + 10] = 0x78;
  });
  EXPECT_EQ(t.wram[0x15C71 + 22 * 256 + 10], 0x77);
}
