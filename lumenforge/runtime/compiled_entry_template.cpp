// The compiled-entry template library called by generated compiled entries.
#include "lumenforge/runtime/compiled_entry_template.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/recomp_frame_enter.h"
#include "lumenforge/runtime/watchdog.h"

#include <cstdlib>


const CeUnitRules CE_DEFAULT_RULES = {0, 0x1FFB, 0x6004, 1, 0, 1, 1};

namespace {

inline uint32_t pb_pc(const CpuState* cpu, uint16_t pc) { return ((uint32_t)cpu->PB << 16) | pc; }
inline uint32_t site_of(const CeFrame* f, uint16_t pc) { return ((uint32_t)f->rules->bank << 16) | pc; }
inline int mode_of(const CpuState* cpu) { return ((cpu->m & 1) << 1) | (cpu->x & 1); }

}  // namespace

int ce_handover(CpuState* cpu, CeFrame* f, uint16_t pc) {
  recomp_stack_pop();
  return bridge_bail(cpu, pb_pc(cpu, pc), site_of(f, pc), f->entry_s, f->hrv);
}

int ce_yield(CpuState* cpu, CeFrame* f, uint16_t pc) {
  (void)f;
  recomp_stack_pop_unwind();
  return yield_now(cpu, pb_pc(cpu, pc));
}

// The expected return target read through the bus (untimed, the open bus
// kept): a return address outside the low mirror of work RAM.
static __attribute__((noinline)) uint32_t ce_peek_return_bus(CpuState* cpu, const CeFrame* f) {
  uint8_t ob = cpu->open_bus;
  uint8_t lo = bus_read8(cpu, 0, (uint16_t)(f->entry_s + 1));
  uint8_t hi = bus_read8(cpu, 0, (uint16_t)(f->entry_s + 2));
  uint8_t bank = f->hrv == 3 ? bus_read8(cpu, 0, (uint16_t)(f->entry_s + 3)) : cpu->PB;
  cpu->open_bus = ob;
  return ((uint32_t)bank << 16) | (uint16_t)(((hi << 8) | lo) + 1);
}

int ce_prologue(CpuState* cpu, CeFrame* f, const char* name, uint32_t home24, const CeUnitRules* rules) {
  // The first instruction's boundary: a compiled caller's gate holds here;
  // otherwise (interpreted code, a bridge, the host ran since the gate was
  // armed) the question is asked afresh. With the gate open the deadline
  // cannot be due (the gate is never later than it or the IRQ poll).
  if (!(step_gate_take(cpu) && step_gate_open(cpu))) step_gate_enter(cpu);
  f->name = name;
  rules = rules ? rules : &CE_DEFAULT_RULES;
  f->rules = rules;
  f->home = home24 & 0xFFFFFF;
  g_current_function = name;
  // The deadline is looked at after the frame's push; nothing the push does
  // changes its answer, so it is asked first and a due yield pushes and pops
  // the frame as before, leaving the latch alone.
  if (__builtin_expect(!step_gate_open(cpu), 0) && deadline_due(cpu)) {
    recomp_stack_push(name);
    recomp_entry_trace(name);
    recomp_stack_pop_unwind();
    return yield_now(cpu, pb_pc(cpu, (uint16_t)home24));
  }
  uint16_t es = cpu->S;
  uint8_t hv = cpu->host_return_valid;
  if (__builtin_expect(recomp_stack_push_adopting(name, &es, &hv), 0)) cpu->host_return_valid = hv;
  recomp_entry_trace(name);
  f->entry_s = es;
  f->hrv = hv;
  if ((rules->handover_on_emulation && cpu->e) || ce_stack_guard_fails(cpu, f)) return ce_handover(cpu, f, (uint16_t)home24);
  f->expected = 0xFFFFFFFFu;
  if (rules->peek_return && (hv == 2 || hv == 3)) {
    uint16_t last = (uint16_t)(es + hv);
    if (__builtin_expect(es < last && last <= 0x1FFF, 1)) {
      // The return address lies in the low mirror of work RAM: the bytes
      // straight from it, and the cartridge's note of the last one, as the
      // untimed reads leave them.
      const uint8_t* ram = cpu->ram ? cpu->ram : g_ram;
      uint8_t lo = ram[(uint16_t)(es + 1)];
      uint8_t hi = ram[(uint16_t)(es + 2)];
      uint8_t bank = hv == 3 ? ram[last] : cpu->PB;
      paced_note_wram(0, last);
      f->expected = ((uint32_t)bank << 16) | (uint16_t)(((hi << 8) | lo) + 1);
    } else {
      f->expected = ce_peek_return_bus(cpu, f);
    }
  }
  // The pushed frame holds the machine's S already: only another S (a tail
  // jump's adopted frame, another CPU record) is written.
  if (__builtin_expect(es != g_cpu.S, 0) && recomp_stack_depth() > 0) recomp_stack_set_top_entry_s(es);
  return CE_GO;
}

