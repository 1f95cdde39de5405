// The game panel in its cartridge form: the verdict line, the meta table, the
// browse buttons with the built-in fallback, the picture box budget and the
// save row at the end.
#include "kestrel-ui/screens/cover.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/screens/game_panel.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/screens/pages.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <cstring>

using screens_test::make_model;

namespace {

struct NoDesktopPicker {
  static bool available(void*) { return false; }
};

class GamePanelTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    m_ = make_model(nullptr, nullptr);
    m_->host.native_save_path = "/nonexistent/saves/save.srm";
    m_->ui.host_save = 1;  // what the model makes of a host with a battery save
    kui_game_view_height = 880;
  }
  void TearDown() override {
    kui_set_native_pickers(nullptr);
    kui_picker_native_failed = false;
    kui_builtin_picker = BuiltinPickerState();
    kui_game_view_height = 0;
    Harness::TearDown();
  }
  void draw() {
    frame([&] { draw_game_panel(m_.get(), theme_, true); });
  }
  std::unique_ptr<LauncherModel> m_;
};

}  // namespace

TEST_F(GamePanelTest, CartridgeFormShowsVerdictFileAndSaveRow) {
  strcpy(m_->subtitle, "(Europe)");
  strcpy(m_->display_name, "starward.sfc");
  m_->image_status = 3;
  strcpy(m_->image_note, "This is not the dump the build was made from.");
  draw();
  EXPECT_TRUE(logged("Wrong ROM"));
  EXPECT_TRUE(logged("This is not the dump the build was made from."));
  EXPECT_TRUE(logged("Copy details"));
  EXPECT_TRUE(logged("Region"));
  EXPECT_TRUE(logged("(Europe)"));
  EXPECT_TRUE(logged("starward.sfc"));
  EXPECT_TRUE(logged("Browse For ROM"));
  EXPECT_TRUE(logged("no save yet"));
  EXPECT_FALSE(logged("MSU-1 patch available"));
  m_->image_note[0] = 0;
  m_->image_status = 1;
  m_->subtitle[0] = 0;
  draw();
  EXPECT_TRUE(logged("ROM verified"));
  EXPECT_FALSE(logged("Copy details"));
  EXPECT_FALSE(logged("Region"));
  m_->host.native_save_path = nullptr;
  m_->ui.host_save = 0;
  draw();
  EXPECT_FALSE(logged("no save yet"));
  // A fixed save path that is empty is still a save-path hook: the row is drawn.
  m_->host.native_save_path = "";
  draw();
  EXPECT_TRUE(logged("no save yet"));
  m_->host.native_save_path = nullptr;
}

// A host that names the save per game image gets the save row before the
// image gives it a file: "no save yet" with Import disabled until the host's
// answer names one.
TEST_F(GamePanelTest, SaveRowShowsForAHostsSaveHookBeforeItNamesAFile) {
  static const char* answer = "";
  // With and without a password row above it.
  for (const char* password_file : {(const char*)nullptr, "/nonexistent/password.txt"}) {
    SCOPED_TRACE(password_file ? "password store" : "no password store");
    LauncherHostConfig host{};
    host.native_save_path_fn = [](void*, const char*) { return answer; };
    host.password_text_path = password_file;
    m_ = std::make_unique<LauncherModel>();
    kui_model_init(m_.get(), nullptr, &host, nullptr);
    auto d = [&] { draw(); };
    const std::string section = [&] {
      draw();
      return screens_test::child_window("harness", "game");
    }();
    EXPECT_TRUE(logged("no save yet"));
    EXPECT_EQ(item_state(section.c_str(), "Import", d), 1);
    answer = "/nonexistent/saves/0badcafe/save.srm";
    EXPECT_EQ(item_state(section.c_str(), "Import", d), 2);
    answer = "";
  }
}

// The verdict line is one line centred in the section: the icon, 6 pixels,
// the label; the full-width browse button gives the section's width.
TEST_F(GamePanelTest, VerdictLineIsIconAndLabelCentredOnOneLine) {
  plain_geometry();
  strcpy(m_->display_name, "starward.sfc");
  m_->image_status = 3;
  draw();
  draw();
  const ImRect* browse = item_box("Browse For ROM");
  ASSERT_NE(browse, nullptr);
  EXPECT_FLOAT_EQ(browse->GetHeight(), 34);
  ImRect label, icon;
  ASSERT_TRUE(text_box("Wrong ROM", &label));
  ASSERT_TRUE(shape_box(kui_color_u32(theme_.warn), ImRect(browse->Min.x, 0, browse->Max.x, browse->Min.y), &icon));
  const float f = font_size_;
  // The icon's cross fills 0.22..0.78 of its square, centred half a line down.
  const float square_left = icon.Min.x - 0.22f * f;
  EXPECT_NEAR(icon.GetCenter().y, label.GetCenter().y, 2.0f);
  EXPECT_NEAR(label.Min.x - (square_left + f), 6, 1.5f);
  EXPECT_NEAR(square_left - browse->Min.x, browse->Max.x - label.Max.x, 2.0f);
}

