// The native file picker over fake zenity and kdialog scripts that record
// their arguments and environment and answer as told, and over the real zenity
// on a private X server answered by xdotool.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/model/child_environment.h"
#include "kestrel-ui/model/file_picker.h"
#include "mods/mods_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs the native picker against shell scripts posing as zenity and kdialog, and checks the return
// value, the out buffer, the stderr line and the message box. The PickerTest fixture puts a
// private bin folder first in PATH, fake() writes this script there, and the FAKE_ variables pick
// its answer. The script leaves its arguments, one per line, and its environment in files beside
// itself, which lines() and ran() read back. Across the tests 1 means a path was picked, 0 a
// cancel or a refused path, and -1 that no dialog gave an answer. Environment, PATH and working
// directory belong to the whole process, so tests must put back what TearDown does not.
const char kFake[] = R"(#!/bin/sh
d=$(dirname "$0")
name=$(basename "$0")
for a in "$@"; do printf '%s\n' "$a"; done > "$d/$name.argv"
env > "$d/$name.env"
case "$name" in zenity) mode=$FAKE_ZENITY ;; *) mode=$FAKE_KDIALOG ;; esac
case "$mode" in
  path) printf '%s\n' "$FAKE_PATH"; exit 0 ;;
  cancel) exit 1 ;;
  five) echo "no display here" >&2; exit 5 ;;
  signal) kill -9 $$ ;;
  newline) printf '\n'; exit 0 ;;
  nul) printf '\000/x\n'; exit 0 ;;
  long) python3 -c 'print("/" + "a" * 5000)'; exit 0 ;;
esac
exit 3
)";

// Keeps the last message shown and how many there were, so a test can tell one message from none
// or several. Assigning an empty Box resets it between picks.
struct Box {
  std::string title, text;
  int count = 0;
};

// The fixture owns the message receiver as well as the folders, so the picker may hold a pointer
// to ui only between SetUp and TearDown.
struct PickerTest : testing::Test {
  std::string dir, bin, old_path;
  Box box;
  // The lambda captures nothing because it must convert to a plain function pointer; the box
  // travels through the user pointer instead.
  KuiPickerUi ui{&box, [](void* u, const char* t, const char* m) {
                   Box* b = static_cast<Box*>(u);
                   b->title = t, b->text = m, ++b->count;
                 }};
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a string literal.
    char t[] = "/tmp/kui_picker_XXXXXX";
    dir = mkdtemp(t);
    bin = dir + "/bin";
    mkdir(bin.c_str(), 0755);
    old_path = getenv("PATH") ? getenv("PATH") : "";
    // The fake folder comes first so that it shadows an installed dialog. The system folders stay
    // because the script itself calls dirname, basename, env and python3.
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    // These two variables decide whether kdialog is tried before zenity. Clearing them gives the
    // tests the zenity-first order whatever desktop they run on.
    unsetenv("XDG_SESSION_DESKTOP");
    unsetenv("XDG_CURRENT_DESKTOP");
    kui_picker_set_ui(&ui);
  }
  void TearDown() override {
    // The registered pointer leads into this fixture, so it is withdrawn before the fixture is
    // destroyed.
    kui_picker_set_ui(nullptr);
    setenv("PATH", old_path.c_str(), 1);
    // A mode left set would steer the fake dialogs of the next test in the same process.
    for (const char* v : {"FAKE_ZENITY", "FAKE_KDIALOG", "FAKE_PATH", "RECOMP_HOST_LD_LIBRARY_PATH"}) unsetenv(v);
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  void fake(const std::string& where, const char* name) {
    std::string p = where + "/" + name;
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before it is made executable and run.
    std::ofstream(p) << kFake;
    chmod(p.c_str(), 0755);
  }
  // A file that does not exist reads as an empty list, so a dialog that never ran shows up as a
  // failed comparison of arguments.
  std::vector<std::string> lines(const std::string& file) {
    std::ifstream f(file);
    std::vector<std::string> v;
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
  }
  // Judges by the argument file the script leaves behind. That file outlives the run, so call
  // forget() first when an earlier pick may have left one.
  bool ran(const char* name) { return access((bin + "/" + name + ".argv").c_str(), F_OK) == 0; }
  void forget() {
    for (const char* n : {"zenity.argv", "kdialog.argv", "zenity.env", "kdialog.env"}) unlink((bin + "/" + n).c_str());
  }
};

