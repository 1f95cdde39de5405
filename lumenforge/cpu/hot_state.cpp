// The hot state of guest execution (see hot_state.h).
#include "lumenforge/cpu/hot_state.h"

HotState g_hot = {0, nullptr, nullptr, nullptr, -1, 0, "(none)", 0, false};
