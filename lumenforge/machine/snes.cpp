// The machine record, master clock and beam, H/V IRQ points, NMI, auto-joypad
// window, DRAM refresh points and the CPU registers $4200-$421F.
#include "lumenforge/machine/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/cpu/cpu_alu.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/hvbjoy_timing.h"
#include "lumenforge/machine/joypad.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/apu_clock.h"

namespace {

// Moves the beam (h, v, odd_field) along with the master clock and answers the CPU registers that
// depend on it. Catch-ups arrive at snes_run_to, which handles a short move inside a line directly
// and leaves longer ones to snes_advance_beam, where HDMA, IRQ points, vblank and the joypad read
// happen in beam order. Writes to $4200 and $4207-$420A set the enables and targets that the next
// move looks at. Hooks, switches and counters are shared through g_console, while catch_up_guard
// in the Snes record stops a hook from re-entering the walk. snes_reset registers the PPU's beam
// hooks and sets the beam_snes they work on.
constexpr ConsoleRecord& g_console = g_machine.console;

// The environment is read once: -2 means not read yet. The fallback -1 is not resolved into the
// cache, so apu_master_clock_mode() is asked again on each call and a later mode change still
// counts.
bool short_line_enabled() {
  static int cached = -2;
  if (cached == -2) cached = env_tristate("LUMENFORGE_SHORT_LINE", -1);
  if (cached == -1) return apu_master_clock_mode();
  return cached == 1;
}

// Chooses how $4212 bit 6 is found: from the beam at the access's own clock, or from the stored H.
bool hblank_exact() {
  static int cached = -2;
  if (cached == -2) cached = env_tristate("LUMENFORGE_HBLANK_EXACT", -1);
  return cached == -1 ? apu_master_clock_mode() : cached == 1;
}

// The same choice for the vblank and joypad-busy bits of $4212, independent of hblank_exact.
bool hvbjoy_exact() {
  static int cached = -2;
  if (cached == -2) cached = env_tristate("LUMENFORGE_HVBJOY_EXACT", -1);
  return cached == -1 ? apu_master_clock_mode() : cached == 1;
}

// Unlike the switches above this one does not follow the APU clock mode: unset means off.
bool hv_log() {
  static int cached = -2;
  if (cached == -2) cached = env_tristate("LUMENFORGE_HV_LOG", -1);
  return cached == 1;
}

// snes_advance_beam works on local copies of the beam, so it must store them here before it calls
// anything that may read the position from the record.
inline void store_beam(Snes* s, uint32_t h, uint32_t v, uint8_t odd) {
  s->h = uint16_t(h);
  s->v = uint16_t(v);
  s->odd_field = odd;
}

void snes_vblank_start(Snes* s) {
  // The overscan latch and reload belong to line rendering alone; the history flips at every
  // vblank start.
  if (s->line_render && s->ppu) {
    ppu_latch_overscan(s->ppu);
    ppu_vblank_reload(s->ppu);
  }
  ppu_history_flip();
}

// The IRQ target on a line (H in master clocks), or -1 when none.
int irq_target_on_line(const Snes* s, uint32_t line) {
  // With H enabled the point is HTIME dots of four clocks, so HTIME 100 gives clock 400, on every
  // line or just on VTIME. With V alone it is clock 0 of VTIME. The result can lie past the line's
  // end, so callers compare it with the line's length.
  if (s->hirq_enable) {
    if (s->virq_enable && line != s->vtime) return -1;
    return int(s->htime) * 4;
  }
  if (s->virq_enable && line == s->vtime) return 0;
  return -1;
}

// The next IRQ point when it lies on the one line VTIME: k lines ahead (262
// when the beam is on that line past its point), the lines between of full
// length but line 240 of an odd field. False when the point lies past the
// end of that line (the walk below looks no further either).
bool next_irq_on_vtime_line(Snes* s, uint32_t len0, uint64_t* clocks) {
  const uint32_t v = s->v, line = s->vtime, h = s->h;
  const bool odd = s->odd_field;
  const uint32_t t = s->hirq_enable ? uint32_t(s->htime) * 4 : 0;
  if (v == line && t < len0 && t >= h) {
    *clocks = t - h;
    return true;
  }
  const uint32_t k = v == line ? 262 : (line + 262 - v) % 262;
  uint64_t dist = uint64_t(len0 - h) + uint64_t(k - 1) * SNES_CLOCKS_PER_LINE;
  const uint32_t j = (240 + 262 - v) % 262;  // line 240, lines ahead
  if (j >= 1 && j < k) dist += snes_line_length(s, 240, v + j > 261 ? !odd : odd) - uint64_t(SNES_CLOCKS_PER_LINE);
  if (t >= snes_line_length(s, int(line), v + k > 261 ? !odd : odd)) return false;
  *clocks = dist + t;
  return true;
}

// Walks from the beam up to 263 lines to the next IRQ point; false when none.
bool scan_next_irq(Snes* s, uint64_t* clocks) {
  if (!s->hirq_enable && !s->virq_enable) return false;
  // No line has a dot beyond 340 and no frame a line beyond 261, so such targets, the reset value
  // 0x1FF among them, never give an IRQ.
  if (s->hirq_enable && s->htime > 340) return false;
  if (s->virq_enable && s->vtime > 261) return false;
  if (s->virq_enable && s->v <= 261) {
    const uint32_t len0 = snes_line_length(s, int(s->v), s->odd_field);
    // The direct calculation subtracts H from the line's length, so it is used just when H does
    // not exceed it.
    if (s->h <= len0) return next_irq_on_vtime_line(s, len0, clocks);
  }
  uint64_t dist = 0;
  uint32_t v = s->v;
  bool odd = s->odd_field;
  // 263 rather than 262 lines, so that the beam's own line is looked at a second time from clock 0
  // when its point is already behind the beam.
  for (int k = 0; k < 263; k++) {
    uint32_t len = snes_line_length(s, int(v), odd);
    int t = irq_target_on_line(s, v);
    uint32_t from = k == 0 ? s->h : 0;
    if (t >= 0 && uint32_t(t) < len && uint32_t(t) >= from) {
      *clocks = dist + (uint32_t(t) - from);
      return true;
    }
    dist += len - from;
    if (++v > 261) {
      v = 0;
      odd = !odd;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- CPU registers record

static void cpu_registers_reset(CpuRegisters* r) {
  // The 65816 starts in emulation mode: 8-bit accumulator and index registers, the stack in page 1
  // and IRQs masked.
  memset(r, 0, sizeof *r);
  r->s = 0x0100;
  r->i = 1;
  r->x_flag = 1;
  r->m_flag = 1;
  r->e = 1;
}

uint8_t cpu_registers_pack_p(const CpuRegisters* r) {
  return cpu_p_pack(r->n, r->v, r->m_flag, r->x_flag, r->d_flag, r->i, r->z, r->c);
}

void cpu_registers_unpack_p(CpuRegisters* r, uint8_t p) {
  cpu_p_unpack(p, &r->n, &r->v, &r->m_flag, &r->x_flag, &r->d_flag, &r->i, &r->z, &r->c);
  // E is not part of P and must hold its final value before this call. Emulation mode keeps M and
  // X at 1 and the stack in page 1 whatever P says.
  if (r->e) {
    r->m_flag = 1;
    r->x_flag = 1;
    r->s = uint16_t(0x0100 | (r->s & 0xFF));
    r->x &= 0xFF;
    r->y &= 0xFF;
  } else if (p & 0x10) {
    // Switching the index registers to 8 bits loses their high bytes: X = 0x1234 becomes 0x0034,
    // and a later switch to 16 bits does not bring it back.
    r->x &= 0xFF;
    r->y &= 0xFF;
  }
}

// ---------------------------------------------------------------- lifetime

// ---------------------------------------------------------------- the parts' view of the machine

namespace {

// These callbacks look g_snes up at each call instead of keeping a pointer, so the one static host
// table stays usable when g_snes changes or is null.
Ppu* host_ppu(void*) { return g_snes ? g_snes->ppu : nullptr; }
void host_beam(void*, uint16_t* h, uint16_t* v) {
  *h = g_snes ? g_snes->h : 0;
  *v = g_snes ? g_snes->v : 0;
}
bool host_counter_latch(void*) { return g_snes && g_snes->wrio_bit7; }
uint8_t host_hdma_enables(void*) { return dma_last_hdmaen(); }
Dsp* host_dsp() { return (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr; }

}  // namespace

void snes_link_parts() {
  static const PpuHost ppu_host = {nullptr, host_ppu, host_beam, host_counter_latch, host_hdma_enables, &g_frame};
  ppu_set_host(&ppu_host);
  audio_output_set_dsp_source(host_dsp);
}

// The work RAM stays the caller's: it is stored here and snes_free does not release it.
Snes* snes_new(uint8_t* wram) {
  snes_link_parts();
  Snes* s = static_cast<Snes*>(calloc(1, sizeof(Snes)));
  if (!s) return nullptr;
  s->ram = wram;
  s->cpu = static_cast<CpuRegisters*>(calloc(1, sizeof(CpuRegisters)));
  s->apu = apu_new();
  s->dma = dma_new(s);
  s->ppu = ppu_new();
  s->cart = cart_new(s);
  // The APU and PPU may be missing, and the code here tests for them before use; the CPU, DMA and
  // cartridge are used untested and are therefore required.
  if (!s->cpu || !s->dma || !s->cart) {
    snes_free(s);
    return nullptr;
  }
  return s;
}

void snes_free(Snes* s) {
  if (!s) return;
  // The PPU hooks reach the machine through beam_snes, so it must not outlive the record.
  if (g_console.beam_snes == s) g_console.beam_snes = nullptr;
  free(s->cpu);
  if (s->apu) apu_free(s->apu);
  dma_free(s->dma);
  if (s->ppu) ppu_free(s->ppu);
  cart_free(s->cart);
  free(s);
}

// Hard differs from soft in one thing: it also clears the work RAM.
void snes_reset(Snes* s, bool hard) {
  if (!s) return;
  cart_reset(s->cart);
  cpu_registers_reset(s->cpu);
  if (s->apu) apu_reset(s->apu);
  dma_reset(s->dma);
  if (s->ppu) ppu_reset(s->ppu);
  ppu_history_reset();
  if (hard && s->ram) memset(s->ram, 0, SNES_WRAM_SIZE);
  s->wram_port = 0;
  s->h = 0;
  s->v = 0;
  s->apu_owed_cycles = 0;
  s->hirq_enable = s->virq_enable = s->nmi_enable = 0;
  s->htime = s->vtime = 0x1FF;
  s->nmi_latch = s->nmi_flag = s->odd_field = s->paced_access = s->irq_flag = s->vblank = 0;
  s->auto_joypad_enable = 0;
  s->auto_joypad_busy = 0;
  s->strobe = 0;
  s->serial_count1 = s->serial_count2 = 0;
  s->latched_pad1 = s->latched_pad2 = 0;
  joypad_reset();
  s->wrio_bit7 = 1;
  snes_set_memsel(false);
  g_console.beam_snes = s;
  ppu_set_hv_latch_hook(snes_hv_latch_hook);
  ppu_set_beam_position_hook(snes_beam_position_hook);
  ppu_set_guest_pc_hook(machine_guest_pc);
  // The results match the operands: 0xFF * 0xFF = 0xFE01, and 0xFFFF / 0xFF = 0x0101.
  s->wrmpya = 0xFF;
  s->rdmpy = 0xFE01;
  s->wrdiv = 0xFFFF;
  s->rddiv = 0x0101;
}

void snes_state_version_set(uint32_t version) { g_console.state_version = version; }
// Zero means that no version was set and reads as 15.
uint32_t snes_state_version() { return g_console.state_version ? g_console.state_version : 15; }

// The order of these transfers is the save-state format, for writing and reading alike, so a field
// moved or inserted here shifts everything behind it.
void snes_transfer_state(Snes* s, StateStream* st) {
  if (!s) return;
  state_transfer(st, s->cpu, sizeof(CpuRegisters));
  if (s->apu) apu_transfer_state(s->apu, st);
  dma_transfer_state(s->dma, st);
  if (s->ppu) ppu_transfer_state(s->ppu, st);
  cart_transfer_state(s->cart, st);
  // Takes 96 bytes as they lie in the struct from h on, so the order and sizes of those fields are
  // part of the format too.
  state_transfer(st, &s->h, 96);
  if (s->ram) state_transfer(st, s->ram, SNES_WRAM_SIZE);
  state_transfer_value(st, &s->wram_port);
  state_transfer_value(st, &s->strobe);
  state_transfer_value(st, &s->serial_count1);
  state_transfer_value(st, &s->serial_count2);
  state_transfer_value(st, &s->latched_pad1);
  state_transfer_value(st, &s->latched_pad2);
  joypad_transfer_state(st);
  state_transfer_value(st, &s->nmi_flag);
  state_transfer_value(st, &s->odd_field);
  if (s->v > 261) s->v = 261;  // a line past the frame's end would wrap the line counts ahead
  s->cpu->e = 0;
}

// ---------------------------------------------------------------- beam

// A line's length in master clocks: every line but line 240 of an odd field
// is full length.
uint32_t snes_line_length(Snes* s, int line, bool odd) {
  if (line == 240 && odd && short_line_enabled()) {
    if (s && s->ppu && (s->ppu->r.setini & 1)) return SNES_CLOCKS_PER_LINE;
    return SNES_CLOCKS_SHORT_LINE;
  }
  return SNES_CLOCKS_PER_LINE;
}

uint32_t snes_advance_beam(Snes* s, uint32_t n, bool events, uint64_t* stalls_out) {
  if (!s) return 0;
  uint32_t h = s->h, v = s->v;
  uint8_t odd = s->odd_field;
  uint32_t len = snes_line_length(s, int(v), odd);
  // An H past the line's end (a loaded state, or the line made short under
  // the beam) is its last clock: the beam then keeps pace with the clock.
  if (h >= len) h = len - 1;
  const bool beam_hdma = !s->beam_hdma_off;
  uint32_t advanced = 0;
  while (n > 0) {
    uint32_t step = len - h < n ? len - h : n;
    if (events) {
      // Steps are cut to land exactly on the HDMA point, because the test below is for equality:
      // from h = 1050 with n = 500 the step becomes 54 and ends at 1104. The next step starts
      // there and cannot trigger it twice.
      if (v <= 224 && h <= 1023) {
        if (s->auto_joypad_busy && step > 1024 - h) step = 1024 - h;
        if (beam_hdma && step > 1104 - h) step = 1104 - h;
      } else if (beam_hdma && v <= 224 && h <= 1103 && step > 1104 - h) {
        step = 1104 - h;
      }
    }
    if (s->auto_joypad_enable && v == 225 && h == 0) {
      s->auto_joypad_busy = 4224;
      joypad_auto_read(s);
    }
    if (events && g_console.beam_irq) {
      int target = irq_target_on_line(s, v);
      if (target >= 0 && uint32_t(target) < len) {
        uint32_t t = uint32_t(target);
        if (t < h) {
          // Line and clock packed into one number, so a point the beam has already passed is
          // counted once and not again at every following move.
          uint32_t point = v << 16 | t;
          if (!s->irq_this_frame && point != s->last_missed_point) {
            s->missed_irq_points++;
            s->last_missed_point = point;
            s->last_missed_line = uint16_t(v);
            s->last_missed_distance = uint16_t(h - t);
          }
        } else if (t < h + step) {
          // Ends one clock past the point: h = 100 and t = 400 give a step of 301 and h = 401. The
          // point is then behind the beam and is not raised again.
          step = t - h + 1;
          s->irq_flag = 1;
          s->irq_count++;
          s->irq_this_frame = 1;
          s->auto_joypad_busy = s->auto_joypad_busy > step ? uint16_t(s->auto_joypad_busy - step) : 0;
          h += step;
          n -= step;
          advanced += step;
          store_beam(s, h, v, odd);
          s->vblank = v > 224;
          // Stopping short lets the CPU take the IRQ on time. While a DMA runs the CPU is halted,
          // so the walk goes on.
          if (!(s->dma && s->dma->busy)) return advanced;
          continue;
        }
      }
    }
    s->auto_joypad_busy = s->auto_joypad_busy > step ? uint16_t(s->auto_joypad_busy - step) : 0;
    h += step;
    n -= step;
    advanced += step;
    if (beam_hdma && v <= 224 && h == 1104) {
      store_beam(s, h, v, odd);
      uint32_t c = hdma_run_line(s->dma);
      if (stalls_out) *stalls_out += c;
    }
    if (h >= len) {
      v++;
      // The first vblank line. The beam is stored as clock 0 of it before the PPU work, which may
      // ask for the position.
      if (v == 225) {
        if (g_console.nmi_flag_raise) s->nmi_flag = 1;
        store_beam(s, 0, v, odd);
        snes_vblank_start(s);
      }
      if (v > 261) {
        // The frame wraps: the field flips first, so that HDMA set-up and the new line's length
        // see the new field, and an NMI flag nobody read ends with vblank.
        odd ^= 1;
        s->nmi_flag = 0;
        if (events && beam_hdma) {
          store_beam(s, 0, 0, odd);
          uint32_t c = hdma_init_frame(s->dma);
          if (stalls_out) *stalls_out += c;
        }
        if (events && (s->hirq_enable || s->virq_enable) && !s->irq_this_frame) {
          s->frames_without_irq++;
          s->frame_without_irq_vtime = s->vtime;
        }
        s->irq_this_frame = 0;
        v = 0;
      }
      if (events && s->line_render && v <= 224 && s->ppu) {
        store_beam(s, 0, v, odd);
        ppu_run_line_state_only(s->ppu, int(v));
      }
      h = 0;
      len = snes_line_length(s, int(v), odd);
    }
  }
  store_beam(s, h, v, odd);
  s->vblank = v > 224;
  return advanced;
}

// How far the beam can move from where it stands with nothing happening on
// the way: no line end, no HDMA point, no IRQ point, no auto-joypad start and
// no missed IRQ point to note. A move of fewer clocks than this only moves H.
// (Line 240 of an odd field, the one line that may be short, is left to the
// walk: no call is then needed here.)
__attribute__((always_inline)) static inline uint32_t beam_quiet_span(const Snes* s) {
  // Mirrors the stopping points of snes_advance_beam, so an event added there needs its bound
  // here, or short moves will skip it.
  const uint32_t h = s->h, v = s->v;
  if (v == 240 && s->odd_field) return 0;
  const uint32_t len = SNES_CLOCKS_PER_LINE;
  if (h >= len) return 0;
  if (s->auto_joypad_enable && v == 225 && h == 0) return 0;
  uint32_t span = len - h;
  if (!s->beam_hdma_off && v <= 224 && h < 1104 && 1104 - h < span) span = 1104 - h;
  if (g_console.beam_irq) {
    const int target = irq_target_on_line(s, v);
    if (target >= 0 && uint32_t(target) < len) {
      const uint32_t t = uint32_t(target);
      if (t < h) {
        // Passing here would have to record a missed point, which is the walk's job.
        if (!s->irq_this_frame && (v << 16 | t) != s->last_missed_point) return 0;
      } else if (t - h + 1 < span) {
        // Callers move fewer clocks than the span: with h = 100 and t = 400 it is 301, so the
        // longest quiet move ends at 400, just before the walk would raise the IRQ.
        span = t - h + 1;
      }
    }
  }
  return span;
}

void snes_run_to(Snes* s, uint64_t target, bool report_stalls, bool extend_target) {
  if (!s || g_console.clock_frozen || s->catch_up_guard) return;
  // A clock set back changes master alone; the beam stays where it is.
  if (target < s->master) {
    s->master = target;
    return;
  }
  // The common case of a short move within a line: the same as the beam's
  // walk, without the walk.
  const uint64_t left = target - s->master;
  if (left == 0) return;
  if (left < beam_quiet_span(s)) {
    snes_quiet_move(s, target);
    return;
  }
  // From here on a hook that asks for a catch-up returns at once instead of moving the same beam
  // inside this walk.
  s->catch_up_guard = 1;
  for (;;) {
    uint64_t left = target - s->master;
    if (left == 0) break;
    uint32_t n = left > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(left);
    uint64_t stalls = 0;
    uint32_t adv = snes_advance_beam(s, n, true, &stalls);
    s->master += adv;
    if (report_stalls && stalls > 0) {
      if (g_console.advance_hook) g_console.advance_hook(s, stalls);
      // The beam must also cover the time HDMA took from the CPU, so the goal moves on with it;
      // snes_catch_up_fixed leaves the goal as it is.
      if (extend_target) target += stalls;
    }
    // A short advance is an IRQ stop: master stays behind the target, and the next catch-up covers
    // the rest.
    if (adv < n || s->master == target) break;
  }
  s->catch_up_guard = 0;
}

void snes_catch_up_walk(Snes* s, uint64_t target) {
  if (g_console.clock_scale_hook) target = g_console.clock_scale_hook(target, target);
  snes_run_to(s, target, true, true);
}

// True means that nothing is left to do, which includes a frozen clock; false means that nothing
// was moved and the caller has to take the walk.
bool snes_catch_up_quiet(Snes* s, uint64_t target, uint64_t* quiet_until) {
  if (quiet_until) *quiet_until = 0;
  // The hook may change the target, so the span cannot be compared with it here.
  if (g_console.clock_scale_hook) return false;
  if (!s || g_console.clock_frozen || s->catch_up_guard) return true;
  if (target <= s->master) {
    s->master = target;
    return true;
  }
  // snes_run_to's short move within a line. (Each bound of the span falls by
  // the clocks the move takes, so its end stays where it is.)
  const uint64_t left = target - s->master;
  const uint32_t span = beam_quiet_span(s);
  if (left >= span) return false;
  // An absolute time: master 5000 with a span of 200 gives 5200, and later targets below that stay
  // quiet as long as the beam's settings do not change.
  if (quiet_until) *quiet_until = s->master + span;
  snes_quiet_move(s, target);
  return true;
}

void snes_catch_up_fixed(Snes* s, uint64_t target) {
  if (g_console.clock_scale_hook) target = g_console.clock_scale_hook(target, target);
  snes_run_to(s, target, true, false);
}

void snes_run_to_plain(Snes* s, uint64_t target) { snes_run_to(s, target, false, false); }

void snes_advance_by(Snes* s, uint64_t n) {
  if (!s) return;
  // Saved and restored rather than cleared, since this can run inside a catch-up that holds the
  // guard itself.
  uint8_t guard = s->catch_up_guard;
  s->catch_up_guard = 1;
  while (n > 0) {
    uint32_t piece = n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
    uint32_t adv = snes_advance_beam(s, piece, true, nullptr);
    s->master += adv;
    n -= adv;
    if (adv < piece) break;  // an IRQ point: the rest is caught up at the next access
  }
  s->catch_up_guard = guard;
}

namespace {
// A charge counted and given to the advance hook; false when there is none
// (the caller moves the machine itself).
bool charge_to_hook(Snes* s, uint64_t n) {
  // A null machine or an empty charge counts as done, so the callers never reach their own use of
  // s.
  if (!s || n == 0) return true;
  g_console.dma_charge_clocks += n;
  if (!g_console.advance_hook) return false;
  g_console.advance_hook(s, n);
  return true;
}
}  // namespace

void snes_charge(Snes* s, uint64_t n) {
  // Without a hook this goes through the catch-up, which does nothing while the guard is set;
  // snes_charge_direct moves the beam even then.
  if (!charge_to_hook(s, n)) snes_catch_up(s, s->master + n);
}

void snes_charge_direct(Snes* s, uint64_t n) {
  if (!charge_to_hook(s, n)) snes_advance_by(s, n);
}

uint64_t snes_dma_charge_clocks() { return g_console.dma_charge_clocks; }

void snes_beam_at(Snes* s, uint64_t time, int64_t* h_out, int* v_out, bool* short_out) {
  if (!s) {
    if (h_out) *h_out = 0;
    if (v_out) *v_out = 0;
    if (short_out) *short_out = false;
    return;
  }
  // Clocks from the start of the beam's line, negative for a time before it. With h = 100 and a
  // time 300 clocks before master it is -200, which the second loop turns into the last 200 clocks
  // of the previous line. Nothing in the machine moves.
  int64_t b = int64_t(time - s->master) + int64_t(s->h);
  int n = s->v;
  bool odd = s->odd_field;
  for (;;) {
    int64_t len = snes_line_length(s, n, odd);
    if (b < len) break;
    b -= len;
    if (++n > 261) {
      n = 0;
      odd = !odd;
    }
  }
  while (b < 0) {
    if (--n < 0) {
      n = 261;
      odd = !odd;
    }
    b += snes_line_length(s, n, odd);
  }
  if (h_out) *h_out = b;
  if (v_out) *v_out = n;
  if (short_out) *short_out = snes_line_length(s, n, odd) != SNES_CLOCKS_PER_LINE;
}

uint64_t snes_clocks_for_lines(Snes* s, uint32_t count) {
  if (!s) return 0;
  uint64_t total = uint64_t(count) * SNES_CLOCKS_PER_LINE;
  total = total >= s->h ? total - s->h : 0;
  // Passages of line 240 within lines v .. v + count - 1.
  uint32_t first = (240 + 262 - s->v) % 262;
  uint32_t wraps = s->v <= 240 ? 0 : 1;
  for (uint64_t k = first; k < count; k += 262, wraps++) {
    bool odd = (s->odd_field ^ (wraps & 1)) != 0;
    uint32_t len = snes_line_length(s, 240, odd);
    total -= SNES_CLOCKS_PER_LINE - len;
  }
  return total;
}

uint64_t snes_clocks_until_line(Snes* s, int line) {
  if (!s || line < 0 || line > 261) return 0;
  if (s->h == 0 && s->v == line) return 0;
  if (line > s->v) return snes_clocks_for_lines(s, uint32_t(line - s->v));
  return snes_clocks_for_lines(s, uint32_t(line - s->v + 262));
}

uint32_t snes_clocks_until_irq(Snes* s) {
  // Zero covers a pending IRQ as well as no point ahead; snes_irq_offset_scan reports the latter
  // by returning false.
  if (!s || s->irq_flag) return 0;
  uint64_t c;
  if (!scan_next_irq(s, &c)) return 0;
  return c > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(c);
}

// The idle replays ask it where a replayed loop has to stop for the next IRQ
// point when no scheduler names the IRQ time: a replay that ran past the point
// would take the IRQ late.
bool snes_irq_offset_scan(Snes* s, uint64_t base, uint64_t* out) {
  if (!s) return false;
  uint64_t c;
  if (!scan_next_irq(s, &c)) return false;
  if (out) *out = base + c;
  return true;
}

bool snes_hvbjoy_read_in_instruction() { return hblank_exact() || hvbjoy_exact(); }

bool snes_dram_refresh_at_beam() {
  static int cached = -2;
  if (cached == -2) cached = env_tristate("LUMENFORGE_REFRESH_AT_BEAM", -1);
  return cached == -1 ? apu_master_clock_mode() : cached == 1;
}

uint64_t snes_next_refresh_time(Snes* s, uint64_t t) {
  int64_t h;
  int v;
  bool is_short;
  // Asking for t + 1 keeps the answer strictly after t, so a caller that steps from one refresh to
  // the next always moves on.
  snes_beam_at(s, t + 1, &h, &v, &is_short);
  uint64_t b = t + 1 - uint64_t(h);
  // The line's start is rounded down to a multiple of 8 before the offset is added: a line
  // starting at 1003 has its point at 1000 + 538 = 1538.
  uint64_t point = (b & ~uint64_t(7)) + 538;
  if (t < point) return point;
  uint64_t len = is_short ? SNES_CLOCKS_SHORT_LINE : SNES_CLOCKS_PER_LINE;
  (void)v;
  return ((b + len) & ~uint64_t(7)) + 538;
}

// ---------------------------------------------------------------- switches

void snes_set_beam_hdma(bool on) {
  Snes* s = g_snes ? g_snes : g_console.beam_snes;
  // Stored inverted, so a zeroed record has HDMA on.
  if (s) s->beam_hdma_off = on ? 0 : 1;
}

void snes_set_line_render(bool on) {
  Snes* s = g_snes ? g_snes : g_console.beam_snes;
  if (s) s->line_render = on ? 1 : 0;
}

void snes_set_beam_irq(bool on) { g_console.beam_irq = on; }
void snes_set_nmi_flag_raise(bool on) { g_console.nmi_flag_raise = on; }
void snes_set_advance_hook(SnesAdvanceHook fn) { g_console.advance_hook = fn; }
void snes_set_clock_scale_hook(SnesClockScaleHook fn) { g_console.clock_scale_hook = fn; }
void snes_set_write_watch(SnesWriteWatch fn) { g_console.write_watch = fn; }
SnesWriteWatch snes_write_watch() { return g_console.write_watch; }
void snes_set_clock_frozen(bool on) { g_console.clock_frozen = on; }

bool snes_reg_trace_enabled() {
  static int cached = -2;
  if (cached == -2) cached = env_tristate("LUMENFORGE_REG_TRACE", -1);
  return cached == 1;
}

// ---------------------------------------------------------------- CPU registers

void cpu_reg_write(Snes* s, uint16_t address, uint8_t value) {
  if (!s) return;
  // The PPU's write journal keeps the CPU's interrupt, timer and DMA register
  // writes beside its own.
  if (address >= 0x4200 && address <= 0x421F) ppu_journal_write(address, value);
  switch (address) {
    case 0x4016: joypad_strobe_write(s, value); break;
    case 0x4200: {
      s->auto_joypad_enable = value & 1;
      // Turning the automatic read off also ends one in progress.
      if (!s->auto_joypad_enable) s->auto_joypad_busy = 0;
      s->hirq_enable = (value >> 4) & 1;
      s->virq_enable = (value >> 5) & 1;
      s->nmi_enable = (value >> 7) & 1;
      // A pending IRQ is dropped only when both sources are off; switching from H to V keeps it.
      if (!s->hirq_enable && !s->virq_enable) s->irq_flag = 0;
      static int prints = 0;
      if (snes_reg_trace_enabled() && prints < 20) {
        prints++;
        fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, s->nmi_enable,
                s->hirq_enable, s->virq_enable, s->auto_joypad_enable);
      }
      break;
    }
    case 0x4201:
      // The latch is triggered by bit 7 falling from 1 to 0, so the old value has to be tested
      // before it is replaced.
      if (s->wrio_bit7 && !(value & 0x80) && s->ppu) ppu_read(s->ppu, 0x37);  // latch the H/V counters
      s->wrio_bit7 = (value >> 7) & 1;
      joypad_wrio_write(s, value);
      break;
    case 0x4202: s->wrmpya = value; break;
    // The product is there at once, without a delay, and shares its register with the division's
    // remainder.
    case 0x4203: s->rdmpy = uint16_t(s->wrmpya * value); break;
    case 0x4204: s->wrdiv = uint16_t((s->wrdiv & 0xFF00) | value); break;
    case 0x4205: s->wrdiv = uint16_t((s->wrdiv & 0x00FF) | value << 8); break;
    case 0x4206:
      // Division by zero gives the quotient 0xFFFF and leaves the dividend as the remainder.
      if (value == 0) {
        s->rddiv = 0xFFFF;
        s->rdmpy = s->wrdiv;
      } else {
        s->rddiv = uint16_t(s->wrdiv / value);
        s->rdmpy = uint16_t(s->wrdiv % value);
      }
      break;
    // The targets are nine bits written in two halves: 0x2C here and 1 to $4208 make 0x12C = 300.
    // Between the two writes the target mixes old and new.
    case 0x4207: s->htime = uint16_t((s->htime & 0x100) | value); break;
    case 0x4208: s->htime = uint16_t((s->htime & 0xFF) | (value & 1) << 8); break;
    case 0x4209: {
      s->vtime = uint16_t((s->vtime & 0x100) | value);
      if (s->virq_enable && s->vtime < s->v && s->v <= 224) {
        s->vtime_behind_writes++;
        s->vtime_behind_value = s->vtime;
        s->vtime_behind_line = s->v;
      }
      break;
    }
    case 0x420A: s->vtime = uint16_t((s->vtime & 0xFF) | (value & 1) << 8); break;
    case 0x420B: dma_mdmaen_write(s, value); break;
    case 0x420C:
      dma_set_last_hdmaen(value);
      dma_start(s->dma, value, true);
      break;
    default: break;  // (MEMSEL, $420D, is set by the I/O write bridge, io_write)
  }
}

uint8_t cpu_reg_read(Snes* s, uint16_t address, uint8_t open_bus) {
  if (!s) return 0;
  switch (address) {
    case 0x4016: return joypad_serial_read(s, 0);
    case 0x4017: return joypad_serial_read(s, 1);
    case 0x4210: {
      // Reading acknowledges the NMI. Bits 4-6 come from the open bus: a set flag with 0x42 on the
      // bus reads as 0x80 | 0x40 | 0x02 = 0xC2.
      uint8_t bit7 = s->nmi_flag ? 0x80 : (s->nmi_latch ? 0x80 : 0);
      s->nmi_flag = 0;
      s->nmi_latch = 0;
      return uint8_t(bit7 | (open_bus & 0x70) | 0x02);
    }
    case 0x4211: {
      uint8_t r = s->irq_flag ? 0x80 : 0;
      // Acknowledges the timer IRQ alone; a cartridge IRQ line stays up.
      s->irq_flag = 0;
      return r;
    }
    case 0x4212: {
      // Code that runs without paced accesses would see a standing beam in a polling loop, so each
      // read moves it 64 clocks. Master is not changed.
      if (!machine_interpreter_running() && !s->paced_access) snes_advance_beam(s, 64, false, nullptr);
      const bool hb = hblank_exact(), hv = hvbjoy_exact();
      if (!hb && !hv)
        return uint8_t(((s->vblank || s->v > 224) ? 0x80 : 0) | (s->h > 1023 ? 0x40 : 0) |
                       (s->auto_joypad_busy ? 0x01 : 0));
      uint64_t t = machine_cpu_master() + machine_access_offset(0x4212, 20);
      int64_t h;
      int v;
      bool sh;
      snes_beam_at(s, t, &h, &v, &sh);
      uint8_t r = 0;
      if (hb)
        r |= (h < 4 || h > 1096) ? 0x40 : 0;
      else
        r |= s->h > 1023 ? 0x40 : 0;
      if (hv) {
        bool busy = false;
        if (s->auto_joypad_enable && v >= 225 && v <= 230) {
          uint64_t line_start = t - uint64_t(h);
          uint64_t start225 = line_start - uint64_t(v - 225) * SNES_CLOCKS_PER_LINE;
          uint64_t s0 = start225 + 3;
          // The first clock from s0 on whose low byte is 128: s0 = 1003 has low byte 235, so 149
          // is added to reach 1152, and busy lasts until just before 5504.
          uint64_t sj = s0 + ((128 + 256 - (s0 & 255)) & 255);
          busy = t >= sj && t < sj + 4352;
        }
        r |= busy ? 0x01 : 0;
        r |= v > 224 ? 0x80 : 0;
      } else {
        r |= s->auto_joypad_busy ? 0x01 : 0;
        r |= (s->vblank || s->v > 224) ? 0x80 : 0;
      }
      return r;
    }
    case 0x4213: return joypad_rdio_read();
    case 0x4214: return uint8_t(s->rddiv);
    case 0x4215: return uint8_t(s->rddiv >> 8);
    case 0x4216: return uint8_t(s->rdmpy);
    case 0x4217: return uint8_t(s->rdmpy >> 8);
    default:
      if (address >= 0x4218 && address <= 0x421F) return joypad_auto_register_read(s, address);
      return 0;
  }
}

// ---------------------------------------------------------------- PPU callbacks

void snes_hv_latch_hook(uint16_t* dot, uint16_t* line) {
  Snes* s = g_console.beam_snes;
  if (!s) {
    if (dot) *dot = 0;
    if (line) *line = 0;
    return;
  }
  // The hook is not told which register caused the latch, so $2137 is tried first, then $4201,
  // then offset 0.
  uint64_t t = machine_cpu_master() + machine_access_offset(0x2137, machine_access_offset(0x4201, 0));
  int64_t h;
  int v;
  bool sh;
  snes_beam_at(s, t, &h, &v, &sh);
  uint32_t d;
  if (sh || h <= 1292)
    d = uint32_t(h / 4);
  else if (h <= 1310)
    d = uint32_t((h - 2) / 4);
  else
    d = uint32_t((h - 4) / 4);
  if (hv_log())
    fprintf(stderr, "[hv] h=%lld v=%d dot=%u at=%llu\n", (long long)h, v, d, (unsigned long long)t);
  if (dot) *dot = uint16_t(d);
  if (line) *line = uint16_t(v);
}

bool snes_beam_position_hook(uint16_t address, int64_t* h, int* v) {
  Snes* s = g_console.beam_snes;
  // False leaves *h and *v unwritten, so the caller must not use them.
  if (!s || !apu_master_clock_mode()) return false;
  uint64_t t = machine_cpu_master() + machine_access_offset(address, 0);
  bool sh;
  snes_beam_at(s, t, h, v, &sh);
  return true;
}

// ---------------------------------------------------------------- APU settle

void snes_apu_settle(Snes* s) {
  if (s) snes_apu_settle_in(s, apu_master_clock_mode());
}

// Needs a non-null s. In master-clock mode the owed cycles are discarded rather than run.
void snes_apu_settle_in(Snes* s, bool master_clock) {
  if (master_clock) {
    s->apu_owed_cycles = 0;
    return;
  }
  // Taking the cycles out of the owed count before running them keeps them from being run twice.
  const uint64_t whole = snes_apu_settle_take(&s->apu_owed_cycles);
  if (whole && s->apu) {
    const int tag = audio_stats_swap_producer(1);  // produced on the CPU's thread
    apu_run_cycles(s->apu, whole);
    if (tag != 1) audio_stats_set_producer(tag);
    g_console.settles++;
    g_console.settle_cycles += whole;
  }
}

void snes_apu_settle_stats(uint64_t* settles, uint64_t* cycles) {
  if (settles) *settles = g_console.settles;
  if (cycles) *cycles = g_console.settle_cycles;
}

uint16_t snes_bit_reverse16(uint16_t value) { return bit_reverse16(value); }

// The CPU's IRQ input is the timer flag or the cartridge's line.
bool machine_irq_line() { return g_snes && (g_snes->irq_flag || cart_irq_line(g_snes->cart)); }
