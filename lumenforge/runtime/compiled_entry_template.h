// The compiled-entry template as a library: what every generated compiled
// entry calls, one call (or a few lines) per guest instruction.
//
// A generated entry keeps one CeFrame on its native stack. The generator
// writes its units against the instruction header it puts beside them
// (recomp_ops.h: the RC_ macros and rc_ helpers, built on this library), so an
// entry reads:
//
//   int bank_04_8008_M1X0(CpuState* cpu) {
//     RC_PROLOGUE("bank_04_8008_M1X0", 0x8008);  // CeFrame f_; ce_prologue(...)
//     ...
//     RC_BEGIN(0x8008); /* PHB imp 8B */          // ce_step_begin: the step gate, else ce_step_full
//     if (RC_FORCE_HANDOVER(RC_PC24(0x8008))) RC_HANDOVER_NOW(0x8008);
//     RC_STACK_GUARD(0x8008, 0x1FFB, 0x6004);     // ce_handover while S is in the guarded range
//     rc_charge(cpu, 0x8008, 0x8B, 1, 3, 1);     // the instruction's bytes and cycles on the clock
//     rc_push8(cpu, cpu->DB);                     // its effect, through the paced bus
//     ...
//     return ce_return(cpu, &f_, 0x8012, 3);      // RTL: the return protocol
//   }
//
// The per-unit differences of the template are CeUnitRules fields, never
// copies of the code. With the default rules an entry performs exactly the bus
// accesses, CPU cycles and master clocks of the interpreter floor running the
// same bytes: instruction bytes are timed at their own addresses, internal
// cycles at 6 master clocks, data accesses through the paced bus.
#pragma once
#include <cstdint>

#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/runtime/recomp_frame_enter.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/runtime/step_gate.h"

// "Go on with the next instruction"; any other value is the entry's result.
constexpr int CE_GO = -1;

// Per-unit rules of the template.
struct CeUnitRules {
  uint8_t bank;               // the unit's ROM bank (sites are bank:pc)
  uint16_t stack_guard_lo;    // S in lo..hi (16-bit, wrapping) handovers; default $1FFB..$6004
  uint16_t stack_guard_hi;
  uint8_t handover_on_emulation;  // e = 1 hands over at the first instruction (default 1)
  uint8_t handover_on_io;         // a data operand in the I/O window ($2000-$5FFF, bank bit 6 clear) handovers
  uint8_t peek_return;        // prologue reads the return address for hrv 2/3 (default 1)
  uint8_t watchdog;           // call WatchdogCheck before each instruction (default 1)
};
extern const CeUnitRules CE_DEFAULT_RULES;

struct CeFrame {
  const CeUnitRules* rules;
  uint16_t entry_s;   // S at entry (or the adopted S after a tail jump)
  uint8_t hrv;        // the call kind of this entry
  uint32_t expected;  // the return target a matching RTS/RTL must pull ($FFFFFFFF: none)
};

// The full instruction step: watchdog, boundary hook, deadline, guards (see
// ce_step_begin).
int ce_step_full(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t flags);
// After a call returns: hands over at next_pc when the callee left the M/X mode
// other than the one this entry was built for.
int ce_mode_check(CpuState* cpu, CeFrame* f, uint16_t next_pc, int mode);

// Instruction flags for ce_step.
constexpr uint32_t CE_DP = 1u << 0;     // direct-page addressing: +1 cycle when D low byte != 0
constexpr uint32_t CE_STACK = 1u << 1;  // uses the stack: the S guard applies
constexpr uint32_t CE_NO_FORM = 1u << 2;  // no compiled form (unsupported): bail here

