// The launcher's background jobs: the launch commit of the mods (with an
// optional preparation on a worker thread, its progress, status and cancel
// request) and the generic head the save import shares with it.
#pragma once
#include "kestrel-ui/model/host_records.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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

struct LauncherModCommitJob;
int kui_mod_job_start(LauncherModCommitJob* job, KestrelLauncherCModProvider* provider, bool opened_in_game,
                      const char* game_path);

struct LauncherModCommitJob {
  LauncherBackgroundJob head;
  std::thread worker;
  std::atomic<bool> finished{false};
  bool launch_pending = false;
  bool succeeded = false;
  bool close_after = false;  // the window was closing when the worker started
  int (*run)(void* user, const char* path) = nullptr;
  int (*job)(void* user, const char* path, KuiModProgressFn report, void* job) = nullptr;
  const char* (*last_error)(void* user) = nullptr;
  void* user = nullptr;
  std::string path;
  char error[1024] = "";  // the job's own failure

  // The launch preparation: what was prepared last, and the provider's
  // operations copied when the job was armed.
  const KestrelLauncherCModProvider* prepared_provider = nullptr;
  std::string prepared_path;
  uintptr_t prepared_token = 0;
  bool has_prepared = false;
  bool launch_after = false;
  bool prepare_failed = false;
  bool uses_commit_run = false;
  int (*copied_commit)(void*, const char*) = nullptr;
  int (*copied_prepare)(void*, const char*) = nullptr;
  const char* (*copied_last_error)(void*) = nullptr;
  void* copied_user = nullptr;
  std::string commit_path;
  char refusal[1024] = "";  // why the commit or its preparation failed

  // Starts the job (the play action's): 1 nothing to prepare or done at once,
  // 2 armed or already running, 3 refused (the reason in refusal or error).
  int (*start)(LauncherModCommitJob* job, KestrelLauncherCModProvider* provider, bool opened_in_game,
               const char* game_path) = kui_mod_job_start;

  // The run loop's check once a frame: 0 nothing done, 1 ready, 2 a
  // background preparation was armed, 3 failed.
  int poll(KestrelLauncherCModProvider* provider, bool opened_in_game, const char* game_path);
  // The step start shares: asks the provider to prepare; 1 ready (and, with
  // launch_after, committed), 2 armed, 3 refused.
  int run_callbacks(KestrelLauncherCModProvider* provider, const char* game_path, bool launch_after);
  // The worker's body: runs the job operation and marks the job finished.
  void thread_main();

  LauncherModCommitJob() = default;
  LauncherModCommitJob(const LauncherModCommitJob&) = delete;
  LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
  // Asks a job operation to stop and waits for the worker.
  ~LauncherModCommitJob();
};

// The progress report a job operation receives: 1 to go on, 0 once cancelled.
int kui_mod_job_report(void* job, const char* status, float fraction);
// Creates the worker of an armed job (once per arming).
void kui_mod_job_launch_worker(LauncherModCommitJob* job, bool closing);

enum KuiModJobEnd : int { KUI_MOD_JOB_NOT_ENDED = 0, KUI_MOD_JOB_ENDED = 1, KUI_MOD_JOB_CLOSE_LAUNCHER = 2 };
// Joins a finished worker and settles the outcome on the model.
int kui_mod_job_handle_end(LauncherModCommitJob* job, LauncherModel* m, bool closing);
// The refusal, or the job's own error when there is none, as the mods status
// on the Mods view.
void kui_mod_job_show_failure(const LauncherModCommitJob* job, LauncherModel* m);
