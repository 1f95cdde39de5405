// The runtime's Mods provider (rows, changes, cascades) and composed providers.
#include <gtest/gtest.h>

#include <cstring>

#include "kestrel-ui/model/host_records.h"
#include "lumenforge/mods/mod_provider.h"
#include "lumenforge/mods/mod_runtime.h"
#include "mods_fixture.h"

using modstest::feature;
using modstest::install;

namespace {

// Drives the runtime's provider table against packages installed in a temporary folder, then joins
// that table with small hand-made ones. The tests install their manifests before opening the
// runtime, read rows through the table's function pointers into fixed-size records, and make
// changes through the same pointers or the provider functions called with a null user data. The
// runtime is shared by the whole process, so a change made through the table shows up in the
// enabled query and in mod_runtime().
KestrelLauncherCModProvider* table() { return snes_mod_runtime_provider(); }

// Only an answer of 1 counts as enabled. Every other answer reads as off, so a false result alone
// does not tell a disabled feature from an unknown one.
bool enabled(const char* pkg, const char* f) { return snes_mod_runtime_feature_enabled_c(pkg, f) == 1; }

TEST(ModProvider, RowsOfPackagesFeaturesOptionsAndResources) {
  modtest::TempDir root;
  install(root.path(), "alpha", "1.0",
          feature("f", "description = \"Does f.\"\nrequires = \"beta/g\"\nexperimental = true") +
              "[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
              "[[option.choice]]\nvalue = \"a\"\nlabel = \"Ay\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"Bee\"\n"
              "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\n");
  // The higher version goes in first, so install order cannot explain the rows checked below: 1.0
  // comes first, then 2.0, and 2.0 is the selected one.
  install(root.path(), "beta", "2.0", feature("g"), "Beta");
  install(root.path(), "beta", "1.0", feature("g"), "Beta");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  KestrelLauncherCModProvider* p = table();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->package_extension, ".snesmod");
  EXPECT_STREQ(p->package_label, "LumenForge mod package (.snesmod)");
  // The built-in package is not listed while the coverage mod is not exposed, but
  // its feature is, hidden.
  ASSERT_EQ(p->package_count(p->user_data), 2);
  // Beta has two versions installed but its feature g counts once: alpha/f, beta/g and the hidden
  // built-in feature make three.
  ASSERT_EQ(p->feature_count(p->user_data), 3);
  KestrelLauncherCModFeature f;
  ASSERT_EQ(p->feature_get(p->user_data, 2, &f), 1);
  EXPECT_STREQ(f.package_id, kCoveragePackageId);
  EXPECT_EQ(f.restricted, 1);
  // rfind from position 0 is a prefix test; the reason inside the brackets is not pinned.
  EXPECT_EQ(std::string(f.status).rfind("Disabled (", 0), 0u) << f.status;
  ASSERT_EQ(p->feature_get(p->user_data, 0, &f), 1);
  // The second sentence is built from the requires entry and names the package by its display
  // name, not as beta/g.
  EXPECT_STREQ(f.description, "Does f. Requires Beta.");
  EXPECT_EQ(f.maturity, 1);
  EXPECT_EQ(f.option_count, 1);
  EXPECT_STREQ(f.status, "Disabled");
  EXPECT_EQ(p->feature_get(p->user_data, 3, &f), 0);
  // Reading a feature stores its default without marking it set.
  EXPECT_FALSE(mod_runtime().current["alpha"].features["f"].enabled_set);

  KestrelLauncherCModPackage pkg;
  ASSERT_EQ(p->package_get(p->user_data, 1, &pkg), 1);
  EXPECT_STREQ(pkg.id, "beta");
  EXPECT_STREQ(pkg.version, "2.0");
  EXPECT_STREQ(pkg.status, "Installed");
  EXPECT_EQ(pkg.removable, 1);
  ASSERT_EQ(p->version_count(p->user_data, "beta"), 2);
  KestrelLauncherCModVersion v;
  ASSERT_EQ(p->version_get(p->user_data, "beta", 0, &v), 1);
  EXPECT_STREQ(v.version, "1.0");
  EXPECT_EQ(v.selected, 0);
  ASSERT_EQ(p->version_get(p->user_data, "beta", 1, &v), 1);
  EXPECT_EQ(v.selected, 1);
  // The selected version can be removed while nothing enabled needs it. The same row is read again
  // further down, after alpha/f has been enabled, and then gives 0.
  EXPECT_EQ(v.removable, 1);

