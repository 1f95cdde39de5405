// Resource paths and checks, with the process-wide identity cache of hashed files.
#include "lumenforge/mods/mod_resources.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_host_seam.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_state_file.h"

namespace fs = std::filesystem;

namespace {
// Finds the path chosen for a resource and decides whether that path satisfies the resource's
// declaration. A caller first resolves the path, then passes it to the check, which tests
// presence, kind, size and finally the SHA-256 digest. Hashing is costly, so digests are cached
// per path and reused while size and modification time stay the same. The cached entry also keeps
// the last rejection text, which depends on the expected digest and on the generation of the
// known-ROM rows.
struct IdentityEntry {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  std::string digest;
  std::string expected;
  std::string message;
  uint32_t generation = 0;
};

// Keyed by the path text as given, so two spellings of one file are hashed separately. Map nodes
// do not move on insertion, which lets a caller hold a reference to its entry.
std::map<std::string, IdentityEntry>& identity_cache() {
  static std::map<std::string, IdentityEntry> cache;
  return cache;
}

bool set_status(std::string* status, const char* text, bool result) {
  if (status) *status = text;
  return result;
}

std::string lower_extension(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  size_t dot = name.rfind('.');
  // A leading dot is part of the name and not an extension: ".msu" gives "", while "Pack.MSU"
  // gives ".msu".
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot);
  // The cast matters for bytes above 127: passing a negative char to tolower is undefined.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}
}  // namespace

std::string mod_resource_resolve_path(ModRuntime& rt, const ModPackage& package, const ModFeature& feature,
                                      const ModResource& resource) {
  if (!resource.shared_key.empty()) {
    auto it = rt.shared_paths.find(resource.shared_key);
    // A remembered path wins over the feature's own selection and is returned without another
    // scan.
    if (it != rt.shared_paths.end()) return it->second;
    // Looks through the effective version of each package in id order. The first non-empty path
    // under the same key is remembered and serves all resources with that key.
    for (const auto& [id, versions] : rt.catalog) {
      const ModPackage* pkg = mod_catalog_find_package(rt, id);
      if (!pkg) continue;
      for (const ModResource& r : pkg->resources) {
        if (r.shared_key != resource.shared_key) continue;
        FeatureSelection& f = mod_feature_selection(rt, *pkg, r.feature);
        auto p = f.resources.find(r.id);
        if (p != f.resources.end() && !p->second.empty()) {
          std::string path = p->second;
          rt.shared_paths[resource.shared_key] = path;
          return path;
        }
      }
    }
    return "";
  }
  FeatureSelection& f = mod_feature_selection(rt, package, feature.id);
  auto it = f.resources.find(resource.id);
  return it == f.resources.end() ? std::string() : it->second;
}

bool mod_resource_check(const ModResource& r, const std::string& path, std::string* status) {
  bool folder = mod_resource_is_directory(r);
  if (path.empty()) {
    // An optional resource without a path passes, so true does not mean that a file exists.
    if (!r.required) return set_status(status, "Not selected", true);
    return set_status(status, folder ? "Required: select a folder" : "Required: select a file", false);
  }
  std::error_code ec;
  bool is_directory = fs::is_directory(fs::status(path, ec));
  bool skip_file_checks = false;
  if (folder) {
    if (!is_directory) return set_status(status, "Folder not found", false);
    skip_file_checks = true;
  } else if (r.format == "file-or-directory") {
    if (is_directory) skip_file_checks = true;
    else if (r.identity == "snes.msu1.pack" && lower_extension(path) != ".msu")
      return set_status(status, "Select an .msu file", false);
  }
  if (!skip_file_checks) {
    if (!fs::is_regular_file(fs::status(path, ec))) return set_status(status, "File not found", false);
    if (r.size > 0) {
      uint64_t size = fs::file_size(path, ec);
      if (ec || size != uint64_t(r.size)) return set_status(status, "File size does not match", false);
    }
  }
  // Without a SHA-256 the content is not examined here; a declared SHA-1 only changes the wording
  // of the status.
  if (r.normalized_sha256.empty())
    return set_status(status, r.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch", true);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || uint64_t(st.st_size) > kModIdentityFileLimit)
    return set_status(status, "ROM size is invalid", false);
  // Whole nanoseconds, so two writes within one second still differ: 2 s and 5 ns become
  // 2000000005.
  int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // A path seen for the first time gets an empty entry here, and its empty digest forces the hash
  // below.
  IdentityEntry& e = identity_cache()[path];
  if (e.digest.empty() || e.size != uint64_t(st.st_size) || e.mtime_ns != mtime) {
    std::string digest;
    if (!mod_file_sha256_hex(path, &digest, nullptr)) {
      // Drops the entry so that the next check tries the file again; the reference e is dead from
      // here on.
      identity_cache().erase(path);
      return set_status(status, "Cannot read ROM", false);
    }
    // Replacing the whole entry also clears the stored message, which was a judgement on the old
    // content.
    e = IdentityEntry{uint64_t(st.st_size), mtime, digest, "", "", 0};
  }
  if (e.digest == r.normalized_sha256) return set_status(status, "ROM verified", true);
  // The rest only words the rejection, so the host is not asked when nobody wants the text.
  if (!status) return false;
  uint32_t generation = mod_known_rom_generation();
  // The text is reused only for the same expected digest and the same known-ROM generation; a new
  // hand-over of rows makes the host judge again.
  if (!(e.message.size() && e.expected == r.normalized_sha256 && e.generation == generation)) {
    char message[256] = {0};
    const ModRuntimeHost& host = mod_runtime_host();
    int judged = host.rom_verify ? host.rom_verify(host.user, path.c_str(), mod_known_rom_rows(), mod_known_rom_count(),
                                                   r.normalized_sha256.c_str(), message, sizeof message)
                                 : 0;
    // The host's verdict can change the message but not the result, which stays false after a
    // digest mismatch.
    e.message = judged && message[0] ? message : "Wrong ROM: select the original supported version";
    e.expected = r.normalized_sha256;
    e.generation = generation;
  }
  *status = e.message;
  return false;
}
