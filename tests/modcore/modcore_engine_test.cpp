// ModCore through its entry points on catalogs made in temporary folders: load,
// choices, resolution, commit and state.toml (judged by tomllib), identity and plan
// digests (recomputed by hashlib), activation plans on a fake engine, links, install.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kestrel-ui/modcore/modcore.h"
#include "kestrel-ui/modcore/modcore_records.h"
#include "lumenforge/base/hashes.h"
#include "modcore/child_process.h"
#include "modcore/temp_dir.h"
#include "modcore/zip_writer.h"
#include "support/json_lite.h"

namespace fs = std::filesystem;
using modtest::TempDir;

namespace {

// The argument is shell-quoted, so temporary paths with odd characters reach modcore_ref.py whole.
// A failing script is recorded as a test failure but does not stop the caller, which then works on
// whatever was printed. Trailing newlines are dropped so that a printed digest compares equal to
// hex() output.
std::string ref(const std::string& cmd, const std::string& arg) {
  std::string out;
  EXPECT_EQ(modtest::run(std::string(MODCORE_PYTHON) + " " +
                             modtest::shell_quote(std::string(MODCORE_TEST_DIR) + "/modcore_ref.py") + " " + cmd + " " +
                             modtest::shell_quote(arg),
                         &out),
            0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Two digits for each byte plus one place for the terminating zero: a 32-byte digest needs 65
// characters. The vector starts zero-filled and is read back as a C string.
std::string hex(const uint8_t* d, size_t n) {
  std::vector<char> out(2 * n + 1);
  hex_lower(d, n, out.data());
  return out.data();
}

std::string json_quote(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      q += buf;
    } else {
      q += char(c);
    }
  }
  return q + "\"";
}

// A catalog under <temp>/mods with a ROM image whose digest is the target.
struct Catalog {
  // Declared first because mods and rom are built from it. Members are destroyed in reverse order
  // after the destructor body, so the context is gone before the temporary folder object is.
  TempDir t;
  fs::path mods = t / "mods";
  fs::path rom = t / "game.sfc";
  std::string rom_sha;
  ModCoreContext* c = modcore_context_create();
  Catalog() {
    // The target digest is taken from the file just written, so a commit with this ROM path
    // matches the catalog, while a file with other bytes does not.
    modtest::write_file(rom, std::string(4096, 'R'));
    std::string err;
    modcore_file_sha256_hex(rom, &rom_sha, &err);
  }
  ~Catalog() { modcore_context_destroy(c); }
  // Writes packages/<id>/<version>/manifest.toml and returns its folder. The body is appended
  // after the [[target]] table, so it has to open with a table header of its own; a bare key would
  // become part of the target. An empty sha aims the package at the catalog's own ROM, another
  // value makes a package for a different one.
  fs::path package(const std::string& id, const std::string& version, const std::string& body,
                   const std::string& sha = "") {
    fs::path dir = mods / "packages" / id / version;
    modtest::write_file(dir / "manifest.toml", "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version +
                                                   "\"\nname = \"" + id + "\"\n[[target]]\ngame_id = \"starward\"\n"
                                                   "rom_sha256 = \"" + (sha.empty() ? rom_sha : sha) + "\"\n" + body);
    return dir;
  }
  // Loads with the catalog's own game id and ROM digest; 1 means success. Tests that need a
  // failing target call the entry point directly.
  int load() { return modcore_state_load_c(c, mods.c_str(), "starward", rom_sha.c_str()); }
  std::string error() const { return modcore_last_error_c(c); }
  // Flattens each issue to one line, so a test can compare the whole list, order included. The "
  // vs " part appears when another package is named, as in "zeta/g exclusive:gpu vs needs/f: ...".
  std::vector<std::string> issues() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < modcore_issue_count_c(c); i++) {
      const char *p, *f, *op, *of, *k, *m;
      modcore_issue_at_c(c, i, &p, &f, &op, &of, &k, &m);
      out.push_back(std::string(p) + "/" + f + " " + k + (*op ? std::string(" vs ") + op + "/" + of : "") + ": " + m);
    }
    return out;
  }
};

// Two features with different roles: "base" is on by default and carries a plugin, a choice option
// and an optional resource; "extra" is off by default, needs "base" and has an integer option from
// 0 to 10. Several tests depend on "extra" starting disabled.
const char* kAlpha =
    "[[feature]]\nid = \"base\"\nname = \"Base\"\ndefault_enabled = true\n"
    "[[plugin]]\nfeature = \"base\"\nid = \"alpha_plugin\"\n"
    "[[feature]]\nid = \"extra\"\nname = \"Extra\"\nrequires = \"alpha/base\"\n"
    "[[option]]\nfeature = \"extra\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = 3\n"
    "[[option]]\nfeature = \"base\"\nid = \"title\"\nlabel = \"Title\"\ntype = \"choice\"\ndefault = \"plain\"\n"
    "[[option.choice]]\nvalue = \"plain\"\nlabel = \"Plain\"\n[[option.choice]]\nvalue = \"fancy\"\nlabel = \"Fancy\"\n"
    "[[resource]]\nfeature = \"base\"\nid = \"art\"\nlabel = \"Art\"\nrequired = false\n";

// Plugin callbacks are plain functions without an argument, so what they observe has to go into
// globals. Tests that count calls reset the counter first.
int g_alpha_calls = 0;
std::string g_seen_title, g_seen_file;
void alpha_plugin() {
  g_alpha_calls++;
  char buf[256];
  g_seen_title = modcore_activation_option_value("title", buf, sizeof buf) ? buf : "<none>";
  g_seen_file = modcore_resource_file_path("data/notes.txt", buf, sizeof buf) ? buf : "<none>";
}
// Does nothing, but has another address than alpha_plugin, which lets the registry test offer two
// different callbacks under one id.
void other_plugin() {}

}  // namespace

