// The manifest reader: a line-oriented TOML subset whose value kinds are fixed by
// their keys, then the whole-package checks in their fixed order.
#include "lumenforge/mods/mod_manifest.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/mods/mod_text.h"

namespace {
// Reads a package manifest line by line into a ModPackage and then judges the package as a whole.
// A [[name]] header appends a record and selects the section, and each key = value line goes
// through Reader::apply to the last record of that section. Rules for a single value are applied
// while reading; rules that need other records wait for check_package, which also fills in
// defaults. The lookup functions at the end search a package that has been read, and
// mod_option_check_value serves the defaults declared here as well as other values.
enum class Section { Package, Target, Feature, Option, Choice, Plugin, Resource, Variant, Patch };

// Parse state between lines. The record being filled is reached as the back of its list and not
// through a kept pointer, since appending to a vector can move its elements. Keys before the first
// header belong to the package, and no header leads back to that section.
struct Reader {
  ModPackage* pkg = nullptr;
  Section section = Section::Package;
  // A plugin has no record of its own: its two values wait here until the section ends and
  // finish_plugin adds the id to the feature.
  std::string plugin_feature, plugin_id;
  // First feature of each id among the features read so far (indexed lazily: a
  // feature's id is final once its section has ended).
  std::unordered_map<std::string, size_t> feature_index;
  // How many features feature_index already covers, so that each is added only once however many
  // plugins follow.
  size_t features_indexed = 0;

  // Applies key = value to the current section; false when the key is unknown to it
  // or the value breaks the key's rule.
  bool apply(const std::string& key, const std::string& value) {
    switch (section) {
      case Section::Package: return package_key(key, value);
      case Section::Target: {
        ModTarget& t = pkg->targets.back();
        if (key == "game_id") return manifest_assign_string(value, &t.game_id);
        if (key == "rom_sha256") return manifest_assign_string(value, &t.rom_sha256);
        return false;
      }
      case Section::Feature: return feature_key(pkg->features.back(), key, value);
      case Section::Option: return option_key(pkg->options.back(), key, value);
      case Section::Choice: {
        // The back of options exists here because open_section refuses a choice before the first
        // option.
        ModChoice& c = pkg->options.back().choices.back();
        if (key == "value") return manifest_assign_string(value, &c.value);
        if (key == "label") return manifest_assign_string(value, &c.label);
        return false;
      }
      case Section::Plugin:
        if (key == "feature") return manifest_assign_string(value, &plugin_feature);
        if (key == "id") return manifest_assign_string(value, &plugin_id);
        return false;
      case Section::Resource: return resource_key(pkg->resources.back(), key, value);
      case Section::Variant: return variant_key(pkg->variants.back(), key, value);
      case Section::Patch: {
        ModPatch& p = pkg->patches.back();
        if (key == "feature") return manifest_assign_string(value, &p.feature);
        if (key == "id") return manifest_assign_string(value, &p.id);
        if (key == "file") return manifest_assign_string(value, &p.file);
        if (key == "target_sha256") return manifest_assign_string(value, &p.target_sha256);
        return false;
      }
    }
    return false;
  }

  bool package_key(const std::string& key, const std::string& value) {
    if (key == "format_version") {
      int64_t v;
      // Only format 1 is accepted. A manifest that omits the key is refused later, in
      // check_package, if the field does not hold 1.
      if (!manifest_read_integer(value, &v) || v != 1) return false;
      pkg->format_version = 1;
      return true;
    }
    // Maps the key to its text field; null means that the key is not a plain text field and is
    // tried against the special keys below.
    std::string* field = key == "id"            ? &pkg->id
                         : key == "version"     ? &pkg->version
                         : key == "name"        ? &pkg->name
                         : key == "author"      ? &pkg->author
                         : key == "source_name" ? &pkg->source_name
                         : key == "source_url"  ? &pkg->source_url
                         : key == "description" ? &pkg->description
                         : key == "license"     ? &pkg->license
                                                : nullptr;
    if (field) return manifest_assign_string(value, field);
    std::string s;
    // The value is checked but not stored: a resolver other than "declarative" makes the line
    // invalid.
    if (key == "resolver") return manifest_read_string(value, &s) && s == "declarative";
    // Must be a readable string, but its value is dropped.
    if (key == "save_compatibility") return manifest_read_string(value, &s);
    return false;
  }

