// The bridge's APU catch-up against its long form: the pending clocks owed to
// the machine's APU, the settle, then the port synchronisation, all under the
// machine mutex. Whatever the catch-up leaves out must leave the same APU,
// the same owed fraction and the same settle marks.
#include <vector>

#include "runtime_fixture.h"

#include "lumenforge/audio/apu.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/io_bridge.h"

using namespace rttest;

namespace {

struct CatchCase {
  const char* what;
  bool interpreting;   // a bridge level is active (the interpreter runs)
  bool frame;          // a frame is in progress, its port queue's bases set
  int port_accesses;   // CPU port accesses since the last settle
  uint64_t pending;    // master clocks owed
};

struct After {
  uint64_t state_hash;  // the APU's whole state chunk
  uint64_t cycle_counter;
  double owed;
  uint64_t port_at_settle, master_at_settle;
  uint32_t ring_write;
  uint64_t pending;
  AudioStats stats;
};

class ApuCatchUpForm : public RuntimeTest {
 protected:
  void TearDown() override {
    g_bridge.depth = 0;
    apu_frame_timing_reset();
    RuntimeTest::TearDown();
  }

  // The catch-up as written out in full.
  static void long_form(CpuState* cpu) {
    machine_lock();
    Cart* c = g_snes->cart;
    bool sa1 = c && c->type == CART_SA1;
    bool bases = g_snes->apu && g_snes->apu->bases_valid;
    if (frame_in_progress() && ((apu_frame_scaling_enabled() && bases) || sa1)) {
      apu_port_sync();
    } else {
      g_snes->apu_owed_cycles += (double)g_bridge.pending_cycles * 1025280.0 / 21442080.0;
      snes_apu_settle(g_snes);
      apu_port_sync();
    }
    (void)cpu;
    machine_unlock();
    g_bridge.pending_cycles = 0;
  }

  // A fresh machine whose APU has run its boot ROM for a while, as after a
  // game's start, with the bridge linked and no interpreter level.
  void boot_settled() {
    boot();
    g_io_counters = IoBridgeCounters{};
    audio_stats_reset_all();
    interp_bridge_link_machine();
    g_bridge.depth = 0;
    g_snes->apu_owed_cycles = 3000.5;
    snes_apu_settle(g_snes);
  }

