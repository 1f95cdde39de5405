// The plain interface's queries over features: enabled state, option values,
// network-local options, missing files and resource paths.
#include "lumenforge/mods/mod_feature_state.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_resources.h"
#include "lumenforge/mods/mod_text.h"

namespace {
// A set feature implies a set package, so callers test the feature alone. Both point into
// rt.catalog and hold only until the next scan.
struct FeatureRef {
  const ModPackage* package = nullptr;
  const ModFeature* feature = nullptr;
};

// Searches the version mod_catalog_find_package picks, so a feature found only in another
// installed version is not seen.
FeatureRef find_feature(const ModRuntime& rt, const char* package_id, const char* feature_id) {
  FeatureRef ref;
  ref.package = mod_catalog_find_package(rt, package_id);
  ref.feature = ref.package ? mod_package_find_feature(*ref.package, feature_id) : nullptr;
  return ref;
}
}  // namespace

extern "C" {

int snes_mod_runtime_feature_enabled_c(const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  return mod_guarded("snes_mod_runtime_feature_enabled_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return 0;
    FeatureRef f = find_feature(rt, package_id, feature_id);
    return f.feature && mod_feature_enabled(rt, *f.package, *f.feature) ? 1 : 0;
  });
}

// The buffer is written only when the option is found; on the early 0 returns it keeps its old
// content, unlike the two text queries below, which empty it first.
int snes_mod_runtime_feature_option_value_c(const char* package_id, const char* feature_id, const char* option_key,
                                            char* buffer, size_t size) {
  if (!package_id || !feature_id || !option_key || !buffer || !size) return 0;
  return mod_guarded("snes_mod_runtime_feature_option_value_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return 0;
    FeatureRef f = find_feature(rt, package_id, feature_id);
    const ModOption* o = f.feature ? mod_package_find_option(*f.package, feature_id, option_key) : nullptr;
    if (!o) return 0;
    mod_copy_text_out(buffer, size, mod_option_effective_value(rt, *f.package, *f.feature, *o));
    return 1;
  });
}

// Stores the option under "package/feature/option" once the catalog confirms that it exists. The
// mark lives in the runtime, so the reset in mod_state_load drops it and it has to be made again
// after each open.
int snes_mod_runtime_network_local_option_c(const char* package_id, const char* feature_id, const char* option_key) {
  if (!package_id || !feature_id || !option_key) return 0;
  return mod_guarded("snes_mod_runtime_network_local_option_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const ModPackage* p = mod_catalog_find_package(rt, package_id);
    if (!p || !mod_package_find_option(*p, feature_id, option_key)) return 0;
    rt.network_local.insert(std::string(package_id) + "/" + feature_id + "/" + option_key);
    return 1;
  });
}

// Returns how many features lack a required file, enabled or not, and lists their ids with commas
// as far as the buffer allows. The count is complete even when the list is not, and works with no
// buffer at all. An unknown package also gives 0.
int snes_mod_runtime_missing_files_c(const char* package_id, char* buffer, size_t size) {
  bool usable = buffer && size;
  if (usable) buffer[0] = 0;
  if (!package_id) return 0;
  return mod_guarded("snes_mod_runtime_missing_files_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const ModPackage* p = mod_catalog_find_package(rt, package_id);
    if (!p) return 0;
    int count = 0;
    std::string list;
    for (const ModFeature& f : p->features) {
      bool missing = false;
      for (const ModResource& r : p->resources) {
        if (r.feature != f.id || !r.required) continue;
        // One failing required resource settles the feature, so it is counted once however many
        // files it lacks.
        if (!mod_resource_check(r, mod_resource_resolve_path(rt, *p, f, r), nullptr)) {
          missing = true;
          break;
        }
      }
      if (!missing) continue;
      count++;
      std::string next = list.empty() ? f.id : list + "," + f.id;
      // The extra 1 is the terminator. An id that does not fit is left out whole, and a later
      // shorter one may still go in: with size 8 and ids abcd, efghij and xy, the list becomes
      // "abcd,xy" (7 characters plus the terminator) and the count is 3.
      if (usable && next.size() + 1 <= size) {
        list = next;
        mod_copy_text_whole(buffer, size, list);
      }
    }
    return count;
  });
}

// Size is signed here, so zero and negative values are turned away before the cast to size_t could
// make them huge.
int snes_mod_runtime_resource_path_c(const char* package_id, const char* feature_id, const char* resource_id,
                                     char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!package_id || !feature_id || !resource_id || !buffer || size <= 0) return 0;
  return mod_guarded("snes_mod_runtime_resource_path_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return 0;
    FeatureRef f = find_feature(rt, package_id, feature_id);
    const ModResource* r = f.feature ? mod_package_find_resource(*f.package, feature_id, resource_id) : nullptr;
    if (!r) return 0;
    std::string path = mod_resource_resolve_path(rt, *f.package, *f.feature, *r);
    // Success needs both a resolved path and a copy that reports success, so a caller may use the
    // buffer as a path only after a 1.
    return !path.empty() && mod_copy_text_whole(buffer, size_t(size), path) ? 1 : 0;
  });
}

}  // extern "C"
