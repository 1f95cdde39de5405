// Idle-wait detection for the interpreter bridge's run loop: the nested
// quiescent wait, the NMI-flag wait fast path, the VBlank fast-forward of
// $4212 polling loops, the state history that recognises a loop that changes
// nothing, the poll gate (stable polls, joypad waits), the yield-flag wait and
// the nested hand-off. Each detector lets the instruction run, advances time
// without interpreting, or ends the run with a resume reason.
//
// The detectors and the replays work on the run's InterpCpu: the registers
// they load or change stay there, also when they end the run (the bridge's run
// writes them back to the CpuState once, at its end); of the CpuState they
// use the clocks. Their state is the machine's (IdleWaitRecord and IdleRun,
// lumenforge/machine/bridge_record.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/cpu_state.h"

// What a detector decided.
enum IdleVerdict { IDLE_RUN = 0, IDLE_CONTINUE_AT, IDLE_END_RUN };

void idle_run_init(IdleRun* run, int mode, bool vector_mode);
// The same, clearing the history, its buckets and slot buckets also when
// history_clean says they are clear already (the long way of idle_run_init).
void idle_run_init_full(IdleRun* run, int mode, bool vector_mode);
// Detector 1 (call mode): true when the run must end (unwind armed, result 1).
bool idle_nested_quiescent(IdleRun* run, InterpCpu* ic, CpuState* cpu);
// Detectors 2-4 (scheduler mode). *end set: end the run with result 1.
// A replay sets run->stood_in and moves *step to the step count the
// interpreter would have reached.
inline void idle_scheduler_detectors(IdleRun* run, InterpCpu* ic, CpuState* cpu, uint64_t* step, bool* end);
// The same for a step that is not only recorded.
void idle_scheduler_detectors_full(IdleRun* run, InterpCpu* ic, CpuState* cpu, uint64_t* step, bool* end);
// Detectors 5-7 (poll gate, joypad wait, yield flag, nested hand-off).
// The yield-flag wait's flag: the byte at its address in bank 0, read
// without side effects (snes_peek).
uint8_t idle_yield_flag_byte();
void idle_poll_detectors(IdleRun* run, InterpCpu* ic, CpuState* cpu, uint64_t step, bool* end);
// A step's entry in the ring: its clocks, cycles and open bus, and the bus
// account it left.
inline void idle_step_record(IdleRun* run, uint64_t step, uint64_t master, uint32_t cycles, uint8_t open_bus,
                             const BridgeBusAccount& a) {
  IdleStepRing& r = run->steps[step % 64];
  r.master = master;
  r.cycles = cycles;
  r.open_bus = open_bus;
  r.bus_transfers = a.bus_transfers;
  r.bus_master = (uint32_t)a.bus_master;
  r.live_reads = a.live_reads;
  r.live_value = a.live_value;
  r.live_addr = a.live_addr;
  r.live_timing = a.live_timing;
}

// The title's own idle loops (IdleTitleLoops, bridge_record.h), which two
// detectors know by address. With none installed (the default) neither
// detector fires and the loops run interpreted like any other code.
// Copies the loops (null removes them).
void idle_wait_set_title_loops(const IdleTitleLoops* loops);

// The replay of a loop that contains a watched PC (idle_replay.cpp): cur
// matched the history record slot. What it did:
enum IdleReplayResult {
  REPLAY_NOT_DONE = 0,  // go on as without it
  REPLAY_MARKED,        // first sighting: cur's replay repeat was raised
  REPLAY_CONTINUE,      // time advanced to the IRQ cap: interpret on from the loaded state
  REPLAY_ENDED,         // the run ends (*end set)
};
IdleReplayResult idle_replay(IdleRun* run, InterpCpu* ic, CpuState* cpu, const IdleHistoryRecord* slot,
                             IdleHistoryRecord* cur, uint64_t* step, bool* end);
// The replay of a wait for the NMI flag: a loop whose only reads outside
// ROM are of RDNMI while the flag is clear, replayed up to one loop period
// before the flag rises at line 225 (or the IRQ cap, or the deadline). cur
// just read RDNMI; the loop is looked for among the last 32 records.
IdleReplayResult idle_replay_nmi_wait(IdleRun* run, InterpCpu* ic, CpuState* cpu, IdleHistoryRecord* cur,
                                      uint64_t* step, bool* end);

// The replay of a wait on HVBJOY: a loop whose only reads outside ROM are
// of $4212. Each read is made again at its time (its place inside the
// instruction too), so the replay runs over the H-blank edges and line ends
// until a read answers otherwise, which the interpreter then takes over (or
// the IRQ cap, the deadline, the auto-joypad read). cur just read HVBJOY.
IdleReplayResult idle_replay_hvbjoy_wait(IdleRun* run, InterpCpu* ic, CpuState* cpu, IdleHistoryRecord* cur,
                                         uint64_t* step, bool* end);

