// The picture processing unit: one `Ppu` record holding the registers
// $2100-$2133 as written, the data-port latches, VRAM/CGRAM/OAM, the per-line
// working buffers of the renderers and the host's picture settings.
//
// The machine routes B-bus $2100-$213F here (ppu_write / ppu_read), steps one
// line at a time as the beam passes (ppu_run_line_state_only), latches the
// overscan/interlace bits and flips the beam picture history at V-blank, and
// saves the "PPU0" chunk through its state stream.
//
// Picture pixels are 32-bit 0x00RRGGBB words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct StateStream;
struct Ppu;

// ---- Line buffers ---------------------------------------------------------
// Every line buffer covers the columns -544..799; entry index = column + 544.
constexpr int PPU_LINE_COLUMNS = 1344;
constexpr int PPU_LINE_ORIGIN = 544;
constexpr int PPU_MAX_EXTRA_COLUMNS = 272;

// Screen/sprite line entries: bits 0-7 CGRAM index, bits 8-11 layer code,
// bits 12-15 priority rank (larger wins). Layer codes: 0 BG1, 1 BG2 (and BG4
// in mode 0), 2 BG3, 4 sprite palette 4-7, 5 backdrop, 6 sprite palette 0-3.
constexpr uint16_t PPU_BACKDROP_ENTRY = 0x0500;

// ---- Register image (64 bytes; stored byte for byte in "PPU0" and "PJR2") ----
struct PpuRegs {
  uint8_t inidisp;       // 0  $2100
  uint8_t obsel;         // 1  $2101
  uint8_t oamaddl;       // 2  $2102
  uint8_t oamaddh;       // 3  $2103
  uint8_t bgmode;        // 4  $2105
  uint8_t mosaic;        // 5  $2106
  uint8_t bgsc[4];       // 6  $2107-$210A
  uint16_t bg_tile_adr;  // 10 $210B low byte, $210C high byte
  uint8_t m7sel;         // 12 $211A
  uint8_t setini;        // 13 $2133
  uint16_t hscroll[4];   // 14 10-bit
  uint16_t vscroll[4];   // 22 10-bit
  // 30: M7A, M7B, M7C, M7D (16-bit), M7X, M7Y, M7HOFS, M7VOFS (13-bit)
  int16_t m7matrix[8];
  uint16_t fixed_color;  // 46 BGR 5:5:5
  uint32_t windowsel;    // 48 W12SEL | W34SEL << 8 | WOBJSEL << 16
  uint8_t window[4];     // 52 WH0-WH3
  uint16_t wbgobjlog;    // 56 WBGLOG | WOBJLOG << 8
  uint8_t tm;            // 58
  uint8_t ts;            // 59
  uint8_t tmw;           // 60
  uint8_t tsw;           // 61
  uint8_t cgadsub;       // 62
  uint8_t cgwsel;        // 63
};
static_assert(sizeof(PpuRegs) == 64, "register image is 64 bytes");
static_assert(offsetof(PpuRegs, m7matrix) == 30 && offsetof(PpuRegs, windowsel) == 48 &&
                  offsetof(PpuRegs, cgwsel) == 63,
              "register image layout");

enum : int { M7A = 0, M7B, M7C, M7D, M7X, M7Y, M7HOFS, M7VOFS };

