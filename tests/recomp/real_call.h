// The real-machine recompiler tests' call of a routine: interpreted code in
// work RAM at $00:0280 calls it, run through the bridge from S = $1FE0.
#pragma once
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "runtime/runtime_fixture.h"

// The synthetic title image the title configuration was generated from.
inline const std::vector<uint8_t>& title_image() {
  static const std::vector<uint8_t> rom = [] {
    std::ifstream f(RECOMP_TITLE_ROM, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  return rom;
}

// After boot: the module "main" installed (compiled) or no table at all.
inline void install_title_module(bool compiled) {
  ProgramModule* m = program_module_find("main");
  EXPECT_NE(m, nullptr);
  if (compiled && m) compiled_tables_install(m->entries, m->entry_count, m->guards, m->guard_count);
}

// Runs the caller at $00:0280 and takes the machine's snapshot; with
// compiled, the call must have entered a compiled entry.
inline rttest::GuestSnapshot call_at_0280(bool compiled, const char* what) {
  g_cpu.S = 0x1FE0;
  g_ram[0x1FE0] = 0xFF;
  g_ram[0x1FDF] = 0x00;
  uint64_t native = 0, misses = 0;
  dispatch_counters_reset();
  EXPECT_EQ(bridge_call(&g_cpu, 0x000280), 0);
  EXPECT_EQ(recomp_stack_depth(), 0);
  dispatch_counters_get(&native, &misses);
  if (compiled) {
    EXPECT_GE(native, 1u) << what;
  }
  return rttest::GuestSnapshot::take();
}

// The calls' start state: work RAM from $0300 drawn from r, the stack page
// $1E00-$1FFF clear, D and DB as given, then A's low byte drawn (with
// draw_a; else A = 0) and X drawn, Y = 0.
inline void draw_call_start(std::mt19937& r, uint16_t d, uint8_t db, bool draw_a = true) {
  for (uint32_t k = 0x0300; k < sizeof g_ram; ++k) g_ram[k] = (uint8_t)r();
  for (uint32_t k = 0x1E00; k < 0x2000; ++k) g_ram[k] = 0;
  g_cpu.D = d;
  g_cpu.DB = db;
  g_cpu.A = draw_a ? (uint16_t)(r() & 0xFF) : 0;
  g_cpu.X = (uint16_t)r();
  g_cpu.Y = 0;
}

// The caller at $00:0280: JSR entry; RTS.
inline void put_jsr_caller(uint16_t entry) {
  g_ram[0x280] = 0x20;
  g_ram[0x281] = (uint8_t)entry;
  g_ram[0x282] = (uint8_t)(entry >> 8);
  g_ram[0x283] = 0x60;
}
