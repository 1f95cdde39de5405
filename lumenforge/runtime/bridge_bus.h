// The interpreter bridge's bus callbacks: untimed accesses through the paced
// bus module with the bookkeeping the interpreter needs (access times inside
// the instruction, APU catch-up before a port access, poll counters and the
// poll-read cache of the idle detectors); the pending-cycle account that feeds
// the APU; the bridge's "SRBI" snapshot block.
#pragma once
#include <cstdint>

#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/deadlines.h"

// The bridge bus's state is the machine's (g_machine.runtime.bridge_bus,
// lumenforge/machine/runtime_record.h): the bus accounting of the instruction
// being interpreted and the idle detectors' poll counters keep their names.
inline constexpr BridgeBusAccount& g_bridge_bus = g_machine.runtime.bridge_bus.account;
inline constexpr BridgePollCounters& g_bridge_poll = g_machine.runtime.bridge_bus.poll;

// The interpreter's callbacks (owner = the CpuState).
uint8_t bridge_read8(CpuState* cpu, uint32_t address);
uint8_t bridge_peek8(CpuState* cpu, uint32_t address);
// bridge_read8 without its short ways for plain ROM and work RAM (the judge
// of those short ways).
uint8_t bridge_read8_long_way(CpuState* cpu, uint32_t address);
void bridge_write8(CpuState* cpu, uint32_t address, uint8_t value);
bool bridge_read16(CpuState* cpu, uint32_t low, uint32_t high, uint16_t* out);
bool bridge_write16(CpuState* cpu, uint32_t low, uint32_t high, uint16_t value, bool high_first);
// A write the bus knows to reach PPU registers only: a byte, or (wide) a word
// at address and address + 1, of $2100-$2133 in a system bank (24-bit
// address). The same effects, counts and order as bridge_write8 /
// bridge_write16 there (with the register-write diagnostic off), without
// their way through the other areas.
void bridge_write_ppu(CpuState* cpu, uint32_t address, uint16_t value, bool wide);
// Adapters with the interpreter's callback signatures.
uint8_t bridge_cb_read8(void* owner, uint32_t address);
uint8_t bridge_cb_fetch8(void* owner, uint32_t address);  // code bytes: the page, else bridge_peek8
void bridge_cb_write8(void* owner, uint32_t address, uint8_t value);
bool bridge_cb_read16(void* owner, uint32_t low, uint32_t high, uint16_t* out);
bool bridge_cb_write16(void* owner, uint32_t low, uint32_t high, uint16_t value, bool high_first);

// The plain ROM page of the instruction being interpreted, found once for
// it (bus_rom_page_base at the opcode, g_machine.runtime.bridge_bus.fetch_page):
// its reads of that page take the byte from it, as bus_rom_fast_read would
// answer them (the board cannot change inside an instruction).

// Starts / ends the accounting of one interpreted instruction.
inline void bridge_bus_instruction_begin() {
  g_bridge_bus.in_instruction = true;
  g_bridge_bus.bus_transfers = 0;
  g_bridge_bus.bus_master = 0;
  g_bridge_bus.timing_addr = 0;
  g_bridge_bus.live_reads = 0;
}
// The instruction's ROM page (base from bus_rom_page_base for bank:addr, or
// null): set after bridge_bus_instruction_begin, cleared at its end.
// page is its key, bank << 3 | addr >> 13 (~0u: none, base then unused), cart
// the board whose page it is.
// Its bytes' access time is fixed here: a plain ROM page lies at offsets
// $8000 and up of the system banks or anywhere in banks $40-$7D and $C0-$FF,
// so it is the ROM speed in banks $80 and up, else 8 (bus_access_speed
// there), and MEMSEL changes only by a store to $420D, which no access to the
// instruction's page follows inside the instruction.
inline void bridge_bus_fetch_page_take(uint32_t page, const uint8_t* base, Cart* cart) {
  BridgeFetchPage& f = g_machine.runtime.bridge_bus.fetch_page;
  f.page = page;
  f.speed = (page >> 3 & 0x80) && g_machine.console.memsel ? 6 : 8;
  f.base = base;
  f.cart = cart;
}
inline void bridge_bus_instruction_end() {
  g_bridge_bus.in_instruction = false;
  g_machine.runtime.bridge_bus.fetch_page.page = ~0u;
}

uint32_t interp_access_time_offset(uint32_t address, uint32_t fallback);

struct InterpCpu;
// interp_step for an instance whose four callbacks are the bridge_cb_* ones
// (interp_run's): the same step, with the callbacks called directly.
uint32_t bridge_bus_step(InterpCpu* cpu);

