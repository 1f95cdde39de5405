// The records the desktop host, the launcher and its screens share, byte for
// byte: the host's offers (LauncherHostConfig), the settings block
// (LauncherSettings with its NetplayMatchRecord), the platform catalogue rows
// and the plain operation tables a host may hand over (mods, netplay, content,
// soundtracks, system files, game sources, save import, memory cards,
// peripheral rows). Each record is built from one field list and every offset
// is checked at compile time, so a field can neither move nor overlap another.
#pragma once
#include "kestrel-ui/model/fixed_controller.h"
#include "kestrel-ui/model/mod_provider_records.h"

#include <cstddef>
#include <cstdint>

struct LauncherModel;
union LauncherSettings;

typedef uint8_t KuiSha256Digest[32];

// A host callback whose argument list belongs to a screen or a feature the
// host does not offer in this program; the caller casts it to the operation.
typedef void (*KuiHostFn)(void);

// Job progress: kui_job_progress and kui_job_progress_cancellable.
typedef void (*KuiJobProgressFn)(void* job, const char* status, float fraction);
typedef int (*KuiJobProgressCancellableFn)(void* job, const char* status, float fraction);

// prepare: source, result, result capacity, error, error capacity.
typedef int (*KuiPrepareFn)(const char* source, char* result, size_t result_size, char* error, size_t error_size);
// prepare with progress, rebuild, FMV optimize, FMV timing.
typedef int (*KuiJobFn)(const char* source, char* result, size_t result_size, char* error, size_t error_size,
                        KuiJobProgressFn progress, void* job);
// The cancellable prepare of deferred mode.
typedef int (*KuiCancellableJobFn)(const char* source, char* result, size_t result_size, char* error,
                                   size_t error_size, KuiJobProgressCancellableFn progress, void* job);
// BIOS prepare: BIOS path, error, capacity, progress, job.
typedef int (*KuiBiosPrepareFn)(const char* bios_path, char* error, size_t error_size, KuiJobProgressFn progress,
                                void* job);
// The rebuild toolchain: whether its tools are usable; install a pack (mode,
// zip, error, capacity, progress, job); whether a newer pack is released
// (installed version, capacity, latest version, capacity).
typedef bool (*KuiToolchainReadyFn)(void);
typedef bool (*KuiToolchainInstallFn)(int mode, const char* zip, char* error, size_t error_size,
                                      KuiJobProgressFn progress, void* job);
typedef bool (*KuiToolchainUpdateCheckFn)(char* installed, size_t installed_size, char* latest, size_t latest_size);
// DLC import: host user data, path, message, capacity.
typedef int (*KuiDlcImportFn)(void* user, const char* path, char* message, size_t message_size);

// Filled by the host's disc identifier; zeroed by the caller first.
struct KuiDiscIdentity {
  char serial[16];
  char region[8];
  int32_t iso_ok;
  int32_t id_state;  // 0 not recognized, 1 verified, 2 verified with warnings, 3 failed
  int32_t track_count;
  int32_t tracks_ok;
  char netplay_id[65];
  char netplay_note[160];
  int32_t sbi_state;
  int32_t needs_other_build;
  int32_t serial_state;  // 2: not the serial the build needs
  char serial_needed[96];
};
typedef int (*KuiDiscIdentifyFn)(const char* path, KuiDiscIdentity* out);
// A platform row's own identity reader: fills the zeroed record for the
// model's chosen image; true when it could.
typedef bool (*KuiRowDiscIdentityFn)(const LauncherModel* m, KuiDiscIdentity* out);
// Told after the remembered selections were saved, for a single image: user
// data, the game image and the BIOS (each an empty text when none).
typedef void (*KuiSelectionSavedFn)(void* user, const char* image_path, const char* bios_path);
// The same for a set of two or more disc slots: user data, every slot's path in
// slot order, their count (at most 8) and the BIOS.
typedef void (*KuiSelectionChangedFn)(void* user, const char* const* disc_paths, int count, const char* bios_path);
typedef void (*KuiNetplayActivityFn)(int active);
typedef const char* (*KuiNativeSavePathFn)(void* user, const char* image_path);
// Image reader: user data, path, data out, size out, error text, capacity →
// non-zero on success; the release gives the data back.
typedef int (*KuiImageReadFn)(void* user, const char* path, uint8_t** data, size_t* size, char* error,
                              size_t error_size);
