// Host settings from the environment.
#include "lumenforge/desktop/config/host_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"

bool desktop_switch_on(const char* name) {
  const char* v = desktop_getenv(name);
  return v && v[0] != '0';
}

namespace {
struct ReadSwitches {
  bool read;
  HostSwitches value;
};
ReadSwitches g_switches = {};
}  // namespace

const HostSwitches& host_switches(void) {
  if (!g_switches.read) {
    g_switches.read = true;
    g_switches.value.frame_timing = desktop_getenv("FRAME_TIMING");
    g_switches.value.host_profile = desktop_getenv("HOST_PROFILE");
    g_switches.value.window_hidden = desktop_getenv("WINDOW_HIDDEN") != nullptr;
  }
  return g_switches.value;
}

void host_switches_reread(void) { g_switches.read = false; }

namespace {
// A variable whose value names a file or a folder (the path of a diagnostic,
// a dump, a capture, a firmware, a tool, a project).
struct EnvironmentPath {
  const char* name = nullptr;
  bool host = false;            // a host setting: read as LUMENFORGE_<name> and <prefix>_<name>
  int fields = 0;               // ':'-separated fields before the path ("lo:hi:path")
  const char* words = nullptr;  // values that are a setting, not a path ('|' between them)
  bool program = false;         // a value without a '/' names a program looked up on PATH
};
const EnvironmentPath kEnvironmentPaths[] = {
    // The host's diagnostics, dumps and captures.
    {"FRAME_TIMING", true}, {"STATE_TRACE", true}, {"PICTURE_LOG", true}, {"PRESENT_LOG", true},
    {"SCREENSHOT", true}, {"SCREENSHOT_DIR", true}, {"OVERLAY_DUMP", true}, {"REWIND_DUMP", true},
    {"DUMP_DIR", true}, {"CAPTURE_OUT", true}, {"CAPTURE_WAV", true}, {"FRAME_BMP", true},
    {"FRAME_BMP_DIR", true},
    // The machine's traces, logs and captures.
    {"LUMENFORGE_WRAM_TRACE_FILE"}, {"LUMENFORGE_APURAM_TRACE_FILE"}, {"LUMENFORGE_DSPREG_TRACE_FILE"},
    {"LUMENFORGE_WLOG"}, {"LUMENFORGE_WLOG_ADDR", false, 2}, {"LUMENFORGE_AUDIO_STATS", false, 0, "0|1"},
    {"LUMENFORGE_DSPOUT"}, {"LUMENFORGE_COVERAGE_DIR"}, {"LUMENFORGE_COVERAGE_BUNDLE_DIR"},
    {"LUMENFORGE_COVERAGE_PROOF_DIR"}, {"LUMENFORGE_TIER2_MANIFEST"}, {"LUMENFORGE_TIER2_JOURNAL", false, 0, "0"},
    {"LUMENFORGE_REPLAY_DIR"},
    // What the machine reads.
    {"LUMENFORGE_MSU1", false, 0, "1|on|auto|true"}, {"LUMENFORGE_CX4_ROM"}, {"LUMENFORGE_LLE_INTERP_TARGET_FILE"},
    // The rebuild's project, build folder, tools and toolchain packs.
    {"LUMENFORGE_PROJECT_ROOT"}, {"LUMENFORGE_BUILD_DIR"}, {"CMAKE", false, 0, nullptr, true},
    {"PYTHON", false, 0, nullptr, true}, {"KILNKIT_TOOLCHAIN_DIR"}, {"KILNKIT_TOOLCHAIN_CACHE"},
    {"KILNKIT_DATA_HOME"},
    // The launcher's fonts, key profiles and starting points, and the program's own image.
    {"KESTREL_UI_EMOJI_FONT"}, {"KESTREL_UI_KEYBOARD_PROFILES_DIR"}, {"RECOMP_APPIMAGE_PATH"},
    {"RECOMP_DISC_HINT"}, {"APPIMAGE"},
};

struct TitlePathVariables {
  const char* const* names;
  int count;
};
// The title's own path variables (process-wide: named once by the title's main).
TitlePathVariables g_title_paths = {nullptr, 0};

bool is_setting_word(const char* value, const char* words) {
  for (const char* w = words; w && *w;) {
    const char* bar = strchr(w, '|');
    const size_t n = bar ? (size_t)(bar - w) : strlen(w);
    if (strlen(value) == n && strncasecmp(value, w, n) == 0) return true;
    w = bar ? bar + 1 : w + n;
  }
  return false;
}

// The variable's value with its relative path made absolute; false after the
// refusal when that cannot be done.
bool make_variable_absolute(const char* variable, const EnvironmentPath& e) {
  const char* value = getenv(variable);
  if (!value || !*value || is_setting_word(value, e.words)) return true;
  if (e.program && !strchr(value, '/')) return true;
  const char* path = value;
  for (int k = 0; k < e.fields && path; k++) {
    path = strchr(path, ':');
    if (path) path++;
  }
  if (!path || !*path || path[0] == '/') return true;
  char absolute[CMDLINE_PATH_MAX];
  if (!path_make_absolute(path, absolute, sizeof absolute)) {
    print_relative_path_refusal(variable, path, sizeof absolute);
    return false;
  }
  const std::string whole = std::string(value, (size_t)(path - value)) + absolute;
  if (setenv(variable, whole.c_str(), 1) == 0) return true;
  fprintf(stderr, "The %s path '%s' cannot be made absolute in the environment\n", variable, path);
  return false;
}
}  // namespace

void desktop_set_title_path_variables(const char* const* names, int count) {
  g_title_paths = {count > 0 ? names : nullptr, count > 0 && names ? count : 0};
}

bool desktop_environment_paths_make_absolute(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  const char* prefix = d && d->env_prefix && *d->env_prefix ? d->env_prefix : nullptr;
  bool ok = true;
  char var[128];
  for (const EnvironmentPath& e : kEnvironmentPaths) {
    if (!e.host) {
      ok = make_variable_absolute(e.name, e) && ok;
      continue;
    }
    snprintf(var, sizeof var, "LUMENFORGE_%s", e.name);
    ok = make_variable_absolute(var, e) && ok;
    if (prefix && snprintf(var, sizeof var, "%s_%s", prefix, e.name) < (int)sizeof var)
      ok = make_variable_absolute(var, e) && ok;
  }
  for (int k = 0; k < g_title_paths.count; k++)
    if (g_title_paths.names[k]) ok = make_variable_absolute(g_title_paths.names[k], EnvironmentPath{}) && ok;
  return ok;
}
