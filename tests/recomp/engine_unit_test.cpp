// The bank-03 engine ($03:8006-$A004) and its bank-13 routines, recompiled
// from the engine's own synthetic image with the title's configuration
// (recomp/bank03_engine.cfg) and a test-only caller: the generated table,
// every entry in lockstep with the interpreter floor from several start
// states and call kinds, forced yields and hand-overs at every instruction,
// a whole engine run, the library's cycle totals, the routines' edge values,
// the fixed hand-overs and the tail jump into the bit-7 switch.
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

const std::vector<uint8_t>& engine_rom() {
  static const std::vector<uint8_t> r = read_image(RECOMP_ENGINE_ROM);
  return r;
}
uint8_t rom_at(uint32_t a) { return engine_rom()[((a >> 16) & 0x7F) * 0x8000 + (a & 0x7FFF)]; }

const std::vector<std::string>& engine_units() {
  static const std::vector<std::string> u = {"bank03_engine", "bank03_entities", "bank03_import", "bank03_slots",
                                             "bank13_engine"};
  return u;
}
std::vector<expected::Routine> engine_routines() {
  std::vector<expected::Routine> all;
  for (const std::string& u : engine_units())
    for (const expected::Routine& r : expected::load(u)) all.push_back(r);
  std::sort(all.begin(), all.end(),
            [](const expected::Routine& a, const expected::Routine& b) { return a.address < b.address; });
  return all;
}

uint8_t& w(uint32_t a) { return g_con.wram[a & 0x1FFFF]; }
void w16(uint32_t a, uint16_t v) {
  w(a) = (uint8_t)v;
  w(a + 1) = (uint8_t)(v >> 8);
}
uint16_t r16(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }

// The engine's calling state: work RAM drawn from the seed, D, DB, the
// accumulator's high byte and M as given, X = 0, S = $1FE0, binary mode.
struct Start {
  uint8_t db = 0x7E;
  uint16_t d = 0x0000;
  uint8_t b = 0x00;
  uint8_t m = 1;
  uint32_t seed = 1;
};
void engine_state(const Start& s) {
  std::mt19937 r(s.seed * 2654435761u + 40);
  g_state.i = (draw_cpu_start(r, s.d, s.db, s.b, s.m) >> 4) & 1;
  g_state.S = 0x1FE0;
  g_state.cycles = 0;
}
uint8_t& dp(uint8_t n) { return g_con.wram[(uint16_t)(g_state.D + n)]; }

// What each routine's callers pass (the rest of the state stays random):
// list and table pointers into ROM, pointer selectors and table indexes that
// name the image's targets, slot and entry numbers in range.
void engine_inputs(uint32_t target, std::mt19937& r) {
  switch (target) {
    case 0x038006: g_state.A = (uint16_t)((g_state.A & 0xFF00) | (r() % 5)); break;
    case 0x038443:
      g_state.Y = (uint16_t)(0xE030 + 3 * (r() % 16));
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | 0x0E);
      dp(0xE5) = (uint8_t)(r() % 40);
      break;
    case 0x03845E:
      dp(0x80) = 0x00;
      dp(0x81) = 0x91;
      dp(0x82) = 0x0F;
      dp(0xE5) = (uint8_t)r();
      dp(0xE6) = 0;
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (1 + r() % 8));
      break;
    case 0x038687:
      // Selectors 0-3 name the four targets; with B = 1 the table words
      // from $8A21 all name the RTS at $8B60.
      w(0x7E352E) = (uint8_t)(g_state.A >> 8 ? r() % 0x80 : r() % 4 | (r() & 0x80));
      break;
    case 0x038EA3: g_state.X = (uint16_t)(r() % 8); break;
    case 0x038FD4: {
      // A slot, a template the image holds (42 reads the I/O window and is
      // left to the guard cases) and the template number's high byte 0.
      dp(0xB9) = (uint8_t)(r() % 8);
      uint8_t t = (uint8_t)(r() % 224);
      dp(0xBB) = t == 42 ? 43 : t;
      dp(0xBC) = 0;
      break;
    }
    case 0x039841: w(0x7E3975) = (uint8_t)(r() % 5); break;
    case 0x039DB5: g_state.Y = r() % 2 ? 0x0021 : 0x002C; break;
    case 0x039E36:
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (r() % 8));
      dp(0xD6) = (uint8_t)(r() % 3 ? r() % 4 : 0x80);
      break;
    case 0x039792:
      dp(0xA9) = (uint8_t)(r() % 13);
      dp(0xAD) = (uint8_t)(r() % 7);
      break;
    case 0x0397BD:
      dp(0xD2) = (uint8_t)(r() % 14);
      dp(0xD3) = (uint8_t)(r() % 7);
      break;
    default: break;
  }
}

// The routines entered by JSL (and left by RTL): the entry and bank 13.
bool by_jsl(uint32_t target) { return target == 0x038006 || (target >> 16) == 0x13; }
CallKind call_of(uint32_t target) { return by_jsl(target) ? CallKind::Jsl : CallKind::Jsr; }
CallKind dispatch_of(uint32_t target) { return by_jsl(target) ? CallKind::Dispatch : CallKind::JsrDispatch; }

Trace run_engine(const Start& s, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at = 0,
                 uint64_t handover_at = 0, const std::function<void()>& set = {}) {
  return run_seeded(engine_rom(), [&] { engine_state(s); }, engine_inputs, s.seed, target, compiled, kind, yield_at,
                    handover_at, set);
}

// The compiled run from the engine's state (D = $0000, DB = $7E) after set,
// checked against the floor's.
Trace checked(uint32_t target, const std::function<void()>& set, uint8_t m = 1, uint32_t seed = 7) {
  Start s{0x7E, 0x0000, 0x00, m, seed};
  SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
  return checked_pair([&](bool compiled) { return run_engine(s, target, compiled, call_of(target), 0, 0, set); });
}

struct Compiled {
  uint32_t address;
  uint8_t m;
};
std::vector<Compiled> compiled_entries() {
  std::vector<Compiled> out;
  for (const expected::Routine& r : engine_routines())
    for (int mode : r.modes) out.push_back({r.address, (uint8_t)(mode >> 1)});
  return out;
}
std::vector<uint32_t> engine_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if ((pc >> 16) == 0x03 || (pc >> 16) == 0x13) out.push_back(pc);
  return out;
}

}  // namespace

// The generated table: 67 rows of the engine's units (59 routines with
// entries, 62 entries: M1X0 everywhere but $847D, M0X0 beside it at $83B9,
// $8484 and $8486, and $847D M0X0 alone; 8 records without code), one alias
// wrapper per routine address, and the entries of the library unit in the
// order of the engine's own listing.
TEST(EngineUnits, TableModesWrappersAndEmptyRecords) {
  ASSERT_TRUE(select_module("engine"));
  const lockstep::ProgramModule* m = current_module();
  ASSERT_NE(m, nullptr);
  std::vector<expected::Routine> all = engine_routines();
  ASSERT_EQ(all.size(), 67u);
  std::map<uint32_t, const lockstep::CompiledEntryRecord*> table;
  for (uint32_t k = 0; k < m->entry_count; ++k) table[m->entries[k].address] = &m->entries[k];
  ASSERT_EQ(table.size(), 68u);  // and the test-only caller
  ASSERT_TRUE(table.count(0x03F200));
  size_t entries = 0, routines = 0;
  std::set<uint32_t> m0, empty;
  for (const expected::Routine& r : all) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << r.address);
    ASSERT_TRUE(table.count(r.address));
    const lockstep::CompiledEntryRecord* rec = table[r.address];
    for (int mode = 0; mode < 4; ++mode) {
      bool listed = std::find(r.modes.begin(), r.modes.end(), mode) != r.modes.end();
      EXPECT_EQ(rec->entry[mode] != nullptr, listed) << expected::mode_name(mode);
      if (rec->entry[mode]) entries++;
      if (rec->entry[mode] && mode == 0) m0.insert(r.address);
    }
    EXPECT_EQ(rec->bounce, 0);
    EXPECT_EQ(rec->return_offset, 0);
    if (r.modes.empty()) {
      empty.insert(r.address);
      EXPECT_EQ(r.wrapper, "-");
    } else {
      routines++;
      EXPECT_EQ(r.wrapper, expected::entry_stem(r));
    }
  }
  EXPECT_EQ(routines, 59u);
  EXPECT_EQ(entries, 62u);
  EXPECT_EQ(m0, (std::set<uint32_t>{0x0383B9, 0x03847D, 0x038484, 0x038486}));
  EXPECT_EQ(table[0x03847D]->entry[2], nullptr);
  EXPECT_EQ(empty, (std::set<uint32_t>{0x038000, 0x03805F, 0x038085, 0x03808A, 0x038840, 0x038929, 0x03962F,
                                       0x03A01F}));
  // One wrapper per routine address, each unit's in address order, and the
  // library unit's entries in the listing's order.
  size_t wrappers = 0;
  for (const char* unit : {"bank03_engine", "bank03_entities", "bank03_import", "bank03_slots", "bank13_engine"}) {
    std::string src = read_text(std::string(RECOMP_ENGINE_GEN_DIR) + "/" + unit + ".cpp");
    ASSERT_FALSE(src.empty()) << unit;
    size_t last = 0;
    for (const expected::Routine& r : expected::load(unit)) {
      if (r.modes.empty()) continue;
      size_t at = src.find("int " + r.wrapper + "(CpuState* cpu) {");
      ASSERT_NE(at, std::string::npos) << r.wrapper;
      EXPECT_GT(at, last) << r.wrapper;
      last = at;
      wrappers++;
    }
    if (std::string(unit) == "bank03_engine") {
      const char* order[] = {"8006_M1X0", "8235_M1X0", "82CB_M1X0", "83B9_M0X0", "83B9_M1X0", "83E0_M1X0",
                             "8407_M1X0", "8379_M1X0", "8443_M1X0", "845E_M1X0", "847C_M1X0", "847D_M0X0",
                             "847E_M1X0", "847F_M1X0", "8483_M1X0", "8484_M0X0", "8484_M1X0", "8485_M1X0",
                             "8486_M0X0", "8486_M1X0", "8489_M1X0", "84E3_M1X0", "850C_M1X0", "851A_M1X0",
                             "855A_M1X0", "855F_M1X0", "8564_M1X0", "8569_M1X0", "8579_M1X0", "8582_M1X0",
                             "858B_M1X0", "8593_M1X0", "859B_M1X0", "85BC_M1X0", "85C8_M1X0", "8687_M1X0",
                             "87D8_M1X0"};
      size_t prev = 0;
      for (const char* e : order) {
        size_t at = src.find(std::string("int bank_03_") + e + "(CpuState* cpu) {");
        ASSERT_NE(at, std::string::npos) << e;
        EXPECT_GT(at, prev) << e;
        prev = at;
      }
    }
  }
  EXPECT_EQ(wrappers, 59u);
}

// Every entry in each mode it is compiled for, by its call and by dispatch,
// from the engine's state (D = $0000, DB = $7E), with B = 1, with a direct
// page whose low byte is not 0 ($0001) and with DB = $00.
TEST(EngineUnits, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("engine"));
  const Start starts[] = {{0x7E, 0x0000, 0x00}, {0x7E, 0x0000, 0x01}, {0x7E, 0x0001, 0x00}, {0x00, 0x0000, 0x00}};
  Sweep sweep;
  for (const Compiled& e : compiled_entries())
    for (bool dispatch : {false, true})
      for (Start s : starts) {
        // The countdown clears Y from D and counts it to $001A by twos:
        // with an odd D it never ends (in the floor too).
        if (e.address == 0x039681 && (s.d & 1)) continue;
        // The record set-up reads its arrays through DB: with DB = $00 they
        // lie in the I/O window, where its copies and its count meet no end
        // (in the floor too); the guard cases check its hand-over there.
        if (e.address == 0x038FD4 && s.db == 0x00) continue;
        s.m = e.m;
        s.seed = e.address ^ (uint32_t)(s.db << 4 | s.d << 8 | s.b << 12 | e.m << 20);
        CallKind kind = dispatch ? dispatch_of(e.address) : call_of(e.address);
        SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " m" << int(e.m) << " DB=$" << int(s.db)
                                        << " D=$" << s.d << " B=$" << int(s.b) << " dispatch " << dispatch);
        ASSERT_TRUE(sweep.same([&](bool compiled) { return run_engine(s, e.address, compiled, kind); }));
      }
  EXPECT_TRUE(sweep.native_over(4));
  // Each entry again from work RAM of one edge value a run.
  EdgeSweep edges;
  for (const Compiled& e : compiled_entries()) {
    Start s = starts[0];
    if (e.address == 0x038FD4 && s.db == 0x00) continue;
    s.m = e.m;
    s.seed = e.address ^ 0xED6E;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " m" << int(e.m) << " edge values");
    ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) { return run_engine(s, e.address, compiled, call_of(e.address)); }));
  }
  EXPECT_GT(edges.runs, 4 * edges.skipped);
}