// Follows one catalog through its whole life: load, refused and accepted choices, refused and
// accepted commits, then four independent looks at the result: the file, the identity, an
// activation and a second context.
TEST(ModCoreEngine, LoadChooseCommitAndReadBack) {
  Catalog k;
  fs::path alpha = k.package("alpha", "1.0", kAlpha);
  modtest::write_file(alpha / "data/notes.txt", "notes");
  k.package("beta", "9.0", "[[feature]]\nid = \"main\"\nname = \"Main\"\n");
  k.package("beta", "10.0", "[[feature]]\nid = \"main\"\nname = \"Main ten\"\n");
  ASSERT_EQ(modcore_register_plugin_c(k.c, "alpha_plugin", nullptr, alpha_plugin), 1);
  ASSERT_EQ(k.load(), 1) << k.error();
  // Feature rows: alpha's two, then beta 9.0's (greatest version text: "9.0" > "10.0").
  ASSERT_EQ(modcore_feature_count_c(k.c), 3u);
  ModFeatureRow row;
  // Rows are numbered across packages, so row 2 is beta's first feature. It shows version 9.0's
  // name, "Main", and starts disabled because its manifest sets no default_enabled.
  ASSERT_EQ(modcore_feature_at_c(k.c, 2, &row), 1);
  EXPECT_STREQ(row.package_id, "beta");
  EXPECT_STREQ(row.name, "Main");
  EXPECT_EQ(row.enabled, 0);
  // The index equal to the count is already out of range, and a null row pointer is refused as
  // well; both give 0.
  EXPECT_EQ(modcore_feature_at_c(k.c, 3, &row), 0);
  EXPECT_EQ(modcore_feature_at_c(k.c, 0, nullptr), 0);
  // Choices.
  EXPECT_EQ(modcore_set_feature_enabled_c(k.c, "beta", "nope", 1), 0);
  EXPECT_EQ(k.error(), "Unknown package feature.");
  // "level" exists, but in "extra". Options are looked up within the named feature, so asking for
  // it under "base" fails.
  EXPECT_EQ(modcore_set_option_value_c(k.c, "alpha", "base", "level", "4"), 0);
  EXPECT_EQ(k.error(), "Unknown feature option.");
  // The manifest allows 0 to 10, so 11 is one past the upper end. The message opens with the
  // option's label, not its id.
  EXPECT_EQ(modcore_set_option_value_c(k.c, "alpha", "extra", "level", "11"), 0);
  EXPECT_EQ(k.error(), "Level is outside its allowed range");
  EXPECT_EQ(modcore_set_option_value_c(k.c, "alpha", "extra", "level", "7"), 1);
  EXPECT_EQ(modcore_set_option_value_c(k.c, "alpha", "base", "title", "fancy"), 1);
  EXPECT_EQ(modcore_set_feature_enabled_c(k.c, "beta", "main", 1), 1);
  // A resource path with UTF-8, a quote, a backslash and a tab, to be written quoted.
  fs::path art = k.t / "\xC3\xA4rt \"q\" \\ \t.png";
  modtest::write_file(art, "picture \"bytes\"");
  EXPECT_EQ(modcore_select_resource_c(k.c, "alpha", "base", "nope", art.c_str()), 0);
  EXPECT_EQ(k.error(), "Unknown feature resource");
  EXPECT_EQ(modcore_select_resource_c(k.c, "alpha", "base", "art", art.c_str()), 1);
  // A successful call clears the text left by the refusal just before it.
  EXPECT_EQ(k.error(), "");
  // Commit.
  EXPECT_EQ(modcore_state_save_c(k.c, nullptr), 0);
  EXPECT_EQ(k.error(), "A verified original ROM is required before activating mods.");
  modtest::write_file(k.t / "other.sfc", "x");
  EXPECT_EQ(modcore_state_save_c(k.c, (k.t / "other.sfc").c_str()), 0);
  EXPECT_EQ(k.error(), "The selected ROM does not match this mod catalog target.");
  ASSERT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 1) << k.error();
  // The temporary name next to state.toml must be gone once the commit has succeeded.
  EXPECT_FALSE(fs::exists(k.mods / "state.toml.tmp"));
  // tomllib reads the written file to the same choices.
  testsupport::Json j;
  std::string err;
  ASSERT_TRUE(testsupport::json_parse(ref("toml", (k.mods / "state.toml").string()), &j, &err)) << err;
  EXPECT_EQ(j.int_of("format_version"), 1);
  // Both packages are written, each with its selected version; beta 10.0 is installed too but does
  // not appear.
  ASSERT_EQ(j.get("package")->size(), 2u);
  EXPECT_EQ((*j.get("package"))[0].get("id")->str, "alpha");
  EXPECT_EQ((*j.get("package"))[1].get("version")->str, "9.0");
  const testsupport::Json& features = *j.get("feature");
  // Features follow package order: alpha's "base" and "extra", then beta's "main". "extra" is
  // written although disabled, with its level kept, and the integer 7 is stored as a string.
  ASSERT_EQ(features.size(), 3u);
  EXPECT_EQ(features[0].get("id")->str, "base");
  EXPECT_TRUE(features[0].get("enabled")->b);
  EXPECT_EQ(features[0].get("values")->get("title")->str, "fancy");
  EXPECT_EQ(features[1].get("values")->get("level")->str, "7");
  EXPECT_FALSE(features[1].get("enabled")->b);
  EXPECT_TRUE(features[2].get("enabled")->b);
  EXPECT_EQ((*j.get("resource"))[0].get("path")->str, art.string());
  // Identity: hashlib over the field stream, recomputed from the files.
  uint8_t id[32];
  modcore_identity_c(k.c, id);
  // Describes what should enter the identity: enabled features with their options and selected
  // resources, and the package folders whose files the script reads. "extra" is left out although
  // its level was set to 7, because it is disabled.
  std::string desc = "{\"game_id\":\"starward\",\"rom\":\"" + k.rom_sha + "\",\"packages\":[" +
                     "{\"id\":\"alpha\",\"version\":\"1.0\",\"dir\":" + json_quote(alpha.string()) +
                     ",\"features\":[{\"id\":\"base\",\"options\":[[\"title\",\"fancy\"]],\"resources\":[[\"art\"," +
                     json_quote(art.string()) + "]]}]}," + "{\"id\":\"beta\",\"version\":\"9.0\",\"dir\":" +
                     json_quote((k.mods / "packages/beta/9.0").string()) +
                     ",\"features\":[{\"id\":\"main\",\"options\":[],\"resources\":[]}]}]}";
  modtest::write_file(k.t / "desc.json", desc);
  EXPECT_EQ(hex(id, 32), ref("identity", (k.t / "desc.json").string()));
  // Activation: the plugin sees its option and a file of its package.
  g_alpha_calls = 0;
  // Runs after the commit, on the committed choices. The plugin gets the chosen "fancy" instead of
  // the default "plain", and the file lookup returns a canonical path even though the request was
  // relative.
  EXPECT_EQ(modcore_activate_plugins_c(k.c), 1);
  EXPECT_EQ(g_alpha_calls, 1);
  EXPECT_EQ(g_seen_title, "fancy");
  EXPECT_EQ(g_seen_file, fs::canonical(alpha / "data/notes.txt").string());
  // A second context reads the file back to the same choices, each explicitly set.
  ModCoreContext* c2 = modcore_context_create();
  ASSERT_EQ(modcore_state_load_c(c2, k.mods.c_str(), "starward", k.rom_sha.c_str()), 1);
  {
    // The scope makes c2 the active context and has to end before c2 is destroyed, hence the inner
    // block. Comparing the state texts checks all written choices of both contexts at once.
    ModCoreActiveScope scope(c2);
    EXPECT_EQ(modcore_state_text(*c2), modcore_state_text(*k.c));
    for (auto& [pid, ps] : c2->package_states)
      for (auto& [fid, fs_] : ps.features) EXPECT_TRUE(fs_.enabled_set) << pid << "/" << fid;
  }
  modcore_context_destroy(c2);
}

// Changes one thing at a time and commits after each. A disabled feature's option must leave the
// identity alone; a package file's bytes and an enabled feature's option must change it.
TEST(ModCoreEngine, IdentityFollowsEnabledContentOnly) {
  Catalog k;
  fs::path alpha = k.package("alpha", "1.0", kAlpha);
  modtest::write_file(alpha / "data/a.bin", "A");
  modcore_register_plugin_c(k.c, "alpha_plugin", "", alpha_plugin);
  // The identity is read after a save, so each comparison is between two committed states and not
  // between pending choices.
  auto commit = [&]() {
    EXPECT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 1) << k.error();
    uint8_t id[32];
    modcore_identity_c(k.c, id);
    return hex(id, 32);
  };
  ASSERT_EQ(k.load(), 1);
  std::string first = commit();
  EXPECT_EQ(modcore_set_option_value_c(k.c, "alpha", "extra", "level", "9"), 1);  // "extra" is disabled
  EXPECT_EQ(commit(), first);
  // The new content has the same length as the old, so the identity has to depend on the bytes
  // themselves and not just on names and sizes.
  modtest::write_file(alpha / "data/a.bin", "B");
  std::string changed = commit();
  EXPECT_NE(changed, first);
  EXPECT_EQ(modcore_set_option_value_c(k.c, "alpha", "base", "title", "fancy"), 1);
  EXPECT_NE(commit(), changed);
  // With nothing enabled the stream is the three leading fields.
  EXPECT_EQ(modcore_set_feature_enabled_c(k.c, "alpha", "base", 0), 1);
  std::string none = commit();
  std::vector<uint8_t> s;
  modcore_append_field(&s, "vb-active-mods-v1");
  modcore_append_field(&s, "starward");
  modcore_append_field(&s, k.rom_sha);
  uint8_t want[32];
  // The game id and ROM digest remain in the stream with nothing enabled, so two catalogs for
  // different games still get different identities.
  sha256_compute(s.data(), s.size(), want);
  EXPECT_EQ(none, hex(want, 32));
}

