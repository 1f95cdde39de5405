// The SNES HD GPU renderer under Xvfb with Mesa's software rasteriser (a 4.5
// core context with fp64): on synthetic mode 7 fields its pictures read back
// pixel for pixel equal the CPU picture of the same capture (double
// precision, register path, every scale at 1), single precision differs only
// next to texel edges, its coordinate plane equals the CPU twin bit for bit;
// target fitting, log lines, refusals, upload bytes, precision switches,
// timing and the OpenGL state it leaves.
#include <SDL3/SDL.h>
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gl_window.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/video/snes_hd.h"
#include "lumenforge/desktop/video/snes_hd_internal.h"
#include "lumenforge/desktop/video/snes_hd_programs.h"
#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/hd_capture_frame.h"
#include "support/mode7_fields.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/snes.h"
#include "support/rom_runner.h"

namespace {
using testsupport::Mode7Case;
using testsupport::Mode7Ppu;

// Lets a unique_ptr hand the renderer back through snes_hd_destroy. Test locals of this type die
// at the end of the test body, while the suite's window is still open; the window closes only in
// TearDownTestSuite.
struct RendererDeleter {
  void operator()(SnesHdRenderer* r) const { snes_hd_destroy(r); }
};
using RendererPtr = std::unique_ptr<SnesHdRenderer, RendererDeleter>;
using CapturePtr = testsupport::HdCapturePtr;
using FramePtr = testsupport::HdFramePtr;

// 128 MiB (2^27 bytes), the budget given to every render call here. An 8x target of 2048 x 1792
// needs 14680064 bytes and fits; the same raster with 4 x 4 samples would cost 279035904 bytes and
// does not, which the fitting test relies on.
const uint64_t kBudget = 134217728ull;

// All tests share one window and its OpenGL context, while each test creates its own renderers.
// Whatever a test changes in the context or in the environment therefore reaches the tests after
// it unless it is put back.
class SnesHd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failed assertion here leaves window_ null; the check in SetUp then fails each test before
    // its body runs.
    std::string why;
    window_ = hostav::gl_window_open("snes-hd test", 64, 64, &why);
    ASSERT_NE(window_, nullptr) << why;
  }
  static void TearDownTestSuite() {
    hostav::gl_window_close(window_);
    window_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(window_, nullptr);
    // Cleared before each test, so that a test that stopped early with the switch set cannot turn
    // the next one to single precision.
    unsetenv("LUMENFORGE_HD_NO_FP64");
  }
  // A single-precision renderer (LUMENFORGE_HD_NO_FP64) and a double-precision one.
  static void both_precisions(RendererPtr* single, RendererPtr* dbl) {
    // The switch counts while snes_hd_create runs: the first renderer stays in single precision
    // after the variable is removed, and the second is created without it. A fatal assertion in
    // this helper returns only from the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    setenv("LUMENFORGE_HD_NO_FP64", "1", 1);
    single->reset(snes_hd_create());
    unsetenv("LUMENFORGE_HD_NO_FP64");
    dbl->reset(snes_hd_create());
    ASSERT_NE(*single, nullptr);
    ASSERT_NE(*dbl, nullptr);
  }
  static SDL_Window* window_;
};
SDL_Window* SnesHd::window_ = nullptr;

const Mode7Case& find_case(const char* name) {
  for (const Mode7Case& c : testsupport::mode7_cases())
    if (c.name == name) return c;
  // An unknown name gives a default-constructed case. It is static because the function returns a
  // reference, which must outlive the call.
  static Mode7Case none;
  return none;
}

// Reads a texture back as 0x00RRGGBB rows, top line first.
std::vector<uint32_t> read_texture(GLuint tex, uint32_t w, uint32_t h) {
  GLuint fbo = 0;
  // The texture is read through a temporary framebuffer, and the former read binding is put back
  // afterwards. Row 0 of glReadPixels is taken as the top line, so the renderer's target must hold
  // the picture's first line at y = 0.
  GLint old = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &old);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(old));
  glDeleteFramebuffers(1, &fbo);
  std::vector<uint32_t> out(size_t(w) * h);
  // Drops alpha and packs the bytes as the CPU picture has them: R 0x12, G 0x34, B 0x56 becomes
  // 0x123456.
  for (size_t i = 0; i < out.size(); i++)
    out[i] = uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
  return out;
}

// The last argument of the CPU renderer is a pitch in bytes, hence the factor 4. A field 256 wide
// with 24 lines at scale 3 gives 768 x 72 pixels and a pitch of 3072. The supersampling is not
// passed, because the frame itself carries its sample count. If rendering fails, the expectation
// is recorded and the picture stays black.
std::vector<uint32_t> cpu_picture(const HdCaptureFrame* f, uint32_t scale) {
  std::vector<uint32_t> out(size_t(scale) * f->width * scale * f->lines);
  EXPECT_TRUE(hd_capture_render_cpu(f, scale, out.data(), size_t(scale) * f->width * 4));
  return out;
}

// Renders full-target at `scale` and returns the differing pixel count.
int gpu_vs_cpu(SnesHdRenderer* r, const HdCaptureFrame* f, uint32_t scale, std::vector<uint32_t>* gpu_out = nullptr,
               std::vector<uint32_t>* cpu_out = nullptr) {
  // A refused picture returns -1, which fails both kinds of caller: those that expect 0 and those
  // that first assert a result of at least 0. The 1 x 1 output size has no influence in
  // full-target mode; the target must still come out as scale times the field.
  SnesHdTarget t{};
  if (!snes_hd_render_to_texture(r, f, scale, 1, 1, false, kBudget, nullptr, 0, nullptr, 0, &t)) return -1;
  EXPECT_EQ(t.width, scale * f->width);
  EXPECT_EQ(t.height, scale * f->lines);
  std::vector<uint32_t> gpu = read_texture(t.texture, t.width, t.height);
  std::vector<uint32_t> cpu = cpu_picture(f, scale);
  int bad = 0;
  for (size_t i = 0; i < gpu.size(); i++) bad += gpu[i] != cpu[i];
  if (gpu_out) *gpu_out = gpu;
  if (cpu_out) *cpu_out = cpu;
  return bad;
}

// Every case at two (scale, supersample) pairs, the pairs cycling so that each
// of scales 2-8 and supersampling 1-4 is drawn several times.
struct Pair {
  // The scale goes to the render call, but samples goes to the capture, which stores it in the
  // frame. Changing the supersampling therefore means capturing the field again.
  uint32_t scale, samples;
};
const Pair kPairs[] = {{2, 1}, {3, 2}, {4, 4}, {5, 3}, {6, 1}, {7, 2}, {8, 1}, {2, 4}, {4, 3}, {8, 2}, {3, 1}, {5, 4}};

