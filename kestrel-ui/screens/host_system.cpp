#include "kestrel-ui/screens/host_system.h"

KuiHostSystem* kui_host_system = nullptr;

void kui_set_host_system(KuiHostSystem* host_system) { kui_host_system = host_system; }

int kui_host_system_entry_count() {
  return kui_host_system && kui_host_system->entry_count > 0 ? kui_host_system->entry_count : 0;
}
