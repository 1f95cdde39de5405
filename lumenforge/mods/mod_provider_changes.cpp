// The provider's change slots: enabling packages and features, choosing versions,
// setting options and resource paths. Each leaves the state file to the commit and
// rebuilds the plan after a success.
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/mods/mod_feature_state.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_plan.h"
#include "lumenforge/mods/mod_provider.h"
#include "lumenforge/mods/mod_state_file.h"

namespace {
// Applies the launcher's edits to the selection held in memory. A slot looks up what it is to
// change, writes the new state and returns through changed(), which rebuilds the plan, clears the
// last error and reports 1. The write must come before changed(), or the plan would be built from
// the old selection. A failed lookup returns 0 with the selection unedited.
int changed() {
  mod_plan_refresh();
  mod_runtime().error.clear();
  return 1;
}
}  // namespace

int provider_enable(void*, const char* package_id, int enabled) {
  if (!package_id) return 0;
  return mod_guarded("provider_enable", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const ModPackage* p = mod_catalog_find_package(rt, package_id);
    if (!p) return 0;
    for (const ModFeature& f : p->features) {
      if (enabled) mod_feature_enable_cascade(rt, *p, f, 0);
      else {
        // The reference leads into the stored selection, so these assignments are the change
        // itself.
        FeatureSelection& s = mod_feature_selection(rt, *p, f.id);
        s.enabled = false;
        s.enabled_set = true;
      }
    }
    // Runs after the loop rather than inside it, so that requirements are judged by the package's
    // final state and not by a half-switched one.
    mod_feature_disable_unmet(rt);
    return changed();
  });
}

int provider_feature_enable(void*, const char* package_id, const char* feature_id, int enabled) {
  if (!package_id || !feature_id) return 0;
  return mod_guarded("provider_feature_enable", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const ModPackage* p = mod_catalog_find_package(rt, package_id);
    const ModFeature* f = p ? mod_package_find_feature(*p, feature_id) : nullptr;
    if (!f) return 0;
    if (enabled) mod_feature_enable_cascade(rt, *p, *f, 0);
    else mod_feature_set_off(rt, *p, *f);
    mod_feature_disable_unmet(rt);
    return changed();
  });
}

int provider_select(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  return mod_guarded("provider_select", 0, [&] {
    ModRuntime& rt = mod_runtime();
    // The version is checked first because indexing rt.current creates an entry for a package that
    // has none.
    if (!mod_catalog_version(rt, package_id, version)) {
      rt.error = "Unknown package version.";
      return 0;
    }
    rt.current[package_id].version = version;
    return changed();
  });
}

int provider_set_option(void*, const char*, const char*, const char*) {
  return mod_guarded("provider_set_option", 0, [&] {
    mod_runtime().error = "Package-level options are not used; edit the feature.";
    return 0;
  });
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_key,
                                const char* value) {
  if (!package_id || !feature_id || !option_key || !value) return 0;
  return mod_guarded("provider_feature_set_option", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const ModPackage* p = mod_catalog_find_package(rt, package_id);
    const ModFeature* f = p ? mod_package_find_feature(*p, feature_id) : nullptr;
    const ModOption* o = f ? mod_package_find_option(*p, feature_id, option_key) : nullptr;
    // Each lookup above yields null when the one before it failed, so this test covers an unknown
    // package, feature or option.
    if (!o) return 0;
    std::string error;
    // A refused value leaves the stored one and the plan as they were, and its reason becomes the
    // last error.
    if (!mod_option_check_value(*o, value, &error)) {
      rt.error = error;
      return 0;
    }
    mod_feature_selection(rt, *p, feature_id).values[option_key] = value;
    return changed();
  });
}

int provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path) {
  if (!package_id || !feature_id || !resource_id || !path) return 0;
  return mod_guarded("provider_feature_resource_set_path", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const ModPackage* p = mod_catalog_find_package(rt, package_id);
    const ModFeature* f = p ? mod_package_find_feature(*p, feature_id) : nullptr;
    const ModResource* r = f ? mod_package_find_resource(*p, feature_id, resource_id) : nullptr;
    if (!r) return 0;
    // A resource with a shared key keeps its path under that key, not under the feature, so
    // setting it through one resource replaces the path set through another with the same key.
    if (!r->shared_key.empty()) rt.shared_paths[r->shared_key] = path;
    else mod_feature_selection(rt, *p, feature_id).resources[resource_id] = path;
    return changed();
  });
}
