// The NumberWindow and the ListWindow of the unit $00:A822-$AFF9 ($AAF8,
// $AB9E, $AEFC, $AF56), recompiled from the synthetic title image: each runs
// natively up to its first register access and hands over exactly there,
// and the BG3 words, DMA set-ups and cursor addresses they leave. (The
// unit's lockstep sweeps, forced yields and hand-overs run in
// field_walk_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace {

void dp_poke(uint8_t n, uint8_t v) { field_dp(n) = v; }
uint8_t dp_of(const Trace& t, uint8_t n) { return t.wram[(uint16_t)(t.end.D + n)]; }

void window_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 41);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 8); });
  use_field_handlers();  // the frame waits end in the field code's own NMI handler
  dp_poke(0xDA, (r() % 3) ? 8 : (uint8_t)r());
  dp_poke(0xE6, (uint8_t)(r() % 2));
  dp_poke(0xE7, (uint8_t)(r() % 2));
  g_state.A &= 0x00FF;
}

Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00) {
  return checked_field_run(window_state, target, set, db);
}


}  // namespace

// With DB = $00 each window routine runs its own code natively up to its
// first register access (after the frame wait for the NumberWindow's two)
// and hands over there and only there; without a redraw request the
// ListWindow's redraw hands over only in the cursor step it calls.
TEST(FieldWindowsUnit, HandOverAtTheFirstRegisterAccess) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry, lo, hi, bail;
    uint8_t da, e6;
  };
  const Case cases[] = {{0xAAF8, 0xAAF8, 0xAB9D, 0xAAFD, 8, 0}, {0xAB9E, 0xAB9E, 0xABC6, 0xABA3, 8, 0},
                        {0xAEFC, 0xAEFC, 0xAF55, 0xAF07, 8, 0}, {0xAEFC, 0xAEFC, 0xAF55, 0, 9, 0},
                        {0xAF56, 0xAF56, 0xAFF9, 0xAF85, 8, 1}, {0xAF56, 0xAEFC, 0xAF55, 0xAF07, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " dp $DA " << int(c.da) << " dp $E6 "
                                    << int(c.e6));
    Trace t = checked(c.entry, [&] {
      dp_poke(0xDA, c.da);
      dp_poke(0xE6, c.e6);
    });
    size_t before = expect_native_until(t, c.lo, c.hi, c.bail);
    EXPECT_GE(before, 2u);
    if (c.entry == 0xAAF8 || c.entry == 0xAB9E) EXPECT_EQ(entered(t, 0x8F0F), 1u);
  }
}

// The NumberWindow: its four rows by DMA from $14:F5F6 on, then the eight
// digits right-aligned (leading zero digits blank, later ones shown, the
// units digit always); the erase clears rows 4-7 from a fixed zero byte.
TEST(FieldWindowsValues, NumberWindow) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    std::vector<uint8_t> digits, shown;
  };
  const Case cases[] = {
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}},
      {{0x80, 0x80, 0x80, 0x81, 0x82, 0x83, 0x80, 0x80}, {0xFF, 0xFF, 0xFF, 0x81, 0x82, 0x83, 0x80, 0x80}},
      {{0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
      {{0x89, 0x88, 0x87, 0x86, 0x85, 0x84, 0x83, 0x82}, {0x89, 0x88, 0x87, 0x86, 0x85, 0x84, 0x83, 0x82}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "first digit $" << int(c.digits[0]));
    Trace t = checked(0xAAF8, [&] {
      for (int k = 0; k < 8; ++k) g_con.wram[0x0634 + k] = c.digits[k];
    });
    EXPECT_EQ(writes_to(t, 0x2118), c.shown);
    EXPECT_EQ(writes_to(t, 0x2119), std::vector<uint8_t>(8, 0x20));
    EXPECT_EQ(word_writes_to(t, 0x2116), (std::vector<uint16_t>{0x2892, 0x28B2, 0x28D2, 0x28F2, 0x28D3}));
    EXPECT_EQ(word_writes_to(t, 0x4302), (std::vector<uint16_t>{0xF5F6, 0xF60E, 0xF626, 0xF63E}));
    EXPECT_EQ(word_writes_to(t, 0x4305), std::vector<uint16_t>(4, 0x0018));
    EXPECT_EQ(writes_to(t, 0x4304), (std::vector<uint8_t>{0x00, 0x14}));
    EXPECT_EQ(writes_to(t, 0x4300), std::vector<uint8_t>{0x01});
    EXPECT_EQ(writes_to(t, 0x2115), std::vector<uint8_t>{0x80});
    EXPECT_NE(dp_of(t, 0x0A), 0);
    EXPECT_EQ(t.end.A & 0xFF, 0x20);
    EXPECT_EQ(t.end.X, 0x0008);
  }
  Trace t = checked(0xAB9E, [] { dp_poke(0x76, 0x5A); });
  EXPECT_EQ(dp_of(t, 0x76), 0x00);
  EXPECT_EQ(writes_to(t, 0x4300), std::vector<uint8_t>{0x09});
  EXPECT_EQ(word_writes_to(t, 0x4302), std::vector<uint16_t>{0x0676});
  EXPECT_EQ(word_writes_to(t, 0x2116), std::vector<uint16_t>{0x2880});
  EXPECT_EQ(word_writes_to(t, 0x4305), std::vector<uint16_t>{0x0100});
  EXPECT_EQ(writes_to(t, 0x420B), (std::vector<uint8_t>{0x00, 0x01}));
  EXPECT_EQ(t.end.A & 0xFF, 0x01);
  EXPECT_EQ(t.end.X, 0x0100);
}

