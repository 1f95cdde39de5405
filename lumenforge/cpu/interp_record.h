// The interpreter's per-machine records: plain data with constant initialisers,
// so that the machine record can hold them.
//
//   InterpHooks           what the machine installs into its interpreter: the
//                         operand hook (the mods runtime), the override that
//                         hook made for the instruction being executed, and
//                         the bound title's PEA rule
//   InterpBridgeSwitches  the bridge's programmatic switches: the forced
//                         bounce mode, the listed always-interpreted PCs and
//                         the idle detectors' state history
#pragma once
#include <cstdint>

struct InterpCpu;

// Operand hook (installed by the mods runtime): called for immediate operands
// with the 24-bit address of the instruction's opcode, a place for the 16-bit
// replacement and the bank bits of the address (bank << 16). True = use *value.
typedef bool (*InterpOperandHookFn)(uint32_t opcode_address, uint16_t* value, uint32_t bank_bits);

// The operand bytes the hook replaced for the current instruction of `core`.
struct InterpOperandOverride {
  const InterpCpu* core;  // null = none
  uint32_t lo_addr;
  uint32_t hi_addr;  // 0xFFFFFFFF for an 8-bit operand
  uint16_t value;
};

// The PEA operand of no rule: outside the 16-bit range.
constexpr uint32_t INTERP_NO_PEA_RULE = 0x10000u;

struct InterpHooks {
  InterpOperandHookFn operand_hook;  // null = none
  InterpOperandOverride operand_override;
  uint32_t pea_clears_y;  // the PEA operand that also clears Y, or INTERP_NO_PEA_RULE
};

constexpr int INTERP_LISTED_TARGETS = 16;

struct InterpBridgeSwitches {
  int bounce;  // negative: follow LUMENFORGE_LLE_BOUNCE; 0 or 1 force it
  uint32_t listed[INTERP_LISTED_TARGETS];  // always-interpreted PCs (24-bit)
  int listed_count;
  bool state_history_off;  // the idle detectors' state history turned off
};
