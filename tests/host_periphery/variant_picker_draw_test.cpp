// The variant picker's band over a picture: band, title colour, dots.
#include <gtest/gtest.h>

#include <vector>

#include "lumenforge/desktop/menus/variant_picker_draw.h"
#include "lumenforge/variants/variant_picker.h"
#include "lumenforge/variants/variant_registry.h"

namespace {

TEST(VariantPickerDraw, BandTitleAndDots) {
  variant_registry_reset();
  variant_picker_reset();
  std::vector<uint8_t> rom(0x20000, 0);
  rom[0x10] = 0x77;
  variant_add_builtin("a", "Alpha", nullptr, "g", 0, 1, 0x10, 0x77);
  variant_add_builtin("b", "Beta", nullptr, "g", 1, 0, 0, 0);
  variant_add_builtin("c", "Gamma", nullptr, "g", 2, 0, 0, 0);
  variant_picker_open();

  struct Case {
    int width, height, s;
  } cases[] = {{256, 224, 1}, {512, 448, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    variant_picker_open();
    std::vector<uint32_t> px(size_t(c.width) * c.height, 0);
    variant_picker_draw(px.data(), c.width * 4, c.width, c.height);  // not shown yet: nothing drawn
    EXPECT_EQ(px[size_t(5 * c.s) * c.width], 0u);
    variant_picker_input(0, rom.data());
    ASSERT_TRUE(variant_picker_shown());
    variant_picker_draw(px.data(), c.width * 4, c.width, c.height);
    auto at = [&](int x, int y) { return px[size_t(y) * c.width + x]; };
    EXPECT_NE(at(0, 4 * c.s), 0u);              // the band starts at 4s
    EXPECT_EQ(at(0, 4 * c.s - 1), 0u);
    EXPECT_EQ(at(0, 30 * c.s), 0u);             // and is 26s high
    // Three dots from (width - 18s) / 2, 6s apart; the cursor's (the active a, first) is yellow.
    int x0 = (c.width - 18 * c.s) / 2;
    EXPECT_EQ(at(x0, 27 * c.s), 0xFFFFD24Du);
    EXPECT_EQ(at(x0 + 6 * c.s, 27 * c.s), 0xFF8A8A96u);
    EXPECT_EQ(at(x0 + 12 * c.s, 27 * c.s), 0xFF8A8A96u);
    // The title in the active variant's green somewhere on its row band.
    bool green = false;
    for (int y = 7 * c.s; y < 15 * c.s; y++)
      for (int x = 0; x < c.width; x++) green |= at(x, y) == 0xFF6BE06Bu;
    EXPECT_TRUE(green);
  }
  variant_registry_reset();
  variant_picker_reset();
}

}  // namespace
