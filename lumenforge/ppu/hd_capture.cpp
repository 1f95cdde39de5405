// HD capture: the attachment, line capture, VRAM snapshots, the perspective
// fit, sealing, export and the mode 7 line transform.
#include "lumenforge/ppu/hd_capture.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "lumenforge/ppu/hd_capture_frame.h"
#include "lumenforge/ppu/ppu_render.h"

namespace {

inline int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
inline int m7clip(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

// A stored record may hold a fractional origin: the whole part of the
// difference wraps as the console's does, its fraction is carried over.
inline double m7clip_real(double d) {
  double whole = std::floor(d);
  return m7clip(int(whole)) + (d - whole);
}

uint64_t fnv_words(const uint16_t* vram) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int i = 0; i < 32768; i++) h = (h ^ vram[i]) * 0x100000001b3ull;
  return h;
}

uint64_t fnv_tilemap(const uint8_t* tiles, uint32_t w, uint32_t h) {
  uint64_t v = 0xcbf29ce484222325ull ^ (uint64_t(h) << 32 | w);
  size_t n = size_t(w) * h;
  for (size_t i = 0; i < n; i++) v = (v ^ tiles[i]) * 0x100000001b3ull;
  return v;
}

bool frame_open(const HdCaptureFrame* f) { return f && !f->sealed && !f->overflow; }

uint32_t row_width(const Ppu* p) { return 256u + 2u * p->ws.configured; }

const uint32_t* frame_row(const Ppu* p, int row) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(p->frame) + size_t(row) * p->frame_pitch);
}

bool is_pow2(uint32_t v) { return v && !(v & (v - 1)); }

// The quick paths' switch, one per process (the tests compare both ways).
bool s_quick = true;

// A field's line records are written once and read after the field (often
// by another thread), so their columns go past the cache with streaming
// stores instead of pushing the PPU's own memory out of it. Sealing a frame
// fences them (hd_capture_finish), before anyone can read the frame.
bool cpu_avx2() {
  static const bool ok = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return ok;
}

__attribute__((target("avx2"))) size_t stream_copy_avx2(uint8_t* d, const uint8_t* s, size_t n) {
  size_t k = 0;
  for (; k + 128 <= n; k += 128) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k + 32));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k + 64));
    __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k + 96));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d + k), a);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d + k + 32), b);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d + k + 64), c);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d + k + 96), e);
  }
  for (; k + 32 <= n; k += 32)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d + k), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k)));
  return k;
}

// n bytes to a 16-byte aligned dst (otherwise, or with the quick paths off,
// a plain copy); a tail of fewer than 16 bytes is stored plainly.
void stream_copy(void* dst, const void* src, size_t n) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  if (!s_quick || (reinterpret_cast<uintptr_t>(d) & 15)) {
    memcpy(d, s, n);
    return;
  }
  size_t k = !(reinterpret_cast<uintptr_t>(d) & 31) && cpu_avx2() ? stream_copy_avx2(d, s, n) : 0;
  for (; k + 16 <= n; k += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
  if (k < n) memcpy(d + k, s + k, n - k);
}

__attribute__((target("avx2"))) size_t stream_fill16_avx2(uint16_t* dst, uint16_t v, size_t n) {
  const __m256i x = _mm256_set1_epi16(int16_t(v));
  size_t k = 0;
  for (; k + 16 <= n; k += 16) _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + k), x);
  return k;
}

// n 16-bit words of value v, streamed as stream_copy streams.
void stream_fill16(uint16_t* dst, uint16_t v, size_t n) {
  size_t k = 0;
  if (s_quick && !(reinterpret_cast<uintptr_t>(dst) & 15)) {
    if (!(reinterpret_cast<uintptr_t>(dst) & 31) && cpu_avx2()) k = stream_fill16_avx2(dst, v, n);
    const __m128i x = _mm_set1_epi16(int16_t(v));
    for (; k + 8 <= n; k += 8) _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k), x);
  }
  for (; k < n; k++) dst[k] = v;
}

// The kind byte goes last: a record is complete once it is set.
inline void publish_kind(HdCaptureLine* rec, uint8_t kind) { __atomic_store_n(&rec->kind, kind, __ATOMIC_RELEASE); }