  KestrelLauncherCModOption o;
  ASSERT_EQ(p->feature_option_get(p->user_data, "alpha", "f", 0, &o), 1);
  EXPECT_STREQ(o.key, "mode");
  EXPECT_STREQ(o.value, "a");
  EXPECT_EQ(o.type, 1);
  EXPECT_EQ(o.choice_count, 2);
  KestrelLauncherCModChoice c;
  ASSERT_EQ(p->feature_choice_get(p->user_data, "alpha", "f", "mode", 1, &c), 1);
  EXPECT_STREQ(c.label, "Bee");
  EXPECT_EQ(p->feature_choice_get(p->user_data, "alpha", "f", "mode", 2, &c), 0);
  // Only a and b are declared, so c is refused. The message uses the option's label, Mode, and not
  // its key. The accepted change that follows must also empty the error text, or a caller would
  // show a stale message.
  ASSERT_EQ(p->feature_set_option(p->user_data, "alpha", "f", "mode", "c"), 0);
  EXPECT_STREQ(p->last_error(p->user_data), "Mode has an unknown choice");
  ASSERT_EQ(p->feature_set_option(p->user_data, "alpha", "f", "mode", "b"), 1);
  EXPECT_STREQ(p->last_error(p->user_data), "");

  ASSERT_EQ(p->feature_resource_count(p->user_data, "alpha", "f"), 1);
  KestrelLauncherCModResource r;
  ASSERT_EQ(p->feature_resource_get(p->user_data, "alpha", "f", 0, &r), 1);
  // The manifest has neither a required key nor file patterns for this resource: it counts as
  // required, and the pattern falls back to a plain star.
  EXPECT_STREQ(r.state_text, "Required: select a file");
  EXPECT_EQ(r.usable, 0);
  EXPECT_STREQ(r.file_patterns, "*");

  // Enabling alpha/f pulls in beta/g; the plan then has the missing ROM.
  ASSERT_EQ(p->feature_enable(p->user_data, "alpha", "f", 1), 1);
  EXPECT_TRUE(enabled("beta", "g"));
  ASSERT_EQ(p->feature_entry_count(p->user_data, "alpha", "f"), 1);
  KestrelLauncherCModIssue issue;
  ASSERT_EQ(p->feature_entry_get(p->user_data, "alpha", "f", 0, &issue), 1);
  // The missing file does not stop the enable call from answering 1. It is reported as an entry of
  // the feature, and through that the whole package reads as needing attention.
  EXPECT_EQ(issue.severity, 2);
  EXPECT_STREQ(issue.subject, "resource:rom");
  ASSERT_EQ(p->package_get(p->user_data, 0, &pkg), 1);
  EXPECT_STREQ(pkg.status, "Needs attention");
  ASSERT_EQ(p->version_get(p->user_data, "beta", 1, &v), 1);
  EXPECT_EQ(v.removable, 0);
  // Turning the requirement off turns its dependant off.
  ASSERT_EQ(p->feature_enable(p->user_data, "beta", "g", 0), 1);
  EXPECT_FALSE(enabled("alpha", "f"));
  EXPECT_EQ(p->select(p->user_data, "beta", "3.0"), 0);
  EXPECT_STREQ(p->last_error(p->user_data), "Unknown package version.");
  EXPECT_EQ(p->select(p->user_data, "beta", "1.0"), 1);
  EXPECT_STREQ(p->last_error(p->user_data), "");
  EXPECT_EQ(p->set_option(p->user_data, "beta", "k", "v"), 0);
  EXPECT_STREQ(p->last_error(p->user_data), "Package-level options are not used; edit the feature.");

  char missing[8];
  // Setting a path answers 1 although no usable file is behind it. The query after it names the
  // feature, f, rather than the resource, and does so even though alpha/f was turned off above.
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "alpha", "f", "rom", "/none"), 1);
  EXPECT_EQ(snes_mod_runtime_missing_files_c("alpha", missing, sizeof missing), 1);
  EXPECT_STREQ(missing, "f");
}

