// The cover folder scan and its order, and the gallery's paging, budget and
// disc changes over a stand-in texture loader.
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/cover.h"
#include "kestrel-ui/screens/cover_gallery.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

using screens_test::Harness;
using screens_test::make_model;
using screens_test::make_temp_dir;
namespace fs = std::filesystem;

namespace {

// The bytes are not a real image. That is enough here because the scan tests check only names and
// sizes, and FakeTextures::load never opens the file.
void touch(const fs::path& p, size_t bytes = 16) {
  std::ofstream f(p, std::ios::binary);
  f << std::string(bytes, 'x');
}

std::vector<std::string> names(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) out.push_back(fs::path(p).filename().string());
  return out;
}

// The rank comes from the file name alone, ignoring case: "/front/x.png" gets 3 despite its
// folder. When two words match, front beats back and back beats disc, so "backdisc.png" is 1.
TEST(CoverScanTest, KindRanks) {
  struct Case {
    const char* path;
    int rank;
  } cases[] = {{"/a/Front.PNG", 0}, {"/a/front_back.jpg", 0}, {"/a/BACK.jpg", 1}, {"/a/disc.tga", 2},
               {"/a/inlay.jpeg", 3}, {"/front/x.png", 3}, {"/a/", 3}, {"backdisc.png", 1}, {"", 3}};
  for (const Case& c : cases) EXPECT_EQ(kui_path_kind_rank(c.path), c.rank) << c.path;
}

TEST(CoverScanTest, OrderExtensionsAndRefusals) {
  std::string base = make_temp_dir("cover_scan");
  ASSERT_FALSE(base.empty());
  fs::path dir = fs::path(base) / "SLUS-012.34_a";
  fs::create_directories(dir);
  for (const char* n : {"Front.PNG", "back.jpg", "disc.tga", "inlay.jpeg", "extra.jpg", "x.JPEG", "y.TGA", "z.gif",
                        "w.webp", "noext"})
    touch(dir / n);
  // A folder and a symbolic link, both with accepted extensions. Neither is in the expected list,
  // so the extension alone does not admit an entry, even when the link leads to a good picture.
  fs::create_directories(dir / "folder.png");
  fs::create_symlink(dir / "back.jpg", dir / "linked.png");
  touch(dir / "huge.png");
  // resize_file sets the length without writing the data out. One byte over the limit is refused,
  // while limit.png, at exactly the limit, is kept.
  fs::resize_file(dir / "huge.png", KUI_COVER_FILE_MAX_BYTES + 1);
  touch(dir / "limit.png");
  fs::resize_file(dir / "limit.png", KUI_COVER_FILE_MAX_BYTES);
  auto got = names(kui_cover_folder_scan(base, "SLUS-012.34_a"));
  // Sorted by kind rank first, then by name within a rank: Front, back and disc take 0, 1 and 2,
  // and the remaining five share rank 3 and run from extra to y.
  std::vector<std::string> want = {"Front.PNG", "back.jpg", "disc.tga", "extra.jpg", "inlay.jpeg", "limit.png",
                                   "x.JPEG", "y.TGA"};
  EXPECT_EQ(got, want);

  struct Name {
    const char* name;
    bool ok;
  } cases[] = {{"SLUS-012.34_a", true}, {"has space", false}, {"a/b", false}, {".hidden", false}, {"..", false},
               {"", false}, {"ä", false}, {"a.b-c_D9", true}};
  for (const Name& c : cases) EXPECT_EQ(kui_cover_folder_name_ok(c.name), c.ok) << c.name;
  // The length limit is inclusive: 64 characters pass and 65 do not.
  EXPECT_TRUE(kui_cover_folder_name_ok(std::string(64, 'a')));
  EXPECT_FALSE(kui_cover_folder_name_ok(std::string(65, 'a')));
  fs::create_directories(fs::path(base) / "sub");
  touch(fs::path(base) / "sub" / "front.png");
  EXPECT_TRUE(kui_cover_folder_scan(base, "../" + fs::path(base).filename().string()).empty());
  EXPECT_TRUE(kui_cover_folder_scan(base, "missing").empty());
  fs::remove_all(base);
}

