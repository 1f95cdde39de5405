// Machine snapshots: capture, restore, stream form and validation.
#include "lumenforge/state/machine_snapshot.h"

#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/runtime/dram_refresh.h"

static_assert(sizeof(ApuQueueSnapshot) <= MS_MASTER - MS_APU_QUEUE, "APU queue block fits its place");
static_assert(sizeof(PpuRegisterSnapshot) <= MS_APU_TIMING - MS_PPU, "PPU snapshot fits its place");
static_assert(BRIDGE_SNAPSHOT_BYTES <= MS_MEMSEL - MS_BRIDGE, "bridge block fits its place");
static_assert(MACHINE_SNAPSHOT_MASTER_CLOCK_SLACK == 16 * SNES_CLOCKS_PER_FRAME, "the clock slack is 16 frames");

namespace {

// A loaded machine snapshot held until the load applies it.
struct PendingSnapshot {
  MachineSnapshot snapshot = {};
  bool valid = false;
  bool old = false;  // the older, shorter layout
};
// One machine's pending snapshot.
constinit PendingSnapshot s_pending;

inline void put64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }
inline uint64_t get64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

bool has_cx4() { return g_snes && g_snes->cart && g_snes->cart->cx4; }
bool has_dsp1() { return g_snes && g_snes->cart && g_snes->cart->dsp1; }

// The APU clock of a record against the CPU's frame time. The frame timing puts
// the CPU of frame F between F and F + 1 frames' shares of APU cycles, and the
// queue's bases map that onto the APU clock (audio/apu_sync.cpp). A running
// machine leaves the APU at most a frame's share behind the mapped time (every
// frame end catches it up; a catch-up stops at most an instruction short),
// never far ahead of it (a port write re-bases an APU that ran past its time),
// its bases at a position it has reached, and its port writes queued at
// most a frame's share past its clock. A record outside that, by more than the
// slack, would have every catch-up run towards a time the frames never reach
// (or the APU wait for one).
bool clock_plausible(const uint8_t* b) {
  const uint8_t* q = b + MS_APU_QUEUE;
  const __int128 slack = MACHINE_SNAPSHOT_APU_CLOCK_SLACK;
  const __int128 clock = get64(q + offsetof(ApuQueueSnapshot, cycle_counter));
  if (__int128(get64(q + offsetof(ApuQueueSnapshot, latest_event_time))) > clock + slack) return false;
  const uint32_t rd = get_u32_le(q + offsetof(ApuQueueSnapshot, read_index));
  const uint32_t wr = get_u32_le(q + offsetof(ApuQueueSnapshot, write_index));
  if (wr - rd <= APU_PORT_QUEUE_SIZE) {
    for (uint32_t k = rd; k != wr; k++)
      if (__int128(get64(q + (k % APU_PORT_QUEUE_SIZE) * 16)) > clock + slack) return false;
  }
  if (!q[offsetof(ApuQueueSnapshot, bases_valid)]) return true;
  const __int128 frame_start = __int128(get_u32_le(b + MS_FRAME)) * APU_CYCLES_PER_FRAME;
  const __int128 frame_end = frame_start + APU_CYCLES_PER_FRAME;
  int64_t cpu_base, apu_base;
  memcpy(&cpu_base, q + offsetof(ApuQueueSnapshot, cpu_base), 8);
  memcpy(&apu_base, q + offsetof(ApuQueueSnapshot, apu_base), 8);
  if (cpu_base < 0 || cpu_base > frame_end) return false;
  const __int128 offset = __int128(apu_base) - cpu_base;
  const __int128 behind = frame_end + offset - clock;
  const __int128 ahead = clock - (frame_start + offset);
  return behind <= slack && ahead <= slack;
}

// With the frame share scaled (the desktop), frame positions count from the
// record's scaled frame base, not from the frame counter: its frame advance
// must be one a frame makes (the target at or past the base, by at most the
// slack), and the frame's end, mapped through the queue's bases, must not lie
// further ahead of the APU clock than the slack. A base behind it (a record of
// a machine that never scaled) only holds the APU until the next port write
// re-bases the queue.
bool scaled_timing_plausible(const uint8_t* b, bool old) {
  if (!apu_frame_scaling_enabled()) return true;
  ApuFrameTiming t = apu_frame_timing_get();  // an older record takes the live one
  if (!old) {
    const uint8_t* block = b + MS_APU_TIMING;
    t = {get64(block), get64(block + 8), get64(block + 16), get64(block + 24)};
  }
  const __int128 slack = MACHINE_SNAPSHOT_APU_CLOCK_SLACK;
  if (t.apu_target < t.apu_base || __int128(t.apu_target - t.apu_base) > slack) return false;
  const uint8_t* q = b + MS_APU_QUEUE;
  if (!q[offsetof(ApuQueueSnapshot, bases_valid)]) return true;
  int64_t cpu_base, apu_base;
  memcpy(&cpu_base, q + offsetof(ApuQueueSnapshot, cpu_base), 8);
  memcpy(&apu_base, q + offsetof(ApuQueueSnapshot, apu_base), 8);
  const __int128 start = b[MS_IN_FRAME] ? t.apu_base : t.apu_target;
  const __int128 clock = get64(q + offsetof(ApuQueueSnapshot, cycle_counter));
  return start + APU_CYCLES_PER_FRAME + (__int128(apu_base) - cpu_base) - clock <= slack;
}

