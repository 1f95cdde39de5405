// The machine core's links to the CPU runtime and the interpreter bridge. The
// bridge's state, its access-offset query and the running function's name are
// weak references: a machine linked without the interpreter bridge (tools, the
// machine's own tests) reads them as absent instead of pulling the whole runtime in.
#include "lumenforge/machine/machine_links.h"

#include "lumenforge/machine/saves_link.h"

#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/runtime/step_gate.h"

uint64_t machine_cpu_master() { return g_cpu.master; }
uint64_t* machine_cpu_master_ptr() { return &g_cpu.master; }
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

#pragma weak interp_access_time_offset
#pragma weak g_bridge
#pragma weak g_current_function

uint32_t machine_access_offset(uint32_t address, uint32_t fallback) {
  if (&interp_access_time_offset == nullptr) return fallback;
  return interp_access_time_offset(address, fallback);
}

bool machine_interpreter_running() { return &g_bridge != nullptr && g_bridge.depth > 0; }
bool machine_speculative_run() { return false; }
bool machine_runahead_active() { return machine_saves_runahead_active(); }

void machine_offrails_context(uint8_t* pb, uint8_t* db, uint16_t* s, const char** func, uint32_t* interp_pc,
                              uint8_t* open_bus) {
  *pb = g_cpu.PB;
  *db = g_cpu.DB;
  *s = g_cpu.S;
  *open_bus = g_cpu.open_bus;
  *func = &g_current_function != nullptr ? g_current_function : nullptr;
  *interp_pc = g_interp_pc;
}
