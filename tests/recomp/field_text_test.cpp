// The field's text window, $00:B0D1-$B854 (the window driver and stream
// selections, the byte-code text interpreter, the interrupt-side split and
// uploads, the map-name banner and the action-button object probe),
// recompiled from the synthetic title image with the title's
// configuration: every entry in lockstep with the interpreter floor, forced
// yields and hand-overs at every instruction of the interpreter and the
// probe, the hand-overs at the first register writes, and the routines'
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "expected_list.h"
#include "field_lockstep.h"
#include "object_records.h"

using namespace lockstep;

namespace {

uint8_t& dp(uint8_t n) { return field_dp(n); }
uint8_t& w(uint16_t a) { return g_con.wram[a]; }
void w16(uint16_t a, uint16_t v) {
  g_con.wram[a] = (uint8_t)v;
  g_con.wram[a + 1] = (uint8_t)(v >> 8);
}
uint16_t r16(const Trace& t, uint16_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }
uint16_t rom16(uint32_t a) { return (uint16_t)(title_rom_at(a) | title_rom_at(a + 1) << 8); }

// The messages of the image's area 1 (text_data.s), by number.
enum Message {
  kOnePage = 0,
  kTwoPages = 1,
  kEveryCode = 2,
  kFullThenEnd = 3,
  kFullThenNoWait = 4,
  kPauseLast = 5,
  kPairAt103 = 6,
  kRowStarts = 7,
  kBlanksOver = 8,
  kInsertTwice = 9,
  kNumber = 10,
  kThreePages = 11,
  kPauseMid = 12,
  kPauseZero = 13,
  kAtFive = 14,
  kMessages = 15
};
void select_message(int n) {
  dp(0xDD) = 1;
  w16(0x0772, rom16(0x108000 + 2 * n));
  dp(0xB2) = (uint8_t)n;
}

// The calling state: the field variables of the common state, a message of
// area 1 selected, the handshake bytes drawn, a free screen now and then
// still waiting on its graphics upload; the frame counter runs, and each
// frame serves the text window's requests.
void text_state(const Field& f) {
  std::mt19937 r(f.seed * 2246822519u + 41);
  field_common(f, r, 0xFFFF, [](std::mt19937&) { return (uint8_t)0; });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  select_message((int)(r() % kMessages));
  dp(0xDE) = 0;
  dp(0xCC) = (uint8_t)(r() % 4 == 0);
  dp(0xCB) = (uint8_t)(r() % 4 == 0);
  dp(0xEA) = (uint8_t)(r() % 3);
  dp(0xEB) = (uint8_t)(r() % 2);
  dp(0xEC) = (uint8_t)(r() % 2);
  dp(0xED) = (uint8_t)(r() % 2);
  dp(0xE9) = (uint8_t)(r() % 2);
  dp(0x7F) = (uint8_t)(r() % 3);
  // The window's height as the driver leaves it (1-8 rows): the closing
  // takes it down a row a frame, and from 0 it would wrap to 255 rows, whose
  // second split line (12) the frame's split set-up takes back before it
  // comes, so that the split waits never end (in the floor too).
  dp(0xDF) = (uint8_t)(1 + r() % 8);
  dp(0xC5) = (uint8_t)(r() % 4 == 0);
  dp(0xD1) = (uint8_t)(r() % 4 == 0);
  w(0x0FE6) = (uint8_t)(r() % 3 ? r() % 10 : r());
  w(0x1701) = (uint8_t)(r() % 2);
  w(0x1702) = (uint8_t)(r() % 8);
  w16(0x08F4, 0);
  w(0x1705) = (uint8_t)(r() % 4);
  w(0x1706) = (uint8_t)(r() % 32);
  w(0x1707) = (uint8_t)(r() % 32);
  keep_object_records_drawable(f.db);
}

// What the callers pass in A: the field code's B is 0 on the banner's and the
// probe's call paths; the map message's count in B x 256 + n stays small.
void text_inputs(uint32_t, std::mt19937& r) { dp(0xB2) = (uint8_t)(r() % 8); }

Trace checked(uint32_t target, const std::function<void()>& set, uint8_t db = 0x00) {
  return checked_field_run(text_state, target, set, db);
}
std::vector<uint32_t> unit_handovers(const Trace& t) { return handovers_between(t, 0xB0D1, 0xB854); }
bool in_unit(uint32_t pc) { return pc >= 0xB0D1 && pc <= 0xB854; }

// A page of the interpreter from message n at position 0: the compiled run.
Trace page_of(int n, const std::function<void()>& more = {}) {
  return checked(0xB21F, [&] {
    select_message(n);
    dp(0xDE) = 0;
    if (more) more();
  });
}
std::vector<uint8_t> row_buffer(const Trace& t, int from, int count) {
  return std::vector<uint8_t>(t.wram.begin() + 0x0774 + from, t.wram.begin() + 0x0774 + from + count);
}
std::vector<uint8_t> blanks(int n) { return std::vector<uint8_t>(n, 0xFF); }
std::vector<uint8_t> stream(int n, int from, int count) {
  std::vector<uint8_t> out;
  uint32_t base = 0x108400 + rom16(0x108000 + 2 * n);
  for (int k = 0; k < count; ++k) out.push_back(title_rom_at(base + from + k));
  return out;
}

// How often the interrupt code's split set-up $B443 ran after the routine's
// own instruction at pc.
uint16_t set_ups_after(const Trace& t, uint32_t pc) {
  uint16_t n = 0;
  bool after = false;
  for (const Boundary& b : t.boundaries) {
    if (b.pc == pc && !b.isr) after = true;
    if (after && b.isr && b.pc == 0x00B443) n++;
  }
  return n;
}

// The object number the object-script choice $F03F was entered with (A's
// low byte at its first entry), -1 when it was not entered.
int script_object(const Trace& t) {
  for (const Boundary& b : t.boundaries)
    if (b.pc == 0xF03F) return b.A & 0xFF;
  return -1;
}

}  // namespace