TEST_F(SnesHd, DoublePrecisionEqualsTheCpuPicture) {
  RendererPtr r(snes_hd_create());
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(snes_hd_uses_fp64(r.get())) << "this test needs a context with fp64";
  // k runs on across the cases instead of starting again, so neighbouring cases get different
  // pairs. With twelve pairs and two per case, the first case takes pairs 0 and 1, the second 2
  // and 3, and the seventh (k = 12) starts over at pair 0.
  size_t k = 0;
  for (const Mode7Case& c : testsupport::mode7_cases()) {
    for (int rep = 0; rep < 2; rep++, k++) {
      const Pair& pr = kPairs[k % (sizeof kPairs / sizeof kPairs[0])];
      SCOPED_TRACE(c.name + " scale " + std::to_string(pr.scale) + " S " + std::to_string(pr.samples));
      Mode7Ppu m(c.margin);
      CapturePtr cap(testsupport::mode7_capture_case(c, 24, pr.samples, &m));
      ASSERT_NE(cap, nullptr);
      std::vector<uint32_t> gpu;
      // The frame belongs to the capture, and m holds the native rows it is compared with below,
      // so both must live until the end of the loop body.
      const HdCaptureFrame* f = hd_capture_completed(cap.get());
      EXPECT_EQ(gpu_vs_cpu(r.get(), f, pr.scale, &gpu), 0);
      // The redrawn plane is finer than the native picture magnified.
      size_t finer = 0;
      for (size_t i = 0; i < gpu.size(); i++) {
        uint32_t x = uint32_t(i % (pr.scale * f->width)) / pr.scale, y = uint32_t(i / (pr.scale * f->width)) / pr.scale;
        finer += gpu[i] != (m.row(int(y))[x] & 0xFFFFFF);
      }
      // Guards against an empty success: if the GPU and the CPU both merely magnified the native
      // picture they would still agree. At least a twentieth of the pixels must differ from that
      // magnified picture.
      EXPECT_GT(finer, gpu.size() / 20);
    }
  }
  // Kinds 1, 3 and 4 side by side, a tilemap and kept columns.
  for (const char* name : {"perspective_rotated", "flips", "margins"}) {
    for (const Pair& pr : {Pair{3, 1}, Pair{4, 2}}) {
      SCOPED_TRACE(std::string(name) + " rewritten, scale " + std::to_string(pr.scale));
      Mode7Ppu m(find_case(name).margin);
      CapturePtr cap(testsupport::mode7_capture_case(find_case(name), 24, pr.samples, &m));
      ASSERT_NE(cap, nullptr);
      // The rewritten frame is a separate object with its own owner, built from the capture's
      // completed frame. It is asserted to be sealed before it is drawn.
      FramePtr f(testsupport::mode7_rewritten_frame(hd_capture_completed(cap.get()), 3, true, true));
      ASSERT_TRUE(hd_capture_frame_sealed(f.get()));
      EXPECT_EQ(gpu_vs_cpu(r.get(), f.get(), pr.scale), 0);
    }
  }
}

TEST_F(SnesHd, RegisterPathAndScaleOneAreExact) {
  RendererPtr single, dbl;
  ASSERT_NO_FATAL_FAILURE(both_precisions(&single, &dbl));
  EXPECT_FALSE(snes_hd_uses_fp64(single.get()));
  for (const char* name : {"plain", "perspective", "extbg", "window_math", "margins", "begins_at_20"}) {
    SCOPED_TRACE(name);
    Mode7Ppu m(find_case(name).margin);
    // Captured with two samples, so that the same field serves both parts: reduced to one sample
    // for the scale 1 comparison, and with its samples for the register path below.
    CapturePtr cap(testsupport::mode7_capture_case(find_case(name), 24, 2, &m));
    ASSERT_NE(cap, nullptr);
    const HdCaptureFrame* f = hd_capture_completed(cap.get());
    // Scale 1 without supersampling is the native picture in every path.
    FramePtr plain(testsupport::mode7_frame_sampled(f, 1));
    for (SnesHdRenderer* r : {single.get(), dbl.get()}) {
      std::vector<uint32_t> gpu;
      // Both comparisons are needed. Equality with the CPU picture shows that the two renderers
      // agree, and equality with the PPU's own rows shows that they agree on the right picture.
      // The mask removes the top byte, which read_texture leaves at 0.
      EXPECT_EQ(gpu_vs_cpu(r, plain.get(), 1, &gpu), 0);
      for (uint32_t y = 0; y < f->lines; y++)
        for (uint32_t x = 0; x < f->width; x++) ASSERT_EQ(gpu[y * f->width + x], m.row(int(y))[x] & 0xFFFFFF);
    }
    // Fields without affine lines go through the register program.
    FramePtr fixed(testsupport::mode7_fixed_frame(f));
    // With no affine line there is no texel coordinate to round, so the single-precision renderer
    // must be exact here too, not merely close.
    for (uint32_t scale : {1u, 3u, 5u}) EXPECT_EQ(gpu_vs_cpu(dbl.get(), fixed.get(), scale), 0) << scale;
    EXPECT_EQ(gpu_vs_cpu(single.get(), fixed.get(), 4), 0);
  }
  // A field of native lines only: the register program, no coordinate plane,
  // the native pixels magnified.
  Mode7Ppu m;
  CapturePtr cap(testsupport::mode7_capture_case(find_case("plain"), 16, 1, &m));
  FramePtr native(hd_capture_frame_new(256, 16));
  ASSERT_TRUE(hd_capture_copy_frame(native.get(), hd_capture_completed(cap.get()), 0));
  // The lines are turned into plain picture lines after the copy but before hd_capture_finish, so
  // the finished frame is complete with the new kinds.
  for (uint32_t i = 0; i < 16; i++) native->records[i].kind = HD_KIND_PICTURE;
  ASSERT_TRUE(hd_capture_finish(native.get()));
  // A renderer that had already drawn an affine field would keep the size of that field's
  // coordinate plane in tex_w[8]. Only in a new one does 0 show that this field needed no plane.
  RendererPtr fresh(snes_hd_create());
  std::vector<uint32_t> gpu;
  EXPECT_EQ(gpu_vs_cpu(fresh.get(), native.get(), 3, &gpu), 0);
  EXPECT_EQ(fresh->tex_w[8], 0u) << "no coordinate plane";
  // 16 lines and 256 columns at scale 3 give 48 x 768, and each native pixel must fill a 3 x 3
  // block.
  for (uint32_t y = 0; y < 48; y++)
    for (uint32_t x = 0; x < 768; x++) ASSERT_EQ(gpu[y * 768 + x], m.row(int(y / 3))[x / 3] & 0xFFFFFF);
}

