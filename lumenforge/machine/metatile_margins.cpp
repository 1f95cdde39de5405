// Metatile margins: tile lookup through the scene's metatile map, definitions
// and tile tables, the pattern test, the world callback and the per-frame
// verification and set-up of the world tile memory.
#include "lumenforge/machine/metatile_margins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ws_world.h"

namespace {

// Rebuilds BG1 and BG2 map entries from a game's own metatile data, so that the margins can show
// tiles VRAM does not hold. metatile_bg_update stores its arguments in the shared State, empties
// both caches and compares rebuilt tiles with VRAM before it hands a layer to the world tile
// memory. metatile_cell_callback then answers by column and row from that same state, with an
// extra pattern test for BG1. The state holds pointers, not copies, so scene, data and machine
// must outlive the callbacks.
struct Cache {
  // Each slot holds one key, and a colliding key overwrites it. Storing key + 1 lets 0 mean empty,
  // because key 0 is itself valid: layer 0, column 0, row 0.
  uint32_t key_plus_one[4096];
  uint16_t value[4096];
};

struct State {
  const MetatileScene* scene = nullptr;
  Snes* machine = nullptr;
  Ppu* ppu = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool layer2_direct = false;
  // In pixels; 0 means no limit, otherwise a multiple of 8 that is at least 256.
  uint32_t column_limit = 0;
  // Whether the last update with a valid scene accepted a layer. It lets the world memory be
  // cleared once, on the change to none, instead of every frame.
  bool active = false;
  uint32_t updates = 0;
  Cache tiles, patterns;
};
// The update's scene, caches and machine, which the world callback (handed
// only a layer) answers from: one per process, for the machine the host shows.
State s;

// The -1 marks the switch as not read yet, so the environment is consulted once and later changes
// to it have no effect.
int switch_on() {
  static int on = -1;
  if (on < 0) on = env_default_on("LUMENFORGE_WS_BG_MARGINS") ? 1 : 0;
  return on;
}

bool debug_on() {
  static int on = -1;
  if (on < 0) on = env_default_off("LUMENFORGE_WS_BG_MARGINS_DEBUG") ? 1 : 0;
  return on == 1;
}

// Out-of-range offsets and a null data pointer read as 0, so the lookups can follow offsets taken
// from game data without bounds checks of their own.
uint8_t data_byte(uint32_t offset) { return s.data && offset < s.size ? s.data[offset] : 0; }

// Clearing the keys is enough, since a value is read only after its key has matched.
void clear_caches() {
  memset(s.tiles.key_plus_one, 0, sizeof s.tiles.key_plus_one);
  memset(s.patterns.key_plus_one, 0, sizeof s.patterns.key_plus_one);
}

// The product wraps at 32 bits and its top 12 bits remain, which gives 0..4095, the size of the
// cache arrays. Key 1 lands in slot 0x9E3.
uint32_t slot(uint32_t key) { return (key * 0x9E3779B1u) >> 20; }

const MetatileLayer* layer_of(void* descriptor) { return static_cast<const MetatileLayer*>(descriptor); }

// Any descriptor other than the scene's second layer counts as layer 0.
int layer_index(const MetatileLayer* l) { return s.scene && l == &s.scene->layer[1] ? 1 : 0; }

// A pattern whose window has more than 64 cells, or a rule naming a cell
// outside it (any rule of a window without cells), cannot be tested: its
// record is malformed.
bool pattern_valid(const MetatilePattern& pt) {
  const int cells = pt.width * pt.height;
  // 64 is the size of the win array that metatile_pattern_at fills with one entry per cell.
  if (cells > 64) return false;
  for (uint32_t k = 0; k < pt.equal_count; k++)
    if (!pt.equal || pt.equal[k].a >= cells || pt.equal[k].b >= cells) return false;
  for (uint32_t k = 0; k < pt.differ_count; k++)
    if (!pt.differ || pt.differ[k].a >= cells || pt.differ[k].b >= cells) return false;
  return true;
}

// Limiting w + c and h + c to 10 keeps the map within 1024 tiles each way, which is what the
// 10-bit column and row fields of the tile cache key can hold. d <= c keeps the shift c - d from
// going negative.
bool scene_valid(const MetatileScene* sc) {
  int w = sc->map_width_shift, h = sc->map_height_shift, c = sc->metatile_shift, d = sc->subblock_shift;
  if (sc->pattern && !pattern_valid(*sc->pattern)) return false;
  return w <= 5 && h <= 5 && c <= 6 && d <= 2 && d <= c && w + c <= 10 && h + c <= 10;
}

// Reads the map as two 32x32 screens side by side: bit 8 of px selects the second, 1024 words on,
// and py wraps at 256. For px 264 and py 16 the entry is 2 * 32 + 1 + 1024 = 1089 words past
// map_base.
uint16_t vram_map_entry(const Ppu* p, const MetatileLayer& l, int px, int py) {
  unsigned a = l.map_base + unsigned(((py >> 3) & 31) * 32 + ((px >> 3) & 31) + 1024 * ((px >> 8) & 1));
  return p->vram[a & 0x7FFF];
}

}  // namespace

