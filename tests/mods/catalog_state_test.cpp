// The catalog under the mods root and the state file, with Python's tomllib judging
// every file the writer makes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "kestrel-ui/model/mod_provider_records.h"
#include "lumenforge/mods/mod_feature_state.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_provider.h"
#include "lumenforge/mods/mod_state_file.h"
#include "mods_fixture.h"
#include "saves/fault_ops.h"

namespace fs = std::filesystem;
using modstest::feature;
using modstest::install;

namespace {

// Parses state.toml with tomllib and prints it back as sorted JSON.
const char* kTomlToJson = R"(
import json, sys, tomllib
with open(sys.argv[1], "rb") as f:
    print(json.dumps(tomllib.load(f), sort_keys=True))
)";

// The expectation is EXPECT and not ASSERT because an ASSERT returns void and this function
// returns a string. When tomllib refuses the file, the failure shows the file's text and the
// caller goes on with whatever was printed. Sorted keys let callers search for whole fragments
// such as {"id": "absent", "version": "0.1"} whatever order the writer used.
std::string toml_json(const fs::path& file) {
  std::string out;
  EXPECT_EQ(modstest::python(kTomlToJson, {file.string()}, &out), 0) << modtest::read_file(file);
  return out;
}

// Each open works on the one global runtime, so the reference rt taken after the first open also
// shows the catalog of the later ones.
TEST(ModCatalog, ScanFindsPackagesAndAddsTheBuiltIn) {
  modtest::TempDir root;
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ModRuntime& rt = mod_runtime();
  EXPECT_TRUE(fs::is_directory(root / "packages"));
  // This has to stop the test on failure, because the next line dereferences the first entry and
  // that entry's first version.
  ASSERT_EQ(rt.catalog.size(), 1u);
  EXPECT_TRUE(rt.catalog.begin()->second.begin()->second.builtin);

  install(root.path(), "pkg", "9.0", feature("f"));
  install(root.path(), "pkg", "10.0", feature("f"));
  // Three things the scan must pass over: a version folder without a manifest, a plain file where
  // a package folder belongs, and a plain file where a version folder belongs. The count of 2
  // below proves that none of them became a version.
  fs::create_directories(root / "packages" / "pkg" / "no-manifest");
  modtest::write_file(root / "packages" / "plain-file", "x");
  modtest::write_file(root / "packages" / "pkg" / "file-version", "x");
  ASSERT_TRUE(modstest::open_runtime(root.path())) << snes_mod_runtime_last_error();
  EXPECT_EQ(rt.catalog["pkg"].size(), 2u);
  // Versions compare as text, not as numbers: '9' is greater than '1', so "9.0" beats "10.0".
  EXPECT_EQ(mod_catalog_find_package(rt, "pkg")->version, "9.0");
  EXPECT_EQ(rt.catalog["pkg"]["9.0"].root, root / "packages" / "pkg" / "9.0");

  // The version in use: the selection when it names an installed version, else the greatest text.
  install(root.path(), "two", "1.2", feature("f"));
  // The same text order decides here at the third character: '2' is greater than '1', so "1.2"
  // beats "1.10" until a selection names the latter.
  install(root.path(), "two", "1.10", feature("f"));
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  EXPECT_EQ(mod_catalog_find_package(rt, "two")->version, "1.2");
  rt.current["two"].version = "1.10";
  EXPECT_EQ(mod_catalog_find_package(rt, "two")->version, "1.10");
  // A selection of a version that is not installed does not make the lookup fail; it falls back to
  // the greatest text, "1.2".
  rt.current["two"].version = "3.0";
  EXPECT_EQ(mod_catalog_find_package(rt, "two")->version, "1.2");

  char name[64];
  // The result has three values: 1 when the package is there (a null version accepts whichever is
  // installed), 0 when the id is known but not in that version, and -1 when the id is unknown. In
  // the last case the name buffer is emptied, so the "Package" written by the first call does not
  // linger.
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg", nullptr, name, sizeof name), 1);
  EXPECT_STREQ(name, "Package");
  EXPECT_EQ(snes_mod_runtime_have_package_c("pkg", "2.0", name, sizeof name), 0);
  EXPECT_EQ(snes_mod_runtime_have_package_c("unknown", nullptr, name, sizeof name), -1);
  EXPECT_STREQ(name, "");
  ModPlanRow rows[8];
  // Four rows are pkg 9.0 and 10.0 plus two 1.2 and 1.10: one row for each installed version, not
  // one for each package.
  EXPECT_EQ(snes_mod_runtime_list_packages(rows, 8), 4);  // the built-in package is not listed
  EXPECT_STREQ(rows[0].package_id, "pkg");
  // Rows follow text order as well, so "10.0" comes before "9.0".
  EXPECT_STREQ(rows[0].version, "10.0");
  // With room for one row the result is the number of rows written, not the total of 4.
  EXPECT_EQ(snes_mod_runtime_list_packages(rows, 1), 1);
  char path[512];
  ASSERT_EQ(snes_mod_runtime_package_root_c("pkg", "10.0", path, sizeof path), 1);
  EXPECT_EQ(fs::path(path), root / "packages" / "pkg" / "10.0");
  // Five bytes cannot hold the path. The call reports 0 and leaves an empty string, so a caller
  // cannot mistake a cut path for a real one.
  EXPECT_EQ(snes_mod_runtime_package_root_c("pkg", nullptr, path, 5), 0);
  EXPECT_STREQ(path, "");
}

