// The object sprite builder of bank 0, $00:B8B0, recompiled from the
// synthetic title image with the title's configuration: in lockstep with the
// interpreter floor from many calling states, and its SpriteBuffer against a
// second builder written here from the routine's description, over a table
// of edge values.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "field_lockstep.h"

using namespace lockstep;

namespace {

uint8_t& dp(uint8_t n) { return field_dp(n); }
uint8_t& wram(uint32_t a) { return g_con.wram[a]; }
uint8_t* rec(int k) { return g_con.wram + 0x08FF + 15 * k; }
uint8_t rom14(uint32_t a) { return title_rom_at(0x140000 + a); }  // past $FFFF: bank $15

// The second builder: the SpriteBuffer ($0300-$051F) that the builder leaves
// from the work RAM w before the call, entered with the accumulator's high
// byte b, D = $0600 and DB = $00.
std::vector<uint8_t> built_sprites(const std::vector<uint8_t>& w, uint8_t b) {
  std::vector<uint8_t> out(w.begin() + 0x0300, w.begin() + 0x0520);
  auto put = [&](uint16_t a, uint8_t v) { out[a - 0x0300] = v; };
  auto rom0 = [](uint32_t a) { return title_rom_at(a); };
  const uint8_t* dpage = &w[0x0600];
  int scroll_x = dpage[0x5A] | dpage[0x5B] << 8, scroll_y = dpage[0x5C] | dpage[0x5D] << 8;
  if (!w[0x08FE]) return out;
  uint16_t hi = b;  // the accumulator's high byte, until the first position call clears it
  uint8_t offset = 0, slot = 0, index = 0;
  uint16_t tiles = 0x0020;
  do {
    const uint8_t* r = &w[0x08FF + offset];
    if (r[12]) {
      uint16_t frame;
      uint16_t kind = (uint16_t)(hi << 8 | (r[2] & 3));
      if (kind) {
        if (!(r[2] & 0x20)) {
          frame = 0x0100;
        } else if (kind == 1) {
          frame = (uint16_t)(0x0100 + (dpage[0x7A] & 0x10) * 4);
        } else {
          uint32_t shifts = (uint32_t)(hi << 8 | rom0(0xBB3E + (hi << 8 | r[2] >> 6)));
          if (!shifts) shifts = 0x10000;
          uint8_t a = shifts >= 8 ? 0 : (uint8_t)(dpage[0x7A] >> shifts);
          frame = (uint16_t)(0x0100 | (((a & 0x0C) * 4) & rom0(0xBB42 + kind)));
        }
      } else if (r[13] & 2) {
        uint8_t pose = rom0((r[13] & 1 ? 0xBB4E : 0xBB46) + ((r[0] & 0x7F) >> 4));
        frame = (uint8_t)(pose * 32);
      } else {
        bool h;
        if (!(r[3] & 0x7F))
          h = (r[2] & 0x20) && (dpage[0x7A] & 0x10);
        else if (r[0] & 0x40)
          h = false;
        else if (r[9])
          h = r[0] & 0x20;
        else if (dpage[0xB1])
          h = dpage[0x7A] & 0x10;
        else
          h = r[0] & 0x10;
        frame = (uint8_t)(((r[10] & 0x7F) * 2 + h) * 16);
      }
      uint8_t palette = (uint8_t)(r[14] << 1), lift = 0;
      if (r[13] & 1) lift = rom14(0xFCC6 + (hi << 8 | ((r[0] >> 2) & 0x1F)));
      uint16_t x = frame;
      for (int part = 4; part; --part, x = (uint16_t)(x + 4)) {
        uint8_t ox = (uint8_t)(r[4] + rom14(0xF846 + x)), oy = (uint8_t)(r[6] + rom14(0xF847 + x));
        int sx = (r[5] * 16 + ox - scroll_x) & 0x3FF, sy = (r[7] * 16 + oy - scroll_y) & 0x3FF;
        hi = 0;
        if (sx < 0x100 && sy < 0xF0) {
          uint16_t e = (uint16_t)((part & 1 ? 0x0480 : 0x0400) + slot);
          unsigned tile = rom14(0xF848 + x) + (tiles & 0xFF);
          put(e, (uint8_t)sx);
          put((uint16_t)(e + 1), (uint8_t)(sy - 4 - lift));
          put((uint16_t)(e + 2), (uint8_t)tile);
          put((uint16_t)(e + 3), (uint8_t)((((tiles >> 8) + (tile >> 8) + rom14(0xF849 + x)) & 0xF1) + palette));
          if ((part & 1) && r[11]) put((uint16_t)(e + 1), 0xF8);
        }
        if (part & 1) slot = (uint8_t)(slot + 4);
      }
    }
    tiles = (uint16_t)(tiles + 0x20);
    offset = (uint8_t)(offset + 15);
    index++;
  } while (index != w[0x08FE]);
  if (w[0x128A] & 0x40)
    for (int g = 0; g < 16; ++g) {
      uint16_t gi = (uint16_t)(hi << 8 | g);
      uint16_t x = (uint16_t)(hi << 8 | rom14(0xFC86 + gi));
      for (int part = 0; part < 4; ++part, x = (uint16_t)(x + 4)) {
        uint16_t e = (uint16_t)(0x0300 + 16 * g + 4 * part);
        put(e, (uint8_t)(rom14(0xFC96 + gi) + rom14(0xF846 + x)));
        put((uint16_t)(e + 1), (uint8_t)(rom14(0xFCA6 + gi) + rom14(0xF847 + x)));
        put((uint16_t)(e + 2), (uint8_t)(rom14(0xFC76 + gi) + rom14(0xF848 + x)));
        put((uint16_t)(e + 3), (uint8_t)((rom14(0xF849 + x) & 0xF1) | rom14(0xFCB6 + gi)));
      }
    }
  return out;
}

// A record drawn at cell (cx, cy) with pixel offsets 0, all else 0.
void plain_record(int k, uint8_t cx, uint8_t cy) {
  for (int i = 0; i < 15; ++i) rec(k)[i] = 0;
  rec(k)[5] = cx;
  rec(k)[7] = cy;
  rec(k)[12] = 1;
}

// The calling state: the common field state, up to 14 records (now and then
// 20, whose offsets wrap in 8 bits past the seventeenth) drawn or not, in
// every animation kind, pose and walking phase, placed in and around the
// screen, the scroll anywhere, flag $56 set or clear. Speed class 3 (a shift
// count of 0) only in the edge-value table.
void builder_state(const Field& f) {
  std::mt19937 r(f.seed * 2654435761u + 67);
  field_common(f, r, 0xFFFF, [](std::mt19937& g) { return (uint8_t)(g() % 7); });
  use_field_handlers();  // the waits end in the field code's own NMI and IRQ handlers
  wram(0x08FE) = (uint8_t)(r() % 8 == 0 ? 20 : r() % 15);
  for (int k = 0; k < 20; ++k) {
    uint8_t* p = g_con.wram + 0x08FF + ((15 * k) & 0xFF);
    p[2] = (uint8_t)r();
    if ((p[2] & 0xC0) == 0xC0) p[2] &= 0xBF;
    p[5] = (uint8_t)(12 + r() % 20);
    p[7] = (uint8_t)(10 + r() % 18);
    p[12] = (uint8_t)(r() % 4 ? 1 : 0);
  }
  uint16_t sx = (uint16_t)((r() % 4 ? 0x00C0 + r() % 0x80 : r()) & 0xFFFF);
  uint16_t sy = (uint16_t)((r() % 4 ? 0x00A0 + r() % 0x80 : r()) & 0xFFFF);
  dp(0x5A) = (uint8_t)sx;
  dp(0x5B) = (uint8_t)(sx >> 8);
  dp(0x5C) = (uint8_t)sy;
  dp(0x5D) = (uint8_t)(sy >> 8);
  wram(0x128A) = (uint8_t)r();
  // With DB = $7E the ObjectAnimTables read through DB are work RAM: the
  // same bytes stand there.
  if (f.db == 0x7E)
    for (uint32_t a = 0xBB3E; a <= 0xBB55; ++a) wram(a) = title_rom_at(a);
}
void no_inputs(uint32_t, std::mt19937&) {}

// The compiled run of set after the calling state drawn from seed, checked
// against the floor and against the second builder; written counts the
// SpriteBuffer bytes the run changed.
Trace checked_build(const std::function<void()>& set, uint8_t b = 0, uint32_t seed = 0xB8B0, size_t* written = nullptr) {
  std::vector<uint8_t> before;
  Field f{0x00, 0x0600, b, seed};
  auto setup = [&] {
    beam_start(1364, 0x81);  // lines of the console's length: the run fits into a frame
    set();
    before.assign(g_con.wram, g_con.wram + sizeof g_con.wram);
  };
  Trace t = run_field(title_rom(), builder_state, f, 0xB8B0, true, CallKind::Jsr, setup, 0, 0);
  Trace floor = run_field(title_rom(), builder_state, f, 0xB8B0, false, CallKind::Jsr, setup, 0, 0);
  EXPECT_TRUE(same_runs(t, floor));
  // A vertical blank inside the run advances the frame counter dp $7A (the
  // NMI handler's INC): the second builder takes the value the builder read.
  std::vector<uint8_t> counter;
  for (const Access& a : t.accesses)
    if (!a.write && !a.isr && a.addr == 0x00067A) counter.push_back(a.value);
  if (!counter.empty()) {
    EXPECT_TRUE(std::all_of(counter.begin(), counter.end(), [&](uint8_t v) { return v == counter[0]; }));
    before[0x067A] = counter[0];
  }
  std::vector<uint8_t> want = built_sprites(before, b);
  for (uint16_t a = 0x0300; a < 0x0520; ++a) {
    EXPECT_EQ(t.wram[a], want[a - 0x0300]) << "SpriteBuffer byte $" << std::hex << a;
    if (written && t.wram[a] != before[a]) ++*written;
  }
  return t;
}

// Entry n of the SpriteBuffer after t.
const uint8_t* entry(const Trace& t, int n) { return &t.wram[0x0300 + 4 * n]; }

}  // namespace