// Every entry against the floor, entered by JSR and by dispatch, with DB $00
// and $7E, D $0600 and $0601, the accumulator's high byte 0 and 1.
TEST(FieldTextUnit, EveryEntryInLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep(unit_entries("bank00_text"), {CallKind::Jsr, CallKind::JsrDispatch},
                             field_runner_with(text_state, text_inputs), [](uint32_t, uint8_t) { return false; });
}

// A hand-over at the first guard steps and a yield at the first deadline
// tests of every entry (and a few spread over the rest), each finished by
// the floor.
TEST(FieldTextUnit, EveryEntryHandedOverAndYielded) {
  ASSERT_TRUE(select_module("main"));
  expect_forced_everywhere(unit_entries("bank00_text"), CallKind::Jsr, field_runner_with(text_state, text_inputs),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 4, 8); });
}

// A forced hand-over and yield at every instruction of the interpreter (over
// messages that run every code) and of the object probe (each probe taking).
TEST(FieldTextUnit, ForcedAtEveryInstructionOfTheInterpreterAndTheProbe) {
  ASSERT_TRUE(select_module("main"));
  for (int n : {kEveryCode, kRowStarts, kBlanksOver, kInsertTwice, kNumber, kFullThenNoWait}) {
    SCOPED_TRACE(testing::Message() << "message " << n);
    EXPECT_GT(expect_forced_at_every_instruction(
                  text_state, 0xB21F, [n] { select_message(n); }, in_unit),
              20u);
  }
  // The probe: each probe's cell holding a moving object whose direction the
  // probe takes, one at a time.
  for (int probe = 1; probe <= 4; ++probe) {
    SCOPED_TRACE(testing::Message() << "probe " << probe);
    EXPECT_GT(expect_forced_at_every_instruction(
                  text_state, 0xB752,
                  [probe] {
                    w(0x1705) = 1;
                    w(0x1706) = 10;
                    w(0x1707) = 10;
                    dp(0xA6) = 0x00;
                    dp(0xA5) = 0x00;
                    for (uint32_t k = 0; k < 0x400; ++k) g_con.wram[0x14C00 + k] = 0;
                    static const int8_t dx[] = {1, 1, 1, 2}, dy[] = {0, 1, -1, 0};
                    static const uint8_t dir[] = {0, 0, 3, 3};
                    uint8_t x = (uint8_t)(10 + dx[probe - 1]), y = (uint8_t)(10 + dy[probe - 1]);
                    g_con.wram[0x14C00 + y * 32 + x] = 0x82;
                    w(0x08FF + 30 + 4) = 1;  // moving
                    w(0x08FF + 30 + 3) = (uint8_t)(dir[probe - 1] + 1);
                    w(0x08FF + 30 + 2) = 0x10;
                  },
                  in_unit),
              20u);
  }
}