// The machine's clock of a record against its CPU's. The beam follows the CPU
// at every catch-up (each instruction of the interpreter, each bus access and
// DMA byte of compiled code, each idle skip) and a frame end brings it up to
// the frame's target, which the CPU has reached: a running machine leaves the
// two apart by at most a catch-up stopped at an interrupt point or an
// overclocked slice's lead before its fold (three frames at 400%), and the
// states it saves have them equal. The CPU's instruction start never passes
// its clock (the fold lowers both). A machine clock further ahead would set a
// frame target the CPU runs towards for as long; further behind, the beam
// walks the whole gap at the next catch-up; an instruction start ahead is a
// time the coprocessors run to.
bool master_plausible(const uint8_t* b) {
  const __int128 slack = MACHINE_SNAPSHOT_MASTER_CLOCK_SLACK;
  const __int128 cpu = get64(b + MS_CPU + offsetof(CpuState, master));
  const __int128 insn = get64(b + MS_CPU + offsetof(CpuState, insn_master));
  const __int128 machine = get64(b + MS_MASTER);
  return machine <= cpu + slack && cpu <= machine + slack && insn <= cpu + slack;
}

// The frame-scaled APU timing: with scaling on (the desktop) the frame
// position of every port access and the frame end's target are counted from
// these, not from the frame counter.
void timing_capture(uint8_t* b) {
  const ApuFrameTiming t = apu_frame_timing_get();
  put64(b, t.frame_start_master);
  put64(b + 8, t.apu_base);
  put64(b + 16, t.apu_target);
  put64(b + 24, t.apu_advance);
}

void timing_restore(const uint8_t* b) {
  apu_frame_timing_set({get64(b), get64(b + 8), get64(b + 16), get64(b + 24)});
}

}  // namespace

void machine_snapshot_capture(MachineSnapshot* rec) {
  if (!rec) return;
  // (The APU as the catch-ups left it: the cycles they deferred run first.)
  bridge_apu_settle_flush();
  uint8_t* b = rec->bytes;
  memset(b, 0, sizeof rec->bytes);
  put_u32_le(b, MACHINE_SNAPSHOT_MAGIC);
  put_u32_le(b + 4, MACHINE_SNAPSHOT_VERSION);
  memcpy(b + MS_CPU, &g_cpu, CPU_STATE_PREFIX_BYTES);
  memset(b + MS_CPU + offsetof(CpuState, ram), 0, 8);
  Snes* s = g_snes;
  if (s && s->apu) {
    ApuQueueSnapshot q;
    apu_queue_capture(s->apu, &q);
    memcpy(b + MS_APU_QUEUE, &q, sizeof q);
  }
  put64(b + MS_MASTER, s ? s->master : 0);
  put64(b + MS_APU_PORT_ACCESSES, g_io_counters.apu_port_accesses);
  put64(b + MS_APU_PORT_AT_SETTLE, g_io_counters.apu_port_at_settle);
  put64(b + MS_MASTER_AT_SETTLE, g_io_counters.master_at_settle);
  uint64_t start = 0;
  bool in_frame = false;
  apu_frame_state_get(&start, &in_frame);
  put64(b + MS_FRAME_START, start);
  put64(b + MS_IO_ACCESSES, g_io_counters.io_accesses);
  put_u32_le(b + MS_FRAME, g_frame);
  b[MS_IN_FRAME] = in_frame ? 1 : 0;
  bridge_snapshot_capture(b + MS_BRIDGE);
  b[MS_MEMSEL] = snes_memsel() ? 1 : 0;
  b[MS_HDMAEN] = dma_last_hdmaen();
  b[MS_INTERP_RUNNING] = g_interp_active ? 1 : 0;
  uint64_t pending = 0, last = 0;
  refresh_state_get(&pending, &last);
  put64(b + MS_REFRESH_PENDING, pending);
  put64(b + MS_REFRESH_LAST, last);
  if (s && s->dma) b[MS_HDMA_PENDING] = hdma_pending_mask(s->dma);
  if (s && s->ppu) {
    PpuRegisterSnapshot ps;
    ppu_snapshot_capture(s->ppu, &ps);
    memcpy(b + MS_PPU, &ps, sizeof ps);
  }
  timing_capture(b + MS_APU_TIMING);
}

