// Optional diagnostics of one bridge run: the "[ibr]" watch lines, the
// "[pctrace]" steps, the head and 256-entry traces with their dumps, and the
// bad-program-bank trap. Each is switched by a once-read option of
// interp_options.h; with all of them off a run only keeps its 8-entry head.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/cpu/interp_trace.h"

struct InterpCpu;

struct RunDiag {
  bool ibr;       // this run prints the "[ibr]" lines (LUMENFORGE_IBRWATCH covers its entry)
  long pctrace;   // LUMENFORGE_INTERP_PCTRACE: N > 0 prints every N steps
  bool trace;     // LUMENFORGE_INTERP_TRACE: the 256-entry trace is kept and dumped
  bool badpb;     // LUMENFORGE_TRAP_BADPB
  bool dtrace;    // LUMENFORGE_INTERP_DTRACE
  bool xce;       // LUMENFORGE_XCE_TRACE
  bool c2w;       // LUMENFORGE_C2WATCH: "[c2w]" for the title's watched window
  InterpRange cyc_watch;  // LUMENFORGE_CYC_WATCH
  bool any;               // one of the above is on (set with them by run_diag_begin)
  uint32_t entry_pc;
  int head_count;
  InterpTraceEntry head[INTERP_HEAD_TRACE];
  InterpTraceEntry ring[INTERP_STEP_TRACE];
};

// Reads the options for a run entered at entry_pc and prints
// "[ibr] ENTER ..." when the watch range (and frame) covers it.
void run_diag_begin(RunDiag* d, uint32_t entry_pc, uint16_t exit_s, uint16_t s, int frame);
// True when some diagnostic of the run is on; with none on, the run only
// keeps its head (run_diag_record until the head is full).
inline bool run_diag_any(const RunDiag* d) { return d->any; }
// The instruction at pc is about to be looked at (step counts as the run loop
// counts it): "[pctrace] step=..." every N steps.
void run_diag_step(const RunDiag* d, long step, uint32_t pc, uint8_t op);
// The opcode at pc has been read: the head and the 256-entry trace.
void run_diag_record(RunDiag* d, uint64_t total_steps, uint32_t pc, uint8_t op);
// Around the execution of the first 4 instructions of a run.
void run_diag_pre(const RunDiag* d, uint64_t total_steps, long step, uint32_t pc);
void run_diag_post(const RunDiag* d, uint64_t total_steps, long step, int cycles, uint8_t pb, uint16_t pc);
// Just before the instruction at pc executes: "[xce]" before an XCE and, with
// the trace kept, "[interp_low_exec]" when execution came from an address
// with bit 15 set to one with it clear.
void run_diag_before_exec(const RunDiag* d, uint64_t total_steps, const InterpCpu* ic, uint32_t pc, uint8_t op,
                          int frame);
// After it: "[interp_d]" when it changed D, "[cyc]" inside LUMENFORGE_CYC_WATCH.
void run_diag_after_exec(const RunDiag* d, const InterpCpu* ic, uint32_t pc, uint8_t op, int frame,
                         uint16_t d_before, uint16_t s_before, int cycles, uint32_t bus_transfers, uint64_t bus_master,
                         uint64_t now);
// The trace dump of the step cap and the bad-program-bank trap (only with
// LUMENFORGE_INTERP_TRACE).
void run_diag_dump(const RunDiag* d, uint64_t total_steps);
// With LUMENFORGE_TRAP_BADPB: an instruction about to run in banks $40-$7D or
// $C0-$FF is reported with the trace dump and the rings, and the process exits
// with status 43. Returns only when the bank is fine or the trap is off.
void run_diag_check_bank(const RunDiag* d, uint64_t total_steps, uint32_t pc, uint8_t op, int frame, uint16_t sp);

constexpr int BADPB_EXIT_STATUS = 43;
