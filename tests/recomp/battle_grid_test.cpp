// The battle program's code grid, $01:B223-$B6ED, recompiled from the
// synthetic title image with the title's configuration: the unit's order,
// what the walk made of it (counts and ranges, run-on copies, the tail jump
// and the one fixed hand-over), every entry in lockstep with the interpreter
// floor from the battle program's calling states and at the stack guard's
// edges, a yield and a hand-over forced at each instruction of each entry's
// own translation, and the routines' values with the edges of each routine.
#include <gtest/gtest.h>

#include <map>

#include "battle_sweep.h"

using namespace battle;

namespace {

// The record pointer of group n: the word of $0F:C625 for the low nibble.
uint16_t record_of(int n) {
  return (uint16_t)(title_rom_at(0x0FC625 + 2 * (n & 15)) | title_rom_at(0x0FC626 + 2 * (n & 15)) << 8);
}
uint8_t threshold_of(uint8_t code) { return title_rom_at(0x0F97A5 + 6 * code) & 0x7F; }
uint16_t column_word(int j) {  // stored last column first
  uint32_t a = 0x1EFEC1 - 2 * (uint32_t)j;
  return (uint16_t)(title_rom_at(a) | title_rom_at(a + 1) << 8);
}
uint16_t group_position(int k) {
  return (uint16_t)(title_rom_at(0x1EFEA9 + 2 * k) | title_rom_at(0x1EFEAA + 2 * k) << 8);
}

// What the grid's callers pass: a record number, the first code's offset
// and the upload's count; codes, cursors, slots and flags within their
// ranges (now and then beyond them); the compared words of the cell test
// around the thresholds.
void grid_inputs(uint32_t target, std::mt19937& r) {
  auto lo = [&](uint8_t v) { g_state.A = (uint16_t)((g_state.A & 0xFF00) | v); };
  auto code = [&] { return (uint8_t)(r() % 3 ? 0x0E + r() % 14 : r() % 0x30); };
  for (int k = 0; k < 10 * 24; ++k) w((uint16_t)(0x1560 + k)) = code();
  w(0x1B83) = (uint8_t)(r() % 8);
  w(0x1B84) = (uint8_t)(r() % 3);
  w(0x1B81) = (uint8_t)(r() % 3);
  for (int k = 0; k < 3; ++k) w((uint16_t)(0x1B7E + k)) = (uint8_t)(r() % 10);
  w(0x1B87) = (uint8_t)(r() % 2);
  w(0x1B9B) = (uint8_t)(r() % 5);
  for (int k = 0; k < 5; ++k) w((uint16_t)(0x1B8B + k)) = (uint8_t)(r() % 2);
  w(0x1A86) = (uint8_t)(r() & 0x28);
  w(0x1BC8) = (uint8_t)(r() % 3 == 0);
  dp_w16(0xDE, 0x1000);
  for (int n = 0; n < 16; ++n) w16((uint16_t)(record_of(n) + 0x0B), (uint16_t)(r() % 0x90));
  switch (target) {
    case 0x01B223:
    case 0x01B22C:
      lo((uint8_t)(r() % 4 ? r() % 10 : 0xFF));
      dp(0x41) = (uint8_t)(r() % 6);
      break;
    case 0x01B27D:
    case 0x01B413:
      lo(code());
      g_state.X = (uint16_t)(2 * (r() % 0x300));
      break;
    case 0x01B3A9: lo((uint8_t)(r() % 24)); break;
    case 0x01B3EF:
      lo((uint8_t)r());
      g_state.X = (uint16_t)(2 * (r() % 0x100));
      break;
    case 0x01B688: {
      uint8_t n = (uint8_t)(r() % 5);
      lo(n);
      g_state.X = (uint16_t)(2 * n + (r() % 2 ? 10 : 0));
      break;
    }
    case 0x01B69E: g_state.Y = (uint16_t)(0x0400 + 16 * w(0x1B9B)); break;
    default: break;
  }
}

// The compiled run from the grid state (then set), checked against the
// floor's.
Trace grid(uint32_t target, const std::function<void()>& set = {}, uint16_t d = 0x0100, uint8_t db = 0x7E) {
  return checked_with(grid_inputs, Battle{db, d, 0, 1, target}, target, set);
}

size_t count_pc(const Trace& t, uint32_t pc) { return (size_t)std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), pc); }
std::vector<uint32_t> grid_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if (pc >= 0x01B223 && pc <= 0x01B6EE) out.push_back(pc);
  return out;
}
std::vector<Access> writes_in(const Trace& t, uint32_t lo, uint32_t hi) {
  std::vector<Access> out;
  for (const Access& a : t.accesses)
    if (a.write && a.addr >= lo && a.addr <= hi) out.push_back(a);
  return out;
}

