// The exact HVBJOY forms (switched on by the environment, read once per
// process, so each case runs in a fresh child process).
#include <gtest/gtest.h>

#include <cstdlib>

#include "lumenforge/machine/machine_links.h"
#include "machine_fixture.h"

using namespace machinetest;

namespace {

// Beam at the CPU's read time t (the access lands 20 clocks into the instruction).
int hvbjoy_at(Snes* s, uint64_t t) {
  snes_run_to_plain(s, t - 20);
  machine_cpu_set_master(t - 20);
  return snes_read(s, 0x004212);
}

void exact_cases() {
  setenv("LUMENFORGE_HVBJOY_EXACT", "1", 1);
  setenv("LUMENFORGE_HBLANK_EXACT", "1", 1);
  Snes* s = snes_new(g_ram);
  g_snes = s;
  auto img = lorom_image();
  if (!snes_load(s, img.data.data(), img.data.size())) exit(10);
  snes_reset(s, true);
  s->paced_access = 1;  // a timed access: no nudge of the beam
  snes_write(s, 0x004200, 0x01);
  struct Case {
    uint64_t t;
    int want;
  };
  const uint64_t L = 1364;
  const Case cases[] = {
      {100 * L + 1096, 0x00}, {100 * L + 1097, 0x40},  // H-blank from H 1,097
      {101 * L + 3, 0x40},    {101 * L + 4, 0x00},      // and up to H 3 of the next line
      {224 * L + 1000, 0x00}, {225 * L + 10, 0x80},     // V-blank from line 225
      // Auto-joypad busy: from line 225's start + 3 raised to 128 mod 256 (307,072), for 4,352 clocks.
      {307071, 0x80},         {307072, 0x81},          {311423, 0x81}, {311424, 0x80},
  };
  for (const Case& c : cases) {
    int got = hvbjoy_at(s, c.t);
    if (got != c.want) {
      fprintf(stderr, "t=%llu: HVBJOY %02X, want %02X\n", (unsigned long long)c.t, got, c.want);
      exit(1);
    }
  }
  exit(0);
}

}  // namespace

TEST(HvbjoyExact, FlagsFollowTheReadTime) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exact_cases(), testing::ExitedWithCode(0), "");
}
