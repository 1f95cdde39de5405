// Hand-built fields for the layer tests: PpuFieldRecords filled from a seed
// (noise VRAM, CGRAM and OAM, mode 1 lines) and pictured by the project's own
// PPU, line by line, from the record's registers.
#pragma once
#include <cstdint>
#include <vector>

#include "src/title/field_record.h"
#include "src/title/layer_build.h"

namespace titletest {

struct FieldPicture {
  std::vector<uint32_t> pixels;  // 256 x 240, pitch 1024 bytes
};

// A mode 1 field: every line visible, BG1-BG3 and sprites on the main screen,
// the given scrolls on every line.
void make_mode1_record(PpuFieldRecord* rec, uint32_t seed, int h1, int v1, int h2, int v2);
// The airship view: that field in mode 7 with a scale per line (growing towards
// the top), the map's centre at (centre_x, 112).
void make_airship_record(PpuFieldRecord* rec, uint32_t seed, int centre_x);
// The builder's fixed per-line zoom curve (tables it cannot fit) at line j.
double fixed_zoom_curve(int j);
// The record's registers for every line as PPU registers, rendered by the PPU;
// the record then points at the picture. no_limits sets render flag 8.
void picture_record(PpuFieldRecord* rec, FieldPicture* out, bool no_limits = false);
// Sets one register of every line.
void for_lines(PpuFieldRecord* rec, int first, int last, void (*fn)(PpuLineRecord* l, int line, void* user), void* user);
uint32_t noise(uint32_t* state);
// The builder's settings with every switch on (glide, steady camera, rhythm,
// menu glide, calm shake) at the easing level.
LayerSettings all_on_settings(int ease = 2);

}  // namespace titletest
