// Host settings from the environment.
#pragma once

// LUMENFORGE_<name>, then <descriptor env_prefix>_<name>; null when neither is set
// and non-empty.
const char* desktop_getenv(const char* name);
