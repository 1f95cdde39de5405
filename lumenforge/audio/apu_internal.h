// Shared between the APU's source files (not a public interface).
#pragma once
#include <cstdint>
#include <cstring>

#include "lumenforge/audio/apu.h"

// The SPC700's slow bus paths: I/O page $F0-$FF and the IPL ROM window.
// index = the access index within the instruction.
uint8_t apu_bus_read_slow(Apu* apu, uint16_t address, uint8_t index);
void apu_bus_write_slow(Apu* apu, uint16_t address, uint8_t value, uint8_t index);
// A read in the boot-ROM window $FFC0-$FFFF: the boot ROM while it is
// mapped in, the RAM below it otherwise.
inline uint8_t apu_ipl_window_read(const Apu* apu, uint16_t address) {
  return apu->ipl_enabled ? kSpcIplRom[address - 0xFFC0] : apu->aram[address];
}
// Probe mode: side-effect-free forms.
uint8_t apu_bus_probe_read(Apu* apu, uint16_t address, uint8_t index);
void apu_bus_probe_write(Apu* apu, uint16_t address, uint8_t index);


// Spends up to left of the cycles the current instruction has left on the
// clocks; returns the cycles spent.
inline uint32_t spc700_spend_cycles_left(Apu* apu, uint64_t left) {
  const uint32_t c = apu->cycles_left < left ? apu->cycles_left : uint32_t(left);
  apu->cycles_left = uint8_t(apu->cycles_left - c);
  apu->cycle_counter += c;
  apu->sample_phase += c;
  return c;
}

// The first APU cycle at which a read of timer i's output would see it
// above 0, from the timers' state as kept (0: it is above 0 already; never
// for a stopped timer: UINT64_MAX).
uint64_t apu_timer_output_due(const Apu* apu, int i);

// At an instruction start in a one-instruction loop that only spins (a wait
// on a timer's output, BBC $FD-$FF.0 to itself; JMP or BRA to itself): the
// cycles of the iterations within left cycles, the last one left out, that
// read nothing but their code (and the output at 0) and so only move the
// clocks (0: none).
uint64_t spc700_spin_cycles(const Apu* apu, uint64_t left);

// The instruction at an instruction start, as spc700_step makes it; where a
// spinning loop's iteration would leave the record as it is, only its read
// is made. Answers its cycles.
uint32_t spc700_step_or_land(Apu* apu);

// Runs instructions back to back for left cycles (no catch-up stop, no
// instruction logs): cycles_left is consumed first, a new instruction starts
// whenever it reaches 0.
void spc700_run_span(Apu* apu, uint64_t left);

// Whether the instruction about to start (cycles_left 0) reads or writes a
// CPU port ($F4-$F7), its own fetches included, as the probe answers.
bool spc700_next_touches_port(Apu* apu);
// The same, or the instruction is SLEEP or STOP: where the run to the next
// port access stops.
bool spc700_port_run_stop(Apu* apu);
// spc700_run_span of a core that is not halted, stopping in front of the
// first instruction that would touch a CPU port or halt (nothing of it
// done); answers the cycles run.
uint64_t spc700_run_span_to_port_access(Apu* apu, uint64_t left);

// A port wait (SpcPortWait, apu.h): when the next instruction is the loop's
// read, or the one in flight is its read and the branch will be taken, fills
// *wait and answers true.
bool spc700_find_port_wait(const Apu* apu, SpcPortWait* wait);
// The same answer, from the wait found last (apu->wait_memo) when everything
// the search reads is as it was then: the SPC700's registers, flags and
// direct-page flag, the loop's bytes, the port's value, the boot ROM's
// mapping; else the search, whose wait is remembered.
bool spc700_find_port_wait_remembered(Apu* apu, SpcPortWait* wait);
// Off: every search is made afresh (the tests compare both ways).
void spc700_port_wait_memo_enable(bool on);
extern bool g_spc_port_wait_memo_on;
// Whether the remembered wait's loop reads as it did when it was found (the
// boot ROM's bytes never change).
inline bool spc700_wait_loop_same(const Apu* apu, const SpcPortWaitMemo& m) {
  const uint16_t head = m.wait.head;
  const int n = m.wait.read_len + 2;
  if (apu->ipl_enabled && head >= 0xFFC0) return true;
  if ((!apu->ipl_enabled || head + n <= 0xFFC0) && head <= 0x10000 - 8) {
    uint64_t have, want;
    std::memcpy(&have, &apu->aram[head], 8);
    std::memcpy(&want, m.bytes, 8);
    return ((have ^ want) & (~uint64_t(0) >> (64 - 8 * n))) == 0;
  }
  for (int k = 0; k < n; k++) {
    const uint16_t a = uint16_t(head + k);
    if ((a >= 0xFFC0 ? apu_ipl_window_read(apu, a) : apu->aram[a]) != m.bytes[k]) return false;
  }
  return true;
}
// Leaves the SPC700 record as running the wait leaves it `into` cycles
// (>= 1) after a pass started at its head: the registers and flags every read
// sets and the fields of the instruction in flight then (the read or the
// branch). Returns the cycles that instruction still owes.
uint8_t spc700_land_in_port_wait(Apu* apu, const SpcPortWait& wait, uint64_t into);
// The SPC700 placed `at` cycles (1..period) into a pass of the wait: the read
// in flight, or the branch back; answers the cycles left of that instruction.
inline uint8_t spc700_place_in_port_wait(Spc700* s, const SpcPortWait& w, uint64_t at) {
  if (at <= w.read_cycles) {
    // The read: opcode, operands, then the port (its last access).
    s->insn_pc = w.head;
    s->opcode = w.read_op;
    s->pc = uint16_t(w.head + w.read_len);
    s->cycles = w.read_cycles;
    s->bus_count = uint8_t(w.read_len + 1);
    s->port_index = w.read_len;
    return uint8_t(w.read_cycles - at);
  }
  // The branch back, taken.
  s->insn_pc = uint16_t(w.head + w.read_len);
  s->opcode = w.branch_op;
  s->pc = w.head;
  s->cycles = uint8_t(w.period - w.read_cycles);
  s->bus_count = 2;
  s->port_index = 0;
  return uint8_t(w.period - at);
}

// Options of the trace paths.
bool apu_dsp_log_enabled();
