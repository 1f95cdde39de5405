// Host switches, pad gestures, descriptor digests and the session log helpers.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "desktop_test_util.h"
#include "lumenforge/base/file_system_ops.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/config/default_config.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/config/descriptor_values.h"
#include "lumenforge/desktop/input/pad_gesture.h"
#include "lumenforge/desktop/app/session_log.h"

using namespace desktoptest;

namespace {
// The gesture code reads buttons through functions without arguments, so a test passes its button
// states in through these two globals. GestureFiresOncePerHold sets them back to zero at its end.
uint32_t g_pad = 0, g_gamepad = 0;
uint32_t pad_src() { return g_pad; }
uint32_t gamepad_src() { return g_gamepad; }
}  // namespace

TEST(Settings, DesktopGetenvFallsBackToTitlePrefix) {
  DesktopDescriptor d{};
  d.env_prefix = "SWS";
  desktop_set_descriptor(&d);
  // An empty value counts as unset: with LUMENFORGE_RUN_FRAMES present but blank, the lookup goes
  // on to the title's own SWS_ name and finds 12.
  setenv("LUMENFORGE_RUN_FRAMES", "", 1);
  setenv("SWS_RUN_FRAMES", "12", 1);
  EXPECT_STREQ(desktop_getenv("RUN_FRAMES"), "12");
  // With both names set, the LUMENFORGE_ one wins over the title's prefix: 5, not 12.
  setenv("LUMENFORGE_RUN_FRAMES", "5", 1);
  EXPECT_STREQ(desktop_getenv("RUN_FRAMES"), "5");
  unsetenv("LUMENFORGE_RUN_FRAMES");
  unsetenv("SWS_RUN_FRAMES");
  EXPECT_EQ(desktop_getenv("RUN_FRAMES"), nullptr);
  // The descriptor is registered by address and d is a local, so the registration has to be undone
  // before the test returns.
  desktop_set_descriptor(nullptr);
}

TEST(Settings, GestureParsing) {
  // Each row gives the configured text and the two masks it must produce. Select is 0x4 in the pad
  // mask and R3 is bit 8 in the gamepad mask; back shares Select's bit, so "start+l3+back" gives
  // 0x8 | 0x4 = 0xC plus bit 7 for L3. Rows marked fallback must end up with the masks of
  // Select+R3.
  struct Case {
    const char* configured;
    uint32_t pad, gamepad;
    bool fallback;
  } cases[] = {
      {"SELECT + r3", 0x4, 1u << 8, false},
      {"start+l3+back", 0xC, 1u << 7, false},
      {"Start", 0x4, 1u << 8, true},          // one button is not usable
      {"select r3", 0x4, 1u << 8, true},      // a blank does not separate buttons
      {"select+z3", 0x4, 1u << 8, true},      // unknown button
      {"", 0x4, 1u << 8, false},              // empty: the fallback itself
  };
  for (const Case& c : cases) {
    PadGesture g;
    testing::internal::CaptureStderr();
    pad_gesture_load(&g, c.configured, "Select+R3", "rewind", "RewindGesture");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.pad_mask, c.pad) << c.configured;
    EXPECT_EQ(g.gamepad_mask, c.gamepad) << c.configured;
    EXPECT_EQ(g.enabled, 1) << c.configured;
    // Compared in both directions: a usable gesture, and the empty text too, must not print the
    // warning, while a refused one must.
    EXPECT_EQ(err.find("is not a usable gesture; using Select+R3") != std::string::npos, c.fallback) << c.configured;
  }
  PadGesture g;
  testing::internal::CaptureStderr();
  pad_gesture_load(&g, "select+z3", "Select+R3", "rewind", "RewindGesture");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[rewind] unknown button \"z3\" in [Controller] RewindGesture\n"), std::string::npos);
  testing::internal::CaptureStderr();
  // The word is matched without regard to case, and the whole of standard error is compared, so a
  // fallback warning beside the "disabled" line would fail here.
  pad_gesture_load(&g, "NONE", "Select+R3", "rewind", "RewindGesture");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n");
  EXPECT_EQ(g.enabled, 0);
  EXPECT_FALSE(pad_gesture_pressed(&g));
}

