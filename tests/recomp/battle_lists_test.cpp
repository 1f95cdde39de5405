// The battle program's record lists, cursors and panel screens,
// $01:A0DD-$A826, recompiled from the synthetic title image with the
// title's configuration: the unit's order, what the walk made of it, every
// entry in lockstep with the interpreter floor from the battle program's
// calling states and at the stack guard's edges, a yield and a hand-over
// forced at each instruction of each entry's own translation, and the
// routines' values with the edges of each routine.
#include <gtest/gtest.h>

#include <map>

#include "battle_sweep.h"

using namespace battle;

namespace {

uint16_t rom_word(uint32_t a) { return (uint16_t)(title_rom_at(a) | title_rom_at(a + 1) << 8); }
uint16_t record_of(int n) { return rom_word(0x0FC625 + 2 * (n & 15)); }

// What the list routines' callers pass: the two lists with codes of every
// kind, the cursor and held position within the list, the mode and bound
// bytes, the record index and pointer of a single entry, a panel's offset
// and record, and a short pad script for the loops.
void list_inputs(uint32_t target, std::mt19937& r) {
  static const uint8_t codes[] = {0x00, 0x05, 0x19, 0xC8, 0xE2, 0xE3, 0xED, 0xF0, 0xFE, 0xFF, 0x30, 0xD0};
  for (int k = 0; k < 8; ++k) {
    w((uint16_t)(0xFF28 + 2 * k)) = codes[r() % 12];
    w((uint16_t)(0xFF29 + 2 * k)) = (uint8_t)(r() % 4 ? r() % 120 : 0);
  }
  for (int k = 0; k < 48; ++k) {
    w((uint16_t)(0x1440 + 2 * k)) = (uint8_t)(r() % 3 ? codes[r() % 12] : 0xCE + r() % 26);
    w((uint16_t)(0x1441 + 2 * k)) = (uint8_t)(r() % 4 ? r() % 120 : 0);
  }
  w(0x1B1A) = (uint8_t)(r() % 16);
  w(0x1B23) = (uint8_t)(r() % 8);
  w(0x1B22) = (uint8_t)(r() % 2);
  w(0x1B24) = (uint8_t)(r() % 2);
  w(0x1B25) = (uint8_t)(w(0x1B1A) + r() % 20 - 6);
  w(0x1B19) = (uint8_t)(r() % 2);
  w(0x1B1F) = (uint8_t)(r() % 3 == 0);
  w(0x1BC9) = (uint8_t)(r() % 2);
  w(0x1A02) = (uint8_t)(r() % 2);
  w(0x1B1D) = 0x00;
  w(0x1B1E) = 0xED;
  w(0x1BC6) = (uint8_t)(r() % 2);
  w(0x1BCC) = (uint8_t)(r() % 2);
  w(0x1B3E) = (uint8_t)(r() % 5);
  w(0x1BC2) = (uint8_t)(r() % 2);
  switch (target) {
    case 0x01A1B6:
    case 0x01A7F2: {
      uint8_t i = (uint8_t)(r() % 48);
      dp_w16(0x5D, i);
      dp_w16(0x5A, (uint16_t)(0x1440 + 2 * i));
      dp(0x5C) = w((uint16_t)(0x1441 + 2 * i));
      g_state.Y = (uint16_t)(128 * (i >> 1) + 4);
      break;
    }
    case 0x01A235: g_state.A = (uint16_t)((g_state.A & 0xFF00) | codes[r() % 12]); break;
    case 0x01A477:
      g_state.X = (uint16_t)(0x40 * (4 + 5 * (r() % 5)) + 4);
      g_state.Y = record_of((int)(r() % 5));
      break;
    case 0x01A459:
    case 0x01A519: {
      std::vector<std::pair<uint16_t, uint16_t>> reads;
      static const uint16_t words[] = {0x0080, 0x0400, 0x0800, 0x0C00, 0x8000, 0x0000};
      for (uint32_t k = r() % 5; k > 0; --k) reads.push_back({words[r() % 6], 0});
      battle_pad_script_list(reads);
      break;
    }
    default: break;
  }
}

const Runner kRun = runner_with(list_inputs);

Trace lists(uint32_t target, const std::function<void()>& set = {}, uint16_t d = 0x0100, uint8_t db = 0x7E) {
  return checked_with(list_inputs, Battle{db, d, 0, 1, target}, target, set);
}

size_t count_pc(const Trace& t, uint32_t pc) { return (size_t)std::count(t.compiled_pcs.begin(), t.compiled_pcs.end(), pc); }
std::vector<uint8_t> bytes(const Trace& t, uint16_t a, size_t n) {
  return std::vector<uint8_t>(t.wram.begin() + a, t.wram.begin() + a + n);
}
std::vector<uint32_t> list_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if (pc >= 0x01A0DD && pc <= 0x01A826) out.push_back(pc);
  return out;
}
// The Y of every call of pc (the last run's: the compiled and the floor's
// runs see the same).
struct YLog {
  uint32_t pc = 0;
  std::vector<uint16_t>* ys = nullptr;
};
YLog& y_log() {
  static YLog l;
  return l;
}
std::function<void()> ys_at(uint32_t pc, std::vector<uint16_t>* ys) {
  return [pc, ys] {
    ys->clear();
    y_log() = YLog{pc, ys};
    step_model() = [](uint32_t at) {
      if (at == y_log().pc) y_log().ys->push_back(g_state.Y);
    };
    set_step_hook(edit_hook);
  };
}
std::function<void()> both(std::function<void()> a, std::function<void()> b) {
  return [a, b] {
    if (a) a();
    if (b) b();
  };
}

}  // namespace

