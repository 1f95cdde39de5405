// The in-game settings overlay: its ImGui frame over the settings-menu model,
// driven with injected mouse input (hover selects, click changes, Resume
// closes), and the model's value steps and texts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/settings_menu_model.h"
#include "lumenforge/desktop/menus/runtime_menu.h"

namespace {
// A small host configuration.
struct Config {
  int vsync = 1, volume = 50, scale = 2, resets = 0, changed = 0;
  std::string name;
};
Config g_cfg;
const char* const kScaleLabels[] = {"1x", "2x", "3x"};
const int32_t kScaleValues[] = {1, 2, 3};
const SettingsRow kRows[] = {
    {"video.vsync", "Video", "VSync", "Wait for the display", SETTINGS_ROW_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"audio.volume", "Video", "Volume", nullptr, SETTINGS_ROW_NUMBER, 0, 100, 10, nullptr, 0, nullptr},
    {"video.scale", "Video", "Window scale", nullptr, SETTINGS_ROW_CHOICE, 0, 0, 0, kScaleLabels, 3, kScaleValues},
    {"game.reset", "Video", "Reset", nullptr, SETTINGS_ROW_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"player.name", "Video", "Name", nullptr, SETTINGS_ROW_TEXT, 0, 0, 0, nullptr, 0, nullptr},
    {"input.gyro_sensitivity", "Video", "Gyro", nullptr, SETTINGS_ROW_NUMBER, 0, 400, 5, nullptr, 0, nullptr},
    {"other.row", "Other", "Other", nullptr, SETTINGS_ROW_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
};
int* field(const SettingsRow* r) {
  if (!strcmp(r->id, "video.vsync")) return &g_cfg.vsync;
  if (!strcmp(r->id, "audio.volume")) return &g_cfg.volume;
  if (!strcmp(r->id, "video.scale")) return &g_cfg.scale;
  if (!strcmp(r->id, "input.gyro_sensitivity")) return &g_cfg.volume;
  return nullptr;
}
bool get_int(void*, const SettingsRow* r, int32_t* v) {
  int* f = field(r);
  if (f) *v = *f;
  return f != nullptr;
}
bool set_int(void*, const SettingsRow* r, int32_t v) {
  int* f = field(r);
  if (f) *f = v;
  return f != nullptr;
}
bool get_text(void*, const SettingsRow*, char* t, size_t cap) {
  snprintf(t, cap, "%s", g_cfg.name.c_str());
  return true;
}
bool set_text(void*, const SettingsRow*, const char* t, int) {
  g_cfg.name = t;
  return true;
}
bool run(void*, const SettingsRow*) {
  g_cfg.resets++;
  return true;
}
void changed(void*) { g_cfg.changed++; }
RuntimeSettingsMenu* make_menu() {
  RuntimeSettingsMenuConfig c = {};
  c.rows = kRows;
  c.row_count = sizeof kRows / sizeof kRows[0];
  c.value_get = get_int;
  c.value_set = set_int;
  c.value_text = get_text;
  c.text_commit = set_text;
  c.action = run;
  c.saved = changed;
  return settings_menu_create(&c);
}

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cfg = Config();
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // no GPU: textures stay on the CPU side
    io.Fonts->AddFontDefault();
    menu_ = make_menu();
    settings_menu_open(menu_);
  }
  void TearDown() override {
    settings_menu_destroy(menu_);
    ImGui::DestroyContext(ctx_);
  }
  void frame() {
    ImGui::NewFrame();
    runtime_menu_overlay_draw(menu_);
    ImGui::Render();
  }
  void move(float x, float y) {
    ImGui::GetIO().AddMousePosEvent(x, y);
    frame();
  }
  void click(float x, float y) {
    move(x, y);
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    frame();
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    frame();
  }
  // Sweeps the mouse down the rows' column until hovering selects row `index`.
  bool hover_row(int index, float* y_out) {
    menu_->row_selected = false;
    for (float y = 40; y < 700; y += 4) {
      move(760, y);
      if (menu_->row_selected && menu_->selected_row == index) {
        move(760, y + 6);  // into the row, off its edge
        *y_out = y + 6;
        return menu_->selected_row == index;
      }
    }
    return false;
  }
  ImGuiContext* ctx_ = nullptr;
  RuntimeSettingsMenu* menu_ = nullptr;
};

