// Line driver: the field-start actions, per-line sprite evaluation (32 sprites
// and 34 sprite tiles per line), the colour and mosaic tables, and the choice
// between the span renderer and the reference renderer for each line.
#include <emmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/ppu_render.h"
#include "lumenforge/base/env_switch.h"

namespace {
// How the lines were drawn (span, reference, state only), the fallback classes
// already told, and the edge-clip switch.
struct PpuLineDiag {
  uint64_t span_lines = 0;
  uint64_t reference_lines = 0;
  uint64_t state_only_lines = 0;
  uint32_t fallback_printed = 0;
  int edge_clip = -1;  // -1 until read
};
// Counters for the process's statistics and a switch read once at start-up.
constinit PpuLineDiag s_line_diag;
}  // namespace
// One machine's seam: told of every line drawn.
static PpuLineHook s_line_hook = nullptr;
// Per thread: how deep this thread is in line previews.
static thread_local int t_preview_nesting = 0;

// Journal stamp of the last notified line (kept by the history module).
void ppu_journal_stamp(int line);

void ppu_set_line_hook(PpuLineHook fn) { s_line_hook = fn; }

int ppu_preview_nesting() { return t_preview_nesting; }

void ppu_line_counters(uint64_t* span, uint64_t* reference, uint64_t* state_only) {
  if (span) *span = s_line_diag.span_lines;
  if (reference) *reference = s_line_diag.reference_lines;
  if (state_only) *state_only = s_line_diag.state_only_lines;
}

void ppu_services_report(FILE* out) {
  if (!out) return;
  fprintf(out,
          "{\"lumenforge_frame_services\":{\"provider\":\"span-ppu\",\"span_lines\":%llu,\"reference_lines\":%llu,"
          "\"state_only_lines\":%llu}}\n",
          static_cast<unsigned long long>(s_line_diag.span_lines),
          static_cast<unsigned long long>(s_line_diag.reference_lines),
          static_cast<unsigned long long>(s_line_diag.state_only_lines));
}

// ---- Tables ----

void ppu_mosaic_update(Ppu* p) {
  int n = (p->r.mosaic >> 4) + 1;
  if (p->mosaic_cache == n) return;
  p->mosaic_cache = static_cast<uint8_t>(n);
  for (int i = 0; i < 256; i++) p->mosaic_table[i] = static_cast<uint8_t>(i - i % n);
}

static void ppu_color_table_update(Ppu* p) {
  int b = p->r.inidisp & 15;
  if (p->brightness_cache == b) return;
  p->brightness_cache = static_cast<uint8_t>(b);
  p->colour_cache_valid = 0;
  uint8_t v[32];
  for (int c = 0; c < 32; c++) {
    int e = (15 + 2 * b * c) / 30;
    v[c] = static_cast<uint8_t>((e << 3) | (e / 4));
  }
  for (int i = 0; i < 32; i++) p->color_table[i] = v[i];
  for (int i = 32; i < 63; i++) p->color_table[i] = v[31];
  for (int c = 0; c < 32; c++) {
    p->color_table[63 + 2 * c] = v[c];
    if (64 + 2 * c < 127) p->color_table[64 + 2 * c] = v[c];
  }
}

// ---- Sprite motion tracker ----

