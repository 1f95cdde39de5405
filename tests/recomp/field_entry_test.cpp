// The field code of bank 0, $00:9021-$9817 (the timed screen pauses, the map
// sprite driver, the initial character record, the map-entry graphics and
// colour loads, the per-step passes over the character records and the
// action button with the special map cells), recompiled from the synthetic
// title image with the title's configuration: every entry in lockstep with
// the interpreter floor, the hardware registers reached natively with DB =
// $00, and the routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace {



uint8_t& dp(uint8_t n) { return field_dp(n); }
uint32_t counter24(const std::vector<uint8_t>& w, uint16_t a) { return w[a] | w[a + 1] << 8 | w[a + 2] << 16; }
void put24(uint16_t a, uint32_t v) {
  g_con.wram[a] = (uint8_t)v;
  g_con.wram[a + 1] = (uint8_t)(v >> 8);
  g_con.wram[a + 2] = (uint8_t)(v >> 16);
}

constexpr uint16_t kEngine = 0x301E;  // the engine stub's counter at $7E:301E
constexpr uint32_t kWindowOpened = 0xB0D5;  // the text window driver's first step after its wait

// The calling state: the field variables of the common state, a position
// beside the cells of the map's list (list $1702 AND 7, cells from (10, 20 +
// list) on), eight special cells and neighbour bytes and metatiles drawn.
void entry_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 23);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 3 == 0 ? g() % 7 : 0); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  uint8_t list = (uint8_t)(r() % 8);
  g_con.wram[0x1701] = (uint8_t)(r() % 2);
  g_con.wram[0x1702] = list;
  g_con.wram[0x1705] = (uint8_t)(r() % 5);
  g_con.wram[0x1706] = (uint8_t)(9 + r() % 10);
  g_con.wram[0x1707] = (uint8_t)(19 + list + r() % 3);
  g_con.wram[0x0711] = (r() % 4) ? 8 : 0;
  static const uint8_t metatiles[] = {0x77, 0x78, 0x10};
  for (int k = 0; k < 5; ++k) g_con.wram[0x070B + k] = metatiles[r() % 3];
  dp(0x54) = (r() % 3) ? 0 : 1;
  dp(0x5A) = (uint8_t)((r() % 3) ? 0 : r());
  dp(0x5C) = 0;
  dp(0xB1) = (r() % 4) ? 0 : 1;
  dp(0x7F) = (uint8_t)(r() % 3);
}


// The compiled run after checking it against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x7E, uint8_t b = 0) {
  return checked_field_run(entry_state, target, set, db, 0x0600, b);
}

std::vector<uint32_t> unit_handovers(const Trace& t) { return handovers_between(t, 0x9021, 0x9817); }




bool read_of(const Trace& t, uint32_t lo, uint32_t hi) {
  for (const Access& a : t.accesses)
    if (!a.write && a.addr >= lo && a.addr <= hi) return true;
  return false;
}

}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB $00
// (the registers reached natively) and $7E, D $0600 and $0601, the
// accumulator's high byte 0 and 1; the pauses end as the model of the
// interrupt code clears their flags.
TEST(FieldEntryUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(unit_entries("bank00_entry"), {CallKind::Jsr, CallKind::JsrDispatch}, field_runner(title_rom(), entry_state),
                             [](uint32_t, uint8_t) { return false; });
}

// A yield forced at every deadline test and a hand-over forced at every
// guard step of one pass (the first 96 of each entry, then 12 spread over
// the rest): the floor finishes each exactly.
TEST(FieldEntryUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(unit_entries("bank00_entry"), CallKind::Jsr, field_runner(title_rom(), entry_state),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); });
}

// With the field code's DB = $00 every entry runs its own code natively to
// its RTS, the register stores of the pauses included.
TEST(FieldEntryUnit, RegistersAreReachedNatively) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : unit_entries("bank00_entry")) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace t = checked(target, [] {}, 0x00);
    EXPECT_TRUE(unit_handovers(t).empty());
  }
}

