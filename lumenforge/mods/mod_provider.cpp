// The runtime's Mods provider table: package, version, feature, option, issue and
// resource rows read from the catalog, the selection and the current plan.
#include "lumenforge/mods/mod_provider.h"

#include <cstring>

#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/mod_provider_records.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_feature_state.h"
#include "lumenforge/mods/mod_launch.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_plan.h"
#include "lumenforge/mods/mod_resources.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"

namespace {
// Answers the launcher's read calls by filling fixed-size records straight from the catalog, the
// selection and the current plan. Rows are not cached: a count and a get each rebuild the same
// list, so an index holds only while the catalog and the version choices stay unchanged. A getter
// returns 1 with a filled record and 0 for bad arguments, unknown ids or an index past the end.
// The slot bodies run inside mod_guarded, which is given the slot's name and a fallback of 0. The
// table at the end joins these readers with the change slots, and the extern functions hand it
// out.
struct FeatureEntry {
  const ModPackage* package;
  const ModFeature* feature;
};

// A built-in package gets a package row only while its coverage mod is exposed or capture is
// enabled. Feature rows do not pass through this test.
bool listed(const ModPackage& p) { return !p.builtin || tier2_coverage_mod_exposed() || tier2_capture_enabled(); }

// Gives one row per catalog id, not per version, using the version mod_catalog_find_package picks;
// an id for which it finds none is skipped. The pointers are borrowed, so the list is meant to
// live no longer than the call that builds it.
std::vector<const ModPackage*> package_list(const ModRuntime& rt) {
  std::vector<const ModPackage*> out;
  for (const auto& [id, versions] : rt.catalog) {
    const ModPackage* p = mod_catalog_find_package(rt, id);
    if (p && listed(*p)) out.push_back(p);
  }
  return out;
}

// Flattens the features of the picked versions into one index. With two packages of 2 and 3
// features, rows 0 and 1 belong to the first and rows 2 to 4 to the second, so index 3 is the
// second package's second feature.
std::vector<FeatureEntry> feature_list(const ModRuntime& rt) {
  std::vector<FeatureEntry> out;
  for (const auto& [id, versions] : rt.catalog) {
    const ModPackage* p = mod_catalog_find_package(rt, id);
    if (!p) continue;
    for (const ModFeature& f : p->features) out.push_back({p, &f});
  }
  return out;
}

// A null feature_id matches any issue of the package, including those of its features. Only the
// issue's own ids count: a package that appears merely as the related one is not matched.
bool plan_names(const ModRuntime& rt, const std::string& package_id, const std::string* feature_id) {
  for (const PlanIssue& i : rt.current_plan.issues)
    if (i.package_id == package_id && (!feature_id || i.feature_id == *feature_id)) return true;
  return false;
}

int feature_option_count(const ModPackage& p, const std::string& feature_id) {
  int n = 0;
  // The comparison yields 0 or 1, so adding it counts the options that belong to the feature.
  for (const ModOption& o : p.options) n += o.feature == feature_id;
  return n;
}

// Writes *pkg on every path, null included, so callers may pass an uninitialised pointer. A
// non-null result implies that *pkg is non-null too, which is why callers test only the feature.
const ModFeature* find(const ModRuntime& rt, const char* package_id, const char* feature_id, const ModPackage** pkg) {
  *pkg = mod_catalog_find_package(rt, package_id);
  return *pkg ? mod_package_find_feature(**pkg, feature_id) : nullptr;
}

std::vector<const ModResource*> feature_resources(const ModPackage& p, const std::string& feature_id) {
  std::vector<const ModResource*> out;
  for (const ModResource& r : p.resources)
    if (r.feature == feature_id) out.push_back(&r);
  return out;
}

// The pointers lead into the current plan's issue list, so they must be used before anything
// rebuilds the plan.
std::vector<const PlanIssue*> feature_issues(const ModRuntime& rt, const char* package_id, const char* feature_id) {
  std::vector<const PlanIssue*> out;
  for (const PlanIssue& i : rt.current_plan.issues)
    if (i.package_id == package_id && i.feature_id == feature_id) out.push_back(&i);
  return out;
}

int provider_package_count(void*) {
  // Counts through package_list so that hidden built-in packages are left out here exactly as they
  // are in provider_package_get.
  return mod_guarded("provider_package_count", 0, [] { return int(package_list(mod_runtime()).size()); });
}

int provider_package_get(void*, int index, KestrelLauncherCModPackage* rec) {
  if (!rec || index < 0) return 0;
  return mod_guarded("provider_package_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    std::vector<const ModPackage*> list = package_list(rt);
    if (size_t(index) >= list.size()) return 0;
    const ModPackage& p = *list[size_t(index)];
    // Clearing happens only once the index is accepted, so a refused call leaves the caller's
    // record untouched, and a field not filled below reads as zero. The other getters keep the
    // same order.
    std::memset(rec, 0, sizeof *rec);
    mod_copy_text(rec->id, sizeof rec->id, p.id);
    mod_copy_text(rec->version, sizeof rec->version, p.version);
    mod_copy_text(rec->display_name, sizeof rec->display_name, p.name);
    mod_copy_text(rec->author, sizeof rec->author, p.author);
    mod_copy_text(rec->description, sizeof rec->description, p.description);
    mod_copy_text(rec->licence, sizeof rec->licence, p.license);
    mod_copy_text(rec->source_name, sizeof rec->source_name, p.source_name);
    mod_copy_text(rec->source_url, sizeof rec->source_url, p.source_url);
    bool enabled = false;
    // A package counts as enabled when at least one feature is. The call stands to the left of the
    // ||, so every feature is looked up even after one was found enabled.
    for (const ModFeature& f : p.features) enabled = mod_feature_enabled(rt, p, f) || enabled;
    // Every option of a package belongs to one of its features (the manifest checks
    // refuse any other), so the package's options are the features' options.
    int options = int(p.options.size());
    bool attention = plan_names(rt, p.id, nullptr);
    rec->enabled = enabled;
    rec->option_count = options;
    rec->removable = !p.builtin;
    rec->needs_attention = attention;
    // Attention outranks enabled in the text alone: an enabled package with a plan issue reads
    // "Needs attention" while rec->enabled stays 1.
    mod_copy_text(rec->status, sizeof rec->status, attention ? "Needs attention" : enabled ? "Enabled" : "Installed");
    return 1;
  });
}

