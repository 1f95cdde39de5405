// The field code's shared routines of bank 0, $00:8840-$9020 (DMA channel 0
// and the tile block, the random-encounter check, sound requests, frame
// waits and fades, button waits, the world-map tile animation, the mode-7
// matrix, the sprite clears, the colour copy and the interrupt-time display
// routines), recompiled from the synthetic title image with the title's
// configuration: every entry in lockstep with the interpreter floor, the
// hand-overs at the first register access, the frame's edges and the
// routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace {


uint32_t rom_offset(uint32_t a) { return (a >> 16) * 0x8000 + (a & 0x7FFF); }

uint8_t& dp(uint8_t n) { return field_dp(n); }

// The shared routines' calling state: the field variables of the common
// state, a position, the encounter gate's bytes, the counters the
// animations and the split step read inside their ranges.
void shared_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 11);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 3 == 0 ? g() % 7 : 0); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  g_con.wram[0x1706] = (uint8_t)r();
  g_con.wram[0x1707] = (uint8_t)r();
  g_con.wram[0x1701] = (uint8_t)(r() % 2);
  dp(0xA2) = (uint8_t)r();
  dp(0xC0) = (r() % 4) ? 0 : 1;
  dp(0xAB) = (uint8_t)(r() % 3);
  dp(0xD5) = (uint8_t)(r() % 3);
  dp(0x79) = (uint8_t)(r() % 0x21);
  dp(0x7F) = (r() % 2) ? 0 : 2;
}

// What a routine's caller passes in A and X.
void shared_inputs(uint32_t target, std::mt19937& r) {
  switch (target) {
    case 0x8B92:
    case 0x8BB3:
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (r() % 2));  // step mask 0 or 1
      break;
    case 0x8F95:
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | 0x14);
      g_state.X = (uint16_t)(0x8900 + (r() % 3) * 0x80);
      break;
    default:
      break;
  }
}



Trace run(uint32_t target, bool compiled, const std::function<void()>& set, uint8_t db = 0x00, uint16_t d = 0x0600,
          uint8_t b = 0) {
  Field f{db, d, b, target};
  return run_field(title_rom(), shared_state, f, target, compiled, CallKind::Jsr, set, 0, 0);
}

// The compiled run after checking it against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x7E, uint16_t d = 0x0600,
              uint8_t b = 0) {
  return checked_field_run(shared_state, target, set, db, d, b);
}

// The hand-overs in this unit's code.
std::vector<uint32_t> unit_handovers(const Trace& t) { return handovers_between(t, 0x8840, 0x9020); }



}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB $00
// and $7E, D $0600 and $0601, the accumulator's high byte 0 and 1. The waits
// end when the model of the interrupt code clears their flags.
TEST(FieldSharedUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(unit_entries("bank00_shared"), {CallKind::Jsr, CallKind::JsrDispatch}, field_runner_with(shared_state, shared_inputs),
                             [](uint32_t, uint8_t) { return false; });
}

// A yield forced at every deadline test and a hand-over forced at every
// guard step of one pass (the first 96 of each entry, then 12 spread over
// the rest, DB = $7E): the floor finishes each exactly, the waits and fades
// included, with the flags cleared between the resumptions.
TEST(FieldSharedUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(unit_entries("bank00_shared"), CallKind::Jsr, field_runner_with(shared_state, shared_inputs),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); });
}

