// The values the battle program's routines leave, on their compiled code
// (each run also checked against the floor's): the service wrappers, the
// window frames, rows, columns and steps, the scroll step, the windows and
// texts, the main loop's prompt cycle, merge and leave check, the exchange
// menu, the adjustment screen's subroutines, BattleMain's records, the
// display unit's fills, digits, lookups, strips, sprite blocks and slots.
#include <gtest/gtest.h>

#include <algorithm>

#include "battle_pad.h"
#include "battle_units.h"

using namespace lockstep;
using namespace battle;

namespace {

uint8_t cell(const Trace& t, uint16_t base, int row, int col, int byte = 0) {
  return t.wram[(uint16_t)(base + 64 * row + 2 * col + byte)];
}
const Boundary* boundary_at(const Trace& t, uint32_t pc) {
  for (const Boundary& b : t.boundaries)
    if (b.pc == pc) return &b;
  return nullptr;
}
// The frame rectangle and the buffer for the frame routines.
void frame(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  dp_w16(0x29, 0xA600);
  dp(0x63) = left;
  dp(0x64) = top;
  dp(0x65) = right;
  dp(0x66) = bottom;
  for (int k = 0; k < 0x1000; ++k) w((uint16_t)(0xA600 + k)) = (uint8_t)(k & 1 ? 0x5A : 0x11);
}

}  // namespace

// The pad readers and the sound wrappers (mailbox bytes at the sound call).
TEST(BattleValues, ServiceWrappers) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0x0182C0, [] { battle_pad_script({{0x0000, 0x1234}}); });
    EXPECT_EQ(t.end.A & 0xFF, 0);
    EXPECT_TRUE(writes_to(t, 0x1E00).empty() || writes_to(t, 0x1E00)[0] != 0x11);
    t = checked(0x0182C0, [] { battle_pad_script({{0x0100, 0}}); });
    EXPECT_EQ(t.end.A & 0xFF, 0x11);
    ASSERT_FALSE(writes_to(t, 0x1E00).empty());
    EXPECT_EQ(writes_to(t, 0x1E00)[0], 0x11);
  }
  for (uint8_t bits : {0x01, 0x02, 0x03, 0x04}) {
    SCOPED_TRACE(int(bits));
    Trace t = checked(0x0182A5, [bits] {
      dp(0x01) = bits;
      battle_pad_script({{0x0000, 0x6600}});
    });
    bool skipped = bits & 3;
    EXPECT_EQ(t.end.c, skipped ? 1 : 0);
    EXPECT_EQ(t.wram[0x1C01], skipped ? 0 : 1);
    EXPECT_EQ(t.wram[0x0101], skipped ? bits : 0x66);
  }
  for (uint32_t target : {0x018760u, 0x018762u}) {
    Trace t = checked(target, [] { g_state.A = (g_state.A & 0xFF00) | 0x3C; });
    uint8_t param = target == 0x018760 ? 0x58 : 0x3C;
    EXPECT_EQ(writes_to(t, 0x1E01)[0], param);
    EXPECT_EQ(writes_to(t, 0x1E00)[0], 0x02);
    EXPECT_EQ(writes_to(t, 0x1E02)[0], 0x80);
    EXPECT_EQ(writes_to(t, 0x1E03)[0], 0xFF);
    EXPECT_EQ(t.end.A & 0xFF, 0xFF);
  }
  {
    Trace t = checked(0x01873F, [] {});
    EXPECT_EQ(t.end.DB, 0x7E);
    t = checked(0x018336, [] {
      battle_pad_script({{0, 0}, {0, 0}, {0x0001, 0}});
      g_state.A = 0x1234;
      g_state.X = 0x4321;
      g_state.Y = 0x0F0F;
    });
    EXPECT_EQ(t.wram[0x1C01], 3);
    EXPECT_EQ(t.end.A & 0xFF, 0x34);
    EXPECT_EQ(t.end.X, 0x4321);
    EXPECT_EQ(t.end.Y, 0x0F0F);
    EXPECT_EQ(t.end.DB, 0x7E);
  }
}

// The four edge steps on the rectangle (3, 5)-(8, 10): the rows and columns
// that each paints, the edge it moves, attribute bytes never written.
TEST(BattleValues, FrameEdgeSteps) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry;
    uint8_t carry;
    uint8_t edge, moved;  // dp cell and its value after
  };
  const Case cases[] = {{0x0185C0, 1, 0x64, 4}, {0x0185C0, 0, 0x64, 6}, {0x0185D2, 1, 0x66, 9},
                        {0x0185D2, 0, 0x66, 11}, {0x0185E4, 1, 0x63, 2}, {0x0185E4, 0, 0x63, 4},
                        {0x0185F6, 1, 0x65, 7},  {0x0185F6, 0, 0x65, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " carry " << int(c.carry));
    Trace t = checked(c.entry, [&] {
      frame(3, 5, 8, 10);
      g_state.c = c.carry;
    });
    EXPECT_EQ(t.wram[0x0100 + c.edge], c.moved);
    EXPECT_EQ(t.wram[0x011D], 0);
    for (int k = 1; k < 0x1000; k += 2) ASSERT_EQ(t.wram[(uint16_t)(0xA600 + k)], 0x5A) << k;
    const uint16_t b = 0xA600;
    switch (c.entry & 0xFFFF) {
      case 0x85C0:
        if (c.carry) {  // one row taller at the top: row 5 interior, border at row 4
          EXPECT_EQ(cell(t, b, 4, 3), 0xF7);
          for (int col = 4; col <= 7; ++col) EXPECT_EQ(cell(t, b, 4, col), 0xF8);
          EXPECT_EQ(cell(t, b, 4, 8), 0xF9);
          EXPECT_EQ(cell(t, b, 5, 3), 0xFA);
          EXPECT_EQ(cell(t, b, 5, 6), 0xFF);
          EXPECT_EQ(cell(t, b, 5, 8), 0xFB);
        } else {  // row 5 vacated (six cells of D's low byte), border at row 6
          for (int col = 3; col <= 8; ++col) EXPECT_EQ(cell(t, b, 5, col), 0x00);
          EXPECT_EQ(cell(t, b, 5, 9), 0x11);
          EXPECT_EQ(cell(t, b, 6, 3), 0xF7);
          EXPECT_EQ(cell(t, b, 6, 8), 0xF9);
        }
        break;
      case 0x85D2:
        if (c.carry) {
          for (int col = 3; col <= 8; ++col) EXPECT_EQ(cell(t, b, 10, col), 0x00);
          EXPECT_EQ(cell(t, b, 9, 3), 0xFC);
          EXPECT_EQ(cell(t, b, 9, 5), 0xFD);
          EXPECT_EQ(cell(t, b, 9, 8), 0xFE);
        } else {
          EXPECT_EQ(cell(t, b, 10, 3), 0xFA);
          EXPECT_EQ(cell(t, b, 11, 3), 0xFC);
          EXPECT_EQ(cell(t, b, 11, 8), 0xFE);
        }
        break;
      case 0x85E4:
        if (c.carry) {  // column 3 interior, border column at 2
          EXPECT_EQ(cell(t, b, 5, 3), 0xF8);
          for (int row = 6; row <= 9; ++row) EXPECT_EQ(cell(t, b, row, 3), 0xFF);
          EXPECT_EQ(cell(t, b, 10, 3), 0xFD);
          EXPECT_EQ(cell(t, b, 5, 2), 0xF7);
          EXPECT_EQ(cell(t, b, 7, 2), 0xFA);
          EXPECT_EQ(cell(t, b, 10, 2), 0xFC);
          EXPECT_EQ(t.wram[0x011E], 0xF7);
          EXPECT_EQ(t.wram[0x011F], 0xFA);
          EXPECT_EQ(t.wram[0x0120], 0xFC);
        } else {  // column 3 vacated (the constant $00), border at 4
          for (int row = 5; row <= 10; ++row) EXPECT_EQ(cell(t, b, row, 3), 0x00);
          EXPECT_EQ(cell(t, b, 11, 3), 0x11);
          EXPECT_EQ(cell(t, b, 5, 4), 0xF7);
        }
        break;
      default:
        if (c.carry) {
          for (int row = 5; row <= 10; ++row) EXPECT_EQ(cell(t, b, row, 8), 0x00);
          EXPECT_EQ(cell(t, b, 5, 7), 0xF9);
          EXPECT_EQ(cell(t, b, 8, 7), 0xFB);
          EXPECT_EQ(cell(t, b, 10, 7), 0xFE);
        } else {
          EXPECT_EQ(cell(t, b, 6, 8), 0xFF);
          EXPECT_EQ(cell(t, b, 5, 9), 0xF9);
          EXPECT_EQ(t.wram[0x0120], 0xFE);
        }
    }
  }
}

