// The run entry's and the screens' small services: the assets folder, the
// launcher's switches, the version text, and the helpers over the mods
// provider (option overrides, text options, which feature rows show).
#include "kestrel-ui/model/assets_and_flags.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/text_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

TEST(AssetsDir, TheAssetsFolderOrTheBaseWithoutTrailingSeparators) {
  char t[] = "/tmp/kui_assets_XXXXXX";
  std::string with = mkdtemp(t);
  ASSERT_EQ(mkdir((with + "/assets").c_str(), 0755), 0);
  char u[] = "/tmp/kui_noassets_XXXXXX";
  std::string without = mkdtemp(u);
  struct Case {
    std::string base, expected;
  };
  // Trailing slashes and backslashes are dropped, but a lone "/" stays. The last base has 4096
  // characters, one too many for the 4096-byte buffer once the terminator is counted, so it gives
  // an empty answer.
  const Case cases[] = {
      {with + "//", with + "/assets"},
      {with, with + "/assets"},
      {without + "/", without},
      {without + "\\/", without},
      {"/", "/"},
      {"", ""},
      {std::string(4096, 'a'), ""},
  };
  for (const Case& c : cases) {
    char out[4096];
    size_t n = kui_assets_dir(c.base.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), c.expected) << c.base.substr(0, 40);
    EXPECT_EQ(n, c.expected.size());
  }
  // An answer the buffer cannot hold gives 0.
  char small[8];
  EXPECT_EQ(kui_assets_dir(with.c_str(), small, sizeof small), 0u);
  EXPECT_STREQ(small, "");
  // The inner folder goes first, since rmdir only removes empty ones.
  rmdir((with + "/assets").c_str());
  rmdir(with.c_str());
  rmdir(without.c_str());
}

TEST(LauncherFlags, SwitchesBeforeTheSeparatorAreTakenOut) {
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> kept;
    int choice;
  };
  // The last switch before "--" decides. In the first row --launcher is followed by --no-launcher,
  // so the choice is to skip; both are removed, while the --launcher behind the separator stays as
  // an ordinary argument.
  const Case cases[] = {
      {{"prog", "--launcher", "game.sfc", "--no-launcher", "--", "--launcher"},
       {"prog", "game.sfc", "--", "--launcher"},
       KUI_LAUNCHER_FLAG_SKIP},
      {{"prog", "--skip-launcher", "--launcher"}, {"prog"}, KUI_LAUNCHER_FLAG_SHOW},
      {{"prog", "a", "b"}, {"prog", "a", "b"}, KUI_LAUNCHER_FLAG_NONE},
      {{"prog"}, {"prog"}, KUI_LAUNCHER_FLAG_NONE},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    // The count leaves out the null added above, as main's argc does.
    int argc = int(c.args.size());
    EXPECT_EQ(kui_take_launcher_flags(&argc, argv.data()), c.choice);
    std::vector<std::string> kept(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(kept, c.kept);
    // The terminator has to move down with the shortened list.
    EXPECT_EQ(argv[argc], nullptr);
  }
  // A null entry inside the count leaves everything as it was.
  char prog[] = "prog", flag[] = "--launcher";
  char* broken[] = {prog, nullptr, flag, nullptr};
  int argc = 3;
  EXPECT_EQ(kui_take_launcher_flags(&argc, broken), KUI_LAUNCHER_FLAG_NONE);
  EXPECT_EQ(argc, 3);
  // Compares pointers, so the entry itself must still be in its place, not just equal text.
  EXPECT_EQ(broken[2], flag);

  struct Skip {
    int choice;
    bool setting, skip;
  };
  // A choice of 2 skips and 1 shows, whatever the setting says; 0 leaves it to the setting.
  const Skip skips[] = {{2, false, true}, {1, true, false}, {0, true, true}, {0, false, false}};
  for (const Skip& s : skips) EXPECT_EQ(kui_launcher_should_skip(s.choice, s.setting), s.skip);

  kui_set_version_text(std::string(200, 'v').c_str());
  // 200 characters go in and 127 are kept.
  EXPECT_EQ(strlen(kui_version_text()), 127u);
  kui_set_version_text(nullptr);
  EXPECT_STREQ(kui_version_text(), "");
  EXPECT_STREQ(kui_nonnull_str(nullptr), "");
  EXPECT_STREQ(kui_ui_language_code(), "en");
}