// ---- Register snapshot (956 bytes, embedded in machine snapshots) ----------
struct PpuRegisterSnapshot {
  uint16_t vram_addr;          // 0
  uint16_t vram_prefetch;      // 2
  uint8_t vram_inc_high;       // 4
  uint8_t vram_remap;          // 5
  uint8_t vram_step;           // 6
  uint8_t cgram_addr;          // 7
  uint8_t cgram_second;        // 8
  uint8_t cgram_latch;         // 9
  uint8_t scroll_prev;         // 10
  uint8_t scroll_hlow;         // 11
  uint8_t m7_latch;            // 12
  uint8_t mosaic_start_line;   // 13
  uint8_t zero0[2];            // 14
  int32_t m7_start_x;          // 16
  int32_t m7_start_y;          // 20
  uint16_t hcounter;           // 24
  uint16_t vcounter;           // 26
  uint8_t hcounter_second;     // 28
  uint8_t vcounter_second;     // 29
  uint8_t counters_latched;    // 30
  uint8_t time_over;           // 31
  uint8_t range_over;          // 32
  uint8_t field_parity;        // 33
  uint8_t overscan_latch;      // 34
  uint8_t interlace_latch;     // 35
  uint8_t oam_addr;            // 36
  uint8_t oam_high;            // 37
  uint8_t oam_second;          // 38
  uint8_t oam_latch;           // 39
  int16_t tracker_line;        // 40
  int16_t tracker_x[128];      // 42
  uint8_t zero1[2];            // 298
  uint32_t tracker_key[128];   // 300
  uint8_t tracker_known[16];   // 812
  uint8_t tracker_hold[128];   // 828
};
static_assert(sizeof(PpuRegisterSnapshot) == 956, "register snapshot is 956 bytes");
static_assert(offsetof(PpuRegisterSnapshot, tracker_key) == 300, "snapshot layout");

// ---- Injected sprites (a host feature; nothing in this system sets them) ----
struct PpuInjectedSprite {
  int32_t column;
  int32_t first_line;
  uint16_t width;
  uint16_t height;
  uint16_t stride;        // in pixels
  uint8_t priority;       // 0..3
  uint8_t math;
  int8_t order;           // negative: ignored
  uint32_t depth;         // 0: ignored
  const uint16_t* pixels; // bit 15 set = opaque, bits 0-14 BGR
};

struct PpuPlaneClip {
  int16_t left, right, top, bottom;
  uint8_t flags;
  uint8_t first_sprite;
  uint8_t sprite_count;
};

typedef void (*PpuFetchHook)(Ppu* ppu, int line, int screen, void* user);
typedef void (*PpuLineHook)(Ppu* ppu, int line, bool render, bool notify);
typedef void (*PpuVramWriteHook)(uint16_t byte_address, uint8_t value);
// Fills the H (dot) and V counter latches for $2137.
typedef void (*PpuHvLatchHook)(uint16_t* dot, uint16_t* line);
// Reports the beam's H position (master clocks) and line for an access to the
// given address; false when it cannot.
typedef bool (*PpuBeamPositionHook)(uint16_t address, int64_t* h, int* v);
// The last guest program counter the machine recorded (24-bit), for logs.
typedef uint32_t (*PpuGuestPcHook)();

// ---- Widescreen and enhancement settings (zero unless the host sets them) ----
struct PpuWsSource {
  uint8_t top, bottom;
  int16_t start, end;
};
struct PpuWsShapeSegment {
  int16_t src_start, src_end, out_start, out_end;
};
struct PpuWsShape {
  uint8_t top, bottom, count;
  PpuWsShapeSegment seg[8];
};
struct PpuMarginRect {
  uint8_t top, bottom, x0, x1;
};

struct PpuWidescreen {
  uint16_t bg_left, bg_right;        // BG extra columns, 0..272
  uint16_t configured;               // configured extra columns per side
  uint8_t layout_shift;              // kept by the column setter
  uint8_t layout_mode;
  uint16_t obj_left, obj_right;      // sprite extra columns
  // HUD anchoring
  uint8_t anchor;                    // bit 7: anchored sprites use sprite columns; bits 0-6 band height
  uint8_t anchor_x0, anchor_x1;
  uint8_t group_a_first, group_a_count;
  uint8_t sprite_band;
  uint8_t group_b_first, group_b_count;
  uint8_t bg3_first_line;
  uint8_t layer_select;
  // Layer exclusion and no-extension ranges
  uint8_t exclusion[3];
  uint8_t no_ext_top[3][4], no_ext_bottom[3][4];
  PpuMarginRect margin[2][4];
  uint8_t trim_left[4], trim_right[4];
  // Sources and shapes
  PpuWsSource source[2][5];
  uint8_t source_mask[2];
  int16_t source_period[2][5];
  uint8_t source_layer[2][5];        // source layer + 1, 0 = the layer itself
  PpuWsShape shape[6][4];
  uint8_t fetch_clip_left[4], fetch_clip_right[4];
  uint8_t window_shift_mask, window_shift_mode;
  uint8_t centred;
  // Sprite margin rules
  uint8_t hold_enabled;
  uint8_t left_margin_flag;
  uint8_t left_margin_bits[16];
  uint8_t right_margin_flag;
  uint8_t right_margin_bits[16];
  uint8_t x_override_flag;
  int16_t x_override[128];
  uint8_t x_override_valid[16];
};

