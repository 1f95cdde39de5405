// The map decoder, the world row choice, the whole-screen uploads and the
// long-call trampoline of the unit $00:F80C-$FFBF, recompiled from the
// synthetic title image under the unit's rule set io: every entry in lockstep
// with the interpreter floor, forced yields and hand-overs, the hand-overs at
// the first register access, and the routines' values against a decoder of
// the map format written from its description (the judge).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"

using namespace lockstep;

namespace lockstep::sound {
int bank_00_FC32(CpuState* cpu);
int bank_00_FFBC(CpuState* cpu);
}  // namespace lockstep::sound

namespace {

constexpr uint32_t kGrid = 0x15C71;    // $7F:5C71 in work RAM
constexpr uint32_t kBuffer = 0x14400;  // $7F:4400, the MapDataBuffer

// The unit's entries that run under the rule set io, by their call kind.
const std::vector<uint32_t> kJsrEntries = {0xF80C, 0xF8C1, 0xFA98, 0xFC32, 0xFD23, 0xFD2A};

void dp_poke(uint8_t n, uint8_t v) { field_dp(n) = v; }
uint16_t dp16(const Trace& t, uint8_t n) {
  return (uint16_t)(t.wram[(uint16_t)(t.end.D + n)] | t.wram[(uint16_t)(t.end.D + n + 1)] << 8);
}

// The callers' state: the field code's common state, a map number in A, the
// half flags ($0FE5 bit 0, $1701), the layers' map numbers, the position,
// the world size, the row base and the step code.
void map_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 11);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 8); });
  use_field_handlers();  // the frame waits end in the field code's own NMI handler
  g_state.A = (uint16_t)(f.b << 8 | (r() & 0xFF));
  g_con.wram[0x0FE5] = (uint8_t)r();
  g_con.wram[0x1701] = (r() % 3) ? 0 : (uint8_t)(1 + r() % 255);
  g_con.wram[0x06F9] = (uint8_t)r();
  g_con.wram[0x0FE3] = (uint8_t)r();
  g_con.wram[0x1706] = (uint8_t)r();
  g_con.wram[0x1707] = (uint8_t)r();
  g_con.wram[0x06FA] = (uint8_t)(r() % 3);
  g_con.wram[0x06FB] = 0;
  g_con.wram[0x070A] = (uint8_t)r();
  dp_poke(0xAB, (uint8_t)(r() % 5));
}

FieldRun runner() {
  return [](const Field& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at, uint64_t handover_at) {
    return run_field(title_rom(), map_state, f, target, compiled, kind, [] { set_step_hook(recording_hook); },
                     yield_at, handover_at);
  };
}

// target entered by JSR from map_state, then set: the compiled run, after
// checking it against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00, uint8_t b = 0x00) {
  return checked_field_run(map_state, target, set, db, 0x0600, b);
}

// ---- The judge: the map format read from the image on its own ----
struct Judged {
  unsigned bank = 0, offset = 0, count = 0;  // where the data starts, its byte count
  std::vector<uint8_t> data;                 // the copied bytes
  std::vector<uint8_t> cells;                // the 1,024 decoded cells
  size_t used = 0;                           // data bytes the decode read
};
Judged judge(unsigned n, bool second) {
  unsigned i = n + (second ? 0x100 : 0);
  auto word = [](uint32_t a) { return (uint16_t)(title_rom_at(a) | title_rom_at(a + 1) << 8); };
  uint16_t e = word(0x178000 + 2 * i), next = word(0x178002 + 2 * i);
  Judged j;
  j.bank = (second ? 0x18 : 0x17) + (e >> 15);
  j.offset = e & 0x7FFF;
  j.count = ((next & 0x7FFF) - j.offset) & 0x7FFF;
  if (j.count == 0) j.count = 0x8000;
  for (unsigned k = 0; k < j.count; ++k) {
    unsigned a = j.offset + k;
    j.data.push_back(title_rom_at((uint32_t)(j.bank + (a >> 15)) << 16 | (0x8000 + (a & 0x7FFF))));
  }
  size_t p = 0;
  while (j.cells.size() < 1024) {
    uint8_t b = j.data[p];
    if (b < 0x80) {
      j.cells.push_back(b);
      p += 1;
      continue;
    }
    unsigned run = j.data[p + 1] + 1u;
    for (unsigned k = 0; k < run && j.cells.size() < 1024; ++k) j.cells.push_back(b & 0x7F);
    p += 2;
  }
  j.used = p;
  return j;
}
std::vector<uint8_t> decoded_area(const Trace& t) {
  std::vector<uint8_t> out;
  for (unsigned r = 0; r < 32; ++r)
    out.insert(out.end(), t.wram.begin() + kGrid + 256 * r, t.wram.begin() + kGrid + 256 * r + 32);
  return out;
}

}  // namespace

