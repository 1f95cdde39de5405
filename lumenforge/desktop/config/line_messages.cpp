// Quoting a file's text in a message and counting the bad lines of a read.
#include "lumenforge/desktop/config/line_messages.h"

#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/diag/host_log.h"

QuotedText quoted_text(const char* text) { return quoted_bytes(text, text ? strlen(text) : 0); }

QuotedText quoted_bytes(const char* text, size_t length) {
  QuotedText q;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  if (!text) length = 0;
  size_t in = 0, out = 0;
  while (in < length) {
    int n = s[in] ? utf8_sequence_length(s + in) : 1;
    const bool plain = (n > 1 && in + (size_t)n <= length) ||
                       (n == 1 && (s[in] >= 0x20 || s[in] == '\t') && s[in] != 0x7F);
    if (!plain) n = 1;
    if (in + (size_t)n > kQuotedTextLimit) break;
    if (plain) {
      memcpy(q.text + out, s + in, (size_t)n);
      out += (size_t)n;
    } else {
      snprintf(q.text + out, 5, "\\x%02X", s[in]);
      out += 4;
    }
    in += (size_t)n;
  }
  if (in < length) memcpy(q.text + out, "...", 3), out += 3;
  q.text[out] = 0;
  return q;
}

void line_problems_reset(LineProblems* p) { memset(p->counts, 0, sizeof p->counts); }

bool line_problem_tell(LineProblems* p, int kind) {
  if (kind < 0 || kind >= LineProblems::kKinds) return false;
  return ++p->counts[kind] <= LineProblems::kTold;
}

void line_problems_tell_untold(const LineProblems* p, const char* prefix, const char* path,
                               const char* const* names, int kinds) {
  for (int k = 0; k < kinds && k < LineProblems::kKinds; k++)
    if (p->counts[k] > LineProblems::kTold)
      fprintf(stderr, "%s%s: %d more lines drew \"%s\" (not shown)\n", prefix ? prefix : "", path,
              p->counts[k] - LineProblems::kTold, names[k]);
}
