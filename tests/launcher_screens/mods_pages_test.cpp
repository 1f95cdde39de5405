// The mods view against a fake provider: "Disable all" and its rollback, the
// features list and detail texts, "Open folder" through the folder opener,
// the packages page's removal and the view's blocks.
#include "kestrel-ui/screens/folder_open.h"
#include "kestrel-ui/screens/mod_features_page.h"
#include "kestrel-ui/screens/mod_option_rows.h"
#include "kestrel-ui/screens/mod_packages_page.h"
#include "kestrel-ui/screens/mods_view.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using screens_test::make_model;

namespace {

// The callbacks read the vectors at each call, so a test can change them between two frames.
// Switching, setting options or paths and removing are recorded in calls in the order they arrive.
// user_data points back at the object itself, so a copy would still have its callbacks work on the
// first one; keep it in place.
struct FakeProvider {
  KestrelLauncherCModProvider table{};
  std::vector<KestrelLauncherCModFeature> features;
  std::vector<KestrelLauncherCModPackage> packages;
  std::vector<KestrelLauncherCModResource> resources;
  std::vector<KestrelLauncherCModIssue> failures;
  std::vector<KestrelLauncherCModOption> options;
  std::vector<std::string> calls;
  // refuse_feature is the id whose switching off fails; an empty string matches no feature that
  // has an id. error is what last_error answers, whether or not a call has failed.
  std::string refuse_feature, error = "provider refused";
  // Index at which feature_get fails, to break a read in the middle of the list. With -1 no index
  // is refused beyond those out of range.
  int refuse_get = -1;
  bool remove_ok = true;

  static FakeProvider& of(void* u) { return *static_cast<FakeProvider*>(u); }
  FakeProvider() {
    table.user_data = this;
    // The pointer leads into the string of the fake, so it holds only until the test changes
    // error. A cleared error gives an empty text, not null.
    table.last_error = [](void* u) -> const char* { return of(u).error.c_str(); };
    table.feature_count = [](void* u) { return static_cast<int>(of(u).features.size()); };
    table.feature_get = [](void* u, int i, KestrelLauncherCModFeature* out) {
      FakeProvider& f = of(u);
      if (i < 0 || i >= static_cast<int>(f.features.size()) || i == f.refuse_get) return 0;
      *out = f.features[i];
      return 1;
    };
    table.feature_enable = [](void* u, const char* pkg, const char* id, int on) {
      FakeProvider& f = of(u);
      // Recorded before the refusal is decided, so a refused call appears in the list too, as "off
      // c" does in the rollback test.
      f.calls.push_back(std::string(on ? "on " : "off ") + id);
      // Only switching off can be refused. Switching on still works for the same id, which a
      // rollback depends on.
      if (!on && f.refuse_feature == id) return 0;
      for (auto& x : f.features)
        if (strcmp(x.package_id, pkg) == 0 && strcmp(x.id, id) == 0) x.enabled = on;
      return 1;
    };
    table.feature_option_get = [](void* u, const char*, const char*, int i, KestrelLauncherCModOption* out) {
      FakeProvider& f = of(u);
      if (i < 0 || i >= static_cast<int>(f.options.size())) return 0;
      *out = f.options[i];
      return 1;
    };
    table.feature_set_option = [](void* u, const char*, const char*, const char* key, const char* value) {
      of(u).calls.push_back(std::string("set ") + key + "=" + value);
      return 1;
    };
    // The package and feature ids go unused here and in the option callbacks, so every feature of
    // the fake has the same resources and options.
    table.feature_resource_count = [](void* u, const char*, const char*) {
      return static_cast<int>(of(u).resources.size());
    };
    table.feature_resource_get = [](void* u, const char*, const char*, int i, KestrelLauncherCModResource* out) {
      FakeProvider& f = of(u);
      if (i < 0 || i >= static_cast<int>(f.resources.size())) return 0;
      *out = f.resources[i];
      return 1;
    };
    table.feature_resource_set_path = [](void* u, const char*, const char*, const char* key, const char* path) {
      of(u).calls.push_back(std::string("path ") + key + "=" + path);
      return 1;
    };
    table.package_count = [](void* u) { return static_cast<int>(of(u).packages.size()); };
    table.package_get = [](void* u, int i, KestrelLauncherCModPackage* out) {
      FakeProvider& f = of(u);
      if (i < 0 || i >= static_cast<int>(f.packages.size())) return 0;
      *out = f.packages[i];
      return 1;
    };
    table.remove = [](void* u, const char* id, const char* version) {
      FakeProvider& f = of(u);
      // Recorded first, so an attempt shows in calls even when remove_ok makes it fail.
      f.calls.push_back(std::string("remove ") + id + " " + version);
      if (!f.remove_ok) return 0;
      for (size_t i = 0; i < f.packages.size(); ++i)
        if (strcmp(f.packages[i].id, id) == 0) f.packages.erase(f.packages.begin() + i);
      return 1;
    };
    table.load_failure_count = [](void* u) { return static_cast<int>(of(u).failures.size()); };
    table.load_failure_get = [](void* u, int i, KestrelLauncherCModIssue* out) {
      FakeProvider& f = of(u);
      if (i < 0 || i >= static_cast<int>(f.failures.size())) return 0;
      *out = f.failures[i];
      return 1;
    };
  }
  // The struct starts zeroed, so the description is empty and there are no options unless a test
  // fills them in. An empty group is allowed and is listed under "General".
  void add(const char* pkg, const char* id, const char* name, bool enabled, const char* group = "") {
    KestrelLauncherCModFeature f{};
    strcpy(f.package_id, pkg);
    strcpy(f.id, id);
    strcpy(f.name, name);
    strcpy(f.group, group);
    f.enabled = enabled;
    features.push_back(f);
  }
  void add_package(const char* id, const char* name, const char* version) {
    KestrelLauncherCModPackage p{};
    strcpy(p.id, id);
    strcpy(p.display_name, name);
    strcpy(p.version, version);
    // The removal tests click the Remove button, so each package added here carries the flag.
    p.removable = 1;
    packages.push_back(p);
  }
};

// Keeps the addresses it is asked to open and reports success without opening anything. The
// recorder comes in through the user pointer, so it has to live as long as the hook is set.
struct RecordingOpener {
  std::vector<std::string> opened;
  static bool open(void* u, const char* address, std::string*) {
    static_cast<RecordingOpener*>(u)->opened.push_back(address);
    return true;
  }
};

}  // namespace

