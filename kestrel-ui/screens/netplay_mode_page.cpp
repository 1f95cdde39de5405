/*
 * Draws the two pages in front of netplay and works out what the online card says. Both pages pump
 * the service table first and then read the sign-in state from slot 92, so a sign-in finished in
 * the browser takes effect on the frame that polls it. State 1 is treated as a sign-in under way,
 * 2 as signed in and 3 as ended without one, with the reason in slot 95. Two file-level start
 * times, kept across frames, decide when a wait has run long.
 */
#include "kestrel-ui/screens/netplay_mode_page.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/match_settings.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace {

double g_check_started = 0;    // the saved sign-in check, 0 stopped
double g_browser_started = 0;  // the browser sign-in, 0 stopped

// A null table is allowed: the slot lookup then yields null and user_data is not read.
void poll(NetplayServiceTable* t) {
  if (auto pump = kui_net_slot<void (*)(void*)>(t, 5)) pump(t->user_data);
}

void begin_sign_in(NetplayServiceTable* t) {
  if (auto start = kui_net_slot<int (*)(void*)>(t, 91)) start(t->user_data);
}

// A width of 0 wraps at the right edge of the content region; a positive one is measured from the
// cursor.
void wrapped(const LauncherColor& c, const char* text, float width = 0) {
  ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0);
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

}  // namespace

KuiOnlineCard kui_netplay_online_card(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  KuiOnlineCard c{};
  bool offered = t && kui_net_slot<KuiNetOp>(t, 3);
  if (offered) {
    // Sign-in counts as configured only when slots 90, 91 and 92 are present and 90 answers
    // nonzero. With 92 alone the state is still read, but pending stays false.
    bool full = kui_net_slot<KuiNetOp>(t, 90) && kui_net_slot<KuiNetOp>(t, 91) && kui_net_slot<KuiNetOp>(t, 92);
    if (full) {
      c.configured = kui_net_call_int(t, 90) != 0;
      c.state = kui_net_call_int(t, 92);
    } else if (kui_net_slot<KuiNetOp>(t, 92)) {
      c.state = kui_net_call_int(t, 92);
    }
    c.pending = c.configured && c.state == 1;
    if (c.pending) {
      // The floor of 1e-9 keeps a wait that begins at time 0 from reading as stopped. A start at
      // 12.0 turns late once the clock passes 17.0.
      if (!g_check_started) g_check_started = std::max(ImGui::GetTime(), 1e-9);
      c.late = ImGui::GetTime() - g_check_started > 5.0;
    } else {
      g_check_started = 0;
    }
  }
  if (!offered) {
    c.body = "Online play is not available in this build.";
  } else if (!c.configured) {
    c.body = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
    c.enabled = true;
  } else if (c.pending && !c.late) {
    c.body = "Checking your saved sign-in\xE2\x80\xA6";
  } else {
    // A check that has run past five seconds also lands here, so a stalled one does not keep the
    // card disabled.
    c.body = "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
    c.enabled = true;
  }
  return c;
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& th) {
  NetplayServiceTable* t = kui_netplay_service(m);
  kui_netplay_view_size_combo(m);
  poll(t);
  float avail = ImGui::GetContentRegionAvail().x;
  // With 800 available a card is 370 wide, so two cards and the 24 gap take 764 and fit.
  float card = avail > 900 ? 420 : avail / 2 - 30;
  ImGui::TextColored(kui_vec4(th.accent2), "NETPLAY");
  ImGui::Spacing();
  wrapped(th.text_muted, "How do you want to play? You can change this any time by coming back here.",
          std::min(avail, 760.0f));
  ImGui::Dummy(ImVec2(0, 18));

  float top = ImGui::GetCursorPosY();
  if (kui_card_tile(th, "lan", "LAN / Direct IP",
                    "Play with someone on your network, or connect straight to an address they give you. No account, "
                    "no lobby server.",
                    false, card))
    kui_netplay_set_lobby_state(m, 1);

  KuiOnlineCard c = kui_netplay_online_card(m);
  bool configured = c.configured, pending = c.pending, late = c.late, enabled = c.enabled;
  int state = c.state;
  const char* body = c.body;
  ImGui::SetCursorPosY(top);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + card + 24);
  ImGui::BeginDisabled(!enabled);
  bool online = kui_card_tile(th, "online", "Online Netplay", body, true, card);
  ImGui::EndDisabled();
  if (online && enabled) {
    // Without a sign-in the click goes to the sign-in page, which enters lobby state 2 by itself
    // once slot 92 reads 2.
    if (kui_netplay_signed_in(m))
      kui_netplay_set_lobby_state(m, 2);
    else
      kui_set_view(m, KUI_VIEW_SIGN_IN);
  }

  ImGui::SetCursorPosY(top + 190);
  if (state == 2 && configured) {
    ImGui::TextColored(kui_vec4(th.text_muted), "Signed in as");
    ImGui::SameLine();
    char name[128];
    kui_text_with_emoji(kui_net_call_text(t, 93).c_str(), name, sizeof name);
    ImGui::TextColored(kui_vec4(th.good), "%s", name);
  } else if (pending) {
    ImGui::TextColored(kui_vec4(th.text_muted), "%s",
                       late ? "Still checking your saved sign-in. Online play requires sign-in."
                            : "Checking your saved sign-in\xE2\x80\xA6");
  } else if (state == 3 && configured) {
    const std::string why = kui_net_call_text(t, 95);
    const std::string line = "Not signed in" + (why.empty() ? std::string() : " \xE2\x80\x94 " + why);
    wrapped(th.warn, line.c_str());
  }
  // ImGui needs an item after a cursor move for the window to grow to it, and in state 0 no status
  // text is drawn.
  ImGui::Dummy(ImVec2(0, 0));
}

