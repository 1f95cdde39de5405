/*
 * Carries a file or folder choice from request to callback. The desktop dialog blocks and reports
 * before the start call returns; the built-in browser instead takes over the request's patterns
 * and callbacks and keeps them in one shared state until a finish function ends the choice. That
 * browser also serves as the fallback when the desktop dialog is unavailable or fails. The
 * remaining helpers build, split and match file patterns and order the browser's entries.
 */
#include "kestrel-ui/screens/file_pick.h"

#include "kestrel-ui/model/file_picker.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_model.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

// Set when a desktop dialog fails. kui_picker_fallback_active reads it, but kui_file_pick_start
// does not, so the next request tries the desktop dialog again.
bool kui_picker_native_failed = false;
// The path given to on_path after a desktop dialog points in here, and the next dialog writes over
// it. A callback that needs the path later must copy it.
char kui_native_result_buffer[1024];
BuiltinPickerState kui_builtin_picker;

namespace {
// Each slot may be null on its own; the real function is then used for that call.
KuiNativePickers g_pickers;

bool native_available() { return g_pickers.available ? g_pickers.available(g_pickers.user) : kui_native_picker_available(); }

// Returns 1 with the path in the shared buffer, 0 for a cancelled dialog, and another value for a
// failure. Empty texts and lists are passed as null.
int run_native(const FilePickRequest& r) {
  std::vector<const char*> pats;
  for (const std::string& p : r.patterns) pats.push_back(p.c_str());
  const char* const* list = pats.empty() ? nullptr : pats.data();
  int count = static_cast<int>(pats.size());
  const char* title = r.title.empty() ? nullptr : r.title.c_str();
  const char* desc = r.description.empty() ? nullptr : r.description.c_str();
  char* out = kui_native_result_buffer;
  size_t size = sizeof kui_native_result_buffer;
  switch (r.mode) {
    case open_file:
      return g_pickers.open_file ? g_pickers.open_file(g_pickers.user, title, list, count, desc, out, size)
                                 : kui_pick_file_checked(title, list, count, desc, out, size);
    case save_file:
      return g_pickers.save_file ? g_pickers.save_file(g_pickers.user, title, list, count, desc, out, size)
                                 : kui_pick_save_file_native(title, list, count, desc, out, size);
    case choose_folder: {
      const char* start = r.start_path.empty() ? nullptr : r.start_path.c_str();
      return g_pickers.folder ? g_pickers.folder(g_pickers.user, title, start, out, size)
                              : kui_pick_folder_native(title, start, out, size);
    }
    // Choosing several files has no desktop form here; -1 counts as a failure and would lead to
    // the built-in browser.
    default:
      return -1;
  }
}

void short_form(LauncherModel* m, int mode, const char* title, std::vector<std::string>&& patterns,
                const char* description, KuiPathFn&& on_path) {
  FilePickRequest r;
  r.mode = mode;
  if (title) r.title = title;
  if (description) r.description = description;
  r.patterns = std::move(patterns);
  r.on_path = std::move(on_path);
  // When this returns, the callback has either run or moved into the browser's state, so the local
  // request can be cleared although the browser may still be open.
  kui_file_pick_start(m, &r);
  kui_file_pick_request_destroy(&r);
}

bool exists_regular_or_dir(const std::string& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  return !ec && (fs::is_regular_file(st) || fs::is_directory(st));
}

bool is_regular(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && !ec;
}

bool is_dir(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && !ec;
}

std::string current_folder() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string(".") : p.string();
}

// A bare file name ("Game.AppImage") sits in the current folder.
std::string containing_folder(const char* path) {
  fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? current_folder() : parent.string();
}

// Text that does not fit is cut without notice, and the result is still terminated.
void copy_cut(char* out, size_t size, const std::string& text) { snprintf(out, size, "%s", text.c_str()); }
}  // namespace

void kui_set_native_pickers(const KuiNativePickers* p) { g_pickers = p ? *p : KuiNativePickers{}; }

