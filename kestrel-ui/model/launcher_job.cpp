// The background job: starters, the thread body, progress and the poll.
#include "kestrel-ui/model/launcher_job.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/dlc_texts.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/remembered_paths.h"
#include "kestrel-ui/model/text_util.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

std::mutex g_job_mutex;
LauncherJob g_job;
int g_threads_alive = 0;  // guarded by g_job_mutex
bool g_import_queued = false;

bool text_set(const char* s) { return s && *s; }

bool any_thread_alive() {
  std::lock_guard<std::mutex> lock(g_job_mutex);
  return g_threads_alive > 0;
}

// The common start of every job, or false when a job runs.
bool begin(LauncherModel* m, uint32_t kind, const char* source, const char* title, const char* host_status,
           const char* default_status) {
  if (!m || m->job_busy || any_thread_alive()) return false;
  memset(&g_job, 0, sizeof g_job);
  g_job.owner = m;
  g_job.kind = kind;
  g_job.progress = -1;
  kui_copy_str(g_job.source, sizeof g_job.source, source);
  m->job_busy = true;
  m->busy_phase = 0;
  m->progress = -1;
  m->error_text[0] = 0;
  if (title) kui_copy_str(m->job_title, sizeof m->job_title, title);
  kui_copy_str(m->status_text, sizeof m->status_text, text_set(host_status) ? host_status : default_status);
  return true;
}


void run_dlc_import(LauncherJob* job, const LauncherHostConfig* h) {
  if (!h || !h->dlc_import_fn) {
    kui_copy_str(job->error, sizeof job->error, "No DLC import callback.");
    return;
  }
  KuiDlcEntry* entries = static_cast<KuiDlcEntry*>(job->dlc_list);
  size_t used = 0;
  for (size_t i = 0; i < job->dlc_count; ++i) {
    KuiDlcEntry& e = entries[i];
    char status[64];
    snprintf(status, sizeof status, "Importing DLC %zu of %zu", i + 1, job->dlc_count);
    kui_job_progress(job, status, float(i) / float(job->dlc_count));
    if (!e.message[0]) {
      e.ok = h->dlc_import_fn(h->dlc_user, e.path, e.message, sizeof e.message) != 0;
      e.message[sizeof e.message - 1] = 0;
      if (e.ok) {
        ++job->dlc_installed;
        kui_copy_str(job->result, sizeof job->result, e.path);
      }
    } else {
      e.ok = 0;
    }
    const char* name = e.path;
    for (const char* p = e.path; *p; ++p)
      if (*p == '/' || *p == '\\') name = p + 1;
    const char* what = e.ok ? "Installed" : e.message[0] ? e.message : "Import failed";
    if (job->report && job->report_capacity > used) {
      int n = snprintf(job->report + used, job->report_capacity - used, "%s: %s\n", name, what);
      // A line that does not fit is not kept; the next one is written over it.
      if (n > 0 && size_t(n) < job->report_capacity - used)
        used += size_t(n);
      else
        job->report[used] = 0;
    }
  }
  job->ok = job->dlc_installed == job->dlc_count;
}

