// The engine's TOML subset, identifiers, option values, file digests and paths.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kestrel-ui/modcore/modcore_records.h"
#include "kestrel-ui/modcore/zip_archive.h"
#include "lumenforge/base/hashes.h"

namespace fs = std::filesystem;

namespace {
// A fixed set that does not depend on the locale and, unlike isspace, takes negative char values.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

// Text made only of blanks gives an empty string, since `b` then reaches `e`.
std::string modcore_trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) b++;
  while (e > b && is_space(text[e - 1])) e--;
  return text.substr(b, e - b);
}

// A "#" inside quotes is kept: `a = "x#y" # note` loses only the note. The character after a
// backslash is skipped, so an escaped quote does not end the string.
std::string modcore_strip_comment(const std::string& line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (in_string) {
      if (c == '\\') i++;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '#') {
      return line.substr(0, i);
    }
  }
  return line;
}

// `out` is written only on success. The loop stops before the closing quote, so `""` gives an
// empty text.
bool modcore_parse_string(const std::string& value, std::string* out) {
  std::string v = modcore_trim(value);
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  std::string text;
  for (size_t i = 1; i + 1 < v.size(); i++) {
    char c = v[i];
    if (c != '\\') {
      text += c;
      continue;
    }
    if (i + 2 >= v.size()) return false;  // a backslash right before the closing quote
    char n = v[++i];
    switch (n) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      default: return false;
    }
  }
  *out = std::move(text);
  return true;
}

// Writes the five escapes that modcore_parse_string reads back. Newlines must be escaped, because
// the state file is read line by line.
std::string modcore_quote_string(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    switch (c) {
      case '\t': q += "\\t"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      default: q += c;
    }
  }
  return q + "\"";
}

bool modcore_parse_integer(const std::string& value, int64_t* out) {
  std::string v = modcore_trim(value);
  if (v.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 10);
  // The end pointer must reach the end of the text, which refuses "12x"; ERANGE refuses numbers
  // that do not fit in 64 bits.
  if (errno == ERANGE || end != v.c_str() + v.size()) return false;
  // strtoll skips leading blanks and accepts none of the forms refused here otherwise;
  // the trimmed text cannot begin with a blank.
  *out = int64_t(n);
  return true;
}

bool modcore_parse_bool(const std::string& value, bool* out) {
  std::string v = modcore_trim(value);
  if (v == "true") *out = true;
  else if (v == "false") *out = false;
  else return false;
  return true;
}

