/*
 * Draws the audio section of the settings from top to bottom, from the sound switch and volume to
 * MSU-1 music, language and a mod's audio buffer. The rows read the model afresh in each frame and
 * pass a change to a model function, a provider callback or a settings field, so no widget state
 * is kept here. Optional rows appear only if the host offers them. Soundtracks come from two
 * places, a provider with callbacks and a plain host list, and both can show together. File and
 * folder choices hand their result to a completion bound to the model.
 */
#include "kestrel-ui/screens/audio_settings.h"

#include "kestrel-ui/screens/draw_kit.h"

#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/controller_page.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/screens/content_pick.h"
#include "kestrel-ui/screens/display_settings.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/host_system.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/mod_option_rows.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/pick_completions.h"
#include "kestrel-ui/screens/settings_rows.h"
#include "kestrel-ui/screens/widget_kit.h"
#include "lumenforge/base/decimal_text.h"

#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool msu_chooser_hidden(const LauncherModel* m) { return m->msu1.chooser_hidden; }
const char* msu_help(const LauncherModel* m) { return m->msu1.help; }

// The four callbacks the chooser calls must be there; the help text and the type names are
// optional and tested where they are used.
bool provider_complete(const KestrelLauncherCSoundtrackProvider* p) {
  return p && p->count && p->get && p->selected && p->select;
}

void msu_file_pick(LauncherModel* m) {
  kui_pick_open_file(m, "Select MSU-1 music file", {"*.msu"}, "MSU-1 music", kui_msu1_completion(m));
}

