// The recompiled call stack, its latches, the ancestor search for non-local
// returns, frame-abandon accounting, the host-call bridge, the game binding and
// the exit report.
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/runtime/recomp_frame_enter.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/dsp_fallback.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/audio/msu1.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/machine_record.h"


namespace {

// The call stack, its latches and continuations, the bound game: the machine's.
constexpr CallStackRecord& s_calls = g_machine.runtime.calls;

// One row per distinct abandon site: abandon_balanced finds it by a linear search on site, so a
// site holds at most one row. The frames are the first and latest g_frame seen there, and last_hrv
// is the size actually applied, so the legacy value 1 shows up as 0.
struct UnresolvedAbandonSite {
  uint32_t site;
  uint64_t hits;
  int32_t first_frame, last_frame;
  uint8_t last_hrv;
};
// What the stack and the frame abandons have seen since start-up, the write
// log's frame and the exit report's registration: one report per process.
struct RecompDiag {
  // Only ever grows: recomp_stack_clear resets the pending overflow pushes but leaves this count
  // alone.
  uint64_t overflow_total = 0;   // pushes beyond the cap
  UnresolvedAbandonSite abandon[256] = {};
  int abandon_count = 0;
  // Counts every call of abandon_balanced, including those whose site found no free row.
  uint64_t abandon_total = 0;
  // Hits at sites that came after the table's 256 rows were taken; they have no row of their own
  // in the JSON.
  uint64_t abandon_overflow = 0;
  // Limits the legacy hrv warning to one until abandon_reset clears it.
  bool legacy_warned = false;
  bool exit_registered = false;
};
constinit RecompDiag s_diag;

// The stack-cap abort and the trap-ancestor diagnostics' switches: read once
// from the environment, the same for every machine.
struct RecompOptions {
  int stack_cap_abort = -1;  // -1 = not read
  int trap_read = 0;
  // LUMENFORGE_TRAP_ANCESTOR's copy with its fragments ended in place (each
  // cut to 63 characters), and the fragments.
  char* trap_text = nullptr;
  // The entries point into trap_text, so the two blocks have to live equally long; both are kept
  // once they are set.
  const char** trap_frag = nullptr;
  int trap_frag_count = 0;
  // Bounds, both inclusive, compared with g_frame; they count only while trap_range is set and
  // trap_hi is not 0.
  int trap_lo = 0, trap_hi = 0;
  bool trap_range = false;
};
constinit RecompOptions s_options;

// The first call reads the switch and stores 0 or 1 over the -1, so a later change of the
// environment has no effect.
bool stack_cap_abort() {
  if (s_options.stack_cap_abort < 0) s_options.stack_cap_abort = env_default_off("LUMENFORGE_STACK_CAP_ABORT") ? 1 : 0;
  return s_options.stack_cap_abort == 1;
}

// Splits the comma-separated name fragments and reads the optional frame range. The flag is set
// before the parsing, so a failed allocation is not tried again: the fragment count then stays 0
// and the diagnostics stay off.
void trap_read_options() {
  if (s_options.trap_read) return;
  s_options.trap_read = 1;
  const char* v = env_raw("LUMENFORGE_TRAP_ANCESTOR");
  if (v && *v) {
    int n = 1;
    // Fragments are one more than the commas: "a,b,c" gives n = 3, which is also the number of
    // passes the split loop below makes.
    for (const char* p = v; *p; p++) n += *p == ',';
    char* text = strdup(v);
    const char** frag = static_cast<const char**>(malloc(sizeof(const char*) * size_t(n)));
    if (text && frag) {
      char* p = text;
      for (int k = 0; k < n; k++) {
        // The comma is found before the fragment is cut to 63 characters, so the cut cannot lose
        // the start of the next one. An empty fragment, as between two adjacent commas, is kept,
        // and strstr finds it in any named frame.
        char* e = strchr(p, ',');
        if (e) *e = 0;
        if (strlen(p) > 63) p[63] = 0;
        frag[k] = p;
        p = e ? e + 1 : p;
      }
      s_options.trap_text = text;
      s_options.trap_frag = frag;
      s_options.trap_frag_count = n;
    } else {
      free(text);
      free(frag);
    }
  }
  const char* r = env_raw("LUMENFORGE_TRAP_ANCESTOR_FRAMES");
  // Both numbers are needed: "120-180" limits the diagnostics to frames 120 to 180, while "120"
  // alone parses one value and leaves the range off.
  if (r && sscanf(r, "%d-%d", &s_options.trap_lo, &s_options.trap_hi) == 2) s_options.trap_range = true;
}

// Tells whether an ancestor search should be logged: some recorded frame, from the outermost to
// the innermost, must have a name containing one of the fragments. Without fragments it answers at
// once and looks at neither the frame range nor the names.
bool trap_diag_applies(int top) {
  trap_read_options();
  if (s_options.trap_frag_count == 0) return false;
  if (s_options.trap_range && s_options.trap_hi != 0 && ((int)g_frame < s_options.trap_lo || (int)g_frame > s_options.trap_hi)) return false;
  for (int i = 0; i < top; i++) {
    const char* n = s_calls.frames.name[i];
    if (!n) continue;
    for (int k = 0; k < s_options.trap_frag_count; k++)
      if (strstr(n, s_options.trap_frag[k])) return true;
  }
  return false;
}

// Shared by the live and the shadow push. Returns the index of the new frame, or -1 at the cap,
// where the push is only counted so that its drop can be paired with it. In both cases
// g_current_function has to end up naming the code now entered; the cap path sets it itself.
int push_frame(const char* name, bool live) {
  // A push ends the validity of the depth noted by the last pop, so -1 tells a reader that
  // something was entered since.
  s_calls.frames.depth_after_pop = -1;
  if (s_calls.frames.depth > RECOMP_STACK_FRAMES - 1) {
    if (stack_cap_abort()) {
      fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)", s_calls.frames.depth);
      recomp_stack_print();
      fflush(stderr);
      abort();
    }
    // Not recorded (and not reported): its drop leaves the recorded frames,
    // which belong to entries still running (the non-local returns read
    // them; a pop of theirs would give a wrong skip and a wrong crash stack).
    s_calls.frames.overflow_pending++;
    s_diag.overflow_total++;
    g_current_function = name;
    return -1;
  }
  int i = s_calls.frames.depth;
  // Once the write log cannot arm it never can again (off, or its calls used
  // up): the question is not asked again.
  if (s_calls.frames.wlog == 0) {
    if (!wlog_can_arm()) {
      s_calls.frames.wlog = CALL_FRAMES_WLOG_NEVER;
    } else if (name) {
      const char* prefix = wlog_func_prefix();
      size_t n = strlen(prefix);
      if (strncmp(name, prefix, n) == 0) {
        // Stored as index + 1, so that 0 can mean not armed and the value equals the depth while
        // this frame is on top. A frame at index 2 stores 3; frames pushed above it raise the
        // depth to 4 and more, and the drop made at depth 3 ends the logged call.
        s_calls.frames.wlog = i + 1;
        wlog_call_begin(name);
      }
    }
  }
  recomp_frame_record(s_calls.frames, i, name, live);
  return i;
}