TEST(ModCatalog, DisplayNames) {
  modtest::TempDir root;
  install(root.path(), "one", "1", feature("f"), "Solo");
  install(root.path(), "two", "1", feature("f") + feature("g"), "Duo");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ModRuntime& rt = mod_runtime();
  // A package with a single feature shows its own name alone. With two features the feature's name
  // is added in parentheses, and a key whose package is unknown comes back unchanged.
  EXPECT_EQ(mod_feature_display_name(rt, "one/f"), "Solo");
  EXPECT_EQ(mod_feature_display_name(rt, "two/g"), "Duo (Feature g)");
  EXPECT_EQ(mod_feature_display_name(rt, "gone/f"), "gone/f");
}

TEST(ModCatalog, OpenRefusals) {
  modtest::TempDir root;
  struct Case {
    std::string game, sha, message;
  } identity[] = {
      {"", modstest::kRomSha, "invalid SNES mod target identity"},
      {modstest::kGame, std::string(64, 'A'), "invalid SNES mod target identity"},
  };
  // The first case has an empty game id. The second has a digest of the right length, 64
  // characters, but in capitals, which shows that only lower-case hex is taken.
  for (const Case& c : identity) {
    EXPECT_EQ(snes_mod_runtime_initialize_c(root.path().c_str(), c.game.c_str(), c.sha.c_str()), 0);
    EXPECT_STREQ(snes_mod_runtime_last_error(), c.message.c_str());
    EXPECT_EQ(snes_mod_runtime_provider(), nullptr);
  }
  // A plain file holds the name of the folder the open wants to create. Only the start of the
  // message is compared, as rfind(prefix, 0) == 0 tests, because the system's own reason follows
  // it.
  modtest::write_file(root / "packages", "not a folder");
  EXPECT_FALSE(modstest::open_runtime(root.path()));
  EXPECT_EQ(std::string(snes_mod_runtime_last_error()).rfind("cannot create mods directory: ", 0), 0u);
}

