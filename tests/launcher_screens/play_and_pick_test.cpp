// The play guard and launch over frames, the job-wait window, file pick
// requests (a desktop dialog answered by a stand-in zenity, the built-in
// browser) and the browser's start folder, pattern match and order.
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/play_action.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using screens_test::Harness;
using screens_test::make_model;
namespace fs = std::filesystem;

namespace {

struct FakeCommit {
  static int result;
  static int starts;
  static int start(LauncherModCommitJob* job, KestrelLauncherCModProvider*, bool, const char*) {
    ++starts;
    // Result 2 also leaves the job marked as running. No worker exists here to finish it, so the
    // test clears the flag by hand.
    if (result == 2) job->head.running = true;
    // Result 3 puts its reason in the job's refusal text, which the launch is expected to carry
    // into the model's mods_status.
    if (result == 3) snprintf(job->refusal, sizeof job->refusal, "A required mod file is missing.");
    return result;
  }
};
int FakeCommit::result = 1;
int FakeCommit::starts = 0;

// Each row takes a fresh model that is ready to play and changes one thing, so a refusal can only
// come from that change. The "ready" row proves the untouched model is accepted; without it the
// refusals would show nothing.
TEST(PlayActionTest, GuardRefusesUntilPlayMayStart) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the rows cannot capture and work only on the
    // model they are given.
    void (*setup)(LauncherModel*);
    bool accepted;
  } cases[] = {
      {"ready", [](LauncherModel*) {}, true},
      {"no image", [](LauncherModel* m) { m->image_selected = false; }, false},
      {"request under way", [](LauncherModel* m) { m->play_request = 2; }, false},
      {"save import", [](LauncherModel* m) { m->save_import_state = 1; }, false},
      {"import armed", [](LauncherModel* m) { m->save_import_armed = true; }, false},
      {"job busy", [](LauncherModel* m) { m->job_busy = true; }, false},
  };
  for (const Case& c : cases) {
    auto m = make_model(nullptr, nullptr);
    c.setup(m.get());
    EXPECT_EQ(kui_launch_game_if_ready(m.get()), c.accepted) << c.what;
  }
  EXPECT_FALSE(kui_launch_game_if_ready(nullptr));
  // A mod operation running refuses too.
  LauncherModCommitJob job;
  // The running flag sits in the job, not in the model, so the guard has to find it through the
  // job registered below.
  job.head.running = true;
  kui_set_mod_jobs(&job, nullptr);
  auto m = make_model(nullptr, nullptr);
  EXPECT_FALSE(kui_launch_game_if_ready(m.get()));
  // The registration lives outside the model and was given the address of a local. It is cleared
  // before job goes out of scope, so no later test can reach it.
  kui_set_mod_jobs(nullptr, nullptr);
}

