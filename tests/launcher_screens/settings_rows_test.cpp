// The settings rows: control widths, combos, the aspect and VSync rows, the
// number editor's rules and the audio-latency slider.
#include "kestrel-ui/screens/settings_rows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <cstring>

using screens_test::Harness;
using screens_test::make_model;

namespace {

class SettingsRowsTest : public Harness {};

TEST_F(SettingsRowsTest, ControlWidths) {
  struct Case {
    float region;
    bool compact;
    float width;
  } cases[] = {{500, true, 230}, {300, true, 156}};
  for (const Case& c : cases) {
    frame([&] {
      // The child window fixes the width available to the row, whatever the harness window
      // measures.
      ImGui::BeginChild("cell", ImVec2(c.region, 100), 0, ImGuiWindowFlags_NoScrollbar);
      // A global switch, put back before the child ends so that the later measurements use the
      // ordinary rows.
      kui_compact_rows = c.compact;
      float avail = ImGui::GetContentRegionAvail().x;
      // The label takes 48% of the width but at most 190, and the control gets the rest up to 230.
      // For 500: min(240, 190) = 190 leaves 310, capped to 230. For 300: 144 leaves 156.
      float expect = std::min(avail - std::min(0.48f * avail, 190.0f), 230.0f);
      EXPECT_NEAR(kui_option_value_width("Volume", theme_, false, 0), expect, 0.01f) << c.region;
      kui_compact_rows = false;
      ImGui::EndChild();
    });
  }
  frame([&] {
    // Even a label of 400 wide letters cannot squeeze the control below 150 pixels.
    EXPECT_GE(kui_option_value_width(std::string(400, 'W').c_str(), theme_, true, 10), 150);
    EXPECT_NEAR(kui_option_value_width("A", theme_, false, 10), 150, 0.01f);
  });
}

TEST_F(SettingsRowsTest, CombosPreviewTheCurrentChoice) {
  auto m = make_model(nullptr, nullptr);
  m->settings.f.WindowScale = 0;
  frame([&] { draw_window_scale_row(m.get(), theme_); });
  EXPECT_TRUE(logged("1x")) << log_;
  // Drawing the row corrects the setting itself: a scale of 0 is stored as 1, without a click.
  EXPECT_EQ(m->settings.f.WindowScale, 1);
  int got = -1;
  // A combo that nobody operates hands back the value it was given, here 9; the next call shows
  // the same with a null list and no choices.
  frame([&] { got = kui_option_combo("Run-ahead", theme_, "##run_ahead", kui_run_ahead_choices, 5, 9); });
  EXPECT_EQ(got, 9);
  frame([&] { got = kui_option_combo("Nothing", theme_, "##none", nullptr, 0, 3); });
  EXPECT_EQ(got, 3);
  // Aspect: nothing without a host list or mask; "Aspect ratio" for an empty host label.
  frame([&] { draw_aspect_ratio_row(m.get(), theme_); });
  EXPECT_FALSE(logged("Aspect ratio"));
  m->host.aspect_mask = 2;
  m->host.aspect_title = "";
  frame([&] { draw_aspect_ratio_row(m.get(), theme_); });
  EXPECT_TRUE(logged("Aspect ratio")) << log_;
  // No mod turns VSync off: the row draws nothing.
  bool drawn = true;
  frame([&] { drawn = draw_vsync_row(m.get(), theme_); });
  EXPECT_FALSE(drawn);
  EXPECT_FALSE(logged("VSync"));
}

// A number field starts from its start value, even for an empty value text:
// the minimum, not 0.
TEST_F(SettingsRowsTest, NumberFieldWithAnEmptyValueStartsAtItsMinimum) {
  KestrelLauncherCModOption o{};
  strcpy(o.key, "depth");
  strcpy(o.label, "Depth");
  o.minimum = 42;
  o.maximum = 99;
  o.step = 1;
  // An empty text is not a number, so the field has to take its start from the minimum.
  char buf[32] = "";
  frame([&] { draw_option_number_field(o, buf, sizeof buf, false); });
  EXPECT_TRUE(logged("42")) << log_;
}

// Every row's tooltip waits for ImGui's normal hover delay, like the other
// screens' tooltips; the rows that may be disabled explain themselves then too.
TEST_F(SettingsRowsTest, TooltipsWaitForTheNormalDelay) {
  auto m = make_model(nullptr, nullptr);
  m->host.render_thread_offered = 1;
  m->settings.f.RendererIndex = 1;
  m->settings.f.RenderThread = 0;  // the present and smooth-motion rows are disabled
  m->host.aspect_mask = 2;
  m->host.aspect_help = "How the picture is stretched.";
  std::vector<ImVec2> controls;  // the centre of each row's control
  auto d = [&] {
    frame([&] {
      // The frame is drawn again for every tooltip measurement, so the list is emptied first and
      // would otherwise keep growing.
      controls.clear();
      // Reads the rectangle of the last item submitted, so it has to be called directly after the
      // row whose control it records.
      auto note = [&] { controls.push_back(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()).GetCenter()); };
      draw_window_scale_row(m.get(), theme_);
      note();
      draw_run_ahead_row(m.get(), theme_);
      note();
      draw_aspect_ratio_row(m.get(), theme_);
      note();
      draw_thread_rows(m.get(), theme_);
    });
  };
  d();
  ASSERT_EQ(controls.size(), 3u);
  // Copied out because the measurements below run the drawing again, which clears and refills the
  // vector.
  ImVec2 at[3] = {controls[0], controls[1], controls[2]};
  float normal = ImGui::GetStyle().HoverDelayNormal;
  const char* combos[3] = {"Window scale applies to windowed mode only.",
                           "Emulate ahead and show a frame from the future", "How the picture is stretched."};
  for (int i = 0; i < 3; ++i) EXPECT_GE(tooltip_delay_at(at[i], combos[i], d), normal) << combos[i];
  struct Case {
    const char* label;
    const char* text;
  } boxes[] = {{"##render_thread", "Draws on a separate thread"},
               {"##present_thread", "Shows finished frames from another thread"},
               {"##frame_generation", "Adds extra in-between frames"}};
  for (const Case& c : boxes) EXPECT_GE(tooltip_delay(c.label, c.text, d), normal) << c.label;
}

