// The runtime settings menu: a model that a running game shows over its picture
// and drives with keys, a gamepad or a pointer, plus a software renderer with its
// own 5 x 7 font. The host describes the rows and supplies the callbacks that read
// and change the real settings; the menu keeps the navigation state (page,
// sub-group path, selection, confirmations, notices, text editing). A host may
// draw the menu with its own toolkit instead and use only the model operations
// (the desktop host's ImGui overlay does).
#pragma once
#include <cstddef>
#include <cstdint>

enum RuntimeSettingsRowKind {
  SETTINGS_ROW_TOGGLE = 0,
  SETTINGS_ROW_RANGE = 1,
  SETTINGS_ROW_CHOICE = 2,
  SETTINGS_ROW_ACTION = 3,
  SETTINGS_ROW_TEXT = 4,
};
constexpr int SETTINGS_ROW_NUMBER = SETTINGS_ROW_RANGE;

struct RuntimeSettingsRow {
  const char* id;     // "display.fullscreen"
  const char* group;  // "Page" or "Page/Sub/Sub"; empty: "Settings"
  const char* label;
  const char* help;   // footer text while selected; empty: the default footer
  int32_t kind;       // RuntimeSettingsRowKind
  int32_t minimum, maximum, step;
  const char* const* choice_labels;
  uint64_t choice_count;
  const int32_t* choice_values;  // or null: the value is minimum + index
};
typedef RuntimeSettingsRow SettingsRow;

struct RuntimeSettingsMenuConfig {
  const char* title;     // "Settings" when null
  const char* subtitle;  // or null
  const RuntimeSettingsRow* rows;
  size_t row_count;
  void* user_data;
  bool (*value_get)(void* user, const RuntimeSettingsRow* row, int32_t* value);
  bool (*value_set)(void* user, const RuntimeSettingsRow* row, int32_t value);
  bool (*action)(void* user, const RuntimeSettingsRow* row);
  bool (*usable)(void* user, const RuntimeSettingsRow* row);
  void (*saved)(void* user);
  void (*open_changed)(void* user, int open);
  bool (*value_text)(void* user, const RuntimeSettingsRow* row, char* buffer, size_t size);
  bool (*text_commit)(void* user, const RuntimeSettingsRow* row, const char* text, int flags);
  const char* theme_system_id;
  uint32_t layout_options;     // bit 0: pointer layout
  uint32_t behaviour_options;  // bit 0: skip unusable rows when moving
  // settings_menu_create_standard only:
  uint64_t row_mask;
  uint32_t view_mode_options;  // bit 1 "16:9 fixed", bit 2 "Adaptive"
  const char* native_label;
  const char* fixed_label;
  const char* adaptive_label;
  int32_t window_scale_max;      // 8 when 0 or less
  int32_t resolution_scale_max;  // 8 when 0 or less
  const RuntimeSettingsRow* extra_rows;
  size_t extra_row_count;
  int32_t state_slot_max;  // 10 when 0 or less
};

struct RuntimeSettingsMenu {
  const char* title;
  const char* subtitle;
  const RuntimeSettingsRow* rows;
  size_t row_count;
  void* user_data;
  bool (*value_get)(void* user, const RuntimeSettingsRow* row, int32_t* value);
  bool (*value_set)(void* user, const RuntimeSettingsRow* row, int32_t value);
  bool (*action)(void* user, const RuntimeSettingsRow* row);
  bool (*usable)(void* user, const RuntimeSettingsRow* row);
  void (*saved)(void* user);
  void (*open_changed)(void* user, int open);
  bool (*value_text)(void* user, const RuntimeSettingsRow* row, char* buffer, size_t size);
  bool (*text_commit)(void* user, const RuntimeSettingsRow* row, const char* text, int flags);
  const char* system_id;
  uint32_t layout_flags;
  uint32_t behaviour_flags;
  RuntimeSettingsRow* owned_rows;  // rows of a standard menu
  char** page_names;
  int page_count;
  int current_page;
  int selected_row;   // item index inside a page
  bool row_selected;  // a row is selected (the desktop overlay also sets it on hover)
  bool open;
  bool in_page;       // false while the page list is shown
  int press_pending, press_element, press_item;
  char group_path[192];  // the sub-path inside the page
  int group_depth;
  int group_saved[8];
  int notice_frames;
  char notice[48];
  float notice_fraction;  // the desktop overlay's carried part of a 60 Hz frame
  char** view_mode_labels;
  int32_t* view_mode_values;
  const char** confirmations;  // one per row, null when the row needs none
  int confirm_row;             // the row waiting for its second press, or -1
  bool editing;
  char edit_buffer[128];
  float dim;           // dimming factor, default 0.5882353
  float window_alpha;  // panel opacity factor, default 1
  char toast_title[96];
  char toast_text[320];
  const char* select_key_name;  // names the desktop overlay shows in its footer
  const char* back_key_name;
};

