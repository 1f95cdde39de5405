#include "kestrel-ui/screens/memcard_service.h"

const char* const kMemcardSavePayloadType = "PS1_CARD_SAVE";

namespace card_manager_ui {
ManagerState& state() {
  static ManagerState s;
  return s;
}
std::string& status() {
  static std::string s;
  return s;
}
const MemcardService* service_of(const LauncherModel*) { return nullptr; }
void call_service(int32_t, int32_t, uint64_t, int32_t, const std::string&, int32_t, uint64_t) {}
void refresh_drafts() {}
bool open_manager(LauncherModel*) { return false; }
bool save_card(int32_t, const std::string&) { return false; }
void resolve_pending() {}
void request_open(int32_t, std::function<void()>) {}
void request_reload(int32_t) {}
void request_save(int32_t, bool) {}
void confirm_save() {}
void request_import(int32_t) {}
void request_export(int32_t) {}
void copy_selected(LauncherModel*, int32_t) {}
void request_delete(int32_t) {}
void confirm_delete() {}
void discard_pending() {}
void keep_editing() {}
void drop_save(int32_t, const void*, size_t) {}
void set_backup_folder(int32_t, const std::string&) {}
void request_close_manager() {}
bool has_unsaved(int32_t) { return false; }
bool intercept_launcher_close() { return false; }
bool begin_file_selection(int32_t, const std::string&, std::function<void(const std::string&)>) { return false; }
void finish_file_selection() {}
void reset() {}
}  // namespace card_manager_ui
