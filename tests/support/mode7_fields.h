// Synthetic mode 7 fields for the HD capture and the HD renderer tests: a
// standalone Ppu with a patterned (or solid) mode 7 plane, sprites, and a
// table of register set-ups (perspective, flips, outside modes, EXTBG, direct
// colour, window and colour math, brightness, margins), rendered line by line
// with an HdCapture attached.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/ppu.h"

namespace testsupport {

struct HdFrameDeleter {
  void operator()(HdCaptureFrame* f) const { hd_capture_frame_free(f); }
};
struct HdCaptureDeleter {
  void operator()(HdCapture* c) const { hd_capture_free(c); }
};
using HdFramePtr = std::unique_ptr<HdCaptureFrame, HdFrameDeleter>;
using HdCapturePtr = std::unique_ptr<HdCapture, HdCaptureDeleter>;

struct Mode7Ppu {
  Ppu* ppu = nullptr;
  std::vector<uint32_t> frame;
  int margin = 0;
  int width = 256;  // frame row width
  Mode7Ppu(int margin = 0);
  ~Mode7Ppu();
  Mode7Ppu(const Mode7Ppu&) = delete;
  Mode7Ppu& operator=(const Mode7Ppu&) = delete;
  const uint32_t* row(int line_index) const { return frame.data() + size_t(line_index) * width; }
};

// Mode 7 VRAM: a 128 x 128 tilemap of varied tiles whose pixels vary within
// the tile; `solid` makes every pixel colour `solid` instead.
void mode7_fill_vram(Ppu* p, int solid = -1);
// A CGRAM of distinct colours (entry 0 a dark backdrop).
void mode7_fill_cgram(Ppu* p);
// A few 8x8 sprites with varied priorities and palettes (tiles at word $4000).
void mode7_place_sprites(Ppu* p);
// Plain mode 7 registers: BG1 and sprites on the main screen, full brightness,
// a rotation with zoom.
void mode7_registers(Ppu* p);

typedef std::function<void(Ppu*, int line)> Mode7LineSetup;
// Runs lines 0..lines with `setup` before each and the capture attached.
void mode7_run_field(Ppu* p, HdCapture* capture, int lines, const Mode7LineSetup& setup);

struct Mode7Case {
  std::string name;
  int margin;
  std::function<void(Ppu*)> setup;  // after mode7_registers
  Mode7LineSetup per_line;          // may be empty
};
// The table of field set-ups shared by the capture and renderer tests.
const std::vector<Mode7Case>& mode7_cases();

// A captured field of one case, completed and owned by the returned capture
// (lines = `lines`); null when the field produced no completed capture.
HdCapture* mode7_capture_case(const Mode7Case& c, int lines, uint32_t supersample, Mode7Ppu* out_ppu = nullptr);

// A sealed frame built from a completed one with records rewritten: every
// `explicit_every`-th mode 7 line becomes kind 3 (its own line model), every
// line names a 32 x 16 tilemap when `tilemap` is set, and a band of columns
// gets keep flags. The caller frees it with hd_capture_frame_free.
HdCaptureFrame* mode7_rewritten_frame(const HdCaptureFrame* src, int explicit_every, bool tilemap, bool keep_band);
// A sealed copy of a completed frame with another supersampling factor.
HdCaptureFrame* mode7_frame_sampled(const HdCaptureFrame* src, uint32_t supersample);
// A sealed frame of kind 2 (fixed-point) records only.
HdCaptureFrame* mode7_fixed_frame(const HdCaptureFrame* src);

}  // namespace testsupport
