// Command line parsing, usage text, executable paths and working-directory anchoring.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "lumenforge/base/file_system_ops.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/desktop/config/default_config.h"

using namespace desktoptest;

namespace {
// Stands in for main's arguments. store owns the text, ptrs points into it and argv points at
// ptrs, so a copy would still refer to the first object; the tests pass it by reference for that
// reason. The parser gets the addresses of argc and argv and leaves in them what it did not use.
struct Argv {
  std::vector<std::string> store;
  std::vector<char*> ptrs;
  int argc = 0;
  char** argv = nullptr;
  explicit Argv(std::vector<std::string> args) : store(std::move(args)) {
    for (auto& s : store) ptrs.push_back(s.data());
    // C promises a null pointer at argv[argc], and argc does not count it.
    ptrs.push_back(nullptr);
    argc = (int)store.size();
    argv = ptrs.data();
  }
  // Read after a parse, this gives the arguments the parser left behind, not those the object was
  // built from.
  std::vector<std::string> rest() const {
    std::vector<std::string> r;
    for (int i = 0; i < argc; i++) r.push_back(argv[i]);
    return r;
  }
};

// Standard error is captured even when the caller does not ask for it, which keeps usage texts out
// of the test log. Paths in o may point into o itself, so the record has to outlive any use of
// them.
bool parse(Argv& a, CommandLineOptions* o, std::string* err = nullptr) {
  testing::internal::CaptureStderr();
  bool ok = parse_command_line(&a.argc, &a.argv, o);
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return ok;
}

// The options part of the help, compared character by character, so a change to the printed text,
// even in its spacing, has to be made here too. The usage line before it and the extra text after
// it come from the arguments to print_usage.
const char kUsageBody[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --capture-out <dir>   headless: write presented frames (PNG) here.\n"
    "  --capture-size WxH    drawable size a window would have (default native).\n"
    "  --capture-from/--capture-to N, --capture-every K   frame range.\n"
    "  --capture-wav <file>  headless: mixed audio (16-bit stereo).\n"
    "  --input-script <file> frame-indexed input: '<frame> [P:]BUTTONS'.\n"
    "  --exit-at-frame N     stop after N simulated frames.\n"
    "  --load-state <path>   load this save state before the first frame (kept).\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";
}  // namespace

TEST(CommandLine, UsageTextIsExact) {
  testing::internal::CaptureStderr();
  print_usage("starward", "\nextra\n");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, std::string("usage: starward [options] [<rom>]\n\n") + kUsageBody + "\nextra\n");
  testing::internal::CaptureStderr();
  print_usage(nullptr, nullptr);
  out = testing::internal::GetCapturedStderr();
  // rfind with position 0 only tests whether the text starts this way, so the rest is not compared
  // again. Without a program name "<game>" takes its place.
  EXPECT_EQ(out.rfind("usage: <game> [options] [<rom>]\n\n", 0), 0u);
}

TEST(CommandLine, DefaultsAndFlags) {
  Argv a({"prog", "--paused", "--no-launcher", "--expose-coverage-mod", "--coverage-capture=off"});
  CommandLineOptions o;
  ASSERT_TRUE(parse(a, &o));
  EXPECT_EQ(o.paused, 1);
  EXPECT_EQ(o.no_launcher, 1);
  EXPECT_EQ(o.launcher, 0);
  EXPECT_EQ(o.expose_coverage_mod, 1);
  EXPECT_EQ(o.coverage_capture, 0);
  EXPECT_EQ(o.capture_from, -1);
  EXPECT_EQ(o.capture_to, -1);
  EXPECT_EQ(o.exit_at_frame, -1);
  EXPECT_EQ(o.capture_every, 1);
  EXPECT_EQ(o.rom_path, nullptr);
  // Recognised flags are removed from the arguments; only the program name remains.
  EXPECT_EQ(a.rest(), std::vector<std::string>{"prog"});
}

