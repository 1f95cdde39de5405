// The game view's pages through the registry: the snes row's lists, the
// narrow and the wide layout at their boundary, and the optional pages' rules.
#include "kestrel-ui/model/page_registry.h"
#include "kestrel-ui/model/platform_catalogue.h"
#include "kestrel-ui/screens/controller_paks.h"
#include "kestrel-ui/screens/host_system.h"
#include "kestrel-ui/screens/page_draw_hooks.h"
#include "kestrel-ui/screens/pages.h"
#include "kestrel-ui/screens/system_page.h"
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/model_init.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <cstring>

using screens_test::Harness;
using screens_test::make_model;

namespace {

struct Drawn {
  std::string page, window;
  float width;
};
std::vector<Drawn> g_drawn;

template <int N>
void record(void*, LauncherModel*, const LauncherTheme&) {
  static const char* const kNames[] = {"game", "controller"};
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  g_drawn.push_back({kNames[N], w->Name, w->Size.x});
  ImGui::Dummy(ImVec2(100, 50));
}

class PagesTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    KuiLauncherPageHooks hooks{};
    kui_screens_page_hooks(&hooks);
    hooks.game.draw = record<0>;
    hooks.controller.draw = record<1>;
    kui_set_launcher_page_hooks(&hooks);
  }
  void TearDown() override {
    kui_set_launcher_page_hooks(nullptr);
    Harness::TearDown();
  }
};

TEST_F(PagesTest, SnesListsAndTheTwoViews) {
  auto m = make_model(nullptr, nullptr);
  ASSERT_NE(m->row, nullptr);
  ASSERT_STREQ(m->row->platform_id, "snes");
  std::vector<std::string> game, settings, controller;
  for (const char* const* p = m->row->game_pages; *p; ++p) game.push_back(*p);
  for (const char* const* p = m->row->settings_pages; *p; ++p) settings.push_back(*p);
  for (const char* const* p = m->row->controller_pages; *p; ++p) controller.push_back(*p);
  EXPECT_EQ(game, (std::vector<std::string>{"game", "controller"}));
  EXPECT_EQ(settings, (std::vector<std::string>{"video", "audio", "hotkeys"}));
  EXPECT_EQ(controller, (std::vector<std::string>{"controller_config"}));
  // A page the list does not name is never found, even when the registry has it.
  EXPECT_EQ(kui_launcher_page_find(m->row->game_pages, "save", m.get()), nullptr);
  EXPECT_NE(kui_launcher_page_find(m->row->settings_pages, "hotkeys", m.get()), nullptr);
  struct Case {
    int width;
    bool wide;
  } cases[] = {{819, false}, {820, true}};
  for (const Case& c : cases) {
    g_drawn.clear();
    frame([&] { draw_game_view_pages(m.get(), theme_, c.width); });
    ASSERT_EQ(g_drawn.size(), 2u) << c.width;
    EXPECT_EQ(g_drawn[0].page, "game");
    EXPECT_EQ(g_drawn[1].page, "controller");
    if (c.wide) {
      EXPECT_NE(g_drawn[0].window.find("dash_l"), std::string::npos);
      EXPECT_FLOAT_EQ(g_drawn[0].width, 400);
      EXPECT_NE(g_drawn[1].window.find("dash_r"), std::string::npos);
      EXPECT_TRUE(kui_game_panel_fill);
    } else {
      EXPECT_EQ(g_drawn[0].window, "harness");
      EXPECT_EQ(g_drawn[1].window, "harness");
      EXPECT_FALSE(kui_game_panel_fill);
    }
  }
}

TEST_F(PagesTest, OptionalPageRules) {
  auto m = make_model(nullptr, nullptr);
  EXPECT_FALSE(solar_page_visible(m.get()));
  m->host.host_feature_flag = 1;
  EXPECT_TRUE(solar_page_visible(m.get()));
  EXPECT_FALSE(identity_page_visible(m.get()));
  EXPECT_FALSE(tpak_page_visible(m.get()));
  EXPECT_FALSE(kui_launcher_page_visible(nullptr, m.get()));
  EXPECT_TRUE(kui_launcher_page_visible(kui_launcher_page_lookup("video"), m.get()));
  KuiPlatformRow row = *m->row;
  m->row = &row;
  struct Case {
    uint32_t kind;
    bool host_save;
    bool visible;
  } cases[] = {{0, true, false}, {1, false, false}, {1, true, true}, {2, false, true}, {4, true, false}};
  for (const Case& c : cases) {
    row.card_kind = c.kind;
    m->ui.host_save = c.host_save;
    EXPECT_EQ(save_page_visible(m.get()), c.visible) << c.kind;
  }
}

