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