// ---- Entry and instruction steps ----
// The S guard of the unit.
inline bool ce_stack_guard_fails(const CpuState* cpu, const CeFrame* f) {
  uint16_t lo = f->rules->stack_guard_lo, hi = f->rules->stack_guard_hi;
  return (uint16_t)(cpu->S - lo) <= (uint16_t)(hi - lo);
}
// Hands the rest of the routine to the interpreter floor at pc (see Exits).
int ce_handover(CpuState* cpu, CeFrame* f, uint16_t pc);
// The entry's start: the step gate of its first boundary, the frame pushed
// (or a tail-jumping caller's adopted), the bail guards and the expected
// return target. The common start (the caller's gate handed over and still
// open, a plain push, the return address in the low mirror of work RAM) is
// inline in the entry, with the unit's rules folded in; the rest is out of
// line.
int ce_prologue_gate_closed(CpuState* cpu, CeFrame* f, const char* name, uint32_t home24, const CeUnitRules* rules);
// The expected return target read through the bus (untimed, the open bus
// kept): a return address outside the low mirror of work RAM.
uint32_t ce_peek_return_bus(CpuState* cpu, const CeFrame* f);
// The prologue after its gate and deadline.
__attribute__((always_inline)) inline int ce_prologue_frame(CpuState* cpu, CeFrame* f, const char* name, uint32_t home24,
                                                            const CeUnitRules* rules) {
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
      uint8_t rlo = ram[(uint16_t)(es + 1)];
      uint8_t rhi = ram[(uint16_t)(es + 2)];
      uint8_t bank = hv == 3 ? ram[last] : cpu->PB;
      paced_note_wram(0, last);
      f->expected = ((uint32_t)bank << 16) | (uint16_t)(((rhi << 8) | rlo) + 1);
    } else {
      f->expected = ce_peek_return_bus(cpu, f);
    }
  }
  // The pushed frame holds the machine's S already: only another S (a tail
  // jump's adopted frame, another CPU record) is written.
  if (__builtin_expect(es != g_cpu.S, 0) && recomp_stack_depth() > 0) recomp_stack_set_top_entry_s(es);
  return CE_GO;
}
__attribute__((always_inline)) inline int ce_prologue(CpuState* cpu, CeFrame* f, const char* name, uint32_t home24,
                                                      const CeUnitRules* rules) {
  // The first instruction's boundary: a compiled caller's gate holds here;
  // otherwise (interpreted code, a bridge, the host ran since the gate was
  // armed) the question is asked afresh. With the gate open the deadline
  // cannot be due (the gate is never later than it or the IRQ poll).
  if (!(step_gate_take(cpu) && step_gate_open(cpu))) step_gate_enter(cpu);
  rules = rules ? rules : &CE_DEFAULT_RULES;
  f->rules = rules;
  if (__builtin_expect(!step_gate_open(cpu), 0)) return ce_prologue_gate_closed(cpu, f, name, home24, rules);
  return ce_prologue_frame(cpu, f, name, home24, rules);
}
// The full step of a translated instruction at pc and then its time (L bytes,
// C CPU cycles, I internal cycles, last = the instruction's last byte).
int ce_step(CpuState* cpu, CeFrame* f, uint16_t pc, int len, int cycles, int internal, uint8_t last, uint32_t flags);
// ce_step for an instruction whose data operand is at bank:addr (the first
// data byte): the unit's operand guard runs between the step and the time.
int ce_step_operand(CpuState* cpu, CeFrame* f, uint16_t pc, int len, int cycles, int internal, uint8_t last,
                    uint32_t flags, uint8_t bank, uint16_t addr);
// Extra cycles decided while executing (page crossing, 16-bit width, a taken
// branch): each is one internal cycle of 6 master clocks.
void ce_extra_cycles(CpuState* cpu, int n);
// The step without the time (RTS/RTL, whose timing ce_rts/ce_rtl account). The full step
// runs only where the step gate says it could do something; elsewhere the step
// is the guards alone.
__attribute__((always_inline)) inline int ce_step_begin(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t flags) {
  if (__builtin_expect(!step_gate_open(cpu), 0)) return ce_step_full(cpu, f, pc, flags);
  cpu->insn_master = cpu->master;
  if (flags & CE_NO_FORM) return ce_handover(cpu, f, pc);
  if ((flags & CE_STACK) && ce_stack_guard_fails(cpu, f)) return ce_handover(cpu, f, pc);
  return CE_GO;
}
// The step gate's test and the paced accessors' short ways are inline here, so
// generated entries may owe the time of a straight run of instructions and
// settle it where something could look at the clock (see recomp_ops.h).
#define CE_OWED_TIME 1
// Operand guard: CE_GO, or the bail result when the unit hands I/O operands
// to the interpreter floor (bank:addr is the first data byte).
int ce_guard_operand(CpuState* cpu, CeFrame* f, uint16_t pc, uint8_t bank, uint16_t addr);

// ---- Addressing helpers (no bus time: the accessors add it) ----
inline uint16_t ce_dp(const CpuState* cpu, uint16_t off) { return (uint16_t)(cpu->D + off); }
inline uint32_t ce_abs(const CpuState* cpu, uint16_t a) { return ((uint32_t)cpu->DB << 16) | a; }
// DB:a + index as 24-bit (carries into the bank).
inline uint32_t ce_abs_indexed(const CpuState* cpu, uint16_t a, uint16_t index) {
  return ((((uint32_t)cpu->DB << 16) | a) + index) & 0xFFFFFF;
}
// Indexed reads pay one cycle for a page crossing (base and ea differ above
// the low byte) or a 16-bit index; stores and read-modify-writes have it in
// their base count (read = false adds nothing).
void ce_index_penalty(CpuState* cpu, uint32_t base24, uint32_t ea24, bool read);
uint8_t ce_read8(CpuState* cpu, uint32_t addr24);
// Words at addr24 and addr24 + 1 (24-bit carry); across a bank both bus times
// go on the clock first (paced_read_pair / paced_write_pair).
uint16_t ce_read16(CpuState* cpu, uint32_t addr24);
void ce_write8(CpuState* cpu, uint32_t addr24, uint8_t v);
void ce_write16(CpuState* cpu, uint32_t addr24, uint16_t v);
// Stack: pushes and pulls in bank 0 through the paced bus (S wraps at 16 bits;
// in emulation mode the page stays $01).
void ce_push8(CpuState* cpu, uint8_t v);
void ce_push16(CpuState* cpu, uint16_t v);
uint8_t ce_pull8(CpuState* cpu);
uint16_t ce_pull16(CpuState* cpu);
// Flag helpers that keep P in step with the flag bytes.
void ce_set_nz8(CpuState* cpu, uint8_t v);
void ce_set_nz16(CpuState* cpu, uint16_t v);
void ce_sync_p(CpuState* cpu);
void ce_rep(CpuState* cpu, uint8_t mask);
void ce_sep(CpuState* cpu, uint8_t mask);
void ce_plp(CpuState* cpu, uint8_t p);

