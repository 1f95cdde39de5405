/*
 * Draws the automatch, player name, moderation and report popups and carries out the saves and
 * sends behind them. The draw functions have to run each frame, because the open flag in the model
 * is turned into an ImGui popup inside them. A button that closes such a popup clears its flag
 * too, or the next frame would open it again; a flag cleared elsewhere closes the popup in turn.
 * The match offer differs: slot 106 of the service table drives it. Saving and sending leave their
 * dialog open with a message when the service refuses.
 */
#include "kestrel-ui/screens/netplay_player_dialogs.h"

#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstdint>
#include <cstring>
#include <string>

// The code goes to the service and the label to the screen. report_reason is an index into this
// table, and the report functions below test it against a fixed 0 to 6, so a row added here needs
// those bounds changed too.
const KuiReportReason kui_report_reasons[7] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"}};

namespace {

struct AutomatchQueue {
  char id[48];
  char label[64];
  char description[128];
  char release[52];
};
// The service fills the record through a void pointer, so the compiler cannot check the layout;
// these offsets do. 48 + 64 = 112, + 128 = 240, + 52 = 292.
static_assert(sizeof(AutomatchQueue) == 292 && offsetof(AutomatchQueue, label) == 48 &&
              offsetof(AutomatchQueue, description) == 112 && offsetof(AutomatchQueue, release) == 240);

struct AutomatchOffer {
  char name[64];
  char handle[64];
  char country[4];
  char queue[64];
  int32_t latency_ms;
  int32_t seconds_left;
};
// Three fields of 64, 64 and 4 bytes put queue at 132; its 64 bytes put latency_ms at 196, and two
// 4-byte integers end the record at 204.
static_assert(sizeof(AutomatchOffer) == 204 && offsetof(AutomatchOffer, queue) == 132 &&
              offsetof(AutomatchOffer, latency_ms) == 196);

// Takes the array by reference so its length comes from the type; a plain pointer does not
// compile. The last byte is overwritten, so a full 48-byte id keeps 47 characters.
template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

// Has to come just before the popup's Begin call, as it applies to the next window. Centring
// happens on appearing, so a popup the player has moved stays where it is put.
void centre_next() {
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
}

void coloured(const LauncherColor& c, const char* text) { ImGui::TextColored(kui_vec4(c), "%s", text); }

void wrapped(const LauncherColor& c, const char* text, float width) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

std::string emoji(const char* text, size_t size) {
  std::string out(size, '\0');
  kui_text_with_emoji(text, out.data(), size);
  out.resize(strlen(out.c_str()));
  return out;
}

}  // namespace

