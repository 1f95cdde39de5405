// One fuzz input for the coprocessors: the first byte picks a chip, the rest is
// its program image and a script of SNES-side accesses and catch-ups. Every
// access must stay inside the chip's buffers (run under the address and
// undefined-behaviour checkers).
#pragma once
#include <cstddef>
#include <cstdint>

void coproc_fuzz_one(const uint8_t* data, size_t size);
