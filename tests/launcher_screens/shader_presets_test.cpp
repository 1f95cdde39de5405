// Shader presets: the folder scan and its names, the stored path of a picked
// preset, the settings row, and the file addresses that "Folder" and "Open
// folder" hand to the platform's opener.
#include "kestrel-ui/model/settings_options.h"
#include "kestrel-ui/screens/folder_open.h"
#include "kestrel-ui/screens/shader_presets.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;
using screens_test::make_model;
using screens_test::make_temp_dir;

namespace {

// Makes the parent folders first, so a test can name a nested preset in one call. The stream opens
// with truncation, so touching an existing path rewrites it instead of failing.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "void main() {}\n";
}

// Stands in for the platform's opener. It matches the hook's plain function pointer, so its state
// travels through the user pointer u instead of a capture.
struct RecordingOpener {
  std::vector<std::string> opened;
  bool answer = true;
  std::string error;
  static bool open(void* u, const char* address, std::string* error) {
    auto* r = static_cast<RecordingOpener*>(u);
    // Recorded before the answer is looked at, so refused requests are in the list too.
    r->opened.push_back(address);
    // Text goes out only on a refusal and only if the caller wants it; an empty r->error leaves
    // the caller's string empty, which is how a platform without a message is played.
    if (!r->answer && error) *error = r->error;
    return r->answer;
  }
};

}  // namespace

// Each path is normalised as text before it is encoded. In "/a/./b/../c//d" the "." and the empty
// part drop out and ".." takes b away, which leaves /a/c/d. A ".." at the root stays there, and a
// relative path is rooted at "/" without asking for the working directory. Bytes outside ASCII are
// encoded one by one, so the two of "\xC3\xBC" become %C3%BC.
TEST(FileAddressTest, PathsBecomePercentEncodedFileAddresses) {
  struct Case {
    const char* path;
    const char* address;
  } cases[] = {
      {"/home/a b/\xC3\xBC", "file:///home/a%20b/%C3%BC"},
      {"C:/Games", "file:///C:/Games"},
      {"//server/share", "file://server/share"},
      {"", "file:///"},
      {"/a/./b/../c//d", "file:///a/c/d"},
      {"/..", "file:///"},
      {"rel/../x", "file:///x"},
      {"/x/a:b", "file:///x/a%3Ab"},           // a colon is kept only as a drive letter's
      {"/q?#&%", "file:///q%3F%23%26%25"},     // nothing the opener could read as syntax
      {"/tab\there;rm -rf", "file:///tab%09here%3Brm%20-rf"},
      {"/ok-._~", "file:///ok-._~"},
  };
  for (const Case& c : cases) EXPECT_EQ(kui_file_address(c.path), c.address) << c.path;
  // Null gives the same address as the empty path in the table.
  EXPECT_EQ(kui_file_address(nullptr), "file:///");
}

// The hook carries a pointer to the local r, so it has to be taken out again before the test
// returns. The checks in between are EXPECTs, which don't leave the function early, so that last
// line is reached even when one fails.
TEST(FileAddressTest, OpenerHookReceivesTheAddressAndReportsItsError) {
  RecordingOpener r;
  KuiFolderOpener hook{&r, RecordingOpener::open};
  kui_set_folder_opener(&hook);
  std::string error;
  EXPECT_TRUE(kui_open_file_address("file:///x", &error));
  EXPECT_TRUE(error.empty());
  r.answer = false;
  EXPECT_FALSE(kui_open_file_address("file:///y", &error));
  EXPECT_EQ(error, "The system folder opener failed.");  // the platform gave no text
  r.error = "no handler";
  // The same string still holds the previous message here; the new text must replace it, not be
  // added to it.
  EXPECT_FALSE(kui_open_file_address("file:///z", &error));
  EXPECT_EQ(error, "no handler");
  EXPECT_EQ(r.opened, (std::vector<std::string>{"file:///x", "file:///y", "file:///z"}));
  kui_set_folder_opener(nullptr);
}

// Each "/", "-" and "_" turns into one blank, so the two dashes of "a--b" leave two blanks. The
// first letter of each word is then raised, skipping what is no letter: in "2xsai" that is the x,
// in "(lite)" the l.
TEST(ShaderPresetsTest, DisplayNames) {
  struct Case {
    const char* stem;
    const char* name;
  } cases[] = {
      {"crt/royale-fast", "Crt Royale Fast"},
      {"crt_geom", "Crt Geom"},
      {"a--b", "A  B"},
      {"mixedCase x2", "MixedCase X2"},  // other letters stay as they are
      {"a\\b", "A\\b"},                  // a backslash is part of a file name here
      {"super-2xsai", "Super 2Xsai"},    // a word's first letter, also after a digit
      {"4xbr", "4Xbr"},
      {"x (lite)", "X (Lite)"},
  };
  for (const Case& c : cases) EXPECT_EQ(kui_shader_display_name(c.stem), c.name) << c.stem;
}

