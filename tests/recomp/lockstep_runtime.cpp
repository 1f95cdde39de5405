// The lockstep test runtime (see lockstep_runtime.h).
//
// Canonical access time: for every data access (operand fetches excluded) the
// time is counted from the start of its instruction as (all instruction-byte
// fetch time) + 6 x (internal cycles of the instruction) + (bus time of the
// data accesses before it). Compiled code charges the fetches and internal
// cycles before its first data access; the interpreter floor spreads them
// over the instruction. Both reduce to the same number when the two agree on
// the instruction's bytes, cycle count and data-access order and widths.
#include "lockstep_runtime.h"

#include <cstdio>
#include <cstring>

#include "lumenforge/cpu/interp_cpu.h"

namespace lockstep {

Console g_con;
GuardSteps g_guard;
CpuState g_state;
const char* g_current_function = "(none)";

bool Boundary::operator==(const Boundary& o) const {
  return pc == o.pc && A == o.A && X == o.X && Y == o.Y && S == o.S && D == o.D && DB == o.DB && PB == o.PB &&
         m == o.m && x == o.x && n == o.n && v == o.v && z == o.z && c == o.c && i == o.i && d == o.d &&
         open_bus == o.open_bus && cycles == o.cycles && master == o.master;
}

std::string describe(const Boundary& b) {
  char t[256];
  snprintf(t, sizeof t,
           "pc=%06X A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X m%u x%u n%u v%u z%u c%u i%u d%u ob=%02X "
           "cyc=%llu master=%llu",
           b.pc, b.A, b.X, b.Y, b.S, b.D, b.DB, b.PB, b.m, b.x, b.n, b.v, b.z, b.c, b.i, b.d, b.open_bus,
           (unsigned long long)b.cycles, (unsigned long long)b.master);
  return t;
}
std::string describe(const Access& a) {
  char t[96];
  snprintf(t, sizeof t, "%s %06X=%02X t=%llu", a.write ? "W" : "R", a.addr, a.value, (unsigned long long)a.time);
  return t;
}

void ApuModel::write(int port, uint8_t v) {
  in[port] = v;
  writes.push_back({port, v});
  if (echo) {
    // The boot ROM and the sound program both answer by echoing port 0 (and
    // port 1 beside it for the word exchanges).
    out[port] = v;
  }
}

// ---------------------------------------------------------------------------
// Call stack and latches
// ---------------------------------------------------------------------------
namespace {
struct Frame {
  const char* name;
  uint16_t entry_s;
  uint8_t hrv, live, tail;
};
Frame s_frames[64];
int s_depth;
bool s_pending_valid;
uint16_t s_pending_s;
uint8_t s_pending_hrv;
uint64_t s_deadline_tests, s_force_at;
bool s_yielded;
uint32_t s_yield_pc;
const ProgramModule* s_module;
bool s_bounce = true;  // the floor bounces calls into compiled entries

// Per-instruction bookkeeping of the floor's accesses.
struct StepLog {
  bool active = false;
  uint32_t pc = 0;
  int len = 0;
  int fetched = 0;
  uint64_t fetch_time = 0;
  uint64_t data_time = 0;
  int bytes = 0;
  size_t first = 0;  // index of the step's first access in g_con.accesses
} s_step;
}  // namespace

int recomp_stack_push(const char* name) {
  g_current_function = name;
  if (s_depth >= 64) return -1;
  Frame& f = s_frames[s_depth];
  f.name = name;
  f.entry_s = g_state.S;
  f.hrv = g_state.host_return_valid;
  f.live = 1;
  f.tail = 0;
  return s_depth++;
}
void recomp_stack_pop() {
  if (s_depth > 0) s_depth--;
  g_current_function = s_depth ? s_frames[s_depth - 1].name : "(none)";
}
void recomp_stack_pop_unwind() { recomp_stack_pop(); }
void recomp_stack_set_top_entry_s(uint16_t entry_s) {
  if (s_depth > 0) s_frames[s_depth - 1].entry_s = entry_s;
}
void recomp_entry_trace(const char*) {}
void pending_return_set(uint16_t entry_s, uint8_t hrv) {
  s_pending_valid = true;
  s_pending_s = entry_s;
  s_pending_hrv = hrv;
}
bool pending_return_take(uint16_t* entry_s, uint8_t* hrv) {
  if (!s_pending_valid) return false;
  s_pending_valid = false;
  *entry_s = s_pending_s;
  if (hrv) *hrv = s_pending_hrv;
  if (s_depth > 0) {
    s_frames[s_depth - 1].tail = 1;
    s_frames[s_depth - 1].hrv = s_pending_hrv;
  }
  return true;
}
int trap_ancestor_skip(uint16_t ret_s) {
  int top = s_depth;
  if (top < 2 || top > 64) return -1;
  for (int i = top - 2; i >= 0; --i) {
    if (s_frames[i].live && s_frames[i].entry_s == ret_s) {
      int n = 1;
      for (int j = i + 2; j <= top - 1; ++j)
        if (!s_frames[j].tail) n++;
      return n;
    }
  }
  return -1;
}
namespace {
struct Continuation {
  uint32_t cont;
  uint16_t return_s;
  int depth;
};
Continuation s_conts[64];
int s_cont_depth, s_cont_overflow;
}  // namespace
void call_continuation_push(uint32_t cont24, uint16_t return_s) {
  if (s_cont_depth >= 64) {
    s_cont_overflow++;
    return;
  }
  s_conts[s_cont_depth++] = {cont24 & 0xFFFFFF, return_s, s_depth};
}
void call_continuation_pop() {
  if (s_cont_overflow > 0)
    s_cont_overflow--;
  else if (s_cont_depth > 0)
    s_cont_depth--;
}
int call_continuation_check(uint32_t target24, uint16_t return_s) {
  if (s_cont_overflow > 0 || s_cont_depth == 0) return -1;
  const Continuation& c = s_conts[s_cont_depth - 1];
  if (c.depth != s_depth) return -1;
  return c.cont == (target24 & 0xFFFFFF) && c.return_s == return_s ? 1 : 0;
}
void WatchdogCheck() {}
void set_step_hook(void (*hook)(uint32_t, uint64_t)) { g_guard.hook = hook; }
void set_forced_handover(uint64_t n) {
  g_guard.handover_at = n;
  g_guard.steps = 0;
}
uint64_t guard_steps() { return g_guard.steps; }

static uint64_t s_budget = 1000000;
void set_budget(uint64_t n) { s_budget = n; }
bool deadline_due(CpuState*) {
  if (s_budget == 0) return true;  // out of budget: leave compiled code
  s_deadline_tests++;
  return s_force_at != 0 && s_deadline_tests == s_force_at;
}
int yield_now(CpuState*, uint32_t pc) {
  s_yielded = true;
  s_yield_pc = pc & 0xFFFFFF;
  s_pending_valid = false;
  return YIELD_UNWIND;
}
int unwind_flag() { return s_yielded ? 1 : 0; }
bool unwind_to_owner_due() { return false; }
bool return_leaves_owner(uint16_t, uint16_t) { return false; }
void set_forced_yield(uint64_t n) {
  s_force_at = n;
  s_deadline_tests = 0;
  s_yielded = false;
}
uint64_t deadline_tests() { return s_deadline_tests; }
bool yield_recorded(uint32_t* pc) {
  if (pc) *pc = s_yield_pc;
  return s_yielded;
}

// ---------------------------------------------------------------------------
// The bus
// ---------------------------------------------------------------------------
uint8_t paced_read8(CpuState* cpu, uint8_t bank, uint16_t addr);
static uint8_t rc_pull(CpuState* cpu) {
  cpu->S = (uint16_t)(cpu->S + 1);
  return paced_read8(cpu, 0, cpu->S);
}
uint32_t bus_access_speed(uint32_t a) {
  uint32_t bank = (a >> 16) & 0xFF;
  uint32_t off = a & 0xFFFF;
  if (bank >= 0x40 && bank <= 0x7F) return 8;
  if (bank >= 0xC0) return g_con.memsel ? 6 : 8;
  if (off < 0x2000) return 8;
  if (off < 0x4000) return 6;
  if (off < 0x4200) return 12;
  if (off < 0x6000) return 6;
  if (off < 0x8000) return 8;
  return (bank >= 0x80 && g_con.memsel) ? 6 : 8;
}

static int rom_offset(uint32_t bank, uint32_t addr) {
  if (g_con.rom.empty()) return -1;
  uint32_t b = bank & 0x7F;
  if (b >= 0x7E) return -1;
  uint32_t pos;
  if (addr >= 0x8000)
    pos = b << 15 | (addr - 0x8000);
  else if (b >= 0x40 && b < 0x70)
    pos = b << 15 | addr;
  else
    return -1;
  return (int)(pos % g_con.rom.size());
}

// The CPU's divide unit: WRDIVL/WRDIVH ($4204/$4205) the dividend, a write
// of WRDIVB ($4206) sets the quotient (RDDIVL/RDDIVH, $4214/$4215) and the
// remainder (RDMPYL/RDMPYH, $4216/$4217) at once; a divisor of 0 gives the
// quotient $FFFF and the dividend as remainder.
static bool divider_write(uint32_t addr, uint8_t v) {
  if (addr == 0x4204) {
    g_con.wrdiv = (uint16_t)((g_con.wrdiv & 0xFF00) | v);
  } else if (addr == 0x4205) {
    g_con.wrdiv = (uint16_t)((g_con.wrdiv & 0x00FF) | v << 8);
  } else if (addr == 0x4206) {
    g_con.rddiv = v ? (uint16_t)(g_con.wrdiv / v) : 0xFFFF;
    g_con.rdmpy = v ? (uint16_t)(g_con.wrdiv % v) : g_con.wrdiv;
  } else {
    return false;
  }
  return true;
}
static bool divider_read(uint32_t addr, uint8_t* v) {
  if (addr != 0x4214 && addr != 0x4215) return false;
  *v = (uint8_t)(addr == 0x4214 ? g_con.rddiv : g_con.rddiv >> 8);
  return true;
}

// ---------------------------------------------------------------------------
// The beam: NMI at the start of vertical blank, the V-timer IRQ at its line
// ---------------------------------------------------------------------------
static bool s_beam_rearm;
// The S each interrupt being served was taken at (its RTI returns there).
static uint16_t s_isr_s[8];
static uint64_t frame_masters() { return (uint64_t)g_con.beam.line * g_con.beam.lines; }
// The first V-timer match at or after master clock t (none while the timer
// is off or VTIME lies past the last line).
static void arm_vtimer(uint64_t t) {
  Console::Beam& b = g_con.beam;
  b.irq_at = 0;
  if ((b.nmitimen & 0x30) != 0x20 || b.vtime >= b.lines) return;
  uint64_t f = frame_masters();
  uint64_t at = t / f * f + (uint64_t)b.vtime * b.line;
  if (at < t) at += f;
  b.irq_at = at;
}
void beam_start(uint32_t line, uint8_t nmitimen) {
  Console::Beam& b = g_con.beam;
  b = Console::Beam{};
  b.on = true;
  b.line = line;
  b.nmitimen = nmitimen;
  uint64_t f = frame_masters(), vb = (uint64_t)b.vblank * b.line;
  b.next_vblank = g_state.master / f * f + vb;
  if (b.next_vblank <= g_state.master) b.next_vblank += f;
  // The timer as the beam starts: no register write waits for a boundary, so
  // the shipped form's gate may stand open at the first one.
  s_beam_rearm = false;
  arm_vtimer(g_state.master);
}
// Brings the beam up to the CPU's master clock at an instruction boundary:
// 1 when an NMI is to be taken there, 2 an IRQ, else 0. Register writes take
// effect on the timer at the boundary after them, the same master clock for
// compiled code and the floor. Calling it twice at one boundary changes
// nothing.
static int beam_poll(const CpuState* c) {
  Console::Beam& b = g_con.beam;
  if (!b.on) return 0;
  if (s_beam_rearm) {
    s_beam_rearm = false;
    arm_vtimer(c->master);
  }
  while (c->master >= b.next_vblank) {
    if (b.nmitimen & 0x80) b.nmi_latched = true;
    b.next_vblank += frame_masters();
  }
  if (b.irq_at && c->master >= b.irq_at) {
    b.irq_flag = true;
    arm_vtimer(b.irq_at + 1);
  }
  if (b.nmi_latched) return 1;
  return b.irq_flag && !c->i ? 2 : 0;
}
static bool beam_write(uint32_t addr, uint8_t v) {
  Console::Beam& b = g_con.beam;
  if (!b.on) return false;
  if (addr == 0x4200) {
    b.nmitimen = v;
    if (!(v & 0x30)) b.irq_flag = false;
  } else if (addr == 0x4209) {
    b.vtime = (uint16_t)((b.vtime & 0x100) | v);
  } else if (addr == 0x420A) {
    b.vtime = (uint16_t)((b.vtime & 0xFF) | (v & 1) << 8);
  } else {
    return false;
  }
  s_beam_rearm = true;
#ifdef LOCKSTEP_SHIPPED_FORM
  g_step_gate_due = 0;  // the timer changes at the next boundary
#endif
  return true;
}
static bool beam_read(uint32_t addr, uint8_t open, uint8_t* v) {
  Console::Beam& b = g_con.beam;
  if (!b.on || addr != 0x4211) return false;
  *v = (uint8_t)((b.irq_flag ? 0x80 : 0) | (open & 0x7F));
  b.irq_flag = false;
  return true;
}

static bool in_sram(uint32_t bank, uint32_t addr) { return bank >= 0x70 && bank <= 0x7D && addr < 0x8000; }
static uint8_t raw_read(uint32_t bank, uint32_t addr, uint8_t open) {
  if (bank == 0x7E) return g_con.wram[addr];
  if (in_sram(bank, addr)) return g_con.sram[addr & 0x1FFF];
  if (bank == 0x7F) return g_con.wram[0x10000 + addr];
  if (!(bank & 0x40) && addr < 0x2000) return g_con.wram[addr];
  if (!(bank & 0x40) && addr >= 0x2000 && addr < 0x6000) {
    if (addr >= 0x2140 && addr <= 0x217F) return g_con.apu.out[addr & 3];
    if (addr == 0x4216) return (uint8_t)g_con.rdmpy;
    if (addr == 0x4217) return (uint8_t)(g_con.rdmpy >> 8);
    if (addr >= 0x2134 && addr <= 0x2136) {
      // The signed product of M7A and M7B's high byte, made at the read.
      int32_t product = (int16_t)g_con.m7a * (int8_t)(g_con.m7b >> 8);
      return (uint8_t)((uint32_t)product >> (8 * (addr - 0x2134)));
    }
    uint8_t quotient;
    if (divider_read(addr, &quotient)) return quotient;
    uint8_t timeup;
    if (beam_read(addr, open, &timeup)) return timeup;
    return open;
  }
  int o = rom_offset(bank, addr);
  return o < 0 ? open : g_con.rom[o];
}
static void raw_write(uint32_t bank, uint32_t addr, uint8_t v) {
  if (in_sram(bank, addr)) {
    g_con.sram[addr & 0x1FFF] = v;
  } else if (bank == 0x7E) {
    g_con.wram[addr] = v;
  } else if (bank == 0x7F) {
    g_con.wram[0x10000 + addr] = v;
  } else if (!(bank & 0x40) && addr < 0x2000) {
    g_con.wram[addr] = v;
  } else if (!(bank & 0x40) && addr >= 0x2140 && addr <= 0x217F) {
    g_con.apu.write(addr & 3, v);
  } else if (!(bank & 0x40) && divider_write(addr, v)) {
  } else if (!(bank & 0x40) && beam_write(addr, v)) {
  } else if (!(bank & 0x40) && addr >= 0x211B && addr <= 0x2120) {
    // M7A-M7Y share one latch: the byte written goes in as the high byte
    // over the one written before. Only M7A and M7B are kept (the multiplier).
    if (addr == 0x211B) g_con.m7a = (uint16_t)(v << 8 | g_con.m7_latch);
    if (addr == 0x211C) g_con.m7b = (uint16_t)(v << 8 | g_con.m7_latch);
    g_con.m7_latch = v;
  } else if (!(bank & 0x40) && addr == 0x4202) {
    g_con.wrmpya = v;
  } else if (!(bank & 0x40) && addr == 0x4203) {
    g_con.rdmpy = (uint16_t)(g_con.wrmpya * v);
  }
}

uint8_t console_peek(uint32_t a) { return raw_read(a >> 16 & 0xFF, a & 0xFFFF, 0); }
void console_poke(uint32_t a, uint8_t v) { raw_write(a >> 16 & 0xFF, a & 0xFFFF, v); }

// Accesses that compiled code makes through the paced bus inside the I/O
// window ($2000-$5FFF of a bank with bit 6 clear); the floor's go elsewhere.
static void count_io(uint32_t addr24) {
  if (!(addr24 & 0x400000) && (addr24 & 0xFFFF) >= 0x2000 && (addr24 & 0xFFFF) < 0x6000) g_con.compiled_io++;
}
static int s_isr_depth;
static void note(uint32_t addr24, uint8_t write, uint8_t value, uint64_t time) {
  if (g_con.record) g_con.accesses.push_back({addr24 & 0xFFFFFF, write, value, time, (uint8_t)(s_isr_depth > 0)});
}

#ifdef LOCKSTEP_SHIPPED_FORM
// ---------------------------------------------------------------------------
// The shipped form's short ways and gate (see the header)
// ---------------------------------------------------------------------------
uint64_t g_step_gate_due;
static uint32_t s_rmw_lo, s_rmw_hi;
void short_way_note(uint32_t addr24, uint8_t write, uint8_t value) { note(addr24, write, value, kShortWayTime); }
bool short_way_rom(uint8_t bank, uint16_t addr, uint8_t* out) {
  if (in_sram(bank, addr)) return false;
  int o = rom_offset(bank, addr);
  if (o < 0) return false;
  *out = g_con.rom[o];
  return true;
}
void short_rmw_read(uint32_t lo, uint32_t hi, uint32_t v, int n) {
  s_rmw_lo = lo & 0xFFFFFF;
  s_rmw_hi = hi & 0xFFFFFF;
  short_way_note(s_rmw_lo, 0, (uint8_t)v);
  if (n == 2) short_way_note(s_rmw_hi, 0, (uint8_t)(v >> 8));
}
void short_rmw_store(uint32_t v, int n) {
  // A word's read-modify-write stores its high byte first.
  if (n == 2) short_way_note(s_rmw_hi, 1, (uint8_t)(v >> 8));
  short_way_note(s_rmw_lo, 1, (uint8_t)v);
}
static Boundary snap(const CpuState* c, uint32_t pc);
// Where the bus log stood at the last folded instruction's start.
static size_t s_folded_mark;
void folded_step(CpuState* cpu, uint16_t pc, int ob, uint64_t owed_master, uint64_t owed_cycles) {
  // Its deadline test and guard step count as the per-instruction form's
  // would: a run asked to yield or hand over at the n-th meets the same
  // instruction there (with the gate closed).
  g_con.folded_steps++;
  if (s_budget) s_budget--;
  s_deadline_tests++;
  const uint64_t step = ++g_guard.steps;
  const uint32_t pc24 = (uint32_t)cpu->PB << 16 | pc;
  const uint8_t stored = cpu->open_bus;
  cpu->master += owed_master;
  cpu->cycles += owed_cycles;
  if (ob >= 0) cpu->open_bus = (uint8_t)ob;
  if (g_con.record) {
    s_folded_mark = g_con.accesses.size();
    g_con.boundaries.push_back(snap(cpu, pc24));
    g_con.boundaries.back().folded = 1;
    (s_isr_depth ? g_con.handler_pcs : g_con.compiled_pcs).push_back(pc24);
  }
  if (g_guard.hook) g_guard.hook(pc24, step);
  cpu->master -= owed_master;
  cpu->cycles -= owed_cycles;
  cpu->open_bus = stored;
}
#endif
// A test's own instruction budget below this runs every instruction
// stepped (the shipped form's gate stays closed).
static constexpr uint64_t kGateBudget = 100000;
// The shipped form's gate at a compiled step or prologue (nothing otherwise).
static void gate_update(const CpuState* c) {
#ifdef LOCKSTEP_SHIPPED_FORM
  const Console::Beam& b = g_con.beam;
  uint64_t due = 0;
  if (s_budget >= kGateBudget && !g_guard.handover_at && !s_force_at && !(b.on && (s_beam_rearm || b.nmi_latched || b.irq_flag))) {
    // Every instruction takes at least 14 clocks: the folded ones stay inside the budget.
    due = c->master + 14 * (s_budget - kGateBudget);
    if (b.on && b.next_vblank < due) due = b.next_vblank;
    if (b.on && b.irq_at && b.irq_at < due) due = b.irq_at;
  }
  g_step_gate_due = due;
#else
  (void)c;
#endif
}

uint8_t bus_read8(CpuState* cpu, uint8_t bank, uint16_t addr) {
  cpu->open_bus = raw_read(bank, addr, cpu->open_bus);
  return cpu->open_bus;
}
void bus_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  cpu->open_bus = value;
  raw_write(bank, addr, value);
}
void add_master_cycles(CpuState* cpu, uint64_t n) { cpu->master += n; }

