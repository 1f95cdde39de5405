// manifest.toml: the refusals with their exact messages, the defaults, and the
// lookups on package records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_runtime.h"
#include "mods_fixture.h"

namespace fs = std::filesystem;
using modstest::feature;
using modstest::manifest;

namespace {

// The result of one parse, returned by value so that it outlives the temporary folder the manifest
// was read from. Tests look into the package only after an accepted parse.
struct Parsed {
  bool ok;
  std::string error;
  ModPackage package;
};

// Each call writes into a folder of its own, so several parses in one test cannot see each other's
// file. The parser takes a path, which is why the text goes through the disk at all.
Parsed parse_text(const std::string& text) {
  modtest::TempDir dir;
  modtest::write_file(dir / "manifest.toml", text);
  Parsed p;
  p.ok = mod_manifest_parse(dir / "manifest.toml", &p.package, &p.error);
  return p;
}

// For tests that care only about the sections: the package keys and one valid target come from the
// fixture, so a refusal has to stem from the body.
Parsed parse(const std::string& body) { return parse_text(manifest("pkg", "1.0", body)); }

// A manifest with extra package keys before its first header.
std::string with_package_keys(const std::string& keys, const std::string& body) {
  std::string text = manifest("pkg", "1.0", body);
  return text.insert(text.find("\n[[target]]") + 1, keys);
}

// A choice option "pos" with the values a and b and a valid default. It names feature "f", so the
// text in front of it has to declare that feature.
const std::string kChoice =
    "[[option]]\nfeature = \"f\"\nid = \"pos\"\nlabel = \"Position\"\ntype = \"choice\"\ndefault = \"a\"\n"
    "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n";

// Each text has one thing wrong, and the exact message shows which check caught it. Order matters
// to the parser: a plugin placed before its feature and a choice placed before any option are both
// refused, although the same records would be fine further down. Variant ids must differ across
// the whole package, as the case with "v" under both f and g shows.
TEST(ModManifest, RefusalsCarryTheirMessages) {
  // A valid lower-case digest, so the case using it can fail only for its missing format_version
  // and not for its target.
  const std::string sha(64, 'b');
  // Two number limits are tested just past their edge: boot_entry 0x1000000 is one more than the
  // accepted 0xFFFFFF, and the selector address 0x20000 is one more than the accepted 0x1FFFF. The
  // quotes count too: resolver = "declarative" passes while the bare word is refused, and
  // default_enabled takes a bare true but not a quoted one.
  struct Case {
    std::string text;  // the whole file
    std::string message;
  } cases[] = {
      {manifest("pkg", "1.0", feature("f")).replace(0, 18, "format_version = 2"),
       "invalid or unsupported manifest field 'format_version' on line 1"},
      {"id = \"pkg\"\nversion = \"1\"\nname = \"n\"\n[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + sha + "\"\n" +
           feature("f"),
       "manifest is missing required package fields"},
      {"format_version = 1\nid = \"pkg\"\nversion = \"1\"\nname = \"n\"\n" + feature("f"),
       "manifest is missing required package fields"},
      {manifest("pkg", "1.0", ""), "manifest is missing required package fields"},
      {manifest("pkg", "1.0", "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'B') + "\"\n" +
                                  feature("f")),
       "manifest has an invalid target"},
      {manifest("pkg", "1.0", feature("f") + feature("f")), "manifest has an invalid or duplicate feature"},
      {with_package_keys("resolver = \"declarative\"\n", feature("f")), ""},
      {manifest("pkg", "1.0", "[[table]]\n"), "unsupported manifest section [[table]]"},
      {manifest("pkg", "1.0", "[[option.choice]]\n"), "option.choice appears before option"},
      {manifest("pkg", "1.0", "[[plugin]]\nfeature = \"f\"\nid = \"p\"\n" + feature("f")),
       "plugin has an invalid feature or id"},
      {manifest("pkg", "1.0", feature("f") + "[[plugin]]\nfeature = \"f\"\nid = \"P\"\n"),
       "plugin has an invalid feature or id"},
      {manifest("pkg", "1.0", feature("f") + "just words\n"), "invalid manifest line 14"},
      {manifest("pkg", "1.0", feature("f") + "[table]\n"), "invalid manifest line 14"},
      {manifest("pkg", "1.0", feature("f") + "[[feature]\n"), "invalid manifest line 14"},
      {manifest("pkg", "1.0", feature("f", "name = bare")), "invalid or unsupported manifest field 'name' on line 13"},
      {manifest("pkg", "1.0", feature("f", "default_enabled = \"true\"")),
       "invalid or unsupported manifest field 'default_enabled' on line 13"},
      {manifest("pkg", "1.0", feature("f", "requires = \"a/b,\"")),
       "invalid or unsupported manifest field 'requires' on line 13"},
      {manifest("pkg", "1.0", feature("f", "distinct_options = \"x\"")),
       "invalid or unsupported manifest field 'distinct_options' on line 13"},
      {manifest("pkg", "1.0", "[[option]]\nfeature = \"nope\"\nid = \"o\"\nlabel = \"L\"\n" + feature("f")),
       "manifest has an invalid option"},
      {manifest("pkg", "1.0",
                feature("f") + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Speed\"\ntype = \"choice\"\n"
                               "[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n"),
       "Speed has an unknown choice"},
      {manifest("pkg", "1.0",
                feature("f") + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Speed\"\ntype = \"choice\"\n"
                               "default = \"false\"\n[[option.choice]]\nvalue = \"false\"\nlabel = \"\"\n"),
       "choice option has no valid choices"},
      {manifest("pkg", "1.0",
                feature("f", "distinct_options = \"a,b\"") +
                    "[[option]]\nfeature = \"f\"\nid = \"a\"\nlabel = \"A\"\n[[option]]\nfeature = \"f\"\nid = \"b\"\n"
                    "label = \"B\"\n"),
       "distinct_options must name choice options in the same feature: a"},
      {manifest("pkg", "1.0", feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nshared_key = \"X\"\n"),
       "manifest has an invalid shared resource key or sha256"},
      {manifest("pkg", "1.0", feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"r\"\n"),
       "manifest has an invalid resource"},
      {manifest("pkg", "1.0", feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n"
                                            "normalized_sha1 = \"abc\"\n"),
       "manifest has an invalid resource sha1"},
      {manifest("pkg", "1.0", feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsha256 = \"x\"\n"),
       "manifest has an invalid resource sha256"},
      {manifest("pkg", "1.0", feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsize = 0\n"),
       "invalid or unsupported manifest field 'size' on line 18"},
      {manifest("pkg", "1.0", feature("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\n"),
       "manifest has an invalid or duplicate variant"},
      {manifest("pkg", "1.0",
                feature("f") + feature("g") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n"
                                              "[[variant]]\nfeature = \"g\"\nid = \"v\"\nmodule = \"m\"\n"),
       "manifest has an invalid or duplicate variant"},
      {manifest("pkg", "1.0", feature("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nsource_rom = \"r\"\n"),
       "variant 'v' names a source_rom that is not an external_rom of its feature"},
      {manifest("pkg", "1.0", feature("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\npatch = \"p\"\n"),
       "variant 'v' names a patch that is not declared by its feature"},
      {manifest("pkg", "1.0", feature("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n"
                                            "boot_entry = 0x1000000\n"),
       "invalid or unsupported manifest field 'boot_entry' on line 18"},
      {manifest("pkg", "1.0", feature("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n"
                                            "selector_wram = \"0x20000=1\"\n"),
       "invalid or unsupported manifest field 'selector_wram' on line 18"},
      {with_package_keys("resolver = declarative\n", feature("f")),
       "invalid or unsupported manifest field 'resolver' on line 6"},
      {with_package_keys("resolver = \"other\"\n", feature("f")),
       "invalid or unsupported manifest field 'resolver' on line 6"},
      {manifest("pkg", "1.0", feature("f") + "[[target]]\nunknown = 1\n"),
       "invalid or unsupported manifest field 'unknown' on line 15"},
  };
  for (const Case& c : cases) {
    Parsed p = parse_text(c.text);
    // Success and an empty message must go together; a refusal without a reason would fail here.
    EXPECT_EQ(p.ok, c.message.empty()) << c.text;
    EXPECT_EQ(p.error, c.message) << c.text;
  }
  // A patch file has to stay inside its package. The names try a step to the parent, an absolute
  // path, a leading backslash, a drive letter and no name at all, and the one message covers them
  // all.
  for (const char* file : {"../x.ips", "/x.ips", "\\\\x.ips", "c:x.ips", ""}) {
    Parsed p = parse(feature("f") + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"" + file + "\"\n");
    EXPECT_EQ(p.error, "manifest has an invalid patch") << file;
  }
  // The file name is good this time, so the digest is what gets refused: "A" is both too short and
  // in capitals.
  Parsed p = parse(feature("f") + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"a.ips\"\ntarget_sha256 = \"A\"\n");
  EXPECT_EQ(p.error, "manifest has an invalid patch target_sha256");
  // An empty file opens and reads without error, so it is refused for its missing fields and not
  // as unreadable.
  p = parse_text("");
  EXPECT_EQ(p.error, "manifest is missing required package fields");
}

// Whatever keeps a manifest from being opened (no file, a folder, a FIFO, a
// device, a link loop), the message is the path alone.
TEST(ModManifest, AManifestThatCannotBeOpenedIsNamedByItsPath) {
  modtest::TempDir dir;
  fs::create_directories(dir / "folder");
  // No process writes to this FIFO, so a plain blocking open would wait for ever and the test
  // would hang rather than fail.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // /dev/zero opens without trouble and has no end, so a parser that did not look at the kind of
  // file would go on reading.
  fs::create_symlink("/dev/zero", dir / "device");
  fs::create_symlink("loop", dir / "loop");
  for (const fs::path& path : {dir / "missing", dir / "folder", dir / "fifo", dir / "device", dir / "loop"}) {
    ModPackage none;
    std::string error;
    EXPECT_FALSE(mod_manifest_parse(path, &none, &error));
    // One wording serves all five causes, with no system error text after the path.
    EXPECT_EQ(error, "cannot open manifest: " + path.string());
  }
}

// A manifest the system fails to read is refused, never judged on the part
// that was read: a file cut short by the error could pass every check with an
// option list or a value cut off. /proc/self/mem is a regular file whose reading
// fails at once (nothing is mapped at address 0).
TEST(ModManifest, AReadErrorRefusesTheManifest) {
  modtest::TempDir dir;
  fs::create_symlink("/proc/self/mem", dir / "manifest.toml");
  ModPackage package;
  std::string error;
  EXPECT_FALSE(mod_manifest_parse(dir / "manifest.toml", &package, &error));
  // The wording differs from the one for a failed open, which proves that the file was opened and
  // the reading itself failed.
  EXPECT_EQ(error, "cannot read manifest: " + (dir / "manifest.toml").string());
}

TEST(ModManifest, OptionDefaultsAndIntegerSteps) {
  // The default is pasted in as it stands, so a caller can pass a bare number or, with its own
  // quotes, a string.
  auto integer = [](const std::string& def) {
    return parse(feature("f") + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                                "min = 0\nmax = 10\nstep = 5\ndefault = " + def + "\n");
  };
  // With a minimum of 0, a maximum of 10 and a step of 5, only 0, 5 and 10 fit. The quoted "5" is
  // accepted like the bare number.
  for (const char* good : {"0", "5", "10", "\"5\""}) EXPECT_TRUE(integer(good).ok) << good;
  // 3 lies in the range but off the step, while -5 and 15 are multiples of the step outside the
  // range. All three get the same message, which starts with the option's label.
  for (const char* bad : {"3", "-5", "15"}) EXPECT_EQ(integer(bad).error, "Level is outside its allowed range") << bad;
  // A step of 0 allows no value: even the default 0, which equals the minimum, is refused. The
  // parser must settle this without dividing by the step.
  Parsed zero = parse(feature("f") + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"L\"\ntype = \"integer\"\n"
                                     "min = 0\nmax = 10\nstep = 0\ndefault = 0\n");
  EXPECT_EQ(zero.error, "L is outside its allowed range");
  // No step is given, and -7, which is 3 above the minimum of -10, is accepted.
  Parsed neg = parse(feature("f") + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"L\"\ntype = \"integer\"\n"
                                    "min = -10\nmax = 0\ndefault = -7\n");
  ASSERT_TRUE(neg.ok) << neg.error;
  // Defaults are stored as text whatever the option's type, hence the comparison with a string.
  EXPECT_EQ(neg.package.options[0].default_, "-7");
  // A bare true in a choice option becomes the text "true" and is then matched against the choice
  // values like a quoted one.
  Parsed choice_true = parse(feature("f") + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"L\"\ntype = \"choice\"\n"
                                            "default = true\n[[option.choice]]\nvalue = \"true\"\nlabel = \"On\"\n");
  ASSERT_TRUE(choice_true.ok) << choice_true.error;
  EXPECT_EQ(choice_true.package.options[0].default_, "true");
  // Without a type the option is treated as a boolean, so "yes" is refused.
  Parsed boolean = parse(feature("f") + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"L\"\ndefault = \"yes\"\n");
  EXPECT_EQ(boolean.error, "L must be true or false");
  // A choice section after a later [[feature]] header still joins the last option.
  Parsed late = parse(feature("f") + kChoice + feature("g") + "[[option.choice]]\nvalue = \"c\"\nlabel = \"C\"\n");
  ASSERT_TRUE(late.ok) << late.error;
  // Two choices come from kChoice and the third from the section after feature g. What counts is
  // the last option read, not the last header.
  EXPECT_EQ(late.package.options[0].choices.size(), 3u);
}

// One large manifest uses the accepted forms together, and the checks below pick out what the
// parser filled in or normalised.
TEST(ModManifest, DefaultsAndAcceptedForms) {
  Parsed p = parse_text(with_package_keys("description = \"keeps # inside\" # dropped\nsave_compatibility = \"anything\"\n",
                   feature("f", "requires = \"base/core, extra/hud\"\ndistinct_options = \"pos,pos2\"") + kChoice +
                   "[[option]]\nfeature = \"f\"\nid = \"pos2\"\nlabel = \"P2\"\ntype = \"choice\"\ndefault = \"b\"\n"
                   "[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n"
                   "[[plugin]]\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\n"
                   "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\nformat = \"n64\"\n"
                   "[[external_rom]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n"
                   "[[resource]]\nfeature = \"f\"\nid = \"any\"\nlabel = \"Any\"\nsize = 3\nrequired = false\n"
                   "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nsource_rom = \"dir\"\n"
                   "boot_pokes = \"1=1,,2=2,3=3,4=4,5=5,6=6,7=7,8=8\"\nboot_entry = 0xFFFFFF\n"
                   "selector_wram = \"0x1FFFF=255\"\n"));
  // Stops the test on a refusal, since the checks below index into lists that would then be short
  // or empty.
  ASSERT_TRUE(p.ok) << p.error;
  const ModPackage& pkg = p.package;
  // A '#' inside quotes belongs to the value; the one after the closing quote starts a comment.
  EXPECT_EQ(pkg.description, "keeps # inside");
  // The space after the comma in "base/core, extra/hud" is trimmed from the item.
  EXPECT_EQ(pkg.features[0].requires_, (std::vector<std::string>{"base/core", "extra/hud"}));
  // The empty [[plugin]] section leaves no entry and is no error. The two equal ones both stay, so
  // plugin ids are not made unique.
  EXPECT_EQ(pkg.features[0].plugins, (std::vector<std::string>{"p", "p"}));
  EXPECT_EQ(pkg.features[0].group, "General");
  // No patterns were given, so they follow from the format: n64 gets the three ROM extensions,
  // folder gets none as there is no file to filter, and a resource without a format gets "*".
  EXPECT_EQ(pkg.resources[0].file_patterns, "*.z64,*.v64,*.n64");
  EXPECT_EQ(pkg.resources[0].file_description, "Nintendo 64 ROM");
  EXPECT_EQ(pkg.resources[1].file_patterns, "");
  EXPECT_EQ(pkg.resources[1].file_description, "");
  EXPECT_EQ(pkg.resources[2].file_patterns, "*");
  EXPECT_EQ(pkg.resources[2].file_description, "Owner resource");
  EXPECT_FALSE(pkg.resources[2].required);
  const ModVariant& v = pkg.variants[0];
  // Only the id was given, and both the display name and the save namespace fall back to it.
  EXPECT_EQ(v.display_name, "v");
  EXPECT_EQ(v.save_namespace, "v");
  // The list has eight pokes and one empty item, between "1=1" and "2=2"; the empty item is
  // skipped and not refused. An empty item in requires, by contrast, is an error.
  EXPECT_EQ(v.boot_pokes.size(), 8u);
  EXPECT_EQ(v.boot_entry, 0xFFFFFFu);
  // 0x1FFFF=255 is the highest address and the highest byte value accepted, so this is the upper
  // edge of both.
  EXPECT_TRUE(v.has_selector_wram);
  // Both options belong to f, so the lookup has to match the id as well as the feature.
  EXPECT_EQ(mod_package_find_option(pkg, "f", "pos2")->label, "P2");
  // The section was written as [[external_rom]], yet the lookup for resources finds it: both
  // headers fill the same list.
  EXPECT_EQ(mod_package_find_resource(pkg, "f", "dir")->format, "folder");
  EXPECT_EQ(mod_package_find_feature(pkg, "g"), nullptr);

  // The notice about patches goes to stderr and does not change the result. It is captured so that
  // the test can check it and the output stays quiet.
  std::string err = modstest::stderr_of([] {
    EXPECT_TRUE(parse(feature("f") + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"hack.ips\"\n").ok);
  });
  EXPECT_NE(err.find("lumenforge: package 'pkg': [[patch]] patched-ROM recompilation is deprecated"), std::string::npos);
  // Carriage returns before line feeds count as white space.
  std::string crlf = manifest("pkg", "1.0", feature("f"));
  // Inserting at the line feed moves it one place on, so the search resumes two places further.
  // For a line feed at 18 the return goes to 18, the line feed to 19, and the next search starts
  // at 20; starting at 19 would find the same one again without end.
  for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  EXPECT_TRUE(parse_text(crlf).ok);
}

// n features with the ids f0, f1, ... (the last one named `last_id` when given).
std::string many_features(size_t n, const std::string& last_id = "") {
  // The last id takes the place of a regular one, so the count stays n: many_features(20000,
  // "f17") gives f0 to f19998 and then f17 again.
  std::string body;
  for (size_t i = 0; i < n; i++) body += feature(i + 1 == n && !last_id.empty() ? last_id : "f" + std::to_string(i));
  return body;
}

// n comma-separated items made by `item`.
std::string items(size_t n, const std::function<std::string(size_t)>& item) {
  // The comma goes before each item but the first, because a list ending in a comma would be
  // refused.
  std::string list;
  for (size_t i = 0; i < n; i++) list += (i ? "," : "") + item(i);
  return list;
}

// A manifest holds as many records and list items as it declares, and the
// checks over them stay linear, so a large one is read whole and in good time.
TEST(ModManifest, ManifestsOfAnySizeAreReadWhole) {
  modtest::TempDir dir;
  const fs::path file = dir / "manifest.toml";
  // All the blocks share one file, which each call overwrites. The caller passes the package in,
  // so a fresh one is needed wherever the result must not mix with an earlier parse.
  auto parse_body = [&](const std::string& body, ModPackage* pkg, std::string* error) {
    modtest::write_file(file, manifest("pkg", "1.0", body));
    return mod_manifest_parse(file, pkg, error);
  };
  // 20,000 features with their own ids are read; a repeated id among them is still found.
  {
    ModPackage pkg;
    std::string error;
    EXPECT_TRUE(parse_body(many_features(20000), &pkg, &error)) << error;
    EXPECT_EQ(pkg.features.size(), 20000u);
    // A package of its own, as the one above already holds 20000 features.
    ModPackage dup;
    EXPECT_FALSE(parse_body(many_features(20000, "f17"), &dup, &error));
    EXPECT_EQ(error, "manifest has an invalid or duplicate feature");
  }
  // A line is read whole up to its line feed, however long it runs.
  {
    ModPackage pkg;
    std::string error;
    // 6 << 20 is 6291456 characters, far more than a reader with a fixed line buffer would be
    // likely to allow for.
    const std::string text(6 << 20, 'd');
    // The message is cut to 80 characters in case it quotes the long line.
    EXPECT_TRUE(parse_body(feature("f", "description = \"" + text + "\""), &pkg, &error)) << error.substr(0, 80);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, several megabytes
    // each, on a failure.
    EXPECT_TRUE(pkg.features.at(0).description == text);
  }
  // Lists long enough to be searched through their keys: a repeated key of each kind
  // is found, and the records named by distinct options and variants are found.
  {
    // Builds 40 records with the ids x0 to x39. When repeat is given it replaces the last id, so
    // "x0" appears first and last with 38 other records in between.
    auto records = [](const std::string& head, const std::string& extra, const std::string& repeat) {
      std::string out;
      for (int i = 0; i < 40; i++) {
        const std::string id = i == 39 && !repeat.empty() ? repeat : std::string("x").append(std::to_string(i));
        out += head + "feature = \"f\"\nid = \"" + id + "\"\n" + extra;
      }
      return out;
    };
    // The choice sections come at the end of each option's text, since a choice joins the option
    // read last.
    const std::string option = "[[option]]\n", choices = "label = \"O\"\ntype = \"choice\"\ndefault = \"a\"\n"
                                                        "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n";
    const std::string resource = "[[resource]]\n", patch = "[[patch]]\n", variant = "[[variant]]\n";
    // References are tried at the edge of the list: x38 and x39 exist, while x40 is one past the
    // end and must be reported. For the variants each record has the same bad reference, and the
    // message names the first, x0.
    struct Case {
      std::string body;
      std::string message;
    } cases[] = {
        {feature("f") + records(option, choices, "x0"), "manifest has an invalid option"},
        {feature("f") + records(resource, "label = \"R\"\n", "x0"), "manifest has an invalid resource"},
        {feature("f") + records(patch, "file = \"a.ips\"\n", "x0"), "manifest has an invalid patch"},
        {feature("f") + records(variant, "module = \"m\"\n", "x0"), "manifest has an invalid or duplicate variant"},
        {feature("f", "distinct_options = \"x38,x39\"") + records(option, choices, ""), ""},
        {feature("f", "distinct_options = \"x38,x40\"") + records(option, choices, ""),
         "distinct_options must name choice options in the same feature: x40"},
        {feature("f") + records(resource, "label = \"R\"\n", "") + records(patch, "file = \"a.ips\"\n", "") +
             records(variant, "module = \"m\"\nsource_rom = \"x39\"\npatch = \"x39\"\n", ""),
         ""},
        {feature("f") + records(resource, "label = \"R\"\n", "") +
             records(variant, "module = \"m\"\nsource_rom = \"x40\"\n", ""),
         "variant 'x0' names a source_rom that is not an external_rom of its feature"},
        {feature("f") + records(patch, "file = \"a.ips\"\n", "") +
             records(variant, "module = \"m\"\npatch = \"x40\"\n", ""),
         "variant 'x0' names a patch that is not declared by its feature"},
    };
    for (const Case& c : cases) {
      ModPackage pkg;
      std::string error;
      // The capture is there only to keep the patch notices out of the test output; its text is
      // dropped.
      modstest::stderr_of([&] { EXPECT_EQ(parse_body(c.body, &pkg, &error), c.message.empty()) << c.message; });
      EXPECT_EQ(error, c.message);
    }
  }
  // Past ten thousand of every kind (each header and list) everything is read,
  // each plugin bound to the feature it names.
  {
    // One more than ten thousand, so a limit at that round number on a single kind of record would
    // show.
    const size_t n = 10001;
    const std::string sha(64, 'c');
    std::string text, list, distinct;
    // Each round adds one record of every kind. Targets and plugins go with their own feature, and
    // the rest hang on "wide", whose variant number k names the resource and the patch of the same
    // round, so these must be written before it.
    for (size_t i = 0; i < n; i++) {
      const std::string k = std::to_string(i);
      text += "[[target]]\ngame_id = \"g" + k + "\"\nrom_sha256 = \"" + sha + "\"\n";
      text += feature("f" + k) + "[[plugin]]\nfeature = \"f" + k + "\"\nid = \"p" + k + "\"\n";
      text += "[[option]]\nfeature = \"wide\"\nid = \"o" + k + "\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"a\"\n"
              "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n";
      // Alternates the two headers for a resource; both land in one list, which is why the count
      // below is n and not half of it.
      text += std::string(i % 2 ? "[[external_rom]]" : "[[resource]]") + "\nfeature = \"wide\"\nid = \"r" + k +
              "\"\nlabel = \"R\"\n";
      text += "[[patch]]\nfeature = \"wide\"\nid = \"x" + k + "\"\nfile = \"a.ips\"\n";
      text += "[[variant]]\nfeature = \"wide\"\nid = \"v" + k + "\"\nmodule = \"m\"\nsource_rom = \"r" + k +
              "\"\npatch = \"x" + k + "\"\n";
      list += (i ? "," : "") + std::string("p/f") + k;
      distinct += (i ? "," : "") + std::string("o") + k;
    }
    // "wide" has to stand in front, because the options and the other records name it. It can
    // still list options that come later, so distinct_options is checked only after the sections
    // are read.
    text = feature("wide", "requires = \"" + list + "\"\ndistinct_options = \"" + distinct + "\"") + text;
    // This option comes last so that the choices added next all join it.
    text += "[[option]]\nfeature = \"wide\"\nid = \"many\"\nlabel = \"M\"\ntype = \"choice\"\ndefault = \"c0\"\n";
    for (size_t i = 0; i < n; i++) text += "[[option.choice]]\nvalue = \"c" + std::to_string(i) + "\"\nlabel = \"C\"\n";
    ModPackage pkg;
    std::string error;
    bool ok = false;
    // The result is carried out of the capture, because an ASSERT inside the lambda would leave
    // only the lambda and not the test.
    modstest::stderr_of([&] { ok = parse_body(text, &pkg, &error); });
    ASSERT_TRUE(ok) << error;
    // The extra target is the one that manifest() writes itself. The extra feature is "wide", and
    // the extra option is "many".
    EXPECT_EQ(pkg.targets.size(), n + 1);
    ASSERT_EQ(pkg.features.size(), n + 1);
    EXPECT_EQ(pkg.features[0].requires_.size(), n);
    EXPECT_EQ(pkg.features[0].distinct_options.size(), n);
    // "wide" holds index 0, so feature f0 with plugin p0 is at index 1, and index i pairs with p(i
    // - 1). ASSERT stops at the first mismatch instead of reporting thousands.
    for (size_t i = 1; i <= n; i++)
      ASSERT_EQ(pkg.features[i].plugins, std::vector<std::string>{"p" + std::to_string(i - 1)});
    EXPECT_EQ(pkg.options.size(), n + 1);
    EXPECT_EQ(pkg.options.back().choices.size(), n);
    EXPECT_EQ(pkg.resources.size(), n);
    EXPECT_EQ(pkg.patches.size(), n);
    EXPECT_EQ(pkg.variants.size(), n);
  }
  // A list given again replaces the one before.
  ModPackage again;
  std::string error;
  // The same key appears twice in one feature with 6000 items each, so appending would give 12000
  // below. Repeating a key is no error.
  const std::string list = items(6000, [](size_t i) { return "p/f" + std::to_string(i); });
  EXPECT_TRUE(parse_body(feature("f", "requires = \"" + list + "\"\nrequires = \"" + list + "\""), &again, &error))
      << error;
  EXPECT_EQ(again.features.at(0).requires_.size(), 6000u);
}

}  // namespace