// Puts nearly every kind of conflict into one catalog and compares the full issue list in order,
// which also shows which checks are skipped and who wins a contested claim.
TEST(ModCoreEngine, ResolutionIssues) {
  Catalog k;
  k.package("alpha", "1.0", kAlpha);
  // This feature also has an unknown requirement and an unregistered plugin, yet the expected list
  // holds one row for it. A feature aimed at another ROM is reported for its target alone.
  k.package("wrongrom", "1.0",
            "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\nrequires = \"x/y\"\n"
            "[[plugin]]\nfeature = \"f\"\nid = \"missing_plugin\"\n",
            std::string(64, 'e'));
  // One feature that goes wrong in many ways: a requirement that is disabled, one that does not
  // exist, a plugin shared with alpha, an unregistered plugin, and resources that are unselected,
  // absent, or of the wrong size or digest. "optional" and "sizedir" are the counterexamples that
  // must raise nothing.
  k.package("needs", "1.0",
            "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\nrequires = \"alpha/extra, ghost/x\"\n"
            "[[plugin]]\nfeature = \"f\"\nid = \"alpha_plugin\"\n[[plugin]]\nfeature = \"f\"\nid = \"missing_plugin\"\n"
            "[[plugin]]\nfeature = \"f\"\nid = \"excl_b\"\n"
            "[[resource]]\nfeature = \"f\"\nid = \"disc\"\nlabel = \"Disc\"\n"
            "[[resource]]\nfeature = \"f\"\nid = \"music\"\nlabel = \"Music\"\nformat = \"directory\"\n"
            "[[resource]]\nfeature = \"f\"\nid = \"sized\"\nlabel = \"Sized\"\nsize = 3\nrequired = false\n"
            "[[resource]]\nfeature = \"f\"\nid = \"hashed\"\nlabel = \"Hashed\"\nsha256 = \"" + std::string(64, '1') + "\"\n"
            "[[resource]]\nfeature = \"f\"\nid = \"optional\"\nlabel = \"Optional\"\nrequired = false\n"
            "[[resource]]\nfeature = \"f\"\nid = \"sizedir\"\nlabel = \"Dir\"\nformat = \"folder\"\nsize = 99\n");
  k.package("zeta", "1.0", "[[feature]]\nid = \"g\"\nname = \"G\"\ndefault_enabled = true\n"
                           "[[plugin]]\nfeature = \"g\"\nid = \"excl_a\"\n");
  // excl_a and excl_b differ in id but share the key "gpu", so they exclude each other. excl_b
  // reuses alpha_plugin's function without harm: claims go by plugin id and key, not by callback.
  modcore_register_plugin_c(k.c, "alpha_plugin", nullptr, alpha_plugin);
  modcore_register_plugin_c(k.c, "excl_a", "gpu", other_plugin);
  modcore_register_plugin_c(k.c, "excl_b", "gpu", alpha_plugin);
  ASSERT_EQ(k.load(), 1) << k.error();
  modtest::write_file(k.t / "two.bin", "ab");
  // "music" points to a folder that does not exist; two.bin has 2 bytes against a declared size of
  // 3 and does not match the digest of "hashed". "sizedir" gets a real folder with a declared size
  // of 99 and no issue follows, since size is not compared for folders. "disc" stays unselected.
  modcore_select_resource_c(k.c, "needs", "f", "music", (k.t / "nofolder").c_str());
  modcore_select_resource_c(k.c, "needs", "f", "sized", (k.t / "two.bin").c_str());
  modcore_select_resource_c(k.c, "needs", "f", "hashed", (k.t / "two.bin").c_str());
  modcore_select_resource_c(k.c, "needs", "f", "sizedir", k.t.path().c_str());
  modcore_set_feature_enabled_c(k.c, "alpha", "base", 1);  // reruns the resolution
  const char* contested = "Two enabled features claim the same plugin or exclusive resource.";
  // Within a feature the order is requirements, resources, then plugins; packages follow each
  // other by id. A contested claim gives two rows, one for each side, with the later claimant
  // first. "sized" is optional but still reported: once a file is selected, it is checked. Both a
  // disabled and an unknown requirement give the same text.
  std::vector<std::string> want = {
      "needs/f requires:alpha/extra: Required feature is not enabled.",
      "needs/f requires:ghost/x: Required feature is not enabled.",
      "needs/f resource:disc: Required: select a file",
      "needs/f resource:music: Folder not found",
      "needs/f resource:sized: File size does not match",
      "needs/f resource:hashed: Resource SHA-256 does not match",
      std::string("needs/f plugin:alpha_plugin vs alpha/base: ") + contested,
      std::string("alpha/base plugin:alpha_plugin vs needs/f: ") + contested,
      "needs/f plugin:missing_plugin: The executable does not provide this trusted plugin.",
      "wrongrom/f target:starward: This feature does not support the selected stock ROM.",
      std::string("zeta/g exclusive:gpu vs needs/f: ") + contested,
      std::string("needs/f exclusive:gpu vs zeta/g: ") + contested,
  };
  EXPECT_EQ(k.issues(), want);
  {
    ModCoreActiveScope scope(k.c);
    ASSERT_EQ(k.c->working.activations.size(), 2u);  // in claim-key order
    // The first claimant keeps what is contested. needs/f comes before zeta/g, so excl_b holds
    // "gpu" and excl_a is absent; alpha comes before needs, so alpha_plugin belongs to alpha.
    EXPECT_EQ(k.c->working.activations[0].plugin, "excl_b");
    EXPECT_EQ(k.c->working.activations[1].plugin, "alpha_plugin");
    EXPECT_EQ(k.c->working.activations[1].package_id, "alpha");
  }
  // Any open issue blocks the commit even with the right ROM, and nothing is written to disk.
  EXPECT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 0);
  EXPECT_EQ(k.error(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_FALSE(fs::exists(k.mods / "state.toml"));
  // Enabling the required feature clears its issue.
  modcore_set_feature_enabled_c(k.c, "alpha", "extra", 1);
  EXPECT_EQ(k.issues().size(), want.size() - 1);
}

// Covers the edges of the C entry points: null contexts, registration rules, calls outside an
// activation, and an identity taken over without loading a catalog.
TEST(ModCoreEngine, ContextEntryPointsAndPluginRegistry) {
  // A null context gives a fixed text or 0 from these calls. For the identity call there is no
  // result to compare; it just has to return.
  EXPECT_STREQ(modcore_last_error_c(nullptr), "Null mod context");
  EXPECT_EQ(modcore_state_load_c(nullptr, "x", "g", "h"), 0);
  EXPECT_EQ(modcore_register_plugin_c(nullptr, "p", nullptr, other_plugin), 0);
  EXPECT_EQ(modcore_feature_count_c(nullptr), 0u);
  EXPECT_EQ(modcore_activation_plan(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr), 0);
  modcore_identity_c(nullptr, nullptr);
  ModCoreContext* c = modcore_context_create();
  // Registering the same callback under the same id again is accepted, and a null and an empty
  // exclusive key count as equal. A different callback or a different key under a known id is
  // refused, and the first registration stays.
  EXPECT_EQ(modcore_register_plugin_c(c, "p", nullptr, other_plugin), 1);
  EXPECT_EQ(modcore_register_plugin_c(c, "p", "", other_plugin), 1);
  EXPECT_EQ(modcore_register_plugin_c(c, "p", nullptr, alpha_plugin), 0);
  EXPECT_EQ(c->plugin_registry["p"].callback, other_plugin);
  EXPECT_EQ(modcore_register_plugin_c(c, "q", "a", other_plugin), 1);
  EXPECT_EQ(modcore_register_plugin_c(c, "q", "b", other_plugin), 0);
  EXPECT_EQ(c->plugin_registry["q"].exclusive_key, "a");
  // Plugin ids are bounded in length and form: 97 characters, an uppercase letter or a leading dot
  // each lead to a refusal.
  EXPECT_EQ(modcore_register_plugin_c(c, std::string(97, 'p').c_str(), nullptr, other_plugin), 0);
  EXPECT_EQ(modcore_register_plugin_c(c, "Upper", nullptr, other_plugin), 0);
  EXPECT_EQ(modcore_register_plugin_c(c, ".dot", nullptr, other_plugin), 0);
  // Argument-free operations outside an entry point throw; inside, the text is kept.
  EXPECT_THROW(modcore_last_error(), std::logic_error);
  // No activation is running here, so there is no value to give. A null buffer with size 0 is
  // accepted as an argument, and a real buffer keeps its old contents on failure.
  EXPECT_EQ(modcore_activation_option_value_c(c, "x", nullptr, 0), 0);
  char buf[8] = "keep";
  EXPECT_EQ(modcore_activation_option_value_c(c, "x", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "keep");
  // Identity adoption.
  const std::string h(64, 'b');
  // Digests must be 64 lowercase hexadecimal digits: uppercase and 63 digits are refused, and so
  // is an empty game id with otherwise good digests.
  EXPECT_EQ(modcore_adopt_identity_c(c, "g", h.c_str(), std::string(64, 'B').c_str()), 0);
  EXPECT_STREQ(modcore_last_error_c(c), "Invalid resolved-plan identity");
  EXPECT_EQ(modcore_adopt_identity_c(c, "g", h.c_str(), std::string(63, 'b').c_str()), 0);
  EXPECT_EQ(modcore_adopt_identity_c(c, "", h.c_str(), h.c_str()), 0);
  // 32 varied digits and 32 times 'f' make the required 64. The varied half would show swapped
  // digits or bytes after the conversion to 32 raw bytes and back.
  std::string id_text = "00112233445566778899aabbccddeeff" + std::string(32, 'f');
  EXPECT_EQ(modcore_adopt_identity_c(c, "g", h.c_str(), id_text.c_str()), 1);
  uint8_t id[32];
  modcore_identity_c(c, id);
  EXPECT_EQ(hex(id, 32), id_text);
  EXPECT_STREQ(modcore_last_error_c(c), "");
  g_alpha_calls = 0;
  EXPECT_EQ(modcore_activate_plugins_c(c), 1);  // committed, not loaded: runs nothing
  EXPECT_EQ(g_alpha_calls, 0);
  modcore_context_destroy(c);
}

// ---------------------------------------------------------------- activation plan

namespace {

// An engine in memory that writes each call to a log and can be told to fail at a chosen call.
// Comparing the log shows the order of operations, comparing the memory shows whether a rollback
// was complete.
struct FakeEngine {
  std::vector<std::string> log;
  std::map<std::string, std::vector<uint8_t>> memory;
  int fail_read = 0, fail_write = 0, fail_hook = 0, fail_restore = 0;  // 1-based call numbers; 0 never
  int reads = 0, writes = 0, hooks = 0;
  bool refuse_begin = false;
  // The returned table points into this object: user_data is this, and the two strings live in
  // game_ and rom_. The object therefore has to stay in place while the table is in use, and a
  // second call replaces the strings behind an earlier table.
  ActivationEngine table(const std::string& game, const std::string& rom) {
    game_ = game;
    rom_ = rom;
    ActivationEngine e{};
    e.user_data = this;
    e.game_id = game_.c_str();
    e.rom_sha256 = rom_.c_str();
    // The table holds plain function pointers, so the lambdas capture nothing and reach the object
    // through the user pointer.
    e.begin = [](void* u) {
      auto* f = static_cast<FakeEngine*>(u);
      f->log.push_back("begin");
      return f->refuse_begin ? 0 : 1;
    };
    e.read = [](void* u, const char* region, uint64_t off, uint8_t* buf, uint64_t size) {
      auto* f = static_cast<FakeEngine*>(u);
      f->log.push_back("read " + std::string(region) + "@" + std::to_string(off));
      // Looking up an unknown region creates it empty, so any read of at least one byte from it
      // fails the range check below.
      std::vector<uint8_t>& m = f->memory[region];
      // The counter goes up before the comparison, so the first read is number 1 and a setting of
      // 0 matches no call. The range check refuses reads past the end of the region.
      if (++f->reads == f->fail_read || off + size > m.size()) return 0;
      std::memcpy(buf, m.data() + off, size);
      return 1;
    };
    e.write = [](void* u, const char* region, uint64_t off, const uint8_t* bytes, uint64_t size) {
      auto* f = static_cast<FakeEngine*>(u);
      // The bytes are logged as text. The plan below uses lowercase for expected and uppercase for
      // replacement bytes, so the log tells a restoration ("=aa") from a patch ("=AA").
      f->log.push_back("write " + std::string(region) + "@" + std::to_string(off) + "=" + std::string(bytes, bytes + size));
      ++f->writes;
      std::vector<uint8_t>& m = f->memory[region];
      // fail_write and fail_restore look at the same counter, since a restoration is a write like
      // any other. With fail_write 2 and fail_restore 3, the second patch fails and so does the
      // first attempt to undo.
      if (f->writes == f->fail_write || (f->fail_restore && f->writes == f->fail_restore) || off + size > m.size())
        return 0;
      std::memcpy(m.data() + off, bytes, size);
      return 1;
    };
    e.hook = [](void* u, const char* name) {
      auto* f = static_cast<FakeEngine*>(u);
      f->log.push_back("hook " + std::string(name));
      return ++f->hooks == f->fail_hook ? 0 : 1;
    };
    // The logged number is the commit flag: 1 closes an applied transaction, 0 an abandoned one.
    e.end = [](void* u, int commit) { static_cast<FakeEngine*>(u)->log.push_back("end " + std::to_string(commit)); };
    return e;
  }
  std::string game_, rom_;
};

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
  return s;
}

}  // namespace

// Drives the plan through success, each stage of failure, and refused arguments. The contract
// under test is that the guards for all claims are read before the first write, and that a failure
// afterwards restores the bytes in reverse order.
TEST(ModCoreEngine, ActivationPlanOrderRollbackAndDigest) {
  ModCoreContext* c = modcore_context_create();
  const std::string rom(64, 'c');
  const std::string identity = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  FakeEngine probe;
  ActivationEngine e0 = probe.table("starward", rom);
  // The context has no committed identity yet, so even an empty plan is refused, with a
  // well-formed engine table.
  EXPECT_EQ(modcore_activation_plan(c, nullptr, 0, nullptr, 0, &e0, nullptr), 0);
  EXPECT_STREQ(modcore_last_error_c(c), "Invalid or uncommitted activation plan");
  ASSERT_EQ(modcore_adopt_identity_c(c, "starward", rom.c_str(), identity.c_str()), 1);
  // Five claims on two regions, two hooks.
  std::vector<std::string> exp = {"aa", "bb", "cc", "dd", "ee"}, rep = {"AA", "BB", "CC", "DD", "EE"};
  // The claims hold raw pointers into the strings of exp and rep, so neither vector may change
  // while the claims are used.
  std::vector<PatchClaim> claims;
  const char* regions[] = {"wram", "wram", "rom", "wram", "rom"};
  // The two-byte ROM claims at 0 and 2 touch without overlapping, and the regions alternate, so
  // the expected logs show plain claim order and no grouping by region.
  uint64_t offsets[] = {0, 4, 0, 8, 2};
  for (int i = 0; i < 5; i++)
    claims.push_back(PatchClaim{regions[i], offsets[i], reinterpret_cast<const uint8_t*>(exp[i].data()),
                                reinterpret_cast<const uint8_t*>(rep[i].data()), 2});
  const char* hooks[] = {"frame_hook", "audio.mix"};
  // Plants the expected bytes at each claim and dots elsewhere, so the guards pass and a stray
  // write next to a claim would show up in a comparison.
  auto fresh = [&](FakeEngine& f) {
    f.memory["wram"] = std::vector<uint8_t>(16, '.');
    f.memory["rom"] = std::vector<uint8_t>(16, '.');
    for (int i = 0; i < 5; i++) std::memcpy(f.memory[regions[i]].data() + offsets[i], exp[i].data(), 2);
  };
  // All five reads stand before the first write. Hence a failed guard needs no undo: its log goes
  // from the reads straight to "end 0".
  const std::string reads = "begin, read wram@0, read wram@4, read rom@0, read wram@8, read rom@2";
  const std::string writes = "write wram@0=AA, write wram@4=BB, write rom@0=CC, write wram@8=DD, write rom@2=EE";
  // A claim whose write failed is restored as well, because the write may have gone part of the
  // way: when the third fails, the undo starts at rom@0 and then goes back over the first two. If
  // a restoration fails, the rest are still tried, the transaction is abandoned and the result is
  // -1 in place of 0.
  struct Case {
    const char* what;
    int fail_read, fail_write, fail_hook, fail_restore;
    int32_t result;
    std::string message, log;
  } cases[] = {
      {"applied", 0, 0, 0, 0, 1, "", reads + ", " + writes + ", hook frame_hook, hook audio.mix, end 1"},
      {"guard of the last claim fails", 5, 0, 0, 0, 0, "Expected-byte guard failed", reads + ", end 0"},
      {"third write fails", 0, 3, 0, 0, 0, "Activation rolled back",
       reads + ", write wram@0=AA, write wram@4=BB, write rom@0=CC, write rom@0=cc, write wram@4=bb, write wram@0=aa, end 0"},
      {"second hook fails", 0, 0, 2, 0, 0, "Activation rolled back",
       reads + ", " + writes + ", hook frame_hook, hook audio.mix, write rom@2=ee, write wram@8=dd, write rom@0=cc, "
               "write wram@4=bb, write wram@0=aa, end 0"},
      {"a restoration fails", 0, 2, 0, 3, -1, "Byte restoration failed; stop guest execution",
       reads + ", write wram@0=AA, write wram@4=BB, write wram@4=bb, write wram@0=aa, end 0"},
  };
  for (const Case& k : cases) {
    FakeEngine f;
    fresh(f);
    f.fail_read = k.fail_read;
    f.fail_write = k.fail_write;
    f.fail_hook = k.fail_hook;
    f.fail_restore = k.fail_restore;
    ActivationEngine e = f.table("starward", rom);
    // Filled by the plan on success; the comparison with the Python result is made for the applied
    // case.
    uint8_t digest[32] = {};
    EXPECT_EQ(modcore_activation_plan(c, claims.data(), 5, hooks, 2, &e, digest), k.result) << k.what;
    EXPECT_STREQ(modcore_last_error_c(c), k.message.c_str()) << k.what;
    EXPECT_EQ(join(f.log), k.log) << k.what;
    if (k.result == 1) {
      // The description lists identity, game, ROM, every claim with both byte strings in
      // hexadecimal, and the hooks in order. The script derives the digest from it without using
      // the code under test.
      std::string desc = "{\"identity\":\"" + identity + "\",\"game_id\":\"starward\",\"rom\":\"" + rom +
                         "\",\"patches\":[";
      for (int i = 0; i < 5; i++)
        desc += std::string(i ? "," : "") + "[\"" + regions[i] + "\"," + std::to_string(offsets[i]) + ",\"" +
                hex(reinterpret_cast<const uint8_t*>(exp[i].data()), 2) + "\",\"" +
                hex(reinterpret_cast<const uint8_t*>(rep[i].data()), 2) + "\"]";
      desc += "],\"hooks\":[\"frame_hook\",\"audio.mix\"]}";
      TempDir t;
      modtest::write_file(t / "plan.json", desc);
      EXPECT_EQ(hex(digest, 32), ref("plan", (t / "plan.json").string()));
    } else if (k.result == 0 && k.fail_write + k.fail_hook > 0) {
      // An untouched engine set up the same way serves as the picture of the memory before the
      // plan ran.
      FakeEngine g;
      fresh(g);
      EXPECT_EQ(f.memory, g.memory) << k.what << ": rollback left changed bytes";
    }
  }
  // Every k-th read, write or hook failing: result 0, every byte as before, the
  // transaction abandoned once at the very end, and restores in reverse order.
  for (int kind = 0; kind < 3; kind++)
    for (int kth = 1; kth <= (kind == 2 ? 2 : 5); kth++) {
      FakeEngine f;
      fresh(f);
      (kind == 0 ? f.fail_read : kind == 1 ? f.fail_write : f.fail_hook) = kth;
      ActivationEngine e = f.table("starward", rom);
      // The checks below run for twelve combinations; the trace names the kind (0 read, 1 write, 2
      // hook) and the call number in a failure report.
      SCOPED_TRACE("kind " + std::to_string(kind) + " k " + std::to_string(kth));
      EXPECT_EQ(modcore_activation_plan(c, claims.data(), 5, hooks, 2, &e, nullptr), 0);
      FakeEngine g;
      fresh(g);
      EXPECT_EQ(f.memory, g.memory);
      EXPECT_EQ(f.log.back(), "end 0");
      EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "end 0"), 1);
      // Counts the undo writes by their last letter: patches end in uppercase, restorations in 'a'
      // to 'e'. A failed read needs none, a failed write k needs k because the failing claim is
      // restored too, and a failed hook needs all five.
      size_t restores = 0;
      for (const std::string& line : f.log)
        if (line.rfind("write", 0) == 0 && line.back() >= 'a' && line.back() <= 'e') restores++;
      EXPECT_EQ(restores, size_t(kind == 0 ? 0 : kind == 1 ? kth : 5));
    }
  // Refusals before any engine call, or at begin.
  auto refused = [&](std::vector<PatchClaim> p, std::vector<const char*> h, const std::string& game = "starward",
                     const std::string& r = std::string(64, 'c')) {
    FakeEngine f;
    ActivationEngine e = f.table(game, r);
    int32_t res = modcore_activation_plan(c, p.data(), p.size(), h.data(), h.size(), &e, nullptr);
    // Result, message and, if the engine was called at all, its log in brackets. An expected text
    // without brackets therefore also checks that the refusal came before "begin".
    return std::to_string(res) + " " + modcore_last_error_c(c) + (f.log.empty() ? "" : " [" + join(f.log) + "]");
  };
  // The same four bytes serve as expected and replacement bytes; these claims are about extents
  // and names, not contents.
  const uint8_t b4[4] = {1, 2, 3, 4};
  auto claim = [&](const char* region, uint64_t off, uint64_t size = 4) { return PatchClaim{region, off, b4, b4, size}; };
  // One claim more than the limit. Spacing them four bytes apart keeps them from overlapping, so
  // their number is the reason for the refusal.
  std::vector<PatchClaim> many(4097, claim("r", 0));
  for (size_t i = 0; i < many.size(); i++) many[i].offset = 4 * i;
  EXPECT_EQ(refused(many, {}), "0 Invalid or uncommitted activation plan");
  many.pop_back();
  EXPECT_EQ(refused(many, {}).substr(0, 2), "0 ");  // 4,096 accepted (the fake's memory is empty: guard fails)
  // Bytes 0 to 3 and 4 to 7 are neighbours and pass the overlap check; the plan gets as far as the
  // guard, which fails on empty memory.
  EXPECT_EQ(refused({claim("r", 0), claim("r", 4)}, {}).rfind("0 Expected-byte guard failed", 0), 0u);
  // The second claim covers bytes 3 and 4, and byte 3 belongs to the first one as well.
  EXPECT_EQ(refused({claim("r", 0), claim("r", 3, 2)}, {}), "0 Overlapping patch claims");
  // Equal offsets in different regions are no overlap.
  EXPECT_EQ(refused({claim("r", 0), claim("s", 0)}, {}).rfind("0 Expected-byte guard failed", 0), 0u);
  // Region names follow a fixed form: an uppercase letter is refused. So is "com1", a device name
  // on Windows, although it is all lowercase letters and digits.
  EXPECT_EQ(refused({claim("Region", 0)}, {}), "0 Invalid patch extent");
  EXPECT_EQ(refused({claim("com1", 0)}, {}), "0 Invalid patch extent");
  EXPECT_EQ(refused({claim("r", 0, 0)}, {}), "0 Invalid patch extent");
  // The end of this claim does not fit in 64 bits: the offset plus 4 wraps round to 2, which a
  // check of the plain sum would take for a small, valid end.
  EXPECT_EQ(refused({claim("r", UINT64_MAX - 1, 4)}, {}), "0 Invalid patch extent");
  EXPECT_EQ(refused({}, {"h", "h"}), "0 Invalid or duplicate hook claim");
  EXPECT_EQ(refused({}, {"Bad"}), "0 Invalid or duplicate hook claim");
  // The engine's game and ROM must equal the committed ones. The digest comparison is exact, so
  // the same digits in uppercase do not match.
  EXPECT_EQ(refused({}, {}, "starward", std::string(64, 'C')), "0 Invalid or uncommitted activation plan");
  EXPECT_EQ(refused({}, {}, "other"), "0 Invalid or uncommitted activation plan");
  // An empty plan is valid and still opens and commits a transaction. The two spaces surround an
  // empty message.
  EXPECT_EQ(refused({}, {}), "1  [begin, end 1]");
  FakeEngine nb;
  // When "begin" is refused there is no transaction, so "end" must not be called either.
  nb.refuse_begin = true;
  ActivationEngine e = nb.table("starward", rom);
  EXPECT_EQ(modcore_activation_plan(c, nullptr, 0, nullptr, 0, &e, nullptr), 0);
  EXPECT_STREQ(modcore_last_error_c(c), "Engine transaction unavailable");
  EXPECT_EQ(join(nb.log), "begin");
  // Another committed identity changes the digest of the same plan.
  uint8_t d1[32], d2[32];
  FakeEngine f1, f2;
  ActivationEngine e1 = f1.table("starward", rom), e2 = f2.table("starward", rom);
  // Both plans are empty and run for the same game and ROM, which leaves the identity as the one
  // difference between the digests. The second adoption replaces the first within the same
  // context.
  ASSERT_EQ(modcore_activation_plan(c, nullptr, 0, nullptr, 0, &e1, d1), 1);
  ASSERT_EQ(modcore_adopt_identity_c(c, "starward", rom.c_str(), std::string(64, '7').c_str()), 1);
  ASSERT_EQ(modcore_activation_plan(c, nullptr, 0, nullptr, 0, &e2, d2), 1);
  EXPECT_NE(hex(d1, 32), hex(d2, 32));
  modcore_context_destroy(c);
}

