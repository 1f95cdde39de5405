// The runtime settings menu's geometry: the panel, list and pointer-button
// layout for a picture size, the element under a point, and the width of a
// text in the menu's 5 x 7 font. The pointer input and the renderer both use it.
#include "kestrel-ui/settings_menu_layout.h"

#include <algorithm>
#include <cstring>
#include <string>

// Turns a picture size into the menu's rectangles, and a point back into the element that occupies
// it. Both directions share one SettingsMenuLayout, so a hit test needs a layout made for the same
// menu state and picture size as the picture on screen. Nothing is kept between calls: the
// selection, header texts and flags are read from the model each time.
bool settings_menu_pointer_layout(const RuntimeSettingsMenu* m) { return (m->layout_flags & 1u) != 0; }

// The right-hand header text: the breadcrumb inside a sub-group, else the subtitle.
std::string settings_menu_header_right(const RuntimeSettingsMenu* m) {
  if (m->in_page && m->group_path[0]) {
    char crumb[256];
    settings_menu_title(m, crumb, sizeof crumb);
    return crumb;
  }
  return m->subtitle ? m->subtitle : "";
}

int settings_menu_text_width(const char* s, int unit) {
  int n = 0;
  // Bytes of 128 and above take no width. Each counted byte is 5 columns and a gap, so "abc" at
  // unit 2 is 36 wide; null gives 0.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); p && *p; p++) n += *p < 128;
  return n * 6 * unit;
}

void settings_menu_layout(const RuntimeSettingsMenu* m, int W, int H, SettingsMenuLayout* l) {
  memset(l, 0, sizeof *l);
  // One unit per 224 lines, rounded down but at least 1: a height of 720 gives 3.
  int u = std::max(1, H / 224);
  l->unit = u;
  l->panel_w = std::max(1, std::min(W - 12 * u, 244 * u));
  l->panel_x = (W - l->panel_w) / 2;
  l->panel_y = 6 * u;
  l->panel_h = H - 12 * u;
  const char* title = (m && m->title) ? m->title : "Settings";
  std::string right = m ? settings_menu_header_right(m) : "";
  bool fits = settings_menu_text_width(title, u) + settings_menu_text_width(right.c_str(), u) + 4 * u <=
              l->panel_w - 16 * u;
  l->header_h = 38 * u + (fits ? 0 : 10 * u);
  bool ptr = m && settings_menu_pointer_layout(m);
  l->row_h = (ptr ? 26 : 15) * u;
  l->list_y = l->panel_y + l->header_h;
  int list_end = l->panel_y + l->panel_h - (ptr ? 32 : 28) * u;
  l->list_h = std::max(0, list_end - l->list_y);
  l->visible_rows = std::max(1, l->list_h / l->row_h);
  int sel = m ? settings_menu_selection(m) : 0;
  // No scroll position is stored. The list moves just enough to show the selection last: 8 visible
  // rows and selection 10 start at 3.
  l->first_visible = sel < l->visible_rows ? 0 : sel - l->visible_rows + 1;
  // The 28 units are two margins of 8 and three gaps of 4.
  l->button_w = (l->panel_w - 28 * u) / 4;
  l->button_h = 22 * u;
  l->button_y = list_end + u;
}

int settings_menu_hit(const RuntimeSettingsMenu* m, const SettingsMenuLayout* l, int x, int y, int* item) {
  if (item) *item = -1;
  if (!m || x < l->panel_x || x >= l->panel_x + l->panel_w || y < l->panel_y || y >= l->panel_y + l->panel_h)
    return 0;
  int u = l->unit;
  bool ptr = settings_menu_pointer_layout(m);
  if (ptr)
    for (int b = 0; b < 4; b++) {
      int bx = l->panel_x + 8 * u + b * (l->button_w + 4 * u);
      if (x >= bx && x < bx + l->button_w && y >= l->button_y && y < l->button_y + l->button_h) return 4 + b;
    }
  if (y < l->list_y || y >= l->list_y + l->visible_rows * l->row_h) return 0;
  int i = l->first_visible + (y - l->list_y) / l->row_h;
  if (i >= settings_menu_item_count(m)) return 0;
  if (item) *item = i;
  if (ptr && m->in_page) {
    char label[96];
    const RuntimeSettingsRow* r = settings_menu_row_at(m, i, label, sizeof label);
    // Relies on the enum order: toggle, range and choice come before action and text.
    if (r && r->kind <= SETTINGS_ROW_CHOICE) {
      int row_y = l->list_y + (i - l->first_visible) * l->row_h;
      int by = row_y + (l->row_h - 22 * u) / 2;
      int plus_x = l->panel_x + l->panel_w - 8 * u - 22 * u;
      char value[96];
      settings_menu_row_text(m, r, value, sizeof value);
      // Measured leftwards from the plus button across the value text, so a longer value moves the
      // minus button left.
      int minus_x = plus_x - 4 * u - settings_menu_text_width(value, u) - 8 * u - 22 * u;
      if (y >= by && y < by + 22 * u) {
        if (x >= plus_x && x < plus_x + 22 * u) return 3;
        if (x >= minus_x && x < minus_x + 22 * u) return 2;
      }
    }
  }
  return 1;
}
