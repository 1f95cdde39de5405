/*
 * Runs three modal dialogs from open flags and text fields in the model's ui.net, and keeps the
 * address choices in a small key=value file. While a flag is set, drawing its dialog asks ImGui to
 * open the popup, so a path that closes the dialog must also clear the flag. Joining and hosting
 * check the fields, call a numbered slot of the netplay service, and on success record the room's
 * kind, address and player count in the model. Failures leave the dialog open with a message,
 * either in the shared notice or in the host dialog's own line.
 */
#include "kestrel-ui/screens/netplay_dialogs.h"

#include "kestrel-ui/input/line_reader.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/network.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

const char* kui_network_settings_path = "saves/netplay/network settings";

namespace {
// The text stays between frames until the dialog is cancelled, is found closed, or creates a room.
char g_host_message[160];

typedef int (*IntFn)(void*);
typedef void (*SetIntFn)(void*, int);
typedef const char* (*TextFn)(void*);

KuiNetplayFields& net(LauncherModel* m) { return m->ui.net; }

void notice(LauncherModel* m, const char* text) { kui_copy_str(net(m).notice, sizeof net(m).notice, text); }

// The position applies when the window appears, so the player can move it afterwards. The pivot of
// 0.5 puts the window's middle, not its corner, at the viewport's centre. A height of 0 lets ImGui
// fit the content.
void centre_next(bool sized) {
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (sized) ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
}

void muted(const LauncherTheme& t, const char* text) { ImGui::TextColored(kui_vec4(t.text_muted), "%s", text); }

}  // namespace

const char* kui_host_lobby_message() { return g_host_message; }

// Writes the three lines that kui_network_settings_read understands, replacing the old file. A
// file that cannot be opened is skipped silently.
void kui_network_settings_save(LauncherModel* m) {
  if (!m) return;
  // mkdir creates one level at a time, so the parent comes first. The results are ignored because
  // the directories usually exist already, and a real failure shows up in fopen.
  mkdir("saves", 0755);
  mkdir("saves/netplay", 0755);
  FILE* f = fopen(kui_network_settings_path, "wb");
  if (!f) return;
  KuiNetplayFields& n = net(m);
  fprintf(f, "lobby_url=%s\n", n.lobby_url);
  // When no local address was found, host_address holds the word "Unavailable" while
  // preferred_address still holds the earlier choice, so the preferred one is written first.
  fprintf(f, "preferred_ip=%s\n", n.preferred_address[0] ? n.preferred_address : n.host_address);
  fprintf(f, "preferred_port=%s\n", n.host_port);
  fclose(f);
}

// The order matters: reading sets the preferred address, and building the list then looks for that
// address among the machine's own.
void kui_network_settings_load(LauncherModel* m) {
  if (!m) return;
  kui_network_settings_read(m);
  kui_netplay_list_local_addresses(m);
}

// Keys that are not in the file, or that have an empty value, leave their fields as they are.
void kui_network_settings_read(LauncherModel* m) {
  if (!m) return;
  KuiNetplayFields& n = net(m);
  NetplayServiceTable* t = kui_netplay_service(m);
  // A line longer than the buffer is read as several pieces.
  bool any = false;
  const int read = kui_file_buffer_lines(kui_network_settings_path, 320, [&](const std::string& piece) {
    any = true;
    // The piece is copied so that the '=' can be overwritten with a terminator, which splits the
    // line into two strings.
    char line[320];
    kui_copy_str(line, sizeof line, piece.c_str());
    // Both line endings are cut: "preferred_port=7778\r\n" becomes the key "preferred_port" and
    // the value "7778".
    line[strcspn(line, "\n")] = 0;
    line[strcspn(line, "\r")] = 0;
    // The split is at the first '=', so a URL that contains another one stays whole.
    char* eq = strchr(line, '=');
    if (!eq) return;
    *eq = 0;
    const char* value = eq + 1;
    if (!*value) return;
    if (!strcmp(line, "lobby_url")) {
      kui_copy_str(n.lobby_url, sizeof n.lobby_url, value);
    } else if (!strcmp(line, "preferred_ip")) {
      // Both fields are set: host_address is what the dialog shows, and preferred_address is what
      // the address list searches for.
      kui_copy_str(n.host_address, sizeof n.host_address, value);
      kui_copy_str(n.preferred_address, sizeof n.preferred_address, value);
    } else if (!strcmp(line, "preferred_port")) {
      kui_copy_str(n.host_port, sizeof n.host_port, value);
    }
  });
  // The file was opened: the URL read is handed over, also after a read that
  // failed part-way (what was read before it stands).
  if (read == KUI_FILE_READ || any) {
    auto set_url = kui_net_slot<void (*)(void*, const char*)>(t, 2);
    if (n.lobby_url[0] && set_url) set_url(t->user_data, n.lobby_url);
  }
}

