// The title's layer list through the real OpenGL compositor under Xvfb and
// Mesa: at t = 1 with glide and softening off the read-back is the PPU's
// picture scaled by the layer scale, pixel for pixel; at in-between positions,
// for the airship view and with softening it is the compositor's CPU model of
// the same list.
#include <SDL3/SDL.h>
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "gl_window.h"
#include "gpu_layer_model.h"
#include "layer_fields.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/video/gpu_layers.h"
#include "src/title/layer_build.h"
#include "src/title/layer_builder.h"
#include "src/title/layer_present.h"
#include "src/title/layer_present_list.h"
#include "src/title/layer_state.h"
#include "src/title/screen_modes.h"
#include "title_env.h"

using titletest::EnvScope;

namespace {

struct LayerGpu : ::testing::Test {
  SDL_Window* window = nullptr;
  std::unique_ptr<PpuFieldRecord> rec{new PpuFieldRecord};
  titletest::FieldPicture pic;
  EnvScope env{{"SWS_LAYERS_THREAD", "0"}, {"SWS_STILL_SOFT", nullptr}, {"SWS_CALM_FLASH", "0"}, {"SWS_GLIDE", nullptr},
               {"SWS_AIR_GPU", nullptr}, {"SWS_PPS", "60"}, {"SWS_SCREEN", nullptr}};
  void SetUp() override {
    g_config.DisplayAspect = 0;
    g_config.IgnoreAspectRatio = 0;
    std::string why;
    window = hostav::gl_window_open("title layers", 640, 480, &why);
    ASSERT_NE(window, nullptr) << why;
    ASSERT_TRUE(gpu_layers_init());
    sws_screen_reset_for_test();
    layers_reset_for_test(1);
    layers_present_reset_for_test();
  }
  void TearDown() override {
    layers_reset_for_test(-1);
    layers_present_reset_for_test();
    sws_screen_reset_for_test();
    hostav::gl_window_close(window);
  }
  void field(const PpuFieldRecord& r) {
    titletest::StderrCapture err;
    layer_builder_start(const_cast<PpuFieldRecord*>(&r));
    ASSERT_GE(layers_current_slot(), 0) << err.text();
  }
  // The title's present hook at this phase, then the frame it handed over, composed.
  const GpuLayerFrame* present(float phase, std::vector<uint8_t>* out, int* W, int* H) {
    titletest::StderrCapture err;
    sws_present_layers(nullptr, 0, nullptr, 256, 224, phase);
    const GpuLayerFrame* f = gpu_layers_take_frame();
    if (!f) return nullptr;
    unsigned tex = 0;
    if (!gpu_layers_compose(f, &tex, W, H)) return nullptr;
    out->resize(size_t(*W) * *H * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
    return f;
  }
  // Pixels differing from the compositor's model by more than the tolerance.
  long against_model(const GpuLayerFrame& f, const std::vector<uint8_t>& got, int tolerance, std::string* first) {
    return hostav::model_differences(hostav::model_compose(f), got.data(), tolerance, first);
  }
};

TEST_F(LayerGpu, AtTheFieldItselfTheReadBackIsThePpuPictureScaled) {
  env.set("SWS_GLIDE", "0");
  titletest::make_mode1_record(rec.get(), 21, 33, 17, 5, 2);
  rec->lines[40].tmw = 0x01, rec->lines[40].w12sel = 0x02, rec->lines[40].wh[0] = 10, rec->lines[40].wh[1] = 30;  // overlay pixels
  for (int i = 200; i < 224; i++) rec->lines[i].inidisp = 0x80;  // forced blank at the bottom
  rec->visible_lines = 200;
  titletest::picture_record(rec.get(), &pic);
  field(*rec);
  std::vector<uint8_t> got;
  int W = 0, H = 0;
  const GpuLayerFrame* f = present(1.0f, &got, &W, &H);
  ASSERT_NE(f, nullptr);
  ASSERT_GE(f->scale, 2);
  EXPECT_EQ(f->soften_amount, 0.0f);
  long bad = 0;
  std::string first;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const uint32_t want = pic.pixels[size_t(y / f->scale) * 256 + x / f->scale] & 0xFFFFFF;
      const size_t i = (size_t(y) * W + x) * 4;
      const uint32_t have = uint32_t(got[i + 2]) << 16 | uint32_t(got[i + 1]) << 8 | got[i];
      if (have != want && !bad++) first = std::to_string(x) + "," + std::to_string(y);
    }
  EXPECT_EQ(bad, 0) << "first at " << first;
}

TEST_F(LayerGpu, InBetweenPicturesMatchTheCompositorsModel) {
  env.set("SWS_PPS", "240");
  sws_screen_reset_for_test();
  titletest::make_mode1_record(rec.get(), 22, 100, 50, 7, 3);
  titletest::picture_record(rec.get(), &pic);
  field(*rec);
  titletest::make_mode1_record(rec.get(), 22, 104, 52, 5, 3);  // BG1 4 right 2 down, BG2 2 left
  rec->frame = 23;
  titletest::picture_record(rec.get(), &pic);
  field(*rec);
  std::vector<int> bg1_origins;
  for (float phase : {0.0f, 0.25f, 0.5f, 0.75f}) {
    SCOPED_TRACE(phase);
    std::vector<uint8_t> got;
    int W = 0, H = 0;
    const GpuLayerFrame* f = present(phase, &got, &W, &H);
    ASSERT_NE(f, nullptr);
    std::string first;
    EXPECT_EQ(against_model(*f, got, 1, &first), 0) << first;
    for (uint32_t i = 0; i < f->layer_count; i++)
      if (f->layers[i].slot == 1) bg1_origins.push_back(f->layers[i].origin_x);
  }
  ASSERT_EQ(bg1_origins.size(), 4u);
  // BG1 glides (the steady camera eases its start): the field's first and last
  // pictures show it at different places.
  EXPECT_NE(bg1_origins.front(), bg1_origins.back());
}

TEST_F(LayerGpu, StillSofteningIsTheModelsWithinOne) {
  env.set("SWS_STILL_SOFT", "50");
  env.set("SWS_GLIDE", "0");
  titletest::make_mode1_record(rec.get(), 24, 1, 2, 3, 4);
  titletest::picture_record(rec.get(), &pic);
  field(*rec);
  std::vector<uint8_t> got;
  int W = 0, H = 0;
  const GpuLayerFrame* f = present(1.0f, &got, &W, &H);
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->soften_amount, 0.5f);
  std::string first;
  EXPECT_EQ(against_model(*f, got, 1, &first), 0) << first;
}