// Frames j in from..top-1 that are not tail frames.
int count_non_tail(int from, int top) {
  int n = 0;
  for (int j = from; j < top; j++)
    if (!s_calls.frames.tail[j]) n++;
  return n;
}

}  // namespace

int recomp_stack_push(const char* name) { return push_frame(name, true); }
int recomp_stack_push_shadow(const char* name) { return push_frame(name, false); }

// Undoes the latest push. Pushes beyond the cap are the newest ones, so they are paid off first,
// before any recorded frame is removed. Unlike recomp_stack_pop it leaves depth_after_pop as it
// is.
void recomp_stack_drop() {
  if (s_calls.frames.overflow_pending > 0) {
    // The matching push was not recorded: leave the recorded frames alone.
    s_calls.frames.overflow_pending--;
    g_current_function = s_calls.frames.depth > 0 ? s_calls.frames.name[s_calls.frames.depth - 1] : "(none)";
    return;
  }
  if (s_calls.frames.depth > 0) {
    // Has to come before the depth goes down: the armed value is compared with the depth that
    // still includes the logged frame.
    if (s_calls.frames.wlog == s_calls.frames.depth) {
      wlog_call_end();
      s_calls.frames.wlog = 0;
    }
    s_calls.frames.depth -= 1;
    g_current_function = s_calls.frames.depth > 0 ? s_calls.frames.name[s_calls.frames.depth - 1] : "(none)";
    if (!g_current_function) g_current_function = "(none)";
  } else {
    g_current_function = "(none)";
  }
}

