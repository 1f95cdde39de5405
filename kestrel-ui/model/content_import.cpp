// Custom content import and save import.
#include "kestrel-ui/model/content_import.h"

#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/text_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Steers two kinds of import through callback tables supplied by the host and keeps their state in
// LauncherModel. For custom content, a start moves the state to 1, polling copies in the host's
// progress, state 4 loads a review that confirm or cancel ends, and state 2 may select the
// resulting image. For saves, a path, or a slot that was armed and then confirmed, is recorded
// with a nonzero save_import_state, which blocks further requests until it is 0 again. Host-filled
// records start zeroed and have their text arrays cut at the last byte, so a completely filled
// array still ends in a terminator.
template <size_t N>
void terminate(char (&text)[N]) {
  text[N - 1] = 0;
}

// Gives null for a null model as well as for a host without the provider, so callers have one
// pointer to test.
const KestrelLauncherCContentProvider* content(const LauncherModel* m) { return m ? m->host.content_provider : nullptr; }

void status(LauncherModel* m, const char* text) { kui_copy_str(m->content_status, sizeof m->content_status, text); }

// Sets the local state at once instead of waiting for the next poll. kui_content_import_poll acts
// on state changes, so this is also what makes a second import ending in state 2 count as new: it
// goes 2, 1, 2 rather than staying at 2. A progress of -1 means that no percentage is known.
void restart_block(LauncherModel* m, uint32_t state, const char* text) {
  memset(&m->content_import, 0, sizeof m->content_import);
  m->content_import.state = state;
  m->content_import.progress = -1;
  kui_copy_str(m->content_import.status, sizeof m->content_import.status, text);
}

// Builds two parallel arrays: the full details for display and the compact rows that confirm hands
// back to the host. The caller must have freed the previous review, because the pointers are
// overwritten here. On failure review_ready stays false, so confirm is refused while cancel still
// works.
bool load_review(LauncherModel* m, const KestrelLauncherCContentProvider* c) {
  int n = c->review_count(c->user_data);
  if (n > 256) {
    status(m, "Too many import details to review. Cancel and try again.");
    return false;
  }
  // At least one row is allocated, so a review with no details still gets non-null arrays and the
  // pointer test below can stand for allocation failure alone.
  size_t rows = size_t(std::max(n, 1));
  m->review_rows = static_cast<ContentReviewDetail*>(calloc(rows, sizeof(ContentReviewDetail)));
  m->review_compact = static_cast<ContentReviewRow*>(calloc(rows, sizeof(ContentReviewRow)));
  bool ok = m->review_rows && m->review_compact;
  for (int i = 0; ok && i < n; ++i) {
    ContentReviewDetail& d = m->review_rows[i];
    ok = c->review_get(c->user_data, i, &d) != 0;
    terminate(d.name), terminate(d.label), terminate(d.help), terminate(d.value), terminate(d.path);
    terminate(d.patterns), terminate(d.filter_description);
    // A detail needs a name and a kind of 0 to 2; kind 1 also needs at least one choice and a host
    // that can list choices. One bad detail rejects the whole review.
    ok = ok && d.name[0] && d.kind <= 2 && (d.kind != 1 || (d.choice_count > 0 && c->review_choice_get));
    // Names identify the details when they go back to the host, so a duplicate makes the review
    // unusable.
    for (int j = 0; ok && j < i; ++j) ok = strcmp(m->review_rows[j].name, d.name) != 0;
    if (!ok) break;
    ContentReviewRow& r = m->review_compact[i];
    kui_copy_str(r.name, sizeof r.name, d.name);
    kui_copy_str(r.text, sizeof r.text, d.value);
    kui_copy_str(r.path, sizeof r.path, d.path);
  }
  if (!ok) {
    kui_content_review_free(m);
    status(m, "Some import details could not be loaded. Cancel and try again.");
    return false;
  }
  m->review_count = n;
  m->review_ready = true;
  return true;
}

// A provider lacking one of the three callbacks counts as no provider, so the code below need not
// test them one by one.
const KestrelLauncherCSaveImportProvider* saves(const LauncherModel* m) {
  const KestrelLauncherCSaveImportProvider* p = m ? m->host.save_import_provider : nullptr;
  return p && p->get && p->import && p->import_into_slot ? p : nullptr;
}

bool save_import_blocked(const LauncherModel* m) {
  return m->host.opened_in_game || m->job_busy || m->play_request != 0 || m->save_import_state != 0;
}

bool enabled_slot(const SaveImportEntry& e, int id) {
  for (int i = 0; i < e.slot_count; ++i)
    if (e.slots[i].id == id && e.slots[i].enabled) return true;
  return false;
}