TEST(BattleListsUnit, EntriesInUnitOrder) {
  expect_unit_order("bank01_lists", {0xA1B6, 0xA235, 0xA29B, 0xA2B1, 0xA2B4, 0xA0DD, 0xA2CA, 0xA477, 0xA3FB, 0xA519,
                                     0xA459, 0xA79D, 0xA7F2, 0xA134, 0xA14A});
}

// What the walk made of the unit: counts and ranges (the record panel from
// its early return, the cursor hider over the loop it shares), the run-on
// copy of the held flag's clear into the marker hider, the two tail jumps,
// no fixed hand-over; the exchange's and the pair hider's jumps into the
// hiders are tail jumps now.
TEST(BattleListsManifest, CountsCopiesAndTails) {
  expect_walks({{"bank_01_A0DD_M1X0", 47, 0x01A0DD, 0x01A133}, {"bank_01_A134_M1X0", 54, 0x01A134, 0x01A1B5},
                {"bank_01_A14A_M1X0", 55, 0x01A14A, 0x01A1B5}, {"bank_01_A1B6_M1X0", 73, 0x01A1B6, 0x01A234},
                {"bank_01_A235_M1X0", 54, 0x01A235, 0x01A29A}, {"bank_01_A29B_M1X0", 9, 0x01A29B, 0x01A2B0},
                {"bank_01_A2B1_M1X0", 12, 0x01A2B1, 0x01A2C9}, {"bank_01_A2B4_M1X0", 11, 0x01A2B4, 0x01A2C9},
                {"bank_01_A2CA_M1X0", 12, 0x01A2B7, 0x01A2CD}, {"bank_01_A3FB_M1X0", 37, 0x01A3FB, 0x01A458},
                {"bank_01_A459_M1X0", 11, 0x01A459, 0x01A473}, {"bank_01_A477_M1X0", 79, 0x01A476, 0x01A518},
                {"bank_01_A519_M1X0", 65, 0x01A519, 0x01A5A2}, {"bank_01_A79D_M1X0", 38, 0x01A79D, 0x01A7EF},
                {"bank_01_A7F2_M1X0", 30, 0x01A7F2, 0x01A826}});
  const auto& m = manifest::title();
  std::vector<std::pair<uint32_t, uint32_t>> tails;
  size_t fixed = 0;
  for (const auto& [name, e] : m) {
    if (e.unit != "bank01_lists") continue;
    for (const manifest::Site& t : e.tails) tails.push_back({t.at, t.target});
    for (const manifest::Site& x : e.exits) fixed += x.how == "configured";
  }
  std::sort(tails.begin(), tails.end());
  EXPECT_EQ(tails, (std::vector<std::pair<uint32_t, uint32_t>>{{0x01A473, 0x0180B2}, {0x01A7EF, 0x0182FB}}));
  EXPECT_EQ(fixed, 0u);
  auto entry = [&](const char* name) -> const manifest::Entry& { return m.at(name); };
  EXPECT_TRUE(entry("bank_01_A2B1_M1X0").holds(0x01A2B4, 0x01A2C9));
  EXPECT_FALSE(entry("bank_01_A134_M1X0").holds(0x01A13F, 0x01A149));
  for (const auto& [at, target] : std::vector<std::pair<const char*, std::pair<uint32_t, uint32_t>>>{
           {"bank_01_ABD8_M1X0", {0x01AC2F, 0x01A2CA}}, {"bank_01_ABD8_M1X0", {0x01AC4A, 0x01A2B4}},
           {"bank_01_B4F6_M1X0", {0x01B4F9, 0x01A2CA}}}) {
    const manifest::Entry& e = entry(at);
    bool found = false;
    for (const manifest::Site& t : e.tails) found |= t.at == target.first && t.target == target.second;
    EXPECT_TRUE(found) << at << " " << std::hex << target.first;
  }
}

