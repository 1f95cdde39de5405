// The title's desktop descriptor: what Starward Saga hands to the desktop host.
#pragma once

#include "lumenforge/desktop/session/desktop_descriptor.h"

// Built on the first call (from main, after the generated program has
// registered itself).
const DesktopDescriptor* starward_descriptor();
// A fresh descriptor: the expected ROM's SHA-256 and CRC-32 are the generated
// program's image digests, or null (any image accepted) without a generated
// program.
DesktopDescriptor starward_make_descriptor();
