// 65816 interpreter core: the callback bus, the public interface and the
// profile (decode, addressing, operations and interrupts: interp_exec.h).
//
// Bus model: every valid bus access goes through the owner's callbacks in the
// order the instruction performs it. Internal (I/O) cycles are only counted.
// Opcode and operand bytes, stack traffic and block-move bytes always go byte
// by byte through read8/write8; other 16-bit data accesses (memory operands,
// pointers, vectors) are first offered to read16/write16 as an address pair.
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_exec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lumenforge/cpu/cpu_alu.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/base/state_stream.h"

using namespace interp_core;

// ---------------------------------------------------------------------------
// The callback bus and the records
// ---------------------------------------------------------------------------

namespace {
struct PhaseBucket {
  uint32_t pc;
  uint32_t count;
};
// The bus of an instance made by interp_create: its callbacks.
struct CallbackBus {
  static inline __attribute__((always_inline)) uint8_t read8(InterpCpu* c, uint32_t a) { return c->read8(c->owner, a); }
  static inline __attribute__((always_inline)) uint8_t fetch8(InterpCpu* c, uint32_t a) {
    return c->fetch8(c->owner, a);
  }
  static inline __attribute__((always_inline)) void write8(InterpCpu* c, uint32_t a, uint8_t v) {
    c->write8(c->owner, a, v);
  }
  static inline __attribute__((always_inline)) bool has_read16(InterpCpu* c) { return c->read16; }
  static inline __attribute__((always_inline)) bool has_write16(InterpCpu* c) { return c->write16; }
  static inline __attribute__((always_inline)) bool read16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t* out) {
    return c->read16(c->owner, lo, hi, out);
  }
  static inline __attribute__((always_inline)) bool write16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t v,
                                                            bool high_first) {
    return c->write16(c->owner, lo, hi, v, high_first);
  }
};
using CallbackExec = Exec<CallbackBus>;
}  // namespace

// The machine's hooks into its interpreter (per machine: constant-initialised,
// so that the machine record can hold them).
constinit InterpHooks g_interp_hooks = {nullptr, {nullptr, 0, 0, 0}, INTERP_NO_PEA_RULE};
// The profile: one per process, whatever core or machine ran the steps.
constinit InterpProfile g_interp_profile = {0, PROFILE_UNREAD, 0, 0, 0};
constinit InterpPageProfile g_interp_pages = {};

namespace {
// Every 8th step's PC, hashed into 4,096 buckets (LUMENFORGE_PHASE_MS).
struct PhaseSampler {
  PhaseBucket buckets[4096];
  uint32_t total;
  uint32_t step;
};
// Host time of every 64th step, per opcode (LUMENFORGE_INTERP_OPCODE_HIST).
struct OpcodeHistogram {
  uint32_t count[256];
  uint32_t ns[256];
  uint32_t step;
  uint8_t op;
  uint64_t t0;
};
// The profile's samplers: one per process, like the profile.
PhaseSampler s_phase;
OpcodeHistogram s_hist;
}  // namespace

uint8_t interp_base_cycles(uint8_t opcode) { return kBaseCycles[opcode]; }

// ---------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------

uint8_t interp_pack_flags(const InterpCpu* c) { return cpu_pack_p(*c); }

void interp_write_flags(InterpCpu* c, uint8_t p) {
  cpu_unpack_p(*c, p);
  apply_flag_rules(c);
}

// ---------------------------------------------------------------------------
// Profile helpers
// ---------------------------------------------------------------------------

// Reads the two profiling switches once. g_interp_profile.opts starts at
// PROFILE_UNREAD (non-zero) so the first step comes here; afterwards it is 0
// unless a switch is on.
__attribute__((noinline, cold)) void interp_core::profile_opts_init() {
  if (!(g_interp_profile.opts & PROFILE_UNREAD)) return;
  uint8_t v = 0;
  if (interp_opt_phase_ms()) v |= PROFILE_PHASE;
  if (interp_opt_opcode_hist()) v |= PROFILE_HIST;
  g_interp_profile.opts = v;
}

__attribute__((noinline, cold)) void interp_core::phase_sample(const InterpCpu* c) {
  if ((++s_phase.step & 7) != 0) return;
  uint32_t pc = ((uint32_t)c->PB << 16) | c->PC;
  uint32_t h = (uint32_t)(pc * 0x9E3779B1u) >> 20;
  s_phase.buckets[h].pc = pc;
  s_phase.buckets[h].count++;
  s_phase.total++;
}

// Every 64th step is timed with the monotonic clock (kept out of the hot path).
__attribute__((noinline, cold)) void interp_core::hist_begin(uint8_t op) {
  if ((++s_hist.step & 63) != 0) return;
  g_interp_profile.hist_timing = 1;
  s_hist.op = op;
  s_hist.t0 = monotonic_ns();
}

__attribute__((noinline, cold)) void interp_core::hist_end() {
  uint64_t dt = monotonic_ns() - s_hist.t0;
  g_interp_profile.hist_timing = 0;
  s_hist.count[s_hist.op]++;
  uint64_t sum = (uint64_t)s_hist.ns[s_hist.op] + dt;
  s_hist.ns[s_hist.op] = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)sum;
}

