// Re-colouring on the re-render road: the colours converted from CGRAM follow
// every way CGRAM changes, and a field re-rendered after one whose layers it
// shares takes them from there and only colours them again. Whatever kind of
// register was written mid-field, the re-rendered picture must be the one a
// full draw gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <unistd.h>

#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ppu_render.h"
#include "support/ppu_handle.h"

namespace {

// A mode 1 scene with every layer, sprites, a window and colour math over the
// sub screen, from random memories.
void busy_scene(Ppu* p, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < 32768; i++) {
    uint16_t w = uint16_t(rng());
    if (rng() % 3 == 0) w &= uint16_t(rng());
    p->vram[i] = w;
  }
  for (int i = 0; i < 256; i++) p->cgram[i] = uint16_t(rng() & 0x7FFF);
  for (int i = 0; i < 544; i++) p->oam[i] = uint8_t(rng());
  for (int s = 0; s < 128; s++) p->oam[s * 4 + 1] = uint8_t(rng() % 230);
  PpuRegs* r = &p->r;
  r->inidisp = 0x0F;
  r->bgmode = 0x09;  // mode 1, BG3 priority
  r->obsel = 0x02;
  for (int i = 0; i < 4; i++) r->bgsc[i] = uint8_t(0x40 + 4 * i);
  r->bg_tile_adr = 0x0402;
  for (int i = 0; i < 4; i++) {
    r->hscroll[i] = uint16_t(rng() % 1024);
    r->vscroll[i] = uint16_t(rng() % 1024);
  }
  r->windowsel = 0x230002;  // window 1 on BG1 and on the colour window
  r->window[0] = 40;
  r->window[1] = 180;
  r->tm = 0x17;
  r->ts = 0x06;
  r->tmw = 0x01;
  r->cgwsel = 0x12;  // sub screen operand, math inside the colour window
  r->cgadsub = 0x43;
  r->fixed_color = 0x1234;
  p->brightness_cache = 255;
  p->mosaic_cache = 0;
}

void put(Ppu* p, uint8_t reg, uint8_t v) { ppu_write(p, reg, v); }

// Colour-only kinds re-colour the cached layers (as does a VRAM word written
// as it was); the others change them.
struct WriteKind {
  const char* name;
  bool colour_only;
  void (*write)(Ppu* p, int field);
};

