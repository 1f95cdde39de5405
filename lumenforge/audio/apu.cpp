// The APU record: the SPC700's address space (I/O page, IPL ROM, ARAM), the
// three timers, the port latches, the cycle loop that interleaves SPC700
// instructions with S-DSP samples and queued CPU port writes, reset and the
// state chunk.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/apu_internal.h"
#include "lumenforge/base/decimal_text.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/state_stream.h"

namespace {

// ---- Options ----
struct ApuOptions {
  bool read = false;
  bool access_cycles = true;
  int read_bias = 0;
  int write_bias = 0;
  bool timer_phase_set = false;
  int timer_phase = 0;
  bool trace = false;
  bool exec_log = false;
  uint64_t exec_first = 0, exec_last = 0;
  bool port_log = false;
  bool dsp_log = false;
  bool any_log = false;  // one of the four above
};

struct TraceEntry {
  uint16_t pc;
  uint8_t opcode;
};
struct TraceRing {
  TraceEntry* entries = nullptr;  // kTraceSize, allocated on first use
  uint32_t count = 0;
};
struct ApuDiagnostics {
  ApuOptions options;
  TraceRing trace;
};
// Options read once at start-up and one instruction trace per process (one log).
constinit ApuDiagnostics s_apu_diag;

// Read once, out of line, so that the check in opts() stays small enough to
// be inlined at every APU access.
[[gnu::noinline, gnu::cold]] void read_options() {
  s_apu_diag.options.access_cycles = env_default_on("LUMENFORGE_SPC_ACCESS_CYCLES");
  s_apu_diag.options.read_bias = int(env_integer("LUMENFORGE_SPC_READ_BIAS", 0));
  s_apu_diag.options.write_bias = int(env_integer("LUMENFORGE_SPC_WRITE_BIAS", 0));
  long long phase = 0;
  const char* ph = env_raw("LUMENFORGE_SPC_TIMER_PHASE");
  if (ph && parse_decimal(ph, &phase)) {  // a whole decimal number, else the default phase
    s_apu_diag.options.timer_phase_set = true;
    s_apu_diag.options.timer_phase = int(phase);
  }
  s_apu_diag.options.trace = env_raw("LUMENFORGE_SPC_TRACE") != nullptr;
  // Two decimal cycle numbers joined by a dash, nothing else; any other text
  // leaves the log off.
  const char* ex = env_raw("LUMENFORGE_SPC_EXEC_LOG");
  const char* dash = ex ? std::strchr(ex, '-') : nullptr;
  if (dash && dash != ex && std::isdigit(static_cast<unsigned char>(ex[0])) &&
      std::isdigit(static_cast<unsigned char>(dash[1]))) {
    long long a = 0, b = 0;
    if (parse_decimal(std::string(ex, dash).c_str(), &a) && parse_decimal(dash + 1, &b)) {
      s_apu_diag.options.exec_log = true;
      s_apu_diag.options.exec_first = (unsigned long long)a;
      s_apu_diag.options.exec_last = (unsigned long long)b;
    }
  }
  s_apu_diag.options.port_log = env_default_off("LUMENFORGE_PORT_LOG");
  s_apu_diag.options.dsp_log = env_default_off("LUMENFORGE_DSP_LOG");
  s_apu_diag.options.any_log = s_apu_diag.options.trace || s_apu_diag.options.exec_log ||
                               s_apu_diag.options.port_log || s_apu_diag.options.dsp_log;
  s_apu_diag.options.read = true;
}

inline const ApuOptions& opts() {
  if (!s_apu_diag.options.read) [[unlikely]] read_options();
  return s_apu_diag.options;
}

bool any_instruction_log() {
  const ApuOptions& o = opts();
  return o.trace || o.exec_log;
}

// No log of any kind: instructions, port accesses, S-DSP accesses.
inline bool no_log() {
  const ApuOptions& o = opts();
  return !o.any_log;
}

// ---- Instruction trace ring (LUMENFORGE_SPC_TRACE) ----
constexpr uint32_t kTraceSize = 65536;

void trace_instruction(Apu* apu) {
  Spc700* s = apu->spc;
  if (!s_apu_diag.trace.entries) {
    s_apu_diag.trace.entries = static_cast<TraceEntry*>(std::calloc(kTraceSize, sizeof(TraceEntry)));
    if (!s_apu_diag.trace.entries) return;
  }
  uint16_t pc = s->pc;
  uint8_t op = apu->aram[pc];
  if (pc >= 0xFFC0 && apu->ipl_enabled) op = kSpcIplRom[pc - 0xFFC0];
  s_apu_diag.trace.entries[s_apu_diag.trace.count % kTraceSize] = {pc, op};
  s_apu_diag.trace.count++;
}

void trace_halt(Apu* apu) {
  if (!s_apu_diag.trace.entries) return;
  Spc700* s = apu->spc;
  const char* kind = s->opcode == 0xEF ? "SLEEP" : s->opcode == 0xFF ? "STOP" : "other";
  std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", s->insn_pc, s->opcode, kind,
               s_apu_diag.trace.count);
  uint32_t kept = s_apu_diag.trace.count < kTraceSize ? s_apu_diag.trace.count : kTraceSize;
  uint32_t first = s_apu_diag.trace.count - kept;
  for (uint32_t k = 0; k < kept; k++) {
    const TraceEntry& e = s_apu_diag.trace.entries[(first + k) % kTraceSize];
    std::fprintf(stderr, "[spc] %04x: %02x\n", e.pc, e.opcode);
  }
  s_apu_diag.trace.count = 0;
}

