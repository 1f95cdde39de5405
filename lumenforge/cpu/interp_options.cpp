// Once-read options of the interpreter and its bridge, and the lists of PCs
// that always run in the interpreter.
#include "lumenforge/cpu/interp_options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/decimal_text.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/cpu/interp_record.h"

// ---- Parsing rules ----

bool interp_option_on_unless_0(const char* value) {
  // Unset and empty both mean on. Only the first character is tested after that, so "0" and "01"
  // turn the option off, while "no" leaves it on.
  if (!value || !value[0]) return true;
  return value[0] != '0';
}

// Null means off, but an empty string means on, because its first character is the terminator and
// not '0'. This differs from interp_option_on_unless_0 only for null.
bool interp_option_off_unless_set(const char* value) { return value && value[0] != '0'; }

InterpRange interp_option_parse_range(const char* value) {
  // The starting value has lo above hi, so no number satisfies lo <= n <= hi. Unset text, or text
  // without both hex numbers, returns this empty range.
  InterpRange r = {1, 0};
  if (!value) return r;
  unsigned long lo = 0, hi = 0;
  if (sscanf(value, "%lx-%lx", &lo, &hi) != 2) return r;
  // Both ends are cut to 24 bits after parsing: "17E0000-17E00FF" gives 0x7E0000 to 0x7E00FF. The
  // ends are not swapped, so a range typed high to low stays empty.
  r.lo = (uint32_t)(lo & 0xFFFFFF);
  r.hi = (uint32_t)(hi & 0xFFFFFF);
  return r;
}

long interp_option_parse_step_cap(const char* value) {
  long long v = 0;
  if (!parse_decimal(value, &v)) return 2000000;
  // Small, zero and negative caps are raised to 1,000, so "250" gives 1000 and "5000" stays 5000.
  // The default of 2,000,000 applies only when parse_decimal rejects the text.
  return v < 1000 ? 1000 : (long)v;
}

long interp_option_parse_flush_thresh(const char* value) {
  // The bridge's threshold is 1,024 when unset or empty (the option list gives
  // only the default); any other value is read as strtol reads it in any C
  // base (no digits gives 0, an overflow its clamped value).
  if (!value || !value[0]) return 1024;
  // Base 0 takes the base from the prefix: "0x100" gives 256, "010" gives 8 and "10" gives 10.
  // Negative results become 0 below.
  long v = strtol(value, nullptr, 0);
  return v < 0 ? 0 : v;
}

// Returns false without touching *out when the text is null, empty or has no leading hex number.
// Text after the digits is ignored, and the result is cut to 24 bits.
static bool parse_hex_pc(const char* value, uint32_t* out) {
  if (!value || !value[0]) return false;
  char* end = nullptr;
  unsigned long v = strtoul(value, &end, 16);
  if (end == value) return false;
  *out = (uint32_t)(v & 0xFFFFFF);
  return true;
}

// ---- The options record ----
// Each option is cached in a slot whose `state` is 0 (unread) until first use.

namespace {
struct BoolSlot {
  uint8_t state;
  bool value;
};
struct LongSlot {
  uint8_t state;
  long value;
};
struct RangeSlot {
  uint8_t state;
  InterpRange value;
};
// `present` separates an option that was read but holds no PC from one that holds PC 0, which is a
// valid value.
struct PcSlot {
  uint8_t state;
  bool present;
  uint32_t pc;
};
// Holds the pointer env_raw returned, not a copy of the text.
struct TextSlot {
  uint8_t state;
  const char* value;  // null when unset
};

struct InterpOptions {
  BoolSlot noapu, lle_bounce, aot_resume, quiescent_nested, no_d9ff, no_vblank_ff, no_pollgate,
      idle_irq_cap, vff_log, wlog_state, phase_ms, opcode_hist, trace, dtrace, trap_badpb,
      deadline_diag, yield_diag, yield_stack_diag, xce_trace, c2watch, apu_port_diag, regwrite_diag;
  LongSlot step_cap, flush_thresh, pctrace, ibrwatch_frame;
  RangeSlot ibrwatch, cyc_watch, trap_yield;
  PcSlot lle_target, wlog_target;
  TextSlot target_file;  // LUMENFORGE_LLE_INTERP_TARGET_FILE
  // The target file's PCs, sorted (malloc'ed, null when none), loaded on first use.
  bool targets_loaded;
  uint32_t* targets;
  int target_count;
  // Lives in the record but outlasts its reset, since interp_options_forget carries it over.
  uint32_t generation;  // calls of interp_options_forget
};

// Read once at start-up (each option on first use); the same for every machine.
InterpOptions s_options;
// The bridge's programmatic switches (per machine: constant-initialised, so
// that the machine record can hold them).
constinit InterpBridgeSwitches s_switches = {-1, {}, 0, false};
}  // namespace

