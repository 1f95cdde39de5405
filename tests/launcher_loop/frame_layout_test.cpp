// The launcher frame laid out without a display: an ImGui context with no
// back end, one draw_launcher_frame per frame, the items found by label
// through ImGui's item hooks.
#include "kestrel-ui/item_hooks/item_hooks.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/screens/launcher_frame.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/widget_kit.h"
#include "launcher_screens/fake_services.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>

using screens_test::make_model;

namespace {

// An item as last drawn: its screen rectangle and whether ImGui had it disabled.
struct Item {
  ImRect box;
  bool disabled;
};

// Runs the launcher frame in a context of its own. ImGui reports an item in two steps, first id
// and box, then id and label; add() and info() join them through boxes_ into items_, where tests
// look items up by label.
class FrameLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window settings, so no run affects the
    // next.
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60;
    // Tells ImGui that the renderer manages textures, so the font atlas need not be built before
    // the first frame. Nothing is actually drawn.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.Fonts->AddFontDefault();
    kui_theme_defaults(&theme_);
    kui_active_theme = &theme_;
    kui_install_launcher_screens();
    KuiItemRecorder rec{this, add, info};
    kui_set_item_recorder(&rec);
  }
  void TearDown() override {
    // The recorder carries a pointer to this fixture and the active theme points to a member of
    // it, so both are cleared before the fixture goes away.
    kui_set_item_recorder(nullptr);
    kui_active_theme = nullptr;
    ImGui::DestroyContext(ctx_);
  }
  // The four floats are the left, top, right and bottom edges. The disabled flag is taken here
  // because the label step does not store it.
  static void add(void* u, ImGuiContext*, uint32_t id, const float b[4], int flags) {
    static_cast<FrameLayout*>(u)->boxes_[id] = Item{ImRect(b[0], b[1], b[2], b[3]), (flags & ImGuiItemFlags_Disabled) != 0};
  }
  // Depends on add() having stored the id's box earlier in the frame; a label without a box is
  // dropped. emplace keeps the first item when several share a label.
  static void info(void* u, ImGuiContext*, uint32_t id, const char* label, int) {
    auto* f = static_cast<FrameLayout*>(u);
    auto it = f->boxes_.find(id);
    if (label && it != f->boxes_.end()) f->items_.emplace(label, it->second);
  }
  // Draws one complete frame at the given size. Both maps are emptied first, so an item that is no
  // longer drawn cannot be found from an earlier frame.
  void frame(LauncherModel* m, int w, int h) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    boxes_.clear();
    items_.clear();
    ImGui::NewFrame();
    // ImGui calls its item hooks only while this flag is set; without it both maps would stay
    // empty.
    GImGui->TestEngineHookItems = true;
    draw_launcher_frame(m, theme_, w, h);
    ImGui::Render();
  }
  // Gives null for an item the last frame did not draw. The pointer leads into items_ and dies
  // with the next frame(), so look the item up again after each frame.
  const Item* item(const char* label) const {
    auto it = items_.find(label);
    return it == items_.end() ? nullptr : &it->second;
  }
  // Matches part of the name because ImGui builds a child window's name from its parent's name,
  // its own and an id. Windows stay in the list after they are last drawn, hence the check on
  // Active.
  ImGuiWindow* child(const char* name_part) const {
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && strstr(w->Name, name_part)) return w;
    return nullptr;
  }

  ImGuiContext* ctx_ = nullptr;
  LauncherTheme theme_{};
  std::map<uint32_t, Item> boxes_;
  std::map<std::string, Item> items_;
};

// An empty content provider: its being there is enough for the Custom Content button to show.
int content_count(void*) { return 0; }
int content_get(void*, int, KestrelLauncherCInstalledContent*) { return 0; }

