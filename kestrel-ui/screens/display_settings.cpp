/*
 * Draws the display part of the settings: a column of rows, each shown when the host offers its
 * feature or a saved setting calls for it. draw_video_page wraps draw_display_controls in a
 * section, and that picks full_layout or short_layout by what the host offers. Rows read the live
 * settings in the model and change them through the kui_toggle, kui_set and kui_cycle functions
 * rather than writing fields themselves. The small helpers at the top build the recurring row
 * shapes: a cycling button, a checkbox and muted text. Everything is redrawn on each pass, so a
 * change can show or hide the rows below it at once.
 */
#include "kestrel-ui/screens/display_settings.h"

#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/mod_option_rows.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/pick_completions.h"
#include "kestrel-ui/screens/picture_presets.h"
#include "kestrel-ui/screens/settings_rows.h"
#include "kestrel-ui/screens/settings_view.h"
#include "kestrel-ui/screens/shader_presets.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

// When set, the video page asks for a fixed section, provided no video extras are offered.
bool kui_settings_two_columns = false;

namespace {

// The host's internal-resolution offer covers the supersampling word (1..4);
// without a list of resolutions that word is the row.
bool supersampling_offered(const LauncherModel* m) { return m->host.internal_resolution_offered != 0; }
// The switch goes by the host's presentation-target flag; there is no separate flag for
// interpolation here.
bool frame_interpolation_offered(const LauncherModel* m) { return m->host.presentation_target_offered != 0; }

const char* kInternalResolutionHelp =
    "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display uses "
    "your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's resolution and "
    "steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other players are "
    "unaffected.";
const char* kFrameBlendHelp =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
const char* kVsyncHelp =
    "VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the panel \xE2\x80\x94 no "
    "tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may tear.\nAdaptive: vsync while the game "
    "keeps up, immediate when it drops below the refresh rate.\n\nThe runtime still paces frames to the console's own "
    "rate either way, so Off does not run the game fast.";
// For the short layout's checkbox, which has just on and off; kVsyncHelp also explains the VRR and
// Adaptive choices of the combo.
const char* kVsyncSwitchHelp =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";

// Tests the item drawn last, so it must directly follow the control it explains. Disabled items
// are included, which lets the greyed-out rewind rows still show their help. Null or empty text
// gives no tooltip.
void delayed_tip(const char* text) {
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", text);
}

// A label and a button as wide as the widest value; a click advances it.
void cycling_row(LauncherModel* m, const LauncherTheme& t, const char* label, KuiOptionCycleFn cycle,
                 KuiOptionNameFn name, const char* id_scope = nullptr, bool disabled = false,
                 const char* tip = nullptr) {
  // The button's ImGui ID comes from its label, which is the current value. Two rows that both
  // show the same word, such as "Off", would share an ID and clash; a scope keeps them apart. The
  // pop below must stay under the same condition as this push.
  if (id_scope) ImGui::PushID(id_scope);
  float w = kui_option_column_width(m, label, t, cycle, name);
  kui_setting_row_label(label, t, w);
  ImGui::BeginDisabled(disabled);
  // The label is read before the click is handled, so the new value appears on the button from the
  // next pass.
  if (ImGui::Button(kui_nonnull_str(name(m)), ImVec2(w, 30))) cycle(m);
  ImGui::EndDisabled();
  delayed_tip(tip);
  if (id_scope) ImGui::PopID();
}

// Returns true on the pass in which the box is clicked, not the box's state. The checkbox works on
// a local copy that is then dropped, so the caller has to toggle the setting itself; otherwise the
// box springs back.
bool switch_row(const LauncherTheme& t, const char* label, const char* id, bool on) {
  kui_setting_row_label(label, t, ImGui::GetFrameHeight());
  bool v = on;
  return ImGui::Checkbox(id, &v);
}

void muted_wrapped(const LauncherTheme& t, const char* text) {
  if (!text || !*text) return;
  ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.text_muted));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// The combo form of the VSync row, limited to the first kui_vsync_mode_count(m) entries of
