// ModCore's text, identifier, option, digest and path utilities.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kestrel-ui/modcore/modcore_records.h"
#include "modcore/temp_dir.h"

namespace fs = std::filesystem;
using modtest::TempDir;

TEST(ModCoreText, CommentsStringsIntegersBooleans) {
  struct Strip {
    std::string line, want;
  } strips[] = {
      {"name = \"a # b\" # note", "name = \"a # b\" "},
      {"name = \"say \\\"#\\\" now\" # c", "name = \"say \\\"#\\\" now\" "},
      {"key = 1 # cut", "key = 1 "},
      {"# all", ""},
      {"no comment", "no comment"},
      {"a = 'x # y'", "a = 'x "},
  };
  for (const Strip& s : strips) EXPECT_EQ(modcore_strip_comment(s.line), s.want) << s.line;
  struct Str {
    std::string value;
    bool ok;
    std::string want;
  } strs[] = {
      {"\"\"", true, ""},
      {"  \"a\\tb\\n\\r\\\\\\\"\"  ", true, "a\tb\n\r\\\""},
      {"\"in \"side\"", true, "in \"side"},
      {"\"ends \\\"", false, ""},
      {"\"bad \\u0041\"", false, ""},
      {"\"open", false, ""},
      {"\"", false, ""},
      {"bare", false, ""},
  };
  for (const Str& s : strs) {
    std::string out = "unchanged";
    EXPECT_EQ(modcore_parse_string(s.value, &out), s.ok) << s.value;
    EXPECT_EQ(out, s.ok ? s.want : "unchanged") << s.value;
  }
  EXPECT_EQ(modcore_quote_string("a\t\"b\\\n\r\x01"), "\"a\\t\\\"b\\\\\\n\\r\x01\"");
  struct Int {
    std::string value;
    bool ok;
    int64_t want;
  } ints[] = {{" 42 ", true, 42},   {"-7", true, -7},  {"+3", true, 3},     {"4 2", false, 0},
              {"0x10", false, 0},   {"", false, 0},    {"  ", false, 0},    {"9223372036854775807", true, INT64_MAX},
              {"9223372036854775808", false, 0},       {"-9223372036854775808", true, INT64_MIN},
              {"1_000", false, 0},  {"1e3", false, 0}, {"\"1\"", false, 0}};
  for (const Int& i : ints) {
    int64_t n = 0;
    EXPECT_EQ(modcore_parse_integer(i.value, &n), i.ok) << i.value;
    if (i.ok) {
      EXPECT_EQ(n, i.want) << i.value;
    }
  }
  bool b;
  EXPECT_TRUE(modcore_parse_bool(" true ", &b) && b);
  EXPECT_TRUE(modcore_parse_bool("false", &b) && !b);
  EXPECT_FALSE(modcore_parse_bool("True", &b));
  EXPECT_FALSE(modcore_parse_bool("1", &b));
}

TEST(ModCoreText, RequirementListsAndIdentifiers) {
  struct Req {
    std::string value;
    bool ok;
    std::vector<std::string> want;
  } reqs[] = {
      {"pkg/feat", true, {"pkg/feat"}},
      {" a/b ,\tc/d", true, {"a/b", "c/d"}},
      {"a/b/c", false, {}},
      {"/b", false, {}},
      {"a/", false, {}},
      {"a/b,", false, {}},
      {"a/b,,c/d", false, {}},
      {"", false, {}},
      {"ab", false, {}},
  };
  for (const Req& r : reqs) {
    std::vector<std::string> out;
    EXPECT_EQ(modcore_parse_requires(r.value, &out), r.ok) << r.value;
    if (r.ok) {
      EXPECT_EQ(out, r.want) << r.value;
    }
  }
  struct Id {
    std::string text;
    bool ok;
  } ids[] = {{std::string(96, 'a'), true}, {std::string(97, 'a'), false}, {"com1", false},    {"nul.txt", false},
             {".hidden", false},           {"trail.", false},            {"com10", true},     {"console", true},
             {"lpt0", true},               {"lpt9.x", false},            {"Upper", false},    {"", false},
             {"a-b_c.d9", true},           {"a b", false},               {"a/b", false},      {"aux", false}};
  for (const Id& i : ids) EXPECT_EQ(modcore_is_identifier(i.text), i.ok) << i.text;
  EXPECT_TRUE(modcore_is_sha256_hex(std::string(64, 'a')));
  EXPECT_FALSE(modcore_is_sha256_hex(std::string(64, 'A')));
  EXPECT_FALSE(modcore_is_sha256_hex(std::string(63, '0')));
  EXPECT_FALSE(modcore_is_sha256_hex(std::string(64, 'g')));
}

