// The compiled-entry table of the generated program, its lookup with bank
// mirrors and RAM guards, the dispatch into compiled code, the program-module
// registry, and the execution-mode report.
#pragma once
#include <cstdint>
#include <cstdio>

#include "lumenforge/runtime/cpu_state.h"

typedef int (*CompiledEntryFn)(CpuState* cpu);

// Mode index of the entry pointers: (M << 1) | X.
constexpr int MODE_M0X0 = 0, MODE_M0X1 = 1, MODE_M1X0 = 2, MODE_M1X1 = 3;

struct CompiledEntryRecord {
  uint32_t address;  // 24-bit, the sort key
  uint32_t pad;
  CompiledEntryFn entry[4];
  uint8_t return_offset;  // inline bytes after a call that the routine skips
  uint8_t bounce;         // bounce flags of the record (kept for the generator)
  uint8_t pad2[6] = {};
};
static_assert(sizeof(CompiledEntryRecord) == 48, "CompiledEntryRecord is 48 bytes");

struct RamGuardRecord {
  uint32_t address;
  uint32_t length;
  uint32_t fnv;
};
static_assert(sizeof(RamGuardRecord) == 12, "RamGuardRecord is 12 bytes");

typedef int (*AotResumeFn)(CpuState* cpu);
struct AotResumeRecord {
  uint32_t pc;
  uint8_t mode;
  uint8_t pad[3];
  AotResumeFn fn;
};
static_assert(sizeof(AotResumeRecord) == 16, "AotResumeRecord is 16 bytes");

struct ProgramModule {
  const char* id;
  const char* display_name;
  const CompiledEntryRecord* entries;
  uint32_t entry_count;
  const RamGuardRecord* guards;
  uint32_t guard_count;
  uint32_t image_size;  // 0 = any
  uint8_t image_sha256[32];
  const char* program_digest;
  const char* generation_digest;
  const AotResumeRecord* aot;
  uint32_t compiled_count;
};

// ---- Lookup ----
const CompiledEntryRecord* compiled_entry_find(uint32_t addr24);
const RamGuardRecord* ram_guard_find(uint32_t addr24);
CompiledEntryFn compiled_entry_for_mode(CpuState* cpu, uint32_t addr24);
bool bank_mirror_equivalent(uint32_t addr24);
bool hirom_mirror_equivalent(uint32_t addr24);
bool same_routine_address(uint32_t a, uint32_t b);
bool has_compiled_entry(CpuState* cpu, uint32_t target);
uint8_t compiled_entry_return_offset(uint32_t addr24);
int ram_guard_check(CpuState* cpu, uint32_t addr24);
const char* compiled_entry_available_check_policy(uint32_t target, uint32_t mode);
bool rom_bytes_at_offset(uint32_t addr24, uint32_t offset, uint32_t count);

// ---- Calls into compiled code ----
int dispatch_compiled_entry(CpuState* cpu, uint32_t target, uint16_t return_s, uint32_t site);
int dispatch_compiled_entry_nosite(CpuState* cpu, uint32_t target, uint16_t return_s);
int interp_bounce_to_compiled(CpuState* cpu, uint32_t target, uint8_t call_kind);
int call_with_pending_target(CpuState* cpu, uint32_t target, uint16_t entry_s, uint8_t hrv, CompiledEntryFn entry);
int dispatch_call_indirect(CpuState* cpu, uint32_t target, uint32_t site);
int dispatch_call_kind(CpuState* cpu, uint32_t target, uint32_t site, uint8_t call_kind, uint32_t* out);
void dispatch_counters_get(uint64_t* dispatches, uint64_t* misses);
void dispatch_counters_reset();  // tests
// Dispatches to addresses the table does not list (run in the interpreter).
uint64_t dispatch_unlisted_count();
void dispatch_log_write_json(FILE* f);

// ---- AOT resume ----
uint32_t aot_resume_count();
AotResumeFn aot_resume_find(uint32_t pc24, uint8_t mode);
AotResumeFn aot_resume_lookup(CpuState* cpu, uint32_t pc);
void aot_resume(CpuState* cpu, uint32_t key);
void aot_resume_table_set(const AotResumeRecord* table, uint32_t count);

// ---- Tables and modules ----
void compiled_tables_install(const CompiledEntryRecord* entries, uint32_t entry_count, const RamGuardRecord* guards,
                             uint32_t guard_count);
void compiled_tables_clear();
bool program_module_register(ProgramModule* m);
ProgramModule* program_module_find(const char* id);
uint32_t program_module_count();
ProgramModule* program_module_at(uint32_t i);
bool program_module_matches_image(const ProgramModule* m, const uint8_t* data, uint32_t size);
void program_module_activate(ProgramModule* m);
ProgramModule* program_module_active();
// Compiled code runs only over the image it was generated from. With no module
// active and the generated program's module ("main", with compiled entries)
// registered, a loaded image other than that module's installs an empty table,
// so every routine runs in the interpreter floor, and gives false; its own
// image (or nothing to hold) gives true, with the program's own tables.
bool program_module_hold_to_image(const uint8_t* data, uint32_t size);
// The digests of a registered module's ROM image as text, which the generated
// program registers beside its module (the image SHA-256 as 64 and the CRC-32
// as 8 lower-case hexadecimal digits). False for a module that gave none.
bool program_module_set_image_text(const ProgramModule* m, const char* sha256_hex, const char* crc32_hex);
bool program_module_image_text(const ProgramModule* m, const char** sha256_hex, const char** crc32_hex);
void program_module_registry_reset();  // tests: empties the registry and the default tables
// Defined by the generated program (absent without a ROM).
void generated_module_register();

// ---- Execution mode ----
int execution_mode(int v);
bool execution_mode_active(int v);
uint32_t floor_fallback_note(const char* what);
uint32_t floor_fallback_count();
void execution_optimization_register(const char* name);
uint32_t execution_optimization_count();
const char* execution_path_name(uint32_t v);
bool execution_path_is_off_or_verify(uint32_t v);