// The shader folder is a setting of the whole process, so each test points it at a fresh temporary
// folder and TearDown puts it back for the tests that follow.
class ShaderScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("shaders");
    ASSERT_FALSE(dir_.empty());
    kui_set_shader_folder(dir_.c_str());
  }
  void TearDown() override {
    kui_set_shader_folder(nullptr);
    std::error_code ec;
    // With an error code remove_all reports trouble instead of throwing, so a failed clean-up
    // can't end the test run.
    fs::remove_all(dir_, ec);
  }
  // Scans on each call, so the result shows the folder as it is now, in the order the list keeps.
  // The strings are copies and stay valid over a later scan.
  std::vector<std::string> names() {
    kui_shader_presets_scan();
    std::vector<std::string> out;
    for (const KuiShaderPreset& p : kui_shader_presets()) out.push_back(p.name);
    return out;
  }
  std::string dir_;
};

TEST_F(ShaderScanTest, ListsPresetsByNameAndSkipsHiddenAndForeignFiles) {
  fs::path d(dir_);
  touch(d / "crt_geom.glsl");
  touch(d / "crt-geom.glslp");     // the same name twice: both kept
  touch(d / "crt" / "royale-fast.glslp");
  touch(d / "LOUD.GLSL");          // upper-case extensions count
  touch(d / "mixed.GlSlP");
  touch(d / ".hidden.glsl");
  // A leading underscore on a folder hides what is below it, just as a leading dot does in the
  // next line.
  touch(d / "_parts" / "inner.glsl");
  touch(d / "sub" / ".dot" / "deep.glsl");
  touch(d / "notes.glsl.txt");
  touch(d / "readme.md");
  fs::create_directories(d / "folder.glsl");  // a folder is not a preset
  fs::create_symlink(d / "crt_geom.glsl", d / "linked.glsl");
  fs::create_directories(d / "elsewhere");
  touch(d / "elsewhere" / "far.glsl");
  fs::create_directory_symlink(d / "elsewhere", d / "via_link");  // not followed
  // The order is by character code, capitals before small letters: "LOUD" comes before "Linked"
  // because O sorts before i. A comparison that ignores case would swap the two.
  EXPECT_EQ(names(), (std::vector<std::string>{"Crt Geom", "Crt Geom", "Crt Royale Fast", "Elsewhere Far", "LOUD",
                                               "Linked", "Mixed"}));
  for (const KuiShaderPreset& p : kui_shader_presets()) EXPECT_TRUE(fs::path(p.path).is_absolute()) << p.path;
}

TEST_F(ShaderScanTest, MissingFolderGivesAnEmptyList) {
  kui_set_shader_folder((dir_ + "/nowhere").c_str());
  EXPECT_TRUE(names().empty());
  kui_set_shader_folder("");
  EXPECT_TRUE(names().empty());
}

TEST_F(ShaderScanTest, StoredPathIsUnderAssetsShadersForThisTitle) {
  auto m = make_model(nullptr, nullptr);
  touch(fs::path(dir_) / "crt" / "a.glsl");
  std::string full = dir_ + "/crt/a.glsl";
  const char* saved = m->host.system_display_name;
  m->host.system_display_name = "SUPER NINTENDO";
  // The part below the shader folder, crt/a.glsl, is put behind the fixed prefix, so the result
  // doesn't show where the folder really lies.
  EXPECT_EQ(kui_shader_stored_path(m.get(), full), "assets/shaders/crt/a.glsl");
  // A linked preset is stored by its own name in the folder.
  const std::string outside = make_temp_dir("shader_outside");
  touch(fs::path(outside) / "far.glsl");
  fs::create_symlink(fs::path(outside) / "far.glsl", fs::path(dir_) / "linked.glsl");
  // Resolving the link first would give a path in the other folder, which has no place under the
  // prefix.
  EXPECT_EQ(kui_shader_stored_path(m.get(), dir_ + "/linked.glsl"), "assets/shaders/linked.glsl");
  fs::remove_all(outside);
  m->host.system_display_name = "OTHER";
  std::string cwd = fs::current_path().string();
  // With this other display name the path is stored relative to the working directory, with
  // forward slashes.
  EXPECT_EQ(kui_shader_stored_path(m.get(), full), fs::relative(full, cwd).generic_string());
  m->host.system_display_name = saved;
}

// SetUp names the shader folder but doesn't create it, so each test starts from the state of a
// fresh installation. The shell hook is set after Harness::SetUp and cleared before
// Harness::TearDown, because GetPlatformIO needs a current ImGui context.
class ShaderRowTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    dir_ = make_temp_dir("shader_row");
    kui_set_shader_folder((dir_ + "/assets/shaders").c_str());
    m_ = make_model(nullptr, nullptr);
    m_->host.shader_offered = 1;
    m_->host.system_display_name = "SUPER NINTENDO";
    shell_opened().clear();
    ImGui::GetPlatformIO().Platform_OpenInShellFn = [](ImGuiContext*, const char* path) {
      shell_opened().push_back(path);
      return true;
    };
  }
  void TearDown() override {
    ImGui::GetPlatformIO().Platform_OpenInShellFn = nullptr;
    kui_set_shader_folder(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    Harness::TearDown();
  }
  void draw() {
    frame([&] { draw_shader_row(m_.get(), theme_, 0); });
  }
  std::string dir_;
  std::unique_ptr<LauncherModel> m_;
  // What the interface library's open-in-shell hook was handed.
  static std::vector<std::string>& shell_opened() {
    static std::vector<std::string> v;
    return v;
  }
};

