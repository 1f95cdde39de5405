// The interpreter's bounce into compiled code with the entry looked up once:
// whether the call's target has an entry for the mode, the return offset of
// its record and the entry itself come from one search of the table.
#pragma once
#include <cstdint>

#include "lumenforge/runtime/compiled_entries.h"

// The entry for the mode at target, or at its bank mirror when target has none
// (null when neither has one or a RAM guard refuses), as has_compiled_entry and
// interp_bounce_to_compiled find it; *return_offset is
// compiled_entry_return_offset (target).
// (Recent answers that need neither a RAM guard nor the mirror's mapping are
// remembered by target; installing or registering tables forgets them.)
CompiledEntryFn compiled_entry_for_bounce(CpuState* cpu, uint32_t target, uint8_t* return_offset);
// The same look-up without the remembered answers (nothing remembered either).
CompiledEntryFn compiled_entry_for_bounce_long(CpuState* cpu, uint32_t target, uint8_t* return_offset);
// interp_bounce_to_compiled with the entry compiled_entry_for_bounce found.
int interp_bounce_to_entry(CpuState* cpu, CompiledEntryFn entry, uint8_t call_kind);
