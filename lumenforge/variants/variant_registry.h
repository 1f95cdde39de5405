// Variants: playable configurations of the program. Each names the program
// module it runs, the ROM image it runs on (the launched ROM, or one a mod
// package builds from a source ROM and a patch), the boot policy of the frame
// driver, the bound game_info and its save folders (up to three profiles).
// Builtin variants come from the title; package variants from the mods runtime.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/frame/frame_driver.h"

struct GameInfo;
struct ProgramModule;

constexpr uint32_t VARIANT_MAX = 32;
constexpr uint32_t VARIANT_GAME_INFO_PROVIDERS = 16;
constexpr uint32_t VARIANT_PROBE_LIMIT = 0x1FFFF;
constexpr size_t VARIANT_PATCHED_LIMIT = 0x1000000;  // 16 MiB

// A registry entry. The fields from id through boot_policy are also the form
// in which a mod package describes a variant.
struct VariantRecord {
  char id[64];
  char display_name[64];   // id when empty
  char module_id[64];      // "main" for a builtin variant without one
  char save_key[64];       // folder under "variants" (id when empty)
  char profile_group[64];  // "default" when empty
  int32_t order;           // sort key inside the picker
  uint32_t probe_on;       // the picker shows only while rom[probe_offset] == probe_value
  uint32_t probe_offset;
  uint8_t probe_value;
  char package_id[64];
  char feature_id[64];
  char source_key[64];  // resource key of the source ROM; empty: the launched ROM
  uint8_t source_digest[32];
  uint32_t check_source;
  char patch_path[1024];  // IPS or BPS patch; empty: none
  uint8_t patched_digest[32];
  uint32_t check_patched;
  BootPolicy boot_policy;
  uint32_t builtin;  // 1 builtin, 0 package
  int32_t ready;     // 1 when the last check or activation succeeded
  char status[160];  // "not yet checked", an error text, or empty
  ProgramModule* module;
};

// What the registry asks of the mods runtime, installed by it. A null table
// or slot answers "not enabled" and "no path".
struct VariantModSource {
  void* user;
  int (*feature_enabled)(void* user, const char* package_id, const char* feature_id);
  // Non-zero when the feature's resource resolves to a file; the path goes into buf.
  int (*resource_path)(void* user, const char* package_id, const char* feature_id, const char* key, char* buf,
                       size_t size);
};
void variant_set_mod_source(const VariantModSource* source);

// Registration.
const char* variant_add_package_variant(const VariantRecord* src);
void variant_drop_package_variants();
const char* variant_add_builtin(const char* id, const char* display_name, const char* module_id,
                                const char* profile_group, int32_t order, uint32_t probe_on, uint32_t probe_offset,
                                uint32_t probe_value);

// Lookup.
VariantRecord* variant_find(const char* id);
VariantRecord* variant_slot(const char* id);  // the existing record or a new zeroed one (null when full)
uint32_t variant_count();
VariantRecord* variant_at(uint32_t i);
VariantRecord* variant_active();
int variant_active_profile();

// Images and activation.
bool variant_prepare_image(VariantRecord* v, const uint8_t* rom, size_t size, uint8_t** out_image, size_t* out_size);
void variant_check_all(const uint8_t* rom, size_t size);
bool variant_activate(const char* id, int profile, const uint8_t* rom, size_t rom_size, uint8_t** out_image,
                      size_t* out_size, int* out_owned, char* err, size_t err_size);

// Save folders and the remembered choice ("%s/variants/last-selection.txt").
void variant_save_folder(const VariantRecord* v, int profile, const char* root, char* buf, size_t size);
bool variant_last_selection_read(const char* root, char* id_buf, size_t size, int* profile);
bool variant_last_selection_write(const char* root, const VariantRecord* v, int profile);
// The saves root: the save service's current folder when first asked.
const char* variant_saves_root();

// game_info per program module.
void variant_register_game_info(const char* module_id, GameInfo* ops);
GameInfo* variant_game_info(const VariantRecord* v);

void variant_set_status(VariantRecord* v, const char* format, const char* argument = nullptr);

// Back to an empty registry, no providers, no mod source and no saves root: tests.
void variant_registry_reset();
