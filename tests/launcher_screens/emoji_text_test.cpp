// Emoji conversion into the glyph table's code points and the country badges.
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/fonts.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <string>
#include <vector>

using screens_test::Harness;
using screens_test::SolidEmoji;

namespace {

// Five zeroed bytes hold the longest UTF-8 form, four bytes, and leave a terminator behind it
// whatever length the encoder writes.
std::string utf8(uint32_t c) {
  char b[5] = {};
  kui_utf8_encode(c, b);
  return b;
}

const std::string kSmile = utf8(0x1F642);
const std::string kZwj = utf8(0x200D);
// Three four-byte emoji and two three-byte joiners: 18 bytes that have to be looked up as a single
// sequence.
const std::string kFamily = utf8(0x1F468) + kZwj + utf8(0x1F469) + kZwj + utf8(0x1F467);

// A renderer that fails for one sequence.
struct PickyEmoji {
  SolidEmoji solid;
  std::string refused;
  static bool render(void* user, const char* text, size_t n, int px, int32_t* w, int32_t* h,
                     std::vector<uint8_t>* pixels) {
    PickyEmoji* p = static_cast<PickyEmoji*>(user);
    if (std::string(text, n) == p->refused) {
      // SolidEmoji::render counts its own calls but is not reached here, so the refusal is counted
      // by hand and `calls` stays the total of attempts.
      ++p->solid.calls;
      return false;
    }
    return SolidEmoji::render(&p->solid, text, n, px, w, h, pixels);
  }
};

class EmojiTextTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    // The glyph table, its byte count and the glyph size are globals. Emptying them lets each test
    // expect its first new sequence at 0xF0000.
    kui_emoji_glyphs.clear();
    kui_emoji_glyph_bytes = 0;
    kui_emoji_glyph_px = 18;
    KuiEmojiRenderer r{&picky_, PickyEmoji::render};
    kui_set_emoji_renderer(&r);
  }
  void TearDown() override {
    // The renderer was given a pointer to picky_, a member of this fixture, so it is withdrawn
    // before the fixture object goes away.
    kui_set_emoji_renderer(nullptr);
    kui_set_flag_oracle(nullptr);
    kui_emoji_glyphs.clear();
    kui_emoji_glyph_bytes = 0;
    kui_emoji_glyph_px = 0;
    Harness::TearDown();
  }
  std::string convert(const std::string& text, size_t size = 256) {
    // One byte more than the converter is told about, filled with '#': a write past `size` changes
    // the last one. The result is read up to its terminator, so `size` must be at least 1.
    std::vector<char> out(size + 1, '#');
    kui_text_with_emoji(text.c_str(), out.data(), size);
    EXPECT_EQ(out[size], '#') << "wrote past the destination";
    return std::string(out.data());
  }
  PickyEmoji picky_;
};

