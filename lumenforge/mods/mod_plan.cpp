// Plan resolution, the presentation-only audit, the cosmetic allowlist, the
// effective set and its comparison with a host's, the plan rows and listings.
#include "lumenforge/mods/mod_plan.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <strings.h>

#include <unordered_map>
#include <vector>

#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_feature_state.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_resources.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"

namespace fs = std::filesystem;

namespace {
// Recording an issue also fails the plan, so ok and the issue list cannot disagree. rel_pkg and
// rel_feature name the other feature involved and stay empty when there is none.
void add_issue(ModPlan& plan, const ModPackage& p, const ModFeature& f, const std::string& code,
               const std::string& message, const std::string& rel_pkg = "", const std::string& rel_feature = "") {
  plan.ok = false;
  plan.issues.push_back({p.id, f.id, rel_pkg, rel_feature, code, message});
}

// What one resolution looks up for every enabled feature. A small package is
// looked up by scanning its lists (cheaper than building maps for a handful of
// records); a large one through maps made on its first use, so the resolution
// stays linear in what the manifests declare.
struct PackageMaps {
  std::unordered_map<std::string, const ModFeature*> features;                 // first of each id
  std::unordered_map<std::string, const ModOption*> options;                   // feature '\0' id, first
  std::unordered_map<std::string, std::vector<const ModResource*>> resources;  // by feature, manifest order

  // The maps hold pointers into the package's own lists, so they are valid only while those lists
  // stay unchanged. emplace ignores a repeated key, which is what keeps the first record of an id.
  explicit PackageMaps(const ModPackage& p) {
    for (const ModFeature& f : p.features) features.emplace(f.id, &f);
    // The zero byte keeps joined keys apart: feature "ab" with option "c" and feature "a" with
    // option "bc" would otherwise both become "abc".
    for (const ModOption& o : p.options) options.emplace(o.feature + '\0' + o.id, &o);
    for (const ModResource& r : p.resources) resources[r.feature].push_back(&r);
  }
};

// Made afresh for each resolution and keyed by package address, so it must not outlive a change to
// the catalog.
struct ResolveIndex {
  static constexpr size_t kScanLimit = 32;
  std::unordered_map<const ModPackage*, PackageMaps> large;  // only packages beyond the scan limit

  // The maps of a large package, or null for a small one.
  const PackageMaps* maps(const ModPackage& p) {
    // One long list is enough to switch the whole package to maps: 33 options with 2 features is
    // large, 32 of each kind is still small.
    if (p.features.size() <= kScanLimit && p.options.size() <= kScanLimit && p.resources.size() <= kScanLimit)
      return nullptr;
    auto it = large.find(&p);
    // Elements of an unordered_map keep their address when it grows, so a returned pointer stays
    // good while maps for further packages are added.
    if (it == large.end()) it = large.emplace(&p, PackageMaps(p)).first;
    return &it->second;
  }
  const ModFeature* feature(const ModPackage& p, const std::string& id) {
    const PackageMaps* m = maps(p);
    if (!m) return mod_package_find_feature(p, id);
    auto it = m->features.find(id);
    return it == m->features.end() ? nullptr : it->second;
  }
  const ModOption* option(const ModPackage& p, const std::string& feature, const std::string& id) {
    const PackageMaps* m = maps(p);
    if (!m) return mod_package_find_option(p, feature, id);
    auto it = m->options.find(feature + '\0' + id);
    return it == m->options.end() ? nullptr : it->second;
  }
  // The resources of one feature, in manifest order.
  template <typename Fn>
  void each_resource(const ModPackage& p, const std::string& feature, Fn fn) {
    const PackageMaps* m = maps(p);
    if (!m) {
      for (const ModResource& r : p.resources)
        if (r.feature == feature) fn(&r);
      return;
    }
    auto it = m->resources.find(feature);
    if (it != m->resources.end())
      for (const ModResource* r : it->second) fn(r);
  }