TEST_F(Overlay, ClickingARowChangesTheConfigurationAndResumeCloses) {
  frame();
  frame();
  ASSERT_TRUE(menu_->open);
  EXPECT_EQ(menu_->current_page, 0);
  float y = 0;
  ASSERT_TRUE(hover_row(0, &y)) << "hovering never selected the VSync row";
  click(760, y);
  EXPECT_EQ(g_cfg.vsync, 0);
  EXPECT_EQ(g_cfg.changed, 1);
  EXPECT_STREQ(menu_->notice, "Saved");
  // The choice row steps to its next option on a click.
  ASSERT_TRUE(hover_row(2, &y));
  click(760, y);
  EXPECT_EQ(g_cfg.scale, 3);
  // A number row does not step on a click on its label.
  ASSERT_TRUE(hover_row(1, &y));
  click(760, y);
  EXPECT_EQ(g_cfg.volume, 50);
  // Resume sits at the bottom right of the window.
  for (float ry = 700; ry > 560 && menu_->open; ry -= 4) click(990, ry);
  EXPECT_FALSE(menu_->open) << "Resume was not found";
  EXPECT_STREQ(menu_->notice, "Saved");  // closing ends only a pending confirmation's notice
  EXPECT_EQ(g_cfg.vsync, 0);
}

// A display too narrow for two columns shows the page list alone: hovering a
// page moves the highlight to it, a click enters it.
TEST_F(Overlay, OneColumnPageListHighlightsOnHoverAndEntersOnClick) {
  ImGui::GetIO().DisplaySize = ImVec2(600, 600);
  frame();
  frame();
  ASSERT_FALSE(menu_->in_page);
  float y = 40;
  for (; y < 560 && menu_->current_page != 1; y += 4) move(300, y);
  ASSERT_EQ(menu_->current_page, 1) << "hovering the second page never highlighted it";
  EXPECT_FALSE(menu_->in_page) << "hovering does not enter the page";
  click(300, y + 6);
  EXPECT_TRUE(menu_->in_page);
  EXPECT_EQ(menu_->current_page, 1);
}

// The touch layout's font scale is the font's size for the display over the
// font's own pixel size, the same in every frame.
TEST_F(Overlay, TouchLayoutKeepsOneFontScale) {
  menu_->layout_flags = 1;
  std::vector<float> scales;
  for (int i = 0; i < 4; i++) {
    frame();
    ImGuiWindow* w = ImGui::FindWindowByName("##recomp-runtime-ui");
    ASSERT_NE(w, nullptr);
    scales.push_back(w->FontWindowScale);
  }
  const float want = 34.0f / ImGui::GetFont()->LegacySize;  // 720 x 0.036 is below 34
  for (float s : scales) EXPECT_FLOAT_EQ(s, want);
}