// The unit's source holds its compiled entries in the order of its `order`
// line; the entries of this set start with the set's rules, the unit's first
// six with the unit's own; one wrapper per routine in address order.
TEST(FieldDecoderUnit, SourceOrderAndRuleSets) {
  std::string src = read_text(std::string(RECOMP_TITLE_GEN_DIR) + "/bank00_uploads.cpp");
  ASSERT_FALSE(src.empty());
  const char* order[] = {"F90B", "F93A", "F9EC", "FAEA", "FB78", "FBC5", "FA98",
                         "FC32", "FD23", "F80C", "FD2A", "F8C1", "FFBC"};
  size_t last = 0;
  for (const char* a : order) {
    std::string name = std::string("bank_00_") + a + "_M1X0";
    size_t at = src.find("\nint " + name + "(CpuState* cpu) {");
    ASSERT_NE(at, std::string::npos) << a;
    EXPECT_GT(at, last) << a;
    last = at;
    bool io = std::find(kJsrEntries.begin(), kJsrEntries.end(), std::stoul(a, nullptr, 16)) != kJsrEntries.end() ||
              std::string(a) == "FFBC";
    std::string prologue = io ? "RC_PROLOGUE_RULES(\"" + name + "\", 0x" + a + ", kUnitRules_io);"
                              : "RC_PROLOGUE(\"" + name + "\", 0x" + a + ");";
    EXPECT_NE(src.find(prologue, at), std::string::npos) << a;
    EXPECT_LT(src.find(prologue, at), src.find("\n}\n", at)) << a;
  }
  size_t wrappers = 0;
  for (const expected::Routine& r : expected::load("bank00_uploads")) {
    size_t at = src.find("\nint " + r.wrapper + "(CpuState* cpu) {");
    ASSERT_NE(at, std::string::npos) << r.wrapper;
    EXPECT_GT(at, wrappers) << r.wrapper;
    wrappers = at;
  }
  EXPECT_GT(wrappers, last);
}

// Every entry against the floor, entered by JSR (the trampoline by JSL) and
// by a bounce from the floor, with DB $00 and $7E, D $0600 and $0601 and the
// accumulator's high byte 0 and 1 (the decoder's runs then grow by 256
// cells and the row choice indexes its mask table with the high byte, as the
// guest does).
TEST(FieldDecoderUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  auto never = [](uint32_t, uint8_t) { return false; };
  expect_entries_in_lockstep(kJsrEntries, {CallKind::Jsr, CallKind::JsrDispatch}, runner(), never);
  expect_entries_in_lockstep({0xFFBC}, {CallKind::Jsl, CallKind::Dispatch}, runner(), never);
}

// A yield forced at deadline tests and a hand-over forced at guard steps (the
// first 96 of each entry, then 12 spread over the rest): the floor finishes
// each run exactly as it runs alone.
TEST(FieldDecoderUnit, ForcedYieldsAndHandOvers) {
  ASSERT_TRUE(select_module("main"));
  auto picks = [](uint32_t, uint64_t total) { return forced_picks(total, 96, 12); };
  expect_forced_everywhere(kJsrEntries, CallKind::Jsr, runner(), picks);
  expect_forced_everywhere({0xFFBC}, CallKind::Jsl, runner(), picks);
}

