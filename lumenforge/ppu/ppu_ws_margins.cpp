// Widescreen margins of the span renderer: how a layer's spans are laid out
// across the extra columns beside the picture.
#include "lumenforge/ppu/ppu_render.h"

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
  shift[0] = int16_t(left);
  shift[1] = 0;
  shift[2] = 0;
  shift[3] = 0;
  shift[4] = int16_t(-right);
  return true;
}

bool ppu_ws_layer_layout(const Ppu* p, int layer, int line, int bpp, PpuSpanList* list, int16_t* shift) {
  if (bpp == 4 && ppu_margin_rect(list, shift, p, layer, line)) return true;
  return false;
}
