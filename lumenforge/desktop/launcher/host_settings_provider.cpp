// The "snes-hd-mode7" package over a base provider: counts and getters add the
// package after the base's rows; its enable and options change Mode7Enabled,
// Mode7Scale and Mode7Supersample; every other package goes to the base.
#include "lumenforge/desktop/launcher/host_settings_provider.h"

#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/session/desktop_session.h"

namespace {

// Two static tables do the layering: g_base holds a copy of the table passed to
// host_settings_provider_wrap, and g_wrapped is that copy with its callbacks replaced by the wrap_
// functions. Getters route by row index and the other calls by package and feature id, either to
// g_config or to g_base with the base's own user_data. A change to a host option is validated,
// stored in g_config at once and then marked as a settings change. Since both tables are shared by
// all calls, the wrap function has to run before any wrap_ function has a base to forward to.
constexpr const char* kPackage = "snes-hd-mode7";
constexpr const char* kFeature = "gpu-mode7";
constexpr const char* kName = "High-resolution Mode 7";
constexpr const char* kAuthor = "LumenForge";
constexpr const char* kDescription =
    "Render rotating and perspective backgrounds with finer detail and optional edge smoothing. Window size and "
    "display filtering are separate. Sprites and text keep their original detail. Unsupported scenes or devices "
    "keep native rendering.";
// host_option_get treats index 0 as "scale" and any other accepted index as "supersample", so a
// larger count also needs a new branch there and in host_set_option.
constexpr int kOptions = 2;  // "scale" and "supersample", on the package row and the feature row alike

// The table is copied by value but user_data is still the base's pointer, so what it points to
// must outlive the wrap.
KestrelLauncherCModProvider g_base;     // the wrapped table (all zero for none)
KestrelLauncherCModProvider g_wrapped;  // what the launcher receives

// N is deduced from the array, so a longer text is cut to N - 1 characters and terminated, and
// null becomes an empty field.
template <size_t N>
void put(char (&field)[N], const char* text) {
  snprintf(field, N, "%s", text ? text : "");
}

bool is_host_package(const char* package_id) { return package_id && strcmp(package_id, kPackage) == 0; }
// A null or empty feature id counts as a match, so a caller that names just the package still
// reaches its one feature.
bool is_host_feature(const char* feature_id) {
  return !feature_id || !*feature_id || strcmp(feature_id, kFeature) == 0;
}
// Both ids must match: the host's package with some other feature id is passed on to the base.
bool host_target(const char* package_id, const char* feature_id) {
  return is_host_package(package_id) && is_host_feature(feature_id);
}

int base_packages() { return g_base.package_count ? g_base.package_count(g_base.user_data) : 0; }
int base_features() { return g_base.feature_count ? g_base.feature_count(g_base.user_data) : 0; }

// The base is asked again on each call, so the host row's index moves with the base's list. With 3
// base packages the count is 4 and the host's row is index 3; with no base it is index 0.
int wrap_package_count(void*) { return base_packages() + 1; }
int wrap_feature_count(void*) { return base_features() + 1; }

int wrap_package_get(void*, int index, KestrelLauncherCModPackage* out) {
  if (index == base_packages()) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    put(out->id, kPackage);
    put(out->version, "1");
    put(out->display_name, kName);
    put(out->author, kAuthor);
    put(out->description, kDescription);
    // The package row and the feature row read the same setting, so enabling through either one
    // shows on both.
    out->enabled = g_config.Mode7Enabled ? 1 : 0;
    put(out->status, out->enabled ? "Enabled" : "Installed");
    out->option_count = kOptions;
    return 1;
  }
  return g_base.package_get ? g_base.package_get(g_base.user_data, index, out) : 0;
}

int wrap_feature_get(void*, int index, KestrelLauncherCModFeature* out) {
  if (index == base_features()) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    put(out->id, kFeature);
    put(out->package_id, kPackage);
    put(out->package_version, "1");
    put(out->package_name, kName);
    put(out->name, kName);
    put(out->author, kAuthor);
    put(out->description, kDescription);
    put(out->group, "Presentation");
    out->enabled = g_config.Mode7Enabled ? 1 : 0;
    put(out->status, g_config.Mode7Enabled ? "Enabled" : "Native resolution");
    out->option_count = kOptions;
    return 1;
  }
  return g_base.feature_get ? g_base.feature_get(g_base.user_data, index, out) : 0;
}

// Host changes are already in g_config by now, so there is nothing of the package's own to commit,
// and having no base commit counts as success.
int wrap_commit(void*, const char* rom) { return g_base.commit ? g_base.commit(g_base.user_data, rom) : 1; }

// Decimal digits only, at most `maximum`; a prefix above it fails at once.
bool parse_bounded(const char* value, unsigned minimum, unsigned maximum, unsigned* out) {
  if (!value || !*value) return false;
  unsigned v = 0;
  for (const char* c = value; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + unsigned(*c - '0');
    // Checking after each digit keeps v small enough that a long digit string can't overflow it.
    // With a maximum of 64, "640" passes 6 and 64 and fails at 640; "08" is accepted as 8.
    if (v > maximum) return false;
  }
  if (v < minimum) return false;
  *out = v;
  return true;
}

int host_feature_enable(bool on) {
  g_config.Mode7Enabled = on ? 1 : 0;
  desktop_mark_settings_changed();
  return 1;
}

