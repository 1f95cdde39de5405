// The machine core's links to the CPU runtime and the interpreter bridge. Where
// the runtime is not part of the build (core-only tools), a local CPU clock
// stands in so the machine still runs. The bridge's state, its access-offset
// query and the running function's name are weak references: a machine linked
// without the interpreter bridge (tools, the machine's own tests) reads them as
// absent instead of pulling the whole runtime in.
#include "lumenforge/machine/machine_links.h"

#if __has_include("lumenforge/machine/cpu_state.h")
#include "lumenforge/machine/cpu_state.h"
#define LF_HAVE_CPU_STATE 1
#else
#define LF_HAVE_CPU_STATE 0
#endif
#include "lumenforge/machine/interp_cpu.h"
#if __has_include("lumenforge/machine/interp_bridge.h")
#include "lumenforge/machine/interp_bridge.h"
#define LF_HAVE_BRIDGE 1
#else
#define LF_HAVE_BRIDGE 0
#endif
#if __has_include("lumenforge/machine/bridge_bus.h")
#include "lumenforge/machine/bridge_bus.h"
#define LF_HAVE_BRIDGE_BUS 1
#else
#define LF_HAVE_BRIDGE_BUS 0
#endif
#if __has_include("lumenforge/machine/recomp_runtime.h")
#include "lumenforge/machine/recomp_runtime.h"
#define LF_HAVE_RUNTIME 1
#else
#define LF_HAVE_RUNTIME 0
#endif

#if LF_HAVE_CPU_STATE
uint64_t machine_cpu_master() { return g_cpu.master; }
uint64_t* machine_cpu_master_ptr() { return &g_cpu.master; }
void machine_cpu_set_master(uint64_t master) { g_cpu.master = master; }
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
static void cpu_context(uint8_t* pb, uint8_t* db, uint16_t* s, uint8_t* open_bus) {
  *pb = g_cpu.PB;
  *db = g_cpu.DB;
  *s = g_cpu.S;
  *open_bus = g_cpu.open_bus;
}
#else
namespace {
struct LocalCpu {
  uint64_t master, insn_master;
  uint8_t open_bus, pb, db;
  uint16_t d, x, y, s;
} g_local_cpu = {0, 0, 0, 0, 0, 0, 0, 0, 0x01FF};
}  // namespace
uint64_t machine_cpu_master() { return g_local_cpu.master; }
uint64_t* machine_cpu_master_ptr() { return &g_local_cpu.master; }
void machine_cpu_set_master(uint64_t master) { g_local_cpu.master = master; }
const uint64_t* machine_cpu_insn_master_ptr() { return &g_local_cpu.insn_master; }
uint8_t machine_cpu_open_bus() { return g_local_cpu.open_bus; }
void machine_cpu_set_open_bus(uint8_t value) { g_local_cpu.open_bus = value; }
void machine_cpu_regs(uint16_t* d, uint8_t* db, uint16_t* x, uint16_t* y, uint16_t* s) {
  *d = g_local_cpu.d;
  *db = g_local_cpu.db;
  *x = g_local_cpu.x;
  *y = g_local_cpu.y;
  *s = g_local_cpu.s;
}
static void cpu_context(uint8_t* pb, uint8_t* db, uint16_t* s, uint8_t* open_bus) {
  *pb = g_local_cpu.pb;
  *db = g_local_cpu.db;
  *s = g_local_cpu.s;
  *open_bus = g_local_cpu.open_bus;
}
#endif

#if LF_HAVE_BRIDGE_BUS
#pragma weak interp_access_time_offset
#endif
#if LF_HAVE_BRIDGE
#pragma weak g_bridge
#endif
#if LF_HAVE_RUNTIME
#pragma weak g_current_function
#endif

uint32_t machine_access_offset(uint32_t address, uint32_t fallback) {
#if LF_HAVE_BRIDGE_BUS
  if (&interp_access_time_offset == nullptr) return fallback;
  return interp_access_time_offset(address, fallback);
#else
  (void)address;
  return fallback;
#endif
}

bool machine_interpreter_running() {
#if LF_HAVE_BRIDGE
  return &g_bridge != nullptr && g_bridge.depth > 0;
#else
  return false;
#endif
}
bool machine_speculative_run() { return false; }
bool machine_runahead_active() { return false; }

void machine_offrails_context(uint8_t* pb, uint8_t* db, uint16_t* s, const char** func, uint32_t* interp_pc,
                              uint8_t* open_bus) {
  cpu_context(pb, db, s, open_bus);
#if LF_HAVE_RUNTIME
  *func = &g_current_function != nullptr ? g_current_function : nullptr;
#else
  *func = nullptr;
#endif
  *interp_pc = g_interp_pc;
}
