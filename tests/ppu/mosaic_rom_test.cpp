// Mosaic on whole machines (tests/ppu/mosaic_modes.s, one ROM per BG mode):
// block sizes 1, 2 and 16 from the field's first line and after a MOSAIC write
// in mid-field. The span path (modes 0-3 and 7) starts its blocks at lines
// that are multiples of the size and draws no mosaic in modes 2 and 3; the
// reference renderer (modes 4-6) counts its blocks from the field's first
// line until a MOSAIC write, and from line 0 after it. Every line that the
// beam scheduler's re-render draws must equal the reference renderer's line
// for the same state under the span path's rules, and the 16 x 16 blocks
// must show where mosaic is drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ppu_render.h"
#include "support/rom_runner.h"
#include "support/testdata.h"

namespace {

struct Compare {
  int mode = 0;
  std::vector<uint32_t> drawn;  // the field as re-rendered, 256 x 224
  std::vector<uint32_t> ref;
  int lines_differ = 0;
  int first_line = 0, first_x = 0;
};

bool span_mode(int mode) { return mode <= 3 || mode == 7; }

// After each re-rendered line: the line again from the reference renderer
// into a row of its own; for a span mode with its blocks counted from line
// 0, or without mosaic in modes 2 and 3.
void compare_line(Ppu* p, int line, void* user) {
  Compare* c = static_cast<Compare*>(user);
  const uint8_t mosaic = p->r.mosaic, start = p->mosaic_start_line;
  if (span_mode(c->mode)) p->mosaic_start_line = 0;
  if (c->mode == 2 || c->mode == 3) p->r.mosaic = 0;
  const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(p->frame) +
                                                          size_t(line - 1) * p->frame_pitch);
  uint32_t* drawn = &c->drawn[size_t(line - 1) * 256];
  memcpy(drawn, row, 256 * sizeof(uint32_t));
  std::vector<uint32_t> scratch(size_t(line) * (p->frame_pitch / 4));
  uint32_t* frame = p->frame;
  p->frame = scratch.data();
  reference_render_line(p, line);
  p->frame = frame;
  p->r.mosaic = mosaic;
  p->mosaic_start_line = start;
  uint32_t* ref = &c->ref[size_t(line - 1) * 256];
  memcpy(ref, &scratch[size_t(line - 1) * (p->frame_pitch / 4)], 256 * sizeof(uint32_t));
  if (memcmp(drawn, ref, 256 * sizeof(uint32_t)) != 0 && !c->lines_differ++) {
    c->first_line = line;
    while (drawn[c->first_x] == ref[c->first_x]) c->first_x++;
  }
}

// Whether lines a..b-1 of the picture are made of 16 x 16 blocks from column 0.
bool blocks_of_16(const std::vector<uint32_t>& pic, int a, int b) {
  for (int line = a; line < b; line++)
    for (int x = 0; x < 256; x++)
      if (pic[size_t(line - 1) * 256 + x] != pic[size_t(a - 1) * 256 + (x & ~15)]) return false;
  return true;
}

class MosaicRom : public testing::TestWithParam<int> {};

TEST_P(MosaicRom, EveryBlockSizeDrawsItsBlocks) {
  const int mode = GetParam();
  std::vector<uint8_t> rom;
  const std::string path = testsupport::test_rom_path("ppu_mosaic_mode" + std::to_string(mode));
  ASSERT_TRUE(testsupport::read_rom(path, &rom)) << path;
  ASSERT_NE(testsupport::rom_start(rom, true), nullptr);
  const bool render = ppu_set_render_enabled(true);
  int fields_checked = 0, sixteen_top = 0, sixteen_below = 0;
  for (int f = 0; f < 90 && fields_checked < 9; f++) {
    frame_driver_run_frames(1, 0);
    // The ROM has set up its picture once the NMI has counted a few fields.
    if (g_snes->ram[0] < 3) continue;
    const int phase = g_snes->ram[2];  // the size of the field just shown
    Compare c;
    c.mode = mode;
    c.drawn.assign(256 * 224, 0);
    c.ref.assign(256 * 224, 0);
    testing::internal::CaptureStderr();
    beam_rerender_field(compare_line, &c);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.lines_differ, 0) << "mode " << mode << " size phase " << phase << ": first at line " << c.first_line
                                 << " column " << c.first_x;
    // Sizes 1, 2, 16 from the field's start (blocks from line 0 on the span
    // path, from line 1 on the reference renderer's), the next size after the
    // write at line 100 (blocks from line 0).
    const int top = span_mode(mode) ? 16 : 17;
    if (phase == 2) sixteen_top += blocks_of_16(c.drawn, top, top + 16) && blocks_of_16(c.drawn, top + 64, top + 80);
    if (phase == 1) sixteen_below += blocks_of_16(c.drawn, 112, 128) && blocks_of_16(c.drawn, 208, 224);
    fields_checked++;
  }
  ppu_set_render_enabled(render);
  testsupport::rom_stop();
  EXPECT_EQ(fields_checked, 9);
  if (mode == 2 || mode == 3) {
    EXPECT_EQ(sixteen_top + sixteen_below, 0) << "no mosaic in modes 2 and 3";
  } else {
    EXPECT_GT(sixteen_top, 0) << "16 x 16 blocks from the field's first line";
    EXPECT_GT(sixteen_below, 0) << "16 x 16 blocks from the mid-field write on";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MosaicRom, testing::Range(0, 8),
                         [](const testing::TestParamInfo<int>& i) { return "Mode" + std::to_string(i.param); });

}  // namespace
