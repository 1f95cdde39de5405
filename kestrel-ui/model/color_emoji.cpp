// Colour emoji and the flag atlas.
#include "kestrel-ui/model/color_emoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <stb_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Finds emoji sequences in UTF-8 text and turns one into an RGBA bitmap of a requested height,
// either from a loaded sheet of flags or from a colour font. Searching works on bytes and the
// range tables alone and needs neither source. Rendering tries the flag sheet first, then the
// font, which is opened on first need and whose outcome is remembered in g_backend. The sheet is
// separate state that a later load may replace. All of this lives in plain globals with no
// locking, so calls that render, probe or load must not overlap on different threads.
struct Range {
  uint32_t lo, hi;
};

// Code points that count as emoji with nothing after them. The skin tones fall inside
// 1F300..1F64F, so a lone one matches too; regional indicators are not here because
// kui_emoji_sequence_length handles them earlier.
const Range kSelf[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
    {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
    {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
    {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}};
// Code points that count only when U+FE0F follows: U+2764 alone gives length 0, while U+2764
// U+FE0F gives 6 bytes.
const Range kWithFe0f[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122}, {0x2139, 0x2139},
    {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF}, {0x23ED, 0x23EF}, {0x23F1, 0x23F2},
    {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FC},
    {0x2600, 0x2604}, {0x260E, 0x260E}, {0x2611, 0x2611}, {0x2618, 0x2618}, {0x261D, 0x261D}, {0x2620, 0x2620},
    {0x2622, 0x2623}, {0x2626, 0x2626}, {0x262A, 0x262A}, {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x265F, 0x2660}, {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668}, {0x267B, 0x267B},
    {0x267E, 0x267E}, {0x2692, 0x2692}, {0x2694, 0x2697}, {0x2699, 0x2699}, {0x269B, 0x269C}, {0x26A0, 0x26A0},
    {0x26A2, 0x26A7}, {0x26B0, 0x26B1}, {0x26C8, 0x26CD}, {0x26CF, 0x26CF}, {0x26D1, 0x26D1}, {0x26D3, 0x26D3},
    {0x26E9, 0x26E9}, {0x26EB, 0x26F1}, {0x26F4, 0x26F4}, {0x26F7, 0x26F9}, {0x2702, 0x2704}, {0x2708, 0x2709},
    {0x270C, 0x270D}, {0x270F, 0x270F}, {0x2712, 0x2712}, {0x2714, 0x2714}, {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721}, {0x2733, 0x2734}, {0x2744, 0x2744}, {0x2747, 0x2747}, {0x2763, 0x2764}, {0x27A1, 0x27A1},
    {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x3297, 0x3297}, {0x3299, 0x3299},
    {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202}, {0x1F237, 0x1F237}};

template <size_t N>
bool in(const Range (&r)[N], uint32_t c) {
  for (const Range& x : r)
    if (c >= x.lo && c <= x.hi) return true;
  return false;
}

bool regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool skin(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// One code point at p (length 0 at the end, U+FFFD with length 1 for a bad byte).
uint32_t kui_utf8_decode(const uint8_t* p, size_t left, size_t* len) {
  if (!left) return *len = 0, 0;
  uint8_t b = p[0];
  if (b < 0x80) return *len = 1, b;
  // A stray continuation byte (80..BF) fits none of the patterns and gives 0, which the next line
  // reports as a bad byte.
  int n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (!n || size_t(n) > left) return *len = 1, 0xFFFD;
  // Keeps the payload bits of the lead byte: for n = 3 the mask is 0x0F, for n = 4 it is 0x07.
  uint32_t c = b & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    // Only the lead byte is consumed on a broken sequence, so the caller resumes at the very next
    // byte and cannot skip a valid character there.
    if ((p[i] & 0xC0) != 0x80) return *len = 1, 0xFFFD;
    c = c << 6 | (p[i] & 0x3F);
  }
  *len = size_t(n);
  return c;
}

// Byte length of the single emoji starting at p, or 0 when there is none. Sequences joined by
// U+200D are not followed here; kui_find_emoji chains them.
size_t kui_emoji_sequence_length(const uint8_t* p, size_t left) {
  size_t l;
  uint32_t c = kui_utf8_decode(p, left, &l);
  if (!l) return 0;
  size_t at = l, n;
  // Peeks at the code point at the current position without moving it. A length of 0 means the
  // text has ended, hence the test of n before each use of d.
  auto next = [&](size_t* nl) { return at < left ? kui_utf8_decode(p + at, left - at, nl) : (*nl = 0, 0u); };
  if (regional(c)) {
    uint32_t d = next(&n);
    // A pair of regional indicators is one flag of 8 bytes; an unpaired one still matches, with 4.
    return n && regional(d) ? at + n : at;
  }
  // Keycaps: a digit, # or * matches only if U+20E3 closes it, so "1" gives 0 and "1" U+FE0F
  // U+20E3 gives 1 + 3 + 3 = 7.
  if (c == '#' || c == '*' || (c >= '0' && c <= '9')) {
    uint32_t d = next(&n);
    if (n && d == 0xFE0F) at += n, d = next(&n);
    return n && d == 0x20E3 ? at + n : 0;
  }
  if (in(kSelf, c)) {
    uint32_t d = next(&n);
    if (n && d == 0xFE0F) at += n, d = next(&n);
    // A base that is itself a skin tone takes no further tone, so two tones in a row are two
    // emoji.
    if (n && skin(d) && !skin(c)) at += n, d = next(&n);
    // Tag characters are scanned with a separate position, and the match grows over them only when
    // the terminator U+E007F is found. An unterminated run leaves the base emoji matched alone.
    if (n && d >= 0xE0020 && d <= 0xE007E) {
      size_t t = at;
      while (n && d >= 0xE0020 && d <= 0xE007E) t += n, d = t < left ? kui_utf8_decode(p + t, left - t, &n) : (n = 0, 0u);
      if (n && d == 0xE007F) at = t + n;
    }
    return at;
  }
  if (in(kWithFe0f, c)) {
    uint32_t d = next(&n);
    if (!n || d != 0xFE0F) return 0;
    at += n;
    d = next(&n);
    if (n && skin(d)) at += n;
    return at;
  }
  return 0;
}

// The backend.
int g_backend = -1;
FT_Library g_ft;
FT_Face g_face;
// Pixel height of the chosen bitmap size; render_freetype composes at this height before scaling.
int g_strike;
// Shaper over g_face. While it is null, glyphs_of maps characters one by one instead.
hb_font_t* g_hb;

bool open_face() {
  if (FT_Init_FreeType(&g_ft)) return false;
  const char* env = getenv("KESTREL_UI_EMOJI_FONT");
  const char* paths[] = {env && *env ? env : nullptr,
                         "/usr/share/fonts/noto/NotoColorEmoji.ttf",
                         "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
                         "/usr/share/fonts/google-noto-emoji/NotoColorEmoji.ttf",
                         "/usr/share/fonts/google-noto/NotoColorEmoji.ttf",
                         "/usr/share/fonts/TTF/NotoColorEmoji.ttf",
                         "/usr/local/share/fonts/NotoColorEmoji.ttf",
                         "/System/Library/Fonts/Apple Color Emoji.ttc"};
  // The variable names the font when it loads; only a failure falls back to
  // the usual places.
  for (const char* p : paths) {
    // The break skips the reset below, so after the loop a non-null g_face means that a font was
    // opened.
    if (p && FT_New_Face(g_ft, p, 0, &g_face) == 0) break;
    g_face = nullptr;
  }
  if (!g_face) return false;
  if (!FT_HAS_COLOR(g_face) || g_face->num_fixed_sizes < 1) {
    FT_Done_Face(g_face);
    g_face = nullptr;
    return false;
  }
  // Picks the tallest embedded bitmap size, so that usual output heights are scaled down rather
  // than up.
  int best = 0;
  for (int i = 1; i < g_face->num_fixed_sizes; ++i)
    if (g_face->available_sizes[i].height > g_face->available_sizes[best].height) best = i;
  FT_Select_Size(g_face, best);
  g_strike = g_face->available_sizes[best].height;
  // FreeType metrics are in 1/64 pixel, hence the shift by 6.
  if (g_strike <= 0) g_strike = int(g_face->size->metrics.height >> 6);
  if (g_strike <= 0) g_strike = 109;
  // Must follow FT_Select_Size, since HarfBuzz takes its scale from the size the face has at this
  // moment. The font holds its own reference to the face.
  g_hb = hb_ft_font_create_referenced(g_face);
  return true;
}

// One glyph to draw. The advance is in pixels, and 0 leaves it to render_freetype to take it from
// the loaded glyph.
struct Glyph {
  uint32_t id;
  int advance;
};

// Turns text into at most 16 glyphs. Shaping lets the font merge a whole sequence into one glyph;
// the fallback below cannot.
std::vector<Glyph> glyphs_of(const char* text, size_t len) {
  std::vector<Glyph> g;
  if (g_hb) {
    hb_buffer_t* b = hb_buffer_create();
    hb_buffer_add_utf8(b, text, int(len), 0, int(len));
    hb_buffer_set_direction(b, HB_DIRECTION_LTR);
    hb_buffer_set_script(b, HB_SCRIPT_COMMON);
    hb_buffer_set_language(b, hb_language_from_string("en", -1));
    hb_shape(g_hb, b, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
    // Glyph 0 means the font has no glyph, so it is dropped. Advances come in 1/64 pixel: 8704
    // becomes 136.
    for (unsigned i = 0; i < n && g.size() < 16; ++i)
      if (info[i].codepoint) g.push_back({info[i].codepoint, pos[i].x_advance / 64});
    hb_buffer_destroy(b);
    return g;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (size_t at = 0, l; at < len && g.size() < 16; at += l) {
    uint32_t c = kui_utf8_decode(p + at, len - at, &l);
    if (!l) break;
    // Without shaping these code points have nothing to combine with, so they are skipped and a
    // joined sequence is drawn as its members side by side.
    if (c == 0x200D || c == 0x20E3 || c == 0xFE0F || skin(c) || (c >= 0xE0020 && c <= 0xE007F)) continue;
    if (uint32_t id = FT_Get_Char_Index(g_face, c)) g.push_back({id, 0});
  }
  return g;
}

bool render_freetype(const char* text, size_t len, int h, KuiEmojiBitmap* out) {
  std::vector<Glyph> gs = glyphs_of(text, len);
  if (gs.empty()) return false;
  int total = 0;
  for (Glyph& g : gs) {
    // This first pass only measures, because the canvas width must be known before drawing. The
    // face has a single glyph slot that each load overwrites, so the drawing pass loads every
    // glyph again.
    if (FT_Load_Glyph(g_face, g.id, FT_LOAD_COLOR)) return false;
    if (g.advance <= 0) g.advance = int(g_face->glyph->advance.x / 64);
    if (g.advance <= 0) g.advance = int(g_face->glyph->bitmap.width);
    total += g.advance;
  }
  if (total <= 0) return false;
  int S = g_strike;
  std::vector<uint8_t> canvas(size_t(total) * S * 4, 0);  // premultiplied RGBA
  int ascender = int(g_face->size->metrics.ascender >> 6);
  int pen = 0;
  for (const Glyph& g : gs) {
    if (FT_Load_Glyph(g_face, g.id, FT_LOAD_COLOR)) return false;
    FT_GlyphSlot slot = g_face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return false;
    const FT_Bitmap& bm = slot->bitmap;
    // Only colour bitmaps are copied; a glyph in another pixel format leaves its space blank while
    // the pen still advances.
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
      // bitmap_top counts up from the baseline, so with an ascender of 100 and a top of 90 the
      // glyph starts on row 10. The clamp moves a glyph taller than the ascender down instead of
      // cutting off its top.
      int x0 = pen + slot->bitmap_left, y0 = std::max(0, ascender - slot->bitmap_top);
      for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x) {
          int cx = x0 + int(x), cy = y0 + int(y);
          if (cx < 0 || cy < 0 || cx >= total || cy >= S) continue;
          const uint8_t* s = bm.buffer + y * unsigned(bm.pitch) + 4 * x;
          uint8_t* d = &canvas[(size_t(cy) * total + cx) * 4];
          int a = s[3];
          // FreeType's BGRA is already premultiplied, so the source is added without multiplying
          // by its alpha, and the channels are swapped to RGBA. With 200 on the canvas, source 100
          // and alpha 128: 200 * 127 / 255 + 100 = 199.
          d[0] = uint8_t(d[0] * (255 - a) / 255 + s[2]);
          d[1] = uint8_t(d[1] * (255 - a) / 255 + s[1]);
          d[2] = uint8_t(d[2] * (255 - a) / 255 + s[0]);
          d[3] = uint8_t(a + d[3] * (255 - a) / 255);
        }
    }
    pen += g.advance;
  }
  // Width follows height in proportion: a 136 x 128 canvas at h = 32 gives f = 0.25 and a width of
  // 34.
  double f = double(h) / S;
  int ow = std::max(1, int(std::lround(total * f)));
  uint8_t* px = static_cast<uint8_t*>(malloc(size_t(ow) * h * 4));
  if (!px) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < ow; ++x) {
      // Each output pixel averages the box of canvas pixels it covers: at f = 0.25, x = 3 covers
      // columns 12 to 15. When scaling up, the max keeps the box at least one pixel wide.
      int sx0 = int(x / f), sx1 = std::max(sx0 + 1, int((x + 1) / f));
      int sy0 = int(y / f), sy1 = std::max(sy0 + 1, int((y + 1) / f));
      sx1 = std::min(sx1, total), sy1 = std::min(sy1, S);
      double sum[4] = {0, 0, 0, 0};
      int count = 0;
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx, ++count)
          for (int k = 0; k < 4; ++k) sum[k] += canvas[(size_t(sy) * total + sx) * 4 + k];
      uint8_t* d = px + (size_t(y) * ow + x) * 4;
      // Rounding the width up can put the last column past the canvas, leaving an empty box; it
      // becomes transparent instead of dividing by zero.
      if (!count) {
        memset(d, 0, 4);
        continue;
      }
      double a = sum[3] / count;
      // The output has straight alpha, so the colour is divided by it: a mean of 64 at alpha 128
      // gives 127. A mean alpha below 1 would be stored as 0, so its colour is zeroed as well.
      for (int k = 0; k < 3; ++k)
        d[k] = sum[3] >= count ? uint8_t(std::min(255.0, (sum[k] / count) * 255.0 / a)) : 0;
      d[3] = uint8_t(a);
    }
  out->width = ow;
  out->height = h;
  out->pixels = px;
  return true;
}

