// The beam scheduler: one guest frame from the start of line 225 to the next,
// the main program run as a thread between slices, interrupts delivered by
// beam position, and the field re-rendered afterwards from the picture history.
#include "lumenforge/frame/beam_scheduler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/runtime/dram_refresh.h"

namespace {

// Where the guest thread resumes, whether it waits for an interrupt, the open
// slice's deadlines, the trace hook the slice chains to and the installed hooks.
struct BeamMarks {
  // 24-bit address. 0 also means the guest has not started, which makes beam_run_frame fetch the
  // reset vector.
  uint32_t resume_pc = 0;
  uint8_t waiting = 0;
  uint32_t last_trace_pc = 0;
  // DMA clocks charged so far, taken at the last traced instruction. loop_exact subtracts it to
  // find what was charged since.
  uint64_t dma_at_trace = 0;
  FrameTraceFn prev_trace = nullptr;
  // Both are 0 while no slice is open; beam_slice_deadlines reports them.
  uint64_t slice_a = 0, slice_b = 0;
  // The thread's last run in this pass of the frame loop ended quiescent.
  bool quiescent = false;
  // Borrowed, not copied: the table must outlive its use here.
  const BeamSchedulerHooks* hooks = nullptr;
};
// One machine's beam scheduler marks.
constinit BeamMarks s_beam;

struct BeamProcessWide {
  int exact = -1, reset_clock = -1, irq_as_slice = -1;  // switches, -1 until read
  GameInfo game_info = {};
};
// The switches are read once from the environment and the game's description
// is built once: the same for every machine.
constinit BeamProcessWide s_beam_process;

inline uint64_t master() { return frx_master(); }
inline uint64_t umin(uint64_t a, uint64_t b) { return a < b ? a : b; }
inline uint64_t umax(uint64_t a, uint64_t b) { return a > b ? a : b; }

uint64_t beam_clocks_to_vblank(Snes* s) {
  uint64_t n = snes_clocks_until_line(s, 225);
  if (n == 0) n = snes_clocks_until_line(s, 224) + SNES_CLOCKS_PER_LINE;
  return n;
}

uint64_t beam_irq_time() {
  Snes* s = g_snes;
  if (!s) return 0;
  uint32_t n = snes_clocks_until_irq(s);
  // One clock past the IRQ's own time: with the machine at 1000 and 40 clocks to go, the answer is
  // 1041. A count of 0 stays 0 instead of becoming a time.
  return n == 0 ? 0 : s->master + n + 1;
}

uint64_t beam_next_refresh(uint64_t t) {
  // The largest value stands for no refresh, so the umin calls of the slicing code fall back to
  // their other deadline.
  if (!snes_dram_refresh_at_beam() || !g_snes) return ~uint64_t(0);
  return snes_next_refresh_time(g_snes, t) + 1;
}

uint16_t beam_read_vector(uint16_t address) {
  uint8_t lo = snes_read(g_snes, address);
  uint8_t hi = snes_read(g_snes, uint16_t(address + 1));
  return uint16_t(lo | hi << 8);
}

bool beam_irq_line() { return machine_irq_line(); }

bool beam_irq_deliverable() { return !frx_flag_i() && beam_irq_line(); }

void beam_resume_pc_update() {
  uint32_t pc = frx_sched_resume_pc();
  // A zero answer keeps the old address, since storing it would turn the next frame into a cold
  // start.
  if (pc) s_beam.resume_pc = pc & 0xFFFFFF;
}

void beam_advance_to(uint64_t target) {
  overclock_fold_clock();
  frx_pass_time(target);
  overclock_mark();
  refresh_mark();
  if (g_snes) {
    // The machine and the coprocessors follow the clock the CPU side really reached, read again
    // through master(), not the requested target.
    snes_run_to_plain(g_snes, master());
    cart_sync_coprocessors(g_snes->cart, master());
  }
}

void beam_trace_note(uint32_t pc24, uint8_t m, uint8_t x) {
  // The hook that was installed before the slice still sees each instruction.
  if (s_beam.prev_trace) s_beam.prev_trace(pc24, m, x);
  s_beam.last_trace_pc = pc24;
  s_beam.dma_at_trace = snes_dma_charge_clocks();
}

// Runs the guest thread until deadline_a; deadline_b is only published for beam_slice_deadlines.
// Slices must not nest: prev_trace has one slot, and an inner slice would save beam_trace_note
// there, which would then call itself.
bool beam_run_slice(uint32_t pc, uint64_t deadline_a, uint64_t deadline_b) {
  s_beam.prev_trace = frx_trace();
  frx_set_trace(beam_trace_note);
  // Cleared so that loop_exact can tell whether this slice traced an instruction at all.
  s_beam.last_trace_pc = 0;
  s_beam.slice_a = deadline_a;
  s_beam.slice_b = deadline_b;
  frx_set_deadline(deadline_a);
  frx_set_irq_poll(beam_irq_time);
  // The result is dropped on purpose: this clears a mark left by an earlier run, so the one taken
  // after the resume belongs to this slice.
  frx_take_quiescent();
  frx_resume_thread(pc);
  s_beam.quiescent = frx_take_quiescent();
  frx_set_irq_poll(nullptr);
  s_beam.slice_a = s_beam.slice_b = 0;
  frx_set_deadline(0);
  frx_set_trace(s_beam.prev_trace);
  s_beam.prev_trace = nullptr;
  refresh_catch_up();
  bool answer = s_beam.hooks && s_beam.hooks->after_slice ? s_beam.hooks->after_slice() : false;
  beam_resume_pc_update();
  if (frx_take_wai()) s_beam.waiting = 1;
  if (g_snes) snes_catch_up(g_snes, master());
  return answer;
}

void beam_interrupt_run(uint16_t vector, uint64_t deadline) {
  // The pushed return address is resume_pc, so it must be current before an interrupt is taken,
  // and it is read back once the handler has run.
  frx_push_interrupt_frame(s_beam.resume_pc);
  frx_set_deadline(deadline);
  frx_run_vector(vector);
  overclock_fold_clock();
  frx_set_deadline(0);
  beam_resume_pc_update();
}

void beam_interrupt_sliced(uint16_t vector, uint64_t deadline, bool is_nmi) {
  if (s_beam.hooks && s_beam.hooks->interrupt_taken) s_beam.hooks->interrupt_taken(is_nmi);
  frx_push_interrupt_frame(s_beam.resume_pc);
  // Interrupt entry: 8 CPU cycles, 60 master clocks.
  frx_cpu()->cycles += 8;
  // Charged before the next refresh is looked up, so the handler's first slice is measured from
  // after the entry.
  frx_set_master(master() + 60);
  refresh_catch_up();
  if (is_nmi || beam_irq_as_slice()) {
    // The first slice stops at the refresh if that comes before the deadline: with a refresh at
    // 3001 and a deadline of 5000 it ends at 3001. loop_exact then carries the handler on from
    // resume_pc like any other guest code.
    uint64_t t = umin(beam_next_refresh(master()), deadline);
    beam_run_slice(vector, t, t);
  } else {
    // This path does not go through beam_run_slice, so it publishes the deadlines and clears them
    // itself.
    s_beam.slice_a = s_beam.slice_b = deadline;
    frx_set_deadline(deadline);
    frx_run_vector(vector);
    s_beam.slice_a = s_beam.slice_b = 0;
    frx_set_deadline(0);
    refresh_catch_up();
    beam_resume_pc_update();
  }
}

void beam_deliver_nmi(uint64_t deadline) {
  Snes* s = g_snes;
  // The latch is up before the hook and the vector fetch, and drops when the first slice returns,
  // even if the handler has not finished by then.
  s->nmi_latch = 1;
  s_beam.waiting = 0;
  if (s_beam.hooks && s_beam.hooks->nmi_entered) s_beam.hooks->nmi_entered();
  beam_interrupt_sliced(beam_read_vector(0xFFEA), deadline, true);
  s->nmi_latch = 0;
}

void time_step(uint64_t T) {
  Snes* s = g_snes;
  // One step does one of two things. If the machine has caught up with the CPU clock, idle time
  // passes; if it lags, it is brought up to that clock and the CPU clock stays put.
  if (s->master >= master()) {
    beam_advance_to(frx_idle_step_end(T, s_beam.quiescent));
  } else {
    snes_catch_up(s, master());
    cart_sync_coprocessors(s->cart, master());
  }
}

void beam_switches_on() {
  snes_set_beam_hdma(true);
  snes_set_line_render(true);
  snes_set_beam_irq(true);
  // Recording has to be armed before the lines are drawn, because beam_rerender_field later
  // replays this history.
  if (g_snes && g_snes->ppu) ppu_history_arm(g_snes->ppu);
}

void frame_end_default(uint64_t T) {
  Snes* s = g_snes;
  for (int k = 0; k < 1200 && s->master < T; k++) {
    uint64_t before = s->master;
    snes_catch_up_fixed(s, T);
    // A pass that moves nothing ends the loop, and 1200 passes is the limit, so a machine that
    // cannot reach the target does not hang the frame.
    if (s->master == before) break;
  }
  cart_sync_coprocessors(s->cart, master());
}

void frame_end_exact(uint64_t T, bool advance) {
  Snes* s = g_snes;
  if (advance && master() < T) beam_advance_to(T);
  for (int k = 0; k < 1200 && s->master < T; k++) {
    uint64_t before = s->master;
    uint64_t left = T - s->master;
    // The step is capped at 32 bits; a longer remainder is left to the next pass.
    snes_advance_by(s, left > 0xFFFFFFFFull ? 0xFFFFFFFFull : left);
    if (s->master == before) break;
  }
  cart_sync_coprocessors(s->cart, master());
}

void loop_default(uint64_t T) {
  Snes* s = g_snes;
  // Limits the passes in one frame. When it runs out, the rest of the frame goes by as plain time
  // without running the guest.
  int budget = 1024;
  if (master() >= T) return;
  for (;;) {
    s_beam.quiescent = false;
    if (s_beam.waiting && beam_irq_line()) s_beam.waiting = 0;
    // A deliverable interrupt goes first: the thread is not resumed, and the handler is entered
    // further down in the same pass.
    if (!s_beam.waiting && !beam_irq_deliverable()) {
      frx_set_deadline(T);
      frx_set_irq_poll(beam_irq_time);
      frx_take_quiescent();
      frx_resume_thread(s_beam.resume_pc);
      s_beam.quiescent = frx_take_quiescent();
      frx_set_irq_poll(nullptr);
      frx_set_deadline(0);
      beam_resume_pc_update();
      overclock_fold_clock();
      if (frx_take_wai()) s_beam.waiting = 1;
    }
    if (master() >= T) return;
    if (beam_irq_deliverable()) {
      s_beam.waiting = 0;
      if (s_beam.hooks && s_beam.hooks->interrupt_taken) s_beam.hooks->interrupt_taken(false);
      if (beam_irq_as_slice()) {
        frx_push_interrupt_frame(s_beam.resume_pc);
        beam_run_slice(beam_read_vector(0xFFEE), T, T);
        if (frx_take_wai()) s_beam.waiting = 1;
      } else {
        beam_interrupt_run(beam_read_vector(0xFFEE), T);
      }
    } else {
      time_step(T);
    }
    if (master() >= T) return;
    if (--budget == 0) {
      beam_advance_to(T);
      return;
    }
    (void)s;
  }
}

// Returns false when the frame ended in the interrupt-or-time step (no advance
// to the target).
bool loop_exact(uint64_t T, bool started) {
  Snes* s = g_snes;
  // Guest slices may run up to 12 clocks past the target, while interrupts and idle steps still
  // aim at T.
  const uint64_t E = T + 12;
  if (master() >= E) return true;
  int n = 1;
  uint32_t steps = 0;
  for (;;) {
    s_beam.quiescent = false;
    bool to_interrupt_step = false;
    if (s_beam.waiting) {
      if (beam_irq_line())
        s_beam.waiting = 0;
      else
        to_interrupt_step = true;
    }
    if (!to_interrupt_step && beam_irq_deliverable()) to_interrupt_step = true;
    if (!to_interrupt_step) {
      const uint64_t m = master();
      // Single-stepping applies while the NMI flag is set but NMI is disabled, so that the guest
      // enabling it is noticed at once. It is off in the first frame and stops after 200000
      // counted steps, when normal slices take over.
      const bool stepping = started && !s->nmi_enable && steps <= 199999 && s->nmi_flag;
      uint64_t l = 0;
      if (stepping) {
        uint64_t d = umin(m + 1, E);
        beam_run_slice(s_beam.resume_pc, d, d);
      } else {
        l = beam_next_refresh(m);
        // Slices are cut at the DRAM refresh so that it is charged at its place on the line. With
        // T at 5000, E is 5012, and a refresh at 5600 leaves the slice ending at 5012.
        uint64_t h = umin(l, E);
        beam_run_slice(s_beam.resume_pc, h, umax(h, T));
      }
      if (!s_beam.waiting && s_beam.last_trace_pc != 0 && master() >= E) {
        const int64_t u = int64_t(snes_dma_charge_clocks());
        const int64_t v = int64_t(s_beam.dma_at_trace);
        const int64_t w = int64_t(snes_last_access_speed(s_beam.last_trace_pc, s_beam.resume_pc));
        // Takes the DMA charged since the last traced instruction and that access's clocks back
        // out of the time. With T 5000, clock 5020, DMA 12 and access 8 the result is 5000, below
        // 5006, so one more short slice runs; without the DMA it is 5012 and none does. The signed
        // types keep the differences from wrapping.
        if (v + int64_t(master()) - u - w < int64_t(T) + 6)
          beam_run_slice(s_beam.resume_pc, master() + 1, master() + 1);
      }
      if (stepping) {
        const uint64_t t = master();
        if (m < t && t < T) {
          if (s->nmi_enable && s->nmi_flag) {
            // The guest has just enabled NMI with the flag still set. The console lets the
            // following instruction run before taking the NMI, hence one short slice first.
            beam_run_slice(s_beam.resume_pc, t + 1, t + 1);
            beam_deliver_nmi(T);
          }
          if (master() >= E) return true;
          steps++;
          continue;
        }
      } else if (l < E && m < master() && master() < E) {
        // The slice ended at a refresh, not at the frame's end, so the thread goes straight on and
        // no pass is counted. Requiring the clock to have moved keeps this from looping forever; a
        // pending IRQ is seen at the top of the loop.
        continue;
      }
    }
    if (master() >= T) return false;
    if (beam_irq_deliverable()) {
      s_beam.waiting = 0;
      beam_interrupt_sliced(beam_read_vector(0xFFEE), T, false);
    } else {
      time_step(T);
    }
    // After 1024 counted passes the loop gives up, possibly before T. The true result then lets
    // frame_end_exact move the clock the rest of the way.
    if (master() >= E || n >= 1024) return true;
    n++;
  }
}

}  // namespace

