// Layer extension into the widescreen margins, window span lists, sprite X
// positions and BG tilemap addressing, shared by both line renderers.
#include <algorithm>
#include <cstring>

#include "lumenforge/ppu/ppu_render.h"

// Spreads the bits of a byte over eight bytes by table, and works out where layers and sprites
// land in a picture that may be wider than 256 columns. A layer's margins on a line are settled
// first; the window registers then cut that range into contiguous spans, with a mask bit set where
// the window applies. The single-column window queries read the registers directly and cover the
// 256 picture columns alone. Nothing here changes the Ppu.
static constexpr PpuPlaneTables make_plane_tables() {
  PpuPlaneTables t{};
  for (int b = 0; b < 256; b++) {
    uint64_t n = 0, f = 0;
    for (int k = 0; k < 8; k++) {
      // Byte 0 of normal takes bit 7, the leftmost pixel, while flipped starts from bit 0: for
      // 0x80 normal is 1 and flipped is 1 << 56.
      if ((b >> (7 - k)) & 1) n |= uint64_t(1) << (8 * k);
      if ((b >> k) & 1) f |= uint64_t(1) << (8 * k);
    }
    t.normal[b] = n;
    t.flipped[b] = f;
  }
  return t;
}
constexpr PpuPlaneTables kPpuPlanes = make_plane_tables();

const uint8_t kPpuObjWidth[2][8] = {{8, 8, 8, 16, 16, 32, 16, 16}, {16, 32, 64, 32, 64, 64, 32, 32}};
const uint8_t kPpuObjHeight[2][8] = {{8, 8, 8, 16, 16, 32, 32, 32}, {16, 32, 64, 32, 64, 64, 64, 32}};

static void ppu_layer_extension(const Ppu* p, int layer, int line, int* left, int* right) {
  const PpuWidescreen* w = &p->ws;
  int l = w->bg_left, r = w->bg_right;
  if (layer < 4 && (l || r)) {
    bool off = false;
    if (w->layer_select && !(w->layer_select & (1 << layer))) off = true;
    for (int k = 0; k < 3 && !off; k++) {
      if (w->exclusion[k] & (1 << layer)) off = true;
      int top = w->no_ext_top[k][layer], bottom = w->no_ext_bottom[k][layer];
      // Lines run from top up to but not including bottom, so equal values switch the range off.
      if (top < bottom && line >= top && line < bottom) off = true;
    }
    // Layer 2 stays unextended until bg3_first_line names a line, and then widens only from that
    // line on.
    if (layer == 2 && (w->bg3_first_line == 0 || line < w->bg3_first_line)) off = true;
    if (off) l = r = 0;
  }
  *left = l;
  *right = r;
}

void ppu_span_list_plain(PpuSpanList* out, const Ppu* p, int layer, int line) {
  int l, r;
  ppu_layer_extension(p, layer, line, &l, &r);
  out->b[0] = static_cast<int16_t>(-l);
  out->b[1] = static_cast<int16_t>(256 + r);
  out->count = 1;
  out->mask = 0;
}

static void insert_boundary(int16_t* b, int* n, int v) {
  // Dropping values on or beyond the ends keeps the outer boundaries in place and guarantees that
  // the search below stops inside the list.
  if (v <= b[0] || v >= b[*n - 1]) return;
  int i = 0;
  while (i < *n && b[i] < v) i++;
  if (b[i] == v) return;
  for (int k = *n; k > i; k--) b[k] = b[k - 1];
  b[i] = static_cast<int16_t>(v);
  (*n)++;
}

static int combine_windows(bool use1, bool use2, int in1, int in2, int logic) {
  if (use1 && use2) {
    switch (logic) {
      case 0: return in1 | in2;
      case 1: return in1 & in2;
      case 2: return in1 ^ in2;
      default: return !(in1 ^ in2);
    }
  }
  if (use1) return in1;
  if (use2) return in2;
  return 0;
}