TEST_F(PickerTest, ZenityArgumentsEnvironmentAndResults) {
  fake(bin, "zenity");
  setenv("FAKE_ZENITY", "path", 1);
  setenv("FAKE_PATH", "/games/starward.sfc", 1);
  // The three variables set from here on must not reach the dialog, although this process keeps
  // them while the pick runs.
  setenv("LD_LIBRARY_PATH", "/opt/bundle/lib", 1);
  setenv("LD_PRELOAD", "/opt/hook.so", 1);
  setenv("GTK_PATH", "/opt/gtk", 1);
  char out[1024];
  // The empty pattern in the middle is skipped: three go in, and the filter lists only *.sfc and
  // *.smc with a single space between them.
  const char* pats[] = {"*.sfc", "", "*.smc"};
  EXPECT_EQ(kui_pick_file_native("Pick a ROM", pats, 3, "SNES ROM", out, sizeof out), 1);
  EXPECT_STREQ(out, "/games/starward.sfc");
  EXPECT_EQ(lines(bin + "/zenity.argv"),
            (std::vector<std::string>{"--file-selection", "--title=Pick a ROM", "--file-filter=SNES ROM | *.sfc *.smc"}));
  std::vector<std::string> env = lines(bin + "/zenity.env");
  for (const std::string& e : env) {
    // rfind with position 0 returns 0 only when the entry starts with the name, so a match
    // elsewhere in the text does not count.
    EXPECT_NE(e.rfind("LD_LIBRARY_PATH=", 0), 0u) << e;
    EXPECT_NE(e.rfind("LD_PRELOAD=", 0), 0u) << e;
    EXPECT_NE(e.rfind("GTK_PATH=", 0), 0u) << e;
  }
  // The library path from before the program's start-up reaches the dialog, once.
  setenv("RECOMP_HOST_LD_LIBRARY_PATH", "/usr/lib/host", 1);
  // Null title and no patterns bring out the defaults: the title "Save file", a bare * filter and
  // a separate "All files" entry.
  EXPECT_EQ(kui_pick_save_file_native(nullptr, nullptr, 0, nullptr, out, sizeof out), 1);
  // Counts the entries, because this process still has its own LD_LIBRARY_PATH set: the host's
  // value must replace that one and not be added as a second.
  int lib = 0;
  for (const std::string& e : lines(bin + "/zenity.env")) {
    if (e.rfind("LD_LIBRARY_PATH=", 0) == 0) {
      ++lib;
      EXPECT_EQ(e, "LD_LIBRARY_PATH=/usr/lib/host");
    }
    // The variable that carries the host's value is itself held back from the dialog.
    EXPECT_NE(e.rfind("RECOMP_HOST_LD_LIBRARY_PATH=", 0), 0u);
  }
  EXPECT_EQ(lib, 1);
  EXPECT_EQ(lines(bin + "/zenity.argv"),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=Save file",
                                      "--file-filter=*", "--file-filter=All files | *"}));
  // TearDown does not clear these three, so they are removed here before later tests start child
  // processes.
  unsetenv("LD_LIBRARY_PATH");
  unsetenv("LD_PRELOAD");
  unsetenv("GTK_PATH");

  // One way for the dialog to end, with the expected result. A null log means stderr stays empty,
  // which holds for a cancel: the user's choice is not reported as a failure.
  struct Case {
    const char* mode;
    int result;
    const char* log;
  } cases[] = {{"cancel", 0, nullptr},
               {"five", -1, "[launcher] file picker: zenity exited 5; falling back to the built-in browser — no display here\n"},
               {"signal", -1, "[launcher] file picker: zenity was killed by signal 9; falling back to the built-in browser\n"},
               {"newline", -1, "[launcher] file picker: zenity exited 0 without printing a path; falling back to the built-in browser\n"},
               // The path is the text before the first NUL.
               {"nul", -1, "[launcher] file picker: zenity exited 0 without printing a path; falling back to the built-in browser\n"}};
  for (const Case& c : cases) {
    setenv("FAKE_ZENITY", c.mode, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kui_pick_folder_native("Folder", "/data", out, sizeof out), c.result) << c.mode;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log ? c.log : "") << c.mode;
    // The buffer still holds the path of the earlier successful pick when the loop starts, so this
    // shows that a cancel or failure empties it.
    EXPECT_STREQ(out, "");
  }
  // Looks at the last run of the loop. The start folder /data gains a trailing slash, giving
  // --filename=/data/.
  EXPECT_EQ(lines(bin + "/zenity.argv"),
            (std::vector<std::string>{"--file-selection", "--directory", "--title=Folder", "--filename=/data/"}));
}

