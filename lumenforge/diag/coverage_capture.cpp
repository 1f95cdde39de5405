// Coverage capture: the decision, the site, RAM-routine and cost tables, the
// journal and checkpoint files and the proof bundle.
#include "lumenforge/diag/coverage_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/base/file_copy.h"

namespace {

constexpr int kHashSlots = 131072;
constexpr int kCostSlots = 131072;
constexpr size_t kPath = 1024;

// ---- Decision ----
bool g_mod_exposed = false, g_mod_enabled = false, g_game_default = false;
int g_config_value = -1, g_launch_override = -1;
bool g_capture = false, g_decided = false;
const char* g_source = "default";
void (*g_flip_off)() = nullptr;

// ---- Identity ----
char g_rom_sha[65] = "", g_module[128] = "main", g_program[65] = "", g_generation[65] = "", g_mapper[32] = "unknown";
char g_build[65] = "";
bool g_identity = false;
Tier2ReasonPolicy g_policy = nullptr;

// ---- Capture run ----
char g_capture_id[160] = "";
unsigned g_capture_count = 0;
uint64_t g_sequence = 0;
char g_manifest[kPath] = "", g_journal_path[kPath] = "";
bool g_paths_resolved = false, g_resolved_while_off = false, g_archive_failed = false;

// ---- Journal ----
FILE* g_journal = nullptr;
char* g_journal_buffer = nullptr;
bool g_journal_failed = false;
uint64_t g_row_failures = 0;
bool g_close_registered = false;

// ---- Tables ----
CoverageSiteRecord* g_sites = nullptr;
int g_site_count = 0, g_site_capacity = 0;
int* g_slots = nullptr;
uint64_t g_overflowed = 0;
CoverageRamRoutine g_ram_routines[TIER2_MAX_RAM_ROUTINES];
int g_ram_count = 0;
uint64_t g_ram_overflow = 0;
CoverageCostRecord* g_costs = nullptr;
uint64_t g_dropped_costs = 0;
time_t g_last_flush = 0, g_last_checkpoint = 0;
bool g_tick_started = false;

// ---- Bundle ----
char* g_bundle_label = nullptr;
char g_bundle_dir[kPath] = "";
char* g_saved_env[3] = {};
bool g_saved_env_set[3] = {};
bool g_capture_before_bundle = false;
CoverageSavePathFn g_save_paths = nullptr;
CoverageRuntimeSources g_sources = {nullptr, nullptr, nullptr, nullptr};

// The runtime's answers, or what a capture without a runtime sees: 512 zero
// bytes, no bridge uses, "unknown".
void read_block(uint32_t address, uint8_t* buffer512, uint16_t* length_out) {
  if (g_sources.read_block) {
    g_sources.read_block(address, buffer512, length_out);
    return;
  }
  memset(buffer512, 0, 512);
  if (length_out) *length_out = 0;
}
uint64_t bridge_uses() { return g_sources.bridge_uses ? g_sources.bridge_uses() : 0; }
const char* game_id() { return g_sources.game_id ? g_sources.game_id() : "unknown"; }
const char* const kBundleEnv[3] = {"LUMENFORGE_TIER2_MANIFEST", "LUMENFORGE_TIER2_JOURNAL",
                                   "LUMENFORGE_COVERAGE_PROOF_DIR"};

const char* env(const char* name) { return env_nonempty(name); }

bool fits(int n, size_t cap) { return n >= 0 && size_t(n) < cap; }

int current_frame() { return int(g_frame); }

void tier2_decide() {
  const bool was = g_decided && g_capture;
  bool on;
  const char* source;
  if (g_config_value >= 0) {
    on = g_config_value != 0;
    source = "config";
  } else {
    on = g_mod_enabled || g_game_default;
    source = g_mod_enabled ? "mod" : "default";
  }
  bool env_decided = false;
  const char* v = env("LUMENFORGE_TIER2_CAPTURE");
  if (!v) v = env("LUMENFORGE_TIER2");
  if (v && strlen(v) <= 7) {
    char low[8];
    size_t k = 0;
    for (; v[k]; k++) low[k] = char(tolower((unsigned char)v[k]));
    low[k] = 0;
    if (!strcmp(low, "1") || !strcmp(low, "true") || !strcmp(low, "on") || !strcmp(low, "yes")) {
      on = true;
      source = "environment";
      env_decided = true;
    } else if (!strcmp(low, "0") || !strcmp(low, "false") || !strcmp(low, "off") || !strcmp(low, "no")) {
      on = false;
      source = "environment";
      env_decided = true;
    } else {
      fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", low);
    }
  }
  if (!env_decided) {
    const char* j = env("LUMENFORGE_TIER2_JOURNAL");
    if (j && strcmp(j, "0") != 0) {
      on = true;
      source = "journal environment";
    }
  }
  if (g_launch_override >= 0) {
    on = g_launch_override != 0;
    source = "launch";
  }
  if (was && !on) {
    if (g_flip_off) g_flip_off();
    tier2_journal_flush();
  }
  if (on && g_paths_resolved && g_resolved_while_off) {
    g_paths_resolved = false;
    g_resolved_while_off = false;
  }
  g_capture = on;
  g_source = source;
  g_decided = true;
}

void make_build_digest() {
  if (g_build[0]) return;
  char link[1024];
  ssize_t n = readlink("/proc/self/exe", link, 1022);
  if (n <= 0) return;
  link[n] = 0;
  FILE* f = fopen(link, "rb");
  if (!f) return;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 1 || size > 268435456L || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return;
  }
  uint8_t* buf = static_cast<uint8_t*>(malloc(size_t(size)));
  if (buf && fread(buf, 1, size_t(size), f) == size_t(size)) {
    uint8_t digest[32];
    if (sha256_buffer(buf, size_t(size), digest)) hash_to_hex(digest, 32, g_build);
  }
  free(buf);
  fclose(f);
}

