/*
 * Draws the feature page anew each frame from what the provider's callbacks return.
 * draw_mod_features fetches the features by index, filters and sorts them into rows, settles which
 * one is selected, then fetches that one again for draw_detail, which calls draw_files when the
 * feature has resources. What lasts between frames sits in the LauncherModel: the search text, the
 * selected index and the status line. A click calls into the provider while the page is being
 * drawn, so a record fetched earlier in the frame can be out of date afterwards.
 */
#include "kestrel-ui/screens/mod_features_page.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/folder_open.h"
#include "kestrel-ui/screens/mod_features.h"
#include "kestrel-ui/screens/mod_option_rows.h"
#include "kestrel-ui/screens/mod_packages_page.h"
#include "kestrel-ui/screens/mod_records_text.h"
#include "kestrel-ui/screens/mod_search.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/picture_presets.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Accepts a null model, so callers may fetch the provider first and test the result.
const KestrelLauncherCModProvider* provider(const LauncherModel* m) { return m ? m->host.mod_provider : nullptr; }

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// These three callbacks are the minimum for the page. The other callbacks are optional and are
// tested for null before they are used.
bool features_offered(const KestrelLauncherCModProvider* p) {
  return p && p->feature_count && p->feature_get && p->feature_enable;
}

// The text is cut to the size of mods_status and stays there until something else overwrites it;
// draw_mod_features shows it above the list.
void status(LauncherModel* m, const char* text) { kui_copy_str(m->mods_status, sizeof m->mods_status, text); }

// On this page the BIOS is checked again (kui_verify_bios_when_required) after
// the changes that switch what runs with the game
// (features switched on or off, their options); the Quick Mods box and a cleared or
// picked resource file leave the check as it was.

bool fetch(const KestrelLauncherCModProvider* p, int i, KestrelLauncherCModFeature* f) {
  *f = KestrelLauncherCModFeature{};
  if (!p->feature_get(p->user_data, i, f)) return false;
  // The record's text fields are fixed arrays filled by the provider, so they are terminated
  // before strcmp or "%s" reads them.
  kui_terminate_record(*f);
  return true;
}

// Looks for the feature with this id that belongs with f. The out pointer may be null when only
// the yes or no matters; the lookup then fills a scratch record.
bool has_sibling(const KestrelLauncherCModProvider* p, const KestrelLauncherCModFeature& f, const char* id,
                 KestrelLauncherCModFeature* out) {
  KestrelLauncherCModFeature scratch{};
  return kui_mod_sibling_feature_find(p, &f, id, out ? out : &scratch);
}

// Decides which features get a row in the list. Settings packages are left out, and "osd" is left
// out when it has an "inputs" sibling, because draw_detail then offers it as the Input Display
// combo of "inputs". Without that sibling "osd" keeps its own row.
bool eligible(const KestrelLauncherCModProvider* p, const KestrelLauncherCModFeature& f) {
  if (!kui_mod_feature_visible(p, &f) || kui_mod_settings_package(f.package_id)) return false;
  if (strcmp(f.id, "osd") == 0 && has_sibling(p, f, "inputs", nullptr)) return false;
  return true;
}

// The text goes through "%s", so a percent sign in a package or file name is printed and not read
// as a format.
void muted(const LauncherTheme& t, const char* text) { ImGui::TextColored(kui_vec4(t.text_muted), "%s", text); }

void small_space() { ImGui::Dummy(ImVec2(0, 4)); }

// The order of the tests decides the colour. A usable resource is green for an HD texture pack and
// accent2 otherwise. An unusable one whose state text says nothing is installed stays muted even
// when it is required; after that, a required one or one with a path set gets the warning colour.
ImVec4 resource_colour(const LauncherTheme& t, const KestrelLauncherCModResource& r) {
  const bool hd = strcmp(r.file_description, "HD texture pack") == 0;
  if (r.usable) return hd ? ImVec4(0.25f, 0.8f, 0.35f, 1.0f) : kui_vec4(t.accent2);
  if (starts_with(r.state_text, "Not installed") || starts_with(r.state_text, "No texture pack installed"))
    return kui_vec4(t.text_muted);
  if (r.required || r.path[0]) return kui_vec4(t.warn);
  return kui_vec4(t.text_muted);
}