TEST(NumberFieldTest, StartCommitAndDecimals) {
  // Text that is not wholly a number counts as no number: "12abc" gives the minimum 5, not 12. A
  // valid number is clamped, so 500 becomes 100.
  EXPECT_EQ(kui_number_start_value("12abc", 5, 100), 5);
  EXPECT_EQ(kui_number_start_value("500", 0, 100), 100);
  EXPECT_EQ(kui_number_start_value("", 3, 9), 3);
  EXPECT_EQ(kui_number_start_value("-7", -10, 10), -7);
  struct Commit {
    // The value is clamped, then rounded down to a step counted from the minimum. 10 with minimum
    // 3 and step 4: 7 / 4 = 1 whole step, giving 7. 200 is first held at 100, then 97 / 4 = 24
    // steps give 99. A step of 0 leaves the value alone.
    int64_t value, lo, hi, step, out;
  } commits[] = {{10, 3, 100, 4, 7}, {200, 3, 100, 4, 99}, {-5, 3, 100, 4, 3}, {10, 3, 100, 0, 10}};
  for (const Commit& c : commits) EXPECT_EQ(kui_number_commit_value(c.value, c.lo, c.hi, c.step), c.out) << c.value;
  // As many decimals as it takes for a power of ten to reach the argument: 20 lies between 10 and
  // 100, so it needs 2.
  EXPECT_EQ(kui_slider_decimals(1000), 3);
  EXPECT_EQ(kui_slider_decimals(10), 1);
  EXPECT_EQ(kui_slider_decimals(20), 2);
  struct Latency {
    // The index counts steps of 5 from 20, rounded down and held to the range: 73 gives 53 / 5 =
    // 10, 15 gives 0, and 200 is held at 180 for 32. The caption follows the milliseconds instead:
    // 70 and 73 share index 10 but not the caption.
    int ms, index;
    const char* caption;
  } latencies[] = {{73, 10, "More reserve"}, {70, 10, "Recommended"}, {15, 0, "Experimental"},
                   {20, 0, "Experimental / Unstable"}, {45, 5, "Experimental"}, {200, 32, "More reserve"}};
  for (const Latency& l : latencies) {
    // Reset for each entry, so a caption left from the one before cannot satisfy the check.
    const char* caption = nullptr;
    EXPECT_EQ(kui_audio_latency_index(l.ms, &caption), l.index) << l.ms;
    EXPECT_STREQ(caption, l.caption) << l.ms;
  }
}

}  // namespace