typedef void (*KuiImageReleaseFn)(void* user, uint8_t* data);
// Unknown-dump describer: user data, the headerless bytes, text out, capacity →
// non-zero when described.
typedef int (*KuiDumpDescriberFn)(void* user, const uint8_t* data, size_t size, char* out, size_t out_size);
// Told the path a successful prepare job produced, before the launcher picks it.
typedef void (*KuiPreparedSourceFn)(const char* path);
// Told the chosen image when it is verified, else null; 0 means it could not be read again.
typedef int (*KuiImageChosenFn)(const char* path);

struct KestrelLauncherCPeripheralConfig {
  int32_t kind_index;
  uint32_t read_only;
  char image_path[1024];
};
// The host's console key validator: it stores an accepted key itself.
typedef int (*KuiConsoleKeyCheckFn)(void* user, const char* key, char* message, size_t message_size);
typedef int (*KuiAttachDeviceFn)(void* user, int row, const KestrelLauncherCPeripheralConfig* config, char* message,
                                 size_t message_size);

// A known dump of the game: its digests, whether the build runs from it and the
// note shown when the player picks it.
struct KuiKnownDump {
  const char* name;
  const char* sha256;  // hexadecimal texts; null or empty: not listed
  const char* sha1;
  const char* crc32;
  uint32_t accepted;   // the build can run from this dump
  const char* note;    // appended to the wrong-dump message
};

// A disc slot the host declares; the list ends at the first slot without a
// default path.
struct KuiDiscSlot {
  int32_t disc_number;  // below 1: the slot index + 1
  const char* label;    // null or empty: "Disc %d"
  const char* default_path;
};

// What the host's BIOS verifier says about a file (an empty path: about the
// build without a user BIOS file). Zeroed before each call.
struct KuiBiosCheck {
  uint32_t usable;
  uint32_t recognised;
  char message[160];
  uint32_t needs_prepare;  // a retail BIOS not compiled into the current build
  uint32_t retail_verified;
};
typedef int (*KuiBiosVerifyFn)(const char* path, KuiBiosCheck* out);
// The verifier that also looks at the game image the BIOS is for (an empty
// text without one); used instead of the plain one when the host gives it.
typedef int (*KuiBiosVerifyContextFn)(void* user, const char* path, const char* image_path, KuiBiosCheck* out);

// The host's local memory-card reader: a flag and one byte per block.
struct KuiCardBlockSummary {
  uint32_t flag;
  uint8_t blocks[15];
};
typedef int (*KuiCardBlockMaskFn)(const char* path, KuiCardBlockSummary* out);

// The host's pak inspector: one record serves the file check (the refusal
// flags and message) and the port's inspection (the two problem words; the
// rest is the host's to show).
struct KuiPakInspection {
  uint32_t refused;
  uint32_t conflict;
  char message[144];
  uint32_t problems[2];
  uint8_t host_detail[192];
};
static_assert(sizeof(KuiPakInspection) == 352);
static_assert(offsetof(KuiPakInspection, problems) == 152);
typedef int (*KuiPakInspectFn)(const char* cartridge, const char* other, KuiPakInspection* out);

// The host's SBI converter: the slot's disc path, the SBI file, the output
// path (1,024 bytes) and an error text (640 bytes).
typedef int (*KuiSbiConvertFn)(const char* disc_path, const char* sbi_path, char* out, size_t out_size, char* error,
                               size_t error_size);

// An MSU-1 soundtrack the host lists.
struct KuiSoundtrackEntry {
  const char* id;
  const char* label;
};

