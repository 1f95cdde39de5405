// The random-battle rate, battle fast-forward and dashing on a 1 MiB LoROM
// image that carries the title's rate table and encounter instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/runtime/paced_bus.h"
#include "src/title/battle_speed.h"
#include "src/title/dash.h"
#include "src/title/encounter_rate.h"
#include "src/title/title_ops.h"
#include "support/rom_image.h"
#include "title_env.h"

using titletest::EnvScope;

namespace {

// 578 bytes summing to 1641: the first few bytes chosen, the rest ones and zeros.
std::vector<uint8_t> rate_table() {
  std::vector<uint8_t> t(578, 0);
  const uint8_t head[] = {8, 1, 2, 3, 7, 0, 16};
  memcpy(t.data(), head, sizeof head);
  int sum = 0;
  for (uint8_t b : head) sum += b;
  // The seven chosen bytes add up to 37, which leaves 1604: 534 threes go into t[7] to t[540] and
  // a two into t[541], and the last 36 bytes stay zero. Capping the final byte at what is left
  // makes the sum land on 1641 exactly.
  for (size_t i = sizeof head; i < t.size() && sum < 1641; i++) {
    t[i] = uint8_t(1641 - sum >= 3 ? 3 : 1641 - sum);
    sum += t[i];
  }
  return t;
}

struct TitleImage : ::testing::Test {
  std::vector<uint8_t> table = rate_table();
  void create(bool good_sum = true) {
    testsupport::RomImage rom(testsupport::RomLayout::LoRom, 1 << 20);
    rom.put(0x8000, {0xCB, 0x80, 0xFD});  // WAI; BRA back
    rom.set_reset(0x8000);
    rom.put(0x0EC300, table);
    if (!good_sum) rom.put(0x0EC300, {uint8_t(table[0] + 1)});
    // LDA $0EC300,X in 65816 code: the operand is the address of the table put in above, low byte
    // first.
    rom.put(0x008978, {0xBF, 0x00, 0xC3, 0x0E});
    rom.finish();
    // LoROM maps 32 KiB a bank from $8000 up, so $0E:C300 lies at 0x0E * 0x8000 + 0x4300 = 0x74300
    // in the file and $00:8978 at 0x0978.
    ASSERT_EQ(rom.offset_of(0x0EC300), 0x74300u);
    ASSERT_EQ(rom.offset_of(0x008978), 0x0978u);
    // The fixture keeps its own copy, since rom is gone when create() returns and the machine is
    // made from this buffer.
    image = rom.data;
    ASSERT_NE(frame_driver_machine_create(image.data(), image.size(), "starwardsaga"), nullptr);
    sws_set_title_rom_for_test(-1);
    sws_decide_title_rom();
    sws_encounters_reset_for_test();
    sws_ff_reset_for_test();
    sws_dash_reset_for_test();
  }
  void TearDown() override {
    sws_dash_reset_for_test();
    machine_destroy();
    sws_set_title_rom_for_test(-1);
  }
  const uint8_t* live_table() { return guest_rom_pointer(0x0EC300); }
  std::vector<uint8_t> image;
};

TEST_F(TitleImage, RateTableRewriteAndRestore) {
  create();
  EXPECT_TRUE(sws_title_rom());
  struct Case {
    const char* setting;
    uint8_t want[7];
  };
  // Bytes 8, 1, 2, 3, 7, 0, 16 at each rate.
  const Case cases[] = {
      {"50", {4, 1, 1, 2, 4, 0, 8}},  {"25", {2, 1, 1, 1, 2, 0, 4}},
      {"33", {8, 1, 2, 3, 7, 0, 16}},  // not a choice: 100 %
      {"50", {4, 1, 1, 2, 4, 0, 8}},  {"", {8, 1, 2, 3, 7, 0, 16}},
  };
  // The rows share one machine, so their order matters: 25 follows 50 and still turns 8 into 2,
  // where scaling the already halved 4 would give 1. The rate is worked out from the original
  // bytes. Fractions go up, so 7 at 50 % is 4 and 1 at 25 % stays 1, while 0 stays 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EnvScope env({{"SWS_ENCOUNTERS", c.setting}});
    titletest::StderrCapture err;
    sws_encounters_apply();
    EXPECT_EQ(memcmp(live_table(), c.want, 7), 0);
  }
  // The rows compare the seven chosen bytes; this takes in the other 571 as well, which a restore
  // of the head alone would leave scaled.
  EXPECT_EQ(memcmp(live_table(), table.data(), table.size()), 0) << "100 % restores every byte";
}

