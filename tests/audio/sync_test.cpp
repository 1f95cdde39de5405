// CPU-APU synchronisation: the port event queue and its time mapping, the
// catch-ups in both timing modes, the port-boundary stop, frame boundaries,
// queue snapshots, the step budget, port hooks and the CPU overclock.
#include <gtest/gtest.h>

#include <csetjmp>
#include <vector>

#include "audio_test_util.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/snes.h"

using audiotest::apu_with_program;

namespace {

// BRA * : the core spins without touching a port.
Apu* spinning_apu() { return apu_with_program({0x2F, 0xFE}, 0x200); }

const PortEvent& head(const Apu* apu, uint32_t k = 0) {
  return apu->port_queue.entries[(apu->port_queue.read_index + k) % APU_PORT_QUEUE_SIZE];
}

TEST(PortQueue, LateWriteRebasesBeyond64CyclesOnly) {
  struct Case {
    int64_t behind;  // how far the mapped time lies behind the APU
    bool rebased;
  };
  const Case cases[] = {{10, false}, {64, false}, {65, true}, {400, true}};
  for (const Case& c : cases) {
    Apu* apu = spinning_apu();
    ASSERT_TRUE(apu_queue_port_write(apu, 0, 1, 1000));  // sets the bases: 1000 -> cycle 0
    EXPECT_EQ(apu->cpu_base, 1000);
    EXPECT_EQ(apu->apu_base, 0);
    apu_run(apu, 2000);
    int64_t cpu_time = 1000 + 2000 - c.behind;
    ASSERT_TRUE(apu_queue_port_write(apu, 1, 2, uint64_t(cpu_time)));
    EXPECT_EQ(head(apu).timestamp, apu->cycle_counter) << "lands on the APU's current cycle";
    if (c.rebased) {
      EXPECT_EQ(apu->cpu_base, cpu_time) << c.behind;
      EXPECT_EQ(apu->apu_base, int64_t(apu->cycle_counter));
    } else {
      EXPECT_EQ(apu->cpu_base, 1000) << c.behind;
      EXPECT_EQ(apu->apu_base, 0);
    }
    apu_run(apu, 1);
    EXPECT_EQ(apu->in_ports[1], 2);
    apu_free(apu);
  }
}

TEST(PortQueue, TimestampsNeverGoBackAndEqualOnesKeepOrder) {
  Apu* apu = spinning_apu();
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 0x11, 500));
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 0x22, 500));
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 0x33, 400));  // time went backwards: re-based, not earlier
  EXPECT_EQ(head(apu, 0).timestamp, head(apu, 1).timestamp);
  EXPECT_GE(head(apu, 2).timestamp, head(apu, 1).timestamp);
  apu_run(apu, 1);
  EXPECT_EQ(apu->in_ports[0], 0x33);  // applied in queue order

  // Master-clock queueing inserts by time, after equal timestamps.
  Apu* m = spinning_apu();
  ASSERT_TRUE(apu_queue_port_write_at(m, 1, 0xA1, 100));
  ASSERT_TRUE(apu_queue_port_write_at(m, 1, 0xB2, 50));
  ASSERT_TRUE(apu_queue_port_write_at(m, 1, 0xC3, 100));
  EXPECT_EQ(head(m, 0).value, 0xB2);
  EXPECT_EQ(head(m, 1).value, 0xA1);
  EXPECT_EQ(head(m, 2).value, 0xC3);
  apu_run(m, 60);
  EXPECT_EQ(m->in_ports[1], 0xB2);
  apu_run(m, 50);
  EXPECT_EQ(m->in_ports[1], 0xC3);
  apu_free(m);
  apu_free(apu);
}

TEST(PortQueue, FullQueueRefusesAndDrainEmptiesIt) {
  Apu* apu = spinning_apu();
  for (uint32_t k = 0; k < APU_PORT_QUEUE_SIZE; k++)
    ASSERT_TRUE(apu_queue_port_write_at(apu, int(k & 3), uint8_t(k), 10 + k));
  EXPECT_FALSE(apu_queue_port_write_at(apu, 0, 0, 5000));
  EXPECT_FALSE(apu_queue_port_write(apu, 0, 0, 5000));
  EXPECT_EQ(apu_port_queue_pending(apu), APU_PORT_QUEUE_SIZE);
  EXPECT_FALSE(apu_drain_port_queue(apu, 100));  // budget too small
  EXPECT_TRUE(apu_drain_port_queue(apu, 1 << 20));
  EXPECT_EQ(apu_port_queue_pending(apu), 0u);
  EXPECT_EQ(apu->in_ports[3], uint8_t(APU_PORT_QUEUE_SIZE - 1));
  apu_free(apu);
}