void kui_prepare_thread_main(LauncherJob* job) {
  job->result[0] = 0;
  job->error[0] = 0;
  job->ok = 0;
  LauncherModel* o = job->owner;
  const LauncherHostConfig* h = o ? &o->host : nullptr;
  switch (job->kind) {
    case 1:
    case 3:
    case 4: {
      KuiJobFn fn = !h ? nullptr : job->kind == 1 ? h->rebuild_fn : job->kind == 3 ? h->fmv_optimize_fn : h->fmv_timing_fn;
      if (!fn)
        kui_copy_str(job->error, sizeof job->error,
                     job->kind == 1   ? "No rebuild callback."
                     : job->kind == 3 ? "No PGO optimize callback."
                                      : "No FMV timing optimize callback.");
      else
        job->ok = fn(job->source, job->result, sizeof job->result, job->error, sizeof job->error, kui_job_progress,
                     job) != 0;
      break;
    }
    case 5:
      if (!h || !h->bios_prepare_fn) {
        kui_copy_str(job->error, sizeof job->error, "No BIOS prepare callback.");
      } else {
        job->ok = h->bios_prepare_fn(job->source, job->error, sizeof job->error, kui_job_progress, job) != 0;
        if (job->ok) kui_copy_str(job->result, sizeof job->result, "ok");
      }
      break;
    case 6: {
      const KestrelLauncherCModProvider* p = h ? h->mod_provider : nullptr;
      // The package, the feature and the resource key are the three texts that
      // name the resource to the provider's import.
      job->ok = p->import_content(p->user_data, job->package_id, job->feature_id, job->resource_key,
                                  job->content_path, job->source, kui_job_progress, job, job->error,
                                  sizeof job->error) != 0;
      break;
    }
    case 7:
      run_dlc_import(job, h);
      break;
    default:
      if (h && job->deferred && h->deferred_prepare_fn) {
        job->ok = h->deferred_prepare_fn(job->source, job->result, sizeof job->result, job->error,
                                         sizeof job->error, kui_job_progress_cancellable, job) != 0;
      } else if (h && h->prepare_progress_fn) {
        job->ok = h->prepare_progress_fn(job->source, job->result, sizeof job->result, job->error,
                                         sizeof job->error, kui_job_progress, job) != 0;
      } else if (h && h->prepare_fn) {
        job->ok = h->prepare_fn(job->source, job->result, sizeof job->result, job->error, sizeof job->error) != 0;
      } else {
        kui_copy_str(job->error, sizeof job->error, "No prepare callback.");
      }
  }
  job->result[sizeof job->result - 1] = 0;
  job->error[sizeof job->error - 1] = 0;
  std::lock_guard<std::mutex> lock(g_job_mutex);
  job->done = 1;
  --g_threads_alive;
}

void start_plain(LauncherModel* m, uint32_t kind, const char* title, const char* host_status,
                 const char* default_status) {
  if (begin(m, kind, m->image_path, title, host_status, default_status)) kui_start_prepare_thread(m);
}

}  // namespace

void kui_job_lock() { g_job_mutex.lock(); }
void kui_job_unlock() { g_job_mutex.unlock(); }
LauncherJob* kui_job_record() { return &g_job; }

bool kui_job_thread_alive() { return any_thread_alive(); }

void kui_job_progress(void* job, const char* status, float fraction) {
  LauncherJob* j = static_cast<LauncherJob*>(job);
  if (!j) return;
  std::lock_guard<std::mutex> lock(g_job_mutex);
  j->progress = fraction;
  if (text_set(status)) kui_copy_str(j->status, sizeof j->status, status);
  j->progress_changed = 1;
}

int kui_job_progress_cancellable(void* job, const char* status, float fraction) {
  LauncherJob* j = static_cast<LauncherJob*>(job);
  if (!j) return 0;
  std::lock_guard<std::mutex> lock(g_job_mutex);
  if (j->cancel) return 0;
  j->progress = fraction >= 0 && fraction <= 1 ? fraction : -1;
  kui_copy_str(j->status, sizeof j->status, status);
  j->progress_changed = 1;
  return 1;
}

bool kui_start_prepare_thread(LauncherModel* m) {
  if (!m) return false;
  m->error_notice[0] = 0;
  m->error_notice_countdown = 0;
  {
    std::lock_guard<std::mutex> lock(g_job_mutex);
    ++g_threads_alive;
  }
  try {
    std::thread(kui_prepare_thread_main, &g_job).detach();
    return true;
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(g_job_mutex);
      --g_threads_alive;
      g_job.owner = nullptr;
    }
    m->job_busy = false;
    kui_copy_str(m->error_text, sizeof m->error_text, "Failed to start prepare thread.");
    m->status_text[0] = 0;
    return false;
  }
}

