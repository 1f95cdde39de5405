// Widescreen world tile memory: the two plane records, their cells, the
// mirroring of VRAM writes, the answers to the span renderer and the
// per-frame sampling of the visible tilemap.
#include "lumenforge/ppu/ws_world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "lumenforge/ppu/ppu.h"

namespace {

constexpr size_t kCells = size_t(WS_WORLD_COLUMNS) * WS_WORLD_ROWS;

struct Plane {
  uint8_t requested, enabled, wide, pattern, position_known;
  int direction;
  uint8_t tile_shift;
  int world_x, world_y, screen_x, screen_y;
  WsWorldCallback callback;
  void* object;
  uint8_t authoritative;
  WsFetchCallback fetch;
  void* fetch_user;
  uint16_t map_base;
  uint16_t* cells;
  uint8_t* known;
  uint8_t* fresh;
  uint8_t* age;
  uint32_t fixed_plus_one;
  uint8_t manual;
  int min_columns, look_behind, look_ahead, age_limit;
  uint8_t deck_only;
  // The estimator's state.
  uint16_t prev_grid[32][32];
  int prev_w, prev_h, prev_column, prev_screen_y, prev_world_y;
  uint8_t has_prev;
  uint8_t was_manual;  // the last frame's estimate was in manual mode
  const uint16_t* vram;
  struct {
    uint8_t valid;
    int start, period;
  } repeat[32];
  uint64_t stats[WS_STAT_COUNT];
};

struct WorldTileMemory {
  Plane planes[2] = {};
  bool any_enabled = false;
};
// One machine's widescreen world planes.
constinit WorldTileMemory s_world;

bool bad(int plane) { return plane < 0 || plane > 1; }
bool in_grid(int c, int r) { return c >= 0 && c < WS_WORLD_COLUMNS && r >= 0 && r < WS_WORLD_ROWS; }
size_t cell(int c, int r) { return size_t(c) + size_t(WS_WORLD_COLUMNS) * size_t(r); }
bool bit(const uint8_t* b, size_t i) { return (b[i >> 3] >> (i & 7)) & 1; }
void set_bit(uint8_t* b, size_t i, bool on) {
  if (on)
    b[i >> 3] |= uint8_t(1u << (i & 7));
  else
    b[i >> 3] &= uint8_t(~(1u << (i & 7)));
}

void refresh_any() {
  s_world.any_enabled = false;
  for (int k = 0; k < 2; k++)
    if (ws_world_enabled(k)) s_world.any_enabled = true;
}

void free_arrays(Plane* p) {
  free(p->cells), free(p->known), free(p->fresh), free(p->age);
  p->cells = nullptr, p->known = p->fresh = p->age = nullptr;
}

int tile_size(const Plane& p) { return 1 << p.tile_shift; }

}  // namespace

bool ws_entry_is_content(uint16_t e) { return (e & 0xFDFF) != 0 && e != 0x0DAE; }

void ws_world_alloc(int plane, int world_x, int world_y) {
  if (bad(plane)) return;
  Plane* p = &s_world.planes[plane];
  if (!p->cells) {
    p->cells = static_cast<uint16_t*>(calloc(kCells, 2));
    p->known = static_cast<uint8_t*>(calloc(kCells / 8, 1));
    p->fresh = static_cast<uint8_t*>(calloc(kCells / 8, 1));
    p->age = static_cast<uint8_t*>(calloc(kCells, 1));
    if (!p->cells || !p->known || !p->fresh || !p->age) {
      free_arrays(p);
      memset(p, 0, sizeof *p);
      refresh_any();
      return;
    }
  }
  p->requested = 1;
  p->callback = nullptr;
  p->object = nullptr;
  p->authoritative = 0;
  if (p->position_known && world_x != p->world_x) p->direction = world_x < p->world_x ? -1 : 1;
  p->position_known = 1;
  p->world_x = p->screen_x = world_x;
  p->world_y = p->screen_y = world_y;
}

