// Every chunk of the machine's state through a StateStream and back.
#include <gtest/gtest.h>

#include <vector>

#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/joypad.h"
#include "lumenforge/base/state_stream.h"
#include "machine_fixture.h"

using namespace machinetest;

namespace {

// Transfers twice: a pass without a buffer only advances the cursor, which then sizes the buffer
// for the real pass. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<uint8_t> save(Snes* s) {
  StateStream m;
  state_stream_init_mem(&m, nullptr, 0, true);
  snes_transfer_state(s, &m);
  EXPECT_FALSE(m.failed);
  std::vector<uint8_t> buf(m.cursor);
  StateStream w;
  state_stream_init_mem(&w, buf.data(), buf.size(), true);
  snes_transfer_state(s, &w);
  EXPECT_FALSE(w.failed);
  EXPECT_EQ(w.cursor, buf.size());  // measuring gives the real length
  return buf;
}

// Returns the outcome instead of asserting, so that a test can also expect failure. The const_cast
// only satisfies the init call: the stream is opened for reading.
bool load(Snes* s, const std::vector<uint8_t>& buf) {
  StateStream r;
  state_stream_init_mem(&r, const_cast<uint8_t*>(buf.data()), buf.size(), false);
  snes_transfer_state(s, &r);
  return !r.failed;
}

class StateTest : public MachineTest {
 protected:
  void SetUp() override { boot(lorom_image(0x20000, 3, 0x02).data); }
  // Disturbs values across the machine's parts and the pad input. XOR changes a value whatever it
  // was; the plain assignments rely on the saved state holding something else.
  void scramble() {
    for (uint32_t i = 0; i < SNES_WRAM_SIZE; i += 97) g_ram[i] ^= 0x5A;
    snes->cart->sram[10] ^= 0xFF;
    snes->cpu->a = 0x1234;
    snes->htime = 0x55;
    snes->wram_port = 0x1ABCD;
    snes->apu_owed_cycles = 12.5;
    snes->nmi_flag ^= 1;
    snes->odd_field ^= 1;
    snes->latched_pad2 = 0x0F0F;
    snes->dma->ch[6].a2a = 0x4242;
    input_set_pad(5, 0x777);
  }
};

}  // namespace

TEST_F(StateTest, MachineChunkRoundTrips) {
  wr(0x002181, 0x21);
  wr(0x004207, 0x30);
  wr(0x004208, 0x00);
  wr(0x004302, 0x99);
  machine_set_pad(0, PAD_A);
  // Strobing 1 then 0 latches the pads, and the single read after it moves serial_count1 to the 1
  // expected below.
  wr(0x004016, 1);
  wr(0x004016, 0);
  rd(0x004016);
  snes->cart->sram[10] = 0x3C;
  run(123456);
  std::vector<uint8_t> first = save(snes);
  scramble();
  ASSERT_TRUE(load(snes, first));
  // Equal bytes cannot reveal a field that the transfer leaves out, since it would be missing from
  // both saves. The checks that follow look at the scrambled fields themselves.
  EXPECT_EQ(save(snes), first);
  EXPECT_EQ(snes->htime, 0x30);
  EXPECT_EQ(snes->wram_port, 0x21u);
  EXPECT_EQ(snes->cart->sram[10], 0x3C);
  EXPECT_EQ(snes->dma->ch[0].a1t & 0xFF, 0x99);
  EXPECT_EQ(snes->serial_count1, 1);
  EXPECT_EQ(input_get_pad(5), 0);
  EXPECT_EQ(snes->cpu->e, 0);  // every transfer leaves the register file in native mode
}

TEST_F(StateTest, TimingBlockLayout) {
  // The 96-byte block is the record from H on, with fields at fixed offsets.
  auto off = [](const void* field, const Snes* s) {
    // Distance in bytes from h, where the block starts; rddiv at 92 leaves the last 4 of its 96
    // bytes. Moving or resizing a member shifts these numbers and so the saved layout.
    return int(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&s->h));
  };
  EXPECT_EQ(off(&snes->apu_owed_cycles, snes), 8);
  EXPECT_EQ(off(&snes->htime, snes), 20);
  EXPECT_EQ(off(&snes->irq_flag, snes), 25);
  EXPECT_EQ(off(&snes->irq_count, snes), 28);
  EXPECT_EQ(off(&snes->missed_irq_points, snes), 40);
  EXPECT_EQ(off(&snes->vtime_behind_writes, snes), 52);
  EXPECT_EQ(off(&snes->vblank, snes), 80);
  EXPECT_EQ(off(&snes->auto_joypad_busy, snes), 84);
  EXPECT_EQ(off(&snes->wrio_bit7, snes), 86);
  EXPECT_EQ(off(&snes->rdmpy, snes), 88);
  EXPECT_EQ(off(&snes->rddiv, snes), 92);
}

TEST_F(StateTest, TruncatedStateFailsWithoutReadingPast) {
  // With one byte missing, only the transfer that needs the last byte can fail, so the failure
  // must survive to the end of the load.
  std::vector<uint8_t> buf = save(snes);
  buf.resize(buf.size() - 1);
  EXPECT_FALSE(load(snes, buf));
}

TEST_F(StateTest, JoypadBlockRoundTrips) {
  input_set_multitap(1, true);
  input_set_pad(3, 0x123);
  size_t n = 0;
  JoypadBlock* b = joypad_state_block(&n);
  // Has to stop the test on a mismatch, because buf below is fixed at 58 bytes.
  ASSERT_EQ(n, 58u);
  uint8_t buf[58];
  StateStream w;
  state_stream_init_mem(&w, buf, sizeof buf, true);
  joypad_transfer_state(&w);
  // A copy is needed: b points at the live block, which the next calls change and the load
  // restores.
  JoypadBlock saved = *b;
  input_set_pad(3, 0);
  input_set_multitap(1, false);
  StateStream r;
  state_stream_init_mem(&r, buf, sizeof buf, false);
  joypad_transfer_state(&r);
  EXPECT_EQ(memcmp(b, &saved, sizeof saved), 0);
  EXPECT_EQ(input_get_pad(3), 0x123);
  // The input calls take no machine, so their settings are put back by hand for later tests.
  input_set_multitap(1, false);
  input_set_pad(3, 0);
}
