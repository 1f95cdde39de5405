// Coverage capture: where the game left compiled code for the interpreter
// floor while it was played (fallback sites with how each fallback ended, work
// RAM routines reached that way, the cost of interpreted instructions per PC),
// kept in memory, appended as JSON Lines the first time each kind of outcome
// happens at a site, and checkpointed as one JSON object (written under a
// temporary name, then renamed). A proof bundle wraps one run of normal play
// in a folder of its own. Off unless something turns it on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Site kinds.
enum : uint8_t {
  TIER2_INDIRECT_DISPATCH = 0,
  TIER2_INDIRECT_GOTO = 1,
  TIER2_BANK_MISS = 2,
  TIER2_CALL_GAP = 3,
  TIER2_GOTO_GAP = 4,
};
// Outcomes: negative = pending (entered, not finished).
enum : int { TIER2_BAIL = 0, TIER2_COMPLETED = 1, TIER2_OBSERVED = 2, TIER2_YIELDED = 3 };

struct CoverageSiteRecord {
  uint32_t site, target;
  uint8_t mode, kind;
  uint64_t completed, observed, yielded, pending, sequence;
  uint32_t journaled;
  const char* fallback_reason;
  uint64_t bail;
  int32_t first_frame, last_frame;
};

struct CoverageRamRoutine {
  uint32_t entry, first_caller;
  uint8_t mode, nondeterministic;
  uint16_t length;  // 0 = not terminated (512 bytes kept)
  uint32_t hash;
  uint64_t hits;
  int32_t first_frame;
  uint8_t bytes[512];
};

struct CoverageCostRecord {
  uint32_t pc24;
  uint8_t mode, emulation, used, processor;
  uint64_t count, cycles;
};
static_assert(sizeof(CoverageCostRecord) == 24, "a cost record is 24 bytes");

constexpr int TIER2_MAX_SITES = 65536;
constexpr int TIER2_MAX_RAM_ROUTINES = 64;

// What coverage capture reads from the compiled-code runtime, installed by the
// frame runner when the machine is created: the bytes of a work-RAM routine
// (512, as the bus reads them), the interpreter bridge's use count and its
// reset (the count starts again with the tables), and the bound game's id for
// file names. Null slots: 512 zero bytes, 0, nothing, "unknown".
struct CoverageRuntimeSources {
  void (*read_block)(uint32_t address, uint8_t* buffer512, uint16_t* length_out);
  uint64_t (*bridge_uses)();
  void (*bridge_uses_reset)();
  const char* (*game_id)();
};
void tier2_set_runtime_sources(const CoverageRuntimeSources* sources);  // copied; null: none

// ---- Decision ----
void tier2_set_launch_options(bool exposed, int config_value, int launch_override);
void tier2_set_mod_enabled(bool on);
void tier2_set_game_default(bool on);
bool tier2_capture_enabled();
bool tier2_coverage_mod_exposed();
const char* tier2_decision_source();

// ---- Identity ----
void tier2_set_identity(const char* rom_sha256, const char* module_id, const char* program_digest, const char* mapper);
void tier2_set_generation_digest(const char* text);
void tier2_reset();
typedef const char* (*Tier2ReasonPolicy)(uint32_t target, uint32_t mode);
void tier2_set_reason_policy(Tier2ReasonPolicy policy);
void tier2_set_flip_off_hook(void (*fn)());
bool tier2_identity_ready();

// ---- Recording ----
int tier2_site_note(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int outcome);
int tier2_site_outcome(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int outcome);
void tier2_cost_record(uint8_t processor, uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles);
void tier2_cost_record_cpu(uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles);
void tier2_tick();

// ---- Files ----
void tier2_resolve_paths(const char* name);
const char* tier2_manifest_path(const char* name);
const char* tier2_journal_path(const char* name);
FILE* tier2_open_journal(const char* name);
void tier2_journal_flush();
void tier2_journal_close();
bool tier2_journal_failed();
void tier2_checkpoint(const char* name);
void tier2_checkpoint_bound();
void tier2_write_checkpoint(const char* manifest, const char* name);
bool tier2_write_costs_checkpoint(const char* name);
void tier2_journal_call_site(const char* name, uint32_t site, uint32_t target, const char* entry_mx,
                             const char* site_kind, int state, int frame);
const char* tier2_fallback_reason(uint32_t target, uint32_t mode);
uint64_t tier2_next_sequence();
uint64_t tier2_dropped_cost_samples();
// mode 0: characters below 32, '"' and '\\' become '_'; mode 1: only 0-9,
// A-Z, a-z and '-' are kept, the rest become '_'.
void tier2_sanitize(const char* in, char* out, size_t cap, int mode);
void tier2_coverage_write_json(FILE* f);

// ---- Tables (for reports and tests) ----
int tier2_site_count();
const CoverageSiteRecord* tier2_site(int index);
uint64_t tier2_overflowed_tuples();
int tier2_ram_routine_count();
const CoverageRamRoutine* tier2_ram_routine(int index);

// ---- Proof bundle ----
// Where the bundle's copies of the saves come from (the saves service): the
// battery save's path and the slot files 0..11; empty texts are skipped.
typedef void (*CoverageSavePathFn)(int slot, char* out, size_t cap);  // slot -1 = battery save
void coverage_bundle_set_save_paths(CoverageSavePathFn fn);
bool coverage_bundle_begin(const char* label, const char* name);
void coverage_bundle_finish(uint32_t frames);
