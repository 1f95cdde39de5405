/*
 * Draws the rows for launcher settings and mod options. Most rows follow one path: measure the
 * widest value, turn it into a control width with kui_option_value_width, place the label, then
 * draw the control and pass the choice on. The thread rows are the exception, writing their
 * settings words directly. Number fields keep their edit between passes under their ImGui ID and
 * hand text back to the caller only once the edit is finished.
 */
#include "kestrel-ui/screens/settings_rows.h"

#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

const KuiChoice kui_window_scale_choices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const KuiChoice kui_run_ahead_choices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
const KuiChoice kui_fullscreen_choices[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// The order matters and does not follow the values: kui_vsync_label measures only the first
// kui_vsync_mode_count entries, so that count must not exceed four.
const KuiChoice kui_vsync_choices[4] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

namespace {
// The value under edit, with the option text it was read from. When the option's text no longer
// matches, the value is read again.
struct KuiNumberFieldState {
  int64_t value;
  std::string text;
};
std::map<ImGuiID, KuiNumberFieldState> g_number_fields;

// Fits kui_max_text_width to the collector's callback; user must point to a float.
void sink(const char* name, void* user) { kui_max_text_width(name, static_cast<float*>(user)); }

// The rows' tooltips wait for ImGui's normal hover delay; rows that may be
// disabled still explain themselves.
bool hovered_with_delay(bool also_disabled = true) {
  return ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal |
                              (also_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None));
}

// Accepts only a whole decimal number: "12x", an empty string and a number too large for the type
// all give the fallback. errno is cleared first because strtoll sets it on failure but never
// resets it.
int64_t parse_value(const char* text, int64_t fallback) {
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (errno || end == text || *end) return fallback;
  return v;
}
}  // namespace

float kui_option_value_width(const char* label, const LauncherTheme& t, bool with_arrow, float content_w) {
  float avail = ImGui::GetContentRegionAvail().x;
  // Compact rows ignore the content. With 300 available the label side keeps 144 and the control
  // gets 156; with 500 the label side keeps 190 and the remaining 310 is capped at 230.
  if (kui_compact_rows) return std::min(avail - std::min(0.48f * avail, 190.0f), 230.0f);
  const ImGuiStyle& s = ImGui::GetStyle();
  float w = std::max(2 * s.FramePadding.x + content_w + (with_arrow ? ImGui::GetFrameHeight() : 0), 150.0f);
  float f = avail - ImGui::CalcTextSize(kui_nonnull_str(label)).x - t.spacing_x;
  // A control wider than the room beside its label shrinks to that room, but not below 150. A
  // wanted width of 220 becomes 180 when 180 is free, and 150 when only 100 is.
  return w <= f ? w : std::max(f, 150.0f);
}

// Only ever raises the total, so a caller starts at 0 and calls it once for each text.
void kui_max_text_width(const char* text, float* widest) {
  float w = ImGui::CalcTextSize(kui_nonnull_str(text)).x;
  if (widest && w > *widest) *widest = w;
}

// Measures all the collected names and not just the current one, so the button keeps its width as
// its value cycles. No arrow is counted, as the control is a button.
float kui_option_column_width(LauncherModel* m, const char* label, const LauncherTheme& t,
                              KuiOptionCycleFn cycle_fn, KuiOptionNameFn name_fn) {
  float widest = 0;
  kui_collect_option_values(m, cycle_fn, name_fn, sink, &widest);
  return kui_option_value_width(label, t, false, widest);
}

// Returns the width for the VSync control, not a text.
float kui_vsync_label(LauncherModel* m, const LauncherTheme& t) {
  float widest = 0;
  const int n = kui_vsync_mode_count(m);
  for (int i = 0; i < n; ++i) kui_max_text_width(kui_vsync_choices[i].name, &widest);
  return kui_option_value_width("VSync", t, true, widest);
}