static void tracker_update(Ppu* p) {
  for (int i = 0; i < 128; i++) {
    int x = ppu_sprite_x(p, i);
    int big = (p->oam[512 + (i >> 2)] >> ((i & 3) * 2 + 1)) & 1;
    uint32_t key = uint32_t(p->oam[i * 4 + 1]) | uint32_t(p->oam[i * 4 + 2]) << 8 | uint32_t(p->oam[i * 4 + 3]) << 16 |
                   uint32_t(big) << 24;
    bool known = (p->tracker_known[i >> 3] >> (i & 7)) & 1;
    if (known && key == p->tracker_key[i]) {
      int d = x - p->tracker_x[i];
      if (d != 0 && d >= -31 && d <= 31)
        p->tracker_hold[i] = 4;
      else if (p->tracker_hold[i])
        p->tracker_hold[i]--;
    } else {
      p->tracker_hold[i] = 0;
      p->tracker_known[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
    }
    p->tracker_x[i] = static_cast<int16_t>(x);
    p->tracker_key[i] = key;
  }
}

// ---- Sprite evaluation ----

static bool edge_clip_on() {
  if (s_line_diag.edge_clip < 0) {
    const char* e = env_raw("LUMENFORGE_WS_OBJ_EDGE_CLIP");
    s_line_diag.edge_clip = (e && e[0] == '0') ? 0 : 1;
  }
  return s_line_diag.edge_clip == 1;
}

static bool bit128(const uint8_t* bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }

static bool ppu_merge_injected_sprites(Ppu* p, int y, int f) {
  bool any = false;
  for (uint32_t k = 0; k < p->injected_count; k++) {
    const PpuInjectedSprite* s = &p->injected[k];
    if (s->order < 0 || s->depth == 0 || !s->pixels || s->stride < s->width) continue;
    if (y < s->first_line || y >= s->first_line + s->height) continue;
    const uint16_t* row = s->pixels + size_t(y - s->first_line) * s->stride;
    uint64_t rank = ((uint64_t(uint32_t(s->order - f)) << 32) & 0x7FFFFFFFFFull) | s->depth;
    uint16_t entry = static_cast<uint16_t>(((4 * (s->priority & 3) + 2) << 12) |
                                           (s->math ? (4 << 8) | 192 : (6 << 8) | 128));
    for (int i = 0; i < s->width; i++) {
      int col = s->column + i + PPU_LINE_ORIGIN;
      if (col < 0 || col >= PPU_LINE_COLUMNS) continue;
      uint16_t px = row[i];
      if (!(px & 0x8000)) continue;
      if (rank < p->injected_depth[col]) {
        p->obj_line[col] = entry;
        p->injected_color[col] = px;
        p->injected_depth[col] = rank;
        any = true;
      }
    }
  }
  return any;
}

// ---- Sprite row index ----

// The size bits of the four sprites of one high-table byte, as a nibble.
struct SizeBitTable {
  uint8_t t[256];
  constexpr SizeBitTable() : t() {
    for (int b = 0; b < 256; b++)
      t[b] = uint8_t(((b >> 1) & 1) | ((b >> 2) & 2) | ((b >> 3) & 4) | ((b >> 4) & 8));
  }
};
constexpr SizeBitTable kSizeBitTable;

// Which sprites cover row y, sixteen at a time: the Y bytes of the low table
// against the row's small and large heights, chosen per sprite by its size bit.
static void sprite_row_direct(const uint8_t* oam, int size, bool interlace, int y, uint64_t* on_line) {
  int heights[2] = {kPpuObjHeight[0][size], kPpuObjHeight[1][size]};
  if (interlace) heights[0] >>= 1, heights[1] >>= 1;
  on_line[0] = on_line[1] = 0;
  const __m128i yv = _mm_set1_epi8(static_cast<char>(y));
  const __m128i hs = _mm_set1_epi8(static_cast<char>(heights[0]));
  const __m128i hl = _mm_set1_epi8(static_cast<char>(heights[1]));
  const __m128i lo8 = _mm_set1_epi32(0xFF);
  const __m128i zero = _mm_setzero_si128();
  for (int g = 0; g < 8; g++) {
    const __m128i* src = reinterpret_cast<const __m128i*>(oam + g * 64);
    __m128i y0 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(src), 8), lo8);
    __m128i y1 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(src + 1), 8), lo8);
    __m128i y2 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(src + 2), 8), lo8);
    __m128i y3 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(src + 3), 8), lo8);
    __m128i ys = _mm_packus_epi16(_mm_packs_epi32(y0, y1), _mm_packs_epi32(y2, y3));
    __m128i d = _mm_sub_epi8(yv, ys);  // row within the sprite, mod 256
    unsigned small = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(hs, d), zero))) & 0xFFFF;
    unsigned large = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(hl, d), zero))) & 0xFFFF;
    unsigned big = 0;
    for (int q = 0; q < 4; q++) big |= unsigned(kSizeBitTable.t[oam[512 + g * 4 + q]]) << (4 * q);
    uint64_t m = (small & ~big) | (large & big);
    on_line[g >> 2] |= m << (16 * (g & 3));
  }
}

