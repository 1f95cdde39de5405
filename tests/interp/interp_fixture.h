// A flat 16 MiB bus for interpreter tests that logs every access the
// interpreter presents, with optional 16-bit paths that log the address pairs.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "lumenforge/cpu/interp_cpu.h"

struct BusAccess {
  char kind;  // 'r', 'w', 'R' (read16), 'W' (write16)
  uint32_t address;
  uint32_t high_address;  // 16-bit paths only
  uint16_t value;
  bool high_first;
};

class InterpTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
  std::vector<BusAccess> log;
  bool serve16 = false;  // when set, the 16-bit callbacks serve their accesses
  InterpCpu* cpu = nullptr;

  static uint8_t read8(void* o, uint32_t a) {
    auto* t = static_cast<InterpTest*>(o);
    uint8_t v = t->mem[a & 0xFFFFFF];
    t->log.push_back({'r', a, 0, v, false});
    return v;
  }
  static void write8(void* o, uint32_t a, uint8_t v) {
    auto* t = static_cast<InterpTest*>(o);
    t->mem[a & 0xFFFFFF] = v;
    t->log.push_back({'w', a, 0, v, false});
  }
  static bool read16(void* o, uint32_t lo, uint32_t hi, uint16_t* out) {
    auto* t = static_cast<InterpTest*>(o);
    if (!t->serve16) return false;
    *out = (uint16_t)(t->mem[lo & 0xFFFFFF] | (t->mem[hi & 0xFFFFFF] << 8));
    t->log.push_back({'R', lo, hi, *out, false});
    return true;
  }
  static bool write16(void* o, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
    auto* t = static_cast<InterpTest*>(o);
    if (!t->serve16) return false;
    t->mem[lo & 0xFFFFFF] = (uint8_t)v;
    t->mem[hi & 0xFFFFFF] = (uint8_t)(v >> 8);
    t->log.push_back({'W', lo, hi, v, high_first});
    return true;
  }

  void SetUp() override {
    cpu = interp_create(this, read8, write8);
    ASSERT_NE(cpu, nullptr);
    interp_set_brk_report(cpu, false);
    put(0x00FFFC, {0x00, 0x80});
    interp_reset(cpu);
    log.clear();
  }
  void TearDown() override {
    interp_set_operand_hook(nullptr);
    interp_free(cpu);
  }

  void use_16bit_paths() {
    cpu->read16 = read16;
    cpu->write16 = write16;
    serve16 = true;
  }
  void put(uint32_t a, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) mem[(a++) & 0xFFFFFF] = b;
  }
  uint16_t word(uint32_t a) const { return (uint16_t)(mem[a & 0xFFFFFF] | (mem[(a + 1) & 0xFFFFFF] << 8)); }
  // Native mode with the given widths (m, x = 1 for 8 bits).
  void native(int m, int x) {
    cpu->e = 0;
    interp_write_flags(cpu, (uint8_t)((m << 5) | (x << 4) | 0x04));
  }
  // Places code at PB:PC = at and runs one step, logging from a clean log.
  uint32_t run(uint32_t at, std::initializer_list<uint8_t> code) {
    put(at, code);
    cpu->PB = (uint8_t)(at >> 16);
    cpu->PC = (uint16_t)at;
    log.clear();
    return interp_step(cpu);
  }
  // Accesses other than opcode/operand fetches in bank PB at [from, from+n).
  std::vector<BusAccess> data_accesses(uint32_t code_at, int code_len) const {
    std::vector<BusAccess> out;
    for (const BusAccess& a : log)
      if (!(a.kind == 'r' && a.address >= code_at && a.address < code_at + (uint32_t)code_len)) out.push_back(a);
    return out;
  }
};
