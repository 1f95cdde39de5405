/*
 * Draws the netplay page with the lobby table, the players online and the server chat, and keeps
 * it in step with the netplay service. The service is a table of numbered operations that may be
 * absent, so they are fetched through slot and tested before use. On a frame the page does its
 * one-time setup, lets kui_lobby_list_steps pump the service, computes the layout and then draws
 * the panes it allows. Player actions end up in m->ui.net, mainly as the selected room and the
 * notice line.
 */
#include "kestrel-ui/screens/lobby_list.h"

#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/match_settings.h"
#include "kestrel-ui/screens/netplay_chat.h"
#include "kestrel-ui/screens/netplay_dialogs.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Guards the one-time setup in draw_netplay_connect_page. It outlives a change of view;
// kui_lobby_list_reset makes the setup run again.
bool g_settings_read = false;

// Cuts a text field that the service filled without a terminator. Taking the array by reference
// gives the size and rejects a plain pointer.
template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

template <typename Fn>
Fn slot(const NetplayServiceTable* t, int n) {
  return kui_net_slot<Fn>(t, n);
}

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

void muted(const LauncherTheme& th, const char* text) { ImGui::TextColored(kui_vec4(th.text_muted), "%s", text); }

void draw_lobby_table(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t) {
  KuiNetplayFields& n = m->ui.net;
  int count = kui_net_call_int(t, 9);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    if (count <= 0) {
      ImGui::TableNextRow(0, 32);
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted("No lobbies yet - host one.");
    }
    // The index i is also what selected_room stores, so the selection marks a position in the
    // service's list and not a particular lobby. Unreadable records are skipped before PushID,
    // which keeps push and pop paired.
    for (int i = 0; i < count; ++i) {
      NetplayLobbyRecord r;
      if (!kui_net_lobby_get(t, i, &r)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 32);
      ImGui::TableSetColumnIndex(0);
      float row_y = ImGui::GetCursorPosY();
      // The selectable spans the whole row and is drawn first; AllowOverlap lets the Join button
      // on top of it still take clicks. The cursor then goes back to row_y so that the texts lie
      // over it.
      if (ImGui::Selectable("##lobby_row", n.selected_room == i,
                            ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                ImGuiSelectableFlags_AllowOverlap,
                            ImVec2(0, 32))) {
        n.selected_room = i;
        n.notice[0] = 0;
        if (ImGui::IsMouseDoubleClicked(0)) kui_netplay_join_selected_room(m);
      }
      ImGui::SameLine();
      ImGui::SetCursorPosY(row_y);
      kui_country_badge(th, r.country);
      // The markers are joined to the name before the copy into 96 bytes, and the emoji are
      // converted after it.
      std::string full = std::string(r.name[0] ? r.name : "Unnamed lobby") +
                         (r.type == 1 && r.locked ? "  [ZOR-Aror] [locked]"
                          : r.type == 1           ? "  [ZOR-Aror]"
                          : r.locked              ? "  [locked]"
                                                  : "");
      char name[96];
      kui_copy_str(name, sizeof name, full.c_str());
      char shown[192];
      kui_text_with_emoji(name, shown, sizeof shown);
      ImGui::TextUnformatted(shown);
      ImGui::TableSetColumnIndex(1);
      ImGui::Text("%d/%d", r.players, r.limit);
      ImGui::TableSetColumnIndex(2);
      if (r.spectators_allowed && r.spectator_limit > 0)
        ImGui::Text("%d/%d", r.spectators, r.spectator_limit);
      else
        muted(th, "No");
      ImGui::TableSetColumnIndex(3);
      // A negative latency means none is known and shows a dash; an estimate of 40 shows as "~40
      // ms" in the muted colour.
      if (r.latency_ms < 0) {
        muted(th, "\xE2\x80\x94");
      } else if (r.latency_estimated) {
        ImGui::TextColored(kui_vec4(th.text_muted), "~%d ms", r.latency_ms);
      } else {
        ImGui::Text("%d ms", r.latency_ms);
      }
      ImGui::TableSetColumnIndex(4);
      bool ready = kui_netplay_ready(m);
      // Centres the 64 x 24 button: 8 pixels in from the left of an 80 pixel column and 4 down in
      // the 32 pixel row. The vertical padding shrinks with the font, 4 at size 16 and 0 from size
      // 24 up.
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 64) / 2);
      ImGui::SetCursorPosY(row_y + 4);
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x,
                                                             std::max(0.0f, (24 - ImGui::GetFontSize()) / 2)));
      ImGui::BeginDisabled(!ready);
      bool join = ImGui::Button("Join", ImVec2(64, 24));
      ImGui::EndDisabled();
      ImGui::PopStyleVar();
      // A disabled button reports no press, so the click is detected by hovering, and the player
      // gets the reason as a notice.
      if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && ImGui::IsMouseClicked(0)) {
        kui_copy_str(n.notice, sizeof n.notice,
                     m->netplay_note[0] ? m->netplay_note : "Mount the supported .cue dump before joining.");
      } else if (join) {
        n.selected_room = i;
        n.notice[0] = 0;
        kui_netplay_join_selected_room(m);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void draw_players_table(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t) {
  int count = kui_net_call_int(t, 84);
  ImGui::TextColored(kui_vec4(th.accent2), "PLAYERS ONLINE");
  ImGui::SameLine();
  ImGui::TextColored(kui_vec4(th.text_muted), "%d", count);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Players on the lobby server for this game.");
  ImGui::Spacing();
  if (count <= 0) {
    muted(th, "Nobody else is online for this game.");
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
  if (ImGui::BeginTable("netplay_online_table", 2)) {
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < count; ++i) {
      NetplayOnlinePlayer p;
      if (!kui_net_online_player_get(t, i, &p)) continue;
      // Blocked players get no row, but the local player is exempt. Someone who is listed without
      // being blocked keeps a row, marked as ignored below.
      if (!p.local && kui_moderation_is_blocked(p.account)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 26);
      ImGui::TableSetColumnIndex(0);
      kui_country_badge(th, p.country);
      char name[96];
      kui_text_with_emoji(p.name[0] ? p.name : "Player", name, sizeof name);
      if (p.local) {
        ImGui::TextColored(kui_vec4(th.accent2), "%s", name);
        ImGui::SameLine(0, 4);
        muted(th, "(you)");
      } else {
        ImGui::TextUnformatted(name);
        draw_player_menu(m, th, p.account, p.name, nullptr);
        if (kui_moderation_is_listed(p.account)) {
          ImGui::SameLine(0, 4);
          muted(th, "(ignored)");
        }
      }
      ImGui::TableSetColumnIndex(1);
      if (p.in_lobby) {
        if (p.hosting)
          ImGui::TextColored(kui_vec4(th.good), "Hosting");
        else
          ImGui::TextColored(kui_vec4(th.text), "In lobby");
        // The hover test refers to the text just drawn, whichever of the two it was, so nothing
        // may be drawn in between.
        if (p.lobby[0] && ImGui::IsItemHovered()) {
          char lobby[160];
          kui_text_with_emoji(p.lobby, lobby, sizeof lobby);
          ImGui::SetTooltip("%s", lobby);
        }
      } else {
        muted(th, "Browsing");
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

// On success the texts are terminated, so callers can print them directly. On failure the record
// is cleared a second time, since the service may have written part of it before refusing.
bool kui_net_lobby_get(const NetplayServiceTable* t, int index, NetplayLobbyRecord* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  auto get = slot<int (*)(void*, int, void*)>(t, 10);
  if (!get || !get(t->user_data, index, out)) {
    memset(out, 0, sizeof *out);
    return false;
  }
  terminate(out->id);
  terminate(out->name);
  // Keeps two characters of the country code and ends it there, whatever the service put behind
  // them.
  out->country[2] = out->country[3] = 0;
  return true;
}

bool kui_net_online_player_get(const NetplayServiceTable* t, int index, NetplayOnlinePlayer* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  auto get = slot<int (*)(void*, int, void*)>(t, 85);
  if (!get || !get(t->user_data, index, out)) {
    memset(out, 0, sizeof *out);
    return false;
  }
  terminate(out->name);
  terminate(out->account);
  out->country[2] = out->country[3] = 0;
  terminate(out->lobby);
  return true;
}

// Lobby mode 1 has neither side pane. The players pane also needs both its operations and a width
// of 880: at 1000 the lobbies get 680, leaving 20 for the gap and 300 for the pane. Chat needs its
// operations and a non-zero answer from operation 4.
LobbyListLayout kui_lobby_list_layout(LauncherModel* m, const NetplayServiceTable* t, float w, float h,
                                      float item_spacing_y) {
  LobbyListLayout l{false, false, w, 0};
  bool online = m && m->ui.net.lobby_mode != 1;
  l.players_pane = online && slot<KuiNetOp>(t, 84) && slot<KuiNetOp>(t, 85) && w >= 880;
  if (l.players_pane) l.lobby_width = w - 320;
  l.chat_pane = online && slot<KuiNetOp>(t, 86) && slot<KuiNetOp>(t, 87) && slot<KuiNetOp>(t, 88) &&
                slot<KuiNetOp>(t, 4) && kui_net_call_int(t, 4) != 0;
  if (l.chat_pane) {
    float g = std::max(2 * item_spacing_y, 10.0f);
    // At a height of 600 and a spacing of 4 the gap is 10 and the lobbies get 600 - 230 - 10 - 2 =
    // 358. At 430 or less the height stays 0 and no fixed share is set aside.
    if (h > 430) l.lobby_height = h - 230 - g - 2;
  }
  return l;
}

// The page's work with the netplay service on each frame: pump it, show its
// lobby error, take a started match and settle the "Connecting" notice.
static void kui_lobby_list_steps(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t) return;
  KuiNetplayFields& n = m->ui.net;
  if (n.lobby_mode == 2 && !kui_netplay_signed_in(m)) return;  // the page sends the player to sign in
  // Pumped before the queries below, so that they see what this frame's pump brought in.
  if (auto pump = slot<void (*)(void*)>(t, 5)) pump(t->user_data);
  kui_netplay_lobby_error_text(m, t);
  if (kui_net_call_int(t, 25)) kui_netplay_launch_check(m);
  // Only a notice that starts with "Connecting" is settled, so other messages survive. A non-zero
  // operation 4 clears it; if operation 45 is zero as well after a request, it becomes the failure
  // text. While 45 is non-zero it stays.
  if (kui_net_call_int(t, 4)) {
    if (starts_with(n.notice, "Connecting")) n.notice[0] = 0;
  } else if (!kui_net_call_int(t, 45) && n.lobby_requested && starts_with(n.notice, "Connecting")) {
    kui_copy_str(n.notice, sizeof n.notice, "Could not reach lobby server.");
  }
}

void draw_netplay_connect_page(LauncherModel* m, const LauncherTheme& th) {
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t) return;
  KuiNetplayFields& n = m->ui.net;
  if (n.lobby_mode == 2 && !kui_netplay_signed_in(m)) {
    kui_set_view(m, KUI_VIEW_SIGN_IN);
    return;
  }
  kui_netplay_view_size_combo(m);
  if (!g_settings_read) {
    g_settings_read = true;
    kui_network_settings_read(m);
    if (auto on = slot<void (*)(void*, int)>(t, 124)) on(t->user_data, 1);
    if (auto on = slot<void (*)(void*, int)>(t, 120)) on(t->user_data, 1);
    kui_netplay_list_local_addresses(m);
  }
  const char* display = kui_netplay_display_name(m);
  // Opens the name editor once for a player without a name. The prompted flag keeps it from
  // opening again on the next frame if it is closed without one.
  if ((!display || !display[0]) && !n.name_edit[0] && !n.name_editor_prompted) {
    n.name_editor_prompted = 1;
    kui_identity_edit_begin(m);
  }
  if (!n.lobby_requested) kui_netplay_lobby_reconnect(m);
  kui_lobby_list_steps(m);

  ImVec2 avail = ImGui::GetContentRegionAvail();
  LobbyListLayout l = kui_lobby_list_layout(m, t, avail.x, avail.y, ImGui::GetStyle().ItemSpacing.y);
  if (kui_begin_child_bg("netplay_lobbies", ImVec2(l.lobby_width, l.lobby_height), 0, 0)) {
    ImGui::TextColored(kui_vec4(th.accent2), "LOBBIES");
    if (n.notice[0]) ImGui::TextColored(kui_vec4(th.warn), "%s", n.notice);
    ImGui::Spacing();
    kui_netplay_send_block_list(m);
    // Set before the table asks for its count, so the rows come from the source that fits the
    // lobby mode.
    if (auto source = slot<void (*)(void*, int)>(t, 100)) source(t->user_data, n.lobby_mode == 1 ? 1 : 2);
    draw_lobby_table(m, th, t);
  }
  ImGui::EndChild();
  // Measured after EndChild, because a layout height of 0 does not tell how tall the pane became;
  // the players pane copies it.
  float lobby_h = ImGui::GetItemRectSize().y;
  if (l.players_pane) {
    ImGui::SameLine(0, 20);
    if (kui_begin_child_bg("netplay_online", ImVec2(300, lobby_h), 0, 0)) draw_players_table(m, th, t);
    ImGui::EndChild();
  }
  if (l.chat_pane) {
    float g = std::max(2 * ImGui::GetStyle().ItemSpacing.y, 10.0f);
    // ImGui adds its own item spacing, so that is taken off the wanted gap: 10 with a spacing of 4
    // leaves a Dummy of 6.
    ImGui::Dummy(ImVec2(0, std::max(0.0f, g - ImGui::GetStyle().ItemSpacing.y)));
    if (kui_begin_child_bg("netplay_server_chat", ImVec2(avail.x, 230), 0, 0))
      draw_chat_box(m, th, kui_chat_source(t, 86), "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you are "
                    "here.",
                    "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                    m->ui.net.server_chat.buffer, sizeof m->ui.net.server_chat.buffer,
                    &m->ui.net.server_chat.last_serial, &m->ui.net.server_chat.refocus);
    ImGui::EndChild();
  }
}

void kui_lobby_list_reset() { g_settings_read = false; }
