// Widescreen margins of the span renderer: how a layer's spans are laid out
// across the extra columns beside the picture (widescreen sources, margin
// rectangles, the HUD band, edge trims), the margins made from the picture
// when a layer is not drawn into them (shapes, sources, stretch, edges), the
// HUD band's columns of sprites and of the colour window, and the columns a
// fetch hook leaves to a layer.
#include <cstring>

#include "lumenforge/ppu/ppu_render.h"

namespace {

inline int floor_mod(int a, int n) {
  int m = a % n;
  return m < 0 ? m + n : m;
}

// The source of a layer on a line in set 0, else set 1: lines [top, bottom)
// holding the line and a column range, with the set's layer bit as asked
// (set: the layer's spans are clipped to it; clear: its margins are filled
// from it).
const PpuWsSource* line_source(const Ppu* p, int layer, int line, bool masked, int* set) {
  for (int k = 0; k < 2; k++) {
    const PpuWsSource* s = &p->ws.source[k][layer];
    if (line < s->top || line >= s->bottom || s->start >= s->end) continue;
    if ((((p->ws.source_mask[k] >> layer) & 1) != 0) != masked) continue;
    *set = k;
    return s;
  }
  return nullptr;
}

// The horizontal scroll a source is measured against: its source layer's,
// else the layer's own (sprites have none).
int source_scroll(const Ppu* p, int set, int layer) {
  int src = p->ws.source_layer[set][layer];
  int l = src ? src - 1 : layer;
  return l < 4 ? p->r.hscroll[l] : 0;
}

bool in_range(int line, uint8_t top, uint8_t bottom) { return top < bottom && line >= top && line < bottom; }

// Merges a synthesised entry by the priority compare.
inline void merge(uint16_t* target, int x, uint16_t v) {
  if (target[x] < v) target[x] = v;
}

}  // namespace

bool ppu_ws_source_extent(const Ppu* p, int layer, int line, int* a, int* b) {
  int set;
  const PpuWsSource* s = line_source(p, layer, line, true, &set);
  if (!s) return false;
  if (layer < 4) {
    const PpuRegs* r = &p->r;
    if ((r->bgmode & 7) != 1) return false;
    if (((r->mosaic >> layer) & 1) && r->mosaic > 15) return false;
    PpuSpanList plain;
    ppu_span_list_plain(&plain, p, layer, line);
    if (plain.b[0] == 0 && plain.b[1] == 256) return false;  // not extended on this line
  }
  int sc = source_scroll(p, set, layer);
  int lo = s->start, hi = s->end;
  if (lo - sc > 256 || hi < sc) return false;
  *a = sc < lo ? 0 : lo - sc;
  *b = hi - sc > 256 ? hi - sc : 256;
  return true;
}

void ppu_span_clip_source(PpuSpanList* list, int a, int b) {
  PpuSpanList out;
  out.count = 0;
  out.mask = 0;
  out.b[0] = int16_t(a);
  for (int i = 0; i < list->count; i++) {
    int s = list->b[i] > a ? list->b[i] : a;
    int e = list->b[i + 1] < b ? list->b[i + 1] : b;
    if (s >= e) continue;
    // The spans are contiguous, so the kept ones are too.
    if (!out.count) out.b[0] = int16_t(s);
    out.b[out.count + 1] = int16_t(e);
    if ((list->mask >> i) & 1) out.mask |= uint8_t(1u << out.count);
    out.count++;
  }
  *list = out;
}

bool ppu_split_insert(PpuSpanList* list, int16_t* shift, int x) {
  int n = list->count;
  if (n >= 8) return false;
  for (int i = 0; i < n; i++) {
    if (x <= list->b[i] || x >= list->b[i + 1]) continue;
    for (int k = n + 1; k > i + 1; k--) list->b[k] = list->b[k - 1];
    list->b[i + 1] = int16_t(x);
    for (int k = n; k > i; k--) shift[k] = shift[k - 1];
    uint8_t low = uint8_t(list->mask & ((1u << (i + 1)) - 1));
    uint8_t high = uint8_t((list->mask >> i) << (i + 1));
    list->mask = uint8_t(low | high);
    list->count = uint8_t(n + 1);
    return true;
  }
  return false;
}

