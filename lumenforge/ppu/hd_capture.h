// HD capture: for each field, what a GPU presenter needs to redraw the mode 7
// lines at a higher resolution. Per line the finished picture row, the sprite
// and layer masks, CGRAM, the mode 7 matrix and origin and a VRAM snapshot,
// plus a perspective model (1/parameter linear in the line) fitted over runs of
// continuous lines.
//
// An `HdCapture` is attached to a `Ppu`; the line driver calls
// `hd_capture_update` after each rendered line, and at the capture's last line
// the field's frame is sealed and becomes the completed capture. Fields
// without a mode 7 line leave no completed capture.
//
// `hd_capture_render_cpu` defines what the records mean: the GPU renderer of
// the desktop host must give the same picture.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;

constexpr uint32_t HD_CAPTURE_MAX_WIDTH = 1024;
constexpr uint32_t HD_CAPTURE_MAX_LINES = 512;
constexpr uint32_t HD_CAPTURE_MAX_SNAPSHOTS = 512;
constexpr uint32_t HD_CAPTURE_MAX_TILEMAPS = 16;
constexpr size_t HD_CAPTURE_SNAPSHOT_BYTES = 8 + 65536;
constexpr size_t HD_CAPTURE_TILEMAP_BYTES = 16 + 1024 * 512;

// Layer mask bits of a record column.
enum : uint8_t {
  HD_MASK_BG1_MAIN = 1,
  HD_MASK_BG1_SUB = 2,
  HD_MASK_OBJ_MAIN = 4,
  HD_MASK_OBJ_SUB = 8,
  HD_MASK_WINDOW = 16,
  HD_MASK_BG2_MAIN = 32,
  HD_MASK_BG2_SUB = 64,
};

// Record kinds.
enum : uint8_t { HD_KIND_EMPTY = 0, HD_KIND_PICTURE = 1, HD_KIND_FIXED = 2, HD_KIND_EXPLICIT = 3, HD_KIND_MODE7 = 4 };

// One line of a field. Every per-column array is indexed by record column j,
// which is picture column j + first_column.
struct HdCaptureLine {
  uint32_t picture[1024];        // 0x00RRGGBB
  uint32_t overlay[1024];        // alpha << 24 | premultiplied colour
  uint16_t sprite_entry[1024];   // sprite line entries
  uint16_t sprite_colour[1024];  // 15-bit colour of each sprite entry
  uint16_t palette[256];         // CGRAM
  uint8_t layer_mask[1024];      // HD_MASK_*
  uint8_t keep[1024];            // non-zero: show the picture pixel
  int32_t fixed[6];              // X0, Y0, X/column, Y/column, X/line, Y/line (1/256 texel)
  int16_t first_column;
  int16_t left_limit;
  int16_t right_limit;
  uint16_t snapshot;
  uint16_t fixed_colour;
  uint8_t kind;
  uint8_t m7sel;
  uint8_t brightness;
  uint8_t cgwsel;
  uint8_t cgadsub;
  uint8_t pad0[1];
  double explicit_transform[8];  // base and slope for X0, Y0, X/column, Y/column
  // M7A..M7D, M7X, M7Y, M7HOFS, M7VOFS, then the fitted intercepts (8..11) and
  // slopes (12..15) of M7A..M7D.
  double mode7[16];
  uint16_t line;
  uint8_t fit_mask;
  uint8_t flags;  // bit 0 direct colour, bit 1 EXTBG
  uint32_t tilemap_x;
  uint32_t tilemap_y;
  uint16_t tilemap;  // 1-based, 0 none
  uint8_t pad1[10];
};
static_assert(sizeof(HdCaptureLine) == 15104, "line record is 15,104 bytes");
static_assert(offsetof(HdCaptureLine, overlay) == 4096, "overlay follows the picture");

struct HdCaptureTilemap {
  uint64_t hash;
  uint32_t width;
  uint32_t height;
  uint8_t tiles[1024 * 512];
};

struct HdCaptureFrame;

struct HdCaptureView {
  uint32_t width;
  uint32_t lines;
  uint32_t snapshots;
  const HdCaptureLine* records;
  const uint8_t* const* snapshot_blocks;  // each: u64 hash, then 65,536 bytes of VRAM
  uint64_t total_bytes;
  uint32_t tilemaps;
  const HdCaptureTilemap* const* tilemap_blocks;
  uint32_t scale;
};

