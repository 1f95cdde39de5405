// The compiled code's I/O bridges: catch-up before timed registers, open bus,
// word order on the APU ports, an IRQ point falling inside a general DMA, the
// APU settle and the port switches.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/machine/apu_clock.h"
#include "machine_fixture.h"

using namespace machinetest;

namespace {

std::vector<std::pair<uint16_t, uint8_t>> g_port_writes;
int record_port_write(uint16_t address, uint8_t value) {
  g_port_writes.push_back({address, value});
  return 1;  // consumed
}

void advance_cpu(Snes* s, uint64_t n) {
  machine_cpu_set_master(machine_cpu_master() + n);
  snes_run_to_plain(s, machine_cpu_master());
}

class IoBridgeTest : public MachineTest {
 protected:
  void SetUp() override {
    boot_lorom();
    machine_cpu_set_master(0);
    machine_cpu_set_open_bus(0);
  }
};

}  // namespace

TEST_F(IoBridgeTest, CounterLatchReadCatchesUpAndReturnsOpenBus) {
  machine_cpu_set_master(20 * 1364 + 400);
  EXPECT_EQ(io_read(0x2137, 0x5A), 0x5A);
  EXPECT_EQ(snes->v, 20);
  EXPECT_EQ(snes->h, 400);
  EXPECT_EQ(snes->ppu->hcounter, 100);
  EXPECT_EQ(snes->ppu->vcounter, 20);
}

TEST_F(IoBridgeTest, TimedRegistersSeeTheCpuClock) {
  wr(0x004207, 0);
  wr(0x004208, 0);
  wr(0x004200, 0x10);  // H-IRQ at H 0 of every line
  machine_cpu_set_master(3 * 1364 + 10);
  EXPECT_EQ(io_read(0x4211, 0), 0x80);  // the catch-up passed an IRQ point
  EXPECT_EQ(io_read(0x4212, 0) & 0x80, 0);
  EXPECT_EQ(io_read(0x1234, 0x77), 0x77);  // nothing there: open bus
}

TEST_F(IoBridgeTest, WordAccessOrder) {
  ASSERT_TRUE(apu_port_write_hook_add(record_port_write));
  g_port_writes.clear();
  io_write16(0x2140, 0x1234);
  io_write16(0x2142, 0xABCD);
  apu_port_write_hook_remove(record_port_write);
  const std::vector<std::pair<uint16_t, uint8_t>> want = {{0x2141, 0x12}, {0x2140, 0x34}, {0x2143, 0xAB}, {0x2142, 0xCD}};
  EXPECT_EQ(g_port_writes, want);

  io_write16(0x4204, 0x1000);  // other registers: low byte first
  io_write(0x4206, 0x10);
  EXPECT_EQ(io_read16(0x4214), 0x0100);
  EXPECT_EQ(machine_cpu_open_bus(), 0x01);  // the high byte stays on the bus
}

// A word read of two APU ports is two port reads in the audio statistics, as
// two byte reads are.
TEST_F(IoBridgeTest, WordPortReadsCountAsTwoPortReads) {
  AudioStats a, b;
  audio_stats_spc_port_write(0, 0x11);  // both ports written since the CPU last read them
  audio_stats_spc_port_write(1, 0x22);
  audio_stats_snapshot(&a);
  io_read16(0x2140);
  audio_stats_snapshot(&b);
  EXPECT_EQ(b.cpu_read_events - a.cpu_read_events, 2u);
}

TEST_F(IoBridgeTest, HdmaenAndMemselThroughTheBridge) {
  io_write(0x420C, 0x05);
  EXPECT_EQ(dma_last_hdmaen(), 0x05);
  EXPECT_EQ(hdma_pending_mask(snes->dma), 0x05);
  io_write(0x420D, 0x01);
  EXPECT_TRUE(snes_memsel());
  io_write(0x420D, 0x00);
  EXPECT_FALSE(snes_memsel());
}

TEST_F(IoBridgeTest, IrqPointInsideAGeneralDmaDoesNotCutTheTransfer) {
  snes_set_advance_hook(advance_cpu);
  for (int i = 0; i < 256; i++) g_ram[0x10000 + i] = uint8_t(i);
  wr(0x002181, 0x00);
  wr(0x002182, 0x40);
  wr(0x002183, 0x00);
  // 256 bytes (about 2,000 clocks) starting at H 100 of line 5; the H-IRQ at
  // H 800 falls in the middle.
  wr(0x004300, 0x00);
  wr(0x004301, 0x80);
  wr(0x004302, 0x00);
  wr(0x004303, 0x00);
  wr(0x004304, 0x7F);
  wr(0x004305, 0x00);
  wr(0x004306, 0x01);
  wr(0x004207, 200);
  wr(0x004208, 0);
  wr(0x004209, 5);
  wr(0x00420A, 0);
  advance_cpu(snes, 5 * 1364 + 100);
  wr(0x004200, 0x30);
  uint64_t start = snes->master;
  io_write(0x420B, 0x01);
  EXPECT_EQ(snes->dma->busy, 0);
  EXPECT_EQ(snes->irq_flag, 1);
  EXPECT_EQ(snes->wram_port, 0x4100u);
  EXPECT_EQ(memcmp(g_ram + 0x4000, g_ram + 0x10000, 256), 0);
  EXPECT_GE(snes->master - start, 257u * 8);  // the whole body was charged
  EXPECT_EQ(snes->master, machine_cpu_master());
}