// Sprite i covers the rows Y .. Y + height - 1 (mod 256), its height chosen by
// its size bit and halved under OBJ interlace. The index is built from where
// each sprite's rows start and end: a row's set is the one before it with the
// sprites that start or stop there toggled, and row 0 starts with the sprites
// whose rows wrap past row 255.
static void sprite_rows_build(Ppu::SpriteRowIndex* x, const uint8_t* oam, int size, bool interlace) {
  uint64_t toggle[256][2];
  memset(toggle, 0, sizeof toggle);
  uint64_t state[2] = {0, 0};
  int heights[2] = {kPpuObjHeight[0][size], kPpuObjHeight[1][size]};
  if (interlace) heights[0] >>= 1, heights[1] >>= 1;
  for (int i = 0; i < 128; i++) {
    int y = oam[i * 4 + 1];
    int end = y + heights[(oam[512 + (i >> 2)] >> ((i & 3) * 2 + 1)) & 1];
    uint64_t bit = uint64_t(1) << (i & 63);
    int half = i >> 6;
    toggle[y][half] ^= bit;
    if (end < 256) {
      toggle[end][half] ^= bit;
    } else if (end > 256) {
      state[half] ^= bit;
      toggle[end - 256][half] ^= bit;
    }
  }
  for (int r = 0; r < 256; r++) {
    state[0] ^= toggle[r][0];
    state[1] ^= toggle[r][1];
    x->rows[r][0] = state[0];
    x->rows[r][1] = state[1];
  }
  memcpy(x->oam, oam, sizeof x->oam);
  x->obsel_size = static_cast<uint8_t>(size);
  x->interlace = interlace ? 1 : 0;
  x->valid = 1;
}

// The sprites covering row y for the live OAM and sizes: from the index, which
// is rebuilt when they changed, unless it was built only a few lines ago (OAM
// changing line after line): then the row is worked out on its own.
static const uint64_t* sprite_row(Ppu* p, int size, bool interlace, int y, uint64_t* scratch) {
  constexpr uint16_t kRebuildAfter = 32;  // lines
  Ppu::SpriteRowIndex* x = &p->sprite_rows;
  if (x->lines < 0xFFFF) x->lines++;
  if (!x->valid || x->obsel_size != size || x->interlace != (interlace ? 1 : 0) ||
      memcmp(x->oam, p->oam, sizeof x->oam) != 0) {
    if (x->valid && x->lines < kRebuildAfter) {
      sprite_row_direct(p->oam, size, interlace, y, scratch);
      return scratch;
    }
    sprite_rows_build(x, p->oam, size, interlace);
    x->lines = 0;
  }
  return x->rows[y & 0xFF];
}

// Whether the sprite plane captures sprites on this line.
static bool plane4_on_line(const Ppu* p, int line) {
  const PpuPlaneClip& pc = p->plane_clip[4];
  return p->plane[4] && pc.left < pc.right && line >= pc.top && line < pc.bottom && pc.sprite_count;
}

// The sprites a line takes, in rotation order, from the range pass.
struct SpriteLine {
  int count;
  int f;     // first sprite of the rotation
  int size;  // OBSEL size pair
  int index[128];
  int16_t x[128], ex[128];
  uint8_t hud[128];
};

// One sprite (limit 32) or sprite tile (limit 34) on the screen against the
// line's limit: past it the flag is set and the line stops taking more
// (widescreen goes on with the ones beyond the screen).
enum { kLimitTake, kLimitSkip, kLimitStop };
static inline int limit_step(uint8_t* over, int* taken, int limit, bool no_limits, bool widescreen) {
  if (*taken >= limit && !no_limits) {
    *over = 1;
    return widescreen ? kLimitSkip : kLimitStop;
  }
  ++*taken;
  return kLimitTake;
}

// A sprite tile is counted when it starts on the screen.
static inline int tile_limit_step(Ppu* p, int start, int* tiles, bool no_limits, bool widescreen) {
  if (start < -7 || start > 255) return kLimitTake;
  return limit_step(&p->time_over, tiles, 34, no_limits, widescreen);
}