void ppu_span_list_windowed(PpuSpanList* out, const Ppu* p, int layer, int line, int left, int right) {
  (void)line;
  int first = -left, end = 256 + right, last = end - 1;
  // Each layer has four bits: 1 inverts window 1, 2 enables it, 4 inverts window 2 and 8 enables
  // it.
  unsigned n = (p->r.windowsel >> (4 * layer)) & 15;
  int logic = (p->r.wbgobjlog >> (2 * layer)) & 3;
  int w1l = p->r.window[0], w1r = p->r.window[1];
  int w2l = p->r.window[2], w2r = p->r.window[3];
  if (left > 0 || right > 0) {
    // Windows that touch the screen edge reach across the margins.
    if (w1l == 0) w1l = first;
    if (w2l == 0) w2l = first;
    if (w1r == 255) w1r = last;
    if (w2r == 255) w2r = last;
  }
  if (p->ws.window_shift_mask & (1 << layer)) {
    // The order test reads the registers because widening could open an empty window: with margins
    // of 48, 120 to 100 would become 72 to 148.
    if ((p->ws.window_shift_mode & 2) && p->r.window[3] >= p->r.window[2]) {
      w2l = std::max(first, w2l - left);
      w2r = std::min(last, w2r + right);
    }
    if ((p->ws.window_shift_mode & 1) && p->r.window[1] >= p->r.window[0]) {
      w1l = std::max(first, w1l - left);
      w1r = std::min(last, w1r + right);
    }
  }
  // A window whose right edge lies left of its left edge is empty and takes
  // no part: the layer's window is the other one alone, or none.
  bool use1 = (n & 2) && w1r >= w1l;
  bool use2 = (n & 8) && w2r >= w2l;
  int count = 2;
  out->b[0] = static_cast<int16_t>(first);
  out->b[1] = static_cast<int16_t>(end);
  if (use1) {
    insert_boundary(out->b, &count, w1l);
    // The right edge is inclusive and boundaries are exclusive ends, so a window of 40 to 99 cuts
    // at 40 and 100 and, without margins, gives spans 0-40, 40-100 and 100-256.
    insert_boundary(out->b, &count, w1r + 1);
  }
  if (use2) {
    insert_boundary(out->b, &count, w2l);
    insert_boundary(out->b, &count, w2r + 1);
  }
  out->count = static_cast<uint8_t>(count - 1);
  out->mask = 0;
  for (int i = 0; i < count - 1; i++) {
    // No edge of a window in use falls inside a span, so its first column speaks for the whole
    // span.
    int x = out->b[i];
    int in1 = (x >= w1l && x <= w1r) ? 1 : 0;
    int in2 = (x >= w2l && x <= w2r) ? 1 : 0;
    if ((n & 3) == 3) in1 ^= 1;
    if ((n & 12) == 12) in2 ^= 1;
    if (combine_windows(use1, use2, in1, in2, logic)) out->mask |= static_cast<uint8_t>(1u << i);
  }
}

void ppu_span_list(PpuSpanList* out, const Ppu* p, int layer, int line) {
  int l, r;
  ppu_layer_extension(p, layer, line, &l, &r);
  ppu_span_list_windowed(out, p, layer, line, l, r);
}

void ppu_span_list_screen(PpuSpanList* out, const Ppu* p, int layer, int line, int screen) {
  uint8_t wm = screen ? p->r.tsw : p->r.tmw;
  // A layer with its bit clear ignores the windows but still gets its margins.
  if (wm & (1 << layer))
    ppu_span_list(out, p, layer, line);
  else
    ppu_span_list_plain(out, p, layer, line);
}

void ppu_span_mask_fill(uint8_t* row, const PpuSpanList* list, uint8_t value, int bit) {
  const int count = list->count, mask = list->mask;
  for (int i = 0; i < count; i++) {
    if (((mask >> i) & 1) != (bit & 1)) continue;
    // Bounds in locals: the byte stores may not alias them.
    uint8_t* p = row + list->b[i] + PPU_LINE_ORIGIN;
    const int n = list->b[i + 1] - list->b[i];
    for (int x = 0; x < n; x++) p[x] |= value;
  }
}

int ppu_window_covers(uint32_t windowsel, uint16_t wbgobjlog, const uint8_t window[4], int layer, int x) {
  if (x < 0 || x > 255) return 0;
  unsigned n = (windowsel >> (4 * layer)) & 15;
  int logic = (wbgobjlog >> (2 * layer)) & 3;
  bool use1 = (n & 2) != 0, use2 = (n & 8) != 0;
  int in1 = (x >= window[0] && x <= window[1]) ? 1 : 0;
  int in2 = (x >= window[2] && x <= window[3]) ? 1 : 0;
  in1 ^= n & 1;
  in2 ^= (n >> 2) & 1;
  return combine_windows(use1, use2, in1, in2, logic);
}

