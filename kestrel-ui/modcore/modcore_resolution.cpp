// Resolution of the current choices: targets, requirements, resources and plugin
// claims of every enabled feature.
#include "kestrel-ui/modcore/modcore_records.h"

namespace fs = std::filesystem;

namespace {

// The message of a failing resource, or empty when it passes.
std::string resource_problem(const ModCoreResource& r, const std::string& path) {
  // The tests run from cheap to costly: presence, kind, size and last the digest, which reads the
  // whole file. The first failure gives the message.
  const bool folder = modcore_resource_is_directory(r);
  // An optional resource with no path passes, but a path that was chosen is checked in full,
  // optional or not.
  if (path.empty()) return r.required ? (folder ? "Required: select a folder" : "Required: select a file") : "";
  std::error_code ec;
  if (folder) {
    if (!fs::is_directory(path, ec)) return "Folder not found";
  } else {
    if (!fs::is_regular_file(path, ec)) return "File not found";
    // A size of 0 counts as not stated and skips the comparison.
    if (r.size != 0) {
      uintmax_t size = fs::file_size(path, ec);
      if (ec || size != uintmax_t(r.size)) return "File size does not match";
    }
  }
  // The digests are compared as lowercase hex text. The read error is dropped, so an unreadable
  // file gives the same message as a mismatch.
  if (!r.sha256.empty()) {
    std::string hex;
    if (!modcore_file_sha256_hex(path, &hex, nullptr) || hex != r.sha256) return "Resource SHA-256 does not match";
  }
  return "";
}

}  // namespace

void modcore_plugin_activation_copy(const PluginActivation& from, PluginActivation* to) { *to = from; }

// Builds a fresh result and leaves storing it to the caller. A feature with a requirement or
// resource issue still gets its activations, so `ok` must be looked at before the list is used.
ModResolution modcore_resource_check(ModCoreContext* c) {
  ModResolution res;
  std::map<std::string, PluginActivation> claims;
  auto issue = [&](const ModCoreManifest& m, const ModCoreFeature& f, std::string key, std::string message) {
    res.issues.push_back(ModIssue{m.id, f.id, "", "", std::move(key), std::move(message)});
    res.ok = false;
  };
  for (auto& [id, versions] : c->catalog) {
    const ModCoreManifest* mp = modcore_selected_package(id);
    if (!mp) continue;
    const ModCoreManifest& m = *mp;
    for (const ModCoreFeature& f : m.features) {
      if (!modcore_feature_enabled(m, f)) continue;
      bool target = false;
      for (const ModCoreTarget& t : m.targets)
        if (t.game_id == c->game_id && t.rom_sha256 == c->target_rom_sha256) target = true;
      // A feature for another game or ROM is reported once and skipped, so it claims no plugin and
      // cannot conflict with others.
      if (!target) {
        issue(m, f, "target:" + c->game_id, "This feature does not support the selected stock ROM.");
        continue;
      }
      for (const std::string& req : f.requirements) {
        // "core/hud" splits into package "core" and feature "hud"; a package that is not selected
        // fails like a disabled feature.
        size_t slash = req.find('/');
        const ModCoreManifest* other = modcore_selected_package(req.substr(0, slash));
        const ModCoreFeature* of = other ? modcore_find_feature(*other, req.substr(slash + 1)) : nullptr;
        if (!of || !modcore_feature_enabled(*other, *of))
          issue(m, f, "requires:" + req, "Required feature is not enabled.");
      }
      for (const ModCoreResource& r : m.resources) {
        if (r.feature != f.id) continue;
        std::string problem = resource_problem(r, modcore_selected_resource_path(m, f.id, r));
        if (!problem.empty()) issue(m, f, "resource:" + r.id, problem);
      }
      for (const std::string& plugin : f.plugins) {
        auto reg = c->plugin_registry.find(plugin);
        if (reg == c->plugin_registry.end() || !reg->second.callback) {
          issue(m, f, "plugin:" + plugin, "The executable does not provide this trusted plugin.");
          continue;
        }
        PluginActivation a;
        a.plugin = plugin;
        a.package_id = m.id;
        a.feature_id = f.id;
        a.callback = reg->second.callback;
        for (const ModCoreOption& o : m.options)
          if (o.feature == f.id) a.options[o.id] = modcore_option_value_text(m, f.id, o);
        a.package_directory = m.directory;
        for (const ModCoreResource& r : m.resources)
          if (r.feature == f.id) a.resources[r.id] = modcore_selected_resource_path(m, f.id, r);
        // Plugins registered with the same exclusive_key compete for one claim: two with the key
        // "hud" both ask for "exclusive:hud". Without a key, a plugin competes only under its own
        // name.
        std::string key = reg->second.exclusive_key.empty() ? "plugin:" + plugin : "exclusive:" + reg->second.exclusive_key;
        auto held = claims.find(key);
        // The first claimant keeps the key, and both sides get an issue that names the other. With
        // claimants A, B and C the pairs are B with A and C with A, four issues in all.
        if (held != claims.end()) {
          const std::string msg = "Two enabled features claim the same plugin or exclusive resource.";
          res.issues.push_back(ModIssue{m.id, f.id, held->second.package_id, held->second.feature_id, key, msg});
          res.issues.push_back(ModIssue{held->second.package_id, held->second.feature_id, m.id, f.id, key, msg});
          res.ok = false;
          continue;
        }
        claims.emplace(key, std::move(a));
      }
    }
  }
  // Activations come out in the order of the claim keys, not of the catalog, so "exclusive:"
  // entries stand before "plugin:" entries.
  for (auto& [key, a] : claims) res.activations.push_back(std::move(a));
  return res;
}
