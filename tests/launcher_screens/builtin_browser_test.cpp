/*
 * Runs the built-in file browser against a real scratch folder, partly by calling its handlers
 * directly and partly by drawing it and clicking its buttons. The state under test is the global
 * kui_builtin_picker: opening a request fills it, the handlers and the tests write its folder,
 * name and notice, and listing or accepting reads them back. A finished request reports through
 * its callbacks, which the fixture turns into strings in results_. Because the state is global and
 * HOME belongs to the process, both are put back after each test.
 */
#include "kestrel-ui/screens/builtin_browser.h"
#include "screens_harness.h"
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch folder: "sub/", a link to it, games in mixed case, a hidden game,
// a text file and a save that already exists.
class BuiltinBrowserTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    root_ = fs::temp_directory_path() / ("builtin_browser_" + std::to_string(getpid()));
    // Process ids are reused, so a folder left by an earlier run that was cut short may have this
    // name; its files would show up in the listings.
    fs::remove_all(root_);
    fs::create_directories(root_ / "sub");
    fs::create_directory_symlink(root_ / "sub", root_ / "link");
    for (const char* name : {"Zeta.SFC", "alpha.sfc", ".hidden.sfc", "notes.txt", "old.sav"})
      std::ofstream(root_ / name) << "x";
    home_ = getenv("HOME") ? getenv("HOME") : "";
  }
  void TearDown() override {
    // The picker outlives the fixture; without this reset its folder, notice and selection would
    // carry over into the next test.
    kui_builtin_picker = BuiltinPickerState();
    setenv("HOME", home_.c_str(), 1);
    fs::remove_all(root_);
    Harness::TearDown();
  }
  // Opens the browser in a mode at the scratch folder, the game filter when asked.
  void open(int mode, bool filtered) {
    FilePickRequest r;
    r.mode = mode;
    if (filtered) r.patterns = {"*.sfc"};
    r.description = filtered ? "SNES ROM" : "";
    r.start_path = root_.string();
    r.on_path = [this](const char* p) { results_.push_back(p ? p : "<none>"); };
    r.on_paths = [this](std::vector<std::string> list) {
      // A list is recorded as its size and first path, such as "2 " followed by the path of
      // Zeta.SFC, so a test sees both the count and which file leads.
      results_.push_back(std::to_string(list.size()) + (list.empty() ? "" : " " + list.front()));
    };
    kui_builtin_picker_open(nullptr, &r);
  }
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    // Listing also has a side effect: it sets the notice when the folder cannot be read. Some
    // tests call this for that alone.
    for (const BrowserEntry& e : kui_browser_list())
      names.push_back((e.is_folder ? "+" : "") + e.path.filename().string());
    return names;
  }
  std::string name(const fs::path& p) { return p.string(); }

  fs::path root_;
  std::string home_;
  std::vector<std::string> results_;
};

TEST_F(BuiltinBrowserTest, ListsFoldersFirstThenMatchingFilesByLowerCasedName) {
  struct Case {
    int mode;
    bool filtered;
    std::vector<std::string> names;
  } cases[] = {
      {open_file, true, {"+link", "+sub", ".hidden.sfc", "alpha.sfc", "Zeta.SFC"}},
      {save_file, false, {"+link", "+sub", ".hidden.sfc", "alpha.sfc", "notes.txt", "old.sav", "Zeta.SFC"}},
      {choose_folder, true, {"+link", "+sub"}},
  };
  // By plain byte order "Zeta.SFC" would come before "alpha.sfc", as 'Z' is 90 and 'a' is 97;
  // lower-cased it comes last, and the dot puts ".hidden.sfc" first. The pattern "*.sfc" also has
  // to match the upper-case ending. Choosing a folder lists no files, whatever the filter.
  for (const Case& c : cases) {
    open(c.mode, c.filtered);
    EXPECT_EQ(listed(), c.names) << c.mode;
    EXPECT_STREQ(kui_builtin_picker.notice, "") << c.mode;
  }
  // A link to a folder opens as one.
  open(open_file, true);
  kui_browser_row_pressed(kui_browser_list().front());
  // The path keeps the link's own name and is not resolved to "sub". The list is empty because
  // "sub" is.
  EXPECT_EQ(std::string(kui_builtin_picker.folder), name(root_ / "link"));
  EXPECT_TRUE(listed().empty());
  // A folder that vanished: an empty list and the message, which a shown one keeps out.
  fs::create_directory(root_ / "gone");
  open(open_file, true);
  strcpy(kui_builtin_picker.folder, name(root_ / "gone").c_str());
  fs::remove(root_ / "gone");
  EXPECT_TRUE(listed().empty());
  EXPECT_STREQ(kui_builtin_picker.notice, "Unable to open this folder.");
  strcpy(kui_builtin_picker.notice, "Type a file name to save as.");
  listed();
  EXPECT_STREQ(kui_builtin_picker.notice, "Type a file name to save as.");
}

