// The world-map swap's transition pieces of the unit $00:A1E9-$A821 (the
// set-up $A1E9, the fade loops $A219/$A232, the height and brightness steps
// $A2FC/$A309, the sprite loaders $A313/$A324, the sprite characters and
// colours $A335 and the mode-7 pictures $A38E), recompiled from the
// synthetic title image: their hand-overs at the first register access and
// their values. (The unit's lockstep sweeps, forced yields and hand-overs run
// in field_walk_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "field_lockstep.h"

using namespace lockstep;

namespace {

void dp_poke(uint8_t n, uint8_t v) { field_dp(n) = v; }
uint8_t dp_of(const Trace& t, uint8_t n) { return t.wram[(uint16_t)(t.end.D + n)]; }

void transition_state(const Field& f) {
  std::mt19937 r(f.seed * 2246822519u + 53);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 8); });
  g_state.A &= 0x00FF;
}

Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00) {
  return checked_field_run(transition_state, target, set, db);
}

uint8_t height_at(unsigned position) { return title_rom_at(0x14FAF6 + position); }

std::vector<uint16_t> words(const Trace& t, uint16_t reg) {
  std::vector<uint16_t> out;
  std::vector<uint8_t> lo = writes_to(t, reg), hi = writes_to(t, (uint16_t)(reg + 1));
  for (size_t k = 0; k < lo.size() && k < hi.size(); ++k) out.push_back((uint16_t)(lo[k] | hi[k] << 8));
  return out;
}

}  // namespace

// With DB = $00 the fade loops, the height step and the sprite loaders run
// their own code natively (the fades hand over only inside the brightness
// step's INIDISP store, $A30F); the set-up hands over at its forced-blank
// store after the fade-out ($A1EE), the pictures at their VMAIN store.
TEST(FieldTransitionsUnit, HandOversAtTheFirstRegisterAccess) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry, lo, hi, bail;
  };
  const Case cases[] = {{0xA232, 0xA232, 0xA246, 0},      {0xA219, 0xA219, 0xA231, 0},
                        {0xA2FC, 0xA2FC, 0xA308, 0},      {0xA313, 0xA313, 0xA334, 0},
                        {0xA324, 0xA324, 0xA334, 0},      {0xA1E9, 0xA1E9, 0xA218, 0xA1EE},
                        {0xA38E, 0xA38E, 0xA3EC, 0xA392}, {0xA309, 0xA309, 0xA312, 0xA30F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Trace t = checked(c.entry, [] { dp_poke(0x79, 0x05); });
    std::vector<uint32_t> bails = bails_between(t, c.lo, c.hi);
    if (c.bail) {
      ASSERT_EQ(bails, std::vector<uint32_t>{c.bail});
    } else {
      EXPECT_TRUE(bails.empty());
    }
    size_t before = 0, native = 0;
    for (const Boundary& b : t.boundaries) {
      if (b.pc == c.bail) break;
      if (b.pc >= c.lo && b.pc <= c.hi) before++;
    }
    for (uint32_t pc : t.compiled_pcs)
      if (pc >= c.lo && pc <= c.hi && pc != c.bail) native++;
    EXPECT_EQ(native, before);
    EXPECT_GE(before, 2u);
    if (c.entry == 0xA232 || c.entry == 0xA219) {
      std::vector<uint32_t> steps = bails_between(t, 0xA309, 0xA312);
      EXPECT_FALSE(steps.empty());
      for (uint32_t pc : steps) EXPECT_EQ(pc, 0xA30Fu);
    }
  }
}

// The brightness step and the height step (the accumulator's high byte goes
// into the height table's index).
TEST(FieldTransitionsValues, BrightnessAndHeightSteps) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t v : {0x0F, 0x10, 0xFF, 0x00}) {
    SCOPED_TRACE(int(v));
    Trace t = checked(0xA309, [&] { dp_poke(0x79, v); });
    std::vector<uint8_t> w = writes_to(t, 0x2100);
    if (v < 0x10) {
      EXPECT_EQ(w, std::vector<uint8_t>{v});
    } else {
      EXPECT_TRUE(w.empty());
    }
    EXPECT_EQ(t.end.A & 0xFF, v);
    EXPECT_EQ(t.end.c, v >= 0x10 ? 1 : 0);
  }
  struct Case {
    uint8_t v79, b;
    uint32_t from;
  };
  for (Case c : {Case{0x28, 0, 0x14FAF6}, Case{0x00, 0, 0x14FAF6 + 0x28}, Case{0x00, 1, 0x14FC1E}}) {
    SCOPED_TRACE(testing::Message() << "dp $79 $" << std::hex << int(c.v79) << " B " << int(c.b));
    Trace t = checked(0xA2FC, [&] {
      dp_poke(0x79, c.v79);
      g_state.A = (uint16_t)(c.b << 8 | (g_state.A & 0xFF));
    });
    EXPECT_TRUE(read_of(t, c.from));
    EXPECT_EQ(dp_of(t, 0xB9), title_rom_at(c.from));
    EXPECT_EQ(t.end.X, (uint16_t)(c.from - 0x14FAF6));
  }
}

