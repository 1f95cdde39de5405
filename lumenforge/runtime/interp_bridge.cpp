// The interpreter bridge: interp_enter levels that run the interpreter floor on
// a private InterpCpu filled from g_cpu, the bounce of calls back into
// compiled code, and the bridge calls compiled code makes.
#include "lumenforge/runtime/interp_bridge.h"

#include "lumenforge/diag/coverage_capture.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "lumenforge/audio/apu.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/bounce_entry.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/aot_resume.h"
#include "lumenforge/runtime/idle_wait.h"
#include "lumenforge/runtime/idle_rewrite_replay.h"
#include "lumenforge/runtime/interp_run_diag.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/machine/title_hooks.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/diag/diag_hooks.h"

static void bridge_edge_record(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);

namespace {

struct RunParams {
  uint32_t pc;
  uint16_t exit_s;
  uint32_t* first_target_out;
  uint32_t* exit_pc_out;
  int mode;
  bool restart_after_bounce;
  const uint32_t* stop_list;
  int stop_count;
  bool vector_mode;
};

// What this machine's bridge ran (BridgeCounters).
constexpr BridgeCounters& s_counters = g_machine.runtime.bridge.counters;

struct SiteName {
  bool used;
  uint32_t pc;
  char name[20];
};

// The bridge's diagnostics: the "[interp_cap]" and yield-mode NLR lines
// printed, the PC of the last "[diag]" line, coverage capture's instruction
// tick, and the call-site names handed out. One log and one name table per
// process (the names stay valid for the process's life).
struct BridgeDiag {
  int cap_lines;
  int nlr_lines;
  uint32_t last_diag_pc;
  uint32_t coverage_ticks;
  SiteName site_names[4096];
};
BridgeDiag s_diag = {0, 0, 0xFFFFFFFFu, 0, {}};

// Instruction lengths with 8-bit immediates; 16-bit immediates add one.
constexpr uint8_t kLength[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
};

constexpr bool imm_m(uint8_t op) {
  return op == 0x09 || op == 0x29 || op == 0x49 || op == 0x69 || op == 0x89 || op == 0xA9 || op == 0xC9 ||
         op == 0xE9;
}
constexpr bool imm_x(uint8_t op) { return op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0; }

// Per opcode: 1 when a 16-bit accumulator adds an immediate byte, 2 when
// 16-bit index registers do (imm_m, imm_x as a table; never both), 4 for the
// calls JSR a, JSL al and JSR (a,X).
constexpr uint8_t kOpWideM = 1, kOpWideX = 2, kOpCall = 4;
struct OpcodeBits {
  uint8_t of[256];
  constexpr OpcodeBits() : of() {
    for (int op = 0; op < 256; op++)
      of[op] = (imm_m((uint8_t)op) ? kOpWideM : 0) | (imm_x((uint8_t)op) ? kOpWideX : 0) |
               (op == 0x20 || op == 0x22 || op == 0xFC ? kOpCall : 0);
  }
};
constexpr OpcodeBits kOpBits;

// The instruction's length in its mode (m, x as the interpreter holds them,
// 0 or 1): one more when the side its immediate belongs to is 16-bit.
constexpr int instruction_length(uint8_t op, uint8_t m, uint8_t x) {
  const unsigned eight_bit = (unsigned)m * kOpWideM | (unsigned)x * kOpWideX;
  return kLength[op] + ((kOpBits.of[op] & (kOpWideM | kOpWideX) & ~eight_bit) != 0);
}

// The same as one table by mode (m << 1 | x) and opcode, with kShapeCall
// added for the calls: what the run loop asks of every opcode in one look-up.
constexpr uint8_t kShapeLength = 7, kShapeCall = 0x80;
struct OpcodeShapes {
  uint8_t of[4][256];
  constexpr OpcodeShapes() : of() {
    for (int mode = 0; mode < 4; mode++)
      for (int op = 0; op < 256; op++)
        of[mode][op] = (uint8_t)(instruction_length((uint8_t)op, (uint8_t)(mode >> 1), (uint8_t)(mode & 1)) |
                                 (kOpBits.of[op] & kOpCall ? kShapeCall : 0));
  }
};
constexpr OpcodeShapes kShapes;

int edge_kind_of(uint8_t op) {
  switch (op) {
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82: case 0x90: case 0xB0: case 0xD0: case 0xF0:
      return EDGE_BRANCH;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:
      return EDGE_JUMP;
    case 0x20: case 0x22: case 0xFC:
      return EDGE_CALL;
    case 0x40: case 0x60: case 0x6B:
      return EDGE_RETURN;
    case 0x00: case 0x02:
      return EDGE_VECTOR;
    default:
      return EDGE_EXTERNAL;
  }
}

inline uint32_t pc24_of(const InterpCpu* ic) { return ((uint32_t)ic->PB << 16) | ic->PC; }

uint64_t step_cap() {
  if (const uint32_t cap = g_machine.runtime.bridge.step_cap_override) return cap;
  const long c = interp_opt_step_cap();  // the run's step count is 64-bit: any cap is kept whole
  return c < 1 ? 2000000u : (uint64_t)c;
}

// ---- The run's registers ----
// A run interprets on its own InterpCpu: loaded from the CpuState where the
// run starts and written back once where it ends, whichever way it ends
// (interp_run's exit). What the run calls on the way that reads or changes the
// CpuState's registers (pre-opcode hooks, compiled code and the look-ups of its
// entries, coverage capture, the write log) runs inside with_registers_out:
// the registers go out to the CpuState before it, and come back after it when
// it says it may have changed them (compiled code ran, a hook ran).
void cpu_state_to_interp(const CpuState* cpu, InterpCpu* ic) {
  ic->A = cpu->A;
  ic->X = cpu->X;
  ic->Y = cpu->Y;
  ic->S = cpu->S;
  ic->D = cpu->D;
  ic->DB = cpu->DB;
  ic->PB = cpu->PB;
  ic->m = cpu->m ? 1 : 0;
  ic->x = cpu->x ? 1 : 0;
  ic->e = cpu->e ? 1 : 0;
  ic->n = cpu->n ? 1 : 0;
  ic->v = cpu->v ? 1 : 0;
  ic->z = cpu->z ? 1 : 0;
  ic->c = cpu->c ? 1 : 0;
  ic->i = cpu->i ? 1 : 0;
  ic->d = cpu->d ? 1 : 0;
}

void interp_to_cpu_state(const InterpCpu* ic, CpuState* cpu) {
  cpu->A = ic->A;
  cpu->X = ic->X;
  cpu->Y = ic->Y;
  cpu->S = ic->S;
  cpu->D = ic->D;
  cpu->DB = ic->DB;
  cpu->PB = ic->PB;
  cpu->m = ic->m;
  cpu->x = ic->x;
  cpu->e = ic->e;
  cpu->n = ic->n;
  cpu->v = ic->v;
  cpu->z = ic->z;
  cpu->c = ic->c;
  cpu->i = ic->i;
  cpu->d = ic->d;
  cpu->P = cpu_state_pack_p(cpu);
}

template <class Fn>
__attribute__((always_inline)) inline void with_registers_out(InterpCpu* ic, CpuState* cpu, Fn&& fn) {
  interp_to_cpu_state(ic, cpu);
  const bool changed = fn();
  if (changed) cpu_state_to_interp(cpu, ic);
}

// Ends a run: resume PC with a reason, APU catch-up, result 1.
int end_run(InterpCpu* ic, CpuState* cpu, uint8_t reason) {
  bridge_set_resume_pc(pc24_of(ic), reason, ic->S);
  bridge_apu_catch_up(cpu);
  return INTERP_FINISHED;
}

bool stop_listed(const RunParams* p, uint32_t pc) {
  for (int k = 0; k < p->stop_count; k++)
    if ((p->stop_list[k] & 0x7FFFFF) == (pc & 0x7FFFFF)) return true;
  return false;
}

// The switches that keep call targets interpreted, read once for a run (the
// options are read once anyway); the target list can change at any time.
struct StayOptions {
  bool target_set;
  uint32_t target;
  bool file_set;
};

StayOptions stay_options() {
  StayOptions o = {false, 0, false};
  o.target_set = interp_opt_lle_interp_target(&o.target);
  o.file_set = interp_opt_target_file_set();
  return o;
}

// Each switch names the routine in either bank half (bank bit 7 ignored).
bool stays_interpreted(const StayOptions& o, uint32_t target) {
  if (o.target_set && (o.target & 0x7FFFFF) == (target & 0x7FFFFF)) return true;
  if (bridge_lle_target_listed(target)) return true;
  if (o.file_set && (interp_target_file_contains(target & 0x7FFFFF) || interp_target_file_contains(target | 0x800000)))
    return true;
  return false;
}

// The step cap: the interpreted code did not finish. Report it, and where a
// scheduler level runs below this one, unwind to it so the guest main thread
// resumes at this PC next time (nothing of the routine is skipped and no
// compiled caller is told its callee returned). Without a scheduler the
// caller's frame is abandoned (counted and reported).
int step_cap_exit(InterpCpu* ic, CpuState* cpu, const RunParams* p, uint8_t op, const RunDiag* diag,
                  uint64_t total_steps) {
  s_counters.step_cap_hits++;
  uint32_t pc = pc24_of(ic);
  if (s_diag.cap_lines < 32) {
    s_diag.cap_lines++;
    uint8_t flag = p->mode != 0 ? idle_yield_flag_byte() : 0;
    fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
            p->pc, pc, op, ic->m, ic->x, ic->DB, ic->S, ic->A, flag);
    fprintf(stderr, "[interp_cap] head:");
    for (int k = 0; k < diag->head_count; k++) fprintf(stderr, " $%06X/%02X", diag->head[k].pc, diag->head[k].op);
    fprintf(stderr, "\n[interp_cap] edges:");
    uint64_t n = interp_edge_count();
    for (uint64_t k = n > 8 ? n - 8 : 0; k < n; k++) {
      InterpEdgeEntry e;
      if (interp_edge_get(k, &e))
        fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from, e.to, interp_edge_kind_name(e.kind), e.count);
    }
    fprintf(stderr, "\n");
  }
  run_diag_dump(diag, total_steps);
  if (!p->vector_mode) bridge_set_resume_pc(pc, RESUME_STEP_CAP, ic->S);
  bridge_apu_catch_up(cpu);
  if (pc != s_diag.last_diag_pc) {
    s_diag.last_diag_pc = pc;
    fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc, op,
            ic->m, ic->x, ic->DB, ic->A, ic->X, ic->Y, ic->S);
    if (op == 0xCD) {
      uint16_t operand = (uint16_t)(snes_peek(ic->PB, (uint16_t)(ic->PC + 1)) |
                                    snes_peek(ic->PB, (uint16_t)(ic->PC + 2)) << 8);
      fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, snes_peek(ic->DB, operand));
    }
  }
  bool nested_under_scheduler = p->mode == INTERP_MODE_CALL && g_bridge.sched_depth > 0 && g_bridge.depth > 1;
  if (nested_under_scheduler && !g_bridge.unwind_active)
    bridge_arm_unwind(pc, g_bridge.depth - 1, true, RESUME_STEP_CAP, ic->S);
  return INTERP_ABANDONED;
}

