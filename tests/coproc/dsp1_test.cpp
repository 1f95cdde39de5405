// DSP-1: the host byte protocol and busy model against the master clock, the
// command set against plain arithmetic and double precision, the state chunk,
// and the low-level core driven by direct calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/dsp1.h"

namespace {

// ---- Command set ----------------------------------------------------------

struct CommandRun {
  bool ok;
  std::vector<int16_t> out;
};

CommandRun command(Dsp1ProjectionState* st, uint8_t code, std::vector<int16_t> params) {
  int16_t results[4] = {};
  int n = -1;
  const bool ok = dsp1_hle_command(st, code, params.data(), int(params.size()), results, 4, &n);
  return {ok, std::vector<int16_t>(results, results + (ok ? n : 0))};
}

TEST(Dsp1Commands, EdgeCases) {
  struct Case {
    const char* name;
    uint8_t code;
    std::vector<int16_t> params;
    bool ok;
    std::vector<int16_t> out;
  };
  const Case cases[] = {
      {"multiply", 0x00, {0x4000, 0x4000}, true, {0x2000}},
      {"multiply, bit 0 set", 0x20, {0x4000, 0x4000}, true, {0x2001}},
      {"multiply -1 x -1", 0x00, {-32768, -32768}, true, {-32768}},
      {"inverse of 0", 0x10, {0, 0}, true, {0x7FFF, 0x002F}},
      {"inverse of 0.5", 0x10, {0x4000, 0}, true, {0x7FFF, 1}},
      {"inverse of -0.5", 0x10, {-0x4000, 0}, true, {-0x4000, 2}},
      {"distance of the origin", 0x28, {0, 0, 0}, true, {0}},
      {"distance, sum 2^30", 0x28, {-32768, 0, 0}, false, {}},
      {"distance, sum 2^29", 0x28, {0x4000, 0x4000, 0}, true, {23169}},
      {"doubled squares wrap", 0x08, {-32768, -32768, -32768}, true, {0x0000, int16_t(0x8000)}},
      {"projection, Azs too steep", 0x02, {0, 0, 0, 0, 0, 0, 0x3801}, false, {}},
      {"nothing", 0x80, {}, true, {}},
      {"unsupported", 0x01, {}, false, {}},
      {"wrong parameter count", 0x00, {1}, false, {}},
  };
  for (const Case& c : cases) {
    Dsp1ProjectionState st{};
    const CommandRun r = command(&st, c.code, c.params);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
  int16_t out[4];
  int n = 0;
  const int16_t m32768[2] = {-32768, 0}, m32767[2] = {-32767, 0};
  int16_t a[2], b[2];
  ASSERT_TRUE(dsp1_hle_command_stateless(0x10, m32768, 2, a, 2, &n));
  ASSERT_TRUE(dsp1_hle_command_stateless(0x10, m32767, 2, b, 2, &n));
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(a[1], b[1]);
  EXPECT_FALSE(dsp1_hle_command_stateless(0x02, m32768, 7, out, 4, &n));
  EXPECT_FALSE(dsp1_hle_command(nullptr, 0x00, m32768, 2, out, 0, &n));
  EXPECT_EQ(n, 0);
  // Projection and raster commands need a successful 0x02 first.
  Dsp1ProjectionState st{};
  EXPECT_FALSE(command(&st, 0x06, {0, 0, 0}).ok);
  EXPECT_FALSE(command(&st, 0x0A, {0}).ok);
}

TEST(Dsp1Commands, SineAndCosineEnds) {
  EXPECT_EQ(dsp1_sin(0), 0);
  EXPECT_EQ(dsp1_sin(0x4000), 32767);
  EXPECT_EQ(dsp1_sin(-32768), 0);
  EXPECT_EQ(dsp1_cos(0), 32767);
  EXPECT_EQ(dsp1_cos(-32768), -32768);
}

// Units in the last place between a word result and the exact value.
double ulps(int16_t got, double exact) { return std::fabs(double(got) - exact); }

TEST(Dsp1Commands, AgreeWithDoublePrecision) {
  std::mt19937 rng(1234);
  auto word = [&rng] { return int16_t(uint16_t(rng())); };
  const double pi = 3.14159265358979323846;
  double worst_sin = 0, worst_rot = 0, worst_inv = 0, worst_dist = 0;
  for (int i = 0; i < 20000; i++) {
    const int16_t k = word(), v = word(), x = word(), y = word(), z = word(), angle = word();
    // Multiplications are exact.
    const int64_t product = int64_t(k) * v;
    ASSERT_EQ(command(nullptr, 0x00, {k, v}).out[0], int16_t(product >> 15));
    ASSERT_EQ(command(nullptr, 0x20, {k, v}).out[0], int16_t((product >> 15) | 1));
    // Sums of squares are plain integers.
    const int64_t squares = int64_t(x) * x + int64_t(y) * y + int64_t(z) * z;
    const uint32_t doubled = uint32_t(2 * squares);
    const CommandRun q = command(nullptr, 0x08, {x, y, z});
    ASSERT_EQ(uint16_t(q.out[0]), doubled & 0xFFFF);
    ASSERT_EQ(uint16_t(q.out[1]), doubled >> 16);
    ASSERT_EQ(command(nullptr, 0x18, {x, y, z, k}).out[0], int16_t((squares - int64_t(k) * k) >> 15));

    // Polar to rectangular and rotation against double precision.
    const double th = double(angle) * pi / 32768.0;
    const CommandRun polar = command(nullptr, 0x04, {angle, v});
    worst_sin = std::max(worst_sin, ulps(polar.out[0], std::sin(th) * v));
    worst_sin = std::max(worst_sin, ulps(polar.out[1], std::cos(th) * v));
    // Halved coordinates, so that the rotated point stays inside a word.
    const int16_t hx = int16_t(x / 2), hy = int16_t(y / 2);
    const CommandRun rot = command(nullptr, 0x0C, {angle, hx, hy});
    worst_rot = std::max(worst_rot, ulps(rot.out[0], hy * std::sin(th) + hx * std::cos(th)));
    worst_rot = std::max(worst_rot, ulps(rot.out[1], hy * std::cos(th) - hx * std::sin(th)));

    // Inverse: coefficient / 32768 * 2^exponent = 1 / (c / 32768 * 2^e).
    const int16_t c = word(), e = int16_t(rng() % 9) - 4;
    if (std::abs(int(c)) >= 0x100 && c != -32768) {
      const CommandRun inv = command(nullptr, 0x10, {c, e});
      const double exact = 1.0 / (double(c) / 32768.0 * std::ldexp(1.0, e));
      const double coefficient = exact / std::ldexp(1.0, inv.out[1]) * 32768.0;
      worst_inv = std::max(worst_inv, ulps(inv.out[0], coefficient));
    }
    // Distance of vectors whose sum of squares stays below 2^30.
    const int16_t dx = int16_t(x / 2), dy = int16_t(y / 2), dz = int16_t(z / 2);
    const double len = std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz);
    if (len * len < double(1 << 30) && len > 0) {
      const CommandRun d = command(nullptr, 0x28, {dx, dy, dz});
      ASSERT_TRUE(d.ok);
      // One interpolation step is taken off when the table index is odd, so
      // the error grows with the length: 1 + 3.1 % of it.
      worst_dist = std::max(worst_dist, (std::fabs(double(d.out[0]) - len) - 1.0) / len);
    }
  }
  // Bounds in units of the last place: the sine is a 256-step coarse value
  // with a linear correction; the inverse takes two Newton steps.
  EXPECT_LE(worst_sin, 12.0);
  EXPECT_LE(worst_rot, 12.0);
  EXPECT_LE(worst_inv, 2.0);
  EXPECT_LE(worst_dist, 0.031);
}


// Projection set-up and raster lines against the same geometry in double
// precision: Vva = -Les cot(Azs), the centre moved by cz0 tan(Azs), and per line
// t = 256 cz0 / (Vs sin(Azs) + Les cos(Azs)) turned by Aas (B and D also / cos(Azs)).
TEST(Dsp1Commands, ProjectionAgainstDoublePrecision) {
  std::mt19937 rng(3);
  const double k = 3.14159265358979323846 / 32768;
  double worst02 = 0, worst0a = 0;
  int lines = 0;
  for (int it = 0; it < 3000; it++) {
    const int16_t fx = int16_t(int(rng() % 2048) - 1024), fy = int16_t(int(rng() % 2048) - 1024);
    const int16_t fz = int16_t(rng() % 1024 + 64), lfe = int16_t(rng() % 512), les = int16_t(rng() % 1024 + 64);
    const int16_t aas = int16_t(rng()), azs = int16_t(int(rng() % 0x3000) + 0x400);
    Dsp1ProjectionState st{};
    const CommandRun set = command(&st, 0x02, {fx, fy, fz, lfe, les, aas, azs});
    ASSERT_TRUE(set.ok);
    const double sa = std::sin(aas * k), ca = std::cos(aas * k), sz = std::sin(azs * k), cz = std::cos(azs * k);
    const double cx0 = fx - lfe * sa * sz, cy0 = fy + lfe * sz * ca, cz0 = fz + lfe * cz;
    const double ref02[3] = {-les * cz / sz, cx0 + sa * cz0 * sz / cz, cy0 - ca * cz0 * sz / cz};
    bool inside = true;
    for (double v : ref02) inside = inside && std::fabs(v) < 32000;
    EXPECT_EQ(set.out[0], 0);
    if (inside)
      for (int i = 0; i < 3; i++) worst02 = std::max(worst02, (std::fabs(set.out[size_t(i + 1)] - ref02[i]) - 4) / (1 + std::fabs(ref02[i])));
    for (int v = -100; v < 100; v += 37) {
      const CommandRun line = command(&st, 0x0A, {int16_t(v)});
      ASSERT_TRUE(line.ok);
      const double x = v * sz + les * cz;
      if (std::fabs(x) < 64) continue;  // the denominator's truncation dominates below
      const double t = 256 * cz0 / x;
      const double ref[4] = {ca * t, -sa * t / cz, sa * t, ca * t / cz};
      bool fits = true;
      for (double r : ref) fits = fits && std::fabs(r) < 32000;
      if (!fits) continue;
      lines++;
      for (int i = 0; i < 4; i++) worst0a = std::max(worst0a, (std::fabs(line.out[size_t(i)] - ref[i]) - 4) / (1 + std::fabs(ref[i])));
    }
  }
  // Within 4 units plus 0.5 % (set-up) and 3 % (raster lines) of the value.
  EXPECT_LE(worst02, 0.005);
  EXPECT_LE(worst0a, 0.03);
  EXPECT_GT(lines, 10000);
}

// Projection of a point against the same geometry in double precision, from
// the state the set-up left: p = P - G, its distance d = -(n . p) along the
// view normal, the perspective factor f = Les / (Les + d), H and V the point's
// screen axes scaled by f, M = f in units of 1/256.
TEST(Dsp1Commands, PointProjectionAgainstDoublePrecision) {
  std::mt19937 rng(11);
  double worst_hv = 0, worst_m = 0;
  int points = 0;
  for (int it = 0; it < 400; it++) {
    const int16_t fx = int16_t(int(rng() % 2048) - 1024), fy = int16_t(int(rng() % 2048) - 1024);
    const int16_t fz = int16_t(rng() % 1024 + 64), lfe = int16_t(rng() % 512), les = int16_t(rng() % 1024 + 64);
    const int16_t aas = int16_t(rng()), azs = int16_t(int(rng() % 0x3000) + 0x400);
    Dsp1ProjectionState st{};
    ASSERT_TRUE(command(&st, 0x02, {fx, fy, fz, lfe, les, aas, azs}).ok);
    const double sa = st.sin_aas / 32768.0, ca = st.cos_aas / 32768.0, sz = st.sin_azs / 32768.0,
                 cz = st.cos_azs / 32768.0;
    for (int k = 0; k < 20; k++) {
      const int16_t x = int16_t(int(rng() % 4096) - 2048), y = int16_t(int(rng() % 4096) - 2048);
      const int16_t z = int16_t(int(rng() % 1024) - 512);
      const CommandRun r = command(&st, 0x06, {x, y, z});
      ASSERT_TRUE(r.ok);
      const double px = double(x) - st.gx, py = double(y) - st.gy, pz = double(z) - st.gz;
      const double d = -(st.nx * px + st.ny * py + st.nz * pz) / 32768.0;
      if (les + d < 16) continue;  // behind or at the eye: the factor has no meaning
      const double f = les / (les + d);
      const double h = (ca * px + sa * py) * f, v = (-sa * cz * px + ca * cz * py - sz * pz) * f, m = f * 256;
      if (std::fabs(h) > 16000 || std::fabs(v) > 16000 || m > 16000) continue;
      points++;
      worst_hv = std::max(worst_hv, (std::fabs(r.out[0] - h) - 2) / (1 + std::fabs(h)));
      worst_hv = std::max(worst_hv, (std::fabs(r.out[1] - v) - 2) / (1 + std::fabs(v)));
      worst_m = std::max(worst_m, (std::fabs(r.out[2] - m) - 2) / (1 + m));
    }
  }
  // Within 2 units plus 4 % of the value: the inverse behind f runs up to about
  // 3.5 % off, as in the raster lines.
  EXPECT_GT(points, 4000);
  EXPECT_LE(worst_hv, 0.04);
  EXPECT_LE(worst_m, 0.04);
}

// ---- Host protocol ---------------------------------------------------------

class Dsp1Host : public ::testing::Test {
 protected:
  Dsp1Ops ops{};
  Dsp1* dsp = nullptr;
  uint64_t t = 1000;

