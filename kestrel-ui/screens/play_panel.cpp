/*
 * Draws the bottom strip for whichever view is open and explains a Play button that cannot be
 * pressed. The lobby and netplay views hand the whole strip to their own drawing code and return
 * early; the other views add their extras on the left and share the button row on the right. The
 * button's label and enabled state come from one function and the reason for a disabled button
 * from another, so a new start condition has to be added to both. A press goes through
 * kui_launch_game_if_ready, which repeats the checks for itself. Netplay service calls pass
 * through small helpers that tolerate a missing table or slot.
 */
#include "kestrel-ui/screens/play_panel.h"

#include "kestrel-ui/model/assets_and_flags.h"
#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/controller_page.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/model/start_check.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/host_system.h"
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/netplay_player_dialogs.h"
#include "kestrel-ui/screens/netplay_room.h"
#include "kestrel-ui/screens/picture_presets.h"
#include "kestrel-ui/screens/play_action.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* media_noun(const LauncherModel* m) { return m->media_noun[0] ? m->media_noun : "ROM"; }

// The host's name for its BIOS when it gives one (none in this program).
const char* bios_noun(const LauncherModel* m) { return kui_bios_name(m); }

// Turns an untyped service slot into a callable of the type the caller names. The cast checks
// nothing, so Fn must match the signature the service really uses; a missing table or slot gives
// null.
template <typename Fn>
Fn net_slot(const NetplayServiceTable* net, KuiNetOp op) {
  return net && op ? reinterpret_cast<Fn>(op) : nullptr;
}

// A missing table or slot reads as 0, so callers see an absent operation as idle, not offered or
// empty.
int net_int(const NetplayServiceTable* net, KuiNetOp op) {
  auto fn = net_slot<int (*)(void*)>(net, op);
  return fn ? fn(net->user_data) : 0;
}

// True when no text field, active widget or open popup could want the key. Without this, Backspace
// pressed while typing would also move the focus in the strip.
bool no_input_owner() {
  return !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
         !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

void draw_dashboard_switches(LauncherModel* m, float x, float row_y) {
  if (kui_platform_is_ps2(m)) return;
  // Centres a checkbox of ImGui's frame height in the 46 pixel row.
  ImGui::SetCursorScreenPos(ImVec2(x, row_y + (46 - ImGui::GetFrameHeight()) / 2));
  const bool skip_offered = !(kui_host_system && kui_host_system->skip_launcher_hidden);
  bool skip = m->settings.f.SkipLauncher != 0;
  // The checkbox edits a local copy; the setting itself is changed by the toggle call, so the flag
  // is read afresh on each frame.
  if (skip_offered && ImGui::Checkbox("Skip launcher on boot", &skip)) kui_toggle_skip_launcher(m);
  if (kui_replay_recording_offered(m)) {
    // SameLine joins the item drawn last. With the skip box hidden, the record box has to stay at
    // the cursor position set above.
    if (skip_offered) ImGui::SameLine(0, 18);
    bool record = m->settings.f.RecordReplay != 0;
    if (ImGui::Checkbox("Record replay", &record)) kui_toggle_replay_recording(m);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
      const char* help = kui_replay_recording_help(m);
      ImGui::SetTooltip("%s", help ? help : "Record this session's inputs to a replay file.");
    }
  }
}