int enabled_slots(const SaveImportEntry& e) {
  int n = 0;
  for (int i = 0; i < e.slot_count; ++i) n += e.slots[i].enabled != 0;
  return n;
}

// Accepts an entry of kind 2 with at least one slot. The index check inside kui_save_import_get
// also rejects negative indexes, which is why callers test just the upper bound of 8 before
// touching save_import_slot.
bool slot_entry(const LauncherModel* m, int index, SaveImportEntry& e) {
  return kui_save_import_get(m, index, &e) && e.kind == 2 && e.slot_count > 0;
}

}  // namespace

bool kui_content_import_available(const LauncherModel* m) {
  const KestrelLauncherCContentProvider* c = content(m);
  return c && c->installed_count && c->installed_get;
}

// Asks for the callbacks that a review needs from start to end. review_choice_get is not among
// them: load_review demands it when a detail of kind 1 turns up.
bool kui_content_import_supported(const LauncherModel* m) {
  const KestrelLauncherCContentProvider* c = content(m);
  return c && c->review_count && c->review_get && c->confirm && c->cancel;
}

// State 1 is a running import and state 4 one that waits for the user's review; both keep a new
// import from starting.
bool kui_content_import_busy(const LauncherModel* m) {
  return content(m) && (m->content_import.state == 1 || m->content_import.state == 4);
}

// Lets the host reword the message. A null or empty answer keeps the given text.
void kui_set_content_status(LauncherModel* m, const char* text) {
  if (!m) return;
  const KestrelLauncherCContentProvider* c = content(m);
  const char* replacement = c && c->message ? c->message(c->user_data, text) : nullptr;
  status(m, replacement && *replacement ? replacement : text);
}

// The output is cleared before the provider is looked up, so a caller without a provider gets an
// empty record along with false.
bool kui_content_type_get(const LauncherModel* m, int index, KestrelLauncherCCustomContentType* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  const KestrelLauncherCContentProvider* c = content(m);
  if (!c || !c->type_get || !c->type_get(c->user_data, index, out)) return false;
  terminate(out->name), terminate(out->label), terminate(out->description), terminate(out->patterns);
  terminate(out->filter_description);
  return true;
}

bool kui_content_installed_get(const LauncherModel* m, int index, KestrelLauncherCInstalledContent* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  const KestrelLauncherCContentProvider* c = content(m);
  if (!c || !c->installed_get || !c->installed_get(c->user_data, index, out)) return false;
  terminate(out->id), terminate(out->name), terminate(out->version), terminate(out->description);
  terminate(out->path), terminate(out->status), terminate(out->notice), terminate(out->notice_detail);
  return true;
}

bool kui_content_review_choice_get(const LauncherModel* m, const char* detail, int index,
                                   KestrelLauncherCContentChoice* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  const KestrelLauncherCContentProvider* c = content(m);
  if (!c || !c->review_choice_get || !detail || !c->review_choice_get(c->user_data, detail, index, out)) return false;
  terminate(out->value), terminate(out->label);
  return true;
}

bool kui_managed_soundtrack_get(const LauncherModel* m, int index, KestrelLauncherCSoundtrack* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  const KestrelLauncherCSoundtrackProvider* s = m ? m->host.soundtrack_provider : nullptr;
  if (!s || !s->get || !s->get(s->user_data, index, out)) return false;
  terminate(out->id), terminate(out->label);
  return true;
}

bool kui_content_open_folder(LauncherModel* m, const char* key) {
  const KestrelLauncherCContentProvider* c = content(m);
  if (!kui_content_import_available(m) || !c->open_folder) return false;
  if (!c->open_folder(c->user_data, key ? key : "")) {
    status(m, "The content folder could not be opened.");
    return false;
  }
  m->content_status[0] = 0;
  return true;
}

// Copies the host's status into the model and runs the follow-up work once per change of state. A
// failed read or a state above 4 leaves the previous block in place and just sets the status text.
void kui_content_import_poll(LauncherModel* m) {
  const KestrelLauncherCContentProvider* c = content(m);
  if (!c || !c->status) return;
  ContentImportStatus s;
  memset(&s, 0, sizeof s);
  s.progress = -1;
  if (!c->status(c->user_data, &s)) return status(m, "Could not read import status.");
  terminate(s.status), terminate(s.detail);
  // Limits progress to -1..100: 250 becomes 100 and -7 becomes -1, the value for unknown.
  s.progress = std::clamp(s.progress, -1, 100);
  if (s.state > 4) return status(m, "The importer returned an unknown status.");
  uint32_t before = m->content_import.state;
  m->content_import = s;
  // Polls within one state stop here. Without this, each poll during a review would free and
  // reload the rows, and each poll after a finished import would select its image again.
  if (s.state == before) return;
  kui_content_review_free(m);
  // The new state is already stored, so a review that fails to load is not retried by the next
  // poll; the user has to cancel.
  if (s.state == 4 && kui_content_import_supported(m)) load_review(m, c);
  if (s.state == 2 && c->result_path) {
    char path[1024] = "";
    // The result-path operation answers non-zero when it has produced a path;
    // a refused call leaves nothing to choose, whatever its buffer holds.
    if (c->result_path(c->user_data, path, sizeof path) && (path[sizeof path - 1] = 0, path[0])) {
      // The lock is lifted for this one selection and then put back to its earlier value, so a
      // locked image is locked again afterwards.
      bool locked = m->image_locked;
      m->image_locked = false;
      kui_select_rom(m, path);
      m->image_locked = locked;
    }
  }
}

