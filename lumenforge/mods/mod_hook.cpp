// The mod hook registry, arming through the interpreter's pre-opcode table, and
// the contract each hook runs under.
#include "lumenforge/mods/mod_hook.h"

#include <cstdio>

#include "lumenforge/cpu/cpu_state.h"
#include "lumenforge/runtime/deadlines.h"

namespace {
// Keeps the hook tables of the registered programs and connects armed hooks to the interpreter. A
// program registers its table and its flag bytes first; arming then sets the hook's byte and adds
// its sites to the pre-opcode table, with mod_hook_dispatch as the shared callback. When a site is
// reached, dispatch picks the armed hook and mod_hook_invoke runs it, puts back what the contract
// protects and checks the address it returned. Breaches are noted per hook, so that each kind is
// printed once.
struct Program {
  const ModHook* hooks;
  uint32_t count;
  uint8_t* flags;
};
// The breaches already printed for one hook, as ModHookBreach bits: 5 means that M, X or E and
// also PB were reported, so a change of S would still print and make it 7.
struct Report {
  const ModHook* hook;
  uint32_t kinds;
};

// Holds pointers to the programs' tables and flags, not copies, so both must stay alive until
// mod_hook_reset.
struct ModHookRegistry {
  Program programs[kModHookMaxPrograms] = {};
  uint32_t program_count = 0;
  Report reports[kModHookReportEntries] = {};
  uint32_t report_count = 0;
};
// One registry per process: the hooks of the mods the program runs with.
constinit ModHookRegistry s_registry;

uint32_t declared_sites(const ModHook* h) { return h->site_count < 4 ? h->site_count : 4; }

// Nothing here checks flag_index, so it must lie within the flags the program registered.
bool armed(const Program& p, const ModHook& h) { return p.flags[h.flag_index] != 0; }

// Whether an armed hook other than `except` declares a site sharing pc's low 23 bits.
bool other_armed_at(uint32_t pc, const ModHook* except) {
  // The mask leaves out bit 23, so $808000 and $008000 count as one site here, while
  // mod_hook_declares_site compares 24 bits and keeps them apart.
  for (uint32_t i = 0; i < s_registry.program_count; i++)
    for (uint32_t j = 0; j < s_registry.programs[i].count; j++) {
      const ModHook& h = s_registry.programs[i].hooks[j];
      if (&h == except || !armed(s_registry.programs[i], h)) continue;
      for (uint32_t s = 0; s < declared_sites(&h); s++)
        if (((h.sites[s] ^ pc) & 0x7FFFFF) == 0) return true;
    }
  return false;
}
}  // namespace

bool mod_hook_register_program(const ModHook* hooks, uint32_t count, uint8_t* flags) {
  if (!hooks || !flags) return false;
  // Registering the same table again succeeds and keeps the count and flags given the first time.
  for (uint32_t i = 0; i < s_registry.program_count; i++)
    if (s_registry.programs[i].hooks == hooks) return true;
  if (s_registry.program_count >= kModHookMaxPrograms) {
    std::fprintf(stderr, "[mod_hook] program registry full (%u); a program's %u hooks can never be armed\n",
                 kModHookMaxPrograms, count);
    return false;
  }
  s_registry.programs[s_registry.program_count++] = {hooks, count, flags};
  return true;
}

void mod_hook_set_armed(uint32_t program, const ModHook* hook, bool on) {
  if (program >= s_registry.program_count || !hook) return;
  uint8_t& flag = s_registry.programs[program].flags[hook->flag_index];
  // Without this return, arming twice would add the sites to the interpreter's table a second
  // time.
  if ((flag != 0) == on) return;
  flag = on ? 1 : 0;
  for (uint32_t s = 0; s < declared_sites(hook); s++) {
    uint32_t site = hook->sites[s];
    if (on) {
      // A full table does not clear the flag: the hook still counts as armed for
      // mod_hook_site_armed and dispatch.
      if (!pre_opcode_hook_add(site, mod_hook_dispatch))
        std::fprintf(stderr, "[mod_hook] %s: interpreter hook table full; $%06X will not fire in interpreted code\n",
                     hook->name ? hook->name : "", site & 0xFFFFFF);
    } else if (!other_armed_at(site, hook)) {
      pre_opcode_hook_remove(site, mod_hook_dispatch);
    }
  }
}

bool mod_hook_arm_site(uint32_t site, bool on) {
  bool any = false;
  for (uint32_t i = 0; i < s_registry.program_count; i++)
    for (uint32_t j = 0; j < s_registry.programs[i].count; j++) {
      // A match switches the whole hook, with its other sites. The result tells whether a hook
      // declares the site, not whether its state changed.
      const ModHook* h = &s_registry.programs[i].hooks[j];
      if (!mod_hook_declares_site(h, site)) continue;
      any = true;
      mod_hook_set_armed(i, h, on);
    }
  return any;
}

void mod_hook_disarm_all() {
  for (uint32_t i = 0; i < s_registry.program_count; i++)
    for (uint32_t j = 0; j < s_registry.programs[i].count; j++)
      mod_hook_set_armed(i, &s_registry.programs[i].hooks[j], false);
}

bool mod_hook_site_armed(uint32_t site) {
  for (uint32_t i = 0; i < s_registry.program_count; i++)
    for (uint32_t j = 0; j < s_registry.programs[i].count; j++) {
      const ModHook& h = s_registry.programs[i].hooks[j];
      if (armed(s_registry.programs[i], h) && mod_hook_declares_site(&h, site)) return true;
    }
  return false;
}

