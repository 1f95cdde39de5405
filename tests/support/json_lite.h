// A small JSON reader for test fixtures and reference suites: numbers are kept as
// double and as int64 (exact for the integers the suites hold), objects keep key order.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  bool b = false;
  double num = 0;
  int64_t i = 0;
  std::string str;
  std::vector<Json> items;                            // Array
  std::vector<std::pair<std::string, Json>> fields;   // Object

  bool is_null() const { return kind == Null; }
  // Object member by key (nullptr when absent or not an object).
  const Json* get(const char* key) const;
  // Convenience: member as integer (0 when absent).
  int64_t int_of(const char* key) const;
  size_t size() const { return kind == Array ? items.size() : fields.size(); }
  const Json& operator[](size_t k) const { return items[k]; }
};

// Parses text. Returns false with a message (byte offset) on malformed input.
bool json_parse(const std::string& text, Json* out, std::string* error);

}  // namespace testsupport