// Draws one block per resource the user can act on. The caller must have checked
// feature_resource_count and feature_resource_get, since both are called here without a test.
void draw_files(LauncherModel* m, const LauncherTheme& t, const KestrelLauncherCModFeature& f) {
  const KestrelLauncherCModProvider* p = provider(m);
  small_space();
  ImGui::Separator();
  small_space();
  ImGui::TextColored(kui_vec4(t.accent), "Files");
  int n = p->feature_resource_count(p->user_data, f.package_id, f.id);
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCModResource r{};
    if (!p->feature_resource_get(p->user_data, f.package_id, f.id, i, &r)) continue;
    kui_terminate_record(r);
    if (strcmp(r.kind, "managed") == 0) continue;
    // A resource is shown only if something can be done with it: its path can be set, or it can be
    // imported and the provider has an import callback.
    if (!p->feature_resource_set_path && !(r.import && p->import_content)) continue;
    // The buttons below carry the same labels for each resource, so the key keeps their ImGui IDs
    // apart. The skips above come before this line, which keeps PushID and PopID paired.
    ImGui::PushID(r.key);
    if (r.required)
      ImGui::TextUnformatted(r.label);
    else
      ImGui::Text("%s %s", r.label, "(optional)");
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    const bool folder = kui_mod_resource_is_folder(r);
    if (!folder && r.file_patterns[0]) {
      std::vector<std::string> patterns = kui_resource_patterns(r.file_patterns);
      std::vector<const char*> ptrs;
      // The pointers refer to the strings in patterns, so that vector must stay unchanged until
      // the description has been built.
      for (const std::string& s : patterns) ptrs.push_back(s.c_str());
      char description[512];
      kui_filter_description(ptrs.data(), static_cast<int>(ptrs.size()), description, sizeof description);
      ImGui::Text("File types: %s", description);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, resource_colour(t, r));
    ImGui::TextWrapped("%s", r.state_text[0] ? r.state_text : "Not selected");
    ImGui::PopStyleColor();
    if (r.path[0]) {
      muted(t, kui_path_file_name(r.path));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    // The texture pack wording wins over the rest. Otherwise a path already set gives "Change" and
    // an empty one "Select", so a file resource without a path reads "Select file".
    const char* pick = strcmp(r.file_description, "HD texture pack") == 0 ? "Select Texture Pack Folder"
                       : r.path[0] ? (folder ? "Change folder" : "Change file")
                                   : (folder ? "Select folder" : "Select file");
    if (ImGui::Button(pick)) pick_mod_feature_resource(m, f.package_id, f.id, r, nullptr);
    if (strcmp(r.kind, "file-or-directory") == 0) {
      ImGui::SameLine();
      // The "##dir" suffix is not displayed but gives this button its own ID, even if the first
      // button also reads "Select folder".
      if (ImGui::Button("Select folder##dir")) {
        // The picker gets a copy whose kind is "directory", so it sees a plain folder resource,
        // while r keeps its kind for the code below.
        KestrelLauncherCModResource as_folder = r;
        snprintf(as_folder.kind, sizeof as_folder.kind, "%s", "directory");
        pick_mod_feature_resource(m, f.package_id, f.id, as_folder, nullptr);
      }
    }
    // Only an optional resource can be cleared. An empty path passed to the setter stands for no
    // selection.
    if (!r.required && r.path[0] && p->feature_resource_set_path) {
      ImGui::SameLine();
      if (ImGui::Button("Clear selection")) {
        if (p->feature_resource_set_path(p->user_data, f.package_id, f.id, r.key, "")) {
          char text[256];
          snprintf(text, sizeof text, "%s selection cleared. Changes apply on PLAY.", r.label);
          status(m, text);
        } else {
          kui_mod_error_set(m);
        }
      }
    }
    if (folder && r.path[0]) {
      ImGui::SameLine();
      if (ImGui::Button("Open folder")) {
        std::string address, error;
        // The address is opened only if the path check succeeds. Both calls write to the same
        // error string, so the message below fits whichever step failed.
        if (kui_folder_selection_check(r.path, &address, &error) && kui_open_file_address(address, &error)) {
          char text[256];
          snprintf(text, sizeof text, "%s opened.", r.label);
          status(m, text);
        } else {
          std::string text = "Could not open folder: " + error;
          status(m, text.c_str());
        }
      }
    }
    small_space();
    ImGui::PopID();
  }
}

