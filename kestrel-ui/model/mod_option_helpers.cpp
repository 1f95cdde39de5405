// Mod option overrides, text option changes and feature row rules.
#include "kestrel-ui/model/mod_option_helpers.h"

#include <cstring>
#include <memory>

namespace {

// Keeps option values that override a provider's own in one process-wide linked list, and answers
// questions about a provider's features through its callbacks. Set, get and clear work on links:
// find returns the unique_ptr that holds the match or the empty one at the end, so the same result
// serves to replace, append or remove. Overrides match the provider by address alone, so clear
// them before that address is reused for another provider. An empty feature id stands for an
// option of the package itself.
struct KuiModOptionOverride {
  const KestrelLauncherCModProvider* provider;
  char package_id[96];
  char feature_id[96];
  char key[96];
  KuiModOptionValue value;
  std::unique_ptr<KuiModOptionOverride> next;
};

std::unique_ptr<KuiModOptionOverride> g_overrides;

// At most 95 characters, so that the id and its terminator fit the 96-byte fields and the strcpy
// calls below cannot overrun them.
bool id_ok(const char* id, bool may_be_empty) {
  if (!id) return may_be_empty;
  size_t n = strnlen(id, 96);
  return n < 96 && (may_be_empty || n > 0);
}

bool terminated(const char* field, size_t size) { return memchr(field, 0, size) != nullptr; }

// Entries from item_count on are neither checked nor copied.
bool value_ok(const KuiModOptionValue& v) {
  if (v.item_count < 0 || v.item_count > 8 || !terminated(v.text, sizeof v.text)) return false;
  for (int i = 0; i < v.item_count; ++i)
    if (!terminated(v.items[i], sizeof v.items[i]) || !v.items[i][0]) return false;
  return true;
}

// The link that holds the override with this key, or the empty link at the end.
std::unique_ptr<KuiModOptionOverride>* find(const KestrelLauncherCModProvider* p, const char* package_id,
                                const char* feature_id, const char* key, int* count) {
  // Without a match, n ends as the length of the whole list, which the limit check in
  // kui_mod_option_override_set uses.
  std::unique_ptr<KuiModOptionOverride>* link = &g_overrides;
  int n = 0;
  while (*link) {
    const KuiModOptionOverride& o = **link;
    if (o.provider == p && strcmp(o.package_id, package_id) == 0 && strcmp(o.feature_id, feature_id) == 0 &&
        strcmp(o.key, key) == 0)
      break;
    link = &(*link)->next;
    ++n;
  }
  if (count) *count = n;
  return link;
}

const int32_t& blocking_flag(const KestrelLauncherCModProvider* p) { return p->flags.blocking; }

}  // namespace

// Adds or replaces an override; a null value removes it, which succeeds even if there was none.
bool kui_mod_option_override_set(const KestrelLauncherCModProvider* p, const char* package_id,
                                 const char* feature_id, const char* key, const KuiModOptionValue* value) {
  if (!id_ok(package_id, false) || !id_ok(key, false) || !id_ok(feature_id, true)) return false;
  if (!feature_id) feature_id = "";
  int count = 0;
  std::unique_ptr<KuiModOptionOverride>* link = find(p, package_id, feature_id, key, &count);
  if (!value) {
    // The move takes the rest of the list out of the node before the node is deleted, so only that
    // one entry goes.
    if (*link) *link = std::move((*link)->next);
    return true;
  }
  if (!value_ok(*value)) return false;
  if (!*link) {
    // The limit applies to new keys only; an existing override can still be replaced when the list
    // is full.
    if (count >= KUI_MOD_OVERRIDE_LIMIT) return false;
    // Running out of memory returns false instead of throwing.
    auto o = std::unique_ptr<KuiModOptionOverride>(new (std::nothrow) KuiModOptionOverride{});
    if (!o) return false;
    o->provider = p;
    strcpy(o->package_id, package_id);
    strcpy(o->feature_id, feature_id);
    strcpy(o->key, key);
    *link = std::move(o);
  }
  KuiModOptionValue& stored = (*link)->value;
  // Clearing first leaves nothing of an earlier, longer value behind.
  memset(&stored, 0, sizeof stored);
  strcpy(stored.text, value->text);
  stored.item_count = value->item_count;
  for (int i = 0; i < value->item_count; ++i) strcpy(stored.items[i], value->items[i]);
  return true;
}