// The parse hands the run's coverage settings to the coverage capture.
TEST(CommandLine, CoverageSettingsReachTheCaptureAtTheParse) {
  for (const char* flag : {"--coverage-capture=on", "--coverage-capture=off"}) {
    Argv a({"prog", flag});
    CommandLineOptions o;
    ASSERT_TRUE(parse(a, &o));
    // Only "on" may enable the capture. Running "off" second also shows that a parse undoes what
    // an earlier one had set.
    EXPECT_EQ(tier2_capture_enabled(), o.coverage_capture == 1) << flag;
  }
  // The setting outlives the record it came from, so it is reset here for tests that run later in
  // the same process.
  tier2_set_launch_options(false, -1, -1);
}

TEST(CommandLine, ValuesAndAbsolutePaths) {
  Argv a({"prog", "--capture-out", "/abs/out", "--capture-size", "640x480", "--capture-from", "10",
          "--capture-to", "20", "--capture-every", "3", "--exit-at-frame", "99", "--config", "rel.ini",
          "game.sfc"});
  CommandLineOptions o;
  ASSERT_TRUE(parse(a, &o));
  EXPECT_STREQ(o.capture_out_dir, "/abs/out");
  EXPECT_EQ(o.capture_width, 640);
  EXPECT_EQ(o.capture_height, 480);
  EXPECT_EQ(o.capture_from, 10);
  EXPECT_EQ(o.capture_to, 20);
  EXPECT_EQ(o.capture_every, 3);
  EXPECT_EQ(o.exit_at_frame, 99);
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A relative path is joined to the working folder at the parse, so it still names the same file
  // after anchor_working_directory has moved elsewhere. /abs/out above is already absolute and
  // stays as typed.
  EXPECT_EQ(std::string(o.config_path), std::string(cwd) + "/rel.ini");
  EXPECT_EQ(std::string(o.rom_path), std::string(cwd) + "/game.sfc");
  // This compares addresses, not text: rom_path is the record's first path buffer, so the path
  // lives only as long as that buffer does.
  EXPECT_EQ(o.rom_path, o.path_buffers[0]);
}

TEST(CommandLine, RomFlagOverridesPositional) {
  {
    Argv a({"prog", "--rom", "/x/a.sfc", "/x/b.sfc"});
    CommandLineOptions o;
    std::string err;
    ASSERT_TRUE(parse(a, &o, &err));
    EXPECT_STREQ(o.rom_path, "/x/a.sfc");
    // The flag wins even though the positional ROM comes after it, and the user is told which path
    // was dropped.
    EXPECT_EQ(err, "note: --rom /x/a.sfc overrides the positional ROM /x/b.sfc\n");
  }
  {
    Argv a({"prog", "/x/a.sfc", "--rom", "/x/a.sfc"});
    CommandLineOptions o;
    std::string err;
    ASSERT_TRUE(parse(a, &o, &err));
    // With the same path given twice nothing is overridden, so nothing is printed.
    EXPECT_EQ(err, "");
  }
}

// A size outside the rule is refused with the rule it keeps.
// --capture-size reads "%dx%d": blanks before a number and text after the
// height are let through; each number is 16..16384.
TEST(CommandLine, CaptureSizeBounds) {
  // Refused rows leave w and h at zero, and those are not read. 15 and 20000 lie just outside and
  // well outside the range, while 16 and 16384 are its two ends. 4294967360 is 2^32 + 64: cut to
  // 32 bits it would pass as a valid 64.
  struct Case {
    const char* value;
    bool ok;
    int w, h;
  } cases[] = {{"15x200", false},         {"20000x100", false}, {"640", false},           {"16x16", true, 16, 16},
               {"16384x16384", true, 16384, 16384}, {"axb", false}, {"64x56junk", true, 64, 56}, {"64x", false},
               {" 64x 56", true, 64, 56}, {"4294967360x64", false}};
  for (const Case& c : cases) {
    Argv a({"prog", "--capture-size", c.value});
    CommandLineOptions o;
    std::string err;
    EXPECT_EQ(parse(a, &o, &err), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(o.capture_width, c.w) << c.value;
      EXPECT_EQ(o.capture_height, c.h) << c.value;
    } else {
      // The whole of standard error is compared, so this refusal prints its one line and no usage
      // text.
      EXPECT_EQ(err, std::string("--capture-size expects WxH, got '") + c.value + "'\n");
    }
  }
}