// A yield forced before, and a hand-over forced at, the first run of every
// instruction of each entry's pass (the engine entry and its top routine at
// every instruction of their own units and spread over the rest): the floor
// finishes each run exactly as it runs alone.
TEST(EngineUnits, ForcedYieldsAndHandOversAtEveryInstruction) {
  ASSERT_TRUE(select_module("engine"));
  for (const Compiled& e : compiled_entries()) {
    Start s{0x7E, 0x0000, 0x00, e.m, e.address * 5 + 3};
    CallKind kind = call_of(e.address);
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " m" << int(e.m));
    bool whole_engine = e.address == 0x038006 || e.address == 0x039807;
    size_t spread = 0;
    size_t picks = expect_forced_at_picked_instructions(
        [&](bool compiled, uint64_t yield_at, uint64_t handover_at, const std::function<void()>& also) {
          return run_engine(s, e.address, compiled, kind, yield_at, handover_at, also);
        },
        step_log, logging_hook, [&](uint32_t pc) {
          // The whole-engine entries: each instruction of the entry and the
          // top routine, every 16th of the rest.
          bool own = pc < 0x038060 || (pc >= 0x039807 && pc < 0x039841);
          return !(whole_engine && !own && spread++ % 16);
        });
    if (::testing::Test::HasFailure()) return;
    EXPECT_GT(picks, 0u);
  }
}

// A whole engine run as the field code makes it: interpreted code (the
// image's caller at $03:F210, which has no entry) does JSL $03:8006 with
// A = 3 and the call bounces into the compiled entry. The entry, the top
// routine, the set-up, the import, the lookup entries and the slot
// computation run natively with no hand-over; every register, D, DB and P
// come back; party slot 3's record is written back; a yield forced inside
// the set-up's fills resumes and ends the same.
TEST(EngineUnits, WholeEngineRunNatively) {
  ASSERT_TRUE(select_module("engine"));
  Start s{0x00, 0x0600, 0x12, 1, 33};
  {
    Trace a = run_engine(s, 0x03F210, true, CallKind::Jsr);
    Trace c = run_engine(s, 0x03F210, false, CallKind::Jsr);
    ASSERT_TRUE(same_runs(a, c));
    EXPECT_FALSE(ran_compiled(a, 0x03F210));  // the caller runs in the floor
    EXPECT_TRUE(ran_compiled(a, 0x038006));
    EXPECT_TRUE(ran_compiled(a, 0x039841));
    EXPECT_TRUE(engine_handovers(a).empty());
    EXPECT_EQ(a.wram[0x3975], 3);
  }
  {
    // Party slot 4: $7E:1100-$113F from engine record 4, +$2D/+$2E from
    // +$41/+$42; the other entries are left alone.
    auto slot4 = [] { g_state.A = (uint16_t)((g_state.A & 0xFF00) | 4); };
    Trace a = run_engine(s, 0x038006, true, CallKind::Jsl, 0, 0, slot4);
    Trace c = run_engine(s, 0x038006, false, CallKind::Jsl, 0, 0, slot4);
    ASSERT_TRUE(same_runs(a, c));
    for (int k = 0; k < 0x40; ++k)
      EXPECT_EQ(a.wram[0x1100 + k], a.wram[0x2200 + (k == 0x2D ? 0x41 : k == 0x2E ? 0x42 : k)]) << "+$" << std::hex << k;
    console_reset(engine_rom());
    engine_state(s);
    for (int k = 0; k < 0x100; ++k) EXPECT_EQ(a.wram[0x1000 + k], g_con.wram[0x1000 + k]) << "$10" << std::hex << k;
  }
  auto set = [] {
    g_state.A = (uint16_t)((g_state.A & 0xFF00) | 3);
    g_state.X = 0x1234;
    g_state.Y = 0x5678;
    g_state.c = 1;
    g_state.v = 1;
    g_state.i = 0;
  };
  Trace a = run_engine(s, 0x038006, true, CallKind::Jsl, 0, 0, set);
  Trace c = run_engine(s, 0x038006, false, CallKind::Jsl, 0, 0, set);
  ASSERT_TRUE(same_runs(a, c));
  EXPECT_TRUE(engine_handovers(a).empty());
  for (uint32_t pc : {0x038006u, 0x038036u, 0x039807u, 0x038235u, 0x0394B2u, 0x038ED6u, 0x039841u, 0x038056u})
    EXPECT_TRUE(ran_compiled(a, pc)) << std::hex << pc;
  EXPECT_EQ(a.end.A, (uint16_t)(0x1200 | 3));
  EXPECT_EQ(a.end.X, 0x1234);
  EXPECT_EQ(a.end.Y, 0x5678);
  EXPECT_EQ(a.end.D, 0x0600);
  EXPECT_EQ(a.end.DB, 0x00);
  EXPECT_EQ(a.end.S, 0x1FE0);
  EXPECT_EQ(a.end.c, 1);
  EXPECT_EQ(a.end.v, 1);
  EXPECT_EQ(a.end.i, 0);
  EXPECT_EQ(a.end.m, 1);
  EXPECT_EQ(a.end.x, 0);
  EXPECT_EQ(a.wram[0x3975], 3);
  // Slot 3's CharacterRecords entry: the engine record's bytes, with +$2D
  // and +$2E from +$41 and +$42.
  for (int k = 0; k < 0x40; ++k) {
    uint8_t want = a.wram[0x2180 + (k == 0x2D ? 0x41 : k == 0x2E ? 0x42 : k)];
    EXPECT_EQ(a.wram[0x10C0 + k], want) << "+$" << std::hex << k;
  }
  EXPECT_EQ(r16(a, 0x00A6), 0x00C0);
  // Yields inside the two long fills of the set-up.
  StepLog log;
  run_engine(s, 0x038006, true, CallKind::Jsl, 0, 0, [&] {
    set();
    step_log() = StepLog{};
    set_step_hook(logging_hook);
  });
  log = step_log();
  int picked = 0;
  for (size_t k = 0; k < log.pcs.size() && picked < 4; ++k)
    if ((log.pcs[k] == 0x038240 && k % 997 == 0) || (log.pcs[k] == 0x038262 && k % 1999 == 0)) {
      picked++;
      Trace y = run_engine(s, 0x038006, true, CallKind::Jsl, log.tests[k] + 1, 0, set);
      EXPECT_TRUE(same_runs(y, c)) << "yield at test " << log.tests[k] + 1;
    }
  EXPECT_GE(picked, 2);
}

// The library's cycle totals on the compiled code (from its first
// instruction to the end of the RTS, D = $0000).
TEST(EngineUnits, LibraryCycleTotals) {
  ASSERT_TRUE(select_module("engine"));
  auto bits = [](uint32_t v) { return (uint64_t)__builtin_popcount(v); };
  for (uint8_t m : {1, 0})
    for (uint16_t mul : {0x0000, 0x0001, 0x8000, 0x00FF, 0xFFFF, 0x1234}) {
      Trace t = checked(0x0383B9, [&] {
        w16(0x7E393D, 0x4321);
        w16(0x7E393F, mul);
      }, m);
      EXPECT_EQ(t.end.cycles, 538 + 16 * bits(mul)) << "$83B9 m" << int(m) << " x $" << std::hex << mul;
    }
  for (uint8_t mul : {0x00, 0x01, 0x80, 0xFF, 0x5A}) {
    Trace t = checked(0x0383E0, [&] {
      dp(0xDF) = 0x77;
      dp(0xE1) = mul;
    });
    EXPECT_EQ(t.end.cycles, 511 + 15 * bits(mul)) << "$83E0 x $" << std::hex << int(mul);
  }
  struct Div {
    uint16_t dividend, divisor;
  };
  for (Div d : {Div{0xFFFF, 0x0001}, Div{0xFFFF, 0x8001}, Div{0x1234, 0x0010}, Div{0x0001, 0xFFFF}}) {
    Trace t = checked(0x038407, [&] {
      w16(0x7E3945, d.dividend);
      w16(0x7E3947, d.divisor);
    });
    EXPECT_EQ(t.end.cycles, 1082 - 16 * bits(d.dividend / d.divisor)) << d.dividend << "/" << d.divisor;
  }
  EXPECT_EQ(checked(0x038407, [] { w16(0x7E3945, 0); w16(0x7E3947, 5); }).end.cycles, 32u);
  EXPECT_EQ(checked(0x038407, [] { w16(0x7E3945, 7); w16(0x7E3947, 0); }).end.cycles, 39u);
  // $8379: L = $FF, H = $00, H = L, the full range; then the drawing path.
  struct Draw {
    uint8_t l, h;
    uint64_t cycles;
  };
  for (Draw d : {Draw{0xFF, 0x20, 22}, Draw{0x10, 0x00, 25}, Draw{0x30, 0x30, 30}, Draw{0x00, 0xFF, 48}}) {
    Trace t = checked(0x038379, [&] {
      g_state.X = d.l;
      g_state.A = d.h;
    });
    EXPECT_EQ(t.end.cycles, d.cycles) << int(d.l) << "-" << int(d.h);
  }
  for (uint8_t byte : {0x25, 0x00, 0xFE}) {
    auto draw = [&] {
      g_state.X = 0x00F0;
      g_state.A = 0x10;
      dp(0x97) = 0x40;
      w(0x7E1940) = byte;
      w(0x7E3946) = 0;
    };
    Trace t = checked(0x038379, draw);
    uint16_t dividend = byte;
    Trace div = checked(0x038407, [&] {
      w16(0x7E3945, dividend);
      w16(0x7E3947, 0x21);
    });
    EXPECT_EQ(t.end.cycles, 88 + div.end.cycles) << "table byte $" << std::hex << int(byte);
  }
}

