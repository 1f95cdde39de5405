// Command line, executable paths and working-directory anchoring.
#include "lumenforge/desktop/config/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/program_paths.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/config/default_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/diag/coverage_capture.h"

static const char* g_exe_override = nullptr;
static char g_exe_override_buf[1024];

void app_set_executable_path_override(const char* path) {
  if (!path) {
    g_exe_override = nullptr;
    return;
  }
  snprintf(g_exe_override_buf, sizeof g_exe_override_buf, "%s", path);
  g_exe_override = g_exe_override_buf;
}

void print_usage(const char* program, const char* extra) {
  const char* prog = program && *program ? program : "<game>";
  fprintf(stderr, "usage: %s [options] [<rom>]\n\n", prog);
  struct UsageEntry {
    const char* option;
    const char* first;
    const char* second;
  };
  static const UsageEntry kEntries[] = {
      {"<rom>", "ROM to run. Optional: the launcher or a", "cached rom.cfg supplies one otherwise."},
      {"--rom <path>", "the same thing under a flag, for callers",
       "that build a command line programmatically."},
      {"--no-launcher", "boot straight into the game.", nullptr},
      {"--launcher", "force the launcher even with a ROM given.", nullptr},
      {"--config <path>", "use this config.ini instead of anchoring to", "the executable's directory."},
      {"--expose-coverage-mod", "show the optional Coverage Capture mod.", nullptr},
      {"--coverage-capture=on|off", "override capture for this run.", nullptr},
      {"--paused", "start paused.", nullptr},
      {"--script <path>", "run an input script.", nullptr},
      {"--framedump <dir>", "write frames to this directory.", nullptr},
      {"--capture-out <dir>", "headless: write presented frames (PNG) here.", nullptr},
      {"--capture-size WxH", "drawable size a window would have (default native).", nullptr},
      {"--capture-from/--capture-to N, --capture-every K", "frame range.", nullptr},
      {"--capture-wav <file>", "headless: mixed audio (16-bit stereo).", nullptr},
      {"--input-script <file>", "frame-indexed input: '<frame> [P:]BUTTONS'.", nullptr},
      {"--exit-at-frame N", "stop after N simulated frames.", nullptr},
      {"--load-state <path>", "load this save state before the first frame (kept).", nullptr},
      {"--resume-state <path>", "load this save state before the first frame,",
       "then delete it (the in-game launcher's restart)."},
      {"--help, -h", "this message.", nullptr},
  };
  for (const UsageEntry& e : kEntries) {
    size_t len = strlen(e.option);
    // Texts that fill the column get one blank; the capture-range entry three.
    const char* gap = len < 22 ? "" : (len > 30 ? "   " : " ");
    fprintf(stderr, "  %-22s%s%s\n", e.option, gap, e.first);
    if (e.second) fprintf(stderr, "%24s%s\n", "", e.second);
  }
  if (extra && *extra) fputs(extra, stderr);
}

bool reject_unknown_options(int argc, char** argv, const char* program, const char* extra) {
  if (argc <= 1 || !argv) return true;
  const char* prog = program ? program : argv[0];
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a && a[0] == '-' && a[1] != 0) {
      fprintf(stderr, "unknown option: %s\n\n", a);
      print_usage(prog, extra);
      return false;
    }
  }
  return true;
}

// "WxH" read as "%dx%d" would (leading blanks before each number, text after
// the height ignored), each number 16..16384.
static bool parse_capture_size(const char* text, int* w, int* h) {
  char* end = nullptr;
  errno = 0;
  const long a = strtol(text, &end, 10);
  if (end == text || *end != 'x' || errno) return false;
  const char* second = end + 1;
  const long b = strtol(second, &end, 10);
  if (end == second || errno || a < 16 || a > 16384 || b < 16 || b > 16384) return false;
  *w = (int)a;
  *h = (int)b;
  return true;
}

static void print_relative_path_refusal(const char* label, const char* path, size_t size);

