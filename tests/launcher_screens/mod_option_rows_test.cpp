// Mod option rows over a fake provider: the choice preview, booleans, the
// disabled rows that never apply, the runtime-settings groups and sections,
// the enable row of a package's feature section, and the browse override of a
// text option.
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/screens/mod_option_rows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <cstring>

using screens_test::make_model;

namespace {

struct OptionProvider {
  KestrelLauncherCModProvider table{};
  std::vector<KestrelLauncherCModChoice> choices;
  std::vector<KestrelLauncherCModOption> options;
  KestrelLauncherCModFeature runtime{};
  std::vector<std::string> sets;
  static OptionProvider& of(void* u) { return *static_cast<OptionProvider*>(u); }
  OptionProvider() {
    table.user_data = this;
    table.feature_choice_get = [](void* u, const char*, const char*, const char*, int i, KestrelLauncherCModChoice* out) {
      OptionProvider& p = of(u);
      if (i < 0 || i >= static_cast<int>(p.choices.size())) return 0;
      *out = p.choices[i];
      return 1;
    };
    table.feature_set_option = [](void* u, const char*, const char*, const char* key, const char* value) {
      of(u).sets.push_back(std::string(key) + "=" + value);
      return 1;
    };
    table.feature_count = [](void*) { return 1; };
    table.feature_get = [](void* u, int i, KestrelLauncherCModFeature* out) {
      if (i != 0) return 0;
      *out = of(u).runtime;
      return 1;
    };
    table.feature_option_get = [](void* u, const char*, const char*, int i, KestrelLauncherCModOption* out) {
      OptionProvider& p = of(u);
      if (i < 0 || i >= static_cast<int>(p.options.size())) return 0;
      *out = p.options[i];
      return 1;
    };
    strcpy(runtime.package_id, "psx.runtime.settings");
    strcpy(runtime.id, "display");
    strcpy(runtime.name, "Display");
  }
};

KestrelLauncherCModOption option(const char* key, int type, const char* value, const char* group = "") {
  KestrelLauncherCModOption o{};
  strcpy(o.key, key);
  strcpy(o.label, key);
  strcpy(o.value, value);
  strcpy(o.group, group);
  o.type = type;
  return o;
}

KestrelLauncherCModChoice choice(const char* value, const char* label) {
  KestrelLauncherCModChoice c{};
  strcpy(c.value, value);
  strcpy(c.label, label);
  return c;
}

class OptionRowTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    m_ = make_model(nullptr, &op_.table);
  }
  void row(const KestrelLauncherCModOption& o) {
    frame([&] { draw_mod_option_row(m_.get(), op_.runtime, o); });
  }
  OptionProvider op_;
  std::unique_ptr<LauncherModel> m_;
};

}  // namespace

TEST_F(OptionRowTest, ChoicePreviewFallsBackToTheValue) {
  op_.choices = {choice("fast", "Fast"), choice("slow", "")};
  KestrelLauncherCModOption o = option("speed", 1, "fast");
  o.choice_count = 2;
  row(o);
  EXPECT_TRUE(logged("Fast"));
  strcpy(o.value, "slow");  // an empty label: the value
  row(o);
  EXPECT_TRUE(logged("slow"));
  strcpy(o.value, "unknown");  // no choice: the raw value
  row(o);
  EXPECT_TRUE(logged("unknown"));
  // The first choice of the value decides, also when its label is empty.
  op_.choices = {choice("slow", ""), choice("slow", "Slower")};
  strcpy(o.value, "slow");
  row(o);
  EXPECT_TRUE(logged("slow"));
  EXPECT_FALSE(logged("Slower"));
}

// A wide region wraps the label at its edge and puts the control of a short
// label at 260 pixels from the label's start; a long label or a narrow region
// puts the control on the next line.
TEST_F(OptionRowTest, LabelWrapsAtTheEdgeAndPlacesTheControl) {
  const char* wide_label = "Draw the picture through the experimental path";  // about 320 pixels
  struct Case {
    const char* label;
    float region;
    bool same_line;
  } cases[] = {{"Speed", 1100, true}, {wide_label, 1100, false}, {"Speed", 400, false}, {wide_label, 400, false}};
  for (const Case& c : cases) {
    KestrelLauncherCModOption o = option("speed", 1, "fast");
    strcpy(o.label, c.label);
    ImRect combo;
    frame(
        [&] {
          draw_mod_option_row(m_.get(), op_.runtime, o);
          combo = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        },
        ImVec2(c.region, 400));
    ImRect label;
    ASSERT_TRUE(text_box(c.label, &label)) << c.label;
    const ImRect* control = &combo;
    EXPECT_LT(label.GetHeight(), font_size_ * 1.5f) << c.label << " in " << c.region;  // one line
    const float x0 = ImGui::GetStyle().WindowPadding.x;
    if (c.same_line) {
      EXPECT_LT(control->Min.y, label.Max.y) << c.label;
      EXPECT_NEAR(control->Min.x, x0 + 260, 0.5f) << c.label;
    } else {
      EXPECT_GE(control->Min.y, label.Max.y) << c.label << " in " << c.region;
      EXPECT_NEAR(control->Min.x, x0, 0.5f) << c.label << " in " << c.region;
    }
  }
}