// Draws the right-hand pane for one feature. It works on the copy fetched for this frame, so a
// change made here shows up in f only when the feature is fetched again.
void draw_detail(LauncherModel* m, const LauncherTheme& t, const KestrelLauncherCModFeature& f) {
  const KestrelLauncherCModProvider* p = provider(m);
  ImGui::TextColored(kui_vec4(t.accent2), "%s", f.name);
  if (m->ui.quick_mods_offered && p->set_quick) {
    bool quick = f.quick_toggle != 0;
    // set_quick is called only in the frame of the click, because && stops at an untouched
    // checkbox.
    if (ImGui::Checkbox("Show in Quick Mods", &quick) &&
        !p->set_quick(p->user_data, f.package_id, f.id, quick ? 1 : 0))
      kui_mod_error_set(m);
  }
  const char* badge = kui_mod_maturity_badge(f.maturity);
  if (badge && *badge) {
    ImGui::SameLine();
    ImGui::TextColored(kui_vec4(f.maturity == 2 ? t.accent2 : t.warn), "%s", badge);
  }
  if (f.group[0]) {
    ImGui::SameLine();
    muted(t, f.group);
  }
  ImGui::TextColored(kui_vec4(t.text_muted), "%s %s%s%s", "From", f.package_name[0] ? f.package_name : f.package_id,
                     f.package_version[0] ? " " : "", f.package_version);
  // The clamp keeps the provider's link count within 0 to 8: -1 becomes 0 and 12 becomes 8.
  if (f.author[0]) draw_mod_byline(f.author, f.author_links, std::clamp(f.author_link_count, 0, 8), t);
  if (f.source_url[0]) {
    muted(t, "Source: ");
    ImGui::SameLine(0, 0);
    const char* label = f.source_name[0] ? f.source_name : "Project page";
    // A source address that fails the check still shows its label, but as plain text that cannot
    // be clicked.
    if (kui_url_safe_to_open(f.source_url)) {
      if (ImGui::TextLink(label)) kui_open_url(f.source_url);
    } else {
      ImGui::TextUnformatted(label);
    }
  }
  const char* explanation = kui_mod_maturity_text(f.maturity);
  if (explanation && *explanation) {
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(f.maturity == 2 ? t.accent2 : t.warn));
    ImGui::TextWrapped("%s", explanation);
    ImGui::PopStyleColor();
    small_space();
  }
  if (f.description[0]) {
    ImGui::TextWrapped("%s", f.description);
    small_space();
  }
  if (f.camera_controls) {
    ImGui::Separator();
    small_space();
    ImGui::TextColored(kui_vec4(t.accent), "3D camera controls");
    ImGui::TextWrapped("%s", f.enabled ? "This mod adds live camera input. Review the current right-stick and keyboard "
                                         "bindings before playing."
                                       : "Enable this feature to expose its camera bindings on the Controller page.");
    if (f.enabled && ImGui::Button("Review Camera Bindings")) kui_select_player(m, 0);
    small_space();
  }
  KestrelLauncherCModFeature osd{};
  // This is the counterpart of the rule in eligible: the list leaves "osd" out in this case, so
  // its switch appears here, under "inputs".
  if (strcmp(f.id, "inputs") == 0 && has_sibling(p, f, "osd", &osd)) {
    // This record came from the sibling lookup and not through fetch, so it is terminated here
    // before its description is shown.
    kui_terminate_record(osd);
    small_space();
    ImGui::TextUnformatted("Input Display");
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##input_display", osd.enabled ? "On" : "Off")) {
      if (ImGui::Selectable("Off", !osd.enabled)) kui_mod_feature_set_enabled(m, osd, false);
      if (ImGui::Selectable("On", osd.enabled != 0)) kui_mod_feature_set_enabled(m, osd, true);
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", osd.description);
  }
  if (p->feature_option_get && p->feature_set_option && f.option_count > 0) {
    small_space();
    ImGui::Separator();
    std::string section;  // the empty start counts as a section
    for (int j = 0; j < f.option_count; ++j) {
      KestrelLauncherCModOption o{};
      if (!p->feature_option_get(p->user_data, f.package_id, f.id, j, &o)) continue;
      kui_terminate_record(o);
      // A heading is drawn each time the group differs from that of the option before. With the
      // groups "", "Video", "" in that order, the first option has no heading, the second gets
      // "Video" and the third gets "Configuration". Options of one group must therefore follow
      // each other, or the heading repeats.
      if (section != o.group) {
        small_space();
        ImGui::TextColored(kui_vec4(t.accent), "%s", o.group[0] ? o.group : "Configuration");
        ImGui::Separator();
        section = o.group;
      }
      draw_mod_option_row(m, f, o);
    }
  }
  // The two callbacks that draw_files calls without a test are checked here. At least one way to
  // set or import content must exist too, or no resource would have a usable button.
  if (p->feature_resource_count && p->feature_resource_get && (p->feature_resource_set_path || p->import_content) &&
      p->feature_resource_count(p->user_data, f.package_id, f.id) > 0)
    draw_files(m, t, f);
  if (f.status[0]) {
    small_space();
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(f.needs_attention ? t.warn : t.text_muted));
    ImGui::TextWrapped("%s", f.status);
    ImGui::PopStyleColor();
  }
  if (p->feature_entry_count && p->feature_entry_get) {
    int n = p->feature_entry_count(p->user_data, f.package_id, f.id);
    if (n > 0) {
      small_space();
      ImGui::TextColored(kui_vec4(t.accent), "Validation");
      ImGui::Separator();
      for (int i = 0; i < n; ++i) {
        KestrelLauncherCModIssue e{};
        if (!p->feature_entry_get(p->user_data, f.package_id, f.id, i, &e)) continue;
        kui_terminate_record(e);
        // Messages may repeat, so the index serves as the ID.
        ImGui::PushID(i);
        ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(e.severity == 2 ? t.warn : t.text_muted));
        ImGui::TextWrapped("%s", e.message);
        ImGui::PopStyleColor();
        if (e.subject[0]) ImGui::TextColored(kui_vec4(t.text_muted), "Resource: %s", e.subject);
        // With both ids present this reads "package / feature"; with an empty package id the
        // separator goes too and only the feature id is left.
        if (e.other_feature_id[0])
          ImGui::TextColored(kui_vec4(t.text_muted), "Also involved: %s%s%s", e.other_package_id,
                             e.other_package_id[0] ? " / " : "", e.other_feature_id);
        ImGui::PopID();
      }
    }
  }
}

}  // namespace