void kui_file_pick_start(LauncherModel* m, FilePickRequest* r) {
  if (!r) return;
  // The order matters: several files need the built-in browser whatever the desktop offers, and a
  // forced browser makes the availability check unnecessary.
  if (r->mode == open_files || kui_builtin_picker_forced() || !native_available()) {
    kui_builtin_picker_open(m, r);
    return;
  }
  // The desktop dialog runs to its end on this thread: the launcher draws no
  // frame until the dialog program has exited.
  int result = run_native(*r);
  if (result == 1) {
    if (r->on_path) r->on_path(kui_native_result_buffer);
  } else if (result == 0) {
    if (r->on_path) r->on_path(nullptr);
  } else {
    // The callback has not been called yet, so the browser can take over the same request and
    // still answer it once.
    kui_picker_native_failed = true;
    kui_builtin_picker_open(m, r);
  }
}

void kui_pick_open_file(LauncherModel* m, const char* title, std::vector<std::string>&& patterns,
                        const char* description, KuiPathFn&& on_path) {
  short_form(m, open_file, title, std::move(patterns), description, std::move(on_path));
}

void kui_pick_save_file(LauncherModel* m, const char* title, std::vector<std::string>&& patterns,
                        const char* description, KuiPathFn&& on_path) {
  short_form(m, save_file, title, std::move(patterns), description, std::move(on_path));
}

void kui_pick_folder(LauncherModel* m, const char* title, KuiPathFn&& on_path) {
  short_form(m, choose_folder, title, {}, nullptr, std::move(on_path));
}

void kui_file_pick_request_destroy(FilePickRequest* r) {
  if (!r) return;
  r->on_paths = nullptr;
  r->on_path = nullptr;
  r->start_path.clear();
  r->description.clear();
  r->patterns.clear();
  r->title.clear();
}

bool kui_builtin_picker_forced() {
  const char* v = getenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  if (!v || !*v) return false;
  // Only these exact spellings switch it off. Other non-empty values, "False" among them, force
  // the built-in browser.
  return strcmp(v, "0") != 0 && strcmp(v, "false") != 0 && strcmp(v, "FALSE") != 0;
}

bool kui_picker_fallback_active() {
  // A forced browser is a setting and not a fallback, even if a desktop dialog has failed before.
  if (kui_builtin_picker_forced()) return false;
  if (kui_picker_native_failed) return true;
  return !native_available();
}

bool kui_file_choice_pending() { return kui_builtin_picker.open; }

void kui_filter_description(const char* const* patterns, int count, char* out, size_t size) {
  kui_picker_filter_summary(patterns, count, out, size);
}

// Patterns, count and description come from the same source, the model first and then the platform
// row. The result borrows their pointers, so the source must stay alive while it is used.
GameFileFilters kui_game_file_filters(const LauncherModel* model, const KuiPlatformRow* row) {
  if (model && model->game_file_patterns && model->game_file_pattern_count >= 1)
    return {model->game_file_patterns, model->game_file_pattern_count, model->game_file_description};
  if (row) return {row->file_patterns, static_cast<int32_t>(row->file_pattern_count), row->file_type_name};
  return {nullptr, 0, nullptr};
}

void kui_builtin_picker_open(LauncherModel* m, FilePickRequest* r) {
  // Drops a choice that is still open without calling its callbacks.
  kui_builtin_picker = BuiltinPickerState();
  BuiltinPickerState& s = kui_builtin_picker;
  s.open = true;
  s.mode = r->mode;
  s.in_window = r->in_window;
  s.patterns = std::move(r->patterns);
  r->patterns.clear();
  std::vector<const char*> pats;
  for (const std::string& p : s.patterns) pats.push_back(p.c_str());
  char label[768];
  kui_picker_filter_label(r->description.c_str(), pats.empty() ? nullptr : pats.data(), static_cast<int>(pats.size()),
                          label, sizeof label);
  s.label = label;
  s.on_path = std::move(r->on_path);
  s.on_paths = std::move(r->on_paths);
  r->on_path = nullptr;
  r->on_paths = nullptr;
  s.allow_folder = r->allow_folder;
  const char* title = !r->title.empty() ? r->title.c_str()
                      : r->mode == choose_folder ? "Select folder"
                      : r->mode == save_file ? "Save file"
                                                      : "Select file";
  copy_cut(s.title, sizeof s.title, title);

  std::string start;
  const char* appimage = getenv("RECOMP_APPIMAGE_PATH");
  const char* home = getenv("HOME");
  // The first usable start wins: the requested path, the current image, the AppImage's folder,
  // then HOME. HOME is not checked here; the folder test further down replaces it if it is no
  // folder.
  if (!r->start_path.empty() && exists_regular_or_dir(r->start_path)) {
    start = r->start_path;
  } else if (m && m->image_path[0] && is_regular(m->image_path)) {
    start = m->image_path;
  } else if (appimage && *appimage && is_dir(containing_folder(appimage))) {
    start = containing_folder(appimage);
  } else if (home) {
    start = home;
  } else {
    start = current_folder();
  }
  if (is_regular(start)) {
    if (s.mode != choose_folder) copy_cut(s.name, sizeof s.name, start);
    start = fs::path(start).parent_path().string();
  }
  // The parent of a bare name such as "game.bin" is empty, which also ends up as the current
  // folder.
  if (start.empty() || !is_dir(start)) start = current_folder();
  copy_cut(s.folder, sizeof s.folder, start);
  s.focus_name = true;
}

