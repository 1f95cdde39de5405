// The call-stack side of a compiled entry's start in one call, for the
// template library's prologue (inline in the entries, but not for generated
// code to call on its own): the frame pushed as
// recomp_stack_push pushes it, then the frame a tail-jumping caller left in
// the latch adopted as pending_return_take adopts it.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/machine_record.h"

// Frame i recorded as the top one (below the cap): the machine's S and
// call kind, its name the current function's.
__attribute__((always_inline)) inline void recomp_frame_record(CallFrames& f, int i, const char* name, bool live) {
  const uint8_t h = g_cpu.host_return_valid;
  f.name[i] = name;
  f.ret_size[i] = (h == 2 || h == 3) ? h : 0;
  f.entry_s[i] = g_cpu.S;
  f.hrv[i] = h;
  f.live[i] = live ? 1 : 0;
  f.tail[i] = 0;
  f.depth = i + 1;
  g_current_function = name;
}

// entry_s and hrv come in as the machine's S and call kind and are replaced
// by the latched frame's when there is one (true). The common case, a frame
// below the cap that the write log has no part in and an empty latch, is
// inline; everything else goes the full way.
bool recomp_stack_push_adopting_full(const char* name, uint16_t* entry_s, uint8_t* hrv);
__attribute__((always_inline)) inline bool recomp_stack_push_adopting(const char* name, uint16_t* entry_s, uint8_t* hrv) {
  CallStackRecord& c = g_machine.runtime.calls;
  int i = c.frames.depth;
  if (__builtin_expect(i < RECOMP_STACK_FRAMES && c.frames.wlog != 0 && !c.pending_return.valid, 1)) {
    // The frame as recomp_stack_push records it.
    c.frames.depth_after_pop = -1;
    recomp_frame_record(c.frames, i, name, true);
    return false;
  }
  return recomp_stack_push_adopting_full(name, entry_s, hrv);
}
