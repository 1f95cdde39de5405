// Once-read options: value rules, step cap, ranges, the target file and the
// programmatic switches.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "lumenforge/cpu/interp_options.h"

namespace {

// Sets (or with null clears) one variable and makes the options read again.
class OptionEnv : public ::testing::Test {
 protected:
  // Each variable that a test touched, so that TearDown can remove them all. A name may appear
  // twice, because unsetting it again does nothing.
  std::vector<std::string> names;
  void set(const char* name, const char* value) {
    names.push_back(name);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    interp_options_forget();
  }
  void TearDown() override {
    for (const std::string& n : names) unsetenv(n.c_str());
    interp_options_forget();
    // Switches made through the bridge functions are not environment values, so forgetting the
    // options does not undo them. -1 gives the choice back to the option, and an empty list drops
    // the targets.
    bridge_set_lle_bounce(-1);
    bridge_set_lle_targets(nullptr, 0);
  }
};

struct RuleCase {
  const char* value;  // null = unset
  bool on_unless_0;
  bool off_unless_set;
};

// Only the first character decides: "01" counts as zero, while " 0" starts with a space and counts
// as on. The two rules differ only when the variable is unset.
const RuleCase kRules[] = {
    {nullptr, true, false}, {"", true, true},   {"0", false, false}, {"01", false, false},
    {"1", true, true},      {"yes", true, true}, {" 0", true, true},
};

TEST(OptionRules, OnUnlessZeroAndOffUnlessSet) {
  for (const RuleCase& r : kRules) {
    // A null pointer must not be streamed into the failure message.
    const char* shown = r.value ? r.value : "(unset)";
    EXPECT_EQ(interp_option_on_unless_0(r.value), r.on_unless_0) << shown;
    EXPECT_EQ(interp_option_off_unless_set(r.value), r.off_unless_set) << shown;
  }
}

TEST(OptionRules, StepCapFlushThresholdAndRanges) {
  // Only a whole decimal number counts; one below 1,000 gives 1,000.
  const struct {
    const char* text;
    long cap;
  } kCaps[] = {
      {nullptr, 2000000}, {"", 2000000},      {"10", 1000},        {"0", 1000},
      {"-5", 1000},       {"5000", 5000},     {"junk", 2000000},   {" 5000", 2000000},
      {"5000x", 2000000}, {"+5000", 2000000}, {"0x2000", 2000000}, {"99999999999999999999", 2000000},
  };
  for (const auto& c : kCaps) EXPECT_EQ(interp_option_parse_step_cap(c.text), c.cap) << (c.text ? c.text : "(unset)");
  // A number in any C base as strtol reads it; negative gives 0; unset or empty 1,024.
  const struct {
    const char* text;
    long thresh;
  } kThresholds[] = {
      {nullptr, 1024}, {"", 1024},      {"0x100", 256},           {"010", 8},
      {"-5", 0},       {"junk", 0},     {"12junk", 12},           {"99999999999999999999", LONG_MAX},
      {"-99999999999999999999", 0},
  };
  for (const auto& c : kThresholds)
    EXPECT_EQ(interp_option_parse_flush_thresh(c.text), c.thresh) << (c.text ? c.text : "(unset)");

  InterpRange r = interp_option_parse_range("8000-80ff");
  EXPECT_EQ(r.lo, 0x8000u);
  EXPECT_EQ(r.hi, 0x80FFu);
  EXPECT_TRUE(interp_range_contains(r, 0x8080));
  EXPECT_FALSE(interp_range_contains(r, 0x8100));
  // A bad range comes back with lo above hi, so it contains no address and callers need no
  // separate error check. The cast gives the list one element type, which a bare nullptr beside
  // string literals would prevent.
  for (const char* bad : {(const char*)nullptr, "", "8000", "zz-10"}) {
    InterpRange e = interp_option_parse_range(bad);
    EXPECT_GT(e.lo, e.hi) << (bad ? bad : "(null)");
  }
}

TEST_F(OptionEnv, StepCapBelowTheFloorGivesOneThousand) {
  set("LUMENFORGE_INTERP_STEP_CAP", "10");
  EXPECT_EQ(interp_opt_step_cap(), 1000);
  set("LUMENFORGE_INTERP_STEP_CAP", nullptr);
  EXPECT_EQ(interp_opt_step_cap(), 2000000);
}

TEST_F(OptionEnv, NoD9ffTurnsTheFastPathOffOnlyForNonZero) {
  set("LUMENFORGE_NO_D9FF", "0");
  EXPECT_FALSE(interp_opt_no_d9ff());
  set("LUMENFORGE_NO_D9FF", "1");
  EXPECT_TRUE(interp_opt_no_d9ff());
  set("LUMENFORGE_NO_D9FF", nullptr);
  EXPECT_FALSE(interp_opt_no_d9ff());
}

TEST_F(OptionEnv, ValuesAreReadOnceUntilForgotten) {
  set("LUMENFORGE_INTERP_TRACE", "x");
  EXPECT_TRUE(interp_opt_trace());
  // unsetenv is called directly because set() would also forget the options, and the kept value
  // could not be seen.
  unsetenv("LUMENFORGE_INTERP_TRACE");
  EXPECT_TRUE(interp_opt_trace()) << "kept for the process";
  interp_options_forget();
  EXPECT_FALSE(interp_opt_trace());
}

TEST_F(OptionEnv, HexTargetsAndWatchRanges) {
  set("LUMENFORGE_LLE_INTERP_TARGET", "1C08000");
  uint32_t pc = 0;
  EXPECT_TRUE(interp_opt_lle_interp_target(&pc));
  EXPECT_EQ(pc, 0xC08000u) << "masked to 24 bits";
  set("LUMENFORGE_CYC_WATCH", "c08000-c080ff");
  EXPECT_EQ(interp_opt_cyc_watch().lo, 0xC08000u);
  EXPECT_EQ(interp_opt_cyc_watch().hi, 0xC080FFu);
  set("LUMENFORGE_IBRWATCH_FRAME", nullptr);
  // -1 stands for no frame chosen, which keeps it apart from frame 0.
  EXPECT_EQ(interp_opt_ibrwatch_frame(), -1);
  set("LUMENFORGE_IBRWATCH_FRAME", "12");
  EXPECT_EQ(interp_opt_ibrwatch_frame(), 12);
}

TEST_F(OptionEnv, AotResumeIsOffWhenATargetFileIsNamed) {
  set("LUMENFORGE_AOT_RESUME", nullptr);
  set("LUMENFORGE_LLE_INTERP_TARGET_FILE", nullptr);
  EXPECT_TRUE(interp_opt_aot_resume_wanted());
  set("LUMENFORGE_LLE_INTERP_TARGET_FILE", "/nonexistent/targets.txt");
  // Naming a file is enough to turn resume off, even if the file cannot be read.
  EXPECT_FALSE(interp_opt_aot_resume_wanted());
  EXPECT_EQ(interp_target_file_count(), 0) << "an unreadable file leaves the list empty";
  set("LUMENFORGE_LLE_INTERP_TARGET_FILE", nullptr);
  set("LUMENFORGE_AOT_RESUME", "0");
  EXPECT_FALSE(interp_opt_aot_resume_wanted());
}

TEST_F(OptionEnv, LleBounceFollowsTheOptionUntilForced) {
  set("LUMENFORGE_LLE_BOUNCE", "0");
  EXPECT_FALSE(interp_opt_lle_bounce());
  // The variable still says "0", so the true result shows that a forced value wins over it.
  bridge_set_lle_bounce(1);
  EXPECT_TRUE(interp_opt_lle_bounce());
  bridge_set_lle_bounce(0);
  EXPECT_FALSE(interp_opt_lle_bounce());
  bridge_set_lle_bounce(-1);
  set("LUMENFORGE_LLE_BOUNCE", nullptr);
  EXPECT_TRUE(interp_opt_lle_bounce());
}

TEST_F(OptionEnv, ProgrammaticTargetListKeepsSixteen) {
  uint32_t list[20];
  // Bit 24 is set in each entry, so the lookups below succeed only if the list is masked to 24
  // bits. The first sixteen entries are $8000 to $800F, and $8010 is the first one dropped.
  for (int k = 0; k < 20; k++) list[k] = 0x1000000u | (0x8000u + (uint32_t)k);
  bridge_set_lle_targets(list, 20);
  EXPECT_TRUE(bridge_lle_target_listed(0x008000));
  EXPECT_TRUE(bridge_lle_target_listed(0x00800F));
  EXPECT_FALSE(bridge_lle_target_listed(0x008010));
  bridge_set_lle_targets(nullptr, 0);
  EXPECT_FALSE(bridge_lle_target_listed(0x008000));
}

class TargetFile : public OptionEnv {
 protected:
  // Stays empty until the file has been written in full, and TearDown removes the file only if
  // this is set.
  std::string path;
  void write(const std::string& text) {
    // mkstemp replaces the X characters in place, so the name must be in a writable array.
    char tmpl[] = "/tmp/interp_targets_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // The leading :: picks the system call, since the plain name would find this member function.
    ASSERT_EQ(::write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    path = tmpl;
  }
  void TearDown() override {
    if (!path.empty()) unlink(path.c_str());
    OptionEnv::TearDown();
  }
};

TEST_F(TargetFile, LinesWithoutAHexNumberAreSkipped) {
  write("C08000\nxyzzy\n");
  set("LUMENFORGE_LLE_INTERP_TARGET_FILE", path.c_str());
  EXPECT_EQ(interp_target_file_count(), 1);
  EXPECT_TRUE(interp_target_file_contains(0xC08000));
  EXPECT_FALSE(interp_target_file_contains(0x008000));
}

TEST_F(TargetFile, ListGrowsSortsAndMasks) {
  std::string text;
  // Lines are written from the highest address down, so an ascending result proves the sort. Six
  // hundred entries make the list grow well past the sixteen that the programmatic list keeps.
  for (int k = 599; k >= 0; k--) {
    char line[32];
    snprintf(line, sizeof line, "%X\n", 0x1000000 + 0x8000 + k * 2);
    text += line;
  }
  write(text);
  uint32_t* list = nullptr;
  // The parser allocates the list and the caller has to free it.
  int n = interp_target_file_parse(path.c_str(), &list);
  ASSERT_EQ(n, 600);
  // Strictly less, so neighbouring entries may not be equal either.
  for (int k = 1; k < n; k++) EXPECT_LT(list[k - 1], list[k]);
  EXPECT_EQ(list[0], 0x008000u);
  free(list);

  set("LUMENFORGE_LLE_INTERP_TARGET_FILE", path.c_str());
  // The last entry is $8000 + 1198 = $84AE. All entries are even, so $8001 lies between two of
  // them and must not be found.
  EXPECT_TRUE(interp_target_file_contains(0x008000 + 2 * 599));
  EXPECT_FALSE(interp_target_file_contains(0x008001));
}

}  // namespace
