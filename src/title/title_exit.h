// The title layer's exit reports: registered on first use, printed at process
// exit in reverse order of registration, after the layer builder thread has
// been stopped (it may still be building while the reports read its counters).
#pragma once

// Registers a report once (a second registration of the same function is ignored).
void title_exit_register(void (*report)());
// Runs every registered report now, newest first, and forgets them (the
// process's exit handler; tests call it directly).
void title_exit_run();
// Called first by title_exit_run: stops background work of the title layer.
void title_exit_set_stopper(void (*stop)());