// Out of memory for the glyph list or the canvas is a failed render like any
// other: false and no bitmap (the output is only set at the end).
bool kui_emoji_render_freetype(const char* text, size_t len, int h, KuiEmojiBitmap* out) {
  try {
    return render_freetype(text, len, h, out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Runs once: g_backend is -1 before, then 0 for no backend or 2 for a working one. It is set to 0
// before trying, so a failure is not retried.
void kui_emoji_probe() {
  if (g_backend >= 0) return;
  g_backend = 0;
  if (!open_face()) return;
  KuiEmojiBitmap b{};
  // A trial render of U+1F600 decides, since a font may open and still give no glyph to draw.
  if (kui_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &b)) g_backend = 2;
  kui_emoji_bitmap_free(&b);
}

// The flag atlas.
std::vector<uint8_t> g_atlas;
int g_atlas_w, g_cell_w, g_cell_h;
// Indexed by first and second letter; true when that cell of the sheet has at least one pixel that
// is not fully transparent.
bool g_present[26][26];

// Accepts exactly two regional indicators of 4 bytes each. Only the last byte varies, A6 for A up
// to BF for Z, so A8 gives 'C'.
bool kui_flag_sequence_parse(const char* t, size_t len, char* a, char* b) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(t);
  if (len != 8) return false;
  for (int i = 0; i < 2; ++i)
    if (p[4 * i] != 0xF0 || p[4 * i + 1] != 0x9F || p[4 * i + 2] != 0x87 || p[4 * i + 3] < 0xA6 || p[4 * i + 3] > 0xBF)
      return false;
  *a = char('A' + p[3] - 0xA6);
  *b = char('A' + p[7] - 0xA6);
  return true;
}

// Needs a loaded atlas and capital letters, because the cell size is a divisor and the letters
// index the sheet directly; kui_render_emoji checks kui_flag_available first.
bool kui_flag_render(char a, char b, int h, KuiEmojiBitmap* out) {
  int ow = int(g_cell_w * double(h) / g_cell_h + 0.5);
  if (ow <= 0) return false;
  uint8_t* px = static_cast<uint8_t*>(malloc(size_t(ow) * h * 4));
  if (!px) return false;
  int r = a - 'A', c = b - 'A';
  // One factor for both axes, the one the output width was derived from.
  double fx = double(h) / g_cell_h, fy = fx;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < ow; ++x) {
      int sx0 = int(x / fx), sx1 = std::min(g_cell_w, std::max(sx0 + 1, int((x + 1) / fx)));
      int sy0 = int(y / fy), sy1 = std::min(g_cell_h, std::max(sy0 + 1, int((y + 1) / fy)));
      double col[3] = {0, 0, 0}, wsum = 0;
      int count = 0;
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx, ++count) {
          const uint8_t* s = &g_atlas[(size_t(r * g_cell_h + sy) * g_atlas_w + size_t(c * g_cell_w + sx)) * 4];
          // The sheet has straight alpha, so colours are weighted by it and transparent pixels do
          // not darken the edges. An opaque 200 averaged with a transparent 0 stays 200, with
          // alpha 128.
          double w = s[3] / 255.0;
          for (int k = 0; k < 3; ++k) col[k] += s[k] * w;
          wsum += w;
        }
      uint8_t* d = px + (size_t(y) * ow + x) * 4;
      if (wsum <= 0 || !count) {
        memset(d, 0, 4);
        continue;
      }
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(std::lround(col[k] / wsum));
      d[3] = uint8_t(std::lround(wsum / count * 255));
    }
  out->width = ow;
  out->height = h;
  out->pixels = px;
  return true;
}

}  // namespace