// The CGRAM word each sprite entry names, columns j0..j1-1, eight at a time:
// a 32-bit gather at an entry's word reads it and the word after, which is
// still inside the PPU record (OAM follows CGRAM). Returns the first column left.
__attribute__((target("avx2"))) uint32_t sprite_colours_avx2(const uint16_t* cg, const uint16_t* obj, uint16_t* colour,
                                                             uint32_t j0, uint32_t j1) {
  const __m256i mff = _mm256_set1_epi32(0xFF), mffff = _mm256_set1_epi32(0xFFFF);
  const int* base = reinterpret_cast<const int*>(cg);
  uint32_t j = j0;
  const bool stream = s_quick && !(reinterpret_cast<uintptr_t>(colour + j0) & 15);
  for (; j + 8 <= j1; j += 8) {
    __m256i e = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(obj + j)));
    __m256i c = _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_and_si256(e, mff), 2), mffff);
    __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
    if (stream)
      _mm_stream_si128(reinterpret_cast<__m128i*>(colour + j), packed);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + j), packed);
  }
  return j;
}

// std::fmin and std::fmax (a NaN operand gives the other one) without the
// library calls.
inline double min_of(double a, double b) { return (b < a || a != a) ? b : a; }
inline double max_of(double a, double b) { return (b > a || a != a) ? b : a; }

bool continuous(const HdCaptureLine& a, const HdCaptureLine& b) {
  if (a.kind != HD_KIND_MODE7 || b.kind != HD_KIND_MODE7) return false;
  for (int k = 0; k < 4; k++) {
    double x = a.mode7[k], y = b.mode7[k];
    double lim = 0.5 * max_of(std::fabs(x), std::fabs(y));
    if (lim < 64) lim = 64;
    if (std::fabs(x - y) > lim) return false;
  }
  if (a.m7sel != b.m7sel || a.flags != b.flags) return false;
  if (b.line != a.line + 1) return false;
  for (int k = 4; k < 8; k++)
    if (a.mode7[k] != b.mode7[k]) return false;
  return true;
}

}  // namespace

// ---- Snapshot blocks ----
//
// A snapshot block (hash, then VRAM) never changes once stored, so frames
// with equal VRAM share one: a reference count sits in a header in front of
// the block that readers see.

namespace {
constexpr size_t kBlockHeader = 16;

uint8_t* snapshot_alloc() {
  uint8_t* base = static_cast<uint8_t*>(malloc(kBlockHeader + HD_CAPTURE_SNAPSHOT_BYTES));
  if (!base) return nullptr;
  uint32_t one = 1;
  memcpy(base, &one, sizeof one);
  return base + kBlockHeader;
}

uint32_t* snapshot_refs(const uint8_t* block) {
  return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(block) - kBlockHeader);
}

uint8_t* snapshot_share(const uint8_t* block) {
  __atomic_add_fetch(snapshot_refs(block), 1u, __ATOMIC_RELAXED);
  return const_cast<uint8_t*>(block);
}

void snapshot_release(uint8_t* block) {
  if (block && __atomic_sub_fetch(snapshot_refs(block), 1u, __ATOMIC_ACQ_REL) == 0) free(block - kBlockHeader);
}
}  // namespace

// ---- Frames ----

HdCaptureFrame* hd_capture_frame_new(uint32_t width, uint32_t lines) {
  if (width < 1 || width > HD_CAPTURE_MAX_WIDTH || lines < 1 || lines > HD_CAPTURE_MAX_LINES) return nullptr;
  HdCaptureFrame* f = static_cast<HdCaptureFrame*>(calloc(1, sizeof(HdCaptureFrame)));
  if (!f) return nullptr;
  // Records start on cache lines, so that the streaming copies of a line
  // fill whole lines.
  const size_t bytes = size_t(lines) * sizeof(HdCaptureLine);
  f->records = static_cast<HdCaptureLine*>(aligned_alloc(64, bytes));
  if (!f->records) {
    free(f);
    return nullptr;
  }
  memset(f->records, 0, bytes);
  f->width = width;
  f->lines = lines;
  f->scale = 1;
  f->last_snapshot = -1;
  return f;
}

void hd_capture_frame_free(HdCaptureFrame* f) {
  if (!f) return;
  for (uint32_t i = 0; i < f->snapshot_count; i++) snapshot_release(f->snapshots[i]);
  for (uint32_t i = 0; i < f->tilemap_count; i++) free(f->tilemaps[i]);
  free(f->records);
  free(f);
}

bool hd_capture_frame_set_scale(HdCaptureFrame* f, uint32_t scale) {
  if (!f || f->sealed || scale < 1 || scale > 4) return false;
  f->scale = scale;
  return true;
}

bool hd_capture_frame_sealed(const HdCaptureFrame* f) { return f && f->sealed; }
bool hd_capture_frame_overflowed(const HdCaptureFrame* f) { return f && f->overflow; }