// With the field code's DB = $00 the register writers hand over exactly at
// their first register access; every other entry runs its own code natively
// to its RTS.
TEST(FieldSharedUnit, RegisterWritersHandOverWhereTheyWrite) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint16_t entry;
    std::function<void()> set;
    uint32_t first;  // the first hand-over in the unit's code
  };
  auto none = [] {};
  // The fades take a level a frame or every other frame, as their callers
  // pass (a drawn mask of up to $FF would hold each level 256 frames).
  auto step_mask = [] { g_state.A = (uint16_t)((g_state.A & 0xFF00) | 0x01); };
  const Case cases[] = {
      {0x8876, [] { g_con.wram[0x0FDD] = 0x0E; }, 0x8880},
      {0x890C, none, 0x890C},
      {0x8918, none, 0x891A},
      {0x8B92, step_mask, 0x8B9D},
      {0x8BB3, step_mask, 0x8BC0},
      {0x8BF0, none, 0x8BF4},
      {0x8C49, none, 0x8C4B},
      {0x8C39, [] { g_con.wram[0x1700] = 0; }, 0x8C4B},  // the tail jump's entry hands over
      {0x8C39, [] { g_con.wram[0x1700] = 1; }, 0x8D18},
      {0x8D16, none, 0x8D18},
      {0x8CA6, none, 0x8CA8},
      {0x8D4B, none, 0x8D4D},
      {0x8EB2, none, 0x8EC0},
      {0x8E9C, none, 0x8EC0},
      {0x8EE6, none, 0x8EE8},
      {0x8FE6, none, 0x8FF2},
      {0x8FAC, [] { dp(0x7F) = 0; }, 0x8FBC},
      {0x8FAC, [] { dp(0x7F) = 1; }, 0x8FDD},
      {0x8F2D, [] { g_con.wram[0x1700] = 0; }, 0x8C4B},
  };
  std::vector<uint32_t> writers;
  for (const Case& c : cases) {
    writers.push_back(c.entry);
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Trace a = checked(c.entry, c.set, 0x00);
    std::vector<uint32_t> handovers = unit_handovers(a);
    ASSERT_FALSE(handovers.empty());
    EXPECT_EQ(handovers[0], c.first);
  }
  for (uint32_t target : unit_entries("bank00_shared")) {
    if (std::find(writers.begin(), writers.end(), target) != writers.end()) continue;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace a = checked(target, [&] {
      g_con.wram[0x0FDD] = 0x03;   // $8876: no upload
      g_con.wram[0x1700] = 3;      // the animation dispatchers: nothing to do
    }, 0x00);
    EXPECT_TRUE(unit_handovers(a).empty());
  }
}

// The frame's edges on this unit's code.
TEST(FieldSharedUnit, FrameEdges) {
  ASSERT_TRUE(select_module("main"));
  // The frame wait's STA $7D with D = $1F83 (D + $7D = $2000) hands over; with
  // D = $1F82 it runs natively and the wait reads $1FFF.
  // (There the flag is the I/O window's open bus, which never reads 0: the
  // guest waits for ever, in the floor too.)
  // The field's NMI handler clears dp $7D at its own D = $0600, never $1FFF:
  // both runs spin to their budget and agree on every boundary to there.
  {
    Trace t = run(0x8F0F, true, [] { set_budget(kEndlessBudget); }, 0x7E, 0x1F82);
    Trace c = run(0x8F0F, false, [] { set_budget(kEndlessBudget); }, 0x7E, 0x1F82);
    EXPECT_FALSE(c.finished);
    EXPECT_TRUE(same_endless_runs(t, c));
    EXPECT_TRUE(unit_handovers(t).empty());
    EXPECT_TRUE(read_of(t, 0x001FFF));
    Trace u = run(0x8F0F, true, [] { set_budget(20000); }, 0x7E, 0x1F83);
    EXPECT_FALSE(u.finished);
    ASSERT_FALSE(unit_handovers(u).empty());
    EXPECT_EQ(unit_handovers(u)[0], 0x8F11u);
  }
  // STA $0301,X with X = $FFFF: the index carries into bank $01, whose $0300
  // is work RAM.
  {
    // (The loop then counts on from 3; the pass after is put back on its
    // last entry so that it ends.)
    Trace t = checked(0x8F59, [] {
      edit_once_at(0x008F5E, [] {
        g_state.X = 0xFFFF;
        edit_once_at(0x008F65, [] { g_state.X = 0x0200; });
      });
    }, 0x00);
    bool wrote = std::any_of(t.accesses.begin(), t.accesses.end(),
                             [](const Access& a) { return a.write && a.addr == 0x010300 && a.value == 0xF0; });
    EXPECT_TRUE(wrote);
    EXPECT_EQ(t.wram[0x0300], 0xF0);
  }
  // A JSR made while M = 0 (the animation step's first call of the plane
  // rotation, which has no immediate operand) runs the callee in the floor;
  // after its normal return S is back and the caller's next access, 16-bit
  // now, hands over.
  {
    Trace t = checked(0x88A6, [] {
      dp(0x7A) = 2;
      edit_once_at(0x0088C3, [] { g_state.m = 0; });
    });
    EXPECT_EQ(t.end.S, 0x1FE0);
    EXPECT_TRUE(std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x0088FFu) == t.compiled_pcs.end());
    EXPECT_EQ(unit_handovers(t), std::vector<uint32_t>{0x88C6});
  }
  // The tail jump of the rotation dispatcher: its target's RTS is the
  // dispatcher's return, with the target's result.
  {
    Trace t = checked(0x8C29, [] {
      g_con.wram[0x1700] = 1;
      dp(0x7C) = 2;
    });
    EXPECT_TRUE(std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x008CCCu) != t.compiled_pcs.end());
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
}

