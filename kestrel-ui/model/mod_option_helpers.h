// Helpers over the mods provider: the launcher's own store of mod option
// overrides (the items a text option's Browse offers), text-valued option
// changes and the visibility rules of feature rows.
#pragma once
#include "kestrel-ui/model/host_records.h"

struct KuiModOptionValue {
  char text[128];
  int32_t item_count;  // 0..8
  char items[8][64];
};
static_assert(sizeof(KuiModOptionValue) == 644);

enum { KUI_MOD_OVERRIDE_LIMIT = 128 };

// A null value deletes the override. False for bad ids, a bad value or a full
// store.
bool kui_mod_option_override_set(const KestrelLauncherCModProvider* p, const char* package_id,
                                 const char* feature_id, const char* key, const KuiModOptionValue* value);
bool kui_mod_option_override_get(const KestrelLauncherCModProvider* p, const char* package_id,
                                 const char* feature_id, const char* key, KuiModOptionValue* out);
void kui_mod_option_overrides_clear(const KestrelLauncherCModProvider* p);

// A feature option when feature_id is non-empty, else a package option.
bool kui_mod_option_set_text(const KestrelLauncherCModProvider* p, const char* package_id, const char* feature_id,
                             const char* key, const char* value);

bool kui_mod_feature_blocked(const KestrelLauncherCModProvider* p, const KestrelLauncherCModFeature* f);
bool kui_mod_feature_visible(const KestrelLauncherCModProvider* p, const KestrelLauncherCModFeature* f);
bool kui_mod_feature_available(const KestrelLauncherCModProvider* p, const char* feature_id);
int kui_visible_mod_feature_count(const KestrelLauncherCModProvider* p);