  void SetUp() override {
    dsp1_fill_ops(&ops);
    testing::internal::CaptureStderr();
    dsp = ops.create();
    ops.configure(dsp, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "[dsp1] implementation=HLE (build-fixed)\n"
              "[dsp1] firmware inputs ignored by HLE build; unverified commands stop execution.\n");
    ASSERT_NE(dsp, nullptr);
    ops.run_to(dsp, t);
  }
  void TearDown() override { ops.free(dsp); }

  // Each access happens 100 master cycles after the previous one.
  void step(uint64_t n = 100) { ops.run_to(dsp, t += n); }
  void put(uint8_t b) {
    step();
    ops.write(dsp, 0, b);
  }
  void put_word(int16_t v) {
    put(uint8_t(v));
    put(uint8_t(uint16_t(v) >> 8));
  }
  uint8_t get() {
    step();
    return ops.read(dsp, 0);
  }
  int16_t get_word() {
    const uint8_t lo = get();
    return int16_t(lo | get() << 8);
  }
  uint8_t sr() { return ops.read(dsp, 1); }
  // The first master-cycle step after which n more DSP cycles have elapsed,
  // from the clock's carried remainder.
  uint64_t master_for(uint64_t n) const {
    uint64_t m = 0;
    while ((m * 7600000 + dsp->clock_remainder) / 21477272 < n) m++;
    return m;
  }
  // RQM stays low until n DSP cycles after now, and is up then.
  void expect_busy_for(uint64_t n) {
    const uint64_t m = master_for(n);
    EXPECT_GE(m + 1, (n * 21477272) / 7600000);  // a carried remainder can save one
    ops.run_to(dsp, t + m - 1);
    EXPECT_EQ(sr() & 0x80, 0) << n;
    ops.run_to(dsp, t + m);
    EXPECT_EQ(sr() & 0x80, 0x80) << n;
    t += m;
  }
  void send(uint8_t code, std::vector<int16_t> params) {
    put(code);
    for (int16_t v : params) put_word(v);
  }
};

TEST_F(Dsp1Host, ReadyAfterResetAndIdleReadChangesNothing) {
  EXPECT_EQ(sr(), 0x84);
  EXPECT_EQ(get(), 0);
  EXPECT_EQ(sr(), 0x84);
  EXPECT_EQ(dsp->hle.phase, 0);
  EXPECT_EQ(std::string(dsp1_implementation_name(dsp)), "HLE");
  EXPECT_EQ(dsp1_is_hle(dsp), 1u);
  EXPECT_EQ(dsp1_firmware_loaded(dsp), 0u);
}

TEST_F(Dsp1Host, MultiplyWaitsItsBusyTime) {
  send(0x00, {0x4000, 0x4000});
  EXPECT_EQ(dsp1_command_count(dsp, 0x00), 1u);
  // Four DSP cycles are 11.3 master cycles.
  EXPECT_EQ(sr() & 0x80, 0);
  expect_busy_for(4);
  EXPECT_EQ(sr(), 0x80);  // RQM, 16-bit transfers, DRS clear
  EXPECT_EQ(ops.read(dsp, 0), 0x00);
  EXPECT_EQ(sr(), 0x90);  // low byte taken: DRS
  ops.run_to(dsp, ++t);
  EXPECT_EQ(ops.read(dsp, 0), 0x20);
  EXPECT_EQ(sr() & 0x80, 0);
  expect_busy_for(3);
  EXPECT_EQ(sr(), 0x84);
  EXPECT_EQ(dsp1_write_count(dsp), 5u);
}

TEST_F(Dsp1Host, NopIsReadyTwoCyclesLater) {
  put(0x80);
  EXPECT_EQ(sr() & 0x80, 0);
  expect_busy_for(2);
  EXPECT_EQ(sr(), 0x84);
}

TEST_F(Dsp1Host, UnsupportedCommandStops) {
  testing::internal::CaptureStderr();
  put(0x01);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[dsp1-host] master=1100 W=01 sr=84 phase=0 command=00 input_byte=0 output_byte=0\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("[dsp1] HLE stopped on unsupported or invalid command 01; rebuild with "
                      "LUMENFORGE_DSP1_IMPL=LLE and provide firmware\n"),
            std::string::npos);
  EXPECT_TRUE(dsp1_is_stopped(dsp));
  EXPECT_EQ(dsp1_stopped_command(dsp), 0x01);
  step(10000);
  EXPECT_EQ(sr(), 0x04);
  put(0x00);
  EXPECT_EQ(get(), 0);
  EXPECT_EQ(sr(), 0x04);
  ops.reset(dsp);
  EXPECT_EQ(sr(), 0x84);
}