// The replay of a wait on the APU ports: a loop whose only reads outside ROM
// are byte reads of the APU ports. The replay reads the ports again at the
// times the loop would (the APU catch-up and the read are the machine's own)
// and goes on while each read answers what the loop read before; at the
// first other answer the interpreter takes over the reading instruction (its
// read answers that value), as it does at the IRQ cap and the deadline. cur
// just read a port.
IdleReplayResult idle_replay_port_wait(IdleRun* run, InterpCpu* ic, CpuState* cpu, IdleHistoryRecord* cur,
                                       uint64_t* step, bool* end);

// A replay's passes between the points at which anything can change (the
// stop, a refresh point, the APU's threshold, where a read can answer
// otherwise) go at once, the reads before such a point answering as the
// last one did. Off: every step of every pass is replayed one by one, each
// read made again (the tests compare both ways).
void idle_replay_whole_passes(bool on);
bool idle_replay_whole_passes_on();
// Told of the machine where a replay's read answers otherwise (ic null: the
// registers stand in the replay) and where a replay ends (ic: the registers
// the run goes on with).
void idle_replay_set_probe(const IdleReplayProbe* probe);  // null: none

// Nothing beside the CPU writes work RAM or changes what the ROM answers:
// no SuperFX, CX4 or SA-1 on the board and no HDMA into work RAM or the APU
// ports.
bool idle_memory_stays_put(const Snes* s);

// After a hand-over at an edge: notes the record that follows the reading
// instruction (cur), or gives the hand-over up when what ran is not that
// instruction alone.
void idle_edge_note(IdleRun* run, const IdleHistoryRecord* cur);

// A record's registers and flags put back into the interpreter (they are
// taken by idle_record_registers below), and its interrupt-disable flag.
void idle_record_load(const IdleHistoryRecord* r, InterpCpu* ic);
bool idle_record_i(const IdleHistoryRecord* r);

// Options.
bool idle_opt_quiescent_nested();

// ---- The record-only step, inline in the run loop ----

// The registers and flags are the interpreter's state block from A to e,
// copied as they lie; the bytes after e are kept 0.
constexpr size_t kIdleRegisterBytes = offsetof(InterpCpu, e) + 1 - offsetof(InterpCpu, A);
static_assert(kIdleRegisterBytes < sizeof(IdleHistoryRecord::regs), "the registers fit the record's words");

inline void idle_record_registers(IdleHistoryRecord* r, const InterpCpu* ic) {
  uint8_t* words = reinterpret_cast<uint8_t*>(r->regs);
  memcpy(words, &ic->A, kIdleRegisterBytes);
  memset(words + kIdleRegisterBytes, 0, sizeof r->regs - kIdleRegisterBytes);
}

// The record's counts lie in two runs as the poll counters do (the counters
// have poll_changes between them), and are taken as two blocks.
#define IDLE_SAME_PLACE(first, member)                                                              \
  (offsetof(IdleHistoryRecord, member) - offsetof(IdleHistoryRecord, first) ==                      \
   offsetof(BridgePollCounters, member) - offsetof(BridgePollCounters, first))
static_assert(IDLE_SAME_PLACE(write_count, nonmem_reads) && IDLE_SAME_PLACE(write_count, poll_reads) &&
                  IDLE_SAME_PLACE(write_count, poll_reads_unwatched) && IDLE_SAME_PLACE(nmi_flag_reads, hvbjoy_reads) &&
                  IDLE_SAME_PLACE(nmi_flag_reads, apu_port_reads),
              "the record's counts lie as the poll counters");
#undef IDLE_SAME_PLACE
constexpr size_t kIdleFirstCounts =
    offsetof(BridgePollCounters, poll_reads_unwatched) + sizeof(uint64_t) - offsetof(BridgePollCounters, write_count);
constexpr size_t kIdleSecondCounts =
    offsetof(BridgePollCounters, apu_port_reads) + sizeof(uint64_t) - offsetof(BridgePollCounters, nmi_flag_reads);

// A step's record: its PC (pc, ic's PB:PC), registers and the bridge's poll
// counters.
inline void idle_fill_record_at(IdleHistoryRecord* r, const InterpCpu* ic, uint32_t pc, uint64_t step) {
  r->pc = pc;
  idle_record_registers(r, ic);
  memcpy(&r->write_count, &g_bridge_poll.write_count, kIdleFirstCounts);
  memcpy(&r->nmi_flag_reads, &g_bridge_poll.nmi_flag_reads, kIdleSecondCounts);
  r->step = step;
  r->quiescent_repeat = 0;
  r->replay_repeat = 0;
}
inline void idle_fill_record(IdleHistoryRecord* r, const InterpCpu* ic, uint64_t step) {
  idle_fill_record_at(r, ic, ((uint32_t)ic->PB << 16) | ic->PC, step);
}

// The history's bucket of a recorded state (one of 64): a hash of its
// registers and flags, the write count and the unwatched poll reads. (States
// the history takes for the same have all of them equal: two records whose
// poll reads are the same have the same unwatched ones too.)
inline uint64_t idle_record_bucket(const IdleHistoryRecord* r) {
  constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
  const uint64_t h = ((r->regs[0] * K ^ r->regs[1]) * K ^ r->regs[2]) * K;
  return (((h ^ r->write_count) * K) ^ r->poll_reads_unwatched) * K >> 58;
}