// Textures by file name: "<x>_<w>x<h>..." gives that size, anything else 100x140.
struct FakeTextures {
  // Starts at 1 so that no loaded texture carries the name 0.
  uint32_t next = 1;
  // Textures handed out and not yet freed, so its size shows both leaks and early frees.
  std::map<uint32_t, std::string> live;
  // Each load attempt in call order, failed ones included; nothing clears it during a test.
  std::vector<std::string> loaded;
  static LauncherTexture load(void* u, const char* path) {
    FakeTextures* f = static_cast<FakeTextures*>(u);
    std::string name = fs::path(path).filename().string();
    f->loaded.push_back(name);
    if (name.rfind("bad", 0) == 0) return {};
    int w = 100, h = 140;
    size_t cut = name.find('_');
    // Reads from just after the first underscore: "b_4096x4095.png" gives w = 4096 and h = 4095.
    // With no underscore the defaults stay.
    if (cut != std::string::npos) sscanf(name.c_str() + cut + 1, "%dx%d", &w, &h);
    LauncherTexture t{f->next++, w, h};
    f->live[t.name] = name;
    return t;
  }
  static void free(void* u, LauncherTexture* t) { static_cast<FakeTextures*>(u)->live.erase(t->name); }
};

class CoverGalleryTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    base_ = make_temp_dir("cover_gallery");
    KuiCoverTextureIo io{&textures_, FakeTextures::load, FakeTextures::free};
    kui_set_cover_texture_io(&io);
    kui_cover_gallery_reset();
    model_ = make_model(nullptr, nullptr);
    snprintf(model_->cover_art_folder, sizeof model_->cover_art_folder, "%s", base_.c_str());
  }
  void TearDown() override {
    kui_cover_gallery_reset();
    kui_set_cover_texture_io(nullptr);
    fs::remove_all(base_);
    Harness::TearDown();
  }
  // Writes under base_, not under the model's cover_art_folder, so the gallery finds these files
  // only while the two agree.
  void folder(const char* serial, std::initializer_list<const char*> files) {
    fs::create_directories(fs::path(base_) / serial);
    for (const char* f : files) touch(fs::path(base_) / serial / f);
  }
  // Changes only the model; the gallery notices the new serial at the next draw().
  void serial(const char* s) { snprintf(model_->serial, sizeof model_->serial, "%s", s); }
  void draw() {
    frame([&] { draw_cover_gallery(model_.get(), 300, 400); });
  }

  std::string base_;
  FakeTextures textures_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(CoverGalleryTest, PagingWrapsBothWays) {
  folder("DISC1", {"back.png", "front.png", "extra.png"});
  serial("DISC1");
  auto d = [&] { draw(); };
  draw();
  EXPECT_EQ(kui_cover_gallery_count(), 3u);
  // The load order follows the scan's ranking, not the order in which the files were created, and
  // one draw loads all three.
  EXPECT_EQ(textures_.loaded, (std::vector<std::string>{"front.png", "back.png", "extra.png"}));
  EXPECT_TRUE(logged("1 / 3"));
  // Going back from index 0 wraps to 2, shown as "3 / 3" because the counter is one higher than
  // the index. The two next clicks then give 0 and 1, so the disc change below starts from an
  // index other than 0.
  ASSERT_TRUE(click_item("harness", "##cover_previous", d));
  EXPECT_EQ(kui_cover_gallery_index(), 2u);
  EXPECT_TRUE(logged("3 / 3"));
  ASSERT_TRUE(click_item("harness", "##cover_next", d));
  EXPECT_EQ(kui_cover_gallery_index(), 0u);
  ASSERT_TRUE(click_item("harness", "##cover_next", d));
  EXPECT_EQ(kui_cover_gallery_index(), 1u);
  // Enlarge, then a new disc closes the popup, rescans and starts at 0.
  ASSERT_TRUE(click_item("harness", "##enlarge_cover", d));
  EXPECT_TRUE(kui_cover_gallery_enlarged());
  folder("DISC2", {"a.png", "b.png"});
  serial("DISC2");
  draw();
  draw();
  EXPECT_FALSE(kui_cover_gallery_enlarged());
  // With ImGuiPopupFlags_AnyPopupId ImGui ignores the name passed, so this fails for any popup
  // open at the current level, not just the gallery's.
  EXPECT_FALSE(ImGui::IsPopupOpen("Cover gallery", ImGuiPopupFlags_AnyPopupId));
  EXPECT_EQ(kui_cover_gallery_index(), 0u);
  EXPECT_EQ(kui_cover_gallery_count(), 2u);
  // Five textures were loaded in all, three for DISC1 and two for DISC2; only the last two may
  // remain.
  EXPECT_EQ(textures_.live.size(), 2u) << "the first disc's pictures are freed";
}