// The common pop, a recorded frame the write log is not armed for, takes a
// short way (every compiled entry's return makes one).
void recomp_stack_pop() {
  CallFrames& fr = s_calls.frames;
  int d = fr.depth;
  // All three conditions matter: a pending overflow must be paid off first, an empty stack has
  // nothing to remove, and a frame the write log is armed for needs its wlog_call_end. The slow
  // way through recomp_stack_drop handles those cases.
  if (__builtin_expect(fr.overflow_pending == 0 && d > 0 && fr.wlog != d, 1)) {
    d -= 1;
    fr.depth = d;
    const char* n = d > 0 ? fr.name[d - 1] : nullptr;
    g_current_function = n ? n : "(none)";
    fr.depth_after_pop = d;
    return;
  }
  recomp_stack_drop();
  fr.depth_after_pop = fr.depth;
}
void recomp_stack_pop_unwind() { recomp_stack_pop(); }

// Empties the stack together with the records that refer to its frames: the return latch, the
// continuations and the nesting count. Overflow pushes still pending are forgotten too, so their
// drops must not follow.
void recomp_stack_clear() {
  s_calls.frames.depth = 0;
  s_calls.frames.overflow_pending = 0;
  s_calls.bridge_nesting = 0;
  s_calls.pending_return.valid = 0;
  s_calls.cont_depth = 0;
  s_calls.cont_overflow = 0;
  // The frames go without their drops: a logged call among them ends here
  // (its "# EXIT" line), or the log would go on writing the next code's
  // stores under that call's header and end it at an unrelated frame's drop.
  if (s_calls.frames.wlog > 0) {
    wlog_call_end();
    s_calls.frames.wlog = 0;
  }
  g_current_function = "(none)";
}

int recomp_stack_depth() { return s_calls.frames.depth; }
int recomp_stack_depth_after_pop() { return s_calls.frames.depth_after_pop; }
uint64_t recomp_stack_overflow_count() { return s_diag.overflow_total; }

// Answers only for live frames; a shadow frame, or one whose live flag was cleared, gives false
// just as an index out of range does. Each output may be null, and none is written on false.
// recomp_stack_frame_view reads a frame whatever its live flag.
bool recomp_stack_frame_get(int i, uint16_t* entry_s, uint8_t* hrv, int* tail) {
  if (i < 0 || i >= RECOMP_STACK_FRAMES || i >= s_calls.frames.depth || !s_calls.frames.live[i]) return false;
  if (entry_s) *entry_s = s_calls.frames.entry_s[i];
  if (hrv) *hrv = s_calls.frames.hrv[i];
  if (tail) *tail = s_calls.frames.tail[i];
  return true;
}

bool recomp_stack_frame_view(int i, RecompFrameView* out) {
  if (i < 0 || i >= s_calls.frames.depth || !out) return false;
  out->name = s_calls.frames.name[i];
  out->entry_s = s_calls.frames.entry_s[i];
  out->hrv = s_calls.frames.hrv[i];
  out->ret_size = s_calls.frames.ret_size[i];
  out->live = s_calls.frames.live[i];
  out->tail = s_calls.frames.tail[i];
  return true;
}

void recomp_stack_set_top_entry_s(uint16_t entry_s) {
  // While an overflow push is pending, the running entry has no record and the top recorded frame
  // belongs to an older one, so nothing is written. recomp_stack_clear_top_live and the latches
  // keep the same rule.
  if (s_calls.frames.depth > 0 && s_calls.frames.overflow_pending == 0) s_calls.frames.entry_s[s_calls.frames.depth - 1] = entry_s;
}

void recomp_stack_clear_top_live() {
  if (s_calls.frames.depth > 0 && s_calls.frames.overflow_pending == 0) s_calls.frames.live[s_calls.frames.depth - 1] = 0;
}

// Numbers the frames from the innermost, [0], outwards, whereas recomp_stack_dump_match prints the
// real indices, where 0 is the outermost.
void recomp_stack_print() {
  int d = s_calls.frames.depth;
  fprintf(stderr, "Recomp call stack (%d deep):\n", d);
  for (int k = 0; k < d && k < RECOMP_STACK_FRAMES; k++) {
    const char* n = s_calls.frames.name[d - 1 - k];
    fprintf(stderr, "  [%d] %s\n", k, n ? n : "?");
  }
}