// The registers as they stand when pc is first reached.
struct At {
  uint16_t A = 0, X = 0, Y = 0;
  uint8_t m = 0;
  bool seen = false;
};
std::function<void()> capture_at(uint32_t pc, At* at, std::function<void()> also = {}) {
  return [pc, at, also] {
    if (also) also();
    *at = At{};
    edit_once_at(pc, [at] { *at = At{g_state.A, g_state.X, g_state.Y, g_state.m, true}; });
  };
}

}  // namespace

// The unit holds its entries callees first, then the alias wrappers in
// address order.
TEST(BattleGridUnit, EntriesInUnitOrder) {
  expect_unit_order("bank01_grid", {0xB344, 0xB39F, 0xB3A9, 0xB3EF, 0xB3C3, 0xB3FD, 0xB413, 0xB27D, 0xB22C, 0xB223,
                                    0xB4F6, 0xB688, 0xB438, 0xB69E});
}

// What the walk made of the unit: each entry's instruction count and range,
// the run-on copies of the highlight into its attribute bytes and of the
// picked cell's threshold into the threshold lookup (both still called as
// entries elsewhere), the redraw's tail jump into the upload $9433 after a
// call whose return mode it tests, the pair hider's into the cursor hider,
// and $B4EB the only fixed hand-over.
TEST(BattleGridManifest, CountsCopiesTailAndHandOver) {
  const auto& m = manifest::title();
  ASSERT_FALSE(m.empty());
  auto entry = [&](const char* name) -> const manifest::Entry& {
    static const manifest::Entry none;
    auto it = m.find(name);
    EXPECT_NE(it, m.end()) << name;
    return it == m.end() ? none : it->second;
  };
  expect_walks({{"bank_01_B223_M1X0", 3, 0x01B223, 0x01B229}, {"bank_01_B22C_M1X0", 44, 0x01B22C, 0x01B27C},
                {"bank_01_B27D_M1X0", 99, 0x01B27D, 0x01B343}, {"bank_01_B344_M1X0", 14, 0x01B344, 0x01B35D},
                {"bank_01_B39F_M1X0", 4, 0x01B39F, 0x01B3A8}, {"bank_01_B3A9_M1X0", 16, 0x01B3A9, 0x01B3C2},
                {"bank_01_B3C3_M1X0", 26, 0x01B3C3, 0x01B3FC}, {"bank_01_B3EF_M1X0", 9, 0x01B3EF, 0x01B3FC},
                {"bank_01_B3FD_M1X0", 24, 0x01B3FD, 0x01B42E}, {"bank_01_B413_M1X0", 15, 0x01B413, 0x01B42E},
                {"bank_01_B438_M1X0", 66, 0x01B438, 0x01B4E9}, {"bank_01_B4F6_M1X0", 2, 0x01B4F6, 0x01B4F9},
                {"bank_01_B688_M1X0", 15, 0x01B688, 0x01B69D}, {"bank_01_B69E_M1X0", 45, 0x01B69E, 0x01B6ED}});
  EXPECT_TRUE(entry("bank_01_B3C3_M1X0").holds(0x01B3EF, 0x01B3FC));
  EXPECT_TRUE(entry("bank_01_B3FD_M1X0").holds(0x01B413, 0x01B42E));
  std::vector<std::pair<uint32_t, uint32_t>> tails;
  std::vector<uint32_t> fixed;
  for (const auto& [name, e] : m) {
    if (e.unit != "bank01_grid") continue;
    for (const manifest::Site& t : e.tails) tails.push_back({t.at, t.target});
    for (const manifest::Site& x : e.exits)
      if (x.how == "configured") fixed.push_back(x.target);
  }
  std::sort(tails.begin(), tails.end());
  EXPECT_EQ(tails, (std::vector<std::pair<uint32_t, uint32_t>>{{0x01B229, 0x019433}, {0x01B4F9, 0x01A2CA}}));
  const manifest::Entry& redraw = entry("bank_01_B223_M1X0");
  EXPECT_EQ(std::count(redraw.return_checks.begin(), redraw.return_checks.end(), 0x01B229u), 1);
  EXPECT_EQ(fixed, std::vector<uint32_t>{0x01B4EB});
}

