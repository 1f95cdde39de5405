// A self-contained runtime for checking generated compiled entries against the
// interpreter floor: the compiled-code interface (call stack, latches, paced
// bus, bridges, dispatch, deadlines) over a small test console (LoROM image,
// work RAM, APU ports answered by a scripted APU, the multiplier), with every
// data access, every instruction boundary and every bail recorded.
//
// Generated code is built with --namespace lockstep --runtime-header
// lockstep_runtime.h, so it binds to these definitions and not to the
// machine core's.
#pragma once
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lumenforge/runtime/cpu_state.h"

namespace lockstep {

// Whether this build runs the shipped form of the compiled entries: folded
// runs on, no forced hand-over (LOCKSTEP_SHIPPED_FORM, see the end of this
// file).
constexpr bool shipped_form() {
#ifdef LOCKSTEP_SHIPPED_FORM
  return true;
#else
  return false;
#endif
}

// The entry-table and module records, laid out as the runtime's. They are
// declared here rather than taken from the machine core so that calls in
// generated code cannot reach the core's functions by argument lookup.
typedef int (*CompiledEntryFn)(CpuState* cpu);
struct CompiledEntryRecord {
  uint32_t address;
  uint32_t pad;
  CompiledEntryFn entry[4];
  uint8_t return_offset;
  uint8_t bounce;
  uint8_t pad2[6];
};
struct RamGuardRecord {
  uint32_t address, length, fnv;
};
struct AotResumeRecord {
  uint32_t pc;
  uint8_t mode;
  uint8_t pad[3];
  CompiledEntryFn fn;
};
struct ProgramModule {
  const char* id;
  const char* display_name;
  const CompiledEntryRecord* entries;
  uint32_t entry_count;
  const RamGuardRecord* guards;
  uint32_t guard_count;
  uint32_t image_size;
  uint8_t image_sha256[32];
  const char* program_digest;
  const char* generation_digest;
  const AotResumeRecord* aot;
  uint32_t compiled_count;
};

// ---- The compiled-code interface (same names and forms as the runtime's) ----
extern const char* g_current_function;
int recomp_stack_push(const char* name);
void recomp_stack_pop();
void recomp_stack_pop_unwind();
void recomp_stack_set_top_entry_s(uint16_t entry_s);
void recomp_entry_trace(const char* name);
bool pending_return_take(uint16_t* entry_s, uint8_t* hrv);
void pending_return_set(uint16_t entry_s, uint8_t hrv);
void WatchdogCheck();
void instruction_boundary_hook(CpuState* cpu);
bool deadline_due(CpuState* cpu);
int yield_now(CpuState* cpu, uint32_t pc);
int unwind_flag();
bool unwind_to_owner_due();
bool return_leaves_owner(uint16_t return_s, uint16_t s);
void instruction_trace_hook(CpuState* cpu, uint16_t pc);
uint32_t bus_access_speed(uint32_t addr24);
void add_master_cycles(CpuState* cpu, uint64_t n);
uint8_t paced_read8(CpuState* cpu, uint8_t bank, uint16_t addr);
uint16_t paced_read16(CpuState* cpu, uint8_t bank, uint16_t addr);
void paced_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value);
void paced_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value);
uint8_t bus_read8(CpuState* cpu, uint8_t bank, uint16_t addr);
void bus_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value);
int bridge_bail(CpuState* cpu, uint32_t pc, uint32_t site, uint16_t entry_s, uint8_t hrv);
int bridge_call(CpuState* cpu, uint32_t target);
int bridge_call_delta(CpuState* cpu, uint32_t target, uint32_t site, int delta, uint32_t* exit_pc_out);
int bridge_call_keep_s(CpuState* cpu, uint32_t target, uint32_t site, uint16_t s_after);
int bridge_call_checked(CpuState* cpu, uint32_t target, uint32_t site);
bool has_compiled_entry(CpuState* cpu, uint32_t target);
int dispatch_compiled_entry(CpuState* cpu, uint32_t target, uint16_t return_s, uint32_t site);
int trap_ancestor_skip(uint16_t ret_s);
// Call sites waiting for their callee (see the runtime's call_continuation_*).
void call_continuation_push(uint32_t cont24, uint16_t return_s);
void call_continuation_pop();
// The names compiled call sites use for the two (inline in the machine's runtime).
inline void call_continuation_push_inline(uint32_t cont24, uint16_t return_s) { call_continuation_push(cont24, return_s); }
inline void call_continuation_pop_inline() { call_continuation_pop(); }
int call_continuation_check(uint32_t target24, uint16_t return_s);
bool program_module_register(ProgramModule* m);
// The generated program's image digests as text (the lockstep runs do not read them).
bool program_module_set_image_text(const ProgramModule* m, const char* sha256_hex, const char* crc32_hex);
// Word accesses whose two bytes are not neighbours in one bank, and the
// high-byte-first stores of read-modify-write instructions, as one timed group.
uint16_t paced_read_pair(CpuState* cpu, uint32_t lo, uint32_t hi);
void paced_write_pair(CpuState* cpu, uint32_t lo, uint32_t hi, uint16_t v, bool high_first);
void generated_module_register();

