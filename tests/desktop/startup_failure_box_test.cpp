// A start-up that fails after the launcher has closed says why in the fatal
// message box: the program runs as a player starts it (launcher window on a
// private X server, Play pressed by the debug script) with a sound device that
// cannot open, and the box must be on screen before the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_test_util.h"
#include "host_av/xvfb_display.h"
#include "support/child_process.h"
#include "support/rom_image.h"

#ifdef STARWARD_EXE

using namespace desktoptest;

namespace {

std::string command_output(const std::string& display, const std::string& command) {
  std::string out;
  if (FILE* p = popen(("DISPLAY=" + display + " " + command).c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The top-level dialog window named title, or "" while there is none.
std::string dialog_named(const std::string& display, const std::string& title) {
  std::istringstream tree(command_output(display, "xwininfo -root -children 2>/dev/null"));
  for (std::string line; std::getline(tree, line);) {
    size_t id_at = line.find("0x");
    if (id_at == std::string::npos || line.find("\"" + title + "\"") == std::string::npos) continue;
    std::string id = line.substr(id_at, line.find(' ', id_at) - id_at);
    std::string type = command_output(display, "xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null");
    if (type.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos) return id;
  }
  return "";
}

TEST(StartupFailureBox, AFailedSoundDeviceAfterTheLauncherIsShownInTheFatalBox) {
  // The private server's settings go to the program only: this process's
  // other tests keep their own.
  struct KeptVariable {
    const char* name;
    std::string value;
    bool set;
  } kept[] = {{"DISPLAY", "", false}, {"SDL_VIDEODRIVER", "", false}, {"WAYLAND_DISPLAY", "", false}};
  for (KeptVariable& k : kept)
    if (const char* v = getenv(k.name)) k.value = v, k.set = true;
  auto restore = [&] {
    for (const KeptVariable& k : kept)
      if (k.set)
        setenv(k.name, k.value.c_str(), 1);
      else
        unsetenv(k.name);
  };
  std::string why;
  bool server = hostav::xvfb_start(&why);
  const std::string display = server ? getenv("DISPLAY") : "";
  restore();
  ASSERT_TRUE(server) << why;
  if (access("/usr/bin/xwininfo", X_OK) != 0 || access("/usr/bin/xprop", X_OK) != 0 ||
      access("/usr/bin/xdotool", X_OK) != 0)
    GTEST_SKIP() << "xwininfo, xprop or xdotool is not installed (tools/setup-deps)";
  TempDir dir;
  // The program's own copy, so that what it keeps beside itself stays in the
  // test's folder, with the launcher's assets beside it.
  const std::string exe = dir.file("starward");
  write_text(exe, read_text(STARWARD_EXE));
  chmod(exe.c_str(), 0755);
  const std::string built = STARWARD_EXE;
  ASSERT_EQ(symlink((built.substr(0, built.rfind('/')) + "/assets").c_str(), dir.file("assets").c_str()), 0);
  const std::vector<uint8_t> rom = testsupport::idle_lorom();
  write_text(dir.file("game.sfc"), std::string(rom.begin(), rom.end()));
  const std::string log = dir.file("out.log");
  // The program's generated sources are in its build folder: it starts
  // without a preparation step, so the script's Play reaches the game.
  ASSERT_EQ(mkdir(dir.file("src").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("src/gen").c_str(), 0755), 0);
  write_text(dir.file("src/gen/dispatch_v2.cpp"), "");

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // the message box runs in a child of its own: one group to end
    if (chdir(dir.path().c_str()) != 0) _exit(97);
    child_process::bound_process(120, 8ull << 30);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIO_DRIVER", "disk", 1);
    setenv("SDL_AUDIO_DISK_OUTPUT_FILE", "no-such-folder/out.raw", 1);  // short: the log line keeps it whole
    setenv("VEZ_SCRIPT", "wait:5;play", 1);
    setenv("LUMENFORGE_BUILD_DIR", dir.path().c_str(), 1);
    setenv("LUMENFORGE_LOG_CONSOLE", "1", 1);
    unsetenv("LUMENFORGE_NO_LAUNCHER");
    // Both appending: neither stream writes over what the other wrote.
    if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stdout) || !freopen(log.c_str(), "a", stderr))
      _exit(96);
    execl(exe.c_str(), exe.c_str(), "--launcher", "--rom", "game.sfc", (char*)nullptr);
    _exit(95);
  }
  ASSERT_GT(pid, 0);
  setpgid(pid, pid);
  std::string box;
  int status = -1;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    if (box.empty()) box = dialog_named(display, "Starward Saga");
    // Return answers the box's only button; the program then goes on to its end.
    if (!box.empty()) command_output(display, "xdotool key --window " + box + " Return 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string out = read_text(log);
  EXPECT_FALSE(box.empty()) << "the program ended without showing why\n" << out;
  EXPECT_TRUE(ended) << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
  EXPECT_NE(out.find("launcher: action=0 rom="), std::string::npos) << "started from the launcher\n" << out;
  EXPECT_NE(out.find("audio device open FAILED: "), std::string::npos) << out;
  // What the box says: the device's failure and how to play without sound, in
  // the config.ini it names by its whole path.
  EXPECT_NE(out.find("FATAL: Failed to open audio device: "), std::string::npos) << out;
  EXPECT_NE(out.find("Set EnableAudio = 0 in " + dir.file("config.ini") + " to play without sound."), std::string::npos)
      << out;
}

}  // namespace

#endif