// Every entry by JSR and by dispatch with DB $7E and $00 and D $0100,
// $0180 and $2100, and S at the stack guard's edges.
TEST(BattleGridUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  Runner run = runner_with(grid_inputs);
  expect_every_entry_in_lockstep(unit_entries("bank01_grid"), run,
                                 {0x01B223, 0x01B22C, 0x01B27D, 0x01B438, 0x01B69E});
  expect_stack_guard_edges(unit_entries("bank01_grid"), run);
}

// A yield forced at the deadline test before, and a hand-over at the first
// guard step of, each instruction of each entry's own translation that a
// pass runs.
TEST(BattleGridUnit, ForcedAtEachInstruction) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_at_each_instruction(unit_entries("bank01_grid"), runner_with(grid_inputs));
}

// The grid redraw and its drawer: the records and first-code offsets read,
// each cell at 128 r + its column's word with its label, the parameter
// set-up twice, the upload by the tail jump, the direct-page cells left.
TEST(BattleGridValues, GridDrawing) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t record, first;
    uint16_t address;  // dp $60-$61
  };
  for (const Row& r : {Row{0, 0, 0x1560}, Row{1, 0, 0x1578}, Row{0, 5, 0x1560}, Row{3, 2, 0x15A8}, Row{0xFF, 0, 0x2D48}}) {
    SCOPED_TRACE(testing::Message() << int(r.record) << " +" << int(r.first));
    for (uint32_t entry : {0x01B223u, 0x01B22Cu}) {
      Trace t = grid(entry, [&] {
        g_state.A = (uint16_t)(0x3300 | r.record);
        dp_w16(0x41, r.first);
        w(0x1BC8) = 1;
        w(0x1A86) = 0;
        dp_w16(0x29, 0xB600);
      });
      EXPECT_EQ(r16(t, 0x0160), r.address);
      EXPECT_EQ(r16(t, 0x0129), 0xB600);
      EXPECT_EQ(t.wram[0x0134], 0x00);
      EXPECT_EQ(r16(t, 0x0135), 0x6000);
      EXPECT_EQ(t.wram[0x01C3], 0x01);
      for (uint16_t c : {0x015A, 0x015B, 0x015D, 0x015E}) EXPECT_EQ(t.wram[c], 0) << std::hex << c;
      EXPECT_EQ(r16(t, 0x0148), (uint16_t)(8 * r.record));
      EXPECT_EQ(count_pc(t, 0x01B27D), 24u);
      EXPECT_EQ(count_pc(t, 0x0184A2), entry == 0x01B223 ? 2u : 1u);
      // Each cell: the first entry's upper tile $FF and lower tile from the
      // code's record, plain attribute bytes (test C with $1A86 = 0).
      for (int k = 0; k < 24; ++k) {
        int row = k / 3, col = k % 3;
        uint16_t at = (uint16_t)(0xB600 + 128 * row + column_word(col));
        uint8_t code = t.wram[(uint16_t)(r.address + r.first + k)];
        SCOPED_TRACE(k);
        EXPECT_EQ(t.wram[at], 0xFF);
        EXPECT_EQ(t.wram[(uint16_t)(at + 0x40)], title_rom_at(0x0F8900 + 6 * code));
        EXPECT_EQ(t.wram[(uint16_t)(at + 1)], 0x00);
        EXPECT_EQ(t.wram[(uint16_t)(at + 0x4B)], 0x00);
      }
      if (entry == 0x01B22C) {
        EXPECT_EQ(t.end.Y, r.first + 24);
        EXPECT_EQ(t.end.m, 1);
        EXPECT_EQ(t.end.x, 0);
      } else {
        // The upload: $7E:B600 to VRAM word address $6000, dp $DE bytes.
        EXPECT_EQ(r16(t, 0x011D), 0x6000);
        EXPECT_EQ(r16(t, 0x011F), 0xB600);
        EXPECT_EQ(r16(t, 0x0122), 0x1000);
        EXPECT_EQ(count_pc(t, 0x019433), 1u);
      }
    }
  }
}

