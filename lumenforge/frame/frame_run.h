// The machine's outer interface towards the host: creating the machine from the
// ROM bytes, resetting it, and running one guest frame inside the watchdog
// (runtime/watchdog.h); the frame-end trace files; the frame runners' links to
// guest execution.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/machine/machine_record.h"

struct Snes;

// g_frame (frames completed since the last reset) is in the machine record.
// Creates the machine from the ROM bytes (length 0: no cartridge). Null when
// the ROM is refused. The machine is also stored in g_snes. A machine that
// already exists is freed first.
Snes* SnesInit(const uint8_t* rom, size_t length);
// Frees the current machine (tests and tools that load several ROMs).
void machine_destroy();
// flags bit 0 set = soft (battery RAM kept), clear = hard (battery RAM zeroed).
void machine_reset(uint32_t flags);
// The host's reset hook (runs under the machine mutex inside machine_reset).
void machine_set_reset_hook(void (*hook)());
// SHA-256 of the loaded ROM (64 lower-case hex digits; "" without a ROM) and
// the board name, as taken at machine creation.
const char* machine_rom_sha256();
const char* machine_board_name();
// Battery RAM as remembered at machine creation.
void machine_battery_ram(uint8_t** ram, uint32_t* size);
// Runs one guest frame. Pad word: bits 0-11 pad 1, bits 12-23 pad 2. Result 0.
int machine_run_frame(uint32_t pad_word);
// True on the thread that last ran machine_run_frame.
bool machine_on_guest_thread();
// Frame counter 0, the I/O and APU-port access counters and the settle mark
// 0, APU frame bases cleared, host voices stopped, refresh state (0,
// CpuState.master).
void machine_frame_reset();

// ---- Frame-end callbacks ----
typedef void (*FrameDumpCallback)(uint32_t frame, const uint8_t* wram);
void machine_set_frame_dump_callback(FrameDumpCallback fn);
// ---- Guest execution links ----
// The frame runners reach the guest thread's registers and the interpreter
// through these: resume the main thread in the interpreter up to a deadline,
// run an interrupt handler to its RTI, and read what the run left behind.
struct CpuState;
typedef uint64_t (*FrameIrqPollFn)();
typedef void (*FrameTraceFn)(uint32_t pc24, uint8_t m, uint8_t x);

CpuState* frx_cpu();                // the guest thread's registers (g_cpu)
uint64_t frx_master();              // the CPU's master clock
void frx_set_master(uint64_t master);
void frx_add_cycles(uint64_t cpu_cycles);
bool frx_flag_i();
// Pushes the interrupt frame for resume_pc (PB in native mode, PC high, PC
// low, P; untimed, bank 0), then I = 1, D = 0.
void frx_push_interrupt_frame(uint32_t resume_pc);
void frx_set_deadline(uint64_t master);  // 0 = none
uint64_t frx_deadline();
void frx_set_irq_poll(FrameIrqPollFn fn);
void frx_set_trace(FrameTraceFn fn);
FrameTraceFn frx_trace();
// Scheduler-mode run of the main thread from pc; ends at the deadline, at a
// deliverable IRQ, at WAI or STP, or at the step cap. Returns 1.
int frx_resume_thread(uint32_t pc);
// Runs the handler until its RTI returns past the entry S. Returns 1 when it
// returned, 0 when the step cap stopped it. A run that ends at the RTI reports
// the PC that RTI pulled as the resume PC (the flags it pulled are in the CPU
// state), so a handler that rewrote its stacked frame sends the main thread on
// there, as the console does.
int frx_run_vector(uint32_t handler);
uint32_t frx_sched_resume_pc();      // 0 = none reported
void frx_set_sched_resume_pc(uint32_t pc);
bool frx_take_wai();                 // returns and clears the WAI report
bool frx_take_quiescent();           // returns and clears the idle-loop report
// Moves the master clock on to target without running the guest; the APU
// gets the time as if instructions had run.
void frx_pass_time(uint64_t target);
// Where the time a thread that can only wait lets pass ends: up to a line
// from the CPU's clock, stopping one clock past the machine's next IRQ point,
// and not beyond limit. After a run that ended quiescent (quiescent: what
// frx_take_quiescent said of it) in a loop that only an interrupt moves on,
// the step is not cut at a line: it ends one clock past the next IRQ point
// the thread can take, or at limit.
uint64_t frx_idle_step_end(uint64_t limit, bool quiescent);
int frx_bridge_depth();              // nested runs now active
bool frx_interp_active();
void frx_set_step_cap(uint32_t steps);