// What the user may not read is left out: a file or folder without read
// permission is not listed, and a folder that cannot be read cannot be opened.
// Root reads everything, so the listing runs in a child that has become
// "nobody" first.
TEST_F(BuiltinBrowserTest, LeavesOutWhatTheUserMayNotRead) {
  fs::create_directory(root_ / "locked");
  std::ofstream(root_ / "secret.sfc") << "x";
  // These bits replace the whole mode, so neither the owner nor others may read. That covers an
  // ordinary user who owns the files as well as a child that has given up root. Write and execute
  // stay, so reading is the one right the owner lacks.
  fs::permissions(root_ / "locked", fs::perms::owner_write | fs::perms::owner_exec);
  fs::permissions(root_ / "secret.sfc", fs::perms::owner_write);
  const std::vector<std::string> blocks = child_process::run([&]() -> std::vector<std::string> {
    // The group has to change first: once the user id is no longer root, setgid is refused. An
    // empty result tells the parent that the change failed, and the test is skipped.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return {};
    std::string seen;
    open(open_file, true);
    for (const std::string& n : listed()) seen += n + " ";
    seen += "| ";
    strcpy(kui_builtin_picker.folder, name(root_ / "locked").c_str());
    seen += std::to_string(listed().size()) + " " + kui_builtin_picker.notice;
    return {seen};
  });
  if (blocks.empty()) GTEST_SKIP() << "cannot become an unprivileged user here";
  const std::string& seen = blocks[0];
  EXPECT_EQ(seen, "+link +sub .hidden.sfc alpha.sfc Zeta.SFC | 0 Unable to open this folder.");
}

TEST_F(BuiltinBrowserTest, MovesBetweenFoldersAndClearsTheChoice) {
  open(open_file, true);
  // Pressing a file row stores its full path as the name, not just the file name.
  kui_browser_row_pressed({root_ / "alpha.sfc", false});
  EXPECT_EQ(std::string(kui_builtin_picker.name), name(root_ / "alpha.sfc"));
  strcpy(kui_builtin_picker.notice, "old");
  // Entering a folder drops the chosen file and the old message, since both belonged to the folder
  // just left.
  kui_browser_row_pressed({root_ / "sub", true});
  EXPECT_EQ(std::string(kui_builtin_picker.folder), name(root_ / "sub"));
  EXPECT_STREQ(kui_builtin_picker.name, "");
  EXPECT_STREQ(kui_builtin_picker.notice, "");
  kui_browser_up();
  EXPECT_EQ(std::string(kui_builtin_picker.folder), name(root_));
  for (const char* tail : {"/", "//"}) {  // a folder typed with a trailing separator goes up at once
    strcpy(kui_builtin_picker.folder, (name(root_ / "sub") + tail).c_str());
    kui_browser_up();
    EXPECT_EQ(std::string(kui_builtin_picker.folder), name(root_)) << tail;
  }
  strcpy(kui_builtin_picker.folder, "/");
  kui_browser_up();
  EXPECT_STREQ(kui_builtin_picker.folder, "/");  // the root keeps its place
  unsetenv("HOME");
  kui_browser_home();
  EXPECT_STREQ(kui_builtin_picker.folder, "/");
  setenv("HOME", root_.c_str(), 1);
  kui_browser_home();
  EXPECT_EQ(std::string(kui_builtin_picker.folder), name(root_));
  // The typed text goes straight into the buffer, as an edit of the field would leave it, and the
  // handler then judges it. A good folder entered afterwards has to clear the message again.
  strcpy(kui_builtin_picker.folder, name(root_ / "nowhere").c_str());
  kui_browser_folder_entered();
  EXPECT_STREQ(kui_builtin_picker.notice, "That folder does not exist or cannot be opened.");
  strcpy(kui_builtin_picker.folder, name(root_ / "sub").c_str());
  kui_browser_folder_entered();
  EXPECT_STREQ(kui_builtin_picker.notice, "");
}