// The Parts' edge values on the compiled code, one case a row: set-up, the
// routine, the result (each run checked against the floor).
TEST(EngineUnits, EdgeValues) {
  ASSERT_TRUE(select_module("engine"));
  struct Case {
    const char* name;
    uint32_t target;
    uint8_t m;
    std::function<void()> set;
    std::function<void(const Trace&)> check;
  };
  const Case cases[] = {
      {"$FFFF x $FFFF", 0x0383B9, 1, [] { w16(0x7E393D, 0xFFFF); w16(0x7E393F, 0xFFFF); g_state.c = 1; },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x3941), 0x0001);
         EXPECT_EQ(r16(t, 0x3943), 0xFFFE);
         EXPECT_EQ(r16(t, 0x393F), 0x0001);  // the carry at entry
         EXPECT_EQ(t.end.c, 0);
         EXPECT_EQ(t.end.A, 0x0000);
         EXPECT_EQ(t.end.m, 1);
       }},
      {"$FFFF x $FFFF in M = 0", 0x0383B9, 0, [] { w16(0x7E393D, 0xFFFF); w16(0x7E393F, 0xFFFF); g_state.c = 0; },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x3943), 0xFFFE);
         EXPECT_EQ(r16(t, 0x393F), 0x0000);
         EXPECT_EQ(t.end.m, 1);
         EXPECT_EQ(t.end.cycles, 538u + 16 * 16);
       }},
      {"$FF x $FF", 0x0383E0, 1, [] { dp(0xDF) = 0xFF; dp(0xE1) = 0xFF; dp(0xE0) = 0x12; dp(0xE2) = 0x34; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xE3], 0x01);
         EXPECT_EQ(t.wram[0xE4], 0xFE);
         EXPECT_EQ(r16(t, 0x394D), 0x0000);
       }},
      {"$FFFF / $8001", 0x038407, 1, [] { w16(0x7E3945, 0xFFFF); w16(0x7E3947, 0x8001); },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x3949), 0x0001);
         EXPECT_EQ(r16(t, 0x394B), 0x7FFE);
         EXPECT_EQ(r16(t, 0x3945), 0x0000);
       }},
      {"$FFFF / $0001", 0x038407, 1, [] { w16(0x7E3945, 0xFFFF); w16(0x7E3947, 0x0001); },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0x3949), 0xFFFF); EXPECT_EQ(r16(t, 0x394B), 0x0000); }},
      {"$0007 / 0", 0x038407, 1, [] { w16(0x7E3945, 7); w16(0x7E3947, 0); g_state.X = 0x4321; g_state.c = 1; },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x3949), 0);
         EXPECT_EQ(r16(t, 0x3945), 7);
         EXPECT_EQ(t.end.X, 0x4321);
         EXPECT_EQ(t.end.c, 1);
       }},
      {"draw $F0-$10, byte $25", 0x038379, 1,
       [] { g_state.X = 0xF0; g_state.A = 0x10; dp(0x97) = 9; w(0x7E1909) = 0x25; w(0x7E3946) = 0; },
       [](const Trace& t) {
         EXPECT_EQ(t.end.A & 0xFF, 0xF4);
         EXPECT_EQ(t.end.c, 0);
         EXPECT_EQ(t.wram[0x97], 10);
       }},
      {"draw $F0-$10, byte $20", 0x038379, 1,
       [] { g_state.X = 0xF0; g_state.A = 0x10; dp(0x97) = 0xFF; w(0x7E19FF) = 0x20; w(0x7E3946) = 0; },
       [](const Trace& t) {
         EXPECT_EQ(t.end.A & 0xFF, 0x10);
         EXPECT_EQ(t.end.c, 1);
         EXPECT_EQ(t.wram[0x97], 0x00);
       }},
      {"draw, zero byte: L", 0x038379, 1,
       [] { g_state.X = 0x05; g_state.A = 0x09; dp(0x97) = 3; w(0x7E1903) = 0x00; w(0x7E3946) = 0; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 0x05); EXPECT_EQ(t.wram[0x97], 4); }},
      {"draw 0-7 twice: $8579", 0x038579, 1, [] { dp(0x97) = 0xFF; w(0x7E19FF) = 0x1B; w(0x7E3946) = 0; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 0x1B % 8); EXPECT_EQ(t.wram[0x97], 0); }},
      {"$8593 leaves the index", 0x038593, 1, [] { dp(0x97) = 0x22; w(0x7E1922) = 0x9C; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 0x9C); EXPECT_EQ(t.wram[0x97], 0x22); }},
      {"list entry 2 of $01 $02 $FF $FF $05", 0x038443, 1,
       [] { g_state.A = 0x0E; g_state.Y = 0xE030; dp(0xE5) = 0; },
       [](const Trace& t) { EXPECT_EQ(t.end.Y, 0); EXPECT_EQ(t.end.A, 0); EXPECT_EQ(t.end.z, 1); }},
      {"list entry 3", 0x038443, 1, [] { g_state.A = 0x0E; g_state.Y = 0xE030; dp(0xE5) = 3; },
       [](const Trace& t) {
         EXPECT_EQ(t.end.Y, 9);  // the image's list: two bytes and an $FF per entry
         EXPECT_EQ(t.wram[0xE5], 0);
         EXPECT_EQ(t.wram[0x82], 0x0E);
       }},
      {"record 3 of size 8", 0x03845E, 1,
       [] { dp(0x80) = 0x00; dp(0x81) = 0x91; dp(0x82) = 0x0F; dp(0xE5) = 3; dp(0xE6) = 0; g_state.A = 8; w(0x7E28A4) = 0x5A; },
       [](const Trace& t) {
         for (int k = 0; k < 8; ++k) EXPECT_EQ(t.wram[0x289C + k], rom_at(0x0F9100 + 24 + k));
         EXPECT_EQ(t.wram[0x28A4], 0x5A);
         EXPECT_EQ(t.end.X, 8);
         EXPECT_EQ(t.end.Y, 32);
       }},
      {"A x 32, $13", 0x03847C, 1, [] { g_state.A = 0x7713; },
       [](const Trace& t) { EXPECT_EQ(t.end.A, 0x7760); EXPECT_EQ(t.end.c, 0); }},
      {"A x 8, $A0", 0x03847E, 1, [] { g_state.A = 0x00A0; },
       [](const Trace& t) { EXPECT_EQ(t.end.A, 0x0000); EXPECT_EQ(t.end.z, 1); EXPECT_EQ(t.end.c, 1); }},
      {"A / 16 of $1234, M = 0", 0x038484, 0, [] { g_state.A = 0x1234; },
       [](const Trace& t) { EXPECT_EQ(t.end.A, 0x0123); }},
      {"A / 16 of $1234, M = 1", 0x038484, 1, [] { g_state.A = 0x1234; },
       [](const Trace& t) { EXPECT_EQ(t.end.A, 0x1203); }},
      {"A x 16 of $1234, M = 0", 0x03847D, 0, [] { g_state.A = 0x1234; },
       [](const Trace& t) { EXPECT_EQ(t.end.A, 0x2340); }},
      {"A / 32 of $FF", 0x038483, 1, [] { g_state.A = 0x00FF; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 0x07); EXPECT_EQ(t.end.c, 1); }},
      {"offsets of entity 4", 0x038489, 1, [] { g_state.A = 4; },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0xA6), 0x0200);
         EXPECT_EQ(r16(t, 0x3530), 0x0054);
         EXPECT_EQ(r16(t, 0x3532), 0x00DC);
         EXPECT_EQ(r16(t, 0x3534), 0x0070);
         EXPECT_EQ(r16(t, 0x3536), 0x0480);
         EXPECT_EQ(t.end.X, 0x0480);
       }},
      {"offsets of entity 228", 0x038489, 1, [] { g_state.A = 228; },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0x3536), 0x0080); }},
      {"$FFFF + $0002", 0x0384E3, 1, [] { w16(0x7E3956, 0xFFFF); w16(0x7E3958, 2); },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0x395A), 1); EXPECT_EQ(r16(t, 0x395C), 1); EXPECT_EQ(t.end.m, 1); }},
      {"$8000 + $7FFF", 0x0384E3, 1, [] { w16(0x7E3956, 0x8000); w16(0x7E3958, 0x7FFF); },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0x395A), 0xFFFF); EXPECT_EQ(r16(t, 0x395C), 0); }},
      {"bits of $81", 0x03850C, 1, [] { g_state.A = 0x81; },
       [](const Trace& t) { EXPECT_EQ(t.end.X, 2); EXPECT_EQ(t.end.c, 1); EXPECT_EQ(t.end.Y, 0); }},
      {"bits of $40", 0x03850C, 1, [] { g_state.A = 0x40; },
       [](const Trace& t) { EXPECT_EQ(t.end.X, 1); EXPECT_EQ(t.end.c, 0); }},
      {"record copies $02 / $81", 0x03851A, 1, [] { w(0x7E3553) = 0; dp(0xCD) = 0x02; dp(0xCE) = 0x81; },
       [](const Trace& t) {
         for (int k = 0; k < 0x80; ++k) {
           EXPECT_EQ(t.wram[0x2100 + k], t.wram[0x2680 + k]);
           EXPECT_EQ(t.wram[0x2300 + k], t.wram[0x2700 + k]);
         }
       }},
      {"$8569 with $00FF + 1", 0x038569, 1, [] { w16(0x7E3530, 0x00FF); g_state.A = 0x5501; },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0x3598), 0x0100);
         EXPECT_EQ(t.end.A, 0x5501);
         EXPECT_EQ(t.end.c, 0);
       }},
      {"$85BC with X = $FF80", 0x0385BC, 1, [] { g_state.X = 0xFF80; g_state.A = 0x1234; },
       [](const Trace& t) { EXPECT_EQ(t.end.X, 0); EXPECT_EQ(t.end.c, 1); EXPECT_EQ(t.end.A, 0); }},
      {"$85C8 at $2A34", 0x0385C8, 1, [] { w16(0x7E3530, 0x002A); g_state.A = 0x06; dp(0xD4) = 0x11; dp(0xD5) = 0x22; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x2A34], 0x11);
         EXPECT_EQ(t.wram[0x2A35], 0x22);
         EXPECT_EQ(t.end.X, 0x0030);
       }},
      {"$855F with 0 is the table byte", 0x03855F, 1, [] { g_state.A = 0; g_state.X = 5; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, rom_at(0x13FEFE + 5)); }},
      {"pair (3,4) found", 0x0387D8, 1, [] { w(0x7E1800) = 3; w(0x7E1801) = 4; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xA9], 1); EXPECT_EQ(t.end.Y, 3); }},
      {"pair ($FF,0) never found", 0x0387D8, 1, [] { w(0x7E1800) = 0xFF; w(0x7E1801) = 0x00; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xA9], 0); EXPECT_EQ(t.end.Y, 6); }},
      {"setup pair (10,21) after (10,20)", 0x038803, 1, [] { w(0x7E1800) = 0x10; w(0x7E1801) = 0x21; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0xA9], 1); EXPECT_EQ(t.end.Y, 5); EXPECT_EQ(t.end.X, 0xFE76); }},
      {"slot release n = 0, B = 1", 0x038EA3, 1,
       [] { g_state.X = 0; g_state.A = 0x0100; w(0x7E29B5) = 2; w(0x7E29CA + 0x100 + 2) = 0; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x8A], 5);
         EXPECT_EQ(t.wram[0x29B5], 0xFF);
         EXPECT_EQ(t.wram[0x29CA + 0x102], 0xFF);
         EXPECT_EQ(t.wram[0x2283], 0x80);
         EXPECT_EQ(t.wram[0x29F5], 0);
       }},
      {"$FFFFFF / 1", 0x13FF5F, 1, [] { w16(0x00AB, 1); w16(0x7E3591, 0xFFFF); w(0x7E3593) = 0xFF; },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0xAD) | r16(t, 0xAF) << 16, 0x00FFFFFFu);
         EXPECT_EQ(r16(t, 0xB5) | r16(t, 0xB7) << 16, 0u);
         EXPECT_EQ(r16(t, 0xA9) | r16(t, 0xAB) << 16, 0u);
       }},
      {"divisor 0", 0x13FF5F, 1, [] { w16(0x00AB, 0); w16(0x7E3591, 0x3456); w(0x7E3593) = 0x12; },
       [](const Trace& t) {
         EXPECT_EQ(r16(t, 0xB1) | r16(t, 0xB3) << 16, 0xFFFFFFFFu);
         EXPECT_EQ(r16(t, 0xB5) | r16(t, 0xB7) << 16, 0x123456u);
       }},
      {"song 0", 0x13FF12, 1, [] { g_state.A = 0; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x1E04], 1);
         EXPECT_EQ(t.wram[0x1E05], 0);
         EXPECT_EQ(t.end.A & 0xFF, 1);
         EXPECT_EQ(t.wram[0xA9], 0);
       }},
      {"the last song again", 0x13FF12, 1, [] { g_state.A = 7; w(0x7E1E05) = 7; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x1E05], 7); EXPECT_EQ(t.wram[0x1E00], 0); }},
      {"code $33 matches like $13", 0x13FFB4, 1,
       [] { for (int k = 0; k < 5; ++k) w(0x7E2000 + 0x80 * k) = 0; w(0x7E2100) = 0x33; w(0x7E2103) = 0x40; w(0x7E357C) = 0; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x357C], 0xFF); }},
      {"first match sets nothing", 0x13FFB4, 1,
       [] { for (int k = 0; k < 5; ++k) w(0x7E2000 + 0x80 * k) = 0x13; w(0x7E2003) = 0; w(0x7E2004) = 0xC3; w(0x7E2083) = 0xFF; w(0x7E357C) = 0x11; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x357C], 0x11); EXPECT_EQ(t.end.A & 0xFF, 0); }},
      {"code $13 without a mark bit but with a frame bit", 0x13FFB4, 1,
       [] { for (int k = 0; k < 5; ++k) w(0x7E2000 + 0x80 * k) = 0; w(0x7E2000) = 0x13; w(0x7E2003) = 0x00; w(0x7E2004) = 0x04; w(0x7E357C) = 0; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x357C], 0xFF); }},
      {"idle records with bit 7 clear their word 7", 0x13FF3A, 1,
       [] {
         for (int k = 0; k < 5; ++k) {
           w(0x7E3540 + k) = k == 2 ? 1 : 0;
           w(0x7E2003 + 0x80 * k) = k == 4 ? 0x7F : 0x80;
           w(0x7E2007 + 0x80 * k) = 0x55;
           w(0x7E2008 + 0x80 * k) = 0x66;
         }
       },
       [](const Trace& t) {
         for (int k = 0; k < 5; ++k) {
           bool cleared = k != 2 && k != 4;
           EXPECT_EQ(t.wram[0x2007 + 0x80 * k], cleared ? 0 : 0x55) << k;
           EXPECT_EQ(t.wram[0x2008 + 0x80 * k], cleared ? 0 : 0x66) << k;
         }
       }},
      {"fetch of entry $FF keeps X", 0x039493, 1, [] { g_state.A = 0x01FF; g_state.X = 0xBEEF; },
       [](const Trace& t) {
         for (int k = 0; k < 3; ++k) EXPECT_EQ(t.wram[0x291C + k], rom_at(0x0EA67D + k));
         EXPECT_EQ(t.end.X, 0xBEEF);
         EXPECT_EQ(t.end.Y, 0x0083);
       }},
      {"scan hit in slot 12 entry 6", 0x03974B, 1,
       [] {
         w(0x7E3601) = 0xFF;
         w(0x7E38F6) = 12;
         for (int k = 0; k < 13; ++k) w(0x7E29EB + 2 * k) = 0;
         w(0x7E29EB + 24) = 0x02;
         w16(0x7E2A04 + 252 + 18, 0);
         w(0x7E2A06 + 252 + 18) = 0x01;
       },
       [](const Trace& t) {
         EXPECT_NE(t.wram[0xD1], 0);
         EXPECT_EQ(t.wram[0xD2], 12);
         EXPECT_EQ(t.wram[0xD3], 6);
         EXPECT_EQ(t.wram[0xAF], 18);
         EXPECT_EQ(r16(t, 0x3598), 270);
       }},
      {"scan without a hit", 0x03974B, 1,
       [] { w(0x7E3601) = 0xFF; w(0x7E38F6) = 3; for (int k = 0; k < 13; ++k) w(0x7E29EB + 2 * k) = 0x01; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0xD1], 0);
         EXPECT_EQ(t.wram[0x00], 13);
         EXPECT_EQ(t.wram[0xA9], 3);
         EXPECT_EQ(t.end.A & 0xFF, 13);
       }},
      {"class of $09 in slot 12", 0x0397BD, 1,
       [] { dp(0xD2) = 12; dp(0xD3) = 2; w(0x7E2A06 + 252 + 6) = 0x09; dp(0xD1) = 1; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x38F6], 0);
         EXPECT_EQ(t.wram[0x352E], 2);
         EXPECT_EQ(t.wram[0xA9], 6);
         EXPECT_EQ(t.wram[0xD1], 0);
       }},
      {"class of $03", 0x0397BD, 1, [] { dp(0xD2) = 11; dp(0xD3) = 0; w(0x7E2A06 + 231) = 0x03; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x38F6], 12); EXPECT_EQ(t.wram[0x352E], 3); }},
      {"class of $81 in slot 3", 0x0397BD, 1, [] { dp(0xD2) = 3; dp(0xD3) = 1; w(0x7E2A06 + 63 + 3) = 0x81; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x352E], 0); }},
      {"class of $01 in slot 5", 0x0397BD, 1, [] { dp(0xD2) = 5; dp(0xD3) = 1; w(0x7E2A06 + 105 + 3) = 0x01; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x352E], 1); }},
      {"bit-7 switch keeps bits 0-6", 0x0395D8, 1, [] { w(0x7E16A8) = 0x01; w(0x7E2001) = 0x55; w(0x7E2181) = 0xD5; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x2001], 0xD5); EXPECT_EQ(t.wram[0x2181], 0x55); }},
      {"bit pairs of $FF", 0x039DA8, 1, [] { g_state.A = 0xFF; dp(0xA9) = 0xFF; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 0x1B); }},
      {"bit pairs of $E4", 0x039DA8, 1, [] { g_state.A = 0xE4; dp(0xA9) = 0xE4; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 0x00); EXPECT_EQ(t.end.z, 1); }},
      {"cap 100 to 99", 0x039E2A, 1, [] { g_state.A = 100; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 99); }},
      {"cap keeps 98", 0x039E2A, 1, [] { g_state.A = 98; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 98); EXPECT_EQ(t.end.n, 1); }},
      {"saturate with carry", 0x039E31, 1, [] { g_state.A = 44; g_state.c = 1; },
       [](const Trace& t) { EXPECT_EQ(t.end.A & 0xFF, 0xFF); }},
      {"pair copy back, slot 4", 0x039E08, 1, [] { w(0x7E3975) = 4; w16(0x00A6, 0x0200); g_state.A = 0; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x2233], t.wram[0x32FB]);
         EXPECT_EQ(t.wram[0x2234], t.wram[0x32FC]);
         EXPECT_EQ(t.wram[0x2235], t.wram[0x32FF]);
         EXPECT_EQ(t.wram[0x2236], t.wram[0x3300]);
       }},
      {"scaled product $1234 x $0010", 0x039FE2, 1, [] { w16(0x00A9, 0x1234); w16(0x7E3979, 0x0010); },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0xAB), 0x0234); }},
      {"scaled product with 0", 0x039FE2, 1, [] { w16(0x00A9, 0); w16(0x7E3979, 0x0777); },
       [](const Trace& t) { EXPECT_EQ(r16(t, 0xAB), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace t = checked(c.target, c.set, c.m);
    ASSERT_TRUE(t.finished);
    c.check(t);
  }
}

// The set-up's edge cells after a run from random work RAM.
TEST(EngineUnits, WorkAreaSetUpCells) {
  ASSERT_TRUE(select_module("engine"));
  Trace t = checked(0x038235, [] { w(0x7E397E) = 0x5C; w(0x7E16AC) = 0x3D; });
  EXPECT_EQ(t.wram[0x397E], 0x5C);
  EXPECT_EQ(t.wram[0x397D], 0x00);
  EXPECT_EQ(t.wram[0x397F], 0xFF);
  EXPECT_EQ(t.wram[0x6CBE], 0xFF);
  for (uint16_t a : {0x2C7A, 0x2C7E, 0x338A}) EXPECT_EQ(t.wram[a], 0x80);
  EXPECT_EQ(t.wram[0x2C7B], 0x00);
  EXPECT_EQ(t.wram[0x338B], 0x1B);
  for (int k = 0; k < 13; ++k) EXPECT_EQ(r16(t, 0x35A4 + 2 * k), 0x0002);
  EXPECT_EQ(t.wram[0x3538], 0x3D);
  EXPECT_EQ(t.wram[0x38EE], 0x3D);
  EXPECT_EQ(t.wram[0xD0], 0xFF);
  EXPECT_EQ(t.end.A & 0xFF, 0x02);
  EXPECT_EQ(t.end.X, 0xFFFE);
  EXPECT_EQ(t.end.n, 1);
}

// The direct-page, stack and data-bank guards at their edges, on the
// library's instructions.
TEST(EngineUnits, GuardEdges) {
  ASSERT_TRUE(select_module("engine"));
  struct Case {
    const char* name;
    uint32_t target;
    Start start;
    std::function<void()> set;
    uint32_t bail;  // 0: none in the engine's banks
  };
  const Case cases[] = {
      {"S = $1FFB", 0x0383E0, {}, [] { g_state.S = 0x1FFB + 2; }, 0x0383E0},
      {"S = $6004", 0x0383E0, {}, [] { g_state.S = 0x6004 + 2; }, 0x0383E0},
      {"S = $1FFA", 0x0383E0, {}, [] { g_state.S = 0x1FFA + 2; }, 0},
      // D + $80 + $7F = $202F: the set-up's first STZ $80,X hands over.
      {"D = $1F30", 0x038235, {0x7E, 0x1F30}, {}, 0x038238},
      // LDX $A9 (16 bits) with D + $A9 = $FFFF hands over; at $FFFE it runs.
      {"D = $FF56", 0x039FE2, {0x7E, 0xFF56}, {}, 0x039FE2},
      {"D = $FF55", 0x039FE2, {0x7E, 0xFF55}, {}, 0},
      // The word $E3 at $FFFF: the multiply's STZ $E3 (16 bits) hands over.
      {"D = $FF1C", 0x0383E0, {0x7E, 0xFF1C}, {}, 0x0383E9},
      {"D = $FF1B", 0x0383E0, {0x7E, 0xFF1B}, {}, 0},
      // The (dp),Y pointer word must lie below $2000: at $1FFE-$1FFF it is
      // read natively, one byte further it hands over.
      {"(dp),Y pointer at $1FFE", 0x039DB5, {0x7E, 0x1F7C}, {}, 0},
      {"(dp),Y pointer at $1FFF", 0x039DB5, {0x7E, 0x1F7D}, {}, 0x039DB8},
      // STZ $2000,X with DB = $00 hands over for X up to $3FFF.
      {"DB = $00", 0x038235, {0x00, 0x0000}, {}, 0x038240},
      // The record set-up's long reads: a template pointer word read from
      // $0F:26A0 (template number $4000) and a template read from $0F:3000
      // (template 42) hand over at the read.
      {"template pointer in the I/O window", 0x038FD4, {}, [] { dp(0xB9) = 1; dp(0xBB) = 0x00; dp(0xBC) = 0x40; },
       0x038FEA},
      {"template in the I/O window", 0x038FD4, {}, [] { dp(0xB9) = 1; dp(0xBB) = 42; dp(0xBC) = 0; }, 0x038FF7},
      // The long table reads of $8687 by X (from the selector and B).
      {"$8687 B = $01", 0x038687, {0x7E, 0x0000, 0x01}, [] { w(0x7E352E) = 0x81; }, 0x03869C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start s = c.start;
    s.seed = 5;
    Trace a = run_engine(s, c.target, true, call_of(c.target), 0, 0, c.set);
    Trace f = run_engine(s, c.target, false, call_of(c.target), 0, 0, c.set);
    ASSERT_TRUE(same_runs(a, f));
    std::vector<uint32_t> b = engine_handovers(a);
    if (c.bail == 0) {
      EXPECT_TRUE(b.empty()) << std::hex << b[0];
    } else {
      ASSERT_FALSE(b.empty());
      EXPECT_EQ(b[0], c.bail);
    }
  }
  // With DB = $00 the record set-up's first store ($35A0) hands over; the
  // floor's run from there never ends (its arrays lie in the I/O window), so
  // only the compiled part is checked.
  {
    Start s{0x00, 0x0000, 0x00, 1, 5};
    run_step_cap() = 20000;
    Trace a = run_engine(s, 0x038FD4, true, CallKind::Jsr);
    run_step_cap() = 2000000;
    ASSERT_FALSE(engine_handovers(a).empty());
    EXPECT_EQ(engine_handovers(a)[0], 0x038FD6u);
    EXPECT_TRUE(ran_compiled(a, 0x038FD4));
  }
  // $8687 with B = 1 and selector $81 reads $03:8A23 and $8A24.
  Start s{0x7E, 0x0000, 0x01, 1, 9};
  Trace t = run_engine(s, 0x038687, true, CallKind::Jsr, 0, 0, [] { w(0x7E352E) = 0x81; });
  EXPECT_TRUE(read_of(t, 0x038A23));
  EXPECT_TRUE(read_of(t, 0x038A24));
  EXPECT_EQ(t.end.A >> 8, 0x01);
}

// The screen set-up hands over at $82CF on every run (its PLB leaves
// DB = $00); the floor then makes the 46 register writes in their order, 68
// instructions and 247 cycles from the first instruction to the RTS, and
// the routine returns with DB = $7E, D = $0000, A = $007E, X = $0000.
TEST(EngineUnits, ScreenSetUpHandsOverAtItsFirstStore) {
  ASSERT_TRUE(select_module("engine"));
  const std::pair<uint16_t, uint8_t> order[] = {
      {0x4200, 0x00}, {0x2100, 0x80}, {0x2105, 0x09}, {0x2102, 0x00}, {0x2103, 0x00}, {0x2101, 0x00},
      {0x210B, 0x22}, {0x210C, 0x55}, {0x2107, 0x63}, {0x2108, 0x59}, {0x2109, 0x73}, {0x210A, 0x73},
      {0x2115, 0x80}, {0x2106, 0x00}, {0x210D, 0}, {0x210D, 0}, {0x210E, 0}, {0x210E, 0}, {0x210F, 0},
      {0x210F, 0}, {0x2110, 0}, {0x2110, 0}, {0x2111, 0}, {0x2111, 0}, {0x2112, 0}, {0x2112, 0}, {0x2113, 0},
      {0x2113, 0}, {0x2114, 0}, {0x2114, 0}, {0x2123, 0}, {0x2124, 0}, {0x2125, 0}, {0x2126, 0}, {0x2127, 0},
      {0x2128, 0}, {0x2129, 0}, {0x212A, 0}, {0x212B, 0}, {0x212C, 0}, {0x212D, 0}, {0x212E, 0}, {0x212F, 0},
      {0x420B, 0}, {0x420C, 0}, {0x2131, 0}, {0x2133, 0}, {0x2130, 0}};
  for (uint8_t db : {0x7E, 0x00, 0x12})
    for (uint16_t d : {0x0000, 0x1234}) {
      SCOPED_TRACE(testing::Message() << "DB=$" << std::hex << int(db) << " D=$" << d);
      Start s{db, d, 0x5A, 1, 11};
      Trace a = run_engine(s, 0x0382CB, true, CallKind::Jsr);
      Trace f = run_engine(s, 0x0382CB, false, CallKind::Jsr);
      ASSERT_TRUE(same_runs(a, f));
      EXPECT_EQ(engine_handovers(a), std::vector<uint32_t>{0x0382CF});
      std::vector<std::pair<uint32_t, uint8_t>> writes = register_writes(a);
      ASSERT_EQ(writes.size(), 48u);  // 44 byte stores and two 16-bit ones
      for (size_t k = 0; k < writes.size(); ++k) {
        EXPECT_EQ(writes[k].first, order[k].first) << k;
        EXPECT_EQ(writes[k].second, order[k].second) << k;
      }
      std::set<uint32_t> pcs;
      for (const Boundary& b : a.boundaries)
        if ((b.pc >> 16) == 0x03) pcs.insert(b.pc);
      EXPECT_EQ(pcs.size(), 68u);
      EXPECT_EQ(a.end.cycles, 247u);
      EXPECT_EQ(a.end.DB, 0x7E);
      EXPECT_EQ(a.end.D, 0x0000);
      EXPECT_EQ(a.end.A, 0x007E);
      EXPECT_EQ(a.end.X, 0x0000);
      EXPECT_EQ(a.end.n, 0);
      EXPECT_EQ(a.end.z, 0);
    }
}

// The fixed hand-overs: $8687 always at $869C with dp $80-$82 made, $9E36
// always at $9E6C; a deadline due at either yields there instead. No other
// routine of the units hands over from the engine's state.
TEST(EngineUnits, FixedHandOversAndTheirDeadline) {
  ASSERT_TRUE(select_module("engine"));
  for (uint32_t target : {0x038687u, 0x039E36u}) {
    uint32_t at = target == 0x038687 ? 0x03869C : 0x039E6C;
    uint32_t before = target == 0x038687 ? 0x03869A : 0x039E6B;  // the instruction in front of it
    SCOPED_TRACE(testing::Message() << std::hex << target);
    Start s{0x7E, 0x0000, 0x00, 1, target};
    Trace ref = run_engine(s, target, false, CallKind::Jsr);
    Trace a = run_engine(s, target, true, CallKind::Jsr);
    ASSERT_TRUE(same_runs(a, ref));
    EXPECT_EQ(engine_handovers(a), std::vector<uint32_t>{at});
    EXPECT_TRUE(ran_compiled(a, before));
    EXPECT_FALSE(ran_compiled(a, at));
    EXPECT_EQ(a.wram[0x82], 0x03);
    // A yield forced at each deadline test of the compiled part: exactly one
    // of them, the hand-over's own, yields after the instruction in front of
    // it ran natively, and then nothing hands over.
    uint64_t tests = deadline_tests();
    int at_handover = 0;
    for (uint64_t n = 1; n <= tests; ++n) {
      Trace y = run_engine(s, target, true, CallKind::Jsr, n, 0);
      ASSERT_TRUE(same_runs(y, ref)) << "yield at test " << n;
      if (ran_compiled(y, before) && engine_handovers(y).empty()) at_handover++;
    }
    EXPECT_EQ(at_handover, 1);
  }
  // Every other entry from the engine's state runs without a hand-over.
  for (const Compiled& e : compiled_entries()) {
    if (e.address == 0x038687 || e.address == 0x039E36 || e.address == 0x0382CB) continue;
    Start s{0x7E, 0x0000, 0x00, e.m, e.address + 1};
    Trace a = run_engine(s, e.address, true, call_of(e.address));
    EXPECT_TRUE(engine_handovers(a).empty()) << std::hex << e.address << " at " << engine_handovers(a)[0];
  }
}

// The bit-7 switch entered by a tail jump: the test-only caller at $03:F200
// stores A in $16A8 and jumps to $95D8, whose RTS (at $9605 or $962E)
// returns to the caller's caller; the switch runs natively and the call
// stack is empty afterwards.
TEST(EngineUnits, TailJumpIntoTheBitSevenSwitch) {
  ASSERT_TRUE(select_module("engine"));
  for (uint8_t v : {0x80, 0x00})
    for (bool dispatch : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(v) << " dispatch " << dispatch);
      Start s{0x7E, 0x0000, 0x00, 1, 21u + v};
      auto set = [&] { g_state.A = v; };
      CallKind kind = dispatch ? CallKind::JsrDispatch : CallKind::Jsr;
      Trace a = run_engine(s, 0x03F200, true, kind, 0, 0, set);
      Trace f = run_engine(s, 0x03F200, false, kind, 0, 0, set);
      ASSERT_TRUE(same_runs(a, f));
      EXPECT_TRUE(engine_handovers(a).empty());
      EXPECT_TRUE(ran_compiled(a, 0x0395D8));
      EXPECT_EQ(call_stack_depth(), 0);
      // Records 0-2 take bit 7 from $16A8 (non-zero: set), records 3-4 the
      // opposite; bits 0-6 come through.
      for (int k = 0; k < 5; ++k) {
        bool set = (v != 0) == (k < 3);
        EXPECT_EQ(a.wram[0x2001 + 0x80 * k] & 0x80, set ? 0x80 : 0) << k;
      }
      EXPECT_EQ(a.end.S, 0x1FE0);
    }
}

namespace lockstep::engine {
int bank_03_8235(CpuState* cpu);
int bank_03_8484(CpuState* cpu);
}  // namespace lockstep::engine

// The alias wrappers: M = 1, X = 0 runs the compiled entry, M = 0, X = 0 the
// M0X0 entry where there is one, another mode the floor; a yield prints the
// leak line and stops.
TEST(EngineUnits, AliasWrappers) {
  ASSERT_TRUE(select_module("engine"));
  auto enter = [](uint8_t m, uint8_t x) {
    console_reset(engine_rom());
    engine_state(Start{0x7E, 0x0000, 0x00, m, 91});
    g_state.x = x;
    g_state.X &= x ? 0xFF : 0xFFFF;
    g_state.Y &= x ? 0xFF : 0xFFFF;
    enter_as_jsr_from_bank0();
    g_state.PB = 0x03;
  };
  struct Case {
    uint8_t m, x;
    bool native;
    uint16_t result;  // of A = $1234 shifted right four times
  };
  for (Case c : {Case{1, 0, true, 0x1203}, Case{0, 0, true, 0x0123}, Case{1, 1, false, 0x1203},
                 Case{0, 1, false, 0x0123}}) {
    SCOPED_TRACE(testing::Message() << "m" << int(c.m) << " x" << int(c.x));
    enter(c.m, c.x);
    g_state.A = 0x1234;
    EXPECT_EQ(lockstep::engine::bank_03_8484(&g_state), 0);
    EXPECT_EQ(g_con.compiled_pcs.empty(), !c.native);
    EXPECT_EQ(g_state.A, c.result);
  }
  expect_forced_yield_stops([&] { enter(1, 0); }, lockstep::engine::bank_03_8235, "bank_03_8235", 40);
}

// What the walk made of the entries (the generator's manifest): the number
// of instructions each routine's listing gives, the run-time choice between
// the two entries of the multiply and the shift at their call sites, and the
// fixed hand-overs as the only configured exits.
TEST(EngineUnits, TranslatedShapes) {
  std::map<std::string, manifest::Entry> m =
      manifest::load(std::string(RECOMP_ENGINE_GEN_DIR) + "/recomp_manifest.txt");
  ASSERT_FALSE(m.empty());
  const std::pair<const char*, size_t> counts[] = {
      {"bank_03_82CB_M1X0", 68}, {"bank_03_8379_M1X0", 31}, {"bank_03_83B9_M0X0", 17}, {"bank_03_83B9_M1X0", 17},
      {"bank_03_83E0_M1X0", 19}, {"bank_03_8407_M1X0", 26}, {"bank_03_8443_M1X0", 16}, {"bank_03_845E_M1X0", 16},
      {"bank_03_847C_M1X0", 6},  {"bank_03_847D_M0X0", 5},  {"bank_03_8486_M0X0", 3},  {"bank_03_8489_M1X0", 37},
      {"bank_03_84E3_M1X0", 11}, {"bank_03_850C_M1X0", 8},  {"bank_03_851A_M1X0", 33}, {"bank_03_8569_M1X0", 7},
      {"bank_03_85BC_M1X0", 8},  {"bank_03_85C8_M1X0", 7},  {"bank_03_8687_M1X0", 9},  {"bank_03_87D8_M1X0", 23},
      {"bank_03_8803_M1X0", 23}, {"bank_03_8ED6_M1X0", 127}, {"bank_13_FF12_M1X0", 16}, {"bank_13_FF3A_M1X0", 20},
      {"bank_13_FF5F_M1X0", 45}, {"bank_13_FFB4_M1X0", 26}, {"bank_03_9493_M1X0", 15}, {"bank_03_95D8_M1X0", 34},
      {"bank_03_9681_M1X0", 97}, {"bank_03_9E36_M1X0", 24}, {"bank_03_9FE2_M1X0", 13},
      {"bank_03_8FD4_M1X0", 551}, {"bank_03_9841_M1X0", 661}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.first);
    ASSERT_TRUE(m.count(c.first));
    EXPECT_EQ(m[c.first].pcs.size(), c.second);
  }
  // The record set-up's first phase and the slot computation's four phases.
  auto in_range = [&](const char* entry, uint32_t lo, uint32_t hi) {
    size_t n = 0;
    for (uint32_t pc : m[entry].pcs) n += pc >= lo && pc <= hi;
    return n;
  };
  EXPECT_EQ(in_range("bank_03_8FD4_M1X0", 0x038FD4, 0x039198), 192u);
  EXPECT_EQ(in_range("bank_03_9841_M1X0", 0x039841, 0x0399C3), 191u);
  EXPECT_EQ(in_range("bank_03_9841_M1X0", 0x0399C4, 0x039AFC), 157u);
  EXPECT_EQ(in_range("bank_03_9841_M1X0", 0x039AFD, 0x039C2F), 139u);
  EXPECT_EQ(in_range("bank_03_9841_M1X0", 0x039C30, 0x039DA7), 174u);
  // The pair lookups carry the search loop ($87E4-$8802) each.
  EXPECT_TRUE(m["bank_03_87D8_M1X0"].holds(0x0387E4, 0x038802));
  EXPECT_TRUE(m["bank_03_8803_M1X0"].holds(0x0387E4, 0x038802));
  // The call sites of the two-mode library routines choose at run time.
  auto call_at = [&](const char* entry, uint32_t at) {
    for (const manifest::Site& site : m[entry].calls)
      if (site.at == at) return site.how;
    return std::string("none");
  };
  EXPECT_EQ(call_at("bank_03_8489_M1X0", 0x0384D9), "compiled:M0X0,M1X0");
  EXPECT_EQ(call_at("bank_03_9FE2_M1X0", 0x039FED), "compiled:M0X0,M1X0");
  EXPECT_EQ(call_at("bank_03_94B2_M1X0", 0x039503), "compiled:M0X0,M1X0");
  EXPECT_EQ(call_at("bank_03_8FD4_M1X0", 0x039055), "compiled:M0X0,M1X0");
  for (uint32_t at : {0x0399CF, 0x039C3B, 0x039C4A, 0x039C93})
    EXPECT_EQ(call_at("bank_03_9841_M1X0", at), "compiled:M0X0,M1X0") << std::hex << at;
  // The slot computation's calls, in site order.
  using Sites = std::vector<std::pair<uint32_t, uint32_t>>;
  Sites sites;
  for (const manifest::Site& site : m["bank_03_9841_M1X0"].calls) sites.push_back({site.at, site.target});
  std::sort(sites.begin(), sites.end());
  const std::pair<uint32_t, uint32_t> slot_calls[] = {
      {0x039844, 0x038489}, {0x03994F, 0x039DB5}, {0x039962, 0x039DB5}, {0x0399CF, 0x038484}, {0x0399D9, 0x0383E0},
      {0x0399DF, 0x038485}, {0x039A09, 0x039E2A}, {0x039A33, 0x039E31}, {0x039A70, 0x039DA8}, {0x039A7F, 0x039DA8},
      {0x039A97, 0x038483}, {0x039A9F, 0x038483}, {0x039AA9, 0x038485}, {0x039ACE, 0x039E2A}, {0x039AF5, 0x039E31},
      {0x039C33, 0x038485}, {0x039C3B, 0x038484}, {0x039C4A, 0x038486}, {0x039C88, 0x039E2A}, {0x039C93, 0x038486},
      {0x039CF7, 0x038407}, {0x039D10, 0x039E31}, {0x039D58, 0x0383E0}, {0x039D65, 0x039E31}, {0x039D7F, 0x039E31}};
  EXPECT_EQ(sites, Sites(std::begin(slot_calls), std::end(slot_calls)));
  // The record set-up's calls: the first phase's six, then the two blocks'
  // and the count's.
  sites.clear();
  for (const manifest::Site& site : m["bank_03_8FD4_M1X0"].calls) sites.push_back({site.at, site.target});
  std::sort(sites.begin(), sites.end());
  const std::pair<uint32_t, uint32_t> setup_calls[] = {
      {0x03900B, 0x038489}, {0x039055, 0x038484}, {0x039076, 0x038379}, {0x0390B3, 0x039493}, {0x0390CB, 0x039493},
      {0x0390E3, 0x039493}, {0x0391A2, 0x0383E0}, {0x0391AF, 0x038443}, {0x0391CF, 0x0383E0}, {0x0391E8, 0x038443},
      {0x03921F, 0x0383E0}, {0x03923D, 0x0383E0}, {0x03928A, 0x0383B9}, {0x0392AE, 0x038443}, {0x0392F8, 0x0383E0},
      {0x039305, 0x038443}, {0x039325, 0x0383E0}, {0x03933E, 0x038443}, {0x039375, 0x0383E0}, {0x039393, 0x0383E0},
      {0x0393E0, 0x0383B9}, {0x039407, 0x038443}, {0x039451, 0x0383E0}, {0x039479, 0x0383E0}};
  EXPECT_EQ(sites, Sites(std::begin(setup_calls), std::end(setup_calls)));
  EXPECT_EQ(call_at("bank_13_FF12_M1X0", 0x13FF27), "bridge");  // the sound driver is not in this module
  // The only hand-overs the walk planned: $869C and $9E6C.
  std::set<uint32_t> exits;
  for (const auto& [name, e] : m)
    for (const manifest::Site& x : e.exits)
      if (x.how != "tail") exits.insert(x.target);
  EXPECT_EQ(exits, (std::set<uint32_t>{0x03869C, 0x039E6C}));
}