// ================================================================ switches

namespace {
// A beam switch that follows the APU's timing mode while it is unset: on with
// master-clock timing, off with frame timing.
int beam_switch(int* cached, const char* name) {
  // The default is fixed at the first query, so the APU timing mode must be settled by then; a
  // later change has no effect while the value is cached.
  if (*cached < 0) *cached = env_tristate(name, apu_master_clock_mode() ? 1 : 0);
  return *cached;
}
}  // namespace

bool beam_exact() { return beam_switch(&s_beam_process.exact, "LUMENFORGE_BEAM_EXACT") == 1; }

bool beam_reset_clock() { return beam_switch(&s_beam_process.reset_clock, "LUMENFORGE_RESET_CLOCK") == 1; }

bool beam_irq_as_slice() {
  if (s_beam_process.irq_as_slice < 0) s_beam_process.irq_as_slice = env_tristate("LUMENFORGE_IRQ_AS_SLICE", 1);
  return s_beam_process.irq_as_slice == 1;
}

void beam_set_switches_for_test(int exact, int reset_clock, int irq_as_slice) {
  auto set = [](int* cached, int value) {
    // 0 or more forces the switch, -2 forgets it so that the next query reads the environment
    // again, and other negative values such as -1 leave it alone.
    if (value >= 0) *cached = value ? 1 : 0;
    else if (value == -2) *cached = -1;
  };
  set(&s_beam_process.exact, exact);
  set(&s_beam_process.reset_clock, reset_clock);
  set(&s_beam_process.irq_as_slice, irq_as_slice);
}

