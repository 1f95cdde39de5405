// The catalog: every installed version under mods root / "packages" / id / version.
#include "kestrel-ui/modcore/modcore_records.h"

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, const std::string& text) {
  modcore_set_error(error, text);
  return false;
}

}  // namespace

// Rebuilds the catalog with an outer pass over package folders, an inner pass over version folders
// and one parsed manifest per version. The old content goes first, so pointers into it are dead
// after a call, and a failed scan leaves only the versions read before the error.
bool modcore_catalog_scan(ModCoreContext* c, std::string* error) {
  c->catalog.clear();
  std::error_code ec;
  fs::create_directories(c->mods_root, ec);
  if (ec) return fail(error, "cannot create mods root: " + ec.message());
  const fs::path packages = c->mods_root / "packages";
  // Tested before the folder is created or listed, so that a link named packages cannot lead the
  // scan out of the mods root.
  if (modcore_is_symlink(packages) || !modcore_path_is_inside(c->mods_root, packages))
    return fail(error, "package catalog must be inside the mods directory");
  fs::create_directories(packages, ec);
  if (ec) return fail(error, "cannot create mods directory: " + ec.message());
  fs::directory_iterator package_list(packages, ec);
  if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
  // Entry types and listing steps that fail throw: the entry point reports them.
  for (auto it = package_list; it != fs::directory_iterator(); ++it) {
    const fs::path package_dir = it->path();
    if (modcore_is_symlink(package_dir)) return fail(error, "package directories cannot be links");
    if (!it->is_directory()) continue;
    fs::directory_iterator version_list(package_dir, ec);
    if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
    for (auto v = version_list; v != fs::directory_iterator(); ++v) {
      const fs::path version_dir = v->path();
      if (modcore_is_symlink(version_dir)) return fail(error, "package versions cannot be links");
      if (!v->is_directory()) continue;
      const fs::path manifest_path = version_dir / "manifest.toml";
      if (modcore_is_symlink(manifest_path)) return fail(error, "manifest cannot be a link");
      // A version folder without a regular manifest file is passed over, whereas a manifest that
      // does not parse ends the whole scan.
      if (!fs::is_regular_file(fs::status(manifest_path, ec))) continue;
      ModCoreManifest m;
      if (!modcore_manifest_parse(manifest_path, &m, error)) return false;
      // Folder names must repeat the manifest: packages/foo/1.2 needs id foo and version 1.2. This
      // ties each catalog key to one folder.
      if (package_dir.filename().string() != m.id || version_dir.filename().string() != m.version)
        return fail(error, "package directory does not match manifest: " + manifest_path.string());
      m.directory = version_dir;
      // Copies serve as keys, so that the lookup does not depend on strings inside m, which is
      // moved from.
      std::string id = m.id, version = m.version;
      c->catalog[id][version] = std::move(m);
    }
  }
  return true;
}
