// Software drawing and the on-screen display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/osd/font8x8.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/osd/overlay_canvas.h"

namespace {

uint64_t g_now_ms = 1000;
uint64_t g_counter = 0;
uint64_t fake_ms() { return g_now_ms; }
uint64_t fake_counter() { return g_counter; }

struct OsdFixture : ::testing::Test {
  void SetUp() override {
    g_now_ms = 1000;
    g_counter = 0;
    osd_set_time_source(fake_ms, fake_counter, 1000000);
    osd_reset();
  }
  void TearDown() override {
    osd_reset();
    osd_set_time_source(nullptr, nullptr, 0);
  }
};

// Renders one character with canvas_draw_char and returns it as 8 row masks.
std::vector<uint8_t> rendered_rows(char c) {
  std::vector<uint32_t> px(8 * 8, 0);
  canvas_draw_char(px.data(), 8, 8, 0, 0, c, 0xFFFFFFFF, 1);
  std::vector<uint8_t> rows(8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (px[y * 8 + x]) rows[y] |= uint8_t(1u << x);
  return rows;
}

}  // namespace

TEST(OverlayCanvas, FontGlyphsAndCharacterMapping) {
  EXPECT_EQ(std::vector<uint8_t>(font8x8_glyph('A'), font8x8_glyph('A') + 8),
            (std::vector<uint8_t>{0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(font8x8_glyph('0'), font8x8_glyph('0') + 8),
            (std::vector<uint8_t>{0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00}));
  EXPECT_EQ(rendered_rows('g'), rendered_rows('G'));   // lower case drawn as upper case
  EXPECT_EQ(rendered_rows('~'), rendered_rows('?'));   // beyond 'Z' and not a letter
  EXPECT_EQ(rendered_rows('['), rendered_rows('?'));
  EXPECT_NE(rendered_rows('Z'), rendered_rows('?'));
}

TEST(OverlayCanvas, ShapesClipToTheCanvas) {
  std::vector<uint32_t> px(10 * 10, 0);
  canvas_fill_rect(px.data(), 10, 10, -5, -5, 8, 8, 1);   // clipped to 3 x 3
  int n = 0;
  for (uint32_t p : px) n += p == 1;
  EXPECT_EQ(n, 9);
  canvas_fill_rect(px.data(), 10, 10, 0, 0, 10, 0, 2);    // h <= 0 draws nothing
  canvas_draw_rect(px.data(), 10, 10, 5, 5, 4, 3, 3);
  EXPECT_EQ(px[5 * 10 + 5], 3u);
  EXPECT_EQ(px[7 * 10 + 8], 3u);
  EXPECT_EQ(px[6 * 10 + 6], 0u);   // outline only
  std::vector<uint32_t> d(21 * 21, 0);
  canvas_fill_disc(d.data(), 21, 21, 10, 10, 3, 7);
  n = 0;
  for (uint32_t p : d) n += p == 7;
  EXPECT_EQ(n, 29);   // lattice points with i^2 + j^2 <= 9
  std::vector<uint32_t> b(19 * 19, 0);
  canvas_draw_button(b.data(), 19, 19, 0, 0, 'A', 0xFFFF0000);
  EXPECT_EQ(b[9 * 19 + 0], 0xFFFF0000u);      // ring at radius 9
  EXPECT_EQ(b[9 * 19 + 2], 0xFF171B25u);      // inner disc
}

TEST(OverlayCanvas, BlendsAndFits) {
  std::vector<uint32_t> dst(640 * 480, 0xFF000000);
  std::vector<uint32_t> src(256 * 224, 0xFFFFFFFF);
  canvas_blend_fit(dst.data(), 640 * 4, 640, 480, src.data(), 256, 224);
  // 548 x 479 at (46, 0).
  EXPECT_EQ(dst[0 * 640 + 45], 0xFF000000u);
  EXPECT_EQ(dst[0 * 640 + 46], 0xFFFFFFFFu);
  EXPECT_EQ(dst[0 * 640 + 46 + 547], 0xFFFFFFFFu);
  EXPECT_EQ(dst[0 * 640 + 46 + 548], 0xFF000000u);
  EXPECT_EQ(dst[478 * 640 + 100], 0xFFFFFFFFu);
  EXPECT_EQ(dst[479 * 640 + 100], 0xFF000000u);

  uint32_t d[3] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  uint32_t s[3] = {0x00FFFFFF, 0xFFFF0000, 0x80FF0000};
  canvas_blend_scaled(d, 12, 3, 1, s, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(d[0], 0xFF0000FFu);   // alpha 0 leaves the pixel
  EXPECT_EQ(d[1], 0xFFFF0000u);   // alpha 255 copies
  EXPECT_EQ(d[2], 0xFF80007Fu);   // (255*128)/255, (255*127)/255

  uint32_t big[4] = {1, 2, 3, 4}, out[16];
  canvas_blit_scaled(out, 16, 4, 4, big, 8, 2, 2);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[3], 2u);
  EXPECT_EQ(out[15], 4u);
}

TEST_F(OsdFixture, ToastsReplaceAndExpireWithOneClearingDraw) {
  uint32_t* px;
  int w, h;
  osd_toast("one", 0);
  g_now_ms += 1500;
  osd_toast("two", 0);
  g_now_ms += 1500;
  osd_toast("three", 0);
  ASSERT_TRUE(osd_panel(&px, &w, &h));
  EXPECT_EQ(w, 16 * 5 + 8);
  EXPECT_EQ(h, 24);
  g_now_ms += 1999;
  EXPECT_TRUE(osd_panel(&px, &w, &h));   // the last toast restarted the timer
  g_now_ms += 1;
  EXPECT_FALSE(osd_panel(&px, &w, &h));
  EXPECT_TRUE(osd_needs_clear());
  EXPECT_TRUE(osd_active());              // a clearing draw is still owed
  std::vector<uint32_t> frame(256 * 224, 0);
  osd_compose(frame.data(), 256 * 4, 256, 224, 2);
  EXPECT_FALSE(osd_active());

  osd_toast(std::string(64, 'x').c_str(), 500);   // stored text is cut to 63 characters
  ASSERT_TRUE(osd_panel(&px, &w, &h));
  EXPECT_EQ(w, 16 * 63 + 8);
  osd_toast("", 100);                              // empty text changes nothing
  EXPECT_TRUE(osd_panel(&px, &w, &h));
}

// The panel's horizontal multiplier is the presenter's hi-res factor, not a
// guess from the frame's shape: a wide picture of 400 x 224 is no hi-res surface.
TEST_F(OsdFixture, HorizontalMultiplierFollowsTheHiresFactor) {
  osd_toast("one", 0);  // a panel of 56 x 24, 28 x 12 at (2, 2) with divisor 2
  struct Case {
    int width, factor;
    bool doubled;
  } cases[] = {{400, 1, false}, {256, 1, false}, {512, 2, true}};
  for (const Case& c : cases) {
    std::vector<uint32_t> frame((size_t)c.width * 224, 0);
    osd_set_horizontal_multiplier(c.factor);
    osd_compose(frame.data(), c.width * 4, c.width, 224, 2);
    EXPECT_NE(frame[(size_t)5 * c.width + 20], 0u) << c.width;
    EXPECT_EQ(frame[(size_t)5 * c.width + 40] != 0, c.doubled) << c.width;
  }
  osd_set_horizontal_multiplier(1);
}

TEST_F(OsdFixture, PerfTextAveragesTheSamplesSeen) {
  osd_perf_set(true);
  // Ten frames 20 ms apart (50 per second), then the panel says 50 FPS, not 50/64*10.
  for (int k = 0; k <= 10; ++k) {
    g_counter = 1 + 20000u * k;
    osd_frame_tick();
  }
  uint32_t* px;
  int w, h;
  ASSERT_TRUE(osd_panel(&px, &w, &h));
  EXPECT_EQ(w, 16 * 6 + 8);   // "50 FPS"
  osd_turbo_set(true);
  ASSERT_TRUE(osd_panel(&px, &w, &h));
  EXPECT_EQ(w, 16 * 13 + 8);  // "50 FPS  TURBO"
  osd_toast("hi", 0);
  ASSERT_TRUE(osd_panel(&px, &w, &h));
  EXPECT_EQ(h, 42);
  osd_perf_set(false);
  osd_turbo_set(false);
  EXPECT_TRUE(osd_needs_clear() || osd_panel(&px, &w, &h));
}

// The Pause command leaves the counter showing the frame rate, and the time
// paused is an interval like any other: the first frame after it counts it.
TEST_F(OsdFixture, PauseKeepsTheFrameRateAndItsIntervalCounts) {
  auto panel_of = [](const char* text) {
    const int w = 16 * (int)strlen(text) + 8;
    std::vector<uint32_t> px((size_t)w * 24, 0xFF202020u);
    for (int k = 0; text[k]; k++) canvas_draw_glyph(px.data(), w, 24, 4 + 16 * k, 4, text[k], 0xFFFFFFFFu, 2);
    return px;
  };
  auto shown = [] {
    uint32_t* px;
    int w, h;
    if (!osd_panel(&px, &w, &h)) return std::vector<uint32_t>();
    return std::vector<uint32_t>(px, px + w * h);
  };
  osd_perf_set(true);
  for (int k = 0; k <= 64; ++k) {
    g_counter = 1 + 20000u * k;  // 50 per second
    osd_frame_tick();
  }
  hotkey_dispatch(CMD_PAUSE, true);
  ASSERT_TRUE(hotkey_paused());
  EXPECT_TRUE(shown() == panel_of("50 FPS"));
  g_counter += 5000000;  // five seconds paused: one sample of 0.2
  hotkey_dispatch(CMD_PAUSE, true);
  osd_frame_tick();
  EXPECT_TRUE(shown() == panel_of("49 FPS")) << "(63 x 50 + 0.2) / 64";
  EXPECT_FALSE(hotkey_paused());
}

TEST_F(OsdFixture, VolumeBarLevels) {
  struct Case { int value; int bar_height; };
  for (Case c : {Case{50, 64}, Case{100, 128}, Case{150, 128}, Case{1, 2}, Case{0, 0}}) {
    osd_volume_show(c.value);
    uint32_t* px;
    int w, h;
    ASSERT_TRUE(osd_volume_canvas(&px, &w, &h));
    ASSERT_EQ(w, 60);
    ASSERT_EQ(h, 160);
    int white = 0;
    for (int y = 4; y < 132; ++y) white += px[y * 60 + 30] == 0xFFFFFFFFu;
    EXPECT_EQ(white, c.bar_height) << c.value;
  }
  g_now_ms += 1500;
  uint32_t* px;
  int w, h;
  EXPECT_FALSE(osd_volume_canvas(&px, &w, &h));
  EXPECT_TRUE(osd_needs_clear());
}