void ws_world_clear(void) {
  for (Plane& p : s_world.planes) {
    if (p.cells) {
      memset(p.known, 0, kCells / 8);
      memset(p.fresh, 0, kCells / 8);
      memset(p.age, 0, kCells);
    }
    // Flags, positions, callbacks, the estimator's state and the statistics
    // start again; the arrays and the plane's settings stay.
    const Plane kept = p;
    memset(&p, 0, sizeof p);
    p.cells = kept.cells, p.known = kept.known, p.fresh = kept.fresh, p.age = kept.age;
    p.tile_shift = kept.tile_shift;
    p.map_base = kept.map_base;
    p.fixed_plus_one = kept.fixed_plus_one;
    p.min_columns = kept.min_columns;
    p.look_behind = kept.look_behind;
    p.look_ahead = kept.look_ahead;
    p.age_limit = kept.age_limit;
  }
  refresh_any();
}

void ws_world_disable(int plane) {
  if (bad(plane)) return;
  Plane* p = &s_world.planes[plane];
  p->requested = p->enabled = p->pattern = 0;
  p->callback = nullptr;
  p->fetch = nullptr;
  refresh_any();
}

void ws_world_request(int plane) {
  if (bad(plane)) return;
  s_world.planes[plane].requested = 1;
  s_world.planes[plane].pattern = 1;
}

void ws_world_set_callback(int plane, WsWorldCallback fn, void* object, int flags) {
  if (bad(plane)) return;
  Plane* p = &s_world.planes[plane];
  p->callback = fn;
  p->object = object;
  p->authoritative = fn && (flags & 1) ? 1 : 0;
}

void ws_world_set_fetch_callback(int plane, const Ppu* ppu, WsFetchCallback fn, void* user) {
  if (bad(plane)) return;
  ws_world_disable(plane);
  if (!ppu || !fn) return;
  Plane* p = &s_world.planes[plane];
  p->tile_shift = uint8_t(3 + ((ppu->r.bgmode >> (4 + plane)) & 1));
  p->fetch = fn;
  p->fetch_user = user;
  p->enabled = 1;
  refresh_any();
}

void ws_world_set_screen_origin(int plane, int x, int y) {
  if (bad(plane)) return;
  s_world.planes[plane].screen_x = x;
  s_world.planes[plane].screen_y = y;
}
void ws_world_set_fallback_entry(int plane, int entry) {
  if (!bad(plane)) s_world.planes[plane].fixed_plus_one = entry >= 0 && entry <= 0xFFFF ? uint32_t(entry) + 1 : 0;
}
void ws_world_set_manual(int plane, bool on) {
  if (!bad(plane)) s_world.planes[plane].manual = on ? 1 : 0;
}
void ws_world_set_min_columns(int plane, int n) {
  if (!bad(plane)) s_world.planes[plane].min_columns = n;
}
static int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
void ws_world_set_look_behind(int plane, int n) {
  if (!bad(plane)) s_world.planes[plane].look_behind = clamp(n, 0, 32);
}
void ws_world_set_look_ahead(int plane, int n) {
  if (!bad(plane)) s_world.planes[plane].look_ahead = clamp(n, 0, 32);
}
void ws_world_set_age_limit(int plane, int n) {
  if (!bad(plane)) s_world.planes[plane].age_limit = clamp(n, 0, 250);
}
void ws_world_set_deck_only(int plane, bool on) {
  if (!bad(plane)) s_world.planes[plane].deck_only = on ? 1 : 0;
}

// ---- Cells ----

static Plane* cells_of(int plane, int c, int r) {
  if (bad(plane) || !in_grid(c, r) || !s_world.planes[plane].cells) return nullptr;
  return &s_world.planes[plane];
}

static void store_cell(int plane, int c, int r, uint16_t e, bool fresh) {
  if (Plane* p = cells_of(plane, c, r)) {
    size_t i = cell(c, r);
    p->cells[i] = e;
    set_bit(p->known, i, true);
    set_bit(p->fresh, i, fresh);
  }
}