  bool feature_key(ModFeature& f, const std::string& key, const std::string& value) {
    std::string* field = key == "id"            ? &f.id
                         : key == "name"        ? &f.name
                         : key == "author"      ? &f.author
                         : key == "source_name" ? &f.source_name
                         : key == "source_url"  ? &f.source_url
                         : key == "description" ? &f.description
                         : key == "group"       ? &f.group
                                                : nullptr;
    if (field) return manifest_assign_string(value, field);
    bool* flag = key == "default_enabled"     ? &f.default_enabled
                 : key == "experimental"      ? &f.experimental
                 : key == "presentation_only" ? &f.presentation_only
                                              : nullptr;
    if (flag) return manifest_read_boolean(value, flag);
    std::string s;
    // A list key given again replaces its list.
    if (key == "requires") return manifest_read_string(value, &s) && manifest_read_requires(s, &f.requires_);
    if (key == "distinct_options")
      return manifest_read_string(value, &s) && manifest_read_distinct_options(s, &f.distinct_options);
    return false;
  }

  static bool option_key(ModOption& o, const std::string& key, const std::string& value) {
    std::string* field = key == "feature"       ? &o.feature
                         : key == "id"          ? &o.id
                         : key == "label"       ? &o.label
                         : key == "description" ? &o.description
                         : key == "group"       ? &o.group
                                                : nullptr;
    if (field) return manifest_assign_string(value, field);
    // The type may come after the default or the limits, because the default is compared with them
    // only in check_package, once the whole option is known.
    if (key == "type") {
      std::string s;
      if (!manifest_read_string(value, &s)) return false;
      if (s == "boolean") o.type = MOD_OPTION_BOOLEAN;
      else if (s == "choice") o.type = MOD_OPTION_CHOICE;
      else if (s == "integer") o.type = MOD_OPTION_INTEGER;
      else return false;
      return true;
    }
    if (key == "default") {
      bool b;
      int64_t n;
      // The three kinds of value end up as text in the one default_ field: true is stored as
      // "true" and 5 as "5", the form that mod_option_check_value and the saved option values use.
      if (manifest_assign_string(value, &o.default_)) return true;
      if (manifest_read_boolean(value, &b)) {
        o.default_ = b ? "true" : "false";
        return true;
      }
      if (manifest_read_integer(value, &n)) {
        o.default_ = std::to_string(n);
        return true;
      }
      return false;
    }
    // Takes the numbers as they are; a step of zero or a range that excludes the default shows up
    // when the default is checked.
    int64_t* number = key == "min" ? &o.min : key == "max" ? &o.max : key == "step" ? &o.step : nullptr;
    return number && manifest_read_integer(value, number);
  }

  static bool resource_key(ModResource& r, const std::string& key, const std::string& value) {
    std::string* field = key == "feature"             ? &r.feature
                         : key == "id"                ? &r.id
                         : key == "label"             ? &r.label
                         : key == "description"       ? &r.description
                         : key == "format"            ? &r.format
                         : key == "identity"          ? &r.identity
                         : key == "normalized_sha1"   ? &r.normalized_sha1
                         : key == "sha256"            ? &r.sha256
                         : key == "normalized_sha256" ? &r.normalized_sha256
                         : key == "shared_key"        ? &r.shared_key
                         : key == "file_patterns"     ? &r.file_patterns
                         : key == "file_description"  ? &r.file_description
                                                      : nullptr;
    if (field) return manifest_assign_string(value, field);
    // A size that is given must be above zero, so a file size of 0 cannot be declared.
    if (key == "size") return manifest_read_integer(value, &r.size) && r.size > 0;
    if (key == "required") return manifest_read_boolean(value, &r.required);
    return false;
  }

