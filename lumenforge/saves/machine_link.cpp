#include "lumenforge/saves/machine_link.h"

#include "lumenforge/machine/saves_link.h"
#include "lumenforge/saves/runahead.h"

namespace {
bool link_runahead_active(void*) { return runahead_active(); }
}  // namespace

void saves_install_machine_link() {
  MachineSavesLink link{};
  link.runahead_active = link_runahead_active;
  machine_set_saves_link(&link);
}