// Lists the frames from the innermost outwards and marks those whose entry_s equals s. Passing s =
// 0 turns the marking off, so a frame entered with S = 0 is not marked either.
void recomp_stack_dump_match(FILE* f, uint16_t s) {
  if (!f) return;
  for (int i = s_calls.frames.depth - 1; i >= 0; i--) {
    const char* n = s_calls.frames.name[i];
    fprintf(f, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, s_calls.frames.entry_s[i], s_calls.frames.hrv[i], n ? n : "?",
            s_calls.frames.tail[i] ? " (tail)" : "", i == s_calls.frames.depth - 1 ? "   <- innermost" : "",
            (s != 0 && s_calls.frames.entry_s[i] == s) ? "   <== MATCH" : "");
  }
  fflush(f);
}

// ---- Latches ----
void pending_return_set(uint16_t entry_s, uint8_t hrv) {
  s_calls.pending_return.valid = 1;
  s_calls.pending_return.entry_s = entry_s;
  s_calls.pending_return.hrv = hrv;
}

// Works on the frame on top, so an entry pushes its own frame first. With entry_s given, a full
// latch is handed over and emptied, and the top frame becomes a tail frame with the latched hrv.
// With entry_s null, the top frame stops being live, even if the latch is empty, so the ancestor
// searches pass over it.
bool pending_return_take(uint16_t* entry_s, uint8_t* hrv) {
  // False when the running entry has no recorded frame. The latch is still consumed then, but no
  // frame is changed.
  bool top_ok = s_calls.frames.depth > 0 && s_calls.frames.overflow_pending == 0;
  if (entry_s) {
    if (!s_calls.pending_return.valid) return false;
    *entry_s = s_calls.pending_return.entry_s;
    if (hrv) *hrv = s_calls.pending_return.hrv;
    s_calls.pending_return.valid = 0;
    if (top_ok) {
      // The entry continues its predecessor's call instead of starting a new one. The flag makes
      // count_non_tail leave the frame out, so a later skip count does not include a return for
      // it.
      s_calls.frames.tail[s_calls.frames.depth - 1] = 1;
      s_calls.frames.hrv[s_calls.frames.depth - 1] = s_calls.pending_return.hrv;
    }
    return true;
  }
  if (top_ok) s_calls.frames.live[s_calls.frames.depth - 1] = 0;
  if (!s_calls.pending_return.valid) return false;
  if (hrv) *hrv = s_calls.pending_return.hrv;
  s_calls.pending_return.valid = 0;
  return true;
}

// Pushes a live frame and adopts a waiting return in one step. The short way out matches
// pending_return_take only for a non-null entry_s, since the null form clears the top frame's live
// flag even when the latch is empty.
bool recomp_stack_push_adopting_full(const char* name, uint16_t* entry_s, uint8_t* hrv) {
  push_frame(name, true);
  // An empty latch: pending_return_take would answer false and change nothing.
  if (__builtin_expect(!s_calls.pending_return.valid, 1)) return false;
  return pending_return_take(entry_s, hrv);
}

bool pending_return_valid() { return s_calls.pending_return.valid != 0; }
// Copies the latch whole, valid flag included, so restoring a copy taken while it was empty
// empties it again.
void pending_return_save(PendingReturnLatch* rec) {
  if (rec) *rec = s_calls.pending_return;
}
void pending_return_restore(const PendingReturnLatch* rec) {
  if (rec) s_calls.pending_return = *rec;
}

void pending_target_set(uint32_t target, uint16_t entry_s, uint8_t hrv) {
  // Target 0 is the mark for an empty latch, so setting a target whose low 24 bits are all zero
  // leaves nothing for pending_target_take to find.
  s_calls.pending_target.target = target & 0xFFFFFF;
  s_calls.pending_target.entry_s = entry_s;
  s_calls.pending_target.hrv = hrv;
}

// Returns the latched 24-bit target and empties the latch, or returns 0 and leaves the outputs
// unwritten. The frame on top takes over the latched hrv but, unlike in pending_return_take, is
// not marked as a tail frame.
uint32_t pending_target_take(uint16_t* entry_s, uint8_t* hrv) {
  if (s_calls.pending_target.target == 0) return 0;
  uint32_t t = s_calls.pending_target.target;
  if (entry_s) *entry_s = s_calls.pending_target.entry_s;
  if (hrv) *hrv = s_calls.pending_target.hrv;
  if (s_calls.frames.depth > 0 && s_calls.frames.overflow_pending == 0) s_calls.frames.hrv[s_calls.frames.depth - 1] = s_calls.pending_target.hrv;
  s_calls.pending_target = {0, 0, 0};
  return t;
}

