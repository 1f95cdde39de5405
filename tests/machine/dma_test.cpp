// General DMA and HDMA, observed through the WRAM data port ($2180-$2183) as
// the B-bus target, so every B-bus write leaves a trace in work RAM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/diag/diag_hooks.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/frame/frame_driver.h"
#include "machine_fixture.h"
#include "support/rom_runner.h"
#include "support/testdata.h"

using namespace machinetest;

namespace {

uint64_t g_charged = 0;
void charge_hook(Snes* s, uint64_t n) {
  g_charged += n;
  machine_cpu_set_master(machine_cpu_master() + n);
  snes_run_to_plain(s, machine_cpu_master());
}

class DmaTest : public MachineTest {
 protected:
  void SetUp() override {
    boot_lorom();
    machine_cpu_set_master(0);
    g_charged = 0;
    snes_set_advance_hook(charge_hook);
  }
  void set_port(uint32_t a) {
    wr(0x002181, uint8_t(a));
    wr(0x002182, uint8_t(a >> 8));
    wr(0x002183, uint8_t(a >> 16));
  }
  void channel(int c, uint8_t dmap, uint8_t bbad, uint32_t a, uint16_t count) {
    uint16_t base = uint16_t(0x4300 | c << 4);
    wr(base + 0, dmap);
    wr(base + 1, bbad);
    wr(base + 2, uint8_t(a));
    wr(base + 3, uint8_t(a >> 8));
    wr(base + 4, uint8_t(a >> 16));
    wr(base + 5, uint8_t(count));
    wr(base + 6, uint8_t(count >> 8));
  }
};

}  // namespace

TEST_F(DmaTest, TransferModesStepTheBusAddress) {
  struct Case {
    uint8_t mode;
    std::vector<std::pair<uint32_t, uint8_t>> wram;  // bytes that landed
    uint32_t port_after;
  };
  // Source bytes a=$A1 b=$40 c=$22 d=$01 sent to $2180 from port $01000.
  const Case cases[] = {
      {0, {{0x1000, 0xA1}, {0x1001, 0x40}, {0x1002, 0x22}, {0x1003, 0x01}}, 0x1004},
      {1, {{0x1000, 0xA1}, {0x1040, 0x22}}, 0x1001},           // $2180 $2181 $2180 $2181
      {2, {{0x1000, 0xA1}, {0x1003, 0x01}}, 0x1004},           // $2180 $2180 ...
      {3, {{0x1000, 0xA1}, {0x1001, 0x40}}, 0x1001},           // $2180 $2180 $2181 $2181
      {4, {{0x1000, 0xA1}}, 0x12240},                          // $2180 $2181 $2182 $2183
      {5, {{0x1000, 0xA1}, {0x1040, 0x22}}, 0x1001},           // $2180 $2181 $2180 $2181
      {7, {{0x1000, 0xA1}, {0x1001, 0x40}}, 0x1001},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    const uint8_t src[4] = {0xA1, 0x40, 0x22, 0x01};
    for (int i = 0; i < 4; i++) g_ram[0x10000 + i] = src[i];
    set_port(0x1000);
    channel(0, c.mode, 0x80, 0x7F0000, 4);
    wr(0x00420B, 0x01);
    for (auto [a, v] : c.wram) EXPECT_EQ(g_ram[a], v) << "mode " << int(c.mode) << " at " << std::hex << a;
    EXPECT_EQ(snes->wram_port, c.port_after) << "mode " << int(c.mode);
    EXPECT_EQ(snes->dma->busy, 0);
    EXPECT_EQ(snes->dma->ch[0].das, 0);
    EXPECT_EQ(snes->dma->ch[0].a1t, 4);
  }
}

TEST_F(DmaTest, CountZeroMovesSixtyFourKiB) {
  for (uint32_t i = 0; i < 0x10000; i++) g_ram[0x10000 + i] = uint8_t(i ^ (i >> 8));
  set_port(0);
  channel(0, 0x00, 0x80, 0x7F0000, 0);
  wr(0x00420B, 0x01);
  EXPECT_EQ(snes->wram_port, 0x10000u);
  EXPECT_EQ(memcmp(g_ram, g_ram + 0x10000, 0x10000), 0);
  EXPECT_EQ(snes->dma->ch[0].a1t, 0);  // stepped through the whole bank and wrapped
}

