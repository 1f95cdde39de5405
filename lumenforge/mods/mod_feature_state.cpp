// Feature state: defaults, the coverage-capture link, enabling with requirements
// and plugin conflicts, and turning off what lost a requirement.
#include "lumenforge/mods/mod_feature_state.h"

#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_state_file.h"

// Reads and changes which features are on, through the record that mod_feature_selection returns.
// A feature that was never set takes its manifest default when it is read. Enabling one turns off
// others that share a plugin and then turns on its requirements. Turning one off leaves its
// dependents alone, so mod_feature_disable_unmet has to run for those. For the built-in package
// the stored flag is handed to coverage capture and the answer comes from capture, so the two can
// differ.
bool mod_feature_enabled(ModRuntime& rt, const ModPackage& package, const ModFeature& feature) {
  FeatureSelection& f = mod_feature_selection(rt, package, feature.id);
  if (!f.enabled_set) f.enabled = feature.default_enabled;
  if (!package.builtin) return f.enabled;
  tier2_set_mod_enabled(f.enabled);
  return tier2_capture_enabled();
}

std::string mod_option_effective_value(ModRuntime& rt, const ModPackage& package, const ModFeature& feature,
                                       const ModOption& option) {
  FeatureSelection& f = mod_feature_selection(rt, package, feature.id);
  auto it = f.values.find(option.id);
  return it == f.values.end() ? option.default_ : it->second;
}

std::pair<const ModPackage*, const ModFeature*> mod_requirement_resolve(const ModRuntime& rt,
                                                                        const std::string& reference) {
  size_t slash = reference.find('/');
  // Without a slash substr(0, npos) takes the whole text, so "hud" means feature hud of package
  // hud. The results are both null or both set, which lets callers test only the first.
  std::string pkg_id = reference.substr(0, slash);
  std::string feature_id = slash == std::string::npos ? reference : reference.substr(slash + 1);
  const ModPackage* pkg = mod_catalog_find_package(rt, pkg_id);
  const ModFeature* f = pkg ? mod_package_find_feature(*pkg, feature_id) : nullptr;
  return f ? std::make_pair(pkg, f) : std::make_pair(nullptr, nullptr);
}

void mod_feature_set_off(ModRuntime& rt, const ModPackage& package, const ModFeature& feature) {
  FeatureSelection& f = mod_feature_selection(rt, package, feature.id);
  f.enabled = false;
  // Marks the choice as made; otherwise the next read would put the default back.
  f.enabled_set = true;
  if (package.builtin) tier2_set_mod_enabled(false);
}

void mod_feature_enable_cascade(ModRuntime& rt, const ModPackage& package, const ModFeature& feature, int depth) {
  FeatureSelection& sel = mod_feature_selection(rt, package, feature.id);
  // Set before the requirements are followed, so that a cycle ends: when A and B require each
  // other, B finds A already on.
  sel.enabled = true;
  sel.enabled_set = true;
  if (package.builtin) tier2_set_mod_enabled(true);
  for (const auto& [id, versions] : rt.catalog) {
    const ModPackage* other = mod_catalog_find_package(rt, id);
    if (!other) continue;
    for (const ModFeature& f : other->features) {
      if (other == &package && &f == &feature) continue;
      bool shares = false;
      for (const std::string& p : f.plugins)
        for (const std::string& q : feature.plugins) shares = shares || p == q;
      if (shares && mod_feature_enabled(rt, *other, f)) mod_feature_set_off(rt, *other, f);
    }
  }
  // A feature at depth 17 is itself enabled, but its requirements are no longer followed.
  if (depth > 16) return;
  for (const std::string& ref : feature.requires_) {
    auto [rp, rf] = mod_requirement_resolve(rt, ref);
    if (rp && !mod_feature_enabled(rt, *rp, *rf)) mod_feature_enable_cascade(rt, *rp, *rf, depth + 1);
  }
}

void mod_feature_disable_unmet(ModRuntime& rt) {
  // One pass is not enough: if A needs B, B needs C and C is off, a pass that visits A first turns
  // off only B, and the next one turns off A. A reference that resolves to nothing does not count
  // as unmet.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [id, versions] : rt.catalog) {
      const ModPackage* pkg = mod_catalog_find_package(rt, id);
      if (!pkg) continue;
      for (const ModFeature& f : pkg->features) {
        if (!mod_feature_enabled(rt, *pkg, f)) continue;
        for (const std::string& ref : f.requires_) {
          auto [rp, rf] = mod_requirement_resolve(rt, ref);
          if (rp && !mod_feature_enabled(rt, *rp, *rf)) {
            mod_feature_set_off(rt, *pkg, f);
            changed = true;
            break;
          }
        }
      }
    }
  }
}