// The decoder with a yield and with a hand-over forced at the first step of
// every one of its instructions (and of its callers' that run compiled).
TEST(FieldDecoderUnit, DecoderForcedAtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  FieldRun run = runner();
  for (uint32_t target : {0xFC32u, 0xFD23u}) {
    Field f{0x7E, 0x0600, 0x00, target * 3};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    EXPECT_GT(expect_forced_at_every_first_step(run, f, target), 60u);
  }
}

// With the field code's DB = $00 the decoder, its callers, the row choice
// and the trampoline run every instruction of their own natively; the
// second layer's upload hands over at its VMAIN store ($F8C3), the main
// layer's at its first one ($F85F, after the decode, $9960 and the first row
// build), and only there.
TEST(FieldDecoderUnit, HandOversOnlyAtTheFirstRegisterAccess) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry, lo, hi, bail;
  };
  const Case cases[] = {{0xFC32, 0xFC32, 0xFD22, 0}, {0xFD23, 0xFC32, 0xFD30, 0}, {0xFD2A, 0xFC32, 0xFD30, 0},
                        {0xFA98, 0xFA98, 0xFADD, 0}, {0xF8C1, 0xF8C1, 0xF90A, 0xF8C3}, {0xF80C, 0xF80C, 0xF8C0, 0xF85F}};
  for (const Case& c : cases)
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry << " seed " << std::dec << seed);
      Field f{0x00, 0x0600, 0x00, seed};
      Trace t = run_field(title_rom(), map_state, f, c.entry, true, CallKind::Jsr, {}, 0, 0);
      Trace ref = run_field(title_rom(), map_state, f, c.entry, false, CallKind::Jsr, {}, 0, 0);
      ASSERT_TRUE(same_runs(t, ref));
      // Every instruction of the routine's own code before the hand-over ran
      // compiled; none after it.
      size_t before = expect_native_until(t, c.lo, c.hi, c.bail);
      EXPECT_GE(before, c.bail == 0xF8C3 ? 1u : 6u);
      if (c.entry == 0xF80C) {
        // The decode ran compiled before the hand-over.
        EXPECT_NE(std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0xFC32u), t.compiled_pcs.end());
        EXPECT_EQ(entered(t, 0x9960), 1u);
        EXPECT_EQ(entered(t, 0xF627), 16u);
      }
    }
  // The trampoline and $92D0 behind it, entered by JSL.
  Field f{0x00, 0x0600, 0x00, 9};
  Trace t = run_field(title_rom(), map_state, f, 0xFFBC, true, CallKind::Jsl, {}, 0, 0);
  EXPECT_TRUE(handovers_between(t, 0xFFBC, 0xFFBF).empty());
  EXPECT_TRUE(handovers_between(t, 0x92D0, 0x9320).empty());
  EXPECT_EQ(entered(t, 0x92D0), 1u);
}

