/*
 * Draws a check box for each visible mod feature that the host marks for quick toggling, and
 * collects the option groups of a runtime settings feature. The rows are read from the host's mod
 * provider on every draw, so no state is kept here, and a toggle goes out through
 * kui_mod_feature_set_enabled. Both functions stop early when the model, the provider or a
 * callback they need is missing.
 */
#include "kestrel-ui/screens/quick_mods.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/screens/mod_features.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {
const char* const kNeverQuick[] = {"psx.enhancement.crt-filter",      "psx.enhancement.image-filtering",
                                   "psx.enhancement.internal-resolution", "psx.enhancement.pgxp",
                                   "psx.enhancement.enhanced-audio",  "psx.feature.rewind",
                                   "psx.runtime.settings"};
}

void draw_quick_mods(LauncherModel* m) {
  kui_section_title("Quick Mods");
  const KestrelLauncherCModProvider* p = m ? m->host.mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  std::vector<KuiFeatureRow> rows;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; ++i) {
    KuiFeatureRow r{};
    r.index = i;
    if (!p->feature_get(p->user_data, i, &r.feature) || !r.feature.quick_toggle) continue;
    // Package ids are compared whole, so a listed package stays out even when its feature sets
    // quick_toggle.
    bool never = std::any_of(std::begin(kNeverQuick), std::end(kNeverQuick),
                             [&](const char* id) { return !strcmp(id, r.feature.package_id); });
    if (never || !kui_mod_feature_visible(p, &r.feature)) continue;
    rows.push_back(r);
  }
  // The stable sort leaves rows that compare equal in the provider's order.
  std::stable_sort(rows.begin(), rows.end(), kui_mod_feature_row_before);
  ImGui::BeginDisabled(!kui_game_image_settled(m));
  ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0));
  for (const KuiFeatureRow& r : rows) {
    const KestrelLauncherCModFeature& f = r.feature;
    // The check boxes share the label "##enabled"; the package id and feature id on the ID stack
    // are what keep them apart for ImGui.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    bool changed = ImGui::Checkbox("##enabled", &on);
    bool hovered = ImGui::IsItemHovered();
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(f.name);
    ImGui::PopTextWrapPos();
    bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    hovered = hovered || ImGui::IsItemHovered();
    // A click on the name flips the state read from the provider, while a click on the box passes
    // on the value ImGui has already flipped.
    if (clicked)
      kui_mod_feature_set_enabled(m, f, f.enabled == 0);
    else if (changed)
      kui_mod_feature_set_enabled(m, f, on);
    if (hovered) {
      if (f.needs_attention)
        ImGui::SetTooltip("%s", f.status);
      else if (m->mods_status[0])
        ImGui::SetTooltip("%s", m->mods_status);
    }
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::EndDisabled();
}

std::vector<std::string> kui_runtime_settings_list(LauncherModel* m, const char* feature_id) {
  std::vector<std::string> groups;
  const KestrelLauncherCModProvider* p = m ? m->host.mod_provider : nullptr;
  if (!p || !p->feature_option_get) return groups;
  KestrelLauncherCModFeature f{};
  if (!kui_mod_feature_find(m, "psx.runtime.settings", feature_id, &f)) return groups;
  for (int i = 0; i < f.option_count; ++i) {
    KestrelLauncherCModOption o{};
    if (!p->feature_option_get(p->user_data, f.package_id, f.id, i, &o)) continue;
    if (!kui_option_has_own_group(f, o)) continue;
    // Repeated groups are dropped and first-seen order is kept: options in groups B, A, B give B,
    // A.
    if (std::find(groups.begin(), groups.end(), o.group) == groups.end()) groups.push_back(o.group);
  }
  return groups;
}
