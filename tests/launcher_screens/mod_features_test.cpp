// Switching a mod feature on asks for each missing required resource in turn.
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/mod_features.h"
#include "fake_services.h"

#include <gtest/gtest.h>

#include <map>

using screens_test::make_model;

namespace {

// The callbacks ignore the provider's user pointer and work on static members, so the list and the
// recorded paths outlive a single test. SetUp clears set_paths; list is assigned by the test
// itself before it switches the feature on.
struct Resources {
  static std::vector<KestrelLauncherCModResource> list;
  static std::map<std::string, std::string> set_paths;
  static int count(void*, const char*, const char*) { return static_cast<int>(list.size()); }
  static int get(void*, const char*, const char*, int i, KestrelLauncherCModResource* out) {
    if (i < 0 || i >= static_cast<int>(list.size())) return 0;
    *out = list[i];
    return 1;
  }
  static int set_path(void*, const char*, const char*, const char* id, const char* path) {
    // Only the map changes. The entry in list keeps its empty path, so a second switch-on within
    // the same test finds the resource missing again.
    set_paths[id] = path;
    return 1;
  }
  static int enable(void*, const char*, const char*, int) { return 1; }
};
std::vector<KestrelLauncherCModResource> Resources::list;
std::map<std::string, std::string> Resources::set_paths;

KestrelLauncherCModResource resource(const char* id, const char* label, const char* path, const char* kind) {
  // The braces zero every field, so import stays 0 until a test sets it. strcpy checks no length:
  // the texts must fit the arrays of the struct.
  KestrelLauncherCModResource r{};
  strcpy(r.key, id);
  strcpy(r.label, label);
  strcpy(r.path, path);
  strcpy(r.kind, kind);
  r.required = 1;
  return r;
}

// Desktop pickers that record each title and answer from a script (empty: cancel).
struct ScriptedPickers {
  static std::vector<std::string> titles, answers;
  static std::vector<std::string> kinds;
  static bool available(void*) { return true; }
  // Both pickers end here. A call takes the front answer off the script, and a script that has run
  // out acts as a cancel too. On 0 the out buffer is left untouched; on 1 it holds the path, cut
  // to size by snprintf.
  static int answer(const char* title, const char* kind, char* out, size_t size) {
    titles.push_back(title ? title : "");
    kinds.push_back(kind);
    std::string a = answers.empty() ? "" : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    if (a.empty()) return 0;
    snprintf(out, size, "%s", a.c_str());
    return 1;
  }
  static int file(void*, const char* title, const char* const*, int, const char*, char* out, size_t size) {
    return answer(title, "file", out, size);
  }
  static int folder(void*, const char* title, const char*, char* out, size_t size) {
    return answer(title, "folder", out, size);
  }
};
std::vector<std::string> ScriptedPickers::titles, ScriptedPickers::answers, ScriptedPickers::kinds;

class ModFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KuiNativePickers p{nullptr, ScriptedPickers::available, ScriptedPickers::file, ScriptedPickers::file,
                       ScriptedPickers::folder};
    kui_set_native_pickers(&p);
    // The recorders are static, so what an earlier test left has to go. The answers are not
    // cleared here, because each test of this fixture assigns its own.
    ScriptedPickers::titles.clear();
    ScriptedPickers::kinds.clear();
    Resources::set_paths.clear();
    // The member has no initialiser, so this assignment is what nulls the callbacks not set below,
    // import_content among them.
    provider_ = KestrelLauncherCModProvider{};
    provider_.feature_resource_count = Resources::count;
    provider_.feature_resource_get = Resources::get;
    provider_.feature_resource_set_path = Resources::set_path;
    provider_.feature_enable = Resources::enable;
    model_ = make_model(nullptr, &provider_);
    strcpy(feature_.package_id, "pkg");
    strcpy(feature_.id, "hd");
  }
  // The pickers are set without naming a model, so they are taken out again for the tests that
  // follow.
  void TearDown() override { kui_set_native_pickers(nullptr); }
  KestrelLauncherCModProvider provider_;
  KestrelLauncherCModFeature feature_{};
  // Declared after provider_ and therefore destroyed before it, since the model was made with its
  // address.
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(ModFeaturesTest, AsksForEachMissingResourceInTurn) {
  // Resources a and c have no path and are asked for. b already has one and m is managed, so
  // neither opens a picker, and two answers are enough.
  Resources::list = {resource("a", "Textures", "", "directory"), resource("b", "Music", "/have/music", "file"),
                     resource("m", "Cache", "", "managed"), resource("c", "Original ROM", "", "Folder")};
  ScriptedPickers::answers = {"/pick/textures", "/pick/rom.sfc"};
  kui_mod_feature_set_enabled(model_.get(), feature_, true);
  EXPECT_EQ(ScriptedPickers::titles, (std::vector<std::string>{"Textures", "Original ROM"}));
  EXPECT_EQ(ScriptedPickers::kinds, (std::vector<std::string>{"folder", "file"}));  // 'Folder' is a file
  EXPECT_EQ(Resources::set_paths["a"], "/pick/textures");
  EXPECT_EQ(Resources::set_paths["c"], "/pick/rom.sfc");
  // The status names the last resource of the chain, not the first.
  EXPECT_STREQ(model_->mods_status, "Original ROM verified. Changes apply on PLAY.");
  // A cancel names the resource and stops the chain.
  ScriptedPickers::titles.clear();
  // One empty answer cancels at the first picker. Since c is still without a path, a chain that
  // went on would record "Original ROM" as a second title.
  ScriptedPickers::answers = {""};
  kui_mod_feature_set_enabled(model_.get(), feature_, true);
  EXPECT_EQ(ScriptedPickers::titles, (std::vector<std::string>{"Textures"}));
  EXPECT_STREQ(model_->mods_status, "Textures not selected. Select it under Files before PLAY.");
  // Switching off asks nothing.
  ScriptedPickers::titles.clear();
  kui_mod_feature_set_enabled(model_.get(), feature_, false);
  EXPECT_TRUE(ScriptedPickers::titles.empty());
}