TEST_F(EmojiTextTest, Conversions) {
  // Code points are handed out in order of first sight and the rows share one table, so row order
  // matters: the family comes first and takes 0xF0000, the smile 0xF0001.
  const std::string first = utf8(0xF0000), second = utf8(0xF0001);
  struct Case {
    const char* what;
    std::string source;
    size_t size;
    std::string expected;
  } cases[] = {
      {"a ZWJ family is one code point", kFamily, 64, first},
      {"text around an emoji stays", "hi " + kSmile + " there", 64, "hi " + second + " there"},
      {"the same sequence keeps its code point", kFamily + kFamily, 64, first + first},
      // A code point goes in whole when it and the terminator fit: 5 bytes
      // hold one, 4 bytes cannot, and nothing of it is split.
      {"a 5-byte destination holds the emoji", kSmile, 5, second},
      {"a 4-byte destination gets nothing", kSmile, 4, ""},
      {"text that does not fit is cut", "abcdefgh", 4, "abc"},
      {"the code point is not split", "ab" + kSmile, 6, "ab"},
      {"plain text is copied", "no emoji here", 64, "no emoji here"},
      {"an empty text", "", 8, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(convert(c.source, c.size), c.expected) << c.what;
  EXPECT_EQ(kui_emoji_glyphs.size(), 2u);
  EXPECT_TRUE(kui_fonts_dirty);
  // Two glyphs of 18 by 18 pixels at four bytes each, 2592 bytes; repeated sequences add nothing.
  EXPECT_EQ(kui_emoji_glyph_bytes, 2 * 18 * 18 * 4);
}

TEST_F(EmojiTextTest, NullsAndNoColourFont) {
  char out[8] = "xxxxxxx";
  kui_text_with_emoji(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
  kui_text_with_emoji(kSmile.c_str(), nullptr, 8);  // nothing happens
  // The first call left a terminator here. With a size of 0 not even that may be written, so the
  // 'x' must survive.
  out[0] = 'x';
  kui_text_with_emoji(kSmile.c_str(), out, 0);
  EXPECT_EQ(out[0], 'x');
  // A glyph size of 0 means no colour glyphs: the text passes through, and neither the table nor
  // the renderer is touched.
  kui_emoji_glyph_px = 0;
  EXPECT_EQ(convert("a" + kSmile), "a" + kSmile);
  EXPECT_TRUE(kui_emoji_glyphs.empty());
  EXPECT_EQ(picky_.solid.calls, 0);
}

TEST_F(EmojiTextTest, AFailedRenderStaysUnconvertedAndIsNotRetried) {
  picky_.refused = kSmile;
  EXPECT_EQ(convert(kSmile + "!"), kSmile + "!");
  EXPECT_EQ(convert(kSmile), kSmile);
  // Two conversions but one attempt: the failure is remembered as a table entry that is not ready.
  EXPECT_EQ(picky_.solid.calls, 1);
  ASSERT_EQ(kui_emoji_glyphs.size(), 1u);
  EXPECT_FALSE(kui_emoji_glyphs[0].ready);
  EXPECT_EQ(convert(kFamily), utf8(0xF0001));  // indices keep counting past the failed one
}

TEST_F(EmojiTextTest, The1025thSequenceStaysUnconverted) {
  std::vector<uint32_t> singles;
  // The ranges do not overlap, since a repeated sequence would keep its old code point and shift
  // the expected index. They give 512, 256 and 128, and the last loop adds the missing 129, ending
  // before the skin tone modifiers at 0x1F3FB.
  for (uint32_t c = 0x1F400; c <= 0x1F5FF; ++c) singles.push_back(c);
  for (uint32_t c = 0x1F900; c <= 0x1F9FF; ++c) singles.push_back(c);
  for (uint32_t c = 0x1F680; c <= 0x1F6FF; ++c) singles.push_back(c);
  for (uint32_t c = 0x1F300; c <= 0x1F3FA && singles.size() < 1025; ++c) singles.push_back(c);
  ASSERT_EQ(singles.size(), 1025u);
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(convert(utf8(singles[i])), utf8(0xF0000 + static_cast<uint32_t>(i))) << i;
  EXPECT_EQ(convert(utf8(singles[1024])), utf8(singles[1024]));
  EXPECT_EQ(kui_emoji_glyphs.size(), 1024u);
  EXPECT_EQ(convert(utf8(singles[7])), utf8(0xF0007));  // known ones still convert
}

TEST_F(EmojiTextTest, ThePixelBudgetStopsNewGlyphs) {
  picky_.solid.side = 1024;  // 4 MiB a glyph
  EXPECT_EQ(convert(utf8(0x1F600)), utf8(0xF0000));
  EXPECT_EQ(convert(utf8(0x1F601)), utf8(0xF0001));
  // The second glyph was accepted with 4 MiB held and brought the total to 8 MiB, so the last one
  // admitted may overshoot the budget; only the next is refused.
  EXPECT_GT(kui_emoji_glyph_bytes, KUI_EMOJI_PIXEL_BUDGET);
  EXPECT_EQ(convert(utf8(0x1F602)), utf8(0x1F602));
}

TEST_F(EmojiTextTest, CountryBadges) {
  struct Oracle {
    bool answer;
    std::string asked;
    static bool drawable(void* u, char a, char b) {
      Oracle* o = static_cast<Oracle*>(u);
      o->asked = std::string(1, a) + b;
      return o->answer;
    }
  } oracle{false, ""};
  KuiFlagOracle k{&oracle, Oracle::drawable};
  kui_set_flag_oracle(&k);
  struct Case {
    const char* code;
    bool answer;
    std::string logged;  // empty: nothing drawn
  } cases[] = {
      {"ZW", false, "[ZW]"},
      {"zw", false, "[ZW]"},
      {"Z1", false, ""},
      {"Z", false, ""},
      {"ZWX", false, ""},  // a code is two letters, not a longer text's first two
      {"", false, ""},
      {"SE", true, utf8(0xF0000)},
  };
  for (const Case& c : cases) {
    oracle.answer = c.answer;
    float x_after = 0;
    frame([&] {
      // The "<" puts the cursor mid-line, so a badge that ended its line would send x back to the
      // margin and make x_after negative, while one that draws nothing leaves it at 0.
      ImGui::TextUnformatted("<");
      ImGui::SameLine(0, 0);
      float x0 = ImGui::GetCursorPosX();
      kui_country_badge(theme_, c.code);
      x_after = ImGui::GetCursorPosX() - x0;
      ImGui::TextUnformatted(">");
    });
    if (c.logged.empty()) {
      EXPECT_EQ(log_.find('['), std::string::npos) << c.code << ": " << log_;
      EXPECT_EQ(x_after, 0) << c.code;
    } else {
      EXPECT_TRUE(logged(c.logged)) << c.code << ": " << log_;
      EXPECT_GT(x_after, 6) << c.code << ": the badge stays on the line, 6 pixels on";
    }
  }
  // Each question overwrites the last, so this shows the pair asked for in the final row.
  EXPECT_EQ(oracle.asked, "SE");
}

}  // namespace