uint16_t scene_word(uint32_t offset) { return uint16_t(data_byte(offset) | data_byte(offset + 1) << 8); }

// Follows three tables: the map gives a metatile number, its definition a sub-block number, and
// the tile table in the cartridge the map entry. Pixel coordinates wrap at the map's size. With c
// = 2 and d = 1, x = 40 and y = 8 select map column 1, sub-block 0 and tile 3 of its 2x2 tiles.
uint16_t metatile_tile_at(int layer, int x, int y) {
  if (!s.scene || layer < 0 || layer > 1) return 0;
  const MetatileScene& sc = *s.scene;
  const MetatileLayer& l = sc.layer[layer];
  int w = sc.map_width_shift, h = sc.map_height_shift, c = sc.metatile_shift, d = sc.subblock_shift;
  int cd = c - d;
  uint32_t m = data_byte(l.map_offset + uint32_t((((y >> (c + 3)) & ((1 << h) - 1)) << w) |
                                                 ((x >> (c + 3)) & ((1 << w) - 1))));
  // A metatile's definition takes 2 * 4^(c-d) bytes, so with c - d = 1 metatile 3 starts 24 bytes
  // in.
  uint32_t sub = scene_word(l.definition_offset +
                            2u * uint32_t((((y >> (d + 3)) & ((1 << cd) - 1)) << cd) | ((x >> (d + 3)) & ((1 << cd) - 1))) +
                            (m << (2 * cd + 1)));
  uint16_t table = scene_word(l.table_pointer);
  uint8_t bank = data_byte(l.table_pointer + 2u);
  // Cut to 16 bits, so a long table wraps inside its bank instead of running into the next one.
  uint16_t addr = uint16_t(table + 2u * uint32_t((((y >> 3) & ((1 << d) - 1)) << d) | ((x >> 3) & ((1 << d) - 1))) +
                           (sub << (2 * d + 1)));
  if (!s.machine || !s.machine->cart) return 0;
  return uint16_t(cart_read(s.machine->cart, bank, addr) | cart_read(s.machine->cart, bank, uint16_t(addr + 1)) << 8);
}

// Takes tile positions, not pixels. The key packs column, row and layer from bits 0, 10 and 20, so
// it is unique for columns and rows 0..1023. Entries hold for one update, which starts by clearing
// them.
uint16_t metatile_tile_cached(int layer, int column, int row) {
  uint32_t key = uint32_t(column) | uint32_t(row) << 10 | uint32_t(layer) << 20;
  uint32_t i = slot(key);
  if (s.tiles.key_plus_one[i] == key + 1) return s.tiles.value[i];
  uint16_t v = metatile_tile_at(layer, column * 8, row * 8);
  s.tiles.key_plus_one[i] = key + 1;
  s.tiles.value[i] = v;
  return v;
}

