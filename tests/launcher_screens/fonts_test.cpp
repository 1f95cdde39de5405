// The font atlas: the installed fonts draw Japanese text, symbols, monochrome
// emoji and the colour glyphs of the emoji table; a missing main font falls
// back to ImGui's; the emoji pixel budget; the edit-buffer copy.
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/fonts.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <cstring>

using screens_test::Harness;

namespace {

class FontsTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    kui_emoji_glyphs.clear();
    kui_emoji_glyph_px = 0;
    kui_emoji_glyph_bytes = 0;
    KuiEmojiRenderer r{&fake_, screens_test::SolidEmoji::render};
    kui_set_emoji_renderer(&r);
    kui_set_assets_root(KESTREL_ASSETS_DIR);
  }
  void TearDown() override {
    kui_set_emoji_renderer(nullptr);
    kui_set_assets_root(nullptr);
    kui_emoji_glyphs.clear();
    Harness::TearDown();
  }
  void load_installed(float scale = 1) {
    std::string f[4];
    for (int i = 0; i < 4; ++i) f[i] = kui_asset_path(kui_font_files[i]);
    kui_load_fonts(theme_, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), scale);
  }
  screens_test::SolidEmoji fake_;
};

TEST_F(FontsTest, InstalledFontsDrawEveryScript) {
  uint32_t smile = kui_emoji_glyph_for("\xF0\x9F\x99\x82", 4);
  ASSERT_EQ(smile, 0xF0000u);
  load_installed();
  ASSERT_TRUE(kui_main_font_loaded());
  ASSERT_TRUE(kui_emoji_glyphs[0].ready);
  frame([&] {
    ImGui::TextUnformatted("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE2\x98\x85 \xF0\x9F\x98\x80 \xF3\xB0\x80\x80");
    ImFontBaked* baked = ImGui::GetFont()->GetFontBaked(theme_.font_size);
    for (uint32_t cp : {0x65E5u, 0x672Cu, 0x8A9Eu, 0x2605u, 0x1F600u, 0xF0000u, 0x41u})
      EXPECT_NE(baked->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr) << std::hex << cp;
    // The colour glyph carries its own pixels into the atlas: red, not the white of a text glyph.
    ImFontGlyph* g = baked->FindGlyphNoFallback(0xF0000);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Colored);
    EXPECT_NEAR(g->AdvanceX, kui_emoji_glyphs[0].width + 1, 0.01f);
    ImTextureData* tex = ImGui::GetIO().Fonts->TexData;
    ASSERT_EQ(tex->Format, ImTextureFormat_RGBA32);
    int x = static_cast<int>((g->U0 + g->U1) / 2 * tex->Width), y = static_cast<int>((g->V0 + g->V1) / 2 * tex->Height);
    const unsigned char* px = static_cast<const unsigned char*>(tex->GetPixelsAt(x, y));
    EXPECT_GT(px[0], 200);
    EXPECT_LT(px[1], 80);
    // A monochrome emoji of the outline font is a plain (tinted) glyph.
    EXPECT_FALSE(baked->FindGlyphNoFallback(0x1F600)->Colored);
  });
}

TEST_F(FontsTest, MissingMainFontFallsBackToTheBuiltInFont) {
  kui_load_fonts(theme_, "/nonexistent/LatoLatin-Regular.ttf", nullptr, "", nullptr, 0);
  EXPECT_FALSE(kui_main_font_loaded());
  frame([&] {
    ImFontBaked* baked = ImGui::GetFont()->GetFontBaked(theme_.font_size);
    EXPECT_NE(baked->FindGlyphNoFallback('A'), nullptr);
  });
  // The style follows the theme whatever the fonts.
  EXPECT_EQ(ImGui::GetStyle().FrameRounding, theme_.rounding);
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, theme_.spacing_x);
}

