// Widescreen world tile memory: the empty memory answers the renderer's own
// entries, VRAM writes are mirrored into world cells only inside the plane's
// map, repeating rows continue left of the picture, what counts as content,
// the span renderer drawing a remembered tile into the left margin, the whole
// cell's lookup and forgetting, and the manual estimator's rules and reveal.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ws_world.h"
#include "support/ppu_handle.h"

namespace {
class WsWorld : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    ws_world_clear();
    for (int k = 0; k < 2; k++) {  // the settings outlast a clear
      ws_world_disable(k);
      ws_world_set_fallback_entry(k, -1);
      ws_world_set_age_limit(k, 0);
      ws_world_set_min_columns(k, 0);
      ws_world_set_look_behind(k, 0);
      ws_world_set_look_ahead(k, 0);
    }
  }
};

TEST_F(WsWorld, EmptyMemoryAnswersTheFallback) {
  EXPECT_FALSE(ws_world_enabled(0));
  EXPECT_FALSE(ws_world_enabled(1));
  EXPECT_FALSE(ws_world_any_enabled());
  for (int x : {-272, -8, 0, 100, 256, 500}) EXPECT_EQ(ws_world_fetch(0, x, 10, 10, 0x1234, 0x0BEE), 0x0BEE) << x;
  EXPECT_EQ(ws_world_fetch(2, -8, 10, 10, 0, 7), 7) << "a bad plane";
  ws_world_note_vram_write(0x0000, 0x1111);  // nothing to mirror into
  uint16_t e = 0;
  EXPECT_FALSE(ws_world_read(0, 0, 0, &e));
}

TEST_F(WsWorld, ContentEntries) {
  struct Case {
    uint16_t entry;
    bool content;
  } const cases[] = {{0x0000, false}, {0x0200, false}, {0x0DAE, false}, {0x0201, true}, {0x0DAF, true}, {0x8000, true}};
  for (const Case& c : cases) EXPECT_EQ(ws_entry_is_content(c.entry), c.content) << std::hex << c.entry;
}

TEST_F(WsWorld, VramWritesMirrorIntoWorldCells) {
  PpuPtr p(ppu_new());
  p->r.bgsc[0] = 0x10;  // map at word 0x1000, 32 x 32
  p->r.bgmode = 1;
  ws_world_alloc(0, 64 * 8, 40);  // world X 512 px, world Y 40 px
  ws_ylog_estimate(p.get());
  ASSERT_TRUE(ws_world_enabled(0));
  // Word 0x1000 + row 2 * 32 + column 5: screen index f = 512 >> 8 = 2, so
  // world column 64 + 5; world rows follow the 32-row ring from 40 >> 3 = 5.
  ws_world_note_vram_write(0x1000 + 2 * 32 + 5, 0x2345);
  uint16_t e = 0;
  ASSERT_TRUE(ws_world_read(0, 69, 5 + ((2 - 5) % 32 + 32) % 32, &e));
  EXPECT_EQ(e, 0x2345);
  // A write outside the 32-wide map (1,024 words past its base) changes nothing.
  ws_world_note_vram_write(0x1000 + 1024 + 5, 0x7777);
  for (int r = 0; r < 64; r++)
    for (int c = 60; c < 80; c++) {
      if (ws_world_read(0, c, r, &e)) {
        EXPECT_NE(e, 0x7777) << c << "," << r;
      }
    }
  EXPECT_FALSE(ws_world_is_fresh(0, 69, 34));
  // Through the VRAM data port: the guest's writes are mirrored, a history
  // replay's are not (they were mirrored when first written).
  auto port_write = [&](uint16_t address, uint16_t word) {
    ppu_write(p.get(), 0x15, 0x80);
    ppu_write(p.get(), 0x16, uint8_t(address));
    ppu_write(p.get(), 0x17, uint8_t(address >> 8));
    ppu_write(p.get(), 0x18, uint8_t(word));
    ppu_write(p.get(), 0x19, uint8_t(word >> 8));
  };
  port_write(0x1000 + 3 * 32 + 7, 0x1357);
  ASSERT_TRUE(ws_world_read(0, 71, 35, &e));
  EXPECT_EQ(e, 0x1357);
  const uint8_t kind = g_dma_source_marker;
  g_dma_source_marker = 3;
  port_write(0x1000 + 4 * 32 + 8, 0x2468);
  g_dma_source_marker = kind;
  EXPECT_FALSE(ws_world_read(0, 72, 36, &e)) << "a replayed write";
}

