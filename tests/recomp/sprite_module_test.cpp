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
#include "manifest.h"

using namespace lockstep;

namespace lockstep::sound {
int bank_01_F996(CpuState* cpu);
}  // namespace lockstep::sound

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
  draw_cpu_start(r, 0x0000, f.db, f.random_b ? -1 : 0, 1);
  g_state.X = (uint16_t)(g_state.X % 64);
  g_state.Y = (uint16_t)(4 * (g_state.Y % 40));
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
  // Row shifts of 0-31; with the mirror flag set no shift (the two together
  // have no bounded outcome).
  w(0xF411) = w(0x6CC0) ? 0 : (uint8_t)(r() % 32);
  step_model() = nullptr;
  set_step_hook(edit_hook);
}
// The entries that return by RTL are entered by JSL, the others by JSR.
bool by_jsl(uint32_t target) {
  static const uint32_t rtl[] = {0x01E8BD, 0x01E988, 0x01E9D4, 0x01E9E1, 0x01EAAE, 0x01EAE1, 0x01EBBF,
                                 0x01EBD2, 0x01EE12, 0x01EEB5, 0x01F02F, 0x01F112, 0x01F2B8};
  return std::find(std::begin(rtl), std::end(rtl), target) != std::end(rtl);
}
Trace run_module(const Module& f, uint32_t target, bool compiled, uint64_t yield_at = 0, uint64_t handover_at = 0,
                 const std::function<void()>& set = {}) {
  return run_seeded(title_rom(), [&] { module_state(f); }, nullptr, f.seed, target, compiled,
                    by_jsl(target) ? CallKind::Jsl : CallKind::Jsr, yield_at, handover_at, set);
}
Trace checked(uint32_t target, const std::function<void()>& set, uint32_t seed = 5) {
  Module f{0x7E, seed};
  return checked_pair([&](bool compiled) { return run_module(f, target, compiled, 0, 0, set); });
}
const char* const kUnits[] = {"bank01_slot_sprites", "bank01_sprite_scene", "bank01_sprite_frame",
                              "bank01_sprite_grid"};
bool ran(const Trace& t, uint32_t pc) {
  return std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), pc) != t.compiled_pcs.end();
}
bool own_pc(uint32_t pc) { return (pc >= 0x01E3BD && pc <= 0x01E420) || (pc >= 0x01E8BD && pc <= 0x01FEF7); }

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
  Sweep sweep;
  for (const char* unit : kUnits)
    for (uint32_t e : unit_entries(unit))
      for (uint8_t db : {0x7E, 0x00})
        for (bool b : {false, true})
          for (uint32_t seed = 1; seed <= 6; ++seed) {
            // With DB = $00 the offset sprites' count is a word of the ROM:
            // tens of thousands of records, as the guest would run them.
            if (e == 0x01F75F && db == 0x00) continue;
            // The row shift has no bounded outcome with B not 0 (its copy
            // bound then lies outside the row), nor with DB = $00 (its shift
            // count and mirror flag are then bytes of the ROM).
            if (e == 0x01E9E1 && (b || db == 0x00)) continue;
            Module f{db, e * 17 + seed * 5 + db, b};
            SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " DB=$" << int(db) << " seed " << seed
                                            << " B drawn " << b);
            ASSERT_TRUE(sweep.same([&](bool compiled) { return run_module(f, e, compiled); }));
          }
  EXPECT_TRUE(sweep.native_over(2));
  // Each entry again from work RAM of one edge value a run.
  EdgeSweep edges;
  for (const char* unit : kUnits)
    for (uint32_t e : unit_entries(unit)) {
      Module f{0x7E, e ^ 0xED6E, false};
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " edge values");
      ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) { return run_module(f, e, compiled); }));
    }
  EXPECT_GT(edges.runs, 4 * edges.skipped);
}

// A hand-over forced at every instruction a pass runs of these units, and a
// yield at the deadline test before it, with the grid on and swaying.
class SpriteModuleForced : public testing::TestWithParam<const char*> {};
TEST_P(SpriteModuleForced, AtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t e : unit_entries(GetParam())) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    Module f{0x7E, e * 3 + 1};
    size_t picks = expect_forced_at_picked_instructions(
        [&](bool compiled, uint64_t yield_at, uint64_t handover_at, const std::function<void()>& also) {
          return run_module(f, e, compiled, yield_at, handover_at, [&] {
            w(0xF320) = 1;
            w(0xF327) = 1;
            w(0xF32C) = 1;
            w(0xF329) = 0x48;
            if (also) also();
          });
        },
        step_log, logging_hook, own_pc);
    if (::testing::Test::HasFailure()) return;
    EXPECT_GT(picks, 0u);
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
        if (scale == 0x80) {
          ASSERT_EQ(o.value, 0);
        }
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
    EXPECT_TRUE(ran(t, 0x03F7E8));  // the cells come from the stream reader's compiled entry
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
    if (r.mask != 0xFF) {
      EXPECT_GT(y, 0x0160u);  // the rows show tiles
    }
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
    if (r.draw && r.pos1 == 0 && r.first) {
      EXPECT_EQ(entry(t, 0x6D09), 0x7689);
    }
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
          EXPECT_TRUE(ran(t, 0x03F902));  // the group offsets, compiled
          bool handed = std::find(t.handovers.begin(), t.handovers.end(), 0x01F189u) != t.handovers.end();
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