// One package that cannot be taken ends the scan: the open fails with its
// reason, no provider is handed out, and the catalog lacks the built-in
// package. A version folder whose manifest.toml is no regular file is not a
// package version and is passed over without a word.
TEST(ModCatalog, OneBadPackageFailsTheOpenAndOddManifestsArePassedOver) {
  // The loop includes 10000, so this is 10001 features, f0 to f10000. The case below appends f17
  // once more, far from its first appearance, so a check of neighbours alone would miss it.
  std::string many;
  for (int i = 0; i <= 10000; i++) many += feature("f" + std::to_string(i));
  struct Case {
    const char* what;
    // A std::function rather than a plain function pointer, because one of the cases captures the
    // long feature text.
    std::function<fs::path(const fs::path&)> plant;  // gives the bad manifest
    std::string reason;                              // "" : the manifest's path follows the prefix
  } cases[] = {
      {"syntax error",
       [](const fs::path& r) {
         // The package is first installed in good order and its manifest then overwritten, so the
         // folder names are right and the third line is the only thing to refuse.
         fs::path m = install(r, "bad", "1.0", feature("f"));
         modtest::write_file(m / "manifest.toml", "format_version = 1\nid = \"bad\"\nthis is not a line\n");
         return m / "manifest.toml";
       },
       "invalid manifest line 3"},
      {"a repeated id among many features",
       [&](const fs::path& r) { return install(r, "bad", "1.0", many + feature("f17")) / "manifest.toml"; },
       "manifest has an invalid or duplicate feature"},
      {"folder unlike the manifest",
       [](const fs::path& r) {
         // The manifest still says 1.0 while its folder is now called 1.0.0. The two must agree as
         // text, even where they might be read as the same version.
         fs::path m = install(r, "bad", "1.0", feature("f"));
         fs::rename(m, r / "packages/bad/1.0.0");
         return r / "packages/bad/1.0.0/manifest.toml";
       },
       "package directory does not match manifest: "},
      {"the built-in package's id",
       [](const fs::path& r) { return install(r, kCoveragePackageId, "1.0.0", feature("capture")) / "manifest.toml"; },
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
  };
  for (const Case& c : cases) {
    modtest::TempDir root;
    const fs::path bad = c.plant(root.path());
    std::string reason = c.reason;
    // A trailing space marks a message that ends with the manifest's path, which is known only
    // after planting. back() needs a non-empty reason, and each case has one.
    if (reason.back() == ' ') reason += bad.string();
    // Starts as true so that the expectation below holds only if the open really ran and returned
    // false. The later part of the test starts from false for the same reason.
    bool opened = true;
    const std::string told = modstest::stderr_of([&] { opened = modstest::open_runtime(root.path()); });
    EXPECT_FALSE(opened) << c.what;
    EXPECT_EQ(std::string(snes_mod_runtime_last_error()), reason) << c.what;
    EXPECT_EQ(told.find("skipped"), std::string::npos) << told;
    EXPECT_EQ(snes_mod_runtime_provider(), nullptr) << c.what;
    EXPECT_EQ(mod_runtime().catalog.count(kCoveragePackageId), 0u) << c.what;
  }

  modtest::TempDir root;
  install(root.path(), "good", "1.0", feature("f"));
  const fs::path versions = root / "packages/odd";
  // Here manifest.toml is itself a folder. The name exists, so a check for existence alone would
  // take it for a manifest.
  fs::create_directories(versions / "folder/manifest.toml");
  fs::create_directories(versions / "fifo");
  // Opening a FIFO for reading normally waits for a writer, and there is none here. A scan that
  // opened it that way would hang instead of failing.
  ASSERT_EQ(mkfifo((versions / "fifo/manifest.toml").c_str(), 0644), 0);
  fs::create_directories(versions / "device");
  // The link leads to a character device, so the kind of file has to be judged after following the
  // link.
  fs::create_symlink("/dev/null", versions / "device/manifest.toml");
  fs::create_directories(versions / "nowhere");
  fs::create_symlink("missing.toml", versions / "nowhere/manifest.toml");
  fs::create_directories(versions / "loop");
  // This link points to itself, so resolving it ends in a system error. That error must count as
  // "no manifest" and not end the scan.
  fs::create_symlink("manifest.toml", versions / "loop/manifest.toml");
  bool opened = false;
  const std::string told = modstest::stderr_of([&] { opened = modstest::open_runtime(root.path()); });
  ASSERT_TRUE(opened) << snes_mod_runtime_last_error();
  // Nothing at all may be printed, which is stricter than the search for "skipped" above.
  EXPECT_EQ(told, "");
  const ModRuntime& rt = mod_runtime();
  EXPECT_NE(mod_catalog_version(rt, "good", "1.0"), nullptr);
  EXPECT_NE(mod_catalog_version(rt, kCoveragePackageId, "1.0.0"), nullptr);
  EXPECT_EQ(rt.catalog.count("odd"), 0u);
  const KestrelLauncherCModProvider* p = snes_mod_runtime_provider();
  ASSERT_NE(p, nullptr);
  // The provider leaves both load failure callbacks null, so a caller has to test them before
  // calling. Failures reach the user through the failed open and its last error instead.
  EXPECT_EQ(p->load_failure_count, nullptr);
  EXPECT_EQ(p->load_failure_get, nullptr);
}

TEST(ModStateFile, WrittenFilesParseAsTomlAndReadBack) {
  modtest::TempDir root;
  install(root.path(), "pkg", "1.0",
          feature("f") +
              "[[option]]\nfeature = \"f\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmax = 9\ndefault = 1\n"
              "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nrequired = false\n"
              "[[resource]]\nfeature = \"f\"\nid = \"shared\"\nlabel = \"S\"\nshared_key = \"snes-rom\"\nrequired = false\n");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ASSERT_EQ(provider_feature_enable(nullptr, "pkg", "f", 1), 1);
  ASSERT_EQ(provider_feature_set_option(nullptr, "pkg", "f", "speed", "7"), 1);
  // Holds the characters a quoted TOML string must escape (backslash, quote, tab, line feed,
  // carriage return) and a '#', which would start a comment if the reader lost track of the
  // quotes.
  const std::string odd = "C:\\dir\\with \"quotes\"\tand\nlines\r# not a comment";
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "pkg", "f", "pack", odd.c_str()), 1);
  // This resource declares a shared_key, so its path is stored once under "snes-rom" and not under
  // the feature. The [[shared_resource]] entry and shared_paths below both show it.
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "pkg", "f", "shared", "/roms/x.sfc"), 1);
  mod_runtime().current["absent"].version = "0.1";  // a package that is not installed keeps its entry
  ASSERT_EQ(snes_mod_runtime_save_preferences_c(), 1) << snes_mod_runtime_last_error();
  std::string json = toml_json(root / "state.toml");
  EXPECT_NE(json.find("\"format_version\": 1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"shared_resource\": [{\"id\": \"snes-rom\", \"path\": \"/roms/x.sfc\"}]"), std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"id\": \"absent\", \"version\": \"0.1\"}"), std::string::npos) << json;
  // Option values are kept as text, so the integer option comes out as the string "7".
  EXPECT_NE(json.find("\"values\": {\"speed\": \"7\"}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"path\": \"C:\\\\dir\\\\with \\\"quotes\\\"\\tand\\nlines\\r# not a comment\""),
            std::string::npos)
      << json;
  // The save writes state.toml.tmp and renames it, so after a success the temporary name must be
  // gone.
  EXPECT_FALSE(fs::exists(root / "state.toml.tmp"));

  // Opening again rebuilds the selection from the file. Without it the checks below would only see
  // what the setters had left in memory.
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ModRuntime& rt = mod_runtime();
  EXPECT_EQ(rt.current["pkg"].features["f"].resources["pack"], odd);
  EXPECT_TRUE(rt.current["pkg"].features["f"].enabled_set);
  EXPECT_EQ(rt.current["pkg"].features["f"].values["speed"], "7");
  EXPECT_EQ(rt.current["absent"].version, "0.1");
  EXPECT_EQ(rt.shared_paths["snes-rom"], "/roms/x.sfc");
  // An emptied path leaves the file and is absent after the next open.
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "pkg", "f", "pack", ""), 1);
  ASSERT_EQ(snes_mod_runtime_save_preferences_c(), 1);
  EXPECT_EQ(modtest::read_file(root / "state.toml").find("id = \"pack\""), std::string::npos);
  // Only the check inside matters here: the file must still be valid TOML once the entry has been
  // left out.
  toml_json(root / "state.toml");
}