// ---- The template library's frame, entry and exits (same forms as the runtime's) ----
constexpr int CE_GO = -1;
struct CeUnitRules {
  uint8_t bank;
  uint16_t stack_guard_lo;
  uint16_t stack_guard_hi;
  uint8_t handover_on_emulation;
  uint8_t handover_on_io;
  uint8_t peek_return;
  uint8_t watchdog;
};
struct CeFrame {
  const char* name;
  const CeUnitRules* rules;
  uint32_t home;
  uint16_t entry_s;
  uint8_t hrv;
  uint32_t expected;
};
int ce_prologue(CpuState* cpu, CeFrame* f, const char* name, uint32_t home24, const CeUnitRules* rules);
int ce_step_begin(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t flags);
int ce_handover(CpuState* cpu, CeFrame* f, uint16_t pc);
int ce_return(CpuState* cpu, CeFrame* f, uint16_t pc, int k);
int ce_tail(CpuState* cpu, CeFrame* f, CompiledEntryFn target);
// A tail jump whose entry the run-time mode picks from entries (null: the
// floor runs the target as the rest of the routine); PB = the target's bank.
int ce_tail_mode(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t target24, const CompiledEntryFn* entries);
// The test console steps every boundary in full: a call hands nothing over.
inline void ce_call_hand_over(const CpuState*) {}

// ---- The test console ----
// The time of an access the work-RAM and ROM short ways make: they do not
// know the time owed before them (the comparison takes their order, address,
// direction and value, and the clock at the next boundary).
constexpr uint64_t kShortWayTime = ~0ull;
struct Access {
  uint32_t addr;
  uint8_t write;  // 0 read, 1 write
  uint8_t value;
  uint64_t time;  // canonical: instruction-relative bus time of the access (see .cpp)
  uint8_t isr = 0;  // made while an interrupt was served (its entry to its RTI)
  bool operator==(const Access& o) const {
    return addr == o.addr && write == o.write && value == o.value && time == o.time;
  }
};
struct Boundary {
  uint32_t pc;  // PB:PC of the instruction about to run
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB, m, x, n, v, z, c, i, d, open_bus;
  uint64_t cycles, master;
  // 1 at a boundary where an interrupt was taken (its step is the interrupt
  // entry) and at every boundary of the handler up to its RTI.
  uint8_t isr = 0;
  uint8_t folded = 0;  // recorded by a folded instruction (shipped form)
  bool operator==(const Boundary& o) const;
};
std::string describe(const Boundary& b);
std::string describe(const Access& a);

// The scripted APU: sees every port write (port 0..3, value) and answers port
// reads. The default answers $BBAA until port 0 is written, then echoes.
struct ApuModel {
  uint8_t in[4] = {0, 0, 0, 0};   // CPU -> APU (last written)
  uint8_t out[4] = {0xAA, 0xBB, 0, 0};
  std::vector<std::pair<int, uint8_t>> writes;
  bool echo = true;
  void write(int port, uint8_t v);
};

