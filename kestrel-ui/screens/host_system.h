// The host-system interface a host may install: a list of entries (each with
// a game-image path) and the query and set operations of the game's input
// source. The user data goes first to every operation. Null unless installed;
// this program's desktop host installs none, so what needs it stays off.
#pragma once
#include <cstdint>

struct KuiHostInputSource;

struct KuiHostSystem {
  void* user;
  int32_t entry_count;
  // The game-image path of entry index (null or empty: none).
  const char* (*entry_path)(void* user, int index, const KuiHostSystem* self);
  // Fill the current input source / switch to the one given; non-zero on success.
  int (*input_source_get)(void* user, KuiHostInputSource* out);
  int (*input_source_set)(void* user, const KuiHostInputSource* source);
};

extern KuiHostSystem* kui_host_system;

// Stores the pointer (null removes it).
void kui_set_host_system(KuiHostSystem* host_system);
// The entry count of the installed interface; 0 without one.
int kui_host_system_entry_count();