bool make_dir(const char* path) { return mkdir(path, 0700) == 0 || errno == EEXIST; }

void paths_failed() {
  g_manifest[0] = 0;
  g_journal_path[0] = 0;
  g_journal_failed = true;
  fprintf(stderr, "[coverage] cannot create capture directory/path\n");
}

const char* entry_mx(uint8_t mode) {
  static const char* const names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return names[mode & 3];
}

const char* kind_name(uint8_t kind) {
  switch (kind) {
    case TIER2_INDIRECT_GOTO: return "indirect_goto";
    case TIER2_BANK_MISS: return "bank_miss";
    case TIER2_CALL_GAP: return "call_gap";
    case TIER2_GOTO_GAP: return "goto_gap";
    default: return "indirect_dispatch";
  }
}

void write_head(FILE* f, const char* schema) {
  char title[128];
  tier2_sanitize(game_id(), title, sizeof title, 0);
  fprintf(f,
          "{\"schema\":\"lumenforge tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
          "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\",\"build_digest\":\"%s\","
          "\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
          schema, g_capture_id, title, (unsigned long long)g_sequence, g_rom_sha, g_module, g_program, g_build,
          g_generation, g_mapper);
}

void write_site(FILE* f, const CoverageSiteRecord* r) {
  char reason[128];
  tier2_sanitize(r->fallback_reason ? r->fallback_reason : "", reason, sizeof reason, 0);
  fprintf(f,
          "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,\"site_kind\":\"%s\","
          "\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,\"yielded_hits\":%llu,"
          "\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,\"last_frame\":%d}",
          r->site & 0xFFFFFF, r->target & 0xFFFFFF, entry_mx(r->mode), (r->mode >> 2) & 1u, kind_name(r->kind), reason,
          (unsigned long long)r->observed, (unsigned long long)r->completed, (unsigned long long)r->yielded,
          (unsigned long long)r->pending, (unsigned long long)r->bail, (unsigned long long)r->sequence, r->first_frame,
          r->last_frame);
}

void tier2_journal_site(const CoverageSiteRecord* r) {
  FILE* f = tier2_open_journal(game_id());
  if (!f) {
    g_row_failures++;
    return;
  }
  write_head(f, "discovery");
  fputs("\"row\":", f);
  write_site(f, r);
  fputs("}\n", f);
  if (ferror(f)) g_row_failures++;
}

void close_at_exit() { tier2_journal_close(); }