TEST(BattleListsUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_every_entry_in_lockstep(unit_entries("bank01_lists"), kRun,
                                 {0x01A134, 0x01A14A, 0x01A1B6, 0x01A3FB, 0x01A459, 0x01A477, 0x01A519, 0x01A79D});
  expect_stack_guard_edges(unit_entries("bank01_lists"), kRun);
}

TEST(BattleListsUnit, ForcedAtEachInstruction) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_at_each_instruction(unit_entries("bank01_lists"), kRun);
}

// The two list entries: empty records, code-$FF records, codes $ED/$FE by
// $1BC9, the Y of each entry drawn, the pointer and index they leave, the
// box of the second list even when all its records are empty.
TEST(BattleListsValues, RecordLists) {
  ASSERT_TRUE(select_module("main"));
  struct Rec {
    uint8_t code, count;
  };
  struct Row {
    uint32_t entry;
    std::vector<Rec> recs;  // the first records; the rest empty
    uint8_t bc9;
    size_t ff, attribute, drawn;
  };
  const Row rows[] = {
      {0x01A134, {{0x05, 3}, {0x00, 4}, {0x06, 0}, {0xFF, 0}, {0xFF, 7}, {0xED, 1}, {0xFE, 2}, {0x19, 9}}, 0, 2, 4, 4},
      {0x01A134, {{0x05, 3}, {0x00, 4}, {0x06, 0}, {0xFF, 0}, {0xFF, 7}, {0xED, 1}, {0xFE, 2}, {0x19, 9}}, 1, 2, 2, 4},
      {0x01A14A, {}, 0, 0, 0, 0},
      {0x01A14A, {{0x07, 1}, {0x08, 2}, {0x09, 3}}, 0, 0, 3, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    uint16_t list = r.entry == 0x01A134 ? 0xFF28 : 0x1440;
    size_t n = r.entry == 0x01A134 ? 8 : 48;
    std::vector<uint16_t> ys;
    Trace t = lists(r.entry, both([&] {
      for (size_t k = 0; k < n; ++k) w16((uint16_t)(list + 2 * k), k < r.recs.size() ? (uint16_t)(r.recs[k].count << 8 | r.recs[k].code) : 0);
      w(0x1BC9) = r.bc9;
      w(0x1B1F) = 0;
      dp(0x5C) = 0x77;
      dp(0xDB) = 0x66;
      dp(0x34) = 0x20;
    }, ys_at(0x01A1B6, &ys)));
    EXPECT_EQ(count_pc(t, 0x01A7F2), r.ff);
    EXPECT_EQ(count_pc(t, 0x01A235), r.attribute);
    EXPECT_EQ(count_pc(t, 0x01A1B6), r.drawn);
    EXPECT_EQ(r16(t, 0x015A), (uint16_t)(list + 2 * n));
    EXPECT_EQ(t.wram[0x015D], n);
    EXPECT_EQ(t.wram[0x015E], 0);
    EXPECT_EQ(t.end.A & 0xFF, n);
    EXPECT_EQ(t.end.z, 1);
    EXPECT_EQ(t.end.c, 1);
    // The Y of each drawn record by its index alone.
    std::vector<uint16_t> want;
    for (size_t k = 0; k < r.recs.size(); ++k)
      if (r.recs[k].code && r.recs[k].code != 0xFF && r.recs[k].count) want.push_back((uint16_t)(128 * (k >> 1) + 4));
    EXPECT_EQ(ys, want);
    if (r.drawn == 0) {
      EXPECT_EQ(t.wram[0x015C], 0x77);
      EXPECT_EQ(t.wram[0x01DB], 0x66);
    }
    if (r.entry == 0x01A14A) EXPECT_EQ(count_pc(t, 0x0180D9), 1u);
  }
  // Codes $ED/$FE with $1BC9 set take dp $34 itself.
  Trace t = lists(0x01A134, [] {
    for (int k = 0; k < 8; ++k) w16((uint16_t)(0xFF28 + 2 * k), 0);
    w16(0xFF28, 0x02ED);
    w(0x1BC9) = 1;
    dp(0x34) = 0x20;
  });
  EXPECT_EQ(t.wram[0x01DB], 0x20);
  EXPECT_EQ(t.wram[0x015C], 2);
}

// The fixed pattern of a code-$FF record at each record index's place.
TEST(BattleListsValues, CodeFfPattern) {
  ASSERT_TRUE(select_module("main"));
  for (uint16_t base : {0xB600, 0xA600})
    for (const auto& [i, off] : std::vector<std::pair<uint8_t, uint16_t>>{{0, 0x4A}, {1, 0x6A}, {7, 0x01EA}, {47, 0x0BEA}}) {
      SCOPED_TRACE(testing::Message() << std::hex << base << " " << int(i));
      std::vector<uint8_t> before;
      uint16_t y = (uint16_t)(base + off);
      Trace t = lists(0x01A7F2, [&] {
        dp_w16(0x5D, i);
        dp_w16(0x29, base);
        g_state.X = 0x4321;
        before.assign(g_con.wram + y, g_con.wram + y + 0x44);
      });
      std::vector<uint8_t> want = before;
      want[0] = 4;
      want[2] = 5;
      want[0x40] = 6;
      want[0x42] = 7;
      EXPECT_EQ(bytes(t, y, 0x44), want);
      EXPECT_EQ(t.end.Y, y);
      EXPECT_EQ(t.end.A, (uint16_t)((y & 0xFF00) | 0x07));
      EXPECT_EQ(t.end.X, 0x4321);
      EXPECT_EQ(r16(t, 0x0145), (uint16_t)(128 * (i >> 1)));
    }
}

// The list entry writer: the name and, unless the code is $FE, the marker
// and the two-digit count with their attribute bytes; the row shift by
// $1BCC; the right column for odd indexes.
TEST(BattleListsValues, EntryWriter) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t code, count, index, bcc;
  };
  for (const Row& r : {Row{0x05, 7, 0, 1}, Row{0x05, 42, 1, 1}, Row{0x30, 255, 2, 0}, Row{0x30, 100, 3, 0},
                       Row{0xFE, 9, 0, 1}, Row{0xFE, 9, 5, 0}, Row{0x41, 0, 4, 1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.code) << " " << std::dec << int(r.count) << " i " << int(r.index));
    uint16_t origin = (uint16_t)(128 * (r.index >> 1) + 4 + (r.bcc ? 0 : 0x40) + (r.index & 1 ? 0x1C : 0));
    uint16_t top = 0;
    Trace t = lists(0x01A1B6, [&] {
      dp_w16(0x29, 0xB600);
      dp_w16(0x5A, 0x1440);
      w16(0x1440, (uint16_t)(r.count << 8 | r.code));
      dp(0x5C) = r.count;
      dp(0x5D) = r.index;
      dp(0xDB) = 0x0C;
      dp(0x34) = 0x20;
      w(0x1BCC) = r.bcc;
      g_state.Y = (uint16_t)(128 * (r.index >> 1) + 4);
      top = w((uint16_t)(0xB600 + origin));
    });
    uint16_t at = (uint16_t)(0xB600 + origin);
    EXPECT_EQ(t.wram[at], top);  // the name's first upper cell keeps its tile
    EXPECT_EQ(t.wram[at + 0x40], title_rom_at(0x0F8000 + 9 * r.code));
    if (r.code == 0xFE) {
      EXPECT_EQ(t.end.A & 0xFF, 0xFE);
      EXPECT_EQ(t.end.z, 1);
      EXPECT_EQ(t.end.Y, origin + 0x52);
      continue;
    }
    EXPECT_EQ(t.wram[at + 0x52], 0xC8);
    EXPECT_EQ(t.wram[at + 0x53], 0x0C);
    uint8_t tens = (uint8_t)(r.count / 10);
    EXPECT_EQ(t.wram[at + 0x54], tens ? 0x80 + tens : 0xFF);
    EXPECT_EQ(t.wram[at + 0x56], 0x80 + r.count % 10);
    EXPECT_EQ(t.wram[at + 0x55], 0x0C);
    EXPECT_EQ(t.wram[at + 0x57], 0x0C);
    EXPECT_EQ(t.end.Y, origin + 0x57);
    EXPECT_EQ(t.end.A & 0xFF, 0x0C);
  }
}

