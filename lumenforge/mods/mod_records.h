// The records of the mods runtime: a package version as its manifest declares it,
// the user's selection, and the resolved plan.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// Holds the data that leads from a package's declaration to a resolved plan. A ModCatalog maps a
// package id to its versions, a ModSelection maps the same ids to the user's choices, and a
// ModPlan carries the resulting issues and plugin callbacks. Options and resources sit in flat
// lists on the package and name their feature by id, so a reader has to match that string instead
// of walking down from the feature. The records own their strings and lists and check nothing
// themselves.
struct ModTarget {
  std::string game_id;
  std::string rom_sha256;
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string source_name;
  std::string source_url;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool experimental = false;
  bool presentation_only = false;
  std::vector<std::string> plugins;
  std::vector<std::string> requires_;  // package id "/" feature id
  std::vector<std::string> distinct_options;
};

enum ModOptionType : int32_t { MOD_OPTION_BOOLEAN = 0, MOD_OPTION_CHOICE = 1, MOD_OPTION_INTEGER = 2 };

struct ModChoice {
  std::string value;
  std::string label;
};

struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  ModOptionType type = MOD_OPTION_BOOLEAN;
  // Kept as text whatever the option's type, like the chosen values in FeatureSelection, so a
  // boolean is the word "false" and not a number.
  std::string default_ = "false";
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;
  std::vector<ModChoice> choices;
};

struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;
  std::string identity;
  std::string normalized_sha1;
  std::string normalized_sha256;
  // Resources with the same non-empty key share one chosen path, even across packages;
  // mod_resource_resolve_path does the matching.
  std::string shared_key;
  std::string file_patterns;
  std::string file_description;
  // Zero or less means that mod_resource_check compares no size.
  int64_t size = 0;
  bool required = true;
  std::string sha256;
};

struct ModBootPoke {
  uint32_t address = 0;
  uint8_t value = 0;
};

struct ModVariant {
  std::string feature;
  std::string id;
  std::string display_name;
  std::string module;
  std::string save_namespace;
  std::string selector_group;
  int64_t selector_order = 0;
  bool has_selector_wram = false;
  uint32_t selector_wram_address = 0;
  uint8_t selector_wram_value = 0;
  std::string source_rom;
  std::string patch;
  std::vector<ModBootPoke> boot_pokes;
  uint32_t boot_entry = 0;
};

struct ModPatch {
  std::string feature;
  std::string id;
  std::string file;
  std::string target_sha256;
};

struct ModPackage {
  bool builtin = false;
  uint32_t format_version = 0;
  std::string id;
  // The catalog orders versions as text, byte by byte: "0.10.0" sorts before "0.9.0", so the
  // greatest text need not be the highest number.
  std::string version;
  std::string name;
  std::string author;
  std::string source_name;
  std::string source_url;
  std::string description;
  std::string license;
  std::filesystem::path root;
  std::vector<ModTarget> targets;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModResource> resources;
  std::vector<ModVariant> variants;
  std::vector<ModPatch> patches;
};

struct FeatureSelection {
  bool enabled = false;
  bool enabled_set = false;
  std::map<std::string, std::string> values;
  // Resource id to chosen path; a missing or empty entry both count as nothing selected.
  std::map<std::string, std::string> resources;
};

struct PackageSelection {
  std::string version;
  std::map<std::string, FeatureSelection> features;
};

using ModSelection = std::map<std::string, PackageSelection>;
using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

typedef void (*ModCallback)(void);

struct PlanIssue {
  std::string package_id;
  std::string feature_id;
  std::string related_package_id;
  std::string related_feature_id;
  std::string code;
  std::string message;
};

struct PluginClaim {
  std::string plugin_id;
  std::string package_id;
  std::string feature_id;
  ModCallback callback = nullptr;
};

struct ModPlan {
  // Starts true and is not tied to the issues list: adding an issue leaves it unchanged.
  bool ok = true;
  std::vector<PlanIssue> issues;
  std::vector<PluginClaim> claims;
};

// The id, version and name of the built-in Coverage Capture package.
inline constexpr const char* kCoveragePackageId = "lumenforge.diagnostics.coverage";
