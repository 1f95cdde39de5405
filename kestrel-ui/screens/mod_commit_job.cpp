/*
 * Runs a mod provider's commit or preparation, either at once on the calling thread or on a
 * worker, and settles the result on the launcher model. Start and poll ask the provider whether
 * work is needed; arm then fills in the job and raises the running flag, the launch step creates
 * the thread, and the end step joins it once the finished flag is up. The starting calls answer 1
 * for ready, 2 for armed and 3 for failed. Exceptions thrown by the provider's callbacks are
 * caught and turned into text in refusal or error.
 */
#include "kestrel-ui/screens/mod_commit_job.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/text_util.h"

#include <cmath>
#include <cstring>
#include <exception>

namespace {

constexpr const char* kFailed = "The mod operation failed.";
constexpr const char* kPrepareRaised = "The mod preparation callback raised an exception.";
constexpr const char* kCommitRaised = "The mod commit callback raised an exception.";
constexpr const char* kWorkerRaised = "The mod operation raised an exception.";

template <size_t N>
void set_text(char (&out)[N], const char* text) {
  kui_copy_str(out, N, text && text[0] ? text : kFailed);
}

// Asks the provider for its reason. A missing callback, a null or empty text and a throwing
// callback all end in the generic failure message, so the buffer is never left blank.
template <size_t N>
void set_last_error(char (&out)[N], const char* (*last_error)(void*), void* user) {
  const char* text = nullptr;
  try {
    if (last_error) text = last_error(user);
  } catch (...) {
    text = nullptr;
  }
  set_text(out, text);
}

// The message of the exception being handled, or the fallback when it has none.
template <size_t N>
void set_from_exception(char (&out)[N], const char* fallback) {
  try {
    // Rethrowing recovers the current exception's type here, so callers need only a catch-all. It
    // must run inside a handler; with no exception in flight a bare throw ends the program.
    throw;
  } catch (const std::exception& e) {
    kui_copy_str(out, N, e.what() && e.what()[0] ? e.what() : fallback);
  } catch (...) {
    kui_copy_str(out, N, fallback);
  }
}

const char* or_empty(const char* path) { return path ? path : ""; }

bool background_capable(const KestrelLauncherCModProvider* p) {
  return p->commit_run || p->flags.background_commit != 0;
}

// Remembers which provider, path and token were looked at last, which is what poll compares
// against. It also clears prepare_failed, so a caller that records a failure must set the flag
// afterwards.
void record_preparation(LauncherModCommitJob* j, const KestrelLauncherCModProvider* p, const char* path,
                        uintptr_t token) {
  j->prepared_provider = p;
  j->prepared_path = or_empty(path);
  j->prepared_token = token;
  j->has_prepared = true;
  j->prepare_failed = false;
}

// Copies a path for the worker; false with the reason when memory runs out.
template <size_t N>
bool store_path(std::string& out, const char* path, char (&error)[N]) {
  try {
    out = or_empty(path);
    return true;
  } catch (...) {
    set_from_exception(error, kFailed);
    return false;
  }
}

// Prepares the job for a worker without creating the thread. With commit_run, the worker runs that
// operation and the real commit follows in kui_mod_job_handle_end, so the callbacks and path are
// copied for then. Without it, the worker runs prepare_run, or the plain commit when that is null
// too.
int arm(LauncherModCommitJob* j, const KestrelLauncherCModProvider* p, const char* path, bool launch_after) {
  j->uses_commit_run = p->commit_run != nullptr;
  if (j->uses_commit_run) {
    if (!store_path(j->commit_path, path, j->refusal)) return 3;
    j->copied_commit = p->commit;
    j->copied_prepare = p->prepare_check;
    j->copied_last_error = p->last_error;
    j->copied_user = p->user_data;
  }
  j->launch_after = launch_after;
  auto operation = j->uses_commit_run ? p->commit_run : p->prepare_run;
  if (!p->commit || j->head.running) return 3;
  if (!store_path(j->path, path, j->error)) return 3;
  j->run = p->commit;
  j->last_error = p->last_error;
  j->user = p->user_data;
  j->job = operation;
  // Only an operation receives the progress report, and the report is how a cancel reaches it; a
  // plain commit cannot be stopped midway.
  j->head.cancellable = operation ? kui_mod_job_report : nullptr;
  j->head.cancel_requested = false;
  {
    // The status and progress are shared with the reporting thread, so they are reset under the
    // mutex.
    std::lock_guard<std::mutex> lock(j->head.mutex);
    j->head.status[0] = 0;
    j->head.progress = -1.0f;
  }
  j->error[0] = 0;
  j->succeeded = false;
  j->finished = false;
  j->launch_pending = true;
  // Raised last, once the fields are reset. From here start answers 2 and poll answers 0 until the
  // end step lowers it.
  j->head.running = true;
  return 2;
}

// The state token of a preparation about to start; false (with the refusal
// set) when the provider threw.
bool take_token(LauncherModCommitJob* j, const KestrelLauncherCModProvider* p, uintptr_t* token) {
  try {
    *token = p->prepare_token(p->user_data);
    return true;
  } catch (...) {
    set_from_exception(j->refusal, kPrepareRaised);
    j->prepare_failed = true;
    return false;
  }
}

}  // namespace