void ws_world_store(int plane, int c, int r, uint16_t e) { store_cell(plane, c, r, e, false); }
void ws_world_store_fresh(int plane, int c, int r, uint16_t e) { store_cell(plane, c, r, e, true); }

bool ws_world_read(int plane, int c, int r, uint16_t* e) {
  Plane* p = cells_of(plane, c, r);
  if (!p || !bit(p->known, cell(c, r))) return false;
  if (e) *e = p->cells[cell(c, r)];
  return true;
}

bool ws_world_is_fresh(int plane, int c, int r) {
  Plane* p = cells_of(plane, c, r);
  return p && bit(p->known, cell(c, r)) && bit(p->fresh, cell(c, r));
}

void ws_world_forget(int plane, int c, int r) {
  if (Plane* p = cells_of(plane, c, r)) set_bit(p->known, cell(c, r), false);
}

void ws_world_learn(int plane, int c, int r, uint16_t e) {
  Plane* p = cells_of(plane, c, r);
  if (!p || p->manual) return;
  size_t i = cell(c, r);
  if (!bit(p->known, i)) {
    ws_world_store_fresh(plane, c, r, e);
    p->stats[WS_STAT_LEARNED]++;
  } else if (bit(p->fresh, i) && p->cells[i] != e) {
    p->cells[i] = e;
    p->stats[WS_STAT_FRESH_OVERWRITTEN]++;
  }
}

int ws_world_lookup(int plane, int c, int r, uint16_t* e) {
  Plane* p = cells_of(plane, c, r);
  if (!p || !bit(p->known, cell(c, r))) return 0;
  if (e) *e = p->cells[cell(c, r)];
  return bit(p->fresh, cell(c, r)) ? 2 : 1;
}

void ws_world_store_aged(int plane, int c, int r, uint16_t e) {
  Plane* p = cells_of(plane, c, r);
  if (!p) return;
  size_t i = cell(c, r);
  uint8_t stamp = p->age[i];
  if (p->age_limit && stamp && uint8_t(uint8_t(ppu_host_frame()) - stamp) <= p->age_limit) return;
  ws_world_store(plane, c, r, e);
}

bool ws_world_lookup_cell(int plane, int c, int r, WsWorldCell* out) {
  WsWorldCell v{};
  if (Plane* p = cells_of(plane, c, r)) {
    size_t i = cell(c, r);
    v.known = bit(p->known, i) ? 1 : 0;
    v.fresh = v.known && bit(p->fresh, i) ? 1 : 0;
    v.entry = v.known ? p->cells[i] : 0;
    v.age = p->age[i];
  }
  if (out) *out = v;
  return v.known != 0;
}

void ws_world_forget_cell(int plane, int c, int r) {
  if (Plane* p = cells_of(plane, c, r)) {
    size_t i = cell(c, r);
    p->cells[i] = 0;
    set_bit(p->known, i, false);
    set_bit(p->fresh, i, false);
    p->age[i] = 0;
  }
}

static bool manual_cell_allowed(const Plane& p, int c, int r) {
  int rows = p.tile_shift == 4 ? 16 : 29;
  return p.manual && c < (p.world_x >> p.tile_shift) && r < rows;
}

void ws_world_store_manual(int plane, int c, int r, uint16_t e) {
  Plane* p = cells_of(plane, c, r);
  if (p && manual_cell_allowed(*p, c, r)) ws_world_store(plane, c, r, e);
}

uint16_t ws_world_store_manual_if_new(int plane, int c, int r, uint16_t e) {
  Plane* p = cells_of(plane, c, r);
  if (!p || !manual_cell_allowed(*p, c, r)) return e;
  size_t i = cell(c, r);
  if (bit(p->known, i)) return p->cells[i];
  ws_world_store(plane, c, r, e);
  return e;
}