uint8_t paced_read8(CpuState* cpu, uint8_t bank, uint16_t addr) {
  uint64_t t = cpu->master - cpu->insn_master;
  add_master_cycles(cpu, bus_access_speed((uint32_t)bank << 16 | addr));
  uint8_t v = bus_read8(cpu, bank, addr);
  note((uint32_t)bank << 16 | addr, 0, v, t);
  count_io((uint32_t)bank << 16 | addr);
  return v;
}
uint16_t paced_read16(CpuState* cpu, uint8_t bank, uint16_t addr) {
  return paced_read_pair(cpu, (uint32_t)bank << 16 | addr, (uint32_t)bank << 16 | (uint16_t)(addr + 1));
}
void paced_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  uint64_t t = cpu->master - cpu->insn_master;
  add_master_cycles(cpu, bus_access_speed((uint32_t)bank << 16 | addr));
  bus_write8(cpu, bank, addr, value);
  note((uint32_t)bank << 16 | addr, 1, value, t);
  count_io((uint32_t)bank << 16 | addr);
}
void paced_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  paced_write_pair(cpu, (uint32_t)bank << 16 | addr, (uint32_t)bank << 16 | (uint16_t)(addr + 1), value, false);
}
uint16_t paced_read_pair(CpuState* cpu, uint32_t lo, uint32_t hi) {
  uint64_t t = cpu->master - cpu->insn_master;
  add_master_cycles(cpu, (uint64_t)bus_access_speed(lo) + bus_access_speed(hi));
  count_io(lo);
  count_io(hi);
  uint8_t l = bus_read8(cpu, (uint8_t)(lo >> 16), (uint16_t)lo);
  note(lo, 0, l, t);
  uint8_t h = bus_read8(cpu, (uint8_t)(hi >> 16), (uint16_t)hi);
  note(hi, 0, h, t);
  return (uint16_t)(l | h << 8);
}
void paced_write_pair(CpuState* cpu, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  uint64_t t = cpu->master - cpu->insn_master;
  add_master_cycles(cpu, (uint64_t)bus_access_speed(lo) + bus_access_speed(hi));
  count_io(lo);
  count_io(hi);
  if (high_first) {
    bus_write8(cpu, (uint8_t)(hi >> 16), (uint16_t)hi, (uint8_t)(v >> 8));
    note(hi, 1, (uint8_t)(v >> 8), t);
    bus_write8(cpu, (uint8_t)(lo >> 16), (uint16_t)lo, (uint8_t)v);
    note(lo, 1, (uint8_t)v, t);
  } else {
    bus_write8(cpu, (uint8_t)(lo >> 16), (uint16_t)lo, (uint8_t)v);
    note(lo, 1, (uint8_t)v, t);
    bus_write8(cpu, (uint8_t)(hi >> 16), (uint16_t)hi, (uint8_t)(v >> 8));
    note(hi, 1, (uint8_t)(v >> 8), t);
  }
}

