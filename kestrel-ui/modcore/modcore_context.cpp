// The context, the thread's active context, the plugin registry and its callbacks,
// and the entry points that read or adopt the context's state.
#include <cstring>
#include <new>
#include <stdexcept>

#include "kestrel-ui/modcore/modcore_records.h"
#include "kestrel-ui/modcore/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Each thread has its own pointer, so a context made active on one thread is not active on
// another.
thread_local ModCoreContext* g_active_context = nullptr;

// False only for a null callback. One that is already listed counts as success and is not added
// again, so it runs once per pass.
bool add_unique(std::vector<ModCoreCallback>* list, ModCoreCallback callback) {
  if (!callback) return false;
  for (ModCoreCallback c : *list)
    if (c == callback) return true;
  list->push_back(callback);
  return true;
}

// Callbacks run in the order they were added, and one added during the pass first runs in the next
// pass.
void call_all(const std::vector<ModCoreCallback>& list) {
  // Copied: a callback may register more callbacks while the list runs.
  std::vector<ModCoreCallback> calls = list;
  for (ModCoreCallback c : calls)
    if (c) c();
}

// Copies text and its terminating zero when it fits below the capacity.
int32_t copy_out(const std::string& text, char* out, uint32_t capacity) {
  // The terminating zero needs a byte of its own: with capacity 4, "abc" is copied as 4 bytes,
  // while "abcd" gives 0 and leaves out untouched.
  if (text.size() >= capacity) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace

// Scopes nest: the constructor saves the pointer it replaces and the destructor puts it back, also
// when an exception unwinds the stack. They must end in reverse order of creation, or an older
// pointer would become active again.
ModCoreActiveScope::ModCoreActiveScope(ModCoreContext* context) : previous(g_active_context) {
  g_active_context = context;
}
ModCoreActiveScope::~ModCoreActiveScope() { g_active_context = previous; }

// Throws instead of returning null, so callers use the result without a test.
ModCoreContext* modcore_active_context() {
  if (!g_active_context) throw std::logic_error("no active mod context");
  return g_active_context;
}

// ---------------------------------------------------------------- selections

const ModCoreManifest* modcore_selected_package(const std::string& package_id) {
  ModCoreContext* c = modcore_active_context();
  auto pkg = c->catalog.find(package_id);
  if (pkg == c->catalog.end() || pkg->second.empty()) return nullptr;
  auto state = c->package_states.find(package_id);
  // A stored version wins as long as it is still in the catalog. If it has gone, the lookup falls
  // through to the default below and leaves the stored text as it is.
  if (state != c->package_states.end() && !state->second.version.empty()) {
    auto v = pkg->second.find(state->second.version);
    if (v != pkg->second.end()) return &v->second;
  }
  // The last key in the map's order. With 1.0 and 1.1 installed, a stored 1.0 returns 1.0, while
  // an empty or uninstalled stored version returns 1.1.
  return &pkg->second.rbegin()->second;
}

// The first use creates the record and fixes its version, so a version installed later does not
// shift the selection. Functions that look like plain reads, such as modcore_feature_enabled, come
// through here too and can therefore add a record.
PackageState& modcore_package_state(const ModCoreManifest& manifest) {
  PackageState& s = modcore_active_context()->package_states[manifest.id];
  if (s.version.empty()) s.version = manifest.version;
  return s;
}

namespace {
FeatureState& feature_state(const ModCoreManifest& manifest, const std::string& feature_id) {
  return modcore_package_state(manifest).features[feature_id];
}
}  // namespace

bool modcore_feature_enabled(const ModCoreManifest& manifest, const ModCoreFeature& feature) {
  FeatureState& f = feature_state(manifest, feature.id);
  // Until enabled_set is true, the manifest's default is copied in on each read. The stored flag
  // therefore counts as a choice only together with enabled_set.
  if (!f.enabled_set) f.enabled = feature.default_enabled;
  return f.enabled;
}

std::string modcore_selected_resource_path(const ModCoreManifest& manifest, const std::string& feature_id,
                                           const ModCoreResource& resource) {
  FeatureState& f = feature_state(manifest, feature_id);
  auto it = f.resources.find(resource.id);
  // An empty string means that no path is selected; callers test for it.
  return it == f.resources.end() ? std::string() : it->second;
}

std::string modcore_option_value_text(const ModCoreManifest& manifest, const std::string& feature_id,
                                      const ModCoreOption& option) {
  FeatureState& f = feature_state(manifest, feature_id);
  // Uses find, so asking for a value does not store one, and an option that was not set keeps
  // following the manifest's default.
  auto it = f.values.find(option.id);
  return it == f.values.end() ? option.default_value : it->second;
}

// ---------------------------------------------------------------- plugins

bool modcore_register_plugin(const char* name, ModCoreCallback callback) {
  if (!name || !callback || !modcore_is_identifier(name)) return false;
  auto& registry = modcore_active_context()->plugin_registry;
  auto it = registry.find(name);
  // Registering the same name and callback again succeeds. A different callback under a known name
  // is refused and the first one stays.
  if (it != registry.end() && it->second.callback != callback) return false;
  registry[name].callback = callback;
  return true;
}

bool modcore_register_exclusive_plugin(const char* name, const char* exclusive_key, ModCoreCallback callback) {
  if (!exclusive_key || !modcore_is_identifier(exclusive_key)) return false;
  // This call has to come first: it rejects a null name before the name is used as a key below,
  // and it makes sure that the entry exists.
  if (!modcore_register_plugin(name, callback)) return false;
  PluginRegistration& r = modcore_active_context()->plugin_registry[name];
  // A plugin registered without a key may gain one later. After that the same key passes again and
  // a different one is refused.
  if (!r.exclusive_key.empty() && r.exclusive_key != exclusive_key) return false;
  r.exclusive_key = exclusive_key;
  return true;
}

namespace {
// Calls visit(manifest, feature) for every listed feature until it returns true.
template <class F>
void visit_features(ModCoreContext* c, F&& visit) {
  // The context passed in must also be the active one, because modcore_selected_package looks
  // there. One version per package is visited, in catalog order and then manifest order, which
  // gives the count and the indexed lookup the same numbering.
  for (auto& [id, versions] : c->catalog) {
    const ModCoreManifest* m = modcore_selected_package(id);
    if (!m) continue;
    for (const ModCoreFeature& f : m->features)
      if (visit(*m, f)) return;
  }
}
}  // namespace

extern "C" {

ModCoreContext* modcore_context_create(void) { return new (std::nothrow) ModCoreContext(); }

void modcore_context_destroy(ModCoreContext* context) { delete context; }

// The text belongs to the context: the pointer holds until the error next changes or the context
// is destroyed.
const char* modcore_last_error_c(ModCoreContext* context) {
  return context ? context->error.c_str() : "Null mod context";
}

const char* modcore_last_error(void) { return modcore_active_context()->error.c_str(); }

void modcore_identity_c(ModCoreContext* context, uint8_t identity[32]) {
  if (context && identity) std::memcpy(identity, context->identity.data(), 32);
}

void modcore_identity(uint8_t identity[32]) {
  ModCoreContext* c = modcore_active_context();
  if (identity) std::memcpy(identity, c->identity.data(), 32);
}

int32_t modcore_adopt_identity_c(ModCoreContext* context, const char* game_id, const char* rom_sha256,
                                 const char* identity) {
  return modcore_entry(context, int32_t(0), [&]() -> int32_t {
    // All input is checked before anything is stored, so a refused call changes nothing but the
    // error text.
    if (!game_id || !*game_id || !rom_sha256 || !identity || !modcore_is_sha256_hex(rom_sha256) ||
        !modcore_is_sha256_hex(identity)) {
      context->error = "Invalid resolved-plan identity";
      return 0;
    }
    // Two digits make one byte, the high one first: "3f" gives 3 << 4 | 15 = 63. The formula
    // covers 0 to 9 and lower-case a to f.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (int i = 0; i < 32; i++) context->identity[i] = uint8_t(nibble(identity[2 * i]) << 4 | nibble(identity[2 * i + 1]));
    context->game_id = game_id;
    context->target_rom_sha256 = rom_sha256;
    // Together with loaded, this flag is what lets modcore_activate_plugins run.
    context->committed = true;
    context->error.clear();
    return 1;
  });
}

// Empties the plugin callbacks before the reset callbacks run. The reset list itself stays, so the
// same callbacks run at the next reset too.
void modcore_reset_plugins(void) {
  ModCoreContext* c = modcore_active_context();
  c->plugin_callbacks.clear();
  call_all(c->reset_callbacks);
  c->current_activation = nullptr;
}

// Starts over on each call: old plugin callbacks go, the reset callbacks run, then the activations
// run in their resolved order. Unless the context is both loaded and committed, nothing happens,
// not even the reset.
void modcore_activate_plugins(void) {
  ModCoreContext* c = modcore_active_context();
  if (!c->loaded || !c->committed) return;
  c->plugin_callbacks.clear();
  call_all(c->reset_callbacks);
  // The destructor clears current_activation also when a callback throws. Otherwise later option
  // and resource lookups would still answer from the activation that failed.
  struct Clear {
    ModCoreContext* c;
    ~Clear() { c->current_activation = nullptr; }
  } clear{c};
  // Both the loop and current_activation refer into this vector, so a plugin callback must not
  // cause it to be rebuilt.
  for (const PluginActivation& a : c->committed_resolution.activations) {
    c->current_activation = &a;
    if (a.callback) a.callback();
  }
}

int32_t modcore_activate_plugins_c(ModCoreContext* context) {
  return modcore_entry(context, int32_t(0), [&]() -> int32_t {
    modcore_activate_plugins();
    return context->committed ? 1 : 0;
  });
}

void modcore_run_plugin_callbacks(void) { call_all(modcore_active_context()->plugin_callbacks); }

int32_t modcore_add_plugin_callback(ModCoreCallback callback) {
  return add_unique(&modcore_active_context()->plugin_callbacks, callback) ? 1 : 0;
}

int32_t modcore_add_reset_callback(ModCoreCallback callback) {
  return add_unique(&modcore_active_context()->reset_callbacks, callback) ? 1 : 0;
}

int32_t modcore_register_plugin_c(ModCoreContext* context, const char* plugin, const char* exclusive_key,
                                  ModCoreCallback callback) {
  return modcore_entry(context, int32_t(0), [&]() -> int32_t {
    // A null or empty key means a plain registration, which leaves a key from an earlier call in
    // place.
    if (!exclusive_key || !*exclusive_key) return modcore_register_plugin(plugin, callback) ? 1 : 0;
    return modcore_register_exclusive_plugin(plugin, exclusive_key, callback) ? 1 : 0;
  });
}


uint32_t modcore_feature_count_c(ModCoreContext* context) {
  return modcore_entry(context, uint32_t(0), [&]() -> uint32_t {
    uint32_t n = 0;
    visit_features(context, [&](const ModCoreManifest&, const ModCoreFeature&) {
      n++;
      return false;
    });
    return n;
  });
}

int32_t modcore_feature_at_c(ModCoreContext* context, uint32_t index, ModFeatureRow* row) {
  return modcore_entry(context, int32_t(0), [&]() -> int32_t {
    if (!row) return 0;
    uint32_t n = 0;
    int32_t found = 0;
    visit_features(context, [&](const ModCoreManifest& m, const ModCoreFeature& f) {
      // Counting starts at 0: for index 2 the visits see n as 0, 1 and 2, and the third fills the
      // row. Past the last feature the row stays untouched and the result is 0.
      if (n++ != index) return false;
      // The row borrows its strings from the catalog, which modcore_catalog_scan clears, so a
      // caller that needs them longer must copy them.
      row->package_id = m.id.c_str();
      row->feature_id = f.id.c_str();
      row->name = f.name.c_str();
      row->description = f.description.c_str();
      row->enabled = modcore_feature_enabled(m, f) ? 1 : 0;
      found = 1;
      return true;
    });
    return found;
  });
}

uint32_t modcore_issue_count_c(ModCoreContext* context) {
  return context ? uint32_t(context->working.issues.size()) : 0;
}

int32_t modcore_issue_at_c(ModCoreContext* context, uint32_t index, const char** package_id, const char** feature_id,
                           const char** other_package_id, const char** other_feature_id, const char** key,
                           const char** message) {
  if (!context || !package_id || !feature_id || !other_package_id || !other_feature_id || !key || !message) return 0;
  // The outputs are written only for a valid index. They point into the working issues and hold
  // until that list changes.
  if (index >= context->working.issues.size()) return 0;
  const ModIssue& i = context->working.issues[index];
  *package_id = i.package_id.c_str();
  *feature_id = i.feature_id.c_str();
  *other_package_id = i.other_package_id.c_str();
  *other_feature_id = i.other_feature_id.c_str();
  *key = i.key.c_str();
  *message = i.message.c_str();
  return 1;
}

int32_t modcore_resource_file_path(const char* relative_path, char* out, uint32_t capacity) {
  ModCoreContext* c = modcore_active_context();
  if (!c->current_activation || !relative_path || !out || capacity == 0) return 0;
  // The text of the path is tested first. Then canonical resolves links on both sides, so the
  // comparison below works on real locations; it also fails for a file that does not exist.
  if (!zip_path_is_safe(relative_path)) return 0;
  std::error_code ec;
  fs::path dir = fs::canonical(c->current_activation->package_directory, ec);
  if (ec) return 0;
  fs::path file = fs::canonical(dir / relative_path, ec);
  if (ec || !fs::is_regular_file(file, ec)) return 0;
  // With dir /m/p, the file /m/p/a/b.bin gives a/b.bin and passes. A link that leads to /m/q/b.bin
  // gives ../q/b.bin and is refused.
  fs::path rel = file.lexically_relative(dir);
  if (rel.empty() || rel.string().rfind("..", 0) == 0) return 0;
  return copy_out(file.string(), out, capacity);
}

int32_t modcore_resource_file_path_c(ModCoreContext* context, const char* relative_path, char* out, uint32_t capacity) {
  return modcore_entry(context, int32_t(0), [&] { return modcore_resource_file_path(relative_path, out, capacity); });
}

int32_t modcore_select_resource_c(ModCoreContext* context, const char* package_id, const char* feature_id,
                                  const char* resource_id, const char* path) {
  return modcore_entry(context, int32_t(0), [&]() -> int32_t {
    if (!package_id || !feature_id || !resource_id || !path) return 0;
    const ModCoreManifest* m = modcore_selected_package(package_id);
    if (!m) return 0;
    for (const ModCoreResource& r : m->resources) {
      // Both feature and id must match, since two features may use the same resource id. The path
      // is stored without a look at the disk; modcore_content_digest examines it when the identity
      // is computed.
      if (r.feature != feature_id || r.id != resource_id) continue;
      modcore_package_state(*m).features[feature_id].resources[resource_id] = path;
      context->error.clear();
      return 1;
    }
    context->error = "Unknown feature resource";
    return 0;
  });
}

int32_t modcore_activation_option_value(const char* option_id, char* out, uint32_t capacity) {
  ModCoreContext* c = modcore_active_context();
  // An answer exists only while current_activation is set, which modcore_activate_plugins does
  // around each plugin's callback. The result 0 also covers an unknown option and a buffer that is
  // too small.
  if (!c->current_activation || !option_id || !out || capacity == 0) return 0;
  auto it = c->current_activation->options.find(option_id);
  if (it == c->current_activation->options.end()) return 0;
  return copy_out(it->second, out, capacity);
}

int32_t modcore_activation_option_value_c(ModCoreContext* context, const char* option_id, char* out, uint32_t capacity) {
  return modcore_entry(context, int32_t(0), [&] { return modcore_activation_option_value(option_id, out, capacity); });
}

int32_t modcore_activation_resource_path(const char* resource_id, char* out, uint32_t capacity) {
  ModCoreContext* c = modcore_active_context();
  if (!c->current_activation || !resource_id || !out || capacity == 0) return 0;
  auto it = c->current_activation->resources.find(resource_id);
  // An empty path is a resource without a selection, and it gives 0 just as an unknown id does.
  if (it == c->current_activation->resources.end() || it->second.empty()) return 0;
  return copy_out(it->second, out, capacity);
}

int32_t modcore_activation_resource_path_c(ModCoreContext* context, const char* resource_id, char* out,
                                           uint32_t capacity) {
  return modcore_entry(context, int32_t(0),
                       [&] { return modcore_activation_resource_path(resource_id, out, capacity); });
}

}  // extern "C"