TEST_F(GamePanelTest, LockedDiscHidesEveryBrowseButton) {
  m_->image_locked = true;
  draw();
  EXPECT_TRUE(logged("This disc was chosen before the game started. To change it, quit and start again."));
  EXPECT_FALSE(logged("Browse For"));
}

TEST_F(GamePanelTest, BuiltInBrowserServesWhenNoDesktopPickerRuns) {
  KuiNativePickers none{nullptr, NoDesktopPicker::available, nullptr, nullptr, nullptr};
  kui_set_native_pickers(&none);
  draw();
  EXPECT_TRUE(logged("No desktop file picker (zenity/kdialog) found."));
  std::string section = screens_test::child_window("harness", "game");
  ASSERT_FALSE(section.empty());
  ASSERT_TRUE(click_item(section.c_str(), "Browse For ROM (built-in)", [&] { draw(); }));
  ASSERT_TRUE(kui_builtin_picker.open);
  EXPECT_STREQ(kui_builtin_picker.title, "Select ROM");
  EXPECT_EQ(kui_builtin_picker.patterns.size(), 4u);
  kui_picker_native_failed = true;
  draw();
  EXPECT_TRUE(logged("The desktop file picker could not run."));
}

TEST_F(GamePanelTest, PictureBoxBudget) {
  frame([&] {
    float pad = ImGui::GetStyle().WindowPadding.y;
    // cartridge 198, battery save 96 + save hook 96
    EXPECT_FLOAT_EQ(kui_game_picture_box(m_.get(), 880, 400), std::min(368.0f, 880 - 2 * pad - 390));
    EXPECT_LT(kui_game_picture_box(m_.get(), 480, 400), 96);  // too small: no picture
    m_->msu1_patch_offered = true;
    EXPECT_FLOAT_EQ(kui_game_picture_box(m_.get(), 2000, 400), 368);
  });
}

TEST(GamePanelLabelTest, BrowseLabelsAndExtractedNames) {
  auto m = make_model(nullptr, nullptr);
  char label[64];
  kui_game_browse_label(m.get(), true, label, sizeof label);
  EXPECT_STREQ(label, "Browse For ROM");
  strcpy(m->media_noun, "An Extraordinarily Long Media Noun For Testing");
  kui_game_browse_label(m.get(), true, label, sizeof label);
  EXPECT_EQ(strlen(label), 47u);  // at most 47 characters
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"game.iso", true}, {"", false}, {".", false}, {"..", false}, {"a/b", false},
               {"a\\b", false},   {"c:x", false}, {"...", true}};
  for (const Case& c : cases) EXPECT_EQ(kui_plain_file_name(c.name), c.ok) << c.name;
  EXPECT_FALSE(kui_plain_file_name(nullptr));
}

TEST_F(GamePanelTest, DiscPlatformShowsTheChecklistAndFileRow) {
  LauncherHostConfig host{};
  host.system_display_name = "PLAYSTATION";
  auto psx = std::make_unique<LauncherModel>();
  kui_model_init(psx.get(), nullptr, &host, nullptr);
  frame([&] { draw_game_panel(psx.get(), theme_, false); });
  EXPECT_TRUE(logged("File"));
  EXPECT_TRUE(logged("(none)"));
  EXPECT_TRUE(logged("Browse For"));
}