// Range pass: which sprites cover line y, and which of them the line takes
// (32 on the screen at most unless the limits are off); sets range-over.
// For a line that is drawn with the limits off and without edge clipping,
// plane capture or injected sprites, a sprite that repeats the one taken
// before it (same OAM entry bytes, size and X) is left out: the one before it
// is drawn after it with the same pixels, so it would leave nothing of its
// own. Zeroed OAM puts all 128 sprites in one place.
static void sprite_range_pass(Ppu* p, int y, SpriteLine* out, bool drawn) {
  const PpuRegs* r = &p->r;
  int f = (r->oamaddh & 0x80) ? (r->oamaddl >> 1) : 0;
  int size = (r->obsel >> 5) & 7;
  bool interlace = (r->setini & 2) != 0;
  out->f = f;
  out->size = size;
  out->count = 0;
  uint64_t scratch[2];
  const uint64_t* on_line = sprite_row(p, size, interlace, y, scratch);
  if (!(on_line[0] | on_line[1])) return;
  const PpuWidescreen* ws = &p->ws;
  bool no_limits = (p->render_flags & 8) != 0;
  bool widescreen = ws->configured != 0;
  bool anchor_own = (ws->anchor & 0x80) != 0;
  int* list = out->index;
  int16_t* list_x = out->x;
  int16_t* list_ex = out->ex;
  uint8_t* list_hud = out->hud;
  int count = 0;
  int in_range = 0;
  // Without host overrides a sprite's X is its 9-bit OAM X, wrapped into the
  // columns -256..255 + the right margin.
  bool plain_x = !ws->x_override_flag && !ws->right_margin_flag;
  bool any_hud = ws->sprite_band != 0;
  int wrap_at = ws->bg_right + 255;
  const uint8_t* oam = p->oam;
  const uint8_t* wtab = kPpuObjWidth[0];
  // Rotate so that bit k is sprite (f + k) & 127.
  uint64_t rot[2];
  if (f == 0) {
    rot[0] = on_line[0], rot[1] = on_line[1];
  } else if (f < 64) {
    rot[0] = (on_line[0] >> f) | (on_line[1] << (64 - f));
    rot[1] = (on_line[1] >> f) | (on_line[0] << (64 - f));
  } else if (f == 64) {
    rot[0] = on_line[1], rot[1] = on_line[0];
  } else {
    int r2 = f - 64;
    rot[0] = (on_line[1] >> r2) | (on_line[0] << (64 - r2));
    rot[1] = (on_line[0] >> r2) | (on_line[1] << (64 - r2));
  }
  // The widescreen fields the loop needs, read once.
  const int bg_left = ws->bg_left, obj_left = ws->obj_left;
  const bool left_margin = ws->left_margin_flag != 0;
  const bool hold = ws->hold_enabled != 0;
  if (plain_x && !any_hud && !left_margin) {
    // No HUD sprites, X overrides or margin rules: the same steps with the
    // sprite's own X throughout.
    const bool drop_repeats = drawn && no_limits && !p->injected_count && !plane4_on_line(p, y + 1) &&
                              !(ws->left_margin_flag && edge_clip_on());
    uint32_t last_entry = 0;
    int last_hi = -1;
    for (int half = 0; half < 2; half++) {
      for (uint64_t bits = rot[half]; bits; bits &= bits - 1) {
        int i = (f + half * 64 + __builtin_ctzll(bits)) & 127;
        int hi = (oam[512 + (i >> 2)] >> ((i & 3) * 2)) & 3;
        int w = wtab[(hi >> 1) * 8 + size];
        int x = oam[i * 4] | ((hi & 1) << 8);
        if (x > wrap_at) x -= 512;
        if (x + w <= -bg_left) continue;
        if (drop_repeats) {
          uint32_t entry;
          memcpy(&entry, oam + i * 4, 4);
          if (entry == last_entry && hi == last_hi) continue;
          last_entry = entry;
          last_hi = hi;
        }
        if (x <= 255 && x + w > 0) {
          const int step = limit_step(&p->range_over, &in_range, 32, no_limits, widescreen);
          if (step == kLimitStop) {
            out->count = count;
            return;
          }
          if (step == kLimitSkip) continue;
        }
        list_x[count] = static_cast<int16_t>(x);
        list_ex[count] = static_cast<int16_t>(x);
        list_hud[count] = 0;
        list[count++] = i;
      }
    }
    out->count = count;
    return;
  }
  for (int half = 0; half < 2; half++) {
    for (uint64_t bits = rot[half]; bits; bits &= bits - 1) {
      int k = half * 64 + __builtin_ctzll(bits);
      int i = (f + k) & 127;
      int hi = (oam[512 + (i >> 2)] >> ((i & 3) * 2)) & 3;
      int w = wtab[(hi >> 1) * 8 + size];
      int x;
      if (plain_x) {
        x = oam[i * 4] | ((hi & 1) << 8);
        if (x > wrap_at) x -= 512;
      } else {
        x = ppu_sprite_x(p, i);
      }
      bool hud = false;
      int ex = x;
      if (any_hud) {
        int sy = oam[i * 4 + 1];
        hud = ppu_hud_sprite(p, i, sy);
        if (hud) ex = ppu_hud_sprite_x(p, i, sy, x);
      }
      int L = (hud && anchor_own) ? obj_left : bg_left;
      if (ex + w <= -L) continue;
      if (x >= 0 || !left_margin || x + w > 0) {
        if (x <= 255 && x + w > 0) {
          const int step = limit_step(&p->range_over, &in_range, 32, no_limits, widescreen);
          if (step == kLimitStop) {
            out->count = count;
            return;
          }
          if (step == kLimitSkip) continue;
        }
      } else if (!bit128(ws->left_margin_bits, i) && (!hold || p->tracker_hold[i] == 0)) {
        continue;
      }
      list_x[count] = static_cast<int16_t>(x);
      list_ex[count] = static_cast<int16_t>(ex);
      list_hud[count] = hud ? 1 : 0;
      list[count++] = i;
    }
  }
  out->count = count;
}