static int store_snapshot(HdCaptureFrame* f, const uint16_t* vram, uint64_t h);

int hd_capture_vram_snapshot(HdCaptureFrame* f, const uint16_t* vram) {
  if (!frame_open(f) || !vram) return -1;
  uint64_t h = fnv_words(vram);
  for (uint32_t i = 0; i < f->snapshot_count; i++) {
    uint64_t sh;
    memcpy(&sh, f->snapshots[i], 8);
    if (sh == h && memcmp(f->snapshots[i] + 8, vram, 65536) == 0) return int(i);
  }
  return store_snapshot(f, vram, h);
}

// Appends a snapshot whose hash is known to be new in the frame.
static int store_snapshot(HdCaptureFrame* f, const uint16_t* vram, uint64_t h) {
  if (f->snapshot_count >= HD_CAPTURE_MAX_SNAPSHOTS) {
    f->overflow = 1;
    return -1;
  }
  uint8_t* block = snapshot_alloc();
  if (!block) {
    f->overflow = 1;
    return -1;
  }
  memcpy(block, &h, 8);
  memcpy(block + 8, vram, 65536);
  f->snapshots[f->snapshot_count] = block;
  return int(f->snapshot_count++);
}

// Stores a block of another frame, shared, as the frame's first snapshot.
static int adopt_snapshot(HdCaptureFrame* f, const uint8_t* block) {
  f->snapshots[0] = snapshot_share(block);
  f->snapshot_count = 1;
  return 0;
}

int hd_capture_tilemap_add(HdCaptureFrame* f, const uint8_t* tiles, uint32_t width, uint32_t height) {
  if (!frame_open(f) || !tiles || !is_pow2(width) || !is_pow2(height) || width > 1024 || height > 512) return -1;
  uint64_t h = fnv_tilemap(tiles, width, height);
  for (uint32_t i = 0; i < f->tilemap_count; i++) {
    const HdCaptureTilemap* t = f->tilemaps[i];
    if (t->hash == h && t->width == width && t->height == height && memcmp(t->tiles, tiles, size_t(width) * height) == 0)
      return int(i);
  }
  // A tilemap that cannot be stored, for room or memory, marks the frame.
  if (f->tilemap_count >= HD_CAPTURE_MAX_TILEMAPS) {
    f->overflow = 1;
    return -1;
  }
  HdCaptureTilemap* t = static_cast<HdCaptureTilemap*>(calloc(1, sizeof(HdCaptureTilemap)));
  if (!t) {
    f->overflow = 1;
    return -1;
  }
  t->hash = h;
  t->width = width;
  t->height = height;
  memcpy(t->tiles, tiles, size_t(width) * height);
  f->tilemaps[f->tilemap_count] = t;
  return int(f->tilemap_count++);
}

static bool finite_within(const double* v, int n, double limit) {
  for (int i = 0; i < n; i++)
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > limit) return false;
  return true;
}

bool hd_capture_store_line(HdCaptureFrame* f, uint32_t index, const HdCaptureLine* rec) {
  if (!frame_open(f) || !rec || index >= f->lines) return false;
  if (rec->kind < HD_KIND_PICTURE || rec->kind > HD_KIND_MODE7) return false;
  if (rec->kind != HD_KIND_PICTURE && rec->snapshot >= f->snapshot_count) return false;
  if (rec->tilemap > f->tilemap_count || rec->brightness > 15) return false;
  if (rec->kind == HD_KIND_MODE7 && (!finite_within(rec->mode7, 8, 32768.0) || rec->line > 512)) return false;
  if (rec->kind == HD_KIND_EXPLICIT) {
    const double* e = rec->explicit_transform;
    if (!finite_within(e, 8, 1e9)) return false;
    for (int t = 0; t <= 1; t++) {
      double x0 = e[0] + t * e[1], y0 = e[2] + t * e[3], dx = e[4] + t * e[5], dy = e[6] + t * e[7];
      // The corners are picture columns: the renderer evaluates the transform
      // at first column + record column.
      double first = rec->first_column;
      for (double c : {first, first + double(f->width)}) {
        if (std::fabs(x0 + c * dx) > 2.56e8 || std::fabs(y0 + c * dy) > 2.56e8) return false;
      }
    }
  }
  memcpy(&f->records[index], rec, sizeof(HdCaptureLine));
  f->records[index].fit_mask = 0;
  f->extras_written = 1;
  return true;
}

bool hd_capture_use_quick_paths(bool on) {
  bool before = s_quick;
  s_quick = on;
  return before;
}

