// Options of the interpreter, its bridge, the bridge's bus callbacks and the
// idle detectors. Each is an environment variable LUMENFORGE_<NAME>, read once
// on first use and kept for the process: one record (InterpOptions,
// interp_options.cpp), the same for every machine. The programmatic switches
// at the end are the machine's (InterpBridgeSwitches, interp_record.h).
//
// Value rules:
//   "on unless 0": on when unset, empty, or the value does not start with '0'.
//   "set":         present in the environment with any value.
//   "off":         on when set and the value does not start with '0'.
//   ranges:        "%lx-%lx", two hexadecimal 24-bit bounds, inclusive; an
//                  absent or unparsable value gives the empty range 1..0.
#pragma once
#include <cstdint>

struct InterpRange {
  uint32_t lo;
  uint32_t hi;
};
inline bool interp_range_contains(InterpRange r, uint32_t pc) { return pc >= r.lo && pc <= r.hi; }

// ---- Parsing rules (exposed for the tests and for other once-read options) ----
bool interp_option_on_unless_0(const char* value);   // value may be null (unset)
bool interp_option_off_unless_set(const char* value);  // "off" rule
InterpRange interp_option_parse_range(const char* value);
// Step cap from LUMENFORGE_INTERP_STEP_CAP text: a whole decimal number, at
// least 1,000 (a smaller one, 0 or negative, gives 1,000); null, empty or any
// other text (a blank, a '+', anything after the digits) gives 2,000,000.
long interp_option_parse_step_cap(const char* value);
// Any C base as strtol reads it (no digits gives 0); negative gives 0; unset
// or empty gives 1,024.
long interp_option_parse_flush_thresh(const char* value);

// ---- The options (read once) ----
long interp_opt_step_cap();                 // LUMENFORGE_INTERP_STEP_CAP
bool interp_opt_noapu();                    // LUMENFORGE_INTERP_NOAPU (set)
long interp_opt_apu_flush_thresh();         // LUMENFORGE_LLE_APU_FLUSH_THRESH
bool interp_opt_lle_bounce();               // LUMENFORGE_LLE_BOUNCE, or bridge_set_lle_bounce
bool interp_opt_lle_interp_target(uint32_t* pc_out);  // LUMENFORGE_LLE_INTERP_TARGET (hex)
bool interp_opt_target_file_set();          // LUMENFORGE_LLE_INTERP_TARGET_FILE present
bool interp_opt_aot_resume_wanted();        // LUMENFORGE_AOT_RESUME (on unless 0) and no target file
bool interp_opt_quiescent_nested_wait();    // LUMENFORGE_QUIESCENT_NESTED_WAIT (on unless 0)
bool interp_opt_no_d9ff();                  // LUMENFORGE_NO_D9FF (value not starting with '0')
bool interp_opt_no_vblank_ff();             // LUMENFORGE_NO_VBLANK_FF
bool interp_opt_no_pollgate();              // LUMENFORGE_NO_POLLGATE
bool interp_opt_idle_poll_irq_cap();        // LUMENFORGE_IDLE_POLL_IRQ_CAP (on unless 0)
bool interp_opt_vff_log();                  // LUMENFORGE_VFF_LOG (off)
bool interp_opt_wlog_state();               // LUMENFORGE_WLOG_STATE (set)
bool interp_opt_wlog_interp_target(uint32_t* pc_out);  // LUMENFORGE_WLOG_INTERP_TARGET (hex)
bool interp_opt_phase_ms();                 // LUMENFORGE_PHASE_MS (set)
bool interp_opt_opcode_hist();              // LUMENFORGE_INTERP_OPCODE_HIST (off)
bool interp_opt_trace();                    // LUMENFORGE_INTERP_TRACE (set)
bool interp_opt_dtrace();                   // LUMENFORGE_INTERP_DTRACE (set)
long interp_opt_pctrace();                  // LUMENFORGE_INTERP_PCTRACE (N, default 0)
InterpRange interp_opt_ibrwatch();          // LUMENFORGE_IBRWATCH
long interp_opt_ibrwatch_frame();           // LUMENFORGE_IBRWATCH_FRAME (default -1)
InterpRange interp_opt_cyc_watch();         // LUMENFORGE_CYC_WATCH
InterpRange interp_opt_trap_yield();        // LUMENFORGE_TRAP_YIELD
bool interp_opt_trap_badpb();               // LUMENFORGE_TRAP_BADPB (set)
bool interp_opt_deadline_diag();            // LUMENFORGE_DEADLINE_DIAG (set)
bool interp_opt_yield_diag();               // LUMENFORGE_YIELD_DIAG (set)
bool interp_opt_yield_stack_diag();         // LUMENFORGE_YIELD_STACK_DIAG (set)
bool interp_opt_xce_trace();                // LUMENFORGE_XCE_TRACE (set)
bool interp_opt_c2watch();                  // LUMENFORGE_C2WATCH (set)
bool interp_opt_apu_port_diag();            // LUMENFORGE_APU_PORT_DIAG (set)
bool interp_opt_regwrite_diag();            // LUMENFORGE_REGWRITE_DIAG (set)

// Forgets every once-read value (and the target file's list) so the next use
// reads the environment again. For tests; nothing in the program calls it.
void interp_options_forget();
// Counts the calls of interp_options_forget: options read since the same
// count are still what they were read as.
uint32_t interp_options_generation();

// ---- Always-interpreted PCs ----
// The target file (LUMENFORGE_LLE_INTERP_TARGET_FILE): one hexadecimal PC per
// line, masked to 24 bits, lines without one skipped; read on first use.
bool interp_target_file_contains(uint32_t pc);
int interp_target_file_count();
// Parses a target file into a sorted list (exposed for tests). Returns the
// entry count; *out receives a malloc'ed array (null when empty) the caller frees.
int interp_target_file_parse(const char* path, uint32_t** out);

// Programmatic switches.
void bridge_set_lle_targets(const uint32_t* list, int count);  // keeps up to 16 PCs
bool bridge_lle_target_listed(uint32_t pc);                    // in that list, bank bit 7 ignored
// Negative: follow LUMENFORGE_LLE_BOUNCE; 0 or 1 force it.
void bridge_set_lle_bounce(int value);
// The state history of the idle detectors (quiescence ends and the loop
// replays): on unless turned off here (the tests that compare runs with the
// detectors and without them).
void bridge_set_state_history(bool on);
bool bridge_state_history_on();