// The AmountCounter's addition and its three-byte limit.
TEST(FieldEntryValues, AmountCounterLimit) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t before, amount, after;
  };
  for (const Case& c : {Case{9999999, 1, 9999999}, Case{0x989680 - 5, 5, 9999999}, Case{0x98A000 - 0x100, 0x100, 0x98A000},
                        Case{0x986F70, 127000, 0x9A5F88}, Case{1234, 0, 1234}, Case{0xFFFFFF, 2, 0x000001}}) {
    SCOPED_TRACE(testing::Message() << c.before << " + " << c.amount);
    Trace t = checked(0x97DD, [&] {
      put24(0x16A0, c.before);
      put24(0x0630, c.amount);
    });
    EXPECT_EQ(counter24(t.wram, 0x16A0), c.after);
  }
}

// The special map cell in front: the outcomes by flag bit, metatile and
// action byte, the battle number of a prepared battle by $1701, the facing
// above 3, the tests that end it before the list is read.
TEST(FieldEntryValues, SpecialMapCells) {
  ASSERT_TRUE(select_module("main"));
  // Facing right from (x - 1, 20): the cell (x, 20) of list 0.
  auto facing = [](uint8_t x, uint8_t half, bool used, uint8_t metatile) {
    return [=] {
      g_con.wram[0x1701] = half;
      g_con.wram[0x1702] = 0;
      g_con.wram[0x1705] = 1;
      g_con.wram[0x1706] = (uint8_t)(x - 1);
      g_con.wram[0x1707] = 20;
      dp(0xA6) = 0x80;
      g_con.wram[0x0711] = 8;
      g_con.wram[0x0FE7] = 0xFA;
      g_con.wram[0x070D] = metatile;
      uint8_t n = (uint8_t)(0xFA + x - 10);  // the cell's index
      uint8_t& bits = g_con.wram[0x12A0 + (half ? 0x20 : 0) + (n >> 3)];
      bits = (uint8_t)(used ? bits | 1 << (n & 7) : bits & ~(1 << (n & 7)));
      dp(0x85) = 0;
      put24(0x16A0, 0x986F70);
      g_con.wram[0x15C71 + 20 * 256 + x] = 0;
      // Pair records with room, the first one free: the insertion $9818
      // then takes the table path and leaves the field alone.
      for (int k = 0; k < 48; ++k) {
        g_con.wram[0x1440 + 2 * k] = (uint8_t)(k ? 0x90 + k : 0);
        g_con.wram[0x1441 + 2 * k] = 0;
      }
    };
  };
  struct Case {
    const char* what;
    std::function<void()> set;
    uint8_t message;  // 0: none shown
    uint8_t effect;   // sound effect requested, 0: none
    bool redrawn, battle, launched;
    uint8_t battle_number;
    uint32_t counter;
  };
  const Case cases[] = {
      {"prepared, $78", facing(10, 0, false, 0x78), 3, 0x30, true, true, false, 0xC5, 0x986F70},
      {"prepared, half 2", facing(10, 2, false, 0x10), 3, 0x37, false, true, false, 0x05, 0x986F70},
      {"launched, $78", facing(11, 0, false, 0x78), 1, 0x30, true, false, true, 0, 0x986F70},
      {"launched, other", facing(11, 0, false, 0x10), 0x16, 0x37, false, false, true, 0, 0x986F70},
      {"amount 127 x 1,000", facing(12, 0, false, 0x78), 2, 0x30, true, false, false, 0, 0x9A5F88},
      {"amount 5 x 10, other", facing(13, 0, false, 0x10), 0x17, 0x37, false, false, false, 0, 0x986F70 + 50},
      {"used, $77", facing(10, 0, true, 0x77), 4, 0, false, false, false, 0, 0x986F70},
      {"used, other", facing(10, 0, true, 0x78), 0, 0, false, false, false, 0, 0x986F70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(0x9659, [&] { c.set(); });
    EXPECT_EQ(entered(t, kWindowOpened), c.message ? 1u : 0u);
    if (c.message) EXPECT_EQ(t.wram[0x06B2], c.message);
    std::vector<uint8_t> effects = writes_to(t, 0x1E02);  // $80 with each effect request
    EXPECT_EQ(effects.empty(), c.effect == 0);
    if (c.effect) EXPECT_EQ(writes_to(t, 0x1E01).front(), c.effect);
    uint8_t x = (uint8_t)(t.wram[0x1706] + 1);
    EXPECT_EQ(t.wram[0x15C71 + 20 * 256 + x] == 0x77, c.redrawn);
    if (c.redrawn) {
      // The cell's BG1 word address from $A911.
      EXPECT_EQ(t.wram[0x06FE] | t.wram[0x06FF] << 8, 0x1800 + 0x40 * (20 & 15) + 2 * (x & 15) + ((x & 0x10) ? 0x400 : 0));
      EXPECT_EQ(t.wram[0x06D4], 1);
    }
    EXPECT_EQ(t.wram[0x0685], c.battle ? 1 : 0);
    if (c.battle) {
      EXPECT_EQ(t.wram[0x1800], c.battle_number);
      EXPECT_EQ(t.wram[0x1801], 1);
      EXPECT_EQ(t.wram[0x06C6], 0x12);
    }
    EXPECT_EQ(entered(t, 0x9818), c.launched ? 1u : 0u);
    if (c.launched) EXPECT_EQ(t.wram[0x08FB], 0x33);
    EXPECT_EQ(counter24(t.wram, 0x16A0), c.counter);
  }
  // Facing 7 acts as left; bit 7 of the tested byte clear, or no special
  // cells, ends it before the list is read.
  struct Stop {
    uint8_t facing, tested, count;
    bool reads;
  };
  for (const Stop& s : {Stop{7, 0x80, 8, true}, Stop{7, 0x7F, 8, false}, Stop{1, 0x80, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "facing " << int(s.facing) << " tested $" << std::hex << int(s.tested));
    Trace t = checked(0x9659, [&] {
      g_con.wram[0x1705] = s.facing;
      g_con.wram[0x1706] = 0;
      g_con.wram[0x1707] = 20;
      dp(0xAA) = s.tested;
      dp(0xA6) = s.tested;
      g_con.wram[0x0711] = s.count;
    });
    EXPECT_EQ(read_of(t, 0x158000, 0x15AFFF), s.reads);
    if (s.facing == 7 && s.reads) EXPECT_EQ(t.wram[0x060C], 0xFF);  // x 0 facing left: column 255
  }
}

// The action-button handler: once per press, both handlers, the tests that
// hold it off.
TEST(FieldEntryValues, ActionButton) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t script, scroll, button, latch;
    bool runs;
    uint8_t scroll_y = 0;
  };
  for (const Case& c : {Case{0, 0, 0x80, 0, true}, Case{0, 0, 0x80, 1, false}, Case{1, 0, 0x80, 0, false},
                        Case{0, 0x08, 0x80, 0, false}, Case{0, 0, 0x7F, 0, false}, Case{0, 0, 0x80, 0, false, 0x08}}) {
    SCOPED_TRACE(testing::Message() << int(c.script) << int(c.scroll) << int(c.button) << int(c.latch));
    Trace t = checked(0x962E, [&] {
      dp(0xB1) = c.script;
      dp(0x5A) = c.scroll;
      dp(0x5C) = c.scroll_y;
      dp(0x02) = c.button;
      dp(0x54) = c.latch;
      dp(0xEA) = 0;
    });
    EXPECT_EQ(entered(t, 0x9659), c.runs ? 1u : 0u);
    EXPECT_EQ(entered(t, 0xB752), c.runs ? 1u : 0u);
    if (c.runs) {
      EXPECT_EQ(t.wram[0x0654], 1);
      EXPECT_EQ(t.wram[0x06EA], 1);
    }
  }
}

