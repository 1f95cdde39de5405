// PPU register writes ($2100-$2133) and reads ($2134-$213F): the data ports of
// VRAM, CGRAM and OAM with their latches, the scroll and mode 7 write-twice
// latches, the multiplier, the H/V counter latch and the status registers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ws_world.h"
#include "lumenforge/base/env_switch.h"

namespace {
// Turns CPU accesses to the PPU registers into changes of the Ppu state, and reads back through
// the same ports. A write enters through ppu_write or ppu_write_machine, is noted for the journal
// and history, then goes through one switch that stores it or hands it to a data port. The ports
// share address, latch and byte-toggle fields between reads and writes, so the order of accesses
// decides what each one reaches. OAM and CGRAM reads during display first ask the host for the
// beam position and may return what the drawing hardware is addressing instead. Hooks and log
// settings are process-wide, not kept per Ppu.
struct PpuRegisterHooks {
  PpuVramWriteHook vram_write = nullptr;
  PpuHvLatchHook hv_latch = nullptr;
  PpuBeamPositionHook beam_position = nullptr;
  PpuGuestPcHook guest_pc = nullptr;
};
// One machine's seams, installed when the machine is made.
constinit PpuRegisterHooks s_hooks;

// The "[vram_pc]" log's range and budget and the render-read switch.
struct PpuRegisterDiag {
  int vram_log_state = -1;  // -1 unread, 0 off, 1 on
  unsigned vram_log_lo = 0, vram_log_hi = 0;
  // Lines left to print. Each logged line takes one, and at zero the log falls silent though its
  // state stays 1.
  int vram_log_count = 400;
  // Same three states as vram_log_state: -1 unread, 0 off, 1 on.
  int render_reads = -1;
};
// Read once from the environment; one log per process.
constinit PpuRegisterDiag s_diag;
}  // namespace

// Passing null to these setters removes the hook, since each use tests its pointer first. Without
// guest_pc the log prints pc 0, and without beam_position OAM and CGRAM reads follow the port
// address alone.
void ppu_set_vram_write_hook(PpuVramWriteHook fn) { s_hooks.vram_write = fn; }
void ppu_set_hv_latch_hook(PpuHvLatchHook fn) { s_hooks.hv_latch = fn; }
void ppu_set_beam_position_hook(PpuBeamPositionHook fn) { s_hooks.beam_position = fn; }
void ppu_set_guest_pc_hook(PpuGuestPcHook fn) { s_hooks.guest_pc = fn; }

// Rotates the low 8, 9 or 10 address bits left by three and leaves the bits above them alone. In
// mode 1, $0021 becomes $0009: the low five bits move up to $08 and the top three, here 1, drop to
// the bottom. Bit 15 passes through, so callers mask with $7FFF before indexing.
static uint16_t ppu_vram_remap(uint16_t a, uint8_t mode) {
  switch (mode & 3) {
    case 1: return static_cast<uint16_t>((a & 0xFF00) | ((a << 3) & 0xF8) | ((a >> 5) & 7));
    case 2: return static_cast<uint16_t>((a & 0xFE00) | ((a << 3) & 0x1F8) | ((a >> 6) & 7));
    case 3: return static_cast<uint16_t>((a & 0xFC00) | ((a << 3) & 0x3F8) | ((a >> 7) & 7));
    default: return a;
  }
}

// ---- "[vram_pc]" log ----

// The digits of base 16 or 10 at *p, and nothing else (no blank, sign or
// "0x"): false when there are none. A value past 32 bits stays at the largest.
static bool vram_log_number(const char** p, unsigned base, uint32_t* out) {
  uint64_t v = 0;
  const char* c = *p;
  for (;; c++) {
    unsigned d;
    if (*c >= '0' && *c <= '9')
      d = unsigned(*c - '0');
    else if (base == 16 && ((*c | 0x20) >= 'a' && (*c | 0x20) <= 'f'))
      d = unsigned((*c | 0x20) - 'a' + 10);
    else
      break;
    v = v * base + d;
    // Clamping after each digit also keeps the next multiply well inside 64 bits, however long the
    // text is.
    if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
  }
  // On failure neither *p nor *out is touched, so the caller's defaults survive.
  if (c == *p) return false;
  *p = c;
  *out = uint32_t(v);
  return true;
}

