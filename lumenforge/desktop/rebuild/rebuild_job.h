// The in-app rebuild: the generate job (the project's code generator on the
// user's ROM) and the build job (cmake configure once, then cmake --build),
// offered to the launcher when the program knows its project tree.
#pragma once
#include <cstddef>

#include "kestrel-ui/model/host_records.h"

struct RebuildConfig {
  const char* game_name;               // "Game"
  const char* project_root_variable;   // "LUMENFORGE_PROJECT_ROOT"
  const char* build_dir_variable;      // "LUMENFORGE_BUILD_DIR"
  const char* force_setup_variable;    // "LUMENFORGE_FORCE_SETUP"
  const char* generator_script;        // "lumenforge/lumenforge_cli.py"
  const char* recompiler_config;       // "recomp/bank00.cfg"
  const char* config_dir;              // "recomp"
  const char* output_dir;              // "src/gen"
  const char* functions_header;        // "recomp/funcs.h"; "" means none
  const char* entry_table_source;      // "src/gen/dispatch_v2.c"
  const char* build_dir_name;          // "build": relative to the project root
  const char* build_target;            // required
  const char* program;                 // required: relative to the build directory
  const char* expected_crc32;
  const char* expected_sha256;
  int config_roots;
  const char* rebuild_help;
  const char* generate_only_help;
};

// Told whether the launcher asked the running job to stop (null: never). The
// launcher asks that only of a job started in its deferred mode, whose
// cancellable prepare must stop when asked; a rebuild run by such a prepare
// then ends its tool. This title's host has no deferred prepare, so its
// rebuilds are never cancelled.
void rebuild_set_cancel_check(bool (*cancelled)(void* job));

// The host's own configuration: target and program named after the
// executable's file name stem, built in the project's "build" folder;
// nothing when the stem cannot be had. The project is LUMENFORGE_PROJECT_ROOT's, else the first folder holding the
// generator and the recompiler configuration among the working directory,
// the executable's folder and up to seven parents of each.
void rebuild_job_install_default(LauncherHostConfig* host, const char* title);
void rebuild_job_install(LauncherHostConfig* host, const RebuildConfig* config);

bool project_root_valid(const char* directory);
bool project_root_find(char* out, size_t capacity);
bool generated_sources_missing(const RebuildConfig* config);

int rebuild_generate_job(const char* rom, char* result, size_t result_size, char* error, size_t error_size,
                         KuiJobProgressFn progress, void* user);
int rebuild_build_job(const char* source, char* result, size_t result_size, char* error, size_t error_size,
                      KuiJobProgressFn progress, void* user);

bool cmake_configure(KuiJobProgressFn progress, void* user, char* error, size_t capacity);
bool run_cmake_step(const char* const* arguments, int count, const char* step, KuiJobProgressFn progress, void* user,
                    char* error, float base, size_t capacity);

void rebuild_log_section(const char* name);
void rebuild_log_line(const char* line);
void rebuild_failure_message(char* out, size_t capacity, const char* step, int exit_code);

// The job's paths after an install (tests and reports).
const char* rebuild_project_root(void);
const char* rebuild_build_dir(void);
const char* rebuild_program_path(void);
const char* rebuild_log_path(void);
// Back to no job, no log (tests).
void rebuild_job_reset(void);
