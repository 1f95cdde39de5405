/*
 * Draws the launcher's controller page each frame: a row of player tabs, one panel for the
 * selected player, then the peripherals. The tab bar's answer is turned into a player number, and
 * that number picks the panel: a fixed controller if the player has one, the card layout on
 * platforms with cards, otherwise the plain layout. Both layouts keep no state of their own; they
 * read the launcher model every frame and hand each choice to a kui_ function. Their status line
 * comes from kui_player_connection_status, whose exact words also decide the colour of the dot.
 */
#include "kestrel-ui/screens/controller_page.h"

#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/screens/controller_paks.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/host_input_source.h"
#include "kestrel-ui/screens/hotkeys_page.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/peripherals.h"
#include "kestrel-ui/screens/player_devices.h"
#include "kestrel-ui/screens/tab_bar.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// In this code a source of 0 means no input assigned and 2 means a gamepad; the status and the tab
// marks both test for these numbers.
int source_of(const LauncherModel* m, int p) { return kui_input_source(&m->input, p); }
// A pad is bound while the player holds a listed one: its current gamepad,
// which the refresh of the list clears once the pad is unplugged (the stored
// pad index can outlive it, to find the pad again when it comes back).
bool pad_bound(const LauncherModel* m, int p) { return m->input.player_gamepad_instance[p] > 0; }

// Ports are numbered like players from 0, so with a pak count of 2 players 0 and 1 have a port and
// player 2 has none.
bool has_pak_port(const LauncherModel* m, int p) { return p < kui_pak_count(m); }

// During netplay the first local player shows its place in the session instead of its local
// number: member index 2 gives "PLAYER 3 / NETPLAY". Other local players keep their own number
// plus one.
void section_title(LauncherModel* m, int p) {
  char title[40];
  if (p == 0 && m->netplay_on)
    snprintf(title, sizeof title, "%s %d / %s", "PLAYER", kui_netplay_local_member_index(m) + 1, "NETPLAY");
  else
    snprintf(title, sizeof title, "%s %d", "PLAYER", p + 1);
  kui_section_title(title);
}

// On the Configure row (the cursor at its top, after the button): the dot and
// the word vertically centred on its 32 pixels. The word would otherwise sit
// on the button's text baseline, the frame padding below the row's top.
void draw_status(LauncherModel* m, const LauncherTheme& t, int p, bool card_layout) {
  const char* status = kui_player_connection_status(m, p, card_layout);
  // The comparison is with the exact word, so "disconnected" and "not assigned" both get the muted
  // colour. Changing the word in kui_player_connection_status without changing it here would leave
  // the dot muted for good.
  bool connected = strcmp(status, "connected") == 0;
  const float offset = (32 - ImGui::GetTextLineHeight()) / 2;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + offset);
  ImGui::BeginGroup();
  draw_device_status_dot(connected, t.good, t.text_muted);
  kui_text_centred_on_row(32);
  ImGui::TextColored(kui_vec4(connected ? t.good : t.text_muted), "%s", status);
  ImGui::EndGroup();
}

// For the first player a host input source, when available, replaces the name of the stored source
// in the closed combo. The list is built only while the combo is open. The "##src" id is the same
// for every player, so callers must push the player number as an id first.
void draw_source_combo(LauncherModel* m, int p, float width) {
  ImGui::SetNextItemWidth(width);
  const char* preview = p == 0 && kui_host_input_source_available() ? kui_host_input_source_label()
                                                                    : kui_input_source_name(m, p);
  if (ImGui::BeginCombo("##src", preview)) {
    draw_player_device_choice(m, p);
    ImGui::EndCombo();
  }
}

void draw_type_buttons(LauncherModel* m, const LauncherTheme& t, int p, float width) {
  KuiControllerType types[12];
  // The clamp keeps n within the local array even if the returned count is larger than the 12
  // entries asked for.
  int n = std::min(kui_controller_types(m, p, types, 12), 12);
  // With one type or none there is nothing to choose, so no row is drawn and no space is taken.
  if (n <= 1) return;
  int current = kui_controller_type_index(m, p);
  // The 4 pixel gaps come off before dividing, so the row fills the width exactly: 316 pixels and
  // 4 types give (316 - 12) / 4 = 76 per button.
  float bw = (width - 4 * (n - 1)) / n;
  for (int i = 0; i < n; ++i) {
    if (i) ImGui::SameLine(0, 4);
    ImGui::PushID(i);
    const char* refusal = kui_controller_type_refusal(m, p, i);
    // Each of the three branches pushes exactly four colours, because the single PopStyleColor(4)
    // below serves them all. A new branch must push four as well, or the style stack goes out of
    // balance. A refused type is tested first, so it is drawn muted even when it is the current
    // one.
    if (refusal) {
      for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
        ImGui::PushStyleColor(c, kui_vec4(t.control));
      ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text_muted));
      ImGui::BeginDisabled();
    } else if (i == current) {
      for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
        ImGui::PushStyleColor(c, kui_vec4(t.accent));
      ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.accent_text));
    } else {
      ImGui::PushStyleColor(ImGuiCol_Button, kui_vec4(t.control));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kui_vec4(t.control_hovered));
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, kui_vec4(t.accent));
      ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text));
    }
    bool pressed = ImGui::Button(types[i].name ? types[i].name : "", ImVec2(bw, 28));
    if (refusal) ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    if (pressed && !refusal) kui_controller_type_apply(m, p, i);
    // The tooltip belongs to the button just submitted, so no other item may come between the two.
    // The refusal goes along with the help text so that a disabled type can be explained.
    kui_item_tooltip(types[i].help, refusal);
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(0, 6));
}