// Switches off the enabled features as one unit: either all the calls succeed, or those already
// made are undone. If A and B were switched off and C is refused, B is enabled again first and
// then A.
void kui_mod_disable_all(LauncherModel* m) {
  const KestrelLauncherCModProvider* p = provider(m);
  if (!features_offered(p)) return;
  int n = p->feature_count(p->user_data);
  std::vector<KestrelLauncherCModFeature> snapshot(std::max(0, n));
  // All features are read before the first one is changed, so a failed read ends the action with
  // nothing to undo.
  for (int i = 0; i < n; ++i)
    if (!fetch(p, i, &snapshot[i])) {
      kui_mod_error_set(m);
      return;
    }
  // Holds pointers into snapshot, which must not grow or shrink from here on.
  std::vector<const KestrelLauncherCModFeature*> switched;
  for (const KestrelLauncherCModFeature& f : snapshot) {
    // A feature skipped here never enters switched, so the undo loop does not touch it either.
    if (kui_mod_settings_package(f.package_id) || kui_mod_feature_blocked(p, &f) || !f.enabled) continue;
    if (p->feature_enable(p->user_data, f.package_id, f.id, 0)) {
      switched.push_back(&f);
      continue;
    }
    char kept[256] = "";
    // The refusal's message is copied before the undo loop, because the feature_enable calls there
    // may replace the provider's last error.
    if (p->last_error) kui_copy_str(kept, sizeof kept, kui_fixed_text(p->last_error(p->user_data), 255).c_str());
    for (auto it = switched.rbegin(); it != switched.rend(); ++it)
      p->feature_enable(p->user_data, (*it)->package_id, (*it)->id, (*it)->enabled);
    if (kept[0])
      status(m, kept);
    else
      kui_mod_error_set(m);
    return;
  }
  // Done once after the last feature, since the intermediate states never run with a game.
  kui_verify_bios_when_required(m);
  status(m, "All mod features disabled. Changes apply on PLAY.");
}

