// The console BIOS: verification, the change flow and the prepare job's gate.
#include "kestrel-ui/model/bios.h"

#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/remembered_paths.h"
#include "kestrel-ui/model/text_util.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the model's BIOS state in step with the configured path by asking the host's verifier, and
// decides when a prepare job must run. kui_set_bios_path applies a file at once, refuses it, or
// holds it as pending when it needs preparing. An accepted pending file replaces the configured
// path while the previous one is kept, until kui_bios_commit_change drops that copy or
// kui_bios_revert_change restores it. The predicates at the end read the fields that
// kui_verify_bios last filled, so they are current only after it has run.
bool text_set(const char* t) { return t && *t; }
char* configured(LauncherModel* m) { return m->settings.f.BiosPath; }
const char* configured(const LauncherModel* m) { return m->settings.f.BiosPath; }

void set_message(LauncherModel* m, const char* text) { kui_copy_str(m->bios_message, sizeof m->bios_message, text); }

// The absolute form of a path when it resolves, else the path as given.
void absolute_or_given(const char* path, char* out, size_t capacity) {
  char resolved[PATH_MAX];
  // realpath fails for a path that does not exist, and the text is then kept as given, so a
  // missing file can still be configured and reported.
  if (path && *path && realpath(path, resolved))
    kui_copy_str(out, capacity, resolved);
  else
    kui_copy_str(out, capacity, path);
}

bool image_chosen(const LauncherModel* m) { return m->image_selected && m->image_path[0]; }

// A size text of "--" rules the image out even when a path is set.
bool image_usable_for_prepare(const LauncherModel* m) { return image_chosen(m) && strcmp(m->size_text, "--") != 0; }

bool host_names_builtin_bios(const LauncherModel* m) { return kui_bios_name(m) != nullptr; }

}  // namespace

bool kui_host_offers_jobs(const LauncherModel* m) {
  return m && (m->host.bios_prepare_offered || m->host.console_key_label);
}

bool kui_bios_has_verifier(const LauncherModel* m) {
  return m && (m->host.bios_verify_context_fn || m->host.bios_verify_fn);
}

const char* kui_bios_name(const LauncherModel* m) {
  return m && text_set(m->host.builtin_bios_name) ? m->host.builtin_bios_name : nullptr;
}

bool kui_bios_verified(const LauncherModel* m) { return m && m->bios_usable && m->bios_recognised; }

int kui_bios_query(const LauncherModel* m, const char* path, KuiBiosCheck* out) {
  if (!out) return -1;
  memset(out, 0, sizeof *out);
  if (!m) return -1;
  // An empty path asks about the BIOS available without a file, so null is turned into one.
  const char* p = path ? path : "";
  const char* image = m->image_selected ? m->image_path : "";
  int r;
  if (m->host.bios_verify_context_fn)
    r = m->host.bios_verify_context_fn(m->host.bios_verify_user, p, image, out) ? 1 : 0;
  else if (m->host.bios_verify_fn)
    r = m->host.bios_verify_fn(p, out) ? 1 : 0;
  else
    return -1;
  // The message was filled by the host, so its last byte is forced to zero before it is read as
  // text.
  out->message[sizeof out->message - 1] = 0;
  return r;
}

void kui_verify_bios_when_required(LauncherModel* m) {
  if (m && m->host.bios_required && kui_bios_has_verifier(m)) kui_verify_bios(m);
}

