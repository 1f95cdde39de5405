// The settings view's two columns: the audio column keeps the fixed height only
// while the audio page has none of its optional rows.
#include "kestrel-ui/model/page_registry.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/settings_view.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <cstring>

using screens_test::child_window;
using screens_test::make_model;

namespace {

class SettingsViewColumns : public screens_test::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    kui_install_launcher_screens();  // the title's page draw functions
  }
  // The audio column after two frames (an auto-sized child takes its size on
  // its second frame).
  ImGuiWindow* audio_column(LauncherModel* m) {
    frame([&] { draw_settings_view(m, theme_); });
    frame([&] { draw_settings_view(m, theme_); });
    std::string name = child_window("harness", "set_r");
    return name.empty() ? nullptr : ImGui::FindWindowByName(name.c_str());
  }
};

TEST_F(SettingsViewColumns, EachOptionalAudioRowLetsTheAudioColumnGrow) {
  {
    auto m = make_model(nullptr, nullptr);
    ImGuiWindow* plain = audio_column(m.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->Size.y, 240);  // no optional rows: the fixed height
    EXPECT_FALSE(plain->ChildFlags & ImGuiChildFlags_AutoResizeY);
  }
  static KuiSoundtrackEntry list[2] = {{"orig", "Original"}, {"remix", "Remix"}};
  static const char* const names[] = {"English", "Japanese"};
  struct Case {
    const char* what;
    void (*offer)(LauncherHostConfig&);
  } cases[] = {
      {"soundtrack list",
       [](LauncherHostConfig& h) {
         h.msu1_offered = 1;
         h.soundtracks = list;
         h.soundtrack_count = 2;
       }},
      {"high-quality audio", [](LauncherHostConfig& h) { h.audio_page_flag = 1; }},
      {"language list",
       [](LauncherHostConfig& h) {
         h.language_names = names;
         h.language_count = 2;
       }},
      {"output devices",
       [](LauncherHostConfig& h) {
         h.audio_devices = names;
         h.audio_device_count = 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = make_model(nullptr, nullptr);
    c.offer(m->host);
    ImGuiWindow* grown = audio_column(m.get());
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(grown->ChildFlags & ImGuiChildFlags_AutoResizeY);  // as high as the page
  }
}

}  // namespace

namespace {

// One runtime-settings feature "general" with a boolean option of the "System"
// group.
struct RuntimeSettings {
  static int count(void*) { return 1; }
  static int get(void*, int i, KestrelLauncherCModFeature* f) {
    if (i != 0) return 0;
    *f = KestrelLauncherCModFeature{};
    strcpy(f->package_id, "psx.runtime.settings");
    strcpy(f->id, "general");
    strcpy(f->name, "General");
    f->option_count = 1;
    return 1;
  }
  static int enable(void*, const char*, const char*, int) { return 1; }
  static int option(void*, const char*, const char*, int i, KestrelLauncherCModOption* o) {
    if (i != 0) return 0;
    *o = KestrelLauncherCModOption{};
    strcpy(o->key, "runtime.fast_start");
    strcpy(o->label, "Fast start");
    strcpy(o->value, "true");
    o->type = 0;
    return 1;
  }
};

TEST_F(SettingsViewColumns, GroupedSettingsRowsTakeTheTableCellLayout) {
  KestrelLauncherCModProvider p{};
  p.feature_count = RuntimeSettings::count;
  p.feature_get = RuntimeSettings::get;
  p.feature_enable = RuntimeSettings::enable;
  p.feature_option_get = RuntimeSettings::option;
  auto m = make_model(nullptr, &p);
  frame([&] { draw_settings_groups(m.get(), theme_, 0); });
  // The label stands in the label column and the box has a hidden label.
  EXPECT_NE(item_box("##boolean"), nullptr);
  EXPECT_EQ(item_box("Fast start"), nullptr);
  EXPECT_FALSE(kui_compact_rows);  // only while the table is drawn
}

}  // namespace

namespace {

// A settings list without an audio page: a stacked page stands where the
// cursor is after the video column, one item spacing below it.
struct StackedPages {
  static void video(void*, LauncherModel*, const LauncherTheme&) { ImGui::TextUnformatted("video rows"); }
  static bool visible(void*, LauncherModel*) { return true; }
  static void system(void* user, LauncherModel*, const LauncherTheme&) {
    *static_cast<float*>(user) = ImGui::GetCursorScreenPos().y;
    ImGui::TextUnformatted("system rows");
  }
};

TEST_F(SettingsViewColumns, WithoutAnAudioColumnStackedPagesAreDrawnInPlace) {
  auto m = make_model(nullptr, nullptr);
  float system_top = -1;
  KuiLauncherPageHooks hooks{};
  hooks.user = &system_top;
  hooks.video.draw = StackedPages::video;
  hooks.system.visible = StackedPages::visible;
  hooks.system.draw = StackedPages::system;
  kui_set_launcher_page_hooks(&hooks);
  static const char* const pages[] = {"video", "system", nullptr};
  KuiPlatformRow row = *m->row;
  row.settings_pages = pages;
  m->row = &row;
  frame([&] { draw_settings_view(m.get(), theme_); });
  frame([&] { draw_settings_view(m.get(), theme_); });
  std::string name = child_window("harness", "set_l");
  ImGuiWindow* video = name.empty() ? nullptr : ImGui::FindWindowByName(name.c_str());
  ASSERT_NE(video, nullptr);
  EXPECT_FLOAT_EQ(system_top, video->Pos.y + video->Size.y + ImGui::GetStyle().ItemSpacing.y);
  // The hotkeys page starts one column gap below the lower column.
  float hotkeys_top = -1;
  hooks.user = &hotkeys_top;
  hooks.system.draw = nullptr;
  hooks.hotkeys.visible = StackedPages::visible;
  hooks.hotkeys.draw = StackedPages::system;
  kui_set_launcher_page_hooks(&hooks);
  static const char* const with_hotkeys[] = {"video", "hotkeys", nullptr};
  row.settings_pages = with_hotkeys;
  frame([&] { draw_settings_view(m.get(), theme_); });
  frame([&] { draw_settings_view(m.get(), theme_); });
  video = ImGui::FindWindowByName(child_window("harness", "set_l").c_str());
  ASSERT_NE(video, nullptr);
  EXPECT_FLOAT_EQ(hotkeys_top, video->Pos.y + video->Size.y + theme_.spacing_x);
  kui_set_launcher_page_hooks(nullptr);
}

}  // namespace
