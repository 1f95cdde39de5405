// The Mods provider table over a HostFeatureProvider record: every entry is
// its own package with one feature, named by package id and feature id.
#include "lumenforge/desktop/launcher/host_feature_provider.h"

#include <cstdio>
#include <cstring>

namespace {

// Every callback gets the record back through user_data, which host_feature_provider_init sets.
HostFeatureProvider* record_of(void* user) { return static_cast<HostFeatureProvider*>(user); }

// N is deduced from the destination array, so each copy is cut to fit its own field and always
// terminated; null text becomes an empty string.
template <size_t N>
void put(char (&field)[N], const char* text) {
  snprintf(field, N, "%s", text ? text : "");
}

// Both ids must match. The result is the index into entries that the record's own callbacks
// expect; if two entries share both ids, the first one wins.
int host_feature_find(const HostFeatureProvider* r, const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return -1;
  for (int i = 0; i < r->entry_count; i++) {
    const HostFeatureEntry& e = r->entries[i];
    if (e.package_id && e.feature_id && strcmp(e.package_id, package_id) == 0 &&
        strcmp(e.feature_id, feature_id) == 0)
      return i;
  }
  return -1;
}

// Returns a pointer into the record's own table, not a copy, or null when no option has that name.
const HostFeatureOption* option_named(const HostFeatureEntry& e, const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < e.option_count; i++)
    if (e.options[i].name && strcmp(e.options[i].name, name) == 0) return &e.options[i];
  return nullptr;
}

// Serves as both the package count and the feature count, since each entry is one of each.
int host_feature_count(void* user) { return record_of(user)->entry_count; }

// Index is the entry index, the same one the feature list uses. On a bad index *out is left
// untouched; otherwise it is zeroed first, so fields not set here read as 0.
int host_provider_package_get(void* user, int index, KestrelLauncherCModPackage* out) {
  HostFeatureProvider* r = record_of(user);
  if (!out || index < 0 || index >= r->entry_count) return 0;
  const HostFeatureEntry& e = r->entries[index];
  memset(out, 0, sizeof *out);
  put(out->id, e.package_id);
  put(out->display_name, e.name);
  put(out->version, e.version);
  put(out->description, e.description);
  put(out->author, r->author);
  put(out->source_name, r->source_name);
  put(out->source_url, r->source_address);
  // Asked from the host on every call, so the list shows the present state and not a stored copy.
  out->enabled = r->is_enabled(r->user, index) ? 1 : 0;
  return 1;
}

// Describes the same entry as host_provider_package_get, this time as a feature; package_id links
// the two, and the entry's name serves for both.
int host_provider_feature_get(void* user, int index, KestrelLauncherCModFeature* out) {
  HostFeatureProvider* r = record_of(user);
  if (!out || index < 0 || index >= r->entry_count) return 0;
  const HostFeatureEntry& e = r->entries[index];
  memset(out, 0, sizeof *out);
  put(out->id, e.feature_id);
  put(out->package_id, e.package_id);
  put(out->package_name, e.name);
  put(out->package_version, e.version);
  put(out->name, e.name);
  put(out->group, e.group ? e.group : "Presentation");
  put(out->author, r->author);
  put(out->source_name, r->source_name);
  put(out->source_url, r->source_address);
  put(out->description, e.description);
  out->enabled = r->is_enabled(r->user, index) ? 1 : 0;
  // This count is the range of option indexes that host_provider_feature_option_get accepts for
  // the feature.
  out->option_count = e.option_count;
  put(out->status, out->enabled ? "Enabled" : "Disabled");
  return 1;
}

// The description comes from the static table, while the current value comes from the host's
// get_option. A missing or failing getter returns 0 even though the other fields of *out are
// already filled.
int host_provider_feature_option_get(void* user, const char* package_id, const char* feature_id, int index,
                                     KestrelLauncherCModOption* out) {
  HostFeatureProvider* r = record_of(user);
  if (!out || index < 0) return 0;
  int entry = host_feature_find(r, package_id, feature_id);
  if (entry < 0 || index >= r->entries[entry].option_count) return 0;
  const HostFeatureOption& o = r->entries[entry].options[index];
  memset(out, 0, sizeof *out);
  out->type = 1;
  out->step = 1;
  put(out->key, o.name);
  put(out->label, o.label);
  put(out->description, o.description);
  put(out->default_value, o.default_value);
  // The choices themselves are fetched one at a time through host_provider_feature_choice_get, by
  // option name and index.
  out->choice_count = o.choice_count;
  if (!r->get_option) return 0;
  return r->get_option(r->user, entry, o.name, out->value, sizeof out->value) ? 1 : 0;
}

