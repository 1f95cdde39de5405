// The bank-03 engine's units from $A101 and its top units, recompiled from
// their own synthetic image (roms/engine_top_image.s) with the title's
// configuration (recomp/bank03_top.cfg beside bank03_engine.cfg): the
// generated table, every entry in lockstep with the interpreter floor from
// several start states and call kinds, forced yields and hand-overs at every
// instruction, the fixed hand-overs, the translated shapes and the routines'
// edge values.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "expected_list.h"
#include "field_lockstep.h"
#include "manifest.h"

using namespace lockstep;

namespace {

const std::vector<uint8_t>& top_rom() {
  static const std::vector<uint8_t> r = read_image(RECOMP_TOP_ROM);
  return r;
}

const std::vector<std::string>& top_units() {
  static const std::vector<std::string> u = {"bank03_marks",  "bank03_commands", "bank03_queues", "bank03_draws",
                                             "bank03_tests",  "bank03_values",   "bank03_masks",  "bank03_factors",
                                             "bank03_top",    "bank03_uploads"};
  return u;
}
std::vector<expected::Routine> top_routines() {
  std::vector<expected::Routine> all;
  for (const std::string& u : top_units())
    for (const expected::Routine& r : expected::load(u)) all.push_back(r);
  return all;
}
std::vector<uint32_t> top_entries() {
  std::vector<uint32_t> out;
  for (const expected::Routine& r : top_routines())
    if (!r.modes.empty()) out.push_back(r.address);
  return out;
}

uint8_t& w(uint32_t a) { return g_con.wram[a & 0x1FFFF]; }
void w16(uint32_t a, uint16_t v) {
  w(a) = (uint8_t)v;
  w(a + 1) = (uint8_t)(v >> 8);
}
uint16_t r16(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }
uint8_t& dp(uint8_t n) { return g_con.wram[(uint16_t)(g_state.D + n)]; }

// The engine's calling state: work RAM drawn from the seed, D, DB and the
// accumulator's high byte as given, M = 1, X = 0, S = $1FE0, binary mode.
struct Start {
  uint8_t db = 0x7E;
  uint16_t d = 0x0000;
  uint8_t b = 0x00;
  uint32_t seed = 1;
};
void top_state(const Start& s) {
  std::mt19937 r(s.seed * 2654435761u + 41);
  g_state.i = (draw_cpu_start(r, s.d, s.db, s.b, 1) >> 4) & 1;
  g_state.S = 0x1FE0;
  g_state.cycles = 0;
}

// Selects record n the way $03:8489 leaves it (the offsets the routines
// read without selecting a record themselves).
void select_record(uint8_t n) {
  w(0x7E352F) = n;
  w16(0x7E0000 | (uint16_t)(g_state.D + 0xA6), (uint16_t)(n * 0x80));
  w16(0x7E3530, (uint16_t)(n * 21));
  w16(0x7E3532, (uint16_t)(n * 55));
  w16(0x7E3534, (uint16_t)(n * 28));
  w16(0x7E3536, (uint16_t)(n * 288));
}

// What the routines' callers guarantee (the rest of the state stays
// random): record numbers in range, two records of each group that every
// draw may take (not excluded; byte +$01 bit 7 clear in the second group;
// record 0 passing the first-group tests of $AC9C), code lists with an end
// slot, half of an operand list available, a scan list with its end, queue
// indexes from $FF to 3, a free mailbox.
void top_inputs(uint32_t target, std::mt19937& r) {
  // Work RAM in bank $7E seen through D = $0000 and DB = $7E; the tests with
  // another D or DB see the same bytes where they read.
  for (int n = 0; n < 13; ++n) w(0x7E3540 + n) = r() % 3 ? 0 : (uint8_t)(1 + r() % 255);
  for (int n : {(int)(r() % 5), (int)(r() % 5 + 0) == 4 ? 0 : 4}) w(0x7E3540 + n) = 0;
  for (int n : {5 + (int)(r() % 8), 12}) {
    w(0x7E3540 + n) = 0;
    w(0x7E2001 + 0x80 * n) &= 0x7F;
  }
  w(0x7E2003) &= 0x3F;
  w(0x7E2005) &= 0x7D;
  w(0x7E2006) &= 0x7F;
  uint8_t n = (uint8_t)(r() % 13);
  switch (target) {
    case 0x03A101:
    case 0x03A82B:
      w(0x7E1822) = target == 0x03A82B ? (uint8_t)(r() % 5) : n;
      break;
    case 0x03A288:
    case 0x03A2E3: {
      select_record(n);
      const uint8_t codes[] = {0x05, 0x08, 0x0C, 0x10, 0x00, 0x85, 0x33};
      uint8_t slot = (uint8_t)(r() % 7);
      g_state.X = (uint16_t)(n * 28 + 4 * slot);
      w(0x7E3303 + g_state.X) = codes[r() % 7];
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | codes[r() % 7]);
      w(0x7E3539) = (uint8_t)(r() % 5);
      w(0x7E353A) = (uint8_t)(r() % 5);
      dp(0xD0) = (uint8_t)(r() % 2 ? w(0x7E3539) : r() % 5);
      break;
    }
    case 0x03A4E9:
      w(0x7E38E8) = 0;
      dp(0xD0) = n;
      for (uint32_t list : {0x7E388Cu, 0x7E389Au}) {
        int end = 1 + r() % 6;
        for (int k = 0; k < 7; ++k) {
          uint8_t code = (uint8_t)r();
          if (code == 0xFF) code = 0xCE;
          w(list + 2 * k) = k == end ? 0xFF : code;
        }
        w(list == 0x7E388C ? 0x7E38A8 : 0x7E38A9) = (uint8_t)(r() % (end + 1));
      }
      break;
    case 0x03A59D: dp(0xD0) = r() % 4 ? n : 0xFF; break;
    case 0x03A75D:
      g_state.Y = r() % 2 ? 0x0000 : 0x0280;
      dp(0xAB) = (uint8_t)(1 + r() % 13);
      g_state.A &= 0x00FF;
      break;
    case 0x03A788:
    case 0x03ABAD:
    case 0x03ABFD:
    case 0x03AC9C:
    case 0x03AD09:
    case 0x03AD12:
    case 0x03B77F: {
      select_record(n);
      uint32_t list = 0x7E2C7A + n * 288;
      for (int k = 0; k < 48; ++k) w(list + 4 * k) = (uint8_t)(r() % 2 ? r() & 0x7F : r() | 0x80);
      if (target == 0x03ABFD && r() % 4 == 0)
        for (int k = 0; k < 48; ++k) w(list + 4 * k) |= 0x80;
      dp(0x8E) = (uint8_t)(r() % 5);
      if (target == 0x03B77F) {
        const uint8_t codes[] = {0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0x05, 0xFF};
        g_state.A = (uint16_t)((g_state.A & 0xFF00) | codes[r() % 9]);
      }
      break;
    }
    case 0x03B0AE: dp(0xD2) = n; break;
    case 0x03B10F:
      select_record(n);
      dp(0xD2) = (uint8_t)(r() % 13);
      g_state.A &= 0x01FF;  // the table holds two pages
      break;
    case 0x03B298:
    case 0x03B2E7:
      for (int q = 0; q < 8; ++q) w(0x7E35F7 + q) = r() % 5 == 4 ? 0xFF : (uint8_t)(r() % 4);
      dp(0xAB) = (uint8_t)(32 * (r() % 8));
      dp(0xAC) = 0;
      break;
    case 0x03B358:
      for (int k = 0; k < 256; ++k) w(0x7E33C2 + k) = (uint8_t)(r() % 0xFC);
      w(0x7E33C2 + r() % 40) = 0xFF;
      if (r() % 2) w(0x7E33C2 + r() % 40) = 0xFC;
      break;
    case 0x03B69F: {
      select_record(n);
      uint8_t k = (uint8_t)(r() % 13);
      w(0x7E361C) = k;
      w(0x7E3883 + k) = r() % 3 ? 0 : (uint8_t)r();
      w(0x7E3879 + k) = r() % 3 ? 0 : (uint8_t)r();
      w(0x7E2051 + n * 0x80) = r() % 4 ? 0xC2 : (uint8_t)r();
      for (int p = 0; p < 13; ++p) w(0x7E29EB + 2 * p) = (uint8_t)(r() % 2 ? 1 + r() % 255 : 0);
      w(0x7E29EB) = 1;
      w(0x7E29EB + 2 * 12) = 1;
      break;
    }
    case 0x03B887:
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (0xF4 + r() % 12));
      break;
    case 0x03BC02: dp(0xD2) = (uint8_t)(5 + r() % 8); break;
    case 0x03BC41:
    case 0x03C46E: {
      select_record(n);
      const uint8_t bounds[] = {1, 2, 3, 4, 5, 5, 8, 8};
      dp(0xAB) = bounds[r() % 8];
      for (int i = 0; i < 13; ++i) w(0x7E29EB + 2 * i) = r() % 2 ? (uint8_t)(1 + r() % 255) : 0;
      w(0x7E29EB) = 1;
      w(0x7E29EB + 2 * 5) = 1;
      for (int k = 0; k < 80; ++k) w(0x7E3839 + k) = (uint8_t)(r() % 0xFC);
      w(0x7E3839 + 8 + r() % 32) = r() % 2 ? 0xFF : 0xFC;
      w(0x7E3839 + 48) = 0xFF;
      if (r() % 3 == 0) {  // no usable record in the first group
        for (int k = 0; k < 5; ++k) w(0x7E3540 + k) = 1;
      }
      if (target == 0x03C46E) g_state.X = (uint16_t)(r() % 8);
      break;
    }
    case 0x03BCDE:
      w(0x7E289C) = (uint8_t)(r() % 12 | (r() & 0x80));
      g_state.A &= 0x00FF;
      break;
    case 0x03BF1F:
      w(0x7E289D) = (uint8_t)(r() % 48 | (r() & 0x80));
      g_state.A &= 0x00FF;
      break;
    case 0x03C0EA: g_state.X = (uint16_t)(0x80 * (r() % 13)); break;
    case 0x03C924: dp(0xCD) = n; break;
    case 0x03C997: w(0x7E38FB) = (uint8_t)(r() % 20); break;
    case 0x03CA51:  // the flags of the caller's load of A
    case 0x03CA72:
      g_state.z = (g_state.A & 0xFF) == 0;
      g_state.n = (g_state.A >> 7) & 1;
      break;
    case 0x03D2A7: g_state.A = (uint16_t)(r() % 54 | (r() & 0x80)); break;
    case 0x03F029:
    case 0x03F0C8:
    case 0x03F103:
      w16(0x7E0000 | (uint16_t)(g_state.D + 0xA6), (uint16_t)(0x40 * (r() % 5)));
      if (target == 0x03F0C8) {
        g_state.A = r() % 2 ? 0x0009 : 0x000D;
        w16(0x7E0000 | (uint16_t)(g_state.D + 0xB3), r() % 2 ? 0x270F : 0x03E7);
      }
      if (target == 0x03F103) {
        g_state.A = (uint16_t)(r() % 8);
        dp(0xB3) = (uint8_t)(r() % 3);
        dp(0xB5) = (uint8_t)(r() % 5);
        dp(0x9A) = (uint8_t)(r() % 4);
        for (int k = 0; k < 8; ++k) w(0x7E291C + k) = r() % 3 ? (uint8_t)(r() % 100) : 0xFF;
        w(0x7E291C + 8) = 0xFF;
      }
      break;
    case 0x03F902:
      w(0x7EF4A9) = r() % 4 ? 0 : (uint8_t)r();
      w(0x7E1802) = r() % 3 ? 0x10 : (uint8_t)r();
      break;
    case 0x03FB74:
    case 0x03FB7F:
      for (int k = 0; k < 4; ++k) w(0x7E1E00 + k) = 0;
      w(0x7E1E3F) = 0;
      break;
    case 0x03FE03: w(0x7EF42B) = r() % 3 ? 0 : 1; break;
    case 0x03F2DC:
      w16(0x7E0000 | (uint16_t)(g_state.D + 0x04), (uint16_t)(64 + r() % 0xFFC0));
      dp(0x06) = 0;
      dp(0x02) = 0;
      break;
    case 0x03F63F:  // the record of entry r
    case 0x03F64E: g_state.X = (uint16_t)(16 * (r() % 5)); break;
    case 0x03F6F5: g_state.A = (uint16_t)((g_state.A & 0xFF00) | r() % 5); break;
    case 0x03F76E: dp(0x2B) = r() % 4 ? 0 : 1; break;  // the source then never reaches offsets $2000-$5FFF
    case 0x03F7E8: {
      // A stream in work RAM ($7E:2E00) or in bank $0D of the image; a
      // pending count now and then.
      dp(0x0E) = r() % 4 ? 0 : (uint8_t)(r() % 4);
      bool rom = r() % 3 == 0;
      uint16_t at = rom ? (uint16_t)(0x8000 + r() % 0x7F00) : (uint16_t)(0x2E00 + r() % 16);
      dp(0x1C) = (uint8_t)at;
      dp(0x1D) = (uint8_t)(at >> 8);
      dp(0x1E) = rom ? 0x0D : 0x7E;
      const uint8_t codes[] = {0x12, 0xFF, 0xFE, 0x00, 0xFD, 0x40};
      for (int k = 0; k < 32; ++k) w(0x7E2E00 + k) = codes[r() % 6];
      break;
    }
    default: break;
  }
}