// A stop while the chip is still busy from the command before: the countdown
// that was running must not raise RQM afterwards.
TEST_F(Dsp1Host, StopWhileBusyStaysStopped) {
  put(0x80);  // busy for 2 DSP cycles
  testing::internal::CaptureStderr();
  ops.run_to(dsp, ++t);
  ops.write(dsp, 0, 0x01);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(dsp1_is_stopped(dsp));
  step(10000);
  EXPECT_EQ(sr(), 0x04);
  EXPECT_EQ(get(), 0);
  EXPECT_EQ(sr(), 0x04);
}


TEST_F(Dsp1Host, RasterLineContinuesUntilAWrite) {
  Dsp1ProjectionState ref{};
  const std::vector<int16_t> params{0x0EE0, 0x0100, 0x0200, 0x0300, 0x0400, 0x00C0, 0x1000};
  ASSERT_TRUE(command(&ref, 0x02, params).ok);
  send(0x02, params);
  step(2000);
  for (int i = 0; i < 4; i++) get_word();
  step(2000);
  send(0x0A, {5});
  for (int16_t line = 5; line < 8; line++) {
    step(400);  // more than 130 or 121 DSP cycles
    const CommandRun expect = command(&ref, 0x0A, {line});
    for (int i = 0; i < 3; i++) EXPECT_EQ(get_word(), expect.out[size_t(i)]) << line;
    step();
    EXPECT_EQ(ops.read(dsp, 0), uint8_t(expect.out[3]));
    step();
    EXPECT_EQ(ops.read(dsp, 0), uint8_t(uint16_t(expect.out[3]) >> 8));
    // The next line's run keeps RQM low for 121 DSP cycles.
    expect_busy_for(121);
  }
  step(400);
  get_word();
  put(0xFF);  // a write during the results consumes a byte and ends the continuation
  put(0xFF);
  step(400);
  get_word();
  get_word();
  step(400);
  EXPECT_EQ(sr(), 0x84);
  EXPECT_EQ(dsp->hle.phase, 0);
}

