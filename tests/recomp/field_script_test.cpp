// The field code of bank 0, $00:E01A-$EA94 (the field-script executor with
// its object and walking-figure commands and operand reader, the character
// record refresh and templates, the screen tint and the song request),
// recompiled from the synthetic title image with the title's configuration:
// every entry in lockstep with the interpreter floor, the table path's
// hand-over at $E0D0, the hardware registers reached natively with DB = $00,
// and the routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"
#include "object_records.h"

using namespace lockstep;

namespace {



uint8_t& dp(uint8_t n) { return field_dp(n); }

constexpr uint16_t kHandlerOperand = 0x3030, kHandlerRuns = 0x3031;  // the table handler's bytes at $7E:30xx

// Command groups: lists closed by $FF (object and walking-figure commands)
// and table commands.
const std::vector<std::vector<uint8_t>>& groups() {
  static const std::vector<std::vector<uint8_t>> g = {
      {0x13, 0xC2, 0xFF}, {0xC5, 0xFF},       {0x00, 0x08, 0xFF},       {0xD3, 0x42, 0x99},
      {0xFF, 0x17},       {0xC0, 0xD0, 0xCE, 0xFF}, {0x19, 0x2B, 0x3C, 0x4D, 0xFF}, {0xC8, 0xC9, 0xCA, 0xFF},
  };
  return g;
}

void put_group(const std::vector<uint8_t>& g) {
  for (size_t k = 0; k < g.size(); ++k) g_con.wram[0x09D5 + k] = g[k];
}

// The calling state: the common field state, a command group in the buffer
// (a group with a command from $CA on runs on an ordinary map: there no step
// starts, and only an ordinary map's animation ends without one), a step
// under way, up to four objects near the origin, the refresh's and the
// templates' inputs.
void script_state(const Field& f) {
  std::mt19937 r(f.seed * 2246822519u + 29);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 3 == 0 ? g() % 7 : 0); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  // A table command goes to its handler through the word at $063D: with
  // another D than the field code's the guest jumps astray (in the floor
  // too), so those runs take a command list.
  size_t pick = r() % groups().size();
  if (f.d != 0x0600 && groups()[pick][0] >= 0xD0) pick = 0;
  const std::vector<uint8_t>& g = groups()[pick];
  put_group(g);
  bool still = std::any_of(g.begin(), g.end(), [](uint8_t b) { return b >= 0xCA && b != 0xFF; });
  if (still || g[0] >= 0xD0) g_con.wram[0x1700] = 3;
  dp(0xAB) = 1;
  dp(0xAC) = (uint8_t)(r() % 4);
  dp(0x7B) = 0;
  dp(0xD5) = 1;
  dp(0xCF) = (uint8_t)(r() % 2);
  dp(0xEA) = (uint8_t)(r() % 4);
  g_con.wram[0x08FE] = (uint8_t)(r() % 4);
  draw_settling_object_records(r, [&](uint8_t* rec) {
    rec[10] = (uint8_t)(r() % 8);
    rec[12] = (uint8_t)(r() % 2);
  });
  static const uint8_t e4[] = {0x82, 0x8B, 0x05, 0x7F, 0x00, 0x04};
  dp(0xE4) = e4[r() % 6];
  dp(0x81) = (uint8_t)(r() % 31);
  dp(0x82) = (r() % 2) ? 7 : 0;
  dp(0x83) = (uint8_t)(r() | 0x1F);
  uint16_t offset = (uint16_t)(0x40 * (r() % 5));
  dp(0x3D) = (uint8_t)offset;
  dp(0x3E) = (uint8_t)(offset >> 8);
  dp(0xB3) = (uint8_t)(r() % 3);
  dp(0xB4) = 0;
  // With DB = $7E the executor, the figure commands and the movement step
  // read their ROM tables ($E2BF-$E345, $BE5F-$BE66) through the data bank:
  // the same bytes stand there.
  for (uint32_t a = 0xE2BF; a <= 0xE345; ++a) g_con.wram[a] = title_rom_at(a);
  for (uint32_t a = 0xBE5F; a <= 0xBE66; ++a) g_con.wram[a] = title_rom_at(a);
  keep_object_records_drawable(f.db);
}