namespace {

// The cell test's outcome as its steps give it: for a code $0E-$1B the
// threshold compare (word >= threshold goes to test C), else test D
// ($1BC8 set goes to test C); test C on k = $1A87 and s = $1A86.
bool marked(uint8_t code, uint16_t word, uint8_t s, uint8_t k_before, uint8_t flag_c8) {
  bool in_range = code >= 0x0E && code <= 0x1B;
  uint8_t k = in_range ? code : k_before;
  bool to_c = in_range && word >= threshold_of(code);
  if (!to_c && !flag_c8) return true;
  if (k == 0x12) return false;
  if (!(s & 0x28)) return false;
  if ((s & 0x20) && k == 0x19) return false;
  if (!(s & 0x08)) return true;
  return k != 0x1A;
}

}  // namespace

// The cell test: every code $0E-$1B with the flag bytes of the edges, the
// compared word equal to the threshold and one below, codes outside the
// range (no threshold written, test D), the attribute byte from dp $34, and
// the cell's two rows.
TEST(BattleGridValues, CellTest) {
  ASSERT_TRUE(select_module("main"));
  const uint8_t selector = 3;
  const uint16_t p = record_of(selector);
  for (uint8_t s : {0x00, 0x20, 0x08, 0x28, 0x80})
    for (uint8_t code = 0x0E; code <= 0x1B; ++code)
      for (int below : {0, 1}) {
        uint8_t t0 = threshold_of(code);
        if (below && t0 == 0) continue;
        uint16_t word = (uint16_t)(t0 - below);
        SCOPED_TRACE(testing::Message() << std::hex << "s " << int(s) << " code " << int(code) << " below " << below);
        Trace t = grid(0x01B27D, [&] {
          g_state.A = code;
          g_state.X = 0x0044;
          g_state.Y = 0x1234;
          dp(0xE8) = selector;
          w16((uint16_t)(p + 0x0B), word);
          w(0x1A86) = s;
          w(0x1BC8) = 0;
          dp_w16(0x29, 0xB600);
          dp(0x34) = 0x20;
        });
        uint8_t attr = marked(code, word, s, 0, 0) ? 0x24 : 0x20;
        EXPECT_EQ(t.wram[0x01DB], attr);
        EXPECT_EQ(t.end.A & 0xFF, attr);
        EXPECT_EQ(t.wram[0x1A87], code);
        EXPECT_EQ(t.wram[0x1B93], t0);
        EXPECT_EQ(r16(t, 0x1BC4), t0);
        EXPECT_EQ(t.end.X, 0xB644);
        EXPECT_EQ(t.end.Y, 0x1234);
        EXPECT_EQ(t.end.DB, 0x7E);
        EXPECT_EQ(t.wram[0x0145], 0);
        for (int e = 0; e < 6; ++e) {
          EXPECT_EQ(t.wram[0xB645 + 2 * e], attr);
          EXPECT_EQ(t.wram[0xB685 + 2 * e], attr);
        }
        // Both tile rows: the first entry's $FF over the record's byte 0,
        // the characters as glyph pairs (from $42 up: $FF over the code).
        EXPECT_EQ(t.wram[0xB644], 0xFF);
        EXPECT_EQ(t.wram[0xB684], title_rom_at(0x0F8900 + 6 * code));
        for (int e = 1; e < 6; ++e) {
          uint8_t c = title_rom_at(0x0F8900 + 6 * code + e);
          uint8_t i = (uint8_t)(2 * (c - 0x0F));
          EXPECT_EQ(t.wram[0xB644 + 2 * e], c >= 0x42 ? 0xFF : title_rom_at(0x1EFE1F + i)) << e;
          EXPECT_EQ(t.wram[0xB684 + 2 * e], c >= 0x42 ? c : title_rom_at(0x1EFE1E + i)) << e;
        }
      }
  // Codes outside $0E-$1B: nothing of the compare written; marked unless
  // $1BC8 sends them to test C with the k an earlier cell left.
  struct Out {
    uint8_t code, k, s, c8;
  };
  for (const Out& o : {Out{0x00, 0x12, 0x28, 0}, Out{0x0D, 0x12, 0x28, 1}, Out{0x1C, 0x19, 0x28, 1},
                       Out{0x40, 0x1A, 0x08, 1}, Out{0xFF, 0x15, 0x28, 1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(o.code));
    Trace t = grid(0x01B27D, [&] {
      g_state.A = o.code;
      g_state.X = 0x0100;
      w(0x1A87) = o.k;
      w(0x1A86) = o.s;
      w(0x1BC8) = o.c8;
      w(0x1B93) = 0x77;
      w16(0x1BC4, 0x5566);
      dp(0x34) = 0x00;
    });
    EXPECT_EQ(t.wram[0x01DB], marked(o.code, 0, o.s, o.k, o.c8) ? 0x04 : 0x00);
    EXPECT_EQ(t.wram[0x1A87], o.k);
    EXPECT_EQ(t.wram[0x1B93], 0x77);
    EXPECT_EQ(r16(t, 0x1BC4), 0x5566);
  }
  EXPECT_TRUE(marked(0x05, 0, 0x00, 0x12, 0));  // test D alone marks
  // The threshold lookup: code $10 gives X = $0060, dp $45 = $0020.
  Trace u = grid(0x01B413, [] {
    g_state.A = 0x4410;
    g_state.Y = 0x2222;
  });
  EXPECT_EQ(u.end.X, 0x0060);
  EXPECT_EQ(r16(u, 0x0145), 0x0020);
  EXPECT_EQ(u.end.A, threshold_of(0x10));
  EXPECT_EQ(u.wram[0x1B93], threshold_of(0x10));
  EXPECT_EQ(u.end.Y, 0x2222);
  EXPECT_EQ(u.end.n, 0);
  EXPECT_EQ(u.end.z, threshold_of(0x10) == 0);
}

// The cell position at the cursor: rows 0-7, a row byte with bit 4 set and
// one past the grid, the column byte through $01:B1E9, the index registers'
// high bytes cleared.
TEST(BattleGridValues, CellPosition) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t row, col;
    uint8_t y;
  };
  for (const Row& r : {Row{0, 0, 0x56}, Row{7, 2, 0xC6}, Row{3, 1, 0x86}, Row{0x10, 0, 0x57}, Row{0x0B, 1, 0x06},
                       Row{0, 0x40, 0x56}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.row) << " " << int(r.col));
    Trace t = grid(0x01B344, [&] {
      w(0x1B83) = r.row;
      w(0x1B84) = r.col;
      g_state.X = 0xABCD;
      g_state.Y = 0x1234;
    });
    EXPECT_EQ(t.wram[0x0146], r.y);
    EXPECT_EQ(t.wram[0x0145], title_rom_at(0x01B1E9 + r.col));
    EXPECT_EQ(t.end.A & 0xFF, title_rom_at(0x01B1E9 + r.col));
    EXPECT_EQ(t.end.X, r.col);
    EXPECT_EQ(t.end.Y, 0x0034);
    EXPECT_EQ(t.end.x, 0);
  }
}