// ---------------------------------------------------------------- links

TEST(ModCoreEngine, LinksAreRefused) {
  // plant arranges the folders before the load. An empty want stands for a message that contains
  // the temporary path and so has to be put together at run time.
  struct Case {
    const char* what;
    std::function<void(Catalog&)> plant;
    std::string want;
  } cases[] = {
      {"packages folder is a link",
       [](Catalog& k) {
         // The link leads to a folder inside the mods root, and it is refused all the same.
         fs::create_directories(k.mods / "real");
         fs::create_directory_symlink(k.mods / "real", k.mods / "packages");
       },
       "package catalog must be inside the mods directory"},
      {"package folder is a link",
       [](Catalog& k) {
         fs::path d = k.package("alpha", "1.0", kAlpha);
         // The package moves out of the catalog and a link takes its place, so its manifest can
         // still be reached through the old path; the load must fail because of the link and not
         // because of a missing file.
         fs::rename(k.mods / "packages/alpha", k.t / "alpha");
         fs::create_directory_symlink(k.t / "alpha", k.mods / "packages/alpha");
       },
       "package directories cannot be links"},
      {"version folder is a link",
       [](Catalog& k) {
         k.package("alpha", "1.0", kAlpha);
         fs::rename(k.mods / "packages/alpha/1.0", k.t / "v");
         fs::create_directory_symlink(k.t / "v", k.mods / "packages/alpha/1.0");
       },
       "package versions cannot be links"},
      {"manifest is a link",
       [](Catalog& k) {
         fs::path d = k.package("alpha", "1.0", kAlpha);
         fs::rename(d / "manifest.toml", k.t / "m.toml");
         fs::create_symlink(k.t / "m.toml", d / "manifest.toml");
       },
       "manifest cannot be a link"},
      {"package folder named unlike its manifest",
       [](Catalog& k) {
         k.package("alpha", "1.0", kAlpha);
         // The id in the manifest is still "alpha". Folder and id are compared with regard to
         // case, so "Alpha" does not match.
         fs::rename(k.mods / "packages/alpha", k.mods / "packages/Alpha");
       },
       ""},
  };
  for (const Case& c : cases) {
    Catalog k;
    fs::create_directories(k.mods);
    c.plant(k);
    EXPECT_EQ(k.load(), 0) << c.what;
    std::string want = c.want.empty()
                           ? "package directory does not match manifest: " + (k.mods / "packages/Alpha/1.0/manifest.toml").string()
                           : c.want;
    EXPECT_EQ(k.error(), want) << c.what;
  }
  {
    // state.toml as a link: the commit fails and the link stays.
    Catalog k;
    k.package("alpha", "1.0", kAlpha);
    modcore_register_plugin_c(k.c, "alpha_plugin", nullptr, alpha_plugin);
    // A valid state file behind the link lets the load succeed, so the refusal that follows comes
    // from the commit.
    modtest::write_file(k.t / "elsewhere.toml", "format_version = 1\n");
    fs::create_symlink(k.t / "elsewhere.toml", k.mods / "state.toml");
    ASSERT_EQ(k.load(), 1);
    EXPECT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 0);
    EXPECT_EQ(k.error(), "Mod state paths cannot be links");
    EXPECT_TRUE(fs::is_symlink(k.mods / "state.toml"));
    // Neither the link nor the file behind it may change: a rename over the link would replace it,
    // and a write through it would alter the target.
    EXPECT_EQ(modtest::read_file(k.t / "elsewhere.toml"), "format_version = 1\n");
    fs::remove(k.mods / "state.toml");
    // The temporary name gets the same treatment as the final one; otherwise the new text would be
    // written into the link's target.
    fs::create_symlink(k.t / "elsewhere.toml", k.mods / "state.toml.tmp");
    EXPECT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 0);
    EXPECT_EQ(k.error(), "Mod state paths cannot be links");
    // A link to nowhere is no state file: the load starts from the defaults, and the
    // commit still refuses to write through it.
    fs::remove(k.mods / "state.toml.tmp");
    fs::create_symlink(k.t / "gone.toml", k.mods / "state.toml");
    ASSERT_EQ(k.load(), 1) << k.error();
    EXPECT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 0);
    EXPECT_EQ(k.error(), "Mod state paths cannot be links");
    EXPECT_TRUE(fs::is_symlink(k.mods / "state.toml"));
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(fs::exists(k.t / "gone.toml"));
  }
  {
    // A link inside an enabled package, and a selected resource that is a link.
    Catalog k;
    fs::path d = k.package("alpha", "1.0", kAlpha);
    modcore_register_plugin_c(k.c, "alpha_plugin", nullptr, alpha_plugin);
    ASSERT_EQ(k.load(), 1);
    // The link is planted after a successful load, so it is the commit, which reads the package
    // contents for the identity, that has to find it.
    fs::create_symlink("/etc/hostname", d / "inner");
    EXPECT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 0);
    EXPECT_EQ(k.error(), "Active mod contents are linked, unsupported, unreadable or exceed package limits");
    fs::remove(d / "inner");
    modtest::write_file(k.t / "art.png", "a");
    fs::create_symlink(k.t / "art.png", k.t / "art-link.png");
    // The link leads to an ordinary file, but a selected resource goes through the same content
    // digest as a package, and that refuses links.
    modcore_select_resource_c(k.c, "alpha", "base", "art", (k.t / "art-link.png").c_str());
    EXPECT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 0);
    EXPECT_EQ(k.error(), "Active mod contents are linked, unsupported, unreadable or exceed package limits");
    // A link that leaves the package is no resource file of it.
    modcore_select_resource_c(k.c, "alpha", "base", "art", (k.t / "art.png").c_str());
    ASSERT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 1) << k.error();
    // Planted after the commit, which would have refused the package with a link in it.
    fs::create_symlink(k.t / "art.png", d / "out.png");
    fs::create_directories(d / "folder");
    static std::vector<std::string> seen;
    seen.clear();
    modcore_register_plugin_c(k.c, "alpha_plugin", nullptr, alpha_plugin);
    ModCoreActiveScope scope(k.c);
    // The file lookup works from the current activation's package folder, so a hand-made record is
    // enough and no plugin has to run.
    PluginActivation a;
    a.package_directory = d;
    k.c->current_activation = &a;
    char buf[4096];
    // A file outside the package, a folder and a missing name all give the same plain 0; the
    // lookup answers for regular files inside the package.
    EXPECT_EQ(modcore_resource_file_path("out.png", buf, sizeof buf), 0);
    EXPECT_EQ(modcore_resource_file_path("folder", buf, sizeof buf), 0);
    EXPECT_EQ(modcore_resource_file_path("missing", buf, sizeof buf), 0);
    EXPECT_EQ(modcore_resource_file_path("../alpha/1.0/manifest.toml", buf, sizeof buf), 0);
    std::string canon = fs::canonical(d / "manifest.toml").string();
    // The buffer has to hold the canonical path and its terminating zero: a size equal to the
    // length is one byte short, length plus one is just enough.
    EXPECT_EQ(modcore_resource_file_path("manifest.toml", buf, uint32_t(canon.size())), 0);
    EXPECT_EQ(modcore_resource_file_path("manifest.toml", buf, uint32_t(canon.size() + 1)), 1);
    EXPECT_EQ(std::string(buf), canon);
    // The record is a local variable, so the context must let go of it before the block ends.
    k.c->current_activation = nullptr;
  }
}

