// Rings of interpreted execution, their dumps and the bridge's trace lines.
#include "lumenforge/cpu/interp_trace.h"

#include <cstring>


// Keeps the history of interpreted execution in rings and prints it, along with the trace lines of
// a run. A record goes to its count mod the ring's capacity and then raises the count, so the
// getters and dumps work out from the count alone which records are still held. An edge is first
// compared with the eight latest keys, so a tight loop raises a counter instead of pushing older
// history out. Trace lines go straight to standard error; three kinds have limits counted in
// s_lines, which carry over from run to run until interp_trace_limits_reset.
static FILE* out_or_stderr(FILE* f) { return f ? f : stderr; }

// ---- Per-run trace dump ----

void interp_trace_dump(uint32_t entry_pc, const InterpTraceEntry* head, int head_count,
                       const InterpTraceEntry* trace, long total_steps) {
  fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry_pc & 0xFFFFFF, total_steps);
  fprintf(stderr, "[interp_trace] entry path:\n");
  if (head) {
    // The head array is taken to hold at most 8 entries, so a larger count is cut here instead of
    // reading past its end.
    if (head_count > INTERP_HEAD_TRACE) head_count = INTERP_HEAD_TRACE;
    for (int k = 0; k < head_count; k++)
      fprintf(stderr, "    [%d] $%06X op=$%02X\n", k, head[k].pc & 0xFFFFFF, head[k].op);
  }
  // 48 is well below the 256 slots of the trace, so every step printed is still held. With 300
  // steps, k runs from 252 to 299 and reads slots 252 to 255, then 0 to 43.
  long last = total_steps < 48 ? total_steps : 48;
  if (last < 0) last = 0;
  fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", last);
  // Tested after the headers are out, so a run without a trace still reports its entry, step total
  // and entry path.
  if (!trace) return;
  for (long k = total_steps - last; k < total_steps; k++) {
    const InterpTraceEntry& t = trace[(unsigned long)k % INTERP_STEP_TRACE];
    fprintf(stderr, "    $%06X op=$%02X\n", t.pc & 0xFFFFFF, t.op);
  }
}

// ---- Recent steps ----

// Entry k (counted from the first ever written) of a ring of N entries that
// has had count entries written, while it is still held.
template <class T, size_t N>
static bool ring_get(const T (&ring)[N], uint64_t count, uint64_t k, T* out) {
  // k >= count is tested first, so count - k cannot wrap below zero. With N = 1,024 and count =
  // 1,500, records 476 to 1,499 are held; 475 is 1,025 back and already overwritten, so it is
  // refused and *out stays untouched.
  if (k >= count || count - k > N || !out) return false;
  *out = ring[k % N];
  return true;
}

// The trace rings: one per process, whatever machine ran the steps.
InterpRings g_interp_rings;

uint64_t interp_recent_count() { return g_interp_rings.recent_count; }

bool interp_recent_get(uint64_t k, InterpRecentEntry* out) {
  return ring_get(g_interp_rings.recent, g_interp_rings.recent_count, k, out);
}

// ---- Edges ----

const char* interp_edge_kind_name(int kind) {
  // Indexed by InterpEdgeKind, which starts at 1; slot 0 only fills the gap. A new kind needs its
  // name at the same position and a higher bound in the check below.
  static const char* const names[] = {"?",      "branch",   "jump",     "call",  "return",
                                      "vector", "external", "aot_call", "entry"};
  if (kind < 1 || kind > 8) return "?";
  return names[kind];
}