  // The package (effective version) and feature a requirement names, or none; a
  // reference without "/" names a package and a feature of the same id.
  std::pair<const ModPackage*, const ModFeature*> requirement(const ModRuntime& rt, const std::string& reference) {
    // "core/fast" gives package "core" and feature "fast". "core" has no slash, so substr takes
    // the whole string as the package id and the same text serves as the feature id.
    size_t slash = reference.find('/');
    const ModPackage* pkg = mod_catalog_find_package(rt, reference.substr(0, slash));
    if (!pkg) return {nullptr, nullptr};
    const ModFeature* f = feature(*pkg, slash == std::string::npos ? reference : reference.substr(slash + 1));
    // Either both pointers are set or neither is, so check_feature can test the package alone.
    return f ? std::make_pair(pkg, f) : std::make_pair(nullptr, nullptr);
  }
};

// One target must match in both game id and ROM hash. A package without targets matches no ROM.
bool package_targets_rom(const ModRuntime& rt, const ModPackage& p) {
  for (const ModTarget& t : p.targets)
    if (t.game_id == rt.game_id && t.rom_sha256 == rt.rom_sha256) return true;
  return false;
}

// Gathers each problem it finds instead of stopping at the first. Only a wrong ROM ends the check
// early, and such a feature then claims no plugins either. The claims map is shared by all
// features of one resolution, which is how a conflict across packages comes to light.
void check_feature(ModRuntime& rt, ModPlan& plan, std::map<std::string, PluginClaim>& claims, ResolveIndex& index,
                   const ModPackage& p, bool target_ok, const ModFeature& f) {
  if (!target_ok) {
    add_issue(plan, p, f, "target:" + rt.game_id, "This feature does not support the selected stock ROM.");
    return;
  }
  for (const std::string& ref : f.requires_) {
    auto [rp, rf] = index.requirement(rt, ref);
    // A missing package and a missing feature inside an installed package both end up here.
    if (!rp) add_issue(plan, p, f, "requires:" + ref, "Requires " + ref + ", which is not installed.");
    else if (!mod_feature_enabled(rt, *rp, *rf))
      add_issue(plan, p, f, "requires:" + ref,
                "Requires " + mod_feature_display_name(*rp, *rf) + ", which is turned off.", rp->id, rf->id);
  }
  // Maps an effective value to the first option that uses it. With left=A, right=B and jump=A, the
  // third option finds A taken and the issue is filed under jump, naming the labels of left and
  // jump.
  std::map<std::string, const ModOption*> seen;
  for (const std::string& id : f.distinct_options) {
    const ModOption* o = index.option(p, f.id, id);
    if (!o) continue;
    std::string value = mod_option_effective_value(rt, p, f, *o);
    auto it = seen.find(value);
    if (it != seen.end())
      add_issue(plan, p, f, "distinct-options:" + o->id,
                it->second->label + " and " + o->label +
                    " use the same choice. Select a different position or assignment.");
    else
      seen[value] = o;
  }
  index.each_resource(p, f.id, [&](const ModResource* r) {
    // A missing optional resource does not block the plan.
    if (!r->required) return;
    std::string status;
    if (!mod_resource_check(*r, mod_resource_resolve_path(rt, p, f, *r), &status))
      add_issue(plan, p, f, "resource:" + r->id, status);
  });
  for (const std::string& plugin : f.plugins) {
    const ModPluginEntry* e = mod_plugin_lookup(plugin);
    if (!e || !e->callback) add_issue(plan, p, f, "plugin:" + plugin, "The executable does not provide this trusted plugin.");
    auto it = claims.find(plugin);
    if (it != claims.end()) {
      const PluginClaim first = it->second;
      // The conflict is recorded twice with the two sides swapped, so each feature carries an
      // issue that points at the other. The first claimant keeps the claim, so a third feature is
      // paired with the first, not with the second.
      add_issue(plan, p, f, "plugin:" + plugin, "Two enabled features claim the same trusted plugin.", first.package_id,
                first.feature_id);
      plan.ok = false;
      plan.issues.push_back({first.package_id, first.feature_id, p.id, f.id, "plugin:" + plugin,
                             "Two enabled features claim the same trusted plugin."});
    } else {
      // A plugin the executable lacks is still claimed (without a callback), so a
      // second feature naming it is told that two features claim it.
      claims[plugin] = {plugin, p.id, f.id, e ? e->callback : nullptr};
    }
  }
}

// The enabled test comes first, so a disabled feature does not set off the exemption check, which
// may walk the package's directory and print refusals.
bool enabled_not_exempt(ModRuntime& rt, const ModPackage& p, const ModFeature& f) {
  return mod_feature_enabled(rt, p, f) && !mod_feature_exempt(rt, p, f);
}

// Returns the full text length without the terminator, even when the copy is cut. "abcde" into a
// buffer of 4 stores "abc" and returns 5, so a result of size or more means truncation. A null
// buffer only asks for the length.
int copy_result(char* buffer, int size, const std::string& text) {
  if (buffer && size > 0) std::snprintf(buffer, size_t(size), "%s", text.c_str());
  return int(text.size());
}
}  // namespace

