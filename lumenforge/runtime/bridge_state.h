// The interpreter bridge's state under its short names: what the step gate,
// the resume stack and the bridge's own files read without the bridge's
// operations (interp_bridge.h).
#pragma once

#include "lumenforge/machine/machine_record.h"

// The bridge's state is the machine's (BridgeRecord, bridge_record.h); its hot
// members keep their names.
inline constexpr BridgeState& g_bridge = g_machine.runtime.bridge.state;
// 1 while the interpreter owns execution, 0 while a bounce runs compiled code.
inline constexpr bool& g_interp_active = g_machine.runtime.bridge.interp_active;