// Standard row bits.
enum : uint64_t {
  SETTINGS_STD_FULLSCREEN = 1ull << 0, SETTINGS_STD_WINDOW_SCALE = 1ull << 1, SETTINGS_STD_VIEW_MODE = 1ull << 2,
  SETTINGS_STD_WIDESCREEN_HUD = 1ull << 3, SETTINGS_STD_INTEGER_SCALE = 1ull << 4,
  SETTINGS_STD_LINEAR_FILTER = 1ull << 5, SETTINGS_STD_TEXTURE_FILTER = 1ull << 6,
  SETTINGS_STD_RESOLUTION_SCALE = 1ull << 7, SETTINGS_STD_COLOR_CORRECTION = 1ull << 8,
  SETTINGS_STD_LCD_GHOSTING = 1ull << 9, SETTINGS_STD_AUDIO = 1ull << 10, SETTINGS_STD_VOLUME = 1ull << 11,
  SETTINGS_STD_RESUME = 1ull << 12, SETTINGS_STD_SAVE_STATE = 1ull << 13, SETTINGS_STD_LOAD_STATE = 1ull << 14,
  SETTINGS_STD_RESET = 1ull << 15, SETTINGS_STD_FMV_FILTER = 1ull << 16,
  SETTINGS_STD_RETURN_TO_LAUNCHER = 1ull << 17, SETTINGS_STD_QUIT = 1ull << 18,
  SETTINGS_STD_MENU_LOOK = 1ull << 19, SETTINGS_STD_PAUSE_IN_MENU = 1ull << 20,
  SETTINGS_STD_STATE_SLOT = 1ull << 21,
};

// Keys of settings_menu_key.
enum { SETTINGS_KEY_MENU = 0, SETTINGS_KEY_BACK, SETTINGS_KEY_UP, SETTINGS_KEY_DOWN, SETTINGS_KEY_LEFT,
       SETTINGS_KEY_RIGHT, SETTINGS_KEY_ENTER };

struct RuntimeSettingsItemInfo {
  const RuntimeSettingsRow* row;  // null for a page or a sub-group
  char label[96];
  char value[96];
  bool enabled;
};

// Life cycle.
RuntimeSettingsMenu* settings_menu_create(const RuntimeSettingsMenuConfig* config);
RuntimeSettingsMenu* settings_menu_create_standard(const RuntimeSettingsMenuConfig* config);
void settings_menu_destroy(RuntimeSettingsMenu* menu);

// Opening and closing.
void settings_menu_open(RuntimeSettingsMenu* menu);
bool settings_menu_open_page_named(RuntimeSettingsMenu* menu, const char* name);
void settings_menu_open_page(RuntimeSettingsMenu* menu, int index);
void settings_menu_close(RuntimeSettingsMenu* menu);
void settings_menu_reset(RuntimeSettingsMenu* menu);
bool settings_menu_is_open(const RuntimeSettingsMenu* menu);

