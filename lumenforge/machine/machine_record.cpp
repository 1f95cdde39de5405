// The machine record (see machine_record.h).
#include "lumenforge/machine/machine_record.h"

// The CPU record starts as cpu_state_init leaves it, over the record's own RAM.
constinit MachineRecord g_machine = {
    {},
    {0, 0, 0, 0x01FF, 0, 0, 0, 0, 0x34, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, g_machine.ram, 0, 0, 0},
    nullptr,
    nullptr,
    0,
    0,
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
};

uint64_t machine_reset_count() { return g_machine.resets; }
void machine_reset_count_set(uint64_t count) { g_machine.resets = count; }