// The routines that banks 01 and 02 call by JSL (and that return by RTL).
bool by_jsl(uint32_t target) {
  static const std::set<uint32_t> jsl = {0x03F29C, 0x03F4D8, 0x03F541, 0x03F555, 0x03F56A, 0x03F63F, 0x03F680,
                                         0x03F6F5, 0x03F741, 0x03F76E, 0x03F7CD, 0x03F7E8, 0x03F902, 0x03FAC8,
                                         0x03FC3E, 0x03FDD0, 0x03FE03, 0x03FE46, 0x03FEBE};
  return jsl.count(target) != 0;
}
CallKind call_of(uint32_t target) { return by_jsl(target) ? CallKind::Jsl : CallKind::Jsr; }
CallKind dispatch_of(uint32_t target) { return by_jsl(target) ? CallKind::Dispatch : CallKind::JsrDispatch; }

Trace run_top(const Start& s, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at = 0,
              uint64_t handover_at = 0, const std::function<void()>& set = {}) {
  return run_seeded(
      top_rom(), [&] { top_state(s); }, top_inputs, s.seed, target, compiled, kind, yield_at, handover_at, set);
}

// The compiled run from the engine's state after set, checked against the
// floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint32_t seed = 7, uint8_t db = 0x7E,
              uint16_t d = 0x0000) {
  Start s{db, d, 0x00, seed};
  return checked_pair([&](bool compiled) { return run_top(s, target, compiled, call_of(target), 0, 0, set); });
}

std::vector<uint32_t> top_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if ((pc >> 16) == 0x03) out.push_back(pc);
  return out;
}

const std::map<std::string, manifest::Entry>& top_manifest() {
  static const std::map<std::string, manifest::Entry> m =
      manifest::load(std::string(RECOMP_TOP_GEN_DIR) + "/recomp_manifest.txt");
  return m;
}

}  // namespace

// The generated table of the units: every routine with its one M1X0 entry
// and its wrapper, the records without code, and each unit's entries in the
// order its listing gives (a callee of the same unit before its caller).
TEST(EngineTopUnits, TableModesWrappersAndEmptyRecords) {
  ASSERT_TRUE(select_module("top"));
  const lockstep::ProgramModule* m = current_module();
  ASSERT_NE(m, nullptr);
  std::map<uint32_t, const lockstep::CompiledEntryRecord*> table;
  for (uint32_t k = 0; k < m->entry_count; ++k) table[m->entries[k].address] = &m->entries[k];
  std::vector<expected::Routine> all = top_routines();
  ASSERT_EQ(all.size(), 93u);
  size_t entries = 0;
  std::set<uint32_t> empty;
  for (const expected::Routine& r : all) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << r.address);
    ASSERT_TRUE(table.count(r.address));
    const lockstep::CompiledEntryRecord* rec = table[r.address];
    for (int mode = 0; mode < 4; ++mode) {
      EXPECT_EQ(rec->entry[mode] != nullptr, mode == 2 && !r.modes.empty()) << expected::mode_name(mode);
      if (rec->entry[mode]) entries++;
    }
    EXPECT_EQ(rec->bounce, 0);
    if (r.modes.empty()) {
      empty.insert(r.address);
      EXPECT_EQ(r.wrapper, "-");
    } else {
      EXPECT_EQ(r.wrapper, expected::entry_stem(r));
    }
  }
  EXPECT_EQ(entries, 82u);
  EXPECT_EQ(empty, (std::set<uint32_t>{0x03A1AA, 0x03A3ED, 0x03A5C2, 0x03A7D1, 0x03A7E6, 0x03AA0F, 0x03AAF2,
                                       0x03AD88, 0x03BBEE, 0x03C17C, 0x03EC6D}));
  // Nothing else has a record between the engine's last record and the top
  // units.
  for (const auto& [address, rec] : table) {
    if (address <= 0x03A01F || address > 0x03FEE2) continue;
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const expected::Routine& r) { return r.address == address; }))
        << std::hex << address;
  }
  const std::vector<std::vector<const char*>> orders = {
      {"A162", "A101", "A2E3", "A288", "A4E9", "A59D", "A75D", "A724", "A788"},
      {"A82B", "ABFD", "ABAD", "AC9C", "AD09", "AD12", "AD33"},
      {"B0AE", "B10F", "B173", "B19E", "B1B0", "B2E7", "B298", "B30D", "B358", "B69F", "B75C", "B77F"},
      {"B887", "BC02", "BC22", "BC41", "BCDE", "BF1F"},
      {"C0EA", "C418", "C46E"},
      {"C924", "C997", "CA51", "C9AF", "CA72", "CA7E"},
      {"D2A7", "D2BC", "D33E", "D364"},
      {"E02D", "E0FD", "E130"},
      {"F0C8", "F103", "F029", "F186", "F2DC", "F29C", "F4D8", "F541", "F555", "F56A", "F64E", "F63F", "F680", "F6F5",
       "F719", "F741", "F76E", "F7CD", "F7E8"},
      {"F902", "FAE5", "FAC8", "FB5D", "FB74", "FB7F", "FB9C", "FD48", "FC3E", "FDD0", "FE03", "FE46", "FEBE"}};
  size_t wrappers = 0;
  for (size_t u = 0; u < top_units().size(); ++u) {
    const std::string& unit = top_units()[u];
    std::string src = read_text(std::string(RECOMP_TOP_GEN_DIR) + "/" + unit + ".cpp");
    ASSERT_FALSE(src.empty()) << unit;
    size_t prev = 0;
    for (const char* e : orders[u]) {
      size_t at = src.find(std::string("int bank_03_") + e + "_M1X0(CpuState* cpu) {");
      ASSERT_NE(at, std::string::npos) << e;
      EXPECT_GT(at, prev) << e;
      prev = at;
    }
    // The wrappers follow, in address order.
    for (const expected::Routine& r : expected::load(unit)) {
      if (r.modes.empty()) continue;
      size_t at = src.find("int " + r.wrapper + "(CpuState* cpu) {");
      ASSERT_NE(at, std::string::npos) << r.wrapper;
      EXPECT_GT(at, prev) << r.wrapper;
      prev = at;
      wrappers++;
    }
  }
  EXPECT_EQ(wrappers, 82u);
  // Only the units that switch the accumulator's width use their flag pair.
  for (const char* unit : {"bank03_marks", "bank03_values", "bank03_top", "bank03_uploads"}) {
    std::string src = read_text(std::string(RECOMP_TOP_GEN_DIR) + "/" + unit + ".cpp");
    EXPECT_NE(src.find("p_from_flags(cpu);"), std::string::npos) << unit;
  }
}

// Each entry translates exactly the instructions of its listing, calls its
// callees at the listed sites, and hands over only at $B170.
TEST(EngineTopUnits, TranslatedShapes) {
  const std::map<std::string, manifest::Entry>& m = top_manifest();
  ASSERT_FALSE(m.empty());
  struct Shape {
    uint32_t at;
    size_t insns;
    std::vector<uint32_t> calls;  // the callees in site order
  };
  const Shape shapes[] = {
      {0x03A101, 47, {0x038489, 0x03A162}},
      {0x03A162, 34, {0x03845E}},
      {0x03A288, 44, {0x03A2E3}},
      {0x03A2E3, 72, {0x038489}},
      {0x03A4E9, 85, {0x038489, 0x038579, 0x03855F}},
      {0x03A59D, 17, {0x038489}},
      {0x03A724, 26, {0x03850C, 0x03A75D, 0x03A75D}},
      {0x03A75D, 23, {0x03855A}},
      {0x03A788, 29, {0x0383B9, 0x0384E3, 0x0383E0, 0x0384E3}},
      {0x03A82B, 26, {0x03847E, 0x038489, 0x039E08, 0x038ED6, 0x039841}},
      {0x03ABAD, 38, {0x03858B, 0x03ABFD, 0x038582, 0x03855F}},
      {0x03ABFD, 76, {0x038379, 0x0383B9, 0x038579, 0x03855F, 0x038582, 0x03855F}},
      {0x03AC9C, 50, {0x038379, 0x0383E0, 0x03855F, 0x038579, 0x03855F}},
      {0x03AD09, 16, {0x03855F}},
      {0x03AD12, 15, {0x03855F}},
      {0x03AD33, 21, {0x0385BC}},
      {0x03B0AE, 47, {0x038379, 0x0383E0, 0x03855F, 0x038489}},
      {0x03B10F, 45, {}},
      {0x03B173, 24, {0x0383E0}},
      {0x03B19E, 8, {0x03850C}},
      {0x03B1B0, 104, {0x038489, 0x03847F}},
      {0x03B298, 38, {0x03847C, 0x03B2E7, 0x03847F}},
      {0x03B2E7, 20, {}},
      {0x03B30D, 29, {}},
      {0x03B358, 18, {}},
      {0x03B69F, 84, {0x03845E, 0x03845E, 0x03845E, 0x03855F, 0x03BC41}},
      {0x03B75C, 16, {0x0383E0}},
      {0x03B77F, 106, {0x039493, 0x039493, 0x039493, 0x0383B9, 0x0383B9, 0x038407}},
      {0x03B887, 23, {}},
      {0x03BC02, 16, {0x0383E0}},
      {0x03BC22, 6, {}},
      {0x03BC41, 80, {0x0385BC, 0x03C46E, 0x038379}},
      {0x03BCDE, 10, {}},
      {0x03BF1F, 16, {}},
      {0x03C0EA, 11, {}},
      {0x03C418, 20, {0x0385BC}},
      {0x03C46E, 24, {}},
      {0x03C924, 58, {0x038489, 0x03847E, 0x039E08}},
      {0x03C997, 11, {0x03858B}},
      {0x03C9AF, 68, {0x038379, 0x0384E3, 0x03CA51, 0x03CA51, 0x0383B9, 0x038407}},
      {0x03CA51, 17, {0x0383B9}},
      {0x03CA72, 8, {}},
      {0x03CA7E, 96, {0x038486}},
      {0x03D2A7, 8, {}},
      {0x03D2BC, 65, {0x03850C, 0x0383E0, 0x03855A}},
      {0x03D33E, 24, {0x038483}},
      {0x03D364, 22, {0x038483}},
      {0x03E02D, 16, {0x03855A, 0x03855A}},
      {0x03E0FD, 22, {}},
      {0x03E130, 15, {}},
      {0x03F029, 75, {0x03F0C8, 0x03F0C8, 0x03F103}},
      {0x03F0C8, 31, {0x038485, 0x038379}},
      {0x03F103, 68, {0x038443, 0x0383E0}},
      {0x03F186, 71, {0x0385BC}},
      {0x03F29C, 32, {0x03F2DC}},
      {0x03F2DC, 25, {}},
      {0x03F4D8, 57, {}},
      {0x03F541, 11, {}},
      {0x03F555, 10, {}},
      {0x03F56A, 10, {}},
      {0x03F63F, 8, {0x03F64E}},
      {0x03F64E, 22, {}},
      {0x03F680, 60, {}},
      {0x03F6F5, 21, {}},
      {0x03F719, 21, {}},
      {0x03F741, 23, {0x03F719}},
      {0x03F76E, 40, {}},
      {0x03F7CD, 11, {}},
      {0x03F7E8, 36, {}},
      {0x03F902, 43, {}},
      {0x03FAC8, 14, {0x03FAE5, 0x03FAE5, 0x03FAE5, 0x03FAE5}},
      {0x03FAE5, 60, {}},
      {0x03FB5D, 12, {}},
      {0x03FB74, 12, {0x048004, 0x048004}},
      {0x03FB7F, 11, {0x048004, 0x048004}},
      {0x03FB9C, 0, {}},
      {0x03FC3E, 15, {0x03FD48}},
      {0x03FD48, 0, {}},
      {0x03FDD0, 9, {0x018028}},
      {0x03FE03, 27, {}},
      {0x03FE46, 48, {}},
      {0x03FEBE, 17, {}},
  };
  size_t total = 0, below_b887 = 0, top = 0;
  std::set<uint32_t> exits;
  for (const Shape& s : shapes) {
    char name[32];
    snprintf(name, sizeof name, "bank_03_%04X_M1X0", s.at & 0xFFFF);
    SCOPED_TRACE(name);
    ASSERT_TRUE(m.count(name));
    const manifest::Entry& e = m.at(name);
    // A hand-over at the entry's own address translates nothing.
    size_t translated = e.pcs.size();
    for (const manifest::Site& h : e.handovers)
      if (h.at == s.at) translated--;
    EXPECT_EQ(translated, s.insns);
    total += translated;
    if (s.at < 0x03B887) below_b887 += e.pcs.size();
    if (s.at >= 0x03F029) top += translated;
    std::vector<std::pair<uint32_t, uint32_t>> sites;
    for (const manifest::Site& c : e.calls) sites.push_back({c.at, c.target});
    std::sort(sites.begin(), sites.end());
    std::vector<uint32_t> callees;
    for (const auto& [at, target] : sites) callees.push_back(target);
    EXPECT_EQ(callees, s.calls);
    for (const manifest::Site& x : e.exits) exits.insert(x.target);
  }
  EXPECT_EQ(below_b887, 1158u);
  EXPECT_EQ(total - below_b887 - top, 636u);
  EXPECT_EQ(exits, (std::set<uint32_t>{0x03B170, 0x03BCF5, 0x03BF43, 0x03D2B9, 0x03FC57, 0x03FD2D, 0x03FD3C,
                                       0x03FDE0}));
  std::set<uint32_t> at_entry;
  for (const auto& [name, e] : m)
    for (const manifest::Site& h : e.handovers)
      if (h.at == e.address) at_entry.insert(h.at);
  EXPECT_EQ(at_entry, (std::set<uint32_t>{0x03FB9C, 0x03FD48}));
  // The two-mode library routines are chosen at run time at their sites:
  // the shift of $CA7E runs in 16 bits there.
  auto call_at = [&](const char* entry, uint32_t at) {
    for (const manifest::Site& site : m.at(entry).calls)
      if (site.at == at) return site.how;
    return std::string("none");
  };
  EXPECT_EQ(call_at("bank_03_CA7E_M1X0", 0x03CB09), "compiled:M0X0,M1X0");
  EXPECT_EQ(call_at("bank_03_B77F_M1X0", 0x03B824), "compiled:M0X0,M1X0");
  // $F186 ends in a tail jump into $95D8.
  const manifest::Entry& f186 = m.at("bank_03_F186_M1X0");
  ASSERT_EQ(f186.tails.size(), 1u);
  EXPECT_EQ(f186.tails[0].at, 0x03F20Du);
  EXPECT_EQ(f186.tails[0].target, 0x0395D8u);
  // $AD09 and $AD12 each carry the shared tail.
  EXPECT_TRUE(m.at("bank_03_AD09_M1X0").holds(0x03AD19, 0x03AD32));
  EXPECT_FALSE(m.at("bank_03_AD09_M1X0").holds(0x03AD12, 0x03AD18));
  EXPECT_TRUE(m.at("bank_03_AD12_M1X0").holds(0x03AD19, 0x03AD32));
}