void tier2_ram_routine_note(uint32_t entry, uint32_t caller, uint8_t mode) {
  const uint8_t bank = uint8_t(entry >> 16);
  if (bank != 0x7E && bank != 0x7F) return;
  for (int k = 0; k < g_ram_count; k++) {
    CoverageRamRoutine* r = &g_ram_routines[k];
    if (r->entry != entry || r->mode != mode) continue;
    if (!r->nondeterministic && (r->hits < 64 || r->hits % 256 == 0)) {
      uint8_t bytes[512];
      uint16_t len = 0;
      read_block(entry, bytes, &len);
      const uint32_t h = fnv1a32(bytes, len ? len : 512);
      if (h != r->hash || len != r->length) r->nondeterministic = 1;
    }
    r->hits++;
    return;
  }
  if (g_ram_count >= TIER2_MAX_RAM_ROUTINES) {
    g_ram_overflow++;
    return;
  }
  CoverageRamRoutine* r = &g_ram_routines[g_ram_count++];
  memset(r, 0, sizeof *r);
  r->entry = entry;
  r->first_caller = caller;
  r->mode = mode;
  r->first_frame = current_frame();
  read_block(entry, r->bytes, &r->length);
  r->hash = fnv1a32(r->bytes, r->length ? r->length : 512);
  r->hits = 1;
}

void write_costs(FILE* f) {
  fprintf(f, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)g_dropped_costs);
  bool first = true;
  if (g_costs) {
    for (int k = 0; k < kCostSlots; k++) {
      const CoverageCostRecord* c = &g_costs[k];
      if (!c->used) continue;
      fprintf(f,
              "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
              "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
              first ? "" : ",", c->processor ? "sa1" : "snes_cpu", c->pc24 & 0xFFFFFF, (c->mode >> 1) & 1u, c->mode & 1u,
              c->emulation, (unsigned long long)c->count, (unsigned long long)c->cycles);
      first = false;
    }
  }
  fputs("],", f);
}

bool name_ok(const char* s) {
  if (!s || !s[0]) return false;
  for (; *s; s++)
    if (!isalnum((unsigned char)*s) && *s != '_' && *s != '-') return false;
  return true;
}

void restore_bundle_env() {
  for (int k = 0; k < 3; k++) {
    if (g_saved_env_set[k])
      setenv(kBundleEnv[k], g_saved_env[k], 1);
    else
      unsetenv(kBundleEnv[k]);
    free(g_saved_env[k]);
    g_saved_env[k] = nullptr;
    g_saved_env_set[k] = false;
  }
}

}  // namespace

// ================================================================ decision

void tier2_set_launch_options(bool exposed, int config_value, int launch_override) {
  g_mod_exposed = exposed;
  g_config_value = config_value;
  g_launch_override = launch_override;
  tier2_decide();
}
void tier2_set_mod_enabled(bool on) {
  g_mod_enabled = on;
  tier2_decide();
}
void tier2_set_game_default(bool on) {
  g_game_default = on;
  tier2_decide();
}
bool tier2_capture_enabled() {
  if (!g_decided) tier2_decide();
  return g_capture;
}
bool tier2_coverage_mod_exposed() { return g_mod_exposed; }
const char* tier2_decision_source() {
  if (!g_decided) tier2_decide();
  return g_source;
}

// ================================================================ identity

void tier2_set_identity(const char* rom_sha256, const char* module_id, const char* program_digest,
                        const char* mapper) {
  tier2_journal_close();
  if (g_identity && g_paths_resolved && g_manifest[0] && env("LUMENFORGE_TIER2_MANIFEST") &&
      access(g_manifest, F_OK) == 0) {
    char prev[kPath + 200];
    int n = snprintf(prev, sizeof prev, "%s.%s.previous.json", g_manifest, g_capture_id);
    if (!fits(n, sizeof prev) || rename(g_manifest, prev) != 0) {
      fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", g_manifest);
      g_archive_failed = true;
    }
  }
  g_paths_resolved = false;
  g_manifest[0] = 0;
  g_journal_path[0] = 0;
  free(g_costs);
  g_costs = nullptr;
  g_dropped_costs = 0;
  tier2_sanitize(rom_sha256, g_rom_sha, sizeof g_rom_sha, 0);
  tier2_sanitize(module_id && module_id[0] ? module_id : "main", g_module, sizeof g_module, 0);
  tier2_sanitize(program_digest, g_program, sizeof g_program, 0);
  tier2_sanitize(mapper && mapper[0] ? mapper : "unknown", g_mapper, sizeof g_mapper, 0);
  g_identity = g_rom_sha[0] != 0;
}

