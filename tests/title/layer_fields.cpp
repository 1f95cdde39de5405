/*
 * Builds synthetic PPU fields and renders them, so a test has both the per-line registers and the
 * picture they give. The record makers fill memory from a seeded generator and then write the line
 * registers; a test may alter lines before picture_record replays them through a real PPU. That
 * call comes last, because it stores the picture's address in the record and later register edits
 * would not show in it.
 */
#include "layer_fields.h"

#include <cstring>

#include "lumenforge/ppu/ppu.h"

namespace titletest {

// Xorshift step: the state is also the result, and a zero state would stay zero.
uint32_t noise(uint32_t* s) {
  uint32_t x = *s;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *s = x;
}

void make_mode1_record(PpuFieldRecord* rec, uint32_t seed, int h1, int v1, int h2, int v2) {
  memset(rec, 0, sizeof *rec);
  // Seed 0 starts at state 1, so noise does not get stuck at zero.
  uint32_t s = seed * 2654435761u + 1;
  for (uint16_t& w : rec->vram) w = uint16_t(noise(&s));
  for (uint16_t& c : rec->cgram) c = uint16_t(noise(&s) & 0x7FFF);
  for (uint8_t& b : rec->oam) b = uint8_t(noise(&s));
  for (uint8_t& b : rec->oam_high) b = uint8_t(noise(&s));
  rec->frame = seed;
  rec->visible_lines = 224;
  for (int i = 0; i < 224; i++) {
    PpuLineRecord& l = rec->lines[i];
    l.inidisp = 0x0F;
    l.obsel = 0x02;
    l.bgmode = 0x01;
    l.bgsc[0] = 0x00, l.bgsc[1] = 0x0C, l.bgsc[2] = 0x18;
    l.bg12nba = 0x21, l.bg34nba = 0x03;
    l.hofs[0] = uint16_t(h1), l.vofs[0] = uint16_t(v1), l.hofs[1] = uint16_t(h2), l.vofs[1] = uint16_t(v2);
    l.hofs[2] = 5, l.vofs[2] = 9;
    l.tm = 0x17;
  }
}

void make_airship_record(PpuFieldRecord* r, uint32_t seed, int centre_x) {
  make_mode1_record(r, seed, 0, 0, 0, 0);
  for (int i = 0; i < 224; i++) {
    PpuLineRecord& l = r->lines[i];
    l.bgmode = 7;
    l.m7[0] = l.m7[3] = int16_t(1200 - 4 * i);
    l.m7[4] = int16_t(centre_x), l.m7[5] = 112, l.m7[6] = int16_t(centre_x - 100), l.m7[7] = 40;
    l.tm = 0x11;
  }
}

double fixed_zoom_curve(int j) {
  // Runs from 766.127 at j = 0 down to about 381.4 at j = 224.
  const double p = j / 224.0;
  return ((296.419 - 80.543 * p) * p - 600.636) * p + 766.127;
}

LayerSettings all_on_settings(int ease) {
  LayerSettings s{};
  s.glide = s.steady = s.rhythm = s.menu_glide = s.calm_shake = 1;
  s.ease = ease;
  return s;
}

void for_lines(PpuFieldRecord* rec, int first, int last, void (*fn)(PpuLineRecord* l, int line, void* user), void* user) {
  for (int i = first; i <= last; i++) fn(&rec->lines[i], i, user);
}

void picture_record(PpuFieldRecord* rec, FieldPicture* out, bool no_limits) {
  out->pixels.assign(256 * 240, 0);
  Ppu* p = ppu_new();
  ppu_set_frame_buffer(p, out->pixels.data(), 1024, 1u | (no_limits ? 8u : 0u));
  memcpy(p->vram, rec->vram, sizeof rec->vram);
  memcpy(p->cgram, rec->cgram, sizeof rec->cgram);
  memcpy(p->oam, rec->oam, 512);
  memcpy(p->oam + 512, rec->oam_high, 32);
  ppu_cgram_changed(p);
  for (int line = 0; line <= 224; line++) {
    const PpuLineRecord& l = rec->lines[line == 0 ? 0 : line - 1];
    PpuRegs& r = p->r;
    r.inidisp = l.inidisp, r.obsel = l.obsel, r.bgmode = l.bgmode, r.mosaic = l.mosaic;
    memcpy(r.bgsc, l.bgsc, 4);
    // The bytes 0x21 and 0x03 become 0x0321.
    r.bg_tile_adr = uint16_t(l.bg12nba | l.bg34nba << 8);
    r.m7sel = l.m7sel, r.setini = l.setini;
    memcpy(r.hscroll, l.hofs, 8);
    memcpy(r.vscroll, l.vofs, 8);
    memcpy(r.m7matrix, l.m7, 16);
    r.fixed_color = l.fixed_colour;
    r.windowsel = uint32_t(l.w12sel) | uint32_t(l.w34sel) << 8 | uint32_t(l.wobjsel) << 16;
    memcpy(r.window, l.wh, 4);
    r.wbgobjlog = uint16_t(l.wbglog | l.wobjlog << 8);
    r.tm = l.tm, r.ts = l.ts, r.tmw = l.tmw, r.tsw = l.tsw;
    r.cgadsub = l.cgadsub, r.cgwsel = l.cgwsel;
    r.oamaddl = l.oamaddl, r.oamaddh = l.oamaddh;
    ppu_run_line_quiet(p, line, true);
  }
  ppu_free(p);
  // The pixels still belong to out, which must outlive the record's use of them.
  rec->picture = out->pixels.data();
  rec->pitch = 1024;
  rec->render_flags = no_limits ? 8u : 0u;
}

}  // namespace titletest
