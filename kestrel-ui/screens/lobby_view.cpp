/*
 * Draws the netplay room and does its work with the service on each frame. draw_lobby_view first
 * runs kui_lobby_view_steps, then takes a room summary, wraps it in one or two SeatTables and
 * draws the seats, the side pane and the dialogs from it. A seat number is a table's base plus the
 * row; a drag carries that number, and kui_lobby_seat_drop turns it back into a member through
 * table_of. Service functions are looked up by slot number, and a null result means the function
 * is not offered. The decline deadline and the dialog flags outlive a frame until
 * kui_lobby_view_reset clears them.
 */
#include "kestrel-ui/screens/lobby_view.h"

#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/start_check.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/game_pickers.h"
#include "kestrel-ui/screens/lobby_mods.h"
#include "kestrel-ui/screens/match_settings.h"
#include "kestrel-ui/screens/mod_features.h"
#include "kestrel-ui/screens/netplay_chat.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/tab_bar.h"
#include "kestrel-ui/screens/transfer_pak.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

// A moment on ImGui::GetTime()'s clock, in seconds. Swap requests that arrive before it are
// answered with no; 0 means that no such period is running.
double kui_lobby_decline_until = 0;

namespace {

// ImGui matches drag source and target by this text, so both ends have to use the same constant,
// and it has to stay within ImGui's limit of 32 characters.
const char* const kPayload = "NETPLAY_MEMBER_SLOT";
// Set by "Later" in the ROM dialog. It is dropped once the local player is ready, so becoming not
// ready again asks anew.
bool g_rom_later = false;
bool g_mod_files_open = false;
// The needed files as they were at the last comparison. Empty means none were seen yet, so the
// first list with an entry counts as grown.
std::string g_mod_files_key;

template <typename Fn>
Fn slot(const NetplayServiceTable* t, int n) {
  return kui_net_slot<Fn>(t, n);
}

// The callers here leave fallback at 0, so an absent function reads as "no". Where absence must
// mean "yes", the slot has to be tested first, as p2_card_state does.
int call_int(const NetplayServiceTable* t, int n, int fallback = 0) {
  auto f = slot<int (*)(void*)>(t, n);
  return f ? f(t->user_data) : fallback;
}

// There is a single notice line, shown under the PLAYERS heading, so a newer text replaces the one
// before.
void notice(LauncherModel* m, const char* text) { kui_copy_str(m->ui.net.notice, sizeof m->ui.net.notice, text); }

// The member's own name and account key, each read within its part of the record.
std::string member_name(const NetplayMemberInfo& e) { return std::string(e.name, strnlen(e.name, 64)); }
// The account follows the name inside the same array, which therefore has to hold at least 104
// bytes: 64 for the name and 40 for the account.
std::string member_account(const NetplayMemberInfo& e) { return std::string(e.name + 64, strnlen(e.name + 64, 40)); }

// Finds the table whose range holds the seat. With bases 0 and 8 and four seats each, seat 9 gives
// the second table and row 1, while seat 5 gives null. row is written only on a hit, so callers
// must test the result before using it.
const SeatTable* table_of(const SeatTable* tables, int count, int seat, int* row) {
  for (int i = 0; i < count; ++i)
    if (seat >= tables[i].base && seat < tables[i].base + tables[i].count) {
      *row = seat - tables[i].base;
      return &tables[i];
    }
  return nullptr;
}

bool host_may_spectate(const NetplayServiceTable* t) { return call_int(t, 83) != 0; }

// A 32-bit word of a member record that the record's struct keeps as padding
// (the BIOS and memory-card fields of PlayStation rooms).
bool member_flag(const NetplayMemberInfo& e, size_t at) {
  // Copying the bytes reads the word without needing an int32_t object or its alignment at that
  // place. The offset plus 4 must stay within the record.
  int32_t v;
  memcpy(&v, reinterpret_cast<const char*>(&e) + at, sizeof v);
  return v != 0;
}
// Byte offsets from the start of the member record. They have to follow its layout, and
// kui_lobby_bios_note uses 124, 128 and 132 as plain numbers, so both places change together.
enum { kBiosInfo = 124, kBiosRetail = 128, kBiosOpen = 132, kCardCapable = 140, kCardPresent = 144,
       kCardOffered = 148 };

// Whether P2's slot-1 card is in for the match; "off" when the guest offers it
// and the host turned guest cards off (slot 78 answers 0).
void p2_card_state(const NetplayServiceTable* t, const NetplayMemberInfo& e, bool* in, bool* off) {
  bool offered = member_flag(e, kCardCapable) && member_flag(e, kCardPresent) && member_flag(e, kCardOffered);
  // An absent slot 78 counts as "allowed" here, which call_int alone would turn into a no. As in
  // and off split the offered case between them, at most one of them is true.
  bool brings = !slot<KuiNetOp>(t, 78) || call_int(t, 78) != 0;
  *in = offered && brings;
  *off = offered && !brings;
}

// The memory-card button of seat P2 in a PlayStation room.
void draw_p2_card_button(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t, const NetplayMemberInfo& e,
                         bool local_is_host) {
  bool in, off;
  p2_card_state(t, e, &in, &off);
  bool capable = member_flag(e, kCardCapable), present = member_flag(e, kCardPresent);
  bool offered = member_flag(e, kCardOffered);
  bool mine = e.self != 0;
  bool report = slot<KuiNetOp>(t, 77) != nullptr;
  auto allow = slot<void (*)(void*, int)>(t, 79);
  // in or off being set means that the card is offered, so the host can toggle only a card P2 has
  // put forward. The click changes the host's permission, not P2's offer.
  bool host_click = local_is_host && !mine && allow && (in || off);
  // P2 withdraws an offered card whatever the host allows; offering needs a
  // launcher that can bring one and a card in slot 1.
  bool own_click = mine && report && (offered || (capable && present));
  ImGui::SameLine(0, 6);
  ImVec2 at = ImGui::GetCursorScreenPos();
  // The invisible button reserves the space and takes the click. The card is painted over it
  // through the draw list, which adds no item, so the hover test further down still refers to this
  // button.
  bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Accent marks a card that is in for the match, the normal text colour a card that is present
  // but not in, and the muted colour no card.
  ImU32 col = kui_color_u32(in ? th.accent : present ? th.text : th.text_muted);
  dl->AddRectFilled(ImVec2(at.x + 3, at.y + 1), ImVec2(at.x + 23, at.y + 17), col, 2);
  dl->AddRectFilled(ImVec2(at.x + 6, at.y + 4), ImVec2(at.x + 20, at.y + 9), kui_color_u32(th.background));
  if (clicked && own_click) {
    // own_click already requires slot 77, so set is not null here. The last argument is 1 to offer
    // and 0 to withdraw; the report in kui_lobby_view_steps passes -1 there, which is neither.
    auto set = slot<void (*)(void*, int, int)>(t, 77);
    set(t->user_data, kui_psx_netplay_card_state(m), offered ? 0 : 1);
  } else if (clicked && host_click) {
    // Sends the opposite of the present state: a card that is in gets 0, one the host had turned
    // off gets 1.
    allow(t->user_data, in ? 0 : 1);
  }
  if (!ImGui::IsItemHovered()) return;
  std::string name = member_name(e);
  char tip[512];
  if (in)
    snprintf(tip, sizeof tip,
             "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
             "host's slot-2 card is not used.%s",
             name.c_str(), own_click || host_click ? "\nClick to turn it off." : "");
  else if (off)
    snprintf(tip, sizeof tip,
             "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices only.%s",
             host_click ? "\nClick to allow P2's card." : "");
  else if (!capable)
    snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", name.c_str());
  else if (present && mine)
    snprintf(tip, sizeof tip, "%s",
             "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for games like "
             "Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.");
  else if (present)
    snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", name.c_str(),
             name.c_str());
  else if (mine)
    snprintf(tip, sizeof tip, "%s",
             "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
  else
    snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", name.c_str());
  ImGui::SetTooltip("%s", tip);
}

void muted(const LauncherTheme& th, const char* text) { ImGui::TextColored(kui_vec4(th.text_muted), "%s", text); }

void wrapped(const LauncherColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// Applies to the next window begun, so it has to stand right before its BeginPopupModal. The
// Appearing condition places the window once per opening and leaves it movable afterwards. On a
// 1280 by 720 viewport at 0,0 the centre goes to 640,360. A width of 0 leaves the size to the
// window's own fitting.
void centre_next(float width) {
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
}

void draw_lobby_settings(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t, bool is_host) {
  KuiNetplayFields& n = m->ui.net;
  if (n.settings_open && !ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
  centre_next(520);
  bool open = true;
  if (!ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // open turns false through the title bar's close button, settings_open through code elsewhere.
  // Clearing the flag in both cases keeps the popup from being opened again on the next frame.
  if (!open || !n.settings_open) {
    n.settings_open = 0;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::TextColored(kui_vec4(th.accent2), "ROOM");
  ImGui::Spacing();
  if (n.local_room) {
    char address[64] = "", port[16] = "7777";
    // Splits at the last colon: "host:9000" gives "host" and "9000", "host:" keeps the default
    // port 7777, and a text without a colon is all address.
    const char* colon = strrchr(n.room_address, ':');
    if (colon) {
      snprintf(address, sizeof address, "%.*s", static_cast<int>(colon - n.room_address), n.room_address);
      if (colon[1]) kui_copy_str(port, sizeof port, colon + 1);
    } else {
      kui_copy_str(address, sizeof address, n.room_address);
    }
    if (!m->lobby_public_asked) {  // once per room
      // Set before the request, so a failed lookup leaves "Unavailable" standing and is not
      // repeated on each frame.
      m->lobby_public_asked = true;
      auto fill = slot<int (*)(void*, char*, int)>(t, 12);
      char buf[65] = {};
      // The function is told 64 of the 65 bytes. The comma expression ends the text before its
      // first character is tested, so an empty answer also counts as unavailable.
      if (fill && fill(t->user_data, buf, 64) && (buf[64] = 0, buf[0]))
        kui_copy_str(m->lobby_public_address, sizeof m->lobby_public_address, buf);
      else
        kui_copy_str(m->lobby_public_address, sizeof m->lobby_public_address, "Unavailable");
    }
    // Places the "Port" label over its field. With 500 pixels available the address field gets
    // 396, the gap 8 and the port field 96, so the label starts at 404.
    float port_x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 96;
    muted(th, "LAN IP Address");
    ImGui::SameLine(port_x);
    muted(th, "Port");
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 96 - 8);
    // address and port are local copies rebuilt on each frame and not read back, so typing here
    // does not change the room.
    kui_themed_input_text("##lobby_ip", address, sizeof address, th);
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(96);
    kui_themed_input_text("##lobby_port", port, sizeof port, th);
    muted(th, "Public IP Address");
    char pub[64];
    kui_copy_str(pub, sizeof pub, m->lobby_public_address);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - 8);
    kui_themed_input_text("##lobby_public_ip", pub, sizeof pub, th);
    ImGui::SameLine(0, 8);
    ImGui::Button("?", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(
          "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the "
          "Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join "
          "Direct with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP "
          "Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they "
          "connect.");
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  } else {
    auto url = slot<const char* (*)(void*)>(t, 1);
    std::string server = url ? kui_net_text(url(t->user_data), 255) : std::string();
    // An empty answer from the service falls back to the stored lobby URL, and an empty one of
    // those to a plain label.
    if (server.empty()) server = n.lobby_url[0] ? n.lobby_url : "lobby server";
    char shown[256];
    kui_copy_str(shown, sizeof shown, server.c_str());
    muted(th, "Lobby Server");
    ImGui::SetNextItemWidth(-1);
    kui_themed_input_text("##lobby_server", shown, sizeof shown, th);
    auto relay = slot<int (*)(void*, char*, int)>(t, 121);
    char text[201] = {};
    if (relay && relay(t->user_data, text, 200) && (text[200] = 0, text[0])) {
      muted(th, "Match Relay");
      ImGui::TextWrapped("%s", text);
    }
  }
  ImGui::Dummy(ImVec2(0, 14));
  draw_match_settings(m, th, t, is_host);
  ImGui::Spacing();
  if (ImGui::Button("Close", ImVec2(120, 0))) {
    n.settings_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_swap_dialog(LauncherModel* m, NetplayServiceTable* t, int spectator_base) {
  auto pending = slot<int (*)(void*, char*, int*)>(t, 66);
  auto answer = slot<void (*)(void*, int)>(t, 67);
  char name[65] = {};
  int seat = -1;
  bool asked = pending && pending(t->user_data, name, &seat) != 0;
  name[64] = 0;
  // During the decline period a request is answered with no before the popup can open, and asked
  // is cleared so that the rest of the function sees no request.
  if (asked && ImGui::GetTime() < kui_lobby_decline_until) {
    if (answer) answer(t->user_data, 0);
    asked = false;
  }
  if (asked && !ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
  centre_next(0);
  if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The request can end while the popup is up, for example when the service no longer reports it.
  // The popup then closes without sending an answer.
  if (!asked) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::Text("%s wants to swap seats with you.", name[0] ? name : "Another player");
  if (seat >= 0) {
    // Seats from the base up are spectators: with base 8, seat 9 reads S2 and seat 3 reads P4. The
    // test for a base above 0 keeps a room without a spectator table from naming its player seats
    // S. A seat still at -1 prints no place at all.
    if (spectator_base > 0 && seat >= spectator_base)
      ImGui::Text("They are watching from S%d; you would move there and they would take your seat.",
                  seat - spectator_base + 1);
    else
      ImGui::Text("They are in P%d; you would move there.", seat + 1);
  }
  ImGui::Spacing();
  if (ImGui::Button("Swap", ImVec2(120, 0))) {
    if (answer) answer(t->user_data, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
    if (answer) answer(t->user_data, 0);
    // Keeping the seat also declines for the next 30 seconds, so repeated requests do not bring
    // the popup back at once.
    kui_lobby_decline_until = ImGui::GetTime() + 30.0;
    ImGui::CloseCurrentPopup();
  }
  (void)m;
  ImGui::EndPopup();
}

void draw_rom_needed(LauncherModel* m, const LauncherTheme& th, bool local_not_ready) {
  if (!local_not_ready) g_rom_later = false;
  // The popup gives way while a file choice is pending and comes back if the player is still not
  // ready once that has ended.
  bool wanted = local_not_ready && !g_rom_later && !kui_file_choice_pending();
  if (wanted && !ImGui::IsPopupOpen("Game ROM needed")) ImGui::OpenPopup("Game ROM needed");
  centre_next(0);
  if (!ImGui::BeginPopupModal("Game ROM needed", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!wanted) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const char* title = m->title[0] ? m->title : "this game";
  const char* noun = m->media_noun[0] ? m->media_noun : "ROM";
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  ImGui::TextWrapped("Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                     title, noun);
  // One matching checksum of the three is enough to leave out the warning, and without a selected
  // image there is nothing to warn about.
  if (m->image_selected && !m->crc_match && !m->sha256_match && !m->sha1_match) {
    char line[320];
    snprintf(line, sizeof line, "%s is not a recognized copy of %s.", m->display_name[0] ? m->display_name : "This file",
             title);
    wrapped(th.warn, line);
  }
  ImGui::PopTextWrapPos();
  char select[64];
  snprintf(select, sizeof select, "Select %s\xE2\x80\xA6", noun);
  if (ImGui::Button(select, ImVec2(180, 0))) request_rom_select(m);
  ImGui::SameLine();
  if (ImGui::Button("Later", ImVec2(120, 0))) {
    g_rom_later = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_mod_files_needed(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t, bool ready,
                           bool is_host) {
  std::vector<RoomModFileNeed> list = kui_netplay_room_mod_files(m, t);
  std::string key;
  for (const RoomModFileNeed& e : list) {
    // An entry's record came from the provider under (feature, resource) as package and feature id.
    key += e.feature + "/" + e.resource + "/" + e.record.key + ";";
  }
  // The list grew: it has more entries than the last key (each ends in ";").
  const bool grew = list.size() > size_t(std::count(g_mod_files_key.begin(), g_mod_files_key.end(), ';'));
  // The list is compared only while the player is ready and "Lobby Mods" is
  // closed, so a file that became needed before (or meanwhile) opens the
  // dialog once both hold; while a file choice is pending the last key stays.
  if (ready && !m->ui.net.mods_open && !kui_file_choice_pending()) {
    if (grew) g_mod_files_open = true;
    // The key is stored when the list shrinks too, so a file that goes away and is needed again
    // later counts as growth and reopens the dialog.
    g_mod_files_key = key;
  }
  if (list.empty()) g_mod_files_open = false;
  // Shown only while the player is ready and "Lobby Mods" is closed; an
  // unanswered one comes back when both hold again.
  const bool shown = g_mod_files_open && ready && !m->ui.net.mods_open;
  if (shown && !ImGui::IsPopupOpen("Mod files needed")) ImGui::OpenPopup("Mod files needed");
  centre_next(520);
  if (!ImGui::BeginPopupModal("Mod files needed", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!shown) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 500);
  ImGui::TextWrapped("%s", is_host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                     "them before you start the match."
                                   : "The host enabled mods that use files from your own copy of other games. Select "
                                     "them so the match can start.");
  for (size_t i = 0; i < list.size(); ++i) {
    const RoomModFileNeed& e = list[i];
    // The buttons share their labels from row to row, so the index is what gives each its own
    // ImGui id.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TextUnformatted(e.record.label);
    if (e.record.file_description[0]) {  // the game the file comes from, as the mod names it
      ImGui::SameLine();
      ImGui::TextColored(kui_vec4(th.text_muted), "(%s)", e.record.file_description);
    }
    ImGui::TextWrapped("%s", e.record.description);
    if (e.record.path[0])
      ImGui::TextWrapped("%s", e.record.path);
    else
      ImGui::TextColored(kui_vec4(th.warn), "Not selected");
    if (ImGui::Button(e.record.path[0] ? "Change file" : "Select file"))
      pick_mod_feature_resource(m, e.feature.c_str(), e.resource.c_str(), e.record, nullptr);
    ImGui::PopID();
  }
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Later", ImVec2(120, 0))) {
    g_mod_files_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// The wide layout sets 400 pixels aside, 380 for the side pane and 20 for the gap, so at the limit
// of 920 the seats still get 520.
bool kui_lobby_side_pane_right(float width) { return width >= 920; }

// Builds the hover text line by line, without a leading or trailing newline. An empty result means
// no tooltip.
std::string kui_lobby_member_tip(const NetplayMemberInfo& e, bool spectators) {
  std::string tip;
  auto line = [&](const std::string& text) { tip += (tip.empty() ? "" : "\n") + text; };
  // Known missing mods or files already explain why a member is not ready, so the line about the
  // game copy is left out then.
  const bool misses = e.mods_known && (e.missing_mods > 0 || e.missing_files > 0);
  if (spectators) line("Runs the match in sync. Its controllers do not reach the game.");
  if (!misses && !e.ready) line("Has not selected their copy of the game yet.");
  if (e.mods_known && e.missing_files > 0)
    line("Has to select: " + std::string(e.file_keys, strnlen(e.file_keys, sizeof e.file_keys)));
  // Shown only when the member sent BIOS details. With the open word set and the retail word 0,
  // the line reads "BIOS: OpenBIOS (no SCPH dump)".
  if (member_flag(e, kBiosInfo))
    line(std::string("BIOS: ") + (member_flag(e, kBiosOpen) ? "OpenBIOS" : "SCPH-1001") +
         (member_flag(e, kBiosRetail) ? "" : " (no SCPH dump)"));
  return tip;
}

// Returns 0 without a seated host, 1 when the session uses OpenBIOS, 2 when every seated player
// has the retail BIOS, and 3 when the host chose retail but somebody lacks it. draw_lobby_view
// picks its note by these numbers.
int kui_lobby_bios_note(const NetplayMemberInfo* seats, const bool* taken, int seat_count) {
  auto flag = [](const NetplayMemberInfo& e, size_t at) {
    int32_t v;
    memcpy(&v, reinterpret_cast<const char*>(&e) + at, sizeof v);
    return v != 0;
  };
  const NetplayMemberInfo* host = nullptr;
  for (int i = 0; i < seat_count; ++i)
    if (taken[i] && seats[i].host) host = &seats[i];
  if (!host) return 0;
  if (!flag(*host, 124) || flag(*host, 132)) return 1;  // no BIOS information, or OpenBIOS
  // Empty seats do not count, and the host is tested like the others. A seated player who sent no
  // BIOS information counts as lacking the file.
  for (int i = 0; i < seat_count; ++i)
    if (taken[i] && (!flag(seats[i], 124) || !flag(seats[i], 128))) return 3;
  return 2;
}

// Decides what dropping seat from on a row of table to means. The host moves others directly, a
// player's own move goes out as a request, and a drop of somebody else's row by a player who is
// not the host does nothing.
void kui_lobby_seat_drop(LauncherModel* m, NetplayServiceTable* t, const SeatTable* tables, int table_count,
                         const SeatTable& to, int row, int from, bool local_is_host) {
  if (!m || !tables) return;
  int h = to.base + row;
  if (from == h) return;
  int src_row = 0;
  const SeatTable* src = table_of(tables, table_count, from, &src_row);
  // The payload holds only a seat number, which is looked up in the current tables. If the seat
  // emptied during the drag, the drop is ignored.
  if (!src || !src->occupied[src_row]) return;
  const NetplayMemberInfo& mover = src->members[src_row];
  bool target_taken = row >= 0 && row < to.count && to.occupied[row];
  const NetplayMemberInfo* target = target_taken ? &to.members[row] : nullptr;
  // True when either end is the spectator table, so a move between two spectator seats counts as
  // well.
  bool crosses = src->spectators || to.spectators;
  bool self = mover.self != 0;
  auto move = slot<int (*)(void*, int, int)>(t, 20);
  char text[160];
  // Moves without asking anybody, through slot 20, where a nonzero result means failure. A service
  // without that slot does nothing and shows no notice.
  auto host_move = [&] {
    if (!move) return;
    if (move(t->user_data, from, h) != 0) {
      snprintf(text, sizeof text, "Could not move %s to %s%d.", member_name(mover).c_str(), to.prefix, row + 1);
      notice(m, text);
    }
  };
  // An occupied target becomes a swap question to its holder through slot 65; a free one becomes a
  // seat request through slot 64. Both answer 0 when the request went out.
  auto own_request = [&] {
    if (target_taken) {
      auto swap = slot<int (*)(void*, int)>(t, 65);
      if (!swap) {
        snprintf(text, sizeof text, "%s%d is taken.", to.prefix, row + 1);
        notice(m, text);
      } else if (swap(t->user_data, h) != 0) {
        snprintf(text, sizeof text, "Could not ask %s to swap seats.", member_name(*target).c_str());
        notice(m, text);
      }
      return;
    }
    auto seat = slot<int (*)(void*, int)>(t, 64);
    if (!seat || seat(t->user_data, h) != 0) {
      snprintf(text, sizeof text, "Could not move to %s%d (seat refused by the host).", to.prefix, row + 1);
      notice(m, text);
    }
  };
  const char* kNoHostSpectator = "This room cannot run the match with the host in the spectator table.";
  if (local_is_host && !self) return host_move();
  // The host moving themselves to or from the spectators uses the direct move when the room allows
  // a spectating host. When it does not, going to the spectators is refused with a notice. What
  // remains, such as returning to play, goes the way of an ordinary player's request.
  if (local_is_host && self && crosses) {
    if (move && host_may_spectate(t)) return host_move();
    if (to.spectators && !host_may_spectate(t)) return notice(m, kNoHostSpectator);
    return own_request();
  }
  // A spectator swapping with the host would put the host in the spectator table, so the room has
  // to allow that before the host is even asked.
  if (!local_is_host && self && crosses && src->spectators && target && target->host) {
    if (!host_may_spectate(t)) return notice(m, kNoHostSpectator);
    return own_request();
  }
  if (self) return own_request();
}

// Tells whether the Chat tab gets a mark. It compares the newest message from somebody else with
// room_chat.last_serial, so serial 7 against a last_serial of 5 is unread.
bool kui_lobby_chat_unread(LauncherModel* m, NetplayServiceTable* t) {
  ChatSource s = kui_chat_source(t, 80);
  int count = s.count ? s.count(s.user) : 0;
  int32_t newest_any = 0, newest_other = 0;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    NetplayChatMessage msg;
    if (!kui_chat_message_get(s, i, &msg)) continue;
    any = true;
    newest_any = msg.serial;
    // The player's own messages, system lines and those from accounts on the moderation list do
    // not count as unread. The last match is kept, which relies on the messages coming in
    // ascending serial order.
    if (!msg.own && !msg.system && !kui_moderation_is_listed(msg.account)) newest_other = msg.serial;
  }
  int32_t& remembered = m->ui.net.last_message_serial;
  // Serials that went backwards mean that the chat started over: with 40 remembered and 3 as the
  // newest, the old read position would hide new messages. Both marks are reset, and the frame
  // reports nothing unread.
  if (!any || newest_any < remembered) {
    m->ui.net.room_chat.last_serial = 0;
    remembered = any ? newest_any : 0;
    return false;
  }
  remembered = newest_any;
  return newest_other > m->ui.net.room_chat.last_serial;
}

void draw_member_row(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t, const SeatTable& table, int row,
                     const SeatTable* tables, float line_height, int table_count, bool local_is_host) {
  const int seat = table.base + row;
  const bool taken = table.occupied[row];
  // The reference is bound for an empty seat too, so the member's fields may be read only behind a
  // test of taken, as the code below does.
  const NetplayMemberInfo& e = table.members[row];
  ImGui::PushID(seat);
  ImGui::TableNextRow(0, line_height);
  ImGui::TableSetColumnIndex(0);
  ImVec2 row_min = ImGui::GetCursorScreenPos();
  // Spans the whole row so that a drop anywhere on it counts. AllowOverlap lets the drag handle
  // and the kick button, which are drawn later on top, still get the mouse. The drop target that
  // follows attaches to the last item, so nothing may come between them.
  ImGui::Selectable("##member_row_drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap,
                    ImVec2(0, line_height));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayload))
      if (p->DataSize == static_cast<int>(sizeof(int32_t))) {
        int32_t from;
        memcpy(&from, p->Data, sizeof from);
        kui_lobby_seat_drop(m, t, tables, table_count, table, row, from, local_is_host);
      }
    ImGui::EndDragDropTarget();
  }
  // The host can drag any taken row if slot 20 exists. Others can drag only their own, and only if
  // the service offers a seat request or a swap.
  bool draggable = taken && ((local_is_host && slot<KuiNetOp>(t, 20)) ||
                             (e.self && (slot<KuiNetOp>(t, 64) || slot<KuiNetOp>(t, 65))));
  // The Selectable moved the cursor on, so it is set back to lay the handle over the start of the
  // row.
  ImGui::SetCursorScreenPos(row_min);
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, line_height));
  {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 c(row_min.x + 14, row_min.y + line_height / 2);
    ImU32 col = kui_color_u32(draggable ? th.text_muted : th.border);
    // Draws three bars 14 pixels wide, at 4 above the middle, on it and 4 below.
    for (int k = -1; k <= 1; ++k) dl->AddLine(ImVec2(c.x - 7, c.y + 4 * k), ImVec2(c.x + 7, c.y + 4 * k), col);
  }
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource()) {
      int32_t from = seat;
      // ImGui copies the payload, so a local variable will do. The size has to match the int32_t
      // that the drop side checks for.
      ImGui::SetDragDropPayload(kPayload, &from, sizeof from);
      ImGui::Text("%s%d", table.prefix, row + 1);
      ImGui::TextUnformatted(member_name(e).c_str());
      ImGui::TextColored(kui_vec4(th.good), "%s", e.host ? "Host" : table.spectators ? "Watching" : "Connected");
      ImGui::EndDragDropSource();
    }
  }
  ImGui::TableSetColumnIndex(1);
  ImGui::Text("%s%d", table.prefix, row + 1);
  ImGui::TableSetColumnIndex(2);
  kui_center_cursor_y(line_height, ImGui::GetTextLineHeight());
  if (taken) {
    // The array has three bytes and two are copied, so the zeroed last one ends the text.
    char country[3] = {};
    memcpy(country, reinterpret_cast<const char*>(&e) + 152, 2);
    kui_country_badge(th, country);
    char name[128];
    kui_text_with_emoji(member_name(e).c_str(), name, sizeof name);
    ImGui::TextUnformatted(name);
    if (!e.self) draw_player_menu(m, th, member_account(e).c_str(), member_name(e).c_str(), nullptr);
    // Row 1 of the player table is P2, the only seat with a card button. A card state below 0
    // means that the room has no memory cards to show.
    if (!table.spectators && row == 1 && kui_psx_netplay_card_state(m) >= 0)
      draw_p2_card_button(m, th, t, e, local_is_host);
  } else {
    muted(th, table.spectators ? "Open seat" : "Open slot");
  }
  ImGui::TableSetColumnIndex(3);
  if (!taken) {
    muted(th, "Waiting");
  } else {
    // The first match decides. The host and spectators get their label whatever they lack, and
    // missing mods come before missing files because the cell has room for one reason only.
    if (e.host) {
      ImGui::TextColored(kui_vec4(th.good), "Host");
    } else if (table.spectators) {
      muted(th, "Watching");
    } else if (e.mods_known && e.missing_mods > 0) {
      ImGui::TextColored(kui_vec4(th.warn), "Needs mods");
    } else if (e.mods_known && e.missing_files > 0) {
      ImGui::TextColored(kui_vec4(th.warn), "Needs files");
    } else if (!e.ready) {
      ImGui::TextColored(kui_vec4(th.warn), "Not ready");
    } else {
      ImGui::TextColored(kui_vec4(th.good), "Connected");
    }
    const std::string tip = kui_lobby_member_tip(e, table.spectators);
    // The hover test refers to the last item drawn, which is the status text, so no widget may be
    // added between the two.
    if (!tip.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip.c_str());
  }
  ImGui::TableSetColumnIndex(4);
  // The player's own row shows a dash, and so does a latency below 0, meaning that none is known.
  if (!taken || e.self || e.rtt_ms < 0)
    muted(th, "\xE2\x80\x94");
  else
    ImGui::Text("%d ms", e.rtt_ms);
  ImGui::TableSetColumnIndex(5);
  auto kick = slot<void (*)(void*, int)>(t, 29);
  char boot[16];
  kui_text_with_emoji("\xF0\x9F\xA5\xBE", boot, sizeof boot);
  if (local_is_host && taken && !e.host && kick) {
    if (ImGui::Button((std::string(boot) + "##kick").c_str(), ImVec2(34, 34))) kick(t->user_data, seat);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
  } else {
    // Not a button: a framed box with the emoji in the disabled text colour.
    const ImVec2 p0 = ImGui::GetCursorScreenPos(), p1(p0.x + 34, p0.y + 34);
    // Takes the same 34 by 34 space as the real button, which keeps the row's layout steady and
    // gives the tooltip an item to hover.
    ImGui::InvisibleButton("##kick", ImVec2(34, 34));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float rounding = ImGui::GetStyle().FrameRounding;
    dl->AddRectFilled(p0, p1, ImGui::GetColorU32(ImGuiCol_FrameBg), rounding);
    dl->AddRect(p0, p1, ImGui::GetColorU32(ImGuiCol_Border), rounding);
    const ImVec2 size = ImGui::CalcTextSize(boot);
    // Centres the emoji in the box: a text 16 pixels wide starts (34 - 16) / 2 = 9 pixels from the
    // left edge.
    dl->AddText(ImVec2(p0.x + (34 - size.x) / 2, p0.y + (34 - size.y) / 2), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                boot);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", !taken                ? (table.spectators ? "Open seat" : "Open slot")
                              : !local_is_host       ? "Only the host can kick"
                              : e.host               ? "Cannot kick the host"
                                                     : "Kick unavailable");
  }
  ImGui::PopID();
}

// Draws the rows from first_row on, so one SeatTable can be split into two tables on screen with
// seat numbers unchanged. The loop also stops at the table's own count, and a row_count of 0 or
// less leaves just the header.
void draw_seat_table(LobbyViewContext& v, const char* id, const char* title, int table, int first_row,
                     int row_count) {
  const SeatTable& st = v.tables[table];
  if (title) muted(*v.theme, title);
  int flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
  if (!ImGui::BeginTable(id, 6, flags)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(st.spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  // Each row gets the full set of tables, because a member dropped on it may come from the other
  // one.
  for (int r = first_row; r < first_row + row_count && r < st.count; ++r)
    draw_member_row(v.m, *v.theme, v.t, st, r, v.tables, 42, v.table_count, v.local_is_host);
  ImGui::EndTable();
}

// The view's work with the netplay service on each frame: pump it, show its
// lobby error, report the memory-card state and the ready state, take a started match.
static void kui_lobby_view_steps(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t) return;
  // Pumping comes first, so that the error text, the match check and the room summary are read
  // after the service has done its work.
  if (auto pump = slot<void (*)(void*)>(t, 5)) pump(t->user_data);
  kui_netplay_lobby_error_text(m, t);
  int card_state = kui_psx_netplay_card_state(m);
  if (card_state >= 0)
    if (auto report = slot<void (*)(void*, int, int)>(t, 77)) report(t->user_data, card_state, -1);
  const KestrelLauncherCCartridgeLibrary* lib = kui_cartridge_library(m);
  int ready = kui_ready_to_start(m) ? 1 : 0;
  // The library's own ready test (word 8) joins the start check when the host gives one.
  if (lib && lib->word8) ready = ready && reinterpret_cast<int (*)(void*, int)>(lib->word8)(lib->user_data, 0) != 0;
  // Sent on every frame, so losing the game image or a failing library test reaches the service
  // without a separate event.
  if (auto set_ready = slot<void (*)(void*, int)>(t, 122)) set_ready(t->user_data, ready);
  if (call_int(t, 25)) kui_netplay_launch_check(m);
}

void draw_lobby_view(LauncherModel* m, const LauncherTheme& th) {
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t) return;
  kui_netplay_view_size_combo(m);
  // Runs before the room test, so the service is still pumped and a started match still noticed
  // while the lobby is being left.
  kui_lobby_view_steps(m);
  const int card_state = kui_psx_netplay_card_state(m);
  const KestrelLauncherCCartridgeLibrary* lib = kui_cartridge_library(m);
  if (!kui_netplay_in_room(m, t)) {
    muted(th, "Leaving lobby\xE2\x80\xA6");
    return;
  }

  RoomSummary s;
  kui_netplay_room_summary(m, t, &s);
  // The seat tables point at these arrays, which are refilled before use. Their sizes limit the
  // view to 8 seats and 4 spectators, and the summary's counts have to stay within that.
  static bool occupied[8], spectating[4];
  for (int i = 0; i < 8; ++i) occupied[i] = s.seat_taken[i];
  for (int i = 0; i < 4; ++i) spectating[i] = s.spectator_present[i];
  LobbyViewContext v{m, &th, t, {}, 1, s.is_host};
  v.tables[0] = {s.seats, occupied, s.seat_count, 0, false, "P"};
  // Without spectator seats the second table stays out of table_count, so drops cannot resolve to
  // it and the note about dragging between tables is not shown.
  if (s.spectator_capacity > 0) {
    v.tables[1] = {s.spectators, spectating, s.spectator_capacity, s.spectator_base, true, "S"};
    v.table_count = 2;
  }
  float w = ImGui::GetContentRegionAvail().x;
  bool narrow = !kui_lobby_side_pane_right(w);
  bool tabs = lib && lib->transfer_pak;
  if (kui_begin_child_bg("lobby_seats", ImVec2(narrow ? w : w - 400, narrow ? 0 : 0),
                         narrow ? ImGuiChildFlags_AutoResizeY : 0, 0)) {
    if (!tabs) draw_cartridge_library(m, true, false);
    ImGui::TextColored(kui_vec4(th.accent2), "PLAYERS");
    ImGui::SameLine();
    ImGui::TextColored(kui_vec4(th.text_muted), "  %d / %d seated", s.seated, s.seat_count);
    if (m->ui.net.notice[0]) wrapped(th.warn, m->ui.net.notice);
    ImGui::Spacing();
    const char* title = v.table_count > 1 ? "Players" : nullptr;
    if (s.link) {
      ImGui::TextColored(kui_vec4(th.accent), "ZOR-Aror lobby");
      ImGui::SameLine(0, 0);
      muted(th, " \xE2\x80\x94 two linked consoles, 2 players each");
      // Both consoles come from table 0: rows 0 and 1 here, rows 2 and 3 below. With three seats
      // the second part asks for min(3, 4) - 2 = 1 row.
      draw_seat_table(v, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", 0, 0, 2);
      ImGui::Spacing();
      draw_seat_table(v, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", 0, 2,
                      std::min(s.seat_count, 4) - 2);
      // The seat count is tested before each flag, so a flag past the room's seats is not taken
      // into account.
      bool b_used = s.seat_count > 2 && (s.seat_taken[2] || (s.seat_count >= 4 && s.seat_taken[3]));
      if (!b_used) muted(th, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
      draw_seat_table(v, "lobby_players", title, 0, 0, s.seat_count);
    }
    if (s.seat_count > 1 && card_state >= 0 && slot<KuiNetOp>(t, 77) && s.seat_taken[1]) {
      bool in, off;
      p2_card_state(t, s.seats[1], &in, &off);
      if (in) {
        char note[160];
        snprintf(note, sizeof note,
                 "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
                 member_name(s.seats[1]).c_str());
        ImGui::TextWrapped("%s", note);
      }
    }
    if (v.table_count > 1) {
      ImGui::Spacing();
      draw_seat_table(v, "lobby_spectators", "Spectators", 1, 0, s.spectator_capacity);
      // Looks for a host among the spectators and prints a single note, worded for the host or for
      // the others.
      for (int i = 0; i < s.spectator_capacity; ++i)
        if (s.spectator_present[i] && s.spectators[i].host) {
          wrapped(th.text_muted, s.is_host ? "You are hosting from the spectator table: you keep save states and the "
                                             "host controls; your controller is not in the game."
                                           : "The host is spectating and still runs the match.");
          break;
        }
    }
    if (m->row && m->row->platform_id && !strcmp(m->row->platform_id, "psx")) {
      const char* kNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
      int note = kui_lobby_bios_note(s.seats, s.seat_taken, s.seat_count);
      if (note == 1) wrapped(th.good, (std::string("Host has selected OpenBIOS for this session.") + kNote).c_str());
      if (note == 2)
        wrapped(th.good, (std::string("All users agree on proprietary BIOS SCPH1001.bin for this session.") + kNote).c_str());
      if (note == 3)
        wrapped(th.warn, (std::string("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.") +
                          kNote).c_str());
    }
    // State 1 is a request still waiting, -1 a refusal that stays on screen until OK, and 2 is
    // cleared at once without a text. Slot 69 does the clearing.
    int swap_state = call_int(t, 68);
    if (swap_state == 1) {
      ImGui::TextUnformatted("Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (swap_state == -1) {
      ImGui::TextColored(kui_vec4(th.warn), "That player kept their seat.");
      ImGui::SameLine();
      if (ImGui::SmallButton("OK##swapres"))
        if (auto clear = slot<void (*)(void*)>(t, 69)) clear(t->user_data);
    } else if (swap_state == 2) {
      if (auto clear = slot<void (*)(void*)>(t, 69)) clear(t->user_data);
    }
    double left = kui_lobby_decline_until - ImGui::GetTime();
    // The cast cuts off the fraction and 1 is added, so 29.4 seconds left shows 30 and 0.3 shows
    // 1; the line goes away before it could show 0.
    if (left > 0) ImGui::Text("Declining seat requests for another %d s.", static_cast<int>(left) + 1);
    if (s.is_host && (slot<KuiNetOp>(t, 20) || slot<KuiNetOp>(t, 29))) {
      ImGui::Spacing();
      wrapped(th.text_muted, v.table_count > 1
                                 ? "Drag a row to move a player; drag between the tables to move somebody in or out "
                                   "of play."
                                 : "Drag a row to move a player to another seat.");
    }
  }
  // ImGui wants EndChild whatever the matching begin returned, so it stands outside the if.
  ImGui::EndChild();

  if (narrow)
    ImGui::Dummy(ImVec2(0, 12));
  else
    ImGui::SameLine(0, 20);
  if (kui_begin_child_bg("lobby_side", ImVec2(narrow ? w : 380, narrow ? (tabs ? 520 : 320) : 0), 0, 0)) {
    if (!tabs) {
      draw_lobby_chat(m, th, t, false);
    } else {
      const char* labels[] = {"Cartridges", "Chat"};
      // Only the Chat tab can be marked. This runs even while the tab is hidden, which keeps the
      // remembered serial up to date.
      uint8_t marked[2] = {0, static_cast<uint8_t>(kui_lobby_chat_unread(m, t))};
      KuiRowColors colors;
      kui_row_colors_from_theme(colors, th);
      colors.underline = IM_COL32(64, 144, 255, 255);
      int& tab = m->ui.net.side_tab;
      tab = kui_tab_bar("lobby_side_tabs", 2, tab, labels, marked, colors, ImGui::GetContentRegionAvail().x, 2, 0,
                        nullptr, nullptr);
      ImGui::Dummy(ImVec2(0, th.spacing_x));
      if (tab == 0)
        draw_cartridge_library(m, true, true);
      else
        draw_lobby_chat(m, th, t, true);
    }
  }
  ImGui::EndChild();

  // The dialogs come after both child windows have ended, so their popups belong to the view's own
  // window.
  draw_lobby_settings(m, th, t, s.is_host);
  draw_swap_dialog(m, t, s.spectator_base);
  draw_rom_needed(m, th, s.local_not_ready);
  draw_lobby_mods_dialog(m, th, t, s.is_host);
  // Comes after the mods dialog because it reads mods_open: closing "Lobby Mods" lets this one
  // appear in the same frame.
  draw_mod_files_needed(m, th, t, !s.local_not_ready, s.is_host);
}

// Resets only this code's own variables; the notice, the open flags and the chat serials live in
// the model and stay as they are.
void kui_lobby_view_reset() {
  kui_lobby_decline_until = 0;
  g_rom_later = false;
  g_mod_files_open = false;
  g_mod_files_key.clear();
}