void tier2_set_generation_digest(const char* text) { tier2_sanitize(text, g_generation, sizeof g_generation, 0); }

void tier2_reset() {
  if (g_identity) tier2_checkpoint(game_id());
  free(g_sites);
  g_sites = nullptr;
  free(g_slots);
  g_slots = nullptr;
  g_site_count = g_site_capacity = 0;
  g_row_failures = 0;
  g_overflowed = 0;
  g_ram_count = 0;
  g_ram_overflow = 0;
  if (g_sources.bridge_uses_reset) g_sources.bridge_uses_reset();
}

void tier2_set_reason_policy(Tier2ReasonPolicy policy) { g_policy = policy; }
void tier2_set_flip_off_hook(void (*fn)()) { g_flip_off = fn; }
bool tier2_identity_ready() { return g_identity; }

// ================================================================ recording

int tier2_site_note(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int outcome) {
  if (!tier2_capture_enabled()) return -1;
  if (!g_slots) {
    g_slots = static_cast<int*>(calloc(kHashSlots, sizeof(int)));
    if (!g_slots) {
      g_overflowed++;
      return -1;
    }
  }
  uint32_t slot = ((uint32_t(mode) << 8) ^ (uint32_t(kind) ^ site) ^ (target * 0x9E3779B1u)) & (kHashSlots - 1);
  int index = -1;
  for (int probes = 0; probes < kHashSlots; probes++, slot = (slot + 1) & (kHashSlots - 1)) {
    const int v = g_slots[slot];
    if (v == 0) break;
    const CoverageSiteRecord* r = &g_sites[v - 1];
    if (r->site == site && r->target == target && r->mode == mode && r->kind == kind) {
      index = v - 1;
      break;
    }
  }
  if (index < 0) {
    if (g_slots[slot] != 0) {  // the table is full
      g_overflowed++;
      return -1;
    }
    if (g_site_count == g_site_capacity) {
      const int cap = g_site_capacity ? g_site_capacity * 2 : 256;
      if (cap > TIER2_MAX_SITES) {  // at most 65,536 records
        g_overflowed++;
        return -1;
      }
      void* grown = realloc(g_sites, size_t(cap) * sizeof(CoverageSiteRecord));
      if (!grown) {
        g_overflowed++;
        return -1;
      }
      g_sites = static_cast<CoverageSiteRecord*>(grown);
      g_site_capacity = cap;
    }
    index = g_site_count++;
    CoverageSiteRecord* r = &g_sites[index];
    memset(r, 0, sizeof *r);
    r->site = site;
    r->target = target;
    r->mode = mode;
    r->kind = kind;
    r->fallback_reason = tier2_fallback_reason(target, mode);
    r->first_frame = r->last_frame = current_frame();
    g_slots[slot] = index + 1;
  }
  if (outcome < 0) {
    CoverageSiteRecord* r = &g_sites[index];
    r->pending++;
    r->sequence = tier2_next_sequence();
    if (!(r->journaled & 1)) {
      r->journaled |= 1;
      tier2_journal_site(r);
    }
  }
  return index;
}

int tier2_site_outcome(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int outcome) {
  const int index = tier2_site_note(site, target, mode, kind, outcome != 0 ? 1 : 0);
  if (index < 0) return 0;
  CoverageSiteRecord* r = &g_sites[index];
  if (outcome == TIER2_OBSERVED) {
    r->observed++;
  } else {
    if (r->pending > 0) r->pending--;
    if (outcome == TIER2_YIELDED)
      r->yielded++;
    else if (outcome == TIER2_BAIL)
      r->bail++;
    else
      r->completed++;
  }
  r->sequence = tier2_next_sequence();
  r->last_frame = current_frame();
  tier2_ram_routine_note(target, site, mode);
  const uint64_t before = g_row_failures;
  const int bit = outcome >= 0 && outcome < 30 ? outcome + 1 : 2;
  if (!(r->journaled & (1u << bit))) {
    r->journaled |= 1u << bit;
    tier2_journal_site(r);
  }
  return g_row_failures != before ? 1 : 0;
}

