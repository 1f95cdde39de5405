// The saves page's card grid with its Quick Mods cell, the memory-card picture
// at its own aspect, a card's Enabled setting, a host slot's wrapped message,
// and the features page's "Show in Quick Mods" switch.
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/launcher_pictures.h"
#include "kestrel-ui/screens/mod_features_page.h"
#include "kestrel-ui/screens/save_page.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using screens_test::child_window;
using screens_test::make_model;

namespace {

struct QuickFeatures {
  static KestrelLauncherCModFeature feature;
  static int set_calls, last_shown;
  static int count(void*) { return 1; }
  static int get(void*, int i, KestrelLauncherCModFeature* out) {
    if (i != 0) return 0;
    *out = feature;
    return 1;
  }
  static int enable(void*, const char*, const char*, int) { return 1; }
  static int set_quick(void*, const char*, const char*, int shown) {
    ++set_calls;
    last_shown = shown;
    return 1;
  }
};
KestrelLauncherCModFeature QuickFeatures::feature{};
int QuickFeatures::set_calls = 0;
int QuickFeatures::last_shown = -1;

class SavesQuickModsTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    QuickFeatures::feature = KestrelLauncherCModFeature{};
    strcpy(QuickFeatures::feature.package_id, "sws.widescreen");
    strcpy(QuickFeatures::feature.id, "wide");
    strcpy(QuickFeatures::feature.name, "Widescreen");
    QuickFeatures::feature.quick_toggle = 1;
    QuickFeatures::set_calls = 0;
    QuickFeatures::last_shown = -1;
    provider_.feature_count = QuickFeatures::count;
    provider_.feature_get = QuickFeatures::get;
    provider_.feature_enable = QuickFeatures::enable;
    provider_.set_quick = QuickFeatures::set_quick;
  }
  // A launcher-managed memory-card model (the PlayStation row), with the mods
  // provider above.
  std::unique_ptr<LauncherModel> card_model() {
    LauncherHostConfig host{};
    host.system_display_name = "PLAYSTATION";
    host.mod_provider = &provider_;
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    m->image_selected = true;
    return m;
  }
  // A model whose platform keeps its cards with the host, over the host's
  // card table of `count` slots (apply always succeeds).
  std::unique_ptr<LauncherModel> host_card_model(const KuiMemcardSlotText* cards, int count) {
    auto m = make_model(nullptr, nullptr);
    host_row_ = *m->row;
    host_row_.card_kind = 3;  // slots the host manages
    host_row_.has_cards = true;
    m->row = &host_row_;
    card_host_ = KestrelLauncherCMemoryCardHost{};
    card_host_.cards = cards;
    card_host_.slot_count = count;
    card_host_.apply = [](void*, int, const char*, char*, size_t) { return 0; };
    m->host.memcard_host = &card_host_;
    return m;
  }
  ImGuiWindow* window(const char* parent, const char* id) {
    std::string name = child_window(parent, id);
    return name.empty() ? nullptr : ImGui::FindWindowByName(name.c_str());
  }
  KestrelLauncherCModProvider provider_{};
  KuiPlatformRow host_row_{};
  KestrelLauncherCMemoryCardHost card_host_{};
};

TEST_F(SavesQuickModsTest, CardGridOfARowWithoutACardCountHoldsTwoCardsAndTheList) {
  auto m = card_model();
  m->ui.quick_mods_offered = 1;
  // A card grid (no tabs) of a row that names no card count: two cards.
  KuiPlatformRow grid = *m->row;
  grid.has_cards = false;
  grid.card_count = 0;
  m->row = &grid;
  ASSERT_EQ(kui_memcard_count(m.get()), 0);
  // 1,000 pixels: three cells of 300 side by side (two cards and Quick Mods).
  frame([&] { draw_save_page(m.get(), theme_); }, ImVec2(1000, 880));
  frame([&] { draw_save_page(m.get(), theme_); }, ImVec2(1000, 880));
  ImGuiWindow* c0 = window("harness", "mcc0");
  ImGuiWindow* c1 = window("harness", "mcc1");
  ImGuiWindow* quick = window("harness", "mc_quick");
  ASSERT_NE(c0, nullptr);
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(quick, nullptr);
  EXPECT_FLOAT_EQ(quick->Size.x, 300);
  EXPECT_FLOAT_EQ(quick->Pos.y, c0->Pos.y);  // on the cards' row
  EXPECT_FLOAT_EQ(quick->Pos.x, c1->Pos.x + 300 + theme_.spacing_y);
  // 620 pixels: two columns, so Quick Mods starts the second row at the left.
  frame([&] { draw_save_page(m.get(), theme_); }, ImVec2(620, 880));
  frame([&] { draw_save_page(m.get(), theme_); }, ImVec2(620, 880));
  c0 = window("harness", "mcc0");
  quick = window("harness", "mc_quick");
  ASSERT_NE(quick, nullptr);
  EXPECT_FLOAT_EQ(quick->Pos.x, c0->Pos.x);
  EXPECT_GT(quick->Pos.y, c0->Pos.y);
}