void draw_automatch_popup(LauncherModel* m, const LauncherTheme& th) {
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t) return;
  KuiNetplayDialogState& d = m->ui.net.dialogs;
  if (d.automatch_open && !ImGui::IsPopupOpen("Automatch")) ImGui::OpenPopup("Automatch");
  centre_next();
  if (ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The rest of the body still runs in this frame, because EndPopup must be reached once
    // BeginPopupModal has returned true.
    if (!d.automatch_open) ImGui::CloseCurrentPopup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextWrapped(
        "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by queueing "
        "here, so neither side can change them once a pair is found.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    auto get = kui_net_slot<int (*)(void*, int, void*)>(t, 103);
    int count = kui_net_slot<KuiNetOp>(t, 102) ? kui_net_call_int(t, 102) : 0;
    int shown = 0;
    // Without slot 102 the count is 0, and without slot 103 the loop does not start. Records the
    // service refuses are skipped, and shown counts the drawn ones, so a list of refusals still
    // ends in the warning.
    for (int i = 0; i < count && get; ++i) {
      AutomatchQueue q{};
      if (!get(t->user_data, i, &q)) continue;
      terminate(q.id);
      terminate(q.label);
      terminate(q.description);
      terminate(q.release);
      ++shown;
      // Two queues may carry the same label; the index keeps their buttons apart for ImGui.
      ImGui::PushID(i);
      if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280, 34))) {
        kui_netplay_automatch_join(m, q.id);
        d.automatch_open = false;
        ImGui::CloseCurrentPopup();
      }
      coloured(th.text_muted, q.description);  // an empty one still takes its line
      if (q.release[0]) ImGui::TextColored(kui_vec4(th.text_muted), "Release %s", q.release);
      ImGui::Spacing();
      ImGui::PopID();
    }
    if (!shown) coloured(th.warn, "This server has no automatch queues.");
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
      d.automatch_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }

  int state = kui_net_call_int(t, 106);
  bool offer = state == 2 || state == 3;
  // The latch opens the popup once per offer: moving from state 2 to 3 keeps the same popup, and
  // leaving both resets it for the next offer.
  if (!offer) {
    d.match_found_opened = false;
  } else if (!d.match_found_opened) {
    d.match_found_opened = true;
    ImGui::OpenPopup("Match found");
  }
  centre_next();
  if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!offer) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  AutomatchOffer o{};
  auto get = kui_net_slot<int (*)(void*, void*)>(t, 109);
  bool have = get && get(t->user_data, &o);
  std::string opponent = "the other player";
  if (have) {
    terminate(o.name);
    terminate(o.handle);
    // The country is held to two characters: "USA" becomes "US".
    o.country[2] = o.country[3] = 0;
    terminate(o.queue);
    kui_country_badge(th, o.country);
    // The launcher shows player names with their colour emoji wherever they
    // appear; drawn plainly, an emoji in the name would be glyphs the font
    // does not have.
    ImGui::TextUnformatted(emoji(o.name[0] ? o.name : "Opponent", 128).c_str());
    if (o.handle[0]) ImGui::TextColored(kui_vec4(th.text_muted), "@%s", o.handle);
    ImGui::Spacing();
    ImGui::TextColored(kui_vec4(th.text_muted), "Queue: %s", o.queue);
    if (o.latency_ms >= 0)
      ImGui::TextColored(kui_vec4(th.text_muted), "Estimated latency: ~%d ms", o.latency_ms);
    else
      coloured(th.text_muted, "Estimated latency: unknown");
    ImGui::Spacing();
    if (o.name[0]) opponent = o.name;
  } else {
    ImGui::TextUnformatted("An opponent is ready.");
    ImGui::Spacing();
  }
  // Answers 1 for accept and 0 for decline. The popup is not closed by the buttons; it goes when
  // slot 106 leaves states 2 and 3.
  auto answer = kui_net_slot<void (*)(void*, int)>(t, 110);
  if (state == 2) {
    int left = have ? o.seconds_left : 0;
    ImGui::TextColored(kui_vec4(left <= 5 ? th.warn : th.text), "Auto-declines in %ds", left);
    ImGui::Spacing();
    if (ImGui::Button("Accept", ImVec2(140, 34)) && answer) answer(t->user_data, 1);
    ImGui::SameLine();
    if (ImGui::Button("Decline", ImVec2(140, 34)) && answer) answer(t->user_data, 0);
    coloured(th.text_muted, "Declining or letting this lapse puts you on a short queue cooldown.");
  } else {
    ImGui::TextColored(kui_vec4(th.accent2), "Waiting for %s to accept...", opponent.c_str());
    ImGui::Spacing();
    coloured(th.text_muted, "If they decline you go back to the front of the queue, not the back.");
  }
  ImGui::EndPopup();
}

// Returns true when the name was saved and the dialog may close. The name is checked before
// anything is changed. Signed in, it goes to the account and then to slot 6; otherwise it is
// stored in the settings, and a lobby name made from the old one follows.
bool kui_player_name_save(LauncherModel* m) {
  KuiNetplayFields& n = m->ui.net;
  NetplayServiceTable* t = kui_netplay_service(m);
  const char* kRejected = "That name can't be used. Please pick another one.";
  char name[sizeof n.name_edit];
  kui_copy_str(name, sizeof name, n.name_edit);
  if (!name[0]) return false;
  if (kui_netplay_name_rejected(m, name)) {
    kui_copy_str(n.name_editor_message, sizeof n.name_editor_message, kRejected);
    return false;
  }
  auto set_name = kui_net_slot<void (*)(void*, const char*)>(t, 6);
  if (kui_netplay_signed_in(m)) {
    auto set_account = kui_net_slot<int (*)(void*, const char*)>(t, 97);
    // A nonzero answer is a refusal, and stopping here keeps slot 6 from getting a name the
    // account does not have. If slot 97 is not offered, this step is passed over.
    if (set_account && set_account(t->user_data, name) != 0) {
      kui_copy_str(n.name_editor_message, sizeof n.name_editor_message, kRejected);
      return false;
    }
    if (set_name) set_name(t->user_data, name);
  } else {
    char old_lobby[96];
    char* player = m->settings.f.NetplayName;
    // Has to be built before the settings field is overwritten. A lobby named "Ann's Lobby" while
    // the player is Ann follows the new name, as does an empty one; "Friday Games" is kept.
    snprintf(old_lobby, sizeof old_lobby, "%s's Lobby", player);
    bool follow = !n.lobby_name[0] || !strcmp(n.lobby_name, old_lobby);
    kui_copy_str(player, sizeof m->settings.f.NetplayName, name);
    if (follow) snprintf(n.lobby_name, sizeof n.lobby_name, "%s's Lobby", kui_netplay_display_name(m));
    if (set_name) set_name(t->user_data, player);
  }
  n.name_editor_open = 0;
  n.name_editor_message[0] = 0;
  return true;
}

