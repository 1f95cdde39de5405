// States holding a chip field that no running chip holds: a register number,
// cache page or stack pointer past its array, a shift count past what the
// register can be written with, a host protocol position past its command's
// words. Such a state loads with the field back inside its range (or is
// refused, the machine as it was), saves back to a state that loads to the same
// bytes, and the machine runs on; the highest values a running chip does hold
// load unchanged, and a real state of each board saves back byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lumenforge/coproc/cx4.h"
#include "lumenforge/coproc/dsp1.h"
#include "lumenforge/coproc/gsu.h"
#include "lumenforge/coproc/sa1.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/state/save_state.h"
#include "support/board_machine.h"

namespace {

struct Case {
  const char* what;
  std::function<void(Cart*)> edit;   // on the live chip, which is then saved
  std::function<bool(Cart*)> holds;  // of the chip the edited state loaded into
};

struct ChipStateBounds : testsupport::BoardMachine {
  static void frames(int n) {
    for (int i = 0; i < n; i++) machine_run_frame(0);
  }
  static bool load(const std::vector<uint8_t>& state) { return save_state_deserialize(state.data(), state.size()); }

  void run(const char* rom, const std::vector<Case>& cases) {
    ASSERT_NE(boot(rom), nullptr) << rom;
    frames(12);
    const std::vector<uint8_t> good = save();
    ASSERT_TRUE(load(good)) << save_state_last_error();
    EXPECT_EQ(save(), good) << "a real state does not save back the same bytes";
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(rom) + ": " + k.what);
      ASSERT_TRUE(load(good)) << save_state_last_error();
      k.edit(g_snes->cart);
      const std::vector<uint8_t> edited = save();
      ASSERT_TRUE(load(good)) << save_state_last_error();
      if (!load(edited)) {
        EXPECT_EQ(save(), good) << "a refused state changed the machine";
        continue;
      }
      EXPECT_TRUE(k.holds(g_snes->cart));
      const std::vector<uint8_t> again = save();
      ASSERT_TRUE(load(again)) << save_state_last_error();
      EXPECT_EQ(save(), again) << "the loaded state does not round-trip";
      const uint64_t cpu0 = g_cpu.master;
      frames(3);
      EXPECT_GT(g_cpu.master, cpu0) << "the machine stopped";
    }
  }
};

TEST_F(ChipStateBounds, Cx4) {
  const auto in_range = [](Cart* c) { return c->cx4->page_select < 2; };
  run("savestate_board_cx4",
      {
          {"page 255 with a cache load pending",
           [](Cart* c) {
             c->cx4->page_select = 0xFF;
             c->cx4->cache_pending = 1;
           },
           in_range},
          {"page 255 while running",
           [](Cart* c) {
             c->cx4->page_select = 0xFF;
             c->cx4->halted = 0;
           },
           in_range},
          {"page 1 kept", [](Cart* c) { c->cx4->page_select = 1; }, [](Cart* c) { return c->cx4->page_select == 1; }},
      });
}

TEST_F(ChipStateBounds, SuperFx) {
  const auto in_range = [](Cart* c) { return c->gsu->sreg < 16 && c->gsu->dreg < 16; };
  run("savestate_board_superfx",
      {
          {"source register 255", [](Cart* c) { c->gsu->sreg = 0xFF; }, in_range},
          {"destination register 255", [](Cart* c) { c->gsu->dreg = 0xFF; }, in_range},
          // ADD R0 reads the source and writes the destination.
          {"both 255 on an ADD while running",
           [](Cart* c) {
             c->gsu->sfr |= GSU_SFR_GO;
             c->gsu->pipeline = 0x50;
             c->gsu->sreg = c->gsu->dreg = 0xFF;
           },
           in_range},
          {"registers 15 kept",
           [](Cart* c) { c->gsu->sreg = c->gsu->dreg = 15; },
           [](Cart* c) { return c->gsu->sreg == 15 && c->gsu->dreg == 15; }},
      });
}