// Tile pass without pixels: only whether the line's tiles exceed the tile
// limit (time-over), counted exactly as the drawing pass counts them.
static void sprite_count_tiles(Ppu* p, const SpriteLine* sl) {
  const PpuWidescreen* ws = &p->ws;
  bool anchor_own = (ws->anchor & 0x80) != 0;
  const uint8_t* oam = p->oam;
  int tiles = 0;
  for (int li = sl->count - 1; li >= 0; li--) {
    int i = sl->index[li];
    int big = (oam[512 + (i >> 2)] >> ((i & 3) * 2 + 1)) & 1;
    int w = kPpuObjWidth[big][sl->size];
    bool hud = sl->hud[li] != 0;
    int L = (hud && anchor_own) ? ws->obj_left : ws->bg_left;
    int R = (hud && anchor_own) ? ws->obj_right : ws->bg_right;
    int x = sl->x[li], ex = sl->ex[li];
    for (int c = 0; c < w; c += 8) {
      int s = ex + c;
      if (s <= -L - 8 || s > 255 + R) continue;
      int start = x + c;
      if (start >= -7 && start <= 255) {
        if (tiles >= 34) {
          p->time_over = 1;
          return;
        }
        tiles++;
      }
    }
  }
}

// The 8 pixels of one tile of a sprite row (tile numbers wrap within the row of
// 16), false when all are transparent.
static inline bool sprite_tile_pixels(const uint16_t* vram, const uint64_t* T, unsigned row_addr, int tile_in_row,
                                      uint64_t* px) {
  unsigned addr = (row_addr + unsigned(tile_in_row & 15) * 16) & 0x7FFF;
  uint16_t w01 = vram[addr];
  uint16_t w23 = vram[(addr + 8) & 0x7FFF];
  if (!(w01 | w23)) return false;
  *px = T[w01 & 0xFF] | T[w01 >> 8] << 1 | T[w23 & 0xFF] << 2 | T[w23 >> 8] << 3;
  return true;
}

// Sprite pixels overwrite the sprite line without comparing.
static inline void overwrite_tile(uint16_t* t, uint64_t px, uint16_t ebase) {
  const __m128i zero = _mm_setzero_si128();
  __m128i pv = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(px)), zero);
  __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  __m128i opaque = _mm_cmpeq_epi16(pv, zero);
  __m128i nv = _mm_add_epi16(_mm_set1_epi16(int16_t(ebase)), pv);
  __m128i out = _mm_or_si128(_mm_and_si128(opaque, cur), _mm_andnot_si128(opaque, nv));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(t), out);
}

