/*
 * Builds the ImGui atlas by merging text, symbol and emoji fonts into one font, then adds a last
 * source whose glyphs are coloured emoji pictures. Text conversion registers a sequence and gets a
 * placeholder code point; a rebuild at a new pixel size renders the registered pictures, and the
 * custom loader copies a ready one into the atlas when ImGui first needs it. The glyph table, its
 * byte total and the dirty flag are process-wide and used without a lock. The same code also
 * applies the theme's style and corrects ImGui's display size and mouse position.
 */
#include "kestrel-ui/screens/fonts.h"

#include "kestrel-ui/model/color_emoji.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>

EmojiGlyphCache kui_emoji_glyph_cache;
std::vector<KuiEmojiGlyph>& kui_emoji_glyphs = kui_emoji_glyph_cache.glyphs;
int& kui_emoji_glyph_px = kui_emoji_glyph_cache.pixel_size;
int64_t& kui_emoji_glyph_bytes = kui_emoji_glyph_cache.pixel_bytes;
bool& kui_fonts_dirty = kui_emoji_glyph_cache.glyphs_waiting;

const char* const kui_font_files[4] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                       "assets/fonts/NotoSansSymbols2-Regular.ttf",
                                       "assets/fonts/OpenMoji-black-glyf.ttf"};

const uint32_t kui_main_font_ranges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const uint32_t kui_symbol_font_ranges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF,
                                           0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
const uint32_t kui_emoji_font_ranges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};

