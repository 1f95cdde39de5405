// States whose coprocessor clock (the time its catch-up starts from, the
// cycles it owes, the fraction of a cycle it carries) lies further from the
// CPU's master clock than a running machine leaves it: refused with the chip's
// own reason, the machine exactly as it was, where the chip would run for the
// gap or stand stopped; loaded where the chip's own catch-up copes (a SuperFX
// ahead takes the CPU's time as a new base; the DSP-1 takes any clock). States
// that load have their first frame run the CPU one frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/coproc/cx4.h"
#include "lumenforge/coproc/dsp1.h"
#include "lumenforge/coproc/gsu.h"
#include "lumenforge/coproc/sa1.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"
#include "support/board_machine.h"
#include "support/testdata.h"

namespace {

constexpr int64_t kFrame = int64_t(SNES_CLOCKS_PER_FRAME);
constexpr int64_t kSlack = int64_t(MACHINE_SNAPSHOT_MASTER_CLOCK_SLACK);

// One chip's clock fields in the live machine.
struct Chip {
  const char* rom;
  const char* name;                      // as the refusal names it
  std::function<uint64_t(Cart*)> clock;  // the time its catch-up starts from
};

struct Case {
  const char* what;
  std::function<void(Cart*, int64_t cpu)> edit;
  bool accepted;
};

struct ChipClock : testsupport::BoardMachine {
  static void frames(int n) {
    for (int i = 0; i < n; i++) machine_run_frame(0);
  }

  // Each case edits the chip of a machine that has run past the slack, saves
  // that, and loads it into the machine as it stood two frames later.
  void run(const Chip& chip, const std::vector<Case>& cases) {
    ASSERT_NE(boot(chip.rom), nullptr) << chip.rom;
    frames(int(kSlack / kFrame) + 4);
    const std::vector<uint8_t> good = save();
    // A running machine's state: the chip within a frame of the CPU.
    const int64_t apart = int64_t(chip.clock(g_snes->cart)) - int64_t(g_cpu.master);
    ASSERT_LE(std::llabs(apart), kFrame) << chip.name;
    const std::string refusal = std::string(chip.name) + " clock is too far from the CPU's (machine left as it was)";
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(chip.name) + ": " + k.what);
      ASSERT_TRUE(save_state_deserialize(good.data(), good.size())) << save_state_last_error();
      k.edit(g_snes->cart, int64_t(g_cpu.master));
      const std::vector<uint8_t> edited = save();
      ASSERT_TRUE(save_state_deserialize(good.data(), good.size())) << save_state_last_error();
      frames(2);
      const std::vector<uint8_t> now = save();
      const bool loaded = save_state_deserialize(edited.data(), edited.size());
      EXPECT_EQ(loaded, k.accepted) << save_state_last_error();
      if (!loaded) {
        EXPECT_EQ(std::string(save_state_last_error()), k.accepted ? std::string() : refusal);
        EXPECT_EQ(save(), now) << "the machine changed";
        continue;
      }
      const int64_t cpu0 = int64_t(g_cpu.master);
      frames(1);
      const int64_t ran = int64_t(g_cpu.master) - cpu0;
      EXPECT_GT(ran, 0);
      EXPECT_LE(ran, 2 * kFrame) << "one frame ran the CPU " << ran << " clocks";
      const int64_t after = int64_t(chip.clock(g_snes->cart)) - int64_t(g_cpu.master);
      EXPECT_LE(std::llabs(after), kSlack + 2 * kFrame) << "the chip stands " << after << " from the CPU";
    }
  }
};

constexpr uint64_t kDay = 60ull * 60 * 24 * 60 * SNES_CLOCKS_PER_FRAME;

// Which far clocks a chip refuses.
enum class Far { kEitherWay, kBehind, kNever };

// The CPU's three clocks moved on by a day of play.
void cpu_a_day_on() {
  g_cpu.master += kDay;
  g_cpu.insn_master += kDay;
  g_snes->master += kDay;
}

