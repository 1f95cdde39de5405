// The Quick Mods list and the runtime settings' option groups.
#include "kestrel-ui/screens/quick_mods.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;
using screens_test::make_model;

namespace {

struct Features {
  static std::vector<KestrelLauncherCModFeature> list;
  static std::vector<std::string> groups;
  static int count(void*) { return static_cast<int>(list.size()); }
  static int get(void*, int i, KestrelLauncherCModFeature* out) {
    if (i < 0 || i >= static_cast<int>(list.size())) return 0;
    *out = list[i];
    return 1;
  }
  static int enable(void*, const char*, const char*, int) { return 1; }
  static int option(void*, const char*, const char*, int i, KestrelLauncherCModOption* o) {
    if (i < 0 || i >= static_cast<int>(groups.size())) return 0;
    strcpy(o->group, groups[i].c_str());
    return 1;
  }
};
std::vector<KestrelLauncherCModFeature> Features::list;
std::vector<std::string> Features::groups;

KestrelLauncherCModFeature feature(const char* package, const char* id, const char* name, bool quick) {
  KestrelLauncherCModFeature f{};
  strcpy(f.package_id, package);
  strcpy(f.feature_id, id);
  strcpy(f.display_name, name);
  f.quick_mod = quick;
  return f;
}

class QuickModsTest : public Harness {};

TEST_F(QuickModsTest, OnlyQuickFeaturesOutsideTheFixedPackages) {
  Features::list = {feature("sws.widescreen", "wide", "Widescreen", true),
                    feature("psx.feature.rewind", "rewind", "Rewind", true),
                    feature("sws.text", "fast", "Fast text", false)};
  KestrelLauncherCModProvider p{};
  p.feature_count = Features::count;
  p.feature_get = Features::get;
  p.feature_enable = Features::enable;
  p.feature_option_get = Features::option;
  auto m = make_model(nullptr, &p);
  frame([&] { draw_quick_mods(m.get()); });
  EXPECT_TRUE(logged("Widescreen"));
  EXPECT_FALSE(logged("Rewind"));
  EXPECT_FALSE(logged("Fast text"));
  KestrelLauncherCModFeature runtime = feature("psx.runtime.settings", "video", "Runtime", false);
  strcpy(runtime.group, "Display");
  runtime.option_count = 5;
  Features::list = {runtime};
  Features::groups = {"", "Audio", "Display", "Video", "Audio"};
  EXPECT_EQ(kui_runtime_settings_list(m.get(), "video"), (std::vector<std::string>{"Audio", "Video"}));
  EXPECT_TRUE(kui_runtime_settings_list(m.get(), "nope").empty());
}

}  // namespace