TEST(ModCoreText, OptionValues) {
  ModCoreOption boolean;
  boolean.label = "Fast";
  ModCoreOption choice;
  choice.label = "Palette";
  choice.type = MODCORE_OPTION_CHOICE;
  choice.choices = {{"warm", "Warm"}, {"cold", "Cold"}};
  ModCoreOption integer;
  integer.label = "Speed";
  integer.type = MODCORE_OPTION_INTEGER;
  integer.min = 0;
  integer.max = 10;
  integer.step = 5;
  ModCoreOption no_step = integer;
  no_step.step = 0;
  ModCoreOption wide = integer;
  wide.min = INT64_MIN;
  wide.max = INT64_MAX;
  wide.step = 1;
  struct Case {
    const ModCoreOption* option;
    std::string value;
    std::string want;  // "" accepted
  } cases[] = {
      {&boolean, "true", ""},      {&boolean, "false", ""},
      {&boolean, "True", "Fast must be true or false"},         {&boolean, " true", "Fast must be true or false"},
      {&choice, "warm", ""},       {&choice, "Warm", "Palette has an unknown choice"},
      {&integer, "0", ""},         {&integer, "5", ""},         {&integer, "10", ""},
      {&integer, "3", "Speed is outside its allowed range"},    {&integer, "15", "Speed is outside its allowed range"},
      {&integer, "-5", "Speed is outside its allowed range"},   {&integer, "x", "Speed is outside its allowed range"},
      {&no_step, "0", "Speed is outside its allowed range"},    {&wide, "9223372036854775807", ""},
      {&wide, "-9223372036854775808", ""},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(modcore_check_option_value(*c.option, c.value, &err), c.want.empty()) << c.value;
    EXPECT_EQ(err, c.want) << c.value;
  }
}

TEST(ModCoreText, FileDigestMatchesSha256sum) {
  TempDir t;
  std::mt19937 rng(9);
  for (size_t len : {0u, 1u, 65535u, 65536u, 65537u, 196608u}) {
    std::string data(len, '\0');
    for (char& c : data) c = char(rng());
    fs::path p = t.path() / std::to_string(len);
    modtest::write_file(p, data);
    std::string ours, theirs, err;
    ASSERT_TRUE(modcore_file_sha256_hex(p, &ours, &err));
    ASSERT_EQ(modtest::run("sha256sum " + modtest::shell_quote(p.string()), &theirs), 0);
    EXPECT_EQ(ours, theirs.substr(0, 64)) << len;
  }
  std::string out, err;
  EXPECT_FALSE(modcore_file_sha256_hex(t / "missing", &out, &err));
  EXPECT_EQ(err, "Cannot read original image or resource");
  // A folder opens but cannot be read.
  EXPECT_FALSE(modcore_file_sha256_hex(t.path(), &out, &err));
  EXPECT_EQ(err, "Original image or resource read failed");
}

TEST(ModCoreText, PathsAndFields) {
  TempDir t;
  fs::create_directories(t / "root/sub");
  fs::create_directory_symlink(t / "root/sub", t / "root/link");
  EXPECT_FALSE(modcore_path_is_inside(t / "root", t / "root"));
  EXPECT_FALSE(modcore_path_is_inside(t / "root", t / "root/."));
  EXPECT_TRUE(modcore_path_is_inside(t / "root", t / "root/sub"));
  EXPECT_TRUE(modcore_path_is_inside(t / "root", t / "root/not/yet/there"));
  EXPECT_FALSE(modcore_path_is_inside(t / "root", t / "root/../other"));
  EXPECT_FALSE(modcore_path_is_inside(t / "missing", t / "missing/x"));
  EXPECT_TRUE(modcore_is_symlink(t / "root/link"));
  EXPECT_FALSE(modcore_is_symlink(t / "root/sub"));
  EXPECT_FALSE(modcore_is_symlink(t / "root/none"));
  std::vector<uint8_t> s;
  modcore_append_field(&s, "ab");
  EXPECT_EQ(s, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}));
  std::string e = "x";
  modcore_set_error(nullptr, "ignored");
  EXPECT_EQ(modcore_content_rejected(&e), 0);
  EXPECT_EQ(e, "Active mod contents are linked, unsupported, unreadable or exceed package limits");
}
