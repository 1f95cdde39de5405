// The mods runtime's plain interface: free functions with C types. Every operation
// catches every exception, reports it as "mods: <name> failed: <text>", keeps
// "Mods are unavailable: <text>" as the last error and returns 0, null or nothing.
// Text results are copied into the caller's buffer, cut to its size and terminated.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct KestrelLauncherCModProvider;

typedef struct ModInputContext {
  uint32_t player;  // 0 player 1, 1 player 2
  uint8_t* wram;    // the machine's 128 KiB of work RAM
  int16_t right_stick_x;
  int16_t right_stick_y;
  int16_t left_trigger;   // 0..32767
  int16_t right_trigger;  // 0..32767
} ModInputContext;

// The launcher's row of one package version (also the plan rows of a shared set).
typedef struct ModPlanRow {
  char package_id[96];
  char version[32];
  char name[64];
  char features[192];
} ModPlanRow;
#ifdef __cplusplus
static_assert(sizeof(ModPlanRow) == 384, "a plan row is 384 bytes");
#endif

typedef void (*ModFrameCallback)(void);
typedef void (*ModResetCallback)(void);
typedef int (*ModApuWriteCallback)(uint16_t address, uint8_t value);
typedef uint16_t (*ModInputTransform)(uint16_t buttons, const ModInputContext* context);
typedef void (*ModActivationCallback)(void);

int snes_mod_runtime_initialize_c(const char* mods_root, const char* game_id, const char* rom_sha256);
const char* snes_mod_runtime_last_error(void);
struct KestrelLauncherCModProvider* snes_mod_runtime_provider(void);
// The same table without the initialised check.
struct KestrelLauncherCModProvider* snes_mod_runtime_provider_table(void);
void snes_mod_runtime_set_known_roms(const void* rows, int count);
int snes_mod_runtime_request_sram_size(uint32_t bytes);
uint32_t snes_mod_runtime_sram_size(void);
void snes_mod_runtime_set_cosmetic_allow_c(const char* allowlist);
size_t snes_mod_runtime_get_cosmetic_allow(char* buffer, size_t size);
int snes_mod_runtime_have_package_c(const char* package_id, const char* version, char* name, size_t size);
int snes_mod_runtime_list_packages(ModPlanRow* rows, int capacity);
int snes_mod_runtime_save_preferences_c(void);
void snes_mod_runtime_free(void* block);
int snes_mod_runtime_package_root_c(const char* package_id, const char* version, char* buffer, size_t size);

void snes_mod_runtime_frame_tick_c(void);
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
uint16_t snes_mod_runtime_transform_input_c(uint16_t buttons, const ModInputContext* context);
void snes_mod_runtime_activate_plugins_c(void);
int snes_mod_register_frame_callback(ModFrameCallback callback);
int snes_mod_register_reset_callback(ModResetCallback callback);
int snes_mod_register_apu_write_callback(ModApuWriteCallback callback);
int snes_mod_register_input_transform(ModInputTransform transform);
int snes_mod_register_activation_plugin(const char* name, ModActivationCallback callback);
int snes_mod_register_presentation_plugin(const char* name, ModActivationCallback callback);

int snes_mod_runtime_feature_enabled_c(const char* package_id, const char* feature_id);
int snes_mod_runtime_feature_option_value_c(const char* package_id, const char* feature_id, const char* option_key,
                                            char* buffer, size_t size);
int snes_mod_runtime_network_local_option_c(const char* package_id, const char* feature_id, const char* option_key);
int snes_mod_runtime_missing_files_c(const char* package_id, char* buffer, size_t size);
int snes_mod_runtime_resource_path_c(const char* package_id, const char* feature_id, const char* resource_id,
                                     char* buffer, int size);

int snes_mod_runtime_effective_set_c(char* buffer, int size);
int snes_mod_runtime_check_set_c(const char* host_set, char* message, int message_size);
int snes_mod_runtime_plan_rows_c(ModPlanRow* rows, int max_rows);
int snes_mod_runtime_unapproved_cosmetics_c(char* buffer, int size);
int snes_mod_runtime_exempted_packages_c(char* buffer, int size);

int snes_mod_runtime_commit_c(const char* rom_path);
int snes_mod_runtime_begin_temporary_c(void);
void snes_mod_runtime_end_temporary_c(void);
int snes_mod_runtime_adopt_set_c(const char* host_set, char* message, int message_size);

int snes_mod_runtime_install_blob_c(const uint8_t* bytes, uint32_t count, const char* expected_digest,
                                    char* package_id, uint32_t package_id_size, char* version, uint32_t version_size,
                                    char* error, uint32_t error_size);
int snes_mod_runtime_export_package_c(const char* package_id, const char* version, uint8_t** archive,
                                      uint32_t* length, char* digest, uint32_t digest_size, char* error,
                                      uint32_t error_size);
int snes_mod_runtime_package_digest_c(const char* package_id, const char* version, char* buffer, uint32_t size);

// Installs the runtime's frame tick, APU-write filter and battery RAM request into
// the machine core's mods hooks.
void snes_mod_runtime_install_machine_hooks(void);

#ifdef __cplusplus
}
#endif