// The entry attribute by the mode, the code, the bounds and the flag bytes,
// and the held list position.
TEST(BattleListsValues, AttributeAndHeldPosition) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t mode, code, bc9, a02, lo, hi, bc6;
    uint8_t attr;  // or'ed into dp $34 = $20
  };
  const Row rows[] = {
      {0, 0x05, 0, 0, 0x00, 0xED, 0, 0x00}, {0, 0x19, 0, 0, 0x00, 0xED, 1, 0x08}, {0, 0xC8, 0, 0, 0x00, 0xED, 0, 0x04},
      {0, 0xFE, 0, 0, 0x00, 0xED, 1, 0x04}, {0, 0xF0, 0, 0, 0x00, 0xED, 1, 0x08}, {0, 0xF0, 0, 0, 0x00, 0xED, 0, 0x04},
      {0, 0xED, 0, 0, 0x00, 0xED, 1, 0x00}, {0, 0x03, 0, 0, 0x04, 0xED, 1, 0x04}, {0, 0x30, 0, 0, 0x04, 0x20, 1, 0x04},
      {0, 0xE2, 1, 0, 0x00, 0x10, 1, 0x04}, {0, 0xE3, 1, 1, 0x00, 0x10, 1, 0x00}, {0, 0xE2, 0, 0, 0x00, 0xED, 1, 0x00},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    Trace t = lists(0x01A235, [&] {
      g_state.A = r.code;
      w(0x1B1F) = r.mode;
      w(0x1BC9) = r.bc9;
      w(0x1A02) = r.a02;
      w(0x1B1D) = r.lo;
      w(0x1B1E) = r.hi;
      w(0x1BC6) = r.bc6;
      dp(0x34) = 0x20;
    });
    EXPECT_EQ(t.wram[0x01DB], 0x20 | r.attr);
    EXPECT_EQ(t.end.A & 0xFF, r.code);
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
  // The test mode: the entry code test's answer (its carry and A, taken at
  // its return) decides: carry set plain, else the returned A classified.
  for (uint8_t code : {0x19, 0xC8, 0xFE, 0xB1, 0x05, 0x30, 0xEC})
    for (uint8_t bc6 : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "test mode " << std::hex << int(code) << " " << int(bc6));
      struct Answer {
        uint8_t c = 0, a = 0;
        bool seen = false;
      };
      static Answer answer;
      Trace t = lists(0x01A235, [&] {
        g_state.A = code;
        w(0x1B1F) = 1;
        w(0x1BC6) = bc6;
        dp(0x34) = 0x20;
        answer = Answer{};
        edit_once_at(0x01A240, [] { answer = Answer{g_state.c, (uint8_t)g_state.A, true}; });
      });
      ASSERT_TRUE(answer.seen);
      uint8_t v = answer.a;
      uint8_t attr = answer.c ? 0x00 : (v == 0x19 || v == 0xC8 || v >= 0xEC) && v != 0xFE && bc6 ? 0x08 : 0x04;
      EXPECT_EQ(t.wram[0x01DB], 0x20 | attr);
      EXPECT_EQ(t.end.A & 0xFF, code);
      EXPECT_EQ(t.end.S, 0x1FE0);
    }
  for (const auto& [row, screen] : std::vector<std::pair<uint8_t, uint8_t>>{{3, 4}, {0xF0, 0x20}}) {
    Trace t = lists(0x01A29B, [&] {
      w(0x1B1A) = row;
      w(0x1B23) = screen;
      w(0x1B22) = 1;
      w(0x1B19) = 0;
    });
    EXPECT_EQ(t.wram[0x1B25], (uint8_t)(row + screen));
    EXPECT_EQ(t.wram[0x1B24], 1);
    EXPECT_EQ(t.wram[0x1B19], 1);
    EXPECT_EQ(t.end.c, (row + screen) > 0xFF);
  }
}

