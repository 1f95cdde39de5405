// The GPU layer compositor against a CPU model of its layer programs, on
// synthetic layer frames: depth order, the index pass and its composite, zoom,
// clipping, RGBA layers, the mode 7 plane with area sampling, softening; and
// the slot storage rule.
#include <SDL3/SDL.h>
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lumenforge/desktop/video/gpu_layers.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "gl_window.h"
#include "gpu_layer_model.h"

namespace {

// ---- Synthetic frame contents ----
uint32_t palette_colour(uint32_t k) {
  return 0xFF000000u | ((k * 37u + 11u) & 255u) << 16 | ((k * 11u + 3u) & 255u) << 8 | ((k * 5u + 7u) & 255u);
}

struct LayerData {
  std::vector<uint16_t> words;   // kinds 0, 1, 3: (colour word, depth word) per texel
  std::vector<uint32_t> rgba;    // kind 2
  GpuLayer layer{};
  GpuMode7View view{};
};

// A kind-0 or kind-1 layer whose texel (x, y) is fn(x, y) -> (colour, depth).
void make_words(LayerData* d, int kind, int w, int h, uint32_t slot,
                const std::function<std::pair<uint16_t, uint16_t>(int, int)>& fn) {
  d->words.resize((size_t)w * h * 2);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      auto v = fn(x, y);
      d->words[((size_t)y * w + x) * 2] = v.first;
      d->words[((size_t)y * w + x) * 2 + 1] = v.second;
    }
  d->layer = GpuLayer{};
  d->layer.pixels = d->words.data();
  d->layer.width = w;
  d->layer.height = h;
  d->layer.row_length = w;
  d->layer.slot = slot;
  d->layer.key = 1000 + slot;
  d->layer.kind = kind;
}

class GpuLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_config.DisplayAspect = 0;
    g_config.IgnoreAspectRatio = 0;
    std::string why;
    window_ = hostav::gl_window_open("gpu layers", 640, 480, &why);
    ASSERT_NE(window_, nullptr) << why;
    ASSERT_TRUE(gpu_layers_init());
    pal_.resize(32768);
    for (uint32_t k = 0; k < 32768; k++) pal_[k] = palette_colour(k);
  }
  void TearDown() override { hostav::gl_window_close(window_); }
  GpuLayerFrame frame(int w, int h, int scale, std::vector<LayerData*> data) {
    layers_.clear();
    for (LayerData* d : data) {
      layers_.push_back(d->layer);
      if (d->layer.kind == GPU_LAYER_MODE7) layers_.back().view = &d->view;
    }
    GpuLayerFrame f{};
    f.width = w, f.height = h, f.scale = scale;
    f.palette = pal_.data();
    f.palette_key = 77;
    f.layer_count = (uint32_t)layers_.size();
    f.layers = layers_.data();
    return f;
  }
  // Composes and compares with the model; tolerance in 1/255 steps, and the
  // share of pixels allowed beyond it (float rounding at sampling edges).
  void compare(const GpuLayerFrame& f, std::vector<LayerData*> data, int tolerance, double allowed_share) {
    unsigned tex = 0;
    int W = 0, H = 0;
    ASSERT_TRUE(gpu_layers_compose(&f, &tex, &W, &H));
    ASSERT_EQ(W, f.width * f.scale);
    ASSERT_EQ(H, f.height * f.scale);
    std::vector<uint8_t> got((size_t)W * H * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, got.data());
    hostav::LayerModel m = hostav::model_compose(f);
    std::string first;
    long bad = hostav::model_differences(m, got.data(), tolerance, &first);
    EXPECT_LE(bad, (long)(allowed_share * W * H)) << first;
  }
  SDL_Window* window_ = nullptr;
  std::vector<uint32_t> pal_;
  std::vector<GpuLayer> layers_;
};

TEST_F(GpuLayersTest, ColourLayersByDepthWordLaterWinsTies) {
  LayerData a, b, c;
  // a: opaque everywhere but a transparent column, depth 0x2000.
  make_words(&a, GPU_LAYER_COLOUR, 32, 24, 0, [](int x, int y) {
    return std::make_pair(uint16_t(x == 5 ? 0 : 0x8000 | (x * 32 + y)), uint16_t(0x2000));
  });
  // b: left half deeper than a (wins), right half equal to a (wins, drawn later), bottom rows below a.
  make_words(&b, GPU_LAYER_COLOUR, 16, 16, 1, [](int x, int y) {
    uint16_t z = y >= 12 ? 0x1FFF : (x < 8 ? 0x2100 : 0x2000);
    return std::make_pair(uint16_t(0x8000 | (0x4000 + x * 16 + y)), z);
  });
  b.layer.origin_x = 8, b.layer.origin_y = 4;  // output pixels, scale 2: texel 0 covers x 8..9
  // c: clipped to a small window, deepest.
  make_words(&c, GPU_LAYER_COLOUR, 32, 24, 2, [](int, int) { return std::make_pair(uint16_t(0x8000 | 0x7777), uint16_t(0xF000)); });
  c.layer.clip_x0 = 40, c.layer.clip_y0 = 10, c.layer.clip_x1 = 50, c.layer.clip_y1 = 20;
  GpuLayerFrame f = frame(32, 24, 2, {&a, &b, &c});
  compare(f, {&a, &b, &c}, 0, 0.0);
}