const WriteKind kKinds[] = {
    {"CgramWord", true, [](Ppu* p, int f) { put(p, 0x21, 0x05), put(p, 0x22, uint8_t(f * 37)), put(p, 0x22, 0x15); }},
    {"CgramSpriteColour", true, [](Ppu* p, int f) { put(p, 0x21, 0xF3), put(p, 0x22, 0x1F), put(p, 0x22, uint8_t(f)); }},
    {"CgramBackdrop", true, [](Ppu* p, int f) { put(p, 0x21, 0x00), put(p, 0x22, uint8_t(0x40 + f)), put(p, 0x22, 0x01); }},
    {"FixedColour", true, [](Ppu* p, int f) { put(p, 0x32, uint8_t(0xE0 | (f * 5 & 31))); }},
    {"Brightness", true, [](Ppu* p, int f) { put(p, 0x00, uint8_t(8 + (f & 7))); }},
    {"ColourMathOff", false, [](Ppu* p, int) { put(p, 0x31, 0x00); }},
    {"ColourMathFixed", false, [](Ppu* p, int) { put(p, 0x30, 0x00); }},
    {"ForcedBlank", false, [](Ppu* p, int) { put(p, 0x00, 0x8F); }},
    {"Bg1Scroll", false, [](Ppu* p, int f) { put(p, 0x0D, uint8_t(f * 3)), put(p, 0x0D, 0); }},
    {"Bg2VerticalScroll", false, [](Ppu* p, int f) { put(p, 0x10, uint8_t(f * 7)), put(p, 0x10, 0); }},
    {"Mode", false, [](Ppu* p, int) { put(p, 0x05, 0x00); }},
    {"MainScreen", false, [](Ppu* p, int) { put(p, 0x2C, 0x13); }},
    {"SubScreen", false, [](Ppu* p, int) { put(p, 0x2D, 0x11); }},
    {"Window", false, [](Ppu* p, int f) { put(p, 0x26, uint8_t(10 + f)); }},
    {"Mosaic", false, [](Ppu* p, int) { put(p, 0x06, 0x31); }},
    {"SpriteSize", false, [](Ppu* p, int) { put(p, 0x01, 0x62); }},
    {"SpritePriorityRotation", false, [](Ppu* p, int f) { put(p, 0x02, uint8_t(2 * f + 6)), put(p, 0x03, 0x80); }},
    {"VramWord", false,
     [](Ppu* p, int f) {
       put(p, 0x15, 0x80);
       put(p, 0x16, 0x11), put(p, 0x17, 0x40);  // BG1's tilemap
       put(p, 0x18, uint8_t(f * 11)), put(p, 0x19, 0x05);
     }},
    {"VramSameWord", true,
     [](Ppu* p, int) {
       put(p, 0x15, 0x80);
       put(p, 0x16, 0x11), put(p, 0x17, 0x40);
       put(p, 0x18, uint8_t(p->vram[0x4011])), put(p, 0x19, uint8_t(p->vram[0x4011] >> 8));
     }},
    {"OamSprite", false,
     [](Ppu* p, int f) {
       put(p, 0x02, 0x00), put(p, 0x03, 0x00);
       put(p, 0x04, uint8_t(60 + f)), put(p, 0x04, 130), put(p, 0x04, 0x11), put(p, 0x04, 0x30);
     }},
};

struct Fixture {
  Snes machine{};
  PpuPtr p = fresh_ppu();
  Snes* saved = g_snes;
  std::vector<uint32_t> frame = std::vector<uint32_t>(256 * 240);
  Fixture() {
    machine.ppu = p.get();
    g_snes = &machine;
    snes_link_parts();
    ppu_history_reset();
    ppu_set_frame_buffer(p.get(), frame.data(), 1024, 0);
  }
  ~Fixture() {
    ppu_history_reset();
    ppu_line_cache_set_enabled(true);
    g_snes = saved;
  }
  // The busy scene from `seed` with the history armed at V-blank.
  void start(uint32_t seed, uint8_t bgmode = 0x09) {
    busy_scene(p.get(), seed);
    p->r.bgmode = bgmode;
    ppu_history_arm(p.get());
    machine.v = 225;
    ppu_history_flip();
  }
  // One field: a CGRAM gradient on every line, and (kind given) its write on
  // lines 60 and 150; then V-blank.
  void field(const WriteKind* kind, int number) {
    machine.v = 0;
    ppu_run_line_state_only(p.get(), 0);
    for (int line = 1; line <= 224; line++) {
      machine.v = uint16_t(line);
      put(p.get(), 0x21, 0x01);
      put(p.get(), 0x22, uint8_t(line + number));
      put(p.get(), 0x22, uint8_t(line >> 3));
      if (kind && (line == 60 || line == 150)) kind->write(p.get(), number + line);
    }
    machine.v = 225;
    ppu_history_flip();
  }
  // plain: as the field's own re-render, which may pass over the VRAM port
  // records of a field that changed no VRAM word.
  std::vector<uint32_t> rerender(bool plain = false) {
    ppu_history_replay_begin(p.get(), plain);
    for (int line = 1; line <= 224; line++) {
      ppu_history_replay_line(p.get(), line - 1);
      ppu_replay_render_line(p.get(), line);
    }
    ppu_history_replay_end(p.get());
    return frame;
  }
};

