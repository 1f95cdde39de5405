// The enabled state of features and the values of their options, as every part of
// the runtime reads and changes them in the current selection.
#pragma once
#include <string>
#include <utility>

#include "lumenforge/mods/mod_runtime.h"

// Reading pins the package's version and stores the default when the user never
// set the feature; the built-in feature stands for coverage capture.
bool mod_feature_enabled(ModRuntime& rt, const ModPackage& package, const ModFeature& feature);
std::string mod_option_effective_value(ModRuntime& rt, const ModPackage& package, const ModFeature& feature,
                                       const ModOption& option);
// The package and feature a "package/feature" reference names, or nulls.
std::pair<const ModPackage*, const ModFeature*> mod_requirement_resolve(const ModRuntime& rt,
                                                                        const std::string& reference);
void mod_feature_enable_cascade(ModRuntime& rt, const ModPackage& package, const ModFeature& feature, int depth);
void mod_feature_set_off(ModRuntime& rt, const ModPackage& package, const ModFeature& feature);
void mod_feature_disable_unmet(ModRuntime& rt);