TEST_F(CoverGalleryTest, OnePictureHasNoArrowsOrCounter) {
  folder("ONE", {"front.png"});
  serial("ONE");
  auto d = [&] { draw(); };
  // item_state draws through d itself, so no draw() comes first. A result of 0 means the item was
  // not drawn.
  EXPECT_EQ(item_state("harness", "##cover_next", d), 0);
  EXPECT_EQ(item_state("harness", "##cover_previous", d), 0);
  EXPECT_FALSE(logged("1 / 1"));
  EXPECT_EQ(item_state("harness", "##enlarge_cover", d), 2);
}

TEST_F(CoverGalleryTest, PixelBudgetKeepsWhatFits) {
  // The first two leave 4,096 pixels of the budget: the third does not fit,
  // a 64 x 64 one after it fills the budget exactly; a picture that fails to
  // load is skipped.
  folder("BIG", {"a_4096x4096.png", "b_4096x4095.png", "bad.png", "c_4096x4096.png", "z_64x64.png"});
  serial("BIG");
  draw();
  // Kept are a, b and z: 16,777,216 + 16,773,120 + 4,096 = 33,554,432 pixels, which is twice 4096
  // x 4096. Running out of room for c does not end the loop, or z would be missing.
  EXPECT_EQ(kui_cover_gallery_count(), 3u);
  // c was loaded before its size was known, so it must also have been freed again for only three
  // to remain live.
  EXPECT_EQ(textures_.live.size(), 3u);
  EXPECT_EQ(textures_.loaded.size(), 5u);
}

TEST_F(CoverGalleryTest, EmptyFolderShowsTheNotice) {
  serial("NOTHING");
  // This is a global, so it is cleared here instead of relying on what an earlier test left in it.
  kui_cover_texture = {};
  draw();
  EXPECT_TRUE(logged("No readable cover images in this folder."));
  EXPECT_EQ(kui_cover_gallery_count(), 0u);
  serial("bad name");
  draw();
  // Covers both draws, since the list keeps growing through the test: neither the serial without a
  // folder nor the one with a space led to a load.
  EXPECT_TRUE(textures_.loaded.empty());
}

// The fetch button asks the gallery itself whether it holds pictures: a
// gallery found hides it, and once the gallery is let go (a later launcher
// run) a disc without a serial, which never rebuilds it, shows it again.
TEST_F(CoverGalleryTest, TheFetchButtonFollowsTheGalleryItself) {
  model_->host.cover_url_template = "https://covers.example/{serial}.jpg";
  snprintf(model_->base_dir, sizeof model_->base_dir, "%s/", base_.c_str());
  kui_cover_texture = {};
  kui_curl_state = 1;
  // Draws the button without the gallery, so the answer depends on the state that the last draw()
  // or reset left behind.
  auto button = [&] {
    return item_state("harness", "##cover_fetch", [&] {
      frame([&] { draw_cover_fetch_button(model_.get(), theme_, ImVec2(20, 20), 300); });
    });
  };
  folder("DISC1", {"front.png", "back.png"});
  serial("DISC1");
  draw();
  ASSERT_EQ(kui_cover_gallery_count(), 2u);
  EXPECT_EQ(button(), 0);
  kui_cover_gallery_reset();
  serial("");
  draw();
  EXPECT_EQ(button(), 2);
}

// The model's cover-art folder is the one scanned; without one, "artwork" in
// the assets folder is.
TEST_F(CoverGalleryTest, TheModelNamesTheFolder) {
  EXPECT_EQ(kui_cover_base_folder(model_.get()), fs::path(base_));
  // Cutting the string at its first character makes the setting empty, which selects the fallback
  // folder.
  model_->cover_art_folder[0] = 0;
  EXPECT_EQ(kui_cover_base_folder(model_.get()).filename(), "artwork");
  // Set back before the draw, because folder() puts the picture under base_.
  snprintf(model_->cover_art_folder, sizeof model_->cover_art_folder, "%s", base_.c_str());
  folder("DISC2", {"front.png"});
  serial("DISC2");
  draw();
  EXPECT_EQ(textures_.loaded, std::vector<std::string>{"front.png"});
}

}  // namespace
