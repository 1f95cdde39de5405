// Finding emoji sequences, rendering them with Debian's colour emoji font
// (also with the allocator failing), and the flag atlas.
#include "kestrel-ui/model/color_emoji.h"
#include "mods/mods_fixture.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string u8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t c : cps) {
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | c >> 6), s += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
      s += char(0xE0 | c >> 12), s += char(0x80 | (c >> 6 & 63)), s += char(0x80 | (c & 63));
    } else {
      s += char(0xF0 | c >> 18), s += char(0x80 | (c >> 12 & 63)), s += char(0x80 | (c >> 6 & 63)),
          s += char(0x80 | (c & 63));
    }
  }
  return s;
}

struct FindCase {
  std::string text;
  bool found;
  size_t offset, length;
};

TEST(FindEmoji, SequencesAndTheirEdges) {
  const FindCase cases[] = {
      {u8({'#', 0x20E3}), true, 0, 4},
      {"#", false, 0, 0},
      {u8({'#', 0xFE0F}), false, 0, 0},
      {u8({'a', 'b', 0x2764}), false, 0, 0},
      {u8({'a', 'b', 0x2764, 0xFE0F}), true, 2, 6},
      {u8({0x2764, 0xFE0F, 0x200D, 0x1F525}), true, 0, 13},
      {u8({0x1F1EF, 'x'}), true, 0, 4},
      {u8({0x1F1EF, 0x1F1F5}), true, 0, 8},
      {u8({0x1F3F4, 0xE0067, 0xE0062}), true, 0, 4},          // tag run without its end: the base only
      {u8({0x1F3F4, 0xE0067, 0xE0062, 0xE007F}), true, 0, 16},  // with it: the whole run
      {u8({'h', 'i', ' ', 0x1F44D, 0x1F3FD}), true, 3, 8},
      {u8({0x1F469, 0x200D, 0x1F4BB}), true, 0, 11},
      {"plain text", false, 0, 0},
  };
  for (const FindCase& c : cases) {
    size_t off = 99, len = 99;
    EXPECT_EQ(kui_find_emoji(c.text.data(), c.text.size(), 0, &off, &len), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(off, c.offset) << c.text;
      EXPECT_EQ(len, c.length) << c.text;
    }
  }
}

TEST(RenderEmoji, DebiansColourFont) {
  if (access("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", R_OK) != 0)
    GTEST_SKIP() << "fonts-noto-color-emoji is not installed (tools/setup-deps)";
  ASSERT_TRUE(kui_color_emoji_available());
  EXPECT_STREQ(kui_emoji_backend_name(), "freetype+harfbuzz");
  std::string grin = u8({0x1F600});
  KuiEmojiBitmap b{};
  ASSERT_TRUE(kui_render_emoji(grin.data(), grin.size(), 32, &b));
  EXPECT_EQ(b.height, 32);
  EXPECT_GE(b.width, 28);
  EXPECT_LE(b.width, 40);
  // Coloured: some opaque pixels whose channels differ (the yellow face).
  int coloured = 0;
  for (int i = 0; i < b.width * b.height; ++i) {
    const uint8_t* p = b.pixels + 4 * i;
    if (p[3] > 200 && abs(p[0] - p[2]) > 60) ++coloured;
  }
  EXPECT_GT(coloured, 100);
  kui_emoji_bitmap_free(&b);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_EQ(b.width, 0);
  // Shaping joins a flag pair and a joined sequence into one glyph each.
  std::string flag = u8({0x1F1EF, 0x1F1F5}), coder = u8({0x1F469, 0x200D, 0x1F4BB});
  EXPECT_EQ(kui_emoji_glyph_count(flag.data(), flag.size()), 1);
  EXPECT_EQ(kui_emoji_glyph_count(coder.data(), coder.size()), 1);
  EXPECT_FALSE(kui_render_emoji(grin.data(), grin.size(), 0, &b));
  EXPECT_FALSE(kui_render_emoji(nullptr, 0, 32, &b));
  // Out of memory at any step of a render: false and no bitmap.
  for (long nth = 1;; ++nth) {
    modstest::fail_allocation(nth);
    bool ok = kui_render_emoji(coder.data(), coder.size(), 32, &b);
    bool failed = modstest::allocation_failed();
    modstest::fail_allocation(0);
    if (!failed) {
      EXPECT_TRUE(ok);
      kui_emoji_bitmap_free(&b);
      EXPECT_GT(nth, 1);
      break;
    }
    EXPECT_FALSE(ok) << nth;
    EXPECT_EQ(b.pixels, nullptr) << nth;
  }
}

TEST(RenderEmoji, ANonColourFontGivesNoBackend) {
  // A process of its own: the backend is chosen once per process.
  std::string cmd = std::string("KESTREL_UI_EMOJI_FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf '") +
                    program_invocation_name + "' --gtest_filter=RenderEmoji.BackendNameOnly 2>&1";
  if (getenv("KUI_EMOJI_CHILD")) GTEST_SKIP();
  if (access("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", R_OK) != 0) GTEST_SKIP() << "no DejaVu Sans";
  setenv("KUI_EMOJI_CHILD", "1", 1);
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  unsetenv("KUI_EMOJI_CHILD");
  EXPECT_NE(out.find("backend=none"), std::string::npos) << out;
}