// Scale 1 with supersampling S draws S x S samples per native pixel and
// resolves them: the picture is the CPU picture of S times the raster, each S x
// S block averaged (rounding half up), in both precisions.
TEST_F(SnesHd, ScaleOneWithSupersamplingResolvesItsSamples) {
  RendererPtr single, dbl;
  ASSERT_NO_FATAL_FAILURE(both_precisions(&single, &dbl));
  for (const char* name : {"perspective", "extbg", "window_math", "margins"}) {
    for (uint32_t S : {2u, 3u}) {
      SCOPED_TRACE(std::string(name) + " S=" + std::to_string(S));
      Mode7Ppu m(find_case(name).margin);
      CapturePtr cap(testsupport::mode7_capture_case(find_case(name), 24, S, &m));
      ASSERT_NE(cap, nullptr);
      const HdCaptureFrame* f = hd_capture_completed(cap.get());
      FramePtr plain(testsupport::mode7_frame_sampled(f, 1));
      const uint32_t W = f->width, L = f->lines;
      // Drawing the one-sample frame at scale S puts one CPU pixel on each sample position that
      // the GPU uses at scale 1 with S x S samples. The expected picture can thus be built without
      // the renderer's own resolve step.
      std::vector<uint32_t> raster = cpu_picture(plain.get(), S);
      std::vector<uint32_t> want(size_t(W) * L);
      int native_differs = 0;
      for (uint32_t y = 0; y < L; y++)
        for (uint32_t x = 0; x < W; x++) {
          uint32_t px = 0;
          for (int shift = 0; shift < 24; shift += 8) {
            // Each channel is summed by itself so that no carry runs into its neighbour. The shift
            // binds tighter than the mask, and the division below tighter than the shift.
            uint32_t sum = 0;
            for (uint32_t j = 0; j < S; j++)
              for (uint32_t i = 0; i < S; i++) sum += raster[size_t(y * S + j) * S * W + x * S + i] >> shift & 255;
            // Adding half the divisor rounds halves up. For S = 2 and samples 10, 10, 11, 11 the
            // sum is 42, and (42 + 2) / 4 = 11, where plain division would give 10.
            px |= (sum + S * S / 2) / (S * S) << shift;
          }
          want[size_t(y) * W + x] = px;
          native_differs += px != (m.row(int(y))[x] & 0xFFFFFF);
        }
      // If the averages all equalled the native pixels, a renderer that ignored the samples would
      // pass as well.
      EXPECT_GT(native_differs, 0) << "the samples change the picture";
      for (SnesHdRenderer* r : {single.get(), dbl.get()}) {
        SnesHdTarget t{};
        ASSERT_TRUE(snes_hd_render_to_texture(r, f, 1, 1, 1, false, kBudget, nullptr, 0, nullptr, 0, &t));
        ASSERT_EQ(t.width, W);
        ASSERT_EQ(t.height, L);
        std::vector<uint32_t> gpu = read_texture(t.texture, W, L);
        int bad = 0;
        for (size_t i = 0; i < gpu.size(); i++) bad += gpu[i] != want[i];
        // Only double precision has to match exactly. Single precision may miss fewer than a
        // fiftieth of the pixels: for a field of 256 x 24 that is 6144 / 50, so fewer than 122.
        if (r == dbl.get())
          EXPECT_EQ(bad, 0);
        else
          EXPECT_LT(bad, int(W * L / 50)) << "single precision differs only next to texel edges";
      }
    }
  }
}

// The double texel coordinates of the samples of output pixel (x, y).
double edge_distance(const HdCaptureFrame* f, uint32_t a, uint32_t x, uint32_t y) {
  uint32_t S = f->scale, K = a * S;
  const HdCaptureLine& r = f->records[y / a];
  // Starts above 0.5, the largest distance a number can have from the nearest integer, so the
  // first sample always replaces it. The minimum over all samples is kept because a single sample
  // on the wrong side of an edge is enough to change the averaged pixel.
  double best = 1;
  for (uint32_t j = 0; j < S; j++) {
    uint32_t sy = (y * S + j) % K;
    double t[4];
    // A line without mode 7 coordinates has no texel edges. The result 1 fails the caller's limit,
    // so a differing pixel on such a line counts as an error.
    if (!hd_capture_line_mode7(f, y / a, t, double(sy) / K)) return 1;
    for (uint32_t i = 0; i < S; i++) {
      uint32_t sx = (x * S + i) % K;
      // The column is the line's first column plus the native column, and may be negative because
      // the sum is formed with int. The fraction places the sample inside the pixel.
      double px = double(r.first_column + int(x / a)) + double(sx) / K;
      for (int axis = 0; axis < 2; axis++) {
        // t[0] and t[1] are the start of the two texel axes and t[2] and t[3] their steps per
        // column, in 1/256 texel. After the division whole numbers are texel edges, so the
        // distance to the nearest integer is the distance to an edge.
        double v = (t[axis] + px * t[2 + axis]) / 256;
        best = std::fmin(best, std::fabs(v - std::round(v)));
      }
    }
  }
  return best;
}

TEST_F(SnesHd, SinglePrecisionDiffersOnlyNextToTexelEdges) {
  setenv("LUMENFORGE_HD_NO_FP64", "1", 1);
  RendererPtr r(snes_hd_create());
  unsetenv("LUMENFORGE_HD_NO_FP64");
  ASSERT_NE(r, nullptr);
  size_t total = 0, differing = 0;
  for (const char* name : {"plain", "perspective", "perspective_rotated", "flips", "outside_wrap", "margins"}) {
    for (uint32_t scale : {2u, 5u, 8u}) {
      SCOPED_TRACE(std::string(name) + " scale " + std::to_string(scale));
      Mode7Ppu m(find_case(name).margin);
      // One sample per pixel, so that a differing pixel comes from one coordinate and is not
      // softened by averaging.
      CapturePtr cap(testsupport::mode7_capture_case(find_case(name), 24, 1, &m));
      ASSERT_NE(cap, nullptr);
      const HdCaptureFrame* f = hd_capture_completed(cap.get());
      std::vector<uint32_t> gpu, cpu;
      int bad = gpu_vs_cpu(r.get(), f, scale, &gpu, &cpu);
      // A refused render returns -1, which must stop the test before it is converted to size_t and
      // added to the count.
      ASSERT_GE(bad, 0);
      total += gpu.size();
      differing += size_t(bad);
      uint32_t w = scale * f->width;
      for (size_t i = 0; i < gpu.size(); i++) {
        if (gpu[i] == cpu[i]) continue;
        // Each differing pixel is judged by its own distance: within 1/256 of a texel from an
        // edge, rounding may pick the neighbouring texel. Any difference further inside a texel is
        // a real error, however few there are.
        ASSERT_LT(edge_distance(f, scale, uint32_t(i % w), uint32_t(i / w)), 1.0 / 256) << i;
      }
    }
  }
  double share = double(differing) / double(total);
  printf("[snes-hd test] single precision: %zu of %zu pixels differ (%.4f %%)\n", differing, total, 100 * share);
  RecordProperty("single_precision_differing_pixels", std::to_string(differing) + "/" + std::to_string(total));
  // The check per pixel would still accept errors along every edge, so the share over all cases
  // and scales is limited to 1 % as well.
  EXPECT_LT(share, 0.01);
}