TEST_F(LayerGpu, AirshipViewOnTheGraphicsCardAndOnTheCpu) {
  titletest::make_airship_record(rec.get(), 25, 300);
  titletest::picture_record(rec.get(), &pic);
  field(*rec);
  ASSERT_TRUE(gpu_layers_mode7_ready());
  std::vector<uint8_t> got;
  int W = 0, H = 0;
  const GpuLayerFrame* f = present(1.0f, &got, &W, &H);
  ASSERT_NE(f, nullptr);
  bool gpu_view = false;
  for (uint32_t i = 0; i < f->layer_count; i++) gpu_view |= f->layers[i].kind == GPU_LAYER_MODE7;
  EXPECT_TRUE(gpu_view);
  std::string first;
  EXPECT_LE(against_model(*f, got, 2, &first), long(W) * H / 500) << first;

  // On the CPU: the view is mode7_render_line of every line.
  layers_present_reset_for_test();
  env.set("SWS_AIR_GPU", "0");
  f = present(1.0f, &got, &W, &H);
  ASSERT_NE(f, nullptr);
  const GpuLayer* cpu = nullptr;
  for (uint32_t i = 0; i < f->layer_count; i++)
    if (f->layers[i].kind == GPU_LAYER_COLOUR && f->layers[i].slot == 1) cpu = &f->layers[i];
  ASSERT_NE(cpu, nullptr);
  const LayerEntry* px = static_cast<const LayerEntry*>(cpu->pixels);
  LayerEntry want[256];
  long differing = 0;
  for (int line = 0; line < 224; line++) {
    const PpuLineRecord& l = rec->lines[line];
    mode7_render_line(rec->vram, rec->cgram, line + 1, l.m7[0], l.m7[6], l.m7[7], l.m7[4], l.m7[5], 0, 0, want);
    differing += memcmp(want, px + size_t(line) * 256, sizeof want) != 0;
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(LayerGpu, AirshipInBetweenPicturesWithItsSpritesMatchTheModel) {
  env.set("SWS_PPS", "240");
  sws_screen_reset_for_test();
  titletest::make_airship_record(rec.get(), 26, 300);
  // Sprites 40-43 on the tilted map, away from the centre: groups of their own.
  for (int i = 40; i < 44; i++) rec->oam[4 * i] = uint8_t(20 + 30 * (i - 40)), rec->oam[4 * i + 1] = uint8_t(150 + 10 * (i - 40));
  titletest::picture_record(rec.get(), &pic);
  field(*rec);
  titletest::make_airship_record(rec.get(), 26, 304);  // the centre moves 4 pixels
  for (int i = 40; i < 44; i++) rec->oam[4 * i] = uint8_t(22 + 30 * (i - 40)), rec->oam[4 * i + 1] = uint8_t(150 + 10 * (i - 40));
  rec->frame++;
  titletest::picture_record(rec.get(), &pic);
  field(*rec);
  for (float phase : {0.25f, 0.5f}) {
    SCOPED_TRACE(phase);
    std::vector<uint8_t> got;
    int W = 0, H = 0;
    const GpuLayerFrame* f = present(phase, &got, &W, &H);
    ASSERT_NE(f, nullptr);
    int own_groups = 0;
    for (uint32_t i = 0; i < f->layer_count; i++) own_groups += f->layers[i].kind == GPU_LAYER_INDEX && f->layers[i].width <= 64;
    EXPECT_GE(own_groups, 4);
    std::string first;
    EXPECT_LE(against_model(*f, got, 2, &first), long(W) * H / 500) << first;
  }
}

// The second core's line-copy hook: with a built slot it copies the picture's
// lines into the host's staging rows itself and hands the slot's layers over;
// with layers off it leaves both to the host.
TEST_F(LayerGpu, TheLineCopyHookCopiesThePictureAndHandsTheLayersOver) {
  titletest::make_mode1_record(rec.get(), 24, 12, 7, 3, 1);
  titletest::picture_record(rec.get(), &pic);
  field(*rec);
  (void)gpu_layers_take_frame();
  const int pitch = 300 * 4;
  std::vector<uint32_t> staging(size_t(300) * 224, 0x12345678u);
  titletest::StderrCapture err;
  ASSERT_TRUE(sws_present_layers_lines(staging.data(), pitch, pic.pixels.data(), 256, 224, 1.0f));
  for (int y = 0; y < 224; y++)
    ASSERT_EQ(memcmp(&staging[size_t(y) * 300], &pic.pixels[size_t(y) * 256], 256 * 4), 0) << "line " << y;
  EXPECT_EQ(staging[256], 0x12345678u) << "past the line";
  const GpuLayerFrame* f = gpu_layers_take_frame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->palette, layer_slot(layers_current_slot())->colours);
  layers_reset_for_test(0);
  std::fill(staging.begin(), staging.end(), 0x12345678u);
  EXPECT_FALSE(sws_present_layers_lines(staging.data(), pitch, pic.pixels.data(), 256, 224, 1.0f));
  EXPECT_EQ(staging[0], 0x12345678u);
  EXPECT_EQ(gpu_layers_take_frame(), nullptr);
}

}  // namespace