// *out is zeroed even when the result is false. A null out only asks whether the override exists.
bool kui_mod_option_override_get(const KestrelLauncherCModProvider* p, const char* package_id,
                                 const char* feature_id, const char* key, KuiModOptionValue* out) {
  if (out) memset(out, 0, sizeof *out);
  if (!id_ok(package_id, false) || !id_ok(key, false) || !id_ok(feature_id, true)) return false;
  std::unique_ptr<KuiModOptionOverride>* link = find(p, package_id, feature_id ? feature_id : "", key, nullptr);
  if (!*link) return false;
  if (out) *out = (*link)->value;
  return true;
}

void kui_mod_option_overrides_clear(const KestrelLauncherCModProvider* p) {
  std::unique_ptr<KuiModOptionOverride>* link = &g_overrides;
  while (*link) {
    // After a removal the link already holds the next node, so it must not advance.
    if ((*link)->provider == p)
      *link = std::move((*link)->next);
    else
      link = &(*link)->next;
  }
}

bool kui_mod_option_set_text(const KestrelLauncherCModProvider* p, const char* package_id, const char* feature_id,
                             const char* key, const char* value) {
  // Values may have up to 127 bytes. The change goes to the provider and leaves the override list
  // alone.
  if (!p || !package_id || !key || !value || strnlen(value, 128) > 127) return false;
  if (feature_id && *feature_id)
    return p->feature_set_option && p->feature_set_option(p->user_data, package_id, feature_id, key, value) != 0;
  return p->set_option && p->set_option(p->user_data, package_id, key, value) != 0;
}

bool kui_mod_feature_blocked(const KestrelLauncherCModProvider* p, const KestrelLauncherCModFeature* f) {
  return p && f && f->restricted && blocking_flag(p);
}

bool kui_mod_feature_visible(const KestrelLauncherCModProvider* p, const KestrelLauncherCModFeature* f) {
  if (!f) return false;
  // Features of this package are hidden whatever their flags say.
  if (strncmp(f->package_id, "psx.runtime.settings", sizeof f->package_id) == 0) return false;
  // A restricted feature shows only if it is enabled and a provider is given that does not block.
  return !f->restricted || (p && !blocking_flag(p) && f->enabled);
}

// Answers false only if the provider blocks and each listed feature with this id is restricted;
// one unrestricted match is enough for true, and so is an id that is not listed.
bool kui_mod_feature_available(const KestrelLauncherCModProvider* p, const char* feature_id) {
  if (!p || !p->feature_count || !p->feature_get || !feature_id || !blocking_flag(p)) return true;
  int n = p->feature_count(p->user_data);
  bool seen = false;
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCModFeature f;
    // Fields the callback does not fill then read as zero, not as leftovers.
    memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user_data, i, &f)) continue;
    if (strncmp(f.id, feature_id, sizeof f.id) != 0) continue;
    seen = true;
    if (!f.restricted) return true;
  }
  return !seen;
}

// Entries that feature_get refuses are not counted, so the result can be smaller than the
// provider's count and is no bound for its indices.
int kui_visible_mod_feature_count(const KestrelLauncherCModProvider* p) {
  if (!p || !p->feature_count || !p->feature_get) return 0;
  int n = p->feature_count(p->user_data), visible = 0;
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCModFeature f;
    memset(&f, 0, sizeof f);
    if (p->feature_get(p->user_data, i, &f) && kui_mod_feature_visible(p, &f)) ++visible;
  }
  return visible;
}