// ================================================================ frame

void beam_run_frame() {
  Snes* s = g_snes;
  if (!s) return;
  const bool exact = beam_exact();
  // Fixed before any guest code runs, so the loops, the hooks and the frame end share one target.
  const uint64_t T = s->master + beam_clocks_to_vblank(s);
  if (!exact) overclock_frame_end();
  const bool started = s_beam.resume_pc != 0;
  if (s_beam.hooks && s_beam.hooks->frame_start) s_beam.hooks->frame_start(T, !started);
  if (!started) {
    s_beam.resume_pc = beam_read_vector(0xFFFC);
    // Done before the beam switches go on and before the first instruction. A clock already past
    // 185 is left as it is.
    if (beam_reset_clock() && master() <= 185) beam_advance_to(186);
    beam_switches_on();
    if (s->ppu) ppu_run_line_state_only(s->ppu, 0);
  } else {
    beam_switches_on();
    const bool veto = s_beam.hooks && s_beam.hooks->nmi_veto && s_beam.hooks->nmi_veto(T);
    if (s->nmi_enable && !veto) {
      if (exact) {
        beam_deliver_nmi(T);
      } else {
        s->nmi_latch = 1;
        s_beam.waiting = 0;
        if (s_beam.hooks && s_beam.hooks->nmi_entered) s_beam.hooks->nmi_entered();
        beam_interrupt_run(beam_read_vector(0xFFEA), T);
        s->nmi_latch = 0;
      }
    }
  }
  if (exact) {
    bool advance = loop_exact(T, started);
    frame_end_exact(T, advance);
  } else {
    loop_default(T);
    frame_end_default(T);
  }
}