int provider_version_count(void*, const char* package_id) {
  if (!package_id) return 0;
  return mod_guarded("provider_version_count", 0, [&] {
    const ModRuntime& rt = mod_runtime();
    auto it = rt.catalog.find(package_id);
    // Counts every catalog version of the id, not just the one in use; an unknown id has 0.
    return it == rt.catalog.end() ? 0 : int(it->second.size());
  });
}

int provider_version_get(void*, const char* package_id, int index, KestrelLauncherCModVersion* rec) {
  if (!package_id || !rec || index < 0) return 0;
  return mod_guarded("provider_version_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    auto it = rt.catalog.find(package_id);
    if (it == rt.catalog.end() || size_t(index) >= it->second.size()) return 0;
    // The bounds check above keeps this step inside the container. Index order is the container's
    // own order, the same on every call until a version is added or removed.
    auto v = std::next(it->second.begin(), index);
    std::memset(rec, 0, sizeof *rec);
    mod_copy_text(rec->version, sizeof rec->version, v->first);
    // Only the version in use can be held back from removal, and only while one of its features is
    // enabled. With 1.0 and 1.1 in the catalog, 1.1 in use and one feature on, 1.0 gives selected
    // 0 and removable 1, and 1.1 gives selected 1 and removable 0.
    const ModPackage* in_use = mod_catalog_find_package(rt, package_id);
    rec->selected = 0;
    rec->removable = 1;
    if (in_use && in_use->version == v->first) {
      rec->selected = 1;
      for (const ModFeature& f : in_use->features)
        if (mod_feature_enabled(rt, *in_use, f)) {
          rec->removable = 0;
          break;
        }
    }
    return 1;
  });
}