// ---------------------------------------------------------------------------
// Boundaries
// ---------------------------------------------------------------------------
static Boundary snap(const CpuState* c, uint32_t pc) {
  Boundary b;
  b.pc = pc;
  b.A = c->A; b.X = c->X; b.Y = c->Y; b.S = c->S; b.D = c->D;
  b.DB = c->DB; b.PB = c->PB;
  b.m = c->m; b.x = c->x; b.n = c->n; b.v = c->v; b.z = c->z; b.c = c->c; b.i = c->i; b.d = c->d;
  b.open_bus = c->open_bus;
  b.cycles = c->cycles;
  b.master = c->master;
  b.isr = s_isr_depth > 0;
  return b;
}
static constexpr uint32_t PENDING = 0xFFFFFFFFu;
// (The record's push out of line: the hook is part of every compiled step.)
static __attribute__((noinline)) void record_boundary(const CpuState* cpu) {
  g_con.boundaries.push_back(snap(cpu, PENDING));
}
void instruction_boundary_hook(CpuState* cpu) {
  if (s_budget) s_budget--;
  // A folded instruction that left for its per-instruction form recorded
  // this boundary already (nothing has run since: the same clock).
  if (g_con.record && !g_con.boundaries.empty() && g_con.boundaries.back().folded &&
      g_con.boundaries.back().master == cpu->master) {
    g_con.boundaries.back().folded = 0;
    g_con.boundaries.back().pc = 0xFFFFFFFFu;
#ifdef LOCKSTEP_SHIPPED_FORM
    // Its reads before the way out (an indirect operand's pointer) are made
    // again by the per-instruction form; a store there stays in the log.
    bool reads = true;
    for (size_t k = s_folded_mark; k < g_con.accesses.size(); ++k) reads = reads && !g_con.accesses[k].write;
    if (reads && s_folded_mark <= g_con.accesses.size()) g_con.accesses.resize(s_folded_mark);
    // It runs compiled only if its per-instruction form does, which counts
    // its step again.
    std::vector<uint32_t>& pcs = s_isr_depth ? g_con.handler_pcs : g_con.compiled_pcs;
    if (!pcs.empty()) pcs.pop_back();
    s_deadline_tests--;
    g_guard.steps--;
    s_budget++;
#endif
    return;
  }
  if (g_con.record) record_boundary(cpu);
}
void instruction_trace_hook(CpuState* cpu, uint16_t pc) {
  uint32_t pc24 = (uint32_t)cpu->PB << 16 | pc;
  if (g_con.record && !g_con.boundaries.empty() && g_con.boundaries.back().pc == PENDING)
    g_con.boundaries.back().pc = pc24;
  if (g_con.record) (s_isr_depth ? g_con.handler_pcs : g_con.compiled_pcs).push_back(pc24);
}