int ce_step_full(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t flags) {
  if (f->rules->watchdog) WatchdogCheck();
  instruction_boundary_hook(cpu);
  if (deadline_due(cpu)) return ce_yield(cpu, f, pc);
  step_gate_rearm(cpu);
  cpu->insn_master = cpu->master;
  if (flags & CE_NO_FORM) return ce_handover(cpu, f, pc);
  if ((flags & CE_STACK) && ce_stack_guard_fails(cpu, f)) return ce_handover(cpu, f, pc);
  return CE_GO;
}

static void step_time(CpuState* cpu, uint16_t pc, int len, int cycles, int internal, uint8_t last, uint32_t flags);

int ce_step(CpuState* cpu, CeFrame* f, uint16_t pc, int len, int cycles, int internal, uint8_t last, uint32_t flags) {
  int r = ce_step_begin(cpu, f, pc, flags);
  if (r != CE_GO) return r;
  step_time(cpu, pc, len, cycles, internal, last, flags);
  return CE_GO;
}

int ce_step_operand(CpuState* cpu, CeFrame* f, uint16_t pc, int len, int cycles, int internal, uint8_t last,
                    uint32_t flags, uint8_t bank, uint16_t addr) {
  int r = ce_step_begin(cpu, f, pc, flags);
  if (r != CE_GO) return r;
  r = ce_guard_operand(cpu, f, pc, bank, addr);
  if (r != CE_GO) return r;
  step_time(cpu, pc, len, cycles, internal, last, flags);
  return CE_GO;
}

static void step_time(CpuState* cpu, uint16_t pc, int len, int cycles, int internal, uint8_t last, uint32_t flags) {
  cpu->open_bus = last;
  instruction_trace_hook(cpu, pc);
  cpu->cycles += (uint64_t)cycles;
  uint64_t clocks = 6ull * (uint64_t)internal;
  for (int k = 0; k < len; k++) clocks += bus_access_speed(pb_pc(cpu, (uint16_t)(pc + k)));
  add_master_cycles(cpu, clocks);
  if ((flags & CE_DP) && (cpu->D & 0xFF)) ce_extra_cycles(cpu, 1);
}

void ce_extra_cycles(CpuState* cpu, int n) {
  if (n <= 0) return;
  cpu->cycles += (uint64_t)n;
  add_master_cycles(cpu, 6ull * (uint64_t)n);
}

int ce_guard_operand(CpuState* cpu, CeFrame* f, uint16_t pc, uint8_t bank, uint16_t addr) {
  if (f->rules->handover_on_io && bus_is_io(bank, addr)) return ce_handover(cpu, f, pc);
  return CE_GO;
}

int ce_mode_check(CpuState* cpu, CeFrame* f, uint16_t next_pc, int mode) {
  if (mode_of(cpu) != (mode & 3) || cpu->e) return ce_handover(cpu, f, next_pc);
  return CE_GO;
}

void ce_index_penalty(CpuState* cpu, uint32_t base24, uint32_t ea24, bool read) {
  if (read && (((base24 ^ ea24) & 0xFFFF00) || !cpu->x)) ce_extra_cycles(cpu, 1);
}

uint8_t ce_read8(CpuState* cpu, uint32_t a) { return paced_read8(cpu, (uint8_t)(a >> 16), (uint16_t)a); }

uint16_t ce_read16(CpuState* cpu, uint32_t a) {
  a &= 0xFFFFFF;
  uint32_t b = (a + 1) & 0xFFFFFF;
  if ((a >> 16) == (b >> 16)) return paced_read16(cpu, (uint8_t)(a >> 16), (uint16_t)a);
  return paced_read_pair(cpu, a, b);
}

void ce_write8(CpuState* cpu, uint32_t a, uint8_t v) { paced_write8(cpu, (uint8_t)(a >> 16), (uint16_t)a, v); }

void ce_write16(CpuState* cpu, uint32_t a, uint16_t v) {
  a &= 0xFFFFFF;
  uint32_t b = (a + 1) & 0xFFFFFF;
  if ((a >> 16) == (b >> 16)) {
    paced_write16(cpu, (uint8_t)(a >> 16), (uint16_t)a, v);
    return;
  }
  paced_write_pair(cpu, a, b, v, false);
}