// The sprite pair hiders and the cursor placement.
TEST(BattleListsValues, CursorsAndHiders) {
  ASSERT_TRUE(select_module("main"));
  const std::vector<uint8_t> hidden = {0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0, 0xFF, 0xF0};
  struct Hide {
    uint32_t entry;
    uint16_t start;
    uint8_t flag;
  };
  for (const Hide& h : {Hide{0x01A2B1, 0x0310, 0}, Hide{0x01A2B4, 0x0310, 1}, Hide{0x01A2CA, 0x0300, 1}}) {
    std::vector<uint8_t> keep;
    Trace t = lists(h.entry, [&] {
      w(0x1B19) = 1;
      keep.assign(g_con.wram + 0x0308, g_con.wram + 0x0310);
    });
    EXPECT_EQ(bytes(t, h.start, 8), hidden);
    EXPECT_EQ(bytes(t, 0x0308, 8), keep);
    EXPECT_EQ(t.wram[0x1B19], h.flag);
    EXPECT_EQ(t.end.Y, h.start + 8);
    EXPECT_EQ(t.end.X, 0);
    EXPECT_EQ(t.end.A & 0xFF, 0xF0);
  }
  struct Cursor {
    uint8_t held, d, col;
    int y;  // -1: hidden
  };
  for (const Cursor& c : {Cursor{0, 0, 0, 0}, Cursor{1, 10, 0, 0xD6}, Cursor{1, 11, 1, -1}, Cursor{1, 0xFC, 1, 0xF7},
                          Cursor{1, 0xFB, 0, -1}, Cursor{1, 0xFF, 0, 0x27}, Cursor{1, 0, 5, 0x36}, Cursor{1, 0x80, 0, -1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.held) << " " << int(c.d));
    std::vector<uint8_t> keep;
    Trace t = lists(0x01A0DD, [&] {
      w(0x1B19) = c.held;
      w(0x1B1A) = 0x20;
      w(0x1B25) = (uint8_t)(0x20 + c.d);
      w(0x1B24) = c.col;
      w(0x1B22) = c.col;
      w(0x1B23) = 3;
      g_state.Y = 0x5678;
      keep.assign(g_con.wram + 0x0310, g_con.wram + 0x0318);
    });
    EXPECT_EQ(bytes(t, 0x0300, 4), (std::vector<uint8_t>{(uint8_t)(c.col ? 0x70 : 0x04), 0x66, 0x0A, 0x20}));
    if (!c.held) EXPECT_EQ(bytes(t, 0x0310, 8), keep);
    else if (c.y < 0) EXPECT_EQ(bytes(t, 0x0310, 8), hidden);
    else EXPECT_EQ(bytes(t, 0x0310, 4), (std::vector<uint8_t>{(uint8_t)(c.col ? 0x78 : 0x08), (uint8_t)c.y, 0x0A, 0x20}));
    EXPECT_EQ(t.end.Y, 0x5678);
    EXPECT_EQ(t.wram[0x013F], 0x20);
  }
}

