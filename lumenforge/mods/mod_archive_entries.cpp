// The archive operations of the Mods provider and of the plain interface: install
// from a chosen file, install received bytes, remove, export and digest.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kestrel-ui/modcore/temporary_name.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_feature_state.h"
#include "lumenforge/mods/mod_plan.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"

namespace fs = std::filesystem;

namespace {
// Rescans after a change on disk; what the runtime remembered about the changed
// version is dropped first, so a digest approves only the files now there (a
// stale digest or manifest-only answer would let the set comparison and the
// adoption report the same set while the package's files differ).
bool rescan_after(ModRuntime& rt, const std::string& package_id, const std::string& version, std::string* error) {
  mod_forget_package_version(rt, package_id, version);
  return mod_catalog_scan(rt, error);
}

void adopt_installed(ModRuntime& rt, const std::string& package_id, const std::string& version) {
  rt.current[package_id].version = version;
  mod_plan_refresh();
}

void out_text(char* buffer, uint32_t size, const std::string& text) { mod_copy_text_out(buffer, size, text); }

// Writes the bytes to a new file (never an existing one, never through a link). 0,
// or the errno of the refusal (EEXIST: take another name).
int write_new_file(const fs::path& path, const uint8_t* bytes, uint32_t count) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += uint32_t(n);
  }
  if (::close(fd) == 0 && done == count) return 0;
  ::unlink(path.c_str());
  return EIO;
}
}  // namespace

int provider_install(void*, const char* archive_path) {
  if (!archive_path) return 0;
  return mod_guarded("provider_install", 0, [&] {
    ModRuntime& rt = mod_runtime();
    std::string id, version, error;
    if (!mod_archive_install(rt.mods_root, archive_path, &id, &version, &error, ModInstallExisting::Refuse) ||
        !rescan_after(rt, id, version, &error)) {
      rt.error = error;
      return 0;
    }
    adopt_installed(rt, id, version);
    rt.error.clear();
    return 1;
  });
}

int provider_remove(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  return mod_guarded("provider_remove", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (const ModPackage* p = mod_catalog_find_package(rt, package_id)) {
      if (p->builtin) return 0;
      if (p->version == version)
        for (const ModFeature& f : p->features)
          if (mod_feature_enabled(rt, *p, f)) {
            rt.error = "Disable this package's features before removing it.";
            return 0;
          }
    }
    // The folder is built from the caller's texts: each must name one folder, so
    // the removal stays inside packages. A version the catalog lacks (one a failed
    // scan did not reach, a folder made by hand) goes without the checks above.
    if (!mod_is_version_folder(package_id) || !mod_is_version_folder(version)) {
      rt.error = "package destination escapes the catalog";
      return 0;
    }
    fs::path dir = rt.mods_root / "packages" / package_id / version;
    // The version is what the folder's name leads to: a link that leads nowhere is
    // no version, and a status that cannot be read is a failure of the runtime.
    std::error_code ec;
    fs::file_status st = fs::status(dir, ec);
    if (ec && st.type() != fs::file_type::not_found) throw fs::filesystem_error("remove", dir, ec);
    if (!fs::exists(st)) {
      rt.error = "Cannot remove package version.";
      return 0;
    }
    // A version folder that is a link goes as the link alone; the folder it leads
    // to is not the catalog's and keeps its files.
    if (fs::remove_all(dir, ec) == 0 || ec) {
      rt.error = "Cannot remove package version.";
      return 0;
    }
    std::string error;
    if (!rescan_after(rt, package_id, version, &error)) {
      rt.error = error;
      return 0;
    }
    mod_plan_refresh();
    rt.error.clear();
    return 1;
  });
}

