// The bank 02 logic units from $02:A80F (states and dispatchers, markers and
// their selection), $02:B835 (sprite entries, digits, requests, the colour
// step), $02:C029 (the stream reader, the command dispatch, slots) and
// $02:C8A5 (the second command dispatch, the sprite phase), recompiled from
// the synthetic title image with the title's configuration: every entry in
// lockstep with the interpreter floor, forced yields and hand-overs at every
// instruction, the hand-overs only at the eight dispatches (each with its
// word in place), the expected lists of the range and the routines' values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "bank02_logic.h"
#include "manifest.h"

using namespace lockstep;
using namespace lockstep::logic;

namespace {

const char* const kUnits[] = {"bank02_states", "bank02_sprites", "bank02_stream", "bank02_commands"};

std::vector<uint32_t> entries() {
  std::vector<uint32_t> out;
  for (const char* u : kUnits)
    for (uint32_t a : unit_entries(u)) out.push_back(a);
  return out;
}

uint16_t rom_word(uint32_t a) { return (uint16_t)(title_rom_at(a) | title_rom_at(a + 1) << 8); }

}  // namespace

// The range $02:9AFC-$CDBE in the expected lists: 90 records, 61 of them
// with an M1X0 entry and no other slot (the 56 of these units and five of
// the first share of the unit from $9989), 29 without any; the six units
// hold 66 alias wrappers, one per entry.
TEST(Bank02Logic, ExpectedListsOfTheRange) {
  size_t records = 0, with_entry = 0, ours = 0, wrappers = 0;
  const uint32_t first_share[] = {0x029B61, 0x029B7F, 0x029BBD, 0x029BC6, 0x029BCF};
  for (const char* u : {"bank02_boxes", "bank02_cells", "bank02_states", "bank02_sprites", "bank02_stream",
                        "bank02_commands"})
    for (const expected::Routine& r : expected::load(u)) {
      SCOPED_TRACE(testing::Message() << std::hex << r.address);
      EXPECT_EQ(r.wrapper, r.modes.empty() ? "-" : expected::entry_stem(r));
      wrappers += !r.modes.empty();
      if (r.address < 0x029AFC || r.address > 0x02CDBE) continue;
      records++;
      if (r.modes.empty()) continue;
      EXPECT_EQ(r.modes, std::vector<int>{2});
      with_entry++;
      ours += std::find(std::begin(first_share), std::end(first_share), r.address) == std::end(first_share);
    }
  EXPECT_EQ(records, 90u);
  EXPECT_EQ(with_entry, 61u);
  EXPECT_EQ(ours, 56u);
  EXPECT_EQ(wrappers, 66u);
}

// Every entry against the floor, by JSR and by dispatch, with the
// accumulator's high byte 0 and 1 and D = $0000 and $0001, two seeds each.
TEST(Bank02Logic, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_every_entry_in_lockstep(entries());
}

// A hand-over forced at every instruction of each entry's pass and a yield
// at the deadline test before it: the floor resumes and finishes exactly.
TEST(Bank02Logic, ForcedYieldsAndHandOversAtEveryInstruction) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_at_each_instruction_of(entries(), inputs, by_jsr, 7);
}

