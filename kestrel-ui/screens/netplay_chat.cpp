/*
 * Draws a chat log with its input line, plus the popup menu on a sender's name. The calls come
 * from three neighbouring slots of the netplay service, gathered in a ChatSource. The log is read
 * again message by message on each draw, so a change made in the menu shows the next time the log
 * is drawn. Typed text passes through the edit filter and is sanitized once more when it is sent.
 */
#include "kestrel-ui/screens/netplay_chat.h"

#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/netplay_player_dialogs.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>


namespace {

// N is deduced from the array itself, so a 40-byte field keeps at most 39 characters.
template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

void muted(const LauncherTheme& th, const char* text) { ImGui::TextColored(kui_vec4(th.text_muted), "%s", text); }

}  // namespace

// The record is zeroed before the call and again after a refusal, so a false return never leaves a
// half-filled message behind.
bool kui_chat_message_get(const ChatSource& source, int index, NetplayChatMessage* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  if (!source.get || !source.get(source.user, index, out)) {
    memset(out, 0, sizeof *out);
    return false;
  }
  // The service fills fixed arrays through a void pointer, so the terminators are forced before
  // the fields are used as strings.
  terminate(out->sender);
  terminate(out->line_id);
  terminate(out->account);
  terminate(out->text);
  return true;
}

// Takes send, count and get from consecutive slots: 80 gives 80, 81 and 82. A null table gives a
// source with no calls.
ChatSource kui_chat_source(const NetplayServiceTable* t, int send_slot) {
  ChatSource s{};
  if (!t) return s;
  s.user = t->user_data;
  s.send = kui_net_slot<int (*)(void*, const char*)>(t, send_slot);
  s.count = kui_net_slot<int (*)(void*)>(t, send_slot + 1);
  s.get = kui_net_slot<int (*)(void*, int, void*)>(t, send_slot + 2);
  return s;
}

// Blank input returns false without a notice. A refused line stays in the input so the player can
// try again.
bool kui_chat_send(LauncherModel* m, const ChatSource& source, char* input, size_t input_size,
                   const char* unavailable) {
  if (!input || !input_size) return false;
  input[input_size - 1] = 0;
  const char* start = input;
  while (*start == ' ') ++start;
  size_t n = strlen(start);
  while (n && start[n - 1] == ' ') --n;
  if (!n) return false;
  // The trimmed end has no terminator of its own, and the input must stay whole in case the send
  // fails, so the line is copied.
  std::string line(start, n);
  char plain[1024];
  kui_utf8_sanitize(line.c_str(), plain, sizeof plain);
  if (!source.send || source.send(source.user, plain) != 0) {
    if (m) kui_copy_str(m->ui.net.notice, sizeof m->ui.net.notice, unavailable);
    return false;
  }
  input[0] = 0;
  return true;
}

// Runs on edits of the field and replaces the text with its sanitized, emoji-converted form.
int kui_chat_input_filter(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char plain[1024], converted[1024];
  kui_utf8_sanitize(data->Buf, plain, sizeof plain);
  kui_text_with_emoji(plain, converted, sizeof converted);
  size_t len = strlen(converted);
  // Unchanged text is left alone. The converted text also needs room for its terminator: a BufSize
  // of 256 takes at most 255 bytes.
  if (!strcmp(converted, data->Buf) || static_cast<int>(len) >= data->BufSize) return 0;
  char before[1024];
  // The text before the cursor is converted on its own, and its new length becomes the cursor. If
  // 8 bytes there shrink to 4, the cursor moves from 8 to 4.
  size_t cut = std::min(static_cast<size_t>(std::max(data->CursorPos, 0)), sizeof before - 1);
  memcpy(before, data->Buf, cut);
  before[cut] = 0;
  char plain_before[1024], converted_before[1024];
  kui_utf8_sanitize(before, plain_before, sizeof plain_before);
  kui_text_with_emoji(plain_before, converted_before, sizeof converted_before);
  int cursor = static_cast<int>(strlen(converted_before));
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, converted);
  // Set last, because deleting and inserting both move the cursor. The limit covers a prefix that
  // converts to more bytes than the whole text.
  data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(cursor, data->BufTextLen);
  return 0;
}