enum BoolRule { RULE_SET, RULE_ON_UNLESS_0, RULE_OFF };

// The rule matters only on the first read. Later calls return the cached value, so a change in the
// environment goes unseen until interp_options_forget clears the slot.
static bool read_bool(BoolSlot* slot, const char* name, BoolRule rule) {
  if (!slot->state) {
    const char* v = env_raw(name);
    switch (rule) {
      // Presence alone counts here, so even the value "0" turns such an option on.
      case RULE_SET: slot->value = v != nullptr; break;
      case RULE_ON_UNLESS_0: slot->value = interp_option_on_unless_0(v); break;
      case RULE_OFF: slot->value = interp_option_off_unless_set(v); break;
    }
    slot->state = 1;
  }
  return slot->value;
}

static InterpRange read_range(RangeSlot* slot, const char* name) {
  if (!slot->state) {
    slot->value = interp_option_parse_range(env_raw(name));
    slot->state = 1;
  }
  return slot->value;
}

static bool read_pc(PcSlot* slot, const char* name, uint32_t* pc_out) {
  if (!slot->state) {
    slot->present = parse_hex_pc(env_raw(name), &slot->pc);
    slot->state = 1;
  }
  // pc_out may be null when the caller wants only the yes or no. It is written only when a PC is
  // present, so the caller's variable otherwise keeps its old value.
  if (slot->present && pc_out) *pc_out = slot->pc;
  return slot->present;
}

static long read_decimal(LongSlot* slot, const char* name, long fallback) {
  if (!slot->state) {
    // A whole decimal number, as every decimal option is read; anything else
    // keeps the default.
    slot->value = (long)env_integer(name, fallback);
    slot->state = 1;
  }
  return slot->value;
}

static long read_parsed(LongSlot* slot, const char* name, long (*parse)(const char*)) {
  if (!slot->state) {
    slot->value = parse(env_raw(name));
    slot->state = 1;
  }
  return slot->value;
}

long interp_opt_step_cap() {
  return read_parsed(&s_options.step_cap, "LUMENFORGE_INTERP_STEP_CAP", interp_option_parse_step_cap);
}

long interp_opt_apu_flush_thresh() {
  return read_parsed(&s_options.flush_thresh, "LUMENFORGE_LLE_APU_FLUSH_THRESH", interp_option_parse_flush_thresh);
}

bool interp_opt_noapu() { return read_bool(&s_options.noapu, "LUMENFORGE_INTERP_NOAPU", RULE_SET); }

bool interp_opt_lle_bounce() {
  // A switch set through bridge_set_lle_bounce wins over the environment. A negative value means
  // no override, and only then is the option read.
  if (s_switches.bounce >= 0) return s_switches.bounce != 0;
  return read_bool(&s_options.lle_bounce, "LUMENFORGE_LLE_BOUNCE", RULE_ON_UNLESS_0);
}

bool interp_opt_lle_interp_target(uint32_t* pc_out) {
  return read_pc(&s_options.lle_target, "LUMENFORGE_LLE_INTERP_TARGET", pc_out);
}

// LUMENFORGE_LLE_INTERP_TARGET_FILE: the path (null when unset), read once.
static const char* target_file_path() {
  TextSlot& slot = s_options.target_file;
  if (!slot.state) {
    slot.value = env_raw("LUMENFORGE_LLE_INTERP_TARGET_FILE");
    slot.state = 1;
  }
  return slot.value;
}

bool interp_opt_target_file_set() { return target_file_path() != nullptr; }

bool interp_opt_aot_resume_wanted() {
  // Setting the target file path turns resume off whatever the other option says. The path alone
  // decides this, even if the file cannot be opened or lists no PCs.
  return read_bool(&s_options.aot_resume, "LUMENFORGE_AOT_RESUME", RULE_ON_UNLESS_0) && !interp_opt_target_file_set();
}

