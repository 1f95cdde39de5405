// The Transfer Pak body and the cartridge library against a stand-in library
// table: unmatched cartridges leave the port in a room, refused files say
// why, and an empty library still shows the room's own block.
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/controller_paks.h"
#include "kestrel-ui/screens/transfer_pak.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;

namespace {

struct Library {
  KestrelLauncherCCartridgeLibrary table{};
  std::vector<std::string> names;
  int accept = 0;
  std::string error, save;
  std::vector<std::pair<int, std::string>> offered;
  static Library* self;
  Library() {
    self = this;
    table.user_data = this;
    table.entry = [](void*, int32_t i, char* name, uint64_t ns, char* path, uint64_t ps, int* verified) {
      if (i < 0 || i >= static_cast<int>(self->names.size())) return 0;
      snprintf(name, ns, "%s", self->names[i].c_str());
      snprintf(path, ps, "/carts/%d.gb", i);
      *verified = 0;
      return 1;
    };
    table.set_path = [](void*, int32_t i, const char* path) {
      self->offered.push_back({i, path});
      return self->accept;
    };
    table.last_error = [](void*) -> const char* { return self->error.c_str(); };
    table.note = "Host note";
  }
};
Library* Library::self = nullptr;

class TransferPakTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    LauncherHostConfig host{};
    host.pak_count = 4;
    m_ = std::make_unique<LauncherModel>();
    kui_model_init(m_.get(), nullptr, &host, nullptr);
    lib_.table.count = static_cast<int32_t>(lib_.names.size());
  }
  void TearDown() override {
    kui_set_cartridge_library(m_.get(), nullptr);
    Harness::TearDown();
  }
  Library lib_;
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(TransferPakTest, TheAccessoryPageDrawsTheTransferPakBody) {
  kui_set_pak_kind(m_.get(), 1, 1);
  frame([&] { draw_tpak_page(m_.get(), theme_); });
  EXPECT_TRUE(logged("No cartridge")) << log_;
}

// A library given in the host's configuration is the model's: the accessory
// page's body chooses the cartridge from it.
TEST_F(TransferPakTest, TheHostsLibraryReachesTheBodyThroughTheModel) {
  lib_.names = {"POKEMON RED"};
  lib_.table.count = 1;
  LauncherHostConfig host{};
  host.pak_count = 4;
  host.cartridge_library = &lib_.table;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  EXPECT_EQ(kui_cartridge_library(m.get()), &lib_.table);
  EXPECT_EQ(kui_cartridge_library(m_.get()), nullptr) << "a model of a host without one has none";
  kui_set_pak_kind(m.get(), 0, 1);
  frame([&] { draw_tpak_page(m.get(), theme_); });
  EXPECT_TRUE(logged("No Cartridge")) << log_;
  EXPECT_FALSE(logged("No cartridge")) << "not the body of a host without a library";
}

TEST_F(TransferPakTest, InARoomAnUnmatchedCartridgeIsRemoved) {
  lib_.names = {"POKEMON RED"};
  lib_.table.count = 1;
  kui_set_cartridge_library(m_.get(), &lib_.table);
  snprintf(m_->settings.f.PakCartridgePath[0], 512, "/carts/unknown.gb");
  frame([&] { pak_body_transfer(m_.get(), theme_, 0); });
  EXPECT_STREQ(m_->settings.f.PakCartridgePath[0], "");
  EXPECT_TRUE(logged("No Cartridge")) << log_;
  // With a check whose title begins an entry's name, the port keeps it.
  snprintf(m_->settings.f.PakCartridgePath[1], 512, "/carts/red.gb");
  m_->pak_cartridge_present[1] = true;
  m_->pak_inspection_valid[1] = true;
  KuiPakCartridgeCheck c{};
  snprintf(c.title, sizeof c.title, "POKEMON");
  memcpy(m_->pak_inspection[1].host_detail, &c, sizeof c);
  EXPECT_EQ(kui_pak_library_match(m_.get(), 1), 0);
  m_->pak_inspection[1].problems[0] = 1;  // a failed check matches nothing
  EXPECT_EQ(kui_pak_library_match(m_.get(), 1), -1);
}

TEST_F(TransferPakTest, LocatedFiles) {
  lib_.names = {"TETRIS"};
  lib_.table.count = 1;
  kui_set_cartridge_library(m_.get(), &lib_.table);
  struct Case {
    const char* path;
    int accept;
    const char* error;
    const char* message;
  } cases[] = {
      {"/home/me/tetris.gb", 0, "", "That file is not this cartridge."},
      {"/home/me/tetris.gb", 0, "Wrong checksum", "Wrong checksum"},
      {nullptr, 1, "", ""},
  };
  for (const Case& c : cases) {
    snprintf(m_->pak_message[0], sizeof m_->pak_message[0], "old");
    lib_.accept = c.accept;
    lib_.error = c.error;
    kui_pak_locate_done(m_.get(), 0, 0, c.path);
    EXPECT_STREQ(m_->pak_message[0], c.path ? c.message : "") << c.message;
    EXPECT_STREQ(m_->settings.f.PakCartridgePath[0], "");
  }
  EXPECT_EQ(lib_.offered.size(), 2u);
}

