/*
 * Draws the controller configuration view for the selected player. When a host input source is
 * available, its section is the whole view; otherwise the source, pak, optional and binding
 * sections follow one another down the page. Widgets edit local copies or report clicks, and kui_
 * functions carry the changes into the model. What lasts between frames here is the three rename
 * dialogs and the end time of the N64 saved message, shared by whichever player is shown. A Rename
 * button just fills and flags a dialog; draw_rename, run later in the same frame, raises the
 * popup.
 */
#include "kestrel-ui/screens/controller_config.h"

#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/binding_tables.h"
#include "kestrel-ui/screens/controller_config_sections.h"
#include "kestrel-ui/screens/controller_paks.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/host_input_source.h"
#include "kestrel-ui/screens/player_devices.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The title doubles as the ImGui popup id and the field as the widget id, so changing either text
// changes an id. The name buffer holds 63 bytes and the terminator.
struct RenameDialog {
  const char* title;
  const char* prompt;
  const char* field;
  bool open;
  char name[64];
};

// draw_rename compares against the addresses of these three objects to choose the operation, so a
// further dialog needs its own branch there and its own call in draw_source_section.
RenameDialog g_snes_rename{"Rename Controller", "Display name for this controller:", "##snes_rename_pad", false, ""};
RenameDialog g_n64_rename{"Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", false, ""};
RenameDialog g_psx_rename{"Rename Gamepad", "Display name for this gamepad:", "##rename_pad", false, ""};
// A time on ImGui's clock, in seconds; the message shows while the clock is below it, so the
// initial 0 shows nothing.
double g_n64_saved_until = 0;

// A missing row or platform id counts as no match, so callers need no null test of their own. The
// comparison is exact, including case.
bool platform_is(const LauncherModel* m, const char* id) {
  return m->row && m->row->platform_id && strcmp(m->row->platform_id, id) == 0;
}

// Without a device id the profile buttons are greyed out and the PSX names are not filled in.
bool identity_bound(const LauncherModel* m, int p) {
  return !kui_fixed_text(kui_player_device_id(&m->input, p), 40).empty();
}

// The host hides the bindings (and everything below them) with the flag of
// its controller configuration page; this program's host never sets it.
bool bindings_hidden(const LauncherModel* m) { return m->host.controller_config_flag2 != 0; }

// Works on a copy of the pad's name, so typing leaves the model alone until the dialog is
// confirmed. The popup itself is not opened here, because its id depends on the ID scope that
// draw_rename sets up.
void open_rename(RenameDialog& d, const LauncherModel* m, int p) {
  kui_copy_str(d.name, sizeof d.name, kui_fixed_text(m->input.player_pad_name[p]).c_str());
  d.open = true;
}