// Clears the old verdict, then asks the verifier twice: first with an empty path for what the
// build offers, then with the configured file. Without a configured file the first answer becomes
// the verdict. A game that needs no BIOS is usable at once, without a query.
void kui_verify_bios(LauncherModel* m) {
  if (!m) return;
  m->bios_usable = m->bios_recognised = m->bios_needs_prepare = false;
  m->bios_retail_verified = m->bios_refused = false;
  // Stays true unless a verifier answers the empty query and says otherwise; a failed query or an
  // absent verifier does not clear it.
  m->bios_builtin_available = true;
  m->bios_message[0] = 0;
  if (!kui_bios_needed(m)) {
    m->bios_usable = true;
    return;
  }
  KuiBiosCheck empty;
  int base = kui_bios_query(m, "", &empty);
  if (base == 1) m->bios_builtin_available = empty.usable || empty.retail_verified;
  if (configured(m)[0]) {
    KuiBiosCheck c;
    int r = kui_bios_query(m, configured(m), &c);
    if (r < 0) {
      // With no verifier, being able to open the file is the only test. The file then counts as
      // usable but not recognised, so kui_bios_verified stays false.
      FILE* f = fopen(configured(m), "rb");
      m->bios_usable = f != nullptr;
      if (f)
        fclose(f);
      else
        set_message(m, "BIOS file not found.");
    } else if (r == 1) {
      m->bios_retail_verified = c.retail_verified;
      // A retail-verified file counts as usable even if the host left usable unset.
      m->bios_usable = c.usable || c.retail_verified;
      m->bios_recognised = c.recognised;
      m->bios_needs_prepare = c.needs_prepare;
      set_message(m, c.message);
    } else {
      set_message(m, "BIOS verification failed.");
    }
    return;
  }
  if (base < 0) {
    m->bios_usable = true;
    m->bios_needs_prepare = false;
    set_message(m, "Using OpenBIOS.");
  } else if (base == 0) {
    set_message(m, "BIOS verification failed.");
  } else {
    m->bios_retail_verified = empty.retail_verified;
    m->bios_usable = empty.usable;
    m->bios_recognised = empty.recognised;
    m->bios_needs_prepare = false;
    if (empty.message[0])
      set_message(m, empty.message);
    else if (m->bios_usable && !host_names_builtin_bios(m))
      set_message(m, "Using OpenBIOS.");
  }
}

void kui_bios_apply_path(LauncherModel* m, const char* path) {
  if (!m) return;
  // The field is zeroed before path is read, so path must not point into the configured path
  // itself. Zeroing also leaves no bytes of a longer old path behind the new text.
  memset(configured(m), 0, sizeof m->settings.f.BiosPath);
  if (text_set(path)) absolute_or_given(path, configured(m), sizeof m->settings.f.BiosPath);
  // Applying is final: the pending and previous paths are dropped, and a later revert does
  // nothing.
  m->bios_revert_pending = false;
  m->bios_pending_path[0] = 0;
  m->bios_previous_path[0] = 0;
  kui_verify_bios(m);
  kui_save_remembered_paths(m);
}