// A call or computed jump of interpreted code whose target has no compiled
// entry for the mode (the registers are in the CpuState): coverage capture
// records the gap as observed.
__attribute__((noinline, cold)) void coverage_gap(CpuState* cpu, uint32_t site, uint32_t target, uint8_t kind) {
  if (!has_compiled_entry(cpu, target))
    tier2_site_outcome(site, target, (uint8_t)bridge_mode_bits(cpu), kind, TIER2_OBSERVED);
}

bool peek_catches_up_coprocessor() {
  Cart* c = g_snes ? g_snes->cart : nullptr;
  return c && c->type != CART_LOROM && c->type != CART_HIROM && c->type != CART_UNKNOWN;
}

// Steps 1-4 of a bounce: bookkeeping around the call of target's compiled
// entry (found by compiled_entry_for_bounce) or of an AOT resume case with the
// given call kind and its routine's entry S, the run's flush threshold at
// hand; returns its result code.
// The registers are in the CpuState before and after. (Inlined into the run:
// it is paid on every call into compiled code.)
__attribute__((always_inline)) inline int bounce_into(CpuState* cpu, uint32_t site, uint32_t target, uint8_t op,
                                                      uint32_t cont, uint16_t cont_s, uint8_t kind,
                                                      AotResumeFn compiled_case, uint16_t case_entry_s,
                                                      CompiledEntryFn entry, uint64_t flush_threshold) {
  if (g_bridge.pending_cycles >= flush_threshold && g_bridge.pending_cycles) bridge_apu_catch_up(cpu);
  bool saved_active = g_interp_active;
  int saved_len = g_bridge.owner_stack_len, saved_owner = g_bridge.owner_depth;
  g_interp_active = false;
  g_bridge.owner_stack_len = recomp_stack_depth();
  g_bridge.owner_depth = g_bridge.depth;
  if (BridgeBounceFn told = g_machine.runtime.bridge.bounce_callback) told(target & 0xFFFFFF, cpu->m, cpu->x);
  g_bridge.deadline_hit = false;
  bridge_edge_record(site, target, EDGE_COMPILED_CALL, op, cpu->S);
  g_bridge.interp_pc = 0;
  call_continuation_push(cont, cont_s);
  int r;
  if (compiled_case) {
    // The resume case learns where its routine was entered through the
    // pending-target latch, as a compiled entry would.
    r = call_with_pending_target(cpu, target, case_entry_s, kind, compiled_case);
  } else {
    r = interp_bounce_to_entry(cpu, entry, kind);
  }
  call_continuation_pop();
  if (g_bridge.pending_cycles) {
    refresh_catch_up();
    instruction_boundary_hook(cpu);
  }
  g_bridge.owner_depth = saved_owner;
  g_bridge.owner_stack_len = saved_len;
  g_interp_active = saved_active;
  if (g_snes) snes_catch_up(g_snes, cpu->master);
  return r;
}

// What the run does after a bounce into compiled code returned r: go on
// interpreting at a PC, or end with a result. The registers are back in the
// InterpCpu (with_registers_out).
struct BounceOutcome {
  bool end;
  uint32_t pc;
  int result;
  bool returned;  // r = 0, or r = 1 taken as 0: the callee came back
};

// The call of a bounce's "[ibr]" line.
struct SiteLine {
  uint32_t site, target;
  uint8_t op;
  uint16_t sp_pre;
};
inline SiteLine site_line(uint32_t site, uint32_t target, uint8_t op, uint16_t sp_pre) {
  return {site, target, op, sp_pre};
}
__attribute__((noinline, cold)) void print_bounce_line(const SiteLine& l, int r, uint16_t s) {
  fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", l.op, l.site,
          l.target, l.sp_pre, r, s);
}