TEST(Settings, GestureFiresOncePerHold) {
  pad_gesture_set_sources(pad_src, gamepad_src);
  PadGesture g;
  pad_gesture_load(&g, "Select+R3", "Select+R3", "rewind", "RewindGesture");
  g_pad = 0x4;
  g_gamepad = 1u << 8;
  EXPECT_TRUE(pad_gesture_pressed(&g));
  // The buttons stay down for 30 more polls and none of them may report the gesture again.
  for (int i = 0; i < 30; i++) EXPECT_FALSE(pad_gesture_pressed(&g));
  // Letting go of R3 alone ends the hold, although Select is still down. The poll that follows
  // sees the gesture incomplete, and after it the next full press counts as new.
  g_gamepad = 0;
  EXPECT_FALSE(pad_gesture_pressed(&g));
  g_gamepad = 1u << 8;
  EXPECT_TRUE(pad_gesture_pressed(&g));
  g_pad = g_gamepad = 0;
  // Later tests must not go on reading this test's globals.
  pad_gesture_set_sources(nullptr, nullptr);
}

TEST(Settings, DescriptorDigests) {
  DesktopDescriptor d{};
  // 64 hex digits make 32 bytes. The first pair becomes "Fa", so s[0] is 0xFA, which checks mixed
  // case and digit order together; the last pair "aa" gives 0xAA.
  std::string sha(64, 'a');
  sha[0] = 'F';
  d.rom_sha256 = sha.c_str();
  d.rom_crc32 = "0A1b2C3d";
  desktop_set_descriptor(&d);
  uint8_t s[32];
  uint32_t crc = 0;
  ASSERT_TRUE(descriptor_rom_digests(s, &crc));
  EXPECT_EQ(s[0], 0xFA);
  EXPECT_EQ(s[31], 0xAA);
  EXPECT_EQ(crc, 0x0A1B2C3Du);
  std::string short_sha(63, 'a');
  // Changing d after it was registered takes effect without a second desktop_set_descriptor call,
  // because the address is what was kept. The strings behind its fields must therefore outlive
  // each call as well.
  d.rom_sha256 = short_sha.c_str();
  EXPECT_FALSE(descriptor_rom_digests(s, &crc));
  d.rom_sha256 = sha.c_str();
  // Eight characters, but g is no hex digit. A digest that is malformed or null makes the whole
  // call fail, even when the other one is good.
  d.rom_crc32 = "0A1b2C3g";
  EXPECT_FALSE(descriptor_rom_digests(s, &crc));
  d.rom_crc32 = nullptr;
  EXPECT_FALSE(descriptor_rom_digests(s, &crc));
  // A count above the limit is brought down to 8; without a descriptor the answer is 2.
  d.player_count = 11;
  EXPECT_EQ(descriptor_player_count(), 8);
  desktop_set_descriptor(nullptr);
  EXPECT_EQ(descriptor_player_count(), 2);
  EXPECT_TRUE(hex_text_equal("ABCdef", "abcDEF"));
  // Two empty texts do not count as equal, so an absent digest cannot match another absent one. G
  // and g are refused as well, being no hex digits, whereas text_equal_nocase accepts them.
  EXPECT_FALSE(hex_text_equal("", ""));
  EXPECT_FALSE(hex_text_equal("G", "g"));
  EXPECT_TRUE(text_equal_nocase("G", "g"));
}

