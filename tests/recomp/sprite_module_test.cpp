// The sprite and object module's slot sprites, slot offsets, phase step and
// sprite grid builder (units bank01_slot_sprites and bank01_sprite_grid),
// recompiled from the synthetic title image with the title's configuration:
// every entry in lockstep with the interpreter floor from the module's
// calling states (D = $0000, DB = $7E), forced yields and hand-overs at every
// instruction the passes run, and the routines' values judged by a second
// computation (the offsets over every phase, the slot sprites, the grid from
// its record and tile stream, the mirroring).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace {

uint8_t& w(uint32_t a) { return g_con.wram[a]; }

// The module's calling state: work RAM drawn from the seed, D = $0000, DB
// as given, M = 1, X = 0, S = $1FE0, B = 0 unless asked, the sprite grid
// record (a grid of at most 36 cells) and the offset sprites' count and
// first entry inside their ranges.
struct Module {
  uint8_t db = 0x7E;
  uint32_t seed = 1;
  bool random_b = false;
};
void module_state(const Module& f) {
  pending_edit() = nullptr;
  std::mt19937 r(f.seed * 2246822519u + 3);
  for (uint32_t k = 0; k < sizeof g_con.wram; ++k) g_con.wram[k] = (uint8_t)r();
  g_state.D = 0x0000;
  g_state.DB = f.db;
  g_state.A = (uint16_t)((f.random_b ? (r() & 0xFF00) : 0) | (r() & 0xFF));
  g_state.X = (uint16_t)(r() % 64);
  g_state.Y = (uint16_t)(4 * (r() % 40));
  g_state.m = 1;
  g_state.x = 0;
  uint32_t fl = r();
  g_state.c = fl & 1;
  g_state.z = (fl >> 1) & 1;
  g_state.n = (fl >> 2) & 1;
  g_state.v = (fl >> 3) & 1;
  g_state.d = 0;
  g_state.i = 1;
  g_state.S = 0x1FE0;
  static const uint8_t modes[] = {0x00, 0xFF, 0x01, 0x40, 0x80};
  w(0xF320) = modes[r() % 5];
  w(0xF323) = (uint8_t)(1 + r() % 6);
  w(0xF324) = (uint8_t)(1 + r() % 6);
  w(0x6CC0) = r() % 2 ? 0 : (uint8_t)r();
  w(0xF42C) = (uint8_t)(1 + r() % 16);  // offset sprites: 1-16 records from entry 16 + k
  w(0xF42D) = 0;
  w(0x0006) = (uint8_t)(0x40 + 4 * (r() % 16));
  w(0x0007) = 0;
  step_model() = nullptr;
  set_step_hook(edit_hook);
}
// The entries that return by RTL are entered by JSL, the others by JSR.
bool by_jsl(uint32_t target) { return target == 0x01F02F || target == 0x01F112 || target == 0x01F2B8; }
Trace run_module(const Module& f, uint32_t target, bool compiled, uint64_t yield_at = 0, uint64_t bail_at = 0,
                 const std::function<void()>& set = {}) {
  return run_once(
      title_rom(),
      [&] {
        module_state(f);
        if (set) set();
      },
      target, compiled, by_jsl(target) ? CallKind::Jsl : CallKind::Jsr, yield_at, bail_at);
}
Trace checked(uint32_t target, const std::function<void()>& set, uint32_t seed = 5) {
  Module f{0x7E, seed};
  Trace a = run_module(f, target, true, 0, 0, set);
  Trace c = run_module(f, target, false, 0, 0, set);
  EXPECT_TRUE(same_runs(a, c));
  return a;
}
const char* const kUnits[] = {"bank01_slot_sprites", "bank01_sprite_frame", "bank01_sprite_grid"};
bool own_pc(uint32_t pc) { return (pc >= 0x01E3BD && pc <= 0x01E420) || (pc >= 0x01F02F && pc <= 0x01FEF7); }