// ---- The record -------------------------------------------------------------
struct Ppu {
  PpuRegs r;

  // Port latches and counters
  uint16_t vram_addr;
  uint8_t vram_inc_high;
  uint8_t vram_remap;
  uint8_t vram_step;
  uint16_t vram_prefetch;
  uint8_t cgram_addr;
  uint8_t cgram_second;
  uint8_t cgram_latch;
  uint8_t oam_addr;        // word index 0..255
  uint8_t oam_high;        // address is in the 32-byte high table
  uint8_t oam_second;
  uint8_t oam_latch;
  uint8_t time_over;
  uint8_t range_over;
  uint8_t scroll_prev;
  uint8_t scroll_hlow;
  uint8_t mosaic_start_line;
  uint8_t m7_latch;
  int32_t m7_start_x;
  int32_t m7_start_y;
  uint8_t field_parity;
  uint8_t overscan_latch;
  uint8_t interlace_latch;
  uint16_t hcounter;
  uint16_t vcounter;
  uint8_t hcounter_second;
  uint8_t vcounter_second;
  uint8_t counters_latched;

  PpuWidescreen ws;

  // BG capture (mode 1, lines 1..224)
  uint8_t capture_layer;  // 0 off, 1 BG1, 2 BG2
  uint8_t capture_pixels[224][256];
  uint8_t capture_palettes[224][256];

  // Sprite motion tracker
  int16_t tracker_line;
  int16_t tracker_x[128];
  uint32_t tracker_key[128];
  uint8_t tracker_known[16];
  uint8_t tracker_hold[128];
  uint8_t mosaic_cache;      // size + 1 of the mosaic table
  uint8_t brightness_cache;  // brightness of the colour table
  uint8_t line_has_sprites;

  uint32_t render_flags;  // bit 3: no sprite limits

  // Line buffers
  uint16_t main_line[PPU_LINE_COLUMNS];
  uint16_t sub_line[PPU_LINE_COLUMNS];
  uint16_t obj_line[PPU_LINE_COLUMNS];
  const PpuInjectedSprite* injected;
  uint32_t injected_count;
  uint16_t injected_color[PPU_LINE_COLUMNS];
  uint64_t injected_depth[PPU_LINE_COLUMNS];
  uint16_t layer_line[5][PPU_LINE_COLUMNS];
  PpuPlaneClip plane_clip[5];

  // Host settings
  uint32_t frame_pitch;  // bytes
  uint32_t* frame;
  void* hd_capture_frame;
  void* hd_capture;
  uint32_t* hires;
  uint32_t hires_pitch;
  uint8_t hires_marks[240];  // line 240 uses index 0
  uint8_t hires_any;
  const uint16_t* vram_override;  // 32,768 words
  uint32_t plane_pitch[5];
  uint32_t* plane[5];

  // Colour table (127 entries) and mosaic table (256 entries), adjacent.
  uint8_t color_table[127];
  uint8_t mosaic_table[256];
  // CGRAM as 0x00RRGGBB words of 5-bit components and as brightness-expanded
  // output pixels; rebuilt when the brightness changes or CGRAM is replaced.
  uint8_t colour_cache_valid;
  uint16_t colour_cache_source[256];  // the CGRAM words the cache was made from
  uint32_t colour_spread[256];
  uint32_t colour_rgb[256];

  PpuFetchHook fetch_hook;
  void* fetch_user;
  uint32_t vram_generation;
  uint32_t oam_generation;
  // VRAM's content mark (not saved): equal marks, the same words. It moves
  // (to a mark never given before, from vram_content_last) only when VRAM may
  // hold other words than at the last look. vram_content_seen is the
  // vram_generation the mark stands in step with: a port write that leaves its
  // byte as it was keeps the two in step, and any other move of
  // vram_generation (a byte changed, a loaded state, a caller's own count)
  // leaves them apart, so that the next look (ppu_vram_content) moves the mark.
  uint32_t vram_content;
  uint32_t vram_content_seen;
  uint32_t vram_content_last;