// ---------------------------------------------------------------------------
// The interpreter floor
// ---------------------------------------------------------------------------
static InterpCpu* s_ic;

static void floor_fetch_or_data(uint32_t address, uint8_t write, uint8_t value, uint32_t speed, bool pair_second,
                                uint64_t group_time) {
  if (!s_step.active) return;
  s_step.bytes++;
  uint32_t pb = s_step.pc & 0xFF0000;
  if (!write && s_step.fetched < s_step.len &&
      address == (pb | (uint16_t)((s_step.pc & 0xFFFF) + s_step.fetched))) {
    s_step.fetched++;
    s_step.fetch_time += speed;
    return;
  }
  uint64_t t = pair_second ? group_time : s_step.data_time;
  note(address, write, value, t);
  if (!pair_second) s_step.data_time += speed;
}

static uint8_t cb_read8(void*, uint32_t address) {
  uint32_t s = bus_access_speed(address);
  g_state.master += s;
  uint8_t v = bus_read8(&g_state, (uint8_t)(address >> 16), (uint16_t)address);
  floor_fetch_or_data(address & 0xFFFFFF, 0, v, s, false, 0);
  return v;
}
static void cb_write8(void*, uint32_t address, uint8_t value) {
  uint32_t s = bus_access_speed(address);
  g_state.master += s;
  bus_write8(&g_state, (uint8_t)(address >> 16), (uint16_t)address, value);
  floor_fetch_or_data(address & 0xFFFFFF, 1, value, s, false, 0);
}
static bool cb_read16(void*, uint32_t lo, uint32_t hi, uint16_t* out) {
  uint32_t s = bus_access_speed(lo) + bus_access_speed(hi);
  g_state.master += s;
  uint64_t t = s_step.data_time;
  uint8_t l = bus_read8(&g_state, (uint8_t)(lo >> 16), (uint16_t)lo);
  uint8_t h = bus_read8(&g_state, (uint8_t)(hi >> 16), (uint16_t)hi);
  if (s_step.active) {
    s_step.bytes += 2;
    note(lo & 0xFFFFFF, 0, l, t);
    note(hi & 0xFFFFFF, 0, h, t);
    s_step.data_time += s;
  }
  *out = (uint16_t)(l | h << 8);
  return true;
}
static bool cb_write16(void*, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  uint32_t s = bus_access_speed(lo) + bus_access_speed(hi);
  g_state.master += s;
  uint64_t t = s_step.data_time;
  if (high_first) {
    bus_write8(&g_state, (uint8_t)(hi >> 16), (uint16_t)hi, (uint8_t)(v >> 8));
    bus_write8(&g_state, (uint8_t)(lo >> 16), (uint16_t)lo, (uint8_t)v);
  } else {
    bus_write8(&g_state, (uint8_t)(lo >> 16), (uint16_t)lo, (uint8_t)v);
    bus_write8(&g_state, (uint8_t)(hi >> 16), (uint16_t)hi, (uint8_t)(v >> 8));
  }
  if (s_step.active) {
    s_step.bytes += 2;
    if (high_first) {
      note(hi & 0xFFFFFF, 1, (uint8_t)(v >> 8), t);
      note(lo & 0xFFFFFF, 1, (uint8_t)v, t);
    } else {
      note(lo & 0xFFFFFF, 1, (uint8_t)v, t);
      note(hi & 0xFFFFFF, 1, (uint8_t)(v >> 8), t);
    }
    s_step.data_time += s;
  }
  return true;
}

