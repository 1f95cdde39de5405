// Joypads: strobe and serial reads, the auto-joypad read at V-blank, the
// $4218-$421F forms, RDIO and multitap seats.
#include <gtest/gtest.h>

#include <string>

#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/joypad.h"
#include "machine_fixture.h"

using namespace machinetest;

namespace {

class JoypadTest : public MachineTest {
 protected:
  void SetUp() override {
    input_set_multitap(0, false);
    input_set_multitap(1, false);
    boot_lorom();
  }
  void TearDown() override {
    input_set_multitap(0, false);
    input_set_multitap(1, false);
    for (int i = 0; i < 8; i++) input_set_pad(i, 0);
    MachineTest::TearDown();
  }
  void strobe() {
    wr(0x004016, 1);
    wr(0x004016, 0);
  }
  // n serial reads of a port's data line (0 or 1), as bits 0..n-1.
  uint32_t serial(uint16_t port_address, int line, int n) {
    uint32_t bits = 0;
    for (int i = 0; i < n; i++) bits |= uint32_t((rd(port_address) >> line) & 1) << i;
    return bits;
  }
};

}  // namespace

TEST_F(JoypadTest, SerialReadOrderAndTail) {
  machine_set_pad(0, PAD_B | PAD_START | PAD_A | PAD_R);
  strobe();
  EXPECT_EQ(serial(0x4016, 0, 16), uint32_t(PAD_B | PAD_START | PAD_A | PAD_R));  // bits 12-15 read 0
  EXPECT_EQ(serial(0x4016, 0, 4), 0xFu);                                          // then 1s
  EXPECT_EQ(serial(0x4017, 0, 16), 0u);                                           // pad 2 idle
  EXPECT_EQ(serial(0x4016, 1, 4), 0u);  // no multitap: data line 1 carries nothing
}

TEST_F(JoypadTest, StrobeHighReadsTheLiveBButton) {
  wr(0x004016, 1);
  machine_set_pad(0, PAD_B);
  EXPECT_EQ(rd(0x004016) & 1, 1);
  EXPECT_EQ(rd(0x004016) & 1, 1);  // no shifting while the strobe is high
  machine_set_pad(0, 0);
  EXPECT_EQ(rd(0x004016) & 1, 0);
}

TEST_F(JoypadTest, OppositeDirectionsCancel) {
  machine_set_pad(0, PAD_UP | PAD_DOWN | PAD_LEFT | PAD_A);
  EXPECT_EQ(machine_get_pad(0), PAD_LEFT | PAD_A);
  machine_set_pad(1, PAD_LEFT | PAD_RIGHT | 0xF000);
  EXPECT_EQ(machine_get_pad(1), 0);
}

TEST_F(JoypadTest, AutoRegistersWithoutMultitapFollowThePadsAtOnce) {
  machine_set_pad(0, PAD_B | PAD_A);
  machine_set_pad(1, PAD_R);
  EXPECT_EQ(rd(0x004219), 0x80);  // B in bit 7 of the high byte
  EXPECT_EQ(rd(0x004218), 0x80);  // A in bit 7 of the low byte
  EXPECT_EQ(rd(0x00421A), 0x10);  // R
  EXPECT_EQ(rd(0x00421C), 0x00);
}

TEST_F(JoypadTest, AutoReadAtVblankStart) {
  input_set_multitap(0, true);
  input_set_pad(0, PAD_X);
  input_set_pad(1, PAD_Y);
  EXPECT_EQ(rd(0x004218), 0x00);  // with a multitap: 0 until the first auto-read
  wr(0x004200, 0x01);
  run(snes_clocks_until_line(snes, 225) + 1);
  EXPECT_EQ(snes->auto_joypad_busy, 4224 - 1);
  EXPECT_EQ(rd(0x004212) & 0x01, 0x01);
  // WRIO bit 6 is low after reset: port 1 data lines read seats 2 and 3.
  input_set_pad(2, PAD_L);
  EXPECT_EQ(rd(0x004218) | rd(0x004219) << 8, 0);  // latched before seat 2 was set
  wr(0x004201, 0xC0);                               // I/O lines high: seats 0 and 1
  run(snes_clocks_until_line(snes, 225) + 1);
  EXPECT_EQ(rd(0x004218) | rd(0x004219) << 8, bit_reverse16(PAD_X));
  EXPECT_EQ(rd(0x00421C) | rd(0x00421D) << 8, bit_reverse16(PAD_Y));
  run(4224);
  EXPECT_EQ(rd(0x004212) & 0x01, 0x00);
}