TEST_F(SavesQuickModsTest, MemoryCardPictureKeepsItsOwnAspect) {
  auto m = card_model();  // tabbed cards, the wide row at this width
  auto enabled_x = [&] {
    frame([&] { draw_save_page(m.get(), theme_); });
    const ImRect* box = item_box("Enabled");
    return box ? box->Min.x : -1.0f;
  };
  float without = enabled_x();  // no picture: the space of a 97.46 x 108 card
  kui_pictures.memcard = LauncherTexture{1, 200, 100};
  float with = enabled_x();     // a 2:1 picture 108 high is 216 wide
  kui_pictures.memcard = LauncherTexture{};
  ASSERT_GT(without, 0);
  EXPECT_NEAR(with - without, 216 - 97.46341f, 0.01f);
}

// A card's "Enabled" box, its name colour, the dimming of its blocks and its
// tab's mark all show the enabled setting that the box flips, in each layout.
TEST_F(SavesQuickModsTest, EnabledShowsTheSettingItFlips) {
  auto m = card_model();
  KuiPlatformRow grid = *m->row;
  grid.has_cards = false;
  grid.card_count = 1;  // one cell
  struct Case {
    const char* what;
    const KuiPlatformRow* row;
    ImVec2 size;
  } cases[] = {{"wide row", m->row, ImVec2(1100, 880)},
               {"compact slot", m->row, ImVec2(420, 880)},
               {"grid cell", &grid, ImVec2(1100, 880)}};
  KuiRowColors row_colors;
  kui_row_colors_from_theme(row_colors, theme_);
  const ImU32 accent = ImGui::ColorConvertFloat4ToU32(kui_vec4(theme_.accent));
  const ImU32 muted = ImGui::ColorConvertFloat4ToU32(kui_vec4(theme_.text_muted));
  const ImU32 block = ImGui::ColorConvertFloat4ToU32(kui_vec4(theme_.control));
  for (const Case& c : cases) {
    m->row = c.row;
    m->settings.f.MemcardSlot[0] = 1;
    m->settings.f.MemcardSlot[1] = 0;  // the other tab's mark stays off
    auto draw = [&] { frame([&] { draw_save_page(m.get(), theme_); }, c.size); };
    auto shows = [&](bool on) {
      for (int i = 0; i < 3; ++i) draw();
      EXPECT_TRUE(logged(on ? "[x] Enabled" : "[ ] Enabled")) << c.what << "\n" << log_;
      const ImRect* enabled = item_box("Enabled");
      ASSERT_NE(enabled, nullptr) << c.what;
      ImRect name, found;
      ImU32 colour = 0;
      ASSERT_TRUE(text_box("Memory Card 1", &name, &colour)) << c.what;
      EXPECT_EQ(colour, on ? accent : muted) << c.what;
      // The block cells, drawn at 0.4 of the opacity while the card is off.
      ImRect below(0, enabled->Max.y + 1, c.size.x, c.size.y);
      EXPECT_EQ(shape_box(block, below, &found), on) << c.what;
      ImRect tabs(0, 0, c.size.x, enabled->Min.y);
      if (c.row != &grid) EXPECT_EQ(shape_box(row_colors.dot_on, tabs, &found), on) << c.what;
    };
    shows(true);
    const ImRect* enabled = item_box("Enabled");
    ASSERT_NE(enabled, nullptr) << c.what;
    click_at(enabled->GetCenter(), draw);
    EXPECT_EQ(m->settings.f.MemcardSlot[0], 0) << c.what;
    shows(false);
  }
}

