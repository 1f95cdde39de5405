// The start-up's launcher decision and run.
#include "lumenforge/desktop/launcher/launcher_startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/launcher/launcher_records.h"
#include "lumenforge/desktop/rom/rom_select.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_env.h"

namespace {

LauncherRunOps g_run = {};

bool launcher_wanted(const LauncherStartRequest& r) {
  if (r.script || r.framedump || r.paused || r.no_launcher || r.headless) return false;
  const char* vd = getenv("SDL_VIDEODRIVER");
  if (vd && strcmp(vd, "dummy") == 0) return false;
  if (desktop_getenv("NO_LAUNCHER")) return false;
  return true;
}

bool file_exists(const char* path) { return path && *path && access(path, F_OK) == 0; }

void copy_path(char* out, size_t size, const char* text) {
  if (out && size) snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

void launcher_set_run_ops(const LauncherRunOps* ops) {
  if (ops)
    g_run = *ops;
  else
    g_run = {};
}

const LauncherRunOps* launcher_run_ops(void) { return g_run.run ? &g_run : nullptr; }

LauncherOutcome launcher_startup(const LauncherStartRequest* request, char* rom, size_t rom_size) {
  const LauncherStartRequest& r = *request;
  copy_path(rom, rom_size, "");
  if (!launcher_wanted(r)) return LAUNCHER_NOT_RUN;
  if (r.rom_arg && !r.launcher) return LAUNCHER_NOT_RUN;
  char cached[1024] = "";
  bool have_cached = rom_cfg_read(cached, sizeof cached);
  if (!r.rom_arg && !r.launcher && g_config.SkipLauncher && have_cached && file_exists(cached)) {
    host_log("launcher skipped (SkipLauncher=1, cached rom)");
    copy_path(rom, rom_size, cached);
    return LAUNCHER_ROM;
  }
  // A program built without the launcher's entry table has nothing to call
  // here: it goes on without the launcher rather than call through a null
  // entry (this title's program always installs it).
  if (!g_run.run) {
    fprintf(stderr, "[Launcher] The launcher is not available in this build yet; continuing without it\n");
    return LAUNCHER_NOT_RUN;
  }
  host_log("launcher: opening GUI");
  // The settings as config.ini holds them now: its PLAY writes back only what
  // the launcher changed.
  config_remember_values();
  static LauncherSettings settings;
  static LauncherHostConfig host;
  desktop_build_launcher_config(&settings, &host, r.config_path, false);
  const char* initial = r.rom_arg          ? r.rom_arg
                        : r.default_rom && *r.default_rom ? r.default_rom
                        : have_cached      ? cached
                                           : nullptr;
  char result[1024] = "";
  int action = g_run.run(g_run.user, r.title, &settings, &host, ".", initial, result, sizeof result);
  const DesktopDescriptor* d = desktop_descriptor();
  if (d && d->after_launcher) d->after_launcher(&settings);
  host_log("launcher: action=%d rom=%s", action, result[0] ? result : "(none)");
  // No launch-completion operation is called here: the launcher's host record,
  // laid out field by field, has no field that could carry one, nothing says
  // what it would do, and the rebuild job sets up only its rebuild operations
  // (a rebuild's restart is action 3 below).
  // 4 (the chosen disc needs another build) applies the settings and then
  // goes on as 2 does; any other code counts as 2.
  if (action < 0 || action > 4) action = 2;
  if (action != 2) desktop_apply_launcher_settings(&settings, r.config_path);
  switch (action) {
    case 1:
      host_log("exit: player quit from the launcher");
      return LAUNCHER_QUIT;
    case 3:
      copy_path(rom, rom_size, result);
      return LAUNCHER_REBUILT;
    case 2:
    case 4:
      return LAUNCHER_BACK;
    default:
      break;
  }
  if (!result[0]) {
    fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
            settings.f.NetplayMatch.active ? " (netplay match)" : "");
    return LAUNCHER_FAILED;
  }
  rom_cfg_write(result);
  copy_path(rom, rom_size, result);
  return LAUNCHER_ROM;
}