bool ppu_margin_rect(PpuSpanList* list, int16_t* shift, const Ppu* p, int layer, int line) {
  if (list->count != 1 || list->mask) return false;
  const PpuWidescreen* w = &p->ws;
  int left = w->bg_left, right = w->bg_right;
  if ((w->anchor & 0x80) && w->configured) left = w->obj_left, right = w->obj_right;
  int x0, x1;
  if (!(left | right) || !ppu_margin_rect_columns(p, layer, line, &x0, &x1)) return false;
  // Source columns 0..x0-1 move left by the left margin, x1..255 right by the
  // right one; the gaps they leave beside x0 and x1 stay empty.
  const int b[6] = {-left, x0 - left, x0, x1, x1 + right, 256 + right};
  for (int i = 0; i < 6; i++) list->b[i] = int16_t(b[i]);
  list->count = 5;
  list->mask = 0x0A;
  const int16_t s[5] = {int16_t(left), 0, 0, 0, int16_t(-right)};
  memcpy(shift, s, sizeof s);
  return true;
}

bool ppu_hud_band_split(PpuSpanList* list, int16_t* shift, const Ppu* p, int line) {
  const PpuWidescreen* w = &p->ws;
  int d = w->configured, band = w->anchor & 0x7F;
  if (!d || line >= band || !((w->anchor & 0x80) || list->count == 1)) return false;
  // Columns 0..x0-1 go to the left edge, x0..x1-1 stay centred in the wide
  // picture and x1..255 go to the right edge.
  const int e = w->obj_left, f = w->obj_right, x0 = w->anchor_x0, x1 = w->anchor_x1;
  const int b[6] = {-e, x0 - e, x0 + d - e, x1 + d - e, x1 + f, 256 + f};
  for (int i = 0; i < 6; i++) list->b[i] = int16_t(b[i]);
  list->count = 5;
  list->mask = 0x0A;
  const int16_t s[5] = {int16_t(e), 0, int16_t(e - d), 0, int16_t(-f)};
  memcpy(shift, s, sizeof s);
  return true;
}

bool ppu_apply_edge_trim(PpuSpanList* list, int16_t* shift, const Ppu* p, int layer) {
  const PpuWidescreen* w = &p->ws;
  int tl = w->trim_left[layer], tr = w->trim_right[layer];
  if (!(w->bg_left | w->bg_right) || !(tl | tr)) return false;
  for (int i = 0; i < list->count; i++) shift[i] = 0;
  ppu_split_insert(list, shift, 0);
  ppu_split_insert(list, shift, 256);
  for (int i = 0; i < list->count; i++) {
    if (list->b[i + 1] <= 0)
      shift[i] = int16_t(-tl);
    else if (list->b[i] > 255)
      shift[i] = int16_t(tr);
  }
  return true;
}

bool ppu_ws_layer_layout(const Ppu* p, int layer, int line, int bpp, bool into_screen, PpuSpanList* list,
                         int16_t* shift) {
  int a, b;
  if (ppu_ws_source_extent(p, layer, line, &a, &b)) ppu_span_clip_source(list, a, b);
  if (bpp == 4 && ppu_margin_rect(list, shift, p, layer, line)) return true;
  if (bpp == 2 && layer == 2 && into_screen && ppu_hud_band_split(list, shift, p, line)) return true;
  return ppu_apply_edge_trim(list, shift, p, layer);
}

int ppu_margin_fill_kind(const Ppu* p, int layer, int line) {
  const PpuWidescreen* w = &p->ws;
  if (!(w->bg_left | w->bg_right)) return PPU_FILL_NONE;
  for (int s = 0; s < 6; s++) {
    const PpuWsShape* sh = &w->shape[s][layer];
    if (sh->count && in_range(line, sh->top, sh->bottom)) return PPU_FILL_SHAPES;
  }
  int set;
  if (line_source(p, layer, line, false, &set)) return PPU_FILL_SOURCE;
  if (in_range(line, w->no_ext_top[2][layer], w->no_ext_bottom[2][layer])) return PPU_FILL_STRETCH;
  if (in_range(line, w->no_ext_top[1][layer], w->no_ext_bottom[1][layer]) || ((w->exclusion[2] >> layer) & 1))
    return PPU_FILL_EDGES;
  return PPU_FILL_NONE;
}

