// The field code of bank 0, $00:F80C-$FFBF (the edge and half-row uploads to
// VRAM and the world-map row decoders), recompiled from the synthetic title
// image with the title's configuration: every entry in lockstep with the
// interpreter floor, the hardware registers reached natively with DB = $00,
// and the routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace lockstep::sound {
int bank_00_FB78(CpuState* cpu);
}  // namespace lockstep::sound

namespace {



void dp_poke(uint8_t n, uint8_t v) { g_con.wram[(uint16_t)(g_state.D + n)] = v; }
void dp_poke16(uint8_t n, uint16_t v) {
  dp_poke(n, (uint8_t)v);
  dp_poke((uint8_t)(n + 1), (uint8_t)(v >> 8));
}
uint16_t dp16(const Trace& t, uint8_t n) { return (uint16_t)(t.wram[0x0600 + n] | t.wram[0x0600 + n + 1] << 8); }

constexpr uint32_t kGrid = 0x15C71;  // $7F:5C71 in work RAM

// The calling state of the uploads and the decoders: the field variables of
// both units' common state, a step code 0-4 in dp $AB, two counts adding up
// to the form's line length and VRAM addresses in the EdgeUploadBlock, and
// the row r x 2 in dp $3D/$3E with its grid index in dp $40/$41 (rows 0-63
// on world map 2, 0-255 on the others).
void upload_state(const Field& f) {
  std::mt19937 r(f.seed * 2246822519u + 3);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 8); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  dp_poke(0xAB, (uint8_t)(r() % 5));
  uint16_t first = (uint16_t)(2 + 2 * (r() % 32));
  dp_poke16(0x95, first);
  dp_poke16(0x97, (uint16_t)(64 - first));
  for (uint8_t n = 0x99; n <= 0x9F; n += 2) dp_poke16(n, (uint16_t)(r() & 0x7FFF));
}
void row_state(uint32_t target, unsigned row) {
  if (target == 0xFBC5) row &= 0x3F;
  dp_poke16(0x3D, (uint16_t)(row * 2));
  dp_poke16(0x40, (uint16_t)((row & 0x3F) << 8));
}


// A run of target with the row of the seed set for the decoders.
FieldRun runner() {
  return [](const Field& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at, uint64_t handover_at) {
    return run_field(title_rom(), upload_state, f, target, compiled, kind, [&] { row_state(target, f.seed * 7 % 256); },
                     yield_at, handover_at);
  };
}

Trace run(uint32_t target, bool compiled, const std::function<void()>& set, uint8_t db = 0x00, uint8_t b = 0) {
  Field f{db, 0x0600, b, target};
  return run_field(title_rom(), upload_state, f, target, compiled, CallKind::Jsr, set, 0, 0);
}

// The compiled run after checking it against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00, uint8_t b = 0) {
  Trace a = run(target, true, set, db, b);
  Trace c = run(target, false, set, db, b);
  EXPECT_TRUE(same_runs(a, c));
  return a;
}

// The unit's entries under its own rules (the decoder, the row choice, the
// whole-screen uploads and the trampoline have their own tests).
std::vector<uint32_t> upload_entries() { return {0xF90B, 0xF93A, 0xF9EC, 0xFAEA, 0xFB78, 0xFBC5}; }

// The hand-overs in this unit's code (the channel-0 pair it calls hands over
// at its own register store).
std::vector<uint32_t> unit_handovers(const Trace& t) { return handovers_between(t, 0xF80C, 0xFFBF); }



}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB
// $00 (the registers reached natively) and $7E, D $0600 and $0601, the
// accumulator's high byte 0 and 1 (a run of the decoders then fills 256
// cells more: the rows overrun into the next grid row, as the guest does).
TEST(FieldUploadsUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(upload_entries(), {CallKind::Jsr, CallKind::JsrDispatch}, runner(),
                             [](uint32_t, uint8_t) { return false; });
}