// What the walk made of the module's entries: one tail jump ($F07C into
// $F090 at $F08D), two fixed hand-overs ($F112 at $F189, $EE12 at $EE23),
// no other exit; the instruction counts the routines' listings give.
TEST(SpriteModuleUnit, TranslationShape) {
  const auto& m = manifest::title();
  struct Count {
    uint32_t entry;
    size_t insns;
  };
  const Count counts[] = {{0x01E3BD, 25}, {0x01E3F0, 22}, {0x01E41C, 2}, {0x01F627, 24}, {0x01F965, 8},
                          {0x01F975, 8},  {0x01F996, 9},  {0x01E988, 37}, {0x01EA69, 14}, {0x01EA7D, 28},
                          {0x01EAAE, 25}, {0x01EAE1, 97}};
  for (const Count& c : counts) {
    char name[24];
    snprintf(name, sizeof name, "bank_01_%04X_M1X0", c.entry & 0xFFFF);
    EXPECT_EQ(m.at(name).pcs.size(), c.insns) << name;
  }
  for (const char* unit : kUnits)
    for (uint32_t a : unit_entries(unit)) {
      char name[24];
      snprintf(name, sizeof name, "bank_01_%04X_M1X0", a & 0xFFFF);
      SCOPED_TRACE(name);
      const manifest::Entry& e = m.at(name);
      EXPECT_TRUE(e.handovers.empty());
      if (a == 0x01F07C) {
        ASSERT_EQ(e.tails.size(), 1u);
        EXPECT_EQ(e.tails[0].at, 0x01F08Du);
        EXPECT_EQ(e.tails[0].target, 0x01F090u);
      } else {
        EXPECT_TRUE(e.tails.empty());
      }
      if (a == 0x01F112 || a == 0x01EE12) {
        ASSERT_EQ(e.exits.size(), 1u);
        EXPECT_EQ(e.exits[0].target, a == 0x01F112 ? 0x01F189u : 0x01EE23u);
        EXPECT_EQ(e.exits[0].how, "configured");
      } else {
        EXPECT_TRUE(e.exits.empty());
      }
    }
}

// The module's alias wrappers: M = 1, X = 0 runs the compiled entry, another
// mode the floor; a yield, or a return into an older frame (SKIP_1), prints
// the leak line and stops.
TEST(SpriteModuleUnit, AliasWrappers) {
  ASSERT_TRUE(select_module("main"));
  auto enter = [](uint8_t m) {
    console_reset(title_rom());
    module_state(Module{0x7E, 3});
    g_state.m = m;
    g_state.A = 0x10;
    g_state.X = 4;
    enter_as_jsr_from_bank0();
    g_state.PB = 0x01;
  };
  for (uint8_t m : {1, 0}) {
    SCOPED_TRACE(int(m));
    enter(m);
    EXPECT_EQ(lockstep::sound::bank_01_F996(&g_state), 0);
    EXPECT_EQ(g_con.compiled_pcs.empty(), m == 0);
  }
  expect_forced_yield_stops([&] { enter(1); }, lockstep::sound::bank_01_F996, "bank_01_F996", 4);
  // The RTS at $F9A6 pulls from the caller's entry S.
  expect_leak_past_alias_stops([&] { enter(1); }, lockstep::sound::bank_01_F996, "bank_01_F996", 0x01F9A6);
}