// The table's own checks decide: an image that is not the title's (a patched
// dump, say) but holds the table and the check has its rate changed too.
TEST_F(TitleImage, APassingTableIsRewrittenOnAnyImage) {
  create();
  // create() settles its own answer to whether this is the title, so the forced no has to come
  // after it.
  sws_set_title_rom_for_test(0);
  EnvScope env({{"SWS_ENCOUNTERS", "50"}});
  titletest::StderrCapture err;
  sws_encounters_apply();
  EXPECT_EQ(live_table()[0], 4) << err.text();
  EXPECT_EQ(err.text().find("not the expected one"), std::string::npos) << err.text();
}

TEST_F(TitleImage, WrongSumIsRefusedOnceAndNeverTouched) {
  create(false);
  EXPECT_FALSE(sws_title_rom());
  EnvScope env({{"SWS_ENCOUNTERS", "25"}});
  std::vector<uint8_t> before(live_table(), live_table() + 578);
  titletest::StderrCapture err;
  // Two applies and one count give the refusal three chances to print; the first and the last
  // match in the text must then be the same one.
  sws_encounters_apply();
  sws_encounters_apply();
  sws_encounter_count();
  const std::string text = err.text();
  EXPECT_EQ(memcmp(live_table(), before.data(), 578), 0);
  const std::string msg = "the rate table is not the expected one: random battles unchanged";
  EXPECT_NE(text.find(msg), std::string::npos);
  EXPECT_EQ(text.find(msg), text.rfind(msg));
  EXPECT_EQ(sws_battle_fields_per_picture(), 1);  // other ROMs never fast-forward
}

TEST_F(TitleImage, StepsAndBattlesAreCountedPerBatch) {
  create();
  EnvScope env({{"SWS_ENCOUNTERS", "50"}});
  titletest::StderrCapture err;
  uint8_t* ram = g_snes->ram;
  struct Sample {
    uint8_t step, battle;
  };
  // A battle already running at the first count is not counted; a jump of 2 adds no step; 255 -> 0 is one step.
  const Sample samples[] = {{10, 1}, {11, 0}, {12, 0}, {14, 0}, {15, 1}, {15, 1}, {255, 0}, {0, 0}, {1, 1}};
  // Traced: 10 sets the start, 11 and 12 add two steps, the jump to 14 none, and 15 makes three as
  // battle 1 starts. The repeated 15 adds nothing, nor does the jump to 255. Then 0 and 1 add two,
  // and battle 2 starts after those 2: the count begins again at a battle, while the exit report
  // adds up to 5.
  for (const Sample& s : samples) {
    ram[0x0686] = s.step;
    ram[0x0685] = s.battle;
    sws_encounter_count();
  }
  sws_encounter_exit_report();
  const std::string text = err.text();
  EXPECT_NE(text.find("[sws_encounters] battle 1 after 3 steps (50%)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[sws_encounters] battle 2 after 2 steps (50%)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[sws_encounters] 5 steps, 2 battles started (setting at the end: 50%)\n"), std::string::npos) << text;
}