struct Console {
  std::vector<uint8_t> rom;  // LoROM image, no copier header
  uint8_t wram[131072];
  uint8_t sram[0x2000];  // battery RAM: banks $70-$7D, offsets $0000-$7FFF, 8 KiB mirrored
  ApuModel apu;
  uint8_t wrmpya = 0xFF;
  uint16_t rdmpy = 0;
  // The mode-7 matrix registers M7A and M7B as the multiplier sees them:
  // each write to $211B-$2120 takes the shared latch as its low byte and
  // leaves its own byte in the latch.
  uint16_t m7a = 0, m7b = 0;
  uint8_t m7_latch = 0;
  uint16_t wrdiv = 0xFFFF;  // the divide unit's dividend and quotient
  uint16_t rddiv = 0;
  uint8_t memsel = 0;
  // The beam and the two interrupts it raises, off unless a test turns it
  // on (then NMITIMEN, VTIME and TIMEUP act): a frame of `lines` lines of
  // `line` master clocks from master 0, NMI at the start of line `vblank`
  // while NMITIMEN bit 7 is set, the V-timer IRQ at the start of line VTIME
  // while NMITIMEN bits 5-4 are 10, its flag held until TIMEUP ($4211) is
  // read or the timer is switched off. Both are taken at an instruction
  // boundary, compiled or in the floor, by the floor: the interrupt entry
  // through the native vectors, the handler, and its RTI.
  struct Beam {
    bool on = false;
    uint32_t line = 1364;
    uint16_t lines = 262;
    uint16_t vblank = 225;
    uint8_t nmitimen = 0;
    uint16_t vtime = 0x01FF;
    uint64_t next_vblank = 0;  // master clock of the next start of vertical blank
    uint64_t irq_at = 0;       // master clock of the next V-timer match (0: none)
    bool nmi_latched = false;
    bool irq_flag = false;
    uint32_t nmis = 0, irqs = 0;  // interrupts taken
  } beam;
  std::vector<Access> accesses;
  std::vector<Boundary> boundaries;
  std::vector<uint32_t> handovers;        // PB:PC of every hand-over to the floor
  std::vector<uint32_t> compiled_pcs; // PB:PC of every instruction run compiled
  // The same while an interrupt is served (from its entry to its RTI): the
  // handlers' compiled callees, kept apart from the routine under test.
  std::vector<uint32_t> handler_handovers, handler_pcs;
  uint64_t interpreted_steps = 0;
  uint64_t compiled_io = 0;           // compiled accesses inside the I/O window
  // Dispatches to a target with no record, by what the waiting call site
  // recorded: exactly that target (a return), another place, or nothing.
  uint64_t dispatch_returns = 0, dispatch_jumps = 0, dispatch_unrecorded = 0;
  uint64_t folded_steps = 0;  // instructions run in a folded form (shipped form)
  bool record = true;
};
extern Console g_con;
extern CpuState g_state;

// A caller's state drawn from r: work RAM, then A (its high byte b, or the
// whole word when b < 0), X, Y (masked) and the flags c, z, n, v; D, DB and M
// as given, X = 0, decimal off. Returns the flags word drawn, whose other bits
// a caller may use; I and S are the caller's.
// Edge-value draws (-1: none, the default): draw_cpu_start fills work RAM
// with edge_work_ram() in place of the drawn bytes (still drawing them, so
// every later draw stays the same; -2: each byte one of 0, $FF, $7F, $80,
// $01 picked by its drawn byte) and starts with carry edge_carry().
inline int& edge_work_ram() {
  static int v = -1;
  return v;
}
inline int& edge_carry() {
  static int c = -1;
  return c;
}
inline uint32_t draw_cpu_start(std::mt19937& r, uint16_t d, uint8_t db, int b, uint8_t m, uint16_t y_mask = 0xFFFF) {
  for (uint32_t k = 0; k < sizeof g_con.wram; ++k) {
    static const uint8_t kEdges[5] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
    uint8_t v = (uint8_t)r();
    g_con.wram[k] = edge_work_ram() == -1 ? v : edge_work_ram() == -2 ? kEdges[v % 5] : (uint8_t)edge_work_ram();
  }
  g_state.D = d;
  g_state.DB = db;
  g_state.A = b < 0 ? (uint16_t)r() : (uint16_t)(b << 8 | (r() & 0xFF));
  g_state.X = (uint16_t)r();
  g_state.Y = (uint16_t)(r() & y_mask);
  g_state.m = m;
  g_state.x = 0;
  uint32_t fl = r();
  g_state.c = edge_carry() < 0 ? (uint8_t)(fl & 1) : (uint8_t)edge_carry();
  g_state.z = (fl >> 1) & 1;
  g_state.n = (fl >> 2) & 1;
  g_state.v = (fl >> 3) & 1;
  g_state.d = 0;
  return fl;
}

