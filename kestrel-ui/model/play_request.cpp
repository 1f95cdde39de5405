// Views, start points and the play request.
#include "kestrel-ui/model/play_request.h"

#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/remembered_paths.h"
#include "kestrel-ui/model/text_util.h"

#include <algorithm>
#include <cstring>

namespace {

// Switches the launcher's views, keeps the list of start points and decides when Play may go
// ahead, all through fields of one LauncherModel. A play request climbs in play_request:
// kui_request_play turns 0 into 1, one kui_play_request_step turns 1 into 2, and a later step
// turns 2 into 3 and returns true. A chosen start point and replay recording exclude each other,
// so choosing one clears the other. netplay_activity tells the host only about changes, so
// entering several netplay views in a row calls it once.
void netplay_activity(LauncherModel* m, bool on) {
  if (m->netplay_activity == on) return;
  m->netplay_activity = on;
  if (m->host.netplay_activity_fn) m->host.netplay_activity_fn(on ? 1 : 0);
}

// A set of two or more discs with one that is not there (the user's path, else
// the host's default).
bool discs_missing(const LauncherModel* m) {
  return kui_disc_count(m) >= 2 && kui_discs_present_count(m) < kui_disc_count(m);
}

}  // namespace

void kui_set_view(LauncherModel* m, LauncherView v) {
  if (!m || v > KUI_VIEW_CUSTOM_CONTENT || (v == KUI_VIEW_CUSTOM_CONTENT && !kui_content_import_available(m))) return;
  // While the host's netplay session is active, a view change asks whether a
  // room is still joined; without one the netplay notice goes.
  const KuiNetplayPaks* paks = m->host.netplay_pak_table;
  const NetplayServiceTable* net = kui_netplay_service(m);
  if (paks && paks->active && net && net->in_room && !net->in_room(net->user_data)) m->ui.net.notice[0] = 0;
  if ((v == KUI_VIEW_NETPLAY || v == KUI_VIEW_LOBBY || v == KUI_VIEW_NETPLAY_MODE || v == KUI_VIEW_SIGN_IN) &&
      m->netplay_on)
    netplay_activity(m, true);
  // Views named in neither test leave the activity flag as it stands, so moving from the lobby to
  // the controller view does not tell the host that netplay ended.
  if (v == KUI_VIEW_DASHBOARD) netplay_activity(m, false);
  // Leaving the netplay view: it asks for the lobby anew when it comes back.
  if (m->view == KUI_VIEW_NETPLAY && v != KUI_VIEW_NETPLAY) {
    m->opened_in_lobby = false;
    m->ui.net.lobby_requested = 0;
  }
  m->view = v;
}

void kui_select_player(LauncherModel* m, int player) {
  if (!m) return;
  m->selected_player = std::clamp(player, 0, 7);
  m->view = KUI_VIEW_CONTROLLER;
}

bool kui_start_points_supported(const LauncherModel* m) { return m && m->start_points_offered; }

// Replaces the whole list. Null records or a negative count give an empty list, but the tag is
// still stored and the selection still dropped.
void kui_set_start_points(LauncherModel* m, const KuiStartPoint* r, int n, const uint8_t* tag) {
  if (!m) return;
  if (!r || n < 0) n = 0;
  // Capped before the copy, so that a longer list cannot run past the model's array; the surplus
  // records are dropped.
  n = std::min(n, int(KUI_MAX_START_POINTS));
  if (n) memcpy(m->start_points, r, sizeof *r * size_t(n));
  m->start_point_count = n;
  // An index kept from the old list would name a different record in the new one.
  m->start_point_selected = -1;
  if (tag)
    memcpy(m->start_point_tag, tag, 16);
  else
    memset(m->start_point_tag, 0, 16);
}

int kui_start_point_count(const LauncherModel* m) { return kui_start_points_supported(m) ? m->start_point_count : 0; }

// Checks the index against the stored count only, whereas kui_start_point_count also reports 0
// when the host offers no start points.
const KuiStartPoint* kui_start_point_get(const LauncherModel* m, int i) {
  if (!m || i < 0 || i >= m->start_point_count) return nullptr;
  return &m->start_points[i];
}

int kui_selected_start_point(const LauncherModel* m) {
  if (!m || m->start_point_selected < 0 || m->start_point_selected >= m->start_point_count) return -1;
  return m->start_point_selected;
}

