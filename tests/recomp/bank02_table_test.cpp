// The whole bank 02 share of the title's entry table, against the records
// each stretch of the bank is built with: how many records each stretch
// holds and how many of them carry an M1X0 entry, the one M0X0 entry, the
// records that only the floor runs, the order of the rows, the bounce flags,
// and one alias wrapper for every record with an entry and none for the
// others.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected_list.h"
#include "lumenforge/runtime/compiled_entries.h"

namespace {

// The stretches of the bank, each with its records and entries.
struct Stretch {
  uint32_t lo, hi;
  size_t records, m1x0, m0x0, none;
};
constexpr Stretch kStretches[] = {
    {0x028000, 0x028825, 30, 24, 0, 6},   // the library
    {0x028826, 0x029057, 24, 21, 0, 3},   // window and colour-math set-up
    {0x029058, 0x029988, 25, 20, 0, 5},   // the table logic to $9738's routine
    {0x029989, 0x029AFB, 6, 5, 0, 1},     // the box copies and the box loader's unit, first share
    {0x029AFC, 0x02CDBE, 90, 61, 0, 29},  // the boxes, cells, states, sprites and stream units
    {0x02CDBF, 0x02FFFF, 99, 78, 1, 20},  // the figure logic, the entries from bank 01, the top units
};

// The records without an entry in any mode (their routines always run in the
// floor).
const std::set<uint32_t>& records_without_code() {
  static const std::set<uint32_t> s = {
      0x028003, 0x028006, 0x02804B, 0x028409, 0x0284B2, 0x028513,                      // library
      0x028B1C, 0x028BC7, 0x028D2F,                                                    // $8826
      0x0291D2, 0x0292D6, 0x02946B, 0x02966D, 0x0296C8,                                // $9058
      0x029A63, 0x029CA9, 0x029CD8, 0x029D71, 0x029DD5, 0x029EA4,                      // $9989
      0x029FAC, 0x02A078, 0x02A096, 0x02A134, 0x02A1DF,                                // between the units
      0x02A214, 0x02A2A9, 0x02A3A6, 0x02A437, 0x02A45D,                                // $A200
      0x02BC9B, 0x02BCAB, 0x02BCB0, 0x02BCE4, 0x02BDAC, 0x02BDD1, 0x02BE54,            // $B835
      0x02BEDB, 0x02BEEE, 0x02C46B, 0x02C89E, 0x02C939, 0x02C948, 0x02C972,            // $C029, $C8A5
      0x02D066, 0x02D06B, 0x02D13C, 0x02D72F, 0x02D8BA, 0x02D8E0, 0x02D96D, 0x02D9A2,  // $D104, $D89D
      0x02E8F6, 0x02E9A6, 0x02EA2C, 0x02EA7F, 0x02EABE,                                // $E859
      0x02F313, 0x02F4F5, 0x02F6B9, 0x02FE03, 0x02FE11, 0x02FF1D, 0x02FF32,            // $F340, $F8F0
  };
  return s;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The bank 02 units of the title, in address order.
std::vector<std::string> bank02_units() {
  std::vector<std::string> out;
  for (const std::string& u : expected::title_units())
    if (u.rfind("bank02_", 0) == 0) out.push_back(u);
  return out;
}

}  // namespace

TEST(Bank02Table, EveryRecordOfTheBank) {
  ProgramModule* m = program_module_find("main");
  ASSERT_NE(m, nullptr);
  std::vector<const CompiledEntryRecord*> rows;
  for (uint32_t k = 0; k < m->entry_count; ++k)
    if ((m->entries[k].address >> 16) == 0x02) rows.push_back(&m->entries[k]);

  // The rows in ascending order, each filling only its routine's mode.
  std::set<uint32_t> none;
  size_t m1x0 = 0, m0x0 = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    const CompiledEntryRecord* r = rows[k];
    SCOPED_TRACE(testing::Message() << "$" << std::hex << r->address);
    if (k > 0) {
      EXPECT_LT(rows[k - 1]->address, r->address);
    }
    EXPECT_EQ(r->bounce, 0);
    EXPECT_EQ(r->return_offset, 0);
    EXPECT_EQ(r->entry[1], nullptr);
    EXPECT_EQ(r->entry[3], nullptr);
    bool any = r->entry[0] || r->entry[2];
    if (!any) none.insert(r->address);
    if (r->address == 0x02FF06) {
      EXPECT_NE(r->entry[0], nullptr);
      EXPECT_EQ(r->entry[2], nullptr);
    } else {
      EXPECT_EQ(r->entry[0], nullptr);
    }
    m1x0 += r->entry[2] != nullptr;
    m0x0 += r->entry[0] != nullptr;
  }
  EXPECT_EQ(rows.size(), 274u);
  EXPECT_EQ(m1x0, 209u);
  EXPECT_EQ(m0x0, 1u);
  EXPECT_EQ(none, records_without_code());

  // Each stretch's share.
  for (const Stretch& s : kStretches) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << s.lo << "-$" << s.hi);
    Stretch got{s.lo, s.hi, 0, 0, 0, 0};
    for (const CompiledEntryRecord* r : rows) {
      if (r->address < s.lo || r->address > s.hi) continue;
      got.records++;
      got.m1x0 += r->entry[2] != nullptr;
      got.m0x0 += r->entry[0] != nullptr;
      got.none += !r->entry[0] && !r->entry[2];
    }
    EXPECT_EQ(got.records, s.records);
    EXPECT_EQ(got.m1x0, s.m1x0);
    EXPECT_EQ(got.m0x0, s.m0x0);
    EXPECT_EQ(got.none, s.none);
  }

  // The units' expected lists name the same rows in the same order.
  std::vector<expected::Routine> listed;
  for (const std::string& u : bank02_units())
    for (const expected::Routine& r : expected::load(u)) listed.push_back(r);
  ASSERT_EQ(listed.size(), rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << listed[k].address);
    EXPECT_EQ(listed[k].address, rows[k]->address);
    for (int mode = 0; mode < 4; ++mode) {
      bool in = std::find(listed[k].modes.begin(), listed[k].modes.end(), mode) != listed[k].modes.end();
      EXPECT_EQ(rows[k]->entry[mode] != nullptr, in) << expected::mode_name(mode);
    }
  }

  // One alias wrapper per record with an entry, in the unit's source; none
  // for the records without code.
  std::string src;
  for (const std::string& u : bank02_units()) {
    std::string text = read_file(std::string(RECOMP_TITLE_GEN_DIR) + "/" + u + ".cpp");
    ASSERT_FALSE(text.empty()) << u;
    src += text;
  }
  size_t wrappers = 0;
  for (const CompiledEntryRecord* r : rows) {
    char name[48];
    snprintf(name, sizeof name, "\nint bank_02_%04X(CpuState* cpu) {", r->address & 0xFFFF);
    size_t at = src.find(name), count = 0;
    for (; at != std::string::npos; at = src.find(name, at + 1)) count++;
    EXPECT_EQ(count, none.count(r->address) ? 0u : 1u) << std::hex << r->address;
    wrappers += count;
  }
  EXPECT_EQ(wrappers, 210u);
}