void call_continuation_push(uint32_t cont24, uint16_t return_s) { call_continuation_push_inline(cont24, return_s); }
void call_continuation_pop() { call_continuation_pop_inline(); }

int call_continuation_check(uint32_t target24, uint16_t return_s) {
  // With overflow pending, the newest call site was counted but not stored, so the top record
  // belongs to an older site and must not be compared.
  if (s_calls.cont_overflow > 0 || s_calls.cont_depth == 0) return -1;
  const CallContinuation& c = s_calls.conts[s_calls.cont_depth - 1];
  // The record counts only for the frame that pushed it. Depth includes pending overflow pushes on
  // both sides, so an entry running beyond the cap is not taken for the last recorded frame.
  if (c.frame_depth != s_calls.frames.depth + s_calls.frames.overflow_pending) return -1;
  return (c.cont == (target24 & 0xFFFFFF) && c.return_s == return_s) ? 1 : 0;
}

bool call_continuation_matches(uint32_t target24, uint16_t return_s) {
  return call_continuation_check(target24, return_s) == 1;
}

int call_continuation_depth() { return s_calls.cont_depth + s_calls.cont_overflow; }

void bridge_nesting_enter() { s_calls.bridge_nesting++; }
void bridge_nesting_leave() {
  // Stops at 0, so a leave without its enter, for instance after recomp_stack_clear, cannot make
  // the count negative.
  if (s_calls.bridge_nesting > 0) s_calls.bridge_nesting--;
}
bool bridge_nesting_active() { return s_calls.bridge_nesting > 0; }

// Finds the nearest live ancestor whose entry_s equals ret_s and returns how many frames the
// return has to skip, or -1 if there is none. The search starts at top - 2 because the running
// frame is not its own ancestor.
int trap_ancestor_skip(uint16_t ret_s) {
  int top = s_calls.frames.depth;
  if (top < 2 || top > RECOMP_STACK_FRAMES) return -1;
  int result = -1;
  for (int i = top - 2; i >= 0; i--) {
    if (s_calls.frames.live[i] && s_calls.frames.entry_s[i] == ret_s) {
      // The 1 stands for frame i + 1, directly above the match, whether or not it is a tail frame;
      // above it only non-tail frames count. With top = 5, a match at i = 1 and frame 4 a tail
      // frame, frames 3 and 4 add 1 and the skip is 2. A match at i = top - 2 gives 1.
      result = 1 + count_non_tail(i + 2, top);
      break;
    }
  }
  if (trap_diag_applies(top)) {
    fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", (int)g_frame, ret_s, top, result);
    recomp_stack_dump_match(stderr, ret_s);
  }
  return result;
}

// Like trap_ancestor_skip, but s is the stack pointer after the return address has been pulled. A
// frame with entry_s = $1FF0 and ret_size = 3 matches s = $1FF3. The cast keeps the sum in 16
// bits, so $FFFE + 2 matches $0000.
int return_frame_skip(uint16_t s) {
  int top = s_calls.frames.depth;
  if (top < 2 || top > RECOMP_STACK_FRAMES) return -1;
  for (int i = top - 2; i >= 0; i--) {
    if (s_calls.frames.live[i] && (uint16_t)(s_calls.frames.entry_s[i] + s_calls.frames.ret_size[i]) == s)
      return 1 + count_non_tail(i + 2, top);
  }
  return -1;
}

// ---- Abandon accounting ----
int abandon_balanced(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  if (hrv == 1) {
    if (!s_diag.legacy_warned) {
      s_diag.legacy_warned = true;
      fprintf(stderr,
              "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 a "
              "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry baseline only\n",
              site, cpu ? cpu->S : 0, entry_s);
    }
    // As a size, 1 would move S one byte into the frame; with 0, S goes back to exactly entry_s.
    hrv = 0;
  }
  s_diag.abandon_total++;
  int found = -1;
  for (int k = 0; k < s_diag.abandon_count; k++)
    if (s_diag.abandon[k].site == site) {
      found = k;
      break;
    }
  if (found < 0) {
    if (s_diag.abandon_count < 256) {
      found = s_diag.abandon_count++;
      // Starts with 0 hits because the shared update below counts this first one too. The whole
      // row is overwritten, which is why abandon_reset only has to set the row count to 0.
      s_diag.abandon[found] = {site, 0, (int32_t)g_frame, (int32_t)g_frame, hrv};
      fprintf(stderr,
              "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side effects "
              "SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
              site, (int)g_frame, entry_s, hrv);
    } else {
      s_diag.abandon_overflow++;
    }
  }
  if (found >= 0) {
    s_diag.abandon[found].hits++;
    s_diag.abandon[found].last_frame = (int32_t)g_frame;
    s_diag.abandon[found].last_hrv = hrv;
  }
  if (cpu) cpu->S = (uint16_t)(entry_s + hrv);
  return 0;
}

