// The generate and build jobs with fake python3, cmake and ninja on PATH: the
// project search and what it offers the launcher, the exact
// command lines, progress from the tools' output, the failure texts, the
// rebuild log, a child that is never read from, a cancelled build and the
// tools' process group.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_tools.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/rebuild/rebuild_job.h"
#include "lumenforge/desktop/rebuild/rebuild_paths.h"
#include "lumenforge/desktop/rebuild/toolchain_pack.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "saves_support.h"

namespace {

using faketools::FakeTools;
using faketools::read_file;
using faketools::write_file;

struct Progress {
  std::vector<std::pair<std::string, float>> calls;
  int cancel_after = -1;  // asks for a cancel once this many calls came
  static void record(void* user, const char* text, float fraction) {
    static_cast<Progress*>(user)->calls.push_back({text ? text : "(null)", fraction});
  }
  bool has(const std::string& text, float fraction) const {
    for (const auto& c : calls)
      if (c.first == text && c.second == fraction) return true;
    return false;
  }
};

class RebuildJob : public ::testing::Test {
 protected:
  void SetUp() override {
    rebuild_job_reset();
    root = tools.root() + "/project";
    make_dirs((root + "/lumenforge").c_str());
    make_dirs((root + "/recomp").c_str());
    write_file(root + "/lumenforge/lumenforge_cli.py", "");
    write_file(root + "/recomp/bank00.cfg", "");
    build = root + "/build";
    // The project is found from the working directory.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    old_cwd = here;
    ASSERT_EQ(chdir(root.c_str()), 0);
    app_set_executable_path_override((tools.root() + "/exe/starward").c_str());
    tools.add("cc");
    tools.add("ninja");
    tools.add("find", "exec /usr/bin/find \"$@\"");
    tools.add("touch", "exec /usr/bin/touch \"$@\"");
    // The generator prints gen_output and exits with gen_exit.
    // Each records its process group first.
    tools.add("python3", "/usr/bin/cut -d' ' -f5 /proc/$$/stat > \"$LOG/../python3_group\"; [ -f \"$LOG/../gen_output\" ] && /bin/cat \"$LOG/../gen_output\"; exit $(/bin/cat \"$LOG/../gen_exit\" 2>/dev/null || echo 0)");
    // cmake --build prints build_output, makes the program when asked, exits with build_exit.
    tools.add("cmake",
              "/usr/bin/cut -d' ' -f5 /proc/$$/stat > \"$LOG/../cmake_group\";"
              " if [ \"$1\" = --build ]; then [ -f \"$LOG/../build_output\" ] && /bin/cat \"$LOG/../build_output\";"
              " [ -f \"$LOG/../make_program\" ] && : > \"$2/starward\";"
              " [ -f \"$LOG/../build_sleep\" ] && exec /bin/sleep 30;"
              " exit $(/bin/cat \"$LOG/../build_exit\" 2>/dev/null || echo 0); fi;"
              " echo configured; : > \"$4/CMakeCache.txt\"");
  }
  void TearDown() override {
    rebuild_job_reset();
    app_set_executable_path_override(nullptr);
    EXPECT_EQ(chdir(old_cwd.c_str()), 0);
  }
  void install(LauncherHostConfig* host) {
    memset(host, 0, sizeof *host);
    rebuild_job_install_default(host, "Test Game");
  }
  void gen(const std::string& output, int exit_code) {
    write_file(tools.root() + "/gen_output", output);
    write_file(tools.root() + "/gen_exit", std::to_string(exit_code));
  }
  FakeTools tools;
  faketools::ToolEnvGuard env{tools};
  std::string root, build, old_cwd;
};

TEST_F(RebuildJob, WhatTheInstallerOffers) {
  LauncherHostConfig h;
  install(&h);
  EXPECT_EQ(h.bios_prepare_offered, 1u);
  EXPECT_EQ(h.prepare_progress_fn, rebuild_generate_job);
  EXPECT_EQ(h.rebuild_fn, rebuild_build_job);
  // The toolchain's own operations are offered with the jobs and are the
  // pack's: the fake cmake on PATH makes the tools usable, so an install
  // without a zip is done at once, and no release address means no update.
  EXPECT_EQ(h.toolchain_offered, 1u);
  EXPECT_EQ(h.toolchain_ready_fn, toolchain_ready);
  EXPECT_EQ(h.toolchain_install_fn, toolchain_install);
  EXPECT_EQ(h.toolchain_update_check_fn, toolchain_update_check);
  if (h.toolchain_ready_fn && h.toolchain_install_fn && h.toolchain_update_check_fn) {
    EXPECT_TRUE(h.toolchain_ready_fn());
    char err[256] = "";
    EXPECT_TRUE(h.toolchain_install_fn(0, nullptr, err, sizeof err, nullptr, nullptr)) << err;
    char installed[32], latest[32];
    EXPECT_FALSE(h.toolchain_update_check_fn(installed, sizeof installed, latest, sizeof latest));
  }
  EXPECT_EQ(h.setup_step_flag, 1u);
  EXPECT_STREQ(h.setup_step_text, "Generate C sources & rebuild");
  EXPECT_STREQ(h.prepare_status_text, "Generating sources\xe2\x80\xa6");
  EXPECT_STREQ(h.prepare_done_text, "Sources ready \xe2\x80\x94 building\xe2\x80\xa6");
  EXPECT_STREQ(h.setup_action_text, "Generate & rebuild\xe2\x80\xa6");
  EXPECT_STREQ(h.rebuild_status_text, "Building game\xe2\x80\xa6");
  EXPECT_STREQ(h.rebuild_done_text, "Build complete \xe2\x80\x94 restarting\xe2\x80\xa6");
  EXPECT_EQ(h.rebuild_after_prepare, 1u);
  EXPECT_EQ(h.restart_after_rebuild, 1u);
  EXPECT_EQ(h.bios_prepare_forced, 1u);  // no generated sources yet
  EXPECT_EQ(h.prepare_required, 1u);
  EXPECT_EQ(std::string(rebuild_project_root()), root);
  EXPECT_EQ(std::string(rebuild_program_path()), build + "/starward");
  EXPECT_EQ(std::string(getenv("PATH")), tools.bin());  // installing changes no environment
  EXPECT_EQ(getenv("KILNKIT_TOOLCHAIN_DIR"), nullptr);

  // The project's table source is what counts: a program that carries
  // compiled entries for its image still asks for the preparation without it.
  static CompiledEntryRecord entry{};
  static ProgramModule module{};
  module.id = "main";
  module.entries = &entry;
  module.entry_count = 1;
  program_module_registry_reset();
  ASSERT_TRUE(program_module_register(&module));
  static const std::string sha256(64, 'a');
  ASSERT_TRUE(program_module_set_image_text(&module, sha256.c_str(), "0badf00d"));
  install(&h);
  EXPECT_EQ(h.bios_prepare_forced, 1u);
  EXPECT_EQ(h.prepare_required, 1u);
  program_module_registry_reset();

  // Sources in the build folder are not the project's, nor is a table source
  // of another name: the table is looked for as the project's
  // src/gen/dispatch_v2.c, where the generate job writes it.
  make_dirs((build + "/src/gen").c_str());
  write_file(build + "/src/gen/dispatch_v2.c", "");
  make_dirs((root + "/src/gen").c_str());
  write_file(root + "/src/gen/dispatch_v2.cpp", "");
  install(&h);
  EXPECT_EQ(h.prepare_required, 1u);
  // Generated sources present: no first-run setup unless forced.
  write_file(root + "/src/gen/dispatch_v2.c", "");
  struct Force {
    const char* value;
    uint32_t forced;
  } forces[] = {{nullptr, 0}, {"0", 0}, {"", 0}, {"1", 1}, {"yes", 1}};
  for (const Force& f : forces) {
    if (f.value)
      setenv("LUMENFORGE_FORCE_SETUP", f.value, 1);
    else
      unsetenv("LUMENFORGE_FORCE_SETUP");
    install(&h);
    EXPECT_EQ(h.bios_prepare_forced, f.forced) << (f.value ? f.value : "(unset)");
    EXPECT_EQ(h.prepare_required, f.forced);
  }
  unsetenv("LUMENFORGE_FORCE_SETUP");

  // LUMENFORGE_BUILD_DIR moves the build, the program and the log.
  std::string other = tools.root() + "/elsewhere";
  setenv("LUMENFORGE_BUILD_DIR", other.c_str(), 1);
  install(&h);
  EXPECT_EQ(std::string(rebuild_program_path()), other + "/starward");
  unsetenv("LUMENFORGE_BUILD_DIR");

  // The build directory is the project joined with the build folder name,
  // whatever tree the running program was built in ("build" for the host's
  // own job); one whose path does not fit: generate only.
  install(&h);
  EXPECT_EQ(std::string(rebuild_build_dir()), root + "/build");
  RebuildConfig config = {};
  config.build_target = "starward";
  config.program = "starward";
  config.build_dir_name = "out/rel";
  memset(&h, 0, sizeof h);
  rebuild_job_install(&h, &config);
  EXPECT_EQ(std::string(rebuild_build_dir()), root + "/out/rel");
  const std::string long_name(1100, 'b');
  config.build_dir_name = long_name.c_str();
  memset(&h, 0, sizeof h);
  rebuild_job_install(&h, &config);
  EXPECT_STREQ(h.setup_step_text, "Generate C sources & rebuild");
  EXPECT_STREQ(h.setup_action_text, "Generate sources\xe2\x80\xa6");
  EXPECT_STREQ(h.prepare_done_text, "Sources generated. Rebuild manually, then relaunch.");
  EXPECT_EQ(h.rebuild_fn, nullptr);
  EXPECT_EQ(h.restart_after_rebuild, 0u);
}

// A build folder whose program path does not fit: the job only generates,
// and the generator's run still goes to that folder's rebuild log.
TEST_F(RebuildJob, GenerateOnlyForAProgramPathTooLongKeepsTheLog) {
  std::string dir = tools.root();
  while (dir.size() < 1095) dir += "/" + std::string(std::min<size_t>(200, 1095 - dir.size() - 1), 'd');
  ASSERT_EQ(dir.size(), 1095u);  // fits its 1,100 bytes; with "/starward" it does not
  setenv("LUMENFORGE_BUILD_DIR", dir.c_str(), 1);
  LauncherHostConfig h;
  install(&h);
  unsetenv("LUMENFORGE_BUILD_DIR");
  EXPECT_STREQ(h.setup_action_text, "Generate sources\xe2\x80\xa6");
  EXPECT_EQ(h.rebuild_fn, nullptr);
  EXPECT_EQ(std::string(rebuild_build_dir()), dir);
  EXPECT_STREQ(rebuild_program_path(), "");
  gen("error: the unit list is stale\n", 2);
  char result[1024], error[640] = "";
  savetest::StderrCapture err;
  EXPECT_EQ(rebuild_generate_job((tools.root() + "/game.sfc").c_str(), result, sizeof result, error, sizeof error,
                                 nullptr, nullptr),
            0);
  EXPECT_NE(read_file(dir + "/lumenforge_rebuild.log").find("==== lumenforge generate ====\nerror: the unit list is stale\n"),
            std::string::npos);
  EXPECT_NE(std::string(error).find("\nLog: " + tools.root()), std::string::npos) << error;
  EXPECT_NE(err.text().find("lumenforge-codegen: full log: " + dir + "/lumenforge_rebuild.log"), std::string::npos);
}

// The host's own job builds the target named after the executable (following
// APPIMAGE) in the project's "build" folder, and the program it restarts into
// is that folder's file of the same name.
TEST_F(RebuildJob, TheExecutablesNameIsTheTargetAndTheProgram) {
  LauncherHostConfig h;
  app_set_executable_path_override((tools.root() + "/exe/mygame").c_str());
  tools.add("cmake", "if [ \"$1\" = --build ]; then : > \"$2/$5\"; else : > \"$4/CMakeCache.txt\"; fi");
  install(&h);
  EXPECT_EQ(std::string(rebuild_program_path()), build + "/mygame");
  char result[1024], error[640] = "";
  ASSERT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error, nullptr, nullptr), 1) << error;
  EXPECT_EQ(tools.argv("cmake", 1), (std::vector<std::string>{"--build", build, "--parallel", "--target", "mygame"}));
  EXPECT_EQ(std::string(result), build + "/mygame");
  setenv("APPIMAGE", (tools.root() + "/game.AppImage").c_str(), 1);
  install(&h);
  unsetenv("APPIMAGE");
  EXPECT_EQ(std::string(rebuild_program_path()), build + "/game.AppImage");
  // No stem to be had (a name of 256 characters): nothing is offered.
  app_set_executable_path_override((tools.root() + "/exe/" + std::string(256, 'n')).c_str());
  install(&h);
  EXPECT_EQ(h.prepare_progress_fn, nullptr);
  EXPECT_EQ(h.bios_prepare_offered, 0u);
}