namespace {

// The record that the set-up builds for slot n, and the first boundary of a
// run at a PC (nullptr when the run never reached it).
uint32_t entity_record(uint8_t n) { return 0x2000u + 0x80u * (n + 5u); }
const Boundary* first_at(const Trace& t, uint32_t pc) {
  for (const Boundary& b : t.boundaries)
    if (b.pc == pc) return &b;
  return nullptr;
}
void fill(uint32_t a, size_t n, uint8_t v) {
  for (size_t k = 0; k < n; ++k) w(a + k) = v;
}
bool holds(const Trace& t, uint16_t a, const std::vector<uint8_t>& bytes) {
  for (size_t k = 0; k < bytes.size(); ++k)
    if (t.wram[a + k] != bytes[k]) return false;
  return true;
}
// The record set-up's calling state: slot n, template t (its number's high
// byte `high`), dp $BD, the slot's index byte m and the cells it reads, the
// option cells of the record and the slot's arrays preset so that what the
// routine leaves alone shows.
void record_setup_state(uint8_t n, uint8_t t, uint8_t high = 0) {
  dp(0xB9) = n;
  dp(0xBB) = t;
  dp(0xBC) = high;
  dp(0xBD) = 0;
  w(0x7E29B5 + n) = 2;
  w(0x7E29A2) = 0x20;
  w(0x7E38EF) = 0;
  w(0x7E3582) = 0xFF;
  w(0x7E35A2) = 0x99;
  w(0x7E38AA + n) = 7;
  w(0x7E38D2) = 0x33;
  for (uint8_t off : {0x04, 0x05, 0x12, 0x13, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20, 0x21, 0x23, 0x25, 0x26, 0x29, 0x2B,
                      0x2C, 0x40})
    w(0x7E0000 + entity_record(n) + off) = 0x5A;
  fill(0x7E397F + 20 * n, 20, 0x00);   // lower pairs: the count stops at once behind a copy
  fill(0x7E3A1F + 40 * n, 40, 0xFF);   // lower quads
  fill(0x7E3B5F + 160 * n, 160, 0x5A);  // lower records
  fill(0x7E531F + 20 * n, 20, 0x77);   // upper pairs
  fill(0x7E53BF + 40 * n, 40, 0xFF);   // upper quads
  fill(0x7E54FF + 160 * n, 160, 0x5A);  // upper records
  g_state.A &= 0x00FF;
}
std::vector<uint8_t> rom_bytes(uint32_t a, size_t n) {
  std::vector<uint8_t> out;
  for (size_t k = 0; k < n; ++k) out.push_back(rom_at(a + (uint32_t)k));
  return out;
}
std::vector<uint8_t> record_of(uint8_t number) { return rom_bytes(0x0EE700 + 4u * number, 4); }

}  // namespace