// Navigation and input.
bool settings_menu_key(RuntimeSettingsMenu* menu, int key, bool pressed, bool repeat);
bool settings_menu_pointer(RuntimeSettingsMenu* menu, int width, int height, int x, int y, int press);
void settings_menu_change(RuntimeSettingsMenu* menu, int direction, int enter, int repeat);
int settings_menu_enter_group(RuntimeSettingsMenu* menu, int item);
int settings_menu_leave_group(RuntimeSettingsMenu* menu);

// Queries.
int settings_menu_item_count(const RuntimeSettingsMenu* menu);
int settings_menu_selection(const RuntimeSettingsMenu* menu);
// The entries under the current page's location (rows and sub-groups).
int settings_menu_row_count(const RuntimeSettingsMenu* menu);
const RuntimeSettingsRow* settings_menu_row_at(const RuntimeSettingsMenu* menu, int index, char* buffer, int size);
bool settings_menu_item_info(const RuntimeSettingsMenu* menu, int index, RuntimeSettingsItemInfo* info);
int settings_menu_row_enabled(const RuntimeSettingsMenu* menu, const RuntimeSettingsRow* row);
bool settings_menu_row_available(const RuntimeSettingsMenu* menu, const RuntimeSettingsRow* row, int32_t* value);
int settings_menu_row_int_value(const RuntimeSettingsMenu* menu, const RuntimeSettingsRow* row, int* value);
void settings_menu_row_value(const RuntimeSettingsMenu* menu, const RuntimeSettingsRow* row, char* buffer, int size);
void settings_menu_row_text(const RuntimeSettingsMenu* menu, const RuntimeSettingsRow* row, char* buffer, int size);
int settings_menu_page_row_count(const RuntimeSettingsMenu* menu, int page);
const RuntimeSettingsRow* settings_menu_page_row_get(const RuntimeSettingsMenu* menu, int page, int k);
void settings_menu_title(const RuntimeSettingsMenu* menu, char* buffer, int size);
void settings_menu_location_text(const RuntimeSettingsMenu* menu, char* buffer, int size);
bool settings_menu_is_editing(const RuntimeSettingsMenu* menu);
int settings_menu_row_activate(RuntimeSettingsMenu* menu, const RuntimeSettingsRow* row, const char* text);

// Presentation.
void settings_menu_draw(RuntimeSettingsMenu* menu, uint32_t* pixels, int width, int height, int stride);
void settings_menu_draw_info(const RuntimeSettingsMenu* menu, uint32_t* pixels, int width, int height, int stride,
                             int unit);
void settings_menu_set_info(RuntimeSettingsMenu* menu, const char* title, const char* text);
int settings_menu_busy(const RuntimeSettingsMenu* menu);
void settings_menu_set_alphas(RuntimeSettingsMenu* menu, float dimming, float opacity);
void settings_menu_notify(RuntimeSettingsMenu* menu, const char* text);
void settings_menu_set_notice(RuntimeSettingsMenu* menu, const char* text, int frames);

// The menu's geometry (settings_menu_layout.cpp), for the pointer input, the
// renderer, hosts and tests: unit, panel and list geometry, the element under a
// point (0 none, 1 item, 2 "-", 3 "+", 4 Back, 5 Up, 6 Down, 7 Close) and text
// width; the renderer's glyph.
struct SettingsMenuLayout {
  int unit;
  int panel_x, panel_y, panel_w, panel_h;
  int header_h;
  int row_h;
  int list_y, list_h;
  int visible_rows;
  int first_visible;
  int button_w, button_h, button_y;  // pointer layout
};
void settings_menu_layout(const RuntimeSettingsMenu* menu, int width, int height, SettingsMenuLayout* out);
int settings_menu_hit(const RuntimeSettingsMenu* menu, const SettingsMenuLayout* layout, int x, int y, int* item);
// One glyph: 35 bits, five per row from the top, the most significant of the five
// the leftmost pixel.
uint64_t settings_menu_glyph(unsigned char c);
int settings_menu_text_width(const char* text, int unit);