// Sprite evaluation of a line. Without pixels only the range-over and
// time-over flags are kept (nothing reads the sprite line of a line that is
// not drawn), so with the limits off, or both flags already set for the
// field, there is nothing to do.
static bool ppu_evaluate_sprites(Ppu* p, int line, bool pixels) {
  if (!pixels) {
    if ((p->render_flags & 8) || (p->range_over && p->time_over)) return false;
    SpriteLine sl;
    sprite_range_pass(p, line - 1, &sl, false);
    if (!p->time_over) sprite_count_tiles(p, &sl);
    return false;
  }
  const PpuRegs* r = &p->r;
  const PpuWidescreen* ws = &p->ws;
  bool injected = p->injected_count != 0;
  if (injected) {
    memset(p->injected_color, 0, sizeof p->injected_color);
    memset(p->injected_depth, 0xFF, sizeof p->injected_depth);
  }
  int y = line - 1;
  SpriteLine sl;
  sprite_range_pass(p, y, &sl, true);
  int f = sl.f;
  int size = sl.size;
  int count = sl.count;
  const int* list = sl.index;
  const int16_t* list_x = sl.x;
  const int16_t* list_ex = sl.ex;
  const uint8_t* list_hud = sl.hud;
  bool interlace = (r->setini & 2) != 0;
  bool no_limits = (p->render_flags & 8) != 0;
  bool widescreen = ws->configured != 0;
  bool anchor_own = (ws->anchor & 0x80) != 0;
  const uint8_t* oam = p->oam;

  if (count == 0 && !injected) return false;
  bool any = false;
  int tiles = 0;
  const PpuPlaneClip pc = p->plane_clip[4];
  bool plane4 = plane4_on_line(p, line);
  const uint16_t* vram = ppu_vram_view(p);
  uint16_t* obj = p->obj_line;
  // Line constants, read once.
  const int bg_left = ws->bg_left, bg_right = ws->bg_right, obj_left = ws->obj_left, obj_right = ws->obj_right;
  const bool margin_clip = edge_clip_on() && ws->left_margin_flag;
  // A widescreen source of the sprites keeps their pixels within its columns.
  int source_a = 0, source_b = 0;
  const bool obj_source =
      ((ws->source_mask[0] | ws->source_mask[1]) & 0x10) && ppu_ws_source_extent(p, 4, line, &source_a, &source_b);
  const int src_a = source_a, src_b = source_b;
  // Lines whose every sprite takes the pixel by pixel path.
  const bool slow = injected || obj_source;
  const bool hold = ws->hold_enabled != 0;
  const int odd_row = 1 - p->field_parity;
  const unsigned base0 = unsigned(r->obsel & 7) << 13;
  const unsigned base1 = base0 + (unsigned(((r->obsel >> 3) & 3) + 1) << 12);
  for (int li = count - 1; li >= 0; li--) {
    int i = list[li];
    int sy = oam[i * 4 + 1];
    int tile = oam[i * 4 + 2];
    int attr = oam[i * 4 + 3];
    int big = (oam[512 + (i >> 2)] >> ((i & 3) * 2 + 1)) & 1;
    int w = kPpuObjWidth[big][size];
    int h = kPpuObjHeight[big][size];
    int row = (y - sy) & 0xFF;
    if (interlace) row = 2 * row + odd_row;
    if (attr & 0x80) row = h - 1 - row;
    unsigned base = (attr & 1) ? base1 : base0;
    int pal = (attr >> 1) & 7;
    uint16_t ebase = static_cast<uint16_t>(((4 * ((attr >> 4) & 3) + 2) << 12) | ((pal >= 4 ? 4 : 6) << 8) | (128 + 16 * pal));
    int x = list_x[li];
    bool hud = list_hud[li] != 0;
    int L = (hud && anchor_own) ? obj_left : bg_left;
    int R = (hud && anchor_own) ? obj_right : bg_right;
    int ex = list_ex[li];
    bool hflip = (attr & 0x40) != 0;
    bool clip_left = margin_clip && !bit128(ws->left_margin_bits, i) && (!hold || p->tracker_hold[i] == 0);
    bool in_plane = plane4 && i >= pc.first_sprite && i < pc.first_sprite + pc.sprite_count;
    bool simple = !clip_left && !in_plane && !slow;
    // The sprite's row of tiles: tile numbers wrap within the row of 16.
    unsigned row_addr = (unsigned((tile >> 4) + row / 8) * 16) * 16 + base + unsigned(row & 7);
    const uint64_t* T = hflip ? kPpuPlanes.flipped : kPpuPlanes.normal;
    if (simple && ex >= -544 && ex + w <= 800) {
      // Every tile lies whole inside the sprite line and is drawn without
      // clipping: only the tiles between the layer's edges are visited.
      int c0 = -L - 7 - ex, c1 = 255 + R - ex;
      c0 = c0 <= 0 ? 0 : (c0 + 7) & ~7;
      if (c1 > w - 8) c1 = w - 8;
      const int last_tile = w / 8 - 1;
      bool stop = false;
      for (int c = c0; c <= c1; c += 8) {
        const int step = tile_limit_step(p, x + c, &tiles, no_limits, widescreen);
        if (step == kLimitStop) {
          stop = true;
          break;
        }
        if (step == kLimitSkip) continue;
        uint64_t px;
        if (!sprite_tile_pixels(vram, T, row_addr, (hflip ? last_tile - c / 8 : c / 8) + tile, &px)) continue;
        overwrite_tile(obj + (ex + c + PPU_LINE_ORIGIN), px, ebase);
        any = true;
      }
      if (stop) break;
      continue;
    }
    const bool clip_source = obj_source && !hud;
    bool stop = false;
    for (int c = 0; c < w; c += 8) {
      int s = ex + c;
      if (s <= -L - 8 || s > 255 + R) continue;
      const int step = tile_limit_step(p, x + c, &tiles, no_limits, widescreen);
      if (step == kLimitStop) {
        stop = true;
        break;
      }
      if (step == kLimitSkip) continue;
      uint64_t px;
      if (!sprite_tile_pixels(vram, T, row_addr, (hflip ? (w - 1 - c) / 8 : c / 8) + tile, &px)) continue;
      int k0 = -544 - s > 0 ? -544 - s : 0;
      int k1 = 800 - s < 8 ? 800 - s : 8;
      if (simple && k0 == 0 && k1 == 8) {
        overwrite_tile(obj + (s + PPU_LINE_ORIGIN), px, ebase);
        any = true;
        continue;
      }
      for (int k = k0; k < k1; k++) {
        int pxv = int((px >> (8 * k)) & 0xFF);
        if (!pxv) continue;
        int col = s + k;
        if (clip_left && col < 0) continue;
        if (clip_source && (col < src_a || col >= src_b)) continue;
        int idx = col + PPU_LINE_ORIGIN;
        if (in_plane && col >= pc.left && col < pc.right) {
          p->layer_line[4][idx] = static_cast<uint16_t>(ebase + pxv);
          if (pc.flags & 1) continue;
        }
        obj[idx] = static_cast<uint16_t>(ebase + pxv);
        if (injected) p->injected_depth[idx] = uint64_t((i - f) & 0x7F) << 32;
        any = true;
      }
    }
    if (stop) break;
  }
  if (injected && ppu_merge_injected_sprites(p, y, f)) any = true;
  return any;
}

