// I/O bridges for compiled code and the CPU side of the APU ports.
#include "lumenforge/machine/io_bridge.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/audio/msu1.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/joypad.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/machine/mod_runtime_hooks.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/apu_clock.h"

namespace {

constexpr IoBridgeRecord& g_io = g_machine.io;

uint64_t wall_ms() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// An off-by-default switch: on when set to a value that does not begin with "0".
bool env_on(const char* name, int* cache) {
  if (*cache < 0) *cache = env_default_off(name) ? 1 : 0;
  return *cache == 1;
}

// LUMENFORGE_SYNC_WATCH: a master-clock value near which port syncs are reported.
bool sync_watch(uint64_t* at) {
  static int state = -1;
  static uint64_t value = 0;
  if (state < 0) {
    // A master-clock time: a whole decimal number, never negative.
    const long long v = env_integer("LUMENFORGE_SYNC_WATCH", -1);
    value = v >= 0 ? uint64_t(v) : 0;
    state = v >= 0 ? 1 : 0;
  }
  *at = value;
  return state == 1;
}

bool ppu_read_log() {
  static int c = -1;
  return env_on("LUMENFORGE_PPU_READ_LOG", &c);
}

// The CPU side of the port log: the APU reads LUMENFORGE_PORT_LOG for both sides.
bool port_log() {
  static int c = -1;
  if (c < 0) c = apu_port_log_enabled() ? 1 : 0;
  return c == 1;
}

inline Cart* cart() { return g_snes ? g_snes->cart : nullptr; }
inline bool is_sa1() { return cart() && cart()->type == CART_SA1 && cart()->sa1; }
inline bool is_superfx() { return cart() && cart()->type == CART_SUPERFX; }
inline bool is_sdd1() { return cart() && cart()->type == CART_SDD1; }

void catch_up_now() {
  if (g_snes) snes_catch_up(g_snes, g_cpu.master);
}

}  // namespace

uint16_t apu_port_sync_address() { return g_io.sync_address; }

uint8_t io_read(uint16_t offset, uint8_t open_bus) {
  Snes* s = g_snes;
  if (!s) return open_bus;
  // The CPU's own registers first, the most read (no board answers there).
  if (offset == 0x4016 || offset == 0x4017 || (offset >= 0x4200 && offset <= 0x421F)) {
    catch_up_now();
    return machine_cpu_reg_read(offset, open_bus);
  }
  // Every chip sync in this file runs to the cartridge's clock source, which
  // the machine's start-up points at the instruction's master count
  // (CpuState.insn_master): the CPU's master clock at this instruction's start.
  if (is_sa1() && ((offset >= 0x2200 && offset <= 0x23FF) || (offset >= 0x3000 && offset <= 0x37FF))) {
    cart_sync_coprocessors(s->cart, cart_clock_now(s->cart));
    return s->cart->ops.sa1.read(s->cart->sa1, 0, offset, open_bus);
  }
  if (offset >= 0x2000 && offset <= 0x2007) {
    if (msu1_active() && !machine_speculative_run()) return msu1_read(offset);
    return open_bus;
  }
  if (offset >= 0x2100 && offset <= 0x213F) {
    catch_up_now();
    uint8_t v = s->ppu ? ppu_read(s->ppu, uint8_t(offset)) : open_bus;
    if (offset == 0x2137) v = open_bus;  // the read only latches the counters
    if (ppu_read_log())
      fprintf(stderr, "[ppur] %04X %02X %llu\n", offset, v, (unsigned long long)machine_cpu_master());
    return v;
  }
  if (offset >= 0x3000 && offset <= 0x32FF && is_superfx()) {
    // Compiled code runs many instructions between the chip's catch-ups, which
    // interpreted code gets after every instruction: caught up here, a register
    // read sees the chip as interpreted code (and the console) would, never
    // a stale GO or status bit.
    cart_sync_coprocessors(s->cart, cart_clock_now(s->cart));
    return cart_read(s->cart, 0, offset);
  }
  if (offset >= 0x2140 && offset <= 0x217F) return snes_read(s, offset);
  if (offset == 0x2180) return bbus_read(s, offset);
  if (offset >= 0x4300 && offset <= 0x437F) return dma_read(s->dma, offset);
  if (offset >= 0x4800 && offset <= 0x4807 && is_sdd1()) return cart_read(s->cart, 0, offset);
  return open_bus;
}