// The offset of a slot on one axis: the factor of the phase times twice the
// scale (8 bits), its high byte, negated for negative factors from $FF - v.
struct Offset {
  uint8_t value;
  bool negative;
};
Offset offset_of(uint8_t phase, uint8_t scale) {
  uint8_t v = title_rom_at(0x1CFF00 + phase);
  uint8_t m = (uint8_t)(scale << 1);
  uint8_t hi = v < 0x80 ? (uint8_t)((v * m) >> 8) : (uint8_t)(-(((0xFF - v) * m) >> 8));
  return {hi, (hi & 0x80) != 0};
}

}  // namespace

// Every entry by JSR from drawn states with DB = $7E and DB = $00, B = 0
// and B drawn.
TEST(SpriteModuleUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  uint64_t runs = 0, native = 0;
  for (const char* unit : kUnits)
    for (uint32_t e : unit_entries(unit))
      for (uint8_t db : {0x7E, 0x00})
        for (bool b : {false, true})
          for (uint32_t seed = 1; seed <= 6; ++seed) {
            // With DB = $00 the offset sprites' count is a word of the ROM:
            // tens of thousands of records, as the guest would run them.
            if (e == 0x01F75F && db == 0x00) continue;
            Module f{db, e * 17 + seed * 5 + db, b};
            SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " DB=$" << int(db) << " seed " << seed
                                            << " B drawn " << b);
            Trace a = run_module(f, e, true);
            Trace c = run_module(f, e, false);
            ASSERT_TRUE(same_runs(a, c));
            native += a.compiled_pcs.size();
            runs++;
          }
  EXPECT_GT(native, runs * 2);
}

// A hand-over forced at every instruction a pass runs of these units, and a
// yield at the deadline test before it, with the grid on and swaying.
class SpriteModuleForced : public testing::TestWithParam<const char*> {};
TEST_P(SpriteModuleForced, AtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t e : unit_entries(GetParam())) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    Module f{0x7E, e * 3 + 1};
    auto set = [&](bool log) {
      return [&, log] {
        w(0xF320) = 1;
        w(0xF327) = 1;
        w(0xF32C) = 1;
        w(0xF329) = 0x48;
        if (log) {
          step_log() = StepLog{};
          set_step_hook(logging_hook);
        }
      };
    };
    Trace ref = run_module(f, e, false, 0, 0, set(false));
    Trace a = run_module(f, e, true, 0, 0, set(true));
    ASSERT_TRUE(same_runs(a, ref));
    StepLog log = step_log();
    std::vector<uint32_t> seen;
    for (size_t k = 0; k < log.pcs.size(); ++k) {
      uint32_t pc = log.pcs[k];
      if (!own_pc(pc) || std::find(seen.begin(), seen.end(), pc) != seen.end()) continue;
      seen.push_back(pc);
      ASSERT_TRUE(same_runs(run_module(f, e, true, 0, k + 1, set(false)), ref)) << "bail at $" << std::hex << pc;
      ASSERT_TRUE(same_runs(run_module(f, e, true, log.tests[k] + 1, 0, set(false)), ref))
          << "yield before $" << std::hex << pc;
    }
    EXPECT_FALSE(seen.empty());
  }
}
INSTANTIATE_TEST_SUITE_P(Units, SpriteModuleForced, testing::ValuesIn(kUnits));

// The offsets of $F965 (vertical) and $F975 (horizontal) for every phase and
// a table of scales, against the factor table read from the image.
TEST(SpriteModuleValues, SlotOffsets) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t entry : {0x01F965u, 0x01F975u})
    for (uint8_t scale : {0x7F, 0x80, 0xC0, 0x40, 0x01, 0xFF})
      for (int phase = 0; phase < 256; phase += entry == 0x01F965 ? 1 : 3) {
        SCOPED_TRACE(testing::Message() << std::hex << entry << " scale " << int(scale) << " phase " << phase);
        uint8_t slot = (uint8_t)(phase % 64);
        Trace t = checked(entry, [&] {
          g_state.A &= 0x00FF;
          g_state.X = slot;
          bool y = entry == 0x01F965;
          w((y ? 0xF1B3 : 0xF1F3) + slot) = scale;
          w((y ? 0xF133 : 0xF173) + slot) = (uint8_t)phase;
        }, (uint32_t)phase);
        Offset o = offset_of((uint8_t)phase, scale);
        ASSERT_EQ(t.end.A & 0xFF, o.value);
        ASSERT_EQ(t.end.c, o.negative);
        ASSERT_EQ(t.end.X, slot);
        if (scale == 0x80) ASSERT_EQ(o.value, 0);
      }
}