static void to_interp(InterpCpu* ic) {
  ic->A = g_state.A; ic->X = g_state.X; ic->Y = g_state.Y; ic->S = g_state.S; ic->D = g_state.D;
  ic->PB = g_state.PB; ic->DB = g_state.DB;
  ic->c = g_state.c; ic->z = g_state.z; ic->v = g_state.v; ic->n = g_state.n; ic->i = g_state.i;
  ic->d = g_state.d; ic->x = g_state.x; ic->m = g_state.m; ic->e = g_state.e;
  ic->irq_pending = ic->nmi_pending = ic->waiting = ic->stopped = 0;
}
static void from_interp(const InterpCpu* ic) {
  g_state.A = ic->A; g_state.X = ic->X; g_state.Y = ic->Y; g_state.S = ic->S; g_state.D = ic->D;
  g_state.PB = ic->PB; g_state.DB = ic->DB;
  g_state.c = ic->c; g_state.z = ic->z; g_state.v = ic->v; g_state.n = ic->n; g_state.i = ic->i;
  g_state.d = ic->d; g_state.x = ic->x; g_state.m = ic->m; g_state.e = ic->e;
  g_state.P = interp_pack_flags(ic);
}

static const CompiledEntryRecord* find_exact(uint32_t target) {
  if (!s_module) return nullptr;
  for (uint32_t k = 0; k < s_module->entry_count; ++k)
    if (s_module->entries[k].address == (target & 0xFFFFFF)) return &s_module->entries[k];
  return nullptr;
}
// The record of target, or, as a second try, of its $80 mirror bank where
// both banks show the same ROM bytes (the code runs there with PB = the bank
// it was reached in).
static const CompiledEntryRecord* find_record(uint32_t target) {
  const CompiledEntryRecord* rec = find_exact(target);
  const uint32_t bank = target >> 16 & 0xFF, off = target & 0xFFFF;
  if (!rec && !(bank & 0x40) && off >= 0x8000 && rom_offset(bank, off) >= 0) rec = find_exact(target ^ 0x800000);
  return rec;
}
static CompiledEntryFn find_entry(uint32_t target, int mode) {
  const CompiledEntryRecord* rec = find_record(target);
  return rec ? rec->entry[mode] : nullptr;
}