TEST_F(OptionRowTest, BooleanTicksOnlyForTrueAndDisabledRowsNeverApply) {
  KestrelLauncherCModOption o = option("vsync", 0, "TRUE");
  ImGuiID id = 0;
  frame([&] {
    draw_mod_option_row(m_.get(), op_.runtime, o);
    id = ImGui::GetItemID();
  });
  ImVec2 at;
  ASSERT_TRUE(find_item_id("harness", id, [&] { row(o); }, &at));
  click_at(at, [&] { row(o); });
  ASSERT_EQ(op_.sets.size(), 1u);
  EXPECT_EQ(op_.sets[0], "vsync=true");  // "TRUE" counted as unticked, so the click ticks it
  op_.sets.clear();
  o.read_only = 1;
  click_at(at, [&] { row(o); });
  EXPECT_TRUE(op_.sets.empty());
}

TEST_F(OptionRowTest, RuntimeGroupsAndSections) {
  op_.options = {option("audio.reverb", 0, "false"), option("video.other", 0, "false"),
                 option("video.fine", 0, "false", "Advanced"), option("video.same", 0, "false", "Display")};
  op_.runtime.option_count = static_cast<int>(op_.options.size());
  int audio = 0, effects = 0, advanced = 0;
  frame([&] {
    audio = draw_runtime_settings_group(m_.get(), "display", "Audio", nullptr, false);
    effects = draw_runtime_settings_group(m_.get(), "display", "Effects", nullptr, false);
    advanced = draw_runtime_settings_group(m_.get(), "display", nullptr, "Advanced", false);
  });
  EXPECT_EQ(audio, 1);
  EXPECT_EQ(effects, 2);  // "video.same" names the feature's own display name: no section of its own
  EXPECT_EQ(advanced, 1);
  frame([&] { EXPECT_EQ(draw_runtime_settings_group(m_.get(), "missing", "Audio", nullptr, false), 0); });
}

// The enable row of a package's feature section: the add-on's explanation is
// the help of its row label, shown while the label is hovered (whether the
// feature is on or off); the checkbox beside it has no tooltip of its own, and
// the plain "Enabled" label of any other package has none. The help shows
// while the rows wait for the game image too.
TEST_F(OptionRowTest, EnableRowLabelCarriesTheAddOnHelp) {
  const char* help = "The visual vertex and texture corrections work independently.";
  struct Case {
    const char* package;
    int enabled;
    bool busy;  // a job runs: the rows wait for the game image
    const char* label;
    bool label_help;
  } cases[] = {{"psx.enhancement.pgxp", 1, false, "CPU/culling add-on", true},
               {"psx.enhancement.pgxp", 0, false, "CPU/culling add-on", true},
               {"psx.enhancement.pgxp", 1, true, "CPU/culling add-on", true},
               {"psx.enhancement.internal-resolution", 1, false, "Enabled", false}};
  for (const Case& c : cases) {
    strcpy(op_.runtime.package_id, c.package);
    op_.runtime.enabled = c.enabled;
    m_->job_busy = c.busy;
    auto d = [&] { frame([&] { draw_pgxp_controls(m_.get(), c.package); }); };
    d();
    ImRect label;
    ASSERT_TRUE(text_box(c.label, &label)) << c.package;
    EXPECT_EQ(tooltip_delay_at(label.GetCenter(), help, d) >= 0, c.label_help) << c.package << " " << c.enabled;
    EXPECT_LT(tooltip_delay("##enabled", help, d), 0) << c.package << " " << c.enabled;
  }
  m_->job_busy = false;
}

TEST(TextBrowseTest, BrowseOverridePendingTextAndPickerAnswers) {
  OptionProvider op;
  std::vector<std::string> texts;
  op.table.set_option = [](void* u, const char*, const char* key, const char* value) {
    OptionProvider::of(u).sets.push_back(std::string("pkg ") + key + "=" + value);
    return 1;
  };
  KuiTextPickerFn never = [](const char*, const std::vector<std::string>&, const char*, std::function<void(const char*)>) {
    ADD_FAILURE() << "no picker without a browse override";
  };
  EXPECT_FALSE(kui_mod_text_browse(&op.table, "pkg", "feat", "path", "Pick", never, nullptr, nullptr));
  KuiModOptionValue browse{};
  strcpy(browse.text, "/start");
  browse.item_count = 2;
  strcpy(browse.items[0], "*.bin");
  strcpy(browse.items[1], "*.img");
  ASSERT_TRUE(kui_mod_option_override_set(&op.table, "pkg", "feat", "path", &browse));
  std::function<void(const char*)> answer;
  std::vector<std::string> seen_filters;
  std::string seen_start;
  KuiTextPickerFn picker = [&](const char*, const std::vector<std::string>& filters, const char* start,
                               std::function<void(const char*)> done) {
    seen_filters = filters;
    seen_start = start;
    answer = std::move(done);
  };
  std::vector<bool> results;
  auto on_result = [&](bool ok) { results.push_back(ok); };
  EXPECT_TRUE(kui_mod_text_browse(&op.table, "pkg", "feat", "path", "Pick", picker, on_result, "typed"));
  EXPECT_EQ(seen_filters, (std::vector<std::string>{"*.bin", "*.img"}));
  EXPECT_EQ(seen_start, "/start");
  EXPECT_EQ(op.sets, (std::vector<std::string>{"path=typed"}));
  answer(nullptr);  // cancelled: nothing
  answer("");
  EXPECT_EQ(op.sets.size(), 1u);
  answer("/picked/file.bin");
  EXPECT_EQ(op.sets.back(), "path=/picked/file.bin");
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  kui_mod_option_overrides_clear(&op.table);
}
