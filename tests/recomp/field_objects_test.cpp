// The map objects' FieldObjectMap routines, random byte reader and graphics
// and colour loads of bank 0, $00:C004-$C17B, recompiled from the synthetic
// title image with the title's configuration: every entry in lockstep with
// the interpreter floor, and the routines' values on the compiled code.
#include <gtest/gtest.h>

#include <random>

#include "expected_list.h"
#include "field_lockstep.h"
#include "object_records.h"

using namespace lockstep;

namespace {

uint8_t& dp(uint8_t n) { return field_dp(n); }
uint8_t& wram(uint32_t a) { return g_con.wram[a]; }

// The calling state: the common field state with a cell in and around the
// map, an object index, the half of the map header and a random cursor.
void objects_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 29);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 7); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  static const uint8_t cells[] = {0, 1, 5, 31, 32, 0xFF};
  dp(0x0C) = (r() % 2) ? cells[r() % 6] : (uint8_t)(r() % 32);
  dp(0x0E) = (r() % 2) ? cells[r() % 6] : (uint8_t)(r() % 32);
  dp(0xAE) = (uint8_t)(r() % 15);
  wram(0x0FE5) = (uint8_t)(r() % 3 == 0 ? 0x80 : r() & 0x7F);
  wram(0x1701) = (uint8_t)(r() % 3 == 0 ? r() % 3 : 0);
}

// What the callers pass: a colour set and its group pair, a graphic or
// object number.
void objects_inputs(uint32_t target, std::mt19937& r) {
  if (target == 0xC004) {
    g_state.A = (uint16_t)((g_state.A & 0xFF00) | (r() % 16));
    g_state.Y = (r() % 2) ? 0x0040 : 0x0000;
  }
}

Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00, uint8_t b = 0) {
  return checked_field_run(objects_state, target, set, db, 0x0600, b);
}

uint16_t dp_word(uint8_t n) { return (uint16_t)(dp(n) | dp((uint8_t)(n + 1)) << 8); }
uint16_t word_at_wram(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }

}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB $00
// and $7E, D $0600 and $0601, the accumulator's high byte 0 and 1.
TEST(FieldObjectMapUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(unit_entries("bank00_objmap"), {CallKind::Jsr, CallKind::JsrDispatch},
                             field_runner_with(objects_state, objects_inputs),
                             [](uint32_t, uint8_t) { return false; });
}

// A yield forced at every deadline test and a hand-over forced at every
// guard step of one pass (the first 96 of each entry, then 12 spread over
// the rest): the floor finishes each exactly.
TEST(FieldObjectMapUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(unit_entries("bank00_objmap"), CallKind::Jsr,
                           field_runner_with(objects_state, objects_inputs),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); });
}

// With the field code's DB = $00 no routine of the unit reaches a register
// of its own: each runs natively to its RTS ($C0D3's upload hands over in
// bank 15, at the DMA routine's first register store).
TEST(FieldObjectMapUnit, RunsNativelyToItsReturn) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : unit_entries("bank00_objmap")) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace t = checked(target, [] {});
    EXPECT_TRUE(handovers_between(t, 0xC004, 0xC17B).empty());
    EXPECT_GT(t.compiled_pcs.size(), 3u);
  }
}

// The cell routines: index, clear, mark and the two reads, as one table.
TEST(FieldObjectMapValues, CellRoutines) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t target;
    uint8_t x, y, ae, cell;   // inputs: the cell, dp $AE, the map byte there
    uint16_t index;           // dp $3D/$3E after the call (none: $FFFF)
    uint8_t a;                // A after the call
    int32_t written;          // the FieldObjectMap byte written (-1: none)
  };
  const Case cases[] = {
      {0xC09D, 31, 31, 0, 0, 0x03FF, 0xFF, -1},   // $7F:4FFF
      {0xC09D, 0, 1, 0, 0, 0x0020, 0x20, -1},     // $7F:4C20
      {0xC09D, 5, 9, 0, 0, 0x0125, 0x25, -1},     // $7F:4D25
      {0xC09D, 32, 7, 0, 0, 0x0000, 0x00, -1},    // the carry is lost
      {0xC045, 32, 7, 0, 0x83, 0x0000, 0x00, 0},  // lands on cell (0, 0)
      {0xC08D, 32, 7, 3, 0x00, 0x0000, 0x83, 0x83},
      {0xC08D, 5, 9, 0xFF, 0x00, 0x0125, 0xFF, 0xFF},
      {0xC08D, 5, 9, 0x85, 0x00, 0x0125, 0x85, 0x85},
      {0xC053, 0xFF, 4, 0, 0x00, 0xFFFF, 0x01, -1},  // outside: occupied
      {0xC070, 0xFF, 4, 0, 0x00, 0xFFFF, 0x00, -1},  // outside: empty
      {0xC053, 31, 31, 0, 0x8A, 0x03FF, 0x8A, -1},
      {0xC070, 31, 31, 0, 0x8A, 0x03FF, 0x8A, -1},
      {0xC053, 32, 0, 0, 0x00, 0xFFFF, 0x01, -1},
      {0xC070, 0, 32, 0, 0x00, 0xFFFF, 0x00, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.target << " (" << int(c.x) << "," << int(c.y) << ")");
    uint16_t x_before = 0;
    uint32_t at = 0x10000 + 0x4C00 + (c.index == 0xFFFF ? 0 : c.index);
    Trace t = checked(c.target, [&] {
      dp(0x0C) = c.x;
      dp(0x0E) = c.y;
      dp(0xAE) = c.ae;
      dp(0x3D) = 0xEE;
      dp(0x3E) = 0xEE;
      if (c.index != 0xFFFF) wram(at) = c.cell;
      x_before = g_state.X;
    });
    EXPECT_EQ((uint8_t)t.end.A, c.a);
    if (c.index != 0xFFFF) EXPECT_EQ(dp_word(0x3D), c.index);
    if (c.written >= 0) EXPECT_EQ(wram(at), (uint8_t)c.written);
    if (c.target != 0xC09D) EXPECT_EQ(t.end.X, x_before);
    if (c.target == 0xC053 || c.target == 0xC070) {
      EXPECT_EQ(t.end.c, c.index == 0xFFFF ? 1 : 0);
      if (c.index == 0xFFFF)
        for (const Access& a : t.accesses) EXPECT_NE(a.addr >> 16, 0x7Fu) << "map read outside the map";
    }
  }
}