TEST(PortQueue, SnapshotBlockRestoresQueueAndBases) {
  Apu* apu = spinning_apu();
  apu_queue_port_write(apu, 2, 0x44, 1000);
  apu_run(apu, 10);
  apu_queue_port_write(apu, 3, 0x55, 1300);
  ApuQueueSnapshot* snap = new ApuQueueSnapshot;
  apu_queue_capture(apu, snap);
  uint64_t cc = apu->cycle_counter;
  apu_run(apu, 5000);
  apu_clear_port_queue(apu);
  apu_queue_restore(apu, snap);
  EXPECT_EQ(apu->cycle_counter, cc);
  EXPECT_EQ(apu_port_queue_pending(apu), 1u);
  EXPECT_EQ(head(apu).value, 0x55);
  EXPECT_EQ(apu->bases_valid, 1);
  EXPECT_EQ(apu->cpu_base, 1000);
  apu_queue_capture(nullptr, snap);  // null arguments are ignored
  apu_queue_restore(apu, nullptr);
  delete snap;
  apu_free(apu);
}

TEST(CatchUp, FrameTimingWaitsForFirstWriteThenFollowsFrames) {
  Apu* apu = spinning_apu();
  apu_timing_bind(apu);
  static uint64_t master = 0;
  apu_set_clock_hook([] { return master; });
  apu_frame_timing_reset();

  // No queued write yet: neither a port catch-up nor the frame end runs the APU.
  master = 0;
  apu_frame_begin(master, 0);
  EXPECT_TRUE(apu_catch_up_chunk(apu, 5000, 1 << 20));
  master = SNES_CLOCKS_PER_FRAME;
  apu_set_frame_number(1);
  apu_frame_end(apu, master, 1);
  EXPECT_EQ(apu->cycle_counter, 0u);
  EXPECT_FALSE(frame_in_progress());

  // Frame 1: a write half way through sets the bases.
  apu_frame_begin(master, 1);
  EXPECT_TRUE(frame_in_progress());
  master += SNES_CLOCKS_PER_FRAME / 2;
  uint64_t pos = apu_frame_position();
  EXPECT_EQ(pos, 17088u + 8544u);
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 0x99, pos));
  // A port read catch-up runs to the CPU's position.
  master += 1364 * 10;
  uint64_t pos2 = apu_frame_position();
  EXPECT_TRUE(apu_catch_up(pos2));
  EXPECT_EQ(apu->cycle_counter, pos2 - pos);
  EXPECT_EQ(apu->in_ports[0], 0x99);
  // Each frame end takes the APU to frame x 17,088 through the bases.
  master = 2 * SNES_CLOCKS_PER_FRAME;
  apu_set_frame_number(2);
  apu_frame_end(apu, master, 2);
  EXPECT_EQ(apu->cycle_counter, 2 * 17088u - pos);
  apu_frame_begin(master, 2);
  master = 3 * SNES_CLOCKS_PER_FRAME;
  apu_set_frame_number(3);
  apu_frame_end(apu, master, 3);
  EXPECT_EQ(apu->cycle_counter, 3 * 17088u - pos);
  EXPECT_EQ(dsp_ring_available(apu->dsp), (3 * 17088u - pos + 31) / 32);

  apu_set_clock_hook(nullptr);
  apu_timing_bind(nullptr);
  apu_frame_timing_reset();
  apu_free(apu);
}

