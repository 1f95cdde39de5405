// Console colour sets by id and the theme_game.ini colour overrides.
#include "kestrel-ui/model/launcher_theme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The accent colour (#RRGGBBAA) each set gives.
uint32_t accent_of(const char* id) {
  LauncherTheme t;
  kui_theme_for_system(&t, id);
  // Adds a half because the conversion cuts off the fraction: a channel stored as 154/255 may come
  // back as 153.99999 and would read as 153, not 0x9A.
  auto c = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
  return c(t.accent.r) << 24 | c(t.accent.g) << 16 | c(t.accent.b) << 8 | c(t.accent.a);
}

// Letter case matters in part: "xbox" and "XBOX" share a set while "Xbox" gets the one for a null
// id, and "PS2" gives the psx accent, not the ps2 one. An id with no set, such as "vboy" or the
// empty one, falls back to the null id's accent.
TEST(LauncherThemeSets, ConsoleIdsChooseTheirSets) {
  struct Case {
    const char* id;
    uint32_t accent;
  } cases[] = {
      {nullptr, 0x9A5CFFFF},  {"snes", 0x9A5CFFFF},    {"xbox", 0x9BF00BFF},  {"XBOX", 0x9BF00BFF},
      {"Xbox", 0x9A5CFFFF},   {"gamecube", 0xB5A1FFFF}, {"saturn", 0x65B3FFFF}, {"vb", 0xEA1D27FF},
      {"VB", 0xEA1D27FF},     {"vboy", 0x9A5CFFFF},    {"PSP", 0xB8E5FFFF},   {"ps2", 0x4294FFFF},
      {"PS2", 0x2E7DFFFF},    {"psx", 0x2E7DFFFF},     {"cdi", 0x4ADAC8FF},   {"dc", 0xFF5D25FF},
      {"Dreamcast", 0x9A5CFFFF}, {"gba", 0x766DF1FF},  {"gbc", 0xDB3D9DFF},   {"gb", 0x8BAC0FFF},
      {"gbx", 0x8BAC0FFF},    {"genesis", 0x17A2E6FF}, {"nds", 0x14C9E2FF},   {"n64", 0xE03A2FFF},
      {"n64dd", 0xE03A2FFF},  {"nes", 0xE53227FF},     {"N", 0x9A5CFFFF},     {"", 0x9A5CFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(accent_of(c.id), c.accent) << (c.id ? c.id : "(null)");
}

TEST(LauncherThemeSets, VariantsFlagsAndMetrics) {
  LauncherTheme t;
  kui_theme_for_system(&t, nullptr);
  EXPECT_EQ(t.style_variant, 0);
  EXPECT_EQ(t.style_flag, 1);
  EXPECT_FLOAT_EQ(t.scanline.a, 0.18f);
  EXPECT_FLOAT_EQ(t.spacing_tight, 4);
  EXPECT_FLOAT_EQ(t.spacing_y, 8);
  EXPECT_FLOAT_EQ(t.spacing_x, 16);
  EXPECT_FLOAT_EQ(t.window_padding, 24);
  EXPECT_FLOAT_EQ(t.rounding, 6);
  EXPECT_FLOAT_EQ(t.window_rounding, 14);
  EXPECT_FLOAT_EQ(t.row_height, 44);
  EXPECT_FLOAT_EQ(t.font_size, 18);
  EXPECT_FLOAT_EQ(t.tab_height, 34);
  EXPECT_FLOAT_EQ(t.font_size_small, 13);
  EXPECT_FLOAT_EQ(t.focus_width, 2.5f);
  struct Case {
    const char* id;
    int variant, flag;
    float window_rounding;
  } cases[] = {{"gamecube", 2, 0, 14}, {"dc", 3, 0, 16},     {"psp", 2, 0, 16},  {"ps2", 1, 0, 14},
               {"genesis", 0, 1, 14},  {"nes", 0, 1, 14},    {"saturn", 0, 0, 14}};
  // One theme is reused for all the rows, so a field the call failed to set would keep the last
  // row's value: window_rounding has to go from 16 for psp back to 14 for ps2.
  for (const Case& c : cases) {
    kui_theme_for_system(&t, c.id);
    EXPECT_EQ(t.style_variant, c.variant) << c.id;
    EXPECT_EQ(t.style_flag, c.flag) << c.id;
    EXPECT_FLOAT_EQ(t.window_rounding, c.window_rounding) << c.id;
  }
  // Alpha below 1 in a console set.
  kui_theme_for_system(&t, "gamecube");
  EXPECT_NEAR(t.panel.a, 0xBD / 255.0, 1e-6);
}

// The accent line before [colors] and the text line under [Colors] are passed over without a
// message. Inside the section a wrong name or value is reported: "Text" for its capital, four
// digits, and a tail joined to the value, while a comment after a blank is accepted.
TEST(ThemeGameIni, ColourLinesAndWhatIsSkipped) {
  ThemeOverrides o;
  testing::internal::CaptureStderr();
  int n = kui_theme_load_game_ini(
      "accent = #102030 ; six digits\n"
      "[colors]\n"
      "  accent = #102030 ; six digits  \n"
      "good=#0A0B0C0D\n"
      "Text = #FFFFFF\n"
      "warn = #1234\n"
      "border = #A1B2C3#tail\n"
      "panel = #a1b2c3 # comment\n"
      "; note = #000000\n"
      "no equals here\n"
      "[Colors]\n"
      "text = #000000\n",
      &o);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 3);
  // One bit for each colour set, at its index in colours: accent 7, good 13 and panel 2, so
  // 0x2084.
  EXPECT_EQ(o.mask, (1u << 7) | (1u << 13) | (1u << 2));
  EXPECT_NEAR(o.colours[7].r, 0x10 / 255.0, 1e-6);
  EXPECT_FLOAT_EQ(o.colours[7].a, 1.0f);
  EXPECT_NEAR(o.colours[13].a, 0x0D / 255.0, 1e-6);
  EXPECT_NEAR(o.colours[2].g, 0xB2 / 255.0, 1e-6);
  EXPECT_EQ(err,
            "kestrel-ui: theme_game.ini: skipped \"Text = #FFFFFF\"\n"
            "kestrel-ui: theme_game.ini: skipped \"warn = #1234\"\n"
            "kestrel-ui: theme_game.ini: skipped \"border = #A1B2C3#tail\"\n");
  // A null text sets nothing and also drops the mask of the earlier load.
  EXPECT_EQ(kui_theme_load_game_ini(nullptr, &o), 0);
  EXPECT_EQ(o.mask, 0u);
}

// Loaded overrides are kept between calls and laid over the set that kui_theme_for_system picks.
// The load of a missing file at the end clears them, or the accent would leak into later tests in
// this process.
TEST(ThemeGameIni, TheFileOverridesEverySet) {
  char dir[] = "/tmp/kui_theme_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/theme_game.ini";
  FILE* f = fopen(path.c_str(), "w");
  fputs("[colors]\naccent = #01020304\n", f);
  // Closing flushes the buffered text, which the load below needs to find under the path.
  fclose(f);
  EXPECT_EQ(kui_theme_load_file(path.c_str()), 1);
  EXPECT_TRUE(kui_theme_file_loaded());
  EXPECT_EQ(accent_of("nes"), 0x01020304u);
  EXPECT_EQ(accent_of(nullptr), 0x01020304u);
  // A missing file leaves no overrides but still counts as loaded.
  EXPECT_EQ(kui_theme_load_file((std::string(dir) + "/none.ini").c_str()), 0);
  EXPECT_EQ(kui_theme_overrides()->mask, 0u);
  EXPECT_EQ(accent_of("nes"), 0xE53227FFu);
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