// Every entry by JSR and by dispatch from interpreted code, from the
// engine's state (D = $0000, DB = $7E), with B = 1, with a direct page whose
// low byte is not 0 ($0001) and with DB = $00.
TEST(EngineTopUnits, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("top"));
  const Start starts[] = {{0x7E, 0x0000, 0x00}, {0x7E, 0x0000, 0x01}, {0x7E, 0x0001, 0x00}, {0x00, 0x0000, 0x00}};
  // Guest code that relies on D = $0000: with an odd D the loops that count
  // from TDC never meet their end value ($A101, $CA7E, $FAC8 with $FAE5,
  // $F741 with $F719),
  // and the jumps through the absolute pointer $0080 that the routine fills
  // through D go astray ($B10F, $BCDE, $BF1F, $D2A7). With DB = $00 the waits
  // and draws read open bus and never end. The floor does the same; those
  // runs are not made.
  const std::set<uint32_t> odd_d_never_ends = {0x03A101, 0x03CA7E, 0x03FAC8, 0x03FAE5, 0x03F719, 0x03F741,
                                               0x03B10F, 0x03BCDE, 0x03BF1F, 0x03D2A7};
  const std::set<uint32_t> db00_waits = {0x03A4E9, 0x03ABAD, 0x03ABFD, 0x03AC9C, 0x03B0AE};
  Sweep sweep;
  for (uint32_t e : top_entries())
    for (bool dispatch : {false, true})
      for (Start s : starts)
        for (uint32_t seed : {1u, 2u, 3u}) {
          s.seed = e ^ (uint32_t)(s.db << 4 | s.d << 8 | s.b << 12) ^ seed << 24;
          CallKind kind = dispatch ? dispatch_of(e) : call_of(e);
          SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " DB=$" << int(s.db) << " D=$" << s.d << " B=$"
                                          << int(s.b) << " dispatch " << dispatch << " seed " << s.seed);
          if ((s.d & 1) && odd_d_never_ends.count(e)) continue;
          if (s.db == 0x00 && db00_waits.count(e)) continue;
          ASSERT_TRUE(sweep.same([&](bool compiled) { return run_top(s, e, compiled, kind); }));
        }
  EXPECT_TRUE(sweep.native_over(4));
  // Each entry again from work RAM of one edge value a run.
  EdgeSweep edges;
  for (uint32_t e : top_entries()) {
    Start s = starts[0];
    s.seed = e ^ 0xED6E;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " edge values");
    if (s.db == 0x00 && db00_waits.count(e)) continue;
    ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) { return run_top(s, e, compiled, call_of(e)); }));
  }
  EXPECT_GT(edges.runs, 4 * edges.skipped);
}

// A yield forced before, and a hand-over forced at, the first run of every
// instruction of each entry's pass: the floor finishes each run exactly as it
// runs alone.
TEST(EngineTopUnits, ForcedYieldsAndHandOversAtEveryInstruction) {
  ASSERT_TRUE(select_module("top"));
  for (uint32_t e : top_entries()) {
    Start s{0x7E, 0x0000, 0x00, e * 5 + 3};
    CallKind kind = call_of(e);
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    size_t picks = expect_forced_at_picked_instructions(
        [&](bool compiled, uint64_t yield_at, uint64_t handover_at, const std::function<void()>& also) {
          return run_top(s, e, compiled, kind, yield_at, handover_at, also);
        },
        step_log, logging_hook, [](uint32_t) { return true; });
    EXPECT_GT(picks, 0u);
    if (::testing::Test::HasFailure()) break;
  }
}

// The fixed hand-overs (the jumps through the pointer each routine builds in
// dp $80-$82): the compiled part runs up to the instruction in front, the
// floor follows the pointer to one of the image's tails, which notes its
// number and returns to the routine's caller. A deadline due at the
// hand-over yields there. No other entry hands over from the engine's state.
TEST(EngineTopUnits, FixedHandOvers) {
  ASSERT_TRUE(select_module("top"));
  struct Case {
    uint32_t entry, at, before;
  };
  const Case cases[] = {{0x03B10F, 0x03B170, 0x03B16E},
                        {0x03BCDE, 0x03BCF5, 0x03BCF3},
                        {0x03BF1F, 0x03BF43, 0x03BF41},
                        {0x03D2A7, 0x03D2B9, 0x03D2B7}};
  for (const Case& c : cases)
    for (uint8_t b : {0x00, 0x01})
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        if (b && c.entry != 0x03B10F) continue;  // their tables hold one page
        Start s{0x7E, 0x0000, b, seed};
        SCOPED_TRACE(testing::Message() << std::hex << c.entry << " B=" << int(b) << " seed " << seed);
        Trace ref = run_top(s, c.entry, false, CallKind::Jsr);
        Trace a = run_top(s, c.entry, true, CallKind::Jsr);
        ASSERT_TRUE(same_runs(a, ref));
        EXPECT_EQ(top_handovers(a), std::vector<uint32_t>{c.at});
        EXPECT_TRUE(ran_compiled(a, c.before));
        EXPECT_EQ(a.wram[0x82], 0x03);
        uint16_t tail = (uint16_t)(a.wram[0x80] | a.wram[0x81] << 8);
        EXPECT_EQ(a.wram[0x3592], (tail - 0xB580) / 8 + 1);
        EXPECT_EQ(a.end.S, 0x1FE0);
        uint64_t tests = deadline_tests();
        int at_handover = 0;
        for (uint64_t n = 1; n <= tests; ++n) {
          Trace y = run_top(s, c.entry, true, CallKind::Jsr, n, 0);
          ASSERT_TRUE(same_runs(y, ref)) << "yield at test " << n;
          if (ran_compiled(y, c.before) && top_handovers(y).empty()) at_handover++;
        }
        EXPECT_EQ(at_handover, 1);
      }
  // Those of the top unit's routines that hand over at fixed points or at
  // their register stores are the edge values' and the uploads' test.
  const std::set<uint32_t> others = {0x03FB9C, 0x03FC3E, 0x03FD48, 0x03FDD0, 0x03FE03, 0x03FE46, 0x03FEBE};
  for (uint32_t e : top_entries()) {
    if (std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.entry == e; })) continue;
    if (others.count(e)) continue;
    Trace a = run_top(Start{0x7E, 0x0000, 0x00, e + 1}, e, true, call_of(e));
    EXPECT_TRUE(top_handovers(a).empty()) << std::hex << e << " at " << top_handovers(a)[0];
  }
}

namespace {

// One edge value of a routine: the state after set, the routine run in
// lockstep (compiled against the floor), then check on the compiled run.
struct Edge {
  const char* what;
  uint32_t target;
  std::function<void()> set;
  std::function<void(const Trace&)> check;
};

void set_a(uint8_t v) { g_state.A = (uint16_t)((g_state.A & 0xFF00) | v); }
uint32_t rec(int n, int byte) { return 0x2000 + 0x80 * n + byte; }
uint8_t top_rom_at(uint32_t a) { return top_rom()[((a >> 16) & 0x7F) * 0x8000 + (a & 0x7FFF)]; }

// Draws: the random byte table read from index dp $97 = 0.
void draws(std::initializer_list<uint8_t> bytes) {
  dp(0x97) = 0;
  w(0x7E3946) = 0;  // the dividend's high byte, which the draw does not write
  int k = 0;
  for (uint8_t b : bytes) w(0x7E1900 + k++) = b;
}

// $B77F's code $EC on W = the record word +$60 of record 1.
Edge scaling(const char* what, uint8_t v, uint16_t word, uint16_t expect) {
  return {what, 0x03B77F,
          [=] {
            select_record(1);
            set_a(0xEC);
            dp(0xA9) = v;
            w16(0x7E0000 | rec(1, 0x60), word);
          },
          [=](const Trace& t) { EXPECT_EQ(r16(t, rec(1, 0x60)), expect); }};
}

// $C9AF with W = 100 and the draw 10 (the table byte 10 modulo 51), both
// factors 2, no addend, the subtrahend 10.
Edge clamped(const char* what, uint8_t multiplier, uint8_t divisor, uint16_t expect) {
  return {what, 0x03C9AF,
          [=] {
            w16(0x7E3902, 100);
            draws({10});
            w(0x7E38FE) = 2;
            w(0x7E38FF) = 2;
            w(0x7E3900) = 0;
            w16(0x7E3904, 10);
            w(0x7E38FC) = multiplier;
            w(0x7E3906) = divisor;
          },
          [=](const Trace& t) { EXPECT_EQ(r16(t, 0xA4), expect); }};
}

}  // namespace

