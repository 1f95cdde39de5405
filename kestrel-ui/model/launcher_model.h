// The launcher's whole state for one run: the host's offers, the working copy
// of the settings, the chosen game image and its verification, the view, the
// background job's face and the texts the screens show. Every operation takes
// the model first; a null model does nothing and answers the default.
#pragma once
#include "kestrel-ui/input/input_model.h"
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/screen_fields.h"

#include <cstddef>
#include <cstdint>

enum { KUI_MAX_DISC_SLOTS = 8, KUI_MAX_START_POINTS = 48 };

struct KuiStartPoint {
  int32_t kind;  // 1 save-state slot, 2 replay file
  int32_t slot;
  int32_t disc;
  uint8_t loader[116];
  char replay_path[520];
};
static_assert(offsetof(KuiStartPoint, replay_path) == 128);

// Original system data, for hosts that install the game from a console backup
// (or a game WAD) instead of a game image. The host record carries the title
// (system_media_key_title), the WAD flag (console_key_required) and the import
// label (setup_action_text); the model keeps the pending WAD (pending_source)
// and these, which this program's host leaves empty.
struct KuiSystemData {
  const char* help;            // the layout's help text (the WAD's "(?)")
  const char* wad_label;       // "Game WAD"
  const char* extracted_file;  // the game's file inside an extracted folder
  bool emblem;                 // a system emblem heads the layout
  bool folders;                // extracted folders may be imported
  int32_t* show_original;      // the host's "Show original system options" toggle; null: not exposed
  int (*show_original_changed)(void* user, int32_t on);  // the host's change callback; 0 refuses
  void* show_original_user;
  bool show_original_unsaved;  // the host refused the last change
  char last_wad[1024];
};

// The host's MSU-1 texts: the patch block's description, the audio page's
// help and whether the file chooser is hidden (none in this program).
struct KuiMsu1Texts {
  const char* description;
  const char* help;
  bool chooser_hidden;
};

// The view the screens draw, 32-bit; the debug script's names for them.
enum LauncherView : int32_t {
  KUI_VIEW_DASHBOARD = 0,        // "dashboard"
  KUI_VIEW_SETTINGS = 1,         // "settings"
  KUI_VIEW_CONTROLLER = 2,       // "controller"
  KUI_VIEW_NETPLAY = 3,          // "netplay"
  KUI_VIEW_MODS = 4,             // "mods"
  KUI_VIEW_ASSIST_TOOLS = 5,     // "assist_tools"
  KUI_VIEW_CREDITS = 6,          // "credits"
  KUI_VIEW_LOBBY = 7,            // "lobby"
  KUI_VIEW_NETPLAY_MODE = 8,     // "netplay_mode"
  KUI_VIEW_SIGN_IN = 9,          // no script name
  KUI_VIEW_CUSTOM_CONTENT = 10,  // "custom_content", only with a content provider
};

struct LauncherModel {
  // Title and host hooks.
  char title[128];
  char subtitle[128];
  char media_noun[32];
  char remembered_file_name[256];
  // The host's offers as given (the job callbacks cleared unless the host offers
  // its setup step; see kui_model_init) and the chosen catalogue row.
  LauncherHostConfig host;
  bool has_host;
  const KuiPlatformRow* row;
  // The host's own game-image file types, which take the place of the
  // platform row's list: patterns, their count and description. This
  // program's host offers none (null and 0).
  const char* const* game_file_patterns;
  int32_t game_file_pattern_count;
  const char* game_file_description;
  KuiPlatformControl controls[24];
  KuiInputPlatform input_platform;
  KuiInputModel input;
  KuiInputModelHooks input_hooks;  // the input share reaches the model's own operations through these
  int32_t player_count;
  int32_t shortcut_count;
  int32_t shortcut_first_player_action;
  int32_t shortcut_default_keys[16];
  int32_t shortcut_default_pads[16];
  int32_t assist_min, assist_max;
  int32_t extra_binding_count;
  char base_dir[512];
  // The host's cover-art folder, whose serial-named folders hold the pictures
  // of each disc (empty: "artwork" in the assets folder); this program's host,
  // whose game is no disc, names none.
  char cover_art_folder[512];
  bool netplay_on;
  bool deferred_mode;

  // Game identity.
  bool image_selected;
  char image_path[1024];
  char sha1_text[41];
  char display_name[128];
  char size_text[48];
  bool crc_match, sha256_match, sha1_match;
  uint32_t image_status;
  char sha256_text[65];
  char crc32_text[9];
  char identified_as[128];
  char image_note[1024];
  char patched_image_path[512];
  char patched_image_sha1[41];
  // Discs.
  int32_t disc_count;
  int32_t current_disc;
  char disc_paths[KUI_MAX_DISC_SLOTS][1024];
  char disc_labels[KUI_MAX_DISC_SLOTS][32];
  char serial[16];
  char region[8];
  bool iso_ok;
  uint32_t disc_id_state;
  int32_t track_count;
  uint32_t tracks_ok;
  char netplay_id[65];
  char netplay_note[160];
  uint32_t sbi_state;
  uint32_t serial_state;
  char serial_needed[96];
  bool image_locked;
  char serial_notice[256];
  int32_t serial_notice_countdown;
  bool disc_rejected;
  bool disc_needs_other_build;
  char deferred_path[1024];
  bool deferred_pending;
  char pending_source[512];
  int32_t primary_source;  // the game source that gave the image at start, -1 none

  // Settings.
  LauncherSettings settings;
  LauncherSettings defaults;
  bool defaults_present;
  bool host_uses_config_ini;  // the host keeps its settings in config.ini (set by the run entry)

