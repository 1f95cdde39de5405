// The catalog scan of "<mods root>/packages", the built-in Coverage Capture package,
// the open of the runtime and the catalog lookups.
#include <cstring>
#include <fstream>

#include "lumenforge/mods/mod_launch.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_plan.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"

namespace fs = std::filesystem;

namespace {
// The root stays empty because this package has no folder on disk, so mod_package_digest gives no
// digest for it, and the builtin flag makes provider_remove refuse it. Its only target is the game
// and ROM held in the runtime, so both must be set before a scan builds it.
ModPackage builtin_package(const ModRuntime& rt) {
  ModPackage p;
  p.builtin = true;
  p.id = kCoveragePackageId;
  p.version = "1.0.0";
  p.name = "Developer diagnostics";
  p.author = "lumenforge";
  p.description = "Local diagnostics shared by every SNES game.";
  p.targets.push_back({rt.game_id, rt.rom_sha256});
  ModFeature f;
  f.id = "capture";
  f.name = "Coverage Capture";
  f.group = "Developer";
  f.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during play "
      "and on exit.";
  p.features.push_back(f);
  return p;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::status(p, ec));
}
}  // namespace

// A listing that breaks off returns the paths read so far with the error left in ec, so a caller
// must test ec before trusting the result. The order is whatever the file system gives; ec must
// not be null.
std::vector<fs::path> mod_list_directory(const fs::path& directory, std::error_code* ec) {
  std::vector<fs::path> out;
  ec->clear();
  fs::directory_iterator it(directory, *ec);
  if (*ec) return out;
  for (; it != fs::directory_iterator(); it.increment(*ec)) {
    if (*ec) return out;
    out.push_back(it->path());
  }
  return out;
}

