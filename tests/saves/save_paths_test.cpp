// Save folders and paths: the safety and length rules, the session scope, and
// the slot and battery paths under each naming case.
#include <gtest/gtest.h>

#include <string>

#include "lumenforge/machine/game_info.h"
#include "lumenforge/saves/save_paths.h"
#include "saves_support.h"

namespace {

using savetest::ScratchDir;
using savetest::StderrCapture;

// Binds a record that holds only an id and a prefix, and binds null on scope exit so that the next
// test starts with no record. The record keeps both pointers as given, so the strings must outlive
// the object.
struct BoundInfo {
  GameInfo info{};
  BoundInfo(const char* id, const char* prefix) {
    info.id = id;
    info.save_prefix = prefix;
    game_info_bind(&info);
  }
  ~BoundInfo() { game_info_bind(nullptr); }
};

TEST(SavePaths, ApplicationFolderTable) {
  struct Case {
    const char* given;
    bool ok;
    const char* stored;  // the application folder afterwards
  } cases[] = {
      {"saves///", true, "saves"},
      {"/", true, "/"},
      {"a/../b", false, "saves"},
      {"..", false, "saves"},
      {"x\\..\\y", false, "saves"},
      {"a/..b", true, "a/..b"},
      {"./x", true, "./x"},
      {"/abs/path\\", true, "/abs/path"},
      {nullptr, true, "saves"},
      {"", true, "saves"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    // Each row starts from the default, so a refused row shows that the earlier folder stays. Only
    // a whole ".." component is refused, with either kind of slash around it, which is why "a/..b"
    // passes; trailing slashes of both kinds are cut, except from "/" itself.
    save_paths_reset();
    EXPECT_EQ(save_set_application_folder(c.given), c.ok) << (c.given ? c.given : "(null)");
    EXPECT_STREQ(save_application_folder(), c.stored);
    EXPECT_STREQ(save_folder(), c.stored);
    EXPECT_STREQ(save_scope_folder(), c.stored);
  }
}

TEST(SavePaths, FolderLengthLimitsDependOnPrefixAndId) {
  // Two limits apply: the folder has at most 255 characters, and the sum in the second row stays
  // below 512. At 256 with the 12-character id that sum is only 295, so the row is refused by the
  // first limit alone.
  struct Case {
    const char* id;
    const char* prefix;
    size_t length;
    bool ok;
  } cases[] = {
      {nullptr, nullptr, 255, true},         // no record bound
      {"starwardsaga", "save", 255, true},   // 255 + 12 + 27 = 294 < 512
      {nullptr, nullptr, 256, false},
      {"starwardsaga", "save", 256, false},
  };
  ScratchDir dir;
  std::string long_id(230, 'i');
  for (const Case& c : cases) {
    save_paths_reset();
    GameInfo info{};
    info.id = c.id;
    info.save_prefix = c.prefix;
    if (c.id || c.prefix) game_info_bind(&info);
    StderrCapture err;
    EXPECT_EQ(save_set_application_folder(std::string(c.length, 'f').c_str()), c.ok) << c.length;
    if (!c.ok) EXPECT_NE(err.text().find("Application save folder is too long (" + std::to_string(c.length)),
                         std::string::npos);
    game_info_bind(nullptr);
  }
  // 230 + 255 + 27 = 512: the longest of prefix and id counts.
  save_paths_reset();
  // Both folders below are within 255 characters, which leaves the sum to decide: 254 brings it to
  // 511, the largest that fits.
  BoundInfo bound(long_id.c_str(), "save");
  EXPECT_FALSE(save_set_application_folder(std::string(255, 'f').c_str()));
  EXPECT_TRUE(save_set_application_folder(std::string(254, 'f').c_str()));
}

TEST(SavePaths, SessionScopeKeepsRequestsInside) {
  ScratchDir dir;
  ASSERT_TRUE(save_set_application_folder("saves"));
  ASSERT_TRUE(save_set_session_folder("replay-saves"));
  EXPECT_STREQ(save_application_folder(), "saves");
  // The rows run without a reset, so each starts from the folder the row before left. A request
  // under the application folder moves to the same place under the session folder; one outside
  // both, or an invalid one, goes to the session folder itself, as "elsewhere" does after
  // "replay-saves/y".
  struct Case {
    const char* request;
    const char* current;
    const char* message;
  } cases[] = {
      {"saves/x", "replay-saves/x", nullptr},
      {"replay-saves/y", "replay-saves/y", nullptr},
      {"elsewhere", "replay-saves", "kept inside the protected session scope"},
      {"a/../b", "replay-saves", "Invalid save folder; retaining the application scope"},
      {"", "replay-saves", nullptr},
  };
  for (const Case& c : cases) {
    StderrCapture err;
    save_set_folder(c.request);
    EXPECT_STREQ(save_folder(), c.current) << c.request;
    std::string text = err.text();
    if (c.message) EXPECT_NE(text.find(c.message), std::string::npos) << text;
    else EXPECT_EQ(text, "");
  }
  // Too long: the previous folder stays.
  save_set_folder("replay-saves/y");
  save_set_folder(std::string(300, 'z').c_str());
  EXPECT_STREQ(save_folder(), "replay-saves/y");
}

TEST(SavePaths, SlotAndBatteryPathTable) {
  // A given prefix is used as it stands, so slot 12 becomes "savequick"; an id used in its place
  // gets an underscore. With no record, numbered slots take "save" and slot 12 is plain "quick".
  struct Case {
    const char* id;
    const char* prefix;
    bool bind;
    int slot;
    const char* path;
  } cases[] = {
      {nullptr, nullptr, false, 3, "saves/save3.sav"},
      {nullptr, nullptr, false, 12, "saves/quick.sav"},
      {"starwardsaga", nullptr, true, 0, "saves/starwardsaga_save0.sav"},
      {"starwardsaga", nullptr, true, 12, "saves/starwardsaga_quick.sav"},
      {"starwardsaga", "save", true, 11, "saves/save11.sav"},
      {"starwardsaga", "save", true, 12, "saves/savequick.sav"},
      {nullptr, nullptr, true, 7, "saves/save7.sav"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    GameInfo info{};
    info.id = c.id;
    info.save_prefix = c.prefix;
    game_info_bind(c.bind ? &info : nullptr);
    char out[512];
    save_slot_path(c.slot, out, sizeof out);
    EXPECT_STREQ(out, c.path);
    game_info_bind(nullptr);
  }
  char out[512];
  battery_save_path(out, sizeof out);
  EXPECT_STREQ(out, "saves/save.srm");
}

TEST(SavePaths, PathsThatDoNotFitAreEmptiedWithTheirLabel) {
  ScratchDir dir;
  BoundInfo bound("starwardsaga", "save");
  struct Case {
    int slot;
    const char* label;
  } cases[] = {{4, "Save slot path does not fit 10 bytes"}, {12, "Quick save path does not fit 10 bytes"}};
  for (const Case& c : cases) {
    // The buffer starts non-empty, so an empty result proves that the call cleared it.
    char out[10] = "junk";
    StderrCapture err;
    save_slot_path(c.slot, out, sizeof out);
    EXPECT_STREQ(out, "");
    EXPECT_NE(err.text().find(c.label), std::string::npos);
  }
  char out[14];
  StderrCapture err;
  battery_save_path(out, sizeof out);  // "saves/save.srm" needs 15
  EXPECT_STREQ(out, "");
  EXPECT_NE(err.text().find("Battery save path does not fit 14 bytes"), std::string::npos);
}

TEST(SavePaths, MakeFoldersCreatesEachLevelOnce) {
  ScratchDir dir;
  ASSERT_TRUE(save_set_application_folder("deep/er/saves"));
  save_set_quick_folder("deep/er/saves");  // the same as the current folder
  save_make_folders();
  EXPECT_TRUE(savetest::file_exists("deep/er/saves"));
  save_set_quick_folder("deep/er/saves/quick");
  // The first call had to create three levels; this one finds them in place and adds only the
  // quick folder below.
  save_make_folders();
  EXPECT_TRUE(savetest::file_exists("deep/er/saves/quick"));
  char out[512];
  save_slot_path(SAVE_QUICK_SLOT, out, sizeof out);
  EXPECT_STREQ(out, "deep/er/saves/quick/quick.sav");
  save_set_quick_folder(nullptr);
  EXPECT_STREQ(save_quick_folder(), "");
}

}  // namespace
