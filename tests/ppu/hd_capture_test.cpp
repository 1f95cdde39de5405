// HD capture: which lines are captured as what, VRAM snapshots, the
// perspective fit, the line transform, the refusals of the attachment and of
// stored records, and the CPU picture that defines what the records mean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/hd_capture_frame.h"
#include "lumenforge/ppu/ppu_enhance.h"
#include "lumenforge/ppu/ppu_render.h"
#include "support/mode7_fields.h"

namespace {
using testsupport::Mode7Ppu;

using FramePtr = testsupport::HdFramePtr;
using CapturePtr = testsupport::HdCapturePtr;

void prepare(Ppu* p) {
  testsupport::mode7_fill_vram(p);
  testsupport::mode7_fill_cgram(p);
  testsupport::mode7_registers(p);
  testsupport::mode7_place_sprites(p);
}

TEST(HdCapture, LinesBeforeTheFirstMode7LineAreBackFilledPictures) {
  Mode7Ppu m;
  prepare(m.ppu);
  m.ppu->r.bgmode = 1;
  CapturePtr c(hd_capture_new());
  ASSERT_TRUE(hd_capture_attach(c.get(), m.ppu, 224));
  testsupport::mode7_run_field(m.ppu, c.get(), 224, [](Ppu* p, int n) {
    if (n == 120) p->r.bgmode = 7;
  });
  HdCaptureView v;
  ASSERT_TRUE(hd_capture_export(hd_capture_completed(c.get()), &v));
  EXPECT_EQ(v.lines, 224u);
  EXPECT_EQ(v.width, 256u);
  EXPECT_EQ(v.snapshots, 1u);
  for (uint32_t i = 0; i < 224; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v.records[i].kind, i < 119 ? HD_KIND_PICTURE : HD_KIND_MODE7);
    EXPECT_EQ(0, memcmp(v.records[i].picture, m.row(int(i)), 256 * 4));
  }
  EXPECT_EQ(v.records[119].line, 120);
  EXPECT_EQ(v.total_bytes, 224ull * 15104 + 65544 + 4280);

  // A field without a mode 7 line leaves no capture, whatever came before.
  m.ppu->r.bgmode = 1;
  testsupport::mode7_run_field(m.ppu, c.get(), 224, nullptr);
  EXPECT_EQ(hd_capture_completed(c.get()), nullptr);
}