bool kui_find_emoji(const char* text, size_t length, size_t start, size_t* offset, size_t* match_length) {
  if (!text) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (size_t at = start; at < length;) {
    size_t n = kui_emoji_sequence_length(p + at, length - at);
    if (n) {
      size_t end = at + n, l;
      // Extends the match over U+200D only when another emoji follows, so a trailing joiner stays
      // outside it.
      while (end < length && kui_utf8_decode(p + end, length - end, &l) == 0x200D) {
        size_t m = kui_emoji_sequence_length(p + end + l, length - end - l);
        if (!m) break;
        end += l + m;
      }
      if (offset) *offset = at;
      if (match_length) *match_length = end - at;
      return true;
    }
    size_t l;
    kui_utf8_decode(p + at, length - at, &l);
    // Steps by whole code points, so a match cannot begin in the middle of a valid character.
    at += l ? l : 1;
  }
  return false;
}

bool kui_color_emoji_available() {
  kui_emoji_probe();
  return g_backend == 2;
}

const char* kui_emoji_backend_name() {
  kui_emoji_probe();
  return g_backend == 2 ? "freetype+harfbuzz" : g_backend == 1 ? "directwrite" : "none";
}

bool kui_render_emoji(const char* text, size_t length, int h, KuiEmojiBitmap* out) {
  if (!out) return false;
  // Cleared before any check, so after a failure the caller can still pass it to
  // kui_emoji_bitmap_free.
  out->width = out->height = 0;
  out->pixels = nullptr;
  if (!text || !length || h <= 0) return false;
  char a, b;
  // Flags come before the probe, so they render even when no colour font is found; a pair without
  // a cell falls through to the font.
  if (kui_flag_sequence_parse(text, length, &a, &b) && kui_flag_available(a, b)) return kui_flag_render(a, b, h, out);
  kui_emoji_probe();
  return g_backend == 2 && kui_emoji_render_freetype(text, length, h, out);
}