// bounce_outcome for r = 0: on at the continuation.
inline BounceOutcome bounce_returned(const InterpCpu* ic, const RunDiag* diag, const SiteLine& l, uint32_t cont) {
  if (diag->ibr) print_bounce_line(l, 0, ic->S);
  return {false, cont, 0, true};
}

BounceOutcome bounce_outcome(InterpCpu* ic, CpuState* cpu, const RunParams* p, const RunDiag* diag, int r,
                             uint32_t site, uint32_t target, uint8_t op, uint32_t cont, uint16_t sp_pre) {
  const bool sched = p->mode != INTERP_MODE_CALL;
  if (r == 0) return bounce_returned(ic, diag, site_line(site, target, op, sp_pre), cont);
  if (diag->ibr) print_bounce_line(site_line(site, target, op, sp_pre), r, ic->S);
  if (g_bridge.unwind_active) {
    if (g_bridge.unwind_from_deadline) {
      if (sched) {
        bridge_set_resume_pc(g_bridge.unwind_resume_pc, RESUME_DEADLINE_UNWIND, ic->S);
        g_bridge.unwind_active = false;
        g_bridge.unwind_owner_depth = 0;
        g_bridge.unwind_from_deadline = false;
      }
      bridge_apu_catch_up(cpu);
      return {true, 0, INTERP_FINISHED};
    }
    if (g_bridge.depth == g_bridge.unwind_owner_depth) {
      uint32_t resume = g_bridge.unwind_resume_pc;
      bridge_resume_ring_write(site, resume, ic->S, RESUME_YIELD_UNWIND, RESUME_KIND_UNWIND_CONSUME);
      if (interp_opt_yield_stack_diag() && g_frame > 5389)
        interp_print_yield_stack((int)g_frame, target, sp_pre, cpu->S, resume);
      g_bridge.unwind_active = false;
      g_bridge.unwind_owner_depth = 0;
      g_bridge.unwind_from_deadline = false;
      if (p->mode == INTERP_MODE_CALL && !p->vector_mode && ic->S > p->exit_s) {
        if (p->exit_pc_out) *p->exit_pc_out = resume;
        return {true, 0, INTERP_FINISHED};
      }
      bridge_edge_record(site, resume, EDGE_EXTERNAL, op, ic->S);
      if (diag->ibr)
        fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", resume, ic->S,
                g_bridge.yield_pc, g_bridge.sched_depth, g_bridge.depth);
      return {false, resume, 0};
    }
    return {true, 0, INTERP_FINISHED};
  }
  if (r == 1 && !bridge_exit_passed(ic->S)) return {false, cont, 0, true};  // the skip stays inside the routine
  if (sched) {
    if (s_diag.nlr_lines < 8) {
      s_diag.nlr_lines++;
      fprintf(stderr,
              "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
              "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
              r, target, (int)g_frame, site, sp_pre, ic->S, p->exit_s);
    }
    bridge_apu_catch_up(cpu);
    return {true, 0, INTERP_ABANDONED};
  }
  return {true, 0, g_bridge.depth < 2 ? INTERP_FINISHED : r + 2};
}

// bus_rom_page_base's answer for the last page asked, kept while the board
// and its ROM buffer stay (the answer depends on nothing else; a board's
// mapping is fixed when it is loaded). Hooks and bounces forget it.
struct FetchPageMemo {
  uint32_t page = ~0u;  // ~0u without a board
  Cart* cart = nullptr;
  const uint8_t* rom = nullptr;
  const uint8_t* answer = nullptr;
  void forget() { page = ~0u; }
  const uint8_t* base(uint32_t pc24) {
    const uint8_t bank = (uint8_t)(pc24 >> 16);
    const uint16_t addr = (uint16_t)pc24;
    const uint32_t key = pc24 >> 13;  // bank << 3 | addr >> 13
    // (A page is kept only with a board: the key matches only then.)
    if (key == page && g_snes->cart == cart && cart->rom == rom) return answer;
    Cart* c = g_snes ? g_snes->cart : nullptr;
    answer = bus_rom_page_base(bank, addr);
    page = c ? key : ~0u;
    cart = c;
    rom = c ? c->rom : nullptr;
    return answer;
  }
};

// An opcode outside the ROM pages, as snes_peek reads it: work RAM's byte in
// place (bus_rom_peek never answers there: work RAM is no ROM on any board),
// anything else by the ROM peek or the general peek.
__attribute__((noinline)) uint8_t opcode_off_page(uint8_t bank, uint16_t addr) {
  const long off = paced_wram_offset(bank, addr);
  if (off >= 0 && g_snes && g_snes->ram) return g_snes->ram[off];
  uint8_t peeked = 0;
  return bus_rom_peek(bank, addr, &peeked) ? peeked : snes_peek(bank, addr);
}

// Where the last quiet beam move left the beam (see interp_run).
struct BeamQuietMark {
  uint64_t until, master, writes, nonmem_reads;
  uint16_t h, v;
};
inline void beam_quiet_note(BeamQuietMark* q, const Snes* s) {
  q->master = s->master;
  q->h = s->h;
  q->v = s->v;
  q->writes = g_bridge_poll.long_writes;
  q->nonmem_reads = g_bridge_poll.nonmem_reads;
}
// snes_catch_up_quiet's short move, made here when the mark still holds;
// the mark follows it (the move changes only the clock and h).
inline bool beam_quiet_move(BeamQuietMark* q, Snes* s, uint64_t target) {
  if (target >= q->until || target <= s->master || s->master != q->master || s->h != q->h || s->v != q->v ||
      g_bridge_poll.long_writes != q->writes || g_bridge_poll.nonmem_reads != q->nonmem_reads)
    return false;
  snes_quiet_move(s, target);
  q->master = s->master;
  q->h = s->h;
  return true;
}

// The end of a run at a stop-list PC, the registers back in the CpuState: the
// APU caught up, and compiled code goes on at the PC where it has an entry.
void stop_list_handover(CpuState* cpu, uint32_t pc) {
  bridge_apu_catch_up(cpu);
  if (!has_compiled_entry(cpu, pc)) return;
  interp_bounce_to_compiled(cpu, pc, 0);
  if (g_bridge.pending_cycles) {
    refresh_catch_up();
    instruction_boundary_hook(cpu);
  }
}