// The entity record set-up ($8FD4) on the image's templates, one case a row
// (each run checked against the floor): the record fields, the option
// groups and where the second phase starts, then the two ExpansionSets and
// the pair count.
TEST(EngineUnits, RecordSetUpEdgeValues) {
  ASSERT_TRUE(select_module("engine"));
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<void(const Trace&)> check;
  };
  const Case cases[] = {
      {"template 0: +0 = $85, +1/+2 = $34/$12, no options, the end mark alone",
       [] { record_setup_state(1, 0); w(0x7E3995) = 0x05; w(0x7E3997) = 0x00; },
       [](const Trace& t) {
         uint32_t r = entity_record(1);
         EXPECT_EQ(t.wram[r + 0x70], 0x85);
         EXPECT_EQ(t.wram[r + 0x02], 0x05);
         EXPECT_EQ(t.wram[r + 0x2F], 0x0F);
         EXPECT_EQ(t.wram[0x3582], 0x00);  // $FF + 1
         for (uint8_t off : {0x07, 0x09}) EXPECT_EQ(t.wram[r + off], 0x34);
         for (uint8_t off : {0x08, 0x0A}) EXPECT_EQ(t.wram[r + off], 0x12);
         EXPECT_EQ(r16(t, r + 0x0B), 0x0123);
         EXPECT_EQ(r16(t, r + 0x0D), 0x0123);
         // Entries 0, 1 and 2 of $0E:A380: +4 and +5 leave their byte 2.
         EXPECT_TRUE(holds(t, r + 0x1B, rom_bytes(0x0EA380, 3)));
         EXPECT_EQ(t.wram[r + 0x28], rom_at(0x0EA383));
         EXPECT_EQ(t.wram[r + 0x2A], rom_at(0x0EA385));
         EXPECT_EQ(t.wram[r + 0x22], rom_at(0x0EA386));
         EXPECT_EQ(t.wram[r + 0x24], rom_at(0x0EA388));
         EXPECT_EQ(t.wram[r + 0x29], 0x5A);
         EXPECT_EQ(t.wram[r + 0x23], 0x5A);
         // +6 = $C5 selects pair 5 ($10-$30).
         EXPECT_GE(t.wram[r + 0x15], 0x10);
         EXPECT_LE(t.wram[r + 0x15], 0x30);
         EXPECT_EQ(t.wram[r + 0x73], 0x11);
         EXPECT_EQ(t.wram[0x35A1], 0x10);
         EXPECT_EQ(t.wram[0x358E + 2], 0x11);
         EXPECT_EQ(t.wram[0x3588 + 2], 0x00);
         EXPECT_EQ(t.wram[0x358B + 2], 0x00);
         EXPECT_EQ(t.wram[r + 0x3B], 0x01);
         EXPECT_EQ(t.wram[r + 0x05], 0x5A);  // dp $BD = 0
         EXPECT_EQ(t.wram[0x38D2], 0x33);
         EXPECT_EQ(t.wram[0x29EB + 0x0C], 0x40);
         for (uint8_t off : {0x04, 0x12, 0x13, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20, 0x21, 0x25, 0x26, 0x2B, 0x2C, 0x40})
           EXPECT_EQ(t.wram[r + off], 0x5A) << std::hex << int(off);
         EXPECT_EQ(t.wram[0x38AA + 1], 7);
         EXPECT_EQ(t.wram[0x35A2], 0x99);
         ASSERT_NE(first_at(t, 0x0392EF), nullptr);
         EXPECT_EQ(first_at(t, 0x0392EF)->Y, 0x0083);
         EXPECT_EQ(first_at(t, 0x039199), nullptr);
         // List 16 is the end mark alone: one $FF, the quads of the slot
         // all $FF so no record group is written, and the count takes the
         // $FF pair and the one behind it.
         EXPECT_EQ(t.wram[0x397F + 20], 0xFF);
         EXPECT_EQ(t.wram[0x3605], 2);
         EXPECT_EQ(r16(t, 0x360E), 600 + 2 * 60);
         EXPECT_EQ(r16(t, 0x2896), 600);
         EXPECT_TRUE(holds(t, 0x3B5F + 160, std::vector<uint8_t>(160, 0x5A)));
         EXPECT_TRUE(holds(t, 0x531F + 20, std::vector<uint8_t>(20, 0x77)));  // the upper set untouched
       }},
      {"template 1: +0 = $7F, flags $03, +6 = $05, dp $BD set, an odd pair list",
       [] {
         record_setup_state(0, 1);
         dp(0xBD) = 1;
         w(0x7E29B5) = 4;
         w(0x7E29A2) = 0xDF;
         w(0x7E3582) = 0x10;
         w(0x7E3983) = 0xFF;  // behind the list's end mark: the next pair's first byte
       },
       [](const Trace& t) {
         uint32_t r = entity_record(0);
         EXPECT_EQ(t.wram[r + 0x2F], 0x89);
         EXPECT_EQ(t.wram[0x3582], 0x10);
         EXPECT_EQ(t.wram[r + 0x05], 0x20);
         EXPECT_EQ(t.wram[0x38D0 + 4], 0x01);
         EXPECT_EQ(t.wram[r + 0x3B], 0x10);
         EXPECT_GE(t.wram[r + 0x15], 0x10);
         EXPECT_LE(t.wram[r + 0x15], 0x30);
         EXPECT_EQ(r16(t, r + 0x0B), 0x0FFF);
         EXPECT_TRUE(holds(t, r + 0x1B, rom_bytes(0x0EA380 + 3 * 0xDF, 3)));
         ASSERT_NE(first_at(t, 0x0392EF), nullptr);
         EXPECT_EQ(first_at(t, 0x0392EF)->Y, 0x0000);
         // Pairs (2,3) and (5,$FF); quad list 2 is empty, 5 holds $FE $05.
         EXPECT_TRUE(holds(t, 0x397F, {0x02, 0x03, 0x05, 0xFF, 0xFF}));
         EXPECT_TRUE(holds(t, 0x3A1F, {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x05, 0xFF, 0xFF}));
         EXPECT_TRUE(holds(t, 0x3B5F + 16, record_of(0xFE)));
         EXPECT_TRUE(holds(t, 0x3B5F + 20, record_of(0x05)));
         EXPECT_TRUE(holds(t, 0x405F, {0x31, 0x32, 0x33, 0xFF}));
         EXPECT_EQ(t.wram[0x3604], 3);
         EXPECT_EQ(r16(t, 0x360C), 3 * 60);
       }},
      {"template 2: flags $04, the upper set from +10, $38AA wraps",
       [] { record_setup_state(2, 2); w(0x7E38AC) = 0xFF; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x38AA + 2], 0x00);
         EXPECT_EQ(t.wram[0x35A2], 0x13);
         const Boundary* b = first_at(t, 0x039199);
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->Y, 0x0000);
         EXPECT_EQ(b->X, 0x0002);
         // Upper list 19: four pairs; quads 1, 3, 5 and 7.
         EXPECT_TRUE(holds(t, 0x531F + 40, {1, 2, 3, 4, 5, 6, 7, 8, 0xFF}));
         EXPECT_TRUE(holds(t, 0x53BF + 80, {0x20, 0x21, 0x22, 0x23, 0x30, 0xFF, 0xFF, 0xFF, 0xFE, 0x05, 0xFF, 0xFF,
                                            0x50, 0x51, 0xFF, 0xFF}));
         EXPECT_TRUE(holds(t, 0x54FF + 320, record_of(0x20)));
         EXPECT_TRUE(holds(t, 0x54FF + 320 + 12, record_of(0x23)));
         EXPECT_TRUE(holds(t, 0x54FF + 320 + 16, record_of(0x30)));
         EXPECT_TRUE(holds(t, 0x54FF + 320 + 20, {0x5A, 0x5A, 0x5A, 0x5A}));  // a quad byte of $FF
         EXPECT_EQ(t.wram[0x59FF + 1200], 0xFF);  // pair (1,2): sequence list 2 is the end mark alone
         EXPECT_TRUE(holds(t, 0x59FF + 1260, {0x41, 0x42, 0xFF}));
         // Lower list 18 opens with a pair of $00: no pair counted.
         EXPECT_EQ(t.wram[0x3604 + 2], 0);
         EXPECT_EQ(r16(t, 0x360C + 4), 1200);
       }},
      {"template 3: flags $80 (three option bytes), sequences from $B6C0",
       [] { record_setup_state(3, 3); w(0x7E38EF) = 1; },
       [](const Trace& t) {
         uint32_t r = entity_record(3);
         EXPECT_EQ(t.wram[r + 0x19], 0xAA);
         EXPECT_EQ(t.wram[r + 0x1E], 0xBB);
         EXPECT_EQ(t.wram[r + 0x1F], 0xCC);
         ASSERT_NE(first_at(t, 0x0392EF), nullptr);
         EXPECT_EQ(first_at(t, 0x0392EF)->Y, 0x0003);
         // List 20: (6,9), then a pair of $00 that the count stops at.
         EXPECT_EQ(t.wram[0x3604 + 3], 1);
         EXPECT_EQ(r16(t, 0x360C + 6), 1800 + 60);
         EXPECT_TRUE(holds(t, 0x405F + 1800, {rom_at(0x0EB6C0 + 18), 0xFF}));
         EXPECT_TRUE(holds(t, 0x405F + 1860, {rom_at(0x0EB6C0 + 4), 0xFF}));
       }},
      {"template 4: flags $FC, all ten option bytes, slot 7",
       [] { record_setup_state(7, 4); },
       [](const Trace& t) {
         uint32_t r = entity_record(7);
         EXPECT_TRUE(holds(t, r + 0x19, {0x01}));
         EXPECT_EQ(t.wram[r + 0x1E], 0x02);
         EXPECT_EQ(t.wram[r + 0x1F], 0x03);
         EXPECT_EQ(t.wram[r + 0x26], 0x85);
         EXPECT_EQ(t.wram[r + 0x25], 0x5A);
         EXPECT_EQ(t.wram[r + 0x2B], 0x06);
         EXPECT_EQ(t.wram[r + 0x2C], 0x07);
         EXPECT_EQ(t.wram[r + 0x20], 0xA0);
         EXPECT_EQ(t.wram[r + 0x21], 0xA0);
         EXPECT_EQ(t.wram[r + 0x04], 0x40);
         for (uint8_t off : {0x12, 0x13, 0x17, 0x18}) EXPECT_EQ(t.wram[r + off], 0x44);
         EXPECT_EQ(t.wram[r + 0x40], 0x55);
         EXPECT_EQ(t.wram[0x35A2], 0x15);
         EXPECT_EQ(t.wram[0x38AA + 7], 8);
         ASSERT_NE(first_at(t, 0x039199), nullptr);
         EXPECT_EQ(first_at(t, 0x039199)->Y, 0x0009);
         // Lower list 22: ten pairs, the end mark on the first byte of the
         // next array; seven pairs before the one of $00.
         EXPECT_EQ(t.wram[0x397F + 140], 0x07);
         EXPECT_EQ(t.wram[0x3A1F], 0xFF);
         EXPECT_EQ(t.wram[0x3604 + 7], 7);
         EXPECT_EQ(r16(t, 0x360C + 14), 4200 + 7 * 60);
         // Its first sequence (list 1) is 70 bytes: the second entry (the
         // end mark alone) lands on its byte 60, the rest stays.
         EXPECT_EQ(t.wram[0x405F + 4200 + 59], 60);
         EXPECT_EQ(t.wram[0x405F + 4200 + 60], 0xFF);
         EXPECT_EQ(t.wram[0x405F + 4200 + 61], 62);
         // Upper list 21: nine pairs; pair 8 (2,1) writes list 1 into the
         // last room of the upper SequenceArray, which ends at $6CBE.
         EXPECT_EQ(t.wram[0x59FF + 4200 + 480], 1);
         EXPECT_EQ(t.wram[0x59FF + 4200 + 480 + 70], 0xFF);
         EXPECT_LE(0x59FF + 4200 + 480 + 70, 0x6CBE);
       }},
      {"template 5: first bit-6 byte $05 goes to +$25", [] { record_setup_state(4, 5); },
       [](const Trace& t) {
         uint32_t r = entity_record(4);
         EXPECT_EQ(t.wram[r + 0x25], 0x05);
         EXPECT_EQ(t.wram[r + 0x26], 0x5A);
         EXPECT_EQ(t.wram[r + 0x2B], 0x09);
         EXPECT_EQ(t.wram[r + 0x2C], 0x0A);
       }},
      {"template 6: bit-5 byte $20", [] { record_setup_state(5, 6); },
       [](const Trace& t) {
         uint32_t r = entity_record(5);
         EXPECT_EQ(t.wram[r + 0x20], 0x20);
         EXPECT_EQ(t.wram[r + 0x21], 0x5A);
         EXPECT_EQ(t.wram[r + 0x04], 0x40);
       }},
      {"template 7: bit-5 byte $10", [] { record_setup_state(6, 7); },
       [](const Trace& t) {
         uint32_t r = entity_record(6);
         EXPECT_EQ(t.wram[r + 0x20], 0x10);
         EXPECT_EQ(t.wram[r + 0x21], 0x5A);
         EXPECT_EQ(t.wram[r + 0x04], 0x5A);
       }},
      {"template 40: a pointer below $A860 reads $0F:9000", [] { record_setup_state(0, 40); },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[entity_record(0) + 0x70], 0xFF);
         EXPECT_EQ(t.wram[entity_record(0) + 0x02], 0x7F);
       }},
      {"template 41: the pointer $A860 reads $0E:A860", [] { record_setup_state(0, 41); },
       [](const Trace& t) { EXPECT_EQ(t.wram[entity_record(0) + 0x70], 0x85); }},
      {"template number $8000 doubles to index 0", [] { record_setup_state(2, 0x00, 0x80); },
       [](const Trace& t) { EXPECT_EQ(t.wram[entity_record(2) + 0x70], 0x85); }},
      {"B = $01 with n = 0 marks $2AF5",
       [] { record_setup_state(0, 0); g_state.A = 0x0100; w(0x7E29F5) = 0; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x2AF5], 0x40);
         EXPECT_EQ(t.wram[0x29F5], 0x00);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace t = checked(0x038FD4, c.set);
    ASSERT_TRUE(t.finished);
    EXPECT_TRUE(engine_handovers(t).empty());
    c.check(t);
  }
}

