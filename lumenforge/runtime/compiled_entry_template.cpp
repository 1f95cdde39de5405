// The compiled-entry template library called by generated compiled entries.
#include "lumenforge/runtime/compiled_entry_template.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/recomp_frame_enter.h"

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

uint32_t ce_peek_return_bus(CpuState* cpu, const CeFrame* f) {
  uint8_t ob = cpu->open_bus;
  uint8_t lo = bus_read8(cpu, 0, (uint16_t)(f->entry_s + 1));
  uint8_t hi = bus_read8(cpu, 0, (uint16_t)(f->entry_s + 2));
  uint8_t bank = f->hrv == 3 ? bus_read8(cpu, 0, (uint16_t)(f->entry_s + 3)) : cpu->PB;
  cpu->open_bus = ob;
  return ((uint32_t)bank << 16) | (uint16_t)(((hi << 8) | lo) + 1);
}

int ce_prologue_gate_closed(CpuState* cpu, CeFrame* f, const char* name, uint32_t home24, const CeUnitRules* rules) {
  // The deadline is looked at after the frame's push; nothing the push does
  // changes its answer, so it is asked first and a due yield pushes and pops
  // the frame as before, leaving the latch alone. (The name is the current
  // function's already while it is asked.)
  g_current_function = name;
  if (deadline_due(cpu)) {
    recomp_stack_push(name);
    recomp_entry_trace(name);
    recomp_stack_pop_unwind();
    return yield_now(cpu, pb_pc(cpu, (uint16_t)home24));
  }
  return ce_prologue_frame(cpu, f, name, home24, rules);
}

int ce_step_full(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t flags) {
  if (step_gate_full_step(cpu, f->rules->watchdog)) return ce_yield(cpu, f, pc);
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
  call_continuation_push_inline(pb_pc(cpu, (uint16_t)(pc + 3)), (uint16_t)(cpu->S + 2));
  if (fn) step_gate_hand_over(cpu);
  int r = fn ? fn(cpu) : bridge_call_delta(cpu, pb_pc(cpu, target), site_of(f, pc), 2, nullptr);
  call_continuation_pop_inline();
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
  call_continuation_push_inline(((uint32_t)kept << 16) | (uint16_t)(pc + 4), (uint16_t)(cpu->S + 3));
  if (fn) step_gate_hand_over(cpu);
  int r = fn ? fn(cpu) : bridge_call_delta(cpu, target24 & 0xFFFFFF, site_of(f, pc), 3, nullptr);
  call_continuation_pop_inline();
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

int ce_return_decide(CpuState* cpu, CeFrame* f, uint16_t pc, int k, uint16_t s0, uint32_t target) {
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

uint32_t ce_return_pull_bus(CpuState* cpu, uint16_t pc, int k, uint64_t own) {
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

int ce_alias(CpuState* cpu, const char* alias_name, uint32_t home24, const CompiledEntryFn* entries) {
  CompiledEntryFn fn = entries ? entries[mode_of(cpu)] : nullptr;
  int r = fn ? fn(cpu) : bridge_call(cpu, home24 & 0xFFFFFF);
  if (r != 0) {
    fprintf(stderr, "[recomp] non-local-return SKIP_%d leaked past void alias %s\n", r, alias_name);
    fflush(stderr);
    abort();
  }
  return 0;
}
