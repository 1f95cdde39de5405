// Widescreen margins from metatile scenes: a synthetic scene (a 32 x 32 map of
// 16-pixel metatiles, tile entries in a ROM table) whose VRAM map matches it
// sets up the world tile memory, and the margins then show the scene beyond
// the picture; probe mismatches, a changed BG1SC, the column limit and the
// switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "lumenforge/machine/metatile_margins.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ws_world.h"
#include "machine_fixture.h"

using namespace machinetest;

namespace {

uint16_t table_entry(int s) { return uint16_t(0x0100 + s); }

class MetatileMargins : public MachineTest {
 protected:
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
  MetatileScene scene{};
  void SetUp() override {
    testsupport::RomImage img(testsupport::RomLayout::LoRom, 0x20000);
    img.put(0x008000, {0x78, 0x18, 0xFB});
    img.set_reset(0x8000);
    // The tile table at $01:8000: one entry per sub-block.
    std::vector<uint8_t> table;
    for (int s = 0; s < 256; s++) table.insert(table.end(), {uint8_t(table_entry(s)), uint8_t(table_entry(s) >> 8)});
    img.put(0x018000, table);
    img.finish();
    boot(img.data);
    for (int my = 0; my < 32; my++)
      for (int mx = 0; mx < 32; mx++) ram[0x1000 + my * 32 + mx] = uint8_t((mx + my * 3) & 15);
    for (int m = 0; m < 16; m++)
      for (int k = 0; k < 4; k++) {
        ram[0x2000 + 2 * (m * 4 + k)] = uint8_t(m * 4 + k);
        ram[0x2000 + 2 * (m * 4 + k) + 1] = 0;
      }
    ram[0x3000] = 0x00, ram[0x3001] = 0x80, ram[0x3002] = 0x01;
    set_scroll(64, 0);
    scene.layer[0] = MetatileLayer{0x1000, 0x2000, 0x3000, 0x3010, 0x3012, 0x10, 0x1000};
    scene.layer[1] = MetatileLayer{0x1000, 0x2000, 0x3000, 0x3010, 0x3012, 0x00, 0x4000};
    scene.map_width_shift = scene.map_height_shift = 5;
    scene.metatile_shift = 1;
    scene.subblock_shift = 0;
    scene.allowed_modes = 0x02;
    Ppu* p = snes->ppu;
    p->r.bgmode = 1;
    p->r.bgsc[0] = 0x10;
    p->r.bgsc[1] = 0x00;
    p->r.hscroll[0] = 64;
    // The VRAM map shows the scene around the scroll position.
    for (int py = 0; py < 256; py += 8)
      for (int px = 0; px < 512; px += 8) p->vram[vram_at(px, py)] = expected(px, py);
  }
  void TearDown() override {
    ws_world_clear();
    ws_world_disable(0);
    ws_world_disable(1);
    MachineTest::TearDown();
  }
  void set_scroll(int x, int y) {
    ram[0x3010] = uint8_t(x), ram[0x3011] = uint8_t(x >> 8);
    ram[0x3012] = uint8_t(y), ram[0x3013] = uint8_t(y >> 8);
  }
  static unsigned vram_at(int px, int py) {
    return 0x1000u + unsigned(((py >> 3) & 31) * 32 + ((px >> 3) & 31) + 1024 * ((px >> 8) & 1));
  }
  static uint16_t expected(int px, int py) {
    int m = (((px >> 4) & 31) + ((py >> 4) & 31) * 3) & 15;
    int k = (((py >> 3) & 1) << 1) | ((px >> 3) & 1);
    return table_entry(m * 4 + k);
  }
  void update(uint32_t limit = 0) {
    metatile_bg_update(snes, snes->ppu, ram.data(), ram.size(), &scene, 1, limit, false);
  }
};

TEST_F(MetatileMargins, AMatchingSceneFillsTheMargins) {
  update();
  ASSERT_TRUE(ws_world_enabled(0));
  EXPECT_EQ(ws_world_x(0), 64);
  for (int px : {0, 8, 56}) EXPECT_EQ(metatile_tile_at(0, px, 24), expected(px, 24)) << px;
  // Left of the picture: world column (x + 64) / 8 from the metatile data.
  for (int x : {-64, -16, -8}) EXPECT_EQ(ws_world_fetch(0, x, 24, 24, 0, 0xFFFF), expected(x + 64, 24)) << x;
  // A changed BG1SC switches the margins off and clears the memory.
  snes->ppu->r.bgsc[0] = 0x14;
  update();
  EXPECT_FALSE(ws_world_enabled(0));
  EXPECT_EQ(ws_world_fetch(0, -8, 24, 24, 0, 0x0BAD), 0x0BAD);
}

TEST_F(MetatileMargins, OneProbeMismatchIsToleratedTwoAreNot) {
  Ppu* p = snes->ppu;
  // Probes j sit at (64 + 10 + 20j, 12 + 36 (j mod 6)).
  p->vram[vram_at(74, 12)] ^= 0x00FF;
  update();
  EXPECT_TRUE(ws_world_enabled(0)) << "one mismatch";
  ws_world_clear();
  p->vram[vram_at(94, 48)] ^= 0x00FF;
  update();
  EXPECT_FALSE(ws_world_enabled(0)) << "two mismatches";
}

TEST_F(MetatileMargins, ColumnLimitRepeatsTheLastColumns) {
  scene.metatile_shift = 2;  // 32-pixel metatiles: a map of 128 x 128 tiles
  update(0x0300);
  uint16_t e = 0, want = metatile_tile_at(0, 68 * 8, 16);
  // Tile columns from 96 on repeat columns 64..95.
  EXPECT_EQ(metatile_cell_callback(&scene.layer[0], 100, 2, &e), 3);
  EXPECT_EQ(e, want);
  EXPECT_EQ(metatile_cell_callback(&scene.layer[0], 127, 2, &e), 3);
  EXPECT_EQ(e, metatile_tile_at(0, 95 * 8, 16));
  EXPECT_EQ(metatile_cell_callback(&scene.layer[0], 64, 2, &e), 1) << "below the limit: store and use";
  EXPECT_EQ(metatile_cell_callback(&scene.layer[0], 40, 200, &e), 0) << "below the map";
  update(0x0304);  // not a multiple of 8: no limit
  EXPECT_EQ(metatile_cell_callback(&scene.layer[0], 100, 2, &e), 1);
}

// A malformed pattern record (a rule naming a cell outside the window, any
// rule of a window without cells) leaves the margins off, as a bad shift
// does; a window without cells and without rules is a pattern still.
TEST_F(MetatileMargins, AMalformedPatternLeavesTheMarginsOff) {
  const MetatileEqualRule inside[] = {{0, 1, 0}}, outside[] = {{0, 4, 0}};
  const MetatileDifferRule far_off[] = {{0, 200, 0xFFFF}};
  struct Case {
    const char* what;
    MetatilePattern pattern;
  } cases[] = {
      {"no width", {0, 2, inside, 1, nullptr, 0}},
      {"an equality rule past the window", {2, 2, outside, 1, nullptr, 0}},
      {"a difference rule past the window", {2, 2, nullptr, 0, far_off, 1}},
  };
  for (const Case& c : cases) {
    scene.pattern = &c.pattern;
    update();
    EXPECT_FALSE(ws_world_enabled(0)) << c.what;
    EXPECT_FALSE(metatile_pattern_at(8, 8)) << c.what;
  }
  for (const MetatilePattern& good : {MetatilePattern{2, 2, inside, 1, nullptr, 0}, MetatilePattern{0, 2, nullptr, 0, nullptr, 0}}) {
    scene.pattern = &good;
    update();
    EXPECT_TRUE(ws_world_enabled(0)) << int(good.width);
  }
}

TEST_F(MetatileMargins, TheSwitchTurnsTheUpdateOff) {
  setenv("LUMENFORGE_WS_BG_MARGINS", "0", 1);
  update();
  unsetenv("LUMENFORGE_WS_BG_MARGINS");
  EXPECT_FALSE(ws_world_enabled(0));
  EXPECT_FALSE(ws_world_enabled(1));
}

// The debug switch is off by default: any set value that does not begin with
// "0" turns it on, an empty one too. Its line comes at every 120th update: the
// 120th, not the first. (The switch is read once per process: the updates run
// in a child process of their own.)
TEST_F(MetatileMargins, AnEmptyDebugSwitchIsOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_WS_BG_MARGINS_DEBUG", "", 1);
        testing::internal::CaptureStderr();
        for (int i = 0; i < 119; i++) update();
        const std::string before = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        update();
        const std::string at = testing::internal::GetCapturedStderr();
        fprintf(stderr, "<%s|%s>", before.c_str(), at.c_str());
        fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "<\\|\\[metatile-bg\\] scene=[0-9]+ layers=[0-9]+/[0-9]+\n>");
}

}  // namespace