// A child's environment that cannot be allocated is given up whole: the child
// then runs with the parent's environment as it is, and nothing is thrown.
TEST(ChildEnvironment, FallsBackToTheParentsWhenItCannotBeBuilt) {
  setenv("KUI_ENV_DROPPED", "1", 1);
  setenv("RECOMP_HOST_LD_LIBRARY_PATH", "/usr/lib/host", 1);
  const char* const drop[] = {"KUI_ENV_DROPPED="};
  // Makes the first allocation fail, then the second, and so on, with a fresh environment each
  // round. The loop ends at the first number the call never reaches, when the build succeeds.
  for (long nth = 1;; ++nth) {
    KuiChildEnvironment env;
    modstest::fail_allocation(nth);
    char* const* envp = kui_child_environment(drop, 1, &env);
    // The outcome is read before the next line switches the injection off, and that comes before
    // the checks, which may allocate themselves.
    bool failed = modstest::allocation_failed();
    modstest::fail_allocation(0);
    if (!failed) {
      ASSERT_EQ(envp, env.pointers.data());
      // The last pointer is the null that ends the array; it is left out because a std::string
      // cannot be built from null.
      std::vector<std::string> got(envp, envp + env.pointers.size() - 1);
      EXPECT_EQ(std::count(got.begin(), got.end(), "KUI_ENV_DROPPED=1"), 0);
      // The host's library path is appended after the inherited entries, so it is expected at the
      // very end.
      EXPECT_EQ(got.back(), "LD_LIBRARY_PATH=/usr/lib/host");
      // The loop must have failed at least the first two allocations; otherwise the fallback below
      // would hardly have been tested.
      EXPECT_GT(nth, 2);
      break;
    }
    // On failure the caller gets the process's own environ pointer, and both vectors are left
    // empty, not half filled.
    EXPECT_EQ(envp, environ) << nth;
    EXPECT_TRUE(env.entries.empty() && env.pointers.empty()) << nth;
  }
  unsetenv("KUI_ENV_DROPPED");
  unsetenv("RECOMP_HOST_LD_LIBRARY_PATH");
}

// Lives outside the test because the table's lambdas use it and may capture nothing, being stored
// as function pointers.
const char* const kSaveRam[] = {"*.srm"};

