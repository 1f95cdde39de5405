// In-game settings menu overlay (Dear ImGui view over the settings-menu model).
#include "lumenforge/desktop/menus/runtime_menu.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/settings_menu_model.h"

namespace {
// Draws the settings menu anew on each call and feeds clicks, hovering and typed text straight
// back into the RuntimeSettingsMenu model. The overlay entry builds the theme, dims the picture,
// pushes scaled styles and lays out one window: sections beside rows when it is wide enough,
// otherwise one of the two at a time. Sections and rows change the model while they are being
// drawn, so later parts of the same frame already see the new state. What the view itself
// remembers between frames, the last selection drawn on a page, sits in Dear ImGui's window
// storage. Calls belong inside a Dear ImGui frame, and the toast is drawn even while the menu is
// closed.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Theme metrics in final pixels. scaled_metrics fills them by position, so the order of the fields
// must match its return list: item_spacing comes from the theme's spacing_y, row_padding from its
// spacing_x.
struct Scaled {
  float row_height, window_rounding, rounding, window_padding, item_spacing, row_padding;
};

// The smaller side keeps sizes the same when a display is turned. For the standard scale a side of
// 1080 gives 1.5, 480 is held at 1 and 2160 reaches the limit of 3.
float display_side() {
  const ImGuiIO& io = ImGui::GetIO();
  return std::min(io.DisplaySize.x, io.DisplaySize.y);
}

// The standard layout's scale k for the display.
float standard_scale() { return clampf(display_side() / 720.0f, 1, 3); }

// The theme's metrics for the layout: times scale in the standard layout, times
// the touch layout's own factor (from the display's smaller side) in the touch one.
Scaled scaled_metrics(const LauncherTheme& t, bool touch, float scale) {
  // The touch factor is picked so that a row comes out at 8.5% of the side, within 92 to 124
  // pixels: a side of 1200 wants 102, and a theme row of 44 gives about 2.32 for all metrics. The
  // scale argument is not used then. The fallback of 44 keeps a theme without a row height from
  // dividing by zero.
  const float mul = touch ? clampf(display_side() * 0.085f, 92, 124) / (t.row_height > 0 ? t.row_height : 44) : scale;
  return {t.row_height * mul, t.window_rounding * mul, t.rounding * mul,
          t.window_padding * mul, t.spacing_y * mul, t.spacing_x * mul};
}

// Edits m->edit_buffer in place and asks for the keyboard focus on each frame it is drawn, so
// typing reaches the field without a click. Only Enter hands the text to the model and returns
// true; Escape ends the edit without storing anything.
bool text_row_edit(RuntimeSettingsMenu* m, const SettingsRow* row, float width) {
  ImGui::SetNextItemWidth(width);
  ImGui::SetKeyboardFocusHere();
  bool enter = ImGui::InputText("##edit", m->edit_buffer, sizeof m->edit_buffer,
                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
  if (enter) {
    settings_menu_row_activate(m, row, m->edit_buffer);
    m->editing = false;
    return true;
  }
  if (ImGui::IsKeyPressed(ImGuiKey_Escape)) m->editing = false;
  return false;
}
}  // namespace

// Only the alpha is multiplied, so a factor of 1 keeps whatever transparency the theme colour
// already has.
ImVec4 theme_color_alpha(const LauncherColor& c, float factor) { return ImVec4(c.r, c.g, c.b, c.a * factor); }

void runtime_menu_value_text(const RuntimeSettingsMenu* m, int index, char* out, int cap) {
  if (!out || cap <= 0) return;
  const SettingsRow* r = settings_menu_row_at(m, index, nullptr, 0);
  // Written before the first check, so that each early return below, and a choice value without a
  // label, leaves this text standing.
  snprintf(out, (size_t)cap, "Unavailable");
  if (!r) return;
  int v = 0;
  if (r->kind == SETTINGS_ROW_ACTION) {
    snprintf(out, (size_t)cap, "OPEN");
    return;
  }
  if (r->kind == SETTINGS_ROW_TEXT) {
    settings_menu_row_value(m, r, out, cap);
    // An empty string would leave the value column blank, so it gets a visible placeholder.
    if (!out[0]) snprintf(out, (size_t)cap, "(not set)");
    return;
  }
  if (!settings_menu_row_int_value(m, r, &v)) return;
  switch (r->kind) {
    case SETTINGS_ROW_TOGGLE: snprintf(out, (size_t)cap, "%s", v ? "On" : "Off"); break;
    case SETTINGS_ROW_NUMBER:
      // This row holds hundredths: 150 is shown as "1.50x".
      if (r->id && strcmp(r->id, "input.gyro_sensitivity") == 0)
        snprintf(out, (size_t)cap, "%.2fx", v / 100.0);
      else
        snprintf(out, (size_t)cap, "%d", v);
      break;
    case SETTINGS_ROW_CHOICE: {
      const char* name = nullptr;
      // Needs both arrays, since a label is found through the value at the same index. The search
      // does not stop at a match, so of duplicate values the last one names the choice.
      for (uint64_t i = 0; r->choice_labels && r->choice_values && i < r->choice_count; i++)
        if (r->choice_values[i] == v) name = r->choice_labels[i];
      if (!name && r->choice_labels && !r->choice_values) {
        // Without a value array the labels count up from minimum: with a minimum of 2, value 4
        // takes label 2. The subtraction is done in 64 bits, and a value outside the labels keeps
        // the text set at the top.
        int64_t at = (int64_t)v - r->minimum;
        if (at >= 0 && (uint64_t)at < r->choice_count) name = r->choice_labels[at];
      }
      if (name) snprintf(out, (size_t)cap, "%s", name);
      break;
    }
    default: break;
  }
}

// Works on the last submitted item, so it must be called right after the row's Selectable. A row
// cut off at the top is aligned to the top edge, one cut off at the bottom to the bottom edge, and
// a fully visible row does not scroll. With changed false nothing moves, which leaves the user
// free to scroll away from the selection.
void runtime_menu_scroll_to_row(bool changed) {
  if (!changed) return;
  ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  float top = ImGui::GetWindowPos().y + ImGui::GetStyle().WindowPadding.y;
  float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y;
  if (min.y < top)
    ImGui::SetScrollHereY(0.0f);
  else if (max.y > bottom)
    ImGui::SetScrollHereY(1.0f);
}

// With enter_on_click the sections are a page list of their own, and a page is entered by clicking
// it. Without it they stand beside the rows, and hovering is enough to open a page.
void runtime_menu_draw_sections(RuntimeSettingsMenu* m, const LauncherTheme* theme, bool enter_on_click) {
  const bool touch = (m->layout_flags & 1u) != 0;
  const Scaled metrics = scaled_metrics(*theme, touch, touch ? 1.0f : standard_scale());
  for (int i = 0; i < m->page_count; i++) {
    const char* name = m->page_names[i] ? m->page_names[i] : "";
    bool current = i == m->current_page;
    // The index keeps pages with equal or empty names apart as Dear ImGui items.
    ImGui::PushID(i);
    if (ImGui::Selectable(name, current, 0, ImVec2(0, metrics.row_height))) {
      // The click takes the focus from an edit field: the edit ends unstored.
      m->editing = false;
      // In the page list, hovering has usually made the page current before the click arrives, so
      // a click on the current page must still open it there.
      if (i != m->current_page || enter_on_click) settings_menu_open_page(m, i);
    } else if (ImGui::IsItemHovered() && !current && !m->editing) {
      // (Not while a text row is edited: the edit would move to another
      // page's row with its text.)
      if (enter_on_click) {
        m->current_page = i;  // the page list: hovering only moves the highlight
      } else {
        settings_menu_open_page(m, i);
      }
    }
    ImGui::PopID();
  }
}

void runtime_menu_draw_rows(RuntimeSettingsMenu* m, const LauncherTheme* t, bool touch, float scale) {
  const Scaled metrics = scaled_metrics(*t, touch, scale);
  ImGuiStorage* st = ImGui::GetStateStorage();
  ImGui::PushID(m->current_page);
  // Both ids are made under the page's own id, so each page remembers its last drawn selection; -1
  // stands for no selection or a page not drawn yet.
  ImGuiID last_row_id = ImGui::GetID("last-selected-row"), last_page_id = ImGui::GetID("last-selected-page");
  bool changed = st->GetInt(last_row_id, -1) != (m->row_selected ? m->selected_row : -1) ||
                 st->GetInt(last_page_id, -1) != m->current_page;
  int count = settings_menu_row_count(m);
  for (int i = 0; i < count; i++) {
    char label[128];
    const SettingsRow* row = settings_menu_row_at(m, i, label, sizeof label);
    ImGui::PushID(i);
    if (!row) {
      // A null row with a label is a group, drawn as an entry that leads into it; a null row
      // without one draws nothing.
      if (label[0]) {
        char sub[160];
        snprintf(sub, sizeof sub, "%s  >", label);
        if (ImGui::Selectable(sub, false, 0, ImVec2(0, metrics.row_height))) {
          if (!m->in_page) settings_menu_open_page(m, m->current_page);  // the rows beside the page list
          settings_menu_enter_group(m, i);
        }
      }
      ImGui::PopID();
      continue;
    }
    bool enabled = settings_menu_row_enabled(m, row) != 0;
    bool is_sel = m->row_selected && m->selected_row == i;
    float width = ImGui::GetContentRegionAvail().x;
    float h = metrics.row_height;
    float help_h = 0;
    if (row->help && row->help[0]) {
      // Help is measured at the same wrap width it is drawn with below. The row height already has
      // room for one line of it, so only the further lines are added: with a row of 44, spacing 8
      // and lines of 16, help of three lines gives 44 + 8 + 32 = 84.
      help_h = ImGui::CalcTextSize(row->help, nullptr, false, width - 2 * metrics.row_padding).y;
      h += metrics.item_spacing + std::max(0.0f, help_h - ImGui::GetTextLineHeight());
    }
    // Kept because the buttons and the edit field move the cursor; everything in the row, and the
    // start of the next one, is placed from this point.
    ImVec2 top = ImGui::GetCursorScreenPos();
    if (!enabled) ImGui::BeginDisabled();
    // The Selectable covers the whole row without text of its own, and AllowOverlap lets the
    // buttons and the edit field on top of it take the mouse. Its hover state and rectangle must
    // be read before another item is submitted.
    bool clicked = ImGui::Selectable("##setting", is_sel, ImGuiSelectableFlags_AllowOverlap, ImVec2(0, h));
    bool hovered = ImGui::IsItemHovered();
    if (is_sel) runtime_menu_scroll_to_row(changed);
    // Hovering selects, except while a text row is being edited: moving the
    // selection would drop the edit in progress (and hand its buffer to the
    // next text row).
    if (enabled && hovered && !is_sel && !m->editing) {
      m->selected_row = i;
      m->row_selected = true;
    }
    if (enabled && clicked) {
      // The page is opened before the selection is set, so the clicked row stands whatever opening
      // does to the selection. settings_menu_change is passed no row, so the selection must also
      // be in place before it is called. A number row is only selected by a click; its value moves
      // through the - and + buttons.
      if (!m->in_page) settings_menu_open_page(m, m->current_page);  // the rows beside the page list
      m->selected_row = i;
      m->row_selected = true;
      if (row->kind != SETTINGS_ROW_NUMBER) settings_menu_change(m, 1, 1, 0);
    }
    // Text put on the draw list is no item: it neither moves the cursor nor takes the mouse from
    // the Selectable under it.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float x = top.x + metrics.row_padding + metrics.item_spacing;
    float line = ImGui::GetTextLineHeight();
    // With help, the label starts below one spacing to leave room for the lines under it; without,
    // it is centred: a height of 44 and a line of 16 put it 14 down.
    float label_y = top.y + (help_h > 0 ? metrics.item_spacing : (h - line) * 0.5f);
    ImVec4 text_col = enabled ? theme_color_alpha(t->text, 1.0f) : theme_color_alpha(t->text_muted, 0.65f);
    dl->AddText(ImVec2(x, label_y), ImGui::GetColorU32(text_col), label);
    if (help_h > 0)
      dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x, label_y + line),
                  ImGui::GetColorU32(theme_color_alpha(t->text_muted, 1.0f)), row->help, nullptr,
                  width - 2 * metrics.row_padding);
    char value[160];
    runtime_menu_value_text(m, i, value, sizeof value);
    float right = top.x + width - metrics.row_padding;
    if (row->kind == SETTINGS_ROW_NUMBER && enabled) {
      // The pair is laid out leftwards from the right edge: at scale 1, two buttons of 38 and a
      // gap of 6 take 82 pixels. right then moves past them and one spacing, so the value text
      // ends to their left.
      float bw = touch ? std::max(0.9f * metrics.row_height, 76.0f) : 38 * scale;
      float gap = touch ? 12 : 6 * scale;
      float by = top.y + (h - ImGui::GetFrameHeight()) * 0.5f;
      ImGui::SetCursorScreenPos(ImVec2(right - 2 * bw - gap, by));
      if (ImGui::Button("-", ImVec2(bw, 0))) {
        if (!m->in_page) settings_menu_open_page(m, m->current_page);
        m->selected_row = i;
        m->row_selected = true;
        settings_menu_change(m, -1, 0, 0);
      }
      ImGui::SameLine(0, gap);
      if (ImGui::Button("+", ImVec2(bw, 0))) {
        if (!m->in_page) settings_menu_open_page(m, m->current_page);
        m->selected_row = i;
        m->row_selected = true;
        settings_menu_change(m, 1, 0, 0);
      }
      right -= 2 * bw + gap + metrics.item_spacing;
    }
    // Only the selected row shows the field, as the model has a single edit buffer; while it
    // shows, the row's value text is left out.
    if (row->kind == SETTINGS_ROW_TEXT && is_sel && m->editing && enabled) {
      float ew = touch ? clampf(0.42f * width, 240, 520) : 200 * scale;
      ImGui::SetCursorScreenPos(ImVec2(right - ew, top.y + (h - ImGui::GetFrameHeight()) * 0.5f));
      text_row_edit(m, row, ew);
      // The item queries still mean the input field, since text_row_edit submits nothing after it.
      // A field that lost its activity, for example to a click elsewhere, ends the edit without
      // storing the text; Enter and Escape have already cleared editing.
      if (m->editing && !ImGui::IsItemActive() && !ImGui::IsItemActivated() && ImGui::IsItemDeactivated())
        m->editing = false;
    } else {
      float vw = ImGui::CalcTextSize(value).x;
      ImVec4 vc = is_sel && enabled ? theme_color_alpha(t->accent2, 1.0f) : theme_color_alpha(t->text_muted, 1.0f);
      dl->AddText(ImVec2(right - vw, top.y + (help_h > 0 ? metrics.item_spacing : (h - line) * 0.5f)),
                  ImGui::GetColorU32(vc), value);
    }
    if (!enabled) ImGui::EndDisabled();
    // Puts the cursor under the full row, wherever the buttons or the field left it. The empty
    // Dummy is needed because Dear ImGui grows the scrollable content by submitted items, not by
    // cursor moves.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + h + ImGui::GetStyle().ItemSpacing.y));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
  }
  // Stored after the loop, so a row selected by hovering or clicking in this pass is already known
  // to the next one and does not scroll the list. Only a selection moved between two draws counts
  // as changed.
  st->SetInt(last_row_id, m->row_selected ? m->selected_row : -1);
  st->SetInt(last_page_id, m->current_page);
  ImGui::PopID();
}