bool interp_opt_quiescent_nested_wait() {
  return read_bool(&s_options.quiescent_nested, "LUMENFORGE_QUIESCENT_NESTED_WAIT", RULE_ON_UNLESS_0);
}
bool interp_opt_no_d9ff() { return read_bool(&s_options.no_d9ff, "LUMENFORGE_NO_D9FF", RULE_OFF); }
bool interp_opt_no_vblank_ff() { return read_bool(&s_options.no_vblank_ff, "LUMENFORGE_NO_VBLANK_FF", RULE_OFF); }
bool interp_opt_no_pollgate() { return read_bool(&s_options.no_pollgate, "LUMENFORGE_NO_POLLGATE", RULE_OFF); }
bool interp_opt_idle_poll_irq_cap() {
  return read_bool(&s_options.idle_irq_cap, "LUMENFORGE_IDLE_POLL_IRQ_CAP", RULE_ON_UNLESS_0);
}
bool interp_opt_vff_log() { return read_bool(&s_options.vff_log, "LUMENFORGE_VFF_LOG", RULE_OFF); }
bool interp_opt_wlog_state() { return read_bool(&s_options.wlog_state, "LUMENFORGE_WLOG_STATE", RULE_SET); }
bool interp_opt_wlog_interp_target(uint32_t* pc_out) {
  return read_pc(&s_options.wlog_target, "LUMENFORGE_WLOG_INTERP_TARGET", pc_out);
}
bool interp_opt_phase_ms() { return read_bool(&s_options.phase_ms, "LUMENFORGE_PHASE_MS", RULE_SET); }
bool interp_opt_opcode_hist() { return read_bool(&s_options.opcode_hist, "LUMENFORGE_INTERP_OPCODE_HIST", RULE_OFF); }
bool interp_opt_trace() { return read_bool(&s_options.trace, "LUMENFORGE_INTERP_TRACE", RULE_SET); }
bool interp_opt_dtrace() { return read_bool(&s_options.dtrace, "LUMENFORGE_INTERP_DTRACE", RULE_SET); }
long interp_opt_pctrace() { return read_decimal(&s_options.pctrace, "LUMENFORGE_INTERP_PCTRACE", 0); }
InterpRange interp_opt_ibrwatch() { return read_range(&s_options.ibrwatch, "LUMENFORGE_IBRWATCH"); }
long interp_opt_ibrwatch_frame() { return read_decimal(&s_options.ibrwatch_frame, "LUMENFORGE_IBRWATCH_FRAME", -1); }
InterpRange interp_opt_cyc_watch() { return read_range(&s_options.cyc_watch, "LUMENFORGE_CYC_WATCH"); }
InterpRange interp_opt_trap_yield() { return read_range(&s_options.trap_yield, "LUMENFORGE_TRAP_YIELD"); }
bool interp_opt_trap_badpb() { return read_bool(&s_options.trap_badpb, "LUMENFORGE_TRAP_BADPB", RULE_SET); }
bool interp_opt_deadline_diag() { return read_bool(&s_options.deadline_diag, "LUMENFORGE_DEADLINE_DIAG", RULE_SET); }
bool interp_opt_yield_diag() { return read_bool(&s_options.yield_diag, "LUMENFORGE_YIELD_DIAG", RULE_SET); }
bool interp_opt_yield_stack_diag() {
  return read_bool(&s_options.yield_stack_diag, "LUMENFORGE_YIELD_STACK_DIAG", RULE_SET);
}
bool interp_opt_xce_trace() { return read_bool(&s_options.xce_trace, "LUMENFORGE_XCE_TRACE", RULE_SET); }
bool interp_opt_c2watch() { return read_bool(&s_options.c2watch, "LUMENFORGE_C2WATCH", RULE_SET); }
bool interp_opt_apu_port_diag() { return read_bool(&s_options.apu_port_diag, "LUMENFORGE_APU_PORT_DIAG", RULE_SET); }
bool interp_opt_regwrite_diag() { return read_bool(&s_options.regwrite_diag, "LUMENFORGE_REGWRITE_DIAG", RULE_SET); }

// ---- Target file ----