// The ListWindow cursor: nothing unless dp $DA is 8; the erase of the old
// cursor on request; the slot and column from dp $BA + dp $8C and dp $8B.
TEST(FieldWindowsValues, ListCursor) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t da : {7, 9}) {
    Trace t = checked(0xAEFC, [&] {
      dp_poke(0xDA, da);
      dp_poke(0xE7, 1);
    });
    for (const Access& a : t.accesses) EXPECT_FALSE(a.write) << describe(a);
    EXPECT_EQ(t.end.A & 0xFF, da);
  }
  struct Case {
    uint8_t ba, c8c, c8b, e7;
    uint16_t at;
  };
  for (Case c : {Case{0x0F, 2, 1, 0, 0x2C70}, Case{0xFF, 1, 0, 0, 0x2C23}, Case{0xFF, 1, 1, 0, 0x2C30},
                 Case{0x03, 0, 0, 1, 0x2CE3}}) {
    SCOPED_TRACE(testing::Message() << std::hex << "dp $BA $" << int(c.ba) << " $8C " << int(c.c8c) << " $8B "
                                    << int(c.c8b) << " $E7 " << int(c.e7));
    Trace t = checked(0xAEFC, [&] {
      dp_poke(0xDA, 8);
      dp_poke(0xE7, c.e7);
      dp_poke(0xBA, c.ba);
      dp_poke(0x8C, c.c8c);
      dp_poke(0x8B, c.c8b);
      dp_poke(0x8D, 0x34);
      dp_poke(0x8E, 0x2D);
    });
    std::vector<uint16_t> at = word_writes_to(t, 0x2116);
    std::vector<uint8_t> lo = writes_to(t, 0x2118);
    if (c.e7) {
      EXPECT_EQ(at, (std::vector<uint16_t>{0x2D34, c.at}));
      EXPECT_EQ(lo, (std::vector<uint8_t>{0xFF, 0x14}));
    } else {
      EXPECT_EQ(at, std::vector<uint16_t>{c.at});
      EXPECT_EQ(lo, std::vector<uint8_t>{0x14});
    }
    EXPECT_EQ(dp_of(t, 0xE7), 0);
    EXPECT_EQ(dp_of(t, 0x8D) | dp_of(t, 0x8E) << 8, c.at);
    EXPECT_EQ(t.end.X, c.at);
    EXPECT_EQ(t.end.A & 0xFF, 0x20);
  }
}

// The ListWindow redraw: the four lines' upper and lower rows by DMA into
// their slots (wrapping from slot 15 to 0), only tile numbers (VMAIN = 0),
// then the cursor; with dp $E6 = 0 only the cursor step.
TEST(FieldWindowsValues, ListRedraw) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0xAF56, [] {
      dp_poke(0xE6, 0);
      dp_poke(0xDA, 9);
    });
    EXPECT_TRUE(word_writes_to(t, 0x4305).empty());
    EXPECT_EQ(entered(t, 0xAEFC), 1u);
  }
  auto redraw = [](uint8_t ba) {
    return checked(0xAF56, [&] {
      dp_poke(0xE6, 1);
      dp_poke(0xDA, 9);
      dp_poke(0xBA, ba);
    });
  };
  Trace t = redraw(0x0E);
  EXPECT_EQ(word_writes_to(t, 0x2116), (std::vector<uint16_t>{0x2F84, 0x2FA4, 0x2FC4, 0x2FE4, 0x2C04, 0x2C24, 0x2C44,
                                                      0x2C64}));
  EXPECT_EQ(word_writes_to(t, 0x4302), (std::vector<uint16_t>{0x0844, 0x0774, 0x0844, 0x078E, 0x0844, 0x07A8, 0x0844,
                                                      0x07C2}));
  EXPECT_EQ(word_writes_to(t, 0x4305), std::vector<uint16_t>(8, 0x001A));
  EXPECT_EQ(writes_to(t, 0x2115), std::vector<uint8_t>{0x00});
  EXPECT_EQ(writes_to(t, 0x4300), std::vector<uint8_t>{0x00});
  EXPECT_EQ(dp_of(t, 0xE6), 0);
  EXPECT_EQ(dp_of(t, 0x11), 0);
  EXPECT_EQ(dp_of(t, 0x14) | dp_of(t, 0x15) << 8, 0x07DC);
  EXPECT_EQ(dp_of(t, 0x12) | dp_of(t, 0x13) << 8, 0x2C84);
  EXPECT_EQ(entered(t, 0xAEFC), 1u);
  EXPECT_EQ(word_writes_to(redraw(0x12), 0x2116), word_writes_to(redraw(0x02), 0x2116));
}