TEST_F(Dsp1Host, SameCycleAccessesProgressSixCycles) {
  send(0x10, {0x1234, 0});  // 40 busy cycles
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(sr() & 0x80, 0) << i;
    ops.read(dsp, 0);  // at the same master cycle: 6 cycles each
  }
  EXPECT_EQ(dsp->hle.busy, 4u);
  ops.read(dsp, 0);
  EXPECT_EQ(sr() & 0x80, 0x80);
}

TEST_F(Dsp1Host, EarlierMasterCycleIsANewReference) {
  send(0x00, {1, 1});
  const uint32_t busy = dsp->hle.busy;
  ops.run_to(dsp, t - 500);
  EXPECT_EQ(dsp->hle.busy, busy);
  EXPECT_EQ(dsp->last_sync, t - 500);
  ops.run_to(dsp, t - 500 + 12);
  EXPECT_EQ(dsp->hle.busy, 0u);
}

std::vector<uint8_t> save(Dsp1Ops& ops, Dsp1* d) {
  std::vector<uint8_t> buf(DSP1_STATE_BYTES + 64);
  StateStream s{};
  state_stream_init_mem(&s, buf.data(), buf.size(), true);
  ops.transfer_state(d, &s);
  buf.resize(size_t(s.cursor));
  return buf;
}