// Empties record i for a new line: the quick way clears the scalar fields
// and, when a loader ever wrote them in this frame, the overlay and keep
// columns in use; every other column in use is written by the caller.
static HdCaptureLine* open_record(HdCaptureFrame* f, uint32_t i) {
  HdCaptureLine* rec = &f->records[i];
  rec->kind = HD_KIND_EMPTY;
  if (!s_quick) {
    memset(rec, 0, sizeof *rec);
    return rec;
  }
  if (f->extras_written) {
    memset(rec->overlay, 0, size_t(f->width) * 4);
    memset(rec->keep, 0, f->width);
  }
  memset(reinterpret_cast<uint8_t*>(rec) + offsetof(HdCaptureLine, fixed), 0,
         sizeof(HdCaptureLine) - offsetof(HdCaptureLine, fixed));
  return rec;
}

// A record of kind 1 with `row` as its picture; its other columns in use are
// zero.
static void store_picture(HdCaptureFrame* f, uint32_t i, const uint32_t* row) {
  HdCaptureLine* rec = open_record(f, i);
  const size_t w = f->width;
  stream_copy(rec->picture, row, w * 4);
  if (s_quick) {
    stream_fill16(rec->sprite_entry, 0, w);
    stream_fill16(rec->sprite_colour, 0, w);
    stream_fill16(rec->palette, 0, 256);
    memset(rec->layer_mask, 0, w);
  }
  publish_kind(rec, HD_KIND_PICTURE);
}