void ce_push8(CpuState* cpu, uint8_t v) {
  paced_write8(cpu, 0, cpu->S, v);
  cpu->S = cpu->e ? (uint16_t)(0x0100 | (uint8_t)(cpu->S - 1)) : (uint16_t)(cpu->S - 1);
}

void ce_push16(CpuState* cpu, uint16_t v) {
  ce_push8(cpu, (uint8_t)(v >> 8));
  ce_push8(cpu, (uint8_t)v);
}

uint8_t ce_pull8(CpuState* cpu) {
  cpu->S = cpu->e ? (uint16_t)(0x0100 | (uint8_t)(cpu->S + 1)) : (uint16_t)(cpu->S + 1);
  return paced_read8(cpu, 0, cpu->S);
}

uint16_t ce_pull16(CpuState* cpu) {
  uint8_t lo = ce_pull8(cpu);
  uint8_t hi = ce_pull8(cpu);
  return (uint16_t)(lo | hi << 8);
}

void ce_set_nz8(CpuState* cpu, uint8_t v) {
  cpu->n = v >> 7;
  cpu->z = v == 0;
  cpu->P = (uint8_t)((cpu->P & 0x7D) | (cpu->n << 7) | (cpu->z << 1));
}

void ce_set_nz16(CpuState* cpu, uint16_t v) {
  cpu->n = v >> 15;
  cpu->z = v == 0;
  cpu->P = (uint8_t)((cpu->P & 0x7D) | (cpu->n << 7) | (cpu->z << 1));
}

void ce_sync_p(CpuState* cpu) { cpu->P = cpu_state_pack_p(cpu); }

void ce_plp(CpuState* cpu, uint8_t p) {
  if (cpu->e) p |= 0x30;
  cpu_state_unpack_p(cpu, p);
}
void ce_rep(CpuState* cpu, uint8_t mask) { ce_plp(cpu, (uint8_t)(cpu_state_pack_p(cpu) & ~mask)); }
void ce_sep(CpuState* cpu, uint8_t mask) { ce_plp(cpu, (uint8_t)(cpu_state_pack_p(cpu) | mask)); }

// ---- Control transfers ----
int ce_jsr(CpuState* cpu, CeFrame* f, uint16_t pc, uint16_t target, const CompiledEntryFn* callees) {
  uint16_t ret = (uint16_t)(pc + 2);
  paced_write8(cpu, 0, cpu->S, (uint8_t)(ret >> 8));
  cpu->S--;
  paced_write8(cpu, 0, cpu->S, (uint8_t)ret);
  cpu->S--;
  cpu->host_return_valid = 2;
  CompiledEntryFn fn = callees ? callees[mode_of(cpu)] : nullptr;
  call_continuation_push(pb_pc(cpu, (uint16_t)(pc + 3)), (uint16_t)(cpu->S + 2));
  if (fn) step_gate_hand_over(cpu);
  int r = fn ? fn(cpu) : bridge_call_delta(cpu, pb_pc(cpu, target), site_of(f, pc), 2, nullptr);
  call_continuation_pop();
  if (r != 0) {
    recomp_stack_pop();
    return r - 1;
  }
  return CE_GO;
}

int ce_jsl(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t target24, const CompiledEntryFn* callees) {
  uint16_t ret = (uint16_t)(pc + 3);
  paced_write8(cpu, 0, cpu->S, cpu->PB);
  cpu->S--;
  paced_write8(cpu, 0, cpu->S, (uint8_t)(ret >> 8));
  cpu->S--;
  paced_write8(cpu, 0, cpu->S, (uint8_t)ret);
  cpu->S--;
  cpu->host_return_valid = 3;
  uint8_t kept = cpu->PB;
  cpu->PB = (uint8_t)(target24 >> 16);
  CompiledEntryFn fn = callees ? callees[mode_of(cpu)] : nullptr;
  call_continuation_push(((uint32_t)kept << 16) | (uint16_t)(pc + 4), (uint16_t)(cpu->S + 3));
  if (fn) step_gate_hand_over(cpu);
  int r = fn ? fn(cpu) : bridge_call_delta(cpu, target24 & 0xFFFFFF, site_of(f, pc), 3, nullptr);
  call_continuation_pop();
  if (r == 0) {
    cpu->PB = kept;
    return CE_GO;
  }
  if (!unwind_flag()) cpu->PB = kept;
  recomp_stack_pop();
  return r - 1;
}

