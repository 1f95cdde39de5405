// The 65816 interpreter ("interpreter floor"): one instruction at a time on an
// `InterpCpu` record whose owner supplies the bus through callbacks.
//
// The interpreter keeps no clock: `interp_step` returns the CPU cycles the
// instruction took and the owner converts them to master-clock time. The bus
// callbacks see every valid bus access in the order the instruction performs
// it (opcode and operand fetches, data reads and writes, pushes and pulls);
// internal cycles are counted but not presented on the bus.
//
// Shared by every core (not synchronised; everything runs on the guest
// thread; the records are declared in interp_exec.h): the machine's hooks
// (`g_interp_hooks`, type in interp_record.h: the operand hook and its
// override, the PEA rule), `g_interp_pc` (hot state), and the process-wide
// profile (`g_interp_profile`, `g_interp_pages`: the totals, the per-page
// tables and the BRK report count; the phase sampler and the opcode histogram
// in interp_cpu.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/cpu/interp_record.h"

struct StateStream;

typedef uint8_t (*InterpRead8Fn)(void* owner, uint32_t address);
typedef void (*InterpWrite8Fn)(void* owner, uint32_t address, uint8_t value);
// Optional 16-bit paths: return true when they served the access. The two
// addresses are the low and high byte's (they need not be adjacent: direct
// page and bank-0 pointers wrap at 16 bits). high_first is set for
// read-modify-write instructions, which store the high byte first.
typedef bool (*InterpRead16Fn)(void* owner, uint32_t low_address, uint32_t high_address, uint16_t* out);
typedef bool (*InterpWrite16Fn)(void* owner, uint32_t low_address, uint32_t high_address, uint16_t value,
                                bool high_first);
// The operand hook's type, InterpOperandHookFn, is in interp_record.h.

struct InterpCpu {
  void* owner;  // opaque context passed to every callback
  InterpRead8Fn read8;
  InterpWrite8Fn write8;
  InterpRead16Fn read16;    // may be null
  InterpWrite16Fn write16;  // may be null
  // ---- 28-byte state block (save states): A .. brk_report ----
  uint16_t A, X, Y, S, PC, D;
  uint8_t PB, DB;
  uint8_t c, z, v, n, i, d, x, m, e;  // flags, one byte each (0 or 1)
  uint8_t irq_pending;                // raised by the owner, cleared when taken
  uint8_t nmi_pending;                // raised by the owner, cleared when taken
  uint8_t waiting;                    // WAI
  uint8_t stopped;                    // STP
  uint8_t brk_report;                 // 1 = print the BRK report line
  // ---- end of state block ----
  uint8_t cycles;  // CPU cycles of the last step
  // Opcode and operand bytes (interp_create makes it read8; an owner that
  // reads code apart from data installs its own).
  InterpRead8Fn fetch8;
};

constexpr size_t INTERP_STATE_BYTES = 28;
static_assert(offsetof(InterpCpu, brk_report) + 1 - offsetof(InterpCpu, A) == INTERP_STATE_BYTES,
              "the interpreter state block is 28 contiguous bytes");

// Vectors (bank 0). Interrupts and COP always use the native frame and vectors.
constexpr uint32_t INTERP_VEC_COP = 0x00FFE4;
constexpr uint32_t INTERP_VEC_BRK_NATIVE = 0x00FFE6;
constexpr uint32_t INTERP_VEC_NMI = 0x00FFEA;
constexpr uint32_t INTERP_VEC_IRQ = 0x00FFEE;
constexpr uint32_t INTERP_VEC_RESET = 0x00FFFC;
constexpr uint32_t INTERP_VEC_BRK_EMU = 0x00FFFE;

// g_interp_pc, the 24-bit address of the instruction being executed (its
// opcode byte), is in the hot state.

// ---- Lifetime ----
// Allocates a zeroed record with the two 8-bit callbacks (read8 also as
// fetch8), brk_report = 1.
// Null when the allocation fails. Call interp_reset next.
InterpCpu* interp_create(void* owner, InterpRead8Fn read8, InterpWrite8Fn write8);
void interp_free(InterpCpu* cpu);
// Power-on/reset: A=X=Y=0, S=$0100, PC from $00FFFC/$00FFFD (two read8 calls,
// low first), D=0, PB=DB=0, i=1, x=m=e=1, other flags and pending states 0.
void interp_reset(InterpCpu* cpu);
void interp_set_brk_report(InterpCpu* cpu, bool on);
// Saves or loads the 28-byte state block (one transfer call).
void interp_transfer_state(InterpCpu* cpu, StateStream* stream);

// ---- Execution ----
// One instruction or one interrupt entry; returns its CPU cycles (>= 1).
uint32_t interp_step(InterpCpu* cpu);
// Installs (null removes) the operand hook and drops any operand override.
void interp_set_operand_hook(InterpOperandHookFn fn);
// A title's rule: every PEA of this operand also clears Y, which the title's
// code relies on (off: a plain PEA). Looked at inside PEA only.
void interp_set_pea_clears_y(bool on, uint16_t operand);

// ---- Flag helpers (the bridge and the SA-1 copy registers with them) ----
// n<<7 | v<<6 | m<<5 | x<<4 | d<<3 | i<<2 | z<<1 | c
uint8_t interp_pack_flags(const InterpCpu* cpu);
// A flag write (PLP, REP, SEP, RTI): unpacks p, then applies the width rules:
// e = 1 forces m = x = 1 and S high byte $01; x = 1 truncates X and Y.
void interp_write_flags(InterpCpu* cpu, uint8_t p);
// Base cycle count of an opcode (8-bit widths, D low byte 0, no page cross,
// branch not taken).
uint8_t interp_base_cycles(uint8_t opcode);

// ---- Clock and profile ----
uint64_t monotonic_ns();
uint64_t interp_instructions_total();
uint64_t interp_cycles_total();
// Per-page buckets indexed by (bank << 8) | page of the opcode address; 0 beyond.
uint64_t interp_page_cycles(uint32_t index);
uint64_t interp_page_steps(uint32_t index);
uint32_t interp_page_bucket_count();
// Print (to standard error) and clear the phase sampler / the opcode histogram.
void interp_phase_report();
void interp_opcode_hist_report();
// Clears the totals, the per-page tables, the phase sampler, the histogram and
// the BRK report count (tests and fresh sessions).
void interp_profile_clear();