// The random byte reader: the window moves with the accumulator's high byte.
TEST(FieldObjectMapValues, RandomByteReader) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t cursor, b;
    uint32_t read;
    uint8_t next;
  } cases[] = {{0xFF, 0x00, 0x14EEFF, 0x00}, {0x10, 0x01, 0x14EF10, 0x11}, {0x00, 0x92, 0x158000, 0x01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.cursor) << " B=" << int(c.b));
    uint16_t y = 0;
    Trace t = checked(0xC170, [&] {
      dp(0x78) = c.cursor;
      y = g_state.Y;
    }, 0x00, c.b);
    EXPECT_TRUE(read_of(t, c.read));
    EXPECT_EQ((uint8_t)t.end.A, title_rom_at(c.read));
    EXPECT_EQ(t.end.A >> 8, c.b);
    EXPECT_EQ(dp(0x78), c.next);
    EXPECT_EQ(t.end.Y, y);
  }
}

// A graphic's source in bank $1B and its slot in VRAM, as the upload
// parameters in the direct page hand them to $15:B000.
TEST(FieldObjectMapValues, GraphicSources) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t g, b, slot;
    uint16_t source, vram;
  } cases[] = {
      {0x10, 0, 0, 0xB000, 0x4200}, {0x11, 0, 11, 0xB300, 0x5800}, {0x2F, 0, 1, 0xE000, 0x4400},
      {0x30, 0, 1, 0xE180, 0x4400}, {0x45, 0, 1, 0xF140, 0x4400},  {0x46, 0, 1, 0xF200, 0x4400},
      {0x47, 0, 1, 0xF260, 0x4400}, {0x18, 0, 12, 0xBD80, 0x5A00}, {0x1B, 0, 13, 0xC200, 0x5C00},
      {0x1C, 0, 14, 0xC380, 0x5E00}, {0x02, 0x08, 1, 0x8603, 0x4400}, {0x02, 0x00, 1, 0x8600, 0x4400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "g=$" << std::hex << int(c.g) << " B=$" << int(c.b));
    Trace t = checked(0xC0D3, [&] {
      g_state.A = (uint16_t)(c.b << 8 | c.g);
      dp(0xAE) = c.slot;
    }, 0x7E);
    EXPECT_EQ(dp(0x49), 0x1B);
    EXPECT_EQ(dp_word(0x4A), c.source);
    EXPECT_EQ(dp_word(0x4C), c.vram);
    EXPECT_EQ(t.end.A >> 8, 0) << "B cleared";
  }
  // An object's graphic number by the half: object 5 reads $12:F005 or
  // $12:F105.
  for (uint8_t fe5 : {0x00, 0x80}) {
    Trace t = checked(0xC0B7, [&] {
      g_state.A = (uint16_t)(g_state.A & 0xFF00) | 5;
      wram(0x0FE5) = fe5;
      wram(0x1701) = 0;
    }, 0x7E);
    uint32_t at = fe5 ? 0x12F105 : 0x12F005;
    EXPECT_TRUE(read_of(t, at));
    EXPECT_EQ(dp(0x06), title_rom_at(at));
  }
}