// The routines' edge values as one table of cases, each run in lockstep with
// the floor from the engine's state.
TEST(EngineTopUnits, EdgeValues) {
  ASSERT_TRUE(select_module("top"));
  std::vector<Edge> edges = {
      {"$A101 with every entry code 0 changes no entry and ends with dp $AF = $C0", 0x03A101,
       [] {
         for (int j = 0; j < 48; ++j) {
           w(0x7E321B + 4 * j) = 0;
           w(0x7E321A + 4 * j) = (uint8_t)(j * 5);
         }
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xAF], 0xC0);
         for (int j = 0; j < 48; ++j) EXPECT_EQ(t.wram[0x321A + 4 * j], (uint8_t)(j * 5)) << j;
       }},
      {"$A101: code $C8 clears the mark for record type $0B, sets it for $0A; bits 0-6 stay", 0x03A101,
       [] {
         w(0x7E1822) = 2;
         w(0x7E0000 | rec(2, 0)) = 0xEB;
         w(0x7E0000 | rec(3, 0)) = 0x0A;
         for (int j = 0; j < 48; ++j) w(0x7E321B + 4 * j) = 0;
         w(0x7E321B + 12) = 0xC8;
         w(0x7E321A + 12) = 0xFF;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x321A + 12], 0x7F); }},
      {"$A101: record type $0A sets the mark of code $C8", 0x03A101,
       [] {
         w(0x7E1822) = 3;
         w(0x7E0000 | rec(3, 0)) = 0x0A;
         for (int j = 0; j < 48; ++j) w(0x7E321B + 4 * j) = 0;
         w(0x7E321B + 8) = 0xC8;
         w(0x7E321A + 8) = 0x15;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x321A + 8], 0x95); }},
      {"$A162: $6D marks without a table", 0x03A162, [] { set_a(0x6D); },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x353D], 1); }},
      {"$A162: $AF marks", 0x03A162, [] { set_a(0xAF); }, [](const Trace& t) { EXPECT_EQ(t.wram[0x353D], 1); }},
      {"$A162: $B0 does not", 0x03A162, [] { set_a(0xB0); }, [](const Trace& t) { EXPECT_EQ(t.wram[0x353D], 0); }},
      {"$A162: $DD does not", 0x03A162, [] { set_a(0xDD); }, [](const Trace& t) { EXPECT_EQ(t.wram[0x353D], 0); }},
      {"$A162: $DE marks", 0x03A162, [] { set_a(0xDE); }, [](const Trace& t) { EXPECT_EQ(t.wram[0x353D], 1); }},
      {"$A162: $FF marks", 0x03A162, [] { set_a(0xFF); }, [](const Trace& t) { EXPECT_EQ(t.wram[0x353D], 1); }},
      {"$A162: $6C reads the entry at $0F:9460 and tests the class word against bit 15", 0x03A162,
       [] {
         g_state.A = 0x006C;
         w16(0x7E00A9, 0x8000);
       },
       [](const Trace& t) {
         uint8_t cls = top_rom_at(0x0F9100 + 8 * 0x6C + 6) & 0x1F;
         uint16_t word = (uint16_t)(top_rom_at(0x0FA550 + 2 * cls) | top_rom_at(0x0FA551 + 2 * cls) << 8);
         EXPECT_EQ(t.wram[0x353D], (word & 0x8000) ? 0 : 1);
         for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0x289C + k], top_rom_at(0x0F9460 + k));
       }},
      {"$A2E3 $05: +$33 = $60 accepts", 0x03A2E3,
       [] {
         select_record(1);
         set_a(0x05);
         w(0x7E0000 | rec(1, 0x33)) = 0x60;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xB3], 0); }},
      {"$A2E3 $05: +$33 = $61 and +$35 = 0 refuse", 0x03A2E3,
       [] {
         select_record(1);
         set_a(0x05);
         w(0x7E0000 | rec(1, 0x33)) = 0x61;
         w(0x7E0000 | rec(1, 0x35)) = 0x00;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xB3], 1); }},
      {"$A2E3 $08: +$33 = $43 refuses", 0x03A2E3,
       [] {
         select_record(1);
         set_a(0x08);
         w(0x7E0000 | rec(1, 0x33)) = 0x43;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xB3], 1); }},
      {"$A2E3 $08: +$33 = 0 and +$35 = $44 accept", 0x03A2E3,
       [] {
         select_record(1);
         set_a(0x08);
         w(0x7E0000 | rec(1, 0x33)) = 0x00;
         w(0x7E0000 | rec(1, 0x35)) = 0x44;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xB3], 0); }},
      {"$A2E3 $0C: +$33 = $4D with +$35 = 0 refuses", 0x03A2E3,
       [] {
         select_record(1);
         set_a(0x0C);
         w(0x7E0000 | rec(1, 0x33)) = 0x4D;
         w(0x7E0000 | rec(1, 0x35)) = 0x00;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xB3], 1); }},
      {"$A2E3 $10 with no tested bit: the second record (numbered at $353A) accepts", 0x03A2E3,
       [] {
         select_record(1);
         set_a(0x10);
         w(0x7E0000 | rec(1, 3)) = 0x00;
         w(0x7E3539) = 4;
         w(0x7E353A) = 2;
         dp(0xD0) = 4;
         w(0x7E0000 | rec(2, 3)) = 0x03;
         w(0x7E0000 | rec(2, 4)) = 0xC3;
         w(0x7E0000 | rec(2, 5)) = 0xBF;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xB3], 0);
         EXPECT_EQ(r16(t, 0xA6), 0x0080);  // written back
         EXPECT_EQ(t.wram[0x352F], 2);    // the second record was selected
       }},
      {"$A4E9: a cursor on the end slot takes the first entry; code $CE", 0x03A4E9,
       [] {
         dp(0xD0) = 1;
         w(0x7E0000 | rec(1, 0)) = 0x00;
         w(0x7E388C) = 0xCE;
         w(0x7E388D) = 0x44;
         w(0x7E388E) = 0xFF;
         w(0x7E38A8) = 1;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x38A8], 1);
         EXPECT_EQ(t.wram[0xDA], 0xFF);
         EXPECT_EQ(t.wram[0xDC], 0x0E);
         EXPECT_EQ(t.wram[0x38EA], 0x0E);
         EXPECT_EQ(t.wram[0xD8], 0x80);
         EXPECT_EQ(t.wram[0x38E8], 1);
         EXPECT_EQ(t.wram[0x38E9], 1);
       }},
      {"$A4E9: code $01 leaves $38EA", 0x03A4E9,
       [] {
         dp(0xD0) = 0;
         w(0x7E0000 | rec(0, 0)) = 0x15;
         w(0x7E389A) = 0x01;
         w(0x7E389B) = 0x77;
         w(0x7E389C) = 0xFF;
         w(0x7E38A9) = 0;
         w(0x7E38EA) = 0x5A;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x38EA], 0x5A);
         EXPECT_EQ(t.wram[0xD8], 0x40);
         EXPECT_EQ(t.wram[0xDC], 0x77);
       }},
      {"$A59D with dp $D0 = $FF stores $FF", 0x03A59D, [] { dp(0xD0) = 0xFF; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xD0], 0xFF); }},
      {"$A724 with both sets empty runs both passes", 0x03A724,
       [] {
         w(0x7E393A) = 0;
         w(0x7E393B) = 0;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.end.Y, 0x0900);
         EXPECT_EQ(t.wram[0x393A], 0);
       }},
      {"$A724 with exactly one record keeps it", 0x03A724,
       [] {
         w(0x7E393A) = 0x00;
         w(0x7E393B) = 0x40;
         w(0x7E0000 | rec(1, 3)) = 0xC0;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x393B], 0x40); }},
      {"$A788: a zero multiplier gives dp $AD + 4 x $3939, wrapping", 0x03A788,
       [] {
         w16(0x7E00AB, 0);
         w16(0x7E00AD, 0xFFFF);
         w(0x7E3939) = 1;
         select_record(2);
       },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, rec(2, 0x55)), 0x0003);
         EXPECT_EQ(r16(t, 0x80), 0x0003);
       }},
      {"$A82B: a request $00 writes nothing", 0x03A82B,
       [] {
         g_state.A &= 0x00FF;
         w(0x7E1822) = 2;
         w(0x7E38DC + 2) = 0;
         w(0x7E3975) = 0x33;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x3975], 0x33); }},
      {"$A82B: a request with bit 7 clears the second half", 0x03A82B,
       [] {
         g_state.A &= 0x00FF;
         w(0x7E1822) = 2;
         w(0x7E38DC + 2) = 0x81;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x38DC + 2], 0);
         EXPECT_EQ(t.wram[0x32DE + 16], 0x80);
         EXPECT_EQ(t.wram[0x32DF + 16], 0);
         EXPECT_EQ(t.wram[0x32E0 + 16], 0);
         EXPECT_EQ(t.wram[rec(2, 0x35)], 0);
         EXPECT_EQ(t.wram[rec(2, 0x36)], 0);
       }},
      {"$ABFD with every entry unavailable only counts dp $90", 0x03ABFD,
       [] {
         select_record(3);
         for (int k = 0; k < 48; ++k) w(0x7E2C7A + 3 * 288 + 4 * k) = 0x80;
         dp(0x90) = 0xFF;
         dp(0x97) = 0x21;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x90], 0x00);
         EXPECT_EQ(t.wram[0x97], 0x21);
       }},
      {"$AC9C with bit 3 of +$04 clear writes only +$53", 0x03AC9C,
       [] {
         select_record(4);
         w(0x7E0000 | rec(4, 4)) = 0xF7;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[rec(4, 0x54)], 0x00);
         EXPECT_EQ(t.wram[rec(4, 0x50)], 0x80);
         EXPECT_NE(t.wram[rec(4, 0x53)], 0x00);
       }},
      {"$B10F with dp $D2 = 5 and CommandCode $BF: code $E1, entry $21", 0x03B10F,
       [] {
         g_state.A &= 0x00FF;
         select_record(5);
         dp(0xD2) = 5;
         w(0x7E0000 | rec(5, 0x51)) = 0xBF;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x35FF], 0xE1);
         EXPECT_EQ(r16(t, 0x80), top_rom_at(0x03B3BE) | top_rom_at(0x03B3BF) << 8);
       }},
      {"$B10F with dp $D2 = 4 and CommandCode $01: $C1 in the list, $C2 as the code", 0x03B10F,
       [] {
         g_state.A &= 0x00FF;
         select_record(4);
         dp(0xD2) = 4;
         w(0x7E0000 | rec(4, 0x51)) = 0x01;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x33C4], 0xC1);
         EXPECT_EQ(t.wram[0x35FF], 0xC2);
         EXPECT_EQ(t.wram[0x33C2], 0xF8);
         EXPECT_EQ(t.wram[0x33C5], 0x00);
       }},
      {"$B173 with $85 gives $2500", 0x03B173, [] { set_a(0x85); },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0x80), 0x2500); }},
      {"$B173 with $FF gives $6200", 0x03B173, [] { set_a(0xFF); },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0x80), 0x6200); }},
      {"$B19E with 0 sets bit 6 and leaves X = $FFFF", 0x03B19E,
       [] {
         set_a(0x00);
         w(0x7E34C4) = 0x01;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.end.X, 0xFFFF);
         EXPECT_EQ(t.wram[0x34C4], 0x41);
       }},
      {"$B19E with one bit keeps $34C4", 0x03B19E,
       [] {
         set_a(0x10);
         w(0x7E34C4) = 0x01;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x34C4], 0x01); }},
      {"$B1B0: counters $80, $80, $05 sum to $06", 0x03B1B0,
       [] {
         for (int n = 0; n < 13; ++n) {
           w(0x7E0000 | rec(n, 3)) = n == 12 ? 0x40 : 0x00;
           for (int k = 0; k < 4; ++k) w(0x7E338E + 4 * n + k) = 0;
         }
         w(0x7E29B5 + 7) = 0x80;
         w(0x7E29CA) = 0x80;
         w(0x7E29CB) = 0x80;
         w(0x7E29CC) = 0x05;
         w(0x7E3882) = 0x01;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x29CD], 0x06);
         EXPECT_EQ(t.wram[0x3882], 0x00);
       }},
      {"$B358 on a list that starts with $FF changes nothing", 0x03B358, [] { w(0x7E33C2) = 0xFF; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xA9], 0);
         EXPECT_EQ(t.wram[0x33C2], 0xFF);
       }},
      scaling("$B77F $EC: operand 10, W = 500 gives 541", 10, 500, 541),
      scaling("$B77F $EC: operand 1, W = $FFFF gives 64", 1, 0xFFFF, 64),
      scaling("$B77F $EC: operand 0 raises W by 1", 0, 77, 78),
      scaling("$B77F $EC: operand $85, W = 100 gives 81", 0x85, 100, 81),
      scaling("$B77F $EC: operand $80, W = 0 gives 1", 0x80, 0, 1),
      {"$B75C: 255 x 60 + $FFFF wraps to 15,299; entry $80 is entry 0", 0x03B75C,
       [] {
         g_state.A &= 0x00FF;
         w(0x7E35BE) = 255;
         w16(0x7E35BF, 0xFFFF);
         w(0x7E361C) = 0x80;
       },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0x360C), 15299); }},
      {"$B887: operation 00 adds with a wrap", 0x03B887,
       [] {
         g_state.A = 0x00F6;
         dp(0xA9) = 0x05;
         w(0x7E35F5) = 0xFE;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x35F5], 0x03);
         EXPECT_EQ(t.wram[0xA9], 0x05);
       }},
      {"$B887: operation 01 subtracts", 0x03B887,
       [] {
         g_state.A = 0x00F4;
         dp(0xA9) = 0x45;
         w(0x7E35F3) = 0x02;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x35F3], 0xFD); }},
      {"$B887: operation 11 stores the amount", 0x03B887,
       [] {
         g_state.A = 0x00FF;
         dp(0xA9) = 0xC5;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x35FE], 0x05); }},
      {"$BC02 with dp $D2 = 6 fills $3695-$36D0", 0x03BC02, [] { dp(0xD2) = 6; },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x38BB), 0x003C);
         for (int k = 0; k < 60; ++k) EXPECT_EQ(t.wram[0x3695 + k], 0xFF) << k;
       }},
      {"$BC41 with no usable record and the end mark $FF writes the end marks", 0x03BC41,
       [] {
         select_record(6);
         dp(0xAB) = 5;
         for (int n = 0; n < 5; ++n) w(0x7E3540 + n) = 1;
         w(0x7E3839) = 0xFF;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3839], 0xE1);
         EXPECT_EQ(t.wram[0x383A], 0x00);
         EXPECT_EQ(t.wram[0x383B], 0xFF);
         EXPECT_EQ(t.wram[rec(6, 0x51)], 0xE1);
       }},
      {"$BC41 with dp $AB = 8 sets one bit of +$53", 0x03BC41,
       [] {
         select_record(6);
         dp(0xAB) = 8;
         for (int i = 0; i < 13; ++i) w(0x7E29EB + 2 * i) = i == 9 ? 1 : 0;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[rec(6, 0x53)], 0x80 >> 4);
         EXPECT_EQ(t.wram[rec(6, 0x54)], 0x00);
         EXPECT_EQ(t.wram[0xA9], 4);
       }},
      {"$C0EA: byte +5 = $02 alone flags the record", 0x03C0EA,
       [] {
         g_state.X = 0x0100;
         w(0x7E0000 | rec(2, 3)) = 0x3F;
         w(0x7E0000 | rec(2, 5)) = 0x02;
         w(0x7E0000 | rec(2, 6)) = 0x7F;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x35EA], 1); }},
      {"$C418 with every record excluded", 0x03C418,
       [] {
         for (int n = 0; n < 5; ++n) w(0x7E3540 + n) = 1;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xA9], 1);
         EXPECT_EQ(t.end.X, 0x0280);
         EXPECT_EQ(t.end.Y, 5);
       }},
      {"$C46E: the mark $FC writes the block at $3659 plus the entry X", 0x03C46E,
       [] {
         g_state.X = 3;
         w(0x7E3839 + 3) = 0xFD;
         w(0x7E3839 + 4) = 0xFC;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xA9], 1);
         EXPECT_EQ(t.wram[0x365C], 0xE1);
         EXPECT_EQ(t.wram[0x365D], 0x00);
         EXPECT_EQ(t.wram[0x365E], 0xFC);
         EXPECT_EQ(t.wram[0x365F], 0xFF);
       }},
      {"$C924: a counter of 1 stays 1 and marks the expiry (case 2: bit 7)", 0x03C924,
       [] {
         w(0x7E2683) = 0;
         dp(0xCD) = 2;
         w(0x7E2786 + 2 * 55 + 0x21) = 0x00;
         w(0x7E2791 + 2 * 55 + 0x21) = 0x40;
         w(0x7E32E0 + 16) = 1;
         w(0x7E38DC + 2) = 0;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x32E0 + 16], 1);
         EXPECT_EQ(t.wram[0x38DC + 2], 0x81);
         EXPECT_EQ(t.wram[rec(2, 0x36)], 1);
       }},
      {"$C924 with $2683 = $20 changes nothing", 0x03C924,
       [] {
         w(0x7E2683) = 0x20;
         dp(0xA6) = 0x12;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xA6], 0x12); }},
      {"$C997 with no draw leaves dp $97", 0x03C997,
       [] {
         w(0x7E38FB) = 0;
         dp(0x97) = 0x40;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x38FD], 0);
         EXPECT_EQ(t.wram[0x97], 0x40);
       }},
      clamped("$C9AF gives 150", 3, 2, 150),
      clamped("$C9AF gives 9999 with the multiplier 255 and the divisor 1", 255, 1, 9999),
      clamped("$C9AF gives 1 with the divisor 0", 3, 0, 1),
      {"$CA51 with f = 4 and v = $9000 gives $2000", 0x03CA51,
       [] {
         g_state.A = 0x0004;
         g_state.z = 0;
         w16(0x7E00A4, 0x9000);
       },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0xA4), 0x2000); }},
      {"$CA72 with B = 3 and $12 gives X = $0324", 0x03CA72,
       [] {
         g_state.A = 0x0312;
         g_state.n = 0;
       },
       [](const Trace& t) { EXPECT_EQ(t.end.X, 0x0324); }},
      {"$CA72 with $80 gives $000A", 0x03CA72,
       [] {
         g_state.A = 0x0080;
         g_state.n = 1;
       },
       [](const Trace& t) { EXPECT_EQ(t.end.X, 0x000A); }},
      {"$CA7E: a held change becomes unheld; $3FFF onto $FFF0 clamps", 0x03CA7E,
       [] {
         for (int i = 0; i < 13; ++i) w(0x7E3540 + i) = i < 2 ? 0 : 1;
         w16(0x7E355B, 1);
         w16(0x7E34D4, 0x4005);
         w16(0x7E34D6, 0xBFFF);
         w16(0x7E0000 | rec(1, 7), 0xFFF0);
         w16(0x7E0000 | rec(1, 9), 0x1234);
         w(0x7E0000 | rec(1, 6)) = 0xFF;
       },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x34D4), 0x0005);
         EXPECT_EQ(r16(t, rec(1, 7)), 0x1234);
         EXPECT_EQ(t.wram[rec(1, 6)], 0xFE);
       }},
      {"$D2BC with a single bit keeps it", 0x03D2BC, [] { set_a(0x04); },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 0x04); }},
      {"$D364 with f = 7 and the flag set gives $80", 0x03D364, [] { g_state.A = 0x0007; },
       [](const Trace& t) {
         bool set = top_rom_at(0x13FED4) & 1;
         EXPECT_EQ(t.end.A & 0xFF, set ? 0x80 : 0x00);
       }},
      {"$E02D with $3554 = 0 narrows $3550 only", 0x03E02D,
       [] {
         g_state.A &= 0x00FF;
         w(0x7E3554) = 0;
         dp(0xCE) = 0x85;
         w(0x7E3550) = 0xFF;
         w(0x7E3523) = 0x77;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3550], top_rom_at(0x13FEFB));
         EXPECT_EQ(t.wram[0x3523], 0x77);
       }},
      {"$E0FD: $2726 = $41 against $01 writes $84", 0x03E0FD,
       [] {
         w(0x7E28A2) = 0x01;
         w(0x7E2726) = 0x41;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x38FE], 0x84); }},
      {"$E0FD: $2726 = $40 leaves $2725 = $41 to write $82", 0x03E0FD,
       [] {
         w(0x7E28A2) = 0x01;
         w(0x7E2726) = 0x40;
         w(0x7E2725) = 0x41;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x38FE], 0x82); }},
      {"$E130 raises 2 to 8", 0x03E130,
       [] {
         w(0x7E38FE) = 2;
         w(0x7E28A2) = 0x10;
         w(0x7E2721) = 0x10;
       },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x38FE], 8); }},
      {"$F029 with $F9 raises the five byte fields by 1 and leaves $289C = $20", 0x03F029,
       [] {
         g_state.c = 0;
         w16(0x7E00A6, 0x0040);
         w(0x7E1041) = 0x0F;  // entry 15 of $13:FDDD names no slot group
         for (int k = 0; k < 5; ++k) w(0x7E1040 + 0x0F + k) = (uint8_t)(10 * k);
         w(0x7E289C) = 0xF9;
         w(0x7E289D) = 0;
         w(0x7E289E) = 0;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x289C], 0x20);
         for (int k = 0; k < 3; ++k) EXPECT_EQ(t.wram[0x1040 + 0x0F + k], 10 * k + 1) << k;
       }},
      {"$F029 with step 6 caps at 99 and wraps 250 to 0", 0x03F029,
       [] {
         g_state.c = 0;
         w16(0x7E00A6, 0x0000);
         w(0x7E100F) = 98;
         w(0x7E1010) = 250;
         w(0x7E1011) = 92;
         w(0x7E289C) = 0xE6;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x100F], 99);
         EXPECT_EQ(t.wram[0x1010], 0);
         EXPECT_EQ(t.wram[0x1011], 98);
       }},
      {"$F0C8 stops at the ceiling", 0x03F0C8,
       [] {
         g_state.A = 0x0009;
         w16(0x7E00A6, 0x0080);
         w16(0x7E1080 + 0x12, 9990);
         dp(0xB1) = 20;
         w16(0x7E00B3, 9999);
       },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0x1080 + 0x12), 9999); }},
      {"$F0C8 below 8 adds exactly dp $B1 and draws nothing", 0x03F0C8,
       [] {
         g_state.A = 0x000D;
         w16(0x7E00A6, 0x0000);
         w16(0x7E101A, 100);
         dp(0xB1) = 7;
         dp(0x97) = 0x33;
         w16(0x7E00B3, 999);
       },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x101A), 107);
         EXPECT_EQ(t.wram[0x97], 0x33);
       }},
      {"$F186: the pairs of $60/$05, $5F/$05, $12/$00 and $00/$33", 0x03F186,
       [] {
         const uint8_t src[4][2] = {{0x60, 0x05}, {0x5F, 0x05}, {0x12, 0x00}, {0x00, 0x33}};
         for (int n = 0; n < 4; ++n) {
           w(0x7E321B + 4 * n) = src[n][0];
           w(0x7E321C + 4 * n) = src[n][1];
         }
         w(0x7E0000 | rec(1, 5)) = 0x5A;
         w(0x7E0000 | rec(1, 0x41)) = 0x11;
       },
       [](const Trace& t) {
         const uint8_t want[4][2] = {{0, 0}, {0x5F, 0x05}, {0, 0}, {0, 0}};
         for (int n = 0; n < 4; ++n) {
           EXPECT_EQ(t.wram[0x1440 + 2 * n], want[n][0]) << n;
           EXPECT_EQ(t.wram[0x1441 + 2 * n], want[n][1]) << n;
         }
         EXPECT_EQ(t.wram[rec(1, 5)], 0x5A);
         EXPECT_EQ(t.wram[0x1040 + 0x2D], 0x11);
       }},
      {"$F29C on 0 gives eight $80", 0x03F29C,
       [] {
         dp(0x00) = 0;
         dp(0x01) = 0;
         dp(0x02) = 0;
       },
       [](const Trace& t) {
         for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0xF4AD + k], 0x80) << k;
       }},
      {"$F29C on 1,234,567", 0x03F29C,
       [] {
         dp(0x00) = 1234567 & 0xFF;
         dp(0x01) = (1234567 >> 8) & 0xFF;
         dp(0x02) = 1234567 >> 16;
       },
       [](const Trace& t) {
         const uint8_t digits[] = {1, 2, 3, 4, 5, 6, 7, 0};
         for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0xF4AD + k], 0x80 + digits[k]) << k;
       }},
      {"$F2DC gives 44 for 300 d", 0x03F2DC,
       [] {
         uint32_t n = 300 * 37;
         dp(0x00) = (uint8_t)n;
         dp(0x01) = (uint8_t)(n >> 8);
         dp(0x02) = (uint8_t)(n >> 16);
         dp(0x04) = 37;
         dp(0x05) = 0;
         dp(0x06) = 0;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x08], 44);
         EXPECT_EQ(t.wram[0x00] | t.wram[0x01] | t.wram[0x02], 0);
       }},
      {"$F4D8: an empty cell writes nothing and advances the cursor", 0x03F4D8,
       [] {
         g_state.A = 0x003F;
         g_state.Y = 0x0010;
         dp(0x10) = 3;
         dp(0x11) = 2;
         dp(0x12) = 0x20;
         w(0x7E0000 | (0xEBE6 + 0x10)) = 0x5A;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.end.Y, 0x0010);
         EXPECT_EQ(t.wram[0x12], 0x30);
         EXPECT_EQ(t.wram[0x10], 2);
         EXPECT_EQ(t.wram[0xEBE6 + 0x10], 0x5A);
         EXPECT_EQ(t.end.c, 1);
       }},
      {"$F4D8: the last cell of the last row returns the carry clear; mirrored", 0x03F4D8,
       [] {
         g_state.A = 0x0045;
         g_state.Y = 0x0000;
         dp(0x10) = 1;
         dp(0x11) = 1;
         dp(0x12) = 0x50;
         dp(0x13) = 0x08;
         dp(0x14) = 0x10;
         dp(0x1A) = 0x00;
         w(0x7EF24D) = 3;
         w(0x7EF261) = 1;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.end.c, 0);
         EXPECT_EQ(t.end.Y, 4);
         EXPECT_EQ(t.wram[0xEBE6], 0x10);                // dp $14 + 16 (1 - 1)
         EXPECT_EQ(t.wram[0xEBE7], 0x08);
         EXPECT_EQ(t.wram[0xEBE8], top_rom_at(0x16FCCB + 5));
         EXPECT_EQ(t.wram[0xEBE9], (0x80 | 0x0F) ^ 0x40);  // bits 6-5 of $45 to 7-6, then bit 6 inverted
         EXPECT_EQ(t.wram[0x10], 3);
         EXPECT_EQ(t.wram[0x11], 0);
         EXPECT_EQ(t.wram[0x12], 0x10);
       }},
      {"$F555 then $F56A leave the live set and the slots as they were", 0x03F555,
       [] {
         for (int k = 0; k < 8; ++k) {
           w(0x7E29B5 + k) = (uint8_t)(k + 1);
           w(0x7EF123 + k) = (uint8_t)(k + 0x11);
           w(0x7EF12B + k) = (uint8_t)(k + 0x21);
         }
       },
       [](const Trace& t) {
         for (int k = 0; k < 8; ++k) {
           EXPECT_EQ(t.wram[0x29B5 + k], k + 0x11);
           EXPECT_EQ(t.wram[0xF12B + k], k + 1);
           EXPECT_EQ(t.wram[0xF123 + k], k + 0x11);
         }
       }},
      {"$F541 copies the 32 bytes of $0E:CB50 and clears dp $4E", 0x03F541, [] { dp(0x4E) = 9; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x4E], 0);
         for (int k = 0; k < 32; ++k) EXPECT_EQ(t.wram[0xEE30 + k], top_rom_at(0x0ECB50 + k)) << k;
       }},
      {"$F63F with step 1 takes byte +1 from $FF to $00 with the carry set", 0x03F63F,
       [] {
         g_state.X = 0x0020;
         w(0x7EF015 + 8) = 0x10;  // only bit 4: step 1, byte +4 cleared
         w(0x7EEFC5 + 0x20) = 0xFF;
         w(0x7EEFC8 + 0x20) = 0x55;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xEFC5 + 0x20], 0x00);
         EXPECT_EQ(t.wram[0xEFC8 + 0x20], 0x00);
         EXPECT_EQ(t.wram[0x00], 1);
         EXPECT_EQ(t.end.c, 1);
         EXPECT_EQ(t.end.X, 0x0020);
       }},
      {"$F63F with step 2 takes byte +1 from $FF to $01; byte +4 cleared", 0x03F63F,
       [] {
         g_state.X = 0x0020;
         w(0x7EF015 + 8) = 0xCF;  // neither bit 4 nor bit 5
         w(0x7EEFC5 + 0x20) = 0xFF;
         w(0x7EEFC8 + 0x20) = 0x55;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xEFC5 + 0x20], 0x01);
         EXPECT_EQ(t.wram[0xEFC8 + 0x20], 0x00);
         EXPECT_EQ(t.wram[0x00], 2);
         EXPECT_EQ(t.end.c, 1);
       }},
      {"$F64E with bits 4 and 5 set: byte +4 from $0D:FFE5 by byte +13, step 1", 0x03F64E,
       [] {
         g_state.A &= 0x00FF;
         g_state.X = 0x0030;
         w(0x7EF015 + 12) = 0x30;
         w(0x7EEFD1 + 0x30) = 0xFB;  // low three bits 3
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xEFC8 + 0x30], top_rom_at(0x0DFFE5 + 3));
         EXPECT_EQ(t.wram[0x00], 1);
         EXPECT_EQ(t.end.A & 0xFF, 1);
         EXPECT_EQ(t.end.X, 0x0030);
         EXPECT_EQ(t.end.Y, 0x000C);
       }},
      {"$F680: an empty slot's six bytes $FF; v = $35 with the pair (2, 3); w = $85 reads pair 5", 0x03F680,
       [] {
         g_state.A &= 0x00FF;
         for (int k = 0; k < 8; ++k) w(0x7E29BD + k) = 0xFF;
         w(0x7E29BD) = 0x05;
         w(0x7E29A5) = 0x35;
         w(0x7E29BD + 2) = 0x85;
         w(0x7E29A5 + 2) = 0x35;
         w(0x7E6CC3 + 10) = 0x02;
         w(0x7E6CC4 + 10) = 0x03;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x02], 0x28);
         EXPECT_EQ(t.wram[0x03], 0x28);
         for (uint32_t y : {0u, 4u}) {
           EXPECT_EQ(t.wram[0xF029 + y], 0x30) << y;
           EXPECT_EQ(t.wram[0xF02A + y], 0x28) << y;
           EXPECT_EQ(t.wram[0xF043 + y], 0x30) << y;
           EXPECT_EQ(t.wram[0xF044 + y], 0x34) << y;
           EXPECT_EQ(t.wram[0xF05D + y], 0x30) << y;
           EXPECT_EQ(t.wram[0xF05E + y], 0x40) << y;
         }
         for (uint32_t row : {0xF029u, 0xF043u, 0xF05Du})
           for (int k : {1, 3, 4, 5, 6, 7}) {
             EXPECT_EQ(t.wram[row + 2 * k], 0xFF) << row << " " << k;
             EXPECT_EQ(t.wram[row + 2 * k + 1], 0xFF) << row << " " << k;
           }
         for (const Access& a : t.accesses) EXPECT_NE(a.addr, 0x7E29A6u);  // the empty slot's nibble byte
         EXPECT_EQ(t.end.X, 0x0008);
         EXPECT_EQ(t.end.Y, 0x0010);
       }},
      {"$F719 clears the bytes of the entries with byte 0 = $40, byte 1 = $04 or byte 0 = $80 only", 0x03F719,
       [] {
         const uint8_t entries[5][2] = {{0x40, 0x00}, {0x00, 0x04}, {0x3F, 0xC3}, {0x00, 0x00}, {0x80, 0x00}};
         for (int n = 0; n < 5; ++n) {
           w(0x7EF015 + 4 * n) = entries[n][0];
           w(0x7EF016 + 4 * n) = entries[n][1];
           w(0x7EF099 + n) = 0x77;
           w(0x7EF09E + n) = 0x77;
         }
       },
       [](const Trace& t) {
         const bool cleared[5] = {true, true, false, false, true};
         for (int n = 0; n < 5; ++n) {
           EXPECT_EQ(t.wram[0xF099 + n], cleared[n] ? 0 : 0x77) << n;
           EXPECT_EQ(t.wram[0xF09E + n], cleared[n] ? 0 : 0x77) << n;
         }
         EXPECT_EQ(t.end.X, 0x0014);
         EXPECT_EQ(t.end.Y, 0x0005);
       }},
      {"$F76E with $1802 = $05 copies record 5 without reading $F7BC", 0x03F76E,
       [] {
         g_state.A &= 0x00FF;
         w(0x7E1802) = 0x05;
         dp(0x2B) = 0;
         for (int k = 0; k < 16; ++k) w(0x7EED80 + k) = 0x5C;
       },
       [](const Trace& t) {
         for (int k = 0; k < 16; ++k) {
           EXPECT_EQ(t.wram[0xED70 + k], top_rom_at(0x0FD2A0 + k)) << k;
           EXPECT_EQ(t.wram[0xED90 + k], top_rom_at(0x0FD2B0 + k)) << k;
           EXPECT_EQ(t.wram[0xED80 + k], 0x5C) << k;
         }
         for (const Access& a : t.accesses) EXPECT_FALSE(a.addr >= 0x03F7BC && a.addr <= 0x03F7CC) << std::hex << a.addr;
         EXPECT_EQ(t.wram[0x00], 0);
         EXPECT_EQ(r16(t, 0x2A), 5 * 32);
         EXPECT_EQ(t.end.X, 5 * 32 + 16);
         EXPECT_EQ(t.end.Y, 0x0030);
       }},
  };
  // $F76E through the table $03:F7BC: a 0 keeps m, another byte replaces it
  // (a byte above 7 carries into dp $2B), and dp $2B moves the source by
  // $2000 a unit.
  struct Colour {
    uint8_t setup, dp2b;
  };
  for (Colour c : {Colour{0x25, 0}, Colour{0x26, 0}, Colour{0x28, 0}, Colour{0x31, 0}, Colour{0x05, 1}}) {
    uint8_t m = c.setup & 0x1F;
    uint8_t n = (c.setup & 0x20) && top_rom_at(0x03F7BC + m) ? top_rom_at(0x03F7BC + m) : m;
    uint16_t offset = (uint16_t)((c.dp2b << 8 | n) << 5);
    edges.push_back({"$F76E through $F7BC", 0x03F76E,
                     [c] {
                       g_state.A &= 0x00FF;
                       w(0x7E1802) = c.setup;
                       dp(0x2B) = c.dp2b;
                     },
                     [c, offset](const Trace& t) {
                       SCOPED_TRACE(testing::Message() << std::hex << "$1802 = " << int(c.setup));
                       EXPECT_EQ(r16(t, 0x2A), offset);
                       for (int k = 0; k < 16; ++k) {
                         EXPECT_EQ(t.wram[0xED70 + k], top_rom_at(0x0FD200 + (uint32_t)offset + k)) << k;
                         EXPECT_EQ(t.wram[0xED90 + k], top_rom_at(0x0FD210 + (uint32_t)offset + k)) << k;
                       }
                     }});
  }
  // $F6F5: byte 1 of record n AND $1F at $F0A3 + n, $0F made $0E.
  struct Value {
    uint8_t n, byte1, value;
  };
  for (Value c : {Value{4, 0x8F, 0x0E}, Value{1, 0x1F, 0x1F}, Value{2, 0x0E, 0x0E}, Value{3, 0xE0, 0x00},
                  Value{0, 0x2F, 0x0E}}) {
    edges.push_back({"$F6F5", 0x03F6F5,
                     [c] {
                       g_state.A = c.n;
                       w(0x7E2001 + 0x80 * c.n) = c.byte1;
                     },
                     [c](const Trace& t) {
                       SCOPED_TRACE(testing::Message() << "record " << int(c.n) << " byte 1 $" << std::hex
                                                       << int(c.byte1));
                       EXPECT_EQ(t.wram[0xF0A3 + c.n], c.value);
                       EXPECT_EQ(t.end.X, c.n);
                       EXPECT_EQ(t.end.A, c.value);  // B from D
                     }});
  }
  // $F741: the selected entry's flags, then the live set.
  struct Test {
    uint8_t selected, byte0, byte1;
    int live;  // the first live byte other than $FF, -1 for none
    uint8_t carry;
  };
  for (Test c : {Test{1, 0x80, 0x00, 0, 1}, Test{1, 0x00, 0x20, 2, 1}, Test{1, 0x3F, 0xC3, 3, 0}, Test{4, 0, 0, -1, 1},
                 Test{4, 0, 0, 7, 0}, Test{5, 0x40, 0x00, 1, 1}, Test{5, 0x00, 0x00, 1, 0}}) {
    edges.push_back({"$F741", 0x03F741,
                     [c] {
                       g_state.A &= 0x00FF;
                       w(0x7E1822) = c.selected;
                       w(0x7EF015 + 4 * c.selected) = c.byte0;
                       w(0x7EF016 + 4 * c.selected) = c.byte1;
                       for (int k = 0; k < 8; ++k) w(0x7E29B5 + k) = k == c.live ? 0x21 : (k > c.live ? 0x33 : 0xFF);
                       if (c.live < 0)
                         for (int k = 0; k < 8; ++k) w(0x7E29B5 + k) = 0xFF;
                     },
                     [c](const Trace& t) {
                       SCOPED_TRACE(testing::Message() << "entry " << int(c.selected) << " live " << c.live);
                       EXPECT_EQ(t.end.c, c.carry);
                       if (!c.carry) {
                         EXPECT_EQ(t.end.X, c.live);  // the search stops at the first live byte
                       }
                     }});
  }
  // $F7CD: the frame count and the 24-bit count it carries into.
  struct Tick {
    uint8_t frames, c0, c1, c2, frames_after, c0_after, c1_after, c2_after;
  };
  for (Tick c : {Tick{58, 1, 2, 3, 59, 1, 2, 3}, Tick{59, 1, 2, 3, 0, 2, 2, 3}, Tick{59, 0xFF, 0xFF, 0x00, 0, 0, 0, 1},
                 Tick{59, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, Tick{0xFF, 9, 9, 9, 0, 9, 9, 9}, Tick{0x80, 9, 9, 9, 0, 10, 9, 9},
                 Tick{59, 0xFF, 0x12, 0x34, 0, 0, 0x13, 0x34}}) {
    edges.push_back({"$F7CD", 0x03F7CD,
                     [c] {
                       w(0x7E16A3) = c.frames;
                       w(0x7E16A4) = c.c0;
                       w(0x7E16A5) = c.c1;
                       w(0x7E16A6) = c.c2;
                     },
                     [c](const Trace& t) {
                       SCOPED_TRACE(testing::Message() << "frames " << int(c.frames));
                       EXPECT_EQ(t.wram[0x16A3], c.frames_after);
                       EXPECT_EQ(t.wram[0x16A4], c.c0_after);
                       EXPECT_EQ(t.wram[0x16A5], c.c1_after);
                       EXPECT_EQ(t.wram[0x16A6], c.c2_after);
                       EXPECT_EQ(t.end.A & 0xFF, (uint8_t)(c.frames + 1));
                     }});
  }
  edges.insert(edges.end(), {
      {"$F902 with a group count of 0 stores 65,536 times, into bank $7F", 0x03F902,
       [] {
         w(0x7EF4A9) = 0;
         w(0x7E1802) = 0x10;
         // Group 16 (9 entries) runs on into group 17's first word.
         for (int g = 0; g < 18; ++g) w(0x7EF488 + g) = (uint8_t)(g == 17 ? 0xFF : g == 16 ? 0 : 1);
         w16(0x7E7992 + 32 * 16, 0x1234);
       },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x7992 + 32 * 17), 0x1233);
         EXPECT_EQ(r16(t, 0x1798E), 0x1233);  // Y = $FFFC: $7E:7992 + $FFFC = $7F:798E
         EXPECT_EQ(r16(t, 0x10002), 0x1233);  // Y = $8670: $7F:0002
         EXPECT_EQ(t.wram[0x0E] | t.wram[0x0F], 0);
       }},
      {"$F902 with $1802 other than $10 writes nothing", 0x03F902,
       [] {
         w(0x7EF4A9) = 0;
         w(0x7E1802) = 0x11;
         w16(0x7E7992, 0x4321);
       },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x7992), 0x4321);
         EXPECT_EQ(t.end.A & 0xFF, 0x11);
       }},
      {"$FB74 sends $8A, then 2 with $5A, $80 and 0", 0x03FB74, [] {},
       [](const Trace& t) {
         const uint8_t want[8] = {0x8A, 0, 0, 0, 0x02, 0x5A, 0x80, 0};
         EXPECT_EQ(t.wram[0x1E3F], 2);
         for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0x1E40 + k], want[k]) << k;
       }},
      {"$FB7F sends $88, then 2 with $5A, $80 and 0", 0x03FB7F, [] {},
       [](const Trace& t) {
         const uint8_t want[8] = {0x88, 0, 0, 0, 0x02, 0x5A, 0x80, 0};
         EXPECT_EQ(t.wram[0x1E3F], 2);
         for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0x1E40 + k], want[k]) << k;
       }},
      {"$FAE5: columns c and 31 - c of rows 0-4 agree; row 5 keeps columns 16-31", 0x03FAE5,
       [] {
         dp(0x4E) = 0x85;
         for (int c = 0; c < 32; ++c) w(0x7E7613 + 5 * 0x80 + 4 * c) = 0x77;
       },
       [](const Trace& t) {
         for (int c = 0; c < 16; ++c) {
           uint8_t hi = top_rom_at(0x13F99D + 2 * (5 + c));
           uint8_t want = (hi & 0x80) ? 0 : 1;
           for (int r = 0; r < 5; ++r) {
             EXPECT_EQ(t.wram[0x7613 + 0x80 * r + 4 * c], want) << r << " " << c;
             EXPECT_EQ(t.wram[0x7613 + 0x80 * r + 4 * (31 - c)], want) << r << " " << c;
           }
           EXPECT_EQ(t.wram[0x7613 + 0x80 * 5 + 4 * c], want);
           EXPECT_EQ(t.wram[0x7613 + 0x80 * 5 + 4 * (16 + c)], 0x77);
         }
       }},
      {"$FC3E with $EF87 = 0 and bit 7 of $ED4E clear ends at $FD3C with A = 0", 0x03FC3E,
       [] {
         w(0x7EEF87) = 0;
         w(0x7EED4E) = 0x7F;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.handovers, std::vector<uint32_t>{0x03FD3C});
         EXPECT_EQ(t.wram[0x3593], 0x00);
       }},
      {"$FC3E with $F49B = 0 passes 3 to $FD48 and ends at $FC57", 0x03FC3E,
       [] {
         w(0x7EEF87) = 1;
         w(0x7EF49B) = 0;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3594], 3);
         EXPECT_EQ(t.wram[0x3593], 0xE0);
         EXPECT_TRUE(std::find(t.handovers.begin(), t.handovers.end(), 0x03FC57u) != t.handovers.end());
       }},
      {"$FDD0 reads the buttons with D = $0037", 0x03FDD0, [] { w(0x7EF44A) = 1; },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x37), 0x1234);
         EXPECT_EQ(r16(t, 0x39), 0x5678);
         EXPECT_EQ(t.wram[0x3595], 0x34);
         EXPECT_EQ(t.handovers, std::vector<uint32_t>{0x03FDE0});
         EXPECT_EQ(t.end.D, 0x0000);
       }},
      {"$FDD0 with $F44A = 0 reads nothing", 0x03FDD0,
       [] {
         w(0x7EF44A) = 0;
         w16(0x7E0037, 0xAAAA);
       },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x37), 0xAAAA);
         EXPECT_TRUE(t.handovers.empty());
       }},
  });
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.what);
    Trace t = checked(e.target, e.set, 11);
    e.check(t);
  }
}