// The netplay lobby list's footer.
void draw_netplay_footer(LauncherModel* m, const LauncherTheme& theme, float x, float w, float row_y) {
  NetplayServiceTable* net = kui_netplay_service(m);
  // State 1 is queued, and 2 and 3 both mean a match offer is waiting for an answer. Without a
  // service the state is 0, which counts as not queued.
  int state = net ? net_int(net, net->automatch_state) : 0;
  bool queued = state == 1;
  bool offer_waiting = state == 2 || state == 3;
  bool has_offer_slot = net && net->automatch_offered;
  bool offered = has_offer_slot && net_int(net, net->automatch_offered) != 0;
  char label[80];
  kui_automatch_label(m, label, sizeof label);
  // Tests run from the most basic obstacle to the live queue state, so the waiting count is asked
  // for only when the player is queued and no obstacle applies.
  const char* tip = !has_offer_slot ? "This build has no automatch support yet"
                    : !offered      ? "This lobby server does not offer automatch"
                    : offer_waiting ? "Answer the match offer to continue"
                    : !queued       ? "Queue for a match against anyone else waiting"
                    : net_int(net, net->slot_108) > 0 ? "Others are waiting in this queue - click to leave"
                                                      : "Nobody else is waiting yet - click to leave";
  // Stays enabled while queued, because the same button then leaves the queue.
  bool automatch_enabled = offered && !offer_waiting;
  // Opens the host dialog only after the game is ready and the player has a name. A missing name
  // opens the identity editor and ends there, so Host Lobby has to be pressed again afterwards.
  auto host_lobby = [m]() {
    if (!kui_netplay_ready(m)) {
      const char* why = m->netplay_note[0] ? m->netplay_note : "Mount the supported .cue dump before hosting.";
      snprintf(m->ui.net.notice, sizeof m->ui.net.notice, "%.*s", static_cast<int>(sizeof m->netplay_note), why);
      return;
    }
    const char* name = kui_netplay_display_name(m);
    if (!name || !*name) {
      kui_identity_edit_begin(m);
      return;
    }
    // Mode 1 hosts on the LAN and skips the connection to the lobby server.
    m->ui.net.host_as_lan = m->ui.net.lobby_mode == 1;
    if (m->ui.net.lobby_mode != 1) kui_netplay_lobby_connect(m);
    kui_netplay_list_local_addresses(m);
    // A lobby name already in the field is kept, and only an empty one gets the default, such as
    // "Ann's Lobby" for the display name Ann. The password is cleared on each opening.
    if (!m->ui.net.lobby_name[0]) snprintf(m->ui.net.lobby_name, sizeof m->ui.net.lobby_name, "%s's Lobby", name);
    m->ui.net.host_password[0] = 0;
    m->ui.net.host_open = 1;
  };
  // Reloads the edit field from the service on each opening, so text left over from an earlier
  // visit is replaced. A null address becomes empty text.
  auto network_settings = [m, net]() {
    const char* url = nullptr;
    if (net && net->lobby_url) url = net->lobby_url(net->user_data);
    kui_copy_str(m->ui.net.lobby_url, sizeof m->ui.net.lobby_url, kui_nonnull_str(url));
    m->ui.net.network_open = 1;
  };
  // One button, three outcomes: a queued player leaves, two or more queues open the chooser, and a
  // single queue or an unknown count joins without asking.
  auto automatch = [m, net, queued]() {
    if (!net) return;
    if (queued) {
      if (auto leave = net_slot<void (*)(void*)>(net, net->automatch_leave)) leave(net->user_data);
    } else if (net_int(net, net->automatch_queue_count) > 1) {
      m->ui.net.dialogs.automatch_open = true;
    } else {
      kui_netplay_automatch_join(m, "");
    }
  };
  const char* refresh_tip = "Reload server lobbies and rescan LAN/Direct IP";
  // The three left buttons end at x + 500 and the right one starts at x + w - 190. At w = 708 that
  // is x + 518, a gap of 18 pixels; narrower strips use the popup menu instead.
  if (w >= 708) {
    ImGui::SetCursorScreenPos(ImVec2(x, row_y));
    if (kui_primary_button("##np_host", "Host Lobby", true, false, ImVec2(190, 46))) host_lobby();
    ImGui::SetCursorScreenPos(ImVec2(x + 200, row_y));
    if (ImGui::Button("Network Settings", ImVec2(170, 46))) network_settings();
    ImGui::SetCursorScreenPos(ImVec2(x + 380, row_y));
    if (ImGui::Button("Refresh", ImVec2(120, 46))) kui_netplay_lobby_reconnect(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refresh_tip);
    ImGui::SetCursorScreenPos(ImVec2(x + w - 190, row_y));
    if (m->ui.net.lobby_mode == 1) {
      if (ImGui::Button("Join Direct", ImVec2(190, 46))) m->ui.net.join_open = 1;
    } else {
      if (kui_primary_button("##np_automatch", label, automatch_enabled, false, ImVec2(190, 46))) automatch();
      // AllowWhenDisabled is needed because most of these tips explain why the button is off.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
      if (queued) {
        char waiting[32];
        snprintf(waiting, sizeof waiting, "%d waiting", net_int(net, net->slot_108));
        float tw = ImGui::CalcTextSize(waiting).x;
        // Centres the count under the 190 pixel button, 2 pixels below its 46 pixel height.
        ImGui::GetWindowDrawList()->AddText(ImVec2(x + w - 190 + (190 - tw) / 2, row_y + 48),
                                            kui_color_u32(theme.text_muted), waiting);
      }
    }
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(x, row_y));
  if (ImGui::Button("Actions##np_footer", ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
  if (ImGui::BeginPopup("##netplay_footer_menu")) {
    // The child has a fixed height, so the menu scrolls inside it and does not grow with its
    // entries.
    ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), 0, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    if (ImGui::Selectable("Host Lobby")) host_lobby();
    if (ImGui::Selectable("Network Settings")) network_settings();
    if (ImGui::Selectable("Refresh")) kui_netplay_lobby_reconnect(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", refresh_tip);
    if (m->ui.net.lobby_mode == 1) {
      if (ImGui::Selectable("Join Direct")) m->ui.net.join_open = 1;
    } else {
      if (ImGui::Selectable(label, false, automatch_enabled ? 0 : ImGuiSelectableFlags_Disabled)) automatch();
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
    }
    ImGui::EndChild();
    ImGui::EndPopup();
  }
}

}  // namespace

// Returns buf in every case. A null model or missing service gives the plain label, and a null or
// zero-sized buffer is left untouched.
const char* kui_automatch_label(LauncherModel* m, char* buf, size_t size) {
  if (!buf || size == 0) return buf;
  NetplayServiceTable* net = m ? kui_netplay_service(m) : nullptr;
  char text[64];
  if (net && net_int(net, net->automatch_state) == 1) {
    int s = net_int(net, net->slot_107);
    if (s < 0) s = 0;  // a negative time would read "-1:-5"
    // Minutes are not split into hours: 125 seconds reads "2:05" and 3600 reads "60:00".
    snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", "Queued", s / 60, s % 60);
  } else {
    snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", "Automatch");
  }
  kui_text_with_emoji(text, buf, size);
  return buf;
}

namespace {

// The first blocker, whole: the card's name and the verification note are the
// host's texts and reach the tooltip uncut. *wrapped is set when it is the
// verification note, the one blocker that is shown wrapped.
std::string play_blocker(LauncherModel* m, bool* wrapped) {
  *wrapped = false;
  if (!m) return std::string();
  char buf[160];
  const char* noun = media_noun(m);
  // The first match wins, so moving a test changes which reason the player is told first.
  if (m->console_key_needed && !m->console_key_present) return "Select the common key in Settings first.";
  if (!kui_rom_sources_ready(m)) return "Select and verify every required game image on Home first.";
  if (!kui_system_files_ready(m)) return "Select and verify the required system files in Settings first.";
  // State 4 is an import waiting for the player's review, so it asks for action; the other busy
  // states only ask for patience.
  if (kui_content_import_busy(m))
    return m->content_import.state == 4 ? "Complete or cancel the content review first."
                                        : "Wait for the current import to finish.";
  // Skipped when there is no BIOS name to put in the sentence; the check below then covers a
  // required BIOS with general wording.
  if (bios_noun(m) && kui_bios_not_ready(m)) return std::string("Select the ") + bios_noun(m) + " first";
  if (m->host.bios_required && !m->bios_usable)
    return kui_bios_builtin_available(m) ? "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."
                                         : "Select a valid BIOS first.";
  // A serial starting with "--" and ending there marks an image that was not recognised, and it
  // counts as no image at all.
  if (!m->image_selected || strncmp(m->serial, "--", sizeof m->serial) == 0)
    return std::string("Select a valid ") + noun + " first";
  // Only rows with disc_checklist 1 insist on verification; for them, identification states 0 and
  // 3 both block.
  if (m->row && m->row->disc_checklist == 1 && (m->disc_id_state == 0 || m->disc_id_state == 3))
    return std::string("Select a verified ") + noun + " first";
  // Pak indexes start at 0 and negative means none, so index 0 is reported as Player 1.
  if (int pak = kui_first_pak_needing_files(m); pak >= 0) {
    snprintf(buf, sizeof buf, "Select a cartridge and battery save for Player %d's Transfer Pak", pak + 1);
    return buf;
  }
  if (int card = kui_memcard_first_pending(m); card >= 0) {
    const std::string name = kui_memcard_slot_name(m->host.memcard_host, card);
    // Only cards 0 and 1 have their text read from memcard_info; later cards, and these two when
    // their text is empty, get the general sentence.
    std::string message = card < 2 ? kui_fixed_text(m->memcard_info[card].text) : std::string();
    return name + ": " + (message.empty() ? "This memory card cannot be used." : message);
  }
  if (m->job_busy) return "Wait for the current setup job to finish";
  if (m->image_note[0]) {
    // The short status goes on the first line and the host's note below it.
    char status[64];
    kui_rom_status_label(m, status, sizeof status);
    *wrapped = true;
    return std::string(status) + "\n" + kui_fixed_text(m->image_note);
  }
  // Nothing above matched, so this is only a general hint. It does not tell whether Play is
  // available; kui_play_button_label decides that.
  return std::string("Select a valid ") + noun + " first";
}

}  // namespace

const char* kui_play_blocker_text(LauncherModel* m, char* buf, size_t size) {
  bool wrapped;
  if (buf && size > 0) kui_copy_str(buf, size, play_blocker(m, &wrapped).c_str());
  return buf;
}

const char* kui_play_button_label(LauncherModel* m, bool* enabled) {
  // Cleared first, so the early returns for a null model and a pending request leave the button
  // disabled.
  if (enabled) *enabled = false;
  if (!m) return "PLAY";
  if (kui_play_requested(m)) return "Launching...";
  // A needed BIOS rebuild also makes the button pressable, since the press is what
  // kui_launch_game_if_ready uses to deal with it.
  const bool ready = kui_ready_to_start(m), rebuild = kui_bios_rebuild_needed(m);
  if (enabled)
    *enabled = (ready || rebuild) && kui_rom_sources_ready(m) && kui_system_files_ready(m) &&
               !kui_content_import_busy(m);
  const char* source_title = m->host.system_media_key_title;
  // A running game outranks the host's own title, so the button reads RESUME there even when
  // LAUNCH would apply otherwise.
  if (m->ui.opened_in_game) return "RESUME";
  if (source_title && *source_title && !m->console_key_needed) return "LAUNCH";
  return "PLAY";
}

void draw_play_panel(LauncherModel* m, const LauncherTheme& theme, float panel_height) {
  if (!m) return;
  ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x = origin.x, y = origin.y, w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  uint32_t left = kui_color_u32(theme.border, 0.2f), right = kui_color_u32(theme.accent2, 0.7f);
  dl->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + 1.5f), left, right, right, left);
  // Centres the 46 pixel row below the 1.5 pixel divider. With a panel height of 70, the row
  // starts 1.5 + 11.25 = 12.75 pixels below the top.
  const float row_y = y + 1.5f + (panel_height - 1.5f - 46) / 2;
  const int view = m->view;
  if (view == KUI_VIEW_LOBBY) {
    draw_room_panel(m, theme, x, row_y, 46, w);
    return;
  }
  if (view == KUI_VIEW_NETPLAY) {
    draw_netplay_footer(m, theme, x, w, row_y);
    return;
  }
  if (view == KUI_VIEW_DASHBOARD) draw_dashboard_switches(m, x, row_y);
  // Only drawn on the settings view, where the dashboard switches are absent, so both can use the
  // left edge.
  if (view == KUI_VIEW_SETTINGS && kui_defaults_available(m)) {
    ImGui::SetCursorScreenPos(ImVec2(x, row_y + 6));
    if (ImGui::Button("Restore Defaults", ImVec2(150, 34))) kui_request_restore_defaults(m);
  }
  // The pad's right face button, Start or Backspace focuses the row's first button.
  if (no_input_owner() && (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) ||
                           ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
                           ImGui::IsKeyPressed(ImGuiKey_Backspace, false)))
    ImGui::SetKeyboardFocusHere();
  // The 210 pixel Play button sits flush right; the second button, 170 wide, ends 12 pixels before
  // it.
  const float play_x = x + w - 210;
  const bool in_game = m->ui.opened_in_game != 0;
  if (in_game) {
    ImGui::SetCursorScreenPos(ImVec2(play_x - 170 - 12, row_y));
    // Exit request 2 leaves the running game, while a successful launch or resume sets 1.
    if (ImGui::Button("QUIT GAME", ImVec2(170, 46))) m->exit_request = 2;
  } else if (m->netplay_on &&
             (view == KUI_VIEW_DASHBOARD || view == KUI_VIEW_SETTINGS || view == KUI_VIEW_CONTROLLER)) {
    ImGui::SetCursorScreenPos(ImVec2(play_x - 170 - 12, row_y));
    if (ImGui::Button("NETPLAY", ImVec2(170, 46))) kui_set_view(m, KUI_VIEW_NETPLAY_MODE);
  }
  // Comes after the second button, so QUIT GAME is still drawn on this view inside a running game;
  // only Play is left out.
  if (view == KUI_VIEW_NETPLAY_MODE) return;
  const bool requested = kui_play_requested(m);
  bool enabled = false;
  const char* label = kui_play_button_label(m, &enabled);
  ImGui::SetCursorScreenPos(ImVec2(play_x, row_y));
  if (kui_primary_button("##play", label, enabled, true, ImVec2(210, 46))) kui_launch_game_if_ready(m);
  // A pending request also disables the button, but its label already says so and a blocker text
  // would mislead.
  if (!enabled && !requested && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    bool wrapped;
    const std::string why = play_blocker(m, &wrapped);
    ImGui::BeginTooltip();
    if (wrapped) ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
    ImGui::TextUnformatted(why.c_str());
    if (wrapped) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    // ImGui reports no press on a disabled button, so the raw mouse click is read while the
    // pointer is over it. It opens the first-run dialog when the host offers jobs.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && kui_host_offers_jobs(m)) m->first_run_open = true;
  }
  ImGui::SetItemDefaultFocus();
}
