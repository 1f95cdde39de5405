// Player counts, tabs, the multitap and the stylus.
#include "kestrel-ui/model/players.h"

#include <algorithm>
#include <cstring>

namespace {
// Works out how many players, ports and tabs the launcher shows, and gates the multitap, the
// stylus and the psx devices by what the host offers. kui_player_count is the base: the tabs and
// the player kept after a multitap toggle follow from it. on_psx reads the model unchecked, so its
// callers test for null first.
bool on_psx(const LauncherModel* m) { return m->row && m->row->platform_id && strcmp(m->row->platform_id, "psx") == 0; }
}  // namespace

bool kui_ps1_mouse_offered(const LauncherModel* m) { return m && m->host.ps1_mouse_offered && on_psx(m); }
bool kui_guncon_offered(const LauncherModel* m) { return m && m->host.guncon_offered && on_psx(m); }
bool kui_negcon_offered(const LauncherModel* m) { return m && m->host.negcon_offered && on_psx(m); }
bool kui_dualshock_offered(const LauncherModel* m) { return m && m->host.dualshock_offered && on_psx(m); }

int kui_player_limit(const LauncherModel* m, bool netplay) {
  if (!m) return 0;
  const NetplayServiceTable* net = kui_netplay_service(m);
  if (net && net->player_limit) {
    int r = net->player_limit(net->user_data, netplay ? 1 : 0);
    // An answer of 1 or less counts as none: with player_count 4 the limit is then 4, and with
    // player_count 1 it is 2.
    if (r > 1) return std::min(r, 8);
  }
  return m->player_count > 1 ? std::min(m->player_count, 8) : 2;
}

int kui_player_count(const LauncherModel* m) {
  if (!m) return 0;
  // An unset count is taken as one player, so the result is at least 1 for any model.
  int n = m->player_count > 0 ? m->player_count : 1;
  // The first player's controller type can lower the count, since a matching row with a positive
  // limit caps it.
  const KuiGameControllerRow* rows = m->host.game_controller_rows;
  for (int i = 0; rows && i < m->host.game_controller_row_count; ++i)
    if ((rows[i].player_mask & 1u) && rows[i].type_id == m->settings.f.ControllerTypeP[0] && rows[i].player_limit > 0)
      n = std::min(n, rows[i].player_limit);
  // A mouse as the second player's source makes a one-player game count two, so that player gets a
  // tab.
  if (n == 1 && kui_ps1_mouse_offered(m) && m->settings.f.SourceP[1] == 3)
    n = 2;
  else
    n = std::min(n, 8);
  // A four-player psx game counts 2 while the multitap is off and 4 once it is on.
  if (kui_multitap_available(m) && !m->settings.f.Multitap) n = std::min(n, 2);
  return n;
}

int kui_cap_port_count(const LauncherModel* m, int n) {
  if (!m) return 0;
  // A port limit of 0 or less means no cap.
  return m->host.port_limit > 0 ? std::min(n, m->host.port_limit) : n;
}

int kui_player_tab_count(const LauncherModel* m) {
  if (!m || m->host.player_tabs_off) return 0;
  if (m->host.player_mask) {
    int n = __builtin_popcount(m->host.player_mask);
    // A single player needs no tab bar, so one becomes 0.
    return n == 1 ? 0 : n;
  }
  int n = kui_player_count(m);
  return n < 2 ? 0 : n;
}

// Maps a tab to its player. With mask 5 (players 0 and 2), tab 1 passes bit 0, counts down to 0
// and returns 2.
int kui_player_tab_player(const LauncherModel* m, int n) {
  if (!m || n < 0) return -1;
  if (m->host.player_mask) {
    for (int bit = 0; bit < 8; ++bit)
      if ((m->host.player_mask & (1u << bit)) && n-- == 0) return bit;
    return -1;
  }
  return n < kui_player_count(m) ? n : -1;
}

int kui_selected_player_tab(const LauncherModel* m) {
  int n = kui_player_tab_count(m);
  // Clamped on reading, because the stored tab may be as high as 7 while fewer tabs exist.
  return n <= 0 ? 0 : std::clamp(m->selected_tab, 0, n - 1);
}

void kui_select_player_tab(LauncherModel* m, int n) {
  if (m) m->selected_tab = std::clamp(n, 0, 7);
}

const KuiFixedController* kui_player_note(const LauncherModel* m, int player) {
  const KuiFixedController* fixed = m ? m->host.player_note : nullptr;
  return fixed && fixed->player == player && fixed->title && *fixed->title ? fixed : nullptr;
}

bool kui_multitap_available(const LauncherModel* m) { return m && m->player_count > 2 && on_psx(m); }
bool kui_multitap_enabled(const LauncherModel* m) { return kui_multitap_available(m) && m->settings.f.Multitap; }

void kui_toggle_multitap(LauncherModel* m) {
  if (!kui_multitap_available(m)) return;
  m->settings.f.Multitap = m->settings.f.Multitap ? 0 : 1;
  // Switching off shrinks the count, so a selected player 3 falls back to 1.
  m->selected_player = std::clamp(m->selected_player, 0, kui_player_count(m) - 1);
}

bool kui_multitap_analog_available(const LauncherModel* m) {
  return kui_multitap_available(m) &&
         !(m->host.controller_types_offered && !m->host.controller_types_checked && m->host.default_controller_type == 2);
}

bool kui_multitap_analog_enabled(const LauncherModel* m) {
  return kui_multitap_analog_available(m) && m->settings.f.MultitapAnalog;
}

void kui_toggle_multitap_analog(LauncherModel* m) {
  if (kui_multitap_analog_available(m)) m->settings.f.MultitapAnalog = m->settings.f.MultitapAnalog ? 0 : 1;
}

bool kui_stylus_offered(const LauncherModel* m) { return m && m->host.stylus_offered; }
// Zero counts as on; only a negative value is off, and the toggle writes -1 or 1.
bool kui_stylus_enabled(const LauncherModel* m) { return kui_stylus_offered(m) && m->settings.f.Stylus >= 0; }

void kui_toggle_stylus(LauncherModel* m) {
  if (kui_stylus_offered(m)) m->settings.f.Stylus = m->settings.f.Stylus >= 0 ? -1 : 1;
}
