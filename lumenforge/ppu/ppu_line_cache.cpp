// Re-colouring of re-rendered lines: the main and sub screen lines that the
// re-render of a field left on each line, kept with the layer state they were
// drawn from, so that the next re-render of a line in the same layer state
// only composes it again (colour window, colour math, CGRAM and brightness).
//
// The layer state is the register image without its colour-only parts, VRAM's
// content mark (a port write that changes a byte moves it, as does any other
// move of the VRAM generation counter: a loaded state whose VRAM differs), the
// OAM generation counter (every port write moves it; a loaded state moves it
// when OAM differs), the sprite limit flag, the field parity under OBJ
// interlace and the layer mask.
// Memories replaced any other way (a history block from a state, a PPU made,
// reset or freed) forget every line.
#include <cstdlib>
#include <cstring>

#include "lumenforge/ppu/ppu_render.h"
#include "lumenforge/ppu/ws_world.h"

namespace {

constexpr int kLines = 240;
constexpr int kColumns = 256;
constexpr int kRowSlots = 256;  // tile row slots per layer

struct CachedLine {
  PpuLineKey key;
  uint8_t valid;
  uint8_t misses;  // draws in a row that found another layer state
  uint16_t main[kColumns];
  uint16_t sub[kColumns];
};

struct LineCache {
  CachedLine* lines = nullptr;  // kLines, allocated on first use
  PpuTileRow* rows = nullptr;   // kRowSlots x 4 layers, allocated on first use
  bool rows_on = false;         // rows are kept in this field
  uint32_t rows_generation = 0; // the VRAM generation at the last field's start
  uint32_t epoch = 1;
  uint32_t fields = 0;
  bool enabled = true;
  bool field_plain = false;  // this field's lines may be taken from the cache
  uint64_t hits = 0;
};
// One machine's line cache: the lines its PPU drew.
constinit LineCache s_cache;

// No widescreen columns, layouts or sprite margin rules (the hold feature is
// on by default and only acts with the margin rules).
bool widescreen_plain(const PpuWidescreen& ws) {
  static const PpuWidescreen zero{};
  PpuWidescreen w;
  memcpy(&w, &ws, sizeof w);
  w.hold_enabled = 0;
  return memcmp(&w, &zero, sizeof w) == 0;
}

bool line_plain(const Ppu* p) {
  return s_cache.field_plain && p->frame && !p->fetch_hook && !p->injected_count && !p->hd_capture_frame &&
         !p->hd_capture && !p->capture_layer && !p->vram_override && !p->plane[0] && !p->plane[1] && !p->plane[2] &&
         !p->plane[3] && !p->plane[4];
}

void make_key(Ppu* p, PpuLineKey* k) {
  memset(k, 0, sizeof *k);
  k->r = p->r;
  k->r.inidisp &= 0x80;
  k->r.fixed_color = 0;
  k->r.cgwsel = 0;
  k->r.cgadsub = 0;
  k->ppu = p;
  k->epoch = s_cache.epoch;
  k->vram_content = ppu_vram_content(p);
  k->oam_generation = p->oam_generation;
  k->render_flags = p->render_flags;
  k->sub_filled = span_sub_screen_filled(&p->r) ? 1 : 0;
  k->field_parity = (p->r.setini & 2) ? p->field_parity : 0;
  k->layer_mask = ppu_layer_mask();
}

}  // namespace

void ppu_line_cache_begin_field(const Ppu* p) {
  s_cache.fields++;
  s_cache.field_plain = s_cache.enabled && p && widescreen_plain(p->ws) && !ws_world_any_enabled();
  s_cache.rows_on = s_cache.field_plain && p->vram_generation == s_cache.rows_generation;
  if (p) s_cache.rows_generation = p->vram_generation;
}

bool ppu_line_cache_draw(Ppu* p, int line, PpuLineKey* key, bool* store) {
  *store = false;
  if (line < 1 || line > kLines || (p->r.inidisp & 0x80) || !line_plain(p)) return false;
  if (!s_cache.lines) {
    s_cache.lines = static_cast<CachedLine*>(calloc(kLines, sizeof(CachedLine)));
    if (!s_cache.lines) return false;
  }
  make_key(p, key);
  CachedLine& c = s_cache.lines[line - 1];
  if (c.key.epoch != key->epoch || c.key.ppu != p) {
    // Kept before the memories were replaced, or from another PPU.
    c.valid = 0;
    c.misses = 0;
  }
  if (c.valid && memcmp(&c.key, key, sizeof *key) == 0) {
    memcpy(p->main_line + PPU_LINE_ORIGIN, c.main, sizeof c.main);
    if (key->sub_filled) memcpy(p->sub_line + PPU_LINE_ORIGIN, c.sub, sizeof c.sub);
    c.misses = 0;
    s_cache.hits++;
    span_recolour_line(p, line);
    return true;
  }
  // A line whose layers change field after field is kept only now and then.
  if (c.misses < 255) c.misses++;
  *store = c.misses < 4 || (s_cache.fields & 7) == 0;
  return false;
}

void ppu_line_cache_store(const Ppu* p, int line, const PpuLineKey* key) {
  if (!s_cache.lines || line < 1 || line > kLines) return;
  CachedLine& c = s_cache.lines[line - 1];
  c.key = *key;
  c.valid = 1;
  memcpy(c.main, p->main_line + PPU_LINE_ORIGIN, sizeof c.main);
  if (key->sub_filled) memcpy(c.sub, p->sub_line + PPU_LINE_ORIGIN, sizeof c.sub);
}

PpuTileRow* ppu_tile_row_slot(const Ppu* p, int y, int layer) {
  if (!s_cache.rows_on || layer < 0 || layer > 3) return nullptr;
  if (!s_cache.rows) {
    s_cache.rows = static_cast<PpuTileRow*>(calloc(kRowSlots * 4, sizeof(PpuTileRow)));
    if (!s_cache.rows) return nullptr;
  }
  PpuTileRow* r = &s_cache.rows[(y & (kRowSlots - 1)) * 4 + layer];
  if (r->misses >= 4 && (s_cache.fields & 7) != 0) return nullptr;
  return line_plain(p) ? r : nullptr;
}

PpuTileRow* ppu_tile_row_keyed(const Ppu* p, PpuTileRow* slot, PpuTileRowKey* key) {
  key->ppu = p;
  key->vram = p->vram;
  key->epoch = s_cache.epoch;
  key->vram_generation = p->vram_generation;
  if (memcmp(&slot->key, key, sizeof *key) != 0) {
    slot->key = *key;
    slot->filled = 0;
    if (slot->misses < 255) slot->misses++;
    return nullptr;
  }
  slot->misses = 0;
  return slot;
}

void ppu_line_cache_end_field() { s_cache.field_plain = s_cache.rows_on = false; }

void ppu_line_cache_forget() {
  s_cache.epoch++;
  if (s_cache.epoch == 0) s_cache.epoch = 1;
}

bool ppu_line_cache_set_enabled(bool on) {
  bool prev = s_cache.enabled;
  s_cache.enabled = on;
  if (!on) s_cache.field_plain = s_cache.rows_on = false;
  return prev;
}

uint64_t ppu_line_cache_hits() { return s_cache.hits; }