TEST_F(SavesQuickModsTest, HostSlotMessageWrapsToTheSlot) {
  static const KuiMemcardSlotText cards[1] = {{"Slot A", "Empty"}};
  auto m = host_card_model(cards, 1);
  ASSERT_EQ(kui_memcard_slot_count(m.get()), 1);
  m->memcard_synced[0] = true;
  m->memcard_info[0].ok = 1;
  snprintf(m->memcard_info[0].text, sizeof m->memcard_info[0].text, "%s",
           "alpha beta gamma delta epsilon zeta theta iota kappa lambda omega");
  // The nested auto-sized children take their height over the first frames.
  for (int i = 0; i < 3; ++i) frame([&] { draw_save_page(m.get(), theme_); }, ImVec2(260, 600));
  ImRect first, last;
  ASSERT_TRUE(text_box("alpha", &first));
  ASSERT_TRUE(text_box("omega", &last));
  EXPECT_GT(last.Min.y, first.Min.y);  // the message goes on below, inside the slot
}

struct PickedCard {
  static std::vector<std::string> patterns;
  static std::string description;
};
std::vector<std::string> PickedCard::patterns;
std::string PickedCard::description;

// A host lays out its card table as one {label, empty text} pair of texts per
// slot; each slot takes its own pair, and its pickers offer every file.
TEST_F(SavesQuickModsTest, HostCardTableRowsAreTheSlotNameAndItsEmptyText) {
  // The host's own rows, laid out by the host (more rows than slots in use).
  static const char* const rows[4][2] = {
      {"Slot A", "Empty A"}, {"Slot B", "Empty B"}, {"Slot C", "Empty C"}, {"Slot D", "Empty D"}};
  auto m = host_card_model(reinterpret_cast<const KuiMemcardSlotText*>(rows), 2);
  card_host_.create = [](void*, int, const char*, char*, size_t) { return 0; };
  KuiNativePickers pickers{};
  pickers.available = [](void*) { return true; };
  pickers.open_file = [](void*, const char*, const char* const* p, int count, const char* description, char* out,
                         size_t size) {
    PickedCard::patterns.assign(p, p + count);
    PickedCard::description = description ? description : "";
    snprintf(out, size, "%s", "");
    return 0;
  };
  kui_set_native_pickers(&pickers);
  auto draw = [&] { frame([&] { draw_save_page(m.get(), theme_); }, ImVec2(260, 600)); };
  for (int slot : {1, 0}) {
    kui_select_memcard(m.get(), slot);
    for (int i = 0; i < 3; ++i) draw();
    EXPECT_TRUE(logged(rows[slot][0]) && logged(rows[slot][1])) << slot << log_;
    EXPECT_FALSE(logged("Slot C") || logged("Empty C")) << log_;
  }
  PickedCard::patterns = {"unchanged"};
  PickedCard::description = "unchanged";
  ImRect browse;
  ASSERT_TRUE(text_box("Browse", &browse)) << log_;
  click_at(browse.GetCenter(), draw);
  for (int i = 0; i < 3; ++i) draw();
  kui_set_native_pickers(nullptr);
  EXPECT_TRUE(PickedCard::patterns.empty()) << "every file";
  EXPECT_EQ(PickedCard::description, "");
}

// The host's name for a slot and a card's file name are shown whole, however
// long: the slot's tab, its line and its picker's title, and the wide card row.
TEST_F(SavesQuickModsTest, LongSlotAndCardNamesShowWhole) {
  std::string label = "The slot the host keeps";
  while (label.size() < 100) label += " and keeps";
  label += " [end]";
  const KuiMemcardSlotText cards[1] = {{label.c_str(), "Empty"}};
  auto m = host_card_model(cards, 1);
  m->memcard_synced[0] = true;
  m->memcard_info[0].ok = 1;
  m->memcard_info[0].used_blocks = 3;
  m->memcard_info[0].total_blocks = 15;
  static std::string title;
  title.clear();
  KuiNativePickers pickers{};
  pickers.available = [](void*) { return true; };
  pickers.open_file = [](void*, const char* t, const char* const*, int, const char*, char* out, size_t size) {
    title = t ? t : "";
    snprintf(out, size, "%s", "");
    return 0;
  };
  kui_set_native_pickers(&pickers);
  auto draw = [&] { frame([&] { draw_save_page(m.get(), theme_); }); };
  for (int i = 0; i < 3; ++i) draw();
  EXPECT_TRUE(logged(label)) << log_;  // the slot's line
  KuiRowColors row_colors;
  kui_row_colors_from_theme(row_colors, theme_);
  ImRect box;
  ImU32 colour = 0;
  EXPECT_TRUE(text_box("[end]", &box, &colour));
  EXPECT_EQ(colour, row_colors.label_selected);  // the tab's label, drawn first
  ASSERT_TRUE(text_box("Browse", &box));
  click_at(box.GetCenter(), draw);
  for (int i = 0; i < 3; ++i) draw();
  kui_set_native_pickers(nullptr);
  EXPECT_EQ(title, label);

  auto cards_model = card_model();  // tabbed cards, the wide row at this width
  const std::string file = "A card kept under a rather long file name [end].mcd";
  snprintf(cards_model->settings.f.MemcardPath[0], sizeof cards_model->settings.f.MemcardPath[0], "/cards/%s",
           file.c_str());
  for (int i = 0; i < 3; ++i) frame([&] { draw_save_page(cards_model.get(), theme_); }, ImVec2(1100, 880));
  EXPECT_TRUE(logged(file)) << log_;
}