namespace {

// The slot computation's inputs for party slot k: its engine record and
// entry block cleared (then the case's bytes), $352C = 0, $3978 = $5A, the
// record bytes that only some paths write preset to $5A.
uint8_t& slot_record(uint8_t k, uint8_t off) { return w(0x7E2000 + 0x80u * k + off); }
uint8_t& slot_entry(uint8_t k, uint8_t j, uint8_t b) { return w(0x7E2780 + 0x37u * k + 11u * j + b); }
void slot_state(uint8_t k) {
  w(0x7E3975) = k;
  fill(0x7E2000 + 0x80u * k, 0x80, 0x00);
  fill(0x7E2780 + 0x37u * k, 0x37, 0x00);
  w(0x7E352C) = 0;
  w(0x7E3978) = 0x5A;
  for (uint8_t off : {0x05, 0x21, 0x2D, 0x2E}) slot_record(k, off) = 0x5A;
}
// Entry j of slot k: bytes first, first + 1, ... with byte 4 (bit 7 clear
// keeps it out of the folded entries) and byte 6 as given.
void slot_entry_bytes(uint8_t k, uint8_t j, uint8_t first, uint8_t b4, uint8_t b6) {
  for (uint8_t b = 0; b < 11; ++b) slot_entry(k, j, b) = (uint8_t)(first + b);
  slot_entry(k, j, 4) = b4;
  slot_entry(k, j, 6) = b6;
}
uint8_t bounded(unsigned s) {
  s &= 0xFF;
  return (uint8_t)(s < 0x63 ? s : s < 0xB6 ? 0x63 : 0x01);
}
uint8_t slot_byte(const Trace& t, uint8_t k, uint8_t off) { return t.wram[0x2000 + 0x80u * k + off]; }
// The modifiers of table entry i of $13:FEAC: p where the selecting bit is
// set, q where it is clear.
uint8_t modifier_p(int i) { return rom_at(0x13FEAC + 2 * i); }
uint8_t modifier_q(int i) { return rom_at(0x13FEAD + 2 * i); }

}  // namespace