// The per-step passes: pass A lowers by 1 and keeps 1 and 0, pass B lowers
// by 50 down to 1; their counts and sound effects.
TEST(FieldEntryValues, PerStepPasses) {
  ASSERT_TRUE(select_module("main"));
  struct Record {
    uint8_t used, b3, b4;
    uint16_t value, after;
  };
  auto set_records = [](const std::vector<Record>& rs) {
    for (size_t r = 0; r < 5; ++r) {
      uint8_t* p = g_con.wram + 0x1000 + 0x40 * r;
      Record x = r < rs.size() ? rs[r] : Record{0, 0, 0, 7, 7};
      p[0] = x.used;
      p[3] = x.b3;
      p[4] = x.b4;
      p[7] = (uint8_t)x.value;
      p[8] = (uint8_t)(x.value >> 8);
    }
  };
  auto values = [](const Trace& t) {
    std::vector<uint16_t> v;
    for (int r = 0; r < 5; ++r) v.push_back((uint16_t)(t.wram[0x1007 + 0x40 * r] | t.wram[0x1008 + 0x40 * r] << 8));
    return v;
  };
  {
    std::vector<Record> rs = {{1, 1, 0, 1, 1}, {1, 1, 0, 2, 1}, {1, 1, 0, 0xFFFF, 0xFFFE}, {1, 0, 0, 9, 9}, {0, 1, 0, 9, 9}};
    Trace t = checked(0x9595, [&] {
      set_records(rs);
      g_con.wram[0x1704] = 0;
      dp(0xB1) = 0;
    });
    std::vector<uint16_t> want;
    for (const Record& r : rs) want.push_back(r.after);
    EXPECT_EQ(values(t), want);
    EXPECT_EQ(t.wram[0x06C2], 3);
    EXPECT_EQ(writes_to(t, 0x1E01).front(), 0x7A);
    EXPECT_EQ(t.end.X, 0x0140);
  }
  {
    Trace t = checked(0x9595, [&] {
      set_records({{1, 1, 0, 5, 5}});
      g_con.wram[0x1704] = 2;
    });
    EXPECT_EQ(values(t)[0], 5);
    EXPECT_EQ(t.wram[0x06C2], 0);
    EXPECT_TRUE(writes_to(t, 0x1E02).empty());
  }
  {
    std::vector<Record> rs = {{1, 0, 0, 51, 1}, {1, 0, 0, 52, 2}, {1, 0, 0, 100, 50}, {1, 0x80, 0, 100, 100}, {1, 0, 0x40, 49, 49}};
    for (uint8_t script : {0, 1}) {
      Trace t = checked(0x95E1, [&] {
        set_records(rs);
        dp(0xA2) = 0x01;
        dp(0xB1) = script;
      });
      std::vector<uint16_t> want;
      for (const Record& r : rs) want.push_back(r.after);
      EXPECT_EQ(values(t), want);
      EXPECT_EQ(t.wram[0x06C1], 3);
      EXPECT_EQ(writes_to(t, 0x1E01).front(), 0x7B);
    }
  }
  {
    Trace t = checked(0x95E1, [&] {
      set_records({{1, 0, 0, 50, 1}});
      dp(0xA2) = 0x00;
    });
    EXPECT_EQ(values(t)[0], 50);
    EXPECT_EQ(t.wram[0x06C1], 0);
  }
  // The edges, a record a value: pass A keeps 0; pass B keeps 0, takes 50
  // and 49 to 1 and passes over a record not in use.
  struct Edge {
    uint32_t entry;
    Record r;
    uint8_t counted;
  };
  for (const Edge& e : {Edge{0x9595, {1, 1, 0, 0, 0}, 1}, Edge{0x95E1, {1, 0, 0, 0, 0}, 1},
                        Edge{0x95E1, {1, 0, 0, 50, 1}, 1}, Edge{0x95E1, {1, 0, 0, 49, 1}, 1},
                        Edge{0x95E1, {0, 0, 0, 50, 50}, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << e.entry << " value " << std::dec << e.r.value);
    Trace t = checked(e.entry, [&] {
      set_records({e.r});
      g_con.wram[0x1704] = 0;
      dp(0xA2) = 0x01;
      dp(0xB1) = 0;
    });
    EXPECT_EQ(values(t)[0], e.r.after);
    EXPECT_EQ(t.wram[e.entry == 0x9595 ? 0x06C2 : 0x06C1], e.counted);
  }
}

// The pauses: 32 frame waits each, the display state they leave.
TEST(FieldEntryValues, TimedPauses) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0x9021, [] { dp(0x7F) = 2; });
    EXPECT_EQ(entered(t, 0x8F0F), 32u);
    EXPECT_EQ(writes_to(t, 0x212C), std::vector<uint8_t>{0x07});
    EXPECT_EQ(writes_to(t, 0x212D), std::vector<uint8_t>{0x01});
    EXPECT_EQ(t.wram[0x0679], 0x20);
    EXPECT_EQ(t.wram[0x06D9], 1);
    EXPECT_EQ(t.end.i, 0);
  }
  for (uint8_t script : {0, 1}) {
    Trace t = checked(0x904B, [&] {
      dp(0xB1) = script;
      dp(0x80) = 0x06;
    });
    EXPECT_EQ(entered(t, 0x8F0F), 32u);
    EXPECT_EQ(writes_to(t, 0x2100), (std::vector<uint8_t>{0x80, (uint8_t)(script ? 0x06 : 0x0F)}));
    EXPECT_EQ(t.wram[0x0679], 0xFF);
    EXPECT_EQ(t.wram[0x06D9], 0);
  }
}