TEST_F(GpuLayersTest, IndexPassOrderKeysZoomAndTheComposite) {
  LayerData col, i1, i2, i3;
  // Colour texels in priority class 3: 0x3FFE ties with a composited index texel (drawn later: index wins),
  // 0x3FFF covers it.
  make_words(&col, GPU_LAYER_COLOUR, 40, 30, 3, [](int x, int) {
    return std::make_pair(uint16_t(0x8000 | (0x1000 + x)), uint16_t(x < 20 ? 0x3FFE : 0x3FFF));
  });
  // Two index layers: the smaller order key wins where they overlap, whatever the order drawn.
  make_words(&i1, GPU_LAYER_INDEX, 20, 20, 4, [](int x, int y) {
    return std::make_pair(uint16_t((x + y) % 7 ? 0x8000 | (0x2000 + x * 20 + y) : 0), uint16_t(0x3123));
  });
  make_words(&i2, GPU_LAYER_INDEX, 20, 20, 5, [](int x, int y) {
    return std::make_pair(uint16_t(0x8000 | (0x3000 + x * 20 + y)), uint16_t(0x3100));
  });
  i2.layer.origin_x = 20, i2.layer.origin_y = 10;
  // An enlarged index layer (zoom 1.5 on top of the scale) and one at zoom exactly 1.
  make_words(&i3, GPU_LAYER_INDEX, 10, 6, 6, [](int x, int y) {
    return std::make_pair(uint16_t(0x8000 | (0x5000 + x * 6 + y)), uint16_t(0x2050));
  });
  i3.layer.origin_x = 2, i3.layer.origin_y = 30;
  i3.layer.zoom = 1.5f;
  GpuLayerFrame f = frame(40, 30, 2, {&col, &i1, &i2, &i3});
  compare(f, {&col, &i1, &i2, &i3}, 0, 0.0);
  layers_[3].zoom = 1.0f;
  i3.layer.zoom = 1.0f;
  compare(f, {&col, &i1, &i2, &i3}, 0, 0.0);
}

TEST_F(GpuLayersTest, RgbaLayerDrawsFromHalfAlphaAboveEverything) {
  LayerData col, top;
  make_words(&col, GPU_LAYER_COLOUR, 16, 16, 7, [](int x, int y) {
    return std::make_pair(uint16_t(0x8000 | (x * 16 + y)), uint16_t(0xFFFF));
  });
  top.rgba.resize(16 * 16);
  for (int i = 0; i < 256; i++) top.rgba[i] = (uint32_t)(i % 2 ? 127 : 128) << 24 | (uint32_t)i * 0x010203u;
  top.layer = GpuLayer{};
  top.layer.pixels = top.rgba.data();
  top.layer.width = 16, top.layer.height = 16, top.layer.row_length = 16;
  top.layer.slot = 8, top.layer.key = 9, top.layer.kind = GPU_LAYER_RGBA;
  GpuLayerFrame f = frame(16, 16, 3, {&col, &top});
  compare(f, {&col, &top}, 0, 0.0);
}

TEST_F(GpuLayersTest, Mode7PlaneAreaSampling) {
  LayerData m7;
  m7.words.assign(131 * 256, 0);
  auto put = [&](int i, uint16_t v) { m7.words[(size_t)(i >> 8) * 256 + (size_t)(((i >> 1) & 127) * 2 + (i & 1))] = v; };
  for (int i = 0; i < 0x4000; i++) {
    int row = i / 128, colm = i % 128;
    uint8_t tilemap = (uint8_t)((row * 3 + colm * 5) & 255);
    int tile = i / 64, p = i % 64;
    uint8_t pixel = (uint8_t)((tile * 7 + (p % 8) * 3 + (p / 8)) % 23 == 0 ? 0 : (tile * 13 + p) & 255);
    put(i, (uint16_t)(tilemap | pixel << 8));
  }
  for (int c = 0; c < 256; c++) put(0x8000 + c, (uint16_t)((c * 97) & 0x7FFF));
  for (int line = 0; line < 224; line++) {
    put(0x8100 + line, line < 8 ? 0 : (uint16_t)(1024 + line * 20));     // no plane on the first lines
    put(0x8200 + line, line % 2 ? (uint16_t)(1024 + line * 18) : 0);    // odd lines blend with the last picture
  }
  m7.layer = GpuLayer{};
  m7.layer.pixels = m7.words.data();
  m7.layer.width = 128, m7.layer.height = 131, m7.layer.row_length = 128;
  m7.layer.slot = 9, m7.layer.key = 5, m7.layer.kind = GPU_LAYER_MODE7;
  m7.view = GpuMode7View{-128, 40, 900.25f, 1010.5f, 0.25f, 224, 0x3FFF};  // crosses the 1,024 wrap
  ASSERT_TRUE(gpu_layers_mode7_ready());
  GpuLayerFrame f = frame(256, 224, 2, {&m7});
  compare(f, {&m7}, 3, 0.002);
}