// ---- Timers ----
// The timers have no side effects of their own, so they are kept lazily: their
// state is exact as of timer_time and is brought forward whenever the SPC700
// touches a timer register (to the access's cycle inside the instruction), and
// before the state is saved or inspected. timer_time ahead of cycle_counter is
// the stored "lag": cycles already counted inside the current instruction.
inline void timer_advance(ApuTimer* t, int i, uint64_t n) {
  if (n == 0) return;
  uint32_t s = t->stage;
  if (n <= s) {
    t->stage = uint8_t(s - n);
    return;
  }
  // A step fires at cycle s (0-based), then every period (128 or 16) cycles.
  uint32_t shift = i < 2 ? 7 : 4;
  uint64_t mask = (uint64_t(1) << shift) - 1;
  uint64_t after = n - s - 1;
  uint64_t fires = 1 + (after >> shift);
  t->stage = uint8_t(mask - (after & mask));
  if (!t->enabled) return;
  // fires counter steps; the output steps each time the counter reaches the target (0 = 256).
  uint32_t period = t->target ? t->target : 256;
  uint32_t to_hit = ((uint32_t(t->target) - t->counter - 1) & 255) + 1;
  if (fires < to_hit) {
    t->counter = uint8_t(t->counter + fires);
    return;
  }
  fires -= to_hit;
  uint64_t outs = 1 + fires / period;
  t->counter = uint8_t(fires % period);
  t->output = uint8_t((t->output + outs) & 15);
}

inline void timers_sync(Apu* apu, uint64_t t) {
  if (t <= apu->timer_time) return;
  uint64_t n = t - apu->timer_time;
  apu->timer_time = t;
  for (int i = 0; i < 3; i++) {
    ApuTimer* tm = &apu->timers[i];
    if (n <= tm->stage)  // no step falls in between
      tm->stage = uint8_t(tm->stage - n);
    else
      timer_advance(tm, i, n);
  }
}

// Brings the timers up to the current access index of the instruction.
inline void timers_to_access(Apu* apu, uint8_t index) {
  timers_sync(apu, apu->cycle_counter + (opts().access_cycles ? index : 0));
}

void port_log(Apu* apu, char kind, int port, uint8_t value, uint8_t index) {
  Spc700* s = apu->spc;
  std::fprintf(stderr, "[pl] S%c %02X %llu %04X %02X %u %u\n", kind, value,
               (unsigned long long)(apu->cycle_counter + index), s->insn_pc, s->opcode, index, unsigned(port));
}

void set_input_port(Apu* apu, int port, uint8_t value) {
  apu->in_ports[port & 3] = value;
  audio_stats_latch_set(port & 3, value);
}

// Port-boundary stop: during a catch-up close to its target, an instruction
// whose port access would fall after the target is not started.
bool boundary_stop(Apu* apu) {
  if (!apu->catching_up) return false;
  if (!(apu->catch_up_target < apu->cycle_counter + 16)) return false;
  // An instruction that touches no port never stops the run: the form check
  // answers as the probe does at a fraction of its cost (and on the flat bus
  // the probe finds no port at all).
  if (apu->flat_bus || !spc700_next_touches_port(apu)) return false;
  int b = spc700_probe_port_access(apu->spc);
  if (b < 0) return false;
  const ApuOptions& o = opts();
  int bias = o.read_bias > o.write_bias ? o.read_bias : o.write_bias;
  return apu->catch_up_target < uint64_t(int64_t(apu->cycle_counter) + bias + b);
}

