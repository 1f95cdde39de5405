// Restarting: a stub program records the arguments and environment it gets
// from relaunch_self and from relaunch_after_rebuild.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fake_tools.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/launcher/launcher_startup.h"
#include "lumenforge/desktop/rebuild/rebuild_paths.h"
#include "lumenforge/desktop/rebuild/relaunch.h"
#include "lumenforge/desktop/rebuild/toolchain_pack.h"
#include "saves_support.h"

namespace {

using faketools::FakeTools;
using faketools::read_file;

// Waits for the n-th run of the stub (it runs detached).
bool wait_runs(const FakeTools& tools, const char* name, int n) {
  for (int i = 0; i < 200; i++) {
    if (tools.runs(name) >= n && !read_file(tools.root() + "/log/" + name + "." + std::to_string(n - 1) + ".env").empty())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

class Relaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    tools.add("starward");
    tools.add("appimage");
    app_set_executable_path_override((tools.bin() + "/starward").c_str());
    unsetenv("APPIMAGE");
  }
  void TearDown() override {
    app_set_executable_path_override(nullptr);
    unsetenv("APPIMAGE");
  }
  FakeTools tools;
};

TEST_F(Relaunch, SelfWithUpTo32ArgumentsAndTheStartEnvironment) {
  std::vector<std::string> args;
  for (int i = 0; i < 33; i++) args.push_back("arg " + std::to_string(i));
  std::vector<const char*> ptrs;
  for (const std::string& a : args) ptrs.push_back(a.c_str());

  savetest::StderrCapture err;
  EXPECT_FALSE(relaunch_self(33, ptrs.data()));
  EXPECT_EQ(err.text(), "");  // refused without a message
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(tools.runs("starward"), 0);

  ASSERT_TRUE(relaunch_self(32, ptrs.data()));
  ASSERT_TRUE(wait_runs(tools, "starward", 1));
  std::vector<std::string> got = tools.argv("starward");
  EXPECT_EQ(got, std::vector<std::string>(args.begin(), args.begin() + 32));
  EXPECT_EQ(tools.env("starward", "PATH"), std::string(getenv("PATH")));

  // A pack the rebuild activated stays active: the restarted program inherits it.
  const std::string path_before = getenv("PATH") ? getenv("PATH") : "";
  const char* dir_before = getenv("KILNKIT_TOOLCHAIN_DIR");
  const std::string kit_before = dir_before ? dir_before : "";
  unsetenv("KILNKIT_TOOLCHAIN_DIR");
  std::string pack = tools.root() + "/pack";
  make_dirs((pack + "/bin").c_str());
  faketools::write_file(pack + "/bin/cmake", "");
  setenv("KILNKIT_TOOLCHAIN_CACHE", pack.c_str(), 1);
  toolchain_pack_locate();
  ASSERT_EQ(std::string(toolchain_state().pack.dir), pack);
  ASSERT_TRUE(relaunch_self(1, ptrs.data()));
  ASSERT_TRUE(wait_runs(tools, "starward", 2));
  EXPECT_EQ(tools.env("starward", "PATH", 1), pack + "/bin:" + path_before);
  EXPECT_EQ(tools.env("starward", "KILNKIT_TOOLCHAIN_DIR", 1), pack);
  unsetenv("KILNKIT_TOOLCHAIN_CACHE");
  setenv("PATH", path_before.c_str(), 1);
  if (dir_before)
    setenv("KILNKIT_TOOLCHAIN_DIR", kit_before.c_str(), 1);
  else
    unsetenv("KILNKIT_TOOLCHAIN_DIR");
  toolchain_state() = ToolchainState{};

  // APPIMAGE is followed: the AppImage file runs, and names a failure.
  setenv("APPIMAGE", (tools.bin() + "/appimage").c_str(), 1);
  const char* one[] = {"--launcher"};
  ASSERT_TRUE(relaunch_self(1, one));
  ASSERT_TRUE(wait_runs(tools, "appimage", 1));
  EXPECT_EQ(tools.argv("appimage"), (std::vector<std::string>{"--launcher"}));
  EXPECT_EQ(tools.runs("starward"), 2);
  std::string missing = tools.root() + "/gone.AppImage";
  setenv("APPIMAGE", missing.c_str(), 1);
  savetest::StderrCapture err2;
  EXPECT_FALSE(relaunch_self(1, one));
  EXPECT_NE(err2.text().find("[relaunch] posix_spawn(" + missing + ") failed: "), std::string::npos);
}

// In a child process: relaunch_after_rebuild replaces it with the stub.
int run_after_rebuild(const std::string& dir, const char* program, const char* rom) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(90);
    static std::string rebuilt;
    rebuilt = program ? program : "";
    LauncherRunOps ops = {nullptr, nullptr, nullptr, [](void*, char* out, size_t size) {
                            snprintf(out, size, "%s", rebuilt.c_str());
                            return !rebuilt.empty();
                          }};
    ops.run = [](void*, const char*, LauncherSettings*, const LauncherHostConfig*, const char*, const char*, char*,
                 size_t) { return 0; };
    launcher_set_run_ops(&ops);
    if (!freopen((dir + "/stderr.txt").c_str(), "w", stderr)) _exit(91);
    relaunch_after_rebuild(rom);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Relaunch, AfterRebuildWritesRomCfgThenExecsWithLauncher) {
  std::string dir = tools.root();
  app_set_executable_path_override((dir + "/exe-starward").c_str());  // the running program's folder
  std::string stub = tools.bin() + "/starward";
  // The rebuilt program finds the ROM in the rom.cfg beside itself.
  const std::string cfg = tools.bin() + "/rom.cfg";
  EXPECT_EQ(run_after_rebuild(dir, stub.c_str(), "/roms/game.sfc"), 0);
  ASSERT_EQ(tools.runs("starward"), 1);
  EXPECT_EQ(tools.argv("starward"), (std::vector<std::string>{"--launcher"}));
  EXPECT_EQ(read_file(cfg), "/roms/game.sfc\n");
  EXPECT_EQ(access((dir + "/rom.cfg").c_str(), F_OK), -1);
  // The hand-over runs no exit handler and writes no report of its own: the
  // report is written when a program ends or crashes.
  EXPECT_EQ(access((dir + "/last_run_report.json").c_str(), F_OK), -1);
  EXPECT_NE(read_file(dir + "/stderr.txt").find("lumenforge-codegen: relaunching " + stub + "\n"),
            std::string::npos);
  // The environment passes as the program had it: no pack PATH, no pack folder.
  EXPECT_EQ(tools.env("starward", "PATH"), std::string(getenv("PATH")));
  EXPECT_EQ(tools.env("starward", "KILNKIT_TOOLCHAIN_DIR"),
            getenv("KILNKIT_TOOLCHAIN_DIR") ? getenv("KILNKIT_TOOLCHAIN_DIR") : "");

  // An empty ROM path leaves rom.cfg as it is.
  faketools::write_file(cfg, "/roms/old.sfc\n");
  EXPECT_EQ(run_after_rebuild(dir, stub.c_str(), ""), 0);
  EXPECT_EQ(read_file(cfg), "/roms/old.sfc\n");

  // rom.cfg is written as an open for writing writes it: a link of the
  // user's at its name is written through and stays a link.
  unlink(cfg.c_str());
  faketools::write_file(dir + "/kept.cfg", "/roms/old.sfc\n");
  ASSERT_EQ(symlink((dir + "/kept.cfg").c_str(), cfg.c_str()), 0);
  EXPECT_EQ(run_after_rebuild(dir, stub.c_str(), "/roms/linked.sfc"), 0);
  EXPECT_EQ(read_file(dir + "/kept.cfg"), "/roms/linked.sfc\n");
  struct stat st;
  ASSERT_EQ(lstat(cfg.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Under an AppImage the rebuilt program inherits APPIMAGE and reads the
  // rom.cfg beside the AppImage: it is written there.
  const std::string appimage = dir + "/appdir/Starward.AppImage";
  ASSERT_EQ(mkdir((dir + "/appdir").c_str(), 0755), 0);
  setenv("APPIMAGE", appimage.c_str(), 1);
  EXPECT_EQ(run_after_rebuild(dir, stub.c_str(), "/roms/app.sfc"), 0);
  unsetenv("APPIMAGE");
  EXPECT_EQ(read_file(dir + "/appdir/rom.cfg"), "/roms/app.sfc\n");
  EXPECT_EQ(read_file(dir + "/kept.cfg"), "/roms/linked.sfc\n");

}

// No rebuilt program, or one that cannot run: the reason on standard error
// and status 1, nothing else.
TEST_F(Relaunch, AFailedHandOverSaysWhyAndEndsWithStatus1) {
  std::string dir = tools.root();
  app_set_executable_path_override((dir + "/exe-starward").c_str());
  EXPECT_EQ(run_after_rebuild(dir, nullptr, "/roms/game.sfc"), 1);
  EXPECT_EQ(read_file(dir + "/stderr.txt"), "lumenforge-codegen: relaunch requested but no path\n");
  EXPECT_EQ(run_after_rebuild(dir, (dir + "/missing").c_str(), "/roms/game.sfc"), 1);
  EXPECT_EQ(read_file(dir + "/stderr.txt"), "lumenforge-codegen: relaunching " + dir +
                                                "/missing\nlumenforge-codegen: execv failed: No such file or directory\n");
}

}  // namespace
