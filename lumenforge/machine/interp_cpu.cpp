// 65816 interpreter (placeholder bodies; the full core follows).
#include "lumenforge/machine/interp_cpu.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lumenforge/machine/state_stream.h"

// Makes and frees the interpreter's CPU record, passes its registers through a state stream and
// reads a monotonic clock. Stepping, flag, cycle and statistics calls touch no state here and
// return constants.
uint32_t g_interp_pc;

InterpCpu* interp_create(void* owner, InterpRead8Fn read8, InterpWrite8Fn write8) {
  // Zeroed memory leaves the remaining fields at 0, and interp_free must release it with free.
  InterpCpu* cpu = (InterpCpu*)calloc(1, sizeof(InterpCpu));
  if (!cpu) return nullptr;
  cpu->owner = owner;
  cpu->read8 = read8;
  cpu->write8 = write8;
  cpu->brk_report = 1;
  return cpu;
}
void interp_free(InterpCpu* cpu) { free(cpu); }
void interp_reset(InterpCpu*) {}
void interp_set_brk_report(InterpCpu* cpu, bool on) { if (cpu) cpu->brk_report = on ? 1 : 0; }
// Transfers one run of bytes starting at A, so the order and size of the fields from there on fix
// the saved format.
void interp_transfer_state(InterpCpu* cpu, StateStream* stream) { state_transfer(stream, &cpu->A, INTERP_STATE_BYTES); }
uint32_t interp_step(InterpCpu*) { return 1; }
void interp_set_operand_hook(InterpOperandHookFn) {}
uint8_t interp_pack_flags(const InterpCpu*) { return 0; }
void interp_write_flags(InterpCpu*, uint8_t) {}
uint8_t interp_base_cycles(uint8_t) { return 2; }
uint64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying: 5 s and 20 ns give 5000000020.
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}
uint64_t interp_instructions_total() { return 0; }
uint64_t interp_cycles_total() { return 0; }
uint64_t interp_page_cycles(uint32_t) { return 0; }
uint64_t interp_page_steps(uint32_t) { return 0; }
uint32_t interp_page_bucket_count() { return 65536; }
void interp_phase_report() {}
void interp_opcode_hist_report() {}
void interp_profile_clear() {}