// A resource marked for import hands its file to the import job when the
// provider has the import operation, which ends the chain; without the
// operation it is set by path.
std::vector<std::string> g_imported;
TEST_F(ModFeaturesTest, AResourceMarkedForImportGoesToTheImportJob) {
  KestrelLauncherCModResource rom = resource("rom", "Original ROM", "", "file");
  rom.import = 1;
  // Music is missing as well, so it would show up among the titles if the chain went on after the
  // import.
  Resources::list = {rom, resource("b", "Music", "", "file")};
  // A lambda becomes a C function pointer only without captures, so it records into a global and
  // not into a local of the test.
  provider_.import_content = [](void*, const char* pkg, const char* feature, const char* key, const char* source,
                                const char* game, KuiJobProgressFn, void*, char*, size_t) {
    g_imported = {pkg, feature, key, source, game};
    return 1;
  };
  // The import has to win whether or not the provider can also set a path, so both kinds of
  // provider run through the same steps.
  for (bool with_set_path : {true, false}) {
    SCOPED_TRACE(with_set_path);
    provider_.feature_resource_set_path = with_set_path ? Resources::set_path : nullptr;
    g_imported.clear();
    ScriptedPickers::titles.clear();
    ScriptedPickers::answers = {"/pick/rom.sfc"};
    kui_mod_feature_set_enabled(model_.get(), feature_, true);
    EXPECT_EQ(ScriptedPickers::titles, (std::vector<std::string>{"Original ROM"}));
    // The pick only leaves the import queued. It has to be run and waited for before g_imported is
    // read.
    kui_run_queued_import(model_.get());
    kui_job_wait_idle(model_.get());
    EXPECT_EQ(g_imported, (std::vector<std::string>{"pkg", "hd", "rom", "/pick/rom.sfc", "/games/starward.sfc"}));
    EXPECT_TRUE(Resources::set_paths.empty());
  }
  // Without the operation the marked resource is set by path like any other.
  provider_.import_content = nullptr;
  // The last round of the loop left the setter null, so it is put back for the route by path.
  provider_.feature_resource_set_path = Resources::set_path;
  // Nothing ends the chain early now, so both missing resources are asked for and each needs an
  // answer.
  ScriptedPickers::answers = {"/pick/rom.sfc", "/pick/music"};
  kui_mod_feature_set_enabled(model_.get(), feature_, true);
  EXPECT_EQ(Resources::set_paths["rom"], "/pick/rom.sfc");
  EXPECT_EQ(Resources::set_paths["b"], "/pick/music");
}

// Commas alone separate, and blanks stay part of the pattern. ",*.bin,,*.img" falls into "",
// "*.bin", "" and "*.img", of which the two empty pieces are dropped.
TEST(ResourcePatternsTest, CommasSplitAndEmptyPiecesGo) {
  EXPECT_EQ(kui_resource_patterns(",*.bin,,*.img"), (std::vector<std::string>{"*.bin", "*.img"}));
  EXPECT_EQ(kui_resource_patterns("*.cue"), (std::vector<std::string>{"*.cue"}));
  EXPECT_TRUE(kui_resource_patterns("").empty());
  EXPECT_EQ(kui_resource_patterns(" *.a , *.b"), (std::vector<std::string>{" *.a ", " *.b"}));
}

}  // namespace
