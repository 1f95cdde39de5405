// The picture presets over a fake runtime-settings feature.
#include "kestrel-ui/screens/picture_presets.h"
#include "fake_services.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>

using screens_test::make_model;

namespace {

// A provider with one runtime-settings feature whose options hold text values.
struct FakeRuntime {
  // The callbacks ignore their user pointer, so the state is static and outlives a test; the
  // fixture clears it before each one. A key's position here is the option index the provider
  // reports.
  static std::vector<std::string> keys;
  static std::map<std::string, std::string> values;
  // Having an entry here, even an empty one, is what turns an option into type 1.
  static std::map<std::string, std::vector<std::string>> choices;  // choice-list options
  static int count(void*) { return 1; }
  static int feature(void*, int i, KestrelLauncherCModFeature* f) {
    if (i != 0) return 0;
    *f = KestrelLauncherCModFeature{};
    strcpy(f->package_id, "psx.runtime.settings");
    strcpy(f->id, "video");
    // Taken from keys on each call, so a test that erases a key withdraws that option at once.
    f->option_count = static_cast<int>(keys.size());
    return 1;
  }
  static int option(void*, const char*, const char*, int i, KestrelLauncherCModOption* o) {
    if (i < 0 || i >= static_cast<int>(keys.size())) return 0;
    *o = KestrelLauncherCModOption{};
    strcpy(o->key, keys[i].c_str());
    // An option never written reads as an empty text, because operator[] adds an empty value for a
    // missing key.
    strcpy(o->value, values[keys[i]].c_str());
    // Looked up with find, since operator[] would add an entry and turn a plain option into a
    // choice list on the next query.
    auto c = choices.find(keys[i]);
    if (c != choices.end()) {
      o->type = 1;
      o->choice_count = static_cast<int>(c->second.size());
    }
    return 1;
  }
  static int choice(void*, const char*, const char*, const char* key, int i, KestrelLauncherCModChoice* out) {
    const auto& list = choices[key];
    if (i < 0 || i >= static_cast<int>(list.size())) return 0;
    strcpy(out->value, list[i].c_str());
    return 1;
  }
  // Stores any text for any key without checking the choice list, so a value that survives an
  // apply was not written at all, rather than refused here.
  static int set(void*, const char*, const char*, const char* key, const char* value) {
    values[key] = value;
    return 1;
  }
  static KestrelLauncherCModProvider table() {
    KestrelLauncherCModProvider p{};
    p.feature_count = count;
    p.feature_get = feature;
    p.feature_option_get = option;
    p.feature_choice_get = choice;
    p.feature_set_option = set;
    return p;
  }
};
std::vector<std::string> FakeRuntime::keys;
std::map<std::string, std::string> FakeRuntime::values;
std::map<std::string, std::vector<std::string>> FakeRuntime::choices;

class PresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeRuntime::keys.clear();
    FakeRuntime::values.clear();
    FakeRuntime::choices.clear();
    // Offers each option the preset rows name, in row order and without values.
    for (const PicturePresetRow& r : kui_picture_preset_rows) FakeRuntime::keys.push_back(r.option_id);
    provider_ = FakeRuntime::table();
    model_ = make_model(nullptr, &provider_);
    // The presets depend on this flag; clearing it later in a test withdraws them.
    model_->host.renderer_offered = 1;
  }
  // The model is given this member's address, so it is declared before model_ and destroyed after
  // it. Tests can also swap a callback here once the model exists.
  KestrelLauncherCModProvider provider_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(PresetsTest, AppliedPresetsAreRecognisedUntilSomethingChanges) {
  LauncherModel* m = model_.get();
  ASSERT_TRUE(kui_picture_presets_available(m));
  EXPECT_STREQ(kui_picture_preset_label(m), "Custom");
  ASSERT_TRUE(kui_picture_preset_apply(m, 0));
  EXPECT_STREQ(kui_picture_preset_label(m), "Faithful");
  EXPECT_EQ(FakeRuntime::values["video.internal_resolution"], "1x");
  ASSERT_TRUE(kui_picture_preset_apply(m, 1));
  EXPECT_STREQ(kui_picture_preset_label(m), "Best");
  EXPECT_EQ(FakeRuntime::values["video.texture_filtering"], "bilinear");
  EXPECT_EQ(FakeRuntime::values["video.internal_resolution"], "4x");
  // The label follows the current state, not the last preset applied: a display setting outside
  // the provider is enough to lose the match.
  m->settings.f.DisplayAspect = 1;
  EXPECT_STREQ(kui_picture_preset_label(m), "Custom");
  // Put back first, so that the bloom value alone accounts for the second "Custom".
  m->settings.f.DisplayAspect = 0;
  FakeRuntime::values["video.bloom"] = "2";
  EXPECT_STREQ(kui_picture_preset_label(m), "Custom");
}