uint8_t io_read_open_bus(uint16_t offset) { return io_read(offset, machine_cpu_open_bus()); }

uint16_t io_read16(uint16_t offset) {
  Snes* s = g_snes;
  if (offset >= 0x2140 && offset <= 0x217F && s && s->apu) {
    uint16_t next = uint16_t(offset + 1);
    machine_lock();
    apu_port_sync_at(offset);
    uint8_t lo = apu_output_port(s->apu, offset & 3);
    if (apu_master_clock_mode()) apu_port_sync_at(next);
    uint8_t hi = apu_output_port(s->apu, next & 3);
    machine_unlock();
    lo = apu_port_read_hooks(offset, lo);
    hi = apu_port_read_hooks(next, hi);
    apu_port_log(offset, 'R', lo);
    apu_port_log(next, 'R', hi);
    // Each byte is a port read of its own, in the statistics as on the byte path.
    machine_lock();
    audio_stats_cpu_port_read(offset & 3, lo);
    audio_stats_cpu_port_read(next & 3, hi);
    machine_unlock();
    machine_cpu_set_open_bus(hi);
    return uint16_t(lo | hi << 8);
  }
  uint8_t lo = io_read(offset, machine_cpu_open_bus());
  machine_cpu_set_open_bus(lo);
  uint8_t hi = io_read(uint16_t(offset + 1), lo);
  machine_cpu_set_open_bus(hi);
  return uint16_t(lo | hi << 8);
}

void io_write(uint16_t offset, uint8_t value) {
  Snes* s = g_snes;
  if (!s) return;
  catch_up_now();
  // Below the APU ports: the PPU's registers, the most written, and the MSU-1
  // (no board answers there).
  if (offset < 0x2140) {
    if (offset >= 0x2100) {
      if (s->ppu) ppu_write_machine(s->ppu, uint8_t(offset), value, s->v);
    } else if (offset >= 0x2000 && offset <= 0x2007) {
      if (!machine_speculative_run() && msu1_active()) msu1_write(offset, value);
    }
    return;
  }
  if (is_sa1() && ((offset >= 0x2200 && offset <= 0x23FF) || (offset >= 0x3000 && offset <= 0x37FF))) {
    cart_sync_coprocessors(s->cart, cart_clock_now(s->cart));
    cart_write(s->cart, 0, offset, value);
    return;
  }
  if (offset >= 0x3000 && offset <= 0x32FF && is_superfx()) {
    cart_sync_coprocessors(s->cart, cart_clock_now(s->cart));
    cart_write(s->cart, 0, offset, value);
    return;
  }
  if (offset >= 0x2140 && offset <= 0x217F) {
    if (machine_speculative_run()) return;
    // (Before the mods' filter, as the interpreter's bus runs them before the
    // write: the filter may look at the APU.)
    machine_run_deferred_apu();
    if (mod_runtime_filter_apu_write(offset, value)) return;
    apu_port_write(offset, value);
  } else if (offset >= 0x2180 && offset <= 0x2183) {
    bbus_write(s, offset, value);
  } else if (offset == 0x4016) {
    // The joypad strobe reaches the pads from compiled code as from the interpreter.
    machine_cpu_reg_write(offset, value);
  } else if (offset >= 0x4200 && offset <= 0x421F) {
    if (offset == 0x420C) dma_set_last_hdmaen(value);
    if (offset == 0x420D) snes_set_memsel(value & 1);
    machine_cpu_reg_write(offset, value);
  } else if (offset >= 0x4300 && offset <= 0x437F) {
    dma_write(s->dma, offset, value);
    if (is_sdd1() && s->cart->sdd1) s->cart->ops.sdd1.note_dma_register(s->cart->sdd1, offset, value);
  } else if (offset >= 0x4800 && offset <= 0x4807 && is_sdd1()) {
    cart_sync_coprocessors(s->cart, cart_clock_now(s->cart));
    cart_write(s->cart, 0, offset, value);
  }
}

