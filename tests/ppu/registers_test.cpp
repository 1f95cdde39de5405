// PPU register writes and reads: write-twice latches, data ports with their
// address stepping, the multiplier, status registers, the "PPU0" chunk and
// the register snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/ppu/ppu.h"
#include "support/ppu_handle.h"
#include "support/rom_image.h"

namespace {

TEST(PpuRegisters, NewAndReset) {
  PpuPtr p(ppu_new());
  ASSERT_TRUE(p);
  EXPECT_EQ(0, p->vram_step);  // until the first reset or VMAIN write
  EXPECT_EQ(1, p->ws.hold_enabled);
  EXPECT_EQ(-1, p->tracker_line);
  uint32_t pixels[4];
  ppu_set_frame_buffer(p.get(), pixels, 1024, 8);
  p->r.inidisp = 0x8F;
  p->vram[5] = 0x1234;
  ppu_reset(p.get());
  EXPECT_EQ(1, p->vram_step);
  EXPECT_EQ(0, p->r.inidisp);
  EXPECT_EQ(0, p->vram[5]);
  EXPECT_EQ(pixels, p->frame);  // host settings survive
  EXPECT_EQ(1024u, p->frame_pitch);
  EXPECT_EQ(8u, p->render_flags);
  ppu_free(nullptr);
}

TEST(PpuRegisters, ScrollLatches) {
  PpuPtr p = fresh_ppu();
  // BG1HOFS twice: the scroll from both bytes, M7HOFS as a 13-bit value through its own latch.
  ppu_write(p.get(), 0x0D, 0x34);
  ppu_write(p.get(), 0x0D, 0x12);
  EXPECT_EQ((0x12 << 8 | 0x34) & 0x3FF, p->r.hscroll[0]);
  EXPECT_EQ(0x1234 & 0x1FFF, p->r.m7matrix[M7HOFS]);
  // BG2HOFS then BG2VOFS: the shared latch makes the HOFS byte the VOFS low byte.
  ppu_write(p.get(), 0x0F, 0x7F);
  ppu_write(p.get(), 0x10, 0x01);
  EXPECT_EQ(0x17F, p->r.vscroll[1]);
  // HOFS keeps the low three bits of the latch from the previous byte: (v << 8) | (prev & ~7) | (prev & 7).
  ppu_write(p.get(), 0x11, 0xFD);
  ppu_write(p.get(), 0x11, 0x03);
  EXPECT_EQ(0x3FD, p->r.hscroll[2]);
}

TEST(PpuRegisters, Mode7MatrixAndMultiplier) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x1B, 0x00);
  ppu_write(p.get(), 0x1B, 0x01);  // M7A = 0x0100
  ppu_write(p.get(), 0x1C, 0x34);
  ppu_write(p.get(), 0x1C, 0xFE);  // M7B high byte = -2
  EXPECT_EQ(0x0100, p->r.m7matrix[M7A]);
  int32_t prod = 0x100 * -2;
  EXPECT_EQ(uint8_t(prod), ppu_read(p.get(), 0x34));
  EXPECT_EQ(uint8_t(prod >> 8), ppu_read(p.get(), 0x35));
  EXPECT_EQ(uint8_t(prod >> 16), ppu_read(p.get(), 0x36));
  ppu_write(p.get(), 0x1F, 0xFF);
  ppu_write(p.get(), 0x1F, 0xFF);  // M7X keeps 13 bits
  EXPECT_EQ(0x1FFF, p->r.m7matrix[M7X]);
}

struct VramCase {
  const char* name;
  uint8_t vmain;
  uint16_t start;
  int writes;            // low/high pairs of $2118/$2119
  uint16_t expect_addr;  // address after the writes
  uint16_t word_at;      // a remapped word that must hold the first pair
  uint16_t expect_word = 0x8010;
};

class VramPort : public ::testing::TestWithParam<VramCase> {};