// What the callers pass in A and X.
void script_inputs(uint32_t target, std::mt19937& r) {
  uint8_t a = (uint8_t)g_state.A;
  if (target == 0xE60D) a = (uint8_t)(r() % 16);
  if (target == 0xE0D7) a = (uint8_t)(r() % 0xC0);
  if (target == 0xE221) a = (uint8_t)(0xC0 + r() % 0x3F);
  if (target == 0xE2CB) g_state.X = (uint16_t)(r() % 3);
  if (target == 0xE530 || target == 0xE53E) g_state.X = (uint16_t)(0x40 * (r() % 5));
  g_state.A = (uint16_t)((g_state.A & 0xFF00) | a);
}



// The compiled run after checking it against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x7E, uint8_t b = 0) {
  return checked_field_run(script_state, target, set, db, 0x0600, b);
}

std::vector<uint32_t> unit_handovers(const Trace& t) { return handovers_between(t, 0xE01A, 0xEA94); }





}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB $00
// (the registers reached natively) and $7E, D $0600 and $0601, the
// accumulator's high byte 0 and 1. The executor is left out with a high
// byte: on an ordinary map its end test takes the object count through
// TAY, so it looks at 257 "records" over the whole page from $0908 and
// waits for frames as long as any byte there is not 0 (in the floor too);
// the movement step, which it calls, leaves that byte as it found it.
TEST(FieldScriptUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(unit_entries("bank00_script"), {CallKind::Jsr, CallKind::JsrDispatch}, field_runner_with(script_state, script_inputs),
                             [](uint32_t target, uint8_t b) { return target == 0xE01A && b; });
}

// A yield forced at every deadline test and a hand-over forced at every
// guard step of one pass (the first 96 of each entry, then 12 spread over
// the rest): the floor finishes each exactly, the executor's animation and
// the tints' frame loops included.
TEST(FieldScriptUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(unit_entries("bank00_script"), CallKind::Jsr, field_runner_with(script_state, script_inputs),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); });
}

// With DB = $00 the unit's code runs natively to its returns, the tint's
// colour-math stores included; the executor hands over only on a table
// command, at $E0D0.
TEST(FieldScriptUnit, HandsOverOnlyAtTheTableJump) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : unit_entries("bank00_script")) {
    for (size_t g = 0; g < groups().size(); ++g) {
      if (target != 0xE01A && g) continue;
      SCOPED_TRACE(testing::Message() << "$" << std::hex << target << " group " << g);
      Trace t = checked(target, [&] {
        std::mt19937 r(target);
        script_inputs(target, r);
        put_group(groups()[g]);
        g_con.wram[0x1700] = 3;
      }, 0x00);
      bool table = target == 0xE01A && groups()[g][0] >= 0xD0;
      EXPECT_EQ(unit_handovers(t), table ? std::vector<uint32_t>{0xE0D0} : std::vector<uint32_t>{});
    }
  }
}

// The executor: a command list runs before any frame, the animation runs
// until the step and the objects have ended; a table command, also $FF,
// goes to its handler in the floor with the cursor on the command byte.
TEST(FieldScriptValues, Executor) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0xE01A, [] {
      put_group({0x13, 0xC2, 0xFF});
      g_con.wram[0x1700] = 3;
      g_con.wram[0x08FE] = 2;
      for (int k = 0; k < 2; ++k) g_con.wram[0x0908 + 15 * k] = 0;
    });
    EXPECT_EQ(entries_in_order(t, {0xE0D7, 0xE221, 0x8F0F}).size() >= 3, true);
    std::vector<uint32_t> first = entries_in_order(t, {0xE0D7, 0xE221, 0x8F0F});
    EXPECT_EQ(std::vector<uint32_t>(first.begin(), first.begin() + 3), (std::vector<uint32_t>{0xE0D7, 0xE221, 0x8F0F}));
    EXPECT_EQ(t.wram[0x0908 + 15], 0);  // object 1's action ended
    EXPECT_EQ(t.wram[0x06AB], 0);       // the step ended
    EXPECT_EQ(t.wram[0x06D5], 1);
    EXPECT_EQ(t.wram[0x0A16], 0xFF);
  }
  {
    Trace t = checked(0xE01A, [] {
      put_group({0xC5, 0xFF});
      g_con.wram[0x1700] = 3;
      g_con.wram[0x08FE] = 0;
      dp(0xAB) = 0;
    });
    // (The walking step of the command starts no step here: its stub only
    // counts.)
    EXPECT_EQ(entered(t, 0x8F0F), 1u);
    EXPECT_EQ(t.wram[0x06D5], 1);
  }
  for (const std::vector<uint8_t>& g : {std::vector<uint8_t>{0xFF, 0x17}, std::vector<uint8_t>{0xD3, 0x42}}) {
    SCOPED_TRACE(testing::Message() << "first byte $" << std::hex << int(g[0]));
    uint8_t runs = 0;
    Trace t = checked(0xE01A, [&] {
      put_group(g);
      runs = g_con.wram[kHandlerRuns];
    }, 0x00);
    EXPECT_EQ(unit_handovers(t), std::vector<uint32_t>{0xE0D0});
    EXPECT_TRUE(read_of(t, 0x00E2E6 + 2 * (g[0] - 0xD0)));
    EXPECT_EQ(t.wram[kHandlerRuns], (uint8_t)(runs + 1));
    EXPECT_EQ(t.wram[kHandlerOperand], g[1]);
    EXPECT_EQ(t.wram[0x06B3], 1);  // the operand reader moved the cursor
    EXPECT_EQ(entered(t, 0x8F0F), 0u);
  }
}

