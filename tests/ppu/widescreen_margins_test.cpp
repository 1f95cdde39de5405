// Widescreen margins of both line renderers: how the settings that lay a
// layer out across the extra columns (margin rectangles, ...) move the
// picture, judged against the plain widescreen picture of the same state.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ppu_enhance.h"
#include "lumenforge/ppu/ppu_render.h"
#include "support/ppu_handle.h"

namespace {

constexpr int kExtra = 32;
constexpr int kWidth = 256 + 2 * kExtra;

// A mode 1 state with a busy BG1 (random 4bpp tiles and palettes, some of
// them transparent) over a plain backdrop, widened by 32 columns a side.
struct WideScene {
  PpuPtr p = fresh_ppu();
  std::vector<uint32_t> frame = std::vector<uint32_t>(size_t(kWidth) * 240);
  WideScene() {
    Ppu* q = p.get();
    ppu_set_frame_buffer(q, frame.data(), uint32_t(kWidth * 4), 0);
    ppu_set_widescreen_columns(q, kExtra);
    std::mt19937 rng(58);
    for (int i = 0; i < 0x4000; i++) q->vram[i] = uint16_t(rng() & rng());
    for (int i = 0; i < 2048; i++) q->vram[0x4000 + i] = uint16_t((rng() & 0x1FF) | ((rng() & 7) << 10));
    for (int i = 1; i < 256; i++) q->cgram[i] = uint16_t(rng() & 0x7FFF);
    q->cgram[0] = 0x4210;
    for (int i = 0; i < 128; i++) q->oam[i * 4 + 1] = 240;  // no sprites on the picture
    PpuRegs* r = &q->r;
    r->inidisp = 0x0F;
    r->bgmode = 1;
    r->bgsc[0] = 0x41;  // 64 x 32 map at 0x4000
    r->hscroll[0] = 77;
    r->vscroll[0] = 5;
    r->tm = 0x01;
  }
  // Draws lines 1..224 with the line driver's choice, or with the reference
  // renderer; returns row `line` of the frame.
  void draw(bool reference) {
    for (int line = 1; line <= 224; line++) {
      if (reference) {
        ppu_prepare_line(p.get(), line);
        reference_render_line(p.get(), line);
      } else {
        ppu_process_line(p.get(), line, true, false);
      }
    }
  }
  const uint32_t* row(int line) const { return &frame[size_t(line - 1) * kWidth]; }
  std::vector<uint32_t> copy() const { return frame; }
};

// The picture column x (-32..287) of a row.
uint32_t at(const uint32_t* row, int x) { return row[x + kExtra]; }

TEST(WidescreenMargins, MarginRectangleSplitsThePictureIntoTheMargins) {
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference renderer" : "span renderer");
    WideScene s;
    s.draw(reference);
    const std::vector<uint32_t> plain = s.copy();
    s.p->r.tm = 0;
    s.draw(reference);
    const uint32_t backdrop = at(s.row(1), 0);
    s.p->r.tm = 0x01;
    // Set 0 holds lines 20..99, set 1 lines 60..179: set 0 wins where both hold.
    ppu_set_margin_rect(s.p.get(), 0, 0, 20, 100, 64, 192);
    ppu_set_margin_rect(s.p.get(), 1, 0, 60, 180, 40, 200);
    s.draw(reference);
    for (int line = 1; line <= 224; line++) {
      int a = 0, b = 0;
      if (line >= 20 && line < 100)
        a = 64, b = 192;
      else if (line >= 60 && line < 180)
        a = 40, b = 200;
      const uint32_t* was = &plain[size_t(line - 1) * kWidth];
      for (int x = -kExtra; x < 256 + kExtra; x++) {
        uint32_t want = at(was, x);
        if (a) {
          if (x < a - kExtra)
            want = at(was, x + kExtra);
          else if (x < a || (x >= b && x < b + kExtra))
            want = backdrop;
          else if (x >= b + kExtra)
            want = at(was, x - kExtra);
        }
        ASSERT_EQ(want, at(s.row(line), x)) << "line " << line << " column " << x;
      }
    }
  }
  // A layer that its window can mask keeps its place on the per-pixel path.
  WideScene s;
  s.draw(true);
  const std::vector<uint32_t> plain = s.copy();
  ppu_set_margin_rect(s.p.get(), 0, 0, 1, 225, 64, 192);
  s.p->r.tmw = 0x01;
  s.draw(true);
  EXPECT_EQ(plain, s.copy());
}

}  // namespace
