/*
 * Draws the optional sections of the controller view and does the arithmetic for the gyro meter
 * and the fast-forward speed. A section function first tests whether its feature applies and draws
 * nothing if not, so the page can call it without checking. Settings are copied to locals for the
 * widgets and written back on a change, mostly through kui_ setters. For key and button bindings,
 * a click just starts a capture, and later frames read the model's capture fields to show the
 * prompt. The motion section turns a pad's sample into an output and then into a position on the
 * meter.
 */
#include "kestrel-ui/screens/controller_config_sections.h"

#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/binding_capture.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/hotkeys_page.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One line of the camera table: the action's name and a fixed text for its gamepad default. The
// pad text is for display; no binding is read from it.
struct CameraRow {
  const char* name;
  const char* pad;
};
// The position in this table is the action number used for camera_labels, camera_capture_index and
// kui_begin_camera_capture. Moving a row would put its name beside another action's key.
constexpr CameraRow kCameraRows[12] = {
    {"Look up", "Right stick up"},       {"Look down", "Right stick down"}, {"Look left", "Right stick left"},
    {"Look right", "Right stick right"}, {"Roll left", "-"},                {"Roll right", "-"},
    {"Zoom in", "-"},                    {"Zoom out", "-"},                 {"Sprites smaller", "-"},
    {"Sprites larger", "-"},             {"Reset view", "-"},               {"Toggle Voxel 3D", "-"},
};


void row(const char* label, const LauncherTheme& t) { kui_row_label(label, t, 0); }

// AssistValue, assist_min and assist_max are whole steps, s of them to 1x. With s = 100, a stored
// 250 appears as 2.5x and a range of 100 to 500 as 1.0x to 5.0x. The caller leaves this block out
// when the scale is 1.
void draw_fast_forward(LauncherModel* m, const LauncherTheme& t) {
  const int s = kui_fast_forward_scale(m), lo = m->assist_min, hi = m->assist_max;
  ImGui::SeparatorText("FAST FORWARD");
  float v = static_cast<float>(m->settings.f.AssistValue) / s;
  float vmin = static_cast<float>(lo) / s, vmax = static_cast<float>(hi) / s;
  ImGui::SetNextItemWidth(220);
  bool changed = ImGui::SliderFloat("##ff_slider", &v, vmin, vmax, "%.1fx");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
                      "original speed.");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120);
  // The |= calls InputFloat even when the slider has just changed; a short-circuiting || would
  // drop the field from the window for that frame. Both widgets edit the same v.
  changed |= ImGui::InputFloat("Speed", &v, 0.1f, 1.0f, "%.1f");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
  // A typed value that is not finite is dropped and the old speed stays. Others are clamped: with
  // s = 100 and a range of 100 to 500, typing 9 stores 500.
  if (changed && std::isfinite(v)) m->settings.f.AssistValue = kui_fast_forward_word(v, lo, hi, s);
  for (int j = 2; j <= 5; ++j) {
    char label[8];
    snprintf(label, sizeof label, "%dx", j);
    if (j > 2) ImGui::SameLine();
    if (ImGui::Button(label)) m->settings.f.AssistValue = j * s;  // presets may lie outside the host's range
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select this fast-forward speed preset.");
  }
  // Values other than 1 show as Hold, and the stored flag is left as it is until the user picks a
  // mode.
  int mode = m->settings.f.ControllerAuxFlag == 1 ? 1 : 0;
  const char* modes[] = {"Hold", "Toggle"};
  if (ImGui::Combo("Shortcut mode", &mode, modes, 2)) m->settings.f.ControllerAuxFlag = mode;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
  ImGui::TextWrapped("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward Toggle "
                     "always switches on/off independently.");
}

}  // namespace

// The sign is reversed and 1 rad/s at sensitivity 1 gives 128 units, so the limit is reached at 12
// rad/s. A sample of 2 at sensitivity 1.5 gives -384. NaN is caught before the clamp because
// std::clamp would pass it through.
float kui_gyro_output(float sample, float sensitivity) {
  float out = sample * -128.0f * sensitivity;
  if (std::isnan(out) || out == 0) return 0;  // no "nan" and no "-0" on the meter
  return std::clamp(out, -1536.0f, 1536.0f);  // an overflowing product stands at the edge
}

// Converts a speed to whole steps, the inverse of the division in draw_fast_forward. Minimum and
// maximum are in steps and must be in order, as std::clamp requires. A speed that is not finite
// yields the minimum, and a scale below 1 counts as 1, which also avoids dividing by zero.
int32_t kui_fast_forward_word(double speed, int32_t minimum, int32_t maximum, int32_t scale) {
  if (scale < 1) scale = 1;
  double lo = static_cast<double>(minimum) / scale, hi = static_cast<double>(maximum) / scale;
  if (!std::isfinite(speed)) return minimum;
  double v = std::clamp(speed, lo, hi);
  // Rounds because 1.3 held as a float is slightly below 1.3: times 100 it is about 129.999995,
  // which truncation would turn into 129 instead of 130.
  return static_cast<int32_t>(std::lround(v * scale));
}