// The object commands: the record of object n at $08FF + 15n, the fields of
// each action, the FieldObjectMap cell.
TEST(FieldScriptValues, ObjectCommands) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t command, facing, lock, presence;
    uint8_t dir, facing_after, presence_after, busy, mode;
    bool cell_cleared;
  };
  const Case cases[] = {
      {0x00, 2, 0, 1, 1, 0, 1, 0x40, 0xEE, true},   // object 0 steps up
      {0x01, 2, 1, 1, 2, 2, 1, 0x40, 0xEE, true},   // a step with the facing lock keeps the facing
      {0x15, 2, 1, 1, 0xEE, 1, 1, 0x40, 0xEE, false},  // face right whatever the lock
      {0x29, 5, 0, 1, 2, 1, 1, 0x80, 1, true},      // pose mode 1 facing 5: steps right
      {0x39, 2, 0, 1, 0xEE, 2, 1, 0x80, 1, true},   // pose mode 1 facing 2: no step, the cell cleared
      {0x4B, 2, 0, 1, 0xEE, 2, 1, 0x80, 3, false},
      {0x5F, 2, 0, 1, 0xEE, 7, 1, 0x40, 0xEE, false},
      {0xB8, 2, 0, 1, 0, 2, 0, 0x40, 0xEE, false},  // object 11: presence off
      {0xB8, 2, 0, 0, 0, 2, 1, 0x40, 0xEE, false},  // presence on: its marker in the cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command $" << std::hex << int(c.command) << " presence " << int(c.presence));
    uint8_t n = c.command >> 4;
    uint16_t rec = (uint16_t)(0x08FF + 15 * n);
    uint32_t cell = 0x14C00 + 32 * 6 + 5;  // (5, 6) in the FieldObjectMap
    Trace t = checked(0xE0D7, [&] {
      g_state.A = c.command;
      uint8_t* r = g_con.wram + rec;
      r[0] = 0x33;
      r[3] = 0xEE;
      r[5] = 5;
      r[7] = 6;
      r[10] = c.facing;
      r[12] = c.presence;
      r[13] = 0xEE;
      dp(0xCF) = c.lock;
      dp(0xEA) = 0;
      g_con.wram[cell] = (uint8_t)(0x80 | n);
    });
    const uint8_t* r = t.wram.data() + rec;
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[3], c.dir);
    EXPECT_EQ(r[9], c.busy);
    EXPECT_EQ(r[10], c.facing_after);
    EXPECT_EQ(r[12], c.presence_after);
    EXPECT_EQ(r[13], c.mode);
    EXPECT_EQ(t.wram[cell], c.cell_cleared || (c.command == 0xB8 && c.presence) ? 0 : 0x80 | n);
    EXPECT_EQ(t.wram[0x0A47] | t.wram[0x0A48] << 8, 15 * n);
    EXPECT_EQ(t.wram[0x06EA], (c.command & 0x0C) == 0 && c.command != 0xB8 ? 1 : 0);
  }
}

