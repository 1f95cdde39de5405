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
#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/base/file_copy.h"
#include "lumenforge/base/program_paths.h"

namespace {

// A power of two, because the probing wraps with a mask of kHashSlots - 1. It is twice the 65,536
// records allowed, so the index stays at most half full and probe runs stay short.
constexpr int kHashSlots = 131072;
// Also a power of two for the mask. Unlike the site index, this table holds the records themselves
// and never grows.
constexpr int kCostSlots = 131072;
constexpr size_t kPath = 1024;

// ---- The capture's state ----
// Whether this run captures (the mod, the configuration, the launch option and
// the environment decide).
struct CaptureDecision {
  // In config_value and launch_override a negative number means not set, 0 means off and anything
  // above means on. Both therefore start at -1, so that an absent setting is not taken for off.
  bool mod_exposed = false, mod_enabled = false, game_default = false;
  int config_value = -1, launch_override = -1;
  bool capture = false, decided = false;
  const char* source = "default";
  // Called when a new decision turns a running capture off, before the capture flag changes.
  void (*flip_off)() = nullptr;
};

// What the journal rows and the manifest name the run by.
struct CaptureIdentity {
  // The digest fields hold 64 hexadecimal digits and the terminator. All of these texts are
  // printed into JSON without escaping, so they must be sanitized or hexadecimal when stored.
  char rom_sha[65] = "", module[128] = "main", program[65] = "", generation[65] = "", mapper[32] = "unknown";
  char build[65] = "";
  // True once a non-empty ROM hash has been set. tier2_checkpoint writes nothing before that.
  bool known = false;
  Tier2ReasonPolicy policy = nullptr;
};

// One capture run: its id, the row sequence and the files it writes.
struct CaptureRun {
  char capture_id[160] = "";
  unsigned capture_count = 0;
  // One counter numbers both the journal rows and the checkpoints, so their order can be compared
  // across the two files. tier2_reset leaves it running.
  uint64_t sequence = 0;
  char manifest[kPath] = "", journal_path[kPath] = "";
  // resolved_while_off records that the paths were named without creating folders, so tier2_decide
  // knows to resolve them again when capture turns on. archive_failed makes the next resolve add
  // the capture id to a fixed manifest name.
  bool paths_resolved = false, resolved_while_off = false, archive_failed = false;
};

// The open journal file.
struct CaptureJournal {
  FILE* file = nullptr;
  // Allocated once and handed to each journal file opened later. It must outlive the open file,
  // because stdio writes through it until fclose.
  char* buffer = nullptr;
  // Once set, tier2_open_journal refuses every row until the paths are resolved again.
  // row_failures instead counts the single rows that were lost.
  bool failed = false;
  uint64_t row_failures = 0;
  bool close_registered = false;
};

// The site, RAM-routine and cost tables and when they were last written out.
struct CaptureTables {
  // Records lie in order of first sight in an array that realloc may move, so other code should
  // keep an index rather than a pointer.
  CoverageSiteRecord* sites = nullptr;
  int site_count = 0, site_capacity = 0;
  // Each slot holds a record's index plus 1. That leaves 0, which calloc provides, to mean empty
  // while index 0 stays usable.
  int* slots = nullptr;
  uint64_t overflowed = 0;
  CoverageRamRoutine ram_routines[TIER2_MAX_RAM_ROUTINES] = {};
  int ram_count = 0;
  uint64_t ram_overflow = 0;
  CoverageCostRecord* costs = nullptr;
  uint64_t dropped_costs = 0;
  time_t last_flush = 0, last_checkpoint = 0;
  bool tick_started = false;
};

// The proof bundle: its folder, the environment it replaced and the save paths.
struct CaptureBundle {
  // Not null exactly while a bundle is open; begin and finish test it.
  char* label = nullptr;
  char dir[kPath] = "";
  // Copies of the three variables in kBundleEnv order. The flag beside each tells an unset
  // variable from one set to an empty text, since the two are restored differently.
  char* saved_env[3] = {};
  bool saved_env_set[3] = {};
  bool capture_before = false;
  CoverageSavePathFn save_paths = nullptr;
  CoverageRuntimeSources sources = {nullptr, nullptr, nullptr, nullptr};
};

struct CoverageCaptureState {
  CaptureDecision decision;
  CaptureIdentity identity;
  CaptureRun run;
  CaptureJournal journal;
  CaptureTables tables;
  CaptureBundle bundle;
};
// One capture per process: its journal, tables and bundle describe the whole run.
constinit CoverageCaptureState s_capture;

// The runtime's answers, or what a capture without a runtime sees: 512 zero
// bytes, no bridge uses, "unknown".
void read_block(uint32_t address, uint8_t* buffer512, uint16_t* length_out) {
  // A reported length of 0 means no end was found, and the callers then treat all 512 bytes as the
  // routine.
  if (s_capture.bundle.sources.read_block) {
    s_capture.bundle.sources.read_block(address, buffer512, length_out);
    return;
  }
  memset(buffer512, 0, 512);
  if (length_out) *length_out = 0;
}
uint64_t bridge_uses() { return s_capture.bundle.sources.bridge_uses ? s_capture.bundle.sources.bridge_uses() : 0; }
const char* game_id() { return s_capture.bundle.sources.game_id ? s_capture.bundle.sources.game_id() : "unknown"; }
const char* const kBundleEnv[3] = {"LUMENFORGE_TIER2_MANIFEST", "LUMENFORGE_TIER2_JOURNAL",
                                   "LUMENFORGE_COVERAGE_PROOF_DIR"};

const char* env(const char* name) { return env_nonempty(name); }

// snprintf returns the length it wanted to write, so a result equal to cap was already cut: 1024
// characters do not fit in 1024 bytes with the terminator. A negative result is an encoding error
// and counts as not fitting.
bool fits(int n, size_t cap) { return n >= 0 && size_t(n) < cap; }

int current_frame() { return int(g_frame); }

// Sources are applied from weakest to strongest: mod or game default, configuration, environment,
// launch option. With config_value 0 and LUMENFORGE_TIER2_CAPTURE set to on, capture is on with
// the source environment; a launch_override of 0 then turns it off again. Each setter runs this
// anew, so the order in which they are called does not matter to the result.
void tier2_decide() {
  const bool was = s_capture.decision.decided && s_capture.decision.capture;
  bool on;
  const char* source;
  if (s_capture.decision.config_value >= 0) {
    on = s_capture.decision.config_value != 0;
    source = "config";
  } else {
    on = s_capture.decision.mod_enabled || s_capture.decision.game_default;
    source = s_capture.decision.mod_enabled ? "mod" : "default";
  }
  bool env_decided = false;
  const char* v = env("LUMENFORGE_TIER2_CAPTURE");
  if (!v) v = env("LUMENFORGE_TIER2");
  // Seven characters and the terminator fill low exactly. A longer value is not compared at all
  // and leaves the decision to the sources below.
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
  // A journal path switches capture on by itself, but only when no valid boolean was given, so an
  // explicit off is not undone by it.
  if (!env_decided) {
    const char* j = env("LUMENFORGE_TIER2_JOURNAL");
    if (j && strcmp(j, "0") != 0) {
      on = true;
      source = "journal environment";
    }
  }
  if (s_capture.decision.launch_override >= 0) {
    on = s_capture.decision.launch_override != 0;
    source = "launch";
  }
  // This runs while decision.capture still holds the old value. A checkpoint written by the hook
  // therefore passes tier2_capture_enabled; after the assignment below it would be skipped.
  if (was && !on) {
    if (s_capture.decision.flip_off) s_capture.decision.flip_off();
    tier2_journal_flush();
  }
  // Paths named while capture was off have no folders made for them and no build digest taken.
  // Forgetting them makes the next user resolve them in full.
  if (on && s_capture.run.paths_resolved && s_capture.run.resolved_while_off) {
    s_capture.run.paths_resolved = false;
    s_capture.run.resolved_while_off = false;
  }
  s_capture.decision.capture = on;
  s_capture.decision.source = source;
  s_capture.decision.decided = true;
}

// Hashes the running executable and stores the result as hexadecimal. A digest already present is
// kept, so the file is read once per process; any failure leaves the text empty and the next
// resolve tries again.
void make_build_digest() {
  if (s_capture.identity.build[0]) return;
  char link[1023];  // a link of at most 1,022 characters
  if (!executable_path_read(link, sizeof link)) return;
  FILE* f = fopen(link, "rb");
  if (!f) return;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  // Rejects empty files, a failed ftell (-1) and anything above 268435456 bytes (256 MiB), because
  // the whole file is read into memory at once.
  if (size < 1 || size > 268435456L || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return;
  }
  uint8_t* buf = static_cast<uint8_t*>(malloc(size_t(size)));
  if (buf && fread(buf, 1, size_t(size), f) == size_t(size)) {
    uint8_t digest[32];
    if (sha256_buffer(buf, size_t(size), digest)) hex_lower(digest, 32, s_capture.identity.build);
  }
  free(buf);
  fclose(f);
}

// A path that already exists counts as success, so repeated runs can share folders. Only the last
// component is created, which is why the base is made before the folder inside it.
bool make_dir(const char* path) { return mkdir(path, 0700) == 0 || errno == EEXIST; }

// Empty names together with the failed flag stop both writers: tier2_open_journal returns null and
// a checkpoint returns on an empty manifest name.
void paths_failed() {
  s_capture.run.manifest[0] = 0;
  s_capture.run.journal_path[0] = 0;
  s_capture.journal.failed = true;
  fprintf(stderr, "[coverage] cannot create capture directory/path\n");
}

// Bit 1 of the mode is M, bit 0 is X, and bit 2, which is masked away here, is printed separately
// as emulation. Mode 5 gives M0X1 with emulation 1.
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

// Leaves the JSON object open after the identity and a comma. The caller must add at least one
// member and the closing brace.
void write_head(FILE* f, const char* schema) {
  char title[128];
  tier2_sanitize(game_id(), title, sizeof title, 0);
  fprintf(f,
          "{\"schema\":\"lumenforge tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
          "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\",\"build_digest\":\"%s\","
          "\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
          schema, s_capture.run.capture_id, title, (unsigned long long)s_capture.run.sequence,
          s_capture.identity.rom_sha, s_capture.identity.module, s_capture.identity.program, s_capture.identity.build,
          s_capture.identity.generation, s_capture.identity.mapper);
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

// A row that cannot be written is counted and otherwise dropped, so recording goes on without the
// journal. The stream is buffered and its error flag is sticky, so ferror can report a failure
// from an earlier row and goes on counting for the rows that follow.
void tier2_journal_site(const CoverageSiteRecord* r) {
  FILE* f = tier2_open_journal(game_id());
  if (!f) {
    s_capture.journal.row_failures++;
    return;
  }
  write_head(f, "discovery");
  fputs("\"row\":", f);
  write_site(f, r);
  fputs("}\n", f);
  if (ferror(f)) s_capture.journal.row_failures++;
}

void close_at_exit() { tier2_journal_close(); }

// Keeps a snapshot of code running from the work RAM banks 7E and 7F, one row for each entry and
// mode. Later hits compare the current bytes with the first hash to find routines that are
// rewritten while the game runs.
void tier2_ram_routine_note(uint32_t entry, uint32_t caller, uint8_t mode) {
  const uint8_t bank = uint8_t(entry >> 16);
  if (bank != 0x7E && bank != 0x7F) return;
  for (int k = 0; k < s_capture.tables.ram_count; k++) {
    CoverageRamRoutine* r = &s_capture.tables.ram_routines[k];
    if (r->entry != entry || r->mode != mode) continue;
    // A row once marked nondeterministic is left as it is, its hits too.
    if (r->nondeterministic) return;
    // The bytes are read again on each hit while the count is below 64 and then at multiples of
    // 256: counts 64 to 255 skip the read and 256 does it. This bounds the cost of hot routines
    // but can notice a change late.
    if (r->hits < 64 || r->hits % 256 == 0) {
      uint8_t bytes[512];
      uint16_t len = 0;
      read_block(entry, bytes, &len);
      const uint32_t h = fnv1a32(bytes, len ? len : 512);
      if (h != r->hash || len != r->length) r->nondeterministic = 1;
    }
    r->hits++;
    return;
  }
  // The overflow counts calls, not distinct routines: an entry that found no row adds one each
  // time it comes back.
  if (s_capture.tables.ram_count >= TIER2_MAX_RAM_ROUTINES) {
    s_capture.tables.ram_overflow++;
    return;
  }
  CoverageRamRoutine* r = &s_capture.tables.ram_routines[s_capture.tables.ram_count++];
  memset(r, 0, sizeof *r);
  r->entry = entry;
  r->first_caller = caller;
  r->mode = mode;
  r->first_frame = current_frame();
  read_block(entry, r->bytes, &r->length);
  r->hash = fnv1a32(r->bytes, r->length ? r->length : 512);
  r->hits = 1;
}

// Writes two members and ends with a comma, so another member has to follow. Rows come in slot
// order, which follows the hash and not time.
void write_costs(FILE* f) {
  fprintf(f, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)s_capture.tables.dropped_costs);
  bool first = true;
  if (s_capture.tables.costs) {
    for (int k = 0; k < kCostSlots; k++) {
      const CoverageCostRecord* c = &s_capture.tables.costs[k];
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

// Label and name become parts of file names. Allowing only letters, digits, underscore and hyphen
// keeps out slashes and dots, so neither can lead to another folder.
bool name_ok(const char* s) {
  if (!s || !s[0]) return false;
  for (; *s; s++)
    if (!isalnum((unsigned char)*s) && *s != '_' && *s != '-') return false;
  return true;
}

// Puts back the three variables, removing those that were unset before. setenv copies its value,
// so the saved text can be freed straight after. The fields end up cleared for the next bundle.
void restore_bundle_env() {
  for (int k = 0; k < 3; k++) {
    if (s_capture.bundle.saved_env_set[k])
      setenv(kBundleEnv[k], s_capture.bundle.saved_env[k], 1);
    else
      unsetenv(kBundleEnv[k]);
    free(s_capture.bundle.saved_env[k]);
    s_capture.bundle.saved_env[k] = nullptr;
    s_capture.bundle.saved_env_set[k] = false;
  }
}

}  // namespace

// ================================================================ decision

void tier2_set_launch_options(bool exposed, int config_value, int launch_override) {
  // Takes effect at once: if the new settings turn a running capture off, the hook and the journal
  // flush run inside this call.
  s_capture.decision.mod_exposed = exposed;
  s_capture.decision.config_value = config_value;
  s_capture.decision.launch_override = launch_override;
  tier2_decide();
}
void tier2_set_mod_enabled(bool on) {
  s_capture.decision.mod_enabled = on;
  tier2_decide();
}
void tier2_set_game_default(bool on) {
  s_capture.decision.game_default = on;
  tier2_decide();
}
bool tier2_capture_enabled() {
  // The first question makes the decision and later ones reuse it. A change to the environment is
  // therefore noticed only when a setter calls tier2_decide again.
  if (!s_capture.decision.decided) tier2_decide();
  return s_capture.decision.capture;
}
bool tier2_coverage_mod_exposed() { return s_capture.decision.mod_exposed; }
const char* tier2_decision_source() {
  if (!s_capture.decision.decided) tier2_decide();
  return s_capture.decision.source;
}

// ================================================================ identity

void tier2_set_identity(const char* rom_sha256, const char* module_id, const char* program_digest,
                        const char* mapper) {
  // Closed before the names change, so that rows of the old identity end in the old file.
  tier2_journal_close();
  // A manifest named by the environment would be reused by the next identity, so the old one is
  // moved aside first. Default names hold the capture id and cannot collide this way.
  if (s_capture.identity.known && s_capture.run.paths_resolved && s_capture.run.manifest[0] &&
      env_raw("LUMENFORGE_TIER2_MANIFEST") && access(s_capture.run.manifest, F_OK) == 0) {
    char prev[kPath + 200];
    int n = snprintf(prev, sizeof prev, "%s.%s.previous.json", s_capture.run.manifest, s_capture.run.capture_id);
    // When the move fails, the flag makes tier2_resolve_paths build a different manifest name, and
    // the old checkpoint is not overwritten.
    if (!fits(n, sizeof prev) || rename(s_capture.run.manifest, prev) != 0) {
      fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", s_capture.run.manifest);
      s_capture.run.archive_failed = true;
    }
  }
  // The next use resolves the paths again and starts a new capture id.
  s_capture.run.paths_resolved = false;
  s_capture.run.manifest[0] = 0;
  s_capture.run.journal_path[0] = 0;
  // Costs belong to one identity and are dropped here. The site and RAM tables stay until
  // tier2_reset.
  free(s_capture.tables.costs);
  s_capture.tables.costs = nullptr;
  s_capture.tables.dropped_costs = 0;
  tier2_sanitize(rom_sha256, s_capture.identity.rom_sha, sizeof s_capture.identity.rom_sha, 0);
  tier2_sanitize(module_id && module_id[0] ? module_id : "main", s_capture.identity.module,
                 sizeof s_capture.identity.module, 0);
  tier2_sanitize(program_digest, s_capture.identity.program, sizeof s_capture.identity.program, 0);
  tier2_sanitize(mapper && mapper[0] ? mapper : "unknown", s_capture.identity.mapper, sizeof s_capture.identity.mapper,
                 0);
  // Tested on the sanitized copy, so a null or empty hash leaves the identity unready.
  s_capture.identity.known = s_capture.identity.rom_sha[0] != 0;
}

void tier2_set_generation_digest(const char* text) {
  tier2_sanitize(text, s_capture.identity.generation, sizeof s_capture.identity.generation, 0);
}

void tier2_reset() {
  // The checkpoint must come first, since the tables it writes are released below. Sites and slots
  // are freed together because the slots index into the sites. Costs, the sequence and the open
  // journal are kept.
  if (s_capture.identity.known) tier2_checkpoint(game_id());
  free(s_capture.tables.sites);
  s_capture.tables.sites = nullptr;
  free(s_capture.tables.slots);
  s_capture.tables.slots = nullptr;
  s_capture.tables.site_count = s_capture.tables.site_capacity = 0;
  s_capture.journal.row_failures = 0;
  s_capture.tables.overflowed = 0;
  s_capture.tables.ram_count = 0;
  s_capture.tables.ram_overflow = 0;
  if (s_capture.bundle.sources.bridge_uses_reset) s_capture.bundle.sources.bridge_uses_reset();
}

void tier2_set_reason_policy(Tier2ReasonPolicy policy) { s_capture.identity.policy = policy; }
void tier2_set_flip_off_hook(void (*fn)()) { s_capture.decision.flip_off = fn; }
bool tier2_identity_ready() { return s_capture.identity.known; }

// ================================================================ recording

int tier2_site_note(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int outcome) {
  // Finds or creates the record of a site, target, mode and kind, and returns its index. The
  // result is -1 when capture is off or no record can be held. Only a negative outcome counts a
  // hit here, as pending; others are left to tier2_site_outcome.
  if (!tier2_capture_enabled()) return -1;
  if (!s_capture.tables.slots) {
    s_capture.tables.slots = static_cast<int*>(calloc(kHashSlots, sizeof(int)));
    if (!s_capture.tables.slots) {
      s_capture.tables.overflowed++;
      return -1;
    }
  }
  uint32_t slot = ((uint32_t(mode) << 8) ^ (uint32_t(kind) ^ site) ^ (target * 0x9E3779B1u)) & (kHashSlots - 1);
  int index = -1;
  // Linear probing. Records are never removed one by one, so an empty slot proves that the tuple
  // is absent and is also where it will go. After a full round the slot is back at the start and
  // still taken, which the test below reads as a full table.
  for (int probes = 0; probes < kHashSlots; probes++, slot = (slot + 1) & (kHashSlots - 1)) {
    const int v = s_capture.tables.slots[slot];
    if (v == 0) break;
    const CoverageSiteRecord* r = &s_capture.tables.sites[v - 1];
    if (r->site == site && r->target == target && r->mode == mode && r->kind == kind) {
      index = v - 1;
      break;
    }
  }
  if (index < 0) {
    if (s_capture.tables.slots[slot] != 0) {  // the table is full
      s_capture.tables.overflowed++;
      return -1;
    }
    if (s_capture.tables.site_count == s_capture.tables.site_capacity) {
      // Capacity runs 256, 512 and so on up to the limit. The limit is tested before realloc, so
      // the existing records stay valid when growth is refused.
      const int cap = s_capture.tables.site_capacity ? s_capture.tables.site_capacity * 2 : 256;
      if (cap > TIER2_MAX_SITES) {  // at most 65,536 records
        s_capture.tables.overflowed++;
        return -1;
      }
      void* grown = realloc(s_capture.tables.sites, size_t(cap) * sizeof(CoverageSiteRecord));
      if (!grown) {
        s_capture.tables.overflowed++;
        return -1;
      }
      s_capture.tables.sites = static_cast<CoverageSiteRecord*>(grown);
      s_capture.tables.site_capacity = cap;
    }
    index = s_capture.tables.site_count++;
    CoverageSiteRecord* r = &s_capture.tables.sites[index];
    memset(r, 0, sizeof *r);
    r->site = site;
    r->target = target;
    r->mode = mode;
    r->kind = kind;
    // The policy is asked once, when the record is made. Only the pointer is kept, so the text it
    // returns must live as long as the record.
    r->fallback_reason = tier2_fallback_reason(target, mode);
    r->first_frame = r->last_frame = current_frame();
    // Stored only after the record is complete, as index plus 1, so the earlier failure returns
    // leave no slot pointing at a missing record.
    s_capture.tables.slots[slot] = index + 1;
  }
  if (outcome < 0) {
    CoverageSiteRecord* r = &s_capture.tables.sites[index];
    r->pending++;
    r->sequence = tier2_next_sequence();
    // Bit 0 remembers that the pending row was written, so a tuple journals its pending state once
    // however often it is entered.
    if (!(r->journaled & 1)) {
      r->journaled |= 1;
      tier2_journal_site(r);
    }
  }
  return index;
}

int tier2_site_outcome(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int outcome) {
  // Any outcome is passed on as 0 or 1, never negative, so this lookup does not count another
  // pending hit.
  const int index = tier2_site_note(site, target, mode, kind, outcome != 0 ? 1 : 0);
  if (index < 0) return 0;
  CoverageSiteRecord* r = &s_capture.tables.sites[index];
  if (outcome == TIER2_OBSERVED) {
    r->observed++;
  } else {
    // Every outcome except an observed one settles a pending hit. The test keeps the unsigned
    // count from wrapping when an outcome arrives with no pending hit before it.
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
  // Comparing the counter before and after lets the return value report the failure of this call's
  // row only.
  const uint64_t before = s_capture.journal.row_failures;
  // Each outcome journals under its own bit, -1 under the pending bit; an
  // outcome past the 32 bits shares the completed one.
  const int bit = outcome >= -1 && outcome <= 30 ? outcome + 1 : 2;
  // Outcome 0 uses bit 1, that is mask 2. A repeat of the same outcome finds the bit set and
  // writes no row, so the journal shows first occurrences while the checkpoint holds the running
  // counts.
  if (!(r->journaled & (1u << bit))) {
    r->journaled |= 1u << bit;
    tier2_journal_site(r);
  }
  return s_capture.journal.row_failures != before ? 1 : 0;
}

void tier2_cost_record(uint8_t processor, uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles) {
  if (!tier2_capture_enabled()) return;
  if (!s_capture.tables.costs) {
    s_capture.tables.costs = static_cast<CoverageCostRecord*>(calloc(kCostSlots, sizeof(CoverageCostRecord)));
    if (!s_capture.tables.costs) {
      s_capture.tables.dropped_costs++;
      return;
    }
  }
  // Mixes all four parts of the key; two keys that meet in one slot are told apart by the full
  // comparison in the loop.
  uint32_t slot = (uint32_t(processor) * 97u + emulation + pc24 * 0x9E3779B1u + uint32_t(mode) * 17u) & (kCostSlots - 1);
  // At most 32 slots are tried, which bounds the work for each recorded instruction in a crowded
  // table. A sample that finds neither its key nor a free slot there is dropped and counted.
  for (int probes = 0; probes < 32; probes++, slot = (slot + 1) & (kCostSlots - 1)) {
    CoverageCostRecord* c = &s_capture.tables.costs[slot];
    // A free slot is claimed by filling in the key. The comparison below then matches it, so new
    // and known keys share the same counting code.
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
  s_capture.tables.dropped_costs++;
}

void tier2_cost_record_cpu(uint32_t pc24, uint8_t mode, uint8_t emulation, uint32_t cycles) {
  tier2_cost_record(0, pc24, mode, emulation, cycles);
}

void tier2_tick() {
  if (!tier2_capture_enabled()) return;
  const time_t now = time(nullptr);
  // The first tick only starts the clock, so no checkpoint is written at the very start of a run.
  if (!s_capture.tables.tick_started) {
    s_capture.tables.tick_started = true;
    s_capture.tables.last_checkpoint = now;
  }
  // Many ticks fall within one second, and only the first of each flushes the journal.
  if (now != s_capture.tables.last_flush) {
    tier2_journal_flush();
    s_capture.tables.last_flush = now;
  }
  // Whole seconds are compared: with the last checkpoint at 100, a tick at 104 does nothing and
  // one at 105 writes.
  if (now - s_capture.tables.last_checkpoint > 4) {
    tier2_checkpoint(game_id());
    s_capture.tables.last_checkpoint = now;
  }
}

// ================================================================ files

void tier2_resolve_paths(const char* name) {
  // Set before anything can fail, so a bad path is reported once and not tried again on every row.
  s_capture.run.paths_resolved = true;
  s_capture.run.resolved_while_off = !tier2_capture_enabled();
  if (s_capture.decision.capture) make_build_digest();
  s_capture.journal.failed = false;
  char safe[80];
  tier2_sanitize(name ? name : "unknown", safe, sizeof safe, 1);
  s_capture.run.capture_count++;
  // The count tells apart two captures that one process starts within the same second; the process
  // id does so between processes.
  int n = snprintf(s_capture.run.capture_id, sizeof s_capture.run.capture_id, "%s_%lld_p%ld_s%u", safe,
                   (long long)time(nullptr), (long)getpid(), s_capture.run.capture_count);
  if (!fits(n, sizeof s_capture.run.capture_id)) s_capture.run.capture_id[sizeof s_capture.run.capture_id - 1] = 0;
  bool ok = true;
  if (const char* m = env("LUMENFORGE_TIER2_MANIFEST")) {
    if (s_capture.run.archive_failed) {
      ok = fits(snprintf(s_capture.run.manifest, kPath, "%s.%s.json", m, s_capture.run.capture_id), kPath);
      s_capture.run.archive_failed = false;
    } else {
      ok = fits(snprintf(s_capture.run.manifest, kPath, "%s", m), kPath);
    }
  } else {
    // A folder variable set to an empty text is taken as it is; only HOME
    // falls back to "." when it is empty too.
    char base[kPath];
    if (const char* d = env_raw("LUMENFORGE_COVERAGE_DIR"))
      ok = fits(snprintf(base, kPath, "%s", d), kPath);
    else if (const char* x = env_raw("XDG_STATE_HOME"))
      ok = fits(snprintf(base, kPath, "%s/lumenforge-coverage", x), kPath);
    else
      ok = fits(snprintf(base, kPath, "%s/.lumenforge-coverage", env("HOME") ? env("HOME") : "."), kPath);
    char folder[kPath];
    ok = ok && fits(snprintf(folder, kPath, "%s/%s", base, safe), kPath);
    // Folders are made only for an active capture. With capture off the names are still worked
    // out, so they can be shown without touching the disk.
    if (ok && s_capture.decision.capture) ok = make_dir(base) && make_dir(folder);
    ok = ok && fits(snprintf(s_capture.run.manifest, kPath, "%s/%s.json", folder, s_capture.run.capture_id), kPath);
  }
  if (ok) {
    const char* j = env("LUMENFORGE_TIER2_JOURNAL");
    if (j && strcmp(j, "0") != 0) {
      ok = fits(snprintf(s_capture.run.journal_path, kPath, "%s", j), kPath);
    } else {
      // Swaps a trailing .json for .jsonl, so run.json gives run.jsonl. A manifest name with
      // another ending is kept whole and .jsonl is appended.
      size_t len = strlen(s_capture.run.manifest);
      if (len >= 5 && !strcmp(s_capture.run.manifest + len - 5, ".json")) len -= 5;
      ok = fits(snprintf(s_capture.run.journal_path, kPath, "%.*s.jsonl", int(len), s_capture.run.manifest), kPath);
    }
  }
  if (!ok) {
    paths_failed();
    return;
  }
  fprintf(stderr, "[coverage] %s (%s); export: %s\n", s_capture.decision.capture ? "enabled" : "disabled",
          s_capture.decision.source, s_capture.run.manifest);
}

const char* tier2_manifest_path(const char* name) {
  // The name counts only when this call resolves the paths; later names are ignored. The result
  // points into the capture's own buffer, which changes at the next resolve and is empty after a
  // failure.
  if (!s_capture.run.paths_resolved) tier2_resolve_paths(name);
  return s_capture.run.manifest;
}

const char* tier2_journal_path(const char* name) {
  if (!s_capture.run.paths_resolved) tier2_resolve_paths(name);
  return s_capture.run.journal_path;
}

FILE* tier2_open_journal(const char* name) {
  // Opens the journal at its first use and returns the same stream afterwards, which the caller
  // must not close. The failed test comes before the open-file test, so a flush error also stops
  // writes to a file that is still open.
  if (!tier2_capture_enabled()) return nullptr;
  if (!s_capture.run.paths_resolved) tier2_resolve_paths(name);
  if (s_capture.journal.failed) return nullptr;
  if (s_capture.journal.file) return s_capture.journal.file;
  if (!s_capture.run.journal_path[0]) {
    s_capture.journal.failed = true;
    return nullptr;
  }
  // Like every diagnostic's file: written where the name leads, a FIFO
  // nobody reads refused rather than waited on (a journal that cannot be
  // opened).
  s_capture.journal.file = output_file_open(s_capture.run.journal_path, FILE_OUTPUT_APPEND);
  if (!s_capture.journal.file) {
    fprintf(stderr, "[coverage] cannot open journal: %s\n", s_capture.run.journal_path);
    s_capture.journal.failed = true;
    return nullptr;
  }
  if (!s_capture.journal.buffer) s_capture.journal.buffer = static_cast<char*>(malloc(65536));
  // setvbuf has to be called before any other operation on the stream. If the allocation failed,
  // stdio keeps its own buffer.
  if (s_capture.journal.buffer) setvbuf(s_capture.journal.file, s_capture.journal.buffer, _IOFBF, 65536);
  // The journal can be closed and reopened many times, but the exit handler is registered once.
  if (!s_capture.journal.close_registered) {
    s_capture.journal.close_registered = true;
    atexit(close_at_exit);
  }
  return s_capture.journal.file;
}

void tier2_journal_flush() {
  if (s_capture.journal.file && fflush(s_capture.journal.file) != 0) {
    fprintf(stderr, "[coverage] journal flush failed\n");
    s_capture.journal.failed = true;
  }
}

void tier2_journal_close() {
  if (!s_capture.journal.file) return;
  if (fclose(s_capture.journal.file) != 0) {
    fprintf(stderr, "[coverage] journal close failed\n");
    s_capture.journal.failed = true;
  }
  // Cleared even when fclose reports an error, because the stream can no longer be used either
  // way.
  s_capture.journal.file = nullptr;
}

bool tier2_journal_failed() { return s_capture.journal.failed; }

namespace {
// A checkpoint written to its temporary file goes over the manifest: false
// when the write, the close or the rename failed. The manifest is then the
// previous one, and the temporary file stays as it is.
bool checkpoint_publish(const char* tmp, const char* manifest, FILE* f) {
  return output_file_close(f) && rename(tmp, manifest) == 0;
}
}  // namespace

void tier2_write_checkpoint(const char* manifest, const char* name) {
  (void)name;
  if (!tier2_capture_enabled() || !manifest || !manifest[0]) return;
  // The temporary file lies beside the manifest, so the rename stays within one folder. The extra
  // room takes a full kPath name with its suffix.
  char tmp[1100];
  if (!fits(snprintf(tmp, sizeof tmp, "%s.tmp", manifest), sizeof tmp)) return;
  // The temporary file is renamed over the manifest: only a regular file
  // and no link (the rename would put the link, a FIFO's or a device's node
  // in the manifest's place, and the checkpoint would land in the link's
  // target).
  FILE* f = output_file_open(tmp, FILE_OUTPUT_FILE_ONLY | FILE_OUTPUT_NO_LINK);
  if (!f) {
    fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", tmp);
    return;
  }
  // A fresh number places this checkpoint after every journal row counted so far.
  s_capture.run.sequence = tier2_next_sequence();
  write_head(f, "coverage");
  // journal_write_failures adds 1 while the journal is marked failed, so a broken journal shows up
  // even when no single row was counted as lost.
  fprintf(f,
          "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,\"journal_write_failures\":%llu,"
          "\"discoveries\":[",
          (long)bridge_uses(), s_capture.tables.site_count, (unsigned long long)s_capture.tables.overflowed,
          (unsigned long long)(s_capture.journal.row_failures + (s_capture.journal.failed ? 1 : 0)));
  for (int k = 0; k < s_capture.tables.site_count; k++) {
    fputs(k ? ",\n  " : "\n  ", f);
    write_site(f, &s_capture.tables.sites[k]);
  }
  fprintf(f, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[", (unsigned long long)s_capture.tables.ram_overflow);
  for (int k = 0; k < s_capture.tables.ram_count; k++) {
    const CoverageRamRoutine* r = &s_capture.tables.ram_routines[k];
    fputs(k ? ",\n  " : "\n  ", f);
    fprintf(f,
            "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
            "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,\"nondeterministic\":%s,"
            "\"bytes\":\"",
            r->entry & 0xFFFFFF, r->length, r->length ? "true" : "false", r->hash, (unsigned long long)r->hits,
            r->first_frame, r->first_caller & 0xFFFFFF, entry_mx(r->mode), (r->mode >> 2) & 1u,
            r->nondeterministic ? "true" : "false");
    // Length 0 means no end was found. All 512 bytes are then written, while likely_len stays 0
    // and terminated is false.
    const int len = r->length ? r->length : 512;
    for (int b = 0; b < len; b++) fprintf(f, "%02X", r->bytes[b]);
    fputs("\"}", f);
  }
  fputs("],", f);
  write_costs(f);
  // Written last, so a reader can tell a complete checkpoint by this member. It also supplies what
  // must follow the comma left by write_costs.
  fputs("\"checkpoint_complete\":true}\n", f);
  if (!checkpoint_publish(tmp, manifest, f))
    fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", manifest);
  tier2_journal_flush();
}

void tier2_checkpoint(const char* name) {
  // Without a ROM hash the manifest could not name its game, so nothing is written and no paths
  // are resolved.
  if (!tier2_capture_enabled() || !s_capture.identity.known) return;
  tier2_write_checkpoint(tier2_manifest_path(name), name);
  static int verbose = -1;
  if (verbose < 0) verbose = env_default_off("LUMENFORGE_TIER2_VERBOSE") ? 1 : 0;
  if (verbose) fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", s_capture.run.manifest);
}

void tier2_checkpoint_bound() { tier2_checkpoint(game_id()); }

bool tier2_write_costs_checkpoint(const char* name) {
  // Nothing to write counts as success; false is kept for a path, open or publish failure. The
  // file replaces the same manifest as a full checkpoint, with an empty discoveries list, until
  // the next full one overwrites it.
  if (!tier2_capture_enabled()) return true;
  const char* manifest = tier2_manifest_path(name);
  if (!manifest[0]) return false;
  char tmp[1100];
  if (!fits(snprintf(tmp, sizeof tmp, "%s.tmp", manifest), sizeof tmp)) return false;
  FILE* f = output_file_open(tmp, FILE_OUTPUT_FILE_ONLY | FILE_OUTPUT_NO_LINK);
  if (!f) return false;
  s_capture.run.sequence = tier2_next_sequence();
  write_head(f, "coverage");
  write_costs(f);
  fputs("\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],\"checkpoint_complete\":true}\n", f);
  return checkpoint_publish(tmp, manifest, f);
}

void tier2_journal_call_site(const char* name, uint32_t site, uint32_t target, const char* mx, const char* site_kind,
                             int state, int frame) {
  // Writes one row directly, without touching the site table. The state becomes three flags: above
  // 0 observed, 0 bail, below 0 pending, so state -1 prints 0, 0, 1. The texts mx and site_kind
  // are printed as they stand and must hold no quotes or backslashes.
  FILE* f = tier2_open_journal(name);
  if (!f) return;
  s_capture.run.sequence = tier2_next_sequence();
  write_head(f, "discovery");
  fprintf(f,
          "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
          "\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,\"first_frame\":%d,\"last_frame\":%d}}\n",
          site & 0xFFFFFF, target & 0xFFFFFF, mx ? mx : "", site_kind ? site_kind : "", state > 0, state == 0,
          state < 0, frame, frame);
}

const char* tier2_fallback_reason(uint32_t target, uint32_t mode) {
  // Both a missing policy and one that returns null give the general reason, so callers receive a
  // text in either case.
  const char* r = s_capture.identity.policy ? s_capture.identity.policy(target, mode) : nullptr;
  return r ? r : "exact_entry_unavailable";
}

// Increments first, so the first number handed out is 1 and 0 means nothing has been recorded yet.
uint64_t tier2_next_sequence() { return ++s_capture.run.sequence; }
uint64_t tier2_dropped_cost_samples() { return s_capture.tables.dropped_costs; }

// Mode 1 makes a text fit for a file name: Game: A.b becomes Game__A_b. Other modes only replace
// what would break a JSON string and keep bytes above 127. Output is cut at cap - 1 characters and
// terminated, and a null input gives an empty text.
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
  // Writes a fragment of a larger object: the caller supplies the surrounding braces and, because
  // of the closing comma, another member after it.
  fprintf(
      f,
      "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n    \"overflowed_tuples\": "
      "%llu,\n    \"journal_write_failures\": %llu,\n    \"discoveries\": [",
      (long)bridge_uses(), s_capture.tables.site_count, (unsigned long long)s_capture.tables.overflowed,
      (unsigned long long)s_capture.journal.row_failures);
  for (int k = 0; k < s_capture.tables.site_count; k++) {
    fputs(k ? ",\n      " : "\n      ", f);
    write_site(f, &s_capture.tables.sites[k]);
  }
  fputs("\n    ]\n  },\n", f);
}

int tier2_site_count() { return s_capture.tables.site_count; }
// Returns null outside the table. The pointer is good only until the next new site, which may move
// the array, or a reset.
const CoverageSiteRecord* tier2_site(int index) {
  return index >= 0 && index < s_capture.tables.site_count ? &s_capture.tables.sites[index] : nullptr;
}
uint64_t tier2_overflowed_tuples() { return s_capture.tables.overflowed; }
int tier2_ram_routine_count() { return s_capture.tables.ram_count; }
const CoverageRamRoutine* tier2_ram_routine(int index) {
  return index >= 0 && index < s_capture.tables.ram_count ? &s_capture.tables.ram_routines[index] : nullptr;
}

// ================================================================ proof bundle

void tier2_set_runtime_sources(const CoverageRuntimeSources* sources) {
  // Copies the struct, so the caller's need not live on. Null brings back the built-in answers.
  s_capture.bundle.sources = sources ? *sources : CoverageRuntimeSources{nullptr, nullptr, nullptr, nullptr};
}

void coverage_bundle_set_save_paths(CoverageSavePathFn fn) { s_capture.bundle.save_paths = fn; }

// Makes a new folder, points the manifest and journal variables into it and turns capture on. A
// second bundle is refused while one is open. Each failure after the variables were saved frees
// the copies, and label is set only when the rest has worked.
bool coverage_bundle_begin(const char* label, const char* name) {
  if (s_capture.bundle.label || !name_ok(label) || !name_ok(name)) return false;
  // Set (even to nothing) it names the root; an empty one cannot be made.
  const char* root = env_raw("LUMENFORGE_COVERAGE_BUNDLE_DIR");
  if (!root) root = "coverage_bundles";
  if (!make_dir(root)) return false;
  char stamp[32];
  const time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &lt);
  bool made = false;
  // mkdir fails if the name exists, so success proves the folder is new. Suffixes 00 to 99 are
  // tried for bundles started in the same second; any other error gives up at once.
  for (unsigned i = 0; i < 100 && !made; i++) {
    if (!fits(
            snprintf(s_capture.bundle.dir, kPath, "%s/%s_%s_p%lu_%02u", root, name, stamp, (unsigned long)getpid(), i),
            kPath))
      return false;
    if (mkdir(s_capture.bundle.dir, 0700) == 0)
      made = true;
    else if (errno != EEXIST)
      return false;
  }
  if (!made) return false;
  char manifest[kPath + 64], journal[kPath + 64];
  snprintf(manifest, sizeof manifest, "%s/tier2_%s.json", s_capture.bundle.dir, label);
  snprintf(journal, sizeof journal, "%s/tier2_%s.jsonl", s_capture.bundle.dir, label);
  // All three are saved before any is changed, so a failed copy only needs its memory released and
  // the environment is still as it was.
  for (int k = 0; k < 3; k++) {
    const char* v = env_raw(kBundleEnv[k]);
    s_capture.bundle.saved_env_set[k] = v != nullptr;
    s_capture.bundle.saved_env[k] = v ? strdup(v) : nullptr;
    if (v && !s_capture.bundle.saved_env[k]) {
      for (int j = 0; j <= k; j++) {
        free(s_capture.bundle.saved_env[j]);
        s_capture.bundle.saved_env[j] = nullptr;
        s_capture.bundle.saved_env_set[j] = false;
      }
      return false;
    }
  }
  // Asked before the variables are set: a decision made for the first time afterwards would count
  // the bundle's own journal path as a wish to capture.
  s_capture.bundle.capture_before = tier2_capture_enabled();
  if (setenv(kBundleEnv[0], manifest, 1) != 0 || setenv(kBundleEnv[1], journal, 1) != 0 ||
      setenv(kBundleEnv[2], s_capture.bundle.dir, 1) != 0) {
    restore_bundle_env();
    return false;
  }
  s_capture.bundle.label = strdup(label);
  if (!s_capture.bundle.label) {
    restore_bundle_env();
    return false;
  }
  // A fresh capture run, so that the paths come from the bundle's variables.
  tier2_journal_close();
  s_capture.run.paths_resolved = false;
  // The mod switch and the journal variable both ask for capture here, but an explicit off in the
  // environment or a launch option of 0 still wins.
  tier2_set_mod_enabled(true);
  fprintf(stderr, "[coverage] normal-play bundle: %s\n", s_capture.bundle.dir);
  return true;
}

void coverage_bundle_finish(uint32_t frames) {
  if (!s_capture.bundle.label) return;
  // Written while the bundle's variables are still in place, so that paths not yet resolved lead
  // into its folder.
  tier2_checkpoint(s_capture.bundle.label);
  tier2_journal_close();
  int copied = 0;
  char saves[kPath + 16];
  snprintf(saves, sizeof saves, "%s/saves", s_capture.bundle.dir);
  if (mkdir(saves, 0700) == 0 && s_capture.bundle.save_paths) {
    // Asks for thirteen slots, -1 to 11. A slot that leaves the path empty has no save and is
    // skipped; a failed copy only lowers the reported count.
    for (int slot = -1; slot < 12; slot++) {
      char from[kPath] = "";
      s_capture.bundle.save_paths(slot, from, sizeof from);
      if (!from[0]) continue;
      const char* base = strrchr(from, '/');
      base = base ? base + 1 : from;
      char to[kPath * 2 + 16];
      if (!fits(snprintf(to, sizeof to, "%s/%s", saves, base), sizeof to)) continue;
      if (file_copy(from, to)) copied++;
    }
  }
  char summary[kPath + 64];
  snprintf(summary, sizeof summary, "%s/coverage_proof_summary.json", s_capture.bundle.dir);
  FILE* f = output_file_open(summary);
  bool ok = f != nullptr;
  if (f) {
    fprintf(f,
            "{\"schema\":\"SNES coverage proof bundle v1\",\"proof_level\":\"coverage_bundle_v1\",\"frames\":%u,"
            "\"saves_copied\":%d,\"manifest\":\"tier2_%s.json\",\"journal\":\"tier2_%s.jsonl\"}\n",
            frames, copied, s_capture.bundle.label, s_capture.bundle.label);
    // Closing can reveal a write error that buffering had hidden. A lost summary is only reported,
    // and the environment is restored all the same.
    if (!output_file_close(f)) ok = false;
  }
  if (!ok) fprintf(stderr, "[coverage] unable to write summary: %s\n", summary);
  // The run's paths stay the bundle's: a switch-off checkpoint rewrites the
  // bundle's manifest.
  restore_bundle_env();
  // The variables must be restored first, because this call decides again and reads them; the
  // bundle's journal path would otherwise keep capture on. If the result is off, the hook and the
  // flush run here, before the label is cleared.
  tier2_set_mod_enabled(s_capture.bundle.capture_before);
  free(s_capture.bundle.label);
  s_capture.bundle.label = nullptr;
}