// Starts the next instruction (cycles_left == 0). False when a boundary stop applies.
inline bool start_instruction(Apu* apu) {
  if (apu->catching_up && boundary_stop(apu)) {
    apu->stopped = 1;
    return false;
  }
  if (__builtin_expect(any_instruction_log(), 0)) {
    const ApuOptions& o = opts();
    Spc700* s = apu->spc;
    if (o.exec_log && !s->halted && apu->cycle_counter >= o.exec_first && apu->cycle_counter <= o.exec_last) {
      uint16_t pc = s->pc;
      std::fprintf(stderr, "[sx] %04X %llu %02X %02X %02X a=%02X y=%02X\n", pc,
                   (unsigned long long)apu->cycle_counter, apu->aram[pc], apu->aram[uint16_t(pc + 1)],
                   apu->aram[uint16_t(pc + 2)], s->a, s->y);
    }
    if (o.trace && !s->halted) trace_instruction(apu);
    bool was_halted = s->halted;
    int c = spc700_step(s);
    if (o.trace && !was_halted && s->halted) trace_halt(apu);
    apu->cycles_left = uint8_t(c);
    return true;
  }
  apu->cycles_left = uint8_t(spc700_step(apu->spc));
  return true;
}

inline void dsp_sample(Apu* apu) {
  if (__builtin_expect(opts().dsp_log, 0)) {
    uint8_t before = apu->dsp->registers[0x7C];
    dsp_sample_step(apu->dsp);
    uint8_t set = uint8_t(apu->dsp->registers[0x7C] & ~before);
    if (set) std::fprintf(stderr, "[pl] SX %02X %llu 7C\n", set, (unsigned long long)apu->cycle_counter);
    return;
  }
  dsp_sample_step(apu->dsp);
}

inline void apply_due(Apu* apu) {
  PortEventQueue* q = &apu->port_queue;
  while (q->read_index != q->write_index) {
    const PortEvent& e = q->entries[q->read_index % APU_PORT_QUEUE_SIZE];
    if (e.timestamp > apu->cycle_counter) break;
    set_input_port(apu, e.port, e.value);
    q->read_index++;
  }
}

void spc_reset(Apu* apu) {
  Spc700* s = apu->spc;
  std::memset(s, 0, sizeof *s);
  s->apu = apu;
  s->probe_read_index = -1;
  uint16_t lo = apu_spc_read(apu, 0xFFFE);
  uint16_t hi = apu_spc_read(apu, 0xFFFF);
  s->pc = uint16_t(lo | hi << 8);
}

}  // namespace

bool apu_spc_access_cycles() { return opts().access_cycles; }
int apu_spc_read_bias() { return opts().read_bias; }
int apu_spc_write_bias() { return opts().write_bias; }
bool apu_port_log_enabled() { return opts().port_log; }
bool apu_dsp_log_enabled() { return opts().dsp_log; }

void apu_timers_sync(Apu* apu) { timers_sync(apu, apu->cycle_counter); }

uint64_t apu_timer_output_due(const Apu* apu, int i) {
  const ApuTimer* t = &apu->timers[i];
  if (t->output) return 0;
  if (!t->enabled) return UINT64_MAX;
  // Steps fall stage + 1 cycles after timer_time, then every period; the
  // output moves at the step that brings the counter to the target.
  const uint32_t shift = i < 2 ? 7 : 4;
  const uint32_t to_hit = ((uint32_t(t->target) - t->counter - 1) & 255) + 1;
  return apu->timer_time + t->stage + 1 + (uint64_t(to_hit - 1) << shift);
}

// ---- Bus ----
uint8_t apu_bus_read_slow(Apu* apu, uint16_t a, uint8_t index) {
  if (__builtin_expect(apu->flat_bus, 0)) return apu->aram[a];
  if (a >= 0xFD && a <= 0xFF) {  // timer outputs: the common polling read
    timers_to_access(apu, index);
    ApuTimer* t = &apu->timers[a - 0xFD];
    uint8_t v = t->output;
    t->output = 0;
    return v;
  }
  if (a >= 0xFFC0) return apu_ipl_window_read(apu, a);
  switch (a) {
    case 0xF2:
      return apu->dsp_address;
    case 0xF3: {
      uint8_t v = dsp_read(apu->dsp, apu->dsp_address & 0x7F);
      if (opts().dsp_log && !apu->spc->probe)
        std::fprintf(stderr, "[pl] SD %02X %llu %02X\n", v, (unsigned long long)(apu->cycle_counter + index),
                     apu->dsp_address);
      return v;
    }
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      int port = a - 0xF4;
      apu->spc->port_index = index;
      const ApuOptions& o = opts();
      if (o.access_cycles && index != 0) {
        uint64_t limit = apu->cycle_counter + index + int64_t(o.read_bias);
        PortEventQueue* q = &apu->port_queue;
        while (q->read_index != q->write_index) {
          const PortEvent& e = q->entries[q->read_index % APU_PORT_QUEUE_SIZE];
          if (e.timestamp > limit) break;
          set_input_port(apu, e.port, e.value);
          q->read_index++;
        }
      }
      uint8_t v = apu->in_ports[port];
      if (o.port_log) port_log(apu, 'R', port, v, index);
      audio_stats_spc_port_read(port, v);
      return v;
    }
    case 0xF8: case 0xF9:
      return apu->aux_ram[a - 0xF8];
    case 0xFD: case 0xFE: case 0xFF: {
      timers_to_access(apu, index);
      ApuTimer* t = &apu->timers[a - 0xFD];
      uint8_t v = t->output;
      t->output = 0;
      return v;
    }
    default:  // $F0, $F1, $FA-$FC are write-only
      return 0;
  }
}