namespace {

// The joypad bytes and latches each pass of the choice loop finds (dp $01,
// $02, $03, $54, $55), applied at the pass's first button test ($ABEA); a
// pass past the schedule's end keeps the last entry's buttons with A up.
struct Pass {
  uint8_t dir, a, b, latch_a, latch_b;
  bool set_latches;
};
std::vector<Pass>& schedule() {
  static std::vector<Pass> s;
  return s;
}
size_t& pass_index() {
  static size_t n = 0;
  return n;
}
void choice_hook(uint32_t pc, uint64_t step) {
  edit_hook(pc, step);
  if (pc != 0x00ABEA) return;
  size_t n = pass_index()++;
  if (schedule().empty()) return;
  const Pass& p = schedule()[std::min(n, schedule().size() - 1)];
  dp_poke(0x01, n < schedule().size() ? p.dir : 0);
  dp_poke(0x02, n < schedule().size() ? p.a : 0x00);
  dp_poke(0x03, p.b);
  if (p.set_latches && n < schedule().size()) {
    dp_poke(0x54, p.latch_a);
    dp_poke(0x55, p.latch_b);
  }
}

Trace choice_run(const std::vector<Pass>& passes, uint8_t latch_b = 0, uint8_t db = 0x00) {
  return checked(0xABC7, [&] {
    schedule() = passes;
    pass_index() = 0;
    dp_poke(0x55, latch_b);
    dp_poke(0x01, 0);
    dp_poke(0x03, 0);
    set_step_hook(choice_hook);
  }, db);
}

}  // namespace

// The two-choice window: six opening row steps, the choice loop, six closing
// steps and the final frame; B in the first pass gives 1 after 14 frames; A
// and B in one pass: A wins with the current choice; a cursor move flips the
// choice, writes both cursor cells and pauses seven frames with sound $11.
TEST(FieldWindowsValues, ChoiceWindow) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    std::vector<Pass> passes;
    uint8_t result;
    unsigned passes_run, moves;
    bool b_latched;
  };
  const Case cases[] = {
      {"B in the first pass", {{0, 0x00, 0x80, 0, 0, false}}, 1, 1, 0, true},
      {"A and B in one pass: A wins", {{0, 0x80, 0x80, 0, 0, true}}, 0, 1, 0, false},
      {"A held from before is not taken, then A", {{0, 0x80, 0, 1, 0, true}, {0, 0x00, 0, 0, 0, false},
                                                   {0, 0x80, 0, 0, 0, false}}, 0, 3, 0, false},
      {"down, then A", {{0x04, 0x00, 0, 0, 0, true}, {0, 0x80, 0, 0, 0, false}}, 1, 2, 1, false},
      {"up twice, then A with up held: no move", {{0x08, 0, 0, 0, 0, true}, {0x08, 0, 0, 0, 0, false},
                                                  {0x08, 0x80, 0, 0, 0, false}}, 0, 3, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = choice_run(c.passes);
    EXPECT_EQ(dp_of(t, 0xDB), c.result);
    EXPECT_EQ(dp_of(t, 0x8C), c.result);
    EXPECT_EQ(dp_of(t, 0xDC), 0xFF);
    EXPECT_EQ(dp_of(t, 0x3D) | dp_of(t, 0x3E) << 8, 0x2882);
    EXPECT_EQ(entered(t, 0x8F1E), 13u + c.passes_run);
    EXPECT_EQ(entered(t, 0x8F0F), 7u * c.moves);
    EXPECT_EQ(entered(t, 0xB443), 13u + c.passes_run);
    EXPECT_EQ(entered(t, 0xAE55), 1u + c.moves);
    std::vector<uint8_t> sound = writes_to(t, 0x1E00);
    EXPECT_EQ(std::count(sound.begin(), sound.end(), 0x11), (long)(1 + c.moves));
    EXPECT_EQ(dp_of(t, 0x55) != 0, c.b_latched);
    // The cursor cells: each move writes $28C4 and $2904 with the new
    // choice's cell $14 and the other $FF, attributes $20.
    std::vector<uint8_t> lo = writes_to(t, 0x2118), hi = writes_to(t, 0x2119);
    ASSERT_EQ(lo.size(), 2u * c.moves);
    uint8_t choice = 0;
    for (unsigned m = 0; m < c.moves; ++m) {
      choice ^= 1;
      EXPECT_EQ(lo[2 * m], choice == 0 ? 0x14 : 0xFF);
      EXPECT_EQ(lo[2 * m + 1], choice == 1 ? 0x14 : 0xFF);
      EXPECT_EQ(hi[2 * m], 0x20);
    }
    // The row uploads: opening n = 0-5 (window row, bottom edge, empty row),
    // closing n = 5-0, then the two empty rows of the last frame.
    std::vector<uint16_t> at = word_writes_to(t, 0x2116);
    std::vector<uint16_t> uploads;
    for (uint16_t a : at)
      if (a != 0x28C4 && a != 0x2904) uploads.push_back(a);
    std::vector<uint16_t> want;
    for (int n = 0; n <= 5; ++n)
      for (int k = 0; k < 3; ++k) want.push_back((uint16_t)(0x2882 + 32 * (n + k)));
    for (int n = 5; n >= 0; --n)
      for (int k = 0; k < 3; ++k) want.push_back((uint16_t)(0x2882 + 32 * (n + k)));
    want.push_back(0x28A2);
    want.push_back(0x2882);
    EXPECT_EQ(uploads, want);
    std::vector<uint16_t> src = word_writes_to(t, 0x4302);
    ASSERT_EQ(src.size(), want.size());
    EXPECT_EQ(src[0], 0xF656);
    EXPECT_EQ(src[1], 0xF6B6);
    EXPECT_EQ(src[2], 0xF6C6);
    EXPECT_EQ(src[15], 0xF6A6);  // window row 5 at the first closing step
    EXPECT_EQ(src.back(), 0xF6C6);
  }
}