  static bool variant_key(ModVariant& v, const std::string& key, const std::string& value) {
    std::string* field = key == "feature"          ? &v.feature
                         : key == "id"             ? &v.id
                         : key == "display_name"   ? &v.display_name
                         : key == "module"         ? &v.module
                         : key == "save_namespace" ? &v.save_namespace
                         : key == "selector_group" ? &v.selector_group
                         : key == "source_rom"     ? &v.source_rom
                         : key == "patch"          ? &v.patch
                                                   : nullptr;
    if (field) return manifest_assign_string(value, field);
    if (key == "selector_order") return manifest_read_integer(value, &v.selector_order);
    std::string s;
    if (key == "selector_wram") {
      if (!manifest_read_string(value, &s) ||
          !manifest_read_wram_selector(s, &v.selector_wram_address, &v.selector_wram_value))
        return false;
      // Address 0 with value 0 could be a real selector, so its presence is kept in a flag of its
      // own.
      v.has_selector_wram = true;
      return true;
    }
    if (key == "boot_pokes") return manifest_read_string(value, &s) && manifest_read_boot_pokes(s, &v.boot_pokes);
    // The entry is a 24-bit address: 0x808000 passes and 0x1000000 is refused.
    if (key == "boot_entry") return manifest_read_u32(value, &v.boot_entry) && v.boot_entry < 0x1000000;
    return false;
  }

  // Ends a plugin section. It runs at each header and once more at the end of the file, and does
  // nothing when no plugin is pending, so a [[plugin]] section without keys is accepted and adds
  // nothing.
  bool finish_plugin(std::string* error) {
    if (plugin_feature.empty() && plugin_id.empty()) return true;
    // Brings the index up to the features read so far, which means that a plugin must come after
    // its feature in the manifest. On a repeated id emplace keeps the first one; check_package
    // refuses the duplicate later.
    for (; features_indexed < pkg->features.size(); features_indexed++)
      feature_index.emplace(pkg->features[features_indexed].id, features_indexed);
    auto it = feature_index.find(plugin_feature);
    if (it == feature_index.end() || !mod_is_identifier(plugin_id)) {
      mod_set_error(error, "plugin has an invalid feature or id");
      return false;
    }
    pkg->features[it->second].plugins.push_back(plugin_id);
    // Cleared so that the next header does not add the same plugin again.
    plugin_feature.clear();
    plugin_id.clear();
    return true;
  }