void draw_managed_soundtracks(LauncherModel* m, const LauncherTheme& t, const KestrelLauncherCSoundtrackProvider* p) {
  ImGui::TextUnformatted("Soundtrack");
  ImGui::SetNextItemWidth(-1);
  ImGui::BeginDisabled(kui_content_import_busy(m));
  const char* current = p->selected(p->user_data);
  std::string cur = current ? kui_fixed_text(current, 96) : std::string();
  if (ImGui::BeginCombo("##managed_soundtrack", kui_managed_soundtrack_preview(m).c_str())) {
    if (ImGui::Selectable("Installed pack music", cur.empty())) p->select(p->user_data, "");
    int n = p->count(p->user_data);
    for (int i = 0; i < n; ++i) {
      KestrelLauncherCSoundtrack s;
      if (!kui_managed_soundtrack_get(m, i, &s)) continue;
      ImGui::PushID(i);
      if (ImGui::Selectable(s.label, cur == s.id)) p->select(p->user_data, s.id);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  // The provider's note belongs to the chooser as a whole: it stays visible
  // under the combo rather than hiding behind a hover.
  if (p->help && *p->help) ImGui::TextWrapped("%s", p->help);
  const KestrelLauncherCContentProvider* c = m->host.content_provider;
  if (!c || !c->type_count || !c->type_get) return;
  // A pending file choice also disables the buttons, so a second one cannot start on top of the
  // first.
  bool busy = kui_content_import_busy(m) || kui_file_choice_pending();
  int n = c->type_count(c->user_data);
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCCustomContentType type;
    if (!kui_content_type_get(m, i, &type)) continue;
    // The provider names one content type for folders and one for packs. A type gets a button only
    // if its name equals the one for its own kind; a null name gives no button for that kind.
    const char* want = type.import_folder ? p->folder_type : p->pack_type;
    if (!want || strcmp(type.name, want) != 0) continue;
    ImGui::PushID(i);
    ImGui::BeginDisabled(busy);
    if (ImGui::Button(type.import_folder ? "Import music folder..." : "Import music pack...")) content_pick(m, type);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}

// Draws the switch, then the provider's chooser if there is one, then the host's own list or path
// row unless the chooser is hidden. The help marker is for hosts without a provider, since a
// provider brings its own help text.
void draw_msu_rows(LauncherModel* m, const LauncherTheme& t) {
  // The checkbox changes only this local copy; the toggle call makes the change in the model.
  bool on = m->settings.f.Msu1Enabled != 0;
  if (ImGui::Checkbox("Enable MSU-1 music", &on)) kui_toggle_msu1_music(m);
  const KestrelLauncherCSoundtrackProvider* p = m->host.soundtrack_provider;
  if (!p) {
    const char* help = msu_help(m);
    if (help && *help) {
      ImGui::SameLine(0, 6);
      ImGui::TextColored(kui_vec4(t.accent), "(?)");
      if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(help);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
      }
    }
  } else if (provider_complete(p)) {
    draw_managed_soundtracks(m, t, p);
  }
  if (msu_chooser_hidden(m)) return;
  const bool listed = m->host.soundtracks && m->host.soundtrack_count > 0;
  const std::string chosen = kui_fixed_text(m->settings.f.Msu1Soundtrack);
  if (listed) {
    // Stays if the stored id matches no entry, so an id missing from the list also shows as
    // "Custom...".
    const char* preview = "Custom...";
    for (int i = 0; i < m->host.soundtrack_count; ++i) {
      const KuiSoundtrackEntry& e = m->host.soundtracks[i];
      const char* id = e.id ? e.id : "";
      if (chosen == id) preview = e.label ? e.label : id;
    }
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##msu_soundtrack", preview)) {
      for (int i = 0; i < m->host.soundtrack_count; ++i) {
        const KuiSoundtrackEntry& e = m->host.soundtracks[i];
        const char* id = e.id ? e.id : "";
        ImGui::PushID(i);
        // An entry without an id cannot be picked: the empty id is what "Custom..." passes on.
        if (ImGui::Selectable(e.label ? e.label : id, chosen == id,
                              *id ? 0 : ImGuiSelectableFlags_Disabled))
          kui_set_msu1_soundtrack(m, id);
        ImGui::PopID();
      }
      if (ImGui::Selectable("Custom...", chosen.empty())) {
        // The text in chosen was copied before the combo, so the path row below reacts to this
        // only in the next frame.
        kui_set_msu1_soundtrack(m, "");
        msu_file_pick(m);
      }
      ImGui::EndCombo();
    }
  }
  // With a list the path row belongs to the custom choice alone; without one it is drawn each
  // time, on the line of the last item.
  if (!listed || chosen.empty()) {
    if (!listed) ImGui::SameLine(0, 14);
    const std::string path = kui_fixed_text(m->settings.f.Msu1Dir);
    char buf[192];
    // Room for the path is what the 78-pixel button and one spacing leave, but at least 50: 400
    // available and a spacing of 8 give 314.
    float width = std::max(ImGui::GetContentRegionAvail().x - 78 - t.spacing_x, 50.0f);
    kui_ellipsize_left(path.empty() ? "(not set)" : path.c_str(), buf, sizeof buf, width);
    ImGui::TextColored(kui_vec4(t.text_muted), "%s", buf);
    ImGui::SameLine();
    // Aligns the button with the right edge; the maximum keeps it from sliding back over the path
    // in a narrow window.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 78));
    if (ImGui::Button("Browse##msu", ImVec2(78, 30))) {
      if (!listed)
        kui_pick_folder(m, "Select MSU-1 music folder", kui_msu1_completion(m));
      else
        msu_file_pick(m);
    }
  }
}

