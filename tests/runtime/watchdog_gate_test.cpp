// The frame watchdog over compiled code that never ends: the step gate leaves
// the per-instruction step out of most boundaries, yet the watchdog's clock
// is looked at after about 10,000 instructions, as it is with every step a
// full one.
#include <csetjmp>
#include <ctime>

#include "lumenforge/runtime/step_gate.h"
#include "lumenforge/runtime/watchdog.h"
#include "runtime/runtime_fixture.h"

namespace {

const CeUnitRules kSpinRules = {0x00, 0x1FFB, 0x6004, 1, 0, 1, 1};
// Instructions the spin has run (a global: the watchdog's long jump leaves
// the entry's frame behind).
volatile uint64_t g_spins = 0;

// $00:8000: BRA $8000, for ever (2 bytes, 3 cycles with the taken branch).
int spin_8000(CpuState* cpu) {
  CeFrame f;
  int r = ce_prologue(cpu, &f, "spin_8000", 0x008000, &kSpinRules);
  if (r != CE_GO) return r;
  for (;;) {
    g_spins = g_spins + 1;
    if ((r = ce_step(cpu, &f, 0x8000, 2, 3, 1, 0xFE, 0)) != CE_GO) return r;
  }
}

// Runs the spin inside the watchdog's jump point; true when the watchdog
// jumped back (nothing else ends the spin).
__attribute__((noinline)) bool spin_until_caught() {
  if (setjmp(g_watchdog_env) != 0) return true;
  spin_8000(&g_cpu);
  return false;
}

class WatchdogGate : public rttest::RuntimeTest {
 protected:
  void TearDown() override {
    step_gate_enable(true);
    watchdog_set_limit(5.0);
    g_frame = 0;
    recomp_stack_clear();
    rttest::RuntimeTest::TearDown();
  }
};

}  // namespace

TEST_F(WatchdogGate, EndlessCompiledLoopIsCaughtAfterAboutTenThousandInstructions) {
  // One BRA is 22 master clocks; the open gate may leave out at most its
  // horizon of them after the count has reached the limit.
  const uint64_t bound = 10000 + kStepGateHorizon / 22 + 1;
  for (bool gate : {true, false}) {
    SCOPED_TRACE(gate ? "step gate on" : "every step a full one");
    boot();
    g_cpu.PB = 0x00;
    step_gate_enable(gate);
    g_frame = 1;
    // Past the limit at the first look.
    watchdog_set_limit(1e-9);
    watchdog_arm();
    const clock_t armed = clock();
    while (clock() - armed < 2) {
    }
    g_spins = 0;
    testing::internal::CaptureStderr();
    const bool caught = spin_until_caught();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(caught);
    EXPECT_TRUE(watchdog_tripped());
    EXPECT_NE(err.find("=== WATCHDOG: Frame 1 exceeded"), std::string::npos) << err;
    EXPECT_NE(err.find("[0] spin_8000"), std::string::npos) << err;
    EXPECT_GE(g_spins, 5000u);
    EXPECT_LE(g_spins, bound);
  }
}

// Compiled code leaves P behind its flag bytes (a load sets n and z alone);
// the trip's long jump leaves the CPU record to the frame's end, snapshots and
// states, so P is packed from the flags first.
TEST_F(WatchdogGate, TripLeavesTheStatusByteInStepWithTheFlags) {
  boot();
  g_cpu.PB = 0x00;
  g_cpu.z = 1;
  g_cpu.n = 0;
  g_cpu.c = 1;
  g_cpu.P = 0x80;  // n set, z and c clear: behind the bytes
  g_frame = 1;
  watchdog_set_limit(1e-9);
  watchdog_arm();
  const clock_t armed = clock();
  while (clock() - armed < 2) {
  }
  testing::internal::CaptureStderr();
  EXPECT_TRUE(spin_until_caught());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(unsigned(g_cpu.P), unsigned(cpu_state_pack_p(&g_cpu)));
  EXPECT_EQ(g_cpu.P & 0x83, 0x03);
}
