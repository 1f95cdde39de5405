// Whole decimal numbers in text: the one reading of an integer that a switch,
// a setting or a command-line value gives.
#pragma once

// A decimal integer that is the whole text: digits, with a '-' before them for
// a negative one (no blank, no '+', nothing after the digits) that fits 64
// bits; false for anything else, and for a null or empty text.
bool parse_decimal(const char* text, long long* out);