// Takes kinds 1 (a save slot) and 2 (a replay file); a bad index or another kind clears the
// selection and leaves the recording setting alone.
void kui_select_start_point(LauncherModel* m, int i) {
  if (!m) return;
  const KuiStartPoint* p = kui_start_point_get(m, i);
  if (!p || (p->kind != 1 && p->kind != 2)) {
    m->start_point_selected = -1;
    return;
  }
  // A save state of one disc chooses that disc's image.
  if (p->kind == 1 && p->disc > 0)
    for (int d = 0; d < kui_disc_count(m); ++d)
      if (kui_disc_number(m, d) == p->disc) kui_select_disc(m, d);
  m->settings.f.RecordReplay = 0;
  m->start_point_selected = i;
}

// Returns the kind to start from, or 0 for a normal start. Both outputs are reset first, so a
// caller never reads a stale value: kind 1 with slot 3 gives 1 and *slot 3, while kind 2 with an
// empty path gives 0 and a null path.
int kui_current_start_point(const LauncherModel* m, int* slot, const char** path) {
  if (slot) *slot = -1;
  if (path) *path = nullptr;
  if (!kui_start_points_supported(m)) return 0;
  int i = kui_selected_start_point(m);
  if (i < 0) return 0;
  const KuiStartPoint& p = m->start_points[i];
  if (p.kind == 2 && p.replay_path[0]) {
    if (path) *path = p.replay_path;
    return 2;
  }
  if (p.kind == 1 && p.slot >= 0) {
    if (slot) *slot = p.slot;
    return 1;
  }
  return 0;
}

bool kui_replay_recording_offered(const LauncherModel* m) {
  return m && m->host.replay_offered && !m->host.opened_in_game;
}

const char* kui_replay_recording_help(const LauncherModel* m) {
  return m && m->host.replay_help && m->host.replay_help[0] ? m->host.replay_help : nullptr;
}

void kui_toggle_replay_recording(LauncherModel* m) {
  if (!kui_replay_recording_offered(m)) return;
  m->settings.f.RecordReplay = !m->settings.f.RecordReplay;
  // Acts only if the toggle has just switched recording on; switching it off leaves the selection
  // as it is.
  kui_start_point_clear_for_replay(m);
}

void kui_start_point_clear_for_replay(LauncherModel* m) {
  if (m && m->settings.f.RecordReplay) m->start_point_selected = -1;
}

bool kui_can_play(const LauncherModel* m) {
  if (!m || m->job_busy || !m->image_selected || !m->image_path[0]) return false;
  if (m->host.bios_required && !m->bios_usable) return false;
  if (discs_missing(m)) return false;
  if (m->host.prepare_required && !m->prepared) return false;
  // Without disc identification the remaining tests have no result to go by, so the netplay track
  // check is skipped too.
  if (!kui_platform_identifies_discs(m)) return true;
  // States 1 and 2 both allow Play, while kui_game_image_settled and kui_netplay_ready accept
  // state 1 alone.
  if (m->disc_id_state != 1 && m->disc_id_state != 2) return false;
  return !m->netplay_on || m->tracks_ok;
}

bool kui_game_image_settled(const LauncherModel* m) {
  if (!m || m->disc_needs_other_build || m->job_busy) return false;
  if (!kui_platform_identifies_discs(m)) return true;
  return m->image_selected && m->image_path[0] && m->disc_id_state == 1;
}

bool kui_netplay_ready(const LauncherModel* m) {
  if (!m || !m->netplay_on) return false;
  if (!kui_platform_identifies_discs(m)) return true;
  return m->image_selected && m->disc_id_state == 1 && m->tracks_ok && m->netplay_id[0];
}

void kui_request_play(LauncherModel* m) {
  if (m && m->play_request == 0) m->play_request = 1;
}

bool kui_play_requested(const LauncherModel* m) { return m && m->play_request != 0; }

// Returns true once per request, on the step that moves 2 to 3, and at the earliest on the second
// step after the request.
bool kui_play_request_step(LauncherModel* m) {
  if (!m) return false;
  if (m->play_request == 1) {
    m->play_request = 2;
    return false;
  }
  // A pending exit holds the request at 2, and a later step can still finish it once exit_request
  // is 0 again.
  if (m->play_request == 2 && m->exit_request == 0) {
    m->play_request = 3;
    return true;
  }
  return false;
}

// Jumps straight to 3, so no later step returns true for it; 0 makes room for a new
// kui_request_play.
void kui_set_play_request(LauncherModel* m, bool go) {
  if (m) m->play_request = go ? 3 : 0;
}

void kui_commit_selection(LauncherModel* m) {
  if (!kui_can_play(m)) return;
  kui_save_remembered_paths(m);
  m->first_run_open = false;
  m->status_text[0] = 0;
  m->error_text[0] = 0;
}
