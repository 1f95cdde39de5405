// Switching a mod feature on or off, and asking the player, one after the
// other, for the files its required resources still lack.
#pragma once
#include "kestrel-ui/model/host_records.h"

#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

using KuiResourceDoneFn = std::function<void(const char* path, bool ok)>;

void kui_mod_feature_set_enabled(LauncherModel* m, const KestrelLauncherCModFeature& feature, bool enable);
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int start);
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const KestrelLauncherCModResource& resource, KuiResourceDoneFn done);
// The comma-separated patterns as a list, empty pieces dropped.
std::vector<std::string> kui_resource_patterns(const char* text);
