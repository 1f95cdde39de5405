// Colour emoji in the launcher's text: finding emoji sequences in UTF-8 and
// rendering one into an RGBA bitmap, from the flag atlas or from a colour
// emoji font through FreeType and HarfBuzz.
#pragma once
#include <cstddef>
#include <cstdint>

struct KuiEmojiBitmap {
  int32_t width, height;
  uint8_t* pixels;  // width x height RGBA, straight alpha, top row first
};

bool kui_find_emoji(const char* text, size_t length, size_t start, size_t* offset, size_t* match_length);
bool kui_color_emoji_available();
const char* kui_emoji_backend_name();
bool kui_render_emoji(const char* text, size_t length, int pixel_height, KuiEmojiBitmap* out);
void kui_emoji_bitmap_free(KuiEmojiBitmap* bitmap);
bool kui_flag_atlas_load(const char* path);
bool kui_flag_atlas_loaded();
bool kui_flag_available(char a, char b);
// The atlas cell size (0 without an atlas).
void kui_flag_atlas_cell(int* width, int* height);
// How many glyphs the font shapes the sequence into (0 without a font).
int kui_emoji_glyph_count(const char* text, size_t length);