// A byte read of an APU port or of HVBJOY made again by the idle replay at
// the time the interpreter would make it (timing: its offset inside the
// instruction): the APU catch-up, the bus read and the beam's place as an
// interpreted read has them, returning the value ...
uint8_t bridge_live_read_again(CpuState* cpu, uint32_t address, uint32_t timing);
// ... then, when the value is the one the loop read before, the read's own
// counters and poll cache, as the interpreted read keeps them (for times
// reads of the same answer) ...
void bridge_live_read_count(uint32_t address, uint8_t value, uint64_t times = 1);
// ... or, when it differs, the interpreter executes the reading instruction:
// its read of address at the CPU clock master answers value without reading
// again (the catch-up and the bus read have happened) and counts as above.
void bridge_live_read_hand_over(uint32_t address, uint8_t value, uint64_t master);
void bridge_apu_catch_up(CpuState* cpu);
// bridge_apu_catch_up where the run loop of a scheduler-mode level catches the
// APU up between instructions. In a frame, in the guest-clock form on a board
// without an SA-1 and with no CPU write queued (and, with the APU's share
// scaled to the frame's length, before the first CPU write reached the APU:
// from then on such a catch-up is a port synchronisation alone), such a catch-up first runs the
// APU cycles owed (the settle) and then finds the APU at or past the CPU's
// frame position; nothing looks at the APU until the next port access (the
// CPU's, or the machine's own in a DMA or an HDMA transfer, which runs them
// through the machine's links), an idle replay or the run's end, so the
// settle's cycles are only counted here
// (g_machine.runtime.bridge_bus.apu_deferred) and run at the first of those
// (one run of the APU equals the runs it stands for). A catch-up that has to run the APU up to
// the position runs the deferred cycles first and is made in full. While
// cycles are deferred the form is not asked again (whatever could leave it
// runs them first), and a catch-up with nothing pending leaves them waiting.
void bridge_apu_catch_up_deferring(CpuState* cpu);
// The settle cycles not run yet, and their run (before anything that can see
// the APU: every bridge catch-up and bus access outside work RAM and ROM does
// it, the machine's own port accesses through its links (compiled code's
// among them, so a bounce into compiled code leaves them waiting), title
// hooks, the instruction trace, state capture, and the run loop before its
// hooks and idle replays).
void bridge_apu_settle_flush_slow();
inline void bridge_apu_settle_flush() {
  if (__builtin_expect(g_machine.runtime.bridge_bus.apu_deferred != 0, 0)) bridge_apu_settle_flush_slow();
}
// Off: every catch-up runs the APU at once (the tests compare both ways).
void bridge_apu_deferral_enable(bool on);
// Catch-ups whose settle was deferred so far.
uint64_t bridge_apu_deferred_settles();
uint64_t bridge_apu_flush_threshold();
// The threshold as the bridge level now running read it at its entry (the
// option is read once; a level reads it again after the options were
// forgotten): what the per-instruction hook and the step gate look at.
void bridge_flush_threshold_refresh();
// Hands the pending clocks to the APU in chunks of at most 188,220 master
// clocks (at most 64 chunks; what is left stays pending).
void bridge_apu_flush_pending(CpuState* cpu);
// Time that passed without interpreted instructions (an idle loop skipped):
// its clocks go to the APU as the instructions' would have.
void bridge_apu_pass_time(CpuState* cpu, uint64_t clocks);
void bridge_cycle_hook(CpuState* cpu, uint64_t clocks);
// The instruction hook of the bridge's levels: at a boundary where the
// pending clocks reached the flush point, the beam and then the APU are
// caught up to the CPU's clock (bridge_boundary_flush, whose APU catch-up is
// bridge_apu_catch_up_deferring's, also outside a frame: there, in the
// guest-clock form with a bridge level running and no timing bases, the
// catch-up is the settle alone, and its cycles wait the same way); with an
// IRQ poll installed the boundary's clock is noted for deadline_due
// (bridge_boundary_note).
void bridge_instruction_hook(CpuState* cpu);
void bridge_boundary_flush(CpuState* cpu);
inline void bridge_boundary_note(const CpuState* cpu) {
  if (bridge_irq_poll()) deadline_note_master(cpu->master);
}
// The pending count at which bridge_instruction_hook flushes (at least 1),
// or 0 where it never does (outside a bridge level, no machine): for the
// step gate, which keeps it while it is open.
uint64_t bridge_flush_at();
// Where bridge_cycle_hook puts clocks in the current state (the pending count,
// or a counter nobody reads).
uint64_t* bridge_cycle_sink();
void bridge_poll_counters_reset();
void bridge_read_block(uint32_t address, uint8_t* buffer512, uint16_t* length_out);

constexpr uint32_t BRIDGE_SNAPSHOT_BYTES = 584;
constexpr uint32_t BRIDGE_SNAPSHOT_MAGIC = 0x49425253;  // "SRBI"
uint32_t bridge_snapshot_size();
void bridge_snapshot_capture(uint8_t* record);
bool bridge_snapshot_validate(const uint8_t* record, uint32_t size);
void bridge_snapshot_restore(const uint8_t* record);