void apu_bus_write_slow(Apu* apu, uint16_t a, uint8_t v, uint8_t index) {
  apu->aram[a] = v;  // the RAM under the I/O page always takes the value
  if (apu->flat_bus) return;
  switch (a) {
    case 0xF1:
      timers_to_access(apu, index);
      for (int i = 0; i < 3; i++) {
        ApuTimer* t = &apu->timers[i];
        bool bit = (v >> i) & 1;
        if (!t->enabled && bit) {
          t->counter = 0;
          t->output = 0;
        }
        t->enabled = bit;
      }
      if (v & 0x10) apu->in_ports[0] = apu->in_ports[1] = 0;
      if (v & 0x20) apu->in_ports[2] = apu->in_ports[3] = 0;
      apu->ipl_enabled = (v >> 7) & 1;
      break;
    case 0xF2:
      apu->dsp_address = v;
      break;
    case 0xF3:
      if (opts().dsp_log)
        std::fprintf(stderr, "[pl] SE %02X %llu %02X\n", v, (unsigned long long)(apu->cycle_counter + index),
                     apu->dsp_address);
      if (apu->dsp_address < 0x80) dsp_write(apu->dsp, apu->dsp_address, v);
      break;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: {
      int port = a - 0xF4;
      apu->spc->port_index = index;
      if (opts().port_log) port_log(apu, 'W', port, v, index);
      audio_stats_spc_port_write(port, v);
      apu->out_ports[port] = v;
      break;
    }
    case 0xF8: case 0xF9:
      apu->aux_ram[a - 0xF8] = v;
      break;
    case 0xFA: case 0xFB: case 0xFC:
      timers_to_access(apu, index);
      apu->timers[a - 0xFA].target = v;
      break;
    default:  // $F0 (test) and $FD-$FF: RAM only
      break;
  }
}

uint8_t apu_bus_probe_read(Apu* apu, uint16_t a, uint8_t index) {
  if (apu->flat_bus) return apu->aram[a];
  if (a >= 0xF4 && a <= 0xF7) {
    Spc700* s = apu->spc;
    if (int(index) > s->probe_read_index) s->probe_read_index = int8_t(index);
    return apu->in_ports[a - 0xF4];
  }
  if (a >= 0xFD && a <= 0xFF) return 0;
  if (a == 0xF2) return apu->dsp_address;
  if (a == 0xF3) return dsp_read(apu->dsp, apu->dsp_address & 0x7F);
  if (a >= 0xFFC0) return apu_ipl_window_read(apu, a);
  if (a == 0xF8 || a == 0xF9) return apu->aux_ram[a - 0xF8];
  if ((a & 0xFFF0) == 0x00F0) return 0;
  return apu->aram[a];
}

void apu_bus_probe_write(Apu* apu, uint16_t a, uint8_t index) {
  (void)index;
  Spc700* s = apu->spc;
  uint8_t pos = s->probe_write_count++;
  if (!apu->flat_bus && a >= 0xF4 && a <= 0xF7 && s->probe_write_pos_count < 4)
    s->probe_write_pos[s->probe_write_pos_count++] = pos;
}

uint8_t apu_spc_read(Apu* apu, uint16_t address) {
  if ((address & 0xFFF0) != 0x00F0 && address < 0xFFC0) return apu->aram[address];
  return apu_bus_read_slow(apu, address, apu->spc ? apu->spc->bus_count : 0);
}

void apu_spc_write(Apu* apu, uint16_t address, uint8_t value) {
  if ((address & 0xFFF0) != 0x00F0) {
    apu->aram[address] = value;
    return;
  }
  apu_bus_write_slow(apu, address, value, apu->spc ? apu->spc->bus_count : 0);
}

// ---- Lifetime ----
Apu* apu_new() {
  Apu* apu = static_cast<Apu*>(std::calloc(1, sizeof(Apu)));
  apu->spc = static_cast<Spc700*>(std::calloc(1, sizeof(Spc700)));
  apu->spc->apu = apu;
  apu->spc->probe_read_index = -1;
  apu->dsp = dsp_new(apu->aram);
  apu_clear_port_queue(apu);
  return apu;
}