void draw_player_name_dialog(LauncherModel* m, const LauncherTheme& th) {
  KuiNetplayFields& n = m->ui.net;
  NetplayServiceTable* t = kui_netplay_service(m);
  if (n.name_editor_open && !ImGui::IsPopupOpen("Player Name")) ImGui::OpenPopup("Player Name");
  centre_next();
  if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!n.name_editor_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const char* label = "Player name";
  // A null table or an empty slot 90 gives 0, which leaves the plain name field without the
  // account part.
  if (kui_net_call_int(t, 90)) {
    int state = kui_net_call_int(t, 92);
    if (state == 2) {
      coloured(th.text_muted, "Signed in as");
      ImGui::SameLine(0, 6);
      std::string account = kui_net_call_text(t, 93);
      ImGui::TextColored(kui_vec4(th.good), "%s", emoji(account.empty() ? "Signed in" : account.c_str(), 128).c_str());
      std::string handle = kui_net_call_text(t, 94);
      if (!handle.empty()) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(kui_vec4(th.text_muted), "@%s", handle.c_str());
      }
      if (ImGui::Button("Sign out", ImVec2(120, 0))) {
        if (auto out = kui_net_slot<void (*)(void*)>(t, 96)) out(t->user_data);
        n.name_editor_message[0] = 0;
      }
      label = "Display name (other players see this)";
    } else if (state == 1) {
      coloured(th.accent2, "Waiting for Discord\xE2\x80\xA6");
      wrapped(th.text_muted, "Finish signing in on the page that opened in your browser, then come back here.", 360);
    } else {
      wrapped(th.text_muted,
              "Sign in with Discord so your name is yours across sessions. Online play requires sign-in; LAN does "
              "not.",
              360);
      if (ImGui::Button("Sign in with Discord", ImVec2(200, 0))) {
        auto start = kui_net_slot<int (*)(void*)>(t, 91);
        // A missing slot and a nonzero answer both count as failure; success is followed through
        // slot 92 on later frames.
        if (!start || start(t->user_data) != 0) {
          std::string why = kui_net_call_text(t, 95, 127);
          kui_copy_str(n.name_editor_message, sizeof n.name_editor_message,
                       why.empty() ? "Could not start the sign-in." : why.c_str());
        } else {
          n.name_editor_message[0] = 0;
        }
      }
      if (state == 3) {
        std::string why = kui_net_call_text(t, 95);
        if (!why.empty()) wrapped(th.warn, why.c_str(), 360);
      }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
  }
  coloured(th.text_muted, label);
  ImGui::SetNextItemWidth(320);
  bool enter = ImGui::InputText("##player_name", n.name_edit, sizeof n.name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
  // Refers to the item just submitted, so it must directly follow the input. With EnterReturnsTrue
  // the input's own result reports Enter and not edits, hence this separate test; typing clears
  // the last refusal.
  if (ImGui::IsItemEdited()) n.name_editor_message[0] = 0;
  if (n.name_editor_message[0]) wrapped(th.warn, n.name_editor_message, 320);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    const char* display = kui_netplay_display_name(m);
    kui_copy_str(n.name_edit, sizeof n.name_edit, display);
    n.name_editor_open = 0;
    n.name_editor_message[0] = 0;
    // With no display name to fall back on, cancelling also leaves for the dashboard and clears
    // name_editor_prompted.
    if (!display[0]) {
      n.name_editor_prompted = 0;
      kui_set_view(m, KUI_VIEW_DASHBOARD);
    }
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!n.name_edit[0]);
  bool save = ImGui::Button("Save", ImVec2(120, 0));
  ImGui::EndDisabled();
  // The disabled button stops a click on an empty name but not Enter, so Enter is tested here. A
  // refused save keeps the dialog open.
  if ((save || (enter && n.name_edit[0])) && kui_player_name_save(m)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_moderation_dialog(LauncherModel* m, const LauncherTheme& th) {
  KuiNetplayDialogState& d = m->ui.net.dialogs;
  if (d.moderation_open && !ImGui::IsPopupOpen("Ignored & Blocked")) ImGui::OpenPopup("Ignored & Blocked");
  centre_next();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
  if (!ImGui::BeginPopupModal("Ignored & Blocked", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!d.moderation_open) ImGui::CloseCurrentPopup();
  int count = kui_moderation_count();
  if (count <= 0) {
    coloured(th.text_muted, "Nobody is ignored or blocked.");
    coloured(th.text_muted, "Right-click a player's name to add one.");
  } else {
    coloured(th.text_muted, "Names are only labels -- the list follows the account, so renaming does not escape it.");
    ImGui::Spacing();
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
      ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      for (int i = 0; i < count; ++i) {
        char id[40], label[64];
        int state = 0;
        if (!kui_moderation_get(i, id, sizeof id, label, sizeof label, &state)) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextUnformatted(emoji(label[0] ? label : "(unknown)", 96).c_str());
        ImGui::TableSetColumnIndex(1);
        if (state == KUI_MODERATION_BLOCKED)
          coloured(th.warn, "Blocked");
        else
          coloured(th.text_muted, "Ignored");
        ImGui::TableSetColumnIndex(2);
        // The click is held until PopID has run, since the break below would otherwise leave the
        // ID stack unbalanced.
        bool removed = ImGui::Button("Remove", ImVec2(84, 0));
        ImGui::PopID();
        if (removed) {
          // State 0 takes the entry off the list. That makes count and the later indexes stale, so
          // the loop stops and the next frame draws the shortened list.
          kui_moderation_set(id, label, 0);
          break;
        }
      }
      ImGui::EndTable();
    }
  }
  ImGui::Spacing();
  if (ImGui::Button("Close", ImVec2(120, 0))) {
    d.moderation_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Returns true once the service has taken the report. The early false without a message covers the
// cases in which the dialog's button is disabled: slot 98 missing or report_line empty.
bool kui_report_send(LauncherModel* m) {
  KuiNetplayDialogState& d = m->ui.net.dialogs;
  NetplayServiceTable* t = kui_netplay_service(m);
  auto report = kui_net_slot<int (*)(void*, const char* const*, int, const char*, const char*)>(t, 98);
  terminate(d.report_line);
  terminate(d.report_note);
  if (!report || !d.report_line[0]) return false;
  // Guards the table index below; an out-of-range reason is sent as the first one, "harassment".
  if (d.report_reason < 0 || d.report_reason > 6) d.report_reason = 0;
  const char* lines[1] = {d.report_line};
  if (report(t->user_data, lines, 1, kui_report_reasons[d.report_reason].code, d.report_note) != 0) {
    // The line, reason and note are kept, so the player can send again.
    kui_copy_str(d.report_error, sizeof d.report_error, "Could not send the report. Are you still connected?");
    return false;
  }
  d.report_open = false;
  d.report_error[0] = 0;
  kui_copy_str(m->ui.net.notice, sizeof m->ui.net.notice, "Report sent to the moderation queue.");
  return true;
}

void draw_report_message_dialog(LauncherModel* m, const LauncherTheme& th) {
  KuiNetplayDialogState& d = m->ui.net.dialogs;
  if (d.report_open && !ImGui::IsPopupOpen("Report Message")) ImGui::OpenPopup("Report Message");
  centre_next();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
  if (!ImGui::BeginPopupModal("Report Message", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!d.report_open) ImGui::CloseCurrentPopup();
  terminate(d.report_sender);
  coloured(th.text_muted, "Reporting a message from");
  ImGui::SameLine(0, 5);
  ImGui::TextUnformatted(emoji(d.report_sender, 96).c_str());
  ImGui::Spacing();
  ImGui::TextUnformatted("Reason");
  if (d.report_reason < 0 || d.report_reason > 6) d.report_reason = 0;
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", kui_report_reasons[d.report_reason].label)) {
    for (int i = 0; i < 7; ++i)
      if (ImGui::Selectable(kui_report_reasons[i].label, i == d.report_reason)) d.report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("Anything to add (optional)");
  ImGui::SetNextItemWidth(460);
  ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", d.report_note, sizeof d.report_note);
  wrapped(th.text_muted,
          "The server already has the message and records its own copy, along with a little of the conversation "
          "around it. Nothing is sent from here except the reason and your note.",
          460);
  if (d.report_error[0]) coloured(th.warn, d.report_error);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    d.report_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  NetplayServiceTable* t = kui_netplay_service(m);
  ImGui::BeginDisabled(!kui_net_slot<KuiNetOp>(t, 98) || !d.report_line[0]);
  // On success the send has already cleared report_open, so closing here is final; on failure
  // report_error shows from the next frame.
  if (ImGui::Button("Send Report", ImVec2(150, 0)) && kui_report_send(m)) ImGui::CloseCurrentPopup();
  ImGui::EndDisabled();
  ImGui::EndPopup();
}