// The counts that wrap: right = left + 1 paints 256 middle cells, right =
// left 255; a vacated row with right = left - 1 covers 256 cells; a column
// of 128 or more loses bit 7; dp $44 moves every cell; bottom = top + 1
// writes 256 middle cells of a column.
TEST(BattleValues, FrameCountsAndAddresses) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry;
    uint8_t left, top, right, bottom, dp44;
    uint16_t x_after;  // X on return
  };
  const Case cases[] = {
      {0x018637, 3, 0, 4, 9, 0, (uint16_t)(0xA600 + 6 + 2 * 257)},      // 256 cells between the ends
      {0x018637, 3, 0, 3, 9, 0, (uint16_t)(0xA600 + 6 + 2 * 256)},      // 255 between
      {0x01865F, 3, 0, 2, 9, 0, (uint16_t)(0xA600 + 6 + 2 * 256)},      // 256 vacated cells
      {0x018608, 130, 2, 0, 0, 0, (uint16_t)(0xA600 + 128 + 4)},         // (2 x 130) mod 256
      {0x018608, 1, 2, 0, 0, 2, (uint16_t)(0xA600 + 128 + 2 + 0x200)},  // dp $44 = 2
      {0x01861A, 0, 255, 5, 0, 0, (uint16_t)(0xA600 + 64 * 255 + 10)},
      {0x0186BB, 4, 2, 0, 3, 0, (uint16_t)(0xA600 + 128 + 8 + 257 * 64)},  // bottom = top + 1
      {0x0186BB, 4, 2, 0, 2, 0, (uint16_t)(0xA600 + 128 + 8 + 256 * 64)},  // bottom = top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " l" << int(c.left) << " r" << int(c.right));
    Trace t = checked(c.entry, [&] {
      frame(c.left, c.top, c.right, c.bottom);
      dp(0x44) = c.dp44;
    });
    EXPECT_EQ(t.end.X, c.x_after);
  }
  // The row step wraps past $FFFF with the carry set and A kept.
  Trace t = checked(0x01877E, [] {
    g_state.X = 0xFFE0;
    g_state.A = 0x9876;
  });
  EXPECT_EQ(t.end.X, 0x0020);
  EXPECT_EQ(t.end.c, 1);
  EXPECT_EQ(t.end.A, 0x9876);
}

// The scroll-position step: zero and $8000 speeds keep the position ($8000
// still writes 0 into dp $1D-$1E), $7FFF adds and $FFFF subtracts
// 32767/256 pixel, byte 2 wraps both ways; the increasing path keeps dp $1D.
TEST(BattleValues, ScrollStep) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t position;  // 24 bits
    uint16_t speed;
    uint32_t after;
    bool scratch_written;
  };
  const Case cases[] = {{0x123456, 0x0000, 0x123456, false}, {0x123456, 0x8000, 0x123456, true},
                        {0x100000, 0x7FFF, 0x107FFF, false}, {0x100000, 0xFFFF, 0x0F8001, true},
                        {0xFFFF80, 0x0100, 0x000080, false}, {0x000010, 0x8020, 0xFFFFF0, true}};
  for (const Case& c : cases) {
    for (int k : {0, 7}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.position << " + " << c.speed << " entry " << k);
      Trace t = checked(0x01858D, [&] {
        g_state.X = (uint16_t)(3 * k);
        dp(0x89 + 3 * k) = (uint8_t)c.position;
        dp(0x8A + 3 * k) = (uint8_t)(c.position >> 8);
        dp(0x8B + 3 * k) = (uint8_t)(c.position >> 16);
        dp(0xA1 + 3 * k) = (uint8_t)c.speed;
        dp(0xA2 + 3 * k) = (uint8_t)(c.speed >> 8);
        dp_w16(0x1D, 0xBEEF);
      });
      uint32_t p = t.wram[0x0189 + 3 * k] | t.wram[0x018A + 3 * k] << 8 | t.wram[0x018B + 3 * k] << 16;
      EXPECT_EQ(p, c.after);
      EXPECT_EQ(r16(t, 0x011D), c.scratch_written ? (c.speed & 0x7FFF) : 0xBEEF);
      EXPECT_EQ(t.end.X, 3 * k);
    }
  }
}

// Windows from records: W = 1, H = 1 gives three rows of three cells with
// the attribute of dp $34; dp $33 not 0 draws the top row alone; W = 0 draws
// 256 inner cells; Y and DB come back.
TEST(BattleValues, WindowsFromRecords) {
  ASSERT_TRUE(select_module("main"));
  auto window = [](uint8_t w_, uint8_t h_, uint8_t top_only) {
    return checked(0x0180F5, [=] {
      dp_w16(0x29, 0xA600);
      dp_w16(0x2B, 0x0042);
      dp(0x2D) = w_;
      dp(0x2E) = h_;
      dp(0x2F) = 0x24;
      dp(0x33) = top_only;
      g_state.Y = 0x1234;
    });
  };
  Trace t = window(1, 1, 0);
  const uint8_t codes[3][3] = {{0xF7, 0xF8, 0xF9}, {0xFA, 0xFF, 0xFB}, {0xFC, 0xFD, 0xFE}};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      EXPECT_EQ(cell(t, 0xA642, row, col), codes[row][col]);
      EXPECT_EQ(cell(t, 0xA642, row, col, 1), 0x24);
    }
  EXPECT_EQ(t.wram[0x0130], 0xFE);
  EXPECT_EQ(t.wram[0x0131], 0);
  EXPECT_EQ(t.wram[0x0132], 0);
  t = window(1, 1, 1);
  EXPECT_EQ(cell(t, 0xA642, 0, 2), 0xF9);
  EXPECT_NE(cell(t, 0xA642, 1, 0), 0xFA);
  EXPECT_EQ(t.wram[0x0130], 0xF9);
  EXPECT_EQ(t.wram[0x0132], 1);
  t = window(0, 1, 1);
  EXPECT_EQ(cell(t, 0xA642, 0, 256), 0xF8);
  EXPECT_EQ(cell(t, 0xA642, 0, 257), 0xF9);
  // $80D9 reads the record at $01:Y and gives Y and DB back.
  t = checked(0x0180D9, [] {
    g_state.Y = 0xD822;
    g_state.DB = 0x7E;
  });
  EXPECT_EQ(t.end.Y, 0xD822);
  EXPECT_EQ(t.end.DB, 0x7E);
  EXPECT_EQ(r16(t, 0x012B), 0x0042);
  EXPECT_EQ(t.wram[0x012D], 0x08);
  EXPECT_EQ(t.wram[0x012E], 0x03);
}