// item_count takes the full size of the list, while at most eight items are copied.
KuiModOptionValue value_of(const char* text, std::vector<const char*> items) {
  KuiModOptionValue v{};
  kui_copy_str(v.text, sizeof v.text, text);
  v.item_count = int(items.size());
  for (size_t i = 0; i < items.size() && i < 8; ++i) kui_copy_str(v.items[i], sizeof v.items[i], items[i]);
  return v;
}

TEST(ModOptionOverrides, StoredPerProviderAndKeyWithinTheirLimits) {
  // Both providers are zeroed and alike, so only their addresses can tell the overrides of one
  // from those of the other.
  KestrelLauncherCModProvider a{}, b{};
  KuiModOptionValue v = value_of("/music", {"*.pcm", "*.msu"});
  ASSERT_TRUE(kui_mod_option_override_set(&a, "pack", "feat", "dir", &v));
  KuiModOptionValue got;
  ASSERT_TRUE(kui_mod_option_override_get(&a, "pack", "feat", "dir", &got));
  EXPECT_STREQ(got.text, "/music");
  EXPECT_EQ(got.item_count, 2);
  EXPECT_STREQ(got.items[1], "*.msu");
  // Another provider, or a null feature against "feat", is another key.
  EXPECT_FALSE(kui_mod_option_override_get(&b, "pack", "feat", "dir", &got));
  // A failed lookup also clears the output; got still held two items from the call before.
  EXPECT_EQ(got.item_count, 0);
  EXPECT_FALSE(kui_mod_option_override_get(&a, "pack", nullptr, "dir", &got));

  // Bad ids and bad values are refused.
  KuiModOptionValue nine = value_of("x", {});
  // One more than the eight items value_of fills; the count alone must be enough for a refusal.
  nine.item_count = 9;
  KuiModOptionValue empty_item = value_of("x", {"a", ""});
  KuiModOptionValue unterminated = value_of("x", {});
  // Fills the whole array, so no terminator is left in it.
  memset(unterminated.text, 'x', sizeof unterminated.text);
  std::string long_id(96, 'p');
  EXPECT_FALSE(kui_mod_option_override_set(&a, "pack", "", "k", &nine));
  EXPECT_FALSE(kui_mod_option_override_set(&a, "pack", "", "k", &empty_item));
  EXPECT_FALSE(kui_mod_option_override_set(&a, "pack", "", "k", &unterminated));
  // From here on the value is the good one from above, so each refusal is due to an id or key: too
  // long, empty, or null.
  EXPECT_FALSE(kui_mod_option_override_set(&a, long_id.c_str(), "", "k", &v));
  EXPECT_FALSE(kui_mod_option_override_set(&a, "", "", "k", &v));
  EXPECT_FALSE(kui_mod_option_override_set(&a, "pack", "", nullptr, &v));

  // 128 overrides in all; the 129th fails, replacing one still works.
  kui_mod_option_overrides_clear(&a);
  // All 128 go to provider b under the keys "0" to "127". The next call is for a, which holds
  // none, and still fails, so the limit is shared by all providers.
  for (int i = 0; i < KUI_MOD_OVERRIDE_LIMIT; ++i)
    ASSERT_TRUE(kui_mod_option_override_set(&b, "pack", "", std::to_string(i).c_str(), &v)) << i;
  EXPECT_FALSE(kui_mod_option_override_set(&a, "pack", "", "one more", &v));
  KuiModOptionValue w = value_of("/other", {});
  EXPECT_TRUE(kui_mod_option_override_set(&b, "pack", "", "7", &w));
  ASSERT_TRUE(kui_mod_option_override_get(&b, "pack", "", "7", &got));
  EXPECT_STREQ(got.text, "/other");
  EXPECT_EQ(got.item_count, 0);
  // The earlier value had "*.pcm" here; replacing must wipe old items as well as lower the count.
  EXPECT_STREQ(got.items[0], "");
  // Deleting one makes room.
  EXPECT_TRUE(kui_mod_option_override_set(&b, "pack", "", "7", nullptr));
  EXPECT_FALSE(kui_mod_option_override_get(&b, "pack", "", "7", &got));
  EXPECT_TRUE(kui_mod_option_override_set(&a, "pack", "", "one more", &v));
  kui_mod_option_overrides_clear(&b);
  EXPECT_FALSE(kui_mod_option_override_get(&b, "pack", "", "8", &got));
  EXPECT_TRUE(kui_mod_option_override_get(&a, "pack", "", "one more", &got));
  // The store is shared, so it is emptied for whatever test runs next.
  kui_mod_option_overrides_clear(&a);
}

struct Calls {
  std::vector<std::string> seen;
};
// The provider callbacks cannot capture, so they note their calls here in order.
Calls g_calls;

