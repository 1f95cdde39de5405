// The layer builder through the real capture path: short ROMs run under the
// title's own frame operations (the beam scheduler, each field re-rendered from
// the picture history), every field captured, built and self-checked against
// the PPU's picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/ppu/ppu.h"
#include "src/title/layer_build.h"
#include "src/title/layer_builder.h"
#include "src/title/layer_state.h"
#include "src/title/title_ops.h"
#include "support/testdata.h"
#include "title_env.h"

using titletest::EnvScope;

namespace {

struct RomRun {
  std::vector<uint8_t> rom;
  bool start(const std::string& name) {
    std::string bytes;
    if (!testsupport::read_file(testsupport::test_rom_path(name), &bytes)) return false;
    rom.assign(bytes.begin(), bytes.end());
    if (!frame_driver_machine_create(rom.data(), rom.size(), "starwardsaga")) return false;
    game_info_bind(const_cast<GameInfo*>(sws_game_info()));
    beam_scheduler_reset();
    sws_set_title_rom_for_test(1);
    layers_reset_for_test(1);
    return true;
  }
  void fields(int n) {
    for (int i = 0; i < n; i++) {
      machine_run_frame(0);
      g_game_info->on_field_done();
    }
  }
  ~RomRun() {
    layers_reset_for_test(-1);
    machine_destroy();
    game_info_bind(nullptr);
    sws_set_title_rom_for_test(-1);
  }
};

struct RomCase {
  const char* rom;
  const char* thread;
  uint64_t LayerCounters::*feature;  // a counter that the scene must raise
};

TEST(LayerRoms, EveryCapturedFieldIsExact) {
  const RomCase cases[] = {
      {"title_layers_mode1", "0", &LayerCounters::moving}, {"title_layers_mode1", "1", &LayerCounters::rhythm_steps},
      {"title_layers_menu", "0", &LayerCounters::menu_fields}, {"title_layers_water", "1", &LayerCounters::water},
      {"title_layers_water", "0", &LayerCounters::mist}, {"title_layers_mode1", "0", &LayerCounters::trailing_edges},
      {"title_layers_flat7", "0", &LayerCounters::flat_mode7}, {"title_layers_air7", "1", &LayerCounters::airship},
  };
  for (const RomCase& c : cases) {
    SCOPED_TRACE(std::string(c.rom) + " thread " + c.thread);
    EnvScope env({{"SWS_LAYERS_THREAD", c.thread}, {"SWS_GLIDE", nullptr}, {"SWS_CALM_FLASH", "0"}, {"SWS_CALM_START", "0"}});
    titletest::StderrCapture err;
    RomRun run;
    ASSERT_TRUE(run.start(c.rom));
    run.fields(60);
    layer_builder_finish();
    const LayerCounters n = g_layer_counters;
    const std::string text = err.text();
    // The first fields are the start-up's forced blank; every later field is built.
    EXPECT_EQ(n.refused[REFUSE_FORCED_BLANK] + n.exact, n.fields) << text;
    EXPECT_GE(n.exact, 40u) << text;
    EXPECT_EQ(n.wrong, 0u) << text;
    EXPECT_EQ(n.exact, n.built);
    EXPECT_GT(n.*(c.feature), 0u) << text;
  }
}

}  // namespace

namespace {

// A hidden field (pixels off on this thread, as run-ahead runs them) is not
// captured: the shown field keeps its layers.
TEST(LayerRoms, HiddenFieldsKeepTheShownLayers) {
  EnvScope env({{"SWS_LAYERS_THREAD", "0"}, {"SWS_CALM_FLASH", "0"}});
  titletest::StderrCapture err;
  RomRun run;
  ASSERT_TRUE(run.start("title_layers_mode1"));
  run.fields(20);
  const int slot = layers_current_slot();
  ASSERT_GE(slot, 0);
  const uint64_t generation = layer_slot(slot)->present.generation, fields = g_layer_counters.fields;
  const bool was = ppu_set_render_enabled(false);
  run.fields(1);
  ppu_set_render_enabled(was);
  EXPECT_EQ(layers_current_slot(), slot);
  EXPECT_EQ(layer_slot(slot)->present.generation, generation);
  EXPECT_EQ(g_layer_counters.fields, fields);
  run.fields(1);
  EXPECT_EQ(g_layer_counters.fields, fields + 1);
}

}  // namespace