TEST_P(VramPort, StepsAndRemaps) {
  const VramCase& c = GetParam();
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x15, c.vmain);
  ppu_write(p.get(), 0x16, uint8_t(c.start));
  ppu_write(p.get(), 0x17, uint8_t(c.start >> 8));
  for (int i = 0; i < c.writes; i++) {
    ppu_write(p.get(), 0x18, uint8_t(0x10 + i));
    ppu_write(p.get(), 0x19, uint8_t(0x80 + i));
  }
  EXPECT_EQ(c.expect_addr, p->vram_addr);
  EXPECT_EQ(c.expect_word, p->vram[c.word_at & 0x7FFF]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VramPort,
    ::testing::Values(// Stepping after the low byte sends the high byte to the next word.
                      VramCase{"IncAfterLow", 0x00, 0x1000, 1, 0x1001, 0x1000, 0x0010},
                      VramCase{"IncAfterHigh", 0x80, 0x1000, 3, 0x1003, 0x1000},
                      VramCase{"Step32", 0x81, 0x2000, 2, 0x2040, 0x2000},
                      VramCase{"Step128", 0x82, 0x0100, 1, 0x0180, 0x0100},
                      VramCase{"Step128Alias", 0x83, 0x0100, 1, 0x0180, 0x0100},
                      // Remap 1: (a & 0xFF00) | (a << 3 & 0xF8) | (a >> 5 & 7); 0x0021 -> 0x0009.
                      VramCase{"Remap8", 0x84, 0x0021, 1, 0x0022, 0x0009},
                      VramCase{"Remap9", 0x88, 0x0041, 1, 0x0042, 0x0009},
                      VramCase{"Remap10", 0x8C, 0x0081, 1, 0x0082, 0x0009},
                      VramCase{"WrapsAt15Bits", 0x80, 0xC000, 1, 0xC001, 0x4000}),
    [](const ::testing::TestParamInfo<VramCase>& i) { return std::string(i.param.name); });

TEST(PpuRegisters, VramLowIncrementDoesNotMoveOnHighFlag) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x15, 0x80);
  ppu_write(p.get(), 0x16, 0x00);
  ppu_write(p.get(), 0x17, 0x10);
  ppu_write(p.get(), 0x18, 0xAA);
  EXPECT_EQ(0x1000, p->vram_addr);
  ppu_write(p.get(), 0x19, 0xBB);
  EXPECT_EQ(0x1001, p->vram_addr);
  EXPECT_EQ(0xBBAA, p->vram[0x1000]);
}

TEST(PpuRegisters, VramReadPrefetch) {
  PpuPtr p = fresh_ppu();
  p->vram[0x0200] = 0x1122;
  p->vram[0x0201] = 0x3344;
  ppu_write(p.get(), 0x15, 0x80);  // step after the high byte
  ppu_write(p.get(), 0x16, 0x00);
  ppu_write(p.get(), 0x17, 0x02);
  EXPECT_EQ(0x22, ppu_read(p.get(), 0x39));
  EXPECT_EQ(0x11, ppu_read(p.get(), 0x3A));  // reloads from 0x0200 and steps
  EXPECT_EQ(0x0201, p->vram_addr);
  EXPECT_EQ(0x22, ppu_read(p.get(), 0x39));  // the prefetch still holds the old word
  EXPECT_EQ(0x11, ppu_read(p.get(), 0x3A));
  EXPECT_EQ(0x44, ppu_read(p.get(), 0x39));
}

TEST(PpuRegisters, CgramPortKeepsBit15AndReadMasksIt) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x21, 0xFF);
  ppu_write(p.get(), 0x22, 0x34);
  ppu_write(p.get(), 0x22, 0xF2);
  EXPECT_EQ(0xF234, p->cgram[0xFF]);
  EXPECT_EQ(0x00, p->cgram_addr);  // wrapped
  ppu_write(p.get(), 0x21, 0xFF);
  EXPECT_EQ(0x34, ppu_read(p.get(), 0x3B));
  EXPECT_EQ(0x72, ppu_read(p.get(), 0x3B));
  EXPECT_EQ(0x00, p->cgram_addr);
}