// Three lookups have to succeed in turn: the entry by its ids, the option by its name, then the
// choice by its index. *out is written only after all three.
int host_provider_feature_choice_get(void* user, const char* package_id, const char* feature_id,
                                     const char* option_name, int index, KestrelLauncherCModChoice* out) {
  HostFeatureProvider* r = record_of(user);
  if (!out || index < 0) return 0;
  int entry = host_feature_find(r, package_id, feature_id);
  if (entry < 0) return 0;
  const HostFeatureOption* o = option_named(r->entries[entry], option_name);
  if (!o || index >= o->choice_count) return 0;
  memset(out, 0, sizeof *out);
  put(out->value, o->choices[index].value);
  put(out->label, o->choices[index].label);
  return 1;
}

// Turns the ids into an entry index and passes the host exactly 0 or 1, whatever nonzero value the
// launcher sent.
int host_provider_feature_enable(void* user, const char* package_id, const char* feature_id, int enabled) {
  HostFeatureProvider* r = record_of(user);
  int entry = host_feature_find(r, package_id, feature_id);
  if (entry < 0) return 0;
  return r->set_enabled(r->user, entry, enabled ? 1 : 0) ? 1 : 0;
}

// Accepts only a value that exactly matches one of the option's listed choices, case included, so
// the host never gets a value outside its own table from here. An option with no choices refuses
// every value.
int host_provider_feature_set_option(void* user, const char* package_id, const char* feature_id,
                                     const char* option_name, const char* value) {
  HostFeatureProvider* r = record_of(user);
  int entry = host_feature_find(r, package_id, feature_id);
  if (entry < 0 || !value || !r->set_option) return 0;
  const HostFeatureOption* o = option_named(r->entries[entry], option_name);
  if (!o) return 0;
  for (int i = 0; i < o->choice_count; i++)
    if (o->choices[i].value && strcmp(o->choices[i].value, value) == 0)
      return r->set_option(r->user, entry, option_name, value);
  return 0;
}

int host_provider_commit(void* user, const char*) {
  HostFeatureProvider* r = record_of(user);
  // A record without a commit callback counts as committed; the || keeps the null pointer from
  // being called.
  return !r->commit || r->commit(r->user) ? 1 : 0;
}

const char* host_provider_last_error(void* user) {
  HostFeatureProvider* r = record_of(user);
  // The fixed text stands in when the host supplies no last_error callback.
  return r->last_error ? r->last_error(r->user) : "Unable to save the setting";
}

// Resources are optional: an unknown feature or a record without the callback reports 0, which
// reads as having none.
int host_provider_feature_resource_count(void* user, const char* package_id, const char* feature_id) {
  HostFeatureProvider* r = record_of(user);
  int entry = host_feature_find(r, package_id, feature_id);
  return entry >= 0 && r->resource_count ? r->resource_count(r->user, entry) : 0;
}

int host_provider_feature_resource_get(void* user, const char* package_id, const char* feature_id, int index,
                                       KestrelLauncherCModResource* out) {
  HostFeatureProvider* r = record_of(user);
  int entry = host_feature_find(r, package_id, feature_id);
  // The resource index and out are handed on unchecked, so the host's callback has to check the
  // range itself. Its result is returned as it is.
  return entry >= 0 && r->resource_get ? r->resource_get(r->user, entry, index, out) : 0;
}

int host_provider_feature_resource_set_path(void* user, const char* package_id, const char* feature_id,
                                            const char* resource_id, const char* path) {
  HostFeatureProvider* r = record_of(user);
  int entry = host_feature_find(r, package_id, feature_id);
  // Here too the resource id and path go to the host as received, and an unknown feature or a
  // missing callback gives 0.
  return entry >= 0 && r->resource_set_path ? r->resource_set_path(r->user, entry, resource_id, path) : 0;
}

}  // namespace

// Needs at least one entry plus is_enabled and set_enabled, which the table calls without a null
// check; the other callbacks may be null and are tested where they are used. The result points
// into the record itself, and user_data points back to it, so the record must stay alive and at
// the same address while the launcher uses the table.
KestrelLauncherCModProvider* host_feature_provider_init(HostFeatureProvider* r) {
  if (!r || !r->entries || r->entry_count < 1 || !r->is_enabled || !r->set_enabled) return nullptr;
  KestrelLauncherCModProvider& p = r->provider;
  // Clears the table first, so any provider callback not assigned below is null.
  memset(&p, 0, sizeof p);
  p.user_data = r;
  p.package_count = host_feature_count;
  p.package_get = host_provider_package_get;
  p.commit = host_provider_commit;
  p.last_error = host_provider_last_error;
  p.feature_count = host_feature_count;
  p.feature_get = host_provider_feature_get;
  p.feature_option_get = host_provider_feature_option_get;
  p.feature_choice_get = host_provider_feature_choice_get;
  p.feature_enable = host_provider_feature_enable;
  p.feature_set_option = host_provider_feature_set_option;
  p.package_extension = ".snesmod";
  p.package_label = "LumenForge mod package (.snesmod)";
  p.feature_resource_count = host_provider_feature_resource_count;
  p.feature_resource_get = host_provider_feature_resource_get;
  p.feature_resource_set_path = host_provider_feature_resource_set_path;
  return &p;
}
