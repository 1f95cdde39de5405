// "manifest.toml": one package version, read line by line and checked whole.
#include <cstdint>
#include <fstream>
#include <set>

#include "kestrel-ui/modcore/modcore_records.h"

namespace {

// The section the reader is in, which decides what keys are legal. No header leads back to top, so
// package fields must stand before the first [[...]] line.
enum class Section { top, target, feature, option, choice, plugin, resource };

bool fail(std::string* error, const std::string& text) {
  modcore_set_error(error, text);
  return false;
}

// Reads one key of the current section. False when the key is unknown here or its
// value has the wrong form or fails the row's test.
bool read_key(Section section, const std::string& key, const std::string& value, ModCoreManifest* m,
              std::string* pending_feature, std::string* pending_plugin) {
  std::string s;
  // The field is assigned only after the value has parsed. A key given twice is not an error: the
  // later value replaces the earlier one.
  auto quoted = [&](std::string* field) {
    if (!modcore_parse_string(value, &s)) return false;
    *field = s;
    return true;
  };
  switch (section) {
    case Section::top: {
      if (key == "format_version") {
        int64_t n;
        // Only version 1 is accepted.
        if (!modcore_parse_integer(value, &n) || n != 1) return false;
        m->format_version = 1;
        return true;
      }
      if (key == "id") return quoted(&m->id);
      if (key == "version") return quoted(&m->version);
      if (key == "name") return quoted(&m->name);
      if (key == "author") return quoted(&m->author);
      if (key == "description") return quoted(&m->description);
      if (key == "license") return quoted(&m->license);
      // The value is tested but not stored: "declarative" is the one resolver accepted. The key
      // below it needs only to be a string, which is dropped as well.
      if (key == "resolver") return modcore_parse_string(value, &s) && s == "declarative";
      if (key == "save_compatibility") return modcore_parse_string(value, &s);
      return false;
    }
    case Section::target: {
      // The header that opened this section has just added an element, so back() is valid here and
      // in the sections below.
      ModCoreTarget& t = m->targets.back();
      if (key == "game_id") return quoted(&t.game_id);
      if (key == "rom_sha256") return quoted(&t.rom_sha256);
      return false;
    }
    case Section::feature: {
      ModCoreFeature& f = m->features.back();
      if (key == "id") return quoted(&f.id);
      if (key == "name") return quoted(&f.name);
      if (key == "description") return quoted(&f.description);
      if (key == "group") return quoted(&f.group);
      if (key == "requires") {
        std::vector<std::string> list;
        if (!modcore_parse_string(value, &s) || !modcore_parse_requires(s, &list)) return false;
        f.requirements = list;
        return true;
      }
      if (key == "channel") {
        if (!modcore_parse_string(value, &s) || (s != "stable" && s != "experimental" && s != "developer")) return false;
        f.channel = s;
        return true;
      }
      if (key == "default_enabled") return modcore_parse_bool(value, &f.default_enabled);
      return false;
    }
    case Section::option: {
      ModCoreOption& o = m->options.back();
      if (key == "feature") return quoted(&o.feature);
      if (key == "id") return quoted(&o.id);
      if (key == "label") return quoted(&o.label);
      if (key == "description") return quoted(&o.description);
      if (key == "group") return quoted(&o.group);
      if (key == "type") {
        if (!modcore_parse_string(value, &s)) return false;
        if (s == "boolean") o.type = MODCORE_OPTION_BOOLEAN;
        else if (s == "choice") o.type = MODCORE_OPTION_CHOICE;
        else if (s == "integer") o.type = MODCORE_OPTION_INTEGER;
        else return false;
        return true;
      }
      if (key == "default") {
        bool b;
        int64_t n;
        // The three forms are tried in turn and kept as text: "fast" stays fast, true becomes
        // "true" and 5 becomes "5". Whether the text suits the option is tested in final_checks,
        // because type, limits and choices may come after this line.
        if (modcore_parse_string(value, &s)) o.default_value = s;
        else if (modcore_parse_bool(value, &b)) o.default_value = b ? "true" : "false";
        else if (modcore_parse_integer(value, &n)) o.default_value = std::to_string(n);
        else return false;
        return true;
      }
      if (key == "min") return modcore_parse_integer(value, &o.min);
      if (key == "max") return modcore_parse_integer(value, &o.max);
      if (key == "step") return modcore_parse_integer(value, &o.step);
      return false;
    }
    case Section::choice: {
      // Choices belong to the option added last, even if another section stood in between.
      ModCoreChoice& c = m->options.back().choices.back();
      if (key == "value") return quoted(&c.value);
      if (key == "label") return quoted(&c.label);
      return false;
    }
    case Section::plugin:
      // Feature and id may come in either order, so both are held back until the section ends.
      if (key == "feature") return quoted(pending_feature);
      if (key == "id") return quoted(pending_plugin);
      return false;
    case Section::resource: {
      ModCoreResource& r = m->resources.back();
      if (key == "feature") return quoted(&r.feature);
      if (key == "id") return quoted(&r.id);
      if (key == "label") return quoted(&r.label);
      if (key == "description") return quoted(&r.description);
      if (key == "format") return quoted(&r.format);
      if (key == "sha256") return quoted(&r.sha256);
      if (key == "file_patterns") return quoted(&r.file_patterns);
      if (key == "file_description") return quoted(&r.file_description);
      if (key == "size") {
        int64_t n;
        // A declared size must be at least 1.
        if (!modcore_parse_integer(value, &n) || n < 1) return false;
        r.size = n;
        return true;
      }
      if (key == "required") return modcore_parse_bool(value, &r.required);
      return false;
    }
  }
  return false;
}

// Runs after the whole file is read, so sections may refer to features declared further down. It
// also fills in defaults for file resources, which is why the manifest is not const.
bool final_checks(ModCoreManifest* m, std::string* error) {
  if (m->format_version != 1 || !modcore_is_identifier(m->id) || !modcore_is_identifier(m->version) ||
      m->name.empty() || m->targets.empty() || m->features.empty())
    return fail(error, "manifest is missing required package fields");
  for (const ModCoreTarget& t : m->targets)
    if (t.game_id.empty() || !modcore_is_sha256_hex(t.rom_sha256)) return fail(error, "manifest has an invalid target");
  // Once check 3 holds feature ids are unique, so finding an option's or a resource's
  // feature is membership in this set.
  std::set<std::string> features;
  // insert reports false in second when the id is already there, so this one test both collects
  // the ids and finds duplicates.
  for (const ModCoreFeature& f : m->features)
    if (!modcore_is_identifier(f.id) || f.name.empty() || !features.insert(f.id).second)
      return fail(error, "manifest has an invalid or duplicate feature");
  std::set<std::pair<std::string, std::string>> options;
  for (const ModCoreOption& o : m->options) {
    // The key is the pair of feature and id: two features may each have an option named speed, but
    // one feature may not have it twice.
    if (!features.count(o.feature) || !modcore_is_identifier(o.id) || o.label.empty() ||
        !options.insert({o.feature, o.id}).second)
      return fail(error, "manifest has an invalid option");
    if (!modcore_check_option_value(o, o.default_value, error)) return false;
    if (o.type == MODCORE_OPTION_CHOICE) {
      // A choice option needs at least one choice, and each needs both a value and a label.
      bool valid = !o.choices.empty();
      for (const ModCoreChoice& c : o.choices)
        if (c.value.empty() || c.label.empty()) valid = false;
      if (!valid) return fail(error, "choice option has no valid choices");
    }
  }
  std::set<std::pair<std::string, std::string>> resources;
  for (ModCoreResource& r : m->resources) {
    if (!features.count(r.feature) || !modcore_is_identifier(r.id) || r.label.empty() ||
        !resources.insert({r.feature, r.id}).second)
      return fail(error, "manifest has an invalid resource");
    if (!r.sha256.empty() && !modcore_is_sha256_hex(r.sha256)) return fail(error, "manifest has an invalid resource sha256");
    // An empty format is allowed and is treated as a file by the branch below.
    if (!r.format.empty() && r.format != "file" && !modcore_resource_is_directory(r))
      return fail(error, "resource format must be file or directory");
    // Only file resources may carry a hash; they also get a pattern that matches any name and a
    // general description when the manifest gives none.
    if (modcore_resource_is_directory(r)) {
      if (!r.sha256.empty()) return fail(error, "directory resources cannot declare a file hash");
    } else {
      if (r.file_patterns.empty()) r.file_patterns = "*";
      if (r.file_description.empty()) r.file_description = "Owner resource";
    }
  }
  return true;
}

}  // namespace

