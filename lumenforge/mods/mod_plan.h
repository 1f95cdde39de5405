// The plan resolved from the catalog and the selection, and the effective set: the
// canonical text of the enabled features that can change the simulation.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lumenforge/mods/mod_runtime.h"

ModPlan mod_resolve_report(ModRuntime& rt);
void mod_plan_refresh();
bool mod_feature_exempt(ModRuntime& rt, const ModPackage& package, const ModFeature& feature);
bool mod_presentation_claim_accepted(ModRuntime& rt, const ModPackage& package, const ModFeature& feature);
bool mod_cosmetic_allowed(ModRuntime& rt, const ModPackage& package);
bool mod_package_manifest_only(ModRuntime& rt, const ModPackage& package);
std::string mod_effective_set_text(ModRuntime& rt);
// Walks the packages of the current selection in id order, each by its effective
// version (ids without one are passed over), until fn returns false. The ids are
// taken first: the lookups fn makes may add selection entries.
void mod_for_each_selected_package(ModRuntime& rt,
                                   const std::function<bool(const std::string& id, const ModPackage& package)>& fn);
int mod_check_set(ModRuntime& rt, const char* host_set, std::string* message);

// One line of a host's effective set, split as the comparison and the adoption read it.
struct ModSetLine {
  std::string package_id, version, feature_id;
  // The blank-separated "key=value" tokens after the feature id; others are passed over.
  std::vector<std::pair<std::string, std::string>> options;
};
bool mod_parse_set_line(const std::string& line, ModSetLine* out);
