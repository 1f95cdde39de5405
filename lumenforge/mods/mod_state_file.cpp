// state.toml: the writer (temporary file, rename) and the forgiving reader.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>

#include "lumenforge/base/file_system_ops.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"

namespace fs = std::filesystem;

// Turns the runtime's selection and shared paths into state.toml text and back. A save picks the
// selection with mod_state_selection_to_write, renders it here, writes it beside the final file
// and then renames it into place. mod_state_read goes line by line: a header sets which keys
// count, and the id keys choose the entry that later keys fill. The writer therefore puts the ids
// first in each block.
std::string mod_state_text(const ModRuntime& rt, const ModSelection& selection) {
  std::string t = "format_version = 1\n";
  for (const auto& [id, path] : rt.shared_paths)
    t += "\n[[shared_resource]]\nid = " + mod_quote_text(id) + "\npath = " + mod_quote_text(path) + "\n";
  for (const auto& [id, pkg] : selection)
    t += "\n[[package]]\nid = " + mod_quote_text(id) + "\nversion = " + mod_quote_text(pkg.version) + "\n";
  for (const auto& [pkg_id, pkg] : selection)
    for (const auto& [feature_id, f] : pkg.features) {
      t += "\n[[feature]]\npackage_id = " + mod_quote_text(pkg_id) + "\nid = " + mod_quote_text(feature_id) +
           "\nenabled = " + (f.enabled ? "true" : "false") + "\n";
      // The values table carries no ids of its own, so it must follow its [[feature]] lines
      // directly, before a [[resource]] header changes the section.
      if (!f.values.empty()) {
        t += "\n[feature.values]\n";
        for (const auto& [key, value] : f.values) t += key + " = " + mod_quote_text(value) + "\n";
      }
      for (const auto& [res_id, path] : f.resources) {
        // A resource without a path gets no block, so it does not come back as an entry on the
        // next read.
        if (path.empty()) continue;
        t += "\n[[resource]]\npackage_id = " + mod_quote_text(pkg_id) + "\nfeature_id = " + mod_quote_text(feature_id) +
             "\nid = " + mod_quote_text(res_id) + "\npath = " + mod_quote_text(path) + "\n";
      }
    }
  return t;
}

namespace {
enum class StateSection { None, Shared, Package, Feature, Values, Resource };
}

void mod_state_read(std::istream& in, ModRuntime& rt) {
  StateSection section = StateSection::None;
  // These ids outlive the line that set them and address the entry for the keys that follow.
  std::string pkg_id, feature_id, res_id;
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = mod_text_trim(manifest_strip_comment(raw));
    if (line.empty()) continue;
    if (line == "[[shared_resource]]") {
      section = StateSection::Shared;
      res_id.clear();
      continue;
    }
    // Clearing the ids keeps a block that lacks its id lines from writing into the entry of the
    // block before it.
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
      section = line == "[[package]]" ? StateSection::Package
                : line == "[[feature]]" ? StateSection::Feature
                                        : StateSection::Resource;
      pkg_id.clear();
      feature_id.clear();
      res_id.clear();
      continue;
    }
    // Unlike the headers above, this one keeps pkg_id and feature_id, because the values belong to
    // the feature just read.
    if (line == "[feature.values]") {
      section = StateSection::Values;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = mod_text_trim(line.substr(0, eq)), value = mod_text_trim(line.substr(eq + 1));
    std::string s;
    // Both readers try the value and the key then asks for the kind it needs; a value of the wrong
    // kind is passed over and the entry keeps what it had.
    bool is_string = manifest_read_string(value, &s);
    bool b = false;
    bool is_bool = manifest_read_boolean(value, &b);
    switch (section) {
      case StateSection::None: break;
      case StateSection::Package:
        if (key == "id" && is_string) {
          pkg_id = s;
          // The bare index creates the entry, so a package with nothing but an id still appears in
          // the selection.
          rt.current[pkg_id];
        } else if (key == "version" && !pkg_id.empty() && is_string) {
          rt.current[pkg_id].version = s;
        }
        break;
      case StateSection::Feature:
        if (key == "package_id" && is_string) {
          pkg_id = s;
          rt.current[pkg_id];
        } else if (key == "id" && is_string) {
          feature_id = s;
          if (!pkg_id.empty()) rt.current[pkg_id].features[feature_id];
        } else if (key == "enabled" && !pkg_id.empty() && !feature_id.empty() && is_bool) {
          FeatureSelection& f = rt.current[pkg_id].features[feature_id];
          f.enabled = b;
          // Set only when a readable enabled line was met, which tells an explicit false from a
          // feature that has no such line.
          f.enabled_set = true;
        }
        break;
      case StateSection::Values:
        if (!pkg_id.empty() && !feature_id.empty() && is_string) rt.current[pkg_id].features[feature_id].values[key] = s;
        break;
      case StateSection::Resource:
        if (key == "package_id" && is_string) {
          pkg_id = s;
          rt.current[pkg_id];
        } else if (key == "feature_id" && is_string) {
          feature_id = s;
          if (!pkg_id.empty()) rt.current[pkg_id].features[feature_id];
        } else if (key == "id" && is_string) {
          res_id = s;
          if (pkg_id.empty()) break;
          if (!feature_id.empty()) {
            rt.current[pkg_id].features[feature_id].resources[res_id];
            break;
          }
          // Without a feature_id the catalog decides: the first feature of the package that has
          // this resource takes it. The package must already be in rt's catalog; otherwise
          // feature_id stays empty and a path line coming next is ignored.
          const ModPackage* pkg = mod_catalog_find_package(rt, pkg_id);
          if (!pkg) break;
          for (const ModFeature& f : pkg->features)
            if (mod_package_find_resource(*pkg, f.id, res_id)) {
              feature_id = f.id;
              rt.current[pkg_id].features[feature_id].resources[res_id];
              break;
            }
        } else if (key == "path" && !pkg_id.empty() && !feature_id.empty() && !res_id.empty() && is_string) {
          rt.current[pkg_id].features[feature_id].resources[res_id] = s;
        }
        break;
      case StateSection::Shared:
        if (key == "id" && is_string) res_id = s;
        else if (key == "path" && !res_id.empty() && is_string) rt.shared_paths[res_id] = s;
        break;
    }
  }
}