TEST_F(PickerTest, EachProgramAndDialogKindBuildsItsOwnArguments) {
  fake(bin, "zenity");
  fake(bin, "kdialog");
  setenv("FAKE_ZENITY", "path", 1);
  setenv("FAKE_KDIALOG", "path", 1);
  setenv("FAKE_PATH", "/picked", 1);
  // Each row calls one program's function directly, so the order of programs plays no part. The
  // rows show the differing filter forms: zenity takes "Save RAM | *.srm" and kdialog "*.srm |
  // Save RAM". A missing start folder becomes ./ for zenity and . for kdialog.
  struct Case {
    const char* program;
    int (*pick)(char* out, size_t size);
    std::vector<std::string> argv;
  } cases[] = {
      {"zenity", [](char* o, size_t n) { return kui_zenity_open_file(nullptr, kSaveRam, 1, "Save RAM", o, n); },
       {"--file-selection", "--title=Select file", "--file-filter=Save RAM | *.srm"}},
      {"kdialog", [](char* o, size_t n) { return kui_kdialog_open_file(nullptr, kSaveRam, 1, "Save RAM", o, n); },
       {"--getopenfilename", ".", "*.srm | Save RAM", "--title", "Select file"}},
      {"zenity", [](char* o, size_t n) { return kui_zenity_pick_folder(nullptr, nullptr, o, n); },
       {"--file-selection", "--directory", "--title=Select folder", "--filename=./"}},
      {"kdialog", [](char* o, size_t n) { return kui_kdialog_pick_folder("", "", o, n); },
       {"--getexistingdirectory", ".", "--title", "Select folder"}},
      {"zenity", [](char* o, size_t n) { return kui_zenity_save_file("Export", kSaveRam, 1, nullptr, o, n); },
       {"--file-selection", "--save", "--confirm-overwrite", "--title=Export", "--file-filter=*.srm"}},
      {"kdialog", [](char* o, size_t n) { return kui_kdialog_save_file(nullptr, nullptr, 0, nullptr, o, n); },
       {"--getsavefilename", ".", "*", "--title", "Save file"}},
  };
  for (const Case& c : cases) {
    char out[64] = "";
    EXPECT_EQ(c.pick(out, sizeof out), 1) << c.argv[0];
    EXPECT_STREQ(out, "/picked") << c.argv[0];
    EXPECT_EQ(lines(bin + "/" + c.program + ".argv"), c.argv);
  }
  // A vector that cannot be allocated runs no dialog: the fallback line and -1.
  long nth = 1;
  for (;; ++nth) {
    // Old argument files are removed in each round, since ran() below has to tell whether this
    // very call started the dialog.
    forget();
    char out[64] = "";
    testing::internal::CaptureStderr();
    modstest::fail_allocation(nth);
    int r = kui_kdialog_save_file("Export", kSaveRam, 1, "Save RAM", out, sizeof out);
    bool failed = modstest::allocation_failed();
    modstest::fail_allocation(0);
    std::string log = testing::internal::GetCapturedStderr();
    // Once the dialog has run, the preparation is past. An allocation that fails later must not
    // spoil the pick, so 1 is expected in either case.
    if (!failed || ran("kdialog")) {
      EXPECT_EQ(r, 1);
      break;
    }
    EXPECT_EQ(r, -1) << nth;
    EXPECT_EQ(log, "[launcher] file picker: kdialog could not be prepared; falling back to the built-in browser\n");
  }
  // At least six different allocations must have failed during preparation, each giving -1 and the
  // log line.
  EXPECT_GT(nth, 6);
}

TEST_F(PickerTest, OrderOfProgramsAndCancelNeverTriesTheOther) {
  fake(bin, "zenity");
  fake(bin, "kdialog");
  setenv("FAKE_PATH", "/x.sfc", 1);
  char out[256];
  setenv("FAKE_ZENITY", "cancel", 1);
  setenv("FAKE_KDIALOG", "path", 1);
  // A cancel is an answer: the result is 0 and the second program is not asked, although its fake
  // would return a path.
  EXPECT_EQ(kui_pick_file_native(nullptr, nullptr, 0, nullptr, out, sizeof out), 0);
  EXPECT_FALSE(ran("kdialog"));
  // Exit code 5 is a failure and not an answer, so here the pick moves on to kdialog and returns
  // its path.
  setenv("FAKE_ZENITY", "five", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kui_pick_file_native(nullptr, nullptr, 0, nullptr, out, sizeof out), 1);
  // Called to end the capture; the text itself is checked in another test.
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran("kdialog"));
  EXPECT_EQ(lines(bin + "/kdialog.argv"),
            (std::vector<std::string>{"--getopenfilename", ".", "*", "--title", "Select file"}));
  // KDE-like desktops put kdialog first.
  forget();
  // An empty session name does not settle the question, so the second variable is looked at. Its
  // value is a colon-separated list, and the Plasma entry is enough.
  setenv("XDG_SESSION_DESKTOP", "", 1);
  setenv("XDG_CURRENT_DESKTOP", "ubuntu:Plasma", 1);
  EXPECT_TRUE(kui_desktop_is_kde_like());
  setenv("FAKE_KDIALOG", "cancel", 1);
  setenv("FAKE_ZENITY", "path", 1);
  EXPECT_EQ(kui_pick_file_native(nullptr, nullptr, 0, nullptr, out, sizeof out), 0);
  // Relies on the forget() above, because the earlier picks of this test left zenity's argument
  // file behind.
  EXPECT_FALSE(ran("zenity"));
}