int ce_tail(CpuState* cpu, CeFrame* f, CompiledEntryFn target) {
  cpu->host_return_valid = f->hrv;
  pending_return_set(f->entry_s, f->hrv);
  step_gate_hand_over(cpu);
  int r = target(cpu);
  recomp_stack_pop();
  return r;
}

int ce_tail_mode(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t target24, const CompiledEntryFn* entries) {
  CompiledEntryFn fn = entries ? entries[mode_of(cpu)] : nullptr;
  cpu->PB = (uint8_t)(target24 >> 16);
  if (fn) return ce_tail(cpu, f, fn);
  // No compiled form for this mode: the interpreter floor runs the target as
  // the rest of this routine.
  recomp_stack_pop();
  (void)pc;
  return bridge_bail(cpu, target24 & 0xFFFFFF, target24 & 0xFFFFFF, f->entry_s, f->hrv);
}

int ce_jump_computed(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t target24) {
  // A computed jump keeps this frame's return: the target runs as the rest of
  // the routine (compiled when it has an entry, else interpreted).
  uint32_t t = target24 & 0xFFFFFF;
  cpu->PB = (uint8_t)(t >> 16);
  if (has_compiled_entry(cpu, t)) {
    const CompiledEntryRecord* r = compiled_entry_find(t);
    if (!r && bank_mirror_equivalent(t)) r = compiled_entry_find(t ^ 0x800000);
    CompiledEntryFn fn = r ? r->entry[mode_of(cpu)] : nullptr;
    if (fn) return ce_tail(cpu, f, fn);
  }
  recomp_stack_pop();
  return bridge_bail(cpu, t, site_of(f, pc), f->entry_s, f->hrv);
}

// The return decision after the pull (s0: S before it, target: the pulled
// address + 1), for every case but the normal return to the expected target.
static __attribute__((noinline)) int ce_return_decide(CpuState* cpu, CeFrame* f, uint16_t pc, int k, uint16_t s0,
                                                      uint32_t target) {
  uint32_t site = site_of(f, pc);
  uint16_t s_now = cpu->S;
  uint16_t es = f->entry_s;
  uint16_t ret_s = (uint16_t)(es + k);
  int16_t up = (int16_t)(uint16_t)(s0 - es);
  // The normal return to another target than the expected one.
  if (f->hrv == k && es == s0) {
    if (target == f->expected) {
      recomp_stack_pop();
      return 0;
    }
    if (!has_compiled_entry(cpu, target)) {
      recomp_stack_pop();
      return bridge_call_checked(cpu, target, site);
    }
  }
  // The frame's own return slot, but another target: dispatch.
  if (es == s0) {
    recomp_stack_pop();
    return dispatch_compiled_entry(cpu, target, ret_s, site);
  }
  // Returning from an outer frame (its return address was exposed).
  int n = trap_ancestor_skip(s0);
  if (n >= 0) {
    recomp_stack_pop();
    return n;
  }
  // The expected target with the stack still above the entry: a normal return.
  if (f->hrv == k && target == f->expected && up >= 0) {
    recomp_stack_pop();
    return 0;
  }
  // The return leaves the bridge level that owns this run: yield to it.
  if (return_leaves_owner(s0, s_now)) {
    recomp_stack_pop_unwind();
    return yield_now(cpu, target);
  }
  // An unwind to the owner is due: the interpreter floor runs the target.
  if (up >= 0 && unwind_to_owner_due()) {
    recomp_stack_pop();
    return bridge_call_checked(cpu, target, site);
  }
  // The entry's S is below S0 (the callee pulled more than it pushed): dispatch.
  if ((int16_t)(uint16_t)(es - s0) < 0) {
    recomp_stack_pop();
    return dispatch_compiled_entry(cpu, target, ret_s, site);
  }
  // entry_s above S0, and an unwind to the owner is due.
  if (unwind_to_owner_due()) {
    recomp_stack_pop();
    return bridge_call_checked(cpu, target, site);
  }
  // S has moved above the entry's S: the interpreter floor runs the target.
  if ((int16_t)(uint16_t)(s_now - es) > 0) {
    recomp_stack_pop();
    return bridge_call_checked(cpu, target, site);
  }
  // Another compiled entry takes the target; else the floor runs it, keeping S.
  if (has_compiled_entry(cpu, target)) {
    recomp_stack_pop();
    return dispatch_compiled_entry(cpu, target, ret_s, site);
  }
  recomp_stack_pop();
  return bridge_call_keep_s(cpu, target, site, ret_s);
}