int interp_run(CpuState* cpu, const RunParams* p) {
  InterpCpu ic;
  memset(&ic, 0, sizeof ic);
  ic.owner = cpu;
  ic.read8 = bridge_cb_read8;
  ic.fetch8 = bridge_cb_fetch8;
  ic.write8 = bridge_cb_write8;
  ic.read16 = bridge_cb_read16;
  ic.write16 = bridge_cb_write16;
  // The run's entry: the registers from the CpuState.
  cpu_state_to_interp(cpu, &ic);
  ic.PB = (uint8_t)(p->pc >> 16);
  ic.PC = (uint16_t)p->pc;
  ic.brk_report = 1;

  // Levels nest: each has its own detector state (the machine's by depth;
  // deeper levels allocate).
  IdleRun* const pool = g_machine.runtime.bridge.idle.runs;
  int level = g_bridge.depth - 1;
  const bool pooled = level >= 0 && level < IDLE_RUN_LEVELS;
  IdleRun* idle = pooled ? &pool[level] : (IdleRun*)calloc(1, sizeof(IdleRun));
  bool owned = !pooled;
  if (!idle) {
    idle = &pool[IDLE_RUN_LEVELS - 1];
    owned = false;
  }
  idle_run_init(idle, p->mode, p->vector_mode);
  RunDiag diag;
  run_diag_begin(&diag, p->pc, p->exit_s, ic.S, (int)g_frame);
  idle->ibr_lines = diag.ibr;

  bridge_edge_record(0, p->pc, EDGE_ENTRY, 0, ic.S);
  const uint64_t cap = step_cap();
  uint64_t host_count = g_bridge.host_context_count;
  uint32_t expected_next = 0xFFFFFFFFu;
  uint8_t prev_op = 0;
  uint32_t prev_pc = 0;
  uint64_t seen_writes = g_bridge_poll.write_count, seen_changes = g_bridge_poll.poll_changes;
  bool sched = p->mode != INTERP_MODE_CALL;
  int result = INTERP_FINISHED;
  uint64_t total_steps = 0;
  uint32_t stopped_at = ~0u;  // the stop-list PC the run ended at
  // The beam's quiet stretch (snes_catch_up_quiet): while the beam stands
  // where the last quiet move left it and the instruction since wrote
  // nothing but work RAM's inline stores and read nothing outside work RAM
  // and ROM, a move short of quiet_until is made here. Hooks and bounces forget it.
  BeamQuietMark quiet{};
  // The opcode's ROM page, found again only when the PC leaves it.
  FetchPageMemo fetch_pages;
  // After a bounce: either the run ends with the outcome's result (false), or
  // interpretation goes on at its PC.
  auto go_on_at = [&](const BounceOutcome& o, uint8_t op, uint32_t pc) {
    if (o.end) {
      result = o.result;
      return false;
    }
    ic.PB = (uint8_t)(o.pc >> 16);
    ic.PC = (uint16_t)o.pc;
    prev_op = op;
    prev_pc = pc;
    expected_next = o.pc;
    quiet.until = 0;
    fetch_pages.forget();
    return true;
  };
  // Coverage capture records each interpreted instruction's cost (decided once per run).
  const bool coverage = tier2_capture_enabled();
  // Fixed for the run: the board, the once-read options, whether any
  // diagnostic is on.
  const bool coproc_peek = peek_catches_up_coprocessor();
  // On SA-1 boards a read's only effects are the catch-up and the chip's bus
  // value, and on SuperFX boards a ROM byte is the chip's view of its ROM, so
  // the opcode that peek read also answers the opcode look-up while the PC,
  // the time and the writes are as they were and no hook ran between.
  Cart* const peek_cart = g_snes ? g_snes->cart : nullptr;
  const bool peek_reusable =
      coproc_peek && peek_cart && (peek_cart->type == CART_SA1 || peek_cart->type == CART_SUPERFX);
  const bool wlog_state = interp_opt_wlog_state();
  const uint64_t flush_threshold = bridge_apu_flush_threshold();
  const bool diag_on = run_diag_any(&diag);
  const StayOptions stay = stay_options();
  idle->diag_on = diag_on || coverage;
  // The main thread's catch-ups between instructions may leave the settle's
  // cycles to the next look at the APU (bridge_apu_catch_up_deferring).
  const bool defer_settles = p->mode == INTERP_MODE_SCHEDULER && !p->vector_mode && !diag_on && !coverage;
  // The board's chip and whether it is an SA-1: looked up again only if the
  // board changes.
  Cart* chip_cart = g_snes ? g_snes->cart : nullptr;
  bool chip_sync = cart_has_coprocessor(chip_cart);
  bool chip_sa1 = chip_cart && chip_cart->type == CART_SA1;

  // What stays fixed for the run, as the loop tests it. A plain run
  // (scheduler mode, no vector handler, no stop list, no first target asked
  // for, no diagnostic, no coverage capture, no write log registers, no
  // coprocessor peek: what the main thread runs on most boards) has its own
  // copy of the loop in which these are constants; any other run tests them
  // as locals.
  const bool plain = p->mode == INTERP_MODE_SCHEDULER && !p->vector_mode && !(p->stop_list && p->stop_count > 0) &&
                     !p->first_target_out && !diag_on && !coverage && !wlog_state && !coproc_peek;
  auto run_loop = [&](auto plain_run) __attribute__((always_inline)) {
    constexpr bool kPlain = decltype(plain_run)::value;
    const bool sched_mode = kPlain || p->mode == INTERP_MODE_SCHEDULER;
    const bool threaded = kPlain || sched;  // not call mode
    const bool call_mode = !kPlain && p->mode == INTERP_MODE_CALL;
    const bool vector = !kPlain && p->vector_mode;
    const bool stops = !kPlain && p->stop_list && p->stop_count > 0;
    const bool diag_any = !kPlain && diag_on;
    const bool cover = !kPlain && coverage;
    const bool wlog = !kPlain && wlog_state;
    const bool peek = !kPlain && coproc_peek;
    const bool reuse_peek = !kPlain && peek_reusable;
    const bool deferring = kPlain || defer_settles;
    for (uint64_t step = 0;; step++, total_steps++) {
      if (g_bridge.host_context_count != host_count) {
        host_count = g_bridge.host_context_count;
        step = 0;
      }
      uint32_t pc = pc24_of(&ic);
      // Coprocessor boards catch their chip up on every read, so there the
      // opcode is looked at here as well; plain ROM boards read without effects.
      uint8_t peeked_op = 0;
      uint64_t peek_time = 0, peek_writes = 0;
      if (peek) {
        peeked_op = snes_peek_chip_board(ic.PB, ic.PC);
        peek_time = cart_clock_now(peek_cart);
        peek_writes = g_bridge_poll.write_count;
      }
      const uint32_t peek_pc = pc;
      // Step cap.
      if (step >= cap) {
        result = step_cap_exit(&ic, cpu, p, snes_peek(ic.PB, ic.PC), &diag, total_steps);
        break;
      }
      // The step budget and the DRAM refresh charge (inside its quiet stretch
      // the charge only notes the clock).
      step_budget_tick();
      refresh_catch_up();
      if (diag_any && diag.pctrace > 0) run_diag_step(&diag, (long)step, pc, snes_peek(ic.PB, ic.PC));
      if (g_title_hooks.interp_step) {
        // The title looks at (and may change) the registers in the CpuState.
        bridge_apu_settle_flush();
        quiet.until = 0;
        fetch_pages.forget();
        with_registers_out(&ic, cpu, [&] {
          game_hook_interp_step(pc, ic.A);
          return true;
        });
      }
      // Scheduler mode: due IRQ and the deadline.
      if (sched_mode) {
        // Not before the run's first instruction, so a resumed thread always
        // makes progress; after that at every instruction. The step count
        // starts again after every guest write, host callback and changed poll
        // read (each opcode fetch from bank-0 work RAM is one): an IRQ that
        // waited for it would be held off for as long as those go on, up to
        // the frame's end.
        if (ic.i == 0 && total_steps > 0 && prev_op != 0x58 && machine_irq_line()) {
          result = end_run(&ic, cpu, RESUME_IRQ_PENDING);
          break;
        }
        // (No deadline is 0, which the one compare never passes.)
        if (cpu->master > g_bridge.deadline - 1) {
          result = end_run(&ic, cpu, RESUME_DEADLINE);
          break;
        }
      }
      // Nested quiescent wait, fast paths, replay detector.
      if (!threaded && !vector) {
        if (idle_nested_quiescent(idle, &ic, cpu)) {
          result = INTERP_FINISHED;
          break;
        }
      } else if (sched_mode && !idle_record_only_fast(idle, &ic, pc, step)) {
        // (Most steps have only the history's look; the rest the full one. A copy
        // of the count goes in: the loop's own is not address-taken.)
        uint64_t replay_step = step;
        bool end = false;
        idle_scheduler_detectors_full(idle, &ic, cpu, &replay_step, &end);
        step = replay_step;
        if (end) {
          result = INTERP_FINISHED;
          break;
        }
        if (idle->stood_in) {
          // A replay stood in for instructions and moved time on: the next one
          // is looked at from the start of a step (hook, due IRQ, deadline), as
          // the interpreter would have looked at it. The read answers it met
          // were handled there.
          prev_op = idle->prev_opcode;
          prev_pc = idle->prev_pc;
          seen_changes = g_bridge_poll.poll_changes;
          step--;  // the loop's increment gives the replay's count back
          total_steps--;
          continue;
        }
        pc = pc24_of(&ic);
      }
      // The rest of the step. Pre-opcode hooks, a watched PC and the
      // instruction trace are looked at only while the machine says one of
      // them is on (one word, kept by their setters; nothing from here to
      // their tests can set one): most steps take the copy without them.
      // Returns whether the run ends.
      auto rest_of_step = [&](auto with_extras) __attribute__((always_inline)) -> bool {
        constexpr bool kExtras = decltype(with_extras)::value;
      // Pre-opcode hooks.
        if (kExtras && pre_opcode_hook_count() > 0) {
        bridge_apu_settle_flush();
        quiet.until = 0;
        fetch_pages.forget();
        uint32_t resume = 0;
        bool ret_req = false, resumed = false;
        with_registers_out(&ic, cpu, [&] {
          resumed = pre_opcode_hooks_run(cpu, pc, &resume, &ret_req);
          return true;
        });
        if (resumed) {
          if (ret_req && p->mode == INTERP_MODE_CALL && ic.S > p->exit_s) {
            if (p->exit_pc_out) *p->exit_pc_out = resume;
            result = INTERP_FINISHED;
              return true;
          }
          ic.PB = (uint8_t)(resume >> 16);
          ic.PC = (uint16_t)resume;
            return false;
        }
      }
      // Poll detectors (none of them acts in scheduler mode).
      if (!sched_mode) {
          bool end = false;
        idle_poll_detectors(idle, &ic, cpu, step, &end);
        if (end) {
          result = INTERP_FINISHED;
            return true;
        }
        pc = pc24_of(&ic);
      }
      // Stop list: the run ends there, and compiled code takes the PC over
      // where it has an entry (after the registers are back, at the exit).
      if (stops && stop_listed(p, pc)) {
        stopped_at = pc;
        result = INTERP_FINISHED;
          return true;
      }
      // Opcode, traces, edges. On plain ROM the opcode's page also serves the
      // instruction's reads of that page.
      uint8_t op;
      const uint8_t* rom_page = nullptr;
      if (reuse_peek && pc24_of(&ic) == peek_pc && cart_clock_now(peek_cart) == peek_time &&
          g_bridge_poll.write_count == peek_writes && !g_title_hooks.interp_step && pre_opcode_hook_count() == 0)
        op = peeked_op;
        else if ((rom_page = fetch_pages.base(pc24_of(&ic))) != nullptr)
        op = rom_page[ic.PC & 0x1FFF];
      else
        op = opcode_off_page(ic.PB, ic.PC);
      if (diag_any || diag.head_count < INTERP_HEAD_TRACE) run_diag_record(&diag, total_steps, pc, op);
      interp_recent_record(pc, (int)g_frame, ic.S, op);
      if (total_steps >= 2 && pc != expected_next) bridge_edge_record(prev_pc, pc, (uint8_t)edge_kind_of(prev_op), prev_op, ic.S);
        const uint8_t shape = kShapes.of[(unsigned)ic.m << 1 | ic.x][op];
        expected_next = ((uint32_t)ic.PB << 16) | (uint16_t)(ic.PC + (shape & kShapeLength));
      // The empty asm keeps the value worked out here, where its inputs are at
      // hand; left to itself the compiler carries the inputs round the loop to
      // each later use (some 9 instructions a step).
      asm("" : "+r"(expected_next));
      // Calls.
        const bool is_call = (shape & kShapeCall) != 0;
      // AOT resume: continue inside an abandoned compiled routine.
      if (sched_mode && g_bridge.aot_resume_count > 0 && aot_resume_on()) {
        const uint16_t sp_pre = ic.S;
        bool resumed = false;
        uint32_t cont = 0;
        int r = 0;
        with_registers_out(&ic, cpu, [&] {
          AotResumeFn compiled_case = aot_resume_lookup(cpu, pc);
          AotResumeFrame frame;
          if (!compiled_case || !aot_resume_take(pc, sp_pre, &frame)) return false;
          resumed = true;
          cont = aot_resume_continuation(g_ram, frame, pc);
          r = bounce_into(cpu, pc, pc, op, cont, (uint16_t)(frame.ret + (frame.call_kind == CALL_KIND_JSL ? 3 : 2)),
                          frame.call_kind, compiled_case, frame.ret, nullptr, flush_threshold);
          return true;
        });
        if (resumed) {
            if (!go_on_at(bounce_outcome(&ic, cpu, p, &diag, r, pc, pc, op, cont, sp_pre), op, pc)) return true;
            return false;
        }
      }
      // Execute.
      bridge_bus_instruction_begin();
      // (A page from the memo: the memo's key and board are the page's.)
      bridge_bus_fetch_page_take(rom_page ? fetch_pages.page : ~0u, rom_page, fetch_pages.cart);
      g_bridge.interp_pc = pc;
      // The write log shows the registers as they stand before the instruction.
      if (wlog) with_registers_out(&ic, cpu, [] { return false; });
      cpu->insn_master = cpu->master;
        InstructionTraceFn tr = kExtras ? instruction_trace_get() : nullptr;
      if (tr) {
        bridge_apu_settle_flush();
        quiet.until = 0;
        fetch_pages.forget();
        tr(pc, ic.m, ic.x);
      }
        // (With no watched PC the flag is clear already.)
        if (kExtras && watch_count() > 0) watch_in_list_set(watch_pc_contains(pc));
      const uint8_t mode_before = (uint8_t)(ic.m << 1 | ic.x), e_before = ic.e;
      if (diag_any) {
        run_diag_check_bank(&diag, total_steps, pc, op, (int)g_frame, ic.S);
        run_diag_pre(&diag, total_steps, (long)step, pc);
        run_diag_before_exec(&diag, total_steps, &ic, pc, op, (int)g_frame);
      }
      const uint16_t d_before = ic.D, s_before = ic.S;
      // (A plain run steps through the bridge's own copy of the steps.)
      uint32_t cycles = kPlain ? bridge_bus_step(&ic) : interp_step(&ic);
      if (diag_any) run_diag_post(&diag, total_steps, (long)step, (int)cycles, ic.PB, ic.PC);
      bridge_bus_instruction_end();
        if (kExtras) watch_in_list_set(false);
      // Time.
      if (cycles < 1) cycles = 1;
      cpu->cycles += cycles;
      uint64_t clocks = g_bridge_bus.bus_master;
      if (cycles > g_bridge_bus.bus_transfers) clocks += 6ull * (cycles - g_bridge_bus.bus_transfers);
      cpu->master += clocks;
      if (diag_any)
        run_diag_after_exec(&diag, &ic, pc, op, (int)g_frame, d_before, s_before, (int)cycles,
                            g_bridge_bus.bus_transfers, g_bridge_bus.bus_master, cpu->master);
      s_counters.interp_insns++;
      refresh_catch_up();
      cpu->insn_master = cpu->master;
      if (g_snes) {
        // (A beam event that reaches the APU's ports, HDMA, runs the deferred
        // APU cycles first through the machine's links.)
        if (!beam_quiet_move(&quiet, g_snes, cpu->master)) {
          if (!snes_catch_up_quiet(g_snes, cpu->master, &quiet.until)) snes_catch_up(g_snes, cpu->master);
          beam_quiet_note(&quiet, g_snes);
        }
        Cart* c = g_snes->cart;
        if (c != chip_cart) {
          chip_cart = c;
          chip_sync = cart_has_coprocessor(c);
          chip_sa1 = c && c->type == CART_SA1;
        }
        if (chip_sync) cart_sync_after_instruction(c, cpu->master);
        if (!(chip_sa1 && !apu_frame_scaling_enabled() && frame_in_progress())) {
          g_bridge.pending_cycles += clocks;
          if (g_bridge.pending_cycles >= flush_threshold) {
            if (deferring) bridge_apu_catch_up_deferring(cpu);
            else bridge_apu_catch_up(cpu);
          }
        }
      }
      if (cover) {
        tier2_cost_record_cpu(pc, mode_before, e_before, cycles);
        if ((++s_diag.coverage_ticks & 16383) == 0) tier2_tick();
        // JMP (a), JMP (a,X), JML [a]: a computed target without a compiled
        // entry for the mode is a gap of the compiled code.
        if (op == 0x6C || op == 0x7C || op == 0xDC) {
          const uint32_t target = pc24_of(&ic);
          with_registers_out(&ic, cpu, [&] {
            coverage_gap(cpu, pc, target, TIER2_GOTO_GAP);
            return false;
          });
        }
      }
        idle_step_record(idle, step, clocks, cycles, cpu->open_bus, g_bridge_bus);
        idle_note_step(idle, op, pc);
      // Scheduler mode: progress resets the step count; WAI ends the run.
      if (sched_mode) {
        if (g_bridge_poll.write_count != seen_writes || g_bridge_poll.poll_changes != seen_changes) {
          seen_writes = g_bridge_poll.write_count;
          seen_changes = g_bridge_poll.poll_changes;
          if (idle_rewrite_capturing(idle)) idle_rewrite_segment_end(idle, step);
          if (deferring) bridge_apu_catch_up_deferring(cpu);
          else bridge_apu_catch_up(cpu);
          step = (uint64_t)-1;  // becomes 0 at the loop's increment
        }
      }
      if (ic.waiting) {
        ic.waiting = 0;
        if (threaded) {
          bridge_set_resume_pc(pc24_of(&ic), RESUME_WAI, ic.S);
          g_bridge.wai_flag = true;
          result = INTERP_FINISHED;
            return true;
        }
      }
      // RTI in vector mode: the handler is done and the main thread goes on where
      // the RTI took it (the handler may have rewritten the stacked return
      // address or flags). Like every write of the resume PC it leaves its
      // ring entry (an external change of the main thread's PC).
      if (vector && op == 0x40) {
        bridge_set_resume_pc(pc24_of(&ic), RESUME_EXTERNAL, ic.S);
        bridge_apu_catch_up(cpu);
        result = INTERP_FINISHED;
          return true;
      }
      // The run's first target.
      if (!kPlain && total_steps == 0 && p->first_target_out) *p->first_target_out = pc24_of(&ic);
      // Bounce decision.
      if (is_call && (!threaded || vector || interp_opt_lle_bounce())) {
        const uint32_t target = pc24_of(&ic);
        const uint16_t sp_pre = ic.S;
        CompiledEntryFn entry = nullptr;
        uint32_t cont = 0;
        int r = 0;
        with_registers_out(&ic, cpu, [&] {
          uint8_t return_offset = 0;
          entry = stays_interpreted(stay, target) ? nullptr : compiled_entry_for_bounce(cpu, target, &return_offset);
          if (entry) {
            const int call_len = op == 0x22 ? 4 : 3;
            cont = (pc & 0xFF0000) | (uint16_t)(pc + call_len + return_offset);
            r = bounce_into(cpu, pc, target, op, cont, (uint16_t)(sp_pre + (op == 0x22 ? 3 : 2)),
                            op == 0x22 ? CALL_KIND_JSL : CALL_KIND_JSR, nullptr, 0, entry, flush_threshold);
            return true;
          }
          if (cover) coverage_gap(cpu, pc, target, TIER2_CALL_GAP);
          return false;
        });
        if (entry) {
          // A normal return (the common case) goes on at the continuation, as
          // bounce_outcome answers for it.
          const BounceOutcome o = r == 0 ? bounce_returned(&ic, &diag, site_line(pc, target, op, sp_pre), cont)
                                         : bounce_outcome(&ic, cpu, p, &diag, r, pc, target, op, cont, sp_pre);
            if (!go_on_at(o, op, pc)) return true;
          if (o.returned && p->restart_after_bounce) step = (uint64_t)-1;
            return false;
        }
        if (diag.ibr)
          fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op, pc, target, ic.S);
      }
      // Returns in call mode.
      if ((op == 0x60 || op == 0x6B) && call_mode && !vector && ic.S > p->exit_s) {
        if (p->exit_pc_out) *p->exit_pc_out = pc24_of(&ic);
        if (diag.ibr)
          fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op, pc24_of(&ic), ic.S,
                  p->exit_s, 1);
        bridge_apu_catch_up(cpu);
        result = INTERP_FINISHED;
          return true;
      }
      prev_op = op;
      prev_pc = pc;
        return false;
      };
      const uint8_t extras = interp_step_extras();
      assert(extras == interp_step_extras_worked_out());
      if (__builtin_expect(extras != 0, 0) ? rest_of_step(std::true_type{}) : rest_of_step(std::false_type{})) break;
    }
  };
  if (plain) run_loop(std::true_type{});
  else run_loop(std::false_type{});
  // The run's exit, whichever way it ended: the registers back to the CpuState.
  interp_to_cpu_state(&ic, cpu);
  if (stopped_at != ~0u) stop_list_handover(cpu, stopped_at);
  bridge_apu_settle_flush();
  if (owned) free(idle);
  return result;
}