// The fade loops: 40 frames fading out (15 INIDISP writes, the last of them
// brightness 1, never 0) and 41 fading in (16 writes, 0 to 15, dp $79 left at
// $29), the height table played forward and backward.
TEST(FieldTransitionsValues, FadeLoops) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0xA232, [] {});
    EXPECT_EQ(entered(t, 0x8F1E), 40u);
    EXPECT_EQ(entered(t, 0x92A2), 40u);
    std::vector<uint8_t> want;
    for (int b = 15; b >= 1; --b) want.push_back((uint8_t)b);
    EXPECT_EQ(writes_to(t, 0x2100), want);
    EXPECT_EQ(dp_of(t, 0x79), 0x00);
    EXPECT_EQ(dp_of(t, 0xB9), height_at(0x27));
  }
  {
    Trace t = checked(0xA219, [] {});
    EXPECT_EQ(entered(t, 0x8F1E), 41u);
    std::vector<uint8_t> want;
    for (int b = 0; b <= 15; ++b) want.push_back((uint8_t)b);
    EXPECT_EQ(writes_to(t, 0x2100), want);
    EXPECT_EQ(dp_of(t, 0x79), 0x29);
    EXPECT_EQ(dp_of(t, 0xA1), 0x04);
    EXPECT_EQ(dp_of(t, 0xB9), height_at(0));
    EXPECT_TRUE(read_of(t, 0x14FAF6 + 0x28));
  }
}

// The sprite loaders write exactly $0300-$030F from their tables.
TEST(FieldTransitionsValues, SpriteLoaders) {
  ASSERT_TRUE(select_module("main"));
  for (auto [entry, table] : {std::pair<uint32_t, uint32_t>{0xA313, 0x14FAE6}, {0xA324, 0x14FAD6}}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << entry);
    std::vector<uint8_t> before;
    Trace t = checked(entry, [&] { before.assign(g_con.wram, g_con.wram + sizeof g_con.wram); });
    for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(t.wram[0x0300 + k], title_rom_at(table + k)) << k;
    EXPECT_EQ(t.wram[0x0310], before[0x0310]);
    for (unsigned k = 0; k < 0x20; ++k) EXPECT_EQ(t.wram[0x0500 + k], before[0x0500 + k]);
    EXPECT_EQ(t.end.X, 0x0010);
  }
}

// The set-up: forced blank, NMI and HDMA off, the mode-7 fill, map kind 2,
// the sprite characters' DMA parameters, the colours, and the two pictures'
// 32 tile numbers in their rows.
TEST(FieldTransitionsValues, TransitionSetUp) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0xA1E9, [] { g_con.wram[0x1700] = 0; });
  std::vector<uint8_t> inidisp = writes_to(t, 0x2100);
  ASSERT_FALSE(inidisp.empty());
  EXPECT_EQ(inidisp.back(), 0x80);
  EXPECT_EQ(writes_to(t, 0x4200), std::vector<uint8_t>{0x00});
  EXPECT_EQ(writes_to(t, 0x420C), std::vector<uint8_t>{0x00});
  EXPECT_EQ(t.wram[0x1700], 2);
  EXPECT_EQ(dp_of(t, 0x76), 0x32);
  EXPECT_EQ(dp_of(t, 0x3C), 0x1E);
  EXPECT_EQ(dp_of(t, 0x45) | dp_of(t, 0x46) << 8, 0x0100);
  EXPECT_EQ(dp_of(t, 0x47) | dp_of(t, 0x48) << 8, 0x4000);
  EXPECT_EQ(dp_of(t, 0x07), 0x90);
  EXPECT_EQ(dp_of(t, 0x3D) | dp_of(t, 0x3E) << 8, 0x0240);
  for (unsigned k = 0; k < 32; ++k) {
    EXPECT_EQ(t.wram[0x0CDB + k], title_rom_at(0x1EFFE0 + k)) << k;
    EXPECT_EQ(t.wram[0x0DDB + k], title_rom_at(0x1EFFE0 + k)) << k;
  }
  EXPECT_EQ(entered(t, 0x15CAB7), 1u);
  EXPECT_EQ(entered(t, 0x15B181), 1u);
  EXPECT_EQ(entered(t, 0x15CA8B), 1u);
  // The pictures: tiles $70-$7F and $80-$8F, four a row, at rows 0-3 of
  // columns 0 and $40, low bytes only (VMAIN = 0 before each).
  std::vector<uint8_t> tiles;
  for (int k = 0; k < 32; ++k) tiles.push_back((uint8_t)(0x70 + k));
  EXPECT_EQ(writes_to(t, 0x2118), tiles);  // ($15:B181's characters go through $2119)
  std::vector<uint16_t> rows = words(t, 0x2116);
  std::vector<uint16_t> tail(rows.end() - std::min<size_t>(rows.size(), 8), rows.end());
  EXPECT_EQ(tail, (std::vector<uint16_t>{0x0000, 0x0080, 0x0100, 0x0180, 0x0040, 0x00C0, 0x0140, 0x01C0}));
  std::vector<uint8_t> vmain = writes_to(t, 0x2115);
  ASSERT_GE(vmain.size(), 2u);
  EXPECT_EQ(vmain[vmain.size() - 1], 0x00);
  EXPECT_EQ(vmain[vmain.size() - 2], 0x00);
}
