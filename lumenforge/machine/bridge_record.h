// The interpreter bridge's state of one machine (the runtime record's bridge
// member, g_machine.runtime.bridge): plain data, so the machine record stays
// constant-initialised. Zero is every member's start value, except the AOT
// resume note, which starts as "none" (~0).
//
//   state          the run levels' nesting and latches, the scheduler's resume
//                  PC, the unwind, the cycles owed to the APU, the AOT resume
//                  frames (g_bridge)
//   interp_active  the interpreter owns execution; false while a bounce runs
//                  compiled code (g_interp_active)
//   counters       bridge uses, interpreted cycles and instructions, step-cap
//                  give-ups, idle replays (the execution share)
//   step_cap_override  the step cap a test set (0: the option's)
//   bounce_callback    told of each bounce into compiled code, or null
//   idle           the idle detectors: the title's loops, the state of each
//                  run level's detectors
//   replay         how the idle replays run and who is told of them
//
// The bridge's headers (interp_bridge.h, idle_wait.h) give the hot members
// their old names as aliases.
#pragma once
#include <cstdint>

struct CpuState;
struct InterpCpu;

// ---- The run levels ----

struct AotResumeFrame {
  uint32_t pc;
  uint16_t s;
  uint16_t ret;
  uint8_t call_kind;
};

constexpr int AOT_RESUME_CAPACITY = 64;

struct BridgeState {
  int depth;
  int sched_depth;
  int owner_depth;
  int owner_stack_len;
  uint16_t exit_s;
  bool call_active;
  bool sched_mode;
  uint32_t yield_pc;
  uint16_t yield_flag_addr;
  uint8_t yield_want;
  bool unwind_active;
  uint32_t unwind_resume_pc;
  int unwind_owner_depth;
  bool unwind_from_deadline;
  bool deadline_hit;
  bool yield_recorded;
  uint64_t deadline;
  uint32_t sched_resume_pc;
  bool wai_flag;
  bool quiescent_flag;
  // The last quiescent end was of a loop that reads only work RAM and ROM
  // while nothing but the CPU changes them: only an interrupt moves it on.
  bool quiescent_still;
  uint32_t interp_pc;
  uint64_t pending_cycles;
  uint64_t host_context_count;
  uint32_t aot_resume_note = 0xFFFFFFFFu;  // ~0: none
  AotResumeFrame aot_resume_stack[AOT_RESUME_CAPACITY];
  int aot_resume_count;
};

// What the bridge ran: bridge uses, its interpreted steps, step cap give-ups
// (the callee's remaining code was not run), and the idle replays: replays,
// those stopped at the IRQ cap, instructions replayed, and of those the ones
// also counted as interpreted steps.
struct BridgeCounters {
  uint64_t uses;
  uint64_t interp_insns;
  uint64_t step_cap_hits;
  uint64_t idle_replays;
  uint64_t idle_irq_stops;
  uint64_t idle_replayed;
  uint64_t idle_replayed_counted;
};

// ---- The idle detectors ----

// One step's CPU state as the state history keeps it: the registers and
// flags in three words (two states are the same when the words and the write
// count are).
// (The counts lie in the order of the bridge bus's poll counters, so that a
// record takes them in two runs.)
struct IdleHistoryRecord {
  uint64_t regs[3];
  uint64_t write_count, nonmem_reads;
  uint64_t poll_reads, poll_reads_unwatched;
  uint64_t nmi_flag_reads;
  uint64_t hvbjoy_reads;
  uint64_t apu_port_reads;
  uint64_t step;
  uint32_t pc;
  uint32_t quiescent_repeat;
  uint32_t replay_repeat;
};
struct IdlePollRecord {
  uint32_t pc;
  uint16_t a, x, y, s, d;
  uint8_t db, c, z, v, n, i, dflag, m, xflag, e;
  uint64_t write_count, nonmem_reads;
  uint64_t step;
  bool used;
};
// (The account's members lie as in the bridge bus's account, which a step's
// record copies.)
struct IdleStepRing {
  uint64_t master;
  uint32_t cycles;
  uint8_t open_bus;
  // The bus account the step left (a replay ends with its last step's).
  uint32_t bus_transfers, bus_master;
  // The step's byte reads an idle replay can make again (APU ports, HVBJOY):
  // how many, the last one's address, value and offset inside the step.
  uint8_t live_reads;
  uint8_t live_value;
  uint32_t live_addr;
  uint32_t live_timing;
};