// $E3BD: slots 0-7 as sprite entries 16-23 around the origin, one tile and
// one attribute for all, mirrored or not; $E41C hides entries 16-87 first.
TEST(SpriteModuleValues, SlotSprites) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t mirror : {0x00, 0x01, 0x80}) {
    SCOPED_TRACE(int(mirror));
    Trace t = checked(0x01E3BD, [&] {
      w(0x6CC0) = mirror;
      w(0xF111) = 0xF0;
      w(0xF112) = 0x30;
      w(0xF115) = 0x90;
      w(0xF116) = 0x85;  // index $15 (the carry dropped)
    });
    uint8_t index = 0x15;
    uint8_t tile = title_rom_at(0x0DF80C + index), attr = title_rom_at(0x0DF81C + index);
    for (int s = 0; s < 8; ++s) {
      SCOPED_TRACE(s);
      uint8_t x = (uint8_t)(0xF0 + offset_of(t.wram[0xF173 + s], t.wram[0xF1F3 + s]).value);
      uint8_t y = (uint8_t)(0x30 + offset_of(t.wram[0xF133 + s], t.wram[0xF1B3 + s]).value);
      const uint8_t* e = &t.wram[0x0340 + 4 * s];
      EXPECT_EQ(e[0], mirror ? (uint8_t)(0xEF - x) : x);
      EXPECT_EQ(e[1], y);
      EXPECT_EQ(e[2], tile);
      EXPECT_EQ(e[3], mirror ? (uint8_t)(attr ^ 0x40) : attr);
    }
    EXPECT_EQ(t.end.X, 8);
    EXPECT_EQ(t.end.Y, 0x20);
  }
  Trace h = checked(0x01E41C, [] { w(0xF42B) = 5; });
  for (uint32_t a = 0x0340; a < 0x0460; ++a) ASSERT_EQ(h.wram[a], 0xF0) << a;
  for (uint32_t a = 0x0504; a < 0x0516; ++a) ASSERT_EQ(h.wram[a], 0xAA) << a;
  EXPECT_EQ(h.wram[0xF42B], 0);
}

// One sprite entry: the horizontal position mirrored as $EF - x, bit 6 of
// the attribute inverted; the bytes written in the order 2, 1, 0, 3.
TEST(SpriteModuleValues, EntryMirroring) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t x, mirror, want_x;
  };
  const Row rows[] = {{0x00, 1, 0xEF}, {0x10, 1, 0xDF}, {0xEF, 1, 0x00}, {0xF0, 1, 0xFF},
                      {0xFF, 0xC3, 0xF0}, {0x00, 0, 0x00}, {0xF0, 0, 0xF0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.x) << " " << int(r.mirror));
    Trace t = checked(0x01E3F0, [&] {
      g_state.A = 0x27;
      g_state.Y = 0x0018;
      w(0x0000) = r.x;
      w(0x0002) = 0x44;
      w(0x0004) = 0x31;
      w(0x6CC0) = r.mirror;
    });
    const uint8_t* e = &t.wram[0x0358];
    EXPECT_EQ(e[0], r.want_x);
    EXPECT_EQ(e[1], 0x44);
    EXPECT_EQ(e[2], 0x27);
    EXPECT_EQ(e[3], r.mirror ? 0x71 : 0x31);
    EXPECT_EQ(t.end.Y, 0x001C);
    std::vector<uint32_t> order;
    for (const Access& a : t.accesses)
      if (a.write && a.addr >= 0x7E0358 && a.addr <= 0x7E035B) order.push_back(a.addr - 0x7E0358);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 0, 3}));
  }
  // The phase step wraps each phase on its own.
  Trace s = checked(0x01F996, [] {
    g_state.A = 0xE0;
    g_state.X = 5;
    w(0xF133 + 5) = 0x30;
    w(0xF173 + 5) = 0x70;
  });
  EXPECT_EQ(s.wram[0xF133 + 5], 0x10);
  EXPECT_EQ(s.wram[0xF173 + 5], 0x50);
}

