#include "kestrel-ui/screens/emoji_text.h"

#include "kestrel-ui/model/color_emoji.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

KuiFlagOracle g_oracle{};

EmojiGlyphCache& g_cache = kui_emoji_glyph_cache;

// The cache's sequence map. Entries are never removed, so the map only has to
// learn the ones added since it last looked.
std::unordered_map<std::string, size_t>& glyph_index() {
  auto& map = g_cache.sequence_index;
  if (map.size() > g_cache.glyphs.size()) map.clear();  // the list was emptied (tests)
  for (size_t i = map.size(); i < g_cache.glyphs.size(); ++i) map.emplace(g_cache.glyphs[i].text, i);
  return map;
}

// The code point of a sequence, registering and rendering it when it is new
// and the limits allow; 0 when it has no rendered glyph.
uint32_t code_point_for(const char* text, size_t length) {
  auto& map = glyph_index();
  std::string key(text, length);
  auto it = map.find(key);
  if (it != map.end() && (it->second >= g_cache.glyphs.size() || g_cache.glyphs[it->second].text != key)) {
    map.clear();  // the list was replaced under the map (tests): learn it again
    for (size_t i = 0; i < g_cache.glyphs.size(); ++i) map.emplace(g_cache.glyphs[i].text, i);
    it = map.find(key);
  }
  if (it != map.end()) {
    const KuiEmojiGlyph& e = g_cache.glyphs[it->second];
    return e.ready ? e.code_point : 0;
  }
  if (g_cache.glyphs.size() >= KUI_EMOJI_GLYPH_MAX || g_cache.pixel_bytes > KUI_EMOJI_PIXEL_BUDGET) return 0;
  KuiEmojiGlyph e{};
  e.text = key;
  e.code_point = KUI_EMOJI_FIRST_CODE_POINT + static_cast<uint32_t>(g_cache.glyphs.size());
  if (kui_emoji_glyph_render(e, g_cache.pixel_size)) {
    e.ready = true;
    g_cache.pixel_bytes += static_cast<int64_t>(e.width) * e.height * 4;
    g_cache.glyphs_waiting = true;
  } else {
    e.pixels.clear();
  }
  uint32_t cp = e.ready ? e.code_point : 0;
  map.emplace(key, g_cache.glyphs.size());
  g_cache.glyphs.push_back(std::move(e));
  return cp;
}

// Copies as much of [text, text + n) as fits before the terminator.
void copy_fitting(char* out, size_t size, size_t* pos, const char* text, size_t n) {
  size_t room = size - 1 - *pos;
  if (n > room) n = room;
  memcpy(out + *pos, text, n);
  *pos += n;
}

bool flag_drawable(char a, char b) {
  if (g_oracle.drawable) return g_oracle.drawable(g_oracle.user, a, b);
  if (kui_flag_available(a, b)) return true;
  return kui_color_emoji_available() && strcmp(kui_emoji_backend_name(), "directwrite") != 0;
}

}  // namespace

void kui_text_with_emoji(const char* source, char* destination, size_t size) {
  if (!destination || !size) return;
  destination[0] = 0;
  if (!source) return;
  size_t len = strlen(source), at = 0, pos = 0;
  while (at < len && pos + 1 < size) {
    size_t start = 0, n = 0;
    if (!kui_find_emoji(source, len, at, &start, &n)) {
      copy_fitting(destination, size, &pos, source + at, len - at);
      break;
    }
    copy_fitting(destination, size, &pos, source + at, start - at);
    if (start >= len) break;
    uint32_t cp = g_cache.pixel_size > 0 ? code_point_for(source + start, n) : 0;
    if (cp) {
      // A code point (always 4 bytes) goes in when it and the terminator
      // fit; otherwise the conversion ends here rather than split it.
      if (pos + 4 >= size) break;
      pos += static_cast<size_t>(kui_utf8_encode(cp, destination + pos));
    } else {
      copy_fitting(destination, size, &pos, source + start, n);
    }
    at = start + n;
  }
  destination[pos] = 0;
}

void kui_set_flag_oracle(const KuiFlagOracle* oracle) { g_oracle = oracle ? *oracle : KuiFlagOracle{}; }

bool kui_country_badge_letters(const char* code, char* a, char* b) {
  if (!code || !code[0] || !code[1] || code[2]) return false;  // exactly two letters
  char x = static_cast<char>(toupper(static_cast<unsigned char>(code[0])));
  char y = static_cast<char>(toupper(static_cast<unsigned char>(code[1])));
  if (x < 'A' || x > 'Z' || y < 'A' || y > 'Z') return false;
  *a = x;
  *b = y;
  return true;
}

void kui_country_badge(const LauncherTheme& theme, const char* code) {
  char a, b;
  if (!kui_country_badge_letters(code, &a, &b)) return;
  if (flag_drawable(a, b)) {
    char pair[9];
    int n = kui_utf8_encode(0x1F1E6u + static_cast<uint32_t>(a - 'A'), pair);
    n += kui_utf8_encode(0x1F1E6u + static_cast<uint32_t>(b - 'A'), pair + n);
    pair[n] = 0;
    char shown[32];
    kui_text_with_emoji(pair, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(theme.text_muted));
    ImGui::Text("[%c%c]", a, b);
    ImGui::PopStyleColor();
  }
  ImGui::SameLine(0, 6);
}
