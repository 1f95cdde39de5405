/*
 * Keeps the one installed host-system pointer and turns an entry index into a selected game image.
 * A folder choice goes through the completion, which fills the entry's buffer first and then
 * selects that entry by asking the host for its path.
 */
#include "kestrel-ui/screens/host_system.h"

#include "kestrel-ui/model/identification.h"

#include <cstring>

KuiHostSystem* kui_host_system = nullptr;

void kui_set_host_system(KuiHostSystem* host_system) { kui_host_system = host_system; }

int kui_host_system_entry_count() {
  return kui_host_system && kui_host_system->entry_count > 0 ? kui_host_system->entry_count : 0;
}

void kui_host_system_select_entry(LauncherModel* m, int index) {
  KuiHostSystem* h = kui_host_system;
  if (!h || !h->entry_path) return;
  const char* path = h->entry_path(h->user, index, h);
  if (path && *path) kui_select_rom(m, path);
}

std::function<void(const char*)> kui_host_system_folder_completion(LauncherModel* m, KuiHostSystemEntry* entry,
                                                                   int index) {
  return [m, entry, index](const char* path) {
    if (!path || !entry || !entry->path || entry->path_size <= 0) return;
    size_t n = strlen(path);
    // The terminator needs a byte too: a buffer of 8 takes a path of at most 7 characters.
    if (n >= static_cast<size_t>(entry->path_size)) return;
    memcpy(entry->path, path, n + 1);
    kui_host_system_select_entry(m, index);
  };
}