bool hd_capture_line(HdCaptureFrame* f, uint32_t i, Ppu* p, int n, int b, int flag) {
  (void)flag;
  if (!frame_open(f) || !p || i >= f->lines || n < 1 || n > 240) return false;
  uint32_t rw = row_width(p);
  if (!p->frame || b < 0 || uint32_t(b) > rw || rw - uint32_t(b) < f->width || p->frame_pitch < 4 * rw) return false;
  const PpuRegs* r = &p->r;
  int mos = r->mosaic >> 4;
  bool plane_covers = false;
  for (int k = 0; k < 5; k++)
    if (p->plane[k] && n - 1 >= p->plane_clip[k].top && n - 1 < p->plane_clip[k].bottom) plane_covers = true;
  if ((r->bgmode & 7) != 7 || (r->inidisp & 0x80) || (r->setini & 9) || ((r->mosaic & 1) && mos > 0) ||
      ((r->setini & 0x40) && (r->mosaic & 2) && mos > 0) || p->fetch_hook || (p->ws.anchor & 0x80) || plane_covers) {
    store_picture(f, i, frame_row(p, n - 1) + b);
    return true;
  }
  // Only the columns of the frame's width are ever read: the rest of each
  // per-column array is left as it was.
  size_t w = f->width;
  HdCaptureLine* rec = open_record(f, i);
  stream_copy(rec->picture, frame_row(p, n - 1) + b, w * 4);
  rec->kind = HD_KIND_PICTURE;

  // Layer masks by picture column + 544, built from the visible spans of
  // BG1, OBJ and (EXTBG) BG2 on each screen and the colour window's spans.
  // Lines whose spans equal the line before's take the row built then.
  int sl = p->ws.obj_left;
  HdMaskKey key;
  memset(&key, 0, sizeof key);
  {
    // The spans cover the BG columns; clear those and the record's columns.
    int lo = PPU_LINE_ORIGIN + std::min(b - sl, -int(p->ws.bg_left));
    int hi = PPU_LINE_ORIGIN + std::max(b - sl + int(w), 256 + int(p->ws.bg_right));
    key.lo = int16_t(std::max(lo, 0));
    key.hi = int16_t(std::min(hi, PPU_LINE_COLUMNS));
  }
  const uint8_t lm = ppu_layer_mask();
  const bool extbg = (r->setini & 0x40) != 0;
  static const int kLayers[3] = {0, 4, 1};
  static const uint8_t kBits[2][3] = {{HD_MASK_BG1_MAIN, HD_MASK_OBJ_MAIN, HD_MASK_BG2_MAIN},
                                      {HD_MASK_BG1_SUB, HD_MASK_OBJ_SUB, HD_MASK_BG2_SUB}};
  for (int screen = 0; screen < 2; screen++) {
    key.on[screen] = uint8_t((screen ? r->ts : r->tm) & lm & (extbg ? 0x13 : 0x11));
    for (int k = 0; k < 3; k++)
      if (key.on[screen] & (1 << kLayers[k])) ppu_span_list_screen(&key.lists[screen * 3 + k], p, kLayers[k], n, screen);
  }
  ppu_span_list(&key.lists[6], p, 5, n);
  uint8_t* masks = f->mask_row;
  if (!s_quick || !f->mask_row_valid || memcmp(&key, &f->mask_key, sizeof key) != 0) {
    memset(masks + key.lo, 0, size_t(key.hi - key.lo));
    for (int screen = 0; screen < 2; screen++)
      for (int k = 0; k < 3; k++)
        if (key.on[screen] & (1 << kLayers[k])) ppu_span_mask_fill(masks, &key.lists[screen * 3 + k], kBits[screen][k], 0);
    ppu_span_mask_fill(masks, &key.lists[6], HD_MASK_WINDOW, 1);
    f->mask_key = key;
    f->mask_row_valid = 1;
  }

  // VRAM snapshot, reused while VRAM is unchanged.
  const uint16_t* src = p->vram_override ? p->vram_override : p->vram;
  int snap;
  if (src == p->vram && f->last_snapshot >= 0 && f->vram_source == src && f->vram_generation == p->vram_generation)
    snap = f->last_snapshot;
  else if (s_quick && f->snapshot_count == 0 && f->hint_block && memcmp(f->hint_block + 8, src, 65536) == 0)
    snap = adopt_snapshot(f, f->hint_block);
  else
    snap = hd_capture_vram_snapshot(f, src);
  f->hint_block = nullptr;
  if (snap < 0) return false;
  f->vram_source = src;
  f->vram_generation = p->vram_generation;
  f->last_snapshot = snap;

  // The line's affine transform.
  const int16_t* m = r->m7matrix;
  double A = m[0], B = m[1], C = m[2], D = m[3];
  int cxi = sext13(m[4]), cyi = sext13(m[5]);
  double cx = cxi, cy = cyi;
  double h = m7clip(sext13(m[6]) - cxi), v = m7clip(sext13(m[7]) - cyi);
  double y = (r->m7sel & 2) ? 255 - n : n;
  double t[6];
  t[0] = (A * h + B * (v + y)) / 256 + cx;
  t[1] = (C * h + D * (v + y)) / 256 + cy;
  t[2] = A / 256;
  t[3] = C / 256;
  t[4] = B / 256;
  t[5] = D / 256;
  if (r->m7sel & 1) {
    t[0] += 255 * A / 256;
    t[1] += 255 * C / 256;
    t[2] = -t[2];
    t[3] = -t[3];
  }
  if (r->m7sel & 2) {
    t[4] = -t[4];
    t[5] = -t[5];
  }
  for (int k = 0; k < 6; k++) rec->fixed[k] = int32_t(t[k] * 256);

  rec->first_column = int16_t(b - sl);
  rec->left_limit = int16_t(-int(p->ws.bg_left));
  rec->right_limit = int16_t(p->ws.bg_right + 256);
  rec->snapshot = uint16_t(snap);
  rec->m7sel = r->m7sel;
  rec->fixed_colour = r->fixed_color;
  rec->brightness = r->inidisp & 15;
  rec->cgwsel = r->cgwsel;
  rec->cgadsub = r->cgadsub;
  stream_copy(rec->palette, p->cgram, sizeof rec->palette);
  // Record column j is line entry base + j.
  int base = b - sl + PPU_LINE_ORIGIN;
  uint32_t j0 = base < 0 ? uint32_t(-base) : 0;
  uint32_t j1 = uint32_t(std::max(0, std::min(int(w), PPU_LINE_COLUMNS - base)));
  if (j0 > 0 || j1 < w) {
    memset(rec->sprite_entry, 0, w * 2);
    memset(rec->sprite_colour, 0, w * 2);
    memset(rec->layer_mask, 0, w);
  }
  if (j0 < j1) {
    const uint16_t* obj = p->obj_line + base;
    stream_copy(rec->layer_mask + j0, masks + base + j0, j1 - j0);
    stream_copy(rec->sprite_entry + j0, obj + j0, 2 * size_t(j1 - j0));
    const uint16_t* cg = p->cgram;
    uint16_t* colour = rec->sprite_colour;
    if (!p->line_has_sprites && !p->injected_count) {
      // No sprite pixel on the line: every entry is the backdrop entry the
      // line driver cleared the sprite line to.
      stream_fill16(colour + j0, cg[PPU_BACKDROP_ENTRY & 0xFF], j1 - j0);
    } else {
      uint32_t j = s_quick && ppu_span_avx2() ? sprite_colours_avx2(cg, obj, colour, j0, j1) : j0;
      for (; j < j1; j++) colour[j] = cg[obj[j] & 0xFF];
    }
    if (p->injected_count) {
      const uint16_t* ic = p->injected_color + base;
      for (uint32_t j = j0; j < j1; j++)
        if (ic[j] & 0x8000) colour[j] = uint16_t(ic[j] & 0x7FFF);
    }
  }
  rec->mode7[0] = A;
  rec->mode7[1] = B;
  rec->mode7[2] = C;
  rec->mode7[3] = D;
  rec->mode7[4] = cx;
  rec->mode7[5] = cy;
  rec->mode7[6] = sext13(m[6]);
  rec->mode7[7] = sext13(m[7]);
  rec->line = uint16_t(n);
  rec->flags = uint8_t((r->cgwsel & 1) | (extbg ? 2 : 0));
  publish_kind(rec, HD_KIND_MODE7);
  return true;
}