// The catalog is emptied first, so every pointer handed out by the lookups below dies here, and a
// failed scan leaves only the packages taken before the failure, without the built-in one.
// Selections in rt.current are not touched.
bool mod_catalog_scan(ModRuntime& rt, std::string* error) {
  // The digest and manifest-only caches live from one open to the next; an
  // install or remove forgets the version it changed before it rescans.
  rt.catalog.clear();
  fs::path packages = rt.mods_root / "packages";
  std::error_code ec;
  fs::create_directories(packages, ec);
  if (!ec && !is_dir(packages)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    mod_set_error(error, "cannot create mods directory: " + ec.message());
    return false;
  }
  std::error_code list_ec;
  std::vector<fs::path> entries = mod_list_directory(packages, &list_ec);
  for (const fs::path& pkg_dir : entries) {
    // mod_list_directory clears list_ec when it starts, so an error must leave the loops before
    // the next listing would wipe it; the test after the loops then reports it.
    if (list_ec) break;
    if (!is_dir(pkg_dir)) continue;
    std::vector<fs::path> versions = mod_list_directory(pkg_dir, &list_ec);
    if (list_ec) break;
    for (const fs::path& ver_dir : versions) {
      if (!is_dir(ver_dir)) continue;
      // Only a version folder whose manifest.toml is a regular file (after
      // links) is a package version; anything else of that name is passed over.
      fs::path manifest = ver_dir / "manifest.toml";
      std::error_code mec;
      if (!fs::is_regular_file(fs::status(manifest, mec))) continue;
      // The first package that cannot be taken ends the scan with its reason.
      ModPackage pkg;
      if (!mod_manifest_parse(manifest, &pkg, error)) return false;
      // Folder names and manifest must agree, since install and remove build the path from id and
      // version: packages/foo/1.2.0 has to declare id foo and version 1.2.0.
      if (pkg_dir.filename().string() != pkg.id || ver_dir.filename().string() != pkg.version) {
        mod_set_error(error, "package directory does not match manifest: " + manifest.string());
        return false;
      }
      if (pkg.id == kCoveragePackageId) {
        mod_set_error(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
        return false;
      }
      pkg.root = ver_dir;
      std::string id = pkg.id, version = pkg.version;
      rt.catalog[id][version] = std::move(pkg);
    }
  }
  if (list_ec) {
    mod_set_error(error, "cannot scan mods directory: " + list_ec.message());
    return false;
  }
  ModPackage b = builtin_package(rt);
  // The assignment moves b only after both subscripts have read its id and version as keys.
  rt.catalog[b.id][b.version] = std::move(b);
  return true;
}

// Opens the runtime from nothing: the identity is stored first because the scan needs the root and
// the built-in package needs the game and ROM. Any failure leaves initialized false and the reason
// in both rt.error and error.
bool mod_state_load(const fs::path& mods_root, const std::string& game_id, const std::string& rom_sha256,
                    std::string* error) {
  ModRuntime& rt = mod_runtime();
  rt = ModRuntime{};
  rt.mods_root = mods_root;
  rt.game_id = game_id;
  rt.rom_sha256 = rom_sha256;
  auto fail = [&](const std::string& text) {
    rt.error = text;
    mod_set_error(error, text);
    return false;
  };
  if (game_id.empty() || !mod_is_sha256_text(rom_sha256)) return fail("invalid SNES mod target identity");
  std::string scan_error;
  if (!mod_catalog_scan(rt, &scan_error)) return fail(scan_error);
  fs::path state = mods_root / "state.toml";
  std::error_code ec;
  fs::file_status st = fs::status(state, ec);
  // A missing state.toml is no failure; the open goes on with no stored selection.
  if (!ec && fs::exists(st)) {
    // Only a file that cannot be opened fails the open; a read error later ends
    // the reading and keeps the selection read before it.
    std::ifstream in(state, std::ios::binary);
    if (!in) return fail("cannot read mod state");
    mod_state_read(in, rt);
  }
  // Resolved only now, when the catalog and the stored selection are both in place.
  rt.current_plan = mod_resolve_report(rt);
  mod_register_package_variants(rt);
  rt.initialized = true;
  rt.error.clear();
  return true;
}

const ModPackage* mod_catalog_version(const ModRuntime& rt, const std::string& package_id,
                                      const std::string& version) {
  auto it = rt.catalog.find(package_id);
  if (it == rt.catalog.end()) return nullptr;
  auto v = it->second.find(version);
  return v == it->second.end() ? nullptr : &v->second;
}

const ModPackage* mod_catalog_find_package(const ModRuntime& rt, const std::string& package_id) {
  auto it = rt.catalog.find(package_id);
  if (it == rt.catalog.end() || it->second.empty()) return nullptr;
  auto sel = rt.current.find(package_id);
  if (sel != rt.current.end() && !sel->second.version.empty()) {
    auto v = it->second.find(sel->second.version);
    if (v != it->second.end()) return &v->second;
  }
  return &it->second.rbegin()->second;
}

// Splits at the first slash, so "a/b/c" means package "a" and feature "b/c". A reference that
// leads to no feature comes back unchanged, which leaves the caller something to show.
std::string mod_feature_display_name(const ModRuntime& rt, const std::string& reference) {
  size_t slash = reference.find('/');
  std::string pkg_id = reference.substr(0, slash);
  std::string feature_id = slash == std::string::npos ? std::string() : reference.substr(slash + 1);
  const ModPackage* pkg = mod_catalog_find_package(rt, pkg_id);
  const ModFeature* f = pkg ? mod_package_find_feature(*pkg, feature_id) : nullptr;
  return f ? mod_feature_display_name(*pkg, *f) : reference;
}

// A package's sole feature goes by the package name alone, so the built-in one shows as "Developer
// diagnostics"; with more features it would read "Developer diagnostics (Coverage Capture)".
std::string mod_feature_display_name(const ModPackage& package, const ModFeature& feature) {
  if (package.name.empty()) return feature.name;
  if (package.features.size() == 1) return package.name;
  return package.name + " (" + feature.name + ")";
}

// Creates the entry when there is none and pins this package's version, so a later install of
// another version does not shift the fallback. A version already chosen is kept, even if it
// differs from package.version.
PackageSelection& mod_package_selection(ModRuntime& rt, const ModPackage& package) {
  PackageSelection& s = rt.current[package.id];
  if (s.version.empty()) s.version = package.version;
  return s;
}

// Asking is enough to add an entry for the feature, so this is for changing a selection, not for
// looking.
FeatureSelection& mod_feature_selection(ModRuntime& rt, const ModPackage& package, const std::string& feature_id) {
  return mod_package_selection(rt, package).features[feature_id];
}
