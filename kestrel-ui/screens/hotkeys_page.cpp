/*
 * Draws the assist shortcut table and the hotkeys page. In both, a button click starts a capture,
 * and later frames read the listening state back from the model to change that button's text. One
 * predicate decides whether the table has a Controller column and whether the notice or the Select
 * hint follows it. The hotkeys page works from a bit mask of visible hotkeys; the duplicate search
 * uses the same mask, so a clash with a hidden hotkey is not marked.
 */
#include "kestrel-ui/screens/hotkeys_page.h"

#include "kestrel-ui/input/hotkeys.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {
const char* platform_id(const LauncherModel* m) { return m && m->row && m->row->platform_id ? m->row->platform_id : ""; }

const char* hotkey_label(const LauncherModel* m, int i) {
  const char* l = m->input.host_hotkey_labels[i];
  return l[0] ? l : "(unbound)";
}

const char* action_name(const LauncherModel* m, int i) {
  return m->host.shortcut_names && m->host.shortcut_names[i] ? m->host.shortcut_names[i] : "";
}
}  // namespace

bool kui_controller_shortcuts_usable(const LauncherModel* m) {
  // Only the psx platform is restricted. Without a model, a row or a platform id the answer is
  // true.
  if (!m || !m->row || strcmp(platform_id(m), "psx") != 0) return true;
  if (kui_input_source(&m->input, 0) != 2) return false;
  int assigned = m->input.player_gamepad_instance[0];
  const char* guid = kui_player_device_id(&m->input, 0);
  int count = 0;
  const KuiGamepadInfo* pads = kui_connected_gamepads(&count);
  // A pad matches by instance id or by guid. Instance id 0 and an empty guid are left out, so an
  // unassigned player matches nothing by accident. With 3 assigned, a pad of instance id 3 counts
  // even when its guid differs.
  for (int i = 0; i < count; ++i)
    if ((pads[i].instance_id != 0 && static_cast<int>(pads[i].instance_id) == assigned) || (guid[0] && !strcmp(pads[i].guid, guid)))
      return true;
  return false;
}

