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
      {" DEFAULT ", true, "DEFAULT", false, "Default is built in and cannot be replaced.", true},
      {"bad/name", false, "bad/name", false, "Use letters, digits, spaces and - _ . ( ) +  (32 at most).", true},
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
    EXPECT_STREQ(v.name, c.name) << "'" << c.typed << "'";  // trimmed, usable or not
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

#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/model_init.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <cstdlib>
#include <filesystem>

namespace {

// A PLAYSTATION launcher whose keyboard profiles live in a folder of the test's
// own; the profile screen's state starts fresh and is cleared after.
class ProfileDialogsTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    screens_test::Harness::SetUp();
    dir = screens_test::make_temp_dir("profile_dialogs");
    keybinds = dir + "/keybinds.ini";
    setenv("DISCFORGE_KEYBOARD_PROFILES_DIR", (dir + "/profiles").c_str(), 1);
    kui_input_set_paths(nullptr, keybinds.c_str());
    host.system_display_name = "PLAYSTATION";
    host.no_remembered_files = 1;
    m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    ASSERT_TRUE(kui_keyboard_profiles_offered(&m->input, 1));
  }
  void TearDown() override {
    kui_profile_screen = KuiProfileScreenState{};
    kui_input_set_paths(nullptr, nullptr);
    unsetenv("DISCFORGE_KEYBOARD_PROFILES_DIR");
    std::filesystem::remove_all(dir);
    screens_test::Harness::TearDown();
  }
  std::string dir, keybinds;
  LauncherHostConfig host{};
  std::unique_ptr<LauncherModel> m;
};

// Typing the built-in name into the Save dialog names the profile the list
// has: the button reads "Replace", disabled, under the reason.
TEST_F(ProfileDialogsTest, SavingAsDefaultShowsADisabledReplace) {
  auto draw = [&] { frame([&] { draw_keyboard_profiles(m.get(), theme_, 0); }); };
  kui_profile_screen.save_open = 1;
  draw();
  strcpy(kui_profile_screen.entry, "default");
  draw();
  draw();
  EXPECT_TRUE(logged("Default is built in and cannot be replaced.")) << log_;
  EXPECT_EQ(item_state("Save keyboard profile", "Replace", draw), 1);
  EXPECT_EQ(item_state("Save keyboard profile", "Save", draw), 0);
}

// The first draw builds the row even when the never-built state happens to
// hold the shown player and that player's fingerprint (a key set can hash to
// the zero a fresh state starts with).
TEST_F(ProfileDialogsTest, FirstDrawBuildsTheRow) {
  kui_profile_screen = KuiProfileScreenState{};
  kui_profile_screen.fingerprint = kui_keyboard_profile_fingerprint(&m->input, 1);
  frame([&] { draw_keyboard_profiles(m.get(), theme_, 0); });
  EXPECT_STREQ(kui_profile_screen.selected, "Default");
  EXPECT_GE(kui_profile_screen.name_count, 1);
}

// Each of the three dialogs has a close button, and closing it clears its flag.
TEST_F(ProfileDialogsTest, DialogsCloseWithTheirCloseButton) {
  struct Dialog {
    const char* title;
    uint8_t KuiProfileScreenState::*flag;
  } dialogs[] = {{"Save keyboard profile", &KuiProfileScreenState::save_open},
                 {"Rename keyboard profile", &KuiProfileScreenState::rename_open},
                 {"Delete keyboard profile?", &KuiProfileScreenState::delete_open}};
  auto draw = [&] { frame([&] { draw_keyboard_profiles(m.get(), theme_, 0); }); };
  for (const Dialog& d : dialogs) {
    kui_profile_screen.*d.flag = 1;
    draw();
    draw();
    ImGuiWindow* w = ImGui::FindWindowByName(d.title);
    ASSERT_NE(w, nullptr) << d.title;
    EXPECT_TRUE(w->Active) << d.title;
    EXPECT_TRUE(w->HasCloseButton) << d.title;
    ImGuiID close = w->GetID("#CLOSE");
    ImVec2 at;
    ASSERT_TRUE(find_item_id(d.title, close, draw, &at)) << d.title;
    click_at(at, draw);
    EXPECT_EQ(kui_profile_screen.*d.flag, 0) << d.title;
    draw();
    EXPECT_FALSE(w->Active) << d.title;
  }
}

}  // namespace