// The decoder's edge values on the compiled code, against the judge: the
// table entries each half reads, the bank step, the count across a bank's
// end, the closing entries $100 and $200, single cells and runs, the stop at
// cell 1,023, the cells it never writes and the registers it leaves.
TEST(FieldDecoderValues, MapDecoder) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t n, fe5, v1701;
    bool second;
    uint32_t entry_at;  // where its table entry is read
    unsigned bank;      // its data's bank
    unsigned count;     // its byte count
  };
  const Case cases[] = {
      {0x05, 0x00, 0x00, false, 0x17800A, 0x17, 9},   {0x05, 0x01, 0x00, true, 0x17820A, 0x18, 9},
      {0x05, 0x00, 0x02, true, 0x17820A, 0x18, 9},    {0x05, 0xFE, 0x00, false, 0x17800A, 0x17, 9},
      {0x06, 0x00, 0x00, false, 0x17800C, 0x18, 9},   {0x07, 0x01, 0x00, true, 0x17820E, 0x19, 9},
      {0xFE, 0x00, 0x00, false, 0x1781FC, 0x17, 32},  {0xFF, 0x00, 0x00, false, 0x1781FE, 0x18, 9},
      {0xFF, 0x00, 0x01, true, 0x1783FE, 0x18, 9},    {0x00, 0x00, 0x00, false, 0x178000, 0x17, 13},
      {0x01, 0x00, 0x00, false, 0x178002, 0x17, 13},  {0x02, 0x00, 0x00, false, 0x178004, 0x17, 12},
      {0x20, 0x00, 0x00, false, 0x178040, 0x17, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "map $" << std::hex << int(c.n) << " $0FE5=$" << int(c.fe5) << " $1701=$"
                                    << int(c.v1701));
    Judged j = judge(c.n, c.second);
    ASSERT_EQ(j.bank, c.bank);
    ASSERT_EQ(j.count, c.count);
    std::vector<uint8_t> before;
    Trace t = checked(0xFC32, [&] {
      g_state.A = c.n;
      g_state.DB = 0x7E;
      g_con.wram[0x0FE5] = c.fe5;
      g_con.wram[0x1701] = c.v1701;
      // $0FE5 and $1701 through DB $7E: the same bytes.
      before.assign(g_con.wram, g_con.wram + sizeof g_con.wram);
    });
    EXPECT_TRUE(read_of(t, c.entry_at));
    EXPECT_TRUE(read_of(t, c.entry_at + 2));
    EXPECT_EQ(decoded_area(t), j.cells);
    // The copy: the data bytes from their bank (across its end) in the buffer.
    for (unsigned k = 0; k < j.count; ++k) ASSERT_EQ(t.wram[kBuffer + k], j.data[k]) << "buffer byte " << k;
    EXPECT_EQ(t.wram[kBuffer + j.count], before[kBuffer + j.count]);
    // Buffer bytes past the decode's last are never read.
    for (const Access& a : t.accesses)
      if (!a.write && a.addr >= 0x7F4400 && a.addr < 0x7F4400 + 0x800)
        EXPECT_LT(a.addr - 0x7F4400, j.used) << "read of buffer byte " << (a.addr - 0x7F4400);
    // Column 32 of row 0 and row 32 keep their bytes; so does every other cell
    // outside rows 0-31, columns 0-31.
    EXPECT_EQ(t.wram[kGrid + 32], before[kGrid + 32]);
    EXPECT_EQ(t.wram[kGrid + 32 * 256], before[kGrid + 32 * 256]);
    for (uint32_t k = 0; k < 0x4000; ++k)
      if ((k & 0xFF) >= 32 || k >= 32 * 256) ASSERT_EQ(t.wram[kGrid + k], before[kGrid + k]) << "cell " << k;
    EXPECT_EQ(t.end.DB, 0x00);
    EXPECT_EQ(dp16(t, 0x40), 0x2000);
    EXPECT_EQ(t.end.X, 0x2000);
    EXPECT_EQ(t.end.m, 1);
    EXPECT_EQ(t.end.x, 0);
  }
  // The decoded cells of the chosen maps.
  {
    Judged m0 = judge(0, false), m1 = judge(1, false), m2 = judge(2, false), mfe = judge(0xFE, false);
    EXPECT_EQ(m0.cells[0], 5);
    for (int k = 1; k <= 32; ++k) EXPECT_EQ(m0.cells[k], 3) << k;  // row 0 columns 1-31, row 1 column 0
    EXPECT_EQ(m0.cells[33], 9);
    EXPECT_EQ(m1.cells[0], 0x7F);
    EXPECT_EQ(m1.cells[1], 0x00);  // $80 $00
    EXPECT_EQ(m1.cells[2], 0x01);  // count $00: one cell
    EXPECT_EQ(std::count(m1.cells.begin() + 3, m1.cells.begin() + 259, 0x02), 256);  // count $FF
    EXPECT_EQ(m1.cells[259], 0x03);
    EXPECT_EQ(m2.cells[1022], 0x07);
    EXPECT_EQ(m2.cells[1023], 0x08);  // the run that reaches cell 1,023 stops there
    EXPECT_EQ(m2.used, 10u);
    EXPECT_EQ(mfe.data.front(), title_rom_at(0x17FFF0));
    EXPECT_EQ(mfe.data[16], title_rom_at(0x188000));
  }
  // Data over 1,024 bytes copies on past $7F:47FF into what follows.
  {
    Judged j = judge(0x20, false);
    Trace t = checked(0xFC32, [] { g_state.A = 0x20; g_con.wram[0x0FE5] = 0; g_con.wram[0x1701] = 0; });
    for (unsigned k = 1024; k < j.count; ++k) ASSERT_EQ(t.wram[kBuffer + k], j.data[k]) << k;
  }
}