// Interprets from pc24 until a return instruction leaves S at or above exit_s
// (unsigned 16-bit). Bounces JSR/JSL targets that have a compiled entry.
// Returns 0, or a compiled callee's non-zero result passed up.
static int floor_loop(uint32_t pc24, uint16_t exit_s, uint64_t cap, bool* finished) {
  if (!s_ic) {
    s_ic = interp_create(nullptr, cb_read8, cb_write8);
    s_ic->read16 = cb_read16;
    s_ic->write16 = cb_write16;
    interp_set_brk_report(s_ic, false);
  }
  *finished = false;
  g_state.PB = (uint8_t)(pc24 >> 16);
  to_interp(s_ic);
  s_ic->PC = (uint16_t)pc24;
  for (uint64_t n = 0; n < cap; ++n) {
    if (s_budget == 0) return 0;
    s_budget--;
    uint32_t pc = (uint32_t)s_ic->PB << 16 | s_ic->PC;
    if (g_con.record) {
      from_interp(s_ic);
      // A compiled step that handed this instruction over (or yielded before
      // it) has already recorded its boundary: the floor takes it as it is.
      if (!g_con.boundaries.empty() && g_con.boundaries.back().pc == PENDING)
        g_con.boundaries.back().pc = pc;
      else
        g_con.boundaries.push_back(snap(&g_state, pc));
    }
    if (g_guard.hook) {
      from_interp(s_ic);
      g_guard.hook(pc, 0);
      to_interp(s_ic);
      s_ic->PC = (uint16_t)pc;
    }
    // An interrupt due at this boundary: the step is its entry.
    int interrupt = 0;
    if (g_con.beam.on) {
      from_interp(s_ic);
      interrupt = beam_poll(&g_state);
      if (interrupt && s_isr_depth < 8) s_isr_s[s_isr_depth++] = g_state.S;
      if (interrupt && g_con.record && !g_con.boundaries.empty()) g_con.boundaries.back().isr = 1;
      if (interrupt == 1) {
        s_ic->nmi_pending = 1;
        g_con.beam.nmi_latched = false;
        g_con.beam.nmis++;
      } else if (interrupt == 2) {
        s_ic->irq_pending = 1;
        g_con.beam.irqs++;
      }
    }
    uint8_t op = raw_read(pc >> 16, pc & 0xFFFF, 0);
    int len = 1;
    {
      // Instruction length for the fetch classification.
      static const uint8_t lens[256] = {
          2, 2, 2, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
          3, 2, 4, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
          1, 2, 2, 2, 3, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,
          1, 2, 3, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
          2, 2, 3, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
          9, 2, 9, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
          9, 2, 2, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
          9, 2, 2, 2, 2, 2, 2, 2, 1, 0, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4};
      // 0: immediate sized by M, 9: immediate sized by X.
      len = lens[op];
      if (len == 0) len = s_ic->m ? 2 : 3;
      if (len == 9) len = s_ic->x ? 2 : 3;
      if (interrupt) len = 0;
    }
    s_step.active = true;
    s_step.pc = pc;
    s_step.len = len;
    s_step.fetched = 0;
    s_step.fetch_time = 0;
    s_step.data_time = 0;
    s_step.bytes = 0;
    s_step.first = g_con.accesses.size();
    uint16_t pre_pc = s_ic->PC;
    uint8_t pre_pb = s_ic->PB;
    uint32_t cyc = interp_step(s_ic);
    s_step.active = false;
    g_con.interpreted_steps++;
    int internal = (int)cyc - s_step.bytes;
    if (internal < 0) internal = 0;
    g_state.master += 6u * (uint64_t)internal;
    g_state.cycles += cyc;
    uint64_t shift = s_step.fetch_time + 6u * (uint64_t)internal;
    for (size_t k = s_step.first; k < g_con.accesses.size(); ++k) g_con.accesses[k].time += shift;
    from_interp(s_ic);
    if (interrupt) continue;
    if (op == 0x40 && s_isr_depth && s_ic->S == s_isr_s[s_isr_depth - 1]) s_isr_depth--;
    if ((op == 0x60 || op == 0x6B || op == 0x40) && s_ic->S >= exit_s) {
      *finished = true;
      return 0;
    }
    if (s_bounce && (op == 0x20 || op == 0x22 || op == 0xFC) && !s_ic->e) {
      uint32_t target = (uint32_t)s_ic->PB << 16 | s_ic->PC;
      CompiledEntryFn fn = find_entry(target, (s_ic->m << 1) | s_ic->x);
      if (fn) {
        g_state.host_return_valid = op == 0x22 ? 3 : 2;
        // The floor's call site waits for the bounced callee, as a compiled one does.
        const CompiledEntryRecord* rec = find_record(target);
        uint32_t cont = (uint32_t)pre_pb << 16 |
                        (uint16_t)(pre_pc + (op == 0x22 ? 4 : 3) + (rec ? rec->return_offset : 0));
        call_continuation_push(cont, (uint16_t)(s_ic->S + (op == 0x22 ? 3 : 2)));
        int r = fn(&g_state);
        call_continuation_pop();
        if (r != 0) return r;
        to_interp(s_ic);
        s_ic->PB = pre_pb;
        s_ic->PC = (uint16_t)(pre_pc + (op == 0x22 ? 4 : 3));
      }
    }
  }
  return 0;
}

bool floor_run(uint32_t pc24, uint16_t exit_s, uint64_t step_cap) {
  bool done = false;
  bool old = s_bounce;
  s_bounce = false;
  floor_loop(pc24, exit_s, step_cap, &done);
  s_bounce = old;
  return done;
}

static int floor_call(uint32_t pc24, uint16_t exit_s) {
  bool done = false;
  int r = floor_loop(pc24, exit_s, 4000000, &done);
  if (r != 0) return r;
  return done ? 0 : YIELD_UNWIND;  // a run that did not end is reported as a yield
}

int bridge_bail(CpuState* cpu, uint32_t pc, uint32_t, uint16_t entry_s, uint8_t hrv) {
  (s_isr_depth ? g_con.handler_handovers : g_con.handovers).push_back(pc & 0xFFFFFF);
  // A routine entered by dispatch returns at least one byte above its entry
  // S (RTS two, RTL three): a return of a subroutine it calls after the
  // hand-over leaves S at the entry S and does not end it.
  int size = hrv == 3 ? 3 : hrv == 2 ? 2 : 1;
  (void)cpu;
  return floor_call(pc, (uint16_t)(entry_s + size));
}
int bridge_call(CpuState* cpu, uint32_t target) { return floor_call(target, (uint16_t)(cpu->S + 1)); }
int bridge_call_delta(CpuState* cpu, uint32_t target, uint32_t, int delta, uint32_t*) {
  return floor_call(target, (uint16_t)(cpu->S + delta));
}
int bridge_call_keep_s(CpuState* cpu, uint32_t target, uint32_t, uint16_t s_after) {
  int r = floor_call(target, (uint16_t)(cpu->S + 1));
  if (r == 0) cpu->S = s_after;
  return r;
}
int bridge_call_checked(CpuState* cpu, uint32_t target, uint32_t) { return floor_call(target, (uint16_t)(cpu->S + 1)); }