uint32_t mod_hook_count() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < s_registry.program_count; i++) n += s_registry.programs[i].count;
  return n;
}

const ModHook* mod_hook_at(uint32_t index) {
  for (uint32_t i = 0; i < s_registry.program_count; i++) {
    // Indexes run on across programs: with tables of 3 and 2 hooks, index 4 becomes 4 - 3 = 1 in
    // the second.
    if (index < s_registry.programs[i].count) return &s_registry.programs[i].hooks[index];
    index -= s_registry.programs[i].count;
  }
  return nullptr;
}

bool mod_hook_declares_site(const ModHook* hook, uint32_t address) {
  if (!hook) return false;
  for (uint32_t s = 0; s < declared_sites(hook); s++)
    if ((hook->sites[s] & 0xFFFFFF) == (address & 0xFFFFFF)) return true;
  return false;
}

void mod_hook_dispatch(CpuState* cpu, uint32_t pc, uint8_t) {
  for (uint32_t i = 0; i < s_registry.program_count; i++)
    for (uint32_t j = 0; j < s_registry.programs[i].count; j++) {
      const ModHook* h = &s_registry.programs[i].hooks[j];
      // The first armed match in registration order runs and ends the search, so a second hook
      // armed at the same site does not run.
      if (!armed(s_registry.programs[i], *h) || !mod_hook_declares_site(h, pc)) continue;
      uint32_t resume = mod_hook_invoke(cpu, h, pc);
      if (resume) pre_opcode_hook_resume_at(resume);
      return;
    }
}

uint32_t mod_hook_invoke(CpuState* cpu, const ModHook* hook, uint32_t pc) {
  uint8_t m = cpu->m, x = cpu->x, e = cpu->e, pb = cpu->PB;
  uint16_t s = cpu->S;
  uint32_t result = hook->function ? hook->function(cpu, pc) : 0;
  if (cpu->m != m || cpu->x != x || cpu->e != e) {
    mod_hook_report_contract(hook, pc, MOD_HOOK_CHANGED_MXE, "changed M, X or E");
    cpu->m = m;
    cpu->x = x;
    cpu->e = e;
  }
  if (cpu->S != s) {
    mod_hook_report_contract(hook, pc, MOD_HOOK_CHANGED_S, "changed S");
    cpu->S = s;
  }
  if (cpu->PB != pb) {
    mod_hook_report_contract(hook, pc, MOD_HOOK_CHANGED_PB, "changed PB");
    cpu->PB = pb;
  }
  // With X set the index registers are 8 bits wide. This follows the restoring of x, so it goes by
  // the guest's width and not by one the hook left behind.
  if (cpu->x) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
  // A hook may change the single flag fields, so the packed byte is built again from them: c, z
  // and m alone give 1 + 2 + 32 = 35.
  cpu->P = uint8_t((cpu->c ? 1 : 0) | (cpu->z ? 2 : 0) | (cpu->i ? 4 : 0) | (cpu->d ? 8 : 0) | (cpu->x ? 16 : 0) |
                   (cpu->m ? 32 : 0) | (cpu->v ? 64 : 0) | (cpu->n ? 128 : 0));
  // Zero means go on at the site, so a hook cannot ask to continue at $000000.
  if ((result & 0xFFFFFF) == 0) return 0;
  bool bank_declared = false;
  for (uint32_t i = 0; i < declared_sites(hook); i++)
    bank_declared = bank_declared || ((hook->sites[i] >> 16) & 0xFF) == ((result >> 16) & 0xFF);
  // The bank must be that of a declared site, but the address returned takes the bank of pc. With
  // sites $008000 and $808000, a hook run at $808000 that returns the declared target $009000
  // continues at $809000.
  if (bank_declared && hook->return_targets)
    for (uint32_t i = 0; i < hook->return_target_count; i++)
      if (hook->return_targets[i] == (result & 0xFFFF)) return (pc & 0xFF0000) | (result & 0xFFFF);
  mod_hook_report_contract(hook, pc, MOD_HOOK_UNDECLARED_RETURN, "returned a PC that is not a declared mod_hook_target");
  return 0;
}

void mod_hook_report_contract(const ModHook* hook, uint32_t pc, uint32_t kind, const char* text) {
  Report* r = nullptr;
  for (uint32_t i = 0; i < s_registry.report_count; i++)
    if (s_registry.reports[i].hook == hook) r = &s_registry.reports[i];
  if (!r) {
    // Once 64 hooks have a report, breaches of further hooks are still corrected by
    // mod_hook_invoke but not printed.
    if (s_registry.report_count >= kModHookReportEntries) return;
    r = &s_registry.reports[s_registry.report_count++];
    *r = {hook, 0};
  }
  if (r->kinds & kind) return;
  r->kinds |= kind;
  std::fprintf(stderr, "[mod_hook] %s at $%06X broke its contract: %s (corrected; reported once)\n",
               hook && hook->name ? hook->name : "", pc & 0xFFFFFF, text);
}

void mod_hook_reset() {
  // Must come before the counts are cleared, because disarming walks the registered programs to
  // clear their flags and interpreter entries.
  mod_hook_disarm_all();
  s_registry.program_count = 0;
  s_registry.report_count = 0;
}
