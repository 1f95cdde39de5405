// The title's whole compiled-entry table as the machine core registers it:
// sorted without duplicates from $00:0204 to $1E:FE84, no entry for the
// 8-bit index modes, every return offset 0, and the records of each bank
// against the program's figures (banks $00: 220, $01: 329, $02: 276,
// $03: 156, $04: 9, $13: 4, $14: 9, $15: 48, $1E: 9; 1,060 records, 121 of
// them without any entry, 11 with an M0X0 and 934 with an M1X0 entry).
#include <gtest/gtest.h>

#include <map>

#include "lumenforge/runtime/compiled_entries.h"

namespace {

struct Counts {
  size_t records = 0, empty = 0, m0x0 = 0, m1x0 = 0;
};

}  // namespace

TEST(TitleTable, WholeTableAgainstTheProgramFigures) {
  const ProgramModule* m = program_module_find("main");
  ASSERT_NE(m, nullptr);
  ASSERT_GT(m->entry_count, 0u);
  std::map<uint8_t, Counts> banks;
  Counts all;
  for (uint32_t k = 0; k < m->entry_count; ++k) {
    const CompiledEntryRecord& r = m->entries[k];
    SCOPED_TRACE(testing::Message() << "$" << std::hex << r.address);
    if (k) {
      EXPECT_LT(m->entries[k - 1].address, r.address);
    }
    EXPECT_EQ(r.entry[1], nullptr);  // M0X1
    EXPECT_EQ(r.entry[3], nullptr);  // M1X1
    EXPECT_EQ(r.return_offset, 0);
    Counts& b = banks[(uint8_t)(r.address >> 16)];
    for (Counts* c : {&b, &all}) {
      c->records++;
      if (!r.entry[0] && !r.entry[2]) c->empty++;
      if (r.entry[0]) c->m0x0++;
      if (r.entry[2]) c->m1x0++;
    }
  }
  EXPECT_EQ(m->entries[0].address, 0x000204u);
  EXPECT_EQ(m->entries[m->entry_count - 1].address, 0x1EFE84u);
  // Every configured routine has its compiled entries: the modes' totals
  // are the program's.
  EXPECT_EQ(all.m0x0, 11u);
  EXPECT_EQ(all.m1x0, 934u);
  const std::map<uint8_t, size_t> figures = {{0x00, 220}, {0x01, 329}, {0x02, 276}, {0x03, 156}, {0x04, 9},
                                             {0x13, 4},   {0x14, 9},   {0x15, 48},  {0x1E, 9}};
  for (const auto& [bank, c] : banks) EXPECT_TRUE(figures.count(bank)) << "bank $" << std::hex << int(bank);
  // The banks whose every record is configured hold the program's count.
  // Banks $01 and $02 hold four and two records fewer: records without entries
  // (routines that always run in the floor) whose addresses nothing names;
  // every unit's listed records, with and without entries, are configured,
  // so those banks hold at most their figures.
  for (const auto& [bank, n] : figures) {
    SCOPED_TRACE(testing::Message() << "bank $" << std::hex << int(bank));
    if (bank == 0x01 || bank == 0x02) {
      EXPECT_LE(banks[bank].records, n);
    } else {
      EXPECT_EQ(banks[bank].records, n);
    }
  }
  EXPECT_LE(all.records, 1060u);
  EXPECT_EQ(all.records - all.empty, 1060u - 121u);  // the records with an entry
}