// The colour sets into the object colour groups: colours 0-7 and 8-15 of the
// set, each followed by eight zero colours.
TEST(FieldObjectMapValues, ColourSets) {
  ASSERT_TRUE(select_module("main"));
  for (auto [n, y] : {std::pair<uint8_t, uint16_t>{15, 0x40}, {0, 0x00}}) {
    SCOPED_TRACE(testing::Message() << "set " << int(n));
    Trace t = checked(0xC004, [&] {
      g_state.A = (uint16_t)(g_state.A & 0xFF00) | n;
      g_state.Y = y;
    });
    uint32_t src = 0x0D80D0 + 32 * n;
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(wram(0x0E5B + y + k), title_rom_at(src + k)) << k;
      EXPECT_EQ(wram(0x0E6B + y + k), 0) << k;
      EXPECT_EQ(wram(0x0E7B + y + k), title_rom_at(src + 16 + k)) << k;
      EXPECT_EQ(wram(0x0E8B + y + k), 0) << k;
    }
    EXPECT_EQ(t.end.X, 32 * n + 32);
    EXPECT_EQ(t.end.Y, y + 0x40);
    EXPECT_EQ(dp_word(0x3D), 32 * n);
  }
}

// An object's ObjectFlagBits bit by the half; the map cleared.
TEST(FieldObjectMapValues, FlagBitsAndClear) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t fe5, v1701;
    uint32_t byte;
  } cases[] = {{0x00, 0, 0x12E1}, {0x7F, 0, 0x12E1}, {0x80, 0, 0x1301}, {0x00, 1, 0x1301}};
  for (const Case& c : cases)
    for (bool on : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << int(c.fe5) << " " << int(c.v1701) << " " << on);
      uint16_t y = 0;
      Trace t = checked(0xC137, [&] {
        g_state.A = 9;  // object 9: bit 1
        wram(0x0FE5) = c.fe5;
        wram(0x1701) = c.v1701;
        wram(0x12E1) = wram(0x1301) = (uint8_t)~0x02;
        wram(c.byte) = on ? 0x02 : 0xFD;
        y = g_state.Y;
      });
      EXPECT_EQ((uint8_t)t.end.A, on ? 1 : 0);
      EXPECT_EQ(t.end.c, 0);
      EXPECT_EQ(t.end.Y, y);
    }
  Trace t = checked(0xC035, [] {});
  for (uint32_t k = 0; k < 0x400; ++k) ASSERT_EQ(wram(0x14C00 + k), 0) << k;
  EXPECT_EQ(t.end.X, 0x0400);
}

// The VRAM patch writer: natively only its test of dp $2C; with dp $2C = $60
// it hands over at its first register store, and the floor writes the four
// runs (with B = $01: 16,324 runs, until X comes round to $0010).
TEST(FieldVramPatch, InLockstepAndHandsOverAtItsFirstStore) {
  ASSERT_TRUE(select_module("main"));
  auto inputs = [](uint32_t, std::mt19937& r) {
    static const uint8_t v[] = {0x5F, 0x60, 0x60, 0x61};
    dp(0x2C) = v[r() % 4];
  };
  // The sweep of expect_entries_in_lockstep; with DB = $00 the entry runs
  // only three instructions natively, so its count of native ones is not
  // asked for here.
  FieldRun run = field_runner_with(objects_state, inputs);
  for (CallKind kind : {CallKind::Jsr, CallKind::JsrDispatch})
    for (uint8_t db : {0x00, 0x7E})
      for (uint16_t d : {0x0600, 0x0601})
        for (uint8_t b : {0x00, 0x01}) {
          Field f{db, d, b, 0xD4D0u ^ (uint32_t)(db << 4 | d | b)};
          SCOPED_TRACE(testing::Message() << "DB=$" << std::hex << int(db) << " D=$" << d << " B=$" << int(b));
          ASSERT_TRUE(same_runs(run(f, 0xD4D0, true, kind, 0, 0), run(f, 0xD4D0, false, kind, 0, 0)));
        }
  expect_forced_everywhere({0xD4D0}, CallKind::Jsr, field_runner_with(objects_state, [](uint32_t, std::mt19937&) {
                             dp(0x2C) = 0x60;
                           }),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); });
  for (uint8_t v : {0x5F, 0x61}) {
    Trace t = checked(0xD4D0, [&] { dp(0x2C) = v; });
    EXPECT_TRUE(register_writes(t).empty());
    EXPECT_TRUE(t.handovers.empty());
    EXPECT_EQ((uint8_t)t.end.A, v);
  }
  using W = std::vector<std::pair<uint32_t, uint8_t>>;
  Trace t = checked(0xD4D0, [] { dp(0x2C) = 0x60; });
  EXPECT_EQ(t.handovers, std::vector<uint32_t>{0x00D4D6});
  EXPECT_EQ(t.compiled_pcs, (std::vector<uint32_t>{0x00D4D0, 0x00D4D2, 0x00D4D4}));
  W want = {{0x2115, 0x00}};
  for (int k = 0; k < 4; ++k) {
    uint16_t a = (uint16_t)(title_rom_at(0xD51D + 2 * k) | title_rom_at(0xD51E + 2 * k) << 8);
    want.push_back({0x2116, (uint8_t)a});
    want.push_back({0x2117, (uint8_t)(a >> 8)});
    for (int i = 0; i < 4; ++i) want.push_back({0x2118, title_rom_at(0x14FC46 + 4 * k + i)});
  }
  EXPECT_EQ(register_writes(t), want);
  Trace b = checked(0xD4D0, [] { dp(0x2C) = 0x60; }, 0x00, 0x01);
  EXPECT_EQ(writes_to(b, 0x2116).size(), 16324u);
  EXPECT_EQ(writes_to(b, 0x2118).size(), 4 * 16324u);
  EXPECT_EQ(b.end.X, 0x0010);
}