// $F7E8 called once per cell, each call in lockstep from the state the
// previous one left (dp $0E and the stream offset dp $1C/$1D): $FF is one
// empty cell, $FE k gives k (0: 256), one from the stream and the rest from
// dp $0E, which the calls then count down without reading the stream or
// changing X; only the offset advances, so a stream at $0D:FFFF goes on at
// $0D:0000 (work RAM).
TEST(EngineTopUnits, CellStreamCallByCall) {
  ASSERT_TRUE(select_module("top"));
  struct Case {
    uint32_t at;
    std::vector<uint8_t> stream;  // written at at when it lies in work RAM
    std::vector<int> cells;       // tile number, -1 for an empty cell
  };
  std::vector<int> run256(256, -1);
  run256.push_back(0x57);
  const Case cases[] = {
      {0x7E2E00, {0x12, 0xFF, 0xFE, 0x03, 0x34}, {0x12, -1, -1, -1, -1, 0x34}},
      {0x7E2E40, {0xFE, 0x01, 0x56}, {-1, 0x56}},
      {0x7E2E80, {0xFE, 0x00, 0x57}, run256},
      {0x0DFFFF, {}, {top_rom_at(0x0DFFFF), -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stream at $" << std::hex << c.at);
    uint8_t pending = 0;
    uint16_t offset = (uint16_t)c.at;
    for (size_t k = 0; k < c.cells.size(); ++k) {
      SCOPED_TRACE(k);
      Trace t = checked(0x03F7E8, [&] {
        g_state.X = 0x4321;
        g_state.Y = 0x1234;
        dp(0x0E) = pending;
        dp(0x1C) = (uint8_t)offset;
        dp(0x1D) = (uint8_t)(offset >> 8);
        dp(0x1E) = (uint8_t)(c.at >> 16);
        for (size_t i = 0; i < c.stream.size(); ++i) w(c.at + i) = c.stream[i];
        w(0x7E0000) = 0xFF;  // $0D:0000
        w(0x7EF330) = 0x3A;
      });
      ASSERT_TRUE(t.finished);
      uint16_t next = (uint16_t)(t.wram[0x1C] | t.wram[0x1D] << 8);
      EXPECT_EQ(t.wram[0x1E], (uint8_t)(c.at >> 16));
      EXPECT_EQ(t.end.Y, 0x1234);
      EXPECT_EQ(t.end.c, c.cells[k] >= 0);
      EXPECT_EQ(t.end.A & 0xFF, c.cells[k] >= 0 ? c.cells[k] : 0xFF);
      EXPECT_EQ(t.wram[0x10], c.cells[k] >= 0 ? 0x3A : 0x31);
      if (pending) {
        EXPECT_EQ(next, offset);
        EXPECT_EQ(t.end.X, 0x4321);
        EXPECT_EQ(t.wram[0x0E], pending - 1);
      } else {
        EXPECT_EQ(t.end.X, next);
      }
      pending = t.wram[0x0E];
      offset = next;
    }
    EXPECT_EQ(pending, 0);
  }
}

// The guards at their edges: a direct-page store to $82 with D = $1F7E
// handovers ($1F7D runs), a direct-page word at $E5 with D = $FF1A handovers, an
// absolute $353D hands over with DB = $00 and runs with $40, $2001,X with DB = $00
// hands over for X = 0 and runs for $5000 and $E000, STA $3839,X with DB = $00
// hands over below X = $27C7; LDA [$1C] hands over with D = $1FE2 (the pointer's
// last byte at $2000) and for a pointer into $00:2000-$5FFF, and runs with
// D = $1FE1 and for $00:1FFF, $40:2100 and $7E:2100. The other D is set
// just before the instruction;
// at the next instruction a model of the caller's code puts D back to $0000
// with the bytes the instruction wrote, so both runs end alike.
namespace {
uint32_t g_restore_pc = 0;
uint8_t g_restore_dp = 0, g_restore_count = 0;
void restore_direct_page(uint32_t pc) {
  if (pc != g_restore_pc || g_state.D == 0) return;
  for (int k = 0; k < g_restore_count; ++k) {
    uint16_t from = (uint16_t)(g_state.D + g_restore_dp + k);
    // A byte the floor stored into the I/O window: the pointer's bank $03.
    w((uint8_t)(g_restore_dp + k)) = from >= 0x2000 && from < 0x6000 ? 0x03 : w(from);
  }
  g_state.D = 0;
}
}  // namespace

TEST(EngineTopUnits, GuardEdges) {
  ASSERT_TRUE(select_module("top"));
  struct Case {
    const char* what;
    uint32_t target;
    uint32_t at;  // the instruction the state is edited in front of
    std::function<void()> edit;
    bool handovers;
    uint32_t next = 0;  // where D goes back to $0000, with the bytes from dp
    uint8_t dp = 0, count = 0;
    uint8_t db = 0x7E;  // DB from the routine's start
  };
  auto at_d = [](uint16_t d) { return [d] { g_state.D = d; }; };
  auto pointer = [](uint32_t p) {
    return [p] {
      w(0x1C) = (uint8_t)p;
      w(0x1D) = (uint8_t)(p >> 8);
      w(0x1E) = (uint8_t)(p >> 16);
    };
  };
  auto db_x = [](uint8_t db, uint16_t x) {
    return [db, x] {
      g_state.DB = db;
      g_state.X = x;
    };
  };
  const Case cases[] = {
      {"STA $82 with D = $1F7E", 0x03D2A7, 0x03D2B7, at_d(0x1F7E), true, 0x03D2B9, 0x80, 3},
      {"STA $82 with D = $1F7D", 0x03D2A7, 0x03D2B7, at_d(0x1F7D), false, 0x03D2B9, 0x80, 3},
      {"STX $E5 with D = $FF1A", 0x03A162, 0x03A174, at_d(0xFF1A), true, 0x03A176, 0xE5, 2},
      {"STX $E5 with D = $FF19", 0x03A162, 0x03A174, at_d(0xFF19), false, 0x03A176, 0xE5, 2},
      {"STZ $353D with DB = $00", 0x03A162, 0x03A162, [] {}, true, 0, 0, 0, 0x00},
      {"STZ $353D with DB = $40", 0x03A162, 0x03A162, [] {}, false, 0, 0, 0, 0x40},
      {"LDA $2001,X with X = $0000", 0x03A101, 0x03A10D, db_x(0x00, 0x0000), true},
      {"LDA $2001,X with X = $5000", 0x03A101, 0x03A10D, db_x(0x00, 0x5000), false},
      {"LDA $2001,X with X = $E000", 0x03A101, 0x03A10D, db_x(0x00, 0xE000), false},
      {"STA $3839,X with X = $27C6", 0x03BC22, 0x03BC27, db_x(0x00, 0x27C6), true},
      {"STA $3839,X with X = $27C7", 0x03BC22, 0x03BC27, db_x(0x00, 0x27C7), false},
      {"LDA [$1C] with D = $1FE2", 0x03F7E8, 0x03F7F6, at_d(0x1FE2), true, 0x03F7F8, 0x1C, 3},
      {"LDA [$1C] with D = $1FE1", 0x03F7E8, 0x03F7F6, at_d(0x1FE1), false, 0x03F7F8, 0x1C, 3},
      {"LDA [$1C] at $00:2100", 0x03F7E8, 0x03F7F6, pointer(0x002100), true},
      {"LDA [$1C] at $00:1FFF", 0x03F7E8, 0x03F7F6, pointer(0x001FFF), false},
      {"LDA [$1C] at $40:2100", 0x03F7E8, 0x03F7F6, pointer(0x402100), false},
      {"LDA [$1C] at $7E:2100", 0x03F7E8, 0x03F7F6, pointer(0x7E2100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start s{c.db, 0x0000, 0x00, 5};
    auto set = [&] {
      if (c.target == 0x03A162) g_state.A = 0x0010;
      if (c.target == 0x03D2A7) g_state.A = 0x0003;
      if (c.target == 0x03F7E8) dp(0x0E) = 0;
      g_restore_pc = c.next;
      g_restore_dp = c.dp;
      g_restore_count = c.count;
      step_model() = c.next ? restore_direct_page : nullptr;
      edit_once_at(c.at, c.edit);
    };
    Trace a = run_top(s, c.target, true, call_of(c.target), 0, 0, set);
    Trace f = run_top(s, c.target, false, call_of(c.target), 0, 0, set);
    step_model() = nullptr;
    ASSERT_TRUE(same_runs(a, f));
    // The instruction runs natively or hands over before it does anything.
    EXPECT_EQ(ran_compiled(a, c.at), !c.handovers);
    if (c.handovers) {
      EXPECT_TRUE(std::find(a.handovers.begin(), a.handovers.end(), c.at) != a.handovers.end());
    }
  }
}

// Across units, in lockstep: interpreted code (the image's callers from
// $03:EE00) calling an entry by JSR bounces into its compiled entry; $B69F's JSR $BC41 runs $BC41's
// compiled entry (which calls $C46E and the library) and returns to $B69F's
// caller.
TEST(EngineTopUnits, AcrossUnits) {
  ASSERT_TRUE(select_module("top"));
  uint32_t caller = 0x03EE00;  // the image's callers, one for each routine called by JSR
  for (uint32_t e : top_entries()) {
    if (by_jsl(e)) continue;  // called by JSL from other banks
    Start s{0x7E, 0x0000, 0x00, e * 3 + 1};
    auto set = [e] {
      std::mt19937 r(e);
      top_inputs(e, r);
    };
    SCOPED_TRACE(testing::Message() << std::hex << e);
    Trace a = run_top(s, caller, true, CallKind::Jsr, 0, 0, set);
    Trace f = run_top(s, caller, false, CallKind::Jsr, 0, 0, set);
    ASSERT_TRUE(same_runs(a, f));
    EXPECT_FALSE(ran_compiled(a, caller));
    if (e != 0x03FB9C && e != 0x03FD48) {  // they run in the floor from their first instruction
      EXPECT_TRUE(ran_compiled(a, e));
    }
    caller += 4;
  }
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Trace a = checked(
        0x03B69F,
        [] {
          select_record(7);
          w(0x7E361C) = 3;
          w(0x7E3883 + 3) = 0;
          w(0x7E3879 + 3) = 0;
          w(0x7E0000 | rec(7, 0x51)) = 0xC2;
          w(0x7E0000 | rec(7, 0x52)) = 0x02;  // entry 2: bit 7 of its byte 0 names the group
          for (int i = 0; i < 13; ++i) w(0x7E29EB + 2 * i) = 1;
          w(0x7E3540) = 0;  // record 0 can be drawn from
          w(0x7E2003) &= 0x3F;
          w(0x7E2005) &= 0x7D;
          w(0x7E2006) &= 0x7F;
        },
        seed);
    EXPECT_TRUE(ran_compiled(a, 0x03BC41));
    EXPECT_TRUE(ran_compiled(a, 0x03B758));
    EXPECT_TRUE(a.handovers.empty());
    EXPECT_EQ(a.end.S, 0x1FE0);
    uint8_t byte0 = top_rom_at(0x0F97A0 + 6 * 2);
    uint8_t sel = a.wram[rec(7, byte0 & 0x80 ? 0x54 : 0x53)];
    EXPECT_EQ(__builtin_popcount(sel), 1);
  }
}

// $F186 ends in a tail jump to $95D8, whose RTS returns to $F186's caller:
// both compiled, each pops its own frame, the stack is as before the call.
TEST(EngineTopUnits, TailJumpIntoTheBitSevenSwitchReturnsToTheCaller) {
  ASSERT_TRUE(select_module("top"));
  for (uint8_t v : {0x00, 0x80})
    for (bool dispatch : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(v) << " dispatch " << dispatch);
      Start s{0x7E, 0x0000, 0x00, 41u + v};
      auto set = [v] { w(0x7E16A8) = v; };
      CallKind kind = dispatch ? CallKind::JsrDispatch : CallKind::Jsr;
      Trace a = run_top(s, 0x03F186, true, kind, 0, 0, set);
      Trace f = run_top(s, 0x03F186, false, kind, 0, 0, set);
      ASSERT_TRUE(same_runs(a, f));
      EXPECT_TRUE(a.handovers.empty());
      EXPECT_TRUE(ran_compiled(a, 0x03F20D));
      EXPECT_TRUE(ran_compiled(a, 0x0395D8));
      EXPECT_EQ(call_stack_depth(), 0);
      EXPECT_EQ(a.end.S, 0x1FE0);
      for (int k = 0; k < 5; ++k) {
        bool set_bit = (v != 0) == (k < 3);
        EXPECT_EQ(a.wram[0x2001 + 0x80 * k] & 0x80, set_bit ? 0x80 : 0) << k;
      }
    }
}

// $A4E9 waits while the mailbox $38E8 is full: the other flow that empties
// it (a model of the bank 01 reader, run before every instruction of both
// runs) clears it once the clock passes 4,000 cycles. A yield forced inside
// the wait leaves the rest to the floor, which waits on and returns once the
// mailbox is free; the code is then posted.
TEST(EngineTopUnits, MailboxWaitYieldsAndReturnsOnceFreed) {
  ASSERT_TRUE(select_module("top"));
  auto model = [](uint32_t) {
    if (g_state.cycles >= 4000 && w(0x7E38E8) && w(0x7E3598) == 0) {
      w(0x7E38E8) = 0;
      w(0x7E3598) = 1;
    }
  };
  for (uint64_t yield_at : {0ull, 3ull, 40ull, 300ull}) {
    SCOPED_TRACE(yield_at);
    Start s{0x7E, 0x0000, 0x00, 17};
    auto set = [&] {
      w(0x7E38E8) = 1;
      w(0x7E3598) = 0;
      step_model() = model;
      set_step_hook(edit_hook);
    };
    Trace a = run_top(s, 0x03A4E9, true, CallKind::Jsr, yield_at, 0, set);
    Trace f = run_top(s, 0x03A4E9, false, CallKind::Jsr, 0, 0, set);
    step_model() = nullptr;
    ASSERT_TRUE(same_runs(a, f));
    EXPECT_EQ(a.wram[0x38E8], 1);  // posted again after the wait
    EXPECT_EQ(a.wram[0x3598], 1);
    EXPECT_GE(a.end.cycles, 4000u);
    size_t waits = std::count(a.compiled_pcs.begin(), a.compiled_pcs.end(), 0x03A4E9u);
    if (yield_at) EXPECT_LT(waits, 200u);  // the floor waited on after the yield
    else EXPECT_GT(waits, 200u);           // the compiled loop waited itself
  }
}

// A callee that comes back with x = 1 (here $8489, edited at its RTS): the
// caller's mode check after the call hands over at the next instruction,
// and the floor goes on with 8-bit index registers.
TEST(EngineTopUnits, CalleeReturningWithEightBitIndexes) {
  ASSERT_TRUE(select_module("top"));
  const manifest::Entry& callee = top_manifest().at("bank_03_8489_M1X0");
  uint32_t rts = *callee.pcs.rbegin();
  for (uint32_t e : {0x03A59Du, 0x03B0AEu}) {
    SCOPED_TRACE(testing::Message() << std::hex << e);
    auto set = [rts] {
      dp(0xD0) = 1;  // $A59D: record 1 is current
      edit_once_at(rts, [] {
        g_state.x = 1;
        g_state.X &= 0xFF;
        g_state.Y &= 0xFF;
      });
    };
    Trace a = checked(e, set, 23);
    ASSERT_FALSE(a.handovers.empty());
    EXPECT_EQ(a.end.x, 1);
  }
}

// The page-crossing cycle of an indexed read with an 8-bit index is decided
// at run time from X and the page, as the floor does: of the two reads of
// the test-only routine, the one across a page costs one cycle and 6 master
// clocks more.
TEST(EngineTopUnits, EightBitIndexPageCrossing) {
  ASSERT_TRUE(select_module("top"));
  std::string src = read_text(std::string(RECOMP_TOP_GEN_DIR) + "/top_tests.cpp");
  EXPECT_NE(src.find("rc_index_extra"), std::string::npos);
  Start s{0x7E, 0x0000, 0x00, 3};
  Trace a = run_top(s, 0x058000, true, CallKind::Jsr);
  Trace f = run_top(s, 0x058000, false, CallKind::Jsr);
  ASSERT_TRUE(same_runs(a, f));
  EXPECT_TRUE(ran_compiled(a, 0x058009));
  auto cost = [&](uint32_t pc) {
    for (size_t k = 0; k + 1 < a.boundaries.size(); ++k)
      if (a.boundaries[k].pc == pc)
        return std::make_pair(a.boundaries[k + 1].cycles - a.boundaries[k].cycles,
                              a.boundaries[k + 1].master - a.boundaries[k].master);
    return std::make_pair(uint64_t(0), uint64_t(0));
  };
  auto within = cost(0x058004), across = cost(0x058009);
  EXPECT_EQ(within.first, 4u);
  EXPECT_EQ(across.first, 5u);
  EXPECT_EQ(across.second - within.second, 6u);
}

// The alias wrappers: M = 1, X = 0 runs the compiled entry; another mode the
// floor; a yield prints the leak line and stops.
namespace lockstep::top {
int bank_03_A59D(CpuState* cpu);
}  // namespace lockstep::top

TEST(EngineTopUnits, AliasWrappers) {
  ASSERT_TRUE(select_module("top"));
  for (uint8_t x : {0, 1}) {
    console_reset(top_rom());
    top_state(Start{0x7E, 0x0000, 0x00, 91});
    g_state.x = x;
    if (x) {
      g_state.X &= 0xFF;
      g_state.Y &= 0xFF;
    }
    enter_as_jsr_from_bank0();
    g_state.PB = 0x03;
    g_con.wram[0xD0] = 0xFF;  // no record: the routine only stores $FF again
    EXPECT_EQ(lockstep::top::bank_03_A59D(&g_state), 0);
    EXPECT_EQ(g_con.wram[0xD0], 0xFF);
    EXPECT_EQ(g_con.compiled_pcs.empty(), x == 1);
  }
  expect_forced_yield_stops(
      [] {
        console_reset(top_rom());
        top_state(Start{0x7E, 0x0000, 0x00, 92});
        enter_as_jsr_from_bank0();
        g_state.PB = 0x03;
        g_con.wram[0xD0] = 0xFF;
      },
      lockstep::top::bank_03_A59D, "bank_03_A59D", 3);
}

// The picture uploads hand over at their first register store (DB = $00
// from their PLB on): $FE03 at $FE0F, $FE46 at $FE61, $FEBE at $FEC2; the
// floor then programs the channels and starts the transfers. $FE03 with
// $F42B set returns natively. $FAC8 with DB = $00 hands over at once.
TEST(EngineTopUnits, UploadsHandOverAtTheirFirstRegisterStore) {
  ASSERT_TRUE(select_module("top"));
  struct Case {
    uint32_t entry, at;
    std::vector<std::pair<uint32_t, uint8_t>> some_writes;  // register stores the floor makes, in order
  };
  const Case cases[] = {
      {0x03FE03, 0x03FE0F, {{0x2102, 0x00}, {0x2103, 0x00}, {0x4340, 0x00}, {0x4341, 0x04}, {0x420B, 0x10}}},
      {0x03FE46, 0x03FE61, {{0x4300, 0x43}, {0x4301, 0x0D}, {0x4302, 0xFD}, {0x4303, 0x75}, {0x4371, 0x31},
                            {0x420C, 0x87}}},
      {0x03FEBE, 0x03FEC2, {{0x2121, 0x00}, {0x4340, 0x02}, {0x4341, 0x22}, {0x4345, 0x00}, {0x4346, 0x02},
                            {0x420B, 0x10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.entry);
    Trace a = checked(c.entry, [] {
      w(0x7EF42B) = 0;
      w(0x7EF28A) = 0x00;
    });
    EXPECT_EQ(top_handovers(a), std::vector<uint32_t>{c.at});
    std::vector<std::pair<uint32_t, uint8_t>> writes = register_writes(a);
    size_t k = 0;
    for (const auto& wr : writes)
      if (k < c.some_writes.size() && (wr.first & 0xFFFF) == c.some_writes[k].first) {
        EXPECT_EQ(wr.second, c.some_writes[k].second) << std::hex << wr.first;
        k++;
      }
    EXPECT_EQ(k, c.some_writes.size());
    EXPECT_EQ(a.end.DB, 0x7E);
  }
  Trace quiet = checked(0x03FE03, [] { w(0x7EF42B) = 1; });
  EXPECT_TRUE(quiet.handovers.empty());
  EXPECT_TRUE(register_writes(quiet).empty());
  Trace fe46 = checked(0x03FE46, [] {});
  EXPECT_EQ(fe46.wram[0xF43C], 0x64);
  EXPECT_EQ(fe46.wram[0xF440], 0x01);
  Trace fac8 = checked(0x03FAC8, [] {}, 7, 0x00);
  EXPECT_EQ(top_handovers(fac8).front(), 0x03FAC8u);
}

// The routines whose paths need several of their inputs at once: each from
// 300 seeds.
TEST(EngineTopUnits, DecisionRoutinesOverManySeeds) {
  ASSERT_TRUE(select_module("top"));
  Sweep sweep;
  for (uint32_t e : {0x03A101u, 0x03A162u, 0x03A288u, 0x03A2E3u, 0x03A4E9u, 0x03A59Du, 0x03ABADu, 0x03ABFDu,
                     0x03AC9Cu, 0x03B10Fu, 0x03B1B0u, 0x03B69Fu, 0x03B77Fu, 0x03BC41u, 0x03CA7Eu, 0x03D2BCu,
                     0x03E0FDu, 0x03E130u, 0x03F029u, 0x03F103u, 0x03F4D8u, 0x03FE03u})
    for (uint32_t seed = 1; seed <= 300; ++seed) {
      Start s{0x7E, 0x0000, 0x00, seed * 7919 + e};
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " seed " << s.seed);
      ASSERT_TRUE(sweep.same([&](bool compiled) { return run_top(s, e, compiled, call_of(e)); }));
    }
}

// The values the record tests compare with, one lockstep run each: the
// record's code bytes at and around the bounds $44, $4D and $61 under each
// selector, its attribute bits; the record kinds $02, $07 and $20; the scene
// codes the check passes over; the key masks; the count of one left; the
// digit values between $31 and $42; no free operand; the piece placer's last
// column of two rows; the upload with a direct page whose low byte has bit 6
// set (the data bank it takes from it is no I/O bank) and the mode byte's
// sign both ways.
TEST(EngineTopUnits, EdgeValuesOfTheRecordTests) {
  ASSERT_TRUE(select_module("top"));
  auto rec = [](uint16_t off) -> uint8_t& { return w(0x7E2000 + (uint16_t)(w(0x7E00A6) | w(0x7E00A7) << 8) + off); };
  struct Case {
    uint32_t entry;
    std::function<void()> set;
    uint16_t d;
  };
  std::vector<Case> cases;
  for (uint8_t sel : {0x05, 0x08, 0x0C, 0x10})
    for (uint8_t c33 : {0x00, 0x30, 0x44, 0x4C, 0x4D, 0x61})
      for (uint8_t c35 : {0x00, 0x30, 0x44, 0x4D, 0x60, 0x61})
        for (int bits = 0; bits < 3; ++bits)
          cases.push_back({0x03A2E3, [=] {
                             g_state.A = (uint16_t)((g_state.A & 0xFF00) | sel);
                             rec(0x33) = c33;
                             rec(0x35) = c35;
                             rec(0x03) = 0;
                             // The record $8489 selects for $3539/$353A = 1.
                             w(0x7E3539) = w(0x7E353A) = 1;
                             w(0x7E2083) = 0;
                             w(0x7E2084) = bits == 1 ? 0x3C : 0;
                             w(0x7E2085) = bits == 2 ? 0x40 : 0;
                           }, 0});
  for (uint8_t kind : {0x02, 0x07, 0x20, 0x21})
    cases.push_back({0x03B10F, [=] {
                       dp(0xD2) = 0;
                       rec(0x51) = kind;
                     }, 0});
  for (uint8_t code : {0x13, 0x14, 0xAB, 0xAC, 0x8F, 0x5C, 0x00})
    cases.push_back({0x03D2BC, [=] {
                       w(0x7E38E7) = 0;
                       w(0x7E352A) = 0;
                       w(0x7E26D2) = code;
                       for (int k = 0; k < 0x400; k += 0x40) {
                         w(0x7E2003 + k) = 0;
                         w(0x7E2005 + k) = 0;
                         w(0x7E2006 + k) = 0x80;
                       }
                     }, 0});
  for (uint8_t hi : {0x00, 0xFF})
    for (uint8_t lo : {0x00, 0xFF})
      cases.push_back({0x03E130, [=] {
                         w(0x7E38FE) = 2;
                         w(0x7E28A2) = 0xFF;
                         w(0x7E2721) = hi;
                         w(0x7E2720) = lo;
                       }, 0});
  cases.push_back({0x03CA7E, [] {
                     for (int k = 0; k < 0x1B; ++k) w(0x7E3540 + k) = 0;
                     w(0x7E355B) = w(0x7E355C) = 0;
                     for (int k = 0; k < 0x40; ++k) w(0x7E34D4 + k) = 0xFF;
                   }, 0});
  cases.push_back({0x03F029, [] {
                     w(0x7E289C) = 0x87;
                     uint16_t a6 = (uint16_t)(w(0x7E00A6) | w(0x7E00A7) << 8);
                     w(0x7E1000 + (uint16_t)(a6 + 0x0F)) = w(0x7E1000 + (uint16_t)(a6 + 0x10)) = 1;
                   }, 0});
  cases.push_back({0x03F103, [] {
                     dp(0xB3) = 2;
                     w(0x7E291C) = 0x35;
                     for (int k = 0; k < 0x100; ++k) w(0x7E1560 + k) = 0;
                   }, 0});
  cases.push_back({0x03ABAD, [] {
                     w16(0x7E3534, 0);
                     w16(0x7E3536, 0);
                     w(0x7E3303) = 2;
                     w(0x7E1900 + dp(0x97)) = w(0x7E3946) = 0;  // the next draw gives 0
                     for (int k = 0; k < 0xC0; ++k) w(0x7E2C7A + k) = 0x80;
                   }, 0});
  cases.push_back({0x03F4D8, [] {
                     g_state.A = (uint16_t)((g_state.A & 0xFF00) | 0x01);
                     dp(0x10) = 1;
                     dp(0x11) = 2;
                   }, 0});
  for (uint8_t mode : {0x00, 0x80})
    cases.push_back({0x03FE03, [=] {
                       w(0x7EF42B) = 0;
                       w(0x7EF28A) = mode;
                     }, 0x0040});
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << cases[k].entry << " case " << std::dec << k);
    checked(cases[k].entry, cases[k].set, 7, 0x7E, cases[k].d);
  }
}