void tier2_cost_record(uint8_t processor, uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles) {
  if (!tier2_capture_enabled()) return;
  if (!g_costs) {
    g_costs = static_cast<CoverageCostRecord*>(calloc(kCostSlots, sizeof(CoverageCostRecord)));
    if (!g_costs) {
      g_dropped_costs++;
      return;
    }
  }
  uint32_t slot = (uint32_t(processor) * 97u + emulation + pc24 * 0x9E3779B1u + uint32_t(mode) * 17u) & (kCostSlots - 1);
  for (int probes = 0; probes < 32; probes++, slot = (slot + 1) & (kCostSlots - 1)) {
    CoverageCostRecord* c = &g_costs[slot];
    if (!c->used) {
      c->used = 1;
      c->pc24 = pc24;
      c->mode = mode;
      c->emulation = emulation;
      c->processor = processor;
    }
    if (c->pc24 == pc24 && c->mode == mode && c->emulation == emulation && c->processor == processor) {
      c->count++;
      c->cycles += cycles;
      return;
    }
  }
  g_dropped_costs++;
}

void tier2_cost_record_cpu(uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles) {
  tier2_cost_record(0, pc24, mode, emulation, cycles);
}

void tier2_tick() {
  if (!tier2_capture_enabled()) return;
  const time_t now = time(nullptr);
  if (!g_tick_started) {
    g_tick_started = true;
    g_last_checkpoint = now;
  }
  if (now != g_last_flush) {
    tier2_journal_flush();
    g_last_flush = now;
  }
  if (now - g_last_checkpoint > 4) {
    tier2_checkpoint(game_id());
    g_last_checkpoint = now;
  }
}

// ================================================================ files

void tier2_resolve_paths(const char* name) {
  g_paths_resolved = true;
  g_resolved_while_off = !tier2_capture_enabled();
  if (g_capture) make_build_digest();
  g_journal_failed = false;
  char safe[80];
  tier2_sanitize(name ? name : "unknown", safe, sizeof safe, 1);
  g_capture_count++;
  int n = snprintf(g_capture_id, sizeof g_capture_id, "%s_%lld_p%ld_s%u", safe, (long long)time(nullptr),
                   (long)getpid(), g_capture_count);
  if (!fits(n, sizeof g_capture_id)) g_capture_id[sizeof g_capture_id - 1] = 0;
  bool ok = true;
  if (const char* m = env("LUMENFORGE_TIER2_MANIFEST")) {
    if (g_archive_failed) {
      ok = fits(snprintf(g_manifest, kPath, "%s.%s.json", m, g_capture_id), kPath);
      g_archive_failed = false;
    } else {
      ok = fits(snprintf(g_manifest, kPath, "%s", m), kPath);
    }
  } else {
    char base[kPath];
    if (const char* d = env("LUMENFORGE_COVERAGE_DIR"))
      ok = fits(snprintf(base, kPath, "%s", d), kPath);
    else if (const char* x = env("XDG_STATE_HOME"))
      ok = fits(snprintf(base, kPath, "%s/lumenforge-coverage", x), kPath);
    else
      ok = fits(snprintf(base, kPath, "%s/.lumenforge-coverage", env("HOME") ? env("HOME") : "."), kPath);
    char folder[kPath];
    ok = ok && fits(snprintf(folder, kPath, "%s/%s", base, safe), kPath);
    if (ok && g_capture) ok = make_dir(base) && make_dir(folder);
    ok = ok && fits(snprintf(g_manifest, kPath, "%s/%s.json", folder, g_capture_id), kPath);
  }
  if (ok) {
    const char* j = env("LUMENFORGE_TIER2_JOURNAL");
    if (j && strcmp(j, "0") != 0) {
      ok = fits(snprintf(g_journal_path, kPath, "%s", j), kPath);
    } else {
      size_t len = strlen(g_manifest);
      if (len >= 5 && !strcmp(g_manifest + len - 5, ".json")) len -= 5;
      ok = fits(snprintf(g_journal_path, kPath, "%.*s.jsonl", int(len), g_manifest), kPath);
    }
  }
  if (!ok) {
    paths_failed();
    return;
  }
  fprintf(stderr, "[coverage] %s (%s); export: %s\n", g_capture ? "enabled" : "disabled", g_source, g_manifest);
}

