// Toolchain packs: where they are looked for, how they are recognised,
// checked, installed and compared.
#include "lumenforge/desktop/rebuild/toolchain_pack.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumenforge/base/hashes.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/rebuild/rebuild_paths.h"
#include "lumenforge/desktop/rebuild/tool_process.h"

namespace {

// Finds, checks, installs and compares packs of build tools, with the outcome held in one
// file-wide state that is handed out by reference. Locating takes the first acceptable folder in a
// fixed order and puts it into the process environment; the check locates afresh and then fills in
// the cmake and python paths. An install runs from the check through the cache folder, a zip or a
// download, and unpacking beside the destination to a second check. exe_prefix and project_root
// are only read here, so they must be set before a search for their "toolchain" folders to count.
constexpr const char* kAsset = "cmake-clang-v1-linux-x64.zip";

ToolchainState g_state = {};
// A separate flag, because settings made of null pointers are a valid replacement meaning "nothing
// configured", which differs from "not replaced".
bool g_settings_given = false;
ToolchainDownloadSettings g_settings = {};

// The format may hold at most two %s, filled from a and b in that order; a null argument prints as
// nothing, and a null or zero-sized buffer drops the message.
void set_error(char* error, size_t capacity, const char* format, const char* a = nullptr, const char* b = nullptr) {
  if (error && capacity) snprintf(error, capacity, format, a ? a : "", b ? b : "");
}

void progress_at(KuiJobProgressFn progress, void* user, const char* text, float fraction) {
  if (progress) progress(user, text, fraction);
}

// Digits of either case pass. A null digest, as when none is configured, fails, and that keeps the
// download switched off.
bool is_hex64(const char* t) {
  if (!t || strlen(t) != 64) return false;
  for (const char* c = t; *c; ++c)
    if (!isxdigit((unsigned char)*c)) return false;
  return true;
}

// Content beyond limit is dropped without notice, and a file that cannot be opened gives the same
// empty string as an empty file.
std::string read_text_file(const char* path, size_t limit) {
  std::string out;
  FILE* f = fopen(path, "rb");
  if (!f) return out;
  out.resize(limit);
  size_t n = fread(out.data(), 1, limit, f);
  fclose(f);
  out.resize(n);
  return out;
}

// A file's SHA-256 as lower-case hexadecimal; empty when it cannot be read.
std::string file_sha256(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return "";
  Sha256Context ctx;
  sha256_init(&ctx);
  std::vector<uint8_t> buf(1 << 16);
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) sha256_update(&ctx, buf.data(), n);
  // fread returns 0 both at the end and on an error; without this test, the digest of a partly
  // read file would be returned as if it covered the whole.
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return "";
  uint8_t digest[32];
  sha256_final(&ctx, digest);
  char hex[65];
  // Each call writes two digits and a null, and the next call overwrites that null; the last one
  // lands in hex[64].
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// FTW_DP marks a folder whose contents have been visited already, so rmdir comes after its
// entries. Failed removals are passed over: returning 0 keeps the walk going to the remaining
// entries.
int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP)
    rmdir(path);
  else
    unlink(path);
  return 0;
}

// host (an HTTPS address, trailing "/" dropped), middle, repository and tail
// as one address of at most 511 characters; false when a part is missing.
bool release_address(const char* host, const char* middle, const char* repository, const char* tail, char* out,
                     size_t capacity) {
  if (!host || strncmp(host, "https://", 8) != 0 || !repository || !*repository) return false;
  size_t n = strlen(host);
  while (n > 8 && host[n - 1] == '/') n--;
  while (*repository == '/') repository++;
  if (!*repository) return false;
  int w = snprintf(out, capacity, "%.*s%s%s%s", (int)n, host, middle, repository, tail);
  // snprintf returns the length it wanted to write, so an address that would have been cut is
  // refused.
  return w > 0 && (size_t)w < capacity;
}

// The first accepted folder wins: once pack.dir is filled, later calls return at once, which makes
// the order of calls in toolchain_pack_locate the order of preference. A folder that
// directory_is_trusted turns down is reported and leaves pack.dir empty, so the search goes on.
void locate_candidate(const char* dir) {
  if (g_state.pack.dir[0] || !dir || !*dir) return;
  char found[1100];
  if (!toolchain_pack_resolve(dir, found, sizeof found)) return;
  std::string why;
  if (!directory_is_trusted(found, &why)) {
    fprintf(stderr, "lumenforge-codegen: toolchain pack refused: %s\n", why.c_str());
    return;
  }
  snprintf(g_state.pack.dir, sizeof g_state.pack.dir, "%s", found);
}

}  // namespace