// ---- Control transfers ----
// Generated code that calls a compiled entry directly calls this first: the
// callee takes over the caller's step gate (see step_gate_hand_over).
inline __attribute__((always_inline)) void ce_call_hand_over(const CpuState* cpu) { step_gate_hand_over(cpu); }
// JSR abs to target (callees = the callee record's four entries, may be null):
// pushes pc + 2, calls the entry for the current mode or the bridge.
// ce_jsr and ce_jsl record the site's continuation (call_continuation_push /
// _pop around the call) so that a computed return to exactly that place
// finishes as a return while any other unlisted target runs in the
// interpreter floor; generated code that does its own calls must do the same.
int ce_jsr(CpuState* cpu, CeFrame* f, uint16_t pc, uint16_t target, const CompiledEntryFn* callees);
// JSL long.
int ce_jsl(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t target24, const CompiledEntryFn* callees);
// Tail jump into another compiled entry (for its statically known mode).
int ce_tail(CpuState* cpu, CeFrame* f, CompiledEntryFn target);
// Tail jump to a target whose entry is chosen by mode (null: the interpreter
// floor runs it as a jump, keeping the frame).
int ce_tail_mode(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t target24, const CompiledEntryFn* entries);
// RTS / RTL at pc: the full return protocol. The normal return (the pulled
// bytes in the low mirror of work RAM, the expected target at the frame's
// own return slot) is inline; ce_return_pull_bus pulls any other way and
// ce_return_decide makes every other return.
// The return decision after the pull (s0: S before it, target: the pulled
// address + 1), for every case but the normal return to the expected target.
int ce_return_decide(CpuState* cpu, CeFrame* f, uint16_t pc, int k, uint16_t s0, uint32_t target);
// The pull of a return (k = 2 near, 3 long) and its time; the pulled bytes,
// the open bus and the cartridge's note as the paced reads leave them.
uint32_t ce_return_pull_bus(CpuState* cpu, uint16_t pc, int k, uint64_t own);
// The return protocol for the pull of k bytes; K is k when known where it is
// made (2 near, 3 long: the times and the pulled bytes fold to the kind's
// own), else 0.
template <int K>
__attribute__((always_inline)) inline int ce_return_of(CpuState* cpu, CeFrame* f, uint16_t pc, int kk = K) {
  const int k = K ? K : kk;
  cpu->open_bus = k == 2 ? 0x60 : 0x6B;
  instruction_trace_hook(cpu, pc);
  cpu->cycles += 6;
  // The opcode's read: 8 clocks in $8000-$FFFF of banks $00-$7D, else the
  // timing table's.
  uint64_t fetch = cpu->PB < 0x7E && pc >= 0x8000 ? 8 : bus_access_speed(((uint32_t)cpu->PB << 16) | pc);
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
__attribute__((always_inline)) inline int ce_return(CpuState* cpu, CeFrame* f, uint16_t pc, int k) {
  if (k == 2) return ce_return_of<2>(cpu, f, pc);
  if (k == 3) return ce_return_of<3>(cpu, f, pc);
  return ce_return_of<0>(cpu, f, pc, k);
}
inline int ce_rts(CpuState* cpu, CeFrame* f, uint16_t pc) { return ce_return_of<2>(cpu, f, pc); }
inline int ce_rtl(CpuState* cpu, CeFrame* f, uint16_t pc) { return ce_return_of<3>(cpu, f, pc); }
// Exits (and ce_handover above).
int ce_yield(CpuState* cpu, CeFrame* f, uint16_t pc);
// A computed jump (JMP (a), JMP (a,X), JML [a]): dispatch keeping the frame.
int ce_jump_computed(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t target24);

// ---- Alias wrappers ----
// Runs the routine in the current mode; 0 after a normal return. Any other
// result (a non-local return or a yield) leaked past the wrapper: it prints
// the leak line and aborts.
int ce_alias(CpuState* cpu, const char* alias_name, uint32_t home24, const CompiledEntryFn* entries);
