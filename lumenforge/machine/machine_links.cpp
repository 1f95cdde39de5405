// The machine core's links to the CPU record and the interpreter bridge.
#include "lumenforge/machine/machine_links.h"

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/saves_link.h"

// Answers the machine core's questions either from fields of g_cpu and g_machine or, where only
// the bridge knows the answer, through function slots in a record held by value in the machine's
// seams. Installing null stores an empty record, so the slot tests then give their defaults: the
// caller's fallback, false, or no call. A slot that is called receives the record's user pointer
// as its first argument.
void machine_links_set(const MachineLinks* links) {
  g_machine.seams.links = links ? *links : MachineLinks{};
}

uint64_t machine_cpu_master() { return g_cpu.master; }
uint64_t* machine_cpu_master_ptr() { return &g_cpu.master; }
// A clock change made here also closes the step gate; a write through machine_cpu_master_ptr
// changes the same field without that call.
void machine_cpu_set_master(uint64_t master) {
  g_cpu.master = master;
  step_gate_close();
}
const uint64_t* machine_cpu_insn_master_ptr() { return &g_cpu.insn_master; }
uint8_t machine_cpu_open_bus() { return g_cpu.open_bus; }
void machine_cpu_set_open_bus(uint8_t value) { g_cpu.open_bus = value; }
void machine_cpu_regs(uint16_t* d, uint8_t* db, uint16_t* x, uint16_t* y, uint16_t* s) {
  *d = g_cpu.D;
  *db = g_cpu.DB;
  *x = g_cpu.X;
  *y = g_cpu.Y;
  *s = g_cpu.S;
}

uint32_t machine_access_offset(uint32_t address, uint32_t fallback) {
  if (!g_machine.seams.links.access_offset) return fallback;
  return g_machine.seams.links.access_offset(g_machine.seams.links.user, address, fallback);
}

bool machine_interpreter_running() {
  return g_machine.seams.links.interpreter_running && g_machine.seams.links.interpreter_running(g_machine.seams.links.user);
}
void machine_run_deferred_apu() {
  if (g_machine.seams.links.run_deferred_apu) g_machine.seams.links.run_deferred_apu(g_machine.seams.links.user);
}
bool machine_speculative_run() { return g_machine.seams.speculative_run; }
void machine_set_speculative_run(bool on) { g_machine.seams.speculative_run = on; }
bool machine_runahead_active() { return machine_saves_runahead_active(); }

// Keeps the low 24 bits, so 0x01808000 is returned as 0x808000; machine_offrails_context hands out
// the same variable unmasked.
uint32_t machine_guest_pc() { return g_interp_pc & 0xFFFFFF; }

void machine_offrails_context(uint8_t* pb, uint8_t* db, uint16_t* s, const char** func, uint32_t* interp_pc,
                              uint8_t* open_bus) {
  *pb = g_cpu.PB;
  *db = g_cpu.DB;
  *s = g_cpu.S;
  *open_bus = g_cpu.open_bus;
  *func = g_current_function;
  *interp_pc = g_interp_pc;
}