struct HdCapture {
  Ppu* owner;
  HdCaptureFrame* current;
  HdCaptureFrame* completed;
  uint32_t lines;
  uint32_t width;
  uint32_t last_line;
  uint32_t scale;
  uint8_t failed;
  HdCaptureFrame* spare;  // a frame kept for the next field, so fields do not allocate
};

// ---- The attachment ----
HdCapture* hd_capture_new(void);
bool hd_capture_set_scale(HdCapture* c, uint32_t scale);
void hd_capture_clear(HdCapture* c);
bool hd_capture_attach(HdCapture* c, Ppu* ppu, uint32_t lines);
void hd_capture_free(HdCapture* c);
HdCaptureFrame* hd_capture_completed(HdCapture* c);
void hd_capture_update(HdCapture* c, Ppu* ppu, int line);

// The capture's quick paths (snapshot blocks shared between fields, columns
// streamed past the cache, only the columns in use cleared, the layer mask
// row of the line before taken while its spans are the same) are on unless
// switched off here; off, every line is captured the plain way, which gives
// the same records. Returns the setting before. For tests and benchmarks.
bool hd_capture_use_quick_paths(bool on);

// ---- Frames ----
HdCaptureFrame* hd_capture_frame_new(uint32_t width, uint32_t lines);
void hd_capture_frame_free(HdCaptureFrame* f);
bool hd_capture_frame_set_scale(HdCaptureFrame* f, uint32_t scale);
bool hd_capture_frame_sealed(const HdCaptureFrame* f);
bool hd_capture_frame_overflowed(const HdCaptureFrame* f);
bool hd_capture_line(HdCaptureFrame* f, uint32_t index, Ppu* ppu, int line, int first_column, int flag);
bool hd_capture_store_line(HdCaptureFrame* f, uint32_t index, const HdCaptureLine* record);
int hd_capture_vram_snapshot(HdCaptureFrame* f, const uint16_t* vram);
int hd_capture_tilemap_add(HdCaptureFrame* f, const uint8_t* tiles, uint32_t width, uint32_t height);
// The fit mask of one run [s, e) (0: no fit); writes the model into the run.
uint8_t hd_capture_fit_perspective(HdCaptureFrame* f, uint32_t s, uint32_t e, bool two_point);
bool hd_capture_finish(HdCaptureFrame* f);
bool hd_capture_export(const HdCaptureFrame* f, HdCaptureView* view);
bool hd_capture_line_mode7(const HdCaptureFrame* f, uint32_t index, double out[4], double position);
bool ppu_attach_capture_frame(Ppu* ppu, HdCaptureFrame* f);

// ---- Copies and loaders ----
bool hd_capture_copy_line(HdCaptureFrame* dst, uint32_t i, const HdCaptureFrame* src, uint32_t j, int column_offset);
bool hd_capture_copy_frame(HdCaptureFrame* dst, const HdCaptureFrame* src, uint32_t line_offset);
// Overlay rows from an image of 0xAARRGGBB premultiplied pixels (width x rows).
bool hd_capture_set_overlay(HdCaptureFrame* f, const uint32_t* pixels, uint32_t pitch_bytes, uint32_t width, uint32_t rows);
// Picture rows and, when given, keep-flag rows (one byte per column).
bool hd_capture_set_pictures(HdCaptureFrame* f, const uint32_t* pixels, uint32_t pitch_bytes, const uint8_t* keep,
                             uint32_t keep_pitch, uint32_t width, uint32_t rows);

// ---- The reference picture ----
// Snaps v to the nearest whole number when it lies within max(|v|, 2^20) x
// 2^-49 of it.
double snes_hd_canonical(double v);
// Floor division of n by a positive d.
int64_t hd_floor_div(int64_t n, int64_t d);
// Draws the sealed frame at `factor` (1..64) output pixels per native pixel,
// each averaging scale x scale samples (the frame's scale). `out` holds
// factor x width by factor x lines pixels, rows `pitch` bytes apart.
bool hd_capture_render_cpu(const HdCaptureFrame* f, uint32_t factor, uint32_t* out, size_t pitch);
