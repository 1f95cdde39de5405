// The layer builder through the real capture path: short ROMs run under the
// title's own frame operations (the beam scheduler, each field re-rendered from
// the picture history), every field captured, built and self-checked against
// the PPU's picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/ppu/ppu.h"
#include "src/title/airship_log.h"
#include "src/title/layer_build.h"
#include "src/title/layer_builder.h"
#include "src/title/layer_glide_log.h"
#include "src/title/layer_state.h"
#include "src/title/title_ops.h"
#include "support/special_files.h"
#include "support/testdata.h"
#include "title_env.h"

using titletest::EnvScope;

namespace {

struct RomRun {
  std::vector<uint8_t> rom;
  bool start(const std::string& name) {
    if (!titletest::start_title_rom(name, &rom)) return false;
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
    titletest::end_title_rom();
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

namespace {

// The builder's logs at the paths their switches give, written on the
// builder's thread where the name leads: through a link (left a link), into a
// FIFO that has a reader or a device as it is. A FIFO nobody reads is never
// waited on (the builder would stop with it): that log is left off in
// silence, and the fields go on being built.
TEST(LayerRoms, LogsGoWhereTheirNamesLead) {
  const struct {
    const char* var;
    const char* rom;     // a ROM whose fields the log records
    const char* starts;  // what a device receives first
  } logs[] = {{"SWS_GLIDE_LOG", "title_layers_mode1", "frame,status,bg1_h,"}, {"SWS_AIR_LOG", "title_layers_air7", "F "}};
  for (const auto& log : logs) {
    for (const std::string kind : {"fifo", "reader", "link", "device"}) {
      SCOPED_TRACE(std::string(log.var) + " at a " + kind);
      char cwd[4096];
      ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
      // Whole, so that the link leads to the victim from the folder it stands in.
      const std::string dir = std::string(cwd) + "/" + titletest::scratch_dir(std::string("planted_") + log.var + "_" + kind);
      titletest::write_text(dir + "/victim", testsupport::kVictimText);
      testsupport::PtyDevice device;
      const std::string path = kind == "device" ? device.path() : dir + "/log";
      if (kind == "device")
        ASSERT_TRUE(device.ok());
      else
        ASSERT_TRUE(testsupport::plant_output_target(kind, path, dir + "/victim"));
      testsupport::FifoReader reader(kind == "reader" ? path : "");
      EnvScope env({{log.var, path.c_str()}, {"SWS_LAYERS_THREAD", "1"}, {"SWS_CALM_FLASH", "0"}});
      glide_log_reset_for_test();
      airship_log_reset_for_test();
      titletest::StderrCapture err;
      uint64_t built = 0;
      {
        RomRun run;
        ASSERT_TRUE(run.start(log.rom));
        run.fields(60);
        layer_builder_finish();
        built = g_layer_counters.built;
      }
      glide_log_reset_for_test();
      airship_log_reset_for_test();
      const std::string text = err.text();
      EXPECT_EQ(text.find(path), std::string::npos) << text;
      EXPECT_GE(built, 40u) << text;
      struct stat st;
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, testsupport::output_target_type(kind));
      const std::string victim = titletest::read_text(dir + "/victim");
      const std::string got = kind == "device" ? device.written() : kind == "link" ? victim : reader.written();
      if (kind == "fifo")
        EXPECT_EQ(victim, testsupport::kVictimText);
      else
        EXPECT_EQ(got.rfind(log.starts, 0), 0u) << got.substr(0, 200);
    }
  }
}

}  // namespace