ToolchainState& toolchain_state(void) { return g_state; }

// Only the pointers are copied. The strings behind them must live for as long as the replacement
// is in force.
void toolchain_set_download_settings(const ToolchainDownloadSettings* settings) {
  g_settings_given = settings != nullptr;
  if (settings) g_settings = *settings;
}

ToolchainDownloadSettings toolchain_download_settings(void) {
  if (g_settings_given) return g_settings;
  return {desktop_getenv("TOOLCHAIN_SITE"), desktop_getenv("TOOLCHAIN_API"), desktop_getenv("TOOLCHAIN_REPOSITORY"),
          desktop_getenv("TOOLCHAIN_SHA256")};
}

// The name goes into the shell's command line as it stands, so callers pass plain literal names
// such as "cmake" or "gcc". Only the exit status of "command -v" is used; out receives the bare
// name, and whoever runs it looks it up on PATH again.
bool find_on_path(const char* name, char* out, size_t capacity) {
  if (!name || !*name || !out || capacity == 0) return false;
  char command[256];
  if (snprintf(command, sizeof command, "command -v %s >/dev/null 2>&1", name) >= (int)sizeof command) return false;
  const int status = system(command);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return snprintf(out, capacity, "%s", name) < (int)capacity;
}

void remove_tree(const char* path) {
  // FTW_DEPTH reports the contents before their folder, which rmdir needs. FTW_PHYS reports a
  // symbolic link as itself, so the link is deleted and its target stays. 16 limits the folders
  // the walk holds open at once.
  if (path && *path) nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Fills the slots from the most specific variable to the most general and returns how many were
// used; unset or empty variables take no slot. With only HOME set, to /home/u, the single slot is
// /home/u/.local/share/kilnkit/toolchains/cmake-clang-v1.
int toolchain_cache_candidates(char (*slots)[1400], int max) {
  int count = 0;
  auto add = [&](const char* var, const char* tail) {
    const char* v = getenv(var);
    if (!v || !*v || count >= max) return;
    if (!tail) {
      if (strlen(v) < 1400) snprintf(slots[count++], 1400, "%s", v);
      return;
    }
    // The path is built in the next free slot, and the slot counts only when the join succeeded;
    // after a failure the next variable reuses it.
    if (path_join(slots[count], 1400, v, tail)) count++;
  };
  add("KILNKIT_TOOLCHAIN_CACHE", nullptr);
  add("KILNKIT_DATA_HOME", "toolchains/cmake-clang-v1");
  add("XDG_DATA_HOME", "kilnkit/toolchains/cmake-clang-v1");
  add("HOME", ".local/share/kilnkit/toolchains/cmake-clang-v1");
  return count;
}

// Uses the first candidate alone and creates it when needed; when that fails, the later candidates
// are not tried. The search in toolchain_pack_locate, by contrast, reads them all.
bool toolchain_cache_dir(char* out, size_t capacity) {
  char slots[6][1400];
  if (toolchain_cache_candidates(slots, 6) < 1) return false;
  if (snprintf(out, capacity, "%s", slots[0]) >= (int)capacity) return false;
  make_dirs(out);
  return is_directory(out);
}

// Accepts the folder itself or one directly below it, whichever holds bin/cmake, so a cache folder
// can be given as well as a pack. For a cache with latest/bin/cmake, out becomes the path of
// "latest". A result that does not fit out counts as not found.
bool toolchain_pack_resolve(const char* directory, char* out, size_t capacity) {
  if (!directory || !*directory || !is_directory(directory)) return false;
  char probe[1400];
  auto holds_cmake = [&](const char* dir) {
    char cmake[1400];
    return path_join(cmake, sizeof cmake, dir, "bin/cmake") && is_regular_file(cmake);
  };
  auto take = [&](const char* dir) { return snprintf(out, capacity, "%s", dir) < (int)capacity; };
  if (holds_cmake(directory)) return take(directory);
  // These are the names toolchain_install unpacks to: "latest" for a download, "offline" for a zip
  // the user picked. When a cache holds both, the download is taken.
  for (const char* sub : {"latest", "offline"})
    if (path_join(probe, sizeof probe, directory, sub) && holds_cmake(probe)) return take(probe);
  DIR* d = opendir(directory);
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    // Besides "." and "..", this passes over the hidden "-new-" and "-old-" folders that
    // toolchain_zip_extract makes beside its destination. Among the other folders the first one
    // readdir returns wins, in no defined order.
    if (e->d_name[0] == '.') continue;
    if (path_join(probe, sizeof probe, directory, e->d_name) && holds_cmake(probe)) {
      found = take(probe);
      break;
    }
  }
  closedir(d);
  return found;
}