void apu_free(Apu* apu) {
  if (!apu) return;
  dsp_free(apu->dsp);
  std::free(apu->spc);
  std::free(apu);
}

void apu_reset(Apu* apu) {
  const ApuOptions& o = opts();
  apu->ipl_enabled = 1;
  spc_reset(apu);
  dsp_reset(apu->dsp);
  std::memset(apu->aram, 0, sizeof apu->aram);
  apu->dsp_address = 0;
  apu->sample_phase = 0;
  std::memset(apu->in_ports, 0, 4);
  std::memset(apu->aux_ram, 0, 2);
  std::memset(apu->out_ports, 0, 4);
  int phase = o.timer_phase_set ? o.timer_phase : (o.access_cycles ? 1 : 0);
  for (int i = 0; i < 3; i++) {
    ApuTimer* t = &apu->timers[i];
    t->stage = phase != 0 ? uint8_t((i < 2 ? 128 : 16) - phase) : 0;
    t->counter = t->target = t->output = t->enabled = 0;
  }
  apu->cycles_left = o.access_cycles ? 3 : 7;
  apu->cycle_counter = 0;
  apu->catching_up = 0;
  apu->stopped = 0;
  apu->catch_up_target = 0;
  std::memset(apu->lag, 0, sizeof apu->lag);
  apu->timer_time = 0;
  apu_clear_port_queue(apu);
}

void apu_transfer_state(Apu* apu, StateStream* st) {
  uint8_t zero[8] = {0};
  if (!state_stream_loading(st)) {
    timers_sync(apu, apu->cycle_counter);
    uint64_t ahead = apu->timer_time - apu->cycle_counter;
    for (int i = 0; i < 3; i++) apu->lag[i] = uint8_t(ahead > 255 ? 255 : ahead);
  }
  state_transfer(st, apu->aram, sizeof apu->aram);
  state_transfer(st, &apu->ipl_enabled, 1);
  state_transfer(st, &apu->dsp_address, 1);
  state_transfer(st, zero, 2);
  state_transfer(st, &apu->sample_phase, 4);
  state_transfer(st, apu->in_ports, 4);
  state_transfer(st, apu->aux_ram, 2);
  state_transfer(st, apu->out_ports, 4);
  for (int i = 0; i < 3; i++) state_transfer(st, &apu->timers[i], 5);
  state_transfer(st, &apu->cycles_left, 1);
  std::memset(zero, 0, sizeof zero);
  state_transfer(st, zero, 6);
  state_transfer(st, apu->lag, 3);
  state_transfer(st, &apu->lag[3], 1);
  dsp_transfer_state(apu->dsp, st);
  Spc700* s = apu->spc;
  state_transfer(st, &s->a, 1);
  state_transfer(st, &s->x, 1);
  state_transfer(st, &s->y, 1);
  state_transfer(st, &s->sp, 1);
  state_transfer(st, &s->pc, 2);
  uint8_t* flags[9] = {&s->c, &s->z, &s->v, &s->n, &s->i, &s->h, &s->p, &s->b, &s->halted};
  for (uint8_t* f : flags) state_transfer(st, f, 1);
  state_transfer(st, &s->cycles, 1);
  state_transfer(st, &s->bus_count, 1);
  std::memset(zero, 0, sizeof zero);
  state_transfer(st, zero, 1);
  state_transfer(st, &s->insn_pc, 2);
  state_transfer(st, &s->opcode, 1);
  state_transfer(st, &s->port_index, 1);
  if (state_stream_loading(st)) {
    s->apu = apu;
    s->probe = 0;
    s->probe_read_index = -1;
    for (int i = 0; i < 3; i++) apu->timers[i].enabled = apu->timers[i].enabled ? 1 : 0;
    // The three lags move together; the timers are exact that many cycles ahead.
    apu->timer_time = apu->cycle_counter + apu->lag[0];
  }
}

// ---- Running ----
void apu_apply_due_port_events(Apu* apu) { apply_due(apu); }

namespace {
// A DSP in per-clock mode is clocked once a cycle, at the step of the sample
// that the cycle's phase names, unless lag[3] says the clock was already run
// inside the instruction. A switch still pending waits for a sample's start.
__attribute__((noinline)) void dsp_clock_cycle(Apu* apu) {
  if (apu->lag[3]) {
    apu->lag[3]--;
    return;
  }
  const uint32_t step = apu->sample_phase & 31;
  if ((apu->dsp->per_clock_mode & 0x80) && step != 0) return;
  dsp_clock(apu->dsp, step);
}

// apu_run with a DSP in per-clock mode: cycle by cycle, up to a boundary
// stop (a tick that does not advance).
__attribute__((noinline)) void run_per_clock(Apu* apu, uint64_t n) {
  for (; n > 0; n--) {
    const uint64_t at = apu->cycle_counter;
    apu_tick(apu);
    if (apu->cycle_counter == at) return;
  }
}
}  // namespace

