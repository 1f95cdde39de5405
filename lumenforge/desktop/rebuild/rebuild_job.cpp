// The generate and build jobs, the project search, the rebuild log and the
// failure messages.
#include "lumenforge/desktop/rebuild/rebuild_job.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/rebuild/rebuild_paths.h"
#include "lumenforge/desktop/rebuild/tool_process.h"
#include "lumenforge/desktop/rebuild/toolchain_pack.h"

namespace {

// Sources a pack's env.sh (when the pack has one) before the tool replaces the shell.
constexpr const char* kToolScript = "if [ -n \"$0\" ] && [ -f \"$0/env.sh\" ]; then . \"$0/env.sh\"; fi; exec \"$@\"";
// rebuild_log_line stores this as the hint when a tool prints ninja's "still dirty after 100
// tries", and rebuild_failure_message then puts it right under the failure line.
constexpr const char* kFutureHint =
    "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . -exec "
    "touch {} +";

// There is one job state for the whole program. rebuild_job_install fills the paths, the two jobs
// read them, and the log functions keep their file and remembered lines here too. An empty string
// in a path buffer means that the path is not known.
struct JobState {
  // Copying a RebuildConfig copies its pointers, not the text behind them. The generate job reads
  // this one again when it runs, so the caller's strings must live as long as the installed job.
  RebuildConfig config;
  bool configured;
  // Becomes true once a project root and its generator script have been found. Both jobs refuse to
  // run without it.
  bool available;
  char root[1024];
  char script[1100];
  char build_dir[1100];
  // Stays empty when the program can only generate, because the build directory or the joined path
  // did not fit.
  char program[1100];
  char config_dir[256], target[256];
  // Where the generator writes, relative to the project (src/gen.cmake links
  // what it writes there).
  char output_dir[256], header[256];
  bool header_on;
  int config_roots;
  FILE* log;
  char log_path[1400];
  // The latest lines that looked like errors, at most six and each cut to 199 characters, oldest
  // first. Each log section starts with an empty list, so a failure quotes its own step.
  std::vector<std::string> remembered;
  std::string hint;
};
JobState g_job = {};
bool (*g_cancelled)(void* job) = nullptr;

// Both texts are passed to snprintf whatever the format holds. A format with fewer "%s" ignores
// the rest, so one function serves messages with zero, one or two inserts. A null text prints as
// nothing.
void set_error(char* error, size_t capacity, const char* format, const char* a = nullptr, const char* b = nullptr) {
  if (error && capacity) snprintf(error, capacity, format, a ? a : "", b ? b : "");
}

void progress_at(KuiJobProgressFn progress, void* user, const char* text, float fraction) {
  if (progress) progress(user, text, fraction);
}

void copy_text(char* out, size_t capacity, const char* text) { snprintf(out, capacity, "%s", text ? text : ""); }

// Returns a shallow copy in which null or empty texts get their defaults. The target, the program,
// the checksums and config_roots pass through unchanged, so the required fields must be checked by
// the caller.
RebuildConfig with_defaults(const RebuildConfig& c) {
  RebuildConfig d = c;
  d.game_name = text_or_default(c.game_name, "Game");
  d.project_root_variable = text_or_default(c.project_root_variable, "LUMENFORGE_PROJECT_ROOT");
  d.build_dir_variable = text_or_default(c.build_dir_variable, "LUMENFORGE_BUILD_DIR");
  d.force_setup_variable = text_or_default(c.force_setup_variable, "LUMENFORGE_FORCE_SETUP");
  d.generator_script = text_or_default(c.generator_script, "lumenforge/lumenforge_cli.py");
  d.recompiler_config = text_or_default(c.recompiler_config, "recomp/bank00.cfg");
  d.config_dir = text_or_default(c.config_dir, "recomp");
  d.output_dir = text_or_default(c.output_dir, "src/gen");
  // Only null takes the default here. An empty string has to survive, because rebuild_job_install
  // reads it as the wish to leave out --funcs-h.
  d.functions_header = c.functions_header ? c.functions_header : "recomp/funcs.h";
  d.entry_table_source = text_or_default(c.entry_table_source, "src/gen/dispatch_v2.c");
  d.build_dir_name = text_or_default(c.build_dir_name, "build");
  d.rebuild_help = text_or_default(c.rebuild_help,
                                   "Regenerates sources with the local lumenforge SDK, then runs cmake --build and "
                                   "restarts into the new binary. You must legally own this ROM.");
  d.generate_only_help = text_or_default(c.generate_only_help,
                                         "Regenerates sources with the local lumenforge SDK. CMake/build dir not "
                                         "found \xe2\x80\x94 rebuild manually with cmake --build, then relaunch.");
  return d;
}

bool trusted(const char* dir) {
  std::string why;
  if (directory_is_trusted(dir, &why)) return true;
  fprintf(stderr, "lumenforge-codegen: project refused: %s\n", why.c_str());
  return false;
}

// strstr compares case, which is why rebuild_log_line lists "error", "Error" and "ERROR"
// separately.
bool contains_any(const char* line, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (strstr(line, w)) return true;
  return false;
}

// The sh wrapper, the pack directory as its $0, then the tool and its arguments.
std::vector<std::string> tool_argv(const char* program, const std::vector<std::string>& args) {
  // After "sh -c script", the next argument becomes $0 and the rest become "$@". The tool and its
  // arguments therefore reach exec as separate words, and spaces or quotes in a path need no
  // escaping. With no pack, $0 is empty and the script skips env.sh.
  std::vector<std::string> argv = {"/bin/sh", "-c", kToolScript, toolchain_state().pack.dir, program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool job_cancelled(void* user) { return g_cancelled && g_cancelled(user); }

// "pct": the decimal number after the key and its colon (blanks skipped); -1
// without one. Only decimal text is read (a sign, digits with an optional
// point, an exponent), so "nan", "inf" or a hexadecimal float is no number.
float phase_fraction(const char* line) {
  const char* p = strstr(line, "\"pct\":");
  if (!p) return -1.0f;
  // Steps over the six characters of the key, its quotation marks and the colon.
  p += 6;
  while (*p == ' ' || *p == '\t') ++p;
  const auto digits = [](const char* s) {
    while (*s >= '0' && *s <= '9') ++s;
    return s;
  };
  const char* q = p + (*p == '+' || *p == '-');
  const char* whole = digits(q);
  const char* end = *whole == '.' ? digits(whole + 1) : whole;
  // Counts the characters after the sign and takes off one for a point. "12.5" has 4 - 1 = 3
  // digits and goes on, while a lone "." has 1 - 1 = 0 and is refused.
  if (end - q - (*whole == '.') < 1) return -1.0f;  // no digit
  if (*end == 'e' || *end == 'E') {
    const char* e = end + 1 + (end[1] == '+' || end[1] == '-');
    // The exponent counts only when a digit follows it, so "5e" is read as 5 and "5e1" as 50.
    if (digits(e) > e) end = digits(e);
  }
  // strtod gets a copy that ends where the scan ended, so it cannot read on into the JSON text. A
  // number of 64 characters or more does not fit with its terminator and counts as absent.
  char number[64];
  if (end - p >= (long)sizeof number) return -1.0f;
  memcpy(number, p, size_t(end - p));
  number[end - p] = 0;
  return (float)strtod(number, nullptr);
}

// Lives on the stack of rebuild_generate_job during the tool run and reaches the line and cancel
// callbacks as their untyped data pointer.
struct GenerateSink {
  KuiJobProgressFn progress;
  void* user;  // the launcher's job
};
bool job_cancelled_sink(void* data) { return job_cancelled(static_cast<GenerateSink*>(data)->user); }

// Receives the generator's output line by line. A line that starts with "{" is taken as a progress
// event, and anything else goes to the log as plain text.
void generate_line(void* data, const char* line) {
  auto* s = static_cast<GenerateSink*>(data);
  if (line[0] != '{') {
    rebuild_log_line(line);
    return;
  }
  char event[64];
  if (!json_string_field(line, "event", event, sizeof event)) return;
  if (!s->progress) return;
  if (strcmp(event, "phase") == 0) {
    // Static storage keeps the text pointer given to progress valid after this function returns,
    // but the next phase event overwrites it. Two generate runs at once would share the buffer.
    static char message[4096];
    char phase[64];
    // The results need no check, because json_string_field empties its output before it searches.
    // A missing field simply leaves message or phase empty for the choice below.
    json_string_field(line, "message", message, sizeof message);
    json_string_field(line, "phase", phase, sizeof phase);
    const char* text = message[0] ? message : phase[0] ? phase : nullptr;
    s->progress(s->user, text, phase_fraction(line));
  } else if (strcmp(event, "log") == 0 || strcmp(event, "error") == 0) {
    static char message[4096];
    if (json_string_field(line, "message", message, sizeof message)) {
      rebuild_log_line(message);
      // A log or error event carries no position, so it passes -1, the same value phase_fraction
      // gives when there is no number.
      s->progress(s->user, message, -1.0f);
    }
  }
}

struct CmakeSink {
  KuiJobProgressFn progress;
  void* user;
  float base;
  int lines;
};

void cmake_line(void* data, const char* line) {
  auto* s = static_cast<CmakeSink*>(data);
  rebuild_log_line(line);
  if (!s->progress) return;
  // The number of lines is unknown beforehand, so the bar climbs by 0.005 a line and starts over
  // after 80. With base 0.3, a count of 40 gives 0.5, 79 gives 0.695 and 80 gives 0.3 again.
  float f = s->base + 0.5f * ((float)(s->lines % 80) / 100.0f);
  if (f > 0.95f) f = 0.95f;
  s->lines++;
  s->progress(s->user, line, f);
}

// The outcome of a tool run as the job's error text; true for exit 0.
bool tool_outcome(ToolRunResult r, int code, const std::string& why, const char* spawn_format, const char* step,
                  char* error, size_t capacity) {
  switch (r) {
    case TOOL_EXITED:
      if (code == 0) return true;
      // Any other exit code builds its text from the lines remembered during this run, so this
      // must happen before the next rebuild_log_section clears them.
      rebuild_failure_message(error, capacity, step, code);
      return false;
    case TOOL_NOT_STARTED:
      // spawn_format is used as a format string and needs one "%s" for the reason.
      set_error(error, capacity, spawn_format, why.c_str());
      return false;
    case TOOL_PIPE_FAILED:
      set_error(error, capacity, "pipe() failed: %s", why.c_str());
      return false;
    case TOOL_WAIT_FAILED:
      set_error(error, capacity, "waitpid failed: %s", why.c_str());
      return false;
    case TOOL_CANCELLED:
      set_error(error, capacity, "%s was cancelled.", step);
      return false;
  }
  return false;
}

}  // namespace

void rebuild_set_cancel_check(bool (*cancelled)(void* job)) { g_cancelled = cancelled; }

// The file names come from the configuration in g_job, so a caller with its own configuration must
// store it there first. With nothing stored, the defaults are looked for. Both files must exist as
// regular files.
bool project_root_valid(const char* directory) {
  if (!directory || !*directory) return false;
  const RebuildConfig c = with_defaults(g_job.config);
  char a[1100], b[1100];
  return path_join(a, sizeof a, directory, c.generator_script) && path_join(b, sizeof b, directory, c.recompiler_config) &&
         is_regular_file(a) && is_regular_file(b);
}

bool project_root_find(char* out, size_t capacity) {
  const RebuildConfig c = with_defaults(g_job.config);
  auto take = [&](const char* dir) {
    // The order matters: trusted prints a refusal, so it is asked only about directories that
    // already look like a project. A path too long for out counts as no match, but out then holds
    // the cut text.
    return project_root_valid(dir) && trusted(dir) && snprintf(out, capacity, "%s", dir) < (int)capacity;
  };
  const char* given = getenv(c.project_root_variable);
  // A variable that names an unusable directory is not an error; the search below still runs.
  if (given && *given && take(given)) return true;
  // Else the working directory and the executable's folder, each with up to
  // seven of its parents (so a build folder inside the project finds it).
  // The working folder is read whole, at whatever length it has.
  std::string cwd;
  // With a null buffer and size 0, getcwd allocates a string as long as needed, which must be
  // freed here. If it fails, cwd stays empty and that start is skipped.
  if (char* got = getcwd(nullptr, 0)) {
    cwd = got;
    free(got);
  }
  // exe_prefix must be filled before this search, which is why rebuild_job_install sets it first.
  const char* starts[2] = {cwd.empty() ? nullptr : cwd.c_str(), toolchain_state().exe_prefix};
  for (const char* start : starts) {
    if (!start || !*start) continue;
    std::string dir = start;
    for (int tested = 0; tested < 8; tested++) {
      if (take(dir.c_str())) return true;
      std::vector<char> parent(dir.size() + 2);  // room for "." too
      // The climb ends early once a path is its own parent. From "/a/b" it goes to "/a", then to
      // ".", and "." gives "." again.
      if (!path_parent(parent.data(), parent.size(), dir.c_str()) || dir == parent.data()) break;
      dir = parent.data();
    }
  }
  return false;
}

// Besides answering, this stores the given configuration in g_job, and it may fill g_job.root when
// no job is available and no root is known. Without a project root the answer is false, since
// there is nothing to generate into.
bool generated_sources_missing(const RebuildConfig* config) {
  if (!config || !config->build_target || !config->program) return false;
  g_job.config = *config;
  if (!g_job.available && !g_job.root[0] && !project_root_find(g_job.root, sizeof g_job.root)) return false;
  const RebuildConfig c = with_defaults(*config);
  char path[1100];
  // An entry table path that does not fit counts as missing, just like a file that is not there.
  return !path_join(path, sizeof path, g_job.root, c.entry_table_source) || !is_regular_file(path);
}

void rebuild_job_install_default(LauncherHostConfig* host, const char* title) {
  char stem[256];
  if (!host || !app_executable_stem(stem, sizeof stem)) return;
  // The configuration keeps pointers to these strings after this function returns, so they must be
  // static. A second call changes the text for the job installed before.
  static std::string game, name;
  game = title ? title : "";
  name = stem;
  RebuildConfig c = {};
  c.game_name = game.c_str();
  c.build_target = name.c_str();
  c.program = name.c_str();
  // Makes the generate job pass --cfg-roots.
  c.config_roots = 1;
  rebuild_job_install(host, &c);
}

// Prepares the job and fills in the host's callbacks and texts. Without a project root or a
// generator script it returns before touching the host, so no rebuild is offered.
void rebuild_job_install(LauncherHostConfig* host, const RebuildConfig* config) {
  if (!host || !config || !config->build_target || !config->program) return;
  g_job.config = *config;
  g_job.configured = true;
  // Cleared before the search, so an early return cannot leave a job from a previous install
  // available with old paths.
  g_job.available = false;
  g_job.root[0] = g_job.script[0] = g_job.build_dir[0] = g_job.program[0] = 0;
  ToolchainState& tools = toolchain_state();
  tools.cmake[0] = tools.python[0] = 0;
  const RebuildConfig c = with_defaults(*config);
  copy_text(g_job.config_dir, sizeof g_job.config_dir, c.config_dir);
  copy_text(g_job.output_dir, sizeof g_job.output_dir, c.output_dir);
  copy_text(g_job.target, sizeof g_job.target, c.build_target);
  g_job.header_on = c.functions_header[0] != 0;
  copy_text(g_job.header, sizeof g_job.header, c.functions_header);
  g_job.config_roots = c.config_roots;
  // Must come before project_root_find, which searches from the executable's folder as well.
  if (!path_next_to_app(".", tools.exe_prefix, sizeof tools.exe_prefix)) tools.exe_prefix[0] = 0;
  if (!project_root_find(g_job.root, sizeof g_job.root)) {
    g_job.root[0] = 0;
    return;
  }
  copy_text(tools.project_root, sizeof tools.project_root, g_job.root);
  if (!path_join(g_job.script, sizeof g_job.script, g_job.root, c.generator_script) || !is_regular_file(g_job.script))
    return;
  // A pack found now is activated for the whole run.
  char scratch[256];
  // The result is ignored on purpose: missing tools do not withdraw the offer, since the host also
  // gets toolchain_install. Both jobs check again when they run.
  build_tools_check(scratch, sizeof scratch);
  g_job.available = true;
  host->bios_prepare_offered = 1;
  host->toolchain_offered = 1;
  host->toolchain_ready_fn = toolchain_ready;
  host->toolchain_install_fn = toolchain_install;
  host->toolchain_update_check_fn = toolchain_update_check;
  host->prepare_progress_fn = rebuild_generate_job;
  host->setup_step_flag = 1;
  // Without its number: the setup wizard puts the step's number before it
  // (a "2. " here would read "2. 2. ...").
  host->setup_step_text = "Generate C sources & rebuild";
  host->prepare_status_text = "Generating sources\xe2\x80\xa6";
  host->prepare_done_text = "Sources ready \xe2\x80\x94 building\xe2\x80\xa6";
  host->setup_action_text = "Generate & rebuild\xe2\x80\xa6";
  host->setup_help_text = c.rebuild_help;
  const char* dir = getenv(c.build_dir_variable);
  // The variable's directory is used as it stands, while the default name is joined to the project
  // root. Either way full is false when the text was cut, and the cut path is then emptied rather
  // than used.
  bool full = dir && *dir ? snprintf(g_job.build_dir, sizeof g_job.build_dir, "%s", dir) < (int)sizeof g_job.build_dir
                          : path_join(g_job.build_dir, sizeof g_job.build_dir, g_job.root, c.build_dir_name);
  if (!full) g_job.build_dir[0] = 0;
  if (full) {
    char name[300];
    snprintf(name, sizeof name, "%.299s", c.program);
    full = path_join(g_job.program, sizeof g_job.program, g_job.build_dir, name);
  }
  if (full) {
    host->rebuild_fn = rebuild_build_job;
    host->rebuild_status_text = "Building game\xe2\x80\xa6";
    host->rebuild_done_text = "Build complete \xe2\x80\x94 restarting\xe2\x80\xa6";
    host->rebuild_after_prepare = 1;
    host->restart_after_rebuild = 1;
  } else {
    // Generate only; a build folder that fits still takes the rebuild log.
    g_job.program[0] = 0;
    // These replace the texts set above, which promise a build that cannot be started here.
    host->setup_action_text = "Generate sources\xe2\x80\xa6";
    host->setup_help_text = c.generate_only_help;
    host->prepare_done_text = "Sources generated. Rebuild manually, then relaunch.";
  }
  const char* force = getenv(c.force_setup_variable);
  // The force variable counts when it is not empty and does not begin with "0", so "1" and "yes"
  // force the setup but "0" does not.
  if (generated_sources_missing(config) || (force && force[0] && force[0] != '0')) {
    host->bios_prepare_forced = 1;
    host->prepare_required = 1;
  }
}

// Returns 1 on success and 0 with a text in error. The tool check, the checksums and the run
// follow in that order, and nothing is started until the job, the ROM and the tools are known to
// be there.
int rebuild_generate_job(const char* rom, char* result, size_t result_size, char* error, size_t error_size,
                         KuiJobProgressFn progress, void* user) {
  if (!g_job.available) {
    set_error(error, error_size, "Local codegen tools are not available.");
    return 0;
  }
  if (!rom || !*rom) {
    set_error(error, error_size, "No ROM selected.");
    return 0;
  }
  char check[256];
  // Missing tools end this job with the text of the check, unlike rebuild_build_job, which tries
  // to install them.
  if (!build_tools_check(check, sizeof check)) {
    set_error(error, error_size, "%s", check);
    return 0;
  }
  // Must precede the run: it clears the remembered lines and opens the log file that generate_line
  // writes to.
  rebuild_log_section("lumenforge generate");
  progress_at(progress, user, "Starting lumenforge generate\xe2\x80\xa6", 0.02f);
  const RebuildConfig c = with_defaults(g_job.config);
  std::vector<std::string> args = {g_job.script, "generate", "--project-root", g_job.root, "--rom", rom,
                                   "--cfg-dir", g_job.config_dir, "--out-dir", g_job.output_dir};
  if (g_job.header_on) args.insert(args.end(), {"--funcs-h", g_job.header});
  if (g_job.config_roots) args.push_back("--cfg-roots");
  // A checksum that is not configured is left off the command line altogether instead of being
  // passed as an empty value.
  if (c.expected_crc32 && *c.expected_crc32) args.insert(args.end(), {"--expected-crc32", c.expected_crc32});
  if (c.expected_sha256 && *c.expected_sha256) args.insert(args.end(), {"--expected-sha256", c.expected_sha256});
  args.push_back("--json-progress");
  GenerateSink sink_data = {progress, user};
  ToolLines sink = {generate_line, &sink_data, job_cancelled_sink};
  int code = 0;
  std::string why;
  ToolRunResult r = run_tool_lines(tool_argv(toolchain_state().python, args), false, sink, &code, &why);
  // Exit code 3 is handled before tool_outcome, which would turn it into the general "failed (exit
  // 3)" message.
  if (r == TOOL_EXITED && code == 3) {
    set_error(error, error_size, "ROM verification failed (wrong dump).");
    return 0;
  }
  if (!tool_outcome(r, code, why, "Failed to spawn lumenforge generate: %s", "lumenforge generate", error,
                    error_size))
    return 0;
  // The result handed on is the ROM path itself, not a generated file.
  copy_text(result, result_size, rom);
  progress_at(progress, user, "Generate complete", 1.0f);
  return 1;
}

bool run_cmake_step(const char* const* arguments, int count, const char* step, KuiJobProgressFn progress, void* user,
                    char* error, float base, size_t capacity) {
  // Arguments beyond 21 are dropped. The calls here stay well below that: configuring passes at
  // most eight and building passes five.
  if (count > 21) count = 21;
  std::vector<std::string> args(arguments, arguments + count);
  CmakeSink data = {progress, user, base, 0};
  ToolLines sink = {cmake_line, &data, [](void* d) { return job_cancelled(static_cast<CmakeSink*>(d)->user); }};
  char step_name[64];
  snprintf(step_name, sizeof step_name, "cmake %s", step);
  char spawn[96];
  // The doubled percent sign leaves a "%s" in the finished text. For "configure" it becomes
  // "Failed to spawn cmake configure: %s", and tool_outcome puts the reason in.
  snprintf(spawn, sizeof spawn, "Failed to spawn cmake %s: %%s", step);
  int code = 0;
  std::string why;
  ToolRunResult r = run_tool_lines(tool_argv(toolchain_state().cmake, args), true, sink, &code, &why);
  return tool_outcome(r, code, why, spawn, step_name, error, capacity);
}

bool cmake_configure(KuiJobProgressFn progress, void* user, char* error, size_t capacity) {
  ToolchainState& tools = toolchain_state();
  char stamp[1400];
  // The stamp file's own time serves as "now": find picks files newer than it and touch brings
  // them back to the present. Otherwise ninja could find its build files out of date again and
  // again. If any of this fails, configuring still goes ahead.
  if (path_join(stamp, sizeof stamp, g_job.build_dir, ".lumenforge_now")) {
    make_dirs(g_job.build_dir);
    if (FILE* f = fopen(stamp, "w")) {
      fclose(f);
      int rc = 1;
      if (run_command("find",
                      {g_job.root, "-path", g_job.build_dir, "-prune", "-o", "-type", "f", "-newer", stamp, "-exec",
                       "touch", "{}", "+"},
                      &rc, true) &&
          rc == 0)
        rebuild_log_line("checked for future-dated files (zip time zone)");
      unlink(stamp);
    }
  }
  char ninja[1400] = "";
  char probe[1400];
  // A ninja inside the pack wins over one on PATH. If neither exists, no generator is named and
  // cmake uses its default.
  if (tools.pack.dir[0] && path_join(probe, sizeof probe, tools.pack.dir, "bin/ninja") && is_regular_file(probe))
    snprintf(ninja, sizeof ninja, "%s", probe);
  else if (!find_on_path("ninja", ninja, sizeof ninja))
    ninja[0] = 0;
  // args holds a pointer into this string, so it must stay alive and unchanged until
  // run_cmake_step returns.
  std::string make_program = std::string("-DCMAKE_MAKE_PROGRAM=") + ninja;
  std::vector<const char*> args = {"-S", g_job.root, "-B", g_job.build_dir, "-DCMAKE_BUILD_TYPE=Release"};
  if (ninja[0]) {
    args.push_back("-G");
    args.push_back("Ninja");
    if (tools.pack.dir[0]) args.push_back(make_program.c_str());
  }
  make_dirs(g_job.build_dir);
  rebuild_log_section("cmake configure");
  return run_cmake_step(args.data(), (int)args.size(), "configure", progress, user, error, 0.05f, capacity);
}

int rebuild_build_job(const char*, char* result, size_t result_size, char* error, size_t error_size,
                      KuiJobProgressFn progress, void* user) {
  if (!g_job.available || !g_job.build_dir[0]) {
    set_error(error, error_size, "Project tree is not available.");
    return 0;
  }
  // A directory that does not exist yet passes, because it is created later by the log or the
  // configure step.
  if (is_directory(g_job.build_dir) && !trusted(g_job.build_dir)) {
    set_error(error, error_size, "The build directory %s is not safe to build in.", g_job.build_dir);
    return 0;
  }
  char check[256];
  if (!build_tools_check(check, sizeof check)) {
    progress_at(progress, user, "Toolchain missing \xe2\x80\x94 fetching\xe2\x80\xa6", 0.02f);
    // toolchain_install gets the same error buffer, so its failure returns at once without a new
    // message.
    if (!toolchain_install(1, nullptr, error, error_size, progress, user)) return 0;
  }
  if (!toolchain_state().cmake[0]) {
    set_error(error, error_size, "CMake build environment is not available.");
    return 0;
  }
  char cache[1400];
  // cmake writes this cache when it configures, so its presence means the directory can go
  // straight to building.
  if (path_join(cache, sizeof cache, g_job.build_dir, "CMakeCache.txt") && is_regular_file(cache)) {
    progress_at(progress, user, "Starting cmake --build\xe2\x80\xa6", 0.3f);
  } else {
    progress_at(progress, user, "Configuring build (first time)\xe2\x80\xa6", 0.05f);
    if (!cmake_configure(progress, user, error, error_size)) return 0;
    progress_at(progress, user, "Starting cmake --build\xe2\x80\xa6", 0.3f);
  }
  rebuild_log_section("cmake --build");
  const char* args[] = {"--build", g_job.build_dir, "--parallel", "--target", g_job.target};
  // The count must match the array above.
  if (!run_cmake_step(args, 5, "--build", progress, user, error, 0.3f, error_size)) return 0;
  // Exit code 0 says that the target was built, not that it landed at the path expected here. The
  // host is set to restart after the rebuild, so the file is checked before its path is returned.
  if (!is_regular_file(g_job.program)) {
    set_error(error, error_size, "Build succeeded but binary missing: %s", g_job.program);
    return 0;
  }
  copy_text(result, result_size, g_job.program);
  progress_at(progress, user, "Build complete", 1.0f);
  return 1;
}

// Starts a new step in the log. The file is opened at the first section that has a build directory
// and stays open for later ones; append mode keeps the text of earlier runs.
void rebuild_log_section(const char* name) {
  g_job.remembered.clear();
  g_job.hint.clear();
  if (g_job.log) {
    fprintf(g_job.log, "\n==== %s ====\n", name);
    fflush(g_job.log);
  } else if (g_job.build_dir[0]) {
    make_dirs(g_job.build_dir);
    if (path_join(g_job.log_path, sizeof g_job.log_path, g_job.build_dir, "lumenforge_rebuild.log")) {
      g_job.log = fopen(g_job.log_path, "a");
      if (g_job.log) {
        fprintf(g_job.log, "\n==== %s ====\n", name);
        fflush(g_job.log);
      }
    } else {
      // path_join leaves cut text behind when it fails, and a failure message would otherwise show
      // it as the log's path.
      g_job.log_path[0] = 0;
    }
  }
  fprintf(stderr, "lumenforge-codegen: ==== %s ====\n", name);
}

void rebuild_log_line(const char* line) {
  fprintf(stderr, "  %s\n", line);
  if (g_job.log) {
    fprintf(g_job.log, "%s\n", line);
    // Flushing after each line keeps the file complete up to the last line even if the program
    // ends abruptly.
    fflush(g_job.log);
  }
  if (strstr(line, "still dirty after 100 tries") && g_job.hint.empty()) g_job.hint = kFutureHint;
  if (contains_any(line, {"error", "Error", "ERROR", "FAILED", "undefined reference", "fatal", "No such file",
                          "ninja: build stopped"})) {
    // Makes room by dropping the oldest, so a seventh match pushes out the first.
    if (g_job.remembered.size() == 6) g_job.remembered.erase(g_job.remembered.begin());
    g_job.remembered.push_back(std::string(line).substr(0, 199));
  }
}

// Builds the text from most to least important: the failed step, the hint, up to two remembered
// lines and the log path. A small buffer thus loses the end first. The terminal gets every
// remembered line.
void rebuild_failure_message(char* out, size_t capacity, const char* step, int exit_code) {
  if (!out || capacity == 0) return;
  snprintf(out, capacity, "%s failed (exit %d).", step, exit_code);
  auto append = [&](const char* format, const char* text) {
    size_t n = strlen(out);
    if (n < capacity) snprintf(out + n, capacity - n, format, text);
  };
  // Eight spare characters are asked for so that a nearly full buffer does not gain a useless
  // scrap of a line.
  if (!g_job.hint.empty() && strlen(out) + 8 < capacity) append("\n%s", g_job.hint.c_str());
  int shown = 0;
  // Runs backwards, so the newest error line comes first.
  for (auto it = g_job.remembered.rbegin(); it != g_job.remembered.rend() && shown < 2; ++it, ++shown)
    if (strlen(out) + 8 < capacity) append("\n%.120s", it->c_str());
  if (g_job.log_path[0] && strlen(out) + 12 < capacity) append("\nLog: %s", g_job.log_path);
  fprintf(stderr, "lumenforge-codegen: %s failed (exit %d)\n", step, exit_code);
  if (!g_job.hint.empty()) fprintf(stderr, "lumenforge-codegen: %s\n", g_job.hint.c_str());
  for (const std::string& l : g_job.remembered) fprintf(stderr, "lumenforge-codegen:   %s\n", l.c_str());
  if (g_job.log_path[0]) fprintf(stderr, "lumenforge-codegen: full log: %s\n", g_job.log_path);
}

// These four return pointers into g_job. They are not null, but the text changes with the next
// install or reset, so copy it to keep it.
const char* rebuild_project_root(void) { return g_job.root; }
const char* rebuild_build_dir(void) { return g_job.build_dir; }
const char* rebuild_program_path(void) { return g_job.program; }
const char* rebuild_log_path(void) { return g_job.log_path; }

// Closes the log and clears the shared toolchain paths along with the job, since project_root_find
// and tool_argv read them too.
void rebuild_job_reset(void) {
  if (g_job.log) fclose(g_job.log);
  g_job.log = nullptr;
  g_job.log_path[0] = 0;
  g_job.remembered.clear();
  g_job.hint.clear();
  g_job.config = {};
  g_job.configured = g_job.available = false;
  g_job.root[0] = g_job.script[0] = g_job.build_dir[0] = g_job.program[0] = 0;
  g_cancelled = nullptr;
  ToolchainState& tools = toolchain_state();
  tools.pack.dir[0] = tools.cmake[0] = tools.python[0] = tools.exe_prefix[0] = tools.project_root[0] = 0;
}
