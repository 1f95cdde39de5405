// Colour emoji in drawn text: each emoji sequence of a text becomes the one
// private-use code point of its glyph (rendered once, kept in the shared glyph
// cache of fonts.h), and two-letter country codes are drawn as flags or as
// bracketed letters.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

#include <cstddef>

// Writes the source with every convertible emoji sequence replaced by its
// glyph's code point; always terminated when size > 0 (empty for a null
// source); nothing for a null destination or size 0.
void kui_text_with_emoji(const char* source, char* destination, size_t size);

// Whether a country's pair of letters can be drawn as a flag; the flag atlas
// or a colour-emoji backend other than DirectWrite unless a test installs its
// own (null slot: those).
struct KuiFlagOracle {
  void* user;
  bool (*drawable)(void* user, char a, char b);
};
void kui_set_flag_oracle(const KuiFlagOracle* oracle);

// The two upper-cased letters of a country code; false unless the code is
// exactly two characters, both A..Z after upper-casing.
bool kui_country_badge_letters(const char* code, char* a, char* b);
// Draws the badge of a two-letter code at the cursor and stays on the line;
// nothing for anything that is not two letters.
void kui_country_badge(const LauncherTheme& theme, const char* code);