TEST_F(WsWorld, RepeatingRowsContinueLeftOfThePicture) {
  PpuPtr p(ppu_new());
  p->r.bgsc[0] = 0x10;
  p->r.bgmode = 1;
  // Row 3 of the map repeats every 8 tiles.
  for (int c = 0; c < 32; c++) p->vram[0x1000 + 3 * 32 + c] = uint16_t(0x0100 + (c % 8));
  // The scroll's tile column, also a map width (32) or more past the map's
  // left edge, where the picture's left margin lies at columns that wrap.
  for (int start : {16, 32, 35, 49}) {
    ws_world_request(0);
    ws_world_set_screen_origin(0, start * 8, 0);
    ws_ylog_estimate(p.get());
    ASSERT_TRUE(ws_world_enabled(0));
    for (int x = -64; x < 0; x += 8) {
      // The renderer asks with the entry it would use; column (x + scroll) / 8.
      int column = (x + start * 8) >> 3;
      uint16_t got = ws_world_fetch(0, x, 24, 24, uint16_t(0x1000 + 3 * 32 + (column & 31)), 0);
      int from = start + (((column - start) % 64 + 64) % 64) % 8;
      EXPECT_EQ(got, 0x0100 + (from & 31) % 8) << "scroll column " << start << ", x " << x;
    }
  }
  ws_world_request(0);
  ws_world_set_screen_origin(0, 16 * 8, 0);
  ws_ylog_estimate(p.get());
  // The pattern's entry is the answer also when it equals the renderer's own
  // entry: a fixed fallback entry does not take its place.
  ws_world_set_fallback_entry(0, 0x0777);
  uint64_t before[WS_STAT_COUNT], after[WS_STAT_COUNT];
  ws_world_stats(0, before);
  EXPECT_EQ(ws_world_fetch(0, -8, 24, 24, uint16_t(0x1000 + 3 * 32 + 15), 0x0107), 0x0107);
  ws_world_stats(0, after);
  EXPECT_EQ(after[WS_STAT_PATTERN_LEFT] - before[WS_STAT_PATTERN_LEFT], 1u);
  EXPECT_EQ(after[WS_STAT_FIXED_LEFT], before[WS_STAT_FIXED_LEFT]);
}

// The world callback's column is corrected for the map's wrap (here the
// scroll lies 16 pixels past the world position); the memory answers for the
// corrected column, where result 1 also stores the callback's entry.
TEST_F(WsWorld, MemoryIsReadAtTheWrapCorrectedColumn) {
  PpuPtr p(ppu_new());
  p->r.bgsc[0] = 0x10;
  p->r.bgmode = 1;
  ws_world_alloc(0, 64 * 8, 40);
  ws_ylog_estimate(p.get());
  ws_world_set_screen_origin(0, 64 * 8 + 16, 40);
  static int answer = 0;
  ws_world_set_callback(
      0,
      [](void*, int, int, uint16_t* entry) {
        *entry = 0x5555;
        return answer;
      },
      nullptr, 0);
  struct Case {
    int answer;
    uint16_t want;
  } const cases[] = {{0, 0x1234}, {1, 0x5555}};
  for (const Case& c : cases) {
    // x -8 lies on world pixel 504, corrected 520: tile column 65, not 63.
    ws_world_store(0, 63, 6, 0x4321);
    ws_world_store(0, 65, 6, 0x1234);
    answer = c.answer;
    EXPECT_EQ(ws_world_fetch(0, -8, 48, 48, 0x1000, 0x0BEE), c.want) << "result " << c.answer;
  }
}

