// How the settings readers quote a file's text in their messages: control
// bytes and bytes that are not UTF-8 are written as \xNN, so binary junk in a
// file cannot reach the terminal as it is.
#pragma once
#include <cstddef>
#include <string>

// The whole text, made printable.
std::string printable_text(const char* text);

// At most this many bytes of the file's text are quoted by quoted_text.
inline constexpr size_t kQuotedTextLimit = 200;

struct QuotedText {
  char text[kQuotedTextLimit * 4 + 4];
};
// The text's first 200 bytes (never half a UTF-8 character), made printable,
// then "..." when there was more.
QuotedText quoted_text(const char* text);
// The same for length bytes that may hold NUL bytes (each written as \x00).
QuotedText quoted_bytes(const char* text, size_t length);
