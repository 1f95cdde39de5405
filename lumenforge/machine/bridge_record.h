// The interpreter bridge's state of one machine (the runtime record's bridge
// member): plain data, so the machine record stays constant-initialised.
#pragma once
#include <cstdint>

struct BridgeRecord {};