// The sprite grid against a second computation from its record, the
// animation and frame tables and the tile stream in the image: the entries
// from $0460, the high-table bytes, the counter, the final Y; and with the
// grid off nothing written.
TEST(SpriteModuleValues, SpriteGrid) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t mode, left, top, cols, rows, anim, counter, animate, mask, mirror, attr;
  };
  const Row rows[] = {
      {0x01, 0x20, 0x30, 3, 2, 5, 0x17, 1, 0x00, 0, 0x70}, {0x01, 0x20, 0x30, 3, 2, 5, 0x17, 1, 0x00, 1, 0x70},
      {0x80, 0xF8, 0xF0, 4, 3, 9, 0xFF, 1, 0x80, 0, 0x30}, {0x40, 0x00, 0x00, 6, 6, 63, 0x08, 0, 0xAA, 0, 0x01},
      {0x01, 0x10, 0x10, 5, 4, 0x47, 0x18, 0, 0xFF, 1, 0x3E}, {0x01, 0x40, 0x60, 2, 2, 2, 0x00, 1, 0x01, 0, 0x00},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "cols " << int(r.cols) << " rows " << int(r.rows) << " anim " << int(r.anim));
    Trace t = checked(0x01FDF9, [&] {
      g_state.A &= 0x00FF;
      w(0xF320) = r.mode;
      w(0xF321) = r.left;
      w(0xF322) = r.top;
      w(0xF323) = r.cols;
      w(0xF324) = r.rows;
      w(0xF325) = r.anim;
      w(0xF326) = r.counter;
      w(0xF327) = r.animate;
      w(0xF329) = r.mask;
      w(0xF32C) = 0;
      w(0xF330) = r.attr;
      w(0x6CC0) = r.mirror;
    });
    uint8_t counter = (uint8_t)(r.counter + (r.animate ? 1 : 0));
    EXPECT_EQ(t.wram[0xF326], counter);
    uint8_t phase = (counter >> 3) & 3;
    uint8_t frame = title_rom_at(0x13FA9D + (uint8_t)(4 * r.anim + phase));
    EXPECT_EQ(t.wram[0xF328], frame);
    uint32_t at = 0x0DF660 + (uint8_t)(2 * frame);
    uint16_t stream = (uint16_t)(title_rom_at(at) | title_rom_at(at + 1) << 8);
    // The cells in row order.
    std::vector<int> cells;  // tile number, or -1 for an empty cell
    while (cells.size() < (size_t)r.cols * r.rows) {
      uint8_t b = title_rom_at(0x0D0000 | stream);
      if (b == 0xFE) {
        int n = title_rom_at(0x0D0000 | (uint16_t)(stream + 1));
        for (int k = 0; k < (n ? n : 256); ++k) cells.push_back(-1);
        stream = (uint16_t)(stream + 2);
      } else if (b == 0xFF) {
        cells.push_back(-1);
        stream++;
      } else {
        cells.push_back(b);
        stream++;
      }
    }
    uint32_t y = 0x0160;
    for (int row = 0; row < r.rows; ++row) {
      uint8_t mask = r.mask;
      for (int col = 0; col < r.cols; ++col) {
        int c = cells[row * r.cols + col];
        if (c < 0) continue;
        bool hidden = mask & 0x80;
        mask = (uint8_t)(mask << 1);
        if (hidden) continue;
        uint8_t x = (uint8_t)(r.left + 16 * col), vy = (uint8_t)(r.top + 16 * row);
        SCOPED_TRACE(testing::Message() << "entry at $" << std::hex << 0x300 + y);
        EXPECT_EQ(t.wram[0x0300 + y], r.mirror ? (uint8_t)(0xEF - x) : x);
        EXPECT_EQ(t.wram[0x0301 + y], vy);
        EXPECT_EQ(t.wram[0x0302 + y], c);
        EXPECT_EQ(t.wram[0x0303 + y], r.mirror ? r.attr : (uint8_t)(r.attr ^ 0x40));
        y += 4;
      }
    }
    EXPECT_EQ(t.end.Y, y);
    if (r.mask != 0xFF) EXPECT_GT(y, 0x0160u);  // the row shows tiles
    for (uint32_t a = 0x0516; a < 0x0520; ++a) EXPECT_EQ(t.wram[a], 0xAA);
  }
  // Mode 0 and $FF: nothing written, the counter kept.
  for (uint8_t mode : {0x00, 0xFF}) {
    SCOPED_TRACE(int(mode));
    std::vector<uint8_t> before;
    Trace t = checked(0x01FDF9, [&] {
      w(0xF320) = mode;
      w(0xF327) = 1;
      before.assign(g_con.wram, g_con.wram + sizeof g_con.wram);
    });
    // Above the direct page, outside the stack page the call used.
    EXPECT_TRUE(std::equal(before.begin() + 0x0200, before.begin() + 0x1F00, t.wram.begin() + 0x0200));
    EXPECT_TRUE(std::equal(before.begin() + 0x2000, before.end(), t.wram.begin() + 0x2000));
    EXPECT_EQ(t.end.A & 0xFF, mode);
  }
}