// Checks the limits of a content digest on both sides of each edge, and that the result depends on
// the contents and not on the order in which files were made.
TEST(ModCoreEngine, ContentDigestLimits) {
  TempDir t;
  std::vector<uint8_t> s;
  std::string err;
  fs::create_directories(t / "empty");
  ASSERT_TRUE(modcore_content_digest(t / "empty", &s, &err));
  std::vector<uint8_t> want;
  modcore_append_field(&want, "directory");
  modcore_append_field(&want, "0");
  EXPECT_EQ(s, want);
  // 4,096 entries pass, 4,097 fail.
  for (int i = 0; i < 4095; i++) modtest::write_file(t / "many" / std::to_string(i), "");
  // Folders count as entries: 4,095 files and "sub" make 4,096. The file added inside "sub" counts
  // toward the same total and is one too many.
  fs::create_directories(t / "many/sub");
  s.clear();
  EXPECT_TRUE(modcore_content_digest(t / "many", &s, &err));
  modtest::write_file(t / "many/sub/one-more", "");
  EXPECT_FALSE(modcore_content_digest(t / "many", &s, &err));
  // 16 levels below the first pass; 17 fail.
  fs::path deep = t / "deep";
  // The loop runs 17 times: the first "d" and 16 levels below it. One more "d" passes the limit.
  for (int i = 0; i <= 16; i++) deep /= "d";
  fs::create_directories(deep);
  s.clear();
  EXPECT_TRUE(modcore_content_digest(t / "deep", &s, &err));
  fs::create_directories(deep / "d");
  EXPECT_FALSE(modcore_content_digest(t / "deep", &s, &err));
  // Creation order does not matter.
  for (const char* order : {"ab", "ba"}) {
    // Folder "ab" gets its file a first, folder "ba" its file b first, with equal contents. Equal
    // streams also show that the name of the top folder is not part of them.
    fs::path d = t / order;
    for (const char* c = order; *c; c++) modtest::write_file(d / std::string(1, *c), std::string(3, *c));
  }
  std::vector<uint8_t> ab, ba;
  ASSERT_TRUE(modcore_content_digest(t / "ab", &ab, &err));
  ASSERT_TRUE(modcore_content_digest(t / "ba", &ba, &err));
  EXPECT_EQ(ab, ba);
  // The file system root, a missing path and an empty path are refused, and the last one leaves
  // the same general message as a link would.
  EXPECT_FALSE(modcore_content_digest("/", &s, &err));
  EXPECT_FALSE(modcore_content_digest(t / "missing", &s, &err));
  EXPECT_FALSE(modcore_content_digest("", &s, &err));
  EXPECT_EQ(err, "Active mod contents are linked, unsupported, unreadable or exceed package limits");
}