TEST_F(TitleImage, BattleFastForward) {
  create();
  Ppu* ppu = g_snes->ppu;
  uint8_t* ram = g_snes->ram;
  auto battle = [&](bool on) {
    ppu->r.bgmode = on ? 1 : 0;
    ppu->r.tm = 0x1F;
    ram[0x0685] = on;
  };
  auto cursor = [&](int y, bool x_high) {
    // Clearing the 512 bytes of sprite entries and the 32 of high bits leaves sprite 3 as the one
    // with the cursor's tile. Its attribute bit 0 is tile bit 8, and its x bit 8 is bit 6 of byte
    // 512, where four sprites share a byte at two bits each.
    memset(ppu->oam, 0, 544);
    ppu->oam[4 * 3 + 1] = uint8_t(y);
    ppu->oam[4 * 3 + 2] = 0x4A;
    ppu->oam[4 * 3 + 3] = 0x01;  // tile $14A
    ppu->oam[512] = x_high ? 0x40 : 0;
  };
  {
    EnvScope env({{"SWS_BATTLE_SPEED", "5"}, {"SWS_FF_MENUS", nullptr}});
    battle(false);
    EXPECT_EQ(sws_battle_fields_per_picture(), 1);
    battle(true);
    EXPECT_EQ(sws_battle_fields_per_picture(), 1);  // the battle's first picture
    EXPECT_EQ(sws_battle_fields_per_picture(), 3);  // capped at 3
    env.set("SWS_BATTLE_SPEED", "0");
    EXPECT_EQ(sws_battle_fields_per_picture(), 1);
    env.set("SWS_BATTLE_SPEED", "2");
    EXPECT_EQ(sws_battle_fields_per_picture(), 2);
  }
  // Starts the counts and the first-picture rule afresh, so the exit report below covers just the
  // menu part.
  sws_ff_reset_for_test();
  EnvScope env({{"SWS_BATTLE_SPEED", "3"}, {"SWS_FF_MENUS", "0"}});
  battle(true);
  cursor(224, false);
  EXPECT_EQ(sws_battle_fields_per_picture(), 1);
  EXPECT_EQ(sws_battle_fields_per_picture(), 3);  // y = 224 is off screen
  cursor(100, true);
  EXPECT_EQ(sws_battle_fields_per_picture(), 3);  // x bit 8 set: off screen
  cursor(223, false);
  EXPECT_EQ(sws_battle_fields_per_picture(), 1);
  cursor(224, false);
  // The cursor holds normal speed for 30 pictures: the one that showed it and these 29 after it
  // left. The picture after them is fast again.
  for (int i = 0; i < 29; i++) EXPECT_EQ(sws_battle_fields_per_picture(), 1) << i;
  EXPECT_EQ(sws_battle_fields_per_picture(), 3);
  titletest::StderrCapture err;
  // Fast are the two pictures with the cursor off screen and the one after the hold, 3 in all;
  // normal are the 30 of the hold. The battle's first picture is in neither number.
  sws_ff_exit_report();
  EXPECT_NE(err.text().find("[sws_ff] battle fast-forward: 3 shown fields fast, 30 at normal speed for the menus\n"),
            std::string::npos);
}