TEST(CatchUp, ChunkReportsSpentBudget) {
  Apu* apu = spinning_apu();
  apu_queue_port_write(apu, 0, 1, 0);
  EXPECT_FALSE(apu_catch_up_chunk(apu, 10000, 100));
  EXPECT_EQ(apu->cycle_counter, 100u);
  EXPECT_EQ(apu->catching_up, 0);
  EXPECT_TRUE(apu_catch_up_chunk(apu, 10000, 1 << 20));
  EXPECT_EQ(apu->cycle_counter, 10000u);
  // Long catch-ups go in chunks with a total budget.
  EXPECT_TRUE(apu_catch_up_apu(apu, 500000));
  EXPECT_EQ(apu->cycle_counter, 500000u);
  EXPECT_FALSE(apu_catch_up_apu(apu, 500000 + 2000000));
  apu_free(apu);
}

TEST(CatchUp, PortAccessBeyondTargetIsNotStarted) {
  // NOP x4, then MOV $F4,#$77 (5 cycles, the write on its last cycle).
  Apu* apu = apu_with_program({0x00, 0x00, 0x00, 0x00, 0x8F, 0x77, 0xF4, 0x2F, 0xFE}, 0x200);
  const uint64_t mov_start = 8;  // four 2-cycle NOPs
  struct Case {
    uint64_t target;
    bool written;
  };
  const Case cases[] = {{mov_start + 2, false}, {mov_start + 3, false}, {mov_start + 4, true}, {mov_start + 20, true}};
  for (const Case& c : cases) {
    Apu* a = apu_with_program({0x00, 0x00, 0x00, 0x00, 0x8F, 0x77, 0xF4, 0x2F, 0xFE}, 0x200);
    EXPECT_TRUE(apu_catch_up_to(a, c.target, 1 << 20));
    EXPECT_EQ(a->out_ports[0] == 0x77, c.written) << "target " << c.target;
    if (!c.written) {
      EXPECT_EQ(a->cycle_counter, mov_start) << "stops before the instruction";
    }
    EXPECT_EQ(a->stopped, 0);
    EXPECT_EQ(a->catching_up, 0);
    apu_free(a);
  }
  // The probe itself: offset of the write within the instruction.
  apu->spc->pc = 0x204;
  EXPECT_EQ(spc700_probe_port_access(apu->spc), 4);
  EXPECT_EQ(apu->out_ports[0], 0);  // probing writes nothing
  EXPECT_EQ(apu->spc->pc, 0x204);
  apu->spc->pc = 0x200;
  EXPECT_EQ(spc700_probe_port_access(apu->spc), -1);  // NOP touches no port
  apu_free(apu);
}

TEST(MasterClock, SyncTargetRebasesAfterJump) {
  Apu* apu = spinning_apu();
  apu_timing_bind(apu);
  apu_frame_timing_reset();  // no re-alignment offset left from earlier use
  apu_run(apu, 1000);
  uint64_t near = apu_sync_target(2 * 1500);
  EXPECT_EQ(near, 1500u);
  // A jump of millions of cycles (a state load) re-aligns instead of running.
  uint64_t ticks = 2 * (1000 + 50000000ull);
  EXPECT_EQ(apu_sync_target(ticks), apu->cycle_counter);
  EXPECT_EQ(apu_sync_target(ticks + 2 * 300), apu->cycle_counter + 300);
  apu_timing_bind(nullptr);
  apu_free(apu);
}

TEST(MasterClock, TicksFollowTheClockRatio) {
  static uint64_t master = 0;
  apu_set_clock_hook([] { return master; });
  struct Case {
    uint64_t master, ticks;
  };
  const Case cases[] = {{0, 0}, {21477270, 2050560}, {SNES_CLOCKS_PER_FRAME, 34120}, {21477270ull * 3 + 10, 2050560ull * 3 + 0}};
  for (const Case& c : cases) {
    master = c.master;
    uint64_t ticks = 0, rem = 0;
    apu_ticks_for_master(&ticks, &rem);
    EXPECT_EQ(ticks, c.ticks) << c.master;
  }
  apu_set_clock_hook(nullptr);
}

