// The desktop's own file and folder dialogs (zenity, kdialog) run as child
// processes: finding them on the absolute entries of PATH, the argument lists,
// a cleaned environment, the chosen path from their output and the extension
// check of a chosen file. Results: 1 chosen, 0 cancelled or refused, -1 no
// native dialog (the caller uses the built-in browser).
#pragma once
#include <cstddef>

// How the picker tells the player something (a refused file type, a path too
// long). The message slot null: SDL's simple message box.
struct KuiPickerUi {
  void* user;
  void (*message_box)(void* user, const char* title, const char* text);
};
void kui_picker_set_ui(const KuiPickerUi* ui);

bool kui_native_picker_available();
int kui_pick_file_native(const char* title, const char* const* patterns, int count, const char* label, char* out,
                         size_t size);
int kui_pick_file_checked(const char* title, const char* const* patterns, int count, const char* label, char* out,
                          size_t size);
int kui_pick_folder_native(const char* title, const char* start, char* out, size_t size);
int kui_pick_save_file_native(const char* title, const char* const* patterns, int count, const char* label,
                              char* out, size_t size);
int kui_pick_folder_native_default(const char* title, char* out, size_t size);
bool kui_pick_game_file_native(char* out, size_t size);
bool kui_pick_folder_native_ok(const char* title, const char* start, char* out, size_t size);
bool kui_pick_file_checked_ok(const char* title, const char* const* patterns, int count, const char* label,
                              char* out, size_t size);
bool kui_pick_save_file_native_ok(const char* title, const char* const* patterns, int count, const char* label,
                                  char* out, size_t size);
bool kui_picker_selftest();
void kui_picker_filter_summary(const char* const* patterns, int count, char* out, size_t size);
// The filter label every picker shows: "description (summary)", the summary
// alone without a description.
void kui_picker_filter_label(const char* description, const char* const* patterns, int count, char* out,
                             size_t size);

// Internals the tests reach.
// The full path of the program on an absolute PATH entry, or false.
bool kui_program_path(const char* name, char* out, size_t size);
bool kui_program_on_path(const char* name);
bool kui_desktop_is_kde_like();
void kui_picker_pattern_list(const char* const* patterns, int count, char* out, size_t size);
int kui_spawn_picker(const char* const* argv, char* out, size_t size);
// Frees a null-terminated list of strings the picker built (each string and
// the list); null does nothing.
void kui_free_string_list(char** list);
// One argument vector per program and dialog kind, run by kui_spawn_picker:
// its result, or -1 (and the fallback line) when the vector cannot be built.
int kui_zenity_open_file(const char* title, const char* const* patterns, int count, const char* label, char* out,
                         size_t size);
int kui_kdialog_open_file(const char* title, const char* const* patterns, int count, const char* label, char* out,
                          size_t size);
int kui_zenity_pick_folder(const char* title, const char* start, char* out, size_t size);
int kui_kdialog_pick_folder(const char* title, const char* start, char* out, size_t size);
int kui_zenity_save_file(const char* title, const char* const* patterns, int count, const char* label, char* out,
                         size_t size);
int kui_kdialog_save_file(const char* title, const char* const* patterns, int count, const char* label, char* out,
                          size_t size);