TEST_F(Dsp1Host, StateInTheMiddleOfATransferResumesExactly) {
  send(0x02, {0x0800, 10, 20, 30, 40, int16_t(0x8000), 0x0400});
  step(3000);
  send(0x06, {0x0100, 0x0200});  // two of three parameters
  put(0x30);                     // and half of the third
  auto state = save(ops, dsp);
  ASSERT_EQ(state.size(), DSP1_STATE_BYTES);
  StateStream clock{};
  std::vector<uint8_t> clock_bytes(8);
  state_stream_init_mem(&clock, clock_bytes.data(), 8, true);
  ops.transfer_clock(dsp, &clock);
  EXPECT_EQ(clock.cursor, 8u);

  Dsp1* other = ops.create();
  StateStream in{};
  state_stream_init_mem(&in, state.data(), state.size(), false);
  ops.transfer_state(other, &in);
  state_stream_init_mem(&in, clock_bytes.data(), 8, false);
  ops.transfer_clock(other, &in);
  EXPECT_EQ(save(ops, other), state);

  // Both finish the command the same way.
  std::vector<int16_t> results[2];
  Dsp1* chips[2] = {dsp, other};
  const uint64_t t0 = t;
  for (int c = 0; c < 2; c++) {
    dsp = chips[c];
    t = t0;
    put(0x00);
    step(2000);
    for (int i = 0; i < 3; i++) results[c].push_back(get_word());
  }
  dsp = chips[0];
  EXPECT_EQ(results[0], results[1]);
  ops.free(other);
}