TEST(DisableAllTest, RefusalPutsBackWhatWasSwitchedOff) {
  FakeProvider fp;
  fp.add("pkg", "a", "A", true);
  fp.add("pkg", "b", "B", true);
  fp.add("pkg", "off", "Off", false);
  fp.add("pkg", "c", "C", true);
  fp.add("psx.runtime.settings", "rt", "Runtime", true);  // a settings package: left alone
  fp.add("pkg", "d", "D", true);
  fp.add("pkg", "e", "E", true);
  fp.refuse_feature = "c";
  auto m = make_model(nullptr, &fp.table);
  kui_mod_disable_all(m.get());
  // The run follows the list and leaves out the feature that is already off and the settings
  // package. The refusal at c stops it, so d and e are never touched, and what was switched off
  // goes back on in reverse: b, then a.
  EXPECT_EQ(fp.calls, (std::vector<std::string>{"off a", "off b", "off c", "on b", "on a"}));
  // Every feature has to end as it began, so 0 is expected for "off" alone.
  for (const auto& f : fp.features)
    EXPECT_EQ(f.enabled, strcmp(f.id, "off") == 0 ? 0 : 1) << f.id;
  EXPECT_STREQ(m->mods_status, "provider refused");
  // No message kept: the provider's text at the time, or the default.
  fp.calls.clear();
  // last_error now answers an empty text, which counts as no message and brings the default.
  fp.error.clear();
  kui_mod_disable_all(m.get());
  EXPECT_STREQ(m->mods_status, "The mod operation failed.");
  // All succeed.
  fp.refuse_feature.clear();
  fp.calls.clear();
  // The two failed runs put their features back on, so this one starts from the same state as the
  // first.
  kui_mod_disable_all(m.get());
  EXPECT_STREQ(m->mods_status, "All mod features disabled. Changes apply on PLAY.");
  // The settings package keeps its 1 here too, on the path where nothing fails.
  for (const auto& f : fp.features)
    EXPECT_EQ(f.enabled, strcmp(f.package_id, "psx.runtime.settings") == 0 ? 1 : 0) << f.id;
}