// The slot computation ($9841) from chosen records and entry blocks, one
// case a row (each run checked against the floor): the +$05 mark, the
// bounded +$14-+$18, the folded entries, the totals with their wraps, caps
// and saturations, the entry buffer and its order, and the values from it.
TEST(EngineUnits, SlotComputationEdgeValues) {
  ASSERT_TRUE(select_module("engine"));
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<void(const Trace&)> check;
  };
  const uint8_t K = 2;
  const Case cases[] = {
      {"$352C = 0 leaves +$05 whatever the entries hold",
       [] { slot_state(K); for (int j = 0; j < 5; ++j) slot_entry(K, j, 0) = 0x80; },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x05), 0x5A); }},
      {"bit 7 of entry 4's byte 0 alone marks +$05",
       [] { slot_state(K); w(0x7E352C) = 1; slot_entry(K, 4, 0) = 0x80; },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x05), 0x80); }},
      {"no byte 0 with bit 7 leaves +$05", [] { slot_state(K); w(0x7E352C) = 1; },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x05), 0x5A); }},
      {"an empty slot: five times q of table entry 0, bounded", [] { slot_state(K); },
       [](const Trace& t) {
         for (int j = 0; j < 5; ++j) EXPECT_EQ(slot_byte(t, K, 0x14 + j), bounded(5 * modifier_q(0))) << j;
         EXPECT_EQ(t.wram[0x396B], 0);
         EXPECT_EQ(t.end.S, 0x1FE0);
       }},
      {"the bounds: 0 and $62 kept, $63-$B5 to 99, $B6 to 1",
       [] {
         slot_state(K);
         const unsigned want[5] = {0x00, 0x62, 0x63, 0xB5, 0xB6};
         for (int j = 0; j < 5; ++j) slot_record(K, 0x0F + j) = (uint8_t)(want[j] - 5 * modifier_q(0));
       },
       [](const Trace& t) {
         const uint8_t bound[5] = {0x00, 0x62, 0x63, 0x63, 0x01};
         for (int j = 0; j < 5; ++j) EXPECT_EQ(slot_byte(t, K, 0x14 + j), bound[j]) << j;
       }},
      {"the bounds: $FF and $B7 to 1, $01, $5A kept, $98 to 99",
       [] {
         slot_state(K);
         const unsigned want[5] = {0xFF, 0x01, 0x5A, 0xB7, 0x98};
         for (int j = 0; j < 5; ++j) slot_record(K, 0x0F + j) = (uint8_t)(want[j] - 5 * modifier_q(0));
       },
       [](const Trace& t) {
         const uint8_t bound[5] = {0x01, 0x01, 0x5A, 0x01, 0x63};
         for (int j = 0; j < 5; ++j) EXPECT_EQ(slot_byte(t, K, 0x14 + j), bound[j]) << j;
       }},
      {"byte 7 of $FF adds p of table entry 7 to all five",
       [] { slot_state(K); for (int j = 0; j < 5; ++j) slot_entry(K, j, 7) = 0xFF; },
       [](const Trace& t) {
         for (int j = 0; j < 5; ++j) EXPECT_EQ(slot_byte(t, K, 0x14 + j), bounded(5 * modifier_p(7))) << j;
       }},
      {"entries 3 and 4 folded",
       [] {
         slot_state(K);
         slot_entry(K, 3, 4) = 0x80;
         slot_entry(K, 4, 4) = 0x80;
         slot_entry(K, 3, 8) = 0x11;
         slot_entry(K, 4, 8) = 0x22;
         slot_entry(K, 3, 3) = 0x90;
         slot_entry(K, 4, 3) = 0x90;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x396B], 2);
         EXPECT_EQ(t.wram[0x396D], 0x22);
         EXPECT_EQ(t.wram[0x396E], 0x11);
         EXPECT_EQ(t.wram[0x3973], 0x20);
         EXPECT_EQ(slot_byte(t, K, 0x25), 0x33);
         EXPECT_EQ(slot_byte(t, K, 0x26), 0x00);
         EXPECT_EQ(slot_byte(t, K, 0x24), 0x20);  // the folded sum wrapped, so no carry to saturate
         EXPECT_EQ(t.wram[0x3977] & 0xC0, 0);       // folded entries are never buffered
       }},
      {"entry 4 folded alone", [] { slot_state(K); slot_entry(K, 4, 4) = 0x80; slot_entry(K, 4, 8) = 0x44; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x396B], 1);
         EXPECT_EQ(t.wram[0x396D], 0x44);
         EXPECT_EQ(t.wram[0x396E], 0x00);
       }},
      {"entry 3 folded alone, whatever +$33 says",
       [] { slot_state(K); slot_entry(K, 3, 4) = 0x80; slot_entry(K, 3, 8) = 0x55; slot_record(K, 0x33) = 0xFF; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x396D], 0x55);
         EXPECT_EQ(t.wram[0x396E], 0x55);
         EXPECT_EQ(t.wram[0x3977], 0x00);
         EXPECT_EQ(t.wram[0x289C], 0x00);
       }},
      {"byte 8 of $81 and $02; +$21 from +$26 = $81",
       [] { slot_state(K); slot_entry(K, 0, 8) = 0x81; slot_entry(K, 1, 8) = 0x02; },
       [](const Trace& t) {
         EXPECT_EQ(slot_byte(t, K, 0x25), 0x02);
         EXPECT_EQ(slot_byte(t, K, 0x26), 0x81);
         EXPECT_EQ(slot_byte(t, K, 0x20), 0x01);
         EXPECT_EQ(slot_byte(t, K, 0x21), 0x82);
       }},
      {"+$26 = $84 leaves +$21; +$29 starts from it and caps at 99",
       [] { slot_state(K); slot_entry(K, 0, 8) = 0x84; },
       [](const Trace& t) {
         EXPECT_EQ(slot_byte(t, K, 0x21), 0x5A);
         EXPECT_EQ(slot_byte(t, K, 0x29), 99);
       }},
      {"+$26 = $FF gives +$21 = $9B", [] { slot_state(K); slot_entry(K, 0, 8) = 0xFF; },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x21), 0x9B); }},
      {"+$29: $80 + $7F + $7F + $02 wraps to $80, stored as 99",
       [] {
         slot_state(K);
         slot_entry(K, 0, 8) = 0x80;
         slot_entry(K, 0, 2) = 0x7F;
         slot_entry(K, 1, 2) = 0x7F;
         slot_entry(K, 2, 2) = 0x02;
       },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x29), 99); }},
      {"+$29: $FD + $396C = $10 wraps to $0D",
       [] {
         slot_state(K);
         slot_entry(K, 0, 8) = 0x80;
         for (int j = 0; j < 3; ++j) slot_entry(K, j, 2) = 0xFF;  // bit 7 masked off
         slot_entry(K, 3, 4) = 0x80;
         slot_entry(K, 3, 2) = 0x10;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x396C], 0x10);
         EXPECT_EQ(slot_byte(t, K, 0x29), 0x0D);
       }},
      {"+$2A: a carry inside the loop is lost, $2C + $0A",
       [] {
         slot_state(K);
         for (int j = 0; j < 5; ++j) slot_record(K, 0x0F + j) = (uint8_t)(0x100 - 5 * modifier_q(0));
         slot_entry(K, 0, 1) = 0xC8;
         slot_entry(K, 1, 1) = 0x64;
         slot_entry(K, 3, 4) = 0x80;
         slot_entry(K, 3, 1) = 0x0A;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3968], 0);
         EXPECT_EQ(slot_byte(t, K, 0x2A), 0x36);
       }},
      {"+$28 = 12 + 15 x 2",
       [] {
         slot_state(K);
         slot_record(K, 0x02) = 0xF0;
         slot_record(K, 0x10) = (uint8_t)(0x163 - 5 * modifier_q(0));
         slot_entry(K, 3, 4) = 0x80;
         slot_entry(K, 4, 4) = 0x80;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3967], 99);
         EXPECT_EQ(slot_byte(t, K, 0x28), 42);
       }},
      {"+$01 = $F6 sets bit 0 of $3977, nothing buffered: the ROM base of +$1C",
       [] { slot_state(K); slot_record(K, 0x01) = 0xF6; slot_record(K, 0x02) = 0xFC; },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3977], 0x01);
         EXPECT_EQ(slot_byte(t, K, 0x1C), (uint8_t)std::min(99, (rom_at(0x0F9102) + 63) & 0xFF));
         EXPECT_EQ(slot_byte(t, K, 0x1C), 47);
         EXPECT_EQ(slot_byte(t, K, 0x2D), 0x5A);
         EXPECT_EQ(slot_byte(t, K, 0x01), 0xF6);
         EXPECT_EQ(slot_byte(t, K, 0x19), 0);
         EXPECT_EQ(slot_byte(t, K, 0x1A), 0);
       }},
      {"+$01 = $07 leaves bit 0 clear", [] { slot_state(K); slot_record(K, 0x01) = 0x07; },
       [](const Trace& t) { EXPECT_EQ(t.wram[0x3977], 0x00); }},
      {"entry 4 alone moves into the first half",
       [] { slot_state(K); slot_record(K, 0x35) = 0x01; slot_entry_bytes(K, 4, 0x21, 0x25, 0x27); },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3977], 0x80);
         EXPECT_EQ(t.wram[0x3978], 0x5A);
         EXPECT_TRUE(holds(t, 0x289C, {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B}));
         EXPECT_TRUE(holds(t, 0x28A7, std::vector<uint8_t>(11, 0)));
       }},
      {"both buffered, byte 6 = $3F: kept in order",
       [] {
         slot_state(K);
         slot_record(K, 0x33) = 0xFF;
         slot_record(K, 0x35) = 0xFF;
         slot_entry_bytes(K, 3, 0x11, 0x15, 0x3F);
         slot_entry_bytes(K, 4, 0x21, 0x25, 0x27);
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3977], 0xC0);
         EXPECT_EQ(t.wram[0x3978], 0x5A);
         EXPECT_EQ(t.wram[0x289C], 0x11);
         EXPECT_EQ(t.wram[0x28A7], 0x21);
         EXPECT_EQ(slot_byte(t, K, 0x19), 0x19 | 0x29);
         EXPECT_EQ(slot_byte(t, K, 0x1A), 0x16 | 0x26);
         EXPECT_EQ(slot_byte(t, K, 0x1E), 0x1A | 0x2A);
         EXPECT_EQ(slot_byte(t, K, 0x1F), 0x1B | 0x2B);
         EXPECT_EQ(slot_byte(t, K, 0x2D), 0x5A);  // bits 7-6 = 11: not written
       }},
      {"both buffered, byte 6 = $80: order kept, $3978 = $80",
       [] {
         slot_state(K);
         slot_record(K, 0x33) = 1;
         slot_record(K, 0x35) = 1;
         slot_entry_bytes(K, 3, 0x11, 0x15, 0x80);
         slot_entry_bytes(K, 4, 0x21, 0x25, 0x27);
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3977], 0xA0);
         EXPECT_EQ(t.wram[0x3978], 0x80);
         EXPECT_EQ(t.wram[0x289C], 0x11);
         EXPECT_EQ(slot_byte(t, K, 0x01) & 0x20, 0x20);
       }},
      {"both buffered, byte 6 = $40: exchanged, $3978 = $40",
       [] {
         slot_state(K);
         slot_record(K, 0x33) = 1;
         slot_record(K, 0x35) = 1;
         slot_record(K, 0x01) = 0x06;
         slot_entry_bytes(K, 3, 0x11, 0x15, 0x40);
         slot_entry_bytes(K, 4, 0x21, 0x25, 0x27);
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3977], 0xA1);
         EXPECT_EQ(t.wram[0x3978], 0x40);
         EXPECT_EQ(t.wram[0x289C], 0x21);
         EXPECT_EQ(t.wram[0x28A7], 0x11);
         EXPECT_TRUE(holds(t, 0x28B2, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x40, 0x18, 0x19, 0x1A, 0x1B}));
       }},
      {"+$1C, two entries: $FF and $7F with $3965 = $FC halve to 62",
       [] {
         slot_state(K);
         slot_record(K, 0x33) = 1;
         slot_record(K, 0x35) = 1;
         slot_record(K, 0x02) = 0xFC;
         slot_entry_bytes(K, 3, 0x11, 0x15, 0x00);
         slot_entry_bytes(K, 4, 0x21, 0x25, 0x27);
         slot_entry(K, 3, 2) = 0xFF;
         slot_entry(K, 4, 2) = 0x7F;
       },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x1C), 62); }},
      {"+$1C, two entries: $50 and $60 with $3965 = $10 give 92",
       [] {
         slot_state(K);
         slot_record(K, 0x33) = 1;
         slot_record(K, 0x35) = 1;
         slot_record(K, 0x02) = 0x10;
         slot_entry_bytes(K, 3, 0x11, 0x15, 0x00);
         slot_entry_bytes(K, 4, 0x21, 0x25, 0x27);
         slot_entry(K, 3, 2) = 0x50;
         slot_entry(K, 4, 2) = 0x60;
       },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x1C), 92); }},
      {"+$1D with bit 0: $7F doubled + 2 carries",
       [] {
         slot_state(K);
         slot_record(K, 0x01) = 0x06;
         slot_record(K, 0x02) = 0x7F;
         slot_record(K, 0x0F) = (uint8_t)(0x100 - 5 * modifier_q(0));
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3966], 0);
         EXPECT_EQ(slot_byte(t, K, 0x1D), 0xFF);
       }},
      {"+$1D with bit 0: $80 doubled loses bit 7",
       [] {
         slot_state(K);
         slot_record(K, 0x01) = 0x06;
         slot_record(K, 0x02) = 0x80;
         slot_record(K, 0x0F) = (uint8_t)(0x100 - 5 * modifier_q(0));
       },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x1D), 2); }},
      {"+$1D, one entry: the chained carry is not saturated; +$2D/+$2E doubled",
       [] {
         slot_state(K);
         slot_record(K, 0x33) = 1;
         slot_record(K, 0x02) = 0x40;
         slot_record(K, 0x0F) = (uint8_t)(0x140 - 5 * modifier_q(0));
         slot_record(K, 0x41) = 0x7F;
         slot_record(K, 0x42) = 0x10;
         slot_entry_bytes(K, 3, 0x11, 0x15, 0x00);
         slot_entry(K, 3, 1) = 0xF0;
         slot_entry(K, 3, 0) = 0x20;
         slot_record(K, 0x01) = 0x05;
       },
       [](const Trace& t) {
         EXPECT_EQ(t.wram[0x3966], 0x40);
         EXPECT_EQ(slot_byte(t, K, 0x1D), 0x11);
         EXPECT_EQ(slot_byte(t, K, 0x2D), 0xFE);
         EXPECT_EQ(slot_byte(t, K, 0x2E), 0x78 + 0x10);
         EXPECT_EQ(slot_byte(t, K, 0x01), 0x25);
       }},
      {"+$2D, one entry: +$41 = $80 gives 99, $40 gives $80",
       [] {
         slot_state(K);
         slot_record(K, 0x35) = 1;
         slot_entry_bytes(K, 4, 0x21, 0x25, 0x27);
         slot_record(K, 0x41) = 0x80;
       },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x2D), 99); }},
      {"+$1D, two entries: u + t carries",
       [] {
         slot_state(K);
         slot_record(K, 0x33) = 1;
         slot_record(K, 0x35) = 1;
         slot_record(K, 0x0F) = (uint8_t)(0x100 - 5 * modifier_q(0));
         slot_entry_bytes(K, 3, 0x11, 0x15, 0x00);
         slot_entry_bytes(K, 4, 0x21, 0x25, 0x27);
         slot_entry(K, 3, 1) = 0x80;
         slot_entry(K, 4, 1) = 0x80;
       },
       [](const Trace& t) { EXPECT_EQ(slot_byte(t, K, 0x1D), 0xFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace t = checked(0x039841, c.set);
    ASSERT_TRUE(t.finished);
    EXPECT_TRUE(engine_handovers(t).empty());
    c.check(t);
  }
  // The divided path ($3977 = $A0 with +$00 AND $C0 AND $3978 not 0): q
  // less a fifth of it; with $3978 = $40 and +$00 = $80 no division.
  struct Divided {
    uint8_t first1, second1, b6;  // byte 1 of entries 3 and 4, byte 6 of entry 3
    uint8_t top, q;               // record +$00 and the value of +$1D
  };
  for (Divided d : {Divided{0xC8, 0x00, 0x80, 0x80, 80}, Divided{0xFE, 0x80, 0x80, 0xC0, 204},
                    Divided{0x08, 0x00, 0x80, 0x80, 4}, Divided{0x00, 0x00, 0x80, 0x80, 0},
                    Divided{0x80, 0xFE, 0x40, 0x80, 0xFF}}) {
    SCOPED_TRACE(testing::Message() << "q from $" << std::hex << int(d.first1) << " $" << int(d.second1));
    Trace t = checked(0x039841, [&] {
      slot_state(K);
      slot_record(K, 0x00) = d.top;
      slot_record(K, 0x33) = 1;
      slot_record(K, 0x35) = 1;
      slot_record(K, 0x0F) = (uint8_t)(0x100 - 5 * modifier_q(0));  // b = 0
      slot_record(K, 0x41) = 40;
      slot_record(K, 0x42) = 0xF0;
      slot_entry_bytes(K, 3, 0x11, 0x15, d.b6);
      slot_entry_bytes(K, 4, 0x21, 0x25, 0x27);
      slot_entry(K, 3, 1) = d.first1;
      slot_entry(K, 4, 1) = d.second1;
    });
    EXPECT_EQ(t.wram[0x3977] & 0xE0, 0xA0);
    EXPECT_EQ(slot_byte(t, K, 0x1D), d.q);
    EXPECT_EQ(slot_byte(t, K, 0x2D), 99);  // 3 x min(33, 40)
    // +$2E = +$42 + the second half's byte 1, $FF on a carry.
    uint8_t second = d.b6 == 0x40 ? d.first1 : d.second1;
    EXPECT_EQ(slot_byte(t, K, 0x2E), second + 0xF0 > 0xFF ? 0xFF : (uint8_t)(second + 0xF0));
  }
}

// The slot computation keeps nothing between runs: run again on the work RAM
// its first run left, it leaves the same record bytes (+$14-+$18 rebuilt
// from +$0F-+$13, +$2D/+$2E from +$41/+$42, no input written).
TEST(EngineUnits, SlotComputationTwiceAlike) {
  ASSERT_TRUE(select_module("engine"));
  for (uint8_t slot : {0, 3}) {
    SCOPED_TRACE(int(slot));
    Start s{0x7E, 0x0000, 0x00, 1, 77u + slot};
    Trace first = run_engine(s, 0x039841, true, CallKind::Jsr, 0, 0, [&] {
      w(0x7E3975) = slot;
      w(0x7E352C) = 1;
    });
    ASSERT_TRUE(first.finished);
    Trace again = checked(0x039841, [&] { std::copy(first.wram.begin(), first.wram.end(), g_con.wram); });
    uint32_t rec = 0x2000u + 0x80u * slot;
    for (uint32_t k = 0; k < 0x80; ++k) EXPECT_EQ(again.wram[rec + k], first.wram[rec + k]) << "+$" << std::hex << k;
  }
}

// The routines whose paths need several of their inputs at once: each from
// 300 seeds.
TEST(EngineUnits, DecisionRoutinesOverManySeeds) {
  ASSERT_TRUE(select_module("engine"));
  const std::set<uint32_t> picked = {0x03851A, 0x038ED6, 0x0394B2, 0x039681, 0x039841, 0x039E36};
  Sweep sweep;
  for (const Compiled& e : compiled_entries()) {
    if (!picked.count(e.address)) continue;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
      Start s{0x7E, 0x0000, 0x00, e.m, seed * 7919 + e.address};
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e.address << " seed " << s.seed);
      ASSERT_TRUE(sweep.same([&](bool compiled) { return run_engine(s, e.address, compiled, call_of(e.address)); }));
    }
  }
}

