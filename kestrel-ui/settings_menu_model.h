// The in-game settings menu model: pages of setting rows over the host's
// configuration, the selected row, the notice and the toast. Views (the ImGui
// overlay) read these fields and change them only through the operations below.
#pragma once
#include <cstdint>

enum SettingsRowKind { SETTINGS_ROW_TOGGLE = 0, SETTINGS_ROW_CHOICE, SETTINGS_ROW_NUMBER, SETTINGS_ROW_ACTION, SETTINGS_ROW_TEXT };

struct SettingsChoice {
  const char* name;
  int value;
};

struct SettingsRow {
  const char* key;    // "video.vsync"
  const char* label;
  const char* help;   // or null
  int kind;           // SettingsRowKind
  int minimum, maximum, step;          // number rows
  const SettingsChoice* choices;       // choice rows
  int choice_count;
  bool confirm;       // action rows that ask "Press again to confirm" first
};

struct SettingsPage {
  const char* name;
  const SettingsRow* rows;
  int row_count;
};

// Where the values live. Every slot is optional; a missing getter means the
// host gives no value ("Unavailable").
struct SettingsMenuHost {
  void* user;
  bool (*get_int)(void* user, const SettingsRow* row, int* value);
  bool (*set_int)(void* user, const SettingsRow* row, int value);
  bool (*get_text)(void* user, const SettingsRow* row, char* text, int capacity);
  bool (*set_text)(void* user, const SettingsRow* row, const char* text);
  bool (*run_action)(void* user, const SettingsRow* row);
  bool (*row_enabled)(void* user, const SettingsRow* row);
  void (*settings_changed)(void* user);
};

struct RuntimeSettingsMenu {
  bool open;
  const char* title;     // null: "Settings"
  const char* subtitle;  // or null
  const char* system_id;
  uint32_t layout_flags;  // bit 0: touch layout
  const char* select_key_name;
  const char* back_key_name;
  const SettingsPage* pages;
  int page_count;
  int current_page;      // -1: the page list
  int selected_row;
  bool row_selected;
  char group_path[192];  // empty at a page's top (these pages have no subgroups)
  bool editing;
  char edit_buffer[128];
  char notice[48];
  int notice_frames;
  float notice_fraction;
  char toast_title[96];
  char toast_text[320];
  float dim;           // 0..1
  float window_alpha;  // 0..1
  int confirm_row;     // the action row waiting for its second press, or -1
  SettingsMenuHost host;
};

void settings_menu_init(RuntimeSettingsMenu* menu, const SettingsPage* pages, int page_count,
                        const SettingsMenuHost* host);
void settings_menu_open(RuntimeSettingsMenu* menu);
void settings_menu_close(RuntimeSettingsMenu* menu);
int settings_menu_busy(const RuntimeSettingsMenu* menu);
void settings_menu_change(RuntimeSettingsMenu* menu, int delta, int activate, int repeat);
int settings_menu_enter_group(RuntimeSettingsMenu* menu, int index);
int settings_menu_leave_group(RuntimeSettingsMenu* menu);
void settings_menu_open_page(RuntimeSettingsMenu* menu, int index);
void settings_menu_reset(RuntimeSettingsMenu* menu);
int settings_menu_row_activate(RuntimeSettingsMenu* menu, const SettingsRow* row, const char* text);
const SettingsRow* settings_menu_row_at(const RuntimeSettingsMenu* menu, int index, char* label, int capacity);
int settings_menu_row_int_value(const RuntimeSettingsMenu* menu, const SettingsRow* row, int* value);
int settings_menu_row_count(const RuntimeSettingsMenu* menu);
int settings_menu_row_enabled(const RuntimeSettingsMenu* menu, const SettingsRow* row);
void settings_menu_row_value(const RuntimeSettingsMenu* menu, const SettingsRow* row, char* text, int capacity);
void settings_menu_title(const RuntimeSettingsMenu* menu, char* text, int capacity);
void settings_menu_set_notice(RuntimeSettingsMenu* menu, const char* text, int frames);
