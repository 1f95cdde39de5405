// Launch preparation (the commit before play), the hand-over of package variants to
// the host, temporary selections and the adoption of a host's effective set.
#pragma once
#include <string>

#include "lumenforge/mods/mod_runtime.h"

bool mod_launch_prepare(const std::string& rom_path, std::string* error);
void mod_register_package_variants(ModRuntime& rt);