// A live-read loop as it runs after an edge: the pass a read of `value`
// leads into from the pre-read state `from` (its PC, registers and write
// count), held as the records and steps of one pass from the read's next
// instruction on. The interpreter found it once; a replay that meets the same
// read answer in the same state goes on in it.
struct IdleEdgePass {
  bool used;
  uint8_t value;
  uint32_t from_pc;
  uint64_t from_regs[3];
  uint64_t from_writes;
  uint64_t period;
  IdleStepRing read;  // the reading instruction's step from `from`
  IdleHistoryRecord records[32];
  IdleStepRing steps[32];
};
// A hand-over at an edge waiting for the interpreter to find the loop again.
struct IdleEdgePending {
  bool armed;
  uint8_t value;
  uint32_t from_pc, next_pc;
  uint64_t from_regs[3];
  uint64_t from_writes;
  uint64_t live_reads;  // the live-read count before the handed-over read
  uint64_t read_step;   // the reading instruction's step (~0: not yet seen)
  uint64_t next_step;   // the step of the record after it (~0: not yet seen)
  IdleStepRing read;    // the reading instruction's step as it ran
};

// The detectors' state of one run level (each interp_run starts it with
// idle_run_init).
// A loop pass that rewrites PPU registers (idle_rewrite_replay.cpp): the
// steps of one pass from its head on, as the step ring and the history held
// them, and the writes its steps made, in order. Steps are counted from the
// last write (the run loop's count restarts after each writing step).
struct IdleRewriteStep {
  IdleStepRing ring;
  IdleHistoryRecord record;  // the state the step starts from
  uint32_t count;   // the run loop's step count at this step
  uint8_t writes;   // how many of the pass's writes this step made
};
struct IdleRewriteWrite {
  uint32_t address;
  uint16_t value;
  uint8_t wide;  // a 16-bit write (one bus call for both bytes)
};
// A loop head: the state history's record of a step.
struct IdleRewriteHead {
  uint64_t regs[3];
  uint64_t write_count, poll_reads, nonmem_reads, step;
  uint32_t pc;  // IDLE_REWRITE_NO_HEAD: none
};
enum : uint8_t { IDLE_REWRITE_WATCHING = 0, IDLE_REWRITE_CAPTURING, IDLE_REWRITE_GIVEN_UP };
constexpr int IDLE_REWRITE_STEPS = 64, IDLE_REWRITE_WRITES = 16;
constexpr uint32_t IDLE_REWRITE_NO_HEAD = ~0u;
struct IdleRewrite {
  uint8_t state;
  // Watching: the head looked for, taken again from the look at which the
  // count runs out. Capturing: the pass starts and ends at the head.
  int32_t countdown;
  IdleRewriteHead head;
  uint64_t next_step;      // the first step of the segment not captured yet
  uint64_t host_contexts;  // the bridge's host context count at the head
  uint64_t replays;        // the idle replays made before the head
  uint32_t step_count, write_count;
  uint32_t writes_open;    // writes since the last captured segment
  uint32_t resume_at;      // the step a replay went on at
  IdleRewriteStep steps[IDLE_REWRITE_STEPS];
  IdleRewriteWrite writes[IDLE_REWRITE_WRITES];
};

