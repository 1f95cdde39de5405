// The layer builder's records: layer entries and planes, the two slots that a
// field is built into, and the state kept from one field to the next.
#pragma once
#include <cstdint>

#include "src/title/title_constants.h"

struct PpuFieldRecord;

// BGR555 in bits 0-14, bit 15 set = opaque (0 = transparent), and a depth key.
struct LayerEntry {
  uint16_t colour;
  uint16_t key;
};

constexpr int kPlaneW = 288, kPlaneH = 256, kMargin = 16;
constexpr int kPictureW = 256, kPictureH = 224;

struct LayerPlane {
  LayerEntry e[kPlaneH][kPlaneW];  // row r = picture line r - 16, column c = x - 16
};

struct MenuBox {
  int present, eased;
  int left, top, right, bottom;       // now, screen pixels (right/bottom exclusive)
  int pleft, ptop, pright, pbottom;   // previous field
  LayerEntry frame[24][24];           // 3 x 3 frame tiles of 8 x 8
};

struct GroupPresent {
  int dx, dy, hud, airship, size, sprite;
  float cx, cy;
  float prev_lag_x, prev_lag_y, lag_x, lag_y;
};

struct BgPresent {
  int dx, dy, camera_tied;
  float prev_lag_x, prev_lag_y, lag_x, lag_y;
};

struct Mode7Present {
  int airship, uniform, prev_airship;
  int hofs, vofs, cx, cy;       // 13-bit signed, first visible line
  int step_x, step_y;           // centre step
  double offset_x, offset_y, prev_offset_x, prev_offset_y;
  double max_velocity;
  int zoom_valid;
  double zoom_raw, zoom_eased, zoom_speed;
  float scale_now[224], scale_prev[224], scale_raw[224];
  int16_t m7a[224];  // the field's own scale (M7A) per line, 0 on lines without mode 7
};

struct SlotPresent {
  int valid;
  uint64_t generation;
  uint64_t colour_generation;
  uint32_t plane_mask;  // bit i: BG i holds pixels
  int overlay_used, glide, steady_active, menu;
  int parallax;
  float parallax_fx, parallax_fy, parallax_frac_x, parallax_frac_y;
  BgPresent bg[4];
  float cam_prev_x, cam_prev_y, cam_x, cam_y;
  int cam_step_x, cam_step_y;  // the camera's step this field (BG1's while the camera moves, else 0)
  float max_move;
  Mode7Present m7;
  MenuBox box[4];
  int group_count;
  GroupPresent group[title::kSpriteGroups];
};

struct LayerSlot {
  LayerPlane bg[4];
  LayerPlane sprites;                       // every sprite as the PPU drew it (self-check)
  LayerPlane group[title::kSpriteGroups];   // what is shown of the sprites
  LayerEntry backdrop[kPictureH][kPictureW];
  uint32_t overlay[kPictureH][kPictureW];   // 0xAARRGGBB, alpha 0 = none
  uint32_t colours[32768];
  // The mode 7 texture: VRAM (128 rows of 128 texels), CGRAM (one row), two
  // rows of per-line scales in 1/16 units (now, previous).
  uint16_t m7_vram[32768];
  uint16_t m7_cgram[256];
  uint16_t m7_scales[2][256];
  int brightness;
  uint64_t colour_generation;
  SlotPresent present;
};
static_assert(sizeof(LayerEntry) == 4, "entries are 4 bytes");

// The slots (static, reused every field).
LayerSlot* layer_slot(int index);