// A yield forced at every deadline test and a hand-over forced at every
// guard step of one pass (the first 96 of each entry, then 12 spread over
// the rest): the floor finishes each exactly.
TEST(FieldUploadsUnit, ForcedYieldsAndHandOversEverywhere) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(upload_entries(), CallKind::Jsr, runner(),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); });
}

// With the field code's DB = $00 every entry runs to its RTS natively, the
// register stores included; only the channel-0 pair it calls hands its own
// store to MDMAEN over.
TEST(FieldUploadsUnit, RegistersAreReachedNatively) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t target : upload_entries()) {
    for (unsigned row : {0u, 1u, 2u, 255u}) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << target << " row " << std::dec << row);
      Trace t = checked(target, [&] {
        dp_poke(0xAB, 3);
        row_state(target, row);
      });
      EXPECT_TRUE(unit_handovers(t).empty());
      // The first register store of the uploads ran compiled.
      uint32_t store = target == 0xF90B ? 0xF90D : target == 0xF93A ? 0xF94A : target == 0xF9EC ? 0xF9FC : 0;
      if (store) EXPECT_NE(std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), store), t.compiled_pcs.end());
      EXPECT_FALSE(t.compiled_pcs.empty());
    }
  }
}

// The edge uploads by step code and form: what they write to VMAIN, DMAP0,
// VMADD, A1T0 and DAS0, in order, and the registers they leave.
TEST(FieldUploadsValues, EdgeUploadsByStepCode) {
  ASSERT_TRUE(select_module("main"));
  using W = std::vector<std::pair<uint32_t, uint8_t>>;
  // VMADD, A1T0 and DAS0 words as register writes, low byte first.
  auto word = [](W& w, uint32_t reg, uint16_t v) {
    w.push_back({reg, (uint8_t)v});
    w.push_back({reg + 1, (uint8_t)(v >> 8)});
  };
  auto prepare = [](W& w) {
    w.push_back({0x420B, 0x00});
    w.push_back({0x4301, 0x18});
    w.push_back({0x4304, 0x00});
  };
  struct Case {
    uint32_t entry;
    uint8_t step;
    uint16_t first, second;
    uint8_t vmain;  // 0xFF: nothing written
  };
  const Case cases[] = {
      {0xF93A, 0, 56, 8, 0xFF}, {0xF93A, 1, 56, 8, 0x80}, {0xF93A, 3, 64, 0, 0x80}, {0xF93A, 2, 56, 8, 0x81},
      {0xF93A, 4, 2, 62, 0x81}, {0xF9EC, 0, 120, 8, 0xFF}, {0xF9EC, 1, 120, 8, 0x00}, {0xF9EC, 5, 128, 0, 0x00},
      {0xF9EC, 2, 128, 0, 0x03}, {0xF9EC, 6, 100, 28, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " step " << int(c.step) << " counts "
                                    << std::dec << c.first << "/" << c.second);
    uint16_t x0 = 0;
    Trace t = checked(c.entry, [&] {
      dp_poke(0xAB, c.step);
      dp_poke16(0x95, c.first);
      dp_poke16(0x97, c.second);
      dp_poke16(0x99, 0x1111);
      dp_poke16(0x9B, 0x2222);
      dp_poke16(0x9D, 0x3333);
      dp_poke16(0x9F, 0x4444);
      x0 = g_state.X;
    });
    W want;
    if (c.vmain != 0xFF) {
      bool bytes = c.entry == 0xF9EC;
      want.push_back({0x2115, c.vmain});
      prepare(want);
      want.push_back({0x4300, (uint8_t)(bytes ? 0x00 : 0x01)});
      for (int line = 0; line < 2; ++line) {
        word(want, 0x2116, line ? 0x3333 : 0x1111);
        word(want, 0x4302, line ? (bytes ? 0x0B5B : 0x0B1B) : 0x0ADB);
        word(want, 0x4305, c.first);
        want.push_back({0x420B, 0x01});
        word(want, 0x2116, line ? 0x4444 : 0x2222);
        if (c.second) {
          word(want, 0x4305, c.second);
          want.push_back({0x420B, 0x01});
        }
      }
    }
    EXPECT_EQ(register_writes(t), want);
    EXPECT_EQ(t.end.A & 0xFF, c.vmain == 0xFF ? 0x00 : 0x01);
    EXPECT_EQ(t.end.X, c.vmain == 0xFF ? x0 : c.second);
    EXPECT_TRUE(read_of(t, 0x0006AB));
  }
  // The half-row upload: 64 + 64 bytes whatever the counts and the step code.
  {
    Trace t = checked(0xF90B, [] {
      dp_poke(0xAB, 0);
      dp_poke16(0x95, 2);
      dp_poke16(0x97, 0);
      dp_poke16(0x99, 0x3000);
      dp_poke16(0x9D, 0x3020);
    });
    W want;
    for (int line = 0; line < 2; ++line) {
      word(want, 0x2116, line ? 0x3020 : 0x3000);
      want.push_back({0x420B, 0x00});
      word(want, 0x4302, line ? 0x0B1B : 0x0ADB);
      word(want, 0x4305, 0x0040);
      want.push_back({0x420B, 0x01});
    }
    EXPECT_EQ(register_writes(t), want);
    EXPECT_EQ(t.end.A & 0xFF, 0x01);
    EXPECT_EQ(t.end.X, 0x0040);
  }
}

