// The DLC block's folder expansion and the peripheral rows' kind choices,
// against stand-in host callbacks.
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/dlc_section.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/peripherals.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

using screens_test::make_temp_dir;
namespace fs = std::filesystem;

namespace {

std::mutex g_lock;
std::vector<std::string> g_imported;

int record_import(void*, const char* path, char*, size_t) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_imported.push_back(fs::path(path).filename().string());
  return 1;
}

class DlcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("dlc");
    LauncherHostConfig host{};
    host.dlc_import_fn = record_import;
    m_ = std::make_unique<LauncherModel>();
    kui_model_init(m_.get(), nullptr, &host, nullptr);
    g_imported.clear();
  }
  void TearDown() override {
    kui_job_wait_idle(m_.get());
    kui_poll_job(m_.get());
    kui_model_release(m_.get());  // the import report the model keeps
    fs::remove_all(dir_);
  }
  std::string file(const std::string& rel) {
    fs::path p = fs::path(dir_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }
  std::string dir_;
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(DlcTest, FoldersExpandSortedAndOnce) {
  std::string a = file("packs/b.pak"), b = file("packs/a.pak");
  file("packs/readme.txt");
  file("packs/sub/c.pak");  // a subfolder's files are not taken
  std::string odd = file("other/extra.bin");
  kui_dlc_folder_import(m_.get(), {"*.pak"}, {odd, (fs::path(dir_) / "packs").string(), a});
  kui_job_wait_idle(m_.get());
  kui_poll_job(m_.get());
  // Sorted by the whole path: other/ comes before packs/.
  EXPECT_EQ(g_imported, (std::vector<std::string>{"extra.bin", "a.pak", "b.pak"}));
  EXPECT_FALSE(m_->dlc_failed);
}

TEST_F(DlcTest, Refusals) {
  file("empty/readme.txt");
  struct Case {
    std::vector<std::string> chosen;
    const char* status;
  } cases[] = {
      {{(fs::path(dir_) / "empty").string()}, "No DLC files found"},
  };
  for (const Case& c : cases) {
    m_->dlc_failed = false;
    kui_dlc_folder_import(m_.get(), {"*.pak"}, c.chosen);
    EXPECT_TRUE(m_->dlc_failed);
    EXPECT_STREQ(m_->dlc_summary, c.status);
  }
  if (geteuid() != 0) {  // root reads every folder
    fs::path locked = fs::path(dir_) / "locked";
    fs::create_directories(locked);
    std::string fine = file("fine.pak");
    chmod(locked.c_str(), 0);
    kui_dlc_folder_import(m_.get(), {"*.pak"}, {fine, locked.string()});
    EXPECT_STREQ(m_->dlc_summary, "Folder could not be read");
    chmod(locked.c_str(), 0755);
  }
  kui_job_wait_idle(m_.get());
  EXPECT_TRUE(g_imported.empty());
  kui_dlc_folder_import(m_.get(), {"*.pak"}, {});  // nothing chosen: nothing happens
}

struct Attach {
  std::vector<KestrelLauncherCPeripheralConfig> calls;
  int answer = 1;
  static int fn(void* u, int, const KestrelLauncherCPeripheralConfig* c, char*, size_t) {
    Attach* a = static_cast<Attach*>(u);
    a->calls.push_back(*c);
    return a->answer;
  }
};

// A model of a host with these peripheral rows, attaching through the recorder.
std::unique_ptr<LauncherModel> model_with_rows(KestrelLauncherCPeripheralRow* rows, int count, Attach* attach) {
  LauncherHostConfig host{};
  host.device_rows = rows;
  host.device_row_count = count;
  host.attach_device_fn = Attach::fn;
  host.attach_device_user = attach;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  return m;
}

TEST(PeripheralsTest, KindChoices) {
  static const KuiPeripheralKind kinds[] = {{"Nothing", 0}, {"SD card", 1}, {"Modem", 0}};
  KestrelLauncherCPeripheralRow rows[2]{};
  rows[0].kinds = kinds;
  rows[0].kind_count = 3;
  Attach attach;
  auto m = model_with_rows(rows, 2, &attach);
  KestrelLauncherCPeripheralRow* r = m->host.device_rows;

  // An image-backed kind without an image asks first and attaches nothing.
  KuiNativePickers none{nullptr, [](void*) { return false; }, nullptr, nullptr, nullptr};
  kui_set_native_pickers(&none);
  kui_builtin_picker = BuiltinPickerState();
  kui_peripheral_choose_kind(m.get(), 0, 1);
  EXPECT_TRUE(attach.calls.empty());
  EXPECT_TRUE(kui_builtin_picker.open);
  EXPECT_STREQ(kui_builtin_picker.title, "Mount storage image");
  // The storage picker offers every raw image a device may be backed by, not
  // only ".img".
  EXPECT_EQ(kui_builtin_picker.patterns, (std::vector<std::string>{"*.img", "*.raw", "*.bin", "*.sd"}));
  kui_builtin_picker = BuiltinPickerState();
  kui_set_native_pickers(nullptr);
  // A kind without an image clears the path and attaches.
  snprintf(r[0].config.image_path, sizeof r[0].config.image_path, "/img/sd.img");
  kui_peripheral_choose_kind(m.get(), 0, 2);
  ASSERT_EQ(attach.calls.size(), 1u);
  EXPECT_EQ(attach.calls[0].kind_index, 2);
  EXPECT_STREQ(attach.calls[0].image_path, "");
  // With an image path kept, an image kind attaches at once.
  r[0].config.kind_index = 0;
  snprintf(r[0].config.image_path, sizeof r[0].config.image_path, "/img/sd.img");
  kui_peripheral_choose_kind(m.get(), 0, 1);
  ASSERT_EQ(attach.calls.size(), 2u);
  EXPECT_EQ(attach.calls[1].kind_index, 1);
  EXPECT_STREQ(attach.calls[1].image_path, "/img/sd.img");
  // Out of range rows and kinds, and a row without kinds, do nothing.
  kui_peripheral_choose_kind(m.get(), 0, 3);
  kui_peripheral_choose_kind(m.get(), 1, 0);
  kui_peripheral_choose_kind(m.get(), 5, 0);
  EXPECT_EQ(attach.calls.size(), 2u);
}

class PeripheralsBlockTest : public screens_test::Harness {};

// With a system-data import declared the row's name shares the kind combo's
// line, the combo 64 pixels on; otherwise the name stands alone above it.
TEST_F(PeripheralsBlockTest, NameBesideTheComboForASystemDataHost) {
  static const KuiPeripheralKind kinds[] = {{"Nothing", 0}, {"Modem", 0}};
  KestrelLauncherCPeripheralRow rows[1]{};
  rows[0].kinds = kinds;
  rows[0].kind_count = 2;
  auto m = model_with_rows(rows, 1, nullptr);
  auto draw = [&] { frame([&] { draw_peripherals(m.get(), theme_); }); };
  const float pad = ImGui::GetStyle().FramePadding.x;
  ImRect name, kind;
  draw();
  draw();
  ASSERT_TRUE(text_box("Device", &name));
  ASSERT_TRUE(text_box("Nothing", &kind));  // the combo's preview
  EXPECT_GT(kind.Min.y, name.Max.y);
  EXPECT_NEAR(kind.Min.x - name.Min.x, pad, 1.5f);
  m->host.system_media_key_title = "Console system data";
  draw();
  ASSERT_TRUE(text_box("Device", &name));
  ASSERT_TRUE(text_box("Nothing", &kind));
  EXPECT_NEAR(kind.GetCenter().y, name.GetCenter().y, 2.0f);
  EXPECT_NEAR(kind.Min.x - name.Min.x, 64 + pad, 1.5f);
  m->host.system_media_key_title = nullptr;
}

// A row shows the host's name for it, and "Eject" attaches kind 0 without an
// image, keeping the row's read-only choice.
TEST_F(PeripheralsBlockTest, TheRowsNameAndEject) {
  static const KuiPeripheralKind kinds[] = {{"Nothing", 0}, {"SD card", 1}};
  KestrelLauncherCPeripheralRow rows[1]{};
  rows[0].name = "Card slot";
  rows[0].kinds = kinds;
  rows[0].kind_count = 2;
  rows[0].config.kind_index = 1;
  rows[0].config.read_only = 1;
  snprintf(rows[0].config.image_path, sizeof rows[0].config.image_path, "/img/sd.img");
  Attach attach;
  auto m = model_with_rows(rows, 1, &attach);
  auto draw = [&] { frame([&] { draw_peripherals(m.get(), theme_); }); };
  draw();
  EXPECT_TRUE(logged("Card slot"));
  EXPECT_FALSE(logged("Device"));
  const std::string section = screens_test::child_window("harness", "peripherals");
  ASSERT_FALSE(section.empty());
  ImVec2 at;
  ASSERT_TRUE(find_item(section.c_str(), "Eject", draw, &at, nullptr, 0));
  click_at(at, draw);
  ASSERT_EQ(attach.calls.size(), 1u);
  EXPECT_EQ(attach.calls[0].kind_index, 0);
  EXPECT_STREQ(attach.calls[0].image_path, "");
  EXPECT_EQ(attach.calls[0].read_only, 1u);
}

// The description is left out only on a host with a system-data import, and
// there for the stored kind 0 or a description that says the device connects
// at launch; a stored kind outside the list is not kind 0 for this.
TEST_F(PeripheralsBlockTest, WhenTheDescriptionIsShown) {
  static const KuiPeripheralKind kinds[] = {{"Nothing", 0}, {"Modem", 0}};
  struct Case {
    bool system_import;
    int kind_index;
    const char* description;
    bool shown;
  } cases[] = {
      {false, 0, "Dials out", true},
      {true, 0, "Dials out", false},
      {true, 1, "Dials out", true},
      {true, 5, "Dials out", true},
      {true, -1, "Dials out", true},
      {true, 1, "Modem connects at launch", false},
  };
  for (const Case& c : cases) {
    KestrelLauncherCPeripheralRow rows[1]{};
    rows[0].kinds = kinds;
    rows[0].kind_count = 2;
    rows[0].config.kind_index = c.kind_index;
    snprintf(rows[0].description, sizeof rows[0].description, "%s", c.description);
    auto m = model_with_rows(rows, 1, nullptr);
    m->host.system_media_key_title = c.system_import ? "Console system data" : nullptr;
    frame([&] { draw_peripherals(m.get(), theme_); });
    EXPECT_EQ(logged(c.description), c.shown) << c.system_import << " kind " << c.kind_index;
  }
}

class DlcBlockTest : public screens_test::Harness {};

TEST_F(DlcBlockTest, AWadGameNeedsItsKeyFirst) {
  LauncherHostConfig host{};
  host.dlc_import_fn = record_import;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  auto d = [&] { frame([&] { draw_dlc_section(m.get(), theme_, 240); }); };
  EXPECT_EQ(item_state("harness", "Add DLC packs...", d), 2);
  m->console_key_needed = true;
  m->console_key_present = false;
  EXPECT_EQ(item_state("harness", "Add DLC packs...", d), 1);
  m->console_key_present = true;
  m->job_busy = true;
  EXPECT_EQ(item_state("harness", "Add DLC packs...", d), 1);
  m->job_busy = false;
  m->dlc_failed = true;
  snprintf(m->dlc_summary, sizeof m->dlc_summary, "No DLC files found");
  d();
  EXPECT_TRUE(logged("Some files could not be added"));
  LauncherHostConfig none{};
  auto bare = std::make_unique<LauncherModel>();
  kui_model_init(bare.get(), nullptr, &none, nullptr);
  frame([&] { draw_dlc_section(bare.get(), theme_, 240); });
  EXPECT_FALSE(logged("DLC")) << "no DLC offered, no block";
}

// A host counter of one shows the file name line even before any path is set
// (an empty name): the button sits a line lower than with no file at all.
TEST_F(DlcBlockTest, OneFileShowsItsNameLineEvenWithoutAPath) {
  uint64_t files = 0;
  LauncherHostConfig host{};
  host.dlc_import_fn = record_import;
  host.dlc_report_count = &files;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  auto button_top = [&] {
    frame([&] { draw_dlc_section(m.get(), theme_, 240); });
    const ImRect* box = item_box("Add DLC packs...");
    return box ? box->Min.y : -1.0f;
  };
  const float none = button_top();
  files = 1;
  const float empty_name = button_top();
  snprintf(m->dlc_path, sizeof m->dlc_path, "/packs/a.pak");
  const float named = button_top();
  EXPECT_GT(empty_name, none);
  EXPECT_EQ(empty_name, named);
}

}  // namespace