// The press only files a request. The model shows 1 after the press, 2 after the first frame and 3
// after the second, in which the launch runs, starts the job once and sets exit_request.
TEST(PlayActionTest, RequestStepsOverFramesAndLaunchesOnce) {
  LauncherModCommitJob job;
  job.start = FakeCommit::start;
  kui_set_mod_jobs(&job, nullptr);
  FakeCommit::result = 1;
  FakeCommit::starts = 0;
  auto m = make_model(nullptr, nullptr);
  // Two presses in one frame: the second finds the request under way.
  EXPECT_TRUE(kui_launch_game_if_ready(m.get()));
  EXPECT_FALSE(kui_launch_game_if_ready(m.get()));
  std::vector<int> states = {m->play_request};
  // The loop stops as soon as an exit is requested. The limit of three frames keeps a launch that
  // never completes from hanging the test.
  for (int frame = 0; frame < 3 && m->exit_request == 0; ++frame) {
    // A true step tells the caller to launch now, and the answer of the launch goes back into the
    // request.
    if (kui_play_request_step(m.get())) kui_set_play_request(m.get(), kui_launch_game(m.get()));
    states.push_back(m->play_request);
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(FakeCommit::starts, 1);
  EXPECT_EQ(m->exit_request, 1);
  // Opened inside the game: the press launches at once.
  auto in_game = make_model(nullptr, nullptr);
  in_game->ui.opened_in_game = 1;
  EXPECT_TRUE(kui_launch_game_if_ready(in_game.get()));
  // The request was never filed: the launch ran inside the press, with no frames in between.
  EXPECT_EQ(in_game->play_request, 0);
  EXPECT_EQ(in_game->exit_request, 1);
  // A background preparation keeps the request at 3; a refusal goes to the mods view.
  FakeCommit::result = 2;
  auto bg = make_model(nullptr, nullptr);
  EXPECT_TRUE(kui_launch_game(bg.get()));
  // The launch returned true yet asks for no exit, since the job it started is still running.
  EXPECT_EQ(bg->exit_request, 0);
  // Result 2 left the job running. Clear it, so that the next launch is refused for its own reason
  // and not because of a job under way.
  job.head.running = false;
  FakeCommit::result = 3;
  auto refused = make_model(nullptr, nullptr);
  EXPECT_FALSE(kui_launch_game(refused.get()));
  EXPECT_STREQ(refused->mods_status, "A required mod file is missing.");
  EXPECT_EQ(refused->view, 4);
  kui_set_mod_jobs(nullptr, nullptr);
  EXPECT_STREQ(kui_generate_unavailable_text(nullptr), "Generate is unavailable.");
}

class JobWaitTest : public Harness {};

// Answers 1 to whatever it is asked, so the job that carries it offers Cancel. The import job
// further down leaves this member unset.
int cancellable_op(void*, const char*, float) { return 1; }

TEST_F(JobWaitTest, CancelTurnsIntoCancelingAndTheBarIsIndeterminate) {
  LauncherBackgroundJob job;
  job.cancellable = cancellable_op;
  snprintf(job.status, sizeof job.status, "Applying widescreen");
  auto draw = [&] {
    frame([&] { kui_close_guard_modal(theme_, "Preparing game##launch_commit", "Preparing your game...", &job, false); });
  };
  draw();
  EXPECT_TRUE(logged("Preparing your game..."));
  EXPECT_TRUE(logged("Applying widescreen"));
  EXPECT_TRUE(logged("Please wait for this operation to finish."));
  // The click only records the wish in cancel_requested. The wording changes when the window is
  // drawn again, hence the extra draw before the next check.
  ASSERT_TRUE(click_item("Preparing game##launch_commit", "Cancel", draw));
  EXPECT_TRUE(job.cancel_requested);
  draw();
  EXPECT_TRUE(logged("Canceling preparation..."));
  // A job without a cancellable operation (the save import) offers no Cancel.
  LauncherBackgroundJob import;
  frame([&] { kui_close_guard_modal(theme_, "Native save##save_import", "Importing your save...", &import, true); });
  EXPECT_TRUE(logged("Closing when preparation finishes."));
  EXPECT_FALSE(logged("Cancel"));
}

// Picks depend on state shared by the whole process: PATH, the variable that forces the built-in
// browser, and the picker's globals. The fixture puts these into a known state before each test.
class PickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = screens_test::make_temp_dir("screens_pick");
    ASSERT_FALSE(dir_.empty());
    const char* path = getenv("PATH");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    old_path_ = path ? path : "";
    const char* forced = getenv("KESTREL_UI_BUILTIN_FILE_PICKER");
    old_forced_ = forced ? forced : "";
    had_forced_ = forced != nullptr;
    unsetenv("KESTREL_UI_BUILTIN_FILE_PICKER");
    // A browser left open or a remembered dialog failure would steer the next test's picks, so
    // both globals start afresh.
    kui_builtin_picker = BuiltinPickerState();
    kui_picker_native_failed = false;
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    if (had_forced_) setenv("KESTREL_UI_BUILTIN_FILE_PICKER", old_forced_.c_str(), 1);
    // Drops a request that is still pending, whose callback may refer to locals of the finished
    // test.
    kui_builtin_picker = BuiltinPickerState();
    fs::remove_all(dir_);
  }
  // A zenity on its own PATH that answers with the given path (exit 0) or cancels (exit 1).
  void fake_zenity(const std::string& answer, int status) {
    std::string bin = dir_ + "/bin";
    fs::create_directories(bin);
    // With status 0 and an answer the script echoes the path and exits 0; without an answer it
    // only exits. The quotes keep a path with spaces whole. The temporary stream closes at the end
    // of the statement, so the script is complete before it is run.
    std::ofstream(bin + "/zenity") << "#!/bin/sh\n" << (answer.empty() ? "" : "echo '" + answer + "'\n")
                                   << "exit " << status << "\n";
    chmod((bin + "/zenity").c_str(), 0755);
    // The test's folder comes first, so this zenity wins over an installed one, while the system
    // folders stay reachable.
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  }
  std::string dir_, old_path_, old_forced_;
  bool had_forced_ = false;
};