TEST_F(RebuildJob, WhereTheProjectComesFrom) {
  LauncherHostConfig h;
  std::string half = tools.root() + "/half";  // the generator, no recompiler configuration
  make_dirs((half + "/lumenforge").c_str());
  write_file(half + "/lumenforge/lumenforge_cli.py", "");
  std::string other = tools.root() + "/other";  // a complete project
  make_dirs((other + "/lumenforge").c_str());
  make_dirs((other + "/recomp").c_str());
  write_file(other + "/lumenforge/lumenforge_cli.py", "");
  write_file(other + "/recomp/bank00.cfg", "");
  std::string deep = root + "/build/a/b/c/d/e/f";  // seven levels below the project
  make_dirs((deep + "/g").c_str());
  make_dirs((tools.root() + "/elsewhere").c_str());
  // Six levels below the project, a working directory of more than 1,100
  // characters.
  std::string long_cwd = root + "/build";
  for (int i = 0; i < 5; i++) {
    long_cwd += "/" + std::string(230, char('a' + i));
    ASSERT_EQ(mkdir(long_cwd.c_str(), 0755), 0);
  }
  ASSERT_GT(long_cwd.size(), 1100u);
  struct Case {
    const char* what;
    std::string variable, cwd, exe, found;  // found empty: nothing offered
  } cases[] = {
      {"named root wins", other, root, root + "/exe/starward", other},
      {"named root lacking the configuration: the working directory", half, root, tools.root() + "/exe/x", root},
      {"the build folder inside the project finds it above", "", root + "/build", tools.root() + "/exe/x", root},
      {"seven parents up from the working directory", "", deep, tools.root() + "/exe/x", root},
      {"eight is too far", "", deep + "/g", tools.root() + "/exe/x", ""},
      {"a long working directory is read whole", "", long_cwd, tools.root() + "/exe/x", root},
      {"the executable's folder and its parents", "", tools.root() + "/elsewhere", root + "/build/starward", root},
      {"the working directory before the executable's", "", other, root + "/build/starward", other},
      {"neither", "", tools.root() + "/elsewhere", tools.root() + "/exe/x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.variable.empty())
      unsetenv("LUMENFORGE_PROJECT_ROOT");
    else
      setenv("LUMENFORGE_PROJECT_ROOT", c.variable.c_str(), 1);
    ASSERT_EQ(chdir(c.cwd.c_str()), 0);
    app_set_executable_path_override(c.exe.c_str());
    install(&h);
    EXPECT_EQ(std::string(rebuild_project_root()), c.found);
    EXPECT_EQ(h.prepare_progress_fn, c.found.empty() ? nullptr : rebuild_generate_job);
    EXPECT_EQ(h.toolchain_offered, c.found.empty() ? 0u : 1u);
    if (!c.found.empty()) EXPECT_EQ(std::string(rebuild_build_dir()), c.found + "/build");
  }
  unsetenv("LUMENFORGE_PROJECT_ROOT");
  ASSERT_EQ(chdir(root.c_str()), 0);
  app_set_executable_path_override((tools.root() + "/exe/starward").c_str());
  // A tree other users can write to is refused.
  chmod(root.c_str(), 0777);
  savetest::StderrCapture err;
  install(&h);
  EXPECT_EQ(h.prepare_progress_fn, nullptr);
  EXPECT_NE(err.text().find("project refused: " + root + " can be written by other users"), std::string::npos);
  chmod(root.c_str(), 0755);
}

TEST_F(RebuildJob, GenerateCommandProgressAndFailures) {
  LauncherHostConfig h;
  install(&h);
  std::string rom = tools.root() + "/game.sfc";
  gen("{\"event\":\"phase\",\"phase\":\"walk\",\"message\":\"Walking code\",\"pct\":0.25}\n"
      "{\"event\":\"phase\",\"phase\":\"emit\",\"pct\": 0.5}\n"
      "{\"event\":\"phase\",\"message\":\"spaced\",\"pct\" : 0.5}\n"
      "{\"event\":\"phase\",\"phase\":\"\",\"message\":\"\"}\n"
      "{\"event\":\"phase\",\"message\":\"exponent\",\"pct\":2.5e-1}\n"
      "{\"event\":\"phase\",\"message\":\"hexadecimal\",\"pct\":0x1p-1}\n"
      "{\"event\":\"phase\",\"message\":\"not a number\",\"pct\":nan}\n"
      "{\"event\":\"phase\",\"message\":\"infinite\",\"pct\":-infinity}\n"
      "{\"event\":\"log\",\"message\":\"\"}\n"
      "{\"event\":\"log\",\"message\":\"note one\"}\n"
      "{\"event\":\"other\",\"message\":\"ignored\"}\n"
      "plain output\r\n\n",
      0);
  Progress p;
  char result[1024], error[640] = "";
  ASSERT_EQ(rebuild_generate_job(rom.c_str(), result, sizeof result, error, sizeof error, Progress::record, &p), 1)
      << error;
  EXPECT_EQ(std::string(result), rom);
  EXPECT_EQ(tools.argv("python3"),
            (std::vector<std::string>{root + "/lumenforge/lumenforge_cli.py", "generate", "--project-root", root,
                                      "--rom", rom, "--cfg-dir", "recomp", "--out-dir", "src/gen", "--funcs-h",
                                      "recomp/funcs.h", "--cfg-roots", "--json-progress"}));
  EXPECT_TRUE(p.has("Starting lumenforge generate\xe2\x80\xa6", 0.02f));
  EXPECT_TRUE(p.has("Walking code", 0.25f));
  EXPECT_TRUE(p.has("emit", 0.5f));       // no message: the phase name; blanks after the colon
  EXPECT_TRUE(p.has("spaced", -1.0f));    // a blank before the colon: no fraction
  EXPECT_TRUE(p.has("(null)", -1.0f));    // neither: no text, no fraction
  EXPECT_TRUE(p.has("exponent", 0.25f));
  EXPECT_TRUE(p.has("hexadecimal", 0.0f));  // read as decimal: the 0 before the 'x'
  EXPECT_TRUE(p.has("not a number", -1.0f));
  EXPECT_TRUE(p.has("infinite", -1.0f));
  EXPECT_TRUE(p.has("note one", -1.0f));
  EXPECT_FALSE(p.has("", -1.0f));  // an empty message is neither shown nor logged
  EXPECT_FALSE(p.has("ignored", -1.0f));
  EXPECT_TRUE(p.has("Generate complete", 1.0f));
  std::string log = read_file(build + "/lumenforge_rebuild.log");
  EXPECT_NE(log.find("\n==== lumenforge generate ====\n"), std::string::npos);
  EXPECT_NE(log.find("plain output\n"), std::string::npos);
  EXPECT_NE(log.find("==== lumenforge generate ====\nnote one\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Walking"), std::string::npos);  // phase lines are not logged

  struct Case {
    int exit_code;
    const char* output;
    std::string error;
  } cases[] = {
      {3, "", "ROM verification failed (wrong dump)."},
      // The verdict alone, whatever reason the generator gave on its way out.
      {3,
       "{\"event\":\"phase\",\"phase\":\"rom\",\"message\":\"Reading ROM\",\"pct\":0.05}\n"
       "{\"event\":\"error\",\"message\":\"ROM '/games/notes.sfc' is too small (24 bytes)\"}\n",
       "ROM verification failed (wrong dump)."},
      {2, "error: one\nfine\nfatal: two\nError three\n",
       "lumenforge generate failed (exit 2).\nError three\nfatal: two\nLog: " + build + "/lumenforge_rebuild.log"},
  };
  for (const Case& c : cases) {
    gen(c.output, c.exit_code);
    savetest::StderrCapture err;
    EXPECT_EQ(rebuild_generate_job(rom.c_str(), result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(error), c.error);
    if (c.exit_code == 2) {
      std::string text = err.text();
      // Standard error lists every remembered line, oldest first.
      size_t a = text.find("lumenforge-codegen:   error: one"), b = text.find("lumenforge-codegen:   fatal: two"),
             d = text.find("lumenforge-codegen:   Error three");
      EXPECT_TRUE(a != std::string::npos && a < b && b < d) << text;
      EXPECT_NE(text.find("lumenforge-codegen: full log: " + build + "/lumenforge_rebuild.log"), std::string::npos);
    }
  }
  EXPECT_EQ(rebuild_generate_job("", result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "No ROM selected.");

  // A configuration without a functions header, with expected digests, and no progress operation.
  RebuildConfig c = {};
  c.build_target = "starward";
  c.program = "starward";
  c.functions_header = "";
  c.expected_crc32 = "1234ABCD";
  c.expected_sha256 = "ab";
  memset(&h, 0, sizeof h);
  rebuild_job_install(&h, &c);
  gen("{\"event\":\"log\",\"message\":\"dropped\"}\nkept line\n", 0);
  ASSERT_EQ(rebuild_generate_job(rom.c_str(), result, sizeof result, error, sizeof error, nullptr, nullptr), 1);
  int last = tools.runs("python3") - 1;
  EXPECT_EQ(tools.argv("python3", last),
            (std::vector<std::string>{root + "/lumenforge/lumenforge_cli.py", "generate", "--project-root", root,
                                      "--rom", rom, "--cfg-dir", "recomp", "--out-dir", "src/gen",
                                      "--expected-crc32", "1234ABCD", "--expected-sha256", "ab", "--json-progress"}));
  log = read_file(build + "/lumenforge_rebuild.log");
  EXPECT_NE(log.find("kept line\n"), std::string::npos);
  EXPECT_EQ(log.find("dropped"), std::string::npos);

  // A generator that writes far more than a pipe holds, with nobody asking for progress.
  std::string big;
  for (int i = 0; i < 4000; i++) big += "{\"event\":\"phase\",\"message\":\"" + std::string(60, 'x') + "\"}\n";
  gen(big, 0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rebuild_generate_job(rom.c_str(), result, sizeof result, error, sizeof error, nullptr, nullptr), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));

  // Without a project, nothing runs.
  rebuild_job_reset();
  EXPECT_EQ(rebuild_generate_job(rom.c_str(), result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "Local codegen tools are not available.");
  EXPECT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "Project tree is not available.");
}

TEST_F(RebuildJob, BuildConfiguresOnceThenBuildsTheTarget) {
  LauncherHostConfig h;
  install(&h);
  char result[1024], error[640] = "";
  std::string lines;
  for (int i = 0; i < 81; i++) lines += "[" + std::to_string(i) + "/81] step\n";
  write_file(tools.root() + "/build_output", lines);
  Progress p;
  // The program is not made: the job says so.
  EXPECT_EQ(rebuild_build_job("ignored", result, sizeof result, error, sizeof error, Progress::record, &p), 0);
  EXPECT_EQ(std::string(error), "Build succeeded but binary missing: " + build + "/starward");
  ASSERT_EQ(tools.runs("cmake"), 2);
  EXPECT_EQ(tools.argv("cmake", 0), (std::vector<std::string>{"-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                                               "-G", "Ninja"}));
  EXPECT_EQ(tools.argv("cmake", 1),
            (std::vector<std::string>{"--build", build, "--parallel", "--target", "starward"}));
  EXPECT_TRUE(p.has("Configuring build (first time)\xe2\x80\xa6", 0.05f));
  EXPECT_TRUE(p.has("[0/81] step", 0.3f));
  EXPECT_TRUE(p.has("[79/81] step", 0.3f + 0.5f * 0.79f));
  EXPECT_TRUE(p.has("[80/81] step", 0.3f));  // the 81st line starts again at the base
  std::string log = read_file(build + "/lumenforge_rebuild.log");
  EXPECT_NE(log.find("==== cmake configure ====\nconfigured\n"), std::string::npos);
  EXPECT_NE(log.find("==== cmake --build ====\n[0/81] step\n"), std::string::npos);

  // Configured already: straight to the build; the program made: its path is the result.
  write_file(tools.root() + "/make_program", "");
  p.calls.clear();
  ASSERT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error, Progress::record, &p), 1) << error;
  EXPECT_EQ(tools.runs("cmake"), 3);
  EXPECT_EQ(std::string(result), build + "/starward");
  EXPECT_TRUE(p.has("Build complete", 1.0f));
  EXPECT_FALSE(p.has("Configuring build (first time)\xe2\x80\xa6", 0.05f));

  // A failing build: the step, the hint for future-dated files, the newest two error lines.
  write_file(tools.root() + "/build_output",
             "ninja: error: one\nninja: warning: x is still dirty after 100 tries\nFAILED: two.o\n"
             "ninja: build stopped: subcommand failed.\n");
  write_file(tools.root() + "/build_exit", "1");
  EXPECT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(error),
            "cmake --build failed (exit 1).\nFiles in this folder are dated in the future (zip from another time "
            "zone). In this folder run: find . -exec touch {} +\nninja: build stopped: subcommand failed.\nFAILED: "
            "two.o\nLog: " +
                build + "/lumenforge_rebuild.log");
}

// The build's command is the same whatever the environment holds: cmake and
// the build program pick the number of jobs (the developer tools' own job
// setting is not the program's).
TEST_F(RebuildJob, BuildLeavesTheJobCountToCmake) {
  LauncherHostConfig h;
  install(&h);
  write_file(tools.root() + "/make_program", "");
  for (const char* jobs : {"3", "4x"}) {
    setenv("STARWARD_BUILD_JOBS", jobs, 1);
    char result[1024], error[640] = "";
    ASSERT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error, nullptr, nullptr), 1) << error;
    EXPECT_EQ(tools.argv("cmake", tools.runs("cmake") - 1),
              (std::vector<std::string>{"--build", build, "--parallel", "--target", "starward"}))
        << jobs;
    EXPECT_EQ(read_file(build + "/lumenforge_rebuild.log").find("STARWARD_BUILD_JOBS"), std::string::npos) << jobs;
  }
}