TEST_F(SnesHd, GpuCoordinatePlaneEqualsTheCpuTwin) {
  RendererPtr r(snes_hd_create());
  ASSERT_TRUE(snes_hd_uses_fp64(r.get()));
  for (const char* name : {"perspective_rotated", "flips", "margins", "sign_change"}) {
    for (Pair pr : {Pair{3, 1}, Pair{8, 2}}) {
      SCOPED_TRACE(std::string(name) + " scale " + std::to_string(pr.scale));
      Mode7Ppu m(find_case(name).margin);
      CapturePtr cap(testsupport::mode7_capture_case(find_case(name), 24, pr.samples, &m));
      const HdCaptureFrame* f = hd_capture_completed(cap.get());
      // The planes are drawn directly at K = scale x samples, without a resolve. For scale 8 with
      // 2 samples and a field 256 wide with 24 lines, K is 16 and the raster 4096 x 384.
      uint32_t K = pr.scale * pr.samples, W = f->width, Ho = K * f->lines;
      ASSERT_TRUE(snes_hd_render_planes(r.get(), f, K, K * W, Ho, nullptr, 0, nullptr, 0, pr.samples));
      std::vector<double> rows(size_t(Ho) * 4);
      // The coordinate plane has one column per native pixel plus one more, a row for each raster
      // row, and four integers per entry. For a field 256 wide that is 257 columns.
      std::vector<int32_t> twin(size_t(W + 1) * Ho * 4);
      // Computes on the CPU the same integers that the GPU has just written into textures[8]. The
      // parameters must match those of the render call, or the two planes would describe different
      // rasters.
      ASSERT_TRUE(snes_hd_prepare_rows(f, K, Ho, pr.samples, true, rows.data(), twin.data()));
      GLuint fbo = 0;
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r->textures[8], 0);
      std::vector<int32_t> gpu(twin.size());
      // An integer texture has to be read with an integer format. No conversion to float takes
      // place, so the comparison below really is bit for bit.
      glReadPixels(0, 0, GLsizei(W + 1), GLsizei(Ho), GL_RGBA_INTEGER, GL_INT, gpu.data());
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo);
      size_t bad = 0;
      for (size_t i = 0; i < gpu.size(); i++) bad += gpu[i] != twin[i];
      EXPECT_EQ(bad, 0u);
    }
  }
}

TEST_F(SnesHd, TargetFittingAndItsLogLines) {
  struct Case {
    int max_texture;
    uint32_t samples;
    uint32_t w, h;
    const char* log;
  } const cases[] = {
      {16384, 1, 2048, 1792, "[snes-hd] mode=full-target requested=8x raster=2048x1792 target=2048x1792 bytes=14680064\n"},
      {1024, 1, 1024, 896, "[snes-hd] mode=full-target requested=8x raster=2048x1792 target=1024x896 bytes=3670016\n"},
      {16384, 4, 1024, 896, "[snes-hd] mode=full-target requested=8x raster=2048x1792 target=1024x896 bytes=3670016\n"},
  };
  Mode7Ppu m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_texture);
    // A new renderer for each case, because the log line appears only when the size or the mode
    // changes.
    RendererPtr r(snes_hd_create());
    ASSERT_NE(r, nullptr);
    CapturePtr cap(testsupport::mode7_capture_case(find_case("perspective"), 224, c.samples, &m));
    ASSERT_NE(cap, nullptr);
    snes_hd_set_max_texture_override(r.get(), c.max_texture);
    uint32_t w = 0, h = 0;
    // This call is not told the sample count, so it can be compared with the table only for one
    // sample. In the four-sample case it returns the unreduced 2048 x 1792, which the cost
    // calculation below uses.
    ASSERT_TRUE(snes_hd_fit_target(r.get(), 256, 224, 8, kBudget, &w, &h));
    if (c.samples == 1) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
    SnesHdTarget t{};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(snes_hd_render_to_texture(r.get(), hd_capture_completed(cap.get()), 8, 1, 1, false, kBudget, nullptr, 0,
                                          nullptr, 0, &t));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.width, c.w);
    EXPECT_EQ(t.height, c.h);
    EXPECT_EQ(log, c.log);
    SnesHdStats st;
    ASSERT_TRUE(snes_hd_get_stats(r.get(), true, &st));
    if (c.samples == 4) {
      // Target, 16 samples per pixel and a four times taller coordinate plane.
      EXPECT_EQ(4ull * (17ull * w * h + 4ull * h * 257 * 4), 279035904ull) << "the raster's cost";
      // The halved raster costs 77127680 bytes, below the budget of 134217728, while the full one
      // above is more than twice the budget.
      EXPECT_EQ(4ull * (17ull * 1024 * 896 + 4ull * 896 * 257 * 4), 77127680ull);
      EXPECT_EQ(st.raster_width, 2048u) << "the requested raster after the resolve";
      EXPECT_EQ(st.output_width, 1024u);
    }
  }
  RendererPtr r(snes_hd_create());
  // The same sizes again log nothing; another mode logs even at the same size.
  CapturePtr cap(testsupport::mode7_capture_case(find_case("plain"), 224, 1, &m));
  const HdCaptureFrame* f = hd_capture_completed(cap.get());
  SnesHdTarget t{};
  // Draws once outside the log capture to set the last logged size and mode; the two captures that
  // follow are measured against it.
  ASSERT_TRUE(snes_hd_render_to_texture(r.get(), f, 8, 1, 1, false, kBudget, nullptr, 0, nullptr, 0, &t));
  testing::internal::CaptureStderr();
  ASSERT_TRUE(snes_hd_render_to_texture(r.get(), f, 8, 1, 1, false, kBudget, nullptr, 0, nullptr, 0, &t));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(snes_hd_render_to_texture(r.get(), f, 8, 2048, 1792, true, kBudget, nullptr, 0, nullptr, 0, &t));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[snes-hd] mode=visible-samples requested=8x raster=2048x1792 target=2048x1792 bytes=14680064\n");
  EXPECT_EQ(t.visible_samples, 1);
  // In visible-samples mode the target takes the size of the output, not a multiple of the field,
  // so its shape may differ from the raster's.
  ASSERT_TRUE(snes_hd_render_to_texture(r.get(), f, 8, 1920, 1080, true, kBudget, nullptr, 0, nullptr, 0, &t));
  EXPECT_EQ(t.width, 1920u);
  EXPECT_EQ(t.height, 1080u);
  snes_hd_set_max_texture_override(r.get(), 1024);
  // A visible-samples target that exceeds the texture limit is refused, whereas the full-target
  // mode above was reduced to fit the same limit.
  EXPECT_FALSE(snes_hd_render_to_texture(r.get(), f, 8, 1920, 1080, true, kBudget, nullptr, 0, nullptr, 0, &t));
  // The limit is lifted first, so that the next refusal can come only from the zero width.
  snes_hd_set_max_texture_override(r.get(), 0);
  EXPECT_FALSE(snes_hd_render_to_texture(r.get(), f, 8, 0, 1080, true, kBudget, nullptr, 0, nullptr, 0, &t));
  uint32_t w, h;
  // Each call changes one argument of the accepted request (256, 224, 8, kBudget). A budget of 3
  // bytes cannot hold even one pixel of 4 bytes.
  EXPECT_FALSE(snes_hd_fit_target(r.get(), 256, 224, 8, 3, &w, &h));
  EXPECT_FALSE(snes_hd_fit_target(r.get(), 256, 224, 65, kBudget, &w, &h));
  EXPECT_FALSE(snes_hd_fit_target(r.get(), 1025, 224, 8, kBudget, &w, &h));
}

