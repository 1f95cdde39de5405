// The host-system interface a host may install: a list of entries (each with
// a game-image path) and the query and set operations of the game's input
// source. The user data goes first to every operation. Null unless installed;
// this program's desktop host installs none, so what needs it stays off.
#pragma once
#include <cstdint>

#include <functional>

struct KuiHostInputSource;
struct LauncherModel;

// One entry the system controls show: its field label, its row label, the
// path buffer the host reads (of path_size bytes) and whether it is read-only.
struct KuiHostSystemEntry {
  const char* label;
  const char* row_label;
  char* path;
  int32_t path_size;
  int32_t read_only;
};

struct KuiHostSystem {
  void* user;
  int32_t entry_count;
  // The game-image path of entry index (null or empty: none).
  const char* (*entry_path)(void* user, int index, const KuiHostSystem* self);
  // Fill the current input source / switch to the one given; non-zero on success.
  int (*input_source_get)(void* user, KuiHostInputSource* out);
  int (*input_source_set)(void* user, const KuiHostInputSource* source);
  // What the system controls draw: a title, an explanation and the entries.
  const char* title;
  const char* text;
  KuiHostSystemEntry* entries;
  // Non-zero: the audio page offers "Enable sound" / the dashboard leaves
  // out "Skip launcher on boot" (the host decides that itself).
  int32_t sound_switch_offered;
  int32_t skip_launcher_hidden;
  // Shown under the gameplay controller's choice (null or empty: nothing).
  const char* input_note;
};

extern KuiHostSystem* kui_host_system;

// Stores the pointer (null removes it).
void kui_set_host_system(KuiHostSystem* host_system);
// The entry count of the installed interface; 0 without one.
int kui_host_system_entry_count();
// Asks the installed interface for entry index's game-image path and selects
// it as the game image when it is not empty.
void kui_host_system_select_entry(LauncherModel* model, int index);
// The completion of an entry's "Choose folder": a path shorter than the
// entry's buffer is copied into it and the entry is selected; a longer path
// and a cancel change nothing.
std::function<void(const char*)> kui_host_system_folder_completion(LauncherModel* model, KuiHostSystemEntry* entry,
                                                                   int index);