void console_reset(const std::vector<uint8_t>& rom);
// Turns the beam on (after console_reset) with lines of `line` master clocks:
// NMI and the V-timer IRQ are delivered from then on, NMITIMEN starting at
// `nmitimen`.
void beam_start(uint32_t line, uint8_t nmitimen);
uint8_t console_peek(uint32_t addr24);
void console_poke(uint32_t addr24, uint8_t v);

// Instruction budget of one run (compiled and interpreted instructions);
// when it runs out the run stops unfinished.
void set_budget(uint64_t instructions);

// Forced hand-overs: the n-th guard step of compiled code (prologues and
// instructions, 1-based) hands over to the floor; 0 disables.
// Called before every instruction, at each guard step of compiled code
// (prologues and instructions, step counted from 1) and before each step of
// the floor (step 0): a test may change guest state there, as the routine
// itself would have before that instruction. Null: none.
void set_step_hook(void (*hook)(uint32_t pc24, uint64_t step));
uint64_t guard_steps();
// The guard steps counted, the step that hands over (0: none) and the step
// hook (inline: the guard is part of every compiled step).
struct GuardSteps {
  uint64_t steps, handover_at;
  void (*hook)(uint32_t pc24, uint64_t step);
};
extern GuardSteps g_guard;
inline bool force_handover(uint32_t pc24) {
  const uint64_t n = ++g_guard.steps;
  if (g_guard.hook) g_guard.hook(pc24 & 0xFFFFFF, n);
  return n == g_guard.handover_at && g_guard.handover_at != 0;
}
#ifdef LOCKSTEP_SHIPPED_FORM
// The shipped form keeps its folded runs: a run that asks for a forced
// hand-over (set_forced_handover) runs with the gate closed, each
// instruction in its per-instruction form as in the plain build.
#define RC_FORCE_HANDOVER(pc24) (::lockstep::force_handover(pc24))
#define RC_FORCE_HANDOVER_NEVER 1
#else
#define RC_FORCE_HANDOVER(pc24) (::lockstep::force_handover(pc24))
#endif
void set_forced_handover(uint64_t n);

// Forced yields: the n-th deadline test (1-based, prologues included) reports
// true; 0 disables.
void set_forced_yield(uint64_t n);
uint64_t deadline_tests();
bool yield_recorded(uint32_t* pc);

// Calls the routine at target as JSL from $00:FF00 would: pushes the return
// address, then runs either its compiled entry (compiled = true; a yield is
// resumed in the floor at the recorded address) or the interpreter floor
// alone, until the routine returns. Returns false when the run did not end
// (step cap).
bool run_call(uint32_t target, bool compiled, uint64_t step_cap = 2000000);
// The same for a JSR from the routine's own bank (return to PB:$FF00).
bool run_call_jsr(uint32_t target, bool compiled, uint64_t step_cap = 2000000);
// The same as run_call_jsr, with the compiled entry entered as by dispatch.
bool run_call_jsr_dispatch(uint32_t target, bool compiled, uint64_t step_cap = 2000000);
// The same as run_call, but the compiled entry is entered the way
// dispatch_compiled_entry enters it (call kind 0) under the JSL frame.
bool run_call_dispatch(uint32_t target, bool compiled, uint64_t step_cap = 2000000);
// The program module the runtime uses (select_module).
const ProgramModule* current_module();
// Frames on the compiled-code call stack.
int call_stack_depth();
// Makes the registered program module with this id the one the runtime uses.
bool select_module(const char* id);