// With the field code's DB = $00 every service of the interrupt side hands
// over at its first register write when its request is pending, and returns
// natively when none is; the driver, the selections, the interpreter, the
// banner's preparation and the probe run all their own code natively.
TEST(FieldTextUnit, HandOversOnlyAtTheRegisterWrites) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint32_t target;
    uint8_t request;  // dp byte set to `on` (0: none)
    uint8_t on;
    uint32_t at;      // the hand-over PC (0: none)
  };
  const Case cases[] = {
      {0xB443, 0, 0, 0xB446},    {0xB466, 0x7F, 0, 0xB472}, {0xB466, 0x7F, 1, 0xB495},
      {0xB4B1, 0xEB, 1, 0xB4BF}, {0xB4B1, 0xEB, 0, 0},      {0xB51B, 0xEC, 1, 0xB524},
      {0xB51B, 0xEC, 0, 0},      {0xB55F, 0xED, 1, 0xB57C}, {0xB55F, 0xED, 0, 0},
      {0xB5EA, 0xEA, 1, 0xB5F5}, {0xB5EA, 0xEA, 2, 0},      {0xB67D, 0xE9, 1, 0xB684},
      {0xB67D, 0xE9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.target << " request " << int(c.on));
    Trace t = checked(c.target, [&] {
      if (c.request) dp(c.request) = c.on;
      dp(0xCB) = 0;
    });
    EXPECT_EQ(unit_handovers(t), c.at ? std::vector<uint32_t>{c.at} : std::vector<uint32_t>{});
  }
  for (uint32_t target : {0xB0D1u, 0xB164u, 0xB17Fu, 0xB1C8u, 0xB1E1u, 0xB1FAu, 0xB213u, 0xB21Fu, 0xB2B7u, 0xB2BEu,
                          0xB618u, 0xB752u}) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace t = checked(target, [] {});
    EXPECT_TRUE(unit_handovers(t).empty());
  }
}