// ---- Sealing ----

// The fit of one run; *checked tells whether the result came from checking
// the model on the run's lines (the only step where the two methods differ).
static uint8_t fit_run(HdCaptureFrame* f, uint32_t s, uint32_t e, bool two_point, bool* checked) {
  *checked = false;
  if (!f || e <= s || e > f->lines) return 0;
  uint32_t lo = s + (e - s) / 8, hi = e - (e - s) / 8;
  if (hi <= lo || hi - lo <= 3) return 0;
  HdCaptureLine* R = f->records;
  double icpt[4], slope[4];
  uint8_t mask = 0;
  for (int k = 0; k < 4; k++) {
    double first = R[lo].mode7[k];
    bool same = true;
    double mn = first, mx = first;
    for (uint32_t i = lo; i < hi; i++) {
      double v = R[i].mode7[k];
      if (v != first) same = false;
      mn = min_of(mn, v);
      mx = max_of(mx, v);
    }
    if (same) {
      icpt[k] = first;
      slope[k] = 0;
      continue;
    }
    if (mn <= 0 && mx >= 0) return 0;
    if (two_point) {
      double l0 = R[lo].line, l1 = R[hi - 1].line;
      slope[k] = (1 / R[hi - 1].mode7[k] - 1 / R[lo].mode7[k]) / (l1 - l0);
      icpt[k] = 1 / R[lo].mode7[k] - slope[k] * l0;
    } else {
      double mid = (double(R[lo].line) + double(R[hi - 1].line)) / 2;
      double sxy = 0, sxx = 0, sy = 0;
      for (uint32_t i = lo; i < hi; i++) {
        double d = R[i].line - mid, inv = 1 / R[i].mode7[k];
        sxy += inv * d;
        sxx += d * d;
        sy += inv;
      }
      slope[k] = sxy / sxx;
      icpt[k] = sy / double(hi - lo) - slope[k] * mid;
    }
    mask |= uint8_t(1u << k);
  }
  if (!mask) return 0;
  *checked = true;
  for (int k = 0; k < 4; k++) {
    if (!(mask & (1u << k))) continue;
    for (uint32_t i = s; i < e; i++) {
      double p = R[i].mode7[k];
      double fv = icpt[k] + slope[k] * R[i].line;
      double a = fv - slope[k] / 2, b = fv + slope[k] / 2;
      if (!std::isfinite(fv) || !(p * fv > 0) || !(p * a > 0) || !(p * b > 0)) return 0;
      if (std::fabs(a) < 1.0 / 65536 || std::fabs(b) < 1.0 / 65536) return 0;
      if (i >= lo && i < hi && std::fabs(1 / fv - p) > max_of(0.025 * std::fabs(p), 2.0)) return 0;
    }
  }
  for (uint32_t i = s; i < e; i++) {
    for (int k = 0; k < 4; k++) {
      R[i].mode7[8 + k] = icpt[k];
      R[i].mode7[12 + k] = slope[k];
    }
    R[i].fit_mask = mask;
  }
  return mask;
}

uint8_t hd_capture_fit_perspective(HdCaptureFrame* f, uint32_t s, uint32_t e, bool two_point) {
  bool checked;
  return fit_run(f, s, e, two_point, &checked);
}

bool hd_capture_finish(HdCaptureFrame* f) {
  if (!frame_open(f)) return false;
  // The streamed columns are visible before the frame can be handed on.
  _mm_sfence();
  for (uint32_t i = 0; i < f->lines; i++)
    if (f->records[i].kind == HD_KIND_EMPTY) return false;
  for (uint32_t i = 0; i < f->lines; i++) f->records[i].fit_mask = 0;
  uint32_t s = 0;
  while (s < f->lines) {
    uint32_t e = s + 1;
    while (e < f->lines && continuous(f->records[e - 1], f->records[e])) e++;
    // A run too short, all constant or crossing zero fails both ways alike.
    bool checked;
    if (!fit_run(f, s, e, true, &checked) && checked) fit_run(f, s, e, false, &checked);
    s = e;
  }
  f->sealed = 1;
  return true;
}

