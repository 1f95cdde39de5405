// ModCore's records and its internal operations: manifests, catalog, selections,
// resolution and the context that holds them. Everything here runs on the calling
// thread's active context, which the entry points of modcore.h set.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrel-ui/modcore/modcore.h"

struct ModCoreTarget {
  std::string game_id;
  std::string rom_sha256;
};

struct ModCoreFeature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  std::string channel = "stable";
  std::vector<std::string> plugins;
  std::vector<std::string> requirements;  // the manifest's "requires": package id "/" feature id
};

enum ModCoreOptionType : int32_t { MODCORE_OPTION_BOOLEAN = 0, MODCORE_OPTION_CHOICE = 1, MODCORE_OPTION_INTEGER = 2 };

struct ModCoreChoice {
  std::string value;
  std::string label;
};

struct ModCoreOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  ModCoreOptionType type = MODCORE_OPTION_BOOLEAN;
  std::string default_value = "false";  // the manifest's "default"
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;
  std::vector<ModCoreChoice> choices;
};

struct ModCoreResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;
  std::string sha256;
  std::string file_patterns;
  std::string file_description;
  int64_t size = 0;
  bool required = true;
};

struct ModCoreManifest {
  int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path directory;
  std::vector<ModCoreTarget> targets;
  std::vector<ModCoreFeature> features;
  std::vector<ModCoreOption> options;
  std::vector<ModCoreResource> resources;
};

using ModCoreCatalog = std::map<std::string, std::map<std::string, ModCoreManifest>>;

struct FeatureState {
  bool enabled = false;
  bool enabled_set = false;
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> resources;
};

struct PackageState {
  std::string version;
  std::map<std::string, FeatureState> features;
};

struct ModIssue {
  std::string package_id;
  std::string feature_id;
  std::string other_package_id;
  std::string other_feature_id;
  std::string key;
  std::string message;
};

struct PluginActivation {
  std::string plugin;
  std::string package_id;
  std::string feature_id;
  ModCoreCallback callback = nullptr;
  std::map<std::string, std::string> options;
  std::filesystem::path package_directory;
  std::map<std::string, std::string> resources;
};

// A whole copy of an activation, every field (the committed resolution keeps
// its own).
void modcore_plugin_activation_copy(const PluginActivation& from, PluginActivation* to);

struct ModResolution {
  bool ok = true;
  std::vector<ModIssue> issues;
  std::vector<PluginActivation> activations;
};

struct PluginRegistration {
  ModCoreCallback callback = nullptr;
  std::string exclusive_key;
};

using ActiveModIdentity = std::array<uint8_t, 32>;

struct ModCoreContext {
  std::map<std::string, PluginRegistration> plugin_registry;
  std::vector<ModCoreCallback> reset_callbacks;
  std::vector<ModCoreCallback> plugin_callbacks;
  std::filesystem::path mods_root;
  std::string game_id;
  std::string target_rom_sha256;
  ModCoreCatalog catalog;
  std::map<std::string, PackageState> package_states;
  ModResolution working;
  ModResolution committed_resolution;
  std::string error;
  bool loaded = false;
  bool committed = false;
  ActiveModIdentity identity{};
  const PluginActivation* current_activation = nullptr;
};

// ---- text, identifiers, options (the engine's TOML subset)
std::string modcore_trim(const std::string& text);
std::string modcore_strip_comment(const std::string& line);
bool modcore_parse_string(const std::string& value, std::string* out);
std::string modcore_quote_string(const std::string& text);
bool modcore_parse_integer(const std::string& value, int64_t* out);
bool modcore_parse_bool(const std::string& value, bool* out);
bool modcore_parse_requires(const std::string& value, std::vector<std::string>* out);
bool modcore_is_identifier(const std::string& text);
bool modcore_is_sha256_hex(const std::string& text);
bool modcore_check_option_value(const ModCoreOption& option, const std::string& value, std::string* error);
// The first feature of each id among the features of a manifest being read, grown
// by each plugin entry, so that binding plugins costs the same in a manifest of any
// size. Only features that are read whole may be indexed.
struct ModCoreFeatureIndex {
  std::unordered_map<std::string, size_t> first;
  size_t indexed = 0;
};
// Without an index the features are looked up all the same, through one of its own.
bool modcore_commit_plugin_entry(std::string* pending_feature, std::string* pending_plugin, ModCoreManifest* manifest,
                                 std::string* error, ModCoreFeatureIndex* index = nullptr);