// The pull of a return (k = 2 near, 3 long) and its time; the pulled bytes,
// the open bus and the cartridge's note as the paced reads leave them.
static __attribute__((noinline)) uint32_t ce_return_pull_bus(CpuState* cpu, uint16_t pc, int k, uint64_t own) {
  add_master_cycles(cpu, own);
  uint8_t bank = cpu->PB;
  cpu->S = (uint16_t)(cpu->S + 1);
  uint8_t lo = paced_read8(cpu, 0, cpu->S);
  cpu->S = (uint16_t)(cpu->S + 1);
  uint8_t hi = paced_read8(cpu, 0, cpu->S);
  if (k == 3) {
    cpu->S = (uint16_t)(cpu->S + 1);
    bank = paced_read8(cpu, 0, cpu->S);
  }
  (void)pc;
  return ((uint32_t)bank << 16) | (uint16_t)(((hi << 8) | lo) + 1);
}

// The return protocol for the pull of k bytes; K is k when known where it is
// made (2 near, 3 long: the times and the pulled bytes fold to the kind's
// own), else 0.
template <int K>
static __attribute__((always_inline)) inline int ce_return_of(CpuState* cpu, CeFrame* f, uint16_t pc, int kk = K) {
  const int k = K ? K : kk;
  cpu->open_bus = k == 2 ? 0x60 : 0x6B;
  cpu->cycles += 6;
  // The opcode's read: 8 clocks in $8000-$FFFF of banks $00-$7D, else the
  // timing table's.
  uint64_t fetch = cpu->PB < 0x7E && pc >= 0x8000 ? 8 : bus_access_speed(pb_pc(cpu, pc));
  uint64_t own = fetch + (k == 2 ? 18 : 12);
  uint16_t s0 = cpu->S;
  uint16_t last = (uint16_t)(s0 + k);
  uint32_t target;
  if (__builtin_expect(s0 < last && last <= 0x1FFF && g_paced_log == 0 &&
                           (g_paced_cycle_sink || !g_paced_cycle_hook || g_paced_cycle_hook == bridge_cycle_hook),
                       1)) {
    // The pulled bytes lie in the low mirror of work RAM: the return's time
    // and its reads' go on the clock at once (the counting hook only sums
    // them), the bytes come straight from work RAM, the cartridge's note and
    // the bus as the last read leaves them.
    add_master_cycles(cpu, own + 8u * (uint64_t)k);
    const uint8_t* ram = cpu->ram ? cpu->ram : g_ram;
    uint8_t lo = ram[(uint16_t)(s0 + 1)];
    uint8_t hi = ram[(uint16_t)(s0 + 2)];
    uint8_t bank = k == 3 ? ram[last] : cpu->PB;
    paced_note_wram(0, last);
    cpu->open_bus = ram[last];
    cpu->S = last;
    target = ((uint32_t)bank << 16) | (uint16_t)(((hi << 8) | lo) + 1);
  } else {
    target = ce_return_pull_bus(cpu, pc, k, own);
  }
  // The normal return.
  if (__builtin_expect(f->hrv == k && f->entry_s == s0 && target == f->expected, 1)) {
    recomp_stack_pop();
    return 0;
  }
  return ce_return_decide(cpu, f, pc, k, s0, target);
}

int ce_return(CpuState* cpu, CeFrame* f, uint16_t pc, int k) {
  if (k == 2) return ce_return_of<2>(cpu, f, pc);
  if (k == 3) return ce_return_of<3>(cpu, f, pc);
  return ce_return_of<0>(cpu, f, pc, k);
}

int ce_rts(CpuState* cpu, CeFrame* f, uint16_t pc) { return ce_return_of<2>(cpu, f, pc); }
int ce_rtl(CpuState* cpu, CeFrame* f, uint16_t pc) { return ce_return_of<3>(cpu, f, pc); }

int ce_alias(CpuState* cpu, const char* alias_name, uint32_t home24, const CompiledEntryFn* entries) {
  CompiledEntryFn fn = entries ? entries[mode_of(cpu)] : nullptr;
  int r = fn ? fn(cpu) : bridge_call(cpu, home24 & 0xFFFFFF);
  if (r != 0) {
    if (unwind_flag()) return YIELD_UNWIND;
    fprintf(stderr, "[recomp] non-local-return SKIP_%d leaked past void alias %s\n", r, alias_name);
    fflush(stderr);
    abort();
  }
  return 0;
}
