/*
 * Draws the match settings of a lobby from the netplay service's numbered function slots, along
 * with a clickable card and a combo for the local display size. Values travel from the getter
 * slots into the fields of `m->ui.net`, through the ImGui widgets, and back out through the setter
 * slots when the user edits them. A guest's delay, prediction and rollback fields are refreshed on
 * each draw, while the host's are loaded once and then kept as edited. Slots are checked for null
 * before use, so a missing one drops its row, falls back to a local value or skips the write.
 */
#include "kestrel-ui/screens/match_settings.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>

// While this is false, the next draw loads the host's fields from the service; that draw then sets
// it. Clear it when the host's fields must be read anew.
bool kui_match_settings_synced = false;

namespace {
typedef int (*IntFn)(void*);
typedef void (*SetIntFn)(void*, int);
typedef const char* (*NameFn)(void*, int, int*);

// The literal is split after the UTF-8 escapes because a hex escape takes in every hex digit that
// follows: "\xA7" joined to "59" would be read as one oversized escape.
const char kDelayHelp[] =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
    "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93" "200 \xE2\x86\x92 9, "
    "200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
    "(Disable Rollback on), auto D covers the input/confirmation round trip plus a 3-frame jitter pad:\n  D = "
    "ceil(RTT_ms * 60 / 1000) + 3  (min 4, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag "
    "for everyone.";
const char kPredictionHelp[] =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";

// Applies to the item submitted last, so call it directly after the widget it explains.
void wrapped_tooltip(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) return;  // a disabled control stays silent
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Clamps on each reported change, so with a range of 2 to 20 an entry of 50 is stored and sent as
// 20. `set` may be null, in which case only the local value changes.
void frames_field(const char* id, int* value, int lo, int hi, SetIntFn set, void* user) {
  ImGui::SetNextItemWidth(140);
  if (ImGui::InputInt(id, value, 1)) {
    *value = std::clamp(*value, lo, hi);
    if (set) set(user, *value);
  }
  // Sends the final value once more when editing ends, so `set` can receive the same number twice
  // and must tolerate that.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    *value = std::clamp(*value, lo, hi);
    if (set) set(user, *value);
  }
}
}  // namespace

// Matches on the id that the name slot reports, not on the list index: with ids 3 and 7 and a
// current id of 7, the second name is returned. The fallback text stays when a slot is missing or
// no named entry matches.
const char* kui_connection_type_preview(NetplayServiceTable* t) {
  auto count = kui_net_slot<IntFn>(t, 112);
  auto name = kui_net_slot<NameFn>(t, 113);
  auto current = kui_net_slot<IntFn>(t, 114);
  const char* preview = "Unsupported connection type";
  if (!count || !name || !current) return preview;
  int n = count(t->user_data), cur = current(t->user_data);
  for (int i = 0; i < n; ++i) {
    int id = 0;
    const char* s = name(t->user_data, i, &id);
    if (s && id == cur) preview = s;
  }
  return preview;
}

