/*
 * Holds the manager's shared state and carries out its actions through the host's card service.
 * Operations pass through call_service(), which turns a failure into an exception and after a
 * success rebuilds both drafts from the service; the drafts are thus a copy for display, not the
 * data that gets saved. Actions that lose or write data are first stored in the state as a request
 * and carried out by a later confirm or resolve call. A revision number taken with each request
 * shows whether the draft has changed in between.
 */
#include "kestrel-ui/screens/memcard_service.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/card_selection.h"
#include "kestrel-ui/screens/fixed_text.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

// Drag source and drop target must use the same text. ImGui limits payload types to 32 characters.
const char* const kMemcardSavePayloadType = "PS1_CARD_SAVE";

namespace card_manager_ui {

namespace {

MemcardDraft& draft(int32_t slot) { return state().drafts[slot == 1 ? 1 : 0]; }

std::string folder_of(const std::string& path) {
  if (path.empty()) return {};
  return std::filesystem::path(path).parent_path().string();
}

// Copies what the service reports into the draft, so the window does not depend on the service's
// own buffers between calls. If no information is available, the draft keeps its previous content.
void refresh_slot(int32_t slot) {
  ManagerState& s = state();
  if (!s.service || !s.service->card_info) return;
  const MemcardCardInfo* info = s.service->card_info(s.handle, slot);
  if (!info) return;
  MemcardDraft& d = draft(slot);
  d.image_path = service_text(info->image_path);
  d.read_only = !info->writable;
  d.status = service_text(info->status);
  d.loaded = info->loaded != 0;
  d.valid = info->valid != 0;
  d.structure_ok = info->structure_ok != 0;
  d.writable = info->writable != 0;
  d.changed = info->changed != 0;
  d.free_blocks = info->free_blocks;
  d.revision = info->revision;
  d.notes.clear();
  std::string note = service_text(info->notes);
  if (!note.empty()) d.notes.push_back(note);
  // Bit j stands for block j: a mask of binary 101 marks entries 0 and 2, which the window labels
  // as blocks 1 and 3.
  for (int j = 0; j < 15; ++j) d.used_blocks[j] = (info->used_block_mask >> j) & 1u;
  d.saves.clear();
  if (info->saves) {
    d.saves.reserve(static_cast<size_t>(info->save_count));
    for (uint64_t i = 0; i < info->save_count; ++i) {
      const MemcardSaveInfo& in = info->saves[i];
      MemcardSaveEntry e;
      e.file_name = service_text(in.file_name);
      e.title = service_text(in.title);
      e.region = service_text(in.region);
      e.game_id = service_text(in.game_id);
      e.raw_title = service_text(in.raw_title);
      e.size_bytes = in.size_bytes;
      e.block_count = in.block_count;
      // Takes at most three frames, each 16 * 16 pixels of four bytes, which is the 1024 copied
      // here.
      uint32_t frames = in.icon_frame_count > 3 ? 3 : in.icon_frame_count;
      for (uint32_t f = 0; f < frames; ++f) e.icon_frames.emplace_back(in.icon_frames[f], in.icon_frames[f] + 1024);
      d.saves.push_back(std::move(e));
    }
  }
  // The selection is an index and survives a refresh only while it is in range: with index 2
  // selected, going from three saves to two resets it to -1.
  if (d.selected >= static_cast<int32_t>(d.saves.size())) d.selected = -1;
}

// A failed open: the reason on the status line, and a slot that holds no
// card shows it as unavailable with the path kept for Refresh.
void open_failed(int32_t slot, const std::string& path, const std::string& why) {
  status() = why;
  MemcardDraft& d = draft(slot);
  // A slot that already holds a card keeps it together with its path; only the status line tells
  // of the failure.
  if (!d.loaded) {
    d.status = why;
    d.image_path = path;
  }
}

const char* const kCopied = "Save copied to the other card draft. Use Save Card to write it.";

}  // namespace

// Created on first use and shared by the window and the actions. reset() assigns over the same
// object, so a reference to it stays valid.
ManagerState& state() {
  static ManagerState s;
  return s;
}

std::string& status() {
  static std::string s;
  return s;
}

std::string service_text(const char* text) { return text ? std::string(text) : std::string(); }

// Returns null for a missing service and for any version but 1, whose table layout this code does
// not know.
const MemcardService* service_of(const LauncherModel* m) {
  if (!m) return nullptr;
  const MemcardService* s = static_cast<const MemcardService*>(m->host.memcard_service);
  return s && s->version == 1 ? s : nullptr;
}

// Throws std::runtime_error when there is no service or when the operation fails, with the
// service's own message. Callers that face the user catch it and put the text into status().
void call_service(MemcardOp kind, int32_t slot, uint64_t save_index, int32_t target_card, const std::string& path,
                  int32_t confirmed, uint64_t revision) {
  ManagerState& s = state();
  if (!s.service || !s.handle) throw std::runtime_error("No card service");
  if (!s.service->run_operation) throw std::runtime_error("No card service");
  MemcardRequest r{};
  r.kind = kind;
  r.card = slot;
  r.target_card = target_card;
  r.confirmed = confirmed;
  r.save_index = save_index;
  // UINT64_MAX means "whatever the draft is at now". Callers whose index was taken earlier pass
  // the revision from that moment instead.
  r.revision = revision == UINT64_MAX ? draft(slot).revision : revision;
  r.path = path.c_str();
  char error[1024] = {};
  int ok = s.service->run_operation(s.handle, &r, error, sizeof error);
  // Guarantees a terminated string even if the service filled the entire buffer.
  error[sizeof error - 1] = 0;
  if (!ok) throw std::runtime_error(error);
  // Reached only after a success. One operation can affect the other card too, so both drafts are
  // rebuilt.
  refresh_drafts();
}

void refresh_drafts() {
  refresh_slot(0);
  refresh_slot(1);
}

bool open_manager(LauncherModel* m) {
  if (!m || m->host.opened_in_game) return false;
  const MemcardService* service = service_of(m);
  if (!service || state().manager_open) return false;
  status().clear();
  // Closes the handle left from an earlier session before a new one is opened, because closing the
  // window alone does not release it.
  reset();
  ManagerState& s = state();
  void* handle = service->open ? service->open() : nullptr;
  if (!handle) {
    status() = "Cannot create card service";
    return false;
  }
  s.service = service;
  s.handle = handle;
  for (int32_t slot = 0; slot < 2; ++slot) {
    std::string path = kui_fixed_text(m->settings.f.MemcardPath[slot]);
    // Each card is tried by itself, so one that cannot be opened does not keep the manager or the
    // other card from opening.
    try {
      call_service(MemcardOp::open, slot, 0, 0, path, 0, UINT64_MAX);
      draft(slot).selected = -1;
    } catch (const std::exception& e) {
      open_failed(slot, path, e.what());
    }
  }
  s.manager_open = true;
  return true;
}

// An empty target writes to the card's own file, any other to that path. Returns false with the
// reason in status(), so that callers can stop before they drop a draft.
bool save_card(int32_t slot, const std::string& target) {
  try {
    call_service(target.empty() ? MemcardOp::save : MemcardOp::save_as, slot, 0, 0, target, 1, UINT64_MAX);
  } catch (const std::exception& e) {
    status() = e.what();
    return false;
  }
  status() = "Memory Card " + std::to_string(slot + 1) + " saved. Backups verified.";
  return true;
}

// Moves the pending prompt as far as it can go and is called again after each answer. With both
// cards changed, the first call stops at card 0, the next after that is settled stops at card 1,
// and the third closes the manager.
void resolve_pending() {
  ManagerState& s = state();
  PendingCardPrompt& p = s.prompt;
  switch (p.kind) {
    case PendingCardPromptKind::close_manager:
    case PendingCardPromptKind::quit_launcher:
      if (has_unsaved(0)) {
        p.slot = 0;
        return;
      }
      if (has_unsaved(1)) {
        p.slot = 1;
        return;
      }
      // Has to be read before the prompt is cleared below, which would lose the kind.
      s.quit_after_prompt = p.kind == PendingCardPromptKind::quit_launcher;
      s.details_open = false;
      s.manager_open = false;
      p = PendingCardPrompt{};
      return;
    case PendingCardPromptKind::open_file:
    case PendingCardPromptKind::reload: {
      // Copied out because clearing the prompt destroys the stored function, and it must run only
      // after that, so that it finds no prompt pending.
      std::function<void()> next = p.continuation;
      try {
        call_service(MemcardOp::open, p.slot, 0, 0, p.path, 0, UINT64_MAX);
      } catch (const std::exception& e) {
        open_failed(p.slot, p.path, e.what());
        return;
      }
      draft(p.slot).selected = -1;
      p = PendingCardPrompt{};
      if (next) next();
      return;
    }
    default:
      return;
  }
}

// Asks for a file first and creates the prompt only once a path is chosen, so cancelling leaves
// the state alone. With unsaved changes the prompt waits for the dialog; otherwise it resolves at
// once. The continuation runs only after a successful open.
void request_open(int32_t slot, std::function<void()> continuation) {
  std::string start = draft(slot).image_path;
  try {
    begin_file_selection(0, start, [slot, continuation](const std::string& path) {
      PendingCardPrompt& p = state().prompt;
      p = PendingCardPrompt{};
      p.kind = PendingCardPromptKind::open_file;
      p.slot = slot;
      p.path = path;
      p.continuation = continuation;
      if (!has_unsaved(slot)) resolve_pending();
    });
  } catch (const std::exception& e) {
    status() = e.what();
  }
}

// A reload is an open of the card's current path. It would discard edits, so it takes the same
// route through the unsaved-changes prompt.
void request_reload(int32_t slot) {
  PendingCardPrompt& p = state().prompt;
  p = PendingCardPrompt{};
  p.kind = PendingCardPromptKind::reload;
  p.slot = slot;
  p.path = draft(slot).image_path;
  if (!has_unsaved(slot)) resolve_pending();
}

void request_save(int32_t slot, bool as_new) {
  // Shared by both ways of saving. For a new file it runs when the path is chosen, so the revision
  // is the one at that moment rather than at the click.
  auto arm = [slot](const std::string& target) {
    SaveConfirmation& c = state().save;
    c = SaveConfirmation{};
    c.requested = true;
    c.slot = slot;
    c.revision = draft(slot).revision;
    c.target = target;
  };
  if (!as_new) {
    arm(std::string());
    return;
  }
  try {
    begin_file_selection(1, draft(slot).image_path, arm);
  } catch (const std::exception& e) {
    status() = e.what();
  }
}

void confirm_save() {
  SaveConfirmation c = state().save;
  // The request is removed before anything is written, so one confirmation cannot save twice.
  state().save = SaveConfirmation{};
  if (!c.requested) return;
  // If the dialog was opened at revision 5 and the draft is now at 6, the user has not agreed to
  // this content and nothing is written.
  if (draft(c.slot).revision != c.revision) {
    status() = "Draft changed after confirmation was opened; review and save again.";
    return;
  }
  save_card(c.slot, c.target);
}

void request_import(int32_t slot) {
  try {
    begin_file_selection(2, folder_of(draft(slot).image_path), [slot](const std::string& path) {
      call_service(MemcardOp::import_mcs, slot, 0, 0, path, 0, UINT64_MAX);
      status() = "Save imported into the draft. Use Save Card to write changes.";
    });
  } catch (const std::exception& e) {
    status() = e.what();
  }
}

void request_export(int32_t slot) {
  const MemcardDraft& d = draft(slot);
  if (d.selected < 0 || d.selected >= static_cast<int32_t>(d.saves.size())) return;
  uint64_t index = static_cast<uint64_t>(d.selected), revision = d.revision;
  // Suggests the save's own name next to the card: card "cards/a.mcr" with save "SAVE01" gives
  // "cards/SAVE01.mcs". Without a card path just the file name remains.
  std::filesystem::path proposed = std::filesystem::path(folder_of(d.image_path)) / (d.saves[index].file_name + ".mcs");
  try {
    begin_file_selection(3, proposed.string(), [slot, index, revision](const std::string& path) {
      call_service(MemcardOp::export_mcs, slot, index, 0, path, 0, revision);
      status() = "MCS exported. No card changed and no backup created.";
    });
  } catch (const std::exception& e) {
    status() = e.what();
  }
}

void copy_selected(LauncherModel*, int32_t slot) {
  const MemcardDraft& d = draft(slot);
  if (d.selected < 0 || d.selected >= static_cast<int32_t>(d.saves.size())) return;
  int32_t other = 1 - (slot == 1 ? 1 : 0);
  uint64_t index = static_cast<uint64_t>(d.selected), revision = d.revision;
  // Everything is captured by value, since the copy may run long after this function has returned.
  // It catches its own errors because resolve_pending() calls a continuation outside its try
  // block.
  auto copy = [slot, other, index, revision] {
    try {
      call_service(MemcardOp::copy, slot, index, other, std::string(), 0, revision);
      status() = kCopied;
    } catch (const std::exception& e) {
      status() = e.what();
    }
  };
  // With no card in the other slot the user is first asked to open one, and the copy follows as
  // the continuation of that open.
  if (draft(other).loaded)
    copy();
  else
    request_open(other, copy);
}

void request_delete(int32_t slot) {
  const MemcardDraft& d = draft(slot);
  if (d.selected < 0 || d.selected >= static_cast<int32_t>(d.saves.size())) return;
  DeleteConfirmation& c = state().del;
  c = DeleteConfirmation{};
  c.requested = true;
  c.slot = slot;
  c.index = static_cast<uint64_t>(d.selected);
  c.revision = d.revision;
  // Name and title are copied so that the dialog keeps naming the save that was chosen, whatever
  // happens to the list.
  c.file_name = d.saves[c.index].file_name;
  c.title = d.saves[c.index].title;
}

void confirm_delete() {
  DeleteConfirmation c = state().del;
  state().del = DeleteConfirmation{};
  if (!c.requested) return;
  // The stored index refers to the list at the stored revision; in a changed draft it could point
  // at a different save.
  if (draft(c.slot).revision != c.revision) {
    status() = "Save selection changed; select it again";
    return;
  }
  try {
    call_service(MemcardOp::remove, c.slot, c.index, 0, std::string(), 1, c.revision);
    status() = "Save removed from the draft. Use Save Card to write changes.";
  } catch (const std::exception& e) {
    status() = e.what();
  }
}

// Drops the changes of the card the prompt is asking about and then goes on with what was pending.
// If the service fails, the prompt stays and nothing goes on.
void discard_pending() {
  int32_t slot = state().prompt.slot;
  try {
    call_service(MemcardOp::discard, slot, 0, 0, std::string(), 1, UINT64_MAX);
  } catch (const std::exception& e) {
    status() = e.what();
    return;
  }
  draft(slot).selected = -1;
  resolve_pending();
}

// Cancels the pending open, reload or close along with its continuation; the drafts are not
// touched.
void keep_editing() { state().prompt = PendingCardPrompt{}; }

void drop_save(int32_t target_slot, const void* data, size_t size) {
  if (!data || size != sizeof(MemcardSavePayload)) return;
  const MemcardDraft& to = draft(target_slot);
  if (!to.loaded || !to.structure_ok) return;
  // The payload is raw bytes from ImGui, so its size is checked first and it is copied into a
  // properly aligned object before its fields are read.
  MemcardSavePayload p;
  memcpy(&p, data, sizeof p);
  if (p.slot != 0 && p.slot != 1) return;
  try {
    call_service(MemcardOp::copy, p.slot, p.index, target_slot, std::string(), 0, p.revision);
    status() = kCopied;
  } catch (const std::exception& e) {
    status() = e.what();
  }
}

void set_backup_folder(int32_t index, const std::string& path) {
  try {
    call_service(index == 0 ? MemcardOp::set_primary_backup : MemcardOp::set_secondary_backup, 0, 0, 0, path, 0, UINT64_MAX);
  } catch (const std::exception& e) {
    status() = e.what();
  }
}

void request_close_manager() {
  PendingCardPrompt& p = state().prompt;
  p = PendingCardPrompt{};
  p.kind = PendingCardPromptKind::close_manager;
  resolve_pending();
}

// A slot without a loaded card never counts as unsaved, even if its changed flag is set.
bool has_unsaved(int32_t slot) {
  const MemcardDraft& d = draft(slot);
  return d.loaded && d.changed;
}

bool intercept_launcher_close() {
  ManagerState& s = state();
  if (!s.service || (!has_unsaved(0) && !has_unsaved(1))) return false;
  s.prompt = PendingCardPrompt{};
  s.prompt.kind = PendingCardPromptKind::quit_launcher;
  // The question is drawn inside the manager's window, so the window has to be open for the user
  // to see it.
  s.manager_open = true;
  resolve_pending();
  // True tells the launcher to hold back its closing. Once both cards are settled,
  // resolve_pending() sets quit_after_prompt.
  return s.prompt.kind == PendingCardPromptKind::quit_launcher;
}

// There is a single slot for a pending selection. A second request throws rather than replacing
// the callback of the first.
void begin_file_selection(int32_t kind, const std::filesystem::path& start,
                          std::function<void(const std::filesystem::path&)> on_chosen) {
  if (kui_card_selection.pending) throw std::runtime_error("A file selection is already pending");
  kui_card_selection.pending = true;
  kui_card_selection.kind = kind;
  kui_card_selection.start = start;
  kui_card_selection.on_chosen = std::move(on_chosen);
}

void reset() {
  ManagerState& s = state();
  // The handle must be closed before the state is overwritten, because the state holds the only
  // copy kept here.
  if (s.service && s.handle && s.service->close) s.service->close(s.handle);
  s = ManagerState{};
  s.drafts[0].selected = s.drafts[1].selected = -1;
  status().clear();
  // Also drops a pending file selection, whose callback would otherwise act on the new session.
  kui_card_selection = CardFileSelection();
}

}  // namespace card_manager_ui
