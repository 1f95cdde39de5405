// A hidden run of guest code whose effects on the machine are taken back: the
// machine's sections, its timing record, the DMA channels and the whole PPU
// record are put back as they were, whatever the function did or however far it
// got. Lines drawn meanwhile into the host's picture buffers stay there until
// the real run draws them again.
#pragma once
#include <cstdint>

typedef int (*SpeculativeFn)(void* data);

// Runs fn(data) with the PPU's history, audio output, MSU-1 and APU port side
// effects held off and at most step_budget guest steps (each watchdog check or
// interpreted step uses one; at zero the run is cut short). Runs only on the
// guest thread, with a machine, outside another speculative run, with the
// recompiled call stack empty and the interpreter bridge idle. Result: fn's
// result, or 0 when it did not run or was cut short.
int speculative_run(SpeculativeFn fn, void* data, int32_t step_budget);
