// The desktop host's command line, the executable's paths and the anchoring of
// the working directory (config.ini, saves and logs live in one folder).
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/base/program_paths.h"

enum { CMDLINE_PATH_MAX = 1024 };

struct CommandLineOptions {
  const char* rom_path;
  const char* config_path;
  const char* script_path;
  const char* framedump_dir;
  const char* load_state_path;
  const char* resume_state_path;
  int paused;
  int launcher;
  int no_launcher;
  const char* capture_out_dir;
  const char* capture_wav_path;
  const char* input_script_path;
  int capture_width;
  int capture_height;
  int64_t capture_from;
  int64_t capture_to;
  int capture_every;
  int64_t exit_at_frame;
  int expose_coverage_mod;
  int coverage_capture;
  int help;
  // Absolute forms, in the order rom, config, script, framedump, resume-state,
  // load-state, capture-out, capture-wav, input-script.
  char path_buffers[9][CMDLINE_PATH_MAX];
};

bool parse_command_line(int* argc, char*** argv, CommandLineOptions* out);
void print_usage(const char* program, const char* extra);
bool reject_unknown_options(int argc, char** argv, const char* program, const char* extra);

bool app_executable_path(char* buf, size_t size, bool use_appimage);
void app_executable_dir(char* buf, size_t size);
bool app_self_path(char* buf, size_t size);
bool app_executable_stem(char* out, size_t size);
bool path_next_to_exe_file(const char* name, char* out, size_t size);
bool path_next_to_app(const char* name, char* out, size_t size);

// Step 1 of the anchoring: move into the executable's directory when writable.
bool app_anchor_working_directory(void);
// The whole anchoring procedure (run when --config was not given). program is
// argv[0] (for the last-resort default config). Returns whether step 1 accepted.
bool anchor_working_directory(const char* program);
// Whether the anchoring said "config and saves stay in the current directory"
// (the executable's folder is not writable, or its path too long). Then the
// game reads keybinds.ini there, not beside itself: the launcher's controller
// page writes it in the working directory, and read elsewhere the keys the
// player set would never reach the game.
bool app_files_stay_in_current_directory(void);

// For tests: overrides the executable path that /proc/self/exe would give
// (null restores the real one).
void app_set_executable_path_override(const char* path);
