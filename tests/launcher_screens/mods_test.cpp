// The mods glue, the mod search, the author line's links and the cover button.
#include "kestrel-ui/model/network.h"
#include "kestrel-ui/screens/cover.h"
#include "kestrel-ui/screens/cover_gallery.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/mod_search.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "fake_services.h"
#include "screens_harness.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using screens_test::Harness;
using screens_test::make_model;

namespace {

// Fills the C structs by hand, calls the glue and search functions directly, and reads back return
// values and the model's status text. The byline and cover tests instead draw Dear ImGui frames
// through the harness and look at the log, item states, clicks and toast. Callbacks here are plain
// function pointers, so what they answer sits in static members or behind a user pointer, and a
// test sets it before the call that reads it. The cover code works on globals, which is why
// CoverTest resets them before a test body runs.
KestrelLauncherCModFeature feature(const char* group, const char* id, const char* name) {
  // Zeroing leaves maturity at 0 and status empty, which the search test relies on. The strcpy
  // calls check no bounds, so arguments must fit their fields.
  KestrelLauncherCModFeature f{};
  strcpy(f.group, group);
  strcpy(f.id, id);
  strcpy(f.name, name);
  strcpy(f.package_id, "pkg");
  return f;
}

TEST(ModsGlueTest, FeatureRowsSortAdvancedAndDebugLast) {
  std::vector<KuiFeatureRow> rows = {{0, feature("Video", "b", "Beta")},
                                     {1, feature("Advanced", "a", "Alpha")},
                                     {2, feature("Audio", "debug-server", "Aardvark")},
                                     {3, feature("Audio", "c", "Zed")}};
  std::stable_sort(rows.begin(), rows.end(), kui_mod_feature_row_before);
  std::vector<int> order;
  for (const KuiFeatureRow& r : rows) order.push_back(r.index);
  // Groups come first: Audio, Video, then Advanced, although "Alpha" would lead by name. Inside
  // Audio the id "debug-server" puts Aardvark after Zed, so the indices read 3, 2, 0, 1.
  EXPECT_EQ(order, (std::vector<int>{3, 2, 0, 1}));
  KestrelLauncherCModOption o{};
  KestrelLauncherCModFeature f = feature("Video", "x", "Widescreen");
  // A group that merely repeats the feature's own name does not count as a group of its own.
  strcpy(o.group, "Widescreen");
  EXPECT_FALSE(kui_option_has_own_group(f, o));
  strcpy(o.group, "Colours");
  EXPECT_TRUE(kui_option_has_own_group(f, o));
  EXPECT_STREQ(kui_mod_maturity_badge(1), "EXPERIMENTAL");
  EXPECT_EQ(kui_mod_maturity_badge(3), nullptr);
}

// The callbacks ignore their context pointer and answer from statics, so no Provider object is
// needed. One install_ok serves install and commit, with 1 for success and 0 for failure.
struct Provider {
  static const char* error_text;
  static int install_ok;
  static const char* error(void*) { return error_text; }
  static int install(void*, const char*) { return install_ok; }
  static int commit(void*, const char*) { return install_ok; }
};
const char* Provider::error_text = "";
int Provider::install_ok = 1;

TEST(ModsGlueTest, ProviderFailuresReachTheStatusText) {
  KestrelLauncherCModProvider p{};
  p.last_error = Provider::error;
  auto m = make_model(nullptr, &p);
  // A provider's error text wins over the general message, and an empty text falls back to it. In
  // the last row the install slot is null, so ok plays no part and the text comes from last_error
  // alone.
  struct Case {
    bool install_slot;
    int ok;
    const char* error;
    const char* status;
  } cases[] = {{true, 1, "", "Package installed. Changes apply when you press PLAY."},
               {true, 0, "", "The mod operation failed."},
               {true, 0, "Archive is damaged.", "Archive is damaged."},
               {false, 1, "Not offered.", "Not offered."}};
  for (const Case& c : cases) {
    p.install = c.install_slot ? Provider::install : nullptr;
    Provider::install_ok = c.ok;
    Provider::error_text = c.error;
    // The marker shows that a null path leaves the status alone, while a real path replaces it.
    strcpy(m->mods_status, "unchanged");
    auto done = kui_mod_install_completion(m.get());
    done(nullptr);
    EXPECT_STREQ(m->mods_status, "unchanged");
    done("/tmp/mod.zip");
    EXPECT_STREQ(m->mods_status, c.status);
  }
  p.commit = Provider::commit;
  Provider::install_ok = 0;
  // A null error text must give the same general message as an empty one.
  Provider::error_text = nullptr;
  EXPECT_FALSE(kui_mod_prepare_launch(m.get()));
  EXPECT_STREQ(m->mods_status, "The mod operation failed.");
  Provider::install_ok = 1;
  // Emptied so that the check below can tell that a successful commit writes no status.
  m->mods_status[0] = 0;
  EXPECT_TRUE(kui_mod_prepare_launch(m.get()));
  EXPECT_EQ(m->mods_status[0], 0);
}

// A host whose only BIOS verifier takes the game image still has the BIOS
// checked before the start, for the chosen image.
TEST(ModsGlueTest, TheStartAsksTheBiosVerifierThatTakesTheGameImage) {
  auto m = make_model(nullptr, nullptr);
  m->host.bios_required = 1;
  // The callback puts the image it was given into its message, so the status text proves which
  // path was passed on.
  m->host.bios_verify_context_fn = [](void*, const char*, const char* image, KuiBiosCheck* out) {
    snprintf(out->message, sizeof out->message, "No BIOS runs %s", image);
    return 1;
  };
  EXPECT_FALSE(kui_mod_prepare_launch(m.get()));
  EXPECT_STREQ(m->mods_status, "No BIOS runs /games/starward.sfc");
}

TEST(ModSearchTest, QueriesAreOneSubstring) {
  KestrelLauncherCModPackage p{};
  strcpy(p.display_name, "Crisp Text");
  strcpy(p.id, "crisp");
  strcpy(p.author, "the red team crew");
  // "red crew" fails because the author has "team" between the two words. "text crisp" matches
  // although neither field holds it: it runs from the end of the display name into the id, so the
  // two are searched as one text.
  struct Case {
    const char* query;
    bool match;
  } cases[] = {{"", true}, {nullptr, true}, {"Red Team", true}, {"team crew", true}, {"red crew", false},
               {"CRISP", true}, {"text crisp", true}};
  for (const Case& c : cases) EXPECT_EQ(kui_mod_search_match(c.query, p), c.match) << (c.query ? c.query : "(null)");
  KestrelLauncherCModFeature f = feature("Video", "wide", "Widescreen");
  // No text field of f contains "experimental"; the match comes from maturity 1 and its badge, and
  // goes away once maturity is 0.
  f.maturity = 1;
  strcpy(f.status, "Enabled");
  EXPECT_TRUE(kui_mod_feature_search_match("experimental", f));
  EXPECT_TRUE(kui_mod_feature_search_match("enabled", f));
  f.maturity = 0;
  EXPECT_FALSE(kui_mod_feature_search_match("experimental", f));
  EXPECT_TRUE(kui_text_contains("PlayStation 2", "playstation"));
  EXPECT_FALSE(kui_text_contains("\xC3\x89T\xC3\x89", "\xC3\xA9t"));  // only ASCII letters fold
  // An empty needle is found in nothing, the opposite of kui_mod_search_match, where an empty
  // query matches the package.
  EXPECT_FALSE(kui_text_contains("abc", ""));
  EXPECT_FALSE(kui_text_contains("", "a"));
}

TEST(ModSearchTest, OnlyWebAddressesAreOpened) {
  // The scheme must be lowercase http or https with something after it. A space, a tab or the DEL
  // byte 0x7F anywhere in the address rejects it, and so does a null pointer.
  struct Case {
    const char* url;
    bool safe;
  } cases[] = {{"https://example.org/mod", true}, {"http://example.org", true},  {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},     {"https://", false},          {"https://a b", false},
               {"https://a\tb", false},            {"https://a\x7F", false},     {"HTTPS://EXAMPLE.ORG", false},
               {"ftp://example.org", false},       {nullptr, false}};
  for (const Case& c : cases) EXPECT_EQ(kui_url_safe_to_open(c.url), c.safe) << (c.url ? c.url : "(null)");
}

struct Recorder {
  std::vector<std::string> opened;
  static bool open(void* u, const char* url) {
    // push_back copies the text, so the record stays valid after the caller's string is gone.
    static_cast<Recorder*>(u)->opened.push_back(url);
    return true;
  }
};

class BylineTest : public Harness {};

TEST_F(BylineTest, LinksOpenThroughTheOpenerAndOthersAreText) {
  Recorder rec;
  KuiUrlOpener opener{&rec, Recorder::open};
  kui_set_url_opener(&opener);
  // Zeroing leaves links[2].url empty, the case of an author with a name but no address.
  KestrelLauncherCModAuthorLink links[3]{};
  strcpy(links[0].name, "blue");
  // A file address is not one kui_url_safe_to_open accepts, so "blue" must come out as plain text.
  strcpy(links[0].url, "file:///home/me/.ssh/id_rsa");
  strcpy(links[1].name, "red");
  strcpy(links[1].url, "https://red.example/team");
  strcpy(links[2].name, "art");
  auto draw = [&] { frame([&] { draw_mod_byline("art by red and blue", links, 3, theme_); }); };
  draw();
  EXPECT_TRUE(logged("by: "));
  EXPECT_TRUE(logged("art by ")) << log_;  // a link without a url is plain text
  EXPECT_TRUE(logged("blue"));
  EXPECT_EQ(item_state("harness", "blue", draw), 0);  // drawn as text, not as a link
  ASSERT_TRUE(click_item("harness", "red", draw));
  EXPECT_EQ(rec.opened, (std::vector<std::string>{"https://red.example/team"}));
  // The opener and its recorder are locals of this test, so the setting is cleared before they go
  // out of scope.
  kui_set_url_opener(nullptr);
}

// A web link is Dear ImGui's URL link: after the tooltip delay it offers
// "Open '<url>'", and its right-click menu copies the address.
TEST_F(BylineTest, WebLinksOfferTheAddressAndCopyIt) {
  Recorder rec;
  KuiUrlOpener opener{&rec, Recorder::open};
  kui_set_url_opener(&opener);
  KestrelLauncherCModAuthorLink links[1]{};
  strcpy(links[0].name, "red");
  strcpy(links[0].url, "https://red.example/team");
  auto draw = [&] { frame([&] { draw_mod_byline("by red", links, 1, theme_); }); };
  draw();
  float waited = tooltip_delay("red", "Open 'https://red.example/team'", draw);
  EXPECT_GT(waited, 0.0f);
  ImVec2 at;
  ASSERT_TRUE(find_item("harness", "red", draw, &at));
  mouse(at.x, at.y);
  draw();
  // Button 1 is the right one. Press and release get a frame each, because Dear ImGui opens a
  // context menu on the release.
  ImGui::GetIO().AddMouseButtonEvent(1, true);
  draw();
  ImGui::GetIO().AddMouseButtonEvent(1, false);
  draw();
  // A popup that sizes itself measures its content first and takes that size a frame later; the
  // click below needs the final size.
  draw();
  ImGuiWindow* menu = nullptr;
  // Closed popups stay in the window list, so Active is checked along with the flag.
  for (ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) menu = w;
  ASSERT_NE(menu, nullptr);
  // Emptied so that text left from earlier cannot satisfy the clipboard check.
  ImGui::SetClipboardText("");
  ASSERT_TRUE(logged("Copy Link")) << log_;
  click_at(ImVec2(menu->Pos.x + menu->Size.x / 2, menu->Pos.y + menu->Size.y / 2), draw);  // its one entry
  EXPECT_STREQ(ImGui::GetClipboardText(), "https://red.example/team");
  EXPECT_TRUE(rec.opened.empty());
  kui_set_url_opener(nullptr);
}

// A picture file kui_picture_size accepts.
void write_picture(const std::string& path) {
  std::vector<uint8_t> px(96 * 96 * 3);
  // The seed must not be zero, since xorshift maps zero to zero and the picture would compress to
  // almost nothing.
  uint32_t x = 2463534242u;  // xorshift noise: the file stays well above 1 KiB
  for (uint8_t& b : px) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  // A failed ASSERT returns from this helper alone, and the calling test goes on.
  ASSERT_TRUE(stbi_write_png(path.c_str(), 96, 96, 3, px.data(), 96 * 3));
}

// Holds a fetch in its running state for as long as a test wants. run polls every 2 ms until
// release is set, so it has to be on another thread than the test. release is atomic for that
// reason; picture is a plain string and must be set before the fetch starts.
struct SlowDownloader {
  static std::atomic<bool> release;
  static std::string picture;
  static int run(void*, const char*, const char* out) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::filesystem::copy_file(picture, out, std::filesystem::copy_options::overwrite_existing);
    return 0;
  }
};
std::atomic<bool> SlowDownloader::release{false};
std::string SlowDownloader::picture;

class CoverTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    dir_ = screens_test::make_temp_dir("screens_cover");
    ASSERT_FALSE(dir_.empty());
    model_ = make_model(nullptr, nullptr);
    snprintf(model_->base_dir, sizeof model_->base_dir, "%s/", dir_.c_str());
    strcpy(model_->serial, "SLUS-00001");
    model_->host.cover_url_template = "https://covers.example/{serial}.jpg";
    // These globals outlive a model, so a path, texture or toast from an earlier test would
    // otherwise show up in this one.
    kui_cover_path.clear();
    kui_cover_texture = LauncherTexture{};
    kui_cover_gallery_reset();
    kui_toast_text[0] = 0;
  }
  void TearDown() override {
    kui_cover_texture = LauncherTexture{};
    std::filesystem::remove_all(dir_);
    Harness::TearDown();
  }
  // Gives 0 when the button is not drawn, 1 when it is drawn but disabled, and 2 when it can be
  // clicked.
  int button() {
    return item_state("harness", "##cover_fetch", [&] {
      frame([&] { draw_cover_fetch_button(model_.get(), theme_, ImVec2(20, 20), 300); });
    });
  }
  std::string dir_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(CoverTest, ButtonShowsOnlyWhileNoCoverIsLoaded) {
  kui_curl_state = 1;
  kui_cover_texture = LauncherTexture{5, 256, 352};  // the box art, as the run loop loads it
  EXPECT_EQ(button(), 0);
  kui_cover_texture = LauncherTexture{};
  EXPECT_EQ(button(), 2);
  kui_curl_state = 0;
  EXPECT_EQ(button(), 1);  // no curl: shown, disabled
  kui_curl_state = 1;
  // With an http template the button disappears altogether, even though curl is marked as present,
  // rather than being shown disabled.
  model_->host.cover_url_template = "http://insecure/{serial}";
  EXPECT_EQ(button(), 0);
}