// True when the sub-block holding x, y is the left edge of a matching window that starts at this
// sub-block row or at one above it within the pattern's height. The answer is cached per
// sub-block, so all its tiles share it.
bool metatile_pattern_at(int x, int y) {
  if (!s.scene || !s.scene->pattern) return false;
  const MetatileScene& sc = *s.scene;
  const MetatilePattern& pt = *sc.pattern;
  int c = sc.metatile_shift, w = sc.map_width_shift, h = sc.map_height_shift, d = sc.subblock_shift;
  // Positions outside the map answer false, which covers the callback's question about the left
  // neighbour of column 0.
  if (!pattern_valid(pt) || x < 0 || y < 0 || x >= (8 << (c + w)) || y >= (8 << (c + h))) return false;
  int bx = x / (8 << d), by = y / (8 << d);
  uint32_t key = uint32_t(bx) | uint32_t(by) << 12;
  uint32_t ci = slot(key);
  if (s.patterns.key_plus_one[ci] == key + 1) return s.patterns.value[ci] != 0;
  auto entry_at = [&](int tc, int tr) { return metatile_tile_cached(0, tc, tr); };
  bool result = false;
  bool quick = true;
  // The first equal rule must hold for a window starting at this very row. If it fails, the starts
  // further up are rejected too, without filling a window.
  if (pt.equal_count) {
    const MetatileEqualRule& r = pt.equal[0];
    int r0 = by << d;
    uint16_t a = entry_at((bx << d) + r.a % pt.width, r0 + r.a / pt.width);
    uint16_t b = entry_at((bx << d) + r.b % pt.width, r0 + r.b / pt.width);
    quick = uint16_t(a ^ r.xor_value) == b;
  }
  int rows_in_map = (8 << (c + h)) >> 3;
  // The height rounded up to whole sub-blocks: 5 tiles with d = 1 give 3 starting rows to try.
  int steps = (pt.height + (1 << d) - 1) >> d;
  for (int i = 0; quick && !result && i < steps; i++) {
    int top = (by - i) << d;
    // A window must lie wholly inside the map's rows, so starts that stick out above or below are
    // passed over.
    if (top < 0 || top + pt.height > rows_in_map) continue;
    uint16_t win[64];
    for (int k = 0; k < pt.width * pt.height; k++) win[k] = entry_at((bx << d) + k % pt.width, top + k / pt.width);
    bool ok = true;
    for (uint32_t k = 0; ok && k < pt.equal_count; k++)
      ok = uint16_t(win[pt.equal[k].a] ^ pt.equal[k].xor_value) == win[pt.equal[k].b];
    for (uint32_t k = 0; ok && k < pt.differ_count; k++)
      ok = ((win[pt.differ[k].a] ^ win[pt.differ[k].b]) & pt.differ[k].mask) != 0;
    result = ok;
  }
  s.patterns.key_plus_one[ci] = key + 1;
  s.patterns.value[ci] = result ? 1 : 0;
  return result;
}

// Returns 0 for no answer, 1 for the cell's own entry, 2 for an entry taken from a shifted column,
// and 3 for an entry given without the pattern test, from a direct layer 2 or past the column
// limit.
int metatile_cell_callback(void* descriptor, int column, int row, uint16_t* entry) {
  if (!s.scene || !entry) return 0;
  const MetatileScene& sc = *s.scene;
  int layer = layer_index(layer_of(descriptor));
  int c = sc.metatile_shift;
  if (row >= (1 << (c + sc.map_height_shift)) || column >= (1 << (c + sc.map_width_shift))) return 0;
  if (layer == 1 && s.layer2_direct) {
    *entry = metatile_tile_cached(1, column, row);
    return 3;
  }
  if (layer == 0 && s.column_limit) {
    // Columns past the limit repeat the 32 tiles before it. With a limit of 512 pixels lim is 64,
    // and column 70 reads 64 + 6 - 32 = 38.
    int lim = int(s.column_limit / 8);
    if (column >= lim) {
      *entry = metatile_tile_cached(0, lim + (column - lim) % 32 - 32, row);
      return 3;
    }
  }
  // In a run of matching sub-blocks to one side of the picture's centre, the sub-block nearest the
  // centre keeps its own tile and the others show the tile one sub-block farther out. With d = 1
  // and the centre at 128, column 20 with matches on both sides reads column 22.
  if (layer == 0 && metatile_pattern_at(8 * column, 8 * row)) {
    int sub = 8 << sc.subblock_shift, step = 1 << sc.subblock_shift;
    int centre = scene_word(sc.layer[0].scroll_x) + 128;
    int px = 8 * column;
    int start = px - px % sub;
    bool right = metatile_pattern_at(px + sub, 8 * row);
    bool left = metatile_pattern_at(px - sub, 8 * row);
    int moved = column;
    if (right) {
      if (start + sub > centre) {
        if (!left) {
          *entry = metatile_tile_cached(0, column, row);
          return 1;
        }
        moved = column + step;
      } else {
        moved = column - step;
      }
    } else if (left) {
      if (start <= centre) {
        *entry = metatile_tile_cached(0, column, row);
        return 1;
      }
      moved = column + step;
    }
    if (moved != column) {
      // A shift off either edge of the map has no tile to give.
      if (moved < 0 || moved >= (1 << (c + sc.map_width_shift))) return 0;
      *entry = metatile_tile_cached(0, moved, row);
      return 2;
    }
  }
  *entry = metatile_tile_cached(layer, column, row);
  return 1;
}