namespace {
// The loader's callers: a map of the fixture's lists, its colour byte.
void loader_inputs(uint32_t target, std::mt19937& r) {
  wram(0x0FDE) = (uint8_t)(r() % 7);
  wram(0x0FE1) = (uint8_t)r();
  if (target == 0xBE67) {  // the list start the loader left
    uint16_t off = (uint16_t)(title_rom_at(0x138000 + 2 * wram(0x0FDE)) | title_rom_at(0x138001 + 2 * wram(0x0FDE)) << 8);
    wram(0x09D1) = (uint8_t)off;
    wram(0x09D2) = (uint8_t)(off >> 8);
  }
  if (target == 0xB855) g_state.A = (uint16_t)((g_state.A & 0xFF00) | (0x80 + r() % 13));
  if (target == 0xB8B0) keep_object_records_drawable(g_state.DB);
}
uint16_t list_offset(uint8_t map, bool second) {
  uint32_t a = 0x138000 + 2 * map + (second ? 0x200 : 0);
  return (uint16_t)(title_rom_at(a) | title_rom_at(a + 1) << 8);
}
}  // namespace

// The records unit's entries against the floor, entered by JSR and by
// dispatch, with DB $00 and $7E, D $0600 and $0601, B 0 and 1 (the
// wandering pass over up to 255 records, whose offsets wrap in 8 bits past
// the seventeenth); forced yields and hand-overs over a pass of each, at
// every step of the wandering pass.
TEST(FieldObjectsUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(unit_entries("bank00_objects"), {CallKind::Jsr, CallKind::JsrDispatch},
                             field_runner_with(objects_state, loader_inputs), [](uint32_t, uint8_t) { return false; });
  expect_forced_everywhere(unit_entries("bank00_objects"), CallKind::Jsr, field_runner_with(objects_state, loader_inputs),
                           [](uint32_t target, uint64_t total) {
                             return target == 0xBB56 ? forced_picks(total, total, 0) : forced_picks(total, 96, 12);
                           });
}

// The lookup: record offsets by the value (wrapping in 8 bits, the high
// byte kept), on the cell or between cells.
TEST(FieldObjectsValues, Lookup) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t value, b, dir, dx, dy;
    uint16_t x;
    uint8_t a;
  } cases[] = {{0x80, 0, 2, 0, 0, 0, 0xFF},        {0x81, 0, 2, 0, 0, 15, 0xFF},       {0x8C, 0, 2, 0, 0, 180, 0xFF},
               {0x00, 0, 2, 0, 0, 0, 0xFF},        {0x92, 0, 2, 0, 0, 14, 0xFF},       {0x81, 0, 3, 4, 0, 15, 0x02},
               {0x81, 0, 0, 0, 9, 15, 0xFF},       {0x81, 0, 0x81, 1, 0, 15, 0x80},    {0x81, 1, 2, 0, 0, 0x010F, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << int(c.value) << " B=" << int(c.b));
    Trace t = checked(0xB855, [&] {
      g_state.A = (uint16_t)(c.b << 8 | c.value);
      uint32_t rec = 0x08FF + c.x;
      wram(rec + 3) = c.dir;
      wram(rec + 4) = c.dx;
      wram(rec + 6) = c.dy;
    }, 0x00, c.b);
    EXPECT_EQ(t.end.X, c.x);
    EXPECT_EQ((uint8_t)t.end.A, c.a);
    EXPECT_EQ(t.end.c, 1);
    EXPECT_EQ(t.end.n, c.a >> 7);
  }
}

// The re-entry after a battle: twelve entries from the list start, slots
// 0-11, the cursor 48 bytes on; the object count plays no part.
TEST(FieldObjectsValues, GraphicsAgain) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t map : {1, 4}) {
    SCOPED_TRACE(int(map));
    uint16_t start = list_offset(map, false);
    Trace t = checked(0xBE67, [&] {
      wram(0x09D1) = (uint8_t)start;
      wram(0x09D2) = (uint8_t)(start >> 8);
      wram(0x08FE) = 0;
      wram(0x0FE5) = 0;
      wram(0x1701) = 0;
    });
    EXPECT_EQ(entered(t, 0xC0B7), 12u);
    for (int k = 0; k < 12; ++k) EXPECT_TRUE(read_of(t, 0x138300 + start + 4 * k)) << k;
    EXPECT_EQ(word_at_wram(t, 0x09CF), start + 48);
    EXPECT_EQ(t.wram[0x06AE], 12);
    EXPECT_EQ((uint8_t)t.end.A, 12);
  }
}