// The offset sprites against a second computation, one record set a row:
// base position, offsets, the shared or per-record tiles with hidden flags,
// the mirror flag; the busy byte and the entry offset after the run.
TEST(SpriteModuleValues, OffsetSprites) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t bx, by, base_tile, mirror;
    std::vector<std::array<uint8_t, 4>> records;  // x offset, y offset, tile, hidden
  };
  const Row rows[] = {
      {0xF8, 0x20, 0x40, 0, {{0x10, 0, 0, 0}, {0x07, 0, 0, 0}, {0x00, 0x10, 0, 0}}},
      {0x08, 0x20, 0xFE, 0, {{0xF0, 0, 0, 0}, {0xF8, 0, 0, 0}, {0x00, 0x5F, 0, 0}, {0x00, 0x60, 0, 0}}},
      {0x10, 0x70, 0xFF, 0, {{0xF8, 0x10, 0x21, 0}, {0xF8, 0x0F, 0x22, 0}, {0x00, 0x00, 0x23, 1}}},
      {0x20, 0x10, 0xFF, 1, {{0x00, 0x00, 0x31, 0}, {0x7F, 0x00, 0x32, 0}, {0x00, 0x00, 0x33, 1}}},
      {0x20, 0x10, 0x50, 1, {{0x00, 0x00, 0, 0}, {0xE0, 0xF0, 0, 0}, {0x80, 0x00, 0, 0}, {0x01, 0x01, 0, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.bx) << "," << int(r.by) << " tile " << int(r.base_tile));
    std::vector<uint8_t> before;
    Trace t = checked(0x01F75F, [&] {
      w(0x0000) = r.bx;
      w(0x0001) = r.by;
      w(0x0006) = 0x40;
      w(0x0007) = 0x00;
      w(0xF427) = r.base_tile;
      w(0xF42C) = (uint8_t)r.records.size();
      w(0xF42D) = 0;
      w(0xF42B) = 2;
      w(0x6CC0) = r.mirror;
      for (size_t k = 0; k < r.records.size(); ++k) {
        w(0xEBE6 + k) = r.records[k][0];
        w(0xEC26 + k) = r.records[k][1];
        w(0xEC66 + k) = r.records[k][2];
        w(0xECA6 + k) = r.records[k][3];
      }
      before.assign(g_con.wram, g_con.wram + 0x0500);
    });
    for (size_t k = 0; k < r.records.size(); ++k) {
      SCOPED_TRACE(k);
      const uint8_t* e = &t.wram[0x0340 + 4 * k];
      const auto& rec = r.records[k];
      int x = r.bx + (int8_t)rec[0], y = r.by + (int8_t)rec[1];
      bool off = x < 0 || x > 0xFF || y < 0 || y > 0xFF || y >= 0x80;
      if (r.base_tile == 0xFF && rec[3]) {
        EXPECT_EQ(e[0], 0xF0);
        EXPECT_EQ(e[1], 0xF0);
        EXPECT_EQ(e[2], before[0x0342 + 4 * k]);
        EXPECT_EQ(e[3], before[0x0343 + 4 * k]);
        continue;
      }
      uint8_t tile = r.base_tile == 0xFF ? rec[2] : (uint8_t)(r.base_tile + 2 * (k & 1));
      uint8_t b0 = off ? 0xF0 : (uint8_t)x;
      EXPECT_EQ(e[0], r.mirror ? (uint8_t)~b0 : b0);
      EXPECT_EQ(e[1], off ? 0xF0 : (uint8_t)y);
      EXPECT_EQ(e[2], tile);
      EXPECT_EQ(e[3], r.mirror ? 0x7F : 0x3F);
    }
    EXPECT_EQ(t.wram[0x0006] | t.wram[0x0007] << 8, 0x40 + 4 * (int)r.records.size());
    EXPECT_EQ(t.wram[0xF42B], 0);
  }
}