namespace {

// Decodes map row `row` with decoder `entry` (DB $7E, B = b) and returns the
// compiled run after checking it against the floor; the grid is cleared to
// $EE first.
Trace decode(uint32_t entry, unsigned row, uint8_t b = 0) {
  return checked(entry, [&] {
    for (uint32_t k = 0; k < 0x4000; ++k) g_con.wram[kGrid + k] = 0xEE;
    row_state(entry, row);
  }, 0x7E, b);
}

std::vector<uint8_t> grid_row(const Trace& t, unsigned g) {
  return std::vector<uint8_t>(t.wram.begin() + kGrid + g * 256, t.wram.begin() + kGrid + g * 256 + 256);
}

// A row of cells from (count, metatile) pieces.
std::vector<uint8_t> cells(std::initializer_list<std::pair<int, uint8_t>> pieces) {
  std::vector<uint8_t> out;
  for (const auto& p : pieces) out.insert(out.end(), p.first, p.second);
  return out;
}

}  // namespace

// The row decoders on their coded rows: runs, single cells, the group codes
// of world map 0, world map 2's fourfold row, the row table's 16-bit index
// and the work cells at return.
TEST(FieldUploadsValues, WorldMapRows) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry;
    unsigned row;
    std::vector<uint8_t> grid;  // the grid row's 256 cells (64 on world map 2, repeated)
    unsigned last_entry;        // bytes from the row's start to its last entry
  };
  std::vector<uint8_t> map0_b = cells({{1, 0x00}, {1, 0x70}, {1, 0x71}, {1, 0x72}, {1, 0x10}, {1, 0x73}, {1, 0x74},
                                       {1, 0x75}, {1, 0x20}, {1, 0x76}, {1, 0x77}, {1, 0x78}, {1, 0x05}, {1, 0x06},
                                       {1, 0x00}, {237, 0x01}, {1, 0x30}, {1, 0x79}, {1, 0x7A}, {1, 0x7B}});
  std::vector<uint8_t> map2_a = cells({{1, 0x00}, {1, 0x10}, {61, 0x02}, {1, 0x30}});
  std::vector<uint8_t> map2_a4;
  for (int k = 0; k < 4; ++k) map2_a4.insert(map2_a4.end(), map2_a.begin(), map2_a.end());
  const Case cases[] = {
      {0xFAEA, 0, cells({{256, 0x05}}), 0},
      {0xFAEA, 1, map0_b, 9},
      {0xFAEA, 129, cells({{256, 0x05}}), 0},  // grid row 1, as rows 1 and 65 (r AND $3F)
      {0xFAEA, 255, cells({{127, 0x01}, {1, 0x02}, {124, 0x03}, {1, 0x30}, {1, 0x79}, {1, 0x7A}, {1, 0x7B}}), 5},
      {0xFB78, 0, cells({{256, 0x03}}), 0},
      {0xFB78, 1, cells({{1, 0x00}, {1, 0x10}, {1, 0x20}, {1, 0x30}, {251, 0x7F}, {1, 0x01}}), 6},
      {0xFBC5, 0, map2_a4, 4},
      {0xFBC5, 1, cells({{256, 0x07}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " row " << std::dec << c.row);
    Trace t = decode(c.entry, c.row);
    unsigned g = c.row & 0x3F;
    EXPECT_EQ(grid_row(t, g), c.grid);
    // No other cell of the grid is written.
    for (unsigned o = 0; o < 64; ++o)
      if (o != g) EXPECT_EQ(grid_row(t, o), std::vector<uint8_t>(256, 0xEE)) << "grid row " << o;
    uint32_t table = c.entry == 0xFAEA ? 0x168000 : c.entry == 0xFB78 ? 0x168200 : 0x168400;
    uint32_t at = table + 2 * c.row;
    EXPECT_TRUE(read_of(t, at));
    EXPECT_TRUE(read_of(t, at + 1));
    uint16_t offset = (uint16_t)(title_rom_at(at) | title_rom_at(at + 1) << 8);
    EXPECT_EQ(dp16(t, 0x3D), offset + c.last_entry);
    EXPECT_EQ(dp16(t, 0x40), (g << 8) + (c.entry == 0xFBC5 ? 64 : 256));
  }
}

// Rows outside the data model run as the guest runs them: a row of world map
// 1 that overruns its 256 cells writes on into the next grid row until an
// entry ends on a row boundary; a high byte in the accumulator lengthens
// every run by 256 cells.
TEST(FieldUploadsValues, RowsThatOverrun) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = decode(0xFB78, 254);  // grid row 62
    EXPECT_EQ(grid_row(t, 62), cells({{255, 0x04}, {1, 0x05}}));
    EXPECT_EQ(grid_row(t, 63), cells({{1, 0x05}, {255, 0x06}}));
    EXPECT_EQ(dp16(t, 0x40), 0x4000);
  }
  {
    Trace t = decode(0xFAEA, 0, 0x01);  // $85 $FF with B = 1: 512 cells
    EXPECT_EQ(grid_row(t, 0), cells({{256, 0x05}}));
    EXPECT_EQ(grid_row(t, 1), cells({{256, 0x05}}));
    EXPECT_EQ(dp16(t, 0x40), 0x0200);
  }
}

// The alias wrapper: with X = 1 it runs the routine through the floor, with
// M = 1, X = 0 through its compiled entry; either way it returns 0 after the
// guest's RTS.
TEST(FieldUploadsUnit, AliasWrapperByMode) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t x : {0, 1}) {
    SCOPED_TRACE(int(x));
    console_reset(title_rom());
    upload_state(Field{0x7E, 0x0600, 0x00, 4});
    row_state(0xFB78, 3);
    g_state.x = x;
    if (x) g_state.X &= 0xFF, g_state.Y &= 0xFF;
    uint16_t s = enter_as_jsr_from_bank0();
    EXPECT_EQ(lockstep::sound::bank_00_FB78(&g_state), 0);
    EXPECT_EQ(g_state.S, s);
    if (!x) EXPECT_EQ(g_con.wram[kGrid + 3 * 256 + 255], 0x03);
    EXPECT_EQ(g_con.compiled_pcs.empty(), x == 1);
  }
}