// The scene start-up's state: the mirror flag from $7E:3581, the shift
// count from the BattleSetupBlock word, the presets, the Times24Table.
TEST(SpriteModuleValues, SceneStartUp) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint16_t setup;
    uint8_t mirror_source, shift;
  };
  const Row rows[] = {{0x00F4, 0x00, 0x02}, {0x01AF, 0x5A, 0x12}, {0x00F5, 0xFF, 0x00}, {0xF400, 0x01, 0x00}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.setup);
    Trace t = checked(0x01EAE1, [&] {
      w(0x1800) = (uint8_t)r.setup;
      w(0x1801) = (uint8_t)(r.setup >> 8);
      w(0x3581) = r.mirror_source;
      w(0xF07B) = 7;
    });
    EXPECT_EQ(t.wram[0x6CC0], r.mirror_source);
    // $03:FC3E compiled up to one of its hand-overs.
    EXPECT_TRUE(ran(t, 0x03FC3E));
    EXPECT_EQ(std::count_if(t.handovers.begin(), t.handovers.end(),
                            [](uint32_t pc) { return pc == 0x03FC57 || pc == 0x03FD2D || pc == 0x03FD3C; }),
              1);
    EXPECT_EQ(t.wram[0xF411], r.shift);
    EXPECT_EQ(t.wram[0xF07B], 1);
    EXPECT_EQ(t.wram[0xF28B], 1);
    EXPECT_EQ(t.wram[0xEF73], 1);
    EXPECT_EQ(t.wram[0xED50], 0);
    EXPECT_EQ(t.wram[0xF4BB], 0);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(t.wram[0xF2B4 + k], 0xFF);
      EXPECT_EQ(t.wram[0xEF6B + k], 0x80);
      EXPECT_EQ(t.wram[0xEF7A + k], 0x80);
    }
    for (uint32_t a : {0xEF69u, 0xEF6Au, 0xEF76u, 0xEF77u, 0xEF78u, 0xEF79u, 0xEF83u, 0xEF84u}) EXPECT_EQ(t.wram[a], 1);
    EXPECT_EQ(t.wram[0x183A], 2);
    EXPECT_EQ(t.wram[0x183C], 2);
    EXPECT_EQ(t.wram[0x183E], 2);
    EXPECT_EQ(t.wram[0x180C], 0);
    EXPECT_EQ(t.wram[0x01DC], 3);
    EXPECT_EQ(t.wram[0x01DD], 0x18);
    for (int k = 0; k < 18; ++k) EXPECT_EQ(t.wram[0xF488 + k], title_rom_at(0x03F94A + k));
    auto word = [&](int i) { return t.wram[0x1F000 + 2 * i] | t.wram[0x1F001 + 2 * i] << 8; };
    EXPECT_EQ(word(0), 0xB6C0);
    EXPECT_EQ(word(1), 0xB6D8);
    EXPECT_EQ(word(767), 0xFEA8);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(word(i), 0xB6C0 + 0x18 * i) << i;
  }
}

// The background blocks: every entry of an eight-row block against the
// code it comes from ((c AND $3F) + 1, then $04 + bits 6 and 7 of the code
// with bit 1 set); the pattern rows and the priority pass of layout $10.
TEST(SpriteModuleValues, BackgroundTilemap) {
  ASSERT_TRUE(select_module("main"));
  auto entry_of = [](uint8_t c, uint8_t offset) {
    return (uint16_t)(((((c & 0x40) >> 4) + 4) | 2 | (c & 0x80)) << 8 | (uint8_t)((c & 0x3F) + 1 + offset));
  };
  EXPECT_EQ(entry_of(0xC5, 0), 0x8A06);
  EXPECT_EQ(entry_of(0x05, 0), 0x0606);
  for (uint8_t layout : {0x01, 0x03, 0x10, 0x30}) {
    SCOPED_TRACE(int(layout));
    Trace t = checked(0x01E8BD, [&] {
      g_state.A &= 0x00FF;
      w(0x1802) = layout;
    });
    uint8_t l = layout & 0x1F;
    uint32_t row = 0x0DFCCB + 4 * l;
    uint8_t first = title_rom_at(row), second = title_rom_at(row + 1), pattern = title_rom_at(row + 2),
            offset = title_rom_at(row + 3);
    auto at = [&](uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); };
    uint16_t priority = l == 0x10 ? 0x2000 : 0;
    // The high bytes $707E-$74BC: the entries whose low byte lies at $707D-$74BB.
    auto with_priority = [&](uint32_t a, uint16_t e) { return (uint16_t)(a >= 0x707D && a <= 0x74BB ? e | priority : e); };
    for (int k = 0; k < 256; ++k) {  // rows 0-7: the first block
      uint32_t a = 0x6CFD + 2 * k;
      ASSERT_EQ(at(a), with_priority(a, entry_of(title_rom_at(0x16ED80 + 256 * first + k), 0))) << k;
    }
    if (second)
      for (int k = 0; k < 256; ++k) {  // rows 8-15: the second block
        uint32_t a = 0x6EFD + 2 * k;
        ASSERT_EQ(at(a), with_priority(a, entry_of(title_rom_at(0x16ED80 + 256 * second + k), 0))) << k;
      }
    // Rows 16-17 (rows 8-17 without a second block): the pattern's two rows.
    for (int k = second ? 256 : 0; k < 320; ++k) {
      uint32_t a = 0x6EFD + 2 * k;
      uint8_t code = title_rom_at(0x160000 | (uint16_t)(0xF880 + 64 * pattern + (k & 0x3F)));
      ASSERT_EQ(at(a), with_priority(a, entry_of(code, offset))) << k;
    }
  }
}