// Builds the plan without touching rt.current_plan; mod_plan_refresh is what stores it. Only the
// version of each package that mod_catalog_find_package selects is looked at.
ModPlan mod_resolve_report(ModRuntime& rt) {
  ModPlan plan;
  std::map<std::string, PluginClaim> claims;
  ResolveIndex index;
  for (const auto& [id, versions] : rt.catalog) {
    const ModPackage* p = mod_catalog_find_package(rt, id);
    if (!p) continue;
    int target_ok = -1;  // asked once, at the package's first enabled feature
    for (const ModFeature& f : p->features) {
      if (!mod_feature_enabled(rt, *p, f)) continue;
      if (target_ok < 0) target_ok = package_targets_rom(rt, *p);
      check_feature(rt, plan, claims, index, *p, target_ok != 0, f);
    }
  }
  // The map is ordered by key, so the claims come out sorted by plugin name whatever order the
  // features were visited in.
  for (auto& [id, claim] : claims) plan.claims.push_back(claim);
  return plan;
}

void mod_plan_refresh() {
  ModRuntime& rt = mod_runtime();
  rt.current_plan = mod_resolve_report(rt);
}

// Walks the tree with an explicit stack and stops at the first regular file not named
// manifest.toml. The answer is kept per id@version, so later changes on disk go unnoticed while
// that cache entry exists.
bool mod_package_manifest_only(ModRuntime& rt, const ModPackage& p) {
  std::string key = p.id + "@" + p.version;
  auto it = rt.manifest_only_cache.find(key);
  if (it != rt.manifest_only_cache.end()) return it->second;
  bool result = true;
  std::vector<fs::path> stack{p.root};
  while (result && !stack.empty()) {
    fs::path dir = stack.back();
    stack.pop_back();
    std::error_code ec;
    std::vector<fs::path> entries = mod_list_directory(dir, &ec);
    // A directory that cannot be listed counts against the package, since its contents are
    // unknown.
    if (ec) result = false;
    for (const fs::path& e : entries) {
      if (!result) break;
      std::error_code sec;
      // status follows links, so a link to a file is judged as a file, under the link's own name.
      fs::file_status st = fs::status(e, sec);
      if (sec) {
        // An entry that does not exist (a dangling link, its target's path
        // missing or running through a file) is passed over.
        if (st.type() != fs::file_type::not_found) result = false;
        continue;
      }
      if (fs::is_regular_file(st)) {
        if (e.filename() != "manifest.toml") result = false;
      } else if (fs::is_directory(st)) {
        std::error_code lec;
        // Links to directories are not entered, so a link back to a parent cannot make the walk
        // endless.
        if (!fs::is_symlink(fs::symlink_status(e, lec))) stack.push_back(e);
      }
    }
  }
  rt.manifest_only_cache[key] = result;
  return result;
}

// The manifest's claim stands only if each plugin has a callback classed as presentation and the
// package holds nothing but its manifest. Plugins are checked first because the file test may have
// to walk the disk. A refusal is printed on each call, not once.
bool mod_presentation_claim_accepted(ModRuntime& rt, const ModPackage& p, const ModFeature& f) {
  if (!f.presentation_only) return false;
  for (const std::string& plugin : f.plugins) {
    const ModPluginEntry* e = mod_plugin_lookup(plugin);
    if (!e || !e->callback || !e->presentation) {
      std::fprintf(stderr,
                   "mods: %s/%s claims presentation_only, but this build does not classify plugin '%s' as presentation "
                   "-- the claim is refused and the feature is treated as simulation-affecting\n",
                   p.id.c_str(), f.id.c_str(), plugin.c_str());
      return false;
    }
  }
  if (mod_package_manifest_only(rt, p)) return true;
  std::fprintf(stderr, "mods: %s claims presentation_only but ships files beyond its manifest -- the claim is refused\n",
               p.id.c_str());
  return false;
}