// The two callers: $FD23 decodes $06F9, $FD2A the MapHeader byte $0FE3.
TEST(FieldDecoderValues, LayerMapCallers) {
  ASSERT_TRUE(select_module("main"));
  for (uint32_t entry : {0xFD23u, 0xFD2Au}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << entry);
    Trace t = checked(entry, [] {
      g_con.wram[0x06F9] = 0x01;
      g_con.wram[0x0FE3] = 0x02;
      g_con.wram[0x0FE5] = 0;
      g_con.wram[0x1701] = 0;
      g_state.A &= 0x00FF;
    });
    EXPECT_EQ(decoded_area(t), judge(entry == 0xFD23 ? 1 : 2, false).cells);
    EXPECT_EQ(entered(t, 0xFC32), 1u);
  }
}

// The whole-screen uploads: the main scroll, the VMADD and DAS0 writes of
// every row pass, the rows and columns drawn, and the second layer's BG2
// addresses.
TEST(FieldDecoderValues, ScreenUploads) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t x, y;
    uint16_t scroll_x, scroll_y;
    uint16_t first, second;  // the line pieces' byte counts
  };
  const Case cases[] = {{7, 7, 0x0000, 0x0000, 64, 0},
                        {15, 7, 0x0080, 0x0000, 32, 32},
                        {3, 7, 0xFFC0, 0x0000, 16, 48},
                        {7, 2, 0x0000, 0xFFB0, 64, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << int(c.x) << " y " << int(c.y));
    Trace t = checked(0xF80C, [&] {
      g_con.wram[0x1706] = c.x;
      g_con.wram[0x1707] = c.y;
      g_con.wram[0x0FE5] = 0;
      g_con.wram[0x1701] = 0;
    });
    EXPECT_EQ(dp16(t, 0x5A), c.scroll_x);
    EXPECT_EQ(dp16(t, 0x5C), c.scroll_y);
    EXPECT_EQ(t.wram[0x0607], 0);
    EXPECT_EQ(t.wram[0x0608], (uint8_t)(c.y + 9));
    std::vector<uint16_t> vmadd = word_writes_to(t, 0x2116), das = word_writes_to(t, 0x4305);
    ASSERT_EQ(vmadd.size(), 64u);
    ASSERT_EQ(das.size(), c.second ? 64u : 32u);
    uint8_t c0 = (uint8_t)(c.x - 7);
    for (unsigned row = 0; row < 16; ++row) {
      uint8_t r = (uint8_t)((c.y - 7 + row) & 0x3F);
      uint16_t top = (uint16_t)(0x1800 + 0x400 * ((c0 & 31) >= 16) + 64 * (r & 15) + 2 * (c0 & 15));
      uint16_t other = (uint16_t)((top & 0xFFE0) ^ 0x0400);
      EXPECT_EQ(vmadd[4 * row], top) << row;
      EXPECT_EQ(vmadd[4 * row + 1], other) << row;
      EXPECT_EQ(vmadd[4 * row + 2], top + 32) << row;
      EXPECT_EQ(vmadd[4 * row + 3], other + 32) << row;
      size_t per = c.second ? 4 : 2;
      EXPECT_EQ(das[per * row], c.first);
      if (c.second) EXPECT_EQ(das[per * row + 1], c.second);
    }
    // x = 3: the first piece goes to tile column 24 of the right screen, the
    // second to tile column 0 of the left.
    if (c.x == 3) {
      EXPECT_EQ(vmadd[0] & 0x041F, 0x0418);
      EXPECT_EQ(vmadd[1] & 0x041F, 0x0000);
    }
    // y = 2: grid rows 59-63, then 0-10, into BG1 metatile rows 11-15 and 0-10.
    if (c.y == 2) {
      EXPECT_EQ(vmadd[0], 0x1800 + 64 * 11);
      EXPECT_EQ(vmadd[4 * 5], 0x1800);
    }
    EXPECT_EQ(entered(t, 0xF5E7), 16u);
  }
  // The second layer: 64 half rows, each starting at a screen edge.
  Trace t = checked(0xF8C1, [] {
    g_con.wram[0x0FE3] = 0x05;
    g_con.wram[0x0FE5] = 0;
    g_con.wram[0x1701] = 0;
  });
  EXPECT_EQ(decoded_area(t), judge(5, false).cells);
  std::vector<uint16_t> vmadd = word_writes_to(t, 0x2116), das = word_writes_to(t, 0x4305);
  ASSERT_EQ(vmadd.size(), 128u);
  EXPECT_EQ(das, std::vector<uint16_t>(128, 0x0040));
  for (unsigned r = 0; r < 32; ++r)
    for (unsigned h = 0; h < 2; ++h) {
      uint16_t top = (uint16_t)(0x3000 + 0x800 * (r >= 16) + 0x400 * h + 64 * (r & 15));
      EXPECT_EQ(vmadd[4 * r + 2 * h], top) << r << "/" << h;
      EXPECT_EQ(vmadd[4 * r + 2 * h + 1], top + 32) << r << "/" << h;
    }
  // Cell (20, 5) and cell (3, 17): their half rows' first words plus 2 x the
  // column within the screen.
  EXPECT_EQ(vmadd[4 * 20] + 2 * 5, 0x390A);
  EXPECT_EQ(vmadd[4 * 3 + 2] + 2 * (17 - 16), 0x34C2);
  EXPECT_EQ(t.wram[0x0607], 0);
  EXPECT_EQ(t.wram[0x0608], 32);
}

