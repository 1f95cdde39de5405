// The field code of bank 0, $00:EA95-$F03E (the number copies, the colour
// and tile-pair uploads, the map-kind change and the event scripts chosen by
// conditions), recompiled from the synthetic title image with the title's
// configuration: every entry in lockstep with the interpreter floor, the
// hardware registers reached natively with DB = $00, and the routines'
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace {



uint8_t& dp(uint8_t n) { return field_dp(n); }
void set_flag(uint8_t n, bool on) {
  uint8_t& b = g_con.wram[0x1280 + (n >> 3)];
  b = (uint8_t)(on ? b | 1 << (n & 7) : b & ~(1 << (n & 7)));
}


// The calling state: the field variables of the common state, a marked or
// empty TilePairBuffer, a style and brightness for the map-kind change.
void events_state(const Field& f) {
  std::mt19937 r(f.seed * 2246822519u + 17);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 3 == 0 ? g() % 7 : 0); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  dp(0xE2) = (uint8_t)(r() % 2);
  static const uint8_t styles[] = {0x00, 0x01, 0xFF};
  dp(0xCA) = styles[r() % 3];
  dp(0x80) = (uint8_t)(r() % 16);
}

// What the callers pass in A: the new map kind, the event number.
void events_inputs(uint32_t target, std::mt19937& r) {
  static const uint8_t events[] = {0, 1, 2, 3, 4, 255};
  uint8_t a = (uint8_t)g_state.A;
  if (target == 0xEEDF) a = (uint8_t)(r() % 5);
  if (target == 0xEFA5) a = (r() % 2) ? events[r() % 6] : (uint8_t)r();
  g_state.A = (uint16_t)((g_state.A & 0xFF00) | a);
}



// The compiled run after checking it against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00) {
  return checked_field_run(events_state, target, set, db);
}

std::vector<uint32_t> unit_handovers(const Trace& t) { return handovers_between(t, 0xEA95, 0xF03E); }




}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB $00
// (the registers reached natively) and $7E, D $0600 and $0601, the
// accumulator's high byte 0 and 1. The map-kind change is left out with a
// high byte: its map load hands it to the screen set-up's colour set, whose
// loop never ends then, in the floor too.
TEST(FieldEventsUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(unit_entries("bank00_events"), {CallKind::Jsr, CallKind::JsrDispatch}, field_runner_with(events_state, events_inputs),
                             [](uint32_t target, uint8_t b) { return target == 0xEEDF && b; });
}

// A yield forced at every deadline test and a hand-over forced at every
// guard step of one pass (the first 96 of each entry, then 12 spread over
// the rest): the floor finishes each exactly.
TEST(FieldEventsUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(unit_entries("bank00_events"), CallKind::Jsr, field_runner_with(events_state, events_inputs),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); });
}

// With the field code's DB = $00 every entry runs its own code natively to
// its RTS, the register stores included.
TEST(FieldEventsUnit, RegistersAreReachedNatively) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : unit_entries("bank00_events")) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace t = checked(target, [&] {
      dp(0xE2) = 1;
      dp(0xCA) = 1;
      dp(0x80) = 0;
      if (target == 0xEEDF || target == 0xEFA5) g_state.A = (uint16_t)(g_state.A & 0xFF00) | 0x03;
    });
    EXPECT_TRUE(unit_handovers(t).empty());
  }
}

// The uploads' register writes in order; the tile pairs only once marked.
TEST(FieldEventsValues, ColourAndTilePairUploads) {
  ASSERT_TRUE(select_module("main"));
  using W = std::vector<std::pair<uint32_t, uint8_t>>;
  {
    Trace t = checked(0xEBAD, [] {});
    W want = {{0x420B, 0x00}, {0x2121, 0x00}, {0x4300, 0x02}, {0x4301, 0x22}, {0x4304, 0x00},
              {0x4302, 0xDB}, {0x4303, 0x0B}, {0x4305, 0x00}, {0x4306, 0x01}, {0x420B, 0x01}};
    EXPECT_EQ(register_writes(t), want);
  }
  {
    Trace t = checked(0xED14, [] { dp(0xE2) = 0; });
    EXPECT_TRUE(register_writes(t).empty());
  }
  {
    std::vector<uint8_t> buffer;
    Trace t = checked(0xED14, [&] {
      dp(0xE2) = 1;
      buffer.assign(g_con.wram + 0x0A17, g_con.wram + 0x0A47);
    });
    W want = {{0x2115, 0x80}};
    for (int i = 0; i < 8; ++i) {
      want.push_back({0x2116, buffer[2 * i]});
      want.push_back({0x2117, buffer[2 * i + 1]});
      for (int k = 0; k < 4; ++k) want.push_back({(uint32_t)(0x2118 + (k & 1)), buffer[0x10 + 4 * i + k]});
    }
    EXPECT_EQ(register_writes(t), want);
    EXPECT_EQ(t.wram[0x06E2], 0);
  }
}