void kui_set_bios_path(LauncherModel* m, const char* path) {
  if (!m) return;
  char c[512] = "";
  if (text_set(path)) absolute_or_given(path, c, sizeof c);
  // Compared after resolving, so another spelling of the configured file is no change and starts
  // no new verification.
  if (strcmp(c, configured(m)) == 0) return;
  KuiBiosCheck check;
  int r = kui_bios_query(m, c, &check);
  // Without a verifier there is nothing to judge by, and the path is applied as it is.
  if (r < 0) return kui_bios_apply_path(m, c);
  const char* message;
  if (r == 1) {
    // An empty path is applied whatever the verifier says, so leaving a configured file is never
    // refused.
    if (!c[0]) return kui_bios_apply_path(m, "");
    if (!check.needs_prepare) {
      if (check.usable) return kui_bios_apply_path(m, c);
      // A refused file leaves the configured path alone; only the message and the refused flag
      // change.
      set_message(m, check.message[0] ? check.message : "That file is not a usable BIOS.");
      m->bios_refused = true;
      return;
    }
    message = check.message;
  } else {
    if (!c[0]) return kui_bios_apply_path(m, "");
    message = "BIOS verification failed.";
  }
  char text[256];
  kui_copy_str(text, sizeof text,
               text_set(message) ? message
                                 : "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                                   "add it (or Use OpenBIOS).");
  kui_copy_str(m->bios_pending_path, sizeof m->bios_pending_path, c);
  set_message(m, text);
  if (m->first_run_open) {
    // Only the first pick saves the old path. With A configured, picking B and then C keeps A as
    // the path to return to.
    if (!m->bios_revert_pending)
      kui_copy_str(m->bios_previous_path, sizeof m->bios_previous_path, configured(m));
    memset(configured(m), 0, sizeof m->settings.f.BiosPath);
    kui_copy_str(configured(m), sizeof m->settings.f.BiosPath, c);
    m->bios_revert_pending = true;
    kui_verify_bios(m);
    // Verifying cleared the message, so the explanation is put back if the verifier gave none.
    if (!m->bios_message[0]) set_message(m, text);
  } else {
    // Outside the first-run setup the configured path stays unchanged until the prompt is
    // accepted.
    m->bios_pending_prompt = true;
  }
}

void kui_bios_accept_pending(LauncherModel* m) {
  if (!m || m->job_busy) return;
  m->bios_pending_prompt = false;
  kui_copy_str(m->bios_previous_path, sizeof m->bios_previous_path, configured(m));
  memset(configured(m), 0, sizeof m->settings.f.BiosPath);
  kui_copy_str(configured(m), sizeof m->settings.f.BiosPath, m->bios_pending_path);
  // Set before the dispatch, because the dispatch may revert at once and a revert does nothing
  // without this flag.
  m->bios_revert_pending = true;
  kui_verify_bios(m);
  kui_bios_prepare_dispatch(m);
}

void kui_bios_cancel_prepare(LauncherModel* m) {
  if (!m) return;
  m->bios_pending_prompt = false;
  m->bios_pending_path[0] = 0;
  // The flag marks a prepare that was started from the first-run setup, so cancelling leads back
  // there.
  if (m->bios_undo_on_failure) {
    m->bios_undo_on_failure = false;
    m->first_run_open = true;
  }
  kui_verify_bios(m);
}

void kui_bios_prepare_dispatch(LauncherModel* m) {
  if (!m || m->job_busy) return;
  // With no jobs on offer the pending change can never be finished, so it is undone.
  if (!kui_host_offers_jobs(m)) {
    kui_bios_revert_change(m);
    m->bios_undo_on_failure = false;
    return;
  }
  m->first_run_open = false;
  m->bios_pending_prompt = false;
  m->bios_clear_confirm = false;
  // The host's own BIOS job comes first and needs no disc. Preparing the chosen disc image is the
  // second way, and with neither the change is undone and setup opens at step 1.
  if (m->host.bios_prepare_fn && configured(m)[0]) {
    kui_start_bios_prepare_job(m);
  } else if (image_chosen(m) && (m->host.prepare_fn || m->host.prepare_progress_fn)) {
    kui_save_remembered_paths(m);
    kui_start_disc_prepare(m, m->image_path);
  } else {
    kui_bios_revert_change(m);
    kui_reopen_first_run_setup(m, 1);
    // The call above opens setup only on an undo flag or a required prepare, so other cases are
    // opened here.
    if (!m->first_run_open) {
      m->first_run_open = true;
      m->first_run_step = 1;
    }
  }
}

void kui_start_bios_prepare(LauncherModel* m) {
  if (!m || m->job_busy) return;
  m->bios_clear_confirm = false;
  kui_bios_prepare_dispatch(m);
}

void kui_start_bios_prepare_if_needed(LauncherModel* m) {
  if (!kui_bios_prepare_ready(m)) return;
  // Recorded before the dispatch, which closes the first-run setup and would lose this fact.
  if (m->first_run_open) m->bios_undo_on_failure = true;
  kui_bios_prepare_dispatch(m);
}

void kui_bios_commit_change(LauncherModel* m) {
  if (!m || !m->bios_revert_pending) return;
  m->bios_revert_pending = false;
  m->bios_pending_path[0] = 0;
  m->bios_previous_path[0] = 0;
  kui_save_remembered_paths(m);
}

void kui_bios_revert_change(LauncherModel* m) {
  if (!m || !m->bios_revert_pending) return;
  memset(configured(m), 0, sizeof m->settings.f.BiosPath);
  kui_copy_str(configured(m), sizeof m->settings.f.BiosPath, m->bios_previous_path);
  m->bios_revert_pending = false;
  m->bios_pending_path[0] = 0;
  m->bios_previous_path[0] = 0;
  // The state still describes the dropped file, so the restored one is verified before the paths
  // are saved.
  kui_verify_bios(m);
  kui_save_remembered_paths(m);
}

void kui_reopen_first_run_setup(LauncherModel* m, int step) {
  if (!m) return;
  if (m->bios_undo_on_failure || m->host.prepare_required) {
    m->first_run_open = true;
    m->first_run_step = step;
  }
  // Cleared whether or not setup opened, so one failure reopens it at most once.
  m->bios_undo_on_failure = false;
}

void kui_bios_request_clear(LauncherModel* m) {
  if (m) m->bios_clear_confirm = true;
}

void kui_bios_cancel_clear(LauncherModel* m) {
  if (m) m->bios_clear_confirm = false;
}

void kui_bios_clear(LauncherModel* m) {
  if (!m) return;
  m->bios_clear_confirm = false;
  kui_set_bios_path(m, "");
}

// The model is not tested for null here; callers do that first.
bool kui_bios_needed(const LauncherModel* m) { return m->host.bios_required != 0; }

bool kui_bios_not_retail(const LauncherModel* m) { return m && kui_bios_needed(m) && !m->bios_retail_verified; }

bool kui_bios_builtin_available(const LauncherModel* m) { return m && m->bios_builtin_available; }

// True only when there is neither a built-in BIOS, a usable one, nor a file that preparing could
// make usable.
bool kui_bios_needs_file(const LauncherModel* m) {
  return m && kui_bios_needed(m) && !m->bios_builtin_available && !m->bios_usable && !m->bios_needs_prepare;
}

bool kui_bios_not_ready(const LauncherModel* m) {
  return m && kui_bios_needed(m) && !m->bios_retail_verified && !m->bios_usable;
}

bool kui_bios_rebuild_needed(const LauncherModel* m) {
  if (!m || !kui_bios_needed(m) || m->job_busy || !m->image_selected || strcmp(m->size_text, "--") == 0) return false;
  if (kui_platform_identifies_discs(m) && (m->disc_id_state == 0 || m->disc_id_state == 3)) return false;
  if (!configured(m)[0]) return false;
  // When the host names its BIOS, only a file marked for preparing asks for a rebuild; otherwise
  // an unusable file does too.
  if (host_names_builtin_bios(m)) return m->bios_needs_prepare;
  return m->bios_needs_prepare || !m->bios_usable;
}

bool kui_bios_prepare_needed(const LauncherModel* m) {
  return kui_host_offers_jobs(m) && kui_bios_needed(m) && configured(m)[0] && m->bios_needs_prepare;
}

bool kui_bios_prepare_available(const LauncherModel* m) {
  return kui_host_offers_jobs(m) && m->host.bios_prepare_fn;
}

const char* kui_bios_prepare_title(const LauncherModel* m) {
  return m && text_set(m->host.bios_prepare_title) ? m->host.bios_prepare_title : "Prepare this BIOS";
}

const char* kui_bios_prepare_help(const LauncherModel* m) {
  return m && text_set(m->host.bios_prepare_help)
             ? m->host.bios_prepare_help
             : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
               "machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char* kui_bios_prepare_button(const LauncherModel* m) {
  return m && text_set(m->host.bios_prepare_button) ? m->host.bios_prepare_button : "Prepare BIOS";
}

const char* kui_bios_prepare_blocker(const LauncherModel* m) {
  if (!kui_bios_prepare_needed(m)) return nullptr;
  if (m->job_busy) return "Wait for the current job to finish";
  // The checks below concern the disc image, which the host's BIOS job does not take, so they are
  // skipped when that job exists.
  if (m->host.bios_prepare_fn) return nullptr;
  if (!m->host.prepare_fn && !m->host.prepare_progress_fn) return "Generate is unavailable (project/SDK not found)";
  if (!image_usable_for_prepare(m)) return "Select a disc image first";
  // A single disc passes here; a set of two or more must be complete.
  if (kui_disc_count(m) >= 2 && kui_discs_present_count(m) < kui_disc_count(m))
    return "Locate every disc of the set first";
  if (kui_platform_identifies_discs(m) && (m->disc_id_state == 0 || m->disc_id_state == 3))
    return "Disc image not accepted";
  return nullptr;
}

// A null blocker can also mean that no prepare is needed, so both answers are required.
bool kui_bios_prepare_ready(const LauncherModel* m) {
  return kui_bios_prepare_needed(m) && !kui_bios_prepare_blocker(m);
}
