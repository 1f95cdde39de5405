// The SPC upload fast path against the guest's own upload through the boot
// ROM's port protocol: the same stream leaves the APU with the same audio RAM,
// SPC700 registers and ports, and the CPU with the registers the guest routine
// leaves.
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/machine/spc_upload.h"
#include "runtime_fixture.h"

using namespace rttest;

namespace {

struct ApuEnd {
  std::vector<uint8_t> aram;
  uint16_t pc;
  uint8_t a, x, y, sp, psw, ipl;
  uint8_t in[4], out[4];
};

class SpcUpload : public RuntimeTest {
 protected:
  void SetUp() override { boot(); }
  // The stream of routines.s at $01:8200, addressed from direct page $00.
  void point_at_stream() {
    g_cpu.D = 0;
    g_ram[0] = 0x00;
    g_ram[1] = 0x82;
    g_ram[2] = 0x01;
  }
  ApuEnd settle_and_take() {
    Apu* apu = snes->apu;
    apu_run(apu, 40000);  // the program's delay loop, then STOP
    ApuEnd e;
    e.aram.assign(apu->aram, apu->aram + APU_ARAM_SIZE);
    Spc700* s = apu->spc;
    e.pc = s->pc, e.a = s->a, e.x = s->x, e.y = s->y, e.sp = s->sp, e.psw = spc700_pack_psw(s);
    e.ipl = apu->ipl_enabled;
    memcpy(e.in, apu->in_ports, 4);
    memcpy(e.out, apu->out_ports, 4);
    return e;
  }
};

void expect_same(const ApuEnd& want, const ApuEnd& got, uint8_t psw_mask = 0xFF) {
  for (size_t k = 0; k < want.aram.size(); k++)
    if (want.aram[k] != got.aram[k]) {
      ADD_FAILURE() << "ARAM[$" << std::hex << k << "] want $" << unsigned(want.aram[k]) << " got $"
                    << unsigned(got.aram[k]);
      break;
    }
  EXPECT_EQ(want.pc, got.pc);
  EXPECT_EQ(want.a, got.a);
  EXPECT_EQ(want.x, got.x);
  EXPECT_EQ(want.y, got.y);
  EXPECT_EQ(want.sp, got.sp);
  EXPECT_EQ(want.psw & psw_mask, got.psw & psw_mask);
  EXPECT_EQ(want.ipl, got.ipl);
  for (int p = 0; p < 4; p++) {
    EXPECT_EQ(want.in[p], got.in[p]) << "input latch " << p;
    EXPECT_EQ(want.out[p], got.out[p]) << "output port " << p;
  }
}

TEST_F(SpcUpload, FastPathEndsLikeTheBootRomHandshake) {
  // The guest's routine at $A800, interpreted, byte by byte through the ports.
  point_at_stream();
  g_cpu.A = 0x1234;
  ASSERT_EQ(call(0x00A800), 0);
  ASSERT_EQ(bridge_step_cap_count(), 0u);
  const uint16_t want_a = g_cpu.A, want_x = g_cpu.X, want_y = g_cpu.Y;
  const uint8_t want_z = g_cpu.z, want_n = g_cpu.n;
  ApuEnd handshake = settle_and_take();
  ASSERT_EQ(handshake.out[0], 0x11) << "the uploaded program ran";
  ASSERT_EQ(handshake.aram[0x1000 + 299], (299 * 7 + 3) & 0xFF);

  struct Form {
    const char* name;
    bool (*upload)(CpuState*);
    bool registers;
  };
  for (Form f : {Form{"handshake", spc_upload_fast_handshake, true}, Form{"no_wait", spc_upload_fast_no_wait, true},
                 Form{"data_only", spc_upload_fast_data_only, false}}) {
    SCOPED_TRACE(f.name);
    boot();
    point_at_stream();
    g_cpu.A = 0x1234;
    g_cpu.X = g_cpu.Y = 0x5555;
    g_cpu.z = 0;
    g_cpu.n = 1;
    ASSERT_TRUE(f.upload(&g_cpu));
    expect_same(handshake, settle_and_take());
    if (f.registers) {
      EXPECT_EQ(g_cpu.A & 0xFF, want_a & 0xFF);
      EXPECT_EQ(g_cpu.A & 0xFF00, 0x1200) << "the high byte is kept";
      EXPECT_EQ(g_cpu.X, want_x);
      EXPECT_EQ(g_cpu.Y, want_y);
      EXPECT_EQ(g_cpu.z, want_z);
      EXPECT_EQ(g_cpu.n, want_n);
    } else {
      EXPECT_EQ(g_cpu.A, 0x1234);
      EXPECT_EQ(g_cpu.X, 0x5555);
    }
  }
}

TEST_F(SpcUpload, DriverWithoutTheBootRomGetsTheSameHandshake) {
  // A first upload puts a copy of the boot ROM's code in RAM at $FFC0 and a
  // program that unmaps the ROM and jumps into the copy; the second upload of
  // the stream then meets that driver (boot ROM unmapped), by the guest's
  // routine and by the fast path.
  auto first_upload = [&] {
    Apu* apu = snes->apu;
    memcpy(apu->aram + 0xFFC0, kSpcIplRom, 64);
    const uint8_t jump[] = {0x8F, 0x00, 0xF1, 0x5F, 0xC0, 0xFF};  // mov $F1,#$00; jmp $FFC0
    memcpy(apu->aram + 0x0300, jump, sizeof jump);
    apu->spc->pc = 0x0300;
    apu_run(apu, 5000);
    ASSERT_EQ(apu->ipl_enabled, 0);
    ASSERT_EQ(apu->out_ports[0], 0xAA);
    ASSERT_EQ(apu->out_ports[1], 0xBB);
  };
  first_upload();
  point_at_stream();
  ASSERT_EQ(call(0x00A800), 0);
  ApuEnd handshake = settle_and_take();
  ASSERT_EQ(handshake.out[3], 0x44);

  boot();
  first_upload();
  point_at_stream();
  ASSERT_TRUE(spc_upload_fast_handshake(&g_cpu));
  // The driver's carry is what its last compare of the kick left: the fast
  // path kicks the waiting driver with $CC, the guest with its counter + 1.
  expect_same(handshake, settle_and_take(), 0xFE);
}

// A wait for the ready signal that times out is reported, and the upload goes on:
// the blocks are copied, then the start handshake waits (and times out) as well.
TEST_F(SpcUpload, AReadyTimeoutIsReportedAndTheBlocksAreCopied) {
  Apu* apu = snes->apu;
  apu->aram[0x0300] = 0xFF;  // a driver of the guest's stopped before its ready signal
  apu->spc->pc = 0x0300;
  apu->ipl_enabled = 0;
  apu->out_ports[0] = apu->out_ports[1] = 0;
  point_at_stream();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(spc_upload_fast_handshake(&g_cpu));
  const std::string err = testing::internal::GetCapturedStderr();
  const size_t ready = err.find("[apu] SPC transfer-ready timeout pc=");
  ASSERT_NE(ready, std::string::npos) << err;
  EXPECT_NE(err.find("[apu] SPC transfer terminator timed out\n", ready), std::string::npos) << err;
  for (int k = 0; k < 300; k++) ASSERT_EQ(apu->aram[0x1000 + k], (k * 7 + 3) & 0xFF) << k;
  EXPECT_EQ(apu->aram[0x0200], 0x8D) << "the program block";
}

// A stream without an end marker within 513 blocks: the 513 blocks are copied as
// they are read, then the stream is reported, and nothing is started.
TEST_F(SpcUpload, StreamWithoutAnEndIsCopiedThenReported) {
  g_cpu.D = 0;
  g_ram[0] = 0x00;
  g_ram[1] = 0x90;
  g_ram[2] = 0x01;
  g_cpu.X = 0x5555;
  Apu* apu = snes->apu;
  apu->aram[0x2000 + 513] = 0;
  const uint16_t pc = apu->spc->pc;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(spc_upload_fast_handshake(&g_cpu));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[apu] bad SPC upload stream at 01:9000\n"), std::string::npos) << err;
  for (int k = 0; k < 513; k++) ASSERT_EQ(apu->aram[0x2000 + k], 0xA0 | (k & 0x0F)) << k;
  EXPECT_EQ(apu->aram[0x2000 + 513], 0) << "the 514th block";
  EXPECT_EQ(apu->spc->pc, pc);
  EXPECT_EQ(g_cpu.X, 0) << "the registers as the guest's routine leaves them";
}

// The stream's pointer is read from work RAM at the direct page's own offset,
// also for a direct page at $2000 or above.
TEST_F(SpcUpload, ThePointerIsReadAtTheDirectPagesOffsetInWorkRam) {
  g_cpu.D = 0x2100;
  g_ram[0x2100] = 0x00, g_ram[0x2101] = 0x90, g_ram[0x2102] = 0x01;  // the stream without an end
  g_ram[0x0100] = 0x00, g_ram[0x0101] = 0x82, g_ram[0x0102] = 0x01;  // $2100's low 13 bits
  testing::internal::CaptureStderr();
  EXPECT_FALSE(spc_upload_fast_handshake(&g_cpu));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[apu] bad SPC upload stream at 01:9000\n"), std::string::npos) << err;
}

}  // namespace
