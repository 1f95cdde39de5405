/*
 * Draws the installed packages page as two child panes, a searchable list on the left and the
 * chosen package's details on the right. Package records are fetched from the host's mod provider
 * again on each draw, so between frames the model's ui holds just the selected index and the
 * search text. Enabling, choosing a version, removing and setting an option go straight to
 * provider callbacks, and a failed call puts the provider's error text in mods_status, which the
 * top row shows. When the provider has the feature operations, the Enabled box and the package
 * options are left out here.
 */
#include "kestrel-ui/screens/mod_packages_page.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/mod_option_rows.h"
#include "kestrel-ui/screens/mod_records_text.h"
#include "kestrel-ui/screens/mod_search.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/picture_presets.h"
#include "kestrel-ui/screens/settings_rows.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Ids are compared whole, so a longer id that merely starts with one of these is still listed.
constexpr const char* kSettingsPackages[] = {
    "psx.enhancement.crt-filter",      "psx.enhancement.image-filtering", "psx.enhancement.internal-resolution",
    "psx.enhancement.pgxp",            "psx.enhancement.enhanced-audio",  "psx.feature.rewind",
    "psx.runtime.settings",
};
// This text is also the popup's ImGui id, so OpenPopup and BeginPopupModal must both be given it,
// at the same id level.
constexpr const char* kRemoveTitle = "Remove mod package?";

const KestrelLauncherCModProvider* provider(const LauncherModel* m) { return m ? m->host.mod_provider : nullptr; }

void status(LauncherModel* m, const char* text) { kui_copy_str(m->mods_status, sizeof m->mods_status, text); }

// On this page the BIOS is checked again (kui_verify_bios_when_required) after
// the changes that switch what runs with the game
// (the Enabled box, the package's options); picking a version, removing or
// installing a package leave the check as it was.

bool fetch(const KestrelLauncherCModProvider* p, int i, KestrelLauncherCModPackage* out) {
  *out = KestrelLauncherCModPackage{};
  // package_get is called without a null test because draw_mod_packages returns early when it is
  // missing. After a false result the record must not be read.
  if (!p->package_get(p->user_data, i, out)) return false;
  kui_terminate_record(*out);
  return true;
}

// Needs a record that fetch has filled and terminated. Callers write !fetch(...) || !listed(...),
// so a failed fetch never gets this far.
bool listed(const KestrelLauncherCModProvider* p, const KestrelLauncherCModPackage& pkg) {
  return !kui_mod_settings_package(pkg.id) && kui_mod_feature_available(p, pkg.id);
}

void muted(const LauncherTheme& t, const char* text) { ImGui::TextColored(kui_vec4(t.text_muted), "%s", text); }

// A package-level option row: the feature row's rules with the package's own
// choice and apply operations.
void draw_package_option(LauncherModel* m, const KestrelLauncherCModProvider* p, const char* package_id,
                         const KestrelLauncherCModOption& o) {
  // The option key scopes the widget ids, so two options with the same label do not share ImGui
  // state.
  ImGui::PushID(o.key);
  char buf[128];
  // The edit starts from the current value and stays in buf, which holds 127 characters and the
  // terminator. The provider sees it only when a widget reports a change.
  snprintf(buf, sizeof buf, "%s", o.value);
  bool changed = false;
  switch (o.type) {
    case 0: {
      // Only the exact text "true" ticks the box; "1" or "True" shows it cleared. Clicking writes
      // back "true" or "false".
      bool on = strcmp(o.value, "true") == 0;
      if (ImGui::Checkbox(o.label, &on)) {
        snprintf(buf, sizeof buf, "%s", on ? "true" : "false");
        changed = true;
      }
      break;
    }
    case 1: {
      kui_option_label(o.label);
      std::vector<KestrelLauncherCModChoice> choices;
      // A missing choice operation or a negative count gives an empty list. The first choice that
      // cannot be read ends the loop, so the ones before it are still offered.
      for (int k = 0; p->package_choice_get && k < std::max(0, o.choice_count); ++k) {
        KestrelLauncherCModChoice c{};
        if (!p->package_choice_get(p->user_data, package_id, o.key, k, &c)) break;
        kui_terminate_record(c);
        choices.push_back(c);
      }
      changed = draw_mod_choice_combo(choices, o, buf, sizeof buf);
      break;
    }
    case 4: changed = draw_key_binding_field(o, buf, sizeof buf); break;
    case 3: changed = draw_mod_text_option(m, package_id, "", o, buf, sizeof buf); break;
    // Types without a case of their own are edited as numbers.
    default: changed = draw_option_number_field(o, buf, sizeof buf, false);
  }
  // Tests the last item the switch drew, so nothing may be drawn between the switch and this line.
  if (ImGui::IsItemHovered()) kui_option_tooltip(o);
  if (changed) {
    // A missing set_option is reported like a refused value. The BIOS check that follows runs in
    // both cases.
    if (!p->set_option || !p->set_option(p->user_data, package_id, o.key, buf)) kui_mod_error_set(m);
    kui_verify_bios_when_required(m);
  }
  ImGui::PopID();
}