// A per-game controller row; its picture (an asset path, may be null) is
// loaded once per launcher run and shown for the players on that type.
struct KuiGameControllerRow {
  int32_t type_id;
  uint32_t player_mask;
  int32_t player_limit;
  int32_t reserved;
  const char* name;
  const char* help;
  const char* image;
};
static_assert(sizeof(KuiGameControllerRow) == 40);

// The Mods provider's table and records: kestrel-ui/model/mod_provider_records.h.

// ---------------------------------------------------------------------------
// Settings block.

// Settings words 1778..1839: the settled netplay match. Only active, slot and
// session are the launcher's to read; the rest is carried unchanged.
struct NetplayMatchRecord {
  uint32_t active;
  int32_t slot;
  uint32_t service_words_a[33];
  uint32_t session;
  uint32_t service_words_b[26];
};
static_assert(sizeof(NetplayMatchRecord) == 62 * 4);
static_assert(offsetof(NetplayMatchRecord, session) == (1813 - 1778) * 4);

enum { KUI_SETTINGS_WORD_COUNT = 3088 };

struct LauncherSettingsFields {
#define X(word, type, name, dims) type name dims;
#define KUI_SETTINGS_BYTE(byte, type, name, dims) type name dims;
#include "kestrel-ui/model/settings_fields.h"
#undef KUI_SETTINGS_BYTE
#undef X
};