bool kui_content_import_start(LauncherModel* m, const char* type, const char* path, const char* option) {
  if (!kui_content_import_available(m)) return false;
  // Refreshes the state first, so that an import which has ended since the last poll does not
  // block this one.
  kui_content_import_poll(m);
  uint32_t state = m->content_import.state;
  if (state == 1 || state == 4) {
    status(m, state == 4 ? "Complete or cancel the content review first." : "Wait for the current import to finish.");
    return false;
  }
  const KestrelLauncherCContentProvider* c = content(m);
  // A type marked import_direct may start without a path and then passes an empty string; other
  // types need a path. An unknown type name leaves this false.
  bool direct = false;
  if (type && c->type_count && c->type_get) {
    int n = c->type_count(c->user_data);
    for (int i = 0; i < n; ++i) {
      KestrelLauncherCCustomContentType t;
      if (kui_content_type_get(m, i, &t) && strcmp(t.name, type) == 0) {
        direct = t.import_direct != 0;
        break;
      }
    }
  }
  bool has_path = path && *path;
  // The status callback is required too, since without it polling could not follow the import it
  // starts.
  if (c->start_import && c->status && type && *type && (has_path || direct)) {
    m->content_status[0] = 0;
    kui_content_review_free(m);
    if (c->start_import(c->user_data, type, has_path ? path : "", m->image_path, option ? option : "")) {
      restart_block(m, 1, "Importing custom content...");
      return true;
    }
    status(m, "The importer could not start.");
    return false;
  }
  status(m, "Choose a supported file or folder to import.");
  return false;
}

bool kui_content_import_confirm(LauncherModel* m) {
  if (!kui_content_import_supported(m) || m->content_import.state != 4 || !m->review_ready) return false;
  const KestrelLauncherCContentProvider* c = content(m);
  // A refusal keeps the rows and state 4, so the user can correct the values and confirm again.
  if (!c->confirm(c->user_data, m->review_compact, m->review_count)) {
    status(m, "Check the details below and try again.");
    return false;
  }
  m->content_status[0] = 0;
  kui_content_review_free(m);
  // Returning to state 1 lets the next poll notice the end of the import, or a further stop for
  // review, as a change.
  restart_block(m, 1, "Importing...");
  return true;
}

bool kui_content_import_cancel(LauncherModel* m) {
  if (!kui_content_import_supported(m) || m->content_import.state != 4) return false;
  const KestrelLauncherCContentProvider* c = content(m);
  if (!c->cancel(c->user_data)) {
    status(m, "This import could not be cancelled. Please try again.");
    return false;
  }
  kui_content_review_free(m);
  m->content_status[0] = 0;
  restart_block(m, 0, "");
  return true;
}

// Can be called repeatedly, as freeing null does nothing and the pointers are cleared. It leaves
// content_import.state alone; callers that end the review set that themselves.
void kui_content_review_free(LauncherModel* m) {
  if (!m) return;
  free(m->review_rows);
  free(m->review_compact);
  m->review_rows = nullptr;
  m->review_compact = nullptr;
  m->review_ready = false;
  m->review_count = 0;
}

void kui_model_release(LauncherModel* m) {
  if (!m) return;
  kui_content_review_free(m);
  free(m->dlc_report);
  m->dlc_report = nullptr;
}

// ---------------------------------------------------------------------------
// Save import.

bool kui_save_import_get(const LauncherModel* m, int index, SaveImportEntry* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  const KestrelLauncherCSaveImportProvider* p = saves(m);
  if (!p || index < 0 || index >= kui_rom_source_count(m)) return false;
  if (!p->get(p->user_data, index, out)) return false;
  terminate(out->name), terminate(out->text);
  // A positive slot count must come with an array, and kinds run from 0 to 3.
  if (!out->valid || out->slot_count < 0 || (out->slot_count > 0 && !out->slots) || out->kind > 3) return false;
  if (out->kind == 2 && !out->name[0]) return false;
  for (int i = 0; i < out->slot_count; ++i) {
    const SaveImportSlot& s = out->slots[i];
    // Slot ids must be positive because 0 in save_import_slot means that no slot is chosen. The
    // slot texts are reached through a pointer, so they are checked for a terminator instead of
    // being cut like the entry's own.
    if (s.id <= 0 || !memchr(s.name, 0, sizeof s.name) || !memchr(s.text, 0, sizeof s.text)) return false;
    for (int j = 0; j < i; ++j)
      if (out->slots[j].id == s.id) return false;
  }
  return true;
}

