// The frame watchdog: compiled code checks it before every guest instruction
// (and the speculative step budget with it); a frame that runs longer than the
// limit in processor time prints the recompiled call stack, clears the bridge's
// run levels and long-jumps back to the frame runner's jump point.
#pragma once
#include <csetjmp>

#include "lumenforge/machine/machine_record.h"

// Jump point of the watchdog: the frame runner sets it before the game's
// run-frame operation; a tripped watchdog long-jumps here (the machine's,
// with the rest of the watchdog's state in g_machine.runtime.watchdog).
inline constexpr jmp_buf& g_watchdog_env = g_machine.runtime.watchdog.env;

// Called before every compiled guest instruction.
void WatchdogCheck();
// Starts the frame's clock (and clears the recompiled call stack).
void watchdog_arm();
bool watchdog_tripped();
// Limit in seconds of processor time (5.0; tests may lower it).
void watchdog_set_limit(double seconds);
double watchdog_limit();