TEST(Services, OverclockClampsAndFolds) {
  overclock_set_install_hook([](bool) {});
  overclock_set_percent(50);
  EXPECT_EQ(overclock_percent(), 100u);
  overclock_set_percent(1000);
  EXPECT_EQ(overclock_percent(), 400u);

  uint64_t master = 1000, insn = 900, touch = 2500;
  overclock_set_clock_refs(&master, &insn, &touch);
  overclock_set_thread(true);
  overclock_set_percent(200);
  overclock_mark();
  EXPECT_EQ(overclock_scale(100), 200u);
  master = 3000;
  insn = 2900;
  overclock_fold_clock();
  EXPECT_EQ(master, 2000u);  // half of the 2,000 clocks since the mark
  EXPECT_EQ(insn, 2000u);
  EXPECT_EQ(touch, 2000u);
  uint64_t frames0, boosted0, total0;
  overclock_stats(&frames0, &boosted0, &total0);
  overclock_frame_end();
  uint64_t frames, boosted, total;
  overclock_stats(&frames, &boosted, &total);
  EXPECT_EQ(frames, frames0 + 1);
  EXPECT_EQ(boosted, boosted0 + 1);
  EXPECT_EQ(total, total0 + 1000);
  // Another thread's clock is left alone.
  overclock_set_thread(false);
  EXPECT_EQ(overclock_scale(100), 100u);
  overclock_set_percent(100);
  overclock_set_clock_refs(nullptr, nullptr, nullptr);
  overclock_set_install_hook(nullptr);
}

int g_hook_calls = 0;
int read_hook_a(uint16_t, uint8_t* v) {
  g_hook_calls++;
  *v = uint8_t(*v + 1);
  return 1;  // ends the walk
}
int read_hook_b(uint16_t, uint8_t* v) {
  g_hook_calls++;
  *v = 0;
  return 0;
}
int write_hook_yes(uint16_t, uint8_t) { return 1; }
int write_hook_no(uint16_t, uint8_t) { return 0; }

TEST(Services, PortHooksWalkAndLimits) {
  EXPECT_TRUE(apu_port_read_hook_add(read_hook_b));
  EXPECT_TRUE(apu_port_read_hook_add(read_hook_a));
  EXPECT_TRUE(apu_port_read_hook_add(read_hook_a));  // already present
  g_hook_calls = 0;
  EXPECT_EQ(apu_port_read_hooks(0x2140, 0x10), 1);  // b zeroes it, a adds one and stops
  EXPECT_EQ(g_hook_calls, 2);
  EXPECT_TRUE(apu_port_read_hook_remove(read_hook_b));
  EXPECT_EQ(apu_port_read_hooks(0x2140, 0x10), 0x11);
  EXPECT_TRUE(apu_port_read_hook_remove(read_hook_a));
  EXPECT_FALSE(apu_port_read_hook_remove(read_hook_a));

  EXPECT_FALSE(apu_port_write_hooks(0x2140, 1));
  apu_port_write_hook_add(write_hook_no);
  EXPECT_FALSE(apu_port_write_hooks(0x2140, 1));
  apu_port_write_hook_add(write_hook_yes);
  EXPECT_TRUE(apu_port_write_hooks(0x2140, 1));
  apu_port_write_hook_remove(write_hook_no);
  apu_port_write_hook_remove(write_hook_yes);

  // Eight at most.
  static ApuPortWriteHook hooks[9] = {
      [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; },
      [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; },
      [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; }};
  for (int k = 0; k < 8; k++) EXPECT_TRUE(apu_port_write_hook_add(hooks[k]));
  EXPECT_FALSE(apu_port_write_hook_add(hooks[8]));
  for (int k = 0; k < 8; k++) EXPECT_TRUE(apu_port_write_hook_remove(hooks[k]));
}

TEST(Services, StepBudgetJumpsBackAndSilencesReadHooks) {
  apu_port_read_hook_add(read_hook_a);
  static jmp_buf back;
  volatile int ticks = 0;
  if (setjmp(back) == 0) {
    step_budget_arm(3, &back);
    EXPECT_TRUE(step_budget_active());
    EXPECT_EQ(apu_port_read_hooks(0x2140, 5), 5);  // hooks are ignored while armed
    for (;;) {
      ticks = ticks + 1;
      step_budget_tick();
    }
  }
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(step_budget_active());
  EXPECT_EQ(apu_port_read_hooks(0x2140, 5), 6);
  apu_port_read_hook_remove(read_hook_a);
}

}  // namespace