// Result of a bridge call from interp_enter's result (results above 1).
inline bool skip_result(int res, int* out) {
  if (res > 1) {
    *out = res - 2;
    return true;
  }
  return false;
}

// Coverage capture's record of one bridge call: the site and target, the mode
// at entry and the call kind, noted as pending before the run and given its
// outcome after it (yielded while an unwind is active or the run ended at WAI,
// completed for a non-zero run result, else a bail).
struct SiteCoverage {
  bool on;
  uint32_t site, target;
  uint8_t mode, kind;
};

inline SiteCoverage coverage_enter(const CpuState* cpu, uint32_t site, uint32_t target, uint8_t kind) {
  SiteCoverage c = {tier2_capture_enabled(), site & 0xFFFFFF, target & 0xFFFFFF, (uint8_t)bridge_mode_bits(cpu),
                    kind};
  if (c.on) tier2_site_note(c.site, c.target, c.mode, c.kind, -1);
  return c;
}

inline void coverage_leave(const SiteCoverage& c, int res) {
  if (!c.on) return;
  const int outcome = g_bridge.unwind_active || g_bridge.wai_flag ? TIER2_YIELDED
                      : res != 0                                  ? TIER2_COMPLETED
                                                                  : TIER2_BAIL;
  tier2_site_outcome(c.site, c.target, c.mode, c.kind, outcome);
}

