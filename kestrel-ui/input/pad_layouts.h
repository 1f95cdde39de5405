// The pad binding layouts of the launcher's platforms (PadBindSpec records) and
// the path of input.ini beside a binding file.
#pragma once
#include "kestrel-ui/input/pad_bind_store.h"

extern const PadBindSpec kui_psx_pad_spec;   // psx and ps2: 24 controls
extern const PadBindSpec kui_n64_pad_spec;   // 18 controls
extern const PadBindSpec kui_snes_pad_spec;  // 12 controls
extern const PadBindSpec kui_gba_pad_spec;   // 20 controls: 10 and their alternates

// The part of path up to and including its last '/', then name (the bare name
// when path has no '/'), cut to the buffer.
void kui_path_beside(const char* path, const char* name, char* out, int capacity);