TEST_F(BuiltinBrowserTest, ActionButtonRefusesWithTheRightTextOrChooses) {
  struct Case {
    const char* what;
    int mode;
    bool filtered;
    std::string folder, typed;
    const char* refusal;  // null: chosen
    std::string chosen;
  };
  std::string r = root_.string();
  // A relative name is joined to the folder shown, while an absolute one is taken as typed. "sub/"
  // has no file name after its separator, so it counts as empty, and "nowhere/new.sav" fails on
  // its parent folder. The refusal for a wrong type builds "(.sfc)" from the pattern "*.sfc".
  const Case cases[] = {
      {"save: relative name", save_file, false, r, "new.sav", nullptr, r + "/new.sav"},
      {"save: absolute name", save_file, false, r, r + "/sub/new.sav", nullptr, r + "/sub/new.sav"},
      {"save: empty", save_file, false, r, "", "Type a file name to save as.", ""},
      {"save: separator at the end", save_file, false, r, "sub/", "Type a file name to save as.", ""},
      {"save: missing folder", save_file, false, r, "nowhere/new.sav", "That folder does not exist.", ""},
      {"save: existing file", save_file, false, r, "old.sav",
       "That file already exists. Press Overwrite to replace it.", ""},
      {"open: good file", open_file, true, r, r + "/Zeta.SFC", nullptr, r + "/Zeta.SFC"},
      {"open: wrong type", open_file, true, r, r + "/notes.txt",
       "Select an existing file matching: SNES ROM (.sfc)", ""},
      {"open: folder", open_file, true, r, r + "/sub", "Select an existing file matching: SNES ROM (.sfc)",
       ""},
      {"open: missing, no filters", open_file, false, r, r + "/none.sfc",
       "Select an existing file of the right type.", ""},
      {"folder: exists", choose_folder, false, r + "/link", "", nullptr, r + "/link"},
      {"folder: missing", choose_folder, false, r + "/nowhere", "", "Open an existing folder first.", ""},
  };
  for (const Case& c : cases) {
    open(c.mode, c.filtered);
    // Written after opening, which sets the folder to the start path; the other order would lose
    // the case's own folder.
    strcpy(kui_builtin_picker.folder, c.folder.c_str());
    strcpy(kui_builtin_picker.name, c.typed.c_str());
    std::string chosen;
    EXPECT_EQ(kui_browser_accept(&chosen), c.refusal == nullptr) << c.what;
    if (c.refusal) {
      EXPECT_STREQ(kui_builtin_picker.notice, c.refusal) << c.what;
    } else {
      EXPECT_EQ(chosen, c.chosen) << c.what;
    }
  }
}

TEST_F(BuiltinBrowserTest, OverwriteNeedsTwoPressesAndAnEditStartsOver) {
  open(save_file, false);
  strcpy(kui_builtin_picker.name, "old.sav");
  auto draw = [&] { frame([&] { draw_builtin_picker(nullptr, theme_, false); }); };
  ImVec2 at;
  ASSERT_TRUE(find_item("harness", "Save here", draw, &at));
  click_at(at, draw);
  EXPECT_TRUE(kui_builtin_picker.overwrite_armed);
  EXPECT_TRUE(logged("That file already exists. Press Overwrite to replace it."));
  EXPECT_TRUE(results_.empty());
  // Stands in for typing in the name field. An edit must disarm, or the confirmation given for one
  // name would overwrite another.
  kui_browser_name_edited();
  EXPECT_FALSE(kui_builtin_picker.overwrite_armed);
  ASSERT_TRUE(find_item("harness", "Save here", draw, &at));  // below the message now
  click_at(at, draw);  // armed again, not yet written
  EXPECT_TRUE(kui_builtin_picker.overwrite_armed);
  EXPECT_TRUE(results_.empty());
  // The armed button carries a different label, so it has to be looked up again under that one.
  ASSERT_TRUE(find_item("harness", "Overwrite", draw, &at));
  click_at(at, draw);
  EXPECT_EQ(results_, std::vector<std::string>{name(root_ / "old.sav")});
  EXPECT_FALSE(kui_builtin_picker.open);
}