  // Which sprites cover each of the 256 sprite rows (bit i of the 128: sprite
  // i), made from the OAM, sprite sizes and OBJ interlace it is stamped with;
  // the line driver rebuilds it when those differ from the live ones.
  struct SpriteRowIndex {
    uint8_t valid;
    uint8_t obsel_size;
    uint8_t interlace;
    uint16_t lines;  // lines evaluated since it was built
    uint8_t oam[544];
    uint64_t rows[256][2];
  } sprite_rows;

  // Memories: CGRAM, OAM (512-byte low table + 32-byte high table), VRAM.
  uint16_t cgram[256];
  uint8_t oam[544];
  uint16_t vram[32768];
};

constexpr size_t PPU_MEMORY_BLOCK_BYTES = 512 + 544 + 65536;  // 66,592
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512 &&
                  offsetof(Ppu, vram) == offsetof(Ppu, oam) + 544,
              "CGRAM, OAM and VRAM are one block");

// VRAM's content mark (see Ppu::vram_content): equal marks, the same words.
inline uint32_t ppu_vram_content(Ppu* p) {
  if (p->vram_content_seen != p->vram_generation) {
    p->vram_content = ++p->vram_content_last;
    p->vram_content_seen = p->vram_generation;
  }
  return p->vram_content;
}
// Whether the content mark stands in step (then p->vram_content is VRAM's).
inline bool ppu_vram_content_held(const Ppu* p) { return p->vram_content_seen == p->vram_generation; }
// vram_generation set to g, with VRAM holding the words of the content mark
// `mark` (known) or words of its own (a new mark).
inline void ppu_vram_generation_set(Ppu* p, uint32_t g, bool known, uint32_t mark) {
  p->vram_content = known ? mark : ++p->vram_content_last;
  p->vram_generation = g;
  p->vram_content_seen = g;
}

// ---- Creation and lifetime ----
Ppu* ppu_new();
void ppu_reset(Ppu* ppu);
void ppu_free(Ppu* ppu);
// Forgets every line the re-render keeps for re-colouring (memories replaced
// without their generation counters moving: a history block loaded, a PPU made,
// reset or freed).
void ppu_line_cache_forget();
inline Ppu* ppu_current();  // the machine's Ppu, or null

// The machine the PPU belongs to, as the PPU sees it: the machine installs it
// when it is created. The PPU never reads the machine itself; a null slot (or
// no host) reads as "no machine": no current Ppu, the beam at 0, 0, no
// counter latch, HDMAEN 0, frame 0.
struct PpuHost {
  void* user;
  Ppu* (*machine_ppu)(void* user);                     // the machine's Ppu
  void (*beam)(void* user, uint16_t* h, uint16_t* v);  // the beam now (H in master clocks)
  bool (*counter_latch)(void* user);                   // WRIO bit 7: reading $2137 latches the counters
  uint8_t (*hdma_enables)(void* user);                 // HDMAEN as of the last HDMA start
  const uint32_t* frame;                               // frames completed
};
void ppu_set_host(const PpuHost* host);  // copied; null: no machine
// The host's answers (see PpuHost).
inline int ppu_host_beam_line();
inline uint32_t ppu_host_frame();
// True when reading $2137 latches the counters; *h, *v are then the beam.
bool ppu_host_counter_latch(uint16_t* h, uint16_t* v);
uint8_t ppu_host_hdma_enables();

// The PPU's place in its machine: the host's answers, whether the run is a
// speculative one, and where a PPU write comes from (0 CPU, 1 general DMA byte,
// 2 HDMA byte, 3 a replay of the beam picture history; the DMA controller sets
// it around its transfers). Plain data, constant-initialised.
struct PpuMachineContext {
  PpuHost host = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  uint8_t speculative = 0;
  uint8_t dma_source_marker = 0;
};
// One machine's PPU context (ppu.cpp).
extern PpuMachineContext g_ppu_context;
inline constexpr uint8_t& g_dma_source_marker = g_ppu_context.dma_source_marker;