TEST(DisableAllTest, AFailedSnapshotChangesNothing) {
  FakeProvider fp;
  fp.add("pkg", "a", "A", true);
  fp.add("pkg", "b", "B", true);
  // The whole list is read before anything is switched off. Index 0 reads well and index 1 fails,
  // so even a, which was read, must stay as it is and calls must stay empty.
  fp.refuse_get = 1;
  auto m = make_model(nullptr, &fp.table);
  kui_mod_disable_all(m.get());
  EXPECT_TRUE(fp.calls.empty());
  EXPECT_STREQ(m->mods_status, "provider refused");
}

TEST(DisableAllTest, AnUnterminatedErrorIsCutToTheStatusField) {
  FakeProvider fp;
  fp.add("pkg", "a", "A", true);
  fp.refuse_feature = "a";
  // The string itself does end, after 1024 characters. It is the copy in the status field that has
  // to be cut and closed.
  fp.error = std::string(1024, 'e');
  auto m = make_model(nullptr, &fp.table);
  kui_mod_disable_all(m.get());
  // strlen stopping at 255 shows that an end mark was written behind the part that was kept.
  EXPECT_EQ(strlen(m->mods_status), 255u);
}

TEST(FolderSelectionTest, ChecksAndAddresses) {
  // The blank in the name is there for the address check below, where it has to come out as %20.
  std::string dir = screens_test::make_temp_dir("folder check");
  std::string address, error;
  EXPECT_FALSE(kui_folder_selection_check("", &address, &error));
  EXPECT_EQ(error, "No folder selected.");
  EXPECT_FALSE(kui_folder_selection_check(nullptr, &address, &error));
  // A query that fails gives its own message; a file that is no folder the fixed text.
  EXPECT_FALSE(kui_folder_selection_check((dir + "/missing").c_str(), &address, &error));
  // This is the C library's wording for ENOENT on POSIX systems, so the expected text depends on
  // the platform.
  EXPECT_EQ(error, "No such file or directory");
  // Three checks have failed by now, and none of them may leave an address behind.
  EXPECT_TRUE(address.empty());
  const std::string file = dir + "/plain";
  fclose(fopen(file.c_str(), "w"));
  EXPECT_FALSE(kui_folder_selection_check(file.c_str(), &address, &error));
  EXPECT_EQ(error, "The selected folder does not exist.");
  ASSERT_TRUE(kui_folder_selection_check(dir.c_str(), &address, &error));
  EXPECT_EQ(address, kui_file_address(dir.c_str()));
  EXPECT_NE(address.find("folder%20check"), std::string::npos);
  fs::remove_all(dir);
}

class ModsPageTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    // The override replaces the base version, so that one has to be called by hand before any
    // frame is drawn.
    Harness::SetUp();
    m_ = make_model(nullptr, &fp_.table);
  }
  // Draws a single frame. The find and click helpers receive it as a callback, because they need
  // to draw further frames themselves.
  void draw_features() {
    frame([&] { draw_mod_features(m_.get(), theme_); });
  }
  FakeProvider fp_;
  // Declared after fp_ and so destroyed first, while the provider table it was made with still
  // exists.
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(ModsPageTest, EmptyAndUnmatchedLists) {
  // The install button names the package extension whole, on both pages.
  const std::string extension = "." + std::string(120, 'x');
  // The table holds just the pointer, so the string must live until the field goes back to null
  // further down. With its dot the extension has 121 characters, enough to show a label that gets
  // cut.
  fp_.table.package_extension = extension.c_str();
  // The plus turns the lambda into a plain function pointer. Its answer does not matter, as the
  // button is looked at but not clicked.
  if (!fp_.table.install) fp_.table.install = +[](void*, const char*) { return 0; };
  draw_features();
  EXPECT_TRUE(logged("Install " + extension)) << log_;
  fp_.add_package("one", "One", "1.0");
  frame([&] { draw_mod_packages(m_.get(), theme_); });
  EXPECT_TRUE(logged("Install " + extension)) << log_;
  fp_.packages.clear();
  fp_.table.package_extension = nullptr;
  draw_features();
  EXPECT_TRUE(logged("No mod features installed."));
  EXPECT_TRUE(logged("Install or select a feature to configure it."));
  fp_.add("pkg", "a", "Alpha", true, "Video");
  fp_.add("pkg", "b", "Beta", false);
  // Matches neither Alpha nor Beta, so the list is empty although features are installed, which
  // has a message of its own.
  strcpy(m_->ui.mod_search, "zzz");
  draw_features();
  EXPECT_TRUE(logged("No matching features."));
  EXPECT_TRUE(logged("Alpha"));  // the selection keeps the first eligible feature
  m_->ui.mod_search[0] = 0;
  draw_features();
  // Beta has no group and comes under this heading; "Video" is the group of Alpha.
  EXPECT_TRUE(logged("General"));
  EXPECT_TRUE(logged("Video"));
}

// A selection past the end takes the last feature; one before the start
// selects nothing and so takes the first feature of the sorted list.
TEST_F(ModsPageTest, TheSelectionIsClampedIntoTheList) {
  // The provider has Zeta at 0 and Alpha at 1, while the sorted list begins with Alpha. The two
  // orders differ so that a mix-up would show.
  fp_.add("pkg", "z", "Zeta", true);
  fp_.add("pkg", "a", "Alpha", true);  // sorted first
  struct Case {
    int selected, after;
  } cases[] = {{0, 0}, {1, 1}, {7, 1}, {-1, 1}, {-9, 1}};
  // The index counts in provider order. 7 becomes 1 because that is the last feature; -1 and -9
  // become 1 for another reason, namely that Alpha sorts first.
  for (const Case& c : cases) {
    m_->ui.mod_selected_feature = c.selected;
    draw_features();
    EXPECT_EQ(m_->ui.mod_selected_feature, c.after) << c.selected;
  }
}

TEST_F(ModsPageTest, OpenFolderOpensTheFolderAddressAndReportsIt) {
  std::string dir = screens_test::make_temp_dir("mod res");
  fp_.add("pkg", "a", "Alpha", true);
  KestrelLauncherCModResource r{};
  strcpy(r.key, "pack");
  strcpy(r.label, "Texture pack");
  strcpy(r.kind, "directory");
  strcpy(r.path, dir.c_str());
  fp_.resources.push_back(r);
  KestrelLauncherCModResource managed{};
  strcpy(managed.key, "hidden");
  strcpy(managed.label, "Never listed");
  strcpy(managed.kind, "managed");
  fp_.resources.push_back(managed);
  RecordingOpener opener;
  KuiFolderOpener hook{&opener, RecordingOpener::open};
  kui_set_folder_opener(&hook);
  draw_features();
  // The braces left required at 0, hence the "(optional)" after the label.
  EXPECT_TRUE(logged("Texture pack (optional)"));
  EXPECT_FALSE(logged("Never listed"));
  // ImGui builds the full name of a child window from its parent's name and an id, so it is looked
  // up and not written out.
  std::string detail = screens_test::child_window("harness", "##mod_feature_detail");
  ASSERT_FALSE(detail.empty());
  // The button sits under the resource's id scope.
  ImGuiWindow* w = ImGui::FindWindowByName(detail.c_str());
  // ImGui hashes a label with the id of the enclosing scope as the seed. The chain is the window's
  // id, then the resource key "pack", then the button label; a change in the order or the scope
  // gives another id.
  ImGuiID id = ImHashStr("Open folder", 0, ImHashStr("pack", 0, w->ID));
  ImVec2 at;
  ASSERT_TRUE(find_item_id(detail.c_str(), id, [&] { draw_features(); }, &at));
  click_at(at, [&] { draw_features(); });
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], kui_file_address(dir.c_str()));
  EXPECT_STREQ(m_->mods_status, "Texture pack opened.");
  // The hook points at the local opener, so it has to be taken out before that goes out of scope.
  kui_set_folder_opener(nullptr);
  fs::remove_all(dir);
}