namespace {
KuiEmojiRenderer g_renderer;
bool g_main_font_loaded = false;
bool g_backend_line_written = false;
float g_font_size = 18;

// Fills only the size and pixels. The caller sets ready and adds to the byte total, so a failed
// render leaves both as they were.
bool render_entry(KuiEmojiGlyph& e, int px) {
  if (g_renderer.render)
    return g_renderer.render(g_renderer.user, e.text.data(), e.text.size(), px, &e.width, &e.height, &e.pixels);
  KuiEmojiBitmap bmp{};
  if (!kui_render_emoji(e.text.data(), e.text.size(), px, &bmp)) return false;
  e.width = bmp.width;
  e.height = bmp.height;
  e.pixels.assign(bmp.pixels, bmp.pixels + static_cast<size_t>(bmp.width) * bmp.height * 4);
  kui_emoji_bitmap_free(&bmp);
  return true;
}

// Drops the pictures but keeps the entries and their order, since text already converted holds
// code points that are list positions.
void drop_glyph_images() {
  kui_emoji_glyph_bytes = 0;
  for (KuiEmojiGlyph& e : kui_emoji_glyphs) {
    e.ready = false;
    e.pixels.clear();
    e.pixels.shrink_to_fit();
  }
}

// Tried before a font is handed to ImGui, whose file loader treats a missing file as a usage
// error; here a missing font is simply skipped.
bool file_opens(const char* path) {
  if (!path || !*path) return false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// The 1.92 atlas asks a font source for each glyph as it is first drawn at a
// size: the emoji placeholders come from this source, merged into the main
// font, with the images of the glyph table.
KuiEmojiGlyph* entry_for(ImWchar cp) {
  if (cp < KUI_EMOJI_FIRST_CODE_POINT) return nullptr;
  // The list position is the distance from the first placeholder: U+F0003 is entry 3. An entry
  // without a rendered picture counts as absent, so ImGui goes on to its missing-glyph handling.
  size_t i = cp - KUI_EMOJI_FIRST_CODE_POINT;
  if (i >= kui_emoji_glyphs.size() || !kui_emoji_glyphs[i].ready) return nullptr;
  return &kui_emoji_glyphs[i];
}

bool emoji_contains(ImFontAtlas*, ImFontConfig*, ImWchar cp) { return entry_for(cp) != nullptr; }

bool emoji_load_glyph(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void*, ImWchar cp,
                      ImFontGlyph* out_glyph, float* out_advance_x) {
  KuiEmojiGlyph* e = entry_for(cp);
  if (!e) return false;
  // The image is drawn at the font's size: a font drawn at another size
  // scales its quad along.
  float scale = g_font_size > 0 ? baked->Size / g_font_size : 1.0f;
  // ImGui passes this pointer when it wants the advance alone, so the answer is given before any
  // atlas space is taken. With a theme size of 18 and a baked size of 27 the scale is 1.5, and a
  // picture 18 wide advances (18 + 1) * 1.5 = 28.5.
  if (out_advance_x) {
    *out_advance_x = (e->width + 1) * scale;
    return true;
  }
  out_glyph->Codepoint = cp;
  out_glyph->AdvanceX = (e->width + 1) * scale;
  ImFontAtlasRectId id = ImFontAtlasPackAddRect(atlas, e->width, e->height);
  if (id == ImFontAtlasRectId_Invalid) return false;
  ImTextureRect* r = ImFontAtlasPackGetRect(atlas, id);
  // Centres the picture in the font's height: one 14 high at font size 18 and scale 1 starts 2
  // down. The second part adds the difference between the rounded and the exact ascent.
  float y0 = (g_font_size - e->height) / 2 * scale + IM_ROUND(baked->Ascent) - baked->Ascent;
  out_glyph->X0 = 0;
  out_glyph->Y0 = y0;
  out_glyph->X1 = e->width * scale;
  out_glyph->Y1 = y0 + e->height * scale;
  out_glyph->Visible = true;
  out_glyph->Colored = true;
  out_glyph->PackId = id;
  ImFontAtlasBakedSetFontGlyphBitmap(atlas, baked, src, out_glyph, r, e->pixels.data(), ImTextureFormat_RGBA32,
                                     e->width * 4);
  return true;
}

const ImFontLoader* emoji_loader() {
  // Static because the atlas keeps the pointer to the loader for as long as the font source
  // exists.
  static ImFontLoader loader = [] {
    ImFontLoader l;
    l.Name = "kestrel emoji glyphs";
    l.FontSrcContainsGlyph = emoji_contains;
    l.FontBakedLoadGlyph = emoji_load_glyph;
    return l;
  }();
  return &loader;
}

ImFontConfig base_config(float size, float density) {
  ImFontConfig cfg;
  cfg.SizePixels = size;
  cfg.OversampleH = cfg.OversampleV = 2;
  cfg.RasterizerDensity = density;
  return cfg;
}
}  // namespace

void kui_set_emoji_renderer(const KuiEmojiRenderer* renderer) {
  g_renderer = renderer ? *renderer : KuiEmojiRenderer{};
}

// Finds a sequence by a linear search or appends it. A new entry has no picture yet, so it is not
// drawable until it has been rendered and marked ready; the dirty flag asks for that. A known
// sequence is still found when the table is full, because the limits are checked only after the
// search.
uint32_t kui_emoji_glyph_for(const char* text, size_t length) {
  if (!text || !length) return 0;
  std::string s(text, length);
  for (size_t i = 0; i < kui_emoji_glyphs.size(); ++i)
    if (kui_emoji_glyphs[i].text == s) return KUI_EMOJI_FIRST_CODE_POINT + static_cast<uint32_t>(i);
  if (kui_emoji_glyphs.size() >= KUI_EMOJI_GLYPH_MAX || kui_emoji_glyph_bytes > KUI_EMOJI_PIXEL_BUDGET) return 0;
  KuiEmojiGlyph e{};
  e.text = s;
  e.code_point = KUI_EMOJI_FIRST_CODE_POINT + static_cast<uint32_t>(kui_emoji_glyphs.size());
  kui_emoji_glyphs.push_back(std::move(e));
  kui_fonts_dirty = true;
  return kui_emoji_glyphs.back().code_point;
}

bool kui_emoji_glyph_render(KuiEmojiGlyph& glyph, int px) { return render_entry(glyph, px); }

bool kui_main_font_loaded() { return g_main_font_loaded; }

void kui_merge_font_file(const char* path, const uint32_t* ranges, float size, float scale) {
  if (!ranges || !file_opens(path)) return;
  ImFontConfig cfg = base_config(size, scale > 0 ? scale : 1.0f);
  cfg.MergeMode = true;
  cfg.PixelSnapH = true;
  // ImGui keeps this pointer instead of copying the ranges, so the array must live as long as the
  // font. The range tables above are globals for that reason.
  cfg.GlyphRanges = reinterpret_cast<const ImWchar*>(ranges);
  ImGui::GetIO().Fonts->AddFontFromFileTTF(path, size, &cfg, cfg.GlyphRanges);
}

// Must run with a current ImGui context, and replaces the whole atlas. The order of the merges
// matters: where two sources hold the same character the earlier one supplies it, so the main font
// wins over the Japanese, symbol and emoji fonts.
void kui_load_fonts(const LauncherTheme& theme, const char* main_font, const char* japanese_font,
                    const char* symbols_font, const char* emoji_font, float scale) {
  // Placeholders start at U+F0000, which a 16-bit ImWchar cannot hold.
  static_assert(sizeof(ImWchar) == 4, "the launcher's glyphs need a 32-bit ImWchar");
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  const float S = theme.font_size, D = scale > 0 ? scale : 1.0f;
  g_font_size = S;
  ImFont* main = nullptr;
  if (file_opens(main_font)) {
    ImFontConfig cfg = base_config(S, D);
    main = atlas->AddFontFromFileTTF(main_font, S, &cfg, reinterpret_cast<const ImWchar*>(kui_main_font_ranges));
  }
  g_main_font_loaded = main != nullptr;
  // A merged source needs a font to merge into, so the built-in one stands in when the main file
  // is missing or fails to load.
  if (!main) {
    ImFontConfig cfg = base_config(S, D);
    main = atlas->AddFontDefault(&cfg);
  }
  if (file_opens(japanese_font)) {
    ImFontConfig cfg = base_config(S, D);
    cfg.MergeMode = true;
    atlas->AddFontFromFileTTF(japanese_font, S, &cfg, atlas->GetGlyphRangesJapanese());
  }
  kui_merge_font_file(symbols_font, kui_symbol_font_ranges, S, scale);
  kui_merge_font_file(emoji_font, kui_emoji_font_ranges, S, scale);

  // Emoji images are drawn at the rounded font size: a new display scale alone
  // keeps them and only places them in the new atlas.
  int px = static_cast<int>(S + 0.5f);
  if (px != kui_emoji_glyph_px) {
    drop_glyph_images();
    kui_emoji_glyph_px = px;
    for (KuiEmojiGlyph& e : kui_emoji_glyphs) {
      // The budget is tested before each render, so the total can pass it by one picture. Entries
      // left over, like those that fail to render, keep their code point but stay not ready.
      if (kui_emoji_glyph_bytes > KUI_EMOJI_PIXEL_BUDGET) break;
      if (!render_entry(e, px)) continue;
      e.ready = true;
      kui_emoji_glyph_bytes += static_cast<int64_t>(e.width) * e.height * 4;
    }
  }
  if (main) {
    ImFontConfig cfg = base_config(S, D);
    cfg.MergeMode = true;
    cfg.FontLoader = emoji_loader();
    cfg.FontDataOwnedByAtlas = true;
    snprintf(cfg.Name, sizeof cfg.Name, "emoji glyphs");
    atlas->AddFont(&cfg);
  }
  kui_fonts_dirty = false;
  if (!g_backend_line_written) {
    g_backend_line_written = true;
    fprintf(stderr, "[kui] color emoji backend: %s; flags: %s\n", kui_emoji_backend_name(),
            kui_flag_atlas_loaded() ? "bundled sheet" : "provider");
  }
  kui_apply_theme_style(theme);
}

void kui_apply_theme_style(const LauncherTheme& t) {
  // Starts from a fresh style, so nothing set for an earlier theme lingers; the live style is
  // replaced in one assignment at the end.
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = ImVec2(t.window_padding, t.window_padding);
  style.WindowRounding = style.ChildRounding = t.window_rounding;
  style.FrameRounding = style.GrabRounding = t.rounding;
  style.FramePadding = style.ItemSpacing = ImVec2(t.spacing_x, t.spacing_y);
  style.ChildBorderSize = style.FrameBorderSize = 1;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = kui_vec4(t.text);
  c[ImGuiCol_TextDisabled] = kui_vec4(t.text_muted);
  c[ImGuiCol_WindowBg] = kui_vec4(t.background);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = kui_vec4(t.panel);
  c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = kui_vec4(t.border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = kui_vec4(t.control);
  for (ImGuiCol i : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                     ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
    c[i] = kui_vec4(t.control_hovered);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = kui_vec4(t.accent);
  c[ImGuiCol_TextLink] = kui_vec4(t.accent2);
  c[ImGuiCol_NavCursor] = kui_vec4(t.focus_ring);
  ImGui::GetStyle() = style;
}

// Overrides the display values for the next ImGui::NewFrame. At a pixel ratio of 1 it returns at
// once and leaves them alone.
void kui_update_imgui_display(LauncherWindow* w) {
  if (!w || !w->window || w->pixel_ratio == 1.0f || w->logical_width <= 0 || w->logical_height <= 0) return;
  ImGuiIO& io = ImGui::GetIO();
  if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED) {
    io.DisplaySize = ImVec2(0, 0);
    return;
  }
  io.DisplaySize = ImVec2(static_cast<float>(w->logical_width), static_cast<float>(w->logical_height));
  io.DisplayFramebufferScale = ImVec2(w->display_scale, w->display_scale);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return;
  // The video drivers, matched by prefix, for which the global pointer and window positions are
  // used. Wayland, for one, gives a program no global window position, so there the mouse event is
  // left out.
  static const char* const kPrefixes[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
  bool known = false;
  for (const char* p : kPrefixes) known = known || strncmp(driver, p, strlen(p)) == 0;
  if (!known || SDL_GetKeyboardFocus() != w->window) return;
  int wx = 0, wy = 0;
  float mx = 0, my = 0;
  SDL_GetWindowPosition(w->window, &wx, &wy);
  SDL_GetGlobalMouseState(&mx, &my);
  // Desktop points become logical pixels: a pointer at 300 over a window at 100 with a ratio of 2
  // lands at 100.
  io.AddMousePosEvent((mx - wx) / w->pixel_ratio, (my - wy) / w->pixel_ratio);
}

// Copies text into an edit buffer, replacing each placeholder with the emoji sequence it stands
// for. The result is terminated whenever the buffer has room for a byte, and null text gives an
// empty string.
void kui_utf8_sanitize(const char* text, char* buf, size_t buf_size) {
  if (!buf || !buf_size) return;
  buf[0] = 0;
  if (!text) return;
  size_t out = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t left = strlen(text);
  while (left) {
    // A lead byte whose sequence would run past the end of the text counts as a single byte, so
    // the copy cannot read beyond the terminator.
    size_t n = 1;
    if (p[0] >= 0x80) {
      if ((p[0] & 0xE0) == 0xC0 && left >= 2) n = 2;
      else if ((p[0] & 0xF0) == 0xE0 && left >= 3) n = 3;
      else if ((p[0] & 0xF8) == 0xF0 && left >= 4) n = 4;
    }
    const char* piece = reinterpret_cast<const char*>(p);
    size_t piece_len = n;
    if (n == 4) {
      // Joins the payload bits of a four-byte sequence: F3 B0 80 80 gives U+F0000, entry 0 of the
      // table.
      uint32_t cp = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (cp >= KUI_EMOJI_FIRST_CODE_POINT && cp - KUI_EMOJI_FIRST_CODE_POINT < kui_emoji_glyphs.size()) {
        const std::string& s = kui_emoji_glyphs[cp - KUI_EMOJI_FIRST_CODE_POINT].text;
        piece = s.data();
        piece_len = s.size();
      }
    }
    // Stops before a piece that does not fit whole with the terminator, so no emoji is cut in
    // half: after "abc" in an 8-byte buffer, a 7-byte sequence would need 3 + 7 + 1 = 11.
    if (out + piece_len + 1 > buf_size) break;
    memcpy(buf + out, piece, piece_len);
    out += piece_len;
    p += n;
    left -= n;
  }
  buf[out] = 0;
}

const char* kui_ui_backend_name() { return "Dear ImGui"; }