// The encounter check on compiled code (DB = $7E, so every instruction but
// the driver's runs natively): the gate, the draws with their counters and
// offsets, the rates 0 and $FF, forced checks, the picks' thresholds.
TEST(FieldSharedValues, EncounterCheck) {
  ASSERT_TRUE(select_module("main"));
  // Ordinary map 1 (rate $FF) and map 0 (rate 0), gate open.
  auto ordinary = [](uint8_t map) {
    return [map] {
      g_con.wram[0x1704] = 0;
      g_con.wram[0x1700] = 3;
      g_con.wram[0x1701] = 0;
      g_con.wram[0x1702] = map;
      dp(0xA2) = 0x40;
      dp(0xAB) = 1;
      dp(0xD5) = 1;
      dp(0xC0) = 0;
      dp(0x85) = 0;
    };
  };
  struct Case {
    const char* what;
    std::function<void()> set;
    bool battle, counted;
  };
  const Case cases[] = {
      {"mode byte set", [&] { ordinary(1)(); g_con.wram[0x1704] = 1; }, false, false},
      {"cell without battles", [&] { ordinary(1)(); dp(0xA2) = 0x00; }, false, false},
      {"no step", [&] { ordinary(1)(); dp(0xAB) = 0; }, false, false},
      {"walking flag clear", [&] { ordinary(1)(); dp(0xD5) = 0; }, false, false},
      {"no step, forced", [&] { ordinary(1)(); dp(0xAB) = 0; dp(0xC0) = 1; }, true, true},
      {"rate 0", ordinary(0), false, true},
      {"rate 0, forced", [&] { ordinary(0)(); dp(0xC0) = 1; }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t steps = 0, index = 0;
    Trace t = checked(0x891E, [&] {
      c.set();
      steps = dp(0x88);
      index = dp(0x86);
    });
    EXPECT_EQ(t.wram[0x0685], c.battle ? 1 : 0);
    EXPECT_EQ(t.wram[0x0686], (uint8_t)(index + (c.counted ? 1 : 0)));
    if (c.battle) EXPECT_EQ(t.wram[0x0688], 0);  // an ordinary-map battle clears the step count
    else EXPECT_EQ(t.wram[0x0688], (uint8_t)(steps + (c.counted ? 1 : 0)));
    EXPECT_EQ(t.wram[0x06C0], 0);
  }
  // Rate $FF: a battle for every drawn value but $FF. The draw is table byte
  // (index + 1) + offset; with the index at $FF it wraps, the offset grows by
  // $11 ($F5 becomes $06) and table entry 0 is drawn.
  {
    Trace t = checked(0x891E, [&] {
      ordinary(1)();
      dp(0x86) = 0xFF;
      g_con.wram[0x17EF] = 0xF5;
    });
    EXPECT_EQ(t.wram[0x0686], 0x00);
    EXPECT_EQ(t.wram[0x17EF], 0x06);
    uint8_t drawn = (uint8_t)(title_rom_at(0x14EE00) + 0x06);
    EXPECT_EQ(t.wram[0x0685], drawn < 0xFF ? 1 : 0);
  }
  // The pick's thresholds: the drawn value $2A/$2B/$FB/$FC gives pick
  // 0/1/6/7 of the group; a forced pick takes 7 and leaves the counters.
  struct Pick {
    uint8_t value;
    uint16_t pick;
  };
  for (const Pick& p : {Pick{0x2A, 0}, Pick{0x2B, 1}, Pick{0xFB, 6}, Pick{0xFC, 7}}) {
    SCOPED_TRACE(testing::Message() << "value $" << std::hex << int(p.value));
    Trace t = checked(0x8AD2, [&] {
      dp(0xC0) = 0;
      dp(0x87) = 0x10;
      g_con.wram[0x17EE] = (uint8_t)(p.value - title_rom_at(0x14EE10));
      g_state.A = (uint16_t)(g_state.A & 0xFF00) | 0x21;
    });
    EXPECT_EQ(t.end.X, 0x21 * 8 + p.pick);
    EXPECT_EQ(t.wram[0x0687], 0x11);
  }
  {
    Trace t = checked(0x8AD2, [&] {
      dp(0xC0) = 1;
      dp(0x87) = 0x10;
      g_con.wram[0x17EE] = 0x33;
      g_state.A = (uint16_t)(g_state.A & 0xFF00) | 0x05;
    });
    EXPECT_EQ(t.end.X, 0x05 * 8 + 7);
    EXPECT_EQ(t.wram[0x0687], 0x10);
    EXPECT_EQ(t.wram[0x17EE], 0x33);
  }
}

// The rates are read from the loaded image at every check: a rate byte
// rewritten between two checks decides the second one.
TEST(FieldSharedValues, RatesAreReadLive) {
  ASSERT_TRUE(select_module("main"));
  console_reset(title_rom());
  shared_state(Field{0x7E, 0x0600, 0x00, 3});
  auto gate = [] {
    g_con.wram[0x1704] = 0;
    g_con.wram[0x1700] = 3;
    g_con.wram[0x1701] = 0;
    g_con.wram[0x1702] = 1;  // rate $FF
    dp(0xA2) = 0x40;
    dp(0xAB) = 1;
    dp(0xD5) = 1;
    dp(0xC0) = 0;
    dp(0x85) = 0;
    dp(0x86) = 0x20;
    g_con.wram[0x17EF] = (uint8_t)(0x10 - title_rom_at(0x14EE21));  // draws $10
  };
  gate();
  uint16_t s = g_state.S;
  ASSERT_TRUE(run_call_jsr(0x891E, true));
  EXPECT_EQ(g_con.wram[0x0685], 1);
  g_con.rom[rom_offset(0x0EC343)] = 0x10;  // map 1's rate: the drawn $10 is no longer below it
  g_state.S = s;
  gate();
  ASSERT_TRUE(run_call_jsr(0x891E, true));
  EXPECT_EQ(g_con.wram[0x0685], 0);
  EXPECT_EQ(g_con.wram[0x0686], 0x21);
}

// The fades: the INIDISP values frame by frame for masks 0 and 1, and the
// fade-out's HDMAEN writes off ordinary maps.
TEST(FieldSharedValues, Fades) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint16_t entry;
    uint8_t mask, kind;
    size_t frames;
    bool hdma;
  };
  for (const Case& c : {Case{0x8B92, 0, 0, 16, false}, Case{0x8B92, 1, 3, 32, false}, Case{0x8BB3, 0, 3, 16, false},
                        Case{0x8BB3, 1, 0, 32, true}}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " mask " << int(c.mask));
    Trace t = checked(c.entry, [&] {
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | c.mask);
      g_con.wram[0x1700] = c.kind;
      dp(0x79) = 0x55;
    });
    std::vector<uint8_t> want;
    for (size_t k = 0; k < c.frames; ++k) {
      uint8_t level = (uint8_t)(k >> c.mask);
      want.push_back(c.entry == 0x8B92 ? level : (uint8_t)(15 - level));
    }
    EXPECT_EQ(writes_to(t, 0x2100), want);
    EXPECT_EQ(writes_to(t, 0x420C), c.hdma ? std::vector<uint8_t>(c.frames, 0x30) : std::vector<uint8_t>{});
    EXPECT_EQ(t.wram[0x0680], c.entry == 0x8B92 ? 15 : 0);
    EXPECT_EQ(t.end.A & 0xFF, c.entry == 0x8B92 ? 0x10 : 0x00);
    EXPECT_EQ(t.wram[0x0679], (uint8_t)c.frames);
  }
}