  // Starts the record that the following keys fill. The caller has to run finish_plugin first,
  // because a new plugin section would otherwise mix its values with the pending ones.
  bool open_section(const std::string& name, std::string* error) {
    if (name == "target") {
      pkg->targets.emplace_back();
      section = Section::Target;
    } else if (name == "feature") {
      pkg->features.emplace_back();
      section = Section::Feature;
    } else if (name == "option") {
      pkg->options.emplace_back();
      section = Section::Option;
    } else if (name == "option.choice") {
      // A choice joins the last option read, even when sections of other kinds stand between them.
      // Without an option there would be no element for back() to return.
      if (pkg->options.empty()) {
        mod_set_error(error, "option.choice appears before option");
        return false;
      }
      pkg->options.back().choices.emplace_back();
      section = Section::Choice;
    } else if (name == "plugin") {
      section = Section::Plugin;
    } else if (name == "resource" || name == "external_rom") {
      pkg->resources.emplace_back();
      section = Section::Resource;
    } else if (name == "variant") {
      pkg->variants.emplace_back();
      section = Section::Variant;
    } else if (name == "patch") {
      pkg->patches.emplace_back();
      section = Section::Patch;
    } else {
      mod_set_error(error, "unsupported manifest section [[" + name + "]]");
      return false;
    }
    return true;
  }
};

bool fail(std::string* error, const std::string& text) {
  mod_set_error(error, text);
  return false;
}

// Upper-case digits are refused, so a digest has a single spelling.
bool is_lower_hex(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Key of a record: the feature it belongs to (none for features and variants, whose
// ids are unique in the package) and its own id.
struct RecordKey {
  const std::string* feature;
  const std::string* id;
};
RecordKey key_of(const ModFeature& f) { return {nullptr, &f.id}; }
RecordKey key_of(const ModOption& o) { return {&o.feature, &o.id}; }
RecordKey key_of(const ModResource& r) { return {&r.feature, &r.id}; }
RecordKey key_of(const ModPatch& x) { return {&x.feature, &x.id}; }
RecordKey key_of(const ModVariant& v) { return {nullptr, &v.id}; }

// The records of one kind noted so far, in manifest order. A short list is searched
// by scanning (cheaper than hashing a handful of keys); a long one through a hash
// map of its keys (ids never hold a zero byte, so feature '\0' id never joins two
// different pairs into one key), so the checks stay linear in what is declared.
template <typename Rec>
class NotedRecords {
 public:
  // Keeps a reference to the list, whose size and order must not change while this object is in
  // use. check_package fills in default texts meanwhile, but leaves the feature and id that form
  // the keys alone.
  explicit NotedRecords(const std::vector<Rec>& list) : list_(list) {
    if (list.size() > kScanLimit) first_ = std::make_unique<std::unordered_map<std::string, size_t>>();
  }

  // Notes list[noted] (the next record); false when a record noted before has its key.
  bool note_next() {
    // Takes the record from its own counter and not from an argument, so the caller must call it
    // once per element in list order. The checks below put it last in their condition: when an
    // earlier test skips it the whole check fails, and the counter cannot fall behind.
    const size_t i = noted_++;
    const RecordKey k = key_of(list_[i]);
    // emplace reports false when the key is already there and leaves the first index in the map.
    if (first_) return first_->emplace(joined(k), i).second;
    for (size_t j = 0; j < i; j++)
      if (same(key_of(list_[j]), k)) return false;
    return true;
  }
  // The first noted record with the key (feature null for features and variants), or null.
  const Rec* find(const std::string* feature, const std::string& id) const {
    const RecordKey k{feature, &id};
    // Looks only among the records noted so far, so a reference is found only after the loop over
    // its list has passed that record.
    if (first_) {
      auto it = first_->find(joined(k));
      return it == first_->end() ? nullptr : &list_[it->second];
    }
    for (size_t j = 0; j < noted_; j++)
      if (same(key_of(list_[j]), k)) return &list_[j];
    return nullptr;
  }
  bool has(const std::string* feature, const std::string& id) const { return find(feature, id) != nullptr; }

 private:
  // A list of 32 records is still scanned; the map is built from 33 on.
  static constexpr size_t kScanLimit = 32;
  static std::string joined(RecordKey k) { return k.feature ? *k.feature + '\0' + *k.id : *k.id; }
  // A null feature on the left compares ids alone, as for features and variants.
  static bool same(RecordKey a, RecordKey b) { return *a.id == *b.id && (!a.feature || *a.feature == *b.feature); }
  const std::vector<Rec>& list_;
  size_t noted_ = 0;
  std::unique_ptr<std::unordered_map<std::string, size_t>> first_;  // only for a long list
};

// Every test below is a lookup among the records noted, so the checks are linear in
// what the manifest declares. Once check 3 holds, feature ids are unique, so "names
// a feature of the package" is whether a feature of that id is noted.
bool check_package(ModPackage& p, std::string* error) {
  if (p.format_version != 1 || !mod_is_identifier(p.id) || p.version.empty() || p.name.empty() ||
      p.targets.empty() || p.features.empty())
    return fail(error, "manifest is missing required package fields");
  for (const ModTarget& t : p.targets)
    if (t.game_id.empty() || !mod_is_sha256_text(t.rom_sha256)) return fail(error, "manifest has an invalid target");
  NotedRecords<ModFeature> features(p.features);
  for (const ModFeature& f : p.features)
    if (!mod_is_identifier(f.id) || f.name.empty() || !features.note_next())
      return fail(error, "manifest has an invalid or duplicate feature");
  NotedRecords<ModOption> options(p.options);
  for (const ModOption& o : p.options) {
    // The option's id only has to be unique within its feature: two features may each have an
    // option "size".
    if (!features.has(nullptr, o.feature) || !mod_is_identifier(o.id) || o.label.empty() || !options.note_next())
      return fail(error, "manifest has an invalid option");
    // The default must satisfy the option's own rule. This runs before the choices are looked at,
    // so a choice option without choices already fails here with "unknown choice", and the test
    // below is left to catch a choice with an empty value or label.
    if (!mod_option_check_value(o, o.default_, error)) return false;
    if (o.type == MOD_OPTION_CHOICE) {
      bool ok = !o.choices.empty();
      for (const ModChoice& c : o.choices) ok = ok && !c.value.empty() && !c.label.empty();
      if (!ok) return fail(error, "choice option has no valid choices");
    }
  }
  // A second pass over the features, because their options are not noted until the loop above has
  // ended.
  for (const ModFeature& f : p.features)
    for (const std::string& id : f.distinct_options) {
      const ModOption* o = options.find(&f.id, id);
      if (!o || o->type != MOD_OPTION_CHOICE)
        return fail(error, "distinct_options must name choice options in the same feature: " + id);
    }
  NotedRecords<ModResource> resources(p.resources);
  for (ModResource& r : p.resources) {
    if ((!r.shared_key.empty() && !mod_is_identifier(r.shared_key)) ||
        (!r.normalized_sha256.empty() && !mod_is_sha256_text(r.normalized_sha256)))
      return fail(error, "manifest has an invalid shared resource key or sha256");
    if (!features.has(nullptr, r.feature) || !mod_is_identifier(r.id) || r.label.empty() ||
        !resources.note_next())
      return fail(error, "manifest has an invalid resource");
    if (!r.normalized_sha1.empty() && !is_lower_hex(r.normalized_sha1, 40))
      return fail(error, "manifest has an invalid resource sha1");
    if (!r.sha256.empty() && !mod_is_sha256_text(r.sha256)) return fail(error, "manifest has an invalid resource sha256");
    // The specific defaults come before the general ones: were "*" filled in first, the pattern
    // would no longer be empty and the n64 list would not apply. Values given in the manifest are
    // kept in both cases.
    if (r.format == "n64") {
      if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
      if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
    }
    // A folder is not chosen by file pattern, so its two fields stay as they were read.
    if (!mod_resource_is_directory(r)) {
      if (r.file_patterns.empty()) r.file_patterns = "*";
      if (r.file_description.empty()) r.file_description = "Owner resource";
    }
  }
  NotedRecords<ModPatch> patches(p.patches);
  for (const ModPatch& x : p.patches) {
    // The file is later joined to the package root, and joining an absolute path would replace the
    // root, so a leading slash or backslash and a colon are refused. The test for ".." looks at
    // the text and not at path parts: "a..b.ips" is refused too. The empty test comes first
    // because the others read the first character.
    if (x.file.empty() || x.file.find("..") != std::string::npos || x.file[0] == '/' || x.file[0] == '\\' ||
        x.file.find(':') != std::string::npos || !features.has(nullptr, x.feature) || !mod_is_identifier(x.id) ||
        !patches.note_next())
      return fail(error, "manifest has an invalid patch");
    if (!x.target_sha256.empty() && !mod_is_sha256_text(x.target_sha256))
      return fail(error, "manifest has an invalid patch target_sha256");
  }
  NotedRecords<ModVariant> variants(p.variants);
  for (ModVariant& v : p.variants) {
    if (!features.has(nullptr, v.feature) || !mod_is_identifier(v.id) || v.module.empty() || !variants.note_next())
      return fail(error, "manifest has an invalid or duplicate variant");
    // An omitted name or save namespace falls back to the variant's id, which is unique in the
    // package, so two variants that both omit the namespace do not share one.
    if (v.display_name.empty()) v.display_name = v.id;
    if (v.save_namespace.empty()) v.save_namespace = v.id;
    // Looked up with the variant's own feature, so a resource of the same id under another feature
    // does not count.
    if (!v.source_rom.empty() && !resources.has(&v.feature, v.source_rom))
      return fail(error, "variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
    if (!v.patch.empty() && !patches.has(&v.feature, v.patch))
      return fail(error, "variant '" + v.id + "' names a patch that is not declared by its feature");
  }
  // Only prints a notice; a package with patches is still accepted.
  if (!p.patches.empty())
    std::fprintf(stderr,
                 "lumenforge: package '%s': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
                 "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
                 p.id.c_str());
  return true;
}

// The next line without its line feed, of any length (the opener takes only a
// regular file, so a line ends at the latest with the file); false at the end
// of the file.
bool read_manifest_line(FILE* f, std::string* line) {
  // The line buffer is reused, so the text of the previous line has to go first.
  line->clear();
  int c;
  while ((c = getc_unlocked(f)) != EOF) {
    if (c == '\n') return true;
    line->push_back(char(c));
  }
  // Accepts a last line without a line feed: "a" LF "b" gives two lines. A file that ends in a
  // line feed gives no extra empty line, while a blank line in between is returned as empty with
  // true. A read error also ends the loop here, which is why the caller asks ferror afterwards.
  return !line->empty();
}
}  // namespace

// Reads into the given package by appending, so it should arrive empty. On failure it holds what
// was read up to that point and is not to be used; on success all checks have passed and the
// defaults are filled in.
bool mod_manifest_parse(const std::filesystem::path& path, ModPackage* package, std::string* error) {
  // A regular file only: a folder, a FIFO (never waited on) or a device of
  // that name is refused like a file that cannot be opened.
  FileReadCheck check;
  std::unique_ptr<FILE, int (*)(FILE*)> in(file_open_checked_stream(path.c_str(), UINT64_MAX, &check), fclose);
  if (!in) return fail(error, "cannot open manifest: " + path.string());
  Reader r;
  r.pkg = package;
  std::string raw;
  uint64_t line_no = 0;  // 64 bits: a manifest read has no size limit
  while (read_manifest_line(in.get(), &raw)) {
    // Counts blank and comment lines too, so that the number in a message is the one an editor
    // shows.
    line_no++;
    // The comment goes first, so that the spaces before it are trimmed as well.
    std::string line = mod_text_trim(manifest_strip_comment(raw));
    if (line.empty()) continue;
    // The length test keeps size() - 4 below from wrapping round. "[[]]" passes it and is then
    // refused as a section with an empty name.
    if (line.size() > 3 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
      // The pending plugin has to be added before open_section switches to another section.
      if (!r.finish_plugin(error)) return false;
      if (!r.open_section(mod_text_trim(line.substr(2, line.size() - 4)), error)) return false;
      continue;
    }
    // Splits at the first equals sign, so a value may contain more of them. A header in single
    // brackets, such as [target], has no equals sign and ends here as an invalid line.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail(error, "invalid manifest line " + std::to_string(line_no));
    std::string key = mod_text_trim(line.substr(0, eq));
    if (!r.apply(key, mod_text_trim(line.substr(eq + 1))))
      return fail(error, "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line_no));
  }
  // A read error refuses the manifest instead of judging the part read: a file
  // cut short can still pass every check below, with an option list, a choice
  // list or a value cut off, and that package would be installed and enabled.
  if (ferror(in.get())) return fail(error, "cannot read manifest: " + path.string());
  // The last section has no header after it, so a plugin at the end of the manifest is added here.
  if (!r.finish_plugin(error)) return false;
  return check_package(*package, error);
}

// Returns a pointer into the package, which is valid only while the package and its list stay
// unchanged; this holds for the option and resource lookups below too. Null means that there is no
// such record.
const ModFeature* mod_package_find_feature(const ModPackage& package, const std::string& feature_id) {
  for (const ModFeature& f : package.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

const ModOption* mod_package_find_option(const ModPackage& package, const std::string& feature_id,
                                         const std::string& option_id) {
  // Both parts have to match, because an option id is unique only within its feature.
  for (const ModOption& o : package.options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

const ModResource* mod_package_find_resource(const ModPackage& package, const std::string& feature_id,
                                             const std::string& resource_id) {
  for (const ModResource& r : package.resources)
    if (r.feature == feature_id && r.id == resource_id) return &r;
  return nullptr;
}

bool mod_resource_is_directory(const ModResource& resource) {
  return resource.format == "directory" || resource.format == "folder";
}

// Tells whether a text is allowed for the option and, if not, gives a message that starts with its
// label. A boolean takes exactly "true" or "false", a choice one of its declared values, and any
// other type is read as an integer.
bool mod_option_check_value(const ModOption& option, const std::string& value, std::string* error) {
  if (option.type == MOD_OPTION_BOOLEAN) {
    if (value == "true" || value == "false") return true;
    return fail(error, option.label + " must be true or false");
  }
  if (option.type == MOD_OPTION_CHOICE) {
    for (const ModChoice& c : option.choices)
      if (c.value == value) return true;
    return fail(error, option.label + " has an unknown choice");
  }
  int64_t n;
  // The value must lie on a step counted from min: with min 10, step 5 and max 30, 25 gives 15 % 5
  // = 0 and passes, while 27 gives 2 and fails. The step is tested before the remainder to avoid
  // dividing by zero. The difference is taken unsigned because the distance between two int64_t
  // values can exceed the signed range.
  if (manifest_read_integer(value, &n) && option.min <= n && n <= option.max && option.step > 0 &&
      (uint64_t(n) - uint64_t(option.min)) % uint64_t(option.step) == 0)
    return true;
  return fail(error, option.label + " is outside its allowed range");
}