void machine_snapshot_restore(const MachineSnapshot* rec) {
  if (!rec) return;
  const uint8_t* b = rec->bytes;
  uint8_t* ram = g_cpu.ram;
  memcpy(&g_cpu, b + MS_CPU, CPU_STATE_PREFIX_BYTES);
  g_cpu.ram = ram;
  Snes* s = g_snes;
  if (s && s->apu) {
    ApuQueueSnapshot q;
    memcpy(&q, b + MS_APU_QUEUE, sizeof q);
    apu_queue_restore(s->apu, &q);
  }
  if (s) s->master = get64(b + MS_MASTER);
  g_io_counters.apu_port_accesses = get64(b + MS_APU_PORT_ACCESSES);
  g_io_counters.apu_port_at_settle = get64(b + MS_APU_PORT_AT_SETTLE);
  g_io_counters.master_at_settle = get64(b + MS_MASTER_AT_SETTLE);
  apu_frame_state_set(get64(b + MS_FRAME_START), b[MS_IN_FRAME] != 0);
  timing_restore(b + MS_APU_TIMING);
  g_io_counters.io_accesses = get64(b + MS_IO_ACCESSES);
  g_frame = get_u32_le(b + MS_FRAME);
  bridge_snapshot_restore(b + MS_BRIDGE);
  snes_set_memsel(b[MS_MEMSEL] != 0);
  dma_set_last_hdmaen(b[MS_HDMAEN]);
  g_interp_active = b[MS_INTERP_RUNNING] != 0;
  refresh_state_set(get64(b + MS_REFRESH_PENDING), get64(b + MS_REFRESH_LAST));
  if (s && s->dma) hdma_set_pending_mask(s->dma, b[MS_HDMA_PENDING]);
  if (s && s->ppu) {
    PpuRegisterSnapshot ps;
    memcpy(&ps, b + MS_PPU, sizeof ps);
    ppu_snapshot_restore(s->ppu, &ps);
  }
}

size_t machine_snapshot_stored_size() { return 18628 - (has_cx4() ? 0 : 8) - (has_dsp1() ? 0 : 8); }

bool machine_snapshot_write(StateStream* st) {
  static MachineSnapshot rec;
  machine_snapshot_capture(&rec);
  uint8_t len[4];
  put_u32_le(len, uint32_t(MACHINE_SNAPSHOT_BYTES));
  state_transfer(st, len, 4);
  state_transfer(st, rec.bytes, MACHINE_SNAPSHOT_BYTES);
  // The coprocessors' last synchronised master cycles.
  if (has_cx4()) g_snes->cart->ops.cx4.transfer_clock(g_snes->cart->cx4, st);
  if (has_dsp1()) g_snes->cart->ops.dsp1.transfer_clock(g_snes->cart->dsp1, st);
  return st && !st->failed;
}

bool machine_snapshot_read(StateStream* st) {
  s_pending.valid = false;
  s_pending.old = false;
  memset(&s_pending.snapshot, 0, sizeof s_pending.snapshot);
  if (!st) return false;
  uint8_t len[4] = {};
  state_transfer(st, len, 4);
  const uint32_t n = get_u32_le(len);
  if (st->failed || (n != MACHINE_SNAPSHOT_BYTES && n != MACHINE_SNAPSHOT_OLD_BYTES)) {
    state_stream_mark_failed(st);
    return false;
  }
  state_transfer(st, s_pending.snapshot.bytes, n);
  uint8_t clocks[16] = {};
  const size_t clock_bytes = (has_cx4() ? 8 : 0) + (has_dsp1() ? 8 : 0);
  if (clock_bytes) state_transfer(st, clocks, clock_bytes);
  const uint32_t magic = get_u32_le(s_pending.snapshot.bytes), version = get_u32_le(s_pending.snapshot.bytes + 4);
  bool ok = !st->failed && magic == MACHINE_SNAPSHOT_MAGIC &&
            (version == MACHINE_SNAPSHOT_VERSION ||
             (version == MACHINE_SNAPSHOT_OLD_VERSION && n == MACHINE_SNAPSHOT_OLD_BYTES));
  if (!ok) {
    memset(&s_pending.snapshot, 0, sizeof s_pending.snapshot);
    return false;
  }
  if (clock_bytes) {
    // The chips take their clocks only from a record that is accepted.
    StateStream in{};
    state_stream_init_mem(&in, clocks, clock_bytes, false);
    if (has_cx4()) g_snes->cart->ops.cx4.transfer_clock(g_snes->cart->cx4, &in);
    if (has_dsp1()) g_snes->cart->ops.dsp1.transfer_clock(g_snes->cart->dsp1, &in);
  }
  s_pending.valid = true;
  s_pending.old = n == MACHINE_SNAPSHOT_OLD_BYTES;
  return true;
}