void metatile_bg_update(Snes* machine, Ppu* ppu, const uint8_t* data, size_t size, const MetatileScene* scene,
                        uint32_t flags, uint32_t column_limit, bool layer2_direct) {
  if (!scene || !scene_valid(scene)) return;
  // The state is filled before the checks because scene_word and metatile_tile_at read from it. An
  // invalid scene has returned by now, leaving the previous state in place.
  s.scene = scene;
  s.machine = machine;
  s.ppu = ppu;
  s.data = data;
  s.size = size;
  s.layer2_direct = layer2_direct;
  // The callback steps back 32 tiles from the limit, so anything below 256 pixels would lead to
  // negative columns.
  s.column_limit = column_limit % 8 == 0 && column_limit >= 256 ? column_limit : 0;
  // Mask 0x37 keeps the BGMODE bits for 16x16 tiles on BG1 and BG2, and either one rejects the
  // frame, as the lookups work in 8-pixel tiles.
  bool wanted = switch_on() && data && machine && ppu && (flags & 1) && (ppu->r.bgmode & 0x37) <= 7 &&
                ((scene->allowed_modes >> (ppu->r.bgmode & 7)) & 1) && ppu->r.bgsc[0] == scene->layer[0].expected_sc;
  clear_caches();
  bool accepted_any = false;
  // BG2's map register gates both layers: a mismatch here rejects BG1 as well.
  if (wanted && ppu->r.bgsc[1] == scene->layer[1].expected_sc) {
    for (int k = 0; k < 2; k++) {
      const MetatileLayer& l = scene->layer[k];
      int E = scene_word(l.scroll_x), F = scene_word(l.scroll_y);
      // The register holds only part of a wide map position, so the difference is folded into
      // -256..255 and added to the scene's value. E = 1000 with hscroll 500 gives dx = 12 and wx =
      // 1012. The vertical difference is folded to -128..127 in the same way.
      int dx = (((ppu->r.hscroll[k] - E) % 512) + 512) % 512;
      if (dx >= 256) dx -= 512;
      int wx = E + dx;
      int wy = F + int8_t(uint8_t(ppu->r.vscroll[k] - F));
      if (wx < 0 || wy < 0) continue;
      if (!(scene_word(l.table_pointer) & 0x8000)) continue;
      int mismatches = 0;
      uint16_t probes[12];
      // The probes run from x 10 to 230 while y goes twice through 12 to 192, all inside the
      // picture. One mismatch is tolerated.
      for (int j = 0; j < 12; j++) {
        int px = wx + 10 + 20 * j, py = wy + 12 + 36 * (j % 6);
        probes[j] = metatile_tile_at(k, px, py);
        if (probes[j] != vram_map_entry(ppu, l, px, py)) mismatches++;
      }
      if (mismatches > 1) continue;
      bool accept = true;
      if (k == 1 && !layer2_direct) {
        int most = 0;
        uint16_t common = probes[0];
        for (int a = 0; a < 12; a++) {
          int n = 0;
          for (int b = 0; b < 12; b++) n += probes[b] == probes[a];
          if (n > most) most = n, common = probes[a];
        }
        // When 10 or more probes share one entry, their agreement says little about the scene. The
        // layer then needs six matches among entries other than the common one, and is given up at
        // the second mismatch.
        if (most > 9) {
          int agree = 0, disagree = 0;
          accept = false;
          for (int j = 0; j < 28 && !accept && disagree <= 1; j++)
            for (int i = 0; i < 32; i++) {
              int px = wx + 4 + 8 * i, py = wy + 4 + 8 * j;
              uint16_t e = metatile_tile_at(k, px, py);
              if (e == common) continue;
              if (e == vram_map_entry(ppu, l, px, py))
                agree++;
              else
                disagree++;
              if (agree > 5) {
                accept = true;
                break;
              }
              if (disagree > 1) break;
            }
        }
      }
      if (!accept) continue;
      ws_world_alloc(k, wx, wy);
      ws_world_set_screen_origin(k, ppu->r.hscroll[k], ppu->r.vscroll[k]);
      // The descriptor is the layer's address inside the scene, which layer_index later compares
      // with the stored scene's second layer.
      ws_world_set_callback(k, metatile_cell_callback, const_cast<MetatileLayer*>(&l), k == 0 ? 1 : 0);
      ws_world_set_fallback_entry(k, -1);
      ws_world_set_age_limit(k, 60);
      accepted_any = true;
    }
  }
  // A skipped layer is left as it stands while the other is accepted; only a
  // frame that accepts neither clears the memory (a malformed record has
  // returned before any of this).
  if (!accepted_any && s.active) ws_world_clear();
  s.active = accepted_any;
  if (ppu) ws_ylog_estimate(ppu);
  if (debug_on() && ++s.updates % 120 == 0)
    fprintf(stderr, "[metatile-bg] scene=%u layers=%u/%u\n", unsigned(wanted && ppu->r.bgsc[1] == scene->layer[1].expected_sc),
            unsigned(ws_world_enabled(0)), unsigned(ws_world_enabled(1)));
}