// A record is only appended when none of the 8 before it has its key (see
// InterpRings), so at most one key slot matches.
void interp_edge_record(uint32_t from, uint32_t to, int kind, int frame, uint16_t s, uint8_t op) {
  InterpRings& rings = g_interp_rings;
  // Masked before the key is built: a stray bit above 23 in from would run into to, and one in to
  // would run into kind. From $008000 to $008010 as a branch gives the key 0x01008010008000 + 1.
  from &= 0xFFFFFF;
  to &= 0xFFFFFF;
  const uint64_t key = (uint64_t(from) | uint64_t(to) << 24 | uint64_t(uint8_t(kind)) << 48) + 1;
  int hit = -1;
  for (int j = 0; j < 8; j++)
    if (rings.edge_keys[j] == key) hit = j;
  // Turns a key slot back into a record number. With 13 records written and a hit in slot 2, n =
  // 12 - ((12 - 2) & 7) = 10, and record 10 did put its key in slot 10 & 7 = 2.
  if (hit >= 0) {
    // The record of that slot: the latest record number with that remainder.
    const uint64_t n = rings.edge_count - 1 - ((rings.edge_count - 1 - uint64_t(hit)) & 7);
    InterpEdgeEntry& e = rings.edges[n % INTERP_EDGE_CAPACITY];
    // Only the count and last frame move on; s, op and first_frame keep the values of the first
    // occurrence. The repeat does not refresh its key either, so eight newer distinct edges still
    // push it out and the next repeat starts a new record.
    e.count++;
    e.last_frame = frame;
    return;
  }
  // The key slot and the ring slot both come from edge_count, so it must be raised only after both
  // are written.
  rings.edge_keys[rings.edge_count & 7] = key;
  InterpEdgeEntry& e = rings.edges[rings.edge_count % INTERP_EDGE_CAPACITY];
  e.from = from;
  e.to = to;
  e.first_frame = frame;
  e.last_frame = frame;
  e.count = 1;
  e.s = s;
  e.kind = (uint8_t)kind;
  e.op = op;
  rings.edge_count++;
}

uint64_t interp_edge_count() { return g_interp_rings.edge_count; }

bool interp_edge_get(uint64_t k, InterpEdgeEntry* out) {
  return ring_get(g_interp_rings.edges, g_interp_rings.edge_count, k, out);
}

// ---- Resume-PC writes ----

const char* interp_resume_reason_name(int reason) {
  // Order follows InterpResumeReason, 0 to 15. A reason added there needs its name here and a
  // wider bound in the check.
  static const char* const names[] = {"irq_pending",    "deadline",        "d9_irq",       "d9_deadline",
                                      "quiescent",      "stable_poll",     "joypad_wait",  "nested_handoff",
                                      "yield_flag",     "wai",             "deadline_unwind", "yield_unwind",
                                      "yield_primitive", "step_cap",       "external",     "rollback"};
  if (reason < 0 || reason > 15) return "?";
  return names[reason];
}

const char* interp_resume_kind_name(int kind) {
  static const char* const names[] = {"set", "unwind_arm", "unwind_consume", "restore"};
  if (kind < 0 || kind > 3) return "?";
  return names[kind];
}

void interp_resume_record(uint32_t old_pc, uint32_t new_pc, int frame, uint16_t s, int reason, int kind,
                          int depth, int sched_depth) {
  // Every write gets its own record, equal ones included, unlike the edges, so the ring shows each
  // time the resume PC was set.
  InterpResumeEntry& r = g_interp_rings.resume[g_interp_rings.resume_count % INTERP_RESUME_CAPACITY];
  r.old_pc = old_pc & 0xFFFFFF;
  r.new_pc = new_pc & 0xFFFFFF;
  r.frame = frame;
  r.s = s;
  r.reason = (uint8_t)reason;
  r.kind = (uint8_t)kind;
  r.depth = (uint8_t)depth;
  r.sched_depth = (uint8_t)sched_depth;
  g_interp_rings.resume_count++;
}

uint64_t interp_resume_count() { return g_interp_rings.resume_count; }

bool interp_resume_get(uint64_t k, InterpResumeEntry* out) {
  return ring_get(g_interp_rings.resume, g_interp_rings.resume_count, k, out);
}

// Clearing the edge keys together with the counts matters: a key left behind with edge_count at 0
// could match, and the record number worked out from 0 - 1 would point at an unrelated slot.
void interp_rings_clear() { memset(&g_interp_rings, 0, sizeof g_interp_rings); }

// ---- Dumps ----

// How many of the last records to print: n <= 0 or more than kept gives all kept.
static uint64_t dump_count(int n, uint64_t recorded, uint64_t capacity) {
  // The result never exceeds the records written, so the dumps can subtract it from their count
  // without wrapping. With 20,000 recorded in a ring of 8,192, n = 10,000 gives 8,192, and n = 50
  // gives 50.
  uint64_t kept = recorded < capacity ? recorded : capacity;
  if (n <= 0 || (uint64_t)n > kept) return kept;
  return (uint64_t)n;
}

