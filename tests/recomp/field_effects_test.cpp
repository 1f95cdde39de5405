// The sprite group writer, the effect sprites and the FieldScript runner of
// bank 0, $00:DD3C-$E019, recompiled from the synthetic title image with the
// title's configuration: every entry in lockstep with the interpreter floor,
// and the routines' values on the compiled code.
#include <gtest/gtest.h>

#include <random>

#include "expected_list.h"
#include "field_lockstep.h"
#include "object_records.h"

using namespace lockstep;

namespace {

uint8_t& dp(uint8_t n) { return field_dp(n); }
uint8_t& wram(uint32_t a) { return g_con.wram[a]; }
uint16_t word_at(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }
uint16_t rom_word(uint32_t a) { return (uint16_t)(title_rom_at(a) | title_rom_at(a + 1) << 8); }

// The calling state: the common field state on an ordinary map (kind 3,
// where the executor's frames end once the objects stand still) with at
// most three object records, their step counters at 0, the effect settings inside their limits and
// records in every phase.
void effects_state(const Field& f) {
  std::mt19937 r(f.seed * 2246822519u + 101);
  field_common(f, r, 0x01FC, [](std::mt19937& g) { return (uint8_t)(g() % 7); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  wram(0x1700) = 3;
  wram(0x08FE) = (uint8_t)(r() % 4);
  // Records whose step counters come round to 0 as the movement step adds
  // to them, so the script's object commands end.
  draw_settling_object_records(r);
  wram(0x0ACE) = (uint8_t)((r() % 2) ? 0 : r());
  wram(0x0ACD) = (uint8_t)(r() % (wram(0x0ACE) ? 7 : 8));
  wram(0x0ACF) = (uint8_t)(4 * (1 + r() % 16));
  wram(0x0AD0) = (uint8_t)(r() % 4);
  wram(0x0AD1) = (uint8_t)(r() % 4);
  static const uint8_t phases[] = {0xFF, 0xFE, 0x80, 0x00, 0x01, 0x02, 0x03, 0x04};
  for (int i = 0; i < 16; ++i) wram(0x0A6D + 4 * i) = phases[r() % 8];
  dp(0xE5) = (uint8_t)(r() % 3 == 0);
  dp(0xC7) = (uint8_t)((r() % 2) ? 0 : r());
  // With DB = $7E the bank-0 tables read through DB (the listed positions,
  // the phase groups and masks, the executor's step and handler tables) are
  // work RAM: the same bytes stand there.
  if (f.db == 0x7E)
    for (auto [lo, hi] : {std::pair<uint32_t, uint32_t>{0xC767, 0xC786}, {0xDF2C, 0xDF37}, {0xE2BF, 0xE345}})
      for (uint32_t a = lo; a <= hi; ++a) wram(a) = title_rom_at(a);
}

// What the callers pass: the record offset of the drawn record, a script
// (the scripts with table commands only with the executor's D = $0600).
void effects_inputs(uint32_t target, std::mt19937& r) {
  if (target == 0xDED2) {
    uint8_t i = (uint8_t)(4 * (r() % 16));
    dp(0x24) = i;
    dp(0x25) = 0;
    g_state.X = i;
    wram(0x0A6D + i) = (uint8_t)(r() % 4);
  }
  if (target == 0xDD3C) dp(0x92) = (uint8_t)(4 * (r() % 64));  // a group's entry (its loop ends at a multiple of 16)
  if (target == 0xDF63) {
    static const uint8_t scripts[] = {0, 1, 2, 3, 0x80, 0xFF, 0x21};
    uint8_t s = scripts[r() % 7];
    if (g_state.D != 0x0600 && (s == 1 || s == 0xFF)) s = 2;
    g_state.A = (uint16_t)((g_state.A & 0xFF00) | s);
  }
}

Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00, uint8_t b = 0) {
  return checked_field_run(effects_state, target, set, db, 0x0600, b);
}

const std::vector<uint32_t>& entries() {
  static const std::vector<uint32_t> e = unit_entries("bank00_effects");
  return e;
}

}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB $00
// and $7E, D $0600 and $0601, the accumulator's high byte 0 and 1 (the
// effect pass and its drawing only with 0, as their caller has it).
TEST(FieldEffectsUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(entries(), {CallKind::Jsr, CallKind::JsrDispatch},
                             field_runner_with(effects_state, effects_inputs), [](uint32_t target, uint8_t b) {
                               // With B != 0 the phase's group offset is read $100 bytes on, from code: its
                               // entry loop, which ends at a multiple of 16, never ends (in the floor too).
                               return b && (target == 0xDE2F || target == 0xDED2);
                             });
}

// A yield forced at every deadline test and a hand-over forced at every
// guard step of one pass (the first 96 of each entry, then 12 spread over
// the rest; every step of $DE2F).
TEST(FieldEffectsUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(entries(), CallKind::Jsr, field_runner_with(effects_state, effects_inputs),
                           [](uint32_t target, uint64_t total) {
                             return target == 0xDE2F ? forced_picks(total, total, 0) : forced_picks(total, 96, 12);
                           });
}

// With the field code's DB = $00 no routine of the unit reaches a register:
// each runs its own instructions natively.
TEST(FieldEffectsUnit, RunsNativelyToItsReturn) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : entries()) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace t = checked(target, [&] {
      std::mt19937 r(target);
      effects_inputs(target, r);
    });
    EXPECT_TRUE(handovers_between(t, 0xDD3C, 0xE019).empty());
    EXPECT_GT(t.compiled_pcs.size(), 5u);
  }
}