// The reference: the floor alone from the current g_state at pc until S
// reaches exit_s after a return instruction.
bool floor_run(uint32_t pc24, uint16_t exit_s, uint64_t step_cap);

#ifdef LOCKSTEP_SHIPPED_FORM
// ---- The shipped form: the owed short ways and the folded runs' gate ----
// Every per-instruction step still runs in full (boundary, beam, deadline),
// while each straight run's folded form runs whenever the gate is open: the
// step gate's clock is the next beam event (closed while a register write
// waits for the next boundary, an interrupt is pending, a forced hand-over
// or yield is asked for or a test's small instruction budget runs), recomputed at every
// compiled step and prologue; the step hook runs before each folded
// instruction too. The short ways make their accesses in work RAM
// (and ROM reads) as the machine's do, each noted in the bus log at
// kShortWayTime.
#define RC_RUN_GATE 1
#define PACED_OWED_SHORT_WAYS 1
#define RC_RMW_SHORT_LOG 1
extern uint64_t g_step_gate_due;
struct Cart;  // the console keeps no cartridge note
void short_way_note(uint32_t addr24, uint8_t write, uint8_t value);
bool short_way_rom(uint8_t bank, uint16_t addr, uint8_t* out);
void short_rmw_read(uint32_t lo, uint32_t hi, uint32_t v, int n);
void short_rmw_store(uint32_t v, int n);
// Before each folded instruction: counts it, records its boundary (the clock
// with the owed time counted in, the open bus its predecessor left: ob, or
// the stored one when ob < 0), notes its PB:PC as run compiled and calls the
// step hook there. A way out to the instruction's per-instruction form takes
// this boundary as its own.
void folded_step(CpuState* cpu, uint16_t pc, int ob, uint64_t owed_master, uint64_t owed_cycles);
#define RC_RMW_SHORT_READ(lo, hi, v, n) (::lockstep::short_rmw_read((lo), (hi), (v), (n)))
#define RC_RMW_SHORT_STORE(v, n) (::lockstep::short_rmw_store((v), (n)))
#define RC_FOLDED_STEP(pc, ob) (::lockstep::folded_step(cpu, (uint16_t)(pc), (ob), owed_.master, owed_.cycles))
inline long paced_wram_offset(uint8_t bank, uint16_t addr) {
  if (bank == 0x7E) return addr;
  if (bank == 0x7F) return 0x10000L + addr;
  if (!(bank & 0x40) && addr <= 0x1FFF) return addr;
  return -1;
}
inline const uint8_t* paced_read_ram(const CpuState*) { return g_con.wram; }
inline uint8_t* paced_store_ram() { return g_con.wram; }
inline Cart* paced_note_cart() { return nullptr; }
inline void paced_note_in(Cart*, uint8_t, uint16_t) {}
inline bool paced_plain_wram_store() { return true; }
inline uint32_t a24(uint8_t bank, uint16_t addr) { return (uint32_t)bank << 16 | addr; }
inline bool paced_read8_owed_in(CpuState* cpu, const uint8_t* ram, Cart*, uint8_t bank, uint16_t addr, uint8_t* out) {
  long off = paced_wram_offset(bank, addr);
  if (off < 0) return false;
  cpu->open_bus = *out = ram[off];
  short_way_note(a24(bank, addr), 0, *out);
  return true;
}
inline bool paced_read16_owed_in(CpuState* cpu, const uint8_t* ram, Cart*, uint8_t bank, uint16_t addr,
                                 uint16_t* out) {
  long off = paced_wram_offset(bank, addr);
  if (off < 0 || (bank != 0x7E && bank != 0x7F && addr == 0x1FFF)) return false;
  uint8_t lo = ram[off], hi = ram[(off & 0x10000) | (uint16_t)(off + 1)];
  short_way_note(a24(bank, addr), 0, lo);
  short_way_note(a24(bank, (uint16_t)(addr + 1)), 0, hi);
  cpu->open_bus = hi;
  *out = (uint16_t)(lo | hi << 8);
  return true;
}
inline uint32_t paced_rom_page_speed(uint8_t bank) { return (bank & 0x80) && g_con.memsel ? 6 : 8; }
inline uint32_t paced_rom_read8_owed_in(CpuState* cpu, Cart*, uint8_t bank, uint16_t addr, uint8_t* out) {
  if (!short_way_rom(bank, addr, out)) return 0;
  cpu->open_bus = *out;
  short_way_note(a24(bank, addr), 0, *out);
  return paced_rom_page_speed(bank);
}
inline uint32_t paced_rom_read16_owed_in(CpuState* cpu, Cart*, uint8_t bank, uint16_t addr, uint16_t* out) {
  uint8_t lo, hi;
  if ((addr & 0x1FFF) == 0x1FFF || !short_way_rom(bank, addr, &lo) || !short_way_rom(bank, (uint16_t)(addr + 1), &hi))
    return 0;
  short_way_note(a24(bank, addr), 0, lo);
  short_way_note(a24(bank, (uint16_t)(addr + 1)), 0, hi);
  cpu->open_bus = hi;
  *out = (uint16_t)(lo | hi << 8);
  return 2 * paced_rom_page_speed(bank);
}
inline bool paced_write8_owed_in(CpuState* cpu, uint8_t* ram, Cart*, uint8_t bank, uint16_t addr, uint8_t v) {
  long off = paced_wram_offset(bank, addr);
  if (off < 0) return false;
  cpu->open_bus = ram[off] = v;
  short_way_note(a24(bank, addr), 1, v);
  return true;
}
inline bool paced_write16_owed_in(CpuState* cpu, uint8_t* ram, Cart*, uint8_t bank, uint16_t addr, uint16_t v) {
  long off = paced_wram_offset(bank, addr);
  bool edge = (bank == 0x7E || bank == 0x7F) ? addr == 0xFFFF : addr == 0x1FFF;
  if (off < 0 || edge) return false;
  ram[off] = (uint8_t)v;
  ram[off + 1] = (uint8_t)(v >> 8);
  short_way_note(a24(bank, addr), 1, (uint8_t)v);
  short_way_note(a24(bank, (uint16_t)(addr + 1)), 1, (uint8_t)(v >> 8));
  cpu->open_bus = (uint8_t)(v >> 8);
  return true;
}
inline bool paced_write_pair_owed_in(CpuState* cpu, uint8_t* ram, Cart*, uint32_t lo24, uint32_t hi24, uint16_t v,
                                     bool high_first) {
  long lo = paced_wram_offset((uint8_t)(lo24 >> 16), (uint16_t)lo24);
  long hi = paced_wram_offset((uint8_t)(hi24 >> 16), (uint16_t)hi24);
  if (lo < 0 || hi < 0) return false;
  ram[hi] = (uint8_t)(v >> 8);
  ram[lo] = (uint8_t)v;
  if (high_first) {
    short_way_note(hi24, 1, (uint8_t)(v >> 8));
    short_way_note(lo24, 1, (uint8_t)v);
  } else {
    short_way_note(lo24, 1, (uint8_t)v);
    short_way_note(hi24, 1, (uint8_t)(v >> 8));
  }
  cpu->open_bus = (uint8_t)(high_first ? v : v >> 8);
  return true;
}
// The general ways are the console's paced bus.
inline uint8_t paced_read8_bus(CpuState* cpu, uint8_t bank, uint16_t addr) { return paced_read8(cpu, bank, addr); }
inline uint16_t paced_read16_bus(CpuState* cpu, uint8_t bank, uint16_t addr) { return paced_read16(cpu, bank, addr); }
inline void paced_write8_bus(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t v) { paced_write8(cpu, bank, addr, v); }
inline void paced_write16_bus(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t v) {
  paced_write16(cpu, bank, addr, v);
}
inline void paced_write_pair_bus(CpuState* cpu, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  paced_write_pair(cpu, lo, hi, v, high_first);
}
#endif

}  // namespace lockstep