void abandon_counters_get(uint64_t* total_hits, int* distinct_sites, uint64_t* overflowed_hits) {
  if (total_hits) *total_hits = s_diag.abandon_total;
  if (distinct_sites) *distinct_sites = s_diag.abandon_count;
  if (overflowed_hits) *overflowed_hits = s_diag.abandon_overflow;
}

void abandon_reset() {
  s_diag.abandon_count = 0;
  s_diag.abandon_total = 0;
  s_diag.abandon_overflow = 0;
  s_diag.legacy_warned = false;
}

// Writes one member of a larger JSON object. It ends with a comma, so the caller must write
// another member after it.
void unresolved_abandons_write_json(FILE* f) {
  if (!f) return;
  fprintf(f, "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n    "
             "\"overflowed_hits\": %llu,\n    \"sites\": [",
          (unsigned long long)s_diag.abandon_total, s_diag.abandon_count, (unsigned long long)s_diag.abandon_overflow);
  for (int k = 0; k < s_diag.abandon_count; k++) {
    const UnresolvedAbandonSite& a = s_diag.abandon[k];
    fprintf(f, "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, \"last_hrv\": %u}",
            k ? "," : "", a.site, (unsigned long long)a.hits, a.first_frame, a.last_frame, a.last_hrv);
  }
  fprintf(f, "\n    ]\n  },\n");
}

void stack_balance_write_json(FILE* f) {
  if (!f) return;
  fprintf(f, "  \"stack_balance\": [],\n");
  fprintf(f, "  \"stack_balance_disabled\": true,\n");
}

void stack_balance_report() {
  fprintf(stderr, "=== stack-balance auditor: disabled ===\n");
  fflush(stderr);
}

// ---- Host calls ----
void host_call_bridge(void (*fn)(void*), void* data) {
  // Everything a guest call in progress owns is set aside while the host runs.
  static_assert(sizeof(CallFrames) < 2048, "call stack copy stays small");
  // This copy also carries overflow_pending, depth_after_pop and the armed write-log frame, so the
  // one assignment after the call restores them all.
  CallFrames saved_stack = s_calls.frames;
  const char* saved_name = g_current_function;
  PendingReturnLatch saved_ret = s_calls.pending_return;
  PendingTarget saved_target = s_calls.pending_target;
  int saved_nesting = s_calls.bridge_nesting;
  uint8_t saved_hrv = g_cpu.host_return_valid;
  int saved_cont_depth = s_calls.cont_depth, saved_cont_overflow = s_calls.cont_overflow;
  // Host-side calls record their call sites above the guest's (which stay
  // in place); the balance is restored below.

  s_calls.frames.depth = 0;
  s_calls.frames.overflow_pending = 0;
  s_calls.frames.depth_after_pop = -1;
  g_current_function = "(host)";
  // (The write log's armed frame, if any, is the guest's: the host's frames
  // start unarmed; the frames' copy brings it back.)
  if (s_calls.frames.wlog > 0) s_calls.frames.wlog = 0;
  s_calls.pending_return.valid = 0;
  s_calls.bridge_nesting = 0;
  s_calls.pending_target = {0, 0, 0};
  g_cpu.host_return_valid = 0;

  if (fn) fn(data);

  // Has to run before the restore, which would overwrite the evidence. Frames or latches left by
  // the host context belong to a call that never finished, and going on would drop it silently, so
  // the process aborts.
  if (s_calls.pending_return.valid || s_calls.bridge_nesting != 0 || s_calls.pending_target.target != 0 || s_calls.frames.depth != 0) {
    fprintf(stderr, "[cpu] host context returned with an unfinished guest call\n");
    fflush(stderr);
    abort();
  }
  s_calls.frames = saved_stack;
  s_calls.cont_depth = saved_cont_depth;
  s_calls.cont_overflow = saved_cont_overflow;
  g_current_function = saved_name;
  s_calls.pending_return = saved_ret;
  s_calls.pending_target = saved_target;
  s_calls.bridge_nesting = saved_nesting;
  g_cpu.host_return_valid = saved_hrv;
}