// The interpreter's codes on the compiled code.
TEST(FieldTextValues, InterpreterCodes) {
  ASSERT_TRUE(select_module("main"));
  {
    Trace t = page_of(kEveryCode, [] {
      w(0x1500 + 2) = 0x21;  // record 43 at $1502 (6 x 43 mod 256 = 2)
      w(0x1503) = 0x22;
      w(0x1504) = 0xFF;
      w(0x08FB) = 255;       // record 255 at $0F:88F7
      w(0x08F8) = 42;
      w(0x08F9) = 0;
      w(0x08FA) = 0;
    });
    std::vector<uint8_t> want = {0x41};
    auto add = [&](const std::vector<uint8_t>& v) { want.insert(want.end(), v.begin(), v.end()); };
    add(blanks(25));   // code 9 at 1: to 26
    want.push_back(0x42);
    add(blanks(25));   // code 1 at 27: 27-52, leaving 52
    add(blanks(3));    // code 2 with 3: 52-54
    want.push_back(0x21);
    want.push_back(0x22);  // code 4 with 43 stops before the $FF
    for (int k = 0; k < 9; ++k) {  // code 7 with 255: $0F:88F7, up to its $FF
      uint8_t b = title_rom_at(0x0F88F7 + k);
      if (b == 0xFF) break;
      want.push_back(b);
    }
    want.push_back(0x84);
    want.push_back(0x82);  // code 8 with 42
    for (uint8_t c : {0x8A, 0xBF, 0xCA, 0xFE}) {
      want.push_back(title_rom_at(0x139700 + 2 * (c - 0x80)));
      want.push_back(title_rom_at(0x139701 + 2 * (c - 0x80)));
    }
    for (uint8_t c : {0x80, 0xC0, 0xC9, 0xFF}) want.push_back(c);
    EXPECT_EQ(row_buffer(t, 0, (int)want.size()), want);
    EXPECT_EQ(row_buffer(t, (int)want.size(), 208 - (int)want.size()), blanks(208 - (int)want.size()));
    EXPECT_EQ(t.wram[0x06DE], 2);
    EXPECT_EQ(t.wram[0x06ED], 1);
    EXPECT_EQ(r16(t, 0x08F4), 32);  // code 5 with 4
    // Code 5 clears the pause counter with one 16-bit store; each split
    // set-up of a vertical blank after it counts it up again.
    EXPECT_EQ(writes_to(t, 0x08F6), std::vector<uint8_t>{0});
    EXPECT_EQ(writes_to(t, 0x08F7), std::vector<uint8_t>{0});
    EXPECT_EQ(r16(t, 0x08F6), set_ups_after(t, 0x00B3BE));
    EXPECT_EQ(writes_to(t, 0x1E01).front(), 0x0E);  // the song request
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t.wram[0x1E00 + k], 0);
    EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + 0x0844, t.wram.begin() + 0x0878), blanks(52));
    // The offset stays on the code 6.
    EXPECT_EQ(title_rom_at(0x108400 + r16(t, 0x0772)), 6);
  }
  struct Number {
    uint32_t value;
    std::vector<uint8_t> tiles;
  };
  for (const Number& n : {Number{0, {0x80}}, Number{42, {0x84, 0x82}}, Number{1000000, {0x80}},
                          Number{0xFFFFFF, {0x87, 0x87, 0x87, 0x82, 0x81, 0x85}}}) {
    SCOPED_TRACE(n.value);
    Trace t = page_of(kNumber, [&] {
      w(0x08F8) = (uint8_t)n.value;
      w(0x08F9) = (uint8_t)(n.value >> 8);
      w(0x08FA) = (uint8_t)(n.value >> 16);
    });
    EXPECT_EQ(row_buffer(t, 0, (int)n.tiles.size()), n.tiles);
    EXPECT_EQ(t.wram[0x0774 + n.tiles.size()], 0xFF);
  }
  {
    // Codes 1 and 9 at a row start; code 2 with 0 blanks to 104 and a 0 next
    // ends the text with that page.
    Trace t = page_of(kRowStarts);
    EXPECT_EQ(row_buffer(t, 0, 26), stream(kRowStarts, 0, 26));
    EXPECT_EQ(row_buffer(t, 26, 78), blanks(78));
    EXPECT_EQ(t.wram[0x06DE], 1);
  }
  {
    // Codes 9 and 1 at position 5: 5-25, then 26-31 text, code 1 blanks
    // 31..52 and leaves 52.
    Trace t = page_of(kAtFive);
    EXPECT_EQ(row_buffer(t, 5, 21), blanks(21));
    EXPECT_EQ(row_buffer(t, 26, 5), stream(kAtFive, 6, 5));
    EXPECT_EQ(row_buffer(t, 31, 22), blanks(22));
  }
  {
    // Code 2 over the page end: blanks to 103, the page ends, more follows.
    Trace t = page_of(kBlanksOver);
    EXPECT_EQ(row_buffer(t, 1, 103), blanks(103));
    EXPECT_EQ(t.wram[0x06DE], 0);
    EXPECT_EQ(title_rom_at(0x108400 + r16(t, 0x0772)), 0x42);
  }
  {
    // Code 4: a record beginning with $FF inserts nothing; one without
    // inserts six bytes.
    Trace t = page_of(kInsertTwice, [] {
      w(0x1506) = 0xFF;
      for (int k = 0; k < 7; ++k) w((uint16_t)(0x150C + k)) = (uint8_t)(0x30 + k);
    });
    EXPECT_EQ(row_buffer(t, 0, 7), (std::vector<uint8_t>{0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0xFF}));
  }
  {
    // A full page with a 0 next: ended; with a 6 next: more, and the next
    // call blanks the whole page and reports 2.
    EXPECT_EQ(page_of(kFullThenEnd).wram[0x06DE], 1);
    Trace t = page_of(kFullThenNoWait);
    EXPECT_EQ(t.wram[0x06DE], 0);
    Trace u = checked(0xB21F, [&] {
      dp(0xDD) = 1;
      w16(0x0772, r16(t, 0x0772));
      dp(0xDE) = 0;
    });
    EXPECT_EQ(row_buffer(u, 0, 208), blanks(208));
    EXPECT_EQ(u.wram[0x06DE], 2);
  }
  {
    // A pair at position 103 steps over the page end: the text goes on past
    // row 3 until the end code.
    Trace t = page_of(kPairAt103);
    EXPECT_EQ(t.wram[0x0774 + 105], title_rom_at(0x108400 + rom16(0x108000 + 2 * kPairAt103) + 104));
    EXPECT_EQ(t.wram[0x06DE], 1);
  }
  {
    Trace t = page_of(kPauseZero);
    EXPECT_EQ(r16(t, 0x08F4), 0);
  }
}