TEST_F(DmaTest, FixedDecrementAndBToA) {
  g_ram[0x2000] = 0x10;
  g_ram[0x1FFF] = 0x20;
  set_port(0x5000);
  channel(0, 0x10, 0x80, 0x7E2000, 2);  // decrement
  wr(0x00420B, 0x01);
  EXPECT_EQ(g_ram[0x5000], 0x10);
  EXPECT_EQ(g_ram[0x5001], 0x20);

  g_ram[0x6000] = 0x33;
  set_port(0x6000);
  channel(1, 0x88, 0x80, 0x7E7000, 3);  // B to A, fixed A address
  wr(0x00420B, 0x02);
  EXPECT_EQ(g_ram[0x7000], g_ram[0x6002]);  // each byte overwrote the same A address
  EXPECT_EQ(snes->dma->ch[1].a1t, 0x7000);
}

TEST_F(DmaTest, MdmaenTimingAlignsToTheCpuClock) {
  struct Case {
    const char* what;
    bool beam_hdma;
    uint64_t cpu_master;
    uint64_t charge;  // body + lead-in + end pad
  };
  // One channel of 4 bytes: body (4 + 1) x 8 = 40.
  const Case cases[] = {
      {"multiple of 8: lead-in 16, pad 4", false, 8000, 40 + 16 + 4},
      {"clock 3 past: lead-in 13, pad 1", false, 8003, 40 + 13 + 1},
      {"beam-exact form charges the same", true, 8000, 40 + 16 + 4},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    snes_set_beam_hdma(c.beam_hdma);
    snes_run_to_plain(snes, c.cpu_master);
    machine_cpu_set_master(c.cpu_master);
    g_charged = 0;
    set_port(0x1000);
    channel(0, 0x00, 0x80, 0x7F0000, 4);
    wr(0x00420B, 0x01);
    EXPECT_EQ(g_charged, c.charge) << c.what;
    EXPECT_EQ(snes->master, c.cpu_master + c.charge) << c.what;
    EXPECT_EQ(snes->wram_port, 0x1004u) << c.what;
  }
}

// LUMENFORGE_DMA_LEAD is taken as written, a negative lead too: the alignment
// is then worked out from before the CPU's clock. Both it and
// LUMENFORGE_DMA_END_SPEED count only as whole decimal numbers; anything else
// is the default lead of 30 or end speed of 6. (Read once per process: each
// case runs in a fresh child.)
TEST_F(DmaTest, NegativeLeadAlignsFromBeforeTheCpuClock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* lead;
    const char* end_speed;  // null: unset
    int charged;
  } const cases[] = {
      // now = 8,000: lead-in 16, end pad 4 (a lead of 0 gives 13 and 1).
      {"-3", nullptr, 40 + 16 + 4}, {"-3", "0", 40 + 16}, {"-3", "0x", 40 + 16 + 4}, {"-3", "abc", 40 + 16 + 4},
      // A lead of 30 charges the same here; one of 0 would give 54.
      {"30", nullptr, 60}, {" 0", nullptr, 60}, {"+0", nullptr, 60}, {"0x", nullptr, 60}, {"abc", nullptr, 60},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          setenv("LUMENFORGE_DMA_LEAD", c.lead, 1);
          if (c.end_speed) setenv("LUMENFORGE_DMA_END_SPEED", c.end_speed, 1);
          snes_run_to_plain(snes, 8003);
          machine_cpu_set_master(8003);
          set_port(0x1000);
          channel(0, 0x00, 0x80, 0x7F0000, 4);
          wr(0x00420B, 0x01);
          exit(g_charged == uint64_t(c.charged) ? 0 : int(g_charged));
        },
        testing::ExitedWithCode(0), "")
        << "lead \"" << c.lead << "\", end speed " << (c.end_speed ? c.end_speed : "unset");
  }
}

