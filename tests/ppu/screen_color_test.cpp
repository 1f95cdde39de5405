// Screen colour models: the names, the black and white of each model, the
// matrices built from the published primaries, and applying a table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <unistd.h>

#include "lumenforge/ppu/screen_color.h"

namespace {

TEST(ScreenColor, BlackAndWhiteOfEachModel) {
  struct Case {
    int model;
    int black, white;
  } const cases[] = {{SCREEN_MODEL_CRT, 13, 246}, {SCREEN_MODEL_COMPOSITE, 29, 244}, {SCREEN_MODEL_TRINITRON, 7, 249}};
  for (const Case& c : cases) {
    SCOPED_TRACE(screen_model_label(c.model));
    ASSERT_EQ(screen_color_build(c.model), 1);
    EXPECT_TRUE(screen_color_active());
    uint32_t k = screen_color_entry(0), w = screen_color_entry(0x7FFF);
    EXPECT_EQ(k, uint32_t(c.black) * 0x010101u);
    EXPECT_EQ(w, uint32_t(c.white) * 0x010101u);
    // A saturated red stays red-dominant and keeps the channel order.
    uint32_t red = screen_color_entry(0x001F);
    EXPECT_GT((red >> 16) & 255, (red >> 8) & 255);
  }
  EXPECT_EQ(screen_color_build(0), 0);
  EXPECT_FALSE(screen_color_active());
  EXPECT_EQ(screen_color_build(4), -1);
  EXPECT_FALSE(screen_color_active());
}

// The table's matrix maps the screen's primaries into sRGB: with the crt
// model (gamma 2.4, gain 0.92, lift 0.004) mid grey comes out as the encoded
// value of the lifted, scaled linear light (both spaces share the D65 white).
TEST(ScreenColor, GreyFollowsGammaGainAndLift) {
  ASSERT_EQ(screen_color_build(SCREEN_MODEL_CRT), 1);
  double lin = std::pow(16 / 31.0, 2.4) * 0.92;
  double v = lin * (1 - 0.004) + 0.004;
  double enc = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  uint32_t want = uint32_t(enc * 255 + 0.5);
  uint32_t grey = screen_color_entry(uint16_t(16 | 16 << 5 | 16 << 10));
  for (int c = 0; c < 3; c++) EXPECT_NEAR(double((grey >> (8 * c)) & 255), double(want), 1.0) << c;
}

TEST(ScreenColor, NamesAndTheEnvironmentSwitch) {
  int m = -1;
  EXPECT_TRUE(screen_model_parse("trinitron", &m));
  EXPECT_EQ(m, 3);
  EXPECT_FALSE(screen_model_parse("CRT", &m));
  EXPECT_FALSE(screen_model_parse(nullptr, &m));
  EXPECT_STREQ(screen_model_label(2), "Composite");
  EXPECT_STREQ(screen_model_label(9), "Raw");
}

// LUMENFORGE_SCREEN is read at the first init and kept: unset, empty, "raw"
// or an unknown name leave the transform off, a model turns it on, and a later
// change of the variable is not seen. (Read once per process: each case runs
// in a child process of its own; its status is first | then << 1.)
TEST(ScreenColor, TheEnvironmentSwitchIsReadOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* first;  // null: unset
    const char* then;
    int status;
  } cases[] = {{nullptr, "crt", 0}, {"", "crt", 0}, {"raw", "composite", 0}, {"pal", "crt", 0}, {"composite", "raw", 3}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          if (c.first)
            setenv("LUMENFORGE_SCREEN", c.first, 1);
          else
            unsetenv("LUMENFORGE_SCREEN");
          const bool first = screen_color_init();
          setenv("LUMENFORGE_SCREEN", c.then, 1);
          const bool then = screen_color_init();
          _exit(int(first) | int(then) << 1);
        },
        ::testing::ExitedWithCode(c.status), "")
        << (c.first ? c.first : "(unset)");
  }
}

TEST(ScreenColor, ApplyKeepsTheTopByteAndCopiesWhenOff) {
  ASSERT_EQ(screen_color_build(SCREEN_MODEL_CRT), 1);
  uint32_t src[3] = {0xAB000000u, 0x12FFFFFFu, 0x00F80000u}, dst[3] = {};
  screen_color_apply(src, dst, 3);
  EXPECT_EQ(dst[0], 0xAB000000u | screen_color_entry(0));
  EXPECT_EQ(dst[1], 0x12000000u | screen_color_entry(0x7FFF));
  EXPECT_EQ(dst[2], screen_color_entry(0x001F));
  screen_color_build(0);
  screen_color_apply(src, dst, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(dst[i], src[i]);
}

}  // namespace