void interp_recent(int n, FILE* f) {
  f = out_or_stderr(f);
  uint64_t shown = dump_count(n, g_interp_rings.recent_count, INTERP_RECENT_CAPACITY);
  fprintf(f, "[interp_recent] last %d interp steps (of %llu total):\n", (int)shown,
          (unsigned long long)g_interp_rings.recent_count);
  for (uint64_t k = g_interp_rings.recent_count - shown; k < g_interp_rings.recent_count; k++) {
    const InterpRecentEntry& r = g_interp_rings.recent[k % INTERP_RECENT_CAPACITY];
    fprintf(f, "  f%-6d $%06X op=%02X sp=%04X\n", r.frame, r.pc, r.op, r.s);
  }
}

void interp_edges(int n, FILE* f) {
  f = out_or_stderr(f);
  uint64_t shown = dump_count(n, g_interp_rings.edge_count, INTERP_EDGE_CAPACITY);
  fprintf(f, "[interp_edges] last %d control transfers (of %llu recorded):\n", (int)shown,
          (unsigned long long)g_interp_rings.edge_count);
  // Runs from oldest to newest by append order. A merged edge stays where it was first appended,
  // so its last frame can be later than that of the lines after it.
  for (uint64_t k = g_interp_rings.edge_count - shown; k < g_interp_rings.edge_count; k++) {
    const InterpEdgeEntry& e = g_interp_rings.edges[k % INTERP_EDGE_CAPACITY];
    fprintf(f, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", e.first_frame, e.last_frame,
            interp_edge_kind_name(e.kind), e.from, e.to, e.op, e.s, e.count);
  }
}

void interp_resume(int n, FILE* f) {
  f = out_or_stderr(f);
  uint64_t shown = dump_count(n, g_interp_rings.resume_count, INTERP_RESUME_CAPACITY);
  fprintf(f, "[interp_resume] last %d resume-PC writes (of %llu total):\n", (int)shown,
          (unsigned long long)g_interp_rings.resume_count);
  for (uint64_t k = g_interp_rings.resume_count - shown; k < g_interp_rings.resume_count; k++) {
    const InterpResumeEntry& r = g_interp_rings.resume[k % INTERP_RESUME_CAPACITY];
    fprintf(f, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", r.frame,
            interp_resume_reason_name(r.reason), interp_resume_kind_name(r.kind), r.old_pc, r.new_pc, r.s,
            (int)r.depth, (int)r.sched_depth);
  }
}

void interp_dump_all(int n, FILE* f) {
  interp_recent(n, f);
  // Dividing 1, 2 or 3 by 4 would give 0, which dump_count takes as a request for everything kept;
  // small values are therefore passed unchanged. n = 200 prints 50 edges.
  interp_edges(n < 4 ? n : n / 4, f);
  interp_resume(64, f);
  fflush(out_or_stderr(f));
}

// ---- Trace lines ----

namespace {
struct TraceLines {
  uint32_t c2w_lo, c2w_hi;  // the "[c2w]" window (none: empty)
  int c2w_lines;            // lines printed, against each line's limit
  int cop_lines;
  int low_exec_lines;
};
// One standard error per process: the limits count the process's lines.
TraceLines s_lines = {1, 0, 0, 0, 0};
}  // namespace

void interp_trace_limits_reset() {
  // The c2w window is left as it was set; only the line counts start over.
  s_lines.c2w_lines = 0;
  s_lines.cop_lines = 0;
  s_lines.low_exec_lines = 0;
}

void interp_print_pctrace_step(long step, uint32_t pc, uint8_t op) {
  fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", step, pc & 0xFFFFFF, op);
}

void interp_print_pctrace_pre(long step, uint32_t pc) {
  fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", step, pc & 0xFFFFFF);
}

void interp_print_pctrace_post(long step, int cycles, uint8_t pb, uint16_t pc) {
  fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", step, cycles, pb, pc);
}

void interp_print_dtrace(int frame, uint32_t pc, uint8_t op, uint16_t d_before, uint16_t d_after,
                         uint16_t s_before, uint16_t s_after) {
  fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", frame, pc & 0xFFFFFF, op,
          d_before, d_after, s_before, s_after);
}