inline Ppu* ppu_current() {
  return g_ppu_context.host.machine_ppu ? g_ppu_context.host.machine_ppu(g_ppu_context.host.user) : nullptr;
}
inline uint32_t ppu_host_frame() { return g_ppu_context.host.frame ? *g_ppu_context.host.frame : 0; }
inline int ppu_host_beam_line() {
  uint16_t h = 0, v = 0;
  if (g_ppu_context.host.beam) g_ppu_context.host.beam(g_ppu_context.host.user, &h, &v);
  return v;
}

// ---- Bus side ----
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value);
// ppu_write for the machine's own PPU with the beam on `beam_line`: the same
// effects and notes, without asking the host for either.
void ppu_write_machine(Ppu* ppu, uint8_t reg, uint8_t value, int beam_line);
// A 16-bit write of $2118/$2119: the same VRAM, history and write notes as
// $2118 then $2119. With the increment after the high byte it is one word
// store and one increment; with the increment after the low byte the two
// bytes land in consecutive words, so it is the byte pair.
void ppu_vram_word_write(Ppu* ppu, uint16_t value);
uint8_t ppu_read(Ppu* ppu, uint8_t reg);
void ppu_latch_overscan(Ppu* ppu);
void ppu_vblank_reload(Ppu* ppu);

// Installed by the machine reset: the $2137 counter hook, the beam-position
// hook of the render reads and the guest program counter of the "[vram_pc]"
// log.
void ppu_set_hv_latch_hook(PpuHvLatchHook fn);
void ppu_set_beam_position_hook(PpuBeamPositionHook fn);
void ppu_set_guest_pc_hook(PpuGuestPcHook fn);
// Whether a VRAM data write may still print a "[vram_pc]" line (true before
// the first data write has read the log's setting).
bool ppu_vram_log_may_print(void);
// The sprite the PPU is fetching at `steps` into the sprite fetch of `line`.
int ppu_oam_render_step(Ppu* ppu, int line, int steps, int previous);

// Drops the renderers' converted copies of the CGRAM colours (they are also
// checked against CGRAM before every line).
void ppu_cgram_changed(Ppu* ppu);

// ---- State ----
void ppu_transfer_state(Ppu* ppu, StateStream* stream);  // "PPU0"
constexpr uint32_t PPU_STATE_CHUNK_BYTES = 66656;
void ppu_snapshot_capture(const Ppu* ppu, PpuRegisterSnapshot* out);
void ppu_snapshot_restore(Ppu* ppu, const PpuRegisterSnapshot* in);
void ppu_clear_sprite_motion(Ppu* ppu);

// ---- Windows ----
// Whether the window of layer (0-3 BGs, 4 sprites, 5 colour) covers column x,
// from the register values: windowsel = W12SEL | W34SEL << 8 | WOBJSEL << 16,
// wbgobjlog = WBGLOG | WOBJLOG << 8, window = WH0-WH3.
int ppu_window_covers(uint32_t windowsel, uint16_t wbgobjlog, const uint8_t window[4], int layer, int x);

// ---- Per-thread pixel switch ----
bool ppu_set_render_enabled(bool on);
bool ppu_render_enabled();
void ppu_set_speculative(uint8_t on);
bool ppu_speculative();
int ppu_span_renderer_active();
uint8_t ppu_layer_mask();

// ---- Host set-up ----
void ppu_set_frame_buffer(Ppu* ppu, uint32_t* pixels, uint32_t pitch, uint32_t render_flags);
bool ppu_set_hires_buffer(Ppu* ppu, uint32_t* pixels, uint32_t pitch);
bool ppu_frame_has_hires_lines(const Ppu* ppu);
bool ppu_line_is_hires(const Ppu* ppu, int line);
void ppu_clear_layer_planes(Ppu* ppu);
void ppu_clear_plane_clips(Ppu* ppu);
bool ppu_set_layer_plane(Ppu* ppu, int plane, uint32_t* pixels, uint32_t pitch);
bool ppu_set_layer_clip(Ppu* ppu, int plane, int x, int y, int width, int height, uint8_t flags);
void ppu_set_fetch_hook(Ppu* ppu, PpuFetchHook fn, void* user);
void ppu_set_injected_sprites(Ppu* ppu, const PpuInjectedSprite* list, uint32_t count);
void ppu_set_sprite_x(Ppu* ppu, int sprite, int16_t x);
void ppu_set_sprite_x_enabled(Ppu* ppu, uint8_t on);
void ppu_set_vram_write_hook(PpuVramWriteHook fn);
// Widescreen margin columns per side (0..272); resets the widescreen layout.
void ppu_set_widescreen_columns(Ppu* ppu, int columns);