// The runner's records: the edge cases of the stream, as one table.
TEST(FieldEffectsValues, ScriptRecords) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t script;
    std::vector<std::vector<uint8_t>> groups;  // each group copied (with its $FF)
    std::vector<uint8_t> runs;                 // the repeat count set for each
  };
  const Case cases[] = {
      {0x21, {}, {}},  // only $FF
      {1,
       {{0xE2, 0x05, 0x06, 0xFF}, {0xFE, 0x01, 0x02, 0x03, 0x04, 0xFF}, {0xDB, 0x07, 0xFF}, {0xDA, 0xFF}, {0x20, 0xFF}},
       {1, 1, 1, 1, 1}},
      {2, {{0x41, 0x42, 0xFF}}, {3}},
      {0xFF, {{0xDA, 0xFF}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "script $" << std::hex << int(c.script));
    Trace t = checked(0xDF63, [&] {
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | c.script);
      wram(0x08FE) = 0;
    });
    // The command-group buffer as each record fills it: a write to $09D5
    // starts the next group.
    std::vector<std::vector<uint8_t>> groups;
    for (const Access& a : t.accesses) {
      uint16_t at = (uint16_t)a.addr;
      if (!a.write || (a.addr >> 16) != 0 || at < 0x09D5 || at >= 0x0A15) continue;
      if (at == 0x09D5) groups.emplace_back();
      if (!groups.empty()) groups.back().push_back(a.value);
    }
    EXPECT_EQ(groups, c.groups);
    uint32_t executor_runs = 0;
    for (uint8_t n : c.runs) executor_runs += n;
    EXPECT_EQ(entered(t, 0xE01A), executor_runs);
    // The position ends on the script's $FF.
    EXPECT_EQ(title_rom_at(0x128200 + word_at(t, 0x09D3)), 0xFF);
    EXPECT_EQ(t.wram[0x0680], 0x0F);
    EXPECT_EQ(t.wram[0x06E0], 0x01);
    EXPECT_EQ((uint8_t)t.end.A, 0x01);
    EXPECT_EQ(t.end.X, wram(0x1703) * 64);
  }
  // Script $80's offset at $12:8100; the end runs $15:C864 only while the
  // shown record is not in use.
  for (uint8_t in_use : {0, 1}) {
    Trace t = checked(0xDF63, [&] {
      g_state.A = 0x80;
      wram(0x1703) = 2;
      wram(0x1000 + 128) = in_use;
    });
    EXPECT_TRUE(read_of(t, 0x128100));
    EXPECT_TRUE(read_of(t, 0x128101));
    EXPECT_EQ(entered(t, 0x15C864), in_use ? 0u : 1u);
  }
  // $EB with a count of 0 runs its group 256 times.
  Trace t = checked(0xDF63, [&] {
    g_state.A = 4;
    wram(0x08FE) = 0;
    dp(0xAB) = 0;
  }, 0x7E);
  EXPECT_EQ(entered(t, 0xE01A), 256u);
  EXPECT_EQ(t.wram[0x0A15], 1) << "set again by the record loop's head";
}

// The effect's colours and phases.
TEST(FieldEffectsValues, ColoursAndPhases) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t p, variant;
    uint32_t from;
    uint16_t to;
  } cases[] = {{3, 0, 0x0D81F0, 0x0E3B}, {6, 2, 0x0D8200, 0x0EBB}, {8, 0, 0x0D81F0, 0x0DDB}, {0, 1, 0x0D8200, 0x0DFB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.p) << " " << int(c.variant));
    Trace t = checked(0xDDED, [&] {
      wram(0x0ACD) = c.p;
      wram(0x0ACE) = c.variant;
      dp(0xE5) = 1;
    });
    for (int k = 0; k < 16; ++k) EXPECT_EQ(t.wram[c.to + k], title_rom_at(c.from + k)) << k;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.wram[0x0A6D + 4 * i], (uint8_t)~(i & 3)) << i;
    EXPECT_EQ(t.wram[0x06E5], 0);
    EXPECT_EQ(t.end.X, 0x0040);
    EXPECT_EQ((uint8_t)t.end.A, 0xFC);
  }
}