// The builder against the floor, entered by JSR and by dispatch, with DB $00
// and $7E, D $0600 and $0601, B 0 and 1; forced yields and hand-overs over
// a pass; with DB = $00 it runs natively to its RTS.
TEST(FieldSpriteBuilder, InLockstep) {
  ASSERT_TRUE(select_module("main"));
  expect_entries_in_lockstep({0xB8B0}, {CallKind::Jsr, CallKind::JsrDispatch},
                             field_runner_with(builder_state, no_inputs), [](uint32_t, uint8_t) { return false; });
  expect_forced_everywhere({0xB8B0}, CallKind::Jsr, field_runner_with(builder_state, no_inputs),
                           [](uint32_t, uint64_t total) { return forced_picks(total, 160, 40); });
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Trace t = run_field(title_rom(), builder_state, Field{0x00, 0x0600, 0x00, seed}, 0xB8B0, true, CallKind::Jsr, {},
                        0, 0);
    EXPECT_TRUE(t.finished);
    EXPECT_TRUE(t.handovers.empty());
  }
}

// The calling states of the lockstep test against the second builder.
TEST(FieldSpriteBuilder, MatchesTheDescription) {
  ASSERT_TRUE(select_module("main"));
  size_t written = 0;
  for (uint8_t b : {0x00, 0x01})
    for (uint32_t seed = 0; seed < 24; ++seed) {
      SCOPED_TRACE(testing::Message() << "B=" << int(b) << " seed " << seed);
      checked_build([seed] {
        std::mt19937 r(seed);
        uint16_t sx = (uint16_t)(0x00C0 + r() % 0x80), sy = (uint16_t)(0x00A0 + r() % 0x80);
        dp(0x5A) = (uint8_t)sx;
        dp(0x5B) = (uint8_t)(sx >> 8);
        dp(0x5C) = (uint8_t)sy;
        dp(0x5D) = (uint8_t)(sy >> 8);
        dp(0x7A) = (uint8_t)r();
        dp(0xB1) = (uint8_t)(r() % 2);
        for (int k = 0; k < 13; ++k) {
          for (int i : {0, 3, 4, 6, 9, 10, 11, 13, 14}) rec(k)[i] = (uint8_t)r();
          rec(k)[2] = (uint8_t)(r() % 2 ? r() & 0x3C : r() & 0xBF);  // kind 0 half the time, no class 3
          if (r() % 2) rec(k)[13] &= 0xFD;  // no pose
          if (r() % 2) rec(k)[0] &= 0xBF;
          if (r() % 2) rec(k)[9] = 0;  // no scripted move
          if (r() % 4 == 0) rec(k)[3] &= 0x80;  // standing
          if (r() % 2) rec(k)[11] = 0;
        }
      }, b, 0xB8B0 + seed, &written);
    }
  // The states draw: on average more than 40 bytes a run change.
  EXPECT_GT(written, 48u * 40);
}