// ---------------------------------------------------------------------------
// Public interface
// ---------------------------------------------------------------------------

InterpCpu* interp_create(void* owner, InterpRead8Fn read8, InterpWrite8Fn write8) {
  InterpCpu* cpu = (InterpCpu*)calloc(1, sizeof(InterpCpu));
  if (!cpu) return nullptr;
  cpu->owner = owner;
  cpu->read8 = read8;
  cpu->fetch8 = read8;
  cpu->write8 = write8;
  cpu->brk_report = 1;
  return cpu;
}

void interp_free(InterpCpu* cpu) {
  if (!cpu) return;
  if (g_interp_hooks.operand_override.core == cpu) g_interp_hooks.operand_override.core = nullptr;
  free(cpu);
}

void interp_reset(InterpCpu* c) {
  if (!c) return;
  if (g_interp_hooks.operand_override.core == c) g_interp_hooks.operand_override.core = nullptr;
  c->A = c->X = c->Y = 0;
  c->S = 0x0100;
  uint8_t lo = CallbackExec::rd8(c, INTERP_VEC_RESET);
  uint8_t hi = CallbackExec::rd8(c, INTERP_VEC_RESET + 1);
  c->PC = (uint16_t)(lo | (hi << 8));
  c->D = 0;
  c->PB = c->DB = 0;
  c->c = c->z = c->v = c->n = 0;
  c->i = 1;
  c->d = 0;
  c->x = c->m = c->e = 1;
  c->irq_pending = c->nmi_pending = c->waiting = c->stopped = 0;
  c->cycles = 0;
}

void interp_set_brk_report(InterpCpu* cpu, bool on) {
  if (cpu) cpu->brk_report = on ? 1 : 0;
}

void interp_transfer_state(InterpCpu* cpu, StateStream* stream) {
  if (!cpu) return;
  state_transfer(stream, &cpu->A, INTERP_STATE_BYTES);
}

void interp_set_operand_hook(InterpOperandHookFn fn) {
  g_interp_hooks.operand_hook = fn;
  g_interp_hooks.operand_override.core = nullptr;
}

void interp_set_pea_clears_y(bool on, uint16_t operand) { g_interp_hooks.pea_clears_y = on ? operand : INTERP_NO_PEA_RULE; }

uint32_t interp_step(InterpCpu* c) { return CallbackExec::step(c); }

// ---------------------------------------------------------------------------
// Clock and profile readers
// ---------------------------------------------------------------------------

uint64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t interp_instructions_total() { return g_interp_profile.insn_total; }
uint64_t interp_cycles_total() { return g_interp_profile.cycle_total; }
uint64_t interp_page_cycles(uint32_t index) { return index < 65536 ? g_interp_pages.cycles[index] : 0; }
uint64_t interp_page_steps(uint32_t index) { return index < 65536 ? g_interp_pages.steps[index] : 0; }
uint32_t interp_page_bucket_count() { return 65536; }

void interp_phase_report() {
  static uint16_t order[4096];
  for (int k = 0; k < 4096; k++) order[k] = (uint16_t)k;
  // Stable selection of the 16 largest buckets (descending count).
  int shown = 0;
  fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_phase.total);
  for (int rank = 0; rank < 16; rank++) {
    int best = rank;
    for (int k = rank + 1; k < 4096; k++)
      if (s_phase.buckets[order[k]].count > s_phase.buckets[order[best]].count) best = k;
    uint16_t t = order[rank];
    order[rank] = order[best];
    order[best] = t;
    const PhaseBucket& b = s_phase.buckets[order[rank]];
    if (b.count == 0) break;
    double pct = s_phase.total ? 100.0 * b.count / s_phase.total : 0.0;
    fprintf(stderr, "  $%06X  %u (%.1f%%)\n", b.pc, b.count, pct);
    shown++;
  }
  (void)shown;
  s_phase = {};
}

void interp_opcode_hist_report() {
  unsigned long long total_ns = 0;
  long long samples = 0;
  for (int k = 0; k < 256; k++) {
    total_ns += s_hist.ns[k];
    samples += s_hist.count[k];
  }
  fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", (int)samples, total_ns);
  bool used[256] = {};
  for (int rank = 0; rank < 24; rank++) {
    int best = -1;
    for (int k = 0; k < 256; k++) {
      if (used[k]) continue;
      if (best < 0 || s_hist.ns[k] > s_hist.ns[best] ||
          (s_hist.ns[k] == s_hist.ns[best] && s_hist.count[k] > s_hist.count[best]))
        best = k;
    }
    if (best < 0 || s_hist.count[best] == 0) break;
    used[best] = true;
    unsigned long long avg = s_hist.ns[best] / s_hist.count[best];
    double pct = total_ns ? 100.0 * (double)s_hist.ns[best] / (double)total_ns : 0.0;
    fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", best, s_hist.count[best], s_hist.ns[best], avg,
            pct);
  }
  s_hist = {};
  g_interp_profile.hist_timing = 0;
}

void interp_profile_clear() {
  g_interp_profile = {0, PROFILE_UNREAD, 0, 0, 0};
  memset(&g_interp_pages, 0, sizeof g_interp_pages);
  s_phase = {};
  s_hist = {};
}