// kui_vsync_choices. A saved value outside those entries leaves the preview blank and no entry
// marked, and the setting stays as it is until the player picks one.
void vsync_combo(LauncherModel* m, const LauncherTheme& t) {
  float w = kui_vsync_label(m, t);
  kui_setting_row_label("VSync", t, w);
  const int rows = kui_vsync_mode_count(m);
  const char* preview = "";
  for (int i = 0; i < rows; ++i)
    if (kui_vsync_choices[i].value == m->settings.f.VSync) preview = kui_vsync_choices[i].name;
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##vsync_mode", preview)) {
    for (int i = 0; i < rows; ++i)
      if (ImGui::Selectable(kui_vsync_choices[i].name, kui_vsync_choices[i].value == m->settings.f.VSync))
        kui_set_vsync(m, kui_vsync_choices[i].value);
    ImGui::EndCombo();
  }
  delayed_tip(kVsyncHelp);
}

// Draws at most one filter row, by priority: the host's scaler, then texture filtering if the
// caller allows it, then the plain linear switch unless that has been removed. True means that a
// cycling row was drawn, not that a setting changed; the linear switch gives false even when
// clicked.
bool scaling_filter_row(LauncherModel* m, const LauncherTheme& t, bool with_texture_filter) {
  if (m->host.scaler_offered) {
    cycling_row(m, t, "Scaling filter", kui_cycle_scaler, kui_scaler_name);
    return true;
  }
  if (with_texture_filter && m->host.texture_filter_offered) {
    cycling_row(m, t, "Texture filtering", kui_cycle_texture_filter, kui_texture_filter_name);
    return true;
  }
  if (!kui_linear_filtering_removed(m) &&
      switch_row(t, "Linear filtering", "##filter", m->settings.f.LinearFiltering != 0))
    kui_toggle_linear_filtering(m);
  return false;
}

// Continues the line of the HD checkbox, so it must be called right after it. The full form shows
// the folder's name with the whole path in a tooltip; the other shows the path and a Browse
// button.
void hd_pack_path_line(LauncherModel* m, const LauncherTheme& t, bool full) {
  ImGui::SameLine(0, 14);
  const std::string path = kui_fixed_text(m->settings.f.HdTexturePack);
  char buf[192];
  if (full) {
    std::string shown = path.empty() ? std::string("(none selected)") : kui_hd_pack_shown_name(path.c_str());
    // Shortening from the left keeps the end of the name, the part that tells packs apart, within
    // the space that remains.
    kui_ellipsize_left(shown.c_str(), buf, sizeof buf, ImGui::GetContentRegionAvail().x);
    ImGui::TextColored(kui_vec4(t.text_muted), "%s", buf);
    if (!path.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path.c_str());
    return;
  }
  // Leaves room for the 78-pixel button and the spacing: with 300 pixels free and a spacing of 8,
  // the path gets 214. In a narrow window the path still gets 50.
  float width = std::max(ImGui::GetContentRegionAvail().x - 78 - t.spacing_x, 50.0f);
  kui_ellipsize_left(path.empty() ? "(not set)" : path.c_str(), buf, sizeof buf, width);
  ImGui::TextColored(kui_vec4(t.text_muted), "%s", buf);
  ImGui::SameLine();
  // Pushes the button to the right edge, but never back over the path when the line is already too
  // long.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78));
  if (ImGui::Button("Browse##hdpack", ImVec2(78, 30)))
    kui_pick_folder(m, "Select HD pack folder (contains hires.txt)", kui_hd_texture_pack_completion(m));
}