void machine_snapshot_apply_pending() {
  if (!s_pending.valid) return;
  if (s_pending.old) timing_capture(s_pending.snapshot.bytes + MS_APU_TIMING);
  machine_snapshot_restore(&s_pending.snapshot);
  s_pending.valid = false;
  s_pending.old = false;
}

bool machine_snapshot_pending_clock_plausible() {
  return !s_pending.valid ||
         (clock_plausible(s_pending.snapshot.bytes) && scaled_timing_plausible(s_pending.snapshot.bytes, s_pending.old));
}

bool machine_snapshot_pending_master_plausible() {
  return !s_pending.valid || master_plausible(s_pending.snapshot.bytes);
}

const char* machine_snapshot_pending_chip_clock_outside() {
  if (!s_pending.valid || !g_snes || !g_snes->cart) return nullptr;
  const uint64_t cpu = get64(s_pending.snapshot.bytes + MS_CPU + offsetof(CpuState, master));
  const uint64_t slack = MACHINE_SNAPSHOT_MASTER_CLOCK_SLACK;
  Cart* c = g_snes->cart;
  if (c->sa1 && c->ops.sa1.clock_outside(c->sa1, cpu, slack)) return "SA-1";
  if (c->gsu && c->ops.gsu.clock_outside(c->gsu, cpu, slack)) return "SuperFX";
  if (c->cx4 && c->ops.cx4.clock_outside(c->cx4, cpu, slack)) return "CX4";
  return nullptr;
}

void machine_snapshot_discard_pending() {
  s_pending.valid = false;
  s_pending.old = false;
}

bool machine_snapshot_pending() { return s_pending.valid; }

bool machine_snapshot_validate(const uint8_t* data, size_t length) {
  if (!data || length != machine_snapshot_stored_size()) return false;
  if (get_u32_le(data) != MACHINE_SNAPSHOT_BYTES) return false;
  const uint8_t* b = data + 4;
  if (get_u32_le(b) != MACHINE_SNAPSHOT_MAGIC || get_u32_le(b + 4) != MACHINE_SNAPSHOT_VERSION) return false;
  const uint8_t* cpu = b + MS_CPU;
  for (size_t k = 0; k < sizeof(uint8_t*); k++)
    if (cpu[offsetof(CpuState, ram) + k]) return false;
  const uint8_t hrv = cpu[offsetof(CpuState, host_return_valid)];
  if (hrv != 0 && hrv != 2 && hrv != 3) return false;
  for (size_t k = offsetof(CpuState, m); k <= offsetof(CpuState, d); k++)
    if (cpu[k] > 1) return false;
  const uint8_t* q = b + MS_APU_QUEUE;
  const uint32_t rd = get_u32_le(q + offsetof(ApuQueueSnapshot, read_index));
  const uint32_t wr = get_u32_le(q + offsetof(ApuQueueSnapshot, write_index));
  if (wr - rd > APU_PORT_QUEUE_SIZE) return false;
  if (b[MS_MEMSEL] > 1 || b[MS_INTERP_RUNNING] > 1) return false;
  const uint8_t* ppu = b + MS_PPU;
  static constexpr size_t kPpuFlags[] = {
      offsetof(PpuRegisterSnapshot, vram_inc_high),    offsetof(PpuRegisterSnapshot, cgram_second),
      offsetof(PpuRegisterSnapshot, hcounter_second),  offsetof(PpuRegisterSnapshot, vcounter_second),
      offsetof(PpuRegisterSnapshot, counters_latched), offsetof(PpuRegisterSnapshot, time_over),
      offsetof(PpuRegisterSnapshot, range_over),       offsetof(PpuRegisterSnapshot, field_parity),
      offsetof(PpuRegisterSnapshot, overscan_latch),   offsetof(PpuRegisterSnapshot, interlace_latch),
      offsetof(PpuRegisterSnapshot, oam_high),         offsetof(PpuRegisterSnapshot, oam_second)};
  for (size_t k : kPpuFlags)
    if (ppu[k] > 1) return false;
  const uint8_t step = ppu[offsetof(PpuRegisterSnapshot, vram_step)];
  if (step != 1 && step != 32 && step != 128) return false;
  return bridge_snapshot_validate(b + MS_BRIDGE, bridge_snapshot_size());
}

uint32_t machine_audio_write_pos() {
  if (!g_snes || !g_snes->apu || !g_snes->apu->dsp) return 0;
  machine_lock();
  uint32_t w = dsp_ring_write_index(g_snes->apu->dsp);
  machine_unlock();
  return w;
}

void machine_audio_set_write_pos(uint32_t index) {
  if (!g_snes || !g_snes->apu || !g_snes->apu->dsp) return;
  machine_lock();
  dsp_ring_set_write_index(g_snes->apu->dsp, index);
  machine_unlock();
}