// The system page: a system-file provider (even one listing nothing), the
// host's flag, or an installed host-system interface with entries shows it.
TEST_F(PagesTest, SystemPageRule) {
  auto m = make_model(nullptr, nullptr);
  EXPECT_FALSE(system_page_visible(m.get()));
  KestrelLauncherCSystemFileProvider files{};
  m->host.system_file_provider = &files;
  EXPECT_TRUE(system_page_visible(m.get()));
  m->host.system_file_provider = nullptr;
  KuiHostSystem host{};
  kui_set_host_system(&host);
  EXPECT_FALSE(system_page_visible(m.get()));
  host.entry_count = 2;
  EXPECT_TRUE(system_page_visible(m.get()));
  kui_set_host_system(nullptr);
  EXPECT_FALSE(system_page_visible(m.get()));
}

// The flags the page rules read come from the host record at start, and the
// registry's "system" row draws the system page.
TEST_F(PagesTest, HostRecordFlagsAndTheSystemRow) {
  LauncherHostConfig h{};
  h.native_save_path = "/saves/game.srm";
  h.console_key_required = 1;
  h.pak_count = 2;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &h, nullptr);
  char key[256] = "";
  m->console_key_buffer = key;
  m->console_key_buffer_size = sizeof key;
  KuiPlatformRow row = *m->row;
  m->row = &row;
  row.card_kind = 1;
  EXPECT_TRUE(save_page_visible(m.get()));
  EXPECT_TRUE(system_page_visible(m.get()));
  EXPECT_FALSE(tpak_page_visible(m.get()));  // no port holds a pak with a body yet
  kui_set_pak_kind(m.get(), 1, 1);
  EXPECT_TRUE(tpak_page_visible(m.get()));
  const LauncherPageEntry* system = kui_launcher_page_lookup("system");
  ASSERT_NE(system, nullptr);
  frame([&] { system->draw(m.get(), theme_); });
  EXPECT_TRUE(logged("Select key file...")) << log_;
  EXPECT_TRUE(logged("Required")) << log_;

  // A psx host that can train its build on the intro movie offers it beside the
  // BIOS, whether or not the build carries a BIOS of its own.
  for (bool builtin : {true, false}) {
    LauncherHostConfig p{};
    p.bios_required = 1;
    p.fmv_optimize_fn = [](const char*, char*, size_t, char*, size_t, KuiJobProgressFn, void*) { return 0; };
    auto pm = std::make_unique<LauncherModel>();
    kui_model_init(pm.get(), nullptr, &p, nullptr);
    KuiPlatformRow psx = *pm->row;
    psx.platform_id = "psx";
    pm->row = &psx;
    pm->bios_builtin_available = builtin;
    strcpy(pm->settings.f.BiosPath, "/bios/scph.bin");
    frame([&] { draw_system_controls(pm.get(), theme_); });
    EXPECT_TRUE(logged("Optimize FMV Playback")) << builtin << log_;
    EXPECT_TRUE(logged("Train this PC on the intro FMV")) << builtin << log_;
    EXPECT_EQ(logged("Use OpenBIOS"), builtin) << log_;
    EXPECT_FALSE(logged("Clear")) << "a psx BIOS goes back to OpenBIOS, not Clear\n" << log_;
  }
}

// More than two players on a row without memory cards: the controller page
// gets its own region and the save page sits under it; its card cells fill the
// height they are given once that is more than 180, and keep to their content
// below that.
TEST_F(PagesTest, CrowdedSavePageCellsFollowTheHeightLeft) {
  KuiLauncherPageHooks hooks{};
  kui_screens_page_hooks(&hooks);
  kui_page_draw_hooks(&hooks);
  hooks.game.draw = record<0>;
  hooks.controller.draw = record<1>;
  kui_set_launcher_page_hooks(&hooks);
  auto m = make_model(nullptr, nullptr);
  static const char* const kPages[] = {"game", "controller", "save", nullptr};
  KuiPlatformRow row = *m->row;
  row.game_pages = kPages;
  row.card_kind = 2;
  row.has_cards = false;
  m->row = &row;
  // The child flags of the first card cell, and whether the controller page had a region of its own.
  auto layout = [&](int players, float height, bool* own_region) {
    m->player_count = players;
    for (int i = 0; i < 2; ++i) frame([&] { draw_game_view_pages(m.get(), theme_, 1200); }, ImVec2(1200, height));
    int flags = -1;
    *own_region = false;
    for (ImGuiWindow* w : GImGui->Windows) {
      if (!w->Active) continue;
      if (strstr(w->Name, "/mcc0_")) flags = static_cast<int>(w->ChildFlags);
      if (strstr(w->Name, "/dash_ctrl_")) *own_region = true;
    }
    return flags;
  };
  bool own = false;
  int tall = layout(4, 900, &own);
  ASSERT_GE(tall, 0);
  EXPECT_TRUE(own);
  EXPECT_FALSE(tall & ImGuiChildFlags_AutoResizeY);
  int short_cells = layout(4, 260, &own);
  ASSERT_GE(short_cells, 0);
  EXPECT_TRUE(short_cells & ImGuiChildFlags_AutoResizeY);
  // Players are counted as the controller page counts them: a controller the host limits to two players leaves
  // the page uncrowded whatever the raw player count.
  const KuiGameControllerRow limit{m->settings.f.ControllerTypeP[0], 1u, 2, 0, "Pad", nullptr, nullptr};
  m->host.game_controller_rows = &limit;
  m->host.game_controller_row_count = 1;
  ASSERT_GE(layout(4, 900, &own), 0);
  EXPECT_FALSE(own);
  m->host.game_controller_rows = nullptr;
  m->host.game_controller_row_count = 0;
  kui_set_launcher_page_hooks(nullptr);
}