// Looks for one known feature among the mod provider's and draws its buffer slider and diagnostics
// row. A missing callback or feature means no rows at all.
void draw_audio_buffer(LauncherModel* m, const LauncherTheme& t) {
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !p->feature_set_option) return;
  KestrelLauncherCModFeature feature{};
  bool found = false;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n && !found; ++i) {
    KestrelLauncherCModFeature f{};
    if (!p->feature_get(p->user_data, i, &f)) continue;
    // Fixed-size fields filled by the provider are terminated before strcmp reads them.
    kui_fixed_terminate(f.id);
    kui_fixed_terminate(f.package_id);
    // The audio page knows the feature as "psx.audio.low-latency" of package
    // "low-latency-audio"; the mod option rows name their audio-buffer option
    // by their own pair.
    if (strcmp(f.id, "psx.audio.low-latency") == 0 && strcmp(f.package_id, "low-latency-audio") == 0 &&
        kui_mod_feature_visible(p, &f)) {
      feature = f;
      found = true;
    }
  }
  if (!found) return;
  ImGui::PushID("audio_buffer_settings");
  // The rows stay visible but greyed while the game image is unsettled or the feature is off.
  // Nested disabling adds up: the read-only test below can only disable further, not re-enable.
  ImGui::BeginDisabled(!kui_game_image_settled(m) || !feature.enabled);
  for (int j = 0; j < feature.option_count; ++j) {
    KestrelLauncherCModOption o{};
    if (!p->feature_option_get(p->user_data, feature.package_id, feature.id, j, &o)) continue;
    kui_fixed_terminate(o.key);
    kui_fixed_terminate(o.value);
    // The shared slider takes no range, so the option is drawn only if its bounds and step are
    // exactly 20 to 180 by 5.
    if (strcmp(o.key, "target_ms") == 0 && o.minimum == 20 && o.maximum == 180 && o.step == 5) {
      ImGui::BeginDisabled(o.read_only != 0);
      kui_setting_row_label("Audio Buffer", t, 150);
      // A whole decimal number within int, shown as it is; text that is not a
      // number starts from the option's minimum.
      long long v = 0;
      int ms = parse_decimal(o.value, &v) && v >= INT_MIN && v <= INT_MAX ? int(v) : int(o.minimum);
      ImGui::SetNextItemWidth(150);
      // The settings rows' one audio-latency control, as the mod option rows draw it.
      if (draw_audio_latency_slider("##buffer", &ms) && !o.read_only) {
        // Option values travel as text; 24 bytes hold the longest int with its sign and
        // terminator.
        char text[24];
        snprintf(text, sizeof text, "%d", ms);
        if (!p->feature_set_option(p->user_data, feature.package_id, feature.id, o.key, text))
          kui_mod_error_set(m);
      }
      ImGui::EndDisabled();
    } else if (strcmp(o.key, "diagnostics") == 0) {
      draw_mod_option_row(m, feature, o);
    }
  }
  ImGui::TextDisabled("Applies at next game start.");
  ImGui::EndDisabled();
  ImGui::PopID();
}

}  // namespace

// Without a model or a complete provider the answer is the pack music text. An entry that cannot
// be fetched is passed over, so a current id that belongs to it reads as not installed.
std::string kui_managed_soundtrack_preview(const LauncherModel* m) {
  const KestrelLauncherCSoundtrackProvider* p = m ? m->host.soundtrack_provider : nullptr;
  if (!provider_complete(p)) return "Installed pack music";
  const char* current = p->selected(p->user_data);
  std::string cur = current ? kui_fixed_text(current, 96) : std::string();
  int n = p->count(p->user_data);
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCSoundtrack s;
    if (kui_managed_soundtrack_get(m, i, &s) && cur == s.id) return s.label;
  }
  return cur.empty() ? "Installed pack music" : "Previously selected soundtrack (not installed)";
}

bool kui_audio_has_optional_rows(const LauncherModel* m) {
  if (!m) return false;
  const LauncherHostConfig& h = m->host;
  return h.soundtrack_provider || (h.soundtracks && h.soundtrack_count > 0) || kui_hq_spu_offered(m) ||
         h.language_count > 0 || h.audio_device_count > 0;
}