int ppu_window_inside(const Ppu* p, int layer, int x) {
  return ppu_window_covers(p->r.windowsel, p->r.wbgobjlog, p->r.window, layer, x);
}

bool ppu_margin_rect_columns(const Ppu* p, int layer, int line, int* x0, int* x1) {
  const PpuMarginRect* set0 = &p->ws.margin[0][layer];
  const PpuMarginRect* set1 = &p->ws.margin[1][layer];
  const PpuMarginRect* m = nullptr;
  if (line >= set0->top && line < set0->bottom)
    m = set0;
  else if (line >= set1->top && line < set1->bottom)
    m = set1;
  if (!m || m->x0 == 0 || m->x0 >= m->x1) return false;
  *x0 = m->x0;
  *x1 = m->x1;
  return true;
}

// ---- Sprite positions ----

int ppu_sprite_x(const Ppu* p, int i) {
  // From byte 512 on, OAM packs two bits per sprite, the lower being X bit 8: sprite 5 reads bit 2
  // of byte 513.
  int hi = (p->oam[512 + (i >> 2)] >> ((i & 3) * 2)) & 1;
  int c = p->oam[i * 4] | (hi << 8);
  const PpuWidescreen* w = &p->ws;
  // An override holds only while its low nine bits match the sprite's X in OAM, so one left from
  // an earlier position is ignored.
  if (w->x_override_flag && (w->x_override_valid[i >> 3] >> (i & 7) & 1) && (w->x_override[i] & 0x1FF) == c)
    return w->x_override[i];
  // X wraps at 512: with a right margin of 48, 303 stays in the margin and 304 becomes -208.
  if (c > w->bg_right + 255) return c - 512;
  if (c >= 256 && w->right_margin_flag && !((w->right_margin_bits[i >> 3] >> (i & 7)) & 1)) return c - 512;
  return c;
}

bool ppu_hud_sprite(const Ppu* p, int i, int y) {
  const PpuWidescreen* w = &p->ws;
  if (!w->sprite_band) return false;
  if (!(y < w->sprite_band || y >= 224)) return false;
  if (i >= w->group_a_first && i < w->group_a_first + w->group_a_count) return true;
  if (i >= w->group_b_first && i < w->group_b_first + w->group_b_count) return true;
  return false;
}

int ppu_hud_sprite_x(const Ppu* p, int i, int y, int x) {
  if (!ppu_hud_sprite(p, i, y) || x < 0) return x;
  const PpuWidescreen* w = &p->ws;
  bool own = (w->anchor & 0x80) != 0;
  int l = own ? w->obj_left : w->bg_left;
  int r = own ? w->obj_right : w->bg_right;
  // With both margins 48, x 16 left of the band goes to -32 and x 240 right of it to 288.
  if (x < w->anchor_x0) return x - l;
  // The centre band keeps its place in the middle of the output row: picture
  // column 0 is output column sprite extra left.
  if (x < w->anchor_x1) return x + w->configured - w->obj_left;
  if (x < 256) return x + r;
  return x;
}

// ---- BG tilemap ----

uint16_t ppu_bg_map_address(const Ppu* p, int layer, int tc, int tr) {
  uint8_t sc = p->r.bgsc[layer];
  unsigned a = (tc & 31) | ((tr & 31) << 5) | ((sc >> 2) << 10);
  if ((tc & 32) && (sc & 1)) a += 1024;
  // The lower maps follow the upper ones, so they start 2048 words on when the map is two screens
  // wide and 1024 when it is one.
  if ((tr & 32) && (sc & 2)) a += 1024 + 1024 * (sc & 1);
  return static_cast<uint16_t>(a & 0x7FFF);
}

uint16_t ppu_bg_map_entry(const Ppu* p, int layer, int tc, int tr) {
  return ppu_vram_view(p)[ppu_bg_map_address(p, layer, tc, tr)];
}
