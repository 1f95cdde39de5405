// The manifest reader: refusals with their exact messages, and accepted manifests
// read to the values Python's tomllib reads from the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel-ui/modcore/modcore_records.h"
#include "modcore/temp_dir.h"
#include "support/json_lite.h"

namespace fs = std::filesystem;
using modtest::TempDir;

namespace {

// Digest that passes the reader's format check wherever one is needed: 64 lower-case hex digits.
// The Refusals cases show the same length in upper case, and the short text "abc", being turned
// down.
const std::string kSha(64, 'a');

std::string head(const std::string& extra_top = "") {
  return "format_version = 1\nid = \"demo\"\nversion = \"1.0\"\nname = \"Demo\"\n" + extra_top +
         "\n[[target]]\ngame_id = \"starward\"\nrom_sha256 = \"" + kSha + "\"\n\n[[feature]]\nid = \"core\"\nname = \"Core\"\n";
}

// Writes the text to a temporary manifest, reads it and folds the outcome into one string: "ok",
// or the refusal message. A caller that wants the values passes m; otherwise they go to a local
// and are dropped.
std::string parse(const std::string& text, ModCoreManifest* m = nullptr) {
  TempDir t;
  modtest::write_file(t / "manifest.toml", text);
  ModCoreManifest local;
  // The marker shows whether the reader wrote to err. Success with a changed err gives "ok but
  // ..." and a refusal without a message gives "untouched", so neither can match an expected "ok"
  // or a real message.
  std::string err = "untouched";
  bool ok = modcore_manifest_parse(t / "manifest.toml", m ? m : &local, &err);
  return ok ? (err == "untouched" ? "ok" : "ok but " + err) : err;
}

// Has Python parse the file and returns the result as JSON, the reference side of the comparison.
// The checks are EXPECT because gtest's ASSERT macros need a function returning void; after a
// failure the caller still gets a Json, so it has to check pointers and sizes before indexing.
testsupport::Json tomllib(const fs::path& file) {
  std::string out;
  EXPECT_EQ(modtest::run(std::string(MODCORE_PYTHON) + " " + modtest::shell_quote(std::string(MODCORE_TEST_DIR) + "/modcore_ref.py") +
                             " toml " + modtest::shell_quote(file.string()),
                         &out),
            0)
      << file;
  testsupport::Json j;
  std::string err;
  EXPECT_TRUE(testsupport::json_parse(out, &j, &err)) << err;
  return j;
}

// Turns a missing key into a visible "<absent>", so a comparison fails with a readable message
// instead of dereferencing null.
std::string str(const testsupport::Json* j) { return j ? j->str : "<absent>"; }

}  // namespace