// A CPU port write meeting a full queue runs the APU until there is room,
// however far ahead the queue's first entry lies, under both timings.
TEST_F(IoBridgeTest, APortWriteIntoAFullQueueWaitsForRoomAndIsNeverLost) {
  const bool mode = apu_master_clock_mode();
  for (bool master_clock : {true, false}) {
    SCOPED_TRACE(master_clock ? "master-clock timing" : "frame timing");
    boot_lorom();
    machine_cpu_set_master(0);
    apu_master_clock_mode_set(master_clock);
    if (!master_clock) apu_frame_state_set(0, true);
    Apu* apu = snes->apu;
    const uint64_t head = apu->cycle_counter + 5000000;  // beyond four million ticks
    for (uint32_t k = 0; k < APU_PORT_QUEUE_SIZE; k++) ASSERT_TRUE(apu_queue_port_write_at(apu, 1, uint8_t(k), head));
    io_write(0x2140, 0x5A);
    EXPECT_GE(apu->cycle_counter, head);
    EXPECT_EQ(apu->in_ports[1], uint8_t(APU_PORT_QUEUE_SIZE - 1)) << "the full queue was applied";
    ASSERT_EQ(apu_port_queue_pending(apu), 1u);
    const PortEvent& e = apu->port_queue.entries[apu->port_queue.read_index % APU_PORT_QUEUE_SIZE];
    EXPECT_EQ(e.port, 0);
    EXPECT_EQ(e.value, 0x5A);
    apu_frame_state_set(0, false);
  }
  apu_master_clock_mode_set(mode);
}

namespace {

// Seven port accesses settled at once, with LUMENFORGE_APU_TOUCH_CYCLES at
// touch (null: unset); exits 0 when the settle owed want cycles.
void settle_case(const char* touch, uint64_t want) {
  if (touch)
    setenv("LUMENFORGE_APU_TOUCH_CYCLES", touch, 1);
  else
    unsetenv("LUMENFORGE_APU_TOUCH_CYCLES");
  Snes* s = snes_new(g_ram);
  g_snes = s;
  auto img = lorom_image();
  if (!snes_load(s, img.data.data(), img.data.size())) exit(10);
  snes_reset(s, true);
  uint64_t settles0, cycles0, settles1, cycles1;
  snes_apu_settle_stats(&settles0, &cycles0);
  g_io_counters.apu_port_accesses += 7 * 256;  // seven port accesses by compiled code
  apu_settle();
  snes_apu_settle_stats(&settles1, &cycles1);
  if (cycles1 - cycles0 != want) {
    fprintf(stderr, "settled %llu cycles, want %llu\n", (unsigned long long)(cycles1 - cycles0),
            (unsigned long long)want);
    exit(1);
  }
  exit(0);
}

}  // namespace

// The factor is the variable / 256 when it is a whole positive decimal number;
// anything else leaves it at 1 (512 cycles for seven accesses).
TEST(ApuSettle, SevenPortAccessesOweFiveHundredTwelveCyclesTimesTheFactor) {
  struct Case {
    const char* touch;
    uint64_t want;
  } const cases[] = {{nullptr, 512}, {"512", 1024}, {"128", 256}, {"0", 512},    {"-512", 512},
                     {"512abc", 512}, {" 512", 512}, {"+512", 512}, {"", 512}};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases)
    EXPECT_EXIT(settle_case(c.touch, c.want), testing::ExitedWithCode(0), "") << (c.touch ? c.touch : "unset");
}

