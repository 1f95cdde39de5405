/*
 * Draws the input, solar, identity and assist-tools pages with ImGui, building the widgets anew
 * from the model on every frame. Switches and solar values go back through kui_ model calls, while
 * the player name, the assist switch and the fast-forward speed are written straight into
 * m->settings.f. What has to survive between frames here is g_solar, the drafts and edit flags of
 * the two solar text rows. A page opens its section, fills it when kui_begin_section returns true,
 * and calls EndChild either way, because ImGui wants a begun child ended even when it is not
 * visible.
 */
#include "kestrel-ui/screens/optional_pages.h"

#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/controller_config_sections.h"
#include "kestrel-ui/screens/hotkeys_page.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>

namespace {
// Drafts of the two solar text rows, kept apart from the settings so that typing changes nothing
// until the row is saved. The array sizes bound the input: 15 characters for the postal code and 7
// for the country, plus the terminator.
struct SolarEdit {
  char zip[16];
  bool zip_editing;
  char country[8];
  bool country_editing;
};
// Zero-initialised as a global, so both rows start out showing the stored value rather than the
// edit field.
SolarEdit g_solar;

// Shown after ImGui's normal hover delay, as the other screens' tooltips are.
void delayed_tooltip(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(320);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Moves the cursor so that an item of width w ends at the right edge of the content region. With
// the cursor at x 100, 400 available and w 78, the item starts at 422 and ends at 500. An item
// wider than the space left would start further left, over the label.
void right_align(float w) {
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - w);
}

// One text setting with two faces: the stored value with an Edit button, or an input field with
// Save and Cancel. The caller owns buf and editing, which must outlive the frame; N is deduced
// from the array, so the input limit follows the buffer's real size.
template <size_t N>
void edit_row(LauncherModel* m, const LauncherTheme& t, const char* label, const char* id, char (&buf)[N],
              bool& editing, const char* stored, const char* empty_text, float min_width, const char* save,
              const char* cancel, const char* edit, void (*set)(LauncherModel*, const char*)) {
  ImGui::Dummy(ImVec2(0, 4));
  kui_row_label(label, t, 0);
  if (editing) {
    // Leaves room for the two 78-wide buttons and the two gaps before them. With 400 available and
    // a spacing of 8 the field gets 400 - 156 - 16 = 228; min_width takes over when the window is
    // narrow.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 156 - 2 * t.spacing_x, min_width));
    bool enter = ImGui::InputText(id, buf, N, ImGuiInputTextFlags_EnterReturnsTrue);
    bool saved = enter;
    // Enter already counts as saving, so the Save button is left out on that one frame.
    if (!enter) {
      ImGui::SameLine(0, t.spacing_x);
      saved = ImGui::Button(save, ImVec2(78, 28));
    }
    if (saved) {
      set(m, buf);
      editing = false;
    }
    ImGui::SameLine(0, t.spacing_x);
    if (ImGui::Button(cancel, ImVec2(78, 28))) editing = false;
    return;
  }
  ImGui::AlignTextToFramePadding();
  if (stored[0])
    ImGui::TextColored(kui_vec4(t.text), "%s", stored);
  else
    ImGui::TextColored(kui_vec4(t.text_muted), "%s", empty_text);
  right_align(78);
  if (ImGui::Button(edit, ImVec2(78, 28))) {
    // Starting from the stored value on each Edit keeps a draft abandoned with Cancel from coming
    // back.
    kui_copy_str(buf, N, stored);
    editing = true;
  }
}
}  // namespace