void ws_world_stats(int plane, uint64_t out[WS_STAT_COUNT]) {
  if (!out) return;
  if (bad(plane)) {
    memset(out, 0, sizeof(uint64_t) * WS_STAT_COUNT);
    return;
  }
  memcpy(out, s_world.planes[plane].stats, sizeof(uint64_t) * WS_STAT_COUNT);
}

// ---- VRAM writes ----

void ws_world_note_vram_write(uint16_t address, uint16_t word) {
  for (int k = 0; k < 2; k++) {
    Plane& p = s_world.planes[k];
    if (!p.enabled || !p.cells) continue;
    uint16_t d = uint16_t(address - p.map_base);
    if (d >= (p.wide ? 2048 : 1024)) continue;
    int f = p.tile_shift ? p.world_x >> (p.tile_shift + 5) : p.world_x >> 8;
    int g = d & 31;
    int column = 32 * f + g;
    if (p.wide && ((d >> 10) & 1) != (f & 1)) column = p.direction < 0 ? 32 * (f - 1) + g : 32 * (f + 1) + g;
    int h = p.world_y >> p.tile_shift;
    int row = h + (((((d >> 5) & 31) - h) % 32) + 32) % 32;
    if (!in_grid(column, row)) continue;
    ws_world_store(k, column, row, word);
    if (p.age_limit) p.age[cell(column, row)] = uint8_t(ppu_host_frame());
  }
}

bool ws_world_enabled(int plane) {
  if (bad(plane)) return false;
  const Plane& p = s_world.planes[plane];
  return p.enabled && (p.fetch || p.pattern || p.cells);
}

bool ws_world_any_enabled(void) { return s_world.any_enabled; }

// ---- Answers ----

// The entry that continues the repeating row left of its start column; false
// when the row has no period or the column is not left of it.
static bool pattern_entry(Plane& p, int column_tiles, uint16_t address, uint16_t* out) {
  if (!p.vram) return false;
  uint16_t d = uint16_t(address - p.map_base);
  if (d >= 2048) return false;
  int row = (d >> 5) & 31;
  int width = p.wide ? 64 : 32;
  auto entry = [&](int c) {
    c = ((c % width) + width) % width;
    unsigned a = p.map_base + unsigned(row * 32 + (c & 31)) + ((c & 32) ? 1024u : 0u);
    return p.vram[a & 0x7FFF];
  };
  auto& cache = p.repeat[row];
  if (!cache.valid) {
    cache.valid = 1;
    // Unfolded, like the requested column, so a scroll of a map width or
    // more still finds the columns left of it; entry() folds on reading.
    cache.start = p.screen_x >> p.tile_shift;
    cache.period = 0;
    for (int period : {4, 8, 16}) {
      bool ok = true;
      for (int i = 0; i < 32 && ok; i++)
        if (entry(cache.start + i) != entry(cache.start + i + period)) ok = false;
      if (ok) {
        cache.period = period;
        break;
      }
    }
  }
  if (!cache.period || column_tiles >= cache.start) return false;
  int off = (((column_tiles - cache.start) % 64) + 64) % 64;
  *out = entry(cache.start + off % cache.period);
  return true;
}

