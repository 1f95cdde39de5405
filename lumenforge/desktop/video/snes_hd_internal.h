// The inside of the SNES HD GPU renderer, shared by its field upload and its
// render-target modules.
#pragma once
#include <cstdint>

#include "lumenforge/desktop/video/snes_hd.h"
#include "lumenforge/ppu/hd_capture.h"

struct SnesHdVramSlot {
  uint64_t digest;
  uint64_t serial;  // the field that last used the slot
  uint8_t* copy;    // 65,536 bytes, or null until first used
};

struct SnesHdTilemapSlot {
  HdCaptureTilemap* copy;
  uint64_t serial;
};

struct SnesHdRenderer {
  uint32_t register_program, affine_program, vao;
  uint32_t textures[9];
  uint32_t queries[12];
  uint32_t coordinate_program, coordinate_fbo;
  uint32_t target_fbo, target_texture;
  uint32_t resolve_program, supersample_fbo, supersample_texture, supersample_w, supersample_h;
  uint8_t resolve_attempted;  // the resolve program is built once; 0 when that failed
  uint32_t target_w, target_h;  // the target texture's allocated size, 0 before the first
  uint32_t last_w, last_h, last_scale;  // of the last successful render, for its log line
  uint8_t last_mode;
  uint8_t has_last;
  uint32_t plane_w, plane_l;
  int max_texture;
  int max_texture_override;
  uint32_t layer_count;
  uint32_t pending_slot;
  uint8_t failed;
  uint64_t serial;
  uint64_t slot_frame[4];
  uint32_t* native;
  uint32_t* overlay;
  uint16_t* object;
  uint16_t* palette;
  int32_t* meta;
  double* affine;
  uint32_t affine_count;
  uint8_t fp64;
  uint8_t cpu_only;  // made without OpenGL, for measuring the CPU side
  int32_t* cpu_plane;
  size_t cpu_plane_capacity;
  uint32_t* float_rows;
  size_t float_capacity;
  uint32_t tex_w[9], tex_h[9];
  SnesHdVramSlot vram_slots[256];
  SnesHdTilemapSlot tilemap_slots[16];
  SnesHdStats stats;
};

// The OpenGL state the renderer changes, saved before and restored after.
struct SnesHdGlState {
  int program, vao, active;
  int viewport[4], scissor[4];
  unsigned char blend, depth, cull, scissor_test, srgb;
  unsigned char colour_mask[4];
  int unpack_alignment, unpack_row_length, unpack_buffer, draw_fbo;
  int tex2d[9], tex_array[9];
};

void snes_hd_gl_state_save(SnesHdGlState* s);
void snes_hd_gl_state_restore(const SnesHdGlState* s);
// Scissor, blending, depth, culling and sRGB off; every colour written.
void snes_hd_plain_draw_state(void);
void snes_hd_bind_unit(SnesHdRenderer* r, int unit);
// One shader stage (type GL_VERTEX_SHADER or GL_FRAGMENT_SHADER, the preamble
// string ahead of the source, null for none); 0 when it does not compile, its
// log printed and the shader deleted.
uint32_t snes_hd_compile_shader(uint32_t type, const char* preamble, const char* source);
uint32_t snes_hd_build_program(const char* fragment, int preamble);
int snes_hd_max_texture(const SnesHdRenderer* r);
