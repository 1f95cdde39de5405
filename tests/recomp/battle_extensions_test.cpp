// The battle program's services at the end of bank 14 ($14:FD00-$FFF1) and
// its extensions at the end of bank 1E ($1E:FCCD-$FE88), recompiled from the
// synthetic title image with the title's configuration: every entry in
// lockstep with the interpreter floor from the battle program's calling
// states, forced yields and hand-overs at every instruction, the hand-overs
// at the register accesses and the listed instructions, and the routines'
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bank02_lockstep.h"
#include "expected_list.h"

using namespace lockstep;

namespace {

// The routines that return by RTS (the joypad byte, the map store, the
// record offsets and the index widening) are called by JSR, the others by
// JSL.
bool returns_short(uint32_t a) {
  return a == 0x14FD90 || a == 0x14FE63 || a == 0x1EFD91 || a == 0x1EFD93 || a == 0x1EFE84;
}
CallKind call_of(uint32_t a) { return returns_short(a) ? CallKind::Jsr : CallKind::Jsl; }
CallKind dispatch_of(uint32_t a) { return returns_short(a) ? CallKind::JsrDispatch : CallKind::Dispatch; }

// The battle program's calling state: D = $0100 (the PPU set-up: $2100), DB
// $7E or $00, and what each routine's callers pass.
void inputs(uint32_t target, std::mt19937& r) {
  auto lo = [](uint8_t v) { g_state.A = (uint16_t)((g_state.A & 0xFF00) | v); };
  switch (target) {
    case 0x14FD06:
      g_state.Y = (uint16_t)(0x2000 + r() % 0x4000);
      wram16(0x0129, (uint16_t)(r() % 0x2000));
      break;
    case 0x14FD90:
      g_state.X = (uint16_t)(4 + r() % 4);
      g_state.Y = (uint16_t)(0x4218 + g_state.X - 4);
      g_state.DB = 0x00;
      break;
    case 0x14FE63: lo((uint8_t)(r() % 13)); break;
    case 0x1EFCCD:
      g_state.D = 0x2100;
      g_state.DB = 0x00;
      break;
    case 0x1EFD5B: lo((uint8_t)(r() % 43)); break;
    case 0x1EFD93: lo((uint8_t)(r() % 8)); break;
    default: break;
  }
}

std::vector<uint32_t> all_entries() {
  std::vector<uint32_t> out;
  for (const char* u : {"bank14_services", "bank1E_extensions"})
    for (uint32_t a : unit_entries(u)) out.push_back(a);
  return out;
}
std::vector<int> modes_of(uint32_t a) {
  for (const char* u : {"bank14_services", "bank1E_extensions"})
    for (const expected::Routine& r : expected::load(u))
      if (r.address == a) return r.modes;
  return {};
}

Sub battle(uint32_t seed, uint8_t db = 0x7E, uint8_t m = 1) {
  Sub f;
  f.d = 0x0100;
  f.db = db;
  f.m = m;
  f.seed = seed;
  return f;
}
Trace run(uint32_t target, bool compiled, CallKind kind, const Sub& f, const std::function<void()>& set = {},
          uint64_t yield_at = 0, uint64_t handover_at = 0) {
  return run_sub_with(inputs, f, target, compiled, kind, set, yield_at, handover_at);
}
Trace checked(uint32_t target, const std::function<void()>& set = {}, Sub f = battle(0)) {
  if (f.seed == 0) f.seed = target;
  return checked_pair([&](bool compiled) { return run(target, compiled, call_of(target), f, set); });
}
std::vector<uint32_t> own_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if ((pc >> 16) == 0x14 || (pc >> 16) == 0x1E) out.push_back(pc);
  return out;
}

}  // namespace

// Every entry in each mode it is compiled for, by its call and by dispatch,
// with DB $7E and $00, two seeds each.
TEST(BattleExtensionsUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  Sweep sweep;
  for (uint32_t e : all_entries())
    for (int mode : modes_of(e))
      for (bool dispatch : {false, true})
        for (uint8_t db : {0x7E, 0x00})
          for (uint32_t seed : {1u, 2u}) {
            Sub f = battle(e * 7 + seed + db + (dispatch ? 50 : 0), db, (uint8_t)(mode >> 1));
            SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " mode " << mode << " DB=$" << int(db)
                                            << " dispatch " << dispatch);
            CallKind kind = dispatch ? dispatch_of(e) : call_of(e);
            ASSERT_TRUE(sweep.same([&](bool compiled) { return run(e, compiled, kind, f); }));
          }
  EXPECT_TRUE(sweep.native_over(2));
  // Each entry again from work RAM of one edge value a run.
  EdgeSweep edges;
  for (uint32_t e : all_entries())
    for (int mode : modes_of(e)) {
      Sub f = battle(e ^ 0xED6E, 0x7E, (uint8_t)(mode >> 1));
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " mode " << mode << " edge values");
      ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) { return run(e, compiled, call_of(e), f); }));
    }
  EXPECT_GT(edges.runs, 4 * edges.skipped);
}