// Gives one of three results: the default when no pad matches, a caption saying that the matched
// pad has no gyro, or the sample with the pad's name. Just the last sets found, which colours the
// meter's needle.
KuiMotionReading kui_motion_reading(const LauncherModel* m) {
  KuiMotionReading r{0, "No gyro controller detected", false};
  int count = 0;
  const KuiGamepadInfo* pads = kui_connected_gamepads(&count);
  if (!m || kui_input_source(&m->input, 0) != 2 || count == 0) return r;
  const int32_t bound = m->input.player_gamepad_instance[0];
  const std::string guid = kui_fixed_text(kui_player_device_id(&m->input, 0), 40);
  for (int i = 0; i < count; ++i) {
    const KuiGamepadInfo& pad = pads[i];
    const std::string pad_guid = kui_fixed_text(pad.guid);
    // Two empty ids are not a match; otherwise a player without a device id would be paired with a
    // pad that reports none.
    bool by_guid = !guid.empty() && !pad_guid.empty() && guid == pad_guid;
    // With a bound instance the pad may match by instance number or by id; without one, by id
    // alone. The first pad in the list that matches ends the search.
    bool match = bound > 0 ? (static_cast<int64_t>(pad.instance_id) == bound || by_guid) : by_guid;
    if (!match) continue;
    if (pad.gyro_valid) {
      r.sensor = std::isnan(pad.gyro) ? 0 : pad.gyro;  // a NaN sample reads as still, not "nan"
      // Static because the caption pointer outlives this call while the string from kui_fixed_text
      // does not. The next reading that finds a gyro overwrites it, so a caller that wants to keep
      // the text must copy it. Names are cut at 63 bytes.
      static char caption[64];
      snprintf(caption, sizeof caption, "%s", kui_fixed_text(pad.name).c_str());
      r.caption = caption;
      r.found = true;
    } else {
      r.caption = "Selected controller has no gyro sensor";
    }
    // A matched pad without a gyro also ends the search, so the meter does not move on to another
    // player's pad.
    return r;
  }
  return r;
}

