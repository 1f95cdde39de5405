// Traces and ring dumps of interpreted execution.
//
// Three process-wide rings (one record, InterpRings g_interp_rings) record what
// the interpreter bridge did: every interpreted instruction (recent steps),
// control transfers (edges) and writes of the guest main thread's resume PC. The bridge records into them; the
// dumps print them to a file (null = standard error). The line printers below
// own the formats of the bridge's optional trace lines and their per-process
// line limits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Per-run traces kept by a bridge run ----
struct InterpTraceEntry {
  uint32_t pc;  // 24-bit
  uint8_t op;
};
constexpr int INTERP_HEAD_TRACE = 8;
constexpr int INTERP_STEP_TRACE = 256;  // indexed by step mod 256

// "[interp_trace] BAIL ..." with up to 8 head entries and the last
// min(total_steps, 48) entries of the 256-entry trace (trace may be null).
void interp_trace_dump(uint32_t entry_pc, const InterpTraceEntry* head, int head_count,
                       const InterpTraceEntry* trace, long total_steps);

// ---- Recent-steps ring (8,192 entries) ----
constexpr int INTERP_RECENT_CAPACITY = 8192;
struct InterpRecentEntry {
  uint32_t pc;
  int frame;
  uint16_t s;
  uint8_t op;
  uint8_t pad;
};
// Writes an entry on every interpreted instruction, inline (the ring is in
// InterpRings below).
inline void interp_recent_record(uint32_t pc, int frame, uint16_t s, uint8_t op);
uint64_t interp_recent_count();
bool interp_recent_get(uint64_t k, InterpRecentEntry* out);  // write number k

// ---- Edge ring (16,384 entries) ----
constexpr int INTERP_EDGE_CAPACITY = 16384;
enum InterpEdgeKind : uint8_t {
  EDGE_BRANCH = 1,
  EDGE_JUMP = 2,
  EDGE_CALL = 3,
  EDGE_RETURN = 4,
  EDGE_VECTOR = 5,
  EDGE_EXTERNAL = 6,
  EDGE_COMPILED_CALL = 7,
  EDGE_ENTRY = 8,
};
struct InterpEdgeEntry {
  uint32_t from;
  uint32_t to;
  int first_frame;
  int last_frame;
  uint32_t count;
  uint16_t s;
  uint8_t kind;
  uint8_t op;
};
const char* interp_edge_kind_name(int kind);
// A record equal in (from, to, kind) to one of the last 8 is counted there
// (count + 1, last frame = frame); otherwise a new record is appended.
void interp_edge_record(uint32_t from, uint32_t to, int kind, int frame, uint16_t s, uint8_t op);
uint64_t interp_edge_count();
bool interp_edge_get(uint64_t k, InterpEdgeEntry* out);

// ---- Resume-PC ring (1,024 entries) ----
constexpr int INTERP_RESUME_CAPACITY = 1024;
enum InterpResumeReason : uint8_t {
  RESUME_IRQ_PENDING = 0,
  RESUME_DEADLINE = 1,
  RESUME_D9_IRQ = 2,
  RESUME_D9_DEADLINE = 3,
  RESUME_QUIESCENT = 4,
  RESUME_STABLE_POLL = 5,
  RESUME_JOYPAD_WAIT = 6,
  RESUME_NESTED_HANDOFF = 7,
  RESUME_YIELD_FLAG = 8,
  RESUME_WAI = 9,
  RESUME_DEADLINE_UNWIND = 10,
  RESUME_YIELD_UNWIND = 11,
  RESUME_YIELD_PRIMITIVE = 12,
  RESUME_STEP_CAP = 13,
  RESUME_EXTERNAL = 14,
  RESUME_ROLLBACK = 15,
};
enum InterpResumeKind : uint8_t {
  RESUME_KIND_SET = 0,
  RESUME_KIND_UNWIND_ARM = 1,
  RESUME_KIND_UNWIND_CONSUME = 2,
  RESUME_KIND_RESTORE = 3,
};
struct InterpResumeEntry {
  uint32_t old_pc;
  uint32_t new_pc;
  int frame;
  uint16_t s;
  uint8_t reason;
  uint8_t kind;
  uint8_t depth;
  uint8_t sched_depth;
};
const char* interp_resume_reason_name(int reason);  // "?" for unknown
const char* interp_resume_kind_name(int kind);      // "?" for unknown
void interp_resume_record(uint32_t old_pc, uint32_t new_pc, int frame, uint16_t s, int reason, int kind,
                          int depth, int sched_depth);
uint64_t interp_resume_count();
bool interp_resume_get(uint64_t k, InterpResumeEntry* out);