TEST_F(SnesHd, RefusalsUploadBytesAndTiming) {
  RendererPtr r(snes_hd_create());
  ASSERT_NE(r, nullptr);
  SnesHdStats st;
  ASSERT_TRUE(snes_hd_get_stats(r.get(), false, &st));
  EXPECT_EQ(st.upload_ns + st.draw_ns + st.timed_frame, 0u) << "nothing measured yet";
  // Each layer holds one VRAM snapshot of 32768 words, which is 65536 bytes. The array is counted
  // before any field has been drawn.
  EXPECT_EQ(st.resident_array_bytes, uint64_t(r->layer_count + 128) * 65536);
  Mode7Ppu m;
  CapturePtr cap(testsupport::mode7_capture_case(find_case("perspective"), 24, 1, &m));
  const HdCaptureFrame* f = hd_capture_completed(cap.get());
  // K is the raster scale, so a field of 256 x 24 becomes 1024 x 96.
  const uint32_t W = 256, L = 24, K = 4, Ho = K * L;
  std::vector<uint32_t> pic(size_t(W) * L, 0x123456);
  struct Case {
    const char* name;
    uint32_t scale, w, h;
    size_t pitch;
    bool ok;
  } const cases[] = {
      {"pitch 4W", K, K * W, Ho, 4 * W, true}, {"pitch 4W - 1", K, K * W, Ho, 4 * W - 1, false},
      {"scale 0", 0, K * W, Ho, 0, false},     {"scale 257", 257, K * W, Ho, 0, false},
      {"no output", K, 0, Ho, 0, false},       {"output above the max texture", K, 40000, Ho, 0, false},
  };
  // A pitch of 0 in the table means that no picture is passed, so those rows fail for their scale
  // or size alone. With a picture, 1024 bytes is the tightest row for 256 pixels of 4 bytes, and
  // 1023 is refused.
  for (const Case& c : cases)
    EXPECT_EQ(snes_hd_render_planes(r.get(), f, c.scale, c.w, c.h, c.pitch ? pic.data() : nullptr, c.pitch, nullptr, 0,
                                    1),
              c.ok)
        << c.name;
  // The same field again uploads no VRAM snapshot.
  ASSERT_TRUE(snes_hd_render_planes(r.get(), f, K, K * W, Ho, nullptr, 0, nullptr, 0, 1));
  ASSERT_TRUE(snes_hd_get_stats(r.get(), true, &st));
  // For W = 256, L = 24 and Ho = 96 this is 98304 + 14592 + 3072 = 115968 bytes. The first
  // accepted call of the table already uploaded this field's snapshot; uploading it again would
  // raise the count.
  EXPECT_EQ(st.bytes_uploaded, 16ull * W * L + 608ull * L + 32ull * Ho);
  EXPECT_EQ(st.raster_width, K * W);
  if (st.timers_available) {
    // With true as the second argument of snes_hd_get_stats, the timing must belong to the newest
    // frame. It is checked only where the context offers timers.
    EXPECT_EQ(st.timed_frame, st.frames_rendered);
  }
  // K = 65 drops the coordinate plane: every affine pixel is evaluated itself.
  ASSERT_TRUE(snes_hd_render_planes(r.get(), f, 65, 1024, 1024, nullptr, 0, nullptr, 0, 1));
  // meta keeps 24 values per line, and value 19 must be 0 on each of them once the plane is
  // dropped.
  for (uint32_t n = 0; n < L; n++) EXPECT_EQ(r->meta[n * 24 + 19], 0) << n;
  // More distinct snapshots than layers: refused; as many as layers: every one used.
  uint32_t layers = r->layer_count;
  // The refused count comes first, so the full set also shows that a refusal for too many
  // snapshots does not disable the renderer.
  for (uint32_t count : {layers + 1, layers}) {
    FramePtr many(hd_capture_frame_new(8, count));
    std::vector<uint16_t> vram(32768, 0);
    std::unique_ptr<HdCaptureLine> rec(new HdCaptureLine());
    for (uint32_t i = 0; i < count; i++) {
      // Changing one word makes each snapshot distinct. Equal contents could share a layer, and
      // the limit would then not be reached.
      vram[0] = uint16_t(i);
      int s = hd_capture_vram_snapshot(many.get(), vram.data());
      // The record is reused for every line, so it is cleared first and only the fields needed for
      // a register line are set.
      memset(rec.get(), 0, sizeof(HdCaptureLine));
      rec->kind = HD_KIND_FIXED;
      rec->snapshot = uint16_t(s);
      rec->right_limit = 256;
      rec->layer_mask[0] = 1;
      ASSERT_TRUE(hd_capture_store_line(many.get(), i, rec.get()));
    }
    ASSERT_TRUE(hd_capture_finish(many.get()));
    // The field is 8 pixels wide with count lines, so at scale 2 the output is 16 x 2 count.
    EXPECT_EQ(snes_hd_render_planes(r.get(), many.get(), 2, 16, 2 * count, nullptr, 0, nullptr, 0, 1), count == layers)
        << count;
  }
  // After one draw error every later field is refused and the counters stop.
  ASSERT_TRUE(snes_hd_get_stats(r.get(), true, &st));
  uint64_t frames = st.frames_rendered;
  // The failure mark is set by hand, since no draw error is provoked here. The field offered next
  // is the one drawn before, so only the mark can be the reason for its refusal.
  r->failed = 1;
  EXPECT_FALSE(snes_hd_render_planes(r.get(), f, K, K * W, Ho, nullptr, 0, nullptr, 0, 1));
  ASSERT_TRUE(snes_hd_get_stats(r.get(), true, &st));
  EXPECT_EQ(st.frames_rendered, frames);
}

