// The widescreen and enhancement setters of the PPU: column layouts, HUD
// groups, margin rectangles, shapes and the sprite plane's window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "lumenforge/ppu/ppu_enhance.h"
#include "support/ppu_handle.h"

namespace {
TEST(EnhanceSettings, ColumnsAndLayouts) {
  PpuPtr p(ppu_new());
  // Set first so that the column change below has a rectangle to clear.
  ppu_set_margin_rect_a(p.get(), 1, 10, 20, 4, 30);
  ppu_set_widescreen_columns(p.get(), 300);
  // A reference into the PPU, so the checks below see what each later setter stores.
  const PpuWidescreen& w = p->ws;
  EXPECT_EQ(w.configured, 272);
  EXPECT_EQ(w.bg_left, 272);
  EXPECT_EQ(w.obj_right, 272);
  EXPECT_EQ(w.margin[0][1].x1, 0) << "a new column count clears the margin rectangles";

  struct Case {
    int columns;
    bool centred;
    int left, right;
    int bg_left, bg_right, obj_left, obj_right;
  } const cases[] = {
      {32, true, 10, 40, 10, 40, 17, 47},
      {32, false, 10, 40, 10, 32, 32, 32},
      {32, false, -5, 8, 0, 8, 32, 32},
      {32, true, 64, 64, 64, 0, 64, 0},
  };
  // Uncentred, each side is limited to 32 columns: 40 becomes 32 and -5 becomes 0. Centred, both
  // sides share 64: 10 and 40 leave 14 spare, and half of that on each side gives sprites 17 and
  // 47. With 64 asked on both sides, the left takes them all.
  for (const Case& c : cases) {
    ppu_set_widescreen_columns(p.get(), c.columns);
    ppu_set_widescreen_centred(p.get(), c.centred);
    // The layout is set last because its limits depend on the column count and the centring. The
    // shift of 40 is stored as 16.
    ppu_set_widescreen_layout(p.get(), c.left, c.right, 40);
    EXPECT_EQ(w.bg_left, c.bg_left) << c.left << "/" << c.right;
    EXPECT_EQ(w.bg_right, c.bg_right) << c.left << "/" << c.right;
    EXPECT_EQ(w.obj_left, c.obj_left) << c.left << "/" << c.right;
    EXPECT_EQ(w.obj_right, c.obj_right) << c.left << "/" << c.right;
    EXPECT_EQ(w.layout_shift, 16);
  }
  // The BG layers lose their margin columns while the sprites keep theirs.
  ppu_set_widescreen_sprites_only(p.get(), 20);
  EXPECT_EQ(w.bg_left + w.bg_right, 0);
  EXPECT_EQ(w.obj_left, 20);
}

TEST(EnhanceSettings, HudGroupsRectanglesAndBands) {
  PpuPtr p(ppu_new());
  // OAM has 128 sprites, so a group starting at 120 is shortened from 20 to 8.
  ppu_set_hud_group_a(p.get(), 120, 20);
  EXPECT_EQ(p->ws.group_a_count, 8);
  // 0x80 is one past the last sprite, so the group is stored as empty.
  ppu_set_hud_group_b(p.get(), 0x80, 5);
  EXPECT_EQ(p->ws.group_b_first + p->ws.group_b_count, 0);
  ppu_set_margin_rect(p.get(), 1, 2, 10, 20, 0, 30);
  const PpuMarginRect& r = p->ws.margin[1][2];
  EXPECT_EQ(r.top + r.bottom + r.x0 + r.x1, 0) << "x0 = 0 stores an empty rectangle";
  // The same slot with x0 = 5 is accepted, and r, a reference to it, shows the new edges.
  ppu_set_margin_rect(p.get(), 1, 2, 10, 20, 5, 30);
  EXPECT_EQ(r.x1, 30);
  ppu_set_hud_sprite_columns(p.get(), true);
  // The refused band leaves the anchor at 0x80. The valid one below gives 0x85, and sprite_band
  // holds the 5 without the top bit.
  ppu_set_hud_band(p.get(), 0x85, 8, 4);  // x0 >= x1: no band
  EXPECT_EQ(p->ws.anchor, 0x80);
  ppu_set_hud_band(p.get(), 0x85, 4, 8);
  EXPECT_EQ(p->ws.anchor, 0x85);
  EXPECT_EQ(p->ws.sprite_band, 5);
  // Bits outside the field are dropped: 0x37 is stored as 7, and the window mask 0xFF below as
  // 0x3F.
  ppu_set_layer_select(p.get(), 0x37);
  EXPECT_EQ(p->ws.layer_select, 7);
  ppu_set_window_shift(p.get(), 0xFF, 7);
  EXPECT_EQ(p->ws.window_shift_mask, 0x3F);
  EXPECT_EQ(p->ws.window_shift_mode, 3);
}

TEST(EnhanceSettings, ShapesAreCheckedSegmentBySegment) {
  PpuPtr p(ppu_new());
  ppu_set_widescreen_columns(p.get(), 32);
  // Each segment gives its source columns, then its output columns. With 32 extra columns a side
  // the output runs from -32 to 288, and the second segment starts at 100, where the first ends.
  PpuWsShapeSegment good[2] = {{0, 100, -32, 100}, {100, 256, 100, 288}};
  ppu_set_ws_shape(p.get(), 2, 1, 0, 224, good, 2);
  EXPECT_EQ(p->ws.shape[2][1].count, 2);
  PpuWsShapeSegment overlapping[2] = {{0, 100, -32, 100}, {100, 256, 90, 288}};
  // This goes to the slot that holds the good shape: a refused shape empties the slot instead of
  // keeping the old one.
  ppu_set_ws_shape(p.get(), 2, 1, 0, 224, overlapping, 2);
  EXPECT_EQ(p->ws.shape[2][1].count, 0) << "the second segment starts left of the first one's end";
  // The bands 16..64 and 192..240 absorb the 32 extra columns of their side. The middle stays in
  // place, so the left band ends at 64, while the right band ends at 240 + 32 = 272 and the
  // picture at 256 + 32 = 288.
  EXPECT_TRUE(ppu_set_ws_split_shape(p.get(), 0, 0, 0, 224, 16, 64, 192, 240));
  const PpuWsShape& s = p->ws.shape[0][0];
  ASSERT_EQ(s.count, 5);
  EXPECT_EQ(s.seg[0].out_start, -32);
  EXPECT_EQ(s.seg[1].out_end, 64);
  EXPECT_EQ(s.seg[3].out_end, 272);
  EXPECT_EQ(s.seg[4].out_end, 288);
  EXPECT_FALSE(ppu_set_ws_split_shape(p.get(), 0, 0, 0, 224, 16, 100, 64, 240)) << "overlapping bands";
  EXPECT_EQ(s.count, 0);
  // Two empty bands are valid and leave nothing to split, so one segment remains.
  EXPECT_TRUE(ppu_set_ws_split_shape(p.get(), 0, 0, 0, 224, 5, 5, 9, 9));
  EXPECT_EQ(s.count, 1);
}

TEST(EnhanceSettings, PlaneSpritesNeedTheClip) {
  PpuPtr p(ppu_new());
  EXPECT_FALSE(ppu_set_plane_sprites(p.get(), 0, 8)) << "plane 4 has no clip rectangle yet";
  // The clip is written straight into the PPU; the accepted range below depends on it.
  p->plane_clip[4] = PpuPlaneClip{0, 100, 0, 50, 0, 0, 0};
  EXPECT_TRUE(ppu_set_plane_sprites(p.get(), 4, 8));
  EXPECT_FALSE(ppu_set_plane_sprites(p.get(), 0x80, 1));
  // 120 + 9 runs past sprite 128. Here that refuses the range, where a HUD group would be
  // shortened.
  EXPECT_FALSE(ppu_set_plane_sprites(p.get(), 120, 9));
  EXPECT_FALSE(ppu_set_plane_sprites(p.get(), 3, 0));
}

// The pixel rows are given only while the capture is on; the palette rows
// always.
TEST(EnhanceSettings, BgCaptureRows) {
  PpuPtr p(ppu_new());
  const uint8_t* pixels = &p->capture_pixels[0][0];
  const uint8_t* palettes = &p->capture_palettes[0][0];
  const struct {
    int layer;
    const uint8_t* pixels;
  } cases[] = {{1, pixels}, {2, nullptr}, {0, pixels}, {-1, nullptr}};
  // The cases share one PPU and alternate on and off, so layer 2 and layer -1 must each switch off
  // a running capture.
  for (const auto& c : cases) {
    ppu_set_bg_capture(p.get(), c.layer);
    EXPECT_EQ(ppu_bg_capture_pixels(p.get()), c.pixels) << "layer " << c.layer;
    EXPECT_EQ(ppu_bg_capture_palettes(p.get()), palettes) << "layer " << c.layer;
  }
  EXPECT_EQ(ppu_bg_capture_palettes(nullptr), nullptr);
}

// LUMENFORGE_WS_EXTRA as the value it holds: above 272 it is 272, below 0
// it stays what it says; unset, empty or not a whole decimal number it is -1.
// (The value is read once per
// process: each case is a child process of its own.)
TEST(EnhanceSettings, WsExtraTakesTheDecimalValue) {
  struct Case {
    const char* value;  // null: unset
    int want;
  } const cases[] = {{nullptr, -1}, {"", -1}, {"40", 40}, {"272", 272}, {"300", 272}, {"-5", -5},
                     {" 40", -1},   {"+40", -1}, {"40x", -1}, {"abc", -1}};
  // This style starts the test binary afresh for each child, so no child inherits a value that
  // this process has already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    // The text is matched as a pattern anywhere in the child's output. The brackets keep 40 from
    // matching inside a longer number.
    std::string want = "<";
    want += std::to_string(c.want) + ">";
    // The variable is set before the first read in the child. _exit skips the usual stream
    // flushing, hence the fflush before it.
    EXPECT_EXIT(
        {
          if (c.value)
            setenv("LUMENFORGE_WS_EXTRA", c.value, 1);
          else
            unsetenv("LUMENFORGE_WS_EXTRA");
          fprintf(stderr, "<%d>", ppu_ws_extra_env());
          fflush(stderr);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), want)
        << (c.value ? c.value : "unset");
  }
}

}  // namespace