// The text routines: the index widening with dp $44; a text entry with its
// identifier bits 0-5 clear draws nothing; an empty TileString writes nothing
// and still adds the base to X; $87BD sets N and Z from Y.
TEST(BattleValues, TextsAndIndexWidening) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t hi : {0x00, 0x01}) {
    Trace t = checked(0x0187B4, [hi] {
      g_state.A = 0x33FF;
      dp(0x44) = hi;
    });
    EXPECT_EQ(t.end.X, hi ? 0x01FF : 0x00FF);
    EXPECT_EQ(t.end.A, 0x33FF);
  }
  for (uint8_t id : {0x40, 0x80, 0x41}) {
    SCOPED_TRACE(int(id));
    Trace t = checked(0x0183AB, [id] {
      g_state.A = id;
      g_state.X = 0x5555;
      g_state.Y = 0x0010;
      dp_w16(0x29, 0xB600);
      for (int k = 0; k < 6; ++k) w((uint16_t)(0x1500 + 6 * 21 + k)) = (uint8_t)(0x43 + k);
    });
    if (id & 0x3F) {  // identifier 1 names entry 21: codes $43-$48, all from $42 up
      for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(t.wram[0xB610 + 2 * k], 0xFF);
        EXPECT_EQ(t.wram[0xB650 + 2 * k], 0x43 + k);
      }
      EXPECT_EQ(t.end.Y, 0xB610 + 12);
      EXPECT_EQ(t.wram[0x0145], 0);
    } else {
      EXPECT_EQ(t.end.X, 0x5555);
      EXPECT_EQ(t.end.Y, 0x0010);
    }
  }
  Trace t = checked(0x018798, [] {
    g_state.X = 0x0040;
    g_state.Y = 0xDF20;  // an empty string
    dp_w16(0x29, 0xC600);
  });
  EXPECT_EQ(t.end.X, 0xC640);
  EXPECT_EQ(t.end.Y, 0xDF20);
  t = checked(0x0187BD, [] { g_state.Y = 0xFFFC; });
  EXPECT_EQ(t.end.Y, 0x0000);
  EXPECT_EQ(t.end.z, 1);
}

// One prompt cycle on one read: toggle, cancel, confirm and exchange bits in
// their fixed order.
TEST(BattleValues, PromptCycle) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t choice;
    uint16_t pad;
    uint8_t after;   // dp $60 when the cycle returned (or reached the tail)
    int reads;       // reads made until the cycle returned
  };
  const Case cases[] = {
      {0x00, 0x8100, 0xFF, 1},  // toggle to $FF, then the cancel returns at once
      {0xFF, 0x8100, 0xFF, 2},  // toggle to 0, the cancel sets $FF; no confirm: the next read
      {0xFF, 0x8180, 0xFF, 1},  // ... and with the confirm in the same read it returns
      {0x00, 0x0080, 0x00, 1},  // confirm
      {0x00, 0x0480, 0x00, 1},  // confirm before the exchange test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.choice) << " pad " << c.pad);
    Trace t = checked(0x01D4F7, [&] {
      dp(0x60) = c.choice;
      battle_pad_script({{c.pad, 0}});
    });
    EXPECT_EQ(t.wram[0x0160], c.after);
    EXPECT_EQ(t.wram[0x1C01], 1);
    EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x01D4F7u), c.reads);
  }
  // An exchange input: the request counted, the menu opened once, the
  // prompt put again one level deeper.
  Trace t = checked(0x01D4F7, [] {
    dp(0x60) = 0xFF;
    w(0x1A83) = 0;
    battle_pad_script({{0x0400, 0}});
    for (int k = 0; k < 8; ++k) w16((uint16_t)(0xFF28 + 2 * k), 0);
  });
  EXPECT_EQ(t.wram[0x1A83], 0);
  EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x01D618u), 1);
}

// The merge and store passes: equal codes merge while the sum stays below
// 100 (first entry in order), a sum that wraps below 100 is taken, a code
// without room goes into a free record, the leftover sum is modulo 256.
TEST(BattleValues, MergeAndStore) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t code, count;
    uint8_t e0_code, e0_count, e1_code, e1_count;
    uint8_t e0_after, e1_after, pending_after;
  };
  const Case cases[] = {
      {0x30, 10, 0x30, 90, 0x30, 5, 90, 15, 0},    // 100 not taken; the next equal entry takes it
      {0x30, 10, 0x30, 89, 0x30, 5, 99, 5, 0},     // 99 taken by the first
      {0x30, 200, 0x30, 100, 0x31, 0, 44, 0, 0},   // 300 wraps to 44
      {0x30, 10, 0x31, 90, 0x00, 0, 90, 10, 0},    // no equal code: the free entry takes the record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << int(c.count) << " into " << int(c.e0_count));
    Trace t = checked(0x01D4AF, [&] {
      for (int k = 0; k < 8; ++k) w16((uint16_t)(0xFF28 + 2 * k), 0);
      for (int k = 0; k < 48; ++k) w16((uint16_t)(0x1440 + 2 * k), (uint16_t)(0x63 << 8 | (0x70 + k)));
      w(0xFF28) = c.code;
      w(0xFF29) = c.count;
      w(0x1440) = c.e0_code;
      w(0x1441) = c.e0_count;
      w(0x1442) = c.e1_code;
      w(0x1443) = c.e1_count;
      dp(0xE3) = 100;
      battle_pad_script({{kPadConfirm, 0}});
    });
    EXPECT_EQ(t.wram[0x1441], c.e0_after);
    EXPECT_EQ(t.wram[0x1443], c.e1_after);
    EXPECT_EQ(t.wram[0xFF29], c.pending_after);
    if (c.e1_code == 0) EXPECT_EQ(t.wram[0x1442], c.code);
    EXPECT_EQ(t.wram[0x0160], 1);  // everything stored: the completion exit
  }
  // Counts summing to 256 count as everything stored although records stay.
  Trace t = checked(0x01D4AF, [] {
    for (int k = 0; k < 8; ++k) w16((uint16_t)(0xFF28 + 2 * k), (uint16_t)(32 << 8 | (0x90 + k)));
    for (int k = 0; k < 48; ++k) w16((uint16_t)(0x1440 + 2 * k), (uint16_t)(0x63 << 8 | (0x70 + k)));
    dp(0xE3) = 0;
    battle_pad_script({{kPadConfirm, 0}});
  });
  EXPECT_EQ(t.wram[0xFF28], 0x90);
  EXPECT_EQ(t.wram[0x0160], 1);
}

// The leave check refuses exactly the codes $19, $C8 and $EE-$FF, of code
// bytes only, over the eight records.
TEST(BattleValues, LeaveCheck) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t code : {0x00, 0x18, 0x19, 0x1A, 0xC7, 0xC8, 0xC9, 0xED, 0xEE, 0xFF}) {
    for (int at : {0, 7}) {
      SCOPED_TRACE(testing::Message() << std::hex << int(code) << " at " << at);
      Trace t = checked(0x01D7CE, [&] {
        for (int k = 0; k < 8; ++k) w16((uint16_t)(0xFF28 + 2 * k), 0xEE01);  // counts never count
        w((uint16_t)(0xFF28 + 2 * at)) = code;
        for (int k = 0; k < 8; ++k)
          if (k != at) w((uint16_t)(0xFF28 + 2 * k)) = 0x20;
      });
      bool refuse = code == 0x19 || code == 0xC8 || code >= 0xEE;
      EXPECT_EQ(t.end.c, refuse ? 1 : 0);
      // A refusal fills the buffer with $2000 and draws the base windows again.
      EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x018D38u), refuse ? 1 : 0);
    }
  }
}

// The exchange: equal codes add (40 + 59 = 99, the pending count 0, its code
// kept); 50 + 50 changes nothing; the refused codes change nothing; other
// codes swap whole records.
TEST(BattleValues, ListCursorExchange) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint16_t pending, listed;  // (count << 8 | code)
    uint16_t pending_after, listed_after;
  };
  const Case cases[] = {{0x2830, 0x3B30, 0x0030, 0x6330}, {0x3230, 0x3230, 0x3230, 0x3230},
                        {0x0530, 0x05C8, 0x0530, 0x05C8}, {0x0530, 0x0519, 0x0530, 0x0519},
                        {0x0530, 0x05F3, 0x0530, 0x05F3}, {0x0530, 0x0744, 0x0744, 0x0530},
                        {0x0000, 0x0744, 0x0744, 0x0000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pending << " / " << c.listed);
    Trace t = checked(0x01D6A7, [&] {
      w(0x1BB3) = 1;
      w(0x1BB4) = 1;  // pending record 3
      w(0x1BB5) = 2;
      w(0x1BB6) = 0;
      w(0x1BB7) = 3;  // list record 10
      w16(0xFF28 + 6, c.pending);
      w16(0x1440 + 20, c.listed);
      battle_pad_script({{kPadConfirm, 0}});
    });
    EXPECT_EQ(r16(t, 0xFF28 + 6), c.pending_after);
    EXPECT_EQ(r16(t, 0x1440 + 20), c.listed_after);
    // Both cursor sprites hidden.
    EXPECT_EQ(r16(t, 0x0300), 0xF0FF);
    EXPECT_EQ(r16(t, 0x0304), 0xF0FF);
  }
}

