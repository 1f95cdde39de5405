// The rebuild end to end, once: in a copy of the source tree whose build
// directory was configured as tools/build configures it, before any sources
// were generated, the host's own job (named after the program it runs in,
// build/starward) runs the real code generator on the synthetic title image
// into the project's src/gen, the build job links the new module into that
// same program, and the program runs its compiled entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fake_tools.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/rebuild/rebuild_job.h"
#include "lumenforge/desktop/rebuild/rebuild_paths.h"

namespace {

using faketools::read_file;
using faketools::write_file;

int run_with_timeout(const std::string& command, int seconds) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
    _exit(127);
  }
  for (int i = 0; i < seconds * 10; i++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(100000);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(RebuildEndToEnd, GenerateBuildAndStartTheRebuiltProgram) {
  faketools::FakeTools scratch;  // only its folder
  const std::string copy = scratch.root() + "/tree";
  const std::string build = copy + "/build";
  const std::string rom = std::string(STARWARD_TEST_ROM_DIR) + "/recomp_title.sfc";
  ASSERT_TRUE(is_regular_file(rom.c_str()));

  // The tree without its build folders, its history or generated sources.
  std::string py = "import os,shutil,sys\nsrc,dst=sys.argv[1],sys.argv[2]\n"
                   "def ignore(d,names):\n"
                   "  rel=os.path.relpath(d,src)\n"
                   "  out=[n for n in names if rel=='.' and (n.startswith('build') or n=='.git')]\n"
                   "  if rel=='src': out+=[n for n in names if n=='gen']\n"
                   "  return out\n"
                   "shutil.copytree(src,dst,symlinks=True,ignore=ignore)\n";
  write_file(scratch.root() + "/copy.py", py);
  ASSERT_EQ(system(("python3 '" + scratch.root() + "/copy.py' '" + STARWARD_SOURCE_DIR + "' '" + copy + "'").c_str()),
            0);
  ASSERT_FALSE(is_directory((copy + "/src/gen").c_str()));

  // Both trees' objects share ccache entries when paths are taken relative.
  setenv("CCACHE_BASEDIR", scratch.root().c_str(), 1);
  ASSERT_EQ(system(("cmake -S '" + copy + "' -B '" + build + "' -G Ninja -DCMAKE_BUILD_TYPE=Release > '" +
                    scratch.root() + "/configure.log' 2>&1")
                       .c_str()),
            0)
      << read_file(scratch.root() + "/configure.log");
  ASSERT_TRUE(is_regular_file((build + "/CMakeCache.txt").c_str()));

  // The project is found from the program's own folder.
  const std::string program = build + "/starward";
  app_set_executable_path_override(program.c_str());
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(scratch.root().c_str()), 0);
  LauncherHostConfig host{};
  rebuild_job_install_default(&host, "Starward Saga");
  ASSERT_EQ(host.prepare_progress_fn, rebuild_generate_job);
  EXPECT_EQ(host.prepare_required, 1u);  // no sources yet

  char result[1024], error[640] = "";
  // A text file named like a ROM: the generator refuses it.
  const std::string notes = scratch.root() + "/notes.sfc";
  write_file(notes, "24 bytes of plain text.\n");
  EXPECT_EQ(rebuild_generate_job(notes.c_str(), result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(error), "ROM verification failed (wrong dump).");
  ASSERT_EQ(rebuild_generate_job(rom.c_str(), result, sizeof result, error, sizeof error, nullptr, nullptr), 1)
      << error;
  EXPECT_EQ(std::string(result), rom);
  // Into the project's src/gen and recomp/funcs.h (both ignored by git).
  ASSERT_TRUE(is_regular_file((copy + "/src/gen/dispatch_v2.c").c_str()));
  EXPECT_TRUE(is_regular_file((copy + "/recomp/funcs.h").c_str()));
  EXPECT_FALSE(is_regular_file((build + "/src/gen/dispatch_v2.c").c_str()));
  // The setup is no longer asked for.
  LauncherHostConfig again{};
  rebuild_job_install_default(&again, "Starward Saga");
  EXPECT_EQ(again.prepare_required, 0u);

  // The rebuilt program is the one that runs: the job's restart starts it again.
  ASSERT_EQ(rebuild_build_job(rom.c_str(), result, sizeof result, error, sizeof error, nullptr, nullptr), 1) << error;
  EXPECT_EQ(std::string(result), program);
  EXPECT_NE(read_file(build + "/lumenforge_rebuild.log").find("==== cmake --build ===="), std::string::npos);

  // The rebuilt program, headless, on the ROM: its compiled entries run (the
  // exit line counts their calls); its start-up lists no program modules.
  // SDL's software presenter: the dummy video driver has no OpenGL, which the
  // title image's picture would take, and without which no window is made.
  write_file(scratch.root() + "/c.ini", "[Graphics]\nRenderer = software\n");
  const std::string log = scratch.root() + "/run.log";
  std::string run = "cd '" + scratch.root() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIO_DRIVER=dummy LUMENFORGE_LOG_CONSOLE=1 '" +
                    program + "' --no-launcher --config '" + scratch.root() + "/c.ini' --capture-out '" +
                    scratch.root() + "/cap' --exit-at-frame 2 '" + rom + "' > '" + log + "' 2>&1";
  run_with_timeout(run, 120);
  std::string out = read_file(log);
  EXPECT_NE(out.find("{\"lumenforge_execution\":{\"event\":\"exit\","), std::string::npos) << out;
  EXPECT_EQ(out.find("\"native_dispatches\":0,"), std::string::npos) << out;
  EXPECT_EQ(out.find(" compiled entries\n"), std::string::npos) << out;

  rebuild_job_reset();
  app_set_executable_path_override(nullptr);
  unsetenv("CCACHE_BASEDIR");
  EXPECT_EQ(chdir(here), 0);
}

}  // namespace