void beam_scheduler_reset() {
  // Zero makes the next beam_run_frame a cold start. The installed hooks are kept.
  s_beam.resume_pc = 0;
  s_beam.waiting = 0;
}

void beam_rerender_field(BeamRerenderLineFn callback, void* user) {
  if (!ppu_render_enabled()) return;
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  if (!ppu) return;
  // Replaying a partial history would mix lines of different fields, so nothing is drawn and the
  // run is marked instead.
  if (!ppu_history_ready()) {
    fprintf(stderr, "[snes] incomplete beam picture history; refusing a stale field\n");
    guest_rom_offrails_mark();
    return;
  }
  ppu_history_replay_begin(ppu, callback == nullptr);
  for (int line = 1; line <= 224; line++) {
    ppu_history_replay_line(ppu, line - 1);
    ppu_replay_render_line(ppu, line);
    if (callback) callback(ppu, line, user);
  }
  ppu_history_replay_end(ppu);
}

void beam_rerender_field_plain() { beam_rerender_field(nullptr, nullptr); }

// ================================================================ save states

const char* beam_state_envelope_name() { return "beam-frame-state-v1"; }

// Checks the header, then whether code could resume at the address. 0 (not started), work RAM and
// its low mirror pass; the register area and the vector table of banks 00 and 80 do not. So
// 0x008000 is accepted, while 0x004200 and 0x80FFEA are refused.
bool beam_state_block_valid(const BeamFrameStateBlock* b) {
  if (!b || b->magic != BEAM_STATE_MAGIC || b->size != 16 || b->waiting > 1 || b->resume_pc > 0xFFFFFF) return false;
  const uint32_t pc = b->resume_pc;
  const uint8_t bank = uint8_t(pc >> 16);
  const uint16_t offset = uint16_t(pc);
  if (pc == 0) return true;
  if (bank == 0x7E || bank == 0x7F) return true;
  if (!(bank & 0x40) && offset <= 0x1FFF) return true;
  if (!(bank & 0x40) && offset >= 0x2000 && offset <= 0x5FFF) return false;
  return !((bank & 0x7F) == 0 && offset >= 0xFFE0);
}