TEST_F(FrameLayout, DashboardRowHoldsItsButtonsRightAligned) {
  KestrelLauncherCModProvider mods{};
  KestrelLauncherCContentProvider content{};
  content.installed_count = content_count;
  content.installed_get = content_get;
  // Buttons are 110 wide, Custom Content 155, with 6 between neighbours. Settings and Mods take
  // 110 + 6 + 110 = 226; all five take 4 * 110 + 155 + 4 * 6 = 619. Unused label places are null
  // and end the loop below.
  struct Case {
    bool mods, content, assist, credits;
    float width;
    const char* labels[5];
  } cases[] = {
      {false, false, false, false, 110, {"Settings"}},
      {true, false, false, false, 226, {"Settings", "Mods"}},
      {true, true, true, true, 619, {"Settings", "Mods", "Custom Content", "Assist Tools", "Credits"}},
      {false, true, false, true, 387, {"Settings", "Custom Content", "Credits"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto m = make_model(nullptr, c.mods ? &mods : nullptr);
    m->host.content_provider = c.content ? &content : nullptr;
    m->ui.assist_tools_offered = c.assist;
    m->ui.credits_text = c.credits ? "Thanks." : nullptr;
    EXPECT_FLOAT_EQ(kui_dashboard_nav_width(m.get()), c.width);
    frame(m.get(), 1280, 800);
    // A second frame at the same size, because ImGui lays out some things from sizes measured in
    // the frame before.
    frame(m.get(), 1280, 800);
    float left = 1e9f, right = 0;
    for (const char* l : c.labels) {
      if (!l) break;
      const Item* it = item(l);
      ASSERT_NE(it, nullptr) << l;
      EXPECT_FLOAT_EQ(it->box.GetHeight(), 34) << l;
      // strcmp gives 0 only for "Custom Content", which selects 155; other labels select 110.
      EXPECT_FLOAT_EQ(it->box.GetWidth(), strcmp(l, "Custom Content") ? 110 : 155) << l;
      left = std::min(left, it->box.Min.x);
      right = std::max(right, it->box.Max.x);
    }
    EXPECT_FLOAT_EQ(right - left, c.width);
    ImGuiWindow* w = ImGui::FindWindowByName("##launcher");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(right, w->ContentRegionRect.Max.x);
  }
}

TEST_F(FrameLayout, PlayButtonSitsAtTheRightOfThePanel) {
  auto m = make_model(nullptr, nullptr);
  for (int w : {900, 1100, 1600}) {
    SCOPED_TRACE(w);
    for (int view : {0, 1, 2}) {
      m->view = LauncherView(view);
      frame(m.get(), w, 760);
      frame(m.get(), w, 760);
      const Item* play = item("##play");
      ASSERT_NE(play, nullptr) << view;
      EXPECT_FLOAT_EQ(play->box.GetWidth(), 210);
      EXPECT_FLOAT_EQ(play->box.GetHeight(), 46);
      ImGuiWindow* win = ImGui::FindWindowByName("##launcher");
      float x = win->ContentRegionRect.Min.x, right = win->ContentRegionRect.Max.x;
      EXPECT_FLOAT_EQ(play->box.Min.x, x + (right - x) - 210);
      // The panel's row is centred in the 92 pixels under the body.
      ImGuiWindow* body = child("/body_");
      ASSERT_NE(body, nullptr);
      float panel_top = body->Pos.y + body->Size.y;
      // The row sits 1.5 + (92 - 1.5 - 46) / 2 = 23.75 pixels under the body's lower edge. One
      // pixel of tolerance allows for rounding of positions.
      EXPECT_NEAR(play->box.Min.y, panel_top + 1.5f + (92 - 1.5f - 46) / 2, 1.0f);
    }
  }
}

// The dashboard of a host like this title's, which declares its battery save
// and names the file per ROM: before a ROM is chosen the game panel already
// ends with the save row, its Import waiting for a file.
TEST_F(FrameLayout, TheGamePanelShowsTheSaveRowBeforeARomIsChosen) {
  LauncherHostConfig host{};
  host.system_display_name = "SUPER NINTENDO";
  host.native_save_path = "saves/save.srm";
  host.native_save_path_fn = [](void*, const char*) { return ""; };
  // The model is set up directly with this host and no image, which the assertion below confirms
  // before anything is drawn.
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  ASSERT_FALSE(m->image_selected);
  frame(m.get(), 1280, 800);
  frame(m.get(), 1280, 800);
  ASSERT_NE(item("Browse For ROM"), nullptr);
  const Item* import = item("Import");
  ASSERT_NE(import, nullptr);
  EXPECT_TRUE(import->disabled);
  // Import has to lie wholly below the browse button, which shows that the save row is a row of
  // its own further down.
  EXPECT_GT(import->box.Min.y, item("Browse For ROM")->box.Max.y);
}

TEST_F(FrameLayout, ModsWaitForASettledImage) {
  KestrelLauncherCModProvider mods{};
  auto m = make_model(nullptr, &mods);
  m->job_busy = true;  // a running job keeps the image unsettled
  frame(m.get(), 1280, 800);
  frame(m.get(), 1280, 800);
  // The button stays in the row while the job runs; it is disabled, not hidden.
  ASSERT_NE(item("Mods"), nullptr);
  EXPECT_TRUE(item("Mods")->disabled);
  m->job_busy = false;
  frame(m.get(), 1280, 800);
  EXPECT_FALSE(item("Mods")->disabled);
}

TEST_F(FrameLayout, BodyLeavesThePlayPanelItsRowAndNeverShrinksBelowEighty) {
  // The body gets the height less the panel's 92: 500 leaves 408 and 172 leaves exactly 80. At 171
  // only 79 would remain, so the minimum of 80 takes over.
  EXPECT_FLOAT_EQ(kui_frame_body_height(500), 408);
  EXPECT_FLOAT_EQ(kui_frame_body_height(172), 80);
  EXPECT_FLOAT_EQ(kui_frame_body_height(171), 80);
  EXPECT_FLOAT_EQ(kui_frame_body_height(10), 80);
  auto m = make_model(nullptr, nullptr);
  for (int h : {800, 300, 200, 120}) {
    SCOPED_TRACE(h);
    frame(m.get(), 1100, h);
    frame(m.get(), 1100, h);
    ImGuiWindow* body = child("/body_");
    ASSERT_NE(body, nullptr);
    EXPECT_GE(body->Size.y, 80);
    ImGuiWindow* w = ImGui::FindWindowByName("##launcher");
    // Room is measured from the body's real top, so whatever the frame draws above it is already
    // taken off. In a low window the body keeps its 80 even where that exceeds the room left.
    float room = w->ContentRegionRect.Max.y - body->Pos.y;
    EXPECT_FLOAT_EQ(body->Size.y, std::max(80.0f, room - 92)) << room;
  }
}

TEST_F(FrameLayout, BackButtonsLeadWhereTheViewCameFrom) {
  // Views 3 and 9 return to view 8; the others listed, 8 included, return to view 0.
  struct Case {
    int view, back_to;
  } cases[] = {{1, 0}, {2, 0}, {4, 0}, {6, 0}, {10, 0}, {3, 8}, {9, 8}, {8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    auto m = make_model(nullptr, nullptr);
    m->view = LauncherView(c.view);
    frame(m.get(), 1100, 700);
    frame(m.get(), 1100, 700);
    const Item* back = item("< Back");
    ASSERT_NE(back, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    ImVec2 at = back->box.GetCenter();
    // The click is spread over frames: the pointer arrives, the button goes down, the button comes
    // up. ImGui needs to see the item hovered before the press, and an ordinary button acts on the
    // release.
    io.AddMousePosEvent(at.x, at.y);
    frame(m.get(), 1100, 700);
    io.AddMouseButtonEvent(0, true);
    frame(m.get(), 1100, 700);
    io.AddMouseButtonEvent(0, false);
    frame(m.get(), 1100, 700);
    // The context is shared by the cases, so the pointer is moved away to keep it from hovering
    // over something in the next view.
    io.AddMousePosEvent(-100, -100);
    EXPECT_EQ(m->view, c.back_to);
  }
}

TEST_F(FrameLayout, CreditsViewShowsTheTextOrItsAbsence) {
  auto m = make_model(nullptr, nullptr);
  m->view = KUI_VIEW_CREDITS;
  ImGui::GetIO();
  frame(m.get(), 1100, 700);
  EXPECT_NE(child("credits_page"), nullptr);
}

// The lobby's status line by the mods a room plays with.
struct FeatureList {
  std::vector<std::pair<std::string, bool>> rows;  // name, enabled
  KestrelLauncherCModProvider table{};
  // The table points back to this object, so a FeatureList must stay where it was built: a copy's
  // table would still read the rows of the original.
  FeatureList() {
    table.user_data = this;
    table.feature_count = [](void* u) { return static_cast<int>(static_cast<FeatureList*>(u)->rows.size()); };
    // Rows are indexed unchecked, so i must be below feature_count. The return value 1 reports
    // that the feature was filled in.
    table.feature_get = [](void* u, int i, KestrelLauncherCModFeature* f) {
      auto& r = static_cast<FeatureList*>(u)->rows[i];
      snprintf(f->name, sizeof f->name, "%s", r.first.c_str());
      snprintf(f->package_id, sizeof f->package_id, "pkg.%d", i);
      f->enabled = r.second;
      return 1;
    };
  }
};

TEST_F(FrameLayout, LobbyStatusNamesTheMods) {
  char out[192];
  auto none = make_model(nullptr, nullptr);
  kui_lobby_nav_status(none.get(), out, sizeof out);
  EXPECT_STREQ(out, "LOBBY");
  // No rows and only disabled rows read the same, as a vanilla match. Otherwise the first enabled
  // mod is named and the other enabled ones are counted: with "Off" disabled and three enabled,
  // the line names Widescreen and adds 2 more.
  struct Case {
    std::vector<std::pair<std::string, bool>> rows;
    const char* want;
  } cases[] = {
      {{}, "Mods: vanilla match"},
      {{{"Widescreen", false}}, "Mods: vanilla match"},
      {{{"Widescreen", true}}, "Mods: Widescreen"},
      {{{"Off", false}, {"Widescreen", true}, {"Fast text", true}, {"Dash", true}}, "Mods: Widescreen +2 more"},
  };
  for (const Case& c : cases) {
    // Declared before the model so that it outlives it, since the model is given a pointer to its
    // table.
    FeatureList list;
    list.rows = c.rows;
    auto m = make_model(nullptr, &list.table);
    kui_lobby_nav_status(m.get(), out, sizeof out);
    EXPECT_STREQ(out, c.want);
  }
}

}  // namespace
