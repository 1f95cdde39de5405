// AOT resume: the compiled frames a yield or a bail abandons are kept on the
// bridge's aot_resume_stack, so that the scheduler-mode run that later reaches
// their code can continue inside the compiled routine (a case of the program
// module's resume table) instead of interpreting the rest of it.
//
// On only when LUMENFORGE_AOT_RESUME allows it, no target file is set, the
// module's resume table has entries and LLE bounce is on; off, nothing is
// recorded and nothing is looked up.
#pragma once
#include <cstdint>

#include "lumenforge/runtime/bridge_state.h"

bool aot_resume_on();
// A yield at pc: the RecompCallStack frames from the top down to the bounce
// owner's stack length with call kind 2 or 3 (unless a return is pending).
void aot_resume_record_yield(uint32_t pc);
// A bail at pc with entry S entry_s and call kind hrv while a bounce owns the
// level: the frames from the stack when the top frame was entered at entry_s,
// otherwise the bail's own frame {pc, S, entry_s, hrv} and the frames below.
void aot_resume_record_bail(uint32_t pc, uint16_t s, uint16_t entry_s, uint8_t hrv);
// The run loop's check before an instruction at pc with stack pointer s: when
// pc is the noted bail PC or s is the top entry's S, the top entry is taken
// (popped) into *out. The note is cleared when used.
bool aot_resume_take(uint32_t pc, uint16_t s, AotResumeFrame* out);
// Where an AOT resume case returns to: the return address on the stack page at
// frame.ret + 1 (+ 1), in the bank at frame.ret + 3 for a JSL frame, else in
// site's bank.
uint32_t aot_resume_continuation(const uint8_t* wram, const AotResumeFrame& frame, uint32_t site);