TEST(CommandLine, CaptureEveryNonPositiveIsOne) {
  for (const char* v : {"0", "-3"}) {
    Argv a({"prog", "--capture-every", v});
    CommandLineOptions o;
    ASSERT_TRUE(parse(a, &o));
    // A step below 1 selects no sensible frames, so zero and negative values both become 1, the
    // default.
    EXPECT_EQ(o.capture_every, 1) << v;
  }
}

// The frame options read a decimal number and ignore text after its digits
// (a sign is the number's; past 64 bits it stays at the largest). A frame
// limit without digits is refused with the usage text (the start-up then ends
// with status 2): taken as 0 it would silently never end a headless capture.
// A negative capture bound is no bound.
TEST(CommandLine, NumericOptionsTakeWholeNumbersInRange) {
  // The large values tell clamping from wrapping: 4294967297 is 2^32 + 1 and would turn into a
  // step of 1 if cut to 32 bits, but the largest int is expected. "1e3" gives 1 because reading
  // stops at the e. Text without digits is refused for --exit-at-frame alone; --capture-to takes
  // it as 0, and --capture-every then raises that 0 to 1.
  struct Case {
    const char* option;
    const char* value;
    bool ok;
    int64_t got;
  } cases[] = {
      {"--exit-at-frame", "120", true, 120},
      {"--exit-at-frame", "9223372036854775807", true, INT64_MAX},
      {"--exit-at-frame", "99999999999999999999", true, INT64_MAX},
      {"--exit-at-frame", "12abc", true, 12},
      {"--exit-at-frame", " 5", true, 5},
      {"--exit-at-frame", "abc", false, 0},
      {"--exit-at-frame", "-5", true, -5},
      {"--exit-at-frame", "0", true, 0},
      {"--exit-at-frame", "-1x", true, -1},
      {"--exit-at-frame", "", false, 0},
      {"--exit-at-frame", "-", false, 0},
      {"--capture-from", "0", true, 0},
      {"--capture-from", "-1", true, -1},
      {"--capture-from", "1e3", true, 1},
      {"--capture-to", "20x", true, 20},
      {"--capture-to", "abc", true, 0},
      {"--capture-every", "-3", true, 1},
      {"--capture-every", "7", true, 7},
      {"--capture-every", "4294967297", true, INT32_MAX},
      {"--capture-every", "x", true, 1},
  };
  for (const Case& c : cases) {
    Argv a({"prog", c.option, c.value});
    CommandLineOptions o;
    std::string err;
    // This assert is fatal because the checks below it depend on whether the parse was accepted.
    ASSERT_EQ(parse(a, &o, &err), c.ok) << c.option << " '" << c.value << "'\n" << err;
    const std::string label = std::string(c.option) + " '" + c.value + "'";
    if (!c.ok) {
      // A find result of 0 means the message starts with the option's name; the text between the
      // two checked parts is left open.
      EXPECT_EQ(err.find(std::string(c.option) + " expects a number, "), 0u) << label << err;
      EXPECT_NE(err.find(std::string("got '") + c.value + "'\n\nusage: prog [options] [<rom>]"), std::string::npos)
          << label << err;
      // After a refusal the record's values mean nothing, so they are not compared.
      continue;
    }
    // Fields of different widths are brought to int64_t, so one comparison serves all four
    // options. The last branch stands for --capture-every, the one option left.
    const int64_t v = !strcmp(c.option, "--exit-at-frame") ? o.exit_at_frame
                      : !strcmp(c.option, "--capture-from") ? o.capture_from
                      : !strcmp(c.option, "--capture-to")   ? o.capture_to
                                                            : o.capture_every;
    EXPECT_EQ(v, c.got) << label;
  }
}

