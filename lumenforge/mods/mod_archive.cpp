// Package archives over the engine's ZIP reader. Everything an archive brings is
// untrusted: the version must name one folder below the package, staging folders
// and incoming files are created new, and a version is published or replaced by
// one atomic rename, so it is always the old or the new tree (where the file
// system can exchange two folders; elsewhere the old tree is removed first).
#include "lumenforge/mods/mod_archive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "kestrel-ui/modcore/temporary_name.h"
#include "kestrel-ui/modcore/zip_archive.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/mods/mod_feature_state.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"

namespace fs = std::filesystem;

namespace {
bool fail(std::string* error, const std::string& text) {
  mod_set_error(error, text);
  return false;
}

std::string sha256_hex(const uint8_t* data, size_t n) {
  uint8_t d[32];
  sha256_buffer(data, n, d);
  return mod_sha256_to_text(d);
}

// The staging folder's name: ".staging-" and the clock count. The extraction
// makes the folder; a name already in use (a folder another run left or is still
// filling) is passed over, so a failed extraction never removes a tree this
// install did not make. Empty when every name tried is in use.
fs::path staging_name(const fs::path& mods_root) {
  for (int attempt = 0; attempt < 16; attempt++) {
    fs::path p = mods_root / (".staging-" + temporary_clock_count());
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
  return {};
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

bool unsafe_member_name(const std::string& name) {
  if (name.empty() || name.size() > 512 || name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return true;
  fs::path norm = fs::path(name).lexically_normal();
  for (const fs::path& part : norm) {
    std::string s = part.string();
    if (s.empty() || s == "." || s == "..") return true;
  }
  return false;
}

std::string pack_digest(const fs::path& dir) {
  std::vector<uint8_t> bytes;
  if (!mod_package_pack(dir, &bytes, nullptr)) return "";
  return sha256_hex(bytes.data(), bytes.size());
}
}  // namespace

bool mod_read_file_bytes(const fs::path& path, std::vector<uint8_t>* out, std::string* error) {
  return zip_file_read_whole(path.string(), kModArchiveLimit, out, error);
}

bool mod_file_sha256_hex(const fs::path& path, std::string* digest, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!mod_read_file_bytes(path, &bytes, error)) return false;
  size_t skip = bytes.size() % 32768 == 512 ? 512 : 0;
  *digest = sha256_hex(bytes.data() + skip, bytes.size() - skip);
  return true;
}

bool mod_package_pack(const fs::path& directory, std::vector<uint8_t>* out, std::string* error) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(directory, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code tec;
    fs::file_status st = it->symlink_status(tec);
    bool regular;
    if (!tec && fs::status_known(st) && st.type() != fs::file_type::symlink && st.type() != fs::file_type::unknown) {
      regular = st.type() == fs::file_type::regular;
    } else {
      std::error_code sec;
      fs::file_status full = fs::status(it->path(), sec);
      if (sec) continue;
      regular = fs::is_regular_file(full);
    }
    if (regular) files.push_back(it->path());
  }
  if (ec) return fail(error, "cannot walk the package: " + ec.message());
  if (files.empty()) return fail(error, "package directory is empty");
  std::sort(files.begin(), files.end());
  if (files.size() > kModPackMaxFiles) return fail(error, "package has too many files");
  struct Member {
    std::string name;
    uint32_t crc, size, offset;
  };
  std::vector<Member> members;
  std::set<std::string> names;
  std::vector<uint8_t>& a = *out;
  size_t start = a.size();
  // The package folder is resolved once; a member that cannot be put relative
  // to it (the folder or the member not resolving) fails with its own path.
  std::error_code dec;
  const fs::path base = fs::canonical(directory, dec);
  for (const fs::path& file : files) {
    std::error_code cec;
    const fs::path rel = dec ? fs::path() : fs::canonical(file, cec).lexically_relative(base);
    if (dec || cec || rel.empty()) return fail(error, "cannot relativize " + file.string());
    std::string name = rel.generic_string();
    if (unsafe_member_name(name)) return fail(error, "unsafe path in package: " + name);
    // A link to another file of the package would pack the same member twice.
    if (!names.insert(name).second) return fail(error, "duplicate path in package: " + name);
    std::vector<uint8_t> bytes;
    if (!mod_read_file_bytes(file, &bytes, error)) return false;
    if (uint64_t(a.size() - start) + uint64_t(bytes.size()) > kModArchiveLimit)
      return fail(error, "package exceeds the archive size limit");
    Member m{name, crc32_buffer(bytes.data(), bytes.size()), uint32_t(bytes.size()), uint32_t(a.size() - start)};
    put32(a, 0x04034B50);
    put16(a, 20);
    put16(a, 0);
    put16(a, 0);
    put16(a, 0);
    put16(a, 0);
    put32(a, m.crc);
    put32(a, m.size);
    put32(a, m.size);
    put16(a, uint32_t(name.size()));
    put16(a, 0);
    a.insert(a.end(), name.begin(), name.end());
    a.insert(a.end(), bytes.begin(), bytes.end());
    members.push_back(m);
  }
  uint32_t cd_offset = uint32_t(a.size() - start);
  for (const Member& m : members) {
    put32(a, 0x02014B50);
    put16(a, 20);
    put16(a, 20);
    for (int i = 0; i < 3; i++) put16(a, 0);  // flags, method, time
    put16(a, 0);                               // date
    put32(a, m.crc);
    put32(a, m.size);
    put32(a, m.size);
    put16(a, uint32_t(m.name.size()));
    for (int i = 0; i < 4; i++) put16(a, 0);  // extra, comment, disk, internal attributes
    put32(a, 0);
    put32(a, m.offset);
    a.insert(a.end(), m.name.begin(), m.name.end());
  }
  uint32_t cd_size = uint32_t(a.size() - start) - cd_offset;
  put32(a, 0x06054B50);
  put16(a, 0);
  put16(a, 0);
  put16(a, uint32_t(members.size()));
  put16(a, uint32_t(members.size()));
  put32(a, cd_size);
  put32(a, cd_offset);
  put16(a, 0);
  return true;
}

void mod_forget_package_version(ModRuntime& rt, const std::string& package_id, const std::string& version) {
  rt.digest_cache.erase(package_id + "@" + version);
  rt.manifest_only_cache.erase(package_id + "@" + version);
}

bool mod_package_digest(ModRuntime& rt, const std::string& package_id, const std::string& version,
                        std::string* digest) {
  std::string key = package_id + "@" + version;
  auto it = rt.digest_cache.find(key);
  if (it != rt.digest_cache.end()) {
    *digest = it->second;
    return !it->second.empty();
  }
  rt.digest_cache[key] = "";
  const ModPackage* p = mod_catalog_version(rt, package_id, version);
  if (!p || p->root.empty()) return false;
  std::string d = pack_digest(p->root);
  if (d.empty()) return false;
  rt.digest_cache[key] = d;
  *digest = d;
  return true;
}

bool mod_archive_install(const fs::path& mods_root, const std::string& archive_path, std::string* package_id,
                         std::string* version, std::string* error, ModInstallExisting existing) {
  std::string name = fs::path(archive_path).filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.substr(dot) != ".snesmod")
    return fail(error, "SNES mod archives must use the .snesmod extension");
  std::vector<uint8_t> bytes;
  if (!mod_read_file_bytes(archive_path, &bytes, error)) return false;
  std::vector<ZipEntry> entries;
  std::string zip_error;
  if (!zip_read_entries(bytes, &entries, &zip_error)) return fail(error, zip_error);
  bool has_manifest = false;
  for (const ZipEntry& e : entries) has_manifest = has_manifest || (e.name == "manifest.toml" && !e.is_directory);
  if (!has_manifest) return fail(error, "archive has no root manifest.toml");
  std::error_code ec;
  const fs::path staging = staging_name(mods_root);
  if (staging.empty()) return fail(error, std::string("cannot create staging directory: ") + std::strerror(EEXIST));
  auto abandon = [&](const std::string& text) {
    remove_tree(staging);
    return fail(error, text);
  };
  if (!zip_extract_entries(bytes, entries, staging.string(), &zip_error)) return abandon(zip_error);
  ModPackage pkg;
  std::string parse_error;
  if (!mod_manifest_parse(staging / "manifest.toml", &pkg, &parse_error)) return abandon(parse_error);
  if (!mod_is_identifier(pkg.id) || !mod_is_version_folder(pkg.version))
    return abandon("package destination escapes the catalog");
  fs::path packages = mods_root / "packages";
  fs::path parent = packages / pkg.id, destination = parent / pkg.version;
  // An installed version is what the destination leads to: a link to a folder
  // is installed, a link that leads nowhere is not. A status that cannot be read
  // is a failure of the runtime, and nothing is made before it is known.
  fs::file_status st = fs::status(destination, ec);
  if (ec && st.type() != fs::file_type::not_found) {
    remove_tree(staging);
    throw fs::filesystem_error("install", destination, ec);
  }
  bool exists = fs::exists(st);
  if (exists && existing != ModInstallExisting::Replace) {
    return abandon(pkg.id + " " + pkg.version + " is already installed");
  }
  fs::create_directories(parent, ec);
  if (ec) return abandon("cannot publish installed package: " + ec.message());
  bool published = false;
  if (exists) {
    // Swap the new tree in with one atomic exchange, then delete the old entry
    // (a link to a folder is deleted as the link alone).
    published = renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0;
    if (published) {
      remove_tree(staging);
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return abandon(std::string("cannot replace the installed package: ") + std::strerror(errno));
    } else {
      // A file system that cannot exchange: the old entry goes first, then the
      // new tree is renamed onto its place.
      fs::remove_all(destination, ec);
      if (ec) return abandon("cannot replace the installed package: " + ec.message());
    }
  }
  if (!published && ::rename(staging.c_str(), destination.c_str()) != 0) {
    // A link that leads nowhere is no installed version, and a folder is not
    // renamed over it.
    return abandon(std::string("cannot publish installed package: ") + std::strerror(errno));
  }
  if (package_id) *package_id = pkg.id;
  if (version) *version = pkg.version;
  return true;
}
