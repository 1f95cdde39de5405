// Plan resolution, the effective set and its comparison, plan rows and listings.
#include <gtest/gtest.h>

#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_plan.h"
#include "lumenforge/mods/mod_provider.h"
#include "mods_fixture.h"

namespace fs = std::filesystem;
using modstest::feature;
using modstest::install;

namespace {

void noop_plugin() {}
void other_plugin() {}

// The tests leave these options at their default, so value decides what the option holds.
// feature_id must name the owning feature, since the sections are tied by id and not by position.
std::string choice(const std::string& feature_id, const std::string& id, const std::string& label,
                   const std::string& value) {
  return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
         "\"\ntype = \"choice\"\ndefault = \"" + value +
         "\"\n[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Y\"\n";
}

// One line per issue, the related part left off when there is none: main/f needing solo/core gives
// "main/f requires:solo/core | Requires Solo, which is turned off. | solo/core".
std::vector<std::string> issue_codes(const ModPlan& plan) {
  std::vector<std::string> out;
  for (const PlanIssue& i : plan.issues) out.push_back(i.package_id + "/" + i.feature_id + " " + i.code + " | " + i.message +
                                                       (i.related_feature_id.empty() ? "" : " | " + i.related_package_id + "/" + i.related_feature_id));
  return out;
}

// The runtime returns the full length of the text even when it had to cut it, so comparing that
// length with what arrived also catches a set too long for buf.
std::string effective_set() {
  char buf[4096];
  int n = snes_mod_runtime_effective_set_c(buf, sizeof buf);
  EXPECT_EQ(size_t(n), std::string(buf).size());
  return buf;
}

// Run with small packages (looked up by scanning) and with packages padded past
// the size at which the resolution builds maps: the same issues either way.
class ModPlanSizes : public testing::TestWithParam<int> {};

TEST_P(ModPlanSizes, IssuesInTheirOrderWithExactMessages) {
  modtest::TempDir root;
  // Held in a static so that the plugin is registered once, although the test body runs once per
  // parameter.
  static const int registered = snes_mod_register_activation_plugin("plan-shared", noop_plugin);
  ASSERT_EQ(registered, 1);
  std::string pad;
  for (int i = 0; i < GetParam(); i++) pad += feature("pad" + std::to_string(i));
  install(root.path(), "solo", "1", feature("core"), "Solo");  // one feature: its name alone
  install(root.path(), "duo", "1", feature("a") + feature("b") + pad, "Duo");
  install(root.path(), "elsewhere", "1", feature("f", "default_enabled = true\nrequires = \"gone/x\""));
  // Feature f collects the failures: solo/core and duo/b are installed but off, gone/x does not
  // exist, options a and c both hold x, two required resources have no file, and of its plugins
  // one is missing and one is also claimed by g. The opt resource is not required and so raises
  // nothing.
  install(root.path(), "main", "1",
                         pad + feature("f", "default_enabled = true\nrequires = \"solo/core,duo/b,gone/x\"\n"
                                      "distinct_options = \"a,b,c\"") +
                             choice("f", "a", "First", "x") + choice("f", "b", "Second", "y") +
                             choice("f", "c", "Third", "x") +
                             "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\n"
                             "[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n"
                             "[[resource]]\nfeature = \"f\"\nid = \"opt\"\nlabel = \"Opt\"\nrequired = false\n"
                             "[[plugin]]\nfeature = \"f\"\nid = \"plan-missing\"\n"
                             "[[plugin]]\nfeature = \"f\"\nid = \"plan-shared\"\n" +
                             feature("g", "default_enabled = true") + "[[plugin]]\nfeature = \"g\"\nid = \"plan-shared\"\n");
  // The target of "elsewhere" is another game's: one issue only, its requirement unchecked.
  std::string text = modtest::read_file(root / "packages/elsewhere/1/manifest.toml");
  // The replaced text, game_id = "starward", is 20 characters long. The edit has to be on disk
  // before the runtime opens, because the packages are read then.
  text.replace(text.find("game_id = \"starward\""), 20, "game_id = \"othergame\"");
  modtest::write_file(root / "packages/elsewhere/1/manifest.toml", text);
  ASSERT_TRUE(modstest::open_runtime(root.path())) << snes_mod_runtime_last_error();
  // Packages come in id order, and the target check ends the matter for elsewhere. The clash over
  // plan-shared shows up when g is reached, so g's line comes first and then the one for f, the
  // earlier claimant, after the messages f raised on its own.
  std::vector<std::string> expected = {
      "elsewhere/f target:starward | This feature does not support the selected stock ROM.",
      "main/f requires:solo/core | Requires Solo, which is turned off. | solo/core",
      "main/f requires:duo/b | Requires Duo (Feature b), which is turned off. | duo/b",
      "main/f requires:gone/x | Requires gone/x, which is not installed.",
      "main/f distinct-options:c | First and Third use the same choice. Select a different position or assignment.",
      "main/f resource:rom | Required: select a file",
      "main/f resource:dir | Required: select a folder",
      "main/f plugin:plan-missing | The executable does not provide this trusted plugin.",
      "main/g plugin:plan-shared | Two enabled features claim the same trusted plugin. | main/f",
      "main/f plugin:plan-shared | Two enabled features claim the same trusted plugin. | main/g",
  };
  ModRuntime& rt = mod_runtime();
  EXPECT_FALSE(rt.current_plan.ok);
  EXPECT_EQ(issue_codes(rt.current_plan), expected);
  // One claim per plugin id in id order; the missing plugin's has no callback.
  ASSERT_EQ(rt.current_plan.claims.size(), 2u);
  EXPECT_EQ(rt.current_plan.claims[0].plugin_id, "plan-missing");
  EXPECT_EQ(rt.current_plan.claims[0].callback, nullptr);
  EXPECT_EQ(rt.current_plan.claims[1].feature_id, "f");
  EXPECT_EQ(rt.current_plan.claims[1].callback, noop_plugin);
}
INSTANTIATE_TEST_SUITE_P(Packages, ModPlanSizes, testing::Values(0, 40));

// A plugin the executable lacks is claimed like any other: the first feature naming
// it holds a claim without a callback, a second one is also told of the double claim.
TEST(ModPlan, AMissingPluginIsStillClaimedOnce) {
  modtest::TempDir root;
  const std::string absent = "[[plugin]]\nfeature = \"f\"\nid = \"plan-absent\"\n";
  install(root.path(), "first", "1", feature("f", "default_enabled = true") + absent);
  install(root.path(), "second", "1", feature("f", "default_enabled = true") + absent);
  ASSERT_TRUE(modstest::open_runtime(root.path())) << snes_mod_runtime_last_error();
  const ModPlan& plan = mod_runtime().current_plan;
  std::vector<std::string> expected = {
      "first/f plugin:plan-absent | The executable does not provide this trusted plugin.",
      "second/f plugin:plan-absent | The executable does not provide this trusted plugin.",
      "second/f plugin:plan-absent | Two enabled features claim the same trusted plugin. | first/f",
      "first/f plugin:plan-absent | Two enabled features claim the same trusted plugin. | second/f",
  };
  EXPECT_EQ(issue_codes(plan), expected);
  ASSERT_EQ(plan.claims.size(), 1u);
  EXPECT_EQ(plan.claims[0].package_id, "first");
  EXPECT_EQ(plan.claims[0].callback, nullptr);
}

// A requirement without "/" (no manifest can write one, a record can hold one)
// names the package and the feature of that one id.
TEST(ModPlan, ARequirementWithoutASlashNamesPackageAndFeatureAlike) {
  modtest::TempDir root;
  install(root.path(), "solo", "1", feature("solo"), "Solo");
  install(root.path(), "main", "1", feature("f", "default_enabled = true"));
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  // The record is changed after the runtime has resolved its plan, so the plan has to be refreshed
  // before the new requirement counts.
  mod_runtime().catalog["main"]["1"].features[0].requires_ = {"solo"};
  mod_plan_refresh();
  EXPECT_EQ(issue_codes(mod_runtime().current_plan),
            std::vector<std::string>{"main/f requires:solo | Requires Solo, which is turned off. | solo/solo"});
}

TEST(ModPlan, EffectiveSetTextAndNetworkLocalOptions) {
  modtest::TempDir root;
  install(root.path(), "audio", "1.2.0",
          feature("music", "default_enabled = true") +
              "[[option]]\nfeature = \"music\"\nid = \"volume\"\nlabel = \"V\"\ntype = \"integer\"\nmax = 9\ndefault = 3\n"
              "[[option]]\nfeature = \"music\"\nid = \"track\"\nlabel = \"T\"\ntype = \"choice\"\ndefault = \"a\"\n"
              "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n");
  // Initializing without a root, game or digest leaves nothing selected, and that set is written
  // as a line of its own, not as empty text.
  snes_mod_runtime_initialize_c(nullptr, nullptr, nullptr);
  EXPECT_EQ(effective_set(), "(none)\n");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  // Options are listed by id, not in manifest order: track precedes volume although volume was
  // declared first.
  EXPECT_EQ(effective_set(), "audio@1.2.0/music track=a volume=3\n");
  // Marking an option network-local takes it out of the compared text, so two machines may differ
  // in volume. An option that does not exist is refused with 0.
  EXPECT_EQ(snes_mod_runtime_network_local_option_c("audio", "music", "volume"), 1);
  EXPECT_EQ(snes_mod_runtime_network_local_option_c("audio", "music", "nope"), 0);
  EXPECT_EQ(effective_set(), "audio@1.2.0/music track=a\n");
  ASSERT_EQ(provider_feature_enable(nullptr, "audio", "music", 0), 1);
  // Four bytes hold three characters and the terminator, and the result is still 7, the length of
  // the whole text with its newline.
  char small[4];
  EXPECT_EQ(snes_mod_runtime_effective_set_c(small, sizeof small), 7);
  EXPECT_STREQ(small, "(no");

  // Comparison with a host's set.
  ASSERT_EQ(provider_feature_enable(nullptr, "audio", "music", 1), 1);
  std::string local = effective_set();
  char msg[96];
  // The codes sort the failures: 1 for a missing package, 2 for a wrong version, 3 for the other
  // disagreements listed and for no host set at all. In the last case the host's text names
  // nothing that is lacking here, so the message speaks just of a different selection.
  struct Case {
    const char* host;
    int code;
    const char* message;
  } cases[] = {
      {nullptr, 3, "no set supplied"},
      {local.c_str(), 0, ""},
      {"gone@1/x\n", 1, "missing mod: gone"},
      {"audio@9.9/music\n", 2, "audio needs version 9.9"},
      {"audio@1.2.0/other\n", 3, "audio has no feature other"},
      {"audio@1.2.0/music speed=1\n", 3, "audio has no option speed"},
      {"audio@1.2.0/music track=b\n", 3, "track=b not available here"},
      {"(none)\n", 3, "your selection differs; match the host's"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snes_mod_runtime_check_set_c(c.host, msg, sizeof msg), c.code) << (c.host ? c.host : "null");
    EXPECT_STREQ(msg, c.message);
  }
  // Adopting: a host set equal to the local one changes nothing; one that turns the
  // feature off is adopted and saved, keeping the network-local option.
  EXPECT_EQ(snes_mod_runtime_adopt_set_c(local.c_str(), msg, sizeof msg), 0);
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("gone@1/x\n", msg, sizeof msg), 1);
  EXPECT_STREQ(msg, "missing mod: gone");
  // 5 differs from the default 3 and from the 9 the host sends below, so the value read at the end
  // shows that adoption kept the local choice while the feature went off and on again.
  ASSERT_EQ(provider_feature_set_option(nullptr, "audio", "music", "volume", "5"), 1);
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("(none)\n", msg, sizeof msg), 0) << msg;
  EXPECT_EQ(effective_set(), "(none)\n");
  EXPECT_EQ(snes_mod_runtime_adopt_set_c("audio@1.2.0/music track=a volume=9\n", msg, sizeof msg), 0) << msg;
  char value[8];
  ASSERT_EQ(snes_mod_runtime_feature_option_value_c("audio", "music", "volume", value, sizeof value), 1);
  EXPECT_STREQ(value, "5");
  EXPECT_TRUE(fs::exists(root / "state.toml"));

  // A set longer than the comparison buffer.
  std::string many;
  // A line of the set is big@1/, an id of 62 or 63 characters and a newline. Ten lines of 69 and
  // fifty of 70 make 4190 bytes, and the size is reported before the host's text is judged.
  for (int i = 0; i < 60; i++) many += feature("f" + std::to_string(i) + std::string(60, 'x'), "default_enabled = true");
  install(root.path(), "big", "1", many);
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  EXPECT_EQ(snes_mod_runtime_check_set_c("x", msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "local mod set too large to compare");
}