// The browser body names its filter only when the request has one: a request
// without patterns lists every file, and its label ("Any file") is not shown
// as "Showing: ...".
TEST_F(BuiltinBrowserTest, ShowsTheFilterOnlyWhenThereIsOne) {
  auto draw = [&] { frame([&] { draw_builtin_picker(nullptr, theme_, false); }); };
  open(open_file, false);
  EXPECT_EQ(kui_builtin_picker.label, "Any file");
  draw();
  EXPECT_FALSE(logged("Showing:")) << log_;
  // Opens over a request that is still running; the new filter has to replace the old one.
  open(open_file, true);
  draw();
  EXPECT_TRUE(logged("Showing: SNES ROM (.sfc)")) << log_;
  kui_builtin_picker_finish(nullptr);
}

TEST_F(BuiltinBrowserTest, DrawsTheListAndCompletesFromItsButtons) {
  open(open_file, true);
  auto draw = [&] { frame([&] { draw_builtin_picker(nullptr, theme_, false); }); };
  draw();
  for (const char* text : {"Built-in browser (no desktop file-picker service required)", "Showing: SNES ROM (.sfc)",
                           "[Folder] link", "[Folder] sub", "alpha.sfc", "Use selected file"})
    EXPECT_TRUE(logged(text)) << text;
  EXPECT_FALSE(logged("notes.txt"));
  kui_browser_row_pressed({root_ / "alpha.sfc", false});
  ImVec2 at;
  ASSERT_TRUE(find_item("harness", "Use selected file", draw, &at));
  click_at(at, draw);
  EXPECT_EQ(results_, std::vector<std::string>{name(root_ / "alpha.sfc")});

  // Several files: nothing ticked adds nothing; ticks keep their order.
  results_.clear();
  open(open_files, true);
  ASSERT_TRUE(find_item("harness", "Add selected", draw, &at));
  // With an empty selection the press must neither call back nor close the browser, so the user
  // can still tick files.
  click_at(at, draw);
  EXPECT_TRUE(results_.empty());
  EXPECT_TRUE(kui_builtin_picker.open);
  EXPECT_FALSE(logged("Built-in browser (no desktop file-picker service required)"));
  kui_browser_tick(name(root_ / "Zeta.SFC"), true);
  kui_browser_tick(name(root_ / "alpha.sfc"), true);
  kui_browser_tick(name(root_ / ".hidden.sfc"), true);
  // Unticking takes a path out of the middle: Zeta, alpha, .hidden becomes Zeta, .hidden. The
  // result is the order of ticking, not that of the list, where .hidden.sfc comes first.
  kui_browser_tick(name(root_ / "alpha.sfc"), false);
  EXPECT_EQ(kui_builtin_picker.selection,
            (std::vector<std::string>{name(root_ / "Zeta.SFC"), name(root_ / ".hidden.sfc")}));
  draw();
  EXPECT_TRUE(logged("2 selected"));
  // Reuses the position found before the ticks, so the button has to stay in place when the "2
  // selected" text appears.
  click_at(at, draw);
  EXPECT_EQ(results_, std::vector<std::string>{"2 " + name(root_ / "Zeta.SFC")});

  results_.clear();
  open(choose_folder, false);
  ASSERT_TRUE(find_item("harness", "Cancel", draw, &at));
  click_at(at, draw);
  // Cancelling still calls back, exactly once and with a null path, so the requester learns that
  // the pick is over.
  EXPECT_EQ(results_, std::vector<std::string>{"<none>"});
}

}  // namespace