TEST(ModStateFile, ReaderIsForgiving) {
  modtest::TempDir root;
  install(root.path(), "pkg", "1.0",
          feature("f") + feature("g") + "[[resource]]\nfeature = \"g\"\nid = \"rom\"\nlabel = \"R\"\nrequired = false\n");
  // The format_version of 2 is deliberate: unlike a manifest, a state file with another number is
  // still read.
  std::string text =
      "format_version = 2\n"
      "[[feature]]\nenabled = true\npackage_id = \"pkg\"\nid = \"f\"\n"  // enabled before the ids: ignored
      "[[feature]]\nid = \"g\"\npackage_id = \"pkg\"\nenabled = true\n"  // any order of the ids
      "[feature.values]\nmode = \"fast\" # comment\nbare = fast\nhash = \"a#b\"\n"
      "[[feature]]\npackage_id = \"pkg\"\nid = \"h\"\nenabled = TRUE\n"
      "[[resource]]\npackage_id = \"pkg\"\nid = \"rom\"\npath = \"/r.sfc\"\n"  // no feature_id: the declaring feature
      "[[resource]]\npackage_id = \"pkg\"\nid = \"nobody\"\npath = \"/x\"\n"
      "[weird]\nnot a key line\n"
      "[[package]]\nid = \"pkg\"\nversion = \"1.0\"";  // no line feed after the last line
  std::string crlf;
  // Turns each line feed into a carriage return and a line feed, so the same expectations run over
  // both kinds of line end.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& file : {text, crlf}) {
    modtest::write_file(root / "state.toml", file);
    ASSERT_TRUE(modstest::open_runtime(root.path())) << snes_mod_runtime_last_error();
    ModRuntime& rt = mod_runtime();
    PackageSelection& p = rt.current["pkg"];
    EXPECT_EQ(p.version, "1.0");
    // enabled_set tells a recorded choice from a default. The key came before the ids, when there
    // was no feature yet to attach it to, so nothing was recorded.
    EXPECT_FALSE(p.features["f"].enabled_set);
    EXPECT_TRUE(p.features["g"].enabled);
    // The unquoted value of "bare" is dropped, the comment after "fast" is cut off, and the '#'
    // inside the quotes of "a#b" stays.
    EXPECT_EQ(p.features["g"].values, (std::map<std::string, std::string>{{"hash", "a#b"}, {"mode", "fast"}}));
    // Only lower-case true counts; TRUE leaves the feature without a recorded choice.
    EXPECT_FALSE(p.features["h"].enabled_set);
    // The manifest declares "rom" under g, and that is how a resource entry without a feature_id
    // finds its place.
    EXPECT_EQ(p.features["g"].resources["rom"], "/r.sfc");
    // count() is used because operator[] would create the entry being looked for. A resource that
    // no feature declares must leave neither a feature nor a path.
    EXPECT_EQ(p.features.count("nobody"), 0u);
    for (auto& [id, f] : p.features) EXPECT_EQ(f.resources.count("nobody"), 0u) << id;
  }
}