void draw_detail(LauncherModel* m, const LauncherTheme& t, const KestrelLauncherCModProvider* p, bool by_feature) {
  // A reference into the model, so the change made after a removal carries over to the next frame.
  int& selected = m->ui.mod_selected_package;
  KestrelLauncherCModPackage pkg;
  // The stored index can be out of date, for example after the package count shrinks, so the
  // record is fetched and tested again before use.
  if (!fetch(p, selected, &pkg) || !listed(p, pkg)) {
    muted(t, "Install or select a package to configure it.");
    return;
  }
  ImGui::TextColored(kui_vec4(t.accent2), "%s", pkg.display_name);
  ImGui::SameLine();
  muted(t, pkg.version);
  // The provider's link count is held within 0 to 8 before draw_mod_byline uses it as a loop
  // bound: 12 becomes 8 and -1 becomes 0.
  if (pkg.author[0]) draw_mod_byline(pkg.author, pkg.author_links, std::clamp(pkg.author_link_count, 0, 8), t);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  if (pkg.source_url[0]) {
    muted(t, "Source: ");
    ImGui::SameLine(0, 0);
    const char* label = pkg.source_name[0] ? pkg.source_name : "Project page";
    // A source address that kui_url_safe_to_open refuses still shows its label, but as text that
    // cannot be clicked.
    if (kui_url_safe_to_open(pkg.source_url)) {
      if (ImGui::TextLink(label)) kui_open_url(pkg.source_url);
    } else {
      ImGui::TextUnformatted(label);
    }
  }
  if (pkg.licence[0]) ImGui::TextColored(kui_vec4(t.text_muted), "License: %s", pkg.licence);
  ImGui::Dummy(ImVec2(0, 4));
  if (!by_feature) {
    // A copy of the provider's state. If enable fails, the next frame fetches the record again and
    // the box shows what the provider reports.
    bool on = pkg.enabled != 0;
    if (ImGui::Checkbox("Enabled", &on)) {
      if (!p->enable || !p->enable(p->user_data, pkg.id, on ? 1 : 0)) kui_mod_error_set(m);
      kui_verify_bios_when_required(m);
    }
  }
  // With a single installed version there is nothing to switch to, so the combo appears from two
  // versions up.
  if (p->version_count && p->version_get && p->select && p->version_count(p->user_data, pkg.id) > 1) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
      int n = p->version_count(p->user_data, pkg.id);
      for (int i = 0; i < n; ++i) {
        KestrelLauncherCModVersion v{};
        // An unreadable version is skipped and the rest are still offered, unlike the choice list
        // above, which stops.
        if (!p->version_get(p->user_data, pkg.id, i, &v)) continue;
        kui_terminate_record(v);
        ImGui::PushID(i);
        // The right side of && runs only on the frame of the click, so select is not called just
        // by drawing the list.
        if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user_data, pkg.id, v.version))
          kui_mod_error_set(m);
        if (v.selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
  }
  if (pkg.removable) {
    ImGui::SameLine();
    if (ImGui::Button("Remove")) ImGui::OpenPopup(kRemoveTitle);
    // Asked for on every frame while the package is removable; ImGui returns true only while the
    // popup is open. EndPopup belongs inside this branch.
    if (ImGui::BeginPopupModal(kRemoveTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::Text("Remove %s %s from this installation?", pkg.display_name, pkg.version);
      if (ImGui::Button("Cancel", ImVec2(110, 0))) ImGui::CloseCurrentPopup();
      ImGui::SameLine();
      if (ImGui::Button("Remove", ImVec2(110, 0))) {
        // Both the id and the version are passed, so the request names the version shown in the
        // question.
        if (p->remove && p->remove(p->user_data, pkg.id, pkg.version)) {
          // The indices behind a removed entry may shift, so the selection steps back by one, from
          // 3 to 2 for instance, and stays at 0 rather than going negative.
          if (selected > 0) --selected;
        } else {
          kui_mod_error_set(m);
        }
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  ImGui::Separator();
  // With feature operations present the pane ends here, without package options.
  if (by_feature || !p->package_option_get) return;
  std::string section;
  bool first = true;
  for (int j = 0; j < pkg.option_count; ++j) {
    KestrelLauncherCModOption o{};
    if (!p->package_option_get(p->user_data, pkg.id, j, &o)) continue;
    kui_terminate_record(o);
    // Reuses the package search for one option by putting its label, description and group into a
    // copy of the package. The package's id and author stay in the copy, so a query that matches
    // either keeps all the options, while a query like "video" also finds options whose group is
    // "Video".
    if (m->ui.mod_search[0]) {
      KestrelLauncherCModPackage probe = pkg;
      snprintf(probe.display_name, sizeof probe.display_name, "%s", o.label);
      snprintf(probe.description, sizeof probe.description, "%s %s", o.description, o.group);
      if (!kui_mod_search_match(m->ui.mod_search, probe)) continue;
    }
    // A heading is drawn when the group differs from that of the last option shown, so groups A,
    // A, B, A give three headings. The first flag is needed because section starts empty and would
    // otherwise equal an empty group, losing the "General" heading.
    if (first || section != o.group) {
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::TextColored(kui_vec4(t.accent), "%s", o.group[0] ? o.group : "General");
      ImGui::Separator();
      section = o.group;
      first = false;
    }
    draw_package_option(m, p, pkg.id, o);
  }
}

}  // namespace

bool kui_mod_settings_package(const char* package_id) {
  // A null id counts as an ordinary package.
  if (!package_id) return false;
  for (const char* id : kSettingsPackages)
    if (strcmp(id, package_id) == 0) return true;
  return false;
}

void draw_mod_install_button(LauncherModel* m, const KestrelLauncherCModProvider* p) {
  // A null or empty extension or label falls back to the default. The extension includes its dot,
  // so ".duruva" gives the button "Install .duruva" and the filter "*.duruva".
  const char* ext = p->package_extension && *p->package_extension ? p->package_extension : ".duruva";
  const char* label = p->package_label && *p->package_label ? p->package_label : "DiscForge mod package (.duruva)";
  if (ImGui::Button((std::string("Install ") + ext).c_str()))
    kui_pick_open_file(m, "Install Mod Package", {std::string("*") + ext}, label, kui_mod_install_completion(m));
}

void draw_mod_packages(LauncherModel* m, const LauncherTheme& t) {
  const KestrelLauncherCModProvider* p = provider(m);
  // Nothing is drawn while a job is busy, so no provider call is made from this page during that
  // time.
  if (!m || m->job_busy || !p || !p->package_count || !p->package_get) return;
  // The same three operations decide in draw_mods_view whether the features page exists. Without
  // them this page is the only one, so it takes over enabling and options.
  const bool by_feature = p->feature_count && p->feature_get && p->feature_enable;
  if (!kui_platform_is_ps2(m) && p->install) {
    draw_mod_install_button(m, p);
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(300);
  // ImGui reads the buffer as a C string, so it must be terminated before the input box gets it.
  kui_fixed_terminate(m->ui.mod_search);
  ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->ui.mod_search, sizeof m->ui.mod_search);
  const std::string status_text = kui_fixed_text(m->mods_status);
  if (!status_text.empty()) {
    ImGui::SameLine();
    ImGui::TextColored(kui_vec4(t.warn), "%s", status_text.c_str());
  }
  int& selected = m->ui.mod_selected_package;
  int n = p->package_count(p->user_data);
  int first = -1;
  bool selected_passed = false;
  if (ImGui::BeginChild("##mod_list", ImVec2(300, 0), ImGuiChildFlags_Borders)) {
    bool shown = false;
    // i is the provider's index, not the row on screen. Hidden and filtered packages leave gaps,
    // and draw_detail passes the same index back to package_get.
    for (int i = 0; i < n; ++i) {
      KestrelLauncherCModPackage pkg;
      if (!fetch(p, i, &pkg) || !listed(p, pkg)) continue;
      if (first < 0) first = i;
      if (i == selected) selected_passed = true;
      if (!kui_mod_search_match(m->ui.mod_search, pkg)) continue;
      shown = true;
      // Two packages with equal name and version would have equal labels; the index keeps their
      // ids apart.
      ImGui::PushID(i);
      std::string text = std::string(pkg.display_name) + "\n" + pkg.version;
      if (!by_feature) text += pkg.enabled ? "  [enabled]" : "  [disabled]";
      if (ImGui::Selectable(text.c_str(), i == selected, 0, ImVec2(0, 52))) selected = i;
      if (pkg.needs_attention) ImGui::TextColored(kui_vec4(t.warn), "%s", pkg.status);
      ImGui::PopID();
    }
    if (!shown) muted(t, "No matching packages.");
  }
  ImGui::EndChild();
  if (!selected_passed && first >= 0) selected = first;
  ImGui::SameLine();
  if (ImGui::BeginChild("##mod_detail", ImVec2(0, 0), ImGuiChildFlags_Borders)) draw_detail(m, t, p, by_feature);
  // EndChild is called whatever BeginChild returned, as Dear ImGui requires, unlike EndCombo and
  // EndPopup.
  ImGui::EndChild();
}