// Returns the chosen value, not its index. Without a pick it returns current unchanged, even when
// no choice matches it and the preview is blank.
int kui_option_combo(const char* label, const LauncherTheme& t, const char* combo_id, const KuiChoice* choices,
                     int count, int current) {
  float widest = 0;
  const char* preview = "";
  for (int i = 0; i < count; ++i) {
    if (choices[i].name && choices[i].name[0]) kui_max_text_width(choices[i].name, &widest);
    if (choices[i].value == current) preview = choices[i].name;
  }
  float w = kui_option_value_width(label, t, true, widest);
  kui_setting_row_label(label, t, w);
  ImGui::SetNextItemWidth(w);
  int result = current;
  if (ImGui::BeginCombo(combo_id, preview)) {
    for (int i = 0; i < count; ++i)
      if (ImGui::Selectable(choices[i].name, choices[i].value == current)) result = choices[i].value;
    ImGui::EndCombo();
  }
  return result;
}

void draw_window_scale_row(LauncherModel* m, const LauncherTheme& t) {
  bool fullscreen = m->settings.f.Fullscreen != 0;
  ImGui::BeginDisabled(fullscreen);
  int current = m->settings.f.WindowScale > 0 ? m->settings.f.WindowScale : 1;
  int v = kui_option_combo("Window scale", t, "##window_scale", kui_window_scale_choices, 6, current);
  if (hovered_with_delay()) ImGui::SetTooltip("Window scale applies to windowed mode only.");
  ImGui::EndDisabled();
  // Runs on each pass and not only after a pick, so a stored scale of 0 or less is handed over as
  // 1.
  kui_set_window_scale(m, v);
}

void draw_run_ahead_row(LauncherModel* m, const LauncherTheme& t) {
  int v = kui_option_combo("Run-ahead", t, "##run_ahead", kui_run_ahead_choices, 5, m->settings.f.RunAhead);
  if (hovered_with_delay(false))
    ImGui::SetTooltip(
        "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
        "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
        "netplay,\nwhere a peer's input cannot be predicted.");
  kui_set_run_ahead(m, v);
}

void draw_fullscreen_row(LauncherModel* m, const LauncherTheme& t) {
  float widest = 0;
  for (const KuiChoice& c : kui_fullscreen_choices) kui_max_text_width(c.name, &widest);
  float w = kui_option_value_width("Fullscreen", t, true, widest);
  kui_setting_row_label("Fullscreen", t, w);
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##fullscreen", kui_fullscreen_name(m))) {
    // Here the setter runs only when an entry is picked.
    for (const KuiChoice& c : kui_fullscreen_choices)
      if (ImGui::Selectable(c.name, m->settings.f.Fullscreen == c.value)) kui_set_fullscreen(m, c.value);
    ImGui::EndCombo();
  }
}

bool draw_vsync_row(LauncherModel* m, const LauncherTheme& t) {
  const char* mod = kui_vsync_override_mod_name(m);
  if (!mod) return false;
  float w = kui_vsync_label(m, t);
  kui_setting_row_label("VSync", t, w);
  ImGui::SetNextItemWidth(w);
  ImGui::BeginDisabled();
  if (ImGui::BeginCombo("##vsync_overridden", "Off")) ImGui::EndCombo();
  ImGui::EndDisabled();
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(kui_vec4(t.text_muted), "Off while this mod is on: %s", mod);
  ImGui::PopTextWrapPos();
  return true;
}

void draw_aspect_ratio_row(LauncherModel* m, const LauncherTheme& t) {
  if (!m || (m->host.aspect_count < 1 && m->host.aspect_mask == 0)) return;
  const char* label = m->host.aspect_title && m->host.aspect_title[0] ? m->host.aspect_title : "Aspect ratio";
  ImGui::PushID("aspect_ratio");
  float w = kui_option_column_width(m, label, t, kui_cycle_display_aspect, kui_display_aspect_name);
  bool experimental = m->host.aspect_row_extra != 0;
  // The tag and its gap of 8 count toward the width reserved beside the label, so the label leaves
  // room for both the button and the tag.
  float label_w = experimental ? w + ImGui::CalcTextSize("EXPERIMENTAL").x + 8 : w;
  kui_setting_row_label(label, t, label_w);
  if (ImGui::Button(kui_display_aspect_name(m), ImVec2(w, 30))) kui_cycle_display_aspect(m);
  if (experimental) {
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_vec4(t.warn), "EXPERIMENTAL");
  }
  if (m->host.aspect_help && m->host.aspect_help[0] && hovered_with_delay(false))
    ImGui::SetTooltip("%s", m->host.aspect_help);
  ImGui::PopID();
}

