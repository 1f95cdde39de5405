// What the in-game launcher's changes mean for the running game.
#include "lumenforge/desktop/launcher/ingame_restart.h"

#include <cstring>

#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_config.h"

const char* ingame_restart_reason(const HostConfig& before, const char* result_path, const char* current_rom,
                                  bool mods_changed, bool selftest_restart) {
  const HostConfig& now = g_config;
  // Whether the player chose another ROM is files_equal's question, the one
  // the start-up asks of every in-game launcher result: another path to the
  // same bytes (a copy, a link) is the same ROM.
  if (result_path && *result_path && !files_equal(result_path, current_rom)) return "a different ROM";
  if (before.EnableAudio != now.EnableAudio) return "audio output";
  if (before.OutputMethod != now.OutputMethod || strcmp(before.Renderer, now.Renderer) != 0) return "the renderer";
  if (before.AudioFreq != now.AudioFreq) return "the audio rate";
  if (mods_changed) return "the mods";
  if (selftest_restart) return "the self-test";
  return nullptr;
}

int ingame_restart_arguments(bool with_launcher, const char* config_path, const char* resume_path, const char* rom,
                             const char* out[7]) {
  int n = 0;
  out[n++] = with_launcher ? "--launcher" : "--no-launcher";
  if (config_path && *config_path) {
    out[n++] = "--config";
    out[n++] = config_path;
  }
  if (resume_path && *resume_path) {
    out[n++] = "--resume-state";
    out[n++] = resume_path;
  }
  if (rom && *rom) {
    out[n++] = "--rom";
    out[n++] = rom;
  }
  return n;
}