void draw_chat_box(LauncherModel* m, const LauncherTheme& th, const ChatSource& source, const char* id,
                   const char* title, const char* empty_text, const char* hint, const char* unavailable, char* input,
                   size_t input_size, int32_t* last_serial, bool* refocus) {
  ImGui::PushID(id);
  if (title && title[0]) {
    ImGui::TextColored(kui_vec4(th.accent2), "%s", title);
    ImGui::Spacing();
  }
  float w = ImGui::GetContentRegionAvail().x;
  // Leaves one frame row and 10 pixels for the input: 400 available with a 20-pixel row gives 370.
  // The log may overrun a short column, since it keeps at least 80.
  float h = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10, 80.0f);
  int count = source.count ? source.count(source.user) : 0;
  int32_t newest = last_serial ? *last_serial : 0;
  bool any = false;
  ImGui::BeginChild("##chat_log", ImVec2(w, h), ImGuiChildFlags_Borders);
  ImGui::PushTextWrapPos(0);
  for (int i = 0; i < count; ++i) {
    NetplayChatMessage msg;
    if (!kui_chat_message_get(source, i, &msg)) continue;
    // Set before the moderation check, so a log whose messages are all hidden does not show the
    // empty text.
    any = true;
    newest = msg.serial;
    // The player menu uses one fixed popup name, so the index keeps the rows' menus apart.
    ImGui::PushID(i);
    char text[640];
    kui_text_with_emoji(msg.text, text, sizeof text);
    // System lines have no name or menu. The player's own lines are shown even if the account is
    // listed.
    if (msg.system) {
      ImGui::TextColored(kui_vec4(th.text_muted), "%s", text);
    } else if (msg.own || !kui_moderation_is_listed(msg.account)) {
      char name[128];
      kui_text_with_emoji(msg.sender[0] ? msg.sender : "?", name, sizeof name);
      ImGui::TextColored(kui_vec4(msg.own ? th.good : th.accent), "%s", name);
      // Must directly follow the name, because the popup attaches to the last item drawn.
      if (!msg.own) draw_player_menu(m, th, msg.account, msg.sender, msg.line_id);
      ImGui::SameLine(0, 6);
      ImGui::TextWrapped("%s", text);
    }
    ImGui::PopID();
  }
  if (!any) muted(th, empty_text);
  ImGui::PopTextWrapPos();
  // Scrolls down only when the last message's serial changed, so a player reading older lines is
  // not pulled back. It has to happen before EndChild, while the log is the current window.
  if (last_serial && any && newest != *last_serial) {
    ImGui::SetScrollHereY(1.0f);
    *last_serial = newest;
  }
  ImGui::EndChild();

  // The field leaves the column's last 8 + 72 pixels to "Send"; a column too
  // narrow for both still gets a field of one pixel (a width of 0 or less
  // would mean ImGui's default or a width counted from the right edge).
  ImGui::SetNextItemWidth(std::max(w - 8 - 72, 1.0f));
  // Focus applies to the next widget, so this precedes the field. Enter sets the flag again below,
  // which lets the player keep typing.
  if (refocus && *refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = false;
  }
  bool enter = ImGui::InputTextWithHint("##chat_edit", hint, input, input_size,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                        kui_chat_input_filter);
  ImGui::SameLine(0, 8);
  bool send = ImGui::Button("Send", ImVec2(72, 0));
  if (enter && refocus) *refocus = true;
  if (enter || send) kui_chat_send(m, source, input, input_size, unavailable);
  ImGui::PopID();
}

void draw_lobby_chat(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t, bool in_tab) {
  ChatSource s = kui_chat_source(t, 80);
  if (!s.send || !s.count || !s.get) {
    ImGui::TextColored(kui_vec4(th.accent2), "CHAT");
    ImGui::Spacing();
    ImGui::PushTextWrapPos(0);
    muted(th, "This build does not have lobby chat.");
    ImGui::PopTextWrapPos();
    return;
  }
  draw_chat_box(m, th, s, "lobby_chat", in_tab ? nullptr : "CHAT",
                "Say hello \xE2\x80\x94 everyone in the room sees this.", "Message the lobby\xE2\x80\xA6",
                "Chat is not available in this room.", m->ui.net.room_chat.buffer,
                sizeof m->ui.net.room_chat.buffer, &m->ui.net.room_chat.last_serial, &m->ui.net.room_chat.refocus);
}

void draw_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account, const char* name,
                      const char* line_id) {
  if (!m || m->ui.net.lobby_mode != 2) return;
  if (!ImGui::BeginPopupContextItem("##player_menu")) return;
  char shown[96];
  kui_text_with_emoji(name && name[0] ? name : "Player", shown, sizeof shown);
  muted(th, shown);
  ImGui::Separator();
  if (account && account[0]) {
    // State 0 means not listed and 2 means blocked. A blocked player shows Ignore ticked but
    // disabled. Unblocking sets 0, even if the player was ignored earlier.
    int s = kui_moderation_state(account);
    if (ImGui::MenuItem("Ignore Player", nullptr, s != 0, s != 2))
      kui_moderation_set(account, name, s == 0 ? KUI_MODERATION_IGNORED : 0);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", s == 2 ? "Already blocked, which includes this"
                                     : "Hide their chat. They can still be in your lobby.");
    if (ImGui::MenuItem("Block Player", nullptr, s == 2))
      kui_moderation_set(account, name, s == 2 ? 0 : KUI_MODERATION_BLOCKED);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    NetplayServiceTable* t = kui_netplay_service(m);
    if (line_id && line_id[0] && kui_net_slot<KuiNetOp>(t, 98)) {
      ImGui::Separator();
      if (ImGui::MenuItem("Report Message...")) {
        KuiNetplayDialogState& d = m->ui.net.dialogs;
        // The chat log passes pointers into a message that lives for one loop pass, so the dialog
        // gets copies. The other report fields are reset so that nothing carries over from an
        // earlier report.
        kui_copy_str(d.report_line, sizeof d.report_line, line_id);
        kui_copy_str(d.report_sender, sizeof d.report_sender, name && name[0] ? name : "Player");
        d.report_reason = 0;
        d.report_note[0] = 0;
        d.report_error[0] = 0;
        d.report_open = true;
      }
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Send this line to the server's moderation queue. The server records what IT relayed, not "
                          "text from here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list...")) m->ui.net.dialogs.moderation_open = true;
  } else {
    muted(th, "Signed-out players cannot be ignored:");
    muted(th, "there is no account to remember.");
  }
  ImGui::EndPopup();
}
