// Install of a ".rmod" archive: read, check, extract into a private staging folder,
// read its manifest, and publish it under packages / id / version in one rename.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "kestrel-ui/modcore/modcore_records.h"
#include "kestrel-ui/modcore/temporary_name.h"
#include "kestrel-ui/modcore/zip_archive.h"

namespace fs = std::filesystem;

int modcore_archive_install(const char* archive_path) {
  ModCoreContext* c = modcore_active_context();
  if (!c->loaded || !archive_path) return 0;
  auto fail = [&](const std::string& text) {
    c->error = text;
    return 0;
  };
  const fs::path path = archive_path;
  if (path.extension() != ".rmod") return fail("Recomp mod archives must use the .rmod extension");
  std::vector<uint8_t> bytes;
  std::string error;
  if (!zip_file_read_whole(archive_path, kZipExpandedLimit, &bytes, &error)) return fail(error);
  std::vector<ZipEntry> entries;
  if (!zip_read_entries(bytes, &entries, &error)) return fail(error);
  bool has_manifest = false;
  for (const ZipEntry& e : entries)
    if (e.name == "manifest.toml" && !e.is_directory) {
      has_manifest = true;
      break;
    }
  if (!has_manifest) return fail("archive has no root manifest.toml");
  const fs::path staging = c->mods_root / (".staging-" + temporary_clock_count());
  std::error_code ec;
  // One mkdir: a new folder or none, never one that is there already.
  if (!modcore_path_is_inside(c->mods_root, staging) || ::mkdir(staging.c_str(), 0755) != 0)
    return fail("cannot create a private staging directory");
  auto abandon = [&](const std::string& text) {
    modcore_remove_staging(c, staging);
    return fail(text);
  };
  if (!zip_extract_entries(bytes, entries, staging.string(), &error)) return abandon(error);
  ModCoreManifest m;
  if (!modcore_manifest_parse(staging / "manifest.toml", &m, &error)) return abandon(error);
  const fs::path packages = c->mods_root / "packages";
  const fs::path destination = packages / m.id / m.version;
  if (modcore_is_symlink(packages) || modcore_is_symlink(destination.parent_path()) ||
      !modcore_path_is_inside(packages, destination))
    return abandon("package destination escapes the catalog");
  if (fs::exists(fs::symlink_status(destination, ec))) return abandon(m.id + " " + m.version + " is already installed");
  fs::create_directories(destination.parent_path(), ec);
  // A folder renamed onto a name in use replaces only an empty folder: a package that
  // another install published meanwhile, a file or a link there makes the rename fail.
  if (!ec && std::rename(staging.c_str(), destination.c_str()) != 0)
    ec = std::error_code(errno, std::generic_category());
  if (ec) return abandon("cannot publish installed package: " + ec.message());
  if (!modcore_catalog_scan(c, &c->error)) return 0;
  c->package_states[m.id].version = m.version;
  c->working = modcore_resource_check(c);
  c->error.clear();
  return 1;
}

extern "C" int32_t modcore_archive_install_c(ModCoreContext* context, const char* archive_path) {
  return modcore_entry(context, int32_t(0), [&]() -> int32_t { return modcore_archive_install(archive_path); });
}