// The wizard's rebuild path: the host's preparation is there and not required
// before Play. Whether a preparation is followed by a build is the host's
// rebuild callback's business (see the prepare result below).
bool kui_rebuild_available(const LauncherModel* m) {
  return kui_host_offers_jobs(m) && !m->host.prepare_required &&
         (m->host.prepare_progress_fn || m->host.prepare_fn);
}

void kui_start_rebuild(LauncherModel* m) {
  if (!m) return;
  start_plain(m, 1, nullptr, m->host.rebuild_status_text, "Building game…");
}

void kui_start_rebuild_checked(LauncherModel* m) {
  if (!m || !m->host.rebuild_fn || m->job_busy || any_thread_alive()) return;
  if (!m->image_path[0]) {
    kui_copy_str(m->error_text, sizeof m->error_text, "Select a ROM before rebuilding.");
    return;
  }
  m->job_title[0] = 0;
  kui_start_rebuild(m);
}

void kui_start_bios_prepare_job(LauncherModel* m) {
  if (!m || !m->host.bios_prepare_fn || !m->settings.f.BiosPath[0]) return;
  if (begin(m, 5, m->settings.f.BiosPath, kui_bios_prepare_title(m), m->host.bios_prepare_status,
            "Compiling your BIOS for this build…"))
    kui_start_prepare_thread(m);
}

void kui_fmv_optimize_offer(LauncherModel* m) {
  if (m && !m->job_busy && m->host.fmv_optimize_fn) m->fmv_optimize_offer = true;
}
void kui_fmv_optimize_dismiss(LauncherModel* m) {
  if (m) m->fmv_optimize_offer = false;
}
void kui_fmv_timing_offer(LauncherModel* m) {
  if (m && !m->job_busy && m->host.fmv_timing_fn) m->fmv_timing_offer = true;
}
void kui_fmv_timing_dismiss(LauncherModel* m) {
  if (m) m->fmv_timing_offer = false;
}
bool kui_fmv_optimize_offered(const LauncherModel* m) { return m && m->fmv_optimize_offer; }
bool kui_fmv_timing_offered(const LauncherModel* m) { return m && m->fmv_timing_offer; }

void kui_start_fmv_optimize(LauncherModel* m) {
  if (!m || !m->host.fmv_optimize_fn || m->job_busy || any_thread_alive()) return;
  m->fmv_optimize_offer = false;
  if (!m->image_path[0]) {
    kui_copy_str(m->error_text, sizeof m->error_text, "Select a disc image before optimizing FMV.");
    return;
  }
  start_plain(m, 3, "Optimize FMV Playback", m->host.fmv_optimize_status_text,
              "Optimizing FMV (instrument → train → rebuild)…");
}

void kui_start_fmv_timing_apply(LauncherModel* m) {
  if (!m || !m->host.fmv_timing_fn || m->job_busy || any_thread_alive()) return;
  m->fmv_timing_offer = false;
  if (!m->image_path[0]) {
    kui_copy_str(m->error_text, sizeof m->error_text, "Select a disc image before applying FMV timing.");
    return;
  }
  start_plain(m, 4, "Apply FMV Timing Opt", m->host.fmv_timing_status_text, "Regenerating sources and rebuilding…");
}

void kui_start_disc_prepare(LauncherModel* m, const char* source) {
  if (!m || m->job_busy || any_thread_alive()) return;
  const LauncherHostConfig& h = m->host;
  bool can = h.prepare_fn || h.prepare_progress_fn || (m->deferred_mode && h.deferred_prepare_fn);
  if (!can || !text_set(source)) return;
  if (strlen(source) >= 1024) {
    kui_copy_str(m->error_text, sizeof m->error_text, "The system source path is too long.");
    return;
  }
  if (m->console_key_needed && !m->console_key_present) {
    // Prepared as soon as the key is entered.
    kui_copy_str(m->pending_source, sizeof m->pending_source, source);
    return;
  }
  m->pending_source[0] = 0;
  // The source becomes the chosen image and is remembered, unless the host
  // imports a system source here (its own data, not a game image).
  const bool system_import = text_set(h.system_media_key_title);
  if (!m->deferred_mode && !system_import) {
    if (strcmp(source, m->image_path) != 0) kui_select_rom(m, source);
    kui_save_remembered_paths(m);
  }
  if (begin(m, 0, source, m->deferred_mode ? "Preparing game image" : "", h.prepare_status_text,
            "Preparing disc image…")) {
    g_job.deferred = m->deferred_mode;
    kui_start_prepare_thread(m);
  }
}