  // View.
  LauncherView view;
  int32_t exit_request;  // 0 open, 1 play, 2 quit, 3 restart after a rebuild
  int32_t selected_player;
  int32_t selected_tab;
  int32_t selected_card;
  bool restore_defaults_open;  // the "Restore default settings?" confirmation
  bool skip_launcher_confirm;  // the "Skip the launcher on boot?" confirmation
  // Binding capture.
  bool capture_active;
  int32_t capture_target;
  bool capture_alt_slot;
  bool capture_pad;
  bool capture_assist;
  bool capture_just_started;
  bool map_all_active;
  bool map_all_by_pad;
  int32_t map_all_step;
  bool hotkey_capture_active;
  int32_t hotkey_capture_index;
  bool camera_capture_active;
  int32_t camera_capture_index;
  // Assist actions: which are locked, and the one that takes button
  // combinations (-1 none); this program's host locks none.
  bool assist_all_locked;
  uint32_t assist_lock_mask;
  int32_t assist_combo_action;
  int32_t pointer_device[KUI_PLAYERS];  // a port's parked pointer device: 0, 3 PS1 Mouse, 4 GunCon
  bool netplay_activity;
  bool opened_in_lobby;
  // Start points.
  KuiStartPoint start_points[KUI_MAX_START_POINTS];
  int32_t start_point_count;
  int32_t start_point_selected;
  uint8_t start_point_tag[16];
  bool start_points_offered;

  // BIOS (inert in this program: no host BIOS verifier).
  bool bios_usable;
  bool bios_recognised;
  bool bios_needs_prepare;
  bool bios_builtin_available;
  char bios_message[256];
  bool bios_retail_verified;
  bool bios_refused;
  bool bios_pending_prompt;
  char bios_pending_path[512];
  bool bios_undo_on_failure;
  bool bios_revert_pending;
  char bios_previous_path[512];
  bool bios_clear_confirm;
  // System files, local memory cards and paks.
  char system_file_message[512];
  uint16_t card_block_mask[2];
  uint8_t card_flag[2];
  bool card_created[2];
  bool card_valid[2];
  bool card_mask_known[2];
  char memcard_message[2][256];
  MemcardSlotInfo memcard_info[2];
  bool memcard_synced[2];
  char pak_message[4][192];
  KuiPakInspection pak_inspection[4];
  bool pak_inspection_valid[4];
  // The two present flags count only once the port's files have been looked
  // for on disk (scanned); before that nothing is known of them.
  bool pak_files_scanned[4];
  bool pak_cartridge_present[4];
  bool pak_save_present[4];

  // Job and play.
  bool job_busy;
  int32_t play_request;  // 0 idle, 1 requested, 2 waited one frame, 3 go
  float busy_phase;
  float progress;
  char job_title[128];
  char status_text[256];
  char error_text[640];
  char error_notice[640];
  int32_t error_notice_countdown;
  char built_program_path[512];
  bool prepared;
  bool fmv_optimize_offer;  // the frame's "Optimize FMV Playback?" stands
  bool fmv_timing_offer;    // the frame's "Apply FMV Timing Opt?" stands
  bool first_run_open;
  int32_t first_run_step;
  char mods_status[256];

  // Custom content import, as last read from the host.
  char content_status[256];
  ContentImportStatus content_import;
  bool review_ready;
  int32_t review_count;
  ContentReviewDetail* review_rows;  // the details the importer asks for
  ContentReviewRow* review_compact;  // one answer per detail, edited by the review form
  // Save import.
  int32_t save_import_slot[8];
  int32_t save_import_state;  // 0 nothing pending, 1 a file was picked, 2 a slot import was confirmed
  int32_t save_import_pending_index;
  int32_t save_import_armed_slot;
  bool save_import_armed;
  bool save_import_has_path;
  char save_import_pending_text[1024];
  char save_import_message[1024];

  // Single game options: the save-import line, the password, MSU-1 and the
  // ROM patch.
  char save_status[256];
  char password_text[128];
  bool msu1_patch_offered;
  bool msu1_offer_taken;
  KuiMsu1Texts msu1;
  KuiSystemData system_data;
  char rom_patch_message[256];
  // Where patched images are cached and the patch release the build expects;
  // this program's host names neither.
  char rom_patch_cache_dir[512];
  const char* rom_patch_release_sha1;

  // DLC import (job kind 7).
  bool dlc_import_running;
  bool dlc_failed;
  char* dlc_report;  // the last import's report; the model owns it
  char dlc_summary[256];
  char dlc_path[512];
  size_t dlc_count;
  // The console key: the host's buffer (none in this program) and its state.
  char* console_key_buffer;
  size_t console_key_buffer_size;
  char console_key_message[256];
  bool console_key_needed;
  bool console_key_present;

  // Lobby.
  char lobby_address[256];
  char lobby_host_port[16];
  char lobby_public_address[64];
  bool lobby_public_asked;  // slot 12 filled it for this room; cleared when the room is left
  char lobby_join_address[64];
  char lobby_join_port[16];
  char lobby_title[96];
  char lobby_join_text[96];
  bool lobby_join_present;
  int32_t lobby_size;
  int32_t lobby_second_size;
  int32_t lobby_selection;
  int32_t lobby_rollback;
  int32_t lobby_input_delay;
  int32_t local_player_limit;

  // What only the screens read and write.
  KuiScreenFields ui;
};

int kui_model_player_count(const LauncherModel* m);
// The host's netplay service table while the host switched netplay on, else
// null; every user of the table goes through it.
NetplayServiceTable* kui_netplay_service(const LauncherModel* m);
