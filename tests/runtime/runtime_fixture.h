// A machine over the assembled test routines, the shared CPU record reset to a
// known start, and a snapshot of everything a compiled entry may change.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/compiled_entry_template.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/ppu/ppu.h"
#include "support/testdata.h"

namespace rttest {

// The whole text of a file that a test's child process wrote, and the file
// removed; false when there is no such file.
inline bool take_text_file(const std::string& path, std::string* text) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  text->clear();
  char line[1024];
  while (fgets(line, sizeof line, f)) *text += line;
  fclose(f);
  unlink(path.c_str());
  return true;
}

// Everything a guest routine can leave behind.
struct GuestSnapshot {
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB, P, m, x, e, n, v, z, c, i, d, open_bus;
  uint64_t cycles, master;
  std::vector<uint8_t> wram;
  // The console hardware a routine can program: CGRAM, OAM and VRAM, the PPU
  // register image and port latches, the DMA/HDMA channels and HDMAEN.
  std::vector<uint8_t> ppu_memory, ppu_registers, dma_channels;
  uint8_t hdmaen = 0;

  static GuestSnapshot take() {
    GuestSnapshot s;
    const CpuState& c = g_cpu;
    s.A = c.A, s.X = c.X, s.Y = c.Y, s.S = c.S, s.D = c.D;
    s.DB = c.DB, s.PB = c.PB, s.P = cpu_state_pack_p(&c), s.m = c.m, s.x = c.x, s.e = c.e;
    s.n = c.n, s.v = c.v, s.z = c.z, s.c = c.c, s.i = c.i, s.d = c.d, s.open_bus = c.open_bus;
    s.cycles = c.cycles, s.master = c.master;
    s.wram.assign(g_ram, g_ram + sizeof g_ram);
    if (g_snes && g_snes->ppu) {
      const Ppu* p = g_snes->ppu;
      const uint8_t* mem = (const uint8_t*)p->cgram;
      s.ppu_memory.assign(mem, mem + PPU_MEMORY_BLOCK_BYTES);
      const uint8_t* regs = (const uint8_t*)&p->r;
      s.ppu_registers.assign(regs, regs + sizeof p->r);
      const uint8_t latches[] = {(uint8_t)p->vram_addr, (uint8_t)(p->vram_addr >> 8), p->vram_inc_high,
                                 p->vram_remap, p->vram_step, p->cgram_addr, p->cgram_second, p->cgram_latch,
                                 p->oam_addr, p->oam_high, p->oam_second, p->oam_latch, p->m7_latch,
                                 p->scroll_prev, p->scroll_hlow};
      s.ppu_registers.insert(s.ppu_registers.end(), latches, latches + sizeof latches);
    }
    if (g_snes && g_snes->dma) {
      const uint8_t* ch = (const uint8_t*)g_snes->dma->ch;
      s.dma_channels.assign(ch, ch + sizeof g_snes->dma->ch);
      s.hdmaen = dma_last_hdmaen();
    }
    return s;
  }
};

// Field-by-field comparison with readable failures.
inline void expect_same(const GuestSnapshot& want, const GuestSnapshot& got, const std::string& what) {
#define RT_EQ(f) EXPECT_EQ(unsigned(want.f), unsigned(got.f)) << what << ": " #f
  RT_EQ(A); RT_EQ(X); RT_EQ(Y); RT_EQ(S); RT_EQ(D); RT_EQ(DB); RT_EQ(PB); RT_EQ(P);
  RT_EQ(m); RT_EQ(x); RT_EQ(e); RT_EQ(n); RT_EQ(v); RT_EQ(z); RT_EQ(c); RT_EQ(i); RT_EQ(d);
  RT_EQ(open_bus);
#undef RT_EQ
  EXPECT_EQ(want.cycles, got.cycles) << what << ": cycles";
  EXPECT_EQ(want.master, got.master) << what << ": master";
  struct Area {
    const char* name;
    const std::vector<uint8_t>& a;
    const std::vector<uint8_t>& b;
  };
  for (const Area& area : {Area{"WRAM", want.wram, got.wram}, Area{"PPU memory", want.ppu_memory, got.ppu_memory},
                           Area{"PPU registers", want.ppu_registers, got.ppu_registers},
                           Area{"DMA channels", want.dma_channels, got.dma_channels}}) {
    EXPECT_EQ(area.a.size(), area.b.size()) << what << ": " << area.name;
    for (size_t k = 0; k < area.a.size() && k < area.b.size(); k++)
      if (area.a[k] != area.b[k]) {
        ADD_FAILURE() << what << ": " << area.name << "[$" << std::hex << k << "] want $" << unsigned(area.a[k])
                      << " got $" << unsigned(area.b[k]);
        break;
      }
  }
  EXPECT_EQ(unsigned(want.hdmaen), unsigned(got.hdmaen)) << what << ": HDMAEN";
}

inline const std::vector<uint8_t>& routines_rom() {
  static std::vector<uint8_t> rom;
  if (rom.empty()) {
    std::string bytes;
    if (!testsupport::read_file(testsupport::test_rom_path("runtime_routines"), &bytes)) {
      ADD_FAILURE() << "runtime_routines test ROM missing";
      return rom;
    }
    rom.assign(bytes.begin(), bytes.end());
  }
  return rom;
}

class RuntimeTest : public ::testing::Test {
 protected:
  Snes* snes = nullptr;

  // A fresh machine and CPU: native mode, 8-bit A, 16-bit X/Y, S = $01F0.
  void boot(const std::vector<uint8_t>& image = routines_rom()) {
    if (snes) snes_free(snes);
    g_snes = nullptr;
    memset(g_ram, 0, sizeof g_ram);
    snes = snes_new(g_ram);
    ASSERT_NE(snes, nullptr);
    g_snes = snes;
    ASSERT_EQ(snes_load(snes, image.data(), image.size()), 1);
    snes_reset(snes, true);
    cpu_state_init(&g_cpu, g_ram);
    g_cpu.e = 0;
    g_cpu.m = 1;
    g_cpu.x = 0;
    g_cpu.i = 1;
    g_cpu.S = 0x01F0;
    g_cpu.P = cpu_state_pack_p(&g_cpu);
    g_cpu.master = snes->master;
    recomp_stack_clear();
    bridge_reset();
    g_bridge.pending_cycles = 0;
    g_bridge.deadline = 0;
    g_bridge.sched_resume_pc = 0;
    g_bridge.wai_flag = g_bridge.quiescent_flag = false;
    bridge_set_irq_poll(nullptr);
    bridge_poll_counters_reset();
    refresh_state_set(0, 0);
    dispatch_counters_reset();
    bridge_counters_reset();
    interp_profile_clear();
    bridge_set_step_cap(0);
    bridge_set_lle_bounce(1);
    compiled_tables_clear();
  }

  void TearDown() override {
    compiled_tables_install(nullptr, 0, nullptr, 0);
    bridge_set_step_cap(0);
    bridge_set_lle_bounce(-1);
    recomp_stack_clear();
    bridge_reset();
    if (snes) snes_free(snes);
    g_snes = nullptr;
    snes = nullptr;
  }

  // Calls a routine the way a caller at $00:FF00 would have: its return
  // address is on the stack, and the bridge level ends when it returns.
  int call(uint32_t pc) {
    g_cpu.S = 0x01F0;
    g_ram[0x01F0] = 0xFF;
    g_ram[0x01EF] = 0x00;  // return address $FF00 - 1 ... irrelevant: the level ends at the RTS
    return bridge_call(&g_cpu, pc);
  }
};

}  // namespace rttest