TEST(Settings, DefaultConfigNextToProgram) {
  TempDir dir, elsewhere;
  // Starting in a different folder makes the change of working directory visible: after a
  // successful write the process stands in the program's folder.
  ScopedChdir in(elsewhere.path());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  write_default_config_next_to((dir.path() + "/starward").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[config.ini] Generated " + dir.path() + "/config.ini\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_text(dir.file("config.ini")), builtin_default_config_text());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir.path());
  // No directory part: nothing happens.
  testing::internal::CaptureStdout();
  write_default_config_next_to("starward");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A drive without hard links (FAT, exFAT, many FUSE mounts) takes the file;
  // a write cut short leaves none and the folder is not entered.
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers. Each sets errno and
    // returns -1, as the failing system call would.
    void (*fail)(FileSystemOps*);
    bool written;
  } const cases[] = {
      {"no hard links", [](FileSystemOps* o) { o->link = [](void*, const char*, const char*) { return errno = EPERM, -1; }; }, true},
      {"disk full",
       [](FileSystemOps* o) { o->write = [](void*, int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; }; },
       false},
  };
  for (const Case& c : cases) {
    TempDir folder;
    ScopedChdir back(elsewhere.path());
    // Just one operation is replaced per case. The members left null fall back to the real calls,
    // which is how the first case still gets its file written.
    FileSystemOps ops = {};
    c.fail(&ops);
    file_system_set_ops(&ops);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    write_default_config_next_to((folder.path() + "/starward").c_str());
    err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // The real operations must be back before ops goes out of scope and before the checks below
    // look at the folder.
    file_system_set_ops(nullptr);
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), c.written ? folder.path() : elsewhere.path()) << c.what;
    if (c.written) {
      EXPECT_EQ(read_text(folder.file("config.ini")), builtin_default_config_text()) << c.what;
    } else {
      EXPECT_FALSE(file_exists(folder.file("config.ini"))) << c.what;
      EXPECT_EQ(err, "Warning: could not write default config.ini to " + folder.path() + "/config.ini\n") << c.what;
    }
    // Counting the names also catches a leftover under another name, which the checks on
    // config.ini would miss.
    EXPECT_EQ(folder_names(folder.path()).size(), c.written ? 1u : 0u) << c.what;
  }
}

// logging.ini is read as it is: a byte-order mark is part of the first line.
TEST(SessionLog, ConsoleSettingOfLoggingIni) {
  TempDir dir;
  const std::string ini = dir.file("logging.ini");
  // The result is 1 for on, 0 for off and -1 when the file does not decide. The value is read as a
  // number only so far as zero or empty means off: "no" gives 1. The key is case-sensitive, the
  // last setting wins, and a final line needs no newline. A byte-order mark spoils the key it
  // touches but not the line after it.
  struct Case {
    const char* text;
    int want;
  } cases[] = {{"", -1},
               {"Console = no\n", 1},
               {"Console=0\n", 0},
               {"  Console =\n", 0},
               {"console = 1\n", -1},
               {"Console = 1\nConsole = 0\n", 0},
               {"Other = 1\nConsole\t=\t2", 1},
               {"\xEF\xBB\xBF" "Console=1\n", -1},
               {"\xEF\xBB\xBF\nConsole=1\n", 1}};
  for (const Case& c : cases) {
    write_text(ini, c.text);
    EXPECT_EQ(logging_ini_read(ini.c_str()), c.want) << c.text;
  }
  EXPECT_EQ(logging_ini_read(dir.file("missing.ini").c_str()), -1);
}

namespace {
// session_log_begin in a child with the given environment (an empty value
// unsets the variable): standard output goes to a pipe, standard error to a
// pseudo-terminal or to the same pipe. Returns what reached the pipe.
std::string session_log_child(const std::vector<std::pair<const char*, std::string>>& env, bool err_terminal) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test program.
  int master = err_terminal ? posix_openpt(O_RDWR | O_NOCTTY) : -1;
  if (err_terminal && (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)) return "no terminal";
  const std::string slave = err_terminal ? ptsname(master) : "";
  pid_t pid = fork();
  if (pid == 0) {
    // The environment is changed after the fork, so the test program's own variables stay as they
    // were.
    for (const auto& e : env) e.second.empty() ? unsetenv(e.first) : setenv(e.first, e.second.c_str(), 1);
    dup2(fds[1], 1);
    if (err_terminal) {
      int t = open(slave.c_str(), O_RDWR | O_NOCTTY);
      dup2(t, 2);
    } else {
      dup2(fds[1], 2);
    }
    session_log_begin("lumenforge", nullptr);
    printf("done\n");
    // _exit skips the exit handlers inherited from the test program. It does not flush stdio
    // either, so the line above must have left the buffer by then.
    _exit(0);
  }
  // The parent's copy of the write end has to go, or the read loop would never see end of file.
  // Reading comes before waitpid so that a child with much output cannot block on a full pipe.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The master stays open until the child has ended, so its terminal exists for as long as it
  // writes. What went to the terminal is not part of the result.
  if (master >= 0) close(master);
  return out;
}

