// Per-layer output planes: a host may have a BG layer or the sprites drawn
// into a private line as well, and the rectangle of the plane written out as
// 0xAARRGGBB pixels (alpha 0 where the layer is transparent).
#include <cstring>

#include "lumenforge/ppu/ppu_render.h"

bool ppu_layer_plane_active(const Ppu* p, int plane, int line) {
  const PpuPlaneClip& c = p->plane_clip[plane];
  return p->plane[plane] && c.left < c.right && line >= c.top && line < c.bottom;
}

// The private line is zeroed so that untouched columns stay transparent; what is drawn there
// reaches the screen line only through ppu_merge_plane_line.
uint16_t* ppu_layer_target(Ppu* p, int layer, int line, uint16_t* screen_line) {
  if (!p->plane[layer] || !ppu_layer_plane_active(p, layer, line)) return screen_line;
  memset(p->layer_line[layer], 0, sizeof p->layer_line[layer]);
  return p->layer_line[layer];
}

static uint32_t* plane_row(const Ppu* p, int plane, int line, int* columns) {
  *columns = int(p->plane_pitch[plane] / 4);
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p->plane[plane]) +
                                     size_t(line - 1) * p->plane_pitch[plane]);
}

void ppu_clear_plane_rows(Ppu* p, int line) {
  for (int k = 0; k < 5; k++) {
    if (!p->plane[k]) continue;
    int columns;
    memset(plane_row(p, k, line, &columns), 0, p->plane_pitch[k]);
  }
}

void ppu_emit_layer_line(Ppu* p, int plane, int line) {
  if (!ppu_layer_plane_active(p, plane, line)) return;
  const PpuPlaneClip& c = p->plane_clip[plane];
  int columns;
  uint32_t* row = plane_row(p, plane, line, &columns);
  const uint16_t* src = p->layer_line[plane] + PPU_LINE_ORIGIN;
  const uint8_t* t = p->color_table;
  for (int x = c.left; x < c.right; x++) {
    // With obj_left 16, x = -16 lands in column 0.
    int col = x + p->ws.obj_left;
    if (col < 0 || col >= columns) continue;
    unsigned idx = src[x] & 0xFF;
    uint16_t v = p->cgram[idx];
    // Red is in the low five bits: at full brightness 0x001F becomes 0xFFFF0000.
    row[col] = idx ? 0xFF000000u | uint32_t(t[v & 31]) << 16 | uint32_t(t[(v >> 5) & 31]) << 8 | t[(v >> 10) & 31]
                   : 0;
  }
}

void ppu_merge_plane_line(Ppu* p, int layer, int line, int screen, uint16_t* screen_line) {
  if (screen == 0) ppu_emit_layer_line(p, layer, line);
  const PpuPlaneClip& c = p->plane_clip[layer];
  const uint16_t* src = p->layer_line[layer];
  const int a = PPU_LINE_ORIGIN - p->ws.obj_left, b = PPU_LINE_ORIGIN + 256 + p->ws.obj_right;
  const bool cut = c.flags & 1;
  for (int i = a; i < b; i++) {
    int x = i - PPU_LINE_ORIGIN;
    // Flag bit 0 keeps the clipped columns off the screen, leaving them in the plane alone.
    if (cut && x >= c.left && x < c.right) continue;
    // The larger entry wins and a tie keeps what is there, so a zero never replaces anything.
    if (src[i] > screen_line[i]) screen_line[i] = src[i];
  }
}