// With only the alternative setter (word 35) the Files section lists the
// resources marked for it and no other.
TEST_F(ModsPageTest, OnlyTheAlternativeSetterListsTheResourcesMarkedForIt) {
  fp_.add("pkg", "a", "Alpha", true);
  KestrelLauncherCModResource marked{};
  strcpy(marked.key, "rom");
  strcpy(marked.label, "Original ROM");
  strcpy(marked.kind, "file");
  marked.import = 1;
  // Copied so that the two differ only in key, label and the import flag. The flag alone then
  // decides which one is listed.
  KestrelLauncherCModResource plain = marked;
  strcpy(plain.key, "music");
  strcpy(plain.label, "Music");
  plain.import = 0;
  fp_.resources = {marked, plain};
  // The constructor of the fake sets this callback, so it has to be nulled to leave import_content
  // as the only setter.
  fp_.table.feature_resource_set_path = nullptr;
  fp_.table.import_content = [](void*, const char*, const char*, const char*, const char*, const char*,
                                KuiJobProgressFn, void*, char*, size_t) { return 1; };
  draw_features();
  EXPECT_TRUE(logged("Files")) << log_;
  EXPECT_TRUE(logged("Original ROM (optional)")) << log_;
  EXPECT_FALSE(logged("Music")) << log_;
}

// The "inputs" feature carries the "osd" feature's Input Display combo, whose
// hover shows the "osd" description, an empty one as well.
TEST_F(ModsPageTest, InputDisplayComboShowsTheOsdDescription) {
  fp_.add("pkg", "inputs", "Inputs", true);
  fp_.add("pkg", "osd", "On-screen display", false);
  for (const char* description : {"Shows the pressed buttons", ""}) {
    // features[1] is "osd", while the pane shows "inputs", so the text has to come from the other
    // feature.
    strcpy(fp_.features[1].description, description);
    draw_features();
    std::string detail = screens_test::child_window("harness", "##mod_feature_detail");
    ASSERT_FALSE(detail.empty());
    ImVec2 at;
    ASSERT_TRUE(find_item(detail.c_str(), "##input_display", [&] { draw_features(); }, &at)) << description;
    // ImGui's name for the first tooltip window. The window object stays around after its first
    // use, so Active is what tells that it was drawn this time. The hover comes from find_item,
    // which leaves the mouse on the combo.
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_TRUE(tip && tip->Active) << description;
    if (description[0]) EXPECT_TRUE(logged(description));
    // Takes the mouse off the combo, so that the next description starts without a hover.
    mouse(-100, -100);
  }
}

TEST_F(ModsPageTest, RemovingMovesTheSelectionUp) {
  fp_.table.feature_count = nullptr;  // a provider that manages whole packages
  fp_.add_package("one", "One", "1.0");
  fp_.add_package("two", "Two", "2.0");
  m_->ui.mod_selected_package = 1;
  auto draw = [&] { frame([&] { draw_mod_packages(m_.get(), theme_); }); };
  draw();
  EXPECT_TRUE(logged("Two"));
  std::string detail = screens_test::child_window("harness", "##mod_detail");
  ASSERT_FALSE(detail.empty());
  // This first Remove only opens the question; nothing has been removed yet.
  ASSERT_TRUE(click_item(detail.c_str(), "Remove", draw));
  draw();
  EXPECT_TRUE(logged("Remove Two 2.0 from this installation?"));
  // The button in the dialog has the same label but sits in another window, and it is the one that
  // calls the provider.
  ASSERT_TRUE(click_item("Remove mod package?", "Remove", draw));
  EXPECT_EQ(fp_.calls.back(), "remove two 2.0");
  // Two stood at index 1. Only One is left, so the selection has to move to 0 to stay within the
  // list.
  EXPECT_EQ(m_->ui.mod_selected_package, 0);
  fp_.packages.clear();
  draw();
  EXPECT_TRUE(logged("No matching packages."));
  EXPECT_TRUE(logged("Install or select a package to configure it."));
}