void kui_shortcut_help(const LauncherModel* m, const LauncherTheme& t) {
  for (int i = 0; i < m->shortcut_count && i < 16; ++i)
    if (kui_shortcut_needs_select(m, m->settings.f.ShortcutPads[i])) {
      // Returning after the first hit shows the hint once, however many shortcuts need Select.
      ImGui::TextColored(kui_vec4(t.text_muted), "%s",
                         "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                         "without Select.");
      return;
    }
}

void kui_controller_shortcuts_notice(const LauncherModel* m, const LauncherTheme& t) {
  ImGui::TextColored(kui_vec4(t.text_muted), "%s",
                     kui_input_source(&m->input, 0) == 2
                         ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                         : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
}

void kui_text_at_column(const char* text, const LauncherColor& colour, float column, float min_gap) {
  text = kui_nonnull_str(text);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(kui_vec4(colour), "%s", text);
  // The gap is what the text leaves of the column, but at least min_gap: for a column of 150, text
  // 100 wide gets a gap of 50, while text 145 wide with a min_gap of 8 gets 8 and pushes the next
  // widget to the right.
  ImGui::SameLine(0, std::max(column - ImGui::CalcTextSize(text).x, min_gap));
}

void draw_device_status_dot(bool connected, const LauncherColor& on, const LauncherColor& off) {
  ImVec2 p = ImGui::GetCursorScreenPos();
  float f = ImGui::GetFontSize();
  ImVec2 c(p.x + 5, p.y + f / 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (connected)
    dl->AddCircleFilled(c, 5, kui_color_u32(on));
  else
    dl->AddCircle(c, 5, kui_color_u32(off), 0, 1.5f);
  // Drawing into the draw list does not move the cursor, so this dummy reserves the circle's
  // place: 10 wide for a radius of 5.
  ImGui::Dummy(ImVec2(10, f));
  ImGui::SameLine(0, 8);
}

void draw_assist_controls(LauncherModel* m, const LauncherTheme& t, const char* table_id, int row_limit,
                          bool show_reset) {
  int n = std::min(m->shortcut_count, 16);
  if (n <= 0 || !m->host.shortcut_names) return;
  bool tools = m->ui.assist_tools_offered != 0;  // the actions are the assist tools' controls
  bool locked = m->assist_all_locked;
  ImGui::TextColored(kui_vec4(t.accent2), "%s",
                     tools ? "ASSIST CONTROLS" : locked ? "CONTROLLER SHORTCUTS" : "HOST SHORTCUTS");
  const char* help = m->host.action_help && *m->host.action_help ? m->host.action_help
                                                                  : "Press a controller button or chord.";
  ImGui::TextColored(kui_vec4(t.text_muted), "%s",
                     tools ? "Global controls; they only operate while Assist Tools is enabled." : help);
  bool pad_column = kui_controller_shortcuts_usable(m);
  // This count must agree with the columns set up below and the cells filled in each row: unlocked
  // with a usable pad gives 3, locked with one gives 2, locked without one gives 1.
  int columns = 1 + (locked ? 0 : 1) + (pad_column ? 1 : 0);
  if (ImGui::BeginTable(table_id, columns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
    if (!locked) ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
    if (pad_column) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
    ImGui::TableHeadersRow();
    // A limit of 0 or less, or one past the end, means all rows: with 12 shortcuts, limits 0 and
    // 20 both give 12, and 5 gives 5.
    int rows = row_limit <= 0 || row_limit >= n ? n : row_limit;
    for (int i = 0; i < rows; ++i) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(action_name(m, i));
      if (!locked) {
        ImGui::TableNextColumn();
        // A set bit i in the lock mask replaces that row's key button with a pointer to the
        // Hotkeys page, so no keyboard capture can start from here.
        if ((m->assist_lock_mask >> i) & 1) {
          ImGui::TextUnformatted("See Hotkeys");
        } else {
          bool listening = m->capture_active && m->capture_assist && !m->capture_pad && m->capture_target == i;
          // ImGui derives a button's identity from its label. The "key" and "pad" scopes keep the
          // two buttons of a row apart even when their labels are equal.
          ImGui::PushID("key");
          if (ImGui::Button(listening ? "[ press a key... ]" : kui_key_label(m->settings.f.ShortcutKeys[i]),
                            ImVec2(170, 0)))
            kui_begin_assist_capture(m, i, false);
          ImGui::PopID();
        }
      }
      if (pad_column) {
        ImGui::TableNextColumn();
        bool listening = m->capture_active && m->capture_assist && m->capture_pad && m->capture_target == i;
        char label[112];
        kui_shortcut_label(m, m->settings.f.ShortcutPads[i], label, sizeof label);
        ImGui::PushID("pad");
        if (ImGui::Button(listening ? "[ press a button... ]" : label, ImVec2(170, 0))) kui_begin_assist_capture(m, i, true);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (!pad_column)
    kui_controller_shortcuts_notice(m, t);
  else
    kui_shortcut_help(m, t);
  if (show_reset && ImGui::Button(tools ? "Reset Assist Controls" : "Reset Host Shortcuts")) {
    kui_reset_assist_bindings(m);
    // The restored keys are passed on to the input state as well, for all n shortcuts and not just
    // the rows drawn. When locked, there is no Keyboard column and this step is left out.
    if (!locked)
      for (int i = 0; i < n; ++i) kui_hotkey_set_key(&m->input, i, m->settings.f.ShortcutKeys[i]);
  }
  if (m->capture_active && m->capture_assist) ImGui::TextColored(kui_vec4(t.warn), "%s", "Listening... (Esc cancels, Backspace unbinds)");
}

uint32_t kui_visible_hotkeys(const LauncherModel* m) {
  // Without a row, 2047 shows hotkeys 0 to 10. The host flags below only add bits, and the final
  // mask keeps bits 0 to 20.
  uint32_t mask = m && m->row ? m->row->hotkey_mask : 2047;
  if (!m) return mask & 0x1FFFFFu;
  // The solar controls come with the host's solar sensor; "Open launcher" with
  // its in-game launcher; "Screenshot" with its OpenGL presenter, whose read-back
  // takes the picture.
  if (m->host.host_feature_flag) mask |= 7u << 11;
  if (m->host.in_game_launcher) mask |= 1u << 16;
  if (m->host.opengl_active) mask |= 1u << 20;
  return mask & 0x1FFFFFu;
}

int kui_hotkey_duplicate_of(const LauncherModel* m, int index) {
  uint32_t mask = kui_visible_hotkeys(m);
  const char* label = hotkey_label(m, index);
  // Unbound hotkeys share one label, so without this test they would all count as duplicates of
  // each other.
  if (!strcmp(label, "(unbound)")) return -1;
  // Labels are compared, not key codes. If hotkeys 2 and 7 are both labelled F5, 2 reports 7 and 7
  // reports 2, so the page marks both.
  for (int j = 0; j < KUI_HOST_HOTKEYS; ++j)
    if (j != index && (mask >> j & 1) && !strcmp(hotkey_label(m, j), label)) return j;
  return -1;
}

int draw_hotkeys_page(LauncherModel* m, const LauncherTheme& t) {
  if (kui_begin_section("hotkeys", false, false, ImGui::GetContentRegionAvail().x)) {
    kui_section_title("HOTKEYS");
    uint32_t mask = kui_visible_hotkeys(m);
    float label_w = 0;
    for (int i = 0; i < KUI_HOST_HOTKEYS; ++i)
      if (mask >> i & 1) label_w = std::max(label_w, ImGui::CalcTextSize(kui_hotkey_name(i)).x);
    // One column for each 280 pixels of width, from 1 to 3: 700 gives 2, and a width under 280
    // still gives 1.
    int columns = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / 280), 1, 3);
    if (ImGui::BeginTable("hk", columns)) {
      for (int i = 0; i < KUI_HOST_HOTKEYS; ++i) {
        if (!(mask >> i & 1)) continue;
        ImGui::TableNextColumn();
        ImGui::PushID(i);
        const char* name = kui_hotkey_name(i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kui_vec4(t.text_muted), "%s", name);
        // The buttons line up 16 pixels after the widest visible name, because a shorter name gets
        // a larger gap.
        ImGui::SameLine(0, label_w + 16 - ImGui::CalcTextSize(name).x);
        if (m->hotkey_capture_active && m->hotkey_capture_index == i) {
          ImGui::PushStyleColor(ImGuiCol_Button, kui_vec4(t.accent));
          if (ImGui::Button("[ press... ]", ImVec2(130, 0))) kui_begin_hotkey_capture(m, i);
          ImGui::PopStyleColor();
        } else {
          int dup = kui_hotkey_duplicate_of(m, i);
          if (dup >= 0) ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.warn));
          if (ImGui::Button(hotkey_label(m, i), ImVec2(130, 0))) kui_begin_hotkey_capture(m, i);
          // The push and the pop hang on the same test, so the colour stack stays balanced.
          // Popping before the tooltip keeps its text out of the warning colour.
          if (dup >= 0) {
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Also assigned to %s", kui_hotkey_name(dup));
          }
        }
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
  }
  // This runs even when the section reports that nothing is to be drawn, since ImGui wants an
  // EndChild for each child begun.
  ImGui::EndChild();
  return 0;
}
