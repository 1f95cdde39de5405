// The shared CPU record and the few machine links that belong to it.
#include "lumenforge/runtime/cpu_state.h"

#include "lumenforge/audio/apu.h"
#include "lumenforge/cpu/cpu_alu.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/apu_clock.h"

void cpu_state_init(CpuState* cpu, uint8_t* wram) {
  if (!cpu) return;
  cpu->A = cpu->X = cpu->Y = cpu->D = 0;
  cpu->S = 0x01FF;
  cpu->DB = cpu->PB = 0;
  cpu->host_return_valid = 0;
  // $34 is the packed form of the flag bytes set below: m ($20), x ($10) and i ($04). The e flag
  // has no bit in P, so the two have to be kept in step by hand.
  cpu->P = 0x34;
  cpu->m = cpu->x = cpu->e = 1;
  cpu->n = cpu->v = cpu->z = cpu->c = 0;
  cpu->i = 1;
  cpu->d = 0;
  cpu->open_bus = 0;
  cpu->ram = wram;
  cpu->cycles = cpu->master = cpu->insn_master = 0;
}

void cpu_registers_native_reset() {
  if (!g_snes || !g_snes->cpu) return;
  CpuRegisters* r = g_snes->cpu;
  r->s = 0x01FF;
  r->pc = 0;
  r->e = 0;
  r->m_flag = 0;
  r->x_flag = 0;
  r->d_flag = 0;
  r->i = 1;
}

void cpu_clock_advance(Snes* snes, uint64_t n) {
  // The clocks go on g_cpu before the catch-up, because g_cpu.master is the target the machine
  // runs to.
  g_cpu.master += overclock_scale(n);
  if (snes) snes_catch_up(snes, g_cpu.master);
}

void beam_position_get(uint16_t* v, uint16_t* h) {
  uint16_t vv = 0, hh = 0;
  if (g_snes) {
    vv = g_snes->v;
    hh = g_snes->h;
  }
  if (v) *v = vv;
  if (h) *h = hh;
}

uint8_t* direct_indirect_pointer(uint8_t dp, uint16_t index) {
  uint8_t db = (g_snes && g_snes->cpu) ? g_snes->cpu->db : 0;
  // The word's high byte at dp + 1 is $0100 for dp = $FF: the word does not wrap in the page.
  uint16_t word = (uint16_t)(g_ram[dp] | (g_ram[dp + 1] << 8));
  // The index carries into the bank: DB $7E, word $FFFF and index 1 give $7F0000, which is
  // g_ram[$10000].
  uint32_t a = (((uint32_t)db << 16) | word) + index;
  a &= 0xFFFFFF;
  uint8_t bank = (uint8_t)(a >> 16);
  uint16_t off = (uint16_t)a;
  if (bank == 0x7E || bank == 0x7F) return &g_ram[((bank - 0x7E) << 16) | off];
  if (off < 0x2000) return &g_ram[off];
  return guest_rom_pointer(a);
}

uint8_t cpu_state_pack_p(const CpuState* cpu) { return cpu_pack_p(*cpu); }

void cpu_state_unpack_p(CpuState* cpu, uint8_t p) {
  cpu->P = p;
  cpu_unpack_p(*cpu, p);
  // Tested after the unpack, so it is the new x flag that decides: $1234 in X becomes $34 when p
  // has bit $10 set.
  if (cpu->x) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}
