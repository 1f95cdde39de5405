// The operand override table: sorted by ROM offset, looked up by binary search from
// the interpreter's operand hook.
#include "lumenforge/mods/mod_operand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"

namespace {
// Entries are kept sorted by rom_offset with no duplicates, as the binary search needs. The active
// field counts the entries whose own flag is set, so a change to a flag must change the count with
// it. The table owns the calloc'd array.
struct ModOperandTable {
  ModOperandSite* sites = nullptr;
  uint32_t count = 0;
  uint32_t active = 0;
};
// One registry per process: the operand sites of the mods the program runs with.
constinit ModOperandTable s_operands;

// The result points into the array, so it goes stale once mod_operand_declare or mod_operand_reset
// frees that array.
ModOperandSite* find_mutable(uint32_t rom_offset) {
  ModOperandSite key{rom_offset, 0, 0};
  return static_cast<ModOperandSite*>(
      std::bsearch(&key, s_operands.sites, s_operands.count, sizeof(ModOperandSite), mod_operand_compare));
}

ModOperandSite* site_of(uint32_t address) {
  uint32_t offset;
  return mod_operand_rom_offset(address, &offset) ? find_mutable(offset) : nullptr;
}
}  // namespace

// Compares instead of subtracting, since an unsigned difference can wrap. The order must agree
// with the sort in mod_operand_declare.
int mod_operand_compare(const void* a, const void* b) {
  uint32_t x = static_cast<const ModOperandSite*>(a)->rom_offset, y = static_cast<const ModOperandSite*>(b)->rom_offset;
  return x < y ? -1 : x > y ? 1 : 0;
}

bool mod_operand_rom_offset(uint32_t address, uint32_t* offset) {
  if (address > 0xFFFFFF || !g_snes || !g_snes->cart || !g_snes->cart->rom) return false;
  // Address $018234 splits into bank $01 and address $8234.
  uint8_t* p = cart_rom_pointer(g_snes->cart, uint8_t(address >> 16), uint16_t(address));
  if (!p) return false;
  *offset = uint32_t(p - g_snes->cart->rom);
  return true;
}

const ModOperandSite* mod_operand_find(uint32_t rom_offset) { return find_mutable(rom_offset); }

bool mod_operand_declare(const uint32_t* offsets, uint32_t count) {
  if (count == 0) return true;
  // The sum is taken in 64 bits so that it cannot wrap before the test.
  if (!offsets || uint64_t(s_operands.count) + count > 0xFFFFFFFFull) return false;
  uint32_t total = s_operands.count + count;
  auto* table = static_cast<ModOperandSite*>(std::calloc(total, sizeof(ModOperandSite)));
  if (!table) return false;
  if (s_operands.count) std::memcpy(table, s_operands.sites, s_operands.count * sizeof(ModOperandSite));
  for (uint32_t i = 0; i < count; i++) table[s_operands.count + i] = {offsets[i], 0, 0};
  // A stable sort keeps an old entry before a new one of the same offset.
  std::stable_sort(table, table + total,
                   [](const ModOperandSite& a, const ModOperandSite& b) { return a.rom_offset < b.rom_offset; });
  uint32_t kept = 0;
  for (uint32_t i = 0; i < total; i++) {
    // An old entry sorts first and new ones start inactive, so declaring a site again keeps its
    // override and the active count stays right.
    if (kept && table[kept - 1].rom_offset == table[i].rom_offset) {
      if (table[i].active) table[kept - 1] = table[i];
      continue;
    }
    table[kept++] = table[i];
  }
  // The old array goes only now, so a failed allocation above leaves the table as it was.
  std::free(s_operands.sites);
  s_operands.sites = table;
  s_operands.count = kept;
  interp_set_operand_hook(mod_operand_hook);
  return true;
}

bool mod_operand(uint32_t site, uint16_t value) {
  ModOperandSite* s = site_of(site);
  if (!s) {
    std::fprintf(stderr, "[mod_operand] $%06X is not a declared mod_operand site; the operand stays stock\n", site);
    return false;
  }
  // Counted only on the change from inactive to active, so setting a site twice counts once.
  if (!s->active) s_operands.active++;
  s->active = 1;
  s->value = value;
  return true;
}

void mod_operand_clear(uint32_t site) {
  ModOperandSite* s = site_of(site);
  if (s && s->active) {
    s->active = 0;
    s_operands.active--;
  }
}

void mod_operand_clear_all() {
  for (uint32_t i = 0; i < s_operands.count; i++) s_operands.sites[i].active = 0;
  s_operands.active = 0;
}

bool mod_operand_lookup(uint32_t site, uint16_t* out) {
  // With no override active, the hook gets its answer without translating the address.
  if (!out || s_operands.active == 0) return false;
  ModOperandSite* s = site_of(site);
  if (!s || !s->active) return false;
  *out = s->value;
  return true;
}

// Only the low 16 bits are replaced: stock $7E1234 with an override of $00FF gives $7E00FF.
uint32_t mod_operand_apply(uint32_t site, uint32_t stock) {
  uint16_t v;
  return mod_operand_lookup(site, &v) ? (stock & 0xFFFF0000u) | v : stock;
}

uint32_t mod_operand_active_count() { return s_operands.active; }

bool mod_operand_hook(uint32_t address, uint16_t* out, uint32_t) { return mod_operand_lookup(address, out); }

void mod_operand_reset() {
  // Unhooked before the free, so the hook is gone by the time its table is.
  interp_set_operand_hook(nullptr);
  std::free(s_operands.sites);
  s_operands.sites = nullptr;
  s_operands.count = 0;
  s_operands.active = 0;
}