// Without an advance hook a transfer charged at once moves the machine by the
// charge itself: the CPU clock's scaling is not asked.
TEST_F(DmaTest, ChargeWithoutAdvanceHookMovesTheMachineByIt) {
  snes_set_advance_hook(nullptr);
  snes_set_beam_hdma(false);
  snes_set_clock_scale_hook([](uint64_t target, uint64_t) -> uint64_t { return target + 1000; });
  snes_run_to_plain(snes, 8000);
  machine_cpu_set_master(8000);
  set_port(0x1000);
  channel(0, 0x00, 0x80, 0x7F0000, 4);
  wr(0x00420B, 0x01);
  snes_set_clock_scale_hook(nullptr);
  EXPECT_EQ(snes->master, 8000u + 40 + 16 + 4);
  EXPECT_EQ(snes->wram_port, 0x1004u);
}

// A loaded state may hold an odd countdown (the machine itself only adds even
// amounts): its last clock ends the wait, so the transfer still runs, where a
// 32-bit countdown taken below zero would hold it for good.
TEST_F(DmaTest, OddCountdownFromAStateEndsItsWait) {
  g_ram[0x10000] = 0x6B;
  set_port(0x1000);
  channel(0, 0x00, 0x80, 0x7F0000, 1);
  Dma* d = snes->dma;
  uint8_t block[DMA_STATE_BYTES];
  StateStream st;
  state_stream_init_mem(&st, block, sizeof block, true);
  dma_transfer_state(d, &st);
  ASSERT_FALSE(st.failed);
  block[210] = 1;  // countdown 1
  state_stream_init_mem(&st, block, sizeof block, false);
  dma_transfer_state(d, &st);
  ASSERT_EQ(d->countdown, 1u);
  dma_start(d, 0x01, false);
  int ticks = 0;
  while (dma_busy_tick(d) && ticks < 1000) ticks++;
  EXPECT_EQ(d->busy, 0) << "still waiting after " << ticks << " ticks";
  EXPECT_EQ(g_ram[0x1000], 0x6B);
}

// A $4212 read outside a timed access moves the beam 64 clocks first; when
// that ends on a line's HDMA point, the line's HDMA runs there.
TEST_F(DmaTest, HvbjoyReadReachingTheHdmaPointRunsThatLine) {
  const uint8_t table[] = {0x01, 0x5A, 0x00};
  for (size_t i = 0; i < sizeof table; i++) g_ram[0x2000 + i] = table[i];
  channel(2, 0x00, 0x80, 0x7E2000, 0);
  wr(0x00420C, 0x04);
  run(snes_clocks_until_line(snes, 1));
  run(snes_clocks_until_line(snes, 0));  // the frame start loads the entry
  run(1040);
  set_port(0x3000);
  ASSERT_EQ(snes->v, 0);
  ASSERT_EQ(snes->h, 1040);
  EXPECT_EQ(rd(0x004212), 0x40);
  EXPECT_EQ(snes->h, 1104);
  EXPECT_EQ(g_ram[0x3000], 0x5A);
  EXPECT_EQ(snes->wram_port, 0x3001u);
}

namespace {
struct DmaSeen {
  std::vector<std::vector<uint32_t>> events, vram, oam;
} g_seen;
}  // namespace

// The observers and the diagnostics' event hook see an MDMAEN write: the
// event hook every enabled channel as the write found it, the VRAM observer
// each transfer to VMDATA at its start, the OAM observer each byte to OAMDATA.
TEST_F(DmaTest, ObserversAndTheEventHookSeeTheTransfers) {
  g_seen = {};
  dma_set_event_hook([](int c, uint8_t b, uint8_t bank, uint16_t a, uint32_t size) {
    g_seen.events.push_back({uint32_t(c), b, bank, a, size});
  });
  dma_set_vram_observer([](int c, uint32_t source, uint32_t bytes) { g_seen.vram.push_back({uint32_t(c), source, bytes}); });
  dma_set_oam_observer([](int c, uint8_t v) { g_seen.oam.push_back({uint32_t(c), v}); });
  for (int i = 0; i < 4; i++) g_ram[0x10000 + i] = uint8_t(0xB0 + i);
  channel(0, 0x01, 0x18, 0x7F0000, 4);  // to VMDATA
  channel(2, 0x00, 0x04, 0x7F0001, 3);  // to OAMDATA
  channel(3, 0x80, 0x18, 0x7E3000, 2);  // from VMDATA (B to A): no VRAM transfer
  channel(5, 0x00, 0x04, 0x7F0000, 1);  // not enabled
  wr(0x00420B, 0x0D);
  using V = std::vector<std::vector<uint32_t>>;
  EXPECT_EQ(g_seen.events, (V{{0, 0x18, 0x7F, 0x0000, 4}, {2, 0x04, 0x7F, 0x0001, 3}, {3, 0x18, 0x7E, 0x3000, 2}}));
  EXPECT_EQ(g_seen.vram, (V{{0, 0x7F0000, 4}}));
  EXPECT_EQ(g_seen.oam, (V{{2, 0xB1}, {2, 0xB2}, {2, 0xB3}}));
  g_seen = {};
  wr(0x00420B, 0x00);
  EXPECT_TRUE(g_seen.events.empty()) << "no channel enabled, no event";
  dma_set_event_hook(nullptr);
  dma_set_vram_observer(nullptr);
  dma_set_oam_observer(nullptr);
}