// The eight dispatches hand over at their jump through the stored word, with
// the word in place, and a due deadline there yields instead; every other
// run of these units (the divide's register work aside) runs its own code
// natively to its return.
TEST(Bank02Logic, HandOversOnlyAtTheDispatches) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t entry, at, store;  // the entry, its jump, the store before it
    uint16_t word_at;  // the direct-page word that holds the table word
    uint32_t table;
    std::function<void()> set;
    uint16_t index;  // the table index the set-up gives
  };
  auto idle = [] { wram(0x181E) = wram(0x181F) = wram(0x1820) = 0; };
  const Case cases[] = {
      {0x02A624, 0x02A632, 0x02A630, 0x00, 0x02A4CC, [] { g_state.A = 0x0005; }, 10},
      {0x02A80F, 0x02A81F, 0x02A81D, 0x0E, 0x02A822, [] { wram(0x1820) = 0x21; g_state.A = 0x0000; }, 0x42},
      {0x02ABF2, 0x02AC12, 0x02AC0F, 0x0E, 0x02AC15, [=] { idle(); wram(0xF0B4) = 2; g_state.A = 0; }, 4},
      {0x02AE27, 0x02AE58, 0x02AE55, 0x12, 0x02AE5B, [] { wram(0x6CC0) = 0; wram(0x38) = 0x37; g_state.A = 0; }, 14},
      {0x02BA67, 0x02BA92, 0x02BA90, 0x0E, 0x02BA95, [] { dp(0x60) = 0x85; g_state.A = 0; }, 10},
      {0x02C031, 0x02C048, 0x02C046, 0x00, 0x02C04B, [] { g_state.A = 0x00C9; }, 18},
      {0x02C8A5, 0x02C8B6, 0x02C8B4, 0x00, 0x02C8B9, [] { g_state.A = 0x00FE; }, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.entry);
    uint16_t want = rom_word(c.table + c.index);
    // Stop the floor right at the jump: the word and X as the entry left them.
    Trace t = checked(c.entry, [&] {
      c.set();
      edit_once_at(c.at, [&] { EXPECT_EQ((uint16_t)(dp(c.word_at) | dp(c.word_at + 1) << 8), want); });
    });
    EXPECT_EQ(bank02_handovers(t), std::vector<uint32_t>{c.at});
    EXPECT_EQ(word_of(t, c.word_at), want);
    // A deadline due at the jump: a yield there, the floor resumes and
    // finishes as the run alone.
    Sub f;
    f.seed = c.entry;
    // The jump's deadline test is the one after the last store's.
    Trace y;
    ASSERT_NO_FATAL_FAILURE(expect_yield_at_jump_after(c.entry, f, c.set, c.store, &y));
  }
  // $AC21 idle hands over at $AC4F after $ABF2's own dispatch at $AC12;
  // busy it returns at $AC52.
  {
    Trace t = checked(0x02AC21, [=] {
      idle();
      wram(0xF0B4) = 1;
      wram(0x1823) = 5;
      g_state.A = 0;
    });
    EXPECT_EQ(bank02_handovers(t), (std::vector<uint32_t>{0x02AC12, 0x02AC4F}));
    EXPECT_EQ(word_of(t, 0x0E), rom_word(0x02AC53 + 10));
    Trace u = checked(0x02AC21, [] { wram(0x181F) = 1; });
    EXPECT_TRUE(bank02_handovers(u).empty());
    EXPECT_TRUE(ran_compiled(u, 0x02AC52));
    // The sixth one-shot word's routine comes back with M = 0: $AC21 hands
    // over at the return address and the floor finishes in that mode (the
    // subprogram busy now, by the return at $AC52).
    Trace v = checked(0x02AC21, [=] {
      idle();
      wram(0xF0B4) = 5;
      g_state.A = 0;
    });
    EXPECT_EQ(bank02_handovers(v), (std::vector<uint32_t>{0x02AC12, 0x02AC24}));
    EXPECT_EQ(v.end.m, 0);
    EXPECT_EQ(v.wram[0x181F], 1);
  }
  // Everything else: no hand-over of these units' own code. $B866's calls
  // of the divide hand over inside $85EB (its register accesses) only.
  for (uint32_t e : entries()) {
    if (std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return c.entry == e; }) !=
            std::end(cases) ||
        e == 0x02AC21)
      continue;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    Trace t = checked(e, e == 0x02ABF2 ? std::function<void()>([] { wram(0x1820) = 1; }) : std::function<void()>());
    std::vector<uint32_t> own;
    for (uint32_t pc : bank02_handovers(t))
      if (pc >= 0x02A80F && pc <= 0x02CDBE) own.push_back(pc);
    EXPECT_TRUE(own.empty());
    EXPECT_TRUE(ran_compiled(t, e));
    if (e == 0x02B866) EXPECT_EQ(bank02_handovers(t), (std::vector<uint32_t>{0x0285F4, 0x0285F4}));
  }
}