TEST(ModCoreManifest, Refusals) {
  const std::string opt = "\n[[option]]\nfeature = \"core\"\nid = \"o\"\nlabel = \"Level\"\n";
  const std::string res = "\n[[resource]]\nfeature = \"core\"\nid = \"r\"\nlabel = \"Disc\"\n";
  // Some rows also fix the order of checks. The text where a plugin precedes its feature lacks a
  // package id and a target too, yet the plugin message is expected, so that check comes first. In
  // the integer rows with min 0, max 10 and step 3, 9 is accepted as 0 + 3 * 3, 10 is in range but
  // off the step, and 12 is on the step but above max; the last two share one message.
  struct Case {
    const char* what;
    std::string text;
    // Exact return value of parse(): "ok" or the whole message, so rewording a message in the
    // reader means changing it here as well.
    std::string want;
  } cases[] = {
      {"valid", head(), "ok"},
      {"empty file", "", "manifest is missing required package fields"},
      {"comments only", "# a\n  # b\n", "manifest is missing required package fields"},
      {"byte-order mark", "\xEF\xBB\xBF" + head(), "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1"},
      {"quoted format_version", "format_version = \"1\"\n", "invalid or unsupported manifest field 'format_version' on line 1"},
      {"format_version 2", "format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
      {"no format_version", head().substr(19), "manifest is missing required package fields"},
      {"unclosed quote", "format_version = 1\nname = \"Demo\n", "invalid or unsupported manifest field 'name' on line 2"},
      {"single brackets on line 5", "format_version = 1\n\n# c\n\n[target]\n", "invalid manifest line 5"},
      {"empty header", "[[]]\n", "unsupported manifest section [[]]"},
      {"unknown header", "[[ targets ]]\n", "unsupported manifest section [[targets]]"},
      {"header without closing brackets", "[[target\n", "invalid manifest line 1"},
      {"choice before option", "[[option.choice]]\n", "option.choice appears before option"},
      {"top key after a section", head() + "author = \"x\"\n", "invalid or unsupported manifest field 'author' on line 13"},
      {"resolver", head("resolver = \"imperative\"\n"), "invalid or unsupported manifest field 'resolver' on line 5"},
      {"channel", head() + "channel = \"beta\"\n", "invalid or unsupported manifest field 'channel' on line 13"},
      {"requires trailing comma", head() + "requires = \"a/b,\"\n", "invalid or unsupported manifest field 'requires' on line 13"},
      {"requires without slash", head() + "requires = \"ab\"\n", "invalid or unsupported manifest field 'requires' on line 13"},
      {"requires two slashes", head() + "requires = \"a/b/c\"\n", "invalid or unsupported manifest field 'requires' on line 13"},
      {"requires empty", head() + "requires = \"\"\n", "invalid or unsupported manifest field 'requires' on line 13"},
      {"plugin names a later feature",
       "format_version = 1\n[[plugin]]\nfeature = \"core\"\nid = \"p\"\n[[feature]]\nid = \"core\"\nname = \"C\"\n",
       "plugin has an invalid feature or id"},
      {"plugin with a bad id at the end", head() + "[[plugin]]\nfeature = \"core\"\nid = \"Bad\"\n", "plugin has an invalid feature or id"},
      {"no target", "format_version = 1\nid = \"demo\"\nversion = \"1.0\"\nname = \"D\"\n[[feature]]\nid = \"core\"\nname = \"C\"\n",
       "manifest is missing required package fields"},
      {"bad package id", "format_version = 1\nid = \"Demo\"\nversion = \"1.0\"\nname = \"D\"\n[[target]]\n[[feature]]\n",
       "manifest is missing required package fields"},
      {"target digest upper case", head() + "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'A') + "\"\n",
       "manifest has an invalid target"},
      {"second target empty", head() + "[[target]]\n", "manifest has an invalid target"},
      {"duplicate feature", head() + "[[feature]]\nid = \"core\"\nname = \"Again\"\n", "manifest has an invalid or duplicate feature"},
      {"feature id com1", head() + "[[feature]]\nid = \"com1\"\nname = \"x\"\n", "manifest has an invalid or duplicate feature"},
      {"feature id of 97 bytes", head() + "[[feature]]\nid = \"" + std::string(97, 'f') + "\"\nname = \"x\"\n",
       "manifest has an invalid or duplicate feature"},
      {"feature id com10", head() + "[[feature]]\nid = \"com10\"\nname = \"x\"\n", "ok"},
      {"boolean default yes", head() + opt + "default = \"yes\"\n", "Level must be true or false"},
      {"integer default 9 with step 3", head() + opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 9\n", "ok"},
      {"integer default 10 with step 3", head() + opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 10\n",
       "Level is outside its allowed range"},
      {"integer default above max", head() + opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 12\n",
       "Level is outside its allowed range"},
      {"choice without choices", head() + opt + "type = \"choice\"\ndefault = \"a\"\n", "Level has an unknown choice"},
      {"choice with an empty label",
       head() + opt + "type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\n",
       "choice option has no valid choices"},
      {"option key after a choice", head() + opt + "type = \"choice\"\n[[option.choice]]\nvalue = \"a\"\ndefault = \"a\"\n",
       "invalid or unsupported manifest field 'default' on line 21"},
      {"unknown option type", head() + opt + "type = \"float\"\n", "invalid or unsupported manifest field 'type' on line 18"},
      {"option of an unknown feature", head() + "[[option]]\nfeature = \"x\"\nid = \"o\"\nlabel = \"L\"\n", "manifest has an invalid option"},
      {"option twice in a feature", head() + opt + opt, "manifest has an invalid option"},
      {"folder resource with a digest", head() + res + "format = \"folder\"\nsha256 = \"" + kSha + "\"\n",
       "directory resources cannot declare a file hash"},
      {"capital Directory", head() + res + "format = \"Directory\"\n", "resource format must be file or directory"},
      {"resource digest too short", head() + res + "sha256 = \"abc\"\n", "manifest has an invalid resource sha256"},
      {"resource size 0", head() + res + "size = 0\n", "invalid or unsupported manifest field 'size' on line 18"},
      {"resource twice", head() + res + res, "manifest has an invalid resource"},
      {"external_rom is a resource", head() + "[[external_rom]]\nfeature = \"core\"\nid = \"r\"\nlabel = \"L\"\n" + res,
       "manifest has an invalid resource"},
  };
  // EXPECT keeps the loop going after a mismatch, and the case's description identifies the row
  // that failed.
  for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.what;
  // Option defaults: quoted, bare boolean and bare integer forms all become text.
  struct Default {
    // written is the TOML source after "default = ", quotes included; stored is the text the
    // reader must keep. Integers are normalised: 00 becomes 0, +1 becomes 1 and -0 becomes 0. TOML
    // itself forbids leading zeros, so 00 could not be part of the comparison with tomllib.
    std::string written, stored;
  } defaults[] = {{"true", "true"}, {"\"true\"", "true"}, {"00", "0"}, {"+1", "1"}, {"-0", "0"}};
  for (const Default& d : defaults) {
    ModCoreManifest m;
    // The option kind follows from the expected text: "true" uses the untyped boolean form, and
    // the rest get an integer option whose range 0 to 1 admits both 0 and 1. No step is given, and
    // the default must still be accepted.
    std::string type = d.stored == "true" ? "" : "type = \"integer\"\nmin = 0\nmax = 1\n";
    // ASSERT, because the next line indexes options[0], which need not exist after a refusal.
    ASSERT_EQ(parse(head() + opt + type + "default = " + d.written + "\n", &m), "ok") << d.written;
    EXPECT_EQ(m.options[0].default_value, d.stored) << d.written;
  }
  // A missing file needs a direct call, since parse() always writes the manifest first. The
  // message must carry the full path that was passed in.
  TempDir t;
  std::string err;
  ModCoreManifest m;
  EXPECT_FALSE(modcore_manifest_parse(t / "none.toml", &m, &err));
  EXPECT_EQ(err, "cannot open manifest: " + (t / "none.toml").string());
}

TEST(ModCoreManifest, ValuesAgreeWithTomllib) {
  // Ids without dots (tomllib reads a dotted key as nested tables), UTF-8 texts, escapes,
  // comments inside and after strings, CR LF line ends and every section.
  std::string text =
      "format_version = 1 # the only version\r\n"
      "id = \"star-tweaks\"\r\n"
      "version = \"2_1\"\r\n"
      "name = \"Star \\\"#1\\\" tweaks # not a comment\"\r\n"
      "author = \"Ren\xC3\xA9" "e \xE2\x98\x85\"\r\n"
      "description = \"tab\\there\\nnext\"\r\n"
      "license = \"MIT\"\r\n"
      "resolver = \"declarative\"\r\n"
      "save_compatibility = \"any\"\r\n"
      "\r\n[[target]]\r\ngame_id = \"starward\"\r\nrom_sha256 = \"" + kSha + "\"\r\n"
      "[[ target ]]\r\ngame_id = \"starward-jp\"\r\nrom_sha256 = \"" + std::string(64, '0') + "\"\r\n"
      "[[feature]]\nid = \"hud\"\nname = \"HUD\"\ndescription = \"Bigger \xE6\x96\x87\xE5\xAD\x97\"\ngroup = \"Display\"\n"
      "default_enabled = true\nchannel = \"experimental\"\nrequires = \"other/base, star-tweaks/fx\"\n"
      "[[feature]]\nid = \"fx\"\nname = \"Effects\"\n"
      "[[plugin]]\nfeature = \"hud\"\nid = \"hud_plugin\"\n"
      "[[plugin]]\n"
      "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"integer\"\nmin = -4\nmax = 8\nstep = 2\ndefault = -2\n"
      "[[option]]\nfeature = \"hud\"\nid = \"show\"\nlabel = \"Show\"\ndefault = true\n"
      "[[option]]\nfeature = \"fx\"\nid = \"palette\"\nlabel = \"Palette\"\ntype = \"choice\"\ndefault = \"warm\"\n"
      "[[option.choice]]\nvalue = \"warm\"\nlabel = \"Warm\"\n[[option.choice]]\nvalue = \"cold\"\nlabel = \"Cold \xE2\x9D\x84\"\n"
      "[[resource]]\nfeature = \"hud\"\nid = \"font\"\nlabel = \"Font file\"\nsize = 1024\nrequired = false\nsha256 = \"" + kSha + "\"\n"
      "[[external_rom]]\nfeature = \"fx\"\nid = \"music\"\nlabel = \"Music folder\"\nformat = \"folder\"\n";
  // The file is written here rather than through parse(), because both readers need the same path
  // and parse() keeps its own to itself.
  TempDir t;
  modtest::write_file(t / "manifest.toml", text);
  ModCoreManifest m;
  std::string err;
  ASSERT_TRUE(modcore_manifest_parse(t / "manifest.toml", &m, &err)) << err;
  testsupport::Json j = tomllib(t / "manifest.toml");
  EXPECT_EQ(j.int_of("format_version"), m.format_version);
  // Pairs each TOML key with the field that must hold its value, so one loop covers the text
  // fields and a failure names the key.
  for (auto [key, value] : std::vector<std::pair<const char*, std::string*>>{
           {"id", &m.id}, {"version", &m.version}, {"name", &m.name}, {"author", &m.author},
           {"description", &m.description}, {"license", &m.license}})
    EXPECT_EQ(str(j.get(key)), *value) << key;
  const testsupport::Json* targets = j.get("target");
  // Checks for null and for equal length before the loop indexes both lists. The second header is
  // written "[[ target ]]", so equal sizes also show that spaces inside the brackets are accepted.
  ASSERT_TRUE(targets && targets->size() == m.targets.size());
  for (size_t i = 0; i < m.targets.size(); i++) {
    EXPECT_EQ(str((*targets)[i].get("game_id")), m.targets[i].game_id);
    EXPECT_EQ(str((*targets)[i].get("rom_sha256")), m.targets[i].rom_sha256);
  }
  const testsupport::Json* features = j.get("feature");
  ASSERT_TRUE(features && features->size() == m.features.size());
  for (size_t i = 0; i < m.features.size(); i++) {
    const testsupport::Json& f = (*features)[i];
    EXPECT_EQ(str(f.get("id")), m.features[i].id);
    EXPECT_EQ(str(f.get("name")), m.features[i].name);
    // The feature "fx" has no description and no default_enabled. tomllib reports no such key, so
    // there is nothing to compare and these checks apply to "hud" alone.
    if (f.get("description")) {
      EXPECT_EQ(str(f.get("description")), m.features[i].description);
    }
    if (f.get("default_enabled")) {
      EXPECT_EQ(f.get("default_enabled")->b, m.features[i].default_enabled);
    }
  }
  EXPECT_EQ(m.features[0].group, "Display");
  EXPECT_EQ(m.features[0].channel, "experimental");
  // The requires text is one string, split at the comma with the following space dropped:
  // "other/base, star-tweaks/fx" gives two entries.
  EXPECT_EQ(m.features[0].requirements, (std::vector<std::string>{"other/base", "star-tweaks/fx"}));
  // The text also holds a [[plugin]] header with no keys. It is accepted and adds nothing to the
  // list.
  EXPECT_EQ(m.features[0].plugins, std::vector<std::string>{"hud_plugin"});
  // The second feature omits group and channel, so these are the reader's own defaults, which
  // tomllib cannot confirm.
  EXPECT_EQ(m.features[1].group, "General");
  EXPECT_EQ(m.features[1].channel, "stable");
  const testsupport::Json* options = j.get("option");
  ASSERT_TRUE(options && options->size() == m.options.size());
  EXPECT_EQ((*options)[0].get("default")->i, -2);
  // Defaults are kept as text whatever the option type, so tomllib's integer -2 corresponds to the
  // string "-2". It is valid because -4 + 2 = -2 lies on the step.
  EXPECT_EQ(m.options[0].default_value, "-2");
  EXPECT_EQ((*options)[0].get("min")->i, m.options[0].min);
  EXPECT_EQ((*options)[0].get("step")->i, m.options[0].step);
  EXPECT_EQ(m.options[0].type, MODCORE_OPTION_INTEGER);
  EXPECT_TRUE((*options)[1].get("default")->b);
  EXPECT_EQ(m.options[1].default_value, "true");
  // This option declares no type, so boolean is what the reader falls back to.
  EXPECT_EQ(m.options[1].type, MODCORE_OPTION_BOOLEAN);
  // tomllib puts [[option.choice]] under the last option.
  const testsupport::Json* choices = (*options)[2].get("choice");
  ASSERT_TRUE(choices && choices->size() == m.options[2].choices.size());
  for (size_t i = 0; i < m.options[2].choices.size(); i++) {
    EXPECT_EQ(str((*choices)[i].get("value")), m.options[2].choices[i].value);
    EXPECT_EQ(str((*choices)[i].get("label")), m.options[2].choices[i].label);
  }
  // [[resource]] and [[external_rom]] records land in one list, here in file order: font at index
  // 0, music at index 1. tomllib keeps them under separate keys, hence the size of 1 below.
  ASSERT_EQ(m.resources.size(), 2u);
  const testsupport::Json* res = j.get("resource");
  ASSERT_TRUE(res && res->size() == 1);
  EXPECT_EQ((*res)[0].get("size")->i, m.resources[0].size);
  EXPECT_EQ((*res)[0].get("required")->b, m.resources[0].required);
  EXPECT_EQ(str((*res)[0].get("label")), m.resources[0].label);
  // Neither record sets patterns or a file description. The file resource gets "*" and "Owner
  // resource", while the external_rom in folder format gets empty strings.
  EXPECT_EQ(m.resources[0].file_patterns, "*");
  EXPECT_EQ(m.resources[0].file_description, "Owner resource");
  EXPECT_EQ(str((*j.get("external_rom"))[0].get("format")), m.resources[1].format);
  EXPECT_EQ(m.resources[1].file_patterns, "");
  EXPECT_EQ(m.resources[1].file_description, "");
  // The external_rom leaves out required, which then reads as true; the font sets it to false, so
  // both outcomes are covered.
  EXPECT_TRUE(m.resources[1].required);
  // The same file with LF line ends reads the same.
  std::string lf = text;
  // Erases just the CR of each pair and searches again until none is left. The original text mixes
  // both endings, CR LF up to the targets and LF from the first feature on, so it also shows that
  // one file may use both.
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  ModCoreManifest m2;
  ASSERT_EQ(parse(lf, &m2), "ok");
  EXPECT_EQ(m2.name, m.name);
  EXPECT_EQ(m2.targets.size(), 2u);
}

// A manifest holds as many records of each kind as it declares: past ten thousand
// of every kind it is read whole, each plugin bound to the feature it names.
TEST(ModCoreManifest, EveryRecordIsReadInAManifestOfAnySize) {
  // The loop's records come on top of those in head(), which explains the n + 1 and n + 2 in the
  // size checks.
  const size_t n = 10001;
  std::string text = head();
  std::string list;
  for (size_t i = 0; i < n; i++) {
    const std::string k = std::to_string(i);
    text += "[[target]]\ngame_id = \"g" + k + "\"\nrom_sha256 = \"" + kSha + "\"\n";
    // Each plugin directly follows its feature, because a plugin naming a feature that has not
    // been declared yet is refused.
    text += "[[feature]]\nid = \"f" + k + "\"\nname = \"F\"\n[[plugin]]\nfeature = \"f" + k + "\"\nid = \"p" + k + "\"\n";
    // The options share the feature "core", so their ids must differ; a repeated id within a
    // feature is refused.
    text += "[[option]]\nfeature = \"core\"\nid = \"o" + k + "\"\nlabel = \"O\"\ntype = \"boolean\"\ndefault = false\n";
    text += "[[resource]]\nfeature = \"core\"\nid = \"r" + k + "\"\nlabel = \"R\"\n";
    // The comma goes before every entry but the first, giving "p/r0,p/r1,...", since a trailing
    // comma would be refused.
    list += (i ? "," : "") + std::string("p/r") + k;
  }
  // Added after the loop so that it is the last feature, which the check through features.back()
  // relies on.
  text += "[[feature]]\nid = \"wide\"\nname = \"W\"\nrequires = \"" + list + "\"\n";
  // Declared last because each [[option.choice]] belongs to the option before it. Its default, c0,
  // is the first of the choices that follow.
  text += "[[option]]\nfeature = \"core\"\nid = \"pick\"\nlabel = \"P\"\ntype = \"choice\"\ndefault = \"c0\"\n";
  for (size_t i = 0; i < n; i++) text += "[[option.choice]]\nvalue = \"c" + std::to_string(i) + "\"\nlabel = \"C\"\n";
  ModCoreManifest m;
  ASSERT_EQ(parse(text, &m), "ok");
  EXPECT_EQ(m.targets.size(), n + 1);
  // n from the loop, plus "core" in front and "wide" at the end. ASSERT, because the final loop
  // indexes up to n.
  ASSERT_EQ(m.features.size(), n + 2);
  EXPECT_EQ(m.options.size(), n + 1);
  EXPECT_EQ(m.options.back().choices.size(), n);
  EXPECT_EQ(m.resources.size(), n);
  EXPECT_EQ(m.features.back().requirements.size(), n);
  // Index 0 is "core" and index n + 1 is "wide", so feature i came from loop step i - 1:
  // features[1] must hold exactly p0 and features[10001] exactly p10000. ASSERT stops at the first
  // mismatch instead of reporting thousands.
  for (size_t i = 1; i <= n; i++) ASSERT_EQ(m.features[i].plugins, std::vector<std::string>{"p" + std::to_string(i - 1)});
}
