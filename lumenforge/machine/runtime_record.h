// The compiled-code runtime's state of one machine, held by the machine record
// as g_machine.runtime:
//
//   bridge      the interpreter bridge (bridge_record.h)
//   calls       the compiled call stack, its latches and call continuations,
//               the bound game (runtime/recomp_runtime.h)
//   entries     the installed entry tables, the resume table and the lookup
//               caches that belong to them (runtime/compiled_entries.h)
//   paced       the paced bus's instruction hook, work-RAM write filter and
//               ROM page (runtime/paced_bus.h)
//   bridge_bus  the bridge bus's accounting, poll counters and poll cache,
//               fetch page and APU deferral (runtime/bridge_bus.h)
//   deadlines   the IRQ poll, the pre-opcode hooks and the watch list
//               (runtime/deadlines.h)
//   step_gate, watchdog, refresh
//
// The runtime folder works on it through the aliases its headers give (each
// a fixed address). Every record here is plain data with constant
// initialisers, so the machine record is initialised before any code runs.
#pragma once
#include <csetjmp>
#include <cstdint>
#include <ctime>

#include "lumenforge/machine/bridge_record.h"

struct CpuState;
struct Cart;
struct GameInfo;
struct CompiledEntryRecord;
struct RamGuardRecord;
struct AotResumeRecord;
struct ProgramModule;

// ---- The compiled call stack (runtime/recomp_runtime.h) ----
constexpr int RECOMP_STACK_FRAMES = 64;
constexpr int CALL_CONTINUATIONS = 256;

struct CallFrames {
  const char* name[RECOMP_STACK_FRAMES];
  uint16_t entry_s[RECOMP_STACK_FRAMES];
  uint8_t hrv[RECOMP_STACK_FRAMES];
  uint8_t ret_size[RECOMP_STACK_FRAMES];
  uint8_t live[RECOMP_STACK_FRAMES];
  uint8_t tail[RECOMP_STACK_FRAMES];
  int depth;
  int depth_after_pop;
  // Pushes beyond the cap that are not on the stack; their pops are skipped so
  // the recorded frames below are not popped on their behalf.
  int overflow_pending;
  // The write log's part in pushes and pops: 0 while a push still asks
  // whether it arms, CALL_FRAMES_WLOG_NEVER once it cannot arm any more,
  // else the frame it is armed for + 1 (that frame's pop ends its call).
  int wlog;
};
constexpr int CALL_FRAMES_WLOG_NEVER = -1;
struct PendingReturnLatch {
  uint8_t valid;
  uint16_t entry_s;
  uint8_t hrv;
};
struct PendingTarget {
  uint32_t target;
  uint16_t entry_s;
  uint8_t hrv;
};
// A call site waiting for its callee (call_continuation_push).
struct CallContinuation {
  uint32_t cont;
  uint16_t return_s;
  int frame_depth;  // call-stack depth when recorded
};
struct CallStackRecord {
  CallFrames frames;
  PendingReturnLatch pending_return;
  PendingTarget pending_target;
  int bridge_nesting;
  CallContinuation conts[CALL_CONTINUATIONS];
  int cont_depth;     // recorded
  int cont_overflow;  // pushed beyond the table (their pops are skipped)
  const GameInfo* bound_game;
};

// ---- The installed compiled-entry tables (runtime/compiled_entries.h) ----
// A recent lookup's answer: the table it was found in, the address, the record
// (null: none there).
struct EntryFindSlot {
  const CompiledEntryRecord* table;
  uint32_t count;
  uint32_t addr;
  const CompiledEntryRecord* found;
};
// The bounce's own answer by target: the record at the target, and for a
// target without one whether its bank mirror has none either.
struct EntryBounceSlot {
  const CompiledEntryRecord* table;
  uint32_t count;
  uint32_t addr;
  const CompiledEntryRecord* at;
  bool mirror_has_none;
};
constexpr uint32_t ENTRY_FIND_SLOTS = 64;
struct EntryTablesRecord {
  // Installed tables (a module's); while none is installed the linked
  // program's own tables are used.
  bool installed;
  const CompiledEntryRecord* entries;
  uint32_t entry_count;
  const RamGuardRecord* guards;
  uint32_t guard_count;
  const AotResumeRecord* aot;
  uint32_t aot_count;
  ProgramModule* active;
  // Emptied whenever tables are installed or registered.
  EntryFindSlot find_cache[ENTRY_FIND_SLOTS];
  EntryBounceSlot bounce_cache[ENTRY_FIND_SLOTS];
};

// ---- The bus of compiled code (runtime/paced_bus.h) ----
typedef void (*InstructionHookFn)(CpuState* cpu);
typedef uint8_t (*WramWriteFilterFn)(uint32_t offset, uint8_t value);
// The plain ROM page found last (bus_rom_page_base), for the board it is on.
struct RomPageCache {
  const Cart* cart;
  const uint8_t* rom;
  const uint8_t* sram;
  uint32_t rom_size, sram_size;
  uint8_t type;
  uint32_t page = ~0u;  // bank << 3 | offset >> 13, or ~0 when empty
  uint8_t* base;        // ROM byte of the page's first offset; null: not ROM
};
struct PacedBusRecord {
  InstructionHookFn instruction_hook;
  int filter_offset = -1;
  WramWriteFilterFn filter;
  RomPageCache rom_page;
};

