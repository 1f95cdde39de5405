// The launcher's font atlas and ImGui style built from a theme, colour emoji
// placed in the atlas under private-use code points, the display-size fix for
// windows whose points differ from the launcher's logical pixels, and the
// edit-buffer copy that turns emoji placeholders back into text.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct LauncherWindow;

struct KuiEmojiGlyph {
  std::string text;
  uint32_t code_point;
  int32_t width, height;
  std::vector<uint8_t> pixels;  // width x height RGBA
  bool ready;
};

enum : uint32_t { KUI_EMOJI_FIRST_CODE_POINT = 0xF0000, KUI_EMOJI_GLYPH_MAX = 1024 };
enum : int64_t { KUI_EMOJI_PIXEL_BUDGET = 8388607 };

// The process-wide emoji glyph cache: the emoji text conversion registers
// sequences in it and the font builder turns its glyphs into atlas glyphs.
// Entry i of the glyph list stands for code point U+F0000 + i; entries are
// never removed during a run.
struct EmojiGlyphCache {
  int pixel_size = 0;  // the size the glyphs were rendered at; 0 or less: no conversion
  std::vector<KuiEmojiGlyph> glyphs;                       // in order of registration
  std::unordered_map<std::string, size_t> sequence_index;  // sequence -> list index
  int64_t pixel_bytes = 0;                                 // the glyphs' pixel total
  bool glyphs_waiting = false;                             // new glyphs want a font rebuild
};
extern EmojiGlyphCache kui_emoji_glyph_cache;
// The font builder's names for the cache's members.
extern std::vector<KuiEmojiGlyph>& kui_emoji_glyphs;
extern int& kui_emoji_glyph_px;
extern int64_t& kui_emoji_glyph_bytes;
extern bool& kui_fonts_dirty;

// The placeholder code point of an emoji sequence, adding it to the table when
// there is room (1,024 entries, the pixel budget); 0 when it cannot be added.
uint32_t kui_emoji_glyph_for(const char* text, size_t length);
// Renders one entry at a pixel size with the installed renderer; true (and
// its size and pixels set) when it rendered.
bool kui_emoji_glyph_render(KuiEmojiGlyph& glyph, int px);

// Renders one emoji sequence; the colour-emoji renderer unless a test installs
// its own (null slot: the renderer).
struct KuiEmojiRenderer {
  void* user;
  bool (*render)(void* user, const char* text, size_t length, int px, int32_t* w, int32_t* h,
                 std::vector<uint8_t>* pixels);
};
void kui_set_emoji_renderer(const KuiEmojiRenderer* renderer);

// The four font files of the launcher, under the assets root.
extern const char* const kui_font_files[4];

void kui_load_fonts(const LauncherTheme& theme, const char* main_font, const char* japanese_font,
                    const char* symbols_font, const char* emoji_font, float scale);
void kui_merge_font_file(const char* path, const uint32_t* ranges, float size, float scale);
// Whether kui_load_fonts found the main font (false: ImGui's built-in font).
bool kui_main_font_loaded();
void kui_apply_theme_style(const LauncherTheme& theme);
void kui_update_imgui_display(LauncherWindow* window);
void kui_utf8_sanitize(const char* text, char* buf, size_t buf_size);
const char* kui_ui_backend_name();

// The glyph ranges, pairs of first and last code point ending in 0.
extern const uint32_t kui_main_font_ranges[];
extern const uint32_t kui_symbol_font_ranges[];
extern const uint32_t kui_emoji_font_ranges[];