void interp_print_cyc(int frame, uint32_t pc, uint8_t op, int cycles, uint32_t bus_xfers, uint64_t bus_master,
                      uint32_t internal, uint64_t now) {
  // Master clocks for the instruction: the bus part is already in master clocks, and each internal
  // cycle adds 6. With bus_master = 16 and internal = 2 the delta is 28.
  unsigned long long delta = (unsigned long long)bus_master + 6ull * internal;
  fprintf(stderr, "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu now=%llu\n",
          frame, pc & 0xFFFFFF, op, cycles, bus_xfers, (unsigned long long)bus_master, internal, delta,
          (unsigned long long)now);
}

void interp_print_xce(int frame, uint32_t pc, int e_before, int e_after, uint16_t sp) {
  fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", frame, pc & 0xFFFFFF, e_before, e_after, sp);
}

void interp_set_c2w_window(uint32_t lo24, uint32_t hi24) {
  s_lines.c2w_lo = lo24 & 0xFFFFFF;
  s_lines.c2w_hi = hi24 & 0xFFFFFF;
}

bool interp_print_c2w(int frame, uint32_t pc, unsigned m, unsigned x, unsigned e, uint8_t db, uint16_t sp,
                      uint16_t a, const uint8_t bytes[4], const uint8_t sdd1[4]) {
  pc &= 0xFFFFFF;
  // The window is tested before the limit is charged, so PCs outside it use up none of the 3,000
  // lines. The initial window 1..0 rejects every PC.
  if (pc < s_lines.c2w_lo || pc > s_lines.c2w_hi) return false;
  if (s_lines.c2w_lines >= 3000) return false;
  s_lines.c2w_lines++;
  static const uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  static const uint8_t zero[4] = {0, 0, 0, 0};
  if (!sdd1) sdd1 = none;
  if (!bytes) bytes = zero;
  fprintf(stderr,
          "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X r4805=%02X "
          "r4806=%02X r4807=%02X\n",
          frame, pc, m, x, e, db, sp, a, bytes[0], bytes[1], bytes[2], bytes[3], sdd1[0], sdd1[1], sdd1[2],
          sdd1[3]);
  return true;
}

// Appends " $%06X/%02X" for the last `want` trace entries before step `steps`.
static void print_prior(const InterpTraceEntry* trace, long steps, long want) {
  if (!trace || steps <= 0) return;
  // Early in a run there are fewer steps than wanted: 5 steps with want = 16 print entries 0 to 4.
  // The cut to 256 keeps a larger want from printing the same slots twice.
  long n = steps < want ? steps : want;
  if (n > INTERP_STEP_TRACE) n = INTERP_STEP_TRACE;
  for (long k = steps - n; k < steps; k++) {
    const InterpTraceEntry& t = trace[(unsigned long)k % INTERP_STEP_TRACE];
    fprintf(stderr, " $%06X/%02X", t.pc & 0xFFFFFF, t.op);
  }
}

bool interp_print_cop(uint32_t pc, unsigned m, unsigned x, uint8_t db, uint16_t sp, uint16_t a,
                      const InterpTraceEntry* trace, long steps) {
  if (s_lines.cop_lines >= 8) return false;
  s_lines.cop_lines++;
  fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc & 0xFFFFFF, m, x, db, sp,
          a);
  print_prior(trace, steps, 16);
  fputc('\n', stderr);
  return true;
}

bool interp_print_low_exec(uint32_t from_pc, uint8_t from_op, uint32_t to_pc, unsigned m, unsigned x,
                           uint8_t db, uint16_t sp, uint16_t a, const InterpTraceEntry* trace, long steps) {
  // Bit 15 of the addresses is not tested here, so a call made for any other transfer would print
  // too and use up one of the 8 lines.
  if (s_lines.low_exec_lines >= 8) return false;
  s_lines.low_exec_lines++;
  fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
          from_pc & 0xFFFFFF, from_op, to_pc & 0xFFFFFF, m, x, db, sp, a);
  print_prior(trace, steps, 64);
  fputc('\n', stderr);
  return true;
}

void interp_print_yield_stack(int frame, uint32_t bounce, uint16_t sp_pre, uint16_t sp_unwind, uint32_t resume) {
  fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n", frame,
          bounce & 0xFFFFFF, sp_pre, sp_unwind, resume & 0xFFFFFF);
}