// Passes of the effect, each from the records the one before left: after
// the reset the records 0-3 are placed at ticks 1-4, each shows its four
// phases and is placed anew four ticks later; a stop parks the due ones.
TEST(FieldEffectsValues, EffectPasses) {
  ASSERT_TRUE(select_module("main"));
  std::vector<uint8_t> records(64), settings;
  {
    Trace t = checked(0xDDED, [] { wram(0x0ACD) = 2; wram(0x0ACE) = 0; });
    records.assign(t.wram.begin() + 0x0A6D, t.wram.begin() + 0x0AAD);
  }
  uint8_t cursor = 0x40, list = 0xFF;
  uint16_t ticks = 1;
  for (int pass = 1; pass <= 12; ++pass) {
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    bool tick = pass % 2 == 1;  // every other pass is a tick
    Trace t = checked(0xDE2F, [&] {
      // Lines of the console's length: the pass ends inside the frame, before
      // the NMI handler advances the frame counter it reads.
      beam_start(1364, 0x81);
      std::copy(records.begin(), records.end(), g_con.wram + 0x0A6D);
      wram(0x0ACD) = 2;
      wram(0x0ACE) = 0;
      wram(0x0ACF) = 0x10;  // four records
      wram(0x0AD0) = 1;
      wram(0x0AD1) = 3;
      wram(0x0AD2) = (uint8_t)ticks;
      wram(0x0AD3) = (uint8_t)(ticks >> 8);
      wram(0x0AD4) = 0x70;
      wram(0x0AD5) = 0x70;
      dp(0x7A) = tick ? 0x08 : 0x03;
      dp(0xE5) = pass >= 11;
      dp(0x78) = cursor;
      dp(0xC7) = list;
    });
    int tick_no = (pass + 1) / 2;
    for (int i = 0; i < 4; ++i) {
      int8_t phase = (int8_t)t.wram[0x0A6D + 4 * i];
      int since = tick_no - (i + 1);  // ticks since record i was first placed
      if (pass >= 11 && since >= 0 && since % 4 == 0 && tick) {
        EXPECT_EQ((uint8_t)phase, 0xFF) << "record " << i << " parked";
      } else if (since < 0) {
        EXPECT_LT(phase, 0) << "record " << i;
        EXPECT_EQ(t.wram[0x0301 + 16 * i], 0xF0) << "not drawn";
      } else if (pass < 11) {
        EXPECT_EQ(phase, since % 4) << "record " << i;
        uint8_t g = title_rom_at(0x00DF2C + phase);
        EXPECT_EQ(t.wram[0x0302 + 16 * i], title_rom_at(0x14F9D8 + g)) << "record " << i << " drawn";
      }
    }
    // The first placing takes the listed pair 14 ((dp $C7 - 1) AND $0F) and
    // dp $C7 wraps to 0; the later ones are random (masks $1F and $7F).
    if (pass == 1) {
      EXPECT_EQ(t.wram[0x0A6E], (uint8_t)(title_rom_at(0xC767 + 28) + 0x70));
      EXPECT_EQ(t.wram[0x0A6F], (uint8_t)(title_rom_at(0xC768 + 28) + 0x70));
      EXPECT_EQ(t.wram[0x06C7], 0);
    }
    if (pass == 3) {
      uint8_t rx = title_rom_at(0x14EE00 + cursor), ry = title_rom_at(0x14EE00 + cursor + 1);
      EXPECT_EQ(t.wram[0x0A72], (uint8_t)((rx & 0x1F) + 0x70));
      EXPECT_EQ(t.wram[0x0A73], (uint8_t)((ry & 0x7F) + 0x70));
    }
    EXPECT_EQ(word_at(t, 0x0AD2), (uint16_t)(ticks - (tick ? 1 : 0)));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0x0500 + k], 0xAA);
    for (int k = 8; k < 32; ++k) EXPECT_EQ(t.wram[0x0500 + k], 0x00);
    records.assign(t.wram.begin() + 0x0A6D, t.wram.begin() + 0x0AAD);
    cursor = t.wram[0x0678];
    list = t.wram[0x06C7];
    ticks = (uint16_t)(word_at(t, 0x0AD2));
  }
  EXPECT_EQ(ticks, 0xFFFB) << "$0000 became $FFFF at the second tick";
}