// The list cursor's moves that scroll the list (eight steps of 2 in dp $9F,
// then a fresh read whose second word the tests take) and those at the
// list's ends that change nothing; a left move from the left column goes up.
TEST(BattleValues, ListCursorScrolls) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t row, col, top;  // $1BB5-$1BB7
    uint8_t bits;           // dp $01
    uint8_t row_after, col_after, top_after;
    int scroll;  // change of dp $9F
  };
  const Case cases[] = {{0, 0, 2, 0x08, 0, 0, 1, -16},     {0, 0, 0, 0x08, 0, 0, 0, 0},
                        {1, 0, 2, 0x02, 0, 1, 2, 0},       {4, 0, 3, 0x04, 4, 0, 4, 16},
                        {4, 0, 0x13, 0x04, 4, 0, 0x13, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.row) << "," << int(c.col) << " top " << int(c.top) << " bits "
                                    << std::hex << int(c.bits));
    uint16_t before = 0;
    Trace t = checked(0x01D6A7, [&] {
      w(0x1BB5) = c.row;
      w(0x1BB6) = c.col;
      w(0x1BB7) = c.top;
      before = (uint16_t)(w(0x019F) | w(0x01A0) << 8);
      battle_pad_script({{pad_high(c.bits), 0}, {0, kPadCancel}});
    });
    EXPECT_EQ(t.wram[0x1BB5], c.row_after);
    EXPECT_EQ(t.wram[0x1BB6], c.col_after);
    EXPECT_EQ(t.wram[0x1BB7], c.top_after);
    EXPECT_EQ(r16(t, 0x019F), (uint16_t)(before + c.scroll));
  }
}

// The main loop's tail where the prompt cycle's exchange input enters it
// with the request count wrapping to 0, and the loop's own second prompt:
// a merge that places everything (the equal code past a full sum, the other
// into the free entry), one that leaves a record pending with the leave
// check letting the loop end, and one whose refused code keeps the prompt
// up until the record has changed.
TEST(BattleValues, MainLoopTails) {
  ASSERT_TRUE(select_module("main"));
  using Reads = std::vector<std::pair<uint16_t, uint16_t>>;
  constexpr uint16_t kExchange = 0x0400, kToggleConfirm = 0x0180;
  struct Case {
    const char* what;
    uint32_t entry;
    bool room;       // a free entry in the list
    uint8_t second;  // the second pending record's code (0: none)
    Reads reads;
    bool placed;
  };
  const Case cases[] = {
      {"the exchange input's tail, all placed", 0x01D4F7, true, 0x31, {{kExchange, 0}, {kPadConfirm, 0}}, true},
      {"the exchange input's tail, one left", 0x01D4F7, false, 0x31, {{kExchange, 0}, {kPadConfirm, 0}}, false},
      {"the exchange input's tail, a refused code", 0x01D4F7, false, 0x19, {{kExchange, 0}, {kPadConfirm, 0}},
       false},
      {"the loop's second prompt", 0x01D4AF, false, 0x19,
       {{kPadCancel, 0}, {kPadCancel, 0}, {kPadCancel, 0}, {kToggleConfirm, 0}, {kPadConfirm, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(c.entry, [&] {
      for (int k = 0; k < 8; ++k) w16((uint16_t)(0xFF28 + 2 * k), 0);
      for (int k = 0; k < 48; ++k) w16((uint16_t)(0x1440 + 2 * k), (uint16_t)(0x63 << 8 | (0x70 + k)));
      w16(0xFF28, 0x0530);  // ($30, 5): 96 + 5 passes the first equal entry by, the second takes it
      w16(0x1440, 0x6030);
      w16(0x1442, 0x0A30);
      if (c.room) w16(0x1444, 0);
      w16(0xFF2C, (uint16_t)(7 << 8 | c.second));
      dp(0xE3) = 100;
      dp(0x60) = 0;
      w(0x1A83) = c.entry == 0x01D4F7 ? 0xFF : 0;
      battle_pad_script_list(c.reads);
      // Once the leave check has refused the code, the record changes (as
      // the exchange menu would change it): the next check lets the loop end.
      if (c.second == 0x19) edit_once_at(0x01D60D, [] { w(0xFF2C) = 0x31; });
    });
    EXPECT_EQ(r16(t, 0x1442), 0x0F30);
    EXPECT_EQ(t.wram[0xFF2C], c.placed ? 0 : 0x31);
    EXPECT_EQ(t.wram[0x1A83], 0);
  }
}

// The pending-record cursor's moves on one read, then the cancel.
TEST(BattleValues, PendingCursorMoves) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t row, col;
    uint8_t bits;  // dp $01
    uint8_t row_after, col_after;
  };
  const Case cases[] = {{0, 0, 0x08, 0, 0}, {3, 0, 0x04, 3, 0}, {3, 1, 0x01, 3, 0}, {0, 0, 0x02, 0, 1},
                        {1, 1, 0x05, 2, 0}, {1, 0, 0x06, 1, 1}, {2, 0, 0x01, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.row) << "," << int(c.col) << " bits " << std::hex << int(c.bits));
    Trace t = checked(0x01D618, [&] {
      w(0x1BB3) = c.row;
      w(0x1BB4) = c.col;
      battle_pad_script({{pad_high(c.bits), 0}});
    });
    EXPECT_EQ(t.wram[0x1BB3], c.row_after);
    EXPECT_EQ(t.wram[0x1BB4], c.col_after);
    EXPECT_EQ(t.wram[0x0160], 0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0x0304 + k], k % 2 ? 0xF0 : 0xFF);
    EXPECT_EQ(t.end.A & 0xFF, 0xF0);
    EXPECT_EQ(t.end.Y, 0x030C);
  }
}

// The adjustment screen on one read each: rows stepping and values clamped.
TEST(BattleValues, AdjustmentRows) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t row, bits;
    uint8_t a, b, comp;  // StepSettingA, StepSettingB, $1BA9 before
    uint8_t row_after, a_after, b_after, comp_after;
  };
  const Case cases[] = {
      {0, 0x08, 2, 2, 5, 5, 2, 2, 5},    // row 0 back: 5
      {5, 0x04, 2, 2, 5, 0, 2, 2, 5},    // row 5 on: 0
      {0, 0x0C, 2, 2, 5, 0, 2, 2, 5},    // both: unchanged
      {0, 0x02, 0, 2, 5, 0, 0, 2, 5},    // 0 stays 0
      {0, 0x01, 5, 2, 5, 0, 5, 2, 5},    // 5 stays 5
      {1, 0x01, 2, 4, 5, 1, 2, 5, 5},
      {4, 0x02, 2, 2, 0, 4, 2, 2, 0},    // a component of 0 stays 0
      {4, 0x01, 2, 2, 31, 4, 2, 2, 31},  // 31 stays 31
      {4, 0x03, 2, 2, 0, 4, 2, 2, 1},    // decrease refused, increase taken
      {4, 0x03, 2, 2, 7, 4, 2, 2, 7},
      {3, 0x05, 2, 2, 7, 4, 2, 2, 8},    // the change applies to the new row
      {4, 0x81, 2, 2, 7, 4, 2, 2, 7},    // the leave bit: nothing changes
      {0, 0x01, 2, 2, 5, 0, 3, 2, 5},    // 2 goes up to 3
      {1, 0x02, 2, 0, 5, 1, 2, 0, 5},    // row 1: 0 stays 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << int(c.row) << " bits " << std::hex << int(c.bits));
    Trace t = checked(0x01D176, [&] {
      w(0x1BA7) = c.row;
      w(0x16AC) = c.a;
      w(0x16AD) = c.b;
      // The components come from the colour word at set-up.
      w16(0x16AA, (uint16_t)(3 | c.comp << 5 | 9 << 10));
      battle_pad_script({{pad_high(c.bits), 0}});
    });
    EXPECT_EQ(t.wram[0x1BA7], c.row_after);
    EXPECT_EQ(t.wram[0x16AC], c.a_after);
    EXPECT_EQ(t.wram[0x16AD], c.b_after);
    EXPECT_EQ(t.wram[0x1BA9], c.comp_after);
    EXPECT_EQ(t.end.A & 0xFF, 0x80);
  }
  // Bit 15 of the colour word gives the third component 32 or more, which an
  // increase takes on (only the result 32 is refused).
  Trace t = checked(0x01D176, [] {
    w(0x1BA7) = 5;
    w16(0x16AA, (uint16_t)(0x8000 | 3 << 10));
    battle_pad_script({{pad_high(0x01), 0}});
  });
  EXPECT_EQ(t.wram[0x1BAA], 36);
}

