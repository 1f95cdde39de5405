/*
 * Draws a grid of equal-width tabs and reports which one is current, keeping no state between
 * calls: the caller holds the selection and passes it back. kui_tab_bar settles the current tab,
 * asks kui_tab_layout for the grid, then gives each tab an invisible button and paints its look
 * through the window's draw list. Measuring and painting both take marker sizes from marker_of, so
 * the widths that decide the wrapping match what is drawn.
 */
#include "kestrel-ui/screens/tab_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace {

struct Marker {
  float width, gap;
};

// Without a kinds array every tab counts as a dot. A plain tab takes no marker space, so its label
// centres alone.
Marker marker_of(const int* kinds, int j) {
  int kind = kinds ? kinds[j] : KUI_TAB_DOT;
  if (kind == KUI_TAB_PLAIN) return {0, 0};
  if (kind == KUI_TAB_GAMEPAD) return {16, 6};
  return {10, 6};
}

const char* label_of(const char* const* labels, int j) { return labels && labels[j] ? labels[j] : ""; }

}  // namespace

// The selection is clamped before the step is added, and the second modulo wraps negative results:
// with 4 tabs, selected 0 and step -1 give (-1 + 4) % 4 = 3.
int kui_tab_current(int count, int selected, int step) {
  int n = std::min(count, kKuiMostTabs);
  if (n < 1) return 0;
  int current = std::clamp(selected, 0, n - 1);
  if (step) current = ((current + step) % n + n) % n;
  return current;
}

KuiTabLayout kui_tab_layout(int count, const char* const* labels, const int* kinds, const KuiRowColors& style,
                            float available_width, int most_per_row) {
  int n = std::min(count, kKuiMostTabs);
  if (n < 1) return {0, 1, 0, 0};
  float widest = 0;
  for (int j = 0; j < n; ++j) {
    Marker mk = marker_of(kinds, j);
    widest = std::max(widest, mk.gap + mk.width + ImGui::CalcTextSize(label_of(labels, j)).x + 16);
  }
  auto width_at = [&](int per) { return (available_width - (per - 1) * style.tab_gap) / per; };
  // The row falls back from the wanted number to two tabs and then to one. A single column is
  // accepted even when a label is wider than it.
  int per = std::clamp(most_per_row, 1, n);
  while (per > 1 && widest > width_at(per)) per = per > 2 ? 2 : 1;
  // Rounds the rows up: five tabs at two per row give (5 + 2 - 1) / 2 = 3.
  return {n, per, (n + per - 1) / per, width_at(per)};
}

// The four arrays may be null; one that is given needs an entry for each drawn tab. A click
// changes only the return value, so the highlight moves on the next call, once the caller passes
// it back as selected.
int kui_tab_bar(const char* id, int count, int selected, const char* const* labels, const uint8_t* marked,
                const KuiRowColors& style, float available_width, int most_per_row, int step, const int* kinds,
                const uint32_t* marker_colors) {
  if (count < 1) return 0;
  int current = kui_tab_current(count, selected, step);
  KuiTabLayout layout = kui_tab_layout(count, labels, kinds, style, available_width, most_per_row);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 origin = ImGui::GetCursorScreenPos();
  int clicked = -1;
  ImGui::PushID(id);
  for (int j = 0; j < layout.shown; ++j) {
    int row = j / layout.per_row, col = j % layout.per_row;
    ImVec2 p0(origin.x + col * (layout.width + style.tab_gap), origin.y + row * (style.tab_height + style.tab_gap));
    ImVec2 p1(p0.x + layout.width, p0.y + style.tab_height);
    ImGui::SetCursorScreenPos(p0);
    ImGui::PushID(j);
    if (ImGui::InvisibleButton("##tab", ImVec2(layout.width, style.tab_height), ImGuiButtonFlags_EnableNav))
      clicked = j;
    bool hovered = ImGui::IsItemHovered();
    if (j == current) {
      dl->AddRectFilled(p0, p1, style.tab_fill_selected, style.rounding);
      dl->AddRect(p0, p1, style.tab_border_selected, style.rounding, 0, 1.0f);
      dl->AddRectFilled(ImVec2(p0.x + style.rounding, p1.y - 3), ImVec2(p1.x - style.rounding, p1.y), style.underline,
                        1.5f);
      // Keyboard and gamepad focus follows a step. The last item is still this tab's button,
      // because draw list calls submit no items.
      if (step) ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    } else {
      dl->AddRectFilled(p0, p1, hovered ? style.tab_fill_hovered : style.tab_fill, style.rounding);
    }
    ImGui::PopID();

    const char* label = label_of(labels, j);
    Marker mk = marker_of(kinds, j);
    float text_w = ImGui::CalcTextSize(label).x;
    float block_x = p0.x + (layout.width - (mk.gap + mk.width + text_w)) / 2;
    ImVec2 centre(block_x + mk.width / 2, p0.y + style.tab_height / 2);
    bool on = marked && marked[j];
    int kind = kinds ? kinds[j] : KUI_TAB_DOT;
    if (kind == KUI_TAB_GAMEPAD) {
      kui_tab_shape(dl, on ? style.dot_on : style.dot_off, centre);
    } else if (kind == KUI_TAB_DOT) {
      // A given marker color replaces the on and off colors, but the mark still chooses between a
      // filled dot and a ring.
      uint32_t c = marker_colors ? marker_colors[j] : on ? style.dot_on : style.dot_off;
      if (on)
        dl->AddCircleFilled(centre, 5, c);
      else
        dl->AddCircle(centre, 5, c, 0, 1.5f);
    }
    float text_y = p0.y + (style.tab_height - ImGui::GetTextLineHeight()) / 2;
    dl->AddText(ImVec2(block_x + mk.width + mk.gap, text_y), j == current ? style.label_selected : style.label,
                label);
  }
  ImGui::PopID();
  return clicked >= 0 ? clicked : current;
}

// The outline spans 8 units either side of the centre, which is the 16 that marker_of reserves.
void kui_tab_shape(ImDrawList* dl, uint32_t color, const ImVec2& c) {
  const ImVec2 outline[] = {{c.x - 5, c.y - 4}, {c.x + 5, c.y - 4}, {c.x + 8, c.y + 3}, {c.x + 6, c.y + 5},
                            {c.x + 2, c.y + 2}, {c.x - 2, c.y + 2}, {c.x - 6, c.y + 5}, {c.x - 8, c.y + 3}};
  dl->AddPolyline(outline, 8, color, ImDrawFlags_Closed, 1.5f);
  dl->AddLine(ImVec2(c.x - 1.5f, c.y), ImVec2(c.x - 5.5f, c.y), color, 1.3f);
  dl->AddLine(ImVec2(c.x - 3.5f, c.y + 2), ImVec2(c.x - 3.5f, c.y - 2), color, 1.3f);
  dl->AddCircleFilled(ImVec2(c.x + 3, c.y - 1), 1.1f, color);
  dl->AddCircleFilled(ImVec2(c.x + 5, c.y + 1), 1.1f, color);
}