// A hand-over forced at every instruction of each entry's pass and a yield
// before it (DB = $7E).
TEST(BattleExtensionsUnit, ForcedYieldsAndHandOversAtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_at_each_instruction_of(all_entries(), inputs, call_of, 5, battle(0));
}

// The hand-overs in the two units' code: at the first register access with
// the battle program's DB = $00 (D = $2100 for the PPU set-up) and at the
// untranslated $FDEB and $FD25; nothing else hands over (the JML of $FD5B is
// a tail jump into the battle program's trampoline).
TEST(BattleExtensionsUnit, HandOversOnlyWhereListed) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry;
    uint8_t db;
    std::vector<uint32_t> at;
  };
  // (The joypad read of the shared image is the scripted stand-in: it hands
  // over at its HVBJOY wait, and the script runs in the floor.)
  const Case cases[] = {
      {0x14FD00, 0x7E, {0x14FDEB}}, {0x14FD03, 0x7E, {0x14FD1F}}, {0x14FD0C, 0x7E, {0x14FF11}},
      {0x14FD0F, 0x7E, {0x14FF68}}, {0x14FD90, 0x00, {}},         {0x1EFCCD, 0x00, {0x1EFCCF}},
      {0x1EFD1A, 0x7E, {0x1EFD25}}, {0x1EFD5B, 0x7E, {}},         {0x14FD06, 0x7E, {}},
      {0x14FD09, 0x7E, {}},         {0x14FE63, 0x7E, {}},         {0x14FFD6, 0x7E, {}},
      {0x1EFD91, 0x7E, {}},         {0x1EFD93, 0x7E, {}},         {0x1EFD9C, 0x7E, {}},
      {0x1EFDB6, 0x00, {}},         {0x1EFDD0, 0x7E, {}},         {0x1EFE84, 0x00, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    Trace t = checked(c.entry, [] { wram(0x16B8) = 0; }, battle(c.entry, c.db));
    std::vector<uint32_t> b = own_handovers(t);
    if (c.entry == 0x14FD90) {
      // The byte routine hands over at its register read, by either path.
      ASSERT_EQ(b.size(), 1u);
      EXPECT_TRUE(b[0] == 0x14FDAF || b[0] == 0x14FDB4);
      continue;
    }
    EXPECT_EQ(b, c.at);
  }
  // The word copy in both modes runs natively to its RTL.
  for (uint8_t m : {0, 1}) {
    Trace t = checked(0x14FD09, {}, battle(9, 0x7E, m));
    EXPECT_TRUE(own_handovers(t).empty());
  }
}

// No compiled access of these units reaches the I/O window.
TEST(BattleExtensionsUnit, CompiledCodeNeverTouchesTheIoWindow) {
  ASSERT_TRUE(select_module("main"));
  uint64_t compiled_io = 0;
  for (uint32_t e : all_entries())
    for (uint8_t db : {0x7E, 0x00}) {
      run(e, true, call_of(e), battle(e + db, db));
      compiled_io += g_con.compiled_io;
    }
  EXPECT_EQ(compiled_io, 0u);
}

