/*
 * Draws mode 7 fields on a standalone Ppu and turns them into captured frames for tests.
 * mode7_capture_case lays down memory, default registers and sprites, lets the case override them,
 * then attaches a capture and runs the lines. The last three functions each copy such a frame into
 * a new one, alter its scale or records, and seal it with hd_capture_finish, so the source frame
 * can serve several variants.
 */
#include "support/mode7_fields.h"

#include <cmath>
#include <cstring>

#include "lumenforge/ppu/hd_capture_frame.h"
#include "lumenforge/ppu/ppu_enhance.h"

namespace testsupport {

// The margin is added on both sides: 32 gives rows of 320 pixels. The pitch is passed in bytes,
// four for each pixel.
Mode7Ppu::Mode7Ppu(int m) : margin(m) {
  ppu = ppu_new();
  ppu_reset(ppu);
  width = 256 + 2 * m;
  frame.assign(size_t(width) * 240, 0);
  ppu_set_frame_buffer(ppu, frame.data(), uint32_t(width * 4), 1);
  ppu_set_widescreen_columns(ppu, m);
}

Mode7Ppu::~Mode7Ppu() { ppu_free(ppu); }

// Each word holds two unrelated things: the low byte is the tile number at map cell (x, y), the
// high byte one pixel of tile t. Word 200 is map cell (72, 1), tile number 107, and also pixel (0,
// 1) of tile 3, colour 50.
void mode7_fill_vram(Ppu* p, int solid) {
  for (int i = 0; i < 16384; i++) {
    int x = i & 127, y = i >> 7;
    int tile = solid >= 0 ? 1 : ((x * 5 + y * 3) ^ (y >> 2)) & 255;
    int t = i >> 6, px = i & 7, py = (i >> 3) & 7;
    int pix = solid >= 0 ? solid : (t * 11 + px * 3 + py * 17 + (t >> 3)) & 255;
    p->vram[i] = uint16_t(tile | pix << 8);
  }
  // The words were stored straight into the array, so the generation count is raised by hand.
  p->vram_generation++;
}

// Each 5-bit channel steps by an odd factor modulo 32, so the pattern repeats every 32 entries.
// Entry 1 is red 7, green 16, blue 8.
void mode7_fill_cgram(Ppu* p) {
  for (int i = 0; i < 256; i++)
    p->cgram[i] = uint16_t(((i * 7) & 31) | (((i * 13 + 3) & 31) << 5) | (((i * 3 + 5) & 31) << 10));
  // Entry 0 is replaced by a dark grey with 4 in each channel.
  p->cgram[0] = 0x1084;
  ppu_cgram_changed(p);
}

void mode7_place_sprites(Ppu* p) {
  // Four 4bpp tiles at word $4000 with varied pixels (some transparent).
  for (int t = 0; t < 4; t++)
    for (int row = 0; row < 8; row++) {
      // a and b are bitplanes 0 and 1; planes 2 and 3 are a ^ b and a & b. A pixel is therefore
      // transparent (0) where both bits are clear, and otherwise 5, 6 or 11. The words start just
      // past the 16384 that hold the mode 7 plane, which stays intact.
      uint16_t a = uint16_t(((0x5A >> t) | (row * 0x11)) & 0xFF), b = uint16_t((0xC3 ^ (row << t)) & 0xFF);
      p->vram[0x4000 + t * 16 + row] = uint16_t(a | (b << 8));
      p->vram[0x4000 + t * 16 + row + 8] = uint16_t((a ^ b) | ((a & b) << 8));
    }
  p->vram_generation++;
  // Name base 2 puts the sprite tiles at word 2 * 0x2000 = 0x4000, where they were just written.
  p->r.obsel = 2;
  // All 128 sprites are parked first, so only those listed below can show.
  for (int i = 0; i < 128; i++) {
    p->oam[i * 4] = 0;
    p->oam[i * 4 + 1] = 240;
  }
  memset(p->oam + 512, 0x55, 32);  // X bit 8 set: off screen
  struct S {
    // attr holds the flips in bits 7 and 6, priority in 5 and 4, palette in 3 to 1: 0x22 | 0x40 is
    // priority 2, palette 1, flipped horizontally.
    int x, y, tile, attr;
  } const sprites[] = {{20, 10, 0, 0x30}, {60, 30, 1, 0x22 | 0x40}, {100, 8, 2, 0x1A}, {150, 40, 3, 0x0C | 0x80},
                       {200, 20, 1, 0x06}, {240, 44, 2, 0x3E},       {30, 50, 3, 0x28}};
  int i = 0;
  for (const S& s : sprites) {
    p->oam[i * 4] = uint8_t(s.x);
    p->oam[i * 4 + 1] = uint8_t(s.y);
    p->oam[i * 4 + 2] = uint8_t(s.tile);
    p->oam[i * 4 + 3] = uint8_t(s.attr);
    // Clears X bit 8 and the size bit, two bits per sprite and four sprites per byte. Sprite 5
    // clears 0x0C in byte 513.
    p->oam[512 + (i >> 2)] &= uint8_t(~(3 << ((i & 3) * 2)));
    i++;
  }
  p->oam_generation++;
}

namespace {
// Entries are 8.8 fixed point, 256 being 1.0. Angle 0.35 with zoom 0.8 gives A = D = 192, B = 70,
// C = -70. A larger zoom steps further across the plane per pixel, so the picture shrinks.
void matrix(Ppu* p, double angle, double zoom) {
  double c = std::cos(angle) * zoom * 256, s = std::sin(angle) * zoom * 256;
  p->r.m7matrix[M7A] = int16_t(std::lround(c));
  p->r.m7matrix[M7B] = int16_t(std::lround(s));
  p->r.m7matrix[M7C] = int16_t(std::lround(-s));
  p->r.m7matrix[M7D] = int16_t(std::lround(c));
}
}  // namespace

void mode7_registers(Ppu* p) {
  p->r.bgmode = 7;
  p->r.inidisp = 15;
  p->r.tm = 0x11;
  p->r.ts = 0;
  p->r.m7sel = 0;
  matrix(p, 0.35, 0.8);
  p->r.m7matrix[M7X] = 128;
  p->r.m7matrix[M7Y] = 100;
  p->r.m7matrix[M7HOFS] = 30;
  p->r.m7matrix[M7VOFS] = 12;
}

void mode7_run_field(Ppu* p, HdCapture* capture, int lines, const Mode7LineSetup& setup) {
  (void)capture;
  // Both ends are included, so lines = 224 makes 225 calls. The setup comes before its line so
  // that its register writes already count there.
  for (int n = 0; n <= lines; n++) {
    if (setup) setup(p, n);
    ppu_run_line(p, n, true, true);
  }
}

const std::vector<Mode7Case>& mode7_cases() {
  static const std::vector<Mode7Case> cases = {
      {"plain", 0, [](Ppu*) {}, nullptr},
      {"perspective", 0, [](Ppu* p) { p->r.m7matrix[M7B] = p->r.m7matrix[M7C] = 0; },
       [](Ppu* p, int n) {
         int v = int(256.0 * 90 / (n + 40));
         p->r.m7matrix[M7A] = p->r.m7matrix[M7D] = int16_t(v);
       }},
      {"perspective_rotated", 0, [](Ppu*) {},
       [](Ppu* p, int n) {
         double zoom = 70.0 / (n + 30);
         double c = std::cos(0.6) * zoom * 256, s = std::sin(0.6) * zoom * 256;
         p->r.m7matrix[M7A] = int16_t(c), p->r.m7matrix[M7B] = int16_t(s);
         p->r.m7matrix[M7C] = int16_t(-s), p->r.m7matrix[M7D] = int16_t(c);
       }},
      {"sign_change", 0, [](Ppu*) {},
       [](Ppu* p, int n) {
         p->r.m7matrix[M7B] = int16_t((n - 20) * 9);
         p->r.m7matrix[M7A] = int16_t(200 + n);
       }},
      {"flips", 0, [](Ppu* p) { p->r.m7sel = 3; }, nullptr},
      // Zoomed out around the plane's top edge: the outside shows on every line.
      {"outside_transparent", 0, [](Ppu* p) { p->r.m7sel = 0x80, matrix(p, 0.2, 5.0), p->r.m7matrix[M7VOFS] = 95; },
       nullptr},
      {"outside_tile0", 0, [](Ppu* p) { p->r.m7sel = 0xC0, matrix(p, 0.2, 5.0), p->r.m7matrix[M7VOFS] = 95; },
       nullptr},
      {"outside_wrap", 0, [](Ppu* p) { p->r.m7sel = 0x40, matrix(p, -0.3, 5.0), p->r.m7matrix[M7VOFS] = 95; },
       nullptr},
      {"extbg", 0, [](Ppu* p) { p->r.setini = 0x40, p->r.tm = 0x13, p->r.ts = 0x02; }, nullptr},
      {"direct_colour", 0, [](Ppu* p) { p->r.cgwsel = 1; }, nullptr},
      {"window_math", 0,
       [](Ppu* p) {
         p->r.window[0] = 60, p->r.window[1] = 180;
         p->r.windowsel = 0x20u << 16;  // colour window on window 1
         p->r.cgwsel = 0x40 | 0x10 | 0x02;  // clip outside, math inside, on the sub screen
         p->r.cgadsub = 0x40 | 0x31;
         p->r.ts = 0x10;
         p->r.fixed_color = 0x2945;
       },
       nullptr},
      {"halve_clipped", 0,
       [](Ppu* p) {
         p->r.window[0] = 40, p->r.window[1] = 200;
         p->r.windowsel = 0x20u << 16;
         p->r.cgwsel = 0x80;  // main clipped to black inside, math everywhere
         p->r.cgadsub = 0x40 | 0x21;
         p->r.fixed_color = 0x7FFF;
       },
       nullptr},
      {"subtract", 0, [](Ppu* p) { p->r.cgadsub = 0x80 | 0x40 | 0x31, p->r.fixed_color = 0x1CE7; }, nullptr},
      {"bg_window", 0,
       [](Ppu* p) {
         p->r.window[2] = 90, p->r.window[3] = 150;
         p->r.windowsel = 0x08;  // BG1 on window 2
         p->r.tmw = 0x01;
       },
       nullptr},
      {"brightness", 0, [](Ppu* p) { p->r.inidisp = 9; }, nullptr},
      {"begins_at_20", 0, [](Ppu* p) { p->r.bgmode = 1; },
       [](Ppu* p, int n) {
         // The setup starts in mode 1; the switch is made once and lasts for the remaining lines.
         if (n == 20) p->r.bgmode = 7;
       }},
      {"margins", 32, [](Ppu*) {}, nullptr},
  };
  return cases;
}

// The case's margin is not applied here: m must already have been built with it. A capture that
// cannot attach or does not complete is freed before null is returned.
HdCapture* mode7_capture_case(const Mode7Case& c, int lines, uint32_t supersample, Mode7Ppu* m) {
  Ppu* p = m->ppu;
  mode7_fill_vram(p);
  mode7_fill_cgram(p);
  mode7_registers(p);
  mode7_place_sprites(p);
  // Has to follow the defaults, which would otherwise overwrite the case's registers.
  c.setup(p);
  HdCapture* cap = hd_capture_new();
  hd_capture_set_scale(cap, supersample);
  if (!hd_capture_attach(cap, p, uint32_t(lines))) {
    hd_capture_free(cap);
    return nullptr;
  }
  mode7_run_field(p, cap, lines, c.per_line);
  if (!hd_capture_completed(cap)) {
    hd_capture_free(cap);
    return nullptr;
  }
  return cap;
}

HdCaptureFrame* mode7_rewritten_frame(const HdCaptureFrame* src, int explicit_every, bool tilemap, bool keep_band) {
  HdCaptureFrame* f = hd_capture_frame_new(src->width, src->lines);
  if (!f) return nullptr;
  hd_capture_frame_set_scale(f, src->scale);
  hd_capture_copy_frame(f, src, 0);
  int tm = -1;
  if (tilemap) {
    std::vector<uint8_t> tiles(32 * 16);
    for (size_t i = 0; i < tiles.size(); i++) tiles[i] = uint8_t((i * 37 + (i >> 5) * 11) & 255);
    tm = hd_capture_tilemap_add(f, tiles.data(), 32, 16);
  }
  HdCaptureLine* rec = new HdCaptureLine;
  for (uint32_t i = 0; i < f->lines; i++) {
    *rec = f->records[i];
    if (rec->kind == HD_KIND_MODE7 && explicit_every > 0 && i % uint32_t(explicit_every) == 0) {
      double a[4], b[4];
      // Sampling the line at 0 and at 0.5 yields a start and a slope for each of four values: 10
      // and 12.5 store 10 and 2 * 2.5 = 5.
      hd_capture_line_mode7(src, i, a, 0.0);
      hd_capture_line_mode7(src, i, b, 0.5);
      for (int k = 0; k < 4; k++) {
        rec->explicit_transform[2 * k] = a[k];
        rec->explicit_transform[2 * k + 1] = 2 * (b[k] - a[k]);
      }
      rec->kind = HD_KIND_EXPLICIT;
    }
    if (tm >= 0 && rec->kind != HD_KIND_PICTURE) {
      // The stored number is one above the index, so index 0 becomes 1.
      rec->tilemap = uint16_t(tm + 1);
      rec->tilemap_x = 8 * i;
      rec->tilemap_y = 16;
    }
    if (keep_band)
      for (int j = 100; j < 120; j++) rec->keep[j] = 1;
    // The kind is written back after the store, so the record ends with the kind chosen above
    // whatever the store puts there.
    uint8_t kind = rec->kind;
    hd_capture_store_line(f, i, rec);
    f->records[i].kind = kind;
  }
  delete rec;
  hd_capture_finish(f);
  return f;
}

HdCaptureFrame* mode7_frame_sampled(const HdCaptureFrame* src, uint32_t supersample) {
  HdCaptureFrame* f = hd_capture_frame_new(src->width, src->lines);
  if (!f) return nullptr;
  hd_capture_frame_set_scale(f, supersample);
  hd_capture_copy_frame(f, src, 0);
  hd_capture_finish(f);
  return f;
}

HdCaptureFrame* mode7_fixed_frame(const HdCaptureFrame* src) {
  HdCaptureFrame* f = hd_capture_frame_new(src->width, src->lines);
  if (!f) return nullptr;
  hd_capture_copy_frame(f, src, 0);
  // Only mode 7 records change; others keep their kind.
  for (uint32_t i = 0; i < f->lines; i++)
    if (f->records[i].kind == HD_KIND_MODE7) f->records[i].kind = HD_KIND_FIXED;
  hd_capture_finish(f);
  return f;
}

}  // namespace testsupport