// An unknown or null option, or a value out of range, returns 0 with the configuration untouched
// and no change marked.
int host_set_option(const char* option, const char* value) {
  unsigned v = 0;
  if (option && strcmp(option, "scale") == 0 && parse_bounded(value, 1, 64, &v)) {
    g_config.Mode7Scale = v;
  } else if (option && strcmp(option, "supersample") == 0 && parse_bounded(value, 1, 4, &v)) {
    g_config.Mode7Supersample = v;
  } else {
    return 0;
  }
  desktop_mark_settings_changed();
  return 1;
}

// The minimum and maximum reported here repeat the bounds host_set_option parses with (1 to 64 and
// 1 to 4); change them together, or the launcher will offer values that are refused.
int host_option_get(int index, KestrelLauncherCModOption* out) {
  if (!out || index < 0 || index >= kOptions) return 0;
  memset(out, 0, sizeof *out);
  out->type = 2;
  out->step = 1;
  out->minimum = 1;
  if (index == 0) {
    put(out->key, "scale");
    put(out->label, "HD detail");
    put(out->description,
        "Samples the Mode 7 background at finer positions. This adds track detail; window size and display "
        "filtering are separate. Sprites and text keep their original detail. Device limits can reduce the "
        "effective setting.");
    snprintf(out->value, sizeof out->value, "%u", (unsigned)g_config.Mode7Scale);
    put(out->default_value, "8");
    out->maximum = 64;
  } else {
    put(out->key, "supersample");
    put(out->label, "Edge smoothing");
    put(out->description,
        "1 is off. 2, 3 or 4 samples per axis average 4, 9 or 16 track samples per HD pixel. Higher values reduce "
        "jagged edges at greater rendering cost.");
    snprintf(out->value, sizeof out->value, "%u", (unsigned)g_config.Mode7Supersample);
    put(out->default_value, "1");
    out->maximum = 4;
  }
  return 1;
}

int wrap_feature_enable(void*, const char* package_id, const char* feature_id, int on) {
  if (host_target(package_id, feature_id)) return host_feature_enable(on != 0);
  return g_base.feature_enable ? g_base.feature_enable(g_base.user_data, package_id, feature_id, on) : 0;
}

// The host package has a single feature, so switching the package is switching that feature;
// passing kFeature makes host_target match.
int wrap_enable(void*, const char* package_id, int on) {
  if (is_host_package(package_id)) return wrap_feature_enable(nullptr, package_id, kFeature, on);
  return g_base.enable ? g_base.enable(g_base.user_data, package_id, on) : 0;
}

int wrap_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option,
                            const char* value) {
  if (host_target(package_id, feature_id)) return host_set_option(option, value);
  return g_base.feature_set_option
             ? g_base.feature_set_option(g_base.user_data, package_id, feature_id, option, value)
             : 0;
}

int wrap_set_option(void*, const char* package_id, const char* option, const char* value) {
  if (is_host_package(package_id)) return wrap_feature_set_option(nullptr, package_id, kFeature, option, value);
  return g_base.set_option ? g_base.set_option(g_base.user_data, package_id, option, value) : 0;
}

int wrap_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                            KestrelLauncherCModOption* out) {
  if (host_target(package_id, feature_id)) return host_option_get(index, out);
  return g_base.feature_option_get
             ? g_base.feature_option_get(g_base.user_data, package_id, feature_id, index, out)
             : 0;
}

int wrap_package_option_get(void*, const char* package_id, int index, KestrelLauncherCModOption* out) {
  if (is_host_package(package_id)) return host_option_get(index, out);
  return g_base.package_option_get ? g_base.package_option_get(g_base.user_data, package_id, index, out) : 0;
}

// Both ids are compared, so a provider that has the package id with a different feature is still
// wrapped. A provider without the feature callbacks counts as not listing it.
bool lists_host_feature(const KestrelLauncherCModProvider* p) {
  if (!p || !p->feature_count || !p->feature_get) return false;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; i++) {
    KestrelLauncherCModFeature f;
    // Clearing the record before each call keeps one row's strings from being compared as part of
    // the next.
    memset(&f, 0, sizeof f);
    if (p->feature_get(p->user_data, i, &f) && strcmp(f.package_id, kPackage) == 0 &&
        strcmp(f.id, kFeature) == 0)
      return true;
  }
  return false;
}

}  // namespace

KestrelLauncherCModProvider* host_settings_provider_wrap(KestrelLauncherCModProvider* provider) {
  // This must come before g_base is overwritten. Given its own earlier result, the function would
  // otherwise copy g_wrapped into g_base, and each wrap_ function would then call itself without
  // end.
  if (lists_host_feature(provider)) return provider;
  if (provider)
    g_base = *provider;
  else
    memset(&g_base, 0, sizeof g_base);
  // Starting from the base's copy keeps its user_data and any callback not replaced below, so
  // those still run directly against the base.
  g_wrapped = g_base;
  g_wrapped.package_count = wrap_package_count;
  g_wrapped.package_get = wrap_package_get;
  g_wrapped.feature_count = wrap_feature_count;
  g_wrapped.feature_get = wrap_feature_get;
  g_wrapped.commit = wrap_commit;
  g_wrapped.package_option_get = wrap_package_option_get;
  g_wrapped.enable = wrap_enable;
  g_wrapped.set_option = wrap_set_option;
  g_wrapped.feature_option_get = wrap_feature_option_get;
  g_wrapped.feature_enable = wrap_feature_enable;
  g_wrapped.feature_set_option = wrap_feature_set_option;
  return &g_wrapped;
}