// The record panel: an empty record draws nothing; the attribute byte by
// record byte 3; the fixed tiles and the four numbers.
TEST(BattleListsValues, RecordPanel) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t first : {0x40, 0x80, 0xC0}) {
    Trace t = lists(0x01A477, [&] {
      g_state.X = 0x0104;
      g_state.Y = 0x1040;
      w(0x1040) = first;
    });
    EXPECT_TRUE(t.compiled_pcs.size() <= 4u);
    EXPECT_EQ(t.end.A & 0xFF, 0);
    EXPECT_EQ(t.end.X, 0x0104);
    EXPECT_EQ(t.end.Y, 0x1040);
    for (const Access& a : t.accesses) EXPECT_FALSE(a.write && (a.addr >> 16) == 0x7E) << std::hex << a.addr;
  }
  struct Row {
    uint8_t byte3;
    uint16_t n[4];
    std::vector<uint8_t> tiles[4];
  };
  const Row rows[] = {{0x00, {0, 7, 1000, 12345}, {{0xFF, 0xFF, 0xFF, 0x80}, {0xFF, 0xFF, 0xFF, 0x87},
                                                    {0x81, 0x80, 0x80, 0x80}, {0x8C, 0x83, 0x84, 0x85}}},
                      {0x80, {9999, 10, 99, 100}, {{0x89, 0x89, 0x89, 0x89}, {0xFF, 0xFF, 0x81, 0x80},
                                                     {0xFF, 0xFF, 0x89, 0x89}, {0xFF, 0x81, 0x80, 0x80}}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.byte3));
    Trace t = lists(0x01A477, [&] {
      dp_w16(0x29, 0xA600);
      dp(0x34) = 0x20;
      g_state.X = 0x0104;
      g_state.Y = 0x1040;
      w(0x1040) = 0x03;
      w(0x1043) = r.byte3;
      for (int k = 0; k < 4; ++k) w16((uint16_t)(0x1047 + 2 * k), r.n[k]);
    });
    uint16_t p = 0xA600 + 0x0104;
    uint8_t attr = (uint8_t)(0x20 | (r.byte3 & 0x80 ? 0x04 : 0));
    EXPECT_EQ(t.wram[p + 1], attr);
    EXPECT_EQ(t.wram[p + 0xC0 + 2 * 13 + 1], attr);
    EXPECT_EQ(t.wram[p + 0x80 + 2], 0x49);
    EXPECT_EQ(t.wram[p + 0x80 + 4], 0x51);
    EXPECT_EQ(t.wram[p + 0xC0 + 2], 0x4E);
    EXPECT_EQ(t.wram[p + 0xC0 + 4], 0x51);
    EXPECT_EQ(t.wram[p + 0x80 + 16], 0xC7);
    EXPECT_EQ(t.wram[p + 0xC0 + 16], 0xC7);
    const uint16_t places[4] = {0x80 + 8, 0x80 + 18, 0xC0 + 8, 0xC0 + 18};
    for (int k = 0; k < 4; ++k) {
      std::vector<uint8_t> got;
      for (int d = 0; d < 4; ++d) got.push_back(t.wram[p + places[k] + 2 * d]);
      EXPECT_EQ(got, r.tiles[k]) << k;
    }
    EXPECT_EQ(t.end.Y, 0x000D);
    EXPECT_EQ(t.end.X, r16(t, 0x0151) + 2);
    EXPECT_EQ(r16(t, 0x014E), p);
    EXPECT_EQ(r16(t, 0x0151), p + 0x40);
  }
}