static int compare_u32(const void* a, const void* b) {
  // Compared rather than subtracted, because an unsigned difference wraps: 1 - 2 would be
  // 0xFFFFFFFF.
  uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Returns the number of PCs and hands the caller a malloc'ed, sorted list to free. On 0 there is
// nothing to free and *out is null. Duplicates are kept and counted.
int interp_target_file_parse(const char* path, uint32_t** out) {
  *out = nullptr;
  if (!path) return 0;
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  int cap = 256, count = 0;
  uint32_t* list = (uint32_t*)malloc(sizeof(uint32_t) * (size_t)cap);
  if (!list) {
    fclose(f);
    return 0;
  }
  char line[64];
  while (fgets(line, sizeof line, f)) {
    // A line longer than the buffer continues in the next read; its rest is
    // parsed like a line of its own, as a fixed-buffer reader does.
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    char* end = nullptr;
    unsigned long v = strtoul(p, &end, 16);
    // A line with no leading hex number is skipped, which drops blank lines and those starting
    // with '#' or ';'. Text after the number is ignored: "80FFEE ; note" gives 0x80FFEE.
    if (end == p) continue;
    if (count == cap) {
      // The result goes to a separate pointer because a failed realloc leaves the old block valid.
      // Reading then stops, and the PCs gathered so far are still sorted and returned.
      uint32_t* grown = (uint32_t*)realloc(list, sizeof(uint32_t) * (size_t)cap * 2);
      if (!grown) break;
      list = grown;
      cap *= 2;
    }
    list[count++] = (uint32_t)(v & 0xFFFFFF);
  }
  fclose(f);
  if (count == 0) {
    free(list);
    return 0;
  }
  // The binary search in interp_target_file_contains depends on this order.
  qsort(list, (size_t)count, sizeof(uint32_t), compare_u32);
  *out = list;
  return count;
}

static void target_file_load() {
  if (s_options.targets_loaded) return;
  // Set before parsing and whatever the outcome, so a missing or empty file is not opened again on
  // every lookup.
  s_options.targets_loaded = true;
  s_options.target_count = interp_target_file_parse(target_file_path(), &s_options.targets);
}

bool interp_target_file_contains(uint32_t pc) {
  target_file_load();
  pc &= 0xFFFFFF;
  // With no targets hi starts at -1, so the loop is skipped and the null list is never read. For
  // {0x8000, 0x808000, 0xC00000} and PC 0xC00000, mid is 1, then lo becomes 2 and the next probe
  // matches.
  int lo = 0, hi = s_options.target_count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    uint32_t v = s_options.targets[mid];
    if (v == pc) return true;
    if (v < pc)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

int interp_target_file_count() {
  target_file_load();
  return s_options.target_count;
}

// ---- Programmatic switches ----

void bridge_set_lle_targets(const uint32_t* list, int count) {
  // A null list or negative count empties the list. Entries past INTERP_LISTED_TARGETS are dropped
  // silently, and each call replaces the previous list.
  if (!list || count < 0) count = 0;
  if (count > INTERP_LISTED_TARGETS) count = INTERP_LISTED_TARGETS;
  for (int k = 0; k < count; k++) s_switches.listed[k] = list[k] & 0xFFFFFF;
  s_switches.listed_count = count;
}

bool bridge_lle_target_listed(uint32_t pc) {
  // Bit 23 is ignored on both sides, so a listed 0x808000 also matches 0x008000. The target file
  // lookup compares all 24 bits and keeps those two apart.
  pc &= 0x7FFFFF;
  for (int k = 0; k < s_switches.listed_count; k++)
    if ((s_switches.listed[k] & 0x7FFFFF) == pc) return true;
  return false;
}

// Any negative value removes the override and gives control back to the environment option; any
// positive one is stored as 1.
void bridge_set_lle_bounce(int value) { s_switches.bounce = value < 0 ? -1 : (value ? 1 : 0); }
// Stored inverted, so the initial false leaves the history on.
void bridge_set_state_history(bool on) { s_switches.state_history_off = !on; }
bool bridge_state_history_on() { return !s_switches.state_history_off; }

// Code that keeps its own copy of an option can compare this number with the one it saw earlier to
// learn that the options were forgotten since.
uint32_t interp_options_generation() { return s_options.generation; }

void interp_options_forget() {
  // Saved first because the assignment below zeroes the whole record, including the counter.
  const uint32_t generation = s_options.generation + 1;
  // Must come before the reset, which overwrites the only pointer to the list. The programmatic
  // switches in s_switches are left as they are.
  free(s_options.targets);
  s_options = InterpOptions{};
  s_options.generation = generation;
  g_cycle_watch_state = -1;
  step_gate_close();
}