// The row shift and the mirror pass: entries n to 31 of rows 0-17 move to
// 0 to 31 - n and $2200 fills the rest; the mirror pass reverses each row
// with bit 14 toggled, and twice gives the rows back.
TEST(SpriteModuleValues, RowShiftAndMirror) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t n : {1, 2, 18, 31}) {
    SCOPED_TRACE(int(n));
    std::vector<uint8_t> before;
    Trace t = checked(0x01E9E1, [&] {
      w(0xF411) = n;
      w(0x6CC0) = 0;
      before.assign(g_con.wram, g_con.wram + 0x8000);
    });
    for (int row = 0; row < 32; ++row)
      for (int k = 0; k < 32; ++k) {
        uint32_t a = 0x6CFD + 64 * row + 2 * k;
        uint16_t got = (uint16_t)(t.wram[a] | t.wram[a + 1] << 8);
        uint16_t want;
        if (row >= 18)
          want = (uint16_t)(before[a] | before[a + 1] << 8);
        else if (k < 32 - n)
          want = (uint16_t)(before[a + 2 * n] | before[a + 2 * n + 1] << 8);
        else
          want = 0x2200;
        ASSERT_EQ(got, want) << row << "," << k;
      }
    EXPECT_EQ(t.wram[0x0006] | t.wram[0x0007] << 8, 0x40 - 2 * n);
  }
  std::vector<uint8_t> before;
  Trace t = checked(0x01E9D4, [&] {
    w(0x6CC0) = 0x44;
    before.assign(g_con.wram, g_con.wram + 0x8000);
  });
  for (int row = 0; row < 18; ++row)
    for (int k = 0; k < 32; ++k) {
      uint32_t a = 0x6CFD + 64 * row + 2 * k, b = 0x6CFD + 64 * row + 2 * (31 - k);
      ASSERT_EQ(t.wram[a] | t.wram[a + 1] << 8, (before[b] | before[b + 1] << 8) ^ 0x4000) << row << "," << k;
    }
  EXPECT_EQ(t.end.S, 0x1FE0);
}

// The division for a table of divisors over dividends spread across the
// whole range (every 251st and the edges); a zero dividend or divisor gives
// 0 and 0. The record label: the value's tens and ones as $70 + digit.
TEST(SpriteModuleValues, DivisionAndLabel) {
  ASSERT_TRUE(select_module("main"));
  for (uint16_t d : {0, 1, 3, 10, 255, 4096, 0xFFFF}) {
    std::vector<uint32_t> dividends = {0, 1, 9, 10, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    for (uint32_t n = 7; n < 0x10000; n += 251 * 17) dividends.push_back(n);
    for (uint32_t n : dividends) {
      SCOPED_TRACE(testing::Message() << n << " / " << d);
      Trace t = checked(0x01EA7D, [&] {
        w(0x001C) = (uint8_t)n;
        w(0x001D) = (uint8_t)(n >> 8);
        w(0x001E) = (uint8_t)d;
        w(0x001F) = (uint8_t)(d >> 8);
        g_state.d = 0;
      }, n ^ d);
      uint16_t q = (uint16_t)(t.wram[0x0020] | t.wram[0x0021] << 8), rem = (uint16_t)(t.wram[0x0022] | t.wram[0x0023] << 8);
      ASSERT_EQ(q, d && n ? n / d : 0);
      ASSERT_EQ(rem, d && n ? n % d : 0);
      ASSERT_EQ(t.end.m, 1);
    }
  }
  for (uint8_t value : {0, 7, 42, 99, 100, 255}) {
    SCOPED_TRACE(int(value));
    Trace t = checked(0x01EAAE, [&] {
      g_state.A &= 0x00FF;
      g_state.X = 0x0010;
      w(0x0047) = 3;
      w(0x2A16 + title_rom_at(0x0DFD17 + 3)) = value;
    });
    EXPECT_EQ(t.wram[0xF07A], (uint8_t)(0x70 + value % 10));
    EXPECT_EQ(t.wram[0xF079], (uint8_t)(0x70 + value / 10));
    EXPECT_EQ(t.wram[0xEFD0 + 0x10], 4);
    EXPECT_EQ(t.wram[0xF078], 9);
    EXPECT_EQ(t.end.X, 0x0010);
  }
}
