// Prints Dear ImGui's Japanese glyph ranges as "U+XXXX-YYYY" lines: the build
// cuts the Japanese font to exactly what the launcher's atlas asks of it.
#include <imgui.h>

#include <cstdio>

int main() {
  ImFontAtlas atlas;
  for (const ImWchar* r = atlas.GetGlyphRangesJapanese(); r[0]; r += 2)
    printf("U+%04X-%04X\n", static_cast<unsigned>(r[0]), static_cast<unsigned>(r[1]));
  return 0;
}