LauncherModCommitJob::~LauncherModCommitJob() {
  // The worker uses this object's members, and destroying a joinable thread would end the program,
  // so the join cannot be skipped. A plain commit is simply waited for.
  if (job) head.cancel_requested = true;
  if (worker.joinable()) worker.join();
}

int kui_mod_job_start(LauncherModCommitJob* j, KestrelLauncherCModProvider* p, bool opened_in_game,
                      const char* path) {
  if (j->head.running) return 2;
  j->refusal[0] = 0;
  j->prepare_failed = false;
  if (!p || !p->commit) return 1;
  // In game, or with a provider that offers no background work, the commit runs to its end on this
  // thread.
  if (opened_in_game || !background_capable(p)) {
    int ok = 0;
    try {
      ok = p->commit(p->user_data, or_empty(path));
    } catch (...) {
      set_from_exception(j->refusal, kCommitRaised);
      return 3;
    }
    if (ok) return 1;
    set_last_error(j->refusal, p->last_error, p->user_data);
    return 3;
  }
  if (!p->prepare_check) return arm(j, p, path, true);
  if (!p->prepare_token) {
    if (p->commit_run) return j->run_callbacks(p, path, true);
    return arm(j, p, path, true);
  }
  uintptr_t token = 0;
  if (!take_token(j, p, &token)) return 3;
  record_preparation(j, p, path, token);
  return j->run_callbacks(p, path, true);
}

int LauncherModCommitJob::run_callbacks(KestrelLauncherCModProvider* p, const char* path, bool launch_after) {
  refusal[0] = 0;
  int r = 0;
  try {
    r = p->prepare_check(p->user_data, or_empty(path));
  } catch (...) {
    set_from_exception(refusal, kPrepareRaised);
    prepare_failed = true;
    return 3;
  }
  // The check answers 0 when work is still needed, 1 when the content is ready, and anything else
  // for a failure.
  if (r == 0) return arm(this, p, path, launch_after);
  if (r != 1) {
    set_last_error(refusal, p->last_error, p->user_data);
    return 3;
  }
  if (!launch_after || !p->commit_run) return 1;
  try {
    if (p->commit(p->user_data, or_empty(path))) return 1;
  } catch (...) {
    set_from_exception(refusal, kCommitRaised);
    return 3;
  }
  set_last_error(refusal, p->last_error, p->user_data);
  return 3;
}

int LauncherModCommitJob::poll(KestrelLauncherCModProvider* p, bool opened_in_game, const char* path) {
  if (head.running || opened_in_game || !p || !background_capable(p) || !p->commit || !p->prepare_check ||
      !path || !path[0] || !p->prepare_token)
    return 0;
  // A provider that threw is not called again each frame for the same path. A new provider or
  // path, or a start that clears prepare_failed, lets it run once more.
  if (prepare_failed && has_prepared && prepared_provider == p && prepared_path == path) return 0;
  uintptr_t token = 0;
  if (!take_token(this, p, &token)) {
    // Recording comes first because it clears prepare_failed; in the other order the next frame
    // would call the throwing provider again.
    record_preparation(this, p, path, 0);
    prepare_failed = true;
    return 3;
  }
  // One check per state token: if token 7 was checked and failed, later frames with 7 return 0,
  // and token 8 triggers a new check.
  if (has_prepared && prepared_provider == p && prepared_path == path && prepared_token == token)
    return 0;
  record_preparation(this, p, path, token);
  refusal[0] = 0;
  int r = 0;
  try {
    r = p->prepare_check(p->user_data, path);
  } catch (...) {
    set_from_exception(refusal, kPrepareRaised);
    prepare_failed = true;
    return 3;
  }
  if (r == 1) return 1;
  if (r == 0) return arm(this, p, path, false);
  set_last_error(refusal, p->last_error, p->user_data);
  return 3;
}

