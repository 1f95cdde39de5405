// Line driver: sprite evaluation limits and sizes, priority rotation, the
// fallback choice, colour math corner cases of the composition, and the beam
// picture history (replay, "PJR2" save/load/validation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "lumenforge/machine/snes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ppu_render.h"
#include "support/ppu_handle.h"

namespace {

// Places sprite i at (x, y) with tile and attributes; size bit in the high table.
void put_sprite(Ppu* p, int i, int x, int y, int tile, int attr, bool large = false) {
  p->oam[i * 4] = uint8_t(x);
  p->oam[i * 4 + 1] = uint8_t(y);
  p->oam[i * 4 + 2] = uint8_t(tile);
  p->oam[i * 4 + 3] = uint8_t(attr);
  int sh = (i & 3) * 2;
  uint8_t& hi = p->oam[512 + (i >> 2)];
  hi = uint8_t((hi & ~(3 << sh)) | (((x >> 8) & 1) << sh) | ((large ? 1 : 0) << (sh + 1)));
}

// All sprites off the picture: X = -256 lies wholly left of column 0 for every size.
void clear_sprites(Ppu* p) {
  for (int i = 0; i < 128; i++) put_sprite(p, i, 0x100, 240, 0, 0);
}

// Solid 4bpp sprite tile t with colour index c (1..15) in every pixel.
void solid_obj_tile(Ppu* p, int t, int c) {
  for (int row = 0; row < 8; row++) {
    uint16_t w01 = uint16_t(((c & 1) ? 0x00FF : 0) | ((c & 2) ? 0xFF00 : 0));
    uint16_t w23 = uint16_t(((c & 4) ? 0x00FF : 0) | ((c & 8) ? 0xFF00 : 0));
    p->vram[(t * 16 + row) & 0x7FFF] = w01;
    p->vram[(t * 16 + row + 8) & 0x7FFF] = w23;
  }
}

int count_sprite_pixels(const Ppu* p) {
  int n = 0;
  for (int x = 0; x < 256; x++)
    if (p->obj_line[x + PPU_LINE_ORIGIN] != PPU_BACKDROP_ENTRY) n++;
  return n;
}

struct LimitCase {
  const char* name;
  int sprites;
  uint32_t flags;
  int expect_pixels;
  bool range_over;
  bool time_over;
};

class SpriteLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SpriteLimits, RangeAndTimeOver) {
  const LimitCase& c = GetParam();
  PpuPtr p = fresh_ppu();
  clear_sprites(p.get());
  solid_obj_tile(p.get(), 1, 3);
  p->render_flags = c.flags;
  // 8x8 sprites side by side (wrapping round the 256 columns) on line 10.
  for (int i = 0; i < c.sprites; i++) put_sprite(p.get(), i, (i * 8) & 0xFF, 9, 1, 0x30);
  ppu_prepare_line(p.get(), 10);
  EXPECT_EQ(c.expect_pixels, count_sprite_pixels(p.get()));
  EXPECT_EQ(c.range_over, p->range_over != 0);
  EXPECT_EQ(c.time_over, p->time_over != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpriteLimits,
    ::testing::Values(LimitCase{"ThirtyTwoFit", 32, 0, 256, false, false},
                      // The 33rd sprite in range is dropped and sets range-over.
                      LimitCase{"ThirtyThirdDropped", 33, 0, 256, true, false},
                      LimitCase{"NoSpriteLimits", 33, 8, 256, false, false}),
    [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

TEST(SpriteEvaluation, TileLimitDropsTheThirtyFifthTile) {
  PpuPtr p = fresh_ppu();
  clear_sprites(p.get());
  p->r.obsel = 0x60;  // 16x32 / 32x32: small sprites are 16 wide
  for (int t = 0; t < 64; t++) solid_obj_tile(p.get(), t, 5);
  // 18 small 16x32 sprites = 36 tiles: the tile pass runs from the last
  // sprite in the list, so the first sprites lose their tiles.
  for (int i = 0; i < 18; i++) put_sprite(p.get(), i, i * 14, 0, 0, 0x30);
  ppu_prepare_line(p.get(), 5);
  EXPECT_TRUE(p->time_over);
  EXPECT_FALSE(p->range_over);
  // Sprite 0 (drawn last) lost both tiles; sprite 17 was drawn.
  EXPECT_EQ(PPU_BACKDROP_ENTRY, p->obj_line[0 + PPU_LINE_ORIGIN]);
  EXPECT_NE(PPU_BACKDROP_ENTRY, p->obj_line[17 * 14 + PPU_LINE_ORIGIN]);
}

TEST(SpriteEvaluation, TilesOffScreenDoNotCount) {
  PpuPtr p = fresh_ppu();
  clear_sprites(p.get());
  p->r.obsel = 0xA0;  // 32x32 / 64x64
  solid_obj_tile(p.get(), 0, 1);
  // Large 64-wide sprites at X = -56: only their last tile is visible.
  for (int i = 0; i < 30; i++) put_sprite(p.get(), i, 0x1C8, 0, 0, 0, true);
  ppu_prepare_line(p.get(), 1);
  EXPECT_FALSE(p->time_over);
}

TEST(SpriteEvaluation, SixteenByThirtyTwoSize) {
  PpuPtr p = fresh_ppu();
  clear_sprites(p.get());
  p->r.obsel = 0xC0;  // size 6: 16x32 small
  for (int t = 0; t < 256; t++) solid_obj_tile(p.get(), t, 2);
  put_sprite(p.get(), 0, 100, 50, 0, 0);
  ppu_prepare_line(p.get(), 51 + 31);  // the sprite's last row
  EXPECT_EQ(16, count_sprite_pixels(p.get()));
  ppu_prepare_line(p.get(), 51 + 32);
  EXPECT_EQ(0, count_sprite_pixels(p.get()));
}

TEST(SpriteEvaluation, ObjInterlaceHalvesTheHeight) {
  PpuPtr p = fresh_ppu();
  clear_sprites(p.get());
  p->r.setini = 0x02;
  for (int t = 0; t < 256; t++) solid_obj_tile(p.get(), t, 2);
  put_sprite(p.get(), 0, 0, 20, 0, 0);  // 8x8
  ppu_prepare_line(p.get(), 21 + 3);
  EXPECT_EQ(8, count_sprite_pixels(p.get()));
  ppu_prepare_line(p.get(), 21 + 4);
  EXPECT_EQ(0, count_sprite_pixels(p.get()));
}

TEST(SpriteEvaluation, PriorityRotationPutsTheFirstSpriteOnTop) {
  PpuPtr p = fresh_ppu();
  clear_sprites(p.get());
  solid_obj_tile(p.get(), 1, 1);
  solid_obj_tile(p.get(), 2, 2);
  put_sprite(p.get(), 4, 40, 0, 1, 0);
  put_sprite(p.get(), 5, 40, 0, 2, 0);
  // Without rotation sprite 4 comes first and wins.
  ppu_prepare_line(p.get(), 1);
  EXPECT_EQ(1, p->obj_line[40 + PPU_LINE_ORIGIN] & 15);
  // OAMADDH bit 7 with OAMADDL = 10: sprite 5 is evaluated first and wins.
  p->r.oamaddh = 0x80;
  p->r.oamaddl = 10;
  ppu_prepare_line(p.get(), 1);
  EXPECT_EQ(2, p->obj_line[40 + PPU_LINE_ORIGIN] & 15);
}

TEST(SpriteEvaluation, EntryCarriesRankCodeAndPalette) {
  PpuPtr p = fresh_ppu();
  clear_sprites(p.get());
  solid_obj_tile(p.get(), 1, 7);
  put_sprite(p.get(), 0, 10, 0, 1, 0x20 | (5 << 1));  // priority 2, palette 5
  put_sprite(p.get(), 1, 30, 0, 1, 0x00 | (2 << 1));  // priority 0, palette 2
  ppu_prepare_line(p.get(), 1);
  EXPECT_EQ(0xA000 | 0x0400 | (128 + 80 + 7), p->obj_line[10 + PPU_LINE_ORIGIN]);
  EXPECT_EQ(0x2000 | 0x0600 | (128 + 32 + 7), p->obj_line[30 + PPU_LINE_ORIGIN]);
}

// ---- Composition corner cases ----

struct ComposeFixture {
  PpuPtr p = fresh_ppu();
  std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 240);
  ComposeFixture() {
    ppu_set_frame_buffer(p.get(), frame.data(), 1024, 0);
    clear_sprites(p.get());
    p->r.inidisp = 0x0F;
  }
  uint32_t pixel(int line, int x) {
    ppu_process_line(p.get(), line, true, false);
    return frame[size_t(line - 1) * 256 + x];
  }
};

TEST(Composition, ForcedBlankIsBlack) {
  ComposeFixture f;
  f.p->cgram[0] = 0x7FFF;
  EXPECT_EQ(0xFFFFFFu, f.pixel(1, 0));
  f.p->r.inidisp = 0x8F;
  EXPECT_EQ(0u, f.pixel(1, 0));
}

TEST(Composition, HalfMathOverTransparentSubScreenAddsFixedColourUnhalved) {
  ComposeFixture f;
  f.p->cgram[0] = 0x0008;  // backdrop red 8
  f.p->r.cgwsel = 0x02;    // sub screen operand
  f.p->r.cgadsub = 0x60;   // add, half, backdrop
  f.p->r.fixed_color = 4;  // red 4
  f.p->r.ts = 0;           // nothing on the sub screen
  uint32_t v = f.pixel(1, 0);
  // 8 + 4 = 12, not halved.
  uint8_t expect = uint8_t((12 << 3) | (12 >> 2));
  EXPECT_EQ(uint32_t(expect) << 16, v);
}

TEST(Composition, ClipOutsideWindowStillAddsOperand) {
  ComposeFixture f;
  f.p->cgram[0] = 0x001F;
  f.p->r.cgwsel = 0x40;        // clip to black outside the colour window
  f.p->r.cgadsub = 0x20;       // add to the backdrop
  f.p->r.fixed_color = 3 << 10;  // blue 3
  f.p->r.windowsel = 0x2u << 20;  // colour window: window 1 on
  f.p->r.window[0] = 100;
  f.p->r.window[1] = 200;
  uint32_t outside = f.pixel(1, 10);
  uint8_t b3 = uint8_t((3 << 3) | (3 >> 2));
  EXPECT_EQ(uint32_t(b3), outside);  // red clipped away, fixed blue added
  EXPECT_EQ(0xFF0000u | b3, f.frame[150]);
}

TEST(Composition, Mode1Bg3PriorityCoversSprites) {
  ComposeFixture f;
  Ppu* p = f.p.get();
  p->r.bgmode = 0x09;  // mode 1 with the BG3 priority bit
  p->r.tm = 0x14;      // BG3 and OBJ
  p->r.bgsc[2] = 0x40; // BG3 map at 0x4000
  p->vram[0x4000] = 0x2001;  // tile 1, priority 1
  p->r.bg_tile_adr = 0x0200; // BG3 characters at 0x2000
  for (int row = 0; row < 8; row++) p->vram[0x2000 + 8 + row] = 0x00FF;  // colour 1
  p->cgram[1] = 0x001F;
  p->cgram[128 + 1] = 0x7C00;
  solid_obj_tile(p, 0, 1);
  put_sprite(p, 0, 0, 0, 0, 0x30);  // priority 3
  EXPECT_EQ(0xFF0000u, f.pixel(1, 0));
  p->r.bgmode = 0x01;  // without the bit the sprite is in front
  EXPECT_EQ(0x0000FFu, f.pixel(1, 0));
}

TEST(LineDriver, FallbackLinesUseTheReferenceRenderer) {
  ComposeFixture f;
  uint64_t span0, ref0, st0, span1, ref1, st1;
  ppu_line_counters(&span0, &ref0, &st0);
  f.p->r.bgmode = 5;
  f.pixel(1, 0);
  f.p->r.bgmode = 1;
  f.pixel(2, 0);
  ppu_process_line(f.p.get(), 3, false, false);
  ppu_line_counters(&span1, &ref1, &st1);
  EXPECT_EQ(ref0 + 1, ref1);
  EXPECT_EQ(span0 + 1, span1);
  EXPECT_EQ(st0 + 1, st1);
}

// ---- Beam picture history ----

struct MachineFixture {
  Snes machine{};
  PpuPtr p = fresh_ppu();
  Snes* saved = g_snes;
  MachineFixture() {
    machine.ppu = p.get();
    g_snes = &machine;
    snes_link_parts();
    ppu_history_reset();
  }
  ~MachineFixture() {
    ppu_history_reset();
    g_snes = saved;
  }
  void write_at(int line, uint8_t reg, uint8_t v) {
    machine.v = uint16_t(line);
    ppu_write(p.get(), reg, v);
  }
};

TEST(BeamHistory, ReplayRebuildsTheFieldAndRestoresTheLiveState) {
  MachineFixture m;
  Ppu* p = m.p.get();
  std::vector<uint32_t> frame(256 * 240);
  ppu_set_frame_buffer(p, frame.data(), 1024, 0);
  ppu_history_arm(p);
  m.machine.v = 225;
  ppu_history_flip();  // V-blank: this field's recording starts here
  m.write_at(230, 0x00, 0x0F);
  m.write_at(230, 0x21, 0x00);
  m.write_at(230, 0x22, 0x1F);  // backdrop red
  m.write_at(230, 0x22, 0x00);
  m.machine.v = 0;
  ppu_run_line_state_only(p, 0);
  m.write_at(100, 0x21, 0x00);
  m.write_at(100, 0x22, 0x00);  // backdrop blue from line 100 on
  m.write_at(100, 0x22, 0x7C);
  m.machine.v = 225;
  ppu_history_flip();
  m.write_at(226, 0x21, 0x00);  // the next field's writes change the live state
  m.write_at(226, 0x22, 0xE0);
  m.write_at(226, 0x22, 0x03);
  ASSERT_EQ(0x03E0, p->cgram[0]);
  PpuRegs regs_before = p->r;
  std::vector<uint16_t> vram_before(p->vram, p->vram + 32768);

  ASSERT_TRUE(ppu_history_ready());
  ppu_history_replay_begin(p);
  for (int line = 1; line <= 224; line++) {
    ppu_history_replay_line(p, line - 1);
    ppu_replay_render_line(p, line);
  }
  ppu_history_replay_end(p);
  EXPECT_EQ(0xFF0000u, frame[0]);                    // line 1
  EXPECT_EQ(0xFF0000u, frame[size_t(99) * 256]);     // line 100 is drawn before its writes
  EXPECT_EQ(0x0000FFu, frame[size_t(100) * 256]);    // line 101 shows the write made during line 100
  EXPECT_EQ(0x03E0, p->cgram[0]);
  EXPECT_EQ(0, memcmp(&regs_before, &p->r, sizeof regs_before));
  EXPECT_EQ(0, memcmp(vram_before.data(), p->vram, sizeof p->vram));
}

// The replay draws with the field's own OAM and VRAM and leaves the live ones
// as they were, whether the live memories are the field's start (a field that
// put its VRAM words and OAM entry back as they were on its last line, which
// the replay does not reach) or not (one that left them changed).
TEST(BeamHistory, ReplayedMemoriesAreTheFieldsAndTheLiveOnesStay) {
  for (bool put_back : {true, false}) {
    SCOPED_TRACE(put_back ? "put back" : "left changed");
    MachineFixture m;
    Ppu* p = m.p.get();
    std::vector<uint32_t> frame(256 * 240);
    ppu_set_frame_buffer(p, frame.data(), 1024, 0);
    // Mode 0 BG1, every map entry tile 0, which starts blank.
    p->r.tm = 0x01;
    p->r.bgsc[0] = 0x10;  // map at word 0x1000
    p->cgram[1] = 0x001F;
    p->r.inidisp = 0x0F;
    ppu_history_arm(p);
    m.machine.v = 225;
    ppu_history_flip();
    m.machine.v = 0;
    ppu_run_line_state_only(p, 0);
    // During line 50 tile 0 becomes solid colour 1 and sprite 0 moves; with
    // put_back both go back during line 224.
    auto put_tile = [&](int line, uint8_t plane0) {
      m.write_at(line, 0x15, 0x80);
      m.write_at(line, 0x16, 0x00);
      m.write_at(line, 0x17, 0x00);
      for (int row = 0; row < 8; row++) {
        m.write_at(line, 0x18, plane0);
        m.write_at(line, 0x19, 0x00);
      }
      m.write_at(line, 0x02, 0x00);
      m.write_at(line, 0x03, 0x00);
      m.write_at(line, 0x04, uint8_t(plane0 ? 40 : 0));
      m.write_at(line, 0x04, 0);
    };
    put_tile(50, 0xFF);
    if (put_back) put_tile(224, 0x00);
    m.machine.v = 225;
    ppu_history_flip();
    std::vector<uint16_t> vram_before(p->vram, p->vram + 32768);
    std::vector<uint8_t> oam_before(p->oam, p->oam + 544);
    const uint32_t vram_gen = p->vram_generation, oam_gen = p->oam_generation;
    ppu_history_replay_begin(p);
    for (int line = 1; line <= 224; line++) {
      ppu_history_replay_line(p, line - 1);
      ppu_replay_render_line(p, line);
    }
    ppu_history_replay_end(p);
    const uint32_t red = 0xFF0000u;
    EXPECT_NE(red, frame[size_t(49) * 256]);  // line 50 is drawn before its writes
    EXPECT_EQ(red, frame[size_t(50) * 256]);
    EXPECT_EQ(red, frame[size_t(223) * 256 + 200]);
    EXPECT_EQ(vram_before, std::vector<uint16_t>(p->vram, p->vram + 32768));
    EXPECT_EQ(oam_before, std::vector<uint8_t>(p->oam, p->oam + 544));
    EXPECT_EQ(vram_gen, p->vram_generation);
    EXPECT_EQ(oam_gen, p->oam_generation);
  }
}

TEST(BeamHistory, SaveLoadAndValidation) {
  MachineFixture m;
  Ppu* p = m.p.get();
  ppu_history_arm(p);
  m.write_at(10, 0x2C, 0x11);
  m.write_at(20, 0x2D, 0x22);
  std::vector<uint8_t> block(PPU_HISTORY_STATE_BYTES);
  StateStream s;
  state_stream_init_mem(&s, block.data(), block.size(), true);
  ASSERT_TRUE(ppu_history_save(&s));
  EXPECT_EQ(uint64_t(PPU_HISTORY_STATE_BYTES), s.cursor);
  EXPECT_EQ(0, memcmp(block.data(), "PJR2", 4));
  EXPECT_TRUE(ppu_history_validate(block.data(), block.size()));
  EXPECT_FALSE(ppu_history_validate(block.data(), block.size() - 1));
  EXPECT_FALSE(ppu_history_validate(nullptr, block.size()));

  // A record with field line 262 makes the block invalid and a load keeps the live history.
  std::vector<uint8_t> bad = block;
  size_t rec0 = 24 + 67632;
  uint16_t line262 = 262;
  memcpy(&bad[rec0], &line262, 2);
  EXPECT_FALSE(ppu_history_validate(bad.data(), bad.size()));
  state_stream_init_mem(&s, bad.data(), bad.size(), false);
  EXPECT_FALSE(ppu_history_load(&s));

  // A register that the mode does not record is invalid too.
  bad = block;
  uint16_t reg = 0x2140;
  memcpy(&bad[rec0 + 2], &reg, 2);
  EXPECT_FALSE(ppu_history_validate(bad.data(), bad.size()));

  ppu_history_reset();
  state_stream_init_mem(&s, block.data(), block.size(), false);
  ASSERT_TRUE(ppu_history_load(&s));
  EXPECT_TRUE(ppu_history_ready());
  char json[4096];
  int n = ppu_history_json(json, sizeof json);
  ASSERT_GT(n, 0);
  EXPECT_NE(nullptr, strstr(json, "{\"l\":10,\"r\":\"0x212C\",\"v\":\"0x11\"}"));
}

// The block holds each buffer's records in use and zeros after them, even where
// the buffer still holds older records from an earlier, longer field; the same
// bytes reach a memory stream, a FILE stream and a stream of its own transfer.
TEST(BeamHistory, BlockHoldsOnlyTheRecordsInUse) {
  MachineFixture m;
  Ppu* p = m.p.get();
  constexpr size_t kHead = 24, kCount = 67624, kRecords = 67632;
  auto save = [](int way) {
    std::vector<uint8_t> out(PPU_HISTORY_STATE_BYTES, 0xEE);
    StateStream s;
    if (way == 0) {
      state_stream_init_mem(&s, out.data(), out.size(), true);
      EXPECT_TRUE(ppu_history_save(&s));
      EXPECT_EQ(uint64_t(PPU_HISTORY_STATE_BYTES), s.cursor);
    } else if (way == 1) {
      FILE* f = tmpfile();
      state_stream_init_file(&s, f, true);
      EXPECT_TRUE(ppu_history_save(&s));
      fflush(f);
      EXPECT_EQ(long(PPU_HISTORY_STATE_BYTES), ftell(f));
      rewind(f);
      EXPECT_EQ(out.size(), fread(out.data(), 1, out.size(), f));
      fclose(f);
    } else {
      // A transfer of its own: bytes appended as they come.
      static std::vector<uint8_t>* sink;
      std::vector<uint8_t> got;
      sink = &got;
      state_stream_init_mem(&s, nullptr, 0, true);
      s.transfer = [](StateStream* st, void* d, size_t n) {
        sink->insert(sink->end(), static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + n);
        st->cursor += n;
      };
      EXPECT_TRUE(ppu_history_save(&s));
      out = got;
    }
    return out;
  };
  auto zeros_after_records = [&](const std::vector<uint8_t>& b, int place) {
    const size_t base = kHead + size_t(place) * PPU_HISTORY_BUFFER_BYTES;
    uint32_t count;
    memcpy(&count, &b[base + kCount], 4);
    for (size_t i = base + kRecords + size_t(count) * 6; i < base + PPU_HISTORY_BUFFER_BYTES; i++)
      if (b[i] != 0) return false;
    return true;
  };

  // Not armed: the head names the mode and everything after it is zero.
  std::vector<uint8_t> idle = save(0);
  EXPECT_EQ(0, memcmp(idle.data(), "PJR2", 4));
  EXPECT_TRUE(std::all_of(idle.begin() + 8, idle.end(), [](uint8_t v) { return v == 0; }));

  // Place 0: 40 records, then 1 after a flip back; place 1: 3 records.
  ppu_history_arm(p);
  for (int i = 0; i < 40; i++) m.write_at(10 + i, 0x2C, uint8_t(i + 1));
  m.machine.v = 225;
  ppu_history_flip();
  for (int i = 0; i < 3; i++) m.write_at(20 + i, 0x2D, uint8_t(i + 1));
  m.machine.v = 225;
  ppu_history_flip();
  m.write_at(30, 0x2C, 0x77);
  const std::vector<uint8_t> block = save(0);
  uint32_t count0, count1;
  memcpy(&count0, &block[kHead + kCount], 4);
  memcpy(&count1, &block[kHead + PPU_HISTORY_BUFFER_BYTES + kCount], 4);
  EXPECT_EQ(1u, count0);
  EXPECT_EQ(3u, count1);
  EXPECT_TRUE(zeros_after_records(block, 0));
  EXPECT_TRUE(zeros_after_records(block, 1));
  EXPECT_EQ(0x77, block[kHead + kRecords + 4]);
  EXPECT_TRUE(ppu_history_validate(block.data(), block.size()));
  EXPECT_EQ(block, save(1));
  EXPECT_EQ(block, save(2));

  // Loaded back and saved again: the same block.
  std::vector<uint8_t> copy = block;
  StateStream rd;
  state_stream_init_mem(&rd, copy.data(), copy.size(), false);
  ASSERT_TRUE(ppu_history_load(&rd));
  EXPECT_EQ(block, save(0));
}

TEST(BeamHistory, OverflowRefusesReplayAndSave) {
  MachineFixture m;
  Ppu* p = m.p.get();
  ppu_history_arm(p);
  for (uint32_t i = 0; i < PPU_HISTORY_RECORDS + 5; i++) m.write_at(5, 0x2C, uint8_t(i));
  EXPECT_FALSE(ppu_history_ready());
  std::vector<uint8_t> block(PPU_HISTORY_STATE_BYTES);
  StateStream s;
  state_stream_init_mem(&s, block.data(), block.size(), true);
  EXPECT_FALSE(ppu_history_save(&s));
}

TEST(WriteJournal, RecordsRegisterWritesButNotDataPorts) {
  MachineFixture m;
  uint32_t before = ppu_journal_count();
  m.write_at(3, 0x2C, 0x01);
  m.write_at(3, 0x18, 0x01);  // data ports are not journaled
  m.write_at(3, 0x22, 0x01);
  EXPECT_EQ(before + 1, ppu_journal_count());
}

}  // namespace

namespace {

// Fills a 4bpp tile with colour c in every pixel at character word address base.
void solid_bg_tile_4bpp(Ppu* p, unsigned base, int tile, int c) {
  for (int row = 0; row < 8; row++) {
    p->vram[(base + tile * 16 + row) & 0x7FFF] = uint16_t(((c & 1) ? 0x00FF : 0) | ((c & 2) ? 0xFF00 : 0));
    p->vram[(base + tile * 16 + row + 8) & 0x7FFF] = uint16_t(((c & 4) ? 0x00FF : 0) | ((c & 8) ? 0xFF00 : 0));
  }
}

TEST(Widescreen, Bg1ExtendsBg3StaysAndSpritesShowAtTheRight) {
  PpuPtr p = fresh_ppu();
  const int extra = 32, width = 256 + 2 * extra;
  std::vector<uint32_t> frame(size_t(width) * 240);
  ppu_set_frame_buffer(p.get(), frame.data(), uint32_t(width * 4), 0);
  ppu_set_widescreen_columns(p.get(), extra);
  clear_sprites(p.get());
  PpuRegs* r = &p->r;
  r->inidisp = 0x0F;
  r->bgmode = 1;
  r->bgsc[0] = 0x40;  // BG1 map 0x4000, every entry tile 1
  for (int i = 0; i < 1024; i++) p->vram[0x4000 + i] = 0x0001;
  solid_bg_tile_4bpp(p.get(), 0, 1, 1);
  p->cgram[0] = 0x7C00;  // backdrop blue
  p->cgram[1] = 0x001F;  // BG1 red
  r->tm = 0x01;
  ppu_process_line(p.get(), 1, true, false);
  EXPECT_EQ(0xFF0000u, frame[0]);               // column -32
  EXPECT_EQ(0xFF0000u, frame[size_t(width - 1)]);  // column 287
  // BG3 alone: its margins show the backdrop.
  r->tm = 0x04;
  r->bgsc[2] = 0x40;
  r->bg_tile_adr = 0x0000;
  for (int row = 0; row < 8; row++) p->vram[1 * 8 + row] = 0x00FF;  // 2bpp tile 1, colour 1
  ppu_process_line(p.get(), 2, true, false);
  const uint32_t* row2 = &frame[size_t(width)];
  EXPECT_EQ(0x0000FFu, row2[0]);
  EXPECT_EQ(0xFF0000u, row2[extra]);
  EXPECT_EQ(0xFF0000u, row2[extra + 255]);
  EXPECT_EQ(0x0000FFu, row2[extra + 256]);
  // A sprite at OAM X 260 appears in the right margin instead of wrapping left.
  r->tm = 0x10;
  solid_obj_tile(p.get(), 0, 1);
  ppu_write(p.get(), 0x21, 129);  // through the port, as the guest does
  ppu_write(p.get(), 0x22, 0xE0);
  ppu_write(p.get(), 0x22, 0x03);
  put_sprite(p.get(), 0, 260, 2, 0, 0);
  ppu_process_line(p.get(), 3, true, false);
  const uint32_t* row3 = &frame[size_t(width) * 2];
  EXPECT_EQ(0x00FF00u, row3[extra + 260]);
  EXPECT_EQ(0x00FF00u, row3[extra + 267]);
  EXPECT_EQ(0x0000FFu, row3[extra + 259]);
  EXPECT_EQ(0x0000FFu, row3[extra + 4]);  // not wrapped to column 4
}

TEST(ReferenceRenderer, Mode5MainShowsOddAndSubEvenHiresColumns) {
  PpuPtr p = fresh_ppu();
  std::vector<uint32_t> frame(256 * 240), hires(256 * 240);
  ppu_set_frame_buffer(p.get(), frame.data(), 1024, 0);
  ASSERT_TRUE(ppu_set_hires_buffer(p.get(), hires.data(), 1024));
  clear_sprites(p.get());
  PpuRegs* r = &p->r;
  r->inidisp = 0x0F;
  r->bgmode = 5;
  r->tm = 0x01;
  r->ts = 0x01;
  r->bgsc[0] = 0x40;
  for (int i = 0; i < 1024; i++) p->vram[0x4000 + i] = 0x0000;  // tile 0 everywhere
  // Row 0 of tile 0: only the leftmost hi-res pixel of each 8-pixel half is set.
  for (int row = 0; row < 8; row++) {
    p->vram[row] = 0x0080;
    p->vram[16 + row] = 0x0080;
  }
  p->cgram[0] = 0x7C00;
  p->cgram[1] = 0x001F;
  ppu_process_line(p.get(), 1, true, false);
  EXPECT_TRUE(ppu_frame_has_hires_lines(p.get()));
  EXPECT_TRUE(ppu_line_is_hires(p.get(), 1));
  // Column 0: hi-res columns 1 (main, transparent) and 0 (sub, colour 1).
  EXPECT_EQ(0x0000FFu, frame[0]);
  EXPECT_EQ(0xFF0000u, hires[0]);
  EXPECT_EQ(0x0000FFu, hires[1]);
}

}  // namespace

namespace {

// A mode 7 fixture: identity matrix, the whole plane made of tile 0 whose
// pixels all hold one byte, drawn by the line driver (EXTBG and direct colour
// lines go to the reference renderer).
struct Mode7Fixture {
  PpuPtr p = fresh_ppu();
  std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 240);
  explicit Mode7Fixture(uint8_t pixel) {
    ppu_set_frame_buffer(p.get(), frame.data(), 1024, 0);
    clear_sprites(p.get());
    PpuRegs* r = &p->r;
    r->inidisp = 0x0F;
    r->bgmode = 7;
    r->m7matrix[M7A] = 0x100;
    r->m7matrix[M7D] = 0x100;
    for (int i = 0; i < 16384; i++) p->vram[i] = 0;  // tile 0 everywhere
    for (int i = 0; i < 64; i++) p->vram[i] = uint16_t(pixel << 8);
  }
  uint32_t pixel(int x) {
    ppu_process_line(p.get(), 1, true, false);
    return frame[size_t(x)];
  }
};

TEST(ReferenceRenderer, Mode7DirectColour) {
  Mode7Fixture f(0xD6);  // p = 1101 0110: red 6, green 2, blue 3
  f.p->r.tm = 0x01;
  f.p->r.cgwsel = 0x01;
  uint32_t v = f.pixel(10);
  auto e8 = [](int c) { return uint32_t((c << 3) | (c >> 2)); };
  EXPECT_EQ(e8((0xD6 & 7) << 2) << 16 | e8(((0xD6 >> 3) & 7) << 2) << 8 | e8((0xD6 >> 6) << 3), v);
}

struct ExtbgCase {
  const char* name;
  uint8_t pixel;      // mode 7 byte (bit 7 = EXTBG priority)
  int obj_priority;   // -1 = no sprite
  bool expect_sprite;
};

class Mode7Extbg : public ::testing::TestWithParam<ExtbgCase> {};

// Front to back: OBJ 3, OBJ 2, EXTBG priority 1, OBJ 1, BG1, OBJ 0, EXTBG priority 0.
TEST_P(Mode7Extbg, LayerOrder) {
  const ExtbgCase& c = GetParam();
  Mode7Fixture f(c.pixel);
  Ppu* p = f.p.get();
  p->r.setini = 0x40;
  p->r.tm = 0x12;  // EXTBG (BG2) and OBJ only
  p->cgram[c.pixel & 0x7F] = 0x001F;
  p->cgram[128 + 1] = 0x7C00;
  if (c.obj_priority >= 0) {
    p->r.obsel = 0x01;  // sprite characters at 0x2000, clear of the mode 7 plane
    solid_obj_tile(p, 0x200, 1);
    put_sprite(p, 0, 0, 0, 0, c.obj_priority << 4);
  }
  EXPECT_EQ(c.expect_sprite ? 0x0000FFu : 0xFF0000u, f.pixel(2));
}

INSTANTIATE_TEST_SUITE_P(Cases, Mode7Extbg,
                         ::testing::Values(ExtbgCase{"HighBgOverObj1", 0x85, 1, false},
                                           ExtbgCase{"Obj2OverHighBg", 0x85, 2, true},
                                           ExtbgCase{"Obj0OverLowBg", 0x05, 0, true},
                                           ExtbgCase{"LowBgWithoutSprite", 0x05, -1, false}),
                         [](const ::testing::TestParamInfo<ExtbgCase>& i) { return std::string(i.param.name); });

TEST(ReferenceRenderer, ClippedHalvingDiffersBetweenPerPixelAndMode7Paths) {
  // Clip to black everywhere, add half of the fixed colour to the backdrop.
  auto setup = [](Ppu* p) {
    p->r.cgwsel = 0xC0;
    p->r.cgadsub = 0x60;
    p->r.fixed_color = 20;  // red 20
    p->cgram[0] = 0x001F;
  };
  auto e8 = [](int c) { return uint32_t((c << 3) | (c >> 2)); };
  // Mode 5 (per-pixel path): the clipped main colour is not halved: 0 + 20.
  ComposeFixture a;
  a.p->r.bgmode = 5;
  setup(a.p.get());
  EXPECT_EQ(e8(20) << 16, a.pixel(1, 0));
  // Direct-colour mode 7 (mode 7 path): halved anyway: (0 + 20) / 2.
  Mode7Fixture b(0);
  b.p->r.cgwsel = 0x01;
  setup(b.p.get());
  b.p->r.cgwsel |= 0x01;
  EXPECT_EQ(e8(10) << 16, b.pixel(0));
}

}  // namespace
