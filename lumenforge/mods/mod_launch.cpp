// Commit before play: ROM check, plan, state file, committed plan, MSU-1 pack and
// package variants; temporary selections and adopting a host's set.
#include "lumenforge/mods/mod_launch.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_feature_state.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_plan.h"
#include "lumenforge/mods/mod_provider.h"
#include "lumenforge/mods/mod_resources.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"
#include "lumenforge/variants/variant_registry.h"

namespace {
// Turns the current selection into what a launch uses. mod_launch_prepare checks the ROM, resolves
// the plan, saves the state, commits the plan, exports the MSU-1 pack and registers the package
// variants, and stops at the first step that fails, with the reason in rt.error and in the
// caller's text. The C functions work on the same ModRuntime: a temporary selection sets the
// current one aside until it ends, and adopting a host's set rewrites the selection through the
// provider calls and saves it.
bool fail(ModRuntime& rt, std::string* error, const std::string& text) {
  rt.error = text;
  mod_set_error(error, text);
  return false;
}

// The registry's description of one package variant, zero-filled, texts cut to
// their fields.
// A package's resources (first of each feature and id) and patches (last of each)
// as the variants name them.
struct VariantSources {
  std::unordered_map<std::string, const ModResource*> resources;
  std::unordered_map<std::string, const ModPatch*> patches;
  explicit VariantSources(const ModPackage& p) {
    // The zero byte keeps feature and id apart, so "ab" with "c" and "a" with "bc" are different
    // keys. The pointers lead into the package, which must outlive this object.
    for (const ModResource& r : p.resources) resources.emplace(r.feature + '\0' + r.id, &r);
    for (const ModPatch& x : p.patches) patches[x.feature + '\0' + x.id] = &x;
  }
};

VariantRecord variant_record(const ModPackage& p, const VariantSources& sources, const ModVariant& v) {
  VariantRecord s;
  // Fields without a source below stay zero, among them the two check flags when no digest could
  // be decoded.
  std::memset(&s, 0, sizeof s);
  mod_copy_text(s.id, sizeof s.id, v.id);
  mod_copy_text(s.display_name, sizeof s.display_name, v.display_name);
  mod_copy_text(s.module_id, sizeof s.module_id, v.module);
  mod_copy_text(s.save_key, sizeof s.save_key, v.save_namespace);
  mod_copy_text(s.profile_group, sizeof s.profile_group, v.selector_group);
  // Keeps the low 32 bits: -1 stays -1, while 4294967297 becomes 1.
  s.order = int32_t(uint32_t(uint64_t(v.selector_order)));
  s.probe_on = v.has_selector_wram ? 1 : 0;
  s.probe_offset = v.selector_wram_address;
  s.probe_value = v.selector_wram_value;
  mod_copy_text(s.package_id, sizeof s.package_id, p.id);
  mod_copy_text(s.feature_id, sizeof s.feature_id, v.feature);
  mod_copy_text(s.source_key, sizeof s.source_key, v.source_rom);
  if (!v.source_rom.empty()) {
    auto r = sources.resources.find(v.feature + '\0' + v.source_rom);
    if (r != sources.resources.end() && !r->second->sha256.empty() &&
        mod_hex_decode(r->second->sha256, s.source_digest, 32))
      s.check_source = 1;
  }
  if (!v.patch.empty()) {
    auto x = sources.patches.find(v.feature + '\0' + v.patch);
    if (x != sources.patches.end()) {
      mod_copy_text(s.patch_path, sizeof s.patch_path, (p.root / x->second->file).string());
      s.check_patched = mod_hex_decode(x->second->target_sha256, s.patched_digest, 32) ? 1 : 0;
    }
  }
  for (const ModBootPoke& poke : v.boot_pokes) {
    // The record has room for eight pokes; those after the eighth are dropped.
    if (s.boot_policy.count >= 8) break;
    s.boot_policy.pokes[s.boot_policy.count].address = poke.address;
    s.boot_policy.pokes[s.boot_policy.count].value = poke.value;
    s.boot_policy.count++;
  }
  s.boot_policy.entry_pc = v.boot_entry;
  return s;
}

int source_feature_enabled(void*, const char* package_id, const char* feature_id) {
  return snes_mod_runtime_feature_enabled_c(package_id, feature_id);
}
int source_resource_path(void*, const char* package_id, const char* feature_id, const char* key, char* buf,
                         size_t size) {
  // The runtime call takes an int, so a larger size is capped at the greatest int instead of being
  // narrowed to another value.
  return snes_mod_runtime_resource_path_c(package_id, feature_id, key, buf, int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
}
}  // namespace

void mod_register_package_variants(ModRuntime& rt) {
  // The registry asks back which features are enabled and where their resources are.
  static const VariantModSource source = {nullptr, source_feature_enabled, source_resource_path};
  // The registry gets the address of the source, which is static so that it stays valid after this
  // call.
  variant_set_mod_source(&source);
  // Dropping first keeps a second launch from adding the same variants twice. Variants of features
  // that are off are added too, since the registry can ask for the enabled state through the
  // source.
  variant_drop_package_variants();
  for (const auto& [id, versions] : rt.catalog) {
    const ModPackage* p = mod_catalog_find_package(rt, id);
    if (!p || p->variants.empty()) continue;
    const VariantSources sources(*p);
    for (const ModVariant& v : p->variants) {
      VariantRecord record = variant_record(*p, sources, v);
      variant_add_package_variant(&record);
    }
  }
}

bool mod_launch_prepare(const std::string& rom_path, std::string* error) {
  ModRuntime& rt = mod_runtime();
  // Without an initialized runtime there is nothing to prepare, so play goes on and the ROM is not
  // checked.
  if (!rt.initialized) return true;
  // An empty path skips the digest comparison, and a null path given to snes_mod_runtime_commit_c
  // arrives here as empty.
  if (!rom_path.empty()) {
    std::string digest, why;
    if (!mod_file_sha256_hex(rom_path, &digest, &why)) return fail(rt, error, why);
    if (digest != rt.rom_sha256) return fail(rt, error, "The selected ROM does not match this mod catalog target.");
  }
  rt.current_plan = mod_resolve_report(rt);
  if (!rt.current_plan.ok) return fail(rt, error, "Resolve the highlighted mod conflicts before Play.");
  std::string why;
  if (!mod_state_save(rt, &why)) return fail(rt, error, why);
  // Committed only after the state was saved. The steps below can still fail, and they then return
  // false with this plan and the saved state in place.
  rt.committed_plan = rt.current_plan;
  std::string pack;
  for (const auto& [id, versions] : rt.catalog) {
    const ModPackage* p = mod_catalog_find_package(rt, id);
    if (!p) continue;
    for (const ModFeature& f : p->features) {
      if (!mod_feature_enabled(rt, *p, f)) continue;
      for (const ModResource& r : p->resources) {
        if (r.feature != f.id || r.identity != "snes.msu1.pack") continue;
        std::string path = mod_resource_resolve_path(rt, *p, f, r), status;
        if (!mod_resource_check(r, path, &status)) return fail(rt, error, status);
        // The first pack with a path wins, in catalog order, but the packs of all enabled features
        // are checked, so a later bad one also stops the launch.
        if (!path.empty() && pack.empty()) pack = path;
      }
    }
  }
  // The variable belongs to the process and outlives a launch, so without a pack it has to be
  // removed, or the pack of an earlier launch would still be named.
  if (!pack.empty()) {
    if (::setenv("LUMENFORGE_MSU1", pack.c_str(), 1) != 0) return fail(rt, error, "cannot set MSU-1 resource environment");
  } else if (::unsetenv("LUMENFORGE_MSU1") != 0) {
    return fail(rt, error, "cannot clear MSU-1 resource environment");
  }
  // Only a prepare that succeeds registers the package variants again; one
  // that fails on the way keeps those of the last success.
  mod_register_package_variants(rt);
  rt.error.clear();
  return true;
}

extern "C" {

int snes_mod_runtime_commit_c(const char* rom_path) {
  return mod_guarded("snes_mod_runtime_commit_c", 0,
                     [&] { return mod_launch_prepare(rom_path ? rom_path : "", nullptr) ? 1 : 0; });
}

int snes_mod_runtime_begin_temporary_c(void) {
  return mod_guarded("snes_mod_runtime_begin_temporary_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return 0;
    // A second begin must not save again, because that would replace the user's own selection with
    // the temporary one.
    if (rt.temporary) return 1;
    rt.saved = rt.current;
    rt.temporary = true;
    return 1;
  });
}

void snes_mod_runtime_end_temporary_c(void) {
  mod_guarded_void("snes_mod_runtime_end_temporary_c", [&] {
    ModRuntime& rt = mod_runtime();
    if (!rt.temporary) return;
    // Resource choices made during the temporary selection are kept: they are copied into the
    // saved selection, with new entries where it had none. All other changes are discarded.
    for (const auto& [pkg_id, pkg] : rt.current)
      for (const auto& [feature_id, f] : pkg.features) rt.saved[pkg_id].features[feature_id].resources = f.resources;
    rt.current = std::move(rt.saved);
    rt.saved.clear();
    rt.temporary = false;
    // The committed plan described the temporary selection, so it is emptied, and the refresh
    // comes last to work from the restored one.
    rt.committed_plan = ModPlan{};
    rt.cosmetic_allow.clear();
    mod_plan_refresh();
  });
}

int snes_mod_runtime_adopt_set_c(const char* host_set, char* message, int message_size) {
  auto out = [&](const std::string& text) {
    if (message && message_size > 0) std::snprintf(message, size_t(message_size), "%s", text.c_str());
  };
  return mod_guarded("snes_mod_runtime_adopt_set_c", 0, [&] {
    // The comma runs out for its message and then yields the code that the lambda returns.
    if (!host_set) return out("no set supplied"), 3;
    ModRuntime& rt = mod_runtime();
    char check[96] = "";
    int code = snes_mod_runtime_check_set_c(host_set, check, int(sizeof check));
    if (code == 0) return out(""), 0;
    // Only code 3 goes on to change the selection. Code 0 ends with nothing to do, and other codes
    // go back to the caller with the text of the check. A failure further down also returns 3.
    if (code != 3) return out(check), code;
    mod_for_each_selected_package(rt, [&](const std::string&, const ModPackage& p) {
      for (const ModFeature& f : p.features)
        if (!mod_feature_exempt(rt, p, f)) provider_feature_enable(nullptr, p.id.c_str(), f.id.c_str(), 0);
      return true;
    });
    std::istringstream in(host_set);
    std::string raw;
    while (std::getline(in, raw)) {
      ModSetLine l;
      if (!mod_parse_set_line(raw, &l)) continue;
      // Chosen before the feature is enabled, because the enable call receives only ids and no
      // version. A version the catalog lacks leaves the selected one as it is.
      if (mod_catalog_version(rt, l.package_id, l.version)) rt.current[l.package_id].version = l.version;
      if (!provider_feature_enable(nullptr, l.package_id.c_str(), l.feature_id.c_str(), 1))
        return out("could not enable " + l.package_id + "/" + l.feature_id), 3;
      for (const auto& [key, value] : l.options) {
        // Options marked as local keep this player's value even when the host sends another.
        if (rt.network_local.count(l.package_id + "/" + l.feature_id + "/" + key)) continue;
        if (!provider_feature_set_option(nullptr, l.package_id.c_str(), l.feature_id.c_str(), key.c_str(),
                                         value.c_str()))
          return out("could not set " + key + "=" + value), 3;
      }
    }
    if (!mod_state_save(rt, &rt.error)) return out(rt.error.empty() ? "could not save the adopted settings" : rt.error), 3;
    out("");
    return 0;
  });
}

}  // extern "C"
