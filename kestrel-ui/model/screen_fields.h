// The part of the launcher model that only the screens read and write: the
// netplay dialogs and room state, the mods and content
// texts and the host offers the settings rows ask about. Plain data: the model
// zeroes it with the rest, the screens fill it.
#pragma once
#include <cstdint>

struct KuiNetplayAddressRow {
  char address[64];
  char label[64];
};

// The netplay dialogs' requests and the report being written.
struct KuiNetplayDialogState {
  bool automatch_open, match_found_opened, moderation_open, report_open;
  char report_line[40];
  char report_sender[64];
  int32_t report_reason;
  char report_note[512];
  char report_error[128];
};

// A chat box's input state.
struct KuiChatInput {
  char buffer[256];
  int32_t last_serial;
  bool refocus;
};

struct KuiNetplayFields {
  uint8_t name_editor_open, name_editor_prompted;
  char name_editor_message[128];
  char name_edit[64];
  int32_t lobby_mode;  // 0 none, 1 LAN or direct IP, 2 lobby server
  uint8_t lobby_requested;
  int32_t selected_room;  // -1 none
  uint8_t local_room;
  char room_address[96];
  int32_t room_players;
  char notice[160];
  uint8_t join_open, host_open, network_open, password_prompt_open;
  char join_ip[64];
  char join_port[16];
  char join_password[64];
  char lobby_name[96];
  char lobby_name_error[128];
  char host_password[64];
  char host_port[16];
  char host_address[64];
  char preferred_address[64];
  int32_t max_players;
  char lobby_url[256];
  uint8_t host_as_lan;
  int32_t address_count;
  KuiNetplayAddressRow addresses[8];
  int32_t input_delay;
  uint8_t manual_delay;
  int32_t prediction;
  uint8_t manual_prediction;
  uint8_t rollback;
  uint8_t settings_open, mods_open;
  int32_t side_tab;
  uint8_t launch_record[248];
  KuiNetplayDialogState dialogs;
  KuiChatInput room_chat, server_chat;
  int32_t last_message_serial;  // the newest serial the room chat returned last time
};

struct KuiScreenFields {
  uint8_t capture_wait_release;  // a Map All pad step waits until the gamepad is let go
  KuiNetplayFields net;
  char mod_search[96];
  // The picked custom content waiting for its name.
  char content_type[96];
  char content_path[1024];
  char content_name[128];
  uint8_t content_naming;
  uint8_t smooth_motion_hidden;   // the host hides "Smooth motion"
  uint8_t identity_offered, system_files_flag, host_save, controller_paks;
  uint8_t opened_in_game;
  // The saves page shows the Quick Mods block beside the memory cards. This
  // program's host offers none.
  uint8_t quick_mods_offered;
  // The dashboard's optional views: the assist tools and the credits (null or
  // empty: none). This program's host offers neither.
  uint8_t assist_tools_offered;
  const char* credits_text;
  // What a host gives those views: its online-identity note, its assist
  // description and whether it offers assist shortcut bindings (null, 0: none).
  const char* identity_note;
  const char* assist_description;
  uint8_t assist_bindings_offered;
  // A frame hook's or host's note that the settings are saved on Play or close.
  uint8_t settings_note;
  // The mods view: its page (0 features, 1 installed packages) and the
  // selected feature and package indices.
  uint8_t mods_page;
  int32_t mod_selected_feature;
  int32_t mod_selected_package;
};
