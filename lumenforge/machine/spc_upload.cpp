// The SPC upload fast path.
#include "lumenforge/machine/spc_upload.h"

#include <cstdio>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/cpu/cpu_state.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/snes.h"

namespace {

constexpr uint64_t kBudget = 4194304;

// Runs the APU until every queued CPU port write has landed.
bool drain_port_queue(Apu* apu) {
  PortEventQueue& q = apu->port_queue;
  if (q.read_index == q.write_index) return true;
  uint64_t last = q.entries[(q.write_index - 1) % APU_PORT_QUEUE_SIZE].timestamp;
  apu_catch_up_to(apu, last, kBudget);
  apu_apply_due_port_events(apu);
  return q.read_index == q.write_index;
}

// The boot ROM's (or a compatible driver's) ready signal: $AA $BB on ports 0/1.
bool wait_ready_signal(Apu* apu) {
  for (uint64_t k = 0; k < kBudget; k++) {
    if (apu->out_ports[0] == 0xAA && apu->out_ports[1] == 0xBB) return true;
    apu_tick(apu);
  }
  return apu->out_ports[0] == 0xAA && apu->out_ports[1] == 0xBB;
}

// The SPC700 as the boot ROM's jump to the entry leaves it: zero page cleared
// before the transfer, the entry at $00/$01, A = X = Y = 0, SP = $EF, Z set.
void start_like_the_boot_rom(Apu* apu, uint16_t entry) {
  apu->aram[0x00] = uint8_t(entry);
  apu->aram[0x01] = uint8_t(entry >> 8);
  Spc700* spc = apu->spc;
  spc->a = spc->x = spc->y = 0;
  spc->sp = 0xEF;
  spc->z = 1;
  spc->n = 0;
  spc->halted = 0;
  spc->pc = entry;
  apu->cycles_left = 0;
  std::memset(apu->in_ports, 0, sizeof apu->in_ports);
}

struct Stream {
  const uint8_t* p;
  uint32_t left;
  bool take16(uint16_t* v) {
    if (left < 2) return false;
    *v = uint16_t(p[0] | p[1] << 8);
    p += 2;
    left -= 2;
    return true;
  }
};

}  // namespace

bool spc_upload_fast(CpuState* cpu, bool set_registers, bool wait_ready) {
  if (!cpu || !cpu->ram || !g_snes || !g_snes->apu || !g_snes->cart) return false;
  Apu* apu = g_snes->apu;
  Cart* cart = g_snes->cart;
  uint32_t ptr = 0;
  for (int k = 0; k < 3; k++) ptr |= uint32_t(cpu->ram[uint32_t(cpu->D) + k]) << (8 * k);
  const uint8_t* p = guest_rom_pointer(ptr);
  // The stream is read only inside the cartridge ROM and never past its end: one
  // that leaves it ends there like a stream without an end marker.
  const bool in_rom = cart->rom && p >= cart->rom && p < cart->rom + cart->rom_size;
  Stream s = {p, in_rom ? uint32_t(cart->rom + cart->rom_size - p) : 0u};

  machine_lock();
  bool ok = true;
  if (!drain_port_queue(apu)) fprintf(stderr, "[apu] queued port events did not reach upload boundary\n");
  const bool ipl = apu->ipl_enabled != 0;
  if (!ipl && wait_ready && !wait_ready_signal(apu)) {
    fprintf(stderr,
            "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x edge=%02x%02x "
            "buf=%02x%02x\n",
            apu->spc->pc, apu->stopped, apu->in_ports[1], apu->in_ports[0], apu->out_ports[1], apu->out_ports[0],
            apu->in_ports[3], apu->in_ports[2], apu->aux_ram[1], apu->aux_ram[0]);
    ok = false;
  }
  if (ipl) {
    // The boot ROM clears $01-$EF before it takes a transfer.
    std::memset(apu->aram + 1, 0, 0xEF);
  }
  bool ended = false;
  uint16_t entry = 0;
  for (int b = 0; b < SPC_UPLOAD_MAX_BLOCKS; b++) {
    uint16_t len, addr;
    if (!s.take16(&len) || !s.take16(&addr)) break;
    if (len == 0) {
      ended = true;
      entry = addr;
      break;
    }
    if (s.left < len) break;
    for (uint32_t k = 0; k < len; k++) apu->aram[uint16_t(addr + k)] = s.p[k];
    s.p += len;
    s.left -= len;
  }
  if (!ended) {
    fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", ptr >> 16, ptr & 0xFFFF);
    ok = false;
  } else if (ipl) {
    start_like_the_boot_rom(apu, entry);
  } else if (wait_ready) {
    if (!apu_ipl_start(apu, entry, uint32_t(kBudget))) {
      fprintf(stderr, "[apu] SPC transfer terminator timed out\n");
      ok = false;
    }
  } else {
    std::memset(apu->in_ports, 0, sizeof apu->in_ports);
  }
  g_io_counters.apu_port_at_settle = g_io_counters.apu_port_accesses;
  g_io_counters.master_at_settle = cpu->master;
  machine_unlock();

  if (set_registers) {
    cpu->A &= 0xFF00;
    cpu->X = cpu->Y = 0;
    cpu->z = 1;
    cpu->n = 0;
    cpu->P = uint8_t((cpu->P & ~0x80) | 0x02);
  }
  return ok;
}

bool spc_upload_fast_handshake(CpuState* cpu) { return spc_upload_fast(cpu, true, true); }
bool spc_upload_fast_no_wait(CpuState* cpu) { return spc_upload_fast(cpu, true, false); }
bool spc_upload_fast_data_only(CpuState* cpu) { return spc_upload_fast(cpu, false, false); }