// The edge values, each against the second builder and by its own numbers.
// Record 0 at cell (16, 12) with the scroll at (128, 96) is at screen
// (128, 96); the frame table's parts lie 0 or 8 pixels apart.
TEST(FieldSpriteBuilder, EdgeValues) {
  ASSERT_TRUE(select_module("main"));
  auto screen = [] {
    dp(0x5A) = 0x80;
    dp(0x5B) = 0;
    dp(0x5C) = 0x60;
    dp(0x5D) = 0;
    wram(0x128A) = 0;
    dp(0xB1) = 0;
  };
  auto frame_byte = [](uint16_t frame, int part, int k) { return rom14(0xF846 + frame + 4 * part + k); };
  std::vector<uint8_t> before;
  auto keep = [&] { before.assign(g_con.wram + 0x0300, g_con.wram + 0x0520); };

  {
    SCOPED_TRACE("a count of 0 writes nothing, not even the fixed groups");
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 0;
      wram(0x128A) = 0x40;
      keep();
    });
    EXPECT_TRUE(std::equal(before.begin(), before.end(), t.wram.begin() + 0x0300));
    EXPECT_LE(t.compiled_pcs.size(), 3u);
  }
  {
    SCOPED_TRACE("an undrawn record takes no slot; the tile base still steps");
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 2;
      plain_record(0, 16, 12);
      rec(0)[12] = 0;
      plain_record(1, 16, 12);
    });
    // Record 1, facing 0, standing: frame 0; its part 0 in entry 64 with
    // tile base $40.
    EXPECT_EQ(entry(t, 64)[0], (uint8_t)(0x80 + frame_byte(0, 0, 0)));
    EXPECT_EQ(entry(t, 64)[1], (uint8_t)(0x60 + frame_byte(0, 0, 1) - 4));
    EXPECT_EQ(entry(t, 64)[2], (uint8_t)(0x40 + frame_byte(0, 0, 2)));
    EXPECT_EQ(t.wram[0x0640], 8);
    EXPECT_EQ(t.wram[0x0643], 0x60);
  }
  {
    SCOPED_TRACE("a part at x 256 is left out and keeps its slot; y 0 wraps to $FC");
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 1;
      plain_record(0, 16, 6);                          // screen y 0
      rec(0)[4] = (uint8_t)(0x78 - frame_byte(0, 0, 0));  // part 0 at x 248
      keep();
    });
    EXPECT_EQ(entry(t, 64)[0], 0xF8);
    EXPECT_EQ(entry(t, 64)[1], (uint8_t)(frame_byte(0, 0, 1) - 4));
    EXPECT_EQ(frame_byte(0, 0, 1), 0);
    EXPECT_EQ(entry(t, 64)[1], 0xFC);
    // Its part 1 lies 8 further right: x 256, not written.
    EXPECT_TRUE(std::equal(before.begin() + 4 * 96, before.begin() + 4 * 97, entry(t, 96)));
  }
  {
    SCOPED_TRACE("a tile offset carrying past $FF reaches the tile number's bit 8");
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 7;
      for (int k = 0; k < 7; ++k) plain_record(k, 16, 12);
      for (int k = 0; k < 6; ++k) rec(k)[12] = 0;
      rec(6)[14] = 3;  // palette 3
    });
    // Record 6: tile base $E0; frame 0 part 1's tile offset carries.
    uint8_t off = frame_byte(0, 1, 2), bits = frame_byte(0, 1, 3);
    ASSERT_GE(off + 0xE0, 0x100);
    EXPECT_EQ(entry(t, 96)[2], (uint8_t)(off + 0xE0));
    EXPECT_EQ(entry(t, 96)[3], (uint8_t)(((1 + bits) & 0xF1) + 6));
    EXPECT_EQ(entry(t, 96)[3] & 1, 1);
  }
  {
    SCOPED_TRACE("byte +11 puts parts 1 and 3 at y $F8, parts 0 and 2 stay");
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 1;
      plain_record(0, 16, 12);
      rec(0)[11] = 1;
    });
    EXPECT_EQ(entry(t, 96)[1], 0xF8);
    EXPECT_EQ(entry(t, 97)[1], 0xF8);
    EXPECT_EQ(entry(t, 64)[1], (uint8_t)(0x60 + frame_byte(0, 0, 1) - 4));
    EXPECT_EQ(entry(t, 65)[1], (uint8_t)(0x60 + frame_byte(0, 2, 1) - 4));
  }
  for (uint8_t counter : {0x00, 0x10, 0x2F}) {
    SCOPED_TRACE(testing::Message() << "kind 1 animated with dp $7A = $" << std::hex << int(counter));
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 1;
      plain_record(0, 16, 12);
      rec(0)[2] = 0x21;
      dp(0x7A) = counter;
    });
    uint16_t frame = counter & 0x10 ? 0x0140 : 0x0100;
    EXPECT_EQ(entry(t, 64)[2], (uint8_t)(0x20 + frame_byte(frame, 0, 2)));
  }
  for (uint8_t speed : {2, 3}) {
    SCOPED_TRACE(testing::Message() << "kind 2 animated, speed class " << int(speed));
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 1;
      plain_record(0, 16, 12);
      rec(0)[2] = (uint8_t)(speed << 6 | 0x22);
      dp(0x7A) = 0x0C;
    });
    // Class 2 shifts once ($06 AND $0C = 4, x 4 = $10 AND the kind's mask
    // $30); class 3's count 0 shifts 65,536 times, leaving 0.
    uint16_t frame = speed == 2 ? 0x0110 : 0x0100;
    EXPECT_EQ(entry(t, 64)[2], (uint8_t)(0x20 + frame_byte(frame, 0, 2)));
    if (speed == 3) EXPECT_GT(t.boundaries.size(), 3u * 65536);
  }
  // The walking phase of a kind-0 record facing 1: frame $20 or $30.
  struct Phase {
    const char* what;
    uint8_t dir, step, scripted, flags, running, counter;
    bool h;
  } phases[] = {
      {"standing", 0x00, 0x10, 0, 0x00, 0, 0x10, false},
      {"standing, direction bit 7 only", 0x80, 0x10, 0, 0x00, 1, 0x10, false},
      {"standing, animated", 0x00, 0x00, 0, 0x20, 0, 0x10, true},
      {"standing, animated, counter bit 4 clear", 0x00, 0x10, 0, 0x20, 0, 0x00, false},
      {"moving, step bit 6", 0x01, 0x70, 5, 0x00, 1, 0x10, false},
      {"scripted move, step bit 5", 0x01, 0x20, 5, 0x00, 1, 0x00, true},
      {"scripted move, step bit 4", 0x01, 0x10, 5, 0x00, 1, 0x10, false},
      {"free move while a script runs", 0x02, 0x00, 0, 0x00, 1, 0x10, true},
      {"free move while a script runs, counter bit 4 clear", 0x02, 0x10, 0, 0x00, 1, 0x00, false},
      {"free move", 0x03, 0x10, 0, 0x00, 0, 0x00, true},
      {"free move, step bit 4 clear", 0x03, 0x00, 0, 0x00, 0, 0x10, false},
  };
  for (const Phase& c : phases) {
    SCOPED_TRACE(c.what);
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 1;
      plain_record(0, 16, 12);
      rec(0)[10] = 1;
      rec(0)[3] = c.dir;
      rec(0)[0] = c.step;
      rec(0)[9] = c.scripted;
      rec(0)[2] = c.flags;
      dp(0xB1) = c.running;
      dp(0x7A) = c.counter;
    });
    EXPECT_EQ(entry(t, 64)[2], (uint8_t)(0x20 + frame_byte(c.h ? 0x30 : 0x20, 0, 2)));
  }
  {
    SCOPED_TRACE("a pose, lifted by the step counter's lift");
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 1;
      plain_record(0, 16, 12);
      rec(0)[13] = 3;     // a pose, lifted
      rec(0)[0] = 0x2C;   // pose index 2, lift index 11
    });
    uint16_t frame = (uint8_t)(title_rom_at(0xBB4E + 2) * 32);
    uint8_t lift = rom14(0xFCC6 + 11);
    ASSERT_NE(lift, 0);
    EXPECT_EQ(entry(t, 64)[1], (uint8_t)(0x60 + frame_byte(frame, 0, 1) - 4 - lift));
    EXPECT_EQ(entry(t, 64)[2], (uint8_t)(0x20 + frame_byte(frame, 0, 2)));
  }
  {
    SCOPED_TRACE("B = $01 takes the first drawn record's kind 0 for another kind");
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 2;
      plain_record(0, 16, 12);
      plain_record(1, 16, 12);
      rec(0)[10] = rec(1)[10] = 2;  // facing 2: frame $40 in kind 0
    }, 0x01);
    EXPECT_EQ(entry(t, 64)[2], (uint8_t)(0x20 + frame_byte(0x0100, 0, 2)));
    EXPECT_EQ(entry(t, 66)[2], (uint8_t)(0x40 + frame_byte(0x0040, 0, 2)));
  }
  {
    SCOPED_TRACE("the fixed groups while flag $56 is set");
    Trace t = checked_build([&] {
      screen();
      wram(0x08FE) = 1;
      plain_record(0, 16, 12);
      wram(0x128A) = 0x40;
    });
    for (int g : {0, 7, 15}) {
      uint16_t frame = rom14(0xFC86 + g);
      EXPECT_EQ(entry(t, 4 * g)[0], (uint8_t)(rom14(0xFC96 + g) + frame_byte(frame, 0, 0)));
      EXPECT_EQ(entry(t, 4 * g + 3)[3], (uint8_t)((frame_byte(frame, 3, 3) & 0xF1) | rom14(0xFCB6 + g)));
    }
    EXPECT_EQ(t.wram[0x06AE], 16);
  }
  {
    SCOPED_TRACE("twenty records: the offsets wrap in 8 bits past the seventeenth");
    checked_build([&] {
      screen();
      wram(0x08FE) = 20;
      for (int k = 0; k < 13; ++k) plain_record(k, (uint8_t)(10 + k), 12);
      for (uint32_t a = 0x08FF + 13 * 15; a < 0x0A0D; ++a) wram(a) = 0;
      // The 18th record lies at offset 255; the 19th and 20th read records
      // 0-2's bytes from offsets 14 and 29.
      wram(0x08FF + 255 + 5) = 16;
      wram(0x08FF + 255 + 7) = 8;
      wram(0x08FF + 255 + 12) = 1;
    });
  }
}