// The psx row's lists name the save, input and system pages.
TEST(PageListsTest, PsxRow) {
  const KuiPlatformRow* psx = nullptr;
  for (int i = 0; i < KUI_PLATFORM_ROW_COUNT; ++i)
    if (kui_platform_row_at(i)->platform_id && std::string(kui_platform_row_at(i)->platform_id) == "psx")
      psx = kui_platform_row_at(i);
  ASSERT_NE(psx, nullptr);
  std::vector<std::string> game, settings, controller;
  for (const char* const* p = psx->game_pages; *p; ++p) game.push_back(*p);
  for (const char* const* p = psx->settings_pages; *p; ++p) settings.push_back(*p);
  for (const char* const* p = psx->controller_pages; *p; ++p) controller.push_back(*p);
  EXPECT_EQ(game, (std::vector<std::string>{"game", "controller", "save"}));
  EXPECT_EQ(settings, (std::vector<std::string>{"video", "audio", "input", "system", "hotkeys"}));
  EXPECT_EQ(controller, (std::vector<std::string>{"controller_config"}));
}

}  // namespace

namespace {

TEST(TpakLayoutTest, ColumnsFromTheWidth) {
  struct Case {
    float available;
    int blocks, columns;
    float width;
  } cases[] = {{600, 3, 1, 600}, {620, 3, 2, 302}, {2000, 2, 2, 992}, {100, 1, 1, 100}};
  for (const Case& c : cases) {
    int columns;
    float width;
    kui_tpak_layout(c.available, 16, c.blocks, &columns, &width);
    EXPECT_EQ(columns, c.columns) << c.available;
    EXPECT_FLOAT_EQ(width, c.width) << c.available;
  }
  EXPECT_STREQ(kui_pak_kind_info(1)->label, "Transfer Pak");
  EXPECT_STREQ(kui_pak_kind_info(7)->label, "None");
}

}  // namespace

namespace {

class FixedControllerTest : public screens_test::Harness {};

TEST_F(FixedControllerTest, DeviceIndexIsClampedAndTheTestShown) {
  static const char* const kDevices[] = {"Built-in mic", "USB mic", "Headset"};
  int32_t index = 7, gain = 40;
  KuiFixedController f{};
  f.title = "CONSOLE MIC";
  f.device_names = kDevices;
  f.device_count = 3;
  f.device_index = &index;
  f.mic_gain_db = &gain;
  f.mic_test = [](void*, int32_t, int32_t, KuiMicTestStatus* s) {
    s->active = 1;
    s->level = 0.5f;
  };
  frame([&] { draw_fixed_controller(f, theme_, 400); });
  EXPECT_EQ(index, 2);
  EXPECT_EQ(gain, 30);
  EXPECT_TRUE(logged("Headset")) << log_;
  EXPECT_TRUE(logged("Stop microphone test"));
}

TEST_F(FixedControllerTest, MicrophoneTestAsksForTheChosenDeviceWithoutAList) {
  static int32_t asked = -1;
  int32_t index = 1;
  KuiFixedController f{};
  f.title = "CONSOLE MIC";
  f.device_index = &index;  // no device names: no combo, the index still chooses the device
  f.mic_test = [](void*, int32_t, int32_t device, KuiMicTestStatus*) { asked = device; };
  frame([&] { draw_fixed_controller(f, theme_, 400); });
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(logged("Test microphone"));
}

}  // namespace