// The number copies: the AmountCounter through the number register into the
// printed number, unchanged.
TEST(FieldEventsValues, NumberCopies) {
  ASSERT_TRUE(select_module("main"));
  Trace a = checked(0xEAA5, [] {
    g_con.wram[0x16A0] = 0x80;
    g_con.wram[0x16A1] = 0x96;
    g_con.wram[0x16A2] = 0x98;
  });
  EXPECT_EQ(a.wram[0x0630], 0x80);
  EXPECT_EQ(a.wram[0x0631], 0x96);
  EXPECT_EQ(a.wram[0x0632], 0x98);
  Trace b = checked(0xEA95, [] {
    dp(0x30) = 0x80;
    dp(0x31) = 0x96;
    dp(0x32) = 0x98;
  });
  EXPECT_EQ(b.wram[0x08F8], 0x80);
  EXPECT_EQ(b.wram[0x08F9], 0x96);
  EXPECT_EQ(b.wram[0x08FA], 0x98);
}

// The event lists: the worked example, an alternative without conditions,
// flag 255 named by a negated first condition, a plain condition on flag 0
// with a fallback of 0, and event 255 with its end bound at the list area's
// first word.
TEST(FieldEventsValues, EventScriptsChosenByConditions) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t event;
    std::vector<std::pair<uint8_t, bool>> flags;
    uint8_t script;  // 0: none runs
    uint8_t tests;   // flag tests made
  };
  const Case cases[] = {
      {0, {{0x05, false}, {0x10, true}}, 0x21, 2},
      {0, {{0x05, true}, {0x07, false}}, 0x22, 2},
      {0, {{0x05, true}, {0x07, true}}, 0x00, 2},
      {1, {}, 0x31, 0},
      {2, {{0xFF, true}}, 0x41, 1},
      {2, {{0xFF, false}}, 0x42, 1},
      {4, {{0x00, false}}, 0x61, 1},
      {4, {{0x00, true}}, 0x00, 1},
      {255, {{0x01, true}}, 0x77, 1},
      {255, {{0x01, false}}, 0x78, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << int(c.event) << " script $" << std::hex << int(c.script));
    Trace t = checked(0xEFA5, [&] {
      for (const auto& f : c.flags) set_flag(f.first, f.second);
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | c.event);
      dp(0xB1) = 1;
      dp(0xAB) = 3;
    });
    // The runner leaves its position at the script's end, which for these
    // scripts is their first byte.
    EXPECT_EQ(entered(t, 0xDF63), c.script ? 1u : 0u);
    if (c.script)
      EXPECT_EQ(t.wram[0x09D3] | t.wram[0x09D4] << 8,
                title_rom_at(0x128000 + 2 * c.script) | title_rom_at(0x128001 + 2 * c.script) << 8);
    EXPECT_EQ(entered(t, 0xF165), c.tests);
    EXPECT_EQ(t.wram[0x06B1], 0);
    EXPECT_EQ(t.wram[0x06AB], 0);
    uint16_t start = (uint16_t)(title_rom_at(0x12F260 + 2 * c.event) | title_rom_at(0x12F261 + 2 * c.event) << 8);
    if (c.event == 0) EXPECT_EQ(t.wram[0x0A6B] | t.wram[0x0A6C] << 8, start + 7);
    if (c.event == 255) {
      EXPECT_TRUE(read_of(t, 0x12F460));
      EXPECT_TRUE(read_of(t, 0x12F461));
    }
  }
}

// The map-kind change by kind and style: the map entry of the kind, the
// pauses for style 0, the fade-out only while the screen is lit, the style
// count, NMITIMEN = $81 at the end.
TEST(FieldEventsValues, MapKindChange) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t kind, style, brightness;
    uint32_t entry;  // the map entry run
    bool pauses, fade;
    uint8_t style_after;
  };
  const Case cases[] = {
      {0, 0x00, 15, 0x8502, true, false, 0x00}, {1, 0x01, 15, 0x853C, false, true, 0x02},
      {2, 0xFF, 9, 0x8574, false, true, 0x00},  {3, 0x01, 0, 0x83A4, false, false, 0x02},
      {7, 0x00, 0, 0x83A4, true, false, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " style $" << std::hex << int(c.style));
    Trace t = checked(0xEEDF, [&] {
      g_state.A = (uint16_t)(c.kind);
      dp(0xCA) = c.style;
      dp(0x80) = c.brightness;
    }, 0x7E);
    EXPECT_EQ(t.wram[0x1700], c.kind);
    for (uint32_t e : {0x8502u, 0x853Cu, 0x8574u, 0x83A4u}) EXPECT_EQ(entered(t, e), e == c.entry ? 1 : 0) << e;
    EXPECT_EQ(entered(t, 0x9021), c.pauses ? 1 : 0);
    EXPECT_EQ(entered(t, 0x904B), c.pauses ? 1 : 0);
    EXPECT_EQ(entered(t, 0x8BB3), c.fade ? 1 : 0);
    EXPECT_EQ(t.wram[0x06CA], c.style_after);
    // The map entry leaves DB = $00: NMITIMEN itself is the last store (the
    // interrupt code's own stores aside).
    uint8_t last = 0;
    for (const Access& a : t.accesses)
      if (a.write && !a.isr && (a.addr == 0x004200 || a.addr == 0x7E4200)) last = a.value;
    EXPECT_EQ(last, 0x81);
  }
}