// A disabled host slot dims everything under its heading, down to its last
// lines: the in-game note and the slot's last message.
TEST_F(SavesQuickModsTest, DisabledHostSlotDimsItsLastLines) {
  static const KuiMemcardSlotText cards[1] = {{"Slot A", "Empty"}};
  auto m = host_card_model(cards, 1);
  card_host_.paths_exposed = 1;
  m->ui.opened_in_game = 1;
  snprintf(m->memcard_message[0], sizeof m->memcard_message[0], "%s", "Lost");
  auto alpha = [&](const char* text) {
    for (int i = 0; i < 3; ++i) frame([&] { draw_host_card_slot(m.get(), theme_, 0); });
    ImRect box;
    ImU32 colour = 0;
    EXPECT_TRUE(text_box(text, &box, &colour)) << text << log_;
    return int(colour >> IM_COL32_A_SHIFT & 0xFF);
  };
  for (const char* text : {"Close", "Lost"}) {
    m->settings.f.MemcardSlot[0] = 1;
    ASSERT_TRUE(kui_memcard_slot_enabled(m.get(), 0));
    const int lit = alpha(text);
    m->settings.f.MemcardSlot[0] = 0;
    ASSERT_FALSE(kui_memcard_slot_enabled(m.get(), 0));
    EXPECT_NEAR(alpha(text), lit * 0.4, 2) << text;
  }
}

TEST_F(SavesQuickModsTest, PasswordRowTakesTheFirstLabelTheHostGives) {
  auto m = make_model(nullptr, nullptr);
  m->host.password_text_path = "/nonexistent/password.txt";
  m->host.password_note = "Continue code";
  frame([&] { draw_save_row(m.get(), theme_); });
  EXPECT_TRUE(logged("Continue code")) << log_;
  m->host.password_label = "Password of the run";
  frame([&] { draw_save_row(m.get(), theme_); });
  EXPECT_TRUE(logged("Password of the run")) << log_;
}

TEST_F(SavesQuickModsTest, FeaturesPageShowsTheQuickModsSwitchOnlyWhenOffered) {
  auto m = make_model(nullptr, &provider_);
  auto draw = [&] { frame([&] { draw_mod_features(m.get(), theme_); }); };
  draw();
  EXPECT_FALSE(logged("Show in Quick Mods"));
  m->ui.quick_mods_offered = 1;
  draw();
  EXPECT_TRUE(logged("Show in Quick Mods"));
  std::string detail = child_window("harness", "##mod_feature_detail");
  ASSERT_FALSE(detail.empty());
  ASSERT_TRUE(click_item(detail.c_str(), "Show in Quick Mods", draw));
  EXPECT_EQ(QuickFeatures::set_calls, 1);
  EXPECT_EQ(QuickFeatures::last_shown, 0);  // it was shown: the click hides it
}

TEST_F(SavesQuickModsTest, AWarningFeatureShowsItsMarkEvenWithoutANote) {
  auto m = make_model(nullptr, &provider_);
  auto draw = [&] { frame([&] { draw_mod_features(m.get(), theme_); }); };
  draw();
  EXPECT_TRUE(logged("[ ] Widescreen"));
  QuickFeatures::feature.needs_attention = 1;  // flagged, but the note is empty
  draw();
  EXPECT_TRUE(logged("[ ] ! Widescreen")) << log_;
}

}  // namespace