TEST_F(PresetsTest, MissingOrUnsuitableOptionsAreLeftOut) {
  LauncherModel* m = model_.get();
  // Relies on the preset rows naming this option: erasing the end iterator would be undefined.
  FakeRuntime::keys.erase(std::find(FakeRuntime::keys.begin(), FakeRuntime::keys.end(), "video.bloom"));
  EXPECT_EQ(kui_picture_preset_write(m, 1), 16);  // fifteen option rows and the resolution row
  {
    // A provider that finds the options but cannot write them offers no
    // presets: nothing is written, and nothing is called.
    auto set = provider_.feature_set_option;
    provider_.feature_set_option = nullptr;
    EXPECT_EQ(kui_picture_preset_write(m, 1), 0);
    // Restored because the apply further down writes through the same table.
    provider_.feature_set_option = set;
  }
  FakeRuntime::choices["video.texture_filtering"] = {"bilinear", "trilinear"};
  EXPECT_EQ(kui_picture_preset_option_count(m), 15);
  // Preset 1 writes "bilinear" when this option is a plain one, so a different starting value
  // shows whether it was touched.
  FakeRuntime::values["video.texture_filtering"] = "trilinear";
  ASSERT_TRUE(kui_picture_preset_apply(m, 1));
  EXPECT_EQ(FakeRuntime::values["video.texture_filtering"], "trilinear");  // skipped
  // A skipped option does not count in the match either: the label is "Best" although the filter
  // holds "trilinear".
  EXPECT_STREQ(kui_picture_preset_label(m), "Best");
  static const char* const no_ids[1] = {nullptr};
  m->host.renderer_ids = no_ids;  // the flag with no renderer listed still offers them
  m->host.renderer_count = 0;
  EXPECT_TRUE(kui_picture_presets_available(m));
  m->host.renderer_offered = 0;
  EXPECT_FALSE(kui_picture_presets_available(m));
  EXPECT_FALSE(kui_picture_preset_apply(m, 0));
  // The label falls back although no option value was changed since it read "Best".
  EXPECT_STREQ(kui_picture_preset_label(m), "Custom");
  // The presets were available above on this same model, so they do not need the psx platform.
  EXPECT_FALSE(kui_platform_is_psx(m));
}

// Which host offers make the display page's enhanced block and the video
// page's extra rows: one offer at a time on a host that offers nothing else.
TEST(DisplayOffersTest, EnhancedBlockAndVideoExtras) {
  auto m = make_model(nullptr, nullptr);
  // A reference into the model, so assigning to it changes what the offer functions see.
  LauncherHostConfig& h = m->host;
  // Starts from the model's own host and clears only the offers, so the remaining fields keep
  // their make_model values.
  const LauncherHostConfig bare = [&] {
    LauncherHostConfig c = h;
    c.window_size_offered = c.renderer_offered = c.internal_resolution_offered = c.auto_quality_offered = 0;
    c.antialiasing_offered = c.texture_filter_offered = c.screen_model_offered = c.scanlines_offered = 0;
    c.fmv_filter_offered = c.presentation_target_offered = c.rewind_offered = 0;
    c.aspect_count = 0;
    c.aspect_mask = 0;
    c.shader_offered = c.scaler_offered = c.affine_smoothing_offered = c.frame_blend_offered = 0;
    c.vsync_offered = c.run_ahead_offered = c.integer_scaling_offered = c.hd_textures_offered = 0;
    c.screen_layout_count = 0;
    return c;
  }();
  h = bare;
  EXPECT_FALSE(kui_enhanced_display_offered(m.get()));
  EXPECT_FALSE(kui_video_extras_offered(m.get()));
  struct Case {
    const char* name;
    void (*offer)(LauncherHostConfig&);
    // Only the enhanced block needs an expected value, as the video extras must be offered in each
    // case.
    bool enhanced;
  } cases[] = {
      {"window size", [](LauncherHostConfig& c) { c.window_size_offered = 1; }, true},
      {"internal resolution", [](LauncherHostConfig& c) { c.internal_resolution_offered = 1; }, true},
      {"rewind", [](LauncherHostConfig& c) { c.rewind_offered = 1; }, true},
      {"aspect mask", [](LauncherHostConfig& c) { c.aspect_mask = 2; }, false},
      {"aspect list", [](LauncherHostConfig& c) { c.aspect_count = 1; }, false},
      {"vsync", [](LauncherHostConfig& c) { c.vsync_offered = 1; }, false},
      {"screen layouts", [](LauncherHostConfig& c) { c.screen_layout_count = 2; }, false},
  };
  for (const Case& c : cases) {
    // Without this reset offers would pile up: the window size from the first case would still be
    // set at "aspect mask", which expects no enhanced block.
    h = bare;
    c.offer(h);
    EXPECT_EQ(kui_enhanced_display_offered(m.get()), c.enhanced) << c.name;
    EXPECT_TRUE(kui_video_extras_offered(m.get())) << c.name;
  }
  EXPECT_FALSE(kui_enhanced_display_offered(nullptr));
}

}  // namespace