TEST(ModOptionText, FeatureOrPackageOptionThroughTheProvider) {
  KestrelLauncherCModProvider p{};
  p.feature_set_option = [](void*, const char* pkg, const char* feat, const char* key, const char* value) {
    g_calls.seen.push_back(std::string("feature ") + pkg + "/" + feat + " " + key + "=" + value);
    return 1;
  };
  EXPECT_TRUE(kui_mod_option_set_text(&p, "pack", "feat", "dir", "/x"));
  // A null feature means an option of the package, and the provider has no function for that yet.
  EXPECT_FALSE(kui_mod_option_set_text(&p, "pack", nullptr, "dir", "/x"));  // no set_option slot
  p.set_option = [](void*, const char* pkg, const char* key, const char* value) {
    g_calls.seen.push_back(std::string("package ") + pkg + " " + key + "=" + value);
    return 0;
  };
  // An empty feature also goes to the package option. The callback does run, but its 0 is passed
  // on as failure.
  EXPECT_FALSE(kui_mod_option_set_text(&p, "pack", "", "dir", "/y"));
  EXPECT_FALSE(kui_mod_option_set_text(&p, "pack", "feat", "dir", std::string(128, 'v').c_str()));
  EXPECT_FALSE(kui_mod_option_set_text(&p, "pack", "feat", "dir", nullptr));
  EXPECT_FALSE(kui_mod_option_set_text(nullptr, "pack", "feat", "dir", "/x"));
  // Exactly two entries: the value of 128 characters, the null value and the call without a slot
  // never reached the provider.
  EXPECT_EQ(g_calls.seen, (std::vector<std::string>{"feature pack/feat dir=/x", "package pack dir=/y"}));
}

std::vector<KestrelLauncherCModFeature> g_rows;

// The blocked argument ends up in the row's restricted field.
KestrelLauncherCModFeature row(const char* package, const char* id, int enabled, int blocked) {
  KestrelLauncherCModFeature f{};
  kui_copy_str(f.package_id, sizeof f.package_id, package);
  kui_copy_str(f.id, sizeof f.id, id);
  f.enabled = enabled;
  f.restricted = blocked;
  return f;
}

TEST(ModFeatureRows, BlockedRowsDependOnTheProvidersBlockingFlag) {
  KestrelLauncherCModProvider p{};
  p.feature_count = [](void*) { return int(g_rows.size()); };
  p.feature_get = [](void*, int i, KestrelLauncherCModFeature* out) {
    // An index outside the rows answers 0 and leaves out untouched.
    if (i < 0 || i >= int(g_rows.size())) return 0;
    *out = g_rows[size_t(i)];
    return 1;
  };
  g_rows = {row("pack", "plain", 0, 0), row("pack", "capture", 1, 1), row("pack", "capture", 0, 1),
            row("psx.runtime.settings", "speed", 1, 0), row("pack", "hidden", 0, 1)};
  struct Case {
    int blocking;
    int visible_count;
    bool capture_available, plain_available, unknown_available;
  };
  // With blocking 0 a restricted row still shows if it is enabled, so "plain" and the first
  // "capture" make 2. With blocking 1 restricted rows drop out and only "plain" is left. An id
  // that no row has counts as available either way.
  const Case cases[] = {
      {0, 2, true, true, true},  // plain, and the enabled capture row
      {1, 1, false, true, true},
  };
  for (const Case& c : cases) {
    p.flags.blocking = c.blocking;
    EXPECT_EQ(kui_visible_mod_feature_count(&p), c.visible_count) << c.blocking;
    EXPECT_EQ(kui_mod_feature_available(&p, "capture"), c.capture_available) << c.blocking;
    EXPECT_EQ(kui_mod_feature_available(&p, "plain"), c.plain_available) << c.blocking;
    EXPECT_EQ(kui_mod_feature_available(&p, "nowhere"), c.unknown_available) << c.blocking;
    // The row is restricted in both cases; it counts as blocked only while the provider's flag is
    // set.
    EXPECT_EQ(kui_mod_feature_blocked(&p, &g_rows[1]), c.blocking != 0);
  }
  // Runtime settings rows never show, even enabled and unblocked.
  EXPECT_FALSE(kui_mod_feature_visible(&p, &g_rows[3]));
  // Without a provider nothing is listed, yet a feature still counts as available.
  EXPECT_TRUE(kui_mod_feature_available(nullptr, "capture"));
  EXPECT_EQ(kui_visible_mod_feature_count(nullptr), 0);
}

}  // namespace