TEST(ModPlan, PresentationClaimsAndTheCosmeticAllowlist) {
  modtest::TempDir root;
  ASSERT_EQ(snes_mod_register_activation_plugin("plan-sim", noop_plugin), 1);
  ASSERT_EQ(snes_mod_register_presentation_plugin("plan-look", other_plugin), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("plan-look", other_plugin), 1);  // stays presentation-only
  // sim claims to be presentation-only, but its plugin was registered for activation, so the claim
  // must be refused; look makes the same claim with a plugin registered for presentation.
  install(root.path(), "sim", "1.2.0",
          feature("f", "default_enabled = true\npresentation_only = true") + "[[plugin]]\nfeature = \"f\"\nid = \"plan-sim\"\n");
  install(root.path(), "look", "1.2.0",
          feature("f", "default_enabled = true\npresentation_only = true") + "[[plugin]]\nfeature = \"f\"\nid = \"plan-look\"\n");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  std::string err = modstest::stderr_of([] { effective_set(); });
  EXPECT_NE(err.find("mods: sim/f claims presentation_only, but this build does not classify plugin 'plan-sim' as "
                     "presentation -- the claim is refused and the feature is treated as simulation-affecting"),
            std::string::npos);
  // Without an allowlist even a valid claim stays in the set; what sets look apart is that it is
  // reported as an unapproved cosmetic.
  EXPECT_EQ(effective_set(), "look@1.2.0/f\nsim@1.2.0/f\n");
  char buf[512];
  snes_mod_runtime_unapproved_cosmetics_c(buf, sizeof buf);
  EXPECT_STREQ(buf, "look@1.2.0/f\n");

  std::string digest;
  ASSERT_TRUE(mod_package_digest(mod_runtime(), "look", "1.2.0", &digest));
  std::string upper = digest;
  for (char& c : upper) c = char(toupper(c));
  // An allowed package drops out of the set. An entry is id@version, optionally with # and the
  // digest in either case, and entries are separated by semicolons. A different version or digest
  // approves nothing, and sim stays in throughout because its claim was refused.
  struct Case {
    std::string allow;
    std::string set;
  } cases[] = {
      {"look@1.2.0", "sim@1.2.0/f\n"},
      {" ; look @ 1.2.0 ;", "look@1.2.0/f\nsim@1.2.0/f\n"},  // spaces inside the entry are not ignored
      {"look@1.2.1", "look@1.2.0/f\nsim@1.2.0/f\n"},
      {"look@1.2.0#" + upper, "sim@1.2.0/f\n"},
      {"look@1.2.0#" + std::string(64, '0'), "look@1.2.0/f\nsim@1.2.0/f\n"},
  };
  for (const Case& c : cases) {
    snes_mod_runtime_set_cosmetic_allow_c(c.allow.c_str());
    EXPECT_EQ(effective_set(), c.set) << c.allow;
  }
  snes_mod_runtime_set_cosmetic_allow_c("look@1.2.0");
  snes_mod_runtime_exempted_packages_c(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), "look@1.2.0#" + digest + "\n");
  ModPlanRow rows[4];
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 4), 1);
  EXPECT_STREQ(rows[0].package_id, "sim");
  EXPECT_STREQ(rows[0].features, "f");
  // Dangling links are passed over, a target whose path runs through a file too.
  for (const char* target : {"nowhere", "manifest.toml/inside"}) {
    // The two targets fail differently when followed: nowhere does not exist, and the other treats
    // a file as a directory. Neither may count as an extra file or upset the scan.
    const std::filesystem::path link = root / "packages/look/1.2.0/dangling";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(modstest::open_runtime(root.path()));
    snes_mod_runtime_set_cosmetic_allow_c("look@1.2.0");
    EXPECT_EQ(effective_set(), "sim@1.2.0/f\n") << target;
    std::filesystem::remove(link);
  }
  // A file beside the manifest refuses the claim as well.
  modtest::write_file(root / "packages/look/1.2.0/readme.txt", "hi");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  snes_mod_runtime_set_cosmetic_allow_c("look@1.2.0");
  err = modstest::stderr_of([] { EXPECT_EQ(effective_set(), "look@1.2.0/f\nsim@1.2.0/f\n"); });
  EXPECT_NE(err.find("mods: look claims presentation_only but ships files beyond its manifest -- the claim is refused"),
            std::string::npos);
  snes_mod_runtime_set_cosmetic_allow_c("");
}