// Fills out with the local address that a join binds to. On failure the reason goes to err, if the
// caller gave one, and the join must not go ahead.
bool kui_netplay_default_bind(char* out, size_t out_size, char* err, size_t err_size) {
  if (kui_default_bind_address(out, out_size) == 0) return true;
  if (err && err_size) kui_copy_str(err, err_size, "No free UDP port near 7778. Try again.");
  return false;
}

// Joins the highlighted row of the server list. A room with a password is not joined here; it goes
// to the password prompt instead.
void kui_netplay_join_selected_room(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t) return;
  KuiNetplayFields& n = net(m);
  if (n.selected_room < 0) return notice(m, "Select a lobby from the server list.");
  NetplayRoomInfo info;
  // The selection is an index into a list that can change between frames, so the room is fetched
  // again before it is used.
  if (!kui_net_room_info(t, n.selected_room, &info)) return notice(m, "Selected lobby is no longer available.");
  if (info.password_required) {
    // The join dialog shares this password field, so text typed there is cleared before the prompt
    // opens.
    n.join_password[0] = 0;
    n.password_prompt_open = 1;
    return;
  }
  auto join = kui_net_slot<int (*)(void*, const char*, const char*, const char*)>(t, 14);
  if (!join) return;
  char bind[64];
  if (!kui_netplay_default_bind(bind, sizeof bind, n.notice, sizeof n.notice)) return;
  int r = join(t->user_data, info.room, "", bind);
  // The "lan:" prefix marks a direct room. Skipping its 4 characters turns "lan:host:7778" into
  // the address "host:7778"; online rooms get an empty address.
  bool lan = strncmp(info.room, "lan:", 4) == 0;
  if (r == 0) {
    n.local_room = lan;
    kui_copy_str(n.room_address, sizeof n.room_address, lan ? info.room + 4 : "");
    // A room that reports fewer than 2 players as its maximum gives no usable count, so the limit
    // for this kind of room is used.
    n.room_players = info.max_players >= 2 ? info.max_players : kui_player_limit_for(m, lan);
  } else if (r == -3) {
    notice(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  } else {
    notice(m, "Could not join lobby.");
  }
}

