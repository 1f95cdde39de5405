// "state.toml": the user's choices, its load and the activation commit that writes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "kestrel-ui/modcore/modcore_records.h"

namespace fs = std::filesystem;

// The maps are sorted, so equal choices give equal text. modcore_state_read depends on the order
// of the tables and keys written here.
std::string modcore_state_text(const ModCoreContext& c) {
  std::string out = "format_version = 1\n";
  for (auto& [id, ps] : c.package_states)
    out += "\n[[package]]\nid = " + modcore_quote_string(id) + "\nversion = " + modcore_quote_string(ps.version) + "\n";
  for (auto& [id, ps] : c.package_states) {
    for (auto& [fid, fs_] : ps.features) {
      out += "\n[[feature]]\npackage_id = " + modcore_quote_string(id) + "\nid = " + modcore_quote_string(fid) +
             "\nenabled = " + (fs_.enabled ? "true" : "false") + "\n";
      // The values must directly follow their feature: the reader gives [feature.values] to the
      // ids it read last, and a [[resource]] header clears those.
      if (!fs_.values.empty()) {
        out += "\n[feature.values]\n";
        for (auto& [k, v] : fs_.values) out += k + " = " + modcore_quote_string(v) + "\n";
      }
      for (auto& [rid, path] : fs_.resources) {
        // An empty path means nothing was chosen. The reader creates such entries when it sees a
        // resource id before its path.
        if (path.empty()) continue;
        // feature_id goes before id, so that on reading the owner is already known and need not be
        // looked up in the manifest.
        out += "\n[[resource]]\npackage_id = " + modcore_quote_string(id) + "\nfeature_id = " +
               modcore_quote_string(fid) + "\nid = " + modcore_quote_string(rid) + "\npath = " +
               modcore_quote_string(path) + "\n";
      }
    }
  }
  return out;
}

// Reads line by line and merges into the package states. Lines without "=", unknown keys and
// values of the wrong type are skipped, not reported, and a repeated key overwrites the earlier
// value.
void modcore_state_read(std::istream& in, ModCoreContext* c) {
  enum class Section { none, package, feature, values, resource } section = Section::none;
  std::string package_id, feature_id, resource_id, raw;
  while (std::getline(in, raw)) {
    std::string line = modcore_trim(modcore_strip_comment(raw));
    if (line.empty()) continue;
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
      section = line == "[[package]]" ? Section::package : line == "[[feature]]" ? Section::feature : Section::resource;
      // A new entry starts without ids, so a key that comes before its ids is dropped instead of
      // landing in the previous entry.
      package_id.clear();
      feature_id.clear();
      resource_id.clear();
      continue;
    }
    if (line == "[feature.values]") {
      // The ids are kept here on purpose: the values belong to the feature entry just read.
      section = Section::values;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = modcore_trim(line.substr(0, eq)), value = modcore_trim(line.substr(eq + 1)), s;
    bool b;
    // A failed parse leaves `s` empty, so each use of it below is guarded by is_string.
    const bool is_string = modcore_parse_string(value, &s);
    auto& states = c->package_states;
    switch (section) {
      case Section::none:
        break;
      case Section::package:
        if (key == "id" && is_string) {
          package_id = s;
          // The bare lookup creates the package's state, even when no version follows.
          states[package_id];
        } else if (key == "version" && is_string && !package_id.empty()) {
          states[package_id].version = s;
        }
        break;
      case Section::feature:
        if (key == "package_id" && is_string) {
          package_id = s;
          states[package_id];
        } else if (key == "id" && is_string) {
          feature_id = s;
          // package_id has to come before id; in the other order no entry is made at this point.
          if (!package_id.empty()) states[package_id].features[feature_id];
        } else if (key == "enabled" && modcore_parse_bool(value, &b) && !package_id.empty() && !feature_id.empty()) {
          // Only a well-formed true or false gets here, so a malformed value changes neither
          // field.
          FeatureState& f = states[package_id].features[feature_id];
          f.enabled = b;
          f.enabled_set = true;
        }
        break;
      case Section::values:
        // The text is stored as read, without a check against the option's type or range;
        // modcore_set_option_value makes that check for changes at run time.
        if (is_string && !package_id.empty() && !feature_id.empty()) states[package_id].features[feature_id].values[key] = s;
        break;
      case Section::resource:
        if (key == "package_id" && is_string) {
          package_id = s;
          states[package_id];
        } else if (key == "feature_id" && is_string) {
          feature_id = s;
          if (!package_id.empty()) states[package_id].features[feature_id];
        } else if (key == "id" && is_string && !package_id.empty()) {
          resource_id = s;
          if (!feature_id.empty()) {
            // Reserves the entry with an empty path, and keeps a path that is already there. The
            // "path" key fills it in.
            states[package_id].features[feature_id].resources.try_emplace(resource_id);
          } else if (const ModCoreManifest* m = modcore_selected_package(package_id)) {
            // The owning feature: the first that the package declares this resource for.
            for (const ModCoreFeature& f : m->features) {
              // An entry with only package_id, id and path gets its feature here. If features "a"
              // and "b" both declare resource "font", "a" wins when it is listed first, and the
              // later path line is stored under "a".
              bool declares = false;
              for (const ModCoreResource& r : m->resources)
                if (r.feature == f.id && r.id == resource_id) declares = true;
              if (!declares) continue;
              feature_id = f.id;
              states[package_id].features[feature_id].resources.try_emplace(resource_id);
              break;
            }
          }
        } else if (key == "path" && is_string && !package_id.empty() && !feature_id.empty() && !resource_id.empty()) {
          states[package_id].features[feature_id].resources[resource_id] = s;
        }
        break;
    }
  }
}