// The version query is a plain function that receives only its two results, so the version to
// report is handed over in globals.
int g_major = 0, g_minor = 0;
void reported_version(int* major, int* minor) {
  *major = g_major;
  *minor = g_minor;
}

// The precision follows LUMENFORGE_HD_NO_FP64 and the context's version, which
// the test reports through the renderer's version query (the driver here
// answers every request with a 4.5 context).
TEST_F(SnesHd, PrecisionSwitchAndErrorsLeftByOthers) {
  // "0123" keeps double precision just like "0", so the value is not judged as a number. Version
  // 4.0 is enough for doubles, 3.3 gives single precision whatever the variable says, and below
  // 3.3 no renderer is created.
  struct Case {
    const char* value;  // null: unset
    int major, minor;   // 0: the context's own
    bool created, fp64;
  } const cases[] = {{nullptr, 0, 0, true, true},   {"0", 0, 0, true, true},   {"0123", 0, 0, true, true},
                     {"", 0, 0, true, true},        {"1", 0, 0, true, false},  {"yes", 0, 0, true, false},
                     {nullptr, 4, 0, true, true},   {nullptr, 3, 3, true, false}, {"0", 3, 3, true, false},
                     {nullptr, 3, 2, false, false}, {nullptr, 2, 1, false, false}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("LUMENFORGE_HD_NO_FP64", c.value, 1);
    else
      unsetenv("LUMENFORGE_HD_NO_FP64");
    g_major = c.major, g_minor = c.minor;
    // The query is installed only around creation and removed before any assertion can leave the
    // loop, so later renderers see the real version.
    snes_hd_set_version_query(c.major ? reported_version : nullptr);
    const std::string what = std::string(c.value ? c.value : "unset") + " at " + std::to_string(c.major) + "." +
                             std::to_string(c.minor);
    testing::internal::CaptureStderr();
    RendererPtr r(snes_hd_create());
    std::string log = testing::internal::GetCapturedStderr();
    snes_hd_set_version_query(nullptr);
    ASSERT_EQ(r != nullptr, c.created) << what;
    if (!c.created) continue;
    EXPECT_EQ(snes_hd_uses_fp64(r.get()), c.fp64) << what;
    EXPECT_TRUE(snes_hd_ready(r.get())) << what;
    EXPECT_NE(log.find(c.fp64 ? "affine double\n" : "affine single + CPU plane\n"), std::string::npos) << log;
    // rfind with start 0 can match only at the beginning, so this checks that the log starts with
    // the text.
    EXPECT_EQ(log.rfind("SNES HD GPU available: ", 0), 0u) << log;
    if (c.major == 3) {
      // A 3.3 context draws the picture of the single-precision switch.
      Mode7Ppu m;
      CapturePtr cap(testsupport::mode7_capture_case(find_case("perspective"), 16, 1, &m));
      const HdCaptureFrame* f = hd_capture_completed(cap.get());
      std::vector<uint32_t> at33, switched;
      ASSERT_GE(gpu_vs_cpu(r.get(), f, 5, &at33), 0) << what;
      // Compares the two ways to single precision on the same field: a reported 3.3 context and
      // the switch. The variable stays set afterwards, but each turn of the loop sets or clears it
      // anew, and it is cleared after the loop.
      setenv("LUMENFORGE_HD_NO_FP64", "1", 1);
      testing::internal::CaptureStderr();
      RendererPtr single(snes_hd_create());
      testing::internal::GetCapturedStderr();
      ASSERT_NE(single, nullptr);
      ASSERT_GE(gpu_vs_cpu(single.get(), f, 5, &switched), 0);
      EXPECT_TRUE(at33 == switched) << what;
    }
  }
  unsetenv("LUMENFORGE_HD_NO_FP64");
  // A title's own prefix names the switch too.
  {
    const DesktopDescriptor* before = desktop_descriptor();
    DesktopDescriptor d{};
    d.env_prefix = "HDTEST";
    // The variable's name is the descriptor's prefix followed by _HD_NO_FP64. The descriptor is a
    // local of this block, so the former one is put back before the block ends.
    desktop_set_descriptor(&d);
    setenv("HDTEST_HD_NO_FP64", "1", 1);
    testing::internal::CaptureStderr();
    RendererPtr single(snes_hd_create());
    testing::internal::GetCapturedStderr();
    unsetenv("HDTEST_HD_NO_FP64");
    desktop_set_descriptor(before);
    ASSERT_NE(single, nullptr);
    EXPECT_FALSE(snes_hd_uses_fp64(single.get()));
  }
  // An error that other OpenGL code left pending refuses that one picture to
  // the target (the presenter shows its native picture); the next is drawn,
  // and the renderer is never marked failed.
  RendererPtr r(snes_hd_create());
  Mode7Ppu m;
  CapturePtr cap(testsupport::mode7_capture_case(find_case("plain"), 16, 1, &m));
  const HdCaptureFrame* f = hd_capture_completed(cap.get());
  for (int i = 0; i < 3; i++) {
    SnesHdTarget t{};
    glEnable(0x7FFF);  // GL_INVALID_ENUM, left pending
    // The refusal also takes the pending error away, which is why the identical call on the next
    // line succeeds. Three rounds show that it happens anew each time and does not add up to a
    // lasting failure.
    EXPECT_FALSE(snes_hd_render_to_texture(r.get(), f, 2, 1, 1, false, kBudget, nullptr, 0, nullptr, 0, &t)) << i;
    ASSERT_TRUE(snes_hd_render_to_texture(r.get(), f, 2, 1, 1, false, kBudget, nullptr, 0, nullptr, 0, &t)) << i;
    glEnable(0x7FFF);
    // Unlike the call that renders to a texture, this one draws even with a foreign error pending.
    ASSERT_TRUE(snes_hd_render_planes(r.get(), f, 2, 512, 32, nullptr, 0, nullptr, 0, 1)) << i;
  }
  EXPECT_EQ(r->failed, 0);
}

