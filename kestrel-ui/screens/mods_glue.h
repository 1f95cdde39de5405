// The screens' layer over the model's Mods provider: finding a feature, the
// feature-list order, maturity badges, the error text after a failed call,
// the preparation of the mods at launch, the picker completions, and the two
// background jobs the run loop keeps (the mod commit and the native save
// import), whose running flags make "a mod operation runs".
#pragma once
#include "kestrel-ui/model/host_records.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

struct LauncherModel;

// The head both jobs share. The cancel request and the running flag are set on
// one thread and read on another, so they are atomics; the mutex guards the
// progress and the status text.
struct LauncherBackgroundJob {
  std::atomic<bool> cancel_requested{false};
  std::mutex mutex;
  float progress = -1.0f;
  char status[1024] = "";
  std::atomic<bool> running{false};
  // Present when the job can be stopped through its progress report.
  int (*cancellable)(void* job, const char* status, float fraction) = nullptr;
};

struct LauncherModCommitJob {
  LauncherBackgroundJob head;
  char refusal[1024] = "";
  char error[1024] = "";
  // Starts the job (the run loop's): 1 nothing to prepare or done at once, 2 armed
  // or already running, 3 refused (the reason in refusal or error).
  int (*start)(LauncherModCommitJob* job, KestrelLauncherCModProvider* provider, bool opened_in_game,
               const char* game_path) = nullptr;
};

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

// Picker completions (a null path does nothing).
std::function<void(const char*)> kui_mod_install_completion(LauncherModel* m);
std::function<void(const char*)> kui_mod_text_option_completion(LauncherModel* m, const char* package_id,
                                                                const char* feature_id, const char* option_id);