TEST_F(RebuildJob, APackGivesTheBuildItsToolsAndACancelStopsTheTool) {
  std::string pack = tools.root() + "/pack";
  make_dirs((pack + "/bin").c_str());
  // The pack's cmake is the fake one; its ninja is a plain file.
  ASSERT_EQ(link((tools.bin() + "/cmake").c_str(), (pack + "/bin/cmake").c_str()), 0);
  write_file(pack + "/bin/ninja", "");
  setenv("KILNKIT_TOOLCHAIN_DIR", pack.c_str(), 1);
  write_file(pack + "/env.sh", "export FROM_ENV_SH=1\n");
  LauncherHostConfig h;
  install(&h);
  // Installing the job activated the pack for the rest of the run.
  EXPECT_EQ(std::string(getenv("PATH")), pack + "/bin:" + tools.bin());
  write_file(tools.root() + "/make_program", "");
  char result[1024], error[640] = "";
  ASSERT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error, nullptr, nullptr), 1) << error;
  EXPECT_EQ(tools.argv("cmake", 0), (std::vector<std::string>{"-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                                               "-G", "Ninja",
                                                               "-DCMAKE_MAKE_PROGRAM=" + pack + "/bin/ninja"}));
  EXPECT_EQ(tools.env("cmake", "KILNKIT_TOOLCHAIN_DIR", 1), pack);
  EXPECT_EQ(tools.env("cmake", "PATH", 1), pack + "/bin:" + tools.bin());
  EXPECT_EQ(tools.env("cmake", "FROM_ENV_SH", 1), "1");  // the pack's env.sh was sourced first
  EXPECT_EQ(std::string(getenv("KILNKIT_TOOLCHAIN_DIR")), pack);
  EXPECT_EQ(getenv("FROM_ENV_SH"), nullptr);
  // A pack without ninja: PATH's, by its bare name.
  unlink((pack + "/bin/ninja").c_str());
  unlink((build + "/CMakeCache.txt").c_str());
  ASSERT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error, nullptr, nullptr), 1) << error;
  EXPECT_EQ(tools.argv("cmake", 2), (std::vector<std::string>{"-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                                                               "-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=ninja"}));

  // A cancel stops cmake and says so.
  write_file(tools.root() + "/build_output", "started\n");
  write_file(tools.root() + "/build_sleep", "");
  static bool s_cancel = false;
  s_cancel = false;
  rebuild_set_cancel_check([](void*) { return s_cancel; });
  Progress p;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error,
                              [](void*, const char* text, float) {
                                if (text && strcmp(text, "started") == 0) s_cancel = true;
                              },
                              &p),
            0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_STREQ(error, "cmake --build was cancelled.");
}

// The generator and cmake run in the program's own process group, so a
// Ctrl-C at the terminal that started the program stops them with it.
TEST_F(RebuildJob, ToolsRunInTheProgramsProcessGroup) {
  LauncherHostConfig h;
  install(&h);
  gen("", 0);
  write_file(tools.root() + "/make_program", "");
  char result[1024], error[640] = "";
  ASSERT_EQ(rebuild_generate_job((tools.root() + "/game.sfc").c_str(), result, sizeof result, error, sizeof error,
                                 nullptr, nullptr),
            1)
      << error;
  ASSERT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error, nullptr, nullptr), 1) << error;
  const std::string group = std::to_string(getpgrp()) + "\n";
  EXPECT_EQ(read_file(tools.root() + "/python3_group"), group);
  EXPECT_EQ(read_file(tools.root() + "/cmake_group"), group);
}

TEST_F(RebuildJob, MissingToolsAndNoDownload) {
  unlink((tools.bin() + "/cmake").c_str());
  LauncherHostConfig h;
  install(&h);
  ASSERT_NE(h.toolchain_ready_fn, nullptr);
  EXPECT_FALSE(h.toolchain_ready_fn());
  char result[1024], error[640] = "";
  Progress p;
  setenv("KILNKIT_TOOLCHAIN_CACHE", (tools.root() + "/cache").c_str(), 1);
  EXPECT_EQ(rebuild_build_job(nullptr, result, sizeof result, error, sizeof error, Progress::record, &p), 0);
  EXPECT_TRUE(p.has("Toolchain missing \xe2\x80\x94 fetching\xe2\x80\xa6", 0.02f));
  EXPECT_NE(std::string(error).find("cmake was not found (no toolchain pack, none on PATH)."), std::string::npos);
  EXPECT_NE(std::string(error).find("No toolchain download is configured"), std::string::npos);
  EXPECT_EQ(rebuild_generate_job("/x.sfc", result, sizeof result, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "cmake was not found (no toolchain pack, none on PATH).");
}

}  // namespace