// The stream selections: the three tables, and the map's message list with
// its skip rules.
TEST(FieldTextValues, StreamSelection) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t n : {0, 1, 200}) {
    SCOPED_TRACE(int(n));
    Trace a = checked(0xB1C8, [n] { dp(0xB2) = n; });
    EXPECT_EQ(r16(a, 0x0772), rom16(0x108000 + 2 * n));
    EXPECT_EQ(a.wram[0x06DD], 1);
    Trace b = checked(0xB1E1, [n] { dp(0xB2) = n; });
    EXPECT_EQ(r16(b, 0x0772), rom16(0x108200 + 2 * n));
    Trace c = checked(0xB1FA, [n] { dp(0xB2) = n; });
    EXPECT_EQ(r16(c, 0x0772), rom16(0x13A500 + 2 * n));
    EXPECT_EQ(c.wram[0x06DD], 2);
  }
  // The map list by an independent scan: a zero ends a message unless the
  // byte before it is 3 or 4.
  for (uint8_t map : {0, 1, 3}) {
    for (uint8_t half : {0, 1}) {
      for (uint16_t skip : {0, 1, 2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << "map " << int(map) << " half " << int(half) << " skip " << skip);
        Trace t = checked(0xB17F, [&] {
          w(0x1702) = map;
          w(0x1701) = half;
          dp(0xB2) = (uint8_t)skip;
          g_state.A = (uint16_t)((skip >> 8) << 8 | (g_state.A & 0xFF));
        });
        uint16_t x = rom16(0x118000 + 2 * map + (half ? 0x200 : 0));
        for (uint16_t left = skip; left;) {
          x++;
          if (title_rom_at(0x118300 + x) != 0) continue;
          uint8_t before = title_rom_at(0x118300 + x - 1);
          if (before == 3 || before == 4) continue;
          if (--left == 0) x++;
        }
        EXPECT_EQ(r16(t, 0x0772), x);
        EXPECT_EQ(t.wram[0x06DD], 0);
      }
    }
  }
}

// The driver over whole messages: pages, pauses, the end without a button
// wait and the slow scroll; and the window's closing.
TEST(FieldTextValues, DriverAndClosing) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    int message;
    uint8_t auto_flag;
    uint8_t pages;  // pages uploaded
    uint8_t end;
  };
  for (const Case& c : {Case{kOnePage, 0, 1, 1}, Case{kTwoPages, 0, 2, 1}, Case{kThreePages, 1, 3, 1},
                        Case{kFullThenNoWait, 0, 2, 2}, Case{kPauseLast, 0, 1, 1}, Case{kPauseMid, 0, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << "message " << c.message << " auto " << int(c.auto_flag));
    // The slow scroll counts a step only every 32 frames: some 1,100 frames
    // for three pages.
    run_step_cap() = c.auto_flag ? 8000000 : 2000000;
    Trace t = checked(0xB0D1, [&] {
      if (c.auto_flag) set_budget(8000000);
      select_message(c.message);
      dp(0xCB) = c.auto_flag;
      dp(0xCC) = 1;
      dp(0xBA) = 0;
      dp(0xEA) = 0;
    });
    EXPECT_EQ(t.wram[0x06DF], 8);
    EXPECT_EQ(t.wram[0x06DE], c.end);
    EXPECT_EQ(t.wram[0x06BA], c.pages);
    if (!c.auto_flag) EXPECT_EQ(t.wram[0x06BB], (uint8_t)(0xEC + 64 * (c.pages - 1))) << "scroll";
    EXPECT_EQ(r16(t, 0x08F4), 0);
    EXPECT_EQ(t.wram[0x06CC], 0);
  }
  run_step_cap() = 2000000;
  for (uint8_t rows : {8, 1}) {
    SCOPED_TRACE(int(rows));
    Trace t = checked(0xB164, [rows] { dp(0xDF) = rows; });
    EXPECT_EQ(t.wram[0x06DF], 0);
    EXPECT_EQ(t.wram[0x06EC], 0);  // served in the last frame
    EXPECT_EQ(entered(t, 0x8F0F), (uint32_t)rows + 1);
  }
}