TEST(ModProvider, CascadesAndPluginConflicts) {
  modtest::TempDir root;
  std::string chain;
  // l0 requires l1 requires ... l19.
  for (int i = 0; i < 20; i++)
    chain += feature("l" + std::to_string(i), i < 19 ? "requires = \"chain/l" + std::to_string(i + 1) + "\"" : "");
  // The pair x and y require each other, so a cascade without an end condition would never return.
  install(root.path(), "chain", "1", chain + feature("x", "requires = \"chain/y\"") + feature("y", "requires = \"chain/x\""));
  install(root.path(), "plug", "1",
          feature("a") + "[[plugin]]\nfeature = \"a\"\nid = \"shared-plugin\"\n" + feature("b") +
              "[[plugin]]\nfeature = \"b\"\nid = \"shared-plugin\"\n");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  // The call answers 1 even though l0 ends up off. With l18 left off, l17 lacks its requirement,
  // then l16 lacks l17, and so on down to l0.
  ASSERT_EQ(provider_feature_enable(nullptr, "chain", "l0", 1), 1);
  // Depth 0 .. 17 are enabled by the cascade, then it stops; the unmet pass turns
  // off everything above the first feature left off.
  EXPECT_FALSE(enabled("chain", "l0"));
  EXPECT_FALSE(enabled("chain", "l17"));
  EXPECT_FALSE(enabled("chain", "l18"));
  // Starting at l3, the last feature l19 is at depth 19 - 3 = 16, inside the 0 to 17 that the
  // cascade reaches, so the whole rest of the chain stays on.
  ASSERT_EQ(provider_feature_enable(nullptr, "chain", "l3", 1), 1);
  for (int i = 3; i < 20; i++) EXPECT_TRUE(enabled("chain", ("l" + std::to_string(i)).c_str())) << i;
  // Turning off works towards the dependants only: l9 down to l3 lose their requirement, while l11
  // never needed l10 and stays on.
  ASSERT_EQ(provider_feature_enable(nullptr, "chain", "l10", 0), 1);
  for (int i = 3; i <= 10; i++) EXPECT_FALSE(enabled("chain", ("l" + std::to_string(i)).c_str())) << i;
  EXPECT_TRUE(enabled("chain", "l11"));
  ASSERT_EQ(provider_feature_enable(nullptr, "chain", "x", 1), 1);  // a cycle ends
  EXPECT_TRUE(enabled("chain", "x") && enabled("chain", "y"));
  ASSERT_EQ(provider_feature_enable(nullptr, "plug", "a", 1), 1);
  // Both features name the same plugin id. The one enabled last wins and the earlier one is turned
  // off, without the call failing.
  ASSERT_EQ(provider_feature_enable(nullptr, "plug", "b", 1), 1);
  EXPECT_FALSE(enabled("plug", "a"));
  EXPECT_TRUE(enabled("plug", "b"));
  ASSERT_EQ(provider_enable(nullptr, "plug", 0), 1);
  EXPECT_FALSE(enabled("plug", "b"));
  EXPECT_EQ(provider_enable(nullptr, "gone", 1), 0);
}

// A small provider of its own: one package "own.<tag>" with one feature.
struct Fake {
  // Serves as the end of the package id and also as the error text, so a test can tell which
  // provider answered.
  std::string tag;
  // Counts refused commits too, which shows whether a call reached this provider.
  int commits = 0;
  bool refuse = false;
  // Its user_data points back at the enclosing Fake, so a Fake must not be moved or destroyed
  // while its table, or one composed from it, is still called.
  KestrelLauncherCModProvider t;
};
int fake_count(void*) { return 1; }
// Fills in the id alone and leaves the rest of the record as the caller had it.
int fake_package(void* ud, int i, KestrelLauncherCModPackage* rec) {
  if (i != 0) return 0;
  snprintf(rec->id, sizeof rec->id, "own.%s", static_cast<Fake*>(ud)->tag.c_str());
  return 1;
}
int fake_feature(void* ud, int i, KestrelLauncherCModFeature* rec) {
  if (i != 0) return 0;
  snprintf(rec->package_id, sizeof rec->package_id, "own.%s", static_cast<Fake*>(ud)->tag.c_str());
  return 1;
}
int fake_enable(void* ud, const char*, const char*, int) { return static_cast<Fake*>(ud)->refuse ? 0 : 1; }
int fake_commit(void* ud, const char*) {
  Fake* f = static_cast<Fake*>(ud);
  f->commits++;
  return f->refuse ? 0 : 1;
}
const char* fake_error(void* ud) { return static_cast<Fake*>(ud)->tag.c_str(); }