// The sprite driver's order, and the builder of flag $3E only while it is
// set; the map-entry loads' colour groups; the initial character record.
TEST(FieldEntryValues, DriverLoadsAndFirstRecord) {
  ASSERT_TRUE(select_module("main"));
  const std::vector<uint32_t> builders = {0x15B30C, 0x15B3DC, 0x15B4F9, 0x15B70F, 0x15B8DD,
                                          0x15B9CC, 0x15BC2F, 0x15B66F, 0x15B5EF};
  for (bool flag : {false, true}) {
    Trace t = checked(0x92A2, [&] {
      uint8_t& b = g_con.wram[0x1287];
      b = (uint8_t)(flag ? b | 0x40 : b & ~0x40);
    });
    std::vector<uint32_t> want(builders.begin(), builders.end() - (flag ? 0 : 1));
    EXPECT_EQ(entries_in_order(t, builders), want) << flag;
  }
  for (uint16_t entry : {0x9574, 0x9584}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << entry);
    std::vector<uint8_t> before;
    Trace t = checked(entry, [&] {
      before.assign(g_con.wram + 0x0DDB, g_con.wram + 0x0EDB);
      dp(0xCC) = 0;
    });
    for (int g = 0; g < 8; ++g) {
      bool rebuilt = g < 4 || entry == 0x9574;
      for (int k = 0; k < 32; ++k) {
        uint8_t want = !rebuilt ? before[32 * g + k] : k < 16 ? title_rom_at(0x0D8000 + 16 * g + k) : 0;
        EXPECT_EQ(t.wram[0x0DDB + 32 * g + k], want) << g << " " << k;
      }
    }
    EXPECT_EQ(t.wram[0x06CC], 0);
  }
  {
    uint8_t runs = 0;
    Trace t = checked(0x92D0, [&] { runs = g_con.wram[kEngine]; });
    for (int k = 0; k < 20; ++k) EXPECT_EQ(t.wram[0x1000 + k], title_rom_at(0x0FA900 + k)) << k;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.wram[0x102D + k], title_rom_at(0x0FA914 + k)) << k;
    for (int k = 0; k < 9; ++k) EXPECT_EQ(t.wram[0x1037 + k], title_rom_at(0x0FA917 + k)) << k;
    for (int k = 0; k < 7; ++k) EXPECT_EQ(t.wram[0x1030 + k], title_rom_at(0x0FAB00 + k)) << k;
    EXPECT_EQ(t.wram[0x063D] | t.wram[0x063E] << 8, 0);
    EXPECT_EQ(t.wram[kEngine], (uint8_t)(runs + 2));
  }
}

// The special cell in front by the facing's neighbour byte: bit 7 clear
// returns at once, set goes on to the cell list (facings 1 and 2, the byte
// $00 and $80).
TEST(FieldEntryValues, SpecialCellInFrontByFacing) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t facing, neighbour;
    uint8_t value;
  };
  for (const Case& c : {Case{1, 0xA6, 0x00}, Case{1, 0xA6, 0x80}, Case{2, 0xA8, 0x00}, Case{2, 0xA8, 0x80}}) {
    SCOPED_TRACE(testing::Message() << "facing " << int(c.facing) << " byte $" << std::hex << int(c.value));
    Trace t = checked(0x9659, [&] {
      g_con.wram[0x1705] = c.facing;
      dp(c.neighbour) = c.value;
    });
    EXPECT_EQ(lockstep::read_of(t, 0x7E0711), c.value >= 0x80);
  }
}
