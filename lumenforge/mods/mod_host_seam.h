// What the mods runtime asks of the desktop host: the judgement of a chosen ROM
// file against the host's known dumps. The host installs it with
// snes_mod_runtime_set_host; a null slot means the host offers no classification.
#pragma once
#include <cstddef>
#include <cstdint>

struct ModRuntimeHost {
  void* user;
  // Classifies the file against the known-ROM rows and the expected digest and
  // writes a message; nonzero when it judged the file.
  int (*rom_verify)(void* user, const char* path, const void* rows, int row_count, const char* expected_sha256,
                    char* message, size_t message_size);
};

// Copies the host's slots (null removes them).
void snes_mod_runtime_set_host(const ModRuntimeHost* host);
const ModRuntimeHost& mod_runtime_host();
