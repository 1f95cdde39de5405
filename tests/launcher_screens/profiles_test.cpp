// The keyboard profile row's name rules and status texts.
#include "kestrel-ui/screens/keyboard_profiles_screen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ProfileNamesTest, VerdictsOfTypedNames) {
  KuiProfileScreenState s{};
  strcpy(s.names[0], "Mine");
  strcpy(s.names[1], "Other");
  s.name_count = 2;
  strcpy(s.selected, "Mine");
  const char* exists = "A profile of that name exists.";
  struct Case {
    const char* typed;
    bool overwrite;
    const char* name;
    bool usable;
    const char* message;
    bool warn;
  } cases[] = {
      {"", false, "", false, " ", true},
      {"   ", true, "", false, " ", true},
      {"DEFAULT", true, "", false, "Default is built in and cannot be replaced.", true},
      {"bad/name", false, "", false, "Use letters, digits, spaces and - _ . ( ) +  (32 at most).", true},
      {"  Fresh one  ", false, "Fresh one", true, " ", false},
      {"MINE", false, "MINE", true, " ", false},  // renaming to its own name in other letter case
      {"other", false, "other", false, exists, true},
      {"other", true, "other", true, exists, false},  // saving over an existing profile
  };
  for (const Case& c : cases) {
    KuiProfileNameVerdict v = kui_profile_name_verdict(c.typed, s, exists, c.overwrite);
    EXPECT_STREQ(v.message, c.message) << "'" << c.typed << "'";
    EXPECT_EQ(v.usable, c.usable) << "'" << c.typed << "'";
    EXPECT_EQ(v.warn, c.warn) << "'" << c.typed << "'";
    if (c.usable) EXPECT_STREQ(v.name, c.name);
  }
  EXPECT_STREQ(kui_profile_list_find(s, "OTHER"), "Other");
  EXPECT_EQ(kui_profile_list_find(s, "Oth"), nullptr);
  EXPECT_TRUE(kui_text_equal_nocase("Default", "dEFAULT"));
  EXPECT_FALSE(kui_text_equal_nocase("Def", "Default"));
}

TEST(ProfileNamesTest, StatusTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{0, "Profile saved: Mine"},
               {1, "Not a profile name."},
               {2, "Default is built in. It cannot be replaced, renamed or deleted."},
               {3, "A profile of that name exists."},
               {4, "That profile is no longer in the folder."},
               {5, "That file holds no keys; keys unchanged."},
               {6, "The profile could not be read or written."}};
  for (const Case& c : cases) {
    kui_profile_status_set(c.code, "Profile saved", "Mine");
    EXPECT_STREQ(kui_profile_screen.status, c.text);
    EXPECT_EQ(kui_profile_screen.status_is_error != 0, c.code != 0);
    EXPECT_TRUE(kui_profile_screen.stale);
  }
}

}  // namespace