bool hd_capture_export(const HdCaptureFrame* f, HdCaptureView* v) {
  if (!f || !v || !f->sealed || f->overflow) return false;
  v->width = f->width;
  v->lines = f->lines;
  v->snapshots = f->snapshot_count;
  v->records = f->records;
  v->snapshot_blocks = f->snapshots;
  v->total_bytes = uint64_t(f->lines) * sizeof(HdCaptureLine) + uint64_t(f->snapshot_count) * HD_CAPTURE_SNAPSHOT_BYTES +
                   uint64_t(f->tilemap_count) * HD_CAPTURE_TILEMAP_BYTES + 4280;
  v->tilemaps = f->tilemap_count;
  v->tilemap_blocks = f->tilemaps;
  v->scale = f->scale;
  return true;
}

bool hd_capture_line_mode7(const HdCaptureFrame* f, uint32_t i, double out[4], double t) {
  if (!f || !f->sealed || !out || i >= f->lines || !std::isfinite(t) || t < 0 || t >= 1) return false;
  const HdCaptureLine& r = f->records[i];
  if (r.kind == HD_KIND_EXPLICIT) {
    for (int k = 0; k < 4; k++) out[k] = r.explicit_transform[2 * k] + t * r.explicit_transform[2 * k + 1];
    return true;
  }
  if (r.kind != HD_KIND_MODE7) return false;
  double u = t - 0.5;
  double L = r.line + u;
  double P[4];
  const HdCaptureLine* nb = &r;
  if (!r.fit_mask) {
    if (u < 0 && i > 0 && continuous(f->records[i - 1], r))
      nb = &f->records[i - 1];
    else if (u >= 0 && i + 1 < f->lines && continuous(r, f->records[i + 1]))
      nb = &f->records[i + 1];
  }
  for (int k = 0; k < 4; k++) {
    if (r.fit_mask) {
      P[k] = (r.fit_mask & (1u << k)) ? 1 / (L * r.mode7[12 + k] + r.mode7[8 + k]) : r.mode7[k];
    } else {
      P[k] = r.mode7[k] + (nb->mode7[k] - r.mode7[k]) * std::fabs(u);
    }
  }
  double X = r.mode7[4], Y = r.mode7[5];
  double h = m7clip_real(r.mode7[6] - X);
  double v = m7clip_real(r.mode7[7] - Y);
  double y = (r.m7sel & 2) ? 255 - L : L;
  double X0 = 256 * X + P[0] * h + P[1] * (v + y);
  double Y0 = 256 * Y + P[2] * h + P[3] * (v + y);
  if (r.m7sel & 1) {
    out[0] = X0 + 255 * P[0];
    out[1] = Y0 + 255 * P[2];
    out[2] = -P[0];
    out[3] = -P[2];
  } else {
    out[0] = X0;
    out[1] = Y0;
    out[2] = P[0];
    out[3] = P[2];
  }
  out[0] -= out[2] / 2;
  out[1] -= out[3] / 2;
  return true;
}

bool ppu_attach_capture_frame(Ppu* p, HdCaptureFrame* f) {
  if (!p) return false;
  if (f && (f->sealed || f->overflow)) return false;
  p->hd_capture_frame = f;
  return true;
}

// ---- The attachment ----

// A frame for the next field: the spare one, emptied, when its size fits.
static HdCaptureFrame* take_frame(HdCapture* c, uint32_t width, uint32_t lines) {
  HdCaptureFrame* f = c->spare;
  c->spare = nullptr;
  // The snapshot the last completed field ended with.
  const HdCaptureFrame* prev = c->completed;
  const uint8_t* hint =
      prev && prev->last_snapshot >= 0 && uint32_t(prev->last_snapshot) < prev->snapshot_count
          ? prev->snapshots[prev->last_snapshot]
          : nullptr;
  if (f && f->lines == lines && width >= 1 && width <= HD_CAPTURE_MAX_WIDTH) {
    for (uint32_t i = 0; i < f->snapshot_count; i++) snapshot_release(f->snapshots[i]);
    for (uint32_t i = 0; i < f->tilemap_count; i++) free(f->tilemaps[i]);
    HdCaptureLine* records = f->records;
    uint8_t extras = f->extras_written;
    memset(f, 0, sizeof *f);
    f->records = records;
    f->extras_written = extras;
    for (uint32_t i = 0; i < lines; i++) records[i].kind = HD_KIND_EMPTY;
    f->width = width;
    f->lines = lines;
    f->scale = 1;
    f->last_snapshot = -1;
  } else {
    hd_capture_frame_free(f);
    f = hd_capture_frame_new(width, lines);
  }
  if (f) f->hint_block = hint;
  return f;
}