// Appears when the host offers the mouse and the selected player's input source is 1.
void draw_config_mouse_section(LauncherModel* m, const LauncherTheme& t) {
  int p = std::clamp(m->selected_player, 0, KUI_PLAYERS - 1);
  if (!m->host.mouse_offered || kui_input_source(&m->input, p) != 1) return;
  if (kui_begin_section("cfg_mouse", false, false, 0)) {
    kui_section_title("MOUSE");
    row("Sensitivity", t);
    float sens = m->settings.f.MouseSensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) kui_set_mouse_sensitivity(m, sens);
    // The checkboxes change these copies, which are then discarded; the toggle functions act on
    // the model itself, so the new value is not passed on.
    bool ix = m->settings.f.MouseInvertX != 0, iy = m->settings.f.MouseInvertY != 0;
    if (ImGui::Checkbox("Invert X", &ix)) kui_toggle_mouse_invert_x(m);
    if (ImGui::Checkbox("Invert Y", &iy)) kui_toggle_mouse_invert_y(m);
    const char* buttons[3] = {"Left click", "Right click", "Middle click"};
    // With no row the count is 0, which makes every stored button count as none below, and m->row
    // is then not dereferenced.
    const int count = m->row ? m->row->button_count : 0;
    for (int i = 0; i < 3; ++i) {
      // The three combos share the label "##mbtn"; the pushed index is what tells them apart.
      ImGui::PushID(i);
      row(buttons[i], t);
      int bound = m->settings.f.MouseButtons[i];
      // With 8 buttons, 0 to 7 are shown by name, while -1 or 8 shows as None. Drawing does not
      // alter the stored number; a choice from the list does.
      bool none = bound < 0 || bound >= count;
      ImGui::SetNextItemWidth(200);
      if (ImGui::BeginCombo("##mbtn", none ? "None" : m->row->buttons[bound].name)) {
        if (ImGui::Selectable("None", none)) kui_set_mouse_button(m, i, -1);
        for (int c = 0; c < count; ++c)
          if (ImGui::Selectable(m->row->buttons[c].name ? m->row->buttons[c].name : "", !none && c == bound))
            kui_set_mouse_button(m, i, c);
        ImGui::EndCombo();
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

void draw_config_motion_section(LauncherModel* m, const LauncherTheme& t) {
  if (!m->host.gyro_offered) return;
  if (kui_begin_section("cfg_motion", false, false, 0)) {
    kui_section_title("MOTION");
    row("Gyro sensitivity", t);
    float sens = m->settings.f.GyroSensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) kui_set_gyro_sensitivity(m, sens);
    KuiMotionReading r = kui_motion_reading(m);
    // Takes the sensitivity from the settings again rather than from the slider's copy, so the
    // meter follows the value that is really stored.
    float output = kui_gyro_output(r.sensor, m->settings.f.GyroSensitivity);
    // The output is limited to 1536 either way, so this lies between -1 and 1.
    float fraction = output / 1536.0f;
    ImGui::Spacing();
    ImGui::TextUnformatted(r.caption);
    float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    ImVec2 p0 = ImGui::GetCursorScreenPos();
    // Reserves the meter's space in the layout, since the shapes below go straight to the draw
    // list. ImGui does not accept a zero-sized button, hence the minimum width of 1.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(w, 1.0f), 26));
    float x0 = p0.x, y0 = p0.y, x1 = x0 + w, y1 = y0 + 26;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), kui_color_u32(t.control), t.rounding);
    dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), kui_color_u32(t.border), t.rounding, 0, 1);
    float c = (x0 + x1) / 2;
    // Marks stand at the centre and at 0.2 and 0.4 of the width to either side. The full output
    // reaches half the width, so they mean 40% and 80% of it: in a 360 pixel meter, 72 and 144
    // pixels from the centre.
    for (int k = -2; k <= 2; ++k) {
      float x = c + k * 0.2f * w;
      dl->AddLine(ImVec2(x, y0 + 7), ImVec2(x, y1 - 7), kui_color_u32(k == 0 ? t.text_muted : t.border), k == 0 ? 2 : 1);
    }
    // Half the width stands for the full output: at 360 pixels, an output of 768 puts the needle
    // 90 pixels right of the centre. The bar joins centre and needle, with min and max ordering
    // its corners when the needle lies to the left.
    float v = c + w * fraction * 0.5f;
    if (fraction != 0) dl->AddRectFilled(ImVec2(std::min(v, c), y0 + 9), ImVec2(std::max(v, c), y1 - 9), kui_color_u32(t.accent), 3);
    dl->AddLine(ImVec2(v, y0 + 3), ImVec2(v, y1 - 3), kui_color_u32(r.found ? t.good : t.warn), 3);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, r.sensor);
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text_muted));
    ImGui::TextWrapped("A compatible controller motion sensor is used automatically. Mouse drag remains available as a "
                       "fallback.");
    ImGui::PopStyleColor();
  }
  ImGui::EndChild();
}

// Asks the mod provider on each frame and appears once a single feature is both enabled and marked
// as having camera controls. A provider lacking either callback counts as having no such feature.
void draw_config_camera_section(LauncherModel* m, const LauncherTheme& t) {
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  if (!p || !p->feature_count || !p->feature_get) return;
  int n = p->feature_count(p->user_data);
  bool found = false;
  for (int j = 0; j < n && !found; ++j) {
    // Cleared for each feature, so a field that the provider leaves unset reads as 0 and not as
    // the previous feature's value.
    KestrelLauncherCModFeature f{};
    if (p->feature_get(p->user_data, j, &f) && f.enabled && f.camera_controls) found = true;
  }
  if (!found) return;
  // Runs before the table, which reads camera_labels for its buttons.
  kui_nes_camera_labels_refresh(&m->input);
  if (kui_begin_section("cfg_camera", false, false, 0)) {
    kui_section_title("3D CAMERA");
    ImGui::TextColored(kui_vec4(t.text_muted), "%s",
                       "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                       "keyboard actions use the numpad.");
    ImGui::Spacing();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
      ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableHeadersRow();
      for (int a = 0; a < 12; ++a) {
        // Two actions can carry the same key text and so the same button label; the row number
        // keeps their ids distinct.
        ImGui::PushID(a);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(kCameraRows[a].name);
        ImGui::TableNextColumn();
        bool listening = m->camera_capture_active && m->camera_capture_index == a;
        std::string label = listening ? std::string("[ press a key... ]") : kui_fixed_text(m->input.camera_labels[a]);
        if (listening) ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.accent));
        if (ImGui::Button((label + "##cam").c_str(), ImVec2(-1, 0))) kui_begin_camera_capture(m, a);
        // Tests the local flag, not the model: the click above may have started a capture in
        // between, and a fresh test could then pop a colour that was never pushed.
        if (listening) ImGui::PopStyleColor();
        ImGui::TableNextColumn();
        ImGui::TextColored(kui_vec4(t.text_muted), "%s", kCameraRows[a].pad);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button("Reset Camera Bindings")) kui_nes_camera_keys_reset(&m->input);
    if (m->camera_capture_active)
      ImGui::TextColored(kui_vec4(t.warn), "Listening... (Esc cancels, Backspace unbinds)");
  }
  ImGui::EndChild();
}