// The visible lines of two re-rendered pictures, pixel for pixel.
void expect_same_picture(const std::vector<uint32_t>& full, const std::vector<uint32_t>& drawn, const char* what) {
  for (int line = 1; line <= 224; line++)
    for (int x = 0; x < 256; x++) {
      const size_t i = size_t(line - 1) * 256 + x;
      ASSERT_EQ(full[i], drawn[i]) << what << " line " << line << " column " << x;
    }
}

class Recolour : public ::testing::TestWithParam<WriteKind> {};

TEST_P(Recolour, RerenderedFieldIsTheFullDraw) {
  const WriteKind& kind = GetParam();
  Fixture f;
  f.start(7);
  // The first field keeps its lines; the second writes the kind mid-field
  // (its colour-only writes go on every field).
  f.field(kind.colour_only ? &kind : nullptr, 0);
  f.rerender();
  f.field(&kind, 1);
  const uint64_t hits0 = ppu_line_cache_hits();
  std::vector<uint32_t> recoloured = f.rerender(true);
  const uint64_t hits = ppu_line_cache_hits() - hits0;
  ppu_line_cache_set_enabled(false);
  std::vector<uint32_t> full = f.rerender();
  ASSERT_NE(recoloured, std::vector<uint32_t>(256 * 240, 0));
  expect_same_picture(full, recoloured, kind.name);
  // Colour-only writes leave every line to the cache; a layer write during
  // line 60 takes the lines below it away.
  EXPECT_EQ(kind.colour_only ? 224u : 60u, hits);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Recolour, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<WriteKind>& i) { return std::string(i.param.name); });

// The "[vram_pc]" log sees the port writes that a re-render replays, also
// when the field changed no VRAM word and the replay could pass them over.
// (The log reads its range once per process: a child process of its own.)
TEST(Recolour, VramPcLogSeesReplayedWrites) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_VRAM_PC_LOG", "4011-4011", 1);
        const WriteKind* same = nullptr;
        for (const WriteKind& k : kKinds)
          if (!strcmp(k.name, "VramSameWord")) same = &k;
        Fixture f;
        f.start(7);
        f.field(same, 0);
        f.rerender();
        f.field(same, 1);
        fputs("replay\n", stderr);
        f.rerender(true);
        fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0),
      "replay\n\\[vram_pc\\][^\n]*\\$2118 word=\\$4011[^\n]*\n\\[vram_pc\\][^\n]*\\$2119 word=\\$4011");
}

// Mode 3's BG1 indexes CGRAM whatever CGWSEL bit 0 says: direct colour
// switched on mid-field only re-colours the lines below.
TEST(Recolour, DirectColourRecoloursMode3Lines) {
  static const WriteKind kDirect = {"DirectColour", true, [](Ppu* p, int) { put(p, 0x30, 0x13); }};
  Fixture f;
  f.start(7, 0x03);
  f.field(nullptr, 0);
  f.rerender();
  f.field(&kDirect, 1);
  const uint64_t hits0 = ppu_line_cache_hits();
  std::vector<uint32_t> recoloured = f.rerender(true);
  EXPECT_EQ(224u, ppu_line_cache_hits() - hits0);
  ppu_line_cache_set_enabled(false);
  expect_same_picture(f.rerender(), recoloured, kDirect.name);
}

// A history block loaded from a state may hold other memories under the same
// generation counters: nothing drawn before the load is taken afterwards.
TEST(Recolour, LoadedHistoryForgetsTheLines) {
  Fixture f;
  f.start(11);
  f.field(nullptr, 0);
  f.rerender();
  const uint64_t hits0 = ppu_line_cache_hits();
  ppu_line_cache_forget();
  f.rerender();
  EXPECT_EQ(hits0, ppu_line_cache_hits());
  f.rerender();
  EXPECT_EQ(hits0 + 224, ppu_line_cache_hits());
}