int provider_commit(void*, const char* path) {
  return mod_guarded("provider_commit", 0, [&] {
    std::string error;
    // A null path is passed on as an empty string, since a std::string cannot be built from null.
    bool ok = mod_launch_prepare(path ? path : "", &error);
    // Success clears the stored text, so provider_last_error does not repeat the message of an
    // earlier failure.
    mod_runtime().error = ok ? std::string() : error;
    return ok ? 1 : 0;
  });
}

// The returned pointer leads into the runtime's own error string. A caller that needs the text
// later must copy it before another call changes or clears that string.
const char* provider_last_error(void*) {
  std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
  return mod_runtime().error.c_str();
}

int provider_feature_count(void*) {
  return mod_guarded("provider_feature_count", 0, [] { return int(feature_list(mod_runtime()).size()); });
}

int provider_feature_get(void*, int index, KestrelLauncherCModFeature* rec) {
  if (!rec || index < 0) return 0;
  return mod_guarded("provider_feature_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    std::vector<FeatureEntry> list = feature_list(rt);
    if (size_t(index) >= list.size()) return 0;
    const ModPackage& p = *list[size_t(index)].package;
    const ModFeature& f = *list[size_t(index)].feature;
    std::memset(rec, 0, sizeof *rec);
    mod_copy_text(rec->id, sizeof rec->id, f.id);
    mod_copy_text(rec->package_id, sizeof rec->package_id, p.id);
    mod_copy_text(rec->package_version, sizeof rec->package_version, p.version);
    mod_copy_text(rec->package_name, sizeof rec->package_name, p.name);
    mod_copy_text(rec->name, sizeof rec->name, f.name);
    // A feature without its own author shows the package's; the source name and address below fall
    // back in the same way.
    mod_copy_text(rec->author, sizeof rec->author, f.author.empty() ? p.author : f.author);
    std::string description = f.description;
    // Each requirement becomes a sentence at the end of the description: "Adds rain." with a
    // required feature shown as Weather gives "Adds rain. Requires Weather." An empty description
    // gets no leading blank.
    for (const std::string& ref : f.requires_) {
      if (!description.empty()) description += ' ';
      description += "Requires " + mod_feature_display_name(rt, ref) + ".";
    }
    mod_copy_text(rec->description, sizeof rec->description, description);
    mod_copy_text(rec->source_name, sizeof rec->source_name, f.source_name.empty() ? p.source_name : f.source_name);
    mod_copy_text(rec->source_url, sizeof rec->source_url, f.source_url.empty() ? p.source_url : f.source_url);
    mod_copy_text(rec->group, sizeof rec->group, f.group);
    bool enabled = mod_feature_enabled(rt, p, f);
    // Passing the feature id narrows the test, so an issue of a sibling feature does not mark this
    // row.
    bool attention = plan_names(rt, p.id, &f.id);
    rec->enabled = enabled;
    rec->option_count = feature_option_count(p, f.id);
    rec->needs_attention = attention;
    // Enabled capture alone does not lift the restriction, though it is enough for the package to
    // be listed.
    rec->restricted = p.builtin && !tier2_coverage_mod_exposed();
    rec->maturity = f.experimental ? 1 : 0;
    std::string state = attention ? "Needs attention" : enabled ? "Enabled" : "Disabled";
    // For built-in packages this replaces the text chosen above, attention included, and names the
    // source of the capture decision in brackets. The needs_attention flag keeps its value.
    if (p.builtin) state = std::string(enabled ? "Capturing" : "Disabled") + " (" + tier2_decision_source() + ")";
    mod_copy_text(rec->status, sizeof rec->status, state);
    return 1;
  });
}