const char* tier2_manifest_path(const char* name) {
  if (!g_paths_resolved) tier2_resolve_paths(name);
  return g_manifest;
}

const char* tier2_journal_path(const char* name) {
  if (!g_paths_resolved) tier2_resolve_paths(name);
  return g_journal_path;
}

FILE* tier2_open_journal(const char* name) {
  if (!tier2_capture_enabled()) return nullptr;
  if (!g_paths_resolved) tier2_resolve_paths(name);
  if (g_journal_failed) return nullptr;
  if (g_journal) return g_journal;
  if (!g_journal_path[0]) {
    g_journal_failed = true;
    return nullptr;
  }
  g_journal = fopen(g_journal_path, "a");
  if (!g_journal) {
    fprintf(stderr, "[coverage] cannot open journal: %s\n", g_journal_path);
    g_journal_failed = true;
    return nullptr;
  }
  if (!g_journal_buffer) g_journal_buffer = static_cast<char*>(malloc(65536));
  if (g_journal_buffer) setvbuf(g_journal, g_journal_buffer, _IOFBF, 65536);
  if (!g_close_registered) {
    g_close_registered = true;
    atexit(close_at_exit);
  }
  return g_journal;
}

void tier2_journal_flush() {
  if (g_journal && fflush(g_journal) != 0) {
    fprintf(stderr, "[coverage] journal flush failed\n");
    g_journal_failed = true;
  }
}

void tier2_journal_close() {
  if (!g_journal) return;
  if (fclose(g_journal) != 0) {
    fprintf(stderr, "[coverage] journal close failed\n");
    g_journal_failed = true;
  }
  g_journal = nullptr;
}

bool tier2_journal_failed() { return g_journal_failed; }