// A machine the frame run creates reports its DMA starts to the diagnostics.
TEST(DmaEventHook, MachineCreationInstallsTheDiagnosticsHook) {
  dma_set_event_hook(nullptr);
  const std::vector<uint8_t> rom = lorom_image().data;
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  EXPECT_EQ(dma_event_hook(), &diag_dma_event);
  machine_destroy();
}

TEST_F(DmaTest, HdmaEntriesRepeatAndSingleLines) {
  // $81: repeat for one line; $02: one transfer then one idle line; 0 ends.
  const uint8_t table[] = {0x81, 0x11, 0x02, 0x22, 0x00};
  for (size_t i = 0; i < sizeof table; i++) g_ram[0x2000 + i] = table[i];
  set_port(0x3000);
  channel(2, 0x00, 0x80, 0x7E2000, 0);
  dma_start(snes->dma, 0x04, true);
  Dma* d = snes->dma;
  EXPECT_EQ(hdma_init_frame(d), 8u + 18);
  struct Line {
    uint32_t port;  // after the line
    uint8_t last;   // the byte written this line (0: none)
  };
  const Line lines[] = {{0x3001, 0x11}, {0x3002, 0x22}, {0x3002, 0}, {0x3002, 0}};
  for (const Line& l : lines) {
    hdma_run_line(d);
    EXPECT_EQ(snes->wram_port, l.port);
    if (l.last) {
      EXPECT_EQ(g_ram[l.port - 1], l.last);
    }
  }
  EXPECT_TRUE(d->ch[2].terminated);
  EXPECT_EQ(hdma_run_line(d), 0u);  // nothing left to count
}

TEST_F(DmaTest, HdmaIndirectReadsThroughTheTableAddress) {
  const uint8_t table[] = {0x01, 0x00, 0x25, 0x00};
  for (size_t i = 0; i < sizeof table; i++) g_ram[0x2000 + i] = table[i];
  g_ram[0x2500] = 0xAB;
  g_ram[0x2501] = 0xCD;
  set_port(0x3000);
  channel(3, 0x41, 0x80, 0x7E2000, 0);  // indirect, mode 1: $2180 then $2181
  wr(0x004337, 0x7E);                   // DASB of channel 3
  dma_start(snes->dma, 0x08, true);
  EXPECT_EQ(hdma_init_frame(snes->dma), 24u + 18);
  EXPECT_EQ(snes->dma->ch[3].das, 0x2500);
  hdma_run_line(snes->dma);
  EXPECT_EQ(g_ram[0x3000], 0xAB);
  EXPECT_EQ(snes->wram_port, 0x30CDu);  // the second byte went to $2181
  EXPECT_EQ(snes->dma->ch[3].das, 0x2502);
}

TEST_F(DmaTest, HdmaEnabledMidFrameStartsAtTheNextLinePoint) {
  const uint8_t table[] = {0x03, 0x44, 0x00};
  for (size_t i = 0; i < sizeof table; i++) g_ram[0x2000 + i] = table[i];
  set_port(0x3000);
  channel(0, 0x00, 0x80, 0x7E2000, 0);
  run(10 * 1364 + 50);
  wr(0x00420C, 0x01);
  EXPECT_EQ(hdma_pending_mask(snes->dma), 0x01);
  EXPECT_EQ(snes->dma->ch[0].a2a, 0xFFFF);  // not initialised at once
  run(1364);  // line 10's point at H 1,104: initialise, no transfer
  EXPECT_EQ(hdma_pending_mask(snes->dma), 0);
  EXPECT_EQ(snes->wram_port, 0x3000u);
  run(1364);  // line 11: the first transfer
  EXPECT_EQ(snes->wram_port, 0x3001u);
  EXPECT_EQ(g_ram[0x3000], 0x44);
  // The next frame starts the table again at line 0's point.
  run(snes_clocks_until_line(snes, 0) + 1105);
  EXPECT_EQ(snes->wram_port, 0x3002u);
  EXPECT_EQ(g_ram[0x3001], 0x44);
}