// Keeps one frame for reuse and frees any other.
static void drop_frame(HdCapture* c, HdCaptureFrame* f) {
  if (!f) return;
  if (!c->spare) {
    c->spare = f;
    return;
  }
  hd_capture_frame_free(f);
}

HdCapture* hd_capture_new(void) { return static_cast<HdCapture*>(calloc(1, sizeof(HdCapture))); }

bool hd_capture_set_scale(HdCapture* c, uint32_t scale) {
  if (!c || scale < 1 || scale > 4) return false;
  c->scale = scale;
  return true;
}

void hd_capture_clear(HdCapture* c) {
  if (!c) return;
  hd_capture_frame_free(c->current);
  hd_capture_frame_free(c->completed);
  hd_capture_frame_free(c->spare);
  c->current = c->completed = c->spare = nullptr;
  c->last_line = 0;
  c->failed = 0;
}

static void detach(HdCapture* c) {
  if (c->owner && c->owner->hd_capture == c) c->owner->hd_capture = nullptr;
  c->owner = nullptr;
}

bool hd_capture_attach(HdCapture* c, Ppu* p, uint32_t lines) {
  if (!c) return false;
  if (!p) {
    detach(c);
    c->lines = 0;
    hd_capture_clear(c);
    return true;
  }
  if (lines < 1 || lines > 240) return false;
  if (p->hd_capture && p->hd_capture != c) return false;
  if (c->owner == p && c->lines == lines) {
    p->hd_capture = c;
    return true;
  }
  detach(c);
  hd_capture_clear(c);
  c->owner = p;
  c->lines = lines;
  p->hd_capture = c;
  return true;
}

void hd_capture_free(HdCapture* c) {
  if (!c) return;
  detach(c);
  hd_capture_clear(c);
  free(c);
}

HdCaptureFrame* hd_capture_completed(HdCapture* c) { return c ? c->completed : nullptr; }

void hd_capture_update(HdCapture* c, Ppu* p, int n) {
  if (!c || !p || c->owner != p || n < 1 || uint32_t(n) > c->lines) return;
  uint32_t w = row_width(p);
  if (n == 1 || uint32_t(n) <= c->last_line || w != c->width) {
    drop_frame(c, c->current);
    c->current = nullptr;
    c->failed = 0;
    c->width = w;
  }
  c->last_line = uint32_t(n);
  if (!p->frame || w > HD_CAPTURE_MAX_WIDTH || p->frame_pitch < 4 * w) {
    c->failed = 1;
  } else if (!c->failed) {
    if (c->current) {
      if (!hd_capture_line(c->current, uint32_t(n - 1), p, n, 0, 0)) c->failed = 1;
    } else if ((p->r.bgmode & 7) == 7) {
      c->current = take_frame(c, w, c->lines);
      if (!c->current) {
        c->failed = 1;
      } else {
        hd_capture_frame_set_scale(c->current, c->scale ? c->scale : 1);
        if (s_quick) {
          // The records store_line would accept, written in place.
          for (int i = 0; i + 1 < n; i++) store_picture(c->current, uint32_t(i), frame_row(p, i));
        } else {
          HdCaptureLine* rec = static_cast<HdCaptureLine*>(calloc(1, sizeof(HdCaptureLine)));
          if (!rec) c->failed = 1;
          for (int i = 0; rec && i + 1 < n && !c->failed; i++) {
            memset(rec, 0, sizeof *rec);
            rec->kind = HD_KIND_PICTURE;
            memcpy(rec->picture, frame_row(p, i), size_t(w) * 4);
            if (!hd_capture_store_line(c->current, uint32_t(i), rec)) c->failed = 1;
          }
          free(rec);
        }
        if (!c->failed && !hd_capture_line(c->current, uint32_t(n - 1), p, n, 0, 0)) c->failed = 1;
      }
    }
  }
  if (uint32_t(n) == c->lines) {
    drop_frame(c, c->completed);
    c->completed = nullptr;
    if (c->current && !c->failed && c->current->snapshot_count > 0 && hd_capture_finish(c->current)) {
      c->completed = c->current;
      c->current = nullptr;
    }
    drop_frame(c, c->current);
    c->current = nullptr;
  }
}