TEST(ModPlan, RowsWithLongTexts) {
  modtest::TempDir root;
  // An id of 96 characters costs the package its row, while a name of 64 characters merely leaves
  // the name empty. So three packages give two rows.
  install(root.path(), std::string(96, 'p'), "1", feature("f", "default_enabled = true"));
  install(root.path(), "named", "1", feature("f", "default_enabled = true"), std::string(64, 'N'));
  install(root.path(), "third", "1", feature("f", "default_enabled = true"));
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ModPlanRow rows[4];
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 4), 2);
  EXPECT_STREQ(rows[0].package_id, "named");
  EXPECT_STREQ(rows[0].name, "");
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows, 1), 1);
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(nullptr, 1), 0);
}

// Out of memory inside the comparison, adoption reports it under the comparison's
// name, empties the caller's message and gives 0, changing nothing.
TEST(ModPlan, AdoptionWhoseComparisonRunsOutOfMemory) {
  modtest::TempDir root;
  install(root.path(), "package-number-one", "1", feature("feature-with-a-long-id", "default_enabled = true"));
  bool seen = false;
  // Each round makes a later allocation fail than the round before. The loop ends with the first
  // round in which the call finished without reaching the armed allocation.
  for (long nth = 1;; nth++) {
    ASSERT_TRUE(modstest::open_runtime(root.path()));
    char msg[96] = "stale";
    int code = -1;
    bool failed = false;
    std::string err = modstest::stderr_of([&] {
      // Arming comes right before the call and disarming right after, so that allocations of the
      // test itself are spared. allocation_failed is read before disarming because it also says
      // true when nothing was armed.
      modstest::fail_allocation(nth);
      code = snes_mod_runtime_adopt_set_c("(none)\n", msg, sizeof msg);
      failed = modstest::allocation_failed();
      modstest::fail_allocation(0);
    });
    if (!failed) break;
    // Other allocations fail outside the comparison and are reported differently; those rounds do
    // not belong to this test.
    if (err.find("mods: snes_mod_runtime_check_set_c failed: std::bad_alloc") == std::string::npos) continue;
    seen = true;
    // 0 is also what a successful adoption returns, so the code alone proves little; the unchanged
    // effective set below shows that nothing was adopted.
    EXPECT_EQ(code, 0) << "allocation " << nth;
    EXPECT_STREQ(msg, "") << "allocation " << nth;
    EXPECT_EQ(err.find("snes_mod_runtime_adopt_set_c"), std::string::npos) << err;
    EXPECT_NE(effective_set(), "(none)\n") << "allocation " << nth;
  }
  EXPECT_TRUE(seen);
}