// The split and the uploads on the compiled code with DB = $7E (their
// register writes then land in work RAM in order).
TEST(FieldTextValues, SplitAndUploads) {
  ASSERT_TRUE(select_module("main"));
  using W = std::vector<std::pair<uint16_t, uint8_t>>;
  auto regs = [](const Trace& t) {
    W out;
    for (const Access& a : t.accesses)
      if (a.write && (a.addr >> 16) == 0x7E && (a.addr & 0xFFFF) >= 0x2100 && (a.addr & 0xFFFF) < 0x4400)
        out.push_back({(uint16_t)a.addr, a.value});
    return out;
  };
  for (uint8_t rows : {0, 1, 8}) {
    SCOPED_TRACE(int(rows));
    Trace first = checked(0xB466, [rows] { dp(0x7F) = 0; dp(0xDF) = rows; dp(0xBB) = 0xEC; }, 0x7E);
    W want1 = {{0x4209, (uint8_t)(8 * rows + 20)}, {0x420A, 0}, {0x2111, 0}, {0x2111, 1}, {0x2112, 0xEC}, {0x2112, 0}};
    EXPECT_EQ(regs(first), want1);
    Trace second = checked(0xB466, [rows] { dp(0x7F) = 1; dp(0xDF) = rows; }, 0x7E);
    W want2 = {{0x2111, 0}, {0x2111, 0}, {0x2112, (uint8_t)(4 - 8 * rows)}, {0x2112, 0}, {0x4200, 0x81}};
    EXPECT_EQ(regs(second), want2);
  }
  {
    Trace t = checked(0xB443, [] { w16(0x08F6, 0xFFFF); }, 0x7E);
    EXPECT_EQ(r16(t, 0x08F6), 0);
    EXPECT_EQ(t.wram[0x067F], 0);
  }
  for (uint8_t row : {3, 4, 255}) {
    SCOPED_TRACE(int(row));
    Trace t = checked(0xB55F, [row] { dp(0xED) = 1; dp(0xBA) = row; }, 0x7E);
    W all = regs(t);
    std::vector<uint16_t> vmadd;
    for (size_t k = 0; k + 1 < all.size(); ++k)
      if (all[k].first == 0x2116 && all[k + 1].first == 0x2117)
        vmadd.push_back((uint16_t)(all[k].second | all[k + 1].second << 8));
    uint16_t first = (uint16_t)(0x2C03 + 0x100 * (row & 3));
    std::vector<uint16_t> want;
    for (int k = 0; k < 8; ++k) want.push_back((uint16_t)(first + 0x20 * k));
    EXPECT_EQ(vmadd, want);
    EXPECT_EQ(t.wram[0x06BA], (uint8_t)(row + 1));
    EXPECT_EQ(t.wram[0x06ED], 0);
  }
  {
    Trace t = checked(0xB4B1, [] { dp(0xCB) = 1; dp(0xEB) = 1; }, 0x7E);
    EXPECT_EQ(t.wram[0x06EB], 1);  // held back while TextAutoFlag is set
    EXPECT_TRUE(regs(t).empty());
  }
}