// Values of the unit from $A80F: the fill, the counter, the one-shot
// request, the lookup, markers from a code and from a mask, the selection's
// index override and the routine-word pick's remap.
TEST(Bank02Values, StatesAndMarkers) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = checked(0x02AAB6);
    for (int k = 0; k < 60; ++k) EXPECT_EQ(word_of(t, 0x81F4 + 4 * k), 0x0173 + 4 * (k / 12)) << k;
    EXPECT_EQ(word_of(t, 0xEF65), 0x0173);
    EXPECT_EQ(word_of(t, 0xEF67), 0x000C);
    EXPECT_EQ(t.end.X, 0x00F0);
    EXPECT_EQ(t.end.Y, 0x000C);
  }
  struct Tick {
    uint8_t count, after;
    bool stepped;
  };
  for (const Tick& k : {Tick{0, 0, false}, Tick{1, 0, true}, Tick{2, 1, false}}) {
    Trace t = checked(0x02AC21, [&] {
      wram(0x181F) = 1;  // busy
      wram(0xF4AC) = k.count;
      wram(0x38DA) = 0xFF;
    });
    EXPECT_EQ(t.wram[0xF4AC], k.after) << int(k.count);
    EXPECT_EQ(t.wram[0x38DA], k.stepped ? 0x00 : 0xFF) << int(k.count);
  }
  // $ABD0 then $ABF2 idle: entry 2 dispatched, the request cleared.
  {
    Trace t = checked(0x02ABF2, [] {
      wram(0x181E) = wram(0x181F) = wram(0x1820) = 0;
      wram(0xF0B4) = 2;
      g_state.A = 0;
    });
    EXPECT_EQ(t.wram[0xF0B4], 0);
    EXPECT_EQ(word_of(t, 0x0E), rom_word(0x02AC15 + 4));
  }
  // The lookup: first equal byte, or $FF with X = 8.
  for (uint8_t v : {0x11, 0x88, 0x12}) {
    Trace t = checked(0x02AC99, [&] { g_state.A = v; });
    bool found = v != 0x12;
    EXPECT_EQ(t.end.A & 0xFF, found ? (v >> 4) - 1 : 0xFF) << int(v);
    EXPECT_EQ(t.end.X, found ? (v >> 4) - 1 : 8);
    EXPECT_EQ(t.end.c, 1);
  }
  // Markers: a group-one code shows marker 0 at its position; a mask on page
  // two shows the markers of bits 3-0; a disabled selection hides all four.
  {
    Trace t = checked(0x02ACAD, [] {
      g_state.A = 0;
      wram(0xEF8B) = 1;
      wram(0xEF8F) = 0x33;  // code index 2
      wram16(0x6CE3 + 4, 0x5A40);
    });
    EXPECT_EQ(bytes(t, 0xEF76, 4), (std::vector<uint8_t>{0x00, 0x01, 0x01, 0x01}));
    EXPECT_EQ(t.wram[0xEF7A], 0x40);
    EXPECT_EQ(t.wram[0xEF7B], 0x5A);
    EXPECT_EQ(t.wram[0xEF7C], 0x80);
  }
  {
    Trace t = checked(0x02ACAD, [] {
      g_state.A = 0;
      wram(0xEF8B) = 1;
      wram(0xEF8F) = 0x0A;  // mask: bits 3 and 1 on page two show markers 0 and 2
      wram(0x1813) = 0x01;
      for (int p = 0; p < 8; ++p) wram16(0x6CE3 + 2 * p, (uint16_t)(0x1010 * (p + 1)));
      for (int n = 0; n < 4; ++n) wram(0xEF7B + 2 * n) = 0xEE;
    });
    EXPECT_EQ(bytes(t, 0xEF76, 4), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x01}));
    EXPECT_EQ(bytes(t, 0xEF7A, 8), (std::vector<uint8_t>{0x50, 0x50, 0x80, 0xEE, 0x70, 0x70, 0x80, 0xEE}));
    EXPECT_EQ(t.end.X, 4);
    EXPECT_EQ(t.end.Y, 16);
  }
  {
    Trace t = checked(0x02ACAD, [] { wram(0xEF8B) = 0; });
    EXPECT_EQ(bytes(t, 0xEF76, 4), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(t.end.X, 0x0101);
  }
  // The selection: bits 6-4 of the input override the index ($60: $FF,
  // $20: $0D), bit 5 sets $EF8E, and the selector bytes are cleared.
  struct Sel {
    uint8_t input, index, flag;
  };
  for (const Sel& s : {Sel{0x60, 0xFF, 1}, Sel{0xA0, 0x0D, 1}, Sel{0x40, 0x03, 0}}) {
    SCOPED_TRACE(int(s.input));
    Trace t = checked(0x02AD89, [&] {
      g_state.A = s.input;
      dp(0x0E) = 0;
      const uint8_t list[8] = {6, 3, 1, 0, 2, 4, 5, 7};
      for (int k = 0; k < 8; ++k) wram(0xF33B + k) = list[k];
      for (int k = 0; k < 8; ++k) wram(0xF123 + k) = 0xFF;
      wram(0xF123 + 3) = 0;  // the list's second entry names an occupied index
      for (int k = 0; k < 5; ++k) wram(0xF2BC + k) = 1;  // no member passes
    });
    EXPECT_EQ(t.wram[0xEF8C], s.input & 0xF0);
    EXPECT_EQ(t.wram[0xEF8D], s.index);
    EXPECT_EQ(t.wram[0xEF8E], s.flag);
    EXPECT_EQ(bytes(t, 0xEF8F, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(t.wram[0xEF8B], 0);
  }
  // The pick's remap: with $6CC0 set, the table byte for dp $38's low two
  // bits goes into its upper six.
  for (uint8_t mode : {0, 1}) {
    Trace t = checked(0x02AE27, [&] {
      wram(0x6CC0) = mode;
      dp(0x38) = 0x43;
      g_state.A = 0;
    });
    uint8_t v = mode ? (uint8_t)(0x40 | title_rom_at(0x0DFE5D + 3)) : 0x43;
    EXPECT_EQ(t.wram[0x1C], v) << int(mode);
    EXPECT_EQ(word_of(t, 0x12), rom_word(0x02AE5B + 2 * (v & 0x0F)));
    EXPECT_EQ(t.wram[0x14], 0);
  }
}

// Values of the unit from $B835 and the stream: digit codes with the $ED
// base, the record offset's lost carry, the reflections, the colour step,
// the 140-byte fill, the stream byte at $FFFF and the command bytes b and
// b + $80 reaching one word.
TEST(Bank02Values, SpritesDigitsAndStream) {
  ASSERT_TRUE(select_module("main"));
  // Table word 1 ($12F0) + $EF93 $20 + 4 x $41 (8 bits: $04) = $1314.
  {
    Trace t = checked(0x02B835, [] {
      wram(0x1822) = 1;
      wram(0xEF93) = 0x20;
      dp(0x63) = 0x41;
      g_state.A = 0;
    });
    EXPECT_EQ(t.end.X, 0x1314);
    EXPECT_EQ(word_of(t, 0x0E), 0x1314);
  }
  struct Digits {
    uint8_t value;
    uint8_t codes[3];
  };
  for (const Digits& d : {Digits{0, {0xED, 0xED, 0xED}}, Digits{100, {0xEE, 0xED, 0xED}}, Digits{255, {0xEF, 0xF2, 0xF2}}}) {
    SCOPED_TRACE(int(d.value));
    Trace t = checked(0x02B866, [&] {
      wram(0x1822) = 0;
      wram(0xEF93) = 0;
      dp(0x63) = 0;
      g_state.A = 0;
      wram(0x1838) = 0xFF;
      wram(0x2C7D + rom_word(0x02B82B)) = d.value;
    });
    EXPECT_EQ(t.wram[0x1839], d.codes[0]);
    EXPECT_EQ(t.wram[0x183B], d.codes[1]);
    EXPECT_EQ(t.wram[0x183D], d.codes[2]);
    EXPECT_EQ(t.wram[0x1838], 0);
    EXPECT_EQ(t.end.z, 1);
  }
  struct Reflect {
    uint32_t entry;
    uint8_t mode, a, result, c, v;
  };
  for (const Reflect& r : {Reflect{0x02BB09, 1, 0x78, 0x7F, 1, 1}, Reflect{0x02BB09, 0x80, 0xF8, 0xFF, 0, 0},
                           Reflect{0x02BB09, 1, 0xF7, 0x00, 1, 0}, Reflect{0x02BB18, 1, 0x30, 0xBF, 1, 0},
                           Reflect{0x02BB18, 1, 0xF0, 0xFF, 0, 0}, Reflect{0x02BB09, 0, 0x3C, 0x3C, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << r.entry << " " << int(r.a));
    Trace t = checked(r.entry, [&] {
      wram(0x6CC0) = r.mode;
      g_state.A = r.a;
      g_state.c = 1;
      g_state.v = 1;
    });
    EXPECT_EQ(t.end.A & 0xFF, r.result);
    EXPECT_EQ(t.end.c, r.c);
    EXPECT_EQ(t.end.v, r.v);
  }
  struct Colour {
    uint16_t colour;
    uint8_t step;
    uint16_t after;
  };
  for (const Colour& c : {Colour{0x4200, 17, 0x0200}, Colour{0x7FFF, 0, 0x7FFF}, Colour{0x8000, 5, 0x8000},
                          Colour{0x8C63, 3, 0x8000}, Colour{0x8C62, 3, 0x0000}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour << " step " << int(c.step));
    Trace t = checked(0x02BD41, [&] {
      wram16(0x00, c.colour);
      g_state.A = c.step;
    });
    EXPECT_EQ(word_of(t, 0x00), c.after);
    EXPECT_EQ(t.end.m, 1);
  }
  {
    Trace t = checked(0x02BCC0, [] {
      g_state.A = 0x1201;
      for (uint32_t a = 0x7610; a < 0x7850; ++a) wram(a) = 0x5A;
    });
    for (uint32_t a = 0x7610; a < 0x7850; ++a)
      ASSERT_EQ(t.wram[a], a >= 0x7613 && a <= 0x783F && (a - 0x7613) % 4 == 0 ? 0x01 : 0x5A) << std::hex << a;
    EXPECT_EQ(t.end.X, 0x0230);
    EXPECT_EQ(t.end.A, 0x1201);
  }
  // The stream: after $BEC0 the next byte is $7E:33C3; at $FFFF the pointer
  // wraps to $7E:0000.
  {
    Trace t = checked(0x02BEC0);
    EXPECT_EQ(word_of(t, 0x3F), 0x33C2);
    Trace u = checked(0x02C029, [] {
      wram16(0x3F, 0x33C2);
      wram(0x33C3) = 0x9C;
    });
    EXPECT_EQ(u.end.A & 0xFF, 0x9C);
    EXPECT_EQ(word_of(u, 0x3F), 0x33C3);
    Trace w = checked(0x02C029, [] { wram16(0x3F, 0xFFFF); });
    EXPECT_EQ(w.end.A & 0xFF, w.wram[0x0000]);
    EXPECT_EQ(w.end.X, 0x0000);
    EXPECT_TRUE(bank02_handovers(w).empty());
  }
  // Command bytes b and b + $80 reach one word of $C04B.
  for (uint8_t b : {0x40, 0x55, 0x7F}) {
    uint16_t words[2];
    for (int k = 0; k < 2; ++k) {
      Trace t = checked(0x02C031, [&] { g_state.A = (uint8_t)(b + 0x80 * k); });
      words[k] = word_of(t, 0x00);
    }
    EXPECT_EQ(words[0], words[1]) << int(b);
    EXPECT_EQ(words[0], rom_word(0x02C04B + ((2 * (b - 0xC0)) & 0xFF)));
  }
  // The slot offsets wrap at 16 slots; $C5BE runs $C5B6's shifts natively.
  for (uint8_t slot : {1, 15, 16, 17}) {
    Trace t = checked(0x02C5BE, [&] {
      dp(0x49) = slot;
      g_state.A = 0;
    });
    EXPECT_EQ(t.end.X, (uint8_t)(slot * 16)) << int(slot);
    EXPECT_TRUE(ran_compiled(t, 0x02C5B8));
  }
  // The sprite phase: dp $52 of $03-$06 takes record 1 (3 when flipped).
  for (uint8_t flip : {0, 1}) {
    Trace t = checked(0x02CD69, [&] {
      dp(0x52) = 0x04;
      wram(0xF242) = flip;
      g_state.A = 0;
    });
    uint32_t rec = 0x16FD58 + 4 + 8 * flip;
    EXPECT_EQ(t.wram[0xF0CB], title_rom_at(rec));
    EXPECT_EQ(t.wram[0xF0CE], title_rom_at(rec + 3));
  }
}

// The generator's manifest of these units: the eight dispatches are the only
// fixed hand-overs and exits, the two tail jumps are $A775's and $BA64's,
// the calls are all compiled ones (none goes to the floor), and each entry carries the code it reaches without a record.
TEST(Bank02Logic, Manifest) {
  std::set<uint32_t> at;
  std::vector<std::pair<uint32_t, uint32_t>> tails, bridged;
  size_t entries = 0;
  for (const auto& [name, e] : manifest::title()) {
    bool mine = e.address >= 0x029AFC && e.address <= 0x02CDBE &&
                (e.unit != "bank02_boxes" || e.address == 0x029AFC || e.address >= 0x029D92);
    if (!mine) continue;
    entries++;
    for (const manifest::Site& h : e.handovers) at.insert(h.at);
    for (const manifest::Site& x : e.exits) at.insert(x.target);
    for (const manifest::Site& t : e.tails) tails.push_back({t.at, t.target});
    for (const manifest::Site& c : e.calls)
      if (c.how == "bridge") bridged.push_back({c.at, c.target});
  }
  EXPECT_EQ(entries, 56u);
  EXPECT_EQ(at, (std::set<uint32_t>{0x02A632, 0x02A81F, 0x02AC12, 0x02AC4F, 0x02AE58, 0x02BA92, 0x02C048, 0x02C8B6}));
  std::sort(tails.begin(), tails.end());
  EXPECT_EQ(tails, (std::vector<std::pair<uint32_t, uint32_t>>{{0x02A775, 0x028716}, {0x02BA64, 0x02BC62}}));
  EXPECT_EQ(bridged, (std::vector<std::pair<uint32_t, uint32_t>>{}));
  const auto& m = manifest::title();
  EXPECT_TRUE(m.at("bank_02_9AFC_M1X0").holds(0x029BB4, 0x029BBB));
  EXPECT_TRUE(m.at("bank_02_9AFC_M1X0").holds(0x029BD3, 0x029CA8));
  EXPECT_TRUE(m.at("bank_02_C5BE_M1X0").holds(0x02C5B8, 0x02C5BD));
  for (uint32_t pc = 0x02BA6C; pc <= 0x02BA83; ++pc) EXPECT_FALSE(m.at("bank_02_BA67_M1X0").pcs.count(pc));
  for (uint32_t rec : {0x029CA9u, 0x02A214u, 0x02BC9Bu, 0x02BCE4u, 0x02BDACu, 0x02C46Bu, 0x02C939u})
    for (const auto& [name, e] : m) EXPECT_FALSE(e.pcs.count(rec)) << name << " $" << std::hex << rec;
}

// The routines whose paths need several of their inputs at once: each from
// 300 seeds.
TEST(Bank02Logic, DecisionRoutinesOverManySeeds) {
  ASSERT_TRUE(select_module("main"));
  Sweep sweep;
  for (uint32_t e : {0x029AFCu, 0x02ACADu, 0x02AD89u, 0x02CD96u})
    for (uint32_t seed = 1; seed <= 300; ++seed) {
      Sub f;
      f.seed = seed * 7919 + e;
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " seed " << f.seed);
      ASSERT_TRUE(sweep.same([&](bool compiled) { return run(e, compiled, CallKind::Jsr, f); }));
    }
}