// The adjustment screen's subroutines: the colour split and pack, the sound
// option, the column choice, the attribute runs and the tile run.
TEST(BattleValues, AdjustmentSubroutines) {
  ASSERT_TRUE(select_module("main"));
  struct Split {
    uint16_t x, word;
    uint8_t c0, c1, c2;
  };
  for (const Split& c : {Split{0xFFFF, 0x0000, 0x1F, 0x00, 0x3F}, Split{0x7FFF, 0x7FFF, 0x1F, 0x1F, 0x1F},
                         Split{0x1234, 0x1234, 0x14, 0x11, 0x04}}) {
    Trace t = checked(0x01D379, [&] {
      g_state.X = c.x;
      w16(0x16AA, c.word);
    });
    EXPECT_EQ(t.wram[0x1BA8], c.c0);
    EXPECT_EQ(t.wram[0x1BA9], c.c1);
    EXPECT_EQ(t.wram[0x1BAA], c.c2);
    EXPECT_EQ(r16(t, 0x0145), c.x);
  }
  struct Pack {
    uint8_t c0, c1, c2, dp44;
    uint16_t word;
  };
  for (const Pack& c : {Pack{0x1F, 0x1F, 0x1F, 0, 0x7FFF}, Pack{0, 0, 0, 0, 0}, Pack{0, 1, 0, 1, 0x2020}}) {
    Trace t = checked(0x01D356, [&] {
      w(0x1BA8) = c.c0;
      w(0x1BA9) = c.c1;
      w(0x1BAA) = c.c2;
      dp(0x44) = c.dp44;
    });
    EXPECT_EQ(r16(t, 0x0145), c.word);
  }
  for (uint8_t before : {0xFE, 0x01}) {
    Trace t = checked(0x01D3CB, [before] { w(0x16B6) = before; });
    EXPECT_EQ(t.wram[0x16B6], before ^ 1);
    EXPECT_EQ(writes_to(t, 0x1E00)[0], 0x90);
    EXPECT_EQ(writes_to(t, 0x1E01)[0], (before ^ 1) & 1);
  }
  for (uint8_t a : {0xFF, 0xFE}) {
    Trace t = checked(0x01D3C0, [a] { g_state.A = a; });
    EXPECT_EQ(t.end.A & 0xFF, a & 1 ? 0xA0 : 0x68);
  }
  {
    Trace t = checked(0x01D424, [] { g_state.Y = 0xB81F; });
    for (uint16_t a : {0xB81F, 0xB823, 0xB827, 0xB82B, 0xB82F, 0xB833}) EXPECT_EQ(t.wram[a], 0x04);
    EXPECT_EQ(t.end.Y, 0xB837);
    EXPECT_EQ(t.end.X, 0);
    t = checked(0x01D41B, [] {});
    EXPECT_EQ(t.end.Y, 0xB937);
  }
  for (uint16_t start : {0, 8}) {
    Trace t = checked(0x01D335, [start] {
      g_state.Y = 0xBB22;
      dp_w16(0x41, start);
    });
    EXPECT_EQ(t.end.Y, start ? 0xBB24 : 0xBB22 + 18);
    EXPECT_EQ(t.end.X, 9);
    EXPECT_EQ(t.wram[0xBB22], start ? 0xA8 : 0xA0);
  }
}

// The cursor places entry 0 by the choice byte; the list redraw keeps A.
TEST(BattleValues, CursorAndListRedraw) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t choice : {0x00, 0x01, 0xFF}) {
    Trace t = checked(0x01D544, [choice] {
      dp(0x60) = choice;
      dp(0x3F) = 0x36;
      g_state.DB = 0x00;
    });
    EXPECT_EQ(t.wram[0x0300], choice ? 0xB8 : 0x58);
    EXPECT_EQ(t.wram[0x0301], 0x0E);
    EXPECT_EQ(t.wram[0x0302], 0x0A);
    EXPECT_EQ(t.wram[0x0303], 0x36);
    EXPECT_EQ(t.wram[0x0160], choice);
    EXPECT_EQ(t.end.DB, 0x00);
  }
  Trace t = checked(0x01D5E6, [] { g_state.A = (g_state.A & 0xFF00) | 0x5A; });
  EXPECT_EQ(t.end.A & 0xFF, 0x5A);
  EXPECT_EQ(t.end.S, 0x1FE0);
}

// The register presets stop at their block moves with the table's values;
// the clear touches ten bytes; the restore copies five.
TEST(BattleValues, PresetsClearAndRestore) {
  ASSERT_TRUE(select_module("main"));
  struct Preset {
    uint32_t entry, handover;
    uint16_t a, x, y;
  };
  for (const Preset& p : {Preset{0x01D057, 0x01D062, 0x000F, 0x8110, 0xA120},
                          Preset{0x01D0AE, 0x01D0B9, 0x003F, 0xFC7D, 0x0480}}) {
    Trace t = checked(p.entry, [] {});
    const Boundary* b = boundary_at(t, p.handover);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->A, p.a);
    EXPECT_EQ(b->X, p.x);
    EXPECT_EQ(b->Y, p.y);
    EXPECT_EQ(b->m, 0);
    EXPECT_EQ(b->n, p.y >> 15);
    EXPECT_EQ(t.handovers, (std::vector<uint32_t>{p.handover}));
  }
  Trace t = checked(0x01D103, [] { w(0x1B4A) = 0x77; w(0x1B55) = 0x88; });
  for (int k = 0x1B4B; k <= 0x1B54; ++k) EXPECT_EQ(t.wram[k], 0);
  EXPECT_EQ(t.wram[0x1B4A], 0x77);
  EXPECT_EQ(t.wram[0x1B55], 0x88);
  EXPECT_EQ(t.end.m, 1);
  t = checked(0x01D434, [] {
    for (int k = 0; k < 5; ++k) w((uint16_t)(0x16AE + k)) = (uint8_t)(k + 1);
  });
  for (int k = 0; k < 5; ++k) EXPECT_EQ(t.wram[0x1A37 + k], k + 1);
}

// BattleMain's records from the setup bytes (the first writes of each
// record's two bytes: the main loop then stores them all into free records
// on a confirm input and ends through the wait for a button), and its exit
// state.
TEST(BattleValues, BattleMainRecords) {
  ASSERT_TRUE(select_module("main"));
  const uint8_t setup[8] = {0x00, 0x01, 0x53, 0x54, 0x5F, 0x60, 0xFF, 0x00};
  const uint8_t counts[8] = {0x00, 0x01, 0x01, 0x0A, 0x0A, 0x01, 0x01, 0x00};
  Trace t = checked(0x01D44F, [&] {
    for (int k = 0; k < 8; ++k) w((uint16_t)(0x1804 + k)) = setup[k];
    for (int k = 0; k < 48; ++k) w16((uint16_t)(0x1440 + 2 * k), 0);  // every record free
    dp(0xE3) = 100;
    battle_pad_script({{kPadConfirm, 0}});
    g_state.DB = 0x12;
    g_state.D = 0x0345;
    g_state.A = 0x9977;
  });
  ASSERT_TRUE(t.finished);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(writes_to(t, (uint16_t)(0xFF28 + 2 * k))[0], setup[k]) << k;
    EXPECT_EQ(writes_to(t, (uint16_t)(0xFF29 + 2 * k))[0], counts[k]) << k;
    EXPECT_EQ(t.wram[0xFF28 + 2 * k], 0) << k;
  }
  EXPECT_EQ(t.end.DB, 0x12);
  EXPECT_EQ(t.end.D, 0x0345);
  EXPECT_EQ(t.end.A >> 8, 0);
  EXPECT_EQ(t.wram[0x1BC6], 0);
  EXPECT_EQ(t.wram[0x0141], 0);
}