// The loader at map entry: the records, the FieldObjectMap marks by the
// ObjectFlagBits, the graphics and colour loads, as one table of maps.
TEST(FieldObjectsValues, Loader) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t map, fe5, v1701;
    uint8_t count;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 3}, {2, 0, 0, 6}, {3, 0, 0, 13}, {5, 0, 0, 2}, {1, 0x80, 0, 2}, {1, 0x7F, 0, 3},
               {1, 0x00, 1, 2}};
  for (const Case& c : cases) {
    for (bool flags_on : {true, false}) {
      SCOPED_TRACE(testing::Message() << "map " << int(c.map) << " $0FE5=$" << std::hex << int(c.fe5) << " $1701="
                                      << int(c.v1701) << " flags " << flags_on);
      bool second = (c.fe5 & 0x80) || c.v1701;
      uint16_t start = list_offset(c.map, second);
      Trace t = checked(0xBE89, [&] {
        wram(0x0FDE) = c.map;
        wram(0x0FE5) = c.fe5;
        wram(0x1701) = c.v1701;
        wram(0x0FE1) = 0x5A;
        for (int k = 0; k < 64; ++k) wram(0x12E0 + k) = flags_on ? 0xFF : 0x00;
        for (int m = 0; m < 128; ++m) wram(0x0EDC + 2 * m) = (m & 1) ? 0xFF : 0xF7;
      });
      EXPECT_EQ(t.wram[0x08FD], 0);
      EXPECT_EQ(t.wram[0x08FE], c.count);
      EXPECT_EQ(word_at_wram(t, 0x09D1), start);
      EXPECT_EQ(word_at_wram(t, 0x09CF), start + 4 * c.count);
      uint32_t marks = 0;
      for (uint32_t k = 0; k < 0x400; ++k) marks += t.wram[0x14C00 + k] != 0;
      if (c.count == 0) {
        EXPECT_EQ(entered(t, 0xC0B7) + entered(t, 0xC0D3) + entered(t, 0xC004), 0u);
        EXPECT_EQ(marks, 0u);
        EXPECT_EQ((uint8_t)t.end.A, 0);
        continue;
      }
      EXPECT_EQ(entered(t, 0xC0B7), c.count);
      EXPECT_EQ(entered(t, 0xC0D3), c.count + 3u);
      EXPECT_EQ(entered(t, 0xC004), 2u);
      EXPECT_EQ(t.wram[0x06AE], 14);
      for (int i = 0; i < c.count; ++i) {
        SCOPED_TRACE(i);
        uint32_t e = 0x138300 + start + 4 * i;
        const uint8_t* rec = t.wram.data() + 0x08FF + 15 * i;
        uint8_t n = title_rom_at(e), b1 = title_rom_at(e + 1), b2 = title_rom_at(e + 2), b3 = title_rom_at(e + 3);
        uint8_t g = title_rom_at(0x12F000 + n + (second ? 0x100 : 0));
        uint8_t cls = g < 0x2E ? 0 : g < 0x30 ? 3 : g < 0x46 ? 2 : 1;
        EXPECT_EQ(rec[2], (uint8_t)((b3 & 0xFC) | cls));
        EXPECT_EQ(rec[3], (b1 & 0x80) ? (b3 & 3) + 1 : 0);
        EXPECT_EQ(rec[5], b1 & 0x3F);
        EXPECT_EQ(rec[7], b2);
        EXPECT_EQ(rec[8], n);
        EXPECT_EQ(rec[10], b3 & 3);
        EXPECT_EQ(rec[12], flags_on ? 1 : 0);
        EXPECT_EQ(rec[14], g < 0x0E ? title_rom_at(0x15B2FA + g) : ((b3 >> 2) & 3) + 4);
        for (int k : {0, 1, 4, 6, 9, 13}) EXPECT_EQ(rec[k], 0) << k;
        uint8_t m = t.wram[0x15C71 + b2 * 256 + (b1 & 0x3F)];
        EXPECT_EQ(rec[11], t.wram[0x0EDC + 2 * m] & 0x08);  // numbers of 128 and more read past the table
        if (m < 128) EXPECT_EQ(rec[11], (m & 1) ? 0x08 : 0x00);
      }
      if (c.map == 2 && !second) {  // the class bounds $2D, $2E, $2F, $30, $45, $46
        const uint8_t want[] = {0, 3, 3, 2, 2, 1};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(t.wram[0x08FF + 15 * i + 2] & 3, want[i]) << i;
      }
      if (c.map == 5) EXPECT_EQ(t.wram[0x14C00 + 9 * 32 + 9], flags_on ? 0x81 : 0x00) << "the later object's mark";
      if (!flags_on) EXPECT_EQ(marks, 0u);
    }
  }
}