bool has_compiled_entry(CpuState* cpu, uint32_t target) {
  return find_entry(target, (cpu->m << 1) | cpu->x) != nullptr;
}
int dispatch_compiled_entry(CpuState* cpu, uint32_t target, uint16_t return_s, uint32_t site) {
  uint32_t t = target & 0xFFFFFF;
  const CompiledEntryRecord* rec = find_record(t);
  if (rec) {
    CompiledEntryFn fn = rec->entry[(cpu->m << 1) | cpu->x];
    cpu->host_return_valid = 0;
    cpu->PB = (uint8_t)(t >> 16);
    if (fn) return fn(cpu);
    return bridge_call_keep_s(cpu, t, site, return_s);
  }
  // No record: a return to the waiting call site finishes as a return; any
  // other target is guest code the floor runs.
  int waiting = call_continuation_check(t, return_s);
  cpu->PB = (uint8_t)(t >> 16);
  if (waiting == 0) {
    g_con.dispatch_jumps++;
    cpu->host_return_valid = 0;
    return bridge_call_keep_s(cpu, t, site, return_s);
  }
  if (waiting < 0)
    g_con.dispatch_unrecorded++;
  else
    g_con.dispatch_returns++;
  cpu->S = return_s;
  return 0;
}

// ---------------------------------------------------------------------------
// The template's frame, entry and exits
// ---------------------------------------------------------------------------
static uint32_t pb_pc(const CpuState* cpu, uint16_t pc) { return (uint32_t)cpu->PB << 16 | pc; }
static uint32_t site_of(const CeFrame* f, uint16_t pc) { return (uint32_t)f->rules->bank << 16 | pc; }
static bool stack_guard_fails(const CpuState* cpu, const CeFrame* f) {
  return (uint16_t)(cpu->S - f->rules->stack_guard_lo) <= (uint16_t)(f->rules->stack_guard_hi - f->rules->stack_guard_lo);
}
int ce_handover(CpuState* cpu, CeFrame* f, uint16_t pc) {
  recomp_stack_pop();
  return bridge_bail(cpu, pb_pc(cpu, pc), site_of(f, pc), f->entry_s, f->hrv);
}
int ce_prologue(CpuState* cpu, CeFrame* f, const char* name, uint32_t home24, const CeUnitRules* rules) {
  f->name = name;
  f->rules = rules;
  f->home = home24 & 0xFFFFFF;
  uint16_t home = (uint16_t)home24;
  g_current_function = name;
  recomp_stack_push(name);
  recomp_entry_trace(name);
  if (deadline_due(cpu)) {
    recomp_stack_pop_unwind();
    return yield_now(cpu, pb_pc(cpu, home));
  }
  f->entry_s = cpu->S;
  f->hrv = cpu->host_return_valid;
  if (pending_return_take(&f->entry_s, &f->hrv)) cpu->host_return_valid = f->hrv;
  if ((rules->handover_on_emulation && cpu->e) || stack_guard_fails(cpu, f)) return ce_handover(cpu, f, home);
  f->expected = 0xFFFFFFFFu;
  if (rules->peek_return && (f->hrv == 2 || f->hrv == 3)) {
    uint8_t ob = cpu->open_bus;
    uint32_t lo = bus_read8(cpu, 0, (uint16_t)(f->entry_s + 1));
    uint32_t hi = bus_read8(cpu, 0, (uint16_t)(f->entry_s + 2));
    uint32_t bk = f->hrv == 3 ? bus_read8(cpu, 0, (uint16_t)(f->entry_s + 3)) : cpu->PB;
    cpu->open_bus = ob;
    f->expected = bk << 16 | (uint16_t)((hi << 8 | lo) + 1);
  }
  recomp_stack_set_top_entry_s(f->entry_s);
  gate_update(cpu);
  return CE_GO;
}
// An interrupt due at a boundary of compiled code: the floor takes it there
// (the entry, the handler and its RTI, as it would between two of its own
// instructions) and the entry goes on with the instruction at pc. A yield
// inside the handler is the entry's yield too. (Out of line: the floor it
// runs would otherwise weigh on every compiled step's boundary.)
static __attribute__((noinline, cold)) int interrupt_in_floor(CpuState* cpu, uint32_t pc24) {
  s_budget++;  // the floor's first step counts this boundary again
  bool done = false;
  return floor_loop(pc24, cpu->S, 1000000, &done);
}
// The interrupts due at a boundary whose first look found one (after the
// handler's RTI the same boundary may find the next one due): 0, or the
// handler's result with the entry's frame left.
static __attribute__((noinline)) int interrupts_at_boundary(CpuState* cpu, uint16_t pc) {
  do {
    int r = interrupt_in_floor(cpu, pb_pc(cpu, pc));
    if (r != 0) {
      recomp_stack_pop_unwind();
      return r;
    }
    instruction_boundary_hook(cpu);
  } while (g_con.beam.on && beam_poll(cpu));
  return 0;
}
static __attribute__((noinline)) int yield_at_boundary(CpuState* cpu, uint16_t pc) {
  recomp_stack_pop_unwind();
  return yield_now(cpu, pb_pc(cpu, pc));
}
static __attribute__((noinline)) int step_begin_full(CpuState* cpu, CeFrame* f, uint16_t pc) {
  if (f->rules->watchdog) WatchdogCheck();
  instruction_boundary_hook(cpu);
  if (g_con.beam.on && beam_poll(cpu)) {
    int r = interrupts_at_boundary(cpu, pc);
    if (r != 0) return r;
  }
  if (deadline_due(cpu)) return yield_at_boundary(cpu, pc);
  cpu->insn_master = cpu->master;
  gate_update(cpu);
  return CE_GO;
}
int ce_step_begin(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t) {
  // Nothing recorded, no beam, a budget that lasts past this step: the
  // boundary is its counts (the watchdog does nothing here), as in full.
  if (__builtin_expect(g_con.record || g_con.beam.on || s_budget < 2, 0)) return step_begin_full(cpu, f, pc);
  s_budget--;
  if (deadline_due(cpu)) return yield_at_boundary(cpu, pc);
  cpu->insn_master = cpu->master;
  gate_update(cpu);
  return CE_GO;
}
int ce_tail(CpuState* cpu, CeFrame* f, CompiledEntryFn target) {
  cpu->host_return_valid = f->hrv;
  pending_return_set(f->entry_s, f->hrv);
  int r = target(cpu);
  recomp_stack_pop();
  return r;
}
int ce_tail_mode(CpuState* cpu, CeFrame* f, uint16_t pc, uint32_t target24, const CompiledEntryFn* entries) {
  CompiledEntryFn fn = entries ? entries[(cpu->m << 1) | cpu->x] : nullptr;
  cpu->PB = (uint8_t)(target24 >> 16);
  if (fn) return ce_tail(cpu, f, fn);
  recomp_stack_pop();
  (void)pc;
  return bridge_bail(cpu, target24 & 0xFFFFFF, target24 & 0xFFFFFF, f->entry_s, f->hrv);
}
// RTS (k = 2) and RTL (k = 3): the return's own time, the pulls, and the
// choice of where the return goes. Pops the entry's frame on every path.
int ce_return(CpuState* cpu, CeFrame* f, uint16_t pc, int k) {
  uint32_t site = site_of(f, pc);
  cpu->open_bus = k == 2 ? 0x60 : 0x6B;
  instruction_trace_hook(cpu, pc);
  cpu->cycles += 6;
  add_master_cycles(cpu, bus_access_speed(pb_pc(cpu, pc)) + (k == 2 ? 18 : 12));
  uint16_t entry_s = f->entry_s;
  uint8_t hrv = f->hrv;
  uint32_t expected = f->expected;
  uint16_t s0 = cpu->S;
  uint8_t lo = rc_pull(cpu);
  uint8_t hi = rc_pull(cpu);
  uint32_t bank = k == 3 ? rc_pull(cpu) : cpu->PB;
  uint32_t target = bank << 16 | (uint16_t)((hi << 8 | lo) + 1);
  uint16_t s_now = cpu->S;
  int16_t diff = (int16_t)(uint16_t)(s0 - entry_s);
  if (hrv == k && s0 == entry_s) {
    if (target == expected) {
      recomp_stack_pop();
      return 0;
    }
    if (!has_compiled_entry(cpu, target)) {
      recomp_stack_pop();
      return bridge_call_checked(cpu, target, site);
    }
  }
  if (s0 == entry_s) {
    recomp_stack_pop();
    return dispatch_compiled_entry(cpu, target, (uint16_t)(entry_s + k), site);
  }
  int n = trap_ancestor_skip(s0);
  if (n >= 0) {
    recomp_stack_pop();
    return n;
  }
  if (hrv == k && target == expected && diff > 0) {
    recomp_stack_pop();
    return 0;
  }
  if (return_leaves_owner(s0, s_now)) {
    recomp_stack_pop_unwind();
    return yield_now(cpu, target);
  }
  if (diff > 0) {
    recomp_stack_pop();
    if (unwind_to_owner_due()) return bridge_call_checked(cpu, target, site);
    return dispatch_compiled_entry(cpu, target, (uint16_t)(entry_s + k), site);
  }
  recomp_stack_pop();
  if (unwind_to_owner_due() || (int16_t)(uint16_t)(s_now - entry_s) > 0) return bridge_call_checked(cpu, target, site);
  if (has_compiled_entry(cpu, target)) return dispatch_compiled_entry(cpu, target, (uint16_t)(entry_s + k), site);
  return bridge_call_keep_s(cpu, target, site, (uint16_t)(entry_s + k));
}