int provider_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                                KestrelLauncherCModOption* rec) {
  if (!package_id || !feature_id || !rec || index < 0) return 0;
  return mod_guarded("provider_feature_option_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const ModPackage* p;
    const ModFeature* f = find(rt, package_id, feature_id, &p);
    if (!f) return 0;
    int n = 0;
    for (const ModOption& o : p->options) {
      // The || skips n++ for options of other features, so index counts this feature's options
      // alone. With owners A, B, A and index 1 for A, the first A raises n to 1, B leaves it
      // there, and the third option matches.
      if (o.feature != feature_id || n++ != index) continue;
      std::memset(rec, 0, sizeof *rec);
      mod_copy_text(rec->key, sizeof rec->key, o.id);
      mod_copy_text(rec->label, sizeof rec->label, o.label);
      mod_copy_text(rec->description, sizeof rec->description, o.description);
      mod_copy_text(rec->group, sizeof rec->group, o.group);
      // The value in effect and the manifest's default are sent side by side, so the launcher can
      // tell them apart.
      mod_copy_text(rec->value, sizeof rec->value, mod_option_effective_value(rt, *p, *f, o));
      mod_copy_text(rec->default_value, sizeof rec->default_value, o.default_);
      rec->type = int32_t(o.type);
      rec->minimum = o.min;
      rec->maximum = o.max;
      rec->step = o.step;
      // This count is the upper bound for the index of provider_feature_choice_get.
      rec->choice_count = int32_t(o.choices.size());
      return 1;
    }
    return 0;
  });
}

int provider_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* key, int index,
                                KestrelLauncherCModChoice* rec) {
  if (!package_id || !feature_id || !key || !rec || index < 0) return 0;
  return mod_guarded("provider_feature_choice_get", 0, [&] {
    const ModPackage* p = mod_catalog_find_package(mod_runtime(), package_id);
    const ModOption* o = p ? mod_package_find_option(*p, feature_id, key) : nullptr;
    // An unknown package makes the option null as well, so this one test covers every failed
    // lookup and an index past the last choice.
    if (!o || size_t(index) >= o->choices.size()) return 0;
    std::memset(rec, 0, sizeof *rec);
    mod_copy_text(rec->value, sizeof rec->value, o->choices[size_t(index)].value);
    mod_copy_text(rec->label, sizeof rec->label, o->choices[size_t(index)].label);
    return 1;
  });
}

// The entries of a feature are its issues in the current plan; an unknown package or feature
// simply has 0 of them.
int provider_feature_entry_count(void*, const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  return mod_guarded("provider_feature_entry_count", 0,
                     [&] { return int(feature_issues(mod_runtime(), package_id, feature_id).size()); });
}

int provider_feature_entry_get(void*, const char* package_id, const char* feature_id, int index,
                               KestrelLauncherCModIssue* rec) {
  if (!package_id || !feature_id || !rec || index < 0) return 0;
  return mod_guarded("provider_feature_entry_get", 0, [&] {
    std::vector<const PlanIssue*> issues = feature_issues(mod_runtime(), package_id, feature_id);
    if (size_t(index) >= issues.size()) return 0;
    const PlanIssue& i = *issues[size_t(index)];
    std::memset(rec, 0, sizeof *rec);
    // Every plan issue is reported at the same severity, and the subject carries the issue's code
    // rather than a title.
    rec->severity = 2;
    mod_copy_text(rec->subject, sizeof rec->subject, i.code);
    mod_copy_text(rec->message, sizeof rec->message, i.message);
    mod_copy_text(rec->other_package_id, sizeof rec->other_package_id, i.related_package_id);
    mod_copy_text(rec->other_feature_id, sizeof rec->other_feature_id, i.related_feature_id);
    return 1;
  });
}

int provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  return mod_guarded("provider_feature_resource_count", 0, [&] {
    const ModPackage* p;
    // The lookup must come first, because p is dereferenced below and is null for an unknown
    // package.
    if (!find(mod_runtime(), package_id, feature_id, &p)) return 0;
    return int(feature_resources(*p, feature_id).size());
  });
}