TEST_F(DmaTest, ChannelRegistersReadBackAndStateRoundTrips) {
  channel(5, 0xDB, 0x18, 0x123456, 0xBEEF);
  wr(0x00435A, 0x77);
  wr(0x00435B, 0x66);
  EXPECT_EQ(rd(0x004350), 0xDB);
  EXPECT_EQ(rd(0x004351), 0x18);
  EXPECT_EQ(rd(0x004354), 0x12);
  EXPECT_EQ(rd(0x004356), 0xBE);
  EXPECT_EQ(rd(0x00435A), 0x77);
  EXPECT_EQ(rd(0x00435F), 0x66);  // the free byte is one register at $43xB and $43xF

  uint8_t buf[DMA_STATE_BYTES];
  StateStream w;
  state_stream_init_mem(&w, buf, sizeof buf, true);
  dma_transfer_state(snes->dma, &w);
  ASSERT_EQ(w.cursor, DMA_STATE_BYTES);
  Dma saved = *snes->dma;
  dma_reset(snes->dma);
  StateStream r;
  state_stream_init_mem(&r, buf, sizeof buf, false);
  dma_transfer_state(snes->dma, &r);
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(memcmp(snes->dma->ch, saved.ch, sizeof saved.ch), 0);
}

TEST_F(DmaTest, HostWalkerWritesPpuRegistersAndWrapsInTheBank) {
  // Table at the end of bank $7E: the next entry is read from $7E:0000, not
  // from the following bank.
  g_ram[0xFFFE] = 0x01;
  g_ram[0xFFFF] = 0x07;
  g_ram[0x0000] = 0x01;
  g_ram[0x0001] = 0x03;
  g_ram[0x0002] = 0x00;
  g_ram[0x10000] = 0x01;
  g_ram[0x10001] = 0x05;
  channel(1, 0x00, 0x05, 0x7EFFFE, 0);  // mode 0 to BGMODE ($2105)
  wr(0x00420C, 0x02);
  HdmaWalker w;
  hdma_walker_start(&w, 1);
  EXPECT_EQ(snes->beam_hdma_off, 1);  // the caller now runs HDMA
  ASSERT_NE(w.source, nullptr);
  hdma_walker_step(&w);
  EXPECT_EQ(snes->ppu->r.bgmode, 7);
  hdma_walker_step(&w);
  EXPECT_EQ(snes->ppu->r.bgmode, 3);
  hdma_walker_step(&w);  // terminating zero
  EXPECT_EQ(w.source, nullptr);
  HdmaWalker off;
  hdma_walker_start(&off, 2);  // channel not enabled for HDMA
  EXPECT_EQ(off.source, nullptr);
}

// Without a cartridge ROM the walker reads no table, not even one in WRAM.
TEST_F(DmaTest, HostWalkerStopsOnAMachineWithoutRom) {
  TearDown();
  snes = snes_new(g_ram);
  ASSERT_NE(snes, nullptr);
  g_snes = snes;
  g_ram[0x1000] = 0x01;
  g_ram[0x1001] = 0x07;
  channel(1, 0x00, 0x05, 0x7E1000, 0);  // mode 0 to BGMODE ($2105)
  wr(0x00420C, 0x02);
  HdmaWalker w;
  hdma_walker_start(&w, 1);
  hdma_walker_step(&w);
  EXPECT_EQ(w.source, nullptr);
  EXPECT_EQ(snes->ppu->r.bgmode, 0);
}