// The bank 14 services' values.
TEST(BattleExtensionsValues, Bank14Services) {
  ASSERT_TRUE(select_module("main"));
  // Entry 2: A = 0 writes 256 bytes a run, every other byte, the second run
  // $40 after the first's start; carry set fills $00, clear $FF.
  for (uint8_t carry : {0, 1}) {
    Trace t = checked(0x14FD06, [&] {
      g_state.A = (uint16_t)(g_state.A & 0xFF00);
      g_state.c = carry;
      g_state.Y = 0x3000;
      wram16(0x0129, 0x0100);
      for (uint32_t k = 0x3100; k < 0x3400; ++k) wram(k) = 0x5A;
    });
    uint8_t fill = carry ? 0x00 : 0xFF;
    for (uint32_t k = 0; k < 256; ++k) {
      ASSERT_EQ(t.wram[0x3100 + 2 * k], fill) << k;
      ASSERT_EQ(t.wram[0x3140 + 2 * k], fill) << k;
    }
    EXPECT_EQ(t.wram[0x3101 + 2 * 300], 0x5A);  // the bytes between stay
    EXPECT_EQ(t.wram[0x011D], 0);
    EXPECT_EQ(t.wram[0x011E], 0);
    EXPECT_EQ(t.wram[0x011F], fill);
  }
  // Entry 3 in both modes: sixteen words at DB:$A0xx, A kept.
  for (uint8_t m : {0, 1}) {
    uint16_t a0 = 0;
    Trace t = checked(0x14FD09, [&] {
      wram16(0x16AA, 0x1234);
      a0 = g_state.A;
    }, battle(3, 0x7E, m));
    for (int g = 0; g < 4; ++g)
      for (int w = 0; w < 4; ++w) EXPECT_EQ(word_of(t, 0xA002 + 0x40 * g + 8 * w), 0x1234);
    EXPECT_EQ(t.end.X, 0x1234);
    EXPECT_EQ(t.end.A, a0);
  }
  // Entry 4: bytes 0 and 1 of each record in register order, never byte 2.
  {
    Trace t = checked(0x14FD0C, [] {
      for (int k = 0; k < 24; ++k) wram(0x018A + k) = (uint8_t)(0x10 + k);
    }, battle(4, 0x00));
    std::vector<std::pair<uint32_t, uint8_t>> want;
    const uint16_t regs[] = {0x210F, 0x2110, 0x210D, 0x210E, 0x2113, 0x2114, 0x2111, 0x2112};
    for (int k = 0; k < 8; ++k) {
      want.push_back({regs[k], (uint8_t)(0x10 + 3 * k)});
      want.push_back({regs[k], (uint8_t)(0x11 + 3 * k)});
    }
    EXPECT_EQ(register_writes(t), want);
    for (int k = 0; k < 8; ++k) EXPECT_FALSE(read_of(t, 0x00018C + 3 * k));
  }
  // Entry 5: forced blank, dp $88 = $80, the DMA channel 0 set-up.
  {
    Trace t = checked(0x14FD0F, {}, battle(5, 0x00));
    EXPECT_EQ(writes_to(t, 0x2100), std::vector<uint8_t>{0x80});
    EXPECT_EQ(t.wram[0x0188], 0x80);
    EXPECT_EQ(word_writes_to(t, 0x4302), std::vector<uint16_t>{0xE600});
    EXPECT_EQ(word_writes_to(t, 0x4305), std::vector<uint16_t>{0x1000});
    EXPECT_EQ(writes_to(t, 0x420B), std::vector<uint8_t>{0x01});
    EXPECT_EQ(t.end.DB, 0x00 ^ 0x00);
  }
  // The restore request: the DmaRequestBlock, DB = $00.
  {
    Trace t = checked(0x14FFD6);
    EXPECT_EQ(word_of(t, 0x011D), 0x2000);
    EXPECT_EQ(word_of(t, 0x011F), 0xE600);
    EXPECT_EQ(t.wram[0x0121], 0x7E);
    EXPECT_EQ(word_of(t, 0x0122), 0x1000);
    EXPECT_EQ(t.end.DB, 0x00);
    EXPECT_EQ(t.end.A & 0xFF, 0x7E);
    EXPECT_EQ(t.end.X, 0x1000);
  }
  // The map store: the word at $1A05 + the offset table's byte.
  for (uint8_t k : {0, 5, 12}) {
    Trace t = checked(0x14FE63, [&] {
      g_state.A = k;
      g_state.X = 0xBEEF;
    });
    EXPECT_EQ(word_of(t, 0x1A05 + title_rom_at(0x14FE79 + k)), 0xBEEF);
    EXPECT_EQ(t.end.A, 0xBEEF);
  }
  // Entry 0: the 24 default bytes into ButtonMapTable 0 (in the floor).
  {
    Trace t = checked(0x14FD00);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(t.wram[0x1A05 + k], title_rom_at(0x14FE86 + k));
  }
}

