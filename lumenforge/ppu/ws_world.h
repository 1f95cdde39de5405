// Widescreen world tile memory: for BG1 (plane 0) and BG2 (plane 1) the
// tilemap entries the game wrote, in world coordinates (4,096 x 1,024 tiles),
// so that the span renderer can draw columns left of 0 and right of 255 that
// the game never put on screen. Requests for off-screen tiles are answered
// from a fetch callback, a world callback, the memory, a repeating pattern of
// the visible row or a fixed entry, else the renderer's own entry.
//
// Nothing is allocated until ws_world_alloc; until then every query answers
// the renderer's fallback and VRAM writes are not mirrored.
#pragma once
#include <cstdint>

struct Ppu;

// World callback: (object, world tile column, world tile row, out entry) ->
// 0 nothing, 1 store and use, 2 use, 3 use also inside the picture.
typedef int (*WsWorldCallback)(void* object, int column, int row, uint16_t* entry);
// Fetch callback: (user, VRAM word address, fallback entry, tile shift) -> entry.
typedef uint16_t (*WsFetchCallback)(void* user, uint16_t address, uint16_t fallback, int tile_shift);

constexpr int WS_WORLD_COLUMNS = 4096;
constexpr int WS_WORLD_ROWS = 1024;

enum WsWorldStat : int {
  WS_STAT_HIT_LEFT,
  WS_STAT_MISS_LEFT,
  WS_STAT_HIT_RIGHT,
  WS_STAT_MISS_RIGHT,
  WS_STAT_LEARNED,
  WS_STAT_FRESH_OVERWRITTEN,
  WS_STAT_PATTERN_LEFT,
  WS_STAT_PATTERN_RIGHT,
  WS_STAT_FIXED_LEFT,
  WS_STAT_FIXED_RIGHT,
  WS_STAT_FALLBACK_LEFT,
  WS_STAT_FALLBACK_RIGHT,
  WS_STAT_COUNT
};

// A tilemap entry counts as content unless it is 0 apart from bit 9, or 0x0DAE.
bool ws_entry_is_content(uint16_t entry);

void ws_world_alloc(int plane, int world_x, int world_y);
void ws_world_clear(void);
void ws_world_disable(int plane);
void ws_world_request(int plane);
void ws_world_set_callback(int plane, WsWorldCallback fn, void* object, int flags);
void ws_world_set_fetch_callback(int plane, const Ppu* ppu, WsFetchCallback fn, void* user);
void ws_world_set_screen_origin(int plane, int screen_x, int screen_y);
void ws_world_set_fallback_entry(int plane, int entry);
void ws_world_set_manual(int plane, bool on);
void ws_world_set_min_columns(int plane, int columns);
void ws_world_set_look_behind(int plane, int columns);
void ws_world_set_look_ahead(int plane, int columns);
void ws_world_set_age_limit(int plane, int frames);
void ws_world_set_deck_only(int plane, bool on);

// Cells (column 0..4,095, row 0..1,023; others are ignored).
void ws_world_store(int plane, int column, int row, uint16_t entry);
void ws_world_store_fresh(int plane, int column, int row, uint16_t entry);
bool ws_world_read(int plane, int column, int row, uint16_t* entry);
bool ws_world_is_fresh(int plane, int column, int row);
void ws_world_forget(int plane, int column, int row);
void ws_world_learn(int plane, int column, int row, uint16_t entry);
int ws_world_lookup(int plane, int column, int row, uint16_t* entry);  // 0 unknown, 1 known, 2 known and fresh
void ws_world_store_aged(int plane, int column, int row, uint16_t entry);
void ws_world_store_manual(int plane, int column, int row, uint16_t entry);
uint16_t ws_world_store_manual_if_new(int plane, int column, int row, uint16_t entry);
// A whole cell: its entry (0 while unknown), known and fresh bits and age byte.
struct WsWorldCell {
  uint16_t entry;
  uint8_t known, fresh, age;
};
// Fills *out (zeroed for an ignored cell); true when the cell is known.
bool ws_world_lookup_cell(int plane, int column, int row, WsWorldCell* out);
// Clears the whole cell: entry, known and fresh bits and its age byte, so that
// an aged store is no longer held back there.
void ws_world_forget_cell(int plane, int column, int row);
void ws_world_stats(int plane, uint64_t out[WS_STAT_COUNT]);

// Called by every VRAM data write of the Ppu.
void ws_world_note_vram_write(uint16_t address, uint16_t word);
bool ws_world_enabled(int plane);
// Whether any plane is enabled (one load: the renderer's check per line).
bool ws_world_any_enabled(void);
// The entry of the tile at picture column x of a line whose vertical pixel
// position (scroll + line) is v; `address` and `fallback` are the renderer's
// own entry for it.
uint16_t ws_world_fetch(int plane, int x, int line, int v, uint16_t address, uint16_t fallback);

int ws_world_x(int plane);
int ws_world_y(int plane);
int ws_world_origin_y(int plane);
int ws_world_screen_x(int plane);
int ws_world_screen_y(int plane);

// Once per frame: moves requests into the enabled flags, reads the plane's
// map layout from the Ppu and samples the visible tilemap into the memory.
void ws_ylog_estimate(const Ppu* ppu);
// The manual estimator's reveal from the content counts per row of the last
// grid and the new one: 1 when rows came into view at the top (the weighted
// row centre of the content between the first and last two rows moved down
// and the first two rows gained content), 255 at the bottom (moved up, the
// last two rows gained), else 0.
uint8_t ws_reveal_step(const int prev_counts[32], int prev_rows, const int new_counts[32], int rows);