// ---- Game binding and reports ----
static void exit_handler() { execution_exit_report(); }

// Binds the game and sets up what depends on it; ops may be null, in which case the coverage
// default is off and game_id_or_unknown answers "unknown".
void runtime_bind_game(const GameInfo* ops) {
  s_calls.bound_game = ops;
  game_info_bind(const_cast<GameInfo*>(ops));
  execution_mode(1);
  // The S-DSP's falls to its per-clock model count in the exit report.
  dsp_set_fallback_note(floor_fallback_note);
  // Binding again must not register the handler again, since atexit runs it once for each
  // registration and the exit report would be repeated.
  if (!s_diag.exit_registered) {
    s_diag.exit_registered = true;
    atexit(exit_handler);
  }
  state_extra_size_hook_set(nullptr);
  tier2_set_game_default(ops && ops->coverage_default_on != 0);
  msu1_init();
}

const GameInfo* runtime_bound_game() { return s_calls.bound_game; }

const char* game_id_or_unknown() {
  if (!s_calls.bound_game || !s_calls.bound_game->id) return "unknown";
  return s_calls.bound_game->id;
}

int execution_exit_line(char* buffer, int capacity) {
  uint64_t dispatches = 0, misses = 0;
  dispatch_counters_get(&dispatches, &misses);
  uint64_t icycles = 0, iinsns = 0;
  int frame = 0;
  bridge_execution_share(&icycles, &iinsns, &frame);
  uint64_t total = g_cpu.cycles;
  // Held at 0 when the interpreter's count reaches or exceeds the total, as the unsigned
  // difference would otherwise wrap to a huge number.
  uint64_t native = icycles < total ? total - icycles : 0;
  int n = snprintf(buffer, (size_t)capacity,
                   "{\"lumenforge_execution\":{\"event\":\"exit\",\"frame\":%d,\"native_dispatches\":%llu,"
                   "\"dispatch_misses\":%llu,\"native_bus_cycles\":%llu,\"interpreted_bus_cycles\":%llu,"
                   "\"interpreted_instructions\":%llu,\"tier_downs\":%ld,\"native_service_fallbacks\":%u}}\n",
                   frame, (unsigned long long)dispatches, (unsigned long long)misses, (unsigned long long)native,
                   (unsigned long long)icycles, (unsigned long long)iinsns, (long)bridge_use_count(),
                   floor_fallback_count());
  // snprintf returns the length it needed, without the terminator, so n == capacity already means
  // a cut line. On 0 the buffer may hold part of the text and should not be printed.
  if (n < 0 || n >= capacity) return 0;
  return n;
}

void execution_share_write_json(FILE* f) {
  if (!f) return;
  uint64_t icycles = 0, iinsns = 0;
  int frame = 0;
  bridge_execution_share(&icycles, &iinsns, &frame);
  // Both shares are of the CPU's cycles: the interpreter's count is in CPU
  // cycles too (master clocks are only reported).
  const uint64_t cpu = g_cpu.cycles, master = g_cpu.master;
  double pct = cpu ? 100.0 * double(icycles) / double(cpu) : 0.0;
  // The cap also keeps the compiled share, 100 - pct, from going below 0. With 250 interpreted
  // cycles out of 1000 the two shares are 25.0000 and 75.0000.
  if (pct > 100) pct = 100;
  fprintf(f,
          "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, \"cpu_cycles\": %llu, "
          "\"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f},\n",
          frame, (unsigned long long)iinsns, (unsigned long long)icycles, (unsigned long long)cpu,
          (unsigned long long)master, pct, cpu ? 100.0 - pct : 0.0);
}

void execution_exit_report() {
  ppu_services_report(stderr);
  dsp_services_report(stderr, dsp_reference_clock_count());
  char line[512];
  // A line that did not fit is left out altogether, so a reader of stderr does not meet half a
  // JSON object.
  if (execution_exit_line(line, (int)sizeof line)) fputs(line, stderr);
  fflush(stderr);
}
