// Quoting a file's text in a message.
#include "lumenforge/desktop/config/line_messages.h"

#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/diag/host_log.h"

namespace {
// Appends the printable form of the text's bytes up to limit (never half a
// UTF-8 character); returns how many bytes were taken.
size_t append_printable(std::string* out, const unsigned char* s, size_t length, size_t limit) {
  size_t in = 0;
  while (in < length) {
    int n = s[in] ? utf8_sequence_length(s + in) : 1;
    const bool plain = (n > 1 && in + (size_t)n <= length) ||
                       (n == 1 && (s[in] >= 0x20 || s[in] == '\t') && s[in] != 0x7F);
    if (!plain) n = 1;
    if (in + (size_t)n > limit) break;
    if (plain) {
      out->append(reinterpret_cast<const char*>(s + in), (size_t)n);
    } else {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02X", s[in]);
      out->append(hex, 4);
    }
    in += (size_t)n;
  }
  return in;
}
}  // namespace

std::string printable_text(const char* text) {
  std::string out;
  const size_t length = text ? strlen(text) : 0;
  append_printable(&out, reinterpret_cast<const unsigned char*>(text ? text : ""), length, length);
  return out;
}

QuotedText quoted_text(const char* text) { return quoted_bytes(text, text ? strlen(text) : 0); }

QuotedText quoted_bytes(const char* text, size_t length) {
  if (!text) length = 0;
  std::string out;
  const size_t taken =
      append_printable(&out, reinterpret_cast<const unsigned char*>(text ? text : ""), length, kQuotedTextLimit);
  if (taken < length) out += "...";
  QuotedText q;
  memcpy(q.text, out.c_str(), out.size() + 1);
  return q;
}