TEST_F(Dsp1Host, NullChipDoesNothing) {
  ops.reset(nullptr);
  ops.run_to(nullptr, 5);
  ops.write(nullptr, 0, 1);
  EXPECT_EQ(ops.read(nullptr, 1), 0);
  EXPECT_EQ(dsp1_implementation_name(nullptr), nullptr);
  EXPECT_EQ(dsp1_cycles_executed(nullptr), 0u);
  EXPECT_EQ(dsp1_ram_read_byte(nullptr, 0), 0);
  ops.transfer_state(nullptr, nullptr);
  ops.free(nullptr);
}

// ---- Low-level core, by direct calls -------------------------------------

uint32_t op_word(unsigned type, unsigned psel, unsigned alu, unsigned b, unsigned src, unsigned dst) {
  return type << 22 | psel << 20 | alu << 16 | b << 15 | src << 4 | dst;
}
uint32_t ld_word(uint16_t imm, unsigned dst) { return 3u << 22 | uint32_t(imm) << 6 | dst; }
uint32_t jp_word(unsigned code, uint16_t target) { return 2u << 22 | code << 13 | uint32_t(target) << 2; }

class Dsp1Core : public ::testing::Test {
 protected:
  Dsp1* dsp = dsp1_new();
  void TearDown() override { dsp1_free(dsp); }
  void program(std::vector<uint32_t> words) {
    for (size_t i = 0; i < words.size(); i++) dsp1_core_poke_program(dsp, uint16_t(i), words[i]);
    dsp->pc = 0;
  }
  void run(size_t n) {
    for (size_t i = 0; i < n; i++) dsp1_core_execute(dsp);
  }
};

