// Operand overrides: 16-bit values that stand in for the operand bytes of declared
// instructions, keyed by ROM offset so that every mirror of a site shares it.
#pragma once
#include <cstdint>

struct ModOperandSite {
  uint32_t rom_offset;
  uint16_t value;
  uint8_t active;
};

bool mod_operand_declare(const uint32_t* offsets, uint32_t count);
bool mod_operand(uint32_t site, uint16_t value);
void mod_operand_clear(uint32_t site);
void mod_operand_clear_all();
bool mod_operand_lookup(uint32_t site, uint16_t* out);
uint32_t mod_operand_apply(uint32_t site, uint32_t stock);
uint32_t mod_operand_active_count();
bool mod_operand_hook(uint32_t address, uint16_t* out, uint32_t bank_bits);
bool mod_operand_rom_offset(uint32_t address, uint32_t* offset);
const ModOperandSite* mod_operand_find(uint32_t rom_offset);
int mod_operand_compare(const void* a, const void* b);
// Empties the table and removes the interpreter's operand hook.
void mod_operand_reset();