bool parse_command_line(int* argc, char*** argv, CommandLineOptions* out) {
  if (!argc || !argv || !*argv || !out) return false;
  memset(out, 0, sizeof *out);
  out->capture_from = -1;
  out->capture_to = -1;
  out->exit_at_frame = -1;
  out->coverage_capture = -1;
  out->capture_every = 1;
  int n = *argc;
  char** v = *argv;
  const char* program = n > 0 && v[0] ? v[0] : "<game>";
  const char* rom_flag = nullptr;
  const char* rom_positional = nullptr;
  int kept = 1;

  struct PathOpt {
    const char* name;
    const char** slot;
  };
  PathOpt paths[] = {{"--rom", &rom_flag},
                     {"--config", &out->config_path},
                     {"--script", &out->script_path},
                     {"--framedump", &out->framedump_dir},
                     {"--resume-state", &out->resume_state_path},
                     {"--load-state", &out->load_state_path}};

  for (int i = 1; i < n; i++) {
    char* a = v[i];
    if (!a) continue;
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      out->help = 1;
      continue;
    }
    if (!strcmp(a, "--no-launcher")) { out->no_launcher = 1; continue; }
    if (!strcmp(a, "--launcher")) { out->launcher = 1; continue; }
    if (!strcmp(a, "--paused")) { out->paused = 1; continue; }
    if (!strcmp(a, "--expose-coverage-mod")) { out->expose_coverage_mod = 1; continue; }
    if (!strncmp(a, "--coverage-capture=", 19)) {
      const char* val = a + 19;
      if (!strcmp(val, "on"))
        out->coverage_capture = 1;
      else if (!strcmp(val, "off"))
        out->coverage_capture = 0;
      else {
        fprintf(stderr, "--coverage-capture requires on or off\n");
        return false;
      }
      continue;
    }
    static const char* const kValueOpts[] = {"--capture-out",  "--capture-wav",  "--input-script",
                                             "--capture-size", "--capture-from", "--capture-to",
                                             "--capture-every", "--exit-at-frame"};
    bool handled = false;
    for (const char* opt : kValueOpts) {
      if (strcmp(a, opt)) continue;
      handled = true;
      if (i + 1 >= n || !v[i + 1]) {
        fprintf(stderr, "%s requires a value\n\n", a);
        print_usage(program, nullptr);
        return false;
      }
      const char* val = v[++i];
      if (!strcmp(opt, "--capture-out"))
        out->capture_out_dir = val;
      else if (!strcmp(opt, "--capture-wav"))
        out->capture_wav_path = val;
      else if (!strcmp(opt, "--input-script"))
        out->input_script_path = val;
      else if (!strcmp(opt, "--capture-size")) {
        int w = 0, h = 0;
        if (!parse_capture_size(val, &w, &h)) {
          fprintf(stderr, "--capture-size expects WxH, got '%s'\n", val);
          return false;
        }
        out->capture_width = w;
        out->capture_height = h;
      } else {
        // Decimal numbers, text after the digits ignored. A frame limit of 0
        // or less is no limit. A limit without digits is refused: read as 0, a
        // mistyped limit would silently never end a headless capture, which
        // then writes frames until the disk is full.
        char* end = nullptr;
        const long long k = strtoll(val, &end, 10);
        if (!strcmp(opt, "--exit-at-frame")) {
          if (end == val) {
            fprintf(stderr, "%s expects a number, got '%s'\n\n", opt, val);
            print_usage(program, nullptr);
            return false;
          }
          out->exit_at_frame = k;
        } else if (!strcmp(opt, "--capture-every"))
          out->capture_every = k <= 0 ? 1 : k > INT_MAX ? INT_MAX : (int)k;
        else if (!strcmp(opt, "--capture-from"))
          out->capture_from = k;
        else
          out->capture_to = k;
      }
      break;
    }
    if (handled) continue;
    for (PathOpt& p : paths) {
      if (strcmp(a, p.name)) continue;
      handled = true;
      // An empty dump folder would put the frames at the root of the disk.
      const bool empty_folder = p.slot == &out->framedump_dir && i + 1 < n && v[i + 1] && !v[i + 1][0];
      if (i + 1 >= n || !v[i + 1] || empty_folder) {
        fprintf(stderr, "%s requires a path\n\n", a);
        print_usage(program, nullptr);
        return false;
      }
      *p.slot = v[++i];
      break;
    }
    if (handled) continue;
    if (a[0] == '-' || a[0] == 0 || rom_positional) {
      v[kept++] = a;
      continue;
    }
    rom_positional = a;
  }
  v[kept] = nullptr;
  *argc = kept;
  if (out->help) return true;
  if (out->launcher && out->no_launcher) {
    fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    print_usage(program, nullptr);
    return false;
  }
  if (rom_flag) {
    if (rom_positional && strcmp(rom_flag, rom_positional))
      fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, rom_positional);
    out->rom_path = rom_flag;
  } else {
    out->rom_path = rom_positional;
  }
  const char** slots[9] = {&out->rom_path,        &out->config_path,     &out->script_path,
                           &out->framedump_dir,   &out->resume_state_path, &out->load_state_path,
                           &out->capture_out_dir, &out->capture_wav_path, &out->input_script_path};
  const char* const labels[9] = {rom_flag ? "--rom" : "ROM", "--config",       "--script",
                                 "--framedump",               "--resume-state", "--load-state",
                                 "--capture-out",             "--capture-wav",  "--input-script"};
  for (int k = 0; k < 9; k++) {
    if (!*slots[k] || !**slots[k]) continue;
    if (path_make_absolute(*slots[k], out->path_buffers[k], CMDLINE_PATH_MAX)) {
      *slots[k] = out->path_buffers[k];
      continue;
    }
    // An absolute path names its file from any folder, and so does a relative
    // one with --config (nothing changes the folder then); otherwise one kept
    // as it is would be looked up in the folder the anchoring moves into.
    if ((*slots[k])[0] == '/' || out->config_path) continue;
    print_relative_path_refusal(labels[k], *slots[k], CMDLINE_PATH_MAX);
    return false;
  }
  // The coverage capture learns the run's own settings here (the
  // configuration's value follows at start-up, once it is read).
  tier2_set_launch_options(out->expose_coverage_mod != 0, -1, out->coverage_capture);
  return true;
}