void kui_start_deferred_prepare(LauncherModel* m) {
  if (!m || !m->deferred_pending || m->job_busy || any_thread_alive()) return;
  m->deferred_pending = false;
  char path[1024];
  kui_copy_str(path, sizeof path, m->deferred_path);
  kui_start_disc_prepare(m, path);
}

void kui_start_content_import(LauncherModel* m, const char* package_id, const char* feature_id,
                              const char* resource_key, const char* path) {
  if (!m) return;
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  if (!p || !p->import_content || m->job_busy || any_thread_alive()) return;
  const char* image = kui_effective_rom_path(m);
  if (!image[0]) {
    kui_copy_str(m->mods_status, sizeof m->mods_status, "Select your game image before importing content.");
    return;
  }
  auto fits = [](const char* s, size_t n) { return s && *s && strlen(s) < n; };
  if (!fits(package_id, 96) || !fits(feature_id, 96) || !fits(resource_key, 96) || !fits(path, 1024) ||
      strlen(image) >= 1024) {
    kui_copy_str(m->mods_status, sizeof m->mods_status, "The selected resource path is too long or invalid.");
    return;
  }
  if (!begin(m, 6, image, "Importing game content", nullptr, "Checking your files and preparing content..."))
    return;
  kui_copy_str(g_job.package_id, sizeof g_job.package_id, package_id);
  kui_copy_str(g_job.feature_id, sizeof g_job.feature_id, feature_id);
  kui_copy_str(g_job.resource_key, sizeof g_job.resource_key, resource_key);
  kui_copy_str(g_job.content_path, sizeof g_job.content_path, path);
  g_import_queued = true;
}

void kui_run_queued_import(LauncherModel* m) {
  if (!m || !m->job_busy || !g_import_queued || g_job.owner != m) return;
  g_import_queued = false;
  if (!kui_start_prepare_thread(m)) kui_copy_str(m->mods_status, sizeof m->mods_status, m->error_text);
}

bool kui_job_cancellable(const LauncherModel* m) {
  if (!m || !m->job_busy || !m->host.deferred_prepare_fn) return false;
  std::lock_guard<std::mutex> lock(g_job_mutex);
  return g_job.owner == m && g_job.deferred;
}

void kui_job_request_cancel(LauncherModel* m) {
  if (!kui_job_cancellable(m)) return;
  std::lock_guard<std::mutex> lock(g_job_mutex);
  if (g_job.owner == m) g_job.cancel = 1;
}

bool kui_job_cancel_requested(const LauncherModel* m) {
  if (!m) return false;
  std::lock_guard<std::mutex> lock(g_job_mutex);
  return g_job.owner == m && g_job.cancel;
}

