// Memory cards and controller paks.
#include "kestrel-ui/model/cards_and_paks.h"

#include "kestrel-ui/input/ps1_memory_card.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/text_util.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

// Manages two memory card slots and up to four controller paks, with their paths and switches in
// the settings and their inspected state cached in the model. Card kind 3 goes through the host's
// callbacks, where a change is stored only after the host applied it; other kinds write the path
// directly. Paks follow either the settings or a netplay table that, once set, overrides them for
// count, presence and kind. Setters refresh the cached state, and the functions that look for the
// first pending item only read it, so a sync must come before them.
int32_t* g_netplay_paks;
int g_netplay_pak_lock = 1;

// Accepts a null model, unlike the helpers below, whose callers have checked it.
const KestrelLauncherCMemoryCardHost* card_host(const LauncherModel* m) { return m ? m->host.memcard_host : nullptr; }
bool in_game(const LauncherModel* m) { return m->host.opened_in_game != 0; }
char* card_path(LauncherModel* m, int slot) { return m->settings.f.MemcardPath[slot]; }
const char* card_path(const LauncherModel* m, int slot) { return m->settings.f.MemcardPath[slot]; }

void set_card_message(LauncherModel* m, int slot, const char* text) {
  kui_copy_str(m->memcard_message[slot], sizeof m->memcard_message[slot], text);
}

// The buffer was filled by the host, so it is terminated first; the fallback is used only when the
// host wrote no text.
void host_text_or(LauncherModel* m, int slot, const char* fallback) {
  char* msg = m->memcard_message[slot];
  msg[sizeof m->memcard_message[slot] - 1] = 0;
  if (!msg[0]) set_card_message(m, slot, fallback);
}

void store_card_path(LauncherModel* m, int slot, const char* path) {
  memset(card_path(m, slot), 0, sizeof m->settings.f.MemcardPath[slot]);
  kui_copy_str(card_path(m, slot), sizeof m->settings.f.MemcardPath[slot], path);
}

// The count is 0 when paks are off, so the setters that begin with this test then do nothing.
bool port_ok(const LauncherModel* m, int port) { return m && port >= 0 && port < kui_pak_count(m); }
// Paks are handled when the host offers its controller paks (its pak count).
bool paks_handled(const LauncherModel* m) { return m->ui.controller_paks != 0; }
char* cartridge(LauncherModel* m, int p) { return m->settings.f.PakCartridgePath[p]; }
const char* cartridge(const LauncherModel* m, int p) { return m->settings.f.PakCartridgePath[p]; }
char* pak_save(LauncherModel* m, int p) { return m->settings.f.PakSavePath[p]; }

void refresh_pak_files(LauncherModel* m, int p) {
  if (!paks_handled(m)) return;
  // Presence is cached here because the later checks read these flags instead of the disk.
  m->pak_files_scanned[p] = true;
  m->pak_cartridge_present[p] = kui_file_nonempty(cartridge(m, p));
  m->pak_save_present[p] = kui_file_nonempty(pak_save(m, p));
}

}  // namespace