TEST_F(TitleImage, DashFilterOnTheWalkingDirectionWrite) {
  create();
  EnvScope env({{"SWS_DASH", nullptr}});
  uint8_t* ram = g_snes->ram;
  struct Case {
    const char* name;
    uint32_t pad;
    uint32_t pc;
    const char* function;
    uint8_t value, scripted, speed_before, block;
    uint8_t speed_after, ack_after;
    int dashed, walked, refused;
  };
  // For an interpreted store the pc decides: in the map walker $00A821 is still accepted and
  // $00A822 is refused. The rows naming a compiled entry use pc $00C000, outside that range, so
  // the name has to decide. A released button counts as walked without a refusal.
  const Case cases[] = {
      {"interpreted in the map walker", 0x001, 0x00A730, nullptr, 2, 0, 0, 0, 1, 0, 1, 0, 0},
      {"interpreted at the walker's end", 0x001, 0x00A821, nullptr, 1, 0, 0, 0, 1, 0, 1, 0, 0},
      // With no compiled entry running the runtime names "(none)": the line says "?".
      {"interpreted past the walker", 0x001, 0x00A822, "(none)", 1, 0, 0, 0, 0, 0x55, 0, 1, 1},
      // The title runs its walkers in bank $00 only: the $80 mirror is no walker.
      {"interpreted in the walker's $80 mirror", 0x001, 0x80A730, nullptr, 1, 0, 0, 0, 0, 0x55, 0, 1, 1},
      {"compiled world walker", 0x001, 0x00C000, "bank_00_A966_M1X1", 3, 0, 0, 0, 1, 0, 1, 0, 0},
      {"other compiled entry", 0x001, 0x00C000, "bank_00_B000", 3, 0, 1, 0, 0, 0, 0, 1, 1},
      {"scripted step refused", 0x001, 0x00A730, nullptr, 4, 1, 0, 0, 0, 0x55, 0, 1, 1},
      {"released: walked", 0x000, 0x00A730, nullptr, 4, 0, 1, 0, 0, 0, 0, 1, 0},
      {"direction 0 clears the speed", 0x001, 0x00A730, nullptr, 0, 0, 1, 0, 0, 0, 0, 0, 0},
      {"speed 2 left alone", 0x001, 0x00A730, nullptr, 2, 0, 2, 0, 2, 0x55, 0, 0, 0},
      {"$1704 set: nothing", 0x001, 0x00A730, nullptr, 2, 0, 0, 1, 0, 0x55, 0, 0, 0},
      {"direction 5 is no step", 0x001, 0x00A730, nullptr, 5, 0, 1, 0, 0, 0, 0, 1, 1},
  };
  const char* const function_before = g_current_function;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sws_dash_reset_for_test();
    g_snes->pad1_buttons = uint16_t(c.pad);
    ram[0x06AB] = 0;
    // The pad is set before the tick, which takes it in and readies the write filter; the store
    // further down then acts on it.
    sws_dash_tick();
    ram[0x06B1] = c.scripted;
    ram[0x06AC] = c.speed_before;
    // A marker: $067B is cleared when the speed byte changes and keeps $55 when it does not, as in
    // a walked step that starts at speed 0.
    ram[0x067B] = 0x55;
    ram[0x1704] = c.block;
    g_interp_pc = c.pc;
    g_current_function = c.function;
    titletest::StderrCapture err;
    bus_write8(&g_cpu, 0x7E, 0x06AB, c.value);  // the guest's own write, through the bus
    EXPECT_EQ(ram[0x06AB], c.value);
    EXPECT_EQ(ram[0x06AC], c.speed_after);
    EXPECT_EQ(ram[0x067B], c.ack_after);
    const DashCounts n = sws_dash_counts();
    EXPECT_EQ(n.dashed, (unsigned long long)c.dashed);
    EXPECT_EQ(n.walked, (unsigned long long)c.walked);
    EXPECT_EQ(n.refused, (unsigned long long)c.refused);
    const bool named = c.function && strcmp(c.function, "(none)") != 0;
    if (c.refused)
      EXPECT_NE(err.text().find("[sws_dash] not dashed: direction " + std::to_string(c.value) + " stored by " +
                                (named ? c.function : "?") + " (pc "),
                std::string::npos)
          << err.text();
    ram[0x1704] = 0;
  }
  g_current_function = function_before;
}

TEST_F(TitleImage, DashButtonsAndHeldCounts) {
  create();
  uint8_t* ram = g_snes->ram;
  struct Case {
    const char* setting;
    uint32_t pad;
    bool dashes;
  };
  const Case cases[] = {{nullptr, 0x001, true}, {"b", 0x001, true}, {"l", 0x001, false}, {"l", 0x400, true},
                        {"r", 0x800, true},     {"0", 0xFFF, false}, {"?", 0x001, true}};
  // Reset once, before the loop, so that the held counts add up over the seven rows for the report
  // at the end.
  sws_dash_reset_for_test();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    EnvScope env({{"SWS_DASH", c.setting}});
    g_snes->pad1_buttons = uint16_t(c.pad);
    ram[0x06AB] = 1;  // walking
    ram[0x06AC] = 0;
    sws_dash_tick();
    // $00A966 lies past the map walker's end, yet a store from there dashes: it belongs to the
    // world walker, whose compiled entry is bank_00_A966.
    g_interp_pc = 0x00A966;
    titletest::StderrCapture err;
    bus_write8(&g_cpu, 0x7E, 0x06AB, 1);
    EXPECT_EQ(ram[0x06AC], c.dashes ? 1 : 0);
  }
  titletest::StderrCapture err;
  sws_dash_exit_report();
  // B held in 4 passes, L in 1, R in 1, all twelve in one (SWS_DASH=0 still counts).
  EXPECT_NE(err.text().find("fields held while walking: SNES B 5 SNES Y 1 SNES Select 1 SNES Start 1 SNES A 1 SNES X 1 "
                            "SNES L 2 SNES R 2\n"),
            std::string::npos)
      << err.text();
}