void draw_plain_layout(LauncherModel* m, const LauncherTheme& t, int p, bool tabs) {
  if (tabs) ImGui::Dummy(ImVec2(0, t.spacing_y));
  float width = ImGui::GetContentRegionAvail().x;
  // Two columns need room for 300 pixels each plus the gap. With a spacing of 12 the split starts
  // at 612, where each card gets 300. The card is halved as soon as the port exists, even if the
  // chosen pak has no body, so changing the pak does not resize it.
  bool two_columns = has_pak_port(m, p) && width >= t.spacing_x + 600;
  float card = two_columns ? (width - t.spacing_x) / 2 : width;
  char section[24];
  snprintf(section, sizeof section, "player%d", p);
  if (kui_begin_child_bg("pc", ImVec2(card, 0), ImGuiChildFlags_AutoResizeY, 0)) {
    if (kui_begin_section(section, false, false, card)) {
      ImGui::PushID(p);
      section_title(m, p);
      const float cw = ImGui::GetContentRegionAvail().x;
      const LauncherTexture* picture = kui_player_device_image(m, p);
      bool project = m->host.rebuild_fn != nullptr;
      // The picture's 78 pixels are reserved even when no picture is loaded, so the controls below
      // stay in place. Only a host with a rebuild function and no picture drops the space.
      if (!(project && !(picture && kui_texture_present(*picture)))) {
        ImVec2 at = ImGui::GetCursorPos();
        if (picture && kui_texture_present(*picture)) kui_texture_draw_centered(*picture, 120, 78, cw);
        // The cursor is set from the saved position, not from where the picture left it, so a
        // picture of any proportion takes the same height. The Dummy then submits an item, which
        // ImGui needs before it counts a moved cursor in the content size.
        ImGui::SetCursorPos(ImVec2(at.x, at.y + 78));
        ImGui::Dummy(ImVec2(0, 6));
      }
      draw_type_buttons(m, t, p, cw);
      draw_source_combo(m, p, cw);
      int port = kui_mouse_port(m);
      // Ports are counted from 1 here while the names are indexed from 0, hence port - 1 for the
      // preview and i + 1 for the choice. Any other port value hides the combo, which also keeps
      // the index in range.
      if (p == 0 && (port == 1 || port == 2)) {
        ImGui::SetNextItemWidth(cw);
        const char* names[] = {"Mouse in port 1", "Mouse in port 2"};
        if (ImGui::BeginCombo("##mouse_port", names[port - 1])) {
          for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(names[i], port == i + 1)) kui_mouse_port_conflict(m, i + 1);
          ImGui::EndCombo();
        }
      }
      ImGui::Dummy(ImVec2(0, 4));
      float half = (cw - t.spacing_y) / 2;
      if (ImGui::Button("Configure", ImVec2(half, 32))) kui_select_player(m, p);
      ImGui::SameLine(0, t.spacing_y);
      const char* status = kui_player_connection_status(m, p, false);
      float tw = ImGui::CalcTextSize(status).x + 18;
      // Centred in its half, but never moved left over the button.
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (half - tw) / 2));
      draw_status(m, t, p, false);
      if (has_pak_port(m, p)) {
        ImGui::Dummy(ImVec2(0, 6));
        draw_pak_kind_combo(m, p, cw);
      }
      ImGui::PopID();
    }
    // ImGui wants EndChild after a child was begun whatever the begin call returned, so this one
    // closes the section outside its if, and the next closes the background child.
    ImGui::EndChild();
  }
  ImGui::EndChild();
  // The pak kind is read again after the combo above, so a pak picked this frame already shows its
  // block, beside the card in two columns and below it otherwise.
  const ControllerPakKind* kind = has_pak_port(m, p) ? kui_pak_kind_info(kui_pak_kind(m, p)) : nullptr;
  if (kind && kind->body) {
    if (two_columns)
      ImGui::SameLine(0, t.spacing_x);
    else
      ImGui::Dummy(ImVec2(0, t.spacing_x));
    draw_tpak_player(m, t, p, card);
  }
}