TEST_F(GamePanelTest, GameSourceTabsAndTheirVerdicts) {
  static KestrelLauncherCGameSource sources[2];
  sources[0] = KestrelLauncherCGameSource{};
  strcpy(sources[0].name, "Main game");
  sources[0].primary = 1;
  sources[0].state = 1;
  strcpy(sources[0].path, "/games/main.sfc");
  sources[1] = KestrelLauncherCGameSource{};
  memset(sources[1].name, 'n', sizeof sources[1].name);  // unterminated: cut at its field
  sources[1].state = 2;
  KestrelLauncherCGameSourceProvider provider{
      nullptr, [](void*) { return 2; },
      [](void*, int i, KestrelLauncherCGameSource* out) {
        if (i < 0 || i > 1) return 0;
        *out = sources[i];
        return 1;
      },
      [](void*, int, const char*) { return 1; }, nullptr};
  m_->host.rom_source_provider = &provider;
  draw();
  EXPECT_TRUE(logged("Original game image verified"));
  EXPECT_TRUE(logged("main.sfc"));
  EXPECT_TRUE(logged("no save yet"));  // the primary source ends with the common tail
  m_->selected_tab = 5;  // clamped to the last source
  draw();
  EXPECT_EQ(m_->selected_tab, 1);
  EXPECT_TRUE(logged("This game image is not supported"));
  EXPECT_TRUE(logged("No file selected"));
  EXPECT_FALSE(logged("no save yet"));  // not the primary source: no tail
  m_->host.rom_source_provider = nullptr;
}

// A source that names a picture shows that picture's frame even when the
// picture cannot be loaded; only a source without one shows the cover. The
// error notice is drawn in the warning colour in this layout too.
TEST_F(GamePanelTest, GameSourcePictureFollowsItsPathAndTheNoticeWarns) {
  static KestrelLauncherCGameSource sources[2];
  sources[0] = KestrelLauncherCGameSource{};
  sources[0].primary = 1;
  sources[1] = KestrelLauncherCGameSource{};
  strcpy(sources[1].name, "Disc two");
  KestrelLauncherCGameSourceProvider provider{
      nullptr, [](void*) { return 2; },
      [](void*, int i, KestrelLauncherCGameSource* out) {
        if (i < 0 || i > 1) return 0;
        *out = sources[i];
        return 1;
      },
      [](void*, int, const char*) { return 1; }, nullptr};
  m_->host.rom_source_provider = &provider;
  m_->selected_tab = 1;  // not the primary source: no common tail below
  kui_cover_texture = LauncherTexture{5, 256, 352};
  auto cover_drawn = [] {
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
      for (const ImDrawCmd& c : data->CmdLists[l]->CmdBuffer)
        if (c.GetTexID() == static_cast<ImTextureID>(5)) return true;
    return false;
  };
  draw();
  EXPECT_TRUE(cover_drawn());  // no picture of its own
  strcpy(sources[1].detail, "img/no-such-picture.png");
  draw();
  EXPECT_FALSE(cover_drawn());
  strcpy(m_->error_text, "Disc two could not be read.");
  draw();
  ImRect box;
  ImU32 colour = 0;
  ASSERT_TRUE(text_box("Disc two could not be read.", &box, &colour));
  EXPECT_EQ(colour, kui_color_u32(theme_.warn));
  kui_cover_texture = LauncherTexture{};
  m_->host.rom_source_provider = nullptr;
}

// One primary source with a native save to import, for the save-import block.
struct OneSourceWithASave {
  static int count(void*) { return 1; }
  static int get(void*, int i, KestrelLauncherCGameSource* out) {
    if (i != 0) return 0;
    strcpy(out->name, "Main game");
    out->primary = 1;
    return 1;
  }
  static int save(void*, int i, SaveImportEntry* out) {
    if (i != 0) return 0;
    out->valid = 1;
    return 1;
  }
  KestrelLauncherCGameSourceProvider sources{nullptr, count, get, [](void*, int, const char*) { return 1; }, nullptr};
  KestrelLauncherCSaveImportProvider saves{nullptr, save, [](void*, int, const char*) { return 1; },
                                           [](void*, int, int) { return 1; }, nullptr};
};

// With the fallback both built-in buttons of the game-source layout are full
// width and 28 high.
TEST_F(GamePanelTest, GameSourceBuiltInButtonsAreFullWidth) {
  KuiNativePickers none{nullptr, NoDesktopPicker::available, nullptr, nullptr, nullptr};
  kui_set_native_pickers(&none);
  OneSourceWithASave host;
  m_->host.rom_source_provider = &host.sources;
  m_->host.save_import_provider = &host.saves;
  draw();
  draw();
  std::string section = screens_test::child_window("harness", "game");
  ImGuiWindow* sw = ImGui::FindWindowByName(section.c_str());
  ASSERT_NE(sw, nullptr);
  for (const char* scope : {"source", "native_save_import"}) {
    ImGuiID id = ImHashStr("Browse (built-in)", 0, ImHashStr(scope, 0, sw->ID));
    const ImRect* box = item_box(id);
    ASSERT_NE(box, nullptr) << scope;
    EXPECT_FLOAT_EQ(box->GetWidth(), sw->WorkRect.GetWidth()) << scope;
    EXPECT_FLOAT_EQ(box->GetHeight(), 28) << scope;
  }
  m_->host.rom_source_provider = nullptr;
  m_->host.save_import_provider = nullptr;
}

