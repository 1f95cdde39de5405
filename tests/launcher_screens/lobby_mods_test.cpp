// The room's mods: the host's pick of features, and a joining player's list
// whose arrows and Download button start the downloads from the host.
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/lobby_mods.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <cstring>

using screens_test::FakeNet;
using screens_test::Harness;
using screens_test::make_model;

namespace {

// Plays the service side of a room's mod list: the slots read this struct's fields, so a test
// changes an answer by setting a field and sees the downloads asked for in fetched and fetch_all.
// The fixture below joins it to a model and a mod provider, and the tests draw the dialog either
// as the host, who picks features from the provider, or as a guest, who sees the entries. The slot
// functions capture nothing and find the struct through the static self pointer, which the
// constructor sets and the destructor clears.
struct ModRoom {
  FakeNet net;
  std::vector<NetplayLobbyModEntry> entries;
  std::vector<int> fetched;  // slot 62 calls
  int fetch_all = 0, fetch_result = 0, possible = 1, missing = 1;
  static ModRoom* self;
  ModRoom() {
    self = this;
    net.offer_all();
    net.add_member(0, "Hana", false, 20, true, true);
    net.add_member(1, "Me", true, 0);
    net.set(57, +[](void*) { return static_cast<int>(self->entries.size()); });
    net.set(58, +[](void*, int i, void* out) {
      if (i < 0 || i >= static_cast<int>(self->entries.size())) return 0;
      memcpy(out, &self->entries[i], sizeof(NetplayLobbyModEntry));
      return 1;
    });
    // The missing count is a field of its own, not worked out from the entries, so a test can make
    // the two disagree.
    net.set(59, +[](void*) { return self->missing; });
    net.set(60, +[](void*) {
      ++self->fetch_all;
      return self->fetch_result;
    });
    net.set(61, +[](void*) { return self->possible; });
    net.set(62, +[](void*, int i) {
      self->fetched.push_back(i);
      return self->fetch_result;
    });
  }
  ~ModRoom() { self = nullptr; }
  // The record starts zeroed, and each text is cut to its field. The lines argument lands in the
  // description, where a newline separates one host-side line from the next.
  void add(const char* id, const char* version, const char* label, bool installed, const std::string& lines = "",
           bool built_in = false) {
    NetplayLobbyModEntry e{};
    snprintf(e.id, sizeof e.id, "%s", id);
    snprintf(e.version, sizeof e.version, "%s", version);
    snprintf(e.label, sizeof e.label, "%s", label);
    e.installed = installed;
    e.built_in = built_in;
    snprintf(e.description, sizeof e.description, "%s", lines.c_str());
    entries.push_back(e);
  }
};
ModRoom* ModRoom::self = nullptr;

class LobbyModsTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    m_ = make_model(&room_.net.table, &provider_);
    // The order is relied on below: row 0 is not installed, row 1 is installed and row 2, the
    // last, is built in.
    room_.add("swift.walk", "1.2.0", "Swift Walk", false, "patch bank 00");
    room_.add("hd.font", "0.9", "HD Font", true);
    room_.add("core", "1", "Core", false, "", true);
  }
  void draw(bool host = false) {
    frame([&] { draw_lobby_mods_dialog(m_.get(), theme_, &room_.net.table, host); });
  }
  // ImGui makes a child window's full name from its parent's name and an id, so the list is looked
  // up by the part that is known. The result is empty until the dialog has been drawn.
  std::string plan_list() const {
    for (ImGuiWindow* w : GImGui->Windows)
      if (strstr(w->Name, "##lobby_plan_list")) return w->Name;
    return {};
  }
  // Declared before the model, which holds pointers to this room's table and to the provider;
  // members are destroyed in reverse order, so the model goes first.
  ModRoom room_;
  KestrelLauncherCModProvider provider_{};
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(LobbyModsTest, RecordTextsEndInsideTheirFields) {
  NetplayLobbyModEntry junk;
  // Fills every byte, leaving no terminator in any text. The lengths below come out as size minus
  // one only if the getter ends each field itself.
  memset(&junk, 'A', sizeof junk);
  junk.installed = junk.built_in = 0;
  room_.entries = {junk};
  NetplayLobbyModEntry e;
  ASSERT_TRUE(kui_net_lobby_mod_get(&room_.net.table, 0, &e));
  EXPECT_EQ(strlen(e.id), sizeof e.id - 1);
  EXPECT_EQ(strlen(e.version), sizeof e.version - 1);
  EXPECT_EQ(strlen(e.label), sizeof e.label - 1);
  EXPECT_EQ(strlen(e.status), sizeof e.status - 1);
  EXPECT_EQ(strlen(e.description), sizeof e.description - 1);
  EXPECT_FALSE(kui_net_lobby_mod_get(&room_.net.table, 3, &e));
  // The slot wrote nothing for index 3, and the record still held the letters of the read before,
  // so the getter must have emptied it.
  EXPECT_EQ(e.id[0], 0);
  EXPECT_FALSE(kui_net_lobby_mod_get(nullptr, 0, &e));
}