void io_write_ppu(uint16_t offset, uint8_t value) {
  Snes* s = g_snes;
  if (!s) return;
  catch_up_now();
  if (s->ppu) ppu_write_machine(s->ppu, uint8_t(offset), value, s->v);
}

namespace {
// LUMENFORGE_VRAM_WORD_SHORTCUT, read once (-1: not yet): the same for every machine.
int g_vram_word_shortcut = -1;
}

bool io_vram_word_shortcut() {
  if (g_vram_word_shortcut < 0) {
    const char* v = env_raw("LUMENFORGE_VRAM_WORD_SHORTCUT");
    g_vram_word_shortcut = v && std::strcmp(v, "1") == 0 ? 1 : 0;
  }
  return g_vram_word_shortcut == 1;
}

void io_bridge_options_forget() { g_vram_word_shortcut = -1; }

void io_write16(uint16_t offset, uint16_t value) {
  if (offset == 0x2118 && g_snes && g_snes->ppu && io_vram_word_shortcut()) {
    snes_catch_up(g_snes, machine_cpu_master());
    ppu_vram_word_write(g_snes->ppu, value);
    return;
  }
  if (offset >= 0x2140 && offset <= 0x217F) {
    io_write(uint16_t(offset + 1), uint8_t(value >> 8));
    io_write(offset, uint8_t(value));
    return;
  }
  if (offset >= 0x2100 && offset <= 0x213E) {
    // Two PPU registers, as io_write makes each.
    io_write_ppu(offset, uint8_t(value));
    io_write_ppu(uint16_t(offset + 1), uint8_t(value >> 8));
    return;
  }
  io_write(offset, uint8_t(value));
  io_write(uint16_t(offset + 1), uint8_t(value >> 8));
}

uint8_t* guest_host_pointer(uint32_t address24) {
  uint8_t* ram = g_snes && g_snes->ram ? g_snes->ram : g_ram;
  uint8_t bank = uint8_t(address24 >> 16);
  uint16_t offset = uint16_t(address24);
  if (bank == 0x7E) return ram + offset;
  if (bank == 0x7F) return ram + 0x10000 + offset;
  if (!(bank & 0x40) && offset < 0x2000) return ram + offset;
  return guest_rom_pointer(address24 & 0xFFFFFF);
}

uint8_t* guest_indexed_pointer(uint32_t base24, uint16_t index) {
  uint8_t* ram = g_snes && g_snes->ram ? g_snes->ram : g_ram;
  uint32_t c = (base24 + index) & 0xFFFFFF;
  if (base24 + index < 0x7E0000 && (c & 0xE000)) return guest_rom_pointer(c);
  return ram + (c & 0x1FFFF);
}

namespace {
__attribute__((noinline)) void port_log_line(uint16_t address, char kind, uint8_t value) {
  Apu* apu = g_snes ? g_snes->apu : nullptr;
  fprintf(stderr, "[pl] C%c %02X %llu %llu %u\n", kind, value, (unsigned long long)machine_cpu_master(),
          (unsigned long long)(apu ? apu->cycle_counter : 0), unsigned(address & 3));
}
}  // namespace

void apu_port_log(uint16_t address, char kind, uint8_t value) {
  if (__builtin_expect(!port_log(), 1) || address < 0x2140 || address > 0x2143) return;
  port_log_line(address, kind, value);
}

