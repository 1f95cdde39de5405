// The flash limiter over solid and patterned pictures.
#include <gtest/gtest.h>

#include <vector>

#include "kestrel-ui/input/flash_limiter.h"

namespace {
// Feeds a flash limiter solid pictures, one per call, and checks which ones it limits, what it
// writes into their pixels and what it counts. The limiter carries state from one picture to the
// next, so the order of the feeds decides the results. Each test therefore creates its own limiter
// and destroys it at the end.
struct Picture {
  int w, h;
  std::vector<uint32_t> px;
  Picture(int w_, int h_, uint32_t v) : w(w_), h(h_), px(size_t(w_) * h_, v) {}
};
uint32_t grey(int v) { return 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v); }
// The limiter works in place: a picture it limits comes back with changed pixels. Rows are packed,
// so the pitch is four bytes per pixel.
bool feed(FlashLimiter* l, Picture& p) { return kui_flash_limiter_process(l, p.px.data(), p.w, p.h, p.w * 4); }
}  // namespace

TEST(FlashLimiter, FirstPicturesPassAndThresholdZeroIsOff) {
  FlashLimiter* l = kui_flash_limiter_create();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(kui_flash_limiter_threshold(l), 12);
  Picture dark(16, 8, grey(0)), bright(16, 8, grey(200)), other(8, 8, grey(200));
  EXPECT_FALSE(feed(l, dark));
  EXPECT_TRUE(feed(l, bright));
  EXPECT_FALSE(feed(l, other)) << "a new size starts over";
  kui_flash_limiter_reset(l);
  Picture dark2(8, 8, grey(0));
  EXPECT_FALSE(feed(l, dark2));
  EXPECT_EQ(dark2.px[0], grey(0));
  kui_flash_limiter_set_threshold(l, 0);
  Picture white(8, 8, grey(255));
  EXPECT_FALSE(feed(l, white));
  EXPECT_EQ(white.px[0], grey(255));
  kui_flash_limiter_set_threshold(l, 999);
  EXPECT_EQ(kui_flash_limiter_threshold(l), 255);
  EXPECT_FALSE(kui_flash_limiter_process(l, nullptr, 8, 8, 32));
  EXPECT_FALSE(kui_flash_limiter_process(l, white.px.data(), 8, 8, 16));
  kui_flash_limiter_destroy(l);
}

TEST(FlashLimiter, ASingleCutIsEasedOverTwoPictures) {
  FlashLimiter* l = kui_flash_limiter_create();
  Picture dark(16, 8, grey(0));
  feed(l, dark);
  std::vector<bool> limited;
  std::vector<uint32_t> first;
  for (int i = 0; i < 4; i++) {
    // Built anew each round because the limiter overwrites it; a reused picture would go in
    // already darkened.
    Picture bright(16, 8, grey(200));
    limited.push_back(feed(l, bright));
    first.push_back(bright.px[0]);
  }
  EXPECT_EQ(limited, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(first[0], grey(11));  // 12 * 256 / 200 = 15: 200 * 15 >> 8
  // Fits a further 12 above the 11 just shown: 23 * 256 / 200 = 29, and 200 * 29 >> 8 = 22.
  EXPECT_EQ(first[1], grey(22));
  EXPECT_EQ(first[2], grey(200));
  FlashLimiterStats s;
  kui_flash_limiter_stats(l, &s);
  EXPECT_EQ(s.seen, 5u);
  EXPECT_EQ(s.limited, 2u);
  EXPECT_EQ(s.flashes, 0u);
  // The step that came in, 0 to 200, not the eased one that was shown.
  EXPECT_EQ(s.largest_step, 200);
  EXPECT_EQ(s.active, 0);
  kui_flash_limiter_destroy(l);
}

TEST(FlashLimiter, AlternatingPicturesHoldTheLimit) {
  FlashLimiter* l = kui_flash_limiter_create();
  int limited = 0;
  for (int i = 0; i < 60; i++) {
    Picture p(16, 8, grey(i % 2 ? 255 : 0));
    bool r = feed(l, p);
    if (i == 1) {
      EXPECT_TRUE(r) << "limited from the second picture on";
    }
    limited += r;
    if (i >= 1) {
      EXPECT_LT(p.px[0] & 0xFF, 64u) << "frame " << i;  // the flashing never reaches full white
    }
  }
  FlashLimiterStats s;
  kui_flash_limiter_stats(l, &s);
  EXPECT_EQ(s.flashes, 1u) << "only the first reversal of a run is a new flash";
  EXPECT_EQ(s.active, 1);
  EXPECT_GE(limited, 29);
  int32_t avg[3];
  Picture half(8, 4, grey(0));
  half.px[0] = 0xFF102030;
  kui_flash_measure(half.px.data(), 8, 4, 32, avg);
  // Four samples, one of them coloured: 48 / 4 = 12 for blue in avg[0] and 16 / 4 = 4 for red in
  // avg[2].
  EXPECT_EQ(avg[0], 0x30 / 4);  // samples at x 0 and 4 of rows 0 and 2
  EXPECT_EQ(avg[2], 0x10 / 4);
  kui_flash_limiter_destroy(l);
}
