// The catalog under the mods root, the open of the runtime and the mod state file
// "state.toml" that keeps the user's selection.
#pragma once
#include <filesystem>
#include <iosfwd>
#include <string>
#include <system_error>
#include <vector>

#include "lumenforge/mods/mod_runtime.h"

bool mod_state_load(const std::filesystem::path& mods_root, const std::string& game_id,
                    const std::string& rom_sha256, std::string* error);
bool mod_catalog_scan(ModRuntime& rt, std::string* error);
bool mod_state_save(ModRuntime& rt, std::string* error);
std::vector<std::filesystem::path> mod_list_directory(const std::filesystem::path& directory, std::error_code* ec);

// The state file's text for the runtime's shared paths and the given selection.
std::string mod_state_text(const ModRuntime& rt, const ModSelection& selection);
// Reads state.toml text into the runtime's current selection and shared paths,
// up to the end of the stream or its first read error; what was read stays.
void mod_state_read(std::istream& in, ModRuntime& rt);
// The selection that a save writes (the saved selection with the temporary
// resource paths while a temporary selection is active).
ModSelection mod_state_selection_to_write(const ModRuntime& rt);

// Find-or-create of the selection entries: a created or version-less package entry
// takes the version of the record at hand.
PackageSelection& mod_package_selection(ModRuntime& rt, const ModPackage& package);
FeatureSelection& mod_feature_selection(ModRuntime& rt, const ModPackage& package, const std::string& feature_id);
