// PPU record lifetime, host picture set-up, the per-thread pixel switch, the
// "PPU0" state chunk and the register snapshot.
#include "lumenforge/ppu/ppu.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/ppu/hd_capture.h"

#include "lumenforge/base/state_stream.h"
#include "lumenforge/base/env_switch.h"

// Per thread: whether this thread's PPU draws lines (a thread can turn its own off).
static thread_local uint8_t t_render_enabled = 1;
constinit PpuMachineContext g_ppu_context;

namespace {
struct PpuOptions {
  uint8_t layer_mask = 0xFF;
  bool layer_mask_read = false;
};
// Read once from the environment; the same for every machine.
constinit PpuOptions s_options;
}  // namespace

void ppu_set_host(const PpuHost* host) {
  g_ppu_context.host = host ? *host : PpuHost{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// The $2137 counter latch and the HDMAEN record of the history (ppu_internal).
bool ppu_host_counter_latch(uint16_t* h, uint16_t* v) {
  // On false, *h and *v are left as they were. On true without a beam callback they read 0, 0.
  if (!g_ppu_context.host.counter_latch || !g_ppu_context.host.counter_latch(g_ppu_context.host.user)) return false;
  *h = 0;
  *v = 0;
  if (g_ppu_context.host.beam) g_ppu_context.host.beam(g_ppu_context.host.user, h, v);
  return true;
}

uint8_t ppu_host_hdma_enables() {
  return g_ppu_context.host.hdma_enables ? g_ppu_context.host.hdma_enables(g_ppu_context.host.user) : 0;
}

Ppu* ppu_new() {
  Ppu* p = static_cast<Ppu*>(calloc(1, sizeof(Ppu)));
  if (!p) return nullptr;
  // The fields set here are those whose starting value is not zero. A brightness of 255 lies
  // outside the register's 0..15, so the colour table cannot pass for current.
  p->ws.hold_enabled = 1;
  p->tracker_line = -1;
  p->brightness_cache = 255;
  ppu_line_cache_forget();
  return p;
}

void ppu_reset(Ppu* p) {
  if (!p) return;
  ppu_line_cache_forget();
  // The picture buffers, render flags and capture belong to the host and are carried across the
  // memset. Host settings not saved here, such as the fetch hook, injected sprites and plane
  // clips, are lost and must be set again after a reset.
  uint32_t* frame = p->frame;
  uint32_t pitch = p->frame_pitch;
  uint32_t flags = p->render_flags;
  void* capture = p->hd_capture;
  hd_capture_clear(static_cast<HdCapture*>(capture));
  uint32_t* hires = p->hires;
  uint32_t hires_pitch = p->hires_pitch;
  uint32_t plane_pitch[5];
  uint32_t* plane[5];
  memcpy(plane_pitch, p->plane_pitch, sizeof plane_pitch);
  memcpy(plane, p->plane, sizeof plane);
  // This also takes the VRAM and OAM generation counters back to 0, so lines kept under the old
  // counts must already have been forgotten.
  memset(p, 0, sizeof(Ppu));
  p->frame = frame;
  p->frame_pitch = pitch;
  p->render_flags = flags;
  p->hd_capture = capture;
  p->hires = hires;
  p->hires_pitch = hires_pitch;
  memcpy(p->plane_pitch, plane_pitch, sizeof plane_pitch);
  memcpy(p->plane, plane, sizeof plane);
  p->vram_step = 1;
  p->ws.hold_enabled = 1;
  p->tracker_line = -1;
  p->brightness_cache = 255;
}

void ppu_free(Ppu* p) {
  if (!p) return;
  ppu_line_cache_forget();
  // The capture object itself is not freed here; its attachment is cleared while the record still
  // exists.
  if (p->hd_capture) hd_capture_attach(static_cast<HdCapture*>(p->hd_capture), nullptr, 0);
  free(p);
}

// ---- Per-thread switch and process-wide flags ----

bool ppu_set_render_enabled(bool on) {
  // Returns the former setting so that a caller can switch drawing off for a stretch and then put
  // back what it found. Other threads are not affected.
  bool prev = t_render_enabled != 0;
  t_render_enabled = on ? 1 : 0;
  return prev;
}
bool ppu_render_enabled() { return t_render_enabled != 0; }
void ppu_set_speculative(uint8_t on) { g_ppu_context.speculative = on ? 1 : 0; }
bool ppu_speculative() { return g_ppu_context.speculative != 0; }
int ppu_span_renderer_active() { return 1; }
uint8_t ppu_layer_mask() { return s_options.layer_mask; }

// ---- Host set-up ----

static void clear_hires_marks(Ppu* p) {
  // The marks and their summary flag are cleared together, since ppu_frame_has_hires_lines looks
  // at the flag alone.
  memset(p->hires_marks, 0, sizeof p->hires_marks);
  p->hires_any = 0;
}

void ppu_set_frame_buffer(Ppu* p, uint32_t* pixels, uint32_t pitch, uint32_t render_flags) {
  // The variable is read on the first call, even one with a null Ppu; until then ppu_layer_mask
  // returns 0xFF. Base 0 accepts 0x1F, 037 and 31 alike, and only the low 8 bits are kept. An
  // unset or empty variable leaves every layer on.
  if (!s_options.layer_mask_read) {
    s_options.layer_mask_read = true;
    const char* e = env_raw("LUMENFORGE_LAYER_MASK");
    if (e && *e) s_options.layer_mask = static_cast<uint8_t>(strtoul(e, nullptr, 0));
  }
  if (!p) return;
  p->frame = pixels;
  p->frame_pitch = pitch;
  p->render_flags = render_flags;
  // The marks describe lines drawn for the earlier frame buffer, so setting a new one starts them
  // afresh.
  if (p->hires) clear_hires_marks(p);
}

bool ppu_set_hires_buffer(Ppu* p, uint32_t* pixels, uint32_t pitch) {
  if (!p) return false;
  if (pixels) {
    // The pitch is in bytes: 1024 is 256 pixels and 5376 is the full 1344 columns. A refused pitch
    // leaves the former buffer in place.
    if (pitch < 1024 || pitch > 5376 || (pitch & 3)) return false;
    p->hires = pixels;
    p->hires_pitch = pitch;
    return true;
  }
  p->hires = nullptr;
  p->hires_pitch = 0;
  clear_hires_marks(p);
  return true;
}

bool ppu_frame_has_hires_lines(const Ppu* p) { return p && p->hires_any; }

bool ppu_line_is_hires(const Ppu* p, int line) {
  if (!p || line < 1 || line > 240) return false;
  return p->hires_marks[line == 240 ? 0 : line] != 0;
}

void ppu_clear_plane_clips(Ppu* p) {
  if (!p) return;
  memset(p->plane_clip, 0, sizeof p->plane_clip);
}

void ppu_clear_layer_planes(Ppu* p) {
  if (!p) return;
  for (int i = 0; i < 5; i++) {
    p->plane[i] = nullptr;
    p->plane_pitch[i] = 0;
  }
  ppu_clear_plane_clips(p);
}

bool ppu_set_layer_plane(Ppu* p, int plane, uint32_t* pixels, uint32_t pitch) {
  if (!p || plane < 0 || plane > 4) return false;
  if (pixels) {
    // With the multiple-of-4 test the largest pitch that passes is 5376, the same as for the hires
    // buffer.
    if (pitch < 1024 || pitch > 5379 || (pitch & 3)) return false;
    p->plane[plane] = pixels;
    p->plane_pitch[plane] = pitch;
    return true;
  }
  p->plane[plane] = nullptr;
  p->plane_pitch[plane] = 0;
  p->plane_clip[plane].left = 0;
  p->plane_clip[plane].flags = 0;
  return true;
}

bool ppu_set_layer_clip(Ppu* p, int plane, int x, int y, int width, int height, uint8_t flags) {
  if (!p || plane < 0 || plane > 4 || width <= 0 || height <= 0) return false;
  int l = x, r = x + width, t = y, b = y + height;
  // The rectangle is cut to the line buffer's columns and 240 lines, with right and bottom
  // exclusive. x = -600 with width 100 keeps -544 to -500; x = -700 ends at -600, left of the
  // buffer, and is refused without changing the old clip.
  if (l < -544) l = -544;
  if (r > 800) r = 800;
  if (t < 0) t = 0;
  if (b > 240) b = 240;
  if (l >= r || t >= b) return false;
  PpuPlaneClip* c = &p->plane_clip[plane];
  c->left = static_cast<int16_t>(l);
  c->right = static_cast<int16_t>(r);
  c->top = static_cast<int16_t>(t);
  c->bottom = static_cast<int16_t>(b);
  c->flags = flags & 1;
  c->first_sprite = 0;
  // Only plane 4 gets a sprite range, and it starts as all 128 sprites.
  c->sprite_count = plane == 4 ? 128 : 0;
  return true;
}

void ppu_set_fetch_hook(Ppu* p, PpuFetchHook fn, void* user) {
  if (!p) return;
  p->fetch_hook = fn;
  // Without a hook the user pointer is dropped too, so none is left behind.
  p->fetch_user = fn ? user : nullptr;
}

void ppu_set_injected_sprites(Ppu* p, const PpuInjectedSprite* list, uint32_t count) {
  if (!p) return;
  // The list is kept by pointer, not copied, so the caller must keep it alive until it is replaced
  // or cleared. A null list forces the count to 0.
  p->injected = list;
  p->injected_count = list ? count : 0;
}

void ppu_set_sprite_x(Ppu* p, int sprite, int16_t x) {
  if (!p || sprite < 0 || sprite > 127) return;
  p->ws.x_override[sprite] = x;
  // One valid bit per sprite: sprite 10 sets bit 2 of byte 1. The overrides also have a common
  // switch, set by ppu_set_sprite_x_enabled.
  p->ws.x_override_valid[sprite >> 3] |= static_cast<uint8_t>(1u << (sprite & 7));
}

void ppu_set_sprite_x_enabled(Ppu* p, uint8_t on) {
  if (!p) return;
  p->ws.x_override_flag = on ? 1 : 0;
}

void ppu_cgram_changed(Ppu* p) {
  if (p) p->colour_cache_valid = 0;
}

// ---- "PPU0" chunk ----

void ppu_transfer_state(Ppu* p, StateStream* s) {
  if (!p || !s) return;
  uint8_t header[8] = {'P', 'P', 'U', '0', 0, 0, 0, 0};
  // The size counts what follows the 8-byte header: 64 bytes of registers and 66,592 of memories
  // make 66,656.
  uint32_t size = PPU_STATE_CHUNK_BYTES;
  memcpy(header + 4, &size, 4);
  if (state_stream_loading(s)) {
    // Keep the memories to tell whether VRAM or OAM really changed.
    static uint16_t old_vram[32768];
    // The old copies are static, which keeps some 66 KB off the stack but means that two loads
    // must not run at the same time.
    static uint8_t old_oam[544];
    memcpy(old_vram, p->vram, sizeof old_vram);
    memcpy(old_oam, p->oam, sizeof old_oam);
    state_transfer(s, header, 8);
    state_transfer(s, &p->r, sizeof p->r);
    // One transfer covers CGRAM, OAM and VRAM because the record lays them end to end. Moving or
    // inserting a member there would change the saved format.
    state_transfer(s, p->cgram, PPU_MEMORY_BLOCK_BYTES);
    // The counters move only on a real difference, so work keyed to them survives loading a state
    // with the same memories. CGRAM has no such counter, so its colour cache is dropped on every
    // load.
    if (memcmp(old_vram, p->vram, sizeof old_vram) != 0) p->vram_generation++;
    if (memcmp(old_oam, p->oam, sizeof old_oam) != 0) p->oam_generation++;
    p->brightness_cache = 255;
    p->colour_cache_valid = 0;
    ppu_line_cache_forget();
  } else {
    // Order and sizes must stay the same as in the loading branch.
    state_transfer(s, header, 8);
    state_transfer(s, &p->r, sizeof p->r);
    state_transfer(s, p->cgram, PPU_MEMORY_BLOCK_BYTES);
  }
}

// ---- Register snapshot ----

void ppu_snapshot_capture(const Ppu* p, PpuRegisterSnapshot* o) {
  if (!p || !o) return;
  // Clearing first gives the reserved bytes a fixed value, so equal states give equal snapshots.
  // The register image and the memories are not part of it.
  memset(o, 0, sizeof *o);
  o->vram_addr = p->vram_addr;
  o->vram_prefetch = p->vram_prefetch;
  o->vram_inc_high = p->vram_inc_high;
  o->vram_remap = p->vram_remap;
  o->vram_step = p->vram_step;
  o->cgram_addr = p->cgram_addr;
  o->cgram_second = p->cgram_second;
  o->cgram_latch = p->cgram_latch;
  o->scroll_prev = p->scroll_prev;
  o->scroll_hlow = p->scroll_hlow;
  o->m7_latch = p->m7_latch;
  o->mosaic_start_line = p->mosaic_start_line;
  o->m7_start_x = p->m7_start_x;
  o->m7_start_y = p->m7_start_y;
  o->hcounter = p->hcounter;
  o->vcounter = p->vcounter;
  o->hcounter_second = p->hcounter_second;
  o->vcounter_second = p->vcounter_second;
  o->counters_latched = p->counters_latched;
  o->time_over = p->time_over;
  o->range_over = p->range_over;
  o->field_parity = p->field_parity;
  o->overscan_latch = p->overscan_latch;
  o->interlace_latch = p->interlace_latch;
  o->oam_addr = p->oam_addr;
  o->oam_high = p->oam_high;
  o->oam_second = p->oam_second;
  o->oam_latch = p->oam_latch;
  o->tracker_line = p->tracker_line;
  memcpy(o->tracker_x, p->tracker_x, sizeof o->tracker_x);
  memcpy(o->tracker_key, p->tracker_key, sizeof o->tracker_key);
  memcpy(o->tracker_known, p->tracker_known, sizeof o->tracker_known);
  memcpy(o->tracker_hold, p->tracker_hold, sizeof o->tracker_hold);
}

// Brings any non-zero byte from a snapshot down to 1, so 0xFF is restored as 1. Fields that hold
// numbers or bit patterns, such as vram_step and vram_remap, are copied whole.
static uint8_t as_flag(uint8_t v) { return v ? 1 : 0; }

void ppu_snapshot_restore(Ppu* p, const PpuRegisterSnapshot* in) {
  if (!p || !in) return;
  p->vram_addr = in->vram_addr;
  p->vram_prefetch = in->vram_prefetch;
  p->vram_inc_high = as_flag(in->vram_inc_high);
  p->vram_remap = in->vram_remap;
  p->vram_step = in->vram_step;
  p->cgram_addr = in->cgram_addr;
  p->cgram_second = as_flag(in->cgram_second);
  p->cgram_latch = in->cgram_latch;
  p->scroll_prev = in->scroll_prev;
  p->scroll_hlow = in->scroll_hlow;
  p->m7_latch = in->m7_latch;
  p->mosaic_start_line = in->mosaic_start_line;
  p->m7_start_x = in->m7_start_x;
  p->m7_start_y = in->m7_start_y;
  p->hcounter = in->hcounter;
  p->vcounter = in->vcounter;
  p->hcounter_second = as_flag(in->hcounter_second);
  p->vcounter_second = as_flag(in->vcounter_second);
  p->counters_latched = as_flag(in->counters_latched);
  p->time_over = as_flag(in->time_over);
  p->range_over = as_flag(in->range_over);
  p->field_parity = as_flag(in->field_parity);
  p->overscan_latch = as_flag(in->overscan_latch);
  p->interlace_latch = as_flag(in->interlace_latch);
  p->oam_addr = in->oam_addr;
  p->oam_high = as_flag(in->oam_high);
  p->oam_second = as_flag(in->oam_second);
  p->oam_latch = in->oam_latch;
  p->tracker_line = in->tracker_line;
  // The tracker arrays have the same sizes on both sides; changing one in the record means
  // changing the snapshot layout with it.
  memcpy(p->tracker_x, in->tracker_x, sizeof p->tracker_x);
  memcpy(p->tracker_key, in->tracker_key, sizeof p->tracker_key);
  memcpy(p->tracker_known, in->tracker_known, sizeof p->tracker_known);
  memcpy(p->tracker_hold, in->tracker_hold, sizeof p->tracker_hold);
}

void ppu_clear_sprite_motion(Ppu* p) {
  if (!p) return;
  p->ws.hold_enabled = 1;
  // Line -1 is the starting value that ppu_new and ppu_reset use as well. Only the tracker and the
  // hold switch are reset; the sprite x overrides stay.
  p->tracker_line = -1;
  memset(p->tracker_x, 0, sizeof p->tracker_x);
  memset(p->tracker_key, 0, sizeof p->tracker_key);
  memset(p->tracker_known, 0, sizeof p->tracker_known);
  memset(p->tracker_hold, 0, sizeof p->tracker_hold);
}
