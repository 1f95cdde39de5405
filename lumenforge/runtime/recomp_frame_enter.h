// The call-stack side of a compiled entry's start in one call, for the
// template library's prologue (not for generated code): the frame pushed as
// recomp_stack_push pushes it, then the frame a tail-jumping caller left in
// the latch adopted as pending_return_take adopts it.
#pragma once
#include <cstdint>

// entry_s and hrv come in as the machine's S and call kind and are replaced
// by the latched frame's when there is one (true).
bool recomp_stack_push_adopting(const char* name, uint16_t* entry_s, uint8_t* hrv);