void apu_tick(Apu* apu) {
  apply_due(apu);
  if (apu->cycles_left == 0 && !start_instruction(apu)) return;
  apu->cycles_left--;
  if (__builtin_expect(apu->dsp->per_clock_mode != 0, 0))
    dsp_clock_cycle(apu);
  else if ((apu->sample_phase & 31) == 0)
    dsp_sample(apu);
  apu->sample_phase++;
  apu->cycle_counter++;
}

namespace {

// A port wait (spc700_find_port_wait) can be passed over up to the end of a
// run of n cycles when nothing can change the port on the way: no CPU write
// is queued, and no log looks at the reads or the samples. The instruction
// in flight (or the next one) must be the wait's read or branch (or lead to
// the wait), its code must stay as it is (the boot ROM, or no echo writes
// that could land on it) and its read must be one the statistics only count.
// The pass makes the S-DSP samples on the way and leaves the SPC700 in the
// instruction a run would be in at the end, with the registers, flags and
// per-instruction fields that running every pass leaves.
bool passable_port_wait(Apu* apu, uint64_t n, SpcPortWait* w) {
  const ApuOptions& o = opts();
  if (apu->port_queue.read_index != apu->port_queue.write_index || o.port_log || o.dsp_log) return false;
  if (!spc700_find_port_wait_remembered(apu, w)) return false;
  if (n <= w->until_pass) return false;
  const bool in_rom = w->head >= 0xFFC0 && apu->ipl_enabled;
  if (!in_rom && apu->dsp->echo_write) return false;
  return audio_stats_spc_port_read_quiet(w->port, apu->in_ports[w->port]);
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Where the last pass left the SPC700 in the wait (parked).
inline void park_in_port_wait(Apu* apu, uint32_t at) {
  SpcPortWaitMemo& m = apu->wait_memo;
  m.parked = 1;
  m.parked_at = at;
  m.parked_cycles_left = apu->cycles_left;
  const uint8_t* from = reinterpret_cast<const uint8_t*>(apu->spc);
  uint8_t* to = m.parked_record.bytes;
  store64(to, load64(from));
  store64(to + 8, load64(from + 8));
  store64(to + 16, load64(from + 16));
  store64(to + 24, load64(from + 24));
  store64(to + 32, load64(from + 32));
}

inline bool same_record(const Spc700* s, const SpcRecordCopy& r) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(s);
  const uint8_t* b = r.bytes;
  return ((load64(a) ^ load64(b)) | (load64(a + 8) ^ load64(b + 8)) | (load64(a + 16) ^ load64(b + 16)) |
          (load64(a + 24) ^ load64(b + 24)) | (load64(a + 32) ^ load64(b + 32))) == 0;
}

// A run that starts where the last pass over the remembered wait left the
// SPC700 (SpcPortWaitMemo::parked), with the record, the cycles owed, the
// port's value, the boot ROM's mapping and the loop's bytes as they were
// then, and the rest passable_port_wait asks (the caller checks the queue
// and the logs): the wait is the one passed then, without a search, its
// next pass starts when the one in flight ends, and every register and flag
// is what its reads leave, so only the instruction in flight moves. Makes
// the run as pass_port_wait does (the sample due now included) and answers
// true; else changes nothing.
inline bool pass_parked_wait(Apu* apu, uint64_t n) {
  SpcPortWaitMemo& m = apu->wait_memo;
  const SpcPortWait& w = m.wait;
  Spc700* s = apu->spc;
  if (apu->cycles_left != m.parked_cycles_left || !g_spc_port_wait_memo_on || apu->flat_bus) return false;
  if (!same_record(s, m.parked_record)) return false;
  const uint32_t until = w.period - m.parked_at;
  if (n <= until || apu->ipl_enabled != m.ipl_enabled || apu->in_ports[w.port] != m.port_value) return false;
  const bool in_rom = w.head >= 0xFFC0 && apu->ipl_enabled;
  if ((!in_rom && apu->dsp->echo_write) || !spc700_wait_loop_same(apu, m)) return false;
  const uint64_t into = n - until;
  const uint64_t reads = (into - 1) / w.period + 1;
  const uint32_t at = uint32_t((into - 1) % w.period + 1);
  if (!audio_stats_spc_port_reads_quiet(w.port, m.port_value, reads)) return false;
  // The samples at cycles start + first, + 32, ... below start + n.
  const uint32_t phase = apu->sample_phase;
  const uint32_t first = (32 - (phase & 31)) & 31;
  if (first < n) dsp_sample_steps(apu->dsp, (n - first + 31) / 32);
  apu->cycle_counter += n;
  apu->sample_phase = phase + uint32_t(n);
  apu->cycles_left = spc700_place_in_port_wait(s, w, at);
  park_in_port_wait(apu, at);
  return true;
}

void pass_port_wait(Apu* apu, uint64_t n, const SpcPortWait& w) {
  const uint8_t v = apu->in_ports[w.port];
  const uint64_t into = n - w.until_pass;  // cycles from the first pass on
  const uint64_t reads = (into - 1) / w.period + 1;
  const uint32_t at = uint32_t((into - 1) % w.period + 1);  // cycles of the last pass run
  const uint64_t start = apu->cycle_counter;
  const uint32_t phase = apu->sample_phase;
  // The samples at cycles start + first, + 32, ... below start + n (no log
  // reads their cycle).
  const uint64_t first = 32 - (phase & 31);
  if (first < n) dsp_sample_steps(apu->dsp, (n - first + 31) / 32);
  apu->cycle_counter = start + n;
  apu->sample_phase = phase + uint32_t(n);
  apu->cycles_left = spc700_land_in_port_wait(apu, w, into);
  audio_stats_spc_port_reads(w.port, v, reads);
  if (g_spc_port_wait_memo_on && apu->wait_memo.valid) park_in_port_wait(apu, at);
}

// Whether the S-DSP's echo writes miss the three code bytes at pc for as
// long as its registers stay: the ring's writes land in the echo_length
// slots from echo_base, or further while the current round (position +
// countdown) runs past a shortened length.
inline bool echo_misses_code(const Dsp* d, uint16_t pc) {
  if (!d->echo_write) return true;
  const uint32_t round = uint32_t(d->echo_position) + d->echo_countdown;
  const uint32_t bytes = 4 * (round > d->echo_length ? round : uint32_t(d->echo_length));
  const uint32_t off = uint16_t(pc - d->echo_base);
  return off >= bytes && off + 2 <= 0xFFFF;
}

// At an instruction start in a spinning loop (spc700_spin_cycles): its
// iterations within left cycles passed over, the samples on the way made in
// one run. The loop reads nothing the S-DSP changes but its code, and
// writes nothing, so the order of the two does not matter. Answers the
// cycles passed (0: none; nothing changed).
inline uint64_t pass_spin_samples(Apu* apu, uint64_t left) {
  const uint64_t n = spc700_spin_cycles(apu, left);
  if (n == 0) return 0;
  const uint32_t phase = apu->sample_phase;
  const uint64_t first = (32 - (phase & 31)) & 31;  // the first sample on the way
  if (first < n) {
    if (!echo_misses_code(apu->dsp, apu->spc->pc)) return 0;
    dsp_sample_steps(apu->dsp, (n - first + 31) / 32);
  }
  apu->cycle_counter += n;
  apu->sample_phase = phase + uint32_t(n);
  return n;
}

// apu_run past its short ways: between the points where something other
// than the SPC700 happens (a queued write falls due, a sample is produced, the
// run ends) instructions are run back to back.
__attribute__((noinline)) void run_steps(Apu* apu, uint64_t n) {
  PortEventQueue* q = &apu->port_queue;
  while (n > 0) {
    if (q->read_index != q->write_index) apply_due(apu);
    // (Runs of up to two of the shortest passes are left to the steps: a
    // search that fails costs more than they do.)
    const bool may_pass = n > 14 && !apu->catching_up && !any_instruction_log() && q->read_index == q->write_index;
    SpcPortWait w;
    if (apu->cycles_left == 0) {
      // In front of a port wait's read or branch, which neither reads nor
      // changes what the S-DSP does: the sample due now, then the pass.
      if (may_pass && passable_port_wait(apu, n, &w)) {
        if ((apu->sample_phase & 31) == 0) dsp_sample_step(apu->dsp);
        pass_port_wait(apu, n, w);
        return;
      }
      // (A spinning loop touches no port: no boundary stop falls on it.)
      if (q->read_index == q->write_index && no_log()) {
        const uint64_t passed = pass_spin_samples(apu, n);
        if (passed) {
          n -= passed;
          continue;
        }
      }
      if (!start_instruction(apu)) return;
    }
    if ((apu->sample_phase & 31) == 0) dsp_sample_step(apu->dsp);
    if (may_pass && n > apu->cycles_left && passable_port_wait(apu, n, &w)) {
      pass_port_wait(apu, n, w);
      return;
    }
    uint64_t span = 32 - (apu->sample_phase & 31);
    if (n < span) span = n;
    if (q->read_index != q->write_index) {
      uint64_t ts = q->entries[q->read_index % APU_PORT_QUEUE_SIZE].timestamp;
      if (ts > apu->cycle_counter && ts - apu->cycle_counter < span) span = ts - apu->cycle_counter;
    }
    // A catch-up stops only at an instruction that starts less than 16
    // cycles before its target: none of the span's can.
    if ((!apu->catching_up || apu->catch_up_target >= apu->cycle_counter + span + 15) && !any_instruction_log()) {
      spc700_run_span(apu, span);
      n -= span;
      continue;
    }
    uint64_t left = span;
    for (;;) {
      left -= spc700_spend_cycles_left(apu, left);
      if (left == 0) break;
      if (apu->spc->halted) {  // one idle cycle per tick: nothing else to do until the span ends
        spc700_idle(apu->spc);
        apu->cycle_counter += left;
        apu->sample_phase += uint32_t(left);
        left = 0;
        break;
      }
      if (!start_instruction(apu)) return;
    }
    n -= span;
  }
}

// A run from where the last pass over a port wait left the SPC700: the
// sample due now, then the pass, or else the steps. (Out of line, as
// run_steps is: apu_run itself saves no register.)
__attribute__((noinline)) void run_parked(Apu* apu, uint64_t n) {
  if (!pass_parked_wait(apu, n)) run_steps(apu, n);
}

}  // namespace

