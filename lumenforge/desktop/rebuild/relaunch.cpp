// relaunch_self and relaunch_after_rebuild.
#include "lumenforge/desktop/rebuild/relaunch.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/launcher/launcher_startup.h"
#include "lumenforge/desktop/rebuild/rebuild_paths.h"
#include "lumenforge/desktop/rom/rom_select.h"

extern char** environ;

bool relaunch_self(int count, const char* const* arguments) {
  char path[1024];
  if (!app_executable_path(path, sizeof path, true)) {
    fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return false;
  }
  if (count < 0 || count > RELAUNCH_MAX_ARGUMENTS || (count > 0 && !arguments)) return false;
  char* argv[RELAUNCH_MAX_ARGUMENTS + 2];
  argv[0] = path;
  for (int i = 0; i < count; i++) argv[i + 1] = const_cast<char*>(arguments[i]);
  argv[count + 1] = nullptr;
  pid_t pid;
  int err = posix_spawn(&pid, path, nullptr, nullptr, argv, environ);
  if (err != 0) {
    fprintf(stderr, "[relaunch] posix_spawn(%s) failed: %s\n", path, strerror(err));
    return false;
  }
  return true;
}

void relaunch_after_rebuild(const char* rom_path) {
  char program[512] = "";
  const LauncherRunOps* ops = launcher_run_ops();
  if (!ops || !ops->rebuilt_program_path || !ops->rebuilt_program_path(ops->user, program, sizeof program) ||
      !program[0]) {
    fprintf(stderr, "lumenforge-codegen: relaunch requested but no path\n");
    exit(1);
  }
  // The rebuilt program reads the rom.cfg beside itself, wherever its build
  // directory is: written in the working folder, it would not be found, and
  // the rebuilt program would open without the ROM just chosen. Under an
  // AppImage it inherits APPIMAGE and reads the rom.cfg beside the AppImage,
  // as this program does.
  char folder[512], cfg[600];
  const char* appimage = getenv("APPIMAGE");
  if (rom_path && *rom_path) {
    if (appimage && *appimage)
      rom_cfg_write(rom_path);
    else if (path_parent(folder, sizeof folder, program) && path_join(cfg, sizeof cfg, folder, "rom.cfg"))
      rom_cfg_write_at(cfg, rom_path);
  }
  fprintf(stderr, "lumenforge-codegen: relaunching %s\n", program);
  // execv hands the process over without running the exit handlers, so no
  // last_run_report.json is written for this run: the report is written when
  // the program ends or crashes, and the rebuilt program writes its own then.
  fflush(nullptr);
  char* argv[] = {program, const_cast<char*>("--launcher"), nullptr};
  execv(program, argv);
  perror("lumenforge-codegen: execv failed");
  exit(1);
}