void draw_card_layout(LauncherModel* m, const LauncherTheme& t, int p) {
  char section[24];
  snprintf(section, sizeof section, "player%d", p);
  if (kui_begin_child_bg("pc_tab", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, 0)) {
    if (kui_begin_section(section, false, false, 0)) {
      ImGui::PushID(p);
      section_title(m, p);
      const float W = ImGui::GetContentRegionAvail().x;
      const bool wide = W >= 480;
      const LauncherTexture* picture = kui_player_device_image(m, p);
      float picture_bottom = 0, controls_x = 0, C = W;
      if (wide) {
        ImVec2 at = ImGui::GetCursorPos();
        if (picture && kui_texture_present(*picture)) kui_texture_draw_fit(*picture, 132, 86);
        picture_bottom = at.y + 86;
        // The picture's 132 pixels and an 18 pixel gap make the 150 taken off the width: a section
        // 480 wide leaves 330 for the controls.
        controls_x = at.x + 132 + 18;
        C = W - 150;
        ImGui::SetCursorPos(ImVec2(controls_x, at.y));
        // The group makes each new line start at controls_x; without it the second row would fall
        // back to the left edge under the picture. It must be ended in the wide case only, as
        // below.
        ImGui::BeginGroup();
      } else {
        ImVec2 at = ImGui::GetCursorPos();
        if (picture && kui_texture_present(*picture)) kui_texture_draw_centered(*picture, 120, 78, W);
        ImGui::SetCursorPos(ImVec2(at.x, at.y + 78));
        ImGui::Dummy(ImVec2(0, 6));
      }
      KuiControllerType types[12];
      int n = std::min(kui_controller_types(m, p, types, 12), 12);
      const float gap = t.spacing_y;
      float T = 0;
      if (n > 0) {
        float widest = 0;
        for (int i = 0; i < n; ++i) widest = std::max(widest, ImGui::CalcTextSize(types[i].name ? types[i].name : "").x);
        const ImGuiStyle& s = ImGui::GetStyle();
        // The width a combo needs to show its longest name uncut: the text, the arrow button,
        // which is as wide as a frame is high, and the padding on both sides.
        float N = widest + ImGui::GetFrameHeight() + 2 * s.FramePadding.x;
        // With the host's per-game list the type combo takes the needed width, at least 128 but
        // never over half. For C = 330 and a gap of 8 the half is 161, so a need of 100 gives 128,
        // 140 stays 140 and 200 is cut to 161.
        if (m->host.game_controller_rows)
          T = std::min((C - gap) / 2, std::max(128.0f, N));
        else if (wide)
          T = std::max(150.0f, std::min(N + 2 * s.WindowPadding.x, (C - gap) / 2));
        else
          T = 0.4f * (C - gap);
      }
      float input_w = n > 0 ? C - gap - T : C;
      // Only the wide layout caps the input combo; in the narrow one the two combos and their gap
      // fill the row.
      if (wide) input_w = std::min(input_w, 300.0f);
      float row_x = ImGui::GetCursorPosX();
      if (n > 0) {
        ImGui::TextColored(kui_vec4(t.text_muted), "Type");
        ImGui::SameLine();
        // Places the "Input" label above the left edge of its combo, which starts after the type
        // combo and the gap. row_x was taken before the first label moved the cursor.
        ImGui::SetCursorPosX(row_x + T + gap);
        ImGui::TextColored(kui_vec4(t.text_muted), "Input");
        draw_pad_type_combo(m, p, T);
        ImGui::SameLine(0, gap);
      } else {
        ImGui::TextColored(kui_vec4(t.text_muted), "Input");
      }
      draw_source_combo(m, p, input_w);
      ImGui::Dummy(ImVec2(0, 6));
      if (wide) {
        if (ImGui::Button("Configure", ImVec2(150, 32))) kui_select_player(m, p);
        ImGui::SameLine(0, 16);
      } else {
        float half = (C - gap) / 2;
        if (ImGui::Button("Configure", ImVec2(half, 32))) kui_select_player(m, p);
        ImGui::SameLine(0, gap);
        const char* status = kui_player_connection_status(m, p, true);
        float tw = ImGui::CalcTextSize(status).x + 18;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (half - tw) / 2));  // never over the button
      }
      draw_status(m, t, p, true);
      if (has_pak_port(m, p)) {
        ImGui::Dummy(ImVec2(0, 6));
        draw_pak_kind_combo(m, p, C);
      }
      if (wide) {
        ImGui::EndGroup();
        if (ImGui::GetCursorPosY() < picture_bottom) ImGui::SetCursorPosY(picture_bottom);
      }
      ImGui::PopID();
    }
    ImGui::EndChild();
  }
  ImGui::EndChild();
}

}  // namespace