// The bank 1E extensions' values.
TEST(BattleExtensionsValues, Bank1EExtensions) {
  ASSERT_TRUE(select_module("main"));
  // The PPU set-up with D = $2100: A's low byte $02 when it hands over at
  // $FCCF, then the 24 writes in order, and A = $21E0 at the return.
  {
    Trace t = checked(0x1EFCCD, {}, battle(1, 0x00));
    const std::pair<uint32_t, uint8_t> want[] = {
        {0x2101, 0x02}, {0x2102, 0x00}, {0x2103, 0x00}, {0x2105, 0x00}, {0x2106, 0x00}, {0x2107, 0x62},
        {0x2108, 0x6A}, {0x2109, 0x72}, {0x210A, 0x7A}, {0x210B, 0x22}, {0x210C, 0x22}, {0x420B, 0x00},
        {0x420C, 0x00}, {0x2115, 0x80}, {0x2116, 0x00}, {0x2117, 0x00}, {0x212C, 0x1F}, {0x212D, 0x00},
        {0x212E, 0x00}, {0x212F, 0x00}, {0x2130, 0x00}, {0x2131, 0x00}, {0x2133, 0x00}, {0x2132, 0xE0}};
    std::vector<std::pair<uint32_t, uint8_t>> got;
    for (const Access& a : t.accesses)
      if (a.write && (a.addr >> 16) == 0 && (a.addr & 0xFFFF) >= 0x2100 && (a.addr & 0xFFFF) < 0x4400)
        got.push_back({a.addr, a.value});
    using Writes = std::vector<std::pair<uint32_t, uint8_t>>;
    EXPECT_EQ(got, Writes(std::begin(want), std::end(want)));
    EXPECT_EQ(t.end.A, 0x21E0);
    ASSERT_FALSE(t.boundaries.empty());
  }
  // With the battle D = $0100 the same code runs natively: its stores go to
  // work RAM $01nn.
  {
    Trace t = checked(0x1EFCCD, [] { g_state.D = 0x0100; g_state.DB = 0x7E; });
    EXPECT_TRUE(own_handovers(t).empty());
    EXPECT_EQ(t.wram[0x0107], 0x62);
    EXPECT_EQ(t.wram[0x0132], 0xE0);
  }
  // The preset hands over at $FD25 with A = $001F, X = $87D0, Y = $A000.
  {
    uint16_t a = 0, x = 0, y = 0;
    uint8_t m = 9;
    Trace t = checked(0x1EFD1A, [&] {
      edit_once_at(0x1EFD25, [&] {
        a = g_state.A;
        x = g_state.X;
        y = g_state.Y;
        m = g_state.m;
      });
    });
    EXPECT_EQ(a, 0x001F);
    EXPECT_EQ(x, 0x87D0);
    EXPECT_EQ(y, 0xA000);
    EXPECT_EQ(m, 0);
  }
  // Record offsets: 6n up to record 42, record 43 gives 2; dp $44 adds 256.
  struct Off {
    uint8_t n, h;
    uint16_t x;
  };
  for (const Off& o : {Off{0, 0, 0}, Off{7, 0, 42}, Off{42, 0, 252}, Off{43, 0, 2}, Off{3, 1, 0x0112}}) {
    Trace t = checked(0x1EFD93, [&] {
      g_state.A = o.n;
      g_state.c = 0;
      wram(0x0144) = o.h;
    });
    EXPECT_EQ(t.end.X, o.x) << int(o.n);
  }
  // Copy out and back leaves the table; the swap twice restores it, and with
  // equal numbers changes nothing; S is back after each.
  {
    Trace t = checked(0x1EFD9C, [] { wram(0x01E8) = 5; });
    for (int k = 0; k < 6; ++k) EXPECT_EQ(t.wram[0x1B81 + k], t.wram[0x1BCD + 30 + k]);
    EXPECT_EQ(t.end.X, 30);
    std::vector<uint8_t> before;
    for (uint8_t other : {6, 1}) {
      Trace u = checked(0x1EFDD0, [&] {
        wram(0x01D9) = 1;
        wram(0x01DA) = other;
        before.assign(g_con.wram + 0x1BCD, g_con.wram + 0x1BFD);
      });
      for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(u.wram[0x1BCD + 6 + k], before[6 * other + k]);
        EXPECT_EQ(u.wram[0x1BCD + 6 * other + k], before[6 + k]);
      }
      EXPECT_EQ(u.end.S, 0x1FE0);
    }
  }
  // The sound request: request 2 in the mailbox with the table byte, $80 and
  // $FF, then the sound driver's entry; the return lands at the JSL's caller.
  for (uint8_t n : {0, 5, 42}) {
    Trace t = checked(0x1EFD5B, [&] {
      g_state.A = n;
      wram(0x0144) = 0;
    });
    std::vector<std::pair<uint16_t, uint8_t>> mailbox;
    for (const Access& a : t.accesses)
      if (a.write && (a.addr & 0xFFFF) >= 0x1E00 && (a.addr & 0xFFFF) <= 0x1E03 && mailbox.size() < 4)
        mailbox.push_back({(uint16_t)a.addr, a.value});
    using Box = std::vector<std::pair<uint16_t, uint8_t>>;
    EXPECT_EQ(mailbox, (Box{{0x1E01, title_rom_at(0x1EFD66 + n)}, {0x1E00, 0x02}, {0x1E02, 0x80}, {0x1E03, 0xFF}}));
    EXPECT_EQ(entered(t, 0x048004), 1u);
    EXPECT_EQ(t.end.S, 0x1FE0);
    // The JML went on in the trampoline's compiled entry, PB its bank.
    EXPECT_NE(std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), 0x01875Cu), t.compiled_pcs.end());
  }
}