// ---------------------------------------------------------------- install

TEST(ModCoreEngine, ArchiveInstallFromZipAndPython) {
  Catalog k;
  // Loading an empty catalog succeeds. The install needs a loaded context, as the last check of
  // this test shows.
  ASSERT_EQ(k.load(), 1);
  auto staging_left = [&]() {
    for (auto& e : fs::directory_iterator(k.mods))
      if (e.path().filename().string().rfind(".staging-", 0) == 0) return true;
    return false;
  };
  // Creates a source folder and packs it with the zip program or with make_zip.py. zip runs from
  // inside the source folder, because manifest.toml has to lie at the root of the archive. The
  // folder name contains id, version and tool, so sources do not mix.
  auto make = [&](const std::string& id, const std::string& version, const std::string& tool, const std::string& name) {
    fs::path src = k.t / ("src-" + id + version + tool);
    modtest::write_file(src / "manifest.toml", "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version +
                                                   "\"\nname = \"N\"\n[[target]]\ngame_id = \"starward\"\nrom_sha256 = \"" +
                                                   k.rom_sha + "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n");
    modtest::write_file(src / "assets/tiles.bin", std::string(5000, 't'));
    fs::path out = k.t / name;
    std::string cmd = tool == "zip" ? "cd " + modtest::shell_quote(src.string()) + " && " + MODCORE_ZIP + " -q -r - . > " +
                                          modtest::shell_quote(out.string())
                                    : std::string(MODCORE_PYTHON) + " " +
                                          modtest::shell_quote(std::string(MODCORE_TEST_DIR) + "/make_zip.py") +
                                          " deflated6 " + modtest::shell_quote(out.string()) + " " +
                                          modtest::shell_quote(src.string());
    EXPECT_EQ(modtest::run(cmd), 0) << cmd;
    return out;
  };
  fs::path a1 = make("pack", "1.0", "zip", "pack-1.rmod");
  // In "pack-2.tar.rmod" the last extension decides, so the extra ".tar" does not matter.
  fs::path a2 = make("pack", "2.0", "python", "pack-2.tar.rmod");
  ASSERT_EQ(modcore_archive_install_c(k.c, a1.c_str()), 1) << k.error();
  EXPECT_EQ(modtest::read_file(k.mods / "packages/pack/1.0/assets/tiles.bin"), std::string(5000, 't'));
  // The install scans the catalog again by itself: the new feature is there without another load.
  EXPECT_EQ(modcore_feature_count_c(k.c), 1u);
  EXPECT_EQ(modcore_archive_install_c(k.c, a1.c_str()), 0);
  EXPECT_EQ(k.error(), "pack 1.0 is already installed");
  EXPECT_FALSE(staging_left());
  ASSERT_EQ(modcore_archive_install_c(k.c, a2.c_str()), 1) << k.error();
  {
    ModCoreActiveScope scope(k.c);
    // Version 1.0 is still installed next to it, but both the stored choice and the selected
    // package now stand at 2.0.
    EXPECT_EQ(k.c->package_states["pack"].version, "2.0");
    EXPECT_EQ(modcore_selected_package("pack")->version, "2.0");
  }
  // Refusals.
  modtest::write_file(k.t / "a.RMOD", "x");
  modtest::write_file(k.t / "a.zip", "x");
  modtest::write_file(k.t / "junk.rmod", "not a zip at all, long enough to hold an end record");
  modtest::write_file(k.t / "empty.rmod", "");
  fs::path sub = k.t / "sub";
  // A manifest one folder down does not count; the archive must have one at its root.
  modtest::write_file(sub / "inner/manifest.toml", "x");
  ASSERT_EQ(modtest::run("cd " + modtest::shell_quote(sub.string()) + " && " + MODCORE_ZIP + " -q -r ../sub.rmod ."), 0);
  fs::path badman = k.t / "bad";
  modtest::write_file(badman / "manifest.toml", "format_version = 1\n");
  ASSERT_EQ(modtest::run("cd " + modtest::shell_quote(badman.string()) + " && " + MODCORE_ZIP + " -q -r ../bad.rmod ."), 0);
  // ".rmod" has no extension in std::filesystem, where a name that starts with its one dot is all
  // stem. That file is not even created, so the extension is checked before the archive is opened.
  // An empty file and one without an end record get different texts.
  struct Case {
    fs::path path;
    std::string want;
  } cases[] = {
      {k.t / "a.RMOD", "Recomp mod archives must use the .rmod extension"},
      {k.t / "a.zip", "Recomp mod archives must use the .rmod extension"},
      {k.t / ".rmod", "Recomp mod archives must use the .rmod extension"},
      {k.t / "missing.rmod", "cannot open " + (k.t / "missing.rmod").string()},
      {k.t / "junk.rmod", "ZIP end record is missing"},
      {k.t / "empty.rmod", "not a ZIP archive"},
      {k.t / "sub.rmod", "archive has no root manifest.toml"},
      {k.t / "bad.rmod", "manifest is missing required package fields"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modcore_archive_install_c(k.c, c.path.c_str()), 0) << c.path;
    EXPECT_EQ(k.error(), c.want) << c.path;
    EXPECT_FALSE(staging_left()) << c.path;
  }
  {
    // A member whose checksum fails: the extraction's message, no staging folder left.
    zipwriter::Member man, bad;
    man.name = "manifest.toml";
    // This manifest lacks required fields, yet the expected message is about the checksum of
    // data.bin: the entries are checked before the manifest is read.
    man.data = "format_version = 1\n";
    bad.name = "data.bin";
    bad.data = std::string(3000, 'd');
    bad.method = 8;
    // A stored checksum that does not fit the 3,000 bytes of data; method 8 is deflate.
    bad.crc = 1;
    std::vector<uint8_t> a = zipwriter::build({man, bad});
    modtest::write_file(k.t / "crc.rmod", std::string(a.begin(), a.end()));
    EXPECT_EQ(modcore_archive_install_c(k.c, (k.t / "crc.rmod").c_str()), 0);
    EXPECT_EQ(k.error(), "ZIP entry checksum failed: data.bin");
    EXPECT_FALSE(staging_left());
  }
  {
    // A broken package planted after the load: the install publishes, the rescan fails
    // with its message and the result is 0; the package stays installed.
    fs::path broken = k.mods / "packages/broken/1.0";
    modtest::write_file(broken / "manifest.toml", "format_version = 1\n");
    fs::path a4 = make("late", "1.0", "zip", "late.rmod");
    EXPECT_EQ(modcore_archive_install_c(k.c, a4.c_str()), 0);
    EXPECT_EQ(k.error(), "manifest is missing required package fields");
    EXPECT_TRUE(fs::is_regular_file(k.mods / "packages/late/1.0/manifest.toml"));
    EXPECT_FALSE(staging_left());
    // Without this the broken manifest would spoil the later scans too.
    fs::remove_all(k.mods / "packages/broken");
  }
  // A "packages" folder replaced by a link after the load.
  fs::rename(k.mods / "packages", k.t / "moved");
  fs::create_directory_symlink(k.t / "moved", k.mods / "packages");
  fs::path a3 = make("other", "1.0", "zip", "other.rmod");
  // Through the link the destination would lie outside the mods root, so the install stops and
  // removes its staging folder.
  EXPECT_EQ(modcore_archive_install_c(k.c, a3.c_str()), 0);
  EXPECT_EQ(k.error(), "package destination escapes the catalog");
  EXPECT_FALSE(staging_left());
  // Not loaded: 0, and the previous text stays.
  ModCoreContext* fresh = modcore_context_create();
  EXPECT_EQ(modcore_archive_install_c(fresh, a3.c_str()), 0);
  EXPECT_STREQ(modcore_last_error_c(fresh), "");
  modcore_context_destroy(fresh);
}

