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
  use_field_handlers();  // the frame waits end in the field code's own NMI handler
  g_state.A &= 0x00FF;
}

Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00) {
  return checked_field_run(transition_state, target, set, db);
}

uint8_t height_at(unsigned position) { return title_rom_at(0x14FAF6 + position); }


}  // namespace

// With DB = $00 the fade loops, the height step, the sprite loaders, the
// scatter and the lift loops run their own code natively (the fades hand over only inside the brightness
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
                        {0xA38E, 0xA38E, 0xA3EC, 0xA392}, {0xA309, 0xA309, 0xA312, 0xA30F},
                        {0xA360, 0xA360, 0xA38D, 0},      {0xA4D4, 0xA4D4, 0xA50E, 0},
                        {0xA50F, 0xA50F, 0xA53B, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Trace t = checked(c.entry, [] { dp_poke(0x79, 0x05); });
    size_t before = expect_native_until(t, c.lo, c.hi, c.bail);
    EXPECT_GE(before, 2u);
    if (c.entry == 0xA232 || c.entry == 0xA219) {
      std::vector<uint32_t> steps = handovers_between(t, 0xA309, 0xA312);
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
  std::vector<uint16_t> rows = word_writes_to(t, 0x2116);
  std::vector<uint16_t> tail(rows.end() - std::min<size_t>(rows.size(), 8), rows.end());
  EXPECT_EQ(tail, (std::vector<uint16_t>{0x0000, 0x0080, 0x0100, 0x0180, 0x0040, 0x00C0, 0x0140, 0x01C0}));
  std::vector<uint8_t> vmain = writes_to(t, 0x2115);
  ASSERT_GE(vmain.size(), 2u);
  EXPECT_EQ(vmain[vmain.size() - 1], 0x00);
  EXPECT_EQ(vmain[vmain.size() - 2], 0x00);
}

namespace {

// The zooms' runs: a budget for their million instructions.
FieldRun zoom_runner() {
  return [](const Field& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at, uint64_t handover_at) {
    return run_field(title_rom(), transition_state, f, target, compiled, kind, [] { set_budget(6000000); },
                     yield_at, handover_at);
  };
}

// The 16-bit values written to a write-twice register (low byte first).
std::vector<uint16_t> latched(const Trace& t, uint16_t reg) {
  std::vector<uint8_t> w = writes_to(t, reg);
  std::vector<uint16_t> out;
  for (size_t k = 0; k + 1 < w.size(); k += 2) out.push_back((uint16_t)(w[k] | w[k + 1] << 8));
  return out;
}

}  // namespace

// The zooms against the floor from four states (DB $00 and $7E, the
// accumulator's high byte 0 and 1, which moves every random index by 256),
// by JSR and by a bounce, and with yields and hand-overs forced at a spread
// of their steps.
TEST(FieldTransitionsUnit, ZoomsInLockstep) {
  ASSERT_TRUE(select_module("main"));
  FieldRun run = zoom_runner();
  for (uint32_t target : {0xA247u, 0xA2D1u}) {
    for (CallKind kind : {CallKind::Jsr, CallKind::JsrDispatch})
      for (uint8_t db : {0x00, 0x7E})
        for (uint8_t b : {0x00, 0x01}) {
          SCOPED_TRACE(testing::Message() << "$" << std::hex << target << " DB $" << int(db) << " B " << int(b));
          Field f{db, 0x0600, b, target + db + b};
          ASSERT_TRUE(same_runs(run(f, target, true, kind, 0, 0), run(f, target, false, kind, 0, 0)));
        }
    Field f{0x7E, 0x0600, 0x00, target};
    Trace ref = run(f, target, false, CallKind::Jsr, 0, 0);
    run(f, target, true, CallKind::Jsr, 0, 0);
    uint64_t tests = deadline_tests(), steps = guard_steps();
    for (uint64_t n : forced_picks(tests, 4, 4))
      ASSERT_TRUE(same_runs(run(f, target, true, CallKind::Jsr, n, 0), ref)) << "yield at " << n;
    for (uint64_t n : forced_picks(steps, 4, 4))
      ASSERT_TRUE(same_runs(run(f, target, true, CallKind::Jsr, 0, n), ref)) << "bail at " << n;
  }
}

// The zooms: scales, scroll, brightness and the registers each writes.
TEST(FieldTransitionsValues, Zooms) {
  ASSERT_TRUE(select_module("main"));
  FieldRun run = zoom_runner();
  {
    Trace t = run(Field{0x00, 0x0600, 0x00, 3}, 0xA247, true, CallKind::Jsr, 0, 0);
    ASSERT_TRUE(t.finished);
    std::vector<uint8_t> want = {0x0F};
    for (int b = 0; b < 16; ++b) want.push_back((uint8_t)b);
    EXPECT_EQ(writes_to(t, 0x2100), want);
    EXPECT_EQ(writes_to(t, 0x4200), std::vector<uint8_t>{0x81});
    EXPECT_EQ(writes_to(t, 0x420C), std::vector<uint8_t>(192, 0x00));
    std::vector<uint16_t> m7a = latched(t, 0x211B), m7d = latched(t, 0x211E), m7b = latched(t, 0x211C);
    ASSERT_EQ(m7a.size(), 192u);
    EXPECT_EQ(m7a, m7d);
    EXPECT_EQ(m7b, std::vector<uint16_t>(192, 0x0000));
    EXPECT_EQ(m7a[0], 9);
    EXPECT_EQ(m7a[95], 32);
    EXPECT_EQ(m7a[96], 32);
    EXPECT_EQ(m7a[191], 9);
    EXPECT_EQ(dp_of(t, 0x5C) | dp_of(t, 0x5D) << 8, 0xFF80);
    // The vertical offset after each of its steps: $FF98 at the set-up, then
    // twelve steps down to $FF8C in the first loop and twelve to $FF80.
    std::vector<uint8_t> lo, hi;
    for (const Access& a : t.accesses)
      if (a.write && a.addr == 0x00065C) lo.push_back(a.value);
      else if (a.write && a.addr == 0x00065D) hi.push_back(a.value);
    ASSERT_EQ(lo.size(), 25u);
    ASSERT_EQ(hi.size(), 25u);
    EXPECT_EQ(lo[0] | hi[0] << 8, 0xFF98);
    EXPECT_EQ(lo[12] | hi[12] << 8, 0xFF8C);
    EXPECT_EQ(lo[24] | hi[24] << 8, 0xFF80);
    EXPECT_EQ(dp_of(t, 0x79), 0xFF);
    EXPECT_EQ(entered(t, 0x8F1E), 192u);
    EXPECT_EQ(entered(t, 0xA360), 193u);
    // With DB = $00 it hands over at its NMITIMEN store, after the scatter.
    EXPECT_EQ(handovers_between(t, 0xA247, 0xA2D0), std::vector<uint32_t>{0xA259});
    EXPECT_NE(std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x00A360u), t.compiled_pcs.end());
  }
  {
    Trace t = run(Field{0x00, 0x0600, 0x00, 4}, 0xA2D1, true, CallKind::Jsr, 0, 0);
    ASSERT_TRUE(t.finished);
    std::vector<uint8_t> want;
    for (int b = 15; b >= 0; --b) want.push_back((uint8_t)b);
    EXPECT_EQ(writes_to(t, 0x2100), want);
    EXPECT_TRUE(writes_to(t, 0x4200).empty());
    std::vector<uint16_t> m7a = latched(t, 0x211B);
    ASSERT_EQ(m7a.size(), 224u);
    EXPECT_EQ(m7a.front(), 0x01BE);
    EXPECT_EQ(m7a.back(), 0x0000);
    EXPECT_EQ(dp_of(t, 0x5C) | dp_of(t, 0x5D) << 8, 0xFF98);
    EXPECT_EQ(entered(t, 0x8F1E), 224u);
    // It hands over at its first HDMAEN store, after the first frame wait.
    EXPECT_EQ(handovers_between(t, 0xA2D1, 0xA2FB), std::vector<uint32_t>{0xA2DD});
  }
}