void draw_sign_in_page(LauncherModel* m, const LauncherTheme& th) {
  NetplayServiceTable* t = kui_netplay_service(m);
  int state = 0;
  if (t) {
    poll(t);
    state = kui_net_call_int(t, 92);
    if (state == 2) {
      kui_netplay_set_lobby_state(m, 2);
      return;
    }
  }
  ImGui::TextColored(kui_vec4(th.accent2), "SIGN IN");
  wrapped(th.text,
          "Signing in with Discord gives you a name that is yours across sessions and devices, on this server and any "
          "other that uses it.");
  wrapped(th.text_muted,
          "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick those "
          "to play without signing in.");
  ImGui::Dummy(ImVec2(0, 16));
  if (state == 1) {
    if (!g_browser_started) g_browser_started = std::max(ImGui::GetTime(), 1e-9);
    ImGui::TextColored(kui_vec4(th.accent2), "Waiting for Discord\xE2\x80\xA6");
    wrapped(th.text_muted,
            "Finish signing in on the page that opened in your browser. This screen will move on by itself.");
    if (ImGui::GetTime() - g_browser_started > 10.0) {
      wrapped(th.text_muted, "Still waiting. If the browser never opened, or you closed the page, start again:");
      if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36))) {
        // Restarting the clock hides the retry button for another ten seconds.
        g_browser_started = std::max(ImGui::GetTime(), 1e-9);
        begin_sign_in(t);
      }
    }
  } else {
    // Cleared here so the next wait gets its full ten seconds before Retry shows.
    g_browser_started = 0;
    if (ImGui::Button("Sign in with Discord", ImVec2(240, 40))) begin_sign_in(t);
    if (state == 3) {
      std::string why = kui_net_call_text(t, 95);
      if (!why.empty()) wrapped(th.warn, why.c_str());
    }
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button("Back", ImVec2(120, 34))) kui_set_view(m, KUI_VIEW_NETPLAY_MODE);
}

void kui_sign_in_timers_reset() { g_check_started = g_browser_started = 0; }