void draw_audio_page(LauncherModel* m, const LauncherTheme& theme) {
  if (!m) return;
  bool fixed = kui_settings_two_columns && !kui_audio_has_optional_rows(m);
  // EndChild is due whatever the section call returned, as ImGui requires for a child window; only
  // the contents are skipped.
  if (kui_begin_section("audio", fixed, fixed, 0)) draw_audio_controls(m, theme);
  ImGui::EndChild();
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& t) {
  if (!m) return;
  LauncherSettingsFields& s = m->settings.f;
  kui_section_title("AUDIO");
  if (kui_host_system && kui_host_system->sound_switch_offered) {
    kui_setting_row_label("Enable sound", t, ImGui::GetFrameHeight());
    bool on = s.EnableAudio != 0;
    if (ImGui::Checkbox("##host_sound_enabled", &on)) s.EnableAudio = on ? 1 : 0;
  }
  // A rate of 0 or less, or a game row with audio_flag set, hides this control; m->row may be
  // null.
  if (s.AudioFreq > 0 && !(m->row && m->row->audio_flag)) {
    float w = kui_option_column_width(m, "Sample rate", t, kui_cycle_audio_freq, kui_audio_freq_text);
    kui_setting_row_label("Sample rate", t, w);
    if (ImGui::Button(kui_audio_freq_text(m), ImVec2(w, 30))) kui_cycle_audio_freq(m);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Choose the host audio output sample rate. Game and music speed stay unchanged.");
  }
  kui_setting_row_label("Volume", t, 150);
  ImGui::PushID("vol");
  // Taken before the buttons, so a click on either shows in the number from the next frame.
  const int volume = s.Volume;
  if (ImGui::Button("-", ImVec2(32, 30))) kui_adjust_volume(m, -5);
  ImGui::SameLine(0, 6);
  char text[16];
  snprintf(text, sizeof text, "%d%s", volume, "%");
  // The number is centred in a fixed 74-pixel slot and the plus button starts 80 pixels from the
  // slot's left edge, so the buttons stay put as the text grows from "5%" to "100%". Text 34 wide
  // starts 20 in.
  ImVec2 at = ImGui::GetCursorPos();
  float tw = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (74 - tw) / 2), at.y));
  kui_text_centred_on_row(30);
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPos(ImVec2(at.x + 74 + 6, at.y));
  if (ImGui::Button("+", ImVec2(32, 30))) kui_adjust_volume(m, 5);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Adjust the game's output volume.");
  ImGui::PopID();
  if (m->host.audio_device_count > 0 && m->host.audio_devices) {
    kui_row_label("Output device", t, 0);
    ImGui::SetNextItemWidth(-1);
    // An empty stored name means the system default, which the setter gets as null.
    const std::string chosen = kui_fixed_text(s.AudioDevice);
    if (ImGui::BeginCombo("##audiodev", kui_audio_device_name(m))) {
      if (ImGui::Selectable("(system default)", chosen.empty())) kui_set_audio_device(m, nullptr);
      for (int i = 0; i < m->host.audio_device_count; ++i) {
        const char* name = m->host.audio_devices[i];
        if (!name || !*name) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(name, chosen == name)) kui_set_audio_device(m, name);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  if (kui_hq_spu_offered(m)) {
    kui_setting_row_label("High-quality SPU", t, ImGui::GetFrameHeight());
    bool hq = s.HqSpu != 0;
    if (ImGui::Checkbox("##spuhq", &hq)) kui_toggle_hq_spu(m);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                        "original mix; other unsupported mixes fall back after verification. No extra delay is added.");
  }
  if (m->host.msu1_offered) draw_msu_rows(m, t);
  if (m->host.language_count > 0 && m->host.language_names) {
    ImGui::Dummy(ImVec2(0, 6));
    kui_section_title("LOCALIZATION");
    float w = kui_option_column_width(m, "Language", t, kui_cycle_language, kui_language_name);
    kui_setting_row_label("Language", t, w);
    if (ImGui::Button(kui_nonnull_str(kui_language_name(m)), ImVec2(w, 30))) kui_cycle_language(m);
  }
  draw_audio_buffer(m, t);
}
