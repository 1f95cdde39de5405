// What the mods runtime asks of the desktop host: the judgement of a chosen ROM
// file against the host's known dumps, and the host's registry of package variants.
// The host installs it with snes_mod_runtime_set_host; a null slot means the host
// offers nothing there (no classification, no variant registry).
#pragma once
#include <cstddef>
#include <cstdint>

// One package variant as the runtime hands it to the host; zero-filled, texts
// terminated and cut to their fields.
struct VariantSpec {
  char id[64];
  char display_name[64];
  char module[64];
  char save_namespace[64];
  char selector_group[64];
  int32_t selector_order;
  uint32_t selector_wram_given;
  uint32_t selector_wram_address;
  uint8_t selector_wram_value;
  char package_id[64];
  char feature_id[64];
  char source_rom[64];
  uint8_t source_rom_sha256[32];
  uint32_t source_rom_sha256_given;
  char patch_path[1024];
  uint8_t patch_target_sha256[32];
  uint32_t patch_target_sha256_given;
  struct {
    uint32_t address;
    uint8_t value;
  } boot_pokes[8];
  uint32_t boot_poke_count;
  uint32_t boot_entry;
};

struct ModRuntimeHost {
  void* user;
  // Classifies the file against the known-ROM rows and the expected digest and
  // writes a message; nonzero when it judged the file.
  int (*rom_verify)(void* user, const char* path, const void* rows, int row_count, const char* expected_sha256,
                    char* message, size_t message_size);
  void (*variant_drop_package_variants)(void* user);
  void (*variant_add_package_variant)(void* user, const VariantSpec* spec);
};

// Copies the host's slots (null removes them).
void snes_mod_runtime_set_host(const ModRuntimeHost* host);
const ModRuntimeHost& mod_runtime_host();