TEST_F(JoypadTest, MultitapSeats) {
  struct Case {
    const char* what;
    bool tap1, tap2;
    int pads;
    uint16_t port;
    uint8_t wrio;
    int line;
    int seat;  // -1: nothing on that line
  };
  const Case cases[] = {
      {"plain port 1", false, false, 2, 0x4016, 0xC0, 0, 0},
      {"plain port 2", false, false, 2, 0x4017, 0xC0, 0, 1},
      {"tap 1, I/O high, line 1", true, false, 5, 0x4016, 0xC0, 1, 1},
      {"tap 1, I/O low, line 0", true, false, 5, 0x4016, 0x00, 0, 2},
      {"tap 1, I/O low, line 1", true, false, 5, 0x4016, 0x00, 1, 3},
      {"tap 1: plain pad on port 2 is pad 4", true, false, 5, 0x4017, 0x00, 0, 4},
      {"tap 2 only: seats 1-4", false, true, 5, 0x4017, 0x80, 1, 2},
      {"tap 2 only, I/O low", false, true, 5, 0x4017, 0x00, 1, 4},
      {"two taps: port 2 from pad 4", true, true, 8, 0x4017, 0x00, 1, 7},
      {"plain port, line 1", false, false, 2, 0x4017, 0xC0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    input_set_multitap(0, c.tap1);
    input_set_multitap(1, c.tap2);
    EXPECT_EQ(input_pad_count(), c.pads);
    for (int i = 0; i < 8; i++) input_set_pad(i, uint16_t(0x100 | i));  // A plus the seat number
    snes->pad1_buttons = input_get_pad(0);
    snes->pad2_buttons = input_get_pad(1);
    wr(0x004201, c.wrio);
    EXPECT_EQ(rd(0x004213), c.wrio & 0xC0);
    strobe();
    uint32_t bits = serial(c.port, c.line, 16);
    EXPECT_EQ(bits, c.seat < 0 ? 0u : uint32_t(0x100 | c.seat));
  }
}

TEST_F(JoypadTest, MultitapStrobeHighAndPresenceBit) {
  input_set_multitap(0, true);
  wr(0x004201, 0xC0);
  input_set_pad(0, PAD_B);
  wr(0x004016, 1);
  EXPECT_EQ(rd(0x004016), 0x03);  // line 1 reads 1 while strobed; line 0 is seat 0's B
  wr(0x004016, 0);
  serial(0x4016, 0, 16);
  EXPECT_EQ(rd(0x004016) & 3, 3);  // position 16: both seats present
}

TEST_F(JoypadTest, MultitapSettingFromTheEnvironmentForm) {
  struct Case {
    const char* value;
    bool ok;
    bool tap1, tap2;
    int pads;
  };
  const Case cases[] = {
      {"port2", true, false, true, 5}, {"both", true, true, true, 8}, {"1", true, true, false, 5},
      {"off", true, false, false, 2},  {"", true, false, false, 2},   {"sideways", false, false, false, 2},
      {"BOTH", false, false, false, 2},  // the values are exact texts
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(joypad_apply_multitap_setting(c.value), c.ok) << c.value;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(input_multitap(0), c.tap1) << c.value;
    EXPECT_EQ(input_multitap(1), c.tap2) << c.value;
    EXPECT_EQ(input_pad_count(), c.pads) << c.value;
    if (!c.ok) {
      EXPECT_NE(err.find("not understood"), std::string::npos);
    }
  }
}

TEST(JoypadFrameRun, AnUnknownMultitapSettingPrintsOneLine) {
  // The frame run reads SNES_MULTITAP once; a value it does not understand is
  // reported by the setting's own line only.
  setenv("SNES_MULTITAP", "sideways", 1);
  game_info_bind(nullptr);
  const std::vector<uint8_t> rom = lorom_image().data;
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  testing::internal::CaptureStderr();
  machine_run_frame(0);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("SNES_MULTITAP");
  machine_destroy();
  size_t lines = 0;
  for (size_t at = err.find("SNES_MULTITAP"); at != std::string::npos; at = err.find("SNES_MULTITAP", at + 1)) lines++;
  EXPECT_EQ(lines, 1u) << err;
  EXPECT_NE(err.find("SNES_MULTITAP=sideways not understood (expected port1, port2, both, or off) \u2014 ignoring\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(input_pad_count(), 2);
}