// The sprite clears and the colour copy.
TEST(FieldSharedValues, SpriteClearsAndColourCopy) {
  ASSERT_TRUE(select_module("main"));
  for (uint16_t entry : {0x8F59, 0x8F77}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << entry);
    std::vector<uint8_t> before;
    Trace t = checked(entry, [&] { before.assign(g_con.wram + 0x0300, g_con.wram + 0x0520); });
    size_t hidden = entry == 0x8F59 ? 128 : 64;
    for (size_t n = 0; n < 128; ++n) {
      EXPECT_EQ(t.wram[0x0301 + 4 * n], n < hidden ? 0xF0 : before[1 + 4 * n]) << n;
      EXPECT_EQ(t.wram[0x0300 + 4 * n], before[4 * n]) << n;
    }
    for (int k = 0; k < 32; ++k) EXPECT_EQ(t.wram[0x0500 + k], 0) << k;
    EXPECT_EQ(t.end.X, 0x0020);
    EXPECT_EQ(t.end.A & 0xFF, 0xF0);
  }
  struct Copy {
    uint16_t x, end_x;
  };
  for (const Copy& c : {Copy{0x8900, 0x8A00}, Copy{0xFF80, 0x0080}}) {
    SCOPED_TRACE(testing::Message() << "X=$" << std::hex << c.x);
    Trace t = checked(0x8F95, [&] {
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | 0x14);
      g_state.X = c.x;
    });
    for (int k = 0; k < 256; ++k) {
      uint16_t src = (uint16_t)(c.x + k);
      uint8_t want = src >= 0x8000 ? title_rom_at(0x140000 | src) : t.wram[src];
      if (src < 0x2000 && src >= 0x0CDB && src < 0x0DDB) continue;  // the copy's own bytes
      EXPECT_EQ(t.wram[0x0CDB + k], want) << k;
    }
    EXPECT_EQ(t.end.X, c.end_x);
    EXPECT_EQ(t.end.Y, 0x0100);
    EXPECT_EQ(t.end.DB, 0x00);
  }
}

