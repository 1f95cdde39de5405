// Host settings from the environment.
#include "lumenforge/desktop/config/host_settings.h"

// Reads host switches from the environment into one cached record, which callers share until
// host_switches_reread clears its flag.
bool desktop_switch_on(const char* name) {
  const char* v = desktop_getenv(name);
  return v && v[0] != '0';
}

namespace {
struct ReadSwitches {
  bool read;
  HostSwitches value;
};
ReadSwitches g_switches = {};
}  // namespace

const HostSwitches& host_switches(void) {
  if (!g_switches.read) {
    g_switches.read = true;
    g_switches.value.frame_timing = desktop_getenv("FRAME_TIMING");
    g_switches.value.host_profile = desktop_getenv("HOST_PROFILE");
    // Presence alone counts here, so WINDOW_HIDDEN=0 sets this field yet leaves the next one
    // false.
    g_switches.value.window_hidden = desktop_getenv("WINDOW_HIDDEN") != nullptr;
    g_switches.value.game_window_hidden = desktop_switch_on("WINDOW_HIDDEN");
  }
  return g_switches.value;
}

void host_switches_reread(void) { g_switches.read = false; }