// The character blocks at packed positions and the tile blocks against
// their layouts; the slot start values.
TEST(SpriteModuleValues, Blocks) {
  ASSERT_TRUE(select_module("main"));
  auto entry = [](const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); };
  struct Row {
    uint8_t draw, first, pos1, pos2;
  };
  const Row rows[] = {{1, 1, 0x00, 0xFF}, {1, 0, 0x37, 0x00}, {1, 1, 0x52, 0x52}, {0, 1, 0x11, 0x22}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.pos1) << " " << int(r.pos2));
    std::vector<uint8_t> before;
    Trace t = checked(0x01F02F, [&] {
      g_state.A &= 0x00FF;
      w(0xF44C) = r.draw;
      w(0xF41A) = r.first;
      w(0xF422) = r.pos1;
      w(0xF421) = r.pos2;
      before.assign(g_con.wram + 0x6CFD, g_con.wram + 0x74FD);
    });
    std::vector<uint8_t> want = before;
    auto block = [&](uint8_t pos, uint8_t c, uint8_t a) {
      uint32_t cell = 0x6D09 + 64 * (pos & 0x0F) + 2 * (pos >> 4) - 0x6CFD;
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col) {
          want[cell + 64 * row + 2 * col] = (uint8_t)(c + 2 * row + (col ? 0 : 1));
          want[cell + 64 * row + 2 * col + 1] = a;
        }
    };
    if (r.draw && r.first) block(r.pos1, 0x88, 0x76);
    if (r.draw) block(r.pos2, 0x80, 0x72);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), t.wram.begin() + 0x6CFD));
    if (r.draw && r.pos1 == 0 && r.first) EXPECT_EQ(entry(t, 0x6D09), 0x7689);
  }
  for (uint8_t n : {0x00, 0x05, 0x85, 0x7F}) {
    for (uint8_t flip : {0, 1}) {
      SCOPED_TRACE(testing::Message() << int(n) << " flip " << int(flip));
      Trace t = checked(0x01F2B8, [&] {
        g_state.A &= 0x00FF;
        w(0xF404) = n;
        w(0xF40E) = flip;
        w(0x0004) = 0x40;
        w(0x0005) = 0x6E;
        w(0x0006) = 0xF0;
        w(0x0007) = 0x35;
      });
      uint8_t hi = flip ? 0x75 : 0x35;
      EXPECT_EQ(t.wram[0x0007], hi);
      uint16_t block = (uint16_t)(0xB000 + 9 * (n & 0x7F));
      for (int k = 0; k < 9; ++k) {
        uint8_t b = title_rom_at(0x0D0000 | (uint16_t)(block + k));
        uint16_t want = b == 0xFF ? 0x2200 : (uint16_t)(hi << 8 | (uint8_t)(b + 0xF0));
        EXPECT_EQ(entry(t, 0x6E40 + 64 * (k / 3) + 2 * (k % 3)), want) << k;
      }
    }
  }
  Trace s = checked(0x01F627, [] {
    w(0x0004) = 0x33;
    w(0x0006) = 0x44;
  });
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(s.wram[0xF133 + k], (uint8_t)(0x20 * k));
    EXPECT_EQ(s.wram[0xF173 + k], (uint8_t)(0x40 + 0x20 * k));
    EXPECT_EQ(s.wram[0xF1B3 + k], 0x33);
    EXPECT_EQ(s.wram[0xF1F3 + k], 0x44);
  }
  EXPECT_EQ(s.wram[0xF428], 0);
  EXPECT_EQ(s.wram[0x0000], 0x00);
  EXPECT_EQ(s.wram[0x0002], 0x40);
}