ModSelection mod_state_selection_to_write(const ModRuntime& rt) {
  if (!rt.temporary) return rt.current;
  // Starting from the saved selection keeps temporary enabled flags and values out of the file. If
  // saved has a feature off and current has it on with path /a, the result is off with /a. An
  // entry found only in current is created here and receives just its resources.
  ModSelection out = rt.saved;
  for (const auto& [pkg_id, pkg] : rt.current)
    for (const auto& [feature_id, f] : pkg.features) out[pkg_id].features[feature_id].resources = f.resources;
  return out;
}

bool mod_state_save(ModRuntime& rt, std::string* error) {
  std::string text = mod_state_text(rt, mod_state_selection_to_write(rt));
  std::error_code ec;
  // The result is not examined: if the folder cannot be made, the open below fails and reports it.
  fs::create_directories(rt.mods_root, ec);
  const fs::path temp_path = rt.mods_root / "state.toml.tmp";
  const fs::path final_path = rt.mods_root / "state.toml";
  // One temporary name, truncated and reused by every save; a save that fails
  // once it is open leaves it behind.
  const int fd = fs_open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    mod_set_error(error, "cannot write mod state");
    return false;
  }
  bool written = true;
  // A write may take only part of the text. With 10 bytes and a first result of 4, the next call
  // starts at offset 4 with 6 left. An interrupted call is repeated; zero or another error ends
  // the loop as a failure.
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = fs_write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += size_t(n);
  }
  // Closing can report a late write error, so it counts too, and it comes before the rename so
  // that a failed write does not replace the existing state.toml.
  if (close(fd) != 0) written = false;
  if (!written) {
    mod_set_error(error, "cannot finish writing mod state");
    return false;
  }
  if (fs_rename(temp_path.c_str(), final_path.c_str()) != 0) {
    // Whatever holds the name (an empty folder, say) is taken away for a second try.
    fs::remove(final_path, ec);
    // A folder with content survives the removal, so this try fails as well and errno gives the
    // reason for the message.
    if (fs_rename(temp_path.c_str(), final_path.c_str()) != 0) {
      mod_set_error(error, std::string("cannot publish mod state: ") + std::strerror(errno));
      return false;
    }
  }
  // Once renamed the file is in place; a failed sync of the folder after it does
  // not make the save a failure.
  (void)fs_dir_sync(final_path.c_str());
  return true;
}