// A driver that refuses double precision: every fragment stage compiled after
// the double-precision preamble fails to compile.
PFNGLSHADERSOURCEPROC g_real_shader_source = nullptr;
void GLAD_API_PTR refuse_fp64_source(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  // The stage is recognised by the address of its preamble, not by its text, so
  // snes_hd_preamble(2) has to return the same pointer at each call. All other sources go through
  // unchanged.
  if (count == 2 && strings[0] == snes_hd_preamble(2)) {
    // The preamble is kept and only the body is replaced. The call of an undeclared function makes
    // the driver itself reject the stage, so the renderer meets a real compile error and log.
    const GLchar* broken[2] = {strings[0], "void main() { this_driver_has_no_doubles(); }\n"};
    g_real_shader_source(shader, count, broken, lengths);
    return;
  }
  g_real_shader_source(shader, count, strings, lengths);
}

// Both double-precision programs are tried, each logging its own compile
// failure, before the renderer falls back to single precision.
TEST_F(SnesHd, RefusedDoublePrecisionLogsBothProgramsAndFallsBack) {
  // The real function is saved before the replacement goes in, since the replacement calls it. It
  // is put back before the first assertion, so a failing test does not leave the hook in place for
  // the others.
  g_real_shader_source = glad_glShaderSource;
  glad_glShaderSource = refuse_fp64_source;
  testing::internal::CaptureStderr();
  RendererPtr r(snes_hd_create());
  std::string log = testing::internal::GetCapturedStderr();
  glad_glShaderSource = g_real_shader_source;
  ASSERT_NE(r, nullptr) << log;
  EXPECT_FALSE(snes_hd_uses_fp64(r.get()));
  // The affine program alone is not enough for double precision; after the fallback no coordinate
  // program may remain either.
  EXPECT_EQ(r->coordinate_program, 0u);
  int failures = 0;
  for (size_t at = log.find("SNES HD GPU shader: "); at != std::string::npos;
       at = log.find("SNES HD GPU shader: ", at + 1))
    failures++;
  EXPECT_EQ(failures, 2) << "the affine and the coordinate program each log their compile\n" << log;
  EXPECT_NE(log.find("affine single + CPU plane\n"), std::string::npos) << log;
}

// A driver that refuses the resolve program.
void GLAD_API_PTR refuse_resolve_source(GLuint shader, GLsizei count, const GLchar* const* strings,
                                        const GLint* lengths) {
  // Here the second string decides, the resolve program's own source, so the stages the renderer
  // needs for ordinary pictures still compile.
  if (count == 2 && strings[1] == snes_hd_resolve_source()) {
    const GLchar* broken[2] = {strings[0], "void main() { no_resolve_here(); }\n"};
    g_real_shader_source(shader, count, broken, lengths);
    return;
  }
  g_real_shader_source(shader, count, strings, lengths);
}

// The resolve program is built on the first supersampled picture only: when
// it does not build, that picture and every later one are refused (the
// presenter shows its native picture), and its log is printed once.
TEST_F(SnesHd, RefusedResolveProgramIsBuiltOnce) {
  RendererPtr r(snes_hd_create());
  ASSERT_NE(r, nullptr);
  Mode7Ppu m(find_case("perspective").margin);
  // Two samples per pixel, because a picture with one sample needs no resolve and would never
  // reach the refused program.
  CapturePtr cap(testsupport::mode7_capture_case(find_case("perspective"), 24, 2, &m));
  ASSERT_NE(cap, nullptr);
  const HdCaptureFrame* f = hd_capture_completed(cap.get());
  g_real_shader_source = glad_glShaderSource;
  // Installed after the renderer was created. That it still takes effect shows that the resolve
  // program is not built at creation.
  glad_glShaderSource = refuse_resolve_source;
  testing::internal::CaptureStderr();
  bool drawn[3];
  for (bool& d : drawn) {
    SnesHdTarget t{};
    d = snes_hd_render_to_texture(r.get(), f, 2, 1, 1, false, kBudget, nullptr, 0, nullptr, 0, &t);
  }
  std::string log = testing::internal::GetCapturedStderr();
  glad_glShaderSource = g_real_shader_source;
  for (bool d : drawn) EXPECT_FALSE(d);
  int failures = 0;
  for (size_t at = log.find("SNES HD GPU shader: "); at != std::string::npos;
       at = log.find("SNES HD GPU shader: ", at + 1))
    failures++;
  // Three refused pictures but one message: the failure is remembered instead of being compiled
  // again for each picture.
  EXPECT_EQ(failures, 1) << log;
}

// A picture that fails after its target was reallocated leaves the last
// rendered size behind; the next picture at that size gets a texture of its
// own size again, not the failed picture's.
TEST_F(SnesHd, AFailedPictureLeavesNoTargetOfItsSizeBehind) {
  RendererPtr r(snes_hd_create());
  ASSERT_NE(r, nullptr);
  Mode7Ppu m(find_case("perspective").margin), m2(find_case("perspective").margin);
  CapturePtr plain(testsupport::mode7_capture_case(find_case("perspective"), 24, 1, &m));
  CapturePtr sampled(testsupport::mode7_capture_case(find_case("perspective"), 24, 2, &m2));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(sampled, nullptr);
  // Asks OpenGL for the size of the texture's storage, because the width and height in
  // SnesHdTarget could be right while the texture behind them still had the failed picture's size.
  auto texture_size = [](GLuint tex) {
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    return std::pair<GLint, GLint>(w, h);
  };
  SnesHdTarget t{};
  testing::internal::CaptureStderr();
  ASSERT_TRUE(snes_hd_render_to_texture(r.get(), hd_capture_completed(plain.get()), 2, 1, 1, false, kBudget, nullptr, 0,
                                        nullptr, 0, &t));
  g_real_shader_source = glad_glShaderSource;
  glad_glShaderSource = refuse_resolve_source;
  SnesHdTarget failed{};
  // At scale 3 the 256 x 24 field needs a target of 768 x 72 instead of 512 x 48, so the target
  // has changed by the time the resolve program is refused.
  bool drawn = snes_hd_render_to_texture(r.get(), hd_capture_completed(sampled.get()), 3, 1, 1, false, kBudget, nullptr,
                                         0, nullptr, 0, &failed);
  glad_glShaderSource = g_real_shader_source;
  ASSERT_FALSE(drawn);
  ASSERT_TRUE(snes_hd_render_to_texture(r.get(), hd_capture_completed(plain.get()), 2, 1, 1, false, kBudget, nullptr, 0,
                                        nullptr, 0, &t));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(t.width, 512u);
  EXPECT_EQ(t.height, 48u);
  // Scale 2 gives 512 x 48. Had the renderer trusted the remembered size, it would have kept a
  // texture of 768 x 72.
  EXPECT_EQ(texture_size(t.texture), std::make_pair(GLint(512), GLint(48)));
}

