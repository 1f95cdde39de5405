// Text helpers (all operate in place on caller-owned NUL-terminated texts).
#pragma once
#include <cstddef>

#include "lumenforge/base/decimal_text.h"  // parse_decimal

char* next_token(char** cursor, int separator);
char* next_config_line(char** cursor);
// Every line of the text's length bytes (lines end at '\n') that holds a NUL
// byte is made blanks, so that a reader of the NUL-terminated text takes it as
// an empty line and reads the lines after it. Before a line is blanked, seen
// (when not null) gets its number (from 1), its bytes and their count.
// Returns how many lines were blanked.
int text_blank_nul_lines(char* text, size_t length, void (*seen)(void* user, int line_no, const char* line, size_t n),
                         void* user);
char* next_field(char** cursor);
char* split_key_value(char* line);
// The section name of a header line that begins with '[': the text after it up
// to the first ']' (or the end of the line), at most 63 characters. The reader,
// the writer and the key-map reloads all take a header's section this way.
void config_section_name(const char* header, char name[64]);
// A header line that is only "[name]": nothing after the ']' and a ']' at all.
// Only such a header opens one of the reader's own sections.
bool config_header_whole(const char* line);
// Equality with A-Z folded to lower case; false when either text is null.
bool text_equal_ascii_nocase(const char* a, const char* b);
inline bool text_equal_nocase(const char* a, const char* b) { return text_equal_ascii_nocase(a, b); }
const char* text_after_prefix_nocase(const char* text, const char* prefix);
const char* text_after_prefix(const char* text, const char* prefix);
bool parse_bool(const char* text, bool* out);
void string_replace_owned(char** slot, const char* text);
// 0..15 for a hexadecimal digit, -1 otherwise.
int hex_digit_value(int c);
// Equality folding only A-F (digests); false for a null text or an empty first text.
bool hex_text_equal(const char* a, const char* b);