union LauncherSettings {
  int32_t words[KUI_SETTINGS_WORD_COUNT];
  uint8_t bytes[KUI_SETTINGS_WORD_COUNT * 4];
  LauncherSettingsFields f;
};
static_assert(sizeof(LauncherSettingsFields) == KUI_SETTINGS_WORD_COUNT * 4);
static_assert(sizeof(LauncherSettings) == KUI_SETTINGS_WORD_COUNT * 4);
#define X(word, type, name, dims) \
  static_assert(offsetof(LauncherSettingsFields, name) == (word) * 4, "settings word " #word " " #name);
#define KUI_SETTINGS_BYTE(byte, type, name, dims) \
  static_assert(offsetof(LauncherSettingsFields, name) == (byte), "settings byte " #byte " " #name);
#include "kestrel-ui/model/settings_fields.h"
#undef KUI_SETTINGS_BYTE
#undef X

// ---------------------------------------------------------------------------
// Netplay service table: user data and slots 1-125.

typedef void (*KuiNetOp)(void);
typedef const char* (*KuiNetTextFn)(void* user);
typedef int (*KuiNetBoolFn)(void* user);
typedef int (*KuiNetIntFn)(void* user);
typedef void (*KuiNetVoidFn)(void* user);
typedef int (*KuiNetSettleFn)(void* user, NetplayMatchRecord* out);
typedef int (*KuiNetLimitFn)(void* user, int lan);
typedef int (*KuiNetCountFn)(void* user, int player_count);
typedef int (*KuiNetAcceptFn)(void* user, const char* launch_record, char* reason, size_t reason_size);

struct NetplayServiceTable {
  void* user_data;
#define X(slot, type, name) type name;
#include "kestrel-ui/model/netplay_slots.h"
#undef X
};
static_assert(sizeof(NetplayServiceTable) == 126 * sizeof(void*));
#define X(slot, type, name) \
  static_assert(offsetof(NetplayServiceTable, name) == (slot) * sizeof(void*), "netplay slot " #slot);
#include "kestrel-ui/model/netplay_slots.h"
#undef X

// ---------------------------------------------------------------------------
// Further host tables.

struct KestrelLauncherCCustomContentType {
  char name[96];
  char label[128];
  char description[512];
  char patterns[128];
  char filter_description[128];
  uint32_t import_folder;
  uint32_t import_direct;
};
static_assert(sizeof(KestrelLauncherCCustomContentType) == 1000);

struct KestrelLauncherCInstalledContent {
  char id[96];
  char name[128];
  char version[96];
  char description[512];
  char path[1024];
  char status[256];
  int32_t attention;  // the status needs the player's attention
  char notice[128];
  char notice_detail[1024];
  uint32_t removable;
};
static_assert(sizeof(KestrelLauncherCInstalledContent) == 3272);

struct ContentImportStatus {
  uint32_t state;  // 0 idle, 1 importing, 2 finished, 3 failed, 4 awaiting review
  int32_t progress;
  char status[256];
  char detail[1024];
};

// One detail the importer asks the user to complete (kind 1 a choice among
// choice_count values, 2 a path, 0 a text), with its starting value and path.
struct ContentReviewDetail {
  char name[96];
  char label[128];
  char help[512];
  char value[256];
  uint32_t kind;
  int32_t choice_count;
  char path[1024];
  char patterns[128];  // of a path detail, separated by commas
  char filter_description[128];
};
static_assert(sizeof(ContentReviewDetail) == 2280);

// The answer to one detail, which the review form edits in place.
struct ContentReviewRow {
  char name[96];
  char text[256];
  char path[1024];
};
static_assert(sizeof(ContentReviewRow) == 1376);

struct KestrelLauncherCContentChoice {
  char value[256];
  char label[256];
};

struct KestrelLauncherCContentProvider {
  void* user_data;
  const char* note;
  int (*type_count)(void*);
  int (*type_get)(void*, int, KestrelLauncherCCustomContentType*);
  int (*installed_count)(void*);
  int (*installed_get)(void*, int, KestrelLauncherCInstalledContent*);
  int (*start_import)(void*, const char*, const char*, const char*, const char*);
  int (*status)(void*, ContentImportStatus*);
  int (*open_folder)(void*, const char*);
  const char* (*message)(void*, const char*);
  int (*review_count)(void*);
  int (*review_get)(void*, int, ContentReviewDetail*);
  int (*review_choice_get)(void*, const char*, int, KestrelLauncherCContentChoice*);
  int (*confirm)(void*, const ContentReviewRow*, int);
  int (*cancel)(void*);
  int (*remove)(void*, const KestrelLauncherCInstalledContent*);
  int (*result_path)(void*, char*, size_t);
};
static_assert(sizeof(KestrelLauncherCContentProvider) == 17 * sizeof(void*));

// A host's get fills a record of 256 bytes: the id, the label, then bytes the
// launcher does not read.
struct KestrelLauncherCSoundtrack {
  char id[96];
  char label[128];
  char reserved[32];
};
static_assert(sizeof(KestrelLauncherCSoundtrack) == 256);

struct KestrelLauncherCSoundtrackProvider {
  void* user_data;
  int (*count)(void*);
  int (*get)(void*, int, KestrelLauncherCSoundtrack*);
  const char* (*selected)(void*);
  void (*select)(void*, const char*);
  const char* help;
  const char* pack_type;
  const char* folder_type;
};
static_assert(sizeof(KestrelLauncherCSoundtrackProvider) == 8 * sizeof(void*));

struct KestrelLauncherCSystemFile {
  char name[64];
  char description[128];
  char path[1024];
  char message[512];
  char detail[256];
  uint32_t required;
  uint32_t present;
};

struct KestrelLauncherCSystemFileProvider {
  void* user_data;
  int (*count)(void*);
  int (*get)(void*, int, KestrelLauncherCSystemFile*);
  int (*set_path)(void*, const char*, const char*);
};

struct KestrelLauncherCGameSource {
  char name[128];
  char path[1024];
  char message[256];
  char detail[1024];
  uint32_t required;
  uint32_t primary;
  uint32_t state;  // 1 verified, 2 failed; 3 or more: the row is invalid
  uint8_t reserved[28];  // carried zero; keeps the record at its published size
};
static_assert(sizeof(KestrelLauncherCGameSource) == 2472);

struct KestrelLauncherCGameSourceProvider {
  void* user_data;
  int (*count)(void*);
  int (*get)(void*, int, KestrelLauncherCGameSource*);
  int (*set_path)(void*, int, const char*);
  const char* (*last_error)(void*);
};

struct SaveImportSlot {
  int32_t id;
  int32_t enabled;
  char name[128];
  char text[256];
};

struct SaveImportEntry {
  int32_t valid;
  uint32_t kind;  // 0..3; 2: choose a destination slot
  int32_t reserved;  // carried zero; the name starts at byte 12, where the save-import screen's hosts put it
  char name[1024];
  char text[512];
  int32_t slot_count;
  const SaveImportSlot* slots;
};

static_assert(offsetof(SaveImportEntry, name) == 12);

struct KestrelLauncherCSaveImportProvider {
  void* user_data;
  int (*get)(void*, int, SaveImportEntry*);
  int (*import)(void*, int, const char*);
  int (*import_into_slot)(void*, int, int);
  const char* (*last_error)(void*);
};

struct MemcardSlotInfo {
  int32_t ok;
  int32_t total_blocks;
  int32_t used_blocks;
  char text[160];
};

// The netplay session's pak files; active while the host's session runs.
struct KuiNetplayPaks {
  void* user;
  int (*files_ready)(void* user);
  int32_t active;
};

// One row of the host's card table: the slot's name and the text shown while
// the slot holds no card.
struct KuiMemcardSlotText {
  const char* label;
  const char* empty_text;
};
static_assert(sizeof(KuiMemcardSlotText) == 16);

struct KestrelLauncherCMemoryCardHost {
  const KuiMemcardSlotText* cards;
  int32_t slot_count;
  void* user_data;
  int (*apply)(void*, int, const char*, char*, size_t);
  int (*create)(void*, int, const char*, char*, size_t);
  uint32_t paths_exposed;
  int (*information)(void*, int, const char*, MemcardSlotInfo*);
  int (*default_card)(void*, int, char*, size_t, char*, size_t);
  int (*resolve)(void*, int, const char*, char*, size_t, char*, size_t);
};

struct KuiPeripheralKind {
  const char* name;
  uint32_t needs_image;
};

// One device row of the host. The peripherals screen heads each row with the
// device's own name, so the row carries it first, ahead of the kinds it offers.
struct KestrelLauncherCPeripheralRow {
  const char* name;  // shown above the row's controls; null or empty: "Device"
  const KuiPeripheralKind* kinds;
  int32_t kind_count;
  KestrelLauncherCPeripheralConfig config;
  uint32_t attached;
  char description[160];
  char message[256];
};
static_assert(sizeof(KestrelLauncherCPeripheralRow) == 1472);

// The host's cartridge library of a netplay room, one pointer-sized word each.
struct KestrelLauncherCCartridgeLibrary {
  void* user_data;
  int32_t count;
  int32_t count_high;
  int (*entry)(void* user, int32_t index, char* name, uint64_t name_size, char* path, uint64_t path_size,
               int* verified);
  int (*set_path)(void* user, int32_t index, const char* path);
  int (*selected)(void* user);
  void (*select)(void* user, int32_t number);
  const char* (*my_save)(void* user);
  void (*set_my_save)(void* user, const char* path);
  void* word8;
  const char* (*last_error)(void* user);
  int (*busy)(void* user);
  const char* note;
  int32_t transfer_pak;
  int32_t transfer_pak_high;
  const char* (*my_game_and_save)(void* user);
};
static_assert(sizeof(KestrelLauncherCCartridgeLibrary) == 14 * sizeof(void*));

// The host's netplay hooks for a save file dropped on the lobby view. Any slot
// may be null; without share_save a dropped save goes to the screens.
struct KestrelLauncherCNetplayHooks {
  void* user_data;
  int (*transfer_active)(void* user);  // nonzero while a transfer runs
  int (*busy)(void* user);             // nonzero while the hooks cannot take a save
  int (*share_save)(void* user, const char* path);  // shares or refuses the save: the host's choice
};
static_assert(sizeof(KestrelLauncherCNetplayHooks) == 4 * sizeof(void*));

// ---------------------------------------------------------------------------
// Host configuration.

struct LauncherHostConfig {
#define X(number, type, name) type name;
#include "kestrel-ui/model/host_config_fields.h"
#undef X
};

namespace kui_layout {
// Each field must follow the one before it at its natural alignment: the
// record has no gaps beyond what the C rules give, and its fields are numbered
// 1..270 without a hole.
struct Field {
  int number;
  size_t size, align, offset;
};
constexpr Field kHostConfigFields[] = {
#define X(number, type, name) {number, sizeof(type), alignof(type), offsetof(LauncherHostConfig, name)},
#include "kestrel-ui/model/host_config_fields.h"
#undef X
};
constexpr bool host_config_packed() {
  size_t at = 0;
  int number = 0;
  for (const Field& f : kHostConfigFields) {
    at = (at + f.align - 1) / f.align * f.align;
    if (f.offset != at || f.number != number + 1) return false;
    at += f.size;
    number = f.number;
  }
  return number == 270;
}
}  // namespace kui_layout
static_assert(kui_layout::host_config_packed(), "LauncherHostConfig fields out of order or with gaps");
static_assert(sizeof(LauncherHostConfig) == 1840);

// ---------------------------------------------------------------------------
// Platform catalogue.

struct KuiPlatformButton {
  const char* name;
  int32_t index;
};

struct KuiControllerType {
  int32_t type_id;
  int32_t device_kind;  // in the type list: 0 a pad type, 3 PS1 Mouse, 4 GunCon
  int32_t reserved[2];
  const char* name;
  const char* help;
};
static_assert(sizeof(KuiControllerType) == 32);

// The bindable control count of one controller type.
struct KuiTypeBindingCount {
  int32_t type_id;
  int32_t count;
};

// The name a platform gives one controller type when the host fixes every
// player to that type.
struct KuiFixedTypeName {
  int32_t type_id;
  const char* name;
};

struct KuiPlatformRow {
  const char* platform_id;
  const char* display_name;
  const char* family_id;
  const char* media_noun;
  const KuiPlatformButton* buttons;
  int32_t button_count;
  const char* pad_art;
  const char* pad_art_analog;
  const char* pad_art_digital;
  int32_t max_players;
  uint32_t row_flag_a;
  uint32_t play_panel_kind;
  const KuiControllerType* controller_types;
  int32_t controller_type_count;
  uint32_t row_flag_b;
  struct {
    const int32_t* list;
    int32_t first;
    int32_t second;
  } port_layout;
  uint32_t paks;
  uint32_t has_cards;
  struct {
    const void* layout;
    int32_t count;
  } card_layout;
  uint32_t card_kind;
  uint32_t card_count;
  int (*card_mask_fn)(LauncherModel* m, int card);  // reads a local card's used-block mask
  uint32_t row_flag_c, row_flag_d, row_flag_e, row_flag_f;
  uint32_t row_flags[12];
  uint32_t cells;
  uint32_t row_flag_g;
  uint32_t disc_identity;
  KuiRowDiscIdentityFn disc_identity_fn;
  uint32_t disc_checklist;
  uint32_t hotkey_mask;
  const char* const* game_pages;
  const char* const* settings_pages;
  const char* const* controller_pages;
  const char* const* screen_models;
  int32_t screen_model_count;
  const char* const* file_patterns;
  uint32_t file_pattern_count;
  const char* file_type_name;
  const char* const* renderer_names;
  uint32_t audio_flag;
  const char* brand_art;
  const char* wordmark_art;
  uint32_t start_points;
  const KuiTypeBindingCount* binding_counts;  // per controller type; none in the static rows
  int32_t binding_count_entries;
  const KuiFixedTypeName* fixed_type_names;  // the fixed type's own name; none in the static rows
  int32_t fixed_type_name_count;
};