// Shown only while the model is busy, whether or not the menu is open. It uses the theme's metrics
// unscaled.
void runtime_menu_draw_toast(RuntimeSettingsMenu* m, const LauncherTheme* t) {
  if (!settings_menu_busy(m)) return;
  ImGuiIO& io = ImGui::GetIO();
  // The pivot of 0.5, 0 centres the window sideways and hangs it from its top edge, whatever width
  // the text gives it.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, t->window_padding), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  // This replaces the alpha of the WindowBg colour pushed below: a window_alpha of 0.5 gives 0.46.
  ImGui::SetNextWindowBgAlpha(0.92f * m->window_alpha);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t->window_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t->spacing_x, t->window_padding));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme_color_alpha(t->panel, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Border, theme_color_alpha(t->accent2, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, theme_color_alpha(t->text, 1.0f));
  // NoInputs, NoNav and NoFocusOnAppearing keep the toast from taking clicks or the focus away
  // from the menu or an edit field.
  ImGuiWindowFlags f = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##recomp-runtime-ui-toast", nullptr, f)) {
    if (m->toast_title[0]) ImGui::TextColored(theme_color_alpha(t->accent2, 1.0f), "%s", m->toast_title);
    if (m->toast_title[0] && m->toast_text[0]) ImGui::Separator();
    if (m->toast_text[0]) ImGui::TextUnformatted(m->toast_text);
  }
  // End is due even when Begin returned false, and the two pops must match the three colours and
  // three variables pushed above.
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

