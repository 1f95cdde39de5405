// The NumberWindow and the ListWindow of the unit $00:A822-$AFF9 ($AAF8,
// $AB9E, $AEFC, $AF56), recompiled from the synthetic title image: each runs
// natively up to its first register access and hands over exactly there,
// and the BG3 words, DMA set-ups and cursor addresses they leave. (The
// unit's lockstep sweeps, forced yields and hand-overs run in
// field_walk_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace {

void dp_poke(uint8_t n, uint8_t v) { field_dp(n) = v; }
uint8_t dp_of(const Trace& t, uint8_t n) { return t.wram[(uint16_t)(t.end.D + n)]; }

void window_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 41);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 8); });
  dp_poke(0xDA, (r() % 3) ? 8 : (uint8_t)r());
  dp_poke(0xE6, (uint8_t)(r() % 2));
  dp_poke(0xE7, (uint8_t)(r() % 2));
  g_state.A &= 0x00FF;
}

Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00) {
  return checked_field_run(window_state, target, set, db);
}

std::vector<uint16_t> words(const Trace& t, uint16_t reg) {
  std::vector<uint16_t> out;
  std::vector<uint8_t> lo = writes_to(t, reg), hi = writes_to(t, (uint16_t)(reg + 1));
  for (size_t k = 0; k < lo.size() && k < hi.size(); ++k) out.push_back((uint16_t)(lo[k] | hi[k] << 8));
  return out;
}

}  // namespace

// With DB = $00 each window routine runs its own code natively up to its
// first register access (after the frame wait for the NumberWindow's two)
// and hands over there and only there; without a redraw request the
// ListWindow's redraw hands over only in the cursor step it calls.
TEST(FieldWindowsUnit, HandOverAtTheFirstRegisterAccess) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry, lo, hi, bail;
    uint8_t da, e6;
  };
  const Case cases[] = {{0xAAF8, 0xAAF8, 0xAB9D, 0xAAFD, 8, 0}, {0xAB9E, 0xAB9E, 0xABC6, 0xABA3, 8, 0},
                        {0xAEFC, 0xAEFC, 0xAF55, 0xAF07, 8, 0}, {0xAEFC, 0xAEFC, 0xAF55, 0, 9, 0},
                        {0xAF56, 0xAF56, 0xAFF9, 0xAF85, 8, 1}, {0xAF56, 0xAEFC, 0xAF55, 0xAF07, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " dp $DA " << int(c.da) << " dp $E6 "
                                    << int(c.e6));
    Trace t = checked(c.entry, [&] {
      dp_poke(0xDA, c.da);
      dp_poke(0xE6, c.e6);
    });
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
    if (c.entry == 0xAAF8 || c.entry == 0xAB9E) EXPECT_EQ(entered(t, 0x8F0F), 1u);
  }
}

// The NumberWindow: its four rows by DMA from $14:F5F6 on, then the eight
// digits right-aligned (leading zero digits blank, later ones shown, the
// units digit always); the erase clears rows 4-7 from a fixed zero byte.
TEST(FieldWindowsValues, NumberWindow) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    std::vector<uint8_t> digits, shown;
  };
  const Case cases[] = {
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}},
      {{0x80, 0x80, 0x80, 0x81, 0x82, 0x83, 0x80, 0x80}, {0xFF, 0xFF, 0xFF, 0x81, 0x82, 0x83, 0x80, 0x80}},
      {{0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
      {{0x89, 0x88, 0x87, 0x86, 0x85, 0x84, 0x83, 0x82}, {0x89, 0x88, 0x87, 0x86, 0x85, 0x84, 0x83, 0x82}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "first digit $" << int(c.digits[0]));
    Trace t = checked(0xAAF8, [&] {
      for (int k = 0; k < 8; ++k) g_con.wram[0x0634 + k] = c.digits[k];
    });
    EXPECT_EQ(writes_to(t, 0x2118), c.shown);
    EXPECT_EQ(writes_to(t, 0x2119), std::vector<uint8_t>(8, 0x20));
    EXPECT_EQ(words(t, 0x2116), (std::vector<uint16_t>{0x2892, 0x28B2, 0x28D2, 0x28F2, 0x28D3}));
    EXPECT_EQ(words(t, 0x4302), (std::vector<uint16_t>{0xF5F6, 0xF60E, 0xF626, 0xF63E}));
    EXPECT_EQ(words(t, 0x4305), std::vector<uint16_t>(4, 0x0018));
    EXPECT_EQ(writes_to(t, 0x4304), (std::vector<uint8_t>{0x00, 0x14}));
    EXPECT_EQ(writes_to(t, 0x4300), std::vector<uint8_t>{0x01});
    EXPECT_EQ(writes_to(t, 0x2115), std::vector<uint8_t>{0x80});
    EXPECT_NE(dp_of(t, 0x0A), 0);
    EXPECT_EQ(t.end.A & 0xFF, 0x20);
    EXPECT_EQ(t.end.X, 0x0008);
  }
  Trace t = checked(0xAB9E, [] { dp_poke(0x76, 0x5A); });
  EXPECT_EQ(dp_of(t, 0x76), 0x00);
  EXPECT_EQ(writes_to(t, 0x4300), std::vector<uint8_t>{0x09});
  EXPECT_EQ(words(t, 0x4302), std::vector<uint16_t>{0x0676});
  EXPECT_EQ(words(t, 0x2116), std::vector<uint16_t>{0x2880});
  EXPECT_EQ(words(t, 0x4305), std::vector<uint16_t>{0x0100});
  EXPECT_EQ(writes_to(t, 0x420B), (std::vector<uint8_t>{0x00, 0x01}));
  EXPECT_EQ(t.end.A & 0xFF, 0x01);
  EXPECT_EQ(t.end.X, 0x0100);
}