// The walking-figure commands and the operand reader.
TEST(FieldScriptValues, FigureCommandsAndOperands) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0xE221, [] {
      g_state.A = 0xC2;
      g_con.wram[0x1700] = 3;
      dp(0xAB) = 0x55;
    }, 0x00);
    EXPECT_EQ(t.wram[0x0604], title_rom_at(0x00E2C3));
    EXPECT_EQ(t.wram[0x0605], title_rom_at(0x00E2C4));
    EXPECT_EQ(t.wram[0x067B], 0);
    EXPECT_EQ(t.wram[0x06AB], 0x55);
    EXPECT_EQ(entered(t, 0xA723), 1u);
  }
  {
    Trace t = checked(0xE221, [] {
      g_state.A = 0xC5;
      g_con.wram[0x1700] = 4;
    });
    EXPECT_EQ(t.wram[0x1705], 1);
    EXPECT_EQ(t.wram[0x0604] | t.wram[0x0605], 0);
    EXPECT_EQ(entered(t, 0xA966), 1u);
  }
  // The facing commands $CB and $CC.
  for (auto [command, facing] : {std::pair<uint8_t, uint8_t>{0xCB, 4}, {0xCC, 6}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(command));
    Trace t = checked(0xE221, [command = command] { g_state.A = command; });
    EXPECT_EQ(t.wram[0x1705], facing);
  }
  for (uint8_t lock : {0, 2}) {
    Trace t = checked(0xE221, [&] {
      g_state.A = 0xCE;
      dp(0xCF) = lock;
    });
    EXPECT_EQ(t.wram[0x06CF], lock ^ 1);
    EXPECT_EQ(t.wram[0x06AB], 0);
  }
  for (uint8_t was : {0, 1}) {
    Trace t = checked(0xE221, [&] {
      g_state.A = 0xD0;
      dp(0xD8) = was;
    });
    EXPECT_EQ(t.wram[0x06D8], was ? 0 : 1);
  }
  {
    Trace t = checked(0xE2CB, [] {
      put_group({0xD3, 0x42, 0x99});
      g_state.X = 0;
    }, 0x00);
    EXPECT_EQ(t.end.A & 0xFF, 0x42);
    EXPECT_EQ(t.end.X, 1);
    EXPECT_EQ(t.wram[0x06B3], 1);
  }
}

