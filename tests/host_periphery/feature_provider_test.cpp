// The host feature provider over a widescreen control: what the Mods page
// reads, what it may change, and the widescreen width rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lumenforge/desktop/launcher/host_feature_provider.h"

namespace {

// A title's widescreen control that records every call.
struct FakeWidescreen {
  WidescreenState state{0, 0, 1};
  int set_calls = 0;
  int save_calls = 0;
  bool save_ok = true;
  // The control carries this object's address, so the fake must stay where it was built: a copy's
  // callbacks would still change the first one.
  WidescreenControl control{"ws-pkg", "ws-feat", this, 1, get_state, set_state, save, nullptr};
  static void get_state(void* user, WidescreenState* out) { *out = static_cast<FakeWidescreen*>(user)->state; }
  static int32_t set_state(void* user, const WidescreenState* in) {
    auto* f = static_cast<FakeWidescreen*>(user);
    // The whole state is replaced and the call counted, so a refused change shows as an unmoved
    // set_calls as well as an unchanged state.
    f->state = *in;
    f->set_calls++;
    return 1;
  }
  static int32_t save(void* user) {
    auto* f = static_cast<FakeWidescreen*>(user);
    f->save_calls++;
    return f->save_ok;
  }
};

TEST(HostFeatureProvider, RefusesIncompleteRecords) {
  HostFeatureEntry entry{"p", "f", "n", "1", "d", nullptr, 0, nullptr};
  auto on = [](void*, int) -> int32_t { return 1; };
  auto set = [](void*, int, int) -> int32_t { return 1; };
  HostFeatureProvider ok{};
  ok.entries = &entry;
  ok.entry_count = 1;
  ok.is_enabled = on;
  ok.set_enabled = set;
  EXPECT_NE(host_feature_provider_init(&ok), nullptr);
  // Each copy of the accepted record loses one required field, so a refusal can only come from
  // that field.
  HostFeatureProvider cases[4] = {ok, ok, ok, ok};
  cases[0].entries = nullptr;
  cases[1].entry_count = 0;
  cases[2].is_enabled = nullptr;
  cases[3].set_enabled = nullptr;
  for (HostFeatureProvider& c : cases) EXPECT_EQ(host_feature_provider_init(&c), nullptr);
  EXPECT_EQ(host_feature_provider_init(nullptr), nullptr);

  // A record without get_option: the option record is filled but the answer is false.
  const HostFeatureChoice choices[] = {{"a", "A"}, {"b", "B"}};
  const HostFeatureOption option{"mode", "Mode", "The mode.", "a", choices, 2};
  // The record holds the entry's address, so changing the entry here is enough to give it an
  // option; the record is then initialised again.
  entry.options = &option;
  entry.option_count = 1;
  KestrelLauncherCModProvider* p = host_feature_provider_init(&ok);
  KestrelLauncherCModOption rec;
  // Filling the record with 0x55 first means an untouched field can't pass for an empty string or
  // a zero. The empty value checked below must really have been written, although the call returns
  // 0.
  memset(&rec, 0x55, sizeof rec);
  EXPECT_EQ(p->feature_option_get(p->user_data, "p", "f", 0, &rec), 0);
  EXPECT_STREQ(rec.key, "mode");
  EXPECT_STREQ(rec.label, "Mode");
  EXPECT_STREQ(rec.description, "The mode.");
  EXPECT_STREQ(rec.default_value, "a");
  EXPECT_EQ(rec.choice_count, 2);
  EXPECT_EQ(rec.type, 1);
  EXPECT_EQ(rec.step, 1);
  EXPECT_STREQ(rec.value, "");
  EXPECT_STREQ(p->last_error(p->user_data), "Unable to save the setting");
  EXPECT_EQ(p->commit(p->user_data, nullptr), 1);  // no commit: success
  KestrelLauncherCModFeature feature;
  ASSERT_EQ(p->feature_get(p->user_data, 0, &feature), 1);
  EXPECT_STREQ(feature.group, "Presentation");  // a null group
  EXPECT_EQ(p->feature_resource_count(p->user_data, "p", "f"), 0);
}

TEST(HostFeatureProvider, WidescreenPackageAsTheModsPageSeesIt) {
  FakeWidescreen ws;
  KestrelLauncherCModProvider* p = host_widescreen_provider(&ws.control);
  ASSERT_NE(p, nullptr);
  void* u = p->user_data;
  EXPECT_EQ(p->package_count(u), 1);
  EXPECT_EQ(p->feature_count(u), 1);  // whatever package is asked for
  EXPECT_STREQ(p->package_extension, ".snesmod");
  EXPECT_STREQ(p->package_label, "LumenForge mod package (.snesmod)");
  // These operations are null, so a caller has to test them before use. Changes go through
  // feature_enable and feature_set_option instead.
  EXPECT_EQ(p->enable, nullptr);
  EXPECT_EQ(p->set_option, nullptr);
  EXPECT_EQ(p->install, nullptr);

  KestrelLauncherCModPackage pkg;
  ASSERT_EQ(p->package_get(u, 0, &pkg), 1);
  EXPECT_STREQ(pkg.id, "ws-pkg");
  EXPECT_STREQ(pkg.display_name, "Widescreen");
  EXPECT_STREQ(pkg.version, "2");
  EXPECT_STREQ(pkg.description, "Show a wider view. Off restores the native picture.");
  EXPECT_STREQ(pkg.source_name, "Built-in presentation");
  EXPECT_EQ(pkg.enabled, 0);
  // With one package the only valid index is 0, so both the next index and a negative one are
  // refused.
  EXPECT_EQ(p->package_get(u, 1, &pkg), 0);
  EXPECT_EQ(p->package_get(u, -1, &pkg), 0);

  KestrelLauncherCModFeature f;
  ASSERT_EQ(p->feature_get(u, 0, &f), 1);
  EXPECT_STREQ(f.id, "ws-feat");
  EXPECT_STREQ(f.package_id, "ws-pkg");
  EXPECT_STREQ(f.name, "Widescreen");
  EXPECT_STREQ(f.package_name, "Widescreen");
  EXPECT_STREQ(f.group, "Presentation");
  EXPECT_STREQ(f.status, "Disabled");
  EXPECT_EQ(f.option_count, 2);

  // Options and their current values; an aspect index out of range shows "Fit".
  ws.state.aspect_index = 7;
  // The state is changed behind the provider's back, without set_state. The rows below must show
  // it anyway, so the provider has to ask the control for its state rather than keep the one it
  // saw at creation.
  ws.state.hud_at_edges = 0;
  KestrelLauncherCModOption o;
  ASSERT_EQ(p->feature_option_get(u, "ws-pkg", "ws-feat", 0, &o), 1);
  EXPECT_STREQ(o.key, "aspect");
  EXPECT_STREQ(o.label, "Aspect ratio");
  EXPECT_STREQ(o.value, "Fit");
  EXPECT_EQ(o.choice_count, 4);
  ASSERT_EQ(p->feature_option_get(u, "ws-pkg", "ws-feat", 1, &o), 1);
  EXPECT_STREQ(o.key, "hud");
  EXPECT_STREQ(o.value, "Center");
  // Three refusals follow: an index past the two options, a feature id that doesn't match, and a
  // null package id, which must be answered with 0.
  EXPECT_EQ(p->feature_option_get(u, "ws-pkg", "ws-feat", 2, &o), 0);
  EXPECT_EQ(p->feature_option_get(u, "ws-pkg", "other", 0, &o), 0);
  EXPECT_EQ(p->feature_option_get(u, nullptr, "ws-feat", 0, &o), 0);
  KestrelLauncherCModChoice ch;
  ASSERT_EQ(p->feature_choice_get(u, "ws-pkg", "ws-feat", "aspect", 0, &ch), 1);
  EXPECT_STREQ(ch.value, "Fit");
  EXPECT_STREQ(ch.label, "Fit to screen");
  // The aspect option has four choices, numbered 0 to 3, so 4 is the first index past the end.
  EXPECT_EQ(p->feature_choice_get(u, "ws-pkg", "ws-feat", "aspect", 4, &ch), 0);
  EXPECT_EQ(p->feature_choice_get(u, "ws-pkg", "ws-feat", "zoom", 0, &ch), 0);

  // Changes go to the control at once; only listed values pass.
  struct Change {
    const char* option;
    const char* value;
    int result;
    // These are the state expected after the row, and rows build on each other. The first sets
    // aspect 2 (21:9), the refused rows after it leave 2 and 0, "Edges" moves only hud to 1, and
    // the last returns aspect to 0 while hud stays 1. Reordering rows changes the expected
    // numbers.
    int aspect, hud;
  } changes[] = {
      {"aspect", "21:9", 1, 2, 0}, {"aspect", "4:3", 0, 2, 0},   {"aspect", nullptr, 0, 2, 0},
      {"hud", "Edges", 1, 2, 1},   {"hud", "edges", 0, 2, 1},    {"zoom", "Edges", 0, 2, 1},
      {"aspect", "Fit", 1, 0, 1},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(std::string(c.option) + "=" + (c.value ? c.value : "(null)"));
    int calls = ws.set_calls;
    EXPECT_EQ(p->feature_set_option(u, "ws-pkg", "ws-feat", c.option, c.value), c.result);
    // The result is 1 or 0, so it is also the number of set_state calls expected: a refused value
    // must not reach the control.
    EXPECT_EQ(ws.set_calls, calls + c.result);
    EXPECT_EQ(ws.state.aspect_index, c.aspect);
    EXPECT_EQ(ws.state.hud_at_edges, c.hud);
  }
  // Any nonzero request is stored as 1: the 5 passed here must not end up in the state.
  EXPECT_EQ(p->feature_enable(u, "ws-pkg", "ws-feat", 5), 1);
  EXPECT_EQ(ws.state.enabled, 1);
  EXPECT_EQ(p->feature_enable(u, "ws-pkg", "nope", 0), 0);
  EXPECT_EQ(ws.state.enabled, 1);
  EXPECT_EQ(p->commit(u, nullptr), 1);
  ws.save_ok = false;
  EXPECT_EQ(p->commit(u, nullptr), 0);
  // Two commits give two saves, so none of the earlier option or enable changes saved by itself.
  // The failed save counts too, and its 0 is what commit returned.
  EXPECT_EQ(ws.save_calls, 2);
  EXPECT_STREQ(p->last_error(u), "Unable to apply the widescreen setting");
}

TEST(HostFeatureProvider, WidescreenWithoutHudOptionAndRefusedControls) {
  FakeWidescreen ws;
  ws.control.hud_option_offered = 0;
  KestrelLauncherCModProvider* p = host_widescreen_provider(&ws.control);
  ASSERT_NE(p, nullptr);
  KestrelLauncherCModOption o;
  EXPECT_EQ(p->feature_option_get(p->user_data, "ws-pkg", "ws-feat", 0, &o), 1);
  // Without the HUD option the list ends after index 0. Setting it by name is refused as well, so
  // hiding the row also closes the way to change it.
  EXPECT_EQ(p->feature_option_get(p->user_data, "ws-pkg", "ws-feat", 1, &o), 0);
  EXPECT_EQ(p->feature_set_option(p->user_data, "ws-pkg", "ws-feat", "hud", "Edges"), 0);

  // Each copy drops one required member of a control that was accepted above.
  WidescreenControl bad[4] = {ws.control, ws.control, ws.control, ws.control};
  bad[0].get_state = nullptr;
  bad[1].set_state = nullptr;
  bad[2].package_id = nullptr;
  bad[3].feature_id = nullptr;
  for (const WidescreenControl& c : bad) EXPECT_EQ(host_widescreen_provider(&c), nullptr);
  EXPECT_EQ(host_widescreen_provider(nullptr), nullptr);
}

TEST(HostFeatureProvider, WidescreenWidthForAspect) {
  struct Case {
    // The expected widths treat the native 256 as a 4:3 picture: 21:9 gives 256 * (21/9) / (4/3) =
    // 448. 16:9 gives 341.3 and 32:9 gives 682.7, expected as 342 and 682, the nearest even
    // numbers. Aspect 0 takes its ratio from out_w and out_h, held between 4:3 and 32:9; the
    // others ignore the output size.
    int enabled, aspect, out_w, out_h, native, count, maximum, width;
  } cases[] = {
      {1, 1, 0, 0, 256, 1, 1000, 342},       // 16:9
      {1, 0, 640, 480, 256, 1, 1000, 256},   // fit to a 4:3 screen
      {1, 0, 0, 0, 256, 1, 1000, 256},       // no output size counts as 4:3
      {1, 0, 1920, 1080, 256, 1, 1000, 342}, // fit to a 16:9 screen
      {1, 0, 1000, 100, 256, 1, 1000, 682},  // fit limited to 32:9
      {1, 0, 100, 1000, 256, 1, 1000, 256},  // narrower than 4:3 is 4:3
      {1, 2, 0, 0, 256, 1, 1000, 448},       // 21:9
      {1, 3, 0, 0, 256, 1, 1000, 682},       // 32:9
      {1, 3, 0, 0, 256, 1, 400, 400},        // capped at the maximum
      {0, 3, 0, 0, 256, 1, 1000, 256},       // off
      {1, 3, 0, 0, 256, 0, 1000, 256},       // no count
  };
  for (const Case& c : cases) {
    WidescreenState s{c.enabled, c.aspect, 1};
    EXPECT_EQ(widescreen_width_for_aspect(&s, c.out_w, c.out_h, c.native, c.count, c.maximum), c.width)
        << c.aspect << " " << c.out_w << "x" << c.out_h;
  }
  // A null state counts as switched off and gives the native width.
  EXPECT_EQ(widescreen_width_for_aspect(nullptr, 0, 0, 256, 1, 1000), 256);
}

}  // namespace