// The slot's record number, the cell offset in the full accumulator, and
// the picked cell's threshold (looked up anew or kept).
TEST(BattleGridValues, OffsetsAndThreshold) {
  ASSERT_TRUE(select_module("main"));
  struct Slot {
    uint8_t slot, record, index;
  };
  for (const Slot& s : {Slot{0, 0, 0}, Slot{2, 4, 23}, Slot{1, 9, 5}, Slot{2, 0xFF, 7}}) {
    SCOPED_TRACE(testing::Message() << int(s.slot) << " " << int(s.record) << " " << int(s.index));
    Trace t = grid(0x01B3A9, [&] {
      w(0x1B81) = s.slot;
      w((uint16_t)(0x1B7E + s.slot)) = s.record;
      g_state.A = (uint16_t)(0x5500 | s.index);
    });
    EXPECT_EQ(t.end.A, (uint16_t)(24 * s.record + s.index));
    EXPECT_EQ(t.end.m, 1);
    EXPECT_EQ(t.end.c, 0);
    EXPECT_EQ(t.end.X, s.slot);
    EXPECT_EQ(r16(t, 0x011D), s.index);
    EXPECT_EQ(r16(t, 0x0145), (uint16_t)(8 * s.record));
    EXPECT_EQ(t.wram[0x0143], s.slot);
  }
  struct Pick {
    uint8_t ask, slot, record, row, col;
  };
  for (const Pick& k : {Pick{1, 2, 4, 7, 2}, Pick{1, 0, 0, 0, 0}, Pick{1, 1, 3, 2, 1}, Pick{0, 2, 4, 7, 2}}) {
    SCOPED_TRACE(testing::Message() << int(k.ask) << " " << int(k.slot) << " " << int(k.row) << "," << int(k.col));
    uint16_t cell = (uint16_t)(0x1560 + 24 * k.record + 3 * k.row + k.col);
    Trace t = grid(0x01B3FD, [&] {
      w(0x1B87) = k.ask;
      w(0x1B81) = k.slot;
      w((uint16_t)(0x1B7E + k.slot)) = k.record;
      w(0x1B83) = k.row;
      w(0x1B84) = k.col;
      w(cell) = 0x00;
      w(0x1B93) = 0x6A;
      g_state.X = 0x1111;
      g_state.Y = 0x2222;
    });
    if (k.ask) {
      EXPECT_EQ(t.wram[0x1B93], threshold_of(0));  // bit 7 of the table byte dropped
      EXPECT_EQ(t.end.Y, (uint16_t)(cell - 0x1560));
      EXPECT_EQ(t.end.X, 0);
    } else {
      EXPECT_EQ(t.wram[0x1B93], 0x6A);
      EXPECT_EQ(t.end.X, 0x1111);
      EXPECT_EQ(t.end.Y, 0x2222);
      EXPECT_TRUE(writes_in(t, 0x7E0000, 0x7EFFFF).empty());
    }
    EXPECT_EQ(t.end.A & 0xFF, t.wram[0x1B93]);
  }
}

