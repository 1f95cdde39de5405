// The row of equal-width tabs several screens share (players, game sources,
// memory cards, the lobby's side pane) and the gamepad glyph a tab can carry.
#pragma once
#include "kestrel-ui/screens/widget_kit.h"

#include <cstdint>

struct ImDrawList;
struct ImVec2;

enum KuiTabKind : int { KUI_TAB_DOT = 0, KUI_TAB_PLAIN = 1, KUI_TAB_GAMEPAD = 2 };

constexpr int kKuiMostTabs = 8;

// How the drawn tabs share the width: tabs per row, the tab width, the rows.
struct KuiTabLayout {
  int shown;
  int per_row;
  int rows;
  float width;
};
KuiTabLayout kui_tab_layout(int count, const char* const* labels, const int* kinds, const KuiRowColors& style,
                            float available_width, int most_per_row);
// The tab a selection and a step land on, among the tabs drawn.
int kui_tab_current(int count, int selected, int step);

// Draws the tabs and returns the one clicked, else the current one.
int kui_tab_bar(const char* id, int count, int selected, const char* const* labels, const uint8_t* marked,
                const KuiRowColors& style, float available_width, int most_per_row, int step, const int* kinds,
                const uint32_t* marker_colors);
void kui_tab_shape(ImDrawList* draw_list, uint32_t color, const ImVec2& centre);