// Moving the mouse over other rows while a text row is being edited leaves
// the selection and the edit alone: Enter stores the typed text in that row.
TEST_F(Overlay, HoveringWhileEditingKeepsTheEdit) {
  frame();
  frame();
  float y = 0, other = 0;
  ASSERT_TRUE(hover_row(0, &other));
  ASSERT_TRUE(hover_row(4, &y));
  click(760, y);
  ASSERT_TRUE(menu_->editing);
  frame();
  ImGuiIO& io = ImGui::GetIO();
  for (char ch : std::string("Kira")) io.AddInputCharacter(ch);
  frame();
  move(760, other);
  move(760, other + 4);
  EXPECT_EQ(menu_->selected_row, 4) << "hovering moved the selection off the edited row";
  EXPECT_TRUE(menu_->editing);
  // Nor does hovering the page column open another page.
  for (float py = 40; py < 700; py += 8) move(340, py);
  EXPECT_EQ(menu_->current_page, 0) << "hovering opened another page while editing";
  EXPECT_TRUE(menu_->editing);
  move(760, other + 4);
  io.AddKeyEvent(ImGuiKey_Enter, true);
  frame();
  io.AddKeyEvent(ImGuiKey_Enter, false);
  frame();
  EXPECT_FALSE(menu_->editing);
  EXPECT_EQ(g_cfg.name, "Kira");
  // One click on Resume while a text row is edited closes the menu: the
  // field loses its focus, and the edit ends unstored.
  ASSERT_TRUE(hover_row(4, &y));
  click(760, y);
  ASSERT_TRUE(menu_->editing);
  frame();
  for (char ch : std::string("Zed")) io.AddInputCharacter(ch);
  frame();
  const ImGuiID resume = ImHashStr("Resume", 0, ImGui::FindWindowByName("##recomp-runtime-ui")->ID);
  float resume_y = 700;
  for (; resume_y > 560 && ImGui::GetHoveredID() != resume; resume_y -= 2) move(990, resume_y);
  ASSERT_EQ(ImGui::GetHoveredID(), resume) << "Resume was not found";
  ASSERT_TRUE(menu_->editing);
  io.AddMouseButtonEvent(0, true);
  frame();
  io.AddMouseButtonEvent(0, false);
  frame();
  EXPECT_FALSE(menu_->open) << "Resume did not take the click";
  EXPECT_FALSE(menu_->editing);
  EXPECT_EQ(g_cfg.name, "Kira");
}

// The footer region is as high as its text, wrapped in the width left of
// Resume, plus the notice line while one shows: nothing of either is cut off,
// and no more is taken from the rows.
TEST_F(Overlay, TheFooterIsAsHighAsItsTextAndNotice) {
  struct Case {
    int layout;
    float w, h;
    const char* text;
  } const cases[] = {{0, 1280, 720, "Select  Select    Back  Back    D-pad / Arrows  Navigate"},
                     {1, 1280, 720, "Tap a section or setting"},
                     {1, 600, 600, "Tap a section or setting"}};  // wraps beside the wide Resume
  for (const Case& c : cases) {
    menu_->layout_flags = c.layout;
    ImGui::GetIO().DisplaySize = ImVec2(c.w, c.h);
    for (bool notice : {false, true}) {
      if (notice) settings_menu_set_notice(menu_, "Saved", 600);
      for (int i = 0; i < 3; i++) frame();
      ImGuiWindow* window = ImGui::FindWindowByName("##recomp-runtime-ui");
      ImGuiWindow* footer = nullptr;
      for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (strstr(w->Name, "##footer")) footer = w;
      ASSERT_NE(window, nullptr);
      ASSERT_NE(footer, nullptr);
      const std::string what = std::to_string(c.layout) + " at " + std::to_string(int(c.w)) + (notice ? " with notice" : "");
      const float size = window->FontWindowScale * ImGui::GetFont()->LegacySize;
      const float spacing = window->WindowPadding.y / 3;  // the theme's 8 beside its 24
      float want = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, footer->Size.x, c.text).y;
      if (notice) want += size + spacing;
      EXPECT_NEAR(footer->Size.y, want, 1.5f) << what;
      EXPECT_GE(footer->Size.y + 0.5f, footer->ContentSize.y) << what;
    }
    settings_menu_set_notice(menu_, "", 0);
  }
}

TEST_F(Overlay, TheNoticeCountsDownBySixtyHertzFramesAtAnyRate) {
  settings_menu_set_notice(menu_, "Saved", 90);
  ImGui::GetIO().DeltaTime = 1.0f / 120;  // two display frames per 60 Hz frame
  for (int i = 0; i < 90; i++) frame();
  EXPECT_NEAR(menu_->notice_frames, 45, 1);
}