// The title has listed loops for detectors 2 and 3.
inline constexpr bool& g_idle_title_loops_listed = g_machine.runtime.bridge.idle.title_loops_listed;

// The bucket of a slot that holds no record yet.
constexpr int8_t kIdleNoBucket = 64;

// Lists slot s under bucket, taking it off the one it was under.
inline void idle_slot_list(IdleRun* run, int s, uint64_t bucket) {
  run->bucket_mask[run->slot_bucket[s]] &= ~(1ull << s);
  run->slot_bucket[s] = (int8_t)bucket;
  run->bucket_mask[bucket] |= 1ull << s;
}

// The look of a step whose record meets a record of its PC in its bucket,
// or whose slot holds one (idle_wait.cpp): a sighting marks the record;
// false when the step needs the full look (a marked record seen again, which
// ends the run, or a watched loop's replay).
bool idle_record_look(IdleRun* run, const InterpCpu* ic, uint32_t pc, uint64_t step);
bool idle_record_look_in_place(IdleRun* run, int slot);

// Every step is looked for in the history. A state seen again has its PC
// seen again, so most steps need no more than a walk of their bucket for
// their PC: only a step that finds it (or whose slot, the record it
// replaces, holds it) has the whole look of its sightings.
inline bool idle_record_quiet(IdleRun* run, const InterpCpu* ic, uint32_t pc, uint64_t step) {
  const int s = (int)(step % 64);
  IdleHistoryRecord* r = &run->history[s];
  if (r->pc == pc) return idle_record_look(run, ic, pc, step);
  idle_fill_record_at(r, ic, pc, step);
  const uint64_t bucket = idle_record_bucket(r);
  idle_slot_list(run, s, bucket);
  for (uint64_t rest = run->bucket_mask[bucket] & ~(1ull << s); rest; rest &= rest - 1)
    if (run->history[__builtin_ctzll(rest)].pc == pc) return idle_record_look_in_place(run, s);
  return true;
}

// The replays look for their loops at a loop's head only: every loop has a
// step at or below the PC of the step before it (PCs cannot rise all the way
// round), and a poll read since the last record or a handed-over edge read
// asks for the loop it belongs to. Elsewhere the step has only the look above
// (true: recorded, nothing else to do).
inline bool idle_record_only(IdleRun* run, const InterpCpu* ic, uint64_t step) {
  if (!run->have_prev || (((uint32_t)ic->PB << 16) | ic->PC) <= run->prev_pc || run->edge_pending.armed ||
      g_bridge_poll.nmi_flag_reads != run->nmi_flag_reads_seen || g_bridge_poll.hvbjoy_reads != run->hvbjoy_reads_seen ||
      g_bridge_poll.apu_port_reads != run->apu_port_reads_seen)
    return false;
  return idle_record_quiet(run, ic, ((uint32_t)ic->PB << 16) | ic->PC, step);
}

// The run loop's form of the same test, with the switches of the scheduler
// detectors before it (detector 4 on, no title loops listed): the step's PC
// (pc, ic's PB:PC) against record_above, and one sum of the poll counts.
inline bool idle_record_only_fast(IdleRun* run, const InterpCpu* ic, uint32_t pc, uint64_t step) {
  if (pc <= run->record_above || g_idle_title_loops_listed ||
      g_bridge_poll.nmi_flag_reads + g_bridge_poll.hvbjoy_reads + g_bridge_poll.apu_port_reads != run->wait_reads_seen)
    return false;
  run->history_clean = false;
  return idle_record_quiet(run, ic, pc, step);
}

// record_above, record_block and wait_reads_seen from what they stand for
// (after the run's start and each full look, the only places those change
// but for the step's own note below).
inline void idle_record_guard_refresh(IdleRun* run) {
  run->record_block = !run->record_steps || run->edge_pending.armed ? ~0u : 0u;
  run->record_above = run->have_prev ? run->prev_pc | run->record_block : ~0u;
  run->wait_reads_seen = run->nmi_flag_reads_seen + run->hvbjoy_reads_seen + run->apu_port_reads_seen;
}

// The run loop's note of the step it ran (its opcode and PC).
inline void idle_note_step(IdleRun* run, uint8_t op, uint32_t pc) {
  run->prev_opcode = op;
  run->prev_pc = pc;
  run->have_prev = true;
  run->record_above = pc | run->record_block;
}

inline void idle_scheduler_detectors(IdleRun* run, InterpCpu* ic, CpuState* cpu, uint64_t* step, bool* end) {
  if (idle_record_only_fast(run, ic, ((uint32_t)ic->PB << 16) | ic->PC, *step)) {
    *end = false;
    run->stood_in = false;
    return;
  }
  idle_scheduler_detectors_full(run, ic, cpu, step, end);
}