// With a provider of features there is no Enabled box: Remove stands on the
// line of the small space above it, one item spacing in, as after the box.
TEST_F(ModsPageTest, RemoveFollowsOnTheSameLineWithoutTheEnabledBox) {
  fp_.add_package("one", "One", "1.0");
  auto draw = [&] { frame([&] { draw_mod_packages(m_.get(), theme_); }); };
  draw();
  draw();
  ASSERT_FALSE(logged("Enabled")) << log_;
  std::string detail = screens_test::child_window("harness", "##mod_detail");
  const ImRect* remove = item_box("Remove");
  ImGuiWindow* pane = ImGui::FindWindowByName(detail.c_str());
  ASSERT_TRUE(remove && pane);
  // A button on a line of its own would start at the content edge itself, without the spacing.
  EXPECT_NEAR(remove->Min.x, pane->ContentRegionRect.Min.x + ImGui::GetStyle().ItemSpacing.x, 0.5f);
}

// The packages page checks the BIOS again after the Enabled box (which switches what
// runs with the game), not after removing a package, which leaves that as it was.
TEST_F(ModsPageTest, TheBiosIsCheckedAgainAfterEnablingNotAfterRemoving) {
  // The callback has no captures and can reach the counter only because it is static. A static
  // keeps its value, hence the reset in the next statement.
  static int checks;
  checks = 0;
  m_->host.bios_required = 1;
  m_->host.bios_verify_fn = [](const char*, KuiBiosCheck* out) {
    ++checks;
    out->usable = 1;
    return 1;
  };
  fp_.table.feature_count = nullptr;  // a provider that manages whole packages
  fp_.add_package("one", "One", "1.0");
  auto draw = [&] { frame([&] { draw_mod_packages(m_.get(), theme_); }); };
  draw();
  std::string detail = screens_test::child_window("harness", "##mod_detail");
  ASSERT_FALSE(detail.empty());
  ASSERT_TRUE(click_item(detail.c_str(), "Enabled", draw));
  EXPECT_GT(checks, 0);
  // Taken after the Enabled click. The two Remove clicks and all the frames drawn for them must
  // leave this number as it is.
  const int after_enabling = checks;
  ASSERT_TRUE(click_item(detail.c_str(), "Remove", draw));
  ASSERT_TRUE(click_item("Remove mod package?", "Remove", draw));
  EXPECT_EQ(fp_.calls.back(), "remove one 1.0");
  EXPECT_EQ(checks, after_enabling);
}

TEST_F(ModsPageTest, ViewShowsFailuresAndFallsBackToPackages) {
  KestrelLauncherCModIssue bad{};
  strcpy(bad.subject, "Broken Mod");
  strcpy(bad.message, "manifest.toml: missing id");
  fp_.failures.push_back(bad);
  auto draw = [&] { frame([&] { draw_mods_view(m_.get(), theme_); }); };
  draw();
  EXPECT_TRUE(logged("1 mod package could not be loaded"));
  EXPECT_TRUE(logged("Broken Mod"));
  EXPECT_TRUE(logged("Installed packages"));
  // A second entry is enough for the plural wording; its text may repeat the first.
  fp_.failures.push_back(bad);
  // Without a way to switch features the view goes to the packages page by itself: mods_page turns
  // 1 without a click, and the link to that page is gone.
  fp_.table.feature_enable = nullptr;
  draw();
  EXPECT_TRUE(logged("2 mod packages could not be loaded"));
  EXPECT_FALSE(logged("Installed packages"));
  EXPECT_EQ(m_->ui.mods_page, 1);
}