// Joins a direct room from a typed address. The dialog closes on Cancel or on a successful join;
// after a failure it stays open with the typed fields kept.
void draw_join_direct_dialog(LauncherModel* m, const LauncherTheme& th) {
  KuiNetplayFields& n = net(m);
  if (n.join_open) ImGui::OpenPopup("Join Direct");
  centre_next(false);
  if (!ImGui::BeginPopupModal("Join Direct", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Wrapped at a fixed width from its start, not at the dialog's edge: the
  // dialog sizes itself, and text wrapped at its edge would be measured at
  // its first, narrow width, so that it would open far above the centre.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 480);
  ImGui::TextWrapped(
      "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
      "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room "
      "open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online "
      "(Skyhaven) lobbies: join from the server list instead.");
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  ImGui::SetNextItemWidth(280);
  ImGui::InputText("Host IP", n.join_ip, sizeof n.join_ip);
  ImGui::SetNextItemWidth(160);
  ImGui::InputText("Port", n.join_port, sizeof n.join_port, ImGuiInputTextFlags_CharsDecimal);
  ImGui::SetNextItemWidth(280);
  ImGui::InputText("Password (optional)", n.join_password, sizeof n.join_password, ImGuiInputTextFlags_Password);
  ImGui::Spacing();
  // Drawn before the join button is handled, so a new failure message appears on the next frame.
  if (n.notice[0]) ImGui::TextColored(kui_vec4(th.warn), "%s", n.notice);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    n.join_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // The address only has to be non-empty, while the port must be a number from 1 to 65535. Whether
  // a host answers there is known only after the join call.
  bool ok = n.join_ip[0] && kui_port_text_valid(n.join_port);
  ImGui::BeginDisabled(!ok);
  NetplayServiceTable* t = kui_netplay_service(m);
  auto join = kui_net_slot<int (*)(void*, const char*, const char*, const char*)>(t, 14);
  // The slot is tested after the button so that the button is still drawn when the service has no
  // join call.
  if (ImGui::Button("Join Direct", ImVec2(140, 0)) && join) {
    char address[96];
    // Builds the same "lan:" form that the room list uses, so one join slot serves both ways in.
    // The stored room address again skips the prefix.
    snprintf(address, sizeof address, "lan:%s:%s", n.join_ip, n.join_port);
    char bind[64];
    if (kui_netplay_default_bind(bind, sizeof bind, n.notice, sizeof n.notice)) {
      int r = join(t->user_data, address, n.join_password, bind);
      if (r == 0) {
        n.local_room = 1;
        kui_copy_str(n.room_address, sizeof n.room_address, address + 4);
        n.room_players = kui_player_limit_for(m, true);
        n.notice[0] = 0;
        n.join_open = 0;
        ImGui::CloseCurrentPopup();
      } else if (r == -2) {
        notice(m, "Incorrect password.");
      } else if (r == -3) {
        notice(m, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and "
                  "the firewall allows the game port.");
      } else {
        notice(m, "Could not join (lobby full, already started, or game/version mismatch).");
      }
    }
  }
  ImGui::EndDisabled();
  ImGui::EndPopup();
}

namespace {
// Creates the room the dialog describes; true when the dialog may close.
bool create_room(LauncherModel* m, NetplayServiceTable* t) {
  KuiNetplayFields& n = net(m);
  // The name is checked before any port or service work. Its error has its own field, which the
  // dialog draws under the name.
  if (kui_netplay_name_rejected(m, n.lobby_name)) {
    kui_copy_str(n.lobby_name_error, sizeof n.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    return false;
  }
  auto create = kui_net_slot<int (*)(void*, const char*, const char*, const char*, const LauncherSettings*, int, int)>(t, 13);
  if (!create) return false;
  bool lan = n.host_as_lan;
  // An online room is announced by the lobby server, so the connection is requested before the
  // room is created.
  if (!lan) kui_netplay_lobby_connect(m);
  char address[96];
  snprintf(address, sizeof address, "%s:%s", n.host_address, n.host_port);
  int port = kui_parse_port(address);
  // A LAN host keeps exactly the port that was typed, and a busy one is an error. An online room
  // may move to another port.
  if (lan) {
    if (!kui_udp_port_free(port)) {
      snprintf(g_host_message, sizeof g_host_message,
               "Port %s is already in use. Choose a different port for this LAN lobby.", n.host_port);
      return false;
    }
  } else {
    int free_port = kui_find_free_udp_port(port, 32);
    // If 7778 is busy and 7779 is found, the address is rewritten to end in 7779. A negative
    // result, or a failed rewrite, stops the creation.
    if (free_port < 0 || (free_port != port && kui_address_with_port(address, sizeof address, free_port) != 0)) {
      snprintf(g_host_message, sizeof g_host_message, "No free UDP port near %s. Try again.", n.host_port);
      return false;
    }
  }
  const char* name = n.lobby_name[0] ? n.lobby_name : "Netplay Lobby";
  int players = kui_netplay_clamp_max_players(m);
  // Rollback, prediction and delay are handed over before the create call, so the service already
  // has them when the room is made.
  kui_netplay_push_match_settings(m, t);
  int r = create(t->user_data, name, address, n.host_password, &m->settings, lan ? 1 : 0, players);
  // The port can be taken between the check above and this call, so the service's own port failure
  // gets the same wording.
  if (r == -4) {
    if (lan)
      snprintf(g_host_message, sizeof g_host_message,
               "Port %s is already in use. Choose a different port for this LAN lobby.", n.host_port);
    else
      snprintf(g_host_message, sizeof g_host_message, "No free UDP port near %s. Try again.", n.host_port);
    return false;
  }
  if (r != 0) {
    kui_copy_str(g_host_message, sizeof g_host_message, "Could not create lobby.");
    return false;
  }
  // The port in the address may differ from the typed one, so the field is updated from the text
  // after the last colon before the settings are saved.
  const char* colon = strrchr(address, ':');
  kui_copy_str(n.host_port, sizeof n.host_port, colon ? colon + 1 : "");
  kui_copy_str(n.room_address, sizeof n.room_address, address);
  kui_copy_str(n.preferred_address, sizeof n.preferred_address, n.host_address);
  kui_network_settings_save(m);
  n.room_players = players;
  g_host_message[0] = 0;
  auto connected = kui_net_slot<IntFn>(t, 4);
  // A LAN room is local. An online room counts as local too while the lobby is not connected, or
  // when the service cannot tell.
  n.local_room = lan ? 1 : connected ? !connected(t->user_data) : 1;
  return true;
}
}  // namespace

// Draws the form and passes it to create_room. The service's lobby type, when offered, decides the
// player count; otherwise the player picks it within the limit for LAN or online rooms.
void draw_host_lobby_dialog(LauncherModel* m, const LauncherTheme& th) {
  KuiNetplayFields& n = net(m);
  NetplayServiceTable* t = kui_netplay_service(m);
  void* u = t ? t->user_data : nullptr;
  if (n.host_open) ImGui::OpenPopup("Host Lobby");
  centre_next(true);
  if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Clears the message while the dialog is closed, so it opens without an old error.
    g_host_message[0] = 0;
    return;
  }
  muted(th, "Lobby name");
  ImGui::SetNextItemWidth(430);
  bool edited = ImGui::InputText("##host_lobby_name", n.lobby_name, sizeof n.lobby_name);
  // The first change to the name removes the rejection text, since it spoke of the earlier name.
  if (edited) {
    n.lobby_name_error[0] = 0;
  } else if (n.lobby_name_error[0]) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430);
    ImGui::TextColored(kui_vec4(th.warn), "%s", n.lobby_name_error);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  auto offered_fn = kui_net_slot<IntFn>(t, 53);
  bool offered = offered_fn && offered_fn(u);
  int kind = 0;
  if (offered) {
    auto kind_fn = kui_net_slot<IntFn>(t, 54);
    kind = kind_fn ? kind_fn(u) : 0;
    static const char* const kKinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                          "ZOR-Aror \xE2\x80\x94 2 consoles, 4 players"};
    muted(th, "Lobby Type");
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind == 1 ? 1 : 0])) {
      for (int k = 0; k < 2; ++k)
        if (ImGui::Selectable(kKinds[k], kind == k))
          if (auto set = kui_net_slot<SetIntFn>(t, 55)) set(u, k);
      ImGui::EndCombo();
    }
    // Asked again because the combo may just have changed it. The player count then follows what
    // the service accepted, not what was clicked.
    kind = kind_fn ? kind_fn(u) : 0;
    if (kind == 1) {
      ImGui::SameLine();
      muted(th, "P1/P2 on console A, P3/P4 on console B");
      n.max_players = 4;
    } else {
      n.max_players = 2;
    }
    ImGui::Spacing();
  }
  int limit = kui_player_limit_for(m, n.host_as_lan);
  // With a LAN limit of 2 and an online limit of 4, the list is locked at 2 and the note says that
  // hosting online allows 4. The note takes the place of the plain reason for the lock.
  int shown = std::min(limit, 8), online = kui_player_limit_for(m, false);
  bool locked = offered || limit <= 2;
  bool note = n.host_as_lan && !offered && shown < online;
  // Runs after the lobby type has set the count, and after a switch between LAN and online, so the
  // preview shows a permitted number.
  int current = kui_netplay_clamp_max_players(m);
  muted(th, "Max Players");
  ImGui::SetNextItemWidth(140);
  ImGui::BeginDisabled(locked);
  char preview[16];
  snprintf(preview, sizeof preview, "%d", current);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int i = 2; i <= shown; ++i) {
      char item[16];
      snprintf(item, sizeof item, "%d", i);
      if (ImGui::Selectable(item, i == current)) {
        n.max_players = i;
        if (auto rb = kui_net_slot<int (*)(void*, int)>(t, 117)) {
          int r = rb(u, i);
          // The new count can change the rollback choice: 0 turns it off, a positive result turns
          // it on, and a negative result leaves it alone.
          if (r >= 0) n.rollback = r != 0;
        }
      }
      if (i == current) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  if (note) {
    ImGui::SameLine();
    ImGui::TextColored(kui_vec4(th.text_muted), "(LAN / Direct IP rooms are %d-player)", shown);
    ImGui::TextColored(kui_vec4(th.text_muted), "Host online for up to %d players.", online);
  } else if (locked) {
    ImGui::SameLine();
    muted(th, offered ? (kind == 1 ? "(set by lobby type)" : "(one console seats 2)") : "(this game is 2-player)");
  }
  auto spect = kui_net_slot<IntFn>(t, 70);
  auto set_spect = kui_net_slot<SetIntFn>(t, 71);
  // The checkbox needs both the getter and the setter, and it is left out for LAN rooms.
  if (spect && set_spect && !n.host_as_lan) {
    ImGui::Spacing();
    bool allowed = spect(u) != 0;
    if (ImGui::Checkbox("Allow Spectators", &allowed)) set_spect(u, allowed ? 1 : 0);
    ImGui::SameLine();
    ImGui::TextColored(kui_vec4(th.text_muted), "up to %d, on top of the players", 4);
  }
  ImGui::Spacing();
  if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    muted(th, "Advertised IP Address");
    ImGui::TableSetColumnIndex(1);
    muted(th, "Port");
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::SetNextItemWidth(-1);
    // With one address, or none, there is nothing to choose, so the field is read-only and shows
    // that address or "Unavailable".
    if (n.address_count < 2) {
      ImGui::InputText("##host_ip", n.host_address, sizeof n.host_address, ImGuiInputTextFlags_ReadOnly);
    } else {
      int sel = 0;
      for (int i = 0; i < n.address_count; ++i)
        if (!strcmp(n.addresses[i].address, n.host_address)) sel = i;
      char label[144];
      // The cast relies on the model's entries having the layout of NetplayAddressRow. The address
      // list fills them by copying such rows byte for byte.
      kui_format_address_row(reinterpret_cast<const NetplayAddressRow*>(&n.addresses[sel]), label, sizeof label);
      if (ImGui::BeginCombo("##host_ip", label)) {
        for (int i = 0; i < n.address_count; ++i) {
          char row[144];
          kui_format_address_row(reinterpret_cast<const NetplayAddressRow*>(&n.addresses[i]), row, sizeof row);
          ImGui::PushID(i);
          if (ImGui::Selectable(row, i == sel)) {
            kui_copy_str(n.host_address, sizeof n.host_address, n.addresses[i].address);
            kui_copy_str(n.preferred_address, sizeof n.preferred_address, n.addresses[i].address);
            kui_network_settings_save(m);
          }
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", n.host_port, sizeof n.host_port, ImGuiInputTextFlags_CharsDecimal);
    // Saves once when editing ends, not at every keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) kui_network_settings_save(m);
    ImGui::EndTable();
  }
  ImGui::Spacing();
  muted(th, "Password (optional)");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", n.host_password, sizeof n.host_password, ImGuiInputTextFlags_Password);
  ImGui::Spacing();
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    g_host_message[0] = 0;
    n.host_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  bool ready = kui_netplay_ready(m);
  // "Unavailable" and "Detecting..." are placeholders stored in the address field itself, so they
  // are ruled out by their text.
  bool can = kui_port_text_valid(n.host_port) && n.host_address[0] && strcmp(n.host_address, "Unavailable") != 0 &&
             strcmp(n.host_address, "Detecting...") != 0 && ready;
  ImGui::BeginDisabled(!can);
  // create_room runs only on a press, and the dialog closes only when it returns true.
  if (ImGui::Button("Create Lobby", ImVec2(150, 0)) && create_room(m, t)) {
    n.host_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  // The tooltip belongs to the last item, the Create button. The flag is needed because a disabled
  // item does not normally count as hovered.
  if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", m->netplay_note[0] ? m->netplay_note : "Mount the supported .cue dump for netplay.");
  if (g_host_message[0]) ImGui::TextColored(kui_vec4(th.warn), "%s", g_host_message);
  ImGui::EndPopup();
}

// The field edits the model's URL directly, so leaving the dialog means either restoring the old
// value or handing over the new one.
void draw_network_settings_dialog(LauncherModel* m, const LauncherTheme& th) {
  KuiNetplayFields& n = net(m);
  NetplayServiceTable* t = kui_netplay_service(m);
  if (n.network_open) ImGui::OpenPopup("Network Settings");
  centre_next(true);
  if (!ImGui::BeginPopupModal("Network Settings", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  muted(th, "Lobby server URL");
  ImGui::SetNextItemWidth(440);
  bool enter = ImGui::InputText("##lobby_server_url", n.lobby_url, sizeof n.lobby_url,
                                ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Spacing();
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    auto url = kui_net_slot<TextFn>(t, 1);
    // Takes back the URL the service still uses, which undoes the edit. Without that slot the
    // field becomes empty.
    kui_copy_str(n.lobby_url, sizeof n.lobby_url, url ? kui_net_text(url(t->user_data), 255).c_str() : "");
    n.network_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const bool has_url = n.lobby_url[0] != 0;
  ImGui::BeginDisabled(!has_url);
  bool save = ImGui::Button("Save", ImVec2(120, 0));
  ImGui::EndDisabled();
  // Enter in the field does not pass through the disabled button, so the empty URL is tested here
  // as well.
  if ((save || enter) && has_url) {
    // The service gets the URL before the connect call, so that call works with the new server.
    if (auto set = kui_net_slot<void (*)(void*, const char*)>(t, 2)) set(t->user_data, n.lobby_url);
    kui_network_settings_save(m);
    kui_netplay_lobby_connect(m);
    n.network_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