// Records a request with state 1. The pending text holds the save path here, whereas
// kui_save_import_prepare stores the entry's name in it.
void kui_begin_save_import(LauncherModel* m, int index, const char* path) {
  SaveImportEntry e;
  if (!m || save_import_blocked(m) || !path || !kui_save_import_get(m, index, &e)) return;
  // A long path is refused rather than cut, since a shortened path would name another file. The
  // longest accepted length is 1023 characters.
  if (strlen(path) >= 1024) {
    m->save_import_pending_index = index;
    kui_copy_str(m->save_import_message, sizeof m->save_import_message, "The save path is too long.");
    return;
  }
  kui_copy_str(m->save_import_pending_text, sizeof m->save_import_pending_text, path);
  m->save_import_pending_index = index;
  // A slot chosen for an earlier import must not carry over to this one.
  if (index < 8) m->save_import_slot[index] = 0;
  m->save_import_armed = false;
  m->save_import_has_path = path[0] != 0;
  m->save_import_message[0] = 0;
  m->save_import_state = 1;
}

bool kui_save_import_choose_slot(LauncherModel* m, int index, int slot_id) {
  SaveImportEntry e;
  if (!m || m->save_import_state != 0 || index >= 8 || !slot_entry(m, index, e) || !enabled_slot(e, slot_id))
    return false;
  m->save_import_slot[index] = slot_id;
  // An armed import follows the new choice, because confirm demands that the armed slot and the
  // stored slot are equal.
  if (m->save_import_armed) m->save_import_armed_slot = slot_id;
  return true;
}

bool kui_save_import_prepare(LauncherModel* m, int index) {
  SaveImportEntry e;
  if (!m || save_import_blocked(m) || index >= 8 || !slot_entry(m, index, e)) return false;
  // With slot 1 enabled and slot 2 disabled, a choice of 1 arms slot 1, no choice (0) arms without
  // a slot, and a choice of 2 is refused. Armed with 0, the import waits for
  // kui_save_import_choose_slot, as confirm rejects slot 0.
  int chosen = m->save_import_slot[index];
  int armed;
  if (enabled_slot(e, chosen))
    armed = chosen;
  else if (chosen == 0 && enabled_slots(e) > 0)
    armed = 0;
  else
    return false;
  m->save_import_pending_index = index;
  m->save_import_armed_slot = armed;
  kui_copy_str(m->save_import_pending_text, sizeof m->save_import_pending_text, e.name);
  m->save_import_message[0] = 0;
  m->save_import_armed = true;
  return true;
}

bool kui_save_import_confirm(LauncherModel* m, int index) {
  if (!m || !m->save_import_armed || m->save_import_armed_slot == 0 || index < 0 || index > 7 ||
      index != m->save_import_pending_index || m->save_import_armed_slot != m->save_import_slot[index])
    return false;
  SaveImportEntry e;
  // The entry is read again and its name compared with the armed one, so a source list that
  // changed in the meantime cannot redirect the import to another game.
  if (!kui_save_import_get(m, index, &e) || strcmp(e.name, m->save_import_pending_text) != 0) return false;
  if (!kui_save_import_prepare(m, index)) return false;
  // Must follow the call to prepare, which sets the flag again. Once it is cleared, a second
  // confirm fails at its first test.
  m->save_import_armed = false;
  m->save_import_state = 2;
  m->save_import_has_path = true;
  return true;
}

// Picks the slot when exactly one is enabled, then arms the import if a path is pending for this
// same source. With two or more enabled slots the choice stays with the user.
void kui_save_import_auto_slot(LauncherModel* m, int index, bool flag) {
  SaveImportEntry e;
  if (!m || !flag || !slot_entry(m, index, e)) return;
  if (enabled_slots(e) == 1)
    for (int i = 0; i < e.slot_count; ++i)
      if (e.slots[i].enabled) kui_save_import_choose_slot(m, index, e.slots[i].id);
  if (m->save_import_has_path && m->save_import_pending_index == index) kui_save_import_prepare(m, index);
}

// Disarms without forgetting the chosen slot or the pending text.
void kui_save_import_clear_pending(LauncherModel* m) {
  if (m) m->save_import_armed = false;
}