// Without a press its latch lets through the choice loop never ends, in
// either run: both stop at the instruction budget and agree at every
// boundary up to there.
TEST(FieldWindowsValues, ChoiceWindowWaitsWithoutEnd) {
  ASSERT_TRUE(select_module("main"));
  Field f{0x00, 0x0600, 0x00, 5};
  auto set = [] {
    schedule() = {{0x00, 0x00, 0x80, 1, 1, true}};  // A up, B held but latched
    pass_index() = 0;
    set_step_hook(choice_hook);
  };
  Trace a = run_field(title_rom(), window_state, f, 0xABC7, true, CallKind::Jsr, set, 0, 0);
  Trace b = run_field(title_rom(), window_state, f, 0xABC7, false, CallKind::Jsr, set, 0, 0);
  ASSERT_FALSE(a.finished);
  ASSERT_FALSE(b.finished);
  size_t n = std::min(a.boundaries.size(), b.boundaries.size());
  ASSERT_GT(n, 100000u);
  // The budget may end the compiled run at an instruction it has not yet
  // handed over (its boundary still pending): compare up to the last one
  // both runs reached.
  if (a.boundaries[n - 1].pc == 0xFFFFFFFFu || b.boundaries[n - 1].pc == 0xFFFFFFFFu) n--;
  for (size_t k = 0; k < n; ++k) ASSERT_TRUE(a.boundaries[k] == b.boundaries[k]) << "boundary " << k;
  EXPECT_GT(pass_index(), 10u);
}

// With DB = $7E the cursor step and the choice window's cursor moves, which
// hand over at their first register store through DB = $00, run natively
// on: the cursor with and without the erase and in either column, the
// choice flipped to 1 and back to 0.
TEST(FieldWindowsValues, CursorAndChoiceMovesWithDb7E) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t e7 : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "dp $E7 " << int(e7));
    Trace t = checked(0xAEFC, [&] {
      dp_poke(0xDA, 8);
      dp_poke(0xE7, e7);
      dp_poke(0xBA, 0x03);
      dp_poke(0x8C, 0);
      dp_poke(0x8B, e7);
      dp_poke(0x8D, 0x34);
      dp_poke(0x8E, 0x2D);
    }, 0x7E);
    EXPECT_EQ(word_writes_to(t, 0x2116).back(), e7 ? 0x2CF0 : 0x2CE3);
  }
  Trace t = choice_run({{0x08, 0, 0, 0, 0, true}, {0x08, 0, 0, 0, 0, false}, {0x08, 0x80, 0, 0, 0, false}}, 0, 0x7E);
  EXPECT_EQ(dp_of(t, 0xDB), 0);
  EXPECT_EQ(writes_to(t, 0x2118).size(), 4u);
}