void draw_thread_rows(LauncherModel* m, const LauncherTheme& t) {
  if (!kui_render_thread_offered(m)) return;
  float w = ImGui::GetFrameHeight();
  auto row = [&](const char* label, const char* id, int32_t* word, const char* tip, bool also_disabled = true) {
    kui_setting_row_label(label, t, w);
    bool on = *word != 0;
    // Any non-zero word shows as ticked, and the word is rewritten only on a click: a stored 2
    // stays 2 until then and becomes 0.
    if (ImGui::Checkbox(id, &on)) *word = on ? 1 : 0;
    if (hovered_with_delay(also_disabled)) ImGui::SetTooltip("%s", tip);
  };
  row("Render thread", "##render_thread", &m->settings.f.RenderThread,
      "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
      "glitches. Applies at next launch.",
      false);
  // Disabling greys out the two dependent rows but leaves their stored words alone, so they show
  // the same choices when the render thread is on again.
  ImGui::BeginDisabled(!kui_render_thread_enabled(m));
  row("Present thread", "##present_thread", &m->settings.f.ThreadRows[0],
      "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
      "thread. Applies at next launch.");
  if (!m->ui.smooth_motion_hidden)
    row("Smooth motion", "##frame_generation", &m->settings.f.ThreadRows[1],
        "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame "
        "of delay. Needs Render thread. Applies at next launch.");
  ImGui::EndDisabled();
}

// Ends by setting the next item's width, so the caller must draw its control straight after. In
// compact mode it also needs an active theme, which it dereferences.
void kui_option_label(const char* label) {
  label = kui_nonnull_str(label);
  if (kui_compact_rows) {
    float w = kui_option_value_width(label, *kui_active_theme, false, 0);
    kui_setting_row_label(label, *kui_active_theme, w);
    ImGui::SetNextItemWidth(w);
    return;
  }
  float avail = ImGui::GetContentRegionAvail().x;
  float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextWrapped("%s", label);
  // The control sits beside the label only in a wide row with a short label. At the limit of 490
  // the column at 260 leaves exactly the control's full 230; otherwise the control goes on the
  // next line.
  if (avail >= 490 && ImGui::CalcTextSize(label).x <= 240) {
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(x0 + 260);
  }
  // The lower limit of 1 matters because ImGui gives zero and negative item widths other meanings.
  ImGui::SetNextItemWidth(std::max(1.0f, std::min(230.0f, ImGui::GetContentRegionAvail().x)));
}

int kui_audio_latency_index(int ms, const char** caption) {
  if (ms < 20) {
    *caption = "Experimental";
    return 0;
  }
  if (ms > 180) {
    *caption = "More reserve";
    return 32;
  }
  *caption = ms == 20 ? "Experimental / Unstable" : ms < 70 ? "Experimental" : ms == 70 ? "Recommended" : "More reserve";
  // Maps 20 to 180 ms onto steps 0 to 32, rounding down: 70 and 72 both give 10.
  return (ms - 20) / 5;
}