// Every core operation takes a null chip and does nothing (the timing step
// with its trace on; each case in a child of its own, where the trace switch
// is read fresh).
TEST(Dsp1CoreNullChip, EveryOperationDoesNothing) {
  struct Case {
    const char* name;
    void (*call)();
  } const cases[] = {
      {"load_destination", [] { for (unsigned d = 0; d < 16; d++) dsp1_load_destination(nullptr, d, 0xFFFF); }},
      {"set_status_word", [] { dsp1_set_status_word(nullptr, 0xFFFF); }},
      {"timing_step", [] { dsp1_timing_step(nullptr); }},
      {"host_read", [] { exit(dsp1_core_host_read(nullptr) == 0 ? 0 : 1); }},
      {"host_write", [] { dsp1_core_host_write(nullptr, 0x55); }},
      {"hle_await_command", [] { dsp1_hle_await_command(nullptr); }},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          setenv("LUMENFORGE_DSP1_TIMING_TRACE", "1", 1);
          c.call();
          exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
}

TEST_F(Dsp1Core, DestinationOverridesTheAluResult) {
  // LD 5 -> A; LD 9 -> TR; OP ADD A, P = bus (TR), destination A.
  program({ld_word(5, 1), ld_word(9, 3), op_word(0, 1, 5, 0, 3, 1)});
  run(3);
  EXPECT_EQ(dsp->a, 9);       // the bus value
  EXPECT_EQ(dsp->fa.z, 0);    // flags of 5 + 9
  EXPECT_EQ(dsp->fa.s0, 0);
}

TEST_F(Dsp1Core, OverflowFlags) {
  // A = 0x8000; DEC... SUB 1 from A through the bus (TR = 1).
  program({ld_word(0x8000, 1), ld_word(1, 3), op_word(0, 1, 4, 0, 3, 0), op_word(0, 1, 5, 0, 3, 0)});
  run(3);
  EXPECT_EQ(dsp->a, 0x7FFF);
  EXPECT_EQ(dsp->fa.ov0, 1);
  EXPECT_EQ(dsp->fa.ov1, 1);
  EXPECT_EQ(dsp->fa.c, 0);
  run(1);  // ADD 1 overflows back; S1 (0) differs from the new sign
  EXPECT_EQ(dsp->a, 0x8000);
  EXPECT_EQ(dsp->fa.ov0, 1);
  EXPECT_EQ(dsp->fa.ov1, 0);
}

TEST_F(Dsp1Core, CallsWrapTheStack) {
  std::vector<uint32_t> words;
  for (int i = 0; i < 17; i++) words.push_back(jp_word(0x140, uint16_t(i + 1)));
  program(words);
  run(17);
  EXPECT_EQ(dsp->sp, 1);
  EXPECT_EQ(dsp->stack[0], 17);  // the seventeenth call overwrote the oldest entry
  EXPECT_EQ(dsp->stack[1], 2);
  EXPECT_EQ(dsp->pc, 17);
}

TEST_F(Dsp1Core, StatusWordWrite) {
  dsp1_reset(dsp);  // DRC = 1, RQM = 1
  dsp->drs = 1;
  dsp1_load_destination(dsp, 7, 0xFFFF);
  EXPECT_TRUE(dsp->p0 && dsp->p1 && dsp->ei && dsp->sic && dsp->soc && dsp->drc && dsp->dma && dsp->usf0 &&
              dsp->usf1);
  EXPECT_EQ(dsp->rqm, 1);
  EXPECT_EQ(dsp->drs, 0);
}

TEST_F(Dsp1Core, MultiplierAndDataRom) {
  dsp1_core_poke_data_rom(dsp, 3, 0x4000);
  // RP = 3; K = 0x6000 and L = data ROM[RP].
  program({ld_word(3, 5), ld_word(0x6000, 11)});
  run(2);
  EXPECT_EQ(dsp->l, 0x4000);
  EXPECT_EQ(dsp->m, uint16_t((0x6000 * 0x4000) >> 15));
  EXPECT_EQ(dsp->n, uint16_t((0x6000 * 0x4000) << 1));
  EXPECT_EQ(dsp1_cycles_executed(dsp), 2u);
}

TEST_F(Dsp1Core, RunWithoutFirmwareReportsOnce) {
  dsp->high_level = 0;
  testing::internal::CaptureStderr();
  dsp1_run_to(dsp, 10000);
  dsp1_run_to(dsp, 20000);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "[dsp1] firmware missing; DSP-1 will not execute. Set LUMENFORGE_DSP1_ROM or place dsp1b.rom/dsp1.rom "
            "nearby.\n");
  EXPECT_EQ(dsp->cycle_balance, 0);
  EXPECT_EQ(dsp1_cycles_executed(dsp), 0u);
  // With a program it runs the owed cycles: an endless jump to itself.
  dsp1_core_mark_loaded(dsp, true);
  program({jp_word(0x100, 0)});
  const uint64_t owed = (10000ull * 7600000 + dsp->clock_remainder) / 21477272;
  dsp1_run_to(dsp, 30000);
  EXPECT_EQ(dsp1_cycles_executed(dsp), owed);
}

TEST_F(Dsp1Core, OneSecondOfMasterCyclesIsExactlyTheDspClock) {
  dsp->high_level = 0;
  dsp1_core_mark_loaded(dsp, true);
  program({jp_word(0x100, 0)});
  std::mt19937 rng(3);
  uint64_t now = 0;
  while (now < 21477272) {
    now = std::min<uint64_t>(21477272, now + 1 + rng() % 97);
    dsp1_run_to(dsp, now);
  }
  EXPECT_EQ(dsp1_cycles_executed(dsp), 7600000u);
  EXPECT_EQ(dsp->clock_remainder, 0u);
}

}  // namespace