// Clearing the memory starts the planes again but keeps their settings: the
// fixed fallback entry still answers and the age limit still stamps the
// cells that VRAM writes mirror.
TEST_F(WsWorld, ClearKeepsThePlaneSettings) {
  PpuPtr p(ppu_new());
  p->r.bgsc[0] = 0x10;
  p->r.bgmode = 1;
  ws_world_alloc(0, 0, 0);
  ws_world_set_fallback_entry(0, 0x0321);
  ws_world_set_age_limit(0, 20);
  ws_ylog_estimate(p.get());
  ws_world_clear();
  EXPECT_FALSE(ws_world_enabled(0)) << "cleared planes are off";
  ws_world_alloc(0, 0, 0);
  ws_ylog_estimate(p.get());
  EXPECT_EQ(ws_world_fetch(0, -8, 10, 10, 0x1000, 0x0BEE), 0x0321);
  const PpuHost saved = g_ppu_context.host;
  const uint32_t frame = 9;
  g_ppu_context.host.frame = &frame;
  ws_world_note_vram_write(0x1000, 0x0111);
  g_ppu_context.host = saved;
  WsWorldCell c{};
  ASSERT_TRUE(ws_world_lookup_cell(0, 0, 0, &c));
  EXPECT_EQ(c.age, 9);
}

// An authoritative world callback: result 2 gives its entry for any tile,
// result 3 only for a tile wholly outside the picture; otherwise the memory
// (holding the map's entry, 0x0BEE everywhere) and then the renderer's own
// entry answer.
TEST_F(WsWorld, WorldCallbackResults) {
  PpuPtr p(ppu_new());
  p->r.bgsc[0] = 0x10;
  p->r.bgmode = 1;
  for (int w = 0; w < 1024; w++) p->vram[0x1000 + w] = 0x0BEE;
  ws_world_alloc(0, 64 * 8, 40);
  ws_ylog_estimate(p.get());
  ASSERT_TRUE(ws_world_enabled(0));
  static int answer = 0;
  ws_world_set_callback(
      0,
      [](void*, int, int, uint16_t* entry) {
        *entry = 0x1111;
        return answer;
      },
      nullptr, 1);
  struct Case {
    int answer, x;
    uint16_t want;
  } const cases[] = {
      {3, -16, 0x1111}, {3, -8, 0x1111}, {3, 256, 0x1111}, {3, 300, 0x1111},  // wholly outside
      {3, -4, 0x0BEE},  {3, 252, 0x0BEE}, {3, 100, 0x0BEE},                   // partly or wholly inside
      {2, -4, 0x1111},  {2, 100, 0x1111}, {2, 252, 0x1111},
      {0, -16, 0x0BEE}, {0, 100, 0x0BEE},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    EXPECT_EQ(ws_world_fetch(0, c.x, 10, 10, 0x1000, 0x0BEE), c.want) << "result " << c.answer << " at x " << c.x;
  }
}