int entries_in(const std::string& dir) {
  // Names starting with a dot are left out, among them "." and "..". A folder that cannot be
  // opened counts as 0.
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}
}  // namespace

// logging.ini next to the program (APPIMAGE names the program): read whole, in
// pieces of at most 255 characters; with both streams piped there is no log
// and the session line names the console word.
TEST(SessionLog, LoggingIniIsReadWholeInPiecesOf255) {
  TempDir dir;
  // Longer than one piece: each such line is read as 255 and then 45 characters, both starting
  // with # and so both comments.
  const std::string comments(300, '#');
  struct Case {
    std::string text;
    const char* word;
  } cases[] = {
      {std::string(255, '#') + "Console = 1\n", "enabled"},  // the rest of a long line is a piece
      {std::string(254, '#') + "Console = 1\n", "off"},      // inside the first piece: a comment
      {[&] {
         std::string t;
         while (t.size() < 20000) t += comments + "\n";
         return t + "Console = 1\n";
       }(),
       "enabled"},  // far beyond the first few kilobytes
  };
  // With 255 leading # the second piece starts exactly at "Console = 1" and counts. With 254 the
  // first piece also takes the C, and "onsole = 1" is no known key. The long text grows by 301
  // characters a line to 67 lines, 20,167 characters, before its setting.
  for (const Case& c : cases) {
    write_text(dir.file("logging.ini"), c.text);
    // The variable is unset in the child so that the file alone decides the word.
    std::string out = session_log_child({{"APPIMAGE", dir.file("prog")}, {"LUMENFORGE_LOG_CONSOLE", ""}}, false);
    EXPECT_NE(out.find(std::string("; console=") + c.word + "\n"), std::string::npos) << out;
  }
}

// A log folder whose path does not fit in 1,199 characters is not tried (it
// would be a cut-off, different folder); the next one is.
TEST(SessionLog, AFolderThatDoesNotFitIsSkipped) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("app").c_str(), 0755), 0);
  // A regular file in the place of the folder rules out the first choice, so the search has to
  // move on.
  write_text(dir.file("app/logs"), "a file where the folder next to the program would be");
  // The path grows by 151 characters at a time until it has at least 1,190; with "/lumenforge"
  // added, as under TMPDIR, that is 1,201 or more. Each name stays at 150 characters, within the
  // usual limit of 255, so the total length is what rules the folder out.
  std::string state = dir.file("state");
  while (state.size() < 1190) state += "/" + std::string(150, 's');
  std::string out = session_log_child({{"APPIMAGE", dir.file("app/prog")},
                                       {"LUMENFORGE_LOG_CONSOLE", ""},
                                       {"XDG_STATE_HOME", state},
                                       {"TMPDIR", dir.file("tmp")}},
                                      true);
  EXPECT_EQ(out, "done\n");
  EXPECT_EQ(entries_in(dir.file("tmp/lumenforge")), 1) << "the log is in the temporary folder";
  EXPECT_FALSE(file_exists(dir.file("state"))) << "nothing was made of the state folder";
}