// Replaces whatever the context held with the catalog and choices for one game and ROM. Plugin
// registrations are not cleared here.
bool modcore_state_load(const fs::path& mods_root, const std::string& game_id, const std::string& rom_sha256,
                        std::string* error) {
  ModCoreContext* c = modcore_active_context();
  modcore_reset_plugins();
  c->catalog.clear();
  c->package_states.clear();
  c->working = ModResolution{};
  c->committed_resolution = ModResolution{};
  c->error.clear();
  // Stays false until the last step, so after a failed load modcore_state_save refuses to write
  // over the state file.
  c->loaded = false;
  c->committed = false;
  c->identity.fill(0);
  c->plugin_callbacks.clear();
  c->current_activation = nullptr;
  c->mods_root = mods_root;
  c->game_id = game_id;
  c->target_rom_sha256 = rom_sha256;
  // The text goes both to the context, where callers of the C functions find it, and to the
  // optional out parameter.
  auto fail = [&](const std::string& text) {
    c->error = text;
    modcore_set_error(error, text);
    return false;
  };
  // The digest must be 64 lowercase hex digits, because it is later compared as text with manifest
  // targets and with the ROM's own digest.
  if (game_id.empty() || !modcore_is_sha256_hex(rom_sha256)) return fail("Invalid mod target identity");
  std::string scan_error;
  if (!modcore_catalog_scan(c, &scan_error)) return fail(scan_error);
  // The choices start empty after the scan, so they come from the state file alone.
  c->package_states.clear();
  const fs::path state_path = mods_root / "state.toml";
  std::error_code ec;
  // No state file only when the name leads to nothing, a link to nowhere included (the
  // commit still refuses to write through that link); anything else is read or refused.
  if (fs::status(state_path, ec).type() != fs::file_type::not_found) {
    std::ifstream in(state_path, std::ios::binary);
    if (!in) return fail("cannot read mod state");
    modcore_state_read(in, c);
  }
  // Needs the catalog, choices and target in place. Issues found here do not fail the load: they
  // stay in `working` for the user to resolve.
  c->working = modcore_resource_check(c);
  c->loaded = true;
  c->error.clear();
  return true;
}

// Changes the choice in memory only; the committed resolution and the file wait for
// modcore_state_save. True means the choice was stored, not that it resolves: `working.ok` tells
// that.
bool modcore_set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled) {
  ModCoreContext* c = modcore_active_context();
  const ModCoreManifest* m = modcore_selected_package(package_id);
  if (!m || !modcore_find_feature(*m, feature_id)) {
    c->error = "Unknown package feature.";
    return false;
  }
  FeatureState& f = modcore_package_state(*m).features[feature_id];
  f.enabled = enabled;
  f.enabled_set = true;
  c->working = modcore_resource_check(c);
  c->error.clear();
  return true;
}

// The option must belong to the named feature, since two features may use the same option id. A
// refused value leaves the stored one as it was.
bool modcore_set_option_value(const std::string& package_id, const std::string& feature_id,
                              const std::string& option_id, const std::string& value) {
  ModCoreContext* c = modcore_active_context();
  const ModCoreManifest* m = modcore_selected_package(package_id);
  const ModCoreOption* option = nullptr;
  if (m)
    for (const ModCoreOption& o : m->options)
      if (o.feature == feature_id && o.id == option_id) {
        option = &o;
        break;
      }
  if (!option) {
    c->error = "Unknown feature option.";
    return false;
  }
  std::string message;
  if (!modcore_check_option_value(*option, value, &message)) {
    c->error = message;
    return false;
  }
  modcore_package_state(*m).features[feature_id].values[option_id] = value;
  // Resolved again because activations carry a copy of the option values.
  c->working = modcore_resource_check(c);
  c->error.clear();
  return true;
}

namespace {

// Writes the whole text to a new descriptor and makes it durable; false on any failure.
bool write_all_and_sync(int fd, const std::string& text) {
  // write may take only part of the text: if 4096 of 10000 bytes go out, the next call starts at
  // byte 4096. An interrupted call is repeated, and a result of 0 counts as failure, so the loop
  // cannot spin.
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return fsync(fd) == 0;
}

}  // namespace

