/*
 * Turns JSON text into a tree of Json nodes by recursive descent, and looks members up in that
 * tree. json_parse sets a Parser over the whole text; value chooses a routine by the next
 * character and calls itself for nested values, while all routines move one shared cursor forward.
 * A failure records a message and returns false up the whole call chain, with no rewinding.
 */
#include "support/json_lite.h"

#include <cstdlib>
#include <cstring>

namespace testsupport {

// Scans in text order, so the first of two equal keys wins.
const Json* Json::get(const char* key) const {
  if (kind != Object) return nullptr;
  for (const auto& f : fields)
    if (f.first == key) return &f.second;
  return nullptr;
}

// A member that is not a number also reads as 0 after parsing, since only number() writes i.
int64_t Json::int_of(const char* key) const {
  const Json* j = get(key);
  return j ? j->i : 0;
}

namespace {

// Holds pointers into the caller's text, which must outlive it. Offsets in messages count from
// begin; end is one past the last byte.
struct Parser {
  const char* p;
  const char* begin;
  const char* end;
  std::string err;

  void ws() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  }
  // Keeps the first message only, and returns false so that a caller can fail and return in one
  // statement.
  bool fail(const char* what) {
    if (err.empty()) err = std::string(what) + " at offset " + std::to_string(p - begin);
    return false;
  }
  bool lit(const char* s) {
    size_t n = strlen(s);
    if (static_cast<size_t>(end - p) < n || memcmp(p, s, n) != 0) return fail("bad literal");
    p += n;
    return true;
  }
  // Writes one code point as one to four bytes. 0x20AC takes the three-byte branch and gives E2 82
  // AC.
  static void put_utf8(std::string& o, uint32_t c) {
    if (c < 0x80) {
      o += static_cast<char>(c);
    } else if (c < 0x800) {
      o += static_cast<char>(0xC0 | (c >> 6));
      o += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      o += static_cast<char>(0xE0 | (c >> 12));
      o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      o += static_cast<char>(0xF0 | (c >> 18));
      o += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      o += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool hex4(uint32_t* v) {
    if (end - p < 4) return fail("short \\u escape");
    *v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = *p++;
      *v <<= 4;
      if (c >= '0' && c <= '9') *v |= c - '0';
      else if (c >= 'a' && c <= 'f') *v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') *v |= c - 'A' + 10;
      else return fail("bad \\u escape");
    }
    return true;
  }
  bool string(std::string* o) {
    ++p;  // opening quote
    while (p < end && *p != '"') {
      if (*p == '\\') {
        if (++p >= end) break;
        char c = *p++;
        switch (c) {
          case '"': *o += '"'; break;
          case '\\': *o += '\\'; break;
          case '/': *o += '/'; break;
          case 'b': *o += '\b'; break;
          case 'f': *o += '\f'; break;
          case 'n': *o += '\n'; break;
          case 'r': *o += '\r'; break;
          case 't': *o += '\t'; break;
          case 'u': {
            uint32_t v = 0;
            if (!hex4(&v)) return false;
            if (v >= 0xD800 && v < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
              p += 2;
              uint32_t lo = 0;
              if (!hex4(&lo)) return false;
              v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
            }
            put_utf8(*o, v);
            break;
          }
          default: return fail("bad escape");
        }
      } else {
        *o += *p++;
      }
    }
    // Also reached when the text ends right after a backslash.
    if (p >= end) return fail("unterminated string");
    ++p;
    return true;
  }
  bool number(Json* j) {
    const char* s = p;
    bool integral = true;
    if (p < end && *p == '-') ++p;
    while (p < end && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-')) {
      if (*p == '.' || *p == 'e' || *p == 'E') integral = false;
      ++p;
    }
    if (p == s) return fail("bad number");
    std::string t(s, p);
    j->kind = Json::Number;
    j->num = strtod(t.c_str(), nullptr);
    // Plain integers bypass the double, which is not exact above 2^53. A fraction or exponent goes
    // through it and is truncated: 1e3 gives 1000, 2.7 gives 2.
    j->i = integral ? strtoll(t.c_str(), nullptr, 10) : static_cast<int64_t>(j->num);
    return true;
  }
  bool value(Json* j, int depth) {
    // Bounds the recursion, so deeply nested text gives an error instead of exhausting the stack.
    if (depth > 256) return fail("nesting too deep");
    ws();
    if (p >= end) return fail("unexpected end");
    switch (*p) {
      case '{': {
        ++p;
        j->kind = Json::Object;
        ws();
        if (p < end && *p == '}') { ++p; return true; }
        for (;;) {
          ws();
          if (p >= end || *p != '"') return fail("expected key");
          std::string key;
          if (!string(&key)) return false;
          ws();
          if (p >= end || *p != ':') return fail("expected ':'");
          ++p;
          // The child is appended first and filled in place. Its address holds because nothing
          // more joins this vector until value returns.
          j->fields.emplace_back(std::move(key), Json());
          if (!value(&j->fields.back().second, depth + 1)) return false;
          ws();
          // The loop then demands a key, so {"a":1,} fails.
          if (p < end && *p == ',') { ++p; continue; }
          if (p < end && *p == '}') { ++p; return true; }
          return fail("expected ',' or '}'");
        }
      }
      case '[': {
        ++p;
        j->kind = Json::Array;
        ws();
        if (p < end && *p == ']') { ++p; return true; }
        for (;;) {
          j->items.emplace_back();
          if (!value(&j->items.back(), depth + 1)) return false;
          ws();
          if (p < end && *p == ',') { ++p; continue; }
          if (p < end && *p == ']') { ++p; return true; }
          return fail("expected ',' or ']'");
        }
      }
      case '"':
        j->kind = Json::String;
        return string(&j->str);
      case 't': j->kind = Json::Bool; j->b = true; return lit("true");
      case 'f': j->kind = Json::Bool; j->b = false; return lit("false");
      case 'n': j->kind = Json::Null; return lit("null");
      // Any stray character ends up here and is reported as a bad number.
      default: return number(j);
    }
  }
};

}  // namespace

bool json_parse(const std::string& text, Json* out, std::string* error) {
  Parser ps{text.data(), text.data(), text.data() + text.size(), {}};
  *out = Json();
  if (!ps.value(out, 0)) {
    *error = ps.err;
    return false;
  }
  ps.ws();
  // Only white space may follow the top value; on this failure *out still holds the parsed tree.
  if (ps.p != ps.end) {
    *error = "trailing data at offset " + std::to_string(ps.p - ps.begin);
    return false;
  }
  return true;
}

}  // namespace testsupport
