// Files and folders that features need from the user: where the chosen path is
// kept, and the check of a path against the resource's declaration.
#pragma once
#include <string>

#include "lumenforge/mods/mod_runtime.h"

std::string mod_resource_resolve_path(ModRuntime& rt, const ModPackage& package, const ModFeature& feature,
                                      const ModResource& resource);
bool mod_resource_check(const ModResource& resource, const std::string& path, std::string* status);

// Largest file the identity check hashes (64 MiB).
constexpr uint64_t kModIdentityFileLimit = 67108864;