int kui_mod_job_report(void* context, const char* status, float fraction) {
  auto* j = static_cast<LauncherModCommitJob*>(context);
  if (j->head.cancel_requested) return 0;
  std::lock_guard<std::mutex> lock(j->head.mutex);
  // Fractions outside 0 to 1 become -1, the value the job also starts with: 0.5 is kept, 1.5 is
  // not. NaN needs its own test because both comparisons are false for it.
  j->head.progress = (std::isnan(fraction) || fraction < 0 || fraction > 1) ? -1.0f : fraction;
  kui_copy_str(j->head.status, sizeof j->head.status, status ? status : "");
  // Read again because a cancel may have arrived while this thread waited for the lock or copied
  // the text.
  return j->head.cancel_requested ? 0 : 1;
}

void LauncherModCommitJob::thread_main() {
  try {
    int r = job ? job(user, path.c_str(), kui_mod_job_report, this) : run(user, path.c_str());
    succeeded = r != 0;
    if (!succeeded) set_last_error(error, last_error, user);
  } catch (...) {
    succeeded = false;
    set_from_exception(error, kWorkerRaised);
  }
  // Set last, after succeeded and error are written, because the end step reads those once it sees
  // this flag.
  finished = true;
}

void kui_mod_job_launch_worker(LauncherModCommitJob* j, bool closing) {
  // Assigning over a joinable thread would end the program, so a previous worker must have been
  // joined first.
  if (!j->launch_pending || j->worker.joinable()) return;
  j->launch_pending = false;
  if (closing) j->close_after = true;
  try {
    j->worker = std::thread(&LauncherModCommitJob::thread_main, j);
  } catch (...) {
    set_from_exception(j->error, kFailed);
    // With no thread to do it, the job is marked finished here. Since arm left succeeded false,
    // the end step reports the error as a normal failure.
    j->finished = true;
  }
}

void kui_mod_job_show_failure(const LauncherModCommitJob* j, LauncherModel* m) {
  kui_copy_str(m->mods_status, sizeof m->mods_status, j->refusal[0] ? j->refusal : j->error);
  kui_set_view(m, KUI_VIEW_MODS);
}

int kui_mod_job_handle_end(LauncherModCommitJob* j, LauncherModel* m, bool closing) {
  if (!j->head.running || !j->finished) return KUI_MOD_JOB_NOT_ENDED;
  if (j->worker.joinable()) j->worker.join();
  j->head.running = false;
  // When the launcher is closing, the result is dropped: neither the commit nor a status message
  // follows.
  if (j->close_after || closing) {
    j->close_after = false;
    return KUI_MOD_JOB_CLOSE_LAUNCHER;
  }
  bool ok = j->succeeded;
  // A cancel wins even if the worker succeeded before noticing it, so nothing is committed.
  if (j->head.cancel_requested) {
    kui_copy_str(j->refusal, sizeof j->refusal, "Preparation canceled.");
    ok = false;
  }
  if (ok && j->launch_after && j->uses_commit_run) {
    // The selection may have changed while the worker ran, so the check is repeated on the copied
    // path. It must answer 1; 0 means the prepared content no longer fits. Without a check
    // callback, 1 is assumed.
    int r = 1;
    if (j->copied_prepare) {
      try {
        r = j->copied_prepare(j->copied_user, j->commit_path.c_str());
      } catch (...) {
        set_from_exception(j->refusal, kPrepareRaised);
        ok = false;
      }
      if (ok && r == 0) {
        kui_copy_str(j->refusal, sizeof j->refusal, "Selected media changed. Choose Play to prepare it again.");
        ok = false;
      } else if (ok && r != 1) {
        set_last_error(j->refusal, j->copied_last_error, j->copied_user);
        ok = false;
      }
    }
    if (ok) {
      try {
        // This commit runs on the thread that settles the job, not on the worker, and a zero
        // result counts as failure.
        if (!j->copied_commit || !j->copied_commit(j->copied_user, j->commit_path.c_str())) {
          set_last_error(j->refusal, j->copied_last_error, j->copied_user);
          ok = false;
        }
      } catch (...) {
        set_from_exception(j->refusal, kCommitRaised);
        ok = false;
      }
    }
  }
  if (ok) {
    m->mods_status[0] = 0;
    // Only a job armed for launching asks the launcher to exit; one armed by poll just clears the
    // status.
    if (j->launch_after) m->exit_request = 1;
  } else {
    kui_mod_job_show_failure(j, m);
    kui_set_play_request(m, false);
  }
  return KUI_MOD_JOB_ENDED;
}