// The display set-up hands over at its first register store with the state
// its first instructions left; the base windows set four attribute bytes
// only while $1A02 is 0.
TEST(BattleValues, DisplaySetUpAndBaseWindows) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0x018C7F, [] {
    g_state.DB = 0x7E;
    g_state.A = 0x4455;
  });
  const Boundary* b = boundary_at(t, 0x018C8A);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->A, 0x4480);
  EXPECT_EQ(b->DB, 0x00);
  EXPECT_EQ(b->i, 1);
  EXPECT_EQ(b->S, 0x1FE0 - 2);
  EXPECT_EQ(t.wram[0x0144], 0);
  for (uint8_t flag : {0x00, 0x01}) {
    Trace u = checked(0x018919, [flag] {
      w(0x1A02) = flag;
      for (uint16_t a : {0xCA31, 0xCA33, 0xCA35, 0xCA37}) w(a) = 0x11;
    });
    for (uint16_t a : {0xCA31, 0xCA33, 0xCA35, 0xCA37}) EXPECT_EQ(u.wram[a], flag ? 0x11 : 0x24);
  }
}

// The fills and the sprite reset.
TEST(BattleValues, FillsAndSpriteReset) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0x018D2F, [] {});
  for (uint32_t a = 0xA600; a < 0xE600; a += 2) {
    bool fixed = (a >= 0xA600 && a < 0xB600) || (a >= 0xC600 && a < 0xD600);
    ASSERT_EQ(r16(t, a), fixed ? 0x2000 : 0x0000) << std::hex << a;
  }
  EXPECT_EQ(r16(t, 0x0173), 0xA600);
  EXPECT_EQ(t.end.X, 0);
  EXPECT_EQ(t.end.Y, 0x1000);
  EXPECT_EQ(t.end.A, 0x2000);
  EXPECT_EQ(t.end.m, 1);
  t = checked(0x018D3D, [] {
    dp_w16(0x41, 0x0100);
    w16(0xB600, 0x1234);
    w16(0xC6FE, 0x5678);
  });
  EXPECT_EQ(r16(t, 0xB600), 0x1234);
  EXPECT_EQ(r16(t, 0xB700), 0x0100);
  EXPECT_EQ(r16(t, 0xC6FE), 0x0100);
  t = checked(0x018D47, [] { dp_w16(0x41, 2); });
  EXPECT_EQ(r16(t, 0xE600), 0x0002);
  t = checked(0x018D6C, [] { g_state.DB = 0x12; g_state.D = 0x2222; });
  for (int k = 0; k < 128; ++k) {
    ASSERT_EQ(r16(t, 0x0300 + 4 * k), 0xF0FF);
    ASSERT_EQ(r16(t, 0x0302 + 4 * k), 0x3000);
  }
  EXPECT_EQ(t.wram[0x0500], 0xAA);
  EXPECT_EQ(t.wram[0x0501], 0xAA);
  for (int k = 0x0502; k < 0x0520; ++k) EXPECT_EQ(t.wram[k], 0);
  EXPECT_EQ(t.end.X, 0x0220);
  EXPECT_EQ(t.end.A, 0xAAAA);
}

// The clock display: hours and minutes from the seconds count.
TEST(BattleValues, ClockDisplay) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t seconds;
    std::vector<uint8_t> cells;  // from $056E (from $056C with 999 hours and more: seven cells at $056E)
  };
  const Case cases[] = {
      {0, {0xFF, 0xFF, 0x80, 0xC8, 0x80, 0x80}},
      {59, {0xFF, 0xFF, 0x80, 0xC8, 0x80, 0x80}},
      {3599, {0xFF, 0xFF, 0x80, 0xC8, 0x85, 0x89}},
      {36000, {0xFF, 0x81, 0x80, 0xC8, 0x80, 0x80}},
      {3596399, {0x89, 0x89, 0x88, 0xC8, 0x85, 0x89}},
      {3596400, {0x89, 0x89, 0x89, 0x89, 0xC8, 0x80, 0x80}},
      {16777215, {0x86, 0x86, 0x86, 0x80, 0xC8, 0x82, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Trace t = checked(0x018B95, [&] {
      dp_w16(0x29, 0xD600);
      w(0x16A4) = (uint8_t)c.seconds;
      w(0x16A5) = (uint8_t)(c.seconds >> 8);
      w(0x16A6) = (uint8_t)(c.seconds >> 16);
      w(0xD600 + 0x056C) = 0x11;
    });
    for (size_t k = 0; k < c.cells.size(); ++k) EXPECT_EQ(t.wram[0xD600 + 0x056E + 2 * k], c.cells[k]) << k;
    EXPECT_EQ(t.wram[0xD600 + 0x056C], 0x11);  // the cell left of the row is never written
  }
  // The divider keeps the carry, with the same quotient either way.
  for (uint8_t carry : {0, 1}) {
    Trace t = checked(0x018F87, [carry] {
      g_state.c = carry;
      dp(0x73) = 0xFF;
      dp(0x74) = 0xFF;
      dp(0x75) = 0xFF;
    });
    EXPECT_EQ(t.end.c, carry);
    EXPECT_EQ(t.wram[0x0173] | t.wram[0x0174] << 8 | t.wram[0x0175] << 16, 1677721);
    EXPECT_EQ(t.wram[0x011D], 5);
  }
}

// The seven-digit field: right-aligned digits, blank leading places, the
// leading digits of longer numbers dropped; with a first index of 3, four
// places.
TEST(BattleValues, SevenDigitField) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t number;
    uint16_t first;
    std::vector<uint8_t> cells;  // +2 ... +14
  };
  const Case cases[] = {
      {0, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}},
      {42, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x84, 0x82}},
      {100, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x80, 0x80}},
      {1234567, 0, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}},
      {16777215, 0, {0x86, 0x87, 0x87, 0x87, 0x82, 0x81, 0x85}},
      {1234567, 3, {0x11, 0x11, 0x11, 0x84, 0x85, 0x86, 0x87}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Trace t = checked(0x018FA8, [&] {
      dp_w16(0x29, 0xB600);
      dp_w16(0x41, c.first);
      for (int k = 0; k < 16; ++k) w((uint16_t)(0xB600 + 0x100 + k)) = 0x11;
      g_state.Y = 0x0100;
      g_state.X = (uint16_t)c.number;
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (c.number >> 16));
    });
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(t.wram[0xB700 + 2 + 2 * k], c.cells[k]) << k;
    EXPECT_EQ(t.wram[0xB700], 0x11);
    EXPECT_EQ(t.end.Y, 0x0100);
    EXPECT_EQ(t.end.X, 7);
    if (c.first == 3) EXPECT_EQ(t.wram[0x0173] | t.wram[0x0174] << 8, 123);
  }
}

