// How the settings readers (config.ini, keybinds.ini) tell what is wrong with
// a file's lines: the file's text is quoted cut and made printable; keybinds.ini
// tells each kind of bad line for the first few lines of one read, the rest
// counted in one line when the read ends.
#pragma once
#include <cstddef>

// At most this many bytes of the file's text are quoted.
inline constexpr size_t kQuotedTextLimit = 200;

struct QuotedText {
  char text[kQuotedTextLimit * 4 + 4];
};
// The text's first 200 bytes (never half a UTF-8 character), then "..." when
// there was more; control bytes and bytes that are not UTF-8 are written as
// \xNN, so binary junk in a file cannot reach the terminal as it is.
QuotedText quoted_text(const char* text);
// The same for length bytes that may hold NUL bytes (each written as \x00).
QuotedText quoted_bytes(const char* text, size_t length);

// Bad lines of one read, by kind (0 .. kinds - 1, at most 8 kinds).
struct LineProblems {
  static constexpr int kTold = 5;  // lines told of each kind
  static constexpr int kKinds = 8;
  int counts[kKinds];
};
void line_problems_reset(LineProblems* p);
// Counts one bad line of that kind; true while it is still to be told.
bool line_problem_tell(LineProblems* p, int kind);
// For every kind with lines not told: "<prefix><path>: N more lines drew
// "<name>" (not shown)" on standard error (names[kind] per kind).
void line_problems_tell_untold(const LineProblems* p, const char* prefix, const char* path,
                               const char* const* names, int kinds);