struct IdleRun {
  IdleHistoryRecord history[64];
  // The slots of each of the 64 buckets, and each slot's bucket; a slot
  // without a record yet is under the 65th, which nothing looks at.
  uint64_t bucket_mask[65];
  int8_t slot_bucket[64];
  IdlePollRecord polls[4];
  int poll_next;
  IdleStepRing steps[64];
  bool vector_mode;
  int mode;
  uint8_t prev_opcode;
  uint32_t prev_pc;
  bool have_prev;
  bool ibr_lines;      // the run prints "[ibr]" lines
  bool diag_on;        // some per-step diagnostic of the run is on
  bool state_history;  // detector 4 is on
  uint64_t nmi_flag_reads_seen;
  uint64_t hvbjoy_reads_seen;
  uint64_t apu_port_reads_seen;
  // The run loop's test for a step that is only recorded, kept from the
  // members above (idle_record_guard_refresh): the PC a step must be above
  // (~0u while none may be: no step before, detector 4 off, an edge
  // hand-over pending), what the loop joins to the step's PC for it (~0u or
  // 0), and the sum of the three counts seen (they only grow during a run,
  // so the sums are equal when the three are).
  uint32_t record_above;
  uint32_t record_block;
  uint64_t wait_reads_seen;
  bool stood_in;  // a replay stood in for instructions in this look
  IdleEdgePass edge_passes[4];
  int edge_next;
  IdleEdgePending edge_pending;
  // The history, bucket_mask and slot_bucket are as idle_run_init leaves
  // them: no scheduler-mode detector (their only writers) ran since. A
  // zeroed record has it clear.
  bool history_clean;
  // Detector 4 is on and a machine exists: a step may be only recorded.
  bool record_steps;
  IdleRewrite rewrite;
};

// The title's own idle loops, which two detectors know by address (installed
// by idle_wait_set_title_loops).
struct IdleTitleLoops {
  // Detector 2: the wait "LDA dp; BEQ back" for the title's NMI handler's flag
  // byte at direct-page offset flag_dp, whose LDA is at flag_wait_pc (0 = none);
  // skipped through only while the vertical IRQ is armed at flag_wait_irq_line
  // and the ROM holds that code there.
  uint32_t flag_wait_pc;
  uint8_t flag_dp;
  uint16_t flag_wait_irq_line;
  // Detector 3: the PCs of the title's $4212 VBlank polls that may be
  // fast-forwarded.
  const uint32_t* vblank_poll_pcs;  // the table stays the caller's
  uint32_t vblank_poll_count;
};

// The idle detectors of one machine: the title's loops and the detector state
// of the first run levels (one IdleRun by depth; deeper levels allocate theirs).
constexpr int IDLE_RUN_LEVELS = 16;
struct IdleWaitRecord {
  IdleTitleLoops loops;
  bool title_loops_listed;  // the title has listed loops for detectors 2 and 3
  int8_t flag_wait_code;    // the ROM holds detector 2's loop: 0 not looked at yet, 1 yes, -1 no
  IdleRun runs[IDLE_RUN_LEVELS];
};

// ---- The idle replays ----

// Told of the machine at a replay's points (idle_replay_set_probe).
struct IdleReplayProbe {
  void (*fn)(void* user, const CpuState* cpu, const InterpCpu* ic);
  void* user;
};
struct IdleReplaySettings {
  bool every_step;  // every step of every pass replayed one by one (off: whole passes)
  IdleReplayProbe probe;
  // The pass whose bus writes are being captured (null: none).
  IdleRewrite* rewrite_capture;
};

// Told of each bounce into compiled code: the target and the M and X flags.
typedef void (*BridgeBounceFn)(uint32_t target24, uint8_t m, uint8_t x);

struct BridgeRecord {
  BridgeState state;
  bool interp_active;
  BridgeCounters counters;
  uint32_t step_cap_override;
  BridgeBounceFn bounce_callback;
  IdleWaitRecord idle;
  IdleReplaySettings replay;
};
