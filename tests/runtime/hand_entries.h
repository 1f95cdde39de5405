// Hand-written compiled entries for the routines of routines.s, written the way
// the generator writes them: one template call per guest instruction.
#pragma once
#include <cstdint>

#include "lumenforge/runtime/compiled_entries.h"

namespace rttest {

// How often each hand-written entry was entered (by its 24-bit home address).
int native_runs(uint32_t home);
void native_runs_reset();

// The table of the hand-written entries (sorted), and its RAM guard for the
// work-RAM routine at $7E:2000.
const CompiledEntryRecord* hand_entries(uint32_t* count);
const RamGuardRecord* hand_guards(uint32_t* count);
// Installs both as the compiled-entry tables.
void install_hand_entries();
// The bytes of the work-RAM routine (LDA #$33; STA $21; RTL).
extern const uint8_t kWramRoutine[5];

}  // namespace rttest
