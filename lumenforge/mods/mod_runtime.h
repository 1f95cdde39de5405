// The mods runtime's one state record, its lock, the failure reporter that every
// plain-interface operation reports through, and the process-wide registries.
#pragma once
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lumenforge/mods/mod_records.h"
#include "lumenforge/mods/mod_runtime_api.h"

struct ModRuntime {
  std::filesystem::path mods_root = "mods";
  std::string game_id;
  std::string rom_sha256;
  ModCatalog catalog;
  ModSelection current;
  ModSelection saved;
  bool temporary = false;
  std::set<std::string> network_local;
  std::map<std::string, std::string> shared_paths;
  ModPlan current_plan;
  ModPlan committed_plan;
  std::string error;
  bool initialized = false;
  std::string cosmetic_allow;
  std::map<std::string, std::string> digest_cache;
  std::map<std::string, bool> manifest_only_cache;
};

ModRuntime& mod_runtime();
// Guards the runtime record and the provider's slots; the host's variant registry
// calls back in, so it is recursive. The per-frame walks take none.
std::recursive_mutex& mod_runtime_mutex();

// "mods: <operation> failed: <text>" on standard error; the error text becomes
// "Mods are unavailable: <text>".
void mod_failure_report(const char* operation, const char* text);

// Runs body under the runtime lock; an exception is reported under the operation's
// name and gives fallback.
template <typename T, typename F>
T mod_guarded(const char* operation, T fallback, F&& body) {
  std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
  try {
    return body();
  } catch (const std::exception& e) {
    mod_failure_report(operation, e.what());
  } catch (...) {
    mod_failure_report(operation, "unknown exception");
  }
  return fallback;
}
template <typename F>
void mod_guarded_void(const char* operation, F&& body) {
  mod_guarded<int>(operation, 0, [&] {
    body();
    return 0;
  });
}

struct ModPluginEntry {
  ModActivationCallback callback = nullptr;
  bool presentation = false;
};
const ModPluginEntry* mod_plugin_lookup(const std::string& id);

// The known-ROM rows the host handed over, and the generation of that hand-over.
const void* mod_known_rom_rows();
int mod_known_rom_count();
uint32_t mod_known_rom_generation();

// The effective version of a package (the selected version when installed, else
// the greatest version text in byte order), or null.
const ModPackage* mod_catalog_find_package(const ModRuntime& rt, const std::string& package_id);
std::string mod_feature_display_name(const ModRuntime& rt, const std::string& reference);
// The same for a package and one of its features.
std::string mod_feature_display_name(const ModPackage& package, const ModFeature& feature);
const ModPackage* mod_catalog_version(const ModRuntime& rt, const std::string& package_id,
                                      const std::string& version);