TEST_F(FontsTest, EmojiImagesKeepToTheBudgetAndAreReused) {
  fake_.side = 1024;  // 4 MiB each: the third is past the budget
  for (const char* e : {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", "\xF0\x9F\x98\x82", "\xF0\x9F\x98\x83"})
    ASSERT_NE(kui_emoji_glyph_for(e, strlen(e)), 0u);
  EXPECT_EQ(kui_emoji_glyph_for("\xF0\x9F\x98\x80", 4), 0xF0000u);  // the same sequence keeps its code point
  EXPECT_TRUE(kui_fonts_dirty);
  load_installed();
  EXPECT_FALSE(kui_fonts_dirty);
  EXPECT_EQ(fake_.calls, 2);
  EXPECT_TRUE(kui_emoji_glyphs[0].ready && kui_emoji_glyphs[1].ready);
  EXPECT_FALSE(kui_emoji_glyphs[2].ready || kui_emoji_glyphs[3].ready);
  EXPECT_EQ(kui_emoji_glyph_bytes, 2 * 4194304);
  // No room for more once the total is past the budget.
  EXPECT_EQ(kui_emoji_glyph_for("\xF0\x9F\x98\x84", 4), 0u);
  // The same font size and scale render nothing again; the glyphs are still served.
  load_installed();
  EXPECT_EQ(fake_.calls, 2);
  frame([&] {
    EXPECT_NE(ImGui::GetFont()->GetFontBaked(theme_.font_size)->FindGlyphNoFallback(0xF0001), nullptr);
  });
  theme_.font_size = 20;
  load_installed();
  EXPECT_EQ(fake_.calls, 4);
  EXPECT_EQ(kui_emoji_glyph_px, 20);
}

// The emoji images are drawn at the rounded font size: a new display scale
// keeps them (the glyph still has the logical size of the text), and only a
// new rounded size draws them again.
TEST_F(FontsTest, OnlyANewRoundedSizeDrawsTheEmojiAgain) {
  ASSERT_EQ(kui_emoji_glyph_for("\xF0\x9F\x99\x82", 4), 0xF0000u);
  struct Step {
    float scale, size;
    int calls, px;
  } steps[] = {{1, 18, 1, 18}, {2, 18, 1, 18}, {1.5f, 18, 1, 18}, {1, 18, 1, 18}, {2, 18.4f, 1, 18}, {2, 18.6f, 2, 19}};
  for (const Step& st : steps) {
    theme_.font_size = st.size;
    load_installed(st.scale);
    EXPECT_EQ(fake_.calls, st.calls) << st.scale << " " << st.size;
    EXPECT_EQ(kui_emoji_glyph_px, st.px) << st.scale << " " << st.size;
    ASSERT_TRUE(kui_emoji_glyphs[0].ready);
    EXPECT_EQ(kui_emoji_glyphs[0].width, st.px);
    frame([&] {
      ImFontBaked* baked = ImGui::GetFont()->GetFontBaked(st.size);
      ImFontGlyph* g = baked->FindGlyphNoFallback(0xF0000);
      ASSERT_NE(g, nullptr);
      const float shown = st.size / baked->Size;  // ImGui draws a baked size at the font's size
      EXPECT_NEAR((g->X1 - g->X0) * shown, st.px, 0.01f) << st.scale << " " << st.size;
      EXPECT_NEAR(g->AdvanceX * shown, st.px + 1, 0.01f) << st.scale << " " << st.size;
    });
  }
}

TEST_F(FontsTest, EditBufferCopy) {
  struct Case {
    const char* text;
    size_t size;
    const char* out;
  } before_glyphs[] = {
      {"abc", 1, ""},
      {"\xFF", 8, "\xFF"},
      {"ab\xE2\x82", 8, "ab\xE2\x82"},                // a cut three-byte sequence goes byte by byte
      {"\xF3\xB0\x80\x80", 8, "\xF3\xB0\x80\x80"},   // U+F0000 with an empty table
      {"caf\xC3\xA9", 5, "caf"},                      // a piece that does not fit whole ends the copy
      {nullptr, 8, ""},
  };
  for (const Case& c : before_glyphs) {
    char buf[16];
    memset(buf, 'z', sizeof buf);
    kui_utf8_sanitize(c.text, buf, c.size);
    EXPECT_STREQ(buf, c.out) << (c.text ? c.text : "(null)");
  }
  kui_emoji_glyph_for("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 8);  // thumbs up with a skin tone
  char buf[32];
  kui_utf8_sanitize("ok \xF3\xB0\x80\x80!", buf, sizeof buf);
  EXPECT_STREQ(buf, "ok \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!");
  kui_utf8_sanitize("\xF3\xB0\x80\x81", buf, sizeof buf);  // past the table: kept
  EXPECT_STREQ(buf, "\xF3\xB0\x80\x81");
  kui_utf8_sanitize("x", nullptr, 4);
}

}  // namespace