bool app_executable_path(char* buf, size_t size, bool use_appimage) {
  if (!buf || size == 0) return false;
  if (use_appimage) {
    const char* ai = getenv("APPIMAGE");
    if (ai && *ai) {
      if (strlen(ai) >= size) return false;
      memcpy(buf, ai, strlen(ai) + 1);
      return true;
    }
  }
  if (g_exe_override) {
    if (!*g_exe_override || strlen(g_exe_override) >= size) return false;
    memcpy(buf, g_exe_override, strlen(g_exe_override) + 1);
    return true;
  }
  return executable_path_read(buf, size);
}

// True when the executable's path is known but longer than the 1,023
// characters its folder may have here.
static bool executable_path_too_long(void) {
  char probe[1024];
  if (app_executable_path(probe, sizeof probe, true)) return false;
  static char big[16384];
  return app_executable_path(big, sizeof big, true);
}

static size_t last_separator_end(const char* p) {
  size_t cut = 0;
  for (size_t i = 0; p[i]; i++)
    if (p[i] == '/' || p[i] == '\\') cut = i + 1;
  return cut;
}

void app_executable_dir(char* buf, size_t size) {
  if (!buf || size == 0) return;
  char path[1024];
  size_t cut = 0;
  if (app_executable_path(path, sizeof path, true)) cut = last_separator_end(path);
  if (cut == 0 || cut >= size) {
    snprintf(buf, size, "./");
    return;
  }
  memcpy(buf, path, cut);
  buf[cut] = 0;
}

// Says on standard error why the relative path (label: "ROM", "--config", ...)
// could not be made absolute within size bytes.
static void print_relative_path_refusal(const char* label, const char* path, size_t size) {
  char* cwd = getcwd(nullptr, 0);
  if (cwd)
    fprintf(stderr, "The %s path '%s' is relative, and its absolute path would be longer than %zu characters\n", label,
            path, size - 1);
  else
    fprintf(stderr, "The %s path '%s' is relative, and the current directory cannot be read: %s\n", label, path,
            strerror(errno));
  free(cwd);
}

bool app_self_path(char* buf, size_t size) {
  if (!buf || size == 0) return false;
  memset(buf, 0, size);
  return app_executable_path(buf, size, true);
}

bool app_executable_stem(char* out, size_t size) {
  char path[1024];
  if (!out || size == 0 || !app_executable_path(path, sizeof path, true)) return false;
  const char* name = path + last_separator_end(path);
  size_t n = strlen(name);
  if (n > 4 && text_equal_nocase(name + n - 4, ".exe")) n -= 4;
  if (n == 0 || n >= size) return false;
  memcpy(out, name, n);
  out[n] = 0;
  return true;
}

