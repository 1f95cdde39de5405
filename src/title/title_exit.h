// The title layer's exit reports: each registered with the process's exit
// handlers on first use, so that they print in reverse order of registration
// among every exit handler of the process.
#pragma once

// Registers a report once (a second registration of the same function is ignored).
void title_exit_register(void (*report)());
// Runs every registered report now, newest first, and forgets them (tests call
// it; at exit a forgotten report prints nothing).
void title_exit_run();
// Registers the stopper of background work of the title layer as the next exit
// handler: called right after the report that reads that work's counters, it
// runs before that report (and before every report registered earlier).
void title_exit_set_stopper(void (*stop)());