// The tile-pair lookup over its edge codes, with X and Y kept.
TEST(BattleValues, TilePairLookup) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t code;
    int entry;  // -1: passes through
  };
  for (const Case& c : {Case{0x0F, 0}, Case{0x41, 50}, Case{0x00, 113}, Case{0x0E, 127}, Case{0x42, -1},
                        Case{0xFF, -1}}) {
    SCOPED_TRACE(int(c.code));
    Trace t = checked(0x018E34, [&] {
      g_state.A = c.code;
      g_state.X = 0x1357;
      g_state.Y = 0x2468;
    });
    if (c.entry < 0) {
      EXPECT_EQ(t.end.A, (uint16_t)(c.code << 8 | 0xFF));
    } else {
      uint8_t lower = title_rom_at((uint32_t)(0x1EFE1E + 2 * c.entry)),
              upper = title_rom_at((uint32_t)(0x1EFE1F + 2 * c.entry));
      EXPECT_EQ(t.end.A, (uint16_t)(lower << 8 | upper));
    }
    EXPECT_EQ(t.end.X, 0x1357);
    EXPECT_EQ(t.end.Y, 0x2468);
  }
  Trace t = checked(0x018C17, [] { dp_w16(0x4B, 0xFFF8); });
  EXPECT_EQ(t.end.Y, 0x0006);
  t = checked(0x018FC8, [] {
    g_state.A = 0xF3;
    g_state.Y = 0x0000;
    dp_w16(0x29, 0xC600);
  });
  EXPECT_EQ(t.end.X, 28);
  EXPECT_EQ(t.wram[0x0145], 0);
  EXPECT_EQ(t.wram[0x0146], 0);
}

// The strip forms: the block form for bit 7 of byte +3 whatever else; mask 0
// with $1BC2 not 0 writes nothing; mask $01 turns on word 7 alone.
TEST(BattleValues, StripForms) {
  ASSERT_TRUE(select_module("main"));
  auto strip = [](uint8_t b3, uint8_t b4, uint8_t gate) {
    return checked(0x018B02, [=] {
      g_state.X = 0x1040;
      g_state.Y = 0x0100;
      w(0x1043) = b3;
      w(0x1044) = b4;
      w(0x1041) = 0xF3;
      w(0x1BC2) = gate;
      dp_w16(0x29, 0xC600);
      dp(0x34) = 0x20;
      for (int k = 0; k < 0x80; ++k) w((uint16_t)(0xC700 + k)) = 0x11;
    });
  };
  Trace t = strip(0x80, 0x40, 1);
  EXPECT_NE(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x0182CDu), 0);
  EXPECT_EQ(r16(t, 0x0148), 0x1040);
  t = strip(0x00, 0x00, 1);
  for (int k = 0; k < 0x80; ++k) EXPECT_EQ(t.wram[0xC700 + k], 0x11) << k;
  EXPECT_EQ(t.end.A & 0xFF, 1);
  t = strip(0x00, 0x40, 0);
  EXPECT_EQ(t.wram[0xC700 + 0x5A], 0x28);
  EXPECT_EQ(t.wram[0xC700 + 0x5B], 0x02 | 0x20);  // the byte at $01:8B8D OR dp $34
  for (int col = 6; col <= 12; ++col) {
    EXPECT_EQ(t.wram[0xC700 + 0x40 + 2 * col], 0xFF);
    EXPECT_EQ(t.wram[0xC700 + 0x41 + 2 * col], 0x11);
  }
  for (int col = 6; col <= 13; ++col) EXPECT_EQ(t.wram[0xC700 + 2 * col], 0xFF);
}

// The sprite blocks: parked and built.
TEST(BattleValues, SpriteBlocks) {
  ASSERT_TRUE(select_module("main"));
  // Record 4 fails its test: 32 entries from entry 80 parked.
  Trace t = checked(0x018E70, [] {
    g_state.A = 4;
    g_state.Y = 0x3344;
    w(0x1100) = 0x40;
  });
  for (int k = 0; k < 32; ++k) {
    ASSERT_EQ(r16(t, 0x0440 + 4 * k), 0xF0FF);
    ASSERT_EQ(r16(t, 0x0442 + 4 * k), 0x3000);
  }
  EXPECT_EQ(t.end.A & 0xFF, 4);
  EXPECT_EQ(t.end.Y, 0x3344);
  EXPECT_EQ(t.end.X, 0);
  EXPECT_EQ(r16(t, 0x011E), 0x3344);
  // Block 0 at $1020 with dp $C1 = 0.
  t = checked(0x018E70, [] {
    g_state.A = 0;
    g_state.Y = 0x1020;
    w(0x1000) = 0x01;
    dp(0xC1) = 0;
  });
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(r16(t, 0x0340 + 16 * r + 4 * c), 0x1020 + 0x0800 * r + 8 * c);
      EXPECT_EQ(r16(t, 0x0342 + 16 * r + 4 * c), 0x0620 + 4 * r + c);
    }
  EXPECT_EQ(r16(t, 0x011E), 0x2840);
  EXPECT_EQ(r16(t, 0x0120), 0x0630);
  // The position words of block 2: base 10 when $16A8 is not 0, else dp $41.
  for (uint8_t flag : {1, 0}) {
    Trace u = checked(0x018948, [flag] {
      g_state.A = 2;
      w(0x1080) = 0x01;
      w(0x16A8) = flag;
    });
    EXPECT_EQ(u.end.X, flag ? 0x000E : 0x0004);
    EXPECT_EQ(u.end.Y, flag ? 0x2040 + 0x0808 * 2 : 0x1020 + 0x0808 * 2);
  }
}

// One slot's upload and the per-slot set-up.
TEST(BattleValues, SlotUploads) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0x018DD0, [] {
    dp(0x5A) = 1;
    dp(0x5B) = 1;
    dp(0x5C) = 0x02;
  });
  EXPECT_EQ(r16(t, 0x011F), 0x9000);
  EXPECT_EQ(t.wram[0x0121], 0x1A);
  EXPECT_EQ(r16(t, 0x0122), 0x0600);
  EXPECT_EQ(r16(t, 0x011D), 0x5300);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(t.wram[0xFE48 + k], title_rom_at((uint32_t)(0x1CFD40 + k))) << k;
  t = checked(0x018DD0, [] {
    dp(0x5A) = 1;
    dp(0x5B) = 0;
    dp(0x5C) = 0x10;
  });
  EXPECT_EQ(r16(t, 0x011F), 0x0000);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(t.wram[0xFE28 + k], title_rom_at((uint32_t)(0x1CFD00 + k))) << k;
  t = checked(0x018DA2, [] {
    for (int k = 0; k < 5; ++k) w((uint16_t)(0x1000 + 0x40 * k)) = 0xC0;
  });
  const uint8_t want[10] = {0, 0, 0, 1, 0, 2, 0, 3, 0, 4};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(t.wram[0x1A67 + k], want[k]) << k;
  EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x018E04u), 0);
}

// The work-area clear and the lookup entry.
TEST(BattleValues, WorkAreaClearAndLookup) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0x018C67, [] {
    w(0x16B7) = 1;
    g_state.X = 0x1111;
    g_state.Y = 0x2222;
  });
  EXPECT_EQ(t.end.X, 0x1111);
  EXPECT_EQ(t.end.Y, 0x2222);
  for (uint16_t start : {0x0000, 0x0010}) {
    t = checked(0x018C67, [start] {
      w(0x16B7) = 0;
      dp_w16(0x41, start);
      w((uint16_t)(0x1BEB + start)) = 0x77;
      w(0x1000) = 0x40;
      w(0x1040) = 0x02;
    });
    // Cleared, then the slot search writes the first slot (1) into $1B3E and
    // $1B8A and $FFD8 into $1BA5.
    for (int k = 0; k < 235; ++k) {
      uint16_t a = (uint16_t)(0x1B00 + start + k);
      uint8_t want = a == 0x1B3E || a == 0x1B8A ? 1 : a == 0x1BA5 ? 0xD8 : a == 0x1BA6 ? 0xFF : 0;
      ASSERT_EQ(t.wram[a], want) << std::hex << a;
    }
    EXPECT_EQ(t.wram[0x1BEB + start], 0x77);
    EXPECT_EQ(t.wram[0x01E7], 1);
    EXPECT_EQ(t.end.X, 0xFFD8);
  }
  t = checked(0x0188BF, [] { dp(0xE8) = 2; });
  EXPECT_EQ(r16(t, 0x0120), 0xDFA0 + 8 * 2);
  EXPECT_EQ(t.wram[0x3040], 3);
}