// The panel screen: both layouts (the panels at $1E:FD7D's offsets, the
// second frame), the five panels with an empty record among them, and the
// selection screen's steps to its tail jump.
TEST(BattleListsValues, PanelScreen) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t layout : {0, 1, 7}) {
    SCOPED_TRACE(int(layout));
    Trace t = lists(0x01A3FB, [&] {
      w(0x1B22) = layout;
      for (int n = 0; n < 5; ++n) w(record_of(n)) = (uint8_t)(n == 3 ? 0xC0 : n + 1);
    });
    int first = layout ? 5 : 0;
    EXPECT_EQ(t.wram[0x1BC1], first + 5);
    EXPECT_EQ(t.wram[0x1BC3], 5);
    EXPECT_EQ(t.wram[0x013F], 0x30);
    EXPECT_EQ(count_pc(t, 0x01A477), 5u);
    for (int n = 0; n < 5; ++n) {
      uint16_t p = (uint16_t)(0xA600 + rom_word(0x1EFD7D + 2 * (first + n)));
      EXPECT_EQ(t.wram[p + 0x80 + 2] == 0x49, n != 3) << n;
    }
    uint16_t frame = layout ? 0xD94A : 0xD94E;
    uint16_t at = (uint16_t)(0xA600 + rom_word(0x010000 | frame));
    EXPECT_EQ(t.wram[at], 0xF7);
    EXPECT_EQ(list_handovers(t).size(), 0u);
  }
  for (const auto& [reads, result] : std::vector<std::pair<std::vector<std::pair<uint16_t, uint16_t>>, uint8_t>>{
           {{{0x0080, 0}}, 0}, {{{0x8000, 0}}, 0xFF}}) {
    Trace t = lists(0x01A459, [&, reads = reads] {
      battle_pad_script_list(reads);
      w(0x1B3E) = 0;
      w(0x1B19) = 1;
    });
    EXPECT_EQ(t.wram[0x01E8], result ? result : title_rom_at(0x14FF9D));
    EXPECT_EQ(t.wram[0x013F], 0x20);
    EXPECT_EQ(t.wram[0x1B19], 0);
    EXPECT_EQ(count_pc(t, 0x0180B2), 2u);  // the drawing's call and the tail jump
    EXPECT_EQ(t.end.S, 0x1FE0);
  }
}

// The group-selection loop: the start search, the moves with their wraps,
// both move bits in one pass, confirm and cancel, the cursor's x.
TEST(BattleListsValues, GroupChoice) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint8_t start;
    std::vector<uint8_t> empty;  // positions whose group's record has id 0
    std::vector<std::pair<uint16_t, uint16_t>> reads;
    uint8_t cursor;  // $1B3E at the end
    uint8_t col;
  };
  const Row rows[] = {
      {2, {2, 3}, {{0x0080, 0}}, 4, 0},                        // the start moved on
      {0, {}, {{0x0880, 0}}, 4, 1},                            // back from 0 wraps to 4
      {4, {}, {{0x0480, 0}}, 0, 0},                            // on from 4 wraps to 0
      {0, {4}, {{0x0880, 0}}, 3, 0},                           // and past an empty one
      {2, {}, {{0x0C80, 0}}, 2, 0},                            // both: back, then on again
      {1, {}, {{0x0400, 0}, {0x0400, 0}, {0x8000, 0}}, 3, 0},  // two moves, then cancel
      {7, {}, {{0x0480, 0}}, 0, 0},                            // a start beyond the list
      {4, {4}, {{0x0080, 0}}, 0, 0},                           // the start search wraps to 0
      {0, {1}, {{0x0480, 0}}, 2, 0},                           // on past an empty one
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    Trace t = lists(0x01A519, [&] {
      for (int p = 0; p < 5; ++p) {
        uint8_t g = title_rom_at(0x14FF9D + p);
        bool empty = std::count(r.empty.begin(), r.empty.end(), p) > 0;
        w(record_of(g)) = (uint8_t)(empty ? 0x40 : 0x01 + p);
      }
      w(0x1B3E) = r.start;
      w(0x1B22) = r.col;
      dp(0x3F) = 0x30;
      // A first pass with nothing pressed draws the cursor.
      std::vector<std::pair<uint16_t, uint16_t>> reads = {{0, 0}};
      reads.insert(reads.end(), r.reads.begin(), r.reads.end());
      battle_pad_script_list(reads);
    });
    EXPECT_EQ(t.wram[0x1B3E], r.cursor);
    bool cancel = r.reads.back().first & 0x8000 && !(r.reads.back().first & 0x0080);
    EXPECT_EQ(t.wram[0x01E8], cancel ? 0xFF : title_rom_at(0x14FF9D + r.cursor));
    EXPECT_EQ(t.wram[0x0300], r.col ? 0x08 : 0x70);
  }
}

