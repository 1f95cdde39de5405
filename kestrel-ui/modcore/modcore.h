// ModCore's plain entry points. Every entry point that takes a ModCoreContext answers
// 0 (or nothing) for a null context, makes the context the calling thread's active one
// for the call, and turns every exception into result 0 with its text (or "Mod core
// operation failed") as the context's error text. The argument-free operations are for
// plugins inside an activation callback: outside an entry point they throw the logic
// error "no active mod context".
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModCoreContext ModCoreContext;
typedef void (*ModCoreCallback)(void);

typedef struct ModFeatureRow {
  const char* package_id;
  const char* feature_id;
  const char* name;
  const char* description;
  int32_t enabled;
} ModFeatureRow;

typedef struct PatchClaim {
  const char* region;
  uint64_t offset;
  const uint8_t* expected;
  const uint8_t* replacement;
  uint64_t size;
} PatchClaim;

typedef struct ActivationEngine {
  void* user_data;
  const char* game_id;
  const char* rom_sha256;
  int (*begin)(void* user_data);
  int (*read)(void* user_data, const char* region, uint64_t offset, uint8_t* buffer, uint64_t size);
  int (*write)(void* user_data, const char* region, uint64_t offset, const uint8_t* bytes, uint64_t size);
  int (*hook)(void* user_data, const char* hook_name);
  void (*end)(void* user_data, int commit);
} ActivationEngine;

ModCoreContext* modcore_context_create(void);
void modcore_context_destroy(ModCoreContext* context);
const char* modcore_last_error_c(ModCoreContext* context);
const char* modcore_last_error(void);
void modcore_identity_c(ModCoreContext* context, uint8_t identity[32]);
void modcore_identity(uint8_t identity[32]);
int32_t modcore_adopt_identity_c(ModCoreContext* context, const char* game_id, const char* rom_sha256,
                                 const char* identity);
int32_t modcore_activate_plugins_c(ModCoreContext* context);
void modcore_activate_plugins(void);
void modcore_reset_plugins(void);
void modcore_run_plugin_callbacks(void);
int32_t modcore_add_plugin_callback(ModCoreCallback callback);
int32_t modcore_add_reset_callback(ModCoreCallback callback);
int32_t modcore_register_plugin_c(ModCoreContext* context, const char* plugin, const char* exclusive_key,
                                  ModCoreCallback callback);
uint32_t modcore_feature_count_c(ModCoreContext* context);
int32_t modcore_feature_at_c(ModCoreContext* context, uint32_t index, ModFeatureRow* row);
uint32_t modcore_issue_count_c(ModCoreContext* context);
int32_t modcore_issue_at_c(ModCoreContext* context, uint32_t index, const char** package_id, const char** feature_id,
                           const char** other_package_id, const char** other_feature_id, const char** key,
                           const char** message);
int32_t modcore_resource_file_path_c(ModCoreContext* context, const char* relative_path, char* out, uint32_t capacity);
int32_t modcore_resource_file_path(const char* relative_path, char* out, uint32_t capacity);
int32_t modcore_select_resource_c(ModCoreContext* context, const char* package_id, const char* feature_id,
                                  const char* resource_id, const char* path);

int32_t modcore_state_load_c(ModCoreContext* context, const char* mods_root, const char* game_id,
                             const char* rom_sha256);
int32_t modcore_state_save_c(ModCoreContext* context, const char* rom_path);
int32_t modcore_set_feature_enabled_c(ModCoreContext* context, const char* package_id, const char* feature_id,
                                      int32_t enabled);
int32_t modcore_set_option_value_c(ModCoreContext* context, const char* package_id, const char* feature_id,
                                   const char* option_id, const char* value);
int32_t modcore_archive_install_c(ModCoreContext* context, const char* archive_path);

int32_t modcore_activation_option_value_c(ModCoreContext* context, const char* option_id, char* out, uint32_t capacity);
int32_t modcore_activation_option_value(const char* option_id, char* out, uint32_t capacity);
int32_t modcore_activation_resource_path_c(ModCoreContext* context, const char* resource_id, char* out,
                                           uint32_t capacity);
int32_t modcore_activation_resource_path(const char* resource_id, char* out, uint32_t capacity);

// Result 1 applied, 0 refused or rolled back, -1 a rollback could not restore every range.
int32_t modcore_activation_plan(ModCoreContext* context, const PatchClaim* patches, uint64_t patch_count,
                                const char* const* hooks, uint64_t hook_count, const ActivationEngine* engine,
                                uint8_t plan_digest[32]);

#ifdef __cplusplus
}
#endif