extern "C" {

int snes_mod_runtime_install_blob_c(const uint8_t* bytes, uint32_t count, const char* expected_digest,
                                    char* package_id, uint32_t package_id_size, char* version, uint32_t version_size,
                                    char* error, uint32_t error_size) {
  out_text(package_id, package_id_size, "");
  out_text(version, version_size, "");
  out_text(error, error_size, "");
  return mod_guarded("snes_mod_runtime_install_blob_c", 0, [&] {
    auto fail = [&](const std::string& text) {
      out_text(error, error_size, text);
      return 0;
    };
    if (!bytes || count == 0) return fail("nothing was received");
    if (!expected_digest || !*expected_digest) return fail("refusing to install without a digest to check against");
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return fail("mod runtime is not initialized");
    uint8_t d[32];
    sha256_buffer(bytes, count, d);
    std::string expected = expected_digest;
    for (char& c : expected) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (mod_sha256_to_text(d) != expected)
      return fail("the package that arrived is not the one the host sent (digest mismatch); nothing was installed");
    std::error_code ec;
    fs::create_directories(rt.mods_root, ec);
    fs::path incoming;
    int err = EEXIST;
    for (int attempt = 0; attempt < 16 && err == EEXIST; attempt++) {
      incoming = rt.mods_root / (".incoming-" + temporary_clock_count() + ".snesmod");
      err = write_new_file(incoming, bytes, count);
    }
    if (err) return fail("cannot write the incoming package");
    // The received file goes whatever the install does, a raised failure included.
    std::string id, ver, why;
    bool ok;
    try {
      ok = mod_archive_install(rt.mods_root, incoming.string(), &id, &ver, &why, ModInstallExisting::Replace);
    } catch (...) {
      ::unlink(incoming.c_str());
      throw;
    }
    ::unlink(incoming.c_str());
    if (!ok) return fail(why.empty() ? "the package could not be installed" : why);
    if (!rescan_after(rt, id, ver, &why))
      return fail(why.empty() ? "installed, but the mod catalog could not be re-read" : why);
    adopt_installed(rt, id, ver);
    out_text(package_id, package_id_size, id);
    out_text(version, version_size, ver);
    return 1;
  });
}

int snes_mod_runtime_export_package_c(const char* package_id, const char* version, uint8_t** archive,
                                      uint32_t* length, char* digest, uint32_t digest_size, char* error,
                                      uint32_t error_size) {
  if (archive) *archive = nullptr;
  if (length) *length = 0;
  out_text(digest, digest_size, "");
  out_text(error, error_size, "");
  return mod_guarded("snes_mod_runtime_export_package_c", 0, [&] {
    auto fail = [&](const std::string& text) {
      out_text(error, error_size, text);
      return 0;
    };
    if (!package_id || !version || !archive || !length) return fail("bad arguments");
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return fail("mod runtime is not initialized");
    if (!rt.catalog.count(package_id)) return fail(std::string("not installed: ") + package_id);
    const ModPackage* p = mod_catalog_version(rt, package_id, version);
    if (!p) return fail(std::string(package_id) + " is not installed at version " + version);
    std::vector<uint8_t> bytes;
    std::string why;
    if (!mod_package_pack(p->root, &bytes, &why)) return fail(why.empty() ? "could not pack the package" : why);
    if (digest) {
      if (digest_size < 65) return fail("digest buffer too small");
      uint8_t d[32];
      sha256_buffer(bytes.data(), bytes.size(), d);
      out_text(digest, digest_size, mod_sha256_to_text(d));
    }
    uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!block) return fail("out of memory packing the package");
    std::memcpy(block, bytes.data(), bytes.size());
    *archive = block;
    *length = uint32_t(bytes.size());
    return 1;
  });
}

int snes_mod_runtime_package_digest_c(const char* package_id, const char* version, char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  if (!package_id) return 0;
  return mod_guarded("snes_mod_runtime_package_digest_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return 0;
    std::string ver = version ? version : "";
    if (ver.empty()) {
      const ModPackage* p = mod_catalog_find_package(rt, package_id);
      if (!p) return 0;
      ver = p->version;
    }
    std::string d;
    if (!mod_package_digest(rt, package_id, ver, &d)) return 0;
    if (buffer && size) {
      if (size < 65) return 0;
      out_text(buffer, size, d);
    }
    return 1;
  });
}

}  // extern "C"