bool draw_audio_latency_slider(const char* id, int* ms) {
  ImGui::PushID(id);
  const char* caption = "";
  int index = kui_audio_latency_index(*ms, &caption);
  char text[96];
  // The finished text is passed as the slider's format. It contains no percent sign, so the slider
  // shows the milliseconds and not its index. NoInput stops the user from typing an index by hand.
  snprintf(text, sizeof text, "%d ms - %s", *ms, caption);
  bool changed = ImGui::SliderInt("##latency", &index, 0, 32, text, ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
  // Written only when the handle moves, so a value between steps, such as 72, survives being
  // displayed. Index 10 gives 20 + 50 = 70.
  if (changed) *ms = 20 + 5 * index;
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip(
        "20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
        "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker latency.");
  if (ImGui::SmallButton("Reset to Defaults")) {
    *ms = 70;
    // Counts as a change even if the value was already 70.
    changed = true;
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.");
  ImGui::PopID();
  return changed;
}

// Clamps first, then rounds down to a whole number of steps from lo. With lo 10, hi 100 and step
// 25, 99 is 89 above lo, the remainder is 14, and the result is 85. A step below 1 counts as 1,
// and a hi below lo gives lo.
int64_t kui_number_commit_value(int64_t v, int64_t lo, int64_t hi, int64_t step) {
  step = std::max<int64_t>(step, 1);
  v = std::clamp(v, lo, std::max(lo, hi));
  return v - (v - lo) % step;
}

// Adds a decimal for each division by ten until 19 or less is left: 10 gives 1, 20 gives 2 and
// 1000 gives 3.
int kui_slider_decimals(int64_t scale) {
  int decimals = 1;
  for (int64_t s = scale; s > 19; s /= 10) ++decimals;
  return decimals;
}

// Text that is not a number starts at lo.
int64_t kui_number_start_value(const char* text, int64_t lo, int64_t hi) {
  return std::clamp(parse_value(text, lo), lo, std::max(lo, hi));
}

// Writes buf only when it returns true, that is, when there is a new value to store; an edit still
// under way returns false.
bool draw_option_number_field(const KestrelLauncherCModOption& o, char* buf, size_t buf_size, bool audio_buffer_ok) {
  kui_option_label(o.label);
  int64_t lo = o.minimum, hi = std::max(o.minimum, o.maximum);
  int64_t value = kui_number_start_value(o.value, lo, hi);
  // An option with exactly this range and step gets the latency slider if the caller allows it.
  // That path commits on each change and bypasses the stored edit state.
  if (audio_buffer_ok && o.minimum == 20 && o.maximum == 180 && o.step == 5) {
    int ms = static_cast<int>(value);
    if (!draw_audio_latency_slider("##audio_buffer", &ms)) return false;
    snprintf(buf, buf_size, "%d", ms);
    return true;
  }
  ImGuiID id = ImGui::GetID("##integer");
  auto [entry, added] = g_number_fields.try_emplace(id);
  KuiNumberFieldState& st = entry->second;
  // Reloads when the option's text has changed elsewhere, but leaves an unfinished edit alone
  // while the text stays the same.
  if (added || st.text != o.value) {
    st.value = value;
    st.text = o.value;
  }
  int64_t step = std::max<int64_t>(o.step, 1);
  int64_t scale = 0;
  int32_t slider = 0;
  // Copies the slider flag from offset 0 and the scale from offset 8 of the reserved bytes; memcpy
  // avoids alignment and aliasing trouble.
  memcpy(&slider, o.reserved, sizeof slider);
  memcpy(&scale, o.reserved + 8, sizeof scale);
  // The largest range in which a double holds every integer exactly. A scaled option with limits
  // beyond it falls through to the plain input field.
  const int64_t kExact = (int64_t(1) << 53) - 1;
  bool edited;
  if (slider && scale > 1 && lo >= -kExact && hi <= kExact) {
    char fmt[16];
    snprintf(fmt, sizeof fmt, "%%.%df", kui_slider_decimals(scale));
    double v = static_cast<double>(st.value) / scale, dlo = static_cast<double>(lo) / scale,
           dhi = static_cast<double>(hi) / scale;
    edited = ImGui::SliderScalar("##integer", ImGuiDataType_Double, &v, &dlo, &dhi, fmt, ImGuiSliderFlags_AlwaysClamp);
    // Rounds because the product may land just under the integer: 0.29 * 100 comes out slightly
    // below 29, and a plain cast would store 28.
    if (edited) st.value = static_cast<int64_t>(std::llround(v * scale));
  } else if (slider && scale <= 1 && lo >= -(int64_t(1) << 62) && hi <= (int64_t(1) << 62) - 1) {
    edited = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &st.value, &lo, &hi, "%lld");
  } else {
    edited = ImGui::InputScalar("##integer", ImGuiDataType_S64, &st.value, &step, &step);
  }
  // A drag or typing in progress stays in st.value. A commit comes when the item is released after
  // an edit, or at once when an edit leaves no item active.
  bool commit = ImGui::IsItemDeactivatedAfterEdit() || (edited && !ImGui::IsItemActive());
  if (!commit) return false;
  int64_t v = kui_number_commit_value(st.value, lo, hi, step);
  snprintf(buf, buf_size, "%lld", static_cast<long long>(v));
  st.value = v;
  // Remembers the committed text, so that once the caller has stored it in the option the next
  // pass finds a match and does not reload.
  st.text = buf;
  return true;
}

// The returned function keeps the raw model pointer, so the model must outlive it. A null path is
// ignored, while an empty one is passed on.
std::function<void(const char*)> kui_shader_preset_completion(LauncherModel* m) {
  return [m](const char* path) {
    if (path) kui_set_shader_preset(m, path);
  };
}
