// The seams installed into one machine, held by the machine record as
// g_machine.seams: what the title, the mods runtime, the saves layer, the
// runtime and the coprocessor library install with their setters
// (machine_set_title_hooks, machine_set_mod_runtime_hooks,
// machine_set_saves_link, machine_links_set, cart_set_coprocessor_ops,
// state_extra_size_hook_set). Each
// setter copies the record it is given, so a second machine carries its own.
// Plain data with constant initialisers (the machine record is constinit).
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/machine/coprocessor_ops.h"

// What the machine core tells the title layer as the guest runs: every
// work-RAM write and every instruction the interpreter floor is about to run
// (title_hooks.h). Every slot may be null ("not interested").
struct TitleHooks {
  void* user;  // passed back to every slot
  // After every 8-bit work-RAM write (the machine's bus, the $2180 port and the
  // compiled-code bus), with the work-RAM offset 0..$1FFFF.
  void (*wram_write8)(void* user, uint32_t offset, uint8_t old_value, uint8_t new_value);
  // After every 16-bit work-RAM write of the compiled-code bus.
  void (*wram_write16)(void* user, uint32_t offset, uint16_t old_value, uint16_t new_value);
  // Before every instruction the interpreter floor runs (24-bit PC, A).
  void (*interp_step)(void* user, uint32_t pc24, uint16_t a);
  // Whether interp_step looks at the instruction at pc24 (null: at every
  // one). It is called for the others all the same, except where an idle
  // replay stands for a loop none of whose instructions it looks at.
  bool (*interp_step_looks_at)(void* user, uint32_t pc24);
};

// What the machine core asks of the mods runtime (mod_runtime_hooks.h). Every
// slot may be null: with nothing installed the machine runs as if no mod were
// installed.
struct ModRuntimeHooks {
  void* user;  // passed back to every slot
  // Battery RAM size a mod requests: a power of two, 1 KiB..128 KiB; 0 = none.
  uint32_t (*sram_size)(void* user);
  // True when a mod consumed the CPU's write to $2140-$217F (it then does not
  // reach the APU).
  bool (*filter_apu_write)(void* user, uint16_t address, uint8_t value);
  // Once at the end of every guest frame whose audio is not suppressed.
  void (*frame_tick)(void* user);
};

// What the machine core tells the saves layer and asks of it (saves_link.h); a
// null slot is "nothing" (run-ahead off).
struct MachineSavesLink {
  void* user;
  bool (*runahead_active)(void* user);
  void (*rom_loaded)(void* user, const uint8_t* rom, size_t length);
  void (*state_loaded)(void* user);
};

// What only the interpreter bridge knows (machine_links.h); a null slot: as
// with no interpreted instruction in progress.
struct MachineLinks {
  void* user;
  // The master-clock offset inside the interpreted instruction at which
  // address is accessed, or fallback outside an interpreted instruction.
  uint32_t (*access_offset)(void* user, uint32_t address, uint32_t fallback);
  // True while the interpreter bridge is executing.
  bool (*interpreter_running)(void* user);
  // Runs the APU cycles the bridge has owed but not run yet; the machine asks
  // it before it accesses the APU's ports itself (DMA and HDMA, the port sync).
  void (*run_deferred_apu)(void* user);
};

// The installed coprocessor tables, every empty slot filled
// (coprocessor_ops.cpp); has_* false for a chip the build does not offer.
struct CoprocessorTables {
  GsuOps gsu;
  Cx4Ops cx4;
  Dsp1Ops dsp1;
  Sa1Ops sa1;
  Sdd1Ops sdd1;
  bool has_gsu, has_cx4, has_dsp1, has_sa1, has_sdd1;
};

struct MachineSeams {
  TitleHooks title = {};
  ModRuntimeHooks mods = {};
  MachineSavesLink saves = {};
  MachineLinks links = {};
  bool speculative_run = false;    // set by the speculative runner around its hidden run
  CoprocessorTables coprocessors = {};
  size_t (*state_extra_size)() = nullptr;  // bytes a save state adds (state_extra_size)
};