TEST_F(GpuLayersTest, SofteningAmountAndRadius) {
  LayerData col;
  make_words(&col, GPU_LAYER_COLOUR, 24, 20, 10, [](int x, int y) {
    return std::make_pair(uint16_t((x / 3 + y / 2) % 3 ? 0x8000 | (x * 100 + y * 7) : 0), uint16_t(0x100));
  });
  struct {
    float amount;
    int radius;
  } cases[] = {{0.6f, 2}, {1.5f, 0}, {0.5f, 9}, {0.004f, 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.amount);
    GpuLayerFrame f = frame(24, 20, 2, {&col});
    f.soften_amount = c.amount;
    f.soften_radius = c.radius;
    compare(f, {&col}, 1, 0.0);
  }
}

TEST_F(GpuLayersTest, SlotStorageGrowsInStepsOf64AndChangesFormatByKind) {
  std::vector<uint16_t> words(384 * 256 * 2, 0x8001);
  std::vector<uint32_t> rgba(384 * 256, 0xFF000000u);
  struct Step {
    int w, h, kind;
    int alloc_w, alloc_h;
    bool allocates;
  } steps[] = {
      {288, 256, GPU_LAYER_COLOUR, 320, 256, true},
      {300, 200, GPU_LAYER_COLOUR, 320, 256, false},
      {330, 100, GPU_LAYER_COLOUR, 384, 256, true},
      {64, 64, GPU_LAYER_RGBA, 64, 64, true},  // another texel format: new storage even though it fits
  };
  uint64_t key = 1;
  for (const Step& s : steps) {
    GpuLayer l{};
    l.pixels = s.kind == GPU_LAYER_RGBA ? (const void*)rgba.data() : (const void*)words.data();
    l.width = s.w, l.height = s.h, l.row_length = s.w, l.slot = 20, l.key = key++, l.kind = s.kind;
    uint64_t before = gpu_layers_allocations();
    ASSERT_TRUE(gpu_layers_upload_layer(&l));
    int aw, ah;
    gpu_layers_slot_storage(20, &aw, &ah);
    EXPECT_EQ(aw, s.alloc_w) << s.w;
    EXPECT_EQ(ah, s.alloc_h) << s.w;
    EXPECT_EQ(gpu_layers_allocations() - before, s.allocates ? 1u : 0u) << s.w;
  }
  GpuLayer bad{};
  bad.pixels = words.data(), bad.width = 4, bad.height = 4, bad.row_length = 4, bad.slot = 64;
  EXPECT_FALSE(gpu_layers_upload_layer(&bad));
}

TEST_F(GpuLayersTest, BeginPicksTheScaleFromTheWindowAndTheFrameReachesThePicture) {
  // 640 x 480 at 4:3 for 256 x 224: rectangle 640 x 480, scale min(2, 2) = 2.
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(gpu_layers_begin(256, 224), 2);
  // The picture texture is bound again on the active unit.
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(unsigned(bound), gl_present_picture_texture());
  EXPECT_NE(bound, 0);
  LayerData col;
  make_words(&col, GPU_LAYER_COLOUR, 256, 224, 11, [](int x, int y) {
    return std::make_pair(uint16_t(0x8000 | ((x * 3 + y) & 0x7FFF)), uint16_t(1));
  });
  GpuLayerFrame f = frame(256, 224, 2, {&col});
  void* px = nullptr;
  int pitch = 0;
  gl_present_begin_frame(256, 224, &px, &pitch);
  memset(px, 0, (size_t)pitch * 224);
  gpu_layers_submit_frame(&f);
  gl_present_end_frame();
  GlPresentInfo info;
  gl_present_info(&info);
  EXPECT_TRUE(info.gpu_rendered);
  // Submitted before begin_frame: forgotten, the software picture is shown.
  gpu_layers_submit_frame(&f);
  gl_present_begin_frame(256, 224, &px, &pitch);
  gl_present_end_frame();
  gl_present_info(&info);
  EXPECT_FALSE(info.gpu_rendered);
}

}  // namespace