// The world row choice: the row by step code, row base and world size, the
// decoder by map kind, and what it leaves for the decoder.
TEST(FieldDecoderValues, WorldRowChoice) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t base, step, size, kind;
    uint8_t row;
    uint32_t decoder;
  };
  const Case cases[] = {
      {10, 1, 0, 0, 235, 0xFAEA}, {10, 1, 2, 2, 43, 0xFBC5},  {240, 3, 0, 1, 16, 0xFB78},
      {100, 2, 0, 1, 132, 0xFB78}, {100, 4, 0, 1, 69, 0xFB78}, {100, 0, 1, 3, 69, 0xFBC5},
      {5, 2, 2, 7, 37, 0xFBC5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << int(c.base) << " step " << int(c.step) << " size " << int(c.size)
                                    << " kind " << int(c.kind));
    Trace t = checked(0xFA98, [&] {
      g_con.wram[0x070A] = c.base;
      dp_poke(0xAB, c.step);
      g_con.wram[0x06FA] = c.size;
      g_con.wram[0x1700] = c.kind;
      g_state.A &= 0x00FF;
    });
    EXPECT_EQ(t.wram[0x0693], c.row);
    EXPECT_EQ(t.wram[0x0644], 0);
    EXPECT_TRUE(read_of(t, 0x00FC2Fu + c.size));
    EXPECT_EQ(entered(t, c.decoder), 1u);
    EXPECT_EQ(entered(t, 0x15C6FA), c.kind == 0 ? 1u : 0u);
    uint32_t table = c.decoder == 0xFAEA ? 0x168000 : c.decoder == 0xFB78 ? 0x168200 : 0x168400;
    EXPECT_TRUE(read_of(t, table + 2u * c.row));
  }
}