// Covers an option at the end of the line with no value, an empty value, a value outside the
// allowed words and two flags that exclude each other. Just the first line of the output is
// matched exactly.
TEST(CommandLine, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"prog", "--coverage-capture=ON"}, "--coverage-capture requires on or off"},
      {{"prog", "--rom"}, "--rom requires a path"},
      {{"prog", "--framedump", "", "a.sfc"}, "--framedump requires a path"},  // an empty folder: no files at the root
      {{"prog", "--capture-out"}, "--capture-out requires a value"},
      {{"prog", "--launcher", "--no-launcher"}, "--launcher and --no-launcher are mutually exclusive"},
  };
  for (auto& c : cases) {
    Argv a(c.args);
    CommandLineOptions o;
    std::string err;
    EXPECT_FALSE(parse(a, &o, &err)) << c.first_line;
    EXPECT_EQ(err.substr(0, err.find('\n')), c.first_line);
    // The other cases must show the usage text as well; the coverage one is not held to that.
    if (c.first_line != "--coverage-capture requires on or off") {
      EXPECT_NE(err.find("usage: prog [options] [<rom>]"), std::string::npos) << c.first_line;
    }
  }
}

// The same two launcher flags fail in the test above. Here -h comes last and still wins, so the
// conflict can only be judged once all arguments have been read. The caller has to look at help
// before acting on the other fields.
TEST(CommandLine, HelpWinsOverConflicts) {
  Argv a({"prog", "--launcher", "--no-launcher", "-h"});
  CommandLineOptions o;
  ASSERT_TRUE(parse(a, &o));
  EXPECT_EQ(o.help, 1);
}

TEST(CommandLine, LeftoversAndUnknownOptions) {
  Argv a({"prog", "a.sfc", "b.sfc", "", "-x", "--bogus"});
  CommandLineOptions o;
  ASSERT_TRUE(parse(a, &o));
  // The first plain argument becomes the ROM and is removed. A second one, an empty one and
  // unknown options keep their order and stay for the caller to judge.
  EXPECT_EQ(a.rest(), (std::vector<std::string>{"prog", "b.sfc", "", "-x", "--bogus"}));
  // The shortened list must still end in a null pointer, since code that walks argv may rely on
  // it.
  EXPECT_EQ(a.argv[a.argc], nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reject_unknown_options(a.argc, a.argv, nullptr, nullptr));
  std::string err = testing::internal::GetCapturedStderr();
  // Only the first unknown option is named, although --bogus follows. The plain name and the empty
  // argument before it are passed over.
  EXPECT_EQ(err.rfind("unknown option: -x\n\nusage: prog", 0), 0u);
  // A lone "-" does not count as an option.
  Argv b({"prog", "b.sfc", "-"});
  EXPECT_TRUE(reject_unknown_options(b.argc, b.argv, nullptr, nullptr));
}