TEST_F(SnesHd, OpenGlStateIsLeftAsFound) {
  RendererPtr r(snes_hd_create());
  Mode7Ppu m;
  // Two samples, so that the resolve step too has to leave the state as it was.
  CapturePtr cap(testsupport::mode7_capture_case(find_case("perspective_rotated"), 16, 2, &m));
  const HdCaptureFrame* f = hd_capture_completed(cap.get());
  GLuint tex[9], vao = 0, buf = 0, fbo = 0, prog = glCreateProgram();
  glGenTextures(9, tex);
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &buf);
  glGenFramebuffers(1, &fbo);
  glBindVertexArray(vao);
  for (int u = 0; u < 9; u++) {
    glActiveTexture(GL_TEXTURE0 + u);
    // The first binding fixes a texture's type, so unit 4 gets an array texture and the other
    // units plain ones. Distinct names on nine units reveal which unit was not restored.
    glBindTexture(u == 4 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, tex[u]);
  }
  glActiveTexture(GL_TEXTURE3);
  // This and the following values differ from OpenGL's defaults, so a renderer that returned to
  // the defaults instead of the saved values would be noticed.
  glViewport(3, 5, 17, 19);
  glScissor(1, 2, 3, 4);
  glEnable(GL_BLEND);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
  // While an unpack buffer is bound, OpenGL reads the pointer of a texture upload as an offset
  // into it. The renderer must therefore unbind it for uploads from memory and bind it again
  // afterwards, and likewise for the row length of 7.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buf);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
  // Flattens the renderer's own state record into one vector, so that a single comparison covers
  // it. The capture uses the same save function as the renderer, so a value missing from it would
  // not be tested here.
  auto state = [&]() {
    SnesHdGlState s{};
    snes_hd_gl_state_save(&s);
    std::vector<int> v = {s.program, s.vao, s.active, s.blend, s.depth, s.cull, s.scissor_test, s.srgb,
                          s.unpack_alignment, s.unpack_row_length, s.unpack_buffer, s.draw_fbo};
    for (int i = 0; i < 4; i++) v.insert(v.end(), {s.viewport[i], s.scissor[i], int(s.colour_mask[i])});
    for (int u = 0; u < 9; u++) v.insert(v.end(), {s.tex2d[u], s.tex_array[u]});
    return v;
  };
  std::vector<int> before = state();
  SnesHdTarget t{};
  ASSERT_TRUE(snes_hd_render_to_texture(r.get(), f, 3, 1, 1, false, kBudget, nullptr, 0, nullptr, 0, &t));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
  // snes_hd_render_planes draws into the framebuffer bound by its caller, so a second reference is
  // taken with that framebuffer bound. Unbinding it afterwards must lead back to the first
  // reference.
  std::vector<int> with_fbo = state();
  ASSERT_TRUE(snes_hd_render_planes(r.get(), f, 2, 64, 32, nullptr, 0, nullptr, 0, 1));
  EXPECT_EQ(state(), with_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  EXPECT_EQ(state(), before);
  // The context lives on for the rest of the suite, so the upload settings, colour mask and
  // switches go back to their defaults before the objects are deleted.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(9, tex);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &buf);
  glDeleteFramebuffers(1, &fbo);
  glDeleteProgram(prog);
}

// The public mode 7 ROM under the beam scheduler (fields re-rendered from the
// picture history) with the capture attached: the pictures stay byte for byte
// those of a run without it, and the HD renderer at scale 1 gives each
// picture exactly.
void run_rotzoom(HdCapture* cap, SnesHdRenderer* r, int frames, std::vector<uint32_t>* all, int* checked) {
  std::vector<uint8_t> rom;
  ASSERT_TRUE(testsupport::read_rom(testsupport::shared_rom_path("PPU/Mode7/RotZoom/RotZoom.sfc"), &rom));
  ASSERT_NE(testsupport::rom_start(rom, true), nullptr);
  if (cap) {
    // Attached after the ROM has started, because g_snes and its PPU must exist by then, and
    // detached before rom_stop.
    ASSERT_TRUE(hd_capture_attach(cap, g_snes->ppu, 224));
  }
  int w, h, pitch;
  // The pointer is fetched once and read again after each frame, which relies on the driver
  // keeping the same picture buffer. The pitch counts pixels here, not bytes, as it is added to a
  // uint32_t pointer.
  const uint32_t* pic = frame_driver_picture(&w, &h, &pitch);
  for (int f = 0; f < frames; f++) {
    frame_driver_run_frames(1, 0);
    // Copied row by row, since the pitch may be larger than the 256 pixels kept. This happens in
    // both runs and before any early continue, so the two collections stay the same length.
    for (int y = 0; y < 224; y++) all->insert(all->end(), pic + size_t(y) * pitch, pic + size_t(y) * pitch + 256);
    const HdCaptureFrame* done = cap ? hd_capture_completed(cap) : nullptr;
    // A frame without a completed capture is skipped and not counted in checked, so the caller can
    // tell how many pictures were really compared.
    if (!done || !r) continue;
    SnesHdTarget t{};
    ASSERT_TRUE(snes_hd_render_to_texture(r, done, 1, 1, 1, false, kBudget, nullptr, 0, nullptr, 0, &t));
    std::vector<uint32_t> gpu = read_texture(t.texture, t.width, t.height);
    for (int y = 0; y < 224; y++)
      for (int x = 0; x < 256; x++) ASSERT_EQ(gpu[size_t(y) * 256 + x], pic[size_t(y) * pitch + x] & 0xFFFFFF);
    (*checked)++;
  }
  if (cap) hd_capture_attach(cap, nullptr, 0);
  testsupport::rom_stop();
}

TEST_F(SnesHd, ModeSevenRomKeepsItsPicturesAndScaleOneIsNative) {
  RendererPtr r(snes_hd_create());
  CapturePtr cap(hd_capture_new());
  int checked = 0, none = 0;
  std::vector<uint32_t> with, without;
  run_rotzoom(cap.get(), r.get(), 90, &with, &checked);
  run_rotzoom(nullptr, nullptr, 90, &without, &none);
  ASSERT_FALSE(with.empty());
  // Compares 90 x 224 x 256 = 5160960 pixels with their top byte included, unlike the comparison
  // with the GPU, which masks it.
  EXPECT_TRUE(with == without);
  // Without a lower limit the test would pass even if no field had produced a capture and nothing
  // had been compared.
  EXPECT_GT(checked, 30) << "fields with a mode 7 capture";
}

}  // namespace