// "lo-hi" in hexadecimal, then optionally ":" and a decimal line count; any
// other text leaves the log off.
static void vram_log_init() {
  // Off is set first, so each early return below leaves a settled state and the environment is not
  // read again.
  s_diag.vram_log_state = 0;
  const char* e = env_raw("LUMENFORGE_VRAM_PC_LOG");
  if (!e || !*e) return;
  uint32_t lo = 0, hi = 0, count = 400;
  // "1000-1FFF:50" gives words $1000 to $1FFF and 50 lines; without the colon part the count stays
  // 400. The tests run left to right, each moving e past what it accepted.
  if (!vram_log_number(&e, 16, &lo) || *e++ != '-' || !vram_log_number(&e, 16, &hi)) return;
  if (*e == ':') {
    e++;
    if (!vram_log_number(&e, 10, &count)) return;
  }
  if (*e) return;
  s_diag.vram_log_lo = lo;
  s_diag.vram_log_hi = hi;
  // The count is kept as an int, so larger values are capped at its maximum instead of turning
  // negative and silencing the log.
  s_diag.vram_log_count = count > 0x7FFFFFFFu ? 0x7FFFFFFF : int(count);
  s_diag.vram_log_state = 1;
}

static void vram_log_line(const Ppu* p, uint8_t reg, uint16_t word, uint8_t value) {
  // The write that reads the range only switches the log on; the writes after
  // it are the ones logged.
  if (s_diag.vram_log_state < 0) {
    vram_log_init();
    return;
  }
  if (s_diag.vram_log_state == 0 || s_diag.vram_log_count <= 0) return;
  // Compared as a 15-bit word address, the same one that indexes VRAM, so an access through $8000
  // and up matches its mirror below.
  unsigned w = word & 0x7FFF;
  if (w < s_diag.vram_log_lo || w > s_diag.vram_log_hi) return;
  s_diag.vram_log_count--;
  int frame = 0;
  ppu_journal_position(&frame, nullptr);
  const uint32_t pc = s_hooks.guest_pc ? s_hooks.guest_pc() & 0xFFFFFF : 0u;
  fprintf(stderr, "[vram_pc] f=%d pc=$%06X $21%02X word=$%04X val=$%02X ptr=$%04X inc=%u onHigh=%d remap=%d\n",
          frame, pc, reg, w, value, p->vram_addr, p->vram_step, p->vram_inc_high, p->vram_remap);
}

// Still true while the environment is unread, because the next VRAM write may switch the log on.
bool ppu_vram_log_may_print() { return s_diag.vram_log_state != 0 && s_diag.vram_log_count > 0; }

// ---- Data ports ----

// The log's line when it is on (read from the environment at the first write);
// off, the port writes only test it.
static inline void vram_log(const Ppu* p, uint8_t reg, uint16_t word, uint8_t value) {
  if (s_diag.vram_log_state != 0) vram_log_line(p, reg, word, value);
}