uint16_t ws_world_fetch(int plane, int x, int line, int v, uint16_t address, uint16_t fallback) {
  (void)line;
  if (bad(plane)) return fallback;
  Plane& p = s_world.planes[plane];
  int size = tile_size(p);
  bool right = x > 255;
  bool outside = x > 255 || x + size < 1;  // the tile lies wholly off the picture
  if (p.fetch) {
    if (outside) return p.fetch(p.fetch_user, address, fallback, p.tile_shift);
    return fallback;
  }
  if (!p.enabled) return fallback;
  if (x >= 0 && x + size <= 256 && !p.authoritative) return fallback;
  int t = x + p.world_x;
  int row;
  // The row is where the line's vertical pixel position lies against the
  // scroll the world position was taken at.
  if (p.manual)
    row = (p.screen_y & (size - 1)) + ((v - p.screen_y) & 0x3FF);
  else
    row = p.world_y + ((((v - p.screen_y) & 0x3FF) ^ 0x200) - 0x200);
  if (p.callback) {
    // The column corrected for the map's wrap; the memory is read there too.
    int width_px = (p.wide ? 64 : 32) * size;
    int rel = (((p.screen_x - p.world_x) % width_px) + width_px) % width_px;
    if (rel > width_px / 2) rel -= width_px;
    t += rel;
    if (t >= 0 && row >= 0) {
      uint16_t e = 0;
      int answer = p.callback(p.object, t >> p.tile_shift, row >> p.tile_shift, &e);
      if (answer == 2 || (answer == 3 && outside)) return e;
      if (answer == 1) ws_world_store_aged(plane, t >> p.tile_shift, row >> p.tile_shift, e);
    }
  }
  if (p.cells && t >= 0 && row >= 0) {
    uint16_t e;
    if (ws_world_read(plane, t >> p.tile_shift, row >> p.tile_shift, &e)) {
      p.stats[right ? WS_STAT_HIT_RIGHT : WS_STAT_HIT_LEFT]++;
      return e;
    }
    p.stats[right ? WS_STAT_MISS_RIGHT : WS_STAT_MISS_LEFT]++;
  }
  if (p.pattern) {
    uint16_t e;
    if (pattern_entry(p, (x + p.screen_x) >> p.tile_shift, address, &e)) {
      p.stats[right ? WS_STAT_PATTERN_RIGHT : WS_STAT_PATTERN_LEFT]++;
      return e;
    }
  }
  if (p.fixed_plus_one) {
    p.stats[right ? WS_STAT_FIXED_RIGHT : WS_STAT_FIXED_LEFT]++;
    return uint16_t(p.fixed_plus_one - 1);
  }
  p.stats[right ? WS_STAT_FALLBACK_RIGHT : WS_STAT_FALLBACK_LEFT]++;
  return fallback;
}

int ws_world_x(int plane) { return bad(plane) ? 0 : s_world.planes[plane].world_x; }
int ws_world_y(int plane) { return bad(plane) ? 0 : s_world.planes[plane].world_y; }
int ws_world_origin_y(int plane) {
  if (bad(plane)) return 0;
  return s_world.planes[plane].manual ? s_world.planes[plane].screen_y : s_world.planes[plane].world_y;
}
int ws_world_screen_x(int plane) { return bad(plane) ? 0 : s_world.planes[plane].screen_x; }
int ws_world_screen_y(int plane) { return bad(plane) ? 0 : s_world.planes[plane].screen_y; }

// ---- Per frame ----

// ---- The manual-mode estimator ----
//
// Steps count rows the picture's content moved down since the previous frame
// (negative: up); the remembered columns left of the picture follow them.

static int sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Row match of the previous grid against the new one when new row j shows
// what previous row j - k showed; -1 when either side has under 16 content cells.
static int row_score(const Plane& p, const uint16_t grid[32][32], int columns, int rows, int k) {
  int score = 0, content_new = 0, content_prev = 0;
  int w = columns < p.prev_w ? columns : p.prev_w;
  for (int j = 0; j < rows; j++) {
    int q = j - k;
    if (q < 0 || q >= p.prev_h) continue;
    for (int i = 0; i < w; i++) {
      uint16_t a = grid[j][i], b = p.prev_grid[q][i];
      bool ca = ws_entry_is_content(a), cb = ws_entry_is_content(b);
      content_new += ca;
      content_prev += cb;
      if (a == b)
        score += 2;
      else if (ca && cb)
        score += 1;
    }
  }
  return content_new < 16 || content_prev < 16 ? -1 : score;
}

