// manifest.toml: one package version read into a ModPackage and checked whole,
// and the lookups on package records that the runtime shares.
#pragma once
#include <filesystem>
#include <string>

#include "lumenforge/mods/mod_records.h"

bool mod_manifest_parse(const std::filesystem::path& path, ModPackage* package, std::string* error);

const ModFeature* mod_package_find_feature(const ModPackage& package, const std::string& feature_id);
const ModOption* mod_package_find_option(const ModPackage& package, const std::string& feature_id,
                                         const std::string& option_id);
const ModResource* mod_package_find_resource(const ModPackage& package, const std::string& feature_id,
                                             const std::string& resource_id);
bool mod_resource_is_directory(const ModResource& resource);
bool mod_option_check_value(const ModOption& option, const std::string& value, std::string* error);