// The clock against the CPU's, both ways: just inside, just past, far off.
template <typename Get, typename Set>
std::vector<Case> clock_cases(Get get, Set set, Far far) {
  const bool behind = far == Far::kNever, ahead = far != Far::kEitherWay;
  return {
      {"clock behind by the slack", [set](Cart* c, int64_t cpu) { set(c, uint64_t(cpu - kSlack)); }, true},
      {"behind by one more", [set](Cart* c, int64_t cpu) { set(c, uint64_t(cpu - kSlack - 1)); }, behind},
      {"clock ahead by the slack", [set](Cart* c, int64_t cpu) { set(c, uint64_t(cpu + kSlack)); }, true},
      {"ahead by one more", [set](Cart* c, int64_t cpu) { set(c, uint64_t(cpu + kSlack + 1)); }, ahead},
      {"clock 0", [set](Cart* c, int64_t) { set(c, 0); }, behind},
      {"clock all ones", [set](Cart* c, int64_t) { set(c, ~uint64_t(0)); }, ahead},
      // The catch-up would run the chip for the day.
      {"the CPU a day on, the chip where it was", [](Cart*, int64_t) { cpu_a_day_on(); }, behind},
      {"the CPU and the chip a day on",
       [get, set](Cart* c, int64_t) {
         cpu_a_day_on();
         set(c, get(c) + kDay);
       },
       true},
  };
}

// Owed cycles: up to the slack either way.
template <typename Set>
void owed_cases(std::vector<Case>* out, Set set, Far far) {
  const bool past = far == Far::kNever;
  out->push_back({"owing the slack", [set](Cart* c, int64_t) { set(c, kSlack); }, true});
  out->push_back({"owing one more", [set](Cart* c, int64_t) { set(c, kSlack + 1); }, past});
  out->push_back({"owed ahead by the slack", [set](Cart* c, int64_t) { set(c, -kSlack); }, true});
  out->push_back({"owed ahead by one more", [set](Cart* c, int64_t) { set(c, -kSlack - 1); }, past});
  out->push_back({"owing 2^62", [set](Cart* c, int64_t) { set(c, int64_t(1) << 62); }, past});
  out->push_back({"owing the most", [set](Cart* c, int64_t) { set(c, INT64_MIN); }, past});
}

// The remainder: a fraction of a cycle in 1/21,477,272.
template <typename Set>
void remainder_cases(std::vector<Case>* out, Set set, Far far) {
  const bool past = far == Far::kNever;
  out->push_back({"remainder just under a cycle", [set](Cart* c, int64_t) { set(c, 21477271u); }, true});
  out->push_back({"remainder a whole cycle", [set](Cart* c, int64_t) { set(c, 21477272u); }, past});
  out->push_back({"remainder all ones", [set](Cart* c, int64_t) { set(c, ~0u); }, past});
}

TEST_F(ChipClock, Sa1) {
  const Chip chip{"savestate_board_sa1", "SA-1", [](Cart* c) { return c->sa1->clock; }};
  run(chip, clock_cases(chip.clock, [](Cart* c, uint64_t v) { c->sa1->clock = v; }, Far::kEitherWay));
}

TEST_F(ChipClock, SuperFx) {
  const Chip chip{"savestate_board_superfx", "SuperFX", [](Cart* c) { return c->gsu->last_master; }};
  std::vector<Case> cases = clock_cases(chip.clock, [](Cart* c, uint64_t v) { c->gsu->last_master = v; }, Far::kBehind);
  owed_cases(&cases, [](Cart* c, int64_t v) { c->gsu->debt = v; }, Far::kEitherWay);
  run(chip, cases);
}

TEST_F(ChipClock, Cx4) {
  const Chip chip{"savestate_board_cx4", "CX4", [](Cart* c) { return c->cx4->last_sync; }};
  std::vector<Case> cases =
      clock_cases(chip.clock, [](Cart* c, uint64_t v) { c->cx4->last_sync = v; }, Far::kEitherWay);
  owed_cases(&cases, [](Cart* c, int64_t v) { c->cx4->balance = v; }, Far::kEitherWay);
  remainder_cases(&cases, [](Cart* c, uint32_t v) { c->cx4->remainder = v; }, Far::kEitherWay);
  run(chip, cases);
}

TEST_F(ChipClock, Dsp1) {
  const Chip chip{"savestate_board_dsp1", "DSP-1", [](Cart* c) { return c->dsp1->last_sync; }};
  std::vector<Case> cases = clock_cases(chip.clock, [](Cart* c, uint64_t v) { c->dsp1->last_sync = v; }, Far::kNever);
  owed_cases(&cases, [](Cart* c, int64_t v) { c->dsp1->cycle_balance = v; }, Far::kNever);
  remainder_cases(&cases, [](Cart* c, uint32_t v) { c->dsp1->clock_remainder = v; }, Far::kNever);
  run(chip, cases);
}

}  // namespace
