// Every file, folder or save-name choice: one request record and one start
// operation that runs the desktop's dialog or opens the built-in browser, and
// the browser's own state (start folder, pattern match, entry order).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct KuiPlatformRow;

enum FilePickMode : int32_t { open_file = 0, open_files = 1, save_file = 2,
                              choose_folder = 3 };

using KuiPathFn = std::function<void(const char*)>;
using KuiPathsFn = std::function<void(std::vector<std::string>)>;

struct FilePickRequest {
  int32_t mode = open_file;
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
  std::string start_path;
  bool in_window = false;
  KuiPathFn on_path;
  bool allow_folder = false;
  KuiPathsFn on_paths;
};

// The desktop dialogs behind kui_file_pick_start; the model's native pickers
// unless a test installs its own (null slots: the model's).
struct KuiNativePickers {
  void* user;
  bool (*available)(void* user);
  int (*open_file)(void* user, const char* title, const char* const* patterns, int count, const char* description,
                   char* out, size_t size);
  int (*save_file)(void* user, const char* title, const char* const* patterns, int count, const char* description,
                   char* out, size_t size);
  int (*folder)(void* user, const char* title, const char* start, char* out, size_t size);
};
void kui_set_native_pickers(const KuiNativePickers* pickers);

extern bool kui_picker_native_failed;
extern char kui_native_result_buffer[1024];

void kui_file_pick_start(LauncherModel* model, FilePickRequest* request);
void kui_pick_open_file(LauncherModel* model, const char* title, std::vector<std::string>&& patterns,
                        const char* description, KuiPathFn&& on_path);
void kui_pick_save_file(LauncherModel* model, const char* title, std::vector<std::string>&& patterns,
                        const char* description, KuiPathFn&& on_path);
void kui_pick_folder(LauncherModel* model, const char* title, KuiPathFn&& on_path);
void kui_file_pick_request_destroy(FilePickRequest* request);
bool kui_builtin_picker_forced();
bool kui_picker_fallback_active();
// A file choice is pending: the built-in browser is open. (A desktop dialog is
// over before kui_file_pick_start returns, so no frame ever sees one open.)
bool kui_file_choice_pending();
void kui_filter_description(const char* const* patterns, int count, char* out, size_t size);

struct GameFileFilters {
  const char* const* patterns;
  int32_t count;
  const char* description;
};
GameFileFilters kui_game_file_filters(const LauncherModel* model, const KuiPlatformRow* row);

// The built-in browser.
struct BuiltinPickerState {
  bool open = false;
  bool in_window = false;
  bool focus_name = false;
  int32_t mode = 0;
  char title[96] = "Select file";
  char folder[1024] = "";
  char name[1024] = "";
  char notice[256] = "";
  bool overwrite_armed = false;
  std::vector<std::string> patterns;
  std::string label;
  KuiPathFn on_path;
  bool allow_folder = false;
  std::vector<std::string> selection;
  KuiPathsFn on_paths;
};
extern BuiltinPickerState kui_builtin_picker;

struct BrowserEntry {
  std::filesystem::path path;
  bool is_folder;
};

void kui_builtin_picker_open(LauncherModel* model, FilePickRequest* request);
void kui_builtin_picker_finish(const char* path);
void kui_builtin_picker_finish_many(std::vector<std::string> paths);
bool kui_path_matches_extensions(const std::filesystem::path& entry, const std::vector<std::string>& patterns);
bool kui_browser_entry_before(const BrowserEntry& a, const BrowserEntry& b);
std::string kui_ascii_lower(std::string text);
// A comma-separated pattern text as a list; empty pieces are dropped, and with
// trim_blanks each piece loses its leading and trailing blanks and tabs first.
std::vector<std::string> kui_split_patterns(const char* text, bool trim_blanks);
// A host's list of count patterns; null and empty entries are skipped.
std::vector<std::string> kui_host_patterns(const char* const* list, int32_t count);