void make_fake(Fake* f, const std::string& tag) {
  f->tag = tag;
  // Only the table is zeroed, because the Fake also holds a std::string. Entries not set below
  // stay null and must not be called.
  std::memset(&f->t, 0, sizeof f->t);
  f->t.user_data = f;
  f->t.package_count = fake_count;
  f->t.package_get = fake_package;
  f->t.feature_count = fake_count;
  f->t.feature_get = fake_feature;
  f->t.feature_enable = fake_enable;
  f->t.commit = fake_commit;
  f->t.last_error = fake_error;
  // With no extension here, the one seen on the composed table has to come from the runtime's
  // side.
  f->t.package_extension = nullptr;
}

TEST(ModProvider, ComposedTablesForwardAndASeventeenthCellEndsTheProcess) {
  modtest::TempDir root;
  install(root.path(), "pkg", "1", feature("f"));
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  Fake host;
  make_fake(&host, "host");
  KestrelLauncherCModProvider* runtime = table();
  // With one side null there is nothing to join, and the other table itself comes back.
  EXPECT_EQ(mods_provider_compose(&host.t, nullptr), &host.t);
  EXPECT_EQ(mods_provider_compose(nullptr, runtime), runtime);
  KestrelLauncherCModProvider* c = mods_provider_compose(&host.t, runtime);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->package_count(c->user_data), 2);
  EXPECT_EQ(c->feature_count(c->user_data), 3);
  KestrelLauncherCModPackage rec;
  std::memset(&rec, 0, sizeof rec);
  ASSERT_EQ(c->package_get(c->user_data, 1, &rec), 1);
  EXPECT_STREQ(rec.id, "pkg");  // package_get(count(a)) is b's first package
  EXPECT_EQ(c->package_get(c->user_data, -1, &rec), 0);
  EXPECT_EQ(c->package_get(c->user_data, 2, &rec), 0);
  EXPECT_STREQ(c->package_extension, ".snesmod");
  // The host's own last_error would give its tag at any time, so the empty text shows that it is
  // not asked before one of its calls has failed.
  EXPECT_STREQ(c->last_error(c->user_data), "");
  host.refuse = true;
  // Changes are routed by package id: own.host goes to the host, pkg to the runtime, and an id
  // that neither side lists is refused.
  EXPECT_EQ(c->feature_enable(c->user_data, "own.host", "f", 1), 0);
  EXPECT_STREQ(c->last_error(c->user_data), "host");
  EXPECT_EQ(c->feature_enable(c->user_data, "pkg", "f", 1), 1);
  EXPECT_TRUE(enabled("pkg", "f"));
  EXPECT_EQ(c->feature_enable(c->user_data, "nobody", "f", 1), 0);
  EXPECT_EQ(c->commit(c->user_data, ""), 0);
  EXPECT_EQ(host.commits, 1);
  host.refuse = false;
  EXPECT_EQ(c->commit(c->user_data, ""), 1);
  EXPECT_EQ(c->apply_lobby, nullptr);

  // Composing composed tables takes new cells; the seventeenth ends the process.
  Fake more[17];
  KestrelLauncherCModProvider* chain = c;
  // The table c already uses one cell, so fifteen more rounds fill sixteen. Packages add up to the
  // host, the runtime's pkg and fifteen fakes, 17 in all.
  for (int i = 0; i < 15; i++) {
    make_fake(&more[i], "m" + std::to_string(i));
    chain = mods_provider_compose(chain, &more[i].t);
    ASSERT_NE(chain, nullptr) << i;
  }
  EXPECT_EQ(chain->package_count(chain->user_data), 17);
  make_fake(&more[15], "last");
  // The death test runs the call in a child process, so this process goes on with its cells
  // unchanged.
  EXPECT_DEATH(mods_provider_compose(chain, &more[15].t), "Too many composed Mods providers\n");
  // Two plain tables start over at the first cell.
  EXPECT_NE(mods_provider_compose(&host.t, runtime), nullptr);
}

}  // namespace