TEST(RenderEmoji, BackendNameOnly) {
  if (!getenv("KUI_EMOJI_CHILD")) GTEST_SKIP() << "run by ANonColourFontGivesNoBackend";
  printf("backend=%s\n", kui_emoji_backend_name());
}

TEST(FlagAtlas, SizesCellsAndRendering) {
  char t[] = "/tmp/kui_flags_XXXXXX";
  std::string dir = mkdtemp(t);
  std::string good = dir + "/flags.png", bad = dir + "/bad.png", tiny = dir + "/tiny.png";
  {
    const int w = 2600, h = 1950;
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    // Cell J,P (row 9, column 15): red over white. Cell D,E (row 3, column
    // 4): red with its last two columns blue.
    for (int y = 0; y < 75; ++y)
      for (int x = 0; x < 100; ++x) {
        uint8_t* p = &px[(size_t(9 * 75 + y) * w + size_t(15 * 100 + x)) * 4];
        bool red = y < 37;
        p[0] = 255, p[1] = red ? 0 : 255, p[2] = red ? 0 : 255, p[3] = 255;
        uint8_t* q = &px[(size_t(3 * 75 + y) * w + size_t(4 * 100 + x)) * 4];
        bool blue = x >= 98;
        q[0] = blue ? 0 : 255, q[1] = 0, q[2] = blue ? 255 : 0, q[3] = 255;
      }
    ASSERT_TRUE(stbi_write_png(good.c_str(), w, h, 4, px.data(), w * 4));
    std::vector<uint8_t> px2(size_t(2601) * 26 * 4, 255);
    ASSERT_TRUE(stbi_write_png(bad.c_str(), 2601, 26, 4, px2.data(), 2601 * 4));
    std::vector<uint8_t> px3(size_t(26) * 26 * 4, 255);
    ASSERT_TRUE(stbi_write_png(tiny.c_str(), 26, 26, 4, px3.data(), 26 * 4));
  }
  EXPECT_FALSE(kui_flag_atlas_load(bad.c_str()));
  EXPECT_FALSE(kui_flag_atlas_loaded());
  // No memory for the copy of a larger sheet: refused, and the previous one stays.
  ASSERT_TRUE(kui_flag_atlas_load(tiny.c_str()));
  modstest::fail_allocations_from(1 << 20);
  bool loaded = true;
  try {
    loaded = kui_flag_atlas_load(good.c_str());
  } catch (...) {
  }
  modstest::fail_allocations_from(0);
  EXPECT_FALSE(loaded);
  int cw, ch;
  kui_flag_atlas_cell(&cw, &ch);
  EXPECT_EQ(cw, 1);
  EXPECT_TRUE(kui_flag_available('U', 'S'));
  ASSERT_TRUE(kui_flag_atlas_load(good.c_str()));
  kui_flag_atlas_cell(&cw, &ch);
  EXPECT_EQ(cw, 100);
  EXPECT_EQ(ch, 75);
  EXPECT_TRUE(kui_flag_available('j', 'P'));
  EXPECT_FALSE(kui_flag_available('U', 'S'));  // transparent cell
  EXPECT_FALSE(kui_flag_atlas_load(bad.c_str()));
  EXPECT_TRUE(kui_flag_atlas_loaded());  // the previous atlas stays
  std::string jp = u8({0x1F1EF, 0x1F1F5});
  KuiEmojiBitmap b{};
  ASSERT_TRUE(kui_render_emoji(jp.data(), jp.size(), 30, &b));
  EXPECT_EQ(b.height, 30);
  EXPECT_EQ(b.width, 40);
  EXPECT_EQ(b.pixels[0], 255);
  EXPECT_EQ(b.pixels[1], 0);
  EXPECT_EQ(b.pixels[3], 255);
  const uint8_t* bottom = b.pixels + (size_t(29) * 40) * 4;
  EXPECT_EQ(bottom[1], 255);
  kui_emoji_bitmap_free(&b);
  // Columns scale by the same factor as rows (16 / 75): at 16 pixels the flag
  // is 21 wide and its last column takes source columns 93 to 97, all red.
  std::string de = u8({0x1F1E9, 0x1F1EA});
  ASSERT_TRUE(kui_render_emoji(de.data(), de.size(), 16, &b));
  EXPECT_EQ(b.width, 21);
  const uint8_t* last = b.pixels + 20 * 4;
  EXPECT_EQ(last[0], 255);
  EXPECT_EQ(last[2], 0);
  kui_emoji_bitmap_free(&b);
  unlink(good.c_str());
  unlink(bad.c_str());
  unlink(tiny.c_str());
  rmdir(dir.c_str());
}

}  // namespace
