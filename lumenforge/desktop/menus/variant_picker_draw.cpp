// The variant picker's band: the name under the cursor, its profile line,
// the arrows and one dot per variant.
#include "lumenforge/desktop/menus/variant_picker_draw.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/osd/overlay_canvas.h"
#include "lumenforge/variants/variant_picker.h"
#include "lumenforge/variants/variant_registry.h"

// Draws straight into the caller's pixels, and leaves them untouched when the picker is hidden,
// the size is empty or the cursor lies outside the list.
void variant_picker_draw(uint32_t* pixels, int pitch_bytes, int width, int height) {
  if (!variant_picker_shown() || !pixels || width <= 0 || height <= 0) return;
  VariantRecord* list[VARIANT_MAX];
  int count = (int)variant_picker_list(list, VARIANT_MAX);
  int cursor = variant_picker_cursor();
  if (cursor < 0 || cursor >= count) return;
  // The canvas calls take the stride in pixels, 4 bytes each.
  const int stride = pitch_bytes / 4;
  const bool small = width < 512;
  const int s = small ? 1 : 2;
  VariantRecord* under = list[cursor];
  const bool on_active = under == variant_active();

  canvas_fill_rect(pixels, stride, height, 0, 4 * s, width, 26 * s, 0xC0101018u);

  char title[96];
  snprintf(title, sizeof title, "%s", under->display_name);
  // The cast matters because toupper is undefined for negative char values.
  for (char* c = title; *c; ++c) *c = (char)toupper((unsigned char)*c);
  int title_w = (int)strlen(title) * 8 * s;
  // Centred by 8 * s pixels per character: 4 letters at s = 2 are 64 wide and start at 288 in a
  // 640 frame.
  int title_x = (width - title_w) / 2;
  canvas_draw_text(pixels, stride, height, title_x, 7 * s, title, on_active ? 0xFF6BE06Bu : 0xFFF0F0F0u, s);

  char line[192];
  uint32_t line_color;
  if (on_active) {
    snprintf(line, sizeof line, "PLAYING  PROFILE %d", variant_active_profile());
    line_color = 0xFF8A8A96u;
  } else if (under->ready) {
    snprintf(line, sizeof line, "PROFILE %d/%d  A: PLAY  B: BACK", variant_picker_profile(), 3);
    line_color = 0xFFF0F0F0u;
  } else {
    snprintf(line, sizeof line, "%s", under->status);
    line_color = 0xFFFF8A6Bu;
  }
  int line_x = (width - (int)strlen(line) * 8 * s) / 2;
  // A line wider than the frame starts at the left edge, so its beginning stays visible.
  if (line_x < 0) line_x = 0;
  canvas_draw_text(pixels, stride, height, line_x, 17 * s, line, line_color, s);

  if (count > 1) {
    // On the active variant the arrows blink with the input count: shown for 0 to 15, hidden for
    // 16 to 31.
    bool blink_off = on_active && (variant_picker_input_count() / 16) % 2 == 1;
    if (!blink_off) {
      canvas_draw_text(pixels, stride, height, title_x + (small ? -16 : -32), 7 * s, "<", 0xFFFFD24Du, s);
      canvas_draw_text(pixels, stride, height, title_x + title_w + (small ? 8 : 16), 7 * s, ">", 0xFFFFD24Du, s);
    }
  }
  // Each dot takes 6 * s pixels, 4 * s of them drawn: 5 dots at s = 2 start at 290 in a 640 frame.
  int x = (width - 6 * s * count) / 2;
  for (int i = 0; i < count; i++, x += 6 * s)
    canvas_fill_rect(pixels, stride, height, x, 27 * s, 4 * s, 2 * s, i == cursor ? 0xFFFFD24Du : 0xFF8A8A96u);
}