bool kui_file_nonempty(const char* path) {
  struct stat st;
  // An empty file counts as absent, and so does a directory.
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// ---------------------------------------------------------------------------
// Local cards.

void kui_card_summary_refresh(LauncherModel* m, int card) {
  if (!m || card < 0 || card > 1) return;
  // Cleared before the read, so a failed or skipped read leaves the card marked invalid although
  // its old mask remains.
  m->card_valid[card] = false;
  m->card_flag[card] = 0;
  if (!m->host.card_block_mask_fn || !card_path(m, card)[0]) return;
  KuiCardBlockSummary summary;
  memset(&summary, 0, sizeof summary);
  if (!m->host.card_block_mask_fn(card_path(m, card), &summary)) return;
  uint16_t mask = 0;
  for (int i = 0; i < 15; ++i)
    if (summary.blocks[i]) mask |= uint16_t(1u << i);
  m->card_block_mask[card] = mask;
  m->card_flag[card] = summary.flag ? 1 : 0;
  m->card_valid[card] = true;
}

uint16_t kui_memcard_block_mask(LauncherModel* m, int card) {
  if (!m || card < 0 || card > 1) return 0;
  // A known mask wins over the other sources.
  if (m->card_mask_known[card]) return m->card_block_mask[card];
  if (m->card_created[card] || m->host.card_block_mask_fn) return 0;
  // The row's function reports success and leaves its result in the model, which is why the field
  // is read after the call.
  if (m->row && m->row->card_mask_fn && m->row->card_mask_fn(m, card)) return m->card_block_mask[card];
  // Fixed masks when no source answers: 37 is 1 + 4 + 32, bits 0, 2 and 5; 9 is bits 0 and 3.
  return card == 0 ? 37 : 9;
}

bool kui_platform_has_cards(const LauncherModel* m) { return m && m->row && m->row->has_cards; }

int kui_memcard_count(const LauncherModel* m) {
  if (!kui_platform_has_cards(m)) return 0;
  if (m->row->card_kind == 3) return kui_memcard_slot_count(m);
  if (m->row->card_kind != 2) return 0;
  // A row count other than 1 or 2 is taken as 2 before the port cap is applied.
  int n = m->row->card_count == 1 || m->row->card_count == 2 ? int(m->row->card_count) : 2;
  return kui_cap_port_count(m, n);
}

int kui_selected_memcard(const LauncherModel* m) {
  int n = kui_memcard_count(m);
  // The stored selection may exceed the current count, for example after a change of platform, so
  // it is clamped on each read.
  return n <= 0 ? 0 : std::clamp(m->selected_card, 0, n - 1);
}

void kui_select_memcard(LauncherModel* m, int card) {
  if (m) m->selected_card = std::clamp(card, 0, 1);
}

// ---------------------------------------------------------------------------
// Host-managed card slots.

int kui_memcard_slot_count(const LauncherModel* m) {
  const KestrelLauncherCMemoryCardHost* h = card_host(m);
  // Without the card list and the apply callback the host cannot manage slots, and the count is 0
  // whatever it announces.
  if (!h || !m->row || m->row->card_kind != 3 || !h->cards || !h->apply) return 0;
  return h->slot_count == 1 || h->slot_count == 2 ? h->slot_count : 0;
}

std::string kui_memcard_slot_name(const KestrelLauncherCMemoryCardHost* host, int slot) {
  const char* label = host && host->cards && slot >= 0 && slot < host->slot_count ? host->cards[slot].label : nullptr;
  // Slot 0 without a label is called "Card 1".
  return label && *label ? std::string(label) : "Card " + std::to_string(slot + 1);
}

bool kui_memcard_host_paths(const LauncherModel* m) {
  // A positive count proves the host pointer is set, so the order of the two tests matters.
  return kui_memcard_slot_count(m) > 0 && card_host(m)->paths_exposed;
}

bool kui_memcard_slot_enabled(const LauncherModel* m, int slot) {
  // When the host does not expose paths, the stored switch is ignored and both slots count as
  // enabled.
  return m && slot >= 0 && slot <= 1 && (!kui_memcard_host_paths(m) || m->settings.f.MemcardSlot[slot] > 0);
}

// Mode 0 applies the path as given, mode 2 first lets the host resolve it, and other modes create
// the card first. An empty path is passed on to the host in modes 0 and 2. On a false return the
// stored path is unchanged and the slot's message holds the reason, except for an invalid slot
// number or a null model.
bool kui_set_memcard(LauncherModel* m, int slot, const char* path, int mode) {
  if (!m || slot < 0 || slot >= 2) return false;
  m->memcard_message[slot][0] = 0;
  if (slot >= kui_memcard_slot_count(m)) {
    set_card_message(m, slot, "Host memory-card paths are unavailable.");
    return false;
  }
  if (in_game(m)) {
    set_card_message(m, slot, "Close the game before changing memory cards.");
    return false;
  }
  if (!path) path = "";
  // At most 511 characters are accepted, so path and terminator fit the 512-byte copy.
  if (strlen(path) >= 512) {
    set_card_message(m, slot, "The memory-card path is too long.");
    return false;
  }
  const KestrelLauncherCMemoryCardHost* h = card_host(m);
  // Working on a copy matters because the stored field is zeroed before it is rewritten, and path
  // may point to that field.
  char chosen[512];
  kui_copy_str(chosen, sizeof chosen, path);
  char* msg = m->memcard_message[slot];
  const size_t msg_size = sizeof m->memcard_message[slot];
  if (mode == 2) {
    if (path[0] && h->resolve) {
      char resolved[512] = "";
      int r = h->resolve(h->user_data, slot, path, resolved, sizeof resolved, msg, msg_size);
      resolved[sizeof resolved - 1] = 0;
      // Success with an empty result still counts as a rejection.
      if (r != 0 || !resolved[0]) {
        host_text_or(m, slot, "The host rejected this memory card.");
        return false;
      }
      kui_copy_str(chosen, sizeof chosen, resolved);
    }
  } else if (mode != 0) {
    if (!h->create || !chosen[0]) {
      set_card_message(m, slot, "Creating memory cards is unavailable.");
      return false;
    }
    if (h->create(h->user_data, slot, chosen, msg, msg_size) != 0) {
      host_text_or(m, slot, "The host rejected this memory card.");
      return false;
    }
  }
  // The host applies the card before the setting is written, so a rejection leaves the old path in
  // place.
  if (h->apply(h->user_data, slot, chosen, msg, msg_size) != 0) {
    host_text_or(m, slot, "The host rejected this memory card.");
    return false;
  }
  store_card_path(m, slot, chosen);
  m->memcard_message[slot][0] = 0;
  // With an empty path the sync may fetch the default card and call back into this function; that
  // second call has a path, so the exchange stops there.
  kui_memcard_sync_slot(m, slot);
  return true;
}

bool kui_pick_memcard(LauncherModel* m, int slot, const char* path) { return kui_set_memcard(m, slot, path, 2); }

void kui_set_memcard_path(LauncherModel* m, int slot, const char* path) {
  if (!m || slot < 0 || slot > 1) return;
  if (m->row && m->row->card_kind == 3) {
    kui_set_memcard(m, slot, path, 0);
    return;
  }
  store_card_path(m, slot, path);
  // A path set this way is not a newly created card; kui_create_memcard sets the flag again
  // afterwards.
  m->card_created[slot] = false;
  kui_card_summary_refresh(m, slot);
}

void kui_create_memcard(LauncherModel* m, int slot, const char* path) {
  if (!m) return;
  if (m->row && m->row->card_kind == 3) {
    kui_set_memcard(m, slot, path, 1);
    return;
  }
  if (slot < 0 || slot > 1 || !path || !*path) return;
  // A failed creation leaves the slot as it was.
  if (kui_memcard_create(path) != 0) return;
  kui_set_memcard_path(m, slot, path);
  // Must follow the call above, which clears the flag.
  m->card_created[slot] = true;
}

void kui_toggle_memcard_slot(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot >= kui_memcard_slot_count(m) || !kui_memcard_host_paths(m) || in_game(m)) return;
  int32_t& enabled = m->settings.f.MemcardSlot[slot];
  // Zero and negative values both count as off and turn into 1.
  enabled = enabled > 0 ? 0 : 1;
  // Switching on an empty slot fetches the host's default card at once.
  if (enabled && !card_path(m, slot)[0] && card_host(m)->default_card) kui_memcard_sync_slot(m, slot);
}

