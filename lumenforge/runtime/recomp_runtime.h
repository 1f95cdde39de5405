// The compiled-code runtime: the recompiled call stack (64 frames) with its two
// latches, the ancestor search that turns a return into a non-local return,
// frame-abandon accounting, the host-call bridge, the game binding and the
// exit report.
#pragma once
#include <cstdint>
#include <cstdio>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/cpu_state.h"

struct GameInfo;

// The call stack, its latches and continuations are the machine's
// (g_machine.runtime.calls, lumenforge/machine/runtime_record.h).

// g_current_function (hot state): the innermost frame's name; "(none)" when the
// stack is empty, "(host)" inside host_call_bridge.

// ---- Call stack ----
// Pushes a frame (entry_s = S, hrv = CpuState.host_return_valid, live = 1).
// Returns the frame index, or -1 when the stack is at its cap (the push is
// then counted as an overflow and the matching pop is skipped, so the frames
// below stay intact).
int recomp_stack_push(const char* name);
int recomp_stack_push_shadow(const char* name);  // same, live = 0
void recomp_stack_pop();
void recomp_stack_pop_unwind();
void recomp_stack_drop();
void recomp_stack_clear();
int recomp_stack_depth();
int recomp_stack_depth_after_pop();
bool recomp_stack_frame_get(int i, uint16_t* entry_s, uint8_t* hrv, int* tail);
// Raw frame view (i from 0 = outermost); false when i >= depth.
struct RecompFrameView {
  const char* name;
  uint16_t entry_s;
  uint8_t hrv, ret_size, live, tail;
};
bool recomp_stack_frame_view(int i, RecompFrameView* out);
void recomp_stack_set_top_entry_s(uint16_t entry_s);
void recomp_stack_clear_top_live();
// Pushes beyond the 64-frame cap since start-up (they are not recorded).
uint64_t recomp_stack_overflow_count();
void recomp_stack_print();
void recomp_stack_dump_match(FILE* f, uint16_t s);

// ---- Latches ----
void pending_return_set(uint16_t entry_s, uint8_t hrv);
bool pending_return_take(uint16_t* entry_s, uint8_t* hrv);
bool pending_return_valid();
void pending_return_save(PendingReturnLatch* rec);
void pending_return_restore(const PendingReturnLatch* rec);
void pending_target_set(uint32_t target, uint16_t entry_s, uint8_t hrv);
uint32_t pending_target_take(uint16_t* entry_s, uint8_t* hrv);

// Call sites waiting for their callee: a compiled JSR/JSL site or a bounce
// records where it continues (24-bit) and S after the callee's return, so that
// a computed transfer to exactly that place can finish as a plain return.
// The record belongs to the frame on top of the call stack when it is pushed.
void call_continuation_push(uint32_t cont24, uint16_t return_s);
void call_continuation_pop();
// The same two inline, for compiled call sites.
__attribute__((always_inline)) inline void call_continuation_push_inline(uint32_t cont24, uint16_t return_s) {
  CallStackRecord& c = g_machine.runtime.calls;
  if (__builtin_expect(c.cont_depth >= CALL_CONTINUATIONS, 0)) {
    c.cont_overflow++;
    return;
  }
  c.conts[c.cont_depth++] = {cont24 & 0xFFFFFF, return_s, c.frames.depth + c.frames.overflow_pending};
}
__attribute__((always_inline)) inline void call_continuation_pop_inline() {
  CallStackRecord& c = g_machine.runtime.calls;
  if (__builtin_expect(c.cont_overflow > 0, 0)) {
    c.cont_overflow--;
    return;
  }
  if (c.cont_depth > 0) c.cont_depth--;
}
// For the call site that a plain return would resume now: 1 when it recorded
// exactly (target, return_s), 0 when it recorded something else, -1 when it
// recorded nothing (code that does not keep the records).
int call_continuation_check(uint32_t target24, uint16_t return_s);
bool call_continuation_matches(uint32_t target24, uint16_t return_s);
int call_continuation_depth();

void bridge_nesting_enter();
void bridge_nesting_leave();
bool bridge_nesting_active();

int trap_ancestor_skip(uint16_t ret_s);
int return_frame_skip(uint16_t s);

// ---- Frame abandon and post-mortem blocks ----
int abandon_balanced(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t hrv);
void abandon_counters_get(uint64_t* total_hits, int* distinct_sites, uint64_t* overflowed_hits);
void abandon_reset();  // tests
void unresolved_abandons_write_json(FILE* f);
void stack_balance_write_json(FILE* f);
void stack_balance_report();

// ---- Host calls ----
void host_call_bridge(void (*fn)(void*), void* data);

// ---- Game binding and reports ----
void runtime_bind_game(const GameInfo* ops);
const GameInfo* runtime_bound_game();
const char* game_id_or_unknown();
// The post-mortem member "execution_share": the interpreter floor's share of
// the CPU cycles run so far ("interp_cycle_pct" = min(100, interp_cycles x 100
// / cpu_cycles), "aot_cycle_pct" the rest; both 0 before the first cycle).
void execution_share_write_json(FILE* f);
void execution_exit_report();
// The exit line itself (also used by tests); returns the length written, 0
// when it does not fit.
int execution_exit_line(char* buffer, int capacity);