TEST_F(TransferPakTest, AnEmptyLibraryShowsTheRoomBlock) {
  kui_set_cartridge_library(m_.get(), &lib_.table);
  frame([&] { draw_cartridge_library(m_.get(), true, false); });
  EXPECT_TRUE(logged("Cartridges"));
  EXPECT_TRUE(logged("Cartridge saves are updated only when you disconnect.")) << log_;
  EXPECT_TRUE(logged("Host note"));
  const std::string long_note = std::string(5000, 'n') + " and the end of the note";
  lib_.table.note = long_note.c_str();
  frame([&] { draw_cartridge_library(m_.get(), true, false); });
  EXPECT_TRUE(logged("and the end of the note")) << "a long host text is shown whole";
  kui_set_cartridge_library(m_.get(), nullptr);
  frame([&] { draw_cartridge_library(m_.get(), true, false); });
  EXPECT_FALSE(logged("Cartridges")) << "no library, nothing drawn";
}

// A file counts as missing only once the port's files were looked for: ports
// made from the host's pak count alone are never scanned, so their files are
// not called unavailable; a scanned port says which file is gone.
TEST_F(TransferPakTest, FilesAreUnavailableOnlyOnceScanned) {
  const std::string dir = screens_test::make_temp_dir("kui_tpak");
  ASSERT_FALSE(dir.empty());
  const std::string cart = dir + "/red.gb", save = dir + "/red.sav";
  FILE* f = fopen(cart.c_str(), "wb");
  ASSERT_TRUE(f);
  fputs("cartridge", f);
  fclose(f);
  struct Case {
    bool scanned_row;     // the host handles paks: the ports' files are scanned
    const char* cart;
    bool cart_missing;    // "Cartridge file unavailable"
    bool save_missing;    // "Battery save file unavailable"
  } cases[] = {
      {false, cart.c_str(), false, false},
      {false, "/no/such/red.gb", false, false},
      {true, cart.c_str(), false, true},
      {true, "/no/such/red.gb", true, true},
  };
  const uint8_t handled = m_->ui.controller_paks;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cart) + (c.scanned_row ? " scanned" : " not scanned"));
    m_->ui.controller_paks = c.scanned_row;
    kui_clear_pak(m_.get(), 0);
    memset(m_->pak_files_scanned, 0, sizeof m_->pak_files_scanned);
    memset(m_->pak_cartridge_present, 0, sizeof m_->pak_cartridge_present);
    memset(m_->pak_save_present, 0, sizeof m_->pak_save_present);
    snprintf(m_->settings.f.PakCartridgePath[0], 512, "%s", c.cart);
    snprintf(m_->settings.f.PakSavePath[0], 512, "%s", save.c_str());
    kui_sync_paks(m_.get());
    frame([&] { pak_body_transfer(m_.get(), theme_, 0); });
    EXPECT_TRUE(logged("red.gb")) << log_;
    EXPECT_EQ(logged("Cartridge file unavailable"), c.cart_missing) << log_;
    EXPECT_EQ(logged("Battery save file unavailable"), c.save_missing) << log_;
  }
  // In a room a library cartridge whose file was not looked for stays; once
  // scanned and missing, it matches nothing.
  lib_.names = {"POKEMON RED"};
  lib_.table.count = 1;
  kui_set_cartridge_library(m_.get(), &lib_.table);
  for (bool scanned : {false, true}) {
    m_->ui.controller_paks = scanned;
    kui_clear_pak(m_.get(), 1);
    snprintf(m_->settings.f.PakCartridgePath[1], 512, "/no/such/red.gb");
    kui_sync_paks(m_.get());
    m_->pak_inspection_valid[1] = true;
    KuiPakCartridgeCheck check{};
    snprintf(check.title, sizeof check.title, "POKEMON");
    memcpy(m_->pak_inspection[1].host_detail, &check, sizeof check);
    EXPECT_EQ(kui_pak_library_match(m_.get(), 1), scanned ? -1 : 0) << scanned;
  }
  m_->ui.controller_paks = handled;
  std::string rm = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}

// The pak's fixed notes are shown whole, however narrow the body.
TEST_F(TransferPakTest, FixedNotesAreShownWholeInANarrowBody) {
  kui_clear_pak(m_.get(), 3);
  frame([&] {
    ImGui::BeginChild("narrow", ImVec2(60, 600));
    pak_body_transfer(m_.get(), theme_, 3);
    ImGui::EndChild();
  });
  EXPECT_TRUE(logged("No save selected")) << log_;
}

TEST_F(TransferPakTest, LongTitlesKeepTheirEnd) {
  snprintf(m_->settings.f.PakCartridgePath[2], 512, "/carts/%s.gb", std::string(200, 'x').c_str());
  frame([&] { pak_body_transfer(m_.get(), theme_, 2); });
  EXPECT_TRUE(logged("\xE2\x80\xA6")) << log_;
  EXPECT_TRUE(logged("xxx.gb")) << log_;
}

}  // namespace