__attribute__((always_inline)) static inline void vram_port_write(Ppu* p, bool high, uint8_t value) {
  uint16_t w = ppu_vram_remap(p->vram_addr, p->vram_remap);
  // Logged before the address moves, so ptr shows the address this byte was written through.
  vram_log(p, high ? 0x19 : 0x18, w, value);
  uint16_t* cell = &p->vram[w & 0x7FFF];
  const uint16_t before = *cell;
  if (high)
    *cell = static_cast<uint16_t>((*cell & 0x00FF) | (value << 8));
  else
    *cell = static_cast<uint16_t>((*cell & 0xFF00) | value);
  // A byte written as it was keeps the content mark in step.
  if (*cell == before && p->vram_content_seen == p->vram_generation) p->vram_content_seen++;
  // The generation rises on every write, changed or not. vram_content_seen follows only if it was
  // level and the word kept its value, so the two being equal means the contents are still those
  // last seen. After a real change the mark stays behind, and later identical writes can't bring
  // it level.
  p->vram_generation++;
  // What a history replay writes was told when it was first written.
  if (g_dma_source_marker != 3) {
    // The hook gets a byte address: word $1234 is reported as $2468 for the low byte and $2469 for
    // the high byte.
    if (s_hooks.vram_write) s_hooks.vram_write(static_cast<uint16_t>(((w * 2) & 0xFFFE) + (high ? 1 : 0)), value);
    if (ws_world_any_enabled()) ws_world_note_vram_write(uint16_t(w & 0x7FFF), *cell);
  }
  // Only the port chosen by bit 7 of $2115 moves the address, and only after the store, so the
  // other byte of a pair lands in the same word.
  if (p->vram_inc_high == (high ? 1 : 0)) p->vram_addr = static_cast<uint16_t>(p->vram_addr + p->vram_step);
}

// Has the effect of a $2118 write followed by a $2119 write. With the address at $0100, step 1 and
// the increment on the low byte, the low byte goes to $0100, the high byte to $0101, and the
// address ends at $0101.
void ppu_vram_word_write(Ppu* p, uint16_t value) {
  if (!p) return;
  const uint8_t lo = static_cast<uint8_t>(value), hi = static_cast<uint8_t>(value >> 8);
  ppu_history_note_write(p, 0x2118, lo);
  ppu_history_note_write(p, 0x2119, hi);
  if (!p->vram_inc_high) {
    // The address moves between the two bytes: the high byte belongs to the
    // next word.
    vram_port_write(p, false, lo);
    vram_port_write(p, true, hi);
    return;
  }
  uint16_t w = ppu_vram_remap(p->vram_addr, p->vram_remap);
  vram_log(p, 0x18, w, lo);
  vram_log(p, 0x19, w, hi);
  // Both counters move by two here to match the two byte writes this path replaces.
  if (p->vram[w & 0x7FFF] == value && p->vram_content_seen == p->vram_generation) p->vram_content_seen += 2;
  p->vram[w & 0x7FFF] = value;
  p->vram_generation += 2;
  if (g_dma_source_marker != 3) {
    if (s_hooks.vram_write) {
      s_hooks.vram_write(static_cast<uint16_t>((w * 2) & 0xFFFE), lo);
      s_hooks.vram_write(static_cast<uint16_t>(((w * 2) & 0xFFFE) + 1), hi);
    }
    if (ws_world_any_enabled()) ws_world_note_vram_write(uint16_t(w & 0x7FFF), value);
  }
  p->vram_addr = static_cast<uint16_t>(p->vram_addr + p->vram_step);
}

// Loads the read buffer from the current address without moving it. The address writes and the
// VRAM reads both rely on this.
static void vram_prefetch(Ppu* p) {
  p->vram_prefetch = p->vram[ppu_vram_remap(p->vram_addr, p->vram_remap) & 0x7FFF];
}

static void oam_advance(Ppu* p) {
  p->oam_addr = static_cast<uint8_t>(p->oam_addr + 1);
  // The word address wraps after 255 and switches tables, so a long transfer runs from the
  // 512-byte table into the high one, and back after another 256 words.
  if (p->oam_addr == 0) p->oam_high ^= 1;
}

static void oam_port_write(Ppu* p, uint8_t value) {
  if (p->oam_high) {
    // High-table bytes are stored at once, without the latch. Only four address bits count, so its
    // 32 bytes repeat every 16 words.
    p->oam[512 + (((p->oam_addr * 2) & 0x1E) | p->oam_second)] = value;
    p->oam_generation++;
    if (p->oam_second) oam_advance(p);
  } else if (!p->oam_second) {
    // The first byte of a low-table word only waits in the latch; OAM changes when the second
    // arrives, and both are stored together. A lone first byte therefore leaves OAM and its
    // generation untouched.
    p->oam_latch = value;
  } else {
    unsigned a = p->oam_addr;
    p->oam[a * 2] = p->oam_latch;
    p->oam[a * 2 + 1] = value;
    p->oam_generation++;
    if (!(a & 1) && g_dma_source_marker != 3) {
      // Even words hold a sprite's X/Y: a fresh X cancels a host override.
      unsigned s = a >> 1;
      // One bit per sprite: word 10 belongs to sprite 5, which is bit 5 of byte 0. Replayed writes
      // skip this and leave the override in place.
      p->ws.x_override_valid[s >> 3] &= static_cast<uint8_t>(~(1u << (s & 7)));
    }
    oam_advance(p);
  }
  p->oam_second ^= 1;
}