void kui_poll_job(LauncherModel* m) {
  if (!m || !m->job_busy) return;
  m->busy_phase += 0.02f;
  if (m->busy_phase > 1) m->busy_phase = 0;
  uint32_t kind, ok, deferred, cancel;
  char result[1024], error[640];
  {
    std::lock_guard<std::mutex> lock(g_job_mutex);
    if (g_job.owner != m) return;
    if (g_job.progress_changed) {
      if (g_job.deferred || g_job.progress >= 0) m->progress = g_job.progress;
      if (g_job.status[0]) kui_copy_str(m->status_text, sizeof m->status_text, g_job.status);
      g_job.progress_changed = 0;
    }
    if (!g_job.done) return;
    kind = g_job.kind;
    ok = g_job.ok;
    deferred = g_job.deferred;
    cancel = g_job.cancel;
    kui_copy_str(result, sizeof result, g_job.result);
    kui_copy_str(error, sizeof error, g_job.error);
    g_job.owner = nullptr;
  }
  m->job_busy = false;
  m->progress = -1;
  const LauncherHostConfig& h = m->host;

  if (deferred) {
    m->job_title[0] = 0;
    if (cancel) {
      kui_copy_str(m->status_text, sizeof m->status_text, "Game image preparation canceled.");
      m->error_text[0] = 0;
    } else if (ok && result[0] && strcmp(result, g_job.source) == 0) {
      char previous[1024];
      kui_copy_str(previous, sizeof previous, m->image_path);
      kui_load_game_image(m, result);
      if (kui_image_usable(m)) {
        kui_save_remembered_paths(m);
        m->prepared = true;
        kui_copy_str(m->status_text, sizeof m->status_text,
                     text_set(h.prepare_done_text) ? h.prepare_done_text : "Game image ready.");
      } else {
        kui_copy_str(m->error_text, sizeof m->error_text,
                     m->image_note[0] ? m->image_note
                                      : "The prepared game image could not be verified; previous selection retained.");
        char note[640];
        kui_copy_str(note, sizeof note, m->error_text);
        kui_load_game_image(m, previous);
        kui_copy_str(m->error_text, sizeof m->error_text, note);
        m->status_text[0] = 0;
      }
    } else {
      m->status_text[0] = 0;
      kui_copy_str(m->error_text, sizeof m->error_text,
                   error[0] ? error
                   : ok     ? "The prepared game image did not retain its original source."
                            : "Game image preparation failed; previous selection retained.");
    }
    return;
  }

  switch (kind) {
    case 1:
    case 3:
    case 4: {
      int i = kind == 1 ? 0 : kind == 3 ? 1 : 2;
      static const char* done[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
      static const char* restart[] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                      "FMV timing applied — restarting…"};
      static const char* failed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
      const char* host_done = kind == 1 ? h.rebuild_done_text : kind == 3 ? h.fmv_optimize_done_text
                                                                          : h.fmv_timing_done_text;
      if (ok && result[0]) {
        kui_copy_str(m->built_program_path, sizeof m->built_program_path, result);
        kui_bios_commit_change(m);
        m->bios_undo_on_failure = false;
        kui_save_remembered_paths(m);
        m->prepared = true;
        kui_copy_str(m->status_text, sizeof m->status_text, text_set(host_done) ? host_done : done[i]);
        m->error_text[0] = 0;
        if (h.restart_after_rebuild) {
          kui_copy_str(m->status_text, sizeof m->status_text, restart[i]);
          m->exit_request = 3;
        }
      } else {
        kui_bios_revert_change(m);
        m->status_text[0] = 0;
        kui_copy_str(m->error_text, sizeof m->error_text, error[0] ? error : failed[i]);
        kui_reopen_first_run_setup(m, 1);
      }
      break;
    }
    case 5:
      m->job_title[0] = 0;
      if (ok) {
        kui_bios_commit_change(m);
        kui_verify_bios(m);
        m->error_text[0] = 0;
        kui_copy_str(m->status_text, sizeof m->status_text,
                     text_set(h.bios_prepare_done_text) ? h.bios_prepare_done_text : "BIOS ready.");
      } else {
        kui_bios_revert_change(m);
        m->status_text[0] = 0;
        kui_copy_str(m->error_text, sizeof m->error_text, error[0] ? error : "BIOS prepare failed.");
      }
      kui_reopen_first_run_setup(m, 1);
      break;
    case 7: {
      m->dlc_import_running = false;
      if (!ok) m->dlc_failed = true;
      m->job_title[0] = m->error_text[0] = m->status_text[0] = 0;
      free(m->dlc_report);
      size_t installed, count;
      {
        std::lock_guard<std::mutex> lock(g_job_mutex);
        m->dlc_report = g_job.report;
        g_job.report = nullptr;
        free(g_job.dlc_list);
        g_job.dlc_list = nullptr;
        installed = g_job.dlc_installed;
        count = g_job.dlc_count;
      }
      if (installed > 0) {
        kui_copy_str(m->dlc_path, sizeof m->dlc_path, result);
        m->dlc_count = h.dlc_report_count ? size_t(*h.dlc_report_count) : installed;
      }
      if (ok)
        snprintf(m->dlc_summary, sizeof m->dlc_summary, "%zu installed%s", count,
                 h.opened_in_game ? "; restart to use" : "");
      else
        snprintf(m->dlc_summary, sizeof m->dlc_summary, "%zu installed%s%zu failed", installed, ", ",
                 count - installed);
      break;
    }
    case 6:
      m->job_title[0] = 0;
      m->status_text[0] = 0;
      kui_copy_str(m->mods_status, sizeof m->mods_status,
                   ok ? "Content imported. Changes apply on PLAY."
                   : error[0] ? error
                              : "Content import failed; previous selection retained.");
      break;
    default:
      if (!ok || !result[0]) {
        kui_bios_revert_change(m);
        m->status_text[0] = 0;
        kui_copy_str(m->error_text, sizeof m->error_text, error[0] ? error : "Disc prepare failed.");
        kui_reopen_first_run_setup(m, 1);
        bool was_rejected = m->disc_id_state == 3;
        kui_read_disc_identity(m);
        m->disc_rejected = m->disc_id_state == 3 && (m->disc_rejected || !was_rejected);
      } else {
        if (h.console_key_done_fn) {
          h.console_key_done_fn(result);
          kui_read_host_dlc_texts(m);
        }
        kui_select_rom(m, result);
        m->error_text[0] = 0;
        // A preparation that a build follows starts that build itself whenever
        // the host has its rebuild callback, also where the wizard's rebuild
        // path is not offered (a preparation is required before Play).
        if (h.rebuild_after_prepare && h.rebuild_fn) {
          kui_copy_str(m->status_text, sizeof m->status_text,
                       text_set(h.prepare_done_text) ? h.prepare_done_text : "Sources ready — starting build…");
          kui_start_rebuild(m);
        } else {
          kui_bios_commit_change(m);
          m->bios_undo_on_failure = false;
          m->prepared = true;
          kui_copy_str(m->status_text, sizeof m->status_text,
                       text_set(h.prepare_done_text) ? h.prepare_done_text : "Disc ready.");
        }
      }
  }
}