// "core/hud, core/map" gives two items. An empty item is an error, so an empty value and a
// trailing comma are refused. On false, `out` may already hold the items before the bad one.
bool modcore_parse_requires(const std::string& value, std::vector<std::string>* out) {
  out->clear();
  size_t at = 0;
  for (;;) {
    size_t comma = value.find(',', at);
    std::string item = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
    item = b == std::string::npos ? std::string() : item.substr(b, e - b + 1);
    if (item.empty()) return false;
    size_t slash = item.find('/');
    // Exactly one slash with text on both sides: "core", "/hud", "core/" and "a/b/c" all fail.
    if (slash == std::string::npos || slash == 0 || slash + 1 == item.size() ||
        item.find('/', slash + 1) != std::string::npos)
      return false;
    out->push_back(item);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

bool modcore_is_identifier(const std::string& text) {
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  // Windows reserves these device names with any extension too, so only the part before the first
  // dot is compared: "con.maps" is refused, "console" is not.
  std::string stem = text.substr(0, text.find('.'));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
      stem[3] <= '9')
    return false;
  return true;
}

// Uppercase digits are refused, so that digests can be compared as plain text.
bool modcore_is_sha256_hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool modcore_check_option_value(const ModCoreOption& option, const std::string& value, std::string* error) {
  if (option.type == MODCORE_OPTION_BOOLEAN) {
    if (value == "true" || value == "false") return true;
    modcore_set_error(error, option.label + " must be true or false");
    return false;
  }
  if (option.type == MODCORE_OPTION_CHOICE) {
    for (const ModCoreChoice& c : option.choices)
      if (c.value == value) return true;
    modcore_set_error(error, option.label + " has an unknown choice");
    return false;
  }
  // Steps count from min: with min -10 and step 5, the value 5 is 15 above min and passes, while 6
  // leaves a remainder of 1. The unsigned subtraction cannot overflow even across the full range,
  // and the step test before it prevents a division by zero.
  int64_t n;
  if (modcore_parse_integer(value, &n) && n >= option.min && n <= option.max && option.step > 0 &&
      (uint64_t(n) - uint64_t(option.min)) % uint64_t(option.step) == 0)
    return true;
  modcore_set_error(error, option.label + " is outside its allowed range");
  return false;
}

// Called with nothing pending it succeeds and does nothing, so a reader may call it at every
// section boundary.
bool modcore_commit_plugin_entry(std::string* pending_feature, std::string* pending_plugin, ModCoreManifest* manifest,
                                 std::string* error, ModCoreFeatureIndex* index) {
  if (pending_feature->empty() && pending_plugin->empty()) return true;
  ModCoreFeatureIndex own;
  ModCoreFeatureIndex& features = index ? *index : own;
  // Only features added since the last call are indexed. emplace keeps the first index of a
  // repeated id.
  for (; features.indexed < manifest->features.size(); features.indexed++)
    features.first.emplace(manifest->features[features.indexed].id, features.indexed);
  const auto found = features.first.find(*pending_feature);
  if (found == features.first.end() || !modcore_is_identifier(*pending_plugin)) {
    modcore_set_error(error, "plugin has an invalid feature or id");
    return false;
  }
  manifest->features[found->second].plugins.push_back(*pending_plugin);
  // Cleared so that the same entry is not added twice; after an error both texts stay as they
  // were.
  pending_feature->clear();
  pending_plugin->clear();
  return true;
}

bool modcore_file_sha256_hex(const fs::path& path, std::string* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    modcore_set_error(error, "Cannot read original image or resource");
    return false;
  }
  Sha256Context ctx;
  sha256_init(&ctx);
  // The file is hashed in pieces of 64 KiB, so its size does not affect memory use.
  std::vector<uint8_t> buf(65536);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) sha256_update(&ctx, buf.data(), n);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before fclose.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    modcore_set_error(error, "Original image or resource read failed");
    return false;
  }
  uint8_t digest[32];
  sha256_final(&ctx, digest);
  // 64 hex digits and the terminator.
  char hex[65];
  hex_lower(digest, 32, hex);
  *out = hex;
  return true;
}

// Looks at the name itself, not at what it leads to. A missing path, or one that cannot be
// examined, gives false.
bool modcore_is_symlink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

bool modcore_path_is_inside(const fs::path& directory, const fs::path& path) {
  std::error_code ec;
  fs::path dir = fs::canonical(directory, ec);
  if (ec) return false;
  // Accepts a path whose last parts do not exist yet, while links in the existing parts are
  // resolved. The directory itself must exist.
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path rel = p.lexically_relative(dir);
  // With directory /m, /m/a/b gives "a/b" and is inside, /x gives "../x" and is not. The directory
  // itself gives "." and does not count as inside.
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

void modcore_remove_staging(ModCoreContext* context, const fs::path& path) {
  // The recursive removal runs only strictly below mods_root, so a wrong path cannot delete the
  // root or anything outside it.
  if (modcore_is_symlink(path) || !modcore_path_is_inside(context->mods_root, path)) return;
  std::error_code ec;
  fs::remove_all(path, ec);
}

// The length goes first, as 8 bytes with the lowest first, so field borders stay distinct:
// "ab","c" and "a","bc" give different streams. "abc" is 3, seven zero bytes, then the letters.
void modcore_append_field(std::vector<uint8_t>* stream, const std::string& text) {
  uint64_t n = text.size();
  for (int i = 0; i < 8; i++) stream->push_back(uint8_t(n >> (8 * i)));
  stream->insert(stream->end(), text.begin(), text.end());
}

void modcore_set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Returns 0 so that a caller can set the text and report failure in one statement.
int modcore_content_rejected(std::string* error) {
  modcore_set_error(error, "Active mod contents are linked, unsupported, unreadable or exceed package limits");
  return 0;
}
