// Whole decimal numbers in text: the one rule the core and the desktop host
// both use where a value is written as a decimal integer.
#pragma once

// A decimal integer that is the whole text: digits, with a '-' before them for
// a negative one (no blank, no '+', nothing after the digits) that fits 64
// bits; false for anything else, and for a null or empty text.
bool parse_decimal(const char* text, long long* out);
// The same, where a number past the 64-bit range gives the nearest end of
// it (for counts that are capped anyway).
bool parse_decimal_saturated(const char* text, long long* out);