TEST_F(CoverTest, FetchDisablesTheButtonAndTheSaveIsAnnounced) {
  kui_curl_state = 1;
  // Must be false before the start; otherwise the download could end before the running state is
  // checked.
  SlowDownloader::release = false;
  SlowDownloader::picture = dir_ + "/source.png";
  write_picture(SlowDownloader::picture);
  const char* serials[] = {"SLUS-00001"};
  std::string dest = dir_ + "/launcher-cover.jpg";
  ASSERT_TRUE(kui_start_cover_fetch(model_->host.cover_url_template, serials, 1, dest.c_str(), SlowDownloader::run,
                                    nullptr));
  EXPECT_EQ(kui_cover_fetch_state(nullptr), 1);
  EXPECT_EQ(button(), 1);  // running: disabled
  SlowDownloader::release = true;
  // Waits at most about 500 x 5 ms = 2.5 s, and stops early on success or failure alike; the
  // ASSERT after it tells them apart.
  for (int i = 0; i < 500 && kui_cover_fetch_state(nullptr) == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(kui_cover_fetch_state(nullptr), 2);
  // Drawing the button is what picks up the finished fetch: this one frame sets both the toast and
  // the cover path.
  frame([&] { draw_cover_fetch_button(model_.get(), theme_, ImVec2(20, 20), 300); });
  EXPECT_STREQ(kui_toast_text, "Cover saved.");
  EXPECT_EQ(kui_cover_path, dest);  // reloaded from there (this harness has no GL to load it into)
}

}  // namespace