static ProgramModule* s_modules[8];
static int s_module_count;
bool program_module_register(ProgramModule* m) {
  if (s_module_count >= 8) return false;
  s_modules[s_module_count++] = m;
  if (!s_module) s_module = m;
  return true;
}
bool program_module_set_image_text(const ProgramModule* m, const char*, const char*) { return m != nullptr; }
bool select_module(const char* id) {
  for (int k = 0; k < s_module_count; ++k)
    if (strcmp(s_modules[k]->id, id) == 0) {
      s_module = s_modules[k];
      return true;
    }
  return false;
}

void console_reset(const std::vector<uint8_t>& rom) {
  g_con.rom = rom;
  memset(g_con.wram, 0, sizeof g_con.wram);
  memset(g_con.sram, 0, sizeof g_con.sram);
  g_con.apu = ApuModel();
  g_con.wrmpya = 0xFF;
  g_con.rdmpy = 0;
  g_con.m7a = g_con.m7b = 0;
  g_con.m7_latch = 0;
  g_con.wrdiv = 0xFFFF;
  g_con.rddiv = 0;
  g_con.beam = Console::Beam{};
  s_beam_rearm = false;
  s_isr_depth = 0;
  g_con.handler_handovers.clear();
  g_con.handler_pcs.clear();
  g_con.accesses.clear();
  g_con.boundaries.clear();
  g_con.handovers.clear();
  g_con.compiled_pcs.clear();
  g_con.compiled_io = 0;
  g_con.interpreted_steps = 0;
  g_con.dispatch_returns = g_con.dispatch_jumps = g_con.dispatch_unrecorded = 0;
  s_cont_depth = s_cont_overflow = 0;
  g_con.record = true;
  memset(&g_state, 0, sizeof g_state);
  g_state.S = 0x1FEF;
  g_state.m = 1;
  g_state.x = 0;
  g_state.i = 1;
  g_state.P = 0x24;
  g_state.ram = g_con.wram;
  s_depth = 0;
  s_pending_valid = false;
  s_budget = 1000000;
  set_forced_yield(0);
  set_forced_handover(0);
  g_guard.hook = nullptr;
  g_current_function = "(none)";
  g_con.folded_steps = 0;
#ifdef LOCKSTEP_SHIPPED_FORM
  g_step_gate_due = 0;
#endif
}

int call_stack_depth() { return s_depth; }
const ProgramModule* current_module() { return s_module; }

static bool run_any(uint32_t target, bool compiled, uint64_t step_cap, bool jsl, bool dispatched = false) {
  // JSL target from $00:FEFC pushes $00, $FE, $FF; JSR from PB:$FEFD pushes
  // $FE, $FF. Either way the return lands at $FF00.
  uint16_t s_before = g_state.S;
  CpuState* c = &g_state;
  c->insn_master = c->master;
  if (jsl) {
    paced_write8(c, 0, c->S, 0x00);
    c->S--;
  }
  paced_write8(c, 0, c->S, 0xFE);
  c->S--;
  paced_write8(c, 0, c->S, 0xFF);
  c->S--;
  g_con.accesses.clear();
  c->PB = (uint8_t)(target >> 16);
  CompiledEntryFn fn = compiled ? find_entry(target, (c->m << 1) | c->x) : nullptr;
  if (!fn) {
    if (compiled) {
      bool done = false;
      floor_loop(target, s_before, step_cap, &done);
      return done;
    }
    return floor_run(target, s_before, step_cap);
  }
  if (s_budget == 0) return false;
  c->host_return_valid = dispatched ? 0 : jsl ? 3 : 2;
  uint8_t caller_pb = jsl ? 0x00 : c->PB;
  int r = fn(c);
  if (r == 0 && !s_yielded) c->PB = caller_pb;  // the JSL site restores its bank
  uint32_t resume = 0;
  if (yield_recorded(&resume)) {
    s_yielded = false;
    bool done = false;
    floor_loop(resume, s_before, step_cap, &done);
    return done;
  }
  return r == 0 && c->S == s_before;
}
bool run_call(uint32_t target, bool compiled, uint64_t step_cap) { return run_any(target, compiled, step_cap, true); }
bool run_call_dispatch(uint32_t target, bool compiled, uint64_t step_cap) {
  return run_any(target, compiled, step_cap, true, true);
}
bool run_call_jsr(uint32_t target, bool compiled, uint64_t step_cap) {
  return run_any(target, compiled, step_cap, false);
}
bool run_call_jsr_dispatch(uint32_t target, bool compiled, uint64_t step_cap) {
  return run_any(target, compiled, step_cap, false, true);
}

}  // namespace lockstep
