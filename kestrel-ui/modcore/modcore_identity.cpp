// The identity of the committed selection: SHA-256 of a stream of length-prefixed
// fields over the target, the enabled packages with their files, features, option
// values and selected resources.
#include "kestrel-ui/modcore/modcore_records.h"
#include "lumenforge/base/hashes.h"

namespace fs = std::filesystem;

namespace {

// Folders count towards this budget as well as files.
constexpr size_t kFolderEntryBudget = 4096;
// Direct children have depth 0, so entries up to seventeen levels down are accepted.
constexpr int kFolderDepthLimit = 16;
// 256 * 1024 * 1024 bytes, summed over all files of one folder.
constexpr uintmax_t kFolderByteLimit = 268435456;

bool append_file(const fs::path& path, std::vector<uint8_t>* stream, std::string* error) {
  std::string hex;
  if (!modcore_file_sha256_hex(path, &hex, error)) return false;
  modcore_append_field(stream, hex);
  return true;
}

}  // namespace

// Appends "file" and a hash for a file, or "directory", a file count and path and hash pairs for a
// folder. The folder is walked completely before its first field is written, so a folder refused
// during the walk adds nothing to the stream.
bool modcore_content_digest(const fs::path& path, std::vector<uint8_t>* stream, std::string* error) {
  if (path.empty() || modcore_is_symlink(path)) return modcore_content_rejected(error);
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return modcore_content_rejected(error);
  if (fs::is_regular_file(st)) {
    std::string hex;
    if (!modcore_file_sha256_hex(path, &hex, error)) return false;
    modcore_append_field(stream, "file");
    modcore_append_field(stream, hex);
    return true;
  }
  if (!fs::is_directory(st)) return modcore_content_rejected(error);
  fs::path absolute = fs::absolute(path, ec).lexically_normal();
  // Normalizing first also catches a path such as /mods/.., which becomes the root; a whole drive
  // is never walked.
  if (ec || absolute == absolute.root_path()) return modcore_content_rejected(error);
  std::map<std::string, fs::path> files;
  size_t entries = 0;
  uintmax_t total = 0;
  fs::recursive_directory_iterator it(path, fs::directory_options::none, ec), end;
  if (ec) return modcore_content_rejected(error);
  for (; it != end; it.increment(ec)) {
    if (ec) return modcore_content_rejected(error);
    if (++entries > kFolderEntryBudget || it.depth() > kFolderDepthLimit) return modcore_content_rejected(error);
    const fs::path& p = it->path();
    if (modcore_is_symlink(p) || !modcore_path_is_inside(path, p)) return modcore_content_rejected(error);
    // Looks at the entry itself without following links, so anything but a real folder or regular
    // file is refused.
    fs::file_status s = fs::symlink_status(p, ec);
    if (ec) return modcore_content_rejected(error);
    if (fs::is_directory(s)) continue;
    if (!fs::is_regular_file(s)) return modcore_content_rejected(error);
    uintmax_t size = fs::file_size(p, ec);
    if (ec || (total += size) > kFolderByteLimit) return modcore_content_rejected(error);
    // The map sorts by relative path, so the order in which the system lists entries does not
    // affect the hash. The generic form uses forward slashes on each platform.
    files[p.lexically_relative(path).generic_string()] = p;
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so the error
  // must be tested again here. Without this a partly read folder would pass as complete.
  if (ec) return modcore_content_rejected(error);
  modcore_append_field(stream, "directory");
  modcore_append_field(stream, std::to_string(files.size()));
  // A folder with b.txt and a/x.txt gives the fields directory, 2, a/x.txt, its hash, b.txt, its
  // hash.
  for (auto& [rel, p] : files) {
    modcore_append_field(stream, rel);
    if (!append_file(p, stream, error)) return false;
  }
  return true;
}

// The context must be the active one, since the selection helpers read from there. On failure ok
// stays false and the returned stream is incomplete. The order and labels of the fields are part
// of the hashed bytes, so changing either changes the identity.
std::vector<uint8_t> modcore_identity_stream(ModCoreContext* c, std::string* error, bool* ok) {
  std::vector<uint8_t> s;
  *ok = false;
  modcore_append_field(&s, "vb-active-mods-v1");
  modcore_append_field(&s, c->game_id);
  modcore_append_field(&s, c->target_rom_sha256);
  for (auto& [id, versions] : c->catalog) {
    const ModCoreManifest* m = modcore_selected_package(id);
    if (!m) continue;
    bool any = false;
    for (const ModCoreFeature& f : m->features)
      if (modcore_feature_enabled(*m, f)) any = true;
    // A package with no enabled feature adds nothing, so installing one that stays switched off
    // keeps the identity the same.
    if (!any) continue;
    modcore_append_field(&s, "package");
    modcore_append_field(&s, m->id);
    modcore_append_field(&s, m->version);
    // Covers the whole version folder, including its manifest, so an edit to a file there changes
    // the identity.
    if (!modcore_content_digest(m->directory, &s, error)) return s;
    for (const ModCoreFeature& f : m->features) {
      if (!modcore_feature_enabled(*m, f)) continue;
      modcore_append_field(&s, "feature");
      modcore_append_field(&s, f.id);
      for (const ModCoreOption& o : m->options) {
        if (o.feature != f.id) continue;
        modcore_append_field(&s, "option");
        modcore_append_field(&s, o.id);
        modcore_append_field(&s, modcore_option_value_text(*m, f.id, o));
      }
      for (const ModCoreResource& r : m->resources) {
        if (r.feature != f.id) continue;
        modcore_append_field(&s, "resource");
        modcore_append_field(&s, r.id);
        std::string path = modcore_selected_resource_path(*m, f.id, r);
        // A marker is written in place of a digest, whose first field would be "file" or
        // "directory", so the two cases stay distinct.
        if (path.empty()) {
          modcore_append_field(&s, "unselected");
        } else if (!modcore_content_digest(path, &s, error)) {
          return s;
        }
      }
    }
  }
  *ok = true;
  return s;
}

// The identity is written only on success; after a failure the caller's old value is still there.
bool modcore_compute_identity(ModCoreContext* c, ActiveModIdentity* identity, std::string* error) {
  bool ok;
  std::vector<uint8_t> s = modcore_identity_stream(c, error, &ok);
  if (!ok) return false;
  sha256_compute(s.data(), s.size(), identity->data());
  return true;
}