void apu_settle() {
  if (machine_interpreter_running()) return;
  Snes* s = g_snes;
  if (!s) return;
  uint64_t n = g_io_counters.apu_port_accesses - g_io_counters.apu_port_at_settle;
  g_io_counters.apu_port_at_settle = g_io_counters.apu_port_accesses;
  double factor = apu_touch_cycles_factor();
  s->apu_owed_cycles += 2.0 * std::floor(double(n) * factor) / 7.0;
  g_io_counters.master_at_settle = machine_cpu_master();
  uint64_t now = wall_ms();
  if (!machine_runahead_active()) {
    uint32_t idx = (s->apu && s->apu->dsp) ? dsp_ring_write_index(s->apu->dsp) : 0;
    // Each settle is a stall check: the statistics count it and keep its
    // result (the consumer alive, or the credit given for it).
    if (!g_io.settle_marks_valid || idx != g_io.last_ring_index) {
      g_io.settle_marks_valid = true;
      g_io.last_ring_index = idx;
      g_io.ring_changed_ms = now;
      audio_stats_stall_credit(true, 0);
    } else if (now - g_io.ring_changed_ms > 249) {
      uint64_t since = now - g_io.last_settle_ms;
      uint64_t credit = (since < 32 ? since : 32) * 1024;
      s->apu_owed_cycles += double(credit);
      audio_stats_stall_credit(false, credit);
    } else {
      audio_stats_stall_credit(true, 0);
    }
  }
  g_io.last_settle_ms = now;
  snes_apu_settle(s);
}

void apu_port_sync() {
  Snes* s = g_snes;
  if (!s || !s->apu) return;
  machine_run_deferred_apu();
  if (!apu_master_clock_mode()) {
    if (!frame_in_progress()) {
      apu_settle();
      snes_apu_settle(s);
    } else {
      // With nothing to run or apply (a second access at the same time, say)
      // the catch-up produces nothing the producer tag would mark.
      uint64_t position;
      if (apu_frame_port_sync_settled(&position)) return;
      int tag = audio_stats_producer();
      audio_stats_set_producer(1);
      bool ok = apu_catch_up(position);
      audio_stats_set_producer(tag);
      if (!ok) fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
    }
    return;
  }
  uint64_t watch;
  if (sync_watch(&watch)) {
    uint64_t m = machine_cpu_master();
    if ((m > watch ? m - watch : watch - m) <= 200)
      fprintf(stderr, "[sync] master=%llu portClock=%llu last=%llu out0=%02X pc=%04X\n", (unsigned long long)m,
              (unsigned long long)s->apu->cycle_counter, (unsigned long long)s->apu->last_cpu_time,
              s->apu->out_ports[0], s->apu->spc ? unsigned(s->apu->spc->pc) : 0u);
  }
  uint64_t target = apu_target_now();
  s->apu->catch_up_target = target;
  if (!apu_catch_up_to(s->apu, target, 4194304)) fprintf(stderr, "[apu] CPU-port master-clock sync timed out\n");
  s->apu->catch_up_target = apu_target_now();
}

void apu_port_sync_at(uint16_t address) {
  uint16_t saved = g_io.sync_address;
  g_io.sync_address = address;
  apu_port_sync();
  g_io.sync_address = saved;
}

void apu_port_write(uint16_t address, uint8_t value) {
  Snes* s = g_snes;
  if (!s || !s->apu || machine_speculative_run()) return;
  machine_run_deferred_apu();
  if (apu_port_write_hooks(address, value)) return;
  Apu* apu = s->apu;
  int port = address & 3;
  // A full queue is made room for by running the APU up to its first entry,
  // however far ahead that is: a write is never lost. Outside a catch-up
  // every tick moves the APU on, so the head's time is always reached.
  machine_lock();
  uint16_t saved = g_io.sync_address;
  g_io.sync_address = address;
  if (apu_master_clock_mode()) {
    // The write in progress counts in the master-clock conversion of its time.
    apu_set_port_accesses(1);
    uint64_t ticks = 0, rem = 0;
    apu_ticks_for_master(&ticks, &rem);
    int64_t t = int64_t(ticks) + apu_kr_ticks() + 3;
    uint64_t at = apu_sync_target(t > 0 ? uint64_t(t) : 0);
    apu_set_port_accesses(0);
    while (!apu_queue_port_write_at(apu, port, value, at)) apu_tick(apu);
  } else if (frame_in_progress()) {
    while (!apu_queue_port_write(apu, port, value, apu_frame_position())) apu_tick(apu);
  } else {
    apu_settle();
    apu_set_input_port(apu, port, value);
  }
  g_io.sync_address = saved;
  apu_port_log(address, 'W', value);
  machine_unlock();
}

int unreachable_report() {
  printf("Unreachable!\n");
  g_io.unreachable = true;
  return 0;
}

bool unreachable_reported() { return g_io.unreachable; }