// JSL $00:FFBC from bank $05 with M = 1, X = 0 runs $92D0 compiled and
// returns after the JSL with S as before; with M = 0 the record has no entry
// for the mode, so the floor runs it.
TEST(FieldDecoderUnit, TrampolineFromAnotherBank) {
  ASSERT_TRUE(select_module("main"));
  console_reset(title_rom());
  map_state(Field{0x00, 0x0600, 0x00, 5});
  uint16_t s = g_state.S;
  g_state.insn_master = g_state.master;
  for (uint8_t v : {0x05, 0x12, 0x33}) {  // JSL at $05:1231
    paced_write8(&g_state, 0, g_state.S, v);
    g_state.S--;
  }
  g_state.PB = 0x00;
  g_state.host_return_valid = 3;
  g_con.compiled_pcs.clear();
  uint8_t before = g_con.wram[0x301E];
  EXPECT_EQ(lockstep::sound::bank_00_FFBC(&g_state), 0);
  EXPECT_EQ(g_state.S, s);
  EXPECT_NE(g_con.wram[0x301E], before);  // $92D0 reached the engine
  EXPECT_NE(std::find(g_con.compiled_pcs.begin(), g_con.compiled_pcs.end(), 0x0092D0u), g_con.compiled_pcs.end());
  EXPECT_NE(std::find(g_con.compiled_pcs.begin(), g_con.compiled_pcs.end(), 0x00FFBFu), g_con.compiled_pcs.end());
  EXPECT_EQ(g_con.wram[0x1000], title_rom_at(0x0FA900));
  for (uint8_t m : {0, 1})
    for (uint8_t x : {0, 1}) {
      g_state.m = m;
      g_state.x = x;
      EXPECT_EQ(has_compiled_entry(&g_state, 0x00FFBC), m == 1 && x == 0);
      EXPECT_EQ(has_compiled_entry(&g_state, 0x00FC32), m == 1 && x == 0);
    }
}

// The decoder's alias wrapper with M = 1, X = 0 runs the compiled entry and
// returns 0 with the map decoded. (In the other modes the routine's bytes
// decode as other instructions, so the guest would run astray there; the
// records' empty slots are checked above.)
TEST(FieldDecoderUnit, AliasWrapperByMode) {
  ASSERT_TRUE(select_module("main"));
  for (auto [m, x] : {std::pair<uint8_t, uint8_t>{1, 0}}) {
    SCOPED_TRACE(testing::Message() << "m " << int(m) << " x " << int(x));
    console_reset(title_rom());
    map_state(Field{0x00, 0x0600, 0x00, 6});
    g_state.A = 0x0001;
    g_con.wram[0x0FE5] = 0;
    g_con.wram[0x1701] = 0;
    g_state.m = m;
    g_state.x = x;
    if (x) g_state.X &= 0xFF, g_state.Y &= 0xFF;
    uint16_t s = enter_as_jsr_from_bank0();
    EXPECT_EQ(lockstep::sound::bank_00_FC32(&g_state), 0);
    EXPECT_EQ(g_state.S, s);
    EXPECT_EQ(g_con.compiled_pcs.empty(), !(m == 1 && x == 0));
    if (m == 1 && x == 0) {
      std::vector<uint8_t> area;
      for (unsigned r = 0; r < 32; ++r) area.insert(area.end(), g_con.wram + kGrid + 256 * r, g_con.wram + kGrid + 256 * r + 32);
      EXPECT_EQ(area, judge(1, false).cells);
    }
  }
}
