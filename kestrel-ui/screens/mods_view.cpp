/*
 * Draws the whole mods view from top to bottom: the ROM patch box if the host offers one, then the
 * presets, the packages that failed to load, and one of the two pages. draw_mods_view returns
 * before the preset and failure sections when there is no provider, so those helpers use the
 * provider pointer without testing it. mods_page holds the chosen page, 0 for features and 1 for
 * packages, and is overwritten when only one of them can be shown.
 */
#include "kestrel-ui/screens/mods_view.h"

#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/mod_features_page.h"
#include "kestrel-ui/screens/mod_packages_page.h"
#include "kestrel-ui/screens/mod_records_text.h"
#include "kestrel-ui/screens/pick_completions.h"
#include "kestrel-ui/screens/picture_presets.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

namespace {

void draw_rom_patch(LauncherModel* m, const LauncherTheme& t) {
  if (ImGui::BeginChild("##rom_patch", ImVec2(0, 170), ImGuiChildFlags_Borders)) {
    kui_section_title("ROM PATCH");
    // A local copy for the checkbox; the click calls kui_toggle_rom_patch, which does not get the
    // new value.
    bool on = m->settings.f.RomPatchEnabled != 0;
    if (ImGui::Checkbox("Enable ROM patch", &on)) kui_toggle_rom_patch(m);
    // A copy taken before the buttons, so after Clear the rest of this frame still shows the old
    // path and BeginDisabled keeps its condition.
    const std::string path = kui_fixed_text(m->settings.f.RomPatchPath);
    ImGui::SameLine();
    // Right-aligns the two buttons: 95 and 70 wide with a gap of 8 make 173, so a content edge at
    // 800 puts Browse at 627. The next line moves the cursor only to the right, so in a narrow
    // window the buttons do not slide over the checkbox.
    float x = ImGui::GetWindowContentRegionMax().x - 95 - 70 - 8;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    if (ImGui::Button("Browse...", ImVec2(95, 28)))
      kui_pick_open_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                         kui_rom_patch_completion(m));
    ImGui::SameLine(0, 8);
    ImGui::BeginDisabled(path.empty());
    if (ImGui::Button("Clear", ImVec2(70, 28))) kui_clear_rom_patch(m);
    ImGui::EndDisabled();
    char buf[512];
    // The text is fitted to the width left in the pane; the tooltip below gives the full path.
    kui_ellipsize_left(path.empty() ? "No patch selected" : path.c_str(), buf, sizeof buf,
                       ImGui::GetContentRegionAvail().x);
    ImGui::TextColored(kui_vec4(t.text_muted), "%s", buf);
    if (!path.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path.c_str());
    const char* note = m->host.rom_patch_text;
    if (note && *note) ImGui::TextWrapped("%s", note);
    const std::string message = kui_fixed_text(m->rom_patch_message);
    if (!message.empty()) ImGui::TextColored(kui_vec4(t.accent), "%s", message.c_str());
  }
  ImGui::EndChild();
}

void draw_presets(LauncherModel* m, const LauncherTheme& t) {
  int n = kui_mod_preset_count(m);
  // Also covers a count that is negative, and leaves out the "Individual options" note along with
  // the combo.
  if (n <= 0) return;
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  // No current id (null) matches no preset; an empty id matches a preset whose id is empty.
  const char* current = p->preset_current ? p->preset_current(p->user_data, &m->settings) : nullptr;
  const std::string current_id = current ? kui_fixed_text(current, 64) : std::string();
  // Testing current first keeps a null id, stored above as an empty string, from matching a preset
  // whose id is empty.
  auto is_current = [&](const KestrelLauncherCModPreset& preset) { return current && current_id == preset.id; };
  // Stays "Custom" when no preset matches the current settings. If several share the current id,
  // the last one gives the name.
  std::string name = "Custom";
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCModPreset preset;
    if (kui_mod_preset_get(m, i, &preset) && is_current(preset)) name = preset.name;
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Preset");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(280);
  if (ImGui::BeginCombo("##mod_preset", name.c_str())) {
    for (int i = 0; i < n; ++i) {
      KestrelLauncherCModPreset preset;
      if (!kui_mod_preset_get(m, i, &preset)) continue;
      ImGui::PushID(i);
      // The index pushed above keeps presets with equal names apart. The current id was read
      // before the combo, so the highlight follows a click on the next frame.
      if (ImGui::Selectable(preset.name, is_current(preset))) kui_apply_mod_preset(m, preset.id);
      if (preset.description[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", preset.description);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::TextColored(kui_vec4(t.text_muted), "Individual options remain editable.");
  ImGui::Spacing();
}

void draw_failed_packages(LauncherModel* m, const LauncherTheme& t) {
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  // Both operations are optional, and a provider lacking either shows no failure section.
  if (!p->load_failure_count || !p->load_failure_get) return;
  int n = p->load_failure_count(p->user_data);
  if (n <= 0) return;
  char title[96];
  // The count picks the wording: 1 gives "1 mod package could not be loaded", 3 gives "3 mod
  // packages could not be loaded".
  snprintf(title, sizeof title, n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded",
           n);
  // The title is also the header's ImGui id, so when the count changes ImGui sees a new header,
  // open by default.
  if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextColored(kui_vec4(t.text_muted), "%s",
                       "These are not installed. Fix the manifest and restart, or run: duruva validate <path>");
    for (int i = 0; i < n; ++i) {
      KestrelLauncherCModIssue issue{};
      // A failure whose record cannot be read is left out, so fewer entries than the title's count
      // may appear.
      if (!p->load_failure_get(p->user_data, i, &issue)) continue;
      kui_terminate_record(issue);
      ImGui::PushID(i);
      ImGui::TextColored(kui_vec4(t.warn), "%s", issue.subject);
      if (issue.message[0]) ImGui::TextWrapped("%s", issue.message);
      ImGui::PopID();
    }
  }
  ImGui::Separator();
}

}  // namespace

void draw_mods_view(LauncherModel* m, const LauncherTheme& t) {
  if (!m) return;
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  // The ROM patch does not depend on the provider, so its box is drawn even when there is none and
  // the view ends after it.
  if (m->host.rom_patch_offered) {
    draw_rom_patch(m, t);
    if (!p) return;
    ImGui::Dummy(ImVec2(0, 8));
  }
  if (!p) return;
  draw_presets(m, t);
  draw_failed_packages(m, t);
  // Without the full set of feature operations the features page cannot work, so the packages page
  // is shown with no page buttons. That page makes the same test and then offers enabling and
  // options itself.
  if (!p->feature_count || !p->feature_get || !p->feature_enable) {
    m->ui.mods_page = 1;
    draw_mod_packages(m, t);
    return;
  }
  // On this platform only the features page is offered. The stored page is set as well, so it
  // agrees with what is drawn.
  if (kui_platform_is_ps2(m)) {
    m->ui.mods_page = 0;
    draw_mod_features(m, t);
    return;
  }
  if (ImGui::RadioButton("Features", m->ui.mods_page == 0)) m->ui.mods_page = 0;
  ImGui::SameLine();
  if (ImGui::RadioButton("Installed packages", m->ui.mods_page == 1)) m->ui.mods_page = 1;
  ImGui::Spacing();
  // Any value other than 1 draws the features page.
  if (m->ui.mods_page == 1)
    draw_mod_packages(m, t);
  else
    draw_mod_features(m, t);
}