static uint8_t oam_port_read(Ppu* p) {
  uint8_t v;
  if (p->oam_high) {
    v = p->oam[512 + (((p->oam_addr * 2) & 0x1E) | p->oam_second)];
    if (p->oam_second) oam_advance(p);
  } else {
    v = p->oam[p->oam_addr * 2 + p->oam_second];
    if (p->oam_second) oam_advance(p);
  }
  p->oam_second ^= 1;
  return v;
}

// ---- Writes ----

static void write_hofs(Ppu* p, int layer, uint8_t value) {
  // Writing $34 then $01 gives $134: $01 supplies bits 8 and 9, scroll_prev bits 3 to 7 and
  // scroll_hlow bits 0 to 2. Vertical writes replace scroll_prev but not scroll_hlow, so mixing
  // the two kinds between the halves changes the result. The register must be computed before the
  // latches take the new byte.
  p->r.hscroll[layer] =
      static_cast<uint16_t>(((value << 8) | (p->scroll_prev & 0xF8) | (p->scroll_hlow & 7)) & 0x3FF);
  p->scroll_prev = value;
  p->scroll_hlow = value;
}

static void write_vofs(Ppu* p, int layer, uint8_t value) {
  p->r.vscroll[layer] = static_cast<uint16_t>(((value << 8) | p->scroll_prev) & 0x3FF);
  p->scroll_prev = value;
}

