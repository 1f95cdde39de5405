// The layer builder's internals shared by its parts (field state, settings
// captured when a build is posted, counters): what builds one slot.
#pragma once
#include <cstdint>

#include "src/title/field_record.h"
#include "src/title/layer_slots.h"

// The switches one build reads, captured on the main thread when it is posted.
struct LayerSettings {
  int glide;          // SWS_GLIDE
  int steady;         // SWS_STEADY_CAMERA, with glide
  int ease;           // SWS_CAMERA_EASE 0..2
  int rhythm;         // SWS_RHYTHM_GLIDE, with glide
  int sprite_delay;   // SWS_SPRITE_DELAY
  int menu_glide;     // SWS_MENU_GLIDE
  int calm_shake;     // SWS_CALM_SHAKE
};

// Work-RAM values read by layer_builder_start for the build.
struct LayerGameState {
  float parallax_fx, parallax_fy;
  int parallax_applies;
  int battle;
  uint16_t zoom[224];  // the last zoom table copied on a world map, zeros before the first
  int dash_block;  // work RAM $1704
};

struct BgFieldState {
  int single;
  int h, v;           // the layer's scroll
  int map_w, map_h;   // pixels
  uint64_t key;       // configuration key
  int dx, dy;         // step since the previous field
  int stepped;        // the step was within 8 pixels (dx, dy kept)
  uint8_t exception[224];
};

struct FieldLayerState {
  int valid;
  BgFieldState bg[4];
};

enum RefusalReason {
  REFUSE_FORCED_BLANK = 0,
  REFUSE_BG_MODE,
  REFUSE_MOSAIC,
  REFUSE_WINDOWS,
  REFUSE_COLOUR_MATH,
  REFUSE_CLIP,
  REFUSE_SETINI,
  REFUSE_BRIGHTNESS,
  REFUSE_PALETTE,
  REFUSE_OAM,
  REFUSE_VRAM,
  REFUSE_COUNT
};
extern const char* const kRefusalText[REFUSE_COUNT];

struct LayerCounters {
  uint64_t fields, built, exact, wrong, refused[REFUSE_COUNT], pictures;
  double build_ms, check_ms, max_ms;
  uint64_t moving, moving_groups, inbetween;
  uint64_t off_camera, rhythm_steps, trailing_edges;
  uint32_t shakes;
  uint64_t flat_mode7, airship, airship_gpu;
  uint64_t water, wading_pixels, wading_fields;
  uint64_t adopted, waited_long;
  double longest_wait_ms;
  uint64_t menu_fields, menu_moving, boxes_eased;
  uint64_t parallax, mist, shake_fields;
  uint32_t flashes_held, starts_held;
};
extern LayerCounters g_layer_counters;

// The build context of one field.
struct BuildContext {
  const PpuFieldRecord* rec;
  LayerSlot* slot;
  LayerSettings set;
  LayerGameState game;
  int first;       // first visible line index
  int menu;        // mode 0 menu field
  int mode7;
  int battle_or_menu;
  FieldLayerState* now;
  const FieldLayerState* prev;  // valid previous field, or null
  const MenuBox* prev_boxes;    // its menu boxes (4), or null
};

// Refusal checks; REFUSE_COUNT when the field is accepted.
int layers_refusal(const PpuFieldRecord* rec, int menu_glide);
uint16_t layers_colour_math(uint8_t cgadsub, uint16_t a, uint16_t b, bool half);
// Forgets the per-line colour tables (a new field's CGRAM).
void layers_colour_tables_reset();
bool layers_line_sub_math(const PpuFieldRecord* rec, int line, int layer);
// Pixels hidden on the main screen by the windows of the layers in mask (bit per
// layer, 4 = sprites); fills hidden[256] when given, returns the count.
int layers_window_mask(const PpuFieldRecord* rec, int line, uint8_t mask, uint8_t* hidden);
// Whether the window of layer (0-3 BGs, 4 sprites, 5 colour) covers x on the line.
int layers_window_inside(const PpuLineRecord& l, int layer, int x);
int wrap_delta(int d, int size);
int layers_depth_level(int bg, int priority, bool bg3_priority, bool menu);
int layers_sprite_level(int priority, bool menu);

// Planes and sprites.
void layers_build_bg(BuildContext* b, int bg);
bool layers_bg_render_line(const PpuFieldRecord* rec, int line, int bg, int map_row, int first_column, int count,
                           LayerEntry* row, bool menu);
void layers_group_sprites(BuildContext* b);
void layers_build_sprites(BuildContext* b, int mode);
// Sprites under a BG with sub-screen math (wading): the BG's colour combined
// with the sprite's, one level above the BG.
void layers_wading(BuildContext* b);
// A plane row of BG1's colours before any math, or BG2's before the water mixing.
const LayerEntry* layers_bg_own_row(int bg, int plane_row);
void layers_find_boxes(BuildContext* b);
void layers_check_parallax(BuildContext* b);
// Glide and camera.
void layers_glide_camera(BuildContext* b);
void layers_calm_shake_pass(BuildContext* b);
void layers_glide_reset();
// Mode 7.
void layers_build_mode7(BuildContext* b);
void mode7_render_line(const uint16_t* vram, const uint16_t* cgram, int line, int scale, int hofs, int vofs, int cx,
                       int cy, int sub_x, int sub_y, LayerEntry* row);
void mode7_reset();
// A field that is not mode 7: the airship view's history ends.
void mode7_other_field();
// The mode 7 state from field to field: a build starts from the state of the
// last exact field; an exact field keeps what its build left; a field that is
// refused, WRONG, held or without picture drops the previous mode 7 field.
void mode7_begin_field();
void mode7_keep_field();
void mode7_drop_previous();
// The glide log's sprite figures of the field just grouped.
struct SpriteGlideStats {
  int still_sprites;
  float still_shift_max;
  int still_shift_slot;
};
SpriteGlideStats layers_sprite_glide_stats();
// The sprite group of OAM entry i in the field just grouped (-1 absent).
int layers_sprite_group(int i);
// The sprite-group history across fields.
void sprite_history_reset();