// A run of the interpreter floor as a bridge call makes it: one bridge use,
// framed by its coverage record.
inline int bridge_run(CpuState* cpu, uint32_t site, uint32_t target, uint8_t kind, uint16_t exit_s,
                      uint32_t* first_target_out, uint32_t* exit_pc_out, bool vector_mode) {
  s_counters.uses++;
  const SiteCoverage c = coverage_enter(cpu, site, target, kind);
  const int res = interp_enter(cpu, target, exit_s, first_target_out, exit_pc_out, INTERP_MODE_CALL, 0, 0, false,
                               nullptr, 0, vector_mode);
  coverage_leave(c, res);
  return res;
}

}  // namespace

uint32_t bridge_mode_bits(const CpuState* cpu) { return (uint32_t)((cpu->e & 1) << 2 | (cpu->m & 1) << 1 | (cpu->x & 1)); }

bool bridge_exit_passed(uint16_t s) {
  return g_bridge.call_active && !g_bridge.sched_mode && (int16_t)(uint16_t)(s - g_bridge.exit_s) > 0;
}

// ---- Levels ----
int interp_enter(CpuState* cpu, uint32_t pc, uint16_t exit_s, uint32_t* first_target_out, uint32_t* exit_pc_out,
                 int mode, uint16_t flag_addr, uint8_t flag_want, bool restart_after_bounce,
                 const uint32_t* stop_list, int stop_count, bool vector_mode) {
  pc &= 0xFFFFFF;
  step_gate_close();
  interp_bridge_link_machine();
  paced_set_cycle_hook(bridge_cycle_hook);
  paced_set_instruction_hook(bridge_instruction_hook);
  bridge_flush_threshold_refresh();
  bool saved_active = g_interp_active;
  g_interp_active = true;
  uint32_t saved_yield_pc = g_bridge.yield_pc;
  uint16_t saved_flag_addr = g_bridge.yield_flag_addr;
  uint8_t saved_want = g_bridge.yield_want;
  if (mode != INTERP_MODE_CALL) {
    g_bridge.sched_depth++;
    if (mode != INTERP_MODE_SCHEDULER) {
      g_bridge.yield_pc = (uint32_t)mode & 0xFFFFFF;
      g_bridge.yield_flag_addr = flag_addr;
      g_bridge.yield_want = flag_want;
    }
  }
  uint16_t saved_exit = g_bridge.exit_s;
  bool saved_call = g_bridge.call_active, saved_sched = g_bridge.sched_mode;
  g_bridge.exit_s = exit_s;
  g_bridge.call_active = true;
  g_bridge.sched_mode = mode != INTERP_MODE_CALL;
  g_bridge.depth++;
  const char* saved_name = g_current_function;
  const char* name = bridge_call_site_name(pc);
  g_current_function = name;
  recomp_stack_push_shadow(name);

  RunParams p = {pc, exit_s, first_target_out, exit_pc_out, mode, restart_after_bounce, stop_list, stop_count,
                 vector_mode};
  int result = interp_run(cpu, &p);
  // Whatever runs next sees the chips where the run left them.
  if (g_snes) cart_settle_coprocessors(g_snes->cart);

  g_bridge.interp_pc = 0;
  recomp_stack_pop();
  g_current_function = saved_name;
  g_bridge.depth--;
  g_bridge.exit_s = saved_exit;
  g_bridge.call_active = saved_call;
  g_bridge.sched_mode = saved_sched;
  if (mode != INTERP_MODE_CALL) {
    g_bridge.sched_depth--;
    if (mode != INTERP_MODE_SCHEDULER) {
      g_bridge.yield_pc = saved_yield_pc;
      g_bridge.yield_flag_addr = saved_flag_addr;
      g_bridge.yield_want = saved_want;
    }
    if (g_bridge.unwind_active) {
      g_bridge.unwind_active = false;
      g_bridge.unwind_owner_depth = 0;
      g_bridge.unwind_from_deadline = false;
      g_bridge.deadline_hit = false;
      fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
              g_bridge.unwind_resume_pc);
    }
  }
  g_interp_active = saved_active;
  // Interpreted code may have changed what the compiled caller's step gate
  // was built on.
  step_gate_close();
  return result;
}