TEST(HdCapture, LinesThatCannotBeRedrawnStayPictures) {
  struct Case {
    const char* name;
    void (*set)(Ppu*);
  } const cases[] = {
      {"pseudo-hires", [](Ppu* p) { p->r.setini = 8; }},
      {"interlace", [](Ppu* p) { p->r.setini = 1; }},
      {"BG1 mosaic", [](Ppu* p) { p->r.mosaic = 0x31; }},
      {"forced blank", [](Ppu* p) { p->r.inidisp = 0x8F; }},
      {"EXTBG mosaic", [](Ppu* p) { p->r.setini = 0x40, p->r.mosaic = 0x22; }},
      {"anchored sprites", [](Ppu* p) { ppu_set_hud_sprite_columns(p, true); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Mode7Ppu m;
    prepare(m.ppu);
    k.set(m.ppu);
    FramePtr f(hd_capture_frame_new(256, 16));
    ASSERT_TRUE(ppu_attach_capture_frame(m.ppu, f.get()));
    testsupport::mode7_run_field(m.ppu, nullptr, 16, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(f->records[i].kind, HD_KIND_PICTURE) << i;
    EXPECT_EQ(f->snapshot_count, 0u);
    ppu_attach_capture_frame(m.ppu, nullptr);
  }
  // A plain mode 7 line with mosaic size 1 is captured as mode 7.
  Mode7Ppu m;
  prepare(m.ppu);
  m.ppu->r.mosaic = 0x01;
  FramePtr f(hd_capture_frame_new(256, 4));
  ASSERT_TRUE(ppu_attach_capture_frame(m.ppu, f.get()));
  testsupport::mode7_run_field(m.ppu, nullptr, 4, nullptr);
  EXPECT_EQ(f->records[3].kind, HD_KIND_MODE7);
  ppu_attach_capture_frame(m.ppu, nullptr);
  // A sealed frame is not attached.
  ASSERT_TRUE(hd_capture_finish(f.get()));
  EXPECT_FALSE(ppu_attach_capture_frame(m.ppu, f.get()));
}

TEST(HdCapture, EqualVramContentsShareOneSnapshot) {
  Mode7Ppu m;
  prepare(m.ppu);
  CapturePtr c(hd_capture_new());
  ASSERT_TRUE(hd_capture_attach(c.get(), m.ppu, 30));
  testsupport::mode7_run_field(m.ppu, c.get(), 30, [](Ppu* p, int n) {
    if (n == 10) p->vram_generation++;  // rewritten with the same words
    if (n == 20) {
      p->vram[5] ^= 0x0100;
      p->vram_generation++;
    }
  });
  HdCaptureView v;
  ASSERT_TRUE(hd_capture_export(hd_capture_completed(c.get()), &v));
  EXPECT_EQ(v.snapshots, 2u);
  EXPECT_EQ(v.records[8].snapshot, 0);
  EXPECT_EQ(v.records[12].snapshot, 0);
  EXPECT_EQ(v.records[25].snapshot, 1);
}

// A frame of kind 4 records whose parameters follow `param` per line.
FramePtr mode7_frame(uint32_t lines, double (*param)(int k, int line)) {
  FramePtr f(hd_capture_frame_new(256, lines));
  std::vector<uint16_t> vram(32768, 0);
  EXPECT_EQ(hd_capture_vram_snapshot(f.get(), vram.data()), 0);
  std::unique_ptr<HdCaptureLine> rec(new HdCaptureLine());
  for (uint32_t i = 0; i < lines; i++) {
    memset(rec.get(), 0, sizeof(HdCaptureLine));
    rec->kind = HD_KIND_MODE7;
    rec->line = uint16_t(i + 1);
    for (int k = 0; k < 4; k++) rec->mode7[k] = param(k, int(i + 1));
    rec->mode7[4] = 128;
    rec->mode7[5] = 100;
    EXPECT_TRUE(hd_capture_store_line(f.get(), i, rec.get()));
  }
  return f;
}

TEST(HdCapture, PerspectiveRunsFitOnlyWhenTheModelHolds) {
  struct Case {
    const char* name;
    uint32_t lines;
    double (*param)(int k, int line);
    uint8_t mask;
  } const cases[] = {
      {"1/A and 1/D linear in the line", 64,
       [](int k, int n) { return (k == 0 || k == 3) ? std::round(256.0 * 90 / (n + 40)) : (k == 1 ? 40.0 : 0.0); }, 9},
      {"constant parameters", 64, [](int k, int) { return k == 0 ? 256.0 : 12.0; }, 0},
      {"a sign change in B", 64, [](int k, int n) { return k == 1 ? (n - 30) * 4.0 : 256.0 * 90 / (n + 40); }, 0},
      {"three lines", 3, [](int k, int n) { return k == 0 ? 256.0 * 90 / (n + 40) : 0.0; }, 0},
      {"seven lines (5 remain after trimming)", 7, [](int k, int n) { return k == 0 ? 25600.0 / (n + 40) : 0.0; }, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FramePtr f = mode7_frame(k.lines, k.param);
    ASSERT_TRUE(hd_capture_finish(f.get()));
    EXPECT_EQ(f->records[k.lines / 2].fit_mask, k.mask);
    for (uint32_t i = 0; i < k.lines; i++) {
      double out[4];
      ASSERT_TRUE(hd_capture_line_mode7(f.get(), i, out, 0.5));
      // At the line's centre the transform uses the line's own parameters
      // (exactly without a fit, within the fit's tolerance with one).
      double want = k.param(0, int(i + 1));
      EXPECT_NEAR(out[2], want, k.mask ? std::fmax(0.025 * std::fabs(want), 2.0) : 0.0) << i;
    }
  }
}

TEST(HdCapture, LineTransformRefusalsAndExplicitLines) {
  FramePtr f = mode7_frame(8, [](int k, int) { return k == 0 ? 256.0 : 0.0; });
  std::unique_ptr<HdCaptureLine> rec(new HdCaptureLine());
  memset(rec.get(), 0, sizeof(HdCaptureLine));
  rec->kind = HD_KIND_EXPLICIT;
  const double e[8] = {1000, 256, -500, 128, 300, 10, -20, 2};
  memcpy(rec->explicit_transform, e, sizeof e);
  ASSERT_TRUE(hd_capture_store_line(f.get(), 2, rec.get()));
  double out[4];
  EXPECT_FALSE(hd_capture_line_mode7(f.get(), 2, out, 0.25)) << "an open frame";
  ASSERT_TRUE(hd_capture_finish(f.get()));
  for (double t : {1.0, -0.1, double(NAN), double(INFINITY)}) EXPECT_FALSE(hd_capture_line_mode7(f.get(), 0, out, t)) << t;
  EXPECT_FALSE(hd_capture_line_mode7(f.get(), 8, out, 0.0));
  ASSERT_TRUE(hd_capture_line_mode7(f.get(), 2, out, 0.25));
  for (int k = 0; k < 4; k++) EXPECT_DOUBLE_EQ(out[k], e[2 * k] + 0.25 * e[2 * k + 1]);
  // Kind 4 without a fit: X0 = 256 M7X + A h + B (v + y), centred by half a step.
  ASSERT_TRUE(hd_capture_line_mode7(f.get(), 0, out, 0.5));
  // h = clip(0 - 128) = -128, so X0 = 256 x 128 - 256 x 128 = 0; then minus A / 2.
  EXPECT_DOUBLE_EQ(out[0], -128.0);
  EXPECT_DOUBLE_EQ(out[1], 256.0 * 100);
  EXPECT_DOUBLE_EQ(out[2], 256.0);
}

// A stored record may carry fractional origins: h and v are the whole part of
// M7HOFS - M7X (M7VOFS - M7Y) wrapped to the console's range, plus the
// fraction of that difference.
TEST(HdCapture, LineTransformCarriesFractionalOrigins) {
  struct Case {
    double hofs, x, vofs, y, h, v;
  } const cases[] = {
      {-2.5, 0, 0, 0, -2.5, 0},                  // a negative fraction is floored, not truncated
      {0, 0.5, 0, 0.75, -0.5, -0.75},            // the origin's fraction counts
      {1024.25, 0.5, -3.25, 0.75, 1023.75, -4},  // the difference's whole part is wrapped, not each one's
      {1030.5, 0, 0, 0, 6.5, 0},                 // beyond the range the whole part wraps, the fraction stays
  };
  std::vector<uint16_t> vram(32768, 0);
  std::unique_ptr<HdCaptureLine> rec(new HdCaptureLine());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hofs);
    FramePtr f(hd_capture_frame_new(256, 1));
    ASSERT_EQ(hd_capture_vram_snapshot(f.get(), vram.data()), 0);
    memset(rec.get(), 0, sizeof(HdCaptureLine));
    rec->kind = HD_KIND_MODE7;
    rec->line = 1;
    const double m[8] = {256, 0, 0, 256, k.x, k.y, k.hofs, k.vofs};
    memcpy(rec->mode7, m, sizeof m);
    ASSERT_TRUE(hd_capture_store_line(f.get(), 0, rec.get()));
    ASSERT_TRUE(hd_capture_finish(f.get()));
    double out[4];
    ASSERT_TRUE(hd_capture_line_mode7(f.get(), 0, out, 0.5));
    // X0 = 256 (M7X + h) less half a column step; Y0 = 256 (M7Y + v + line).
    EXPECT_DOUBLE_EQ(out[0], 256 * (k.x + k.h) - 128);
    EXPECT_DOUBLE_EQ(out[1], 256 * (k.y + k.v + 1));
  }
}

TEST(HdCapture, AttachmentAndScaleRefusals) {
  Mode7Ppu m;
  CapturePtr a(hd_capture_new()), b(hd_capture_new());
  EXPECT_FALSE(hd_capture_attach(a.get(), m.ppu, 0));
  EXPECT_FALSE(hd_capture_attach(a.get(), m.ppu, 241));
  EXPECT_TRUE(hd_capture_attach(a.get(), m.ppu, 240));
  EXPECT_FALSE(hd_capture_attach(b.get(), m.ppu, 100)) << "the Ppu carries another capture";
  EXPECT_FALSE(hd_capture_attach(nullptr, m.ppu, 100));
  for (uint32_t s : {0u, 5u}) EXPECT_FALSE(hd_capture_set_scale(a.get(), s)) << s;
  for (uint32_t s : {1u, 4u}) EXPECT_TRUE(hd_capture_set_scale(a.get(), s)) << s;
  EXPECT_FALSE(hd_capture_set_scale(nullptr, 2));
  // Detaching frees the way for another capture; a freed Ppu detaches its capture.
  EXPECT_TRUE(hd_capture_attach(a.get(), nullptr, 0));
  EXPECT_EQ(m.ppu->hd_capture, nullptr);
  EXPECT_TRUE(hd_capture_attach(b.get(), m.ppu, 100));
  {
    Mode7Ppu other;
    ASSERT_TRUE(hd_capture_attach(a.get(), other.ppu, 10));
  }
  EXPECT_EQ(a->owner, nullptr);
}

TEST(HdCapture, StoredRecordsAreChecked) {
  FramePtr f(hd_capture_frame_new(64, 4));
  std::vector<uint16_t> vram(32768, 7);
  ASSERT_EQ(hd_capture_vram_snapshot(f.get(), vram.data()), 0);
  struct Case {
    const char* name;
    void (*edit)(HdCaptureLine*);
    bool ok;
  } const cases[] = {
      {"kind 0", [](HdCaptureLine* r) { r->kind = 0; }, false},
      {"kind 5", [](HdCaptureLine* r) { r->kind = 5; }, false},
      {"missing snapshot", [](HdCaptureLine* r) { r->snapshot = 1; }, false},
      {"brightness 16", [](HdCaptureLine* r) { r->brightness = 16; }, false},
      {"tilemap without table", [](HdCaptureLine* r) { r->tilemap = 1; }, false},
      {"parameter above 32768", [](HdCaptureLine* r) { r->mode7[3] = 40000; }, false},
      {"line 513", [](HdCaptureLine* r) { r->line = 513; }, false},
      {"kind 4", [](HdCaptureLine*) {}, true},
      {"kind 1 needs no snapshot", [](HdCaptureLine* r) { r->kind = 1, r->snapshot = 9; }, true},
      {"explicit beyond 1e9", [](HdCaptureLine* r) { r->kind = 3, r->explicit_transform[5] = 2e9; }, false},
      {"explicit corner beyond 2.56e8",
       [](HdCaptureLine* r) { r->kind = 3, r->explicit_transform[0] = 2.5e8, r->explicit_transform[4] = 1e6; }, false},
      {"explicit", [](HdCaptureLine* r) { r->kind = 3, r->explicit_transform[4] = 256; }, true},
      // The corners are picture columns, first column .. first column + width.
      {"explicit corner beyond 2.56e8 left of a first column",
       [](HdCaptureLine* r) { r->kind = 3, r->first_column = -32000, r->explicit_transform[4] = 1e4; }, false},
      {"explicit corners within 2.56e8 from a first column",
       [](HdCaptureLine* r) {
         r->kind = 3, r->first_column = 100, r->explicit_transform[0] = 2.57e8, r->explicit_transform[4] = -1e5;
       },
       true},
  };
  std::unique_ptr<HdCaptureLine> rec(new HdCaptureLine());
  for (const Case& k : cases) {
    memset(rec.get(), 0, sizeof(HdCaptureLine));
    rec->kind = HD_KIND_MODE7;
    rec->line = 3;
    rec->fit_mask = 0xF;
    k.edit(rec.get());
    EXPECT_EQ(hd_capture_store_line(f.get(), 1, rec.get()), k.ok) << k.name;
    if (k.ok) {
      EXPECT_EQ(f->records[1].fit_mask, 0) << k.name;
    }
  }
  EXPECT_FALSE(hd_capture_store_line(f.get(), 4, rec.get()));
  EXPECT_FALSE(hd_capture_finish(f.get())) << "records 0, 2 and 3 are empty";
}

// A frame holds 16 tilemaps: an equal one is found again, a 17th is refused
// and marks the frame as overflowed.
TEST(HdCapture, ASeventeenthTilemapOverflowsTheFrame) {
  FramePtr f(hd_capture_frame_new(64, 4));
  std::vector<uint8_t> tiles(32 * 16);
  for (int i = 0; i < HD_CAPTURE_MAX_TILEMAPS; i++) {
    tiles[0] = uint8_t(i);
    ASSERT_EQ(hd_capture_tilemap_add(f.get(), tiles.data(), 32, 16), i);
  }
  tiles[0] = 3;
  EXPECT_EQ(hd_capture_tilemap_add(f.get(), tiles.data(), 32, 16), 3);
  EXPECT_EQ(f->overflow, 0);
  tiles[0] = 200;
  EXPECT_EQ(hd_capture_tilemap_add(f.get(), tiles.data(), 32, 16), -1);
  EXPECT_EQ(f->overflow, 1);
}

// The HD picture of a solid mode 7 plane shows each native pixel as a block of
// its colour: composition (sprites, EXTBG, direct colour, windows, colour math,
// brightness, margins) is the console's, except that a main colour clipped to
// black is never halved.
TEST(HdCaptureCpu, SolidPlanesComposeAsTheConsole) {
  for (const testsupport::Mode7Case& c : testsupport::mode7_cases()) {
    if (c.name == "outside_transparent") continue;  // the plane's edge moves by half a texel
    SCOPED_TRACE(c.name);
    Mode7Ppu m(c.margin);
    Ppu* p = m.ppu;
    testsupport::mode7_fill_cgram(p);
    testsupport::mode7_registers(p);
    testsupport::mode7_place_sprites(p);
    testsupport::mode7_fill_vram(p, 0x93);
    c.setup(p);
    CapturePtr cap(hd_capture_new());
    ASSERT_TRUE(hd_capture_attach(cap.get(), p, 40));
    testsupport::mode7_run_field(p, cap.get(), 40, c.per_line);
    const HdCaptureFrame* f = hd_capture_completed(cap.get());
    ASSERT_NE(f, nullptr);
    const uint32_t a = 2, W = f->width;
    std::vector<uint32_t> hd(size_t(a) * W * a * 40);
    ASSERT_TRUE(hd_capture_render_cpu(f, a, hd.data(), size_t(a) * W * 4));
    int halved = 0;
    for (uint32_t y = 0; y < a * 40; y++)
      for (uint32_t x = 0; x < a * W; x++) {
        uint32_t native = m.row(int(y / a))[x / a] & 0xFFFFFF, got = hd[size_t(y) * a * W + x];
        if (c.name == "halve_clipped" && x / a >= 40 && x / a <= 200) {
          // Clipped black plus white is white, never halved to grey (sprites
          // take no part in the math and stay black).
          ASSERT_TRUE(got == 0xFFFFFFu || got == 0) << x << "," << y;
          halved += got != 0;
          continue;
        }
        ASSERT_EQ(got, native) << x << "," << y;
      }
    if (c.name == "halve_clipped") {
      EXPECT_GT(halved, 1000);
    }
  }
}

TEST(HdCaptureCpu, PicturesKeepFlagsAndLimits) {
  Mode7Ppu m(16);
  prepare(m.ppu);
  ppu_set_widescreen_sprites_only(m.ppu, 16);  // the BG layers do not reach the margins
  CapturePtr cap(hd_capture_new());
  ASSERT_TRUE(hd_capture_attach(cap.get(), m.ppu, 12));
  testsupport::mode7_run_field(m.ppu, cap.get(), 12, nullptr);
  const HdCaptureFrame* f = hd_capture_completed(cap.get());
  ASSERT_NE(f, nullptr);
  const uint32_t W = f->width;
  ASSERT_EQ(W, 288u);
  std::vector<uint32_t> one(W * 12);
  ASSERT_TRUE(hd_capture_render_cpu(f, 1, one.data(), W * 4));
  for (int y = 0; y < 12; y++)
    for (uint32_t x = 0; x < W; x++) ASSERT_EQ(one[y * W + x], m.row(y)[x] & 0xFFFFFF) << "factor 1 is the picture";
  FramePtr kept(testsupport::mode7_rewritten_frame(f, 0, false, true));
  std::vector<uint32_t> hd(3 * W * 36);
  ASSERT_TRUE(hd_capture_render_cpu(kept.get(), 3, hd.data(), 3 * W * 4));
  for (uint32_t y = 0; y < 36; y++) {
    for (uint32_t x = 0; x < 3 * W; x++) {
      uint32_t j = x / 3, got = hd[y * 3 * W + x];
      if (j < 16 || j >= 272) {
        ASSERT_EQ(got, 0u) << "margin column " << j;
      }
      if (j >= 100 && j < 120) {
        ASSERT_EQ(got, m.row(int(y / 3))[j] & 0xFFFFFF) << "kept column " << j;
      }
    }
  }
  EXPECT_FALSE(hd_capture_render_cpu(kept.get(), 65, hd.data(), 3 * W * 4));
  EXPECT_FALSE(hd_capture_render_cpu(kept.get(), 3, hd.data(), 3 * W * 4 - 1));
}

// Each captured sprite entry carries the CGRAM word it names, on the vector
// path and the plain one, on lines with sprites and lines without, over a
// width whose last columns are not a whole group of eight.
TEST(HdCapture, SpriteColoursAreTheWordsTheirEntriesName) {
  for (bool avx2 : {true, false}) {
    SCOPED_TRACE(avx2 ? "vector" : "plain");
    const bool before = ppu_span_use_avx2(avx2);
    Mode7Ppu m(3);
    prepare(m.ppu);
    for (int i = 0; i < 256; i++) m.ppu->cgram[i] = uint16_t((i * 0x9E37u + 0x1234u) & 0x7FFF);
    ppu_cgram_changed(m.ppu);
    CapturePtr c(hd_capture_new());
    ASSERT_TRUE(hd_capture_attach(c.get(), m.ppu, 64));
    testsupport::mode7_run_field(m.ppu, c.get(), 64, nullptr);
    HdCaptureView v;
    ASSERT_TRUE(hd_capture_export(hd_capture_completed(c.get()), &v));
    ASSERT_EQ(v.width, 262u);
    int sprite_columns = 0;
    for (uint32_t i = 0; i < v.lines; i++) {
      const HdCaptureLine& r = v.records[i];
      ASSERT_EQ(r.kind, HD_KIND_MODE7);
      for (uint32_t j = 0; j < v.width; j++) {
        ASSERT_EQ(r.sprite_colour[j], m.ppu->cgram[r.sprite_entry[j] & 0xFF]) << "line " << i << " column " << j;
        sprite_columns += (r.sprite_entry[j] & 0xFF) != 0;
      }
    }
    EXPECT_GT(sprite_columns, 300);
    ppu_span_use_avx2(before);
  }
}

TEST(HdCapture, ResetClearsFramesAndKeepsTheAttachment) {
  Mode7Ppu m;
  prepare(m.ppu);
  CapturePtr c(hd_capture_new());
  ASSERT_TRUE(hd_capture_attach(c.get(), m.ppu, 8));
  testsupport::mode7_run_field(m.ppu, c.get(), 8, nullptr);
  ASSERT_NE(hd_capture_completed(c.get()), nullptr);
  ppu_reset(m.ppu);
  EXPECT_EQ(hd_capture_completed(c.get()), nullptr);
  EXPECT_EQ(m.ppu->hd_capture, c.get());
  EXPECT_EQ(c->owner, m.ppu);
}

TEST(HdCapture, CanonicalSnapsOnlyRoundingNoise) {
  EXPECT_EQ(snes_hd_canonical(3.0 - 4e-16), 3.0);
  EXPECT_EQ(snes_hd_canonical(2.5), 2.5);
  EXPECT_EQ(snes_hd_canonical(-7.0 + 1e-12), -7.0);
  EXPECT_NE(snes_hd_canonical(1.0 + 1e-8), 1.0);
  EXPECT_EQ(hd_floor_div(-1, 256), -1);
  EXPECT_EQ(hd_floor_div(-256, 256), -1);
  EXPECT_EQ(hd_floor_div(-257, 256), -2);
  EXPECT_EQ(hd_floor_div(255, 256), 0);
}

}  // namespace
