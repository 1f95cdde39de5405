// A blank, formatted PS1 memory card (131,072 bytes) written to a new file.
#pragma once
#include <cstdint>

enum { KUI_MEMCARD_BYTES = 131072 };

// The blank card's bytes into out (KUI_MEMCARD_BYTES).
void kui_memcard_build(uint8_t* out);
// 0 when the whole card was written to a file created for it (never over an
// existing file); -1 otherwise (a file created but not fully written stays).
int kui_memcard_create(const char* path);