bool kui_error_notice_due(LauncherModel* m) {
  if (!m) return false;
  if (!m->error_text[0]) {
    m->error_notice[0] = 0;
    m->error_notice_countdown = 0;
    return false;
  }
  if (strcmp(m->error_text, m->error_notice) != 0) {
    kui_copy_str(m->error_notice, sizeof m->error_notice, m->error_text);
    m->error_notice_countdown = 2;
  }
  if (m->error_notice_countdown > 0) {
    --m->error_notice_countdown;
    return true;
  }
  return false;
}

void kui_job_wait_idle(LauncherModel* m, void (*between)(void)) {
  if (!m) return;
  {
    // A queued import that never started has no thread to wait for.
    std::lock_guard<std::mutex> lock(g_job_mutex);
    if (g_import_queued && g_job.owner == m && g_threads_alive == 0) {
      g_import_queued = false;
      g_job.owner = nullptr;
      m->job_busy = false;
    }
  }
  while (any_thread_alive() || m->job_busy) {
    kui_poll_job(m);
    if (!any_thread_alive() && m->job_busy) {
      std::lock_guard<std::mutex> lock(g_job_mutex);
      if (g_job.owner != m) m->job_busy = false;
    }
    if (any_thread_alive() || m->job_busy) {
      if (between) between();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}