// The console ends a general DMA on a channel that HDMA takes over, at the frame
// start's HDMA initialisation and at each HDMA line of an enabled, unfinished
// channel: the public SuperFX demos CHIP/GSU/2BPP/FillPoly/256x128 and
// CHIP/GSU/8BPP/PlotLine/256x192 (framerun's and the desktop's screen tests)
// show their picture only so.
TEST_F(DmaTest, HdmaLineEndsAGeneralDmaOnItsChannel) {
  // Channel 1 carries HDMA (a long entry, so it is not terminated); a general
  // DMA of 1,000 bytes started on it at H 0 of line 10 ends at that line's
  // HDMA point; channel 2, started with it, then runs to its end.
  g_ram[0x2000] = 0x7F;
  g_ram[0x2001] = 0x55;
  channel(1, 0x00, 0x80, 0x7E2000, 1000);
  channel(2, 0x00, 0x80, 0x7F0000, 4);
  wr(0x00420C, 0x02);
  run(snes_clocks_until_line(snes, 0));
  run(snes_clocks_until_line(snes, 10));
  ASSERT_EQ(snes->v, 10);
  ASSERT_EQ(snes->h, 0);
  wr(0x00420B, 0x06);
  const DmaChannel& c = snes->dma->ch[1];
  EXPECT_EQ(snes->dma->busy, 0);
  EXPECT_EQ(c.dma_active, 0);
  EXPECT_GT(c.das, 800) << "the transfer stopped at the line point, not after 1,000 bytes";
  EXPECT_EQ(uint32_t(c.a1t - 0x2000) + c.das, 1000u) << "A address and count stand where the transfer stopped";
  EXPECT_FALSE(c.terminated) << "HDMA goes on on the channel";
  EXPECT_EQ(snes->dma->ch[2].das, 0) << "the other channel ran to its end";
}

namespace {

// Counts the general-DMA writes to INIDISP that the PPU's write journal holds
// for host frames 1..frames.
int general_dma_writes_to_inidisp(uint32_t frames) {
  std::vector<PpuWriteJournalEntry> entries(PPU_JOURNAL_ENTRIES);
  int n = 0;
  for (uint32_t f = 1; f <= frames + 1; f++) {
    int evicted = 0;
    int got = ppu_journal_query(f, entries.data(), int(entries.size()), &evicted);
    for (int i = 0; i < got; i++)
      if (entries[i].reg == 0x2100 && entries[i].kind == 1) n++;
  }
  return n;
}

}  // namespace

// The frame-start half of the console's behaviour above (the same two SuperFX
// demos show it), under both frame runners: the beam's HDMA initialisation
// ends the transfer, and the frame driver, whose HDMA comes after the frame,
// ends a general DMA on a channel enabled for HDMA before its first byte.
TEST(DmaHdmaSameChannel, HdmaFrameStartEndsTheGeneralDma) {
  // The ROM starts MDMAEN = $03 on line 261 while channel 1 carries HDMA to
  // INIDISP from $01:8000: the frame start's HDMA initialisation falls inside
  // channel 0's 64 bytes and ends channel 1's general DMA before its first
  // byte, so nothing reaches INIDISP from it and its registers stay put.
  std::vector<uint8_t> rom;
  std::string path;
  ASSERT_TRUE(testsupport::read_case_rom(false, "machine_dma_hdma_channel", &path, &rom)) << path;
  for (const bool beam : {true, false}) {
    SCOPED_TRACE(beam ? "beam scheduler" : "frame driver");
    Snes* s = testsupport::rom_start(rom, beam);
    ASSERT_NE(s, nullptr);
    const uint32_t frames = 3;
    frame_driver_run_frames(frames, 0);
    EXPECT_EQ(g_ram[0x00], 2) << "the general DMA started at the second IRQ";
    const DmaChannel& c1 = s->dma->ch[1];
    EXPECT_EQ(general_dma_writes_to_inidisp(frames), 0);
    EXPECT_EQ(c1.a1t, 0x8000);
    EXPECT_EQ(c1.das, 0x0010);
    EXPECT_EQ(c1.dma_active, 0);
    if (beam) {
      // The table's two entries and its end: HDMA read it from $8000 again.
      EXPECT_TRUE(c1.terminated);
      EXPECT_EQ(c1.a2a, 0x8005);
    }
    EXPECT_EQ(s->dma->ch[0].das, 0) << "channel 0 copied its 64 bytes";
    EXPECT_EQ(s->dma->busy, 0);
    testsupport::rom_stop();
  }
}