void kui_toggle_memcard_flag(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  int32_t& enabled = m->settings.f.MemcardSlot[slot];
  enabled = enabled > 0 ? 0 : 1;
}

void kui_memcard_sync_slot(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  memset(&m->memcard_info[slot], 0, sizeof m->memcard_info[slot]);
  // Cleared first, so each early return below leaves the slot unsynced and no old information
  // visible.
  m->memcard_synced[slot] = false;
  const KestrelLauncherCMemoryCardHost* h = card_host(m);
  if (!h || slot >= h->slot_count) return;
  if (!in_game(m) && slot < kui_memcard_slot_count(m) && h->default_card) {
    if (!card_path(m, slot)[0]) {
      // A disabled empty slot is left alone, so no default card is prepared for it.
      if (!kui_memcard_slot_enabled(m, slot)) return;
      char path[512] = "";
      char* msg = m->memcard_message[slot];
      memset(msg, 0, sizeof m->memcard_message[slot]);  // an output: emptied before the call
      int r = h->default_card(h->user_data, slot, path, sizeof path, msg, sizeof m->memcard_message[slot]);
      path[sizeof path - 1] = 0;
      // On success the nested call has already synced the slot with its new path, so nothing
      // remains to be done.
      if (r == 0 && path[0] && kui_set_memcard(m, slot, path, 0)) return;
      host_text_or(m, slot, "The default memory card could not be prepared.");
      kui_copy_str(m->memcard_info[slot].text, 160, m->memcard_message[slot]);
      // The failure is kept as a synced slot whose ok is 0, which is what
      // kui_memcard_first_pending reports.
      m->memcard_synced[slot] = true;
      return;
    }
  }
  if (!h->information || !card_path(m, slot)[0]) return;
  MemcardSlotInfo info;
  memset(&info, 0, sizeof info);
  if (h->information(h->user_data, slot, card_path(m, slot), &info) != 0) return;
  info.text[sizeof info.text - 1] = 0;
  info.ok = info.ok ? 1 : 0;
  if (info.total_blocks < 0) info.total_blocks = 0;
  // The host's numbers are forced into range: 20 used of 15 becomes 15, and a total of -1 becomes
  // 0 with 0 used.
  info.used_blocks = info.total_blocks == 0 ? 0 : std::clamp(info.used_blocks, 0, info.total_blocks);
  m->memcard_info[slot] = info;
  m->memcard_synced[slot] = true;
}