// ---- Line driver ----

// The steps before any pixels; a line without pixels (state only) keeps only
// what the guest can see of the sprite evaluation: the range-over and
// time-over flags.
static void prepare_line(Ppu* p, int line, bool pixels) {
  ppu_mosaic_update(p);
  ppu_color_table_update(p);
  if (!pixels) {
    p->line_has_sprites = 0;
    if (!(p->r.inidisp & 0x80)) ppu_evaluate_sprites(p, line, false);
    return;
  }
  int ol = p->ws.obj_left < 544 ? p->ws.obj_left : 544;
  int orr = p->ws.obj_right < 544 ? p->ws.obj_right : 544;
  int a = (544 - ol) & ~3;
  int b = ((orr + 803) & ~3);
  if (b > PPU_LINE_COLUMNS) b = PPU_LINE_COLUMNS;
  // Eight entries a store, then what is left.
  uint16_t* obj = p->obj_line;
  const __m128i fill = _mm_set1_epi16(static_cast<int16_t>(PPU_BACKDROP_ENTRY));
  int i = a;
  for (; i + 32 <= b; i += 32) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(obj + i), fill);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(obj + i + 8), fill);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(obj + i + 16), fill);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(obj + i + 24), fill);
  }
  for (; i + 8 <= b; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(obj + i), fill);
  for (; i < b; i++) obj[i] = PPU_BACKDROP_ENTRY;
  if (p->plane[4]) memset(p->layer_line[4], 0, sizeof p->layer_line[4]);
  if (p->r.inidisp & 0x80)
    p->line_has_sprites = 0;
  else
    p->line_has_sprites = ppu_evaluate_sprites(p, line, true) ? 1 : 0;
}

void ppu_prepare_line(Ppu* p, int line) { prepare_line(p, line, true); }

// The fallback class of the line (the reference renderer draws it), or -1
// for a span line.
static int fallback_class(const Ppu* p) {
  const PpuRegs* r = &p->r;
  int m = r->bgmode & 7;
  bool pseudo_buf = p->hires && (r->setini & 8);
  int cls = -1;
  if (m == 7 && ((r->setini & 0x40) || (r->cgwsel & 1)))
    cls = 15;
  else if (m >= 4 && m <= 6)
    cls = m;
  else if (pseudo_buf)
    cls = m;
  if (cls >= 0 && pseudo_buf) cls += 16;
  return cls;
}