// The slot row highlight and the marker steps.
TEST(BattleGridValues, HighlightAndMarkers) {
  ASSERT_TRUE(select_module("main"));
  const uint16_t runs[] = {0x0130, 0x01B0, 0x0230};
  for (uint8_t slot : {0, 1, 2, 5}) {
    SCOPED_TRACE(int(slot));
    Trace t = grid(0x01B3C3, [&] { w(0x1B81) = slot; });
    int current = slot < 2 ? slot : 2;
    for (int r = 0; r < 3; ++r)
      for (int e = 0; e < 5; ++e) EXPECT_EQ(t.wram[0xC601 + runs[r] + 2 * e], r == current ? 0x20 : 0x24);
    EXPECT_EQ(writes_in(t, 0x7EC600, 0x7EC8FF).size(), 20u);  // the current run twice
    EXPECT_EQ(t.end.X, runs[current] + 10);
    EXPECT_EQ(t.end.Y, 0);
    EXPECT_EQ(t.end.A & 0xFF, 0x20);
  }
  Trace a = grid(0x01B3EF, [] {
    g_state.A = 0x12C5;
    g_state.X = 0x0010;
  });
  for (int e = 0; e < 5; ++e) EXPECT_EQ(a.wram[0xC611 + 2 * e], 0xC5);
  EXPECT_EQ(a.end.A, 0x12C5);
  EXPECT_EQ(a.end.X, 0x001A);
  // Five steps in a row from slot 0 cover five blocks; a flag of 0 hides
  // all four entries of the block, another writes only its first entry.
  for (uint8_t start : {0, 4}) {
    const uint8_t flags[5] = {1, 0, 1, 0, 7};
    uint8_t slot = start;
    uint16_t y = 0x0400;
    for (int step = 0; step < 5; ++step) {
      SCOPED_TRACE(testing::Message() << int(start) << " step " << step);
      std::vector<uint8_t> before;
      Trace t = grid(0x01B69E, [&] {
        w(0x1B9B) = slot;
        for (int k = 0; k < 5; ++k) w((uint16_t)(0x1B8B + k)) = flags[k];
        g_state.Y = y;
        dp(0x3F) = 0x32;
        before.assign(g_con.wram + y, g_con.wram + y + 16);
      });
      if (flags[slot]) {
        EXPECT_EQ(t.wram[y], 0x44);
        EXPECT_EQ(t.wram[y + 1], (uint8_t)(40 * slot + 36));
        EXPECT_EQ(t.wram[y + 2], 0x0A);
        EXPECT_EQ(t.wram[y + 3], 0x32);
        EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + y + 4, t.wram.begin() + y + 16),
                  std::vector<uint8_t>(before.begin() + 4, before.end()));
        EXPECT_EQ(t.end.X, (uint16_t)((40 * slot + 36) << 8 | 0x44));
      } else {
        for (int k = 0; k < 16; ++k) EXPECT_EQ(t.wram[y + k], k % 2 ? 0xF0 : 0xFF) << k;
        EXPECT_EQ(t.end.X, slot);
        EXPECT_EQ(t.wram[0x0145], 0);
      }
      uint8_t next = slot == 4 ? 0 : (uint8_t)(slot + 1);
      EXPECT_EQ(t.wram[0x1B9B], next);
      EXPECT_EQ(t.end.A & 0xFF, next);
      EXPECT_EQ(t.end.A >> 8, slot == 4 ? 0x01 : (y + 16) >> 8);
      EXPECT_EQ(t.end.Y, y + 16);
      slot = next;
      y = (uint16_t)(y + 16);
    }
  }
}

