// The rebuild job's tools: cmake, a compiler and Python 3 from a portable
// toolchain pack ("bin/cmake" marks one) or from PATH, the per-user pack
// cache, installing a pack from a zip or a configured download, and the
// check for a newer pack. A found pack is activated for the rest of the
// program's life: its folders go in front of PATH and KILNKIT_TOOLCHAIN_DIR
// names it, in the program's own environment, so every child and the program
// restarted after a rebuild inherit them.
#pragma once
#include <cstddef>
#include <string>

#include "kestrel-ui/model/host_records.h"

// A portable cmake-clang-v1 pack of build tools: a folder whose "bin/cmake"
// makes it one, usually with bin/clang, bin/ninja, a Python under "python",
// an "env.sh" sourced before each tool and "kilnkit-toolchain.json" naming
// its version.
struct ToolchainPack {
  char dir[1100];  // the pack's folder, or empty when there is none
};

// What the running job knows about its tools.
struct ToolchainState {
  ToolchainPack pack;       // the pack active for this job
  // A pack's tool, the file CMAKE or PYTHON names, or a bare name found on
  // PATH; room for the pack folder with its longest entry, so that a pack's
  // tool is never cut.
  char cmake[1400];
  char python[1400];
  char exe_prefix[1100];    // the executable's directory and "." (set by the job's installer)
  char project_root[1024];  // the project the job works on
};
ToolchainState& toolchain_state(void);

// Where packs are published (no defaults in this build): the code-hosting
// service's HTTPS address, its programming interface's HTTPS address, the
// repository ("owner/name") and the pack's SHA-256 (64 hexadecimal digits).
// The download is site/repository/releases/latest/download/<asset> and is
// offered only with site, repository and digest; the update check reads
// api/repos/repository/releases/latest.
struct ToolchainDownloadSettings {
  const char* site;
  const char* api;
  const char* repository;
  const char* sha256;
};
// Read from the host settings TOOLCHAIN_SITE, TOOLCHAIN_API,
// TOOLCHAIN_REPOSITORY and TOOLCHAIN_SHA256; tests may replace them (null:
// back to the settings).
void toolchain_set_download_settings(const ToolchainDownloadSettings* settings);
ToolchainDownloadSettings toolchain_download_settings(void);

int toolchain_cache_candidates(char (*slots)[1400], int max);
bool toolchain_cache_dir(char* out, size_t capacity);
bool toolchain_pack_resolve(const char* directory, char* out, size_t capacity);
// Finds a pack and activates it: its bin, python/bin and python folders in
// front of PATH and KILNKIT_TOOLCHAIN_DIR set to it, in the process environment.
void toolchain_pack_locate(void);
bool toolchain_zip_extract(const char* zip, const char* destination, char* error, size_t capacity);
bool build_tools_check(char* error, size_t capacity);
// mode 0: the zip or fail; 1: the zip, else the download; 2: install even when usable.
bool toolchain_install(int mode, const char* zip, char* error, size_t capacity, KuiJobProgressFn progress,
                       void* user);
bool toolchain_ready(void);
bool toolchain_update_check(char* installed, size_t installed_capacity, char* latest, size_t latest_capacity);
// Whether latest names a newer version than installed ("v" prefixes skipped,
// numbers compared field by field).
bool toolchain_version_newer(const char* installed, const char* latest);

// Whether the shell finds the program name (one of the job's fixed names) on
// PATH; out then holds the bare name.
bool find_on_path(const char* name, char* out, size_t capacity);
// Removes a directory tree without following links.
void remove_tree(const char* path);