// The text window of the record under the cursor: the string path (the
// code's string number, the walk, the string's two rows) and the other
// codes' path (the fill, the fixed box and text).
TEST(BattleListsValues, TextWindow) {
  ASSERT_TRUE(select_module("main"));
  auto string_start = [](uint8_t s) {
    uint32_t x = 0x0FAE2A;
    int count = s ? s : 256;
    while (count--) {
      do x++;
      while (title_rom_at(x));
    }
    return x + 1;
  };
  for (uint8_t code : {0xCE, 0xE6, 0xCF, 0xD3, 0xCD, 0xE7, 0x00}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(code));
    Trace t = lists(0x01A79D, [&] {
      w(0x1B1A) = 2;
      w(0x1B23) = 1;
      w(0x1B22) = 1;
      w((uint16_t)(0x1440 + 2 * (2 * 3 + 1))) = code;
      dp_w16(0x41, 0);
    });
    if (code == 0x00) {
      // dp $44 = 1: the record read a page further on ($1540 + 14); the
      // fill of the other path clears dp $44.
      Trace u = lists(0x01A79D, [] {
        w(0x1B1A) = 2;
        w(0x1B23) = 1;
        w(0x1B22) = 1;
        w((uint16_t)(0x1440 + 14)) = 0xCE;
        w((uint16_t)(0x1540 + 14)) = 0x10;
        dp(0x44) = 1;
        dp_w16(0x41, 0);
      });
      EXPECT_EQ(u.wram[0x0144], 0);
      EXPECT_EQ(count_pc(u, 0x0182FB), 1u);
    }
    bool string = code >= 0xCE && code < 0xE7;
    if (string) {
      uint8_t s = title_rom_at(0x0FAE00 + code - 0xCE);
      uint32_t start = string_start(s);
      uint8_t c = title_rom_at(start);
      uint8_t i = (uint8_t)(2 * (c - 0x0F));
      EXPECT_EQ(t.wram[0xA654], title_rom_at(0x1EFE1F + i));
      EXPECT_EQ(t.wram[0xA694], title_rom_at(0x1EFE1E + i));
      EXPECT_EQ(t.wram[0x0145], 0);
      EXPECT_EQ(t.end.X, 0x0054);
      EXPECT_EQ(t.wram[0xA600], 0xF7);  // the box of $D8E8
      EXPECT_EQ(count_pc(t, 0x0182FB), 0u);
    } else {
      EXPECT_EQ(t.wram[0x0144], 0);
      EXPECT_EQ(t.end.X, 0);
      EXPECT_EQ(count_pc(t, 0x0182FB), 1u);
      EXPECT_EQ(r16(t, 0xA600 + 0x0800 * 2 - 2), 0x2000);  // the fill's last word
    }
    EXPECT_EQ(t.end.A & 0xFF, 0);
  }
}

// The direct-page guards at their edges, by D: a word at D + $48 = $FFFF
// (the record panel's first direct-page store) and D + $43 = $2002 (the
// grid drawer's first) hand over there; D = $0180 costs a cycle and 6
// clocks at each direct-page instruction and hands nothing over.
TEST(BattleListsUnit, DirectPageGuardEdges) {
  ASSERT_TRUE(select_module("main"));
  struct Row {
    uint32_t entry;
    uint16_t d;
    uint32_t bail;  // 0: none in the entry's own code
  };
  for (const Row& r : {Row{0x01A477, 0xFFB7, 0x01A47E}, Row{0x01B22C, 0x1FBF, 0x01B22C}, Row{0x01A0DD, 0x2100, 0x01A0E0},
                       Row{0x01A29B, 0x0180, 0}, Row{0x01A7F2, 0x0180, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << r.entry << " D=$" << r.d);
    // (The floor's rest with such a direct page need not end: the compiled
    // run is bounded and only its first hand-over is checked.)
    Battle f{0x7E, r.d, 0, 1, r.entry};
    const uint64_t cap = run_step_cap();
    run_step_cap() = 3000;
    Trace t = run_battle_with(list_inputs, f, r.entry, true, CallKind::Jsr, 0, 0, [] {
      g_state.X = 0x0104;
      g_state.Y = 0x1040;
      w(0x1040) = 0x03;
    });
    run_step_cap() = cap;
    std::vector<uint32_t> own;
    for (uint32_t pc : t.handovers)
      if (pc >> 16 == 0x01 && (pc & 0xFFFF) >= 0xA0DD && (pc & 0xFFFF) <= 0xB6ED) own.push_back(pc);
    if (r.bail) {
      ASSERT_FALSE(own.empty());
      EXPECT_EQ(own.front(), r.bail);
    } else {
      EXPECT_TRUE(own.empty());
    }
  }
  // One cycle and 6 clocks a direct-page instruction: $A7F2 runs five (two
  // loads of dp $5D, the store and the add of dp $45, the add of dp $29),
  // the same compiled as in the floor.
  Trace a = lists(0x01A7F2, [] { dp_w16(0x5D, 3); }, 0x0100);
  Trace b = lists(0x01A7F2, [] { dp_w16(0x5D, 3); }, 0x0180);
  EXPECT_EQ(b.end.cycles - a.end.cycles, 5u);
  EXPECT_EQ(b.end.master - a.end.master, 30u);
}
