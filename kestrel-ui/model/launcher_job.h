// The launcher's one background job: a host callback (prepare, rebuild, FMV,
// BIOS prepare, mod content import) on its own thread, progress under the job
// mutex, and the result applied by the UI thread's poll. A job thread that is
// still alive keeps every starter refusing, and a run waits for it before it
// returns, so the process-wide record is never reused under a running thread.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

// One chosen DLC file; a preset message refuses it before the job runs.
struct KuiDlcEntry {
  char path[512];
  char message[512];
  int32_t ok;
};
static_assert(sizeof(KuiDlcEntry) == 1028);

struct LauncherJob {
  LauncherModel* owner;
  char source[1024];
  char result[1024];
  char error[640];
  char status[256];
  char package_id[96];
  char feature_id[96];
  char resource_key[96];
  char content_path[1024];
  float progress;
  uint32_t kind;
  uint32_t ok;
  uint32_t deferred;
  uint32_t cancel;
  void* dlc_list;
  size_t dlc_count;
  size_t dlc_installed;
  char* report;
  size_t report_capacity;
  uint32_t done;
  uint32_t progress_changed;
};

void kui_job_lock();
void kui_job_unlock();
// The record the running job uses (for tests and the host's progress calls).
LauncherJob* kui_job_record();
void kui_job_progress(void* job, const char* status, float fraction);
int kui_job_progress_cancellable(void* job, const char* status, float fraction);

bool kui_start_prepare_thread(LauncherModel* m);
void kui_start_rebuild(LauncherModel* m);
void kui_start_rebuild_checked(LauncherModel* m);
void kui_start_bios_prepare_job(LauncherModel* m);
// The FMV rebuild offers the frame's dialogs answer: an offer is raised only
// while no job runs and the host offers that rebuild. Starting the rebuild
// takes the offer down, unless a job is busy (then the offer stands).
void kui_fmv_optimize_offer(LauncherModel* m);
void kui_fmv_optimize_dismiss(LauncherModel* m);
void kui_fmv_timing_offer(LauncherModel* m);
void kui_fmv_timing_dismiss(LauncherModel* m);
bool kui_fmv_optimize_offered(const LauncherModel* m);
bool kui_fmv_timing_offered(const LauncherModel* m);
void kui_start_fmv_optimize(LauncherModel* m);
void kui_start_fmv_timing_apply(LauncherModel* m);
void kui_start_disc_prepare(LauncherModel* m, const char* source);
void kui_start_deferred_prepare(LauncherModel* m);
// Imports content from path for the resource key of a package's feature.
void kui_start_content_import(LauncherModel* m, const char* package_id, const char* feature_id,
                              const char* resource_key, const char* path);
void kui_run_queued_import(LauncherModel* m);
bool kui_job_cancellable(const LauncherModel* m);
void kui_job_request_cancel(LauncherModel* m);
bool kui_job_cancel_requested(const LauncherModel* m);
void kui_poll_job(LauncherModel* m);
bool kui_error_notice_due(LauncherModel* m);
bool kui_rebuild_available(const LauncherModel* m);

// A job thread is alive (started and not yet returned from its body).
bool kui_job_thread_alive();
// For the end of a run: polls the model until no job thread is alive and no
// result is pending, calling between (when given) every few milliseconds
// meanwhile. A running job is left to finish, never asked to stop.
void kui_job_wait_idle(LauncherModel* m, void (*between)(void) = nullptr);