// The pointer leads into the manifest's feature vector, so it holds only until that vector
// changes; an unknown id gives null.
const ModCoreFeature* modcore_find_feature(const ModCoreManifest& manifest, const std::string& feature_id) {
  for (const ModCoreFeature& f : manifest.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

// Both spellings mean the same, so callers should ask here instead of comparing the format
// themselves.
bool modcore_resource_is_directory(const ModCoreResource& resource) {
  return resource.format == "directory" || resource.format == "folder";
}

// Reads line by line: a [[name]] header adds an element and switches the section, other lines go
// to read_key, and final_checks judges the result. Elements are added to m as they are read, so
// pass a fresh manifest and drop it on failure.
bool modcore_manifest_parse(const std::filesystem::path& path, ModCoreManifest* m, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, "cannot open manifest: " + path.string());
  Section section = Section::top;
  uint64_t line_number = 0;  // counts every line, however long the file
  std::string pending_feature, pending_plugin, raw;
  // Every feature is read whole once a plugin section ends.
  ModCoreFeatureIndex features;
  while (std::getline(in, raw)) {
    std::string line = modcore_trim(modcore_strip_comment(raw));
    // Counted before blank lines are skipped, so the number in an error matches the line in the
    // file.
    line_number++;
    if (line.empty()) continue;
    // The length test keeps size - 4 below from wrapping. For [[plugin]], 10 characters long,
    // substr(2, 6) gives plugin.
    if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
      // A plugin entry is complete only when the next header arrives, so it is committed before
      // the section changes. Two plugin sections in a row rely on this as well.
      if (section == Section::plugin && !modcore_commit_plugin_entry(&pending_feature, &pending_plugin, m, error, &features))
        return false;
      std::string name = modcore_trim(line.substr(2, line.size() - 4));
      if (name == "target") {
        m->targets.emplace_back();
        section = Section::target;
      } else if (name == "feature") {
        m->features.emplace_back();
        section = Section::feature;
      } else if (name == "option") {
        m->options.emplace_back();
        section = Section::option;
      } else if (name == "option.choice") {
        if (m->options.empty()) return fail(error, "option.choice appears before option");
        m->options.back().choices.emplace_back();
        section = Section::choice;
      } else if (name == "plugin") {
        section = Section::plugin;
      } else if (name == "resource" || name == "external_rom") {
        // Both names fill the same list and take the same keys.
        m->resources.emplace_back();
        section = Section::resource;
      } else {
        return fail(error, "unsupported manifest section [[" + name + "]]");
      }
      continue;
    }
    // Splits at the first equals sign, so a value may contain more: description = "a=b" gives the
    // key description and the value "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail(error, "invalid manifest line " + std::to_string(line_number));
    std::string key = modcore_trim(line.substr(0, eq));
    std::string value = modcore_trim(line.substr(eq + 1));
    if (!read_key(section, key, value, m, &pending_feature, &pending_plugin))
      return fail(error, "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line_number));
  }
  // No header follows the last section, so a plugin entry at the end of the file is committed
  // here; without this it would be lost.
  if (section == Section::plugin && !modcore_commit_plugin_entry(&pending_feature, &pending_plugin, m, error, &features))
    return false;
  return final_checks(m, error);
}