void runtime_menu_overlay_draw(RuntimeSettingsMenu* m) {
  if (!m || !ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  // A display without an area, as with a minimised window, would give useless sizes, so nothing is
  // drawn.
  if (io.DisplaySize.x <= 0 || io.DisplaySize.y <= 0) return;
  LauncherTheme t;
  kui_theme_for_system(&t, m->system_id);
  if (m->open) {
    float w = io.DisplaySize.x, h = io.DisplaySize.y, s = std::min(w, h);
    bool touch = (m->layout_flags & 1u) != 0;
    // The background list lies behind all Dear ImGui windows, so the picture is dimmed and the
    // menu is not. A dim of 0.5 gives an alpha of 128.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize,
                                                  IM_COL32(0, 0, 0, (int)std::lround(255 * clampf(m->dim, 0, 1))));
    float k, win_w, win_h, threshold, page_w;
    if (!touch) {
      k = standard_scale();
      // At 1280x720 the scale is 1, and the window becomes 780 wide by its limit and 672 high by
      // the display less 48.
      win_w = std::min(w - 48 * k, 780 * k);
      win_h = std::min(h - 48 * k, 680 * k);
      threshold = 640 * k;
      page_w = 190 * k;
    } else {
      k = 1;
      // The margin is 2.5% of the smaller side but at least 20: 1920x1080 gives 27, a window 1866
      // wide and a section column of 373.
      float margin = std::max(s * 0.025f, 20.0f);
      win_w = w - 2 * margin;
      win_h = h - 2 * margin;
      threshold = 900;
      win_w = std::max(win_w, 1.0f);
      page_w = clampf(win_w * 0.2f, 280, 520);
    }
    const Scaled metrics = scaled_metrics(t, touch, k);
    const ImGuiStyle& base = ImGui::GetStyle();
    // The base sizes are read before the pushes below, because base refers to the live style and a
    // pushed value would be scaled again.
    float bar = touch ? std::max(metrics.window_padding * 1.5f, 30.0f) : base.ScrollbarSize * k;
    float grab = touch ? std::max(metrics.window_padding * 1.5f, 30.0f) : base.GrabMinSize * k;
    ImVec2 frame_pad(base.FramePadding.x * k, base.FramePadding.y * k);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, metrics.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, metrics.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, metrics.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(metrics.window_padding, metrics.window_padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(metrics.item_spacing, metrics.item_spacing));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_pad);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme_color_alpha(t.background, m->window_alpha * 0.98f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_color_alpha(t.panel, m->window_alpha * 0.96f));
    ImGui::PushStyleColor(ImGuiCol_Border, theme_color_alpha(t.border, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color_alpha(t.text, 1));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, theme_color_alpha(t.text_muted, 1));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, theme_color_alpha(t.panel_hovered, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_color_alpha(t.control_hovered, 1));
    ImGui::PushStyleColor(ImGuiCol_Header, theme_color_alpha(t.control_hovered, 1));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, theme_color_alpha(t.accent_dim, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_color_alpha(t.accent_dim, 1));
    ImGui::PushStyleColor(ImGuiCol_Button, theme_color_alpha(t.control, 1));
    ImGui::SetNextWindowPos(ImVec2(w * 0.5f, h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(std::max(win_w, 1.0f), std::max(win_h, 1.0f)), ImGuiCond_Always);
    ImGuiWindowFlags wf = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                          ImGuiWindowFlags_NoSavedSettings;
    // Dear ImGui's own key and pad navigation is off, so it does not move a second focus beside
    // the model's selection; it is let in only while a text row is edited.
    if (!m->editing) wf |= ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("##recomp-runtime-ui", nullptr, wf)) {
      // The font's own pixel size: the current size already carries the
      // window's scale of the previous frame.
      const float font_px = ImGui::GetFont()->LegacySize > 0 ? ImGui::GetFont()->LegacySize : ImGui::GetFontSize();
      // In touch mode the inner clamp is a text size in pixels and the outer one a factor: a side
      // of 1080 wants 38.9, about 3 times a font of 13. The standard layout divides by the global
      // font scale, so that a scale already applied there does not count twice.
      float font_scale = touch ? clampf(clampf(s * 0.036f, 34, 48) / font_px, 1, 4)
                               : std::max(1.0f, k / (io.FontGlobalScale > 0 ? io.FontGlobalScale : 1));
      ImGui::SetWindowFontScale(font_scale);
      ImVec4 accent = theme_color_alpha(t.accent2, 1);
      ImGui::TextColored(accent, "%s", m->title ? m->title : "Settings");
      if (m->subtitle && m->subtitle[0]) {
        float sw = ImGui::CalcTextSize(m->subtitle).x;
        // Right-aligns the subtitle. For one wider than the window the offset becomes 0, which
        // SameLine takes as straight after the title.
        ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - sw));
        ImGui::TextUnformatted(m->subtitle);
      }
      ImGui::Separator();
      char footer[192];
      if (touch)
        snprintf(footer, sizeof footer, "Tap a section or setting");
      else
        snprintf(footer, sizeof footer, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                 m->select_key_name ? m->select_key_name : "Select", m->back_key_name ? m->back_key_name : "Back");
      // The footer region takes the width left of Resume; its height is the
      // footer text as wrapped there, plus the notice line while one shows.
      const char* resume = "Resume";
      float cw = ImGui::GetContentRegionAvail().x;
      // Resume takes its text plus padding, up to 40% of the width. The touch minimum of 320 is
      // applied last and so wins over that limit.
      float rw = std::min(cw * 0.4f, ImGui::CalcTextSize(resume).x + 2 * metrics.window_padding);
      if (touch) rw = std::max(rw, 320.0f);
      float footer_w = std::max(1.0f, cw - rw - metrics.item_spacing);
      float footer_h = ImGui::CalcTextSize(footer, nullptr, false, footer_w).y +
                       (m->notice_frames > 0 ? ImGui::GetTextLineHeightWithSpacing() : 0);
      // The floor of 1 matters: BeginChild reads a height of 0 as all the space left and a
      // negative one as space to keep free, so a tiny window would lose its footer.
      float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer_h - 2 * metrics.item_spacing);
      char crumb[256];
      // At 640x480 the standard window is 592 wide, under its threshold of 640, so pages and rows
      // take turns; at 1280x720 its 780 is enough for both.
      if (win_w >= threshold) {
        ImGui::BeginChild("##sections", ImVec2(page_w, body_h), ImGuiChildFlags_None);
        runtime_menu_draw_sections(m, &t, false);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("##items", ImVec2(0, body_h), ImGuiChildFlags_None);
        if (m->group_path[0]) {
          if (ImGui::Button("< Back")) settings_menu_leave_group(m);
          ImGui::SameLine();
          settings_menu_title(m, crumb, sizeof crumb);
          ImGui::TextColored(accent, "%s", crumb);
          ImGui::Separator();
        }
        runtime_menu_draw_rows(m, &t, touch, k);
        ImGui::EndChild();
      } else {
        ImGui::BeginChild("##content", ImVec2(0, body_h), ImGuiChildFlags_None);
        if (m->in_page) {
          if (ImGui::Button("< Back")) {
            // Back climbs one group at a time; when there is no group to leave, the reset takes
            // its place.
            if (!settings_menu_leave_group(m)) settings_menu_reset(m);
          }
          ImGui::SameLine();
          settings_menu_title(m, crumb, sizeof crumb);
          ImGui::TextColored(accent, "%s", crumb);
          ImGui::Separator();
          runtime_menu_draw_rows(m, &t, touch, k);
        } else {
          runtime_menu_draw_sections(m, &t, true);
        }
        ImGui::EndChild();
      }
      ImGui::Separator();
      float rh = touch ? std::max(0.82f * metrics.row_height, ImGui::GetFrameHeight()) : 0;
      ImGui::BeginChild("##footer", ImVec2(footer_w, 0), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar);
      ImGui::TextWrapped("%s", footer);
      if (m->notice_frames > 0) {
        ImGui::TextColored(accent, "%s", m->notice);
        // The notice is counted in sixtieths of a second, not in draws. At 144 draws a second each
        // one is worth about 0.42; the third reaches 1.25, takes off 1 and carries 0.25 over, so
        // the notice lasts equally long at other rates.
        float dec = 60.0f * io.DeltaTime + m->notice_fraction;
        int whole = (int)dec;
        m->notice_fraction = dec - (float)whole;
        m->notice_frames -= whole;
        if (m->notice_frames < 0) m->notice_frames = 0;
      }
      ImGui::EndChild();
      ImGui::SameLine();
      if (ImGui::Button(resume, ImVec2(rw, rh))) settings_menu_close(m);
    }
    ImGui::End();
    // The counts must match the eleven colours and eight variables pushed before Begin, and they
    // run after End whether or not the window was visible.
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(8);
  }
  runtime_menu_draw_toast(m, &t);
}