// The combo shows the name of the preset whose id the provider answers (an empty
// id is an id like any other) and marks that item; no answer means no preset.
TEST_F(ModsPageTest, PresetComboShowsAndSelectsTheCurrentPreset) {
  // Static because the callbacks below have no captures. The vector is refilled and current is set
  // anew for each case, so nothing carries over.
  static std::vector<KestrelLauncherCModPreset> presets;
  static const char* current;
  presets.assign(2, KestrelLauncherCModPreset{});
  strcpy(presets[0].name, "Stock Tuning");  // id ""
  strcpy(presets[1].id, "loud");
  strcpy(presets[1].name, "Loud Mix");
  fp_.table.preset_count = [](void*) { return static_cast<int>(presets.size()); };
  fp_.table.preset_get = [](void*, int i, KestrelLauncherCModPreset* out) {
    *out = presets[static_cast<size_t>(i)];
    return 1;
  };
  fp_.table.preset_current = [](void*, const LauncherSettings*) { return current; };
  fp_.table.preset_apply = [](void*, const char*, LauncherSettings*) { return 1; };
  // The cases are no answer, the empty id, a known id and an unknown one. "quiet" belongs to no
  // preset and so ends like null, with "Custom" shown and no item marked.
  struct Case {
    const char* current;
    const char* shown;
    const char* selected;  // null: no item marked
  } cases[] = {
      {nullptr, "Custom", nullptr},
      {"", "Stock Tuning", "Stock Tuning"},
      {"loud", "Loud Mix", "Loud Mix"},
      {"quiet", "Custom", nullptr},
  };
  auto draw = [&] { frame([&] { draw_mods_view(m_.get(), theme_); }); };
  for (const Case& c : cases) {
    current = c.current;
    // The click of the case before left the mouse on the combo, so it is moved away before the
    // closed combo is checked.
    mouse(-100, -100);
    draw();
    // A name that must not be on screen while the combo is closed. It is checked before the click,
    // because the open list shows the preset names anyway.
    const char* hidden = strcmp(c.shown, "Custom") == 0 ? "Stock Tuning" : "Custom";
    EXPECT_TRUE(logged(c.shown)) << c.shown;
    EXPECT_FALSE(logged(hidden)) << c.shown;
    ASSERT_TRUE(click_item("harness", "##mod_preset", draw)) << c.shown;
    // The marked item is the one under the fill drawn in the header colour.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    // "##Combo_00" is the name ImGui gives a combo list opened at the first popup level.
    ASSERT_NE(popup, nullptr);
    ImRect fill;
    std::string marked;
    // If no fill in that colour is found, marked stays empty, which is what a case without a
    // selected item expects. Otherwise the name whose box holds the centre of the fill is the
    // marked one.
    if (shape_box(ImGui::GetColorU32(ImGuiCol_Header), popup->Rect(), &fill))
      for (const char* name : {"Stock Tuning", "Loud Mix"})
        if (item_box(name) && item_box(name)->Contains(fill.GetCenter())) marked = name;
    EXPECT_EQ(marked, c.selected ? c.selected : "") << (c.current ? c.current : "(null)");
    GImGui->OpenPopupStack.resize(0);  // closes the combo for the next case
  }
}

TEST(RuntimeGroupTest, OptionGroups) {
  auto m = make_model(nullptr, nullptr);
  // The feature "pgxp" settles the group whatever the option id is. For other features the id
  // decides, and the "video." prefix alone does not: video.bios_hle goes to System and
  // video.dithering to Image, while video.other, with no group of its own, ends in Effects.
  struct Case {
    const char* feature;
    const char* id;
    const char* group;
  } cases[] = {{"pgxp", "anything", "PGXP"},           {"x", "video.pgxp_tolerance", "Display"},
               {"x", "audio.reverb", "Audio"},         {"x", "controller.rumble", "Input"},
               {"x", "video.geometry_correction", "Picture"}, {"x", "runtime.cpu", "System"},
               {"x", "video.bios_hle", "System"},      {"x", "video.dithering", "Image"},
               {"x", "video.other", "Effects"}};
  for (const Case& c : cases) EXPECT_STREQ(kui_runtime_option_group(m.get(), c.feature, c.id), c.group) << c.id;
}