bool path_next_to_exe_file(const char* name, char* out, size_t size) {
  char path[1024];
  if (!name || !out || size == 0 || !app_executable_path(path, sizeof path, false)) return false;
  size_t cut = last_separator_end(path);
  if (cut == 0) return false;
  path[cut] = 0;
  int n = snprintf(out, size, "%s%s", path, name);
  return n > 0 && (size_t)n < size;
}

static bool dir_is_fallback(const char* d) {
  return d[0] == '.' && (d[1] == '/' || d[1] == '\\' || d[1] == 0);
}

bool path_next_to_app(const char* name, char* out, size_t size) {
  if (!name || !out || size == 0) return false;
  char dir[1024];
  app_executable_dir(dir, sizeof dir);
  if (dir_is_fallback(dir)) return false;
  int n = snprintf(out, size, "%s%s", dir, name);
  return n > 0 && (size_t)n < size;
}

// Whether files can be created in the folder (its text ending in a
// separator): ".lumenforge_write_probe" there, formed in probe (size bytes, a
// name that does not fit is a failure), created for writing, closed and
// removed.
static bool folder_writable(const char* dir, char* probe, size_t size) {
  int n = snprintf(probe, size, "%s.lumenforge_write_probe", dir);
  if (n <= 0 || (size_t)n >= size) return false;
  FILE* f = fopen(probe, "w");
  if (!f) return false;
  const bool closed = fclose(f) == 0;
  return remove(probe) == 0 && closed;
}

// Step 1 declined with "config and saves stay in the current directory": the
// program's folder is not used for them (a config.ini found above the current
// directory makes that one current first).
static bool g_stay_in_current_directory = false;

bool app_anchor_working_directory(void) {
  g_stay_in_current_directory = false;
  char dir[1024];
  app_executable_dir(dir, sizeof dir);
  if (dir_is_fallback(dir)) {
    g_stay_in_current_directory = executable_path_too_long();
    return false;
  }
  char probe[1024];
  if (!folder_writable(dir, probe, sizeof probe)) {
    fprintf(stderr, "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
            "directory.\n", dir);
    g_stay_in_current_directory = true;
    return false;
  }
  if (chdir(dir) != 0) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return false;
  }
  fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return true;
}

// A config.ini that can be read: a regular file (a FIFO there is never
// waited on).
static bool readable(const char* path) { return file_is_readable_regular(path); }

bool anchor_working_directory(const char* program) {
  bool exe_ok = app_anchor_working_directory();
  if (!exe_ok) {
    char cwd[4064];
    if (getcwd(cwd, sizeof cwd)) {
      char cand[4096 + 16];
      snprintf(cand, sizeof cand, "%s/config.ini", cwd);
      if (!readable(cand)) {
        char dir[4064];
        snprintf(dir, sizeof dir, "%s", cwd);
        for (int up = 0; up < 2; up++) {
          size_t cut = 0;
          for (size_t i = 0; dir[i]; i++)
            if (dir[i] == '/') cut = i;
          if (cut == 0 && dir[0] != '/') break;
          if (cut == 0) break;  // the root itself is not tried
          dir[cut] = 0;
          snprintf(cand, sizeof cand, "%s/config.ini", dir);
          if (!readable(cand)) continue;
          // Its saves (and the settings, keys and remembered ROM) are written
          // there: a folder that takes no file is passed over.
          char with_separator[4096];
          snprintf(with_separator, sizeof with_separator, "%s/", dir);
          char probe[sizeof with_separator + 32];
          if (!folder_writable(with_separator, probe, sizeof probe)) {
            fprintf(stderr, "[Launcher] '%s' holds a config.ini but is not writable; it is passed over.\n", dir);
            continue;
          }
          printf("Found config.ini in %s\n", dir);
          // A folder it cannot enter is said so, not passed over in silence.
          if (chdir(dir) != 0) fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
          break;
        }
      }
    }
  }
  if (!readable("config.ini")) {
    // Created whole or not at all, and only where nothing of that name is.
    if (default_config_create("config.ini"))
      printf("[config.ini] Generated config.ini in the anchored directory\n");
    else
      write_default_config_next_to(program);
  }
  char* cwd = getcwd(nullptr, 0);
  host_log("config dir anchored: %s (exe-dir anchor: %s)", cwd ? cwd : "(unknown)", exe_ok ? "ok" : "declined");
  free(cwd);
  return exe_ok;
}

bool app_files_stay_in_current_directory(void) { return g_stay_in_current_directory; }
