// SaveStateMenu: a self-contained save-state slot picker drawn in software into a
// 640 x 480 picture of 0xAARRGGBB pixels. The owner describes the slots through
// callbacks, performs the two slot actions and feeds a button word each frame.
#pragma once
#include <cstddef>
#include <cstdint>

enum { SAVE_STATE_MENU_WIDTH = 640, SAVE_STATE_MENU_HEIGHT = 480 };

// Button word of save_state_menu_update.
enum : uint32_t {
  SSM_UP = 0x01, SSM_DOWN = 0x02, SSM_ACTION0 = 0x04, SSM_ACTION1 = 0x08, SSM_CLOSE = 0x10, SSM_MENU = 0x20
};
// Command codes.
enum { SSM_CMD_UP = 0, SSM_CMD_DOWN = 1, SSM_CMD_ACTION0 = 2, SSM_CMD_ACTION1 = 3, SSM_CMD_CLOSE = 4 };
// on_close reasons.
enum { SSM_CLOSED_BY_PLAYER = 0, SSM_CLOSED_AFTER_ACTION = 1, SSM_CLOSED_BY_OWNER = 2 };

struct SaveStateSlotInfo {
  int32_t has_state;
  int64_t saved_time;
  char label[32];
  char detail[48];
};

struct SaveStateMenuHint {
  int32_t icon;  // 1 cross, 2 square, 3 circle, 4 key cap, else a plus
  const char* key_text;
  const char* label;
  int32_t command;
};

struct SaveStateMenuConfig {
  int32_t version;  // 1
  int32_t slot_count;
  int32_t thumb_width;
  int32_t thumb_height;
  const char* title;
  const SaveStateMenuHint* hints;
  size_t hint_count;
  const char* footer;
  void* user_data;
  int (*slot_info)(void* user, int slot, SaveStateSlotInfo* out);
  int (*slot_thumbnail)(void* user, int slot, uint32_t* pixels, int width, int height);
  int (*slot_action)(void* user, int slot, int action);
  void (*on_close)(void* user, int reason);
};

struct SaveStateMenu;

SaveStateMenu* save_state_menu_create(const SaveStateMenuConfig* config);
void save_state_menu_destroy(SaveStateMenu* menu);
void save_state_menu_open(SaveStateMenu* menu);
void save_state_menu_close(SaveStateMenu* menu);
int save_state_menu_is_open(const SaveStateMenu* menu);
int save_state_menu_selected(const SaveStateMenu* menu);
int save_state_menu_select(SaveStateMenu* menu, int index);
int save_state_menu_command(SaveStateMenu* menu, int code);
void save_state_menu_update(SaveStateMenu* menu, uint32_t buttons, uint64_t now_ms);
void save_state_menu_set_status(SaveStateMenu* menu, const char* text);
void save_state_menu_set_message(SaveStateMenu* menu, const char* text);
void save_state_menu_set_hotkey_label(SaveStateMenu* menu, const char* text);
const char* save_state_menu_status(const SaveStateMenu* menu);
void save_state_menu_refresh(SaveStateMenu* menu);
const uint32_t* save_state_menu_render(SaveStateMenu* menu, int* width, int* height);
void save_state_menu_blit(SaveStateMenu* menu, uint32_t* pixels, int width, int height, int pitch_bytes);