void draw_match_settings(LauncherModel* m, const LauncherTheme& th, NetplayServiceTable* t, bool is_host) {
  KuiNetplayFields& n = m->ui.net;
  void* u = t->user_data;
  ImGui::TextColored(kui_vec4(th.accent2), "MATCH SETTINGS");
  if (!is_host) {
    ImGui::SameLine();
    ImGui::TextColored(kui_vec4(th.text_muted), " (set by the host)");
  }
  ImGui::Spacing();
  // A guest reloads on each draw to follow the host. The host must not, or the service's values
  // would overwrite the edits held in the fields. The clamps change only the local copy, and
  // without a getter the previous value is kept.
  if (!is_host || !kui_match_settings_synced) {
    if (auto f = kui_net_slot<IntFn>(t, 32)) n.input_delay = f(u);
    n.input_delay = std::clamp(n.input_delay, 2, 20);
    if (auto f = kui_net_slot<IntFn>(t, 41)) n.prediction = f(u);
    n.prediction = std::clamp(n.prediction, 2, 16);
    if (auto f = kui_net_slot<IntFn>(t, 39)) n.rollback = f(u) != 0;
    kui_match_settings_synced = true;
  }
  // Stays open until the end of the function, so a guest sees the values but can't change them.
  // The nested disabled blocks can only restrict further, never re-enable.
  ImGui::BeginDisabled(!is_host);
  auto count = kui_net_slot<IntFn>(t, 112);
  auto name = kui_net_slot<NameFn>(t, 113);
  auto current = kui_net_slot<IntFn>(t, 114);
  if (count && name && current && count(u) > 0) {
    auto label_fn = kui_net_slot<const char* (*)(void*)>(t, 125);
    std::string label = label_fn ? kui_net_text(label_fn(u)) : "";
    // The label is also the combo's ImGui ID, so it must not be empty.
    if (label.empty()) label = "Connection type";
    if (ImGui::BeginCombo(label.c_str(), kui_connection_type_preview(t))) {
      int c = count(u);
      for (int i = 0; i < c; ++i) {
        int id = 0;
        const char* s = name(u, i, &id);
        // Skips before `PushID`, which keeps the ID stack balanced. The pushed index keeps entries
        // with equal names apart.
        if (!s) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(s, id == current(u)))
          if (auto set = kui_net_slot<SetIntFn>(t, 115)) set(u, id);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  ImGui::TextUnformatted("Manual Input Delay");
  ImGui::SameLine();
  ImGui::TextColored(kui_vec4(th.text_muted), "(frames)");
  bool manual = n.manual_delay;
  // Only the flag in `ui.net` changes here; no slot is called for it.
  if (ImGui::Checkbox("##manual_input_delay", &manual)) n.manual_delay = manual;
  wrapped_tooltip(
      "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: use "
      "the frame value to the right for every player.");
  ImGui::SameLine();
  ImGui::BeginDisabled(!n.manual_delay);
  frames_field("##lobby_input_delay", &n.input_delay, 2, 20, kui_net_slot<SetIntFn>(t, 33), u);
  ImGui::SameLine();
  float side = ImGui::GetFrameHeight();
  ImGui::Button("?##input_delay_help", ImVec2(side, side));
  wrapped_tooltip(kDelayHelp);
  ImGui::EndDisabled();
  ImGui::Spacing();
  ImGui::TextUnformatted("Manual Input Prediction");
  ImGui::SameLine();
  ImGui::TextColored(kui_vec4(th.text_muted), "(frames)");
  ImGui::BeginDisabled(!n.rollback);
  bool manual_p = n.manual_prediction;
  if (ImGui::Checkbox("##manual_input_prediction", &manual_p)) n.manual_prediction = manual_p;
  wrapped_tooltip(
      "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
      "the right.\n\nLocked when Disable Rollback is on (delay-sync).");
  ImGui::EndDisabled();
  ImGui::SameLine();
  // The frame count needs both rollback and the manual flag. Turning rollback off locks the field
  // but keeps its number.
  ImGui::BeginDisabled(!(n.rollback && n.manual_prediction));
  frames_field("##lobby_input_prediction", &n.prediction, 2, 16, kui_net_slot<SetIntFn>(t, 42), u);
  ImGui::SameLine();
  ImGui::Button("?##input_prediction_help", ImVec2(side, side));
  wrapped_tooltip(kPredictionHelp);
  ImGui::EndDisabled();
  ImGui::Spacing();
  if (kui_multitap_analog_available(m)) {
    auto get = kui_net_slot<IntFn>(t, 43);
    // The service's value wins over the saved setting, which is shown only when the getter is
    // missing. An edit writes both.
    bool on = get ? get(u) != 0 : m->settings.f.MultitapAnalog != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
      m->settings.f.MultitapAnalog = on ? 1 : 0;
      if (auto set = kui_net_slot<SetIntFn>(t, 44)) set(u, on ? 1 : 0);
    }
    wrapped_tooltip(
        "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
        "faithful digital taps. Peers apply the host setting at launch.");
    ImGui::Spacing();
  }
  ImGui::EndDisabled();
}

// The invisible button takes the input and reserves the space, and the draw list paints the card
// over the same rectangle. `width` must not be zero, which ImGui rejects for such a button.
// Returns true on the frame of the click.
bool kui_card_tile(const LauncherTheme& t, const char* id, const char* title, const char* body, bool accent,
                   float width) {
  ImGui::PushID(id);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
  bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
  ImVec2 q(p.x + width, p.y + 150);
  dl->AddRectFilled(p, q, kui_color_u32(hot ? t.panel_hovered : t.panel), 10);
  dl->AddRect(p, q, kui_color_u32(hot ? (accent ? t.accent : t.focus_ring) : t.border), 10, 0, hot ? 2.0f : 1.0f);
  dl->AddText(ImVec2(p.x + 20, p.y + 18), kui_color_u32(accent ? t.accent2 : t.text), kui_nonnull_str(title));
  // Wraps at `width - 48`: on a card 300 wide the text runs from 20 to 272, leaving 28 at the
  // right.
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50), kui_color_u32(t.text_muted),
              kui_nonnull_str(body), nullptr, width - 48);
  // Leaves a gap of 14 below the card: one starting at y 100 ends at 250, and the next item starts
  // at 264.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 164));
  ImGui::PopID();
  return clicked;
}

// Draws nothing with fewer than two sizes, as there is no choice to make. The combo writes the
// chosen index straight into the settings and calls no netplay slot.
void kui_netplay_view_size_combo(LauncherModel* m) {
  const char* const* names = m->host.netplay_view_sizes;
  int count = m->host.netplay_view_size_count;
  if (!names || count < 2) return;
  ImGui::SetNextItemWidth(200);
  ImGui::Combo("Your display##netplay_view", &m->settings.f.NetplayViewSize, names, count,
               count);  // every size in view, no scrolling
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Only changes your view. Other players can use a different size.");
  ImGui::Spacing();
}