// Releases the malloc'd pixels and zeroes the struct, so a repeated call frees only a null
// pointer.
void kui_emoji_bitmap_free(KuiEmojiBitmap* b) {
  if (!b) return;
  free(b->pixels);
  *b = {};
}

bool kui_flag_atlas_load(const char* path) {
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) return false;
  int w = 0, h = 0, c = 0;
  uint8_t* px = stbi_load_from_file(f, &w, &h, &c, 4);
  fclose(f);
  if (!px) return false;
  // The sheet must divide evenly into 26 x 26 cells: 1560 x 1040 gives cells of 60 x 40.
  if (w <= 25 || h <= 25 || w % 26 || h % 26) {
    stbi_image_free(px);
    return false;
  }
  // The new sheet is copied aside first: short of memory, the old one stays.
  std::vector<uint8_t> sheet;
  try {
    sheet.assign(px, px + size_t(w) * h * 4);
  } catch (const std::bad_alloc&) {
    stbi_image_free(px);
    return false;
  }
  stbi_image_free(px);
  // Nothing after this point can fail, so the pixels, the sizes and g_present change together.
  g_atlas.swap(sheet);
  g_atlas_w = w;
  g_cell_w = w / 26;
  g_cell_h = h / 26;
  for (int r = 0; r < 26; ++r)
    for (int col = 0; col < 26; ++col) {
      bool any = false;
      for (int y = 0; y < g_cell_h && !any; ++y)
        for (int x = 0; x < g_cell_w && !any; ++x)
          any = g_atlas[(size_t(r * g_cell_h + y) * w + size_t(col * g_cell_w + x)) * 4 + 3] != 0;
      g_present[r][col] = any;
    }
  return true;
}

bool kui_flag_atlas_loaded() { return !g_atlas.empty(); }

void kui_flag_atlas_cell(int* w, int* h) {
  if (w) *w = g_atlas.empty() ? 0 : g_cell_w;
  if (h) *h = g_atlas.empty() ? 0 : g_cell_h;
}

// Lower-case letters are accepted. False without an atlas, for anything but A to Z, and for an
// empty cell.
bool kui_flag_available(char a, char b) {
  a = char(toupper((unsigned char)a)), b = char(toupper((unsigned char)b));
  if (g_atlas.empty() || a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return false;
  return g_present[a - 'A'][b - 'A'];
}

// Number of glyphs the text shapes into, at most 16; a joined sequence that the font merges counts
// as 1.
int kui_emoji_glyph_count(const char* text, size_t length) {
  kui_emoji_probe();
  if (g_backend != 2 || !text) return 0;
  return int(glyphs_of(text, length).size());
}