TEST(PpuRegisters, OamPortLowAndHighTable) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x02, 0xFF);
  ppu_write(p.get(), 0x03, 0x00);
  ppu_write(p.get(), 0x04, 0x11);
  EXPECT_EQ(0, p->oam[510]);  // the first byte only latches
  ppu_write(p.get(), 0x04, 0x22);
  EXPECT_EQ(0x11, p->oam[510]);
  EXPECT_EQ(0x22, p->oam[511]);
  // Writing the 256th word moves the address into the high table.
  EXPECT_EQ(1, p->oam_high);
  EXPECT_EQ(0, p->oam_addr);
  ppu_write(p.get(), 0x04, 0xA1);
  ppu_write(p.get(), 0x04, 0xA2);
  EXPECT_EQ(0xA1, p->oam[512]);
  EXPECT_EQ(0xA2, p->oam[513]);
  // The 16 high-table words repeat every 16 addresses.
  ppu_write(p.get(), 0x02, 0x13);
  ppu_write(p.get(), 0x03, 0x01);
  ppu_write(p.get(), 0x04, 0x5A);
  EXPECT_EQ(0x5A, p->oam[512 + 6]);
  // Reads step the same way.
  ppu_write(p.get(), 0x02, 0xFF);
  ppu_write(p.get(), 0x03, 0x00);
  EXPECT_EQ(0x11, ppu_read(p.get(), 0x38));
  EXPECT_EQ(0x22, ppu_read(p.get(), 0x38));
  EXPECT_EQ(0xA1, ppu_read(p.get(), 0x38));
}

TEST(PpuRegisters, FixedColourAndWindowBytes) {
  PpuPtr p = fresh_ppu();
  ppu_write(p.get(), 0x32, 0xE0 | 0x1F);  // all three components
  EXPECT_EQ(0x7FFF, p->r.fixed_color);
  ppu_write(p.get(), 0x32, 0x40 | 0x05);  // green only
  EXPECT_EQ(0x7C1F | (5 << 5), p->r.fixed_color);
  ppu_write(p.get(), 0x23, 0x12);
  ppu_write(p.get(), 0x24, 0x34);
  ppu_write(p.get(), 0x25, 0x56);
  EXPECT_EQ(0x563412u, p->r.windowsel);
  ppu_write(p.get(), 0x2A, 0xAB);
  ppu_write(p.get(), 0x2B, 0x0C);
  EXPECT_EQ(0x0CAB, p->r.wbgobjlog);
  ppu_write(p.get(), 0x30, 0x11);
  ppu_write(p.get(), 0x31, 0x22);
  const uint8_t* img = reinterpret_cast<const uint8_t*>(&p->r);
  EXPECT_EQ(0x22, img[62]);  // CGADSUB comes before CGWSEL in the image
  EXPECT_EQ(0x11, img[63]);
}

TEST(PpuRegisters, StatusAndCounterReads) {
  PpuPtr p = fresh_ppu();
  p->time_over = 1;
  EXPECT_EQ(0x81, ppu_read(p.get(), 0x3E));
  p->hcounter = 0x1AB;
  p->counters_latched = 1;
  p->field_parity = 1;
  EXPECT_EQ(0xAB, ppu_read(p.get(), 0x3C));
  EXPECT_EQ(0x01, ppu_read(p.get(), 0x3C));
  EXPECT_EQ(0xC3, ppu_read(p.get(), 0x3F));
  EXPECT_EQ(0x83, ppu_read(p.get(), 0x3F));  // latched flag cleared by the read
  EXPECT_EQ(0xAB, ppu_read(p.get(), 0x3C));  // and the second-byte flags
  // Without a machine $2137 latches nothing and reads 0.
  p->hcounter = 7;
  EXPECT_EQ(0, ppu_read(p.get(), 0x37));
  EXPECT_EQ(7, p->hcounter);
  EXPECT_EQ(0, ppu_read(p.get(), 0x40));
}

TEST(PpuRegisters, HiresBufferPitch) {
  PpuPtr p = fresh_ppu();
  std::vector<uint32_t> buf(1344 * 240);
  EXPECT_FALSE(ppu_set_hires_buffer(p.get(), buf.data(), 1022));
  EXPECT_FALSE(ppu_set_hires_buffer(p.get(), buf.data(), 5380));
  EXPECT_FALSE(ppu_set_hires_buffer(p.get(), buf.data(), 1026));
  EXPECT_TRUE(ppu_set_hires_buffer(p.get(), buf.data(), 1024));
  EXPECT_TRUE(ppu_set_hires_buffer(p.get(), nullptr, 0));
  EXPECT_EQ(0u, p->hires_pitch);
  EXPECT_FALSE(ppu_set_hires_buffer(nullptr, buf.data(), 1024));
}