// One character panel: the entry's characters, the fixed tiles, the number
// of byte +2 and the four words, all in the attribute of byte +3's bit 7; a
// record whose byte +0 has bits 0-5 clear draws nothing.
TEST(BattleValues, CharacterPanel) {
  ASSERT_TRUE(select_module("main"));
  auto panel = [](uint8_t b0, uint8_t b3) {
    return checked(0x01899B, [=] {
      dp_w16(0x29, 0xD600);
      for (int k = 0; k < 0x400; ++k) w((uint16_t)(0xD600 + k)) = 0x11;
      w(0x1040) = b0;
      w(0x1042) = 5;
      w(0x1043) = b3;
      w16(0x1047, 0);
      w16(0x1049, 7);
      w16(0x104B, 105);
      w16(0x104D, 12345);
      g_state.Y = 0x1040;
      g_state.X = 0x004E;
    });
  };
  Trace t = panel(0x01, 0x80);
  const uint16_t p = 0xD600 + 0x004E;
  auto tile = [&](int row, int col) { return cell(t, p, row, col); };
  auto attr = [&](int row, int col) { return cell(t, p, row, col, 1); };
  EXPECT_EQ(tile(2, 2), 0x4D);
  EXPECT_EQ(tile(2, 3), 0x60);
  EXPECT_EQ(tile(2, 4), 0x71);
  EXPECT_EQ(tile(2, 5), 0x60);
  EXPECT_EQ(tile(2, 6), 0x67);
  EXPECT_EQ(tile(3, 2), 0x49);
  EXPECT_EQ(tile(3, 3), 0x51);
  EXPECT_EQ(tile(4, 2), 0x4E);
  EXPECT_EQ(tile(4, 3), 0x51);
  EXPECT_EQ(tile(3, 9), 0xC7);
  EXPECT_EQ(tile(4, 9), 0xC7);
  EXPECT_EQ(tile(2, 12), 0xFF);
  EXPECT_EQ(tile(2, 13), 0x85);
  const uint8_t words[4][4] = {{0xFF, 0xFF, 0xFF, 0x80}, {0xFF, 0xFF, 0xFF, 0x87}, {0xFF, 0x81, 0x80, 0x85},
                               {0x8C, 0x83, 0x84, 0x85}};
  const int at[4][2] = {{3, 5}, {3, 10}, {4, 5}, {4, 10}};
  for (int k = 0; k < 4; ++k)
    for (int d = 0; d < 4; ++d) EXPECT_EQ(tile(at[k][0], at[k][1] + d), words[k][d]) << k << "," << d;
  for (int col = 0; col < 7; ++col) {
    EXPECT_EQ(attr(0, col), 0x04);
    EXPECT_EQ(attr(1, col), 0x04);
  }
  for (int row = 2; row < 5; ++row)
    for (int col = 0; col < 14; ++col) EXPECT_EQ(attr(row, col), 0x04);
  EXPECT_EQ(r16(t, 0x014B), 0x004E + 0x84);
  t = panel(0x01, 0x7F);
  EXPECT_EQ(attr(2, 0), 0x00);
  t = panel(0x40, 0x80);
  for (int k = 0; k < 0x400; ++k) ASSERT_EQ(t.wram[0xD600 + k], 0x11) << k;
  EXPECT_EQ(t.end.A & 0xFF, 0);
}

// The slot selection loop: the start slot skips records that fail, the
// exits in their order; with $1BB8 clear a move passes over the skipped
// records, back from 0 and on from 2 (then a confirm).
TEST(BattleValues, SlotSelection) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t start, flag;  // dp $E7, $1B27
    uint16_t pad;
    uint8_t slot_after, result;
    int moves = -1;  // $1BB8 (-1: as drawn)
  };
  const Case cases[] = {{3, 0, 0x0080, 0, 0x10},   {3, 1, 0x0180, 0, 0x7F},   {1, 0, 0x8080, 1, 0x21},
                        {1, 0, 0x8000, 1, 0xFF},   {2, 0, 0x0180, 2, 0x32},   {0, 0, 0x0800, 2, 0x32, 0},
                        {2, 0, 0x0400, 0, 0x10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.start) << " pad " << std::hex << c.pad);
    Trace t = checked(0x018A54, [&] {
      w(0x1000) = 0x01;
      w(0x1040) = 0x02;
      w(0x1080) = 0x03;
      w(0x10C0) = 0x40;  // records 3 and 4 are skipped
      w(0x1100) = 0x80;
      dp(0xE7) = c.start;
      w(0x1B27) = c.flag;
      if (c.moves >= 0) w(0x1BB8) = (uint8_t)c.moves;
      battle_pad_script({{c.pad, 0}, {kPadConfirm, 0}});
    });
    EXPECT_EQ(t.wram[0x01E7], c.slot_after);
    EXPECT_EQ(t.wram[0x01E8], c.result);
    EXPECT_EQ(t.end.A & 0xFF, c.result);
    EXPECT_EQ(t.wram[0x0301], 40 * c.slot_after + 16);
  }
}

// $82FB leaves Y on the text's terminator and X, D and DB as they were; the
// sprite blocks' routine returns as its last block does; the re-set-up ends
// in the base windows' return.
TEST(BattleValues, WindowTextSpriteBlocksAndResetUp) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0x0182FB, [] {
    g_state.Y = 0xD82A;
    g_state.X = 0x4455;
  });
  EXPECT_EQ(t.end.Y, 0xD839);
  EXPECT_EQ(t.end.X, 0x4455);
  EXPECT_EQ(t.end.D, 0x0100);
  EXPECT_EQ(t.end.DB, 0x7E);
  t = checked(0x0188FD, [] {});
  EXPECT_EQ(t.end.A & 0xFF, 4);
  EXPECT_EQ(t.end.X, 0);
  EXPECT_EQ(t.wram[0x01C1], 0);
  t = checked(0x018C0B, [] { w(0x1A02) = 0; });
  EXPECT_EQ(t.wram[0xCA31], 0x24);
  EXPECT_EQ(t.end.S, 0x1FE0);
}

// A request left pending by the merge opens the exchange menu once and is
// cleared.
TEST(BattleValues, ExchangeRequestAfterAMerge) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0x01D4AF, [] {
    for (int k = 0; k < 8; ++k) w16((uint16_t)(0xFF28 + 2 * k), 0);
    w16(0xFF28, 0x0130);  // one record no entry takes
    for (int k = 0; k < 48; ++k) w16((uint16_t)(0x1440 + 2 * k), (uint16_t)(0x63 << 8 | (0x70 + k)));
    dp(0xE3) = 0;
    w(0x1A83) = 1;
    battle_pad_script({{kPadConfirm, 0}});
  });
  EXPECT_EQ(std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x01D618u), 1);
  EXPECT_EQ(t.wram[0x1A83], 0);
  EXPECT_EQ(r16(t, 0xFF28), 0x0130);
}

// The template's direct-page and indexed edges: with D = $1FBD the store to
// dp $43 reaches $2000 and hands over, with D = $1FBC it runs and the 16-bit
// LDX $43 after it (its high byte at $2000) hands over; LDA $FF28,X with
// X = $00D8 under DB = $7E reads $7F:0000.
TEST(BattleValues, TemplateAddressEdges) {
  ASSERT_TRUE(select_module("main"));
  for (uint16_t d : {0x1FBD, 0x1FBC}) {
    Trace t = checked(0x0187B4, [d] {
      g_state.D = d;
      g_state.S = 0x1F00;
    }, 1, 0x7E, d);
    EXPECT_EQ(t.handovers, std::vector<uint32_t>{d == 0x1FBD ? 0x0187B4u : 0x0187B6u}) << std::hex << d;
  }
  Trace t = checked(0x01D7CE, [] {
    dp_w16(0x41, 0x00D8);
    g_con.wram[0x10000] = 0x20;  // $7F:0000, an ordinary code
  });
  EXPECT_TRUE(read_of(t, 0x7F0000));
}