// A picked save brings the save-import block into view once nothing runs, and
// only for its own source; the "Import save?" confirmation's flag is the
// dialog's and the panel leaves it alone.
TEST_F(GamePanelTest, PickedSaveScrollsItsBlockIntoView) {
  OneSourceWithASave host;
  LauncherBackgroundJob save_job;
  struct Case {
    const char* what;
    std::function<void(LauncherModel*)> set;
    bool scrolled;
  } cases[] = {
      {"picked, preview done", [](LauncherModel* m) { m->save_import_state = 0; }, true},
      {"picked, import in progress", [](LauncherModel*) {}, false},
      {"picked, a mod operation runs", [&](LauncherModel* m) {
         m->save_import_state = 0;
         save_job.running = true;
       }, false},
      {"picked for another source", [](LauncherModel* m) {
         m->save_import_state = 0;
         m->save_import_pending_index = 1;
       }, false},
      {"cleared", [](LauncherModel* m) {
         m->save_import_state = 0;
         kui_begin_save_import(m, 0, "");
         m->save_import_state = 0;
       }, false},
      {"only the confirmation armed", [](LauncherModel* m) {
         m->save_import_state = 0;
         m->save_import_has_path = false;
         m->save_import_armed = true;
         m->save_import_armed_slot = 0;  // nothing chosen yet, the same number as the source
       }, false},
  };
  for (const Case& c : cases) {
    auto m = make_model(nullptr, nullptr);
    m->host.rom_source_provider = &host.sources;
    m->host.save_import_provider = &host.saves;
    kui_set_mod_jobs(nullptr, &save_job);
    save_job.running = false;
    auto draw_short = [&] { frame([&] { draw_game_panel(m.get(), theme_, true); }, ImVec2(1100, 300)); };
    draw_short();
    draw_short();
    ImGuiWindow* sw = ImGui::FindWindowByName(screens_test::child_window("harness", "game").c_str());
    ASSERT_NE(sw, nullptr);
    ASSERT_GT(sw->ScrollMax.y, 0) << "the section must overflow";
    sw->Scroll.y = 0;
    kui_begin_save_import(m.get(), 0, "/saves/picked.sav");
    ASSERT_EQ(m->save_import_state, 1);
    c.set(m.get());
    const bool picked = m->save_import_has_path, confirmation = m->save_import_armed;
    draw_short();
    draw_short();
    EXPECT_EQ(sw->Scroll.y > 0, c.scrolled) << c.what;
    EXPECT_EQ(m->save_import_has_path, picked && !c.scrolled) << c.what;
    EXPECT_EQ(m->save_import_armed, confirmation) << c.what;
    kui_set_mod_jobs(nullptr, nullptr);
  }
}

// On "ps2" the change button follows the host's own list of game-image types;
// the platform row's patterns alone do not offer it.
TEST_F(GamePanelTest, Ps2ChangeGameOnlyWithTheHostsList) {
  LauncherHostConfig host{};
  host.system_display_name = "PLAYSTATION 2";
  auto ps2 = std::make_unique<LauncherModel>();
  kui_model_init(ps2.get(), nullptr, &host, nullptr);
  ASSERT_STREQ(ps2->row->platform_id, "ps2");
  static const char* const patterns[] = {"*.iso"};
  KuiPlatformRow row = *ps2->row;
  row.file_patterns = patterns;
  row.file_pattern_count = 1;
  ps2->row = &row;
  frame([&] { draw_game_panel(ps2.get(), theme_, false); });
  EXPECT_TRUE(logged("PLAYSTATION 2"));
  EXPECT_FALSE(logged("Change Game..."));
  // The host's own game-image list offers it, whatever the platform row holds.
  static const char* const host_types[] = {"*.iso", "*.chd"};
  ps2->game_file_patterns = host_types;
  ps2->game_file_pattern_count = 2;
  frame([&] { draw_game_panel(ps2.get(), theme_, false); });
  EXPECT_TRUE(logged("Change Game..."));
}

TEST_F(GamePanelTest, SystemDataImportReplacesTheImageLayout) {
  m_->host.system_media_key_title = "Console system data";
  draw();
  EXPECT_TRUE(logged("Console system data"));
  EXPECT_TRUE(logged("System files have not been imported."));
  EXPECT_TRUE(logged("Import NAND backup..."));
  EXPECT_FALSE(logged("Browse For ROM"));
  strcpy(m_->error_text, "nand.bin: wrong size");
  draw();
  EXPECT_TRUE(logged("Import failed"));
  m_->host.system_media_key_title = nullptr;
  m_->error_text[0] = 0;
}