// The "logs" folder next to a program whose folder takes 1,022 characters
// (its path the longest a program has here) fits, and takes the log.
TEST(SessionLog, LogsFolderOfTheLongestProgramFolderIsTried) {
  TempDir dir;
  // Names are at most 200 characters and the last one is cut to fit: from 834, a slash and 186
  // characters give 1,021. The slash before the program's name makes 1,022, and "/logs" makes a
  // path of 1,026, below the 1,199 limit.
  std::string app = dir.path();
  while (app.size() < 1021) app += "/" + std::string(std::min<size_t>(200, 1020 - app.size()), 'a');
  ASSERT_EQ(app.size() + 1, 1022u);
  std::string out = session_log_child({{"APPIMAGE", app + "/p"},
                                       {"LUMENFORGE_LOG_CONSOLE", ""},
                                       {"XDG_STATE_HOME", dir.file("state")},
                                       {"TMPDIR", dir.file("tmp")}},
                                      true);
  EXPECT_EQ(out, "done\n");
  EXPECT_EQ(entries_in(app + "/logs"), 1) << "the log is next to the program";
  EXPECT_FALSE(file_exists(dir.file("state"))) << "no other folder was tried";
}

TEST(SessionLog, NameShapeOfPrunedLogs) {
  long pid = 0;
  EXPECT_TRUE(session_log_name_parse("session-20261221-190000-4242.log", &pid));
  EXPECT_EQ(pid, 4242);
  // Each name breaks one rule: a letter in the date, process id 0, a wrong separator, an id too
  // large for a process, another prefix, another extension.
  for (const char* bad : {"session-2026122a-190000-4242.log", "session-20261221-190000-0.log",
                          "session-20261221_190000-4242.log", "session-20261221-190000-99999999999.log",
                          "other-20261221-190000-4242.log", "session-20261221-190000-4242.txt"})
    EXPECT_FALSE(session_log_name_parse(bad, &pid)) << bad;
}

TEST(SessionLog, OpenPrunesOnlyOldLogsOfDeadProcesses) {
  TempDir dir;
  std::string folder = dir.path() + "/a/b/logs";
  // The process id comes from the name, but the age comes from the modification time set here:
  // dead_new has a date of 2020 in its name and is kept because it is 6 days old.
  auto make = [&](const std::string& name, long age) {
    std::string p = folder + "/" + name;
    write_text(p, "x");
    struct utimbuf t;
    t.actime = t.modtime = time(nullptr) - age;
    utime(p.c_str(), &t);
    return p;
  };
  char path[1400];
  int fd = session_log_open(folder.c_str(), path, sizeof path);  // creates the folders
  ASSERT_GE(fd, 0);
  close(fd);
  const long day = 86400;
  // 2147483647 is never a live process id here; our own pid is.
  std::string dead_old = make("session-20200101-000000-2147483647.log", 8 * day);
  std::string dead_new = make("session-20200102-000000-2147483647.log", 6 * day);
  std::string alive_old = make("session-20200101-000000-" + std::to_string(getpid()) + ".log", 8 * day);
  // Old and with a dead id, but its date holds a letter, so it is not recognised as a session log
  // and stays.
  std::string odd_old = make("session-2020010x-000000-2147483647.log", 8 * day);
  // The link has a name that could be pruned and leads to a file 8 days old; judging it by its
  // target's age would remove it.
  std::string link = folder + "/session-20200103-000000-2147483647.log";
  ASSERT_EQ(symlink(odd_old.c_str(), link.c_str()), 0);
  fd = session_log_open(folder.c_str(), path, sizeof path);
  if (fd >= 0) close(fd);  // -1 when still in the same second: an existing name is never reused
  EXPECT_FALSE(file_exists(dead_old));
  EXPECT_TRUE(file_exists(dead_new));
  EXPECT_TRUE(file_exists(alive_old));
  EXPECT_TRUE(file_exists(odd_old));
  EXPECT_TRUE(file_exists(link));
  // A buffer too small for the path makes the call fail instead of returning a cut-off name.
  char small[16];
  EXPECT_EQ(session_log_open(folder.c_str(), small, sizeof small), -1);
}