int interp_resume_thread(CpuState* cpu, uint32_t pc) {
  return interp_enter(cpu, pc, cpu->S, nullptr, nullptr, INTERP_MODE_SCHEDULER, 0, 0, false, nullptr, 0, false);
}

int interp_run_vector(CpuState* cpu, uint32_t handler) {
  diag_interrupt_delivery(g_snes ? g_snes->nmi_flag : 0);
  return interp_enter(cpu, handler, cpu->S, nullptr, nullptr, INTERP_MODE_CALL, 0, 0, false, nullptr, 0, true);
}

int interp_run_until(CpuState* cpu, uint32_t pc, uint16_t exit_s, const uint32_t* stop_list, int count) {
  return interp_enter(cpu, pc, exit_s, nullptr, nullptr, INTERP_MODE_CALL, 0, 0, true, stop_list, count, false);
}

// The polling PC is the mode: 0 (no poll PC) is call mode.
int interp_yield_wait(CpuState* cpu, uint32_t pc, uint32_t poll_pc, uint16_t flag_addr, uint8_t want) {
  return interp_enter(cpu, pc, cpu->S, nullptr, nullptr, (int)(poll_pc & 0xFFFFFF), flag_addr, want, false, nullptr,
                      0, false);
}

// ---- Bridge calls ----
int bridge_call(CpuState* cpu, uint32_t target) {
  int res = bridge_run(cpu, target, target, 0, cpu->S, nullptr, nullptr, false);
  if (g_bridge.unwind_active) return YIELD_UNWIND;
  if (res <= 1) return 0;
  return res - 2;
}

int bridge_call_delta(CpuState* cpu, uint32_t target, uint32_t site, int delta, uint32_t* exit_pc_out) {
  uint16_t s0 = cpu->S;
  uint32_t first = 0;
  int res = bridge_run(cpu, site, target, (uint8_t)delta, s0, &first, exit_pc_out, false);
  if (g_bridge.unwind_active) return YIELD_UNWIND;
  int out;
  if (skip_result(res, &out)) return out;
  if (res == INTERP_FINISHED) {
    if (cpu->S == (uint16_t)(s0 + delta)) return 0;
    int n = return_frame_skip(cpu->S);
    return n >= 1 ? n : 1;
  }
  cpu->S = (uint16_t)(s0 + delta);
  return 0;
}

int bridge_call_keep_s(CpuState* cpu, uint32_t target, uint32_t site, uint16_t s_after) {
  int res = bridge_run(cpu, site, target, 0, cpu->S, nullptr, nullptr, false);
  if (g_bridge.unwind_active) return YIELD_UNWIND;
  int out;
  if (skip_result(res, &out)) return out;
  if (res == INTERP_FINISHED) return 0;
  cpu->S = s_after;
  return 0;
}

int bridge_call_checked(CpuState* cpu, uint32_t target, uint32_t site) {
  if (unwind_to_owner_due() && (g_bridge.owner_stack_len < 1 || !bridge_exit_passed(cpu->S)))
    return yield_now(cpu, target);
  uint16_t s0 = cpu->S;
  int res = bridge_run(cpu, site, target, 0, s0, nullptr, nullptr, false);
  if (g_bridge.unwind_active) return YIELD_UNWIND;
  int out;
  if (skip_result(res, &out)) return out;
  if (res == INTERP_FINISHED) {
    int n = return_frame_skip(cpu->S);
    return n >= 1 ? n : 1;
  }
  cpu->S = s0;
  return 0;
}

