// The battery-save row: Clear and Import act at once, and the save they
// replace is kept as its backup.
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/save_page.h"
#include "fake_services.h"
#include "screens_harness.h"
#include "lumenforge/saves/battery_save.h"
#include "lumenforge/saves/save_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using screens_test::make_model;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs the battery-save row against real files: each test starts in an empty temporary directory,
// clicks the row's buttons through the harness, then reads the save and its backup from disk. A
// fake native picker answers every Import with "picked.srm", so a test chooses the imported bytes
// by writing that file first. The working directory, the pickers and the save state belong to the
// whole process, so SetUp and TearDown must stay paired.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  // The sum wraps at 256: with seed 1 the bytes run 1, 14, 27, and index 20 gives 261, stored as
  // 5. Different seeds differ at every index.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
  return b;
}
void write(const std::string& path, const Bytes& b) {
  // The temporary stream closes at the end of this statement, so the bytes can be read back at
  // once. It does not create missing directories.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}
Bytes read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A missing file reads as empty, which never equals a non-empty pattern.
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

class SaveRowTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    dir_ = screens_test::make_temp_dir("save_row");
    ASSERT_FALSE(dir_.empty());
    old_cwd_ = fs::current_path();
    // The save and picker paths are relative, so they land in the temporary directory only after
    // this change.
    fs::current_path(dir_);
    save_paths_reset();
    battery_save_reset_run();
    m_ = make_model(nullptr, nullptr);
    m_->host.native_save_path = "saves/save.srm";
    KuiNativePickers pickers{};
    pickers.available = [](void*) { return true; };
    pickers.open_file = [](void*, const char*, const char* const*, int, const char*, char* out, size_t size) {
      snprintf(out, size, "%s", "picked.srm");
      return 1;
    };
    kui_set_native_pickers(&pickers);
  }
  void TearDown() override {
    kui_set_native_pickers(nullptr);
    battery_save_reset_run();
    save_paths_reset();
    // Leaves the temporary directory before it is deleted; the error code keeps a failed delete
    // from throwing.
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    Harness::TearDown();
  }
  void draw() {
    frame([&] { draw_save_row(m_.get(), theme_); });
  }
  std::string dir_;
  fs::path old_cwd_;
  std::unique_ptr<LauncherModel> m_;
};

}  // namespace

TEST_F(SaveRowTest, ImportAndClearKeepTheSaveTheyReplaceAsItsBackup) {
  const Bytes a = pattern(8192, 1), c = pattern(8192, 2);
  ASSERT_TRUE(battery_save_write_from(a.data(), a.size()));  // a session left save A
  write("picked.srm", c);

  // The picked file replaces the save at once; the old one is its backup.
  ASSERT_TRUE(click_item("harness", "Import", [&] { draw(); }));
  EXPECT_EQ(read("saves/save.srm"), c);
  EXPECT_EQ(read("saves/save.srm.bak"), a);

  // Clear removes the save at once, its backup written first.
  ASSERT_TRUE(click_item("harness", "Clear", [&] { draw(); }));
  EXPECT_FALSE(fs::exists("saves/save.srm"));
  // The one backup file now holds the imported save; save A, kept there by the import, is gone.
  EXPECT_EQ(read("saves/save.srm.bak"), c);
  EXPECT_STREQ(m_->save_status, "Imported 8192 native save bytes.");  // a clear says nothing of its own
}

// The test makes no saves directory, so the import has to create it.
TEST_F(SaveRowTest, ImportWithoutASaveKeepsNothing) {
  write("picked.srm", pattern(64, 9));
  ASSERT_TRUE(click_item("harness", "Import", [&] { draw(); }));
  EXPECT_EQ(read("saves/save.srm"), pattern(64, 9));
  EXPECT_FALSE(fs::exists("saves/save.srm.bak"));
}

TEST_F(SaveRowTest, ButtonsFollowTheSaveFileAndThePath) {
  draw();
  EXPECT_TRUE(logged("no save yet"));
  // 1 means drawn but disabled and 2 enabled: with no file there is nothing to clear, yet Import
  // can still bring one in.
  EXPECT_EQ(item_state("harness", "Clear", [&] { draw(); }), 1);
  EXPECT_EQ(item_state("harness", "Import", [&] { draw(); }), 2);
  // Without a path both buttons stay visible but disabled.
  m_->host.native_save_path = nullptr;
  EXPECT_EQ(item_state("harness", "Import", [&] { draw(); }), 1);
  EXPECT_EQ(item_state("harness", "Clear", [&] { draw(); }), 1);
}

// The save's name is the row's whole text: resting on it opens no tooltip.
TEST_F(SaveRowTest, SaveNameHasNoPathTooltip) {
  fs::create_directories("saves");
  write("saves/save.srm", pattern(64, 1));
  draw();
  ImRect name;
  ASSERT_TRUE(text_box("save.srm", &name)) << log_;
  // A negative delay means the path did not appear during a second of resting there.
  EXPECT_LT(tooltip_delay_at(name.GetCenter(), "saves/save.srm", [&] { draw(); }), 0);
}

TEST_F(SaveRowTest, LongNamesAreCutFromTheirEnd) {
  frame([&] {
    // Room for about six characters, so the 20-character name has to be cut.
    float w = ImGui::CalcTextSize("abcdef").x;
    std::string cut = kui_cut_name_right("abcdefghijklmnop.srm", w);
    EXPECT_LT(cut.size(), std::string("abcdefghijklmnop.srm").size());
    // The ellipsis is one character but three bytes in UTF-8, hence the last three bytes.
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(cut.compare(0, 2, "ab"), 0);
    // When nothing fits, the ellipsis is returned alone, even though it is wider than the limit.
    EXPECT_EQ(kui_cut_name_right("abcdef", 1), "\xE2\x80\xA6");
    EXPECT_EQ(kui_cut_name_right("ab", 1000), "ab");
  });
}

TEST_F(SaveRowTest, PagePerCardKind) {
  frame([&] { draw_save_page(m_.get(), theme_); });
  EXPECT_TRUE(logged("no save yet"));  // the snes row: the battery save only
  LauncherHostConfig host{};
  host.system_display_name = "PLAYSTATION";
  auto psx = std::make_unique<LauncherModel>();
  kui_model_init(psx.get(), nullptr, &host, nullptr);
  // The display name alone selects the platform row here; the card checks below depend on this
  // kind.
  ASSERT_EQ(psx->row->card_kind, 2u);
  frame([&] { draw_save_page(psx.get(), theme_); });
  EXPECT_TRUE(logged("Card 1"));
  EXPECT_TRUE(logged("Browse"));
  EXPECT_TRUE(logged("New"));
  frame([&] { draw_save_page(psx.get(), theme_); }, ImVec2(420, 880));  // narrower than the wide row
  EXPECT_TRUE(logged("Enabled"));
}
