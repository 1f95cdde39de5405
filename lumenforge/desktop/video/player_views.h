// Player views: up to seven extra windows beside the main window, each showing a
// picture the title draws from the game's picture; and the presentation-debug
// hooks (a stepping debugger that is never active in this program).
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

enum { PLAYER_VIEW_COUNT = 7 };

struct PlayerViewSlot {
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* texture;
  int texture_width, texture_height;
  int closed_by_user;
};

struct PlayerViewFrame {
  const char* title;
  int requested_width, requested_height;
  const uint32_t* pixels;  // ARGB8888
  uint64_t pitch;
  int width, height;
  int src[4];  // x, y, w, h
  int dst[4];
};

typedef int (*PlayerViewDrawer)(const uint32_t* picture, int picture_width, int picture_height, int view,
                                int output_width, int output_height, PlayerViewFrame* frame);

struct PlayerViewSource {
  const uint32_t* pixels;
  uint64_t pitch;
  int width, height;
  int src[4];
  int dst[4];
};

bool player_views_present(SDL_Window* main_window, const uint32_t* picture, int picture_width, int picture_height,
                          PlayerViewDrawer drawer);
bool player_views_handle_close_event(const SDL_Event* event);
void player_view_close(PlayerViewSlot* slot);
void player_views_close_all(void);
PlayerViewSlot* player_view_slot(int index);
// Size of a new view window beside the main window on a usable area of uw x uh:
// false when the window keeps its size and neither window moves.
bool player_view_fit(int uw, int uh, int* width, int* height);
const uint32_t* player_view_compose(int output_width, int output_height, const PlayerViewSource* sources,
                                    int count);
void player_view_compose_free(void);

void present_debug_reset(void);
void present_debug_capture(const uint32_t* pixels, int pitch, int width, int height);
void present_debug_toggle(void);
void present_debug_step_forward(void);
void present_debug_step_back(void);
int present_debug_active(void);
const uint32_t* present_debug_picture(int* width, int* height);