// The frame service passes each queued request to the sound entry: the
// mailbox bytes each JSL $04:8004 finds ($1E02 inverted under the mirror
// flag), $1E00-$1E03 clear after; the deferred copy; the release, or the
// hand-over at $F189 when nothing releases it.
TEST(SpriteModuleValues, FrameService) {
  ASSERT_TRUE(select_module("main"));
  static std::vector<std::array<uint8_t, 4>> seen;
  static uint64_t last = ~0ull;
  for (uint8_t mirror : {0, 1})
    for (uint8_t release : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "mirror " << int(mirror) << " release " << int(release));
      std::vector<std::vector<std::array<uint8_t, 4>>> runs;
      Module f{0x7E, 21u + mirror};
      for (bool compiled : {true, false}) {
        seen.clear();
        last = ~0ull;
        Trace t = run_module(f, 0x01F112, compiled, 0, 0, [&] {
          g_state.A &= 0x00FF;
          w(0xF320) = 0;
          w(0x38E8) = 1;
          w(0x38E9) = 2;
          w(0x38EA) = 0x30;
          w(0x38BD) = 1;
          w(0x38BE) = 7;
          w(0x1E05) = 7;  // the song is loaded: the request transfers nothing
          for (uint32_t a = 0x1E00; a < 0x1E04; ++a) w(a) = 0;  // as the dispatcher leaves them
          w(0xF416) = 0x12;
          w(0xF412) = 0x02;
          w(0xF413) = 0x2B;
          w(0xF414) = 0x40;
          w(0xF415) = 0xFF;
          w(0x6CC0) = mirror;
          w(0xF472) = release;
          w(0x388B) = 0;
          w(0x0097) = 9;
          set_step_hook([](uint32_t pc, uint64_t step) {
            edit_hook(pc, step);
            if (pc != 0x048004 || g_state.master == last) return;
            last = g_state.master;
            seen.push_back({g_con.wram[0x1E00], g_con.wram[0x1E01], g_con.wram[0x1E02], g_con.wram[0x1E03]});
          });
        });
        ASSERT_TRUE(t.finished);
        runs.push_back(seen);
        EXPECT_EQ(t.wram[0xF099 + 2], title_rom_at(0x16FC60 + 0x30));
        EXPECT_EQ(t.wram[0xF09E + 2], title_rom_at(0x16FC60 + 0x30));
        for (uint32_t a = 0x1E00; a < 0x1E04; ++a) EXPECT_EQ(t.wram[a], 0) << a;
        EXPECT_EQ(t.wram[0x38E8], 0);
        EXPECT_EQ(t.wram[0x38BD], 0);
        EXPECT_EQ(t.wram[0xF416], 0);
        EXPECT_EQ(t.wram[0xF412], 0);
        EXPECT_EQ(t.wram[0xF414], 0x40);  // the record keeps the value as written
        if (compiled) {
          bool handed = std::find(t.bails.begin(), t.bails.end(), 0x01F189u) != t.bails.end();
          EXPECT_EQ(handed, release == 0);
          EXPECT_EQ(t.wram[0x0097], release ? 10 : 9);
        }
      }
      const std::vector<std::array<uint8_t, 4>> want = {
          {0x01, 0x07, 0x00, 0x00}, {0x12, 0x00, 0x00, 0x00}, {0x02, 0x2B, (uint8_t)(mirror ? 0xBF : 0x40), 0xFF}};
      EXPECT_EQ(runs[0], want);
      EXPECT_EQ(runs[1], want);
    }
}