int bridge_bail(CpuState* cpu, uint32_t pc, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  pc &= 0xFFFFFF;
  if (aot_resume_on() && (pc == site || pc == (site ^ 0x800000))) g_bridge.aot_resume_note = pc;
  if (g_bridge.owner_depth > 0) {
    if (aot_resume_on()) {
      aot_resume_record_bail(pc, cpu->S, entry_s, hrv);
      g_bridge.yield_recorded = true;
    }
    return yield_now(cpu, pc);
  }
  if (hrv != 0 || !bridge_nesting_active()) return bridge_bail_scoped(cpu, pc, site, entry_s, hrv, false);
  return bridge_bail_plain(cpu, pc);
}

int bridge_bail_scoped(CpuState* cpu, uint32_t pc, uint32_t site, uint16_t entry_s, uint8_t hrv, bool site_is_target) {
  s_counters.uses++;
  uint32_t wt = 0;
  bool armed = false;
  if (interp_opt_wlog_interp_target(&wt) && (wt & 0xFFFFFF) == (pc & 0xFFFFFF) && wlog_can_arm()) {
    wlog_call_begin("interp:scoped_target");
    armed = true;
  }
  // A bail whose site is its target opens no coverage record of its own.
  const SiteCoverage c = site_is_target ? SiteCoverage{false, 0, 0, 0, 0} : coverage_enter(cpu, site, pc, hrv);
  int res = interp_enter(cpu, pc, entry_s, nullptr, nullptr, INTERP_MODE_CALL, 0, 0, false, nullptr, 0, false);
  coverage_leave(c, res);
  if (armed) wlog_call_end();
  if (g_bridge.unwind_active) return YIELD_UNWIND;
  int out;
  if (skip_result(res, &out)) return out;
  if (res == INTERP_ABANDONED) return abandon_balanced(cpu, site, entry_s, hrv);
  if (cpu->S == (uint16_t)(entry_s + hrv)) return 0;
  int n = return_frame_skip(cpu->S);
  return n > 0 ? n : 0;
}

int bridge_bail_plain(CpuState* cpu, uint32_t pc) {
  bridge_nesting_enter();
  int res = bridge_run(cpu, pc, pc, 0, cpu->S, nullptr, nullptr, true);
  bridge_nesting_leave();
  int out;
  if (skip_result(res, &out)) return out;
  if (g_bridge.unwind_active) return YIELD_UNWIND;
  return 0;
}

int bridge_call_jsr(CpuState* cpu, uint32_t target, uint32_t site) { return bridge_call_delta(cpu, target, site, 2, nullptr); }

int bridge_call_site(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  int res = bridge_run(cpu, site, site, 2, entry_s, nullptr, nullptr, false);
  if (g_bridge.unwind_active) return YIELD_UNWIND;
  int out;
  if (skip_result(res, &out)) return out;
  if (res == INTERP_FINISHED) return 0;
  return abandon_balanced(cpu, site, entry_s, hrv);
}

// ---- Counters ----
uint64_t bridge_use_count() { return s_counters.uses; }
void bridge_use_count_reset() { s_counters.uses = 0; }

static uint32_t link_access_offset(void*, uint32_t address, uint32_t fallback) {
  return interp_access_time_offset(address, fallback);
}
// The interpreter owns execution (a bridge level interprets); while a bounce
// runs compiled code it does not, and the machine treats that code's accesses
// as compiled code's.
static bool link_interpreter_running(void*) { return g_interp_active; }
static void link_run_deferred_apu(void*) { bridge_apu_settle_flush(); }
void bridge_clear_levels() {
  // The bridge's nesting, the interpreter-active flag, the current function
  // and the latches, as a fresh bridge has them.
  bridge_reset();
  bridge_set_deadline(0);
  bridge_set_irq_poll(nullptr);
  g_interp_active = false;
  recomp_stack_clear();
  uint16_t entry_s;
  uint8_t hrv;
  pending_return_take(&entry_s, &hrv);
  pending_target_take(&entry_s, &hrv);
}

void interp_bridge_link_machine() {
  static const MachineLinks links = {nullptr, link_access_offset, link_interpreter_running, link_run_deferred_apu};
  machine_links_set(&links);
}
void bridge_execution_share(uint64_t* interpreted_cycles, uint64_t* interpreted_instructions, int* frame) {
  // The interpreter's own totals: the instructions it executed, not the
  // bridge's steps (a stopped core's idle steps and the idle replays'
  // stand-ins are no executed instructions).
  if (interpreted_cycles) *interpreted_cycles = interp_cycles_total();
  if (interpreted_instructions) *interpreted_instructions = interp_instructions_total();
  if (frame) *frame = (int)g_frame;
}
uint64_t bridge_step_cap_count() { return s_counters.step_cap_hits; }
void coverage_site_totals(int* count, uint64_t* yielded, uint64_t* sequence_sum) {
  const int n = tier2_site_count();
  uint64_t y = 0, q = 0;
  for (int i = 0; i < n; i++) {
    const CoverageSiteRecord* r = tier2_site(i);
    if (!r) continue;
    y += r->yielded;
    q += r->sequence;
  }
  if (count) *count = n;
  if (yielded) *yielded = y;
  if (sequence_sum) *sequence_sum = q;
}
void bridge_count_replayed(uint64_t instructions) {
  s_counters.interp_insns += instructions;
}
void bridge_note_idle_replay(uint64_t instructions, bool stopped_at_irq, bool counted_as_interpreted) {
  s_counters.idle_replays++;
  if (stopped_at_irq) s_counters.idle_irq_stops++;
  s_counters.idle_replayed += instructions;
  if (counted_as_interpreted) s_counters.idle_replayed_counted += instructions;
}
void interp_idle_replay_stats(uint64_t counters[4]) {
  counters[0] = s_counters.idle_replays;
  counters[1] = s_counters.idle_irq_stops;
  counters[2] = s_counters.idle_replayed;
  counters[3] = s_counters.interp_insns - s_counters.idle_replayed_counted + s_counters.idle_replayed;
}
void bridge_counters_reset() {
  s_counters = BridgeCounters{};
  // The reports said only for the first hits start again too.
  s_diag.cap_lines = s_diag.nlr_lines = 0;
  s_diag.last_diag_pc = 0xFFFFFFFFu;
}
void bridge_set_step_cap(uint32_t cap) { g_machine.runtime.bridge.step_cap_override = cap; }
void bridge_set_bounce_callback(BridgeBounceFn fn) { g_machine.runtime.bridge.bounce_callback = fn; }
uint64_t bridge_step_cap() { return step_cap(); }

// ---- Call-site names ----
const char* bridge_call_site_name(uint32_t pc24) {
  pc24 &= 0xFFFFFF;
  uint32_t h = ((uint32_t)(pc24 * 0x9E3779B1u)) & 0xFFF;
  for (int probe = 0; probe < 4096; probe++) {
    SiteName& s = s_diag.site_names[(h + probe) & 0xFFF];
    if (!s.used) {
      s.used = true;
      s.pc = pc24;
      snprintf(s.name, sizeof s.name, "interp@$%06X", pc24);
      return s.name;
    }
    if (s.pc == pc24) return s.name;
  }
  return "interp@(table full)";
}

void bridge_call_site_names_reset() { memset(s_diag.site_names, 0, sizeof s_diag.site_names); }

// ---- Rings ----
void bridge_resume_ring_write(uint32_t old_pc, uint32_t new_pc, uint16_t s, uint8_t reason, uint8_t kind) {
  interp_resume_record(old_pc, new_pc, (int)g_frame, s, reason, kind, g_bridge.depth, g_bridge.sched_depth);
}

static void bridge_edge_record(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
  interp_edge_record(from, to, kind, (int)g_frame, s, opcode);
}