TEST_F(WsWorld, RememberedTilesFillTheLeftMargin) {
  std::vector<uint32_t> frame(320 * 240, 0);
  PpuPtr p(ppu_new());
  ppu_reset(p.get());
  ppu_set_frame_buffer(p.get(), frame.data(), 320 * 4, 1);
  ppu_set_widescreen_columns(p.get(), 32);
  p->r.bgmode = 1;
  p->r.bgsc[0] = 0x10;
  p->r.tm = 1;
  p->r.inidisp = 15;
  p->cgram[0] = 0;
  p->cgram[1] = 0x001F;  // red
  ppu_cgram_changed(p.get());
  // Tile 1: every pixel colour 1 (4 bpp).
  for (int row = 0; row < 8; row++) p->vram[16 + row] = 0x00FF;
  auto margin_red = [&]() {
    ppu_run_line(p.get(), 0, true, true);
    ppu_run_line(p.get(), 1, true, true);
    int n = 0;
    for (int x = 0; x < 32; x++) n += (frame[x] & 0xFF0000) == 0xFF0000;
    return n;
  };
  EXPECT_EQ(margin_red(), 0) << "the map holds tile 0 everywhere";
  ws_world_alloc(0, 0, 0);
  ws_world_set_screen_origin(0, 0, 0);
  ws_ylog_estimate(p.get());
  for (int c = 0; c < 64; c++) ws_world_store(0, c, 0, 0x0001);  // tile 1 on world row 0
  // World X 256: the margin's world columns 28..31 are remembered as tile 1.
  ws_world_alloc(0, 256, 0);
  ws_world_set_screen_origin(0, 0, 0);
  ws_ylog_estimate(p.get());
  EXPECT_EQ(margin_red(), 32);
  // Scrolled down 16 lines since the world position was taken: line 1 shows
  // world row 1 again, not the rows 15 lines above the world position.
  p->r.vscroll[0] = 16;
  ws_world_alloc(0, 256, 0);
  ws_world_set_screen_origin(0, 0, 16);
  ws_ylog_estimate(p.get());
  EXPECT_EQ(margin_red(), 32) << "scrolled";
  // The mosaic rows take the remembered tiles too; the 2bpp rows of mode 0
  // read VRAM (tile 0 there) whatever the memory holds.
  p->r.mosaic = 0x11;
  EXPECT_EQ(margin_red(), 32) << "mosaic";
  p->r.mosaic = 0;
  p->r.bgmode = 0;
  for (int row = 0; row < 8; row++) p->vram[8 + row] = 0x00FF;  // 2bpp tile 1, colour 1
  EXPECT_EQ(margin_red(), 0) << "2bpp";
}

// Manual mode: the picture's content moves down a row, the busiest row with
// it, and the column remembered left of the picture follows.
TEST_F(WsWorld, ManualModeMovesRememberedColumnsWithTheContent) {
  PpuPtr p(ppu_new());
  p->r.bgsc[0] = 0x10;
  p->r.bgmode = 1;
  auto draw = [&](int shift) {
    for (int i = 0; i < 2048; i++) p->vram[0x1000 + i] = 0;
    for (int c = 0; c < 32; c++) p->vram[0x1000 + (10 + shift) * 32 + c] = uint16_t(0x0101 + c);  // the deck
    for (int c = 0; c < 8; c++) p->vram[0x1000 + (4 + shift) * 32 + c * 3] = uint16_t(0x0140 + c);
  };
  ws_world_alloc(0, 256, 0);
  ws_world_set_manual(0, true);
  draw(0);
  ws_ylog_estimate(p.get());
  // Cells of a column left of the picture (world tile column 32), the lower
  // two below the picture's 29 rows (the whole column moves, not only them).
  struct Kept {
    int row;
    uint16_t entry;
  } const kept[] = {{5, 0x0777}, {28, 0x0999}, {40, 0x0888}};
  for (const Kept& k : kept) ws_world_store(0, 31, k.row, k.entry);
  uint16_t e = 0;
  auto expect_moved = [&](int by) {
    for (const Kept& k : kept) {
      ASSERT_TRUE(ws_world_read(0, 31, k.row + by, &e)) << k.row;
      EXPECT_EQ(e, k.entry) << k.row;
    }
  };
  draw(1);
  ws_world_request(0);
  ws_ylog_estimate(p.get());
  expect_moved(1);
  // Far outside the band around the picture nothing is kept, at any row.
  for (int row : {3, 40, 1023}) ws_world_store(0, 200, row, 0x0123);
  draw(2);
  ws_world_request(0);
  ws_ylog_estimate(p.get());
  for (int row : {3, 40, 1023}) EXPECT_FALSE(ws_world_read(0, 200, row, &e)) << row;
  expect_moved(2);
}