// The banner's name row and its request.
TEST(FieldTextValues, BannerNames) {
  ASSERT_TRUE(select_module("main"));
  struct Case {
    uint8_t number;
    int indent, length;  // -1: nothing prepared
  };
  // Strings 0-7 hold 5, 0, 1, 22, 21, 10, 11 and 23 bytes.
  for (const Case& c : {Case{0, 8, 5}, Case{2, 10, 1}, Case{3, 0, 22}, Case{4, 0, 21}, Case{5, 6, 10},
                        Case{6, 5, 11}, Case{0x7F, 9, 3}, Case{0x80, -1, 0}, Case{7, 0x7F, 23}, Case{1, 11, 256}}) {
    SCOPED_TRACE(int(c.number));
    std::vector<uint8_t> before;
    Trace t = checked(0xB618, [&] {
      dp(0xC5) = 0;
      dp(0xD1) = 0;
      dp(0xE9) = 0;
      w(0x0FE6) = c.number;
      g_state.A &= 0x00FF;
      before.assign(g_con.wram + 0x0774, g_con.wram + 0x0774 + 0x200);
    });
    if (c.indent < 0) {
      EXPECT_EQ(std::vector<uint8_t>(t.wram.begin() + 0x0774, t.wram.begin() + 0x0974), before);
      EXPECT_EQ(t.wram[0x06E9], 0);
      continue;
    }
    EXPECT_EQ(t.wram[0x06E9], 1);
    uint32_t at = 0x159620;
    for (int k = 0; k < c.number; ++k)
      while (title_rom_at(at++) != 0) {
      }
    for (int k = 0; k < std::min(c.length, 40); ++k) EXPECT_EQ(t.wram[0x0774 + c.indent + k], title_rom_at(at + k)) << k;
    if (c.indent <= 10) {
      for (int k = 0; k < c.indent; ++k) EXPECT_EQ(t.wram[0x0774 + k], 0xFF) << k;
      if (c.length <= 22)
        for (int k = c.indent + c.length; k < 44; ++k) EXPECT_EQ(t.wram[0x0774 + k], 0xFF) << k;
    }
  }
  {
    // The skip flag is used up and nothing else changes.
    Trace t = checked(0xB618, [] { dp(0xC5) = 1; dp(0xE9) = 0; w(0x0FE6) = 0; });
    EXPECT_EQ(t.wram[0x06C5], 0);
    EXPECT_EQ(t.wram[0x06E9], 0);
  }
}