// Draws into whatever window is current and opens no section itself; draw_input_page supplies one.
void draw_input_options(LauncherModel* m, const LauncherTheme& t) {
  kui_section_title("INPUT");
  bool drawn = false;
  // Puts space before a switch only if another one was drawn above it, so the first one offered
  // sits right under the title whichever it is.
  auto gap = [&] {
    if (drawn) ImGui::Dummy(ImVec2(0, t.spacing_y));
    drawn = true;
  };
  if (kui_multitap_available(m)) {
    gap();
    bool on = kui_multitap_enabled(m);
    // ImGui flips the local copy on a click, but the model operation is a toggle that takes no
    // target value. Comparing with the model again makes sure the toggle runs only when the two
    // really differ.
    if (ImGui::Checkbox("Multitap", &on) && on != kui_multitap_enabled(m)) kui_toggle_multitap(m);
    delayed_tooltip(
        "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
        "Netplay lobbies with 3 or more players always use multitap.");
  }
  if (kui_multitap_analog_available(m)) {
    gap();
    bool on = kui_multitap_analog_enabled(m);
    if (ImGui::Checkbox("Multitap analog (hack)", &on) && on != kui_multitap_analog_enabled(m))
      kui_toggle_multitap_analog(m);
    delayed_tooltip(
        "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
        "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
  }
  if (kui_stylus_offered(m)) {
    gap();
    bool on = kui_stylus_enabled(m);
    if (ImGui::Checkbox("Virtual Stylus", &on) && on != kui_stylus_enabled(m)) kui_toggle_stylus(m);
  }
}

void draw_input_page(LauncherModel* m, const LauncherTheme& t) {
  if (kui_begin_section("input", false, false, ImGui::GetContentRegionAvail().x)) draw_input_options(m, t);
  ImGui::EndChild();
}

void draw_solar_page(LauncherModel* m, const LauncherTheme& t) {
  if (kui_begin_section("solar", false, false, ImGui::GetContentRegionAvail().x)) {
    kui_section_title("SOLAR SENSOR");
    kui_row_label("Light source", t, 0);
    // The settings word holds 1 for live sunlight and 0 for a fixed level.
    const bool live = m->settings.f.SolarLive != 0;
    right_align(192 + t.spacing_x);
    if (ImGui::Button(live ? "Live \xE2\x9C\x93" : "Live", ImVec2(96, 28))) kui_solar_set_live(m, 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0, t.spacing_x);
    if (ImGui::Button(live ? "Fixed" : "Fixed \xE2\x9C\x93", ImVec2(96, 28))) kui_solar_set_live(m, 0);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Hold a chosen level. Makes no network request.");
    // Reads the field again instead of using live, so a change the buttons above made to it
    // already counts in this frame.
    if (!m->settings.f.SolarLive) {
      ImGui::Dummy(ImVec2(0, 4));
      kui_row_label("Level", t, 0);
      right_align(200);
      ImGui::SetNextItemWidth(200);
      int level = m->settings.f.SolarLevel;
      if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) kui_solar_set_level(m, level);
    } else {
      edit_row(m, t, "Postal code", "##solarzip", g_solar.zip, g_solar.zip_editing, m->settings.f.SolarPostalCode,
               "(not set \xE2\x80\x94 sensor stays dark)", 80, "Save", "Cancel", "Edit", kui_solar_set_postal_code);
      // ImGui derives a button's identity from its label, and the postal code row already uses
      // Save, Cancel and Edit in this window. The ##cc part keeps the two sets apart and is not
      // displayed.
      edit_row(m, t, "Country", "##solarcc", g_solar.country, g_solar.country_editing, m->settings.f.SolarCountryCode,
               "us", 60, "Save##cc", "Cancel##cc", "Edit##cc", kui_solar_set_country);
      ImGui::Dummy(ImVec2(0, 4));
      kui_row_label("Full sun", t, 0);
      right_align(200);
      ImGui::SetNextItemWidth(200);
      // A stored value of 0 or less stands for no choice and shows as 900; 650 shows as 650. The
      // 900 reaches the model only through a move of the slider.
      int watts = m->settings.f.SolarFullSun > 0 ? m->settings.f.SolarFullSun : 900;
      if (ImGui::SliderInt("##solarfullsun", &watts, 300, 1200, "%d W/m\xC2\xB2")) kui_solar_set_full_sun(m, watts);
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
    }
  }
  ImGui::EndChild();
}

void draw_identity_page(LauncherModel* m, const LauncherTheme& t) {
  if (kui_begin_section("identity", false, false, ImGui::GetContentRegionAvail().x)) {
    kui_section_title("ONLINE");
    float w = ImGui::GetContentRegionAvail().x;
    ImGui::TextColored(kui_vec4(t.text_muted), "Player name");
    ImGui::SetNextItemWidth(w);
    // ImGui edits the settings field in place, so there is no draft or save step as in edit_row,
    // and the field's own size limits the name.
    ImGui::InputTextWithHint("##identity_name", "console default", m->settings.f.NetplayName,
                             sizeof m->settings.f.NetplayName);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("The name other players see online (the console nickname). Leave empty for the default.");
    const char* note = m->ui.identity_note;
    if (note && *note) {
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::PushTextWrapPos(0);
      // The note is passed as an argument to "%s", so a percent sign in it prints as it is.
      ImGui::TextColored(kui_vec4(t.text_muted), "%s", note);
      ImGui::PopTextWrapPos();
    }
  }
  ImGui::EndChild();
}

void draw_assist_tools_page(LauncherModel* m, const LauncherTheme& t) {
  if (kui_begin_section("assist_tools_page", false, false, ImGui::GetContentRegionAvail().x)) {
    kui_section_title("ASSIST TOOLS / CHEATS");
    bool on = m->settings.f.AssistEnabled != 0;
    if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on)) m->settings.f.AssistEnabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushTextWrapPos(0);
    const char* about = m->ui.assist_description;
    ImGui::TextColored(kui_vec4(t.text_muted), "%s",
                       about && *about ? about
                                       : "This optional host mode enables game-specific convenience features. The "
                                         "game window should disclose when it is active.");
    ImGui::PopTextWrapPos();
    // A finer scale gets its fractional slider in the controller configuration.
    if (kui_fast_forward_scale(m) <= 1 && m->assist_min < m->assist_max) {
      // Reached only with a real range to choose from: a minimum of 2 and a maximum of 2 leaves
      // the slider out.
      ImGui::Dummy(ImVec2(0, 8));
      ImGui::TextColored(kui_vec4(t.accent2), "FAST-FORWARD SPEED");
      ImGui::TextColored(kui_vec4(t.text_muted), "Target emulation speed while Fast-forward is held or latched.");
      ImGui::SetNextItemWidth(360);
      int v = m->settings.f.AssistValue;
      if (ImGui::SliderInt("##assist_fast_forward_speed", &v, m->assist_min, m->assist_max, "%dx"))
        m->settings.f.AssistValue = v;
    }
    if (m->ui.assist_bindings_offered) {
      ImGui::Dummy(ImVec2(0, 8));
      draw_assist_controls(m, t, "assist_binds", 0, true);
    }
  }
  ImGui::EndChild();
}