// The rename dialogs; the operation runs on a confirmed non-empty name.
void draw_rename(RenameDialog& d, LauncherModel* m, int p) {
  if (!d.open) return;
  // The N64 and PSX dialogs have the same title; this scope gives their popups different ids. The
  // open test, OpenPopup and BeginPopupModal must all stay inside it to mean the same popup.
  ImGui::PushID(d.field);
  // The open flag leads and the popup follows. Whatever closes the popup must therefore clear
  // d.open too, or this test would open it again on the next frame.
  if (!ImGui::IsPopupOpen(d.title)) {
    ImGui::OpenPopup(d.title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  }
  // ImGui sets this to false when the title bar's close button is clicked; the flag is then
  // cleared below, as for Cancel.
  bool keep = true;
  if (ImGui::BeginPopupModal(d.title, &keep, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(d.prompt);
    ImGui::SetNextItemWidth(320);
    bool enter = ImGui::InputText(d.field, d.name, sizeof d.name, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
      d.open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!d.name[0]);
    bool ok = ImGui::Button("OK", ImVec2(120, 0));
    ImGui::EndDisabled();
    // Enter does not pass through the disabled OK button, so the empty name is tested again here;
    // with one, the dialog stays open.
    if ((ok || enter) && d.name[0]) {
      // The kui_ operations count players from 1 while the model's arrays count from 0: p = 0 is
      // passed as 1.
      if (&d == &g_snes_rename) kui_snes_controller_rename(&m->input, p + 1, d.name);
      if (&d == &g_n64_rename) kui_n64_gamepad_rename(&m->input, p + 1, d.name);
      if (&d == &g_psx_rename) kui_psx_gamepad_rename(&m->input, p + 1, d.name);
      d.open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  if (!keep) d.open = false;
  ImGui::PopID();
}

// The delete button stands at the right edge, or right after the previous
// button when the edge lies left of it, on every platform: at the edge
// regardless it would lie on top of the button before it in a narrow view.
void place_delete_button(float right_edge) {
  // 130 is the width of the delete button. With a right edge of 600 the button starts at 470,
  // unless the cursor after SameLine is already at 470 or beyond, say 500; then it stays at 500.
  float x = right_edge - 130;
  ImGui::SameLine();
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

// Continues the row of the input source combo, which is why the first button of either branch is
// preceded by SameLine. PSX gets no save button, just rename and delete.
void draw_profile_buttons(LauncherModel* m, const LauncherTheme& t, int p) {
  bool snes = platform_is(m, "snes"), n64 = platform_is(m, "n64"), psx = platform_is(m, "psx");
  if (!snes && !n64 && !psx) return;
  // The buttons need input source 2 and a known device id; otherwise they stay visible but
  // disabled, so the row keeps its layout.
  bool usable = kui_input_source(&m->input, p) == 2 && identity_bound(m, p);
  float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::BeginDisabled(!usable);
  if (snes || n64) {
    ImGui::SameLine();
    if (ImGui::Button("Save Profile")) {
      if (snes) kui_snes_controller_save(&m->input, p + 1);
      if (n64) {
        kui_n64_gamepad_register(&m->input, p + 1);
        // The message stays for 2.5 seconds after the click: saved at 10.0, it is gone from 12.5.
        g_n64_saved_until = ImGui::GetTime() + 2.5;
      }
    }
    if (usable && ImGui::IsItemHovered())
      ImGui::SetTooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
  }
  ImGui::SameLine();
  // The last choice can stand for PSX because the early return has ruled out the other platforms.
  if (ImGui::Button(snes ? "Rename" : "Rename Gamepad")) open_rename(snes ? g_snes_rename : n64 ? g_n64_rename : g_psx_rename, m, p);
  place_delete_button(right);
  const char* del = snes ? "Delete Profile" : "Delete Gamepad";
  if (ImGui::Button(del, ImVec2(130, 0))) {
    if (snes) kui_snes_controller_forget(&m->input, p + 1);
    if (n64) kui_n64_gamepad_forget(&m->input, p + 1);
    if (psx) kui_psx_gamepad_forget(&m->input, p + 1);
  }
  if (usable && ImGui::IsItemHovered()) {
    if (snes) ImGui::SetTooltip("Forget this controller's saved profile. The mapping in use is not changed.");
    if (n64) ImGui::SetTooltip("Forget this controller's saved mapping, name and deadzone.");
  }
  ImGui::EndDisabled();
  // Drawn after EndDisabled so that the message is not dimmed with the buttons.
  if (n64 && ImGui::GetTime() < g_n64_saved_until) ImGui::TextColored(kui_vec4(t.accent2), "Input Profile Saved!");
}

// Runs the name fill before the widgets, on each frame in which a bound PSX pad still has an empty
// name.
void draw_source_section(LauncherModel* m, const LauncherTheme& t, int p) {
  if (platform_is(m, "psx") && kui_input_source(&m->input, p) == 2 && identity_bound(m, p) &&
      !m->input.player_pad_name[p][0])
    kui_psx_gamepad_names_fill(&m->input);
  if (kui_begin_section("cfg_src", false, false, 0)) {
    char heading[48];
    snprintf(heading, sizeof heading, "%s %d", "CONTROLLER - PLAYER", p + 1);
    ImGui::TextColored(kui_vec4(t.accent2), "%s", heading);
    ImGui::Spacing();
    // With a Type row the labels share a column as wide as the longest of them, "Input source", so
    // the fields line up.
    bool type_row = kui_ps1_mouse_offered(m) || kui_guncon_offered(m);
    float X = ImGui::CalcTextSize("Input source").x + t.spacing_x;
    if (type_row) {
      kui_row_label("Type", t, X);
      draw_pad_type_combo(m, p, 200);
    }
    kui_row_label("Input source", t, type_row ? X : 0);
    ImGui::SetNextItemWidth(200);
    const char* source = p == 0 && kui_host_input_source_available() ? kui_host_input_source_label()
                                                                     : kui_input_source_name(m, p);
    if (ImGui::BeginCombo("##csrc", source)) {
      draw_player_device_choice(m, p);
      ImGui::EndCombo();
    }
    draw_profile_buttons(m, t, p);
    // Called outside draw_profile_buttons, so neither its early return nor its disabled block
    // affects an open dialog. A dialog that is not open returns at once.
    draw_rename(g_snes_rename, m, p);
    draw_rename(g_n64_rename, m, p);
    draw_rename(g_psx_rename, m, p);
    kui_row_label("Deadzone", t, type_row ? X : 0);
    int dz = m->settings.f.DeadzoneP[p];
    // A stored deadzone above 50 widens the scale: 60 gets a slider from 0 to 100, as it would not
    // fit on 0 to 50.
    int top = dz <= 50 ? 50 : 100;
    ImGui::SetNextItemWidth(240);
    if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp)) kui_set_deadzone(m, p, dz);
  }
  // EndChild stands outside the if because ImGui requires it whatever the child's begin call
  // returned; the other sections do the same.
  ImGui::EndChild();
}

// With a host input system, the one device that drives the game is the host's.
void draw_host_controller_section(LauncherModel* m, const LauncherTheme&) {
  if (kui_begin_section("host_controller", false, false, 0)) {
    ImGui::TextUnformatted("Gameplay controller");
    ImGui::SetNextItemWidth(320);
    if (ImGui::BeginCombo("##host_controller_source", kui_host_input_source_label())) {
      draw_host_input_source_choice(m);
      ImGui::EndCombo();
    }
    KuiHostInputSource r;
    kui_host_input_source_get(&r);
    // Both conditions are needed: a source of another kind can be unconnected without getting this
    // warning.
    if (r.kind == 4 && !kui_host_input_source_connected())
      ImGui::TextWrapped("Selected controller is disconnected. Another controller will not replace it.");
    ImGui::TextWrapped("Choose None, Keyboard, or a connected controller by name. Only the selected device controls "
                       "gameplay.");
    const char* note = kui_host_system ? kui_host_system->input_note : nullptr;
    if (note && *note) ImGui::TextWrapped("%s", note);
    if (platform_is(m, "psp")) {
      // Shapes added to the draw list take no room in the layout, so the Dummy below reserves 140
      // by 28 pixels for the triangle, circle, cross and square.
      ImVec2 o = ImGui::GetCursorScreenPos();
      ImDrawList* d = ImGui::GetWindowDrawList();
      d->AddTriangle(ImVec2(o.x + 10, o.y + 3), ImVec2(o.x + 1, o.y + 20), ImVec2(o.x + 19, o.y + 20),
                     IM_COL32(110, 230, 210, 255), 2);
      d->AddCircle(ImVec2(o.x + 48, o.y + 12), 9, IM_COL32(255, 150, 170, 255), 20, 2);
      d->AddLine(ImVec2(o.x + 77, o.y + 4), ImVec2(o.x + 93, o.y + 20), IM_COL32(140, 190, 255, 255), 2);
      d->AddLine(ImVec2(o.x + 93, o.y + 4), ImVec2(o.x + 77, o.y + 20), IM_COL32(140, 190, 255, 255), 2);
      d->AddRect(ImVec2(o.x + 113, o.y + 4), ImVec2(o.x + 129, o.y + 20), IM_COL32(220, 160, 235, 255), 0, 0, 2);
      ImGui::Dummy(ImVec2(140, 28));
    }
  }
  ImGui::EndChild();
}

void draw_pak_section(LauncherModel* m, const LauncherTheme& t, int p) {
  if (kui_begin_section("cfg_pak", false, false, 0)) {
    kui_section_title("CONTROLLER PAK");
    // Keeps the pak widgets of different players apart, since their labels do not contain the
    // player.
    ImGui::PushID(p);
    draw_pak_kind_combo(m, p, ImGui::GetContentRegionAvail().x);
    // Looked up after the combo has been drawn. A kind without a body, or with no entry at all,
    // leaves just the combo.
    const ControllerPakKind* kind = kui_pak_kind_info(kui_pak_kind(m, p));
    if (kind && kind->body) {
      ImGui::Dummy(ImVec2(0, 8));
      kind->body(m, t, p);
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
}

}  // namespace

void draw_controller_config_page(LauncherModel* m, const LauncherTheme& theme) { draw_controller_config(m, theme); }

void draw_controller_config(LauncherModel* m, const LauncherTheme& theme) {
  if (!m) return;
  if (kui_host_input_source_available()) {
    draw_host_controller_section(m, theme);
    return;
  }
  // Keeps a stray selection inside the per-player arrays that the sections index with p.
  int p = std::clamp(m->selected_player, 0, KUI_PLAYERS - 1);
  draw_source_section(m, theme, p);
  if (p < kui_pak_count(m)) draw_pak_section(m, theme, p);
  draw_config_mouse_section(m, theme);
  // Motion and camera belong to player 1; kui_motion_reading looks at player index 0 whatever
  // player is selected.
  if (p == 0) {
    draw_config_motion_section(m, theme);
    draw_config_camera_section(m, theme);
  }
  if (bindings_hidden(m)) return;
  // On such a PS2 row, source 2 ends the page here, which leaves out the light gun and shortcut
  // sections along with the bindings.
  if (platform_is(m, "ps2") && !kui_binding_traits(m->row).pad_bindings && kui_input_source(&m->input, p) == 2) return;
  draw_binding_section(m, theme);
  draw_config_zapper_section(m, theme);
  draw_config_shortcut_section(m, theme);
}