bool mod_cosmetic_allowed(ModRuntime& rt, const ModPackage& p) {
  if (rt.cosmetic_allow.empty() || p.id.empty() || p.version.empty()) return false;
  std::string key = p.id + "@" + p.version;
  std::string list = rt.cosmetic_allow;
  size_t at = 0;
  for (;;) {
    size_t semi = list.find(';', at);
    std::string piece = mod_text_trim(list.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
    // Empty pieces are skipped, so a doubled or trailing semicolon does no harm.
    if (!piece.empty()) {
      size_t hash = piece.find('#');
      std::string entry = mod_text_trim(piece.substr(0, hash));
      std::string digest = hash == std::string::npos ? std::string() : mod_text_trim(piece.substr(hash + 1));
      if (entry == key) {
        if (digest.empty()) return true;
        std::string actual;
        // An entry that asks for a digest is refused when none can be computed.
        if (!mod_package_digest(rt, p.id, p.version, &actual)) return false;
        // Hex case is ignored, but the lengths must agree first, so a shortened digest does not
        // match. After a mismatch the scan goes on, and a later entry for the same version may
        // still match.
        if (actual.size() == digest.size() && strncasecmp(actual.c_str(), digest.c_str(), digest.size()) == 0)
          return true;
      }
    }
    if (semi == std::string::npos) return false;
    at = semi + 1;
  }
}

// Builtin packages are exempt outright. Others need both the accepted claim and the user's
// allowlist; neither is enough alone.
bool mod_feature_exempt(ModRuntime& rt, const ModPackage& p, const ModFeature& f) {
  if (p.builtin) return true;
  return mod_presentation_claim_accepted(rt, p, f) && mod_cosmetic_allowed(rt, p);
}

std::string mod_effective_set_text(ModRuntime& rt) {
  std::string text;
  if (rt.initialized)
    mod_for_each_selected_package(rt, [&](const std::string& id, const ModPackage& p) {
      for (const ModFeature& f : p.features) {
        if (!enabled_not_exempt(rt, p, f)) continue;
        // A sorted map, so the options come out by id and not in manifest order.
        std::map<std::string, std::string> values;
        for (const ModOption& o : p.options)
          if (o.feature == f.id && !rt.network_local.count(p.id + "/" + f.id + "/" + o.id))
            values[o.id] = mod_option_effective_value(rt, p, f, o);
        text += p.id + "@" + rt.current[id].version + "/" + f.id;
        for (const auto& [k, v] : values) text += " " + k + "=" + v;
        text += "\n";
      }
      return true;
    });
  return text.empty() ? "(none)\n" : text;
}

void mod_for_each_selected_package(ModRuntime& rt,
                                   const std::function<bool(const std::string& id, const ModPackage& package)>& fn) {
  // The ids are copied first, so a callback that changes rt.current does not disturb the loop. A
  // selection whose package is not found is skipped, and a callback that returns false ends the
  // walk.
  std::vector<std::string> ids;
  for (const auto& [id, sel] : rt.current) ids.push_back(id);
  for (const std::string& id : ids) {
    const ModPackage* p = mod_catalog_find_package(rt, id);
    if (p && !fn(id, *p)) return;
  }
}

bool mod_parse_set_line(const std::string& line, ModSetLine* out) {
  if (line.empty() || line == "(none)") return false;
  size_t at = line.find('@');
  if (at == std::string::npos) return false;
  size_t slash = line.find('/', at + 1);
  if (slash == std::string::npos) return false;
  out->package_id = line.substr(0, at);
  out->version = line.substr(at + 1, slash - at - 1);
  std::string rest = line.substr(slash + 1);
  size_t blank = rest.find(' ');
  out->feature_id = rest.substr(0, blank);
  out->options.clear();
  std::istringstream tokens(blank == std::string::npos ? std::string() : rest.substr(blank + 1));
  std::string tok;
  while (tokens >> tok) {
    // Splits at the first equals sign, so a value may contain further ones. A token without any is
    // dropped.
    size_t eq = tok.find('=');
    if (eq != std::string::npos) out->options.emplace_back(tok.substr(0, eq), tok.substr(eq + 1));
  }
  return true;
}

// Returns 0 for equal sets, 1 for a missing package, 2 for a missing version, 3 for any other
// difference or a null set, and 4 when the local text is too long. Each return sets the message
// first, through the comma operator.
int mod_check_set(ModRuntime& rt, const char* host_set, std::string* message) {
  if (!host_set) return *message = "no set supplied", 3;
  std::string local = mod_effective_set_text(rt);
  if (local.size() > 4095) return *message = "local mod set too large to compare", 4;
  if (local == host_set) return message->clear(), 0;
  // The sets differ by now; the loop only looks for the first host entry that cannot be met here.
  // It asks the catalog and not the current selection, so an installed but unselected version
  // passes.
  std::istringstream in(host_set);
  std::string raw;
  while (std::getline(in, raw)) {
    ModSetLine l;
    if (!mod_parse_set_line(raw, &l)) continue;
    auto it = rt.catalog.find(l.package_id);
    if (it == rt.catalog.end() || it->second.empty()) return *message = "missing mod: " + l.package_id, 1;
    auto v = it->second.find(l.version);
    if (v == it->second.end()) return *message = l.package_id + " needs version " + l.version, 2;
    const ModPackage& p = v->second;
    if (!mod_package_find_feature(p, l.feature_id)) return *message = l.package_id + " has no feature " + l.feature_id, 3;
    for (const auto& [key, value] : l.options) {
      const ModOption* o = mod_package_find_option(p, l.feature_id, key);
      if (!o) return *message = l.package_id + " has no option " + key, 3;
      if (!mod_option_check_value(*o, value, nullptr)) return *message = key + "=" + value + " not available here", 3;
    }
  }
  *message = "your selection differs; match the host's";
  return 3;
}

extern "C" {

int snes_mod_runtime_effective_set_c(char* buffer, int size) {
  return mod_guarded("snes_mod_runtime_effective_set_c", 0,
                     [&] { return copy_result(buffer, size, mod_effective_set_text(mod_runtime())); });
}

// Returns the code from mod_check_set, not a text length, so a message cut to fit goes unreported.
int snes_mod_runtime_check_set_c(const char* host_set, char* message, int message_size) {
  return mod_guarded("snes_mod_runtime_check_set_c", 0, [&] {
    std::string text;
    int code = mod_check_set(mod_runtime(), host_set, &text);
    copy_result(message, message_size, text);
    return code;
  });
}

int snes_mod_runtime_plan_rows_c(ModPlanRow* rows, int max_rows) {
  if (!rows || max_rows <= 0) return 0;
  // Out of memory the rows written so far stay, and the result is 0.
  int n = 0;
  return mod_guarded("snes_mod_runtime_plan_rows_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return 0;
    mod_for_each_selected_package(rt, [&](const std::string& id, const ModPackage& p) {
      // Returning false ends the walk once the caller's array is full.
      if (n >= max_rows) return false;
      std::string list;
      for (const ModFeature& f : p.features)
        if (enabled_not_exempt(rt, p, f)) list += (list.empty() ? "" : ",") + f.id;
      // A package with no enabled, non-exempt feature gets no row.
      if (list.empty()) return true;
      ModPlanRow row;
      std::memset(&row, 0, sizeof row);
      // The id and version identify the package, so a row in which either does not fit is left
      // out. The name's result is ignored, so a long name does not cost the row.
      if (!mod_copy_text_whole(row.package_id, sizeof row.package_id, id) ||
          !mod_copy_text_whole(row.version, sizeof row.version, rt.current[id].version))
        return true;
      mod_copy_text_whole(row.name, sizeof row.name, p.name.empty() ? id : p.name);
      mod_copy_text(row.features, sizeof row.features, list);
      rows[n++] = row;
      return true;
    });
    return n;
  });
}

// Lists features that only lack the allowlist entry: enabled, with an accepted claim, but not
// approved. Unless their package is builtin, they still count in the effective set.
int snes_mod_runtime_unapproved_cosmetics_c(char* buffer, int size) {
  return mod_guarded("snes_mod_runtime_unapproved_cosmetics_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    std::string text;
    if (rt.initialized) {
      mod_for_each_selected_package(rt, [&](const std::string& id, const ModPackage& p) {
        for (const ModFeature& f : p.features)
          if (mod_feature_enabled(rt, p, f) && mod_presentation_claim_accepted(rt, p, f) && !mod_cosmetic_allowed(rt, p))
            text += p.id + "@" + rt.current[id].version + "/" + f.id + "\n";
        return true;
      });
    }
    return copy_result(buffer, size, text);
  });
}

int snes_mod_runtime_exempted_packages_c(char* buffer, int size) {
  return mod_guarded("snes_mod_runtime_exempted_packages_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    std::string text;
    if (rt.initialized) {
      mod_for_each_selected_package(rt, [&](const std::string&, const ModPackage& p) {
        bool any = false;
        // The or stops evaluating after the first exempt feature, so one is enough to list the
        // package.
        for (const ModFeature& f : p.features) any = any || (mod_feature_enabled(rt, p, f) && mod_feature_exempt(rt, p, f));
        if (!any) return true;
        std::string digest;
        if (!mod_package_digest(rt, p.id, p.version, &digest)) digest.clear();
        // The line has the id@version#digest form that mod_cosmetic_allowed reads.
        text += p.id + "@" + p.version + "#" + digest + "\n";
        return true;
      });
    }
    return copy_result(buffer, size, text);
  });
}

}  // extern "C"
