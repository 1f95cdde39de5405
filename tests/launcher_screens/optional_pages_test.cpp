// The solar, identity and assist-tools pages.
#include "kestrel-ui/screens/optional_pages.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;
using screens_test::make_model;

namespace {

// Draws the optional pages and the input page for a model from make_model, then checks the text
// each frame logged or the item boxes it left behind. A test changes a model field and draws again
// to see the page follow it. Simulated clicks need an earlier frame, because an item's box is
// looked up by label before the click is aimed at its centre.
class OptionalPagesTest : public Harness {};

TEST_F(OptionalPagesTest, SolarRowsFollowTheLightSource) {
  auto m = make_model(nullptr, nullptr);
  m->host.host_feature_flag = 1;
  m->settings.f.SolarLive = 0;  // a fixed level
  m->settings.f.SolarLevel = 5;
  frame([&] { draw_solar_page(m.get(), theme_); });
  EXPECT_TRUE(logged("Fixed \xE2\x9C\x93")) << log_;
  EXPECT_TRUE(logged("5 / 8"));
  EXPECT_FALSE(logged("Postal code"));
  m->settings.f.SolarLive = 1;
  // With SolarFullSun stored as 0, the page is still expected to show 900 W/m², not a zero
  // reading.
  m->settings.f.SolarFullSun = 0;
  frame([&] { draw_solar_page(m.get(), theme_); });
  EXPECT_TRUE(logged("Live \xE2\x9C\x93"));
  EXPECT_TRUE(logged("(not set \xE2\x80\x94 sensor stays dark)"));
  EXPECT_TRUE(logged("us"));
  EXPECT_TRUE(logged("900 W/m\xC2\xB2")) << log_;
}

// The buttons store 1 for live sunlight and 0 for a fixed level in the
// settings word; the rows below follow the click in its own frame.
TEST_F(OptionalPagesTest, LightSourceButtonsSetTheSettingsWord) {
  auto m = make_model(nullptr, nullptr);
  m->host.host_feature_flag = 1;
  m->settings.f.SolarLive = 0;
  auto draw = [&] { frame([&] { draw_solar_page(m.get(), theme_); }); };
  draw();
  const ImRect* live = item_box("Live");
  ASSERT_TRUE(live);
  click_at(live->GetCenter(), draw);
  EXPECT_EQ(m->settings.f.SolarLive, 1);
  draw();
  EXPECT_TRUE(item_box("Edit")) << "the postal-code row";
  // Looked up only after the redraw, so the click aims at where the button sits with the live rows
  // showing.
  const ImRect* fixed = item_box("Fixed");
  ASSERT_TRUE(fixed);
  click_at(fixed->GetCenter(), draw);
  EXPECT_EQ(m->settings.f.SolarLive, 0);
  draw();
  EXPECT_TRUE(item_box("##solarlevel"));
}

TEST_F(OptionalPagesTest, EnterSavesThePostalCodeAndKeepsCancelInItsFrame) {
  auto m = make_model(nullptr, nullptr);
  m->host.host_feature_flag = 1;
  m->settings.f.SolarLive = 1;
  auto draw = [&] { frame([&] { draw_solar_page(m.get(), theme_); }); };
  draw();
  const ImRect* edit = item_box("Edit");
  ASSERT_TRUE(edit);
  click_at(edit->GetCenter(), draw);
  // The click on Edit opens the text field; this frame draws it so that its box can be found.
  draw();
  const ImRect* field = item_box("##solarzip");
  ASSERT_TRUE(field);
  click_at(field->GetCenter(), draw);
  // ImGui queues typed text for the next frame and gives it to the focused field, so the field is
  // clicked first. Drawing before Enter is queued puts the whole code in the field by the time
  // Enter arrives.
  ImGui::GetIO().AddInputCharactersUTF8("10115");
  draw();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  draw();  // the frame of the Enter: saved, no Save button, Cancel still drawn
  EXPECT_STREQ(m->settings.f.SolarPostalCode, "10115");
  EXPECT_FALSE(item_box("Save"));
  EXPECT_TRUE(item_box("Cancel"));
  // Enter is released before the next frame, which must show the row back in its closed state with
  // Edit.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  draw();
  EXPECT_TRUE(item_box("Edit"));
}

TEST_F(OptionalPagesTest, AssistSpeedSliderOnlyForARange) {
  auto m = make_model(nullptr, nullptr);
  // Equal limits leave nothing to choose, so 2 to 2 draws no slider, while 2 to 8 below does and
  // shows the value 3 as "3x".
  m->assist_min = m->assist_max = 2;
  frame([&] { draw_assist_tools_page(m.get(), theme_); });
  EXPECT_TRUE(logged("This optional host mode enables game-specific convenience features."));
  EXPECT_FALSE(logged("FAST-FORWARD SPEED"));
  m->assist_max = 8;
  m->settings.f.AssistValue = 3;
  frame([&] { draw_assist_tools_page(m.get(), theme_); });
  EXPECT_TRUE(logged("FAST-FORWARD SPEED") || logged("Target emulation speed"));
  EXPECT_TRUE(logged("3x")) << log_;
  // A finer host scale leaves the slider to the controller configuration.
  m->host.controller_config_limit = 4;
  frame([&] { draw_assist_tools_page(m.get(), theme_); });
  EXPECT_FALSE(logged("FAST-FORWARD SPEED"));
  frame([&] { draw_identity_page(m.get(), theme_); });
  EXPECT_TRUE(logged("Player name"));
}

TEST_F(OptionalPagesTest, TheHostsTextsAndBindingOffer) {
  auto m = make_model(nullptr, nullptr);
  static const char* const names[1] = {"Warp"};
  m->host.shortcut_names = names;
  m->shortcut_count = 1;
  frame([&] { draw_assist_tools_page(m.get(), theme_); });
  EXPECT_FALSE(logged("Warp")) << "shortcut names alone offer no bindings here";
  // The host's description replaces the built-in sentence instead of being added to it, so the
  // default text must be gone from the next frame.
  m->ui.assist_description = "Infinite lives and a level select.";
  m->ui.assist_bindings_offered = 1;
  frame([&] { draw_assist_tools_page(m.get(), theme_); });
  EXPECT_TRUE(logged("Infinite lives and a level select.")) << log_;
  EXPECT_FALSE(logged("This optional host mode"));
  EXPECT_TRUE(logged("Warp")) << log_;
  m->ui.identity_note = "Shown to the other players of a room.";
  frame([&] { draw_identity_page(m.get(), theme_); });
  EXPECT_TRUE(logged("Shown to the other players of a room.")) << log_;
}

// The input page's tooltips wait for ImGui's normal hover delay, like the other
// screens' tooltips.
TEST_F(OptionalPagesTest, MultitapTooltipsWaitForTheNormalDelay) {
  auto m = make_model(nullptr, nullptr);
  // The row is copied so that platform_id can change without touching the original. The model then
  // points at this local, which must outlive every draw.
  KuiPlatformRow psx = *m->row;
  psx.platform_id = "psx";
  m->row = &psx;
  m->player_count = 4;
  auto d = [&] { frame([&] { draw_input_page(m.get(), theme_); }); };
  // Read from the current style, so the expectation follows the configured delay instead of a
  // fixed number.
  float normal = ImGui::GetStyle().HoverDelayNormal;
  EXPECT_GE(tooltip_delay("Multitap", "Enable SCPH-1070 multitap", d), normal);
  EXPECT_GE(tooltip_delay("Multitap analog (hack)", "Allow DualShock sticks", d), normal);
}

}  // namespace