// The walking direction stored by a program run under the title's frame
// operations: the CPU's stores (the interpreter floor, and compiled code's
// paced store) pass the installed filter, which then decides the byte stored;
// the machine's own stores (DMA, the WMDATA port) store their byte as given
// and never reach the filter.
struct DashWrites : ::testing::Test {
  void TearDown() override {
    sws_dash_reset_for_test();
    set_wram_write_filter(-1, nullptr);
    titletest::end_title_rom();
  }
  std::vector<uint8_t> rom;
};

TEST_F(DashWrites, OnlyTheCpusStoresPassTheFilter) {
  ASSERT_TRUE(titletest::start_title_rom("title_dash_writes", &rom));
  EnvScope env({{"SWS_DASH", nullptr}});
  titletest::StderrCapture err;
  for (int i = 0; i < 3; i++) machine_run_frame(0);  // the program's start-up
  enum Filter { kNone, kDash, kFlip };
  struct Way {
    int program_way;  // 0: compiled code's paced store, between fields
    const char* name;
    bool cpu;
  };
  const Way ways[] = {{1, "DMA from ROM to WMDATA", false},
                      {2, "CPU store to WMDATA", false},
                      {3, "DMA from the B bus to $00:06AB", false},
                      {4, "DMA from the B bus to $7E:06AB", false},
                      {5, "the floor's store to $7E:06AB", true},
                      {0, "compiled code's store to $00:06AB", true}};
  uint8_t* ram = g_snes->ram;
  // Six ways under three filters make 18 stores. Each starts from the same bytes, so a difference
  // afterwards comes from the way and the filter alone.
  for (const Way& w : ways) {
    for (Filter f : {kNone, kDash, kFlip}) {
      SCOPED_TRACE(std::string(w.name) + (f == kNone ? ", no filter" : f == kDash ? ", the dash" : ", a flip"));
      sws_dash_reset_for_test();
      // Without this the no-filter round would still run the flip installed in the last round of
      // the way before.
      set_wram_write_filter(-1, nullptr);
      if (f == kDash) sws_dash_tick();  // the pad released: a walked step
      // Returns another byte than it was given, which shows that the filter's result is what gets
      // stored: ~3 is $FC.
      if (f == kFlip) set_wram_write_filter(0x06AB, [](uint32_t, uint8_t v) { return uint8_t(~v); });
      ram[0x06AB] = 0;
      ram[0x06AC] = 1;  // dashing
      ram[0x067B] = 0x55;
      // $0201 is the direction the program stores and $0200 picks the way; the program clears
      // $0200 when it is done, and the loop gives it at most two frames.
      ram[0x0201] = 3;
      if (w.program_way) {
        ram[0x0200] = uint8_t(w.program_way);
        for (int i = 0; i < 2 && ram[0x0200]; i++) machine_run_frame(0);
        ASSERT_EQ(ram[0x0200], 0) << "the program did not take the way";
      } else {
        paced_write8(&g_cpu, 0x00, 0x06AB, 3);
      }
      // A filter can act just where the CPU itself stores. The dash then leaves the 3 in place and
      // clears the speed and $067B, while the flip changes the direction byte alone.
      const bool filtered = w.cpu && f != kNone;
      EXPECT_EQ(ram[0x06AB], filtered && f == kFlip ? 0xFC : 3);
      EXPECT_EQ(ram[0x06AC], filtered && f == kDash ? 0 : 1);
      EXPECT_EQ(ram[0x067B], filtered && f == kDash ? 0 : 0x55);
      EXPECT_EQ(sws_dash_counts().walked, filtered && f == kDash ? 1u : 0u);
    }
  }
}

}  // namespace
