// The replay detector: a scheduler-mode run spinning in a loop over a watched
// PC is brought to its deadline by replaying the loop's recorded steps, and
// ends exactly where interpreting every step would have. With the watch list
// empty (or not covering the loop) the loop is interpreted.
#include "runtime_fixture.h"

using namespace rttest;

namespace {

struct End {
  uint64_t master, cycles, interpreted;
  uint32_t resume;
  uint16_t a, s;
  uint8_t z, open_bus;
};

class IdleReplay : public RuntimeTest {
 protected:
  void TearDown() override {
    watch_reset();
    RuntimeTest::TearDown();
  }
  // $AA00: LDA $10; BRA $AA00, resumed as the main thread until a deadline.
  End spin(std::initializer_list<uint32_t> watched) {
    boot();
    watch_reset();
    for (uint32_t pc : watched) EXPECT_TRUE(watch_pc_add(pc));
    g_ram[0x10] = 0x5A;
    bridge_set_deadline(g_cpu.master + 40000);
    uint64_t before = 0;
    bridge_execution_share(nullptr, &before, nullptr);
    EXPECT_EQ(interp_resume_thread(&g_cpu, 0x00AA00), INTERP_FINISHED);
    bridge_set_deadline(0);
    End e;
    bridge_execution_share(nullptr, &e.interpreted, nullptr);
    e.interpreted -= before;
    e.master = g_cpu.master, e.cycles = g_cpu.cycles, e.resume = bridge_sched_resume_pc();
    e.a = g_cpu.A, e.s = g_cpu.S, e.z = g_cpu.z, e.open_bus = g_cpu.open_bus;
    EXPECT_FALSE(bridge_take_quiescent()) << "the loop reads a poll address: never quiescent";
    return e;
  }
};

TEST_F(IdleReplay, ReplayEndsWhereInterpretingEndsWithFewerInstructions) {
  End interpreted = spin({});
  ASSERT_GT(interpreted.interpreted, 1000u) << "the loop ran to the deadline instruction by instruction";
  for (auto watched : {std::initializer_list<uint32_t>{0x00AA00}, std::initializer_list<uint32_t>{0x80AA00}}) {
    End replayed = spin(watched);
    EXPECT_EQ(replayed.master, interpreted.master);
    EXPECT_EQ(replayed.cycles, interpreted.cycles);
    EXPECT_EQ(replayed.resume, interpreted.resume);
    EXPECT_EQ(replayed.a, 0x5A);
    EXPECT_EQ(replayed.a, interpreted.a);
    EXPECT_EQ(replayed.s, interpreted.s);
    EXPECT_EQ(replayed.z, interpreted.z);
    EXPECT_EQ(replayed.open_bus, interpreted.open_bus);
    // The replay goes from the first slot that holds the loop's state: its
    // oldest copy until the ring wraps, too far back, then the record that
    // took the lowest slot, one pass later.
    EXPECT_GT(replayed.interpreted, 64u) << "the loop runs until the history ring wraps";
    EXPECT_LT(replayed.interpreted, 72u) << "then one more pass, and the replay";
  }
  // Watching only the BRA leaves the LDA's reads unwatched, and a PC outside
  // the loop is no reason to replay it.
  for (uint32_t pc : {0x00AA02u, 0x00BB00u}) {
    End other = spin({pc});
    EXPECT_EQ(other.interpreted, interpreted.interpreted) << std::hex << pc;
    EXPECT_EQ(other.master, interpreted.master);
  }
}

}  // namespace