// "<id>.rmod" in the folder: package <id> 1.0 aimed at the install child's target, with
// 100,000 bytes of "assets/tiles.bin".
fs::path tiles_archive(const TempDir& t, const std::string& id) {
  // Built in memory, so the tests that start the install child do not depend on an outside zip
  // program.
  zipwriter::Member man, data;
  man.name = "manifest.toml";
  man.data = "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"N\"\n[[target]]\n"
             "game_id = \"starward\"\nrom_sha256 = \"" + std::string(64, 'a') + "\"\n[[feature]]\nid = \"f\"\n"
             "name = \"F\"\n";
  data.name = "assets/tiles.bin";
  data.data = std::string(100000, 't');
  data.method = 8;
  std::vector<uint8_t> bytes = zipwriter::build({man, data});
  fs::path out = t / (id + ".rmod");
  modtest::write_file(out, std::string(bytes.begin(), bytes.end()));
  return out;
}

// The ".staging-" folders in a mods root.
std::vector<std::string> staging_folders(const fs::path& root) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(root))
    if (e.path().filename().string().rfind(".staging-", 0) == 0) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting makes two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// An install holds no lock on its staging folder, and one killed on its way leaves
// the folder behind: its name carries the clock count, so nothing reuses it, and
// neither a later start nor a later install takes it away.
TEST(ModCoreEngine, TheStagingFolderOfAKilledInstallStays) {
  TempDir t;
  const fs::path mods = t / "mods", mark = t / "mark";
  const std::string child = MODCORE_INSTALL_CHILD;
  // Waiting at its final rename.
  const pid_t pid = modtest::spawn({child, "install", mods.string(), tiles_archive(t, "alpha").string()},
                                   {std::string("LD_PRELOAD=") + MODTEST_RENAME_SHIM,
                                    "MODTEST_RENAME_MARK=" + mark.string(), "MODTEST_RENAME_ACTION=pause"});
  // The preloaded library holds the child at its rename and writes the mark file, so from here on
  // the staging folder is complete but not yet published.
  ASSERT_TRUE(modtest::wait_for_file(mark, pid));
  const std::vector<std::string> left = staging_folders(mods);
  // The mark file holds the path being renamed; its last part must be the one staging folder
  // present.
  ASSERT_EQ(left, std::vector<std::string>{fs::path(modtest::read_file(mark)).filename().string()});
  // flock locks belong to the open file, so a lock held by the child would make this attempt fail
  // at once instead of waiting.
  const int folder = open((mods / left[0]).c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
  close(folder);
  // SIGKILL cannot be caught, so the child gets no chance to clean up. The exit status follows the
  // shell's convention, 128 plus the signal number.
  kill(pid, SIGKILL);
  EXPECT_EQ(modtest::wait_exit(pid), 128 + SIGKILL);
  // A plain start and then the install of another package, both in new processes without the
  // preloaded library. Both must succeed with the old folder lying there.
  EXPECT_EQ(modtest::wait_exit(modtest::spawn({child, "start", mods.string()})), 0);
  EXPECT_EQ(modtest::wait_exit(modtest::spawn({child, "install", mods.string(), tiles_archive(t, "beta").string()})),
            0);
  EXPECT_TRUE(fs::is_regular_file(mods / "packages/beta/1.0/assets/tiles.bin"));
  EXPECT_EQ(staging_folders(mods), left);
  // The old folder keeps its contents as well, not just its name.
  EXPECT_EQ(fs::file_size(mods / left[0] / "assets/tiles.bin"), 100000u);
}

TEST(ModCoreEngine, PublishingTakesAPlainRename) {
  // The staging folder is moved to its place with a plain rename: it works on file
  // systems that know no no-replace flag and over an empty folder made meanwhile, and
  // still never replaces a folder that holds something.
  struct Case {
    // The preloaded library acts this out around the rename. Exit status 1 is a refused install;
    // there the other folder's "kept" file must survive.
    const char* action;
    int exit_status;
    bool installed;
  } cases[] = {
      {"no-noreplace", 0, true},
      {"empty-destination", 0, true},
      {"taken-destination", 1, false},
  };
  for (const Case& c : cases) {
    TempDir t;
    const fs::path mods = t / "mods";
    const fs::path archive = tiles_archive(t, "alpha");
    // The install runs in a process of its own because LD_PRELOAD takes effect when a program
    // starts.
    pid_t pid = modtest::spawn({MODCORE_INSTALL_CHILD, "install", mods.string(), archive.string()},
                               {std::string("LD_PRELOAD=") + MODTEST_RENAME_SHIM,
                                std::string("MODTEST_RENAME_ACTION=") + c.action});
    EXPECT_EQ(modtest::wait_exit(pid), c.exit_status) << c.action;
    const fs::path destination = mods / "packages/alpha/1.0";
    EXPECT_EQ(fs::is_regular_file(destination / "assets/tiles.bin"), c.installed) << c.action;
    if (!c.installed) EXPECT_TRUE(fs::is_regular_file(destination / "kept")) << c.action;
    // An install that ends by itself removes its staging folder whether it succeeded or not,
    // unlike the killed one above.
    EXPECT_TRUE(staging_folders(mods).empty()) << c.action;
  }
}

// ---------------------------------------------------------------- state file reader

TEST(ModCoreEngine, StateFileReaderAndRoundTrip) {
  Catalog k;
  k.package("alpha", "1.9", kAlpha);
  k.package("alpha", "1.10", kAlpha);
  ASSERT_EQ(k.load(), 1);
  // Stays active for the whole test. It is declared after k, so it ends before the context is
  // destroyed.
  ModCoreActiveScope scope(k.c);
  EXPECT_EQ(modcore_selected_package("alpha")->version, "1.9");  // byte order: "1.9" > "1.10"
  // Starts from empty states each time, so nothing carries over between cases. The states stay in
  // the context afterwards, where later lines inspect them.
  auto read = [&](const std::string& text) {
    k.c->package_states.clear();
    std::istringstream in(text);
    modcore_state_read(in, k.c);
    return modcore_state_text(*k.c);
  };
  // Missing parts are filled in: a feature or resource without its [[package]] gives a package
  // with an empty version. A resource id that comes before feature_id is assigned to the feature
  // that declares it, here "base"; an undeclared one is dropped. After an unknown header the
  // earlier section goes on, so the version under [[mystery]] lands in alpha.
  struct Case {
    const char* what;
    std::string text, want;
  } cases[] = {
      {"format_version only", "format_version = 1\n", "format_version = 1\n"},
      {"other format_version and keys before any header", "format_version = 7\nid = \"x\"\n", "format_version = 1\n"},
      {"resource id before feature_id",
       "[[resource]]\npackage_id = \"alpha\"\nid = \"art\"\npath = \"/p\"\nfeature_id = \"base\"\n",
       "format_version = 1\n\n[[package]]\nid = \"alpha\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"alpha\"\n"
       "id = \"base\"\nenabled = false\n\n[[resource]]\npackage_id = \"alpha\"\nfeature_id = \"base\"\nid = \"art\"\n"
       "path = \"/p\"\n"},
      {"resource id that no feature declares",
       "[[resource]]\npackage_id = \"alpha\"\nid = \"nothing\"\npath = \"/p\"\n",
       "format_version = 1\n\n[[package]]\nid = \"alpha\"\nversion = \"\"\n"},
      {"unknown header keeps the section before it",
       "[[package]]\nid = \"alpha\"\n[[mystery]]\nversion = \"1.10\"\n",
       "format_version = 1\n\n[[package]]\nid = \"alpha\"\nversion = \"1.10\"\n"},
      {"bad values change nothing",
       "[[feature]]\npackage_id = \"alpha\"\nid = \"base\"\nenabled = yes\nid = unquoted\nid = \"a\\q\"\n",
       "format_version = 1\n\n[[package]]\nid = \"alpha\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"alpha\"\n"
       "id = \"base\"\nenabled = false\n"},
      {"values with escapes and a comment",
       "[[feature]]\npackage_id = \"alpha\"\nid = \"extra\"\nenabled = true # on\n[feature.values]\n"
       "level = \"a\\\"b\\\\c\\td\\ne #\" # comment\n",
       "format_version = 1\n\n[[package]]\nid = \"alpha\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"alpha\"\n"
       "id = \"extra\"\nenabled = true\n\n[feature.values]\nlevel = \"a\\\"b\\\\c\\td\\ne #\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.want) << c.what;
  // Looks at the value in memory: comparing texts alone would not notice a reader and a writer
  // that both leave the escapes as they are.
  EXPECT_EQ(k.c->package_states["alpha"].features["extra"].values["level"], "a\"b\\c\td\ne #");
  // Written and read again: the same text, every feature explicitly set.
  std::string once = read(cases[6].text);
  EXPECT_EQ(read(once), once);
  EXPECT_TRUE(k.c->package_states["alpha"].features["extra"].enabled_set);
  // A key holding " = " or "#" does not survive (keys are written unquoted).
  k.c->package_states.clear();
  k.c->package_states["alpha"].features["base"].values["a = b"] = "1";
  k.c->package_states["alpha"].features["base"].values["c#d"] = "2";
  std::string text = modcore_state_text(*k.c);
  // The call refills package_states, and the two counts below look there.
  std::string back = read(text);
  EXPECT_EQ(k.c->package_states["alpha"].features["base"].values.count("a = b"), 0u);
  EXPECT_EQ(k.c->package_states["alpha"].features["base"].values.count("c#d"), 0u);
}

namespace {
// Counters for the callbacks below, which are plain functions without an argument.
int g_resets = 0, g_runs = 0;
void count_reset() { g_resets++; }
void count_run() { g_runs++; }
// Registers the same run callback twice on purpose; the context must end up with a single entry.
void registering_plugin() {
  modcore_add_plugin_callback(count_run);
  modcore_add_plugin_callback(count_run);
  modcore_add_reset_callback(count_reset);
}
}  // namespace

// Run callbacks last for one activation and are registered anew by the next; reset callbacks stay
// and run at the start of the next activation or load.
TEST(ModCoreEngine, PluginAndResetCallbacks) {
  Catalog k;
  k.package("alpha", "1.0",
            "[[feature]]\nid = \"base\"\nname = \"Base\"\ndefault_enabled = true\n"
            "[[plugin]]\nfeature = \"base\"\nid = \"reg\"\n");
  ASSERT_EQ(modcore_register_plugin_c(k.c, "reg", nullptr, registering_plugin), 1);
  ASSERT_EQ(k.load(), 1);
  ASSERT_EQ(modcore_state_save_c(k.c, k.rom.c_str()), 1) << k.error();
  // Cleared right before the activation, so the counts do not depend on the load and commit above.
  g_resets = g_runs = 0;
  ASSERT_EQ(modcore_activate_plugins_c(k.c), 1);
  EXPECT_EQ(g_resets, 0);  // registered during this activation, after the resets ran
  // The plugin registered count_run twice, but duplicates are kept once, so the run below raises
  // the counter by 1.
  EXPECT_EQ(k.c->plugin_callbacks.size(), 1u);
  {
    ModCoreActiveScope scope(k.c);
    modcore_run_plugin_callbacks();
  }
  EXPECT_EQ(g_runs, 1);
  // The earlier reset callback runs first, then the plugin registers everything again. Both lists
  // stay at one entry, so repeated activations do not pile up callbacks.
  ASSERT_EQ(modcore_activate_plugins_c(k.c), 1);
  EXPECT_EQ(g_resets, 1);                       // kept across activations
  EXPECT_EQ(k.c->plugin_callbacks.size(), 1u);  // dropped and registered again
  EXPECT_EQ(k.c->reset_callbacks.size(), 1u);
  EXPECT_EQ(modcore_state_load_c(k.c, k.mods.c_str(), "starward", k.rom_sha.c_str()), 1);
  EXPECT_EQ(g_resets, 2);  // the load resets the plugins
  EXPECT_TRUE(k.c->plugin_callbacks.empty());
  // The load ended the committed state, so an activation needs a new commit first.
  EXPECT_EQ(modcore_activate_plugins_c(k.c), 0);  // loaded again, not committed
  {
    ModCoreActiveScope scope(k.c);
    // A null callback is refused with 0 and not stored for a later run.
    EXPECT_EQ(modcore_add_plugin_callback(nullptr), 0);
  }
  // Without an active context the argument-free operations throw.
  EXPECT_THROW(modcore_run_plugin_callbacks(), std::logic_error);
  // A load with a bad target identity.
  EXPECT_EQ(modcore_state_load_c(k.c, k.mods.c_str(), "starward", std::string(64, 'A').c_str()), 0);
  EXPECT_EQ(k.error(), "Invalid mod target identity");
  EXPECT_EQ(modcore_state_load_c(k.c, k.mods.c_str(), nullptr, k.rom_sha.c_str()), 0);
  EXPECT_EQ(k.error(), "Invalid mod target identity");
}

// The limit is 256 MiB, that is 268,435,456 bytes, and that size itself is still allowed.
TEST(ModCoreEngine, ArchiveSizeLimit) {
  Catalog k;
  ASSERT_EQ(k.load(), 1);
  fs::path exact = k.t / "exact.rmod", over = k.t / "over.rmod";
  // resize_file needs an existing file, so the comma expression creates an empty one first. The
  // added part reads as zeros and does not have to be written by the test.
  fs::resize_file((modtest::write_file(exact, ""), exact), 268435456);
  fs::resize_file((modtest::write_file(over, ""), over), 268435457);
  EXPECT_EQ(modcore_archive_install_c(k.c, over.c_str()), 0);
  EXPECT_EQ(k.error(), "archive is too large");
  // The exact size passes the size check and fails later, because a file of zeros has no end
  // record. The different message shows which check stopped it.
  EXPECT_EQ(modcore_archive_install_c(k.c, exact.c_str()), 0);
  EXPECT_EQ(k.error(), "ZIP end record is missing");
}