// The gamepad rule of the status: on a card with the host's per-game type list,
// and on the platforms whose players own one listed pad each, a gamepad player
// without a bound pad reads "disconnected"; elsewhere a gamepad source is
// enough (the program takes whichever pad is plugged in).
namespace {
// Platform ids are compared without regard to case, and a model without a row or platform id
// matches none of the names.
bool pad_rule_applies(const LauncherModel* m, bool card_layout) {
  if (card_layout) return m->host.game_controller_rows != nullptr;
  const char* id = m->row && m->row->platform_id ? m->row->platform_id : "";
  for (const char* name : {"saturn", "sega saturn", "wii", "nintendowii", "gamecube", "gcn"})
    if (strcasecmp(id, name) == 0) return true;
  return false;
}
}  // namespace

// Order matters. A gamepad player without a pad is "disconnected" before the host's source is
// asked. A bound pad settles the answer for every player but the first, who goes on to the host's
// source if there is one: bound pad, host source available but not connected, gives "not
// assigned". An index out of range gives the same words instead of reading past the player arrays.
const char* kui_player_connection_status(LauncherModel* m, int p, bool card_layout) {
  if (!m || p < 0 || p >= KUI_PLAYERS) return "not assigned";
  int source = source_of(m, p);
  if (source == 2 && pad_rule_applies(m, card_layout)) {
    if (!pad_bound(m, p)) return "disconnected";
    if (p != 0) return "connected";
  }
  if (p == 0 && kui_host_input_source_available())
    return kui_host_input_source_connected() ? "connected" : "not assigned";
  return source != 0 ? "connected" : "not assigned";
}

// Key repeat is off, so holding a shoulder button moves one tab only. Both pressed in the same
// frame cancel out: 1 - 1 = 0.
int kui_player_tab_step() {
  if (ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
      ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
      ImGui::IsKeyDown(ImGuiKey_GamepadFaceLeft))
    return 0;
  return (ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false) ? 1 : 0) -
         (ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false) ? 1 : 0);
}

void draw_controller_page(LauncherModel* m, const LauncherTheme& t) {
  if (!m) return;
  if (!m->input.hide_player_tabs) {
    // Clamped because the labels, pointers and marks below are fixed arrays of kKuiMostTabs.
    int n = std::min(kui_player_tab_count(m), kKuiMostTabs);
    int p = kui_player_tab_player(m, 0);
    if (n > 0) {
      char labels[kKuiMostTabs][48];
      const char* label_ptrs[kKuiMostTabs];
      uint8_t active[kKuiMostTabs];
      for (int i = 0; i < n; ++i) {
        // A tab's position and its player number are different things; everything about the player
        // must go through this mapping.
        int player = kui_player_tab_player(m, i);
        snprintf(labels[i], sizeof labels[i], "%s %d", "Player", player + 1);
        label_ptrs[i] = labels[i];
        int source = source_of(m, player);
        // A player with a fixed controller counts as active whatever the source. With the host's
        // per-game list a gamepad source needs a bound pad as well; without the list any assigned
        // source will do.
        active[i] = kui_player_note(m, player) != nullptr ||
                    (source != 0 && (!m->host.game_controller_rows || source != 2 || pad_bound(m, player)));
      }
      int step = kui_player_tab_step();
      KuiRowColors style;
      kui_row_colors_from_theme(style, t);
      int selected = kui_selected_player_tab(m);
      int tab = kui_tab_bar("player_tabs", n, selected, label_ptrs, active, style, ImGui::GetContentRegionAvail().x,
                            4, step, nullptr, nullptr);
      if (tab != selected) kui_select_player_tab(m, tab);
      // The player is taken from the tab bar's answer, so a click or a shoulder press shows the
      // new player's panel in the same frame.
      p = kui_player_tab_player(m, tab);
    }
    if (p < 0 || p >= KUI_PLAYERS) p = 0;
    if (const KuiFixedController* fixed = kui_player_note(m, p)) {
      ImGui::Dummy(ImVec2(0, t.spacing_y));
      float width = ImGui::GetContentRegionAvail().x;
      // Uses the same condition and halving as draw_plain_layout, so the panel keeps its width
      // when switching between a fixed and an ordinary player.
      if (!kui_platform_has_cards(m) && has_pak_port(m, p) && width >= t.spacing_x + 600)
        width = (width - t.spacing_x) / 2;
      draw_fixed_controller(*fixed, t, width);
    } else if (kui_platform_has_cards(m)) {
      draw_card_layout(m, t, p);
    } else {
      draw_plain_layout(m, t, p, n > 0);
    }
  }
  // Outside the test above: the peripherals are drawn even when the host hides the player part.
  draw_peripherals(m, t);
}