TEST_F(PickTest, DesktopDialogAnswersOrTheBrowserOpens) {
  std::string chosen = dir_ + "/Starward.sfc";
  std::ofstream(chosen) << "x";
  fake_zenity(chosen, 0);
  std::vector<std::string> got;
  int calls = 0;
  // The desktop dialog is answered before the call returns, so the count can be checked right
  // after it.
  kui_pick_open_file(nullptr, "Select ROM", {"*.sfc", "*.smc"}, "SNES ROM", [&](const char* p) {
    ++calls;
    got.push_back(p ? p : "(cancel)");
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, (std::vector<std::string>{chosen}));
  EXPECT_FALSE(kui_builtin_picker.open);
  // Exit status 1 is a cancel, which reaches the callback as a null path.
  fake_zenity("", 1);
  kui_pick_open_file(nullptr, nullptr, {}, nullptr, [&](const char* p) { got.push_back(p ? p : "(cancel)"); });
  EXPECT_EQ(got.back(), "(cancel)");
  // Forced into the built-in browser: no dialog runs, the answer comes when the browser finishes.
  for (const char* value : {"1", "yes", "False"}) {
    setenv("KESTREL_UI_BUILTIN_FILE_PICKER", value, 1);
    EXPECT_TRUE(kui_builtin_picker_forced()) << value;
    EXPECT_FALSE(kui_picker_fallback_active());
  }
  got.clear();
  // The variable still holds the loop's last value, so this pick goes to the browser and got stays
  // empty until the finish call.
  kui_pick_open_file(nullptr, nullptr, {"*.sfc"}, "SNES ROM", [&](const char* p) {
    EXPECT_FALSE(kui_builtin_picker.open);  // closed before the answer
    got.push_back(p ? p : "(cancel)");
  });
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(kui_builtin_picker.open);
  EXPECT_STREQ(kui_builtin_picker.title, "Select file");
  // The label is the description followed by the patterns without their stars: "SNES ROM" and
  // "*.sfc" give "SNES ROM (.sfc)".
  EXPECT_EQ(kui_builtin_picker.label, "SNES ROM (.sfc)");
  kui_builtin_picker_finish(chosen.c_str());
  EXPECT_EQ(got, (std::vector<std::string>{chosen}));
  // A description that lists the patterns itself still gets the summary.
  kui_pick_open_file(nullptr, nullptr, {"*.sfc", "*.smc"}, "SNES ROM (.sfc .smc)", [](const char*) {});
  EXPECT_EQ(kui_builtin_picker.label, "SNES ROM (.sfc .smc) (.sfc, .smc)");
  kui_builtin_picker_finish(nullptr);
  for (const char* value : {"0", "false", "FALSE", ""}) {
    setenv("KESTREL_UI_BUILTIN_FILE_PICKER", value, 1);
    EXPECT_FALSE(kui_builtin_picker_forced()) << value;
  }
  // No desktop dialog on the PATH: the browser stands in and the fallback shows.
  setenv("PATH", (dir_ + "/nothing").c_str(), 1);
  EXPECT_TRUE(kui_picker_fallback_active());
  // The fallback follows from the search of the PATH alone; no dialog was tried, so no failure is
  // recorded.
  EXPECT_FALSE(kui_picker_native_failed);
  FilePickRequest many;
  many.mode = open_files;
  // A request for several files is answered through on_paths with the whole list, here reduced to
  // its size.
  many.on_paths = [&](std::vector<std::string> paths) { got.push_back(std::to_string(paths.size())); };
  kui_file_pick_start(nullptr, &many);
  EXPECT_TRUE(kui_builtin_picker.open);
  kui_builtin_picker_finish_many({"a", "b"});
  EXPECT_EQ(got.back(), "2");
}

TEST_F(PickTest, BrowserStartFolderChain) {
  fs::create_directories(dir_ + "/games");
  std::string rom = dir_ + "/games/rom.sfc";
  std::ofstream(rom) << "x";
  auto m = make_model(nullptr, nullptr);
  strcpy(m->image_path, rom.c_str());
  // A start file gives its folder and itself as the name. When a folder is to be chosen, the same
  // file gives only the folder. Without a start path the model's image takes its place, and a
  // start folder is used as it stands, with no name.
  struct Case {
    std::string start;
    int mode;
    std::string folder, name;
  } cases[] = {{rom, open_file, dir_ + "/games", rom},
               {rom, choose_folder, dir_ + "/games", ""},
               {"", open_file, dir_ + "/games", rom},
               {dir_, save_file, dir_, ""}};
  for (const Case& c : cases) {
    FilePickRequest r;
    r.mode = c.mode;
    r.start_path = c.start;
    kui_builtin_picker_open(m.get(), &r);
    EXPECT_EQ(kui_builtin_picker.folder, c.folder) << c.start << " " << c.mode;
    EXPECT_EQ(kui_builtin_picker.name, c.name) << c.start << " " << c.mode;
  }
  // Without a usable start or image: the AppImage's folder when it exists, else HOME.
  m->image_path[0] = 0;
  // The AppImage file itself is never created; it is enough that its folder exists.
  setenv("RECOMP_APPIMAGE_PATH", (dir_ + "/games/app.AppImage").c_str(), 1);
  FilePickRequest r;
  kui_builtin_picker_open(m.get(), &r);
  EXPECT_EQ(std::string(kui_builtin_picker.folder), dir_ + "/games");
  const char* home = getenv("HOME");
  std::string old_home = home ? home : "";
  // A bare name is a file in the current folder, which is chosen over HOME.
  setenv("RECOMP_APPIMAGE_PATH", "app.AppImage", 1);
  // HOME is a real folder different from the current one, so the result shows which of the two
  // rules won.
  setenv("HOME", (dir_ + "/games").c_str(), 1);
  kui_builtin_picker_open(m.get(), &r);
  EXPECT_EQ(std::string(kui_builtin_picker.folder), fs::current_path().string());
  setenv("RECOMP_APPIMAGE_PATH", "/nonexistent/dir/app.AppImage", 1);
  // With both the AppImage's folder and HOME missing, the current folder is the last resort.
  setenv("HOME", (dir_ + "/missing").c_str(), 1);
  kui_builtin_picker_open(m.get(), &r);
  EXPECT_EQ(std::string(kui_builtin_picker.folder), fs::current_path().string());
  setenv("HOME", old_home.c_str(), 1);
  unsetenv("RECOMP_APPIMAGE_PATH");
  // Opening again drops the first request unanswered.
  int first = 0;
  FilePickRequest a;
  a.on_path = [&](const char*) { ++first; };
  kui_builtin_picker_open(m.get(), &a);
  // This request has no callback, so finishing it also shows that an unset one is tolerated.
  FilePickRequest b;
  kui_builtin_picker_open(m.get(), &b);
  kui_builtin_picker_finish(nullptr);
  EXPECT_EQ(first, 0);
}

TEST(BrowserRulesTest, PatternsFilterDescriptionAndOrder) {
  // Case is ignored. "*.sfc" tests the ending with its dot, so ".sfc" matches and "sfc" does not.
  // A pattern without a star must equal the whole name. A star in the middle is no wildcard:
  // "a.*c" does not match "a.b*c". An empty list accepts everything.
  struct Match {
    const char* name;
    std::vector<std::string> patterns;
    bool match;
  } matches[] = {{"rom.sfc", {"*.SFC"}, true},       {"GAME.SFC", {"*.sfc"}, true},    {".sfc", {"*.sfc"}, true},
                 {"sfc", {"*.sfc"}, false},          {"game.SFC", {"Game.sfc"}, true}, {"my game.sfc", {"Game.sfc"}, false},
                 {"anything", {}, true},             {"x.bin", {"*.sfc", "*"}, true},  {"a.b*c", {"a.*c"}, false}};
  for (const Match& c : matches)
    EXPECT_EQ(kui_path_matches_extensions(fs::path("/d") / c.name, c.patterns), c.match) << c.name;
  // "*.SFC" repeats "*.sfc" and is dropped, and a "*" beside other patterns adds the remark about
  // other filenames. Null and empty patterns are skipped.
  struct Filter {
    std::vector<const char*> patterns;
    const char* text;
  } filters[] = {{{"*.sfc", "*.SFC", "*.smc", "*"}, ".sfc, .smc (other filenames also shown)"},
                 {{"*"}, "Any file"},
                 {{}, "Any file"},
                 {{"keybinds.ini", "input.ini"}, "keybinds.ini, input.ini"},
                 {{"*.ini", nullptr, ""}, ".ini"}};
  for (const Filter& f : filters) {
    char out[128];
    // An empty list goes in as a null pointer with count 0, so the function must not read the
    // array in that case.
    kui_filter_description(f.patterns.empty() ? nullptr : f.patterns.data(), static_cast<int>(f.patterns.size()), out,
                           sizeof out);
    EXPECT_STREQ(out, f.text);
  }
  std::vector<BrowserEntry> entries = {{"/d/b", false}, {"/d/B", true}, {"/d/a", false}, {"/d/A", true}};
  // Folders come before files and each group is sorted by name, whatever the order of the input.
  std::sort(entries.begin(), entries.end(), kui_browser_entry_before);
  std::vector<std::string> order;
  // The added slash tells folders from files in the expected list.
  for (const BrowserEntry& e : entries) order.push_back(e.path.filename().string() + (e.is_folder ? "/" : ""));
  EXPECT_EQ(order, (std::vector<std::string>{"A/", "B/", "a", "b"}));
}

}  // namespace