void ppu_margin_fill_shapes(const Ppu* p, int layer, int line, const uint16_t* scratch, uint16_t* target) {
  const PpuWidescreen* w = &p->ws;
  const int lo = -int(w->obj_left), hi = 256 + w->obj_right;
  for (int s = 0; s < 6; s++) {
    const PpuWsShape* sh = &w->shape[s][layer];
    if (!sh->count || !in_range(line, sh->top, sh->bottom)) continue;
    for (int i = 0; i < sh->count; i++) {
      const PpuWsShapeSegment& g = sh->seg[i];
      const int width = g.out_end - g.out_start, span = g.src_end - g.src_start;
      for (int k = 0; k < width; k++) {
        // Each output column samples the source at its centre.
        int x = g.out_start + k;
        int src = g.src_start + ((2 * k + 1) * span) / (2 * width);
        if (x < lo || x >= hi || src < 0 || src > 255) continue;
        merge(target, x, scratch[src]);
      }
    }
    return;  // the first shape of the line
  }
}

void ppu_margin_fill_source(const Ppu* p, int layer, int line, const uint16_t* scratch, uint16_t* target) {
  int set;
  const PpuWsSource* s = line_source(p, layer, line, false, &set);
  if (!s) return;
  PpuSpanList ext;
  ppu_span_list_plain(&ext, p, layer, line);
  const int sc = source_scroll(p, set, layer);
  const int A = s->start - sc, B = s->end - sc, n = B - A;
  const int period = p->ws.source_period[set][layer];
  for (int x = ext.b[0]; x < ext.b[1]; x++) {
    int src = x;
    if (x < A || x >= B) {
      if (period > 0) {
        src = x < A ? A + floor_mod(x - A, period) : B - period + floor_mod(x - (B - period), period);
      } else {
        // Mirrored back and forth across the range.
        int m = floor_mod(x - A, 2 * n);
        src = A + (m < n ? m : 2 * n - 1 - m);
      }
    }
    if (src < ext.b[0] || src >= ext.b[1]) continue;
    merge(target, x, scratch[src]);
  }
}

void ppu_margin_fill_stretch(const Ppu* p, const uint16_t* scratch, uint16_t* target) {
  const int left = p->ws.bg_left, width = left + 256 + p->ws.bg_right;
  for (int k = 0; k < width; k++) merge(target, k - left, scratch[(256 * k) / width]);
}

void ppu_margin_fill_edges(const Ppu* p, int layer, int line, const uint16_t* scratch, uint16_t* target) {
  const PpuWidescreen* w = &p->ws;
  const bool wrap = ((w->exclusion[2] >> layer) & 1) || in_range(line, w->no_ext_top[1][layer], w->no_ext_bottom[1][layer]);
  for (int x = 0; x < 256; x++) merge(target, x, scratch[x]);
  for (int k = 1; k <= w->bg_left; k++) merge(target, -k, scratch[wrap ? floor_mod(256 - k, 256) : k % 256]);
  for (int k = 0; k < w->bg_right; k++) merge(target, 256 + k, scratch[wrap ? k % 256 : floor_mod(254 - k, 256)]);
}

bool ppu_hud_band_line(const Ppu* p, int line) {
  const PpuWidescreen* w = &p->ws;
  int band = w->anchor & 0x7F;
  return (w->anchor & 0x80) && band && (line < band || line >= 224) && (w->group_a_count || w->group_b_count) &&
         w->configured;
}

void ppu_hud_band_widen(PpuSpanList* list, const Ppu* p, int line) {
  if (list->count != 1 || !ppu_hud_band_line(p, line)) return;
  list->b[0] = int16_t(-int(p->ws.obj_left));
  list->b[1] = int16_t(256 + p->ws.obj_right);
}

bool ppu_fetch_hook_visible(const Ppu* p, int layer, int column) {
  if (!p->fetch_hook) return true;
  int l = p->ws.fetch_clip_left[layer], r = p->ws.fetch_clip_right[layer];
  if (!(l | r)) return !(layer == 0 && column > 255);
  return column >= l && column < 256 - r;
}
