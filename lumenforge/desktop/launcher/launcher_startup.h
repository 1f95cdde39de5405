// The launcher at start-up: whether it runs, the run itself through the
// launcher library's entry, and what its action means for the start-up.
#pragma once
#include <cstddef>

#include "kestrel-ui/model/host_records.h"

// The launcher library's entry, installed by the host (tests install fakes).
// A null table or run slot: the launcher is not available.
struct LauncherRunOps {
  void* user;
  // 0 play or resume, 1 quit, 2 back without applying, 3 restart into a rebuilt program.
  int (*run)(void* user, const char* title, LauncherSettings* settings, const LauncherHostConfig* host,
             const char* base_dir, const char* game_path, char* result, size_t result_size);
  void (*host_keeps_sdl)(void* user, bool keeps);
  // The rebuilt program after action 3.
  bool (*rebuilt_program_path)(void* user, char* out, size_t size);
};
void launcher_set_run_ops(const LauncherRunOps* ops);
const LauncherRunOps* launcher_run_ops(void);

enum LauncherOutcome {
  LAUNCHER_NOT_RUN,  // go on with ROM resolution from the default path
  LAUNCHER_ROM,      // the ROM path to play
  LAUNCHER_QUIT,     // exit with status 0
  LAUNCHER_REBUILT,  // restart into the rebuilt program with the ROM path
  LAUNCHER_FAILED,   // exit with status 1
  LAUNCHER_BACK,     // go on without a launcher path
};

struct LauncherStartRequest {
  const char* title;        // the launcher window's title
  const char* rom_arg;      // the command line's ROM, or null
  const char* default_rom;  // the title's ROM found next to the executable, or null
  const char* config_path;  // the config file in use
  bool launcher;            // --launcher
  bool no_launcher;         // --no-launcher
  bool script, framedump, paused, headless;
};

// Decides and runs; the ROM path (1,024 bytes in the caller) for LAUNCHER_ROM
// and LAUNCHER_REBUILT.
LauncherOutcome launcher_startup(const LauncherStartRequest* request, char* rom, size_t rom_size);