namespace {
// One object (record 0) at (10, 10) on a field of one metatile of class 1,
// its cell marked, no script running.
void one_object(uint8_t dir) {
  for (uint32_t k = 0; k < 0x4000; ++k) wram(0x15C71 + k) = 1;
  wram(0x0EDB + 2) = 0x01;
  wram(0x0EDC + 2) = 0xFF;
  for (uint32_t k = 0; k < 0x400; ++k) wram(0x14C00 + k) = 0;
  wram(0x08FE) = 1;
  uint8_t* rec = g_con.wram + 0x08FF;
  for (int k = 0; k < 15; ++k) rec[k] = 0;
  rec[3] = dir;
  rec[5] = 10;
  rec[7] = 10;
  rec[12] = 1;
  wram(0x14C00 + 10 * 32 + 10) = 0x80;
  dp(0xB1) = 0;
  dp(0xEE) = 0;
  dp(0x78) = 0x80;  // $14:EE80 is $DA: no turn
}
uint8_t cell(const Trace& t, int x, int y) { return t.wram[0x14C00 + y * 32 + x]; }
}  // namespace

// The wandering pass on one object, as one table: forward open, only back
// open, both refused, a standing object, a cell of another class, a turn
// refused at the map's edge, the walked-into mark.
TEST(FieldObjectsValues, WanderingPass) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    const char* what;
    uint8_t dir;
    std::function<void()> set;
    uint8_t dir_after, facing;
    std::vector<std::pair<std::pair<int, int>, uint8_t>> cells;  // FieldObjectMap after
    uint8_t cursor;                                              // dp $78 after
  };
  const std::vector<Case> cases = {
      {"forward open", 2, [] {}, 2, 1, {{{10, 10}, 0x00}, {{11, 10}, 0x80}}, 0x81},
      {"only back open", 2, [] { wram(0x14C00 + 10 * 32 + 11) = 0x85; }, 4, 3, {{{10, 10}, 0x00}, {{9, 10}, 0x80}, {{11, 10}, 0x85}}, 0x81},
      {"both refused", 2,
       [] {
         wram(0x14C00 + 10 * 32 + 11) = 0x85;
         wram(0x14C00 + 10 * 32 + 9) = 0x86;
       },
       0x82, 0x81, {{{10, 10}, 0x80}, {{9, 10}, 0x86}, {{11, 10}, 0x85}}, 0x81},
      {"forward of another class", 3,
       [] {
         wram(0x15C71 + 11 * 256 + 10) = 2;  // metatile 2: class 0
         wram(0x0EDB + 4) = 0x00;
       },
       1, 0, {{{10, 10}, 0x00}, {{10, 9}, 0x80}}, 0x81},
      {"standing: own cell again, no random byte", 0, [] {}, 0, 0, {{{10, 10}, 0x80}}, 0x80},
      {"standing with the blocked bit", 0x80, [] {}, 0x80, 0x7F, {{{10, 10}, 0x80}}, 0x80},
      {"turn to x = $FF refused", 1,
       [] {
         wram(0x0904) = 0;
         wram(0x14C00 + 10 * 32 + 10) = 0;
         wram(0x14C00 + 10 * 32 + 0) = 0x80;
         dp(0x78) = 0x00;  // $5A: turn; $5B: to the left
       },
       1, 0, {{{0, 10}, 0x00}, {{0, 9}, 0x80}}, 0x02},
      {"turn taken", 1, [] { dp(0x78) = 0x01; },  // $5B: turn; $58: to the right
       2, 1, {{{10, 10}, 0x00}, {{11, 10}, 0x80}}, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace t = checked(0xBB56, [&] {
      one_object(c.dir);
      c.set();
    });
    EXPECT_EQ(t.wram[0x0902], c.dir_after);
    if (c.dir_after) EXPECT_EQ(t.wram[0x0909], c.facing);
    for (const auto& [xy, v] : c.cells) EXPECT_EQ(cell(t, xy.first, xy.second), v) << xy.first << "," << xy.second;
    EXPECT_EQ(t.wram[0x0678], c.cursor);
    EXPECT_EQ(t.wram[0x0909 + 1], 0x08) << "under-foot bit from $FF";
  }
  // The walked-into mark goes to the record it names when that record is
  // considered, and stays while it is not.
  for (uint8_t counter : {0x00, 0x40}) {
    Trace t = checked(0xBB56, [&] {
      one_object(2);
      wram(0x08FF) = counter;
      dp(0xEE) = 0x80;
    });
    EXPECT_EQ(t.wram[0x06EE], counter ? 0x80 : 0x00);
    EXPECT_EQ(t.wram[0x0900], counter ? 0 : 1);
  }
  // A turn from a vertical walk (dp $78 = 0: $5A turns, $5B odd goes down; 1:
  // $5B turns, $58 even goes up) and a scripted pass skipping a record
  // without a move; then a mark for another record stays.
  struct Other {
    const char* what;
    std::function<void()> set;
    uint8_t cursor;
  };
  for (const Other& c : {Other{"vertical turn down", [] { dp(0x78) = 0x00; }, 0x02},
                         Other{"vertical turn up", [] { dp(0x78) = 0x01; }, 0x03},
                         Other{"scripted, no move", [] { dp(0xB1) = 1; wram(0x0908) = 0; dp(0x78) = 0x40; }, 0x40}}) {
    SCOPED_TRACE(c.what);
    Trace t = checked(0xBB56, [&] {
      one_object(2);
      c.set();
    });
    EXPECT_EQ(t.wram[0x0678], c.cursor);
  }
  Trace other = checked(0xBB56, [] {
    one_object(2);
    dp(0xEE) = 0x85;
  });
  EXPECT_EQ(other.wram[0x06EE], 0x85);
  EXPECT_EQ(other.wram[0x0900], 0);
  // An empty list: one read and the return.
  Trace e = checked(0xBB56, [] { wram(0x08FE) = 0; });
  EXPECT_EQ(e.compiled_pcs.size(), 3u);
  EXPECT_EQ((uint8_t)e.end.A, 0);
}

