// The generator's manifest of the battle program's extensions in banks 14
// and 1E and of the bank 02 units: the fixed hand-overs and the exits that
// hand over are exactly the listed ones, the tail jumps are those the
// routines' code makes, and each entry carries the shared code it reaches
// (the extent loop, the run-on copy, the inline tail, the slot pass, the
// step, the copy body, the box body).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "manifest.h"

namespace {

bool ours(const manifest::Entry& e) {
  for (const char* u : {"bank02_library", "bank02_window", "bank02_tables", "bank02_boxes", "bank14_services",
                        "bank1E_extensions"})
    if (e.unit == u) return true;
  return false;
}
const manifest::Entry& entry(const std::string& name) {
  static const manifest::Entry none;
  auto it = manifest::title().find(name);
  return it == manifest::title().end() ? none : it->second;
}

}  // namespace

TEST(Bank02Manifest, HandOversOnlyWhereListed) {
  std::set<uint32_t> at;
  size_t entries = 0;
  for (const auto& [name, e] : manifest::title()) {
    if (!ours(e)) continue;
    entries++;
    for (const manifest::Site& h : e.handovers) at.insert(h.at);
    for (const manifest::Site& x : e.exits) at.insert(x.target);
  }
  EXPECT_EQ(entries, 97u);
  // $FDEB and $FD25 (no translation), the picks' jumps through the picked
  // word and $800E's and $85D5's remainders.
  EXPECT_EQ(at, (std::set<uint32_t>{0x14FDEB, 0x1EFD25, 0x029483, 0x029693, 0x029715, 0x029734, 0x02801C, 0x0285D5}));
}

TEST(Bank02Manifest, TailJumps) {
  struct Case {
    const char* entry;
    uint32_t site, target;
  };
  const Case cases[] = {
      {"bank_02_8A7C_M1X0", 0x028A86, 0x028675}, {"bank_02_9058_M1X0", 0x029060, 0x028560},
      {"bank_02_9063_M1X0", 0x029070, 0x02860F}, {"bank_02_9137_M1X0", 0x02914D, 0x0283E1},
      {"bank_02_90C2_M1X0", 0x02912F, 0x0291A9}, {"bank_02_99D3_M1X0", 0x0299D9, 0x029A05},
      {"bank_02_99DC_M1X0", 0x0299DE, 0x029A05}, {"bank_1E_FD91_M1X0", 0x1EFD99, 0x1EFE84},
      {"bank_1E_FD93_M1X0", 0x1EFD99, 0x1EFE84}, {"bank_1E_FD5B_M1X0", 0x1EFD62, 0x01875C},
      {"bank_02_8B44_M1X0", 0x028B7C, 0x02DA3A},
  };
  for (const Case& c : cases) {
    const manifest::Entry& e = entry(c.entry);
    ASSERT_EQ(e.tails.size(), 1u) << c.entry;
    EXPECT_EQ(e.tails[0].at, c.site) << c.entry;
    EXPECT_EQ(e.tails[0].target, c.target) << c.entry;
  }
  // No other entry of these units tail-jumps.
  size_t tails = 0;
  for (const auto& [name, e] : manifest::title())
    if (ours(e)) tails += e.tails.size();
  EXPECT_EQ(tails, std::size(cases));
}

TEST(Bank02Manifest, SharedCodeCarried) {
  struct Case {
    const char* entry;
    uint32_t lo, hi;
  };
  const Case cases[] = {
      {"bank_02_88FB_M1X0", 0x02889C, 0x0288FA}, {"bank_02_8BCC_M1X0", 0x02889C, 0x0288FA},
      {"bank_02_8D35_M1X0", 0x02889C, 0x0288FA}, {"bank_02_898F_M1X0", 0x02F91B, 0x02F936},
      {"bank_02_8858_M1X0", 0x02887B, 0x02889B}, {"bank_02_9286_M1X0", 0x029225, 0x029285},
      {"bank_02_9433_M1X0", 0x0293C5, 0x029419}, {"bank_02_9989_M1X0", 0x0299F1, 0x029A02},
      {"bank_02_9989_M1X0", 0x029A0B, 0x029A62}, {"bank_02_9BBD_M1X0", 0x029BD3, 0x029CA8},
      {"bank_02_9BC6_M1X0", 0x029BD3, 0x029CA8}, {"bank_1E_FD91_M1X0", 0x1EFD93, 0x1EFD99},
      {"bank_02_8CE1_M1X0", 0x028CF6, 0x028D2A},
  };
  for (const Case& c : cases) {
    const manifest::Entry& e = entry(c.entry);
    EXPECT_TRUE(e.holds(c.lo, c.hi)) << c.entry << " $" << std::hex << c.lo;
    EXPECT_TRUE(e.pcs.count(c.lo) && e.pcs.count(c.hi)) << c.entry << " $" << std::hex << c.lo;
  }
  // The bank 14 table entries carry the code their JMP leads to.
  for (const char* n : {"bank_14_FD00_M1X0", "bank_14_FD03_M1X0", "bank_14_FD06_M1X0", "bank_14_FD09_M0X0",
                        "bank_14_FD09_M1X0", "bank_14_FD0C_M1X0", "bank_14_FD0F_M1X0"}) {
    const manifest::Entry& e = entry(n);
    EXPECT_GT(e.pcs.size(), 1u) << n;
    EXPECT_TRUE(e.tails.empty()) << n;
  }
  // The records without code start no entry and are never carried.
  for (uint32_t rec : {0x028003u, 0x028006u, 0x02804Bu, 0x028409u, 0x0284B2u, 0x028513u, 0x028B1Cu, 0x028BC7u,
                       0x028D2Fu, 0x0291D2u, 0x0292D6u, 0x02946Bu, 0x02966Du, 0x0296C8u, 0x029A63u})
    for (const auto& [name, e] : manifest::title()) EXPECT_FALSE(e.pcs.count(rec)) << name << " $" << std::hex << rec;
}