// The interrupt-time display routines (DB = $7E: the register stores land in
// work RAM): VTIME, the window edges, $0677, NMITIMEN and INIDISP.
TEST(FieldSharedValues, SplitRoutines) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t n : {0x00, 0x05}) {
    SCOPED_TRACE(int(n));
    Trace t = checked(0x8FE6, [&] { dp(0x79) = n; g_state.A &= 0x00FF; });
    uint8_t w = title_rom_at(0x14FB1E + 2 * n), h = title_rom_at(0x14FB1F + 2 * n);
    EXPECT_EQ(writes_to(t, 0x4209), std::vector<uint8_t>{(uint8_t)(0x6F - h)});
    EXPECT_EQ(writes_to(t, 0x420A), std::vector<uint8_t>{0x00});
    EXPECT_EQ(writes_to(t, 0x2126), std::vector<uint8_t>{(uint8_t)(0x80 - w)});
    EXPECT_EQ(writes_to(t, 0x2127), std::vector<uint8_t>{(uint8_t)(0x7F + w)});
    EXPECT_EQ(t.wram[0x0677], n == 5 ? 0x23 : 0x03);
    EXPECT_EQ(writes_to(t, 0x4200), std::vector<uint8_t>{0xA1});
    EXPECT_EQ(writes_to(t, 0x2100), std::vector<uint8_t>{0x80});
  }
  struct Irq {
    uint8_t off, script, brightness;
    std::vector<uint8_t> inidisp, nmitimen;
    bool vtime;
  };
  for (const Irq& c : {Irq{0, 0, 9, {0x0F}, {}, true}, Irq{0, 1, 9, {0x09}, {}, true}, Irq{2, 0, 9, {0x80}, {0x81}, false}}) {
    SCOPED_TRACE(testing::Message() << "dp $7F " << int(c.off) << " dp $B1 " << int(c.script));
    Trace t = checked(0x8FAC, [&] {
      dp(0x79) = 3;
      dp(0x7F) = c.off;
      dp(0xB1) = c.script;
      dp(0x80) = c.brightness;
      g_state.A &= 0x00FF;
    });
    EXPECT_EQ(writes_to(t, 0x2100), c.inidisp);
    EXPECT_EQ(writes_to(t, 0x4200), c.nmitimen);
    uint8_t h = title_rom_at(0x14FB1F + 6);
    EXPECT_EQ(writes_to(t, 0x4209), c.vtime ? std::vector<uint8_t>{(uint8_t)(0x6F + h)} : std::vector<uint8_t>{});
    EXPECT_EQ(t.end.X, 0);
  }
}