uint8_t ws_reveal_step(const int prev_counts[32], int prev_rows, const int new_counts[32], int rows) {
  if (rows < 5 || rows > 32 || prev_rows < 5 || prev_rows > 32) return 0;
  // The centres are taken between the first and last two rows, so that what
  // came into view there does not pull them.
  int total_new = 0, total_prev = 0;
  int64_t moment_new = 0, moment_prev = 0;
  for (int j = 2; j < rows - 2; j++) total_new += new_counts[j], moment_new += int64_t(j) * new_counts[j];
  for (int j = 2; j < prev_rows - 2; j++) total_prev += prev_counts[j], moment_prev += int64_t(j) * prev_counts[j];
  if (total_new == 0 || total_prev == 0) return 0;
  const int top_new = new_counts[0] + new_counts[1], top_prev = prev_counts[0] + prev_counts[1];
  const int bottom_new = new_counts[rows - 1] + new_counts[rows - 2];
  const int bottom_prev = prev_counts[prev_rows - 1] + prev_counts[prev_rows - 2];
  // The weighted row centres, compared without division: M / N against m / n.
  const int64_t centre_new = moment_new * total_prev, centre_prev = moment_prev * total_new;
  if (centre_new > centre_prev && top_new > top_prev) return 1;
  if (centre_new < centre_prev && bottom_new > bottom_prev) return 255;
  return 0;
}

static int busiest_row(const uint16_t g[32][32], int columns, int rows) {
  int best = -1, best_n = 4, last = -1;
  for (int j = 0; j < rows; j++) {
    int n = 0;
    for (int i = 0; i < columns; i++) n += ws_entry_is_content(g[j][i]);
    if (n) last = j;
    if (n > best_n || (n == best_n && best >= 0 && n > 4)) best = j, best_n = n;
  }
  return best >= 0 ? best : last;
}

static int manual_step(Plane& p, const uint16_t grid[32][32], int columns, int rows) {
  // 1. Row matching.
  int zero = row_score(p, grid, columns, rows, 0), best = zero, best_k = 0;
  for (int k = -8; k <= 8; k++) {
    int sc = row_score(p, grid, columns, rows, k);
    if (sc > best) best = sc, best_k = k;
  }
  int estimate = best_k != 0 && best >= zero + 2 ? best_k : 0;
  // 2. Occupancy of the rows.
  int counts_new[32] = {0}, counts_prev[32] = {0}, total_new = 0, total_prev = 0;
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < columns; i++) counts_new[j] += ws_entry_is_content(grid[j][i]);
  for (int j = 0; j < p.prev_h; j++)
    for (int i = 0; i < p.prev_w; i++) counts_prev[j] += ws_entry_is_content(p.prev_grid[j][i]);
  for (int j = 0; j < 32; j++) total_new += counts_new[j], total_prev += counts_prev[j];
  int mass = 0;
  if (total_new >= 8 && total_prev >= 8) {
    auto overlap = [&](int sft) {
      int sum = 0;
      for (int j = 0; j < rows; j++) {
        int q = j - sft;
        if (q >= 0 && q < p.prev_h) sum += counts_new[j] < counts_prev[q] ? counts_new[j] : counts_prev[q];
      }
      return sum;
    };
    int z = overlap(0), bs = z, bk = 0;
    for (int sft = -8; sft <= 8; sft++)
      if (overlap(sft) > bs) bs = overlap(sft), bk = sft;
    if (bs > z + 2) mass = sign(bk);
  }
  // 3. Rows revealed at the top or the bottom.
  uint8_t reveal = best > zero + 2 ? ws_reveal_step(counts_prev, p.prev_h, counts_new, rows) : 0;
  // 4. The busiest row (the deck). Its step is signed as the other steps are,
  // +1 for content moved down: the row index grows as the deck moves down, so
  // the step is new - previous (the other order would move the remembered
  // margins against the picture).
  int deck_prev = busiest_row(p.prev_grid, p.prev_w, p.prev_h), deck_new = busiest_row(grid, columns, rows);
  int deck = deck_prev >= 0 && deck_new >= 0 ? sign(deck_new - deck_prev) : 0;
  // 5. The applied step.
  int world_dty = (p.world_y >> p.tile_shift) - (p.prev_world_y >> p.tile_shift);
  int apply = deck ? deck : mass;
  if (!apply && !p.deck_only) apply = reveal ? int8_t(reveal) : sign(estimate);
  if (!apply && !p.deck_only && world_dty && world_dty >= -8 && world_dty <= 8) {
    auto memory_score = [&](int d) {
      int sc = 0;
      int wc = p.world_x >> p.tile_shift;
      for (int j = 0; j < rows; j++)
        for (int i = 0; i < (columns < 4 ? columns : 4); i++) {
          uint16_t e;
          if (ws_world_read(int(&p - s_world.planes), wc + i, j - d, &e) && e == grid[j][i]) sc++;
        }
      return sc;
    };
    if (memory_score(world_dty) > memory_score(0)) apply = sign(world_dty);
  }
  // 6. The log.
  static int log_state = -1, log_lines = 0;
  if (log_state < 0) {
    const char* e = getenv("LUMENFORGE_WS_YLOG");
    log_state = e && e[0] == '1' ? 1 : 0;
  }
  if (log_state && log_lines < 200 && (log_lines < 16 || estimate || mass || reveal || deck || apply)) {
    log_lines++;
    fprintf(stderr,
            "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d id=%d wy=%u sy=%u "
            "wrap=%d\n",
            estimate, mass, int(reveal), deck, world_dty, apply, deck_new, best, zero, unsigned(p.world_y),
            unsigned(p.screen_y), p.wide ? 1 : 0);
  }
  return apply;
}