// One sprite part's screen position: x and y modulo 1024 from the cell, the
// part's offset and the scroll; off the screen at x of 256 or y of 240 and
// more (y then not computed when x is off); X, Y and A = 0 afterwards.
TEST(FieldObjectsValues, SpritePartPosition) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t cx, cy;
    uint16_t ox, oy, sx, sy;
    uint16_t x, y;  // $FFFF: not written
    uint8_t off;
  } cases[] = {
      {10, 5, 4, 2, 0x0050, 0x0020, 0x0054, 0x0032, 0},
      {10, 5, 4, 2, 0x0060, 0x0020, 0x0044, 0x0032, 0},
      {31, 5, 15, 0, 0x0000, 0x0000, 0x01FF, 0xFFFF, 1},  // x 511: off, y left
      {0, 0, 0, 0, 0x0010, 0x0000, 0x03F0, 0xFFFF, 1},    // left of the screen wraps near 1024
      {2, 14, 0, 15, 0x0000, 0x0000, 0x0020, 0x00EF, 0},  // y 239: on
      {2, 15, 0, 0, 0x0000, 0x0000, 0x0020, 0x00F0, 1},   // y 240: off
      {2, 3, 0, 0, 0x0000, 0x0040, 0x0020, 0x03F0, 1},    // above the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.cx) << "," << int(c.cy));
    uint16_t x_in = 0, y_in = 0;
    Trace t = checked(0xBAF8, [&] {
      dp(0xAF) = 30;  // record 2
      dp(0xB0) = 0;
      wram(0x08FF + 30 + 5) = c.cx;
      wram(0x08FF + 30 + 7) = c.cy;
      auto put = [](uint8_t n, uint16_t v) { dp(n) = (uint8_t)v; dp((uint8_t)(n + 1)) = (uint8_t)(v >> 8); };
      put(0x0C, c.ox);
      put(0x0E, c.oy);
      put(0x5A, c.sx);
      put(0x5C, c.sy);
      put(0x1A, 0xBEEF);
      put(0xD7, 0x0000);
      x_in = g_state.X;
      y_in = g_state.Y;
    });
    EXPECT_EQ(word_at_wram(t, 0x0618), c.x);
    EXPECT_EQ(word_at_wram(t, 0x061A), c.y == 0xFFFF ? 0xBEEF : c.y);
    EXPECT_EQ(t.wram[0x06D7], c.off);
    EXPECT_EQ(t.wram[0x06D8], 0);
    EXPECT_EQ(t.end.A, 0x0000);
    EXPECT_EQ(t.end.m, 1);
    EXPECT_EQ(t.end.X, x_in);
    EXPECT_EQ(t.end.Y, y_in);
  }
}

// With DB = $00 the records unit's entries run their own instructions
// natively to their RTS (the loader's graphics uploads hand over in bank 15).
TEST(FieldObjectsUnit, RunsNativelyToItsReturn) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : unit_entries("bank00_objects")) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace t = checked(target, [&] {
      std::mt19937 r(target);
      loader_inputs(target, r);
      if (target == 0xBB56) one_object(2);  // positions on the map
    });
    EXPECT_TRUE(handovers_between(t, 0xB855, 0xC17B).empty());
    EXPECT_GT(t.compiled_pcs.size(), 2u);
  }
}

