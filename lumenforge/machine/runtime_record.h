// The compiled-code runtime's state of one machine, held by the machine record
// as g_machine.runtime: the interpreter bridge, the compiled call stack, the
// deadlines and the step gate, the idle-wait detectors, the watchdog and the
// refresh charge. The runtime folder works on it through the aliases its
// headers give. Every record here is plain data with constant initialisers, so
// the machine record is initialised before any code runs.
#pragma once
#include <cstdint>

#include "lumenforge/machine/bridge_record.h"

struct Runtime {
  BridgeRecord bridge;
};