// The manual estimator's rules, each from a plane in manual mode over a BG1
// map at VRAM 0x1000 with a remembered column 31 left of the picture (world
// tile column 32): rows the move leaves empty take the new grid's cell at the
// column's place in the map; a world Y change that the memory matches moves
// the column when nothing in the picture tells; entering manual mode again
// forgets what was remembered.
TEST_F(WsWorld, ManualModeEstimatorRules) {
  PpuPtr p(ppu_new());
  p->r.bgsc[0] = 0x10;
  p->r.bgmode = 1;
  auto clear_map = [&] {
    for (int i = 0; i < 2048; i++) p->vram[0x1000 + i] = 0;
  };
  auto frame = [&] {
    ws_world_request(0);
    ws_ylog_estimate(p.get());
  };
  uint16_t e = 0;
  {
    SCOPED_TRACE("fill from the grid");
    auto draw = [&](int shift) {
      clear_map();
      for (int c = 0; c < 32; c++) p->vram[0x1000 + (10 + shift) * 32 + c] = uint16_t(0x0101 + c);  // the deck
      p->vram[0x1000 + 31] = 0x0155;  // map row 0, column 31: where column 31 lies on the 32-wide map
    };
    ws_world_alloc(0, 256, 0);
    ws_world_set_manual(0, true);
    draw(0);
    frame();
    ws_world_store(0, 31, 5, 0x0777);
    draw(1);
    frame();
    EXPECT_TRUE(ws_world_read(0, 31, 6, &e));
    EXPECT_EQ(e, 0x0777);
    EXPECT_TRUE(ws_world_read(0, 31, 0, &e));
    EXPECT_EQ(e, 0x0155) << "the row the move left empty";
  }
  ws_world_clear();
  {
    // A new map clears the memory, and the frame's move still fills the
    // column from the new grid.
    SCOPED_TRACE("a new map");
    auto draw = [&](uint16_t base, int shift) {
      for (int i = 0; i < 2048; i++) p->vram[base + i] = 0;
      for (int c = 0; c < 32; c++) p->vram[base + (10 + shift) * 32 + c] = uint16_t(0x0101 + c);  // the deck
      p->vram[base + 31] = 0x0155;
    };
    ws_world_alloc(0, 256, 0);
    ws_world_set_manual(0, true);
    draw(0x1000, 0);
    frame();
    ws_world_store(0, 31, 5, 0x0777);
    p->r.bgsc[0] = 0x18;  // the map at word 0x1800
    draw(0x1800, 1);
    frame();
    p->r.bgsc[0] = 0x10;
    EXPECT_FALSE(ws_world_read(0, 31, 6, &e)) << "what the old map showed";
    EXPECT_TRUE(ws_world_read(0, 31, 0, &e));
    EXPECT_EQ(e, 0x0155);
  }
  ws_world_clear();
  {
    SCOPED_TRACE("world Y change");
    clear_map();
    for (int c = 0; c < 3; c++) p->vram[0x1000 + 6 * 32 + c] = uint16_t(0x0201 + c);  // too little to match rows
    ws_world_alloc(0, 256, 0);
    ws_world_set_manual(0, true);
    frame();
    ws_world_store(0, 31, 5, 0x0777);
    for (int c = 0; c < 3; c++) ws_world_store(0, 32 + c, 5, uint16_t(0x0201 + c));  // row 6 one row up
    ws_world_alloc(0, 256, 8);                // world Y one row on ...
    ws_world_set_screen_origin(0, 256, 0);    // ... while the scroll stays
    frame();
    EXPECT_TRUE(ws_world_read(0, 31, 6, &e));
    EXPECT_EQ(e, 0x0777);
  }
  ws_world_clear();
  {
    SCOPED_TRACE("entering manual mode again");
    clear_map();
    ws_world_alloc(0, 256, 0);
    ws_world_set_manual(0, true);
    frame();
    ws_world_store(0, 31, 5, 0x0777);
    ws_world_set_manual(0, false);
    frame();
    ws_world_set_manual(0, true);
    frame();
    EXPECT_FALSE(ws_world_read(0, 31, 5, &e));
  }
}