TEST_F(LobbyModsTest, DownloadCallsTheHostAtOnceAndSaysWhenItDidNotStart) {
  m_->ui.net.mods_open = 1;
  // A guest's view, as draw takes host as false by default.
  auto d = [&] { draw(); };
  d();
  EXPECT_EQ(ImGui::FindWindowByName("Lobby Mods")->Size.x, 520.0f) << "the dialog opens 520 wide";
  d();
  EXPECT_TRUE(logged("1 mod(s) unavailable.")) << log_;
  EXPECT_TRUE(logged("host runs: patch bank 00")) << log_;
  // With a result of 0 the download counts as started and the status stays empty. The second click
  // gets 1, which still reaches the service but leaves the failure text for the next frame to
  // show.
  ASSERT_TRUE(click_item("Lobby Mods", "Download", d));
  EXPECT_EQ(room_.fetch_all, 1);
  EXPECT_EQ(m_->mods_status[0], 0);
  room_.fetch_result = 1;
  ASSERT_TRUE(click_item("Lobby Mods", "Download", d));
  EXPECT_EQ(room_.fetch_all, 2);
  d();
  EXPECT_TRUE(logged("The download did not start. Leave and re-join to be offered these mods, or install them "
                     "yourself."))
      << log_;
  // Without downloads from the host the build says so and offers no button.
  room_.possible = 0;
  d();
  EXPECT_TRUE(logged("This build cannot download mods from the host yet.")) << log_;
}

// The count of missing mods is the service's, whatever the rows shown say.
TEST_F(LobbyModsTest, TheMissingCountIsTheServices) {
  m_->ui.net.mods_open = 1;
  // The rows stay the same throughout and only the service's number changes. The label follows it:
  // 3 gives "Download All", 1 gives "Download" and 0 gives no button.
  const struct {
    int missing;
    std::vector<const char*> texts;
    const char* button;
  } cases[] = {
      {3, {"3 mod(s) unavailable.", "Download All fetches the 3 missing mod(s)"}, "Download All"},
      {1, {"1 mod(s) unavailable.", "Download All fetches the 1 missing mod(s)"}, "Download"},
      {0, {"You have every mod this lobby needs."}, nullptr},
  };
  for (const auto& c : cases) {
    room_.missing = c.missing;
    draw();
    draw();
    for (const char* text : c.texts) EXPECT_TRUE(logged(text)) << c.missing << ": " << log_;
    if (c.button) {
      const ImRect* button = item_box(c.button);
      ASSERT_TRUE(button) << c.button;
      EXPECT_EQ(button->GetWidth(), 200.0f);
    } else {
      EXPECT_FALSE(logged("unavailable")) << log_;
    }
  }
}

// The host's list draws every option of an enabled feature, and a guest's
// list every host-side line of an entry, an empty one too.
TEST_F(LobbyModsTest, EveryOptionAndEveryHostLineIsDrawn) {
  static std::vector<int> asked;
  asked.clear();
  provider_.feature_count = [](void*) { return 1; };
  provider_.feature_get = [](void*, int i, KestrelLauncherCModFeature* f) {
    if (i != 0) return 0;
    snprintf(f->id, sizeof f->id, "walk");
    snprintf(f->package_id, sizeof f->package_id, "swift");
    f->enabled = 1;
    // Far more options than fit on screen, so a cap on the count or skipping of rows out of view
    // would show: the last index asked for must be 299.
    f->option_count = 300;
    return 1;
  };
  provider_.feature_option_get = [](void*, const char*, const char*, int j, KestrelLauncherCModOption* o) {
    asked.push_back(j);
    snprintf(o->key, sizeof o->key, "opt%d", j);
    return 1;
  };
  m_->ui.net.mods_open = 1;
  draw(true);
  draw(true);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), 299);

  room_.entries = {};
  // The middle line is empty and still has to get its "host runs:" prefix, which is why three are
  // counted.
  room_.add("swift.walk", "1.2.0", "Swift Walk", false, "first\n\nthird");
  draw();
  size_t lines = 0;
  // Each search restarts one character past the last hit, so no prefix is counted twice.
  for (size_t at = log_.find("host runs:"); at != std::string::npos; at = log_.find("host runs:", at + 1)) ++lines;
  EXPECT_EQ(lines, 3u) << log_;
  EXPECT_TRUE(logged("host runs: third")) << log_;
}