// Clears the bits [from, to) of a bitmap, a byte at a time between the edges.
static void clear_bits(uint8_t* b, size_t from, size_t to) {
  while (from < to && (from & 7)) set_bit(b, from++, false);
  while (to > from && (to & 7)) set_bit(b, --to, false);
  if (from < to) memset(b + (from >> 3), 0, (to - from) >> 3);
}

// Moves the remembered columns left of the picture by `step` rows, every row
// the memory holds (a cell moved past the last row is gone), fills the
// picture's rows that are then missing from the new grid's cell at the
// column's place in the map when that has content, else from the nearest
// content cell in the step's direction, and forgets cells far outside the
// band around the picture at every row.
static void move_remembered_rows(Plane& p, int step, const uint16_t grid[32][32], int columns, int rows) {
  int wc = p.world_x >> p.tile_shift;
  int behind = p.look_behind ? p.look_behind : 12;
  const int dir = step > 0 ? 1 : -1;
  for (int c = wc - behind; c < wc; c++) {
    if (c < 0 || c >= WS_WORLD_COLUMNS) continue;
    uint16_t col[WS_WORLD_ROWS];
    bool known[WS_WORLD_ROWS];
    for (int r = 0; r < WS_WORLD_ROWS; r++) {
      const size_t at = cell(c, r);
      known[r] = bit(p.known, at);
      col[r] = p.cells[at];
    }
    // The moved column, and for each row the nearest moved content cell
    // beyond it in the step's direction (-1: none).
    int nearest[WS_WORLD_ROWS];
    int next = -1;
    for (int n = 0; n < WS_WORLD_ROWS; n++) {
      const int r = dir > 0 ? WS_WORLD_ROWS - 1 - n : n;
      nearest[r] = next;
      const int from = r - step;
      const size_t at = cell(c, r);
      const bool moved = from >= 0 && from < WS_WORLD_ROWS && known[from];
      set_bit(p.known, at, moved);
      set_bit(p.fresh, at, false);
      if (!moved) continue;
      p.cells[at] = col[from];
      if (ws_entry_is_content(col[from])) next = r;
    }
    // Only the picture's rows are filled: the grid has no cell below them,
    // and the nearest content would copy one tile down the whole column
    // under the picture at every step.
    const int i = (c - wc) & (p.wide ? 63 : 31);  // the map column this column lies on (the map wraps)
    for (int r = 0; r < rows; r++) {
      const size_t at = cell(c, r);
      if (bit(p.known, at)) continue;
      if (i < columns && ws_entry_is_content(grid[r][i]))
        p.cells[at] = grid[r][i];
      else if (nearest[r] >= 0)
        p.cells[at] = p.cells[cell(c, nearest[r])];
      else
        continue;
      set_bit(p.known, at, true);
    }
  }
  const int lo = wc - (behind + 16), hi = wc + p.look_ahead + columns + 8;
  const size_t keep_from = size_t(std::clamp(lo, 0, WS_WORLD_COLUMNS));
  const size_t keep_to = size_t(std::clamp(hi, int(keep_from), WS_WORLD_COLUMNS));
  for (int r = 0; r < WS_WORLD_ROWS; r++) {
    clear_bits(p.known, cell(0, r), cell(0, r) + keep_from);
    clear_bits(p.known, cell(0, r) + keep_to, cell(0, r) + WS_WORLD_COLUMNS);
  }
}