// A register write with its notes. kMachine: `p` is the machine's PPU and the
// beam stands on `beam_line` (the caller knows both, so the history asks the
// host for neither).
template <bool kMachine>
__attribute__((always_inline)) static inline void write_register(Ppu* p, uint8_t reg, uint8_t value, int beam_line) {
  // A replayed write is neither journalled nor recorded again.
  if (g_dma_source_marker != 3) {
    // The four data ports for OAM, VRAM and CGRAM are left out of the journal, while the history
    // note below receives every register. Both notes come before the state changes.
    if (reg <= 0x33 && reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22)
      ppu_journal_write(static_cast<uint16_t>(0x2100 + reg), value);
    if constexpr (kMachine)
      ppu_history_note_machine_write(static_cast<uint16_t>(0x2100 + reg), beam_line, value);
    else
      ppu_history_note_write(p, static_cast<uint16_t>(0x2100 + reg), value);
  }
  if (reg > 0x33) return;
  PpuRegs* r = &p->r;
  switch (reg) {
    case 0x00: r->inidisp = value; break;
    case 0x01: r->obsel = value; break;
    case 0x02:
      r->oamaddl = value;
      p->oam_addr = value;
      // Writing either address register reloads the whole OAM address from both stored halves and
      // restarts at the first byte, which drops a half-written word.
      p->oam_high = r->oamaddh & 1;
      p->oam_second = 0;
      break;
    case 0x03:
      r->oamaddh = value;
      p->oam_high = value & 1;
      p->oam_addr = r->oamaddl;
      p->oam_second = 0;
      break;
    case 0x04: oam_port_write(p, value); break;
    case 0x05: r->bgmode = value; break;
    case 0x06:
      r->mosaic = value;
      p->mosaic_start_line = 0;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r->bgsc[reg - 0x07] = value; break;
    case 0x0B: r->bg_tile_adr = static_cast<uint16_t>((r->bg_tile_adr & 0xFF00) | value); break;
    case 0x0C: r->bg_tile_adr = static_cast<uint16_t>((r->bg_tile_adr & 0x00FF) | (value << 8)); break;
    case 0x0D:
      // This register feeds two separate latches: the mode 7 offset pairs with m7_latch, the layer
      // 0 scroll with the scroll latches. Both values are updated whatever the current background
      // mode is.
      r->m7matrix[M7HOFS] = static_cast<int16_t>(((value << 8) | p->m7_latch) & 0x1FFF);
      p->m7_latch = value;
      write_hofs(p, 0, value);
      break;
    case 0x0E:
      r->m7matrix[M7VOFS] = static_cast<int16_t>(((value << 8) | p->m7_latch) & 0x1FFF);
      p->m7_latch = value;
      write_vofs(p, 0, value);
      break;
    // Odd registers $210F, $2111 and $2113 map to layers 1, 2 and 3; the even ones below do the
    // same for vertical scroll.
    case 0x0F: case 0x11: case 0x13: write_hofs(p, (reg - 0x0D) >> 1, value); break;
    case 0x10: case 0x12: case 0x14: write_vofs(p, (reg - 0x0E) >> 1, value); break;
    case 0x15: {
      static const uint8_t steps[4] = {1, 32, 128, 128};
      // A value of $81 means step 32, no remapping, and an increment after the high byte.
      p->vram_step = steps[value & 3];
      p->vram_remap = (value >> 2) & 3;
      p->vram_inc_high = (value >> 7) & 1;
      break;
    }
    case 0x16:
      p->vram_addr = static_cast<uint16_t>((p->vram_addr & 0xFF00) | value);
      vram_prefetch(p);
      break;
    case 0x17:
      p->vram_addr = static_cast<uint16_t>((p->vram_addr & 0x00FF) | (value << 8));
      vram_prefetch(p);
      break;
    case 0x18: vram_port_write(p, false, value); break;
    case 0x19: vram_port_write(p, true, value); break;
    case 0x1A: r->m7sel = value; break;
    case 0x1B: case 0x1C: case 0x1D: case 0x1E:
      // The byte from the previous mode 7 write becomes the low half. The latch is shared with the
      // centre and offset registers, so a write to any of them between two halves replaces the low
      // byte.
      r->m7matrix[reg - 0x1B] = static_cast<int16_t>((value << 8) | p->m7_latch);
      p->m7_latch = value;
      break;
    case 0x1F: case 0x20:
      r->m7matrix[M7X + (reg - 0x1F)] = static_cast<int16_t>(((value << 8) | p->m7_latch) & 0x1FFF);
      p->m7_latch = value;
      break;
    case 0x21:
      p->cgram_addr = value;
      p->cgram_second = 0;
      break;
    case 0x22:
      if (!p->cgram_second) {
        p->cgram_latch = value;
        p->cgram_second = 1;
      } else {
        p->cgram[p->cgram_addr] = static_cast<uint16_t>((value << 8) | p->cgram_latch);
        p->cgram_addr = static_cast<uint8_t>(p->cgram_addr + 1);
        p->cgram_second = 0;
      }
      break;
    case 0x23: case 0x24: case 0x25: {
      int shift = (reg - 0x23) * 8;
      // Each register owns one byte of windowsel: $2123 the lowest, $2125 bits 16 to 23.
      r->windowsel = (r->windowsel & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
      break;
    }
    case 0x26: case 0x27: case 0x28: case 0x29: r->window[reg - 0x26] = value; break;
    case 0x2A: r->wbgobjlog = static_cast<uint16_t>((r->wbgobjlog & 0xFF00) | value); break;
    case 0x2B: r->wbgobjlog = static_cast<uint16_t>((r->wbgobjlog & 0x00FF) | (value << 8)); break;
    case 0x2C: r->tm = value; break;
    case 0x2D: r->ts = value; break;
    case 0x2E: r->tmw = value; break;
    case 0x2F: r->tsw = value; break;
    case 0x30: r->cgwsel = value; break;
    case 0x31: r->cgadsub = value; break;
    case 0x32: {
      uint16_t c = r->fixed_color;
      uint16_t v5 = value & 0x1F;
      // The top three bits choose which of blue, green and red take the 5-bit level, and unchosen
      // channels keep theirs. $3F sets red alone to 31, and $E0 clears all three.
      if (value & 0x80) c = static_cast<uint16_t>((c & ~0x7C00) | (v5 << 10));
      if (value & 0x40) c = static_cast<uint16_t>((c & ~0x03E0) | (v5 << 5));
      if (value & 0x20) c = static_cast<uint16_t>((c & ~0x001F) | v5);
      r->fixed_color = c;
      break;
    }
    case 0x33: r->setini = value; break;
    default: break;  // $2134-$2136 are read-only
  }
}

void ppu_write(Ppu* p, uint8_t reg, uint8_t value) {
  if (p) write_register<false>(p, reg, value, 0);
}

void ppu_write_machine(Ppu* p, uint8_t reg, uint8_t value, int beam_line) {
  if (p) write_register<true>(p, reg, value, beam_line);
}

void ppu_latch_overscan(Ppu* p) {
  // Later writes to $2133 don't reach the latch until this is called again.
  if (p) p->overscan_latch = (p->r.setini >> 2) & 1;
}

void ppu_vblank_reload(Ppu* p) {
  if (!p) return;
  // With forced blank on, the OAM address is left where the program put it; the interlace latch is
  // taken either way.
  if (!(p->r.inidisp & 0x80)) {
    p->oam_addr = p->r.oamaddl;
    p->oam_high = p->r.oamaddh & 1;
    p->oam_second = 0;
  }
  p->interlace_latch = p->r.setini & 1;
}

// ---- Sprite fetch model for OAM reads during display ----

static const uint8_t kObjW[2][8] = {{8, 8, 8, 16, 16, 32, 16, 16}, {16, 32, 64, 32, 64, 64, 32, 32}};
static const uint8_t kObjH[2][8] = {{8, 8, 8, 16, 16, 32, 32, 32}, {16, 32, 64, 32, 64, 64, 64, 32}};

// With bit 7 of $2103 set, evaluation starts at the sprite the OAM address points into: word $10
// is byte $20, so sprite 8. This uses the live address, so port accesses during the frame shift
// it.
static int oam_first_sprite(const Ppu* p) {
  if (!(p->r.oamaddh & 0x80)) return 0;
  unsigned a = (p->oam_addr * 2u | p->oam_second) + (p->oam_high ? 0x200u : 0u);
  return static_cast<int>((a >> 2) & 0x7F);
}

int ppu_oam_render_step(Ppu* p, int line, int steps, int previous) {
  if (!p) return previous;
  int f = oam_first_sprite(p);
  int list[32];
  int count = 0;
  int size = (p->r.obsel >> 5) & 7;
  for (int k = 0; k < 128 && count < 32; k++) {
    int i = (f + k) & 127;
    int hi = (p->oam[512 + (i >> 2)] >> ((i & 3) * 2)) & 3;
    int x = p->oam[i * 4] | ((hi & 1) << 8);
    // X is a 9-bit signed position, so $1F0 becomes -16.
    if (x & 0x100) x -= 512;
    int y = p->oam[i * 4 + 1];
    int big = (hi >> 1) & 1;
    int w = kObjW[big][size];
    int h = kObjH[big][size];
    if (p->r.setini & 2) h >>= 1;
    // Sprites wholly off either side take no place in the list, except at exactly -256, which does
    // count toward the limit of 32.
    if (x != -256 && (x + w <= 0 || x > 255)) continue;
    bool in = (y <= line && line < y + h) || (y + h > 255 && line < ((y + h) & 0xFF));
    if (in) list[count++] = i;
  }
  if (count == 0) return previous;
  // Fetching starts from the last sprite found and works back toward the first.
  int pos = count - 1;
  int tiles_left = 0;
  int tile_x = 0;
  // Even steps load the current sprite, odd steps fetch one of its tiles and
  // move to the previous sprite in the list once it has none left.
  for (int s = 0; s <= steps; s++) {
    if ((s & 1) == 0) {
      const int cur = list[pos];
      int hi = (p->oam[512 + (cur >> 2)] >> ((cur & 3) * 2)) & 3;
      int x = p->oam[cur * 4] | ((hi & 1) << 8);
      if (x & 0x100) x -= 512;
      tiles_left = kObjW[(hi >> 1) & 1][size] / 8;
      tile_x = x;
      // Tiles fully left of the screen are skipped: at x -20 two are dropped and the first one
      // fetched starts at -4.
      if (x < -7 && x != -256) {
        int skip = (-x) / 8;
        tiles_left -= skip;
        tile_x += skip * 8;
      }
    } else {
      tiles_left--;
      int tile_end = tile_x + 8;
      tile_x += 8;
      if ((tiles_left <= 0 || tile_end > 256) && pos > 0) pos--;
    }
  }
  // The sprite current after the last step: an odd step that moved on has
  // made the previous one current.
  return list[pos];
}

// ---- Render reads ----

static bool render_reads_on() {
  if (s_diag.render_reads < 0) {
    const char* e = env_raw("LUMENFORGE_PPU_RENDER_READS");
    // On unless the variable begins with "0"; unset or empty text leaves it on.
    s_diag.render_reads = (e && e[0] == '0') ? 0 : 1;
  }
  return s_diag.render_reads == 1;
}

// True with the beam's position when a read happens while the PPU draws.
static bool display_position(const Ppu* p, uint16_t address, int64_t* h, int* v) {
  if (!render_reads_on() || !s_hooks.beam_position || (p->r.inidisp & 0x80)) return false;
  if (!s_hooks.beam_position(address, h, v)) return false;
  // Uses the live overscan bit of $2133, not overscan_latch. h and v mean something to the caller
  // only when this returns true.
  int last = (p->r.setini & 4) ? 240 : 225;
  return *v < last;
}

// Replays every earlier line of the frame from present OAM and registers, because a line without
// sprites hands on the result of the line before. Nothing is cached, so a read costs more the
// lower the beam is.
static int oam_chain_before(Ppu* p, int line) {
  int b = 0;
  for (int l = 0; l < line; l++) b = ppu_oam_render_step(p, l, 69, b);
  return b;
}

static uint8_t oam_render_read(Ppu* p, int64_t h, int v) {
  int d = static_cast<int>(h / 4);
  int f = oam_first_sprite(p);
  unsigned r;
  if (h <= 1020) {
    // In this span the address walks one sprite every two dots from the first one: with f 0, h 40
    // gives d 10, sprite 5 and byte 20. The mask wraps it past sprite 127.
    r = static_cast<unsigned>(((((d + 1) >> 1) + f) * 4) & 0x1FC);
  } else if (h <= 1292) {
    int b = oam_chain_before(p, v);
    if (d > 269)
      r = 4u * static_cast<unsigned>(ppu_oam_render_step(p, v, (d < 339 ? d : 339) - 270, b));
    else
      r = 4u * static_cast<unsigned>(b);
  } else {
    d = h > 1310 ? static_cast<int>(h / 4 - 1) : static_cast<int>((h - 2) / 4);
    int b = oam_chain_before(p, v);
    // The cap at 339 limits the step count to 69, the same full line that oam_chain_before runs.
    // An h of 1300 gives d 324 and 54 steps.
    r = 4u * static_cast<unsigned>(ppu_oam_render_step(p, v, (d < 339 ? d : 339) - 270, b));
  }
  return r > 511 ? p->oam[512 + (r & 0x1F)] : p->oam[r];
}

// ---- Reads ----

uint8_t ppu_read(Ppu* p, uint8_t reg) {
  if (!p) return 0;
  // These four reads advance port state, so the history must know of them. Bit 15 tells them from
  // writes: $2138 is noted as $A138.
  if (reg >= 0x38 && reg <= 0x3B) ppu_history_note_write(p, static_cast<uint16_t>(0x8000 | 0x2100 | reg), 0);
  switch (reg) {
    case 0x34: case 0x35: case 0x36: {
      // Signed 16-bit by signed 8-bit, using the byte last written to $211C. With A $0100 and that
      // byte 2 the product is $000200, so $2135 reads 2 and the other two read 0.
      int32_t prod = static_cast<int32_t>(p->r.m7matrix[M7A]) * static_cast<int8_t>(p->r.m7matrix[M7B] >> 8);
      return static_cast<uint8_t>(prod >> (8 * (reg - 0x34)));
    }
    case 0x37:
      uint16_t beam_h, beam_v;
      if (ppu_host_counter_latch(&beam_h, &beam_v)) {
        if (s_hooks.hv_latch) {
          s_hooks.hv_latch(&p->hcounter, &p->vcounter);
        } else {
          // The host position is in units of a quarter dot, so 400 becomes dot 100. When the hook
          // is installed it fills both counters itself.
          p->hcounter = static_cast<uint16_t>(beam_h / 4);
          p->vcounter = beam_v;
        }
        p->counters_latched = 1;
      }
      return 0;
    case 0x38: {
      int64_t h;
      int v;
      if (display_position(p, 0x2138, &h, &v)) {
        uint8_t b = oam_render_read(p, h, v);
        // The port read's value is discarded, but its address and toggle must still advance. It
        // has to come after oam_render_read, which may derive its first sprite from the address.
        oam_port_read(p);
        return b;
      }
      return oam_port_read(p);
    }
    case 0x39: {
      uint8_t v = static_cast<uint8_t>(p->vram_prefetch);
      if (!p->vram_inc_high) {
        // The buffer is refilled before the address moves, so reads trail by one. After setting
        // $0100, successive reads return words $0100, $0100 and $0101.
        vram_prefetch(p);
        p->vram_addr = static_cast<uint16_t>(p->vram_addr + p->vram_step);
      }
      return v;
    }
    case 0x3A: {
      uint8_t v = static_cast<uint8_t>(p->vram_prefetch >> 8);
      if (p->vram_inc_high) {
        vram_prefetch(p);
        p->vram_addr = static_cast<uint16_t>(p->vram_addr + p->vram_step);
      }
      return v;
    }
    case 0x3B: {
      uint16_t word = p->cgram[p->cgram_addr];
      int64_t h;
      int v;
      // While the beam is drawing and no layer is on the subscreen, the read sees colour 0, but
      // the address and byte toggle advance as usual.
      if (display_position(p, 0x213B, &h, &v) && v != 0 && h >= 88 && h <= 1095 && (p->r.ts & 0x1F) == 0)
        word = p->cgram[0];
      uint8_t out;
      if (!p->cgram_second) {
        out = static_cast<uint8_t>(word);
      } else {
        // A colour has 15 bits, so bit 15 is masked out here even though a CGRAM write stores it.
        out = static_cast<uint8_t>((word >> 8) & 0x7F);
        p->cgram_addr = static_cast<uint8_t>(p->cgram_addr + 1);
      }
      p->cgram_second ^= 1;
      return out;
    }
    case 0x3C: {
      // Alternates between the low byte and bit 8: a counter of $133 reads $33, then $01. Latching
      // anew doesn't reset the toggle; reading $213F does.
      uint8_t out = p->hcounter_second ? static_cast<uint8_t>((p->hcounter >> 8) & 1) : static_cast<uint8_t>(p->hcounter);
      p->hcounter_second ^= 1;
      return out;
    }
    case 0x3D: {
      uint8_t out = p->vcounter_second ? static_cast<uint8_t>((p->vcounter >> 8) & 1) : static_cast<uint8_t>(p->vcounter);
      p->vcounter_second ^= 1;
      return out;
    }
    case 0x3E: return static_cast<uint8_t>((p->time_over << 7) | (p->range_over << 6) | 1);
    case 0x3F: {
      // Built before the clearing below, so this read still reports the latch and the next one
      // shows it clear. The counter values themselves are kept.
      uint8_t out = static_cast<uint8_t>((p->field_parity << 7) | (p->counters_latched << 6) | 3);
      p->counters_latched = 0;
      p->hcounter_second = 0;
      p->vcounter_second = 0;
      return out;
    }
    default: return 0;
  }
}