void ppu_process_line(Ppu* p, int line, bool render, bool notify) {
  if (!p || line < 1 || line > 240) return;
  bool pixels = render && ppu_render_enabled();
  prepare_line(p, line, pixels);
  if (!pixels) {
    if (!t_preview_nesting) s_line_diag.state_only_lines++;
    return;
  }
  const PpuRegs* r = &p->r;
  int m = r->bgmode & 7;
  int cls = fallback_class(p);
  if (cls >= 0) {
    if (!t_preview_nesting) {
      s_line_diag.reference_lines++;
      if (!(s_line_diag.fallback_printed & (1u << cls))) {
        s_line_diag.fallback_printed |= 1u << cls;
        fprintf(stderr, "[frame] counted reference fallback: mode=%u extbg=%u pseudo_hires=%u\n", unsigned(m),
                unsigned((r->setini >> 6) & 1), unsigned((r->setini >> 3) & 1));
      }
    }
    reference_render_line(p, line);
  } else {
    if (!t_preview_nesting) s_line_diag.span_lines++;
    span_compose_line(p, line);
  }
  if (p->hd_capture_frame && !t_preview_nesting)
    hd_capture_line(static_cast<HdCaptureFrame*>(p->hd_capture_frame), uint32_t(line - 1), p, line, 0, 0);
  if (p->hd_capture && notify && !ppu_speculative() && !t_preview_nesting)
    hd_capture_update(static_cast<HdCapture*>(p->hd_capture), p, line);
}

void ppu_process_replayed_line(Ppu* p, int line) {
  if (!p || line < 1 || line > 240) return;
  PpuLineKey key;
  bool store = false;
  if (ppu_render_enabled() && !t_preview_nesting && fallback_class(p) < 0) {
    ppu_mosaic_update(p);
    ppu_color_table_update(p);
    if (ppu_line_cache_draw(p, line, &key, &store)) {
      s_line_diag.span_lines++;
      return;
    }
  }
  ppu_process_line(p, line, true, false);
  if (store) ppu_line_cache_store(p, line, &key);
}

void ppu_run_line(Ppu* p, int line, bool render, bool notify) {
  if (!p) return;
  if (notify) {
    ppu_journal_stamp(line);
    if (s_line_hook) s_line_hook(p, line, render, notify);
  }
  if (p->tracker_line < 0 || line < p->tracker_line || (line == 0 && p->tracker_line != 0)) tracker_update(p);
  p->tracker_line = static_cast<int16_t>(line);
  if (line == 0) {
    if (notify) ppu_history_note_write(p, 0x2000, 0);
    ppu_mosaic_update(p);
    p->mosaic_start_line = 1;
    p->range_over = 0;
    p->time_over = 0;
    p->field_parity ^= 1;
    return;
  }
  if (line == 1) {
    memset(p->hires_marks, 0, sizeof p->hires_marks);
    p->hires_any = 0;
  }
  ppu_process_line(p, line, render, notify);
}

void ppu_run_line_rendered(Ppu* p, int line) { ppu_run_line(p, line, true, true); }
void ppu_run_line_state_only(Ppu* p, int line) { ppu_run_line(p, line, false, true); }
void ppu_run_line_quiet(Ppu* p, int line, bool render) { ppu_run_line(p, line, render, false); }

void ppu_preview_run_line(Ppu* p, int line, bool render) {
  t_preview_nesting++;
  ppu_run_line_quiet(p, line, render);
  t_preview_nesting--;
}

void ppu_preview_line(Ppu* p, int line) {
  if (!p || !ppu_render_enabled() || p == ppu_current() || line > 240) return;
  if (line == 0) {
    ppu_mosaic_update(p);
    p->mosaic_start_line = 1;
    return;
  }
  if (!p->frame) return;
  PpuFetchHook hook = p->fetch_hook;
  void* user = p->fetch_user;
  uint8_t to = p->time_over, ro = p->range_over;
  p->fetch_hook = nullptr;
  t_preview_nesting++;
  ppu_process_line(p, line, true, false);
  t_preview_nesting--;
  p->fetch_hook = hook;
  p->fetch_user = user;
  p->time_over = to;
  p->range_over = ro;
}