void ws_ylog_estimate(const Ppu* ppu) {
  if (!ppu) return;
  for (int k = 0; k < 2; k++) {
    Plane& p = s_world.planes[k];
    if (!p.requested) continue;
    p.enabled = p.requested;
    p.requested = 0;
    uint8_t sc = ppu->r.bgsc[k];
    p.wide = sc & 1;
    p.tile_shift = uint8_t(3 + ((ppu->r.bgmode >> (4 + k)) & 1));
    uint16_t base = uint16_t((sc << 8) & 0xFC00);
    bool base_changed = base != p.map_base;
    p.map_base = base;
    p.vram = ppu->vram;
    for (auto& r : p.repeat) r.valid = 0;
    if (!p.cells) continue;
    int size = tile_size(p);
    int columns = 256 / size + ((p.world_x & (size - 1)) ? 1 : 0);
    if (columns < p.min_columns) columns = p.min_columns;
    if (columns > 32) columns = 32;
    int rows = p.tile_shift == 4 ? 16 : 29;
    int width = p.wide ? 63 : 31;
    int sx = p.screen_x >> p.tile_shift, sy = p.screen_y >> p.tile_shift;
    uint16_t grid[32][32];
    for (int j = 0; j < rows; j++)
      for (int i = 0; i < columns; i++) {
        int c = (sx + i) & width;
        unsigned a = p.map_base + unsigned(((sy + j) & 31) * 32 + (c & 31)) + ((c & 32) ? 1024u : 0u);
        grid[j][i] = ppu->vram[a & 0x7FFF];
      }
    const bool entering_manual = p.manual && !p.was_manual;
    p.was_manual = p.manual;
    if (!p.manual) {
      for (int j = 0; j < rows; j++)
        for (int i = 0; i < columns; i++)
          ws_world_store(k, (p.world_x >> p.tile_shift) + i, (p.world_y >> p.tile_shift) + j, grid[j][i]);
      continue;
    }
    // Manual mode keeps screen-relative rows; entering it or a new map clears
    // them. The new grid is still matched against the previous one, so that
    // the columns left of the picture are filled again from the move.
    if (base_changed || entering_manual) {
      memset(p.known, 0, kCells / 8);
      memset(p.fresh, 0, kCells / 8);
      memset(p.age, 0, kCells);
    }
    if (p.has_prev) {
      int step = manual_step(p, grid, columns, rows);
      if (step) move_remembered_rows(p, step, grid, columns, rows);
    }
    memcpy(p.prev_grid, grid, sizeof grid);
    p.prev_w = columns;
    p.prev_h = rows;
    p.prev_column = p.world_x >> p.tile_shift;
    p.prev_screen_y = p.screen_y;
    p.prev_world_y = p.world_y;
    p.has_prev = 1;
  }
  refresh_any();
}
