// The program's launcher under a private X server, driven by its own debug
// script: without a ROM it opens and Quit ends with status 0; the paths it
// remembers are the working folder's and never cut.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_test_util.h"
#include "host_av/xvfb_display.h"

#ifdef STARWARD_EXE
namespace {

TEST(ProgramLauncher, WithoutARomTheLauncherOpensAndQuitEndsWithZero) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  desktoptest::TempDir dir;
  std::string log = dir.file("out.log");
  // run_headless sets the dummy video driver, which skips the launcher: name the X one.
  int status = desktoptest::run_headless(dir.path(), {STARWARD_EXE, "--config", dir.file("config.ini")}, log,
                                         {{"SDL_VIDEODRIVER", "x11"}, {"VEZ_SCRIPT", "quit"}});
  std::string out = desktoptest::read_text(log);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("launcher: opening GUI"), std::string::npos) << out;
  EXPECT_NE(out.find("launcher: action=1 rom=(none)"), std::string::npos) << out;
  EXPECT_NE(out.find("exit: player quit from the launcher"), std::string::npos) << out;
  EXPECT_EQ(out.find("You must legally own"), std::string::npos);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The program more than 1,023 characters deep: the launcher never takes a
// folder above the program's (which a cut path names) for its own, so the
// rom.cfg files waiting there are neither read nor played, and nothing is
// remembered when the script's Play is refused.
TEST(ProgramLauncher, DeepProgramFolderReadsNoRomCfgAboveIt) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  desktoptest::TempDir dir;
  const std::string game = dir.file("game.sfc");
  desktoptest::write_text(game, desktoptest::read_text(std::string(STARWARD_TEST_ROM_DIR) + "/periphery_minimal.sfc"));
  const std::string deep = desktoptest::deep_folder(dir.path(), 1120);
  for (std::string up = deep.substr(0, deep.rfind('/')); up.size() > dir.path().size(); up = up.substr(0, up.rfind('/')))
    desktoptest::write_text(up + "/rom.cfg", game + "\n");
  const std::string exe = desktoptest::program_copy(deep);
  ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
  std::string log = dir.file("out.log");
  int status = desktoptest::run_headless(dir.file("work"), {exe, "--exit-at-frame", "2"}, log,
                                         {{"SDL_VIDEODRIVER", "x11"}, {"VEZ_SCRIPT", "play"}});
  std::string out = desktoptest::read_text(log);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(has(out, "launcher: opening GUI")) << out;
  EXPECT_FALSE(has(out, "launcher: action=0")) << out;
  EXPECT_FALSE(desktoptest::file_exists(dir.file("work/rom.cfg"))) << desktoptest::read_text(dir.file("work/rom.cfg"));
}

// A ROM whose name holds a line break, chosen in the launcher, is remembered
// as any path is: its text and a line end (it reads back as its first line,
// which names no file here, so the next start remembers nothing).
TEST(ProgramLauncher, RomPathWithALineBreakIsWrittenAsItIs) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  desktoptest::TempDir dir;
  const std::string exe = desktoptest::program_copy(dir.path());
  // The folder holds a project (the generator and its configuration), so the
  // launcher offers the preparation that the dropped file starts.
  for (const char* sub : {"lumenforge", "recomp"}) ASSERT_EQ(mkdir(dir.file(sub).c_str(), 0755), 0);
  desktoptest::write_text(dir.file("lumenforge/lumenforge_cli.py"), "");
  desktoptest::write_text(dir.file("recomp/bank00.cfg"), "");
  const std::string odd = dir.file("title\ncopy.sfc");
  desktoptest::write_text(odd, desktoptest::read_text(std::string(STARWARD_TEST_ROM_DIR) + "/periphery_minimal.sfc"));
  std::string log = dir.file("out.log");
  int status = desktoptest::run_headless(dir.path(), {exe}, log,
                                         {{"SDL_VIDEODRIVER", "x11"}, {"VEZ_SCRIPT", "media:" + odd + ";wait-ready;quit"}});
  std::string out = desktoptest::read_text(log);
  EXPECT_EQ(status, 0) << out;
  EXPECT_FALSE(has(out, "line break")) << out;
  EXPECT_EQ(desktoptest::read_text(dir.file("rom.cfg")), odd + "\n");
}

}  // namespace
#endif

#ifdef STARWARD_EXE
namespace {

// Runs args[0] headless in cwd with its standard output in out and its
// standard error in err.
int run_split(const std::string& cwd, const std::vector<std::string>& args, const std::string& out,
              const std::string& err, const std::vector<std::pair<std::string, std::string>>& env) {
  return desktoptest::run_headless_child(
      cwd,
      [&] {
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) return 96;
        return desktoptest::exec_args(args);
      },
      env);
}

// The pad gesture self-test through the program, in a window: Select+R opens
// the browser and Select+R3 the filmstrip from the self-test pad, from the
// frame its setting names in any base; without the rewind gesture the run
// fails with status 4. Its lines, the pad's own among them, are diagnostics:
// they go to standard error, never into the program's standard output.
// Headless capture starts SDL's video part alone: the pad drives no gamepad
// there, and the self-test fails with status 4.
TEST(ProgramPadSelftest, GesturesOpenAndCloseBothMenusElseStatusFour) {
  const std::string rom = std::string(STARWARD_TEST_ROM_DIR) + "/periphery_minimal.sfc";
  struct Case {
    const char* config;
    bool capture;
    int status;
    const char* line;
    const char* pad;  // the setting: frame 30
  } cases[] = {
      {"", false, 0, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n", "0x1e"},
      {"[Controller]\nRewindGesture = none\n", false, 4,
       "[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture\n", "036"},
      {"", true, 4, "[overlay_selftest_pad] FAIL: the save-state browser never opened from the pad gesture\n", "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << (c.capture ? " headless capture" : " window"));
    desktoptest::TempDir dir;
    desktoptest::write_text(dir.file("c.ini"), std::string(c.capture ? desktoptest::kSoftwarePresenter : "") + c.config);
    std::vector<std::string> args = {STARWARD_EXE, "--no-launcher", "--config", dir.file("c.ini")};
    if (c.capture) args.insert(args.end(), {"--capture-out", dir.file("cap"), "--capture-size", "64x56"});
    args.push_back(rom);
    int status = run_split(dir.path(), args, dir.file("out.log"), dir.file("err.log"),
                           {{"LUMENFORGE_OVERLAY_SELFTEST_PAD", c.pad}, {"LUMENFORGE_RUN_FRAMES", "200"}});
    std::string out = desktoptest::read_text(dir.file("out.log"));
    std::string err = desktoptest::read_text(dir.file("err.log"));
    EXPECT_EQ(status, c.status) << err;
    EXPECT_NE(err.find("[overlay_selftest_pad] virtual gamepad attached\n"), std::string::npos) << err;
    EXPECT_FALSE(has(out, "virtual gamepad")) << out;
    EXPECT_NE(err.find("[overlay_selftest_pad] frame 30: holding Select+R on the pad\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[overlay_selftest_pad] frame 90: holding Select+R3 on the pad\n"), std::string::npos) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_FALSE(has(out, "holding Select+R")) << out;
    EXPECT_FALSE(has(out, c.line)) << out;
  }
}

}  // namespace
#endif