void kui_builtin_picker_finish(const char* path) {
  // The callback is moved out and the state reset before the call, so the callback may open
  // another picker; a reset afterwards would close that one again.
  KuiPathFn cb = std::move(kui_builtin_picker.on_path);
  // The path may point into the state that is about to be reset, hence the copy. A null path still
  // reaches the callback as null, which means cancelled.
  std::string copy = path ? path : "";
  kui_builtin_picker = BuiltinPickerState();
  if (cb) cb(path ? copy.c_str() : nullptr);
}

void kui_builtin_picker_finish_many(std::vector<std::string> paths) {
  // Same order as above, so this callback can start a new choice too.
  KuiPathsFn cb = std::move(kui_builtin_picker.on_paths);
  kui_builtin_picker = BuiltinPickerState();
  if (cb) cb(std::move(paths));
}

// A null list gives no patterns, and null or empty entries are left out.
std::vector<std::string> kui_host_patterns(const char* const* list, int32_t count) {
  std::vector<std::string> out;
  for (int32_t i = 0; list && i < count; ++i)
    if (list[i] && list[i][0]) out.emplace_back(list[i]);
  return out;
}

// With trimming, "*.a, *.b," gives "*.a" and "*.b"; without it the second keeps its leading blank.
// Empty pieces are dropped either way.
std::vector<std::string> kui_split_patterns(const char* text, bool trim_blanks) {
  std::vector<std::string> list;
  std::string all = text ? text : "";
  size_t start = 0;
  // After a trailing comma start equals the length, where substr is still valid and gives an empty
  // piece.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    std::string piece = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (trim_blanks) {
      size_t a = piece.find_first_not_of(" \t"), b = piece.find_last_not_of(" \t");
      piece = a == std::string::npos ? std::string() : piece.substr(a, b - a + 1);
    }
    if (!piece.empty()) list.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return list;
}

std::string kui_ascii_lower(std::string text) {
  // The cast is needed because tolower is undefined for negative char values, which bytes above
  // 127 can be.
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Compares the file name only, ignoring case. A star counts only at the front, and the rest must
// end the name: "*.bin" matches "GAME.BIN", while "a*.bin" matches only a file of exactly that
// name.
bool kui_path_matches_extensions(const fs::path& entry, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  std::string name = kui_ascii_lower(entry.filename().string());
  for (const std::string& raw : patterns) {
    std::string p = kui_ascii_lower(raw);
    if (p.empty() || p == "*" || p == "*.*") return true;
    if (p[0] == '*') {
      std::string rest = p.substr(1);
      if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0) return true;
    }
    if (name == p) return true;
  }
  return false;
}

// Folders come first, then names ignoring case. Names that differ only in case count as equal,
// with neither before the other, as std::sort requires; their relative order is then not fixed.
bool kui_browser_entry_before(const BrowserEntry& a, const BrowserEntry& b) {
  if (a.is_folder != b.is_folder) return a.is_folder;
  std::string x = kui_ascii_lower(a.path.filename().string()), y = kui_ascii_lower(b.path.filename().string());
  return x < y;  // std::string compares as unsigned bytes through char_traits
}