// The movement step on one object, as one table: the moves by direction and
// step across cell bounds, the free mode's blocked bit and pause, the
// scripted mode's end, the speed class of a walked-into object.
TEST(FieldObjectsValues, MovementStep) {
  ASSERT_TRUE(select_module("main"));
  auto steps = [](int cls) { return title_rom_at(0xBE5F + cls); };
  auto pace = [](int cls) { return title_rom_at(0xBE63 + cls); };
  struct Case {
    const char* what;
    uint8_t b1, counter, walked, attr, dir, ox, cx, oy, cy, mark;
    uint8_t counter_after, dir_after, ox_after, cx_after, oy_after, cy_after, mark_after;
  };
  // Class 0: step 1, pace 4; class 1: step 4, pace 3; class 2: step 2, pace 8; class 3: step 0.
  ASSERT_EQ(steps(0), 1);
  ASSERT_EQ(pace(0), 4);
  const Case cases[] = {
      {"right from offset 15", 0, 0x00, 0, 0x00, 2, 15, 7, 0, 3, 0, 0x04, 2, 0, 8, 0, 3, 0},
      {"left from offset 0", 0, 0x00, 0, 0x00, 4, 0, 7, 0, 3, 0, 0x04, 4, 15, 6, 0, 3, 0},
      {"left for code 5", 0, 0x00, 0, 0x00, 5, 3, 7, 0, 3, 0, 0x04, 5, 2, 7, 0, 3, 0},
      {"right from 14 by 4", 0, 0x00, 0, 0x40, 2, 14, 7, 0, 3, 0, 0x03, 2, 2, 7, 0, 3, 0},
      {"down by 0 from 0", 0, 0x00, 0, 0xC0, 3, 0, 7, 0, 3, 0, 0x02, 3, 0, 7, 0, 4, 0},
      {"down from offset 3", 0, 0x00, 0, 0x00, 3, 0, 7, 3, 3, 0, 0x04, 3, 0, 7, 4, 3, 0},
      {"up across row 0", 0, 0x00, 0, 0x00, 1, 0, 7, 0, 0, 0, 0x04, 1, 0, 7, 15, 255, 0},
      {"column 255 right", 0, 0x00, 0, 0x00, 2, 15, 255, 0, 3, 0, 0x04, 2, 0, 0, 0, 3, 0},
      {"blocked in free mode", 0, 0x00, 0, 0x00, 0x81, 5, 7, 0, 3, 0, 0x04, 0x81, 5, 7, 0, 3, 0},
      {"paused in free mode", 0, 0x40, 0, 0x00, 2, 5, 7, 0, 3, 0, 0x44, 2, 5, 7, 0, 3, 0},
      {"no move between updates", 0, 0x01, 0, 0x00, 2, 5, 7, 0, 3, 0, 0x05, 2, 5, 7, 0, 3, 0},
      {"walked into: class 2", 0, 0x00, 1, 0x00, 2, 5, 7, 0, 3, 0, 0x08, 2, 7, 7, 0, 3, 0},
      {"scripted, no mark: untouched", 1, 0x00, 0, 0x00, 2, 5, 7, 0, 3, 0, 0x00, 2, 5, 7, 0, 3, 0},
      {"scripted $81 moves left", 1, 0x00, 0, 0x00, 0x81, 5, 7, 0, 3, 0x40, 0x04, 0x81, 4, 7, 0, 3, 0x40},
      {"scripted move ends", 1, 0x3C, 0, 0x00, 2, 5, 7, 0, 3, 0x40, 0x40, 0, 6, 7, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t passes = 0;
    Trace t = checked(0xBD54, [&] {
      wram(0x08FE) = 1;
      uint8_t* rec = g_con.wram + 0x08FF;
      rec[0] = c.counter;
      rec[1] = c.walked;
      rec[2] = c.attr;
      rec[3] = c.dir;
      rec[4] = c.ox;
      rec[5] = c.cx;
      rec[6] = c.oy;
      rec[7] = c.cy;
      rec[9] = c.mark;
      dp(0xB1) = c.b1;
      passes = wram(0x08FD);
    });
    const uint8_t* rec = t.wram.data() + 0x08FF;
    EXPECT_EQ(rec[0], c.counter_after);
    EXPECT_EQ(rec[3], c.dir_after);
    EXPECT_EQ(rec[4], c.ox_after);
    EXPECT_EQ(rec[5], c.cx_after);
    EXPECT_EQ(rec[6], c.oy_after);
    EXPECT_EQ(rec[7], c.cy_after);
    EXPECT_EQ(rec[9], c.mark_after);
    EXPECT_EQ(t.wram[0x08FD], (uint8_t)(passes + 1));
    EXPECT_EQ(t.wram[0x06AE], 1);
    EXPECT_EQ(t.wram[0x06AF], 15);
  }
  // Pace 4 from 0 to the end value $40: the position is updated on 16
  // passes and the move ends on the 16th.
  std::vector<uint8_t> rec(15, 0);
  rec[3] = 2;
  rec[9] = 0x40;
  int updates = 0, passes = 0;
  while (rec[9] && passes < 40) {
    Trace t = checked(0xBD54, [&] {
      wram(0x08FE) = 1;
      std::copy(rec.begin(), rec.end(), g_con.wram + 0x08FF);
      dp(0xB1) = 1;
    });
    uint16_t before = (uint16_t)(rec[5] * 16 + rec[4]);
    rec.assign(t.wram.begin() + 0x08FF, t.wram.begin() + 0x08FF + 15);
    if ((uint16_t)(rec[5] * 16 + rec[4]) != before) ++updates;
    ++passes;
  }
  EXPECT_EQ(passes, 16);
  EXPECT_EQ(updates, 16);
  EXPECT_EQ(rec[3], 0);
  // A count of 0: one read and the return.
  Trace e = checked(0xBD54, [] { wram(0x08FE) = 0; });
  EXPECT_EQ(e.compiled_pcs.size(), 3u);
}
