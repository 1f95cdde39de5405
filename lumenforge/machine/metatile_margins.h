// Widescreen background margins from metatile scenes: for games whose BG1/BG2
// maps are built from metatiles described by a scene record, the margins show
// the map content beyond the visible picture. Once per frame the update reads
// the game's metatile map, definitions and tile tables, checks that the scene
// matches what VRAM shows, and sets up the world tile memory planes with a
// world callback that answers from the metatile data.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;
struct Snes;

struct MetatileLayer {
  uint16_t map_offset;         // metatile map, one byte per metatile, in the scene data
  uint16_t definition_offset;  // 4^(c-d) sub-block words per metatile
  uint16_t table_pointer;      // 3-byte pointer (address, bank) to the tile table; address bit 15 = present
  uint16_t scroll_x;           // 16-bit words in the scene data
  uint16_t scroll_y;
  uint8_t expected_sc;         // the BGnSC value of the scene
  uint16_t map_base;           // the layer's VRAM map (word address)
};

struct MetatileEqualRule {
  uint8_t a, b;
  uint16_t xor_value;  // entry[a] ^ xor_value == entry[b]
};
struct MetatileDifferRule {
  uint8_t a, b;
  uint16_t mask;  // (entry[a] ^ entry[b]) & mask != 0
};
struct MetatilePattern {
  uint8_t width, height;  // in tiles, width x height <= 64
  const MetatileEqualRule* equal;
  uint32_t equal_count;
  const MetatileDifferRule* differ;
  uint32_t differ_count;
};

struct MetatileScene {
  MetatileLayer layer[2];  // BG1, then BG2
  uint8_t map_width_shift, map_height_shift;  // w, h: metatiles, 0..5
  uint8_t metatile_shift, subblock_shift;     // c: 0..6 in 8-pixel tiles; d: 0..2, d <= c
  uint8_t allowed_modes;                      // bit n allows BG mode n
  const MetatilePattern* pattern;             // optional
};

// The per-frame update. `data` is the game's RAM image of `size` bytes that
// the scene's offsets point into (reads beyond it give 0); flags bit 0 must be
// set for the margins to be used.
void metatile_bg_update(Snes* machine, Ppu* ppu, const uint8_t* data, size_t size, const MetatileScene* scene,
                        uint32_t flags, uint32_t column_limit, bool layer2_direct);
uint16_t scene_word(uint32_t offset);
uint16_t metatile_tile_at(int layer, int x, int y);
uint16_t metatile_tile_cached(int layer, int column, int row);
bool metatile_pattern_at(int x, int y);
// The world callback given to the world tile memory; `descriptor` is the layer.
int metatile_cell_callback(void* descriptor, int column, int row, uint16_t* entry);