// A state file that opens but then fails to read (here a folder) ends the
// reading: the open goes on with what was read, and the packages stay usable.
TEST(ModStateFile, ReadErrorAfterTheOpenIsNoFailure) {
  modtest::TempDir root;
  install(root.path(), "pkg", "1.0", feature("f"));
  fs::create_directories(root / "state.toml");
  ASSERT_TRUE(modstest::open_runtime(root.path())) << snes_mod_runtime_last_error();
  EXPECT_NE(snes_mod_runtime_provider(), nullptr);
  EXPECT_NE(mod_catalog_version(mod_runtime(), "pkg", "1.0"), nullptr);
}

// Between begin and end the enabled states are on loan, while resource paths are real edits: a
// path set in that time is saved and survives the end.
TEST(ModStateFile, TemporarySelectionKeepsTheUsersOwnChoices) {
  modtest::TempDir root;
  install(root.path(), "pkg", "1.0",
          feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"R\"\nrequired = false\n");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ModRuntime& rt = mod_runtime();
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  // Beginning twice is accepted and does not nest: the single end below is enough to leave the
  // temporary state.
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  ASSERT_EQ(provider_feature_enable(nullptr, "pkg", "f", 1), 1);
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "pkg", "f", "rom", "/tmp.sfc"), 1);
  ASSERT_EQ(snes_mod_runtime_save_preferences_c(), 1);
  std::string json = toml_json(root / "state.toml");
  // The feature is enabled in memory at this moment, yet the file gets the user's own state from
  // before the begin.
  EXPECT_NE(json.find("\"enabled\": false"), std::string::npos) << json;
  EXPECT_NE(json.find("/tmp.sfc"), std::string::npos) << json;
  // Set before the end on purpose, so that the empty allow list read at the bottom proves that
  // ending clears it.
  snes_mod_runtime_set_cosmetic_allow_c("pkg@1.0");
  snes_mod_runtime_end_temporary_c();
  EXPECT_FALSE(rt.temporary);
  EXPECT_FALSE(rt.current["pkg"].features["f"].enabled);
  EXPECT_EQ(rt.current["pkg"].features["f"].resources["rom"], "/tmp.sfc");
  // Ending also resets the committed plan to an accepted one without claims, so nothing of the
  // temporary selection stays in force.
  EXPECT_TRUE(rt.committed_plan.ok && rt.committed_plan.claims.empty());
  char allow[32];
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow(allow, sizeof allow), 0u);
}