// ---- The interpreter bridge's bus (runtime/bridge_bus.h) ----
// Bus accounting of the instruction being interpreted.
struct BridgeBusAccount {
  bool in_instruction;
  uint32_t bus_transfers;
  uint64_t bus_master;
  uint16_t timing_addr;
  uint32_t timing_first, timing_second;
  // The instruction's byte reads that an idle replay can make again (the APU
  // ports, HVBJOY): how many, and the last one's address, value and offset
  // inside the instruction.
  uint8_t live_reads;
  uint8_t live_value;
  uint32_t live_addr;
  uint32_t live_timing;
};
struct BridgePollCounters {
  uint64_t write_count;
  uint64_t nonmem_reads;
  uint64_t poll_reads;
  uint64_t poll_reads_unwatched;
  uint64_t poll_changes;
  uint64_t nmi_flag_reads;  // byte reads of RDNMI ($4210)
  uint64_t hvbjoy_reads;    // byte reads of HVBJOY ($4212)
  uint64_t apu_port_reads;  // byte reads of the APU ports ($2140-$217F)
  // The stores of write_count that took the long way: all but the inline
  // work-RAM byte store, which changes nothing the beam's next event hangs on
  // (the run loop's quiet beam mark holds across those).
  uint64_t long_writes;
};
// The plain ROM page of the instruction being interpreted: page is
// bank << 3 | offset >> 13, ~0 when none is set.
struct BridgeFetchPage {
  uint32_t page = ~0u;
  uint32_t speed;  // master clocks of one of its bytes, as MEMSEL stood at the instruction's start
  const uint8_t* base;
  Cart* cart;  // the board whose page it is (never null while page is set)
};
// The idle detectors' cache of poll reads.
struct PollCacheEntry {
  uint32_t address;
  uint8_t value;
  uint8_t valid;
};
// A read handed over by the idle replay: it has made the read (and the APU
// catch-up before a port) at this CPU clock.
struct ReadHandOver {
  bool armed;
  uint32_t address;
  uint8_t value;
  uint64_t master;
};
struct BridgeBusRecord {
  BridgeBusAccount account;
  BridgePollCounters poll;
  BridgeFetchPage fetch_page;
  PollCacheEntry poll_cache[64];
  ReadHandOver hand_over;
  uint64_t apu_deferred;  // settle cycles counted, not run yet
  bool deferral_on = true;
};

// ---- Deadlines, pre-opcode hooks and the watch list (runtime/deadlines.h) ----
typedef uint64_t (*IrqPollFn)();
// A pre-opcode hook: the CPU record and the 24-bit PC; n_bit is 128 when the
// N flag is set, else 0, from pre_opcode_hook_dispatch (the run loop passes 0).
typedef void (*PreOpcodeHookFn)(CpuState* cpu, uint32_t pc24, uint8_t n_bit);
constexpr int PRE_OPCODE_HOOK_MAX = 1024;
struct PreOpcodeHook {
  uint32_t pc;
  PreOpcodeHookFn fn;
};
struct PreOpcodeHookRequest {
  uint32_t resume_pc;
  bool resume_requested;
  bool return_requested;
};
struct DeadlineRecord {
  IrqPollFn irq_poll;
  bool noted;  // the IRQ-poll note of the per-instruction hook
  uint64_t noted_master;
  int hook_count;
  PreOpcodeHook hooks[PRE_OPCODE_HOOK_MAX];
  uint64_t hook_bitmap[65536 / 64];
  PreOpcodeHookRequest request;
  // The watch list, and whether the instruction being interpreted is on it.
  uint32_t watch[8];
  int watch_count;
  bool watch_in_list;
  // Non-zero while a pre-opcode hook, a watched PC or the instruction trace
  // is on (what the run loop looks at only then): kept by their setters.
  uint8_t step_extras;
};

// ---- The step gate (runtime/step_gate.h) ----
struct StepGateRecord {
  bool enabled = true;
  uint64_t full_step_master;  // the last full step, where the horizon counts from
  // What the last opening found that only changes where the gate closes:
  // whether the bridge's instruction hook runs, the pending count at which
  // it flushes the APU (0: never), the deadline.
  bool flush_counts;
  uint64_t flush_at;
  uint64_t deadline;
};

// ---- The frame watchdog (runtime/watchdog.h) ----
struct WatchdogRecord {
  jmp_buf env;  // the frame runner's jump point
  bool armed, tripped;
  clock_t mark;
  uint32_t ticks;
  double limit = 5.0;
};

// ---- The DRAM refresh charge (runtime/dram_refresh.h) ----
// Between last and quiet_until no call can add time: a call there only moves
// the marks on (by the form the charge took when quiet_until was set), which
// refresh_catch_up does inline.
struct RefreshState {
  uint64_t last, pending, point, base;
  uint64_t quiet_until;  // 0: the next call takes the full path
  bool beam_form;        // the form quiet_until was found in
  // Inside the quiet stretch a call notes only last: pending (line-count
  // form) and base (beam form) stand as they stood when last was anchor.
  uint64_t anchor;
};

struct Runtime {
  BridgeRecord bridge;
  CallStackRecord calls;
  EntryTablesRecord entries;
  PacedBusRecord paced;
  BridgeBusRecord bridge_bus;
  DeadlineRecord deadlines;
  StepGateRecord step_gate;
  WatchdogRecord watchdog;
  RefreshState refresh;
};