// Every row of a guest's list ends in the download arrow, a built-in entry's
// too: a click fetches that entry.
TEST_F(LobbyModsTest, EveryRowHasTheDownloadArrowABuiltInOneToo) {
  m_->ui.net.mods_open = 1;
  auto d = [&] { draw(); };
  d();
  d();
  std::string list = plan_list();
  ASSERT_FALSE(list.empty());
  // The row index tells apart the arrows, which share one label. Row 1 is fetched although it is
  // already installed.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(click_item(list.c_str(), "##get", d, i)) << i;
  EXPECT_EQ(room_.fetched, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m_->mods_status[0], 0);
}

TEST_F(LobbyModsTest, TheArrowSaysWhyADownloadDidNotStart) {
  m_->ui.net.mods_open = 1;
  auto d = [&] { draw(); };
  d();
  d();
  // A result of -2 has its own wording for a download still under way; 5 stands for the other
  // failures and gets the general one. Both texts name the entry by its label.
  const struct {
    int result;
    const char* status;
  } cases[] = {{-2, "Already downloading \xE2\x80\x94 let it finish, then get Swift Walk."},
               {5, "Could not start the download for Swift Walk."}};
  for (const auto& c : cases) {
    room_.fetch_result = c.result;
    ASSERT_TRUE(click_item(plan_list().c_str(), "##get", d, 0));
    EXPECT_STREQ(m_->mods_status, c.status);
  }
}

// A guest's list leaves out every installed entry whose feature this copy
// blocks, a built-in one too.
TEST_F(LobbyModsTest, InstalledEntriesOnlyWhenTheirFeatureIsAvailable) {
  // Blocking is switched on for the provider and restricted for each feature. The feature ids
  // repeat the entry ids "hd.font" and "core", which ties the two lists together; "swift.walk" has
  // no such feature.
  provider_.flags.blocking = 1;
  provider_.feature_count = [](void*) { return 2; };
  provider_.feature_get = [](void*, int i, KestrelLauncherCModFeature* f) {
    if (i < 0 || i > 1) return 0;
    snprintf(f->id, sizeof f->id, "%s", i == 0 ? "hd.font" : "core");
    f->restricted = 1;
    return 1;
  };
  room_.entries.back().installed = 1;  // "core": built in and installed
  m_->ui.net.mods_open = 1;
  auto d = [&] { draw(); };
  d();
  d();
  EXPECT_TRUE(logged("Swift Walk")) << log_;  // not installed: listed
  EXPECT_FALSE(logged("HD Font")) << log_;
  EXPECT_FALSE(logged("Core")) << log_;
}

TEST_F(LobbyModsTest, TheHostPicksFeaturesForTheRoom) {
  // Starts at -1 so that a callback never called differs from one that switched the feature off.
  // Both statics are set again below because they outlive the test.
  static int enabled = -1, changed = 0;
  enabled = -1;
  changed = 0;
  provider_.feature_count = [](void*) { return 1; };
  provider_.feature_get = [](void*, int i, KestrelLauncherCModFeature* f) {
    if (i != 0) return 0;
    snprintf(f->id, sizeof f->id, "walk");
    snprintf(f->package_id, sizeof f->package_id, "swift");
    snprintf(f->name, sizeof f->name, "Swift Walk");
    snprintf(f->package_version, sizeof f->package_version, "1.2.0");
    // Reports the pick back, so the list sees the feature as enabled on frames after the click.
    f->enabled = enabled == 1;
    f->needs_attention = 1;  // a warning that carries no note
    return 1;
  };
  provider_.feature_enable = [](void*, const char*, const char*, int on) {
    enabled = on;
    return 1;
  };
  room_.net.set(56, +[](void*) { ++changed; });
  m_->ui.net.mods_open = 1;
  auto d = [&] { draw(true); };
  d();
  d();
  EXPECT_TRUE(logged("Everyone in this lobby runs the mods you pick here.")) << log_;
  EXPECT_TRUE(logged("! Swift Walk")) << "the warning mark stands on the flag alone: " << log_;
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string(w->Name).find("##lobby_mod_list") != std::string::npos) list = w;
  ASSERT_NE(list, nullptr);
  int row = 0;
  // Rebuilds the checkbox's ImGui id by hand: the row number is hashed with the list window's id
  // as seed, and the label with that result. It has to match the id nesting in the dialog, or the
  // item is not found.
  ImGuiID box = ImHashStr("##en", 0, ImHashData(&row, sizeof row, list->ID));
  ImVec2 at;
  ASSERT_TRUE(find_item_id(list->Name, box, d, &at));
  click_at(at, d);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(changed, 1) << "the room hears that its mod set changed";
  // Picking features as the host must not start a download.
  EXPECT_TRUE(room_.fetched.empty());
}

}  // namespace