// The record refresh, the templates and inserts, the tints.
TEST(FieldScriptValues, RecordsTemplatesAndTints) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t e4 : {0x82, 0x8B, 0x05}) {
    SCOPED_TRACE(int(e4));
    std::vector<uint8_t> before;
    Trace t = checked(0xE4C3, [&] {
      dp(0xE4) = e4;
      before.assign(g_con.wram, g_con.wram + 0x1300);
    });
    EXPECT_EQ(t.wram[0x06E4], e4 & 0x7F);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.wram[0x1000 + 0x40 * i], before[0x0AD6 + i]) << i;
    for (int i = 0; i < 5; ++i)
      for (int k = 3; k <= 6; ++k) {
        uint8_t old = e4 == 0x8B && i >= 3 ? before[0x1200 + 0x40 * (i - 3) + k] : before[0x1000 + 0x40 * i + k];
        EXPECT_EQ(t.wram[0x1000 + 0x40 * i + k], i == (e4 & 0x7F) ? 0 : old) << i << " " << k;
      }
    if (e4 == 0x8B)
      for (int k = 0; k < 64; ++k) EXPECT_EQ(t.wram[0x1180 + k], before[0x1100 + k]) << k;
    EXPECT_EQ(t.end.X, 0x0140);
    EXPECT_EQ(t.end.Y, 5);
  }
  struct Insert {
    uint8_t byte;
    uint32_t from;
  };
  for (const Insert& c : {Insert{0x00, 0x0FABF9}, Insert{0x26, 0x0FAB03}, Insert{0x03, 0x0FAB0E}}) {
    SCOPED_TRACE(testing::Message() << "cursor byte $" << std::hex << int(c.byte));
    Trace t = checked(0xE663, [&] {
      g_con.wram[0x09D5 + 1] = c.byte;
      dp(0xB3) = 1;
      dp(0x3D) = 0x80;
      dp(0x3E) = 0x00;
      g_state.A &= 0x00FF;
    });
    for (int k = 0; k < 7; ++k) EXPECT_EQ(t.wram[0x1030 + 0x80 + k], title_rom_at(c.from + k)) << k;
    EXPECT_EQ(t.wram[0x063D], 0x40);
  }
  {
    uint8_t runs = 0;
    Trace t = checked(0xE663, [&] {
      g_con.wram[0x09D5] = 0x0C;
      dp(0xB3) = 0;
      dp(0x3D) = 0x40;
      runs = g_con.wram[0x301E];
    });
    EXPECT_EQ(t.wram[0x063D], 0x40);
    EXPECT_EQ(t.wram[0x301E], runs);
  }
  struct Tint {
    uint8_t parameter;
    size_t frames;
    uint8_t level, mask, count;
  };
  for (const Tint& c : {Tint{0xEF, 31, 30, 0, 0xFF}, Tint{0xFF, 248, 30, 7, 0xFF}, Tint{0x00, 1, 0, 0, 0x01}}) {
    SCOPED_TRACE(testing::Message() << "tint $" << std::hex << int(c.parameter));
    Trace t = checked(0xE747, [&] {
      g_state.A = c.parameter;
      g_con.wram[0x1700] = 3;
    });
    std::vector<uint8_t> coldata = writes_to(t, 0x2132);
    ASSERT_EQ(coldata.size(), c.frames);
    EXPECT_EQ(coldata.back(), (uint8_t)((c.parameter & 0xE0) | c.level));
    EXPECT_EQ(t.wram[0x0681], c.level);
    EXPECT_EQ(t.wram[0x0682], c.mask);
    EXPECT_EQ(t.wram[0x0683], c.count);
    EXPECT_EQ(t.wram[0x0679], (uint8_t)c.frames);
    EXPECT_EQ(writes_to(t, 0x2131).back(), 0x83);
  }
  for (uint8_t flags : {0x01, 0x00}) {
    Trace t = checked(0xE78C, [&] {
      dp(0x81) = 3;
      dp(0x82) = 0;
      dp(0x83) = 0xE7;
      g_con.wram[0x0FE4] = flags;
      g_con.wram[0x1700] = 3;
    });
    EXPECT_EQ(writes_to(t, 0x2132), (std::vector<uint8_t>{0xE3, 0xE2, 0xE1, 0xE0}));
    EXPECT_EQ(t.wram[0x0681], 0);
    EXPECT_EQ(writes_to(t, 0x212D).back(), 0x11);
    EXPECT_EQ(writes_to(t, 0x2131).back(), flags ? 0x43 : 0x00);
    EXPECT_EQ(writes_to(t, 0x2130).empty(), flags == 0);
  }
}

// The executor's first direct-page store, STX $B3 (16 bits): D = $1F4D puts
// it at $2000 and D = $1F4C its high byte there, D = $FF4C would wrap it
// within bank 0; all three hand over before the store. D = $1F4B stores at
// $1FFE natively. (With such a D the rest runs astray in the floor: the runs
// are cut short.)
TEST(FieldScriptUnit, DirectPageEdgesOfTheCursorStore) {
  ASSERT_TRUE(select_module("main"));
  for (uint16_t d : {0x1F4D, 0x1F4C, 0xFF4C, 0x1F4B}) {
    SCOPED_TRACE(testing::Message() << "D=$" << std::hex << d);
    Field f{0x7E, d, 0x00, 5};
    Trace t = run_field(title_rom(), script_state, f, 0xE01A, true, CallKind::Jsr, [] { set_budget(20000); }, 0, 0);
    bool inside = d != 0x1F4B;
    std::vector<uint32_t> handovers = unit_handovers(t);
    if (inside) {
      ASSERT_FALSE(handovers.empty());
      EXPECT_EQ(handovers[0], 0xE01Du);
    } else {
      EXPECT_TRUE(handovers.empty() || handovers[0] != 0xE01D);
      bool stored = std::any_of(t.accesses.begin(), t.accesses.end(),
                                [](const Access& a) { return a.write && a.addr == 0x001FFE; });
      EXPECT_TRUE(stored);
    }
  }
}
