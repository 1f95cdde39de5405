// The match settings block over a fake service.
#include "kestrel-ui/screens/match_settings.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::FakeNet;
using screens_test::Harness;
using screens_test::make_model;

namespace {

class MatchSettingsTest : public Harness {};

TEST_F(MatchSettingsTest, ServiceValuesAreClampedAndTheTypeNamed) {
  FakeNet net;
  net.offer_all();
  net.set(32, +[](void*) { return 0; });
  net.set(41, +[](void*) { return 1; });
  net.rollback_answer = 0;
  net.set(112, +[](void*) { return 2; });
  net.set(113, +[](void*, int i, int* id) -> const char* {
    *id = 10 + i;
    return i == 0 ? "Direct" : "Relay";
  });
  static int current = 99;
  net.set(114, +[](void*) { return current; });
  auto m = make_model(&net.table, nullptr);
  kui_match_settings_synced = false;
  frame([&] { draw_match_settings(m.get(), theme_, &net.table, true); });
  EXPECT_EQ(m->ui.net.input_delay, 2);
  EXPECT_EQ(m->ui.net.prediction, 2);
  EXPECT_FALSE(m->ui.net.rollback);
  EXPECT_EQ(net.input_delay, -1);  // the service is not told until the player edits
  EXPECT_STREQ(kui_connection_type_preview(&net.table), "Unsupported connection type");
  current = 11;
  EXPECT_STREQ(kui_connection_type_preview(&net.table), "Relay");
  EXPECT_TRUE(logged("MATCH SETTINGS"));
  // The host's own edits stay once synced; a guest mirrors the service every frame.
  m->ui.net.input_delay = 9;
  frame([&] { draw_match_settings(m.get(), theme_, &net.table, true); });
  EXPECT_EQ(m->ui.net.input_delay, 9);
  frame([&] { draw_match_settings(m.get(), theme_, &net.table, false); });
  EXPECT_EQ(m->ui.net.input_delay, 2);
  EXPECT_TRUE(logged(" (set by the host)"));
}

// The connection-type combo carries the service's label, or "Connection type"
// when the service offers none or an empty one.
TEST_F(MatchSettingsTest, ConnectionTypeComboTakesTheServiceLabel) {
  FakeNet net;
  net.offer_all();
  net.set(112, +[](void*) { return 1; });
  net.set(113, +[](void*, int, int* id) -> const char* {
    *id = 1;
    return "Direct";
  });
  net.set(114, +[](void*) { return 1; });
  auto m = make_model(&net.table, nullptr);
  auto draw = [&] { frame([&] { draw_match_settings(m.get(), theme_, &net.table, true); }); };
  draw();
  EXPECT_TRUE(logged("Connection type"));
  static const char* label = "";
  net.set(125, +[](void*) { return label; });
  draw();
  EXPECT_TRUE(logged("Connection type"));
  label = "Link mode";
  draw();
  EXPECT_TRUE(logged("Link mode"));
  EXPECT_FALSE(logged("Connection type"));
  // A long label is shown whole.
  static const std::string long_label = std::string(1100, 'l') + " and its end";
  label = long_label.c_str();
  draw();
  EXPECT_TRUE(logged("and its end"));
}

// The manual-delay switch and its help button show their tooltips after the normal hover delay.
TEST_F(MatchSettingsTest, TooltipsWaitForTheNormalDelay) {
  FakeNet net;
  net.offer_all();
  auto m = make_model(&net.table, nullptr);
  m->ui.net.manual_delay = 1;
  auto d = [&] { frame([&] { draw_match_settings(m.get(), theme_, &net.table, true); }); };
  float normal = ImGui::GetStyle().HoverDelayNormal;
  EXPECT_GE(tooltip_delay("##manual_input_delay", "Off (default): at match start", d), normal);
  EXPECT_GE(tooltip_delay("?##input_delay_help", "Committed input delay D", d), normal);
}

// The block's tooltips belong to the controls one can use: a guest's
// read-only block, and the delay field's help while manual delay is off,
// show none.
TEST_F(MatchSettingsTest, DisabledControlsShowNoTooltip) {
  FakeNet net;
  net.offer_all();
  auto m = make_model(&net.table, nullptr);
  m->ui.net.manual_delay = 1;
  auto guest = [&] { frame([&] { draw_match_settings(m.get(), theme_, &net.table, false); }); };
  EXPECT_LT(tooltip_delay("##manual_input_delay", "Off (default): at match start", guest), 0);
  m->ui.net.manual_delay = 0;
  auto host = [&] { frame([&] { draw_match_settings(m.get(), theme_, &net.table, true); }); };
  EXPECT_LT(tooltip_delay("?##input_delay_help", "Committed input delay D", host), 0);
  EXPECT_GE(tooltip_delay("##manual_input_delay", "Off (default): at match start", host), 0);
}

// The combo shows and changes the stored choice as it is: an index outside the
// host's list previews nothing and stays stored until the player picks a size.
TEST_F(MatchSettingsTest, DisplaySizeComboKeepsTheStoredIndex) {
  static const char* const kSizes[] = {"Small view", "Large view"};
  auto m = make_model(nullptr, nullptr);
  m->host.netplay_view_sizes = kSizes;
  m->host.netplay_view_size_count = 2;
  struct Case {
    int stored;
    const char* preview;  // null: none of the sizes
  } cases[] = {{1, "Large view"}, {5, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    m->settings.f.NetplayViewSize = c.stored;
    frame([&] { kui_netplay_view_size_combo(m.get()); });
    EXPECT_EQ(m->settings.f.NetplayViewSize, c.stored);
    EXPECT_EQ(logged("Small view"), false) << c.stored << log_;
    EXPECT_EQ(logged("Large view"), c.preview != nullptr) << c.stored << log_;
  }
}

TEST_F(MatchSettingsTest, DisplaySizeListOpensWhole) {
  static const char* const kSizes[] = {"1x", "2x", "3x", "4x", "5x", "6x", "7x", "8x", "9x", "10x", "11x", "12x"};
  auto m = make_model(nullptr, nullptr);
  m->host.netplay_view_sizes = kSizes;
  m->host.netplay_view_size_count = 12;
  auto draw = [&] { frame([&] { kui_netplay_view_size_combo(m.get()); }); };
  ImVec2 at;
  frame([&] {
    at = ImGui::GetCursorScreenPos();
    kui_netplay_view_size_combo(m.get());
  });
  click_at(ImVec2(at.x + 100, at.y + ImGui::GetFrameHeight() / 2), draw);
  draw();
  ImGuiWindow* popup = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) popup = w;
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->ScrollMax.y, 0.0f);
}

}  // namespace
