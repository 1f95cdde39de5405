// The machine core's view of the CPU record and of the interpreter bridge: the
// few values it reads from them (CPU clock, open bus, registers for reports,
// the interpreter's access placement) gathered in one place.
//
// The CPU record is the machine record's; what only the interpreter bridge
// knows comes through a link record that the runtime installs (at machine
// creation and whenever a bridge run starts). Without one, or for a null slot,
// the machine behaves as with no interpreted instruction in progress.
#pragma once
#include <cstdint>

#include "lumenforge/machine/seams_record.h"  // MachineLinks

struct Snes;

// Installs the links (copied into the machine's seams; null: none).
void machine_links_set(const MachineLinks* links);

uint64_t machine_cpu_master();        // CpuState.master
uint64_t* machine_cpu_master_ptr();   // &CpuState.master
void machine_cpu_set_master(uint64_t master);
const uint64_t* machine_cpu_insn_master_ptr();
uint8_t machine_cpu_open_bus();
void machine_cpu_set_open_bus(uint8_t value);
// The master-clock offset inside the interpreted instruction at which address is
// accessed, or fallback outside an interpreted instruction.
uint32_t machine_access_offset(uint32_t address, uint32_t fallback);
bool machine_interpreter_running();   // the interpreter owns execution (not while a bounce runs compiled code)
// The APU cycles the bridge owes and has not run yet, run (before the machine
// accesses the APU's ports itself).
void machine_run_deferred_apu();
bool machine_speculative_run();       // a speculative (hidden) run is on
// Set by the speculative runner around its hidden run.
void machine_set_speculative_run(bool on);
bool machine_runahead_active();
// The last guest program counter recorded: the 24-bit address of the
// instruction the interpreter runs or ran last.
uint32_t machine_guest_pc();
void machine_offrails_context(uint8_t* pb, uint8_t* db, uint16_t* s, const char** func, uint32_t* interp_pc,
                              uint8_t* open_bus);
// Registers that snes_last_access_speed reads.
void machine_cpu_regs(uint16_t* d, uint8_t* db, uint16_t* x, uint16_t* y, uint16_t* s);