// ---- Line driver ----
void ppu_run_line(Ppu* ppu, int line, bool render, bool notify);
void ppu_run_line_rendered(Ppu* ppu, int line);
void ppu_run_line_state_only(Ppu* ppu, int line);
void ppu_run_line_quiet(Ppu* ppu, int line, bool render);
void ppu_process_line(Ppu* ppu, int line, bool render, bool notify);
void ppu_services_report(FILE* out);
void ppu_preview_run_line(Ppu* ppu, int line, bool render);
void ppu_preview_line(Ppu* ppu, int line);
void ppu_set_line_hook(PpuLineHook fn);
void ppu_line_counters(uint64_t* span, uint64_t* reference, uint64_t* state_only);
// Table rebuilds the line driver runs (also at field start and after replays).
void ppu_mosaic_update(Ppu* ppu);

// ---- Beam picture history ----
constexpr uint32_t PPU_HISTORY_RECORDS = 65536;
constexpr size_t PPU_HISTORY_BUFFER_BYTES = 460848;
constexpr size_t PPU_HISTORY_STATE_BYTES = 921720;
void ppu_history_arm(Ppu* ppu);
void ppu_history_arm_registers(Ppu* ppu);
void ppu_history_arm_mode(Ppu* ppu, int mode);
void ppu_history_flip();
void ppu_history_reset();
void ppu_history_record_write(uint16_t reg, int beam_line, uint8_t value);
bool ppu_history_ready();
// plain: nothing but the line renders looks at the PPU until the replay ends
// (no per-line callback): the VRAM port records of a field that changed no
// VRAM word are then passed over (the port latches they set are put back at
// the end as always).
void ppu_history_replay_begin(Ppu* ppu, bool plain = false);
void ppu_history_replay_line(Ppu* ppu, int line);
void ppu_replay_render_line(Ppu* ppu, int line);
void ppu_history_replay_end(Ppu* ppu);
size_t ppu_history_state_size();
bool ppu_history_save(StateStream* stream);
bool ppu_history_load(StateStream* stream);
bool ppu_history_validate(const uint8_t* bytes, size_t size);
bool ppu_history_hdma_change(uint8_t* out);
int ppu_history_json(char* buffer, size_t size);
bool ppu_history_replaying();
// ppu_history_record_write for a write to `ppu` at the machine's beam line
// when `ppu` is the machine's; the beam line is read only for a write the
// history keeps.
void ppu_history_note_write(const Ppu* ppu, uint16_t reg, uint8_t value);
// The same for a live write (not a replay's) to the machine's PPU with the
// beam on `beam_line`.
void ppu_history_note_machine_write(uint16_t reg, int beam_line, uint8_t value);

// ---- PPU write journal ----
constexpr uint32_t PPU_JOURNAL_ENTRIES = 131072;
struct PpuWriteJournalEntry {
  uint32_t frame;
  int16_t line;
  uint16_t reg;
  uint8_t value;
  uint8_t kind;  // 0 cpu, 1 dma, 2 hdma, 3 replay
  uint8_t zero[2];
};
static_assert(sizeof(PpuWriteJournalEntry) == 12, "journal entry is 12 bytes");
void ppu_journal_write(uint16_t reg, uint8_t value);
int ppu_journal_query(uint32_t frame, PpuWriteJournalEntry* out, int capacity, int* evicted);
void ppu_journal_position(int* frame, int16_t* line);
uint32_t ppu_journal_count();
// The source kind of the PPU writes being made (0 cpu, 1 dma, 2 hdma, 3 replay).
uint8_t ppu_write_source_kind();