// The object probe: the column choice, the reach test, the probe order and
// the facing restored after the script.
TEST(FieldTextValues, ObjectProbe) {
  ASSERT_TRUE(select_module("main"));
  auto place = [](uint8_t x, uint8_t y, uint8_t index, bool moving, uint8_t dir, uint8_t flags) {
    g_con.wram[0x14C00 + y * 32 + x] = (uint8_t)(0x80 | index);
    uint16_t rec = (uint16_t)(0x08FF + 15 * index);
    w(rec + 4) = moving ? 1 : 0;
    w(rec + 6) = 0;
    w(rec + 3) = (uint8_t)(dir + 1);
    w(rec + 2) = flags;
    w(rec + 8) = (uint8_t)(0x40 + index);
    w(rec + 10) = 7;
  };
  auto clear = [] {
    for (uint32_t k = 0; k < 0x400; ++k) g_con.wram[0x14C00 + k] = 0;
    w(0x1706) = 10;
    w(0x1707) = 10;
    dp(0xEE) = 0x85;
    for (uint8_t k = 0xA3; k <= 0xAA; ++k) dp(k) = 0;
  };
  {
    // Probes 1 and 2 both hold objects: probe 1's is taken, turned toward
    // the figure, and its facing restored after the script.
    Trace t = checked(0xB752, [&] {
      clear();
      w(0x1705) = 1;
      place(11, 10, 2, true, 0, 0x10);
      place(11, 11, 3, true, 0, 0x10);
    });
    EXPECT_EQ(script_object(t), 0x42);
    EXPECT_EQ(t.wram[0x08FF + 30 + 10], 7);
    EXPECT_EQ(t.wram[0x06EE], 0);
    bool turned = false;
    for (const Access& a : t.accesses)
      if (a.write && (a.addr & 0xFFFF) == 0x08FF + 30 + 10 && a.value == 3) turned = true;
    EXPECT_TRUE(turned);
  }
  {
    // A standing object in probe 2's cell is not taken; a moving one in the
    // table's direction is.
    Trace a = checked(0xB752, [&] { clear(); w(0x1705) = 1; place(11, 11, 3, false, 0, 0); });
    EXPECT_EQ(a.wram[0x06EE], 0x85);
    Trace b = checked(0xB752, [&] { clear(); w(0x1705) = 1; place(11, 11, 3, true, 0, 0); });
    EXPECT_EQ(script_object(b), 0x43);
  }
  {
    // Facing right with bit 5 in the front cell's second byte: column 4;
    // the reach test: bits 0-1 sharing nothing with dp $D2 stop it.
    Trace a = checked(0xB752, [&] { clear(); w(0x1705) = 1; dp(0xA6) = 0x20; place(10, 8, 4, false, 0, 0); });
    // The sprite builder reuses dp $08 later: the probe's store of 4.
    EXPECT_TRUE(std::any_of(a.accesses.begin(), a.accesses.end(), [](const Access& x) {
      return x.write && (x.addr & 0xFFFF) == 0x0608 && x.value == 4;
    }));
    EXPECT_EQ(script_object(a), 0x44);
    Trace b = checked(0xB752, [&] { clear(); w(0x1705) = 1; dp(0xA5) = 0x01; dp(0xD2) = 0x02; place(11, 10, 2, true, 0, 0); });
    EXPECT_EQ(b.wram[0x06EE], 0x85);
    EXPECT_FALSE(read_of(b, 0x7F4C00 + 10 * 32 + 11));
  }
  // Probes 3 and 4 (facing right from (10, 10): (11, 9) and (12, 10)), each
  // with a standing object, one moving in the table's direction (3) and one
  // moving in another; facing up (the front byte at dp $A3).
  struct Probe {
    const char* what;
    uint8_t facing, x, y;
    bool moving;
    uint8_t dir;
    bool taken;
  };
  for (const Probe& c : {Probe{"probe 3 standing", 1, 11, 9, false, 0, false},
                         Probe{"probe 3 toward", 1, 11, 9, true, 3, true},
                         Probe{"probe 4 standing", 1, 12, 10, false, 0, false},
                         Probe{"probe 4 away", 1, 12, 10, true, 0, false},
                         Probe{"probe 4 toward", 1, 12, 10, true, 3, true},
                         Probe{"facing up, probe 1", 0, 10, 9, true, 0, true}}) {
    SCOPED_TRACE(c.what);
    Trace t = checked(0xB752, [&] { clear(); w(0x1705) = c.facing; place(c.x, c.y, 2, c.moving, c.dir, 0); });
    EXPECT_EQ(script_object(t), c.taken ? 0x42 : -1);
  }
}

// The stream reads of areas 0 and 2, the banner's return while a map change
// is pending, and message 15's codes 9 and 1 ending at the third and fourth
// row starts and at the page's end, and code 1 at a page start.
TEST(FieldTextValues, StreamAreasAndRowEnds) {
  ASSERT_TRUE(select_module("main"));
  for (uint8_t area : {0, 2})
    for (uint32_t entry : {0xB2B7u, 0xB2BEu}) {
      SCOPED_TRACE(testing::Message() << "area " << int(area) << " $" << std::hex << entry);
      Trace t = checked(entry, [area] { dp(0xDD) = area; w16(0x0772, 4); });
      EXPECT_EQ(t.end.A & 0xFF, title_rom_at((area ? 0x13A700 : 0x118300) + (entry == 0xB2B7 ? 5 : 4)));
    }
  Trace banner = checked(0xB618, [] { dp(0xC5) = 0; dp(0xD1) = 1; });
  EXPECT_EQ(banner.wram[0x06D1], 1);
  constexpr uint16_t kMessage15 = 0x0364;
  Trace t = checked(0xB21F, [] { dp(0xDD) = 1; w16(0x0772, kMessage15); dp(0xDE) = 0; });
  std::vector<uint8_t> page = blanks(104);
  page[0x34] = 0x0A;
  page[0x4E] = 0x0A;  // code 1 at a row start blanks its position and stays there
  EXPECT_EQ(row_buffer(t, 0, 104), page);
  EXPECT_EQ(t.wram[0x06DE], 0);
  Trace u = checked(0xB21F, [&] { dp(0xDD) = 1; w16(0x0772, r16(t, 0x0772)); dp(0xDE) = 0; });
  EXPECT_EQ(row_buffer(u, 0, 104), blanks(104));
  EXPECT_EQ(u.wram[0x06DE], 1);
}