TEST(CommandLine, PathMakeAbsolute) {
  char out[64];
  EXPECT_FALSE(path_make_absolute("", out, sizeof out));
  EXPECT_FALSE(path_make_absolute(nullptr, out, sizeof out));
  // An absolute path comes back as it is; ".." is not resolved.
  EXPECT_TRUE(path_make_absolute("/a/../b", out, sizeof out));
  EXPECT_STREQ(out, "/a/../b");
  std::string longp(100, 'x');
  // A result that does not fit is refused and not cut short, as a shortened path could name
  // another file.
  EXPECT_FALSE(path_make_absolute(longp.c_str(), out, sizeof out));
  // A working folder longer than 1,023 characters joins nothing, even where
  // the caller's buffer would hold the result.
  TempDir dir;
  std::string deep = dir.path();
  // Each round adds 201 characters, so the loop ends between 1,101 and 1,301. The folder is built
  // from parts of 200 characters because common file systems limit a single name to 255 bytes.
  while (deep.size() <= 1100) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep;
  }
  // Declared after dir, so it is destroyed first, and the working folder is left before the
  // temporary one goes.
  ScopedChdir in(deep);
  // The longest result would be 1,301 characters plus the 10 of "/bin/cmake", which fits in 1,400.
  // A refusal here therefore comes from the length of the working folder and not from this buffer.
  char big[1400];
  EXPECT_FALSE(path_make_absolute("bin/cmake", big, sizeof big));
  EXPECT_FALSE(path_make_absolute("bin/cmake", out, sizeof out));
}

TEST(CommandLine, ExecutablePaths) {
  // APPIMAGE takes precedence over the executable path when the program's folder is worked out, so
  // a value from the environment would spoil the first checks.
  unsetenv("APPIMAGE");
  app_set_executable_path_override("/opt/game/bin/Starward.EXE");
  char buf[256];
  app_executable_dir(buf, sizeof buf);
  // The folder keeps its closing slash, so a file name can be appended directly.
  EXPECT_STREQ(buf, "/opt/game/bin/");
  ASSERT_TRUE(app_executable_stem(buf, sizeof buf));
  EXPECT_STREQ(buf, "Starward");
  ASSERT_TRUE(path_next_to_app("rom.cfg", buf, sizeof buf));
  EXPECT_STREQ(buf, "/opt/game/bin/rom.cfg");
  setenv("APPIMAGE", "/apps/Game.AppImage", 1);
  app_executable_dir(buf, sizeof buf);
  // The override is still set, yet the folder is now the one that holds the AppImage, since the
  // file that runs inside an AppImage sits in a read-only mount.
  EXPECT_STREQ(buf, "/apps/");
  ASSERT_TRUE(path_next_to_exe_file("x", buf, sizeof buf));  // never the AppImage
  EXPECT_STREQ(buf, "/opt/game/bin/x");
  unsetenv("APPIMAGE");
  // An executable path that cannot be had: the "./" fallback, and nothing next to it.
  app_set_executable_path_override("");
  app_executable_dir(buf, sizeof buf);
  EXPECT_STREQ(buf, "./");
  // "./" is a usable folder but not a known one, so nothing is reported as being next to the
  // program.
  EXPECT_FALSE(path_next_to_app("rom.cfg", buf, sizeof buf));
  // Null removes the override, which otherwise stays in force for the whole process; an empty text
  // would mean an unknown path instead.
  app_set_executable_path_override(nullptr);
}

namespace {
// A failed getcwd gives an empty text, so a comparison fails in the ordinary way; building a
// string from a null pointer would be undefined.
std::string cwd_now() {
  char b[4096];
  return getcwd(b, sizeof b) ? b : "";
}
}  // namespace

TEST(CommandLine, AnchorsToWritableExecutableDirectory) {
  // Two separate folders, so that a move from work to exe can be seen.
  TempDir exe, work;
  app_set_executable_path_override((exe.path() + "/starward").c_str());
  ScopedChdir in(work.path());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(anchor_working_directory("prog"));
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  // getcwd reports the path with links resolved, so this equality needs a temporary path that has
  // no link in it.
  EXPECT_EQ(cwd_now(), exe.path());
  EXPECT_NE(err.find("[Launcher] Config/saves anchored to '" + exe.path() + "/'."), std::string::npos);
  // The default text was written (and said so on standard output), and no
  // probe file is left behind.
  EXPECT_EQ(read_text(exe.file("config.ini")), builtin_default_config_text());
  EXPECT_EQ(out, "[config.ini] Generated config.ini in the anchored directory\n");
  // grep ends with a non-zero status when no line matches, and system returns the status of the
  // last command in the pipe. Non-zero therefore means that no name containing "probe" was found.
  std::string ls = "ls -a '" + exe.path() + "' | grep -c probe > /dev/null";
  EXPECT_NE(system(ls.c_str()), 0);
  app_set_executable_path_override(nullptr);
}