TEST_F(GamePanelTest, SystemDataLayoutFollowsTheHostsOffers) {
  m_->host.system_media_key_title = "Console system data";
  KuiSystemData& sd = m_->system_data;
  sd.help = "Import the console's own files once.";
  sd.folders = true;
  draw();
  EXPECT_TRUE(logged("Import the console's own files once."));
  EXPECT_TRUE(logged("Import extracted folder..."));
  EXPECT_FALSE(logged("Game WAD"));
  // The WAD form: its label and help, what is chosen, the host's button label,
  // the original-system block only while the host's toggle is on.
  m_->console_key_needed = true;
  m_->host.setup_action_text = "Install WAD...";
  sd.help = nullptr;
  int32_t show = 0;
  sd.show_original = &show;
  draw();
  EXPECT_TRUE(logged("Game WAD"));
  EXPECT_TRUE(logged("Not selected"));
  EXPECT_TRUE(logged("Install WAD..."));
  EXPECT_FALSE(logged("Import NAND backup..."));
  EXPECT_FALSE(logged("Original system data"));
  EXPECT_FALSE(logged("Import extracted folder..."));
  show = 1;
  strcpy(m_->pending_source, "/games/title.wad");
  draw();
  EXPECT_TRUE(logged("title.wad"));
  EXPECT_TRUE(logged("Original system data"));
  EXPECT_TRUE(logged("Import system backup..."));
  EXPECT_TRUE(logged("Import extracted folder..."));
  m_->host.system_media_key_title = nullptr;
  m_->host.setup_action_text = nullptr;
}

TEST_F(GamePanelTest, ExtractedFolderButtonAndTheHostsMsu1Text) {
  m_->msu1_patch_offered = true;
  m_->msu1.description = "Patch a copy with the orchestral soundtrack?";
  m_->system_data.extracted_file = "game.sfc";
  draw();
  EXPECT_TRUE(logged("Choose extracted folder..."));
  EXPECT_TRUE(logged("Patch a copy with the orchestral soundtrack?"));
  EXPECT_FALSE(logged("An MSU-1 patch exists for this game."));
  m_->system_data.extracted_file = "sub/game.sfc";
  m_->msu1.description = nullptr;
  draw();
  EXPECT_FALSE(logged("Choose extracted folder..."));
  EXPECT_TRUE(logged("An MSU-1 patch exists for this game."));
}

TEST_F(GamePanelTest, CopyDetailsPutsTheIdentityReportOnTheClipboard) {
  m_->image_status = 3;
  strcpy(m_->image_note, "Not the dump this build was made from.");
  strcpy(m_->sha256_text, "ab12");
  draw();
  std::string section = screens_test::child_window("harness", "game");
  ASSERT_FALSE(section.empty());
  ASSERT_TRUE(click_item(section.c_str(), "Copy details", [&] { draw(); }));
  const char* clip = ImGui::GetClipboardText();
  ASSERT_NE(clip, nullptr);
  EXPECT_NE(std::string(clip).find("SHA-256: ab12"), std::string::npos) << clip;
  EXPECT_NE(std::string(clip).find("/games/starward.sfc"), std::string::npos) << clip;
}

// The note under the panel names the BIOS the host looks for while it is not
// ready, and the picture box makes room for it; a host that names none gets
// no note.
TEST_F(GamePanelTest, BiosNoteNamesTheHostsBios) {
  struct Case {
    const char* name;
    bool note;
  } cases[] = {{"boot.rom", true}, {nullptr, false}};
  for (const Case& c : cases) {
    m_->host.bios_required = 1;
    m_->host.builtin_bios_name = c.name;
    m_->bios_usable = m_->bios_retail_verified = false;
    strcpy(m_->bios_message, "BIOS file not found.");
    draw();
    EXPECT_EQ(logged("boot.rom required"), c.note) << log_;
    EXPECT_EQ(logged("Select it in Settings > System."), c.note) << log_;
    EXPECT_FALSE(logged("BIOS required")) << log_;
    frame([&] {
      float pad = ImGui::GetStyle().WindowPadding.y;
      const float budget = 880 - 2 * pad - 390 - (c.note ? 110 : 0);
      EXPECT_FLOAT_EQ(kui_game_picture_box(m_.get(), 880, 400), std::min(368.0f, budget));
    });
  }
}