// After a field that changed VRAM, the live VRAM goes on with the lines the
// re-render drew below the field's last write while it is what the replay
// left; with a word written after the field, before its re-render, the fields
// after it are still the full draw.
TEST(Recolour, VramAfterAChangedField) {
  const WriteKind* vram_word = nullptr;
  for (const WriteKind& k : kKinds)
    if (std::string(k.name) == "VramWord") vram_word = &k;
  ASSERT_NE(vram_word, nullptr);
  for (const bool after : {false, true}) {
    Fixture f;
    f.start(13);
    f.field(vram_word, 1);
    if (after) vram_word->write(f.p.get(), 77);  // V-blank: the next field's record
    f.rerender(true);
    f.field(nullptr, 2);
    const uint64_t hits0 = ppu_line_cache_hits();
    f.rerender(true);
    // As the replay left it: the lines below the field's last write stay.
    if (!after) EXPECT_EQ(224u - 150u, ppu_line_cache_hits() - hits0);
    f.field(nullptr, 3);
    std::vector<uint32_t> cached = f.rerender(true);
    ppu_line_cache_set_enabled(false);
    EXPECT_EQ(f.rerender(), cached) << (after ? "written after" : "as the replay left it");
  }
}

// Memories replaced under the same generation counters (as a loaded state
// may leave them) and forgotten: the next re-render draws the new tiles, not
// the ones kept from the old memories, for every scroll the lines use.
TEST(Recolour, ReplacedMemoriesAreDrawnAnew) {
  for (const bool scrolled : {false, true}) {
    Fixture f;
    f.start(13);
    f.field(nullptr, 0);
    f.rerender();
    std::mt19937 rng(29);
    for (int i = 0; i < 32768; i++) f.p->vram[i] = uint16_t(rng());
    if (scrolled) f.p->r.hscroll[0] = uint16_t(f.p->r.hscroll[0] + 3);
    ppu_line_cache_forget();
    // (The field after the change starts from the new memories.)
    f.field(nullptr, 1);
    f.field(nullptr, 2);
    const std::vector<uint32_t> drawn = f.rerender();
    ppu_line_cache_set_enabled(false);
    const std::vector<uint32_t> full = f.rerender();
    expect_same_picture(full, drawn, scrolled ? "scrolled" : "in place");
  }
}

// The converted colours of the span composition against the reference
// renderer, line after line, while CGRAM changes through the port, in
// place, word by word or whole, and with the brightness.
TEST(Recolour, ConvertedColoursFollowCgram) {
  PpuPtr pp = fresh_ppu();
  Ppu* p = pp.get();
  busy_scene(p, 3);
  std::vector<uint32_t> span(256 * 240), ref(256 * 240);
  std::mt19937 rng(5);
  for (int line = 1; line <= 224; line++) {
    switch (line % 6) {
      case 0:  // one word through the port
        ppu_write(p, 0x21, uint8_t(rng()));
        ppu_write(p, 0x22, uint8_t(rng()));
        ppu_write(p, 0x22, uint8_t(rng() & 0x7F));
        break;
      case 1: p->cgram[rng() & 255] = uint16_t(rng() & 0x7FFF); break;  // one word in place
      case 2: p->cgram[255] = uint16_t(rng() & 0x7FFF), p->cgram[0] = uint16_t(rng() & 0x7FFF); break;
      case 3:
        for (int i = 0; i < 256; i++) p->cgram[i] = uint16_t(rng() & 0x7FFF);
        break;
      case 4: p->r.inidisp = uint8_t(1 + rng() % 15); break;
      default: break;
    }
    ppu_prepare_line(p, line);
    p->frame = span.data();
    p->frame_pitch = 1024;
    span_compose_line(p, line);
    p->frame = ref.data();
    reference_render_line(p, line);
    for (int x = 0; x < 256; x++) {
      const size_t i = size_t(line - 1) * 256 + x;
      ASSERT_EQ(ref[i], span[i]) << "line " << line << " column " << x;
    }
  }
}

}  // namespace
