// Field capture (see field_record.h).
#include "src/title/field_record.h"

#include <cstring>

#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "src/title/recorders.h"

namespace {
// One static record is filled in place for each capture: field_record_capture resets it and starts
// the re-render, field_record_line adds one line at a time, and the start copies below serve to
// tell afterwards what changed during the field. The pointer handed out stays the same, so a
// reader must be done with one field before the next capture overwrites it.
PpuFieldRecord g_record;
uint16_t g_start_cgram[256];
uint8_t g_start_oam[544];
uint32_t g_vram_counter = 0;
bool g_seen_visible = false;

const uint16_t* ppu_vram(const Ppu* ppu) { return ppu->vram_override ? ppu->vram_override : ppu->vram; }
}  // namespace

bool line_visible(const PpuLineRecord& line) { return !(line.inidisp & 0x80); }

// The last line is not tested, so 223 means either that line or no visible line at all. The result
// is a valid index in both cases; a caller that must tell them apart checks visible_lines.
int first_visible_line(const PpuFieldRecord* r) {
  for (int i = 0; i < 223; i++)
    if (line_visible(r->lines[i])) return i;
  return 223;
}

bool field_is_mode7(const PpuFieldRecord* r) { return (r->lines[first_visible_line(r)].bgmode & 7) == 7; }

void field_line_from_ppu(const Ppu* ppu, PpuLineRecord* o) {
  const PpuRegs& r = ppu->r;
  memset(o, 0, sizeof *o);
  o->inidisp = r.inidisp;
  o->obsel = r.obsel;
  o->bgmode = r.bgmode;
  o->mosaic = r.mosaic;
  memcpy(o->bgsc, r.bgsc, 4);
  // The low byte serves BG1 and BG2, the high byte BG3 and BG4: 0x5342 gives bg12nba 0x42 and
  // bg34nba 0x53.
  o->bg12nba = uint8_t(r.bg_tile_adr);
  o->bg34nba = uint8_t(r.bg_tile_adr >> 8);
  o->m7sel = r.m7sel;
  o->setini = r.setini;
  memcpy(o->hofs, r.hscroll, 8);
  memcpy(o->vofs, r.vscroll, 8);
  memcpy(o->m7, r.m7matrix, 16);
  o->fixed_colour = r.fixed_color;
  o->w12sel = uint8_t(r.windowsel);
  o->w34sel = uint8_t(r.windowsel >> 8);
  o->wobjsel = uint8_t(r.windowsel >> 16);
  memcpy(o->wh, r.window, 4);
  o->wbglog = uint8_t(r.wbgobjlog);
  o->wobjlog = uint8_t(r.wbgobjlog >> 8);
  o->tm = r.tm;
  o->ts = r.ts;
  o->tmw = r.tmw;
  o->tsw = r.tsw;
  o->cgadsub = r.cgadsub;
  o->cgwsel = r.cgwsel;
  o->oamaddl = r.oamaddl;
  o->oamaddh = r.oamaddh;
}

// Callback of the beam re-render, with lines counted from 1. Registers are stored for hidden lines
// too, but memory is copied on visible lines only, so the record ends with the memory as the last
// visible line saw it.
void field_record_line(Ppu* ppu, int line, void*) {
  if (line < 1 || line > 224) return;
  PpuLineRecord& l = g_record.lines[line - 1];
  field_line_from_ppu(ppu, &l);
  if (!line_visible(l)) return;
  if (!g_seen_visible) {
    g_seen_visible = true;
    memcpy(g_start_cgram, ppu->cgram, sizeof g_start_cgram);
    memcpy(g_start_oam, ppu->oam, sizeof g_start_oam);
    memcpy(g_record.vram, ppu_vram(ppu), sizeof g_record.vram);
    g_vram_counter = ppu->vram_generation;
  } else if (ppu->vram_generation != g_vram_counter) {
    // The generation number stands in for comparing 64 KB on each line; a write during hidden
    // lines shows up here at the next visible line.
    memcpy(g_record.vram, ppu_vram(ppu), sizeof g_record.vram);
    g_vram_counter = ppu->vram_generation;
    g_record.changes |= FIELD_VRAM_CHANGED;
  }
  memcpy(g_record.cgram, ppu->cgram, sizeof g_record.cgram);
  memcpy(g_record.oam, ppu->oam, 512);
  memcpy(g_record.oam_high, ppu->oam + 512, 32);
  g_record.visible_lines++;
}

PpuFieldRecord* field_record_instance() { return &g_record; }

PpuFieldRecord* field_record_capture(int layers_on) {
  const bool dump = ppu_dump_due();
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  // A hidden field (run-ahead, speculative runs: no pixels on this thread) has
  // nothing to capture; the field shown keeps its layers.
  if ((!layers_on && !dump) || !ppu || !ppu_render_enabled()) {
    // The field is still re-rendered without a record, since the picture is needed even when no
    // layers are built.
    beam_rerender_field_plain();
    return nullptr;
  }
  g_record.frame = g_frame;
  g_record.visible_lines = 0;
  g_record.changes = 0;
  g_seen_visible = false;
  beam_rerender_field(field_record_line, nullptr);
  if (g_seen_visible) {
    // Only the first and last visible lines are compared, so a colour that changes and returns in
    // between sets no flag.
    if (memcmp(g_start_cgram, g_record.cgram, sizeof g_start_cgram) != 0) g_record.changes |= FIELD_PALETTE_CHANGED;
    if (memcmp(g_start_oam, g_record.oam, 512) != 0 || memcmp(g_start_oam + 512, g_record.oam_high, 32) != 0)
      g_record.changes |= FIELD_OAM_CHANGED;
  } else {
    // A fully blanked field never reached the copies in the callback; without these the record
    // would keep the previous field's memory.
    memcpy(g_record.cgram, ppu->cgram, sizeof g_record.cgram);
    memcpy(g_record.oam, ppu->oam, 512);
    memcpy(g_record.oam_high, ppu->oam + 512, 32);
    memcpy(g_record.vram, ppu_vram(ppu), sizeof g_record.vram);
  }
  // This is a pointer into the PPU's frame, not a copy, and it is only good until that frame is
  // drawn again.
  g_record.picture = ppu->frame;
  g_record.pitch = ppu->frame_pitch;
  g_record.render_flags = ppu->render_flags;
  if (dump) ppu_dump_write(&g_record);
  return &g_record;
}
