// The host's switches in the environment: a title may name them with its own
// prefix as well as with LUMENFORGE_.
#pragma once

// LUMENFORGE_<name>, then <descriptor env_prefix>_<name>; null when neither is set
// and non-empty.
const char* desktop_getenv(const char* name);
