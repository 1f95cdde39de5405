// The program without a ROM opens the launcher, under a private X server; the
// launcher's own debug script answers Quit and the program ends with status 0.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
#endif

#ifdef STARWARD_EXE
namespace {

// The pad gesture self-test through the program: Select+R opens the browser
// and Select+R3 the filmstrip from the self-test pad; without the rewind
// gesture the run fails with status 4.
TEST(ProgramPadSelftest, GesturesOpenAndCloseBothMenusElseStatusFour) {
  const std::string rom = std::string(STARWARD_TEST_ROM_DIR) + "/periphery_minimal.sfc";
  struct Case {
    const char* config;
    int status;
    const char* line;
  } cases[] = {
      {"", 0, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"},
      {"[Controller]\nRewindGesture = none\n", 4, "[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    desktoptest::TempDir dir;
    desktoptest::write_text(dir.file("c.ini"), c.config);
    std::string log = dir.file("out.log");
    int status = desktoptest::run_headless(dir.path(), {STARWARD_EXE, "--no-launcher", "--config", dir.file("c.ini"), rom},
                                           log, {{"LUMENFORGE_OVERLAY_SELFTEST_PAD", "30"}, {"LUMENFORGE_RUN_FRAMES", "200"}});
    std::string out = desktoptest::read_text(log);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_NE(out.find("[overlay_selftest_pad] frame 30: holding Select+R on the pad\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
}

}  // namespace
#endif