bool modcore_file_sha256_hex(const std::filesystem::path& path, std::string* out, std::string* error);

// ---- paths and streams
bool modcore_is_symlink(const std::filesystem::path& path);
bool modcore_path_is_inside(const std::filesystem::path& directory, const std::filesystem::path& path);
void modcore_remove_staging(ModCoreContext* context, const std::filesystem::path& path);
void modcore_append_field(std::vector<uint8_t>* stream, const std::string& text);
void modcore_set_error(std::string* error, const std::string& text);
int modcore_content_rejected(std::string* error);

// ---- manifests and catalog
bool modcore_manifest_parse(const std::filesystem::path& path, ModCoreManifest* manifest, std::string* error);
const ModCoreFeature* modcore_find_feature(const ModCoreManifest& manifest, const std::string& feature_id);
bool modcore_resource_is_directory(const ModCoreResource& resource);
bool modcore_catalog_scan(ModCoreContext* context, std::string* error);

// ---- the active context and the selections
ModCoreContext* modcore_active_context();
const ModCoreManifest* modcore_selected_package(const std::string& package_id);
PackageState& modcore_package_state(const ModCoreManifest& manifest);
bool modcore_feature_enabled(const ModCoreManifest& manifest, const ModCoreFeature& feature);
std::string modcore_selected_resource_path(const ModCoreManifest& manifest, const std::string& feature_id,
                                           const ModCoreResource& resource);
std::string modcore_option_value_text(const ModCoreManifest& manifest, const std::string& feature_id,
                                      const ModCoreOption& option);

// ---- plugins
bool modcore_register_plugin(const char* name, ModCoreCallback callback);
bool modcore_register_exclusive_plugin(const char* name, const char* exclusive_key, ModCoreCallback callback);

// ---- resolution, identity, state
ModResolution modcore_resource_check(ModCoreContext* context);
bool modcore_content_digest(const std::filesystem::path& path, std::vector<uint8_t>* stream, std::string* error);
std::vector<uint8_t> modcore_identity_stream(ModCoreContext* context, std::string* error, bool* ok);
bool modcore_compute_identity(ModCoreContext* context, ActiveModIdentity* identity, std::string* error);
std::string modcore_state_text(const ModCoreContext& context);
void modcore_state_read(std::istream& in, ModCoreContext* context);
bool modcore_state_load(const std::filesystem::path& mods_root, const std::string& game_id,
                        const std::string& rom_sha256, std::string* error);
bool modcore_set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled);
bool modcore_set_option_value(const std::string& package_id, const std::string& feature_id,
                              const std::string& option_id, const std::string& value);
bool modcore_state_save(const std::string& rom_path, std::string* error);
int modcore_archive_install(const char* archive_path);

// Runs an operation as an entry point: the context becomes the thread's active one
// for the call, and an exception becomes `failed` with its text as the error text.
template <class R, class F>
R modcore_entry(ModCoreContext* context, R failed, F&& operation);

// ---- implementation of modcore_entry
#include <exception>
struct ModCoreActiveScope {
  explicit ModCoreActiveScope(ModCoreContext* context);
  ~ModCoreActiveScope();
  ModCoreActiveScope(const ModCoreActiveScope&) = delete;
  ModCoreActiveScope& operator=(const ModCoreActiveScope&) = delete;
  ModCoreContext* previous;
};

template <class R, class F>
R modcore_entry(ModCoreContext* context, R failed, F&& operation) {
  if (!context) return failed;
  ModCoreActiveScope scope(context);
  try {
    return operation();
  } catch (const std::exception& e) {
    context->error = e.what();
  } catch (...) {
    context->error = "Mod core operation failed";
  }
  return failed;
}
