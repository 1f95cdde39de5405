// The runtime settings menu's software renderer: primitives over 32-bit
// pixels (0xAARRGGBB), its own 5 x 7 font, and the drawing of the panel on the
// menu's geometry (settings_menu_layout.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/settings_menu_layout.h"

namespace {

// Each glyph as seven rows of five pixels ('#' set), top row first.
struct GlyphRows {
  // The drawing code finds a glyph by this character. The table holds capitals but no lower-case
  // letters, so a new entry for a small letter would never be reached: settings_menu_glyph folds
  // the case before it searches.
  char c;
  const char* rows[7];
};
constexpr GlyphRows kFont[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
    {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {'<', {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'[', {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."}},
    {']', {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
};
// Any other character: a hollow box.
constexpr GlyphRows kSubstitute = {0, {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}};

// Packs the 35 pixels into one number by shifting each in from the right, so the top left pixel
// ends at bit 34 and the bottom right one at bit 0. For '-' only row 3 is set, which gives bits 19
// to 15, or 0xF8000. The unpacking in text() depends on this order; change both together.
constexpr uint64_t pack(const GlyphRows& g) {
  uint64_t bits = 0;
  for (int r = 0; r < 7; r++)
    for (int x = 0; x < 5; x++) bits = bits << 1 | (g.rows[r][x] == '#' ? 1u : 0u);
  return bits;
}

// A view of the caller's pixels, which it neither owns nor frees. The public entry points take
// their stride in bytes and divide it by 4 when they fill this in.
struct Canvas {
  uint32_t* px;
  int w, h, stride;  // stride in pixels
};

struct Rgb {
  uint8_t r, g, b;
};
// Turns float channels into bytes. Each is clamped to 0..1 first, since a value outside would wrap
// when cut to eight bits, and then rounded: 0.5 becomes 127.5 and so 128.
Rgb rgb(const LauncherColor& c) {
  auto ch = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return {ch(c.r), ch(c.g), ch(c.b)};
}

// Every primitive here ends in this function, so the clipping below is what keeps drawing inside
// the canvas. A rectangle wholly outside it, or one with zero or negative size, leaves the loops
// empty and draws nothing.
void fill(const Canvas& cv, int x, int y, int w, int h, Rgb c, int alpha) {
  // Callers scale alpha by the menu's opacity settings without limiting the result, so the limit
  // is applied here; the blend needs 0..255 to stay within a byte.
  alpha = std::clamp(alpha, 0, 255);
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, cv.w), y1 = std::min(y + h, cv.h);
  for (int yy = y0; yy < y1; yy++) {
    uint32_t* row = cv.px + size_t(yy) * size_t(cv.stride);
    for (int xx = x0; xx < x1; xx++) {
      uint32_t old = row[xx];
      if (alpha == 255) {
        // The top byte is written as 0xFF here and in the blend below, so a touched pixel ends up
        // opaque whatever it held before, even at alpha 0.
        row[xx] = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        continue;
      }
      auto mix = [&](uint8_t col, int shift) {
        int o = int((old >> shift) & 0xFF);
        // Integer blend that rounds down. Colour 200 at alpha 128 over an old 100 gives (128 * 200
        // + 127 * 100) / 255 = 150.
        return uint32_t((alpha * col + (255 - alpha) * o) / 255) << shift;
      };
      row[xx] = 0xFF000000u | mix(c.r, 16) | mix(c.g, 8) | mix(c.b, 0);
    }
  }
}

// Draws a frame of thickness t inside the rectangle. The side bars start t below the top and are
// 2t shorter than h, so no corner pixel is painted twice; with a translucent colour a second coat
// would show.
void outline(const Canvas& cv, int x, int y, int w, int h, int t, Rgb c, int alpha) {
  fill(cv, x, y, w, t, c, alpha);
  fill(cv, x, y + h - t, w, t, c, alpha);
  fill(cv, x, y + t, t, h - 2 * t, c, alpha);
  fill(cv, x + w - t, y + t, t, h - 2 * t, c, alpha);
}

// Draws text from x; stops before a glyph that would pass limit.
void text(const Canvas& cv, int x, int y, const char* s, int u, Rgb c, int limit) {
  // The bytes are read as unsigned so that the test for 128 and above works where char is signed.
  // A null string draws nothing.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); p && *p; p++) {
    // Bytes outside ASCII are dropped without moving x, so a multi-byte UTF-8 character leaves no
    // gap and no box.
    if (*p >= 128) continue;
    // Only the five columns of the glyph count against the limit, not the blank sixth. With u = 2
    // and a limit 10 pixels from x, one character fits; the next would start at 12 and is left
    // out.
    if (x + 5 * u > limit) break;
    uint64_t g = settings_menu_glyph(*p);
    for (int r = 0; r < 7; r++)
      for (int b = 0; b < 5; b++)
        if ((g >> (34 - (r * 5 + b))) & 1u) fill(cv, x + b * u, y + r * u, u, u, c, 255);
    x += 6 * u;
  }
}

// Centres the label both ways in the frame. A label wider than the button makes the horizontal
// offset negative, so it starts left of the frame, while its right end is still cut at x + w.
void button(const Canvas& cv, int x, int y, int w, int h, const char* label, int u, Rgb c) {
  outline(cv, x, y, w, h, u, c, 255);
  int tw = settings_menu_text_width(label, u);
  text(cv, x + (w - tw) / 2, y + (h - 7 * u) / 2, label, u, c, x + w);
}

}  // namespace

// Searches the table from the start and packs the match on each call. Lower case is drawn as upper
// case, and a character without an entry gets the substitute box, so there is no failure value to
// check for.
uint64_t settings_menu_glyph(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  for (const GlyphRows& g : kFont)
    if (g.c == char(c)) return pack(g);
  return pack(kSubstitute);
}

// Draws the toast panel at the top centre, independently of whether the menu is open. The stride
// is in bytes and must cover W pixels of four bytes.
void settings_menu_draw_info(const RuntimeSettingsMenu* m, uint32_t* pixels, int W, int H, int stride, int u) {
  if (!m || !pixels || W <= 0 || H <= 0 || stride < 4 * W || !settings_menu_busy(m)) return;
  if (u < 1) u = 1;
  Canvas cv{pixels, W, H, stride / 4};
  LauncherTheme t;
  kui_theme_for_system(&t, m->system_id);
  std::string lines[8];
  bool title_line[8] = {};
  int n = 0;
  if (m->toast_title[0]) {
    // Marks the line as the title so that it gets the accent colour below. The title takes one of
    // the eight slots, which leaves seven for the body.
    title_line[n] = true;
    lines[n++] = m->toast_title;
  }
  std::string body = m->toast_text;
  size_t pos = 0;
  // The first test keeps an empty text from adding a blank line, as pos <= size holds even for 0
  // <= 0. That same comparison lets a text ending in a newline add an empty last line. Lines past
  // the eighth are dropped.
  while (m->toast_text[0] && n < 8 && pos <= body.size()) {
    size_t nl = body.find('\n', pos);
    lines[n++] = body.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  int widest = 0;
  for (int i = 0; i < n; i++) widest = std::max(widest, settings_menu_text_width(lines[i].c_str(), u));
  // Leaves 4u of padding on either side of the widest line, but stays u away from each screen
  // edge. Lines too long for the capped width are cut by the limit passed to text().
  int bw = std::min(widest + 8 * u, W - 2 * u);
  // Each line takes 9u, 7u of glyph and 2u of gap. Three lines make a panel 33u high, with the
  // text running from 3u to 28u.
  int bx = (W - bw) / 2, by = 4 * u, bh = u * (9 * n + 6);
  fill(cv, bx, by, bw, bh, rgb(t.panel), int(std::lround(230 * m->window_alpha)));
  outline(cv, bx, by, bw, bh, std::max(1, u / 2), rgb(t.accent2), 255);
  for (int i = 0; i < n; i++)
    text(cv, bx + 4 * u, by + 3 * u + 9 * u * i, lines[i].c_str(), u, rgb(title_line[i] ? t.accent2 : t.text),
         bx + bw);
}

// Draws one frame, back to front: later steps paint over earlier ones, so their order matters. The
// menu is not const because the notice countdown is advanced here.
void settings_menu_draw(RuntimeSettingsMenu* m, uint32_t* pixels, int W, int H, int stride) {
  if (!m || !pixels || W <= 0 || H <= 0 || stride < 4 * W) return;
  Canvas cv{pixels, W, H, stride / 4};
  SettingsMenuLayout l;
  // The layout is needed even for a closed menu, since its unit sets the size of the info panel.
  settings_menu_layout(m, W, H, &l);
  const int u = l.unit;
  if (!m->open) {
    settings_menu_draw_info(m, pixels, W, H, stride, u);
    return;
  }
  LauncherTheme t;
  kui_theme_for_system(&t, m->system_id);
  const bool ptr = settings_menu_pointer_layout(m);
  // 1-2. Dimming, panel and outline.
  fill(cv, 0, 0, W, H, {0, 0, 0}, std::min(255, int(std::lround(130 * m->dim / 0.5882353f))));
  fill(cv, l.panel_x, l.panel_y, l.panel_w, l.panel_h, rgb(t.panel), int(std::lround(238 * m->window_alpha)));
  outline(cv, l.panel_x, l.panel_y, l.panel_w, l.panel_h, u, rgb(t.accent2), 255);
  const int left = l.panel_x + 8 * u, right = l.panel_x + l.panel_w - 8 * u;
  // 3. Title and the right-hand text.
  const char* title = m->title ? m->title : "Settings";
  text(cv, left, l.panel_y + 8 * u, title, u, rgb(t.accent2), right);
  std::string side = settings_menu_header_right(m);
  // A header higher than 38u has room for a second line. The right-hand text then moves down 10u
  // to sit below the title, and the separator moves with it, from 24u to 34u below the panel's
  // top.
  bool extra = l.header_h > 38 * u;
  int sw = settings_menu_text_width(side.c_str(), u);
  // Right-aligned, but never starting left of the margin: a text too long for the header loses its
  // end instead of its beginning.
  text(cv, std::max(left, right - sw), l.panel_y + 8 * u + (extra ? 10 * u : 0), side.c_str(), u, rgb(t.text_muted),
       right);
  // 4. Separator below the header.
  fill(cv, left, l.panel_y + 24 * u + (extra ? 10 * u : 0), right - left, u, rgb(t.border), 255);
  // 5. The visible items.
  int count = settings_menu_item_count(m);
  int sel = settings_menu_selection(m);
  const char* help = nullptr;
  bool group_selected = false;
  for (int k = 0; k < l.visible_rows; k++) {
    int i = l.first_visible + k;
    // The window of visible rows can be larger than what is left of the list, so the loop also
    // ends at the last item.
    if (i >= count) break;
    RuntimeSettingsItemInfo info;
    if (!settings_menu_item_info(m, i, &info)) break;
    int row_y = l.list_y + k * l.row_h;
    int ty = row_y + (l.row_h - 7 * u) / 2;
    bool selected = i == sel;
    if (selected) {
      // The highlight is opaque and has to go down before the row's own text, which it would
      // otherwise cover.
      fill(cv, l.panel_x + 4 * u, ty - 3 * u, l.panel_w - 8 * u, l.row_h, rgb(t.control_hovered), 255);
      // Only a selected item that is among the visible ones sets the help text. An item without a
      // row has none, and inside a page it switches the footer to the key hints for groups.
      if (info.row) help = info.row->help;
      else if (m->in_page) group_selected = true;
    }
    // A disabled item keeps the muted label even while selected; the highlight and the value
    // colour still show where the selection is.
    Rgb label_colour = rgb(selected && info.enabled ? t.text : t.text_muted);
    const char* value = info.row ? info.value : ">";
    int vw = settings_menu_text_width(value, u);
    Rgb value_colour = rgb(selected ? t.accent2 : t.text_muted);
    // This compares by the order of the kinds: one numbered above SETTINGS_ROW_CHOICE gets plain
    // text without buttons. Keep that in mind when adding a kind.
    if (ptr && info.row && info.row->kind <= SETTINGS_ROW_CHOICE) {
      int by = row_y + (l.row_h - 22 * u) / 2;
      // Placed from the right edge inwards. With u = 1, right = 300 and a value 30 wide, plus_x is
      // 278, value_x 244 and minus_x 214, and the label must end by 212. The minus button
      // therefore shifts when the width of the value changes.
      int plus_x = right - 22 * u;
      int value_x = plus_x - 4 * u - vw;
      int minus_x = value_x - 8 * u - 22 * u;  // 8u left of the value text
      button(cv, plus_x, by, 22 * u, 22 * u, "+", u, value_colour);
      text(cv, value_x, ty, value, u, value_colour, plus_x);
      button(cv, minus_x, by, 22 * u, 22 * u, "-", u, value_colour);
      text(cv, left, ty, info.label, u, label_colour, minus_x - 2 * u);
    } else {
      text(cv, right - vw, ty, value, u, value_colour, right);
      // The value keeps its full width, and a long label is cut 2u before it.
      text(cv, left, ty, info.label, u, label_colour, right - vw - 2 * u);
    }
  }
  // 6. Footer: the pointer buttons or the help text, with a separator 4u above it.
  int list_end = l.list_y + l.list_h;
  int footer_y = ptr ? l.button_y : list_end + 5 * u;
  // The line is u thick and starts 5u above the footer, which leaves the 4u gap. Without pointer
  // buttons it lies directly at the end of the list.
  fill(cv, left, footer_y - 5 * u, right - left, u, rgb(t.border), 255);
  if (ptr) {
    static const char* const kButtons[4] = {"Back", "Up", "Down", "Close"};
    for (int b = 0; b < 4; b++)
      button(cv, left + b * (l.button_w + 4 * u), l.button_y, l.button_w, l.button_h, kButtons[b], u, rgb(t.text));
  } else {
    // An empty help string counts as none, so the footer falls back to the key hints.
    const char* footer = help && *help ? help
                         : group_selected ? "ENTER OPEN  ESC BACK"
                                          : "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    text(cv, left, footer_y, footer, u, rgb(t.text_muted), right);
  }
  // 7. The notice.
  if (m->notice_frames > 0) {
    int nw = settings_menu_text_width(m->notice, u);
    int ny = ptr ? list_end + 24 * u : l.panel_y + l.panel_h - 12 * u;
    text(cv, right - nw, ny, m->notice, u, rgb(t.accent2), right);
    // The notice's life is counted in calls that draw the open menu, not in time. While the menu
    // is closed the function has returned earlier and the count stands still.
    m->notice_frames--;
  }
  // 8. The info panel.
  settings_menu_draw_info(m, pixels, W, H, stride, u);
}
