// Mod hooks: native functions that the interpreter runs before the guest
// instruction at a declared site, under a contract (M, X, E, S and PB unchanged,
// only declared return targets) that is enforced and reported once per hook and kind.
#pragma once
#include <cstdint>

struct CpuState;

struct ModHook {
  uint32_t (*function)(CpuState* cpu, uint32_t site);  // 0 = go on at the site, else where to continue
  const char* name;
  uint32_t sites[4];
  uint32_t site_count;
  const uint16_t* return_targets;  // the declared mod_hook_target addresses
  uint32_t return_target_count;
  uint32_t flag_index;  // this hook's armed byte among its program's flags
};

constexpr uint32_t kModHookMaxPrograms = 16;
constexpr uint32_t kModHookReportEntries = 64;
enum ModHookBreach : uint32_t {
  MOD_HOOK_CHANGED_MXE = 1,
  MOD_HOOK_CHANGED_S = 2,
  MOD_HOOK_CHANGED_PB = 4,
  MOD_HOOK_UNDECLARED_RETURN = 8,
};

bool mod_hook_register_program(const ModHook* hooks, uint32_t count, uint8_t* flags);
void mod_hook_set_armed(uint32_t program, const ModHook* hook, bool armed);
bool mod_hook_arm_site(uint32_t site, bool armed);
void mod_hook_disarm_all();
bool mod_hook_site_armed(uint32_t site);
uint32_t mod_hook_count();
const ModHook* mod_hook_at(uint32_t index);
bool mod_hook_declares_site(const ModHook* hook, uint32_t address);
void mod_hook_dispatch(CpuState* cpu, uint32_t pc, uint8_t n_bit);
uint32_t mod_hook_invoke(CpuState* cpu, const ModHook* hook, uint32_t pc);
void mod_hook_report_contract(const ModHook* hook, uint32_t pc, uint32_t kind, const char* text);
// Forgets every program and report (the registry starts empty again).
void mod_hook_reset();