void toolchain_pack_locate(void) {
  // Each search starts from nothing, so a pack installed or removed since the last call is
  // noticed.
  g_state.pack.dir[0] = 0;
  char probe[1400];
  // An earlier successful search has set this variable itself, so the pack found then is the first
  // one tried again.
  locate_candidate(getenv("KILNKIT_TOOLCHAIN_DIR"));
  if (g_state.exe_prefix[0] && path_join(probe, sizeof probe, g_state.exe_prefix, "toolchain")) locate_candidate(probe);
  if (g_state.project_root[0] && path_join(probe, sizeof probe, g_state.project_root, "toolchain"))
    locate_candidate(probe);
  char slots[6][1400];
  int n = toolchain_cache_candidates(slots, 6);
  for (int i = 0; i < n; i++) locate_candidate(slots[i]);
  if (!g_state.pack.dir[0]) return;
  // The pack stays active for the rest of the program's life: everything it
  // starts later, the program restarted after a rebuild included, inherits it.
  // PATH then starts with the pack's interpreter folder ("python/bin", else
  // "python"), then its "bin"; a folder PATH names already is not added again.
  char dir[1400];
  // Each folder goes in front of the one before, so the calls run in the reverse of the order
  // wanted on PATH.
  if (path_join(dir, sizeof dir, g_state.pack.dir, "bin")) path_env_prepend(dir);
  if (path_join(dir, sizeof dir, g_state.pack.dir, "python/bin") && is_directory(dir)) path_env_prepend(dir);
  if (path_join(dir, sizeof dir, g_state.pack.dir, "python") && is_directory(dir)) path_env_prepend(dir);
  setenv("KILNKIT_TOOLCHAIN_DIR", g_state.pack.dir, 1);
}

namespace {
// The file a variable such as CMAKE names, when it is one.
bool tool_from_variable(const char* variable, char* out, size_t capacity) {
  const char* value = getenv(variable);
  return value && *value && is_regular_file(value) && snprintf(out, capacity, "%s", value) < (int)capacity;
}
}  // namespace

// Looks for each tool separately: in the pack, then through its variable (CMAKE or PYTHON), then
// on PATH. A pack without Python can therefore work together with the system's python3. The first
// tool missing, in the order cmake, Python, compiler, decides the error text.
bool build_tools_check(char* error, size_t capacity) {
  toolchain_pack_locate();
  g_state.cmake[0] = g_state.python[0] = 0;
  static_assert(sizeof g_state.cmake >= sizeof g_state.pack.dir + sizeof "/python/bin/python3" &&
                    sizeof g_state.python >= sizeof g_state.pack.dir + sizeof "/python/bin/python3",
                "a pack's tools fit their paths");
  if (g_state.pack.dir[0]) {
    // path_join writes straight into the state, so a path that turns out not to be a file has to
    // be emptied again; an empty string is what starts the fallback below.
    if (!path_join(g_state.cmake, sizeof g_state.cmake, g_state.pack.dir, "bin/cmake") ||
        !is_regular_file(g_state.cmake))
      g_state.cmake[0] = 0;
    // A miss empties the field before the next entry is tried, so after the loop it holds an
    // existing file or nothing.
    for (const char* entry : {"python/bin/python3", "python/python", "python/python3"}) {
      if (path_join(g_state.python, sizeof g_state.python, g_state.pack.dir, entry) &&
          is_regular_file(g_state.python))
        break;
      g_state.python[0] = 0;
    }
  }
  if (!g_state.cmake[0]) {
    if (!tool_from_variable("CMAKE", g_state.cmake, sizeof g_state.cmake) &&
        !find_on_path("cmake", g_state.cmake, sizeof g_state.cmake)) {
      set_error(error, capacity, "cmake was not found (no toolchain pack, none on PATH).");
      return false;
    }
  }
  if (!g_state.python[0]) {
    if (!tool_from_variable("PYTHON", g_state.python, sizeof g_state.python) &&
        !find_on_path("python3", g_state.python, sizeof g_state.python) &&
             !find_on_path("python", g_state.python, sizeof g_state.python)) {
      set_error(error, capacity, "python3 was not found (no toolchain pack, none on PATH).");
      return false;
    }
  }
  // The compiler's path is only a local: the check establishes that there is one, and the state
  // does not record which.
  char compiler[1400];
  bool have = g_state.pack.dir[0] && path_join(compiler, sizeof compiler, g_state.pack.dir, "bin/clang") &&
              is_regular_file(compiler);
  for (const char* name : {"cc", "clang", "gcc"})
    if (!have) have = find_on_path(name, compiler, sizeof compiler);
  if (!have) {
    set_error(error, capacity, "No C compiler found (toolchain pack incomplete?).");
    return false;
  }
  return true;
}