void kui_memcard_resync_all(LauncherModel* m) {
  if (!m || in_game(m)) return;
  kui_memcard_sync_slot(m, 0);
  kui_memcard_sync_slot(m, 1);
}

int kui_memcard_first_pending(const LauncherModel* m) {
  if (!m || in_game(m)) return -1;
  const KestrelLauncherCMemoryCardHost* h = card_host(m);
  for (int slot = 0; slot < kui_memcard_slot_count(m); ++slot) {
    if (!kui_memcard_slot_enabled(m, slot)) continue;
    if (!card_path(m, slot)[0] && !h->default_card) continue;
    // An unsynced slot is passed over; only a synced one with a bad result is reported.
    if (m->memcard_synced[slot] && !m->memcard_info[slot].ok) return slot;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Paks.

bool kui_check_pak_file(LauncherModel* m, int slot, const char* path, const char* other) {
  if (!m || slot < 0 || slot > 3) return false;
  m->pak_message[slot][0] = 0;
  // True means the file is refused, so a missing path or inspector answers false and lets the
  // caller go on.
  if (!path || !*path || !m->host.pak_inspect_fn) return false;
  bool with_other = other && *other;
  KuiPakInspection r;
  memset(&r, 0, sizeof r);
  if (!m->host.pak_inspect_fn(path, with_other ? other : nullptr, &r)) return false;
  // A conflict counts only when a second file was given to compare with.
  if (!r.refused && !(with_other && r.conflict)) return false;
  r.message[sizeof r.message - 1] = 0;
  kui_copy_str(m->pak_message[slot], sizeof m->pak_message[slot],
               r.message[0] ? r.message : "This file cannot be used here.");
  return true;
}

int kui_pak_count(const LauncherModel* m) {
  if (!m) return 0;
  int n = kui_player_count(m);
  // The count follows the platform row's pak flag, not the host's.
  if (!(m->row && m->row->paks)) {
    n = std::min(n, m->host.pak_count);
  } else if (g_netplay_paks) {
    // During netplay the table replaces the host's pak count: lock 0 gives no paks, other values
    // keep the player count.
    if (g_netplay_pak_lock == 0) n = 0;
  } else if (m->host.pak_count <= 0) {
    n = 0;
  }
  return std::clamp(n, 0, 4);
}

bool kui_pak_present(const LauncherModel* m, int port) {
  if (!port_ok(m, port)) return false;
  if (g_netplay_paks) return g_netplay_paks[port] == 1;
  int kind = m->settings.f.PakKind[port];
  // Kind 1 is on and -1 is off. Kind 0 is undecided and follows the cartridge path, so it is
  // present only when one is set.
  return kind > 0 || (kind == 0 && cartridge(m, port)[0]);
}

int kui_pak_kind(const LauncherModel* m, int port) {
  if (!port_ok(m, port)) return 0;
  // The table's value is returned unchanged, while settings are reduced to 0 or 1.
  if (g_netplay_paks) return g_netplay_paks[port];
  return kui_pak_present(m, port) ? 1 : 0;
}

void kui_set_pak_kind(LauncherModel* m, int port, int kind) {
  if (!port_ok(m, port) || kind == kui_pak_kind(m, port)) return;
  if (g_netplay_paks) {
    g_netplay_paks[port] = kind;
  } else {
    // Off is stored as -1 because 0 would let a remaining cartridge path switch the pak on again.
    m->settings.f.PakKind[port] = kind ? 1 : -1;
  }
  if (kind == 1) refresh_pak_files(m, port);
}

void kui_toggle_pak(LauncherModel* m, int port) {
  if (port_ok(m, port)) m->settings.f.PakKind[port] = kui_pak_present(m, port) ? -1 : 1;
}

void kui_pak_refresh(LauncherModel* m, int port) {
  if (!m || port < 0 || port > 3) return;
  refresh_pak_files(m, port);
  // The old inspection is dropped before the early return, so an emptied cartridge shows no stale
  // result.
  memset(&m->pak_inspection[port], 0, sizeof m->pak_inspection[port]);
  m->pak_inspection_valid[port] = false;
  if (!m->host.pak_inspect_fn || !cartridge(m, port)[0]) return;
  KuiPakInspection r;
  memset(&r, 0, sizeof r);
  // A missing save is passed as null, so the cartridge is inspected alone.
  if (m->host.pak_inspect_fn(cartridge(m, port), pak_save(m, port)[0] ? pak_save(m, port) : nullptr, &r)) {
    m->pak_inspection[port] = r;
    m->pak_inspection_valid[port] = true;
  }
}

void kui_set_pak_cartridge(LauncherModel* m, int port, const char* path) {
  if (!port_ok(m, port)) return;
  // A refused file changes no setting; the reason stays in the pak message.
  if (path && *path && kui_check_pak_file(m, port, path, nullptr)) return;
  // Another cartridge drops the old save path, since that save was chosen for the previous one.
  // Setting the same path again keeps it.
  if (paks_handled(m) && cartridge(m, port)[0] && (!path || strcmp(path, cartridge(m, port)) != 0))
    memset(pak_save(m, port), 0, sizeof m->settings.f.PakSavePath[port]);
  memset(cartridge(m, port), 0, sizeof m->settings.f.PakCartridgePath[port]);
  kui_copy_str(cartridge(m, port), sizeof m->settings.f.PakCartridgePath[port], path);
  // Choosing a cartridge also turns the pak on; clearing it leaves the kind as it is.
  if (path && *path) m->settings.f.PakKind[port] = 1;
  kui_pak_refresh(m, port);
}

void kui_set_pak_save(LauncherModel* m, int port, const char* path) {
  if (!port_ok(m, port)) return;
  // Clearing needs no inspection and only removes the old message; a new save is checked against
  // the cartridge first.
  if (!path || !*path) {
    m->pak_message[port][0] = 0;
  } else if (kui_check_pak_file(m, port, path, cartridge(m, port))) {
    return;
  }
  memset(pak_save(m, port), 0, sizeof m->settings.f.PakSavePath[port]);
  kui_copy_str(pak_save(m, port), sizeof m->settings.f.PakSavePath[port], path);
  kui_pak_refresh(m, port);
}

void kui_clear_pak(LauncherModel* m, int port) {
  if (!port_ok(m, port)) return;
  m->pak_message[port][0] = 0;
  memset(cartridge(m, port), 0, sizeof m->settings.f.PakCartridgePath[port]);
  memset(pak_save(m, port), 0, sizeof m->settings.f.PakSavePath[port]);
  // Back to undecided, which with an empty cartridge path means no pak.
  m->settings.f.PakKind[port] = 0;
  kui_pak_refresh(m, port);
}

void kui_sync_paks(LauncherModel* m) {
  if (!m || in_game(m) || !paks_handled(m)) return;
  for (int p = 0; p < kui_pak_count(m); ++p)
    if (kui_pak_present(m, p)) refresh_pak_files(m, p);
}

int kui_first_pak_needing_files(const LauncherModel* m) {
  if (!m || !paks_handled(m) || in_game(m)) return -1;
  for (int p = 0; p < kui_pak_count(m); ++p) {
    if (!kui_pak_present(m, p)) continue;
    // When the host supplies a netplay pak table, a pak without a cartridge is not reported.
    if (m->host.netplay_pak_table && !cartridge(m, p)[0]) continue;
    // These are cached flags, so kui_sync_paks or a refresh must have run for them to match the
    // disk.
    if (!m->pak_cartridge_present[p] || !m->pak_save_present[p]) return p;
    if (m->pak_inspection_valid[p] && (m->pak_inspection[p].problems[0] || m->pak_inspection[p].problems[1]))
      return p;
  }
  return -1;
}

int kui_netplay_pak_lock() { return g_netplay_pak_lock; }

void kui_set_netplay_pak_table(int lock, int32_t* table) {
  // The pointer is kept, not the contents, and kui_set_pak_kind writes through it, so the table
  // must outlive its use here. Null returns control to the settings and resets the lock to 1.
  g_netplay_paks = table;
  g_netplay_pak_lock = table ? lock : 1;
}
