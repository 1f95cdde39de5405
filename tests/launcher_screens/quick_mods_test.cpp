// The Quick Mods list and the runtime settings' option groups.
#include "kestrel-ui/screens/quick_mods.h"
#include "kestrel-ui/screens/save_page.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;
using screens_test::make_model;

namespace {

// Feeds the launcher a fake mod provider whose callbacks answer from two static vectors, then
// draws in a headless frame and checks the texts it logged. The callbacks read the vectors on each
// call, so assigning list or groups after the model is built changes what the next query returns.
// The vectors outlive a test, so each test assigns list before it draws.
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
    // A bad index returns 0 and leaves the caller's struct untouched; a valid one fills in the
    // group alone.
    if (i < 0 || i >= static_cast<int>(groups.size())) return 0;
    strcpy(o->group, groups[i].c_str());
    return 1;
  }
};
std::vector<KestrelLauncherCModFeature> Features::list;
std::vector<std::string> Features::groups;

// Fields not set here stay zero, so a feature starts with no options and an empty group.
KestrelLauncherCModFeature feature(const char* package, const char* id, const char* name, bool quick) {
  KestrelLauncherCModFeature f{};
  strcpy(f.package_id, package);
  strcpy(f.id, id);
  strcpy(f.name, name);
  f.quick_toggle = quick;
  return f;
}

class QuickModsTest : public Harness {};

TEST_F(QuickModsTest, OnlyQuickFeaturesOutsideTheFixedPackages) {
  // Only the first meets both conditions: Rewind is quick but in a fixed package, and Fast text
  // lacks the quick flag.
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
  // Matches the five entries of groups, so the repeated "Audio" at index 4 is read too.
  runtime.option_count = 5;
  Features::list = {runtime};
  Features::groups = {"", "Audio", "Display", "Video", "Audio"};
  // The empty name and the feature's own group, "Display", drop out and "Audio" counts once, so
  // five options give two groups.
  EXPECT_EQ(kui_runtime_settings_list(m.get(), "video"), (std::vector<std::string>{"Audio", "Video"}));
  EXPECT_TRUE(kui_runtime_settings_list(m.get(), "nope").empty());
}

// The saves page holds the list beside the memory cards when the host offers
// it: below the card tabs, or as one more cell of the card grid.
TEST_F(QuickModsTest, SavesPageHoldsTheListWhenOffered) {
  Features::list = {feature("sws.widescreen", "wide", "Widescreen", true)};
  KestrelLauncherCModProvider p{};
  p.feature_count = Features::count;
  p.feature_get = Features::get;
  p.feature_enable = Features::enable;
  auto m = make_model(nullptr, &p);
  // The model points at this local copy, so each card_count set in the loop reaches the next draw.
  KuiPlatformRow row = *m->row;
  row.card_kind = 2;
  m->row = &row;
  struct Case {
    uint32_t cards;  // 1 or 2: tabs; 0: the grid of two cells
    uint8_t offered;
  } cases[] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
  for (const Case& c : cases) {
    row.card_count = c.cards;
    m->ui.quick_mods_offered = c.offered;
    auto draw = [&] { frame([&] { draw_save_page(m.get(), theme_); }); };
    draw();
    // The child windows need a second frame to settle their size, which is measured below.
    draw();
    EXPECT_EQ(logged("Widescreen"), c.offered != 0) << c.cards;
    if (!c.offered) continue;
    std::string cell = screens_test::child_window("harness", "mc_quick");
    ASSERT_FALSE(cell.empty()) << c.cards;
    ImGuiWindow* w = ImGui::FindWindowByName(cell.c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.y, 250) << c.cards;
  }
}

}  // namespace