namespace {

uint64_t stall_credit() {
  AudioStats a;
  audio_stats_snapshot(&a);
  return a.stall_credit;
}
// Every settle is a stall check, and the last one's result is kept.
bool checks_are(uint64_t checks, int32_t alive) {
  AudioStats a;
  audio_stats_snapshot(&a);
  if (a.stall_checks == checks && a.consumer_alive == alive) return true;
  fprintf(stderr, "checks %llu alive %d, wanted %llu and %d\n", (unsigned long long)a.stall_checks, a.consumer_alive,
          (unsigned long long)checks, alive);
  return false;
}

void stall_case() {
  unsetenv("LUMENFORGE_APU_TOUCH_CYCLES");
  Snes* s = snes_new(g_ram);
  g_snes = s;
  auto img = lorom_image();
  if (!snes_load(s, img.data.data(), img.data.size())) exit(10);
  snes_reset(s, true);
  // Nothing consumes the ring here.
  const uint32_t before = dsp_ring_write_index(s->apu->dsp);
  g_io_counters.apu_port_accesses += 7 * 256;  // 512 cycles owed: 16 output frames
  apu_settle();
  if (dsp_ring_write_index(s->apu->dsp) == before) exit(11);
  if (!checks_are(1, 1)) exit(3);
  usleep(300 * 1000);
  // Nothing has read the ring for 300 ms, but the settle before made frames.
  apu_settle();
  if (stall_credit() != 0) {
    fprintf(stderr, "credit %llu while the ring was written\n", (unsigned long long)stall_credit());
    exit(1);
  }
  if (!checks_are(2, 1)) exit(4);
  usleep(300 * 1000);
  // No frame made since: 32 ms (the most one settle credits) of 1,024 cycles.
  apu_settle();
  if (stall_credit() != 32 * 1024) {
    fprintf(stderr, "credit %llu once the ring stood still\n", (unsigned long long)stall_credit());
    exit(2);
  }
  if (!checks_are(3, 0)) exit(5);
  exit(0);
}

}  // namespace

// The settle's wall-clock credit keeps the sound driver running when nothing
// drains the output ring: it watches the ring's write index, which stands
// still once the ring is full, and not the consumer's read index, which also
// stands still while the ring is still filling from the guest's own cycles.
TEST(ApuSettle, StallCreditWaitsForTheRingToStandStill) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stall_case(), testing::ExitedWithCode(0), "");
}

TEST(UnreachableReport, PrintsOnStdoutSetsTheFlagAndAnswersZero) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(unreachable_report(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unreachable!\n");
  EXPECT_TRUE(unreachable_reported());
}

namespace {

// A fresh machine in a child process, with the given switches set (a null
// value unsets it); what the block prints on standard error is returned.
template <typename F>
std::string stderr_of(std::initializer_list<std::pair<const char*, const char*>> env, F&& body) {
  for (const auto& [name, value] : env)
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  Snes* s = snes_new(g_ram);
  g_snes = s;
  auto img = lorom_image();
  if (!snes_load(s, img.data.data(), img.data.size())) exit(10);
  snes_reset(s, true);
  testing::internal::CaptureStderr();
  body(s);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

// The sync watch is a master-clock time written as a whole decimal number:
// a port read within 200 clocks of it prints the line, and a value that is
// not such a number watches nothing.
TEST(ApuPortSync, SyncWatchTakesOnlyAWholeDecimalTime) {
  struct Case {
    const char* watch;
    bool prints;
  } const cases[] = {{"150", true}, {"5000", false}, {" 150", false}, {"+150", false},
                     {"150x", false}, {"-1", false}, {"", false}, {nullptr, false}};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          std::string err = stderr_of({{"LUMENFORGE_APU_MASTER_CLOCK", "1"}, {"LUMENFORGE_SYNC_WATCH", c.watch}},
                                      [](Snes*) {
                                        machine_cpu_set_master(100);
                                        io_read(0x2140, 0);
                                      });
          exit(err.find("[sync] master=100 ") != std::string::npos ? 20 : 21);
        },
        testing::ExitedWithCode(c.prints ? 20 : 21), "")
        << (c.watch ? c.watch : "unset");
}

// LUMENFORGE_PORT_LOG is off by default: any value set that does not begin
// with "0" turns on both sides' lines, the CPU's at $2140 and the SPC700's at
// $F4-$F7 (the boot ROM polls port 0), and a value beginning with "0" neither.
TEST(ApuPortLog, BothSidesFollowTheOneSwitch) {
  struct Case {
    const char* value;
    bool on;
  } const cases[] = {{nullptr, false}, {"1", true}, {"yes", true}, {"", true}, {"0", false}, {"0x1", false}};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          std::string err = stderr_of({{"LUMENFORGE_PORT_LOG", c.value}}, [](Snes* s) {
            io_read(0x2140, 0);
            apu_run(s->apu, 4000);
          });
          const bool cpu = err.find("[pl] CR ") != std::string::npos;
          const bool spc = err.find("[pl] SR ") != std::string::npos;
          exit(cpu && spc ? 30 : !cpu && !spc ? 31 : 32);
        },
        testing::ExitedWithCode(c.on ? 30 : 31), "")
        << (c.value ? c.value : "unset");
}
