/*
 * Draws the settings screen in one of two ways, chosen by the platform on each call. A psx model
 * gets a tab bar whose option tabs fill a table of groups, and each group is a section that picks
 * its controls by name. Other models get their pages placed by hand: the view measures the width,
 * sets the column flag, then positions each child from the bottom edge of the one before it. Two
 * layout flags are raised for the grouped table and must be put back after it, or rows drawn
 * elsewhere would take the table's layout.
 */
#include "kestrel-ui/screens/settings_view.h"

#include "kestrel-ui/model/page_registry.h"
#include "kestrel-ui/screens/audio_settings.h"
#include "kestrel-ui/screens/display_settings.h"
#include "kestrel-ui/screens/game_panel.h"
#include "kestrel-ui/screens/mod_option_rows.h"
#include "kestrel-ui/screens/system_page.h"
#include "kestrel-ui/screens/hotkeys_page.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/optional_pages.h"
#include "kestrel-ui/screens/pages.h"
#include "kestrel-ui/screens/picture_presets.h"
#include "kestrel-ui/screens/quick_mods.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

bool kui_settings_groups_active = false;

namespace {

// The start value cannot equal "previous frame" on the first draw, even in frame 0 (-10 is not
// -1), so the first draw counts as a reopening.
int g_tabs_drawn_frame = -10;

// Holds just the terminator, so a model without pages runs the same lookups and loop and finds
// nothing.
const char* const kNoPages[] = {nullptr};

const char* const* settings_list(const LauncherModel* m) {
  return m && m->row && m->row->settings_pages ? m->row->settings_pages : kNoPages;
}

// Accepts a page that was not found or has no draw function, and then draws nothing.
void draw_entry(const LauncherPageEntry* e, LauncherModel* m, const LauncherTheme& t) {
  if (e && e->draw) e->draw(m, t);
}

std::string upper(const std::string& s) {
  std::string r = s;
  // toupper is undefined for negative values other than EOF, so a byte above 127 must go through
  // unsigned char first.
  for (char& c : r) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return r;
}

void runtime(LauncherModel* m, const char* feature, const char* group) { draw_runtime_settings(m, feature, group); }
// The result decides whether a "PGXP tuning" header is drawn: with 0 the header is left out.
int runtime_count(LauncherModel* m, const char* feature, const char* group) {
  return draw_runtime_settings_group(m, feature, group, nullptr, false);
}
void pgxp(LauncherModel* m, const char* package) { draw_pgxp_controls(m, package); }
void picture_preset_row(LauncherModel* m, const LauncherTheme& t) {
  bool available = kui_picture_presets_available(m);
  const char* current = kui_picture_preset_label(m);
  ImGui::TextUnformatted("Picture preset");
  ImGui::SameLine();
  ImGui::TextDisabled("%s", current);
  ImGui::SameLine();
  ImGui::BeginDisabled(!available);
  if (ImGui::Button("Faithful")) kui_picture_preset_apply(m, 0);
  ImGui::SameLine();
  if (ImGui::Button("Best")) kui_picture_preset_apply(m, 1);
  ImGui::EndDisabled();
  // This tests the last item, the Best button. Without the flag a disabled item reports no hover,
  // and the tooltip would be missing while presets are unavailable.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360);
    ImGui::TextUnformatted(
        "Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 dithering.\nBest: high "
        "resolution, corrected geometry/textures and higher-quality filtering. More GPU work; hardware may limit "
        "resolution.\nBoth use 4:3 and keep original game timing and motion. A preset sets only the settings this "
        "game offers. Audio, bindings, cards and game-specific tuning are retained. Applies next launch; explicit "
        "command-line and environment overrides still win.");
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  ImGui::Spacing();
}

// The "psx" settings view: its grouped settings in tabs, the hotkeys page being the
// last tab rather than a page stacked in the right column.
void grouped_settings_tabs(LauncherModel* m, const LauncherTheme& t) {
  int frame = ImGui::GetFrameCount();
  // Drawn in frame 100 and again in 101, the view counts as still open. Left after 101 and drawn
  // next in 150, it counts as reopened (101 is not 149), and General is selected for that one
  // frame.
  bool reopened = g_tabs_drawn_frame != frame - 1;
  g_tabs_drawn_frame = frame;
  if (!ImGui::BeginTabBar("Settings tabs")) return;
  if (ImGui::BeginTabItem("General", nullptr, reopened ? ImGuiTabItemFlags_SetSelected : 0)) {
    draw_settings_groups(m, t, 0);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Display")) {
    draw_settings_groups(m, t, 1);
    ImGui::EndTabItem();
  }
  // The option check comes first, so without PGXP no tab is submitted and no EndTabItem is owed.
  if (kui_pgxp_option_present(m) && ImGui::BeginTabItem("PGXP")) {
    draw_settings_groups(m, t, 2);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Hotkeys")) {
    draw_hotkeys_page(m, t);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

}  // namespace

KuiSettingsColumns kui_settings_columns(float available, float gap, float label_width) {
  // With a label of 200 and a gap of 10 a row needs 380. An available 770 halves to 380 and gives
  // two columns; 769 halves to 379.5 and gives one column of 769.
  float needed = label_width + 150 + 3 * gap;
  float half = (available - gap) / 2;
  bool two = needed <= half;
  return {two, two ? half : available};
}

void draw_game_page(LauncherModel* m, const LauncherTheme& theme) { draw_game_panel(m, theme, kui_game_panel_fill); }

void draw_settings_view(LauncherModel* m, const LauncherTheme& t) {
  if (!m) return;
  if (kui_platform_is_psx(m)) {
    grouped_settings_tabs(m, t);
    return;
  }
  if (m->ui.settings_note) {
    ImGui::TextDisabled("Changes are saved when you press Play or close the launcher.");
    ImGui::Spacing();
  }
  const float gap = t.spacing_x;
  KuiSettingsColumns cols =
      kui_settings_columns(ImGui::GetContentRegionAvail().x, gap, ImGui::CalcTextSize("Affine background smoothing").x);
  // Set before the pages are drawn, since they read it in the same frame.
  kui_settings_two_columns = cols.two;
  const char* const* list = settings_list(m);
  const LauncherPageEntry* video = kui_launcher_page_find(list, "video", m);
  const LauncherPageEntry* audio = kui_launcher_page_find(list, "audio", m);
  const LauncherPageEntry* hotkeys = kui_launcher_page_find(list, "hotkeys", m);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Both bottoms start at the top edge, so a missing page counts as height zero in the maximum
  // taken below.
  float video_bottom = origin.y, audio_bottom = origin.y;
  if (video) {
    // Beside each other and without extra rows, video and audio each get a fixed 240 and end
    // level. Otherwise the child grows with its content.
    bool fixed = cols.two && !kui_video_extras_offered(m);
    kui_begin_child_bg("set_l", ImVec2(cols.width, fixed ? 240.0f : 0.0f), fixed ? 0 : ImGuiChildFlags_AutoResizeY,
                       0);
    draw_entry(video, m, t);
    ImGui::EndChild();
    // After EndChild the child itself is the last item, so this is its real bottom edge even when
    // it sized itself.
    video_bottom = ImGui::GetItemRectMax().y;
  }
  if (audio) {
    // In two columns audio starts level with video, or at the left when there is no video; in one
    // column it goes below video.
    if (cols.two)
      ImGui::SetCursorScreenPos(ImVec2(origin.x + (video ? cols.width + gap : 0), origin.y));
    else
      ImGui::SetCursorScreenPos(ImVec2(origin.x, video ? video_bottom + gap : origin.y));
    bool fixed = cols.two && !kui_audio_has_optional_rows(m);
    kui_begin_child_bg("set_r", ImVec2(cols.width, fixed ? 240.0f : 0.0f), fixed ? 0 : ImGuiChildFlags_AutoResizeY,
                       0);
    draw_entry(audio, m, t);
    ImGui::EndChild();
    audio_bottom = ImGui::GetItemRectMax().y;
  }
  bool stacked = false;
  for (const char* const* id = list; *id; ++id) {
    // The three named pages have their own place outside this loop, so they must not be drawn
    // again here.
    if (!**id || !strcmp(*id, "video") || !strcmp(*id, "audio") || !strcmp(*id, "hotkeys")) continue;
    const LauncherPageEntry* e = kui_launcher_page_find(list, *id, m);
    if (!e || e->column != KUI_COLUMN_RIGHT) continue;
    if (audio) {
      // The last item is the audio child or the page stacked before this one, so its left edge
      // gives the column.
      ImVec2 at(ImGui::GetItemRectMin().x, audio_bottom + gap);
      ImGui::SetCursorScreenPos(at);
      // The page id in the name keeps two stacked pages from sharing one child window.
      std::string child = std::string("set_r_") + *id;
      kui_begin_child_bg(child.c_str(), ImVec2(cols.width, 0), ImGuiChildFlags_AutoResizeY, 0);
      draw_entry(e, m, t);
      ImGui::EndChild();
      audio_bottom = ImGui::GetItemRectMax().y;
      stacked = true;
    } else {
      draw_entry(e, m, t);  // in place, where the cursor stands
      stacked = true;
      // There is no child to measure here, so the last item the page drew gives the bottom.
      video_bottom = ImGui::GetItemRectMax().y;
    }
  }
  if (video || audio || stacked) {
    // Goes back to the left edge below the longer column: bottoms of 500 and 620 with a gap of 10
    // give 630.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, std::max(video_bottom, audio_bottom) + gap));
    // The hotkeys page starts right there; without it an empty item ends the
    // view's extent at the gap.
    if (!hotkeys) ImGui::Dummy(ImVec2(0, 0));
  }
  if (hotkeys) draw_entry(hotkeys, m, t);
}

void draw_settings_groups(LauncherModel* m, const LauncherTheme& t, int tab) {
  static const char* const kGroups[3][3] = {
      {"System", "Audio", "Input"}, {"Display", "Image", "Effects"}, {"PGXP", "PGXP CPU", nullptr}};
  static const char* const kCategory[3] = {"general", "display", "pgxp"};
  if (!m || tab < 0 || tab > 2) return;
  if (tab == 1) picture_preset_row(m, t);
  float avail = ImGui::GetContentRegionAvail().x;
  int columns = avail >= 1500 ? 3 : avail >= 840 ? 2 : 1;
  std::vector<std::string> extra = kui_runtime_settings_list(m, kCategory[tab]);
  // The rows drawn in the table take its cell layout: label column, then control.
  kui_settings_groups_active = true;
  // Saved because compact rows may already be on for the caller, who must get the same setting
  // back.
  const bool compact_before = kui_compact_rows;
  kui_compact_rows = true;
  if (ImGui::BeginTable("psx_settings_groups", columns, ImGuiTableFlags_SizingStretchSame)) {
    ImGui::TableNextColumn();
    draw_settings_group_body(m, t, kGroups[tab][0]);
    ImGui::TableNextColumn();
    draw_settings_group_body(m, t, kGroups[tab][1]);
    if (kGroups[tab][2]) {
      // With two columns the third group stays in the second cell, below the second group. A new
      // column would wrap it onto a new row.
      if (columns != 2) ImGui::TableNextColumn();
      draw_settings_group_body(m, t, kGroups[tab][2]);
    }
    // Runtime titles could repeat a fixed group's name; the category in the id keeps their widgets
    // apart.
    ImGui::PushID(kCategory[tab]);
    for (const std::string& title : extra) {
      ImGui::TableNextColumn();
      if (kui_begin_section(title.c_str(), false, false, 0)) {
        kui_section_heading(upper(title).c_str());
        draw_runtime_settings_group(m, kCategory[tab], nullptr, title.c_str(), true);
      }
      // Owed even when the section reports false, as for any ImGui child window.
      ImGui::EndChild();
    }
    ImGui::PopID();
    ImGui::EndTable();
  }
  kui_compact_rows = compact_before;
  kui_settings_groups_active = false;
}

void draw_settings_group_body(LauncherModel* m, const LauncherTheme& t, const char* group) {
  if (!m || !group) return;
  if (kui_begin_section(group, false, false, 0)) {
    // A std::string makes the tests below compare content, not pointers. A name that matches no
    // branch leaves an empty section.
    std::string g = group;
    if (g == "Display") {
      draw_display_controls(m, t);
      if (runtime_count(m, "display", "Display") > 0 &&
          ImGui::CollapsingHeader("PGXP tuning", ImGuiTreeNodeFlags_DefaultOpen))
        runtime(m, "display", "Display");
    } else if (g == "Image") {
      kui_section_title("IMAGE QUALITY");
      pgxp(m, "psx.enhancement.image-filtering");
      runtime(m, "display", "Image");
    } else if (g == "Effects") {
      kui_section_title("EFFECTS AND PRESENTATION");
      runtime(m, "display", "Effects");
      pgxp(m, "psx.enhancement.crt-filter");
    } else if (g == "PGXP") {
      kui_section_title("PGXP");
      runtime(m, "pgxp", "PGXP");
      // These options are filed under "display" although they appear on the PGXP tab, so the count
      // and the draw must both name that category.
      if (runtime_count(m, "display", "PGXP tuning") > 0 &&
          ImGui::CollapsingHeader("PGXP tuning", ImGuiTreeNodeFlags_DefaultOpen))
        runtime(m, "display", "PGXP tuning");
    } else if (g == "PGXP CPU") {
      kui_section_title("PGXP CPU AND CULLING");
      pgxp(m, "psx.enhancement.pgxp");
    } else if (g == "System") {
      draw_system_controls(m, t);
      runtime(m, "general", "System");
      pgxp(m, "psx.feature.rewind");
    } else if (g == "Audio") {
      draw_audio_controls(m, t);
      runtime(m, "general", "Audio");
      pgxp(m, "psx.enhancement.enhanced-audio");
    } else if (g == "Input") {
      draw_input_options(m, t);
      runtime(m, "general", "Input");
    }
  }
  ImGui::EndChild();
}
