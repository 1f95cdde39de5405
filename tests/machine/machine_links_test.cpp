// The seams between the machine and the layers around it: the link record the
// runtime installs, and the view of the machine that the machine hands the PPU
// and the audio output.
#include <gtest/gtest.h>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"

namespace {

struct FakeBridge {
  bool running = false;
  uint32_t offset = 0;
  int calls = 0;
};
uint32_t fake_offset(void* user, uint32_t, uint32_t) {
  auto* b = static_cast<FakeBridge*>(user);
  b->calls++;
  return b->offset;
}
bool fake_running(void* user) { return static_cast<FakeBridge*>(user)->running; }

TEST(MachineLinks, TheMachineAsksTheInstalledRecordAndFallsBackWithoutOne) {
  machine_links_set(nullptr);
  EXPECT_EQ(machine_access_offset(0x4212, 20), 20u) << "no bridge: no interpreted instruction in progress";
  EXPECT_FALSE(machine_interpreter_running());

  FakeBridge bridge;
  bridge.running = true;
  bridge.offset = 7;
  const MachineLinks links = {&bridge, fake_offset, fake_running};
  machine_links_set(&links);
  EXPECT_EQ(machine_access_offset(0x4212, 20), 7u);
  EXPECT_TRUE(machine_interpreter_running());
  EXPECT_EQ(bridge.calls, 1) << "the record's user pointer reaches the slot";

  const MachineLinks half = {&bridge, nullptr, fake_running};
  machine_links_set(&half);
  EXPECT_EQ(machine_access_offset(0x4212, 20), 20u) << "a null slot is the fallback";
  EXPECT_TRUE(machine_interpreter_running());
  machine_links_set(nullptr);
}

void fake_run_deferred_apu(void* user) { static_cast<FakeBridge*>(user)->calls++; }

// The bridge may owe the APU cycles it has not run yet; the machine's own
// accesses of the APU ports (DMA and HDMA through the B bus) have them run
// first, through the links.
TEST(MachineLinks, TheMachineRunsTheOwedApuCyclesBeforeItsOwnPortAccesses) {
  Snes* s = snes_new(g_ram);
  ASSERT_NE(s, nullptr);
  g_snes = s;
  FakeBridge bridge;
  const MachineLinks links = {&bridge, nullptr, nullptr, fake_run_deferred_apu};
  machine_links_set(&links);
  bbus_write(s, 0x40, 0x5A);
  EXPECT_EQ(bridge.calls, 1) << "a port write";
  (void)bbus_read(s, 0x41);
  EXPECT_EQ(bridge.calls, 2) << "a port read";
  bbus_write(s, 0x18, 0x00);
  EXPECT_EQ(bridge.calls, 2) << "not for other registers";
  machine_links_set(nullptr);
  bbus_write(s, 0x40, 0x5A);  // without links: nothing to run
  g_snes = nullptr;
  snes_free(s);
}

TEST(MachineParts, ThePpuAndTheAudioOutputSeeTheCurrentMachineThroughItsHost) {
  ppu_set_host(nullptr);
  audio_output_set_dsp_source(nullptr);
  EXPECT_EQ(ppu_current(), nullptr);
  EXPECT_EQ(audio_output_dsp(), nullptr);
  EXPECT_EQ(ppu_host_frame(), 0u);

  Snes* s = snes_new(g_ram);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ppu_current(), nullptr) << "created, but not yet the current machine";
  g_snes = s;
  EXPECT_EQ(ppu_current(), s->ppu);
  EXPECT_EQ(audio_output_dsp(), s->apu->dsp);
  s->v = 100;
  s->h = 400;
  g_frame = 7;
  EXPECT_EQ(ppu_host_beam_line(), 100);
  EXPECT_EQ(ppu_host_frame(), 7u);
  uint16_t h = 0, v = 0;
  s->wrio_bit7 = 0;
  EXPECT_FALSE(ppu_host_counter_latch(&h, &v));
  s->wrio_bit7 = 1;
  ASSERT_TRUE(ppu_host_counter_latch(&h, &v));
  EXPECT_EQ(h, 400);
  EXPECT_EQ(v, 100);

  g_snes = nullptr;
  g_frame = 0;
  EXPECT_EQ(ppu_current(), nullptr);
  EXPECT_EQ(audio_output_dsp(), nullptr);
  snes_free(s);
}

}  // namespace