// Out of memory at any step, the plan rows give 0 and keep the rows filled before.
TEST(ModPlan, RowsThatRunOutOfMemoryGiveZero) {
  modtest::TempDir root;
  // Texts too long to be kept inside a string object, so every package allocates.
  for (const char* id : {"package-number-one", "package-number-two", "package-number-three"})
    install(root.path(), id, "1", feature("feature-with-a-long-id", "default_enabled = true"));
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  bool kept_rows = false;
  for (long nth = 1;; nth++) {
    // Rows start zeroed and the error empty, so a nonempty package id or message must come from
    // this round.
    ModPlanRow rows[4] = {};
    mod_runtime().error.clear();
    modstest::fail_allocation(nth);
    int n = snes_mod_runtime_plan_rows_c(rows, 4);
    bool failed = modstest::allocation_failed();
    modstest::fail_allocation(0);
    if (!failed) {
      EXPECT_EQ(n, 3);
      break;
    }
    if (mod_runtime().error != "Mods are unavailable: std::bad_alloc") continue;
    EXPECT_EQ(n, 0) << "allocation " << nth;
    // A failure after the first row was filled gives 0 but leaves that row in place; at least one
    // round has to show it.
    kept_rows = kept_rows || rows[0].package_id[0] != 0;
  }
  EXPECT_TRUE(kept_rows);
}

}  // namespace