TEST(PpuRegisters, StateChunkRestoresRegistersAndMemoriesOnly) {
  PpuPtr a = fresh_ppu();
  for (int i = 0; i < 32768; i++) a->vram[i] = uint16_t(i * 7);
  for (int i = 0; i < 256; i++) a->cgram[i] = uint16_t(i * 3);
  for (int i = 0; i < 544; i++) a->oam[i] = uint8_t(i);
  a->r.bgmode = 0x31;
  a->r.tm = 0x17;
  std::vector<uint8_t> buf(PPU_STATE_CHUNK_BYTES + 8);
  StateStream s;
  state_stream_init_mem(&s, buf.data(), buf.size(), true);
  ppu_transfer_state(a.get(), &s);
  EXPECT_EQ(uint64_t(PPU_STATE_CHUNK_BYTES) + 8, s.cursor);
  EXPECT_EQ(0, memcmp(buf.data(), "PPU0", 4));
  uint32_t size;
  memcpy(&size, buf.data() + 4, 4);
  EXPECT_EQ(PPU_STATE_CHUNK_BYTES, size);

  PpuPtr b = fresh_ppu();
  b->vram_addr = 0x1234;
  b->oam_addr = 0x56;
  b->scroll_prev = 0x9A;
  uint32_t gen = b->vram_generation;
  state_stream_init_mem(&s, buf.data(), buf.size(), false);
  ppu_transfer_state(b.get(), &s);
  EXPECT_EQ(0, memcmp(&a->r, &b->r, sizeof(PpuRegs)));
  EXPECT_EQ(0, memcmp(a->vram, b->vram, sizeof a->vram));
  EXPECT_EQ(0, memcmp(a->oam, b->oam, sizeof a->oam));
  EXPECT_EQ(0x1234, b->vram_addr);
  EXPECT_EQ(0x56, b->oam_addr);
  EXPECT_EQ(0x9A, b->scroll_prev);
  EXPECT_EQ(gen + 1, b->vram_generation);
}

TEST(PpuRegisters, SnapshotRoundTripNormalisesFlags) {
  PpuPtr a = fresh_ppu();
  a->vram_addr = 0xBEEF;
  a->m7_start_x = -12345;
  a->oam_latch = 0x77;
  a->tracker_line = 100;
  a->tracker_x[5] = -40;
  a->tracker_key[127] = 0xDEADBEEF;
  PpuRegisterSnapshot s;
  ppu_snapshot_capture(a.get(), &s);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&s);
  EXPECT_EQ(0xEF, raw[0]);
  EXPECT_EQ(0x77, raw[39]);
  s.field_parity = 0x40;  // any non-zero flag byte restores as 1
  s.oam_high = 9;
  PpuPtr b = fresh_ppu();
  ppu_snapshot_restore(b.get(), &s);
  EXPECT_EQ(0xBEEF, b->vram_addr);
  EXPECT_EQ(-12345, b->m7_start_x);
  EXPECT_EQ(1, b->field_parity);
  EXPECT_EQ(1, b->oam_high);
  EXPECT_EQ(-40, b->tracker_x[5]);
  EXPECT_EQ(0xDEADBEEFu, b->tracker_key[127]);
  ppu_snapshot_capture(nullptr, &s);
  ppu_snapshot_restore(b.get(), nullptr);
}

}  // namespace

