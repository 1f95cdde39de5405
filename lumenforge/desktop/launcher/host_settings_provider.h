// The host's own package on the Mods page: "snes-hd-mode7" with its feature
// "gpu-mode7" (the GPU renderer of mode 7 at output resolution), layered over
// whatever provider the title and the mods runtime compose.
#pragma once
#include "kestrel-ui/model/host_records.h"

// A provider that lists the host's package last; the given one unchanged when
// it already lists "snes-hd-mode7"/"gpu-mode7". Null gives a provider with the
// host's package alone. One wrap is live at a time: a later call replaces it.
KestrelLauncherCModProvider* host_settings_provider_wrap(KestrelLauncherCModProvider* provider);
