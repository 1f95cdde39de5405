// The generator's manifest of the title's configuration, read back: every
// compiled entry of the expected lists appears with its modes, and the shape
// of the gateway unit's translations (fixed hand-overs, the string writers'
// shared loop, the calls into the glyph lookup) is what the walk made of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "expected_list.h"
#include "manifest.h"

namespace {

std::vector<uint32_t> fixed_handovers_of(const std::string& unit) {
  std::vector<uint32_t> out;
  for (const auto& [name, e] : manifest::title()) {
    if (e.unit != unit) continue;
    for (const manifest::Site& h : e.handovers) out.push_back(h.at);
    for (const manifest::Site& x : e.exits)
      if (x.how == "configured") out.push_back(x.target);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

TEST(WalkManifest, EveryExpectedEntryIsThere) {
  const auto& m = manifest::title();
  ASSERT_FALSE(m.empty()) << "no manifest beside the generated units";
  size_t entries = 0;
  for (const std::string& unit : expected::title_units())
    for (const expected::Routine& r : expected::load(unit))
      for (int mode : r.modes) {
        std::string name = expected::entry_stem(r) + "_" + expected::mode_name(mode);
        auto it = m.find(name);
        ASSERT_NE(it, m.end()) << name;
        EXPECT_EQ(it->second.address, r.address) << name;
        EXPECT_EQ(it->second.unit, unit) << name;
        EXPECT_TRUE(it->second.pcs.count(r.address)) << name << " does not hold its own start";
        entries++;
      }
  EXPECT_EQ(entries, m.size()) << "the manifest holds entries no expected list names";
}

TEST(WalkManifest, GatewayShapes) {
  const auto& m = manifest::title();
  ASSERT_FALSE(m.empty());
  // The fixed hand-overs of the gateway unit are the four configured ones.
  EXPECT_EQ(fixed_handovers_of("bank01_gateway"),
            (std::vector<uint32_t>{0x0180B9, 0x0181A5, 0x018257, 0x018366}));
  // The bank-01 string writer jumps into the character loop of $8301 and
  // carries it ($8318-$8335) without calling $8301; each of the three
  // writers calls the glyph lookup from that loop.
  const manifest::Entry& w = m.at("bank_01_82CD_M1X0");
  EXPECT_TRUE(w.holds(0x018318, 0x018335));
  EXPECT_FALSE(w.pcs.count(0x018301));
  for (const char* name : {"bank_01_82CD_M1X0", "bank_01_82E4_M1X0", "bank_01_8301_M1X0"}) {
    std::vector<uint32_t> callees = m.at(name).call_targets();
    EXPECT_NE(std::find(callees.begin(), callees.end(), 0x018E34u), callees.end()) << name;
  }
  // A call site tests the mode its callee came back in: the gateway
  // trampolines go on to their RTL at the return address.
  EXPECT_EQ(m.at("bank_01_8020_M1X0").return_checks, (std::vector<uint32_t>{0x018023}));
}