// The scatter: entries 4-127 from three random bytes each, tile $2F with
// bit 8, palette from the third; entries 0-3 and the high table untouched;
// dp $78 on by 372 modulo 256, wrapping from $FF.
TEST(FieldTransitionsValues, SpriteScatter) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t start : {0x00, 0xFF, 0x80}) {
    SCOPED_TRACE(int(start));
    std::vector<uint8_t> before;
    Trace t = checked(0xA360, [&] {
      dp_poke(0x78, start);
      before.assign(g_con.wram, g_con.wram + sizeof g_con.wram);
    });
    uint8_t r = start;
    for (unsigned e = 4; e < 128; ++e) {
      uint8_t x = title_rom_at(0x14EE00 + r++), y = title_rom_at(0x14EE00 + r++), p = title_rom_at(0x14EE00 + r++);
      ASSERT_EQ(t.wram[0x0300 + 4 * e], x) << e;
      ASSERT_EQ(t.wram[0x0301 + 4 * e], y) << e;
      ASSERT_EQ(t.wram[0x0302 + 4 * e], 0x2F) << e;
      ASSERT_EQ(t.wram[0x0303 + 4 * e], (uint8_t)((p & 7) * 2 + 1)) << e;
    }
    EXPECT_EQ(dp_of(t, 0x78), (uint8_t)(start + 116));
    for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(t.wram[0x0300 + k], before[0x0300 + k]);
    for (unsigned k = 0; k < 32; ++k) EXPECT_EQ(t.wram[0x0500 + k], before[0x0500 + k]);
  }
}

// The pick-up and set-down loops: 64 frames, the half-way action once, the
// lift offsets from $00:A4C4, the facing left.
TEST(FieldTransitionsValues, LiftLoops) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0xA50F, [] { dp_poke(0xD0, 0); });
    EXPECT_EQ(dp_of(t, 0xD0), 1);
    EXPECT_EQ(dp_of(t, 0xF8), title_rom_at(0x00A4C4 + 15));
    EXPECT_EQ(dp_of(t, 0x79), 0x40);
    EXPECT_EQ(t.wram[0x1705], 3);
    EXPECT_EQ(entered(t, 0x8F2D), 64u);
    EXPECT_EQ(entered(t, 0x92A2), 64u);
    EXPECT_EQ(entered(t, 0x8F59), 64u);
  }
  {
    Trace t = checked(0xA4D4, [] {
      dp_poke(0xD0, 5);
      g_con.wram[0x1701] = 7;
      g_con.wram[0x1706] = 0x21;
      g_con.wram[0x1707] = 0x43;
    });
    EXPECT_EQ(dp_of(t, 0xD0), 0);
    EXPECT_EQ(t.wram[0x171B], 7);
    EXPECT_EQ(t.wram[0x1719], 0x21);
    EXPECT_EQ(t.wram[0x171A], 0x43);
    EXPECT_EQ(dp_of(t, 0xF8), title_rom_at(0x00A4C4 + 15));
    EXPECT_EQ(dp_of(t, 0x79), 0x40);
  }
}