void tier2_write_checkpoint(const char* manifest, const char* name) {
  (void)name;
  if (!tier2_capture_enabled() || !manifest || !manifest[0]) return;
  char tmp[1100];
  if (!fits(snprintf(tmp, sizeof tmp, "%s.tmp", manifest), sizeof tmp)) return;
  FILE* f = fopen(tmp, "w");
  if (!f) {
    fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", tmp);
    return;
  }
  g_sequence = tier2_next_sequence();
  write_head(f, "coverage");
  fprintf(f,
          "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,\"journal_write_failures\":%llu,"
          "\"discoveries\":[",
          (long)bridge_uses(), g_site_count, (unsigned long long)g_overflowed,
          (unsigned long long)(g_row_failures + (g_journal_failed ? 1 : 0)));
  for (int k = 0; k < g_site_count; k++) {
    fputs(k ? ",\n  " : "\n  ", f);
    write_site(f, &g_sites[k]);
  }
  fprintf(f, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[", (unsigned long long)g_ram_overflow);
  for (int k = 0; k < g_ram_count; k++) {
    const CoverageRamRoutine* r = &g_ram_routines[k];
    fputs(k ? ",\n  " : "\n  ", f);
    fprintf(f,
            "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
            "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,\"nondeterministic\":%s,"
            "\"bytes\":\"",
            r->entry & 0xFFFFFF, r->length, r->length ? "true" : "false", r->hash, (unsigned long long)r->hits,
            r->first_frame, r->first_caller & 0xFFFFFF, entry_mx(r->mode), (r->mode >> 2) & 1u,
            r->nondeterministic ? "true" : "false");
    const int len = r->length ? r->length : 512;
    for (int b = 0; b < len; b++) fprintf(f, "%02X", r->bytes[b]);
    fputs("\"}", f);
  }
  fputs("],", f);
  write_costs(f);
  fputs("\"checkpoint_complete\":true}\n", f);
  bool ok = !ferror(f);
  if (fflush(f) != 0) ok = false;
  if (fclose(f) != 0) ok = false;
  if (ok && rename(tmp, manifest) != 0) ok = false;
  if (!ok) {
    remove(tmp);
    fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", manifest);
  }
  tier2_journal_flush();
}

void tier2_checkpoint(const char* name) {
  if (!tier2_capture_enabled() || !g_identity) return;
  tier2_write_checkpoint(tier2_manifest_path(name), name);
  static int verbose = -1;
  if (verbose < 0) verbose = env_default_off("LUMENFORGE_TIER2_VERBOSE") ? 1 : 0;
  if (verbose) fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", g_manifest);
}

void tier2_checkpoint_bound() { tier2_checkpoint(game_id()); }

bool tier2_write_costs_checkpoint(const char* name) {
  if (!tier2_capture_enabled()) return true;
  const char* manifest = tier2_manifest_path(name);
  if (!manifest[0]) return false;
  char tmp[1100];
  if (!fits(snprintf(tmp, sizeof tmp, "%s.tmp", manifest), sizeof tmp)) return false;
  FILE* f = fopen(tmp, "w");
  if (!f) return false;
  g_sequence = tier2_next_sequence();
  write_head(f, "coverage");
  write_costs(f);
  fputs("\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],\"checkpoint_complete\":true}\n", f);
  bool ok = !ferror(f);
  if (fclose(f) != 0) ok = false;
  if (ok && rename(tmp, manifest) != 0) ok = false;
  if (!ok) remove(tmp);
  return ok;
}

void tier2_journal_call_site(const char* name, uint32_t site, uint32_t target, const char* mx, const char* site_kind,
                             int state, int frame) {
  FILE* f = tier2_open_journal(name);
  if (!f) return;
  g_sequence = tier2_next_sequence();
  write_head(f, "discovery");
  fprintf(f,
          "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
          "\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,\"first_frame\":%d,\"last_frame\":%d}}\n",
          site & 0xFFFFFF, target & 0xFFFFFF, mx ? mx : "", site_kind ? site_kind : "", state > 0, state == 0,
          state < 0, frame, frame);
}

const char* tier2_fallback_reason(uint32_t target, uint32_t mode) {
  const char* r = g_policy ? g_policy(target, mode) : nullptr;
  return r ? r : "exact_entry_unavailable";
}

uint64_t tier2_next_sequence() { return ++g_sequence; }
uint64_t tier2_dropped_cost_samples() { return g_dropped_costs; }

void tier2_sanitize(const char* in, char* out, size_t cap, int mode) {
  if (!out || cap == 0) return;
  size_t k = 0;
  if (in) {
    for (; in[k] && k + 1 < cap; k++) {
      const unsigned char c = (unsigned char)in[k];
      if (mode == 1)
        out[k] = (isalnum(c) || c == '-') && c < 128 ? char(c) : '_';
      else
        out[k] = (c < 32 || c == '"' || c == '\\') ? '_' : char(c);
    }
  }
  out[k] = 0;
}

void tier2_coverage_write_json(FILE* f) {
  if (!f) return;
  fprintf(f,
          "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n    \"overflowed_tuples\": "
          "%llu,\n    \"journal_write_failures\": %llu,\n    \"discoveries\": [",
          (long)bridge_uses(), g_site_count, (unsigned long long)g_overflowed,
          (unsigned long long)g_row_failures);
  for (int k = 0; k < g_site_count; k++) {
    fputs(k ? ",\n      " : "\n      ", f);
    write_site(f, &g_sites[k]);
  }
  fputs("\n    ]\n  },\n", f);
}

int tier2_site_count() { return g_site_count; }
const CoverageSiteRecord* tier2_site(int index) {
  return index >= 0 && index < g_site_count ? &g_sites[index] : nullptr;
}
uint64_t tier2_overflowed_tuples() { return g_overflowed; }
int tier2_ram_routine_count() { return g_ram_count; }
const CoverageRamRoutine* tier2_ram_routine(int index) {
  return index >= 0 && index < g_ram_count ? &g_ram_routines[index] : nullptr;
}

// ================================================================ proof bundle

void tier2_set_runtime_sources(const CoverageRuntimeSources* sources) {
  g_sources = sources ? *sources : CoverageRuntimeSources{nullptr, nullptr, nullptr, nullptr};
}

void coverage_bundle_set_save_paths(CoverageSavePathFn fn) { g_save_paths = fn; }

bool coverage_bundle_begin(const char* label, const char* name) {
  if (g_bundle_label || !name_ok(label) || !name_ok(name)) return false;
  const char* root = env("LUMENFORGE_COVERAGE_BUNDLE_DIR");
  if (!root) root = "coverage_bundles";
  if (!make_dir(root)) return false;
  char stamp[32];
  const time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &lt);
  bool made = false;
  for (unsigned i = 0; i < 100 && !made; i++) {
    if (!fits(snprintf(g_bundle_dir, kPath, "%s/%s_%s_p%lu_%02u", root, name, stamp, (unsigned long)getpid(), i), kPath))
      return false;
    if (mkdir(g_bundle_dir, 0700) == 0)
      made = true;
    else if (errno != EEXIST)
      return false;
  }
  if (!made) return false;
  char manifest[kPath + 64], journal[kPath + 64];
  snprintf(manifest, sizeof manifest, "%s/tier2_%s.json", g_bundle_dir, label);
  snprintf(journal, sizeof journal, "%s/tier2_%s.jsonl", g_bundle_dir, label);
  for (int k = 0; k < 3; k++) {
    const char* v = env_raw(kBundleEnv[k]);
    g_saved_env_set[k] = v != nullptr;
    g_saved_env[k] = v ? strdup(v) : nullptr;
    if (v && !g_saved_env[k]) {
      for (int j = 0; j <= k; j++) {
        free(g_saved_env[j]);
        g_saved_env[j] = nullptr;
        g_saved_env_set[j] = false;
      }
      return false;
    }
  }
  g_capture_before_bundle = tier2_capture_enabled();
  if (setenv(kBundleEnv[0], manifest, 1) != 0 || setenv(kBundleEnv[1], journal, 1) != 0 ||
      setenv(kBundleEnv[2], g_bundle_dir, 1) != 0) {
    restore_bundle_env();
    return false;
  }
  g_bundle_label = strdup(label);
  if (!g_bundle_label) {
    restore_bundle_env();
    return false;
  }
  // A fresh capture run, so that the paths come from the bundle's variables.
  tier2_journal_close();
  g_paths_resolved = false;
  tier2_set_mod_enabled(true);
  fprintf(stderr, "[coverage] normal-play bundle: %s\n", g_bundle_dir);
  return true;
}

void coverage_bundle_finish(uint32_t frames) {
  if (!g_bundle_label) return;
  tier2_checkpoint(g_bundle_label);
  tier2_journal_close();
  int copied = 0;
  char saves[kPath + 16];
  snprintf(saves, sizeof saves, "%s/saves", g_bundle_dir);
  if (mkdir(saves, 0700) == 0 && g_save_paths) {
    for (int slot = -1; slot < 12; slot++) {
      char from[kPath] = "";
      g_save_paths(slot, from, sizeof from);
      if (!from[0]) continue;
      const char* base = strrchr(from, '/');
      base = base ? base + 1 : from;
      char to[kPath * 2 + 16];
      if (!fits(snprintf(to, sizeof to, "%s/%s", saves, base), sizeof to)) continue;
      if (file_copy(from, to)) copied++;
    }
  }
  char summary[kPath + 64];
  snprintf(summary, sizeof summary, "%s/coverage_proof_summary.json", g_bundle_dir);
  FILE* f = fopen(summary, "w");
  bool ok = f != nullptr;
  if (f) {
    fprintf(f,
            "{\"schema\":\"SNES coverage proof bundle v1\",\"proof_level\":\"coverage_bundle_v1\",\"frames\":%u,"
            "\"saves_copied\":%d,\"manifest\":\"tier2_%s.json\",\"journal\":\"tier2_%s.jsonl\"}\n",
            frames, copied, g_bundle_label, g_bundle_label);
    if (fclose(f) != 0) ok = false;
  }
  if (!ok) fprintf(stderr, "[coverage] unable to write summary: %s\n", summary);
  restore_bundle_env();
  g_paths_resolved = false;
  tier2_set_mod_enabled(g_capture_before_bundle);
  free(g_bundle_label);
  g_bundle_label = nullptr;
}
