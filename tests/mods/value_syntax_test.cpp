// The value readers and text rules shared by manifest.toml and state.toml.
#include <gtest/gtest.h>

#include "lumenforge/mods/mod_text.h"

namespace {

// The prefix picks the base: 0x1FFFF is hexadecimal, 010 is octal 8 and 0b11 is binary 3. So "08"
// is refused, since 8 is no octal digit, and a prefix without digits is refused too. Double quotes
// around the number are dropped and the spaces inside them ignored, but single quotes are not
// accepted.
TEST(ModValueSyntax, NumbersInCNotationBelowTwoToThe32) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0x1FFFF", true, 131071}, {"010", true, 8},   {"0b11", true, 3},   {"0B101", true, 5},
      {"4294967295", true, 0xFFFFFFFFu}, {"4294967296", false, 0}, {"-0", true, 0},    {"-1", false, 0},
      {"  7 ", true, 7},       {"\" 0x10 \"", true, 16}, {"'5'", false, 0},  {"", false, 0},
      {"0x", false, 0},        {"0b2", false, 0},  {"08", false, 0},    {"12abc", false, 0},
      {"99999999999999999999", false, 0}, {"+9", true, 9}, {"0", true, 0},
  };
  for (const Case& c : cases) {
    // 12345 is no row's expected value, so a reader that returns true without storing a result
    // fails even on the rows that expect 0.
    uint32_t v = 12345;
    EXPECT_EQ(manifest_read_u32(c.text, &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
}

// Unlike the 32-bit reader above, this one knows no base prefixes, exponents or digit separators.
// The range ends are exact: INT64_MIN reads, while 9223372036854775808, one past INT64_MAX, is
// refused rather than wrapped.
TEST(ModValueSyntax, IntegersAreSignedDecimalOnly) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"+5", true, 5}, {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0},
      {"0x10", false, 0}, {"1e3", false, 0}, {"1_000", false, 0}, {"", false, 0}, {" -7 ", true, -7},
  };
  for (const Case& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(manifest_read_integer(c.text, &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
}

// Only the outermost quotes delimit, so a bare quote inside is kept as text. "a\" is refused
// because its last quote is escaped and nothing closes the string, and an unknown escape such as
// \x refuses the whole value.
TEST(ModValueSyntax, StringsBooleansAndComments) {
  struct Case {
    const char* text;
    bool ok;
    const char* value;
  } strings[] = {
      {R"("a\"b")", true, "a\"b"}, {R"("a"b")", true, "a\"b"}, {R"("")", true, ""},
      {R"(")", false, ""},         {R"("a\")", false, ""},     {R"("a\x")", false, ""},
      {R"("t\tn\nr\r\\")", true, "t\tn\nr\r\\"}, {"plain", false, ""},
  };
  for (const Case& c : strings) {
    std::string v;
    EXPECT_EQ(manifest_read_string(c.text, &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
  }
  // The preset text shows that a refused value leaves the field as it was.
  std::string field = "kept";
  EXPECT_FALSE(manifest_assign_string("bare", &field));
  EXPECT_EQ(field, "kept");

  for (const char* t : {"true", " true ", "false"}) {
    bool b;
    EXPECT_TRUE(manifest_read_boolean(t, &b)) << t;
  }
  // Booleans are lower case and unquoted, although the 32-bit reader accepts a quoted number.
  for (const char* t : {"True", "TRUE", "yes", "1", "\"true\""}) {
    bool b;
    EXPECT_FALSE(manifest_read_boolean(t, &b)) << t;
  }

  // A # inside quotes is text. The cut falls exactly at the comment's #, so the space before it
  // stays.
  EXPECT_EQ(manifest_strip_comment(R"(a = "x#y")"), R"(a = "x#y")");
  EXPECT_EQ(manifest_strip_comment(R"(a = "x" # note)"), R"(a = "x" )");
  // The escaped quote does not end the string, so the first # is still text and the second one
  // starts the comment.
  EXPECT_EQ(manifest_strip_comment(R"(a = "x\"#y" # z)"), R"(a = "x\"#y" )");
  // A text of every escape the writer makes reads back unchanged.
  std::string odd = "tab\t lf\n cr\r quote\" back\\ #";
  std::string back;
  ASSERT_TRUE(manifest_read_string(mod_quote_text(odd), &back));
  EXPECT_EQ(back, odd);
}

TEST(ModValueSyntax, ListsSelectorsAndPokes) {
  uint32_t a = 0;
  uint8_t v = 0;
  // A selector's address is an offset that ends at 0x1FFFF. 0x7E000 is already past that, and
  // 0x20000 is the first offset refused.
  EXPECT_FALSE(manifest_read_wram_selector("0x7E000=1", &a, &v));
  EXPECT_TRUE(manifest_read_wram_selector("0x1FFFF=255", &a, &v));
  EXPECT_EQ(a, 0x1FFFFu);
  EXPECT_EQ(v, 255);
  EXPECT_FALSE(manifest_read_wram_selector("0x20000=1", &a, &v));
  EXPECT_FALSE(manifest_read_wram_selector("5", &a, &v));

  std::vector<ModBootPoke> pokes;
  // Eight pokes are the limit, and a ninth refuses the list instead of being dropped.
  EXPECT_TRUE(manifest_read_boot_pokes("1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8", &pokes));
  EXPECT_EQ(pokes.size(), 8u);
  EXPECT_FALSE(manifest_read_boot_pokes("1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9", &pokes));
  // An empty item between commas is skipped. The size of 2 shows that nothing from the earlier
  // lists remains. 0xFFFFFF is the highest address, as the refusal of 0x1000000 below shows.
  EXPECT_TRUE(manifest_read_boot_pokes("0x7E0010=0x12,, 0xFFFFFF=255", &pokes));
  ASSERT_EQ(pokes.size(), 2u);
  EXPECT_EQ(pokes[0].address, 0x7E0010u);
  EXPECT_EQ(pokes[0].value, 0x12);
  EXPECT_FALSE(manifest_read_boot_pokes("1", &pokes));
  EXPECT_FALSE(manifest_read_boot_pokes("1=256", &pokes));
  EXPECT_FALSE(manifest_read_boot_pokes("0x1000000=1", &pokes));
  // An empty text is a valid list of no pokes and empties the vector, whereas the requires list
  // below refuses one.
  EXPECT_TRUE(manifest_read_boot_pokes("", &pokes));
  EXPECT_TRUE(pokes.empty());

  std::vector<std::string> list;
  EXPECT_TRUE(manifest_read_requires(" base/core ,extra/hud", &list));
  EXPECT_EQ(list, (std::vector<std::string>{"base/core", "extra/hud"}));
  // Spaces around an item are trimmed but newlines are not: they stay part of the name.
  EXPECT_TRUE(manifest_read_requires("\nbase/core\n", &list));
  EXPECT_EQ(list, (std::vector<std::string>{"\nbase/core\n"}));
  // Each item needs exactly one slash with text on both sides. Empty items count as errors here,
  // even after a trailing comma.
  for (const char* bad : {"base", "a/b/c", "/b", "a/", "", "a/b,", "a/b,,c/d"})
    EXPECT_FALSE(manifest_read_requires(bad, &list)) << bad;

  // At least two options are needed and none may repeat. "a,B" fails although its items differ,
  // because of the capital.
  EXPECT_TRUE(manifest_read_distinct_options("a, b", &list));
  for (const char* bad : {"a", "a,a", "a,B"}) EXPECT_FALSE(manifest_read_distinct_options(bad, &list)) << bad;
}

TEST(ModValueSyntax, IdentifierDigestAndVersionRules) {
  struct Case {
    std::string text;
    bool identifier;
  } ids[] = {
      {"a", true}, {std::string(96, 'x'), true}, {std::string(97, 'x'), false}, {".a", false}, {"a.", false},
      {"a.b-c_d9", true}, {"a/b", false}, {"a:b", false}, {"a b", false}, {"Ab", false}, {"", false},
  };
  for (const Case& c : ids) EXPECT_EQ(mod_is_identifier(c.text), c.identifier) << c.text;

  std::string upper(64, 'A'), lower(64, 'a');
  // Digest text must be lower case, while the hex decoder below takes capitals as well.
  EXPECT_FALSE(mod_is_sha256_text(upper));
  EXPECT_TRUE(mod_is_sha256_text(lower));
  uint8_t bytes[32];
  EXPECT_TRUE(mod_hex_decode(upper, bytes, 32));
  EXPECT_EQ(bytes[0], 0xAA);
  // "0g" has the right length but a bad digit; "abc" has good digits but one too many for a single
  // byte.
  EXPECT_FALSE(mod_hex_decode("0g", bytes, 1));
  EXPECT_FALSE(mod_hex_decode("abc", bytes, 1));
  uint8_t digest[32];
  // The bytes run 1, 9, 17 up to 249, so the text starts 01 09 11, which checks both the byte
  // order and the leading zeros.
  for (int i = 0; i < 32; i++) digest[i] = uint8_t(i * 8 + 1);
  std::string text = mod_sha256_to_text(digest);
  EXPECT_EQ(text.substr(0, 6), "010911");
  EXPECT_TRUE(mod_is_sha256_text(text));

  // Version folders are looser than identifiers: spaces and a leading dot pass, but slashes, "."
  // and ".." do not. The row with a zero byte gives its length, 4, because a plain literal would
  // end at ".." and repeat an earlier row.
  struct Version {
    std::string text;
    bool ok;
  } versions[] = {
      {"1.0.0", true}, {"2.0-rc_1+b", true}, {std::string(32, '1'), true}, {".hidden", true}, {"1.0 beta", true},
      {".", false},    {"..", false},         {"../x", false},           {std::string("..\0x", 4), false},
      {"a/b", false},  {"", false},
  };
  for (const Version& v : versions) EXPECT_EQ(mod_is_version_folder(v.text), v.ok) << v.text;
}

TEST(ModValueSyntax, BoundedCopies) {
  // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc".
  char field[4];
  mod_copy_text(field, sizeof field, "abcdef");
  EXPECT_STREQ(field, "abc");
  // The whole-text copy refuses what does not fit and leaves the old "zz", while "abc" with its
  // terminator fills the field exactly.
  char whole[4] = "zz";
  EXPECT_FALSE(mod_copy_text_whole(whole, sizeof whole, "abcd"));
  EXPECT_STREQ(whole, "zz");
  EXPECT_TRUE(mod_copy_text_whole(whole, sizeof whole, "abc"));
  EXPECT_STREQ(whole, "abc");
  mod_copy_text_out(nullptr, 10, "x");  // nothing for a null buffer
}

}  // namespace