// On a drive without hard links (FAT, exFAT, many FUSE mounts) the anchored
// folder still gets its default config.ini.
TEST(CommandLine, AnchoredDefaultConfigNeedsNoHardLink) {
  TempDir exe, work;
  app_set_executable_path_override((exe.path() + "/starward").c_str());
  ScopedChdir in(work.path());
  FileSystemOps no_link = {};
  // The comma sets errno first and then returns -1, which is how a real link call reports failure.
  // A lambda without captures converts to the plain function pointer that the field needs.
  no_link.link = [](void*, const char*, const char*) { return errno = EPERM, -1; };
  file_system_set_ops(&no_link);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(anchor_working_directory("prog"));
  testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  // The replacement is taken out as soon as the call under test is over, so neither the checks
  // below nor later tests run with failing links.
  file_system_set_ops(nullptr);
  EXPECT_EQ(cwd_now(), exe.path());
  EXPECT_EQ(out, "[config.ini] Generated config.ini in the anchored directory\n");
  EXPECT_EQ(read_text(exe.file("config.ini")), builtin_default_config_text());
  app_set_executable_path_override(nullptr);
}

// When step 1 declines, config.ini is looked for in the working directory,
// its parent and its grandparent: with no program folder, and with one that
// cannot be written (/proc takes no new file, even from root).
TEST(CommandLine, DeclinedAnchorLooksUpTwoLevels) {
  // An empty exe means no program folder is known, and then just the search message is expected.
  // For /proc the folder is known but the write fails, and the notice about that must appear as
  // well.
  struct Case {
    const char* exe;
    const char* message;
  } cases[] = {{"", "Found config.ini in "},
               {"/proc/starward",
                "[Launcher] Executable directory '/proc/' is not writable; config and saves stay in the current "
                "directory.\n"}};
  for (const Case& c : cases) {
    app_set_executable_path_override(c.exe);
    TempDir top;
    // With the working folder at a/b the search tries b, a and then top, so the config.ini in top
    // lies at the last place that is looked at.
    const std::string b = top.file("a/b");
    ASSERT_EQ(mkdir(top.file("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    write_text(top.file("config.ini"), "[General]\n");
    {
      ScopedChdir in(b);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      EXPECT_FALSE(anchor_working_directory("prog"));
      // The two streams are joined because the test cares that a message appears, not where.
      std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
      // False only says that the program's folder was not used. The working folder has still
      // moved, up to where config.ini was found.
      EXPECT_EQ(cwd_now(), top.path()) << c.exe;
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
      EXPECT_NE(out.find("Found config.ini in " + top.path() + "\n"), std::string::npos) << out;
      EXPECT_EQ(read_text(top.file("config.ini")), "[General]\n");  // not regenerated
      // A find higher up must not leave a second file in the folder the search started from.
      EXPECT_FALSE(file_exists(b + "/config.ini")) << c.exe;
    }
    // Three levels up is too far: a new config.ini appears in the working directory.
    const std::string d = b + "/c";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    {
      ScopedChdir in(d);
      testing::internal::CaptureStderr();
      // The return value is ignored here; what counts is where the process ends up and which file
      // it made.
      anchor_working_directory("prog");
      testing::internal::GetCapturedStderr();
      // With nothing found the working folder stays where it was, and the default text is written
      // there.
      EXPECT_EQ(cwd_now(), d);
      EXPECT_EQ(read_text(d + "/config.ini"), builtin_default_config_text());
    }
    // Cleared on each round, so the path of one case cannot reach the next case or another test.
    app_set_executable_path_override(nullptr);
  }
}