// Commits the choices: checks the ROM, resolves, computes the identity, writes the file, and only
// then updates the committed fields. A failure at any step leaves the earlier committed resolution
// and identity as they were.
bool modcore_state_save(const std::string& rom_path, std::string* error) {
  ModCoreContext* c = modcore_active_context();
  auto fail = [&](const std::string& text) {
    c->error = text;
    modcore_set_error(error, text);
    return false;
  };
  if (!c->loaded || rom_path.empty()) return fail("A verified original ROM is required before activating mods.");
  std::string rom_hex, message;
  // The ROM is hashed again at commit, since the file at this path need not be the one the catalog
  // was loaded for.
  if (!modcore_file_sha256_hex(rom_path, &rom_hex, &message)) return fail(message);
  if (rom_hex != c->target_rom_sha256) return fail("The selected ROM does not match this mod catalog target.");
  // Resource files can change on disk after the last choice, so the earlier result is not reused.
  c->working = modcore_resource_check(c);
  if (!c->working.ok) return fail("Resolve the highlighted mod conflicts before Play.");
  // Kept in a local until the file is in place, so that a failed save does not disturb the
  // context's identity.
  ActiveModIdentity identity{};
  try {
    if (!modcore_compute_identity(c, &identity, &message)) return fail(message);
  } catch (...) {
    return fail("Cannot allocate or inspect active mod identity");
  }
  std::error_code ec;
  // The error is not looked at here: if the directory is missing, the open below fails and reports
  // it.
  fs::create_directories(c->mods_root, ec);
  const fs::path tmp = c->mods_root / "state.toml.tmp", target = c->mods_root / "state.toml";
  // Checked before anything is opened, so neither name is used while it is a link.
  if (modcore_is_symlink(tmp) || modcore_is_symlink(target)) return fail("Mod state paths cannot be links");
  // O_TRUNC empties a temporary file left by an interrupted save; O_NOFOLLOW makes the open fail
  // if the name has become a link since the check.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot write mod state");
  bool written = write_all_and_sync(fd, modcore_state_text(*c));
  // close can report a late write error, so its result counts as well.
  if (close(fd) != 0) written = false;
  if (!written) return fail("cannot finish writing mod state");
  // The rename comes after the sync and replaces the old file in one step, so a reader finds
  // either the old text or the whole new one.
  fs::rename(tmp, target, ec);
  if (ec) return fail("cannot publish mod state: " + ec.message());
  c->committed_resolution.ok = c->working.ok;
  c->committed_resolution.issues = c->working.issues;
  // The committed list gets its own copies, because the next choice replaces `working` entirely.
  c->committed_resolution.activations.assign(c->working.activations.size(), PluginActivation{});
  for (size_t i = 0; i < c->working.activations.size(); ++i)
    modcore_plugin_activation_copy(c->working.activations[i], &c->committed_resolution.activations[i]);
  c->identity = identity;
  c->committed = true;
  c->error.clear();
  return true;
}

extern "C" {

int32_t modcore_state_load_c(ModCoreContext* context, const char* mods_root, const char* game_id,
                             const char* rom_sha256) {
  // A null root falls back to "mods". A null game id or digest becomes empty, which the load
  // refuses with an error text.
  return modcore_entry(context, int32_t(0), [&]() -> int32_t {
    return modcore_state_load(mods_root ? mods_root : "mods", game_id ? game_id : "", rom_sha256 ? rom_sha256 : "",
                              nullptr)
               ? 1
               : 0;
  });
}

int32_t modcore_state_save_c(ModCoreContext* context, const char* rom_path) {
  return modcore_entry(context, int32_t(0),
                       [&]() -> int32_t { return modcore_state_save(rom_path ? rom_path : "", nullptr) ? 1 : 0; });
}

int32_t modcore_set_feature_enabled_c(ModCoreContext* context, const char* package_id, const char* feature_id,
                                      int32_t enabled) {
  return modcore_entry(context, int32_t(0), [&]() -> int32_t {
    // Tested before the call because building a std::string from a null pointer is undefined.
    if (!package_id || !feature_id) {
      context->error = "Unknown package feature.";
      return 0;
    }
    return modcore_set_feature_enabled(package_id, feature_id, enabled != 0) ? 1 : 0;
  });
}

int32_t modcore_set_option_value_c(ModCoreContext* context, const char* package_id, const char* feature_id,
                                   const char* option_id, const char* value) {
  return modcore_entry(context, int32_t(0), [&]() -> int32_t {
    if (!package_id || !feature_id || !option_id || !value) {
      context->error = "Unknown feature option.";
      return 0;
    }
    return modcore_set_option_value(package_id, feature_id, option_id, value) ? 1 : 0;
  });
}

}  // extern "C"