// The steps take their sizes from the theme and scale they are given, also
// for a caller that draws them before any overlay frame: twice the scale makes
// each of the page's rows one scaled row height taller.
TEST_F(Overlay, StepsSizeTheirRowsByTheGivenThemeAndScale) {
  LauncherTheme theme;
  kui_theme_for_system(&theme, nullptr);
  theme.row_height = 30;
  settings_menu_open_page(menu_, 0);
  const int rows = settings_menu_row_count(menu_);
  ASSERT_GT(rows, 1);
  float height[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 700));
    ImGui::Begin("steps");
    const float top = ImGui::GetCursorPosY();
    runtime_menu_draw_rows(menu_, &theme, false, float(k + 1));
    height[k] = ImGui::GetCursorPosY() - top;
    ImGui::End();
    ImGui::Render();
  }
  EXPECT_GE(height[1] - height[0], rows * 30.0f) << height[0] << " then " << height[1];
}

TEST_F(Overlay, NothingIsDrawnWithoutADisplayOrWhenClosed) {
  settings_menu_close(menu_);
  frame();
  EXPECT_EQ(ImGui::GetDrawData()->CmdListsCount, 0);
  snprintf(menu_->toast_title, sizeof menu_->toast_title, "Controller connected");
  frame();
  frame();  // a window that sizes itself shows from its second frame
  EXPECT_GT(ImGui::GetDrawData()->CmdListsCount, 0) << "the toast shows while the menu is closed";
}

TEST(SettingsModel, StepsValuesAndTexts) {
  g_cfg = Config();
  RuntimeSettingsMenu& m = *make_menu();
  settings_menu_open(&m);
  char text[64];
  const struct {
    int row;
    const char* want;
  } shown[] = {{0, "On"}, {1, "50"}, {2, "2x"}, {3, "OPEN"}, {4, "(not set)"}, {5, "0.50x"}};
  for (const auto& c : shown) {
    runtime_menu_value_text(&m, c.row, text, sizeof text);
    EXPECT_STREQ(text, c.want) << "row " << c.row;
  }
  g_cfg.scale = 7;  // no such option
  runtime_menu_value_text(&m, 2, text, sizeof text);
  EXPECT_STREQ(text, "Unavailable");
  g_cfg.scale = 3;
  settings_menu_open_page(&m, 0);
  // Numbers move by their step within their bounds; choices wrap around.
  m.selected_row = 1;
  for (int i = 0; i < 8; i++) settings_menu_change(&m, 1, 0, 0);
  EXPECT_EQ(g_cfg.volume, 100);
  m.selected_row = 2;
  settings_menu_change(&m, 1, 1, 0);
  EXPECT_EQ(g_cfg.scale, 1);
  settings_menu_change(&m, -1, 1, 0);
  EXPECT_EQ(g_cfg.scale, 3);
  // A toggle does not flip on a key repeat.
  m.selected_row = 0;
  settings_menu_change(&m, 1, 1, 1);
  EXPECT_EQ(g_cfg.vsync, 1);
  // A host's action row runs at the first press.
  m.selected_row = 3;
  settings_menu_change(&m, 1, 1, 0);
  EXPECT_EQ(g_cfg.resets, 1);
  EXPECT_STREQ(m.notice, "Done");
  // A text row starts editing with its current text; activation stores it.
  g_cfg.name = "Ayla";
  m.selected_row = 4;
  settings_menu_change(&m, 1, 1, 0);
  EXPECT_TRUE(m.editing);
  EXPECT_STREQ(m.edit_buffer, "Ayla");
  EXPECT_TRUE(settings_menu_row_activate(&m, &kRows[4], "Kira"));
  EXPECT_EQ(g_cfg.name, "Kira");
  // Breadcrumbs; on the page list, the highlighted page.
  settings_menu_title(&m, text, sizeof text);
  EXPECT_STREQ(text, "Video");
  settings_menu_reset(&m);
  m.current_page = 1;
  settings_menu_title(&m, text, sizeof text);
  EXPECT_STREQ(text, "Other");
  settings_menu_open_page(&m, 1);
  EXPECT_TRUE(m.row_selected);
  settings_menu_open_page(&m, 5);
  EXPECT_EQ(m.current_page, 1) << "a page that does not exist is ignored";
  settings_menu_destroy(&m);
}
}  // namespace