static void put32(uint8_t* p, uint32_t v) {
  // Lowest byte first whatever the host's byte order, matching get32.
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

static uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void beam_state_save(StateStream* stream) {
  uint8_t bytes[16];
  put32(bytes, BEAM_STATE_MAGIC);
  put32(bytes + 4, 16);
  put32(bytes + 8, s_beam.resume_pc);
  put32(bytes + 12, s_beam.waiting);
  state_transfer(stream, bytes, sizeof bytes);
  // The order is header, machine snapshot, picture history. beam_state_load and beam_state_accept
  // depend on it.
  machine_snapshot_write(stream);
  if (!ppu_history_save(stream)) state_stream_mark_failed(stream);
}

void beam_state_load(StateStream* stream) {
  uint8_t bytes[16] = {};
  state_transfer(stream, bytes, sizeof bytes);
  BeamFrameStateBlock b = {get32(bytes), get32(bytes + 4), get32(bytes + 8), get32(bytes + 12)};
  bool ok = beam_state_block_valid(&b);
  if (ok) ok = machine_snapshot_read(stream);
  if (ok) ok = ppu_history_load(stream);
  if (!ok) {
    state_stream_mark_failed(stream);
    return;
  }
  // Set last, so a load that fails in any section leaves resume_pc and waiting as they were.
  beam_state_set(b.resume_pc, b.waiting != 0);
}

void beam_state_after_load(uint32_t) { machine_snapshot_apply_pending(); }

// Checks a whole state without touching the beam marks. The layout is M bytes of base state, the
// 16-byte block, S bytes of snapshot and H of history, and the size must match exactly: 1000, 200
// and 300 need 1516 bytes.
int beam_state_accept(const uint8_t* state, size_t size, uint32_t) {
  if (!state || size <= 7) return 0;
  uint32_t v = 0;
  const size_t M = save_state_version(&v);
  if (M == 0) return 0;
  const size_t S = machine_snapshot_stored_size();
  const size_t H = ppu_history_state_size();
  size_t total = M;
  // A sum that wraps could match a small size by accident, so overflow is a refusal.
  if (__builtin_add_overflow(total, S, &total) || __builtin_add_overflow(total, H, &total) ||
      __builtin_add_overflow(total, size_t(16), &total))
    return 0;
  if (total != size) return 0;
  if (get32(state + 4) != v) return 0;
  const uint8_t* blk = state + M;
  BeamFrameStateBlock b = {get32(blk), get32(blk + 4), get32(blk + 8), get32(blk + 12)};
  if (!beam_state_block_valid(&b)) return 0;
  if (!machine_snapshot_validate(state + M + 16, S)) return 0;
  if (!ppu_history_validate(state + M + 16 + S, H)) return 0;
  return 1;
}

void beam_state_get(uint32_t* resume_pc, uint8_t* waiting) {
  if (resume_pc) *resume_pc = s_beam.resume_pc;
  if (waiting) *waiting = s_beam.waiting;
}

void beam_state_set(uint32_t resume_pc, bool waiting) {
  // Addresses are kept to 24 bits; passing 0 makes the next frame start from the reset vector.
  s_beam.resume_pc = resume_pc & 0xFFFFFF;
  s_beam.waiting = waiting ? 1 : 0;
}

// ================================================================ small services

void beam_hooks_set(const BeamSchedulerHooks* hooks) { s_beam.hooks = hooks; }

void beam_slice_deadlines(uint64_t* a, uint64_t* b) {
  if (a) *a = s_beam.slice_a;
  if (b) *b = s_beam.slice_b;
}

uint32_t beam_last_trace_pc() { return s_beam.last_trace_pc; }
void beam_overclock_set_percent(uint32_t percent) { overclock_set_percent(percent); }
uint32_t beam_overclock_percent() { return overclock_percent(); }
void beam_overclock_stats(uint64_t* frames, uint64_t* boosted, uint64_t* gained) {
  overclock_stats(frames, boosted, gained);
}

GameInfo* beam_game_info_build(const char* id, const char* save_prefix) {
  // There is one shared description: a second call overwrites what earlier callers hold. The two
  // texts are kept as pointers and must stay alive.
  memset(&s_beam_process.game_info, 0, sizeof s_beam_process.game_info);
  s_beam_process.game_info.id = id;
  s_beam_process.game_info.save_prefix = save_prefix;
  s_beam_process.game_info.on_machine_created = beam_scheduler_reset;
  s_beam_process.game_info.run_frame = beam_run_frame;
  s_beam_process.game_info.on_field_done = beam_rerender_field_plain;
  s_beam_process.game_info.state_save_extra = beam_state_save;
  s_beam_process.game_info.state_load_extra = beam_state_load;
  s_beam_process.game_info.after_state_load = beam_state_after_load;
  s_beam_process.game_info.on_variant_activate = beam_scheduler_reset;
  s_beam_process.game_info.state_envelope_name = beam_state_envelope_name;
  s_beam_process.game_info.state_accept = beam_state_accept;
  return &s_beam_process.game_info;
}