// The map's music by mode byte and map kind, and the sound effect's mailbox.
TEST(FieldSharedValues, SoundRequests) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t mode, kind, b;
    uint8_t code;
    uint32_t song;  // where the song byte is read
  };
  for (const Case& c : {Case{0, 3, 0, 1, 0x000FE2}, Case{0, 0, 0, 1, 0x008B71}, Case{0, 2, 0, 1, 0x008B73},
                        Case{0, 4, 0, 1, 0x008B75}, Case{2, 0, 0, 3, 0x008B76}, Case{1, 3, 1, 3, 0x008C75}}) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " kind " << int(c.kind) << " B " << int(c.b));
    Trace t = checked(0x8B3F, [&] {
      g_con.wram[0x1704] = c.mode;
      g_con.wram[0x1700] = c.kind;
    }, 0x00, 0x0600, c.b);
    EXPECT_TRUE(read_of(t, c.song));
    EXPECT_EQ(writes_to(t, 0x1E00).front(), c.code);
    EXPECT_EQ(t.end.A & 0xFF, c.code);
  }
  Trace t = checked(0x8B7B, [] { g_state.A &= 0xFF00; }, 0x00);
  EXPECT_EQ(writes_to(t, 0x1E01).front(), 0x00);
  EXPECT_EQ(writes_to(t, 0x1E02).front(), 0x80);
  EXPECT_EQ(writes_to(t, 0x1E03).front(), 0xFF);
  EXPECT_EQ(writes_to(t, 0x1E00).front(), 0x02);
}

// The world-map tile animation: a row of two characters of half A rotated
// right by one pixel (kind 1, even counter), a column of half B rotated down
// by two (kind 0, odd counter, counter + 1), and nothing at all on the other
// kinds.
TEST(FieldSharedValues, TileAnimation) {
  ASSERT_TRUE(select_module("main"));
  constexpr uint32_t kHalfA = 0x15800, kHalfB = 0x15900;  // $7F:5800, $7F:5900 in work RAM
  {
    std::vector<uint8_t> before;
    Trace t = checked(0x8CC5, [&] {
      dp(0x7C) = 0x04;  // row entry 2
      g_state.A &= 0x00FF;
      before.assign(g_con.wram + kHalfA, g_con.wram + kHalfA + 0x100);
    }, 0x00);  // the tables are read through DB
    uint8_t r = title_rom_at(0x008E8C + 2);
    uint8_t first = (uint8_t)((r | 7) - 7);
    std::vector<uint8_t> row, want;
    for (int k = 0; k < 8; ++k) row.push_back(before[first + k]);
    for (int k = 0; k < 8; ++k) row.push_back(before[first + 0x40 + k]);
    want.push_back(row[15]);
    want.insert(want.end(), row.begin(), row.end() - 1);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(t.wram[kHalfA + first + k], want[k]) << k;
      EXPECT_EQ(t.wram[kHalfA + first + 0x40 + k], want[8 + k]) << k;
    }
    EXPECT_EQ(t.wram[0x067C], 0x04);
  }
  {
    std::vector<uint8_t> before;
    Trace t = checked(0x8D83, [&] {
      dp(0x7C) = 0x03;  // odd: columns only; column entry 3
      g_state.A &= 0x00FF;
      before.assign(g_con.wram + kHalfB, g_con.wram + kHalfB + 0x100);
    }, 0x00);
    uint8_t c = title_rom_at(0x008E7C + 3);
    std::vector<uint8_t> column;
    for (int k = 0; k < 8; ++k) column.push_back(before[c + 8 * k]);
    for (int k = 0; k < 8; ++k) column.push_back(before[c + 0x80 + 8 * k]);
    for (int k = 0; k < 16; ++k) {
      uint32_t at = kHalfB + c + (k < 8 ? 8 * k : 0x80 + 8 * (k - 8));
      EXPECT_EQ(t.wram[at], column[(k + 14) % 16]) << k;
    }
    EXPECT_EQ(t.wram[0x067C], 0x04);
  }
  for (uint16_t entry : {0x8C29, 0x8C39}) {
    std::vector<uint8_t> before;
    Trace t = checked(entry, [&] {
      g_con.wram[0x1700] = 2;
      before.assign(g_con.wram + kHalfA, g_con.wram + kHalfA + 0x200);
    });
    EXPECT_TRUE(std::equal(before.begin(), before.end(), t.wram.begin() + kHalfA));
    EXPECT_TRUE(writes_to(t, 0x2119).empty());
  }
}

