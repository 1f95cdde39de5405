// The screens' layer over the model's Mods provider: finding a feature, the
// feature-list order, maturity badges, the error text after a failed call,
// the preparation of the mods at launch, the picker completions, and the two
// background jobs the run loop keeps (the mod commit and the native save
// import), whose running flags make "a mod operation runs".
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/screens/mod_commit_job.h"

#include <cstdint>
#include <functional>

struct LauncherModel;

// The run loop points these at its two job records and clears them at its end.
void kui_set_mod_jobs(LauncherModCommitJob* commit, LauncherBackgroundJob* save_import);
LauncherModCommitJob* kui_mod_commit_job();
LauncherBackgroundJob* kui_save_import_job();
bool kui_mod_job_busy();

bool kui_mod_feature_find(LauncherModel* m, const char* package_id, const char* feature_id,
                          KestrelLauncherCModFeature* out);
bool kui_pgxp_option_present(LauncherModel* m);
bool kui_mod_sibling_feature_find(const KestrelLauncherCModProvider* p, const KestrelLauncherCModFeature* feature,
                                  const char* feature_id, KestrelLauncherCModFeature* out);
bool kui_option_has_own_group(const KestrelLauncherCModFeature& feature, const KestrelLauncherCModOption& option);
bool kui_mod_resource_is_folder(const KestrelLauncherCModResource& resource);

struct KuiFeatureRow {
  int32_t index;
  KestrelLauncherCModFeature feature;
};
bool kui_mod_feature_row_before(const KuiFeatureRow& a, const KuiFeatureRow& b);

void kui_mod_error_set(LauncherModel* m);
bool kui_mod_prepare_launch(LauncherModel* m);
const char* kui_mod_maturity_badge(int maturity);
const char* kui_mod_maturity_text(int maturity);

// The package-install picker's completion (a null path does nothing); a
// text option's picker completes through kui_mod_text_browse.
std::function<void(const char*)> kui_mod_install_completion(LauncherModel* m);