int provider_feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                                  KestrelLauncherCModResource* rec) {
  if (!package_id || !feature_id || !rec || index < 0) return 0;
  return mod_guarded("provider_feature_resource_get", 0, [&] {
    ModRuntime& rt = mod_runtime();
    const ModPackage* p;
    const ModFeature* f = find(rt, package_id, feature_id, &p);
    if (!f) return 0;
    std::vector<const ModResource*> list = feature_resources(*p, feature_id);
    if (size_t(index) >= list.size()) return 0;
    const ModResource& r = *list[size_t(index)];
    // The path is resolved first because the check needs it. Both run on every read, so the status
    // describes the resource at the time of the call. A resource that fails the check still yields
    // a row, with usable 0 and the status text.
    std::string path = mod_resource_resolve_path(rt, *p, *f, r), status;
    bool ready = mod_resource_check(r, path, &status);
    std::memset(rec, 0, sizeof *rec);
    mod_copy_text(rec->key, sizeof rec->key, r.id);
    mod_copy_text(rec->label, sizeof rec->label, r.label);
    mod_copy_text(rec->description, sizeof rec->description, r.description);
    mod_copy_text(rec->path, sizeof rec->path, path);
    mod_copy_text(rec->state_text, sizeof rec->state_text, status);
    mod_copy_text(rec->file_patterns, sizeof rec->file_patterns, r.file_patterns);
    mod_copy_text(rec->file_description, sizeof rec->file_description, r.file_description);
    rec->required = r.required;
    rec->usable = ready;
    mod_copy_text(rec->kind, sizeof rec->kind, r.format);
    return 1;
  });
}

// Options are read through the features that own them, so the package-level readers give no rows,
// just as provider_set_option refuses package-level edits.
int provider_package_option_get(void*, const char*, int, KestrelLauncherCModOption*) { return 0; }
int provider_package_choice_get(void*, const char*, const char*, int, KestrelLauncherCModChoice*) { return 0; }

// The table is zeroed first so that slots without an assignment stay null, which
// mods_provider_compose relies on when it tests a slot before calling it. user_data stays null
// too, which is why the slots here ignore their first argument.
KestrelLauncherCModProvider kRuntimeProvider = [] {
  KestrelLauncherCModProvider t;
  std::memset(&t, 0, sizeof t);
  t.package_count = provider_package_count;
  t.package_get = provider_package_get;
  t.package_option_get = provider_package_option_get;
  t.package_choice_get = provider_package_choice_get;
  t.version_count = provider_version_count;
  t.version_get = provider_version_get;
  t.install = provider_install;
  t.remove = provider_remove;
  t.enable = provider_enable;
  t.select = provider_select;
  t.set_option = provider_set_option;
  t.commit = provider_commit;
  t.last_error = provider_last_error;
  t.feature_count = provider_feature_count;
  t.feature_get = provider_feature_get;
  t.feature_option_get = provider_feature_option_get;
  t.feature_choice_get = provider_feature_choice_get;
  t.feature_enable = provider_feature_enable;
  t.feature_set_option = provider_feature_set_option;
  t.feature_entry_count = provider_feature_entry_count;
  t.feature_entry_get = provider_feature_entry_get;
  t.package_extension = ".snesmod";
  t.package_label = "LumenForge mod package (.snesmod)";
  t.feature_resource_count = provider_feature_resource_count;
  t.feature_resource_get = provider_feature_resource_get;
  t.feature_resource_set_path = provider_feature_resource_set_path;
  return t;
}();
}  // namespace

extern "C" {

// Hands out the table whether or not the runtime is initialized; its address is the same for the
// whole run.
KestrelLauncherCModProvider* snes_mod_runtime_provider_table(void) {
  return &kRuntimeProvider;
}

// Gives null until the runtime is initialized. mods_provider_compose takes a null provider as
// absent and returns the other one alone.
KestrelLauncherCModProvider* snes_mod_runtime_provider(void) {
  std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
  return mod_runtime().initialized ? snes_mod_runtime_provider_table() : nullptr;
}

}  // extern "C"