// ---- The rings ----
// Each ring holds its last CAPACITY records; a count is the records ever
// written (record k is at k mod CAPACITY). The key of edge record n is in
// edge_keys[n mod 8] as (from | to << 24 | kind << 48) + 1, so a zeroed slot
// matches no record.
struct InterpRings {
  InterpRecentEntry recent[INTERP_RECENT_CAPACITY];
  uint64_t recent_count;
  InterpEdgeEntry edges[INTERP_EDGE_CAPACITY];
  uint64_t edge_count;
  uint64_t edge_keys[8];
  InterpResumeEntry resume[INTERP_RESUME_CAPACITY];
  uint64_t resume_count;
};
// One set per process (what the bridges of the process did, for the dumps).
extern InterpRings g_interp_rings;

static_assert(sizeof(InterpRecentEntry) == 12 && offsetof(InterpRecentEntry, frame) == 4 &&
                  offsetof(InterpRecentEntry, s) == 8 && offsetof(InterpRecentEntry, op) == 10 &&
                  __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a recent entry is written as its first 8 bytes and its last 4");
inline void interp_recent_record(uint32_t pc, int frame, uint16_t s, uint8_t op) {
  // Two stores: PC and frame, then S, opcode and the zero pad byte.
  const uint64_t pc_frame = (pc & 0xFFFFFF) | (uint64_t)(uint32_t)frame << 32;
  const uint32_t s_op = s | (uint32_t)op << 16;
  char* const e = (char*)&g_interp_rings.recent[g_interp_rings.recent_count % INTERP_RECENT_CAPACITY];
  __builtin_memcpy(e, &pc_frame, 8);
  __builtin_memcpy(e + 8, &s_op, 4);
  g_interp_rings.recent_count++;
}

// Empties the three rings (tests, fresh sessions).
void interp_rings_clear();

// ---- Dumps (file null = standard error) ----
void interp_recent(int n, FILE* f);  // n <= 0 or beyond the records: all recorded
void interp_edges(int n, FILE* f);
void interp_resume(int n, FILE* f);
// interp_recent(n), interp_edges(n / 4, or n when n < 4), interp_resume(64).
void interp_dump_all(int n, FILE* f);

// ---- Trace lines of a bridge run (standard error) ----
void interp_print_pctrace_step(long step, uint32_t pc, uint8_t op);
void interp_print_pctrace_pre(long step, uint32_t pc);
void interp_print_pctrace_post(long step, int cycles, uint8_t pb, uint16_t pc);
void interp_print_dtrace(int frame, uint32_t pc, uint8_t op, uint16_t d_before, uint16_t d_after,
                         uint16_t s_before, uint16_t s_after);
void interp_print_cyc(int frame, uint32_t pc, uint8_t op, int cycles, uint32_t bus_xfers,
                      uint64_t bus_master, uint32_t internal, uint64_t now);
void interp_print_xce(int frame, uint32_t pc, int e_before, int e_after, uint16_t sp);
// The window of 24-bit PCs that "[c2w]" watches, inclusive; a title sets its
// own (none is set by default, and lo > hi watches nothing).
void interp_set_c2w_window(uint32_t lo24, uint32_t hi24);
// "[c2w]" for PCs in the watched window, at most 3,000 lines per process; bytes
// are the four bytes at PC..PC+3, sdd1 the registers $4804-$4807 (or $FF each).
// Returns false once the limit is reached or the PC is outside the window.
bool interp_print_c2w(int frame, uint32_t pc, unsigned m, unsigned x, unsigned e, uint8_t db, uint16_t sp,
                      uint16_t a, const uint8_t bytes[4], const uint8_t sdd1[4]);
// "[interp_cop]" with up to 16 prior entries of the 256-entry trace (oldest
// first; steps = the run's step count so far); at most 8 per process.
bool interp_print_cop(uint32_t pc, unsigned m, unsigned x, uint8_t db, uint16_t sp, uint16_t a,
                      const InterpTraceEntry* trace, long steps);
// "[interp_low_exec]" when execution went from an address with bit 15 set to one
// with it clear, with up to 64 prior trace entries; at most 8 per process.
bool interp_print_low_exec(uint32_t from_pc, uint8_t from_op, uint32_t to_pc, unsigned m, unsigned x,
                           uint8_t db, uint16_t sp, uint16_t a, const InterpTraceEntry* trace, long steps);
void interp_print_yield_stack(int frame, uint32_t bounce, uint16_t sp_pre, uint16_t sp_unwind, uint32_t resume);
// Forgets the per-process line counters (tests).
void interp_trace_limits_reset();