// The ListWindow cursor: nothing unless dp $DA is 8; the erase of the old
// cursor on request; the slot and column from dp $BA + dp $8C and dp $8B.
TEST(FieldWindowsValues, ListCursor) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t da : {7, 9}) {
    Trace t = checked(0xAEFC, [&] {
      dp_poke(0xDA, da);
      dp_poke(0xE7, 1);
    });
    for (const Access& a : t.accesses) EXPECT_FALSE(a.write) << describe(a);
    EXPECT_EQ(t.end.A & 0xFF, da);
  }
  struct Case {
    uint8_t ba, c8c, c8b, e7;
    uint16_t at;
  };
  for (Case c : {Case{0x0F, 2, 1, 0, 0x2C70}, Case{0xFF, 1, 0, 0, 0x2C23}, Case{0xFF, 1, 1, 0, 0x2C30},
                 Case{0x03, 0, 0, 1, 0x2CE3}}) {
    SCOPED_TRACE(testing::Message() << std::hex << "dp $BA $" << int(c.ba) << " $8C " << int(c.c8c) << " $8B "
                                    << int(c.c8b) << " $E7 " << int(c.e7));
    Trace t = checked(0xAEFC, [&] {
      dp_poke(0xDA, 8);
      dp_poke(0xE7, c.e7);
      dp_poke(0xBA, c.ba);
      dp_poke(0x8C, c.c8c);
      dp_poke(0x8B, c.c8b);
      dp_poke(0x8D, 0x34);
      dp_poke(0x8E, 0x2D);
    });
    std::vector<uint16_t> at = words(t, 0x2116);
    std::vector<uint8_t> lo = writes_to(t, 0x2118);
    if (c.e7) {
      EXPECT_EQ(at, (std::vector<uint16_t>{0x2D34, c.at}));
      EXPECT_EQ(lo, (std::vector<uint8_t>{0xFF, 0x14}));
    } else {
      EXPECT_EQ(at, std::vector<uint16_t>{c.at});
      EXPECT_EQ(lo, std::vector<uint8_t>{0x14});
    }
    EXPECT_EQ(dp_of(t, 0xE7), 0);
    EXPECT_EQ(dp_of(t, 0x8D) | dp_of(t, 0x8E) << 8, c.at);
    EXPECT_EQ(t.end.X, c.at);
    EXPECT_EQ(t.end.A & 0xFF, 0x20);
  }
}

// The ListWindow redraw: the four lines' upper and lower rows by DMA into
// their slots (wrapping from slot 15 to 0), only tile numbers (VMAIN = 0),
// then the cursor; with dp $E6 = 0 only the cursor step.
TEST(FieldWindowsValues, ListRedraw) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0xAF56, [] {
      dp_poke(0xE6, 0);
      dp_poke(0xDA, 9);
    });
    EXPECT_TRUE(words(t, 0x4305).empty());
    EXPECT_EQ(entered(t, 0xAEFC), 1u);
  }
  auto redraw = [](uint8_t ba) {
    return checked(0xAF56, [&] {
      dp_poke(0xE6, 1);
      dp_poke(0xDA, 9);
      dp_poke(0xBA, ba);
    });
  };
  Trace t = redraw(0x0E);
  EXPECT_EQ(words(t, 0x2116), (std::vector<uint16_t>{0x2F84, 0x2FA4, 0x2FC4, 0x2FE4, 0x2C04, 0x2C24, 0x2C44,
                                                      0x2C64}));
  EXPECT_EQ(words(t, 0x4302), (std::vector<uint16_t>{0x0844, 0x0774, 0x0844, 0x078E, 0x0844, 0x07A8, 0x0844,
                                                      0x07C2}));
  EXPECT_EQ(words(t, 0x4305), std::vector<uint16_t>(8, 0x001A));
  EXPECT_EQ(writes_to(t, 0x2115), std::vector<uint8_t>{0x00});
  EXPECT_EQ(writes_to(t, 0x4300), std::vector<uint8_t>{0x00});
  EXPECT_EQ(dp_of(t, 0xE6), 0);
  EXPECT_EQ(dp_of(t, 0x11), 0);
  EXPECT_EQ(dp_of(t, 0x14) | dp_of(t, 0x15) << 8, 0x07DC);
  EXPECT_EQ(dp_of(t, 0x12) | dp_of(t, 0x13) << 8, 0x2C84);
  EXPECT_EQ(entered(t, 0xAEFC), 1u);
  EXPECT_EQ(words(redraw(0x12), 0x2116), words(redraw(0x02), 0x2116));
}
