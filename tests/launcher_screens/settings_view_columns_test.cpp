// The settings view's two columns: the audio column keeps the fixed height only
// while the audio page has none of its optional rows.
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/settings_view.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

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

TEST_F(SettingsViewColumns, SoundtrackListLetsTheAudioColumnGrow) {
  auto m = make_model(nullptr, nullptr);
  ImGuiWindow* plain = audio_column(m.get());
  ASSERT_NE(plain, nullptr);
  EXPECT_FLOAT_EQ(plain->Size.y, 240);  // no optional rows: the fixed height
  KuiSoundtrackEntry list[2] = {{"orig", "Original"}, {"remix", "Remix"}};
  m->host.msu1_offered = 1;
  m->host.soundtracks = list;
  m->host.soundtrack_count = 2;
  ImGuiWindow* grown = audio_column(m.get());
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(grown->ChildFlags & ImGuiChildFlags_AutoResizeY);  // as high as the page
}

}  // namespace