// The countdown's values, one lockstep run each: every slot asked for
// ($3601 = $FFFF) with slot 0's mask all set, its first counter done or not
// (flag bit 0 clear, the word 1 or 2) or passed on (bit 0 set), the six
// counters after it at 0, 1 or 2 with the slot's last count 0 or 1.
TEST(EngineUnits, CountdownEdgeValues) {
  ASSERT_TRUE(select_module("engine"));
  auto slots = [](uint8_t first_flag, uint8_t first, uint8_t rest, uint8_t last) {
    w(0x7E3601) = w(0x7E3602) = 0xFF;
    for (int k = 0; k < 13 * 0x15 + 8; ++k) w(0x7E2A04 + k) = 0;
    for (int y = 0; y < 26; ++y) w(0x7E29EA + y) = y < 2 ? 0xFF : 0x00;
    w(0x7E2A04) = first;
    w(0x7E2A06) = first_flag;
    for (int k = 1; k <= 6; ++k) w(0x7E2A04 + 3 * k) = rest;
    w(0x7E35A4) = last;
    w(0x7E35A5) = 0;
  };
  struct Case {
    uint8_t first_flag, first, rest, last;
  };
  for (Case c : {Case{0, 1, 0, 0}, Case{0, 2, 0, 0}, Case{1, 0, 0, 0}, Case{1, 0, 1, 1}, Case{1, 0, 2, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.first_flag) << " " << int(c.first) << " " << int(c.rest) << " "
                                    << int(c.last));
    checked(0x039681, [&] { slots(c.first_flag, c.first, c.rest, c.last); });
  }
}