// One record's sprites: a hidden entry (dy $FF) and the attribute bits;
// x wraps without x bit 8.
TEST(FieldEffectsValues, RecordSprites) {
  ASSERT_TRUE(select_module("main"));
  Trace t = checked(0xDED2, [] {
    dp(0x24) = 8;
    dp(0x25) = 0;
    g_state.X = 8;
    wram(0x0A6D + 8) = 1;     // phase 1: group $10
    wram(0x0A6E + 8) = 0xFC;  // x
    wram(0x0A6F + 8) = 0x20;  // y
    wram(0x0ACD) = 6;
    wram(0x0ACE) = 2;
    for (int k = 0; k < 32; ++k) wram(0x0500 + k) = 0x55;
  });
  uint32_t g = 0x14F9D6 + title_rom_at(0xDF2D);
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    uint8_t dy = title_rom_at(g + 4 * e + 1);
    EXPECT_EQ(t.wram[0x0320 + 4 * e], (uint8_t)(0xFC + title_rom_at(g + 4 * e)));
    EXPECT_EQ(t.wram[0x0321 + 4 * e], dy == 0xFF ? 0xF0 : (uint8_t)(0x20 + dy));
    EXPECT_EQ(t.wram[0x0322 + 4 * e], title_rom_at(g + 4 * e + 2));
    EXPECT_EQ(t.wram[0x0323 + 4 * e], (uint8_t)(12 | 2 | title_rom_at(g + 4 * e + 3)));
  }
  for (int k = 0; k < 32; ++k) EXPECT_EQ(t.wram[0x0500 + k], 0x55) << "high table untouched";
  EXPECT_EQ((uint8_t)t.end.A, 0);
  Trace h = checked(0xDF47, [] {});
  for (int k = 0; k < 16; ++k) EXPECT_EQ(h.wram[0x0500 + k], 0xAA);
  EXPECT_EQ(h.end.X, 0x0010);
}

// The sprite group writer: two or four entries by dp $92, x bit 8 from the
// 16-bit sum, y corrected by dp $AD.
TEST(FieldEffectsValues, SpriteGroupWriter) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t b, group, t7a;
    uint16_t x;
    uint8_t y, ad;
    int entries;
  } cases[] = {
      {0x00, 0x00, 0x00, 0x0040, 0x50, 0x00, 4}, {0x00, 0x08, 0x00, 0x0040, 0x50, 0x00, 2},
      {0x00, 0x08, 0x02, 0x0040, 0x50, 0x00, 2}, {0x01, 0x30, 0x00, 0x00F8, 0x00, 0x09, 4},
      {0x00, 0x00, 0x00, 0xFFF8, 0x10, 0x00, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.group) << " x=" << c.x);
    Trace t = checked(0xDD3C, [&] {
      dp(0x7A) = c.t7a;
      dp(0x92) = c.group;
      dp(0x0C) = (uint8_t)c.x;
      dp(0x0D) = (uint8_t)(c.x >> 8);
      dp(0x0E) = c.y;
      dp(0xAD) = c.ad;
      dp(0x8F) = 0x20;
      dp(0x91) = 0x01;
      g_state.Y = 0x0010;  // entry 4
      for (int k = 0; k < 32; ++k) wram(0x0500 + k) = 0;
    }, 0x00, c.b);
    uint32_t x0 = c.b * 256 + (uint8_t)(16 * ((c.t7a >> 1) & 1) + c.group);
    int n = 0;
    for (uint32_t x = x0; n == 0 || (x & 0x0F); x += 4, ++n) {
      uint32_t e = 0x15BFB4 + x;
      uint16_t sx = (uint16_t)(c.x + title_rom_at(e));
      EXPECT_EQ(t.wram[0x0310 + 4 * n], (uint8_t)sx) << n;
      EXPECT_EQ(t.wram[0x0311 + 4 * n], (uint8_t)(title_rom_at(e + 1) + c.y - c.ad + 8)) << n;
      EXPECT_EQ(t.wram[0x0312 + 4 * n], (uint8_t)(title_rom_at(e + 2) + 0x20)) << n;
      EXPECT_EQ(t.wram[0x0313 + 4 * n], (uint8_t)(title_rom_at(e + 3) | 0x01)) << n;
      int entry = 4 + n;
      bool bit8 = (t.wram[0x0500 + entry / 4] >> (2 * (entry % 4))) & 1;
      EXPECT_EQ(bit8, (sx >> 8) & 1) << n;
    }
    EXPECT_EQ(n, c.entries);
    if (c.b == 1) {
      EXPECT_EQ(title_rom_at(0x15BFB4 + 0x130), 0x10);
      EXPECT_EQ(t.wram[0x0310], 0x08);
    }
  }
}