// The temporary files of state.toml saves left in the mods root.
std::vector<std::string> state_temporaries(const fs::path& root) {
  // The prefix match also catches temporary names with something after ".tmp", while state.toml
  // itself is too short to match. Iteration order is unspecified, which does no harm as callers
  // expect at most one name.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename().string().rfind("state.toml.tmp", 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

TEST(ModStateFile, WriteFailuresLeaveTheOldFile) {
  modtest::TempDir root;
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ASSERT_EQ(snes_mod_runtime_save_preferences_c(), 1);
  // The baseline written for an empty selection. The later parts compare against it byte for byte,
  // so the selection has to be empty again whenever that is done.
  std::string before = modtest::read_file(root / "state.toml");
  // Each failing step has its message and leaves the old file; once the temporary
  // file was made, a failure leaves it behind with what was written. A rename
  // that fails is tried once more after the old file is removed.
  struct Step {
    const char* op;
    bool onward;  // every call of that kind fails, not only the first
    int result;
    std::string message;
    const char* failed;  // the call that the plan failed ("" when none was made)
  } steps[] = {
      {"open", false, 0, "cannot write mod state", "open"},
      {"write", false, 0, "cannot finish writing mod state", "write"},
      {"fsync", false, 1, "", ""},  // nothing waits for the disk
      {"rename", false, 1, "", "rename"},
      {"rename", true, 0, "cannot publish mod state: Input/output error", "rename"},
      {"dir_sync", false, 1, "", "dir_sync"},  // the new file is in place by then
  };
  for (const Step& step : steps) {
    const std::string what = std::string(step.op) + (step.onward ? " always" : " once");
    savetest::FaultPlan plan;
    // The plan counts only calls of this kind and fails the first; with onward set, the later ones
    // fail too. It lives on the stack and is installed by address, so the real operations are put
    // back right after the save.
    plan.only = step.op;
    plan.fail_at = 1;
    plan.onward = step.onward;
    // Cleared so that a message from the step before cannot satisfy this one. Steps that succeed
    // expect the empty string.
    mod_runtime().error.clear();
    // This entry marks the new content: finding "changed" in state.toml means the new file took
    // the old one's place.
    mod_runtime().current["changed"].version = "1";
    savetest::install_faults(&plan);
    int r = snes_mod_runtime_save_preferences_c();
    save_fs_set_ops(nullptr);
    // Taken out again so that the good save at the end of the step writes the baseline back.
    mod_runtime().current.erase("changed");
    EXPECT_EQ(r, step.result) << what;
    EXPECT_EQ(plan.failed_op, step.failed) << what;
    EXPECT_EQ(snes_mod_runtime_last_error(), step.message) << what;
    // Both renames failed here, with the removal of the old file in between, so no state.toml is
    // left and the new content exists only in the temporary file.
    if (step.onward)  // the second try had removed the old file
      EXPECT_FALSE(fs::exists(root / "state.toml")) << what;
    else
      EXPECT_EQ(modtest::read_file(root / "state.toml").find("changed") == std::string::npos, step.result == 0)
          << what;
    const std::vector<std::string> left = state_temporaries(root.path());
    // A failed open made no file, and a successful save renamed it away. That leaves the failed
    // write and the rename that fails each time.
    const bool made = step.result == 0 && std::string(step.op) != "open";
    ASSERT_EQ(left, made ? std::vector<std::string>{"state.toml.tmp"} : std::vector<std::string>{}) << what;
    // After a failed write the content is not checked, since the entry need not have got that far.
    // After the failed renames the temporary file must be complete.
    if (made && std::string(step.op) != "write")
      EXPECT_NE(modtest::read_file(root / left[0]).find("id = \"changed\""), std::string::npos) << what;
    for (const std::string& name : left) fs::remove(root / name);
    ASSERT_EQ(snes_mod_runtime_save_preferences_c(), 1);
  }
  // A file that cannot be finished (the disk limit) stays behind, and so does the old file.
  pid_t child = fork();
  // The limit and the extra selection are set in a child process, so the parent keeps its own
  // limits and its empty selection.
  if (child == 0) {
    // The default action of SIGXFSZ would kill the child. With it ignored, a write past the limit
    // returns an error that the save can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    mod_runtime().current["long-package-name"].version = "1";
    int r = snes_mod_runtime_save_preferences_c();
    bool msg = std::string(snes_mod_runtime_last_error()) == "cannot finish writing mod state";
    // An expectation failing in the child would not reach the parent's results, so the verdict
    // travels as the exit status. _exit also keeps the child from running the rest of the test and
    // the parent's cleanup.
    _exit(r == 0 && msg && state_temporaries(root.path()).size() == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(modtest::read_file(root / "state.toml"), before);
  for (const std::string& name : state_temporaries(root.path())) fs::remove(root / name);
  // A final name taken by a folder that holds something cannot be replaced; the
  // folder and the temporary file stay. An empty folder is removed and replaced.
  fs::remove(root / "state.toml");
  // A file cannot be renamed over a folder, and a folder with content cannot be removed, so the
  // second try fails as well.
  fs::create_directories(root / "state.toml" / "inside");
  EXPECT_EQ(snes_mod_runtime_save_preferences_c(), 0);
  EXPECT_EQ(std::string(snes_mod_runtime_last_error()).rfind("cannot publish mod state: ", 0), 0u);
  EXPECT_TRUE(fs::exists(root / "state.toml" / "inside"));
  EXPECT_EQ(state_temporaries(root.path()).size(), 1u);
  // Now the folder is empty: the first rename still fails, the removal then works, and the second
  // rename puts the file in place.
  fs::remove(root / "state.toml" / "inside");
  ASSERT_EQ(snes_mod_runtime_save_preferences_c(), 1) << snes_mod_runtime_last_error();
  EXPECT_EQ(modtest::read_file(root / "state.toml"), before);
  EXPECT_TRUE(state_temporaries(root.path()).empty());
}

// A temporary file left by an earlier save stays through the open; the next
// save truncates it, writes it and renames it over state.toml.
TEST(ModStateFile, ALeftoverTemporaryIsReusedByTheNextSave) {
  modtest::TempDir root;
  // Much longer than the file the save will write, so a save that did not truncate would leave a
  // tail of x's behind.
  const std::string stale = "format_version = 1\n# " + std::string(4000, 'x') + "\n";
  modtest::write_file(root / "state.toml.tmp", stale);
  // A second name for the same file. If the save made a new file instead of reusing this one, the
  // link would still show the stale text at the end.
  fs::create_hard_link(root / "state.toml.tmp", root / "same-file");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  EXPECT_EQ(modtest::read_file(root / "state.toml.tmp"), stale);
  mod_runtime().current["fresh"].version = "1";
  ASSERT_EQ(snes_mod_runtime_save_preferences_c(), 1) << snes_mod_runtime_last_error();
  EXPECT_TRUE(state_temporaries(root.path()).empty());
  const std::string saved = modtest::read_file(root / "state.toml");
  EXPECT_NE(saved.find("id = \"fresh\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("xxx"), std::string::npos) << saved;
  EXPECT_EQ(modtest::read_file(root / "same-file"), saved);
}

TEST(ModStateFile, KilledSavesLeaveTheOldOrTheNewFile) {
  modtest::TempDir root;
  install(root.path(), "pkg", "1.0", feature("f"));
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ASSERT_EQ(snes_mod_runtime_save_preferences_c(), 1);
  // A fixed seed gives the same series of delays in each run, though where a kill lands still
  // depends on the machine.
  std::mt19937 rng(27);
  for (int round = 0; round < 12; round++) {
    pid_t child = fork();
    if (child == 0) {
      // The child inherits the opened runtime through fork and saves without pause until it is
      // killed, so the loop needs no end.
      for (int i = 0;; i++) {
        // The value grows by one character with each save and starts over at 4000, so successive
        // files differ in length and a mixture of two would be likely to show.
        mod_runtime().current["pkg"].features["f"].values["n"] = std::string(size_t(i % 4000), 'x');
        snes_mod_runtime_save_preferences_c();
      }
    }
    // Waits between 1000 and 20999 microseconds, so that the kill falls at different points of a
    // save.
    usleep(useconds_t(1000 + rng() % 20000));
    kill(child, SIGKILL);
    // Reaping the child first makes sure that nothing is still writing when the file is read.
    waitpid(child, nullptr, 0);
    std::string json = toml_json(root / "state.toml");
    EXPECT_NE(json.find("\"format_version\": 1"), std::string::npos) << json;
  }
}

}  // namespace
