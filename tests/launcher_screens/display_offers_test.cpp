// Which display rows the host's offers bring: the internal-resolution offer
// (with or without a list) takes the full layout, the display aspects count as
// a row of the video page, and inside the grouped settings table the display
// cell also holds the runtime's picture rows and its two add-on packages.
#include "kestrel-ui/screens/display_settings.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/settings_view.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using screens_test::child_window;
using screens_test::make_model;

namespace {

class DisplayRowOffersTest : public screens_test::Harness {};

TEST_F(DisplayRowOffersTest, InternalResolutionOfferTakesTheFullLayout) {
  static const char* const kNames[2] = {"Native", "1080p"};
  static const int32_t kValues[2] = {1, 1080};
  struct Case {
    const char* name;
    bool with_list;
    const char* row;  // the row's label, which only the full layout draws
  } cases[] = {
      {"a list of resolutions", true, "Internal resolution"},
      {"the supersampling factor", false, "Supersampling"},
  };
  for (const Case& c : cases) {
    auto m = make_model(nullptr, nullptr);
    m->host.internal_resolution_offered = 1;
    if (c.with_list) {
      m->host.internal_resolution_names = kNames;
      m->host.internal_resolution_values = kValues;
      m->host.internal_resolution_count = 2;
    }
    frame([&] { draw_display_controls(m.get(), theme_); });
    EXPECT_TRUE(logged(c.row)) << c.name;
  }
}

// The host's renderer note stands on one line under the renderer combo; only
// the automatic-quality and internal-resolution notes wrap.
TEST_F(DisplayRowOffersTest, RendererNoteStaysOnOneLine) {
  static const char* const kRenderers[2] = {"OpenGL", "Software"};
  auto m = make_model(nullptr, nullptr);
  m->host.renderer_offered = 1;
  m->host.renderer_names = kRenderers;
  m->host.renderer_count = 2;
  m->host.renderer_note = "Firstword of a renderer note that runs well past this narrow column Lastword";
  frame([&] { draw_display_controls(m.get(), theme_); }, ImVec2(260, 880));
  ImRect first, last;
  ASSERT_TRUE(text_box("Firstword", &first)) << log_;
  if (text_box("Lastword", &last)) EXPECT_FLOAT_EQ(last.Min.y, first.Min.y);  // clipped past the edge, or beside
}

class VideoColumnTest : public DisplayRowOffersTest {
 protected:
  void SetUp() override {
    DisplayRowOffersTest::SetUp();
    kui_install_launcher_screens();  // the title's page draw functions
  }
  ImGuiWindow* video_column(LauncherModel* m) {
    frame([&] { draw_settings_view(m, theme_); });
    frame([&] { draw_settings_view(m, theme_); });
    std::string name = child_window("harness", "set_l");
    return name.empty() ? nullptr : ImGui::FindWindowByName(name.c_str());
  }
};

TEST_F(VideoColumnTest, DisplayAspectsLetTheVideoColumnGrow) {
  static const char* const kAspects[3] = {"4:3", "8:7", "1:1"};
  auto m = make_model(nullptr, nullptr);
  ImGuiWindow* bare = video_column(m.get());
  ASSERT_NE(bare, nullptr);
  EXPECT_FLOAT_EQ(bare->Size.y, 240);  // nothing beyond the basic rows
  m->host.aspect_names = kAspects;
  m->host.aspect_count = 3;
  ImGuiWindow* grown = video_column(m.get());
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(grown->ChildFlags & ImGuiChildFlags_AutoResizeY);
}

// The runtime's display feature with a picture option and an image option
// (the "Image" cell's), and the two add-on packages the display cell holds; "pgxp" of the runtime
// package is there when the test asks.
struct DisplayPackages {
  static bool runtime_pgxp;
  struct Entry {
    const char* package;
    const char* feature;
    const char* name;
    int options;
  };
  static int entries(const Entry** out) {
    static const Entry kAll[4] = {{"psx.runtime.settings", "display", "Display", 2},
                                  {"psx.enhancement.internal-resolution", "upscale", "Upscaling add-on", 0},
                                  {"psx.enhancement.pgxp", "pgxp", "Vertex add-on", 0},
                                  {"psx.runtime.settings", "pgxp", "PGXP", 0}};
    *out = kAll;
    return runtime_pgxp ? 4 : 3;
  }
  static int count(void*) {
    const Entry* e;
    return entries(&e);
  }
  static int get(void*, int i, KestrelLauncherCModFeature* f) {
    const Entry* e;
    if (i < 0 || i >= entries(&e)) return 0;
    *f = KestrelLauncherCModFeature{};
    strcpy(f->package_id, e[i].package);
    strcpy(f->id, e[i].feature);
    strcpy(f->name, e[i].name);
    f->enabled = 1;
    f->option_count = e[i].options;
    return 1;
  }
  static int enable(void*, const char*, const char*, int) { return 1; }
  static int option(void*, const char*, const char* feature, int i, KestrelLauncherCModOption* o) {
    if (strcmp(feature, "display") != 0 || i < 0 || i > 1) return 0;
    *o = KestrelLauncherCModOption{};
    strcpy(o->key, i == 0 ? "video.geometry_correction" : "video.dithering");
    strcpy(o->label, i == 0 ? "Geometry correction" : "Dithering");
    strcpy(o->value, "true");
    o->type = 0;
    return 1;
  }
};
bool DisplayPackages::runtime_pgxp = false;

TEST_F(DisplayRowOffersTest, GroupedDisplayCellHoldsThePictureRowsAndAddOns) {
  static const char* const kNames[1] = {"Native"};
  static const int32_t kValues[1] = {1};
  KestrelLauncherCModProvider p{};
  p.feature_count = DisplayPackages::count;
  p.feature_get = DisplayPackages::get;
  p.feature_enable = DisplayPackages::enable;
  p.feature_option_get = DisplayPackages::option;
  auto m = make_model(nullptr, &p);
  struct Case {
    const char* name;
    bool in_table;
    bool host_resolutions;  // the host's own internal-resolution list
    bool runtime_pgxp;      // the runtime package offers "pgxp" itself
    bool picture, upscale, vertex;
  } cases[] = {
      {"outside the table", false, false, false, false, false, false},
      {"in the table", true, false, false, true, true, true},
      {"host lists resolutions", true, true, false, true, false, true},
      {"runtime has pgxp", true, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    DisplayPackages::runtime_pgxp = c.runtime_pgxp;
    m->host.internal_resolution_offered = c.host_resolutions;
    m->host.internal_resolution_names = c.host_resolutions ? kNames : nullptr;
    m->host.internal_resolution_values = c.host_resolutions ? kValues : nullptr;
    m->host.internal_resolution_count = c.host_resolutions ? 1 : 0;
    frame([&] {
      if (c.in_table)
        draw_settings_groups(m.get(), theme_, 1);  // the "Display" tab
      else
        draw_display_controls(m.get(), theme_);
    });
    EXPECT_EQ(logged("Geometry correction"), c.picture) << c.name;
    EXPECT_EQ(item_box("Upscaling add-on") != nullptr, c.upscale) << c.name;
    EXPECT_EQ(item_box("Vertex add-on") != nullptr, c.vertex) << c.name;
  }
  DisplayPackages::runtime_pgxp = false;
}

}  // namespace
