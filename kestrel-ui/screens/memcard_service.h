// The memory-card manager's model: the host's card service table, the working
// copy ("draft") of each of the two cards as the service last reported it, the
// one service entry point that refreshes both drafts, the prompt that guards
// unsaved drafts and the confirmations of Save Card and Delete. Only the
// service reads and writes card images; nothing here touches a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

// The operations the card service runs; the numbers are the service's.
enum class MemcardOp : int32_t {
  open = 0, discard = 1, copy = 2, remove = 3, import_mcs = 4, export_mcs = 5, save = 6, save_as = 7,
  set_primary_backup = 8, set_secondary_backup = 9
};

struct MemcardRequest {
  MemcardOp kind;
  int32_t card;
  int32_t target_card;
  int32_t confirmed;
  uint64_t save_index;
  uint64_t revision;
  const char* path;
};
static_assert(sizeof(MemcardRequest) == 40);

struct MemcardSaveInfo {
  const char* file_name;
  const char* title;
  const char* region;
  const char* game_id;
  const char* raw_title;
  uint64_t size_bytes;
  uint32_t block_count;
  uint32_t icon_frame_count;
  uint8_t icon_frames[3][1024];
};
static_assert(sizeof(MemcardSaveInfo) == 3128);

struct MemcardCardInfo {
  const char* image_path;
  const char* status;
  const char* notes;
  uint32_t loaded, valid, structure_ok, writable, changed;
  int32_t free_blocks;
  uint16_t used_block_mask;
  uint64_t revision;
  uint64_t save_count;
  const MemcardSaveInfo* saves;
};
static_assert(sizeof(MemcardCardInfo) == 80 && offsetof(MemcardCardInfo, revision) == 56);

// The host's table, one pointer-sized word each; used only when version reads 1.
struct MemcardService {
  uint32_t version;
  uint32_t version_high;
  void* (*open)();
  void (*close)(void* handle);
  const MemcardCardInfo* (*card_info)(void* handle, int32_t slot);
  int (*run_operation)(void* handle, const MemcardRequest* request, char* error, uint64_t error_size);
  const char* (*backup_folder)(void* handle, int32_t index);
};
static_assert(sizeof(MemcardService) == 6 * sizeof(void*));

struct MemcardSaveEntry {
  std::string file_name, title, region, game_id, raw_title;
  uint64_t size_bytes = 0;
  uint32_t block_count = 0;
  std::vector<std::vector<uint8_t>> icon_frames;  // 1,024 bytes each
};

struct MemcardDraft {
  std::string image_path;
  bool read_only = false;
  std::vector<MemcardSaveEntry> saves;
  std::vector<std::string> notes;
  bool used_blocks[15] = {};
  int32_t free_blocks = 0;
  bool valid = false, structure_ok = false;
  std::string status;
  int32_t selected = -1;
  uint64_t revision = 0;
  bool loaded = false, changed = false, writable = false;
};

enum class PendingCardPromptKind : int32_t { none = 0, open_file = 1, reload = 2, close_manager = 3, quit_launcher = 4 };

struct PendingCardPrompt {
  PendingCardPromptKind kind = PendingCardPromptKind::none;
  int32_t slot = 0;
  std::string path;
  std::function<void()> continuation;
  bool popup_open = false;
};

// A "Save Card" / "Save Card As" and a "Delete from draft", each waiting for
// its confirmation dialog; popup_open is set once the dialog has opened, and a
// confirmation whose revision no longer matches its draft is refused.
struct SaveConfirmation {
  bool requested = false, popup_open = false;
  int32_t slot = 0;
  uint64_t revision = 0;
  std::string target;  // empty: the card's own file
};

struct DeleteConfirmation {
  bool requested = false, popup_open = false;
  int32_t slot = 0;
  uint64_t index = 0;
  uint64_t revision = 0;
  std::string file_name, title;
};

// The drag payload of a save row.
struct MemcardSavePayload {
  int32_t slot;
  uint64_t index;
  uint64_t revision;
};
extern const char* const kMemcardSavePayloadType;  // "PS1_CARD_SAVE"

namespace card_manager_ui {

struct ManagerState {
  const MemcardService* service = nullptr;
  void* handle = nullptr;
  MemcardDraft drafts[2];
  bool manager_open = false;
  bool quit_after_prompt = false;
  bool details_open = false;
  int32_t details_slot = 0;
  PendingCardPrompt prompt;
  SaveConfirmation save;
  DeleteConfirmation del;
};
ManagerState& state();
// The status line at the foot of the window (shared with the card-file choice).
std::string& status();

// The model's service when its version word reads 1, else null.
const MemcardService* service_of(const LauncherModel* m);
// Runs one operation and refreshes both drafts; throws std::runtime_error with
// the service's text on failure. A revision of -1 means the slot's current one.
void call_service(MemcardOp kind, int32_t slot, uint64_t save_index, int32_t target_card, const std::string& path,
                  int32_t confirmed, uint64_t revision);
void refresh_drafts();

// The SAVES page's "Open Memory Card Manager"; false when it stays closed.
bool open_manager(LauncherModel* m);
bool save_card(int32_t slot, const std::string& target);
void resolve_pending();
void request_open(int32_t slot, std::function<void()> continuation);
void request_reload(int32_t slot);
void request_save(int32_t slot, bool as_new);
void confirm_save();
void request_import(int32_t slot);
void request_export(int32_t slot);
void copy_selected(LauncherModel* m, int32_t slot);
void request_delete(int32_t slot);
void confirm_delete();
void discard_pending();
void keep_editing();
// A drop of a save row's payload on a pane; other sizes are ignored.
void drop_save(int32_t target_slot, const void* data, size_t size);
void set_backup_folder(int32_t index, const std::string& path);
void request_close_manager();

bool has_unsaved(int32_t slot);
// The run loop's rule when the launcher window is asked to close: true (and
// the prompt armed) when a draft has unsaved changes, so the close waits.
bool intercept_launcher_close();

// Records the one pending card-file selection (kind 0 open a card image, 1
// "Save Card As", 2 import a save, 3 export a save), which the run loop's
// kui_card_file_selection_step carries out; throws while another is pending.
void begin_file_selection(int32_t kind, const std::filesystem::path& start,
                          std::function<void(const std::filesystem::path&)> on_chosen);
// Closes the service and empties everything.
void reset();

// A text of the card service, copied whole; empty for null.
std::string service_text(const char* text);

}  // namespace card_manager_ui