// The picked-cell screen: the picked code and its table byte (from bank
// $15 beyond the table), the label, the threshold's digits, the panels, the
// groups at the position set of $16A8 bit 0, and the hand-over at $B4EB.
TEST(BattleGridValues, PickedCellScreen) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t code, set, ask, old_threshold;
  };
  // (The label's cell drawer looks the threshold of a code $0E-$1B up and
  // stores it in $1B93 too: with $1B87 = 0 only another code shows the old
  // value.)
  for (const Row& r : {Row{0x0E, 0, 1, 0}, Row{0x1B, 1, 1, 0}, Row{0x14, 1, 0, 7}, Row{0x30, 0, 0, 42},
                       Row{0x05, 1, 0, 7}, Row{0x30, 0, 1, 0}, Row{0x05, 1, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.code) << " set " << int(r.set) << " ask " << int(r.ask));
    At at;
    Trace t = grid(0x01B438, capture_at(0x01B4EB, &at, [&] {
      w(0x1B81) = 1;
      w(0x1B7F) = 2;
      w(0x1B83) = 5;
      w(0x1B84) = 1;
      w((uint16_t)(0x1560 + 48 + 16)) = r.code;
      w(0x1B87) = r.ask;
      w(0x1B93) = r.old_threshold;
      w(0x16A8) = (uint8_t)(0xF0 | r.set);
      w(0x1B88) = 0x99;
      for (int n = 0; n < 5; ++n) w(record_of(n)) = (uint8_t)(n == 2 ? 0x40 : 1 + n);
    }));
    EXPECT_EQ(t.wram[0x1B89], r.code);
    EXPECT_EQ(t.wram[0x1B88], 0);
    uint8_t x = (uint8_t)(r.code - 0x0E);
    EXPECT_EQ(t.wram[0x1B90], x < 14 ? title_rom_at(0x14FFF2 + x) : t.wram[x - 14]);
    bool looked_up = r.ask || (r.code >= 0x0E && r.code <= 0x1B);
    uint8_t threshold = looked_up ? threshold_of(r.code) : r.old_threshold;
    EXPECT_EQ(t.wram[0x1B93], threshold);
    EXPECT_EQ(t.wram[0xB600 + 0x01CA], threshold >= 10 ? 0x80 + threshold / 10 : 0xFF);
    EXPECT_EQ(t.wram[0xB600 + 0x01CC], 0x80 + threshold % 10);
    EXPECT_EQ(t.wram[0xB644], 0xFF);
    EXPECT_EQ(t.wram[0xB684], title_rom_at(0x0F8900 + 6 * r.code));
    EXPECT_EQ(t.wram[0x01C1], 0x20);
    EXPECT_EQ(r16(t, 0x0129), 0xB600);
    // Groups 0-4 at the set's words; group 2's id is 0: its entries and
    // group 3's first hidden, then group 3 built again.
    for (int n = 0; n < 5; ++n) {
      uint16_t pos = group_position(n + 5 * r.set);
      SCOPED_TRACE(n);
      EXPECT_EQ(r16(t, 0x0340 + 64 * n), n == 2 ? 0xF0FF : pos);
    }
    ASSERT_TRUE(at.seen);
    EXPECT_EQ(at.A & 0xFF, 0x1F);
    EXPECT_EQ(at.X, 10 * r.set + 10);
    EXPECT_EQ(at.Y, group_position(4 + 5 * r.set));
    EXPECT_EQ(grid_handovers(t), std::vector<uint32_t>{0x01B4EB});
    // Compiled up to the hand-over: each of its instructions once but for
    // the calls' callees.
    EXPECT_EQ(count_pc(t, 0x01B4E9), 1u);
    EXPECT_EQ(count_pc(t, 0x01B688), 5u);
  }
  // The pair hider: entries 4-5, then 0-1.
  Trace h = grid(0x01B4F6);
  EXPECT_EQ(std::vector<uint8_t>(h.wram.begin() + 0x0300, h.wram.begin() + 0x0308),
            (std::vector<uint8_t>{0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0}));
  EXPECT_EQ(std::vector<uint8_t>(h.wram.begin() + 0x0310, h.wram.begin() + 0x0318),
            (std::vector<uint8_t>{0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0}));
  // One group step: A + 1, X + 2, Y the word read.
  Trace g = grid(0x01B688, [] {
    g_state.A = 3;
    g_state.X = 16;
    w(record_of(3)) = 2;
  });
  EXPECT_EQ(g.end.A & 0xFF, 4);
  EXPECT_EQ(g.end.X, 18);
  EXPECT_EQ(g.end.Y, group_position(8));
}
