// Host settings shown on the launcher's Mods page as packages: a small fixed
// table of features, each its own package with one feature whose options are
// choice lists, and the operations that read and change the real setting
// behind each one. host_feature_provider_init turns such a record into a Mods
// provider; host_widescreen_provider does it for a title's widescreen control.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kestrel-ui/model/host_records.h"

struct HostFeatureChoice {
  const char* value;  // stored and compared
  const char* label;  // shown
};

struct HostFeatureOption {
  const char* name;
  const char* label;
  const char* description;
  const char* default_value;
  const HostFeatureChoice* choices;
  int32_t choice_count;
};

struct HostFeatureEntry {
  const char* package_id;
  const char* feature_id;
  const char* name;
  const char* version;
  const char* description;
  const HostFeatureOption* options;
  int32_t option_count;
  const char* group;  // null: "Presentation"
};

struct HostFeatureProvider {
  const HostFeatureEntry* entries;  // required
  int32_t entry_count;              // must be positive
  const char* author;
  const char* source_name;
  const char* source_address;
  void* user;
  int32_t (*is_enabled)(void* user, int entry);                 // required
  int32_t (*set_enabled)(void* user, int entry, int enabled);   // required
  int32_t (*get_option)(void* user, int entry, const char* name, char* out, size_t capacity);
  int32_t (*set_option)(void* user, int entry, const char* name, const char* value);
  int32_t (*commit)(void* user);
  const char* (*last_error)(void* user);
  int32_t (*resource_count)(void* user, int entry);
  int32_t (*resource_get)(void* user, int entry, int index, KestrelLauncherCModResource* out);
  int32_t (*resource_set_path)(void* user, int entry, const char* resource_id, const char* path);
  KestrelLauncherCModProvider provider;  // filled by host_feature_provider_init
};

// Null for a null record, no entries, a count below 1, or without is_enabled
// or set_enabled; otherwise the record's own provider table, filled.
KestrelLauncherCModProvider* host_feature_provider_init(HostFeatureProvider* record);

// A title's widescreen control.
struct WidescreenState {
  int32_t enabled;
  int32_t aspect_index;   // 0 fit to screen, 1 16:9, 2 21:9, 3 32:9
  int32_t hud_at_edges;   // 0: centred
};

struct WidescreenControl {
  const char* package_id;  // required
  const char* feature_id;  // required
  void* user;
  int32_t hud_option_offered;
  void (*get_state)(void* user, WidescreenState* out);             // required
  int32_t (*set_state)(void* user, const WidescreenState* state);  // required
  int32_t (*save)(void* user);
  const char* (*last_error)(void* user);
};

// A one-feature provider "Widescreen" over the control, or null when the
// control lacks its operations or ids. A later call replaces the earlier one.
KestrelLauncherCModProvider* host_widescreen_provider(const WidescreenControl* control);

// The picture width for a widescreen state, even, between native_width and
// maximum_width.
int32_t widescreen_width_for_aspect(const WidescreenState* state, int output_width, int output_height,
                                    int native_width, int count, int maximum_width);