// The same as n calls of apu_tick.
void apu_run(Apu* apu, uint64_t n) {
  if (__builtin_expect(apu->dsp->per_clock_mode != 0, 0)) {
    run_per_clock(apu, n);
    return;
  }
  const PortEventQueue* q = &apu->port_queue;
  // A run inside the instruction in flight, with no sample and no queued
  // write on the way (the polling CPU's catch-ups): only the clocks move.
  const uint32_t phase = apu->sample_phase & 31;
  if (n <= apu->cycles_left && phase != 0 && phase + n <= 32 && q->read_index == q->write_index) {
    apu->cycles_left = uint8_t(apu->cycles_left - n);
    apu->cycle_counter += n;
    apu->sample_phase += uint32_t(n);
    return;
  }
  if (apu->wait_memo.parked && q->read_index == q->write_index && !apu->catching_up && no_log())
    run_parked(apu, n);
  else
    run_steps(apu, n);
}

void apu_run_cycles(Apu* apu, uint64_t n) { apu_run(apu, n); }

uint64_t apu_run_to_port_access(Apu* apu, uint64_t n) {
  PortEventQueue* q = &apu->port_queue;
  if (q->read_index != q->write_index || apu->catching_up || !no_log() || apu->flat_bus || apu->spc->halted ||
      apu->dsp->per_clock_mode)
    return 0;
  // As apu_run's steps: at each cycle the instruction due starts, then the
  // sample due is made; the stop comes before both.
  uint64_t run = 0;
  while (run < n) {
    if (apu->cycles_left == 0) {
      if (spc700_port_run_stop(apu)) return run;
      const uint64_t passed = pass_spin_samples(apu, n - run);
      if (passed) {
        run += passed;
        continue;
      }
      apu->cycles_left = uint8_t(spc700_step_or_land(apu));
    }
    if ((apu->sample_phase & 31) == 0) dsp_sample_step(apu->dsp);
    uint64_t span = 32 - (apu->sample_phase & 31);
    if (n - run < span) span = n - run;
    const uint64_t done = spc700_run_span_to_port_access(apu, span);
    run += done;
    if (done < span) return run;
  }
  return run;
}