  After run(const CatchCase& c, bool full) {
    boot_settled();
    if (c.frame) {
      apu_frame_begin(g_cpu.master, 0);
      g_cpu.master += 5000;
      bus_write8(&g_cpu, 0, 0x2141, 0x5A);  // queued at the frame position: the bases are set
    }
    // A settle right now leaves the wall-clock credit out of what follows.
    bus_read8(&g_cpu, 0, 0x2140);
    g_io_counters.apu_port_accesses += 256ull * (uint64_t)c.port_accesses;
    // In a frame the CPU has moved on since that read, further than the
    // pending clocks alone would take the APU.
    if (c.frame) g_cpu.master += 60000;
    g_bridge.depth = c.interpreting ? 1 : 0;
    g_cpu.master += c.pending;
    g_bridge.pending_cycles = c.pending;
    if (full)
      long_form(&g_cpu);
    else
      bridge_apu_catch_up(&g_cpu);
    g_bridge.depth = 0;
    After a;
    memset(&a, 0, sizeof a);
    Apu* apu = g_snes->apu;
    apu_timers_sync(apu);
    std::vector<uint8_t> chunk(APU_STATE_CHUNK_SIZE);
    StateStream save;
    state_stream_init_mem(&save, chunk.data(), chunk.size(), true);
    apu_transfer_state(apu, &save);
    a.state_hash = fnv1a64(chunk.data(), chunk.size());
    a.cycle_counter = apu->cycle_counter;
    a.owed = g_snes->apu_owed_cycles;
    a.port_at_settle = g_io_counters.apu_port_at_settle;
    a.master_at_settle = g_io_counters.master_at_settle;
    a.ring_write = dsp_ring_write_index(apu->dsp);
    a.pending = g_bridge.pending_cycles;
    audio_stats_snapshot(&a.stats);
    return a;
  }
};

TEST_F(ApuCatchUpForm, CatchUpEqualsItsLongForm) {
  const CatchCase cases[] = {
      {"interpreting, outside a frame", true, false, 0, 1500},
      {"interpreting, outside a frame, port accesses not yet credited", true, false, 7, 1500},
      {"interpreting, outside a frame, more than the settle runs at once", true, false, 0, 400000},
      {"interpreting, a few clocks", true, false, 0, 3},
      {"not interpreting, outside a frame, port accesses owed", false, false, 7, 1500},
      {"not interpreting, outside a frame", false, false, 0, 2048},
      {"interpreting, in a frame", true, true, 0, 1500},
      {"interpreting, in a frame, port accesses", true, true, 5, 30000},
      {"not interpreting, in a frame", false, true, 3, 1500},
  };
  for (const CatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const After got = run(c, false);
    const After want = run(c, true);
    EXPECT_EQ(got.cycle_counter, want.cycle_counter);
    EXPECT_EQ(got.state_hash, want.state_hash);
    EXPECT_EQ(got.owed, want.owed);
    EXPECT_EQ(got.port_at_settle, want.port_at_settle);
    EXPECT_EQ(got.master_at_settle, want.master_at_settle);
    EXPECT_EQ(got.ring_write, want.ring_write);
    EXPECT_EQ(got.pending, 0u);
    EXPECT_EQ(memcmp(&got.stats, &want.stats, sizeof got.stats), 0);
    // The APU did run: the case is not a comparison of two idle machines.
    EXPECT_GT(got.ring_write, 0u);
  }
}

// The port synchronisation in a frame leaves a catch-up with nothing to run
// or apply at its check. Whatever it then leaves out (the producer tag, the
// catch-up call) must leave the APU, its catch-up fields and every audio
// statistic as the long form does.
TEST_F(ApuCatchUpForm, PortSyncInAFrameEqualsItsLongForm) {
  struct Case {
    const char* what;
    bool bases;        // a CPU write queued at the frame's start
    uint64_t moved;    // master clocks between the first and the second sync
    bool write_after;  // a CPU write queued between them
  };
  const Case cases[] = {
      {"the same clock again", true, 0, false},
      {"a few clocks on", true, 6, false},
      {"a line on", true, 1364, false},
      {"much later", true, 90000, false},
      {"a write queued between", true, 0, true},
      {"a write queued, then later", true, 3000, true},
      {"no timing bases yet", false, 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    After got[2];
    for (int form = 0; form < 2; form++) {
      boot_settled();
      apu_frame_begin(g_cpu.master, 0);
      g_cpu.master += 5000;
      if (c.bases) bus_write8(&g_cpu, 0, 0x2141, 0x5A);
      g_cpu.master += 20000;
      audio_stats_set_producer(2);
      for (int sync = 0; sync < 2; sync++) {
        if (sync == 1) {
          g_cpu.master += c.moved;
          if (c.write_after) bus_write8(&g_cpu, 0, 0x2142, 0x77);
        }
        if (form == 0) {
          apu_port_sync();
        } else {
          int tag = audio_stats_producer();
          audio_stats_set_producer(1);
          apu_catch_up(apu_frame_position());
          audio_stats_set_producer(tag);
        }
      }
      EXPECT_EQ(audio_stats_producer(), 2);
      audio_stats_set_producer(0);
      Apu* apu = g_snes->apu;
      After& a = got[form];
      memset(&a, 0, sizeof a);
      apu_timers_sync(apu);
      std::vector<uint8_t> chunk(APU_STATE_CHUNK_SIZE);
      StateStream save;
      state_stream_init_mem(&save, chunk.data(), chunk.size(), true);
      apu_transfer_state(apu, &save);
      a.state_hash = fnv1a64(chunk.data(), chunk.size()) ^ apu->catch_up_target ^ (uint64_t(apu->catching_up) << 62) ^
                     (uint64_t(apu->stopped) << 61) ^ (uint64_t(apu->port_queue.read_index) << 40);
      a.cycle_counter = apu->cycle_counter;
      a.ring_write = dsp_ring_write_index(apu->dsp);
      audio_stats_snapshot(&a.stats);
      apu_frame_timing_reset();
    }
    EXPECT_EQ(got[0].cycle_counter, got[1].cycle_counter);
    EXPECT_EQ(got[0].state_hash, got[1].state_hash);
    EXPECT_EQ(got[0].ring_write, got[1].ring_write);
    EXPECT_EQ(memcmp(&got[0].stats, &got[1].stats, sizeof got[0].stats), 0);
    // The frame's catch-ups made samples, tagged as the CPU's.
    if (c.bases) {
      EXPECT_GT(got[0].stats.prod_cpu, 0u);
    }
  }
}

namespace {
int g_releases = 0;
void count_release() { g_releases++; }
}  // namespace

// The port diagnostics count their byte and word write lines apart: byte
// writes that use up their 131,072 lines leave the word writes theirs.
TEST_F(ApuCatchUpForm, PortWriteDiagnosticsCountBytesAndWordsApart) {
  boot();
  interp_bridge_link_machine();
  setenv("LUMENFORGE_APU_PORT_DIAG", "1", 1);
  interp_options_forget();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 131072 + 4; ++i) bridge_write8(&g_cpu, 0x002142, uint8_t(i));
  bridge_write16(&g_cpu, 0x002142, 0x002143, 0x1234, false);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("LUMENFORGE_APU_PORT_DIAG");
  interp_options_forget();
  size_t bytes = 0;
  for (size_t at = err.find("[apu_port] write $"); at != std::string::npos; at = err.find("[apu_port] write $", at + 1))
    ++bytes;
  EXPECT_EQ(bytes, 131072u);
  EXPECT_NE(err.find("[apu_port] writew $2142=1234"), std::string::npos);
}

// A CPU port access through the interpreter's bus is one hold of the machine
// mutex: its catch-up, the access and the port synchronisation inside it, so
// an audio-paced thread waits for the device once per access (at its end),
// and the read answers the port as the caught-up APU leaves it.
TEST_F(ApuCatchUpForm, PortAccessIsOneHoldOfTheMutex) {
  struct Case {
    const char* what;
    bool write;
    bool frame;
    uint64_t pending;
  };
  const Case cases[] = {
      {"read, outside a frame", false, false, 1500},
      {"read, outside a frame, nothing pending", false, false, 0},
      {"read, in a frame", false, true, 30000},
      {"write, outside a frame", true, false, 1500},
      {"write, in a frame", true, true, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boot();
    interp_bridge_link_machine();
    g_snes->apu_owed_cycles = 3000.5;
    snes_apu_settle(g_snes);
    if (c.frame) {
      apu_frame_begin(g_cpu.master, 0);
      g_cpu.master += 5000;
      bus_write8(&g_cpu, 0, 0x2141, 0x5A);
    }
    g_bridge.depth = 1;
    g_cpu.master += c.pending;
    g_bridge.pending_cycles = c.pending;
    g_releases = 0;
    machine_mutex_set_release_hook(count_release);
    machine_set_audio_paced(true);
    uint8_t v = 0;
    if (c.write)
      bridge_write8(&g_cpu, 0x002142, 0x33);
    else
      v = bridge_read8(&g_cpu, 0x002140);
    machine_set_audio_paced(false);
    machine_mutex_set_release_hook(nullptr);
    g_bridge.depth = 0;
    EXPECT_EQ(g_releases, 1);
    EXPECT_EQ(machine_lock_depth(), 0);
    EXPECT_EQ(g_bridge.pending_cycles, 0u);
    if (!c.write) {
      EXPECT_EQ(v, apu_output_port(g_snes->apu, 0));
    }
    apu_frame_timing_reset();
  }
}

}  // namespace
