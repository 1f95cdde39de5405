// The skip-launcher switch, the binding resets and the controller page's names.
#include "kestrel-ui/model/controller_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Changes launcher settings for the controller page and supplies its display texts. Enabling the
// launcher skip takes two steps, a toggle that raises a confirmation flag and a confirm that
// writes the setting, while disabling it is immediate. Key resets pass over locked assist actions,
// whose mask covers actions 0 to 31.
bool assist_locked(const LauncherModel* m, int action) {
  return m->assist_all_locked || (action < 32 && (m->assist_lock_mask & (1u << action)));
}

}  // namespace

void kui_toggle_skip_launcher(LauncherModel* m) {
  if (!m) return;
  if (m->settings.f.SkipLauncher)
    m->settings.f.SkipLauncher = 0;
  else
    m->skip_launcher_confirm = true;
}

void kui_confirm_skip_launcher(LauncherModel* m) {
  if (!m) return;
  m->settings.f.SkipLauncher = 1;
  m->skip_launcher_confirm = false;
}

void kui_cancel_skip_launcher(LauncherModel* m) {
  if (m) m->skip_launcher_confirm = false;
}

void kui_reset_player_bindings(LauncherModel* m, int player) {
  // Without the host's defaults there is nothing to copy, so the current bindings stay. Player
  // numbers outside 0..7 are moved to the nearest end.
  if (!m || !m->host.host_managed_input || !m->defaults_present) return;
  const int p = std::clamp(player, 0, 7);
  memcpy(m->settings.f.KeyBindings[p], m->defaults.f.KeyBindings[p], sizeof m->settings.f.KeyBindings[p]);
  memcpy(m->settings.f.PadBindings[p], m->defaults.f.PadBindings[p], sizeof m->settings.f.PadBindings[p]);
}

void kui_reset_assist_bindings(LauncherModel* m) {
  if (!m) return;
  if (!m->assist_all_locked)
    for (int a = 0; a < 16; ++a)
      if (!assist_locked(m, a)) m->settings.f.ShortcutKeys[a] = m->shortcut_default_keys[a];
  memcpy(m->settings.f.ShortcutPads, m->shortcut_default_pads, sizeof m->settings.f.ShortcutPads);
}

const char* kui_view_name(int i) {
  static const char* const names[11] = {"Dashboard", "Settings", "Controller", "Netplay", "Mods", "Assist Tools",
                                        "Credits",   "Lobby",    "Netplay mode", "Sign in", "Custom Content"};
  return i >= 0 && i <= 10 ? names[i] : "?";
}

const char* kui_window_scale_text(const LauncherModel* m) {
  // The returned text lives in one shared buffer and is overwritten by the next call.
  static char text[16];
  int v = m ? m->settings.f.WindowScale : 0;
  // A scale of 0 or less is shown as "1x".
  snprintf(text, sizeof text, "%dx", v > 0 ? v : 1);
  return text;
}

const char* kui_audio_freq_text(const LauncherModel* m) {
  static char text[16];
  snprintf(text, sizeof text, "%d Hz", m ? m->settings.f.AudioFreq : 0);
  return text;
}