TEST_F(ChipStateBounds, Sa1) {
  constexpr uint64_t kMr = 0xFFFFFFFFFFull;  // the arithmetic result's 40 bits
  const auto in_range = [](Cart* c) {
    const Sa1Regs& r = c->sa1->reg;
    return r.bwpa <= 15 && r.cdma_depth <= 2 && r.cdma_width <= 5 && r.vbd_offset <= 7 && r.mr <= kMr;
  };
  run("savestate_board_sa1",
      {
          {"write-protected area 255", [](Cart* c) { c->sa1->reg.bwpa = 0xFF; }, in_range},
          {"character depth 255", [](Cart* c) { c->sa1->reg.cdma_depth = 0xFF; }, in_range},
          {"character width 255", [](Cart* c) { c->sa1->reg.cdma_width = 0xFF; }, in_range},
          {"type-1 conversion on with depth and width 255",
           [](Cart* c) {
             c->sa1->reg.cdma_depth = c->sa1->reg.cdma_width = 0xFF;
             c->sa1->type1_active = 1;
           },
           in_range},
          {"bit reader offset 255", [](Cart* c) { c->sa1->reg.vbd_offset = 0xFF; }, in_range},
          // A cumulative sum adds to it as a signed 64-bit value.
          {"arithmetic result all ones",
           [](Cart* c) {
             c->sa1->reg.mr = ~uint64_t(0);
             c->sa1->reg.mcnt_sum = 1;
           },
           in_range},
          {"the highest values kept",
           [](Cart* c) {
             Sa1Regs& r = c->sa1->reg;
             r.bwpa = 15;
             r.cdma_depth = 2;
             r.cdma_width = 5;
             r.vbd_offset = 7;
             r.mr = kMr;
           },
           [](Cart* c) {
             const Sa1Regs& r = c->sa1->reg;
             return r.bwpa == 15 && r.cdma_depth == 2 && r.cdma_width == 5 && r.vbd_offset == 7 && r.mr == kMr;
           }},
      });
}

// The host protocol of the DSP-1's command set at a word of its command.
bool dsp1_protocol_in_range(Cart* c) {
  const Dsp1Hle& h = c->dsp1->hle;
  return c->dsp1->sp < 16 && h.phase <= 3 && h.param_words <= 7 && h.result_words <= 4 &&
         (h.phase != 1 || h.input_index < 2 * h.param_words) && (h.phase != 2 || h.output_index < 2 * h.result_words);
}

// Sets the protocol's phase, command, word counts and byte positions.
std::function<void(Cart*)> dsp1_protocol(uint8_t phase, uint8_t command, uint8_t params, uint8_t results,
                                         uint8_t input, uint8_t output) {
  return [=](Cart* c) {
    Dsp1Hle& h = c->dsp1->hle;
    h.phase = phase;
    h.command = command;
    h.param_words = params;
    h.result_words = results;
    h.input_index = input;
    h.output_index = output;
  };
}

std::function<bool(Cart*)> dsp1_protocol_is(uint8_t phase, uint8_t command, uint8_t params, uint8_t results,
                                            uint8_t input, uint8_t output) {
  return [=](Cart* c) {
    const Dsp1Hle& h = c->dsp1->hle;
    return h.phase == phase && h.command == command && h.param_words == params && h.result_words == results &&
           h.input_index == input && h.output_index == output;
  };
}

TEST_F(ChipStateBounds, Dsp1) {
  const auto in_range = dsp1_protocol_in_range;
  run("savestate_board_dsp1",
      {
          {"stack pointer 255", [](Cart* c) { c->dsp1->sp = 0xFF; }, in_range},
          // A write in phase 1 stores params[input_index / 2] until the index
          // reaches twice the words; a read in phase 2 gives results[output_index / 2].
          {"parameters without words", dsp1_protocol(1, 0x02, 0, 0, 0, 0), in_range},
          {"parameters past their words", dsp1_protocol(1, 0x10, 2, 2, 4, 0), in_range},
          {"parameters 255", dsp1_protocol(1, 0x02, 0xFF, 0xFF, 0xFF, 0), in_range},
          {"results without words", dsp1_protocol(2, 0x02, 7, 0, 0, 0), in_range},
          {"results past their words", dsp1_protocol(2, 0x10, 2, 2, 0, 4), in_range},
          {"results 255", dsp1_protocol(2, 0x02, 7, 0xFF, 0, 0xFF), in_range},
          {"phase 255", dsp1_protocol(0xFF, 0x02, 7, 4, 0, 0), in_range},
          {"stack pointer 15 kept", [](Cart* c) { c->dsp1->sp = 15; }, [](Cart* c) { return c->dsp1->sp == 15; }},
          {"the last parameter byte kept", dsp1_protocol(1, 0x02, 7, 4, 13, 0), dsp1_protocol_is(1, 0x02, 7, 4, 13, 0)},
          {"the last result byte kept", dsp1_protocol(2, 0x02, 7, 4, 0, 7), dsp1_protocol_is(2, 0x02, 7, 4, 0, 7)},
          {"stopped kept", dsp1_protocol(3, 0x55, 7, 4, 14, 8), dsp1_protocol_is(3, 0x55, 7, 4, 14, 8)},
      });
}

}  // namespace