// Turns a folder path into a file address without throwing for a bad path. Both output pointers
// may be null and are cleared first, so no text from an earlier call survives. A null or empty
// path is refused with a message.
bool kui_folder_selection_check(const char* path, std::string* address, std::string* error) {
  if (address) address->clear();
  if (error) error->clear();
  try {
    if (!path || !*path) {
      if (error) *error = "No folder selected.";
      return false;
    }
    std::error_code ec;
    // A relative path is resolved against the current directory. The error_code overloads report
    // system failures through ec; the catch below covers exceptions such as a failed path
    // conversion.
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) {
      if (error) *error = ec.message();
      return false;
    }
    fs::file_status st = fs::status(absolute, ec);
    if (!ec && fs::is_directory(st)) {
      if (address) *address = kui_file_address(absolute.string().c_str());
      return true;
    }
    // The system's own message is used if the status query set one; the fixed text covers the
    // rest.
    if (error) *error = ec ? ec.message() : "The selected folder does not exist.";
    return false;
  } catch (const std::exception& e) {
    if (address) address->clear();
    if (error) *error = std::string("Invalid folder path: ") + e.what();
    return false;
  }
}

// Draws the list on the left and the detail pane on the right. Nothing is drawn while a job is
// running.
void draw_mod_features(LauncherModel* m, const LauncherTheme& t) {
  const KestrelLauncherCModProvider* p = provider(m);
  if (!m || m->job_busy || !features_offered(p)) return;
  const bool ps2 = kui_platform_is_ps2(m);
  int count = p->feature_count(p->user_data);
  if (!ps2 && p->install) {
    draw_mod_install_button(m, p);
    ImGui::SameLine();
  }
  if (ImGui::Button("Disable all")) kui_mod_disable_all(m);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", ps2 ? "Disable every mod feature" : "Disable every installed mod feature");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  // InputText reads the buffer as a C string, so it must be terminated before it is handed over.
  kui_fixed_terminate(m->ui.mod_search);
  ImGui::InputTextWithHint("##mod_search", ps2 ? "Search mods..." : "Search features, groups, packages...",
                           m->ui.mod_search, sizeof m->ui.mod_search);
  // Read after the "Disable all" button, so the outcome of that click is visible in the same
  // frame.
  const std::string status_text = kui_fixed_text(m->mods_status);
  if (!status_text.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.warn));
    ImGui::TextWrapped("%s", status_text.c_str());
    ImGui::PopStyleColor();
  }
  small_space();
  int& selected = m->ui.mod_selected_feature;
  // With 5 features a stored 9 becomes 4. A stored -1 passes through, matches no index in the loop
  // and is then replaced like any other ineligible selection.
  selected = count <= 0 ? 0 : std::min(selected, count - 1);  // a negative one is settled below
  std::vector<KuiFeatureRow> rows;
  int first_eligible = -1;
  bool selected_eligible = false;
  for (int i = 0; i < count; ++i) {
    KuiFeatureRow r{};
    r.index = i;
    if (!fetch(p, i, &r.feature) || !eligible(p, r.feature)) continue;
    if (first_eligible < 0) first_eligible = i;
    if (i == selected) selected_eligible = true;
    // The search decides only which rows appear. Eligibility is recorded above it, so typing a
    // search does not move the selection away from a feature that is merely filtered out.
    if (kui_mod_feature_search_match(m->ui.mod_search, r.feature)) rows.push_back(r);
  }
  std::stable_sort(rows.begin(), rows.end(), kui_mod_feature_row_before);
  // A lost selection moves to the first row in sorted order, or to the first eligible feature by
  // index if the search hides all rows.
  if (!selected_eligible && first_eligible >= 0) selected = rows.empty() ? first_eligible : rows.front().index;
  const bool searching = m->ui.mod_search[0] != 0;
  if (ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), ImGuiChildFlags_Borders)) {
    size_t i = 0;
    while (i < rows.size()) {
      const std::string group = rows[i].feature.group;
      // Forces groups open on each frame of a search, so a collapsed header cannot hide a match.
      if (searching) ImGui::SetNextItemOpen(true);
      bool open = ImGui::CollapsingHeader(group.empty() ? "General##general" : group.c_str(),
                                          ImGuiTreeNodeFlags_DefaultOpen);
      // Consumes the run of rows that share a group. The sort has to place such rows side by side,
      // or the same header would be drawn twice.
      for (; i < rows.size() && group == rows[i].feature.group; ++i) {
        // Rows of a closed group are still stepped over; leaving the loop here would keep i in
        // place and the outer loop would never end.
        if (!open) continue;
        const KestrelLauncherCModFeature& f = rows[i].feature;
        // Each row uses the same "##enabled" label, and a feature id may recur in another package,
        // so both ids go on the stack.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        if (ImGui::Checkbox("##enabled", &on)) kui_mod_feature_set_enabled(m, f, on);
        if (ImGui::IsItemHovered())
          ImGui::SetTooltip("%s %s\n%s%s%s", f.enabled ? "Disable" : "Enable", f.name, f.description,
                            f.status[0] ? "\n" : "", f.status);
        if (f.needs_attention) {
          ImGui::SameLine();
          ImGui::TextColored(kui_vec4(t.warn), "!");
          if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
        }
        if (f.maturity == 1 || f.maturity == 2) {
          ImGui::SameLine();
          ImGui::TextColored(kui_vec4(f.maturity == 1 ? t.warn : t.accent2), "%s", f.maturity == 1 ? "EXP" : "DEV");
          if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s\n%s", kui_mod_maturity_badge(f.maturity), kui_mod_maturity_text(f.maturity));
        }
        ImGui::SameLine();
        // The package name goes on a second line unless it equals the feature name. The fixed
        // height of 44 gives one-line and two-line rows the same size.
        std::string text = f.name;
        if (f.package_name[0] && strcmp(f.package_name, f.name) != 0)
          text += std::string("\n") + f.package_name;
        if (ImGui::Selectable(text.c_str(), rows[i].index == selected, 0, ImVec2(0, 44))) selected = rows[i].index;
        ImGui::PopID();
        ImGui::PopID();
      }
    }
    // Tells a search without matches from a list that has no eligible feature at all.
    if (rows.empty()) muted(t, first_eligible >= 0 ? "No matching features." : "No mod features installed.");
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stands outside the if.
  ImGui::EndChild();
  ImGui::SameLine();
  if (ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), ImGuiChildFlags_Borders)) {
    KestrelLauncherCModFeature f{};
    // Fetched again and not taken from rows, because a checkbox in the list may have changed the
    // feature this frame and the selection may be one the search hides.
    if (first_eligible < 0 || !fetch(p, selected, &f) || !kui_mod_feature_visible(p, &f))
      muted(t, "Install or select a feature to configure it.");
    else
      draw_detail(m, t, f);
  }
  ImGui::EndChild();
}