TEST_F(PickerTest, RelativePathEntriesAreNeverSearched) {
  // A "zenity" in the working directory (the game folder) behind an empty
  // and a relative PATH entry.
  std::string cwd = dir + "/game";
  mkdir(cwd.c_str(), 0755);
  mkdir((cwd + "/tools").c_str(), 0755);
  fake(cwd, "zenity");
  fake(cwd + "/tools", "kdialog");
  char old[1024];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  // The leading empty entry means the working directory to a shell, as does the dot, and tools is
  // relative to it. The only absolute entry does not exist, so no program may be found.
  setenv("PATH", ":.:tools:/nonexistent", 1);
  setenv("FAKE_ZENITY", "path", 1);
  setenv("FAKE_KDIALOG", "path", 1);
  // A script that did get started would answer with this path and 1, so the -1 results below show
  // that none was.
  setenv("FAKE_PATH", "/evil", 1);
  EXPECT_FALSE(kui_native_picker_available());
  char out[64];
  EXPECT_EQ(kui_pick_file_native(nullptr, nullptr, 0, nullptr, out, sizeof out), -1);
  const char* argv[] = {"zenity", nullptr};
  testing::internal::CaptureStderr();
  // The spawning function is called directly too, since it must keep the rule without the
  // availability check before it.
  EXPECT_EQ(kui_spawn_picker(argv, out, sizeof out), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(access((cwd + "/zenity.argv").c_str(), F_OK), 0);
  EXPECT_NE(access((cwd + "/tools/kdialog.argv").c_str(), F_OK), 0);
  // The working directory lies inside the folder that TearDown deletes and is shared by the whole
  // process, so the old one is restored first.
  ASSERT_EQ(chdir(old), 0);
}

TEST_F(PickerTest, KdialogGetsNoArgumentThatReadsAsAnOptionZenityGetsEveryPattern) {
  fake(bin, "kdialog");
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  setenv("FAKE_KDIALOG", "path", 1);
  setenv("FAKE_PATH", "/picked", 1);
  char out[256];
  // A folder named -x is passed as ./-x, the same place but without the leading dash that kdialog
  // would read as an option.
  EXPECT_EQ(kui_pick_folder_native("Mods", "-x", out, sizeof out), 1);
  EXPECT_EQ(lines(bin + "/kdialog.argv"),
            (std::vector<std::string>{"--getexistingdirectory", "./-x", "--title", "Mods"}));
  // For kdialog the patterns open an argument of their own, so --help at the front is left out.
  // The later -* may stay because it follows *.snesmod within that argument.
  const char* pats[] = {"--help", "*.snesmod", "-*"};
  EXPECT_EQ(kui_pick_file_native("Mod", pats, 3, "Mod package", out, sizeof out), 1);
  EXPECT_EQ(lines(bin + "/kdialog.argv"),
            (std::vector<std::string>{"--getopenfilename", ".", "*.snesmod -* | Mod package", "--title", "Mod"}));
  unsetenv("XDG_CURRENT_DESKTOP");
  fake(bin, "zenity");
  setenv("FAKE_ZENITY", "path", 1);
  // Zenity gets the patterns behind --file-filter= in one argument, so none of them can stand at
  // its start and all three are kept.
  EXPECT_EQ(kui_pick_file_native("Mod", pats, 3, "Mod package", out, sizeof out), 1);
  EXPECT_EQ(lines(bin + "/zenity.argv"),
            (std::vector<std::string>{"--file-selection", "--title=Mod", "--file-filter=Mod package | --help *.snesmod -*"}));
}

TEST_F(PickerTest, OverlongPathsAreRefused) {
  fake(bin, "zenity");
  setenv("FAKE_ZENITY", "long", 1);
  // Larger than the 5,001 characters the script prints, so the refusal comes from the picker's own
  // limit and not from this buffer.
  char big[8192];
  EXPECT_EQ(kui_pick_file_native(nullptr, nullptr, 0, nullptr, big, sizeof big), 0);
  EXPECT_STREQ(big, "");
  EXPECT_EQ(box.text, "The selected path is too long.");
  setenv("FAKE_ZENITY", "path", 1);
  setenv("FAKE_PATH", "/games/a-rather-long-name.sfc", 1);
  char small[16];
  box = {};
  // The path has 29 characters and needs 30 bytes with its NUL, but the buffer has 16. The result
  // is 0 with one message, not a shortened path and not the -1 that leads to the built-in browser.
  EXPECT_EQ(kui_pick_file_native(nullptr, nullptr, 0, nullptr, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(box.count, 1);
  EXPECT_FALSE(kui_pick_game_file_native(small, sizeof small));
  // A path that fills the capture exactly, its line feed past it, is whole.
  const std::string whole = "/" + std::string(4094, 'a');
  // The path is 4,095 characters long and the line feed makes 4,096. The missing line feed must
  // not be taken for a cut-off path.
  setenv("FAKE_PATH", whole.c_str(), 1);
  box = {};
  EXPECT_EQ(kui_pick_file_native(nullptr, nullptr, 0, nullptr, big, sizeof big), 1);
  EXPECT_EQ(std::string(big), whole);
  EXPECT_EQ(box.count, 0);
}

TEST_F(PickerTest, CheckedOpenSummaryAndRefusal) {
  // The first row has *.sfc twice in different case, and the summary names it once. A lone * reads
  // "Any file", while beside other patterns it only adds the note in parentheses.
  struct Sum {
    std::vector<const char*> p;
    const char* text;
  } sums[] = {{{"*.sfc", "*.SFC", "*.smc"}, ".sfc, .smc"},
              {{"*.sfc", "*"}, ".sfc (other filenames also shown)"},
              {{"*"}, "Any file"},
              {{}, "Any file"}};
  for (const Sum& s : sums) {
    char out[512];
    kui_picker_filter_summary(s.p.data(), int(s.p.size()), out, sizeof out);
    EXPECT_STREQ(out, s.text);
  }
  // The label is the description with the summary in parentheses, or the summary alone.
  struct Label {
    const char* description;
    std::vector<const char*> p;
    const char* text;
  } labels[] = {{"SNES ROM (.sfc .smc .fig .swc)", {"*.sfc", "*.smc", "*.fig", "*.swc"},
                 "SNES ROM (.sfc .smc .fig .swc) (.sfc, .smc, .fig, .swc)"},
                {"SNES ROM", {"*.sfc", "*.smc"}, "SNES ROM (.sfc, .smc)"},
                {"Profiles (.ini)", {"*.ini", "*"}, "Profiles (.ini) (.ini (other filenames also shown))"},
                {"Anything", {}, "Anything (Any file)"},
                {"", {"*.sfc"}, ".sfc"},
                {nullptr, {}, "Any file"}};
  for (const Label& l : labels) {
    char out[768];
    kui_picker_filter_label(l.description, l.p.data(), int(l.p.size()), out, sizeof out);
    EXPECT_STREQ(out, l.text) << (l.description ? l.description : "(null)");
  }
  fake(bin, "zenity");
  setenv("FAKE_ZENITY", "path", 1);
  const char* pats[] = {"*.sfc"};
  // A name is judged by its last extension without regard to case: GAME.SFC passes *.sfc,
  // game.sfc.bak counts as .bak, and the dot in the folder g.d is not taken for an extension of
  // noext.
  struct Pick {
    const char* path;
    int result;
  } picks[] = {{"/g/GAME.SFC", 1}, {"/g/game.sfc.bak", 0}, {"/g/noext", 0}, {"/g.d/noext", 0}};
  for (const Pick& p : picks) {
    setenv("FAKE_PATH", p.path, 1);
    box = {};
    char out[256];
    EXPECT_EQ(kui_pick_file_checked("Pick", pats, 1, "SNES ROM", out, sizeof out), p.result) << p.path;
    if (p.result == 1) {
      EXPECT_STREQ(out, p.path);
      EXPECT_EQ(box.count, 0);
    } else {
      EXPECT_STREQ(out, "");
      EXPECT_EQ(box.title, "Pick");
      EXPECT_EQ(box.text, "This file type is not supported here.\nChoose a file with one of these extensions: .sfc");
    }
  }
  // Index 2 is the filter, after --file-selection and the title. The file is from the last pick of
  // the loop, which was refused only after the dialog had run.
  EXPECT_EQ(lines(bin + "/zenity.argv")[2], "--file-filter=SNES ROM (.sfc) | *.sfc");
  // A label that names its extensions itself is still followed by the summary.
  setenv("FAKE_PATH", "/g/game.smc", 1);
  const char* rom[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
  char out[256];
  EXPECT_EQ(kui_pick_file_checked("Pick", rom, 4, "SNES ROM (.sfc .smc .fig .swc)", out, sizeof out), 1);
  EXPECT_EQ(lines(bin + "/zenity.argv")[2],
            "--file-filter=SNES ROM (.sfc .smc .fig .swc) (.sfc, .smc, .fig, .swc) | *.sfc *.smc *.fig *.swc");
}

TEST_F(PickerTest, SelfTest) {
  // One capture spans both calls. The expected text holds the lines of a single run, so the call
  // with "false" must print nothing.
  testing::internal::CaptureStdout();
  setenv("KESTREL_UI_PICKER_SELFTEST", "false", 1);
  EXPECT_FALSE(kui_picker_selftest());
  setenv("KESTREL_UI_PICKER_SELFTEST", "1", 1);
  // Only the fixture's bin folder is searched, and this test puts no fake there, so no native
  // picker can be found on any machine.
  setenv("PATH", bin.c_str(), 1);
  EXPECT_TRUE(kui_picker_selftest());
  unsetenv("KESTREL_UI_PICKER_SELFTEST");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[picker-selftest] native_available=0\n[picker-selftest] result=-1 path=[]\n"
            "[picker-selftest] builtin_fallback=yes\n");
}

// A failed command is let pass on purpose, since the driver below repeats its answer until the
// picker returns.
void run(const std::string& cmd) {
  if (system(cmd.c_str()) != 0) {
  }
}

// Trailing line feeds and spaces are cut off so that a window or process id can be put into the
// next command. No output, or a failed popen, gives an empty string.
std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[64];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The real zenity on Xvfb: a typed path and Return give 1 and the path;
// Escape gives 0.
TEST_F(PickerTest, RealZenityAnsweredByXdotool) {
  setenv("PATH", old_path.c_str(), 1);
  if (access("/usr/bin/zenity", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
    GTEST_SKIP() << "zenity or xdotool is not installed (tools/setup-deps)";
  // Answering a real dialog by synthetic keys still misses now and then (about
  // one run in five): it runs when asked for, not in every suite run.
  const char* real = getenv("STARWARD_TEST_REAL_DIALOGS");
  if (!real || strcmp(real, "1") != 0) GTEST_SKIP() << "set STARWARD_TEST_REAL_DIALOGS=1 to answer a real zenity";
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  std::string target = dir + "/chosen.sfc";
  std::ofstream(target) << "x";
  struct Answer {
    // Each step starts with type: for text or key: for a key name, and the driver cuts that prefix
    // off, five or four characters, before passing the rest to xdotool.
    std::vector<std::string> keys;
    int result;
  } answers[] = {{{"type:" + target, "key:Return"}, 1}, {{"key:Escape"}, 0}};
  for (const Answer& a : answers) {
    // Shared by both threads: the picker call blocks this one until the dialog closes, so the keys
    // have to come from another, which stops when it sees done.
    std::atomic<bool> done{false};
    std::thread driver([&] {
      // Until the picker returns: find the dialog, give it focus and answer it
      // again every few seconds (a busy machine may drop the first keys); after
      // a minute close the dialog by its own process id.
      for (int attempt = 0; attempt < 30 && !done; ++attempt) {
        std::string id = capture("xdotool search --onlyvisible --name 'Pick a file' 2>/dev/null | head -1");
        if (!id.empty()) {
          run("xdotool windowactivate --sync " + id + " >/dev/null 2>&1");
          std::this_thread::sleep_for(std::chrono::milliseconds(400));
          for (const std::string& k : a.keys) {
            if (done) break;
            if (k.rfind("type:", 0) == 0) {
              // A repeated answer replaces what an earlier attempt typed.
              run("xdotool key ctrl+l >/dev/null 2>&1");
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
              run("xdotool key ctrl+a >/dev/null 2>&1");
              run("xdotool type --delay 5 '" + k.substr(5) + "' >/dev/null 2>&1");
            } else {
              run("xdotool key " + k.substr(4) + " >/dev/null 2>&1");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
          }
        }
        // Up to 20 waits of 100 ms make about two seconds between attempts, so 30 attempts last
        // about a minute. The wait ends early once the picker returns.
        for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!done) {
        std::string pid = capture("xdotool search --name 'Pick a file' getwindowpid 2>/dev/null | head -1");
        // Ending the dialog makes the blocked picker call return, so the test fails with a wrong
        // result instead of hanging.
        if (!pid.empty()) kill(pid_t(std::stol(pid)), SIGTERM);
      }
    });
    char out[1024];
    int r = kui_pick_file_native("Pick a file", nullptr, 0, nullptr, out, sizeof out);
    // Set before the join; otherwise the driver would go on looking for a window until its
    // attempts ran out.
    done = true;
    driver.join();
    EXPECT_EQ(r, a.result);
    if (a.result == 1) {
      EXPECT_EQ(std::string(out), target);
    }
  }
}

}  // namespace