// The branches of the encounter check on the world maps, of its pick and of
// the tile-block upload and the button waits, one run a value: map kinds 0, 1
// and 2 forced and drawn below and at the top of the rate (the drawn byte
// $00 and $FF), the cell's group by x and y on either side of $20 and by
// $1701; the pick's index wrapping at $FF and a value in the sixth band; the
// upload on graphics set $0E with DB $7E; a held second button byte.
TEST(FieldSharedValues, BranchesByValue) {
  ASSERT_TRUE(select_module("main"));
  auto world = [](uint8_t kind, uint8_t forced, uint8_t drawn, uint8_t x, uint8_t y, uint8_t list) {
    return [=] {
      g_con.wram[0x1704] = 0;
      g_con.wram[0x1700] = kind;
      g_con.wram[0x1701] = list;
      g_con.wram[0x1706] = x;
      g_con.wram[0x1707] = y;
      dp(0xA2) = 0x40;
      dp(0xAB) = 1;
      dp(0xD5) = 1;
      dp(0xC0) = forced;
      dp(0x85) = 0;
      dp(0x86) = 0x20;
      g_con.wram[0x17EF] = (uint8_t)(drawn - title_rom_at(0x14EE21));
    };
  };
  struct Case {
    const char* what;
    uint32_t target;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"world 0 forced, x and y $10", 0x891E, world(0, 1, 0x00, 0x10, 0x10, 0)},
      {"world 0 drawn $00, x and y $30", 0x891E, world(0, 0, 0x00, 0x30, 0x30, 1)},
      {"world 0 drawn $FF", 0x891E, world(0, 0, 0xFF, 0x1F, 0x20, 0)},
      {"world 1 forced", 0x891E, world(1, 1, 0x00, 0x20, 0x1F, 0)},
      {"world 1 drawn $00", 0x891E, world(1, 0, 0x00, 0x10, 0x10, 0)},
      {"world 1 drawn $FF", 0x891E, world(1, 0, 0xFF, 0x10, 0x10, 0)},
      {"world 2 forced, x and y $20", 0x891E, world(2, 1, 0x00, 0x20, 0x20, 1)},
      {"world 2 drawn $00", 0x891E, world(2, 0, 0x00, 0x10, 0x10, 0)},
      {"world 2 drawn $FF", 0x891E, world(2, 0, 0xFF, 0x10, 0x10, 0)},
      {"ordinary map of list 1", 0x891E, [world] {
         world(3, 1, 0x00, 0x10, 0x10, 1)();
         g_con.wram[0x1702] = 1;
       }},
      {"pick index $FF", 0x8AD2, [] {
         dp(0xC0) = 0;
         dp(0x87) = 0xFF;
         g_con.wram[0x17EE] = (uint8_t)(0x40 - title_rom_at(0x14EEFF));
         g_state.A = (uint16_t)(g_state.A & 0xFF00) | 0x03;
       }},
      {"pick value $CC", 0x8AD2, [] {
         dp(0xC0) = 0;
         dp(0x87) = 0x10;
         g_con.wram[0x17EE] = (uint8_t)(0xCC - title_rom_at(0x14EE10));
         g_state.A = (uint16_t)(g_state.A & 0xFF00) | 0x03;
       }},
      {"upload on graphics set $0E", 0x8876, [] { g_con.wram[0x0FDD] = 0x0E; }},
      {"release wait on the second byte", 0x8BDE, [] { dp(0x02) = 0; dp(0x03) = 0x10; }},
      {"press wait on the second byte", 0x8BE7, [] { dp(0x02) = 0; dp(0x03) = 0x40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(c.target, c.set);
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
}