// The whole cell: its record, and forgetting it clears the age that holds an
// aged store back (forgetting the known bit alone does not).
TEST_F(WsWorld, WholeCellLookupAndForget) {
  WsWorldCell c{};
  EXPECT_FALSE(ws_world_lookup_cell(0, 3, 4, &c)) << "no cells yet";
  ws_world_alloc(0, 0, 0);
  ws_world_store_fresh(0, 3, 4, 0x0456);
  ASSERT_TRUE(ws_world_lookup_cell(0, 3, 4, &c));
  EXPECT_EQ(c.entry, 0x0456);
  EXPECT_EQ(c.fresh, 1);
  EXPECT_FALSE(ws_world_lookup_cell(0, 4096, 4, &c)) << "outside the grid";
  EXPECT_EQ(c.known, 0);
  // An age limit and a stamp: a mirrored VRAM write stamps the cell (world 0,0 at column 0, row 0).
  PpuPtr p(ppu_new());
  p->r.bgsc[0] = 0x10;
  p->r.bgmode = 1;
  ws_world_set_age_limit(0, 20);
  ws_ylog_estimate(p.get());
  const PpuHost saved = g_ppu_context.host;
  const uint32_t frame = 5;
  g_ppu_context.host.frame = &frame;
  ws_world_note_vram_write(0x1000, 0x0111);
  ASSERT_TRUE(ws_world_lookup_cell(0, 0, 0, &c));
  EXPECT_EQ(c.age, 5);
  ws_world_forget(0, 0, 0);
  ws_world_store_aged(0, 0, 0, 0x0222);
  EXPECT_FALSE(ws_world_lookup_cell(0, 0, 0, &c)) << "the stamp still holds the store back";
  ws_world_forget_cell(0, 0, 0);
  ASSERT_FALSE(ws_world_lookup_cell(0, 0, 0, &c));
  EXPECT_EQ(c.age, 0);
  ws_world_store_aged(0, 0, 0, 0x0222);
  g_ppu_context.host = saved;
  ASSERT_TRUE(ws_world_lookup_cell(0, 0, 0, &c));
  EXPECT_EQ(c.entry, 0x0222);
}

// The reveal reads the weighted row centres of content with the first and
// last two rows' counts.
TEST_F(WsWorld, RevealFollowsTheRowCentres) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> prev, now;  // (row, content cells)
    int reveal;
  } const cases[] = {
      {"content moved down, the top filled", {{5, 6}, {10, 6}}, {{0, 3}, {6, 6}, {11, 6}}, 1},
      {"content moved up, the bottom filled", {{5, 6}, {10, 6}}, {{4, 6}, {9, 6}, {28, 3}}, 255},
      // The top gains a little while the bulk moves up: no rows came in at the top.
      {"the top gains, the centre moves up", {{20, 8}, {21, 8}}, {{0, 2}, {10, 8}, {11, 8}}, 0},
      {"the bottom gains, the centre moves down", {{2, 8}, {3, 8}}, {{12, 8}, {13, 8}, {27, 2}}, 0},
      {"nothing moved", {{5, 6}}, {{5, 6}}, 0},
  };
  for (const Case& k : cases) {
    int prev[32] = {0}, now[32] = {0};
    for (auto [r, n] : k.prev) prev[r] = n;
    for (auto [r, n] : k.now) now[r] = n;
    EXPECT_EQ(ws_reveal_step(prev, 29, now, 29), k.reveal) << k.name;
  }
}

}  // namespace