TEST_F(ShaderRowTest, FolderCreatesOnlyTheShaderFolderAndOpensItsAddress) {
  fs::path shaders = fs::path(dir_) / "assets" / "shaders";
  ASSERT_FALSE(fs::exists(shaders));
  ASSERT_TRUE(click_item("harness", "Folder", [&] { draw(); }));
  EXPECT_TRUE(fs::is_directory(shaders));
  size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 2u);  // assets and assets/shaders, nothing else
  ASSERT_EQ(shell_opened().size(), 1u);
  // The hook gets the encoded file address, not the bare path.
  EXPECT_EQ(shell_opened()[0], kui_file_address(shaders.string().c_str()));
  // Without the hook the folder is still made, and nothing else is asked.
  ImGui::GetPlatformIO().Platform_OpenInShellFn = nullptr;
  fs::remove_all(shaders);
  ASSERT_TRUE(click_item("harness", "Folder", [&] { draw(); }));
  EXPECT_TRUE(fs::is_directory(shaders));
  EXPECT_EQ(shell_opened().size(), 1u);
}

TEST_F(ShaderRowTest, PreviewNamesTheListedPresetOrCustomAndClearEmptiesIt) {
  fs::path shaders = fs::path(dir_) / "assets" / "shaders";
  touch(shaders / "crt-geom.glslp");
  draw();
  EXPECT_TRUE(logged("None"));
  EXPECT_EQ(item_state("harness", "Clear", [&] { draw(); }), 1);  // nothing set: disabled
  kui_set_shader_preset(m_.get(), (shaders / "crt-geom.glslp").c_str());
  draw();
  EXPECT_TRUE(logged("Crt Geom"));
  // This file is never created: any path that isn't in the scanned list counts as custom, whether
  // it exists or not.
  kui_set_shader_preset(m_.get(), (fs::path(dir_) / "outside.glsl").c_str());
  draw();
  EXPECT_TRUE(logged("Custom"));
  ASSERT_TRUE(click_item("harness", "Clear", [&] { draw(); }));
  EXPECT_EQ(m_->settings.f.Shader[0], 0);
  draw();
  EXPECT_TRUE(logged("None"));
}

TEST_F(ShaderRowTest, UnterminatedStoredPathIsReadWithinItsField) {
  // Code that looked for the terminator would run on into the settings behind this field, so the
  // reader has to stop at the field's size.
  memset(m_->settings.f.Shader, 'x', sizeof m_->settings.f.Shader);  // no terminator at all
  draw();
  EXPECT_TRUE(logged("Custom"));
  m_->host.shader_offered = 0;
  draw();
  EXPECT_FALSE(logged("Shader"));
}

TEST_F(ShaderRowTest, RowSeesNewAndRemovedPresetsOnTheNextFrame) {
  fs::path shaders = fs::path(dir_) / "assets" / "shaders";
  fs::path outside = fs::path(dir_) / "outside";
  touch(outside / "far.glsl");
  draw();
  EXPECT_TRUE(kui_shader_presets().empty());  // no folder yet
  touch(shaders / "sub" / "a.glsl");
  fs::create_symlink(outside / "far.glsl", shaders / "linked.glsl");
  draw();
  ASSERT_EQ(kui_shader_presets().size(), 2u);
  // Changes that leave every folder of the shader tree as it was show too: a
  // linked preset's target going away, a sub-folder that can no longer be read.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  auto age_folders = [&] {
    fs::last_write_time(shaders, old);
    fs::last_write_time(shaders / "sub", old);
  };
  age_folders();
  draw();
  // Only the outside folder changes here; the link itself stays in the shader folder, now without
  // a target, and must leave the list.
  fs::remove(outside / "far.glsl");
  draw();
  ASSERT_EQ(kui_shader_presets().size(), 1u);
  EXPECT_EQ(kui_shader_presets()[0].name, "Sub A");
  if (geteuid() != 0) {  // permissions do not stop root
    fs::permissions(shaders / "sub", fs::perms::none);
    age_folders();
    draw();
    EXPECT_TRUE(kui_shader_presets().empty());
    // Given back before the next touch, which has to write into this folder, and so that TearDown
    // can empty it.
    fs::permissions(shaders / "sub", fs::perms::owner_all);
  }
  touch(shaders / "sub" / "b.glsl");
  draw();
  EXPECT_EQ(kui_shader_presets().size(), 2u);
  fs::remove(shaders / "sub" / "a.glsl");
  draw();
  ASSERT_EQ(kui_shader_presets().size(), 1u);
  EXPECT_EQ(kui_shader_presets()[0].name, "Sub B");
}