void draw_config_zapper_section(LauncherModel* m, const LauncherTheme& t) {
  if (!m->host.zapper_offered) return;
  if (kui_begin_section("cfg_zapper", false, false, 0)) {
    ImGui::TextColored(kui_vec4(t.accent), "ZAPPER (LIGHT GUN)");
    ImGui::Spacing();
    ImGui::TextColored(kui_vec4(t.text_muted), "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0, 4));
    // Element 0 is the mouse aiming and element 1 the crosshair. As with the mouse inversion, the
    // locals just feed the checkboxes and the toggle functions change the model.
    bool mouse = m->input.light_gun[0] != 0, cross = m->input.light_gun[1] != 0;
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) kui_toggle_zapper_mouse(m);
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &cross)) kui_toggle_zapper_crosshair(m);
  }
  ImGui::EndChild();
}

// Draws nothing without a names array or with a count of 0 or less, and lists at most 16
// shortcuts. There are two forms: the shared assist table when shortcuts_from_pad or a lock is
// set, and otherwise the table built here.
void draw_config_shortcut_section(LauncherModel* m, const LauncherTheme& t) {
  const int n = std::min(m->shortcut_count, 16);
  if (n <= 0 || !m->host.shortcut_names) return;
  if (kui_begin_section("cfg_assist_binds", false, false, 0)) {
    if (m->host.shortcuts_from_pad || m->assist_all_locked || m->assist_lock_mask) {
      // The shared table, drawn here as on the assist tools page: all rows,
      // its own reset button, and a controller column that follows whether
      // player 1 can use controller shortcuts, as everywhere it is drawn.
      draw_assist_controls(m, t, "controller_shortcuts", 0, true);
    } else {
      const bool assist = m->ui.assist_tools_offered != 0;
      ImGui::TextColored(kui_vec4(t.accent2), "%s", assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
      ImGui::SameLine();
      ImGui::TextColored(kui_vec4(t.text_muted), "%s",
                         assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
      // A scale of 1 leaves out the fast-forward block. Since an unusable host value also becomes
      // 1, it hides the block as well.
      if (kui_fast_forward_scale(m) > 1) draw_fast_forward(m, t);
      // Read once and kept for the frame, because the number of columns, their setup and the cells
      // in each row have to agree.
      const bool pads = kui_controller_shortcuts_usable(m);
      if (ImGui::BeginTable("controller_assist_binds", pads ? 3 : 2,
                            ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pads) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int j = 0; j < n; ++j) {
          ImGui::PushID(j);
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          ImGui::AlignTextToFramePadding();
          ImGui::TextUnformatted(m->host.shortcut_names[j] ? m->host.shortcut_names[j] : "");
          ImGui::TableNextColumn();
          ImGui::PushID("key");
          // The key and pad cells of a row share the target j; capture_pad decides which of the
          // two shows the prompt. capture_assist keeps captures started for other bindings from
          // lighting up this table.
          bool key_listen = m->capture_active && m->capture_assist && !m->capture_pad && m->capture_target == j;
          std::string key = key_listen ? "[ key... ]" : kui_fixed_text(kui_key_label(m->settings.f.ShortcutKeys[j]), 64);
          if (ImGui::Button((key + "##k").c_str(), ImVec2(-1, 0))) kui_begin_assist_capture(m, j, false);
          ImGui::PopID();
          if (pads) {
            ImGui::TableNextColumn();
            ImGui::PushID("pad");
            bool pad_listen = m->capture_active && m->capture_assist && m->capture_pad && m->capture_target == j;
            char label[112];
            kui_shortcut_label(m, m->settings.f.ShortcutPads[j], label, sizeof label);
            std::string text = pad_listen ? std::string("[ button... ]") : kui_fixed_text(label);
            if (ImGui::Button((text + "##p").c_str(), ImVec2(-1, 0))) kui_begin_assist_capture(m, j, true);
            ImGui::PopID();
          }
          ImGui::PopID();
        }
        ImGui::EndTable();
      }
      if (!pads)
        kui_controller_shortcuts_notice(m, t);
      else
        kui_shortcut_help(m, t);
      if (m->capture_active && m->capture_assist)
        ImGui::TextColored(kui_vec4(t.warn), "Listening... (Esc cancels, Backspace unbinds)");
    }
  }
  ImGui::EndChild();
}

// The steps per 1x come from controller_config_limit. A null model, or a value such as 0 or 1001,
// gives 1, so callers can divide by the result without a test.
int kui_fast_forward_scale(const LauncherModel* m) {
  int s = m ? m->host.controller_config_limit : 1;
  return s >= 1 && s <= 1000 ? s : 1;
}