// ---- Ports ----
void apu_set_input_port(Apu* apu, int port, uint8_t value) { set_input_port(apu, port, value); }

void apu_clear_port_queue(Apu* apu) {
  apu->port_queue.read_index = apu->port_queue.write_index = 0;
  apu->cpu_base = apu->apu_base = 0;
  apu->last_cpu_time = 0;
  apu->latest_event_time = 0;
  apu->bases_valid = 0;
  apu->catching_up = 0;
  apu->stopped = 0;
}

// ---- IPL handshake ----
bool apu_ipl_wait_ready(Apu* apu, int port, uint8_t value, uint32_t budget) {
  for (uint32_t k = 0;; k++) {
    apu->in_ports[port & 3] = value;
    if (apu->out_ports[0] == 0xAA && apu->out_ports[1] == 0xBB) return true;
    if (k >= budget) return false;
    apu_tick(apu);
  }
}

bool apu_ipl_start(Apu* apu, uint16_t address, uint32_t budget) {
  apu->in_ports[2] = uint8_t(address);
  apu->in_ports[3] = uint8_t(address >> 8);
  apu->in_ports[1] = 0;
  apu->in_ports[0] = 0xCC;
  for (uint32_t k = 0;; k++) {
    if (apu->out_ports[0] == 0xCC) break;
    if (k >= budget) return false;
    apu_tick(apu);
  }
  std::memset(apu->in_ports, 0, 4);
  return true;
}
