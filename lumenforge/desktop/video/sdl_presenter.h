// Renderer choice and the SDL presenter (SDL's 2D renderer with one streaming
// texture), behind the RendererOps table.
#pragma once
#include <cstdint>

struct SDL_Renderer;

struct SDL_Window;

struct RendererOps {
  bool (*init)(SDL_Window* window);
  void (*destroy)(void);
  bool (*output_size)(int* w, int* h);
  void (*begin_frame)(int w, int h, void** pixels, int* pitch);
  void (*end_frame)(void);
  void (*apply_settings)(void);
};

extern const RendererOps kSdlRendererOps;

enum { RENDERER_LIST_MAX = 12 };
void renderer_list_build(void);
int renderer_list_count(void);
const char* renderer_list_id(int index);
const char* renderer_list_name(int index);
int renderer_index_from_settings(void);
void renderer_apply_choice(int index);

// The presenter times its lock, unlock, clear, draw and present as stages 10-14
// through these (installed by the host; null: untimed).
enum { PRESENT_STAGE_LOCK = 10, PRESENT_STAGE_UNLOCK, PRESENT_STAGE_CLEAR, PRESENT_STAGE_DRAW, PRESENT_STAGE_PRESENT };
struct PresenterStageTimer {
  void (*begin)(double* start, double* cpu_start);
  double (*end)(int stage, double start, double cpu_start);
};
void sdl_present_set_stage_timer(const PresenterStageTimer* timer);
SDL_Renderer* sdl_present_renderer(void);

// Presentation state the presenter reads.
void sdl_present_set_picture_size(int w, int h);
void sdl_present_set_frame_number(unsigned frame);
void sdl_present_set_hires_multiplier(int m);