// The rows for hosts with the enhanced display set. Their order here is their order on screen.
void full_layout(LauncherModel* m, const LauncherTheme& t) {
  // A reference to the live settings, not a copy, so the conditions further down see what a row
  // above has just changed.
  const LauncherSettingsFields& s = m->settings.f;
  if (m->host.window_size_offered)
    cycling_row(m, t, "Window size", kui_cycle_window_size, kui_window_size_text);
  else
    draw_window_scale_row(m, t);
  // The order of the operands matters: the switch is drawn as part of the condition, so the host's
  // offer must be tested before it. The same pattern is used for the other switches.
  if (m->host.integer_scaling_offered && switch_row(t, "Integer scaling", "##intscale", s.IntegerScaling != 0))
    kui_toggle_integer_scaling(m);
  if (kui_renderer_choice_offered(m)) {
    // Measures every renderer's name so that the combo keeps its width whichever one is selected.
    float widest = 0;
    for (int i = 0; i < kui_renderer_count(m); ++i) kui_max_text_width(kui_nonnull_str(kui_renderer_name(m, i)), &widest);
    float w = kui_option_value_width("Renderer", t, true, widest);
    kui_setting_row_label("Renderer", t, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##renderer", kui_nonnull_str(kui_renderer_name_current(m)))) {
      for (int i = 0; i < kui_renderer_count(m); ++i) {
        const char* name = kui_renderer_name(m, i);
        // Skips nameless renderers without renumbering the rest: if entry 1 has no name, entry 2
        // is still set as 2. The test stands before PushID, so skipping leaves no ID on the stack.
        if (!name || !*name) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(name, i == s.RendererIndex)) kui_set_renderer(m, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    delayed_tip(kui_renderer_name_current(m));
    const char* note = kui_renderer_note(m);
    if (note && *note) ImGui::TextColored(kui_vec4(t.text_muted), "%s", note);
  }
  draw_thread_rows(m, t);
  if (m->host.auto_quality_offered) {
    // This changes what the resolution and supersampling rows below mean, from fixed values to
    // upper targets, which the text under it explains.
    if (switch_row(t, "Automatic quality", "##automatic_quality", s.AutoQuality != 0)) kui_toggle_auto_quality(m);
    muted_wrapped(t, "When enabled, resolution and SSAA are targets. The game may lower them to keep up. Gameplay "
                     "Graphics settings show the current quality.");
  }
  // A list of resolutions takes precedence; the supersampling row appears only without one, so the
  // two are never shown together.
  if (kui_internal_resolution_offered(m)) {
    float widest = 0;
    for (int i = 0; i < kui_internal_resolution_count(m); ++i)
      kui_max_text_width(kui_nonnull_str(kui_internal_resolution_name(m, i)), &widest);
    float w = kui_option_value_width("Internal resolution", t, true, widest);
    kui_setting_row_label("Internal resolution", t, w);
    ImGui::SetNextItemWidth(w);
    int current = kui_internal_resolution_index(m);
    if (ImGui::BeginCombo("##internal_resolution", kui_nonnull_str(kui_internal_resolution_current(m)))) {
      for (int i = 0; i < kui_internal_resolution_count(m); ++i) {
        ImGui::PushID(i);
        if (ImGui::Selectable(kui_nonnull_str(kui_internal_resolution_name(m, i)), i == current))
          kui_set_internal_resolution(m, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    delayed_tip(kInternalResolutionHelp);
    // Draws nothing when there is no note.
    muted_wrapped(t, kui_internal_resolution_note(m));
  } else if (supersampling_offered(m)) {
    cycling_row(m, t, "Supersampling", kui_cycle_supersampling, kui_supersampling_text, "supersampling", false,
                "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
                "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
  }
  draw_fullscreen_row(m, t);
  if (m->host.screen_layout_count > 0)
    cycling_row(m, t, "Screen layout", kui_cycle_screen_layout, kui_screen_layout_name, "screen_layout");
  draw_aspect_ratio_row(m, t);
  scaling_filter_row(m, t, true);
  if (m->host.frame_blend_offered) {
    if (switch_row(t, "Frame blending", "##frame_blend", s.FrameBlend != 0)) kui_toggle_frame_blend(m);
    delayed_tip(kFrameBlendHelp);
  }
  if (m->host.antialiasing_offered)
    cycling_row(m, t, "Antialiasing", kui_cycle_antialiasing, kui_antialiasing_name, "antialiasing");
  if (m->host.fmv_filter_offered) {
    // With antialiasing offered but off, the row becomes a disabled button reading "Nearest". The
    // saved FMV filter isn't changed and shows again once antialiasing is on. If the host doesn't
    // offer antialiasing, a stored 0 doesn't count and the row stays usable.
    if (m->host.antialiasing_offered && s.Antialiasing == 0) {
      ImGui::PushID("fmv_filter");
      // The same width calculation as the live row, so the button doesn't change size when
      // antialiasing is switched.
      float w = kui_option_column_width(m, "FMV filtering", t, kui_cycle_fmv_filter, kui_fmv_filter_name);
      kui_setting_row_label("FMV filtering", t, w);
      ImGui::BeginDisabled();
      ImGui::Button("Nearest", ImVec2(w, 30));
      ImGui::EndDisabled();
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Antialiasing is off, so video is presented with hard pixels.");
      ImGui::PopID();
    } else {
      cycling_row(m, t, "FMV filtering", kui_cycle_fmv_filter, kui_fmv_filter_name, "fmv_filter");
    }
  }
  if (m->host.affine_smoothing_offered &&
      switch_row(t, "Affine background smoothing", "##affine_filter", s.AffineSmoothing != 0))
    kui_toggle_affine_smoothing(m);
  draw_shader_row(m, t, 0);
  if (m->host.screen_model_offered) cycling_row(m, t, "Screen model", kui_cycle_screen_model, kui_screen_model_name);
  if (m->host.scanlines_offered) {
    kui_row_label("Scanlines", t, 0);
    bool v = s.Scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &v)) kui_toggle_scanlines(m);
    delayed_tip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
                "cleanest when the\nwindow is at least twice the console's line count tall.");
  }
  // The strength and the presentation target go with their words, whether or
  // not the host offers the switch above them.
  if (s.Scanlines) {
    // The slider runs from 1 to 100 and can't reach 0; turning scanlines off is left to the
    // switch. The doubled percent sign in the format prints one, as in "35%".
    ImGui::PushID("scanline_strength");
    kui_setting_row_label("Scanline strength", t, 150);
    int strength = kui_scanline_strength(m);
    ImGui::SetNextItemWidth(150);
    if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%")) kui_set_scanline_strength(m, strength);
    ImGui::PopID();
  }
  // Where interpolation needs a renderer, the switch is hidden for renderer 0 and shown for
  // renderer 1 and up; where it doesn't, the renderer makes no difference.
  if (frame_interpolation_offered(m) && (!kui_frame_interpolation_needs_renderer(m) || s.RendererIndex != 0) &&
      switch_row(t, "Frame interpolation", "##fi", s.FrameInterpolation != 0))
    kui_toggle_frame_interpolation(m);
  if (s.FrameInterpolation)
    cycling_row(m, t, "Presentation target", kui_cycle_presentation_target, kui_presentation_target_text);
  // draw_vsync_row gets the first chance to draw the row; the combo is used when it returns false.
  if (m->host.vsync_offered && !draw_vsync_row(m, t)) vsync_combo(m, t);
  if (kui_skip_fmvs_offered(m) && switch_row(t, "Skip FMVs", "##skipfmv", s.SkipFmvs != 0)) kui_toggle_skip_fmvs(m);
  if (m->host.rewind_offered) {
    if (switch_row(t, "Rewind", "##rewind_enabled", s.RewindEnabled != 0)) kui_toggle_rewind(m);
    delayed_tip("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the "
                "stored history.");
    // Read after the switch above, so turning rewind off greys out both rows in the same pass.
    // They are disabled rather than hidden, which keeps their values and help in view.
    bool off = m->settings.f.RewindEnabled == 0;
    cycling_row(m, t, "Rewind buffer", kui_cycle_rewind_depth, kui_rewind_depth_text, nullptr, off,
                "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
                "memory.\nTakes effect on the next launch.");
    cycling_row(m, t, "Rewind interval", kui_cycle_rewind_interval, kui_rewind_interval_text, nullptr, off,
                "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer control "
                "when choosing a moment.\nTakes effect on the next launch.");
  }
  if (m->host.run_ahead_offered) draw_run_ahead_row(m, t);
  if (m->host.hd_textures_offered) {
    bool v = s.HdTextures != 0;
    if (ImGui::Checkbox("HD textures", &v)) kui_toggle_hd_textures(m);
    hd_pack_path_line(m, t, true);
  }
}

// The smaller set for other hosts: no renderer, resolution, antialiasing or rewind rows, and the
// shared rows come in a somewhat different order. Rows common to both layouts are written out in
// each, so a change to one usually belongs in the other too.
void short_layout(LauncherModel* m, const LauncherTheme& t) {
  const LauncherSettingsFields& s = m->settings.f;
  draw_window_scale_row(m, t);
  draw_thread_rows(m, t);
  draw_fullscreen_row(m, t);
  if (m->host.screen_layout_count > 0)
    cycling_row(m, t, "Screen layout", kui_cycle_screen_layout, kui_screen_layout_name, "screen_layout");
  draw_aspect_ratio_row(m, t);
  if (m->host.integer_scaling_offered && switch_row(t, "Integer scaling", "##intscale", s.IntegerScaling != 0))
    kui_toggle_integer_scaling(m);
  // False leaves out texture filtering, so a host without a scaler goes straight to the linear
  // switch.
  scaling_filter_row(m, t, false);
  if (m->host.affine_smoothing_offered &&
      switch_row(t, "Affine background smoothing", "##affine_filter", s.AffineSmoothing != 0))
    kui_toggle_affine_smoothing(m);
  if (m->host.frame_blend_offered) {
    if (switch_row(t, "Frame blending", "##frame_blend", s.FrameBlend != 0)) kui_toggle_frame_blend(m);
    delayed_tip(kFrameBlendHelp);
  }
  if (m->host.run_ahead_offered) draw_run_ahead_row(m, t);
  if (m->host.vsync_offered && !draw_vsync_row(m, t)) {
    // Only the value 2 shows as off; the other modes all show a ticked box, since a checkbox can't
    // tell them apart.
    if (switch_row(t, "VSync", "##vsync", s.VSync != 2)) kui_toggle_vsync(m);
    delayed_tip(kVsyncSwitchHelp);
  }
  draw_shader_row(m, t, 0);
  if (m->host.hd_textures_offered) {
    bool v = s.HdTextures != 0;
    if (ImGui::Checkbox("HD texture pack", &v)) kui_toggle_hd_textures(m);
    // The form with the Browse button, as against the name and tooltip used in the full layout.
    hd_pack_path_line(m, t, false);
  }
}

}  // namespace

// Cuts after the last separator, either slash or backslash, that isn't the final character:
// "/packs/hd/" gives "hd/" and "C:\packs\hd" gives "hd". A path without such a separator comes
// back whole, and null gives an empty string.
std::string kui_hd_pack_shown_name(const char* path) {
  std::string p = path ? path : "";
  size_t cut = std::string::npos;
  // Comparing i + 1 with the size leaves out the last character and also keeps an empty path from
  // wrapping the unsigned size around.
  for (size_t i = 0; i + 1 < p.size(); ++i)
    if (p[i] == '/' || p[i] == '\\') cut = i;
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

void draw_video_page(LauncherModel* m, const LauncherTheme& theme) {
  if (!m) return;
  bool fixed = kui_settings_two_columns && !kui_video_extras_offered(m);
  if (kui_begin_section("disp", fixed, fixed, 0)) draw_display_controls(m, theme);
  // Called whatever kui_begin_section returned, because ImGui wants each BeginChild matched by an
  // EndChild even when the child is clipped or collapsed.
  ImGui::EndChild();
}

// Draws the title, then the grouped rows if the settings are grouped, then one of the layouts. It
// opens no section itself, so it can be placed inside another container.
void draw_display_controls(LauncherModel* m, const LauncherTheme& theme) {
  if (!m) return;
  kui_section_title("DISPLAY");
  if (kui_settings_groups_active) {
    // The grouped table's display cell also holds the runtime's picture rows.
    if (!kui_internal_resolution_offered(m)) draw_pgxp_controls(m, "psx.enhancement.internal-resolution");
    // The runtime's picture rows sit between the two PGXP calls. The internal-resolution one above
    // is left out when the host has its own resolution list, which full_layout draws; the one
    // below is left out when the PGXP option is already present.
    draw_runtime_settings_group(m, "display", "Picture", nullptr, true);
    if (!kui_pgxp_option_present(m)) draw_pgxp_controls(m, "psx.enhancement.pgxp");
  }
  // On this platform the fullscreen row replaces both layouts, but the title and any grouped rows
  // above have already been drawn.
  if (kui_platform_is_ps2(m)) {
    draw_fullscreen_row(m, theme);
    return;
  }
  if (kui_enhanced_display_offered(m))
    full_layout(m, theme);
  else
    short_layout(m, theme);
}