namespace {

// The "[vram_pc]" line names the guest instruction that wrote the port. The
// first data write (STA $2118 at $00:800E) only reads the range; the lines
// are those of the writes after it: STA $2119 at $00:8011 and, back at word
// 0, STA $2118 at $00:8019. (The log reads its range once per process: the
// run is a child process of its own.)
TEST(PpuRegisters, VramPcLogNamesTheWritingInstruction) {
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 0x10000);
  img.put(0x008000, {0x78, 0xA9, 0x80, 0x8D, 0x15, 0x21, 0x9C, 0x16, 0x21, 0x9C, 0x17, 0x21,  // VMAIN, VMADD 0
                     0xA9, 0xAB, 0x8D, 0x18, 0x21, 0x8D, 0x19, 0x21,                          // word 0 = $ABAB
                     0x9C, 0x16, 0x21, 0xA9, 0xCD, 0x8D, 0x18, 0x21, 0x80, 0xFE});           // VMADDL 0, low = $CD
  img.set_reset(0x8000);
  img.finish();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_VRAM_PC_LOG", "0000-0000", 1);
        testing::internal::CaptureStderr();
        if (frame_driver_machine_create(img.data.data(), img.data.size(), "test")) frame_driver_run_frames(1, 0);
        fflush(stderr);
        const std::string text = testing::internal::GetCapturedStderr();
        std::string lines;
        for (size_t at = 0; at < text.size();) {
          size_t end = text.find('\n', at);
          end = end == std::string::npos ? text.size() : end + 1;
          if (text.compare(at, 9, "[vram_pc]") == 0) lines += text.substr(at, end - at);
          at = end;
        }
        fprintf(stderr, "<%s>", lines.c_str());
        fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0),
      "<\\[vram_pc\\] f=[0-9]+ pc=\\$008011 \\$2119 word=\\$0000 val=\\$AB[^\n]*\n"
      "\\[vram_pc\\] f=[0-9]+ pc=\\$008019 \\$2118 word=\\$0000 val=\\$CD[^\n]*\n>");
}


// LUMENFORGE_VRAM_PC_LOG takes two hexadecimal word addresses joined by "-",
// optionally ":" and a decimal line count; any other text (a blank, a sign,
// "0x", an empty count) leaves the log off. (Read once per process: each
// value in a child process of its own; the status is 1 when a write to word
// $0010 after the first was logged.)
TEST(PpuRegisters, VramPcLogTakesOnlyItsForm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* value;
    int on;
  } cases[] = {{"10-10", 1},   {"000f-0011:3", 1}, {"0A-1f", 1},    {" 10-10", 0}, {"10- 10", 0}, {"10-10: 3", 0},
               {"+10-10", 0},  {"10-+10", 0},      {"0x10-0x10", 0}, {"10-10:", 0}, {"10-10:+3", 0}, {"10-10 ", 0},
               {"10-10:3x", 0}, {"10", 0}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          setenv("LUMENFORGE_VRAM_PC_LOG", c.value, 1);
          PpuPtr p = fresh_ppu();
          testing::internal::CaptureStderr();
          for (int i = 0; i < 2; i++) {
            ppu_write(p.get(), 0x16, 0x10);  // VMADDL: word $0010
            ppu_write(p.get(), 0x17, 0x00);
            ppu_write(p.get(), 0x18, 0xAA);
          }
          const std::string said = testing::internal::GetCapturedStderr();
          _exit(said.find("[vram_pc] ") != std::string::npos ? 1 : 0);
        },
        ::testing::ExitedWithCode(c.on), "")
        << "'" << c.value << "'";
  }
}

// The sprite fetch of a line: even steps load the current sprite, odd ones
// fetch one of its tiles and move to the previous kept sprite once it has none
// left; the answer is the sprite current after the last step.
TEST(PpuRegisters, RenderStepAnswersTheSpriteCurrentAfterTheLastStep) {
  PpuPtr p(ppu_new());
  ASSERT_TRUE(p);
  ppu_reset(p.get());
  for (int i = 0; i < 128; i++) p->oam[i * 4 + 1] = 0xF0;  // off the line
  // Sprites 3 and 5, 8 by 8, on line 10; sprite 5 is kept last.
  for (int i : {3, 5}) {
    p->oam[i * 4] = uint8_t(16 * i);
    p->oam[i * 4 + 1] = 8;
  }
  struct Case {
    int steps, sprite;
  } cases[] = {{0, 5}, {1, 3}, {2, 3}, {3, 3}, {69, 3}};
  for (const Case& c : cases) EXPECT_EQ(ppu_oam_render_step(p.get(), 10, c.steps, -1), c.sprite) << c.steps;
  EXPECT_EQ(ppu_oam_render_step(p.get(), 100, 5, 77), 77) << "no sprite on the line";
}

}  // namespace