bool toolchain_zip_extract(const char* zip, const char* destination, char* error, size_t capacity) {
  if (!is_regular_file(zip)) {
    set_error(error, capacity, "Toolchain zip not found: %s", zip);
    return false;
  }
  char parent[1400];
  if (!destination || !*destination || !path_parent(parent, sizeof parent, destination)) {
    set_error(error, capacity, "Bad toolchain destination.");
    return false;
  }
  make_dirs(parent);
  const char* base = strrchr(destination, '/');
  // The working folder lies in the destination's own parent, so the final rename normally stays on
  // one file system. For a destination ending in "latest" its name is ".latest-new-" and six
  // characters that mkdtemp fills in.
  std::string fresh = std::string(parent) + "/." + (base ? base + 1 : destination) + "-new-XXXXXX";
  if (!mkdtemp(fresh.data())) {
    set_error(error, capacity, "Cannot create a folder beside %s.", destination);
    return false;
  }
  int rc = -1;
  // Some versions of tar, bsdtar among them, can read a zip; where tar cannot, unzip gets its
  // turn. run_command returning true means only that the program ran, so rc is tested too.
  bool extracted = run_command("tar", {"-x", "-f", zip, "-C", fresh}, &rc) && rc == 0;
  if (!extracted) {
    // What a failed tar left behind goes before unzip starts.
    remove_tree(fresh.c_str());
    mkdir(fresh.c_str(), 0700);
    extracted = run_command("unzip", {"-q", zip, "-d", fresh}, &rc) && rc == 0;
  }
  if (!extracted) {
    remove_tree(fresh.c_str());
    set_error(error, capacity, "Failed to extract the toolchain zip (tar/unzip).");
    return false;
  }
  char pack[1100];
  // Tested before the destination is touched: a zip without bin/cmake at its top or one folder
  // down is thrown away here.
  if (!toolchain_pack_resolve(fresh.c_str(), pack, sizeof pack)) {
    remove_tree(fresh.c_str());
    set_error(error, capacity, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
    return false;
  }
  // mkdtemp creates the folder with mode 0700, which the rename would carry over to the installed
  // pack.
  chmod(fresh.c_str(), 0755);
  // The new pack replaces the whole destination folder, whatever is in it,
  // but only once it has unpacked and been recognised: a failed update keeps
  // the pack that works.
  if (is_directory(destination)) {
    // The old pack is moved to "pack" inside a second temporary folder instead of being deleted,
    // so it can be renamed back when the new one cannot take its place.
    std::string old = std::string(parent) + "/." + (base ? base + 1 : destination) + "-old-XXXXXX";
    if (!mkdtemp(old.data()) || rename(destination, (old + "/pack").c_str()) != 0) {
      remove_tree(fresh.c_str());
      set_error(error, capacity, "Cannot replace %s.", destination);
      return false;
    }
    if (rename(fresh.c_str(), destination) != 0) {
      rename((old + "/pack").c_str(), destination);
      remove_tree(old.c_str());
      remove_tree(fresh.c_str());
      set_error(error, capacity, "Cannot replace %s.", destination);
      return false;
    }
    remove_tree(old.c_str());
    return true;
  }
  if (rename(fresh.c_str(), destination) != 0) {
    remove_tree(fresh.c_str());
    set_error(error, capacity, "Cannot install into %s.", destination);
    return false;
  }
  return true;
}

bool toolchain_install(int mode, const char* zip, char* error, size_t capacity, KuiJobProgressFn progress,
                       void* user) {
  char scratch[256] = "";
  // In modes 0 and 1, tools that already work end the call with success before zip is even looked
  // at. Otherwise scratch keeps the reason for the messages below; in mode 2 the check is not run
  // and scratch stays empty.
  if (mode != 2 && build_tools_check(scratch, sizeof scratch)) return true;
  char cache[1400];
  if (!toolchain_cache_dir(cache, sizeof cache)) {
    set_error(error, capacity, "No writable toolchain cache (set KILNKIT_TOOLCHAIN_CACHE).");
    return false;
  }
  char target[1400];
  if (zip && *zip) {
    progress_at(progress, user, "Installing toolchain from zip\xe2\x80\xa6", 0.05f);
    if (!path_join(target, sizeof target, cache, "offline")) return false;
    if (!toolchain_zip_extract(zip, target, error, capacity)) return false;
  } else if (mode == 0) {
    set_error(error, capacity,
              "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
              "KILNKIT_TOOLCHAIN_DIR. (%s)",
              scratch);
    return false;
  } else {
    ToolchainDownloadSettings s = toolchain_download_settings();
    char url[512];
    // Site, repository and digest must all be there before anything is fetched, because without a
    // digest there would be nothing to compare the file with.
    if (!release_address(s.site, "/", s.repository, "/releases/latest/download/cmake-clang-v1-linux-x64.zip", url,
                         sizeof url) ||
        !is_hex64(s.sha256)) {
      // In an update the tools may well be usable: the check's text only when it failed.
      set_error(error, capacity,
                "%s%sNo toolchain download is configured in this build: install cmake, ninja-build, g++ and "
                "python3 (the README's setup does), or pick a cmake-clang-v1 zip.",
                scratch, scratch[0] ? " " : "");
      return false;
    }
    char zip_target[1400];
    if (!path_join(zip_target, sizeof zip_target, cache, "dl/cmake-clang-v1-linux-x64.zip")) return false;
    progress_at(progress, user,
                mode == 2 ? "Downloading toolchain update\xe2\x80\xa6"
                          : "Downloading portable cmake/clang (this is large; one time per machine)\xe2\x80\xa6",
                0.05f);
    char dl[1400];
    if (!path_parent(dl, sizeof dl, zip_target)) {
      set_error(error, capacity, "Bad download destination.");
      return false;
    }
    make_dirs(dl);
    // Clears what an interrupted run may have left, so that the file tested after curl comes from
    // this download.
    unlink(zip_target);
    int rc = 1;
    // -f makes an HTTP error a failing exit status instead of a saved error page. The two protocol
    // options hold the first request and every redirect that -L follows to HTTPS.
    bool ran = run_command("curl", {"-f", "-s", "-S", "-L", "--proto", "=https", "--proto-redir", "=https", "--retry",
                                    "3", "--retry-delay", "2", "-o", zip_target, url},
                           &rc);
    if (!ran || rc != 0) {
      // set_error takes only strings, so the number is written out first. A curl that could not be
      // run is reported as exit 1.
      char code[24];
      snprintf(code, sizeof code, "%lu", ran ? (unsigned long)rc : 1ul);
      set_error(error, capacity,
                "Toolchain download failed (curl exit %s). Check your network, or pick a cmake-clang-v1 zip you "
                "downloaded.",
                code);
      return false;
    }
    if (!is_regular_file(zip_target)) return false;
    // The digest is taken from the finished file, before tar or unzip sees it.
    if (!hex_text_equal(file_sha256(zip_target).c_str(), s.sha256)) {
      unlink(zip_target);
      set_error(error, capacity,
                "The downloaded toolchain does not have the expected SHA-256; it was removed without being "
                "unpacked.");
      return false;
    }
    progress_at(progress, user, "Unpacking toolchain\xe2\x80\xa6", 0.7f);
    if (!path_join(target, sizeof target, cache, "latest")) return false;
    if (!toolchain_zip_extract(zip_target, target, error, capacity)) return false;
    unlink(zip_target);
  }
  progress_at(progress, user, "Checking toolchain\xe2\x80\xa6", 0.95f);
  // Unpacking alone is not success: this check searches again, activates the pack it finds and
  // fills in the tool paths. When a compiler is still missing, for example, the install fails with
  // that reason.
  if (build_tools_check(scratch, sizeof scratch)) {
    progress_at(progress, user, "Toolchain ready", 1.0f);
    return true;
  }
  set_error(error, capacity, "Toolchain installed but unusable: %s", scratch);
  return false;
}

// More than a question: the check behind it repeats the search, may change PATH and
// KILNKIT_TOOLCHAIN_DIR, and rewrites the tool paths in the state.
bool toolchain_ready(void) {
  char scratch[256];
  return build_tools_check(scratch, sizeof scratch);
}

// Walks both texts in step, one number and one optional "." per pass. "v1.9" against "1.10" skips
// the "v", finds 1 equal to 1, then 9 below 10, and returns true. Null counts as an empty text,
// and equal texts give false.
bool toolchain_version_newer(const char* installed, const char* latest) {
  const char* a = installed ? installed : "";
  const char* b = latest ? latest : "";
  if (*a == 'v' || *a == 'V') a++;
  if (*b == 'v' || *b == 'V') b++;
  for (;;) {
    const char* a0 = a;
    const char* b0 = b;
    unsigned long na = 0, nb = 0;
    while (isdigit((unsigned char)*a)) na = na * 10 + unsigned(*a++ - '0');
    while (isdigit((unsigned char)*b)) nb = nb * 10 + unsigned(*b++ - '0');
    // The first differing number decides. A side without digits at this point counts as 0.
    if (na != nb) return na < nb;
    if (*a == '.') a++;
    if (*b == '.') b++;
    // With all fields equal so far, the longer text is the newer: "1.2" against "1.2.0" gives
    // true, the reverse gives false.
    if (!*a) return *b != 0;
    if (!*b) return false;
    // Without this step a pass that moved neither pointer would repeat forever. "1.0-rc1" against
    // "1.0-rc2" steps over "-rc" here character by character, and the next pass compares 1 with 2.
    if (a == a0 && b == b0) {
      // Neither a number nor a "." on either side: compare the characters and go on.
      if (*a != *b) return (unsigned char)*a < (unsigned char)*b;
      a++;
      b++;
    }
  }
}

// True means only that a newer version was found; false covers an equal or older one as well as
// each failure on the way. Both texts are emptied first, so an early return leaves nothing stale
// in them.
bool toolchain_update_check(char* installed, size_t installed_capacity, char* latest, size_t latest_capacity) {
  if (installed && installed_capacity) installed[0] = 0;
  if (latest && latest_capacity) latest[0] = 0;
  toolchain_pack_locate();
  if (!g_state.pack.dir[0]) return false;
  char path[1400];
  if (!path_join(path, sizeof path, g_state.pack.dir, "kilnkit-toolchain.json")) return false;
  std::string meta = read_text_file(path, 4095);
  if (!json_string_field(meta.c_str(), "version", installed, installed_capacity)) return false;
  char cache[1400];
  // The cache serves here only as a place for curl to put the reply.
  if (!toolchain_cache_dir(cache, sizeof cache)) return false;
  char release[1400], dl[1400];
  if (!path_join(release, sizeof release, cache, "dl/latest.json") || !path_join(dl, sizeof dl, cache, "dl"))
    return false;
  make_dirs(dl);
  ToolchainDownloadSettings s = toolchain_download_settings();
  char url[512];
  if (!release_address(s.api, "/repos/", s.repository, "/releases/latest", url, sizeof url)) return false;
  int rc = 1;
  // The call waits for curl, so the time is bounded: 5 seconds to connect and 15 in all.
  if (!run_command("curl",
                   {"-f", "-s", "-S", "-L", "--proto", "=https", "--proto-redir", "=https", "--connect-timeout", "5",
                    "--max-time", "15", "-o", release, url},
                   &rc) ||
      rc != 0)
    return false;
  std::string body = read_text_file(release, 8191);
  // Removed before the text is examined, so the reply does not stay behind whether or not it names
  // a tag.
  unlink(release);
  if (!json_string_field(body.c_str(), "tag_name", latest, latest_capacity)) return false;
  return toolchain_version_newer(installed, latest);
}
